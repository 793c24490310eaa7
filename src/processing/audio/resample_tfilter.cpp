/*
 * Turns each output sample into a position in the source and computes a 16-bit value there. init
 * picks the method and sizes the buffers, so it has to run before get_data. get_data then takes
 * one of three paths, and each gathers the source span it needs into in_buf and fills out_buf.
 */
#include "processing/audio/resample_tfilter.h"

#include <cmath>

int32_t resample_tfilter_config::write(std::ostream& s) const {
  return audio_config_write(s, "resample_tfilter::config::write: write fail", taps, ratio, linear);
}
int32_t resample_tfilter_config::read(std::istream& s) {
  return audio_config_read(s, "resample_tfilter::config::read: read error", taps, ratio, linear);
}

resample_tfilter::resample_tfilter(time_audio* src) : time_filter(src) { start_up(); }
resample_tfilter::~resample_tfilter() { release(); }

namespace {

constexpr double kPi = 3.141592654;
// Above this many positions between two input samples the weights are worked out
// per sample instead: the table would outgrow the caches it is meant to save.
constexpr int64_t kMaxPhases = 4096;

// The smallest p / q within a hair of `ratio` (continued fractions), or 0 / 0.
void small_fraction(double ratio, int64_t& p, int64_t& q) {
  p = q = 0;
  if (!(ratio > 0.0) || !std::isfinite(ratio)) return;
  int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  double x = ratio;
  for (int i = 0; i < 32; ++i) {
    const double a = std::floor(x);
    if (a > 1e9) return;
    const int64_t ai = int64_t(a);
    const int64_t p2 = ai * p1 + p0, q2 = ai * q1 + q0;
    // p becomes the number of rows in the weight table, so it has the tight limit; q only steps
    // the position and may reach 262144.
    if (q2 > kMaxPhases * 64 || p2 > kMaxPhases) return;
    p0 = p1, q0 = q1, p1 = p2, q1 = q2;
    // For 1.5 the terms are 1 and 2, giving 1/1 and then 3/2, which matches.
    if (std::fabs(double(p1) / double(q1) - ratio) <= ratio * 1e-13) {
      p = p1, q = q1;
      return;
    }
    const double frac = x - a;
    if (frac < 1e-15) return;
    x = 1.0 / frac;
  }
}

// At d == 0 this is 0 / 0, so callers copy the input sample there instead.
double sinc_weight(double d) {
  const double a = kPi * d;
  return std::sin(a) / a;
}

}  // namespace

void resample_tfilter::init() {
  init_out_buf(cfg.taps);
  const double q = 1.0 / cfg.ratio;
  // A ratio of 0.5 gives 2, 1.0 gives 1 (a plain copy) and 1.5 gives 0, which leaves the choice to
  // cfg.linear.
  decimate = (std::isfinite(q) && double(int64_t(q)) == q && q >= 1.0) ? int32_t(q) : 0;
  in_buf = audio_alloc<int16_t>(int64_t(max_len / cfg.ratio) + cfg.taps + 1);
  make_weights();
}

// Output sample n lies at input position n * q / p: only p fractional positions
// occur, so the kernel's weights for each are worked out once here.
void resample_tfilter::make_weights() {
  weights.clear();
  phase_p = phase_q = 0;
  if (decimate || cfg.linear || cfg.taps == 0) return;
  int64_t p = 0, q = 0;
  small_fraction(cfg.ratio, p, q);
  if (p == 0) return;
  const int32_t T = int32_t(cfg.taps);
  const int32_t h = (T + 1) / 2;
  weights.assign(size_t(p) * size_t(T), 0.0);
  // Row 0 stays zero because get_kernel copies the sample at that phase. With 15 taps h is 8, so
  // the weights run from 7 inputs before the position's whole part to 7 after it.
  for (int64_t ph = 1; ph < p; ++ph) {
    const double f = double(ph) / double(p);
    for (int32_t t = 0; t < T; ++t) weights[size_t(ph * T + t)] = sinc_weight(f + (h - 1 - t));
  }
  phase_p = p;
  phase_q = q;
}

