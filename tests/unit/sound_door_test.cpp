// SPDX-License-Identifier: MIT
// One door for every format: the file's first bytes choose the reader, never
// its name; a kind Velmora can't play is named; the WAV reader's messages
// stay its own. And the words the window uses for a checked file.

#include "RiffBuilder.h"
#include "SoundFile.h"
#include "wav_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Checks how a sound file is recognised and how trouble with it is put into words. A table of byte
// strings goes straight to soundKindOf; the OneDoor tests then put real files in a temporary
// directory and pass them to loadSound, which returns either a sound with its format set or null
// with the reason in a WavProblem. The last two tests need no file: they hand sample positions and
// hand-filled Integrity values to the functions that turn them into text.
struct KindCase {
  std::string name;
  std::string head;
  SoundKind kind;
  // Empty stands for a kind that brings no words; the test reads an untouched null pointer as
  // empty too.
  std::string says = "";
};

// googletest finds this by argument-dependent lookup and prints the row's name on a failure, not a
// dump of the struct.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class FirstBytes : public ::testing::TestWithParam<KindCase> {};

TEST_P(FirstBytes, TellTheKindOfFile) {
  const KindCase& c = GetParam();
  const char* says = nullptr;
  // The length goes along with the pointer because many heads hold zero bytes and one is empty.
  EXPECT_EQ(soundKindOf(reinterpret_cast<const uint8_t*>(c.head.data()), c.head.size(), &says), c.kind);
  EXPECT_EQ(says ? std::string(says) : std::string(), c.says);
}

using namespace std::string_literals;
// The s suffix keeps the zero bytes: a plain literal turned into a string would end at the first
// one, after five characters in the Wav row. Some heads are split into two literals because a hex
// escape takes in every hex digit that follows, so \x40 directly before AIFF would swallow the A.
// Of the MPEG rows, 0xFB and 0xF3 carry the layer bits 01, Layer III, while 0xF1 carries 00, as
// ADTS does.
INSTANTIATE_TEST_SUITE_P(
    Table, FirstBytes,
    ::testing::Values(KindCase{"Wav", "RIFF\x24\0\0\0WAVEfmt "s, SoundKind::wav},
                      KindCase{"AnyRiffGoesToTheWavReader", "RIFF\x24\0\0\0AVI LIST"s, SoundKind::wav},
                      KindCase{"Flac", "fLaC\0\0\0\x22"s, SoundKind::flac},
                      KindCase{"Aiff", "FORM\0\0\0\x40" "AIFFCOMM"s, SoundKind::aiff},
                      KindCase{"Aifc", "FORM\0\0\0\x40" "AIFCFVER"s, SoundKind::aiff},
                      KindCase{"OtherIff", "FORM\0\0\0\x40" "8SVXVHDR"s, SoundKind::unplayable,
                               "an IFF file that isn't AIFF"},
                      KindCase{"Mp3Frame", "\xFF\xFB\x90\x64"s, SoundKind::unplayable, "an MP3 file"},
                      KindCase{"Mpeg2Layer3", "\xFF\xF3\x90\x64"s, SoundKind::unplayable, "an MP3 file"},
                      KindCase{"AdtsAac", "\xFF\xF1\x50\x80"s, SoundKind::unplayable, "an AAC file"},
                      KindCase{"Ogg", "OggS\0\x02"s, SoundKind::unplayable, "an Ogg file (Vorbis, Opus or FLAC in Ogg)"},
                      KindCase{"M4a", "\0\0\0\x20" "ftypM4A "s, SoundKind::unplayable,
                               "an MP4 or M4A file (AAC or ALAC)"},
                      KindCase{"WavPack", "wvpk"s, SoundKind::unplayable, "a WavPack file"},
                      KindCase{"Ape", "MAC \x96\x0F"s, SoundKind::unplayable, "a Monkey's Audio file"},
                      KindCase{"Dsf", "DSD \x1C\0"s, SoundKind::unplayable, "a DSF file (DSD)"},
                      KindCase{"Text", "hello, world"s, SoundKind::unknown},
                      KindCase{"Empty", ""s, SoundKind::unknown}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return info.param.name; });

// The temporary stream closes at the end of the statement, so the file is complete before
// loadSound opens it. Binary mode and the explicit count keep line ends and zero bytes as given.
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(OneDoor, GoesByTheBytesNotTheName) {
  wavtest::TempDir dir;
  ASSERT_TRUE(dir.ok());
  // One mono 16-bit sample, low byte first: 00 40 is 0x4000, half of full scale.
  const riff::Bytes wave = riff::file({riff::fmt(1, 1, 8000, 16), riff::chunk("data", {0x00, 0x40})});
  writeFile(dir.file("really-a-wav.flac"), std::string(wave.begin(), wave.end()));
  ASSERT_EQ(wavtest::run({"sox", "-n", "-r", "8000", "-b", "16", "-c", "1", dir.file("really-a-flac.wav"), "synth",
                          "100s", "sine", "300"},
                         dir)
                .status,
            0);
  WavProblem problem;
  const std::unique_ptr<wav> a = loadSound(dir.file("really-a-wav.flac").c_str(), problem);
  ASSERT_TRUE(a) << wavConsoleText(problem);
  EXPECT_EQ(a->format, SoundFormat::wav);
  // The 16-bit sample sits at the top of 32 bits: 0x4000 shifted up by 16 is 0x40000000.
  EXPECT_EQ(a->playData[0], 0x40000000);
  // sox writes FLAC for a .wav name only if told; the flac tool is plainer.
  ASSERT_EQ(wavtest::run({"flac", "-s", "-f", "--force-raw-format", "--endian=little", "--sign=signed",
                          "--channels=1", "--bps=16", "--sample-rate=8000", "-o", dir.file("flac.wav"),
                          dir.file("really-a-wav.flac")},
                         dir)
                .status,
            0);
  // The raw-format switches make the tool encode the WAV file's bytes, header and all, as samples,
  // so just the format is compared here.
  const std::unique_ptr<wav> b = loadSound(dir.file("flac.wav").c_str(), problem);
  ASSERT_TRUE(b) << wavConsoleText(problem);
  EXPECT_EQ(b->format, SoundFormat::flac);
}

