/*
 * Checks QuickDraw drawing by painting into worlds, or ports over a QImage, and reading the pixels
 * back, and checks region, rectangle and span arithmetic on plain data. Many shape tests draw
 * through a Canvas, which makes a white world current, and compare its text picture with an
 * expected one. Region and span results are compared with brute-force pixel sets. Tests of the
 * direct painting path draw the same scene with and without qd_copybits_force_general and require
 * identical results; that switch is shared state, so it returns to false after a forced draw.
 */
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cstring>

#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>

#include "platform/quickdraw/qd_internal.h"
#include "platform/quickdraw/qdsurface.h"
#include "platform/toolbox/text_encoding.h"
#include "qd_test_util.h"
#include "support/test_env.h"

using namespace qdtest;

namespace {

const uint32_t kWhite = rgb(255, 255, 255), kBlack = rgb(0, 0, 0);

// A white world, current for the scope.
struct Canvas {
  // The order of these two members matters: the world must exist before it becomes current, and
  // being destroyed in reverse, UsePort ends before its world goes away. The erase is needed
  // because a new world's memory is zero, which reads as black.
  World w;
  UsePort use;
  Canvas(int width, int height, int depth = 32) : w(width, height, depth), use(w.w) {
    Rect r = w.bounds();
    EraseRect(&r);
  }
  // x1 and y1 are exclusive. A '+' stands for any colour other than pure black or white, so a
  // stray blend shows up in the picture instead of passing for ink or paper.
  std::string ascii(int x0, int y0, int x1, int y1) const {
    std::string s;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) s += pixel(w, x, y) == kBlack ? '#' : pixel(w, x, y) == kWhite ? '.' : '+';
      s += '\n';
    }
    return s;
  }
};

}  // namespace

TEST(Drawing, NewWorldErasesToWhiteWithTheDefaultState) {
  Canvas c(6, 4);
  for (uint32_t p : all_pixels(c.w)) ASSERT_EQ(p, kWhite);
  PenState ps;
  GetPenState(&ps);
  EXPECT_EQ(ps.pnSize.h, 1);
  EXPECT_EQ(ps.pnMode, patCopy);
}

TEST(Drawing, FrameRectDrawsInsideTheRectangleWithThePen) {
  Canvas c(8, 7);
  // Rect lists top, left, bottom, right, with bottom and right exclusive: this one covers rows 1
  // to 5 and columns 1 to 6.
  Rect r{1, 1, 6, 7};
  FrameRect(&r);
  EXPECT_EQ(c.ascii(0, 0, 8, 7),
            "........\n"
            ".######.\n"
            ".#....#.\n"
            ".#....#.\n"
            ".#....#.\n"
            ".######.\n"
            "........\n");
  EraseRect(&r);
  // A pen 2 wide and 1 high thickens the vertical sides to two pixels and leaves the top and
  // bottom at one. The outer edge must not move, since the pen stays inside the rectangle.
  PenSize(2, 1);
  FrameRect(&r);
  EXPECT_EQ(c.ascii(0, 0, 8, 7),
            "........\n"
            ".######.\n"
            ".##..##.\n"
            ".##..##.\n"
            ".##..##.\n"
            ".######.\n"
            "........\n");
}

TEST(Drawing, LinesIncludeBothEndsAndThePenHangsBelowRight) {
  Canvas c(8, 5);
  MoveTo(1, 1);
  LineTo(5, 1);
  MoveTo(2, 3);
  PenSize(2, 2);
  // A line to its own starting point still puts down one full pen, here the 2 x 2 block whose top
  // left corner is (2, 3). The pen location stays at the coordinates given, whatever the pen's
  // size.
  LineTo(2, 3);
  EXPECT_EQ(c.ascii(0, 0, 8, 5),
            "........\n"
            ".#####..\n"
            "........\n"
            "..##....\n"
            "..##....\n");
  Point pen;
  GetPen(&pen);
  EXPECT_EQ(pen.h, 2);
  EXPECT_EQ(pen.v, 3);
}

TEST(Drawing, XorFrameInvertsEachPixelOnceAndTwiceRestores) {
  // The crop marquee: a patterned frame drawn with patXor, drawn twice to remove it.
  Canvas c(24, 16);
  Rect all = c.w.bounds();
  FillRect(&all, &qd_pat_ltGray);
  RGBColor red{0xFFFF, 0, 0};
  RGBForeColor(&red);
  Rect blob{4, 4, 9, 12};
  PaintOval(&blob);
  std::vector<uint32_t> before = all_pixels(c.w);

  PenMode(patXor);
  PenPat(&qd_pat_black);
  Rect r{2, 3, 13, 20};
  FrameRect(&r);
  // Row 2 is the top edge, and the loop includes both corners. A corner drawn once by the top and
  // again by a side would be inverted twice and show its old value here.
  for (int x = 3; x < 20; ++x) ASSERT_EQ(pixel(c.w, x, 2), before[2 * 24 + x] ^ 0xFFFFFF) << x;
  FrameRect(&r);
  EXPECT_EQ(all_pixels(c.w), before);

  Pattern dashes{{0xF0, 0xE1, 0xC3, 0x87, 0x0F, 0x1E, 0x3C, 0x78}};
  PenPat(&dashes);
  // With a 2 x 2 pen the sides share larger corner areas, and the dashes leave part of the frame
  // untouched. Drawing twice must still cancel exactly, so the pattern has to fall on the same
  // pixels both times.
  PenSize(2, 2);
  FrameRect(&r);
  EXPECT_NE(all_pixels(c.w), before);
  FrameRect(&r);
  EXPECT_EQ(all_pixels(c.w), before);
}

