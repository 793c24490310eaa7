// The geometry a source movie is processed with: CCIR 601 frames resized to
// square pixels, the pixel aspect chosen with Apply Aspect Correction, the scaling
// a movie's tracks carry undone when the preference asks, and the item's crop kept
// on the same part of the picture as the frame changes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/quicktime/movies.h"

// The companion library's aspect dialog block (little-endian).
constexpr size_t kAspectBlockSize = 272;
constexpr size_t kAspectTexts = 12, kAspectTextSize = 15, kAspectTextCount = 7;
constexpr size_t kAspectCountAt = 240, kAspectOkAt = 260, kAspectIndexAt = 264, kAspectCustomAt = 268;
constexpr int kAspectCustomPreset = 8;

// Sets the movie matrix for the CCIR resize or the chosen aspect, then carries the
// item's crop over to the new frame; answers whether a geometry is set.
UInt8 qt_media_apply_geometry(Movie movie);
void qt_media_correct_scaled(Movie movie);
void qt_media_restore_scaled(Movie movie);
void qt_media_aspect_cmd();
// The horizontal scale of preset `index` (1 square pixels .. 6, 8 the custom value).
void qt_media_aspect_preset(SInt16 index, float* value);
// Takes `ratio` as the aspect of the source, refused (with a message) when it would
// make the frame wider than 4000 pixels, or when it is not above 0.
void qt_media_set_aspect(float ratio);
void qt_media_src_rect_hook(Rect* r);
// The parameter block of the aspect dialog, filled as the dialog is opened.
void qt_media_aspect_block(uint8_t block[kAspectBlockSize]);
