// Effects whose form is the program's own rather than a filter's options: the
// one-source effects that set a codec-library filter from values of their own
// (emboss, general convolution, solarize) and the generators the program draws
// itself (clouds, fire, ripple). Pixels are 32-bit A, R, G, B in memory order.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/options_dialog.h"
#include "platform/quicktime/movies.h"

using effect_option_texts = std::vector<std::pair<std::string, std::string>>;

struct effect_own {
  std::vector<option_desc> (*options)();
  // A one-source effect: the filter's option texts for the form's values.
  effect_option_texts (*filter_options)(const std::vector<option_desc>& values);
  // An effect the program draws: its layer (alpha straight, not premultiplied) at
  // `percent` (0 to 100) of its span. `under` is the picture beneath (a generator's)
  // or the source, of the layer's size.
  void (*draw)(const std::vector<option_desc>& values, double percent, const uint8_t* under, int32_t under_row,
               uint8_t* layer, int32_t layer_row, int width, int height);
};

// Null for an effect whose form is its filter's own.
const effect_own* effect_own_of(OSType type);

extern const effect_own effect_clouds, effect_fire, effect_ripple;

// A whole-number option of the form (a real one when `decimals` > 0: min, max
// and default are then given times 10^decimals).
option_desc effect_option(const char* key, const char* name, int64_t min, int64_t max, int64_t def,
                          int decimals = 0);
// The option's value as a real number (0 when the form has no such option).
double effect_value(const std::vector<option_desc>& values, const char* key);
