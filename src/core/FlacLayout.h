// SPDX-License-Identifier: MIT
#pragma once

#include "ByteSource.h"

#include <cstdint>
#include <string>
#include <vector>

// Where a FLAC file's parts lie, read without decoding: its STREAMINFO, its
// seek table, where its frames start, and frame headers found anywhere in
// it, so that the frames can be cut into parts that decode side by side.

struct FlacStreamInfo {
  uint32_t minBlock = 0;
  uint32_t maxBlock = 0;
  uint32_t sampleRate = 0;
  int channels = 0;
  int bits = 0;
  uint64_t totalSamples = 0;  // per channel; 0: the encoder didn't know
  uint8_t md5[16] = {};
  // The STREAMINFO block as it lies in the file, its header included.
  uint8_t block[4 + 34] = {};
};

struct FlacSeekPoint {
  uint64_t sample;
  uint64_t offset;  // from the first frame
};

struct FlacLayout {
  int64_t magicAt = 0;  // "fLaC", after an ID3v2 tag if the file has one
  FlacStreamInfo info;
  std::vector<FlacSeekPoint> seekPoints;
  int64_t firstFrame = 0;  // the offset of the first frame
  // Frames of one size, numbered by frame, or of any size, numbered by sample.
  bool variableBlocks = false;
};

// Fills `layout`, or says in a few words what is wrong.
bool readFlacLayout(const ByteSource& source, FlacLayout& layout, std::string& fault);

// One frame header as the first bytes at an offset show it, all its checks
// passed (sync, reserved bits, CRC-8) and its fields those of the stream.
struct FlacFrameHeader {
  uint64_t firstSample = 0;
  uint32_t blockSize = 0;
  bool variable = false;
};
bool parseFlacFrameHeader(const uint8_t* p, int64_t n, const FlacStreamInfo& info, FlacFrameHeader& header);

// A part starts at a frame: its offset and first sample.
struct FlacPartStart {
  int64_t offset;
  uint64_t firstSample;
};

// Cuts the frames into at most `parts` parts, each `growth` times the size
// of the one before (1: all alike), at seek points that lead to real frame
// headers, or else at the first frame header found after the cut; the first
// part starts at the first frame. Fewer parts when too few frame starts are found.
std::vector<FlacPartStart> planFlacParts(const ByteSource& source, const FlacLayout& layout, int parts,
                                         double growth = 1.0);
