// SPDX-License-Identifier: MIT
// The main thread restarts, toggles the 16-bit switch and changes the volume
// as fast as it can while SDL's audio thread renders, then destroys the
// player with the output running. Built with -fsanitize=thread it must stay
// silent; in any build every rendered frame must be one whole frame of the
// sound, in order, either wholly truncated or wholly not. A second run mixes
// in seeks, loop changes and Play from position: its frames come from
// anywhere, but each is still one whole frame.

#include "SoundFixture.h"
#include "SEPlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr uint32_t kTopHalf = 0xFFFF0000u;
constexpr uint32_t kLowMark = 0x5555u;
// Shorter than one callback's rendering at the usual buffer sizes (see
// kCallsPerCallback), so the end of the sound and the silence after it are
// crossed too.
constexpr int32_t kFrames = 40000;
// Renderer calls per SDL callback. SDL holds the device lock around the
// callback and start() takes it, so start() waits out a running callback;
// long callbacks give the main thread's stores time to land inside them.
constexpr int kCallsPerCallback = 32;
// start() waits out a running callback, so the switch flips many times
// between starts to land inside callbacks too.
constexpr uint64_t kTogglesPerStart = 1024;

// Frame k (1-based) is left = k << 16 | 0x5555, right = ~left: a left/right
// pair from two different frames, a half-truncated frame or a skipped frame
// breaks one of the rules in Checker::frame().
std::unique_ptr<wav> rampSound() {
  riff::Bytes data;
  for (int32_t k = 1; k <= kFrames; ++k) {
    const uint32_t left = static_cast<uint32_t>(k) << 16 | kLowMark;
    riff::put32(data, left);
    riff::put32(data, ~left);
  }
  const riff::Bytes bytes = riff::file({riff::fmt(1, 2, 96000, 32), riff::chunk("data", data)});
  return riff::readSound(bytes);
}

// What the checker saw. Restarts and switch changes only count between two
// frames of one renderer call: they show that the request and the switch are
// read per frame, not once per call.
struct Tally {
  uint64_t calls = 0;
  uint64_t frames = 0;
  uint64_t fullFrames = 0;
  uint64_t truncatedFrames = 0;
  uint64_t restarts = 0;
  uint64_t flips = 0;
  uint64_t errors = 0;
  uint64_t firstBad = 0;  // left and right of the first bad frame
};

// Sits between the output and the real render callback and checks what the
// callback wrote. Runs on the audio thread: no allocation, no lock, no I/O.
// It counts in plain fields and publishes them once per callback, so that
// its own cost stays small beside the renderer's.
class Checker {
 public:
  // Before the output starts: the audio thread reads it from then on.
  // Unordered: frames may come from anywhere in the sound (seeks, loops), but
  // each must still be one whole frame.
  void attach(SEPlayer* player, bool ordered = true) {
    player_ = player;
    ordered_ = ordered;
  }

  static int render(void* context, uint32_t* flags, const RenderTimeStamp* time, uint32_t bus, uint32_t count,
                    RenderBufferList* buffers) {
    Checker& self = *static_cast<Checker*>(context);
    // Each pass overwrites the buffers; the output gets the last one.
    int status = 0;
    for (int pass = 0; pass < kCallsPerCallback && status == 0; ++pass) {
      self.continuing_ = false;
      status = renderer(self.player_, flags, time, bus, count, buffers);
      for (uint32_t i = 0; i < count; ++i) self.frame(buffers->buffers[0].data[i], buffers->buffers[1].data[i]);
      self.tally_.frames += count;
    }
    ++self.tally_.calls;
    self.publish();
    return status;
  }

  // Call only once no callback can run any more.
  Tally seen() const {
    Tally t;
    t.calls = calls_.load();
    t.frames = frames_.load();
    t.fullFrames = fullFrames_.load();
    t.truncatedFrames = truncatedFrames_.load();
    t.restarts = restarts_.load();
    t.flips = flips_.load();
    t.errors = errors_.load();
    t.firstBad = firstBad_.load();
    return t;
  }
  uint64_t calls() const { return calls_.load(); }

