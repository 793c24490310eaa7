/*
 * Checks the colour adjustment passes, the adaptive noise filter and one dither mode on small
 * frames with known pixels. Adjustment values go into g_proc_setting, video_adjust_lut_build turns
 * gamma, brightness and contrast into g_adjust_lut, and the RGB pass applies that table; the HSL
 * cases set their panels and run the pass without building it. The noise filter is checked by
 * hand-worked pixels and then against a plain per-pixel version over many widths, thresholds, lane
 * settings and worker counts. Settings and tables are global, so fixtures reset the job first, and
 * tests that change lanes or workers set them back to 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/parallel.h"

#include "processing/video/video_adjust.h"
#include "video_chain_util.h"
#include "video_test_util.h"

using namespace vtest;

namespace {

// Tests that loop over panels call SetUp again for each case, since a panel switched on by one
// case would otherwise still be on in the next.
class Adjust : public ::testing::Test {
 protected:
  void SetUp() override { job_setup(8, 8, 8, 8); }
  // The table after switching one panel on with its value.
  void build(int panel, int16_t value) {
    setting_set_enabled(4, uint8_t(panel), 1);
    switch (panel) {
      case 1: g_proc_setting.set_adj_gamma(value); break;
      case 2: g_proc_setting.set_adj_brightness(value); break;
      case 3: g_proc_setting.set_adj_contrast(value); break;
    }
    // Must come after the switch and the value, as the table is computed from the settings at this
    // moment and not looked up again per pixel.
    video_adjust_lut_build();
  }
};

// A frame of a single pixel keeps cases apart: a grey pixel would otherwise pick up the hue of the
// one before it.
rgb8 hsl_pass(rgb8 in) {
  Frame f(1, 1);
  f.set(0, 0, in, 0xFF);
  video_filter_adjust_hsl(f.get());
  return f.pixel(0, 0);
}

}  // namespace

TEST_F(Adjust, TablePins) {
  struct Case {
    int panel;
    int16_t value;
    // Gamma 100 is a square root, 255 * sqrt(128 / 255) = 180.7, cut to 180; gamma -100 is a
    // square, giving 64. Brightness 100 adds 64 and stops at 255, so 250 does not wrap. Contrast
    // turns about 127: at -100 the range shrinks to 63..191, and at 100 the value 200 already hits
    // the top.
    int in, out;
  } cases[] = {
      {1, 100, 128, 180}, {1, -100, 128, 64}, {1, 100, 0, 0},     {1, 50, 255, 255},
      {2, 100, 100, 164}, {2, 100, 250, 255}, {2, -100, 50, 0},   {2, -100, 100, 36},
      {3, -100, 0, 63},   {3, -100, 255, 191}, {3, 100, 200, 255}, {3, 100, 127, 127},
  };
  for (const Case& c : cases) {
    SetUp();
    build(c.panel, c.value);
    EXPECT_EQ(g_adjust_lut[c.in], c.out) << "panel " << c.panel << " value " << c.value << " in "
                                         << c.in;
  }
}

TEST_F(Adjust, GammaFollowsTheFormulaEverywhere) {
  build(1, 40);
  float f = 1.4f;
  // A tolerance of one step is needed because the table drops the fraction. Entry 0 is pinned
  // separately above.
  for (int i = 1; i < 256; ++i)
    EXPECT_NEAR(g_adjust_lut[i], 255.0 * std::pow(i / 255.0, 1.0 / f), 1.0) << i;
}

TEST_F(Adjust, PanelsOffLeaveTheFrameAlone) {
  Frame f(4, 4);
  f.fill(4, 4, [](int x, int y) { return rgb8{uint8_t(x * 40), uint8_t(y * 30), 9}; }, 0xAA);
  video_adjust_lut_build();
  EXPECT_EQ(video_filter_adjust_rgb(f.get()), 0);
  EXPECT_EQ(video_filter_adjust_hsl(f.get()), 0);
  EXPECT_EQ(f.pixel(3, 2), (rgb8{120, 60, 9}));
  // With no panel on, even the alpha byte survives; a pass that applies the table writes it as 0,
  // as the next test shows.
  EXPECT_EQ(f.alpha(3, 2), 0xAA);
  EXPECT_EQ(video_filter_adjust_rgb(nullptr), -1);
  EXPECT_EQ(video_filter_adjust_hsl(nullptr), -1);
}

TEST_F(Adjust, TableAppliesToEveryChannel) {
  build(2, 100);
  Frame f(2, 1);
  f.fill(2, 1, [](int, int) { return rgb8{10, 100, 250}; }, 0xFF);
  ASSERT_EQ(video_filter_adjust_rgb(f.get()), 0);
  EXPECT_EQ(f.pixel(1, 0), (rgb8{74, 164, 255}));
  EXPECT_EQ(f.alpha(1, 0), 0);
}

TEST_F(Adjust, SaturationPins) {
  setting_set_enabled(4, 7, 1);
  // -100 is an end point of its own. This pixel starts with a saturation of about 0.67, and the
  // step of -99 below, which still leaves about half, would not make it grey.
  g_proc_setting.set_adj_saturation(-100);
  rgb8 grey = hsl_pass(rgb8{200, 40, 90});
  EXPECT_EQ(grey.r, grey.g);
  EXPECT_EQ(grey.g, grey.b);
  // -99 takes 0.495 off a full saturation: 1.0 -> 0.505 at lightness 0.5.
  g_proc_setting.set_adj_saturation(-99);
  rgb8 half = hsl_pass(rgb8{255, 0, 0});
  float l = 0.5f, s = 0.505f, v = l * (1 + s), m = 2 * l - v;
  EXPECT_NEAR(half.r, 255 * v, 1);
  EXPECT_NEAR(half.g, 255 * m, 1);
}

// Grey has no hue to compute, so the pass carries over the last one found. Here that is red, and
// raising the saturation then tints the grey pixel red, which makes the result depend on pixel
// order.
TEST_F(Adjust, GreyTakesTheHueOfThePixelBeforeIt) {
  setting_set_enabled(4, 7, 1);
  g_proc_setting.set_adj_saturation(100);
  Frame f(2, 1);
  f.set(0, 0, rgb8{200, 50, 50});
  f.set(1, 0, rgb8{128, 128, 128});
  ASSERT_EQ(video_filter_adjust_hsl(f.get()), 0);
  rgb8 was_grey = f.pixel(1, 0);
  EXPECT_GT(was_grey.r, was_grey.g);
  EXPECT_EQ(was_grey.g, was_grey.b);
}

TEST_F(Adjust, HueRotation) {
  setting_set_enabled(4, 6, 1);
  // Red is reported as hue 1.0, not 0, so adding a third gives 4/3 and has to wrap to 1/3, which
  // is green.
  g_proc_setting.set_adj_hue(400);  // a third of a turn: red to green
  EXPECT_EQ(hsl_pass(rgb8{255, 0, 0}), (rgb8{0, 255, 0}));
}

TEST_F(Adjust, BlackAndWhiteRestore) {
  struct Case {
    int panel;
    rgb8 in, out;
  } cases[] = {
      {4, {60, 60, 60}, {0, 0, 0}},         // lightness 0.235 < 0.25
      {4, {70, 70, 70}, {70, 70, 70}},      // above: kept (within a step)
      {5, {200, 200, 200}, {255, 255, 255}},  // lightness 0.78 > 0.75
      {5, {180, 180, 180}, {180, 180, 180}},
  };
  for (const Case& c : cases) {
    SetUp();
    setting_set_enabled(4, uint8_t(c.panel), 1);
    // Both strengths are set for every case; only the panel that is switched on may act. At 100
    // the limits are lightness 0.25 and 0.75, and pixels beyond them go all the way to black or
    // white.
    g_proc_setting.set_adj_black_restore(100);
    g_proc_setting.set_adj_white_restore(100);
    rgb8 got = hsl_pass(c.in);
    EXPECT_NEAR(got.r, c.out.r, 1) << "panel " << c.panel << " in " << int(c.in.r);
    EXPECT_EQ(got.r, got.b);
  }
}

TEST_F(Adjust, RgbToHslHues) {
  struct Case {
    rgb8 in;
    float h;
  } cases[] = {{{255, 0, 0}, 1.0f},      {{255, 255, 0}, 1 / 6.0f}, {{0, 255, 0}, 2 / 6.0f},
               {{0, 255, 255}, 3 / 6.0f}, {{0, 0, 255}, 4 / 6.0f},   {{255, 0, 255}, 5 / 6.0f}};
  for (const Case& c : cases) {
    // Pixels are four bytes with the colour in the last three; the first one does not enter the
    // conversion.
    uint8_t px[4] = {0, c.in.r, c.in.g, c.in.b};
    float h = -1, s = -1, l = -1;
    rgb_to_hsl(px, &h, &s, &l);
    EXPECT_NEAR(h, c.h, 1e-5) << c.in;
    EXPECT_NEAR(s, 1.0f, 1e-5) << c.in;
    EXPECT_NEAR(l, 0.5f, 1e-5) << c.in;
  }
  uint8_t black[4] = {0, 0, 0, 0};
  // Values that black could not produce. Only the lightness is written for black, so hue and
  // saturation must come back as they went in, and callers have to give them a starting value.
  float h = 0.3f, s = 0.7f, l = 1;
  rgb_to_hsl(black, &h, &s, &l);
  EXPECT_EQ(l, 0.0f);
  EXPECT_EQ(h, 0.3f);
  EXPECT_EQ(s, 0.7f);
}

// ---------------------------------------------------------------------------
// Noise reduction

TEST(NoiseThreshold, Curve) {
  // The threshold is a squared colour distance. As a share of the top value, 196608 = 3 * 256 *
  // 256, the pins are the squares of 0.02, 0.04, 0.32, 0.6 and 1 with the fraction cut off: 0.04 *
  // 0.04 * 196608 = 314.6 gives 314. Percentages below 0 or above 100 are held at the ends.
  struct Case {
    float p;
    int32_t t;
  } cases[] = {{0, 0}, {-5, 0}, {5, 78}, {10, 314}, {50, 20132}, {90, 70778}, {100, 196608},
               {150, 196608}};
  for (const Case& c : cases) EXPECT_EQ(vid_nr_threshold(c.p), c.t) << c.p;
}

namespace {
class Noise : public ::testing::Test {
 protected:
  void SetUp() override {
    job_setup(8, 8, 8, 8);
    setting_set_enabled(3, 9, 1);
  }
};
}  // namespace

// A flat pixel equals its neighbours' mean, so its distance of 0 passes and it is smoothed into
// itself. The cleared alpha is the only trace of that.
TEST_F(Noise, FlatFrameOnlyLosesAlpha) {
  Frame src(5, 4), dst(5, 4);
  src.fill(5, 4, [](int, int) { return rgb8{40, 80, 120}; }, 0xEE);
  g_proc_setting.set_nr_kind(1);
  ASSERT_EQ(vid_fil_nr_adapt(src.get(), dst.get(), 0), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      ASSERT_EQ(dst.pixel(x, y), (rgb8{40, 80, 120}));
      ASSERT_EQ(dst.alpha(x, y), 0);
    }
}

TEST_F(Noise, SmoothsSmallNoiseKeepsEdges) {
  Frame src(6, 6), dst(6, 6);
  src.fill(6, 6, [](int x, int) { return x < 3 ? rgb8{100, 100, 100} : rgb8{250, 250, 250}; });
  src.set(1, 2, rgb8{104, 100, 100});  // small noise inside the flat part
  g_proc_setting.set_nr_kind(1);        // 5 %: a squared distance of 78
  ASSERT_EQ(vid_fil_nr_adapt(src.get(), dst.get(), 2), 0);
  // All eight neighbours are 100, so the squared distance is 4 * 4 = 16, under 78, and the result
  // is three parts mean to one part pixel: 101. At the edge, three neighbours of 250 pull the mean
  // to 156, far over the limit, and the pixel is kept.
  EXPECT_EQ(dst.pixel(1, 2).r, (3 * 100 + 104) / 4);
  EXPECT_EQ(dst.pixel(2, 2), (rgb8{100, 100, 100}));  // edge: far from its neighbours' mean
  EXPECT_EQ(dst.pixel(3, 2), (rgb8{250, 250, 250}));
}

TEST_F(Noise, KindTwoAndPanelOffChangeNothing) {
  Frame src(4, 4), dst(4, 4);
  src.fill(4, 4, [](int x, int y) { return rgb8{uint8_t(x + y), 50, 50}; }, 0x33);
  g_proc_setting.set_nr_kind(2);
  // Kind 2 still writes the destination, alpha included. With the panel off the call also returns
  // 0 but writes nothing, so the last frame keeps the white it was created with.
  ASSERT_EQ(vid_fil_nr_adapt(src.get(), dst.get(), 0), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      ASSERT_EQ(dst.pixel(x, y), src.pixel(x, y));
      ASSERT_EQ(dst.alpha(x, y), 0x33);
    }
  setting_set_enabled(3, 9, 0);
  Frame untouched(4, 4);
  EXPECT_EQ(vid_fil_nr_adapt(src.get(), untouched.get(), 0), 0);
  EXPECT_EQ(untouched.pixel(0, 0), (rgb8{255, 255, 255}));
}

TEST_F(Noise, EdgesTakeTheirMissingNeighboursFromThemselves) {
  // A 1 x 3 frame: every missing neighbour comes from the row or column itself.
  Frame src(3, 1), dst(3, 1);
  src.set(0, 0, rgb8{100, 0, 0});
  src.set(1, 0, rgb8{102, 0, 0});
  src.set(2, 0, rgb8{110, 0, 0});
  // Kind 9 takes its percentage from the low threshold setting, where kind 1 has a fixed one.
  g_proc_setting.set_nr_kind(9);
  g_proc_setting.set_nr_threshold_low(100);
  ASSERT_EQ(vid_fil_nr_adapt(src.get(), dst.get(), 0), 0);
  // The left pixel's eight neighbours: five of itself, three of the next one.
  EXPECT_EQ(dst.pixel(0, 0).r, (3 * ((3 * 100 + 2 * 100 + 3 * 102) / 8) + 100) / 4);
  // The middle pixel counts itself twice, for the missing rows above and below: (300 + 204 + 330)
  // / 8 = 104, then (3 * 104 + 102) / 4 = 103.
  EXPECT_EQ(dst.pixel(1, 0).r, (3 * ((3 * 100 + 2 * 102 + 3 * 110) / 8) + 102) / 4);
}

namespace {

// The filter written out pixel by pixel: each pixel against the mean of its eight
// neighbours, edges repeating; the alpha byte kept where the pixel is kept.
int count_unlike_the_oracle(const Frame& src, const Frame& dst, int W, int H, int32_t T) {
  int wrong = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      int sum[3] = {0, 0, 0};
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          if (!dx && !dy) continue;
          rgb8 n = src.pixel(std::clamp(x + dx, 0, W - 1), std::clamp(y + dy, 0, H - 1));
          sum[0] += n.r, sum[1] += n.g, sum[2] += n.b;
        }
      rgb8 p = src.pixel(x, y);
      // The mean is cut to a whole number before the distance is taken, and the mix is cut again.
      // Both cuts belong to the result, since the comparison allows no tolerance.
      int a[3] = {sum[0] / 8, sum[1] / 8, sum[2] / 8}, q[3] = {p.r, p.g, p.b}, D = 0;
      for (int c = 0; c < 3; ++c) D += (a[c] - q[c]) * (a[c] - q[c]);
      rgb8 want = p;
      uint8_t alpha = src.alpha(x, y);
      // Strictly less, so a threshold of 0 leaves even a flat pixel alone, alpha included.
      if (D < T) {
        auto mix = [&](int c) { return uint8_t((3 * a[c] + q[c]) / 4); };
        want = rgb8{mix(0), mix(1), mix(2)};
        alpha = 0;
      }
      if (!(dst.pixel(x, y) == want) || dst.alpha(x, y) != alpha) ++wrong;
    }
  return wrong;
}

// A generator of its own repeats the same frames on every run, so a failure can be reproduced. It
// hands out the upper bits because the low bits of such a sequence repeat after very few steps.
uint32_t next_random(uint32_t* seed) {
  *seed = *seed * 1103515245u + 12345u;
  return *seed >> 16;
}

}  // namespace

// A frame large enough to be split over workers, against the filter written out
// pixel by pixel: every worker count gives the same frame.
TEST_F(Noise, LargeFramesAreFilteredAlikeWhateverTheWorkers) {
  const int W = 517, H = 301;
  Frame src(W, H);
  uint32_t seed = 12345;
  // Ranges from -4 to 4, small enough for many pixels to pass the threshold while the step in the
  // middle of the frame stays an edge.
  auto noise = [&] { return int(next_random(&seed)) % 9 - 4; };
  src.fill(W, H, [&](int x, int y) {
    auto v = [&](int base) { return uint8_t(std::clamp(base + noise(), 0, 255)); };
    return rgb8{v(x < W / 2 ? 60 : 200), v((y * 255) / H), v(128)};
  }, 0x5A);
  g_proc_setting.set_nr_kind(9);
  g_proc_setting.set_nr_threshold_low(30);
  for (int lanes : {0, 16})
    for (int workers : {1, 3, 8}) {
      vid_nr_set_lanes(lanes);
      parallel_set_workers(workers);
      // A new destination for each run, so pixels a worker failed to write cannot be hidden by the
      // previous run's correct ones.
      Frame dst(W, H);
      ASSERT_EQ(vid_fil_nr_adapt(src.get(), dst.get(), 0), 0);
      EXPECT_EQ(count_unlike_the_oracle(src, dst, W, H, vid_nr_threshold(30.0f)), 0)
          << workers << " workers, lanes " << lanes;
    }
  vid_nr_set_lanes(0);
  parallel_set_workers(0);
}

// Every width from one pixel up to past a few groups of pixels taken together (in
// the processor's widest vectors, eight and four pixels a step, and in 16-byte
// ones), with
// the full range of values (squared distances near their largest) and thresholds
// from none to the highest, against the same oracle.
TEST_F(Noise, EveryWidthAndRangeMatchesTheOracle) {
  struct Pattern {
    const char* name;
    std::function<rgb8(int, int, uint32_t*)> f;
  } patterns[] = {
      {"random bytes",
       [](int, int, uint32_t* s) {
         // Braces evaluate left to right, so the three draws reach red, green and blue in a fixed
         // order.
         return rgb8{uint8_t(next_random(s)), uint8_t(next_random(s)), uint8_t(next_random(s))};
       }},
      {"black and white checks",
       [](int x, int y, uint32_t*) {
         // Inside the frame four neighbours match and four are opposite, so the mean is 127 and
         // the squared distance about 48,700. That lies between the thresholds for 50 and 90
         // percent, so these pixels are kept at one and smoothed at the other.
         uint8_t v = (x + y) % 2 ? 255 : 0;
         return rgb8{v, uint8_t(255 - v), v};
       }},
      {"one bright pixel in four",
       [](int x, int y, uint32_t* s) {
         uint8_t v = (x % 4 == 1 && y % 2 == 0) ? 255 : uint8_t(next_random(s) % 6);
         return rgb8{v, v, uint8_t(v / 2)};
       }},
      {"small noise",
       [](int x, int, uint32_t* s) {
         return rgb8{uint8_t(120 + next_random(s) % 5), uint8_t(x * 7), uint8_t(250 + next_random(s) % 6)};
       }},
  };
  // The ends force one path: 0 lets no pixel pass, and 100 gives 196608, more than the largest
  // possible distance of 3 * 255 * 255 = 195075, so every pixel is smoothed.
  const float percents[] = {0, 5, 20, 50, 90, 100};
  g_proc_setting.set_nr_kind(9);
  for (const Pattern& pattern : patterns)
    for (int W : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 21, 25, 31, 33, 41}) {
      // One to three rows, so that rows lacking a neighbour above, below or on both sides all
      // occur.
      const int H = W % 3 + 1;
      Frame src(W, H);
      uint32_t seed = uint32_t(W) * 7919u;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
          src.set(x, y, pattern.f(x, y, &seed), uint8_t(next_random(&seed)));
      for (float percent : percents)
        for (int lanes : {0, 16}) {
          vid_nr_set_lanes(lanes);
          g_proc_setting.set_nr_threshold_low(int16_t(percent));
          Frame dst(W, H);
          ASSERT_EQ(vid_fil_nr_adapt(src.get(), dst.get(), 0), 0);
          EXPECT_EQ(count_unlike_the_oracle(src, dst, W, H, vid_nr_threshold(percent)), 0)
              << pattern.name << ", " << W << " x " << H << " at " << percent << " %, lanes " << lanes;
        }
    }
  vid_nr_set_lanes(0);
}

TEST_F(Noise, RefusesShallowOrMissingFrames) {
  Frame src(4, 4), grey(4, 4, 40);
  EXPECT_EQ(vid_fil_nr_adapt(src.get(), grey.get(), 0), -1);
  EXPECT_EQ(vid_fil_nr_adapt(nullptr, src.get(), 0), -1);
  Frame small(2, 2);
  // Here src serves as the destination, with a working rectangle of 4 x 4 that the 2 x 2 source
  // cannot fill.
  src.set_rect(4, 4);
  EXPECT_EQ(vid_fil_nr_adapt(small.get(), src.get(), 0), -1);  // the source is too small
  gworld_forget_rect(src.get());
}

TEST_F(Noise, DitherModeThreeIsAPlainCopy) {
  Frame src(8, 2), dst(8, 2, 16), want(8, 2, 16);
  src.fill(8, 2, [](int x, int) { return rgb8{uint8_t(x * 33 + 3), 7, 200}; });
  g_proc_setting.set_video_depth(16);
  g_proc_setting.set_dither_mode(3);
  ASSERT_EQ(video_filter_dither(src.get(), dst.get()), noErr);
  // The expected frame comes from the plain copy itself, so the test holds whatever rounding that
  // copy uses to reach 16 bits. Both bytes of each pixel are compared.
  video_copybits_plain(src.get(), want.get());
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(dst.at(x, 1)[0], want.at(x, 1)[0]);
    EXPECT_EQ(dst.at(x, 1)[1], want.at(x, 1)[1]);
  }
  EXPECT_EQ(video_filter_dither(nullptr, dst.get()), -1);
}
