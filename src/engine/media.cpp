/*
 * Holds the state of the open source and the current output, and passes each step of a job to the
 * back end that the source kind or output format calls for. Opening a source tries the still
 * reader, then QuickTime, and copies the facts found into g_vid_job and g_win_in_source. Other
 * modules reach these functions through hook tables that media_init fills, so it has to run before
 * they do. A job goes through preflight, create and finish in that order. g_time holds the source
 * and output time bases, and a resumed job restores it from packed bytes.
 */
#include "engine/media.h"
#include "engine/compress.h"

#include "platform/bytes.h"

time_record g_time{};
media_record g_media{};

// Writes sixteen 32-bit fields at fixed little-endian offsets, so the caller must supply 64 bytes.
// The offsets have to match time_record_unpack exactly, or a resumed job would read its times from
// the wrong fields.
void time_record_pack(const time_record& t, uint8_t* out) {
  bytes_put_u32le(out + 0x00, uint32_t(t.in.timescale));
  bytes_put_u32le(out + 0x04, uint32_t(t.in.start));
  bytes_put_u32le(out + 0x08, uint32_t(t.in.duration));
  bytes_put_u32le(out + 0x0c, uint32_t(t.in.curr_time));
  bytes_put_u32le(out + 0x10, uint32_t(t.in.frame_duration));
  bytes_put_u32le(out + 0x14, uint32_t(t.out.timescale));
  bytes_put_u32le(out + 0x18, uint32_t(t.out.start));
  bytes_put_u32le(out + 0x1c, uint32_t(t.out.duration));
  bytes_put_u32le(out + 0x20, uint32_t(t.out.curr_time));
  bytes_put_u32le(out + 0x24, uint32_t(t.out.frame_duration));
  bytes_put_u32le(out + 0x28, uint32_t(t.movie_in_timescale));
  bytes_put_u32le(out + 0x2c, uint32_t(t.movie_in_duration));
  bytes_put_u32le(out + 0x30, uint32_t(t.movie_out_timescale));
  bytes_put_u32le(out + 0x34, uint32_t(t.movie_out_duration));
  bytes_put_u32le(out + 0x38, uint32_t(t.video_media_time));
  bytes_put_u32le(out + 0x3c, uint32_t(t.run_video_media_time));
}

// Reads the 64 bytes laid out by time_record_pack. The casts restore the sign: a stored -1 is four
// bytes of FF and comes back as -1.
void time_record_unpack(const uint8_t* in, time_record* t) {
  t->in.timescale = SInt32(bytes_get_u32le(in + 0x00));
  t->in.start = SInt32(bytes_get_u32le(in + 0x04));
  t->in.duration = SInt32(bytes_get_u32le(in + 0x08));
  t->in.curr_time = SInt32(bytes_get_u32le(in + 0x0c));
  t->in.frame_duration = SInt32(bytes_get_u32le(in + 0x10));
  t->out.timescale = SInt32(bytes_get_u32le(in + 0x14));
  t->out.start = SInt32(bytes_get_u32le(in + 0x18));
  t->out.duration = SInt32(bytes_get_u32le(in + 0x1c));
  t->out.curr_time = SInt32(bytes_get_u32le(in + 0x20));
  t->out.frame_duration = SInt32(bytes_get_u32le(in + 0x24));
  t->movie_in_timescale = SInt32(bytes_get_u32le(in + 0x28));
  t->movie_in_duration = SInt32(bytes_get_u32le(in + 0x2c));
  t->movie_out_timescale = SInt32(bytes_get_u32le(in + 0x30));
  t->movie_out_duration = SInt32(bytes_get_u32le(in + 0x34));
  t->video_media_time = SInt32(bytes_get_u32le(in + 0x38));
  t->run_video_media_time = SInt32(bytes_get_u32le(in + 0x3c));
}

// ---------------------------------------------------------------------------
// The media layer.

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "backends/other/aiff_out.h"
#include "backends/other/asf.h"
#include "backends/quicktime/alternates/multi_movie.h"
#include "backends/other/premiere.h"
#include "backends/other/still_in.h"
#include "backends/quicktime/export/qt_export.h"
#include "backends/quicktime/export/qtx_mpeg.h"
#include "backends/quicktime/qt_acomp.h"
#include "backends/quicktime/qt_effects.h"
#include "backends/quicktime/qt_analysis.h"
#include "backends/quicktime/qt_codecs.h"
#include "backends/quicktime/qt_svq1.h"
#include "backends/quicktime/qt_flatten.h"
#include "backends/quicktime/qt_media.h"
#include "backends/quicktime/qt_media_out.h"
#include "backends/quicktime/qt_video_out.h"
#include "engine/batch.h"
#include "engine/media_depth.h"
#include "engine/media_format.h"
#include "engine/media_io.h"
#include "engine/media_out_name.h"
#include "engine/perform.h"
#include "engine/process.h"
#include "engine/process_hooks.h"
#include "engine/resume.h"
#include "engine/windows/win_in.h"
#include "engine/windows/win_out.h"
#include "engine/windows/win_process.h"
#include "platform/toolbox/components.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "processing/audio/audio.h"
#include "processing/palette/ctable.h"
#include "processing/video/itelecine.h"
#include "processing/video/vid_job.h"
#include "processing/video/vid_size.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "settings/summary.h"
#include "shell/alert.h"
#include "shell/prefs.h"
#include "shell/report.h"
#include "backends/other/comp_rm.h"
#include "shell/stubs.h"
#include "shell/trace.h"
#include "shell/util/pstr.h"
#include "backends/avi/avi_read.h"
#include "backends/avi/avi_media.h"
#include "backends/avi/avi_codecs.h"