TEST(Drawing, InvertTwiceRestoresInEveryDepth) {
  for (int depth : {1, 2, 4, 8, 16, 32}) {
    Canvas c(9, 9, depth);
    Rect r{1, 2, 7, 8};
    PaintOval(&r);
    auto before = all_pixels(c.w);
    // This square takes in part of the oval and some of the white around it, so inversion is tried
    // on both colours at once.
    Rect inv{0, 0, 5, 5};
    InvertRect(&inv);
    EXPECT_NE(all_pixels(c.w), before) << depth;
    InvertRect(&inv);
    EXPECT_EQ(all_pixels(c.w), before) << depth;
  }
}

TEST(Drawing, OvalsAndRoundRectsStayInsideAndAreSymmetric) {
  Canvas c(21, 15);
  Rect r{2, 3, 13, 18};
  PaintOval(&r);
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 21; ++x) {
      bool ink = pixel(c.w, x, y) == kBlack;
      if (ink) {
        ASSERT_TRUE(x >= r.left && x < r.right && y >= r.top && y < r.bottom);
      }
      // The mirror of x is 3 + 18 - 1 - x = 20 - x, and that of y is 14 - y. The 21 x 15 world is
      // itself symmetric about the oval's centre (10, 7), so the mirrored coordinates stay inside
      // it for the whole loop.
      ASSERT_EQ(ink, pixel(c.w, r.left + r.right - 1 - x, y) == kBlack) << x << "," << y;
      ASSERT_EQ(ink, pixel(c.w, x, r.top + r.bottom - 1 - y) == kBlack) << x << "," << y;
    }
  EXPECT_EQ(pixel(c.w, 10, 7), kBlack);   // centre
  EXPECT_EQ(pixel(c.w, 3, 2), kWhite);    // corner of the box
  Rect rr{0, 0, 15, 21};
  EraseRect(&rr);
  // The three probes tell a rounded frame from its neighbours: ink in the middle of the top edge,
  // none in the square corner that rounding cuts away, and none in the interior, which a paint
  // would have filled.
  FrameRoundRect(&r, 6, 6);
  EXPECT_EQ(pixel(c.w, 10, 2), kBlack);
  EXPECT_EQ(pixel(c.w, 3, 2), kWhite);
  EXPECT_EQ(pixel(c.w, 10, 7), kWhite);
}

TEST(Drawing, PatternsAlignToThePixelGrid) {
  Canvas c(8, 4);
  Rect r{0, 0, 4, 8};
  FillRect(&r, &qd_pat_gray);
  EXPECT_EQ(c.ascii(0, 0, 8, 4),
            "#.#.#.#.\n"
            ".#.#.#.#\n"
            "#.#.#.#.\n"
            ".#.#.#.#\n");
}

TEST(Drawing, ArithmeticPenModesUseForegroundAndOpColour) {
  Canvas c(4, 2);
  // The sunken frame: grey subtracted from white, pinned at the (black) operation colour.
  RGBColor grey{0x8000, 0x8000, 0x8000};
  RGBForeColor(&grey);
  PenMode(subPin);
  MoveTo(0, 0);
  LineTo(3, 0);
  // White minus grey is 255 - 128 = 127 per channel. The black operation colour sets the lower
  // limit at 0, so it does not interfere.
  EXPECT_EQ(pixel(c.w, 0, 0), rgb(127, 127, 127));
  // The dimmed slider: blend with the dimming colour as operation and foreground.
  RGBColor dim{48059, 48059, 48059};
  RGBForeColor(&dim);
  OpColor(&dim);
  PenMode(blend);
  Rect r{1, 0, 2, 4};
  // Row 1 is painted black in patCopy first, giving the blend a known destination. The foreground
  // and mode must then be set again, while the operation colour set earlier stays in force.
  RGBColor black{0, 0, 0};
  RGBForeColor(&black);
  PenMode(patCopy);
  PaintRect(&r);
  RGBForeColor(&dim);
  PenMode(blend);
  PaintRect(&r);
  // 48059 is 187 * 257, so it stands for level 187 in eight bits. Blending it over black with its
  // own weight gives 187 * 187 / 255, about 137.
  double w = 187 / 255.0;
  EXPECT_NEAR(int(pixel(c.w, 0, 1) >> 16), int(187 * w + 0 * (1 - w)), 1);
}

TEST(Drawing, ClippingLimitsEveryShape) {
  Canvas c(10, 10);
  Rect clip{2, 2, 6, 6};
  ClipRect(&clip);
  Rect all = c.w.bounds();
  PaintRect(&all);
  // The line at row 8 lies wholly below the clip, so it must leave no trace, while the painted
  // rectangle is cut down to the 4 x 4 clip.
  MoveTo(0, 8);
  LineTo(9, 8);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x)
      ASSERT_EQ(pixel(c.w, x, y), (x >= 2 && x < 6 && y >= 2 && y < 6) ? kBlack : kWhite);
  ClipRect(&all);
}

TEST(Drawing, HiddenPenDrawsNothing) {
  Canvas c(4, 4);
  HidePen();
  Rect r = c.w.bounds();
  PaintRect(&r);
  ShowPen();
  for (uint32_t p : all_pixels(c.w)) ASSERT_EQ(p, kWhite);
}

// ---------------------------------------------------------------------------

