// SPDX-License-Identifier: MIT
#include "AiffReader.h"

#include "ByteSource.h"
#include "DataChunkReader.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Turns an AIFF or AIFF-C stream into a wav, checking the headers step by step before any sample
// is read. readAiff takes the FORM header, findChunks walks the chunks to note where COMM and SSND
// lie, and readComm validates the sound's shape, on which the later division and narrowing casts
// rely. The frame count is then cut to what the file holds, and DataChunkReader fetches the
// values. A step that fails leaves its reason in `problem` and ends the read with null.
constexpr int64_t kFormHeaderBytes = 12;  // "FORM", size, "AIFF" or "AIFC"
constexpr int64_t kChunkHeaderBytes = 8;
constexpr int64_t kCommBytes = 18;       // channels, frames, sample size, rate
constexpr int64_t kCommAifcBytes = 22;   // and the compression type
constexpr int64_t kSsndHeaderBytes = 8;  // offset, block size
// A frame's bytes are held in 16 bits, as a WAV file's block alignment is.
constexpr int64_t kMaxFrameBytes = INT16_MAX;
constexpr int kMinBits = 1;
constexpr int kMaxBits = 32;
// The 80-bit extended rate: its exponent's bias, and the mantissa's 63 bits below the point.
constexpr int kExtendedBias = 16383;
constexpr int kMantissaBits = 63;

// The bytes are widened to uint32_t before the shift, since a top byte of 0x80 or more shifted as
// an int would reach the sign bit.
uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
int16_t be16(const uint8_t* p) { return static_cast<int16_t>(uint16_t{p[0]} << 8 | p[1]); }

// The rate in whole hertz, or 0 when it isn't a whole number from 1 to 2^31 - 1.
int32_t wholeRate(const uint8_t* p) {
  const int exponent = (p[0] & 0x7F) << 8 | p[1];
  uint64_t mantissa = 0;
  for (int i = 2; i < 10; ++i) mantissa = mantissa << 8 | p[i];
  if ((p[0] & 0x80) || mantissa == 0) return 0;
  // For 44100 the exponent field is 16398 and the mantissa 0xAC44 << 48, so shift is 16398 - 16383
  // - 63 = -48 and the value 0xAC44.
  const int shift = exponent - kExtendedBias - kMantissaBits;  // value = mantissa * 2^shift
  // A shift of 0 or more is far beyond any int32_t rate, and one below -63 leaves less than 1 Hz.
  // Past this line, both shifts by -shift stay within 64 bits.
  if (shift >= 0 || shift < -kMantissaBits) return 0;
  const uint64_t whole = mantissa >> -shift;
  // Shifting back shows whether a fraction was cut off: 22050.5 Hz would lose its half and is
  // refused.
  if ((whole << -shift) != mantissa || whole > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return 0;
  return static_cast<int32_t>(whole);
}

// Bytes that aren't printable ASCII become '?', so the code can go into a message as it is.
std::string fourCC(const uint8_t* p) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += (p[i] >= 0x20 && p[i] < 0x7F) ? static_cast<char>(p[i]) : '?';
  return s;
}

// A body of -1 means the chunk hasn't been met; a chunk that was met can still have size 0.
struct Chunk {
  int64_t body = -1;
  int64_t size = 0;
  bool found() const { return body >= 0; }
};

struct Comm {
  int channels = 0;
  uint32_t frames = 0;
  int bits = 0;
  int32_t rate = 0;
  bool bigEndian = true;
};

// For problems without a system error; where errno matters, the braces are written out with it as
// the fourth value.
WavProblem fail(WavError error, uint64_t value = 0, uint64_t extra = 0) { return {error, value, extra}; }

// The first COMM and SSND chunks within the FORM; every chunk is padded to
// an even size.
WavProblem findChunks(const ByteSource& source, int64_t formEnd, Chunk& comm, Chunk& ssnd) {
  for (int64_t at = kFormHeaderBytes; at + kChunkHeaderBytes <= formEnd;) {
    uint8_t h[kChunkHeaderBytes];
    if (!source.readAll(at, h, kChunkHeaderBytes)) return {WavError::fileRead, 0, 0, errno};
    // Held in 64 bits, so a size near 2^32 can't wrap the position. Each turn moves on by at least
    // the 8 header bytes, so the walk ends.
    const int64_t size = be32(h + 4);
    const Chunk chunk{at + kChunkHeaderBytes, size};
    if (std::memcmp(h, "COMM", 4) == 0 && !comm.found()) comm = chunk;
    if (std::memcmp(h, "SSND", 4) == 0 && !ssnd.found()) ssnd = chunk;
    // The size leaves out the pad byte: a body at 20 with size 5 is followed by a header at 26. A
    // size that runs past the FORM just ends the walk, so a noted chunk must still be checked
    // against the file's length.
    at = chunk.body + size + (size & 1);
  }
  return {};
}

