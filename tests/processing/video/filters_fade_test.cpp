// Video fades by output time, and field dominance on frames with marked rows.
#include <gtest/gtest.h>

#include "processing/video/video_fade.h"
#include "processing/video/video_fdom.h"
#include "video_chain_util.h"
#include "video_test_util.h"

using namespace vtest;

namespace {

// Checks two steps that depend on the job's state: fades, driven by the output time, and field
// dominance, which reorders rows. The fade tests set lengths and a time, then examine either the
// fraction and kind from video_fade_percent or the pixels mixed by video_fade_frame. The field
// dominance tests mark rows by number and read the new order back; video_fdom_start has to provide
// g_fdom_row before rows can be exchanged. Each group ends with a run through the whole frame
// chain.
class Fade : public ::testing::Test {
 protected:
  void SetUp() override {
    job_setup(4, 4, 4, 4);
    g_vfade_hq_first_frame = g_vfade_hq_last_frame = 0;
    g_vfade_export_is_mpeg = nullptr;
    // A 10-second output at time scale 600, frames of 20 units.
    g_vid_job.movie_out_timescale = 600;
    g_vid_job.movie_out_duration = 6000;
    g_vid_job.out_frame_duration = 20;
    g_vid_job.movie_in_timescale = 600;
    g_vid_job.movie_in_duration = 1000000;
  }
  // Fades of the given lengths (dec4 seconds; 0 off) to or from black.
  void fades(int32_t in, int32_t out) {
    g_proc_setting.set_vfade_in_secs(in);
    g_proc_setting.set_vfade_out_secs(out);
  }
  // The fraction is the share of the picture that remains: 1 leaves it untouched, 0 is pure
  // colour. The kind tells which fade applies: 1 in, 2 out, 0 neither.
  float at(uint32_t time, int16_t* kind) {
    g_vid_job.out_curr_time = time;
    return video_fade_percent(kind);
  }
};

bool is_mpeg(const setting_record*) { return true; }

}  // namespace

// Times exactly at E or S count as outside the fade and give kind 0. Within the fade-out the
// fraction is 1 - (time - S) / 600, so 5700 gives 0.5. At 5980 that would leave about 0.03, but
// the last frame, at 6000 - 20, is forced to 0. The MPEG start is 5400 - 120 = 5280 with the
// length unchanged, so 5940 gives 1 - 660 / 600 = -0.1.
TEST_F(Fade, FractionFollowsTheOutputTime) {
  struct Case {
    int32_t in, out;
    bool mpeg;
    uint32_t time;
    int16_t kind;
    float fraction;
  } cases[] = {
      {5000, 0, false, 0, 1, 0.0f},       // fade-in of 0.5 s: E = 300
      {5000, 0, false, 150, 1, 0.5f},
      {5000, 0, false, 299, 1, 299.0f / 300},
      {5000, 0, false, 300, 0, 1.0f},
      {0, 10000, false, 5400, 0, 1.0f},   // fade-out of 1 s: S = 5400
      {0, 10000, false, 5700, 2, 0.5f},
      {0, 10000, false, 5980, 2, 0.0f},   // the last frame
      {0, 10000, true, 5280, 0, 1.0f},    // the MPEG fade-out starts 0.2 s earlier
      {0, 10000, true, 5400, 2, 0.8f},
      {0, 10000, true, 5940, 2, -0.1f},   // past its end
      {50000, 50000, false, 2000, 1, 2000.0f / 3000},  // overlapping: the fade-in decides
      {0, 0, false, 0, 0, 1.0f},
      {0, 0, false, 5980, 0, 1.0f},
  };
  for (const Case& c : cases) {
    fades(c.in, c.out);
    g_vfade_export_is_mpeg = c.mpeg ? is_mpeg : nullptr;
    int16_t kind = -1;
    float f = at(c.time, &kind);
    EXPECT_EQ(kind, c.kind) << "in " << c.in << " out " << c.out << " time " << c.time;
    EXPECT_NEAR(f, c.fraction, 1e-5) << "in " << c.in << " out " << c.out << " time " << c.time;
  }
}

// Time 3000 lies between the two fades, so the zero fraction can come only from the flags. A flag
// has no effect when its fade is off, as the last check shows with the last-frame flag still set.
TEST_F(Fade, HighQualityFramesShowThePureColour) {
  int16_t kind;
  fades(5000, 10000);
  g_vfade_hq_first_frame = 1;
  EXPECT_EQ(at(3000, &kind), 0.0f);
  EXPECT_EQ(kind, 1);
  g_vfade_hq_first_frame = 0;
  g_vfade_hq_last_frame = 1;
  EXPECT_EQ(at(3000, &kind), 0.0f);
  EXPECT_EQ(kind, 2);
  fades(0, 0);
  EXPECT_EQ(at(3000, &kind), 1.0f);
  EXPECT_EQ(kind, 0);
  g_vfade_hq_last_frame = 0;
}

