// The native message pump, one round at a time.
#pragma once

// Waits (at most one tick) for the next native message and dispatches what came.
void msg_pump_one();
