// SPDX-License-Identifier: MIT
// Plays one sound file (WAV, FLAC, AIFF: the one door's) once through SEPlayer on whatever SDL audio driver the
// environment selects, keeps the output running for a tail of silence, then
// stops and exits.
//
//   play_tool FILE [--sixteen] [--toggle-at=F] [--toggle-after=F] [--volume=V]
//             [--blind-x=A|B [--select=C@F,...]] [--tail-frames=N]
//             [--loop=FIRST:END --frames=N] [--timeout-ms=MS]
//             [--reduce=N/METHOD] [--reduce-at=F@N/METHOD,...] [--dither-key=K]
//
//   --sixteen         the 16-bit switch is on from the start
//   --toggle-at=F     flip the switch on the audio thread exactly between
//                     sound frames F-1 and F
//   --blind-x=A|B     run a blind test whose X is A (full) or B (16 bits)
//   --select=C@F,...  in that test, select C (A, B or X) on the audio thread
//                     exactly between sound frames F-1 and F
//   --toggle-after=F  flip it from the main thread, as the window does, once
//                     at least F frames have been rendered
//   --volume=V        the output's volume (default 1.0)
//   --tail-frames=N   frames rendered after the sound's end before stopping
//                     (default 4096)
//   --loop=FIRST:END  loop the frames [FIRST, END) through the player's own
//                     calls, so that Play starts at FIRST; needs --frames
//   --frames=N        stop once N frames were rendered, instead of after the
//                     sound's end and its tail
//   --timeout-ms=MS   give up when the sound and its tail take longer (default 30000)
//   --reduce=N/METHOD the reduced version the switch plays from the start:
//                     N bits, METHOD truncate or tpdf (default 16/truncate)
//   --reduce-at=F@N/METHOD,...  change it on the audio thread exactly between
//                     sound frames F-1 and F
//   --dither-key=K    the dither's generator starts from K (default: random)
//   --output-top=R    the highest rate the output runs at (default 96000): a
//                     file above it is filtered down to a half or a quarter
//   --reduce=N/METHOD/RATE, full/RATE  a version with a rate: its B is made
//                     ahead, as the window makes it, with --dither-key's key
//   --threshold=SCRIPT --trial-frames=F
//                     run a threshold test (start 12, top 23, the method of
//                     --reduce) whose X is A in odd trials and B in even
//                     ones: each trial plays F frames, B for the first half
//                     and X for the second, and is then answered right (R)
//                     or wrong (W) as SCRIPT says, on the audio thread at the
//                     trial's last frame; prints "trial T depth N x X" for
//                     each trial played
//
// Prints "driver=D rate=R buffer=B" once the output is open. Exit status: 0 when the
// sound and its tail were rendered, 1 for a file that can't be played, 2 for bad
// options or a refused volume, 3 when the output would not open, 4 on timeout.

#include "BlindTest.h"
#include "ReducedVersion.h"
#include "PlayRate.h"
#include "RateWorker.h"
#include "SEPlayer.h"
#include "SoundFile.h"
#include "PsiThreshold.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
constexpr int kMaxEvents = 256;

// Something done on the audio thread exactly before one frame.
struct Event {
  uint64_t frame = kNever;
  enum Kind { flip, selectA, selectB, selectX, version, answerRight, answerWrong } kind = flip;
  uint32_t word = 0;  // version: the reduced version's word
};

struct Options {
  const char* path = nullptr;
  bool sixteen = false;
  char blindX = 0;
  Event events[kMaxEvents];
  int eventCount = 0;
  uint64_t toggleAfter = kNever;
  float volume = 1.0f;
  uint64_t tailFrames = 4096;
  uint64_t loopFirst = 0;
  uint64_t loopEnd = 0;
  uint64_t frames = kNever;
  long timeoutMs = 30000;
  uint32_t version = ReducedVersion{}.word();
  bool keyed = false;
  uint64_t ditherKey = 0;
  const char* threshold = nullptr;
  uint64_t trialFrames = 0;
  int32_t outputTop = playrate::kUsualTop;
};

// Each trial of the script: B, X at half way, the answer before the next trial's first frame.
bool thresholdEvents(Options& o) {
  const uint64_t f = o.trialFrames;
  const size_t trials = std::strlen(o.threshold);
  if (f < 2 || o.eventCount != 0 || 3 * trials + 1 > kMaxEvents) return false;
  for (size_t t = 0; t <= trials; ++t) {
    o.events[o.eventCount++] = Event{t * f, Event::selectB};
    if (t == trials) break;
    o.events[o.eventCount++] = Event{t * f + f / 2, Event::selectX};
    const char c = o.threshold[t];
    if (c != 'R' && c != 'W') return false;
    o.events[o.eventCount++] = Event{(t + 1) * f, c == 'R' ? Event::answerRight : Event::answerWrong};
  }
  // The answer comes before the next trial's B at the same frame.
  std::stable_sort(o.events, o.events + o.eventCount, [](const Event& a, const Event& b) {
    return a.frame != b.frame ? a.frame < b.frame : a.kind > b.kind;
  });
  return true;
}

