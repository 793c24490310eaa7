/*
 * Pins how the video sizes and rectangles follow from the job and its settings: stored size,
 * display size, area fitting, crop and source rectangle. Each case starts from job_setup, which
 * resets the shared job, hooks, settings and crop, and only then changes what it needs, because
 * the reset would wipe earlier edits. Size queries are handed g_proc_setting, whereas the crop and
 * area-fit cases edit g_curr_setting. Points are written height first and rectangles top, left,
 * bottom, right, while job_setup takes widths first.
 */
#include <gtest/gtest.h>

#include "processing/video/vid_size.h"
#include "video_chain_util.h"

using namespace vtest;

namespace {

Point stored_of(uint8_t format, uint8_t mode, Point display) {
  job_setup(display.h, display.v, display.h, display.v);
  g_proc_setting.set_output_format(format);
  g_proc_setting.set_resolution_mode(mode);
  // Loaded for every case, so that 50 by 60 turning up outside mode 4 would show the custom size
  // leaking into another mode.
  g_proc_setting.set_stored_size(Point{50, 60});
  Point p;
  vid_get_stored_size(&g_proc_setting, &p);
  return p;
}

}  // namespace

TEST(StoredSize, ResolutionModes) {
  struct Case {
    uint8_t format, mode;
    // With format 1, mode 2 takes three quarters and mode 3 half, and the result goes up to a
    // multiple of 4: 322 * 3 / 4 = 241.5 becomes 244, and in mode 7 a height of 241 becomes 244.
    // Formats 9 and 2 keep the display size whatever the mode here.
    Point display, want;
  } cases[] = {
      {1, 1, {240, 320}, {240, 320}}, {1, 2, {240, 320}, {180, 240}},
      {1, 3, {240, 320}, {120, 160}}, {1, 2, {240, 322}, {180, 244}},
      {1, 4, {240, 320}, {50, 60}},   {1, 7, {241, 322}, {244, 324}},
      {9, 2, {240, 320}, {240, 320}}, {2, 3, {240, 320}, {240, 320}},
  };
  for (const Case& c : cases) {
    Point p = stored_of(c.format, c.mode, c.display);
    EXPECT_EQ(p.h, c.want.h) << int(c.format) << "/" << int(c.mode) << " width " << c.display.h;
    EXPECT_EQ(p.v, c.want.v) << int(c.format) << "/" << int(c.mode) << " height " << c.display.v;
  }
}

TEST(DisplaySize, Sources) {
  job_setup(640, 480, 320, 240);
  // 100 high and 200 wide, unlike both the source and the output, so each answer below can come
  // from one place only.
  g_crop_rect = Rect{10, 20, 110, 220};
  Point p;
  vid_get_display_size(&g_proc_setting, &p);  // image size panel on: the output size
  EXPECT_EQ(p.h, 320);
  g_proc_setting.set_size_mode(1);  // any other mode: the uncropped source
  vid_get_display_size(&g_proc_setting, &p);
  EXPECT_EQ(p.h, 640);
  setting_set_enabled(3, 2, 0);  // the crop's size
  vid_get_display_size(&g_proc_setting, &p);
  EXPECT_EQ(p.h, 200);
  EXPECT_EQ(p.v, 100);
  g_vid_job.out_has_controller = 1;  // the Output window's movie wins
  g_vid_job.out_movie_size = Point{90, 120};
  vid_get_display_size(&g_proc_setting, &p);
  EXPECT_EQ(p.h, 120);
  Rect r;
  vid_get_display_rect(&g_proc_setting, &r);
  EXPECT_EQ(r.right, 120);
  EXPECT_EQ(r.bottom, 90);
}

TEST(FitSizeToArea, KeepsShapeWithinArea) {
  struct Case {
    // The limit is on area, not on each side: 700 x 300 into 320 x 240 may cover 76800 pixels, so
    // it scales by about 0.605 to 423 x 181 and drops to multiples of 4, 420 x 180, wider than the
    // target. Smaller sources are not enlarged, and a target without height comes back as it is.
    Point source, target, want;
  } cases[] = {
      {{480, 640}, {240, 320}, {240, 320}},
      {{120, 160}, {240, 320}, {120, 160}},
      {{300, 700}, {240, 320}, {180, 420}},
      {{0, 0}, {240, 320}, {0, 0}},
      {{481, 641}, {0, 320}, {0, 320}},
  };
  job_setup(8, 8, 8, 8);
  g_vid_job.video_active = 1;
  for (const Case& c : cases) {
    // Put back to 1 on each round, so the 2 expected below must come from the call itself.
    g_curr_setting.set_size_mode(1);
    Point out;
    EXPECT_EQ(vid_fit_size_to_area(c.source, c.target, &out), 0);
    EXPECT_EQ(out.h, c.want.h) << c.source.h << "x" << c.source.v;
    EXPECT_EQ(out.v, c.want.v) << c.source.h << "x" << c.source.v;
    EXPECT_EQ(g_curr_setting.size_mode(), 2);
  }
  g_vid_job.video_active = 0;  // not active: the target, in multiples of 4
  Point out;
  // Rounding goes down here: 243 becomes 240, although 244 is nearer.
  vid_fit_size_to_area(Point{480, 640}, Point{243, 321}, &out);
  EXPECT_EQ(out.h, 320);
  EXPECT_EQ(out.v, 240);
}

