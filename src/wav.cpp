/*
 * Turns a RIFF/WAVE stream into playData, an array of 32-bit samples scaled so that full level
 * fills the integer, whatever width the stream used. read() checks the RIFF header, then walks the
 * chunks; readFmt() stores the format and readData() converts the samples by it, so 'fmt ' has to
 * come before 'data'. Failures travel up as WavProblem values. The public constructor shows a
 * problem and ends the program, while tryLoad() and tryRead() hand it to the caller with a null
 * pointer.
 */
#include "wav.h"

#include "ErrAlert.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Identifiers as readIntR() yields them: the four bytes in file order.
constexpr int32_t kRiff = 0x52494646;
constexpr int32_t kWave = 0x57415645;
constexpr int32_t kFmt = 0x666D7420;
constexpr int32_t kData = 0x64617461;

// "RIFF", the size field and "WAVE", four bytes each; the first chunk starts right after them.
constexpr int64_t kRiffHeaderBytes = 12;
constexpr int64_t kChunkHeaderBytes = 8;
// Tag, channels, rate, byte rate, block alignment and bits: 2 + 2 + 4 + 4 + 2 + 2 bytes.
constexpr int64_t kFmtFieldBytes = 16;
// WAVE_FORMAT_EXTENSIBLE keeps its real tag in the first two bytes of the
// sub-format GUID, 24 bytes into the fmt body.
constexpr int64_t kSubFormatOffset = 24;
constexpr int64_t kSubFormatEnd = kSubFormatOffset + 2;

constexpr uint16_t kTagPcm = 0x0001;
constexpr uint16_t kTagFloat = 0x0003;
constexpr uint16_t kTagExtensible = 0xFFFE;

// Rates up to this one play as they are. Above it only kDecimatedRate is taken, and it plays at
// this rate by keeping every second frame.
constexpr int32_t kMaxPlayRate = 96000;
constexpr int32_t kDecimatedRate = 192000;
constexpr int kMaxBytesPerSample = 4;
constexpr int kFloatBytes = 4;
// The player indexes playData with a signed 32-bit position.
constexpr uint64_t kMaxValues = std::numeric_limits<int32_t>::max();

constexpr size_t kHugePage = size_t{2} << 20;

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
};

// A linear search of the table; an error with no row gets the fallback, which is static so that
// the returned reference outlives the call.
const Message& messageFor(WavError error) {
  for (const Message& m : kMessages) {
    if (m.error == error) return m;
  }
  static constexpr Message unknown{WavError::none, "Unknown error.", "Unknown error."};
  return unknown;
}

// Both numbers are passed whatever the text uses, since printf ignores surplus arguments. A size
// problem with value 44 and extra 48 reads "Size Error: 0x2C (0x30)". Text past 255 characters
// would be cut.
std::string format(const char* fmt, const WavProblem& problem) {
  char text[256];
  std::snprintf(text, sizeof text, fmt, static_cast<unsigned>(problem.value),
                static_cast<unsigned long>(problem.extra));
  return text;
}

WavProblem fail(WavError error, uint32_t value = 0, uint64_t extra = 0) { return {error, value, extra}; }

// Large buffers are 2 MiB aligned and marked for huge pages: faulting in a
// few hundred MiB of 4 KiB pages costs more than converting the samples.
template <typename T>
std::unique_ptr<T[], FreeDeleter> allocate(uint64_t bytes) {
  // Keeps the rounding below from overflowing, and the cast from losing bits where size_t is 32
  // bits wide.
  if (bytes > std::numeric_limits<size_t>::max() - kHugePage) return nullptr;
  // malloc(0) may return null, so at least one byte is asked for and null means failure alone.
  size_t size = std::max<size_t>(static_cast<size_t>(bytes), 1);
  void* p = nullptr;
  if (size >= kHugePage) {
    // Rounds up to whole huge pages, as aligned_alloc wants a multiple of the alignment: 5 MiB
    // becomes 6 MiB. The memory is not cleared in either branch.
    size = (size + kHugePage - 1) / kHugePage * kHugePage;
    p = std::aligned_alloc(kHugePage, size);
    // Only a hint: if the kernel declines it the buffer works the same, so the result is ignored.
    if (p) madvise(p, size, MADV_HUGEPAGE);
  } else {
    p = std::malloc(size);
  }
  return std::unique_ptr<T[], FreeDeleter>(static_cast<T*>(p));
}

