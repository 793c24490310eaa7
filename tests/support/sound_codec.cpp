/*
 * Asks the Component Manager, a compressor component and a SoundConverter about one codec, and
 * returns plain values a test can compare. packet_with and give_settings both go through
 * with_handle, which copies the settings bytes into a Handle and disposes of it once the call
 * returns.
 */
#include "support/sound_codec.h"

#include "platform/toolbox/memory.h"

namespace sound_codec {

listing listed(OSType subtype) {
  listing l;
  // The zero manufacturer, flags and mask leave those fields open, so the first component matching
  // type and subtype is taken.
  ComponentDescription want{kSoundCompressorType, subtype, 0, 0, 0};
  Component c = FindNextComponent(nullptr, &want);
  ComponentDescription cd{};
  const char* name = nullptr;
  if (!c || GetComponentInfo(c, &cd, &name) != noErr) return l;
  l.found = true;
  l.name = name ? name : "";
  l.flags = cd.componentFlags;
  l.version = GetComponentVersion(c);
  return l;
}

SoundComponentData format(OSType type, int16_t channels, uint32_t rate) {
  // The rate is 16.16 fixed point: 22050 becomes 0x56220000. A rate above 65535 would lose its
  // high bits in the shift.
  return SoundComponentData{0, type, channels, 16, rate << 16, 0, nullptr, 0};
}

namespace {

// The settings as a handle for as long as the call runs.
template <class Call>
OSErr with_handle(const std::vector<uint8_t>& settings, Call call) {
  Handle h = nullptr;
  if (OSErr err = PtrToHand(settings.data(), &h, long(settings.size()))) return err;
  const OSErr err = call(h);
  DisposeHandle(h);
  return err;
}

}  // namespace

CompressionInfo packet_with(ComponentInstance ci, const std::vector<uint8_t>& settings) {
  CompressionInfo info{};
  const OSErr err = with_handle(settings, [&](Handle h) {
    if (OSErr e = SoundComponentSetInfo(ci, nullptr, siCompressionParams, h)) return e;
    return SoundComponentGetInfo(ci, nullptr, siCompressionFactor, &info);
  });
  return err == noErr ? info : CompressionInfo{};
}

OSErr give_settings(SoundConverter sc, const std::vector<uint8_t>& settings) {
  return with_handle(settings, [&](Handle h) { return SoundConverterSetInfo(sc, siCodecSettings, h); });
}

}  // namespace sound_codec
