// SPDX-License-Identifier: MIT
#include "FlacPart.h"

#include <FLAC/stream_decoder.h>

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Decodes one stretch of a FLAC file with libFLAC and puts the samples at their own places in a
// shared target. run() drives the decoder, whose callbacks return to the part through the client
// pointer: readInto() supplies bytes and write() stores frames. An error is only held pending
// until the next frame, or the end of the stream, shows where the damage begins. Progress is
// published through `done` and then `finished`.
constexpr int64_t kPrefixBytes = 4 + 4 + 34;  // "fLaC" and the STREAMINFO block

struct DecoderDeleter {
  void operator()(FLAC__StreamDecoder* d) const {
    FLAC__stream_decoder_finish(d);
    FLAC__stream_decoder_delete(d);
  }
};

FlacPart& partOf(void* client) { return *static_cast<FlacPart*>(client); }

FLAC__StreamDecoderReadStatus onRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client) {
  const int64_t got = partOf(client).readInto(buffer, static_cast<int64_t>(*bytes));
  if (got < 0) {
    *bytes = 0;
    return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
  }
  *bytes = static_cast<size_t>(got);
  return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus onWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                       const FLAC__int32* const buffer[], void* client) {
  // The decoder turns frame numbers into sample numbers before it calls us.
  const FLAC__FrameHeader& h = frame->header;
  const bool ok = partOf(client).write(h.number.sample_number, h.blocksize, static_cast<int>(h.channels),
                                       static_cast<int>(h.bits_per_sample), buffer);
  return ok ? FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE : FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
}

void onMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* client) {
  if (block->type != FLAC__METADATA_TYPE_VORBIS_COMMENT) return;
  const FLAC__StreamMetadata_VorbisComment& vc = block->data.vorbis_comment;
  for (FLAC__uint32 i = 0; i < vc.num_comments; ++i) {
    partOf(client).comment(reinterpret_cast<const char*>(vc.comments[i].entry), vc.comments[i].length);
  }
}

void onError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) { partOf(client).error(); }

// A channel count fixed at compile time lets the inner loop be unrolled; 0 takes the count from
// `channels`. The result has every bit set that any sample used, which shows how many low bits
// stay empty.
template <int Channels>
uint32_t interleave(const int32_t* const* in, int32_t* out, int64_t n, int channels, int shift) {
  const int count = Channels > 0 ? Channels : channels;
  uint32_t used = 0;
  for (int64_t i = 0; i < n; ++i) {
    for (int c = 0; c < count; ++c) {
      // Shifted as unsigned, so that negative samples move up without undefined behaviour. With a
      // shift of 16, a sample of 1 becomes 65536.
      const uint32_t v = static_cast<uint32_t>(in[c][i]) << shift;
      out[i * count + c] = static_cast<int32_t>(v);
      used |= v;
    }
  }
  return used;
}

}  // namespace

FlacPart::FlacPart(const ByteSource& source, const FlacLayout& layout, int64_t begin, int64_t end, bool fromFileStart,
                   uint64_t expectedFirstSample, FlacTarget& target)
    : source_(source),
      layout_(layout),
      begin_(begin),
      end_(end),
      fromFileStart_(fromFileStart),
      target_(target),
      expected_(static_cast<int64_t>(expectedFirstSample)) {}

int64_t FlacPart::readInto(uint8_t* buffer, int64_t capacity) {
  int64_t given = 0;
  // A decoder can't begin at a bare frame, so a part from the middle of the file is given a stream
  // start first. It may take several calls when `capacity` is small.
  if (!fromFileStart_ && position_ < kPrefixBytes) {
    // "fLaC", then the STREAMINFO block marked as the last one.
    uint8_t prefix[kPrefixBytes];
    std::memcpy(prefix, "fLaC", 4);
    std::memcpy(prefix + 4, layout_.info.block, sizeof layout_.info.block);
    // Without the last-block flag the decoder would take the first frame for another metadata
    // block.
    prefix[4] |= 0x80;
    given = std::min(capacity, kPrefixBytes - position_);
    std::memcpy(buffer, prefix + position_, static_cast<size_t>(given));
    position_ += given;
    return given;
  }
  // position_ counts the bytes handed over, the 42 prefix bytes included. With begin_ at 1000,
  // position 42 reads file offset 1000. A part from the file's start reads from offset 0, metadata
  // and all.
  const int64_t at = fromFileStart_ ? position_ : begin_ + position_ - kPrefixBytes;
  const int64_t n = std::min(capacity, end_ - at);
  if (n <= 0) return 0;
  given = source_.readAt(at, buffer, n);
  if (given < 0) {
    readFailed = true;
    return -1;
  }
  position_ += given;
  return given;
}

void FlacPart::damage(int64_t at) {
  // Only the first damage is kept. write() calls this before it counts the current frame, so that
  // frame is not among those before it.
  if (damagedAt < 0) {
    damagedAt = at;
    framesBeforeDamage = frames;
  }
}

