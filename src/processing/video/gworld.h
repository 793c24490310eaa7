// Offscreen buffers: creation with the program's depth rules, the active-rectangle
// registry, the copies between buffers, drawing a picture file, the masked blend;
// and the converters between buffers and the bitmaps of other components, the
// accumulation buffer and the hue/saturation/lightness conversion.
//
// A 32-bit buffer's pixels are 4 bytes, alpha, red, green, blue in memory order,
// rows top first at the low 15 bits of the pixel map's row bytes. Buffers made here
// stay locked for their whole life. The active rectangle of a buffer is the part
// that holds its current picture; pixel loops take it to begin at the top-left.
#pragma once

#include <cstdint>

#include "platform/quickdraw/quickdraw.h"
#include "platform/toolbox/alias.h"

constexpr int kGworldRectEntries = 20;

struct gworld_rect_entry {
  GWorldPtr buffer;  // null: a free entry
  Rect rect;
};
extern gworld_rect_entry g_gworld_rects[kGworldRectEntries];

// Depth 24 makes 32 bits; 33..40 a grey buffer of depth - 32 with the standard grey
// table; above 40 fails with -1. The new buffer is white. On failure the variable
// is null.
int16_t gworld_create(GWorldPtr* buffer, const Rect* bounds, int16_t depth, CTabHandle ctab);
void gworld_dispose(GWorldPtr* buffer);
// Makes a buffer or a window port current; a null or pixel-less port is ignored.
void gworld_set(CGrafPtr port, GDHandle device);

// 0 stored, -1 when the registry is full.
int16_t gworld_set_rect(GWorldPtr buffer, const Rect* rect);
Rect gworld_get_rect(GWorldPtr buffer);
int16_t gworld_get_width(GWorldPtr buffer);
int16_t gworld_get_height(GWorldPtr buffer);
void gworld_forget_rect(GWorldPtr buffer);
void gworld_clear_rects();

// Copies between buffers (CopyBits from the source's active rectangle).
OSErr video_copybits_scaled(GWorldPtr source, GWorldPtr destination);
OSErr video_copybits_scaled_to_rect(GWorldPtr source, GWorldPtr destination, const Rect* target);
OSErr video_copybits_same_rect(GWorldPtr source, GWorldPtr destination);
OSErr video_copybits_offset(GWorldPtr source, GWorldPtr destination, Point offset);
OSErr video_copybits_plain(GWorldPtr source, GWorldPtr destination);

// The graphics importer through which picture files are drawn. The media layer
// installs one; without it every file answers "no importer" (-2003).
struct gworld_importer_ops {
  // Opens an importer for the file: 0, -2003 when none understands it, or an error.
  OSErr (*open)(const FSSpec* file, void** importer);
  OSErr (*natural_bounds)(void* importer, Rect* bounds);
  // Draws into the buffer, scaled into `target` when it is given, else at the
  // natural bounds.
  OSErr (*draw)(void* importer, GWorldPtr buffer, const Rect* target);
  void (*close)(void* importer);
};
extern gworld_importer_ops g_gworld_importer;
constexpr OSErr kNoImporterErr = -2003;

OSErr video_draw_file_with_grafimporter(AliasHandle alias, GWorldPtr* buffer, const Rect* target);
OSErr video_draw_file(AliasHandle alias, GWorldPtr* buffer);

// destination = mask * destination + (1 - mask) * source, by the mask's red byte,
// over the source's active size. -1 when a buffer is missing, not 32 bits deep or
// smaller than that size; else 0.
int16_t gworld_blend_masked(GWorldPtr source, GWorldPtr destination, GWorldPtr mask);

// ---------------------------------------------------------------------------
// Converters (sizes from the active rectangles; every one bounded by the buffers
// it writes). 0, or -1 for a null argument or a buffer without pixels.

int16_t gworld_from_rm_frame(const uint8_t* frame, GWorldPtr destination);
int16_t gworld_from_dib24(const uint8_t* bits, int32_t row_bytes, GWorldPtr destination);
int16_t gworld_from_dib32(const uint8_t* bits, int32_t row_bytes, GWorldPtr destination);
int16_t gworld_from_dib16(const uint8_t* bits, int32_t row_bytes, GWorldPtr destination);
// The source upside down with the four bytes of each pixel reversed.
int16_t gworld_flip_swap(GWorldPtr source, GWorldPtr destination);
int16_t gworld_to_dib32(GWorldPtr source, GWorldPtr destination);
int16_t gworld_to_dib16(GWorldPtr source, GWorldPtr destination);
// Writes width x height x 3 bytes, bottom row first.
int16_t gworld_to_packed24(GWorldPtr source, uint8_t* destination);
// Writes width x height bytes of 255 - v from an 8-bit buffer.
int16_t gworld_to_inverted_gray8(GWorldPtr source, uint8_t* destination);

// Sums of successive frames for an averaged still.
struct gworld_accum {
  int32_t width;
  int32_t height;
  int32_t count;
  uint16_t* sums;  // width x height x 3: red, green, blue per pixel
};
int16_t gworld_accum_create(gworld_accum* record, int32_t width, int32_t height, int32_t count);
int16_t gworld_accum_add(gworld_accum* record, GWorldPtr frame);
int16_t gworld_accum_average(gworld_accum* record, GWorldPtr frame);
int16_t gworld_accum_dispose(gworld_accum* record);

// A 32-bit pixel value (alpha 0, then red, green, blue from the high byte down to
// the low one, so that storing it big-endian gives the buffer's byte order).
uint32_t hsl_to_rgb(float h, float s, float l);

// Helpers of the pixel loops: base address, row stride in bytes and depth of a
// buffer; false when it has no pixels.
struct gworld_pixels {
  uint8_t* base;
  int32_t row_bytes;
  int16_t depth;
};
bool gworld_get_pixels(GWorldPtr buffer, gworld_pixels* out);