namespace {

// Tests one bit, so modes 2 and 3 both count as processed and 0 and 1 do not.
bool process_bit(uint8_t mode) { return (mode & 2) != 0; }

// The source part of the record: everything before out_spec.
void clear_source_part() {
  // Depends on member order: what stands before out_spec is wiped with the source, and what
  // follows survives. A new member has to go on the side that matches its lifetime.
  std::memset(&g_media, 0, offsetof(media_record, out_spec));
}

Rect whole_frame() { return Rect{0, 0, g_media.src_height, g_media.src_width}; }
// A Point takes the vertical value first, hence height before width.
Point frame_size() { return Point{g_media.src_height, g_media.src_width}; }

// Owned here from media_resume_read until media_resume_take_queue hands it over.
Handle g_resume_queue = nullptr;

// The real error code goes into the report. Callers get -999, which tells them only that a step
// failed and has been reported.
OSErr report(OSErr err, const char* text) {
  report_error(err, text);
  return -999;
}

// The batch item whose source is open: found by its resource id, which follows
// the item through sorts and holds also when the item was opened from the list.
SInt16 open_item() {
  const SInt16 n = batch_find_entry(g_batch.curr_res_id);
  // If the resource id is not found, the current entry is used, and that may itself be negative;
  // callers test for it.
  return n >= 0 ? n : g_batch.curr_entry;
}

// The current batch item's manual crop, while the Source window shows its source.
OSErr item_manual_crop(Rect* out) {
  if (!g_win_in.window || open_item() < 0) return -1;
  return batch_get_manual_crop(open_item(), out);
}

// The rectangle the item's crop refers to: the movie box, the AVI frame, or the
// Source window's frame of a still; at the origin.
Rect crop_reference() {
  Rect r = whole_frame();
  // A movie's frames are read at the size it was analysed at, whatever box the
  // Source window's controller gives it to show it reduced.
  if (g_media.in_kind == 1 && !g_media.avi_reader && g_qt_src.movie) {
    // The movie box is asked only when no analysed size is known yet.
    if (g_media.src_width <= 0 || g_media.src_height <= 0) GetMovieBox(g_qt_src.movie, &r);
  } else if (g_media.in_kind == 2 && g_win_in.window) {
    r = g_win_in.movie_rect;
  }
  // Moved to the origin so that crops stored against it do not depend on where the picture sat in
  // its window.
  OffsetRect(&r, SInt16(-r.left), SInt16(-r.top));
  return r;
}

// Manual crop of the current item, carried over to the source's present size.
void load_manual_crop() {
  Rect crop{};
  if (settings_read_manual_crop_rect(&crop) != noErr) {
    g_media.crop_rect = whole_frame();
    return;
  }
  Rect stored{};
  if (batch_get_source_crop(open_item(), &stored) == noErr) {
    const Rect now = crop_reference();
    // A crop edge at 64 in a frame 640 wide becomes 32 when the source is now 320 wide. The new
    // reference and the new crop are both written back; storing only one of them would scale the
    // crop wrongly at the next opening.
    crop = media_map_rect(crop, stored, now);
    batch_put_source_crop(open_item(), &now);
    batch_put_manual_crop(open_item(), &crop);
  }
  g_media.crop_rect = crop;
}

bool item_names_setting() {
  batch_entry e{};
  return open_item() >= 0 && batch_get_entry(open_item(), &e) == noErr && !e.setting_name().empty();
}

// Steps 8 to 10 of opening: the manual crop inside the frame, then the numeric
// margins of the setting when they apply.
void apply_crop() {
  // Two rectangles come out of this: g_media.crop_rect stays the manual crop, while g_crop_rect is
  // the one in effect and may come from the setting's margins. Either falls back to the whole
  // frame when it does not fit.
  if (!vid_crop_valid(g_media.crop_rect, frame_size())) g_media.crop_rect = whole_frame();
  g_crop_rect = g_media.crop_rect;
  // The setting's margins replace the manual crop only in crop mode 2 with its panel enabled, and
  // only if the item names a setting or the settings window is visible.
  if ((item_names_setting() || win_set_visible()) && g_curr_setting.crop_mode() == 2 &&
      setting_enabled(3, 1))
    g_crop_rect = vid_crop_from_margins(g_curr_setting.crop_rect(), frame_size());
  if (!vid_crop_valid(g_crop_rect, frame_size())) g_crop_rect = whole_frame();
  // Takes the manual crop, not the margins, so the user's own rectangle remains available beside
  // the effective one.
  g_vid_job.manual_crop = g_media.crop_rect;
}

// Copies the source's facts to the video job and the Source window, which keep their own copies.
// It has to run after the reader has filled g_media and before the crop is worked out.
void fill_vid_job() {
  g_vid_job.has_visual = g_media.has_visual;
  g_vid_job.has_video_track = g_media.has_video;
  g_vid_job.has_mpeg = g_media.mpeg_video;
  g_vid_job.has_text = g_media.has_text;
  g_vid_job.has_sprite = g_media.has_sprites;
  g_vid_job.has_3d = g_media.has_3d;
  g_vid_job.src_size = frame_size();
  g_vid_job.source_window_open = win_in_window() != nullptr;
  g_vid_job.item_has_setting_name = item_names_setting();
  g_vid_job.movie_in_timescale = uint32_t(g_time.movie_in_timescale);
  g_vid_job.movie_in_duration = uint32_t(g_time.movie_in_duration);
  // The movie is given only for a QuickTime source, so the marker code finds none for a still and
  // does nothing.
  g_win_in_source.movie = g_media.in_kind == 1 ? g_qt_src.movie : nullptr;
  g_win_in_source.width = g_media.src_width;
  g_win_in_source.height = g_media.src_height;
  g_win_in_source.has_visual = g_media.has_visual;
  g_win_in_source.has_video = g_media.has_video;
  g_win_in_source.avi_reader = g_media.avi_reader;
  g_win_in_source.still = g_media.in_kind == 2;
}

// Inverse telecine reads the source frame by frame through the plain reader.
OSErr it_read_source(GWorldPtr frame, uint32_t time, uint32_t* duration) {
  if (duration) *duration = 0;
  // At or past the end the answer is success with a duration of 0 and no frame read.
  if (g_time.movie_in_duration > 0 && SInt64(time) >= g_time.movie_in_duration) return noErr;
  SInt32 own = 0;  // the frame's own duration: inverse telecine reads every frame
  if (OSErr err = media_video_in_read_1frame(frame, SInt32(time), &own)) return err;
  // A frame whose length is unknown counts as one unit, because 0 is already the answer for the
  // end of the movie.
  if (duration) *duration = uint32_t(own > 0 ? own : 1);
  return noErr;
}

uint32_t it_frame_end(uint32_t time) {
  if (!g_qt_src.movie || g_media.avi_reader) return 0;
  const OSType vide = VideoMediaType;
  TimeValue at = 0, dur = 0;
  GetMovieNextInterestingTime(g_qt_src.movie, nextTimeMediaSample | nextTimeEdgeOK, 1, &vide,
                              TimeValue(time), 0x10000, &at, &dur);
  // The sample found must really contain the time: one at 100 lasting 20 gives 120 for time 110.
  // If the search skipped ahead to a later sample, or found none, the answer is 0.
  return at >= 0 && dur > 0 && uint32_t(at) <= time ? uint32_t(at + dur) : 0;
}

uint32_t it_window_time(uint32_t* scale) {
  if (scale) *scale = uint32_t(g_time.movie_in_timescale);
  return g_qt_src.movie ? uint32_t(GetMovieTime(g_qt_src.movie, nullptr)) : 0;
}

// The settings summary reads the codec inventories the program built at start; it
// looks them up without the warning a missing codec gives when a job needs it.
const qt_video_codec_rec* summary_video_codec(OSType type, OSType maker) {
  for (int16_t i = 0; i < g_qt_vcodecs.count; ++i) {
    const qt_video_codec_rec& c = g_qt_vcodecs.list[i];
    // A maker of 0 matches any maker, and the first codec of that type in the inventory is then
    // taken.
    if (c.type == type && (maker == 0 || c.maker == maker)) return &c;
  }
  return nullptr;
}

void summary_install_inventories() {
  summary_sources& s = g_summary_sources;
  s.video_codec_name = [](OSType type, OSType maker, char out[256]) {
    const qt_video_codec_rec* c = summary_video_codec(type, maker);
    // The name is cut at 31 characters, and a codec that is not found leaves the buffer untouched.
    if (c) std::snprintf(out, 256, "%.31s", c->name);
    return c != nullptr;
  };
  s.video_has_spatial_quality = [](OSType type, OSType maker) {
    return summary_video_codec(type, maker) && qt_codecs_has_spatial_quality(type);
  };
  s.video_has_temporal_quality = [](OSType type, OSType maker) {
    return summary_video_codec(type, maker) && qt_codecs_has_temporal_quality(type, maker);
  };
  s.video_does_temporal = [](OSType type, OSType maker) {
    return summary_video_codec(type, maker) && qt_codecs_does_temporal(type, maker);
  };
  s.video_supports_mode = [](OSType type, OSType maker, SInt16 mode) {
    return summary_video_codec(type, maker) && qt_codecs_supports_mode(type, maker, mode);
  };
  // The major version, and whether custom settings are taken, of a Sorenson
  // compressor that is installed (no lookup, so no warning, when none is).
  s.svq1_version = [] { return summary_video_codec(FOUR_CC("SVQ1"), 0) ? qt_svq1_version() : SInt16(0); };
  s.svq1_custom_capable = [] { return summary_video_codec(FOUR_CC("SVQ1"), 0) && qt_svq1_custom_capable(); };
  s.audio_codec_name = [](OSType type, char out[256]) {
    for (int16_t i = 0; i < g_qt_acodecs.count; ++i) {
      const qt_audio_codec_rec& c = g_qt_acodecs.list[i];
      if (c.type != type) continue;
      std::snprintf(out, 256, "%.31s", c.name);
      return true;
    }
    return false;
  };
  s.depth_name = [](SInt16 depth, char out[256]) { media_depth_name(1, depth, out, 256); };
}

// Whether the setting being edited makes video: its format flags, read afresh so
// that a setting just loaded answers for itself (an export's come from its back end).
bool edited_output_has_video() {
  // An exporter decides for itself what its output carries, so the stored flags are refreshed and
  // read. Other formats are worked out from the setting without touching g_media.
  if (g_curr_setting.output_format() == 6) {
    media_update_format_info();
    return g_media.fmt_video != 0;
  }
  return media_format_flags_of(
             g_curr_setting,
             [](const void*, int group, int panel) { return setting_enabled(uint8_t(group), uint8_t(panel)) != 0; },
             nullptr)
      .video;
}

// Connects the settings, video, palette and process code to the media layer through function
// pointers. The lambdas capture nothing and read the globals when they are called, so they follow
// later changes of source and setting.
void install_hooks() {
  g_settings_hooks.media_update_format_info = [] { media_update_format_info(); };
  g_settings_hooks.media_output_has_video = edited_output_has_video;
  // The settings store starts after the media layer: its status line, the Process
  // window's buttons and the sound codecs' cached factors follow every setting read.
  g_settings_hooks.win_process_set_status = win_process_set_status;
  g_settings_hooks.win_process_update_buttons = win_process_update_buttons;
  g_settings_hooks.qt_acomp_rate_cache_reset = qt_acomp_rate_cache_reset;
  g_vid_hooks.win_set_visible = [] { return win_set_visible() != 0; };
  g_vid_hooks.win_in_eoc = [] { win_in_eoc(); };
  g_settings_hooks.media_input_file = [](FSSpec* out) -> bool {
    // With no open source, or with in_origin 2, which media_in_get_name calls Premiere, the answer
    // is false and the caller's file spec is not written.
    if (!media_in_is_open() || g_media.in_origin == 2) return false;
    *out = g_media.in_spec;
    return true;
  };
  g_settings_hooks.batch_get_manual_crop = item_manual_crop;
  g_settings_hooks.batch_put_manual_crop = []() -> OSErr {
    if (open_item() < 0) return -1;
    return batch_put_manual_crop(open_item(), &g_media.crop_rect);
  };
  summary_install_inventories();
  // The codec lookup answers 0 for success, so the comparison turns it into the true that the
  // summary expects.
  g_summary_sources.avi_video_name = [](OSType fourcc, char out[256]) { return avi_codec_video_name(fourcc, out) == 0; };
  g_summary_sources.avi_audio_name = [](UInt16 tag, char out[256]) {
    return avi_codec_audio_name(SInt16(tag), out) == 0;
  };
  g_summary_sources.avi_supports_datarate = [](OSType fourcc) -> bool {
    return avi_codec_video_supports_datarate(fourcc);
  };
  g_vid_hooks.media_video_in_scales = media_video_in_scales;
  g_vid_hooks.media_video_in_read_frame = [](GWorldPtr frame, int32_t time, int32_t* duration) {
    const OSErr err = media_video_in_read_frame(frame, time);
    // The duration reported is the input step held in g_time, taken after the read, not a length
    // returned by the reader itself.
    if (duration) *duration = g_time.in.frame_duration;
    return err;
  };
  // A test frame (the Settings Wizard's still preview) is compressed by the codec
  // of the current setting.
  g_vid_hooks.compress_video_start = compress_video_start;
  g_vid_hooks.comp_video_frame = comp_video_frame;
  g_vid_hooks.compress_video_close = compress_video_close;
  g_vid_hooks.video_media_begin_edits = qt_video_out_resume_edits;
  g_vid_hooks.video_media_forget = qt_video_out_forget;
  g_vid_hooks.media_out_test_spec = [] {
    Str255 name;
    pstr_set(name, "TempFile");
    FSMakeFSSpec(0, 0, name, &g_media.out_spec);  // a file that is not there is the answer too
  };
  g_ctable_media_in_get_ctable = media_in_get_ctable;
  g_it_source.read_1frame = it_read_source;
  g_it_source.window_time = it_window_time;
  g_it_source.frame_end = it_frame_end;
  g_it_source.rate_taken = [](uint32_t rate, uint32_t duration) {
    // Inverse telecine can settle on another rate and frame length than the source was opened
    // with; both are stored before the window is told to refresh.
    g_media.src_frame_rate = SInt32(rate);
    g_media.src_frame_dur = SInt32(duration);
    win_in_info_changed();
  };

  process_hooks& h = g_process_hooks;
  h.media_preflight = media_preflight;
  h.media_out_create = media_out_create;
  h.media_out_finish = media_out_finish;
  h.media_out_show_result = [] { media_out_show_result(); };
  h.media_out_no_alias = []() -> Boolean { return g_media.out_no_alias; };
  h.media_make_alternates_ref = media_make_alternates_ref;
  h.media_in_restore = media_in_restore;
  h.media_in_close = media_in_close;
  h.media_update_format_info = [] { media_update_format_info(); };
  h.media_resume_read = media_resume_read;
  h.media_video_in_start = media_video_in_start;
  h.media_video_in_read_frame = [](GWorldPtr frame, SInt32 time, SInt32* duration) -> OSErr {
    const OSErr err = media_video_in_read_frame(frame, time);
    if (duration) *duration = g_time.in.frame_duration;
    return err;
  };
  h.media_video_in_close = [] { media_video_in_close(); };
  h.qt_media_out_census = qt_media_out_census_entry;
  h.qt_swap_inoutmov = qt_swap_inoutmov;
  h.qt_swap_restore_inmov = qt_swap_restore_inmov;
  // The flatten-only path flattens the source (its selection while one stands in).
  h.qt_flatten_movie_file = [](const FSSpec* out, Boolean compressed) -> OSErr {
    if (!g_qt_src.movie) return -1;
    return qt_flatten_movie_file(g_qt_src.movie, out, compressed);
  };
  h.media_video_out_set_ctable = [](Handle) -> OSErr {
    // Only a working format of 1 has a colour table to set; the others succeed without doing
    // anything.
    return g_proc_setting.output_format() == 1 ? qt_video_out_set_ctable() : OSErr(noErr);
  };
  // A still has no sound track to start, which counts as success.
  h.qt_audio_in_start = [] { return g_media.in_kind == 1 ? qt_audio_in_start() : OSErr(noErr); };
  h.qt_export = qt_export;
  h.qt_export_preflight = qt_export_preflight;
  g_vid_hooks.qt_export_subtype = qt_export_subtype;
  g_vid_hooks.qt_export_panel_enabled = [](int16_t group, int16_t panel) -> bool {
    return qt_export_panel_enabled(UInt8(group), UInt8(panel));
  };
  g_summary_sources.export_name = [](const setting_record& s, char out[256]) -> bool {
    // Finds the exporter by its subtype. With no match the buffer is left alone and the summary
    // learns that there is no name.
    for (UInt32 i = 0; i < g_export_components.count; ++i)
      if (g_export_components.records[i].subtype == s.export_subtype()) {
        std::snprintf(out, 256, "%s", g_export_components.records[i].name);
        return true;
      }
    return false;
  };
  g_summary_sources.export_panel_enabled = [](const setting_record&, SInt16 group, SInt16 panel) -> bool {
    return qt_export_panel_enabled(UInt8(group), UInt8(panel));
  };
  g_summary_sources.export_media = [](const setting_record&, bool* video, bool* audio, bool* still) {
    *video = g_export_options.video;
    *audio = g_export_options.audio;
    *still = g_media.fmt_still;
  };
}

}  // namespace

