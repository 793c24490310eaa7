/*
 * Pulls source sound through a chain of filters and hands it out as interleaved 16-bit samples.
 * audio_open_input makes a chain holding just the source, audio_build_filters hangs the wanted
 * stages on its tail, and audio_get_filtered asks the tail for a span, which draws on the stages
 * before it. audio_filter_ahead may compute the next span on a thread, so code that changes the
 * chain, the input or the buffers joins that thread first. The normalizing gain rests on a peak
 * that audio_start measures, so audio_start runs before the filter parameters are worked out.
 */
#include "processing/audio/audio.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "engine/media.h"
#include "platform/parallel.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/memory.h"
#include "platform/quicktime/movies.h"
#include "platform/toolbox/sound.h"
#include "processing/audio/clamp_tfilter.h"
#include "processing/audio/dyn_range_tfilter.h"
#include "processing/audio/fade_tfilter.h"
#include "processing/audio/fft/band_filters.h"
#include "processing/audio/fft/fft_filter.h"
#include "processing/audio/qt_time_audio.h"
#include "processing/audio/resample_tfilter.h"
#include "processing/audio/reverb_tfilter.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/trace.h"
#include "shell/util/dec4.h"
#include "shell/util/util.h"

audio_state g_audio;
audio_job_info g_audio_job;
audio_chain* g_audio_chain = nullptr;

audio_sound_input::~audio_sound_input() = default;
OSErr audio_sound_input::read_into(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int16_t*) {
  return paramErr;
}
// An input that leaves this false gets no span filtered ahead: prepare_source passes the answer on
// and audio_filter_ahead then returns without a thread.
bool audio_sound_input::prepare_reads_into() { return false; }

namespace {
// Borrowed: audio_set_sound_input swaps the pointer and nothing here deletes the input.
audio_sound_input* g_input = nullptr;
audio_hooks g_hooks{};

int32_t channel_count() { return g_proc_setting.audio_stereo() ? 2 : 1; }

// Without a hook the pass reads as kind 4, index 0.
int16_t pass_kind() { return g_hooks.get_pass_kind ? g_hooks.get_pass_kind() : 4; }
int16_t pass_index() { return g_hooks.get_pass_index ? g_hooks.get_pass_index() : 0; }
void set_pass(int16_t kind, int16_t index) {
  if (g_hooks.set_pass) g_hooks.set_pass(kind, index);
}
void set_progress(int32_t total, int32_t done) {
  if (g_hooks.set_progress) g_hooks.set_progress(total, done, 1);
  if (g_hooks.redraw_output_status) g_hooks.redraw_output_status();
}

// Three seconds of source sound from second `last_second` into source_snd, the
// last read shortened to end one time unit before the end of the source and
// padded with silence to three seconds.
OSErr read_3sec() {
  audio_sound_input* in = g_input;
  if (!in || !g_audio_job.output_has_audio) return 0;
  const int32_t scale = in->movie_timescale();
  const int32_t duration = in->movie_duration();
  const int32_t rate = int32_t(util_sample_rate_hz(audio_src_rate()));
  const int64_t t0 = int64_t(g_audio.last_second) * scale;
  int64_t d = 3 * int64_t(scale);
  // With a scale of 600 and a duration of 3000, a start at second 3 gives t0 = 1800; 1800 + 1800
  // passes 2999, so d becomes 1199.
  if (t0 + d > int64_t(duration) - 1) d = int64_t(duration) - 1 - t0;
  // A start at or past the end is no error: it leaves zero frames, which audio_find_loudest scans
  // as nothing.
  if (d <= 0) {
    g_audio.src_frame_count = 0;
    return 0;
  }
  const int32_t frames = media_muldiv(d, scale, rate);
  // Near the end the window is padded with silence to three whole seconds.
  return in->read_chunk(int32_t(t0), int32_t(d), frames, 0, std::max(frames, 3 * rate));
}

// Takes the filter's config, lets `edit` change it, keeps the record in `slot`
// and applies it.
template <typename F, typename Edit>
void configure(F* f, audio_config*& slot, Edit edit) {
  audio_config* c = f->get_config();
  // Kept before `edit` and set_config run, so that if either throws, audio_dispose_filters still
  // finds the record and deletes it. Fields `edit` leaves alone go back as get_config gave them.
  slot = c;
  edit(static_cast<typename F::config&>(*c));
  f->set_config(*c);
}

template <typename T>
void delete_member(T*& p) {
  delete p;
  p = nullptr;
}

// The span being filtered ahead. While the thread runs, the chain, the source's
// reading state and `samples` are the thread's alone; the program's thread touches
// them again only after joining it.
struct ahead_span {
  std::thread thread;
  // Stays set after a join: joining ends the thread, and only taking or forgetting the span clears
  // it.
  bool held = false;  // a span was started and not yet taken
  int32_t start = 0, count = 0;
  // Written by the thread, so it means something only after the join.
  OSErr status = 0;
  std::vector<int16_t> samples;
  // Counts the spans audio_get_filtered served from here instead of filtering them itself.
  int64_t taken = 0;
  ~ahead_span() {
    // Destroying a std::thread that is still joinable ends the program, so the last span is waited
    // for.
    if (thread.joinable()) thread.join();
  }
};
ahead_span g_ahead;

OSErr filter_now(int16_t* out, int32_t start, int32_t count);

// Whether the source may read on the chain's own thread; the source learns it.
bool prepare_source() {
  // Asked again before each span, ahead or direct, so the source's flag matches the input now set.
  audio_chain* ch = g_audio_chain;
  const bool into = ch && ch->source && g_input && g_input->prepare_reads_into();
  if (ch && ch->source) ch->source->reads_into = into;
  return into;
}

void forget_ahead() {
  // The join comes first because the thread still uses the chain and `samples`. The finished span
  // is then dropped, since the callers are about to change or replace the chain it came from.
  audio_join_ahead();
  g_ahead.held = false;
}
}  // namespace

