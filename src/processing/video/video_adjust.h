// Colour adjustment (a table for gamma, brightness and contrast; a hue,
// saturation and lightness pass for hue, saturation, black and white restore),
// the adaptive noise reduction and the depth reduction of the finished frame.
#pragma once

#include <cstdint>

#include "platform/quickdraw/quickdraw.h"

extern uint8_t g_adjust_lut[256];

void video_adjust_lut_build();
int16_t video_filter_adjust_rgb(GWorldPtr frame);
int16_t video_filter_adjust_hsl(GWorldPtr frame);
// Hue (red 1.0, yellow 1/6 ... magenta 5/6), saturation and lightness of a pixel's
// bytes (alpha, red, green, blue). An achromatic pixel leaves h alone, a black one
// h and s.
void rgb_to_hsl(const uint8_t pixel[4], float* h, float* s, float* l);
// position: 0 before scaling, 2 after (it does not change the filter).
int16_t vid_fil_nr_adapt(GWorldPtr source, GWorldPtr destination, int16_t position);
int32_t vid_nr_threshold(float percentage);
// Tests and benchmarks pin the noise filter's vectors to 16 bytes; 0 goes back to
// the widest the processor has. The pixels are the same either way.
void vid_nr_set_lanes(int bytes);
OSErr video_filter_dither(GWorldPtr source, GWorldPtr destination);