TEST(Regions, OperationsMatchPixelSets) {
  std::mt19937 rng(7);
  auto random_rect = [&] {
    // Corners start between 0 and 19 and sides are 1 to 12 long, so nothing reaches past 31. The
    // scans from -2 to 35 thus see the whole shape with an empty margin, where stray coverage
    // would show. The fixed seed makes each run identical.
    int l = int(rng() % 20), t = int(rng() % 20);
    return Rect{int16_t(t), int16_t(l), int16_t(t + 1 + rng() % 12), int16_t(l + 1 + rng() % 12)};
  };
  auto pixels_of = [](RgnHandle rgn) {
    std::set<std::pair<int, int>> s;
    for (int y = -2; y < 36; ++y)
      for (int x = -2; x < 36; ++x)
        if (PtInRgn(Point{int16_t(y), int16_t(x)}, rgn)) s.insert({x, y});
    return s;
  };
  for (int round = 0; round < 30; ++round) {
    RgnHandle a = NewRgn(), b = NewRgn(), t = NewRgn(), out = NewRgn();
    std::set<std::pair<int, int>> sa, sb;
    for (int k = 0; k < 3; ++k) {
      Rect r = random_rect();
      RectRgn(t, &r);
      // The destination is also one of the sources, so this loop tests in-place union as well as
      // building the shape. The set sa grows alongside and gives the expected answer.
      UnionRgn(a, t, a);
      Rect q = random_rect();
      RectRgn(t, &q);
      UnionRgn(b, t, b);
      for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) sa.insert({x, y});
      for (int y = q.top; y < q.bottom; ++y)
        for (int x = q.left; x < q.right; ++x) sb.insert({x, y});
    }
    ASSERT_EQ(pixels_of(a), sa);
    // op is the region call under test and keep is the same operation as a truth function on one
    // pixel's membership in a and b. DiffRgn is the one whose operand order matters: a without b.
    auto check = [&](void (*op)(RgnHandle, RgnHandle, RgnHandle), auto keep) {
      op(a, b, out);
      std::set<std::pair<int, int>> want;
      for (int y = -2; y < 36; ++y)
        for (int x = -2; x < 36; ++x)
          if (keep(sa.count({x, y}) > 0, sb.count({x, y}) > 0)) want.insert({x, y});
      EXPECT_EQ(pixels_of(out), want);
      // Rectangles of the result never overlap.
      size_t area = 0;
      Rect rects[256];
      int n = GetRegionRects(out, rects, 256);
      for (int i = 0; i < n && i < 256; ++i)
        area += size_t(rects[i].right - rects[i].left) * size_t(rects[i].bottom - rects[i].top);
      // The coverage was already compared above, so the summed area can equal the pixel count when
      // no pixel is counted twice. Two overlapping rectangles would make the sum larger than the
      // set.
      EXPECT_EQ(area, want.size());
    };
    check(SectRgn, [](bool x, bool y) { return x && y; });
    check(UnionRgn, [](bool x, bool y) { return x || y; });
    check(DiffRgn, [](bool x, bool y) { return x && !y; });
    check(XorRgn, [](bool x, bool y) { return x != y; });
    for (RgnHandle h : {a, b, t, out}) DisposeRgn(h);
  }
}

TEST(Regions, PaintRegionAndMaskedFill) {
  Canvas c(10, 6);
  RgnHandle area = NewRgn(), hole = NewRgn();
  SetRectRgn(area, 0, 0, 10, 6);
  SetRectRgn(hole, 3, 2, 7, 4);
  DiffRgn(area, hole, area);
  PaintRgn(area);
  EXPECT_EQ(c.ascii(0, 0, 10, 6),
            "##########\n"
            "##########\n"
            "###....###\n"
            "###....###\n"
            "##########\n"
            "##########\n");
  EXPECT_FALSE(EqualRgn(area, hole));
  Rect box;
  GetRegionBounds(area, &box);
  // Cutting a hole out of the middle must not shrink the bounds, which still reach the edges of
  // the port.
  EXPECT_TRUE(EqualRect(&box, &c.w.w->portRect));
  DisposeRgn(area);
  DisposeRgn(hole);
}

TEST(Rects, OperationsTable) {
  struct Case {
    Rect a, b;
    // sect is the expected return value, s the intersection and u the union. Where there is no
    // intersection, s is expected to be all zeros, not a degenerate rectangle along the shared
    // edge.
    bool sect;
    Rect s, u;
  } cases[] = {
      {{0, 0, 10, 10}, {5, 5, 15, 15}, true, {5, 5, 10, 10}, {0, 0, 15, 15}},
      {{0, 0, 10, 10}, {10, 0, 20, 10}, false, {0, 0, 0, 0}, {0, 0, 20, 10}},  // touching
      {{0, 0, 10, 10}, {2, 2, 2, 8}, false, {0, 0, 0, 0}, {0, 0, 10, 10}},     // empty b
      {{-5, -5, 5, 5}, {-10, -1, 0, 1}, true, {-5, -1, 0, 1}, {-10, -5, 5, 5}},
  };
  for (const Case& c : cases) {
    Rect s, u;
    EXPECT_EQ(bool(SectRect(&c.a, &c.b, &s)), c.sect);
    EXPECT_TRUE(EqualRect(&s, &c.s));
    UnionRect(&c.a, &c.b, &u);
    EXPECT_TRUE(EqualRect(&u, &c.u));
  }
  Rect r;
  SetRect(&r, 1, 2, 11, 22);
  EXPECT_EQ(r.top, 2);
  EXPECT_EQ(r.right, 11);
  OffsetRect(&r, 3, -2);
  EXPECT_EQ(r.left, 4);
  EXPECT_EQ(r.top, 0);
  // After the offset the rectangle is 10 wide and 20 high. Taking 6 from both sides asks for a
  // width of -2, so the whole rectangle collapses to zeros, though its height alone would have
  // survived.
  InsetRect(&r, 6, 6);
  EXPECT_TRUE(EmptyRect(&r));
  EXPECT_EQ(r.bottom, 0);  // inset to nothing: the empty rectangle
  Rect box{0, 0, 4, 4};
  EXPECT_TRUE(PtInRect(Point{0, 0}, &box));
  EXPECT_FALSE(PtInRect(Point{4, 0}, &box));  // bottom and right edges are outside
}

