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
