/*
 * Finds tracks in a QuickTime movie and measures and copies their stored samples. Most routines
 * first resolve movie and index to a track and its media, then turn track time into media time,
 * because samples are located on the media's own time scale. A caller typically opens the movie,
 * finds a track by kind, measures a range to size its buffer, reads into that buffer and finally
 * disposes of the movie. No state is kept here between calls; the handles made for single calls
 * are released before returning.
 */
#include "backends/avi/qtmovie.h"

#include <algorithm>
#include <cstring>

#include "platform/quicktime/movies.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/memory.h"

namespace {

// A null movie is answered like a missing track, so callers need no test of their own.
Track track_of(Movie movie, int16_t index) {
  return movie ? GetMovieIndTrack(movie, index) : nullptr;
}

// The track and its media, or the routine's error (-1 no track, -2 no media).
int32_t media_of(Movie movie, int16_t index, Track* track, Media* media) {
  *track = track_of(movie, index);
  if (!*track) return -1;
  *media = GetTrackMedia(*track);
  return *media ? 0 : -2;
}

// Copies `size` bytes of a handle into the buffer when they fit.
bool append(Handle h, int32_t size, uint8_t* buffer, int32_t capacity, int32_t* filled) {
  // Comparing with the space left, instead of adding to `*filled`, keeps a large size from
  // overflowing the sum.
  if (size < 0 || size > capacity - *filled) return false;
  if (size) std::memcpy(buffer + *filled, *h, size_t(size));
  *filled += size;
  return true;
}

}  // namespace

OSErr qtmovie_open_file(const FSSpec& spec, Movie* movie) {
  *movie = nullptr;
  int16_t ref = 0;
  OSErr err = OpenMovieFile(&spec, &ref, fsRdPerm);
  if (err != noErr) return err;
  err = NewMovieFromFile(movie, ref, nullptr, nullptr, newMovieActive, nullptr);
  // The file is closed whether or not the movie could be made. An error from making the movie
  // takes precedence over one from closing.
  OSErr close_err = CloseMovieFile(ref);
  return err != noErr ? err : close_err;
}

int16_t qtmovie_dispose(Movie movie) {
  if (movie) DisposeMovie(movie);
  return 0;
}

int32_t qtmovie_track_count(Movie movie) { return movie ? GetMovieTrackCount(movie) : 0; }

int32_t qtmovie_time_scale(Movie movie) { return movie ? GetMovieTimeScale(movie) : 0; }

int32_t qtmovie_media_time_scale(Movie movie, int16_t index) {
  Track t;
  Media m;
  if (int32_t e = media_of(movie, index, &t, &m)) return e;
  return GetMediaTimeScale(m);
}

int32_t qtmovie_track_duration(Movie movie, int16_t index) {
  Track t = track_of(movie, index);
  return t ? GetTrackDuration(t) : -1;
}

int32_t qtmovie_sample_duration_at(Movie movie, int16_t index, int32_t time) {
  Track t;
  Media m;
  if (media_of(movie, index, &t, &m)) return 0;
  TimeValue mt = TrackTimeToMediaTime(time, t);
  if (mt < 0) return 0;
  SampleDescriptionHandle desc = reinterpret_cast<SampleDescriptionHandle>(NewHandle(0));
  int32_t size = 0, desc_index = 0, count = 0;
  TimeValue sample_time = 0, per_sample = 0;
  int16_t flags = 0;
  // Asks for the sample's reference, not its data, so nothing is loaded just to learn a duration.
  OSErr err = GetMediaSampleReference(m, nullptr, &size, mt, &sample_time, &per_sample, desc,
                                      &desc_index, 1, &count, &flags);
  if (desc) DisposeHandle(reinterpret_cast<Handle>(desc));
  if (err != noErr) return 0;
  // Converts media units to movie units, dropping the fraction: 1001 units at media scale 30000 in
  // a movie of scale 600 are 20.02, answered as 20.
  double ratio = double(GetMovieTimeScale(movie)) / double(GetMediaTimeScale(m));
  return int32_t(double(per_sample) * double(count) * ratio);
}