 private:
  void frame(int32_t l, int32_t r) {
    const uint32_t left = static_cast<uint32_t>(l);
    const uint32_t right = static_cast<uint32_t>(r);
    if (left == 0 && right == 0) {
      // Silence only follows the last frame (or more silence), or a seek while stopped.
      if (ordered_ && previous_ != 0 && previous_ != kFrames) fail(left, right);
      previous_ = 0;
      continuing_ = false;
      return;
    }
    const int32_t k = static_cast<int32_t>(left >> 16);
    const bool full = (left & 0xFFFFu) == kLowMark && right == ~left;
    const bool truncated = (left & 0xFFFFu) == 0 && right == (~left & kTopHalf);
    const bool inOrder = !ordered_ || k == 1 || (previous_ != 0 && k == previous_ + 1);
    if (k < 1 || k > kFrames || !(full || truncated) || !inOrder) {
      fail(left, right);
    } else {
      if (continuing_ && k == 1 && previous_ > 1) ++tally_.restarts;
      if (continuing_ && truncated != previousTruncated_) ++tally_.flips;
      ++(full ? tally_.fullFrames : tally_.truncatedFrames);
      previousTruncated_ = truncated;
      continuing_ = true;
    }
    previous_ = k;
  }

  void fail(uint32_t left, uint32_t right) {
    if (tally_.errors++ == 0) tally_.firstBad = uint64_t{left} << 32 | right;
  }

  void publish() {
    calls_.store(tally_.calls, std::memory_order_relaxed);
    frames_.store(tally_.frames, std::memory_order_relaxed);
    fullFrames_.store(tally_.fullFrames, std::memory_order_relaxed);
    truncatedFrames_.store(tally_.truncatedFrames, std::memory_order_relaxed);
    restarts_.store(tally_.restarts, std::memory_order_relaxed);
    flips_.store(tally_.flips, std::memory_order_relaxed);
    errors_.store(tally_.errors, std::memory_order_relaxed);
    firstBad_.store(tally_.firstBad, std::memory_order_relaxed);
  }

  SEPlayer* player_ = nullptr;
  bool ordered_ = true;
  // Audio thread only.
  Tally tally_;
  int32_t previous_ = 0;  // frame number of the last frame, 0 after silence
  bool previousTruncated_ = false;
  bool continuing_ = false;  // the last frame was sound, in this renderer call
  // Read by the main thread.
  std::atomic<uint64_t> calls_{0};
  std::atomic<uint64_t> frames_{0};
  std::atomic<uint64_t> fullFrames_{0};
  std::atomic<uint64_t> truncatedFrames_{0};
  std::atomic<uint64_t> restarts_{0};
  std::atomic<uint64_t> flips_{0};
  std::atomic<uint64_t> errors_{0};
  std::atomic<uint64_t> firstBad_{0};
};

