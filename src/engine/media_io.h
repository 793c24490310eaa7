// The media layer's frame and sound input and output: the engine moves one video
// frame and whole seconds of sound per step through these, and they pass each
// request to the reader of the open source or the writer of the output format.
#pragma once

#include "engine/media.h"

OSErr media_video_in_start();
OSErr media_video_in_close();
// The source frame at source time `t` into `frame` (-9001: the Source window's
// current time). With out-of-order buffering on, frames are served from the
// reorder slots and read ahead in steps of one output frame.
OSErr media_video_in_read_frame(GWorldPtr frame, SInt32 t);
// The source's frames come from the source's own reader (QuickTime's or the AVI
// reader), which can draw them at a smaller size (not through inverse telecine or
// a reader put in its place).
bool media_video_in_scales();
// One frame through the source's reader, without buffering; `duration` receives the
// frame's own duration from `t` (source units).
OSErr media_video_in_read_1frame(GWorldPtr frame, SInt32 t, SInt32* duration = nullptr);
OSErr media_audio_in_read_3sec();

// When `err` says the source file ends before the data its index names, tells the
// user it is cut short and answers true; answers false for any other code.
bool media_report_cut_short(OSErr err);

// Out-of-order buffering (the MPEG exporter with inverse telecine).
void media_reorder_start();
void media_reorder_stop();

// Where buffered reads get their frames; the source's reader unless replaced.
using media_frame_reader = OSErr (*)(GWorldPtr frame, SInt32 t);
void media_set_frame_reader(media_frame_reader reader);

// The start and length of the three seconds of sound from `second` of a source of
// `duration` units at `timescale`; false when nothing is left to read.
bool media_three_seconds(SInt32 timescale, SInt32 duration, SInt32 second, SInt32* start,
                         SInt32* length);
