/*
 * Writes compressed frames into a QuickTime video track. Creating the track opens a media edit
 * session, each written frame adds its predecessor as a sample, and closing places the run's
 * samples in the track, adjusts both ends and ends the session. The held sample lives in
 * g_qt_vout, while the written time is kept in g_time and the resume snapshot, which must move
 * together. Sample durations use the media's time scale but track edits use the movie's, so values
 * are converted between the two.
 */
#include "backends/quicktime/qt_video_out.h"

#include "settings/setting_pack.h"

#include <cstdio>

#include "backends/quicktime/qt_media_out.h"
#include "engine/media.h"
#include "engine/perform.h"
#include "engine/process.h"
#include "engine/resume.h"
#include "platform/toolbox/memory.h"
#include "processing/video/vid_size.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/trace.h"

qt_vout_record g_qt_vout;

TimeScale qt_video_out_media_scale() {
  return g_time.movie_out_timescale > 0 ? g_time.movie_out_timescale : 600;
}

// Example: 5994 units at a media scale of 2997 become 5994 * 600 / 2997 = 1200 in a movie of scale
// 600. The product is formed in 128 bits so a long time cannot overflow, and the division drops
// any remainder.
TimeValue qt_video_out_to_movie(int64_t media_time) {
  TimeScale movie_scale = g_qt_out.movie ? GetMovieTimeScale(g_qt_out.movie) : 600;
  return TimeValue((__int128(media_time) * movie_scale) / qt_video_out_media_scale());
}

namespace {
// The output frame duration in video media units (the output time base may run
// on another scale).
TimeValue frame_duration() {
  int64_t d = g_time.out.frame_duration;
  TimeScale out_scale = g_time.out.timescale > 0 ? g_time.out.timescale : qt_video_out_media_scale();
  // One frame of duration 1 at scale 30 becomes 1 * 600 / 30 = 20 units at a media scale of 600.
  if (out_scale != qt_video_out_media_scale()) d = d * qt_video_out_media_scale() / out_scale;
  return TimeValue(d);
}

OSErr add_pending() {
  qt_vout_record& v = g_qt_vout;
  perform_start(kPerfWrite);
  OSErr err = AddMediaSample(g_qt_out.video_media, v.pending_data, 0, uint32_t(v.pending_size), v.pending_duration,
                             reinterpret_cast<SampleDescriptionHandle>(v.image_desc), 1, v.pending_flags,
                             &v.pending_sample_time);
  // The copy is released whether or not the sample was added, so a failed write is not retried
  // with the same data.
  DisposeHandle(v.pending_data);
  v.pending_data = nullptr;
  return err;
}

SInt32 snapshot(size_t field) { return g_resume_snapshot.i32(field); }
void set_snapshot(size_t field, SInt32 v) { g_resume_snapshot.set_i32(field, v); }
}  // namespace

OSErr qt_video_out_create() {
  g_qt_out.video_track = nullptr;
  g_qt_out.video_media = nullptr;
  if (!g_media.out_video) return noErr;
  Point stored{};
  vid_get_stored_size(&g_proc_setting, &stored);
  // Track dimensions are 16.16 fixed point, hence the shift: a width of 320 is passed as 320 <<
  // 16.
  Track t = NewMovieTrack(g_qt_out.movie, Fixed(stored.h) << 16, Fixed(stored.v) << 16, 0);
  if (!t) return GetMoviesError();
  g_qt_out.video_track = t;
  Media m = NewTrackMedia(t, VideoMediaType, qt_video_out_media_scale(), nullptr, 0);
  if (!m) return GetMoviesError();
  g_qt_out.video_media = m;
  return BeginMediaEdits(m);
}

OSErr qt_video_out_resume_edits() {
  if (!g_qt_out.video_media) return noErr;
  OSErr err = BeginMediaEdits(g_qt_out.video_media);
  return err ? err : GetMoviesError();
}

void qt_video_out_forget() {
  g_qt_out.video_track = nullptr;
  g_qt_out.video_media = nullptr;
}

OSErr qt_video_out_write_frame() {
  if (!g_media.out_video) return noErr;
  qt_vout_record& v = g_qt_vout;
  TimeValue d = frame_duration();
  // With frames of 20 units, a data frame followed by two empty ones is held as a single sample of
  // 60 units.
  if (v.frame_size == 0) {
    v.pending_duration += d;
  } else {
    if (v.pending_data)
      if (OSErr err = add_pending()) return err;
    // Only the frame's bytes: the compressor's buffer is sized for the worst frame.
    if (!v.frame_data || GetHandleSize(v.frame_data) < Size(v.frame_size)) return paramErr;
    // A private copy is needed because this frame is not written until a later call, when
    // frame_data may hold another picture.
    Handle copy = nullptr;
    if (PtrToHand(*v.frame_data, &copy, long(v.frame_size)) != noErr || !copy) return memFullErr;
    HLock(copy);
    v.pending_data = copy;
    v.pending_duration = d;
    v.pending_size = v.frame_size;
    v.pending_flags = v.similarity ? mediaSampleNotSync : 0;
  }
  // No later frame will push the held one out. Flushing after the branch above also catches an
  // empty last frame, whose time is already in the held duration.
  if (g_process.last_frame)
    if (OSErr err = qt_video_out_flush()) return err;
  // Frames without data count too, since their time is carried by the held sample; the close
  // inserts exactly this much media.
  g_time.video_media_time += d;
  g_time.run_video_media_time += d;
  set_snapshot(resume_snapshot::run_video_time, g_time.run_video_media_time);
  return noErr;
}

OSErr qt_video_out_flush() {
  qt_vout_record& v = g_qt_vout;
  if (!v.pending_data) return noErr;
  OSErr err = add_pending();
  v.pending_size = 0;
  v.pending_duration = 0;
  return err;
}