TEST(PlayerStress, RestartsTogglesAndVolumeChangesNeverTearAFrame) {
  using Clock = std::chrono::steady_clock;
  sixteenBitPlay.store(false);
  Tally total;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Outlives the player: a callback after the player's stop would still land here.
    Checker checker;
    std::unique_ptr<wav> sound = rampSound();
    ASSERT_NE(sound, nullptr);
    auto player = std::make_unique<SEPlayer>(std::move(sound));
    ASSERT_EQ(player->formatStatus, 0) << "the dummy driver must open";
    checker.attach(player.get());
    // Set while the device is paused: no callback runs yet.
    player->outputUnit->setRenderCallback(&Checker::render, &checker);

    // At least half a second, and on a loaded machine on until a switch change
    // and a restart have landed inside a renderer call (10 s at most).
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(500);
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(10);
    const auto enough = [&] {
      const Tally now = checker.seen();
      return Clock::now() >= limit || (Clock::now() >= end && now.flips > 0 && now.restarts > 0);
    };
    for (uint64_t n = 1; n % 256 != 0 || !enough(); ++n) {
      sixteenBitPlay.store(!sixteenBitPlay.load());
      if (n % kTogglesPerStart == 0) player->start();
      if (n % 1024 == 0) {
        EXPECT_EQ(player->setVolume(n % 2048 ? 0.5f : 1.0f), 0);
      }
    }
    // Destroyed while the output runs: the stop must wait for a running callback.
    player.reset();
    const uint64_t callsAtStop = checker.calls();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(checker.calls(), callsAtStop) << "a callback ran after the player was destroyed";

    const Tally seen = checker.seen();
    EXPECT_EQ(seen.errors, 0u) << std::hex << "first bad frame: left 0x" << (seen.firstBad >> 32) << " right 0x"
                               << (seen.firstBad & 0xFFFFFFFFu);
    EXPECT_GT(seen.calls, 2u);
    std::printf("round %d: %llu callbacks, %llu frames\n", round, static_cast<unsigned long long>(seen.calls),
                static_cast<unsigned long long>(seen.frames));
    total.fullFrames += seen.fullFrames;
    total.truncatedFrames += seen.truncatedFrames;
    total.restarts += seen.restarts;
    total.flips += seen.flips;
  }
  sixteenBitPlay.store(false);
  // The run really changed the switch and restarted inside renderer calls.
  EXPECT_GT(total.fullFrames, 0u);
  EXPECT_GT(total.truncatedFrames, 0u);
  EXPECT_GT(total.flips, 0u);
  EXPECT_GT(total.restarts, 0u);
  std::printf("%llu full frames, %llu truncated frames, %llu switch changes and %llu restarts inside renderer calls\n",
              static_cast<unsigned long long>(total.fullFrames), static_cast<unsigned long long>(total.truncatedFrames),
              static_cast<unsigned long long>(total.flips), static_cast<unsigned long long>(total.restarts));
}

TEST(PlayerStress, SeeksAndLoopChangesNeverTearAFrame) {
  using Clock = std::chrono::steady_clock;
  sixteenBitPlay.store(false);
  Checker checker;
  std::unique_ptr<wav> sound = rampSound();
  ASSERT_NE(sound, nullptr);
  auto player = std::make_unique<SEPlayer>(std::move(sound));
  ASSERT_EQ(player->formatStatus, 0) << "the dummy driver must open";
  checker.attach(player.get(), false);
  player->outputUnit->setRenderCallback(&Checker::render, &checker);

  // Every request the window makes, in a fixed mixed order, as fast as it
  // can: half a second, and on a loaded machine on until sound has played
  // both ways (10 s at most).
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(500);
  const Clock::time_point limit = Clock::now() + std::chrono::seconds(10);
  const auto enough = [&] {
    const Tally now = checker.seen();
    return Clock::now() >= limit || (Clock::now() >= end && now.fullFrames > 0 && now.truncatedFrames > 0);
  };
  uint32_t noise = 1;
  for (uint64_t n = 1; n % 256 != 0 || !enough(); ++n) {
    noise = noise * 1664525u + 1013904223u;
    const int64_t frame = static_cast<int64_t>(noise >> 8) % (kFrames + 100) - 50;
    switch (n % 8) {
      case 0: player->seek(frame); break;
      case 1: player->setLoop(frame, frame + static_cast<int64_t>(noise % 3000) - 1000); break;
      case 2: player->setLoopOn((noise & 0x100) != 0); break;
      case 3: sixteenBitPlay.store(!sixteenBitPlay.load()); break;
      case 4: if (n % 1024 == 4) player->playFromPosition(); break;
      case 5: if (n % 4096 == 5) player->start(); break;
      default: (void)player->shownFrame(); break;
    }
  }
  player.reset();
  const Tally seen = checker.seen();
  sixteenBitPlay.store(false);
  EXPECT_EQ(seen.errors, 0u) << std::hex << "first bad frame: left 0x" << (seen.firstBad >> 32) << " right 0x"
                             << (seen.firstBad & 0xFFFFFFFFu);
  EXPECT_GT(seen.fullFrames, 0u);
  EXPECT_GT(seen.truncatedFrames, 0u);
}

}  // namespace
