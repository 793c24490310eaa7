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

namespace {

constexpr uint8_t kTopBits[9] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};

// The low k bits of a key: bit i is bit 2i + odd of green shifted right by 8 - 2k,
// so the green bits that red and blue gave up keep the colours apart.
int green_key_bits(uint8_t green, int k, int odd) {
  if (k <= 0) return 0;
  int g = green >> (8 - 2 * k);
  int bits = 0;
  for (int i = 0; i < k; ++i) bits |= ((g >> (2 * i + odd)) & 1) << i;
  return bits;
}

}  // namespace

color_list& color_histogram::bucket_of(color_entry* e) {
  const int k_red = 8 - bits_[0], k_blue = 8 - bits_[2];
  const int row = (e->red & kTopBits[bits_[0]]) | green_key_bits(e->green, k_red, 0);
  const int column = (e->blue & kTopBits[bits_[2]]) | green_key_bits(e->green, k_blue, 1);
  e->green &= kTopBits[bits_[1]];
  return buckets_[row * 256 + column];
}

bool color_histogram::place(color_entry e, color_list::node* moved, color_list* spare) {
  color_list& bucket = bucket_of(&e);
  color_list::node* n = bucket.begin();
  while (n != bucket.end() && n->entry.green < e.green) n = n->next;
  if (n != bucket.end() && n->entry.green == e.green) {
    n->entry.count += e.count;
    n->entry.weight += e.weight;
    if (moved) spare->erase(moved);
    return true;
  }
  if (moved) {
    moved->entry = e;
    bucket.splice(n, *spare, moved);
    return true;
  }
  if (full_) return true;
  try {
    bucket.insert(n, e);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Colours already held keep counting however full the pool is; a new colour that
// finds no node lowers the precision (merging colours) until it fits, or, when no
// channel may drop further, makes the histogram full and is dropped. The program
// asks for 8-bit minimum depths, so there the first refusal makes it full.
void color_histogram::add_color(color_entry e) {
  if (!buckets_) return;
  while (!place(e, nullptr, nullptr)) {
    if (!lower_precision()) {
      full_ = true;
      return;
    }
  }
}

bool color_histogram::lower_precision() {
  int chosen = -1;
  for (int c : {2, 0, 1})  // blue, then red, then green among equal depths
    if (bits_[c] > min_bits_[c] && (chosen < 0 || bits_[c] > bits_[chosen])) chosen = c;
  if (chosen < 0) return false;
  --bits_[chosen];
  // Every entry goes to the bucket of its keys at the new depths, equal colours
  // combined; merging only frees nodes, so nothing is allocated.
  color_list all;
  for (int i = 0; i < kBuckets; ++i) all.splice(all.end(), buckets_[i]);
  while (!all.empty()) {
    color_list::node* n = all.begin();
    place(n->entry, n, &all);
  }
  return true;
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
  // After a precision drop red and blue are still as they came: masked now, each
  // entry that then equals the one before it takes that one's count and weight.
  for (int c : {0, 2}) {
    if (bits_[c] >= 8) continue;
    const uint8_t mask = kTopBits[bits_[c]];
    for (auto* n = destination.begin(); n != destination.end(); n = n->next) {
      uint8_t& v = c == 0 ? n->entry.red : n->entry.blue;
      v &= mask;
      color_list::node* before = n->prev;
      if (before != destination.end() && color_equal(before->entry, n->entry)) {
        n->entry.count += before->entry.count;
        n->entry.weight += before->entry.weight;
        destination.erase(before);
      }
    }
  }
}