OSErr qt_video_out_remove_tail() {
  if (!g_media.out_video) return noErr;
  TimeValue resume_out_time = snapshot(resume_snapshot::resume_out_time);
  // The stored resume time is in media units, but the track is measured and cut in movie units.
  TimeValue r = qt_video_out_to_movie(resume_out_time);
  Track t = g_qt_out.video_track;
  TimeValue tail = GetTrackDuration(t) - r;
  // The bytes written since the last key frame belong to the frames being cut, so they leave the
  // running total.
  g_progress.video_bytes -= g_progress.bytes_since_key;
  g_progress.bytes_since_key = 0;
  trace_printf("\xA5\xA5\xA5qt_video_out_remove_tail: DeleteTrackSegment (start=%d duration=%d)\r", int(r), int(tail));
  if (tail > 0) {
    OSErr err = DeleteTrackSegment(t, r, tail);
    if (!err) err = GetMoviesError();
    if (err) return err;
  }
  g_time.out.curr_time = resume_out_time;
  if (g_time.movie_in_timescale > 0)
    g_time.in.curr_time =
        TimeValue(int64_t(resume_out_time) * g_time.movie_in_timescale / qt_video_out_media_scale());
  // The new run appends behind every sample written so far; samples past the
  // last key frame stay in the media but are no longer in the track.
  set_snapshot(resume_snapshot::prev_video_time,
               snapshot(resume_snapshot::prev_video_time) + snapshot(resume_snapshot::run_video_time));
  set_snapshot(resume_snapshot::run_video_time, 0);
  g_time.video_media_time = 0;
  g_time.run_video_media_time = 0;
  return noErr;
}

OSErr qt_video_out_close() {
  Track t = g_qt_out.video_track;
  Media m = g_qt_out.video_media;
  OSErr err = noErr;
  TimeValue written = g_time.video_media_time;
  if (written && t) {
    // Media from earlier runs stays in front of this run's samples, so a resumed run starts
    // reading behind it: with 4200 units already written, insertion starts at 4200.
    TimeValue start = process_is_resuming() ? snapshot(resume_snapshot::prev_video_time) : 0;
    trace_printf("\xA5\xA5\xA5video_close: InsertMediaIntoTrack (media start= %d, duration=%d)\r", int(start),
                 int(written));
    // A track start of -1 appends at the track's end, and 0x10000 is a rate of 1.0 in fixed point.
    err = InsertMediaIntoTrack(t, -1, start, written, 0x10000);
    if (err) return err;
  }
  TimeValue hold_first = 0, hold_last = 0;
  if (t && g_process.pass_kind == kPassCompress && !process_get_error()) {
    // Hold times, the track's times and the source's end are all in movie units.
    TimeScale movie_scale = GetMovieTimeScale(g_qt_out.movie);
    const setting_record& s = g_proc_setting;
    if (setting_enabled(9, 3)) {
      // The setting counts ten-thousandths of a second: 15000 at a movie scale of 600 gives a hold
      // of 900 units.
      if (s.hold_first()) hold_first = TimeValue(int64_t(s.hold_first_secs()) * movie_scale / 10000);
      if (s.hold_last()) hold_last = TimeValue(int64_t(s.hold_last_secs()) * movie_scale / 10000);
    }
    TimeValue first = 0, first_dur = 0, last = 0, last_dur = 0;
    GetTrackNextInterestingTime(t, nextTimeStep | nextTimeEdgeOK, 0, 0x10000, &first, &first_dur);
    GetTrackNextInterestingTime(t, nextTimeStep | nextTimeEdgeOK, GetTrackDuration(t), -0x10000, &last, &last_dur);
    if (setting_enabled(9, 4) && s.hiq_first() && g_qt_vout.data_rate && m) {
      int32_t size = GetMediaDataSize(m, TrackTimeToMediaTime(first, t), TrackTimeToMediaTime(first_dur, t));
      // The first frame must last as long as its data takes to arrive at the data rate. For 60000
      // bytes at 30000 bytes per second and scale 600 that is 1200 units, so a 20-unit frame needs
      // 1180 more. The longer of this and the set hold wins.
      TimeValue need = TimeValue(int64_t(size) * movie_scale / g_qt_vout.data_rate) - first_dur;
      if (need > hold_first) hold_first = need;
    }
    // The end is handled before the first frame is stretched: that stretch shifts all later times,
    // which would make the measured last and the source's end wrong. A track with a single frame
    // gets no last hold.
    if (hold_last && last != first) {
      err = ScaleTrackSegment(t, last, last_dur, last_dur + hold_last);
      if (err) return err;
    } else if (g_time.in.timescale > 0 && g_time.movie_in_duration > 0 && g_media.in_kind != 2) {
      // A movie's track ends with its source; a still has no time of its own to end at.
      TimeValue end = TimeValue(int64_t(g_time.movie_in_duration) * movie_scale / g_time.in.timescale);
      TimeValue have = GetTrackDuration(t);
      if (have > end) {
        err = DeleteTrackSegment(t, end, have - end);
        if (err) return err;
      }
    }
    if (hold_first) {
      err = ScaleTrackSegment(t, first, first_dur, first_dur + hold_first);
      if (err) return err;
    }
    qt_media_track_load_settings(t, VideoMediaType);
  }
  g_process.first_hold = hold_first;
  if (m) err = EndMediaEdits(m);
  return err;
}

OSErr qt_video_out_set_ctable() {
  if (!g_setting_ctab) return noErr;
  if (!g_qt_out.movie) return -1;
  return SetMovieColorTable(g_qt_out.movie, reinterpret_cast<CTabHandle>(g_setting_ctab));
}
