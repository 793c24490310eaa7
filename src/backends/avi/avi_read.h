// AVI source frames through the companion library's AVI reader: an .avi source is
// opened as a QuickTime movie (duration, time scale, sound), and its video frames
// may be read through the reader instead.
#pragma once

#include "platform/quickdraw/quickdraw.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/mactypes.h"

// 0; -993 when the reader does not take the file (passed back unreported); -999
// after a report.
OSErr avi_read_open(const FSSpec* file);
// Draws the frame shown at source time `t` (-9001: the Source window's current
// time) into `frame`, cropped to the source's crop rectangle unless `no_crop`.
OSErr avi_video_in_read_frame(GWorldPtr frame, SInt32 t, Boolean no_crop = 0);
void avi_read_close();
// The frame number shown at a source time: ((t + in point) x rate / time scale) / scale.
SInt32 avi_read_frame_number(SInt32 t, SInt32 in_point, SInt32 time_scale, SInt32 rate, SInt32 scale);
