// SPDX-License-Identifier: MIT
// Opening a FLAC file as the user pays for it: every load in a fresh process
// of its own, in turn with `flac -d -c FILE > /dev/null` (libFLAC's own tool,
// which checks the MD5 too) and with libsndfile's sf_readf_int into a fresh
// buffer. After one warm-up load each, it runs rounds of the three and
// prints the medians of wall time and peak RSS, and the medians of the
// round-by-round ratios (their time / ours), whole processes against whole
// processes.
//
//   flac_load_bench [--pairs N] [FILE.flac]
//
// Without FILE it writes a 10-minute 24-bit stereo 96 kHz FLAC file (sox's
// pink noise and a tone, through the flac tool) under $TMPDIR. Before
// timing, it checks that ours and libsndfile give the same values.

#include "LoadFiles.h"
#include "SoundFile.h"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace loadbench;

constexpr int kDefaultPairs = 9;
constexpr int kMinPairs = 5;
constexpr double kGoalRatio = 3.0;
constexpr double kRssBudgetMiB = 48.0;
constexpr int kMinutes = 10;

// Runs another program (looked up in PATH) and waits for it; dies unless it exits with status 0.
void runProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
      !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    die(args[0] + " failed: " + args.back());
  }
}

std::unique_ptr<wav> loadFlac(const char* path) {
  WavProblem problem;
  std::unique_ptr<wav> sound = loadSound(path, problem);
  if (!sound) die("our reader refused the file: " + wavConsoleText(problem));
  if (sound->integrity.kind != Integrity::Kind::md5Matches) die("the file's MD5 was not found to match");
  return sound;
}

// Child side: one load; its time in seconds and the peak in KiB on stdout.
int loadInChild(const std::string& reader, const char* path) {
  const double start = now();
  double took = 0;
  int parts = 0;
  if (reader == "ours") {
    const std::unique_ptr<wav> sound = loadFlac(path);
    took = now() - start;
    parts = sound->decoderParts;
  } else {
    int64_t values = 0;
    const auto data = loadSndfile(path, values);
    took = now() - start;
  }
  std::printf("%.9f %lld %d\n", took, peakKiB(), parts);
  return 0;
}

struct Load {
  double seconds = 0;         // spawn to exit
  double loadSeconds = 0;     // the load itself, inside the child (ours and libsndfile)
  double peakMiB = 0;
  int parts = 0;
};

