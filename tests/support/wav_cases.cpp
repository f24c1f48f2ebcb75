// SPDX-License-Identifier: MIT
#include "wav_cases.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

using riff::Bytes;
using riff::chunk;
using riff::file;
using riff::fmt;
using riff::fmtBody;
using riff::samples16;
using riff::samples24;
using riff::samples32;
using riff::samples8;
using riff::samplesFloat;

// The lowest sample of every integer width is expected to land here: 0 in 8 bits, -32768 in 16,
// -0x800000 in 24. Float input reaches it at -1.0 and at minus infinity.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
// Integer input reaches this only at 32 bits, since narrower widths leave their low bits zero:
// 32767 in 16 bits becomes 0x7FFF0000. Float input saturates to it from 1.0 upwards.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
// The accepted extensible rows expect this in formatTag even though the sub-format decides how
// their samples are read, so the field holds the outer tag.
constexpr int16_t kExtensible = -2;  // 0xFFFE as the signed field holds it
// A float sample that is not a number is expected to play as silence, 0.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Used with both signs, to show that saturation holds at each end of the range.
constexpr float kInf = std::numeric_limits<float>::infinity();

// The claim is 64 bits wide so that -1 can stand for no claim: in 32 bits it would be the same as
// 0xFFFFFFFF, which one row needs as a real claimed size. No pad byte is ever asked for, so an odd
// body, such as five 8-bit samples, leaves the file with an odd length.
Bytes data(const Bytes& body, int64_t claimedSize = -1) { return chunk("data", body, false, claimedSize); }
// Padding is left to the caller because the walk has to cope with both forms: the same three-byte
// body appears once with its pad byte and once without.
Bytes list(const Bytes& body, bool pad = false) { return chunk("LIST", body, pad); }

// A fmt chunk whose blockAlign is exactly `align`, zero and negative included.
Bytes fmtAligned(uint16_t channels, uint16_t bits, uint16_t align) {
  // The final 1 is a placeholder blockAlign that the next two lines overwrite; the other fields
  // stay as fmtBody wrote them.
  Bytes body = fmtBody(1, channels, 44100, bits, 1);
  // blockAlign sits at offset 12 of the body, after the tag (2 bytes), channels (2), sample rate
  // (4) and byte rate (4). It is stored low byte first, so 0x8000 becomes 00 80, which a signed
  // 16-bit field reads as -32768.
  body[12] = static_cast<uint8_t>(align);
  body[13] = static_cast<uint8_t>(align >> 8);
  return chunk("fmt ", body);
}

// Overwrites in place and never grows the buffer, so `at` plus the length of the text must lie
// within `b`; nothing here checks that. `b` is taken by value, so the caller's bytes stay as they
// were.
Bytes withBytes(Bytes b, size_t at, const char* replacement) {
  // The loop stops at the first zero byte, so a replacement can't contain one; withField is the
  // way to write zeros. The cast matters where char is signed: '\x90' is negative there, and
  // becomes 0x90 again as a uint8_t.
  for (size_t i = 0; replacement[i]; ++i) b[at + i] = static_cast<uint8_t>(replacement[i]);
  return b;
}

// `b` with the 32-bit little-endian field at `at` set to `value`.
Bytes withField(Bytes b, size_t at, uint32_t value) {
  // The lowest byte goes first: 0x7FFFF048 is stored as 48 F0 FF 7F. All four bytes must already
  // exist in `b`. At offset 4 of a file this is the RIFF size, which counts everything after its
  // own first 8 bytes, so 40 in plainFile().
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
  return b;
}

// Adds bytes without touching any size field already written. That is what makes a mismatch
// possible: plainFile() plus one byte is 49 bytes long while its header still declares an end at
// 48.
Bytes plus(Bytes b, const Bytes& more) {
  riff::append(b, more);
  return b;
}

// fmt 16-bit mono at 44.1 kHz, then two samples: 48 (0x30) bytes.
Bytes plainFile() { return file({fmt(1, 1, 44100, 16), data(samples16({1, 2}))}); }

// `hex` goes into the text as given, so callers pass four upper-case digits. For an extensible
// file the rows expect the tag of its sub-format, 0002 for ADPCM, and FFFE only where there is no
// sub-format to name.
std::string unsupportedTag(const char* hex) {
  return std::string("Unsupported format tag 0x") + hex + ": only integer PCM and 32-bit float can be played.";
}