void audio_join_ahead() {
  if (g_ahead.thread.joinable()) g_ahead.thread.join();
}

int64_t audio_ahead_taken() { return g_ahead.taken; }

// Only a head start: when it declines, audio_get_filtered does the work later with the same result
// code path, so the caller is told nothing. The span must fit one chunk, as filter_now demands.
void audio_filter_ahead(int32_t start, int32_t count) {
  forget_ahead();
  audio_chain* ch = g_audio_chain;
  if (!ch || !ch->tail || count <= 0 || count > g_audio_chunk || g_debug_trace ||
      parallel_workers() <= 1 || !prepare_source())
    return;
  try {
    g_ahead.samples.resize(size_t(count) * size_t(ch->channels));
    g_ahead.start = start;
    g_ahead.count = count;
    // The span's fields are all set before the thread is made, because the thread reads them as
    // soon as it starts.
    g_ahead.held = true;
    g_ahead.thread = std::thread([] {
      // Nothing may leave the thread: a failure is the span's status.
      try {
        // An exception leaving a thread's function would end the program.
        g_ahead.status = filter_now(g_ahead.samples.data(), g_ahead.start, g_ahead.count);
      } catch (...) {
        g_ahead.status = memFullErr;
      }
    });
  } catch (const std::exception&) {
    g_ahead.held = false;  // no room or no thread: the span is filtered when asked for
  }
}

void audio_set_sound_input(audio_sound_input* input) {
  // The thread may be reading from the old input, so it must finish before the pointer changes.
  audio_join_ahead();
  g_input = input;
}
audio_sound_input* audio_get_sound_input() { return g_input; }

// The hooks are copied, so the caller's struct need not outlive the call; null clears them all.
void audio_set_hooks(const audio_hooks* hooks) { g_hooks = hooks ? *hooks : audio_hooks{}; }
const audio_hooks& audio_get_hooks() { return g_hooks; }

OSErr audio_init() {
  // Handles held in g_audio are forgotten here, not disposed, so this runs before any are made or
  // after audio_dispose_buffers.
  std::memset(&g_audio, 0, sizeof g_audio);
  NumVersion v = SndSoundManagerVersion();
  if (v.majorRev < 3) return -1;
  // The minor and bug digits share a byte, one nibble each: 3.2.1 gives 0x21 and is refused, 3.3.0
  // gives 0x30 and passes.
  if (v.majorRev == 3 && v.minorAndBugRev < 0x30) return -1;
  g_audio.sm_version = uint32_t(v.majorRev) * 65536u + v.minorAndBugRev;
  return 0;
}

