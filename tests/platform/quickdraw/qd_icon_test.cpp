#include <gtest/gtest.h>

#include <vector>

#include "qd_scratch_resfile.h"
#include "qd_test_util.h"

using namespace qdtest;

namespace {

struct Bytes {
  std::vector<uint8_t> v;
  void u16(int x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
  }
  void u32(uint32_t x) {
    u16(int(x & 0xFFFF));
    u16(int(x >> 16));
  }
  void rect(int t, int l, int b, int r) {
    u16(t);
    u16(l);
    u16(b);
    u16(r);
  }
};

// A 4 x 2 icon of 8-bit pixels (entries 0 red, 1 blue) whose mask keeps the left
// two columns.
std::vector<uint8_t> icon_bytes(int declared_height = 2) {
  Bytes b;
  b.u32(0);
  b.u16(0x8000 | 4);
  b.rect(0, 0, declared_height, 4);
  b.u16(0);
  b.u16(0);
  b.u32(0);
  b.u32(72 << 16);
  b.u32(72 << 16);
  b.u16(0);
  b.u16(8);
  b.u16(1);
  b.u16(8);
  b.u32(0);
  b.u32(0);
  b.u32(0);
  b.u32(0);  // mask bitmap
  b.u16(2);
  b.rect(0, 0, 2, 4);
  b.u32(0);  // black-and-white bitmap
  b.u16(2);
  b.rect(0, 0, 2, 4);
  b.u32(0);  // data handle
  for (int row = 0; row < 2; ++row) {
    b.v.push_back(0xC0);  // mask: left two pixels
    b.v.push_back(0);
  }
  for (int row = 0; row < 2; ++row) {
    b.v.push_back(0xF0);
    b.v.push_back(0);
  }
  b.u32(0);
  b.u16(0);
  b.u16(1);  // two entries
  b.u16(0);
  b.u16(0xFFFF);
  b.u16(0);
  b.u16(0);
  b.u16(1);
  b.u16(0);
  b.u16(0);
  b.u16(0xFFFF);
  for (int row = 0; row < 2; ++row)
    for (int x = 0; x < 4; ++x) b.v.push_back(uint8_t(x & 1));
  return b.v;
}

class ColourIcons : public ::testing::Test {
 protected:
  void add(int16_t id, const std::vector<uint8_t>& bytes) { file_.add(FOUR_CC("cicn"), id, bytes); }
  ScratchResFile file_{"icons"};
};

}  // namespace

TEST_F(ColourIcons, PlotsThroughTheMaskAndScales) {
  ASSERT_TRUE(file_.ok());
  add(201, icon_bytes());
  CIconHandle icon = GetCIcon(201);
  ASSERT_NE(icon, nullptr);
  World w(8, 4, 32);
  UsePort use(w.w);
  Rect all = w.bounds();
  EraseRect(&all);
  Rect at{0, 0, 2, 4};
  PlotCIcon(&at, icon);
  EXPECT_EQ(pixel(w, 0, 0), rgb(255, 0, 0));
  EXPECT_EQ(pixel(w, 1, 1), rgb(0, 0, 255));
  EXPECT_EQ(pixel(w, 2, 0), rgb(255, 255, 255));  // masked off
  Rect big{0, 0, 4, 8};
  EraseRect(&all);
  PlotCIcon(&big, icon);
  // Enlarged smoothly: the left column stays mostly red, the next mostly blue.
  EXPECT_GT(pixel(w, 0, 3) >> 16, pixel(w, 0, 3) & 0xFF);
  EXPECT_GT(pixel(w, 3, 0) & 0xFF, pixel(w, 3, 0) >> 16);
  EXPECT_EQ(pixel(w, 4, 0), rgb(255, 255, 255));  // the mask grew with it
  EXPECT_EQ(pixel(w, 7, 3), rgb(255, 255, 255));
  DisposeCIcon(icon);
}

TEST_F(ColourIcons, MissingOrInconsistentIconsAreRefused) {
  EXPECT_EQ(GetCIcon(999), nullptr);
  add(202, icon_bytes(40));  // claims more rows than the resource holds
  EXPECT_EQ(GetCIcon(202), nullptr);
  auto cut = icon_bytes();
  cut.resize(60);
  add(203, cut);
  EXPECT_EQ(GetCIcon(203), nullptr);
}
