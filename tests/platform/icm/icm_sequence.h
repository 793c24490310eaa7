// A sequence of frames compressed and decompressed through the image compression
// stand-in, for tests that compare what different worker counts produce.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/quicktime/icm.h"
#include "platform/toolbox/memory.h"

struct coded_sequence {
  Handle desc = NewHandle(0);
  std::vector<std::string> frames;
  coded_sequence() = default;
  coded_sequence(const coded_sequence&) = delete;
  coded_sequence& operator=(const coded_sequence&) = delete;
  ~coded_sequence() { DisposeHandle(desc); }
};

// Sets each pixel of a 32-bit world of w x h pixels: `set(x, y, p)` fills the four
// bytes at p.
void paint_pixels(GWorldPtr g, int w, int h, const std::function<void(int x, int y, uint8_t* p)>& set);

// Paints frame `n` into a 32-bit world of w x h pixels.
using sequence_painter = std::function<void(GWorldPtr, int w, int h, int n)>;

// Compresses `count` painted frames (the first a key frame) at `depth` into *out.
void compress_sequence(OSType type, int depth, int w, int h, int count, const sequence_painter& paint,
                       coded_sequence* out);

// Every frame as a destination of `depth` bits shows it: the pixels of each row,
// decoded with a completion routine (as the Output window asks) or the plain way.
std::vector<std::string> decompress_sequence(const coded_sequence& c, int w, int h, int depth, bool async);
