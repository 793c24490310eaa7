// What the video side knows of the job around it: the facts the engine, the media
// layer and the windows keep about the source, the output and the current pass,
// and the services of theirs it calls. Those modules fill in the record and the
// hooks as they start; a hook left empty gives the neutral answer noted beside it,
// so the video chain runs (and is tested) on its own.
#pragma once

#include <cstdint>

#include "platform/quickdraw/quickdraw.h"
#include "platform/toolbox/mactypes.h"

struct setting_record;

struct vid_job_info {
  // --- the job ---
  uint8_t video_active;      // the job processes video frames (decided by video_preflight)
  uint8_t output_has_video;  // the output carries a video track
  // --- source analysis ---
  uint8_t has_visual;
  uint8_t has_video_track;
  uint8_t has_mpeg;
  uint8_t has_text;
  uint8_t has_sprite;
  uint8_t has_3d;
  Point src_size;    // the source frame size (v height, h width)
  Rect manual_crop;  // dragged in the Source window
  // --- windows ---
  uint8_t source_window_open;   // a Source window exists
  uint8_t out_has_controller;   // the Output window shows an output movie
  Point out_movie_size;         // that movie's size as the Output window recorded it
  uint8_t item_has_setting_name;  // the current batch item names its setting
  // --- the pass ---
  int16_t pass_kind;  // 1 audio pre-pass, 2 palette pass, 4 compression
  int16_t pass_index;
  uint8_t palette_pass;   // written by video_preflight
  uint8_t single_frame;   // the job processes single frames
  uint8_t palette_stage;  // of the batch: 0 none, 1 analysing a shared palette, 2 using it
  uint8_t resuming;       // the item continues a suspended run
  uint32_t last_frame_size;  // of the last compressed frame; video_close sets 0
  // --- time (g_time) ---
  uint32_t in_timescale;
  uint32_t in_curr_time;
  uint32_t out_timescale;
  uint32_t out_curr_time;
  uint32_t out_frame_duration;
  uint32_t movie_in_timescale;
  uint32_t movie_in_duration;
  uint32_t movie_out_timescale;
  uint32_t movie_out_duration;
  uint32_t out_video_media_time;
};
extern vid_job_info g_vid_job;

struct vid_hooks {
  // --- windows ---
  bool (*win_set_visible)();  // the Advanced Settings window is visible; default no
  void (*win_in_eoc)();       // mark the Source window for redrawing; default nothing
  // --- back ends ---
  OSType (*qt_export_subtype)(const setting_record* setting);  // default 0
  bool (*qt_export_panel_enabled)(int16_t group, int16_t panel);  // default no
  // The QuickTime effects of the four slots; default: no slot holds an effect.
  bool (*qt_effects_slot_has_effect)(int slot);
  bool (*qt_effects_slot_prepared)(int slot);
  void (*qt_effects_make_image_desc)(OSType type, OSType vendor, int16_t height,
                                     int16_t width, int slot);
  void (*qt_effects_set_source)(GWorldPtr source, GWorldPtr destination, int slot);
  void (*qt_effects_render_frame)(int32_t time, int32_t scale, int slot);
  OSType (*qt_effects_slot_type)(int slot);
  OSType (*qt_effects_slot_vendor)(int slot);
  void (*qt_effects_slot_end)(int slot);
  // The output's video media: begin editing it again (resumed output); default 0.
  OSErr (*video_media_begin_edits)();
  void (*video_media_forget)();  // clear the output video track and media references
  // --- engine ---
  void (*perform_start)(int16_t category);  // time accounting; default nothing
  // Names the output "TempFile" in the default folder, so that a one-frame test
  // whose compressor opens its file writes nothing over the last real output.
  void (*media_out_test_spec)();
  // Reads the source frame at `time` (-9001: the Source window's current time).
  OSErr (*media_video_in_read_frame)(GWorldPtr frame, int32_t time, int32_t* duration);
  // The source's reader can draw a frame straight at a smaller size; default no.
  bool (*media_video_in_scales)();
  OSErr (*compress_video_start)(GWorldPtr frame);
  OSErr (*comp_video_frame)();
  OSErr (*compress_video_close)();
};
extern vid_hooks g_vid_hooks;
