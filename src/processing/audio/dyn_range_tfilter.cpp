/*
 * Each request runs through the same buffers in stages: samples are gathered with a margin on both
 * sides, an RMS level is taken at each window position, and the logarithms of the gains for those
 * levels are summed over a second sliding window. The exponential of that sum scales the sample.
 * The gain tables and the two edge levels are filled on first use and depend on the configuration,
 * so init resets them together with the buffers.
 */
#include "processing/audio/dyn_range_tfilter.h"

#include <cmath>

int32_t dyn_range_tfilter_config::write(std::ostream& s) const {
  return audio_config_write(s, "dyn_range_tfilter::config::write: write fail", min_level,
                            max_level, rms_window, hold_edges);
}
int32_t dyn_range_tfilter_config::read(std::istream& s) {
  return audio_config_read(s, "dyn_range_tfilter::config::read: read error", min_level,
                           max_level, rms_window, hold_edges);
}

dyn_range_tfilter::dyn_range_tfilter(time_audio* src) : time_filter(src) { start_up(); }
dyn_range_tfilter::~dyn_range_tfilter() { release(); }

void dyn_range_tfilter::init() {
  for (double& g : gain_cache) g = 0.0;
  const int32_t W = window(), h = W / 2;
  max_len = audio_filter_max_len(source->max_samples(), 4 * int64_t(h));
  rms_buf = audio_alloc<int16_t>(2 * int64_t(h) + max_len);
  in_buf = audio_alloc<int16_t>(4 * int64_t(h) + max_len + 1);
  out_buf = audio_alloc<int16_t>(max_len);
  gain_ring = audio_alloc<int64_t>(W);
  // An RMS level is at least 0, so -1 marks an edge that has not been measured yet.
  lead_rms = -1;
  tail_rms = -1;
}

void dyn_range_tfilter::release() {
  audio_free(rms_buf);
  audio_free(in_buf);
  audio_free(out_buf);
  audio_free(gain_ring);
}

// Each step adds the square that enters and subtracts the one that leaves. The squares are whole
// numbers, so the running sum stays exact in a double while it is below 2^53.
void dyn_range_tfilter::sliding_rms(const int16_t* a, int32_t n, int16_t* out) {
  const int32_t W = window();
  double S = 0;
  for (int32_t k = 0; k < W; ++k) S += double(a[k]) * a[k];
  auto value = [&](double sum) {
    int32_t v = int32_t(std::sqrt(sum / W));
    // A window full of -32768 has a level of 32768, which would not fit an int16_t.
    return int16_t(v > 32767 ? 32767 : v);
  };
  out[0] = value(S);
  for (int32_t j = 1; j < n; ++j) {
    S += double(a[j + W - 1]) * a[j + W - 1];
    S -= double(a[j - 1]) * a[j - 1];
    out[j] = value(S);
  }
}

double dyn_range_tfilter::gain(int16_t v) {
  const int idx = v < 0 ? 0 : v;
  double& g = gain_cache[idx];
  if (g != 0.0) return g;
  const int16_t lo = int16_t(cfg.min_level), hi = int16_t(cfg.max_level);
  const double inv_w = 1.0 / window();
  // The root is taken here because W such gains are multiplied later: with W = 2, min_level 1000
  // and v = 250 each gain is 2, and two of them give the full factor 4. A level of 0 keeps gain 1.
  if (v > 0 && v < lo)
    g = std::pow(double(lo) / v, inv_w);
  else if (v > hi && v != 0)
    g = std::pow(double(hi) / v, inv_w);
  else
    g = 1.0;
  return g;
}

// The gain's logarithm in fixed point. The running product of W gains is kept as
// an exact integer sum of these, so the gain at a sample does not depend on where
// the request that computes it began (a running floating-point product would
// drift by the last bit between differently cut requests).
constexpr double kLogScale = 1099511627776.0;  // 2^40

int64_t dyn_range_tfilter::log_gain(int16_t v) {
  const int idx = v < 0 ? 0 : v;
  // A nonzero gain_cache entry vouches for both tables, so it is tested before gain() fills it.
  if (gain_cache[idx] == 0.0) log_cache[idx] = std::llround(std::log(gain(v)) * kLogScale);
  return log_cache[idx];
}

void dyn_range_tfilter::measure_edges() {
  const int32_t W = window();
  int16_t v;
  audio_gather(source, 0, W, 0, in_buf);
  sliding_rms(in_buf, 1, &v);
  lead_rms = v;
  audio_gather(source, source->length(0) - W, W, 0, in_buf);
  sliding_rms(in_buf, 1, &v);
  tail_rms = v;
}

const int16_t* dyn_range_tfilter::get_data(int32_t start, int32_t count, int32_t channel) {
  const int32_t W = window(), h = W / 2;
  // Measuring overwrites in_buf, so it has to come before the gather.
  if (cfg.hold_edges && (lead_rms < 0 || tail_rms < 0)) measure_edges();
  // With W = 4 and start = 100, in_buf[0] is sample 96 and rms_buf[0] covers samples 96 to 99;
  // sample 100 uses rms_buf[0] to rms_buf[3].
  audio_gather(source, start - 2 * h, 4 * h + count, channel, in_buf);
  const int32_t n_rms = count + 2 * h;
  sliding_rms(in_buf, n_rms, rms_buf);
  if (cfg.hold_edges) {
    if (start < h)
      for (int64_t j = 0; j < int64_t(2) * h - start && j < n_rms; ++j) rms_buf[j] = lead_rms;
    const int32_t L = source->length(0);
    if (int64_t(start) + count > int64_t(L) - h) {
      int64_t j0 = int64_t(L) - start;
      for (int64_t j = j0 < 0 ? 0 : j0; j < n_rms; ++j) rms_buf[j] = tail_rms;
    }
  }
  int64_t sum = 0;
  for (int32_t k = 0; k < W; ++k) {
    const int64_t g = log_gain(rms_buf[k]);
    gain_ring[k] = g;
    sum += g;
  }
  for (int32_t i = 0; i < count; ++i) {
    const double P = sum == 0 ? 1.0 : std::exp(double(sum) / kLogScale);
    const double v = in_buf[2 * h + i] * P;
    out_buf[i] = v > 32767.0 ? 32767 : v < -32768.0 ? -32768 : int16_t(v);
    // The last sample needs no further gain, and for an odd W the next read would pass the end of
    // rms_buf: W = 5 and count = 3 give 7 levels, and i = 2 would read index 7.
    if (i == count - 1) break;
    // Slot i % W holds the gain of rms_buf[i], the oldest in the window, and is reused for the one
    // that enters.
    sum -= gain_ring[i % W];
    const int64_t g = log_gain(rms_buf[i + W]);
    gain_ring[i % W] = g;
    sum += g;
  }
  return out_buf;
}
