// The current frame number and frame count of the Source or Output window's movie.
#include <cstdint>

#include "engine/media.h"
#include "engine/windows/win_in.h"
#include "engine/windows/win_out.h"
#include "backends/quicktime/qt_media.h"
#include "platform/companion/winapi_dialogs.h"
#include "shell/report.h"
#include "shell/util/str.h"
#include "shell/winlayer/winshell.h"

namespace {

// Walks the tracks in movie order, with indexes from 1, and asks each media's handler for its
// type. Tracks without media are passed over; null means that no video track was found.
Media first_video_media(Movie m) {
  const SInt32 n = GetMovieTrackCount(m);
  for (SInt32 i = 1; i <= n; ++i) {
    Track t = GetMovieIndTrack(m, i);
    Media media = t ? GetTrackMedia(t) : nullptr;
    if (!media) continue;
    OSType type = 0;
    GetMediaHandlerDescription(media, &type, nullptr, nullptr);
    if (type == VideoMediaType) return media;
  }
  return nullptr;
}

}  // namespace

// Takes the controller's time, converts it from the controller's scale to the media's and asks
// which sample lies there. `frame` is written only on success, but `count` may already be set when
// an error is returned.
SInt16 media_get_frame_pos(SInt16 which, SInt32* frame, SInt32* count) {
  MovieController mc = which == kMediaSourceWindow ? g_win_in.controller
                       : which == kMediaOutputWindow ? g_win_out.controller
                                                     : nullptr;
  if (!mc || !frame || !count) return -1;
  TimeScale scale = 0;
  const TimeValue t = MCGetCurrentTime(mc, &scale);
  Movie movie = MCGetMovie(mc);
  Media media = movie ? first_video_media(movie) : nullptr;
  if (!media || scale <= 0) return -1;
  const TimeScale media_scale = GetMediaTimeScale(media);
  // In integers: the same floor without the rounding of a division first (1001 of
  // 1000 times 30000 came out as 30029.99..., the frame before).
  const TimeValue m = TimeValue(int64_t(t) * media_scale / scale - (int64_t(t) * media_scale % scale < 0 ? 1 : 0));
  *count = GetMediaSampleCount(media);
  // Checked before the sample lookup, because a later Movie Toolbox call replaces the error that
  // GetMoviesError answers.
  if (OSErr e = GetMoviesError()) return e;
  int32_t n = 0;
  MediaTimeToSampleNum(media, m, &n, nullptr, nullptr);
  // A time at or past the media's end is the last frame, not a failure.
  if (OSErr e = GetMoviesError(); e && !(e == timeNotInMedia && m > 0)) return e;
  // Sample numbers start at 1, so an n still at 0 means the lookup found no sample.
  if (m > 0 && n == 0) n = *count;  // past the last sample
  if (n > *count) n = *count;
  *frame = n;
  return 0;
}

namespace {

constexpr SInt16 kStaticItem = 1016, kEditItem = 1013;

// The window in front that the commands act on: 2 Source, 3 Output, 0 another.
SInt16 front_selector() {
  WindowPtr front = FrontWindow();
  // The null test matters: with no window in front, a window field that is null as well would
  // otherwise match.
  if (front && front == g_win_in.window) return kMediaSourceWindow;
  if (front && front == g_win_out.window) return kMediaOutputWindow;
  return 0;
}

// Null for selector 0 too, so callers handle another window in front and a window without a
// controller in one test.
MovieController controller_of(SInt16 which) {
  return which == kMediaSourceWindow ? g_win_in.controller
         : which == kMediaOutputWindow ? g_win_out.controller
                                       : nullptr;
}

// The null base makes the value a plain time in `scale`. Any nonzero answer from the controller
// becomes -1.
OSErr go_to(MovieController mc, TimeValue time, TimeScale scale) {
  TimeRecord r{};
  r.value = int64_t(time);
  r.scale = scale;
  r.base = nullptr;
  return MCDoAction(mc, mcActionGoToTime, &r) == 0 ? OSErr(0) : OSErr(-1);
}

}  // namespace

