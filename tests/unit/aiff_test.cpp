// SPDX-License-Identifier: MIT
// AIFF and AIFF-C through the one door: files sox and ffmpeg write read
// value for value as libsndfile reads them, and files built byte by byte
// show each of the reader's own rules and refusals.

#include "AiffBuilder.h"
#include "SoundFile.h"
#include "SoundPeers.h"
#include "wav_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Tests the AIFF and AIFF-C reader in two ways. For the peer table, sox or ffmpeg writes a
// temporary file, libsndfile and loadSound each decode it, and the two runs of 32-bit values must
// be equal one by one. For the byte table, a file is put together in memory and read through a
// stream, and its row tells either which values must come out or which error must refuse it. The
// last test holds the wording of three refusals. The byte table and that last test share the
// constants kRate and kTwo.
struct PeerCase {
  std::string name;
  std::vector<std::string> command;  // writes OUT
  SoundFormat format;
};

void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }

// The synth effect lists six generators, one for each channel of the widest row, so swapped
// channels show up as different values. The length is 10007 samples per channel, and -D stops sox
// from adding dither.
std::vector<std::string> sox(int bits, int channels, int rate) {
  return {"sox", "-D", "-r", std::to_string(rate), "-c", std::to_string(channels), "-n", "-b", std::to_string(bits),
          "-e", "signed-integer", "OUT", "synth", "10007s", "whitenoise", "sine", "440", "brownnoise", "square",
          "300", "pinknoise", "sawtooth", "1000"};
}

// ffmpeg writes AIFF-C sowt for little-endian 16-bit samples.
std::vector<std::string> ffmpegSowt(int channels) {
  // In aevalsrc a '|' separates the expressions of the channels. The stereo pair differs in tone,
  // level and random register, so the two channels can't be exchanged unnoticed.
  const std::string layout = channels == 1 ? "0.8*sin(440*2*PI*t)+0.1*random(0)"
                                           : "0.8*sin(440*2*PI*t)+0.1*random(0)|0.5*sin(661*2*PI*t)+0.1*random(1)";
  return {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "aevalsrc=exprs=" + layout + ":s=44100:d=0.2",
          "-c:a", "pcm_s16le", "-f", "aiff", "OUT"};
}

class AiffPeer : public ::testing::TestWithParam<PeerCase> {};

TEST_P(AiffPeer, ReadsValueForValueAsLibsndfile) {
  const PeerCase& c = GetParam();
  wavtest::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.file("peer.snd");  // the name says nothing
  std::vector<std::string> command = c.command;
  // Only an element that is exactly OUT is replaced, and the length stays the same. In a sox
  // command the output name is therefore still 12 elements from the end when "-t aiff" is put
  // before it; a change to the synth arguments would move that place.
  std::replace(command.begin(), command.end(), std::string("OUT"), path);
  // sox takes the type from the name: say it.
  if (command[0] == "sox") command.insert(command.end() - 12, {"-t", "aiff"});
  const wavtest::Ran made = wavtest::run(command, dir);
  ASSERT_EQ(made.status, 0) << command[0] << " is needed at run time: " << made.err;

  const peers::SndfileDecode peer = peers::decodeSndfile(path);
  ASSERT_TRUE(peer.ok) << sf_strerror(nullptr);
  WavProblem problem;
  const std::unique_ptr<wav> sound = loadSound(path.c_str(), problem);
  ASSERT_TRUE(sound) << wavConsoleText(problem);
  EXPECT_EQ(sound->format, c.format);
  EXPECT_EQ(sound->channels, peer.info.channels);
  EXPECT_EQ(sound->sampleRate, peer.info.samplerate);
  EXPECT_EQ(sound->integrity.kind, Integrity::Kind::notChecked);
  const std::vector<int32_t>& expected = peer.values;
  // This has to stop the test on a difference: the copy below takes expected.size() values from
  // playData, and mismatch walks the peer's values for as long as ours last.
  ASSERT_EQ(static_cast<size_t>(sound->playFrames) * static_cast<size_t>(sound->channels), expected.size());
  const std::vector<int32_t> ours(sound->playData.get(), sound->playData.get() + expected.size());
  const auto diff = std::mismatch(ours.begin(), ours.end(), expected.begin());
  // The message is built only on a failure, when both iterators point at a real value. On success
  // they are at the end and must not be dereferenced.
  EXPECT_TRUE(diff.first == ours.end()) << "first difference at value " << (diff.first - ours.begin()) << ": "
                                        << *diff.first << " instead of " << *diff.second;
  // The lowest byte of each sample takes part in the comparison.
  const uint32_t lowest = 0xFFu << (32 - 8 * ((sound->bitsPerSample + 7) / 8));
  // The mask picks the lowest stored byte of a left-justified value: 24 bits take 3 bytes, so 0xFF
  // is shifted by 32 - 24 = 8 to 0x0000FF00, and 16 bits give 0x00FF0000. If that byte were 0 in
  // every peer value, a reader that dropped it would still pass the comparison above.
  EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [&](int32_t v) { return (uint32_t(v) & lowest) != 0; }));
}

