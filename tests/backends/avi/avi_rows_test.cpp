// Uncompressed 24-bit frames whose rows are not a multiple of four bytes wide.
#include <gtest/gtest.h>

#include "avi_oracle.h"
#include "backends/avi/avi_output.h"
#include "platform/toolbox/fspath.h"
#include "support/test_env.h"

namespace {

// The writer is given packed rows of 5 * 3 = 15 bytes and has to add one pad byte to each. The
// padding is checked in the file's bytes, and the decoded picture shows that it does not shift the
// pixels.
TEST(AviRows, OddWidthRowsArePaddedToFourBytes) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  test_env::ProgramFolder folder;
  const int w = 5, h = 3, frames = 2;
  std::string path = folder.scratch() + "/odd.avi";
  FSSpec spec{};
  ASSERT_TRUE(fspath_set(&spec, path));
  avi_output out(spec);
  out.set_main_header({66666, avi_flag_has_index, 0, 1, w, h});
  avi_stream_info vi;
  vi.type = FOUR_CC("vids");
  vi.handler = FOUR_CC("raw ");
  vi.scale = 1;
  vi.rate = 15;
  vi.frame = {0, 0, w, h};
  avi_bitmap_header bh;
  bh.width = w;
  bh.height = h;
  bh.bit_count = 24;
  bh.compression = FOUR_CC("raw ");
  int32_t v = -1;
  out.add_stream(&v, vi, bh);
  out.open();
  out.begin_movi();
  std::string expected;
  for (int n = 0; n < frames; ++n) {
    std::string frame;  // top-down R, G, B, rows packed
    // Colours depend on x, y and the frame number, so a shifted row or a swapped frame changes the
    // result.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) frame += {char(40 * x + n), char(60 * y), char(10 + x + y)};
    expected += frame;
    out.write_video_chunk(v, uint32_t(frame.size()), frame.data(), true);
  }
  out.end_movi();
  out.close();
  // Each frame chunk holds three rows of 16 bytes.
  std::string bytes = test_env::read_file(path);
  size_t at = bytes.find("00db");
  ASSERT_NE(at, std::string::npos);
  // The low byte of the chunk's little-endian size, which follows the four-byte id: 3 * 16 = 48,
  // where unpadded rows would give 45.
  EXPECT_EQ(uint8_t(bytes[at + 4]), 48);
  EXPECT_EQ(decode_video(path, "rgb24"), expected);
}

}  // namespace
