/*
 * Serves 16-bit samples of the movie's sound from a sliding window held per channel. get_data()
 * answers from the window when it can; otherwise it moves the window by whole seconds, keeps the
 * part still covered and has read_part() fetch the rest from the shared sound input. init() must
 * run first, since it sets the rates, lengths and buffers the other methods use. Returned pointers
 * lead into the window and last only until a later request or reset() moves or replaces it.
 */
#include "processing/audio/qt_time_audio.h"

#include <cmath>
#include <cstring>

#include "engine/media.h"
#include "platform/toolbox/memory.h"
#include "processing/audio/audio.h"
#include "shell/trace.h"
#include "shell/util/util.h"

namespace {
// a x c / b with a 64-bit intermediate, truncated (0 for b = 0).
}  // namespace

QTTimeAudio::QTTimeAudio(int32_t channels) : channel_count(channels) {}

QTTimeAudio::~QTTimeAudio() {
  if (audio_sound_input* in = audio_get_sound_input()) in->close();
  delete[] rates;
  delete[] lengths;
  delete[] window[0];
  delete[] window[1];
}

void QTTimeAudio::init() {
  rates = audio_alloc<int32_t>(channel_count);
  const int32_t R = int32_t(util_sample_rate_hz(audio_src_rate()));
  for (int32_t c = 0; c < channel_count; ++c) rates[c] = R;
  max_len = R;
  lengths = audio_alloc<int32_t>(channel_count);
  audio_sound_input* in = audio_get_sound_input();
  const int32_t duration = in ? in->movie_duration() : 0;
  scale = in ? in->movie_timescale() : 0;
  // Converts the duration from movie units to samples: 6000 units at scale 600 and 44,100 Hz make
  // 441,000. Without an input or a time scale the length is 0.
  for (int32_t c = 0; c < channel_count; ++c) lengths[c] = scale ? media_muldiv(duration, scale, R) : 0;
  window_len = 5 * R;
  window_start = -R - window_len;
  window[0] = audio_alloc<int16_t>(window_len);
  if (channel_count > 1) window[1] = audio_alloc<int16_t>(window_len);
  frames.resize(size_t(window_len) * size_t(channel_count));
  window_valid = 0;
}

void QTTimeAudio::reset() {
  max_len = g_audio_chunk;
  grow_window(max_len);
}

// A request must lie inside the window wherever the window is placed: on whole
// seconds, with up to a second before and after the request. A chunk larger than
// the five seconds (output rates above five times the source's) grows the window.
void QTTimeAudio::grow_window(int32_t request) {
  const int32_t R = rates[0] > 0 ? rates[0] : 1;
  // Rounds the request up to whole seconds and adds two. At 44,100 Hz, 100,000 samples need 3 + 2
  // seconds and fit the first window; 150,000 need 4 + 2 and make it grow.
  const int64_t need = (int64_t(request) + R - 1) / R * R + 2 * int64_t(R);
  if (need <= window_len) return;
  // New buffers are obtained before the old ones are freed, so a failed allocation leaves the
  // current window usable.
  int16_t* w0 = audio_alloc<int16_t>(need);
  int16_t* w1 = nullptr;
  if (channel_count > 1) {
    try {
      w1 = audio_alloc<int16_t>(need);
    } catch (...) {
      delete[] w0;
      throw;
    }
  }
  try {
    frames.resize(size_t(need) * size_t(channel_count));
  } catch (...) {
    delete[] w0;
    delete[] w1;
    throw;
  }
  // The audio input reads whole windows into source_snd: it grows with them.
  if (g_audio.source_snd && !reads_into) {
    const Size bytes = Size(need) * channel_count * Size(sizeof(int16_t));
    if (GetHandleSize(g_audio.source_snd) < bytes) {
      const SInt8 state = HGetState(g_audio.source_snd);
      // A locked block cannot move, which could keep it from growing; the saved state is put back
      // after the resize.
      HUnlock(g_audio.source_snd);
      SetHandleSize(g_audio.source_snd, bytes);
      HSetState(g_audio.source_snd, state);
      if (MemError() != noErr) {
        delete[] w0;
        delete[] w1;
        throw std::bad_alloc();
      }
      // The resize may have moved the block, so the pointer into it is taken again.
      g_audio.src_frames = reinterpret_cast<int16_t*>(*g_audio.source_snd);
    }
  }
  delete[] window[0];
  delete[] window[1];
  window[0] = w0;
  window[1] = w1;
  window_len = int32_t(need);
  // The old samples are not copied over, so the next request has to read a whole window.
  window_valid = 0;
}

