// The compressed preview's frames decoded on the workers: what a decompression
// sequence draws never depends on how many workers convert the decoded picture.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/parallel.h"
#include "platform/quicktime/icm.h"
#include "platform/toolbox/memory.h"

namespace {

// Gradients, a sliding bar and fine texture, so that neighbouring rows differ.
void draw(GWorldPtr g, int w, int h, int n) {
  PixMapHandle pm = GetGWorldPixMap(g);
  auto* base = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = base + size_t(y) * size_t(GetPixRowBytes(pm)) + size_t(x) * 4;
      const bool bar = ((x + n * 5) / 19) % 4 == 0;
      p[0] = 0;
      p[1] = uint8_t(bar ? 230 : x * 255 / w);
      p[2] = uint8_t(bar ? 40 : (y * 255 / h) ^ (y & 1 ? 0x20 : 0));
      p[3] = uint8_t(((x ^ y) & 4 ? 90 : 20) + n * 7);
    }
}

struct coded {
  Handle desc = NewHandle(0);
  std::vector<std::string> frames;
  ~coded() { DisposeHandle(desc); }
};

void compress(OSType type, int w, int h, int count, coded* out) {
  GWorldPtr g = nullptr;
  Rect r{0, 0, int16_t(h), int16_t(w)};
  ASSERT_EQ(NewGWorld(&g, 32, &r, nullptr, nullptr, 0), noErr);
  PixMapHandle pm = GetGWorldPixMap(g);
  ImageSequence seq = 0;
  ASSERT_EQ(CompressSequenceBegin(&seq, pm, nullptr, &r, nullptr, 24, type, nullptr, codecHighQuality,
                                  codecNormalQuality, 0, nullptr, 0, reinterpret_cast<ImageDescriptionHandle>(out->desc)),
            noErr);
  int32_t max = 0;
  ASSERT_EQ(GetMaxCompressionSize(pm, &r, 24, codecLosslessQuality, type, nullptr, &max), noErr);
  std::vector<char> buf(static_cast<size_t>(max));
  for (int n = 0; n < count; ++n) {
    draw(g, w, h, n);
    int32_t size = 0;
    uint8_t similarity = 0;
    ASSERT_EQ(CompressSequenceFrame(seq, pm, &r, n == 0 ? codecFlagForceKeyFrame : 0, buf.data(), &size, &similarity,
                                    nullptr),
              noErr);
    out->frames.emplace_back(buf.data(), size_t(size));
  }
  EXPECT_EQ(CDSequenceEnd(seq), noErr);
  DisposeGWorld(g);
}

void done(OSErr, int16_t, long) {}

// Every frame as the destination shows it, decoded the way the Output window asks
// for it (with a completion routine) or the plain way, with `workers` workers.
std::vector<std::string> decode(const coded& c, int w, int h, int depth, bool async, int workers) {
  parallel_set_workers(workers);
  std::vector<std::string> shown;
  GWorldPtr g = nullptr;
  Rect r{0, 0, int16_t(h), int16_t(w)};
  EXPECT_EQ(NewGWorld(&g, int16_t(depth), &r, nullptr, nullptr, 0), noErr);
  ImageSequence seq = 0;
  EXPECT_EQ(DecompressSequenceBegin(&seq, reinterpret_cast<ImageDescriptionHandle>(c.desc), g, nullptr, nullptr,
                                    nullptr, 0, nullptr, 0, codecNormalQuality, nullptr),
            noErr);
  ICMCompletionProcRecord record{done, 0};
  PixMapHandle pm = GetGWorldPixMap(g);
  for (const std::string& f : c.frames) {
    std::vector<char> data(f.begin(), f.end());
    EXPECT_EQ(DecompressSequenceFrameS(seq, data.data(), int32_t(data.size()), 0, nullptr, async ? &record : nullptr),
              noErr);
    while (CDSequenceBusy(seq) == 1) {
    }
    const auto* base = reinterpret_cast<const char*>(GetPixBaseAddr(pm));
    std::string rows;
    for (int y = 0; y < h; ++y)
      rows.append(base + size_t(y) * size_t(GetPixRowBytes(pm)), size_t(w) * size_t(depth / 8));
    shown.push_back(rows);
  }
  EXPECT_EQ(CDSequenceEnd(seq), noErr);
  DisposeGWorld(g);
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
      coded c;
      compress(bytes_get_u32be(type), s.w, s.h, 4, &c);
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
