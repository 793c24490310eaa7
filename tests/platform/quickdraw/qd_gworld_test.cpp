/*
 * Checks offscreen worlds, colour tables and the device list by calling the toolbox and reading
 * back its structures, pixels and error codes. A world is created over a Rect, examined through
 * its PixMap, made current where a test draws, and then disposed of. The current port and device
 * are shared state, so the tests that change them with SetGWorld select another port before they
 * finish. The colour table tests tie entries to the indices that colour lookup and copying choose.
 */
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/memory.h"
#include "qd_test_util.h"

using namespace qdtest;

TEST(GWorld, DepthsLayoutsAndRowBytes) {
  struct Case {
    int16_t asked, depth;
  } cases[] = {{1, 1}, {2, 2}, {4, 4}, {8, 8}, {16, 16}, {24, 32}, {32, 32}, {0, 32}};
  for (const Case& c : cases) {
    GWorldPtr w = nullptr;
    // Rect fields run top, left, bottom, right. A width of 33 goes one pixel past a 32-bit
    // boundary, so a 1-bit row cannot fit in 4 bytes.
    Rect r{10, 20, 17, 53};  // 33 x 7, not at the origin
    ASSERT_EQ(NewGWorld(&w, c.asked, &r, nullptr, nullptr, 0), noErr) << c.asked;
    PixMapHandle pm = GetGWorldPixMap(w);
    EXPECT_EQ(GetPixDepth(pm), c.depth);
    EXPECT_TRUE((*pm)->rowBytes & 0x8000);
    int32_t rb = GetPixRowBytes(pm);
    // At depth 1 the row needs 33 bits, or 5 bytes; the multiple-of-four rule below makes that at
    // least 8.
    EXPECT_GE(rb * 8, 33 * c.depth);
    EXPECT_EQ(rb % 4, 0);
    EXPECT_TRUE(EqualRect(&(*pm)->bounds, &r));
    EXPECT_TRUE(EqualRect(&w->portRect, &r));
    EXPECT_TRUE(LockPixels(pm));
    EXPECT_NE(GetPixBaseAddr(pm), nullptr);
    if (c.depth <= 8) {
      // Fatal on null because the next line dereferences the table. ctSize holds the last index,
      // not the count: 255 at depth 8.
      ASSERT_NE((*pm)->pmTable, nullptr);
      EXPECT_EQ((*(*pm)->pmTable)->ctSize + 1, 1 << c.depth);
    }
    UnlockPixels(pm);
    DisposeGWorld(w);
  }
}

TEST(GWorld, RefusesBadRequestsAndLeavesNoWorld) {
  // Starts non-null, so the first null check proves that the failing call itself cleared the
  // pointer.
  GWorldPtr w = reinterpret_cast<GWorldPtr>(1);
  // The empty Rect has no height. The huge one is 30000 pixels wide, 120000 bytes a row at 32
  // bits, far more than the low 15 bits of rowBytes can express.
  Rect r{0, 0, 10, 10}, empty{0, 0, 0, 10}, huge{0, 0, 10, 30000};
  EXPECT_EQ(NewGWorld(&w, 3, &r, nullptr, nullptr, 0), cDepthErr);
  EXPECT_EQ(w, nullptr);
  EXPECT_EQ(NewGWorld(&w, 32, &empty, nullptr, nullptr, 0), paramErr);
  EXPECT_EQ(w, nullptr);
  EXPECT_EQ(NewGWorld(&w, 32, &huge, nullptr, nullptr, 0), cNoMemErr);
  EXPECT_EQ(w, nullptr);
  EXPECT_EQ(QDError(), cNoMemErr);
}

TEST(GWorld, ThirtyTwoBitPixelsAreAlphaRedGreenBlueInMemory) {
  World w(3, 2, 32);
  set_pixel(w, 1, 1, rgb(0x12, 0x34, 0x56));
  const uint8_t* base = reinterpret_cast<const uint8_t*>(w.pm()->baseAddr);
  // The mask drops the flag bit that marks a PixMap. One row down plus 4 bytes across lands on
  // pixel (1, 1).
  const uint8_t* p = base + (w.pm()->rowBytes & 0x7FFF) + 4;
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1], 0x12);
  EXPECT_EQ(p[2], 0x34);
  EXPECT_EQ(p[3], 0x56);
  World h(2, 1, 16);
  set_pixel(h, 1, 0, rgb(0xFF, 0, 0x08));
  const uint8_t* q = reinterpret_cast<const uint8_t*>(h.pm()->baseAddr) + 2;
  // Red 0xFF becomes 31 in bits 10 to 14, giving 0x7C00; blue 0x08 loses its low three bits and
  // becomes 1.
  EXPECT_EQ((q[0] << 8) | q[1], 0x7C01);  // big-endian x1-5-5-5
}

