#include "processing/audio/clamp_tfilter.h"

int32_t clamp_tfilter_config::write(std::ostream& s) const {
  return audio_config_write(s, "clamp_tfilter::config::write: write fail", threshold, min_run, ramp);
}
int32_t clamp_tfilter_config::read(std::istream& s) {
  return audio_config_read(s, "clamp_tfilter::config::read: read error", threshold, min_run, ramp);
}

clamp_tfilter::clamp_tfilter(time_audio* src) : time_filter(src) { start_up(); }
clamp_tfilter::~clamp_tfilter() { release(); }

void clamp_tfilter::init() {
  init_out_buf(2 * int64_t(run_length()));
  in_buf = audio_alloc<int16_t>(2 * int64_t(run_length()) + max_len);
}

void clamp_tfilter::release() {
  audio_free(out_buf);
  audio_free(in_buf);
}

// Silences the run of L samples that ends just before in_buf index g (output index
// o); only positions inside the request are written.
void clamp_tfilter::silence(int32_t L, int32_t g, int32_t o, int32_t count) {
  const int32_t R = cfg.ramp;
  auto put = [&](int32_t p, double gain) {
    const int32_t oi = o - L + p;
    if (oi < 0 || oi >= count) return;
    out_buf[oi] = int16_t(gain * in_buf[g - L + p]);
  };
  for (int32_t i = 0; i <= R && i < L; ++i) {
    // Without a ramp the whole run, its ends included, becomes silence.
    const double gain = R > 0 ? 1.0 - double(i) / R : 0.0;
    put(i, gain);
    put(L - 1 - i, gain);
  }
  for (int32_t p = R + 1; p <= L - R - 2; ++p) put(p, 0.0);
}

const int16_t* clamp_tfilter::get_data(int32_t start, int32_t count, int32_t channel) {
  // A minimum run below 1 gates like 1 (every quiet sample) and keeps the framing whole.
  const int32_t N = run_length();
  const int32_t total = 2 * N + count;
  audio_gather(source, start - N + 1, total, channel, in_buf);
  const int16_t t = cfg.threshold;
  int32_t run = 0;
  for (int32_t g = 0; g < total; ++g) {
    const int32_t o = g + 1 - N;
    if (o >= 0 && o < count) out_buf[o] = in_buf[g];
    const int16_t s = in_buf[g];
    if (-t < s && s < t) {
      ++run;
    } else {
      if (run >= N) silence(run, g, o, count);
      run = 0;
    }
  }
  if (run >= N) silence(run, total, total + 1 - N, count);
  return out_buf;
}
