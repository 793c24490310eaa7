// The Sorenson compressor's version-1 watermark drawn over the frames a sequence
// is given, and records that do not fit their frame or their own size.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/bytes.h"
#include "platform/quicktime/icm.h"
#include "platform/toolbox/memory.h"

namespace {

// Width and height differ, so a swap of the two shows up in the tests; one frame is 128 pixels.
constexpr int kW = 16, kH = 8;

// Builds a watermark record as six little-endian 32-bit words followed by one grey byte per pixel.
// Nothing compares w times h with the number of grey bytes, which lets the cases below claim a
// picture larger than the data behind it.
std::vector<uint8_t> record(uint32_t strength, uint32_t clear, uint32_t w, uint32_t h, uint32_t x, uint32_t y,
                            const std::vector<uint8_t>& grey) {
  std::vector<uint8_t> r(24);
  for (int i = 0; i < 6; ++i) bytes_put_u32le(r.data() + 4 * i, std::vector<uint32_t>{strength, clear, w, h, x, y}[i]);
  r.insert(r.end(), grey.begin(), grey.end());
  return r;
}

// One frame of grey 100 through an uncompressed sequence with `mark`: its RGB bytes.
std::vector<uint8_t> compress_with(const std::vector<uint8_t>& mark) {
  GWorldPtr g = nullptr;
  // Rect runs top, left, bottom, right, hence height before width.
  Rect r{0, 0, kH, kW};
  EXPECT_EQ(NewGWorld(&g, 32, &r, nullptr, nullptr, 0), noErr);
  PixMapHandle pm = GetGWorldPixMap(g);
  for (int y = 0; y < kH; ++y) {
    // The top two bits of rowBytes are flags, so they are masked off before it serves as the row
    // stride.
    uint8_t* row = reinterpret_cast<uint8_t*>((*pm)->baseAddr) + y * ((*pm)->rowBytes & 0x3FFF);
    // Each 32-bit pixel is alpha, red, green, blue in memory order.
    for (int x = 0; x < kW; ++x) row[4 * x] = 255, row[4 * x + 1] = row[4 * x + 2] = row[4 * x + 3] = 100;
  }
  Handle desc = NewHandle(0);
  ImageSequence seq = 0;
  EXPECT_EQ(CompressSequenceBegin(&seq, pm, nullptr, &r, nullptr, 24, FOUR_CC("raw "), nullptr, codecNormalQuality,
                                  codecNormalQuality, 0, nullptr, 0, reinterpret_cast<ImageDescriptionHandle>(desc)),
            noErr);
  // An empty mark passes a size of 0, which gives the plain frame the second test compares
  // against.
  EXPECT_EQ(SetCSequenceWatermark(seq, mark.data(), int32_t(mark.size())), noErr);
  int32_t max = 0;
  EXPECT_EQ(GetMaxCompressionSize(pm, &r, 24, codecLosslessQuality, FOUR_CC("raw "), nullptr, &max), noErr);
  std::vector<char> buf(static_cast<size_t>(max));
  int32_t size = 0;
  uint8_t sim = 0;
  EXPECT_EQ(CompressSequenceFrame(seq, pm, &r, codecFlagForceKeyFrame, buf.data(), &size, &sim, nullptr), noErr);
  CDSequenceEnd(seq);
  DisposeGWorld(g);
  DisposeHandle(desc);
  // The buffer has the worst-case size; only the bytes the compressor reported are kept.
  return std::vector<uint8_t>(buf.begin(), buf.begin() + size);
}

TEST(IcmWatermark, ThePictureIsDrawnAtItsStrengthExceptWhereItIsClear) {
  // 3 x 2 at (2, 1), 255 white: white, clear, clear / clear, white, white (0,
  // black, is the clear value); half strength.
  const auto out = compress_with(record(50, 0, 3, 2, 2, 1, {255, 0, 0, 0, 255, 255}));
  // Three bytes a pixel and no row padding, 384 in all, which the indexing in px relies on.
  ASSERT_EQ(out.size(), size_t(kW * kH * 3));
  // Reads the red byte alone, which is enough where the picture and the mark are both grey.
  auto px = [&](int x, int y) { return out[size_t(y * kW + x) * 3]; };
  // Integer division makes this 100 + 77 = 177.
  const int white = 100 + (255 - 100) / 2;
  EXPECT_EQ(px(2, 1), white);
  EXPECT_EQ(px(3, 1), 100);
  EXPECT_EQ(px(4, 1), 100);
  EXPECT_EQ(px(2, 2), 100);
  EXPECT_EQ(px(3, 2), white);
  EXPECT_EQ(px(4, 2), white);
  EXPECT_EQ(px(0, 0), 100);
  EXPECT_EQ(px(5, 1), 100);
}

TEST(IcmWatermark, ARecordThatDoesNotFitIsHeldToTheFrameOrLeftOut) {
  // In the wrapping case 0x10000 * 0x10000 is 2^32, which is 0 in 32 bits. The mark off the right
  // edge starts at column 14 and is 4 wide, so only columns 14 and 15 can change.
  struct bad_case {
    const char* what;
    std::vector<uint8_t> rec;
    int changed;  // pixels that differ from the plain frame
  } cases[] = {
      {"picture larger than its bytes", record(100, 0, 1000, 1000, 0, 0, {255, 255, 255}), 0},
      {"width times height wraps", record(100, 0, 0x10000, 0x10000, 0, 0, {255}), 0},
      {"placed past the frame", record(100, 0, 2, 1, 4000, 2, {255, 255}), 0},
      {"running off the right edge", record(100, 0, 4, 1, kW - 2, 0, {255, 255, 255, 255}), 2},
      {"shorter than its header", std::vector<uint8_t>(10, 0), 0},
      {"strength past 100", record(1000, 0, 1, 1, 0, 0, {255}), 1},
  };
  const auto plain = compress_with({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto out = compress_with(c.rec);
    ASSERT_EQ(out.size(), plain.size());
    int changed = 0;
    // Steps a pixel at a time and compares red bytes.
    for (size_t i = 0; i < out.size(); i += 3) changed += out[i] != plain[i];
    EXPECT_EQ(changed, c.changed);
    if (std::string(c.what) == "strength past 100") EXPECT_EQ(out[0], 255) << "held to full strength";
  }
}

}  // namespace
