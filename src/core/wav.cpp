// SPDX-License-Identifier: MIT
#include "wav.h"

#include "DataChunkReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace {

// Identifiers as readIntR() yields them: the four bytes in file order.
constexpr int32_t kRiff = 0x52494646;
constexpr int32_t kWave = 0x57415645;
constexpr int32_t kFmt = 0x666D7420;
constexpr int32_t kData = 0x64617461;

constexpr int64_t kRiffHeaderBytes = 12;
constexpr int64_t kChunkHeaderBytes = 8;
constexpr int64_t kFmtFieldBytes = 16;
// WAVE_FORMAT_EXTENSIBLE keeps its real tag in the first two bytes of the
// sub-format GUID, 24 bytes into the fmt body.
constexpr int64_t kSubFormatOffset = 24;
constexpr int64_t kSubFormatEnd = kSubFormatOffset + 2;

constexpr uint16_t kTagPcm = 0x0001;
constexpr uint16_t kTagFloat = 0x0003;
constexpr uint16_t kTagExtensible = 0xFFFE;

constexpr int kMaxBytesPerSample = 4;
constexpr int kFloatBytes = 4;
constexpr uint64_t kRiffSizeToEnd = 8;
// A writer that can't seek back (one writing to a pipe) leaves a size it
// doesn't know as 0 or as all ones: to the end of the file.
constexpr uint32_t kUnknownSizeZero = 0;
constexpr uint32_t kUnknownSizeOnes = 0xFFFFFFFF;
bool sizeUnknown(uint32_t size) { return size == kUnknownSizeZero || size == kUnknownSizeOnes; }
// The player indexes playData with a signed 32-bit position.
constexpr uint64_t kMaxValues = std::numeric_limits<int32_t>::max();

struct Message {
  WavError error;
  const char* alert;
  const char* console;
  // What went wrong in a user's words and, on a line of its own where there
  // is one, what to do; shown below the alert's exact text and the path.
  const char* plain;
};

// A rate no reader takes, in a user's words.
constexpr const char* kRatePlain =
    "Its sampling rate is not one Velmora plays: up to 96000 Hz, and 176400, 192000, 352800 or 384000 Hz.\n"
    "Resample it, for example with sox, to 96000 Hz.";

