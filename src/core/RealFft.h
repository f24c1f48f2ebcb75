// SPDX-License-Identifier: MIT
#pragma once

#include <fftw3.h>

#include <memory>

// FFTW's double-precision real transform of one size. FFTW is Debian's
// well-kept FFT, fast on every size and on every x86 of the last decade
// (its codelets use SSE and AVX), and its execute calls are safe from many
// threads at once: one plan serves every worker, each with its own arrays.
// Only making and destroying plans touches FFTW's shared state; that is
// serialised here.
class RealFft {
 public:
  explicit RealFft(int size);
  ~RealFft();
  RealFft(const RealFft&) = delete;
  RealFft& operator=(const RealFft&) = delete;

  int size() const { return size_; }
  int bins() const { return size_ / 2 + 1; }
  // `in` (size() values) and `out` (bins() values) must come from Buffer,
  // aligned as the plan's own arrays were. Double precision: a float's
  // rounding would lie near a 24-bit file's own floor.
  void execute(double* in, fftw_complex* out) const { fftw_execute_dft_r2c(plan_, in, out); }

  // Memory aligned for FFTW, freed with it.
  template <typename T>
  struct Buffer {
    struct Free {
      void operator()(T* p) const { fftw_free(p); }
    };
    std::unique_ptr<T[], Free> data;
    explicit Buffer(int n) : data(static_cast<T*>(fftw_malloc(sizeof(T) * static_cast<size_t>(n)))) {}
    T* get() const { return data.get(); }
    explicit operator bool() const { return data != nullptr; }
  };

  // A Kaiser window of `size` points whose side lobes lie about 190 dB
  // down, so that a loud tone's leakage stays under a 24-bit file's floor,
  // and the sum of its squares, which turns a squared magnitude into power
  // per bin.
  static void kaiser(double* window, int size, double& sumOfSquares);

 private:
  int size_;
  fftw_plan plan_ = nullptr;
};
