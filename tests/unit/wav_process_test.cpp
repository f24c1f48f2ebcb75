// SPDX-License-Identifier: MIT
// The reader's reporting in a real process: the alert on stderr first, then
// the console line on stdout, then exit status 1.

#include "RiffBuilder.h"
#include "wav_cases.h"
#include "wav_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define WAV_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define WAV_TEST_SANITIZED 1
#endif
#endif

namespace {

constexpr unsigned kKiB = 1024;
constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kGiB = uint64_t{1} << 30;

struct ProcessCase {
  std::string name;
  // The file: the table row of that name, or `header` followed by a hole up
  // to `length` bytes, or no file at all.
  std::string tableRow;
  riff::Bytes header;
  uint64_t length = 0;
  bool missing = false;
  unsigned headroomKiB = 0;  // 0: no address space limit
  int status = 1;
  std::string out;
  std::string err;
};

void PrintTo(const ProcessCase& c, std::ostream* os) { *os << c.name; }

ProcessCase fromTable(const std::string& row, int status, std::string out, std::string err,
                      unsigned headroomKiB = 0) {
  ProcessCase c;
  c.name = row;
  c.tableRow = row;
  c.headroomKiB = headroomKiB;
  c.status = status;
  c.out = std::move(out);
  c.err = std::move(err);
  return c;
}

ProcessCase refusedAs(const std::string& row, const std::string& console, const std::string& alert) {
  return fromTable(row, 1, console + "\n", "エラー: " + alert + "\n");
}

// A sparse file of `length` bytes: RIFF header (its size field off by
// `sizeSkew`), `fmtChunk` and a data chunk spanning the rest, all zero.
ProcessCase sparse(std::string name, const riff::Bytes& fmtChunk, uint64_t length, unsigned headroomKiB,
                   const std::string& text, int64_t sizeSkew = 0) {
  ProcessCase c;
  c.name = std::move(name);
  riff::putId(c.header, "RIFF");
  riff::put32(c.header, static_cast<uint32_t>(static_cast<int64_t>(length) - 8 + sizeSkew));
  riff::putId(c.header, "WAVE");
  riff::append(c.header, fmtChunk);
  riff::putId(c.header, "data");
  riff::put32(c.header, static_cast<uint32_t>(length - c.header.size() - 4));
  c.length = length;
  c.headroomKiB = headroomKiB;
  c.out = text;
  c.err = "エラー: " + text;
  return c;
}

class ProbeProcess : public ::testing::TestWithParam<ProcessCase> {};

TEST_P(ProbeProcess, ReportsInOrderAndExits) {
  const ProcessCase& c = GetParam();
#ifdef WAV_TEST_SANITIZED
  if (c.headroomKiB) GTEST_SKIP() << "sanitizers reserve the address space a limit would cap";
#endif
  wavtest::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.file(c.name + ".wav");
  if (!c.tableRow.empty()) {
    ASSERT_TRUE(riff::writeFile(path, wavCase(c.tableRow).bytes));
  } else if (!c.missing) {
    ASSERT_TRUE(riff::writeFile(path, c.header));
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.length)), 0);
  }
  std::vector<std::string> argv{WAV_PROBE};
  if (c.headroomKiB) argv.insert(argv.end(), {"--headroom-kib", std::to_string(c.headroomKiB)});
  argv.push_back(path);

  const wavtest::Ran ran = wavtest::run(argv, dir);
  EXPECT_EQ(ran.status, c.status);
  EXPECT_EQ(ran.out, c.out);
  EXPECT_EQ(ran.err, c.err);
  // Both streams into one: the alert must come before the console line.
  EXPECT_EQ(wavtest::run(argv, dir, true).out, c.err + c.out);
}

std::string name(const ::testing::TestParamInfo<ProcessCase>& info) { return info.param.name; }

