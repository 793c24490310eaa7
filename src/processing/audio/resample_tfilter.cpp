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

void resample_tfilter::init() {
  init_out_buf(cfg.taps);
  const double q = 1.0 / cfg.ratio;
  decimate = (std::isfinite(q) && double(int64_t(q)) == q && q >= 1.0) ? int32_t(q) : 0;
  in_buf = audio_alloc<int16_t>(int64_t(max_len / cfg.ratio) + cfg.taps + 1);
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
  const double pi = 3.141592654;
  for (int32_t i = 0; i < count; ++i) {
    const double x = (double(start) + i) / ratio;
    const int32_t k = int32_t(x);
    if (k + 0.000001 >= x) {
      out_buf[i] = in_buf[k - s0];
      continue;
    }
    const int32_t J = int32_t(x + 1.0) - h;
    double sum = 0.0;
    for (int32_t j = J; j < J + T; ++j) {
      const double d = pi * (x - j);
      sum += in_buf[j - s0] * (std::sin(d) / d);
    }
    if (sum > 32767.0)
      out_buf[i] = 32767;
    else if (sum < -32768.0)
      out_buf[i] = -32768;
    else
      out_buf[i] = int16_t(sum);
  }
}

void resample_tfilter::get_linear(int32_t start, int32_t count, int32_t channel) {
  const double ratio = cfg.ratio;
  const int32_t s0 = int32_t(start / ratio - 1.0);
  const int32_t n = int32_t(count / ratio + 2.0);
  audio_gather(source, s0, n, channel, in_buf);
  for (int32_t i = 0; i < count; ++i) {
    const double x = (i + 1) / ratio;
    const int32_t k = int32_t(x);
    const double a = in_buf[k];
    const double b = in_buf[k + 1];
    out_buf[i] = int16_t(a + (b - a) * (x - k));
  }
}