// Computes a * c / b: the divisor is the middle argument. The product is formed in 64 bits and the
// quotient is cut off, so 100, 600, 2997 gives 499. A zero divisor gives 0.
SInt32 media_muldiv(int64_t a, int64_t b, int64_t c) {
  if (b == 0) return 0;
  return SInt32(a * c / b);
}

// Rates are frames per second times 10000. At 29.97 a scale of 2997 makes a frame exactly 100
// units, and at 23.976 a scale of 23976 makes it 1000. Other rates use 600, where a frame at 25
// lasts 24 units.
SInt32 media_out_timescale_for(SInt32 frame_rate) {
  if (frame_rate == 299700) return 2997;
  if (frame_rate == 239760) return 23976;
  return 600;
}

SInt32 media_frame_duration(SInt32 timescale, SInt32 frame_rate) {
  // Without a rate, 30 frames per second is assumed, so a scale of 600 gives 20 units.
  if (frame_rate <= 0) return SInt32(double(timescale) * (1.0 / 30.0) + 0.5);
  const double f = double(frame_rate) / 10000.0;
  return SInt32(double(timescale) / f + 0.5);
}

// Sets how far the input time moves for each frame read, in units of g_time.in.timescale. The
// argument is the frame's own length in movie units.
void media_set_input_step(SInt32 own) {
  const SInt32 rate = g_proc_setting.video_frame_rate();
  // With no rate set, 1/99 second is only a lower bound, which the frame's own length usually
  // exceeds below.
  double secs = rate > 0 ? 10000.0 / rate : 1.0 / 99;
  const SInt32 movie_scale = g_time.movie_in_timescale > 0 ? g_time.movie_in_timescale : 600;
  // Without a rate the source's own frame times are the output's.
  if (!g_media.var_durations || rate <= 0) {
    const double actual = double(own) / movie_scale;
    trace_printf("Variable input frame duration= %d\r", int(actual * 1000));
    // The longer of the two wins. At 25 frames per second the step is 0.04 s, but a source frame
    // of 60 units at scale 600 lasts 0.1 s, so the step becomes 0.1 s, or 60 units. With
    // var_durations set and a rate given, it stays at 0.04 s, or 24 units.
    secs = std::max(secs, actual);
  }
  const SInt32 in_scale = g_time.in.timescale > 0 ? g_time.in.timescale : movie_scale;
  // The step is at least one unit, so that the input time moves forward.
  g_time.in.frame_duration = std::max<SInt32>(1, SInt32(in_scale * secs + 0.5));
}