// The media range of track times [start, end): `me` is the media time of end, or
// the media's duration when end lies outside the track, and at least `ms`.
// False when start lies outside the track.
static bool media_range(Track t, Media m, int32_t start, int32_t end, TimeValue* ms, TimeValue* me) {
  *ms = TrackTimeToMediaTime(start, t);
  if (*ms < 0) return false;
  *me = TrackTimeToMediaTime(end, t);
  // An end at or past the track's end has no media time of its own, so the range runs to the end
  // of the media.
  if (*me < 0) *me = GetMediaDuration(m);
  if (*me < *ms) *me = *ms;
  return true;
}

// Subtracts the numbers of the samples covering the two ends of the range. With samples of 100
// units, media range 0 to 300 looks up times 0 and 299 and answers 3 - 1 + 1 = 3.
int32_t qtmovie_sample_count(Movie movie, int16_t index, int32_t start, int32_t end) {
  Track t;
  Media m;
  if (int32_t e = media_of(movie, index, &t, &m)) return e;
  TimeValue ms, me;
  if (!media_range(t, m, start, end, &ms, &me)) return 0;
  int32_t first = 0, last = 0;
  TimeValue st, sd;
  MediaTimeToSampleNum(m, ms, &first, &st, &sd);
  // The end is exclusive, hence `me - 1`. The maximum keeps an empty range from looking before its
  // start, so such a range counts the one sample at `ms`.
  MediaTimeToSampleNum(m, std::max(ms, me - 1), &last, &st, &sd);
  return last - first + 1;
}

int32_t qtmovie_data_size(Movie movie, int16_t index, int32_t start, int32_t end) {
  Track t;
  Media m;
  if (int32_t e = media_of(movie, index, &t, &m)) return e;
  TimeValue ms, me;
  if (!media_range(t, m, start, end, &ms, &me)) return 0;
  // The toolbox takes a start and a duration, not an end.
  return GetMediaDataSize(m, ms, me - ms);
}

int32_t qtmovie_media_time(Movie movie, int16_t index, int32_t time) {
  Track t = track_of(movie, index);
  return t ? TrackTimeToMediaTime(time, t) : -1;
}

int32_t qtmovie_sample_size_at(Movie movie, int16_t index, int32_t time, int32_t media_shift) {
  Track t;
  Media m;
  if (int32_t e = media_of(movie, index, &t, &m)) return e;
  TimeValue mt = TrackTimeToMediaTime(time, t);
  if (mt < 0) return 0;
  mt -= media_shift;
  // Tested again because the shift can move a valid time to before the media's start.
  if (mt < 0) return 0;
  return GetMediaDataSize(m, mt, 1);
}

// Counts the samples first, then fetches them in runs, since one toolbox call may hand over fewer
// than asked for. Data is packed into `buffer` without gaps, and a missing track or media comes
// back as -1 or -2.
OSErr qtmovie_read_samples(Movie movie, int16_t index, int32_t start, int32_t end, void* buffer,
                           int32_t capacity, int32_t* read) {
  if (read) *read = 0;
  Track t;
  Media m;
  if (int32_t e = media_of(movie, index, &t, &m)) return OSErr(e);
  int32_t wanted = qtmovie_sample_count(movie, index, start, end);
  TimeValue mt = TrackTimeToMediaTime(start, t);
  if (mt < 0 || wanted <= 0) return noErr;
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t filled = 0;
  while (wanted > 0) {
    Handle h = NewHandle(0);
    if (!h) return memFullErr;
    int32_t size = 0, count = 0;
    TimeValue sample_time = 0, per_sample = 0;
    OSErr err = GetMediaSample(m, h, 0, &size, mt, &sample_time, &per_sample, nullptr, nullptr,
                               wanted, &count, nullptr);
    // A failing call ends the copy early; so does one that hands over nothing.
    if (err != noErr || count <= 0) {
      // The result is still noErr after this, so a caller that needs the whole range must compare
      // `*read` with the size it expected.
      DisposeHandle(h);
      break;
    }
    bool fits = append(h, size, out, capacity, &filled);
    DisposeHandle(h);
    if (!fits) {
      // Runs copied before the one that did not fit stay in the buffer, and `*read` counts them.
      if (read) *read = filled;
      return paramErr;
    }
    wanted -= count;
    // A sample without duration would hold the time still: step past it.
    TimeValue advance = per_sample * count;
    // Advances from the sample's real start, since `mt` may lie inside a sample. A run of 3
    // samples of 100 units starting at 200 continues at 500, even if 250 was asked for.
    mt = (advance > 0 ? sample_time + advance : mt + 1);
  }
  if (read) *read = filled;
  return noErr;
}

