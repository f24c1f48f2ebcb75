// SPDX-License-Identifier: MIT
// WARM and secondary: loads repeated in one process, so each reuses the
// memory the previous one gave back. A user opening a file never gets that;
// fresh_load_bench measures what the user pays, and its figures are the ones
// that count.
//
// Loading a ten-minute 24-bit stereo 96 kHz file from the page cache: our
// reader against libsndfile's sf_readf_int and against a plain read of the
// same bytes into fresh memory (the floor), all in one run. Before timing it
// checks that both readers give the same values, and it measures the peak
// memory of our load in a child process.

#include "LoadFiles.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace loadbench;

constexpr int64_t kSeconds = 600;
constexpr int64_t kDataBytes = dataBytesFor(kSeconds);
constexpr int64_t kValues = valuesFor(kSeconds);

const char* const kOurs = "ours_wav_tryLoad";
const char* const kSndfile = "libsndfile_sf_readf_int";
const char* const kFloor = "floor_read_into_fresh_memory";
const char* const kFloorHuge = "floor_read_into_fresh_huge_pages";

std::string gPath;

void* plainAlloc(size_t bytes) { return std::malloc(bytes); }

// Laid out as our reader lays out its buffers: 2 MiB aligned, marked for huge pages.
void* hugeAlloc(size_t bytes) {
  const size_t huge = size_t{2} << 20;
  const size_t size = (bytes + huge - 1) / huge * huge;
  void* p = std::aligned_alloc(huge, size);
  if (p) madvise(p, size, MADV_HUGEPAGE);
  return p;
}

// The bytes of the file in a fresh buffer of its size, nothing else.
template <void* (*Alloc)(size_t)>
std::unique_ptr<char[], FreeBuffer> loadFloor(const char* path, size_t& bytes) {
  const int fd = open(path, O_RDONLY);
  if (fd < 0) die("cannot open the file");
  struct stat st;
  fstat(fd, &st);
  bytes = static_cast<size_t>(st.st_size);
  std::unique_ptr<char[], FreeBuffer> data(static_cast<char*>(Alloc(bytes)));
  if (!data) die("out of memory");
  size_t done = 0;
  while (done < bytes) {
    const ssize_t n = read(fd, data.get() + done, bytes - done);
    if (n <= 0) die("short read");
    done += static_cast<size_t>(n);
  }
  close(fd);
  return data;
}

// Peak memory, measured in a fresh child process so nothing of this one counts.
long long statusKiB(const char* file, const char* key) {
  std::ifstream in(file);
  std::string name;
  long long kib = 0;
  while (in >> name) {
    if (name == key) {
      in >> kib;
      return kib;
    }
    in.ignore(1 << 16, '\n');
  }
  return -1;
}

// Child side: resident memory before, peak during, and huge pages held after
// one load, in KiB, on stdout.
int measureInChild(const std::string& reader, const char* path) {
  const long long before = statusKiB("/proc/self/status", "VmRSS:");
  {
    // Starts the peak afresh from what is resident now.
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
  }
  long long huge = 0;
  if (reader == "ours") {
    const std::unique_ptr<wav> sound = loadOurs(path);
    huge = statusKiB("/proc/self/smaps_rollup", "AnonHugePages:");
  } else {
    int64_t values = 0;
    const auto data = loadSndfile(path, values);
    huge = statusKiB("/proc/self/smaps_rollup", "AnonHugePages:");
  }
  const long long peak = statusKiB("/proc/self/status", "VmHWM:");
  std::printf("%lld %lld %lld\n", before, peak, huge);
  return 0;
}

struct Peak {
  double mib = 0;
  double hugeMiB = 0;
};

Peak measurePeak(const char* reader) {
  const std::string out = runSelf({"load_bench", std::string("--peak-rss=") + reader, gPath});
  long long before = 0, peak = 0, huge = 0;
  if (std::sscanf(out.c_str(), "%lld %lld %lld", &before, &peak, &huge) != 3) {
    die(std::string("the peak-memory child for ") + reader + " gave no figures");
  }
  return {static_cast<double>(peak - before) / 1024.0, static_cast<double>(huge) / 1024.0};
}

// Each repetition starts with one untimed load, so that every reader is timed
// on memory that its previous load just gave back: in a virtual machine whose
// host takes back idle free memory, the first touch of such memory costs far
// more than the load itself.
void ours(benchmark::State& state) {
  loadOurs(gPath.c_str());
  for (auto _ : state) {
    const std::unique_ptr<wav> sound = loadOurs(gPath.c_str());
    benchmark::DoNotOptimize(sound->playData.get());
  }
  state.SetBytesProcessed(state.iterations() * (kHeaderBytes + kDataBytes));
}