// Channels are rounded to nearest: half of 200 and half of white make 227.5, stored as 228. The
// 16-bit components of a custom colour come down to 8 bits first, 32768 becoming 128. An unknown
// colour kind falls back to black.
TEST_F(Fade, FramesMixWithTheColour) {
  struct Case {
    int16_t colour_kind;
    RGBColor colour;
    uint32_t time;  // in a 0.5 s fade-in: 0 pure colour, 150 half, 300 untouched
    rgb8 want;
  } cases[] = {
      {1, {}, 0, {0, 0, 0}},
      {1, {}, 150, {100, 50, 0}},
      {1, {}, 300, {200, 100, 0}},
      {2, {}, 0, {255, 255, 255}},
      {2, {}, 150, {228, 178, 128}},
      {3, {}, 0, {192, 192, 192}},
      {4, {65535, 0, 32768}, 0, {255, 0, 128}},
      {4, {65535, 0, 32768}, 150, {228, 50, 64}},
      {9, {}, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    fades(5000, 0);
    g_proc_setting.set_vfade_in_kind(c.colour_kind);
    g_proc_setting.set_vfade_in_color(c.colour);
    Frame f(4, 4);
    f.fill(4, 4, [](int, int) { return rgb8{200, 100, 0}; }, 0x55);
    g_vid_job.out_curr_time = c.time;
    EXPECT_EQ(video_fade_frame(f.get()), 0);
    EXPECT_EQ(f.pixel(3, 3), c.want) << "kind " << c.colour_kind << " time " << c.time;
    EXPECT_EQ(f.alpha(3, 3), 0x55);  // alpha is kept
  }
}

// This fade-out reaches 0 at 5280 + 600 = 5880, and later times give negative fractions. Used
// unlimited, 5900 would mix 10 and 255 to about 263, which wraps to 7 in a byte, so the fraction
// has to stop at 0 before mixing.
TEST_F(Fade, TheMpegFadeOutEndsOnTheColourWithoutWrapping) {
  fades(0, 10000);
  g_vfade_export_is_mpeg = is_mpeg;
  g_proc_setting.set_vfade_out_kind(2);
  for (uint32_t time : {5880u, 5900u, 5960u}) {
    Frame f(4, 4);
    f.fill(4, 4, [](int, int) { return rgb8{10, 20, 30}; });
    g_vid_job.out_curr_time = time;
    video_fade_frame(f.get());
    EXPECT_EQ(f.pixel(1, 1), (rgb8{255, 255, 255})) << time;
  }
}

TEST_F(Fade, NoFadesInThePreviewOrWhenSwitchedOff) {
  Frame f(4, 4);
  f.fill(4, 4, [](int, int) { return rgb8{10, 20, 30}; });
  fades(5000, 0);
  // At time 0 the fade-in would replace the picture entirely, so unchanged pixels prove that the
  // preview flag stopped it.
  g_vid_job.out_curr_time = 0;
  g_vid_preview_open = 1;
  video_fade_frame(f.get());
  g_vid_preview_open = 0;
  EXPECT_EQ(f.pixel(0, 0), (rgb8{10, 20, 30}));
  fades(0, 0);
  video_fade_frame(f.get());
  EXPECT_EQ(f.pixel(0, 0), (rgb8{10, 20, 30}));
}

TEST_F(Fade, TheChainFadesTheFirstFrame) {
  setting_set_enabled(9, 1, 1);
  // The fade goes into g_curr_setting before the copy, so the test also covers its way into the
  // processing settings.
  g_curr_setting.set_vfade_in(1);
  g_curr_setting.set_vfade_in_secs(10000);
  g_curr_setting.set_vfade_in_kind(2);
  setting_copy_to_proc();
  ASSERT_EQ(job_start(), 0);
  job_frame_begin();
  g_vid_job.out_curr_time = 0;
  ASSERT_EQ(vid_process_1frame_do(), 0);
  ASSERT_NE(g_vid_out_frame, nullptr);
  gworld_pixels p;
  gworld_get_pixels(g_vid_out_frame, &p);
  // Byte 0 of a pixel is alpha, so this is the red of the first pixel; colour kind 2 is white.
  EXPECT_EQ(p.base[1], 255);
  video_close();
}

namespace {

// Rows marked by their number: red = 10 x row, even rows green 0, odd rows 255.
void mark_rows(Frame& f, int w, int h) {
  // Red identifies the source row and green its field, so a test can check either the exact order
  // or just the parity.
  f.fill(w, h, [](int, int y) { return rgb8{uint8_t(10 * y), uint8_t(y % 2 ? 255 : 0), 7}; });
}
std::vector<int> row_marks(const Frame& f, int h) {
  std::vector<int> rows;
  for (int y = 0; y < h; ++y) rows.push_back(f.pixel(2, y).r / 10);
  return rows;
}

class FieldDominance : public ::testing::Test {
 protected:
  void SetUp() override {
    job_setup(4, 5, 4, 5);
    g_vid_job.video_active = 1;
    setting_set_enabled(3, 13, 1);
    setting_copy_to_proc();
  }
  // Also runs after tests that have already freed the row block, so freeing must be harmless when
  // there is none.
  void TearDown() override { video_fdom_free(); }
};

}  // namespace

// Shifting overwrites instead of rotating: up loses row 0 and shows row 4 twice, down loses row 4
// and shows row 0 twice.
TEST_F(FieldDominance, EachModeMovesTheRows) {
  struct Case {
    uint8_t mode;
    std::vector<int> rows;
  } cases[] = {
      {0, {1, 0, 3, 2, 4}},  // pairs exchanged, the odd last row stays
      {7, {1, 0, 3, 2, 4}},
      {1, {1, 2, 3, 4, 4}},  // up: the last row keeps its content
      {2, {0, 0, 1, 2, 3}},  // down: the first row keeps its content
  };
  for (const Case& c : cases) {
    Frame f(4, 5);
    mark_rows(f, 4, 5);
    g_proc_setting.set_fdom_mode(c.mode);
    ASSERT_EQ(video_fdom_start(f.get()), 0);
    g_vid_cur_frame = f.get();
    ASSERT_EQ(video_fdom(), 0);
    EXPECT_EQ(row_marks(f, 5), c.rows) << "mode " << int(c.mode);
    // The frame dies at the end of this pass, so the global must not keep pointing to it.
    g_vid_cur_frame = nullptr;
  }
}

TEST_F(FieldDominance, ExchangingPairsSwapsTheFields) {
  Frame f(4, 4);
  mark_rows(f, 4, 4);
  ASSERT_EQ(video_fdom_start(f.get()), 0);
  ASSERT_EQ(video_fdom_swap(f.get()), 0);
  // Even rows now hold the green of the odd field and the reverse.
  for (int y = 0; y < 4; ++y) EXPECT_EQ(f.pixel(0, y).g, y % 2 ? 0 : 255) << y;
}

TEST_F(FieldDominance, NothingWithoutTheRowBlockOrWithThePanelOff) {
  Frame f(4, 5);
  mark_rows(f, 4, 5);
  video_fdom_free();
  EXPECT_EQ(video_fdom_swap(f.get()), -1);
  EXPECT_EQ(video_fdom_shift(nullptr, 1), -1);
  // With the panel off, start and the step both report success, yet no block is allocated and the
  // rows keep their order.
  setting_set_enabled(3, 13, 0);
  setting_copy_to_proc();
  EXPECT_EQ(video_fdom_start(f.get()), 0);
  EXPECT_EQ(g_fdom_row, nullptr);
  g_vid_cur_frame = f.get();
  EXPECT_EQ(video_fdom(), 0);
  g_vid_cur_frame = nullptr;
  EXPECT_EQ(row_marks(f, 5), (std::vector<int>{0, 1, 2, 3, 4}));
}

// The job starts and ends the row block's life: job_start allocates it and video_close releases
// it. Source and output are both 4 by 5, so the rows can be compared one to one.
TEST_F(FieldDominance, TheChainCorrectsBeforeEveryOtherFilter) {
  ASSERT_EQ(job_start(), 0);
  ASSERT_NE(g_fdom_row, nullptr);
  job_frame_begin();
  gworld_pixels p;
  gworld_get_pixels(g_vid_cur_frame, &p);
  for (int y = 0; y < 5; ++y) p.base[size_t(y) * p.row_bytes + 1] = uint8_t(10 * y);
  ASSERT_EQ(vid_process_1frame_do(), 0);
  gworld_get_pixels(g_vid_out_frame, &p);
  std::vector<int> rows;
  for (int y = 0; y < 5; ++y) rows.push_back(p.base[size_t(y) * p.row_bytes + 1] / 10);
  EXPECT_EQ(rows, (std::vector<int>{1, 0, 3, 2, 4}));
  video_close();
  EXPECT_EQ(g_fdom_row, nullptr);
}
