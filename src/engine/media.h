// The media layer's shared records: the time bases of input and output (g_time)
// and what is known about the current job's source and output files (g_media).
// The media layer fills them; naming, time accounting and the resume information
// read and write the fields below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/toolbox/mactypes.h"
#include "platform/toolbox/files.h"

struct GWorldRecord;
using GWorldPtr = GWorldRecord*;

// One time base: input or output.
struct time_base {
  SInt32 timescale;
  SInt32 start;
  SInt32 duration;
  SInt32 curr_time;
  SInt32 frame_duration;
};

// 16 signed 32-bit values; stored whole in the resume snapshot, so its file form
// (time_record_pack) is fixed: in at 0x00, out at 0x14, movie_in at 0x28,
// movie_out at 0x30, the two video media times at 0x38 and 0x3c.
struct time_record {
  time_base in;
  time_base out;
  SInt32 movie_in_timescale;
  SInt32 movie_in_duration;
  SInt32 movie_out_timescale;
  SInt32 movie_out_duration;
  SInt32 video_media_time;
  SInt32 run_video_media_time;
};
constexpr size_t kTimeRecordSize = 64;
void time_record_pack(const time_record& t, uint8_t* out);
void time_record_unpack(const uint8_t* in, time_record* t);

extern time_record g_time;

// One buffer of the out-of-order frame reader: the source time it holds (-1
// while free) and its 32-bit offscreen.
struct reorder_slot {
  SInt32 time;
  GWorldPtr buffer;
};
constexpr int kReorderSlots = 16;
constexpr int kDepthNames = 20;

// The source and output of the current job. The source part runs from in_kind
// up to out_spec and is cleared when the source is disposed.
struct media_record {
  SInt16 in_kind;    // 0 none, 1 a movie, 2 a still image
  SInt16 in_origin;  // 2 when the source came through the Premiere hand-over
  FSSpec in_spec;
  SInt32 in_file_size;
  UInt8 has_visual, has_sound, has_video;
  SInt16 src_height, src_width;
  Rect crop_rect;
  UInt8 var_durations;
  SInt32 src_frame_rate;  // dec4 (frames per second x 10000); 0 unknown
  SInt32 src_frame_dur;   // in movie_in timescale units
  float src_data_rate;    // bytes per second
  char src_codec_name[64];
  UInt8 has_sound_info;
  SInt32 snd_rate;
  UInt8 snd_stereo;
  SInt16 snd_bits;
  OSType snd_format;
  UInt8 mpeg_video, mpeg_shown, mpeg_audio;
  UInt8 has_text, has_sprites, has_3d, has_music;
  UInt8 avi_reader;
  SInt32 avi_rate, avi_scale;
  OSType avi_codec;
  UInt8 reorder_on;
  SInt32 reorder_last;
  SInt16 reorder_count;
  reorder_slot reorder_slots[kReorderSlots];
  // --- output part ---
  FSSpec out_spec;
  UInt8 out_no_alias;
  SInt16 out_height, out_width;
  SInt16 aiff_refnum;
  Str255 out_name;   // the base output name: a name or a full path
  SInt16 out_refnum, out_res_id;
  UInt8 out_video;
  SInt32 last_frame_size;
  UInt8 out_audio;
  UInt8 fmt_audio, fmt_video, fmt_still;
  SInt16 depth_count;
  Str32* depth_names;  // kDepthNames entries
  SInt16 depth_codes[kDepthNames];
};

extern media_record g_media;

// --- the media layer: start-up and the dispatch to the back ends ---
// Every operation answers 0, -999 (failure already reported) or a Toolbox error.
OSErr media_init();
OSErr media_shutdown();
OSErr media_update_format_info();
// What an output made with the setting carries, judged as media_update_format_info
// judges the current setting; `enabled` answers whether a panel is switched on.
struct setting_record;
struct media_format_flags {
  bool video, audio, still;
};
media_format_flags media_format_flags_of(const setting_record& s,
                                         bool (*enabled)(const void* context, int group, int panel),
                                         const void* context);