// Every message the reader can give. Formats take the problem's value and
// its extra, both as unsigned long.
constexpr Message kMessages[] = {
    {WavError::fileRead, "File Read Error.", "File Read Error.",
     "The file could not be opened or read.\nCheck that it is there and that you may read it."},
    {WavError::riffTag, "RIFF tag Error.", "RIFF tag Error.",
     "This is not a WAV file: it doesn't begin with 'RIFF'\nA sound in another format can be converted first, "
     "for example with sox."},
    {WavError::size, "Size Error: 0x%lX (0x%lX)\n", "Size Error: 0x%lX (0x%lX)\n",
     "The sizes in the file's header don't match its length.\nIf it was downloaded or copied, do so again."},
    {WavError::waveTag, "'WAVE' tag Error Error.", "'WAVE' tag Error.",
     "This RIFF file holds no WAV sound: its type isn't 'WAVE' (it may be a video or another kind of file)."},
    {WavError::samplingFrequency, "Sampling Frequency Error.", "Sampling Frequency Error",
     kRatePlain},
    {WavError::fmtBeforeData, "'fmt ' is required before 'data'", "'fmt ' is required before 'data'.",
     "The file's samples come before the description of their format, so they can't be read.\nSaving it again "
     "with a sound editor or sox puts them in order."},
    {WavError::rawAlloc, "raw data alloc Error.", "raw data alloc Error.",
     "There isn't enough memory to read this file.\nClose other programs and try again."},
    {WavError::playAlloc, "play data alloc Error.", "play data alloc Error.",
     "There isn't enough memory to hold this file's sound.\nClose other programs and try again."},
    {WavError::noData, "no 'data' Error.", "no 'data' Error.",
     "The file has no sound in it: it holds no 'data' chunk."},
    {WavError::channels, "Unsupported channel count: the file declares none.",
     "Unsupported channel count: the file declares none.",
     "The file's header says it has no channels, so it is damaged or was written wrongly."},
    {WavError::blockAlign, "Unsupported block alignment: the file declares no bytes per frame.",
     "Unsupported block alignment: the file declares no bytes per frame.",
     "The file's header gives its frames no size, so it is damaged or was written wrongly."},
    {WavError::sampleWidth, "Unsupported sample width: %lu bytes.", "Unsupported sample width: %lu bytes.",
     "Velmora plays samples of 1 to 4 bytes (8 to 32 bits).\nConvert it, for example with sox -b 24."},
    {WavError::sampleRate, "Unsupported sampling frequency: the file declares none.",
     "Unsupported sampling frequency: the file declares none.",
     "The file's header gives no sampling rate, so it is damaged or was written wrongly."},
    {WavError::tooLarge, "File too large: more sample values than can be played.",
     "File too large: more sample values than can be played.",
     "The file holds more than 2,147,483,647 sample values, more than Velmora can play in one piece.\nSplit it "
     "into shorter files."},
    {WavError::fmtChangedAfterData, "A later 'fmt ' chunk changes the format of the data already read.",
     "A later 'fmt ' chunk changes the format of the data already read.",
     "The file changes its format after its sound has begun, which Velmora can't follow."},
    {WavError::formatTag, "Unsupported format tag 0x%04lX: only integer PCM and 32-bit float can be played.",
     "Unsupported format tag 0x%04lX: only integer PCM and 32-bit float can be played.",
     "Its sound is compressed or stored in a way Velmora doesn't play.\nConvert it to plain PCM, for example "
     "with sox -e signed-integer."},
    {WavError::fmtTruncated, "The 'fmt ' chunk is cut off by the end of the file.",
     "The 'fmt ' chunk is cut off by the end of the file.",
     "The file ends inside the description of its format: it is cut short.\nIf it was downloaded or copied, do "
     "so again."},
    {WavError::dataRead, "data read Error.", "data read Error.",
     "Reading the sound failed partway through the file.\nCheck the disk or the network it is on, and try again."},
    {WavError::rateNotPlayable, "Unsupported sampling frequency: %lu Hz.", "Unsupported sampling frequency: %lu Hz.",
     kRatePlain},
    {WavError::notPlayable, "%s: Velmora plays lossless PCM only", "%s: Velmora plays lossless PCM only",
     "The sound is compressed in a way that loses part of it (or one Velmora doesn't know), which it doesn't "
     "play.\nOpen its lossless original (WAV, FLAC or AIFF) instead."},
    {WavError::flacMetadata, "FLAC: the file can't be read: %s.", "FLAC: the file can't be read: %s.",
     "The FLAC file is damaged or cut short, so its description can't be read.\nIf it was downloaded or copied, "
     "do so again."},
    {WavError::flacDecoder, "FLAC: the decoder could not be started.", "FLAC: the decoder could not be started.",
     "The FLAC decoder could not start: a fault of this machine, not of the file.\nClose other programs and try "
     "again."},
    {WavError::aiffSize, "AIFF: the file is shorter than its FORM chunk says: 0x%lX (0x%lX)",
     "AIFF: the file is shorter than its FORM chunk says: 0x%lX (0x%lX)",
     "The file is shorter than its header says: it may be cut short.\nIf it was downloaded or copied, do so "
     "again."},
    {WavError::aiffNoComm, "AIFF: no 'COMM' chunk.", "AIFF: no 'COMM' chunk.",
     "The AIFF file has no description of its format ('COMM'), so its sound can't be read."},
    {WavError::aiffCommTruncated, "AIFF: the 'COMM' chunk is cut short.", "AIFF: the 'COMM' chunk is cut short.",
     "The AIFF file's description of its format is cut short: the file is damaged."},
    {WavError::aiffChannels, "AIFF: the file declares no channels.", "AIFF: the file declares no channels.",
     "The AIFF file's header says it has no channels, so it is damaged or was written wrongly."},
    {WavError::aiffTooManyChannels, "AIFF: %lu channels are more than can be played.",
     "AIFF: %lu channels are more than can be played.",
     "The file has more channels than Velmora can play.\nMix it down to stereo, for example with sox -c 2."},
    {WavError::aiffSampleSize, "AIFF: unsupported sample size: %lu bits.", "AIFF: unsupported sample size: %lu bits.",
     "Velmora plays AIFF samples of 8 to 32 bits.\nConvert it, for example with sox -b 24."},
    {WavError::aiffSampleRate, "AIFF: the sampling frequency is not a whole number of hertz above 0.",
     "AIFF: the sampling frequency is not a whole number of hertz above 0.",
     "The AIFF file's header gives no usable sampling rate, so it is damaged or was written wrongly."},
    {WavError::aiffCompression, "AIFF-C compression '%s' can't be played: only NONE, twos and sowt are PCM.",
     "AIFF-C compression '%s' can't be played: only NONE, twos and sowt are PCM.",
     "The AIFF-C sound is compressed, which Velmora doesn't play.\nConvert it to plain AIFF or WAV, for example "
     "with sox."},
    {WavError::aiffNoSsnd, "AIFF: no 'SSND' chunk.", "AIFF: no 'SSND' chunk.",
     "The AIFF file has no sound in it: it holds no 'SSND' chunk."},
};

