// Blurs before scaling and the unsharp mask after it. The 2 by 2 and 3 by 3 blurs
// write the destination; gaussian and unsharp use the destination as their
// intermediate and leave the result in the source. Every filter writes alpha 0.
#pragma once

#include <cstdint>

#include "platform/quickdraw/quickdraw.h"
#include "processing/video/video_filters.h"

// One output pixel's run of taps: the first source index and how many follow.
struct conv_span {
  int16_t first;
  int32_t count;
};

int16_t convolute(GWorldPtr source, GWorldPtr destination, const float* h_weights,
                  const conv_span* h_spans, const float* v_weights, const conv_span* v_spans);
float gauss_value(float x, float s);
uint32_t pixel_pack_rgb(int32_t red, int32_t green, int32_t blue);