ProcessCase missingFile() {
  ProcessCase c;
  c.name = "MissingPathIsAFileReadError";
  c.missing = true;
  c.out = "File Read Error.\n";
  c.err = "エラー: File Read Error.\n";
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    BadFiles, ProbeProcess,
    ::testing::Values(
        missingFile(), refusedAs("RejectsRifxTag", "RIFF tag Error.", "RIFF tag Error."),
        // The size format brings its own newline: exactly one ends each stream.
        fromTable("RejectsTrailingByteAfterRiff", 1, "Size Error: 0x30 (0x31)\n", "エラー: Size Error: 0x30 (0x31)\n"),
        refusedAs("RejectsMissingWaveTag", "'WAVE' tag Error.", "'WAVE' tag Error Error."),
        refusedAs("Rejects768000Hz", "Sampling Frequency Error", "Sampling Frequency Error."),
        refusedAs("RejectsDataBeforeFmtEvenIfFmtFollows", "'fmt ' is required before 'data'.",
                  "'fmt ' is required before 'data'"),
        refusedAs("RejectsFileWithoutData", "no 'data' Error.", "no 'data' Error."),
        refusedAs("RejectsFiveBytesPerSample", "Unsupported sample width: 5 bytes.",
                  "Unsupported sample width: 5 bytes."),
        refusedAs("RejectsExtensibleAdpcm",
                  "Unsupported format tag 0x0002: only integer PCM and 32-bit float can be played.",
                  "Unsupported format tag 0x0002: only integer PCM and 32-bit float can be played."),
        // Above 2 GiB the declared end and the length are still compared
        // in full, and both are shown.
        sparse("SizeOneByteShortAbove2GiBShowsBothNumbers", riff::fmt(1, 2, 96000, 24), 2600000060, 0,
               "Size Error: 0x9AF8DA3B (0x9AF8DA3C)\n", -1),
        fromTable("Reads8BitEdges", 0, "1 channels, 8000 Hz played at 8000 Hz, 8 bits, 5 of 5 frames\n", ""),
        fromTable("Reads192kHzWholeForTheFilter", 0,
                  "2 channels, 192000 Hz played at 192000 Hz, 16 bits, 5 of 5 frames\n", "")),
    name);

// The buffers are sized from what the file holds: a 256 MiB data chunk
// can't get even its 256 KiB read buffers in 128 KiB, 64 MiB of 8-bit
// samples can't get their four-times-larger play buffer in 128 MiB, and a
// 4 GiB claim in a small file needs no more than the file. An 8-bit mono
// file of more values than a 32-bit position indexes is refused before
// anything is asked for.
INSTANTIATE_TEST_SUITE_P(
    UnderMemoryLimit, ProbeProcess,
    ::testing::Values(sparse("RawBufferAllocationFails", riff::fmt(1, 2, 44100, 16), 256 * kMiB, 128,
                             "raw data alloc Error.\n"),
                      sparse("PlayBufferAllocationFails", riff::fmt(1, 1, 44100, 8), 64 * kMiB, 128 * kKiB,
                             "play data alloc Error.\n"),
                      fromTable("DataClaimBeyondTheFileReadsOnlyItsBytes", 0,
                                "2 channels, 44100 Hz played at 44100 Hz, 16 bits, 3 of 3 frames\n", "", 16 * kKiB),
                      sparse("EightBitMonoBeyond2GiBValuesIsTooLarge", riff::fmt(1, 1, 44100, 8), 2 * kGiB + 100,
                             128, "File too large: more sample values than can be played.\n")),
    name);

// The alert of a refused file, in a widget application: its text is the
// reader's, below it the file's path and, where there is one, what the text
// can't say (the system's reason, how far the length is off); the console
// line stays the reader's alone.
enum class Setup { tableRow, missing, folder, unreadable };

struct AlertCase {
  std::string name;
  Setup setup;
  std::string tableRow;  // the file for tableRow and unreadable
  std::string console;
  std::string alert;
  std::string detail;
  WavError error = WavError::fileRead;  // whose words in a user's the alert adds
};

void PrintTo(const AlertCase& c, std::ostream* os) { *os << c.name; }

std::string escapedNewlines(std::string text) {
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.replace(at, 1, "\\n");
  return text;
}

class AlertOfARefusedFile : public ::testing::TestWithParam<AlertCase> {};

