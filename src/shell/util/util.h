// Small helpers without a window.
#pragma once

#include "platform/toolbox/mactypes.h"

// Whether the user asked long work to stop; the keyboard cancel has no source here.
bool util_user_cancelled();

// Whether a one-item batch is cleared before dropped files are added: never.
bool util_drop_clears_batch();

// The whole part of a 16.16 sample rate, with 11024 answered as 11025.
UInt32 util_sample_rate_hz(Fixed rate);

// Asks the memory manager for its largest free block (it compacts the heap).
void util_compact_memory();
