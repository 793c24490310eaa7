/*
 * Checks how color_histogram gathers pixels and single colours into counted entries, and what it
 * does when there are no nodes left for new ones. Colours go in through add_frame or add_color and
 * come back through get_colors as a sorted color_list, which the fixture copies into a vector. The
 * nodes come from a pool shared through color_list, so its size affects the whole test. Tests that
 * need a small pool release it and call set_allocation before they build the histogram.
 */
#include <gtest/gtest.h>

#include <vector>

#include "processing/palette/color_histogram.h"
#include "palette_test_util.h"

using ptest::Frame;

namespace {

class Histogram : public ::testing::Test {
 protected:
  void SetUp() override { color_list::set_allocation(50000, 1); }
  // The list is emptied before the pool that its nodes belong to is released.
  void TearDown() override {
    out.clear();
    color_list::pool().release();
  }
  std::vector<color_entry> colors(color_histogram& h) {
    h.get_colors(out);
    std::vector<color_entry> v;
    for (auto* n = out.begin(); n != out.end(); n = n->next) v.push_back(n->entry);
    return v;
  }
  color_list out;
};

}  // namespace

TEST_F(Histogram, OneColourFrameGivesOneEntryCountingTheSamples) {
  Frame f(10, 10);
  f.fill([](int, int) { return ptest::rgb{9, 8, 7}; });
  color_histogram h(8, 8, 8, false);
  h.add_frame(f.get(), Rect{0, 0, 10, 10}, 1, 3);  // pixels 1, 4, ..., 97
  auto v = colors(h);
  ASSERT_EQ(v.size(), 1u);
  // (97 - 1) / 3 + 1 = 33 pixels are visited, and the count covers those rather than the 100 in
  // the frame.
  EXPECT_EQ(v[0].count, 33u);
  EXPECT_EQ(v[0].red, 9);
}

TEST_F(Histogram, OrderIsByRedThenBlueThenGreen) {
  color_histogram h(8, 8, 8, false);
  // Added out of order, so the result shows sorting: the higher red comes first, and for equal red
  // the lower green.
  h.add_color(color_entry{0, 5, 0, 1, 1.0f});
  h.add_color(color_entry{0, 2, 0, 1, 1.0f});
  h.add_color(color_entry{1, 0, 0, 1, 1.0f});
  auto v = colors(h);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].red, 1);
  EXPECT_EQ(v[1].green, 2);
  EXPECT_EQ(v[2].green, 5);
}

TEST_F(Histogram, MeanWeightPerPixel) {
  color_histogram h(8, 8, 8, true);
  for (float w : {0.25f, 0.25f, 0.0025f}) h.add_color(color_entry{3, 3, 3, 1, w});
  auto v = colors(h);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].count, 3u);
  // The weight is the mean over the pixels: 0.5025 / 3 = 0.1675.
  EXPECT_NEAR(v[0].weight, 0.1675f, 1e-6);
}

TEST_F(Histogram, ActivityWeightsOfFlatBusyAndEdgePixels) {
  Frame flat(16, 16), busy(16, 16);
  flat.fill([](int, int) { return ptest::rgb{50, 50, 50}; });
  busy.fill([](int x, int y) { return ptest::rgb{0, uint8_t((x + y) % 2 ? 255 : 0), 0}; });
  auto weight = [](const Frame& f, int x, int y) {
    PixMapHandle pm = GetGWorldPixMap(f.get());
    // The top bit of a PixMap's row bytes is a flag, so it is masked off before the value is used
    // as a stride.
    return color_histogram::activity_weight(reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)),
                                            GetPixRowBytes(pm) & 0x7FFF, 16, 16, x, y);
  };
  EXPECT_FLOAT_EQ(weight(flat, 3, 3), 0.25f);
  EXPECT_FLOAT_EQ(weight(busy, 3, 3), 0.0025f);
  // Pixels in the last column or row get the flat weight of 0.25 even in the busy frame.
  EXPECT_FLOAT_EQ(weight(busy, 15, 3), 0.25f);  // last column: no sample
  EXPECT_FLOAT_EQ(weight(busy, 3, 15), 0.25f);  // last row
}

