// The audio module: the Sound Manager check at start-up, the per-item audio chain
// (buffers, loudness scan, sound source, filters, one chunk of filtered samples per
// engine step) and its disposal; the preflight and the data-rate estimate.
#pragma once

#include <cstdint>

#include "platform/toolbox/mactypes.h"

struct setting_record;
class time_audio;

// The output sound's format (a sound component data record).
struct audio_out_format {
  int32_t flags;
  OSType format;
  int16_t channels;
  int16_t sample_size;
  Fixed sample_rate;
  int32_t sample_count;
  uint8_t* buffer;
  int32_t reserved;
};

// The audio module's state; cleared by audio_init. The input component, header
// kind and compression fields belong to the QuickTime audio input and compression.
struct audio_state {
  int16_t started;
  uint32_t sm_version;  // major x 65536 + the minor-and-revision byte
  void* in_component;
  int32_t last_second;  // the engine's audio clock
  Handle src_desc;      // the source sound's description (16.16 rate at byte 32)
  Handle source_snd;    // filled by the audio input's reads
  int16_t* src_frames;  // first sample frame inside source_snd, interleaved
  uint8_t header_kind;
  int32_t src_frame_count;
  uint16_t peak;  // loudest sample magnitude, 0 .. 32768
  Handle out_snd;
  void* out_media;            // the output's sound media (for audio_resume_open)
  int32_t frames_per_packet;  // of the QuickTime audio codec
  int16_t* out_samples;       // first sample inside out_snd
  audio_out_format out_format;
  Handle comp_handle_a;
  Handle comp_handle_b;
  void* comp_ptr;
  void* comp_state;
};
extern audio_state g_audio;

// Byte offset of the 16.16 sample rate in a sound description.
constexpr int kAudioSoundDescRate = 32;

// The sound input of the source movie, through which the sound source reads.
// The media layer installs one for each item; tests install an in-memory one.
class audio_sound_input {
 public:
  virtual ~audio_sound_input();
  // Fills g_audio.source_snd with `total` frames of 16-bit samples interleaved by
  // channel: `lead` frames of silence, the sound of [movie_time, movie_time +
  // movie_duration) (`frames` frames), then silence; sets g_audio.src_frames and
  // src_frame_count.
  virtual OSErr read_chunk(int32_t movie_time, int32_t movie_duration, int32_t frames,
                           int32_t lead, int32_t total) = 0;
  // g_audio.source_snd then holds `frames` frames of silence.
  virtual OSErr pad_silence(int32_t frames) = 0;
  virtual void close() = 0;
  virtual int32_t movie_duration() = 0;
  virtual int32_t movie_timescale() = 0;
};
// The installed input (not owned), or null.
void audio_set_sound_input(audio_sound_input* input);
audio_sound_input* audio_get_sound_input();

// What the audio module needs to know of the job; the engine and media layer fill it.
struct audio_job_info {
  bool output_has_audio;     // written by audio_preflight
  bool format_has_audio;     // the output format can carry sound
  bool source_has_sound;
  int16_t src_sample_size;   // as the source analysis found it
  uint8_t src_stereo;
  Fixed src_rate;
};
extern audio_job_info g_audio_job;

OSErr audio_init();
bool audio_has_sm33();
OSErr audio_open_input(int32_t chunk, int32_t channels);
OSErr audio_start();
OSErr audio_build_filters(int32_t out_rate, float gain, float fade_in, float fade_out,
                          float lowpass, float highpass, uint32_t noise, uint32_t dyn_window,
                          uint32_t dyn_min, uint32_t dyn_max, uint32_t gate_level,
                          float gate_seconds, float notch_freq, float notch_width,
                          int32_t notch_octaves, uint32_t reverb_a, uint32_t reverb_b);
OSErr audio_get_filtered(int16_t* out, int32_t start, int32_t count);
void audio_dispose_buffers();
void audio_dispose_filters();
OSErr audio_resume_open();
float afilter_gain_factor();
OSErr audio_find_loudest();
OSErr audio_out_setup();
Fixed audio_src_rate();
int16_t* audio_src_frames();

OSErr audio_preflight(uint32_t* estimate);
uint32_t audio_calc_datarate_out(const setting_record* setting);
