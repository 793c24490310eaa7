// The compressed preview's frames decoded on the workers: what a decompression
// sequence draws never depends on how many workers convert the decoded picture.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/parallel.h"
#include "platform/quicktime/icm.h"
#include "icm_sequence.h"

namespace {

// Gradients, a sliding bar and fine texture, so that neighbouring rows differ.
void draw(GWorldPtr g, int w, int h, int n) {
  paint_pixels(g, w, h, [&](int x, int y, uint8_t* p) {
    const bool bar = ((x + n * 5) / 19) % 4 == 0;
    p[0] = 0;
    p[1] = uint8_t(bar ? 230 : x * 255 / w);
    p[2] = uint8_t(bar ? 40 : (y * 255 / h) ^ (y & 1 ? 0x20 : 0));
    p[3] = uint8_t(((x ^ y) & 4 ? 90 : 20) + n * 7);
  });
}

// Every frame as the destination shows it, with `workers` workers.
std::vector<std::string> decode(const coded_sequence& c, int w, int h, int depth, bool async, int workers) {
  parallel_set_workers(workers);
  std::vector<std::string> shown = decompress_sequence(c, w, h, depth, async);
  parallel_set_workers(0);
  return shown;
}

// Large frames of a 4:2:0 decoder are converted in bands; the others whole. Either
// way, one worker's picture is every worker count's picture.
TEST(decompress_sequence, the_after_frame_is_the_same_for_any_number_of_workers) {
  struct size_case {
    int w, h;
  };
  const size_case sizes[] = {
      {640, 480},  // in bands
      {648, 486},  // in bands of rows that are not whole vectors
      {320, 240},  // whole
      {176, 144},
  };
  for (const char* type : {"avc1", "mp4v", "jpeg"}) {
    for (const size_case& s : sizes) {
      coded_sequence c;
      compress_sequence(bytes_get_u32be(type), 24, s.w, s.h, 4, draw, &c);
      ASSERT_EQ(c.frames.size(), 4u);
      for (int depth : {32, 16}) {
        for (bool async : {true, false}) {
          SCOPED_TRACE(std::string(type) + " " + std::to_string(s.w) + "x" + std::to_string(s.h) + " into " +
                       std::to_string(depth) + " bits" + (async ? ", asynchronously" : ""));
          const std::vector<std::string> one = decode(c, s.w, s.h, depth, async, 1);
          ASSERT_EQ(one.size(), c.frames.size());
          // Not a blank picture: the frames differ from each other.
          EXPECT_NE(one[0], one[3]);
          for (int workers : {2, 3, 8}) {
            const std::vector<std::string> many = decode(c, s.w, s.h, depth, async, workers);
            ASSERT_EQ(many.size(), one.size());
            for (size_t n = 0; n < one.size(); ++n)
              EXPECT_TRUE(many[n] == one[n]) << "frame " << n << " with " << workers << " workers";
          }
        }
      }
    }
  }
}

}  // namespace
