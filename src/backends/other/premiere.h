// The hand-over from a video editing application: a finished media file arrives
// through a scripting event, is opened as the source and added to the batch
// without a setting. The event's parameters never arrive on this platform, so the
// hand-over stands ready without running.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/toolbox/mactypes.h"

// The record the event delivers: 2 bytes, then the file (i16 volume, i32 folder
// id, the length-prefixed full path in 256 bytes), then bytes not read.
constexpr size_t kPremiereRecordSize = 308;
constexpr size_t kPremiereSpecOffset = 2;

OSErr premiere_init();
// `size` bytes of the record; a record too short to hold the file opens nothing.
OSErr premiere_in_open(const uint8_t* record, size_t size);
// A hand-over has completed (it stays so).
UInt8 premiere_in_done();