// ---------------------------------------------------------------------------

TEST(Text, DrawnWidthEqualsMeasuredWidth) {
  Canvas c(300, 40);
  TextFont(kFontIDHelvetica);
  TextSize(14);
  // A Pascal string: the first byte, 13, is the length of the text that follows. TextWidth below
  // takes plain characters, so it is given text + 1 and that count.
  const unsigned char text[] = "\x0dHello, World!";
  int16_t width = StringWidth(text);
  EXPECT_GT(width, 40);
  EXPECT_EQ(width, TextWidth(text + 1, 0, text[0]));
  MoveTo(10, 25);
  DrawString(text);
  Point pen;
  GetPen(&pen);
  EXPECT_EQ(pen.h, 10 + width);
  // The box starts inside out so that the first inked pixel sets all four sides. If nothing was
  // drawn, right stays at -1, which the ASSERT below catches before the other limits are read.
  int left = 1000, right = -1, top = 1000, bottom = -1;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 300; ++x)
      if (pixel(c.w, x, y) != kWhite) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  ASSERT_GE(right, 0) << "nothing drawn";
  EXPECT_GE(left, 10);
  EXPECT_LE(right, 10 + width);
  // The upper limits alone would accept a single dot. Requiring the ink to span over 80 percent of
  // the measured width shows that the whole string was drawn.
  EXPECT_GT(right - left + 1, width * 8 / 10);
  FontInfo fi;
  GetFontInfo(&fi);
  // Row 25 is the baseline. The ink may rise one row above the ascent, and its last row may be no
  // lower than the descent.
  EXPECT_GE(top, 25 - fi.ascent - 1);
  EXPECT_LE(bottom, 25 + fi.descent);
  TextFace(bold);
  EXPECT_GE(StringWidth(text), width);
}

TEST(Text, TextModesDecideTheBackground) {
  Canvas c(60, 20);
  RGBColor red{0xFFFF, 0, 0};
  // Set after the Canvas has erased itself to white, so red can appear in the world through text
  // drawing alone.
  RGBBackColor(&red);
  auto reds = [&] {
    int n = 0;
    for (uint32_t p : all_pixels(c.w)) n += p == rgb(255, 0, 0);
    return n;
  };
  TextMode(srcOr);
  MoveTo(2, 14);
  DrawString(reinterpret_cast<const unsigned char*>("\x01W"));
  EXPECT_EQ(reds(), 0);  // srcOr draws the glyphs only
  TextMode(srcCopy);
  MoveTo(30, 14);
  DrawString(reinterpret_cast<const unsigned char*>("\x01W"));
  EXPECT_GT(reds(), 10);  // srcCopy fills the text's box with the background colour
  RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
  RGBBackColor(&white);
}

TEST(Surface, PortOverAQtImageAndItsScreenshot) {
  test_env::ProgramFolder folder;
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(Qt::white);
  // The port draws straight into the image's pixels, as the reads of image below show. The image
  // therefore has to outlive the port, which is disposed of at the end of the test.
  CGrafPtr port = qd_port_new_on_image(&image);
  ASSERT_NE(port, nullptr);
  {
    UsePort use(port);
    RGBColor blue{0, 0, 0xFFFF};
    RGBForeColor(&blue);
    Rect r{10, 10, 30, 40};
    PaintRect(&r);
    RGBColor black{0, 0, 0};
    RGBForeColor(&black);
    MoveTo(5, 45);
    DrawString(reinterpret_cast<const unsigned char*>("\x02Hi"));
  }
  EXPECT_EQ(image.pixel(20, 15), qRgb(0, 0, 255));
  EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
  std::string path = folder.scratch() + "/port.png";
  ASSERT_TRUE(qd_port_save_png(port, path));
  QImage back(QString::fromStdString(path));
  ASSERT_FALSE(back.isNull());
  EXPECT_EQ(back.size(), image.size());
  // The alpha byte is masked off, so the check depends on colour alone and not on how the PNG
  // stored opacity.
  EXPECT_EQ(back.pixel(20, 15) & 0xFFFFFF, 0x0000FFu);
  // A graphics world's screenshot too.
  World w(8, 8, 8);
  {
    UsePort use(w.w);
    Rect r = w.bounds();
    PaintRect(&r);
  }
  QImage shot = qd_port_snapshot(w.w);
  EXPECT_EQ(shot.pixel(3, 3) & 0xFFFFFF, 0u);
  DisposePort(port);
}

