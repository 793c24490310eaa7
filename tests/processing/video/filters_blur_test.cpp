// The blurs and the unsharp mask against a two-dimensional double-precision
// reference, and the pins of their integer arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "processing/video/vidblur.h"
#include "video_chain_util.h"
#include "video_test_util.h"

using namespace vtest;

namespace {

constexpr int W = 11, H = 9;

class Blur : public ::testing::Test {
 protected:
  void SetUp() override { job_setup(W, H, W, H); }
};

void fill_random(Frame& f, int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  f.fill(w, h, [&](int, int) { return rgb8{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())}; },
         0xFF);
}

uint8_t channel(const Frame& f, int x, int y, int k) { return f.at(x, y)[k]; }

// The small blurs as a 3 by 3 kernel (dx, dy from -1 to 1), edges replaced by the
// pixel's own row or column, channel = floor(sum), computed in doubles.
std::vector<double> small_reference(const Frame& in, int w, int h, const double (&kernel)[3][3],
                                    int k) {
  std::vector<double> out(size_t(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double s = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          int sx = std::clamp(x + dx, 0, w - 1), sy = std::clamp(y + dy, 0, h - 1);
          s += kernel[dy + 1][dx + 1] / 65536.0 * channel(in, sx, sy, k);
        }
      out[size_t(y * w + x)] = std::min(255.0, std::floor(s + 1e-9));
    }
  return out;
}

// One direction of the separable kernels: taps from trunc(i - (r - 0.5)) to
// trunc(i + r + 0.5) within the frame, weight scale x N(0, r/2) plus centre at i,
// normalised.
std::vector<double> kernel_row(int i, int n, double r, double scale, double centre, int* lo) {
  r = std::min(r, 5.0);
  *lo = std::max(0, int(i - (r - 0.5)));
  int hi = std::min(n - 1, int(i + (r + 0.5)));
  std::vector<double> w;
  double s = r / 2, sum = 0;
  for (int j = *lo; j <= hi; ++j) {
    double d = j - i;
    double v = scale * std::exp(-d * d / (2 * s * s)) / (s * std::sqrt(2 * M_PI));
    if (j == i) v += centre;
    w.push_back(v);
    sum += v;
  }
  for (double& v : w) v /= sum;
  return w;
}

// The separable filter applied as one two-dimensional kernel, in doubles.
double separable_reference(const Frame& in, int x, int y, int k, double r, double scale,
                           double centre) {
  int lx, ly;
  std::vector<double> kx = kernel_row(x, W, r, scale, centre, &lx);
  std::vector<double> ky = kernel_row(y, H, r, scale, centre, &ly);
  double s = 0;
  for (size_t b = 0; b < ky.size(); ++b)
    for (size_t a = 0; a < kx.size(); ++a)
      s += kx[a] * ky[b] * channel(in, lx + int(a), ly + int(b), k);
  return s;
}

}  // namespace

TEST_F(Blur, SmallBlursMatchTheReferenceExactly) {
  const double kind1[3][3] = {{0, 0, 0}, {0, 0xC000, 0x1999}, {0, 0x1999, 0x0CCC}};
  const double kind2[3][3] = {{0, 0, 0}, {0, 0x8000, 0x3333}, {0, 0x3333, 0x1999}};
  const double good[3][3] = {{0x11EB, 0x23D7, 0x11EB}, {0x23D7, 0x28F5, 0x23D7},
                             {0x11EB, 0x23D7, 0x11EB}};
  struct Case {
    int kind;
    const double (*kernel)[3][3];
  } cases[] = {{1, &kind1}, {2, &kind2}, {3, &good}};
  for (const Case& c : cases) {
    Frame in(W, H), out(W, H);
    fill_random(in, W, H, unsigned(c.kind));
    g_proc_setting.set_blur_kind(int16_t(c.kind));
    int16_t rc = c.kind == 3 ? vidblur_good_extreme(in.get(), out.get())
                             : video_filter_blur(in.get(), out.get());
    ASSERT_EQ(rc, 0);
    for (int k = 1; k < 4; ++k) {
      std::vector<double> ref = small_reference(in, W, H, *c.kernel, k);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
          ASSERT_EQ(channel(out, x, y, k), ref[size_t(y * W + x)])
              << "kind " << c.kind << " at " << x << "," << y << " channel " << k;
    }
    EXPECT_EQ(out.alpha(3, 3), 0);
  }
}

