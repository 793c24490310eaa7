// The direct-colour copies, same-size and scaled, skip the general per-pixel path; every
// case here runs both on the same input and holds the fast result to the general one
// byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/parallel.h"
#include "platform/quickdraw/qd_internal.h"
#include "platform/toolbox/macerrors.h"

namespace {

enum Fmt { ARGB, BGRX, RGB555 };
const char* fmt_name(Fmt f) { return f == ARGB ? "ARGB" : f == BGRX ? "BGRX" : "555"; }

// A pixel map over our own memory, with padding at the end of each row and bounds that
// need not start at the origin.
struct Pixels {
  std::vector<uint8_t> mem;
  PixMap pm{};
  Pixels(Fmt f, Rect bounds, uint32_t seed) {
    int bpp = f == RGB555 ? 2 : 4;
    int w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
    int rb = w * bpp + 6;
    mem.resize(size_t(rb) * size_t(h));
    for (uint8_t& b : mem) {
      seed = seed * 1664525u + 1013904223u;
      b = uint8_t(seed >> 24);
    }
    pm.baseAddr = reinterpret_cast<Ptr>(mem.data());
    pm.rowBytes = int16_t(0x8000 | rb);
    pm.bounds = bounds;
    pm.pixelType = 16;
    pm.pixelSize = int16_t(bpp * 8);
    pm.cmpCount = 3;
    pm.cmpSize = int16_t(f == RGB555 ? 5 : 8);
    pm.pixelFormat = f == ARGB ? qd_format_argb : f == BGRX ? qd_format_bgra : qd_format_555;
  }
};

// Bytes that carry colour. A copy between two maps of one layout moves the alpha or pad
// bits along, where the general path rebuilds them; between layouts every byte counts.
std::vector<uint8_t> colour_bytes(const Pixels& p, Fmt f, bool same_layout) {
  std::vector<uint8_t> out = p.mem;
  if (!same_layout) return out;
  int rb = p.pm.rowBytes & 0x7FFF, bpp = p.pm.pixelSize / 8;
  int w = p.pm.bounds.right - p.pm.bounds.left;
  for (size_t row = 0; row < out.size() / size_t(rb); ++row)
    for (int x = 0; x < w; ++x) {
      uint8_t* px = out.data() + row * size_t(rb) + size_t(x) * size_t(bpp);
      if (f == ARGB) px[0] = 0;
      if (f == BGRX) px[3] = 0;
      if (f == RGB555) px[0] &= 0x7F;
    }
  return out;
}

struct Case {
  const char* what;
  Rect src_bounds, dst_bounds;
  Rect src_rect, dst_rect;
  std::vector<Rect> mask;  // empty: no mask region
  bool overlap = false;    // one map is both source and destination
};

Rect R(int l, int t, int r, int b) { return Rect{int16_t(t), int16_t(l), int16_t(b), int16_t(r)}; }

const std::vector<Case>& cases() {
  static const std::vector<Case> c = {
      {"a whole frame", R(0, 0, 64, 48), R(0, 0, 64, 48), R(0, 0, 64, 48), R(0, 0, 64, 48), {}},
      {"one pixel", R(0, 0, 1, 1), R(0, 0, 1, 1), R(0, 0, 1, 1), R(0, 0, 1, 1), {}},
      // Large enough for its rows to be shared out between worker threads.
      {"a large frame into an offset box", R(0, 0, 400, 300), R(0, 0, 420, 310), R(0, 0, 400, 300),
       R(13, 7, 413, 307), {}},
      {"a large frame clipped to two rectangles", R(0, 0, 400, 300), R(0, 0, 400, 300), R(0, 0, 400, 300),
       R(0, 0, 400, 300), {R(0, 0, 390, 290), R(100, 290, 400, 300)}},
      {"odd width into an offset box", R(0, 0, 33, 7), R(0, 0, 50, 20), R(0, 0, 33, 7),
       R(9, 5, 42, 12), {}},
      {"bounds away from the origin", R(-7, 3, 24, 18), R(100, 50, 140, 80), R(-5, 4, 20, 17),
       R(110, 60, 135, 73), {}},
      {"source rect beyond its bounds", R(0, 0, 17, 9), R(0, 0, 40, 30), R(-4, -3, 21, 12),
       R(5, 5, 30, 20), {}},
      {"destination partly outside", R(0, 0, 31, 11), R(0, 0, 20, 8), R(0, 0, 31, 11),
       R(-6, -2, 25, 9), {}},
      {"clipped to one rectangle", R(0, 0, 29, 13), R(0, 0, 29, 13), R(0, 0, 29, 13),
       R(0, 0, 29, 13), {R(3, 2, 20, 11)}},
      {"clipped to two rectangles", R(0, 0, 29, 13), R(0, 0, 29, 13), R(0, 0, 29, 13),
       R(0, 0, 29, 13), {R(0, 0, 9, 5), R(14, 6, 27, 12)}},
      {"overlap, down and right", R(0, 0, 23, 15), R(0, 0, 23, 15), R(0, 0, 19, 12),
       R(3, 2, 22, 14), {}, true},
      {"overlap, up and left", R(0, 0, 23, 15), R(0, 0, 23, 15), R(3, 2, 22, 14),
       R(0, 0, 19, 12), {}, true},
      {"overlap, along one row", R(0, 0, 23, 3), R(0, 0, 23, 3), R(0, 0, 20, 3),
       R(1, 0, 21, 3), {}, true},
      // Scaled copies. Halving makes area sums that fall exactly on a half, where the
      // rounding direction shows.
      {"down by two", R(0, 0, 64, 48), R(0, 0, 32, 24), R(0, 0, 64, 48), R(0, 0, 32, 24), {}},
      {"narrower, same height", R(0, 0, 45, 30), R(0, 0, 40, 30), R(0, 0, 45, 30),
       R(0, 0, 40, 30), {}},
      {"up by odd ratios", R(0, 0, 17, 9), R(0, 0, 40, 23), R(0, 0, 17, 9), R(0, 0, 40, 23), {}},
      {"wider and shorter", R(0, 0, 20, 30), R(0, 0, 41, 17), R(0, 0, 20, 30), R(0, 0, 41, 17), {}},
      {"one pixel spread over a box", R(0, 0, 1, 1), R(0, 0, 9, 9), R(0, 0, 1, 1), R(1, 2, 8, 7), {}},
      {"a box into one pixel", R(0, 0, 9, 7), R(0, 0, 3, 3), R(0, 0, 9, 7), R(1, 1, 2, 2), {}},
      // Large enough for the rows to go to several threads, and for chunks of rows.
      {"a large frame narrower", R(0, 0, 400, 300), R(0, 0, 360, 300), R(0, 0, 400, 300),
       R(0, 0, 360, 300), {}},
      {"a large frame halved into an offset box", R(0, 0, 640, 480), R(0, 0, 330, 250),
       R(0, 0, 640, 480), R(7, 5, 327, 245), {}},
      {"a large frame enlarged", R(0, 0, 160, 120), R(0, 0, 400, 300), R(0, 0, 160, 120),
       R(0, 0, 400, 300), {}},
      {"scaled and clipped to two rectangles", R(0, 0, 300, 200), R(0, 0, 400, 300),
       R(0, 0, 300, 200), R(0, 0, 400, 300), {R(5, 3, 390, 150), R(100, 150, 333, 297)}},
      {"scaled, bounds away from the origin", R(-7, 3, 24, 18), R(100, 50, 160, 90),
       R(-5, 4, 20, 17), R(104, 55, 151, 83), {}},
      {"scaled, source rect beyond its bounds", R(0, 0, 17, 9), R(0, 0, 50, 40),
       R(-4, -3, 21, 12), R(5, 5, 45, 35), {}},
      {"scaled, destination partly outside", R(0, 0, 31, 11), R(0, 0, 20, 8), R(0, 0, 31, 11),
       R(-9, -3, 26, 12), {}},
      {"scaled overlap", R(0, 0, 23, 15), R(0, 0, 23, 15), R(0, 0, 23, 15), R(2, 1, 15, 11), {},
       true},
  };
  return c;
}

// The destination's bytes after one CopyBits on fresh copies of the same input.
std::vector<uint8_t> run(const Case& k, Fmt sf, Fmt df, int16_t mode, bool general) {
  Pixels src(sf, k.src_bounds, 12345), dst(df, k.dst_bounds, 777);
  RgnHandle mask = nullptr;
  if (!k.mask.empty()) {
    mask = NewRgn();
    for (const Rect& r : k.mask) {
      RgnHandle one = NewRgn();
      RectRgn(one, &r);
      UnionRgn(mask, one, mask);
      DisposeRgn(one);
    }
  }
  const Pixels& from = k.overlap ? dst : src;
  qd_copybits_force_general(general);
  CopyBits(&from.pm, &dst.pm, &k.src_rect, &k.dst_rect, mode, mask);
  qd_copybits_force_general(false);
  EXPECT_EQ(QDError(), noErr);
  if (mask) DisposeRgn(mask);
  return colour_bytes(dst, df, k.overlap || sf == df);
}

}  // namespace

