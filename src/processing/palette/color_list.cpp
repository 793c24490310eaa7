/*
 * Keeps colour records in circular doubly linked lists whose nodes come from one shared pool. A
 * sentinel closes each ring, so linking needs no empty-list case, and splices relink nodes and
 * adjust both sizes. The pool has to be sized with set_allocation before the first insert, which
 * otherwise throws.
 */
#include "processing/palette/color_list.h"

bool color_equal(const color_entry& a, const color_entry& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

double color_luma(const color_entry& c) {
  return 0.212671 * c.red + 0.71516 * c.green + 0.072169 * c.blue;
}

bool color_luma_less(const color_entry& a, const color_entry& b) {
  return color_luma(a) < color_luma(b);
}

color_list::pool_type& color_list::pool() {
  static pool_type p;
  return p;
}

color_list::color_list() { sentinel_.prev = sentinel_.next = &sentinel_; }

color_list::~color_list() { clear(); }

void color_list::link_before(node* position, node* n) {
  n->next = position;
  n->prev = position->prev;
  position->prev->next = n;
  position->prev = n;
}

void color_list::unlink(node* n) {
  n->prev->next = n->next;
  n->next->prev = n->prev;
  n->prev = n->next = nullptr;
}

void color_list::push_back(const color_entry& e) { insert(end(), e); }

void color_list::insert(node* position, const color_entry& e) {
  node* n = pool().allocate();
  // Thrown before any link changes, so the list stays as it was; color_histogram catches this to
  // merge colours and retry.
  if (!n) throw std::bad_alloc();
  n->entry = e;
  link_before(position, n);
  size_ += 1.0;
}

void color_list::erase(node* n) {
  unlink(n);
  pool().deallocate(n);
  size_ -= 1.0;
}

color_list::node* color_list::erase(node* first, node* last) {
  while (first != last) {
    // Read before the erase, because deallocate reuses next for the free chain.
    node* next = first->next;
    erase(first);
    first = next;
  }
  return last;
}

// Takes constant time whatever the length. `other` must be a different list, or the size would end
// at zero.
void color_list::splice(node* position, color_list& other) {
  if (other.size_ <= 0.0 || other.empty()) return;
  node* first = other.sentinel_.next;
  node* last = other.sentinel_.prev;
  other.sentinel_.next = other.sentinel_.prev = &other.sentinel_;
  first->prev = position->prev;
  position->prev->next = first;
  last->next = position;
  position->prev = last;
  size_ += other.size_;
  other.size_ = 0.0;
}

void color_list::splice(node* position, color_list& other, node* n) {
  if (other.size_ <= 0.0) return;
  // `position` must not be n, whose links are cleared here.
  unlink(n);
  link_before(position, n);
  other.size_ -= 1.0;
  size_ += 1.0;
}

void color_list::splice(node* position, color_list& other, node* first, node* last) {
  if (other.size_ <= 0.0) return;
  double count = 0.0;
  // Counts while moving, since the range's length isn't known beforehand; `position` must lie
  // outside the range.
  for (node* n = first; n != last;) {
    node* next = n->next;
    unlink(n);
    link_before(position, n);
    count += 1.0;
    n = next;
  }
  other.size_ -= count;
  size_ += count;
}

void color_list::set_allocation(uint32_t nodes_per_block, uint32_t most_blocks) {
  try {
    // This also fails while any list still holds a node, and the pool then keeps its old blocks.
    pool().set_allocation(nodes_per_block, most_blocks);
  } catch (const std::bad_alloc&) {
    throw video_exception(kQuantMemErr, "color_list::set_allocation: memory allocation failed.");
  }
}
