// The drawing utilities: colours, clipping, pen, widths, cursors, pictures into
// buffers, the flip-and-swap converter.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/quickdraw/qdpict.h"
#include "platform/quickdraw/qdsurface.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"
#include "shell/util/clip.h"
#include "shell/util/color.h"
#include "shell/util/cursor.h"
#include "processing/video/gworld.h"
#include "shell/util/pen.h"
#include "shell/util/pict.h"
#include "shell/util/rect.h"
#include "shell/util/text.h"
#include "platform/quickdraw/qd_scratch_resfile.h"
#include "support/test_env.h"

namespace {

// Exercises the shell's drawing helpers against real offscreen ports and reads back pixels, port
// state or native context state. Port makes a buffer current for the length of a scope, optionally
// with a native context attached, because several helpers must update or measure through both. The
// buffer tests work on raw bytes instead, and the picture and pattern tests first put resources
// into a scratch file. Helpers that act on the current port need a live Port before they are
// called.
struct Port {
  GWorldPtr w = nullptr;
  CGrafPtr saved = nullptr;
  GDHandle saved_dev = nullptr;
  qd_dc* dc = nullptr;
  Port(int width, int height, bool with_dc) {
    Rect r{0, 0, int16_t(height), int16_t(width)};
    EXPECT_EQ(NewGWorld(&w, 32, &r, nullptr, nullptr, 0), noErr);
    // The current port is saved before the switch, so nested Port objects unwind in reverse order
    // and the outermost one restores the port that was there before the test.
    GetGWorld(&saved, &saved_dev);
    SetGWorld(w, nullptr);
    // Erasing gives the white ground that the clip test expects outside the painted area.
    EraseRect(&r);
    if (with_dc) {
      dc = qd_dc_new(w);
      // Attaching the context to the port is what lets helpers that are given no context find it.
      qd_port_set_dc(w, dc);
    }
  }
  ~Port() {
    // The old port comes back first, so the buffer is no longer current when it is disposed of.
    SetGWorld(saved, saved_dev);
    qd_dc_dispose(dc);
    DisposeGWorld(w);
  }
  uint32_t at(int x, int y) const {
    const PixMap* pm = *GetGWorldPixMap(w);
    auto* p = reinterpret_cast<const uint8_t*>(pm->baseAddr) + y * (pm->rowBytes & 0x7FFF) + x * 4;
    // Byte 0 is skipped and the rest packed as 0xRRGGBB, so white reads 0xFFFFFF whatever the
    // first byte holds.
    return (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
  }
};

bool same(const RGBColor* a, RGBColor b) {
  return a->red == b.red && a->green == b.green && a->blue == b.blue;
}

}  // namespace

// Indexes outside the palette, here -1, 7, 12 and 33, answer black rather than failing, and 30
// gives the same white as 0.
TEST(DrawingColors, FixedPaletteAndUnknownIndexes) {
  struct Case {
    int16_t index;
    RGBColor rgb;
  } cases[] = {{0, {65535, 65535, 65535}}, {1, {59000, 59000, 59000}}, {2, {53000, 53000, 55000}},
               {3, {40000, 40000, 40000}}, {4, {12000, 12000, 12000}}, {5, {0, 0, 0}},
               {6, {48059, 48059, 48059}}, {10, {0, 0, 65535}},        {11, {0, 0, 32000}},
               {20, {65535, 0, 0}},        {21, {32000, 0, 0}},        {30, {65535, 65535, 65535}},
               {31, {12000, 12000, 12000}}, {32, {20480, 20480, 20480}}, {7, {0, 0, 0}},
               {-1, {0, 0, 0}},            {33, {0, 0, 0}},            {12, {0, 0, 0}}};
  for (const Case& c : cases) EXPECT_TRUE(same(color_get_rgb(c.index), c.rgb)) << c.index;
  EXPECT_TRUE(same(color_get_rgb(30), *color_get_rgb(0)));
}

TEST(DrawingColors, BackgroundGoesToPortAndNativeContext) {
  Port p(4, 4, true);
  color_set_back(color_get_rgb(10));
  RGBColor back;
  GetBackColor(&back);
  EXPECT_TRUE(same(&back, *color_get_rgb(10)));
  // Starting from 1 proves that the call writes the zeros. The context reports 8-bit components,
  // so 65535 in the port's blue reads back as 255.
  uint8_t r = 1, g = 1, b = 1;
  qd_dc_get_back_color(p.dc, &r, &g, &b);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 255);
  // This second port becomes current while p still exists, so the next colour goes to a port
  // without a context.
  Port plain(4, 4, false);  // without a context only the port changes
  color_set_back(color_get_rgb(20));
  GetBackColor(&back);
  EXPECT_EQ(back.red, 65535);
}

