// Shared inside the QuickDraw stand-in: port state, pixel access, inverse tables,
// span painting and picture recording.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/quickdraw/quickdraw.h"

class QImage;

// Pixel layouts behind a pixel map.
enum qd_layout : int {
  qd_layout_argb32,   // A R G B bytes (graphics worlds)
  qd_layout_bgrx32,   // Qt Format_RGB32 as it lies in memory: B G R X
  qd_layout_rgb555be, // x1-5-5-5 big-endian
  qd_layout_indexed,  // 1, 2, 4 or 8 bits through the colour table
};

constexpr OSType qd_format_argb = 0x41524742;  // 'ARGB'
constexpr OSType qd_format_bgra = 0x42475241;  // 'BGRA'
constexpr OSType qd_format_555 = 0x00000010;   // 16-bit big-endian 5-5-5

struct qd_picture_recorder;

struct qd_port_private {
  bool owns_pixels = false;   // pixel memory allocated by NewGWorld
  bool is_gworld = false;
  QImage* image = nullptr;    // surface of a window port
  struct qd_dc* dc = nullptr;
  GDHandle device = nullptr;  // own device of a graphics world
  GWorldFlags pixel_state = 0;
  Point global_origin{0, 0};
  qd_picture_recorder* picture = nullptr;
};

// A flat view of a pixel map or bitmap for the pixel loops.
struct qd_pixels {
  uint8_t* base = nullptr;
  int32_t row_bytes = 0;
  Rect bounds{};
  int depth = 0;
  qd_layout layout = qd_layout_argb32;
  const ColorTable* ctab = nullptr;  // indexed only
  void* itab = nullptr;              // its inverse table, resolved once per view
  uint32_t palette[256];             // indexed: value -> 0x00RRGGBB
  int palette_size = 0;

  int width() const { return bounds.right - bounds.left; }
  int height() const { return bounds.bottom - bounds.top; }
  bool contains(int x, int y) const {
    return x >= bounds.left && x < bounds.right && y >= bounds.top && y < bounds.bottom;
  }
};

// Reads a PixMap (rowBytes bit 15 set) or a 1-bit BitMap; false when it has no pixels.
bool qd_pixels_from_bits(const void* bits, qd_pixels* out);
bool qd_pixels_from_pixmap(const PixMap* pm, qd_pixels* out);

// Raw pixel values (x, y in bounds coordinates; callers check bounds).
uint32_t qd_get_raw(const qd_pixels& p, int x, int y);
void qd_put_raw(const qd_pixels& p, int x, int y, uint32_t raw);
// 0x00RRGGBB of a raw value, and the raw value nearest a colour.
uint32_t qd_raw_to_rgb(const qd_pixels& p, uint32_t raw);
uint32_t qd_rgb_to_raw(const qd_pixels& p, uint32_t rgb);
// The colours (0x00RRGGBB) of a rectangle inside the pixels, row by row.
std::vector<uint32_t> qd_read_rgb(const qd_pixels& p, const Rect& r);
// All bits of a pixel's colour (XOR inverts with it).
uint32_t qd_raw_mask(const qd_pixels& p);
// Sends every CopyBits and every painting of spans through the general per-pixel
// paths, for tests that hold the fast paths to their results.
void qd_copybits_force_general(bool on);
bool qd_general_forced();

inline uint32_t qd_rgb8(const RGBColor& c) {
  return (uint32_t(c.red >> 8) << 16) | (uint32_t(c.green >> 8) << 8) | uint32_t(c.blue >> 8);
}
inline RGBColor qd_rgb16(uint32_t rgb) {
  return RGBColor{uint16_t(((rgb >> 16) & 0xFF) * 257), uint16_t(((rgb >> 8) & 0xFF) * 257),
                  uint16_t((rgb & 0xFF) * 257)};
}

// Index of the table entry nearest a colour (exact matches are always found).
int qd_itab_lookup(const ColorTable* ct, uint32_t rgb);
// The same through a table resolved once (valid while fewer than eight other tables
// are resolved).
void* qd_itab_resolve(const ColorTable* ct);
int qd_itab_lookup_in(void* itab, uint32_t rgb);
// A handle of a colour table (NewHandle) with `count` entries.
CTabHandle qd_new_ctable(int count);
CTabHandle qd_copy_ctable(CTabHandle src);
// The palette (value -> rgb) of a table for a depth.
void qd_fill_palette(const ColorTable* ct, int depth, uint32_t* palette, int* size);

// Drawing into `px` changed `r` (its bounds' coordinates): a window's surface
// among them is told to the hook of qd_on_image_drawn.
void qd_pixels_drawn(const qd_pixels& px, const Rect& r);

// The current port (never null after InitGraf; a 1x1 scratch world before).
CGrafPtr qd_current_port();
void qd_set_error(OSErr err);
qd_port_private* qd_priv(CGrafPtr port);
// The port's pixels; false when it has none.
bool qd_port_pixels(CGrafPtr port, qd_pixels* out);

// Regions as lists of disjoint rectangles.
void qd_region_set_rects(RgnHandle rgn, const std::vector<Rect>& rects);
std::vector<Rect> qd_region_rects(RgnHandle rgn);
// The intersection of the port's clip and visible regions with its pixel bounds.
std::vector<Rect> qd_port_clip_rects(CGrafPtr port);

// Horizontal runs: [x0, x1) on row y.
struct qd_span {
  int y;
  int x0;
  int x1;
};
// Spans sorted by row and merged so that no pixel appears twice.
void qd_spans_normalize(std::vector<qd_span>* spans);
std::vector<qd_span> qd_spans_clip(const std::vector<qd_span>& spans,
                                   const std::vector<Rect>& clip);

// How the ink of each pixel of a span is decided: a pattern (8x8) or a mask.
struct qd_ink {
  const Pattern* pattern = nullptr;     // null: every pixel is ink
  const std::vector<uint8_t>* mask = nullptr;  // row-major coverage, 0 or non-zero
  Rect mask_rect{};
  // Where the mask has any coverage (empty: none), when ink_known. Modes that leave
  // uncovered pixels alone paint only there.
  bool ink_known = false;
  Rect ink_rect{};
};
// Paints spans into the port with the given pattern-style mode (8..15, arithmetic
// modes), foreground and background.
void qd_paint_spans(CGrafPtr port, const std::vector<qd_span>& spans, int mode,
                    const qd_ink& ink, uint32_t fg, uint32_t bg);
// Combines a source colour with a destination colour under an arithmetic mode.
uint32_t qd_arith(int mode, uint32_t src, uint32_t dst, uint32_t op, uint32_t bg, bool* skip);

// Picture recording (qd_picture.cpp): each call appends an opcode when the current
// port records a picture.
bool qd_recording();
void qd_record_op(uint16_t op, const void* data, size_t size);
void qd_record_rect_op(uint16_t op, const Rect* r);
void qd_record_text(Point at, const uint8_t* text, int count);
void qd_record_copybits(const qd_pixels& src, const Rect* srcRect, const Rect* dstRect,
                        int16_t mode);

// Text (qd_text.cpp).
// The largest text size drawn, in pixels; larger sizes draw at this size, and a
// picture that asks for more (or for a negative size) is damaged.
constexpr int kQdMaxTextSize = 1024;
void qd_ensure_gui();
