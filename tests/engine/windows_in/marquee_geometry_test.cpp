// The crop marquee's geometry without a window: the rectangle each mouse position
// gives under the snapping and proportion constraints, moves held to the frame,
// the crop back in source pixels, the snapping step, the proportion a setting
// keeps, and which action a click starts.
#include <gtest/gtest.h>

#include <string>

#include "engine/windows/win_in.h"
#include "processing/video/vid_job.h"
#include "processing/video/vid_size.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "support/test_rect.h"

namespace {

Point hv(SInt16 h, SInt16 v) { return Point{v, h}; }

constexpr UInt8 kNone = 0, kRatio = 2, kSnap = 4;

struct track_case {
  const char* what;
  Point anchor, mouse;
  SInt16 Wf, Hf;
  UInt8 constraint;
  float ratio;
  SInt16 mw;
  bool accepted;
  Rect expected;  // top, left, bottom, right
};

TEST(MarqueeGeometry, EachMousePositionGivesItsRectangle) {
  const track_case cases[] = {
      {"down and right", hv(10, 10), hv(43, 28), 320, 240, kNone, 1, 1, true, {10, 10, 28, 43}},
      {"up and left of the anchor", hv(50, 50), hv(20, 30), 320, 240, kNone, 1, 1, true, {30, 20, 50, 50}},
      {"outside the frame is held to it", hv(10, 10), hv(-30, 500), 320, 240, kNone, 1, 1, true, {10, 0, 240, 10}},
      {"no movement is empty", hv(10, 10), hv(10, 10), 320, 240, kNone, 1, 1, true, {10, 10, 10, 10}},
      {"snapped up to multiples of 4", hv(10, 10), hv(43, 28), 320, 240, kSnap, 1, 4, true, {10, 10, 30, 46}},
      {"snapped down at the right edge", hv(10, 10), hv(43, 28), 45, 240, kSnap, 1, 4, true, {10, 10, 30, 42}},
      {"snapped leftward", hv(20, 20), hv(5, 20), 320, 240, kSnap, 1, 4, true, {20, 4, 20, 20}},
      {"snapped down at the left edge", hv(6, 20), hv(1, 20), 320, 240, kSnap, 1, 4, true, {20, 2, 20, 6}},
      {"proportion below the anchor", hv(10, 10), hv(110, 30), 320, 240, kRatio, 0.75f, 1, true, {10, 10, 85, 110}},
      {"proportion above the anchor", hv(10, 100), hv(110, 100), 320, 240, kRatio, 0.75f, 1, true, {25, 10, 100, 110}},
      {"proportion past the top is refused", hv(10, 50), hv(110, 50), 320, 240, kRatio, 0.75f, 1, false, {}},
      {"proportion past the bottom is refused", hv(10, 200), hv(110, 210), 320, 240, kRatio, 0.75f, 1, false, {}},
      {"proportion and snap", hv(10, 10), hv(43, 20), 320, 240, kRatio | kSnap, 0.75f, 4, true, {10, 10, 38, 46}},
      {"a step of 0 counts as 1", hv(10, 10), hv(43, 28), 320, 240, kSnap, 1, 0, true, {10, 10, 28, 43}},
  };
  for (const track_case& c : cases) {
    Rect out{-1, -1, -1, -1};
    const bool ok = win_in_marquee_track(c.anchor, c.mouse, c.Wf, c.Hf, c.constraint, c.ratio, c.mw, &out);
    EXPECT_EQ(ok, c.accepted) << c.what;
    if (ok && c.accepted) {
      EXPECT_EQ(out, c.expected) << c.what;
    } else if (!ok) {
      EXPECT_EQ(out, (Rect{-1, -1, -1, -1})) << c.what << ": a refused step leaves the rectangle";
    }
  }
}

TEST(MarqueeGeometry, MovesStopAtTheFramesEdges) {
  const Rect m{10, 10, 50, 60};
  struct {
    SInt16 dh, dv;
    Rect expected;
  } cases[] = {
      {100, 0, {10, 50, 50, 100}}, {-100, 0, {10, 0, 50, 50}}, {0, 100, {40, 10, 80, 60}},
      {0, -5, {5, 10, 45, 60}},    {3, -3, {7, 13, 47, 63}},   {0, 0, {10, 10, 50, 60}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(win_in_marquee_moved(m, c.dh, c.dv, 100, 80), c.expected) << c.dh << ", " << c.dv;
  // A marquee already as large as the frame cannot move at all.
  EXPECT_EQ(win_in_marquee_moved(Rect{0, 0, 80, 100}, 7, -7, 100, 80), (Rect{0, 0, 80, 100}));
}

TEST(MarqueeGeometry, TheCropBackInSourcePixelsStaysInTheSource) {
  const Point source{240, 320};
  struct {
    const char* what;
    Rect m;
    float f;
    Rect expected;
  } cases[] = {
      {"half size", {10, 11, 30, 41}, 0.5f, {20, 22, 60, 82}},
      {"double size truncates", {21, 21, 61, 81}, 2.0f, {10, 10, 30, 40}},
      {"empty becomes the whole source", {0, 0, 0, 0}, 1.0f, {0, 0, 240, 320}},
      {"reversed becomes the whole source", {50, 60, 20, 10}, 1.0f, {0, 0, 240, 320}},
      {"beyond the frame is held to it", {-5, -8, 500, 700}, 1.0f, {0, 0, 240, 320}},
      {"a scale of 0 never divides", {10, 10, 20, 20}, 0.0f, {0, 0, 240, 320}},
      {"a negative scale never divides", {10, 10, 20, 20}, -1.0f, {0, 0, 240, 320}},
  };
  for (const auto& c : cases) EXPECT_EQ(win_in_marquee_to_source(c.m, c.f, source), c.expected) << c.what;
}

TEST(MarqueeGeometry, TheSnappingStepIsAtLeastOnePixel) {
  EXPECT_EQ(win_in_marquee_step(1.0f, kSnap), 4);
  EXPECT_EQ(win_in_marquee_step(0.5f, kSnap), 2);
  EXPECT_EQ(win_in_marquee_step(0.2f, kSnap), 1) << "4 x 0.2 truncates to 0";
  EXPECT_EQ(win_in_marquee_step(2.0f, kNone), 2);
  EXPECT_EQ(win_in_marquee_step(0.5f, kRatio), 1);
  EXPECT_EQ(win_in_marquee_step(0.0f, kSnap), 1);
}

class MarqueeSetting : public ::testing::Test {
 protected:
  void SetUp() override {
    panel_list_register_all();
    set_curr_deflt();
    saved_ = g_win_in_source;
    g_win_in_source.width = 320;
    g_win_in_source.height = 240;
  }
  void TearDown() override { g_win_in_source = saved_; }
  win_in_source_facts saved_{};
};

TEST_F(MarqueeSetting, TheProportionFollowsTheSourceTheSizeOrTheMpegAspect) {
  setting_record& s = g_curr_setting;
  s.set_pixel_aspect(10000);
  s.set_size_mode(1);
  EXPECT_FLOAT_EQ(win_in_marqrat(), 0.75f) << "the source's own shape";
  s.set_pixel_aspect(20000);
  EXPECT_FLOAT_EQ(win_in_marqrat(), 1.5f) << "times the pixel aspect";
  s.set_pixel_aspect(0);
  EXPECT_FLOAT_EQ(win_in_marqrat(), 1.0f) << "a ratio of 0 is taken as 1";
  s.set_pixel_aspect(10000);
  s.set_size_mode(2);
  setting_set_enabled(3, 2, 1);
  s.set_output_size(Point{90, 160});
  const vid_job_info saved_job = g_vid_job;
  g_vid_job.output_has_video = 1;
  g_vid_job.out_has_controller = 0;
  EXPECT_FLOAT_EQ(win_in_marqrat(), 0.5625f) << "the output's display size";
  g_vid_job = saved_job;
  setting_set_enabled(3, 2, 0);
  EXPECT_FLOAT_EQ(win_in_marqrat(), 0.75f) << "the Image Size panel off: the source again";
  s.set_output_format(6);
  s.set_export_subtype(FOUR_CC("MPEG"));
  s.set_export_manufacturer(FOUR_CC("MPRt"));
  s.set_mpeg_version(2);
  const struct {
    SInt16 aspect;
    float ratio;
  } mpeg[] = {{2, 0.75f}, {3, 0.5625f}, {4, 0.45248869f}, {1, 0.75f}};
  for (const auto& m : mpeg) {
    s.set_display_aspect(m.aspect);
    EXPECT_FLOAT_EQ(win_in_marqrat(), m.ratio) << "MPEG-2 aspect " << m.aspect;
  }
  g_win_in_source.width = 0;
  s.set_output_format(1);
  EXPECT_FLOAT_EQ(win_in_marqrat(), 1.0f) << "a source without width";
}

TEST_F(MarqueeSetting, AClickStartsTheActionOfItsPlace) {
  const Rect saved_rect = g_win_in.movie_rect;
  const Rect saved_crop = g_crop_rect;
  g_win_in.movie_rect = Rect{8, 10, 248, 330};  // 320 x 240 at full size
  g_crop_rect = Rect{0, 0, 240, 320};
  EXPECT_EQ(win_in_marquee_action_at(hv(300, 230)), kMarqueeNew) << "the full frame: always a new marquee";
  EXPECT_EQ(win_in_marquee_action_at(hv(5, 100)), kMarqueeNone) << "left of the frame";
  g_crop_rect = Rect{40, 40, 140, 200};  // on the window: 48, 50, 148, 210
  const struct {
    const char* what;
    Point p;
    SInt16 action;
  } cases[] = {
      {"bottom-right handle", hv(205, 145), kMarqueeResize}, {"top-right handle", hv(205, 51), kMarqueeResize},
      {"bottom-left handle", hv(52, 142), kMarqueeResize},   {"top-left handle", hv(53, 53), kMarqueeResize},
      {"inside the marquee", hv(120, 100), kMarqueeMove},    {"on the frame outside it", hv(20, 20), kMarqueeNew},
      {"below the frame", hv(100, 260), kMarqueeNone},
  };
  for (const auto& c : cases) EXPECT_EQ(win_in_marquee_action_at(c.p), c.action) << c.what;
  g_win_in_source.width = 0;
  EXPECT_EQ(win_in_marquee_action_at(hv(120, 100)), kMarqueeNone) << "no scale without a source width";
  g_win_in.movie_rect = saved_rect;
  g_crop_rect = saved_crop;
}

}  // namespace
