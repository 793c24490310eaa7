/*
 * Checks the slider's arithmetic on plain numbers, without a window or a control. The functions
 * get the variant and, where needed, the width, range and value, so each test is a table of rows
 * run through one or two of them. Positions count in pixels from the control's left edge.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/winlayer/slider.h"

namespace {

TEST(Slider, ValuesAndPositionsMapThroughTheUsableLength) {
  struct row {
    SInt16 variant, width, min, max;
    SInt32 value, position;
  } rows[] = {
      {1, 200, 0, 100, 0, 16},    {1, 200, 0, 100, 100, 184}, {1, 200, 0, 100, 50, 100},
      {1, 200, 0, 100, 33, 71},   {2, 200, 0, 100, 50, 100},  {2, 200, 0, 100, 0, 0},
      {5, 120, -10, 10, 0, 60},   {1, 200, 0, 100, 150, 268},  // set from outside: drawn as it is
  };
  // Variant 1 keeps a margin of 16 at both ends, so 200 leaves 168 pixels: 50 lies at 16 + 84 =
  // 100, and 33 at 16 + 55 = 71. Variant 2 has no margin, so its 0 lies at 0.
  for (const row& r : rows) {
    EXPECT_EQ(slider_position(r.variant, r.width, r.min, r.max, r.value), r.position)
        << r.variant << " " << r.value;
    // Only values inside the range are taken back. Positions are whole pixels, so the way back may
    // be off by one.
    if (r.value >= r.min && r.value <= r.max) {
      SInt32 back = slider_value_at(r.variant, r.width, r.min, r.max, r.position);
      EXPECT_NEAR(back, r.value, 1) << r.variant << " " << r.value;
    }
  }
  // Positions left of the margin give values below the minimum (callers clamp).
  EXPECT_LT(slider_value_at(1, 200, 0, 100, 0), 0);
}

TEST(Slider, TickStepsFollowTheSpacing) {
  struct row {
    SInt16 width, min, max;
    SInt32 wanted, step;
  } rows[] = {
      {200, 0, 100, 5, 5},    // 8 pixels apart
      {200, 0, 100, 20, 25},  // labels 0, 25, 50, 75, 100
      {120, 0, 100, 5, 25},   // 10 is skipped: narrow and bit 1 of 100 clear
      {120, 0, 100, 20, 25},
      {120, 0, 102, 5, 10},   // bit 1 of 102 set admits 10
      {60, 0, 1000, 20, 50},  // none fits
  };
  for (const row& r : rows)
    EXPECT_EQ(slider_tick_step(1, r.width, r.min, r.max, r.wanted), r.step) << r.width << " " << r.wanted;
  // 168 usable pixels * 5 / 100 gives 8.4, cut to 8.
  EXPECT_EQ(slider_spacing(1, 200, 0, 100, 5), 8);
}

TEST(Slider, HitPartsAroundTheThumb) {
  // 0x811, 200 wide, value 50: thumb 85..115 wide, 0..12 high; track 4..8.
  struct row {
    SInt16 h, v, part;
  } rows[] = {
      {100, 6, kSliderPartThumb}, {86, 1, kSliderPartThumb},  {40, 6, kSliderPartDown},
      {150, 6, kSliderPartUp},    {40, 20, kSliderPartPageDown}, {150, 20, kSliderPartPageUp},
      {100, 20, 0},               {40, 30, 0},
  };
  // A Point takes the vertical part first. Beside the thumb, v = 20 is a page part, right under it
  // no part, and v = 30 is too low for either.
  for (const row& r : rows)
    EXPECT_EQ(slider_hit(1, 200, 0, 100, 50, Point{r.v, r.h}), r.part) << r.h << "," << r.v;
}

TEST(Slider, LabelsAndThumbTexts) {
  struct row {
    SInt16 variant;
    SInt32 value;
    const char* label;
    const char* thumb;
  } rows[] = {
      {1, 25, "25", "25"}, {5, 25, "2.5", "2.5"}, {5, 20, "2", "2.0"}, {5, 0, "0", "0.0"}, {5, 7, "0.7", "0.7"},
  };
  // Variant 5 shows tenths, so 25 is 2.5. At a whole number the label drops the fraction, "2",
  // while the thumb keeps it, "2.0".
  for (const row& r : rows) {
    char label[32], thumb[32];
    slider_label_text(r.variant, r.value, label);
    slider_thumb_text(r.variant, r.value, thumb);
    EXPECT_STREQ(label, r.label) << r.value;
    EXPECT_STREQ(thumb, r.thumb) << r.value;
  }
}

TEST(Slider, VariantGeometry) {
  struct row {
    SInt16 variant, margin, tw, th, top, bottom, picture;
  } rows[] = {{1, 16, 30, 12, 4, 8, 0},    {2, 0, 67, 16, 8, 12, 5101}, {3, 0, 40, 16, 8, 12, 5102},
              {4, 0, 40, 16, 8, 12, 5103}, {5, 16, 30, 12, 4, 8, 0}};
  // Variants 1 and 5 share one geometry and differ in their texts; 2 to 4 have no margin and name
  // a picture.
  for (const row& r : rows) {
    slider_geometry g = slider_geometry_of(r.variant);
    EXPECT_EQ(g.margin, r.margin);
    EXPECT_EQ(g.thumb_width, r.tw);
    EXPECT_EQ(g.thumb_height, r.th);
    EXPECT_EQ(g.track_top, r.top);
    EXPECT_EQ(g.track_bottom, r.bottom);
    EXPECT_EQ(g.picture, r.picture);
  }
}

}  // namespace