TEST(NativeContext, KeepsItsOwnStateAndNests) {
  World w(40, 20, 32);
  qd_dc* dc = qd_dc_new(w.w);
  qd_port_set_dc(w.w, dc);
  EXPECT_EQ(qd_port_dc(w.w), dc);
  qd_dc_move_to(dc, 3, 4);
  int level = qd_dc_save(dc);
  qd_dc_intersect_clip(dc, Rect{0, 0, 10, 10});
  qd_dc_intersect_clip(dc, Rect{5, 5, 20, 20});
  Rect clip;
  // Successive clips narrow each other: 0 to 10 and 5 to 20 leave 5 to 10. Replacing the clip
  // instead of intersecting it would give a right edge of 20.
  ASSERT_TRUE(qd_dc_get_clip(dc, &clip));
  EXPECT_EQ(clip.left, 5);
  EXPECT_EQ(clip.right, 10);
  qd_dc_move_to(dc, 9, 9);
  EXPECT_TRUE(qd_dc_restore(dc, level));
  // The clip was added after the save, so restoring returns the context to having none, which is
  // reported as false. The pen also returns to the position it had at the save, not the later (9,
  // 9).
  EXPECT_FALSE(qd_dc_get_clip(dc, &clip));
  int h, v;
  qd_dc_get_pen(dc, &h, &v);
  EXPECT_EQ(h, 3);
  EXPECT_FALSE(qd_dc_restore(dc, level));  // already restored
  EXPECT_GT(qd_dc_text_extent(dc, "abc", 3), 0);
  qd_dc_dispose(dc);
  // Disposing of the context also detaches it from the port, so the port does not keep a pointer
  // to a context that is gone.
  EXPECT_EQ(qd_port_dc(w.w), nullptr);
}

// A level line covers the pen's rectangle at every point, both ends included: the
// same pixels as the rectangle from one end's pen to the other's, once each, so an
// XOR line leaves every covered pixel inverted.
TEST(Drawing, LevelLinesCoverThePenRectangleFromEndToEnd) {
  struct Case {
    // The list covers both directions, a line of a single point, pens larger than one pixel and a
    // line across the full width of the 20-pixel world.
    int x0, x1, y, pen_w, pen_h;
    int16_t mode;
  } cases[] = {
      {2, 15, 3, 1, 1, patCopy}, {15, 2, 3, 1, 1, patCopy}, {4, 4, 2, 1, 1, patCopy},
      {1, 12, 1, 3, 2, patCopy}, {12, 1, 5, 2, 3, patXor},  {0, 19, 7, 1, 1, patXor},
  };
  for (const Case& k : cases) {
    Canvas line(20, 12), rect(20, 12);
    {
      // Both canvases already exist, and the one made last is current, so each drawing has to
      // select its own world. The pen settings belong to the port and are repeated for the same
      // reason.
      UsePort use(line.w.w);
      PenSize(int16_t(k.pen_w), int16_t(k.pen_h));
      PenMode(k.mode);
      MoveTo(int16_t(k.x0), int16_t(k.y));
      LineTo(int16_t(k.x1), int16_t(k.y));
      PenNormal();
    }
    {
      UsePort use(rect.w.w);
      PenMode(k.mode);
      // The right edge is the larger end plus the pen's width. For 12 to 1 at row 5 with a 2 x 3
      // pen that gives columns 1 to 13 and rows 5 to 7, whichever end the line starts from.
      Rect r{int16_t(k.y), int16_t(std::min(k.x0, k.x1)), int16_t(k.y + k.pen_h),
             int16_t(std::max(k.x0, k.x1) + k.pen_w)};
      PaintRect(&r);
      PenNormal();
    }
    EXPECT_EQ(line.ascii(0, 0, 20, 12), rect.ascii(0, 0, 20, 12))
        << k.x0 << ".." << k.x1 << " at " << k.y << ", pen " << k.pen_w << "x" << k.pen_h;
  }
}

// Text drawn again in another font, face or size, or as another string, shows that
// font and string, never the glyphs kept from an earlier drawing.
TEST(Drawing, TextDrawnAgainShowsItsOwnFontAndString) {
  struct Look {
    int16_t size, face;
    // A length byte followed by five characters. The literal is split after \x05 because A is a
    // hexadecimal digit and would otherwise be read as part of the escape.
    const char* text;
  } looks[] = {{12, 0, "\x05" "Ag 42"}, {12, normal | bold, "\x05" "Ag 42"}, {9, 0, "\x05" "Ag 42"},
               {12, 0, "\x05" "Ag 43"}, {12, italic, "\x05" "Ag 42"}};
  auto draw = [](const Look& l) {
    Canvas c(60, 24);
    TextSize(l.size);
    TextFace(l.face);
    MoveTo(4, 16);
    DrawString(reinterpret_cast<const unsigned char*>(l.text));
    TextFace(0);
    TextSize(12);
    return c.ascii(0, 0, 60, 24);
  };
  std::vector<std::string> first;
  for (const Look& l : looks) first.push_back(draw(l));
  // Each picture must contain ink and differ from those before it. Without that, the repeat below
  // could not tell a correct drawing from one that reused another look's glyphs.
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_NE(first[i].find('#'), std::string::npos) << i;
    for (size_t j = 0; j < i; ++j) EXPECT_NE(first[i], first[j]) << i << " and " << j;
  }
  // Again, in the opposite order: each drawing as it was the first time.
  for (size_t i = first.size(); i-- > 0;) EXPECT_EQ(draw(looks[i]), first[i]) << i;
}