TEST(GWorld, CurrentWorldAndItsDevice) {
  CGrafPtr saved;
  GDHandle saved_dev;
  GetGWorld(&saved, &saved_dev);
  GWorldPtr w = nullptr;
  Rect r{0, 0, 4, 4};
  ASSERT_EQ(NewGWorld(&w, 8, &r, nullptr, nullptr, 0), noErr);
  // With a null device the world brings its own, as the comparison with GetGWorldDevice confirms.
  SetGWorld(w, nullptr);
  CGrafPtr now;
  GDHandle dev;
  GetGWorld(&now, &dev);
  EXPECT_EQ(now, w);
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(dev, GetGWorldDevice(w));
  EXPECT_EQ((*(*dev)->gdPMap)->pixelSize, 8);
  // The program marks the device's inverse table stale this way.
  (*dev)->gdResPref = 5;
  (*(*(*dev)->gdPMap)->pmTable)->ctSeed = GetCTSeed();
  GDeviceChanged(dev);
  EXPECT_EQ(QDError(), noErr);
  // Disposing the current world leaves a valid port current, never the dead one.
  DisposeGWorld(w);
  GetGWorld(&now, &dev);
  EXPECT_NE(now, w);
  ASSERT_NE(now, nullptr);
  Rect any{0, 0, 1, 1};
  // Drawing here makes sure the replacement port is usable, not merely non-null.
  EraseRect(&any);
  SetGWorld(saved, saved_dev);
  EXPECT_TRUE(TestDeviceAttribute(GetMainDevice(), screenDevice));
  EXPECT_TRUE(TestDeviceAttribute(GetMainDevice(), mainScreen));
}

TEST(GWorld, UpdateKeepsThePictureWhenAsked) {
  GWorldPtr w = nullptr;
  Rect r{0, 0, 4, 4};
  ASSERT_EQ(NewGWorld(&w, 32, &r, nullptr, nullptr, 0), noErr);
  {
    UsePort use(w);
    RGBColor red{0xFFFF, 0, 0};
    RGBForeColor(&red);
    PaintRect(&r);
  }
  Rect bigger{0, 0, 8, 6};
  // Depth and size change in one call, to 6 wide by 8 high. clipPix keeps pixels unscaled, so (3,
  // 3), the last corner of the old 4 x 4 picture, must still be red.
  GWorldFlags f = UpdateGWorld(&w, 16, &bigger, nullptr, nullptr, clipPix);
  EXPECT_FALSE(f & gwFlagErr);
  EXPECT_EQ(GetPixDepth(GetGWorldPixMap(w)), 16);
  EXPECT_TRUE(EqualRect(&w->portRect, &bigger));
  RGBColor c;
  {
    UsePort use(w);
    GetCPixel(3, 3, &c);
  }
  EXPECT_EQ(c.red >> 8, 255);
  EXPECT_EQ(c.blue >> 8, 0);
  EXPECT_EQ(UpdateGWorld(&w, 16, &bigger, nullptr, nullptr, 0), 0u);  // nothing to change
  DisposeGWorld(w);
}

TEST(ColorTables, StandardTablesFollowTheirRules) {
  CTabHandle t8 = GetCTable(8);
  ASSERT_NE(t8, nullptr);
  ASSERT_EQ((*t8)->ctSize, 255);
  // Cube entries sit at 36 * red + 6 * green + blue, each step taking 0x3333 off a channel. Entry
  // 214 is steps 5, 5, 4: no red or green, and blue 0xFFFF - 4 * 0x3333 = 0x3333. The 215 cube
  // entries and four ramps of ten leave 255 for black.
  auto c = [&](int i) { return (*t8)->ctTable[i].rgb; };
  EXPECT_EQ(c(0).red, 0xFFFF);
  EXPECT_EQ(c(0).blue, 0xFFFF);
  EXPECT_EQ(c(1).blue, 0xCCCC);  // the cube counts blue fastest, downwards
  EXPECT_EQ(c(6).green, 0xCCCC);
  EXPECT_EQ(c(36).red, 0xCCCC);
  EXPECT_EQ(c(214).blue, 0x3333);  // last cube entry before black is left out
  EXPECT_EQ(c(214).red, 0);
  EXPECT_EQ(c(215).red, 0xEEEE);  // ramps of red, green, blue, grey
  EXPECT_EQ(c(215).green, 0);
  EXPECT_EQ(c(225).green, 0xEEEE);
  EXPECT_EQ(c(235).blue, 0xEEEE);
  EXPECT_EQ(c(245).red, 0xEEEE);
  EXPECT_EQ(c(245).blue, 0xEEEE);
  EXPECT_EQ(c(254).red, 0x1111);
  EXPECT_EQ(c(255).red, 0);
  EXPECT_EQ(c(255).green, 0);
  for (int i = 0; i < 256; ++i) EXPECT_EQ((*t8)->ctTable[i].value, i);
  DisposeCTable(t8);

  for (int bits : {1, 2, 4, 8}) {
    // The grey tables have ids 33, 34, 36 and 40, running from white down to black.
    CTabHandle g = GetCTable(int16_t(32 + bits));
    ASSERT_NE(g, nullptr) << bits;
    int n = 1 << bits;
    ASSERT_EQ((*g)->ctSize, n - 1);
    EXPECT_EQ((*g)->ctTable[0].rgb.red, 0xFFFF);
    EXPECT_EQ((*g)->ctTable[n - 1].rgb.red, 0);
    for (int i = 1; i < n; ++i) {
      EXPECT_LT((*g)->ctTable[i].rgb.red, (*g)->ctTable[i - 1].rgb.red);
      EXPECT_EQ((*g)->ctTable[i].rgb.red, (*g)->ctTable[i].rgb.blue);
    }
    DisposeCTable(g);
  }
  EXPECT_EQ(GetCTable(41), nullptr);
  int32_t a = GetCTSeed(), b = GetCTSeed();
  EXPECT_NE(a, b);
}

