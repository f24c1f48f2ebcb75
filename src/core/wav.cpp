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
};

// Every message the reader can give. Formats take the problem's value and
// its extra, both as unsigned long.
constexpr Message kMessages[] = {
    {WavError::fileRead, "File Read Error.", "File Read Error."},
    {WavError::riffTag, "RIFF tag Error.", "RIFF tag Error."},
    {WavError::size, "Size Error: 0x%lX (0x%lX)\n", "Size Error: 0x%lX (0x%lX)\n"},
    {WavError::waveTag, "'WAVE' tag Error Error.", "'WAVE' tag Error."},
    {WavError::samplingFrequency, "Sampling Frequency Error.", "Sampling Frequency Error"},
    {WavError::fmtBeforeData, "'fmt ' is required before 'data'", "'fmt ' is required before 'data'."},
    {WavError::rawAlloc, "raw data alloc Error.", "raw data alloc Error."},
    {WavError::playAlloc, "play data alloc Error.", "play data alloc Error."},
    {WavError::noData, "no 'data' Error.", "no 'data' Error."},
    {WavError::channels, "Unsupported channel count: the file declares none.",
     "Unsupported channel count: the file declares none."},
    {WavError::blockAlign, "Unsupported block alignment: the file declares no bytes per frame.",
     "Unsupported block alignment: the file declares no bytes per frame."},
    {WavError::sampleWidth, "Unsupported sample width: %lu bytes.", "Unsupported sample width: %lu bytes."},
    {WavError::sampleRate, "Unsupported sampling frequency: the file declares none.",
     "Unsupported sampling frequency: the file declares none."},
    {WavError::tooLarge, "File too large: more sample values than can be played.",
     "File too large: more sample values than can be played."},
    {WavError::fmtChangedAfterData, "A later 'fmt ' chunk changes the format of the data already read.",
     "A later 'fmt ' chunk changes the format of the data already read."},
    {WavError::formatTag, "Unsupported format tag 0x%04lX: only integer PCM and 32-bit float can be played.",
     "Unsupported format tag 0x%04lX: only integer PCM and 32-bit float can be played."},
    {WavError::fmtTruncated, "The 'fmt ' chunk is cut off by the end of the file.",
     "The 'fmt ' chunk is cut off by the end of the file."},
    {WavError::dataRead, "data read Error.", "data read Error."},
    {WavError::rateNotPlayable, "Unsupported sampling frequency: %lu Hz.", "Unsupported sampling frequency: %lu Hz."},
    {WavError::notPlayable, "%s: Velmora plays lossless PCM only", "%s: Velmora plays lossless PCM only"},
    {WavError::flacMetadata, "FLAC: the file can't be read: %s.", "FLAC: the file can't be read: %s."},
    {WavError::flacDecoder, "FLAC: the decoder could not be started.", "FLAC: the decoder could not be started."},
    {WavError::aiffSize, "AIFF: the file is shorter than its FORM chunk says: 0x%lX (0x%lX)",
     "AIFF: the file is shorter than its FORM chunk says: 0x%lX (0x%lX)"},
    {WavError::aiffNoComm, "AIFF: no 'COMM' chunk.", "AIFF: no 'COMM' chunk."},
    {WavError::aiffCommTruncated, "AIFF: the 'COMM' chunk is cut short.", "AIFF: the 'COMM' chunk is cut short."},
    {WavError::aiffChannels, "AIFF: the file declares no channels.", "AIFF: the file declares no channels."},
    {WavError::aiffTooManyChannels, "AIFF: %lu channels are more than can be played.",
     "AIFF: %lu channels are more than can be played."},
    {WavError::aiffSampleSize, "AIFF: unsupported sample size: %lu bits.", "AIFF: unsupported sample size: %lu bits."},
    {WavError::aiffSampleRate, "AIFF: the sampling frequency is not a whole number of hertz above 0.",
     "AIFF: the sampling frequency is not a whole number of hertz above 0."},
    {WavError::aiffCompression, "AIFF-C compression '%s' can't be played: only NONE, twos and sowt are PCM.",
     "AIFF-C compression '%s' can't be played: only NONE, twos and sowt are PCM."},
    {WavError::aiffNoSsnd, "AIFF: no 'SSND' chunk.", "AIFF: no 'SSND' chunk."},
};

const Message& messageFor(WavError error) {
  for (const Message& m : kMessages) {
    if (m.error == error) return m;
  }
  static constexpr Message unknown{WavError::none, "Unknown error.", "Unknown error."};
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
