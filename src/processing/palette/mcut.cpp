/*
 * Counts the pixels of successive frames in a histogram of 32768 colours, then divides the colours
 * that occurred into boxes and gives each box's weighted mean one palette entry. The single record
 * g_mcut carries everything between calls: a start opens a run, frames are added, and the finish
 * builds the table and clears the record. A suspension only stops the run and leaves the histogram
 * in memory, so a resume needs the same process and no new start in between.
 */
#include "processing/palette/mcut.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/bytes.h"
#include "platform/toolbox/memory.h"
#include "processing/palette/ctable_sort.h"

namespace {

struct mcut_box {
  uint32_t count = 0;
  size_t first = 0, last = 0;  // inclusive positions in the colour list
  uint8_t level = 0;
  uint8_t lo[3] = {31, 31, 31}, hi[3] = {0, 0, 0};  // 5-bit extents
};

struct mcut_state {
  bool running = false;
  SInt16 colors = 0;
  SInt16 arg = 0;
  uint64_t generation = 0;  // names this run's state in a suspension's handle
  std::vector<uint32_t> histogram;
};

mcut_state g_mcut;
uint64_t g_mcut_generation = 0;

// Channel 0 is red in bits 10-14, 1 is green in bits 5-9 and 2 is blue in bits 0-4.
int channel(uint16_t c, int ch) { return (c >> (10 - 5 * ch)) & 31; }

// Recounts a box's pixels and tightens its extents to the colours it really holds. The box must
// hold at least one position, as `last` is inclusive.
void shrink(mcut_box* b, const std::vector<uint16_t>& list, const std::vector<uint32_t>& hist) {
  b->count = 0;
  for (int ch = 0; ch < 3; ++ch) b->lo[ch] = 31, b->hi[ch] = 0;
  for (size_t i = b->first; i <= b->last; ++i) {
    b->count += hist[list[i]];
    for (int ch = 0; ch < 3; ++ch) {
      b->lo[ch] = std::min<uint8_t>(b->lo[ch], uint8_t(channel(list[i], ch)));
      b->hi[ch] = std::max<uint8_t>(b->hi[ch], uint8_t(channel(list[i], ch)));
    }
  }
}

}  // namespace

void mcut_reset() { g_mcut = mcut_state(); }
bool mcut_running() { return g_mcut.running; }

OSErr mcut_start(SInt16 colors, SInt16 method_arg) {
  if (g_mcut.running) return kQuantMisuseErr;
  try {
    g_mcut.histogram.assign(32768, 0);
  } catch (const std::bad_alloc&) {
    return -108;
  }
  g_mcut.colors = std::clamp<SInt16>(colors, 2, 256);
  g_mcut.arg = method_arg;
  // A fresh number for each run makes resume refuse a handle left over from an earlier one.
  g_mcut.generation = ++g_mcut_generation;
  g_mcut.running = true;
  return 0;
}

OSErr mcut_examine(GWorldPtr frame) {
  if (!g_mcut.running) return kQuantMisuseErr;
  PixMapHandle pm = frame ? GetGWorldPixMap(frame) : nullptr;
  const uint8_t* base = pm ? reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)) : nullptr;
  if (!base) return -1;
  int16_t depth = GetPixDepth(pm);
  if (depth != 16 && depth != 32) return -50;
  int32_t rb = GetPixRowBytes(pm) & 0x7FFF;
  int rows = (*pm)->bounds.bottom - (*pm)->bounds.top, columns = (*pm)->bounds.right - (*pm)->bounds.left;
  for (int y = 0; y < rows; ++y) {
    const uint8_t* p = base + int64_t(y) * rb;
    for (int x = 0; x < columns; ++x) {
      // 16-bit pixels are read high byte first and lose their top bit. 32-bit pixels skip byte 0
      // and keep five bits a channel: (255, 128, 8) gives 31, 16, 1, which is bin 0x7E01.
      uint16_t c = depth == 16 ? uint16_t(((p[2 * x] << 8) | p[2 * x + 1]) & 0x7FFF)
                               : uint16_t((p[4 * x + 1] >> 3) << 10 | (p[4 * x + 2] >> 3) << 5 |
                                          (p[4 * x + 3] >> 3));
      ++g_mcut.histogram[c];
    }
  }
  return 0;
}

