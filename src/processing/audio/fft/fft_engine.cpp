#include "processing/audio/fft/fft_engine.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "platform/parallel.h"
#include "processing/audio/audio_filter.h"
#include "processing/audio/fft/fft_kernels.h"

namespace {
constexpr const char* kInitError = "tolven_fft::init: allocation error";
}

fft_engine::~fft_engine() = default;

fft_engine* fft_engine::new_engine(int32_t n) {
  tolven_fft* e = nullptr;
  try {
    if (audio_alloc_should_fail()) throw std::bad_alloc();
    e = new tolven_fft();  // an audio_exception of the constructor passes through
  } catch (const std::bad_alloc&) {
    throw audio_memory_exception("fft_engine::new_engine: memory error");
  }
  try {
    e->set_size(n);
  } catch (const audio_memory_exception& x) {
    delete e;
    throw audio_memory_exception(x.message);
  } catch (const audio_exception& x) {
    delete e;
    throw audio_exception(x.message);
  }
  return e;
}

void fft_fill_hann(float* window, int32_t n) {
  // Each point is a long-double cosine (about 0.3 us, a hundred pixels' work): a
  // chain's engines would spend milliseconds at every item remaking the same few
  // windows (powers of two), and the first making is shared out.
  constexpr int32_t kLargestKept = 65536;
  static std::mutex lock;
  static std::map<int32_t, std::vector<float>> kept;
  std::unique_lock<std::mutex> hold(lock, std::defer_lock);
  if (n > 0 && n <= kLargestKept && (n & (n - 1)) == 0) {
    hold.lock();
    if (auto it = kept.find(n); it != kept.end()) {
      std::copy(it->second.begin(), it->second.end(), window);
      return;
    }
  }
  const long double two_pi = (long double)2.0f * (long double)3.1415927410125732;
  parallel_rows(n, kCosineCost, [&](int first, int end) {
    for (int32_t i = first; i < end; ++i) window[i] = float(0.5L * (1.0L - cosl(two_pi * i / n)));
  });
  if (hold.owns_lock()) {
    try {
      kept.emplace(n, std::vector<float>(window, window + n));
    } catch (const std::bad_alloc&) {
      // Not kept: the next engine of this size fills its window again.
    }
  }
}

tolven_fft::tolven_fft() {
  try {
    init();
  } catch (const audio_exception& e) {
    release();
    throw audio_exception(e.message);
  }
}

tolven_fft::~tolven_fft() { release(); }

void tolven_fft::set_size(int32_t n) {
  release();
  size_ = n;
  init();
}

void tolven_fft::init() {
  half_size_ = size_ / 2;
  // Only powers of two of at least 2: any other size would run the transform over
  // more points than the buffers hold.
  if (size_ < 2 || (size_ & (size_ - 1)) != 0)
    throw audio_exception("tolven_fft::init: size is not a power of two");
  log2_size_ = int32_t(std::log(double(size_)) / std::log(2.0) + 0.5);
  if (fft_tables_acquire(log2_size_) != 0) throw audio_memory_exception(kInitError);
  holds_tables_ = true;
  try {
    work_ = audio_alloc<float>(size_);
    window_ = audio_alloc<float>(size_);
  } catch (const std::bad_alloc&) {
    release();
    throw audio_memory_exception(kInitError);
  }
  fft_fill_hann(window_, size_);
}

void tolven_fft::release() {
  audio_free(window_);
  audio_free(work_);
  if (holds_tables_) {
    fft_tables_release();
    holds_tables_ = false;
  }
}

void tolven_fft::forward(const float* in, float* re, float* im, int32_t window_flag) {
  if (window_flag == 1)
    for (int32_t n = 0; n < size_; ++n) work_[n] = in[n] * window_[n];
  else
    for (int32_t n = 0; n < size_; ++n) work_[n] = in[n];
  rfft_rows(work_, log2_size_, 1);
  for (int32_t k = 0; k < half_size_; ++k) {
    re[k] = work_[2 * k];
    im[k] = work_[2 * k + 1];
  }
}

void tolven_fft::inverse(float* out, const float* re, const float* im) {
  for (int32_t k = 0; k < half_size_; ++k) {
    out[2 * k] = re[k];
    out[2 * k + 1] = im[k];
  }
  rifft_rows(out, log2_size_, 1);
}