// GoogleTest makes part of the test name from the row's name, so names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, AiffPeer,
                         ::testing::Values(PeerCase{"Bits8Mono", sox(8, 1, 22050), SoundFormat::aiff},
                                           PeerCase{"Bits16Stereo", sox(16, 2, 44100), SoundFormat::aiff},
                                           PeerCase{"Bits24SixChannels", sox(24, 6, 96000), SoundFormat::aiff},
                                           PeerCase{"Bits24Stereo192000", sox(24, 2, 192000), SoundFormat::aiff},
                                           PeerCase{"Bits32Stereo", sox(32, 2, 48000), SoundFormat::aiff},
                                           PeerCase{"SowtStereo", ffmpegSowt(2), SoundFormat::aifc},
                                           PeerCase{"SowtMono", ffmpegSowt(1), SoundFormat::aifc}),
                         [](const ::testing::TestParamInfo<PeerCase>& info) { return info.param.name; });

// Reads bytes through the door as a memory stream.
std::unique_ptr<wav> readBytes(const aiff::Bytes& bytes, WavProblem& problem) {
  // fmemopen wants a pointer to non-const memory, but mode "rb" only reads from it. If no stream
  // can be made, the caller gets null and the problem stays as it was.
  FILE* stream = fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
  if (!stream) return nullptr;
  std::unique_ptr<wav> sound = readSound(stream, problem);
  std::fclose(stream);
  return sound;
}

aiff::Bytes samples16(std::initializer_list<int16_t> values, bool littleEndian = false) {
  aiff::Bytes b;
  for (int16_t v : values) {
    // The bytes are taken from the unsigned pattern: -2 becomes 0xFFFE, stored as FF FE in
    // big-endian order and FE FF in little-endian order.
    const uint16_t u = static_cast<uint16_t>(v);
    b.push_back(static_cast<uint8_t>(littleEndian ? u : u >> 8));
    b.push_back(static_cast<uint8_t>(littleEndian ? u >> 8 : u));
  }
  return b;
}

struct ByteCase {
  std::string name;
  aiff::Bytes bytes;
  std::vector<int32_t> values;  // when it loads
  // A row that leaves this at none must load and give exactly its values; with another error the
  // values are not looked at.
  WavError error = WavError::none;
};

void PrintTo(const ByteCase& c, std::ostream* os) { *os << c.name; }

const aiff::Bytes kRate = aiff::extended(44100);
const aiff::Bytes kTwo = samples16({0x1234, -2, 0x7FFF, -0x8000});
// Each 16-bit sample stands in the upper half of an int32_t, that is, times 65536: -2 becomes
// -0x20000 and -0x8000 becomes INT32_MIN.
const std::vector<int32_t> kTwoValues = {0x12340000, -0x20000, 0x7FFF0000, INT32_MIN};