TEST(OneDoor, NamesWhatItCantPlayInPlainWords) {
  wavtest::TempDir dir;
  ASSERT_TRUE(dir.ok());
  // An MP3 with an ID3v2 tag before its first frame, named like a FLAC file.
  const std::string id3 = "ID3\x04\0\0\0\0\0\x04" "abcd"s;
  // The tag's ten-byte header gives a length of 4, which abcd fills, so the MP3 frame header
  // starts at byte 14.
  writeFile(dir.file("song.flac"), id3 + "\xFF\xFB\x90\x64" + std::string(400, '\x55'));
  WavProblem problem;
  EXPECT_FALSE(loadSound(dir.file("song.flac").c_str(), problem));
  EXPECT_EQ(problem.error, WavError::notPlayable);
  EXPECT_EQ(wavAlertText(problem), "an MP3 file: Velmora plays lossless PCM only");
  EXPECT_EQ(wavConsoleText(problem), "an MP3 file: Velmora plays lossless PCM only");
  writeFile(dir.file("song.ogg"), "OggS\0\x02"s + std::string(100, '\0'));
  EXPECT_FALSE(loadSound(dir.file("song.ogg").c_str(), problem));
  EXPECT_EQ(wavAlertText(problem), "an Ogg file (Vorbis, Opus or FLAC in Ogg): Velmora plays lossless PCM only");
}

// Bytes of no kind we know keep the WAV reader's words, as they always had.
TEST(OneDoor, KeepsTheWavMessagesForEverythingElse) {
  wavtest::TempDir dir;
  ASSERT_TRUE(dir.ok());
  writeFile(dir.file("notes.txt"), "hello, world");
  WavProblem problem;
  EXPECT_FALSE(loadSound(dir.file("notes.txt").c_str(), problem));
  // Text matches no known kind, so it ends up with the WAV reader's complaint about the missing
  // RIFF tag.
  EXPECT_EQ(problem.error, WavError::riffTag);
  EXPECT_EQ(wavAlertText(problem), "RIFF tag Error.");
  EXPECT_FALSE(loadSound(dir.file("missing.flac").c_str(), problem));
  EXPECT_EQ(problem.error, WavError::fileRead);
  // A directory is a case of its own: on many Unix systems it opens like a file and fails only
  // when read.
  EXPECT_FALSE(loadSound(dir.path().c_str(), problem));
  EXPECT_EQ(problem.error, WavError::fileRead);
  // A FLAC file whose metadata is cut off says so in the FLAC row.
  writeFile(dir.file("cut.flac"), "fLaC\x00\x00\x00\x22\x10\x00"s);
  // The block header promises 0x22, that is 34, bytes of STREAMINFO, and two follow.
  EXPECT_FALSE(loadSound(dir.file("cut.flac").c_str(), problem));
  EXPECT_EQ(wavAlertText(problem), "FLAC: the file can't be read: its metadata runs past the end of the file.");
}

struct ClockCase {
  int64_t sample;
  int32_t rate;
  std::string text;
};

// Milliseconds are cut off, not rounded: 44099 / 44100 is 0.99998 s and stays 0:00.999, and 217088
// / 44100 is 4.92263 s and reads 4.922. Past an hour the minutes take two digits, so 3723 s is
// 1:02:03.
TEST(ClockText, SaysWhereAFrameStartsDownToTheMillisecond) {
  for (const ClockCase& c : {ClockCase{0, 44100, "0:00.000"}, ClockCase{44099, 44100, "0:00.999"},
                             ClockCase{217088, 44100, "0:04.922"}, ClockCase{96000 * 61 + 48, 96000, "1:01.000"},
                             ClockCase{int64_t{192000} * 3723, 192000, "1:02:03.000"}}) {
    EXPECT_EQ(clockText(c.sample, c.rate), c.text) << c.sample << " at " << c.rate;
  }
}

TEST(DamageWords, NameTheFrameOrTheMd5) {
  Integrity frame;
  frame.kind = Integrity::Kind::damagedFrame;
  frame.frame = 53;
  // Matches frames of 4096 samples: 53 * 4096 = 217088.
  frame.firstSample = 217088;
  frame.sampleRate = 44100;
  EXPECT_EQ(damageStatusText(frame), "Damaged: frame 53 at 0:04.922");
  EXPECT_EQ(damageAlertText(frame), "This FLAC file is damaged: frame 53 (counted from 0), which starts at 0:04.922, "
                                    "could not be decoded. What could not be decoded plays as silence.");
  Integrity md5;
  md5.kind = Integrity::Kind::md5Differs;
  // An MD5 covers the whole stream, so this text can name no frame or time.
  EXPECT_EQ(damageAlertText(md5),
            "This FLAC file is damaged: the MD5 differs: the decoded samples are not the ones encoded.");
  // A default Integrity reports no damage, and both functions answer with an empty string.
  EXPECT_TRUE(damageStatusText(Integrity{}).empty());
  EXPECT_TRUE(integrityFactsLine(Integrity{}).empty());
}

}  // namespace
