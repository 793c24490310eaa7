#include "engine/media.h"

#include "platform/bytes.h"

time_record g_time{};
media_record g_media{};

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

#include <cmath>
#include <cstring>

#include "backends/quicktime/qt_media.h"
#include "engine/media_format.h"
#include "engine/media_io.h"
#include "engine/media_out_name.h"
#include "engine/process.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/files.h"
#include "backends/other/still_in.h"
#include <cstdio>
#include <cctype>
#include "settings/panel_list.h"
#include "settings/settings_hooks.h"
#include "processing/video/vid_job.h"
#include "processing/video/vid_size.h"
#include "settings/setting_record.h"
#include "shell/alert.h"
#include "shell/report.h"
#include "backends/quicktime/qt_media_out.h"
#include "shell/stubs.h"
#include "shell/trace.h"

namespace {

bool process_bit(uint8_t mode) { return (mode & 2) != 0; }

// The source part of the record: everything before out_spec.
void clear_source_part() {
  std::memset(&g_media, 0, offsetof(media_record, out_spec));
}

}  // namespace

SInt32 media_muldiv(SInt32 a, SInt32 b, SInt32 c) {
  if (b == 0) return 0;
  return SInt32(int64_t(a) * int64_t(c) / int64_t(b));
}

SInt32 media_out_timescale_for(SInt32 frame_rate) {
  if (frame_rate == 299700) return 2997;
  if (frame_rate == 239760) return 23976;
  return 600;
}

SInt32 media_frame_duration(SInt32 timescale, SInt32 frame_rate) {
  if (frame_rate <= 0) return SInt32(double(timescale) * (1.0 / 30.0) + 0.5);
  const double f = double(frame_rate) / 10000.0;
  return SInt32(double(timescale) / f + 0.5);
}

Rect media_clip_crop(const Rect& r, SInt16 height, SInt16 width) {
  const Rect whole{0, 0, height, width};
  if (r.left < 0 || r.top < 0 || r.left > r.right || r.top > r.bottom || r.right < 1 ||
      r.bottom < 1 || r.right > width || r.bottom > height)
    return whole;
  return r;
}

OSErr media_init() {
  std::memset(&g_media, 0, sizeof g_media);
  g_media.depth_names = reinterpret_cast<Str32*>(NewPtrClear(Size(kDepthNames * sizeof(Str32))));
  if (!g_media.depth_names) return 0;
  qt_media_init();
  still_init();
  g_settings_hooks.media_update_format_info = [] { media_update_format_info(); };
  g_settings_hooks.media_input_file = [](FSSpec* out) -> bool {
    if (!media_in_is_open() || g_media.in_origin == 2) return false;
    *out = g_media.in_spec;
    return true;
  };
  g_vid_hooks.media_video_in_read_frame = [](GWorldPtr frame, int32_t time, int32_t* duration) {
    const OSErr err = media_video_in_read_frame(frame, time);
    if (duration) *duration = g_time.in.frame_duration;
    return err;
  };
  return media_update_format_info();
}

OSErr media_shutdown() {
  qt_media_shutdown();
  return 0;
}

OSErr media_update_format_info() {
  if (process_get_state() == 2) {
    trace_msg("OOPS! media_update_format_info called while compressing!");
    return 0;
  }
  g_media.fmt_audio = g_media.fmt_video = g_media.fmt_still = 0;
  const setting_record& s = g_curr_setting;
  switch (s.output_format()) {
    case 1:
      if (!setting_enabled(2, 1)) {
        g_media.fmt_video = (setting_enabled(2, 2) && process_bit(s.track_mode_video())) ||
                            (setting_enabled(2, 8) && process_bit(s.track_mode_mpeg())) ||
                            (setting_enabled(2, 4) && process_bit(s.track_mode_text())) ||
                            (setting_enabled(2, 5) && process_bit(s.track_mode_sprite())) ||
                            (setting_enabled(2, 6) && process_bit(s.track_mode_3d()));
        g_media.fmt_audio = setting_enabled(2, 3) && s.track_mode_audio() == 2;
      }
      break;
    case 9:
      g_media.fmt_video = setting_enabled(2, 12) && process_bit(s.track_mode_video());
      g_media.fmt_audio = setting_enabled(2, 15) && s.track_mode_audio() == 2;
      break;
    case 8:
      g_media.fmt_video = (setting_enabled(2, 13) && process_bit(s.track_mode_video())) ||
                          (setting_enabled(2, 14) && process_bit(s.asf_video_mode()));
      g_media.fmt_audio = setting_enabled(2, 15) && s.track_mode_audio() == 2;
      break;
    case 2: {
      const bool advanced = s.rm_player_level() > 4;
      g_media.fmt_video = advanced && (s.rm_stream_flags() & 2);
      g_media.fmt_audio = !(advanced && !(s.rm_stream_flags() & 1));
      break;
    }
    case 201: g_media.fmt_audio = 1; break;
    case 101: case 102: case 104: case 105: case 106:
      g_media.fmt_video = g_media.fmt_still = 1;
      break;
    default: break;  // 6 is set by the export back end; 103 carries nothing
  }
  return 0;
}