TEST(CropRect, Rules) {
  struct Case {
    const char* name;
    bool window, settings_visible, named, crop_panel;
    uint8_t crop_mode;
    // Mode 2 reads these as margins: on a 320 x 240 source, {10, 20, 30, 40} gives bottom 240 - 30
    // = 210 and right 320 - 40 = 280. Mode 1 reads them as the rectangle itself.
    Rect margins_or_manual;
    Rect want;
  } cases[] = {
      {"numeric", true, true, true, true, 2, {10, 20, 30, 40}, {10, 20, 210, 280}},
      {"manual", true, true, true, true, 1, {5, 6, 100, 200}, {5, 6, 100, 200}},
      {"crop panel off", true, true, true, false, 2, {10, 20, 30, 40}, {0, 0, 240, 320}},
      {"unnamed item, settings hidden", true, false, false, true, 2, {10, 20, 30, 40},
       {0, 0, 240, 320}},
      {"named item, settings hidden", true, false, true, true, 2, {10, 20, 30, 40},
       {10, 20, 210, 280}},
      {"left beyond right", true, true, true, true, 2, {0, 200, 0, 200}, {0, 0, 240, 320}},
      {"left equal right", true, true, true, true, 2, {0, 160, 0, 160}, {0, 160, 240, 160}},
      {"negative margin", true, true, true, true, 2, {-1, 0, 0, 0}, {0, 0, 240, 320}},
      {"manual outside the frame", true, true, true, true, 1, {0, 0, 241, 320}, {0, 0, 240, 320}},
      {"no Source window: the crop stays", false, true, true, true, 2, {10, 20, 30, 40}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    job_setup(320, 240, 320, 240);
    // Static because the hook's lambda captures nothing and so cannot reach an ordinary local.
    static bool visible;
    visible = c.settings_visible;
    g_vid_hooks.win_set_visible = [] { return visible; };
    g_vid_job.source_window_open = c.window;
    g_vid_job.item_has_setting_name = c.named;
    setting_set_enabled(3, 1, c.crop_panel);
    g_curr_setting.set_crop_mode(c.crop_mode);
    g_curr_setting.set_crop_rect(c.margins_or_manual);
    // Both places get the same numbers, leaving the crop mode to decide how they are read.
    g_vid_job.manual_crop = c.margins_or_manual;
    g_crop_rect = Rect{1, 2, 3, 4};  // what an earlier source left
    vid_update_crop_rect();
    EXPECT_EQ(g_crop_rect.top, c.want.top) << c.name;
    EXPECT_EQ(g_crop_rect.left, c.want.left) << c.name;
    EXPECT_EQ(g_crop_rect.bottom, c.want.bottom) << c.name;
    EXPECT_EQ(g_crop_rect.right, c.want.right) << c.name;
  }
}

TEST(CropRect, SourceWindowRedrawnOnlyForACropOfItsOwn) {
  static int redraws;
  job_setup(320, 240, 320, 240);
  redraws = 0;
  // Installed after job_setup, which replaces all hooks with empty ones.
  g_vid_hooks.win_in_eoc = [] { ++redraws; };
  g_vid_hooks.win_set_visible = [] { return true; };
  g_vid_job.source_window_open = 1;
  setting_set_enabled(3, 1, 0);
  vid_update_crop_rect();
  EXPECT_EQ(redraws, 0);
  setting_set_enabled(3, 1, 1);
  g_curr_setting.set_crop_mode(2);
  vid_update_crop_rect();
  EXPECT_EQ(redraws, 1);
}

TEST(SrcRect, MovedToOriginWithEmptyEdgesFilled) {
  job_setup(320, 240, 320, 240);
  struct Case {
    // An empty crop stands for the whole source, and one larger than the source is cut to it: 500
    // x 900 ends at 240 x 320.
    Rect crop, want;
  } cases[] = {
      {{10, 20, 110, 220}, {0, 0, 100, 200}},
      {{0, 0, 0, 0}, {0, 0, 240, 320}},
      {{0, 0, 500, 900}, {0, 0, 240, 320}},
  };
  for (const Case& c : cases) {
    g_crop_rect = c.crop;
    Rect r;
    vid_get_src_rect(&r);
    EXPECT_EQ(r.right, c.want.right);
    EXPECT_EQ(r.bottom, c.want.bottom);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
  }
}