// `text` goes in as the time first shown and comes back as the one typed. `time` is written only
// when 0 is returned. Without a movie the duration is shown empty and only the lower limit of 0
// applies.
SInt16 media_time_dialog(SInt32 scale, char* text, SInt32 size, SInt32* time) {
  const SInt16 which = front_selector();
  MovieController mc = controller_of(which);
  Movie movie = mc ? MCGetMovie(mc) : nullptr;
  char duration[32] = {0};
  TimeValue length = 0;
  if (movie && GetMovieTimeScale(movie) > 0) {
    // The movie's length in the caller's scale, for display and as the upper limit: 6000 units at
    // 600 per second become 300 at scale 30. Doubles keep the product from overflowing 32 bits.
    length = TimeValue(double(GetMovieDuration(movie)) * double(scale) / double(GetMovieTimeScale(movie)));
    str_format_timecode(length, scale, duration);
  }
  if (!WINAPI_GotoToTimeDialog(nullptr, winshell_frame_hwnd(), "Brixel", duration, text, size, kStaticItem,
                               kEditItem))
    return -1;
  SInt32 t = 0;
  if (SInt16 err = str_parse_timecode(text, &t, scale)) return err;
  // A time past the end goes to the end.
  if (movie && t > length) t = length;
  if (t < 0) t = 0;
  *time = t;
  return 0;
}

SInt16 media_go_to_time() {
  const SInt16 which = front_selector();
  MovieController mc = controller_of(which);
  if (!mc) return 0;
  TimeScale scale = 0;
  const TimeValue now = MCGetCurrentTime(mc, &scale);
  if (scale <= 0) return 0;
  char text[256] = {0};
  str_format_timecode(now, scale, text);
  SInt32 time = 0;
  // Cancelling and an unreadable time code both end here, with the movie left where it was.
  if (media_time_dialog(scale, text, sizeof text, &time) != 0) return 0;
  // Fetched again for the same window, since the controller read earlier may have changed while
  // the dialog was up.
  mc = controller_of(which);
  if (!mc) return 0;
  return go_to(mc, time, scale) == 0 ? SInt16(0) : SInt16(-1);
}

// Numbers outside the movie are held to the first or last frame; the upper limit is skipped when
// the sample count is 0.
SInt16 media_go_to_frame_n(SInt16 which, SInt32 n) {
  MovieController mc = controller_of(which);
  Movie movie = mc ? MCGetMovie(mc) : nullptr;
  Media media = movie ? first_video_media(movie) : nullptr;
  if (!media) return -1;
  const SInt32 count = GetMediaSampleCount(media);
  if (n < 1) n = 1;
  if (count > 0 && n > count) n = count;
  TimeValue start = 0;
  SampleNumToMediaTime(media, n, &start, nullptr);
  TimeScale scale = 0;
  MCGetCurrentTime(mc, &scale);
  const TimeScale media_scale = GetMediaTimeScale(media);
  // media_scale divides below, and a scale of 0 would send every frame to time 0.
  if (scale <= 0 || media_scale <= 0) return -1;
  // Rounded up: a time in the controller's scale, often coarser than the media's,
  // that falls short of the frame's start would show the frame before it.
  const TimeValue t = TimeValue((int64_t(start) * scale + media_scale - 1) / media_scale);
  // For a frame starting at 1001 in media scale 30000, controller scale 600 gives 20.02, rounded
  // up to 21. That reads back as 1050, inside the frame; 20 would read back as 1000, before it.
  return go_to(mc, t, scale) == 0 ? SInt16(0) : SInt16(-1);
}

SInt16 media_frame_dialog(SInt32 count, SInt32* frame) {
  return WINAPI_GotoToFrameDialog(nullptr, winshell_frame_hwnd(), "Brixel", count, frame, kStaticItem, kEditItem)
             ? SInt16(0)
             : SInt16(-1);
}

// Needs a source with video, whichever window is in front. The current frame number is read first
// so that the dialog can open on it.
SInt16 media_go_to_frame() {
  if (g_qt_src.visual_count < 1 || !g_media.has_video) return -1;
  const SInt16 which = front_selector();
  if (!which) return 0;
  SInt32 frame = 0, count = 0;
  if (SInt16 err = media_get_frame_pos(which, &frame, &count)) {
    report_error(err, "Cannot go to that frame");
    // Tells the caller that the error has already been shown.
    return -999;
  }
  if (media_frame_dialog(count, &frame) == 0) media_go_to_frame_n(which, frame);
  return 0;
}
