// The compressors' own options inside the Image Compression Manager: the few
// options of each encoder a user may change, read from and written to a codec
// settings handle ("name=value" lines).
#pragma once

#include <string>

#include "platform/toolbox/mactypes.h"

struct AVDictionary;

// Adds the settings' values that the codec takes (a known name, a number within
// its range) to the options an encoder opens with; everything else is left out.
void icm_settings_to_dict(OSType type, const std::string& settings, AVDictionary** options);

// The Sorenson compressor's custom settings block, as the program hands it to the
// compressor (options as text may follow it).
constexpr size_t kSvq1SettingsSize = 620;
// What the Sorenson compressor takes from its block: a key frame at each refresh
// interval (seconds, 0: none), a floor under its quality (percent, -1: none), and
// its fastest motion search. false when `settings` holds no block.
struct svq1_block_params {
  double refresh_seconds = 0;
  int min_quality = -1;
  bool fastest = false;
  // The watermark picture placed in a corner (1 top left, 2 top right, 3 bottom
  // left, 4 bottom right) `margin` pixels from the edges at `strength` percent:
  // its file as volume, folder id and name.
  bool watermark = false;
  int corner = 1, margin = 0, strength = 0;
  int16_t volume = 0;
  int32_t folder = 0;
  std::string name;
};
bool icm_svq1_params(OSType type, const std::string& settings, svq1_block_params* out);
