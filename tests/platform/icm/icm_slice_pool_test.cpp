// Slices coded on the program's worker pool: the packets must be those the
// library's own slice threads give, whatever the number of workers that take the
// slices.
#include <gtest/gtest.h>

#include <string>

#include "platform/bytes.h"
#include "platform/parallel.h"
#include "platform/quicktime/icm.h"
#include "icm_sequence.h"
#include "support/test_pattern.h"

namespace {

// Frames that move and change, with texture in every row, so each slice has work.
void paint(GWorldPtr g, int w, int h, int n) {
  paint_pixels(g, w, h, [&](int x, int y, uint8_t* p) {
    p[0] = 0;
    test_pattern::pixel((x + 7 * n) * test_pattern::kWidth / w % test_pattern::kWidth,
                        (y + 3 * n) * test_pattern::kHeight / h % test_pattern::kHeight, n, p + 1);
  });
}

OSType type_of(const char* t) { return bytes_get_u32be(reinterpret_cast<const uint8_t*>(t)); }

TEST(SlicesOnPool, PacketsAreTheLibraryThreadsPackets) {
  struct size_case {
    int width, height;
  };
  // One slice, several, several that are not whole macroblocks, many.
  const size_case sizes[] = {{320, 240}, {640, 480}, {648, 486}, {1280, 720}};
  for (const char* type : {"mp4v", "jpeg", "avc1"})
    for (const size_case& c : sizes)
      for (int workers : {0, 2}) {
        SCOPED_TRACE(std::string(type) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                     " workers " + std::to_string(workers));
        coded_sequence library, pool;
        icm_set_slices_on_pool(false);
        compress_sequence(type_of(type), 24, c.width, c.height, 4, paint, &library);
        icm_set_slices_on_pool(true);
        parallel_set_workers(workers);
        compress_sequence(type_of(type), 24, c.width, c.height, 4, paint, &pool);
        parallel_set_workers(0);
        ASSERT_EQ(library.frames.size(), 4u);
        ASSERT_EQ(pool.frames.size(), library.frames.size());
        for (size_t n = 0; n < pool.frames.size(); ++n) {
          EXPECT_FALSE(pool.frames[n].empty()) << "frame " << n;
          EXPECT_TRUE(pool.frames[n] == library.frames[n]) << "frame " << n;
        }
      }
}

}  // namespace
