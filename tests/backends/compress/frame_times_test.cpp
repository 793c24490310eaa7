// The frame times of a movie job: a source that is not a whole number of output
// frames ends in one shorter frame, never in slivers; a frame rate of 0 keeps the
// source's own frame times.
#include <gtest/gtest.h>

#include "compress_fixture.h"
#include "support/atom_walk.h"

using namespace compress_test;

namespace {

class frame_times : public job_test {};

TEST_F(frame_times, a_source_between_frames_ends_in_one_shorter_frame) {
  job_options o;
  o.video_codec = FOUR_CC("mp4v");
  o.seconds = 2.1;  // 31 frames of 1/15 s and 1/30 s more
  const std::string path = run_job(home.scratch(), o);
  const std::vector<double> d = atom_walk::video_figures(path, "packet=duration_time");
  ASSERT_EQ(d.size(), 32u);
  for (size_t i = 0; i + 1 < d.size(); ++i) EXPECT_NEAR(d[i], 1.0 / 15, 1e-6) << i;
  EXPECT_NEAR(d.back(), 1.0 / 30, 1e-6);
  EXPECT_EQ(value_of(probe(path, "v:0", "r_frame_rate"), "r_frame_rate"), "15/1");
  atom_walk::report w = atom_walk::walk(path);
  EXPECT_TRUE(w.ok()) << w.text();
  EXPECT_EQ(atom_walk::decode_problems(path), "");
}

TEST_F(frame_times, a_frame_rate_of_zero_keeps_the_source_frames) {
  job_options o;
  o.video_codec = FOUR_CC("mp4v");
  o.frame_rate = 0;
  const std::string path = run_job(home.scratch(), o);
  const std::vector<double> d = atom_walk::video_figures(path, "packet=duration_time");
  ASSERT_EQ(d.size(), size_t(kFrames));
  for (double x : d) EXPECT_NEAR(x, 1.0 / 15, 1e-6);
}

}  // namespace