// Spare bytes after the raw data: a 24-bit sample is read with one 4-byte
// load, which for the last sample reaches one byte past the data.
constexpr uint64_t kDecodeSlack = 1;

// memcpy because a 24-bit sample can start at any address, where a direct 32-bit load might be
// misaligned.
inline uint32_t loadLE32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}

// Branch-free: three byte loads per 24-bit sample cost half again as much as
// one 4-byte load whose top byte (the next sample's) is shifted out.
template <int Bytes>
inline int32_t decode(const uint8_t* p) {
  if constexpr (Bytes == 1) {
    // 8-bit samples are unsigned around 0x80; flipping the top bit makes them signed. 0x80 becomes
    // 0, 0xFF becomes 0x7F000000 and 0x00 the lowest int32.
    return static_cast<int32_t>(static_cast<uint32_t>(p[0] ^ 0x80u) << 24);
  } else if constexpr (Bytes == 2) {
    // The sample goes into the upper half: bytes 34 12 give 0x12340000.
    return static_cast<int32_t>((uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 24));
  } else if constexpr (Bytes == 3) {
    // Bytes 56 34 12 and a following 9A load as 0x9A123456; the shift drops the 9A and leaves
    // 0x12345600.
    return static_cast<int32_t>(loadLE32(p) << 8);
  } else {
    return static_cast<int32_t>(loadLE32(p));
  }
}

// Maps -1.0..1.0 to the int32 range: 0.5 becomes 1073741824. The product is taken in double, which
// holds every int32 exactly, so the limits below compare exactly; 1.0 gives 2147483648, one too
// many, and is clamped.
inline int32_t decodeFloat(const uint8_t* p) {
  const uint32_t bits = static_cast<uint32_t>(decode<4>(p));
  float x;
  std::memcpy(&x, &bits, sizeof x);
  const double scaled = static_cast<double>(x) * 2147483648.0;
  // NaN fails both comparisons below and would reach llrint, which has no defined result for it.
  if (std::isnan(scaled)) return 0;
  if (scaled >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (scaled <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(std::llrint(scaled));
}

// Writes frames * channels values to dst. `frames` counts the frames kept, not those in the
// source, which must hold frames * frameStep of them.
template <int Bytes, bool Float = false>
void convert(const uint8_t* src, int32_t* dst, int64_t frames, int channels, int frameStep) {
  const auto one = [](const uint8_t* p) { return Float ? decodeFloat(p) : decode<Bytes>(p); };
  if (frameStep == 1) {
    // Consecutive frames are consecutive samples: one flat loop over the values.
    const int64_t values = frames * channels;
    for (int64_t i = 0; i < values; ++i) dst[i] = one(src + i * Bytes);
    return;
  }
  // Bytes from one kept frame to the next. For 24-bit stereo with a step of 2 that is 2 * 3 * 2 =
  // 12: samples are read at 0 and 3, then at 12 and 15. Skipped frames are dropped, not averaged
  // in.
  const int64_t stride = int64_t{channels} * Bytes * frameStep;
  for (int64_t f = 0; f < frames; ++f, src += stride) {
    for (int c = 0; c < channels; ++c) *dst++ = one(src + c * Bytes);
  }
}

}  // namespace

std::string wavAlertText(const WavProblem& problem) { return format(messageFor(problem.error).alert, problem); }

std::string wavConsoleText(const WavProblem& problem) {
  return format(messageFor(problem.error).console, problem);
}

// For callers that can't go on without the sound: report() doesn't return, so a constructed object
// has been read in full.
wav::wav(const char* path) {
  fp = std::fopen(path, "rb");
  ownsStream_ = fp != nullptr;
  if (WavProblem problem = fp ? read() : fail(WavError::fileRead)) report(problem);
}

wav::~wav() {
  if (fp && ownsStream_) std::fclose(fp);
}

// On failure the half-built object is destroyed on return, and its destructor closes the file.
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
  // The stream stays the caller's: with fp cleared the destructor has nothing to close, on success
  // or failure.
  sound->fp = nullptr;
  if (problem) return nullptr;
  return sound;
}

