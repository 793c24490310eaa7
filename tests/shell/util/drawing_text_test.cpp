// Text rendered into an offscreen buffer: lines, breaks, justification, overflow.
#include <gtest/gtest.h>

#include <vector>

#include "shell/util/text.h"

namespace {

// Renders short strings with text_render_gworld into 32-bit offscreen buffers and judges the
// result from the pixels alone. Target owns the buffer; its bands() and columns() scan it through
// ink() and reduce the picture to line positions and horizontal extent. The tests check those
// numbers against the margin, the justification and the return code, so they don't depend on exact
// glyph shapes.
struct Target {
  GWorldPtr w = nullptr;
  Target(int width, int height) {
    Rect r{0, 0, int16_t(height), int16_t(width)};
    EXPECT_EQ(NewGWorld(&w, 32, &r, nullptr, nullptr, 0), noErr);
  }
  ~Target() { DisposeGWorld(w); }
  // A dark pixel (A, R, G, B bytes in memory).
  bool ink(int x, int y) const {
    // The top bit of rowBytes is a PixMap flag, not part of the stride, so it is masked off before
    // stepping down rows.
    const PixMap* pm = *GetGWorldPixMap(w);
    auto* p = reinterpret_cast<const uint8_t*>(pm->baseAddr) + y * (pm->rowBytes & 0x7FFF) + x * 4;
    return p[1] + p[2] + p[3] < 3 * 128;
  }
  // Bands of rows holding ink: {first, last} pairs.
  std::vector<std::pair<int, int>> bands() const {
    std::vector<std::pair<int, int>> out;
    int h = w->portRect.bottom, wd = w->portRect.right;
    bool in = false;
    for (int y = 0; y < h; ++y) {
      bool any = false;
      for (int x = 0; x < wd && !any; ++x) any = ink(x, y);
      if (any && !in) out.push_back({y, y});
      // The last row moves down while ink continues, so a band ends at the row before the first
      // empty one.
      if (any) out.back().second = y;
      in = any;
    }
    return out;
  }
  std::pair<int, int> columns() const {
    // With no ink at all the result stays {1048576, -1}, which the justification test uses to
    // detect an empty buffer.
    int l = 1 << 20, r = -1;
    for (int y = 0; y < w->portRect.bottom; ++y)
      for (int x = 0; x < w->portRect.right; ++x)
        if (ink(x, y)) l = std::min(l, x), r = std::max(r, x);
    return {l, r};
  }
};

}  // namespace

TEST(DrawingTextRender, CarriageReturnAndLineFeedStartNewLines) {
  Target t(200, 100);
  Rect r{0, 0, 100, 200};
  ASSERT_EQ(text_render_gworld(t.w, "aaaa\rccc\nmmmm", &r, 8, text_justify_left, 0, 0), 0);
  auto bands = t.bands();
  // Three bands need an empty row between lines, which is why the text uses letters without
  // ascenders or descenders.
  ASSERT_EQ(bands.size(), 3u);
  EXPECT_LT(bands[0].second, bands[1].first);
  EXPECT_GE(t.columns().first, 4);  // inner left: margin / 2
  // The background is white, A R G B in memory order.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(GetGWorldPixMap(t.w)));
  EXPECT_EQ(p[1], 0xFF);
  EXPECT_EQ(p[2], 0xFF);
  EXPECT_EQ(p[3], 0xFF);
}

TEST(DrawingTextRender, LongTextWrapsAtBlanksWithinTheInnerWidth) {
  Target t(120, 200);
  Rect r{0, 0, 200, 120};
  ASSERT_EQ(text_render_gworld(t.w, "one rose came near over a wave mean sea", &r, 10,
                               text_justify_left, 0, 0),
            0);
  EXPECT_GE(t.bands().size(), 3u);
  auto cols = t.columns();
  EXPECT_GE(cols.first, 5);
  // A margin of 10 leaves 5 pixels on either side, so ink must end by 120 - 5 = 115.
  EXPECT_LE(cols.second, 115);
  // A word wider than the line is broken inside the word and stays within.
  Target u(60, 200);
  Rect ur{0, 0, 200, 60};
  ASSERT_EQ(text_render_gworld(u.w, "mmmmmmmmmmmmmmmm", &ur, 0, text_justify_left, 0, 0), 0);
  EXPECT_GE(u.bands().size(), 2u);
  EXPECT_LE(u.columns().second, 59);
}

TEST(DrawingTextRender, JustificationPlacesTheLine) {
  auto span = [](int16_t justification) {
    Target t(300, 40);
    Rect r{0, 0, 40, 300};
    // An unknown justification such as 9 still answers 0.
    EXPECT_EQ(text_render_gworld(t.w, "Centre", &r, 0, justification, 0, 0), 0);
    return t.columns();
  };
  auto left = span(text_justify_left), centre = span(text_justify_center),
       right = span(text_justify_right), other = span(9);
  EXPECT_LT(left.first, 10);
  EXPECT_NEAR((centre.first + centre.second) / 2, 150, 6);
  EXPECT_GT(right.second, 290);
  EXPECT_EQ(other.second, -1);  // nothing drawn
  EXPECT_EQ(span(text_justify_left_alt), left);
}

TEST(DrawingTextRender, TextTallerThanTheRectangleAnswersMinusOne) {
  Target t(100, 30);
  Rect r{0, 0, 30, 100};
  EXPECT_EQ(text_render_gworld(t.w, "a\rb\rc\rd\re", &r, 4, text_justify_left, 0, 0), -1);
  EXPECT_EQ(text_render_gworld(nullptr, "a", &r, 4, text_justify_left, 0, 0), -1);
}
