/*
 * Gives two constant answers, converts a Fixed sample rate to whole hertz and makes one call to
 * the memory manager, without state of its own.
 */
#include "shell/util/util.h"

#include "platform/toolbox/memory.h"

bool util_user_cancelled() { return false; }

bool util_drop_clears_batch() { return false; }

UInt32 util_sample_rate_hz(Fixed rate) {
  // The unsigned cast keeps rates from 32768 up positive: 0xAC440000 gives 44100.
  UInt32 hz = UInt32(rate) >> 16;
  return hz == 11024 ? 11025 : hz;
}

void util_compact_memory() { (void)MaxBlock(); }
