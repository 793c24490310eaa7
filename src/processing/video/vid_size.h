// Frame sizes and the crop rectangle: the crop of the source, the display size of
// the output frames, the stored size that is compressed, and the fit of a source
// into a pixel area. Sizes are Points (v height, h width).
#pragma once

#include "platform/toolbox/mactypes.h"

struct setting_record;

// The source's crop rectangle in source coordinates; kept by vid_update_crop_rect.
extern Rect g_crop_rect;

void vid_get_display_size(const setting_record* setting, Point* out);
void vid_get_display_rect(const setting_record* setting, Rect* out);
void vid_get_stored_size(const setting_record* setting, Point* out);
void vid_get_stored_rect(const setting_record* setting, Rect* out);
// Keeps the source's shape within the target's pixel area, never enlarging, in
// multiples of 4; makes the current setting use its output size. Answers 0.
int16_t vid_fit_size_to_area(Point source, Point target, Point* out);
// Recomputes g_crop_rect from the current setting and the source.
void vid_update_crop_rect();
// g_crop_rect moved to (0, 0), with an empty or oversized edge taken as the source's.
void vid_get_src_rect(Rect* out);

// The numeric crop of margins (top, left, bottom, right) on a source of `size`,
// and whether a crop rectangle lies within that source.
Rect vid_crop_from_margins(Rect margins, Point size);
bool vid_crop_valid(const Rect& crop, Point size);
