// SPDX-License-Identifier: MIT
#pragma once

// The reference decoders the readers are compared with, value for value:
// libFLAC's own file decoder, one frame after another, and libsndfile. Both
// give left-justified 32-bit values, as the player holds them.

#include <FLAC/stream_decoder.h>
#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace peers {

struct FlacDecode {
  bool ok = false;
  int channels = 0;
  int bits = 0;
  unsigned rate = 0;
  std::vector<int32_t> values;
  // Where each frame lies in the file, [start, end), and its first sample.
  std::vector<uint64_t> frameStart, frameEnd, frameSample, frameBlock;
  bool md5Checked = false;  // libFLAC's own check passed
};

namespace detail {
inline FLAC__StreamDecoderWriteStatus write(const FLAC__StreamDecoder* d, const FLAC__Frame* frame,
                                            const FLAC__int32* const buffer[], void* client) {
  auto& out = *static_cast<FlacDecode*>(client);
  out.channels = static_cast<int>(frame->header.channels);
  out.bits = static_cast<int>(frame->header.bits_per_sample);
  out.rate = frame->header.sample_rate;
  for (unsigned i = 0; i < frame->header.blocksize; ++i) {
    for (int c = 0; c < out.channels; ++c) {
      out.values.push_back(static_cast<int32_t>(static_cast<uint32_t>(buffer[c][i]) << (32 - out.bits)));
    }
  }
  // Called here, it gives the first byte after this frame.
  FLAC__uint64 end = 0;
  FLAC__stream_decoder_get_decode_position(d, &end);
  out.frameStart.push_back(out.frameEnd.back());
  out.frameEnd.push_back(end);
  out.frameSample.push_back(frame->header.number.sample_number);
  out.frameBlock.push_back(frame->header.blocksize);
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}
inline void error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) {
  static_cast<FlacDecode*>(client)->ok = false;
}
}  // namespace detail

// Decodes the whole file with libFLAC's MD5 check on.
inline FlacDecode decodeFlac(const std::string& path) {
  FlacDecode out;
  FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
  FLAC__stream_decoder_set_md5_checking(d, true);
  if (FLAC__stream_decoder_init_file(d, path.c_str(), detail::write, nullptr, detail::error, &out) ==
      FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    out.ok = FLAC__stream_decoder_process_until_end_of_metadata(d);
    FLAC__uint64 first = 0;
    FLAC__stream_decoder_get_decode_position(d, &first);
    out.frameEnd.push_back(first);  // the first frame starts where the metadata ends
    if (!FLAC__stream_decoder_process_until_end_of_stream(d)) out.ok = false;
    out.frameEnd.erase(out.frameEnd.begin());
    out.md5Checked = FLAC__stream_decoder_finish(d);
  }
  FLAC__stream_decoder_delete(d);
  return out;
}

// Each frame libFLAC wrote at the place its first sample names, in `frames`
// frames of silence: libFLAC leaves out a damaged frame it can't place.
inline std::vector<int32_t> placed(const FlacDecode& d, size_t frames, int channels) {
  std::vector<int32_t> out(frames * static_cast<size_t>(channels), 0);
  size_t from = 0;
  for (size_t k = 0; k < d.frameSample.size(); ++k) {
    const size_t n = static_cast<size_t>(d.frameBlock[k]) * static_cast<size_t>(channels);
    const size_t to = static_cast<size_t>(d.frameSample[k]) * static_cast<size_t>(channels);
    for (size_t i = 0; i < n && to + i < out.size(); ++i) out[to + i] = d.values[from + i];
    from += n;
  }
  return out;
}

struct SndfileDecode {
  bool ok = false;
  SF_INFO info{};
  std::vector<int32_t> values;
};

inline SndfileDecode decodeSndfile(const std::string& path) {
  SndfileDecode out;
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &out.info);
  if (!f) return out;
  out.values.resize(static_cast<size_t>(out.info.frames) * static_cast<size_t>(out.info.channels));
  out.ok = sf_readf_int(f, out.values.data(), out.info.frames) == out.info.frames;
  sf_close(f);
  return out;
}

}  // namespace peers