// Alert and console are separate because the expected wording can differ between them, if only by
// a full stop. `fields` and `playData` keep their empty defaults, and so does `details` unless the
// row goes through explained().
WavCase refused(std::string name, Bytes bytes, WavError error, std::string alert, std::string console) {
  WavCase c;
  c.name = std::move(name);
  c.bytes = std::move(bytes);
  c.error = error;
  c.alert = std::move(alert);
  c.console = std::move(console);
  return c;
}

// For the errors whose alert and console line are word for word the same. The argument count picks
// the overload: four here, five above.
WavCase refused(std::string name, Bytes bytes, WavError error, const std::string& text) {
  return refused(std::move(name), std::move(bytes), error, text, text);
}

// Wraps a finished refused() row, so that rows without details need no extra argument.
WavCase explained(WavCase c, std::string details) {
  c.details = std::move(details);
  return c;
}

// `error` stays at its default, none, which is what marks the row as accepted. `playData` is
// interleaved and holds playFrames times channels values, so 2 frames of 3 channels need 6.
// Samples are expected at full 32-bit scale: a 16-bit 1 becomes 1 << 16, and an 8-bit sample,
// centred on 128, turns 255 into 127 << 24 and 127 into -(1 << 24).
WavCase accepted(std::string name, Bytes bytes, WavFields fields, std::vector<int32_t> playData) {
  WavCase c;
  c.name = std::move(name);
  c.bytes = std::move(bytes);
  // Rows fill this by position in the order WavFields declares its members, so reordering that
  // struct would silently change what they expect. {1, 2, 44100, 44100, 4, 16, 3, 3} is PCM
  // stereo, both rates 44100, 4 bytes per frame, 16 bits, and 3 frames in the file and played.
  c.fields = fields;
  c.playData = std::move(playData);
  return c;
}

