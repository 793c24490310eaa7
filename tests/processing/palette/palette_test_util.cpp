/*
 * Builds colour tables in handle memory: 8 bytes of header, then 8 bytes per colour.
 */
#include "palette_test_util.h"

#include <vector>

#include "platform/toolbox/memory.h"

namespace ptest {

CTabHandle make_table(const std::vector<rgb>& colors) {
  auto h = reinterpret_cast<CTabHandle>(NewHandleClear(8 + Size(colors.size()) * 8));
  (*h)->ctSize = int16_t(colors.size() - 1);
  // Repeating a byte in both halves turns 200 (0xC8) into 0xC8C8, so a shift right by 8 gives 200
  // back.
  for (size_t i = 0; i < colors.size(); ++i) {
    (*h)->ctTable[i].value = int16_t(i);
    (*h)->ctTable[i].rgb = RGBColor{uint16_t(colors[i].r << 8 | colors[i].r),
                                    uint16_t(colors[i].g << 8 | colors[i].g),
                                    uint16_t(colors[i].b << 8 | colors[i].b)};
  }
  return h;
}

CTabHandle make_table(std::initializer_list<rgb> colors) {
  return make_table(std::vector<rgb>(colors));
}

void dispose_table(CTabHandle t) { DisposeHandle(reinterpret_cast<Handle>(t)); }

}  // namespace ptest