TEST_F(Blur, FlatAreasComeOutOneStepDarker) {
  for (int kind : {1, 2, 3})
    for (int v : {0, 1, 128, 255}) {
      Frame in(W, H), out(W, H);
      in.fill(W, H, [&](int, int) { return rgb8{uint8_t(v), uint8_t(v), uint8_t(v)}; }, 0xFF);
      g_proc_setting.set_blur_kind(int16_t(kind));
      if (kind == 3)
        vidblur_good_extreme(in.get(), out.get());
      else
        video_filter_blur(in.get(), out.get());
      uint8_t want = uint8_t(v == 0 ? 0 : v - 1);
      for (auto [x, y] : {std::pair{0, 0}, {5, 4}, {W - 1, H - 1}, {W - 1, 0}})
        EXPECT_EQ(out.pixel(x, y), (rgb8{want, want, want})) << "kind " << kind << " v " << v;
      EXPECT_EQ(out.alpha(5, 4), 0);
    }
}

TEST_F(Blur, SmallBlurLooksRightAndDownOnly) {
  Frame in(W, H), out(W, H);
  in.fill(W, H, [](int x, int) { return x == 5 ? rgb8{200, 200, 200} : rgb8{0, 0, 0}; });
  g_proc_setting.set_blur_kind(1);
  video_filter_blur(in.get(), out.get());
  EXPECT_GT(out.pixel(4, 4).r, 0);  // the column to its left takes part of it
  EXPECT_EQ(out.pixel(6, 4).r, 0);
  EXPECT_EQ(out.pixel(3, 4).r, 0);
}

TEST_F(Blur, NullOrShallowFramesAreRefused) {
  Frame ok(W, H), grey(W, H, 8);
  for (auto f : {video_filter_blur, vidblur_good_extreme}) {
    EXPECT_EQ(f(nullptr, ok.get()), -1);
    EXPECT_EQ(f(ok.get(), nullptr), -1);
    EXPECT_EQ(f(grey.get(), ok.get()), -1);
  }
  EXPECT_EQ(gaussian(nullptr, ok.get()), -1);
  EXPECT_EQ(unsharp(ok.get(), nullptr), -1);
}

TEST_F(Blur, SeparableFiltersMatchTheTwoDimensionalReference) {
  struct Case {
    bool sharpen;
    float radius, amount;
    double tolerance;
  } cases[] = {
      {false, 1.5f, 50.0f, 2.0}, {false, 2.7f, 100.0f, 2.0}, {false, 8.0f, 80.0f, 2.0},
      {false, 0.4f, 100.0f, 2.0}, {true, 1.5f, 50.0f, 3.0},  {true, 3.0f, 120.0f, 4.0},
  };
  for (const Case& c : cases) {
    Frame in(W, H), work(W, H), orig(W, H);
    // Sharpening: a gentle picture, so that the intermediate never needs clamping
    // and a two-dimensional kernel gives the same result.
    auto smooth = [](int x, int y) {
      auto v = [&](double p) { return uint8_t(128 + 30 * std::sin(x * 0.7 + p) + 20 * std::cos(y * 0.5)); };
      return rgb8{v(0), v(1), v(2)};
    };
    if (c.sharpen) {
      in.fill(W, H, smooth);
      orig.fill(W, H, smooth);
    } else {
      fill_random(in, W, H, 7);
      fill_random(orig, W, H, 7);
    }
    double a = c.amount * 0.01;
    double scale = c.sharpen ? -a : a, centre = 1 - scale;
    if (c.sharpen) {
      g_proc_setting.set_unsharp_radius(c.radius);
      g_proc_setting.set_unsharp_amount(c.amount);
      ASSERT_EQ(unsharp(in.get(), work.get()), 0);
    } else {
      g_proc_setting.set_gauss_radius(c.radius);
      g_proc_setting.set_gauss_amount(c.amount);
      ASSERT_EQ(gaussian(in.get(), work.get()), 0);
    }
    for (int k = 1; k < 4; ++k)
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          double want = std::clamp(separable_reference(orig, x, y, k, c.radius, scale, centre),
                                   0.0, 255.0);
          // Each pass truncates: a blur may lie below the exact value; with the
          // negative taps of sharpening the truncated intermediate errs either way.
          double centre_of_band = c.sharpen ? want : want - c.tolerance / 2;
          double half_band = c.sharpen ? c.tolerance : c.tolerance / 2 + 0.01;
          ASSERT_NEAR(channel(in, x, y, k), centre_of_band, half_band)
              << (c.sharpen ? "unsharp" : "gaussian") << " r " << c.radius << " at " << x << ","
              << y;
        }
    EXPECT_EQ(in.alpha(2, 2), 0);
  }
}

