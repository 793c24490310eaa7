// Sources for the audio filter tests: sound held in memory, silent outside it,
// with a chosen max_samples answer and a record of every request.
#pragma once

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <functional>
#include <vector>

#include "processing/audio/audio_filter.h"

namespace audio_test {

struct request {
  int32_t start;
  int32_t count;
  int32_t channel;
};

class table_source : public time_audio {
 public:
  table_source(std::vector<std::vector<int16_t>> chans, int32_t rate, int32_t max = 44100)
      : chans_(std::move(chans)), rate_(rate), max_(max) {}
  table_source(std::vector<int16_t> mono, int32_t rate, int32_t max = 44100)
      : table_source(std::vector<std::vector<int16_t>>{std::move(mono)}, rate, max) {}

  const int16_t* get_data(int32_t start, int32_t count, int32_t channel) override {
    requests.push_back({start, count, channel});
    buf_.assign(size_t(count), 0);
    const auto& c = chans_[size_t(channel)];
    for (int32_t i = 0; i < count; ++i) {
      int64_t p = int64_t(start) + i;
      if (p >= 0 && p < int64_t(c.size())) buf_[size_t(i)] = c[size_t(p)];
    }
    return buf_.data();
  }
  int32_t max_samples() override { return max_; }
  int32_t channels() override { return int32_t(chans_.size()); }
  int32_t length(int32_t channel) override { return int32_t(chans_[size_t(channel)].size()); }
  int32_t rate(int32_t) override { return rate_; }
  audio_config* get_config() override { return nullptr; }
  int32_t write_config(std::ostream&) override { return 0; }
  int32_t read_config(std::istream&) override { return 0; }

  void set_max(int32_t m) { max_ = m; }
  std::vector<request> requests;

 private:
  std::vector<std::vector<int16_t>> chans_;
  int32_t rate_;
  int32_t max_;
  std::vector<int16_t> buf_;
};

// n samples of a sine of `freq` Hz at `rate`, peak `amp`.
inline std::vector<int16_t> sine(int32_t n, double freq, int32_t rate, double amp,
                                 double phase = 0.0) {
  std::vector<int16_t> v(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i)
    v[size_t(i)] = int16_t(std::lround(amp * std::sin(2.0 * M_PI * freq * i / rate + phase)));
  return v;
}

// 1, 2, 3 ... (wrapping at 30,000), times `sign`: every position tells its sample.
inline std::vector<int16_t> numbered(int32_t n, int sign = 1) {
  std::vector<int16_t> v(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) v[size_t(i)] = int16_t(sign * (i % 30000 + 1));
  return v;
}

inline std::vector<int16_t> constant(int32_t n, int16_t value) {
  return std::vector<int16_t>(size_t(n), value);
}

// Pulls [start, start + total) of `channel` from `f` in slices of the given sizes
// (repeated), copying each answer.
inline std::vector<int16_t> pull(time_audio& f, int32_t start, int32_t total, int32_t channel,
                                 const std::vector<int32_t>& slices) {
  std::vector<int16_t> out;
  size_t k = 0;
  int32_t pos = start;
  while (pos < start + total) {
    int32_t n = std::min({slices[k++ % slices.size()], start + total - pos, f.max_samples()});
    const int16_t* a = f.get_data(pos, n, channel);
    out.insert(out.end(), a, a + n);
    pos += n;
  }
  return out;
}

// RMS of v[from, to).
inline double rms(const std::vector<int16_t>& v, size_t from, size_t to) {
  double s = 0;
  for (size_t i = from; i < to; ++i) s += double(v[i]) * v[i];
  return std::sqrt(s / double(to - from));
}

// Amplitude of the component of `freq` Hz in v[from, to) at `rate` (a single DFT
// bin, correlating with sine and cosine).
inline double tone_amplitude(const std::vector<int16_t>& v, size_t from, size_t to, double freq,
                             int32_t rate) {
  double re = 0, im = 0;
  for (size_t i = from; i < to; ++i) {
    double a = 2.0 * M_PI * freq * double(i) / rate;
    re += v[i] * std::cos(a);
    im += v[i] * std::sin(a);
  }
  return 2.0 * std::hypot(re, im) / double(to - from);
}

// Restores the chunk figures after a test changes them.
struct chunk_figures {
  int32_t min_chunk = g_audio_min_chunk;
  int32_t chunk = g_audio_chunk;
  chunk_figures() = default;
  chunk_figures(int32_t min_c, int32_t c) {
    g_audio_min_chunk = min_c;
    g_audio_chunk = c;
  }
  ~chunk_figures() {
    g_audio_min_chunk = min_chunk;
    g_audio_chunk = chunk;
    audio_alloc_fail_after(-1);
  }
};

}  // namespace audio_test
