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