TEST_P(AlertOfARefusedFile, NamesTheFileAndWhyWhileTheConsoleLineStays) {
  const AlertCase& c = GetParam();
  wavtest::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.file(c.name + ".wav");
  std::vector<std::string> argv{ALERT_PROBE, path};
  switch (c.setup) {
    case Setup::tableRow: ASSERT_TRUE(riff::writeFile(path, wavCase(c.tableRow).bytes)); break;
    case Setup::missing: break;
    case Setup::folder: ASSERT_EQ(mkdir(path.c_str(), 0755), 0); break;
    case Setup::unreadable:
      ASSERT_TRUE(riff::writeFile(path, wavCase(c.tableRow).bytes));
      ASSERT_EQ(chmod(path.c_str(), 0), 0);
      if (geteuid() == 0) {
        // Root reads any file; a user who may not read it is needed.
        if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "as root, and without setpriv to run as nobody";
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
      }
      break;
  }
  // The probe ends in exit(1) with the toolkit's font cache still held; under
  // ASan that would be reported as a leak, which is none of the reader's.
  setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  const wavtest::Ran ran = wavtest::run(argv, dir);

  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.out, c.console + (c.console.back() == '\n' ? "" : "\n"));
  std::string informative = c.alert + (c.alert.back() == '\n' ? "\n" : "\n\n") + path;
  // Below the path, the problem in a user's words (each row's own, tested
  // with the table), then what only this file can say.
  const std::string plain = wavPlainText(WavProblem{c.error});
  ASSERT_FALSE(plain.empty());
  informative += "\n" + plain;
  if (!c.detail.empty()) informative += "\n" + c.detail;
  EXPECT_EQ(ran.err, "alerts: 1\ntitle: エラー\nlabel: エラー\nlabel: " + escapedNewlines(informative) + "\n");
}

AlertCase fromRow(const std::string& row, std::string detail = {}) {
  const WavCase& w = wavCase(row);
  return {row, Setup::tableRow, row, w.console, w.alert, std::move(detail), w.error};
}

INSTANTIATE_TEST_SUITE_P(
    AlertNamesTheFile, AlertOfARefusedFile,
    ::testing::Values(
        fromRow("EmptyFileIsNotRiff"), fromRow("RejectsRifxTag"), fromRow("RejectsMissingWaveTag"),
        fromRow("Rejects768000Hz"), fromRow("RejectsDataBeforeFmtEvenIfFmtFollows"), fromRow("RejectsFileWithoutData"),
        fromRow("RejectsFiveBytesPerSample"),
        fromRow("RejectsFileOneByteShort", "The file is 1 byte shorter than its header says: it may be cut short."),
        fromRow("RiffSizeFFFFFFFEShowsTheWholeEnd",
                "The file is 4,294,967,254 bytes shorter than its header says: it may be cut short."),
        AlertCase{"MissingFileSaysItIsNotThere", Setup::missing, "", "File Read Error.", "File Read Error.",
                  "No such file or directory"},
        AlertCase{"FolderNamedLikeASoundIsAReadError", Setup::folder, "", "File Read Error.", "File Read Error.",
                  "Is a directory"},
        AlertCase{"UnreadableFileSaysPermissionDenied", Setup::unreadable, "Reads8BitEdges", "File Read Error.",
                  "File Read Error.", "Permission denied"}),
    [](const ::testing::TestParamInfo<AlertCase>& info) { return info.param.name; });

// With too little address space left for any thread's stack (8 MiB), but
// enough for the read buffers and the values, the calling thread reads every
// slice itself and nothing is lost.
TEST(UnderMemoryLimitWithoutThreads, TheCallingThreadReadsEverySlice) {
#ifdef WAV_TEST_SANITIZED
  GTEST_SKIP() << "sanitizers reserve the address space a limit would cap";
#endif
  constexpr int kFrames = 1 << 19;  // 2 MiB of 16-bit stereo: read by several slices
  const auto sample = [](int i) { return static_cast<uint16_t>(static_cast<uint32_t>(i) * 7919u); };
  riff::Bytes samples;
  for (int i = 0; i < 2 * kFrames; ++i) riff::put16(samples, sample(i));
  wavtest::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.file("threadless.wav");
  ASSERT_TRUE(riff::writeFile(path, riff::file({riff::fmt(1, 2, 44100, 16), riff::chunk("data", samples)})));

  enum Outcome { kLoaded = 0, kNoLimit, kRefused, kWrongValues };
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (!wavtest::limitAddressSpace(12 * kKiB)) _exit(kNoLimit);
    WavProblem problem;
    const std::unique_ptr<wav> sound = wav::tryLoad(path.c_str(), problem);
    if (!sound) _exit(kRefused);
    for (int i = 0; i < 2 * kFrames; ++i) {
      if (sound->playData[i] != static_cast<int32_t>(uint32_t{sample(i)} << 16)) _exit(kWrongValues);
    }
    _exit(kLoaded);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kLoaded) << "1: no limit, 2: refused, 3: wrong values";
}

}  // namespace