void wav::report(const WavProblem& problem) {
  ErrAlert::alert("エラー", wavAlertText(problem));
  const std::string line = wavConsoleText(problem);
  std::fputs(line.c_str(), stdout);
  // The size message already ends in a newline; the others get theirs here.
  if (line.empty() || line.back() != '\n') std::fputc('\n', stdout);
  std::fflush(stdout);
  std::exit(1);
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

int32_t wav::readInt() {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const int c = std::fgetc(fp);
    v |= static_cast<uint32_t>(c == EOF ? 0 : c) << (8 * i);
  }
  return static_cast<int32_t>(v);
}

// The result is signed, so a tag such as 0xFFFE comes back as -2 and has to be cast to uint16_t
// before it is compared.
int16_t wav::readShort() {
  uint32_t v = 0;
  for (int i = 0; i < 2; ++i) {
    const int c = std::fgetc(fp);
    v |= static_cast<uint32_t>(c == EOF ? 0 : c) << (8 * i);
  }
  return static_cast<int16_t>(v);
}

WavProblem wav::read() {
  hasFmt = false;
  hasData = false;
  // The length is measured by seeking to the end, so the stream must be seekable; a pipe fails
  // here.
  if (std::fseek(fp, 0, SEEK_END) != 0) return fail(WavError::fileRead);
  const int64_t fileLength = std::ftell(fp);
  if (fileLength < 0 || std::fseek(fp, 0, SEEK_SET) != 0) return fail(WavError::fileRead);

  if (readIntR() != kRiff) return fail(WavError::riffTag);
  // The size field leaves out its own 8-byte header: 36 means a 44-byte file. The sum is kept as
  // int32, so a file of 2 GiB or more can't match its length and fails with WavError::size.
  riffEnd = static_cast<int32_t>(static_cast<uint32_t>(readInt()) + 8u);
  if (int64_t{riffEnd} != fileLength) {
    return fail(WavError::size, static_cast<uint32_t>(riffEnd), static_cast<uint64_t>(fileLength));
  }
  if (readIntR() != kWave) return fail(WavError::waveTag);

  bool isFloat = false;
  // 64-bit, because a chunk may claim nearly 4 GiB and body + size must not wrap back into the
  // file.
  int64_t walk = kRiffHeaderBytes;
  while (walk < riffEnd) {
    // A chunk header cut off by the end of the file ends the walk.
    if (walk + kChunkHeaderBytes > fileLength) break;
    std::fseek(fp, static_cast<long>(walk), SEEK_SET);
    const int32_t id = readIntR();
    const uint32_t size = static_cast<uint32_t>(readInt());
    const int64_t body = walk + kChunkHeaderBytes;
    // Chunks with other identifiers are stepped over.
    if (id == kFmt) {
      if (WavProblem p = readFmt(body, size, fileLength, isFloat)) return p;
    } else if (id == kData) {
      if (!hasFmt) return fail(WavError::fmtBeforeData);
      if (WavProblem p = readData(body, size, fileLength, isFloat)) return p;
    }
    // Advances by the claimed size, not by where reading stopped; each turn seeks afresh, so the
    // chunk readers may leave the stream anywhere.
    walk = body + size;
    // RIFF pads odd chunks with a zero byte; an identifier never starts with 0,
    // so a writer that left the pad out still reads correctly.
    if ((size & 1u) && walk < fileLength) {
      std::fseek(fp, static_cast<long>(walk), SEEK_SET);
      if (std::fgetc(fp) == 0) ++walk;
    }
  }
  if (!hasData) return fail(WavError::noData);
  if (ownsStream_) {
    std::fclose(fp);
    // Keeps the destructor from closing the stream a second time.
    fp = nullptr;
  }
  return {};
}