// Shapes, patterns, pen modes and text on the two 32-bit layouts store the same bytes
// through the direct path as through the general per-pixel one.
TEST(Drawing, PaintingOn32BitSurfacesMatchesTheGeneralPath) {
  auto scene = [] {
    RGBColor teal{0x1234, 0x8000, 0x9ABC}, back{0xFFFF, 0xEEEE, 0x0101};
    RGBForeColor(&teal);
    RGBBackColor(&back);
    Rect all{0, 0, 48, 64};
    EraseRect(&all);
    Rect a{4, 3, 20, 40};
    PaintRect(&a);
    Pattern grey;
    // Alternating rows of 0x55 and 0xAA make a one-pixel checkerboard, so neighbouring pixels
    // differ and no row can be stored as one solid run.
    for (int i = 0; i < 8; ++i) grey.pat[i] = uint8_t(i % 2 ? 0xAA : 0x55);
    Rect b{10, 20, 40, 60};
    FillRect(&b, &grey);
    for (int16_t mode : {patOr, patBic, notPatCopy, notPatOr, patCopy}) {
      PenMode(mode);
      PenPat(&grey);
      // Position and size are computed from the mode's number, so the ovals and lines land in
      // different places and overlap what earlier modes left behind.
      Rect c{int16_t(mode % 7 * 3), int16_t(mode % 5 * 6), int16_t(30 + mode % 3), int16_t(50 - mode % 4)};
      PaintOval(&c);
      MoveTo(1, int16_t(44 - mode % 6));
      LineTo(62, int16_t(2 + mode % 9));
    }
    PenNormal();
    for (int16_t mode : {srcOr, srcCopy, srcBic}) {
      TextMode(mode);
      MoveTo(int16_t(2 + mode * 3), int16_t(30 + mode * 4));
      DrawString(reinterpret_cast<const unsigned char*>("\x06Brixel"));
    }
    TextMode(srcOr);
  };
  auto draw = [&](bool general, bool window) {
    qd_copybits_force_general(general);
    std::vector<uint8_t> bytes;
    if (window) {
      QImage image(64, 48, QImage::Format_RGB32);
      image.fill(Qt::white);
      CGrafPtr port = qd_port_new_on_image(&image);
      // An EXPECT rather than an ASSERT, because a fatal assertion returns without a value and
      // this lambda returns the bytes.
      EXPECT_NE(port, nullptr);
      {
        UsePort use(port);
        scene();
      }
      DisposePort(port);
      bytes.assign(image.constBits(), image.constBits() + image.sizeInBytes());
    } else {
      World w(64, 48, 32);
      {
        UsePort use(w.w);
        scene();
      }
      const PixMap* pm = w.pm();
      const uint8_t* base = reinterpret_cast<const uint8_t*>(pm->baseAddr);
      // Copies whole rows as stored, including the unused byte of each pixel, so a difference
      // there counts too. The flag bit is masked off rowBytes before it is multiplied by the 48
      // rows.
      bytes.assign(base, base + size_t(pm->rowBytes & 0x7FFF) * 48);
    }
    qd_copybits_force_general(false);
    return bytes;
  };
  for (bool window : {false, true}) {
    const std::vector<uint8_t> fast = draw(false, window), plain = draw(true, window);
    EXPECT_TRUE(fast == plain) << (window ? "window surface" : "graphics world");
    // Equal results would also come from two untouched surfaces. More than four distinct byte
    // values shows that the colours actually reached memory.
    EXPECT_GT(std::set<uint8_t>(fast.begin(), fast.end()).size(), 4u) << "the scene draws something";
  }
}

