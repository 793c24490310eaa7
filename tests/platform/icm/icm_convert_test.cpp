// A frame's conversion to the encoder's format runs on several threads when the
// frame is large enough for the worker pool; the encoder must be given the same
// pictures as when one thread converts the whole frame.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/parallel.h"
#include "platform/quicktime/icm.h"
#include "icm_sequence.h"
#include "support/test_pattern.h"

namespace {

struct convert_case {
  const char* type;
  int depth, width, height;
  // Bytes: the codec's bitstream does not follow the worker count at this size.
  // Pictures: slices change the bitstream, so the decoded frames are compared.
  bool bytes;
};

const convert_case kCases[] = {
    {"mp4v", 24, 320, 240, true},    // 4:2:0, one slice and one thread at this size
    {"SVQ1", 24, 352, 288, true},    // 4:1:0: slices on four-row boundaries
    {"SVQ1", 24, 368, 292, true},    // a last slice shorter than the others
    {"cvid", 24, 400, 300, true},    // packed rgb
    {"raw ", 16, 400, 300, true},    // 5-5-5
    {"raw ", 24, 400, 300, true},
    {"jpeg", 24, 640, 480, false},   // full-range 4:2:0, sliced
    {"jpeg", 24, 1280, 720, false},
    {"jpeg", 24, 642, 361, false},   // an odd height
};

void draw(GWorldPtr g, int w, int h, int n) {
  PixMapHandle pm = GetGWorldPixMap(g);
  auto* base = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = base + size_t(y) * size_t(GetPixRowBytes(pm)) + size_t(x) * 4;
      p[0] = 0;
      test_pattern::pixel(x * test_pattern::kWidth / w, y * test_pattern::kHeight / h, n, p + 1);
      p[1] = uint8_t(p[1] ^ ((x * 7 + y * 13) & 15));  // detail in every row
    }
}

void compress(const convert_case& c, int workers, coded_sequence* out) {
  parallel_set_workers(workers);
  compress_sequence(bytes_get_u32be(reinterpret_cast<const uint8_t*>(c.type)), c.depth, c.width, c.height, 4, draw,
                    out);
  parallel_set_workers(0);
}

// The frames as one thread decodes them.
std::vector<std::string> decode(const convert_case& c, const coded_sequence& in) {
  parallel_set_workers(1);
  std::vector<std::string> pictures = decompress_sequence(in, c.width, c.height, 32, false);
  parallel_set_workers(0);
  return pictures;
}

TEST(CompressConversion, ThreadsGiveTheEncoderThePicturesOneThreadGives) {
  for (const convert_case& c : kCases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
    coded_sequence whole, banded;
    compress(c, 1, &whole);
    compress(c, 8, &banded);
    ASSERT_EQ(banded.frames.size(), whole.frames.size());
    if (c.bytes) {
      for (size_t n = 0; n < whole.frames.size(); ++n) EXPECT_TRUE(banded.frames[n] == whole.frames[n]) << "frame " << n;
    } else {
      const auto a = decode(c, whole), b = decode(c, banded);
      for (size_t n = 0; n < a.size(); ++n) EXPECT_TRUE(a[n] == b[n]) << "frame " << n;
    }
  }
}

}  // namespace