// A rectangle that does not fit is replaced by the whole frame, not trimmed to it.
Rect media_clip_crop(const Rect& r, SInt16 height, SInt16 width) {
  return vid_crop_valid(r, Point{height, width}) ? r : Rect{0, 0, height, width};
}

Rect media_map_rect(const Rect& r, const Rect& from, const Rect& to) {
  const int fw = from.right - from.left, fh = from.bottom - from.top;
  if (fw <= 0 || fh <= 0) return r;  // nothing to scale from
  const double sx = double(to.right - to.left) / fw, sy = double(to.bottom - to.top) / fh;
  // Each edge is scaled and rounded separately: mapping a width of 640 to 320 takes 101 to 50.5,
  // which rounds to 51.
  auto x = [&](int v) { return SInt16(std::lround(to.left + (v - from.left) * sx)); };
  auto y = [&](int v) { return SInt16(std::lround(to.top + (v - from.top) * sy)); };
  return Rect{y(r.top), x(r.left), y(r.bottom), x(r.right)};
}

OSErr media_init() {
  // On a repeated start the old name table is freed first, because clearing the record would lose
  // the only pointer to it.
  if (g_media.depth_names) DisposePtr(reinterpret_cast<Ptr>(g_media.depth_names));
  std::memset(&g_media, 0, sizeof g_media);
  g_media.depth_names = reinterpret_cast<Str32*>(NewPtrClear(Size(kDepthNames * sizeof(Str32))));
  if (!g_media.depth_names) return 0;
  qt_media_init();
  premiere_init();
  still_init();
  asf_init();
  avi_codecs_scan();
  install_hooks();
  qt_effects_init();
  qt_export_init();
  // Runs last because with format 6 it calls on the exporters, which qt_export_init has just
  // started.
  return media_update_format_info();
}

