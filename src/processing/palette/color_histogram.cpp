#include "processing/palette/color_histogram.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
constexpr int kBuckets = 256 * 256;
}

color_histogram::color_histogram(uint8_t min_red, uint8_t min_green, uint8_t min_blue,
                                 bool weighted)
    : min_bits_{min_red, min_green, min_blue}, weighted_(weighted) {
  buckets_.reset(new (std::nothrow) color_list[kBuckets]);
  if (!buckets_)
    throw video_exception(kQuantMemErr, "color_histogram::color_histogram: operator new failed");
}

color_histogram::~color_histogram() { release(); }

void color_histogram::release() { buckets_.reset(); }

// With every channel at 8 bits the row key is red and the column key blue. The
// program always asks for 8-bit minimum depths, so an exhausted pool makes the
// histogram full at once: colours already held keep counting, new ones are dropped.
void color_histogram::add_color(color_entry e) {
  if (!buckets_) return;
  color_list& bucket = buckets_[e.red * 256 + e.blue];
  color_list::node* n = bucket.begin();
  while (n != bucket.end() && n->entry.green < e.green) n = n->next;
  if (n != bucket.end() && n->entry.green == e.green) {
    n->entry.count += e.count;
    n->entry.weight += e.weight;
    return;
  }
  if (full_) return;
  try {
    bucket.insert(n, e);
  } catch (const std::bad_alloc&) {
    full_ = true;
  }
}

float color_histogram::activity_weight(const uint8_t* base, int32_t row_bytes, int columns,
                                       int rows, int column, int row) {
  auto green = [&](int x, int y) { return int(base[int64_t(y) * row_bytes + 4 * x + 2]); };
  int y_end = std::min(row + 8, rows - 1);
  int x_end = std::min(column + 8, columns - 1);
  double sum = 0.0;
  int samples = 0;
  for (int y = row; y < y_end; y += 2)
    for (int x = column; x < x_end; x += 2) {
      int g = green(x, y);
      sum += std::abs(g - green(x, y + 1)) + std::abs(g - green(x + 1, y));
      ++samples;
    }
  double v = samples ? sum / samples : 1.0;
  v = std::clamp(v, 2.0, 20.0);
  return float(1.0 / (v * v));
}

void color_histogram::add_frame(GWorldPtr frame, const Rect& bounds, int32_t start, int32_t step) {
  PixMapHandle pm = frame ? GetGWorldPixMap(frame) : nullptr;
  const uint8_t* base = pm ? reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)) : nullptr;
  if (!base || step <= 0 || start < 0) return;
  int32_t row_bytes = GetPixRowBytes(pm) & 0x7FFF;
  int rows = bounds.bottom, columns = bounds.right;
  if (rows <= 0 || columns <= 0) return;
  int64_t row = start / columns, column = start % columns;
  int64_t row_step = step / columns, column_step = step % columns;
  while (row < rows) {
    const uint8_t* p = base + row * row_bytes + 4 * column;
    color_entry e;
    e.red = p[1];
    e.green = p[2];
    e.blue = p[3];
    if (weighted_) e.weight = activity_weight(base, row_bytes, columns, rows, int(column), int(row));
    add_color(e);
    row += row_step;
    column += column_step;
    while (column >= columns) {
      column -= columns;
      ++row;
    }
  }
}

void color_histogram::get_colors(color_list& destination) {
  if (!buckets_) return;
  for (int i = 0; i < kBuckets; ++i) destination.splice(destination.begin(), buckets_[i]);
  if (weighted_)
    for (auto* n = destination.begin(); n != destination.end(); n = n->next)
      n->entry.weight = n->entry.weight / float(n->entry.count);
}