OSErr qtmovie_read_sample(Movie movie, int16_t index, int32_t time, void* buffer,
                          int32_t capacity, uint8_t* key, int32_t* read, int32_t media_shift) {
  if (read) *read = 0;
  Track t;
  Media m;
  if (int32_t e = media_of(movie, index, &t, &m)) return OSErr(e);
  TimeValue mt = TrackTimeToMediaTime(time, t);
  if (mt < 0) return noErr;
  mt -= media_shift;
  if (mt < 0) return noErr;
  Handle h = NewHandle(0);
  if (!h) return memFullErr;
  int32_t size = 0, count = 0;
  // All bits start set, so a sample counts as non-sync unless the call stores flags that say
  // otherwise.
  int16_t flags = int16_t(0xffff);
  OSErr err = GetMediaSample(m, h, 0, &size, mt, nullptr, nullptr, nullptr, nullptr, 1, &count,
                             &flags);
  // A failed fetch is answered as noErr with `*read` 0 and `*key` untouched, so callers recognize
  // it by the byte count.
  if (err != noErr) {
    DisposeHandle(h);
    return noErr;
  }
  if (key) *key = (flags & mediaSampleNotSync) ? 0 : 1;
  int32_t filled = 0;
  bool fits = append(h, size, static_cast<uint8_t*>(buffer), capacity, &filled);
  DisposeHandle(h);
  if (read) *read = filled;
  return fits ? OSErr(noErr) : OSErr(paramErr);
}

// Answers the first track of the kind, or 0, which is no valid index because tracks count from 1.
// The INT16_MAX bound keeps the index from wrapping in the cast.
static int16_t find_track(Movie movie, int16_t kind) {
  int32_t n = qtmovie_track_count(movie);
  for (int32_t i = 1; i <= n && i <= INT16_MAX; ++i)
    if (qtmovie_track_kind(movie, int16_t(i)) == kind) return int16_t(i);
  return 0;
}

int16_t qtmovie_find_video_track(Movie movie) { return find_track(movie, qtmovie_kind_video); }

int16_t qtmovie_find_sound_track(Movie movie) { return find_track(movie, qtmovie_kind_sound); }

int16_t qtmovie_track_kind(Movie movie, int16_t index) {
  Track t;
  Media m;
  // A missing track and a track without media both become `qtmovie_kind_none` here, unlike the
  // negative answers elsewhere.
  if (media_of(movie, index, &t, &m)) return qtmovie_kind_none;
  OSType type = 0;
  GetMediaHandlerDescription(m, &type, nullptr, nullptr);
  if (type == VideoMediaType) return qtmovie_kind_video;
  if (type == SoundMediaType) return qtmovie_kind_sound;
  return qtmovie_kind_other;
}

OSType qtmovie_sample_format(Movie movie, int16_t index) {
  Track t;
  Media m;
  if (media_of(movie, index, &t, &m)) return 0;
  // The media must hold a description before one is read.
  if (GetMediaSampleDescriptionCount(m) < 1) return 0;
  Handle h = NewHandle(sizeof(SampleDescription));
  if (!h) return 0;
  GetMediaSampleDescription(m, 1, reinterpret_cast<SampleDescriptionHandle>(h));
  OSType format = 0;
  // The description call returns no result of its own, so its error is fetched separately. The
  // size test makes sure `dataFormat` lies inside the handle before it is read.
  if (GetMoviesError() == noErr && GetHandleSize(h) >= Size(sizeof(SampleDescription)))
    format = reinterpret_cast<SampleDescription*>(*h)->dataFormat;
  DisposeHandle(h);
  return format;
}
