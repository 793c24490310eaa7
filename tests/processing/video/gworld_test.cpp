/*
 * Checks the pixel buffers that the video code draws in: making and disposing of them, the
 * registry of active rectangles, copying, masked blending, converting to and from other pixel
 * layouts, and averaging. Tests typically fill a small Frame with known colours, run one function
 * on its buffer and read single pixels back, so the expected values can be worked out by hand. The
 * registry and the output format are global state: the Registry fixture empties the first around
 * its tests, and the converter test that switches the format sets it to 1 at its end.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/bytes.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "processing/video/gworld.h"
#include "settings/setting_record.h"
#include "support/test_env.h"
#include "video_test_util.h"

using namespace vtest;

namespace {

const rgb8 kWhite{255, 255, 255}, kBlack{0, 0, 0}, kRed{255, 0, 0}, kBlue{0, 0, 255};

int16_t depth_of(GWorldPtr w) { return GetPixDepth(GetGWorldPixMap(w)); }

class Registry : public ::testing::Test {
 protected:
  void SetUp() override { gworld_clear_rects(); }
  void TearDown() override { gworld_clear_rects(); }
};

}  // namespace

// Depths up to 32 are plain depths, with 24 stored as 32. Above 32 the number asks for grey at
// that depth less 32, so 40 gives 8 bits and 33 gives 1; 41 and 100 are refused and leave no
// buffer.
TEST(GworldCreate, DepthRules) {
  struct Case {
    int16_t asked;
    int16_t status;
    int16_t depth;  // 0: no buffer
  } cases[] = {{24, 0, 32}, {32, 0, 32}, {16, 0, 16}, {8, 0, 8}, {1, 0, 1},
               {40, 0, 8},  {33, 0, 1},  {41, -1, 0}, {100, -1, 0}};
  for (const Case& c : cases) {
    Frame f(8, 4, c.asked);
    EXPECT_EQ(f.status(), c.status) << "depth " << c.asked;
    if (c.depth == 0) {
      EXPECT_EQ(f.get(), nullptr) << "depth " << c.asked;
      continue;
    }
    ASSERT_NE(f.get(), nullptr) << "depth " << c.asked;
    EXPECT_EQ(depth_of(f.get()), c.depth) << "depth " << c.asked;
  }
}

TEST(GworldCreate, GreyDepthUsesTheStandardGreyTable) {
  Frame f(4, 4, 40);
  ASSERT_EQ(f.status(), 0);
  CTabHandle t = (*GetGWorldPixMap(f.get()))->pmTable;
  ASSERT_TRUE(t && *t);
  ASSERT_EQ((*t)->ctSize, 255);
  for (int i = 0; i <= 255; ++i) {
    const RGBColor& c = (*t)->ctTable[i].rgb;
    ASSERT_TRUE(c.red == c.green && c.green == c.blue) << "entry " << i;
  }
}

TEST(GworldCreate, NewBufferIsWhiteAndCallerKeepsPort) {
  CGrafPtr before = nullptr;
  GetGWorld(&before, nullptr);
  Frame f(7, 5);
  CGrafPtr after = nullptr;
  GetGWorld(&after, nullptr);
  EXPECT_EQ(after, before);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) ASSERT_EQ(f.pixel(x, y), kWhite) << x << "," << y;
}

TEST(GworldDispose, CurrentBufferIsNotLeftCurrent) {
  GWorldPtr w = nullptr;
  Rect r{0, 0, 4, 4};
  ASSERT_EQ(gworld_create(&w, &r, 32, nullptr), 0);
  // Makes the buffer current first, the case where disposing of it could leave the port pointing
  // at freed memory. The saved pointer is compared below but never followed.
  gworld_set(w, nullptr);
  GWorldPtr gone = w;
  gworld_dispose(&w);
  EXPECT_EQ(w, nullptr);
  CGrafPtr now = nullptr;
  GetGWorld(&now, nullptr);
  EXPECT_NE(now, gone);
  gworld_dispose(&w);  // a null variable is left alone
  gworld_dispose(nullptr);
}

TEST_F(Registry, ActiveRectangleFollowsTheRegistry) {
  Frame f(40, 30);
  EXPECT_EQ(gworld_get_width(f.get()), 40);
  EXPECT_EQ(gworld_get_height(f.get()), 30);
  f.set_rect(20, 10);
  EXPECT_EQ(gworld_get_width(f.get()), 20);
  EXPECT_EQ(gworld_get_height(f.get()), 10);
  gworld_forget_rect(f.get());
  EXPECT_EQ(gworld_get_width(f.get()), 40);
  f.set_rect(5, 5);
  gworld_clear_rects();
  EXPECT_EQ(gworld_get_height(f.get()), 30);
  Rect none = gworld_get_rect(nullptr);
  EXPECT_EQ(none.right, 0);
  EXPECT_EQ(gworld_get_width(nullptr), 0);
}

TEST_F(Registry, TwentyEntriesThenFull) {
  std::vector<std::unique_ptr<Frame>> frames;
  for (int i = 0; i < 21; ++i) frames.push_back(std::make_unique<Frame>(8, 8));
  // Rect takes top, left, bottom, right, so this is 3 wide and 2 high.
  Rect r{0, 0, 2, 3};
  for (int i = 0; i < 20; ++i) ASSERT_EQ(gworld_set_rect(frames[i]->get(), &r), 0) << i;
  // A full registry refuses a new buffer, which keeps its own width of 8, but still updates a
  // buffer it already holds, as frame 7 shows.
  EXPECT_EQ(gworld_set_rect(frames[20]->get(), &r), -1);
  EXPECT_EQ(gworld_get_width(frames[20]->get()), 8);
  Rect other{0, 0, 4, 4};
  EXPECT_EQ(gworld_set_rect(frames[7]->get(), &other), 0);
  EXPECT_EQ(gworld_get_width(frames[7]->get()), 4);
}

TEST_F(Registry, DisposingFreesTheEntry) {
  Rect r{0, 0, 2, 2};
  {
    Frame f(8, 8);
    gworld_set_rect(f.get(), &r);
    gworld_forget_rect(f.get());
    gworld_set_rect(f.get(), &r);
    int entries = 0;
    for (const auto& e : g_gworld_rects) entries += e.buffer == f.get();
    EXPECT_EQ(entries, 1);
  }
  // The Frame has gone at the closing brace. An entry that outlived its buffer could be matched to
  // a later buffer at the same address.
  for (const auto& e : g_gworld_rects) EXPECT_EQ(e.buffer, nullptr);
}

TEST_F(Registry, CopiesUseActiveRectangles) {
  Frame src(320, 240), dst(320, 240);
  src.fill(320, 240, [](int x, int) { return x < 160 ? kRed : kBlue; });
  // Plain copies do not scale: the destination's rectangle is the source's.
  dst.set_rect(160, 120);
  // Pixel (300, 200) lies outside the destination's own 160 by 120 rectangle, so finding blue
  // there shows that the source's rectangle was used.
  ASSERT_EQ(video_copybits_plain(src.get(), dst.get()), noErr);
  EXPECT_EQ(dst.pixel(300, 200), kBlue);
  // Scaled copies go into the destination's active rectangle: halved.
  Frame half(320, 240);
  half.set_rect(160, 120);
  ASSERT_EQ(video_copybits_scaled(src.get(), half.get()), noErr);
  EXPECT_EQ(half.pixel(40, 60), kRed);
  EXPECT_EQ(half.pixel(120, 60), kBlue);
  EXPECT_EQ(half.pixel(200, 200), kWhite);  // outside the rectangle: untouched
  // Moved by an offset (vertical, horizontal).
  Frame moved(320, 240);
  src.set_rect(10, 10);
  // Point holds the vertical part first: the 10 by 10 source corner moves 20 right and 5 down, so
  // (20, 5) is its first pixel and (19, 5) stays white.
  ASSERT_EQ(video_copybits_offset(src.get(), moved.get(), Point{5, 20}), noErr);
  EXPECT_EQ(moved.pixel(20, 5), kRed);
  EXPECT_EQ(moved.pixel(19, 5), kWhite);
  EXPECT_EQ(video_copybits_plain(nullptr, moved.get()), -1);
  EXPECT_EQ(video_copybits_scaled(src.get(), nullptr), -1);
}

TEST_F(Registry, CopyRefusesARectangleLargerThanItsBuffer) {
  Frame src(16, 16), dst(64, 64);
  // The copy has to compare the active rectangle with the real 16 by 16 bounds, or it would read
  // past the source's last row.
  src.set_rect(64, 64);
  EXPECT_NE(video_copybits_plain(src.get(), dst.get()), noErr);
  EXPECT_EQ(dst.pixel(40, 40), kWhite);
}

TEST(GworldBlend, MaskChoosesBetweenPictures) {
  Frame src(6, 4), dst(6, 4), mask(6, 4);
  src.fill(6, 4, [](int, int) { return rgb8{10, 20, 30}; });
  dst.fill(6, 4, [](int, int) { return rgb8{200, 100, 50}; }, 0xFF);
  mask.fill(6, 4, [](int x, int) { return x < 3 ? kWhite : kBlack; });
  ASSERT_EQ(gworld_blend_masked(src.get(), dst.get(), mask.get()), 0);
  // White mask pixels keep the destination's colour and black ones take the source's. Where the
  // mask is white the alpha is still cleared from 0xFF to 0.
  EXPECT_EQ(dst.pixel(0, 0), (rgb8{200, 100, 50}));
  EXPECT_EQ(dst.pixel(5, 3), (rgb8{10, 20, 30}));
  EXPECT_EQ(dst.alpha(1, 1), 0);
  // Grey: halfway, truncated.
  mask.fill(6, 4, [](int, int) { return rgb8{128, 0, 0}; });
  Frame d2(6, 4);
  d2.fill(6, 4, [](int, int) { return rgb8{200, 200, 200}; });
  gworld_blend_masked(src.get(), d2.get(), mask.get());
  float a = 128.0f / 255.0f;
  // a is about 0.502, giving 100.39 + 4.98 = 105.37, which is cut to 105.
  EXPECT_EQ(d2.pixel(2, 2).r, uint8_t(int(a * 200 + (1 - a) * 10)));
}

TEST(GworldBlend, RefusesBuffersSmallerThanTheSource) {
  Frame src(16, 16), dst(16, 16), mask(4, 4);
  EXPECT_EQ(gworld_blend_masked(src.get(), dst.get(), mask.get()), -1);
  Frame grey(16, 16, 40);
  EXPECT_EQ(gworld_blend_masked(src.get(), grey.get(), dst.get()), -1);
}

TEST(GworldDrawFile, NoImporterAnswersWithoutAMessage) {
  test_env::ProgramFolder folder;
  std::string path = folder.scratch() + "/notes.txt";
  test_env::write_file(path, "not a picture");
  FSSpec spec{};
  ASSERT_TRUE(fspath_set(&spec, path));
  AliasHandle alias = nullptr;
  ASSERT_EQ(NewAliasMinimal(&spec, &alias), noErr);
  GWorldPtr buffer = nullptr;
  EXPECT_EQ(video_draw_file(alias, &buffer), kNoImporterErr);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(video_draw_file(nullptr, &buffer), -1);
  DisposeHandle(reinterpret_cast<Handle>(alias));
}

// ---------------------------------------------------------------------------
// Converters

TEST(Converters, BottomUpBitmapsLandUpsideDown) {
  // Two rows of 2 pixels at 8 bytes a row (2 bytes padding), blue-green-red.
  const uint8_t dib24[16] = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12, 0xEE, 0xEE};
  const uint8_t dib32[16] = {1, 2, 3, 0x77, 4, 5, 6, 0x77, 7, 8, 9, 0x77, 10, 11, 12, 0x77};
  struct Case {
    const char* name;
    std::function<int16_t(GWorldPtr)> convert;
  } cases[] = {
      {"dib24", [&](GWorldPtr f) { return gworld_from_dib24(dib24, 8, f); }},
      {"dib32", [&](GWorldPtr f) { return gworld_from_dib32(dib32, 8, f); }},
  };
  for (const Case& c : cases) {
    Frame f(2, 2, 32);
    // White with alpha 0xFF makes pixels the converter leaves alone, or an alpha it does not
    // clear, show up below.
    f.fill(2, 2, [](int, int) { return kWhite; }, 0xFF);
    ASSERT_EQ(c.convert(f.get()), 0) << c.name;
    // The first row in memory is the bottom one, and its first pixel, bytes 1, 2, 3, is blue,
    // green, red; it therefore lands at (0, 1) as 3, 2, 1.
    EXPECT_EQ(f.pixel(0, 1), (rgb8{3, 2, 1})) << c.name;
    EXPECT_EQ(f.pixel(1, 1), (rgb8{6, 5, 4})) << c.name;
    EXPECT_EQ(f.pixel(0, 0), (rgb8{9, 8, 7})) << c.name;
    EXPECT_EQ(f.pixel(1, 0), (rgb8{12, 11, 10})) << c.name;
    EXPECT_EQ(f.alpha(0, 0), 0) << c.name;
    EXPECT_EQ(c.convert(nullptr), -1) << c.name;
  }
}

TEST(Converters, FiveBitChannelsExpand) {
  struct Case {
    uint16_t word;
    rgb8 want;
  } cases[] = {{0x7FFF, kWhite}, {0x7C00, kRed}, {0x001F, kBlue}, {0x0000, kBlack},
               {0x4000, rgb8{131, 0, 0}}};
  for (const Case& c : cases) {
    uint8_t bits[2];
    bytes_put_u16le(bits, c.word);
    Frame f(1, 1);
    ASSERT_EQ(gworld_from_dib16(bits, 2, f.get()), 0);
    EXPECT_EQ(f.pixel(0, 0), c.want) << std::hex << c.word;
  }
  Frame f16(1, 1, 16);
  uint8_t bits[2] = {0, 0};
  EXPECT_EQ(gworld_from_dib16(bits, 2, f16.get()), -1);
}

TEST(Converters, PackedByOutputFormat) {
  Frame f(2, 1);
  f.fill(2, 1, [](int x, int) { return x == 0 ? kRed : kBlack; });
  uint8_t out[6];
  struct Case {
    uint8_t format;
    uint8_t first[3];
  } cases[] = {{2, {0, 0, 255}}, {1, {255, 0, 0}}};
  for (const Case& c : cases) {
    // Format 2 packs blue, green, red and format 1 red, green, blue, so pure red comes out as 0,
    // 0, 255 or 255, 0, 0.
    g_proc_setting.set_output_format(c.format);
    ASSERT_EQ(gworld_to_packed24(f.get(), out), 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), std::vector<uint8_t>(c.first, c.first + 3))
        << "format " << int(c.format);
  }
  // A RealVideo frame is read only for RealVideo output.
  const uint8_t frame[6] = {30, 20, 10, 60, 50, 40};
  Frame dst(2, 1);
  g_proc_setting.set_output_format(1);
  EXPECT_EQ(gworld_from_rm_frame(frame, dst.get()), 0);
  // With format 1 the call succeeds without touching the frame, which is still white from its
  // creation.
  EXPECT_EQ(dst.pixel(0, 0), kWhite);
  g_proc_setting.set_output_format(2);
  EXPECT_EQ(gworld_from_rm_frame(frame, dst.get()), 0);
  EXPECT_EQ(dst.pixel(0, 0), (rgb8{10, 20, 30}));
  EXPECT_EQ(gworld_from_rm_frame(nullptr, dst.get()), -1);
  g_proc_setting.set_output_format(1);
}

TEST(Converters, FlipSwapAndBitmapsOut) {
  Frame src(3, 2), dst(3, 2);
  src.fill(3, 2, [](int x, int y) { return rgb8{uint8_t(x), uint8_t(y), 7}; }, 9);
  ASSERT_EQ(gworld_flip_swap(src.get(), dst.get()), 0);
  // Reversed bytes: alpha <- blue, red <- green, green <- red, blue <- alpha.
  EXPECT_EQ(dst.alpha(2, 1), 7);
  // Row 1 comes from source row 0, whose pixel is alpha 9, red 2, green 0, blue 7; read backwards
  // that is 7, 0, 2, 9.
  EXPECT_EQ(dst.pixel(2, 1), (rgb8{0, 2, 9}));
  // A smaller destination is written only where it has room.
  Frame small(2, 1);
  EXPECT_EQ(gworld_flip_swap(src.get(), small.get()), 0);
  Frame dib(3, 2);
  ASSERT_EQ(gworld_to_dib32(src.get(), dib.get()), 0);
  uint8_t* p = dib.at(1, 0);  // from source row 1
  // Bytes are blue, green, red, then 0: the source alpha of 9 is dropped.
  EXPECT_EQ(p[0], 7);
  EXPECT_EQ(p[1], 1);
  EXPECT_EQ(p[2], 1);
  EXPECT_EQ(p[3], 0);
  Frame a16(2, 2, 16), b16(2, 2, 16);
  a16.at(0, 0)[0] = 0x12;
  a16.at(0, 0)[1] = 0x34;
  ASSERT_EQ(gworld_to_dib16(a16.get(), b16.get()), 0);
  EXPECT_EQ(b16.at(0, 1)[0], 0x34);
  EXPECT_EQ(b16.at(0, 1)[1], 0x12);
  EXPECT_EQ(gworld_to_dib16(src.get(), b16.get()), -1);
}

TEST(Converters, InvertedGrey) {
  Frame g(3, 2, 40);
  g.at(0, 0)[0] = 0;
  g.at(2, 1)[0] = 200;
  uint8_t out[6];
  ASSERT_EQ(gworld_to_inverted_gray8(g.get(), out), 0);
  EXPECT_EQ(out[0], 255);
  // The output has no row padding: column 2 of row 1 is byte 1 x 3 + 2 = 5, holding 255 - 200 =
  // 55.
  EXPECT_EQ(out[5], 55);
}

TEST(Accumulation, AveragesRoundingDown) {
  gworld_accum acc;
  ASSERT_EQ(gworld_accum_create(&acc, 2, 2, 0), 0);
  Frame f(2, 2);
  EXPECT_EQ(gworld_accum_average(&acc, f.get()), -1);  // nothing added yet
  EXPECT_EQ(f.pixel(0, 0), kWhite);
  for (uint8_t red : {10, 11, 13}) {
    f.fill(2, 2, [&](int, int) { return rgb8{red, 255, 0}; });
    ASSERT_EQ(gworld_accum_add(&acc, f.get()), 0);
  }
  EXPECT_EQ(acc.count, 3);
  ASSERT_EQ(gworld_accum_average(&acc, f.get()), 0);
  // (10 + 11 + 13) / 3 = 11.33 is cut to 11.
  EXPECT_EQ(f.pixel(1, 1), (rgb8{11, 255, 0}));
  EXPECT_EQ(gworld_accum_dispose(&acc), 0);
  EXPECT_EQ(acc.sums, nullptr);
  // A second dispose finds no sums and answers -1 rather than freeing twice.
  EXPECT_EQ(gworld_accum_dispose(&acc), -1);
  EXPECT_EQ(gworld_accum_create(&acc, -1, 2, 0), -1);
  EXPECT_EQ(gworld_accum_create(nullptr, 1, 1, 0), -1);
}

TEST(Accumulation, FrameLargerThanTheSumsStaysInside) {
  gworld_accum acc;
  ASSERT_EQ(gworld_accum_create(&acc, 2, 2, 0), 0);
  Frame big(50, 50);
  EXPECT_EQ(gworld_accum_add(&acc, big.get()), 0);
  // A new frame is white, so one add leaves 255 in the first sum. Pixels beyond the 2 by 2 sums
  // must be skipped, not written past the array.
  EXPECT_EQ(acc.sums[0], 255);
  gworld_accum_dispose(&acc);
}

// Hue runs from 0 to 1 and both ends are red, while 1.5 is out of range and gives 0. With no
// saturation the hue does not matter: lightness 0.5 is 127.5, cut to 0x7F.
TEST(HslToRgb, Cases) {
  struct Case {
    float h, s, l;
    uint32_t pixel;
  } cases[] = {
      {0.0f, 1.0f, 0.5f, 0x00FF0000}, {1.0f, 1.0f, 0.5f, 0x00FF0000},
      {2.0f / 6, 1.0f, 0.5f, 0x0000FF00}, {4.0f / 6, 1.0f, 0.5f, 0x000000FF},
      {0.3f, 1.0f, 0.0f, 0},          {0.3f, 0.0f, 0.5f, 0x007F7F7F},
      {0.3f, 0.0f, 1.0f, 0x00FFFFFF}, {1.5f, 1.0f, 0.5f, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hsl_to_rgb(c.h, c.s, c.l), c.pixel) << c.h << " " << c.s << " " << c.l;
}
