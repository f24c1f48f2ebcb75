// SPDX-License-Identifier: MIT
#include "SoundFile.h"

#include "AiffReader.h"
#include "FlacReader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

// Chooses a reader for a sound from its leading bytes. sniff() reads them and looks past an ID3v2
// tag, and soundKindOf() matches them against known signatures. The two entry points then call the
// FLAC or AIFF reader, refuse the file by name, or fall back to the WAV reader. Playable kinds
// must be tested before the table of refused ones.
constexpr size_t kHeadBytes = 16;
constexpr size_t kId3HeaderBytes = 10;

// The length test comes first, so a short head fails to match instead of being read past its end:
// "ftyp" at offset 4 needs n to be at least 8.
bool at(const uint8_t* head, size_t n, size_t offset, const char* magic, size_t length) {
  return n >= offset + length && std::memcmp(head + offset, magic, length) == 0;
}

struct Magic {
  size_t offset;
  const char* bytes;
  size_t length;
  const char* name;
};

// Files people may try to open, by the bytes they start with.
constexpr Magic kUnplayable[] = {
    {0, "OggS", 4, "an Ogg file (Vorbis, Opus or FLAC in Ogg)"},
    {4, "ftyp", 4, "an MP4 or M4A file (AAC or ALAC)"},
    {0, "wvpk", 4, "a WavPack file"},
    {0, "MAC ", 4, "a Monkey's Audio file"},
    {0, "caff", 4, "a Core Audio (CAF) file"},
    {0, ".snd", 4, "a Sun/NeXT AU file"},
    {0, "DSD ", 4, "a DSF file (DSD)"},
    {0, "FRM8", 4, "a DSDIFF file (DSD)"},
    {0, "MThd", 4, "a MIDI file"},
    {0, "\x1A\x45\xDF\xA3", 4, "a Matroska or WebM file"},
    {0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11", 8, "a WMA file"},
    {0, "ADIF", 4, "an AAC file"},
    {0, "#!AMR", 5, "an AMR file"},
    {0, "TTA1", 4, "a TTA file"},
    {0, "FORM", 4, "an IFF file that isn't AIFF"},
};

// An MPEG audio frame's sync: eleven bits set, then the version and layer.
const char* mpegName(const uint8_t* head, size_t n) {
  if (n < 2 || head[0] != 0xFF || (head[1] & 0xE0) != 0xE0) return nullptr;
  // FF FB has layer bits 01, an MP3. FF F1 has 00 with bit 0x10 set, which is how an AAC stream's
  // sync looks.
  const int layer = (head[1] >> 1) & 3;
  if (layer == 0) return (head[1] & 0x10) ? "an AAC file" : nullptr;
  return layer == 1 ? "an MP3 file" : "an MPEG audio file";
}

std::unique_ptr<wav> readKnown(SoundKind kind, FILE* stream, WavProblem& problem, int64_t maxValues) {
  if (kind == SoundKind::flac) return readFlac(stream, problem, maxValues);
  return readAiff(stream, problem, maxValues);
}

// The first bytes, and after an ID3v2 tag the bytes it is followed by.
SoundKind sniff(FILE* stream, const char** name) {
  uint8_t head[kHeadBytes] = {};
  if (fseeko(stream, 0, SEEK_SET) != 0) return SoundKind::unknown;
  size_t n = std::fread(head, 1, sizeof head, stream);
  if (at(head, n, 0, "ID3", 3) && n >= kId3HeaderBytes) {
    // Each size byte carries seven bits: 00 00 02 01 is 2 * 128 + 1 = 257. The size leaves out the
    // 10-byte header and the optional 10-byte footer, so the sound begins at 267, or at 277 with a
    // footer.
    const long size = (head[6] & 0x7F) << 21 | (head[7] & 0x7F) << 14 | (head[8] & 0x7F) << 7 | (head[9] & 0x7F);
    const long after = static_cast<long>(kId3HeaderBytes) + size + ((head[5] & 0x10) ? 10 : 0);
    uint8_t next[kHeadBytes] = {};
    // If the tag claims to run past the end of the file, nothing is read, nothing matches, and the
    // file is called an MP3.
    const size_t got = fseeko(stream, after, SEEK_SET) == 0 ? std::fread(next, 1, sizeof next, stream) : 0;
    if (at(next, got, 0, "fLaC", 4)) return SoundKind::flac;
    const char* inner = nullptr;
    if (soundKindOf(next, got, &inner) == SoundKind::unplayable && name) *name = inner;
    else if (name) *name = "an MP3 file";
    return SoundKind::unplayable;
  }
  return soundKindOf(head, n, name);
}

}  // namespace

SoundKind soundKindOf(const uint8_t* head, size_t n, const char** name) {
  if (at(head, n, 0, "RIFF", 4)) return SoundKind::wav;
  if (at(head, n, 0, "fLaC", 4)) return SoundKind::flac;
  if (at(head, n, 0, "FORM", 4) && (at(head, n, 8, "AIFF", 4) || at(head, n, 8, "AIFC", 4))) return SoundKind::aiff;
  // FORM in the table can only mean another IFF file here, because AIFF and AIFC have already
  // returned.
  for (const Magic& m : kUnplayable) {
    if (at(head, n, m.offset, m.bytes, m.length)) {
      if (name) *name = m.name;
      return SoundKind::unplayable;
    }
  }
  if (const char* mpeg = mpegName(head, n)) {
    if (name) *name = mpeg;
    return SoundKind::unplayable;
  }
  return SoundKind::unknown;
}

std::unique_ptr<wav> readSound(FILE* stream, WavProblem& problem, int64_t maxValues) {
  const char* name = nullptr;
  const SoundKind kind = sniff(stream, &name);
  if (kind == SoundKind::unplayable) {
    problem = {WavError::notPlayable};
    // sniff() sets the name whenever it returns unplayable, so this is not null.
    problem.text = name;
    return nullptr;
  }
  if (kind == SoundKind::flac || kind == SoundKind::aiff) return readKnown(kind, stream, problem, maxValues);
  return wav::tryRead(stream, problem);
}

std::unique_ptr<wav> loadSound(const char* path, WavProblem& problem) {
  FILE* stream = std::fopen(path, "rb");
  if (!stream) return wav::tryLoad(path, problem);  // it says why, as it always has
  struct stat st;
  // Linux lets a folder be opened for reading but not read, so it skips the sniffing and goes to
  // wav::tryLoad() as unknown.
  const bool folder = fstat(fileno(stream), &st) == 0 && S_ISDIR(st.st_mode);
  const char* name = nullptr;
  const SoundKind kind = folder ? SoundKind::unknown : sniff(stream, &name);
  std::unique_ptr<wav> sound;
  if (kind == SoundKind::unplayable) {
    problem = {WavError::notPlayable};
    problem.text = name;
  } else if (kind == SoundKind::flac || kind == SoundKind::aiff) {
    sound = readKnown(kind, stream, problem, kMaxSoundValues);
  }
  // The WAV reader is given the path, not this stream, so no route needs the stream any longer.
  std::fclose(stream);
  // WAV, and bytes of no kind we know, as the WAV reader has always taken them.
  if (kind == SoundKind::wav || kind == SoundKind::unknown) return wav::tryLoad(path, problem);
  return sound;
}