std::vector<ByteCase> byteCases() {
  using namespace aiff;
  Bytes odd = {1, 2, 3};  // an odd chunk, padded
  Bytes threeBytes = {0x80, 0x00, 0x10, 0x7F, 0xFF, 0xF0};  // 20 bits in 3 bytes
  Bytes eight = {0x80, 0x7F, 0x00, 0x01};
  // kTwo is 8 bytes, two stereo frames of 16 bits. The row that announces 9 frames still expects
  // just these four values. A complete COMM chunk of plain AIFF has 18 bytes, so 10 are too few.
  // The rate rows show that the rule is not a plain upper limit: 352800 loads while the lower
  // 200000 is refused.
  return {
      {"BigEndianSixteenBits", file("AIFF", {comm(2, 2, 16, kRate), ssnd(kTwo)}), kTwoValues},
      {"AifcNoneAndTwosAreBigEndian", file("AIFC", {comm(2, 2, 16, kRate, "twos"), ssnd(kTwo)}), kTwoValues},
      {"AifcSowtIsLittleEndian",
       file("AIFC", {comm(2, 2, 16, kRate, "sowt"), ssnd(samples16({0x1234, -2, 0x7FFF, -0x8000}, true))}),
       kTwoValues},
      {"EightBitsAreSigned", file("AIFF", {comm(1, 4, 8, kRate), ssnd(eight)}),
       {INT32_MIN, 0x7F000000, 0, 0x01000000}},
      {"TwentyBitsLeftJustified", file("AIFF", {comm(1, 2, 20, kRate), ssnd(threeBytes)}),
       {static_cast<int32_t>(0x80001000u), 0x7FFFF000}},
      {"SsndBeforeCommAndAnOddChunkBetween",
       file("AIFF", {ssnd(kTwo), chunk("ANNO", odd), comm(2, 2, 16, kRate)}), kTwoValues},
      {"SsndOffsetSkipsBytes", file("AIFF", {comm(2, 2, 16, kRate), ssnd(kTwo, 6)}), kTwoValues},
      {"FewerBytesThanCommSaysKeepsWhatIsThere", file("AIFF", {comm(2, 9, 16, kRate), ssnd(kTwo)}), kTwoValues},
      {"NoComm", file("AIFF", {ssnd(kTwo)}), {}, WavError::aiffNoComm},
      {"CommCutShort", file("AIFF", {chunk("COMM", Bytes(10, 0)), ssnd(kTwo)}), {}, WavError::aiffCommTruncated},
      {"NoChannels", file("AIFF", {comm(0, 2, 16, kRate), ssnd(kTwo)}), {}, WavError::aiffChannels},
      {"MoreChannelsThanAFrameCanHold", file("AIFF", {comm(16384, 1, 16, kRate), ssnd(kTwo)}), {},
       WavError::aiffTooManyChannels},
      {"ThirtyThreeBits", file("AIFF", {comm(1, 1, 33, kRate), ssnd(kTwo)}), {}, WavError::aiffSampleSize},
      {"RateNotWhole", file("AIFF", {comm(2, 2, 16, extended(44100, true)), ssnd(kTwo)}), {},
       WavError::aiffSampleRate},
      {"RateZero", file("AIFF", {comm(2, 2, 16, extended(0)), ssnd(kTwo)}), {}, WavError::aiffSampleRate},
      {"RateAboveTheUsualTopKeepsEveryFrame", file("AIFF", {comm(2, 2, 16, extended(352800)), ssnd(kTwo)}),
       kTwoValues},
      {"RateTooHigh", file("AIFF", {comm(2, 2, 16, extended(200000)), ssnd(kTwo)}), {}, WavError::rateNotPlayable},
      {"CompressedUlaw", file("AIFC", {comm(2, 2, 16, kRate, "ulaw"), ssnd(kTwo)}), {}, WavError::aiffCompression},
      {"NoSsnd", file("AIFF", {comm(2, 2, 16, kRate)}), {}, WavError::aiffNoSsnd},
      {"FormLongerThanTheFile", file("AIFF", {comm(2, 2, 16, kRate), ssnd(kTwo)}, 100), {}, WavError::aiffSize},
  };
}

class AiffBytes : public ::testing::TestWithParam<ByteCase> {};

TEST_P(AiffBytes, ReadOrRefusedByTheirOwnRow) {
  const ByteCase& c = GetParam();
  WavProblem problem;
  const std::unique_ptr<wav> sound = readBytes(c.bytes, problem);
  // A refusal needs both no sound and the row's own error, so a file turned away for another
  // reason fails here.
  if (c.error != WavError::none) {
    EXPECT_FALSE(sound);
    EXPECT_EQ(problem.error, c.error) << wavConsoleText(problem);
    return;
  }
  ASSERT_TRUE(sound) << wavConsoleText(problem);
  const std::vector<int32_t> ours(sound->playData.get(),
                                  sound->playData.get() + int64_t{sound->playFrames} * sound->channels);
  // Comparing whole vectors checks the length too: frames announced by COMM but absent from the
  // file would appear as surplus values.
  EXPECT_EQ(ours, c.values);
}

INSTANTIATE_TEST_SUITE_P(Table, AiffBytes, ::testing::ValuesIn(byteCases()),
                         [](const ::testing::TestParamInfo<ByteCase>& info) { return info.param.name; });

TEST(AiffMessages, NameWhatIsWrongInTheirOwnWords) {
  // One problem object serves all three reads, so each text must come from the latest refusal and
  // not from the one before.
  WavProblem problem;
  readBytes(aiff::file("AIFC", {aiff::comm(2, 2, 16, kRate, "fl32"), aiff::ssnd(kTwo)}), problem);
  EXPECT_EQ(wavAlertText(problem), "AIFF-C compression 'fl32' can't be played: only NONE, twos and sowt are PCM.");
  readBytes(aiff::file("AIFF", {aiff::comm(1, 1, 40, kRate), aiff::ssnd(kTwo)}), problem);
  EXPECT_EQ(wavConsoleText(problem), "AIFF: unsupported sample size: 40 bits.");
  readBytes(aiff::file("AIFF", {aiff::comm(2, 2, 16, aiff::extended(768000)), aiff::ssnd(kTwo)}), problem);
  EXPECT_EQ(wavAlertText(problem), "Unsupported sampling frequency: 768000 Hz.");
}

}  // namespace