// Exporters and effects are shut down before the QuickTime media layer, which was started ahead of
// them.
OSErr media_shutdown() {
  qt_export_shutdown();
  qt_effects_shutdown();
  qt_media_shutdown();
  asf_shutdown();
  return 0;
}

// Works out what a setting's output carries without changing any state. The callback answers
// whether a panel is enabled, and the context is passed to it untouched, so settings other than
// the current one can be asked about too.
media_format_flags media_format_flags_of(const setting_record& s,
                                         bool (*enabled)(const void*, int, int),
                                         const void* context) {
  auto on = [&](int group, int panel) { return enabled(context, group, panel); };
  media_format_flags f{false, false, false};
  switch (s.output_format()) {
    case 1:
      // With panel 1 of group 2 enabled, format 1 reports neither video nor audio, whatever the
      // track modes say.
      if (!on(2, 1)) {
        f.video = (on(2, 2) && process_bit(s.track_mode_video())) ||
                  (on(2, 8) && process_bit(s.track_mode_mpeg())) ||
                  (on(2, 4) && process_bit(s.track_mode_text())) ||
                  (on(2, 5) && process_bit(s.track_mode_sprite())) ||
                  (on(2, 6) && process_bit(s.track_mode_3d()));
        // Sound needs mode 2 exactly, whereas the video tracks are tested by bit and also accept
        // 3.
        f.audio = on(2, 3) && s.track_mode_audio() == 2;
      }
      break;
    case 9:
      f.video = on(2, 12) && process_bit(s.track_mode_video());
      f.audio = on(2, 15) && s.track_mode_audio() == 2;
      break;
    case 8:
      f.video = (on(2, 13) && process_bit(s.track_mode_video())) ||
                (on(2, 14) && process_bit(s.asf_video_mode()));
      f.audio = on(2, 15) && s.track_mode_audio() == 2;
      break;
    case 2: {
      // The stream flags count only above player level 4. Level 5 with flags 2 is video alone,
      // while level 4 with the same flags is audio alone.
      const bool advanced = s.rm_player_level() > 4;
      f.video = advanced && (s.rm_stream_flags() & 2);
      f.audio = !(advanced && !(s.rm_stream_flags() & 1));
      break;
    }
    case 201: f.audio = true; break;
    case 101: case 102: case 104: case 105: case 106:
      f.video = f.still = true;
      break;
    default: break;  // 6 is set by the export back end; 103 carries nothing
  }
  return f;
}

