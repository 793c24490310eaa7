/*
 * Draws the shell's frames, pictures, progress bars, marquees and wrapped text with QuickDraw, and
 * works out how windows fit the screen. Drawing lands in the current port unless a function is
 * given a port or window, in which case it switches there and switches back. Pictures that need
 * blending or scaling are drawn into an offscreen buffer first and then copied. The two fitting
 * functions mix port and screen coordinates, so the native window supplies the conversion.
 */
#include "shell/draw.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"
#include "processing/video/gworld.h"
#include "shell/stubs.h"

#include <string>
#include "shell/util/clip.h"
#include "shell/util/color.h"
#include "shell/util/pen.h"
#include "shell/util/text.h"

namespace {

void line(int16_t h1, int16_t v1, int16_t h2, int16_t v2) {
  pen_move_to(h1, v1);
  LineTo(h2, v2);
}

// The right and bottom edges of a rectangle lie just outside it, so a right of 100 is drawn at 99.
// The dark lines come first and the light ones cover the two corners they share. Colour 5 is left
// as the foreground.
void frame_3d(const Rect* r, int16_t light, int16_t dark) {
  if (!r) return;
  int16_t right = int16_t(r->right - 1), bottom = int16_t(r->bottom - 1);
  RGBForeColor(color_get_rgb(dark));
  line(right, bottom, right, r->top);
  line(right, bottom, r->left, bottom);
  RGBForeColor(color_get_rgb(light));
  line(r->left, r->top, r->left, bottom);
  line(r->left, r->top, right, r->top);
  RGBForeColor(color_get_rgb(5));
}

// A picture resource and its frame from the picture's header (big-endian).
PicHandle picture_with_frame(SInt16 id, Rect* frame, OSErr* err) {
  PicHandle pic = GetPicture(id);
  if (!pic) {
    *err = ResError() ? ResError() : OSErr(-1);
    return nullptr;
  }
  auto* bytes = reinterpret_cast<const uint8_t*>(*reinterpret_cast<Handle>(pic));
  // The header needs ten bytes: a two-byte size and four two-byte coordinates.
  if (GetHandleSize(reinterpret_cast<Handle>(pic)) < 10) {
    *err = -1;
    return nullptr;
  }
  *frame = Rect{int16_t(bytes_get_u16be(bytes + 2)), int16_t(bytes_get_u16be(bytes + 4)),
                int16_t(bytes_get_u16be(bytes + 6)), int16_t(bytes_get_u16be(bytes + 8))};
  *err = noErr;
  return pic;
}

}  // namespace

void draw_frame_raised(const Rect* r) { frame_3d(r, 0, 4); }
void draw_frame_sunken(const Rect* r) { frame_3d(r, 4, 0); }

OSErr draw_pict_at(SInt16 id, SInt16 h, SInt16 v) {
  Rect frame;
  OSErr err;
  PicHandle pic = picture_with_frame(id, &frame, &err);
  if (!pic) return err;
  // The position is added to the picture's own frame: a frame starting at 10 with h of 5 draws at
  // 15.
  OffsetRect(&frame, h, v);
  DrawPicture(pic, &frame);
  // Read before the resource is released, so the result is that of the drawing.
  OSErr qd = QDError();
  ReleaseResource(reinterpret_cast<Handle>(pic));
  return qd;
}

OSErr draw_pict_transparent(SInt16 id, SInt16 h, SInt16 v) {
  Rect frame;
  OSErr err;
  PicHandle pic = picture_with_frame(id, &frame, &err);
  if (!pic) return err;
  // The same size moved to 0,0, since the buffer has its own coordinates.
  Rect local{0, 0, int16_t(frame.bottom - frame.top), int16_t(frame.right - frame.left)};
  CGrafPtr port = nullptr;
  GDHandle dev = nullptr;
  GetGWorld(&port, &dev);
  GWorldPtr buffer = nullptr;
  if (NewGWorld(&buffer, 32, &local, nullptr, nullptr, 0) != noErr || !buffer) {
    ReleaseResource(reinterpret_cast<Handle>(pic));
    return -1;
  }
  LockPixels(GetGWorldPixMap(buffer));
  SetGWorld(buffer, nullptr);
  DrawPicture(pic, &local);
  // Back to the caller's port before the colours are touched, because they belong to whichever
  // port is current.
  SetGWorld(port, dev);
  Rect dst = frame;
  OffsetRect(&dst, h, v);
  RGBColor saved_back;
  GetBackColor(&saved_back);
  // Transparent mode skips source pixels that match the background colour, so pure blue is set for
  // the copy and the old colour restored after it.
  RGBColor blue{0, 0, 65535};
  RGBBackColor(&blue);
  CopyBits(GetPortBitMapForCopyBits(buffer), GetPortBitMapForCopyBits(port), &local, &dst,
           transparent, nullptr);
  RGBBackColor(&saved_back);
  DisposeGWorld(buffer);
  ReleaseResource(reinterpret_cast<Handle>(pic));
  return noErr;
}

