// Loading a ten-minute 24-bit stereo 96 kHz file from the page cache: our
// reader against libsndfile's sf_readf_int and against a plain read of the
// same bytes into fresh memory (the floor), all in one run. Before timing it
// checks that both readers give the same values, and it measures the peak
// memory of our load in a child process.

#include "wav.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

constexpr int kRate = 96000;
constexpr int kChannels = 2;
constexpr int kBytesPerSample = 3;
constexpr int64_t kSeconds = 600;
constexpr int64_t kFrames = kRate * kSeconds;
constexpr int64_t kDataBytes = kFrames * kChannels * kBytesPerSample;
constexpr int64_t kValues = kFrames * kChannels;
constexpr int64_t kHeaderBytes = 44;
constexpr double kMiB = 1024.0 * 1024.0;

const char* const kOurs = "ours_wav_tryLoad";
const char* const kSndfile = "libsndfile_sf_readf_int";
const char* const kFloor = "floor_read_into_fresh_memory";
const char* const kFloorHuge = "floor_read_into_fresh_huge_pages";

std::string gPath;

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "load_bench: %s\n", why.c_str());
  std::exit(1);
}

// A directory of our own under $TMPDIR, removed with the file in it.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/velmora-load-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) die("cannot create a temporary directory");
    path_ = buf.data();
  }
  ~TempDir() {
    std::remove(file().c_str());
    rmdir(path_.c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file() const { return path_ + "/long.wav"; }

 private:
  std::string path_;
};

void putLE(std::vector<uint8_t>& b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Random 24-bit samples, so every bit of every byte takes part; the extremes
// come first.
void writeTestFile(const std::string& path) {
  std::vector<uint8_t> b;
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  putLE(b, static_cast<uint32_t>(kHeaderBytes - 8 + kDataBytes), 4);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  putLE(b, 16, 4);
  putLE(b, 1, 2);
  putLE(b, kChannels, 2);
  putLE(b, kRate, 4);
  putLE(b, kRate * kChannels * kBytesPerSample, 4);
  putLE(b, kChannels * kBytesPerSample, 2);
  putLE(b, 8 * kBytesPerSample, 2);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  putLE(b, static_cast<uint32_t>(kDataBytes), 4);
  for (uint32_t v : {0x800000u, 0x7FFFFFu, 0u, 0xFFFFFFu, 0x000001u, 0x800001u}) putLE(b, v, kBytesPerSample);

  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) die("cannot write " + path);
  uint64_t state = 0x9E3779B97F4A7C15u;
  int64_t left = kValues - 6;
  while (true) {
    if (std::fwrite(b.data(), 1, b.size(), f) != b.size()) die("cannot write " + path);
    b.clear();
    if (left == 0) break;
    const int64_t n = std::min<int64_t>(left, 1 << 18);
    for (int64_t i = 0; i < n; ++i) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      putLE(b, static_cast<uint32_t>(state >> 20), kBytesPerSample);
    }
    left -= n;
  }
  if (std::fclose(f) != 0) die("cannot write " + path);
}

// Reads the file once and reports the share of it that the page cache holds.
double warmPageCache(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) die("cannot open " + path);
  std::vector<char> buf(size_t{1} << 20);
  while (read(fd, buf.data(), buf.size()) > 0) {
  }
  struct stat st;
  fstat(fd, &st);
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  if (map == MAP_FAILED) die("cannot map " + path);
  std::vector<unsigned char> resident((static_cast<size_t>(st.st_size) + page - 1) / page);
  mincore(map, static_cast<size_t>(st.st_size), resident.data());
  munmap(map, static_cast<size_t>(st.st_size));
  const auto in = std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; });
  return static_cast<double>(in) / static_cast<double>(resident.size());
}

struct FreeBuffer {
  void operator()(void* p) const { std::free(p); }
};

std::unique_ptr<wav> loadOurs(const char* path) {
  WavProblem problem;
  std::unique_ptr<wav> sound = wav::tryLoad(path, problem);
  if (!sound) die("our reader refused the file: " + wavConsoleText(problem));
  return sound;
}

