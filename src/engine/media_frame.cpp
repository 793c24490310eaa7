// The current frame number and frame count of the Source or Output window's movie.
#include <cmath>

#include "engine/media.h"
#include "engine/windows/win_in.h"
#include "engine/windows/win_out.h"

namespace {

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
  const TimeValue m = TimeValue(std::floor(double(t) / double(scale) * double(media_scale)));
  *count = GetMediaSampleCount(media);
  if (OSErr e = GetMoviesError()) return e;
  int32_t n = 0;
  MediaTimeToSampleNum(media, m, &n, nullptr, nullptr);
  if (OSErr e = GetMoviesError()) return e;
  if (m > 0 && n == 0) n = *count;  // past the last sample
  if (n > *count) n = *count;
  *frame = n;
  return 0;
}
