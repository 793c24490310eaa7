// The principal-axis split tree: one cluster of every colour, split repeatedly at
// the leaf of highest priority along its principal axis until the asked number of
// leaves; each leaf's rounded mean is a palette entry. Pure black and white are
// kept among the entries unless the caller asks otherwise. The same tree maps a
// colour to its entry by descending the split planes.
#pragma once

#include <cstdint>

#include "platform/quickdraw/quickdraw.h"
#include "processing/palette/color_list.h"
#include "processing/palette/color_stats.h"

class color_tree {
 public:
  struct node {
    color_list list;
    color_stats stats;
    node* left = nullptr;
    node* right = nullptr;  // the free chain while in the pool
    node* prev = nullptr;
    node* next = nullptr;
    color_entry entry;
    double priority_value = 0.0;
    int16_t index = 0;
  };

  struct found {
    color_entry entry;
    double priority_value;
    int16_t index;
  };

  color_tree() = default;
  color_tree(const color_tree&) = delete;
  color_tree& operator=(const color_tree&) = delete;
  virtual ~color_tree();

  // A pool of one block of 2n - 1 nodes; throws video_exception (-108).
  void set_allocation(int16_t n);
  void build(color_list& source, int16_t n, bool use_counts, bool no_reserve);
  void write_table(CTabHandle table);
  // Builds from the table's colours and gives every leaf its table index (a leaf
  // that matches no entry takes the nearest entry's index).
  void set_color_table(CTabHandle table);
  found find(uint8_t red, uint8_t green, uint8_t blue) const;
  const node* leaf_at(uint8_t red, uint8_t green, uint8_t blue) const;

  int16_t leaves() const { return leaves_; }
  const node* head() const { return head_; }
  const node* tail() const { return tail_; }

 private:
  using pool_type = OB::allocator<node, &node::right>;
  node* take();
  void free_tree();
  void free_subtree(node* n);
  node* select(bool weighted) const;
  void leaf_insert(node* x);
  void leaf_remove(node* x);
  void add_extreme_leaf(bool white);
  void two_colors(bool use_counts);

  pool_type pool_;
  node* root_ = nullptr;
  node* head_ = nullptr;
  node* tail_ = nullptr;
  int16_t leaves_ = 0;
};