// Makes the whole table afresh on each call; wavCases() keeps the one copy that is handed out.
// Each name must be unique, because wavCase() stops at the first match. Negative expected values
// are written as products or negated shifts, since shifting a negative number left is undefined
// before C++20.
std::vector<WavCase> buildCases() {
  const Bytes mono16 = fmt(1, 1, 44100, 16);
  const Bytes stereo16 = fmt(1, 2, 44100, 16);
  // Two bytes, one whole mono16 frame. In the rows with a bad format it makes sure there is data
  // to refuse.
  const Bytes oneSample = data(samples16({1}));
  // Four 16-bit values are two frames only under stereo16; the rows with a later fmt chunk need
  // real frames to have been read before it.
  const Bytes twoFrames = data(samples16({1, 2, 3, 4}));
  // The two zero bytes are the extension size that follows the 16 basic bytes. The tag says
  // extensible, yet the extension is declared empty, so there is no sub-format to look up.
  const Bytes extensibleNoSubFormat = plus(fmtBody(0xFFFE, 2, 44100, 16), {0, 0});
  // The header claims 16 bytes but only ten follow: tag 1, one channel, 44100 (44 AC 00 00) and
  // the first half of the byte rate. They are added with plus() so that the claim stays at 16, and
  // the chunk has to be the last in its file for the end to cut it off.
  const Bytes cutFmt = plus(chunk("fmt ", {}, false, 16), {1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58});
  Bytes shortFmtBody = fmtBody(1, 1, 44100, 16);
  // Drops bitsPerSample, the last two of the 16 bytes. The row expects that field to come from the
  // next chunk's id instead: 'd' 'a' is 64 61, read as 0x6164. The chunk still ends after 14
  // bytes, so the data chunk behind it is found and its sample 5 is read.
  shortFmtBody.resize(14);
  // The widths in the rows fit blockAlign divided by channels in whole numbers: 1 byte over 2
  // channels gives 0, while 5 over 2 gives 2 and is accepted.
  const std::string bpsZero = "Unsupported sample width: 0 bytes.";
  // Shared by a count of 0 and by 0xFFFF, which the signed field holds as -1.
  const std::string noChannels = "Unsupported channel count: the file declares none.";
  const std::string noAlign = "Unsupported block alignment: the file declares no bytes per frame.";
  // Shared by a rate of 0 and by 0x80000000, which is negative once held in an int32_t.
  const std::string noRate = "Unsupported sampling frequency: the file declares none.";
  // Each row expecting this changes a single field: the one that goes to mono passes a blockAlign
  // of 4 so that only the channel count differs. Repeating the same format after the data is
  // accepted.
  const std::string changed = "A later 'fmt ' chunk changes the format of the data already read.";
  const std::string noData = "no 'data' Error.";

  // In the size errors the first number is the declared end, the size field plus 8, and the one in
  // brackets is the real length. A field of 0xFFFFFFFE gives 0x100000006, and taking away the 48
  // bytes present leaves the 4,294,967,254 in the details. Float samples are expected times 2^31
  // and rounded: 0.5 gives 1 << 30, 0x1.8p-32 gives 0.75 and so 1, and 0x1p-33 gives 0.25 and so
  // 0.
  return {
      // The reader's own errors.
      refused("EmptyFileIsNotRiff", {}, WavError::riffTag, "RIFF tag Error."),
      refused("RejectsRifxTag", withBytes(plainFile(), 0, "RIFX"), WavError::riffTag, "RIFF tag Error."),
      explained(refused("RejectsFileOneByteShort", file({mono16, data(samples16({1, 2}))}, 1), WavError::size,
                        "Size Error: 0x31 (0x30)\n"),
                "The file is 1 byte shorter than its header says: it may be cut short."),
      explained(refused("RejectsTrailingByteAfterRiff", plus(plainFile(), {0}), WavError::size,
                        "Size Error: 0x30 (0x31)\n"),
                "The file is 1 byte longer than its header says."),
      // Sizes within 8 of 4 GiB declare an end that needs a 33rd bit: shown whole.
      explained(refused("RiffSizeFFFFFFFEShowsTheWholeEnd", withField(plainFile(), 4, 0xFFFFFFFE), WavError::size,
                        "Size Error: 0x100000006 (0x30)\n"),
                "The file is 4,294,967,254 bytes shorter than its header says: it may be cut short."),
      explained(refused("RiffSizeFFFFFFF8ShowsTheWholeEnd", withField(plainFile(), 4, 0xFFFFFFF8), WavError::size,
                        "Size Error: 0x100000000 (0x30)\n"),
                "The file is 4,294,967,248 bytes shorter than its header says: it may be cut short."),
      // sox writing to a pipe puts this in and warns the header will be wrong:
      // no convention, so a file that is shorter than it says.
      explained(refused("SoxPipeRiffSizeIsNoConvention", withField(plainFile(), 4, 0x7FFFF048), WavError::size,
                        "Size Error: 0x7FFFF050 (0x30)\n"),
                "The file is 2,147,479,584 bytes shorter than its header says: it may be cut short."),
      // Seven samples make the file 0x3A bytes; the declared end shows every hex letter.
      explained(refused("SizeErrorShowsUpperCaseHexDigits",
                        withBytes(file({mono16, data(samples16({1, 2, 3, 4, 5, 6, 7}))}), 4, "\x90\xBA\xDC\xFE"),
                        WavError::size, "Size Error: 0xFEDCBA98 (0x3A)\n"),
                "The file is 4,275,878,494 bytes shorter than its header says: it may be cut short."),
      refused("RejectsMissingWaveTag", withBytes(plainFile(), 8, "wave"), WavError::waveTag,
              "'WAVE' tag Error Error.", "'WAVE' tag Error."),
      refused("Rejects96001Hz", file({fmt(1, 2, 96001, 16), twoFrames}), WavError::samplingFrequency,
              "Sampling Frequency Error.", "Sampling Frequency Error"),
      // Above 96 kHz only a half or a quarter of the rate can be played.
      refused("Rejects192001Hz", file({fmt(1, 2, 192001, 16), twoFrames}), WavError::samplingFrequency,
              "Sampling Frequency Error.", "Sampling Frequency Error"),
      refused("Rejects768000Hz", file({fmt(1, 2, 768000, 16), twoFrames}), WavError::samplingFrequency,
              "Sampling Frequency Error.", "Sampling Frequency Error"),
      refused("RejectsDataBeforeFmtEvenIfFmtFollows", file({oneSample, mono16, oneSample}), WavError::fmtBeforeData,
              "'fmt ' is required before 'data'", "'fmt ' is required before 'data'."),
      refused("RejectsFileWithoutData", file({mono16, list({'a', 'b', 'c', 'd'})}), WavError::noData, noData),
      refused("CutOffDataHeaderEndsTheWalk", file({mono16, {'d', 'a', 't', 'a', 2, 0}}), WavError::noData, noData),
      // The LIST size jumps past the end; a walk kept in 32 bits would wrap
      // round to the data chunk hidden in JUNK and accept the file.
      refused("ChunkSizeBeyondTheEndEndsTheWalk",
              file({mono16, chunk("JUNK", plus({'d', 'a', 't', 'a', 0xFF, 0xFF, 0xFF, 0x7F}, samples16({9}))),
                    chunk("LIST", {1, 2, 3, 4}, false, 0xFFFFFFEE)}),
              WavError::noData, noData),

      // Refusals of files that give no usable frame layout.
      refused("RejectsZeroChannels", file({fmt(1, 0, 44100, 16, 2), oneSample}), WavError::channels, noChannels),
      refused("RejectsNegativeChannels", file({fmt(1, 0xFFFF, 44100, 16, 2), oneSample}), WavError::channels,
              noChannels),
      refused("RejectsZeroBlockAlign", file({fmtAligned(1, 16, 0), oneSample}), WavError::blockAlign, noAlign),
      refused("RejectsNegativeBlockAlign", file({fmtAligned(1, 16, 0x8000), oneSample}), WavError::blockAlign,
              noAlign),
      refused("RejectsFiveBytesPerSample", file({fmt(1, 1, 44100, 40, 5), data({1, 2, 3, 4, 5})}),
              WavError::sampleWidth, "Unsupported sample width: 5 bytes."),
      refused("RejectsBlockAlignBelowChannels", file({fmt(1, 2, 44100, 8, 1), data({1, 2})}), WavError::sampleWidth,
              bpsZero),
      refused("RejectsZeroSampleRate", file({fmt(1, 1, 0, 16), oneSample}), WavError::sampleRate, noRate),
      refused("RejectsNegativeSampleRate", file({fmt(1, 1, 0x80000000u, 16), oneSample}), WavError::sampleRate,
              noRate),
      refused("RejectsLaterFmtChangingChannels", file({stereo16, twoFrames, fmt(1, 1, 44100, 16, 4)}),
              WavError::fmtChangedAfterData, changed),
      refused("RejectsLaterFmtChangingBlockAlign", file({stereo16, twoFrames, fmt(1, 2, 44100, 16, 8)}),
              WavError::fmtChangedAfterData, changed),
      refused("RejectsLaterFmtChangingSampleRate", file({stereo16, twoFrames, fmt(1, 2, 48000, 16)}),
              WavError::fmtChangedAfterData, changed),

      // Data that isn't integer PCM or 32-bit float.
      refused("RejectsALaw", file({fmt(6, 1, 8000, 8), data({1, 2})}), WavError::formatTag, unsupportedTag("0006")),
      refused("RejectsMuLaw", file({fmt(7, 1, 8000, 8), data({1, 2})}), WavError::formatTag, unsupportedTag("0007")),
      refused("RejectsAdpcm", file({fmt(2, 1, 8000, 4, 256), data({1, 2})}), WavError::formatTag,
              unsupportedTag("0002")),
      refused("RejectsDoubleFloat", file({fmt(3, 1, 44100, 64), data(Bytes(16, 0))}), WavError::formatTag,
              unsupportedTag("0003")),
      refused("RejectsExtensibleAdpcm", file({chunk("fmt ", riff::extensibleBody(2, 2, 44100, 16)), twoFrames}),
              WavError::formatTag, unsupportedTag("0002")),
      refused("RejectsExtensibleWithoutSubFormat", file({chunk("fmt ", extensibleNoSubFormat), twoFrames}),
              WavError::formatTag, unsupportedTag("FFFE")),
      refused("RejectsFmtCutOffByTheEnd", file({cutFmt}), WavError::fmtTruncated,
              "The 'fmt ' chunk is cut off by the end of the file."),

      // Conversion of every width, at its edge values.
      accepted("Reads8BitEdges", file({fmt(1, 1, 8000, 8), data(samples8({0, 128, 255, 1, 127}))}),
               {1, 1, 8000, 8000, 1, 8, 5, 5}, {kMin, 0, 127 << 24, -(127 << 24), -(1 << 24)}),
      accepted("Reads16BitExtremesInChannelOrder", file({stereo16, data(samples16({32767, -32768, 0, 1, -1, -2}))}),
               {1, 2, 44100, 44100, 4, 16, 3, 3}, {32767 << 16, kMin, 0, 1 << 16, -65536, -2 * 65536}),
      accepted("Reads24Bit", file({fmt(1, 1, 48000, 24), data(samples24({0x7FFFFF, -0x800000, 1, -1, 0x123456}))}),
               {1, 1, 48000, 48000, 3, 24, 5, 5}, {0x7FFFFF00, kMin, 256, -256, 0x12345600}),
      accepted("Reads32BitAt96kHzUnchanged", file({fmt(1, 2, 96000, 32), data(samples32({kMax, kMin, 1, -1}))}),
               {1, 2, 96000, 96000, 8, 32, 2, 2}, {kMax, kMin, 1, -1}),
      // Every frame is kept: a lower play rate is the resampler's to make.
      accepted("Reads192kHzWholeForTheFilter",
               file({fmt(1, 2, 192000, 16), data(samples16({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}))}),
               {1, 2, 192000, 192000, 4, 16, 5, 5},
               {1 << 16, 2 << 16, 3 << 16, 4 << 16, 5 << 16, 6 << 16, 7 << 16, 8 << 16, 9 << 16, 10 << 16}),
      accepted("Reads176400HzWhole", file({fmt(1, 1, 176400, 16), data(samples16({1, 2}))}),
               {1, 1, 176400, 176400, 2, 16, 2, 2}, {1 << 16, 2 << 16}),
      accepted("Reads352800HzWhole", file({fmt(1, 1, 352800, 16), data(samples16({1, 2}))}),
               {1, 1, 352800, 352800, 2, 16, 2, 2}, {1 << 16, 2 << 16}),
      accepted("Reads384000HzWhole", file({fmt(1, 1, 384000, 16), data(samples16({1, 2}))}),
               {1, 1, 384000, 384000, 2, 16, 2, 2}, {1 << 16, 2 << 16}),
      accepted("ReadsFloatScaledRoundedAndSaturated",
               file({fmt(3, 1, 44100, 32),
                     data(samplesFloat({1.0f, -1.0f, 0.5f, -0.25f, 0x1.fffffep-1f, 2.0f, kInf, -kInf, kNaN,
                                        0x123456 / 8388608.0f, -0x7FFFFF / 8388608.0f, 0x1.8p-32f, -0x1.8p-32f,
                                        0x1p-33f}))}),
               {3, 1, 44100, 44100, 4, 32, 14, 14},
               {kMax, kMin, 1 << 30, -(1 << 29), 2147483520, kMax, kMax, kMin, 0, 0x12345600, -0x7FFFFF00, 1, -1,
                0}),
      accepted("ReadsExtensiblePcmWithItsDeclaredBits",
               file({chunk("fmt ", riff::extensibleBody(1, 2, 48000, 20)),
                     data(samples24({0x7FFFF0, -0x800000, 0x10, -0x10}))}),
               {kExtensible, 2, 48000, 48000, 6, 20, 2, 2}, {0x7FFFF000, kMin, 0x1000, -0x1000}),
      accepted("ReadsExtensibleFloat",
               file({chunk("fmt ", riff::extensibleBody(3, 2, 48000, 32)), data(samplesFloat({0.5f, -0.5f}))}),
               {kExtensible, 2, 48000, 48000, 8, 32, 1, 1}, {1 << 30, -(1 << 30)}),
      accepted("KeepsAllThreeChannels", file({fmt(1, 3, 44100, 8), data(samples8({0, 128, 255, 64, 192, 129}))}),
               {1, 3, 44100, 44100, 3, 8, 2, 2}, {kMin, 0, 127 << 24, -(64 << 24), 64 << 24, 1 << 24}),
      accepted("KeepsAllSixChannels",
               file({fmt(1, 6, 48000, 16), data(samples16({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}))}),
               {1, 6, 48000, 48000, 12, 16, 2, 2},
               {1 << 16, 2 << 16, 3 << 16, 4 << 16, 5 << 16, 6 << 16, 7 << 16, 8 << 16, 9 << 16, 10 << 16, 11 << 16,
                12 << 16}),
      accepted("StepsByWholeSamplesWhenBlockAlignIsNoMultiple",
               file({fmt(1, 2, 44100, 16, 5), data(samples16({1, 2, 3, 4, 5}))}), {1, 2, 44100, 44100, 5, 16, 2, 2},
               {1 << 16, 2 << 16, 3 << 16, 4 << 16}),

      // The chunk walk.
      accepted("SkipsPadByteAfterOddChunk", file({mono16, list({'a', 'b', 'c'}, true), data(samples16({7}))}),
               {1, 1, 44100, 44100, 2, 16, 1, 1}, {7 << 16}),
      accepted("ReadsOddChunkWithoutPadByte", file({mono16, list({'a', 'b', 'c'}), data(samples16({7}))}),
               {1, 1, 44100, 44100, 2, 16, 1, 1}, {7 << 16}),
      accepted("SkipsExtraFmtBytes",
               file({chunk("fmt ", plus(fmtBody(1, 1, 22050, 16), {0x61, 0x74, 0x61, 0xAA, 0xBB, 0xCC})),
                     data(samples16({-3}))}),
               {1, 1, 22050, 22050, 2, 16, 1, 1}, {-3 * 65536}),
      accepted("ShortFmtTakesItsLastFieldFromTheNextBytes",
               file({chunk("fmt ", shortFmtBody), data(samples16({5}))}), {1, 1, 44100, 44100, 2, 0x6164, 1, 1},
               {5 << 16}),
      accepted("AcceptsLaterFmtWithTheSameFormat", file({stereo16, twoFrames, list({'x', 'y'}), stereo16}),
               {1, 2, 44100, 44100, 4, 16, 2, 2}, {1 << 16, 2 << 16, 3 << 16, 4 << 16}),
      accepted("LastDataChunkWins", file({mono16, data(samples16({1, 2, 3})), data(samples16({4, 5}))}),
               {1, 1, 44100, 44100, 2, 16, 2, 2}, {4 << 16, 5 << 16}),
      accepted("DataClaimBeyondTheFileReadsOnlyItsBytes",
               file({stereo16, data(samples16({1, 2, 3, 4, 5, 6}), 0xFFFFFFF0)}), {1, 2, 44100, 44100, 4, 16, 3, 3},
               {1 << 16, 2 << 16, 3 << 16, 4 << 16, 5 << 16, 6 << 16}),
      accepted("EmptyDataChunkGivesNoFrames", file({stereo16, data({})}), {1, 2, 44100, 44100, 4, 16, 0, 0}, {}),
      accepted("PartialFrameGivesNoFrames", file({stereo16, data({1, 2, 3})}), {1, 2, 44100, 44100, 4, 16, 0, 0},
               {}),
      accepted("DropsTrailingPartialFrame", file({stereo16, data(samples16({1, 2, 3, 4, 5}))}),
               {1, 2, 44100, 44100, 4, 16, 2, 2}, {1 << 16, 2 << 16, 3 << 16, 4 << 16}),
      // Streamed: a writer that can't seek back leaves the sizes it didn't
      // know as all ones or 0, and the samples run to the end of the file.
      accepted("RiffSizeAllOnesMeansToTheEnd", withField(plainFile(), 4, 0xFFFFFFFF),
               {1, 1, 44100, 44100, 2, 16, 2, 2}, {1 << 16, 2 << 16}),
      accepted("RiffSizeZeroMeansToTheEnd", withField(plainFile(), 4, 0), {1, 1, 44100, 44100, 2, 16, 2, 2},
               {1 << 16, 2 << 16}),
      accepted("StreamedDataSizeAllOnesReadsWholeFramesToTheEnd",
               withField(file({stereo16, data(samples16({1, 2, 3, 4, 5}), 0xFFFFFFFF)}), 4, 0xFFFFFFFF),
               {1, 2, 44100, 44100, 4, 16, 2, 2}, {1 << 16, 2 << 16, 3 << 16, 4 << 16}),
      accepted("StreamedDataSizeZeroReadsWholeFramesToTheEnd",
               withField(file({stereo16, data(samples16({1, 2, 3, 4, 5}), 0)}), 4, 0),
               {1, 2, 44100, 44100, 4, 16, 2, 2}, {1 << 16, 2 << 16, 3 << 16, 4 << 16}),
      accepted("CutOffHeaderAfterDataEndsTheWalk", file({mono16, data(samples16({9})), {'L', 'I', 'S', 'T', 0x10}}),
               {1, 1, 44100, 44100, 2, 16, 1, 1}, {9 << 16}),
  };
}

}  // namespace

const std::vector<WavCase>& wavCases() {
  // Built on the first call, which C++11 makes safe between threads, and kept until the program
  // exits. Being local, it is also ready for code that asks for rows while other globals are still
  // being initialised.
  static const std::vector<WavCase> cases = buildCases();
  return cases;
}

const WavCase& wavCase(const std::string& name) {
  // A plain search in table order with an exact, case-sensitive match. The reference returned
  // points into the static table, so it stays valid after the call.
  for (const WavCase& c : wavCases()) {
    if (c.name == name) return c;
  }
  // Printed first because abort() ends the process with no word about which name was wrong.
  std::fprintf(stderr, "no WAV case named %s\n", name.c_str());
  // abort() does not return, so this path needs no return value.
  std::abort();
}
