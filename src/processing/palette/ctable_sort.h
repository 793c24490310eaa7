// Helpers the classic quantizers share for building their colour tables.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/quickdraw/quickdraw.h"

struct ctable_color {
  uint8_t r, g, b;
};

// A new table of the colours sorted by descending red + green + blue, numbered
// 0..n-1; null when memory fails.
CTabHandle ctable_sorted_by_sum(std::vector<ctable_color> colors);
