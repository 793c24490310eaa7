// The video frame chain: the check of a job's video options and its memory
// estimate, the frame buffers, the start and close of the filters, and the run of
// one source frame through the filters into the frame the compressor takes.
//
// Per output frame the engine points g_vid_cur_frame at g_vid_work_a and
// g_vid_other_frame at g_vid_work_b, reads the source frame into the current
// frame, calls vid_process_1frame_do and compresses g_vid_out_frame.
#pragma once

#include <cstdint>

#include "platform/quickdraw/quickdraw.h"
#include "processing/video/vid_job.h"

extern GWorldPtr g_vid_work_a;
extern GWorldPtr g_vid_work_b;
extern GWorldPtr g_vid_cur_frame;    // holds the picture
extern GWorldPtr g_vid_other_frame;  // a filter's destination
extern GWorldPtr g_vid_extra_frame_a;
extern GWorldPtr g_vid_extra_frame_b;
extern GWorldPtr g_vid_preview_frame_a;
extern GWorldPtr g_vid_preview_frame_b;
extern GWorldPtr g_vid_dither_frame;
extern GWorldPtr g_vid_static_frame;
extern GWorldPtr g_vid_mask_frame;
extern GWorldPtr g_vid_after_frame;
extern GWorldPtr g_vid_out_frame;  // handed to the compressor

extern uint16_t g_vid_state;  // 1 between video_start and video_close
extern uint8_t g_vid_preview_open;
extern uint8_t g_vid_frame_done;
extern uint8_t g_vid_low_depth;
extern uint8_t g_vid_make_palette;

int16_t video_init();
void video_shutdown();
int16_t video_preflight(uint32_t* bytes_needed);
int16_t video_start();
int16_t vid_process_1frame_do();
// Whether the source frame read into `frame` is read straight at the output size
// (into `output`, the stored rectangle, at the frame's corner), the reader scaling
// as it converts: true for the current frame while the chain is started for a job
// of many frames whose reader can scale and whose first step is the plain
// reduction of the whole uncropped source picture, with nothing before it that
// works at the source's size. The work frames are then made at the stored size,
// and the scale step finds the frame at it and leaves it.
bool vid_read_at_output_size(GWorldPtr frame, Rect* output);
void vid_swap_frames();
int16_t video_close();
int16_t vid_alloc_buffers();
int16_t vid_alloc();
void vid_disp_buff(bool keep_previews);
int16_t video_resume_open();
bool vid_is_last_frame();
int16_t video_test_compress(GWorldPtr destination);
