// The scalers that bring each cropped source frame to the stored size: the system
// scaler (CopyBits), the tent scaler (bilinear in fixed point) and the
// windowed-sine scaler (separable Lanczos of support 2 with weight tables built
// once per job). scale_method: 1 system, 3 windowed sine, any other the tent rule.
#pragma once

#include <cstdint>

#include "platform/quickdraw/quickdraw.h"

struct sine_entry_h {
  uint32_t taps;
  int32_t first;     // first contributing source column
  int32_t* weights;  // 16.16
};

struct sine_entry_v {
  uint32_t taps;
  int32_t* offsets;  // row index times the source's row stride in pixels
  int32_t* weights;  // 16.16
};

struct sine_scaler {
  sine_entry_h* table_h;  // one per output column
  sine_entry_v* table_v;  // one per output row
  uint8_t ready;
  int16_t count_v;
  int16_t count_h;
  // What the tables were built for; a frame of another shape is refused.
  int32_t src_width;
  int32_t src_height;
  int32_t src_stride;  // in pixels
};
extern sine_scaler g_sine_scaler;

// A single field is kept at half height by the deinterlace step.
extern uint8_t g_vid_field_halved;

struct tent_job {
  int16_t src_height;
  int16_t dst_height;
  int16_t src_width;
  int16_t dst_width;
  const uint8_t* src_base;
  uint8_t* dst_base;
  int32_t src_stride;  // pixels
  int16_t dst_stride;  // pixels
  int16_t first_row;
  int16_t end_row;  // exclusive
};

int16_t video_scale_init();
int16_t vid_scale_setup(GWorldPtr current, const Rect* output);
// The frame scaled to the stored size in the current frame. A failure is reported
// here once and answers -999: the frame is then not passed on as scaled.
int16_t vid_scale_frame(GWorldPtr source, GWorldPtr destination);
int16_t vid_scale_close();
// The scaling step brings `source` to `output` with the system scaler and makes
// it no larger either way: an area average of the whole picture, which a reader
// may do itself while it converts the frame.
bool vid_scale_is_plain_reduction(const Rect& source, const Rect& output);

int16_t vid_scale_system(GWorldPtr source, GWorldPtr destination);
int16_t vid_scale_tent(GWorldPtr source, GWorldPtr destination);
int16_t vid_sine_setup(GWorldPtr source, const Rect* output, float support);
int16_t sc_sine_setup_h(GWorldPtr source, const Rect* output, float support);
int16_t sc_sine_setup_v(GWorldPtr source, const Rect* output, float support);
int16_t vid_scale_sine(GWorldPtr source, GWorldPtr destination, float support);
int16_t vscle_sin_cleanV();
int16_t vid_sine_pass_v(GWorldPtr source, GWorldPtr destination);
int16_t vid_sine_pass_h(GWorldPtr source, GWorldPtr destination);
void vid_tent_rows(const tent_job* job);

float sinc(float x);
float lanczos2(float x);
float vid_sine_kernel(float x);
