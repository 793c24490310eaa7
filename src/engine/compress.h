// Compression dispatch: the engine and its workers never call a compressor
// directly; these operations choose the back end by the working output format
// (output_format of g_proc_setting). Also the compression preflight (a size limit
// becomes a video data rate), the frame-size check, and the statistics each
// compressed frame adds to g_progress.
#pragma once

#include "platform/quickdraw/quickdraw.h"
#include "platform/toolbox/mactypes.h"

struct setting_record;

void compress_init();
void compress_shutdown();

OSErr compress_rm_open();
OSErr compress_rm_close();
OSErr compress_audio_preflight(SInt32* bytes);
OSErr compress_audio_start();
OSErr compress_audio_1sec();
OSErr compress_audio_close();
// Each reports its own failure and answers -999.
OSErr compress_video_start(GWorldPtr frame);
OSErr comp_video_frame();
OSErr compress_video_close();

OSErr comp_preflight(SInt32* bytes);
OSErr comp_vid_preflight(SInt32* bytes);
SInt16 comp_size_multiple(const setting_record& setting);
Boolean comp_needs_analysis();
SInt32 comp_last_second_bytes();
Boolean comp_after_pending();
