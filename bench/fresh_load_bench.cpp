// SPDX-License-Identifier: MIT
// Opening a file as the user pays for it: every load runs in a fresh process
// of its own, in fresh memory, alternating with libsndfile's sf_readf_int
// into a fresh buffer. After one warm-up load each, it runs pairs and prints
// the medians of wall time and peak RSS, and the median of the pair-by-pair
// ratios (libsndfile's time / ours).
//
//   fresh_load_bench [--pairs N] [--minutes M]... [FILE]
//
// Without FILE it writes 24-bit stereo 96 kHz files of 10 and 30 minutes
// (or of each --minutes given) under $TMPDIR and reads them into the page
// cache first. Before timing, it checks that both readers give the same values.

#include "LoadFiles.h"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace loadbench;

constexpr int kDefaultPairs = 9;
constexpr int kMinPairs = 7;
constexpr double kGoalRatio = 4.0;
constexpr double kRssBudgetMiB = 32.0;

const char* const kOurs = "ours";
const char* const kSndfile = "libsndfile";

// Child side: one load; its wall time in seconds and the peak in KiB on stdout.
int loadInChild(const std::string& reader, const char* path) {
  const double start = now();
  double took = 0;
  if (reader == kOurs) {
    const std::unique_ptr<wav> sound = loadOurs(path);
    took = now() - start;
  } else {
    int64_t values = 0;
    const auto data = loadSndfile(path, values);
    took = now() - start;
  }
  std::printf("%.9f %lld\n", took, peakKiB());
  return 0;
}

struct Load {
  double seconds = 0;  // the load itself, timed inside the child
  double processSeconds = 0;  // spawn to exit, as seen from here
  double peakMiB = 0;  // the child's peak resident memory
};

// One load in a fresh process: this program again, in its child mode.
Load loadInFreshProcess(const char* reader, const std::string& path) {
  const double start = now();
  const std::string out = runSelf({"fresh_load_bench", "--child", reader, path});
  Load load;
  load.processSeconds = now() - start;
  long long kib = 0;
  if (std::sscanf(out.c_str(), "%lf %lld", &load.seconds, &kib) != 2 || kib < 0) {
    die(std::string("the child loading with ") + reader + " gave no figures");
  }
  load.peakMiB = static_cast<double>(kib) / 1024.0;
  return load;
}

void benchFile(const std::string& path, int64_t values, int pairs) {
  checkSameValues(path, values);
  const double playMiB = static_cast<double>(values) * sizeof(int32_t) / kMiB;

  // One warm-up each, untimed, then the pairs; the first of a pair alternates
  // so that a drift in the machine's state favours neither.
  loadInFreshProcess(kOurs, path);
  loadInFreshProcess(kSndfile, path);
  std::vector<double> ours, theirs, ratios, oursProcess, theirsProcess, oursPeak, theirsPeak;
  std::printf("%5s %10s %14s %8s %11s %15s\n", "pair", "ours ms", "libsndfile ms", "ratio", "ours MiB",
              "libsndfile MiB");
  for (int i = 0; i < pairs; ++i) {
    Load mine, peer;
    if (i % 2 == 0) {
      mine = loadInFreshProcess(kOurs, path);
      peer = loadInFreshProcess(kSndfile, path);
    } else {
      peer = loadInFreshProcess(kSndfile, path);
      mine = loadInFreshProcess(kOurs, path);
    }
    ours.push_back(mine.seconds);
    theirs.push_back(peer.seconds);
    ratios.push_back(peer.seconds / mine.seconds);
    oursProcess.push_back(mine.processSeconds);
    theirsProcess.push_back(peer.processSeconds);
    oursPeak.push_back(mine.peakMiB);
    theirsPeak.push_back(peer.peakMiB);
    std::printf("%5d %10.1f %14.1f %7.2fx %11.1f %15.1f\n", i + 1, 1e3 * mine.seconds, 1e3 * peer.seconds,
                ratios.back(), mine.peakMiB, peer.peakMiB);
  }
  const double ratio = median(ratios);
  const double peak = median(oursPeak);
  std::printf("median load:          ours %.1f ms, libsndfile %.1f ms\n", 1e3 * median(ours), 1e3 * median(theirs));
  std::printf("median whole process: ours %.1f ms, libsndfile %.1f ms (start, load, exit)\n",
              1e3 * median(oursProcess), 1e3 * median(theirsProcess));
  std::printf("median peak RSS:      ours %.1f MiB, libsndfile %.1f MiB; playData %.1f MiB\n", peak,
              median(theirsPeak), playMiB);
  std::printf("median of pair ratios, libsndfile / ours: %.2fx (goal: at least %.0fx, %s)\n", ratio, kGoalRatio,
              ratio >= kGoalRatio ? "met" : "NOT met");
  std::printf("peak RSS, ours: playData + %.1f MiB (budget: + %.0f MiB, %s)\n", peak - playMiB, kRssBudgetMiB,
              peak <= playMiB + kRssBudgetMiB ? "within" : "OVER");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return loadInChild(argv[2], argv[3]);

  int pairs = kDefaultPairs;
  std::vector<int> minutes;
  std::string given;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--pairs" && i + 1 < argc) {
      pairs = std::max(kMinPairs, std::atoi(argv[++i]));
    } else if (arg == "--minutes" && i + 1 < argc) {
      minutes.push_back(std::max(1, std::atoi(argv[++i])));
    } else if (!arg.empty() && arg[0] != '-' && given.empty()) {
      given = arg;
    } else if (arg.rfind("--benchmark_", 0) == 0) {
      // scripts/bench.sh passes its arguments to every benchmark; these are Google Benchmark's.
    } else {
      std::fprintf(stderr, "usage: %s [--pairs N] [--minutes M]... [FILE]\n", argv[0]);
      return 2;
    }
  }
  std::printf("fresh-process loads: one process per load, 1 warm-up each, then %d pairs\n", pairs);

  if (!given.empty()) {
    int64_t values = 0;
    loadSndfile(given.c_str(), values);
    std::printf("\nfile: %s; %.0f%% of it in the page cache\n", given.c_str(), 100.0 * warmPageCache(given));
    benchFile(given, values, pairs);
    return 0;
  }
  if (minutes.empty()) minutes = {10, 30};
  // Static, so that an exit through die() removes the files too.
  static TempDir dir;
  for (int m : minutes) {
    const int64_t seconds = int64_t{60} * m;
    const std::string path = dir.file(std::to_string(m) + "min.wav");
    writeTestFile(path, seconds);
    std::printf("\nfile: %d minutes, %lld bytes of %d-bit %d-channel %d Hz; %.0f%% of it in the page cache\n", m,
                static_cast<long long>(kHeaderBytes + dataBytesFor(seconds)), 8 * kBytesPerSample, kChannels, kRate,
                100.0 * warmPageCache(path));
    benchFile(path, valuesFor(seconds), pairs);
    std::remove(path.c_str());
  }
  return 0;
}