bool audio_has_sm33() {
  // Splits what audio_init packed, major in the high half: 3.3.0 is stored as 3 * 65536 + 0x30. If
  // audio_init refused the version, the stored value is still 0 and the answer is false.
  return g_audio.sm_version / 65536u >= 3 && (g_audio.sm_version & 0xFFFFu) >= 0x30;
}

Fixed audio_src_rate() {
  // The handle must reach past the four bytes read. A rate of 0 means there is no usable
  // description, and audio_open_input refuses to open on it.
  if (!g_audio.src_desc || GetHandleSize(g_audio.src_desc) < kAudioSoundDescRate + 4) return 0;
  return Fixed(bytes_get_u32le(*g_audio.src_desc + kAudioSoundDescRate));
}

int16_t* audio_src_frames() { return g_audio.src_frames; }

OSErr audio_out_setup() {
  const int32_t c = channel_count();
  const Fixed rate = Fixed(g_proc_setting.audio_rate());
  const int32_t r = int32_t(util_sample_rate_hz(rate));
  g_audio.out_format = {0, FOUR_CC("sowt"), int16_t(c), 16, rate, 0, nullptr, 0};
  // Bytes for twice one second plus a packet, at two bytes a sample: 44100 Hz stereo with
  // 1024-frame packets takes 45124 * 2 * 2 * 2 = 360992. The sound header comes out of the same
  // room.
  g_audio.out_snd = NewHandle(Size(int64_t(r + g_audio.frames_per_packet) * 2 * c * 2));
  if (!g_audio.out_snd) return -1;
  // out_samples is a raw pointer into this block, so the block must not move.
  HLock(g_audio.out_snd);
  short header = 0;
  OSErr err = SetupSndHeader(g_audio.out_snd, short(c), rate, 16, FOUR_CC("sowt"), 60, 0, &header);
  if (err) return err;
  // The samples begin right behind the header, whose length SetupSndHeader reported.
  g_audio.out_samples = reinterpret_cast<int16_t*>(*g_audio.out_snd + header);
  return 0;
}

OSErr audio_start() {
  audio_join_ahead();
  if (!g_audio_job.output_has_audio) return 0;
  trace_scope trace("audio_start");
  // Stays 0 until every step below has succeeded.
  g_audio.started = 0;
  if (OSErr err = audio_out_setup()) return err;
  const int32_t s = int32_t(util_sample_rate_hz(g_audio_job.src_rate));
  // Ten bytes per frame and channel are five seconds of 16-bit sound, more than the three seconds
  // read_3sec asks for.
  g_audio.source_snd = NewHandle(Size(10) * s * channel_count());
  if (!g_audio.source_snd) return -1;
  if (OSErr err = MemError()) return err;
  HLock(g_audio.source_snd);
  // The scan needs source_snd, so it comes after the allocation; afilter_gain_factor later uses
  // the peak it leaves in mode 2.
  if (setting_enabled(8, 20) && g_proc_setting.volume_mode() == 2) {
    if (OSErr err = audio_find_loudest()) return err;
  }
  g_audio.started = 1;
  return 0;
}