OSErr draw_picture_file(Handle file, const Rect* r, CGrafPtr port) {
  if (!r || !port) return -1;
  CGrafPtr saved = nullptr;
  GDHandle dev = nullptr;
  GetGWorld(&saved, &dev);
  // No file means an empty picture area, and clearing it counts as success.
  if (!file) {
    SetGWorld(port, nullptr);
    EraseRect(r);
    SetGWorld(saved, dev);
    return 0;
  }
  GWorldPtr buffer = nullptr;
  OSErr err = video_draw_file(reinterpret_cast<AliasHandle>(file), &buffer);
  if (err) {
    // A failed draw may still have produced a buffer, which is released here.
    if (buffer) DisposeGWorld(buffer);
    return err;
  }
  SetGWorld(port, nullptr);
  RGBColor fore, back;
  GetForeColor(&fore);
  GetBackColor(&back);
  // CopyBits tints with the port's colours; black on white leaves the picture's own colours
  // unchanged.
  ForeColor(blackColor);
  BackColor(whiteColor);
  Rect src;
  GetPortBounds(buffer, &src);
  CopyBits(GetPortBitMapForCopyBits(buffer), GetPortBitMapForCopyBits(port), &src, r, ditherCopy,
           nullptr);
  RGBForeColor(&fore);
  RGBBackColor(&back);
  err = QDError();
  SetGWorld(saved, dev);
  DisposeGWorld(buffer);
  return err;
}

void draw_progress_bar(const Rect* r, float fraction) {
  if (!r) return;
  ForeColor(blackColor);
  FrameRect(r);
  if (fraction < 0) fraction = 0;
  if (fraction > 1) fraction = 1;
  // For a bar from 0 to 102 at 0.5, x is 51: the done part spans 1 to 51 and the rest 52 to 101.
  // The tests below skip a part that would have no width, as the done part at 0.
  int16_t x = int16_t(r->left + int((r->right - r->left) * fraction));
  if (x > r->left + 1) {
    Rect done{int16_t(r->top + 1), int16_t(r->left + 1), int16_t(r->bottom - 1), x};
    RGBForeColor(color_get_rgb(11));
    PaintRect(&done);
  }
  if (x + 1 < r->right - 1) {
    Rect rest{int16_t(r->top + 1), int16_t(x + 1), int16_t(r->bottom - 1), int16_t(r->right - 1)};
    RGBForeColor(color_get_rgb(0));
    PaintRect(&rest);
  }
  ForeColor(blackColor);
}

void draw_twist_icon(SInt16 h, SInt16 v, Boolean open) {
  CIconHandle icon = GetCIcon(open ? 203 : 201);
  // A missing icon simply leaves nothing drawn.
  if (!icon) return;
  Rect r{v, h, int16_t(v + 12), int16_t(h + 12)};
  PlotCIcon(&r, icon);
  DisposeCIcon(icon);
}

void draw_marquee_rect(WindowPtr window, const Rect* r, SInt16 pattern) {
  if (!window || !r) return;
  CGrafPtr saved = nullptr;
  GDHandle dev = nullptr;
  GetGWorld(&saved, &dev);
  SetGWorld(window, nullptr);
  PenState ps;
  GetPenState(&ps);
  // In xor mode, drawing the same rectangle with the same pattern a second time removes it.
  PenMode(patXor);
  Pattern pat;
  GetIndPattern(&pat, 140, pattern);
  PenPat(&pat);
  FrameRect(r);
  Pattern black;
  std::memset(black.pat, 0xFF, sizeof black.pat);
  PenPat(&black);
  PenMode(ps.pnMode);
  SetGWorld(saved, dev);
}

// Breaks at spaces and carriage returns. Each word is collected with its trailing space and drawn
// when complete, and lines below the rectangle are clipped away.
void text_draw_wrapped(const char* text, const Rect* r) {
  if (!text || !r) return;
  clip_saved clip;
  clip_begin_rect(r, &clip);
  int16_t line_no = 0;
  int16_t h = r->left;
  // Lines 11 apart, as small text wants; a larger font's lines further, or they
  // would run into one another.
  FontInfo fi{};
  GetFontInfo(&fi);
  // With an ascent of 12 and a descent of 3 the lines are 15 apart, and the first baseline lies 15
  // below the top.
  const int16_t line_height = std::max<int16_t>(11, int16_t(fi.ascent + fi.descent));
  auto baseline = [&] { return int16_t(r->top + line_height * (line_no + 1)); };
  std::string word;
  auto draw_word = [&] {
    if (word.empty()) return;
    // A Pascal string holds at most 255 characters, so a longer word is cut there.
    size_t n = std::min<size_t>(word.size(), 255);
    // Measured in the port's font, which DrawString draws with: the native
    // context's font may be another size, and the words would drift apart.
    int16_t w = TextWidth(word.data(), 0, int16_t(n));
    // With a right edge of 100 and h at 70, a word 30 wide already moves down, because touching
    // the edge counts as too wide.
    if (h + w >= r->right) {  // a word wider than the line is clipped on its own line
      ++line_no;
      h = r->left;
    }
    pen_move_to(h, baseline());
    Str255 p;
    p[0] = uint8_t(n);
    std::memcpy(p + 1, word.data(), n);
    DrawString(p);
    h = int16_t(h + w);
    word.clear();
  };
  for (const char* c = text; *c; ++c) {
    if (*c == ' ') {
      word += ' ';
      draw_word();
    } else if (*c == '\r') {
      draw_word();
      ++line_no;
      h = r->left;
    } else {
      word += *c;
    }
  }
  // The last word usually has no space after it and would otherwise never be drawn.
  draw_word();
  clip_end_rect(&clip);
}

