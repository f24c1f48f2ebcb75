// SPDX-License-Identifier: MIT
#pragma once

#include "TempDir.h"

// What the load benchmarks share: the long 24-bit stereo 96 kHz test file,
// the page cache, and the two loads compared (ours and libsndfile's).

#include "wav.h"

#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace loadbench {

inline double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// This process's peak resident memory in KiB. Read here rather than taken
// from wait4: across exec the kernel carries the spawning process's peak
// into the child's rusage.
inline long long peakKiB() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long long kib = -1;
  while (std::fgets(line, sizeof line, f)) {
    if (std::sscanf(line, "VmHWM: %lld kB", &kib) == 1) break;
  }
  std::fclose(f);
  return kib;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

constexpr int kRate = 96000;
constexpr int kChannels = 2;
constexpr int kBytesPerSample = 3;
constexpr int64_t kHeaderBytes = 44;
constexpr double kMiB = 1024.0 * 1024.0;

constexpr int64_t framesFor(int64_t seconds) { return kRate * seconds; }
constexpr int64_t dataBytesFor(int64_t seconds) { return framesFor(seconds) * kChannels * kBytesPerSample; }
constexpr int64_t valuesFor(int64_t seconds) { return framesFor(seconds) * kChannels; }

[[noreturn]] inline void die(const std::string& why) {
  std::fprintf(stderr, "load benchmark: %s\n", why.c_str());
  std::exit(1);
}

// A directory of our own under $TMPDIR, removed with the files in it.
class TempDir : public wavtest::TempDir {
 public:
  TempDir() {
    if (!ok()) die("cannot create a temporary directory");
  }
};

inline void putLE(std::vector<uint8_t>& b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// `seconds` of random 24-bit stereo samples at 96 kHz, so every bit of every
// byte takes part; the extremes come first.
inline void writeTestFile(const std::string& path, int64_t seconds) {
  const int64_t dataBytes = dataBytesFor(seconds);
  std::vector<uint8_t> b;
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  putLE(b, static_cast<uint32_t>(kHeaderBytes - 8 + dataBytes), 4);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  putLE(b, 16, 4);
  putLE(b, 1, 2);
  putLE(b, kChannels, 2);
  putLE(b, kRate, 4);
  putLE(b, kRate * kChannels * kBytesPerSample, 4);
  putLE(b, kChannels * kBytesPerSample, 2);
  putLE(b, 8 * kBytesPerSample, 2);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  putLE(b, static_cast<uint32_t>(dataBytes), 4);
  for (uint32_t v : {0x800000u, 0x7FFFFFu, 0u, 0xFFFFFFu, 0x000001u, 0x800001u}) putLE(b, v, kBytesPerSample);

  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) die("cannot write " + path);
  uint64_t state = 0x9E3779B97F4A7C15u;
  int64_t left = valuesFor(seconds) - 6;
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
inline double warmPageCache(const std::string& path) {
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

inline std::unique_ptr<wav> loadOurs(const char* path) {
  WavProblem problem;
  std::unique_ptr<wav> sound = wav::tryLoad(path, problem);
  if (!sound) die("our reader refused the file: " + wavConsoleText(problem));
  return sound;
}

// What a program using libsndfile would do: a fresh array for all values,
// filled by one call.
inline std::unique_ptr<int[], FreeBuffer> loadSndfile(const char* path, int64_t& values) {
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

// Dies unless both readers give the same values, all `expected` of them.
inline void checkSameValues(const std::string& path, int64_t expected) {
  const std::unique_ptr<wav> sound = loadOurs(path.c_str());
  int64_t values = 0;
  const auto peer = loadSndfile(path.c_str(), values);
  const int64_t count = int64_t{sound->playFrames} * sound->channels;
  if (sound->channels != kChannels || count != expected || values != expected) {
    die("value counts differ: ours " + std::to_string(count) + ", libsndfile " + std::to_string(values) +
        ", written " + std::to_string(expected));
  }
  for (int64_t i = 0; i < expected; ++i) {
    if (sound->playData[i] != peer[i]) {
      char line[160];
      std::snprintf(line, sizeof line, "value %lld differs: ours 0x%08X, libsndfile 0x%08X", static_cast<long long>(i),
                    static_cast<unsigned>(sound->playData[i]), static_cast<unsigned>(peer[i]));
      die(line);
    }
  }
  std::printf("playData: all %lld values equal libsndfile's\n", static_cast<long long>(expected));
}

// Runs this program again with `args` (argv[0] first) in a fresh process;
// its standard output, or dies unless it exits with status 0.
inline std::string runSelf(std::vector<std::string> args) {
  int fds[2];
  if (pipe(fds) != 0) die("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) die("cannot start a child process");
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    die("the child process " + args[0] + " " + (args.size() > 1 ? args[1] : "") + " failed");
  }
  return out;
}

}  // namespace loadbench