const Message& messageFor(WavError error) {
  for (const Message& m : kMessages) {
    if (m.error == error) return m;
  }
  static constexpr Message unknown{WavError::none, "Unknown error.", "Unknown error.", ""};
  return unknown;
}

// A row takes either words (%s) or the problem's two numbers.
std::string format(const char* fmt, const WavProblem& problem) {
  char text[512];
  if (std::strstr(fmt, "%s")) {
    std::snprintf(text, sizeof text, fmt, problem.text.c_str());
  } else {
    std::snprintf(text, sizeof text, fmt, static_cast<unsigned long>(problem.value),
                  static_cast<unsigned long>(problem.extra));
  }
  return text;
}

// 1234567 as "1,234,567".
std::string grouped(uint64_t n) {
  std::string digits = std::to_string(n);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
  return digits;
}

std::string bytesText(uint64_t n) { return grouped(n) + (n == 1 ? " byte" : " bytes"); }

WavProblem fail(WavError error, uint64_t value = 0, uint64_t extra = 0) { return {error, value, extra}; }
WavProblem failWithErrno(WavError error, int systemError) { return {error, 0, 0, systemError}; }

bool seekTo(FILE* stream, int64_t offset) { return fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0; }

}  // namespace

std::string wavAlertText(const WavProblem& problem) { return format(messageFor(problem.error).alert, problem); }

std::string wavConsoleText(const WavProblem& problem) {
  return format(messageFor(problem.error).console, problem);
}

std::string wavPlainText(const WavProblem& problem) { return messageFor(problem.error).plain; }

std::string wavDetailText(const WavProblem& problem) {
  if (problem.error == WavError::size) {
    // A download that stopped leaves a header that promises more than there is.
    if (problem.value > problem.extra) {
      return "The file is " + bytesText(problem.value - problem.extra) +
             " shorter than its header says: it may be cut short.";
    }
    return "The file is " + bytesText(problem.extra - problem.value) + " longer than its header says.";
  }
  if (problem.systemError != 0) return std::strerror(problem.systemError);
  return {};
}

wav::~wav() {
  if (fp && ownsStream_) std::fclose(fp);
}

std::unique_ptr<wav> wav::tryLoad(const char* path, WavProblem& problem) {
  std::unique_ptr<wav> sound(new wav());
  sound->fp = std::fopen(path, "rb");
  if (!sound->fp) {
    problem = failWithErrno(WavError::fileRead, errno);
    return nullptr;
  }
  sound->ownsStream_ = true;
  // A folder opens for reading, and its reads fail.
  struct stat st;
  if (fstat(fileno(sound->fp), &st) == 0 && S_ISDIR(st.st_mode)) {
    problem = failWithErrno(WavError::fileRead, EISDIR);
    return nullptr;
  }
  problem = sound->read();
  if (problem) return nullptr;
  return sound;
}

std::unique_ptr<wav> wav::tryRead(FILE* stream, WavProblem& problem) {
  std::unique_ptr<wav> sound(new wav());
  sound->fp = stream;
  problem = sound->read();
  sound->fp = nullptr;
  if (problem) return nullptr;
  return sound;
}

