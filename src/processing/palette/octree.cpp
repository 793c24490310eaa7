#include "processing/palette/octree.h"

#include <algorithm>
#include <vector>

#include "processing/palette/ctable_sort.h"
#include "processing/palette/mcut.h"

namespace {

struct octree_node {
  int16_t depth = 0;
  bool leaf = false;
  uint32_t count = 0;
  uint64_t sum[3] = {0, 0, 0};
  int32_t child[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  int32_t next_reducible = 0;
  bool in_use = false;
};

struct octree_state {
  bool running = false;
  SInt16 colors = 0;
  SInt16 arg = 0;
  int32_t root = 0;
  int32_t reducible[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  int32_t leaves = 0;
  int16_t leaf_depth = 7;
  std::vector<octree_node> nodes;  // index 0 is "none"
  std::vector<int32_t> free_nodes;
};

octree_state g_oct;

int32_t new_node(int16_t depth) {
  int32_t i;
  if (!g_oct.free_nodes.empty()) {
    i = g_oct.free_nodes.back();
    g_oct.free_nodes.pop_back();
    g_oct.nodes[size_t(i)] = octree_node();
  } else {
    i = int32_t(g_oct.nodes.size());
    g_oct.nodes.emplace_back();
  }
  octree_node& n = g_oct.nodes[size_t(i)];
  n.depth = depth;
  n.in_use = true;
  if (depth >= g_oct.leaf_depth) {
    n.leaf = true;
    ++g_oct.leaves;
  } else {
    n.next_reducible = g_oct.reducible[depth];
    g_oct.reducible[depth] = i;
  }
  return i;
}

void insert(uint8_t r, uint8_t g, uint8_t b) {
  int32_t i = g_oct.root;
  for (;;) {
    octree_node& n = g_oct.nodes[size_t(i)];
    if (n.leaf) {
      ++n.count;
      n.sum[0] += r, n.sum[1] += g, n.sum[2] += b;
      return;
    }
    int m = 0x80 >> n.depth;
    int k = ((r & m) ? 4 : 0) + ((g & m) ? 2 : 0) + ((b & m) ? 1 : 0);
    int16_t depth = n.depth;
    if (!n.child[k]) {
      int32_t c = new_node(int16_t(depth + 1));
      g_oct.nodes[size_t(i)].child[k] = c;
    }
    i = g_oct.nodes[size_t(i)].child[k];
  }
}

void reduce() {
  while (g_oct.leaf_depth > 1 && !g_oct.reducible[g_oct.leaf_depth - 1]) --g_oct.leaf_depth;
  int16_t d = int16_t(g_oct.leaf_depth - 1);
  int32_t i = g_oct.reducible[d];
  if (!i) return;
  octree_node& n = g_oct.nodes[size_t(i)];
  g_oct.reducible[d] = n.next_reducible;
  int children = 0;
  for (int32_t& c : n.child) {
    if (!c) continue;
    octree_node& k = g_oct.nodes[size_t(c)];
    n.count += k.count;
    for (int ch = 0; ch < 3; ++ch) n.sum[ch] += k.sum[ch];
    k.in_use = false;
    g_oct.free_nodes.push_back(c);
    c = 0;
    ++children;
  }
  n.leaf = true;
  g_oct.leaves -= children - 1;
  g_oct.leaf_depth = int16_t(d + 1);
}

void collect(int32_t i, std::vector<ctable_color>* out, size_t most) {
  if (!i || out->size() >= most) return;
  const octree_node& n = g_oct.nodes[size_t(i)];
  if (n.leaf) {
    if (n.count)
      out->push_back({uint8_t(n.sum[0] / n.count), uint8_t(n.sum[1] / n.count),
                      uint8_t(n.sum[2] / n.count)});
    return;
  }
  for (int32_t c : n.child) collect(c, out, most);
}

}  // namespace

void octree_reset() { g_oct = octree_state(); }
bool octree_running() { return g_oct.running; }

OSErr octree_start(SInt16 colors, SInt16 method_arg) {
  if (g_oct.running) return kQuantMisuseErr;
  g_oct = octree_state();
  g_oct.colors = std::max<SInt16>(colors, 4);
  g_oct.arg = method_arg;
  try {
    g_oct.nodes.reserve(size_t(7) * size_t(g_oct.colors) + 1);
    g_oct.nodes.emplace_back();
    g_oct.root = new_node(0);
  } catch (const std::bad_alloc&) {
    g_oct = octree_state();
    return -108;
  }
  g_oct.running = true;
  return 0;
}

OSErr octree_examine(GWorldPtr frame) {
  if (!g_oct.running) return kQuantMisuseErr;
  PixMapHandle pm = frame ? GetGWorldPixMap(frame) : nullptr;
  const uint8_t* base = pm ? reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)) : nullptr;
  if (!base || GetPixDepth(pm) != 32) return -50;
  int32_t rb = GetPixRowBytes(pm) & 0x7FFF;
  int rows = (*pm)->bounds.bottom - (*pm)->bounds.top, columns = (*pm)->bounds.right - (*pm)->bounds.left;
  try {
    for (int y = 0; y < rows; ++y) {
      const uint8_t* p = base + int64_t(y) * rb;
      for (int x = 0; x < columns; ++x) {
        insert(p[4 * x + 1], p[4 * x + 2], p[4 * x + 3]);
        while (g_oct.leaves > g_oct.colors) reduce();
      }
    }
  } catch (const std::bad_alloc&) {
    return -108;
  }
  return 0;
}

// Leaves keep colours - 2 places, white and black taking the last two.
OSErr octree_finish(CTabHandle* table) {
  if (!table) return -50;
  if (!g_oct.running) return kQuantMisuseErr;
  std::vector<ctable_color> colors;
  size_t want = size_t(std::max(2, g_oct.colors - 2));
  collect(g_oct.root, &colors, want);
  colors.push_back({255, 255, 255});
  colors.push_back({0, 0, 0});
  *table = ctable_sorted_by_sum(colors);
  g_oct = octree_state();
  return *table ? 0 : -108;
}

OSErr octree_suspend(Handle* state) {
  if (!state) return -50;
  if (!g_oct.running) return kQuantMisuseErr;
  g_oct.running = false;
  return 0;
}

OSErr octree_resume(Handle) {
  if (g_oct.running || g_oct.nodes.empty()) return kQuantMisuseErr;
  g_oct.running = true;
  return 0;
}