// Figures padded with blanks are drawn over earlier ones at every step. Whatever the
// font, face, mode and padding, a text shows the pixels Qt draws for the whole text
// (the oracle: the port's own font drawn by QPainter, covered where at least half
// grey), and the quick path stores what the general one does.
TEST(Text, PaddedTextsShowWhatTheWholeTextDraws) {
  struct Look {
    int16_t font, size, face;
  } looks[] = {{kFontIDHelvetica, 9, normal}, {kFontIDHelvetica, 12, bold},   {kFontIDTimes, 12, italic},
               {kFontIDMonaco, 10, normal},   {kFontIDHelvetica, 12, underline}, {kFontIDTimes, 24, condense},
               {kFontIDHelvetica, 14, italic | bold}};
  // Plain C strings this time, measured with strlen. They include a long run of trailing blanks, a
  // text of nothing but blanks, pairs whose letters may lean into each other, and bytes above 0x7F
  // that need decoding before Qt can draw them.
  const char* texts[] = {"Current: 123.4 KB/sec                           ", "fi Wf  ", "   ", "AV To",
                         "0:01 \xc9t\xe9  ", "x"};
  const int W = 420, H = 48;
  // Sections clip their texts: none, through the glyphs left and right, through the
  // middle of the line.
  const Rect clips[] = {{0, 0, H, W}, {0, 9, H, 61}, {27, 0, H, W}};
  // Each call makes a new world with the same striped ground, so results can be compared pixel for
  // pixel and the pixels of one call cannot leak into the next.
  auto scene = [&](const Look& l, const char* text, int16_t mode, const Rect& clip) {
    World w(W, H, 32);
    UsePort use(w.w);
    Rect all{0, 0, H, W};
    // The clip is set before the stripes are filled, so the area outside it keeps the world's
    // initial zeros. Text that escapes the clip would show against them.
    ClipRect(&clip);
    Pattern stripes;
    for (int i = 0; i < 8; ++i) stripes.pat[i] = uint8_t(i % 3 ? 0x0F : 0xF0);
    FillRect(&all, &stripes);  // something under the text for the modes to keep or change
    RGBColor fg{0x2000, 0x4000, 0xC000}, bg{0xFFFF, 0xEEEE, 0x1111};
    RGBForeColor(&fg);
    RGBBackColor(&bg);
    TextFont(l.font);
    TextSize(l.size);
    TextFace(l.face);
    TextMode(mode);
    MoveTo(6, 32);
    DrawText(text, 0, int16_t(std::strlen(text)));
    std::vector<uint32_t> px = all_pixels(w);
    TextFace(normal);
    TextMode(srcOr);
    return px;
  };
  for (const Look& l : looks)
    for (const char* text : texts) {
      SCOPED_TRACE(std::string("font ") + std::to_string(l.font) + " size " + std::to_string(l.size) + " face " +
                   std::to_string(l.face) + " '" + text + "'");
      for (int16_t mode : {int16_t(srcOr), int16_t(srcXor), int16_t(srcBic), int16_t(srcCopy), int16_t(notSrcOr),
                           int16_t(transparent)})
        for (const Rect& clip : clips) {
          // Twice: the second drawing takes what the first kept.
          std::vector<uint32_t> fast = scene(l, text, mode, clip), again = scene(l, text, mode, clip);
          // The switch is on for this one drawing, so fast and again both come from the quick path
          // and plain serves as the reference for the two.
          qd_copybits_force_general(true);
          std::vector<uint32_t> plain = scene(l, text, mode, clip);
          qd_copybits_force_general(false);
          EXPECT_TRUE(fast == plain) << "mode " << mode << " clip left " << clip.left;
          EXPECT_TRUE(again == plain) << "mode " << mode << " clip left " << clip.left;
        }
      // Black on white, or mode: exactly the glyphs Qt covers.
      World w(W, H, 32);
      FontInfo fi{};
      QImage oracle(W, H, QImage::Format_Grayscale8);
      oracle.fill(0);
      {
        UsePort use(w.w);
        Rect all{0, 0, H, W};
        EraseRect(&all);
        TextFont(l.font);
        TextSize(l.size);
        TextFace(l.face);
        QPainter p(&oracle);
        // The font is asked of the port after its font, size and face are set; asked earlier, it
        // would describe the previous settings and the oracle would draw something else.
        p.setFont(qd_port_font(w.w));
        p.setPen(Qt::white);
        // Drawn at the same origin as the MoveTo below, since both take the left end of the
        // baseline. The bytes are Mac Roman, so they are converted to UTF-8 before becoming a
        // QString.
        p.drawText(6, 32, QString::fromStdString(text_encoding_macroman_to_utf8(text)));
        MoveTo(6, 32);
        DrawText(text, 0, int16_t(std::strlen(text)));
        // Read while the look's face is still set. After the reset on the next line the ascent and
        // descent would be those of the plain face, and the rows compared below could be the wrong
        // ones.
        GetFontInfo(&fi);
        TextFace(normal);
      }
      // A text's box reaches from its font's ascent to two rows below its descent.
      int inked = 0, wrong = 0;
      for (int y = 32 - fi.ascent; y < 32 + fi.descent + 2; ++y)
        for (int x = 0; x < W; ++x) {
          // The oracle is white on black, so its grey level is the coverage: 128 and above counts
          // as ink, 127 and below as paper.
          const bool want = oracle.constScanLine(y)[x] >= 128;
          const bool got = pixel(w, x, y) != kWhite;
          inked += want;
          wrong += want != got;
        }
      // The inked count goes into the message but is not itself required to be positive, because
      // the text made of blanks rightly inks nothing.
      EXPECT_EQ(wrong, 0) << inked << " pixels inked";
    }
}