OSErr media_preflight();
OSErr media_in_open(FSSpec* file, SInt16 read_setting, SInt16 no_preload);
OSErr media_in_close();
OSErr media_in_restore();
OSErr media_in_dispose();
// The windows whose movie the frame operations read.
enum : SInt16 { kMediaSourceWindow = 2, kMediaOutputWindow = 3 };
// The current frame number (from 1) and the frame count of the window's movie's
// first video media: 0; -1 without a controller, movie or video media; a movie error.
SInt16 media_get_frame_pos(SInt16 which, SInt32* frame, SInt32* count);
// Go to Time and Go to Frame on the movie of the Source or Output window in front:
// 0 (also when cancelled or another window is in front), -1, or -999 after a report.
SInt16 media_go_to_time();
SInt16 media_go_to_frame();
// The time dialog in `scale`: 0 with the time (held to the movie), -1 when
// cancelled, or the time code's parse error.
SInt16 media_time_dialog(SInt32 scale, char* text, SInt32 size, SInt32* time);
SInt16 media_go_to_frame_n(SInt16 which, SInt32 frame);
SInt16 media_frame_dialog(SInt32 count, SInt32* frame);
Boolean media_in_is_open();
SInt16 media_in_kind();
Boolean media_in_has_video();
Boolean media_in_has_visual();
Boolean media_in_read_by_avi();
void media_in_get_name(char* out, size_t size);
std::string media_in_file_name();
// The output's path (the Output window's movie); empty before any output is named.
std::string media_out_file_name();
Boolean media_in_name_is_avi(const FSSpec* file);
Boolean media_in_uses_avi_reader();
// Whether the video of the first track (codec `codec`) is read through the AVI
// reader: AVI files only; always with the preference, for codecs QuickTime has no
// decompressor for, and for 'YVU9' and 'dmb1'.
Boolean media_in_prefer_avi_reader(const FSSpec* file, OSType codec);
// The source's colour table (a new handle); -999 after a report, -1 without source.
OSErr media_in_get_ctable(Handle* table);
// 2 marks a source handed over by the editing application.
void media_set_open_mode(SInt16 mode);
OSErr media_out_create();
OSErr media_out_finish();
// Measures the output file (both forks) into g_progress and shows it.
OSErr media_out_show_result();
SInt32 media_out_data_rate();
OSErr media_make_alternates_ref(SInt16 first, SInt16 last, SInt16 format);
// Resume hooks: the snapshot read back into g_progress, g_time and the crop; the
// resume block stored. The data-rate queue read with the block waits for the
// compressor (media_resume_take_queue hands it over).
OSErr media_resume_read();
OSErr media_resume_write();
Handle media_resume_take_queue();

// (a x c) / b through a 64-bit intermediate, truncated toward zero; 0 when b is 0
// (the callers pass counts and scales read from files). `a` may already be a
// 64-bit product; each operand times the other must fit in 64 bits.
SInt32 media_muldiv(int64_t a, int64_t b, int64_t c);
// The output time scale a frame rate (dec4) asks for: 2997, 23976 or 600.
SInt32 media_out_timescale_for(SInt32 frame_rate);
// One source frame in `timescale` units at a dec4 rate; 30 frames per second when
// the rate is unknown.
SInt32 media_frame_duration(SInt32 timescale, SInt32 frame_rate);
// Sets the engine's input step (g_time.in.frame_duration) after a source frame that
// lasts `own` movie units: the output's frame duration (1/99 s without a rate), or
// the source frame's own when that is longer, unless nominal durations are asked.
void media_set_input_step(SInt32 own);
// `r` when it lies inside a width x height frame, else the whole frame.
Rect media_clip_crop(const Rect& r, SInt16 height, SInt16 width);
// `r` carried by the transformation that takes `from` onto `to` (scale, then
// offset), rounded to whole pixels; unchanged when `from` is empty.
Rect media_map_rect(const Rect& r, const Rect& from, const Rect& to);