std::unique_ptr<wav> wav::fromDecoded(DecodedSound&& d, WavProblem& problem) {
  if (!playableRate(d.sampleRate)) {
    problem = fail(WavError::rateNotPlayable, static_cast<uint64_t>(std::max(d.sampleRate, 0)));
    return nullptr;
  }
  if (d.frames > static_cast<int64_t>(kMaxValues) || d.frames * d.channels > static_cast<int64_t>(kMaxValues)) {
    problem = fail(WavError::tooLarge);
    return nullptr;
  }
  std::unique_ptr<wav> sound(new wav());
  const int bytes = (d.bitsPerSample + 7) / 8;
  sound->formatTag = 1;
  sound->channels = d.channels;
  sound->sampleRate = d.sampleRate;
  sound->playRate = d.sampleRate;
  sound->blockAlign = static_cast<int16_t>(d.channels * bytes);
  // Stored, never consulted: held to what its field can say.
  sound->byteRate = static_cast<int32_t>(
      std::min<int64_t>(int64_t{d.sampleRate} * sound->blockAlign, std::numeric_limits<int32_t>::max()));
  sound->bitsPerSample = d.bitsPerSample;
  sound->hasFmt = sound->hasData = true;
  sound->playFrames = static_cast<int32_t>(d.frames);
  sound->fileFrames = static_cast<int32_t>(d.frames);
  sound->playData = std::move(d.values);
  sound->usedBits = d.usedBits;
  sound->format = d.format;
  sound->integrity = d.integrity;
  sound->tags = std::move(d.tags);
  sound->decoderParts = d.decoderParts;
  return sound;
}

// A byte past the end reads as 0; the walk never lets that become a value.
int32_t wav::readIntR() {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const int c = std::fgetc(fp);
    v = (v << 8) | static_cast<uint32_t>(c == EOF ? 0 : c);
  }
  return static_cast<int32_t>(v);
}

uint32_t wav::readLittleEndian(int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    const int c = std::fgetc(fp);
    v |= static_cast<uint32_t>(c == EOF ? 0 : c) << (8 * i);
  }
  return v;
}

WavProblem wav::read() {
  hasFmt = false;
  hasData = false;
  if (fseeko(fp, 0, SEEK_END) != 0) return failWithErrno(WavError::fileRead, errno);
  const int64_t fileLength = ftello(fp);
  if (fileLength < 0 || !seekTo(fp, 0)) return failWithErrno(WavError::fileRead, errno);

  errno = 0;
  if (readIntR() != kRiff) {
    if (std::ferror(fp)) return failWithErrno(WavError::fileRead, errno);
    return fail(WavError::riffTag);
  }
  const uint32_t riffSize = static_cast<uint32_t>(readInt());
  // In 64 bits, so that files of 2 GiB up to the format's 4 GiB match their
  // length, and the end a size near 4 GiB declares is shown whole.
  riffEnd = sizeUnknown(riffSize) ? fileLength : static_cast<int64_t>(riffSize + kRiffSizeToEnd);
  if (riffEnd != fileLength) {
    return fail(WavError::size, static_cast<uint64_t>(riffEnd), static_cast<uint64_t>(fileLength));
  }
  const bool streamed = sizeUnknown(riffSize);
  if (readIntR() != kWave) return fail(WavError::waveTag);

  bool isFloat = false;
  int64_t walk = kRiffHeaderBytes;
  while (walk < riffEnd) {
    // A chunk header cut off by the end of the file ends the walk.
    if (walk + kChunkHeaderBytes > fileLength) break;
    seekTo(fp, walk);
    const int32_t id = readIntR();
    const uint32_t size = static_cast<uint32_t>(readInt());
    const int64_t body = walk + kChunkHeaderBytes;
    if (id == kFmt) {
      if (WavProblem p = readFmt(body, size, fileLength, isFloat)) return p;
    } else if (id == kData) {
      if (!hasFmt) return fail(WavError::fmtBeforeData);
      // Streamed, a data size of 0 is one the writer didn't know: the samples
      // go on to the end, as they do for all ones, which claims past it.
      const uint32_t claimed = streamed && size == kUnknownSizeZero ? kUnknownSizeOnes : size;
      if (WavProblem p = readData(body, claimed, fileLength, isFloat)) return p;
      if (claimed != size) break;
    }
    walk = body + size;
    // RIFF pads odd chunks with a zero byte; an identifier never starts with 0,
    // so a writer that left the pad out still reads correctly.
    if ((size & 1u) && walk < fileLength) {
      seekTo(fp, walk);
      if (std::fgetc(fp) == 0) ++walk;
    }
  }
  if (!hasData) return fail(WavError::noData);
  if (ownsStream_) {
    std::fclose(fp);
    fp = nullptr;
  }
  return {};
}