bool FlacPart::makeRoom(int64_t needed) {
  if (needed <= target_.frames) return true;
  // A target of fixed size is not an error: write() then cuts the frame to the room left.
  if (!target_.growable) return false;
  if (needed > target_.maxFrames) {
    target_.grownTooLarge = true;
    return false;
  }
  // At least doubling keeps reallocations few: 1000 frames that need 1100 become 2000, but never
  // more than maxFrames.
  const int64_t frames = std::min(target_.maxFrames, std::max(needed, target_.frames * 2));
  const size_t bytes = static_cast<size_t>(frames) * static_cast<size_t>(target_.channels) * sizeof(int32_t);
  void* grown = std::realloc(target_.values, bytes);
  // On failure realloc leaves the old block valid, and target_.values still holds it.
  if (!grown) {
    target_.outOfMemory = true;
    return false;
  }
  target_.values = static_cast<int32_t*>(grown);
  // Frames that never come stay silent.
  std::memset(target_.values + target_.frames * target_.channels, 0,
              static_cast<size_t>((frames - target_.frames) * target_.channels) * sizeof(int32_t));
  target_.frames = frames;
  return true;
}

bool FlacPart::write(uint64_t first, uint32_t blockSize, int channelCount, int bits, const int32_t* const* channels) {
  // The clamp keeps a damaged sample number from overflowing when the block size is added.
  const int64_t start = static_cast<int64_t>(std::min<uint64_t>(first, INT64_MAX / 2));
  // A frame that disagrees with STREAMINFO can't be placed among the others.
  if (channelCount != target_.channels || bits != 32 - target_.shift) {
    // The frame is skipped but decoding goes on; the next frame that fits records the damage.
    pendingError_ = true;
    return true;
  }
  if (firstSample < 0) {
    firstSample = start;
    cleanStart = !pendingError_;
  }
  // An error since the last frame: either this frame failed its CRC (libFLAC
  // hands it over as silence) or frames were lost before it.
  if (pendingError_ || start != expected_) damage(std::min(start, expected_));
  pendingError_ = false;
  if (start < expected_) return true;  // a frame from before: not ours to write again
  ++frames;
  int64_t n = blockSize;
  // Past the end of a fixed target the frame is cut, down to nothing if need be. Only a growable
  // target that can't grow stops the decoder.
  if (!makeRoom(start + n)) {
    if (target_.grownTooLarge || target_.outOfMemory) return false;
    n = std::max<int64_t>(0, target_.frames - start);
  }
  // Placed by its own number, so lost frames leave a gap and don't shift what follows. If 8192 was
  // expected and 12288 comes, it is written at 12288 and the damage is set at 8192.
  int32_t* out = target_.values + start * target_.channels;
  switch (target_.channels) {
    case 1: used |= interleave<1>(channels, out, n, 1, target_.shift); break;
    case 2: used |= interleave<2>(channels, out, n, 2, target_.shift); break;
    default: used |= interleave<0>(channels, out, n, target_.channels, target_.shift); break;
  }
  expected_ = start + blockSize;
  endSample = expected_;
  // Stored after the samples with release order, so whoever loads `done` with acquire order also
  // sees the samples written before it.
  done.store(std::min(expected_, target_.frames), std::memory_order_release);
  return true;
}

void FlacPart::comment(const char* entry, uint32_t length) {
  if (!entry || length == 0) return;
  // The search is bounded by `length`, and only the first '=' separates: "title=A=B" has the value
  // "A=B".
  const char* eq = static_cast<const char*>(std::memchr(entry, '=', length));
  if (!eq) return;
  const size_t name = static_cast<size_t>(eq - entry);
  const std::string value(eq + 1, entry + length);
  for (auto [field, tag] : {std::pair{"TITLE", &tags.title}, {"ARTIST", &tags.artist}, {"ALBUM", &tags.album}}) {
    // Names match in any letter case and the first non-empty value wins. Comparing lengths first
    // keeps "TITLESORT" from passing as "TITLE".
    if (name == std::strlen(field) && strncasecmp(entry, field, name) == 0 && tag->empty()) *tag = value;
  }
}

bool FlacPart::run() {
  const std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder(FLAC__stream_decoder_new());
  bool ok = decoder != nullptr;
  if (ok) {
    FLAC__stream_decoder_set_md5_checking(decoder.get(), false);  // the whole sound's MD5 is checked by the reader
    // libFLAC passes on only STREAMINFO unless asked. Other parts see no comments, as their
    // made-up prefix has none.
    if (fromFileStart_) FLAC__stream_decoder_set_metadata_respond(decoder.get(), FLAC__METADATA_TYPE_VORBIS_COMMENT);
    ok = FLAC__stream_decoder_init_stream(decoder.get(), onRead, nullptr, nullptr, nullptr, nullptr, onWrite,
                                          onMetadata, onError, this) == FLAC__STREAM_DECODER_INIT_STATUS_OK;
  }
  // The return value is not used: the flags checked at the end tell of failed reads and memory,
  // and damage alone doesn't make run() fail.
  if (ok) FLAC__stream_decoder_process_until_end_of_stream(decoder.get());
  // An error after the last frame: what should have followed it is damaged,
  // unless all the stream's samples are there (junk after the end, such as
  // an ID3v1 tag, harms nothing).
  if (pendingError_ && !target_.growable && expected_ < target_.frames) damage(expected_);
  endSample = expected_;
  done.store(std::min(expected_, target_.frames), std::memory_order_release);
  // Set last, so that a thread that sees `finished` with acquire order also sees the final
  // endSample and `done`.
  finished.store(true, std::memory_order_release);
  return ok && !readFailed && !target_.grownTooLarge && !target_.outOfMemory;
}