OSErr media_update_format_info() {
  // A running job depends on these flags, so they are left as they are while the process state is
  // 2, and the call still succeeds.
  if (process_get_state() == 2) {
    trace_msg("OOPS! media_update_format_info called while compressing!");
    return 0;
  }
  media_format_flags f = media_format_flags_of(
      g_curr_setting, [](const void*, int group, int panel) {
        return setting_enabled(uint8_t(group), uint8_t(panel));
      },
      nullptr);
  g_media.fmt_video = f.video;
  g_media.fmt_audio = f.audio;
  g_media.fmt_still = f.still;
  // An exporter's output carries what its settings hold.
  if (g_curr_setting.output_format() == 6) qt_export_check_options();
  // The preflights of the video and audio sides start from what the format carries.
  g_vid_job.output_has_video = g_media.fmt_video;
  g_audio_job.format_has_audio = g_media.fmt_audio;
  return 0;
}

OSErr media_preflight() {
  // Cleared for each job, because only some of the formats below set it and an earlier job's value
  // would otherwise remain.
  g_media.out_no_alias = 0;
  switch (g_proc_setting.output_format()) {
    case 1: return qt_media_out_preflight();
    case 9: return avi_preflight();
    case 8:
      // Windows Media is converted from an intermediate AVI at the end of the job, so the AVI
      // checks have to pass before its own.
      if (OSErr err = avi_preflight()) return err;
      return asf_preflight();
    case 2: {
      g_media.out_no_alias = 1;
      // The memory figure is required by the call but not used here; only the error code matters.
      UInt32 memory = 0;
      return comp_RM_preflight(&memory);
    }
    case 101: case 102: case 103: case 104: case 105: return still_preflight();
    case 6:
      if (qt_export_is_mp3(&g_proc_setting)) return qtx_mp3_preflight();
      // A still through an exporter needs a picture as much as the still formats do.
      if (g_media.fmt_still && !g_media.has_visual) return still_preflight();
      g_media.out_no_alias = qt_export_subtype(&g_proc_setting) == FOUR_CC("grex");
      return 0;
    case 106: case 201: return 0;
    // A format without a case is reported here, so a job cannot go on with no back end behind it.
    default: return report(-1, "This output format is not known to this version of the program.");
  }
}

OSErr media_in_open(FSSpec* file, SInt16 read_setting, SInt16 no_preload) {
  FInfo info{};
  OSErr err = FSpGetFInfo(file, &info);
  if (err) return err;
  // One source at a time: one still open (its window already closed) goes first,
  // or the reader would refuse the new one.
  if (g_media.in_kind != 0) {
    // Disposing clears the whole source part, including the origin, which belongs to the source
    // about to be opened and so is carried across.
    const SInt16 origin = g_media.in_origin;
    media_in_dispose();
    g_media.in_origin = origin;
  }
  char status[300];
  std::snprintf(status, sizeof status, "Opening '%s'", fspath_leaf(fspath_of(*file)).c_str());
  win_process_set_status(status);
  g_time.in.timescale = 0;
  // The kind is set before each reader is tried. The still reader goes first, and only its
  // cantFindHandler passes the file on to QuickTime; another error means an image that failed to
  // open.
  g_media.in_kind = 2;
  g_media.avi_reader = 0;
  err = still_in_open(file);
  qt_media_reset_source_matrix();
  if (err == cantFindHandler) {
    g_media.in_kind = 1;
    err = qt_media_in_open(file, read_setting != 0, no_preload != 0);
    if (err) {
      // The cleanup order matters: clear_source_part wipes avi_reader, so the AVI reader has to be
      // closed before it.
      win_in_dispose();
      qt_media_in_dispose();
      if (g_media.avi_reader) avi_read_close();
      clear_source_part();
      win_process_set_status("");
      // The batch log's line says which file failed.
      report_error_context(fspath_leaf(fspath_of(*file)).c_str(), nullptr);
      return report(err, "Unable to open movie '%s'");
    }
  } else if (err) {
    win_in_dispose();
    still_in_dispose();
    clear_source_part();
    report_error_context(fspath_leaf(fspath_of(*file)).c_str(), nullptr);
    return report(err, "Unable to open image file '%s'");
  }
  fill_vid_job();
  vid_update_crop_rect();
  win_process_update_buttons();
  cursor_set_busy(1);
  // The manual crop is loaded first because apply_crop checks it against the frame and derives the
  // effective crop from it. Both need the source size that the reader has found.
  load_manual_crop();
  apply_crop();
  // Set when the setting does not ask for fixed durations; media_set_input_step reads it when
  // choosing the step.
  g_media.var_durations = g_proc_setting.video_fixed_durations() == 0;
  g_media.src_frame_dur = media_frame_duration(g_time.movie_in_timescale, g_media.src_frame_rate);
  // The inverse telecine rate is unsigned, so an unknown or negative source rate is passed as 0.
  g_it_source.frame_rate = uint32_t(g_media.src_frame_rate > 0 ? g_media.src_frame_rate : 0);
  win_preview_set_dirty();
  win_process_set_status("");
  return 0;
}

// Only a QuickTime source has something to close; for a still or no source the answer is 0.
OSErr media_in_close() { return g_media.in_kind == 1 ? qt_media_in_close() : 0; }

OSErr media_in_restore() { return g_media.in_kind == 1 ? qt_media_in_restore_geometry() : 0; }

