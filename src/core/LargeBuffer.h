// SPDX-License-Identifier: MIT
#pragma once

#include "WavTypes.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

// Large buffers are 2 MiB aligned and marked for huge pages: faulting in a
// few hundred MiB of 4 KiB pages costs more than filling them.
template <typename T>
std::unique_ptr<T[], FreeDeleter> allocateLarge(uint64_t bytes) {
  constexpr size_t kHugePage = size_t{2} << 20;
  if (bytes > std::numeric_limits<size_t>::max() - kHugePage) return nullptr;
  size_t size = std::max<size_t>(static_cast<size_t>(bytes), 1);
  void* p = nullptr;
  if (size >= kHugePage) {
    size = (size + kHugePage - 1) / kHugePage * kHugePage;
    p = std::aligned_alloc(kHugePage, size);
    if (p) madvise(p, size, MADV_HUGEPAGE);
  } else {
    p = std::malloc(size);
  }
  return std::unique_ptr<T[], FreeDeleter>(static_cast<T*>(p));
}
