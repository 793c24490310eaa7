// The encoders' input frames: the frames an encoder may keep instead of copying
// must give the packets a copied frame gives, and a frame the encoder holds must
// never be written with the next frame's pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/quicktime/icm.h"
#include "icm_sequence.h"
#include "support/test_pattern.h"

namespace {

// Consecutive frames unlike each other: the pattern moves and every other frame
// has its colours inverted, with texture in every row.
void frame_pixel(int x, int y, int n, int w, int h, uint8_t* p) {
  p[0] = 0;
  test_pattern::pixel((x + 9 * n) * test_pattern::kWidth / w % test_pattern::kWidth,
                      y * test_pattern::kHeight / h, n, p + 1);
  for (int k = 1; k < 4; ++k) p[k] = uint8_t((n & 1 ? 255 - p[k] : p[k]) ^ ((x * 5 + y * 3 + n) & 7));
}

void paint(GWorldPtr g, int w, int h, int n) {
  paint_pixels(g, w, h, [&](int x, int y, uint8_t* p) { frame_pixel(x, y, n, w, h, p); });
}

OSType type_of(const char* t) { return bytes_get_u32be(reinterpret_cast<const uint8_t*>(t)); }

struct size_case {
  int width, height;
};

// Sizes the encoders keep their frames at, and sizes they always copy at (not
// whole macroblocks, odd).
const size_case kSizes[] = {{320, 240}, {640, 480}, {1280, 720}, {648, 486}, {322, 242}, {321, 243}, {16, 16}};
const char* const kTypes[] = {"mp4v", "avc1", "jpeg"};

TEST(CompressInputFrames, KeptFramesGiveTheCopiedFramesPackets) {
  for (const char* type : kTypes)
    for (const size_case& c : kSizes) {
      const bool odd = (c.width | c.height) & 1;
      if (odd && std::string(type) == "avc1") continue;  // its encoder takes even sizes only
      SCOPED_TRACE(std::string(type) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
      coded_sequence kept, copied;
      compress_sequence(type_of(type), 24, c.width, c.height, 5, paint, &kept);
      icm_set_input_frames_kept(false);
      compress_sequence(type_of(type), 24, c.width, c.height, 5, paint, &copied);
      icm_set_input_frames_kept(true);
      ASSERT_EQ(kept.frames.size(), 5u);
      ASSERT_EQ(copied.frames.size(), kept.frames.size());
      for (size_t n = 0; n < kept.frames.size(); ++n) {
        EXPECT_FALSE(kept.frames[n].empty()) << "frame " << n;
        EXPECT_TRUE(kept.frames[n] == copied.frames[n]) << "frame " << n;
      }
    }
}

// Mean difference per channel between a decoded frame (xRGB rows) and source frame n.
double difference(const std::string& shown, int n, int w, int h) {
  long total = 0;
  uint8_t p[4];
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      frame_pixel(x, y, n, w, h, p);
      const auto* q = reinterpret_cast<const uint8_t*>(shown.data()) + (size_t(y) * size_t(w) + size_t(x)) * 4;
      for (int k = 1; k < 4; ++k) total += std::abs(int(q[k]) - int(p[k]));
    }
  return double(total) / (3.0 * w * h);
}

// Each decoded frame shows its own source, not the one given after it nor the
// one before. The run-length encoder holds the last frame given as the one the
// next is coded against, so a held frame written with the next frame's pixels
// shows there.
TEST(CompressInputFrames, EachPacketShowsItsOwnFrame) {
  for (const char* type : {"mp4v", "avc1", "jpeg", "rle "})
    for (const size_case& c : {size_case{640, 480}, size_case{320, 240}}) {
      SCOPED_TRACE(std::string(type) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
      coded_sequence coded;
      compress_sequence(type_of(type), 24, c.width, c.height, 6, paint, &coded);
      const std::vector<std::string> shown = decompress_sequence(coded, c.width, c.height, 32, false);
      ASSERT_EQ(shown.size(), 6u);
      for (int n = 0; n < 6; ++n) {
        const double own = difference(shown[size_t(n)], n, c.width, c.height);
        EXPECT_LT(own, 12.0) << "frame " << n;
        for (int other : {n - 1, n + 1}) {
          if (other < 0 || other >= 6) continue;
          EXPECT_LT(own * 4, difference(shown[size_t(n)], other, c.width, c.height)) << "frame " << n << " against " << other;
        }
      }
    }
}

}  // namespace
