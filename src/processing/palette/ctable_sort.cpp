/*
 * Packs a list of 8-bit colours into a newly allocated colour table, largest channel sum first, as
 * the closing step of the median cut and octree builders.
 */
#include "processing/palette/ctable_sort.h"

#include <algorithm>

#include "platform/toolbox/memory.h"

CTabHandle ctable_sorted_by_sum(std::vector<ctable_color> colors) {
  if (colors.size() > 256) colors.resize(256);
  std::stable_sort(colors.begin(), colors.end(), [](const ctable_color& a, const ctable_color& b) {
    return a.r + a.g + a.b > b.r + b.g + b.b;
  });
  auto h = reinterpret_cast<CTabHandle>(NewHandleClear(8 + Size(std::max<size_t>(colors.size(), 1)) * 8));
  if (!h) return nullptr;
  (*h)->ctSeed = GetCTSeed();
  (*h)->ctSize = int16_t(colors.size()) - 1;
  for (size_t i = 0; i < colors.size(); ++i) {
    ColorSpec& e = (*h)->ctTable[i];
    e.value = int16_t(i);
    // The 8-bit value fills the high byte: 255 becomes 0xFF00, not 0xFFFF.
    e.rgb = RGBColor{uint16_t(colors[i].r << 8), uint16_t(colors[i].g << 8), uint16_t(colors[i].b << 8)};
  }
  return h;
}
