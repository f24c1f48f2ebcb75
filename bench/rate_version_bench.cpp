// SPDX-License-Identifier: MIT
// Making B "as a CD" (16 bits at 44.1 kHz, TPDF dither) for a 10-minute 24-bit
// stereo 96 kHz file, as the user pays for it: a fresh process reads the file
// and makes B, in turn with sox doing the same two steps at its very high
// quality (`sox FILE -r 44100 x.wav rate -v`, then `sox x.wav -r 96000 y.wav
// rate -v`). Each side is timed from spawn to exit; after a warm-up of each it
// runs pairs, the first of a pair alternating, and prints the median of the
// pair ratios (sox / ours) and our median peak RSS against 2 x playData + 48 MiB.
//
//   rate_version_bench [--pairs N] [--minutes M] [FILE]

#include "LoadFiles.h"
#include "RateWorker.h"

#include <spawn.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace loadbench;

constexpr int kDefaultPairs = 7;
constexpr int kMinPairs = 5;
constexpr double kGoalRatio = 2.0;
constexpr double kRssBudgetMiB = 48.0;
const ReducedVersion kCd{16, ReducedVersion::Method::tpdf, ReducedVersion::kCdRate};

// Child side: the file read and its B made, as the player does it.
int makeInChild(const char* path) {
  const std::unique_ptr<wav> sound = loadOurs(path);
  const RateWorker::Source source{sound->playData.get(), sound->playFrames, sound->channels, sound->playRate};
  WorkProgress progress;
  SampleArray b;
  if (convertRate(RateWorker::versionJob(source, kCd, 1), b, progress) != ConversionStatus::done) die("no B made");
  const double playMiB = static_cast<double>(sound->playFrames) * sound->channels * 4 / kMiB;
  std::printf("%lld %.3f\n", peakKiB(), playMiB);
  return 0;
}

void runSox(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "sox", nullptr, nullptr, argv.data(), environ) != 0) die("cannot start sox");
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) die("sox failed");
}

double soxPair(const std::string& path, const std::string& dir) {
  const double start = now();
  runSox({"sox", "-V1", path, "-r", "44100", dir + "/x.wav", "rate", "-v"});
  runSox({"sox", "-V1", dir + "/x.wav", "-r", "96000", dir + "/y.wav", "rate", "-v"});
  return now() - start;
}

struct Ours {
  double seconds;
  double peakMiB;
  double playMiB;
};

Ours ours(const std::string& path) {
  const double start = now();
  const std::string out = runSelf({"rate_version_bench", "--child", path});
  Ours o{now() - start, 0, 0};
  long long kib = 0;
  if (std::sscanf(out.c_str(), "%lld %lf", &kib, &o.playMiB) != 2) die("the child gave no figures");
  o.peakMiB = static_cast<double>(kib) / 1024.0;
  return o;
}

void bench(const std::string& path, const std::string& dir, int pairs) {
  ours(path);
  soxPair(path, dir);
  std::vector<double> mine, theirs, ratios, peaks;
  double playMiB = 0;
  std::printf("%5s %10s %10s %8s %10s\n", "pair", "ours ms", "sox ms", "ratio", "ours MiB");
  for (int i = 0; i < pairs; ++i) {
    Ours o{};
    double s = 0;
    if (i % 2 == 0) {
      o = ours(path);
      s = soxPair(path, dir);
    } else {
      s = soxPair(path, dir);
      o = ours(path);
    }
    mine.push_back(o.seconds);
    theirs.push_back(s);
    ratios.push_back(s / o.seconds);
    peaks.push_back(o.peakMiB);
    playMiB = o.playMiB;
    std::printf("%5d %10.1f %10.1f %7.2fx %10.1f\n", i + 1, 1e3 * o.seconds, 1e3 * s, ratios.back(), o.peakMiB);
  }
  const double ratio = median(ratios);
  const double peak = median(peaks);
  std::printf("median: ours %.1f ms (read and B made), sox %.1f ms (both passes)\n", 1e3 * median(mine),
              1e3 * median(theirs));
  std::printf("median of pair ratios, sox / ours: %.2fx (goal: at least %.0fx, %s)\n", ratio, kGoalRatio,
              ratio >= kGoalRatio ? "met" : "NOT met");
  std::printf("peak RSS, ours: %.1f MiB = 2 x playData (%.1f MiB) + %.1f MiB (budget: + %.0f MiB, %s)\n", peak,
              playMiB, peak - 2 * playMiB, kRssBudgetMiB, peak <= 2 * playMiB + kRssBudgetMiB ? "within" : "OVER");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) return makeInChild(argv[2]);
  int pairs = kDefaultPairs;
  int minutes = 10;
  std::string given;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--pairs" && i + 1 < argc) {
      pairs = std::max(kMinPairs, std::atoi(argv[++i]));
    } else if (arg == "--minutes" && i + 1 < argc) {
      minutes = std::max(1, std::atoi(argv[++i]));
    } else if (!arg.empty() && arg[0] != '-' && given.empty()) {
      given = arg;
    } else if (arg.rfind("--benchmark_", 0) != 0) {
      std::fprintf(stderr, "usage: %s [--pairs N] [--minutes M] [FILE]\n", argv[0]);
      return 2;
    }
  }
  static TempDir dir;
  std::string path = given;
  if (path.empty()) {
    path = dir.file(std::to_string(minutes) + "min.wav");
    writeTestFile(path, int64_t{60} * minutes);
  }
  std::printf("B as a CD, 16 bits at 44.1 kHz, TPDF dither: %s; %d pairs of fresh processes\n",
              given.empty() ? (std::to_string(minutes) + " minutes of 24-bit stereo 96 kHz").c_str() : given.c_str(),
              pairs);
  warmPageCache(path);
  bench(path, dir.path(), pairs);
  return 0;
}
