// SPDX-License-Identifier: MIT
#include "SampleMd5.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace {

// Values packed at a time: small enough for the cache, large enough that
// the hash runs long stretches between packings.
constexpr int64_t kValuesPerPack = 16384;
constexpr int kMaxBytes = 4;

// One 4-byte store per sample, each overwriting the spare top byte(s) of the
// one before: the buffer has room for the last one's. Little-endian hosts only
// store the bytes in the order MD5 wants them.
template <int Bytes>
void packAs(const int32_t* v, int64_t n, int shift, uint8_t* out) {
  for (int64_t i = 0; i < n; ++i) {
    uint32_t s = static_cast<uint32_t>(v[i] >> shift);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    s = __builtin_bswap32(s);
#endif
    std::memcpy(out + i * Bytes, &s, sizeof s);
  }
}

}  // namespace

struct SampleMd5::Context {
  EVP_MD_CTX* md;
};

SampleMd5::SampleMd5(int bits)
    : ctx_(nullptr), bits_(bits), buffer_(new uint8_t[static_cast<size_t>(kValuesPerPack * kMaxBytes + kMaxBytes)]) {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  if (md && EVP_DigestInit_ex(md, EVP_md5(), nullptr) == 1) {
    ctx_ = new Context{md};
  } else if (md) {
    EVP_MD_CTX_free(md);
  }
}

SampleMd5::~SampleMd5() {
  if (ctx_) {
    EVP_MD_CTX_free(ctx_->md);
    delete ctx_;
  }
}

int64_t SampleMd5::pack(const int32_t* values, int64_t count, int bits, uint8_t* out) {
  const int shift = 32 - bits;
  switch ((bits + 7) / 8) {
    case 1: packAs<1>(values, count, shift, out); return count;
    case 2: packAs<2>(values, count, shift, out); return count * 2;
    case 3: packAs<3>(values, count, shift, out); return count * 3;
    default: packAs<4>(values, count, shift, out); return count * 4;
  }
}

void SampleMd5::addPacked(const uint8_t* bytes, int64_t n) {
  if (ctx_) EVP_DigestUpdate(ctx_->md, bytes, static_cast<size_t>(n));
}

void SampleMd5::add(const int32_t* values, int64_t count) {
  for (int64_t at = 0; at < count; at += kValuesPerPack) {
    const int64_t n = std::min(kValuesPerPack, count - at);
    addPacked(buffer_.get(), pack(values + at, n, bits_, buffer_.get()));
  }
}

void SampleMd5::finish(uint8_t digest[16]) {
  unsigned int length = 0;
  if (ctx_) EVP_DigestFinal_ex(ctx_->md, digest, &length);
}