TEST(DrawingClip, BeginAndEndRestorePortAndContext) {
  Port p(10, 10, true);
  Rect old{1, 1, 9, 9};
  ClipRect(&old);
  // The context gets a clip of its own, wider than the port's, so the two restores can be told
  // apart afterwards: right edge 10 for the context, 9 for the port.
  qd_dc_intersect_clip(p.dc, Rect{0, 0, 10, 10});
  clip_saved saved;
  Rect r{2, 3, 5, 7};
  // From here until clip_end_rect, both port and context are limited to r, and saved holds what is
  // needed to undo that.
  clip_begin_rect(&r, &saved);
  Rect all{0, 0, 10, 10};
  PaintRect(&all);
  Rect dc_clip;
  ASSERT_TRUE(qd_dc_get_clip(p.dc, &dc_clip));
  EXPECT_TRUE(EqualRect(&dc_clip, &r));
  clip_end_rect(&saved);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      // Rect lists top, left, bottom, right, and the far edges are excluded: {2, 3, 5, 7} paints
      // columns 3 to 6 of rows 2 to 4.
      bool in = x >= 3 && x < 7 && y >= 2 && y < 5;
      ASSERT_EQ(p.at(x, y), in ? 0u : 0xFFFFFFu) << x << "," << y;
    }
  RgnHandle now = NewRgn();
  GetClip(now);
  Rect box;
  GetRegionBounds(now, &box);
  EXPECT_TRUE(EqualRect(&box, &old));
  DisposeRgn(now);
  ASSERT_TRUE(qd_dc_get_clip(p.dc, &dc_clip));
  EXPECT_EQ(dc_clip.right, 10);  // the context's own clip is back
  // Ending the clip also clears the saved region handle, so the record no longer refers to a
  // region.
  EXPECT_EQ(saved.old_clip, nullptr);
}

TEST(DrawingPen, MovesPortAndContext) {
  Port p(4, 4, true);
  pen_move_to(7, 9);
  Point pen;
  GetPen(&pen);
  EXPECT_EQ(pen.h, 7);
  EXPECT_EQ(pen.v, 9);
  int h = 0, v = 0;
  qd_dc_get_pen(p.dc, &h, &v);
  EXPECT_EQ(h, 7);
  EXPECT_EQ(v, 9);
}

TEST(DrawingText, WidthsThroughContextOrPort) {
  {
    Port p(4, 4, false);
    TextSize(12);
    EXPECT_EQ(text_width_cstr("Settings"), TextWidth("Settings", 0, 8));
    EXPECT_GT(text_width_cstr("Settings"), 20);
    // The two width helpers differ without a context: the C string version falls back to the
    // port's TextWidth, while the range version answers 0.
    EXPECT_EQ(text_width_range("Settings", 0, 8), 0);  // no native context
    EXPECT_EQ(text_width_cstr(""), 0);
  }
  Port p(4, 4, true);
  qd_dc_select_font(p.dc, "DejaVu Sans", 20, false, false);
  EXPECT_EQ(text_width_cstr("Settings"), qd_dc_text_extent(p.dc, "Settings", 8));
  // The context's font is 20 high, so a width above the port's own shows that the context was
  // measured.
  EXPECT_GT(text_width_cstr("Settings"), TextWidth("Settings", 0, 8));
  // The range is a zero-based start and a length: from 3, four bytes of "Settings" are "ting".
  EXPECT_EQ(text_width_range("Settings", 3, 4), qd_dc_text_extent(p.dc, "ting", 4));
  EXPECT_EQ(text_width_range("Settings", 3, 0), 0);
}

