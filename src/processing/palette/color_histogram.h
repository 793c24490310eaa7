// The distinct colours sampled from the analysed frames, each with its pixel count
// and summed activity weight (high where the picture is flat, low where busy).
// 65,536 buckets keyed by red (row) and blue (column), green ascending inside one.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/quickdraw/quickdraw.h"
#include "processing/palette/color_list.h"

class color_histogram {
 public:
  // Throws video_exception (-108) when the buckets cannot be made.
  color_histogram(uint8_t min_red, uint8_t min_green, uint8_t min_blue, bool weighted);
  color_histogram(const color_histogram&) = delete;
  color_histogram& operator=(const color_histogram&) = delete;
  virtual ~color_histogram();

  // Samples the pixels whose row-major number is start, start + step, ... inside
  // `bounds` (bottom rows, right columns, from 0).
  void add_frame(GWorldPtr frame, const Rect& bounds, int32_t start, int32_t step);
  void add_color(color_entry e);
  // Moves every entry to the front of `destination` (bucket (255,255) first) and,
  // when weighted, turns each summed weight into a mean per pixel.
  void get_colors(color_list& destination);
  // Every entry as it stands (summed weights), leaving the histogram whole.
  template <typename F>
  void visit(F f) const {
    if (!buckets_) return;
    for (int i = 0; i < kBucketCount; ++i)
      for (const color_list::node* n = buckets_[i].begin(); n != buckets_[i].end(); n = n->next) f(n->entry);
  }
  static constexpr int kBucketCount = 65536;
  void release();

  bool full() const { return full_; }
  bool weighted() const { return weighted_; }
  // Current depth of red, green, blue (0, 1, 2) in bits.
  uint8_t bits(int channel) const { return bits_[channel]; }

  // The activity weight of the pixel at (column, row): 1/v^2 with v the mean local
  // green gradient over a 4x4 sample window, clamped to 2..20.
  static float activity_weight(const uint8_t* base, int32_t row_bytes, int columns, int rows,
                               int column, int row);

 private:
  // The bucket of an entry at the current depths; masks the entry's green.
  color_list& bucket_of(color_entry* e);
  // Adds `e` to its bucket: merged into an equal green or linked before the first
  // greater one. `n`, when given, is a node of `spare` carrying `e`, which is moved
  // instead of a new node being taken. False when the pool had no node.
  bool place(color_entry e, color_list::node* n, color_list* spare);
  // Drops one bit of the channel the rules choose; false when none is above its
  // minimum.
  bool lower_precision();
  uint8_t bits_[3] = {8, 8, 8};
  uint8_t min_bits_[3];
  bool weighted_;
  bool full_ = false;
  std::unique_ptr<color_list[]> buckets_;
};
