// The sound compressors' shared checks: how the Component Manager lists one, the
// 16-bit formats a converter is opened with, and settings handed over as a handle.
#pragma once

#include <string>
#include <vector>

#include "platform/quicktime/components.h"
#include "platform/quicktime/sound_converter.h"
#include "platform/toolbox/components.h"

namespace sound_codec {

struct listing {
  bool found = false;
  std::string name;
  UInt32 flags = 0;
  SInt32 version = 0;
};
// What the Component Manager says of the sound compressor of `subtype`.
listing listed(OSType subtype);

// 16-bit samples of `type` at `rate` Hz.
SoundComponentData format(OSType type, int16_t channels, uint32_t rate);

// The component's packet once `settings` are its compression parameters; every field
// 0 when it refuses them.
CompressionInfo packet_with(ComponentInstance ci, const std::vector<uint8_t>& settings);

// Hands `settings` to a converter as its codec's settings.
OSErr give_settings(SoundConverter sc, const std::vector<uint8_t>& settings);

}  // namespace sound_codec