OSErr media_preflight() {
  g_media.out_no_alias = 0;
  switch (g_proc_setting.output_format()) {
    case 1: return qt_media_out_preflight();
    case 106: case 201: return 0;
    default:
      // The other output back ends are not part of this program yet.
      report_error(-1, "This output format is not available in this version of the program.");
      return -999;
  }
}

OSErr media_in_open(FSSpec* file, SInt16 read_setting, SInt16 no_preload) {
  FInfo info{};
  OSErr err = FSpGetFInfo(file, &info);
  if (err) return err;
  char status[300];
  std::snprintf(status, sizeof status, "Opening '%s'", fspath_leaf(fspath_of(*file)).c_str());
  win_process_set_status(status);
  g_time.in.timescale = 0;
  g_media.in_kind = 2;
  g_media.avi_reader = 0;
  err = still_in_open(file);
  qt_media_reset_source_matrix();
  if (err == cantFindHandler) {
    g_media.in_kind = 1;
    err = qt_media_in_open(file, read_setting != 0, no_preload != 0);
    if (err) {
      qt_media_in_dispose();
      clear_source_part();
      win_process_set_status("");
      report_error(err, "Unable to open movie");
      return -999;
    }
  } else if (err) {
    clear_source_part();
    report_error(err, "Unable to open image file");
    return -999;
  }
  win_process_update_buttons();
  cursor_set_busy(1);
  // Manual crops come from the batch item; without one the whole frame is used.
  g_media.crop_rect = media_clip_crop(Rect{0, 0, g_media.src_height, g_media.src_width},
                                      g_media.src_height, g_media.src_width);
  g_crop_rect = media_clip_crop(g_media.crop_rect, g_media.src_height, g_media.src_width);
  g_vid_job.has_visual = g_media.has_visual;
  g_vid_job.has_video_track = g_media.has_video;
  g_vid_job.has_mpeg = g_media.mpeg_video;
  g_vid_job.has_text = g_media.has_text;
  g_vid_job.has_sprite = g_media.has_sprites;
  g_vid_job.has_3d = g_media.has_3d;
  g_vid_job.src_size = Point{g_media.src_height, g_media.src_width};
  g_vid_job.manual_crop = g_media.crop_rect;
  g_vid_job.movie_in_timescale = uint32_t(g_time.movie_in_timescale);
  g_vid_job.movie_in_duration = uint32_t(g_time.movie_in_duration);
  g_media.var_durations = g_proc_setting.video_fixed_durations() == 0;
  g_media.src_frame_dur = media_frame_duration(g_time.movie_in_timescale, g_media.src_frame_rate);
  win_process_set_status("");
  return 0;
}

OSErr media_in_close() { return g_media.in_kind == 1 ? qt_media_in_close() : 0; }

OSErr media_in_restore() { return g_media.in_kind == 1 ? qt_media_in_restore_geometry() : 0; }

OSErr media_in_dispose() {
  OSErr err = 0;
  if (g_media.in_kind == 1) err = qt_media_in_dispose();
  else if (g_media.in_kind == 2) err = still_in_dispose();
  media_reorder_stop();
  clear_source_part();
  g_media.out_video = 0;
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

void media_in_get_name(char* out, size_t size) {
  if (!out || size == 0) return;
  const std::string name = g_media.in_origin == 2 ? "Premiere" : fspath_leaf(fspath_of(g_media.in_spec));
  std::snprintf(out, size, "%s", name.c_str());
}

std::string media_in_file_name() {
  if (!media_in_is_open()) return {};
  return fspath_of(g_media.in_spec);
}

Boolean media_in_name_is_avi(const FSSpec* file) {
  if (!g_media.has_video || !file) return 0;
  const std::string leaf = fspath_leaf(fspath_of(*file));
  if (leaf.size() < 5) return 0;
  std::string ext = leaf.substr(leaf.size() - 4);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".avi";
}

OSErr media_out_create() {
  const SInt32 scale = media_out_timescale_for(g_proc_setting.video_frame_rate());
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
  g_time.out.curr_time = 0;
  std::memcpy(g_media.out_spec.name, g_media.out_name, sizeof g_media.out_name);
  switch (g_proc_setting.output_format()) {
    case 1: {
      OSErr err = media_out_make_spec(&g_media.out_spec, 1);
      if (err) return err;
      return qt_media_out_create();
    }
    default: return 0;
  }
}

OSErr media_out_finish() {
  switch (g_proc_setting.output_format()) {
    case 1:
      if (OSErr err = qt_media_out_finish()) {
        report_error(err, "Unable to complete compression.");
        return -999;
      }
      return 0;
    case 6: case 8: case 101: case 102: case 104: case 105: case 106: return 0;
    default: return -1;
  }
}

SInt32 media_out_data_rate() { return 0; }
