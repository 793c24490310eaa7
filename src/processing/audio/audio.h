// The audio module: the Sound Manager check at start-up, the per-item audio chain
// (buffers, loudness scan, sound source, filters, one chunk of filtered samples per
// engine step) and its disposal; the preflight and the data-rate estimate.
#pragma once

#include <cstdint>

#include "platform/toolbox/mactypes.h"

struct setting_record;
struct MediaRecord;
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
  MediaRecord* out_media;     // the output's sound media (for audio_resume_open)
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
  // As read_chunk, into `dst` (`total` frames of `channels`) and touching nothing
  // but the input's own reading state, so that the chain may run on a thread of
  // its own. Only after prepare_reads_into said yes.
  virtual OSErr read_into(int32_t movie_time, int32_t movie_duration, int32_t frames,
                          int32_t lead, int32_t total, int32_t channels, int16_t* dst);
  // Called on the program's thread before the chain reads: takes what read_into
  // needs of the program's state; false where the input cannot read that way
  // (the default), and the chain reads through read_chunk.
  virtual bool prepare_reads_into();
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

// What the audio module asks of the engine, the windows and the back ends; they
// fill these in as they start. A null entry takes the default noted.
struct audio_hooks {
  void (*set_status)(const char* text);           // Process window status line (none)
  void (*set_progress)(int32_t total, int32_t done, uint8_t redraw);  // (none)
  void (*redraw_output_status)();                  // Output window status area (none)
  int16_t (*get_pass_kind)();                      // current pass kind (4)
  int16_t (*get_pass_index)();                     // current pass index (0)
  void (*set_pass)(int16_t kind, int16_t index);   // (none)
  // The codec's compression factor at the setting's rate and channels (1).
  OSErr (*compression_factor)(OSType codec, int32_t* factor, const setting_record* s);
  float (*avi_compression_ratio)();                // bytes per second estimate (0)
  // The bit rate of the RealAudio codec (id pair), or -1 when not in the list (-1).
  int32_t (*ra_codec_bit_rate)(OSType codec, uint32_t flavor);
};
void audio_set_hooks(const audio_hooks* hooks);  // copied; null restores the defaults
const audio_hooks& audio_get_hooks();

// The chain of one item: the sound source, the filters the setting asks for, their
// config records, and the array that keeps channel 0 while channel 1 is pulled.
class QTTimeAudio;
class resample_tfilter;
class volume_tfilter;
class fade_tfilter;
class clamp_tfilter;
class dyn_range_tfilter;
class reverb_tfilter;
class lowbp_filter;
class highbp_filter;
class colornoise_filter;
class notch_filter;
class fft_filter;
class ifft_filter;
class audio_config;
struct audio_chain {
  int32_t channels;
  time_audio* tail;
  QTTimeAudio* source;
  resample_tfilter* resampler;
  volume_tfilter* volume;
  fade_tfilter* fade;
  clamp_tfilter* gate;
  dyn_range_tfilter* dyn_range;
  reverb_tfilter* reverb;
  lowbp_filter* lowpass;
  highbp_filter* highpass;
  colornoise_filter* noise;
  notch_filter* notch;
  fft_filter* band_fft;
  fft_filter* noise_fft;
  ifft_filter* band_ifft;
  ifft_filter* noise_ifft;
  audio_config* resampler_cfg;
  audio_config* volume_cfg;
  audio_config* fade_cfg;
  audio_config* lowpass_cfg;
  audio_config* highpass_cfg;
  audio_config* noise_cfg;
  audio_config* dyn_range_cfg;
  audio_config* gate_cfg;
  audio_config* notch_cfg;
  audio_config* reverb_cfg;
  audio_config* band_fft_cfg;
  audio_config* noise_fft_cfg;
  int16_t* interleave;
};
extern audio_chain* g_audio_chain;

OSErr audio_init();
bool audio_has_sm33();
OSErr audio_open_input(int32_t chunk, int32_t channels);
OSErr audio_start();
OSErr audio_build_filters(int32_t out_rate, float gain, float fade_in, float fade_out,
                          float lowpass, float highpass, uint32_t noise, uint32_t dyn_window,
                          uint32_t dyn_min, uint32_t dyn_max, uint32_t gate_level,
                          float gate_seconds, float notch_freq, float notch_width,
                          int32_t notch_octaves, uint32_t reverb_a, uint32_t reverb_b);
// The parameters of audio_build_filters, as the engine's audio start takes them
// from the working setting: each filter's value when its panel is on, else 0
// (-1 for the gain; the source's rate for the output rate, so that nothing is
// resampled).
struct audio_filter_params {
  int32_t out_rate;
  float gain;
  float fade_in;
  float fade_out;
  float lowpass;
  float highpass;
  uint32_t noise;
  uint32_t dyn_window;
  uint32_t dyn_min;
  uint32_t dyn_max;
  uint32_t gate_level;
  float gate_seconds;
  float notch_freq;
  float notch_width;
  int32_t notch_octaves;
  uint32_t reverb_a;
  uint32_t reverb_b;
};
// For `s` (the gain from afilter_gain_factor, so after audio_start's loudness scan).
audio_filter_params audio_filter_params_for(const setting_record& s);
OSErr audio_build_filters(const audio_filter_params& p);

OSErr audio_get_filtered(int16_t* out, int32_t start, int32_t count);
// Starts filtering [start, start + count) on a thread of the chain's own while the
// caller goes on; the next audio_get_filtered of that span takes what it made,
// status included. Anything else that reaches the chain or the source's sound
// (another span, a new chain, disposal, the loudness scan, the movie's disposal)
// waits for the thread first. Nothing happens where the input cannot be read off
// the program's thread, while tracing, or with workers pinned to one.
void audio_filter_ahead(int32_t start, int32_t count);
// Waits for a span being filtered ahead; what it made stays for the call that
// asks for it.
void audio_join_ahead();
// How many spans audio_get_filtered has taken from the thread since the start.
int64_t audio_ahead_taken();
void audio_dispose_buffers();
void audio_dispose_filters();
OSErr audio_resume_open();
float afilter_gain_factor();
OSErr audio_find_loudest();
OSErr audio_out_setup();
Fixed audio_src_rate();
int16_t* audio_src_frames();

// Settles the sound the chain makes: the source's rate, size and channels where
// the setting leaves them to it, and the one form a compressor of a single form
// takes (PureVoice: 8 kHz mono, 16-bit).
OSErr audio_preflight(uint32_t* estimate);
// What audio_preflight will decide for the working setting: the output carries the
// source's sound. Changes nothing.
bool audio_output_planned();
// The setting names a compressor of a single form, which audio_preflight gave it.
bool audio_codec_sets_format(const setting_record& s);
uint32_t audio_calc_datarate_out(const setting_record* setting);
