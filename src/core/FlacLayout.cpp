// SPDX-License-Identifier: MIT
#include "FlacLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Reads a FLAC file's metadata and frame headers and chooses offsets at which separate decoders
// can start. readFlacLayout() runs first, because planFlacParts() needs its STREAMINFO, seek
// points and first frame offset. A later start, whether from a seek point or a byte scan, counts
// only if parseFlacFrameHeader() accepts the bytes there and their blocking strategy matches the
// first frame's. No sample data is decoded.
constexpr int64_t kMagicBytes = 4;
constexpr int64_t kBlockHeaderBytes = 4;
constexpr int64_t kStreamInfoBytes = 34;
constexpr int64_t kSeekPointBytes = 18;
constexpr int kTypeStreamInfo = 0;
constexpr int kTypeSeekTable = 3;
constexpr int kTypeInvalid = 127;
constexpr uint64_t kPlaceholderPoint = 0xFFFFFFFFFFFFFFFFull;
// The ID3v2 header: "ID3", version, flags, a 28-bit size in 7-bit bytes.
constexpr int64_t kId3HeaderBytes = 10;
constexpr int64_t kId3FooterBytes = 10;
constexpr int kMaxChannels = 8;
constexpr int kMinBits = 4;
constexpr int kMaxBits = 32;
constexpr uint32_t kMinBlock = 16;
// The longest frame header: 2 sync, 2 codes, 7 number, 2 block size, 2 rate, 1 CRC.
constexpr int64_t kMaxHeaderBytes = 16;
// How far after an even cut a frame start is looked for.
constexpr int64_t kSearchWindow = int64_t{1} << 20;
constexpr int64_t kSearchBuffer = int64_t{64} << 10;