TEST_F(Blur, GaussianTapsReachOneFurtherRight) {
  // One row with one bright pixel: at radius 1.5 the taps of output i are i-1..i+2,
  // so the pixel at 5 reaches outputs 3 to 6 and nothing else.
  Frame in(W, 1), work(W, 1);
  in.fill(W, 1, [](int x, int) { return x == 5 ? rgb8{255, 255, 255} : rgb8{0, 0, 0}; });
  in.set_rect(W, 1);
  work.set_rect(W, 1);
  g_proc_setting.set_gauss_radius(1.5f);
  g_proc_setting.set_gauss_amount(100.0f);
  ASSERT_EQ(gaussian(in.get(), work.get()), 0);
  for (int x = 0; x < W; ++x) EXPECT_EQ(in.pixel(x, 0).r > 0, x >= 3 && x <= 6) << x;
}

TEST_F(Blur, RadiusAboveFiveActsAsFive) {
  Frame a(W, H), b(W, H), work(W, H);
  fill_random(a, W, H, 3);
  fill_random(b, W, H, 3);
  g_proc_setting.set_gauss_amount(100.0f);
  g_proc_setting.set_gauss_radius(8.0f);
  gaussian(a.get(), work.get());
  g_proc_setting.set_gauss_radius(5.0f);
  gaussian(b.get(), work.get());
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) ASSERT_EQ(a.pixel(x, y), b.pixel(x, y));
}

TEST_F(Blur, NeutralSettingsLeaveThePicture) {
  // Amount 0 in gaussian: impulse kernels, only alpha changes. Unsharp with radius
  // or amount 0 does nothing at all; nor does gaussian with radius 0.
  struct Case {
    bool sharpen;
    float radius, amount;
    uint8_t alpha_after;
  } cases[] = {{false, 1.5f, 0.0f, 0},    {false, 0.0f, 50.0f, 0xFF}, {true, 0.0f, 50.0f, 0xFF},
               {true, 1.5f, 0.0f, 0xFF}, {true, -1.0f, 50.0f, 0xFF}};
  for (const Case& c : cases) {
    Frame in(W, H), orig(W, H), work(W, H);
    fill_random(in, W, H, 11);
    fill_random(orig, W, H, 11);
    if (c.sharpen) {
      g_proc_setting.set_unsharp_radius(c.radius);
      g_proc_setting.set_unsharp_amount(c.amount);
      EXPECT_EQ(unsharp(in.get(), work.get()), 0);
    } else {
      g_proc_setting.set_gauss_radius(c.radius);
      g_proc_setting.set_gauss_amount(c.amount);
      EXPECT_EQ(gaussian(in.get(), work.get()), 0);
    }
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        ASSERT_EQ(in.pixel(x, y), orig.pixel(x, y));
        ASSERT_EQ(in.alpha(x, y), c.alpha_after);
      }
  }
}

