/*
 * Builds a palette while the pixels arrive: each 32-bit pixel descends a tree by the bits of its
 * channels and is summed in a leaf, and whenever there are too many leaves the deepest branches
 * are folded into their parents. At the finish the leaves' means become the colours, padded with
 * greys. The single record g_oct holds the run, with nodes linked by index in one pool, from start
 * through any number of frames to the finish. A suspension writes the whole pool into a handle, so
 * resume can rebuild the run from that alone.
 */
#include "processing/palette/octree.h"

#include <algorithm>
#include <vector>

#include "platform/bytes.h"
#include "platform/toolbox/memory.h"
#include "processing/palette/ctable_sort.h"
#include "processing/palette/mcut.h"
#include "settings/setting_record.h"

namespace {

// Interior nodes carry no count or sums of their own until a reduction turns them into leaves.
// They are chained through next_reducible with the other interior nodes of their depth.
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
  // Nodes made at this depth become leaves at once. It only moves towards the root during a run,
  // so detail given up by folding is not grown again below it.
  int16_t leaf_depth = 7;
  std::vector<octree_node> nodes;  // index 0 is "none"
  std::vector<int32_t> free_nodes;
};

octree_state g_oct;

// Growing the pool may move it, so references to nodes do not survive this call; callers must
// index again. Folded nodes are reused first.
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
    // Each level reads one bit per channel, the highest first. For (200, 100, 50) the root's mask
    // 0x80 gives 4 + 0 + 0 = child 4, and the next mask 0x40 gives 4 + 2 + 0 = child 6.
    int m = 0x80 >> n.depth;
    int k = ((r & m) ? 4 : 0) + ((g & m) ? 2 : 0) + ((b & m) ? 1 : 0);
    int16_t depth = n.depth;
    if (!n.child[k]) {
      int32_t c = new_node(int16_t(depth + 1));
      // The node is looked up afresh because `n` may dangle after new_node.
      g_oct.nodes[size_t(i)].child[k] = c;
    }
    i = g_oct.nodes[size_t(i)].child[k];
  }
}

// False when no node is left to reduce.
bool reduce() {
  while (g_oct.leaf_depth > 1 && !g_oct.reducible[g_oct.leaf_depth - 1]) --g_oct.leaf_depth;
  // This is the deepest level that still has interior nodes, so the children of its nodes are all
  // leaves and can be summed without descending.
  int16_t d = int16_t(g_oct.leaf_depth - 1);
  int32_t i = g_oct.reducible[d];
  if (!i) return false;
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
  // The folded children give way to one leaf: three children lower the total by two, and a single
  // child leaves it unchanged.
  g_oct.leaves -= children - 1;
  g_oct.leaf_depth = int16_t(d + 1);
  return true;
}

// Walks depth first in child order and stops at `most` colours; leaves beyond that are left out.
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
  // The finish indexes the last two entries for white and black, and resume refuses fewer than 4.
  g_oct.colors = std::max<SInt16>(colors, 4);
  g_oct.arg = method_arg;
  try {
    g_oct.nodes.reserve(size_t(7) * size_t(g_oct.colors) + 1);
    // Slot 0 is filled with a placeholder so that index 0 can mean no child and end a list.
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
        // A pixel adds at most one leaf, yet one reduction may not be enough, since folding a lone
        // child removes none.
        while (g_oct.leaves > g_oct.colors && reduce()) {
        }
      }
    }
  } catch (const std::bad_alloc&) {
    return -108;
  }
  return 0;
}

// The table has the colour count's entries: the leaves' means (at most the
// setting's palette colours), greys while there are fewer, and white and black as
// the last two.
OSErr octree_finish(CTabHandle* table) {
  if (!table) return -50;
  if (!g_oct.running) return kQuantMisuseErr;
  const size_t count = size_t(g_oct.colors);
  std::vector<ctable_color> colors;
  collect(g_oct.root, &colors,
          std::min(count, size_t(std::max<int>(0, g_proc_setting.palette_colors()))));
  // The grey candidate steps by count-dependent amounts while it is already taken.
  auto taken = [&](int v) {
    for (const ctable_color& c : colors)
      if (c.r == v && c.g == v && c.b == v) return true;
    return false;
  };
  int32_t grey = 0x7100;
  // The limit on moves and the range check end the search even when no free grey turns up; the
  // resize below then fills the rest with black.
  for (int moves = 0; colors.size() < count && moves <= 1000;) {
    if (grey < 0 || grey > 0xFFFF) break;
    if (taken(grey >> 8)) {
      // With 256 colours the base step is 28928 / 256 = 113. At 100 colours the candidate rises by
      // 13, at 200 it falls by 87. A small step can leave the high byte unchanged, so one grey may
      // be tested several times.
      grey += 0x7100 / int32_t(count) - int32_t(colors.size());
      ++moves;
      continue;
    }
    colors.push_back({uint8_t(grey >> 8), uint8_t(grey >> 8), uint8_t(grey >> 8)});
  }
  colors.resize(count, ctable_color{0, 0, 0});
  // These replace whatever stood there, so a full list loses two colours. Sorting then brings
  // white to the front and keeps black at the end.
  colors[count - 2] = {255, 255, 255};
  colors[count - 1] = {0, 0, 0};
  *table = ctable_sorted_by_sum(colors);
  g_oct = octree_state();
  return *table ? 0 : -108;
}

