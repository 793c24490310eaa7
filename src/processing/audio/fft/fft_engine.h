// FFT engines: one block of N real samples to N/2 complex bins and back.
//
// Bin format: re[0] = X[0] (DC), im[0] = X[N/2] (half rate), re[k] and im[k] the
// parts of X[k] for k = 1 .. N/2 - 1; forward unscaled with e^(-2 pi i k n / N),
// inverse scaled by 1/N.
#pragma once

#include <cstdint>

class fft_engine {
 public:
  virtual ~fft_engine();
  virtual void set_size(int32_t n) = 0;
  virtual int32_t size() = 0;
  // With window_flag exactly 1 the input is multiplied by the periodic Hann window.
  virtual void forward(const float* in, float* re, float* im, int32_t window_flag) = 0;
  virtual void inverse(float* out, const float* re, const float* im) = 0;

  // The engine the frequency-domain filters use (always a tolven_fft); the caller
  // owns it. Throws audio_exception or audio_memory_exception.
  static fft_engine* new_engine(int32_t n);
};

// The periodic Hann window of N points: 0.5 (1 - cos(2 pi n / N)).
void fft_fill_hann(float* window, int32_t n);

// The engine over the shared tables and real-transform kernels.
class tolven_fft : public fft_engine {
 public:
  tolven_fft();
  ~tolven_fft() override;
  void set_size(int32_t n) override;
  int32_t size() override { return size_; }
  void forward(const float* in, float* re, float* im, int32_t window_flag) override;
  void inverse(float* out, const float* re, const float* im) override;
  bool holds_tables() const { return holds_tables_; }

 private:
  void init();
  void release();

  int32_t size_ = 1024;
  int32_t log2_size_ = 0;
  int32_t half_size_ = 0;
  bool holds_tables_ = false;
  float* window_ = nullptr;
  float* work_ = nullptr;
};