// The fields are held in locals and stored only after the last check. `isFloat` goes back to
// read(), which passes it on to readData().
WavProblem wav::readFmt(int64_t body, uint32_t size, int64_t fileLength, bool& isFloat) {
  if (body + kFmtFieldBytes > fileLength) return fail(WavError::fmtTruncated);
  std::fseek(fp, static_cast<long>(body), SEEK_SET);
  const int16_t newTag = readShort();
  const int16_t newChannels = readShort();
  const int32_t newRate = readInt();
  const int32_t newByteRate = readInt();
  const int16_t newAlign = readShort();
  const int16_t newBits = readShort();

  if (newRate <= 0) return fail(WavError::sampleRate);
  int32_t newPlayRate = newRate;
  int32_t newStep = 1;
  // 192000 plays as 96000 with a step of 2; 44100 keeps its rate with a step of 1; 176400 is
  // refused.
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
    // The real tag ends at byte 26 of the body, so both the chunk's claimed size and the file must
    // reach that far.
    if (int64_t{size} < kSubFormatEnd || body + kSubFormatEnd > fileLength) {
      return fail(WavError::formatTag, kTagExtensible);
    }
    std::fseek(fp, static_cast<long>(body + kSubFormatOffset), SEEK_SET);
    tag = static_cast<uint16_t>(readShort());
  }
  if (tag != kTagPcm && tag != kTagFloat) return fail(WavError::formatTag, tag);

  // Keeps the tag as written, 0xFFFE for an extensible file; the resolved one survives only in
  // isFloat.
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

// Needs the fields readFmt() stored. read() has checked that the chunk header lies within the
// file, so fileLength - body is not negative.
WavProblem wav::readData(int64_t body, uint32_t size, int64_t fileLength, bool isFloat) {
  if (channels <= 0) return fail(WavError::channels);
  if (blockAlign <= 0) return fail(WavError::blockAlign);
  // The width comes from the block alignment, not bitsPerSample: 24-bit stereo stored in 8-byte
  // frames counts as 4 bytes per sample. One byte shared by two channels gives 0 and is refused
  // below.
  const int bytesPerSample = blockAlign / channels;
  // Float of any other width (64-bit, say) is a format we don't play, not a width.
  if (isFloat && bytesPerSample != kFloatBytes) return fail(WavError::formatTag, kTagFloat);
  if (bytesPerSample < 1 || bytesPerSample > kMaxBytesPerSample) {
    return fail(WavError::sampleWidth, static_cast<uint32_t>(bytesPerSample));
  }

  // Only the bytes the file really holds are read, whatever the chunk claims.
  const uint64_t bytes = std::min<uint64_t>(size, static_cast<uint64_t>(fileLength - body));
  // A partial frame at the end is dropped: 1003 bytes in 4-byte frames make 250.
  const uint64_t frames = bytes / static_cast<uint64_t>(blockAlign);
  // Rounds down, so 5 frames with a step of 2 keep 2 and the conversion stays within the raw data.
  const uint64_t kept = frames / static_cast<uint64_t>(frameStep);
  const uint64_t values = kept * static_cast<uint64_t>(channels);
  // Must come before the casts to int32_t below, which rely on it.
  if (frames > kMaxValues || values > kMaxValues) return fail(WavError::tooLarge);
  fileFrames = static_cast<int32_t>(frames);
  playFrames = static_cast<int32_t>(kept);

  const uint64_t rawBytes = frames * static_cast<uint64_t>(blockAlign);
  auto raw = allocate<uint8_t>(rawBytes + kDecodeSlack);
  if (!raw) return fail(WavError::rawAlloc);
  std::fseek(fp, static_cast<long>(body), SEEK_SET);
  const size_t got = std::fread(raw.get(), 1, rawBytes, fp);
  // Clears what a short read left unfilled and the slack byte, as allocate() doesn't; the
  // conversion then reads no undefined bytes.
  std::memset(raw.get() + got, 0, rawBytes + kDecodeSlack - got);

  SampleArray converted = allocate<int32_t>(values * sizeof(int32_t));
  if (!converted) return fail(WavError::playAlloc);
  const uint8_t* src = raw.get();
  int32_t* dst = converted.get();
  // The width is chosen once here, as a template argument, so the loops over the samples don't
  // test it.
  switch (bytesPerSample) {
    case 1: convert<1>(src, dst, playFrames, channels, frameStep); break;
    case 2: convert<2>(src, dst, playFrames, channels, frameStep); break;
    case 3: convert<3>(src, dst, playFrames, channels, frameStep); break;
    // Only 4 bytes are left, as the width was checked to be 1 to 4.
    default:
      if (isFloat) {
        convert<4, true>(src, dst, playFrames, channels, frameStep);
      } else {
        convert<4>(src, dst, playFrames, channels, frameStep);
      }
      break;
  }
  // Stored only once converted; a second 'data' chunk replaces the samples of the first.
  playData = std::move(converted);
  hasData = true;
  return {};
}
