/*
 * Builds a movie in a work file beside the target, has the caller's callback add samples between
 * the begin and end of media edits, then flattens the result into path. The media must be filled
 * before its duration is read for the track insertion, and flattening needs that insertion done.
 */
#include "one_track_movie.h"

#include <gtest/gtest.h>

#include "platform/toolbox/fspath.h"

void write_one_track_movie(const std::string& path, OSType media_type, TimeScale scale, Fixed width, Fixed height,
                           int16_t volume, const std::function<void(Media)>& add_samples) {
  ASSERT_EQ(EnterMovies(), noErr);
  FSSpec work{};
  fspath_set(&work, path + ".work");
  int16_t ref = 0;
  Movie m = nullptr;
  ASSERT_EQ(CreateMovieFile(&work, FOUR_CC("TVOD"), smCurrentScript, createMovieFileDeleteCurFile, &ref, &m), noErr);
  SetMovieTimeScale(m, scale);
  Track t = NewMovieTrack(m, width, height, volume);
  Media md = NewTrackMedia(t, media_type, scale, nullptr, 0);
  BeginMediaEdits(md);
  add_samples(md);
  EndMediaEdits(md);
  // 0x10000 is 1.0 in 16.16 fixed point: normal speed.
  EXPECT_EQ(InsertMediaIntoTrack(t, 0, 0, GetMediaDuration(md), 0x10000), noErr);
  FSSpec spec{};
  fspath_set(&spec, path);
  Movie flat = FlattenMovieData(m, flattenAddMovieToDataFork, &spec, FOUR_CC("TVOD"), smCurrentScript,
                                createMovieFileDeleteCurFile);
  EXPECT_NE(flat, nullptr) << GetMoviesError();
  if (flat) DisposeMovie(flat);
  DisposeMovie(m);
  CloseMovieFile(ref);
}
