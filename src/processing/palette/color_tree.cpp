/*
 * Grows a binary tree of colour clusters and answers look-ups by walking down it. `build` takes
 * the entries out of the source list, repeatedly splits the leaf that `select` picks, and hands
 * the entries back at the end. The current leaves also form a linked list from `head_` to `tail_`,
 * brightest first, which the table functions walk. Nodes come from a fixed pool, so
 * `set_allocation` has to precede `build` with a count at least as large.
 */
#include "processing/palette/color_tree.h"

#include <limits>

namespace {

const color_entry kBlack{0, 0, 0, 1, 1.0f};
const color_entry kWhite{255, 255, 255, 1, 1.0f};

vector3 vec(double a, double b, double c) {
  vector3 v;
  v[0] = a, v[1] = b, v[2] = c;
  return v;
}

}  // namespace

color_tree::~color_tree() {
  free_tree();
  pool_.release();
}

// Resets only the links. Statistics, entry and index may be left from earlier use, so callers fill
// them before they are read.
color_tree::node* color_tree::take() {
  node* n = pool_.allocate();
  if (!n) throw video_exception(kQuantMemErr, "color_tree::build: out of tree nodes");
  n->left = n->right = n->prev = n->next = nullptr;
  return n;
}

// Children go first because `right` becomes the pool's free chain once the node is returned.
void color_tree::free_subtree(node* n) {
  if (!n) return;
  free_subtree(n->left);
  free_subtree(n->right);
  n->list.clear();
  n->left = n->prev = n->next = nullptr;
  pool_.deallocate(n);
}

void color_tree::free_tree() {
  free_subtree(root_);
  root_ = head_ = tail_ = nullptr;
}

void color_tree::set_allocation(int16_t n) {
  free_tree();
  leaves_ = 0;
  try {
    // A binary tree with n leaves has n - 1 inner nodes, so 256 leaves need 511. The old tree was
    // freed above because its nodes live in this pool.
    pool_.set_allocation(uint32_t(2 * int32_t(n) - 1), 1);
  } catch (const std::bad_alloc&) {
    throw video_exception(kQuantMemErr, "color_tree::set_allocation: memory allocation failed");
  }
}

color_tree::node* color_tree::select(bool weighted) const {
  node* best = head_;
  if (!best) return nullptr;
  for (node* x = best->next; x; x = x->next) {
    double px = x->stats.priority(weighted), pb = best->stats.priority(weighted);
    // On equal priority the leaf with more entries wins; if those are equal too, the earlier and
    // so brighter leaf stays.
    if (px == pb) {
      if (x->list.size() > best->list.size()) best = x;
    } else if (px > pb) {
      best = x;
    }
  }
  // Null when no leaf has anything left to split, which ends the loop in `build` early.
  return best->stats.priority(weighted) > 0 ? best : nullptr;
}

// Searches from the dark end for the first leaf brighter than `x` and links `x` after it. The
// order depends on `stats.rep`, so that must be set before the call.
void color_tree::leaf_insert(node* x) {
  double lx = color_luma(x->stats.rep);
  node* p = tail_;
  while (p && !(lx < color_luma(p->stats.rep))) p = p->prev;
  if (p) {
    x->prev = p;
    x->next = p->next;
    if (p->next) p->next->prev = x;
    else tail_ = x;
    p->next = x;
  } else {
    x->prev = nullptr;
    x->next = head_;
    if (head_) head_->prev = x;
    else tail_ = x;
    head_ = x;
  }
}

void color_tree::leaf_remove(node* x) {
  if (x->prev) x->prev->next = x->next;
  else head_ = x->next;
  if (x->next) x->next->prev = x->prev;
  else tail_ = x->prev;
  x->prev = x->next = nullptr;
}

const color_tree::node* color_tree::leaf_at(uint8_t r, uint8_t g, uint8_t b) const {
  const node* n = root_;
  while (n && n->left && n->right) n = n->stats.upper(r, g, b) ? n->right : n->left;
  return n;
}