OSErr audio_find_loudest() {
  audio_join_ahead();
  // The scan borrows the read position and the pass display; both are put back on success and on a
  // failed read alike.
  const int32_t kept_second = g_audio.last_second;
  const int16_t kept_kind = pass_kind(), kept_index = pass_index();
  trace_scope trace("audio_find_loudest");
  if (g_hooks.set_status) g_hooks.set_status("Scanning audio for normalization");
  set_pass(1, 0);
  g_audio.last_second = 0;
  uint32_t peak = 0;
  const int32_t c = channel_count();
  const int32_t duration = g_input ? g_input->movie_duration() : 0;
  const int32_t scale = g_input ? g_input->movie_timescale() : 0;
  for (;;) {
    if (OSErr err = read_3sec()) {
      g_audio.last_second = kept_second;
      set_pass(kept_kind, kept_index);
      return err;
    }
    const int16_t* s = g_audio.src_frames;
    const int64_t n = s ? int64_t(g_audio.src_frame_count) * c : 0;
    for (int64_t i = 0; i < n; ++i) {
      // Widened before the sign is turned: -32768 has no positive 16-bit form, but 32768 fits the
      // unsigned peak.
      const uint32_t m = s[i] < 0 ? uint32_t(-int32_t(s[i])) : uint32_t(s[i]);
      if (m > peak) peak = m;
    }
    g_audio.last_second += 3;
    // With a scale of 600 and a duration of 3000, the first step reaches 1800 and goes on, the
    // second reaches 3600 and ends. A duration of 0 ends after one step.
    const bool finished = int64_t(duration) <= int64_t(scale) * g_audio.last_second;
    set_progress(duration, int32_t(int64_t(scale) * g_audio.last_second));
    if (finished) break;
  }
  g_audio.last_second = kept_second;
  g_audio.peak = uint16_t(peak);
  // The last step can overshoot the end, so progress is set to exactly the whole.
  set_progress(duration, duration);
  set_pass(kept_kind, kept_index);
  return 0;
}

// Gives a factor, or -1 for "no volume filter", which audio_build_filters tests for exactly.
float afilter_gain_factor() {
  switch (g_proc_setting.volume_mode()) {
    case 1:
      if (g_proc_setting.volume_percent() == 100) return -1.0f;
      return float(g_proc_setting.volume_percent() * 0.01);
    case 2: {
      // Always measured against the peak: a full-scale source is brought down to
      // the percentage too. Only a gain of exactly 1 needs no filter.
      const double p = g_audio.peak ? double(g_audio.peak) : 1.0;
      const float gain = float((32767.0 / p) * (g_proc_setting.normalize_percent() * 0.01));
      return gain == 1.0f ? -1.0f : gain;
    }
    default:
      return -1.0f;
  }
}

OSErr audio_open_input(int32_t chunk, int32_t channels) {
  if (chunk < 1 || channels < 1 || channels > 2) return paramErr;
  // Without a source rate there are no positions to read.
  if (util_sample_rate_hz(audio_src_rate()) == 0) return paramErr;
  // The old chain goes first, along with any span being filtered from it. src_desc must already be
  // set, since the rate check above reads it.
  audio_dispose_filters();
  try {
    g_audio_chain = new audio_chain{};
    g_audio_chain->channels = channels;
    // Only stereo needs this: filter_now parks the first channel here while it fetches the second.
    if (channels == 2) g_audio_chain->interleave = audio_alloc<int16_t>(chunk);
    g_audio_chain->source = new QTTimeAudio(channels);
    g_audio_chain->source->init();
    g_audio_chain->tail = g_audio_chain->source;
    g_audio_min_chunk = chunk;
    g_audio_chunk = chunk;
    g_audio_chain->source->reset();
  } catch (const std::bad_alloc&) {
    // The part already built stays in g_audio_chain, where audio_dispose_filters frees it.
    return memFullErr;
  }
  return 0;
}

