// Output format codes as the media layer groups them.
#pragma once

#include <cstdint>

// The format whose settings panels and processing path a format shares: ASF (8)
// goes the AVI way (9), AIFF (201) the QuickTime way (1); every other code is its
// own family.
constexpr uint8_t media_format_family(uint8_t format) {
  return format == 8 ? 9 : format == 201 ? 1 : format;
}