void sndfile(benchmark::State& state) {
  int64_t warm = 0;
  loadSndfile(gPath.c_str(), warm);
  for (auto _ : state) {
    int64_t values = 0;
    const auto data = loadSndfile(gPath.c_str(), values);
    benchmark::DoNotOptimize(data.get());
  }
  state.SetBytesProcessed(state.iterations() * (kHeaderBytes + kDataBytes));
}

template <void* (*Alloc)(size_t)>
void floorRead(benchmark::State& state) {
  size_t warm = 0;
  loadFloor<Alloc>(gPath.c_str(), warm);
  for (auto _ : state) {
    size_t bytes = 0;
    const auto data = loadFloor<Alloc>(gPath.c_str(), bytes);
    benchmark::DoNotOptimize(data.get());
  }
  state.SetBytesProcessed(state.iterations() * (kHeaderBytes + kDataBytes));
}

// The console output, plus the wall time per load of every repetition, for
// the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      times_[run.run_name.function_name].push_back(run.real_accumulated_time / static_cast<double>(run.iterations));
    }
  }
  // Seconds per load: the median, or the best repetition; 0 when the benchmark did not run.
  double median(const std::string& name) const {
    const std::vector<double> t = sorted(name);
    if (t.empty()) return 0;
    return t.size() % 2 ? t[t.size() / 2] : (t[t.size() / 2 - 1] + t[t.size() / 2]) / 2;
  }
  double best(const std::string& name) const {
    const std::vector<double> t = sorted(name);
    return t.empty() ? 0 : t.front();
  }

 private:
  std::vector<double> sorted(const std::string& name) const {
    const auto it = times_.find(name);
    std::vector<double> t = it == times_.end() ? std::vector<double>() : it->second;
    std::sort(t.begin(), t.end());
    return t;
  }
  std::map<std::string, std::vector<double>> times_;
};

void printRatio(const char* label, double numerator, double denominator, double numeratorBest,
                double denominatorBest, const char* note) {
  if (numerator <= 0 || denominator <= 0) return;
  std::printf("%-20s %6.2fx %8.2fx%s\n", label, numerator / denominator, numeratorBest / denominatorBest, note);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strncmp(argv[1], "--peak-rss=", 11) == 0) return measureInChild(argv[1] + 11, argv[2]);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  // Static, so that an exit through die() removes it too.
  static TempDir dir;
  gPath = dir.file("long.wav");
  writeTestFile(gPath, kSeconds);
  std::printf("file: %lld bytes, %lld s of %d-bit %d-channel %d Hz; %.0f%% of it in the page cache\n",
              static_cast<long long>(kHeaderBytes + kDataBytes), static_cast<long long>(kSeconds),
              8 * kBytesPerSample, kChannels, kRate, 100.0 * warmPageCache(gPath));
  checkSameValues(gPath, kValues);

  using Fn = void (*)(benchmark::State&);
  const std::pair<const char*, Fn> benchmarks[] = {
      {kOurs, &ours},
      {kSndfile, &sndfile},
      {kFloor, &floorRead<plainAlloc>},
      {kFloorHuge, &floorRead<hugeAlloc>},
  };
  for (auto [name, fn] : benchmarks) {
    // A fixed count keeps a slow first load from cutting a repetition to one load.
    benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(9);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const RatioReporter& r = reporter;
  const double mine = r.median(kOurs), peer = r.median(kSndfile), plain = r.median(kFloor);
  std::printf("\nWARM (loads repeated in one process; secondary, see fresh_load_bench)\n");
  std::printf("%-20s %7s %9s\n", "", "median", "best");
  printRatio("libsndfile / ours:", peer, mine, r.best(kSndfile), r.best(kOurs),
             mine > 0 && peer / mine >= 2.0 ? "   (goal: at least 2x, met)" : "   (goal: at least 2x, NOT met)");
  printRatio("ours / floor:", mine, plain, r.best(kOurs), r.best(kFloor), "");
  printRatio("ours / huge floor:", mine, r.median(kFloorHuge), r.best(kOurs), r.best(kFloorHuge),
             "   (the floor read into huge pages, as ours reads)");

  // Our load holds playData (rounded up to whole 2 MiB pages) and a few
  // small read buffers; 32 MiB covers those and the threads' stacks.
  const double play = static_cast<double>(kValues) * sizeof(int32_t) / kMiB;
  const double allowed = play + 32;
  const Peak ourPeak = measurePeak("ours");
  const Peak theirPeak = measurePeak("libsndfile");
  std::printf("peak memory, ours:       %.1f MiB = %.3fx playData (%.1f MiB); %s\n", ourPeak.mib,
              ourPeak.mib / play, play, ourPeak.mib <= allowed ? "within playData + 32 MiB" : "OVER the budget");
  std::printf("peak memory, libsndfile: %.1f MiB = %.3fx playData\n", theirPeak.mib, theirPeak.mib / play);
  std::printf("playData in huge pages:  %.0f of %.0f MiB\n", ourPeak.hugeMiB, play);
  return ourPeak.mib <= allowed ? 0 : 1;
}
