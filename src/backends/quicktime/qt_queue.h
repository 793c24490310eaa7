// The data-rate queue: one 24-byte entry per compressed video frame (u32 size,
// f32 duration in seconds, u8 key flag, then reserved bytes and the optimiser's
// u32 target at 12), little-endian, back to back in one handle. It lives in
// g_qt_vcomp (queue, queue_index, frame_rate) and is kept whole in a suspended
// item's resume block.
#pragma once

#include "platform/toolbox/mactypes.h"

constexpr int32_t kRateQueueEntrySize = 24;

// A new queue for every frame of the input and five more; queue_index 0.
OSErr qt_create_queue();
// Writes the current entry (-1, -1.0 or -1: keep that field), growing first
// when needed; 0 without a queue.
OSErr qt_update_queue(int32_t size, float duration, int16_t similarity);
// Reads the current entry (any out may be null); -1 without a queue.
OSErr qt_read_queue(int32_t* size, float* duration, uint8_t* key);
// Room for ten more seconds of frames.
OSErr qt_grow_queue();
void qt_dispose_queue();
// The frames entered so far, and the entry of frame `index` among them (0 for the
// first; any out may be null): -1 outside them or without a queue.
int32_t qt_queue_count();
OSErr qt_queue_entry(int32_t index, int32_t* size, float* duration, uint8_t* key);
// Bytes of the newest frames before the current one that cover a second.
SInt32 qt_vcompress_last_second_bytes();
// Bytes of the second ending with the current frame, estimated from the
// averages while less than a second exists; -1 without a queue.
SInt32 qt_queue_window_bytes();
// Lengthens the current entry's duration when its frame does not fit what the
// last second left of the data rate.
void qt_queue_stretch_duration();