color_tree::found color_tree::find(uint8_t r, uint8_t g, uint8_t b) const {
  const node* n = leaf_at(r, g, b);
  if (!n) return {kBlack, 0.0, 0};
  return {n->entry, n->priority_value, n->index};
}

// Cuts a corner off the leaf that holds pure white or black, with a plane across the grey
// diagonal. For white the upper side is roughly red + green + blue >= 762; for black the axis is
// negative and the upper side is a sum of about 3 or less. The extreme leaf gets the exact colour
// even if no entry fell into it, and the other child keeps the parent's representative.
void color_tree::add_extreme_leaf(bool white) {
  const color_entry& c = white ? kWhite : kBlack;
  node* l = root_;
  while (l->left && l->right) l = l->stats.upper(c.red, c.green, c.blue) ? l->right : l->left;
  double k = white ? 0.55735 : -0.55735;
  double m = white ? 254 : 1;
  l->stats.set_plane(vec(k, k, k), l->stats.priority(false), l->stats.mean_weight, vec(m, m, m),
                     l->stats.rep);
  l->left = take();
  l->right = take();
  l->stats.partition(l->list, l->left->list, l->right->list);
  bool up = l->stats.upper(c.red, c.green, c.blue);
  node* w = up ? l->right : l->left;
  node* o = up ? l->left : l->right;
  double e = white ? 255 : 0;
  w->stats.set_plane(vector3(), 1.0, l->stats.mean_weight, vec(e, e, e), c);
  // One colour gives priority 0, so this leaf is never chosen for splitting.
  w->stats.colors = 1;
  o->stats = l->stats;
  leaf_remove(l);
  leaf_insert(l->left);
  leaf_insert(l->right);
}

// Decided from the values of this build, not from what pooled nodes held before.
void color_tree::two_colors(bool use_counts) {
  leaves_ = 2;
  node* r = root_;
  r->left = take();
  r->right = take();
  color_entry grey{128, 128, 128, 1, 1.0f};
  r->stats.set_plane(vec(0.57735, 0.57735, 0.57735), 1.0, 1.0, vec(128, 128, 128), grey);
  r->stats.partition(r->list, r->left->list, r->right->list);
  for (node* c : {r->right, r->left}) {
    // An empty side still needs a representative, because `leaf_insert` sorts by its luma.
    if (!c->list.empty()) c->stats.from_list(c->list, use_counts);
    else c->stats = color_stats(), c->stats.set_plane(vector3(), 0, 0, vector3(), kBlack);
  }
  leaf_remove(r);
  leaf_insert(r->left);
  leaf_insert(r->right);
  // Replaced only after sorting, so the brighter side becomes white and the darker one black.
  head_->stats.rep = kWhite;
  tail_->stats.rep = kBlack;
}