TEST(DrawingRects, LocalToGlobalMovesBothCorners) {
  Port p(4, 4, false);
  // The origin is given as horizontal 100, vertical 50, so top 1 becomes 51 and left 2 becomes
  // 102.
  SetPortGlobalOrigin(p.w, 100, 50);
  Rect r{1, 2, 3, 4};
  rect_local_to_global(&r);
  EXPECT_EQ(r.top, 51);
  EXPECT_EQ(r.left, 102);
  EXPECT_EQ(r.bottom, 53);
  EXPECT_EQ(r.right, 104);
}

TEST(DrawingCursors, KindsAndUnknownKinds) {
  struct Case {
    int16_t kind, id;
  } cases[] = {{1, iBeamCursor}, {2, crossCursor}, {3, moveCursor}, {1005, moveCursor},
               {0, watchCursor}, {4, watchCursor}, {8, 0}};
  for (const Case& c : cases) {
    // Each case starts from the I-beam, so a kind that changed nothing would be caught, except for
    // kind 1 itself.
    cursor_set(cursor_kind_text);
    cursor_set(c.kind);
    EXPECT_EQ(QDCurrentCursorID(), c.id) << c.kind;
  }
  cursor_set(cursor_kind_cross);
  // Kind 9 leaves the cursor as it was, unlike kinds 0 and 4, which select the watch.
  cursor_set(9);
  EXPECT_EQ(QDCurrentCursorID(), crossCursor);
  cursor_set_arrow();
  EXPECT_EQ(QDCurrentCursorID(), 0);
}

TEST(DrawingBuffers, FlipSwapReversesRowsAndPixelBytes) {
  GWorldPtr a = nullptr, b = nullptr, small = nullptr;
  Rect r{0, 0, 2, 2}, tiny{0, 0, 1, 1};
  ASSERT_EQ(NewGWorld(&a, 32, &r, nullptr, nullptr, 0), noErr);
  ASSERT_EQ(NewGWorld(&b, 32, &r, nullptr, nullptr, 0), noErr);
  ASSERT_EQ(NewGWorld(&small, 32, &tiny, nullptr, nullptr, 0), noErr);
  auto* src = reinterpret_cast<uint8_t*>(GetPixBaseAddr(GetGWorldPixMap(a)));
  int32_t rb = GetPixRowBytes(GetGWorldPixMap(a));
  const uint8_t top_left[4] = {1, 2, 3, 4}, bottom_right[4] = {5, 6, 7, 8};
  std::memcpy(src, top_left, 4);
  // One row down and one 4-byte pixel across: row 1, column 1. Rows swap but columns stay, so this
  // pixel must land in row 0, column 1 with its bytes reversed.
  std::memcpy(src + rb + 4, bottom_right, 4);
  EXPECT_EQ(gworld_flip_swap(a, b), 0);
  auto* dst = reinterpret_cast<uint8_t*>(GetPixBaseAddr(GetGWorldPixMap(b)));
  const uint8_t want_bl[4] = {4, 3, 2, 1}, want_tr[4] = {8, 7, 6, 5};
  EXPECT_EQ(std::memcmp(dst + rb, want_bl, 4), 0);   // row 1, column 0
  EXPECT_EQ(std::memcmp(dst + 4, want_tr, 4), 0);    // row 0, column 1
  // In place, twice, gives the original back.
  std::vector<uint8_t> before(dst, dst + rb * 2);
  EXPECT_EQ(gworld_flip_swap(b, b), 0);
  EXPECT_EQ(gworld_flip_swap(b, b), 0);
  EXPECT_EQ(std::vector<uint8_t>(dst, dst + rb * 2), before);
  // A smaller destination is written only within its bounds.
  EXPECT_EQ(gworld_flip_swap(a, small), 0);
  EXPECT_EQ(gworld_flip_swap(nullptr, b), -1);
  EXPECT_EQ(gworld_flip_swap(a, nullptr), -1);
  DisposeGWorld(a);
  DisposeGWorld(b);
  DisposeGWorld(small);
}

