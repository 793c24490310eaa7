// An in-memory sound input for the chain's tests: interleaved 16-bit sound at a
// rate, read the way the media layer's input reads a movie's sound.
#pragma once

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/bytes.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/memory.h"
#include "processing/audio/audio.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "audio_test_sources.h"

namespace audio_test {

class memory_input : public audio_sound_input {
 public:
  struct read {
    int32_t movie_time, movie_duration, frames, lead, total;
  };

  // `frames` interleaved by channel; a movie time scale of `scale`.
  memory_input(std::vector<int16_t> frames, int32_t channels, int32_t rate, int32_t scale = 600)
      : data_(std::move(frames)), channels_(channels), rate_(rate), scale_(scale) {
    g_audio.src_desc = NewHandleClear(36);
    bytes_put_u32le(*g_audio.src_desc + kAudioSoundDescRate, uint32_t(rate) << 16);
    g_audio_job.src_rate = Fixed(uint32_t(rate) << 16);
    audio_set_sound_input(this);
  }
  ~memory_input() override {
    if (audio_get_sound_input() == this) audio_set_sound_input(nullptr);
  }

  OSErr read_chunk(int32_t movie_time, int32_t movie_duration, int32_t frames, int32_t lead,
                   int32_t total) override {
    reads.push_back({movie_time, movie_duration, frames, lead, total});
    read_threads.push_back(std::this_thread::get_id());
    if (OSErr f = failure()) return f;
    int16_t* out = room(total);
    if (!out) return -108;
    fill(out, movie_time, frames, lead, total);
    return 0;
  }
  // With `into` set the chain reads the way the movie's input does, on whichever
  // thread filters.
  OSErr read_into(int32_t movie_time, int32_t movie_duration, int32_t frames, int32_t lead,
                  int32_t total, int32_t channels, int16_t* dst) override {
    reads.push_back({movie_time, movie_duration, frames, lead, total});
    read_threads.push_back(std::this_thread::get_id());
    if (channels != channels_) return paramErr;
    if (OSErr f = failure()) return f;
    fill(dst, movie_time, frames, lead, total);
    return 0;
  }
  bool prepare_reads_into() override { return into; }
  OSErr pad_silence(int32_t frames) override {
    pads.push_back(frames);
    int16_t* out = room(frames);
    if (!out) return -108;
    std::memset(out, 0, size_t(frames) * channels_ * 2);
    return 0;
  }
  void close() override { ++closes; }
  int32_t movie_duration() override { return int32_t(frame_count() * scale_ / rate_); }
  int32_t movie_timescale() override { return scale_; }

  int64_t frame_count() const { return int64_t(data_.size()) / channels_; }

  std::vector<read> reads;
  std::vector<int32_t> pads;
  std::vector<std::thread::id> read_threads;
  int closes = 0;
  OSErr fail = 0;
  size_t fail_after = SIZE_MAX;  // reads after this many fail with ioErr
  bool into = false;

 private:
  OSErr failure() const { return reads.size() > fail_after ? OSErr(ioErr) : fail; }
  void fill(int16_t* out, int32_t movie_time, int32_t frames, int32_t lead, int32_t total) const {
    const int64_t first = int64_t(movie_time) * rate_ / scale_;
    for (int32_t i = 0; i < total; ++i) {
      for (int32_t c = 0; c < channels_; ++c) {
        int64_t p = first + (i - lead);
        bool inside = i >= lead && i < lead + frames && p >= 0 && p < frame_count();
        out[int64_t(i) * channels_ + c] = inside ? data_[size_t(p * channels_ + c)] : 0;
      }
    }
  }

  // source_snd with room for `frames` frames; a locked handle cannot grow.
  int16_t* room(int32_t frames) {
    const Size need = Size(frames) * channels_ * 2;
    if (!g_audio.source_snd) g_audio.source_snd = NewHandle(need);
    if (GetHandleSize(g_audio.source_snd) < need) {
      SetHandleSize(g_audio.source_snd, need);
      if (MemError()) return nullptr;
    }
    g_audio.src_frames = reinterpret_cast<int16_t*>(*g_audio.source_snd);
    g_audio.src_frame_count = frames;
    return g_audio.src_frames;
  }

  std::vector<int16_t> data_;
  int32_t channels_, rate_, scale_;
};

// A fresh audio module over the default setting; the chain and its buffers are
// disposed afterwards.
struct fresh_audio {
  chunk_figures keep;
  fresh_audio() {
    audio_init();
    panel_list_register_all();
    set_curr_deflt();
    setting_copy_to_proc();
    g_audio_job = {};
    g_audio_job.output_has_audio = true;
  }
  ~fresh_audio() {
    audio_dispose_filters();
    audio_dispose_buffers();
    audio_set_sound_input(nullptr);
  }
};

// Every filter on at once, at `out_rate`.
inline audio_filter_params every_filter(int32_t out_rate) {
  audio_filter_params p{};
  p.out_rate = out_rate;
  p.gain = 0.9f;
  p.fade_in = p.fade_out = 0.5f;
  p.lowpass = 8000;
  p.highpass = 40;
  p.noise = 5;
  p.dyn_window = 40, p.dyn_min = 20, p.dyn_max = 70;
  p.gate_level = 25, p.gate_seconds = 0.2f;
  p.notch_freq = 60, p.notch_width = 10, p.notch_octaves = 1;
  p.reverb_a = 70, p.reverb_b = 10;
  return p;
}

// Interleaves channels.
inline std::vector<int16_t> interleave(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  std::vector<int16_t> v;
  for (size_t i = 0; i < a.size(); ++i) {
    v.push_back(a[i]);
    v.push_back(b[i]);
  }
  return v;
}

}  // namespace audio_test
