/*
 * Passes the engine's requests for source frames and for three-second blocks of sound to the
 * reader that fits g_media.in_kind. media_video_in_read_frame calls g_reader directly or, while
 * buffering is on, goes through reorder_read_frame, which serves a frame from the slots or reads
 * forward to it. media_video_in_start sets the input time of a resumed job and may switch
 * buffering on; media_video_in_close frees the slots. An answer of -999 means the user has already
 * been told of the error.
 */
#include "engine/media_io.h"

#include <cstring>

#include "backends/other/still_in.h"
#include "backends/quicktime/export/qt_export.h"
#include "backends/quicktime/qt_media.h"
#include "processing/audio/audio.h"
#include "processing/video/gworld.h"
#include "processing/video/itelecine.h"
#include "processing/video/vid_job.h"
#include "engine/process.h"
#include "engine/resume.h"
#include "processing/video/vid_size.h"
#include "processing/video/video.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/stubs.h"
#include "shell/report.h"
#include "shell/trace.h"
#include "backends/avi/avi_read.h"

namespace {

constexpr SInt16 kErrReadFrame = 2201;  // the application's "cannot read source frame"

OSErr read_src(GWorldPtr frame, SInt32 t);
media_frame_reader g_reader = read_src;

// The job writes video: the media layer's flag or the video chain's decision.
bool out_video() { return g_media.out_video || g_vid_job.video_active; }

bool inverse_telecine() {
  return setting_enabled(3, 5) && g_proc_setting.deinterlace_mode() == 4;
}

// For any other in_kind the answer is 0 and the frame is left untouched.
OSErr read_src(GWorldPtr frame, SInt32 t) {
  switch (g_media.in_kind) {
    case 1:
      if (inverse_telecine()) {
        if (OSErr err = it_read_frame(frame, t)) {
          report_error(err, "Unable to read and inverse-Telecine source frame");
          return -999;
        }
        return 0;
      }
      return media_video_in_read_1frame(frame, t);
    case 2:
      if (OSErr err = still_copybits_scaled(frame)) {
        report_error_res(err, kErrReadFrame);
        return -999;
      }
      return 0;
    default: return 0;
  }
}

// At least 1, because the read loop in reorder_read_frame advances by this amount and a step of 0
// would never end it.
SInt32 reorder_step() {
  SInt32 step = media_frame_duration(g_time.movie_in_timescale, g_proc_setting.video_frame_rate());
  return step < 1 ? 1 : step;
}

// Keeps only the frame read last, in slot 0.
void reorder_clear() {
  // A time of -1 marks a free slot whose buffer stays allocated for reuse. Slots fill from the
  // lowest free index, so the highest one in use was read last: with times 8, 12, 16 the swap puts
  // 16 in slot 0 and the other two are freed. Swapping keeps each buffer owned by one slot.
  reorder_slot* slots = g_media.reorder_slots;
  if (g_media.reorder_count >= 2) {
    int highest = -1;
    for (int i = 0; i < g_media.reorder_count; ++i)
      if (slots[i].time != -1) highest = i;
    if (highest > 0) {
      trace_printf("  CLEARING BUFFER, MOVING T=%d FROM SLOT %d to 0", int(slots[highest].time),
                   highest);
      std::swap(slots[0], slots[highest]);
    }
  }
  for (int i = 1; i < g_media.reorder_count; ++i) slots[i].time = -1;
}

// A free slot, made when none is free; -1 when the table is full or no buffer can
// be had (reported; buffering is then off).
int reorder_take_slot() {
  for (int i = 0; i < g_media.reorder_count; ++i)
    if (g_media.reorder_slots[i].time == -1) {
      trace_printf("  USING EXISTING BUFFER #%d... ", i);
      return i;
    }
  if (g_media.reorder_count >= kReorderSlots) {
    media_reorder_stop();
    report_error(-1, "Unable to read source frames this far out of order.");
    return -1;
  }
  Rect r{};
  vid_get_src_rect(&r);
  Rect bounds{0, 0, SInt16(r.bottom - r.top), SInt16(r.right - r.left)};
  GWorldPtr buffer = nullptr;
  OSErr err = gworld_create(&buffer, &bounds, 32, nullptr);
  if (err || !buffer) {
    media_reorder_stop();
    report_error(err ? err : -108,
                 "Unable to allocate video buffer for out-of-order execution.  Please increase "
                 "Brixel's memory and try again.");
    return -1;
  }
  gworld_set_rect(buffer, &bounds);
  // The count is raised before the slot is filled, so media_reorder_stop disposes this buffer even
  // if the read into it fails.
  const int i = g_media.reorder_count++;
  g_media.reorder_slots[i] = {-1, buffer};
  trace_printf("  NEW SLOT #%d", i);
  return i;
}

OSErr reorder_read_frame(GWorldPtr frame, SInt32 t) {
  trace_msg("OUT_OF_ORDER");
  const SInt32 step = reorder_step();
  reorder_slot* slots = g_media.reorder_slots;
  for (int i = 0; i < g_media.reorder_count; ++i) {
    const SInt32 s = slots[i].time;
    // A frame read at s stands for the times from s up to, but not including, s + step.
    if (s != -1 && s <= t && t < s + step) {
      trace_printf("  IN BUFFER #%d @ %d", i, int(t));
      return video_copybits_same_rect(slots[i].buffer, frame);
    }
  }
  reorder_clear();
  // With step 4, last read 8 and t 17, this reads 12 and 16 and returns 16, which covers 17; 12
  // stays in its slot for a later request. For a t above 0 that lies behind reorder_last and is no
  // longer buffered, the loop does not run and the answer is -1.
  const SInt32 first = t == 0 ? 0 : g_media.reorder_last + step;
  trace_printf("   READ %d ... %d", int(first), int(t + 1));
  int last = -1;
  for (SInt32 u = first; u <= t; u += step) {
    const int i = reorder_take_slot();
    if (i < 0) return -999;
    trace_printf("  READING #%d @ %d", i, int(u));
    if (OSErr err = g_reader(slots[i].buffer, u)) return err;
    // Set only after a good read: a failed one leaves the slot free and reorder_last unmoved.
    slots[i].time = u;
    g_media.reorder_last = u;
    last = i;
  }
  if (last < 0) return -1;
  trace_printf("  RETURNING #%d @ %d", last, int(slots[last].time));
  return video_copybits_same_rect(slots[last].buffer, frame);
}

}  // namespace

