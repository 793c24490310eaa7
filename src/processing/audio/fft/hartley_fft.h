// A second engine of the same interface that computes the spectra through a fast
// Hartley transform. The filters never build it.
#pragma once

#include "processing/audio/fft/fft_engine.h"

// One full turn of the sine in 65,536 steps; filled by the first hartley_fft.
extern float* g_fht_sines;

// In-place Hartley transforms of n points (a power of two, 4 .. 65,536):
// H[k] = sum x[t] (cos(2 pi k t / n) + sin(2 pi k t / n)); the scaled one gives 2/n H.
void fht_plain(float* data, int32_t n);
void fht_scaled(float* data, int32_t n);

class hartley_fft : public fft_engine {
 public:
  explicit hartley_fft(int32_t n);
  ~hartley_fft() override;
  void set_size(int32_t n) override;
  int32_t size() override { return size_; }
  void forward(const float* in, float* re, float* im, int32_t window_flag) override;
  void inverse(float* out, const float* re, const float* im) override;

 private:
  void set_fft_size();
  void release();

  int32_t size_ = 0;
  int32_t quarter_size_ = 0;
  int32_t half_size_ = 0;
  float inverse_scale_ = 0;
  float* window_ = nullptr;
  float* work_ = nullptr;
};
