// Which source frame each output frame is made from: the one shown at the output
// frame's time. An H.264 source with reordered frames as ffmpeg writes it (29.97
// frames a second: a 1000-unit movie over 30000-unit media, whose frame starts
// fall between the movie's units) through uncompressed frames at its own size and
// rate, every filter off: each output frame is its source frame, not the one before.
// And where the output's frames follow the source's durations, a source of uneven
// frames: each output frame lasts until the next source frame's start, at least
// an output frame long.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "engine/batch.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "settings/settings_file.h"
#include "settings/settings_group.h"
#include "support/test_env.h"

namespace {

using test_env::shell_quote;

struct rate_case {
  SInt32 rate;  // dec4
  const char* frames;
};

void PrintTo(const rate_case& c, std::ostream* os) { *os << c.rate; }

class FrameTimesE2E : public ::testing::TestWithParam<rate_case> {};

// "Frames": uncompressed frames at the source's size and `rate` (dec4), every filter
// off; with `own_durations` an output frame lasts as long as its source frame asks.
void save_frames_setting(SInt32 rate, bool own_durations) {
  ASSERT_EQ(settings_read_curr_file("Untitled", 0), noErr);
  g_curr_setting.set_output_format(1);
  g_curr_setting.set_video_codec(FOUR_CC("raw "));
  g_curr_setting.set_video_codec_maker(FOUR_CC("appl"));
  g_curr_setting.set_video_depth(24);
  g_curr_setting.set_video_frame_rate(rate);
  g_curr_setting.set_video_fixed_durations(own_durations ? 1 : 0);
  for (UInt8 panel = 1; panel <= 30; ++panel) setting_set_enabled(3, panel, 0);  // no filter, the source's size
  char group[] = "", name[] = "Frames";
  settings_save_in_group(group, name);
}

// The video frames' start times ffprobe reads in a file, in order.
std::vector<double> frame_starts(const std::string& path) {
  std::string text;
  test_env::run("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 " + shell_quote(path),
                &text);
  std::vector<double> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(std::atof(line.c_str()));
  std::sort(out.begin(), out.end());
  return out;
}

// PSNR of each output frame (the first `frames` when that is not 0) against the
// source frame shown at its time, the source's frames moved `earlier` seconds earlier.
double psnr_shown(const std::string& output, const std::string& source, const std::string& earlier,
                  size_t frames = 0) {
  const std::string first = frames ? "trim=end_frame=" + std::to_string(frames) + "," : "";
  const std::string filter = "[1:v]setpts=PTS-(" + earlier + ")/TB,format=rgb24[ref];[0:v]" + first +
                             "format=rgb24[out];[out][ref]psnr" + (frames ? "=shortest=1" : "");
  std::string text;
  test_env::run("ffmpeg -nostdin -nostats -i " + shell_quote(output) + " -i " + shell_quote(source) + " -lavfi " +
                    shell_quote(filter) + " -an -f null - 2>&1",
                &text);
  const size_t at = text.rfind("average:");
  return at == std::string::npos ? -1 : std::atof(text.c_str() + at + 8);
}

// PSNR of each output frame against the source frame whose start is nearest its
// time (`shift` source frames on: -1 the frame before): the source's frames moved
// half a frame earlier, paired with the output's by their times.
double psnr_nearest(const std::string& output, const std::string& source, int shift) {
  return psnr_shown(output, source, std::to_string(1 + 2 * shift) + "*1001/60000");
}

// At the source's rate.
TEST_P(FrameTimesE2E, EachOutputFrameIsTheSourceFrameAtItsTime) {
  if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  const rate_case& c = GetParam();
  test_env::ProgramFolder folder;
  const std::string source = folder.scratch() + "/reordered.mp4";
  ASSERT_EQ(test_env::run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=320x240:r=30000/1001:d=2 -c:v libx264 "
                          "-bf 3 -g 30 -pix_fmt yuv420p " +
                          shell_quote(source)),
            0);
  const std::string output = folder.scratch() + "/out.mov";
  const e2e::item_result r = e2e::run_item(source, "Frames", output, [&] { save_frames_setting(c.rate, false); });
  ASSERT_EQ(r.status, kStatusDone) << r.log << r.dialogs;
  const auto p = e2e::probe(output);
  EXPECT_EQ(p.at("video.nb_read_frames"), c.frames);
  const double same = psnr_nearest(output, source, 0), before = psnr_nearest(output, source, -1);
  std::printf("against the source's frames %.2f dB, against the frames before %.2f dB\n", same, before);
  // 36 dB at the source's rate when frames starting between the movie's units
  // came from the frame before.
  EXPECT_GE(same, 45.0);
  EXPECT_GT(same, before + 6.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, FrameTimesE2E, ::testing::Values(rate_case{299700, "60"}),
                         [](const ::testing::TestParamInfo<rate_case>&) { return std::string("SourceRate"); });

// Frames of 30 ms in threes, then one of 210 ms, at 10 frames a second: an output
// time within a long frame steps to that frame's end, not by the next frame's
// duration (which doubled the long frames and moved every time after them).
TEST(FrameStepsE2E, AnOutputFrameLastsUntilTheNextSourceFrame) {
  if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  test_env::ProgramFolder folder;
  const std::string source = folder.scratch() + "/uneven.mp4";
  ASSERT_EQ(test_env::run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=160x120:r=100 -frames:v 27 -vf "
                          "'setpts=floor(N/4)*30+mod(N\\,4)*3' -fps_mode passthrough -c:v libx264 -bf 0 "
                          "-pix_fmt yuv420p " +
                          shell_quote(source)),
            0);
  const std::vector<double> starts = frame_starts(source);
  ASSERT_EQ(starts.size(), 27u);
  const double end = std::atof(e2e::probe(source).at("format.duration").c_str()), frame = 0.1;
  // Each output frame from where the last one ended: as long as the rest of the
  // source frame there, at least an output frame; the one within a frame of the end
  // is the last.
  std::vector<double> want;
  for (double t = 0; t < end - 1e-6;) {
    want.push_back(t);
    if (t >= end - frame - 1e-6) break;
    const auto next = std::upper_bound(starts.begin(), starts.end(), t + 1e-6);
    t += std::max(frame, (next == starts.end() ? end : *next) - t);
  }
  const std::string output = folder.scratch() + "/out.mov";
  const e2e::item_result r = e2e::run_item(source, "Frames", output, [&] { save_frames_setting(100000, true); });
  ASSERT_EQ(r.status, kStatusDone) << r.log << r.dialogs;
  const std::vector<double> got = frame_starts(output);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 0.002) << "output frame " << i;
  std::string errors;
  test_env::run("ffmpeg -nostdin -v error -i " + shell_quote(output) + " -f null - 2>&1", &errors);
  EXPECT_EQ(errors, "");
  // The last output frame is the source's last frame.
  EXPECT_GE(psnr_shown(output, source, "0", got.size() - 1), 45.0);
}

}  // namespace
