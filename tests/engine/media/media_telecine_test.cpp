// Inverse telecine on a real file: 24 film frames pulled down to 30 video frames by
// ffmpeg's telecine filter, read back through the media layer at the film rate,
// give the 24 originals in order. The oracle is ffmpeg's own decode of the film.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "backends/quicktime/qt_media.h"
#include "engine/media.h"
#include "engine/media_io.h"
#include "engine/windows/win_in.h"
#include "platform/quicktime/movies.h"
#include "platform/toolbox/fspath.h"
#include "processing/video/gworld.h"
#include "processing/video/itelecine.h"
#include "processing/video/video_filters.h"
#include "processing/video/vid_job.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/report.h"
#include "support/test_env.h"

namespace {

using test_env::run;
using test_env::shell_quote;

constexpr int W = 64, H = 48, kFilm = 24;

void quiet(const char*, const char*) {}

// Mean absolute difference per channel between a 32-bit frame and an RGB picture.
double distance(GWorldPtr frame, const uint8_t* rgb) {
  PixMapHandle pm = GetGWorldPixMap(frame);
  const auto* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
  const int row = int(GetPixRowBytes(pm));
  long sum = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < 3; ++c)
        sum += std::abs(int(base[y * row + x * 4 + 1 + c]) - int(rgb[(y * W + x) * 3 + c]));
  return double(sum) / (W * H * 3);
}

// Opens `path` as the source through the media layer, messages kept quiet.
void open_source(const std::string& path) {
  static report_hooks h{};
  h.message_box = quiet;
  report_set_hooks(&h);
  EnterMovies();
  media_init();
  FSSpec spec{};
  ASSERT_TRUE(fspath_set(&spec, path));
  ASSERT_EQ(media_in_open(&spec, 0, 0), 0);
}

TEST(MediaTelecine, TelecinedFileGivesBackTheFilmFramesInOrder) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
  test_env::ProgramFolder folder;
  const std::string film = folder.scratch() + "/film.mov", video = folder.scratch() + "/tc.mov";
  // Smooth down the rows, different in every frame (planar RGB, so no chroma is
  // shared between the fields).
  ASSERT_EQ(run("ffmpeg -v error -y -f lavfi -i \"color=c=black:s=64x48:r=24000/1001:d=2,"
                "format=gbrp,geq=r='128+100*sin(0.3*X+1.1*N)':g='20+2*Y+mod(N\\,5)*20':b='10*N'\" "
                "-frames:v 24 -c:v png -pix_fmt rgb24 " + shell_quote(film)),
            0);
  ASSERT_EQ(run("ffmpeg -v error -y -i " + shell_quote(film) +
                " -vf format=gbrp,telecine -c:v png -pix_fmt rgb24 " + shell_quote(video)),
            0);
  std::string raw;
  ASSERT_EQ(run("ffmpeg -v error -i " + shell_quote(film) + " -f rawvideo -pix_fmt rgb24 -", &raw), 0);
  ASSERT_EQ(raw.size(), size_t(kFilm * W * H * 3));

  open_source(video);
  if (HasFatalFailure()) return;
  EXPECT_EQ(g_media.src_frame_rate, 299700);

  panel_list_register_all();
  setting_set_enabled(3, 5, 1);
  g_proc_setting.set_deinterlace_mode(4);
  g_proc_setting.set_video_frame_rate(239760);
  g_vid_job.video_active = 1;
  ASSERT_EQ(it_create(), 0);
  EXPECT_EQ(g_it_source.frame_rate, 299700u);

  Rect r{0, 0, H, W};
  GWorldPtr out = nullptr;
  ASSERT_EQ(gworld_create(&out, &r, 32, nullptr), 0);
  std::vector<int> seen;
  const double step = double(g_time.movie_in_timescale) / 23.976;
  for (int k = 0; k < kFilm; ++k) {
    ASSERT_EQ(media_video_in_read_frame(out, SInt32(k * step)), 0) << k;
    int best = -1;
    double best_d = 1e9;
    for (int f = 0; f < kFilm; ++f) {
      const double d = distance(out, reinterpret_cast<const uint8_t*>(raw.data()) + f * W * H * 3);
      if (d < best_d) best_d = d, best = f;
    }
    // Whole fields of one film frame match exactly; only the last frame, which has
    // no successor to pair with, comes deinterlaced (within a step of the film).
    EXPECT_LT(best_d, k == kFilm - 1 ? 3.0 : 0.5) << "output frame " << k;
    seen.push_back(best);
  }
  std::vector<int> want;
  for (int k = 0; k < kFilm; ++k) want.push_back(k);
  EXPECT_EQ(seen, want);

  gworld_dispose(&out);
  it_dispose();
  g_vid_job.video_active = 0;
  setting_set_enabled(3, 5, 0);
  media_in_dispose();
  report_set_hooks(nullptr);
}

}  // namespace

namespace {

// A 15 fps source under inverse telecine is read as 30 fps video: the job's start
// gives the media layer that rate and its frame duration, and the Source window's
// information panel shows it.
TEST(MediaTelecine, TheRateItReadsAtIsTheSourcesRateInTheSourceWindow) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
  test_env::ProgramFolder folder;
  const std::string slow = folder.scratch() + "/slow.mov";
  ASSERT_EQ(run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=15:duration=1 -c:v png " + shell_quote(slow)),
            0);
  open_source(slow);
  if (HasFatalFailure()) return;
  win_in_info_texts t;
  win_in_info(&t);
  EXPECT_STREQ(t.video[2], "15 frames per sec");

  panel_list_register_all();
  setting_set_enabled(3, 5, 1);
  g_proc_setting.set_deinterlace_mode(4);
  g_proc_setting.set_video_frame_rate(300000);
  g_vid_job.video_active = 1;
  ASSERT_EQ(video_deinterlace_start(), 0);
  EXPECT_EQ(g_media.src_frame_rate, 300000);
  EXPECT_EQ(g_media.src_frame_dur, SInt32(double(g_time.movie_in_timescale) / 30 + 0.5));
  win_in_info(&t);
  EXPECT_STREQ(t.video[2], "30 frames per sec");

  video_deinterlace_close();
  g_vid_job.video_active = 0;
  setting_set_enabled(3, 5, 0);
  media_in_dispose();
  report_set_hooks(nullptr);
}

}  // namespace