// Each stage takes the current tail as its input and becomes the new tail, so the order of the
// blocks is the order of processing. Call it once for each audio_open_input: a second run would
// overwrite the pointers audio_dispose_filters needs. On failure the stages made so far stay in
// the chain.
OSErr audio_build_filters(int32_t out_rate, float gain, float fade_in, float fade_out,
                          float lowpass, float highpass, uint32_t noise, uint32_t dyn_window,
                          uint32_t dyn_min, uint32_t dyn_max, uint32_t gate_level,
                          float gate_seconds, float notch_freq, float notch_width,
                          int32_t notch_octaves, uint32_t reverb_a, uint32_t reverb_b) {
  forget_ahead();
  audio_chain* ch = g_audio_chain;
  if (!ch || !ch->source) return paramErr;
  // Half the output rate is the highest frequency the output can hold; a cutoff or notch at or
  // above it switches its filter off.
  const float nyq = float(out_rate) * 0.5f;
  const int32_t src_rate = ch->source->rate(0);
  const bool noise_on = noise >= 1 && noise <= 100;
  // Going from 44100 to 22050 forces a lowpass at 11025 even when none is set, since higher tones
  // would fold back as false ones in the resampler.
  const bool down = out_rate < src_rate;
  const bool lp_on = lowpass > 0 && lowpass < nyq;
  const bool hp_on = highpass > 0 && highpass < nyq;
  const bool notch_on = notch_freq > 0 && notch_freq < nyq;
  const bool band_on = down || lp_on || hp_on || notch_on;
  try {
    if (noise_on) {
      ch->noise_fft = new fft_filter(ch->tail);
      configure(ch->noise_fft, ch->noise_fft_cfg, [](auto& c) { c.fft_size = 256; });
      ch->noise = new colornoise_filter(ch->noise_fft);
      configure(ch->noise, ch->noise_cfg, [noise](auto& c) {
        c.smoothing = 0;
        c.running_average = 1;
        // An amount of 50 gives 50 * 65535 * 0.0005 = 1638.375.
        c.quiet_level = double(noise) * 65535.0 * 0.0005;
      });
      ch->noise_ifft = new ifft_filter(ch->noise);
      ch->tail = ch->noise_ifft;
    }
    // The band filters share one transform there and back, separate from the noise stage's because
    // the block sizes differ.
    if (band_on) {
      ch->band_fft = new fft_filter(ch->tail);
      configure(ch->band_fft, ch->band_fft_cfg, [](auto& c) { c.fft_size = 8192; });
      freq_audio* band_tail = ch->band_fft;
      if (notch_on) {
        ch->notch = new notch_filter(band_tail);
        configure(ch->notch, ch->notch_cfg, [&](auto& c) {
          c.frequency = notch_freq;
          c.width = notch_width;
          c.octaves = notch_octaves;
          c.clear_bands = 1;
          c.odd_only = 0;
        });
        band_tail = ch->notch;
      }
      if (down || lp_on) {
        ch->lowpass = new lowbp_filter(band_tail);
        configure(ch->lowpass, ch->lowpass_cfg, [&](auto& c) { c.cutoff = lp_on ? lowpass : nyq; });
        band_tail = ch->lowpass;
      }
      if (hp_on) {
        ch->highpass = new highbp_filter(band_tail);
        configure(ch->highpass, ch->highpass_cfg, [&](auto& c) { c.cutoff = highpass; });
        band_tail = ch->highpass;
      }
      ch->band_ifft = new ifft_filter(band_tail);
      ch->tail = ch->band_ifft;
    }
    if (reverb_a != 0 && reverb_b != 0) {
      ch->reverb = new reverb_tfilter(ch->tail);
      configure(ch->reverb, ch->reverb_cfg, [&](auto& c) {
        // Capped at 0.8: a setting of 95 has the same effect as 80.
        c.decay = float(reverb_a < 80 ? reverb_a : 80) * 0.01f;
        c.mix = float(reverb_b) * 0.01f;
      });
      ch->tail = ch->reverb;
    }
    if (dyn_window >= 1 && dyn_window <= 100) {
      ch->dyn_range = new dyn_range_tfilter(ch->tail);
      configure(ch->dyn_range, ch->dyn_range_cfg, [&](auto& c) {
        // Percentages of full scale: 50 gives 50 * 32767 / 100 = 16383.
        c.rms_window = dyn_window * 32767u / 100u;
        c.min_level = uint16_t(dyn_min * 32767u / 100u);
        c.max_level = uint16_t(dyn_max * 32767u / 100u);
        c.hold_edges = 1;
      });
      ch->tail = ch->dyn_range;
    }
    if (gate_level != 0 && gate_seconds > 0) {
      // Timed at the rate the gate runs at: the source's, in front of the resampler.
      const int32_t S = src_rate;
      ch->gate = new clamp_tfilter(ch->tail);
      configure(ch->gate, ch->gate_cfg, [&](auto& c) {
        // The level counts in thousandths, so 100 gives 3276. At 44100 Hz, half a second makes a
        // run of 22050 frames, and the ramp is one millisecond, 44 frames.
        c.threshold = int16_t(gate_level * 32767u / 1000u);
        c.min_run = int32_t(double(S) * gate_seconds);
        c.ramp = S / 1000;
      });
      ch->tail = ch->gate;
    }
    if (fade_in > 0 || fade_out > 0) {
      ch->fade = new fade_tfilter(ch->tail);
      configure(ch->fade, ch->fade_cfg, [&](auto& c) {
        c.fade_in = fade_in;
        c.fade_out = fade_out;
      });
      ch->tail = ch->fade;
    }
    if (gain != -1.0f) {
      ch->volume = new volume_tfilter(ch->tail);
      configure(ch->volume, ch->volume_cfg, [&](auto& c) { c.percent = gain * 100.0f; });
      ch->tail = ch->volume;
    }
    // Last, so that every stage before it works at the source rate; 44100 to 22050 gives a ratio
    // of 0.5.
    if (out_rate != src_rate && out_rate > 0) {
      ch->resampler = new resample_tfilter(ch->tail);
      configure(ch->resampler, ch->resampler_cfg,
                [&](auto& c) { c.ratio = double(out_rate) / double(src_rate); });
      ch->tail = ch->resampler;
    }
  } catch (const audio_exception&) {
    return memFullErr;
  } catch (const std::bad_alloc&) {
    return memFullErr;
  }
  return 0;
}

