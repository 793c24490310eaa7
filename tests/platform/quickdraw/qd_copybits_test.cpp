/*
 * Checks CopyBits, CopyMask and CopyDeepMask by filling small worlds, copying between them and
 * comparing the stored pixels with values worked out independently. Plain copies cover depth
 * pairs, colour reduction, clipping and transfer modes. Scaled copies are judged twice, by PSNR
 * against a smooth function and then exactly, with integer weights from reference_axis. Two pieces
 * of shared state matter for order: the current port, which UsePort sets for a scope and whose
 * clip and colours affect a copy, and the switch that forces the general path, which goes back to
 * false before an assertion can leave the test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "platform/quickdraw/qd_internal.h"
#include "platform/toolbox/macerrors.h"
#include "qd_test_util.h"

using namespace qdtest;

namespace {

const int kDepths[] = {1, 2, 4, 8, 16, 32};

// Colours every table of that depth holds exactly.
std::vector<uint32_t> exact_colours(int depth) {
  // Black and white come first and stand alone below depth 4, so callers that index modulo the
  // size get a two-colour pattern there and a six-colour one from depth 4 up.
  std::vector<uint32_t> c = {rgb(255, 255, 255), rgb(0, 0, 0)};
  if (depth >= 4)
    c.insert(c.end(), {rgb(255, 0, 0), rgb(0, 0, 255), rgb(255, 255, 0), rgb(255, 0, 255)});
  return c;
}

std::string name(int s, int d) { return std::to_string(s) + " -> " + std::to_string(d); }

}  // namespace

TEST(CopyBits, EveryFormatPairKeepsColoursBothHold) {
  for (int sd : kDepths)
    for (int dd : kDepths) {
      World src(12, 5, sd), dst(12, 5, dd);
      // The shallower of the two depths decides the palette. For 1 -> 32 that leaves black and
      // white, so an exact match can be demanded in both directions of a pair.
      auto colours = exact_colours(std::min(sd, dd));
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 12; ++x) set_pixel(src, x, y, colours[(x + y) % colours.size()]);
      Rect r = src.bounds();
      CopyBits(src.bits(), dst.bits(), &r, &r, srcCopy, nullptr);
      EXPECT_EQ(QDError(), noErr);
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 12; ++x)
          ASSERT_EQ(pixel(dst, x, y), colours[(x + y) % colours.size()])
              << name(sd, dd) << " at " << x << "," << y;
    }
}

TEST(CopyBits, ReductionTo16BitsTruncatesEachChannel) {
  World src(256, 1, 32), dst(256, 1, 16);
  for (int x = 0; x < 256; ++x) set_pixel(src, x, 0, rgb(x, 255 - x, (x * 7) & 255));
  Rect r = src.bounds();
  CopyBits(src.bits(), dst.bits(), &r, &r, srcCopy, nullptr);
  // Expected level after a trip through five bits: the low three bits are dropped and the top
  // three are repeated in their place. 200 becomes 200 | 6 = 206, 255 stays 255 and 7 falls to 0,
  // where rounding would have given a higher level.
  auto e = [](int c) { return ((c >> 3) << 3) | (c >> 5); };
  for (int x = 0; x < 256; ++x)
    ASSERT_EQ(pixel(dst, x, 0), rgb(e(x), e(255 - x), e((x * 7) & 255))) << x;
}

TEST(CopyBits, CubeColoursMapToTheirIndexInThe8BitTable) {
  World src(216, 1, 32), dst(216, 1, 8);
  for (int i = 0; i < 216; ++i) set_pixel(src, i, 0, rgb((i / 36) * 51, (i / 6 % 6) * 51, (i % 6) * 51));
  Rect r = src.bounds();
  CopyBits(src.bits(), dst.bits(), &r, &r, srcCopy, nullptr);
  for (int i = 0; i < 216; ++i) {
    int r5 = i / 36, g5 = i / 6 % 6, b5 = i % 6;
    // The table runs from white at 0 downwards, with red as the slowest digit: pure red (5, 0, 0)
    // gives 0 + 30 + 5 = 35. By the formula black would land on 215, but it is expected at the
    // last entry, 255, hence the separate case.
    int expected = (r5 | g5 | b5) ? (5 - r5) * 36 + (5 - g5) * 6 + (5 - b5) : 255;
    ASSERT_EQ(index_at(dst, i, 0), expected) << i;
  }
}

TEST(CopyBits, GreyTablesTakeTheNearestGrey) {
  CTabHandle grey4 = GetCTable(36);
  ASSERT_NE(grey4, nullptr);
  World src(256, 1, 32), dst(256, 1, 4, grey4);
  for (int x = 0; x < 256; ++x) set_pixel(src, x, 0, rgb(x, x, x));
  Rect r = src.bounds();
  CopyBits(src.bits(), dst.bits(), &r, &r, srcCopy, nullptr);
  for (int x = 0; x < 256; ++x) {
    // Level 8 gives 0.47 and goes to grey 0 (index 15), level 9 gives 0.53 and goes to grey 1
    // (index 14). Since 17 is odd, no whole level lies midway between two greys, so the nearest
    // one is unambiguous.
    int level = int(std::lround(x / 17.0));  // 16 greys 17 apart, white at index 0
    ASSERT_EQ(index_at(dst, x, 0), 15 - level) << x;
  }
  DisposeCTable(grey4);
}

TEST(CopyBits, DitherCopySpreadsTheErrorWhileSrcCopyCannot) {
  World src(64, 64, 32), plain(64, 64, 1), dithered(64, 64, 1);
  fill(src, rgb(128, 128, 128));
  Rect r = src.bounds();
  CopyBits(src.bits(), plain.bits(), &r, &r, srcCopy, nullptr);
  CopyBits(src.bits(), dithered.bits(), &r, &r, ditherCopy, nullptr);
  auto black_share = [](const World& w) {
    int n = 0;
    for (uint32_t c : all_pixels(w)) n += c == 0;
    return n / (64.0 * 64.0);
  };
  double plain_share = black_share(plain);
  // A uniform source gives srcCopy the same decision at each pixel, so the result must be one flat
  // colour. Which of the two it is stays open, as 128 lies so close to the middle.
  EXPECT_TRUE(plain_share == 0.0 || plain_share == 1.0);
  // 128 / 255 is about 0.502 white, so close to half the pixels should be black. The tolerance of
  // 0.05 allows about 204 of the 4096 pixels either way, leaving the dither pattern itself free.
  EXPECT_NEAR(black_share(dithered), 0.5, 0.05);
}

namespace {

// The two waves add at most 110 to either side of 127.5, so values stay between 17.5 and 237.5.
// Rounded to a byte they never clip, which would otherwise count as scaling error.
double smooth(double x, double y) {
  return 127.5 + 60 * std::sin(x * 0.21) + 50 * std::cos(y * 0.17 + x * 0.05);
}

// PSNR of a scaled copy against the smooth function itself: the area average over
// each destination pixel when reducing, its value at the pixel centre when enlarging.
double scaled_psnr(int sw, int sh, int dw, int dh) {
  World src(sw, sh, 32), dst(dw, dh, 32);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) {
      // Pixels are sampled at their centres, x + 0.5, the same convention the reference below
      // uses. Sampling at the corners would shift the picture by half a source pixel and lower the
      // PSNR of a correct copy.
      int v = int(std::lround(smooth(x + 0.5, y + 0.5)));
      set_pixel(src, x, y, rgb(v, 255 - v, v / 2));
    }
  Rect s = src.bounds(), d = dst.bounds();
  CopyBits(src.bits(), dst.bits(), &s, &d, ditherCopy, nullptr);
  // kx and ky are source pixels per destination pixel: 96 -> 32 gives 3, 40 -> 120 gives one
  // third. They carry destination coordinates back into the domain of smooth().
  double kx = double(sw) / dw, ky = double(sh) / dh, err = 0;
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) {
      double ref = 0;
      // The width alone chooses between averaging and point sampling, so a caller must scale both
      // axes in the same direction, as the three calls below do. The average takes 16 x 16 evenly
      // spaced points inside the destination pixel.
      if (dw < sw) {
        const int n = 16;
        for (int j = 0; j < n; ++j)
          for (int i = 0; i < n; ++i) ref += smooth((x + (i + 0.5) / n) * kx, (y + (j + 0.5) / n) * ky);
        ref /= n * n;
      } else {
        ref = smooth((x + 0.5) * kx, (y + 0.5) * ky);
      }
      // Red holds v itself, so it compares directly with smooth(). Green and blue are derived from
      // v and are not measured here.
      double got = double((pixel(dst, x, y) >> 16) & 0xFF);
      err += (got - ref) * (got - ref);
    }
  double mse = err / (dw * dh);
  // The floor on the mean squared error keeps a perfect copy from dividing by zero. A result of 35
  // dB means a mean squared error of about 20.6, or roughly 4.5 levels RMS.
  return 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9));
}

}  // namespace

TEST(CopyBits, ScalingFollowsADoublePrecisionReference) {
  EXPECT_GT(scaled_psnr(96, 72, 32, 24), 35.0);   // area average, factor 3
  EXPECT_GT(scaled_psnr(90, 70, 37, 29), 33.0);   // uneven factor
  EXPECT_GT(scaled_psnr(40, 30, 120, 90), 35.0);  // bilinear, factor 3
}

namespace {

// One axis of the exact reference, straight from the definitions: each source sample's
// weight in a destination index over a common denominator. Reducing, the length of
// the index's interval [i s/d, (i + 1) s/d) that sample k covers, times d (the
// weights sum to s); enlarging, the bilinear weights of the two samples either side of
// the index's centre (i + 1/2) s/d - 1/2, times 2 d, the centre held to the samples at
// either end.
std::vector<std::pair<int, int64_t>> reference_axis(int s, int d, int i, int64_t* denominator) {
  std::vector<std::pair<int, int64_t>> w;
  if (d <= s) {
    *denominator = s;
    // Both intervals are multiplied by d, which keeps everything in integers. For s = 3, d = 2, i
    // = 0 the index covers [0, 3); sample 0 covers [0, 2) and weighs 2, sample 1 covers [2, 4) and
    // weighs 1, and sample 2 is left out. The weights sum to s = 3.
    for (int k = 0; k < s; ++k) {
      int64_t lo = std::max<int64_t>(int64_t(i) * s, int64_t(k) * d);
      int64_t hi = std::min<int64_t>(int64_t(i + 1) * s, int64_t(k + 1) * d);
      if (hi > lo) w.emplace_back(k, hi - lo);
    }
  } else {
    *denominator = 2 * int64_t(d);
    const int64_t two_d = 2 * int64_t(d);
    // For s = 2, d = 4, index 1 has its centre at 3 * 2 - 4 = 2 eighths, giving weights 6 and 2
    // over 8. Index 0 would lie at -2 and is held at 0, so sample 0 takes the full 8. With s = 1
    // the range collapses to 0 and the single sample fills the row.
    const int64_t centre = std::clamp<int64_t>((2 * int64_t(i) + 1) * s - d, 0, two_d * (s - 1));  // 1 / (2 d)
    for (int k = 0; k < s; ++k) {
      const int64_t weight = std::max<int64_t>(0, two_d - std::abs(centre - two_d * k));
      if (weight > 0) w.emplace_back(k, weight);
    }
  }
  return w;
}

}  // namespace

// Every channel of a scaled copy is the exact area average (reducing) or bilinear value
// (enlarging) of its source, rounded to the nearest level, halves up: on the fast path
// and on the general one, for ratios whose sums fall on halves, whose denominators are
// large, and one the fast path leaves to the general path.
TEST(CopyBits, ScaledChannelsAreTheExactAverageRounded) {
  struct Size {
    // Axes are independent, and the list uses that: 20x30 -> 41x17 enlarges across while it
    // reduces down, and 45x30 -> 40x30 leaves the height alone.
    int sw, sh, dw, dh;
  } sizes[] = {{64, 48, 32, 24}, {48, 27, 16, 12}, {45, 30, 40, 30}, {13, 7, 5, 3},
               {17, 9, 40, 23},  {20, 30, 41, 17}, {1, 1, 9, 9},     {9, 7, 1, 1},
               {67, 31, 32, 15}, {11, 300, 5, 7},  {3, 2, 640, 480}};
  uint32_t seed = 99;
  for (const Size& z : sizes) {
    World src(z.sw, z.sh, 32);
    const PixMap* pm = src.pm();
    auto at = [&](int x, int y) {
      // The top bit of rowBytes is a flag, not part of the stride, so it is masked off before the
      // row offset is computed.
      return reinterpret_cast<uint8_t*>(pm->baseAddr) + size_t(y) * (pm->rowBytes & 0x7FFF) + size_t(x) * 4;
    };
    for (int y = 0; y < z.sh; ++y)
      for (int x = 0; x < z.sw; ++x)
        for (int c = 0; c < 4; ++c) {
          // The unsigned product wraps, so the sequence repeats identically on each run. The high
          // bits choose the byte: a top nibble below 4 gives 0 or 255, the rest give 120 to 127.
          seed = seed * 1664525u + 1013904223u;
          // Mostly extremes and near-equal levels, where rounding and overflow show.
          at(x, y)[c] = uint8_t((seed >> 28) < 4 ? ((seed >> 27) & 1) * 255 : 120 + ((seed >> 24) & 7));
        }
    for (bool general : {false, true}) {
      World dst(z.dw, z.dh, 32);
      Rect s = src.bounds(), d = dst.bounds();
      qd_copybits_force_general(general);
      CopyBits(src.bits(), dst.bits(), &s, &d, srcCopy, nullptr);
      // Put back before the first ASSERT, which returns from the test at once; left on, the switch
      // would send later tests down the general path too.
      qd_copybits_force_general(false);
      ASSERT_EQ(QDError(), noErr);
      int wrong = 0;
      for (int y = 0; y < z.dh; ++y) {
        int64_t qy;
        auto wy = reference_axis(z.sh, z.dh, y, &qy);
        for (int x = 0; x < z.dw; ++x) {
          int64_t qx;
          auto wx = reference_axis(z.sw, z.dw, x, &qx);
          // Channel 0 is the unused byte of the 32-bit pixel, so the comparison starts at 1.
          // Channels 1 to 3 are red, green and blue in memory, matching shifts of 16, 8 and 0 in
          // the value pixel() returns.
          for (int c = 1; c < 4; ++c) {
            int64_t sum = 0;
            for (auto [j, kj] : wy)
              for (auto [i, ki] : wx) sum += kj * ki * at(i, j)[c];
            // Adding half the denominator before dividing rounds halves up without floating point:
            // sum = 5 over q = 2 gives (10 + 2) / 4 = 3.
            const int64_t q = qx * qy, want = (2 * sum + q) / (2 * q);
            const uint32_t got = (pixel(dst, x, y) >> (8 * (3 - c))) & 0xFF;
            // Counts each wrong channel but reports the first three for a size and path, so one
            // broken ratio does not flood the log.
            if (int64_t(got) != want && ++wrong <= 3)
              ADD_FAILURE() << z.sw << "x" << z.sh << " -> " << z.dw << "x" << z.dh
                            << (general ? " general" : " fast") << " at " << x << "," << y
                            << " channel " << c << ": " << got << ", exactly " << sum << "/" << q;
          }
        }
      }
    }
  }
}

TEST(CopyBits, HalvingAveragesEachTwoByTwoBlock) {
  World src(4, 2, 32), dst(2, 1, 32);
  // The left block holds 0, 100, 200 and 100, averaging 100; the right one holds 10, 10, 30 and
  // 50, averaging 25. Both divide evenly, so rounding plays no part.
  uint32_t v[2][4] = {{0, 100, 10, 10}, {200, 100, 30, 50}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) set_pixel(src, x, y, rgb(int(v[y][x]), 0, 0));
  Rect s = src.bounds(), d = dst.bounds();
  CopyBits(src.bits(), dst.bits(), &s, &d, srcCopy, nullptr);
  EXPECT_EQ(pixel(dst, 0, 0) >> 16, 100u);
  EXPECT_EQ(pixel(dst, 1, 0) >> 16, 25u);
}

TEST(CopyBits, OverlappingCopiesWithinOneBufferReadTheOriginal) {
  for (int depth : {8, 32}) {
    // Point lists v before h. Down-right and up-left shifts need opposite traversal orders, and
    // the purely horizontal and vertical ones overlap along one axis, so a copy with a fixed order
    // would read pixels it had already overwritten.
    for (Point shift : {Point{2, 3}, Point{-2, -3}, Point{0, 5}, Point{4, 0}}) {
      World w(20, 16, depth), before(20, 16, depth);
      auto colours = exact_colours(8);
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x) set_pixel(w, x, y, colours[(x * 3 + y * 5) % colours.size()]);
      Rect all = w.bounds();
      CopyBits(w.bits(), before.bits(), &all, &all, srcCopy, nullptr);
      // Eight rows by ten columns, placed so that the listed shifts overlap the source and still
      // fit in the 20 x 16 world.
      Rect s{4, 4, 12, 14}, d = s;
      OffsetRect(&d, shift.h, shift.v);
      CopyBits(w.bits(), w.bits(), &s, &d, srcCopy, nullptr);
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x) {
          bool moved = x >= d.left && x < d.right && y >= d.top && y < d.bottom;
          uint32_t want = moved ? pixel(before, x - shift.h, y - shift.v) : pixel(before, x, y);
          ASSERT_EQ(pixel(w, x, y), want) << depth << " shift " << shift.h << "," << shift.v;
        }
    }
  }
}

TEST(CopyBits, SourceOutsideItsBoundsIsLeftOut) {
  World src(4, 4, 32), dst(10, 10, 32);
  fill(src, rgb(255, 0, 0));
  // Both rectangles are 6 x 6, so nothing is scaled and destination (x, y) takes source (x - 2, y
  // - 2). Destination (1, 1) maps to (-1, -1), outside the source, and must keep its old value.
  Rect s{-2, -2, 4, 4}, d{0, 0, 6, 6};
  CopyBits(src.bits(), dst.bits(), &s, &d, srcCopy, nullptr);
  EXPECT_EQ(pixel(dst, 1, 1), rgb(0, 0, 0));  // a new world's memory is zero (black)
  EXPECT_EQ(pixel(dst, 2, 2), rgb(255, 0, 0));
  EXPECT_EQ(pixel(dst, 5, 5), rgb(255, 0, 0));
}

TEST(CopyBits, ModesCombineSourceAndDestination) {
  struct Case {
    int16_t mode;
    // The expected values follow per channel. addPin caps 200 + 100 at the operation colour's 230,
    // while addOver wraps it to 300 - 256 = 44. subPin takes source from destination and stops at
    // the operation colour; subOver wraps 5 - 10 to 251. The 128 blend gives about 150.2, hence
    // its tolerance of 1.
    uint32_t src, dst, op, expected;
    int tolerance;
  } cases[] = {
      {blend, rgb(200, 200, 200), rgb(100, 100, 100), rgb(128, 128, 128), rgb(150, 150, 150), 1},
      {blend, rgb(255, 0, 0), rgb(0, 0, 255), rgb(255, 255, 255), rgb(255, 0, 0), 0},
      {blend, rgb(255, 0, 0), rgb(0, 0, 255), rgb(0, 0, 0), rgb(0, 0, 255), 0},
      {addPin, rgb(200, 10, 100), rgb(100, 10, 100), rgb(230, 230, 230), rgb(230, 20, 200), 0},
      {addOver, rgb(200, 10, 0), rgb(100, 10, 0), rgb(0, 0, 0), rgb(44, 20, 0), 0},
      {subPin, rgb(128, 128, 128), rgb(255, 100, 0), rgb(0, 0, 0), rgb(127, 0, 0), 0},
      {subPin, rgb(128, 128, 128), rgb(255, 100, 0), rgb(40, 40, 40), rgb(127, 40, 40), 0},
      {subOver, rgb(10, 0, 0), rgb(5, 0, 0), rgb(0, 0, 0), rgb(251, 0, 0), 0},
      {addMax, rgb(10, 200, 30), rgb(20, 100, 30), rgb(0, 0, 0), rgb(20, 200, 30), 0},
      {adMin, rgb(10, 200, 30), rgb(20, 100, 30), rgb(0, 0, 0), rgb(10, 100, 30), 0},
      {srcOr, rgb(0, 0, 0), rgb(10, 200, 30), rgb(0, 0, 0), rgb(0, 0, 0), 0},
      {srcOr, rgb(255, 255, 255), rgb(10, 200, 30), rgb(0, 0, 0), rgb(10, 200, 30), 0},
      {srcBic, rgb(0, 0, 0), rgb(10, 200, 30), rgb(0, 0, 0), rgb(255, 255, 255), 0},
      {srcXor, rgb(0, 0, 0), rgb(10, 200, 30), rgb(0, 0, 0), rgb(245, 55, 225), 0},
      {notSrcCopy, rgb(0, 255, 10), rgb(0, 0, 0), rgb(0, 0, 0), rgb(255, 0, 245), 0},
  };
  for (const Case& c : cases) {
    World src(2, 1, 32), dst(2, 1, 32);
    fill(src, c.src);
    fill(dst, c.dst);
    // OpColor acts on the current port, so the destination has to be current before the colour is
    // set and still be so during the copy.
    UsePort use(dst.w);
    RGBColor op = rgb16(c.op);
    OpColor(&op);
    Rect r = src.bounds();
    CopyBits(src.bits(), dst.bits(), &r, &r, c.mode, nullptr);
    uint32_t got = pixel(dst, 0, 0);
    for (int shift : {16, 8, 0})
      EXPECT_NEAR(int((got >> shift) & 0xFF), int((c.expected >> shift) & 0xFF), c.tolerance)
          << "mode " << c.mode << " channel " << shift;
    RGBColor black{0, 0, 0};
    OpColor(&black);
  }
}

TEST(CopyBits, XorTwiceRestoresEveryFormat) {
  for (int depth : kDepths) {
    World dst(16, 8, depth), before(16, 8, depth), src(16, 8, 1);
    auto colours = exact_colours(depth);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x) {
        set_pixel(dst, x, y, colours[(x + 2 * y) % colours.size()]);
        // A checkerboard: black source pixels invert the destination and white ones leave it
        // alone, so both behaviours are exercised in each row.
        set_pixel(src, x, y, (x ^ y) & 1 ? rgb(0, 0, 0) : rgb(255, 255, 255));
      }
    Rect r = dst.bounds();
    CopyBits(dst.bits(), before.bits(), &r, &r, srcCopy, nullptr);
    CopyBits(src.bits(), dst.bits(), &r, &r, srcXor, nullptr);
    // Without this check an XOR that did nothing would pass the restoring test below.
    EXPECT_NE(all_pixels(dst), all_pixels(before)) << depth;
    CopyBits(src.bits(), dst.bits(), &r, &r, srcXor, nullptr);
    EXPECT_EQ(all_pixels(dst), all_pixels(before)) << depth;
  }
}

TEST(CopyBits, TransparentLeavesBackgroundColouredPixels) {
  World src(4, 1, 32), dst(4, 1, 32);
  fill(dst, rgb(10, 20, 30));
  set_pixel(src, 0, 0, rgb(0, 0, 255));
  set_pixel(src, 1, 0, rgb(255, 0, 0));
  set_pixel(src, 2, 0, rgb(0, 0, 255));
  // One level away from the background blue. It must be copied, which shows that the comparison is
  // exact rather than approximate.
  set_pixel(src, 3, 0, rgb(0, 0, 254));
  UsePort use(dst.w);
  RGBColor blue{0, 0, 0xFFFF};
  RGBBackColor(&blue);
  Rect r = src.bounds();
  CopyBits(src.bits(), dst.bits(), &r, &r, transparent, nullptr);
  EXPECT_EQ(pixel(dst, 0, 0), rgb(10, 20, 30));
  EXPECT_EQ(pixel(dst, 1, 0), rgb(255, 0, 0));
  EXPECT_EQ(pixel(dst, 2, 0), rgb(10, 20, 30));
  EXPECT_EQ(pixel(dst, 3, 0), rgb(0, 0, 254));
}

TEST(CopyBits, CurrentPortClipAndMaskRegionLimitTheCopy) {
  World src(10, 10, 32), dst(10, 10, 32);
  fill(src, rgb(255, 0, 0));
  Rect all = src.bounds();
  {
    UsePort use(dst.w);
    Rect clip{2, 2, 8, 8};
    ClipRect(&clip);
    RgnHandle mask = NewRgn();
    // SetRectRgn takes left, top, right, bottom, unlike the Rect initialisers here, which list top
    // first. With the clip this leaves columns 2 to 4 and rows 2 to 7.
    SetRectRgn(mask, 0, 0, 5, 10);  // left half
    CopyBits(src.bits(), dst.bits(), &all, &all, srcCopy, mask);
    DisposeRgn(mask);
    ClipRect(&all);
  }
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      bool in = x >= 2 && x < 5 && y >= 2 && y < 8;
      ASSERT_EQ(pixel(dst, x, y), in ? rgb(255, 0, 0) : rgb(0, 0, 0)) << x << "," << y;
    }
  // A destination that is not the current port ignores that port's clip.
  World other(10, 10, 32);
  {
    UsePort use(dst.w);
    Rect clip{0, 0, 1, 1};
    ClipRect(&clip);
    CopyBits(src.bits(), other.bits(), &all, &all, srcCopy, nullptr);
    ClipRect(&all);
  }
  EXPECT_EQ(pixel(other, 9, 9), rgb(255, 0, 0));
}

TEST(CopyMask, BlackMaskPixelsCopyAndDeepMasksWeigh) {
  World src(4, 1, 32), dst(4, 1, 32), mask1(4, 1, 1), mask8(4, 1, 8, GetCTable(40));
  fill(src, rgb(200, 0, 0));
  fill(dst, rgb(0, 0, 100));
  set_pixel(mask1, 0, 0, rgb(0, 0, 0));
  set_pixel(mask1, 1, 0, rgb(255, 255, 255));
  set_pixel(mask1, 2, 0, rgb(0, 0, 0));
  set_pixel(mask1, 3, 0, rgb(255, 255, 255));
  Rect r = src.bounds();
  CopyMask(src.bits(), mask1.bits(), dst.bits(), &r, &r, &r);
  EXPECT_EQ(pixel(dst, 0, 0), rgb(200, 0, 0));
  EXPECT_EQ(pixel(dst, 1, 0), rgb(0, 0, 100));
  EXPECT_EQ(pixel(dst, 2, 0), rgb(200, 0, 0));

  fill(dst, rgb(0, 0, 100));
  // A mid-grey mask mixes the two: the source weighs 1 - 128 / 255, about 0.498. Red comes to
  // about 99.6 and blue to about 50.2, and the tolerance of 2 absorbs rounding.
  fill(mask8, rgb(128, 128, 128));
  CopyDeepMask(src.bits(), mask8.bits(), dst.bits(), &r, &r, &r, srcCopy, nullptr);
  uint32_t got = pixel(dst, 1, 0);
  EXPECT_NEAR(int(got >> 16), 100, 2);
  EXPECT_NEAR(int(got & 0xFF), 50, 2);
}

TEST(CopyBits, BadArgumentsAreRefusedWithAnError) {
  World dst(4, 4, 32);
  Rect r = dst.bounds();
  CopyBits(nullptr, dst.bits(), &r, &r, srcCopy, nullptr);
  EXPECT_EQ(QDError(), paramErr);
  PixMap empty{};
  // A plausible pixel map apart from its null base address: 16 bytes hold four 32-bit pixels, and
  // the top bit marks the record as a PixMap.
  empty.rowBytes = int16_t(0x8000 | 16);
  empty.pixelSize = 32;
  empty.bounds = r;
  CopyBits(&empty, dst.bits(), &r, &r, srcCopy, nullptr);
  EXPECT_EQ(QDError(), paramErr);
}