bool versionWord(const char* text, uint32_t& word) {
  const std::optional<ReducedVersion> v = ReducedVersion::fromKey(QString::fromLatin1(text));
  if (!v) return false;
  word = v->word();
  return true;
}

// "5003@16/tpdf,9001@12/truncate": each version with the frame it acts from.
bool parseVersions(const char* list, Options& o) {
  std::string rest(list);
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string item = rest.substr(0, comma);
    rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
    const size_t at = item.find('@');
    if (o.eventCount == kMaxEvents || at == std::string::npos) return false;
    Event e;
    e.kind = Event::version;
    char* end = nullptr;
    e.frame = std::strtoull(item.c_str(), &end, 10);
    if (end != item.c_str() + at || !versionWord(item.c_str() + at + 1, e.word)) return false;
    if (o.eventCount > 0 && e.frame < o.events[o.eventCount - 1].frame) return false;
    o.events[o.eventCount++] = e;
  }
  return true;
}

bool numberAfter(const char* arg, const char* name, uint64_t& out) {
  const size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0) return false;
  char* end = nullptr;
  out = std::strtoull(arg + n, &end, 10);
  return end != arg + n && *end == '\0';
}

// "A@100,X@2000": each choice with the frame it is made before.
bool parseSelections(const char* list, Options& o) {
  const char* p = list;
  while (*p) {
    if (o.eventCount == kMaxEvents || p[1] != '@') return false;
    Event e;
    switch (p[0]) {
      case 'A': e.kind = Event::selectA; break;
      case 'B': e.kind = Event::selectB; break;
      case 'X': e.kind = Event::selectX; break;
      default: return false;
    }
    char* end = nullptr;
    e.frame = std::strtoull(p + 2, &end, 10);
    if (end == p + 2 || (*end != ',' && *end != '\0')) return false;
    if (o.eventCount > 0 && e.frame < o.events[o.eventCount - 1].frame) return false;
    o.events[o.eventCount++] = e;
    p = *end == ',' ? end + 1 : end;
  }
  return true;
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    uint64_t n = 0;
    if (std::strcmp(a, "--sixteen") == 0) {
      o.sixteen = true;
    } else if (numberAfter(a, "--toggle-at=", n)) {
      if (o.eventCount != 0) return false;
      o.events[o.eventCount++] = Event{n, Event::flip};
    } else if (std::strcmp(a, "--blind-x=A") == 0 || std::strcmp(a, "--blind-x=B") == 0) {
      o.blindX = a[10];
    } else if (std::strncmp(a, "--select=", 9) == 0) {
      if (o.eventCount != 0 || !parseSelections(a + 9, o)) return false;
    } else if (std::strncmp(a, "--reduce=", 9) == 0) {
      if (!versionWord(a + 9, o.version)) return false;
    } else if (std::strncmp(a, "--reduce-at=", 12) == 0) {
      if (o.eventCount != 0 || !parseVersions(a + 12, o)) return false;
    } else if (numberAfter(a, "--dither-key=", n)) {
      o.keyed = true;
      o.ditherKey = n;
    } else if (std::strncmp(a, "--threshold=", 12) == 0) {
      o.threshold = a + 12;
    } else if (numberAfter(a, "--trial-frames=", n)) {
      o.trialFrames = n;
    } else if (numberAfter(a, "--toggle-after=", n)) {
      o.toggleAfter = n;
    } else if (numberAfter(a, "--tail-frames=", n)) {
      o.tailFrames = n;
    } else if (std::strncmp(a, "--loop=", 7) == 0) {
      char* colon = nullptr;
      o.loopFirst = std::strtoull(a + 7, &colon, 10);
      if (colon == a + 7 || *colon != ':') return false;
      char* end = nullptr;
      o.loopEnd = std::strtoull(colon + 1, &end, 10);
      if (end == colon + 1 || *end != '\0') return false;
    } else if (numberAfter(a, "--output-top=", n)) {
      o.outputTop = static_cast<int32_t>(n);
    } else if (numberAfter(a, "--frames=", n)) {
      o.frames = n;
    } else if (numberAfter(a, "--timeout-ms=", n)) {
      o.timeoutMs = static_cast<long>(n);
    } else if (std::strncmp(a, "--volume=", 9) == 0) {
      char* end = nullptr;
      o.volume = std::strtof(a + 9, &end);
      if (end == a + 9 || *end != '\0') return false;
    } else if (a[0] != '-' && !o.path) {
      o.path = a;
    } else {
      return false;
    }
  }
  if (o.threshold && !thresholdEvents(o)) return false;
  const bool selects = !o.threshold && o.eventCount > 0 && o.events[0].kind != Event::flip && o.events[0].kind != Event::version;
  // A loop never ends by itself.
  return o.path != nullptr && (!selects || o.blindX != 0) && (o.loopEnd == 0 || o.frames != kNever);
}