void resample_tfilter::release() {
  audio_free(out_buf);
  audio_free(in_buf);
}

int32_t resample_tfilter::length(int32_t channel) {
  return int32_t(double(source->length(channel)) * cfg.ratio);
}
int32_t resample_tfilter::rate(int32_t channel) {
  return int32_t(double(source->rate(channel)) * cfg.ratio);
}

// Some kernel weights are negative, so a sum can pass the 16-bit range, where a bare cast would be
// undefined.
static int16_t clamp_sample(double sum) {
  if (sum > 32767.0) return 32767;
  if (sum < -32768.0) return -32768;
  return int16_t(sum);
}

// Decimation wins even when linear is set. The result is out_buf itself, so the next call
// overwrites it.
const int16_t* resample_tfilter::get_data(int32_t start, int32_t count, int32_t channel) {
  if (decimate)
    get_decimated(start, count, channel);
  else if (cfg.linear)
    get_linear(start, count, channel);
  else
    get_kernel(start, count, channel);
  return out_buf;
}

void resample_tfilter::get_decimated(int32_t start, int32_t count, int32_t channel) {
  const int32_t F = decimate;
  audio_gather(source, start * F, count * F, channel, in_buf);
  for (int32_t i = 0; i < count; ++i) out_buf[i] = in_buf[int64_t(i) * F];
}

void resample_tfilter::get_kernel(int32_t start, int32_t count, int32_t channel) {
  const int32_t T = int32_t(cfg.taps);
  const int32_t h = (T + 1) / 2;
  const double ratio = cfg.ratio;
  const int32_t s0 = int32_t(start / ratio + 1.0) - h;
  const int32_t n = int32_t(count / ratio + T + 1.0);
  audio_gather(source, s0, n, channel, in_buf);
  // A negative start would leave a negative remainder and index before the table, so it takes the
  // per-sample loop.
  if (phase_p && start >= 0) {
    const int64_t num = (int64_t(start) * phase_q);
    // With p / q = 3 / 2 and start 4, num is 8, so k = 2 and ph = 2: position 2 2/3. The next step
    // makes ph 4, which carries to k = 3, ph = 1. Integer steps gather no rounding error.
    int64_t k = num / phase_p, ph = num % phase_p;
    for (int32_t i = 0; i < count; ++i) {
      const int16_t* in = in_buf + (k + 1 - h - s0);
      if (ph == 0) {
        out_buf[i] = in_buf[k - s0];
      } else {
        const double* w = weights.data() + ph * T;
        double sum = 0.0;
        for (int32_t t = 0; t < T; ++t) sum += in[t] * w[t];
        out_buf[i] = clamp_sample(sum);
      }
      ph += phase_q;
      k += ph / phase_p;
      ph %= phase_p;
    }
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    const double x = (double(start) + i) / ratio;
    const int32_t k = int32_t(x);
    // A position up to a millionth above a sample counts as on it, which also keeps zero out of
    // sinc_weight.
    if (k + 0.000001 >= x) {
      out_buf[i] = in_buf[k - s0];
      continue;
    }
    const int32_t J = int32_t(x + 1.0) - h;
    double sum = 0.0;
    for (int32_t j = J; j < J + T; ++j) sum += in_buf[j - s0] * sinc_weight(x - j);
    out_buf[i] = clamp_sample(sum);
  }
}

void resample_tfilter::get_linear(int32_t start, int32_t count, int32_t channel) {
  const double ratio = cfg.ratio;
  const int32_t s0 = int32_t(start / ratio - 1.0);
  const int32_t n = int32_t(count / ratio + 2.0);
  audio_gather(source, s0, n, channel, in_buf);
  for (int32_t i = 0; i < count; ++i) {
    const double x = (i + 1) / ratio;
    // x is at most count / ratio, so k + 1 stays inside the n samples gathered.
    const int32_t k = int32_t(x);
    const double a = in_buf[k];
    const double b = in_buf[k + 1];
    out_buf[i] = int16_t(a + (b - a) * (x - k));
  }
}