// Releases the source by its kind and then clears its state. The kind and the AVI flag are needed
// to choose what to release, so the clearing comes after. An error from the reader does not stop
// the rest, and it is returned at the end.
OSErr media_in_dispose() {
  OSErr err = 0;
  if (g_media.in_kind == 1) err = qt_media_in_dispose();
  else if (g_media.in_kind == 2) err = still_in_dispose();
  if (g_media.avi_reader) avi_read_close();
  media_reorder_stop();
  clear_source_part();
  g_win_in_source = win_in_source_facts{};
  g_vid_job.source_window_open = 0;
  g_media.out_video = 0;
  win_preview_dispose(win_preview_window());
  return err;
}

Boolean media_in_is_open() {
  if (g_media.in_kind == 1) return qt_media_in_is_open();
  return g_media.in_kind == 2;
}
SInt16 media_in_kind() { return g_media.in_kind; }
Boolean media_in_has_video() { return g_media.has_video; }
Boolean media_in_has_visual() { return g_media.has_visual; }
Boolean media_in_read_by_avi() { return g_media.avi_reader; }
Boolean media_in_uses_avi_reader() { return g_media.avi_reader; }
// Value 2 makes the source appear as Premiere, without a file name of its own.
void media_set_open_mode(SInt16 mode) { g_media.in_origin = mode; }

void media_in_get_name(char* out, size_t size) {
  if (!out || size == 0) return;
  const std::string name = g_media.in_origin == 2 ? "Premiere" : fspath_leaf(fspath_of(g_media.in_spec));
  // A name that does not fit is cut, and the result still ends with a zero.
  std::snprintf(out, size, "%s", name.c_str());
}

std::string media_in_file_name() {
  if (!media_in_is_open()) return {};
  return fspath_of(g_media.in_spec);
}

std::string media_out_file_name() {
  // A Pascal string keeps its length in the first byte, so zero there means no output file has
  // been named.
  if (!g_media.out_spec.name[0]) return {};
  return fspath_of(g_media.out_spec);
}

Boolean media_in_name_is_avi(const FSSpec* file) {
  // Depends on the source having been analysed: without a video track the answer is no, whatever
  // the name.
  if (!g_media.has_video || !file) return 0;
  const std::string leaf = fspath_leaf(fspath_of(*file));
  // Five characters is the shortest name with something before the extension, such as a.avi. The
  // comparison ignores case, so CLIP.AVI matches too.
  if (leaf.size() < 5) return 0;
  std::string ext = leaf.substr(leaf.size() - 4);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".avi";
}

// Decides between the AVI reader and QuickTime for an .avi file. The preference comes first, then
// two codecs that always go to the AVI reader, and last whether QuickTime can decode the rest.
Boolean media_in_prefer_avi_reader(const FSSpec* file, OSType codec) {
  if (!media_in_name_is_avi(file)) return 0;
  if (g_prefs.always_use_vcm) return 1;
  if (codec == FOUR_CC("YVU9") || codec == FOUR_CC("dmb1")) return 1;
  // Zeros in the description match any maker and flags. If no decompressor for this codec is
  // installed, the AVI reader takes the file.
  const ComponentDescription d{FOUR_CC("imdc"), codec, 0, 0, 0};
  return FindNextComponent(nullptr, &d) == nullptr;
}

// The answer is -1 without a report when no source is open; a reader's failure is reported and
// comes back as -999.
OSErr media_in_get_ctable(Handle* table) {
  switch (g_media.in_kind) {
    case 1:
      if (OSErr err = qt_video_in_get_ctable(table))
        return report(err, "Cannot read color table from source movie");
      return 0;
    case 2:
      if (OSErr err = still_get_ctable(table))
        return report(err, "Cannot read color table from source image");
      return 0;
    default: return -1;
  }
}

// Sets up both time bases for a new output and then creates the file for the formats that need one
// at this point.
OSErr media_out_create() {
  // A rate of 0 keeps the source's frame times, so the output counts in the
  // source's own frame rate's units.
  const SInt32 rate = g_proc_setting.video_frame_rate();
  const SInt32 scale = media_out_timescale_for(rate > 0 ? rate : g_media.src_frame_rate);
  g_time.out.timescale = g_time.movie_out_timescale = scale;
  g_time.in.timescale = g_time.movie_in_timescale;
  g_time.in.start = 0;
  g_time.in.duration = g_time.movie_in_duration;
  g_time.in.curr_time = 0;
  g_time.out.start = 0;
  g_time.out.duration =
      g_time.movie_in_timescale > 0
          ? SInt32(double(g_time.movie_in_duration) / double(g_time.movie_in_timescale) * scale)
          : 0;
  if (g_media.in_kind == 2) {
    // A still has no time of its own (one unit of its time base): made into a
    // movie it lasts one frame of the output.
    const double fps = double(rate > 0 ? rate : g_media.src_frame_rate) / 10000.0;
    // At 29.97 with scale 2997 the still lasts 100 units. With no usable rate it lasts one second,
    // and it is never shorter than one unit.
    g_time.out.duration = fps > 0 ? std::max<SInt32>(1, SInt32(std::lround(scale / fps))) : scale;
  }
  g_time.out.curr_time = 0;
  // The whole fixed-size name field is copied, so out_name must not be made larger than the spec's
  // name.
  std::memcpy(g_media.out_spec.name, g_media.out_name, sizeof g_media.out_name);
  switch (g_proc_setting.output_format()) {
    // The work name is noted in the batch as it is made (media_out_make_spec).
    case 1: {
      if (OSErr err = media_out_make_spec(&g_media.out_spec, 1)) return err;
      return qt_media_out_create();
    }
    case 201: {
      if (OSErr err = media_out_make_spec(&g_media.out_spec, 1)) return err;
      return aiff_out_create();
    }
    case 9: return avi_media_out_create();
    case 2: return comp_RM_media_out_create();
    // Stills and exporters are among the formats that create nothing here.
    default: return 0;
  }
}

