#include "processing/audio/reverb_tfilter.h"

#include <cstring>

int32_t reverb_tfilter_config::write(std::ostream& s) const {
  return audio_config_write(s, "reverb_tfilter::config::write: write error", decay, mix);
}
int32_t reverb_tfilter_config::read(std::istream& s) {
  return audio_config_read(s, "reverb_tfilter::config::read: read error", decay, mix);
}

namespace {
int32_t nearest(double x) { return int32_t(x + 0.5); }
}  // namespace

reverb_tfilter::reverb_tfilter(time_audio* src) : time_filter(src) { start_up(); }
reverb_tfilter::~reverb_tfilter() { release(); }

int32_t reverb_tfilter::state_size() const {
  int32_t n = 0;
  for (int i = 0; i < kCombs; ++i) n += delay[i];
  return n + 2 * delay[kCombs] + 2 * delay[kCombs + 1];
}

void reverb_tfilter::init() {
  g = cfg.decay > 0.9f ? 0.9f : cfg.decay;
  c = 1.0f - g * g;
  rate_ = source->rate(0);
  const double fractions[kCombs + 2] = {0.035, 0.04, 0.045, 0.05, 0.005, 0.0017};
  for (int i = 0; i < kCombs + 2; ++i) {
    delay[i] = nearest(rate_ * fractions[i]);
    if (delay[i] < 1) delay[i] = 1;
  }
  init_out_buf(0);
  in_buf = audio_alloc<int16_t>(max_len);
  const int32_t n = state_size();
  for (int ch = 0; ch < 2; ++ch) {
    cur[ch].data = audio_alloc<int32_t>(n);
    clear_state(cur[ch]);
    for (auto& s : snaps[ch]) {
      s.data = audio_alloc<int32_t>(n);
      s.pos = -1;
    }
  }
}

void reverb_tfilter::release() {
  audio_free(out_buf);
  audio_free(in_buf);
  for (int ch = 0; ch < 2; ++ch) {
    audio_free(cur[ch].data);
    for (auto& s : snaps[ch]) audio_free(s.data);
  }
}

void reverb_tfilter::clear_state(state& s) {
  s.pos = 0;
  std::memset(s.data, 0, size_t(state_size()) * sizeof(int32_t));
}

void reverb_tfilter::copy_state(const state& from, state& to) {
  to.pos = from.pos;
  std::memcpy(to.data, from.data, size_t(state_size()) * sizeof(int32_t));
}

void reverb_tfilter::run(state& s, const int16_t* in, int32_t n, int16_t* out) {
  int32_t* comb[kCombs];
  int32_t* p = s.data;
  for (int i = 0; i < kCombs; ++i) {
    comb[i] = p;
    p += delay[i];
  }
  int32_t* d1x = p;
  int32_t* d1y = d1x + delay[kCombs];
  int32_t* d2x = d1y + delay[kCombs];
  int32_t* d2y = d2x + delay[kCombs + 1];
  const int32_t e1 = delay[kCombs], e2 = delay[kCombs + 1];
  const double dry = 1.0 - double(cfg.mix);
  const double wet_gain = double(cfg.mix) * 0.5;
  for (int32_t k = 0; k < n; ++k) {
    const int64_t pos = s.pos + k;
    const int32_t x = in[k];
    // y[k] = x[k] + g y[k - d]: the ring slot holds y[k - d] until it is replaced.
    int32_t sum = 0;
    for (int i = 0; i < kCombs; ++i) {
      int32_t& slot = comb[i][pos % delay[i]];
      const int32_t y = x + int32_t(double(slot) * g);
      slot = y;
      sum += y;
    }
    const int32_t wet0 = int32_t(sum * 0.25);
    // y[k] = (1 - g^2)(x[k - d] + g y[k - d]) - x[k], each product truncated.
    int32_t& x1 = d1x[pos % e1];
    int32_t& y1s = d1y[pos % e1];
    const int32_t y1 = int32_t((int32_t(double(y1s) * g) + x1) * double(c)) - wet0;
    x1 = wet0;
    y1s = y1;
    int32_t& x2 = d2x[pos % e2];
    int32_t& y2s = d2y[pos % e2];
    const int32_t y2 = int32_t((int32_t(double(y2s) * g) + x2) * double(c)) - y1;
    x2 = y1;
    y2s = y2;
    if (out) {
      const double v = x * dry + y2 * wet_gain;
      out[k] = v > 32767.0 ? 32767 : v < -32768.0 ? -32768 : int16_t(v);
    }
  }
  s.pos += n;
}

// Keeps the channel's state as a snapshot, in place of the oldest (or of one
// already at this position).
void reverb_tfilter::keep_snapshot(int32_t channel) {
  const state& s = cur[channel];
  state* slot = &snaps[channel][0];
  for (auto& snap : snaps[channel]) {
    if (snap.pos == s.pos) {
      slot = &snap;
      break;
    }
    if (snap.pos < slot->pos) slot = &snap;
  }
  copy_state(s, *slot);
}

// Runs the channel's recursion over n samples, keeping a snapshot at every whole
// second it reaches, so that a later request that steps back (a filter behind
// that looks behind its requests) resumes near where it is.
void reverb_tfilter::run_on(int32_t channel, const int16_t* in, int32_t n, int16_t* out) {
  state& s = cur[channel];
  const int64_t second = rate_ > 0 ? rate_ : 1;
  int32_t done = 0;
  while (done < n) {
    const int64_t boundary = (s.pos / second + 1) * second;
    const int32_t k = int32_t(std::min<int64_t>(boundary - s.pos, n - done));
    run(s, in + done, k, out ? out + done : nullptr);
    done += k;
    if (s.pos % second == 0) keep_snapshot(channel);
  }
}

// Brings the channel's state to `pos`, from where it is, from the latest snapshot
// at or before `pos`, or from the start of the sound.
void reverb_tfilter::advance_to(int32_t channel, int64_t pos) {
  state& s = cur[channel];
  if (s.pos > pos) {
    state* best = nullptr;
    for (auto& snap : snaps[channel])
      if (snap.pos >= 0 && snap.pos <= pos && (!best || snap.pos > best->pos)) best = &snap;
    if (best)
      copy_state(*best, s);
    else
      clear_state(s);
  }
  while (s.pos < pos) {
    const int32_t n = int32_t(std::min<int64_t>(pos - s.pos, max_len));
    audio_gather(source, int32_t(s.pos), n, channel, in_buf);
    run_on(channel, in_buf, n, nullptr);
  }
}

const int16_t* reverb_tfilter::get_data(int32_t start, int32_t count, int32_t channel) {
  const int32_t ch = channel > 0 ? 1 : 0;
  // Before the sound there is no history: only the dry part.
  const int32_t before = start < 0 ? std::min(count, -start) : 0;
  if (before < count) advance_to(ch, start + before);
  audio_gather(source, start, count, channel, in_buf);
  const double dry = 1.0 - double(cfg.mix);
  for (int32_t k = 0; k < before; ++k) {
    const double v = in_buf[k] * dry;
    out_buf[k] = v > 32767.0 ? 32767 : v < -32768.0 ? -32768 : int16_t(v);
  }
  if (before < count) run_on(ch, in_buf + before, count - before, out_buf + before);
  return out_buf;
}