// What a program using libsndfile would do: a fresh array for all values,
// filled by one call.
std::unique_ptr<int[], FreeBuffer> loadSndfile(const char* path, int64_t& values) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path, SFM_READ, &info);
  if (!f) die(std::string("libsndfile cannot open the file: ") + sf_strerror(nullptr));
  values = static_cast<int64_t>(info.frames) * info.channels;
  std::unique_ptr<int[], FreeBuffer> data(static_cast<int*>(std::malloc(static_cast<size_t>(values) * sizeof(int))));
  if (!data) die("out of memory");
  const sf_count_t got = sf_readf_int(f, data.get(), info.frames);
  sf_close(f);
  if (got != info.frames) die("libsndfile read fewer frames than the file holds");
  return data;
}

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

void checkSameValues() {
  const std::unique_ptr<wav> sound = loadOurs(gPath.c_str());
  int64_t values = 0;
  const auto peer = loadSndfile(gPath.c_str(), values);
  const int64_t count = int64_t{sound->playFrames} * sound->channels;
  if (sound->channels != kChannels || count != kValues || values != kValues) {
    die("value counts differ: ours " + std::to_string(count) + ", libsndfile " + std::to_string(values) +
        ", written " + std::to_string(kValues));
  }
  for (int64_t i = 0; i < kValues; ++i) {
    if (sound->playData[i] != peer[i]) {
      char line[160];
      std::snprintf(line, sizeof line, "value %lld differs: ours 0x%08X, libsndfile 0x%08X", static_cast<long long>(i),
                    static_cast<unsigned>(sound->playData[i]), static_cast<unsigned>(peer[i]));
      die(line);
    }
  }
  std::printf("playData: all %lld values equal libsndfile's\n", static_cast<long long>(kValues));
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
  int fds[2];
  if (pipe(fds) != 0) die("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    const std::string mode = std::string("--peak-rss=") + reader;
    execl("/proc/self/exe", "load_bench", mode.c_str(), gPath.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char out[256] = {};
  size_t got = 0;
  ssize_t n;
  while (got < sizeof out - 1 && (n = read(fds[0], out + got, sizeof out - 1 - got)) > 0) got += static_cast<size_t>(n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  long long before = 0, peak = 0, huge = 0;
  const bool read = std::sscanf(out, "%lld %lld %lld", &before, &peak, &huge) == 3;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !read) {
    die(std::string("the peak-memory child for ") + reader + " failed");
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
  gPath = dir.file();
  writeTestFile(gPath);
  std::printf("file: %lld bytes, %lld s of %d-bit %d-channel %d Hz; %.0f%% of it in the page cache\n",
              static_cast<long long>(kHeaderBytes + kDataBytes), static_cast<long long>(kSeconds),
              8 * kBytesPerSample, kChannels, kRate, 100.0 * warmPageCache(gPath));
  checkSameValues();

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
  std::printf("\n%-20s %7s %9s\n", "", "median", "best");
  printRatio("libsndfile / ours:", peer, mine, r.best(kSndfile), r.best(kOurs),
             mine > 0 && peer / mine >= 2.0 ? "   (goal: at least 2x, met)" : "   (goal: at least 2x, NOT met)");
  printRatio("ours / floor:", mine, plain, r.best(kOurs), r.best(kFloor), "");
  printRatio("ours / huge floor:", mine, r.median(kFloorHuge), r.best(kOurs), r.best(kFloorHuge),
             "   (the floor read into huge pages, as ours reads)");

  // Our load may hold the whole raw data chunk and playData at once, each
  // rounded up to whole 2 MiB pages, plus a little heap and a stdio buffer.
  const double raw = static_cast<double>(kDataBytes) / kMiB;
  const double play = static_cast<double>(kValues) * sizeof(int32_t) / kMiB;
  const double allowed = raw + play + 2 * 2 + 1;
  const Peak ourPeak = measurePeak("ours");
  const Peak theirPeak = measurePeak("libsndfile");
  std::printf("peak memory, ours:       %.1f MiB = %.3fx (raw %.1f MiB + playData %.1f MiB); %s\n", ourPeak.mib,
              ourPeak.mib / (raw + play), raw, play, ourPeak.mib <= allowed ? "within" : "OVER the budget");
  std::printf("peak memory, libsndfile: %.1f MiB = %.3fx playData\n", theirPeak.mib, theirPeak.mib / play);
  std::printf("playData in huge pages:  %.0f of %.0f MiB\n", ourPeak.hugeMiB, play);
  return ourPeak.mib <= allowed ? 0 : 1;
}