WavProblem wav::readFmt(int64_t body, uint32_t size, int64_t fileLength, bool& isFloat) {
  if (body + kFmtFieldBytes > fileLength) return fail(WavError::fmtTruncated);
  seekTo(fp, body);
  const int16_t newTag = readShort();
  const int16_t newChannels = readShort();
  const int32_t newRate = readInt();
  const int32_t newByteRate = readInt();
  const int16_t newAlign = readShort();
  const int16_t newBits = readShort();

  if (newRate <= 0) return fail(WavError::sampleRate);
  // Above the usual top only the rates a half or a quarter brings down to it;
  // the reader keeps every frame, and the caller lowers the rate if the output needs it.
  if (!playableRate(newRate)) return fail(WavError::samplingFrequency);
  // The data already converted must keep matching the fields.
  if (hasData && (newChannels != channels || newAlign != blockAlign || newRate != sampleRate)) {
    return fail(WavError::fmtChangedAfterData);
  }

  uint16_t tag = static_cast<uint16_t>(newTag);
  if (tag == kTagExtensible) {
    if (int64_t{size} < kSubFormatEnd || body + kSubFormatEnd > fileLength) {
      return fail(WavError::formatTag, kTagExtensible);
    }
    seekTo(fp, body + kSubFormatOffset);
    tag = static_cast<uint16_t>(readShort());
  }
  if (tag != kTagPcm && tag != kTagFloat) return fail(WavError::formatTag, tag);

  formatTag = newTag;
  channels = newChannels;
  sampleRate = newRate;
  byteRate = newByteRate;
  blockAlign = newAlign;
  bitsPerSample = newBits;
  playRate = newRate;
  isFloat = tag == kTagFloat;
  hasFmt = true;
  return {};
}

WavProblem wav::readData(int64_t body, uint32_t size, int64_t fileLength, bool isFloat) {
  if (channels <= 0) return fail(WavError::channels);
  if (blockAlign <= 0) return fail(WavError::blockAlign);
  const int bytesPerSample = blockAlign / channels;
  // Float of any other width (64-bit, say) is a format we don't play, not a width.
  if (isFloat && bytesPerSample != kFloatBytes) return fail(WavError::formatTag, kTagFloat);
  if (bytesPerSample < 1 || bytesPerSample > kMaxBytesPerSample) {
    return fail(WavError::sampleWidth, static_cast<uint64_t>(bytesPerSample));
  }

  // Only the bytes the file really holds are read, whatever the chunk claims.
  const uint64_t bytes = std::min<uint64_t>(size, static_cast<uint64_t>(fileLength - body));
  const uint64_t frames = bytes / static_cast<uint64_t>(blockAlign);
  const uint64_t values = frames * static_cast<uint64_t>(channels);
  if (frames > kMaxValues || values > kMaxValues) return fail(WavError::tooLarge);
  fileFrames = static_cast<int32_t>(frames);
  playFrames = static_cast<int32_t>(frames);

  SampleLayout layout;
  layout.channels = channels;
  layout.bytesPerSample = bytesPerSample;
  layout.isFloat = isFloat;
  SampleArray converted;
  const DataChunkReader reader(fp, body, layout, playFrames);
  if (const WavError e = reader.read(converted, &usedBits); e != WavError::none) {
    return {e, 0, 0, e == WavError::dataRead ? reader.systemError() : 0};
  }
  playData = std::move(converted);
  floatSamples = isFloat;
  hasData = true;
  return {};
}