// Gives the scale, relative to a height of base, at which the content fills s without changing its
// proportions. Unusable input gives 1.
float window_fit_scale(WindowPtr window, SInt16 base, const Rect* s, const Rect* content) {
  if (!window || !s || !content || base <= 0) return 1.0f;
  float hgt = float(content->bottom - content->top), wid = float(content->right - content->left);
  if (hgt <= 0 || wid <= 0) return 1.0f;
  float a = wid / hgt;
  Rect port;
  GetPortBounds(window, &port);
  HWND native = GetPortNativeWindow(window);
  // The port follows a resize only when it is next drawn; the client area at once.
  RECT client{};
  if (native && GetClientRect(native, &client) && client.right > 0 && client.bottom > 0)
    port = Rect{0, 0, SInt16(client.bottom), SInt16(client.right)};
  // The strip beneath the content keeps its height, so it is taken off the space available for
  // scaling.
  float below = float(port.bottom - content->bottom);
  RECT g{};
  POINT tl{0, 0};
  if (native) {
    ClientToScreen(native, &tl);
    g = RECT{tl.x, tl.y, tl.x + (port.right - port.left), tl.y + (port.bottom - port.top)};
  }
  // The tighter direction decides. Content of 320 by 240 with base 240, nothing beneath it and its
  // bottom at 480 on a 1000 by 720 screen is limited by height: (240 + 240) / 240 gives 2.
  if (float(s->bottom - s->top) - below <= float(s->right - s->left) / a)
    return (hgt + float(s->bottom - g.bottom)) / float(base);
  return (wid + float(s->right - g.right)) / (float(base) * a);
}

// Moves the window to the top left of the area it belongs to and returns the space its content may
// fill. If the native window cannot be measured, nothing moves and out stays as it was.
void window_fit_screen_rect(WindowPtr window, Rect* out) {
  if (!window || !out) return;
  HWND native = GetPortNativeWindow(window);
  RECT outer{};
  if (!native || !GetWindowRect(native, &outer)) return;
  POINT content{0, 0};
  ClientToScreen(native, &content);
  Rect frame{SInt16(outer.top), SInt16(outer.left), SInt16(outer.bottom), SInt16(outer.right)};
  // Starting below zero lets the first active screen be chosen even when the window overlaps none.
  long best_area = -1;
  Rect best = frame;
  // A child of the frame has the MDI area for its screen.
  HWND parent = GetParent(native);
  RECT mdi{};
  const bool child = parent && GetClientRect(parent, &mdi) && mdi.right > 0 && mdi.bottom > 0;
  if (child) {
    POINT o{0, 0};
    ClientToScreen(parent, &o);
    best = Rect{SInt16(o.y), SInt16(o.x), SInt16(o.y + mdi.bottom), SInt16(o.x + mdi.right)};
  }
  for (GDHandle dev = child ? nullptr : GetDeviceList(); dev; dev = GetNextDevice(dev)) {
    if (!TestDeviceAttribute(dev, screenDevice) || !TestDeviceAttribute(dev, screenActive)) continue;
    Rect hit;
    long area = SectRect(&frame, &(*dev)->gdRect, &hit)
                    ? long(hit.right - hit.left) * long(hit.bottom - hit.top)
                    : 0;
    if (area > best_area) {
      best_area = area;
      best = (*dev)->gdRect;  // screens here carry no menu bar of their own
    }
  }
  // The border and title sizes: a window at 100,100 with content at 104,123 gives dx 4 and dy 23.
  // On a screen starting at 0,0 the content then begins at left 6, top 25.
  int16_t dx = int16_t(content.x - outer.left), dy = int16_t(content.y - outer.top);
  *out = Rect{int16_t(best.top + dy + 2), int16_t(best.left + dx + 2),
              int16_t(best.bottom - dy - 1), int16_t(best.right - dx - 1)};
  // MoveWindow places a child in its parent's client coordinates, so the parent's origin is
  // subtracted. Without a parent it stays zero.
  POINT origin{0, 0};
  if (HWND parent = GetParent(native)) ClientToScreen(parent, &origin);
  // The content's top-left goes to the result's top-left.
  MoveWindow(native, out->left - dx - origin.x, out->top - dy - origin.y, outer.right - outer.left,
             outer.bottom - outer.top, 1);
  BringWindowToTop(native);
}
