// The engine's state as the rest of the program asks it. Kept in a file of their
// own so that a test binary may stand in an engine state of its own for them.
#include "engine/batch.h"
#include "engine/process.h"

// Before the engine has started it is idle.
SInt16 process_get_state() { return g_process.state == 0 ? SInt16(kProcessIdle) : g_process.state; }
Boolean process_in_multi_batch() { return process_is_busy() && batch_is_multiple(); }
Boolean process_is_suspending() { return g_process.suspending; }
void process_set_suspending(UInt8 on) { g_process.suspending = on ? 1 : 0; }
Boolean process_is_resuming() { return g_process.resuming; }
void process_set_resuming(UInt8 on) { g_process.resuming = on ? 1 : 0; }