TEST_F(Blur, UnsharpOvershootsAStepAndClamps) {
  Frame in(W, H), work(W, H);
  in.fill(W, H, [](int x, int) { return x < 5 ? rgb8{50, 50, 50} : rgb8{200, 200, 200}; });
  g_proc_setting.set_unsharp_radius(1.5f);
  g_proc_setting.set_unsharp_amount(300.0f);
  ASSERT_EQ(unsharp(in.get(), work.get()), 0);
  EXPECT_LT(in.pixel(4, 4).r, 50);
  EXPECT_EQ(in.pixel(5, 4).r, 255);
  EXPECT_NEAR(in.pixel(0, 4).r, 50, 1);  // far from the edge the picture is as it was
}

TEST_F(Blur, FlatFramesStayFlatEvenWhereTheKernelSumVanishes) {
  // Radius 0.5 with amounts around 168% makes the sampled kernel sum about 0; the
  // amount is limited there so that no tap is scaled without bound.
  struct Case {
    bool sharpen;
    float radius, amount;
  } cases[] = {{false, 1.5f, 50.0f}, {true, 1.5f, 50.0f}, {true, 0.5f, 168.0f},
               {true, 0.5f, 167.8f}, {true, 0.5f, 1000.0f}, {false, 0.5f, 1000.0f}};
  for (const Case& c : cases)
    for (int v : {0, 77, 255}) {
      Frame in(W, H), work(W, H);
      in.fill(W, H, [&](int, int) { return rgb8{uint8_t(v), uint8_t(v), uint8_t(v)}; });
      if (c.sharpen) {
        g_proc_setting.set_unsharp_radius(c.radius);
        g_proc_setting.set_unsharp_amount(c.amount);
        unsharp(in.get(), work.get());
      } else {
        g_proc_setting.set_gauss_radius(c.radius);
        g_proc_setting.set_gauss_amount(c.amount);
        gaussian(in.get(), work.get());
      }
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
          // Two truncating passes: v, v - 1 or v - 2, never more.
          ASSERT_TRUE(in.pixel(x, y).g <= v && in.pixel(x, y).g >= v - 2)
              << "r " << c.radius << " amount " << c.amount << " v " << v << " at " << x << "," << y;
    }
}

TEST_F(Blur, RunInsideTheFrameChain) {
  // Each blur kind before the scaler, and the unsharp mask after it: a flat source
  // of 100 reaches the compressor as the filter leaves it.
  struct Case {
    int panel, kind;
    int want;
  } cases[] = {{6, 1, 99}, {6, 2, 99}, {6, 3, 99}, {6, 4, 100}, {7, 0, 100}};
  for (const Case& c : cases) {
    job_setup(W, H, W, H);
    setting_set_enabled(3, uint8_t(c.panel), 1);
    setting_copy_to_proc();
    g_proc_setting.set_blur_kind(int16_t(c.kind));
    ASSERT_EQ(job_start(), 0);
    job_frame_begin();
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        gworld_pixels p;
        gworld_get_pixels(g_vid_cur_frame, &p);
        uint8_t* px = p.base + size_t(y) * p.row_bytes + size_t(x) * 4;
        px[0] = 0xFF, px[1] = px[2] = px[3] = 100;
      }
    ASSERT_EQ(vid_process_1frame_do(), 0) << "panel " << c.panel << " kind " << c.kind;
    ASSERT_NE(g_vid_out_frame, nullptr);
    gworld_pixels p;
    gworld_get_pixels(g_vid_out_frame, &p);
    uint8_t* mid = p.base + size_t(H / 2) * p.row_bytes + size_t(W / 2) * 4;
    EXPECT_NEAR(mid[2], c.want, c.kind == 4 || c.panel == 7 ? 2 : 0)
        << "panel " << c.panel << " kind " << c.kind;
    video_close();
  }
}