TEST_F(Histogram, FullPoolDropsNewColoursButKeepsCounting) {
  color_list::pool().release();
  color_list::set_allocation(2, 1);
  // With all minimum depths at 8 no precision can be given up, so the third colour is dropped. The
  // first still has its node and grows to 1 + 4 = 5.
  color_histogram h(8, 8, 8, false);
  h.add_color(color_entry{1, 1, 1, 1, 1.0f});
  h.add_color(color_entry{2, 2, 2, 1, 1.0f});
  h.add_color(color_entry{3, 3, 3, 1, 1.0f});
  EXPECT_TRUE(h.full());
  h.add_color(color_entry{1, 1, 1, 4, 1.0f});
  h.add_color(color_entry{4, 4, 4, 1, 1.0f});
  EXPECT_TRUE(h.full());
  auto v = colors(h);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[1].red, 1);
  EXPECT_EQ(v[1].count, 5u);
}

TEST_F(Histogram, StepLargerThanTheFrameVisitsOnlyTheStart) {
  Frame f(4, 4);
  f.fill([](int x, int y) { return ptest::rgb{uint8_t(x), uint8_t(y), 0}; });
  color_histogram h(8, 8, 8, false);
  h.add_frame(f.get(), Rect{0, 0, 4, 4}, 6, 100);
  auto v = colors(h);
  ASSERT_EQ(v.size(), 1u);
  // Start index 6 in a frame 4 wide is x = 2, y = 1. The next index, 106, is past the 16 pixels.
  EXPECT_EQ(v[0].red, 2);
  EXPECT_EQ(v[0].green, 1);
}

// Minimum depths below 8 let an exhausted pool coarsen the histogram instead of
// dropping colours: blue goes first, then red, each giving a key bit to green, and
// colours that become equal are merged.
TEST_F(Histogram, LoweringThePrecisionMergesColoursInsteadOfDroppingThem) {
  color_list::pool().release();
  color_list::set_allocation(2, 1);
  color_histogram h(7, 8, 7, false);
  h.add_color(color_entry{0, 10, 0, 1, 1.0f});
  h.add_color(color_entry{0, 10, 1, 1, 1.0f});
  // At 7 blue bits the first two colours merge into (0, 10, 0) with count 2, which frees a node
  // for this one.
  h.add_color(color_entry{1, 10, 0, 1, 1.0f});  // no node: blue drops to 7 bits
  EXPECT_EQ(h.bits(2), 7);
  EXPECT_EQ(h.bits(0), 8);
  h.add_color(color_entry{1, 10, 1, 1, 1.0f});  // equal to (1, 10, 0) at 7 blue bits
  // Blue is already at its minimum, so red gives way: reds 0 and 1 merge with count 2 + 2 = 4.
  h.add_color(color_entry{2, 10, 0, 1, 1.0f});  // no node: red drops to 7 bits
  EXPECT_EQ(h.bits(0), 7);
  EXPECT_FALSE(h.full());
  h.add_color(color_entry{4, 10, 0, 1, 1.0f});  // nothing may drop further
  EXPECT_TRUE(h.full());
  h.add_color(color_entry{3, 10, 0, 2, 1.0f});  // (2, 10, 0) at 7 red bits: counted
  auto v = colors(h);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].red, 2);
  EXPECT_EQ(v[0].count, 3u);
  EXPECT_EQ(v[1].red, 0);
  EXPECT_EQ(v[1].blue, 0);
  EXPECT_EQ(v[1].count, 4u);
}

TEST_F(Histogram, GreenDropsUntilTheNewColourFits) {
  color_list::pool().release();
  color_list::set_allocation(1, 1);
  color_histogram h(8, 6, 8, true);
  h.add_color(color_entry{5, 1, 5, 1, 0.25f});
  // Greens 1 and 2 become 0 and 1 when one bit is cut, and both 0 when two are. The drop therefore
  // goes on to 6 bits, the minimum, and the colours share the only node.
  h.add_color(color_entry{5, 2, 5, 1, 0.25f});  // 7 bits still apart, 6 bits equal
  EXPECT_EQ(h.bits(1), 6);
  EXPECT_FALSE(h.full());
  auto v = colors(h);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].green, 0);
  EXPECT_EQ(v[0].count, 2u);
  EXPECT_FLOAT_EQ(v[0].weight, 0.25f);
}
