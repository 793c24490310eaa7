// An .avi source whose video the media layer reads through the AVI reader: opened
// as a movie, its video taken by the reader, each frame compared with ffmpeg's own
// decode of the same frame; a source whose frame rate is 0 is refused by name.
// ffmpeg leaves slot 1 of this clip's video an empty chunk, which shows frame 0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "backends/avi/avi_read.h"
#include "backends/quicktime/qt_media.h"
#include "engine/markers.h"
#include "engine/media.h"
#include "engine/media_io.h"
#include "platform/bytes.h"
#include "platform/quicktime/movies.h"
#include "platform/toolbox/fspath.h"
#include "processing/video/gworld.h"
#include "processing/video/vid_size.h"
#include "settings/setting_record.h"
#include "shell/prefs.h"
#include "shell/report.h"
#include "support/test_env.h"

namespace {

using test_env::run;
using test_env::shell_quote;

constexpr int W = 160, H = 120;

std::vector<std::string> g_messages;
void record(const char* text, const char*) { g_messages.push_back(text); }

double distance(GWorldPtr frame, const std::string& rgb) {
  gworld_pixels px{};
  if (!gworld_get_pixels(frame, &px)) return 1e9;
  long sum = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < 3; ++c)
        sum += std::abs(int(px.base[y * px.row_bytes + x * 4 + 1 + c]) -
                        int(uint8_t(rgb[size_t((y * W + x) * 3 + c)])));
  return double(sum) / (W * H * 3);
}

// ffmpeg's picture shown at frame slot n: the last frame that starts at or before
// it (a slot the file leaves empty shows the frame before it).
std::string ffmpeg_frame(const std::string& path, int n) {
  std::string all;
  run("ffmpeg -v error -i " + shell_quote(path) + " -vf " + shell_quote("select=lte(pts\\," + std::to_string(n) + ")") +
          " -vsync passthrough -f rawvideo -pix_fmt rgb24 -",
      &all);
  const size_t frame = size_t(W) * H * 3;
  return all.size() < frame ? std::string() : all.substr(all.size() - frame);
}

class AviSource : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_env::have_tool("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
    report_hooks h{};
    h.message_box = record;
    report_set_hooks(&h);
    g_messages.clear();
    EnterMovies();
    media_init();
    g_prefs.always_use_vcm = 1;
    path_ = folder_.scratch() + "/clip.avi";
    ASSERT_EQ(run("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=s=160x120:r=15:d=2 -f lavfi -i "
                  "sine=r=22050:d=2 -c:v mpeg4 -g 8 -bf 0 -q:v 2 -c:a libmp3lame " + shell_quote(path_)),
              0);
  }
  void TearDown() override {
    media_in_dispose();
    g_prefs.always_use_vcm = 0;
    report_set_hooks(nullptr);
  }
  test_env::ProgramFolder folder_;
  std::string path_;
};

TEST_F(AviSource, FramesThroughTheReaderMatchFfmpegs) {
  FSSpec spec{};
  ASSERT_TRUE(fspath_set(&spec, path_));
  ASSERT_EQ(media_in_open(&spec, 0, 0), 0) << (g_messages.empty() ? "" : g_messages.back());
  ASSERT_TRUE(g_media.avi_reader) << "the preference sends the video to the reader";
  EXPECT_EQ(g_media.avi_rate / double(g_media.avi_scale), 15.0);
  EXPECT_EQ(g_media.avi_codec, FOUR_CC("FMP4"));
  Rect r{0, 0, H, W};
  GWorldPtr out = nullptr;
  ASSERT_EQ(gworld_create(&out, &r, 32, nullptr), 0);
  g_crop_rect = r;
  const SInt32 scale = g_time.movie_in_timescale;
  ASSERT_GT(scale, 0);
  for (int n : {0, 1, 9, 4, 29}) {
    const std::string want = ffmpeg_frame(path_, n);
    ASSERT_EQ(want.size(), size_t(W * H * 3));
    // The middle of frame n in source time.
    ASSERT_EQ(media_video_in_read_1frame(out, SInt32((n + 0.5) * scale / 15), nullptr), 0) << n;
    EXPECT_LT(distance(out, want), 3.0) << "frame " << n;
  }
  // The in point moves time 0 to it: time 0 with the in point at 1 s is frame 15.
  const std::string want = ffmpeg_frame(path_, 15);
  g_markers.in_point = scale;
  ASSERT_EQ(media_video_in_read_1frame(out, 0, nullptr), 0);
  EXPECT_LT(distance(out, want), 3.0);
  g_markers.in_point = 0;
  gworld_dispose(&out);
}

// The engine's input step after a frame read through the reader is the one a
// QuickTime source gives: the output's frame where that is longer than the
// source's (a 7.5 fps output of this 15 fps clip steps by two source frames),
// so outputs that step by the input (RealMedia) keep the setting's rate.
TEST_F(AviSource, InputStepFollowsTheOutputRateOrTheLongerSourceFrame) {
  FSSpec spec{};
  ASSERT_TRUE(fspath_set(&spec, path_));
  ASSERT_EQ(media_in_open(&spec, 0, 0), 0) << (g_messages.empty() ? "" : g_messages.back());
  ASSERT_TRUE(g_media.avi_reader);
  const SInt32 scale = g_time.movie_in_timescale;
  ASSERT_GT(scale, 0);
  auto units = [&](double secs) { return SInt32(scale * secs + 0.5); };
  struct Case { SInt32 rate; SInt32 want; } cases[] = {
      {75000, units(1.0 / 7.5)},  // the output's frames are longer
      {300000, units(1.0 / 15)},  // the source's are longer
      {0, units(1.0 / 15)},       // no rate: the source's own frames
  };
  Rect r{0, 0, H, W};
  GWorldPtr out = nullptr;
  ASSERT_EQ(gworld_create(&out, &r, 32, nullptr), 0);
  g_crop_rect = r;
  for (const Case& c : cases) {
    g_proc_setting.set_video_frame_rate(c.rate);
    g_media.var_durations = 0;
    g_time.in.timescale = scale;
    ASSERT_EQ(media_video_in_read_1frame(out, 0, nullptr), 0);
    EXPECT_NEAR(g_time.in.frame_duration, c.want, 1) << c.rate;
  }
  g_proc_setting.set_video_frame_rate(0);
  gworld_dispose(&out);
}

TEST_F(AviSource, AFrameRateOfZeroIsRefusedByName) {
  std::string f = test_env::read_file(path_);
  const size_t strh = f.find("strh");
  ASSERT_NE(strh, std::string::npos);
  bytes_put_u32le(f.data() + strh + 8 + 20, 0);  // the video stream's scale
  test_env::write_file(path_, f);
  FSSpec spec{};
  ASSERT_TRUE(fspath_set(&spec, path_));
  // Opened to be looked at, the movie still opens; its video is not given to the reader.
  media_in_open(&spec, 0, 0);
  bool named = false;
  for (const std::string& m : g_messages) named = named || m.find("frame rate of 0") != std::string::npos;
  EXPECT_TRUE(named) << (g_messages.empty() ? "(nothing said)" : g_messages.back());
  EXPECT_FALSE(g_media.avi_reader);
}

}  // namespace