Load loadInFreshProcess(const std::string& reader, const std::string& path) {
  Load load;
  const double start = now();
  if (reader == "flac") {
    runProgram({"sh", "-c", "exec flac -s -d -c '" + path + "' > /dev/null"});
  } else {
    const std::string out = runSelf({"flac_load_bench", "--child", reader, path});
    long long kib = 0;
    if (std::sscanf(out.c_str(), "%lf %lld %d", &load.loadSeconds, &kib, &load.parts) != 3) {
      die("the child loading with " + reader + " gave no figures");
    }
    load.peakMiB = static_cast<double>(kib) / 1024.0;
  }
  load.seconds = now() - start;
  return load;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void checkSame(const std::string& path) {
  const std::unique_ptr<wav> sound = loadFlac(path.c_str());
  int64_t values = 0;
  const auto peer = loadSndfile(path.c_str(), values);
  if (values != int64_t{sound->playFrames} * sound->channels) die("value counts differ from libsndfile's");
  for (int64_t i = 0; i < values; ++i) {
    if (sound->playData[i] != peer[i]) die("value " + std::to_string(i) + " differs from libsndfile's");
  }
  std::printf("playData: all %lld values equal libsndfile's; the MD5 matches; %d decoders\n",
              static_cast<long long>(values), sound->decoderParts);
}

void bench(const std::string& path, int pairs) {
  checkSame(path);
  const std::unique_ptr<wav> sound = loadFlac(path.c_str());
  const double playMiB = static_cast<double>(sound->playFrames) * sound->channels * sizeof(int32_t) / kMiB;
  const char* order[3][3] = {{"ours", "flac", "libsndfile"}, {"flac", "libsndfile", "ours"},
                             {"libsndfile", "ours", "flac"}};
  for (const char* r : order[0]) loadInFreshProcess(r, path);  // warm-up
  std::vector<double> ours, oursLoad, flac, sndfile, flacRatio, sndfileRatio, peak;
  std::printf("%5s %9s %9s %13s %11s %15s %9s\n", "round", "ours ms", "flac ms", "libsndfile ms", "flac/ours",
              "libsndfile/ours", "ours MiB");
  for (int i = 0; i < pairs; ++i) {
    Load mine, theirs, peer;
    for (const char* r : order[i % 3]) {
      const Load l = loadInFreshProcess(r, path);
      (std::strcmp(r, "ours") == 0 ? mine : std::strcmp(r, "flac") == 0 ? theirs : peer) = l;
    }
    ours.push_back(mine.seconds);
    oursLoad.push_back(mine.loadSeconds);
    flac.push_back(theirs.seconds);
    sndfile.push_back(peer.seconds);
    flacRatio.push_back(theirs.seconds / mine.seconds);
    sndfileRatio.push_back(peer.seconds / mine.seconds);
    peak.push_back(mine.peakMiB);
    std::printf("%5d %9.1f %9.1f %13.1f %10.2fx %14.2fx %9.1f\n", i + 1, 1e3 * mine.seconds, 1e3 * theirs.seconds,
                1e3 * peer.seconds, flacRatio.back(), sndfileRatio.back(), mine.peakMiB);
  }
  const double ratio = median(flacRatio), rss = median(peak);
  std::printf("median whole process: ours %.1f ms (its load %.1f ms), flac -d %.1f ms, libsndfile %.1f ms\n",
              1e3 * median(ours), 1e3 * median(oursLoad), 1e3 * median(flac), 1e3 * median(sndfile));
  std::printf("median of round ratios, flac -d / ours: %.2fx (goal: at least %.0fx, %s)\n", ratio, kGoalRatio,
              ratio >= kGoalRatio ? "met" : "NOT met");
  std::printf("median of round ratios, libsndfile / ours: %.2fx\n", median(sndfileRatio));
  std::printf("peak RSS, ours: %.1f MiB = playData (%.1f MiB) + %.1f MiB (budget: + %.0f MiB, %s)\n", rss, playMiB,
              rss - playMiB, kRssBudgetMiB, rss <= playMiB + kRssBudgetMiB ? "within" : "OVER");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return loadInChild(argv[2], argv[3]);
  int pairs = kDefaultPairs;
  std::string given;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--pairs" && i + 1 < argc) {
      pairs = std::max(kMinPairs, std::atoi(argv[++i]));
    } else if (!arg.empty() && arg[0] != '-' && given.empty()) {
      given = arg;
    } else if (arg.rfind("--benchmark_", 0) != 0) {
      std::fprintf(stderr, "usage: %s [--pairs N] [FILE.flac]\n", argv[0]);
      return 2;
    }
  }
  static TempDir dir;
  if (given.empty()) {
    const std::string source = dir.file("source.wav");
    given = dir.file("10min.flac");
    runProgram({"sh", "-c",
             "sox -D -r 96000 -c 2 -b 24 -n '" + source + "' synth " + std::to_string(60 * kMinutes) +
                 " pinknoise sine 440 tremolo 3 40 gain -3 2>/dev/null && flac -s -f -o '" + given + "' '" +
                 source + "' 2>/dev/null && rm -f '" + source + "'"});
  }
  std::printf("file: %s; %.0f%% of it in the page cache\n", given.c_str(), 100.0 * warmPageCache(given));
  std::printf("fresh-process loads: one process per load, 1 warm-up each, then %d rounds\n", pairs);
  bench(given, pairs);
  return 0;
}