// The test framework builds a new fixture for each test, so resources added by one test are not in
// the other's file.
class DrawingPictures : public ::testing::Test {
 protected:
  qdtest::ScratchResFile file_{"pictures"};
};

TEST_F(DrawingPictures, LoadsAPictureIntoANewSixteenBitBuffer) {
  GWorldPtr art = nullptr;
  Rect r{0, 0, 3, 5};
  ASSERT_EQ(NewGWorld(&art, 32, &r, nullptr, nullptr, 0), noErr);
  auto* px = reinterpret_cast<uint8_t*>(GetPixBaseAddr(GetGWorldPixMap(art)));
  px[1] = 0xFF;  // top-left red
  std::vector<uint8_t> pict;
  ASSERT_TRUE(qd_pict_from_pixmap(*GetGWorldPixMap(art), &pict));
  // The picture data now lives in its own vector, so the source buffer can go before the resource
  // is added.
  DisposeGWorld(art);
  file_.add(FOUR_CC("PICT"), 7000, pict);

  GWorldPtr buffer = nullptr;
  ASSERT_EQ(pict_load_gworld(&buffer, 7000), 0);
  ASSERT_NE(buffer, nullptr);
  PixMapHandle pm = GetGWorldPixMap(buffer);
  EXPECT_EQ(GetPixDepth(pm), 16);
  EXPECT_EQ(buffer->portRect.right, 5);
  EXPECT_EQ(buffer->portRect.bottom, 3);
  auto* b = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
  // A 16-bit pixel holds five bits per component with the high byte first, so full red is 31 << 10
  // = 0x7C00.
  EXPECT_EQ((b[0] << 8) | b[1], 0x7C00);  // red
  EXPECT_EQ((b[2] << 8) | b[3], 0x0000);  // black
  GWorldPtr again = buffer;
  // No picture 7001 was added, so success here shows that a non-null buffer returns before any
  // loading. With a null one, the same id fails and the pointer stays null.
  EXPECT_EQ(pict_load_gworld(&again, 7001), 0);  // a made buffer is left alone
  EXPECT_EQ(again, buffer);
  DisposeGWorld(buffer);

  GWorldPtr none = nullptr;
  EXPECT_NE(pict_load_gworld(&none, 7001), 0);
  EXPECT_EQ(none, nullptr);
}

TEST_F(DrawingPictures, PatternListEntries) {
  std::vector<uint8_t> list = {2, 0};  // count, native order
  // The bytes 1 to 16 form two 8-byte patterns. Indexes count from 1, so entry 2 holds 9 to 16.
  for (int i = 0; i < 16; ++i) list.push_back(uint8_t(i + 1));
  file_.add(FOUR_CC("PAT#"), 140, list);
  Pattern pat{{0, 0, 0, 0, 0, 0, 0, 0}};
  GetIndPattern(&pat, 140, 2);
  EXPECT_EQ(pat.pat[0], 9);
  EXPECT_EQ(pat.pat[7], 16);
  Pattern kept = pat;
  GetIndPattern(&pat, 140, 3);  // past the end: unchanged
  EXPECT_EQ(std::memcmp(&pat, &kept, sizeof pat), 0);
}
