#include "shell/util/msg.h"

#include "platform/win32/win32.h"

// A bounded wait: with nothing to deliver, the caller's loop goes on after a tick
// instead of blocking for ever.
void msg_pump_one() { Win32PumpMessages(true, 17); }