uint64_t bigEndian(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

bool parseStreamInfo(const uint8_t* b, FlacStreamInfo& info) {
  info.minBlock = static_cast<uint32_t>(bigEndian(b, 2));
  info.maxBlock = static_cast<uint32_t>(bigEndian(b + 2, 2));
  // These 8 bytes pack, from the top, 20 bits of sample rate, 3 of channels less one, 5 of bits
  // per sample less one and 36 of total samples. Stereo at 16 bits is thus stored as 1 and 15.
  const uint64_t packed = bigEndian(b + 10, 8);
  info.sampleRate = static_cast<uint32_t>(packed >> 44);
  info.channels = static_cast<int>((packed >> 41) & 0x7) + 1;
  info.bits = static_cast<int>((packed >> 36) & 0x1F) + 1;
  info.totalSamples = packed & 0xFFFFFFFFFull;
  std::memcpy(info.md5, b + 18, sizeof info.md5);
  return info.sampleRate > 0 && info.channels <= kMaxChannels && info.bits >= kMinBits && info.bits <= kMaxBits &&
         info.maxBlock >= kMinBlock && info.minBlock <= info.maxBlock;
}

// After an ID3v2 tag, if the file starts with one.
int64_t magicOffset(const ByteSource& source) {
  uint8_t h[kId3HeaderBytes];
  if (!source.readAll(0, h, kId3HeaderBytes) || std::memcmp(h, "ID3", 3) != 0) return 0;
  // Each size byte carries 7 bits, so 0, 0, 2, 1 means 2 * 128 + 1 = 257. The size leaves out the
  // header and footer: the magic then lies at 267, or at 277 when the footer flag is set.
  const int64_t size = (int64_t{h[6]} & 0x7F) << 21 | (int64_t{h[7]} & 0x7F) << 14 | (int64_t{h[8]} & 0x7F) << 7 |
                       (int64_t{h[9]} & 0x7F);
  return kId3HeaderBytes + size + ((h[5] & 0x10) ? kId3FooterBytes : 0);
}

void readSeekTable(const ByteSource& source, int64_t at, int64_t length, FlacLayout& layout) {
  std::vector<uint8_t> table(static_cast<size_t>(length));
  // A table that can't be read is no fault: planFlacParts() then searches for frames instead.
  if (!source.readAll(at, table.data(), length)) return;
  for (int64_t p = 0; p + kSeekPointBytes <= length; p += kSeekPointBytes) {
    const uint64_t sample = bigEndian(&table[static_cast<size_t>(p)], 8);
    // Placeholders only reserve room in the table and point to no frame.
    if (sample == kPlaceholderPoint) continue;
    layout.seekPoints.push_back({sample, bigEndian(&table[static_cast<size_t>(p + 8)], 8)});
  }
}

// The CRC-8 of frame headers: polynomial 0x07, highest bit first, starting from 0.
uint8_t crc8(const uint8_t* p, int64_t n) {
  uint8_t crc = 0;
  for (int64_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b) crc = static_cast<uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

// FLAC's UTF-8-like number: 1 to 7 bytes; false when malformed.
bool readCodedNumber(const uint8_t* p, int64_t n, int64_t& at, uint64_t& value) {
  if (at >= n) return false;
  const uint8_t first = p[at++];
  int more = 0;
  if (first < 0x80) {
    value = first;
    return true;
  } else if ((first & 0xE0) == 0xC0) {
    more = 1, value = first & 0x1F;
  } else if ((first & 0xF0) == 0xE0) {
    more = 2, value = first & 0x0F;
  } else if ((first & 0xF8) == 0xF0) {
    more = 3, value = first & 0x07;
  } else if ((first & 0xFC) == 0xF8) {
    more = 4, value = first & 0x03;
  } else if ((first & 0xFE) == 0xFC) {
    more = 5, value = first & 0x01;
  } else if (first == 0xFE) {
    more = 6, value = 0;
  } else {
    return false;
  }
  // Each following byte must begin with the bits 10 and adds 6 more. The bytes C4 80 give 4, then
  // 4 * 64 + 0 = 256. `at` ends up just past the number.
  for (int i = 0; i < more; ++i) {
    if (at >= n || (p[at] & 0xC0) != 0x80) return false;
    value = value << 6 | (p[at++] & 0x3F);
  }
  return true;
}

constexpr uint32_t kRates[12] = {0, 88200, 176400, 192000, 8000, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
constexpr int kBits[8] = {0, 8, 12, -1, 16, 20, 24, 32};

}  // namespace

bool readFlacLayout(const ByteSource& source, FlacLayout& layout, std::string& fault) {
  const int64_t length = source.length();
  layout.magicAt = magicOffset(source);
  uint8_t magic[kMagicBytes];
  if (!source.readAll(layout.magicAt, magic, kMagicBytes) || std::memcmp(magic, "fLaC", 4) != 0) {
    fault = "it doesn't start with \"fLaC\"";
    return false;
  }
  int64_t at = layout.magicAt + kMagicBytes;
  bool last = false;
  bool first = true;
  while (!last) {
    uint8_t h[kBlockHeaderBytes];
    if (at + kBlockHeaderBytes > length || !source.readAll(at, h, kBlockHeaderBytes)) {
      fault = "its metadata runs past the end of the file";
      return false;
    }
    // The top bit marks the last metadata block; the frames begin right after it.
    last = h[0] & 0x80;
    const int type = h[0] & 0x7F;
    const int64_t size = static_cast<int64_t>(bigEndian(h + 1, 3));
    const int64_t body = at + kBlockHeaderBytes;
    if (body + size > length) {
      fault = "its metadata runs past the end of the file";
      return false;
    }
    // STREAMINFO must come first and only once. The comparison catches both a first block of
    // another type and a second STREAMINFO further on.
    if (first != (type == kTypeStreamInfo) || type == kTypeInvalid) {
      fault = first ? "it has no STREAMINFO block" : "a metadata block is damaged";
      return false;
    }
    if (type == kTypeStreamInfo) {
      // The block header is kept too, since FlacPart hands these bytes to decoders that start in
      // the middle of the file.
      std::memcpy(layout.info.block, h, kBlockHeaderBytes);
      if (size != kStreamInfoBytes || !source.readAll(body, layout.info.block + kBlockHeaderBytes, size) ||
          !parseStreamInfo(layout.info.block + kBlockHeaderBytes, layout.info)) {
        fault = "its STREAMINFO block is damaged";
        return false;
      }
    } else if (type == kTypeSeekTable) {
      readSeekTable(source, body, size, layout);
    }
    first = false;
    at = body + size;
  }
  layout.firstFrame = at;
  uint8_t sync[2];
  // The first frame's sync bytes tell the blocking strategy by their lowest bit. Only when they
  // can't be read or aren't a sync code do the block size limits decide: equal limits mean fixed
  // blocks.
  layout.variableBlocks = source.readAll(at, sync, 2) && sync[0] == 0xFF && (sync[1] & 0xFE) == 0xF8
                              ? (sync[1] & 1) != 0
                              : layout.info.minBlock != layout.info.maxBlock;
  return true;
}

bool parseFlacFrameHeader(const uint8_t* p, int64_t n, const FlacStreamInfo& info, FlacFrameHeader& header) {
  // The shortest header has 4 fixed bytes, a 1-byte number and the CRC. Fields of `header` may be
  // set before a later check fails, so it means something only when this returns true.
  if (n < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8) return false;
  header.variable = p[1] & 1;
  const int blockCode = p[2] >> 4, rateCode = p[2] & 0xF;
  const int channelCode = p[3] >> 4, bitsCode = (p[3] >> 1) & 0x7;
  // Reserved codes are refused at once, which weeds out many chance sync patterns in compressed
  // data.
  if (blockCode == 0 || rateCode == 0xF || channelCode > 10 || kBits[bitsCode] < 0 || (p[3] & 1)) return false;
  int64_t at = 4;
  uint64_t number = 0;
  if (!readCodedNumber(p, n, at, number)) return false;
  uint32_t block = 0;
  // Codes 2 to 5 give 576 to 4608 samples, codes 8 to 15 give 256 to 32768. Codes 6 and 7 leave 0
  // here, as their size follows the coded number.
  if (blockCode == 1) block = 192;
  else if (blockCode <= 5) block = 576u << (blockCode - 2);
  else if (blockCode >= 8) block = 256u << (blockCode - 8);
  const int extraBlock = blockCode == 6 ? 1 : blockCode == 7 ? 2 : 0;
  const int extraRate = rateCode == 12 ? 1 : rateCode >= 13 ? 2 : 0;
  // Makes sure that the extra fields and the CRC byte after them lie within the `n` bytes before
  // any is read.
  if (at + extraBlock + extraRate + 1 > n) return false;
  // The size is stored less one, so the bytes 0F FF mean 4096 samples.
  if (extraBlock) block = static_cast<uint32_t>(bigEndian(p + at, extraBlock)) + 1;
  at += extraBlock;
  // Code 12 stores the rate in kHz, 13 in Hz and 14 in tens of Hz: with code 14, a stored 4410
  // becomes 44100.
  uint32_t rate = rateCode < 12 ? kRates[rateCode] : static_cast<uint32_t>(bigEndian(p + at, extraRate));
  if (rateCode == 12) rate *= 1000;
  if (rateCode == 14) rate *= 10;
  at += extraRate;
  if (crc8(p, at) != p[at]) return false;
  // Codes 8 to 10 are the ways of storing a stereo pair as a difference, so they mean two
  // channels.
  const int channels = channelCode < 8 ? channelCode + 1 : 2;
  // Zero codes mean "as STREAMINFO says".
  if (channels != info.channels || (bitsCode != 0 && kBits[bitsCode] != info.bits) ||
      (rateCode != 0 && rate != info.sampleRate) || block > info.maxBlock) {
    return false;
  }
  header.blockSize = block;
  // A fixed-size stream numbers its frames, and only the last may be shorter than maxBlock. With
  // blocks of 4096, frame 10 starts at sample 40960.
  header.firstSample = header.variable ? number : number * info.maxBlock;
  return true;
}

namespace {

// The first frame header at or after `from`, before `limit`.
bool findFrame(const ByteSource& source, const FlacStreamInfo& info, bool variable, int64_t from, int64_t limit,
               FlacPartStart& found) {
  // The buffer reaches kMaxHeaderBytes beyond each step, so that a header that starts near the end
  // of one step is still seen whole.
  std::vector<uint8_t> buffer(static_cast<size_t>(kSearchBuffer + kMaxHeaderBytes));
  for (int64_t at = from; at < limit; at += kSearchBuffer) {
    const int64_t got = source.readAt(at, buffer.data(), std::min(kSearchBuffer + kMaxHeaderBytes, limit - at));
    if (got <= 0) return false;
    for (int64_t i = 0; i + 1 < got && i < kSearchBuffer; ++i) {
      if (buffer[static_cast<size_t>(i)] != 0xFF) continue;
      FlacFrameHeader h;
      // Two sync bytes often turn up by chance in compressed data; the CRC, the stream's own
      // fields and the blocking strategy must agree as well.
      if (parseFlacFrameHeader(&buffer[static_cast<size_t>(i)], got - i, info, h) && h.variable == variable) {
        found = {at + i, h.firstSample};
        return true;
      }
    }
  }
  return false;
}

bool headerAt(const ByteSource& source, const FlacStreamInfo& info, bool variable, int64_t at, FlacFrameHeader& h) {
  uint8_t b[kMaxHeaderBytes];
  const int64_t got = source.readAt(at, b, kMaxHeaderBytes);
  return got > 0 && parseFlacFrameHeader(b, got, info, h) && h.variable == variable;
}

}  // namespace

std::vector<FlacPartStart> planFlacParts(const ByteSource& source, const FlacLayout& layout, int parts,
                                         double growth) {
  const FlacStreamInfo& info = layout.info;
  std::vector<FlacPartStart> starts;
  FlacFrameHeader first;
  // The strategy is taken from the header itself by trying both, whatever layout.variableBlocks
  // says.
  if (!headerAt(source, info, false, layout.firstFrame, first) &&
      !headerAt(source, info, true, layout.firstFrame, first)) {
    // Without a readable first header there is nothing to check later ones against, so everything
    // stays one part, counted from sample 0.
    return {{layout.firstFrame, 0}};
  }
  starts.push_back({layout.firstFrame, first.firstSample});
  const int64_t end = source.length();
  const int64_t span = end - layout.firstFrame;
  // The share before cut k: (growth^k - 1) / (growth^parts - 1), or k / parts.
  std::vector<int64_t> cuts;
  for (int k = 1; k <= parts; ++k) {
    // Growth 2 with 3 parts gives shares of 1/7, 3/7 and 7/7, so the parts are in the ratio 1 : 2
    // : 4. Growth 1 needs its own case because the formula would divide 0 by 0.
    const double share = growth == 1.0 ? double(k) / parts : (std::pow(growth, k) - 1) / (std::pow(growth, parts) - 1);
    cuts.push_back(layout.firstFrame + static_cast<int64_t>(static_cast<double>(span) * share));
  }
  for (int k = 1; k < parts; ++k) {
    // Each part starts between its cut and the next one's.
    const int64_t target = cuts[static_cast<size_t>(k - 1)];
    // Stopping at the next cut keeps the starts in order, and the window bounds how much is read
    // when no frame turns up.
    const int64_t limit = std::min(cuts[static_cast<size_t>(k)], target + kSearchWindow);
    FlacPartStart next{-1, 0};
    // The first seek point there whose frame is there.
    const FlacSeekPoint* best = nullptr;
    for (const FlacSeekPoint& point : layout.seekPoints) {
      // The clamp keeps a damaged table's huge offset from overflowing the sum; such a point then
      // falls outside the range.
      const int64_t at = layout.firstFrame + static_cast<int64_t>(std::min<uint64_t>(point.offset, INT64_MAX / 2));
      if (at < target || at >= limit) continue;
      if (!best || point.offset < best->offset) best = &point;
    }
    FlacFrameHeader h;
    // A seek point is used only if a frame header lies there and starts at the very sample the
    // table names. Otherwise the bytes after the cut are searched.
    if (best && headerAt(source, info, first.variable, layout.firstFrame + int64_t(best->offset), h) &&
        h.firstSample == best->sample) {
      next = {layout.firstFrame + static_cast<int64_t>(best->offset), h.firstSample};
    } else if (!findFrame(source, info, first.variable, target, limit, next)) {
      // This cut is dropped, so fewer parts come back.
      continue;
    }
    // Parts in order of offset and of sample, none empty.
    if (next.offset > starts.back().offset && next.firstSample > starts.back().firstSample) starts.push_back(next);
  }
  return starts;
}
