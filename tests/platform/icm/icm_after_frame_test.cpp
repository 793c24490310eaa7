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

void completed(OSErr, int16_t, long) {}

// A destination's rows as a string: `line` bytes of each of `h` rows.
std::string rows_of(PixMapHandle pm, int h, size_t line) {
  const auto* base = reinterpret_cast<const char*>(GetPixBaseAddr(pm));
  std::string rows;
  for (int y = 0; y < h; ++y) rows.append(base + size_t(y) * size_t(GetPixRowBytes(pm)), line);
  return rows;
}

// A frame decoded with a completion routine reaches its destination when the caller
// asks whether the sequence is busy, never before, and shows what the plain decode
// shows: a world of whole rows takes the decoded picture over, other destinations
// (rows with padding, pixels the caller owns) get it copied. A frame superseded
// before anyone asked leaves the destination as it was.
TEST(decompress_sequence, an_asynchronous_frame_reaches_its_destination_only_when_asked) {
  struct destination_case {
    const char* name;
    const char* codec;
    int w, h, depth;
    bool own_pixels;  // a port over the test's memory rather than a world
  };
  const destination_case cases[] = {
      {"32-bit world", "mp4v", 320, 240, 32, false},
      {"32-bit world in bands", "mp4v", 640, 480, 32, false},
      {"16-bit world of padded rows", "jpeg", 175, 144, 16, false},
      {"16-bit world of whole rows", "mp4v", 176, 144, 16, false},
      {"32-bit port on the caller's pixels", "avc1", 320, 240, 32, true},
  };
  for (const destination_case& d : cases) {
    SCOPED_TRACE(d.name);
    coded_sequence c;
    compress_sequence(bytes_get_u32be(d.codec), 24, d.w, d.h, 6, draw, &c);
    ASSERT_EQ(c.frames.size(), 6u);
    const std::vector<std::string> plain = decompress_sequence(c, d.w, d.h, d.depth, false);
    ASSERT_EQ(plain.size(), c.frames.size());
    ASSERT_NE(plain[0], plain[1]);

    const Rect r{0, 0, int16_t(d.h), int16_t(d.w)};
    GWorldPtr world = nullptr;
    std::vector<uint8_t> memory;
    CGrafPtr port = nullptr;
    if (d.own_pixels) {
      memory.assign(size_t(d.w) * 4 * size_t(d.h), 0);
      port = NewPortOnPixels(memory.data(), d.w * 4, &r, int16_t(d.depth), nullptr);
    } else {
      ASSERT_EQ(NewGWorld(&world, int16_t(d.depth), &r, nullptr, nullptr, 0), noErr);
      port = world;
    }
    ASSERT_NE(port, nullptr);
    PixMapHandle pm = GetPortPixMap(port);
    const size_t line = size_t(d.w) * size_t(d.depth / 8);
    ImageSequence seq = 0;
    ASSERT_EQ(DecompressSequenceBegin(&seq, reinterpret_cast<ImageDescriptionHandle>(c.desc), port, nullptr, nullptr,
                                      nullptr, 0, nullptr, 0, codecNormalQuality, nullptr),
              noErr);
    ICMCompletionProcRecord record{completed, 0};
    auto start = [&](size_t n) {
      std::vector<char> data(c.frames[n].begin(), c.frames[n].end());
      EXPECT_EQ(DecompressSequenceFrameS(seq, data.data(), int32_t(data.size()), 0, nullptr, &record), noErr);
    };
    std::string shown = rows_of(pm, d.h, line);
    for (size_t n = 0; n < c.frames.size(); ++n) {
      start(n);
      EXPECT_TRUE(rows_of(pm, d.h, line) == shown) << "frame " << n << " shown before it was asked for";
      if (n == 2) {  // superseded by the next frame unasked
        start(++n);
        EXPECT_TRUE(rows_of(pm, d.h, line) == shown) << "a superseded frame reached the destination";
      }
      while (CDSequenceBusy(seq) == 1) {
      }
      shown = rows_of(pm, d.h, line);
      EXPECT_TRUE(shown == plain[n]) << "frame " << n;
      if (d.own_pixels) EXPECT_EQ(GetPixBaseAddr(pm), reinterpret_cast<Ptr>(memory.data()));
    }
    EXPECT_EQ(CDSequenceEnd(seq), noErr);
    if (world) DisposeGWorld(world);
    else DisposePort(port);
  }
}

}  // namespace
