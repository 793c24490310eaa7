// The companion library's sounds. No sound output exists yet: a sound is the
// application's beep.
#pragma once

#include "platform/toolbox/mactypes.h"

SInt32 WINAPI_PlaySound(const char* name, void* instance);
// How many sounds were asked for, and the last one's name (for tests).
UInt32 WINAPI_PlaySound_count();
const char* WINAPI_PlaySound_last();
