// The companion library's sounds: a named 'WAVE' resource played through the
// sound output (silently where there is none). Answers 1 when it plays.
#pragma once

#include "platform/toolbox/mactypes.h"

SInt32 WINAPI_PlaySound(const char* name, void* instance);
// How many sounds were asked for, and the last one's name (for tests).
UInt32 WINAPI_PlaySound_count();
const char* WINAPI_PlaySound_last();