void flipSwitch() { sixteenBitPlay.store(!sixteenBitPlay.load()); }

// Sits between the output and the player's renderer to count frames, flip the
// switch or make a blind test's selection at exact frames and notice the end
// of the sound.
struct Tap {
  SEPlayer* player = nullptr;
  BlindTest* blind = nullptr;
  PsiThreshold* stair = nullptr;
  const Event* events = nullptr;
  int eventCount = 0;
  int nextEvent = 0;
  uint64_t tailFrames = 0;
  uint64_t frames = kNever;
  // Audio thread only.
  uint64_t rendered = 0;
  uint64_t endedAt = kNever;
  // Read by the main thread.
  std::atomic<uint64_t> progress{0};
  std::atomic<bool> finished{false};
};

RenderBufferList advanced(const RenderBufferList& list, uint32_t frames) {
  RenderBufferList rest = list;
  for (RenderBuffer& b : rest.buffers) {
    b.data += frames;
    b.byteSize -= frames * static_cast<uint32_t>(sizeof(int32_t));
  }
  return rest;
}

// The output starts paused and the start request is set before it runs, so
// the first frame rendered here is the sound's first frame.
int tappedRenderer(void* context, uint32_t* flags, const RenderTimeStamp* time, uint32_t bus, uint32_t frames,
                   RenderBufferList* buffers) {
  Tap& tap = *static_cast<Tap*>(context);
  uint32_t done = 0;
  while (tap.nextEvent < tap.eventCount && tap.events[tap.nextEvent].frame < tap.rendered + frames) {
    const Event& e = tap.events[tap.nextEvent++];
    const uint32_t at = static_cast<uint32_t>(std::max(e.frame, tap.rendered) - tap.rendered);
    RenderBufferList part = advanced(*buffers, done);
    renderer(tap.player, flags, time, bus, at - done, &part);
    done = at;
    if (e.kind == Event::flip) {
      flipSwitch();
    } else if (e.kind == Event::version) {
      reducedVersionWord.store(e.word);
    } else if (tap.stair) {
      // A tool's shortcut: the threshold test answers here, on the audio
      // thread, so that every trial begins at its exact frame.
      PsiThreshold& s = *tap.stair;
      const BlindTest::Version x = s.open().x;
      const BlindTest::Version other = x == BlindTest::Version::A ? BlindTest::Version::B : BlindTest::Version::A;
      if (e.kind == Event::answerRight || e.kind == Event::answerWrong) {
        s.answer(e.kind == Event::answerRight ? x : other);
      } else {
        s.select(e.kind == Event::selectB ? BlindTest::Choice::B : BlindTest::Choice::X);
      }
    } else {
      tap.blind->select(e.kind == Event::selectA   ? BlindTest::Choice::A
                        : e.kind == Event::selectB ? BlindTest::Choice::B
                                                   : BlindTest::Choice::X);
    }
  }
  RenderBufferList rest = advanced(*buffers, done);
  renderer(tap.player, flags, time, bus, frames - done, &rest);
  tap.rendered += frames;
  // This is the renderer's own thread, so reading the play state is safe here.
  if (tap.endedAt == kNever && !tap.player->playing && !tap.player->startRequest.load()) {
    tap.endedAt = tap.rendered;
  }
  if ((tap.endedAt != kNever && tap.rendered - tap.endedAt >= tap.tailFrames) || tap.rendered >= tap.frames) {
    tap.finished.store(true, std::memory_order_release);
  }
  tap.progress.store(tap.rendered, std::memory_order_relaxed);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!parse(argc, argv, opt)) {
    std::fprintf(stderr,
                 "usage: %s FILE [--sixteen] [--toggle-at=F] [--toggle-after=F] [--volume=V] "
                 "[--blind-x=A|B [--select=C@F,...]] [--tail-frames=N] [--loop=FIRST:END --frames=N] "
                 "[--timeout-ms=MS] [--reduce=N/METHOD] [--reduce-at=F@N/METHOD,...] [--dither-key=K] "
                 "[--threshold=SCRIPT --trial-frames=F]\n",
                 argv[0]);
    return 2;
  }
  WavProblem problem;
  std::unique_ptr<wav> sound = loadSound(opt.path, problem);
  if (!sound) {
    std::fprintf(stderr, "%s: %s\n", opt.path, wavConsoleText(problem).c_str());
    return 1;
  }
  // A hi-res file above what the output runs at is filtered down first, as the window does.
  const int32_t playRate = playrate::playRateFor(sound->sampleRate, opt.outputTop);
  if (playRate != sound->playRate) {
    WorkProgress progress;
    SampleArray lowered;
    if (convertRate(playrate::job(*sound, playRate), lowered, progress) != ConversionStatus::done) return 5;
    playrate::adopt(*sound, std::move(lowered), playRate);
  }
  // B for a version with a rate, made ahead from the values that play.
  SampleArray made;
  const ReducedVersion version = ReducedVersion::fromWord(opt.version);
  if (ReducedVersion::madeAhead(opt.version)) {
    const RateWorker::Source source{sound->playData.get(), sound->playFrames, sound->channels, sound->playRate};
    WorkProgress progress;
    if (convertRate(RateWorker::versionJob(source, version, opt.ditherKey), made, progress) != ConversionStatus::done) {
      return 5;
    }
  }
  const int rate = sound->playRate;
  sixteenBitPlay.store(opt.sixteen);
  reducedVersionWord.store(opt.version);

  // Declared before the player, so it outlives the output that calls it.
  Tap tap;
  tap.events = opt.events;
  tap.eventCount = opt.eventCount;
  tap.tailFrames = opt.tailFrames;
  tap.frames = opt.frames;
  // The test starts on A, as a trial does, before the output runs.
  const BlindTest::Version x = opt.blindX == 'B' ? BlindTest::Version::B : BlindTest::Version::A;
  BlindTest blind([x] { return x; });
  if (opt.blindX != 0) {
    blind.setTrials(BlindTest::kMinTrials);
    blind.start();
    tap.blind = &blind;
  }
  // X alternates from A; what plays follows the threshold test's depth, by the method chosen.
  int drawn = 0;
  const ReducedVersion::Method method = ReducedVersion::fromWord(opt.version).method;
  PsiThreshold stair(
      ReducedVersion::kMaxBits, [&drawn] { return drawn++ % 2 == 0 ? BlindTest::Version::A : BlindTest::Version::B; },
      [method](bool reduced, int depth) {
        reducedVersionWord.store(ReducedVersion{depth, method}.word());
        sixteenBitPlay.store(reduced);
      });
  if (opt.threshold) {
    stair.setMethod(method);
    stair.start();
    tap.stair = &stair;
  }
  SEPlayer player(std::move(sound));
  if (player.formatStatus != 0) return 3;
  if (made) player.setMadeVersion(std::move(made), opt.version);
  if (player.setVolume(opt.volume) != 0) {
    std::fprintf(stderr, "volume %g refused\n", static_cast<double>(opt.volume));
    return 2;
  }
  tap.player = &player;
  // The output is open but paused, so no callback runs while it is replaced.
  player.outputUnit->setRenderCallback(&tappedRenderer, &tap);
  std::printf("driver=%s rate=%d buffer=%u\n", SDL_GetCurrentAudioDriver(), rate,
              player.outputUnit->bufferFrames());
  std::fflush(stdout);

  if (opt.loopEnd != 0) {
    if (!player.setLoop(static_cast<int64_t>(opt.loopFirst), static_cast<int64_t>(opt.loopEnd))) {
      std::fprintf(stderr, "loop %llu:%llu refused\n", static_cast<unsigned long long>(opt.loopFirst),
                   static_cast<unsigned long long>(opt.loopEnd));
      return 2;
    }
    player.setLoopOn(true);
  }
  if (opt.keyed) {
    player.start(opt.ditherKey);
  } else {
    player.start();
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(opt.timeoutMs);
  bool toggled = opt.toggleAfter == kNever;
  while (!tap.finished.load(std::memory_order_acquire)) {
    if (!toggled && tap.progress.load(std::memory_order_relaxed) >= opt.toggleAfter) {
      flipSwitch();
      toggled = true;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      player.outputUnit->stop();
      std::fprintf(stderr, "timed out after %llu frames\n", static_cast<unsigned long long>(tap.progress.load()));
      return 4;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  player.outputUnit->stop();
  if (opt.threshold) {
    std::vector<AbxTest::Trial> trials = stair.results();
    if (stair.running()) trials.push_back(stair.open());
    for (size_t t = 0; t < trials.size(); ++t) {
      std::printf("trial %zu depth %d x %c\n", t + 1, trials[t].depth, trials[t].x == BlindTest::Version::A ? 'A' : 'B');
    }
  }
  return 0;
}
