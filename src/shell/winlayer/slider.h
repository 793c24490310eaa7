// The program's own horizontal slider: a control definition (id 0x81) with a thin
// track, a thumb showing the value or a picture, and in two variants tick marks
// with labels.
#pragma once

#include "platform/toolbox/controls.h"

constexpr SInt16 kSliderDefinitionId = 0x81;

enum : SInt16 {
  kSliderPartDown = 20,
  kSliderPartUp = 21,
  kSliderPartPageDown = 22,
  kSliderPartPageUp = 23,
  kSliderPartThumb = 129,
};

struct slider_geometry {
  SInt16 margin;
  SInt16 thumb_width, thumb_height;
  SInt16 track_top, track_bottom;
  SInt16 picture;  // 'PICT' of the thumb, 0 for the drawn thumb
};

// By the low four bits of the procID (1 to 5).
slider_geometry slider_geometry_of(SInt16 variant);
SInt32 slider_position(SInt16 variant, SInt16 width, SInt16 min, SInt16 max, SInt32 value);
SInt32 slider_value_at(SInt16 variant, SInt16 width, SInt16 min, SInt16 max, SInt32 x);
SInt32 slider_spacing(SInt16 variant, SInt16 width, SInt16 min, SInt16 max, SInt32 units);
// The tick step for a wanted pixel spacing.
SInt32 slider_tick_step(SInt16 variant, SInt16 width, SInt16 min, SInt16 max, SInt32 wanted);
// Part code of a control-local point.
SInt16 slider_hit(SInt16 variant, SInt16 width, SInt16 min, SInt16 max, SInt32 value, Point local);
// The label of tick value v and the text in the thumb.
void slider_label_text(SInt16 variant, SInt32 v, char* out);
void slider_thumb_text(SInt16 variant, SInt32 v, char* out);

SInt32 slider_defproc(SInt16 variant, ControlHandle control, SInt16 message, SInt32 param);
