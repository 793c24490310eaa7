// Timing and the system beep, without the Event Manager.
#pragma once

#include "platform/toolbox/mactypes.h"

// Ticks (1/60 second) of a monotonic clock; wraps at 2^32.
UInt32 TickCount();

// Waits `ticks` ticks without handling events; `finalTicks` (may be null) gets the
// tick count at the end.
void Delay(UInt32 ticks, UInt32* finalTicks);

// Sounds the system alert sound (no sound output exists yet: the application's beep).
void SysBeep(SInt16 duration);

// How many times SysBeep has sounded in this process; lets callers' tests tell a
// silent report from one that beeped.
UInt32 osutils_beep_count();

// The Script Manager's variables of a script system (the system script is -1). The
// one the program asks is the keyboard layout (smScriptKeys): 0, the standard
// layout, since the program's own keys are the native shortcuts here.
constexpr SInt16 smScriptKeys = 32;
SInt32 GetScriptVariable(SInt16 script, SInt16 selector);
