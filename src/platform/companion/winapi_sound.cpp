/*
 * Plays a sound by looking its name up as a resource, locking the data while the player reads it,
 * then releasing it. Each request is counted and its name kept before the lookup, so requests that
 * find nothing are recorded too.
 */
#include "platform/companion/winapi_sound.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"
#include "platform/toolbox/sound_output.h"

namespace {
UInt32 g_count = 0;
std::string g_last;
}  // namespace

// The sound is the 'WAVE' resource of that name in the open resource files.
SInt32 WINAPI_PlaySound(const char* name, void*) {
  ++g_count;
  g_last = name ? name : "";
  Str255 pname{};
  // A Pascal string holds its length in byte 0, so longer names are cut to 255 bytes.
  pname[0] = UInt8(std::min<size_t>(g_last.size(), 255));
  std::memcpy(pname + 1, g_last.data(), pname[0]);
  Handle h = g_last.empty() ? nullptr : GetNamedResource(FOUR_CC("WAVE"), pname);
  if (!h) return 0;
  // The handle's earlier state is saved so that the lock can be undone exactly.
  const SInt8 state = HGetState(h);
  HLock(h);
  const bool played = snd_play_wave(reinterpret_cast<const uint8_t*>(*h), size_t(GetHandleSize(h)));
  HSetState(h, state);
  ReleaseResource(h);
  return played ? 1 : 0;
}

UInt32 WINAPI_PlaySound_count() { return g_count; }
const char* WINAPI_PlaySound_last() { return g_last.c_str(); }
