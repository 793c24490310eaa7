/*
 * Both filters gather the requested samples straight into out_buf and rewrite them there, one by
 * one. A result depends only on the sample, its position and the configuration, so requests may
 * come in any order and be cut anywhere. The returned pointer is that same buffer, which the next
 * request overwrites.
 */
#include "processing/audio/fade_tfilter.h"

int32_t fade_tfilter_config::write(std::ostream& s) const {
  return audio_config_write(s, "fade_tfilter::config::write: write error", fade_in, fade_out);
}
int32_t fade_tfilter_config::read(std::istream& s) {
  return audio_config_read(s, "fade_tfilter::config::read: read error", fade_in, fade_out);
}

fade_tfilter::fade_tfilter(time_audio* src) : time_filter(src) { start_up(); }
fade_tfilter::~fade_tfilter() { release(); }

void fade_tfilter::init() {
  init_out_buf(0);
}
void fade_tfilter::release() { audio_free(out_buf); }

const int16_t* fade_tfilter::get_data(int32_t start, int32_t count, int32_t channel) {
  const int32_t length_i = length(channel);
  const float L = float(length_i);
  const float R = float(rate(channel));
  float in_len = R * cfg.fade_in;
  // The negated test also catches a NaN, and a fade longer than the sound is cut to its length.
  if (!(in_len < L)) in_len = L;
  float out_len = R * cfg.fade_out;
  if (!(out_len < L)) out_len = L;
  const float out_start = L - out_len;
  const float D = float(double(length_i) - double(out_start));

  audio_gather(source, start, count, channel, out_buf);
  for (int32_t i = 0; i < count; ++i) {
    // Ramps follow the position in the sound, not in the request. Where the two fades overlap,
    // both factors apply.
    const int64_t p = int64_t(start) + i;
    int32_t s = out_buf[i];
    // Silence stays silence: with a fade of 0 seconds the ramps have no length and
    // only positions outside the sound (silent there) fall under them.
    if (s != 0 && double(p) < in_len) s = int32_t(double(p) * s / double(in_len));
    // With 10000 samples and a fade-out of 2000, out_start is 8000; a sample of 800 at position
    // 9000 becomes 800 * 1000 / 2000 = 400. D > 0 keeps an empty fade from dividing by zero.
    if (s != 0 && double(p) > out_start && D > 0)
      s = int32_t(s * (double(length_i - p) / double(D)));
    out_buf[i] = int16_t(s);
  }
  return out_buf;
}

int32_t volume_tfilter_config::write(std::ostream& s) const {
  return audio_config_write(s, "volume_tfilter::config::write: write error", percent);
}
int32_t volume_tfilter_config::read(std::istream& s) {
  return audio_config_read(s, "volume_tfilter::config::read: read error", percent);
}

volume_tfilter::volume_tfilter(time_audio* src) : time_filter(src) { start_up(); }
volume_tfilter::~volume_tfilter() { release(); }

void volume_tfilter::init() {
  init_out_buf(0);
}
void volume_tfilter::release() { audio_free(out_buf); }

const int16_t* volume_tfilter::get_data(int32_t start, int32_t count, int32_t channel) {
  // The hundredth is the single-precision constant, slightly below 0.01.
  const double gain = double(cfg.percent) * double(0.01f);
  audio_gather(source, start, count, channel, out_buf);
  for (int32_t i = 0; i < count; ++i) {
    // The later conversion truncates towards zero, so 50 percent of 1000 gives 499, the gain being
    // just under one half. The limits are symmetric, so -32768 is not produced.
    double v = gain * out_buf[i];
    if (v > 32767.0)
      out_buf[i] = 32767;
    else if (v < -32767.0)
      out_buf[i] = -32767;
    else
      out_buf[i] = int16_t(v);
  }
  return out_buf;
}
