/*
 * Runs a whole compression or decompression sequence and hands the results back as strings that
 * tests compare byte for byte. The compressor fills both the description handle and the frame list
 * of a coded_sequence, and the decompressor opens its own sequence from that same description.
 * Frames go through in list order, because a delta frame builds on the one before it.
 */
#include "icm_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>

// Steps by the world's row bytes, not w * 4, since rows may be padded.
void paint_pixels(GWorldPtr g, int w, int h, const std::function<void(int x, int y, uint8_t* p)>& set) {
  PixMapHandle pm = GetGWorldPixMap(g);
  auto* base = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
  const size_t rb = size_t(GetPixRowBytes(pm));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) set(x, y, base + size_t(y) * rb + size_t(x) * 4);
}

void compress_sequence(OSType type, int depth, int w, int h, int count, const sequence_painter& paint,
                       coded_sequence* out) {
  GWorldPtr g = nullptr;
  Rect r{0, 0, int16_t(h), int16_t(w)};
  ASSERT_EQ(NewGWorld(&g, 32, &r, nullptr, nullptr, 0), noErr);
  PixMapHandle pm = GetGWorldPixMap(g);
  ImageSequence seq = 0;
  ASSERT_EQ(CompressSequenceBegin(&seq, pm, nullptr, &r, nullptr, int16_t(depth), type, nullptr, codecHighQuality,
                                  codecNormalQuality, 0, nullptr, 0, reinterpret_cast<ImageDescriptionHandle>(out->desc)),
            noErr);
  int32_t max = 0;
  ASSERT_EQ(GetMaxCompressionSize(pm, &r, int16_t(depth), codecLosslessQuality, type, nullptr, &max), noErr);
  // At least one byte, so data() is never taken from an empty buffer.
  std::vector<char> buf(size_t(std::max(max, 1)));
  for (int n = 0; n < count; ++n) {
    paint(g, w, h, n);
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

namespace {
void done(OSErr, int16_t, long) {}
}  // namespace

std::vector<std::string> decompress_sequence(const coded_sequence& c, int w, int h, int depth, bool async) {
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
    // A writable copy: the coded frames are const here and the call takes a plain pointer.
    std::vector<char> data(f.begin(), f.end());
    EXPECT_EQ(DecompressSequenceFrameS(seq, data.data(), int32_t(data.size()), 0, nullptr, async ? &record : nullptr),
              noErr);
    // With a completion routine, this polling is what gets the finished frame drawn; a plain frame
    // is never busy.
    while (CDSequenceBusy(seq) == 1) {
    }
    const auto* base = reinterpret_cast<const char*>(GetPixBaseAddr(pm));
    std::string rows;
    // Leaves out the row padding, which would otherwise enter the comparison.
    for (int y = 0; y < h; ++y)
      rows.append(base + size_t(y) * size_t(GetPixRowBytes(pm)), size_t(w) * size_t(depth / 8));
    shown.push_back(rows);
  }
  EXPECT_EQ(CDSequenceEnd(seq), noErr);
  DisposeGWorld(g);
  return shown;
}