namespace {

// The suspended octree by byte offset: count i16, argument i16, leaves i32, root
// i32, leaf depth i16, node count i32, the eight reducible heads i32, then per node
// depth i16, leaf u8, in use u8, pixel count u32, sums 3 x u64, children 8 x i32,
// next reducible i32.
constexpr size_t kOctHeader = 2 + 2 + 4 + 4 + 2 + 4 + 8 * 4;
// The header takes 50 bytes and a node 68, so a pool of 100 nodes needs 6850. Suspend and resume
// address these fields by fixed offsets and must change together with the sizes.
constexpr size_t kOctNode = 2 + 1 + 1 + 4 + 3 * 8 + 8 * 4 + 4;

}  // namespace

OSErr octree_suspend(Handle* state) {
  if (!state) return -50;
  if (!g_oct.running) return kQuantMisuseErr;
  const size_t n = g_oct.nodes.size();
  Handle h = NewHandle(Size(kOctHeader + n * kOctNode));
  if (!h) return -108;
  auto* p = reinterpret_cast<uint8_t*>(*h);
  bytes_put_u16le(p, uint16_t(g_oct.colors));
  bytes_put_u16le(p + 2, uint16_t(g_oct.arg));
  bytes_put_u32le(p + 4, uint32_t(g_oct.leaves));
  bytes_put_u32le(p + 8, uint32_t(g_oct.root));
  bytes_put_u16le(p + 12, uint16_t(g_oct.leaf_depth));
  bytes_put_u32le(p + 14, uint32_t(n));
  for (int d = 0; d < 8; ++d) bytes_put_u32le(p + 18 + 4 * d, uint32_t(g_oct.reducible[d]));
  // Unused nodes are written as well, because links are pool indexes and leaving any out would
  // shift the rest.
  for (size_t i = 0; i < n; ++i) {
    const octree_node& o = g_oct.nodes[i];
    uint8_t* q = p + kOctHeader + i * kOctNode;
    bytes_put_u16le(q, uint16_t(o.depth));
    q[2] = o.leaf, q[3] = o.in_use;
    bytes_put_u32le(q + 4, o.count);
    for (int c = 0; c < 3; ++c) bytes_put_u64le(q + 8 + 8 * c, o.sum[c]);
    for (int c = 0; c < 8; ++c) bytes_put_u32le(q + 32 + 4 * c, uint32_t(o.child[c]));
    bytes_put_u32le(q + 64, uint32_t(o.next_reducible));
  }
  *state = h;
  g_oct.running = false;
  return 0;
}

// Every index read back must name a node of the saved pool, so that a damaged
// state cannot send the tree outside it.
OSErr octree_resume(Handle state) {
  if (!state || !*state) return -50;
  if (g_oct.running) return kQuantMisuseErr;
  const size_t size = size_t(GetHandleSize(state));
  if (size < kOctHeader) return -50;
  const auto* p = reinterpret_cast<const uint8_t*>(*state);
  const size_t n = bytes_get_u32le(p + 14);
  // Dividing the size instead of multiplying the count cannot overflow, whatever count was read.
  if (n < 1 || (size - kOctHeader) / kOctNode < n) return -50;
  auto index_ok = [n](int32_t i) { return i >= 0 && size_t(i) < n; };
  // Everything is read into a local record and moved into g_oct after the last check, so a refused
  // handle leaves the current state as it was.
  octree_state s;
  s.colors = SInt16(bytes_get_u16le(p));
  s.arg = SInt16(bytes_get_u16le(p + 2));
  s.leaves = int32_t(bytes_get_u32le(p + 4));
  s.root = int32_t(bytes_get_u32le(p + 8));
  s.leaf_depth = int16_t(bytes_get_u16le(p + 12));
  bool ok = s.colors >= 4 && s.colors <= 256 && index_ok(s.root) && s.root != 0 &&
            s.leaf_depth >= 1 && s.leaf_depth <= 7;
  for (int d = 0; d < 8; ++d) {
    s.reducible[d] = int32_t(bytes_get_u32le(p + 18 + 4 * d));
    ok = ok && index_ok(s.reducible[d]);
  }
  if (!ok) return -50;
  try {
    s.nodes.resize(n);
  } catch (const std::bad_alloc&) {
    return -108;
  }
  for (size_t i = 0; i < n; ++i) {
    octree_node& o = s.nodes[i];
    const uint8_t* q = p + kOctHeader + i * kOctNode;
    o.depth = int16_t(bytes_get_u16le(q));
    o.leaf = q[2] != 0, o.in_use = q[3] != 0;
    o.count = bytes_get_u32le(q + 4);
    for (int c = 0; c < 3; ++c) o.sum[c] = bytes_get_u64le(q + 8 + 8 * c);
    for (int c = 0; c < 8; ++c) {
      o.child[c] = int32_t(bytes_get_u32le(q + 32 + 4 * c));
      if (!index_ok(o.child[c])) return -50;
    }
    o.next_reducible = int32_t(bytes_get_u32le(q + 64));
    if (!index_ok(o.next_reducible) || o.depth < 0 || o.depth > 7) return -50;
    // The free list is not stored but rebuilt from the in-use flags. Slot 0 is kept out, or
    // new_node could hand out the index that means none.
    if (i > 0 && !o.in_use) s.free_nodes.push_back(int32_t(i));
  }
  // Children lie one level deeper and every reducible list is a finite chain of
  // its own depth, so a damaged state cannot make the tree or a reduction loop.
  for (size_t i = 1; i < n; ++i)
    for (int32_t c : s.nodes[i].child)
      if (c && s.nodes[size_t(c)].depth != s.nodes[i].depth + 1) return -50;
  for (int d = 0; d < 8; ++d) {
    size_t steps = 0;
    for (int32_t i = s.reducible[d]; i; i = s.nodes[size_t(i)].next_reducible)
      if (++steps > n || s.nodes[size_t(i)].depth != d) return -50;
  }
  s.running = true;
  g_oct = std::move(s);
  return 0;
}