void color_tree::build(color_list& source, int16_t n, bool use_counts, bool no_reserve) {
  free_tree();
  if (source.size() < 2) no_reserve = false;
  root_ = head_ = tail_ = take();
  root_->list.splice(root_->list.end(), source);
  root_->stats.from_list(root_->list, use_counts);
  if (!no_reserve && n == 2) {
    two_colors(use_counts);
  } else {
    leaves_ = 1;
    // Each split adds one leaf. With n = 16 and room kept for white and black, 13 splits give 14
    // leaves, and the two extremes make 16.
    int32_t s = no_reserve ? n - 1 : n - 3;
    bool weighted = false, white_found = false, black_found = false;
    for (int32_t i = 0; i < s; ++i) {
      node* x = select(weighted);
      if (!x) break;
      // After about two thirds of the splits, priority also takes the mean weight into account,
      // starting with the next selection.
      if (!weighted && i > s * 66 * 0.01) weighted = true;
      x->left = take();
      x->right = take();
      x->stats.partition(x->list, x->left->list, x->right->list);
      node *l = x->left, *r = x->right;
      // Only the shorter list is scanned; the statistics of the other follow by subtraction from
      // the parent.
      if (l->list.size() < r->list.size()) {
        l->stats.from_list(l->list, use_counts);
        r->stats = x->stats.difference(l->stats);
      } else {
        r->stats.from_list(r->list, use_counts);
        l->stats = x->stats.difference(r->stats);
      }
      leaf_remove(x);
      leaf_insert(l);
      leaf_insert(r);
      ++leaves_;
      if (!no_reserve) {
        // An extreme that turned up by itself needs no reserved leaf, so its place becomes one
        // more split.
        if (!white_found && color_equal(head_->stats.rep, kWhite)) ++s, white_found = true;
        if (!black_found && color_equal(tail_->stats.rep, kBlack)) ++s, black_found = true;
      }
    }
    if (!no_reserve) {
      if (!white_found) add_extreme_leaf(true), ++leaves_;
      if (!black_found) add_extreme_leaf(false), ++leaves_;
    }
  }
  for (node* x = head_; x; x = x->next) {
    x->priority_value = x->stats.priority(true);
    x->entry = x->stats.rep;
    // -1 marks a leaf without a table position until `write_table` or `set_color_table` assigns
    // one.
    x->index = -1;
    source.splice(source.begin(), x->list);
  }
}

void color_tree::write_table(CTabHandle table) {
  if (!table || !*table) return;
  int16_t counter = 0;
  for (node* x = head_; x; x = x->next) {
    // An index given by `set_color_table` is kept; only unnumbered leaves take the running count.
    if (x->index < 0) x->index = counter;
    RGBColor& rgb = (**table).ctTable[x->index].rgb;
    const color_entry& e = x->entry;
    // Shifting 255 left by 8 gives 0xFF00, so white is written separately to reach full intensity.
    if (color_equal(e, kWhite)) {
      rgb = RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
    } else {
      rgb = RGBColor{uint16_t(e.red << 8), uint16_t(e.green << 8), uint16_t(e.blue << 8)};
    }
    ++counter;
  }
  (**table).ctSize = int16_t(counter - 1);
  CTabChanged(table);
}

void color_tree::set_color_table(CTabHandle table) {
  if (!table || !*table) return;
  color_list local;
  int count = (**table).ctSize + 1;
  try {
    for (int i = 0; i < count; ++i) {
      const RGBColor& c = (**table).ctTable[i].rgb;
      local.push_back(color_entry{uint8_t(c.red >> 8), uint8_t(c.green >> 8),
                                  uint8_t(c.blue >> 8), 1, 1.0f});
    }
  } catch (const std::bad_alloc&) {
    throw video_exception(kQuantMemErr, "color_tree::set_color_table: not enough color_list allocation");
  }
  build(local, int16_t(local.size()), true, false);
  for (int i = 0; i < count; ++i) {
    const RGBColor& c = (**table).ctTable[i].rgb;
    color_entry e{uint8_t(c.red >> 8), uint8_t(c.green >> 8), uint8_t(c.blue >> 8), 1, 1.0f};
    // The first matching leaf takes the index; if the table repeats a colour, the later entry's
    // index replaces the earlier one.
    for (node* x = head_; x; x = x->next)
      if (color_equal(x->entry, e)) {
        x->index = int16_t(i);
        break;
      }
  }
  // A leaf that matches no entry (a cluster mean) maps to the nearest entry, never
  // to an index outside the table.
  for (node* x = head_; x; x = x->next) {
    if (x->index >= 0) continue;
    int best = 0;
    long best_d = std::numeric_limits<long>::max();
    for (int i = 0; i < count; ++i) {
      const RGBColor& c = (**table).ctTable[i].rgb;
      long dr = long(c.red >> 8) - x->entry.red, dg = long(c.green >> 8) - x->entry.green,
           db = long(c.blue >> 8) - x->entry.blue;
      long d = dr * dr + dg * dg + db * db;
      if (d < best_d) best_d = d, best = i;
    }
    x->index = int16_t(best);
  }
  local.clear();
}