// Turns switched-off panels into the values audio_build_filters takes as off: 0 for most, -1 for
// the gain. Values passed without a check, such as dyn_min or gate_seconds, matter only when their
// stage's checked value is on.
audio_filter_params audio_filter_params_for(const setting_record& s) {
  auto on = [](uint8_t group, uint8_t panel) { return setting_enabled(group, panel); };
  audio_filter_params p{};
  const bool rate_set = on(8, 3) || audio_codec_sets_format(s);
  p.out_rate = int32_t(util_sample_rate_hz(rate_set ? Fixed(s.audio_rate()) : audio_src_rate()));
  // The gain comes from g_proc_setting and, in mode 2, the scanned peak, not from `s`.
  p.gain = on(8, 20) ? afilter_gain_factor() : -1.0f;
  p.fade_in = on(9, 2) && s.afade_in() ? dec4_to_float(s.afade_in_secs()) : 0.0f;
  p.fade_out = on(9, 2) && s.afade_out() ? dec4_to_float(s.afade_out_secs()) : 0.0f;
  p.lowpass = on(8, 23) ? float(s.lowpass_hz()) : 0.0f;
  p.highpass = on(8, 24) ? float(s.highpass_hz()) : 0.0f;
  p.noise = on(8, 25) ? s.noise_removal_amount() : 0;
  p.dyn_window = on(8, 26) ? s.dynrange_amount() : 0;
  p.dyn_min = s.dynrange_low();
  p.dyn_max = s.dynrange_high();
  p.gate_level = on(8, 27) ? s.gate_level() : 0;
  p.gate_seconds = s.gate_time();
  p.notch_freq = on(8, 28) ? float(int32_t(s.notch_hz())) : 0.0f;
  p.notch_width = float(int32_t(s.notch_width()));
  p.notch_octaves = int32_t(s.notch_octaves());
  p.reverb_a = on(8, 29) ? s.reverb_param_a() : 0;
  p.reverb_b = s.reverb_param_b();
  return p;
}

OSErr audio_build_filters(const audio_filter_params& p) {
  return audio_build_filters(p.out_rate, p.gain, p.fade_in, p.fade_out, p.lowpass, p.highpass,
                             p.noise, p.dyn_window, p.dyn_min, p.dyn_max, p.gate_level,
                             p.gate_seconds, p.notch_freq, p.notch_width, p.notch_octaves,
                             p.reverb_a, p.reverb_b);
}