WavProblem readComm(const ByteSource& source, const Chunk& chunk, bool aifc, int64_t fileLength, Comm& comm) {
  const int64_t need = aifc ? kCommAifcBytes : kCommBytes;
  uint8_t b[kCommAifcBytes];
  if (chunk.size < need || chunk.body + need > fileLength || !source.readAll(chunk.body, b, need)) {
    return fail(WavError::aiffCommTruncated);
  }
  comm.channels = be16(b);
  comm.frames = be32(b + 2);
  comm.bits = be16(b + 6);
  comm.rate = wholeRate(b + 8);
  if (comm.channels <= 0) return fail(WavError::aiffChannels);
  if (comm.bits < kMinBits || comm.bits > kMaxBits) {
    // Going through uint16_t reports the field as it is stored: -1 is shown as 65535, not as a
    // huge 64-bit number.
    return fail(WavError::aiffSampleSize, static_cast<uint64_t>(static_cast<uint16_t>(comm.bits)));
  }
  // Samples take whole bytes, so 20 bits count as 3. At 24 bits, 10922 channels make 32766 bytes
  // and pass, while 10923 make 32769 and don't.
  if (int64_t{comm.channels} * ((comm.bits + 7) / 8) > kMaxFrameBytes) {
    return fail(WavError::aiffTooManyChannels, static_cast<uint64_t>(comm.channels));
  }
  if (comm.rate <= 0) return fail(WavError::aiffSampleRate);
  // Only AIFF-C carries a compression type. NONE and twos keep the big-endian default, as plain
  // AIFF does, and only sowt turns it off.
  if (aifc) {
    const uint8_t* type = b + kCommBytes;
    if (std::memcmp(type, "sowt", 4) == 0) {
      comm.bigEndian = false;
    } else if (std::memcmp(type, "NONE", 4) != 0 && std::memcmp(type, "twos", 4) != 0) {
      WavProblem p = fail(WavError::aiffCompression);
      p.text = fourCC(type);
      return p;
    }
  }
  if (!playableRate(comm.rate)) return fail(WavError::rateNotPlayable, static_cast<uint64_t>(comm.rate));
  return {};
}

}  // namespace

std::unique_ptr<wav> readAiff(FILE* stream, WavProblem& problem, int64_t maxValues) {
  const ByteSource source(stream);
  const int64_t length = source.length();
  uint8_t form[kFormHeaderBytes];
  if (length < kFormHeaderBytes || !source.readAll(0, form, kFormHeaderBytes)) {
    problem = {WavError::fileRead, 0, 0, errno};
    return nullptr;
  }
  const bool aifc = std::memcmp(form + 8, "AIFC", 4) == 0;
  // The FORM's size doesn't count its own first 8 bytes: a size of 46 means the form ends at 54.
  // Bytes after that end are ignored, but a file shorter than it is refused.
  const int64_t formEnd = int64_t{be32(form + 4)} + kChunkHeaderBytes;
  if (formEnd > length) {
    problem = fail(WavError::aiffSize, static_cast<uint64_t>(formEnd), static_cast<uint64_t>(length));
    return nullptr;
  }
  Chunk commChunk, ssnd;
  Comm comm;
  if ((problem = findChunks(source, formEnd, commChunk, ssnd))) return nullptr;
  if (!commChunk.found()) {
    problem = fail(WavError::aiffNoComm);
    return nullptr;
  }
  if ((problem = readComm(source, commChunk, aifc, length, comm))) return nullptr;
  // The samples start `offset` bytes into the SSND data; only what the file holds is read.
  int64_t dataAt = 0, bytes = 0;
  // A missing SSND is accepted only when COMM promises no frames. One too short for its own header
  // leaves `bytes` at 0, so no frame is read.
  if (ssnd.found()) {
    uint8_t h[kSsndHeaderBytes];
    if (ssnd.size >= kSsndHeaderBytes && ssnd.body + kSsndHeaderBytes <= length &&
        source.readAll(ssnd.body, h, kSsndHeaderBytes)) {
      dataAt = ssnd.body + kSsndHeaderBytes + be32(h);
      // With a body at 100, size 1008 and offset 0, the samples start at 108 and run for 1000
      // bytes. An offset past the end would give a negative count, which becomes 0.
      bytes = std::max<int64_t>(0, std::min(ssnd.body + ssnd.size, length) - dataAt);
    }
  } else if (comm.frames > 0) {
    problem = fail(WavError::aiffNoSsnd);
    return nullptr;
  }
  const int bytesPerSample = (comm.bits + 7) / 8;
  const int64_t frameBytes = int64_t{comm.channels} * bytesPerSample;
  // An incomplete last frame is dropped: 1000 bytes of 6-byte frames give 166. readComm has made
  // sure that frameBytes is at least 1.
  const int64_t frames = std::min<int64_t>(comm.frames, bytes / frameBytes);
  // Checked before the values are read. The product is formed in 64 bits and can't overflow, as
  // channels is at most 32767.
  if (frames > std::numeric_limits<int32_t>::max() || frames * comm.channels > maxValues) {
    problem = fail(WavError::tooLarge);
    return nullptr;
  }
  SampleLayout layout;
  layout.channels = comm.channels;
  layout.bytesPerSample = bytesPerSample;
  layout.bigEndian = comm.bigEndian;
  // AIFF stores samples of 8 bits or fewer as signed numbers, unlike WAV, whose 8-bit samples are
  // unsigned.
  layout.signedBytes = true;
  DecodedSound sound;
  const DataChunkReader reader(stream, dataAt, layout, frames);
  if (const WavError e = reader.read(sound.values, &sound.usedBits); e != WavError::none) {
    problem = {e, 0, 0, e == WavError::dataRead ? reader.systemError() : 0};
    return nullptr;
  }
  sound.format = aifc ? SoundFormat::aifc : SoundFormat::aiff;
  sound.channels = static_cast<int16_t>(comm.channels);
  sound.sampleRate = comm.rate;
  // The width COMM states, not the stored one: a 12-bit sound reports 12 though each sample takes
  // 2 bytes.
  sound.bitsPerSample = static_cast<int16_t>(comm.bits);
  sound.frames = frames;
  return wav::fromDecoded(std::move(sound), problem);
}