// Rows of a pattern that are all ink or none are stored a span at a time; the pixels
// are those of the general path in every pen mode, on both 32-bit layouts.
TEST(Drawing, SolidPatternRowsMatchTheGeneralPath) {
  // All ink, no ink, and a mixture in which solid rows alternate with 0xAA and 0x0F. The last one
  // makes the painter change between storing spans and testing pixels within one shape.
  const Pattern patterns[] = {{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
                              {{0, 0, 0, 0, 0, 0, 0, 0}},
                              {{0xFF, 0x00, 0xAA, 0xFF, 0x00, 0x0F, 0xFF, 0x00}}};
  for (const Pattern& pat : patterns)
    for (int16_t mode : {int16_t(patCopy), int16_t(patOr), int16_t(patBic), int16_t(notPatCopy), int16_t(notPatOr),
                         int16_t(notPatBic)})
      for (bool window : {false, true}) {
        auto draw = [&](bool general) {
          qd_copybits_force_general(general);
          QImage image(40, 30, QImage::Format_RGB32);
          image.fill(QColor(10, 200, 30));
          World world(40, 30, 32);
          // One of the two surfaces is drawn on and the other stays idle. The image is declared
          // before the port is made and lives until the lambda returns, after the port has been
          // disposed of.
          CGrafPtr port = window ? qd_port_new_on_image(&image) : world.w;
          std::vector<uint8_t> bytes;
          {
            UsePort use(port);
            RGBColor fg{0x1234, 0x8000, 0x9ABC}, bg{0xFFFF, 0xEEEE, 0x0101};
            RGBForeColor(&fg);
            RGBBackColor(&bg);
            Pattern stripes{{0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0}};
            Rect all{0, 0, 30, 40};
            // Stripes of both colours lie under the shapes, so modes that leave part of the
            // destination alone have something visible to preserve.
            FillRect(&all, &stripes);
            PenPat(&pat);
            PenMode(mode);
            Rect r{3, 5, 27, 33};  // rows starting off the pattern's first row
            PaintRect(&r);
            Rect o{1, 2, 20, 38};
            PaintOval(&o);
            PenNormal();
            // EraseRect fills with the background pattern, so this takes the same pattern through
            // erasing as well as painting. The pattern is set back to all zeros before the port is
            // released.
            BackPat(&pat);
            Rect e{20, 1, 29, 12};
            EraseRect(&e);
            Pattern white{{0, 0, 0, 0, 0, 0, 0, 0}};
            BackPat(&white);
          }
          if (window) {
            DisposePort(port);
            bytes.assign(image.constBits(), image.constBits() + image.sizeInBytes());
          } else {
            const PixMap* pm = world.pm();
            const uint8_t* base = reinterpret_cast<const uint8_t*>(pm->baseAddr);
            bytes.assign(base, base + size_t(pm->rowBytes & 0x7FFF) * 30);
          }
          qd_copybits_force_general(false);
          return bytes;
        };
        // Rows 0 and 2 are enough to name the pattern in a failure: 255,255 for solid ink, 0,0 for
        // none and 255,170 for the mixture.
        EXPECT_TRUE(draw(false) == draw(true)) << "pattern " << int(pat.pat[0]) << "," << int(pat.pat[2]) << " mode "
                                               << mode << (window ? " window" : " world");
      }
}

namespace {

// The pixels a list of spans covers, row by row, as runs: the form normalizing must
// give (rows in order, each row's runs in order, apart and never touching).
std::vector<qd_span> covered_runs(const std::vector<qd_span>& spans, const std::vector<Rect>* clip) {
  // The map keeps rows in order, and the sets keep pixels sorted and unique, so overlapping,
  // repeated and unordered spans merge with no further work. Empty or reversed spans add nothing,
  // as their loop does not run.
  std::map<int, std::set<int>> rows;
  for (const qd_span& s : spans)
    for (int x = s.x0; x < s.x1; ++x) {
      bool inside = !clip;
      // With a clip, a pixel counts if it lies in at least one rectangle. A null clip means no
      // limit, whereas an empty list would let nothing through.
      if (clip)
        for (const Rect& r : *clip) inside = inside || (s.y >= r.top && s.y < r.bottom && x >= r.left && x < r.right);
      if (inside) rows[s.y].insert(x);
    }
  std::vector<qd_span> runs;
  for (const auto& [y, xs] : rows)
    for (int x : xs) {
      // A pixel that directly follows the current run on the same row extends it; otherwise a new
      // run starts. Spans 0-4 and 4-6 on one row thus come out as the single run 0-6.
      if (!runs.empty() && runs.back().y == y && runs.back().x1 == x) ++runs.back().x1;
      else runs.push_back({y, x, x + 1});
    }
  return runs;
}

// Gives both sides a readable form, so a failure prints the spans themselves. The out-of-order
// case below, normalized, reads 0:7-9 1:0-8 1:9-10 3:0-2 3:10-25, where 1:0-8 and 1:9-10 stay
// apart because pixel 8 is uncovered.
std::string spans_text(const std::vector<qd_span>& spans) {
  std::string out;
  for (const qd_span& s : spans)
    out += std::to_string(s.y) + ":" + std::to_string(s.x0) + "-" + std::to_string(s.x1) + " ";
  return out;
}

TEST(Spans, NormalizedSpansAreTheRunsTheyCoverAndClippingKeepsWhatLiesInside) {
  struct span_case {
    const char* name;
    std::vector<qd_span> spans;
  };
  std::vector<span_case> cases = {
      {"none", {}},
      {"empty and reversed spans", {{0, 5, 5}, {1, 9, 3}, {2, 1, 4}}},
      {"in order", {{0, 0, 4}, {0, 6, 9}, {1, 2, 3}}},
      {"out of order, overlapping, nested and touching",
       {{3, 10, 20}, {1, 0, 4}, {3, 12, 14}, {3, 20, 25}, {1, 3, 8}, {0, 7, 9}, {3, 0, 2}, {1, 9, 10}}},
      {"one row many times", {{4, 0, 2}, {4, 0, 2}, {4, 1, 3}, {4, 5, 6}, {4, 3, 5}}},
  };
  std::mt19937 random(7);
  for (int n : {10, 200}) {
    span_case c{n == 10 ? "ten random spans" : "two hundred random spans", {}};
    for (int i = 0; i < n; ++i) {
      const int y = int(random() % 12), x0 = int(random() % 40) - 5;
      // Lengths run from -2 to 9, so empty and reversed spans turn up among the others, and starts
      // from -5 include negative coordinates. Two hundred spans on twelve rows overlap heavily,
      // while ten leave gaps.
      c.spans.push_back({y, x0, x0 + int(random() % 12) - 2});
    }
    cases.push_back(c);
  }
  const std::vector<std::vector<Rect>> clips = {
      {Rect{-100, -100, 100, 100}}, {Rect{1, 2, 4, 11}}, {Rect{0, 0, 2, 6}, Rect{2, 8, 12, 30}}, {Rect{50, 50, 60, 60}}};
  for (const span_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Normalizing works in place, so it is given a copy; c.spans stays as written and feeds the
    // brute-force reference both here and for each clip.
    std::vector<qd_span> spans = c.spans;
    qd_spans_normalize(&spans);
    EXPECT_EQ(spans_text(spans), spans_text(covered_runs(c.spans, nullptr)));
    for (const std::vector<Rect>& clip : clips) {
      // Clipped normalized spans cover exactly the covered pixels inside the clip.
      std::vector<qd_span> clipped = qd_spans_clip(spans, clip);
      // Checked before the second normalizing, which would hide empty spans by dropping them. That
      // second pass then joins and orders the pieces, since the comparison is about coverage and
      // not about how the clipper cuts them.
      for (const qd_span& s : clipped) EXPECT_LT(s.x0, s.x1);
      qd_spans_normalize(&clipped);
      EXPECT_EQ(spans_text(clipped), spans_text(covered_runs(c.spans, &clip))) << "clip " << clip.size();
    }
  }
}

}  // namespace
