// The QuickTime video compressor: each processed frame (g_vid_out_frame) becomes
// a compressed frame through an Image Compression Manager sequence with the
// setting's codec, qualities, key-frame interval and data rate; the decompressed
// preview goes to g_vid_after_frame. Basic mode compresses each frame once with
// the codec's own rate control where it has one; the bookkeeping after each frame
// keeps the data-rate queue, the overrun, the submodes and the frame durations.
#pragma once

#include "platform/quickdraw/quickdraw.h"
#include "platform/quicktime/icm.h"
#include "platform/toolbox/mactypes.h"

struct qt_vcomp_record {
  ImageSequence comp_seq;
  // Cinepak's written sequence in fixed and super modes (the search runs on
  // comp_seq); super mode's analysis measures with 'rpza' on it.
  ImageSequence second_seq;
  // A Sorenson Video codec's per-frame target: the 'SIZE' source and its bytes.
  ImageSequenceDataSource size_source;
  uint8_t size_buffer[4];
  Handle size_description;
  int32_t sorenson_target;
  Handle frame_data;
  ImageDescriptionHandle image_desc;
  ImageDescriptionHandle image_desc2;
  ImageSequence preview_seq;
  OSType codec_type;
  OSType codec_maker;
  Component codec_instance;
  CodecQ spatial_q;
  CodecQ temporal_q;
  Fixed frame_rate;   // 16.16
  int32_t key_rate;   // frames
  int32_t data_rate;  // bytes per second; 0 no limit
  float frame_secs;
  int32_t key_target;
  int32_t delta_target;
  int32_t frame_size;
  int32_t since_key;  // 1 right after a key frame
  int32_t frame_count;
  int32_t analysed_count;
  Handle queue;       // the data-rate queue (qt_queue.h)
  int32_t queue_index;
  int32_t overrun;
  DataRateParams rate_params;
  CodecFlags comp_flags;
  CodecFlags preview_flags;
  uint8_t codec_rate_control;
  uint8_t similarity;  // 0: the frame is a key frame
  int16_t key_tolerance;
  float search_tolerance;
  GWorldPtr refresh_buffer;
  GWorldPtr previous_buffer;
  Rect frame_bounds;
  uint8_t preview_started;
  uint8_t first_frame_done;
  float size_ratio;
  float curve_exponent;
  int32_t search_x, delta_x, key_x;
  // Where the last ten spatial and temporal searches ended, newest first (0: empty).
  int32_t spatial_history[10];
  int32_t temporal_history[10];
};
extern qt_vcomp_record g_qt_vcomp;

// One pass: set-up, a call per frame (bytes: the frame's size for the engine's
// statistics), teardown. Each answers 0, -999 after a reported failure, -1 or a
// QuickTime error.
OSErr qt_vcompress_setup();
OSErr qt_vcompress_sequence_frame(SInt32* bytes);
OSErr qt_vcompress_teardown();

void qt_init_global_vars();
OSErr qt_vcompress_set_basic_defaults();
OSErr qt_vcompress_set_plus_defaults();
OSErr qt_vcompress_set_fixed_defaults();
OSErr qt_vcompress_set_super_defaults();
// Copies between previous_buffer and refresh_buffer: true restores the previous
// image from the copy, false takes the copy. -1 when either is missing.
OSErr qt_vcompress_swap_buffers(bool restore);
OSErr qt_vcompress_do_plus();
OSErr qt_vcompress_do_fixed();
OSErr qt_vcompress_do_super();
OSErr qt_do_super_comp_analyze();
OSErr qt_do_super_comp_compress();
OSErr qt_post_compress_super();
// The searches of a frame to key_target (spatial) or delta_target (temporal).
OSErr qt_vcompress_iterative_spat();
OSErr qt_vcompress_iterative_temp();
void qt_set_size_ratio();
float qt_tune_size_ratio(float a, float b);
void qt_set_compress_flags();
OSErr qt_vcompress_do_basic();
void qt_set_rate_params(int32_t overrun);
OSErr qt_post_compress_update(SInt32* bytes);
// The frame duration in seconds: the input's current frame duration when the
// setting keeps source durations, else the nominal one.
float qt_vcompress_frame_secs();
// The data-rate queue of the running job (kept in the resume block); 0 without one.
Handle qt_vcompress_queue();

// The quality on the compressor's scale for a search position 1..1500.
CodecQ qt_quality_curve(int32_t x, float exponent);

// The last compressed frame was a difference frame.
Boolean qt_vcompress_diff_frame();
// A preview decompression is running.
Boolean qt_decompress_pending();