void QTTimeAudio::read_part(int32_t p, int32_t m, int16_t* const dst[2]) {
  audio_sound_input* in = audio_get_sound_input();
  const int32_t R = rates[0];
  // Clips the range to the sound; lead is the silence before sample 0. At p = -44,100, m = 220,500
  // and a length of 441,000, n is 176,400 and lead 44,100. When n is not positive the whole part
  // becomes silence.
  const int32_t p0 = p > 0 ? p : 0;
  const int32_t e = std::min(lengths[0], p + m);
  const int32_t n = e - p0;
  const int32_t lead = p < 0 ? -p : 0;
  const int16_t* got = nullptr;
  int32_t held = 0;
  if (!in) {
    last_error = -1;
  } else if (reads_into) {
    if (n > 0)
      last_error = in->read_into(media_muldiv(p0, R, scale), media_muldiv(n, R, scale), n, lead, m,
                                 channel_count, frames.data());
    else
      last_error = 0;
    got = frames.data();
    held = n > 0 ? m : 0;
  } else {
    if (n > 0)
      last_error = in->read_chunk(media_muldiv(p0, R, scale), media_muldiv(n, R, scale), n, lead, m);
    else
      last_error = in->pad_silence(m);
    got = audio_src_frames();
    held = got ? std::min(g_audio.src_frame_count, m) : 0;
  }
  // The window takes what the input holds whatever the status was.
  for (int32_t i = 0; i < m; ++i) {
    for (int32_t c = 0; c < channel_count; ++c)
      dst[c][i] = i < held ? got[int64_t(i) * channel_count + c] : 0;
  }
}

const int16_t* QTTimeAudio::get_data(int32_t start, int32_t count, int32_t channel) {
  if (g_debug_trace)
    trace_printf("QTTimeAudio::get_data params: offset %d, size %d, track %d\r", start, count,
                 channel);
  if (channel_count > 1 && (channel < 0 || channel > 1)) return nullptr;
  const int32_t c = channel_count > 1 ? channel : 0;
  if (count > window_len - 2 * rates[0]) {
    try {
      grow_window(count);
    } catch (const std::bad_alloc&) {
      last_error = -108;
      return nullptr;
    }
  }
  // Each read fills the window for both channels, so asking for the second channel over the same
  // range needs no new read.
  if (window_valid && start >= window_start && int64_t(start) + count <= int64_t(window_start) + window_len)
    return window[c] + (start - window_start);

  const int32_t R = rates[0];
  const int32_t W = window_len;
  int32_t new_start;
  if (window_valid && start < window_start)
    new_start = int32_t(std::floor(double(start) / R)) * R;
  else if (window_valid)
    new_start = int32_t(std::ceil(double(int64_t(start) + count) / R)) * R - W;
  else
    new_start = (start / R) * R - R;
  const int64_t d = int64_t(window_start) - new_start;
  const bool forward = window_valid && d < 0;
  window_start = new_start;
  int16_t* const dst_front[2] = {window[0], window[1]};
  if (window_valid && (d < 0 ? -d : d) < W) {
    const int32_t ad = int32_t(d < 0 ? -d : d);
    const int32_t k = W - ad;
    // The kept samples must be moved before read_part() writes into the room they leave; source
    // and target can overlap, hence memmove.
    for (int32_t ch = 0; ch < channel_count; ++ch) {
      if (forward)
        std::memmove(window[ch], window[ch] + ad, size_t(k) * sizeof(int16_t));
      else
        std::memmove(window[ch] + ad, window[ch], size_t(k) * sizeof(int16_t));
    }
    if (forward) {
      int16_t* const dst[2] = {window[0] + k, window[1] ? window[1] + k : nullptr};
      read_part(new_start + k, ad, dst);
    } else {
      read_part(new_start, ad, dst_front);
    }
  } else {
    read_part(new_start, W, dst_front);
  }
  // Set whatever the read's status was: a failure shows in last_error, not in the returned
  // pointer.
  window_valid = 1;
  return window[c] + (start - window_start);
}