void media_set_frame_reader(media_frame_reader reader) { g_reader = reader ? reader : read_src; }

void media_reorder_start() {
  g_media.var_durations = 1;
  g_media.reorder_on = 1;
  g_media.reorder_last = 0;
  g_media.reorder_count = 0;
}

void media_reorder_stop() {
  for (int i = 0; i < g_media.reorder_count; ++i) {
    gworld_dispose(&g_media.reorder_slots[i].buffer);
    g_media.reorder_slots[i].time = -1;
  }
  g_media.reorder_on = 0;
  g_media.reorder_last = 0;
  g_media.reorder_count = 0;
}

OSErr media_video_in_start() {
  if (!out_video()) return 0;
  if (g_process.resuming) {
    const resume_snapshot& s = g_resume_snapshot;
    // A resumed pass of kind 2 takes the stored input time; others convert the stored output time:
    // 1200 at timescale 600 is 2 seconds, or 60000 at an input timescale of 30000. An output
    // timescale of 0 gives 0 instead of a division by zero.
    g_time.in.curr_time =
        g_process.pass_kind == 2
            ? s.i32(resume_snapshot::in_time)
            : g_time.out.timescale > 0
                  ? SInt32(double(s.i32(resume_snapshot::resume_out_time)) / g_time.out.timescale *
                           g_time.in.timescale)
                  : 0;
  }
  if (inverse_telecine() && qt_export_is_mpeg(&g_proc_setting)) media_reorder_start();
  return g_media.in_kind == 1 ? qt_video_in_start() : 0;
}

OSErr media_video_in_close() {
  media_reorder_stop();
  return 0;
}

bool media_report_cut_short(OSErr err) {
  if (err != endOfDataReached) return false;
  report_error(err, "The source file ends before its last frame or sound: it is cut short or damaged.");
  return true;
}

OSErr media_video_in_read_frame(GWorldPtr frame, SInt32 t) {
  if (!out_video()) return 0;
  Rect src{};
  vid_get_src_rect(&src);
  if (g_vid_work_a) gworld_set_rect(g_vid_work_a, &src);
  if (g_vid_work_b) gworld_set_rect(g_vid_work_b, &src);
  // The Source window's current time cannot be buffered: it is read as it stands.
  if (!g_media.reorder_on || t < 0) return g_reader(frame, t);
  return reorder_read_frame(frame, t);
}

bool media_video_in_scales() {
  return g_reader == read_src && g_media.in_kind == 1 && !inverse_telecine();
}

OSErr media_video_in_read_1frame(GWorldPtr frame, SInt32 t, SInt32* duration) {
  OSErr err;
  if (g_media.avi_reader) {
    err = avi_video_in_read_frame(frame, t);
    if (duration) *duration = g_time.in.frame_duration;
  } else {
    err = qt_video_in_read_frame(frame, t, duration);
  }
  if (err) {
    // The user sees one message only: the cut-short text takes the place of the general one.
    if (!media_report_cut_short(err)) report_error_res(err, kErrReadFrame);
    return -999;
  }
  return 0;
}

bool media_three_seconds(SInt32 timescale, SInt32 duration, SInt32 second, SInt32* start,
                         SInt32* length) {
  // Worked in 64 bits, since timescale times second can pass 32. At timescale 600 and duration
  // 3000, second 3 starts at 1800; a full 1800 would pass the end, so the length becomes 1199, one
  // unit short of it. Second 5 gives a length of -1 and so false, with the outputs untouched.
  const int64_t s = int64_t(timescale) * second;
  int64_t len = 3 * int64_t(timescale);
  if (s + len > duration) len = int64_t(duration) - s - 1;
  if (s < 0 || len <= 0) return false;
  *start = SInt32(s);
  *length = SInt32(len);
  return true;
}

OSErr media_audio_in_read_3sec() {
  if (!(g_media.out_audio || g_audio_job.output_has_audio) || g_media.in_kind != 1) return 0;
  SInt32 start = 0, length = 0;
  if (!media_three_seconds(g_time.movie_in_timescale, g_time.movie_in_duration, g_audio.last_second,
                           &start, &length))
    return 0;
  return qt_audio_in_read(start, length);
}
