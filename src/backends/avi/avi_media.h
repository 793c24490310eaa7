// The AVI back end of the media layer: an output format 9 job (and the AVI stage of
// a Windows Media job) checked, created, compressed frame by frame and second by
// second through the companion library, and finished; a job that copies a track
// from the source is rebuilt by the QuickTime-to-AVI conversion. An AVI job is
// written under its work name and takes its final name only when whole.
#pragma once

#include "platform/quickdraw/quickdraw.h"
#include "platform/toolbox/mactypes.h"

OSErr avi_preflight();
OSErr avi_codecs_video_preflight(SInt32* bytes);
OSErr avi_media_out_create();
OSErr avi_vcompress_setup();
OSErr avi_vcompress_sequence_frame(SInt32* bytes);
OSErr avi_video_out_write_frame();
OSErr avi_video_out_set_ctable();
OSErr avi_video_out_close();
OSErr avi_vcompress_teardown();
OSErr avi_acompress_setup();
OSErr avi_acompress_compress();
OSErr avi_acompress_out_write();
OSErr avi_acompress_close();
OSErr avi_media_out_finish();
// Closes the library's files of a job that could not start and removes them.
void avi_media_out_discard();
Boolean avi_second_stream(SInt32 first_result);
Boolean avi_out_playable();
// An AVI job whose setting copies a track the source has: the finishing
// conversion writes it, so the file is not empty.
Boolean avi_out_copies_tracks();
// The frame depth handed to the library: the setting's depth, 24 read as 32.
SInt16 avi_frame_depth();
// The bitmap header of the frame buffer (40 bytes, valid after the video set-up).
const uint8_t* avi_frame_header();

// The temporary AVI files of a Windows Media job.
char* avi_temp_file_path();
char* avi_temp_file_path2();
SInt32 avi_temp_file_path_size();
SInt32 avi_temp_file_path2_size();
void avi_delete_intermediate(Boolean second);
