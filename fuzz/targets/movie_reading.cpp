/*
 * Reads a small, bounded part of an opened movie and throws the results away, since only the
 * reading itself is being exercised; the movie stays the caller's to dispose.
 */
#include "targets/movie_reading.h"

#include <algorithm>
#include <vector>

#include "platform/quicktime/movie_decode.h"
#include "platform/toolbox/memory.h"

namespace fuzz {

void read_movie(Movie m) {
  if (!m) return;
  // A damaged count may claim millions of samples; the first ones show the fault.
  constexpr int32_t kSamples = 64;
  // Tracks and samples are numbered from 1, and at most 8 tracks are read.
  for (int32_t i = 1; i <= GetMovieTrackCount(m) && i <= 8; ++i) {
    Track t = GetMovieIndTrack(m, i);
    Media md = GetTrackMedia(t);
    if (!md) continue;
    // One handle takes each sample of the track in turn.
    Handle h = NewHandle(0);
    for (int32_t n = 1; n <= std::min(GetMediaSampleCount(md), kSamples); ++n) {
      TimeValue at = 0;
      SampleNumToMediaTime(md, n, &at, nullptr);
      GetMediaSample(md, h, 1 << 20, nullptr, at, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr);
    }
    DisposeHandle(h);
    OSType type = 0;
    GetMediaHandlerDescription(md, &type, nullptr, nullptr);
    if (type == SoundMediaType) {
      std::vector<int16_t> pcm;
      int channels = 0;
      media_read_pcm16(md, 0, 4096, &pcm, &channels);
    }
  }
  // 32 by 24 pixels of 4 bytes, 3072 in all.
  std::vector<uint8_t> px(32 * 24 * 4);
  movie_draw_frame(m, 0, argb_surface{px.data(), 32, 24, 32 * 4});
  movie_draw_frame(m, GetMovieDuration(m) / 2, argb_surface{px.data(), 32, 24, 32 * 4});
}

}  // namespace fuzz