// Boxes beside white and black: colours - 2 of them.
OSErr mcut_finish(CTabHandle* table) {
  if (!table) return -50;
  if (!g_mcut.running) return kQuantMisuseErr;
  const std::vector<uint32_t>& hist = g_mcut.histogram;
  std::vector<uint16_t> list;
  for (uint32_t c = 0; c < 32768; ++c)
    if (hist[c]) list.push_back(uint16_t(c));
  std::vector<ctable_color> colors{{255, 255, 255}};
  // White and black take two entries, so 256 colours leave 254 boxes.
  size_t want = size_t(std::max(1, g_mcut.colors - 2));
  if (!list.empty()) {
    std::vector<mcut_box> boxes(1);
    boxes[0].first = 0;
    boxes[0].last = list.size() - 1;
    shrink(&boxes[0], list, hist);
    while (boxes.size() < want) {
      // The least divided box that still has two colours is split next, the earliest one on a tie.
      // When no box can be split the table simply comes out shorter.
      int pick = -1;
      for (size_t i = 0; i < boxes.size(); ++i)
        if (boxes[i].last > boxes[i].first && (pick < 0 || boxes[i].level < boxes[pick].level))
          pick = int(i);
      if (pick < 0) break;
      mcut_box b = boxes[pick];
      int span[3];
      for (int ch = 0; ch < 3; ++ch) span[ch] = b.hi[ch] - b.lo[ch];
      int side = 2;  // ties prefer blue, then green, then red
      if (span[1] > span[side]) side = 1;
      if (span[0] > span[side]) side = 0;
      // Only the box's own stretch of the list is reordered, so the positions held by the other
      // boxes stay valid.
      std::sort(list.begin() + long(b.first), list.begin() + long(b.last) + 1,
                [side](uint16_t a, uint16_t c) { return channel(a, side) < channel(c, side); });
      uint64_t running = 0;
      size_t cut = b.first;
      // The cut falls where half the pixels, not half the colours, are passed. With counts 5, 1,
      // 1, 1 the first colour already makes 5 * 2 >= 8 and stands alone. Stopping short of `last`
      // leaves the upper box at least one colour.
      for (; cut < b.last; ++cut) {
        running += hist[list[cut]];
        if (running * 2 >= b.count) break;
      }
      mcut_box lo = b, hi = b;
      lo.last = cut;
      hi.first = cut + 1;
      lo.level = hi.level = uint8_t(b.level + 1);
      shrink(&lo, list, hist);
      shrink(&hi, list, hist);
      boxes[pick] = lo;
      boxes.push_back(hi);
    }
    for (const mcut_box& b : boxes) {
      uint64_t sum[3] = {0, 0, 0}, n = 0;
      for (size_t i = b.first; i <= b.last; ++i) {
        // Five bits are scaled by 8, so a mean reaches at most 248.
        for (int ch = 0; ch < 3; ++ch) sum[ch] += uint64_t(channel(list[i], ch) * 8) * hist[list[i]];
        n += hist[list[i]];
      }
      if (n) colors.push_back({uint8_t(sum[0] / n), uint8_t(sum[1] / n), uint8_t(sum[2] / n)});
    }
  }
  colors.push_back({0, 0, 0});
  *table = ctable_sorted_by_sum(colors);
  // The run ends even when the table could not be allocated, so a failed finish cannot be
  // repeated.
  g_mcut = mcut_state();
  return *table ? 0 : -108;
}

// The suspension's 16-byte handle: running flag u8, count i16 at 2, argument i16
// at 4, and at 8 the generation of the state, which stays in memory: it refers to
// this run's state and is good only within the same run.
OSErr mcut_suspend(Handle* state) {
  if (!state) return -50;
  if (!g_mcut.running) return kQuantMisuseErr;
  Handle h = NewHandleClear(16);
  if (!h) return -108;
  auto* p = reinterpret_cast<uint8_t*>(*h);
  p[0] = 1;
  bytes_put_u16le(p + 2, uint16_t(g_mcut.colors));
  bytes_put_u16le(p + 4, uint16_t(g_mcut.arg));
  bytes_put_u64le(p + 8, g_mcut.generation);
  *state = h;
  // The histogram stays behind for resume, while examine and finish are refused until then.
  g_mcut.running = false;
  return 0;
}

OSErr mcut_resume(Handle state) {
  if (!state || !*state || GetHandleSize(state) < 16) return -50;
  const auto* p = reinterpret_cast<const uint8_t*>(*state);
  // A finish or reset empties the histogram, and a new start changes the generation; either makes
  // an older handle useless.
  if (g_mcut.running || g_mcut.histogram.empty() || bytes_get_u64le(p + 8) != g_mcut.generation)
    return kQuantMisuseErr;
  g_mcut.running = p[0] != 0;
  g_mcut.colors = std::clamp<SInt16>(SInt16(bytes_get_u16le(p + 2)), 2, 256);
  g_mcut.arg = SInt16(bytes_get_u16le(p + 4));
  return 0;
}
