// Colour records, the pooled doubly linked colour list and the block pool behind
// it. The quantizer moves very many colour records between histogram buckets,
// working lists and tree leaves: nodes come from preallocated blocks and move
// between lists by relinking, so no record costs a heap call.
#pragma once

#include <cstdint>
#include <new>
#include <vector>

#include "processing/palette/quant_error.h"

struct color_entry {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint32_t count = 1;
  float weight = 1.0f;
};

bool color_equal(const color_entry& a, const color_entry& b);
// Rec. 709 luminance order on the 8-bit components.
bool color_luma_less(const color_entry& a, const color_entry& b);
double color_luma(const color_entry& c);

namespace OB {

// Nodes are chained through T's link named by Link when free. The pool is fully
// free exactly when free_count == blocks_used * block_size.
template <typename T, T* T::*Link>
class allocator {
 public:
  allocator() = default;
  allocator(const allocator&) = delete;
  allocator& operator=(const allocator&) = delete;
  virtual ~allocator() { release(); }

  void set_allocation(uint32_t nodes_per_block, uint32_t most_blocks) {
    if (!release()) throw std::bad_alloc();
    block_size_ = nodes_per_block;
    max_blocks_ = most_blocks;
    try {
      blocks_.assign(most_blocks, nullptr);
      table_made_ = true;
      if (!grow()) throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
      release();
      throw;
    }
  }

  T* allocate() {
    if (!table_made_) return nullptr;
    if (free_count_ == 0 && !grow()) return nullptr;
    T* n = free_head_;
    free_head_ = n->*Link;
    --free_count_;
    return n;
  }

  void deallocate(T* n) {
    n->*Link = free_head_;
    free_head_ = n;
    ++free_count_;
  }

  bool grow() {
    if (!table_made_ || blocks_used_ >= max_blocks_ || block_size_ == 0) return false;
    T* block = new (std::nothrow) T[block_size_];
    if (!block) return false;
    blocks_[blocks_used_] = block;
    for (uint32_t i = 0; i + 1 < block_size_; ++i) block[i].*Link = &block[i + 1];
    block[block_size_ - 1].*Link = free_head_;
    free_head_ = block;
    ++blocks_used_;
    free_count_ += block_size_;
    return true;
  }

  // Frees everything only when every node is back; false (nothing changed) otherwise.
  bool release() {
    if (!table_made_) return true;
    if (free_count_ != blocks_used_ * block_size_) return false;
    for (uint32_t i = 0; i < blocks_used_; ++i) delete[] blocks_[i];
    blocks_.clear();
    blocks_.shrink_to_fit();
    table_made_ = false;
    block_size_ = max_blocks_ = blocks_used_ = free_count_ = 0;
    free_head_ = nullptr;
    return true;
  }

  uint32_t block_size() const { return block_size_; }
  uint32_t max_blocks() const { return max_blocks_; }
  uint32_t blocks_used() const { return blocks_used_; }
  uint32_t free_count() const { return free_count_; }

 private:
  uint32_t block_size_ = 0;
  uint32_t max_blocks_ = 0;
  uint32_t blocks_used_ = 0;
  uint32_t free_count_ = 0;
  std::vector<T*> blocks_;
  bool table_made_ = false;
  T* free_head_ = nullptr;
};

}  // namespace OB

class color_list {
 public:
  struct node {
    node* prev = nullptr;
    node* next = nullptr;
    color_entry entry;
  };
  using pool_type = OB::allocator<node, &node::next>;

  color_list();
  color_list(const color_list&) = delete;
  color_list& operator=(const color_list&) = delete;
  virtual ~color_list();

  node* begin() const { return sentinel_.next; }
  node* end() { return &sentinel_; }
  const node* end() const { return &sentinel_; }
  bool empty() const { return sentinel_.next == &sentinel_; }
  double size() const { return size_; }
  node* front() const { return sentinel_.next; }

  // Raise std::bad_alloc when the pool has no node.
  void push_back(const color_entry& e);
  void insert(node* position, const color_entry& e);
  void erase(node* n);
  node* erase(node* first, node* last);
  void clear() { erase(begin(), end()); }
  void splice(node* position, color_list& other);
  void splice(node* position, color_list& other, node* n);
  void splice(node* position, color_list& other, node* first, node* last);

  // Sizes the one pool shared by every list; a failure becomes a video_exception.
  static void set_allocation(uint32_t nodes_per_block, uint32_t most_blocks);
  static pool_type& pool();

 private:
  static void link_before(node* position, node* n);
  static void unlink(node* n);
  node sentinel_;
  double size_ = 0.0;
};