// Completes the file by the working format, while g_curr_setting tells whether that file was only
// a step towards MP3 or Windows Media.
OSErr media_out_finish() {
  switch (g_proc_setting.output_format()) {
    case 1:
      if (OSErr err = qt_media_out_finish()) return report(err, "Unable to complete compression.");
      if (qt_export_is_mp3(&g_curr_setting)) {
        // For MP3 the finished movie is only the source of the encoding. When the job is being
        // suspended, the encoding is skipped and that movie is deleted.
        if (process_is_suspending()) return FSpDelete(&g_media.out_spec);
        if (OSErr err = qtx_mp3_compress()) return report(err, "Unable to complete MP3 compression.");
      }
      return 0;
    case 201:
      if (OSErr err = aiff_out_close()) return report(err, "Unable to complete AIFF compression.");
      return 0;
    case 9: {
      // The working format is AVI, but a setting of format 8 marks the AVI as an intermediate
      // still to be converted.
      if (g_curr_setting.output_format() != 8) return avi_media_out_finish();
      OSErr err = avi_media_out_finish();
      // The conversion is tried only if the AVI closed properly and the job itself had no error.
      if (err == noErr && process_get_error() == 0) {
        win_process_set_status("Preparing Windows Media");
        if (OSErr conv = ConvertASF()) err = report(conv, "Error creating ASF file(s)");
      }
      // The intermediates and the sound are discarded on success and failure alike, so they have
      // to come after the conversion has read them.
      avi_delete_intermediate(0);
      avi_delete_intermediate(1);
      asf_sound_discard();
      return err;
    }
    case 2: return comp_RM_media_out_finish();
    case 6: case 8: case 101: case 102: case 104: case 105: case 106: return 0;
    default: return -1;
  }
}

OSErr media_out_show_result() {
  // In a batch of several items the result is not shown, unless the job is being suspended.
  if (process_in_multi_batch() && !process_is_suspending()) return 0;
  win_out_remove_controller();
  qt_media_out_reset();
  g_progress.audio_bytes = 0;
  SInt64 bytes = 0;
  // Adds the data fork and the resource fork together; a fork that cannot be opened is left out of
  // the sum.
  for (int fork = 0; fork < 2; ++fork) {
    SInt16 ref = 0;
    const OSErr err = fork == 0 ? FSpOpenDF(&g_media.out_spec, fsRdPerm, &ref)
                                : FSpOpenRF(&g_media.out_spec, fsRdPerm, &ref);
    if (err) continue;
    long eof = 0;
    if (GetEOF(ref, &eof) == noErr) bytes += eof;
    FSClose(ref);
  }
  // The statistic holds 32 bits, so a larger file is shown as 2147483647 bytes. The size covers
  // the whole file, which is why audio_bytes was set to 0 above.
  g_progress.video_bytes = SInt32(bytes > 0x7fffffff ? 0x7fffffff : bytes);
  if (!win_out_window()) win_out_show();
  else win_out_prepare();
  return 0;
}

SInt32 media_out_data_rate() {
  const SInt16 format = g_proc_setting.output_format();
  // For these two formats the rate already in g_progress is returned without recalculation.
  if (format == 2 || format == 201) return g_progress.data_rate;
  const float s = g_time.out.timescale > 0 ? float(g_time.out.curr_time) / float(g_time.out.timescale) : 0;
  // Below a hundredth of a second, or before any video is written, the rate is 0, which also
  // avoids dividing by almost nothing.
  if (s <= 0.01f || g_progress.video_bytes <= 0) {
    g_progress.data_rate = 0;
  } else {
    // Measured video plus nominal audio: 3,000,000 bytes over 10 s with sound at 16,000 bytes per
    // second give 316,000.
    g_progress.data_rate =
        SInt32(float(g_progress.video_bytes) / s + float(audio_calc_datarate_out(&g_proc_setting)));
  }
  return g_progress.data_rate;
}

// Formats that have no master file for several versions answer 0, so a caller need not test the
// format first.
OSErr media_make_alternates_ref(SInt16 first, SInt16 last, SInt16 format) {
  switch (format) {
    case 1: case 105:
      if (OSErr err = multi_movie_make_master(first, last))
        return report(err, "Unable to create QuickTime master movie.");
      return 0;
    case 2:
      if (OSErr err = comp_RM_make_multi_ram(first, last))
        return report(err, "Unable to create .RAM file which references multiple versions");
      return 0;
    default: return 0;
  }
}

// Restores a suspended job's state: progress, times, the working setting and the crop. A queue
// left from an earlier read is freed first.
OSErr media_resume_read() {
  if (g_resume_queue) DisposeHandle(g_resume_queue);
  g_resume_queue = nullptr;
  // The snapshot read below is filled by this step, so an error returns before progress or times
  // are replaced.
  if (OSErr err = resume_unpack(&g_resume_queue)) return err;
  progress_unpack(g_resume_snapshot.bytes + resume_snapshot::progress, &g_progress);
  time_record_unpack(g_resume_snapshot.bytes + resume_snapshot::time, &g_time);
  g_proc_setting = g_curr_setting;
  Rect crop{};
  // Unlike opening a source, a resume takes the stored crop as it stands, without scaling it to
  // the present size.
  g_media.crop_rect = settings_read_manual_crop_rect(&crop) == noErr ? crop : whole_frame();
  g_vid_job.manual_crop = g_media.crop_rect;
  // Comes after manual_crop is set, so that the update works from the restored rectangle.
  vid_update_crop_rect();
  return 0;
}

// Ownership passes to the caller, who may get null. The pointer is cleared so that a later
// media_resume_read does not dispose of a queue in use.
Handle media_resume_take_queue() {
  Handle q = g_resume_queue;
  g_resume_queue = nullptr;
  return q;
}

OSErr media_resume_write() {
  resume_write_targetfile_info();
  return 0;
}