TEST(ColorTables, IndexAndColourRoundTripAndTableChangesAreSeen) {
  World w(1, 1, 8);
  UsePort use(w.w);
  for (int i = 0; i < 256; ++i) {
    RGBColor c;
    Index2Color(i, &c);
    // The round trip holds only if no colour appears twice; a second black in the cube would make
    // one of the two indices unreachable.
    ASSERT_EQ(Color2Index(&c), i);
  }
  // Changing an entry in place is seen by the next copy, seed or not.
  World src(1, 1, 32);
  set_pixel(src, 0, 0, rgb(1, 2, 3));
  // The colour (1, 2, 3) is nearly black, so a lookup built from the old table would not pick 17.
  // ctSeed is left alone on purpose.
  CTabHandle ct = (*GetGWorldPixMap(w.w))->pmTable;
  (*ct)->ctTable[17].rgb = rgb16(rgb(1, 2, 3));
  Rect r{0, 0, 1, 1};
  CopyBits(src.bits(), w.bits(), &r, &r, srcCopy, nullptr);
  EXPECT_EQ(index_at(w, 0, 0), 17);
}

TEST(ColorTables, CallersTableIsCopiedIntoTheWorld) {
  CTabHandle mine = GetCTable(36);
  World w(2, 1, 4, mine);
  CTabHandle theirs = (*GetGWorldPixMap(w.w))->pmTable;
  EXPECT_NE(theirs, mine);
  EXPECT_EQ(GetHandleSize(reinterpret_cast<Handle>(theirs)),
            GetHandleSize(reinterpret_cast<Handle>(mine)));
  DisposeCTable(mine);  // the world keeps its own copy
  set_pixel(w, 0, 0, rgb(0, 0, 0));
  EXPECT_EQ(index_at(w, 0, 0), 15);
}

TEST(Devices, TheMainDeviceIsThePrimaryScreen) {
  TextWidth("x", 0, 1);  // fonts bring up the GUI application when there is none
  ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
  QRect g = QGuiApplication::primaryScreen()->geometry();
  GDHandle main = GetMainDevice();
  EXPECT_EQ(GetDeviceList(), main);
  EXPECT_EQ((*main)->gdRect.left, g.left());
  // Right and bottom are exclusive here, whereas QRect::right() is one less than left plus width.
  EXPECT_EQ((*main)->gdRect.right, g.left() + g.width());
  EXPECT_EQ((*main)->gdRect.bottom, g.top() + g.height());
  int count = 0;
  for (GDHandle d = GetDeviceList(); d; d = GetNextDevice(d)) {
    EXPECT_TRUE(TestDeviceAttribute(d, screenDevice));
    EXPECT_TRUE(TestDeviceAttribute(d, screenActive));
    ++count;
  }
  EXPECT_EQ(count, int(QGuiApplication::screens().size()));
}

TEST(GWorld, AWindowPortMadeCurrentTakesTheMainDevice) {
  GWorldPtr w = nullptr;
  Rect r{0, 0, 2, 2};
  ASSERT_EQ(NewGWorld(&w, 8, &r, nullptr, nullptr, 0), noErr);
  SetGWorld(w, nullptr);
  uint8_t pixels[4] = {9, 9, 9, 9};
  CGrafPtr port = NewPortOnPixels(pixels, 4, &r, 32, nullptr);
  EXPECT_EQ(port, nullptr);  // rows of 4 bytes cannot hold 2 pixels
  Rect one{0, 0, 1, 1};
  port = NewPortOnPixels(pixels, 4, &one, 32, nullptr);
  ASSERT_NE(port, nullptr);
  SetGWorld(port, nullptr);
  // The world is no longer current when it goes, so the port selected above must stay in place.
  DisposeGWorld(w);
  CGrafPtr now;
  GDHandle dev;
  GetGWorld(&now, &dev);
  EXPECT_EQ(now, port);
  EXPECT_EQ(dev, GetMainDevice());
  RGBColor red{0xFFFF, 0, 0};
  RGBForeColor(&red);
  PaintRect(&one);
  EXPECT_EQ(pixels[1], 0xFF);  // A R G B bytes
  EXPECT_EQ(pixels[2], 0);
  EXPECT_EQ(pixels[3], 0);
  // Deselects the port before it is disposed of, so that no dead port stays current.
  SetGWorld(nullptr, nullptr);
  DisposePort(port);
}