TEST(CopyBitsFastPaths, MatchTheGeneralPathByteForByte) {
  const Fmt fmts[] = {ARGB, BGRX, RGB555};
  for (const Case& k : cases())
    for (Fmt sf : fmts)
      for (Fmt df : fmts) {
        if (k.overlap && sf != df) continue;
        for (int16_t mode : {int16_t(srcCopy), int16_t(ditherCopy)}) {
          auto general = run(k, sf, df, mode, true);
          // The fast paths share rows out between workers: any count gives the same bytes.
          for (int workers : {0, 1, 3}) {
            parallel_set_workers(workers);
            auto fast = run(k, sf, df, mode, false);
            parallel_set_workers(0);
            ASSERT_EQ(fast.size(), general.size());
            size_t diff = 0;
            while (diff < fast.size() && fast[diff] == general[diff]) ++diff;
            EXPECT_EQ(diff, fast.size())
                << k.what << ": " << fmt_name(sf) << " -> " << fmt_name(df)
                << (mode == srcCopy ? " srcCopy" : " ditherCopy") << ", " << workers
                << " workers, first difference at byte " << diff;
          }
        }
      }
}

TEST(CopyBitsFastPaths, TheCopyChangesTheDestination) {
  // Guards the comparison above against two paths that both do nothing.
  const Case& k = cases()[0];
  Pixels before(BGRX, k.dst_bounds, 777);
  auto after = run(k, ARGB, BGRX, srcCopy, false);
  EXPECT_NE(after, before.mem);
  Pixels src(ARGB, k.src_bounds, 12345);
  // Pixel (5, 3): A R G B in, B G R 0xFF out.
  const uint8_t* s = src.mem.data() + 3 * size_t(src.pm.rowBytes & 0x7FFF) + 5 * 4;
  const uint8_t* d = after.data() + 3 * size_t(before.pm.rowBytes & 0x7FFF) + 5 * 4;
  EXPECT_EQ(d[0], s[3]);
  EXPECT_EQ(d[1], s[2]);
  EXPECT_EQ(d[2], s[1]);
  EXPECT_EQ(d[3], 0xFF);
}
