// The VBR optimiser between the two passes of super mode: the frame sizes the
// analysis pass measured in the data-rate queue become planned sizes that keep
// every ten-second stretch at the setting's data rate, with the peaks of any one
// second optionally cut and their bytes spread over the movie, and the first and
// last frames given their extra share.
#pragma once

#include "platform/toolbox/mactypes.h"

// Plans the queue of the analysis pass; 0, or -999 after "Unable to calculate
// optimal datarate". queue_index is 0 afterwards.
OSErr qt_super_optimize_queue();
OSErr qt_vbr_optimize();
OSErr qt_vbr_normalize();
OSErr qt_vbr_trim_peaks(int32_t* surplus);
OSErr qt_vbr_spread_surplus(int32_t surplus);
