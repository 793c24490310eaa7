/*
 * Computes real spectra through a fast Hartley transform, which needs only real arithmetic. The
 * engine's forward() windows a copy of the input, transforms it and combines mirrored points into
 * real and imaginary parts; inverse() undoes that combination and runs the same transform again.
 * All sizes share one sine table, and set_size() must have succeeded before either direction is
 * used.
 */
#include "processing/audio/fft/hartley_fft.h"

#include <cmath>
#include <new>
#include <utility>

#include "processing/audio/audio_filter.h"

float* g_fht_sines = nullptr;

namespace {
constexpr int32_t kSineSteps = 65536;

void fill_sines() {
  if (g_fht_sines) return;
  g_fht_sines = new float[kSineSteps];
  for (int32_t j = 0; j < kSineSteps; ++j)
    g_fht_sines[j] = float(std::sin(2.0 * M_PI * j / kSineSteps));
}
}  // namespace

void fht_plain(float* a, int32_t n) {
  fill_sines();
  for (int32_t i = 1, j = 0; i < n; ++i) {
    int32_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j |= bit;
    // j is i with its bits reversed; the test swaps each pair once. For n = 8, 1 and 4 change
    // places at i = 1 and are left alone at i = 4.
    if (i < j) std::swap(a[i], a[j]);
  }
  // Each stage joins two transforms of h points (E at b, O at b + h) into one of
  // 2h: H[k] = E[k] + cos O[k] + sin O[h - k], H[k + h] = E[k] - (...).
  for (int32_t h = 1; h < n; h *= 2) {
    const int32_t L = 2 * h;
    const int32_t q = h / 2;
    // The step must be a whole number of table entries, which limits n to kSineSteps.
    const int32_t step = kSineSteps / L;
    for (int32_t b = 0; b < n; b += L) {
      float* E = a + b;
      float* O = a + b + h;
      {
        const float e = E[0], o = O[0];
        E[0] = e + o;
        O[0] = e - o;
      }
      // At k = h/2 the angle is a quarter turn, so cos is 0, sin is 1 and O[h - k] is O[k] itself:
      // no multiplication is needed.
      if (q > 0) {
        const float e = E[q], o = O[q];
        E[q] = e + o;
        O[q] = e - o;
      }
      // Points k and h - k need the same two inputs, so both are read before either is
      // overwritten. For h - k the cosine changes sign and the sine does not, hence t2.
      for (int32_t k = 1; k < q; ++k) {
        const float s = g_fht_sines[k * step];
        const float c = g_fht_sines[(k * step + kSineSteps / 4) % kSineSteps];
        const float ok = O[k], om = O[h - k];
        const float t1 = c * ok + s * om;
        const float t2 = -c * om + s * ok;
        const float ek = E[k], em = E[h - k];
        E[k] = ek + t1;
        O[k] = ek - t1;
        E[h - k] = em + t2;
        O[h - k] = em - t2;
      }
    }
  }
}

void fht_scaled(float* a, int32_t n) {
  fht_plain(a, n);
  const float f = 2.0f / float(n);
  for (int32_t i = 0; i < n; ++i) a[i] *= f;
}

hartley_fft::hartley_fft(int32_t n) {
  fill_sines();
  set_size(n);
}

hartley_fft::~hartley_fft() { release(); }

void hartley_fft::set_size(int32_t n) {
  release();
  size_ = n;
  set_fft_size();
}

void hartley_fft::set_fft_size() {
  if (size_ < 4 || size_ > kSineSteps || (size_ & (size_ - 1)) != 0)
    throw audio_exception("hartley_fft::set_fft_size: size is not a power of two from 4");
  quarter_size_ = size_ / 4;
  half_size_ = size_ / 2;
  inverse_scale_ = 1.0f / float(size_);
  try {
    work_ = audio_alloc<float>(size_);
    window_ = audio_alloc<float>(size_);
  } catch (const std::bad_alloc&) {
    release();
    throw audio_memory_exception("hartley_fft::set_fft_size: allocation error");
  }
  fft_fill_hann(window_, size_);
}

void hartley_fft::release() {
  audio_free(window_);
  audio_free(work_);
}

void hartley_fft::forward(const float* in, float* re, float* im, int32_t window_flag) {
  const int32_t N = size_;
  for (int32_t t = 0; t < N; ++t) work_[t] = window_flag == 1 ? in[t] * window_[t] : in[t];
  fht_scaled(work_, N);
  re[0] = float(half_size_) * work_[0];
  im[0] = float(half_size_) * work_[N / 2];
  // The factors cancel the 2/N of fht_scaled: for N = 8, 2/8 times quarter_size_ 2 leaves the half
  // that the sum of two mirrored points needs.
  for (int32_t k = 1; k < half_size_; ++k) {
    re[k] = (work_[k] + work_[N - k]) * float(quarter_size_);
    im[k] = (work_[N - k] - work_[k]) * float(quarter_size_);
  }
}

// The Hartley transform is its own inverse up to 1/N, applied while H[k] = re - im and H[N - k] =
// re + im are rebuilt. The transform runs in out, which must not overlap re or im.
void hartley_fft::inverse(float* out, const float* re, const float* im) {
  const int32_t N = size_;
  out[0] = re[0] * inverse_scale_;
  out[N / 2] = im[0] * inverse_scale_;
  for (int32_t k = 1; k < half_size_; ++k) {
    out[k] = (re[k] - im[k]) * inverse_scale_;
    out[N - k] = (re[k] + im[k]) * inverse_scale_;
  }
  fht_plain(out, N);
}