// `out` needs room for `count` frames of every channel. A span filtered ahead is used only if
// start and count both match.
OSErr audio_get_filtered(int16_t* out, int32_t start, int32_t count) {
  audio_join_ahead();
  if (g_ahead.held) {
    // Cleared match or not: a span is served at most once, and a wrong guess is dropped.
    g_ahead.held = false;
    if (start == g_ahead.start && count == g_ahead.count && g_audio_chain) {
      ++g_ahead.taken;
      std::memcpy(out, g_ahead.samples.data(), size_t(count) * size_t(g_audio_chain->channels) * sizeof(int16_t));
      // The thread's failure surfaces here, so the samples count only when this is 0.
      return g_ahead.status;
    }
  }
  prepare_source();
  return filter_now(out, start, count);
}

namespace {
OSErr filter_now(int16_t* out, int32_t start, int32_t count) {
  audio_chain* ch = g_audio_chain;
  if (!ch || !ch->tail || count < 0) return paramErr;
  // The interleave buffer holds one chunk and no more.
  if (count > g_audio_chunk) return paramErr;
  const int16_t* a = ch->tail->get_data(start, count, 0);
  // Checked before the null test so that the source's own error is returned rather than a bare -1.
  if (ch->source->last_error) return ch->source->last_error;
  if (!a) return -1;
  if (ch->channels == 1) {
    std::memcpy(out, a, size_t(count) * sizeof(int16_t));
    return 0;
  }
  // Copied out before the second get_data, which may reuse the memory `a` points to.
  std::memcpy(ch->interleave, a, size_t(count) * sizeof(int16_t));
  const int16_t* b = ch->tail->get_data(start, count, 1);
  if (ch->source->last_error) return ch->source->last_error;
  if (!b) return -1;
  // Left L0 L1 and right R0 R1 come out as L0 R0 L1 R1.
  for (int32_t i = 0; i < count; ++i) {
    out[2 * i] = ch->interleave[i];
    out[2 * i + 1] = b[i];
  }
  return 0;
}
}  // namespace

void audio_dispose_filters() {
  // The thread may be inside these filters, so it must end before any is deleted.
  forget_ahead();
  audio_chain* ch = g_audio_chain;
  if (!ch) return;
  audio_free(ch->interleave);
  delete_member(ch->source);
  delete_member(ch->noise_fft);
  delete_member(ch->noise_fft_cfg);
  delete_member(ch->noise);
  delete_member(ch->noise_cfg);
  delete_member(ch->noise_ifft);
  delete_member(ch->band_fft);
  delete_member(ch->band_fft_cfg);
  delete_member(ch->notch);
  delete_member(ch->notch_cfg);
  delete_member(ch->lowpass);
  delete_member(ch->lowpass_cfg);
  delete_member(ch->highpass);
  delete_member(ch->highpass_cfg);
  delete_member(ch->band_ifft);
  delete_member(ch->reverb);
  delete_member(ch->reverb_cfg);
  delete_member(ch->dyn_range);
  delete_member(ch->dyn_range_cfg);
  delete_member(ch->gate);
  delete_member(ch->gate_cfg);
  delete_member(ch->volume);
  delete_member(ch->volume_cfg);
  delete_member(ch->fade);
  delete_member(ch->fade_cfg);
  delete_member(ch->resampler);
  delete_member(ch->resampler_cfg);
  delete ch;
  // Later calls then see no chain: filter_now answers paramErr and a second dispose returns at
  // once.
  g_audio_chain = nullptr;
}

void audio_dispose_buffers() {
  audio_join_ahead();
  for (Handle* h : {&g_audio.comp_handle_a, &g_audio.comp_handle_b, &g_audio.source_snd,
                    &g_audio.src_desc, &g_audio.out_snd}) {
    if (*h) DisposeHandle(*h);
    *h = nullptr;
  }
  // These raw pointers go with the handles; out_samples pointed into out_snd.
  g_audio.src_frames = nullptr;
  g_audio.out_samples = nullptr;
  g_audio.comp_ptr = nullptr;
}

OSErr audio_resume_open() {
  // With no sound output or no media there is nothing to reopen, which counts as success.
  if (!g_audio_job.output_has_audio || !g_audio.out_media) return 0;
  OSErr err = BeginMediaEdits(g_audio.out_media);
  // BeginMediaEdits' own error wins; otherwise the toolbox's current error is reported.
  return err ? err : GetMoviesError();
}
