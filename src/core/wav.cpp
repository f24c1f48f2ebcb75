// SPDX-License-Identifier: MIT
#include "wav.h"

#include "DataChunkReader.h"

#include <algorithm>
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

constexpr int32_t kMaxPlayRate = 96000;
constexpr int kMaxBytesPerSample = 4;
constexpr int kFloatBytes = 4;
constexpr uint64_t kRiffSizeToEnd = 8;
// The player indexes playData with a signed 32-bit position.
constexpr uint64_t kMaxValues = std::numeric_limits<int32_t>::max();

struct Message {
  WavError error;
  const char* alert;
  const char* console;
};

// Every message the reader can give. Formats take the problem's value as
// unsigned int and its extra as unsigned long.
constexpr Message kMessages[] = {
    {WavError::fileRead, "File Read Error.", "File Read Error."},
    {WavError::riffTag, "RIFF tag Error.", "RIFF tag Error."},
    {WavError::size, "Size Error: 0x%X (0x%lX)\n", "Size Error: 0x%X (0x%lX)\n"},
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
    {WavError::sampleWidth, "Unsupported sample width: %u bytes.", "Unsupported sample width: %u bytes."},
    {WavError::sampleRate, "Unsupported sampling frequency: the file declares none.",
     "Unsupported sampling frequency: the file declares none."},
    {WavError::tooLarge, "File too large: more sample values than can be played.",
     "File too large: more sample values than can be played."},
    {WavError::fmtChangedAfterData, "A later 'fmt ' chunk changes the format of the data already read.",
     "A later 'fmt ' chunk changes the format of the data already read."},
    {WavError::formatTag, "Unsupported format tag 0x%04X: only integer PCM and 32-bit float can be played.",
     "Unsupported format tag 0x%04X: only integer PCM and 32-bit float can be played."},
    {WavError::fmtTruncated, "The 'fmt ' chunk is cut off by the end of the file.",
     "The 'fmt ' chunk is cut off by the end of the file."},
    {WavError::dataRead, "data read Error.", "data read Error."},
};

const Message& messageFor(WavError error) {
  for (const Message& m : kMessages) {
    if (m.error == error) return m;
  }
  static constexpr Message unknown{WavError::none, "Unknown error.", "Unknown error."};
  return unknown;
}

std::string format(const char* fmt, const WavProblem& problem) {
  char text[256];
  std::snprintf(text, sizeof text, fmt, static_cast<unsigned>(problem.value),
                static_cast<unsigned long>(problem.extra));
  return text;
}

WavProblem fail(WavError error, uint32_t value = 0, uint64_t extra = 0) { return {error, value, extra}; }

bool seekTo(FILE* stream, int64_t offset) { return fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0; }

}  // namespace

std::string wavAlertText(const WavProblem& problem) { return format(messageFor(problem.error).alert, problem); }

std::string wavConsoleText(const WavProblem& problem) {
  return format(messageFor(problem.error).console, problem);
}

wav::~wav() {
  if (fp && ownsStream_) std::fclose(fp);
}

std::unique_ptr<wav> wav::tryLoad(const char* path, WavProblem& problem) {
  std::unique_ptr<wav> sound(new wav());
  sound->fp = std::fopen(path, "rb");
  if (!sound->fp) {
    problem = fail(WavError::fileRead);
    return nullptr;
  }
  sound->ownsStream_ = true;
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
  if (fseeko(fp, 0, SEEK_END) != 0) return fail(WavError::fileRead);
  const int64_t fileLength = ftello(fp);
  if (fileLength < 0 || !seekTo(fp, 0)) return fail(WavError::fileRead);

  if (readIntR() != kRiff) return fail(WavError::riffTag);
  // In 64 bits, so that files of 2 GiB up to the format's 4 GiB match their length.
  riffEnd = static_cast<int64_t>(static_cast<uint32_t>(readInt()) + kRiffSizeToEnd);
  if (riffEnd != fileLength) {
    // The format shows the declared end as 32 bits; it differs from the
    // length whenever the two do, since only a size field within 8 of
    // 4 GiB makes an end that 32 bits can't hold.
    return fail(WavError::size, static_cast<uint32_t>(riffEnd), static_cast<uint64_t>(fileLength));
  }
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
      if (WavProblem p = readData(body, size, fileLength, isFloat)) return p;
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
  int32_t newPlayRate = newRate;
  int32_t newStep = 1;
  if (newRate == kDecimatedRate) {
    newPlayRate = kMaxPlayRate;
    newStep = 2;
  } else if (newRate > kMaxPlayRate) {
    return fail(WavError::samplingFrequency);
  }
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
  playRate = newPlayRate;
  frameStep = newStep;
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
    return fail(WavError::sampleWidth, static_cast<uint32_t>(bytesPerSample));
  }

  // Only the bytes the file really holds are read, whatever the chunk claims.
  const uint64_t bytes = std::min<uint64_t>(size, static_cast<uint64_t>(fileLength - body));
  const uint64_t frames = bytes / static_cast<uint64_t>(blockAlign);
  const uint64_t kept = frames / static_cast<uint64_t>(frameStep);
  const uint64_t values = kept * static_cast<uint64_t>(channels);
  if (frames > kMaxValues || values > kMaxValues) return fail(WavError::tooLarge);
  fileFrames = static_cast<int32_t>(frames);
  playFrames = static_cast<int32_t>(kept);

  SampleLayout layout;
  layout.channels = channels;
  layout.bytesPerSample = bytesPerSample;
  layout.frameStep = frameStep;
  layout.isFloat = isFloat;
  SampleArray converted;
  if (const WavError e = DataChunkReader(fp, body, layout, playFrames).read(converted, &usedBits);
      e != WavError::none) {
    return fail(e);
  }
  playData = std::move(converted);
  hasData = true;
  return {};
}
