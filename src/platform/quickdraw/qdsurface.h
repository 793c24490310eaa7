// The QuickDraw stand-in's Qt side, for the rest of the platform layer only: ports
// over Qt RGB32 surfaces (window ports, native device contexts), screenshots, and
// the string-rendering surface of the companion library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/quickdraw/quickdraw.h"

class QImage;
class QFont;

// A port drawing into `image` (Format_RGB32; the image must outlive the port).
// The port's bounds are (0, 0, height, width).
CGrafPtr qd_port_new_on_image(QImage* image);
// After the image was resized or reallocated: the port follows its new pixels.
void qd_port_image_changed(CGrafPtr port);
// The surface behind a port made over an image, or null.
QImage* qd_port_image(CGrafPtr port);
// Told of every drawing into a port made over an image: the image and the rectangle
// drawn (image coordinates; the whole image when the pixels were handed out for
// drawing of any kind), so that the window system shows what changed.
void qd_on_image_drawn(void (*hook)(QImage* image, const Rect& drawn));
// A copy of the port's pixels as an RGB32 image (any port, any depth).
QImage qd_port_snapshot(CGrafPtr port);
// Saves the port's pixels as a PNG file; false when it cannot be written.
bool qd_port_save_png(CGrafPtr port, const std::string& path);

// Pixel memory a graphics world can take over whole: a decoder fills such a buffer
// apart from the world and hands it over in place of copying it in. Zeroed, on a
// 64-byte boundary, with kQdPixelsTail spare bytes past the `bytes` asked for (the
// codec library's converters write whole vectors and may pass a row's last pixel).
constexpr size_t kQdPixelsTail = 64;
void* qd_gworld_pixels_new(size_t bytes);
void qd_gworld_pixels_free(void* pixels);
// Makes the `bytes` at *pixels (from qd_gworld_pixels_new) the pixels of `world`,
// whose pixel map must be `pm`, and gives *pixels the world's old ones. False, with
// nothing changed, unless the world allocated its own pixels and they are exactly
// `bytes` long (row bytes times height).
bool qd_gworld_exchange_pixels(GWorldPtr world, PixMapHandle pm, void** pixels, size_t bytes);
// The bytes from `at` to the end of the world's own pixel memory, its tail
// included, when `at` lies in its rows; 0 for pixels the world does not own.
size_t qd_gworld_pixels_room(GWorldPtr world, const void* at);

// Such memory, owned: made again only when the size asked for changes.
class qd_gworld_buffer {
 public:
  qd_gworld_buffer() = default;
  qd_gworld_buffer(const qd_gworld_buffer&) = delete;
  qd_gworld_buffer& operator=(const qd_gworld_buffer&) = delete;
  ~qd_gworld_buffer() { qd_gworld_pixels_free(pixels_); }

  // Holds exactly `bytes`; false (holding nothing) when they cannot be had.
  bool reserve(size_t bytes) {
    if (pixels_ && bytes_ == bytes) return true;
    qd_gworld_pixels_free(pixels_);
    bytes_ = (pixels_ = qd_gworld_pixels_new(bytes)) ? bytes : 0;
    return pixels_ != nullptr;
  }
  uint8_t* data() const { return static_cast<uint8_t*>(pixels_); }
  // The bytes held, the tail included.
  size_t room() const { return pixels_ ? bytes_ + kQdPixelsTail : 0; }
  // These bytes become the world's pixels and the world's old ones these.
  bool exchange(GWorldPtr world, PixMapHandle pm) { return qd_gworld_exchange_pixels(world, pm, &pixels_, bytes_); }

 private:
  void* pixels_ = nullptr;
  size_t bytes_ = 0;
};

// The Qt font of the port's text state (family number, face, size).
QFont qd_port_font(CGrafPtr port);

// ---------------------------------------------------------------------------
// A native drawing context over a port's surface: its own pen position, background
// colour, clip and selected font, as native drawing code keeps them apart from the
// port's. The win32 stand-in's device contexts are made of these.

struct qd_dc;

qd_dc* qd_dc_new(CGrafPtr port);
void qd_dc_dispose(qd_dc* dc);
CGrafPtr qd_dc_port(qd_dc* dc);
// The port's native context (attached by the window layer), or null.
qd_dc* qd_port_dc(CGrafPtr port);
void qd_port_set_dc(CGrafPtr port, qd_dc* dc);

void qd_dc_set_back_color(qd_dc* dc, uint8_t r, uint8_t g, uint8_t b);
void qd_dc_get_back_color(qd_dc* dc, uint8_t* r, uint8_t* g, uint8_t* b);
void qd_dc_move_to(qd_dc* dc, int h, int v);
void qd_dc_get_pen(qd_dc* dc, int* h, int* v);
// Saved states nest; restore answers false for a level never saved.
int qd_dc_save(qd_dc* dc);
bool qd_dc_restore(qd_dc* dc, int level);
// Narrows the clip to the rectangle (intersected with the current clip).
void qd_dc_intersect_clip(qd_dc* dc, const Rect& r);
bool qd_dc_get_clip(qd_dc* dc, Rect* r);  // false: no clip
// Font: pixel height and weight (400 normal, 700 bold) of a family.
void qd_dc_select_font(qd_dc* dc, const std::string& family, int pixel_height, bool bold,
                       bool italic);
// The width in pixels of Mac Roman bytes in the context's font (the port's font
// when none was selected).
int qd_dc_text_extent(qd_dc* dc, const char* text, int count);
void qd_dc_text_out(qd_dc* dc, int x, int baseline_y, const char* text, int count,
                    uint8_t r, uint8_t g, uint8_t b);

// ---------------------------------------------------------------------------
// String rendering surface: width x height pixels, bottom-up B, G, R, A rows
// (row 0 in memory is the bottom line), white text on black by default.

struct qd_text_surface;

qd_text_surface* qd_text_surface_new(int width, int height);
void qd_text_surface_dispose(qd_text_surface* s);
void qd_text_surface_set_font(qd_text_surface* s, const std::string& family, int pixel_height,
                              bool bold);
void qd_text_surface_set_colors(qd_text_surface* s, RGBColor text, RGBColor back);
// Draws Mac Roman bytes with the left end of the baseline at (x, y), y from the top.
void qd_text_surface_draw(qd_text_surface* s, int x, int y, const char* text, int count);
int qd_text_surface_extent(qd_text_surface* s, const char* text, int count);
void qd_text_surface_metrics(qd_text_surface* s, int* ascent, int* descent, int* leading);
const uint8_t* qd_text_surface_bits(qd_text_surface* s);
int qd_text_surface_row_bytes(qd_text_surface* s);
// A 32-bit graphics world holding the surface's bytes as they lie (bottom-up B, G,
// R, A), the form the program flips and swaps into A, R, G, B.
OSErr qd_text_surface_to_gworld(qd_text_surface* s, GWorldPtr* world);

// Called whenever the program sets the cursor (id as QDCurrentCursorID answers it);
// the window layer applies it to its native windows.
void qd_cursor_set_listener(void (*listener)(int16_t id, const Cursor* cursor));
