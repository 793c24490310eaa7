// Ports, devices, graphics worlds, colour state, colour tables and pixel access.
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <unordered_map>

#include "platform/bytes.h"
#include "platform/quickdraw/qd_limits.h"
#include "platform/quickdraw/qd_internal.h"
#include "platform/quickdraw/qdsurface.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"

// Ports over Qt images: the window system is told where they are drawn.
namespace {

// Callback told about changes to Qt images behind ports; while it is null, no drawing is reported.
// g_image_ports holds the ports made by qd_port_new_on_image, which qd_pixels_drawn searches by
// pixel address.
void (*g_image_drawn)(QImage*, const Rect&) = nullptr;
std::vector<CGrafPtr> g_image_ports;

// The whole surface of an image port, when its pixels leave the drawing calls.
void image_handed_out(CGrafPtr port) {
  // What a caller writes through a handed-out pointer can't be seen here, so the entire image is
  // reported as drawn. The report goes out at the moment of handing over, before the caller has
  // written anything.
  if (!g_image_drawn || !port || !port->qd->image) return;
  const QImage* image = port->qd->image;
  g_image_drawn(port->qd->image, Rect{0, 0, int16_t(image->height()), int16_t(image->width())});
}

// Last result code, kept until the next qd_set_error; QDError reads it without clearing it.
OSErr g_qd_error = noErr;
CGrafPtr g_port = nullptr;
GDHandle g_device = nullptr;
GDHandle g_main_device = nullptr;
// Doubles as the "already set up" flag for ensure_graf.
CGrafPtr g_screen_port = nullptr;
// GetCTSeed increments before returning, so fresh seeds start at 1025 and stay clear of the small
// fixed seeds that the built-in tables use (their own ids, 1 to 40).
int32_t g_seed = 1024;
// Backing store for the screen port's single 32-bit pixel.
uint32_t g_screen_pixel = 0;

const Pattern kBlack{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
const Pattern kWhite{{0, 0, 0, 0, 0, 0, 0, 0}};

// Rounds a row up to whole 32-bit words. Five pixels at depth 8 are 40 bits: (40 + 31) / 32 = 2
// words, so 8 bytes.
int32_t row_bytes_for(int width, int depth) { return ((width * depth + 31) / 32) * 4; }

void init_port_fields(CGrafPtr port, const Rect& bounds) {
  port->portVersion = int16_t(0xC000);
  port->portRect = bounds;
  port->visRgn = NewRgn();
  // The visible region starts as the port's bounds, while the clip region below is nearly the
  // whole coordinate plane, so clipping has no effect until a program narrows it.
  RectRgn(port->visRgn, &bounds);
  port->clipRgn = NewRgn();
  SetRectRgn(port->clipRgn, -32767, -32767, 32767, 32767);
  port->bkPat = kWhite;
  port->fillPat = kBlack;
  port->rgbFgColor = RGBColor{0, 0, 0};
  port->rgbBkColor = RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
  port->rgbOpColor = RGBColor{0, 0, 0};
  port->rgbHiliteColor = RGBColor{0x9999, 0xCCCC, 0xFFFF};
  port->pnLoc = Point{0, 0};
  port->pnSize = Point{1, 1};
  port->pnMode = patCopy;
  port->pnPat = kBlack;
  port->pnVis = 0;
  port->txFont = applicationFont;
  port->txFace = normal;
  port->txMode = srcOr;
  port->txSize = 12;
  port->ovSize = Point{0, 0};
}

// Builds the pixel map record around memory it does not allocate. The colour table handle is
// stored, not copied, so it belongs to the pixel map from here on: DisposePort and DisposeGWorld
// dispose of it together with the map.
PixMapHandle new_pixmap(void* base, int32_t row_bytes, const Rect& bounds, int depth,
                        qd_layout layout, CTabHandle ctab) {
  auto pm = reinterpret_cast<PixMapHandle>(NewHandleClear(sizeof(PixMap)));
  if (!pm) return nullptr;
  PixMap* p = *pm;
  p->baseAddr = static_cast<Ptr>(base);
  // The high bit marks a PixMap as opposed to a BitMap; qd_pixels_from_bits tests it. Readers must
  // mask with 0x7FFF to get the row length, which is why callers keep row_bytes within 15 bits.
  p->rowBytes = int16_t(0x8000 | row_bytes);
  p->bounds = bounds;
  // 72 dots per inch as a 16.16 fixed-point number.
  p->hRes = p->vRes = 72 << 16;
  p->pixelSize = int16_t(depth);
  // Both 32-bit layouts get the same component counts and differ just in pixelFormat, the field
  // qd_pixels_from_pixmap later uses to tell their byte orders apart.
  switch (layout) {
    case qd_layout_argb32:
    case qd_layout_bgrx32:
      p->pixelType = 16;
      p->cmpCount = 3;
      p->cmpSize = 8;
      p->pixelFormat = layout == qd_layout_argb32 ? qd_format_argb : qd_format_bgra;
      break;
    case qd_layout_rgb555be:
      p->pixelType = 16;
      p->cmpCount = 3;
      p->cmpSize = 5;
      p->pixelFormat = qd_format_555;
      break;
    case qd_layout_indexed:
      p->pixelType = 0;
      p->cmpCount = 1;
      p->cmpSize = int16_t(depth);
      // Indexed maps store the plain depth as their format, for example 8 for 256 colours.
      p->pixelFormat = OSType(depth);
      break;
  }
  p->pmTable = ctab;
  return pm;
}

// Returns a port with regions and drawing defaults but no pixel map; the caller has to attach
// portPixMap, and a device where one is wanted.
CGrafPtr new_port(const Rect& bounds) {
  auto* port = new CGrafPort{};
  port->qd = new qd_port_private{};
  init_port_fields(port, bounds);
  return port;
}

// Frees the regions, the private part and the port itself. The pixel map, its table and the pixels
// must be dealt with beforehand, because after this the port can no longer be read to find them.
void free_port(CGrafPtr port) {
  if (!port) return;
  // Leaves no dangling current port; qd_current_port falls back to the screen port when it finds
  // null.
  if (g_port == port) g_port = nullptr;
  DisposeRgn(port->visRgn);
  DisposeRgn(port->clipRgn);
  delete port->qd;
  delete port;
}

// The device refers to the given pixel map without owning it, so several devices may share one, as
// the extra screens do. The pixel map must be valid, since its bounds are copied.
GDHandle new_device(PixMapHandle pm, int type) {
  auto gd = reinterpret_cast<GDHandle>(NewHandleClear(sizeof(GDevice)));
  if (!gd) return nullptr;
  (*gd)->gdType = int16_t(type);
  (*gd)->gdResPref = 4;
  (*gd)->gdPMap = pm;
  (*gd)->gdRect = (*pm)->bounds;
  auto it = reinterpret_cast<ITabHandle>(NewHandleClear(sizeof(ITab)));
  // A failed inverse table allocation is tolerated: the device is still returned, with a null
  // gdITable.
  if (it) (*it)->iTabRes = 4;
  (*gd)->gdITable = it;
  return gd;
}

// Disposes of the device and its inverse table but leaves gdPMap alone, as that belongs to the
// port. If the device was current, the main device takes over first.
void free_device(GDHandle gd) {
  if (!gd) return;
  if (g_device == gd) g_device = g_main_device;
  DisposeHandle(reinterpret_cast<Handle>((*gd)->gdITable));
  DisposeHandle(reinterpret_cast<Handle>(gd));
}

// Lazy setup, run on the first call and skipped afterwards. Functions that touch g_port, g_device
// or g_main_device call it first, so InitGraf is not a precondition for them.
void ensure_graf() {
  if (g_screen_port) return;
  // The main device stands for the screen: 32 bits deep. Its own port is a one-pixel
  // scratch surface, the current port until the program sets one.
  Rect one{0, 0, 1, 1};
  g_screen_port = new_port(one);
  PixMapHandle pm = new_pixmap(&g_screen_pixel, 4, one, 32, qd_layout_argb32, qd_new_ctable(0));
  g_screen_port->portPixMap = pm;
  // The device is created with the one-pixel bounds of the scratch map; its rectangle is then
  // replaced by a 1024 by 768 default, which holds until refresh_screens can ask Qt.
  g_main_device = new_device(pm, 2);
  (*g_main_device)->gdRect = Rect{0, 0, 768, 1024};
  (*g_main_device)->gdFlags =
      int16_t((1 << screenDevice) | (1 << mainScreen) | (1 << screenActive));
  g_screen_port->qd->device = g_main_device;
  g_port = g_screen_port;
  g_device = g_main_device;
}

}  // namespace

// ---------------------------------------------------------------------------
// State

void qd_set_error(OSErr err) { g_qd_error = err; }
OSErr QDError() { return g_qd_error; }

// Does not return null once setup has run: if the current port was freed, the screen port becomes
// current again.
CGrafPtr qd_current_port() {
  ensure_graf();
  if (!g_port) g_port = g_screen_port;
  return g_port;
}

qd_port_private* qd_priv(CGrafPtr port) { return port->qd; }

void InitGraf(void*) { ensure_graf(); }

void GetPort(GrafPtr* port) { *port = qd_current_port(); }

// Changes the port and leaves the current device as it was, unlike SetGWorld. Null selects the
// screen port.
void SetPort(GrafPtr port) {
  ensure_graf();
  g_port = port ? port : g_screen_port;
}

// Either output pointer may be null when the caller wants just the other value.
void GetGWorld(CGrafPtr* port, GDHandle* gdh) {
  ensure_graf();
  if (port) *port = qd_current_port();
  if (gdh) *gdh = g_device;
}

// For a graphics world with a device, the gdh argument is ignored. For another port the order is
// gdh, then the port's own device, then the main device.
void SetGWorld(CGrafPtr port, GDHandle gdh) {
  ensure_graf();
  g_port = port ? port : g_screen_port;
  // A graphics world brings its own device; other ports take the one given, else
  // their own (the main device), so that no dead world's device stays current.
  if (g_port->qd->is_gworld && g_port->qd->device)
    g_device = g_port->qd->device;
  else
    g_device = gdh ? gdh : (g_port->qd->device ? g_port->qd->device : g_main_device);
}

GDHandle GetGDevice() {
  ensure_graf();
  return g_device;
}

void SetGDevice(GDHandle gdh) {
  ensure_graf();
  if (gdh) g_device = gdh;
}

namespace {

// Device records for the non-primary screens. The list grows and is reused by position; when a
// screen goes away its record stays allocated but drops out of the chain, so a handle a program
// still holds remains valid memory.
std::vector<GDHandle> g_other_screens;

// With no screen, converts the fallback from edges to the origin and size that QRect takes.
QRect qrect_or(QScreen* s, Rect fallback) {
  if (!s) return QRect(fallback.left, fallback.top, fallback.right - fallback.left,
                       fallback.bottom - fallback.top);
  return s->geometry();
}

// Adds width and height to the origin because QuickDraw's right and bottom edges are exclusive,
// whereas QRect::right() and bottom() name the last pixel inside. A screen at 0 with width 1920
// gives right = 1920.
Rect rect_of(const QRect& q) {
  return Rect{int16_t(q.top()), int16_t(q.left()), int16_t(q.top() + q.height()),
              int16_t(q.left() + q.width())};
}

// The device list follows the screens Qt knows: the primary screen is the main
// device, every other screen is chained after it, all 32 bits deep and active.
void refresh_screens() {
  // Screens can be queried only through a QGuiApplication. Without one, as in a console run, the
  // main device keeps the rectangle it already has.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return;
  (*g_main_device)->gdRect = rect_of(qrect_or(primary, (*g_main_device)->gdRect));
  std::vector<QScreen*> others;
  for (QScreen* s : QGuiApplication::screens())
    if (s != primary) others.push_back(s);
  while (g_other_screens.size() < others.size()) {
    // Extra screens share the screen port's pixel map; it supplies the depth, and the rectangle is
    // set separately in the loop below.
    GDHandle gd = new_device(g_screen_port->portPixMap, 2);
    // Running out of memory ends the growth early, so the linking loop is bounded by both the
    // number of screens and the number of records.
    if (!gd) break;
    (*gd)->gdFlags = int16_t((1 << screenDevice) | (1 << screenActive));
    g_other_screens.push_back(gd);
  }
  // Relinks the chain from the main device on each refresh. Ending it with null after the loop is
  // what cuts off records left over from screens that have gone.
  GDHandle prev = g_main_device;
  for (size_t i = 0; i < others.size() && i < g_other_screens.size(); ++i) {
    (*g_other_screens[i])->gdRect = rect_of(others[i]->geometry());
    (*prev)->gdNextGD = g_other_screens[i];
    prev = g_other_screens[i];
  }
  (*prev)->gdNextGD = nullptr;
}

}  // namespace

// Refreshes the screen list on each call, so walking the devices should start here or at
// GetDeviceList; GetNextDevice merely follows the links as last built.
GDHandle GetMainDevice() {
  ensure_graf();
  refresh_screens();
  return g_main_device;
}

GDHandle GetDeviceList() { return GetMainDevice(); }

GDHandle GetNextDevice(GDHandle gdh) { return gdh && *gdh ? (*gdh)->gdNextGD : nullptr; }

// The attribute is a bit number in the 16-bit gdFlags, so anything outside 0 to 15 answers false.
Boolean TestDeviceAttribute(GDHandle gdh, int16_t attribute) {
  if (!gdh || !*gdh || attribute < 0 || attribute > 15) return false;
  return ((*gdh)->gdFlags >> attribute) & 1;
}

void GDeviceChanged(GDHandle gdh) {
  // Inverse tables are looked up by the colour table's contents, so nothing is stale.
  qd_set_error(noErr);
}

GDHandle GetGWorldDevice(GWorldPtr world) { return world ? world->qd->device : nullptr; }

// Giving out the pixel map lets the caller write pixels directly, so a port over a Qt image is
// reported as fully drawn first.
PixMapHandle GetPortPixMap(CGrafPtr port) {
  image_handed_out(port);
  return port ? port->portPixMap : nullptr;
}

Rect* GetPortBounds(CGrafPtr port, Rect* rect) {
  *rect = port ? port->portRect : Rect{0, 0, 0, 0};
  return rect;
}

// Changes portRect alone. The pixel map bounds and the visible region keep their size, so no
// pixels are added or removed.
void PortSize(int16_t width, int16_t height) {
  CGrafPtr port = qd_current_port();
  port->portRect.right = int16_t(port->portRect.left + width);
  port->portRect.bottom = int16_t(port->portRect.top + height);
}

// Renames the coordinates without moving pixels. With portRect.left at 0, SetOrigin(10, 20) shifts
// portRect, the pixel map bounds and the visible region by the same 10 and 20, so the pixel
// formerly at (0, 0) is now addressed as (10, 20). The three must move together, because pixel
// addresses are computed relative to bounds. The clip region is not shifted.
void SetOrigin(int16_t h, int16_t v) {
  CGrafPtr port = qd_current_port();
  int16_t dh = int16_t(h - port->portRect.left), dv = int16_t(v - port->portRect.top);
  OffsetRect(&port->portRect, dh, dv);
  if (port->portPixMap) OffsetRect(&(*port->portPixMap)->bounds, dh, dv);
  OffsetRgn(port->visRgn, dh, dv);
}

void MovePortTo(int16_t left, int16_t top) { SetPortGlobalOrigin(qd_current_port(), left, top); }

// Records where the port sits; neither local coordinates nor pixels change. Note that Point is
// filled vertical first.
void SetPortGlobalOrigin(CGrafPtr port, int16_t h, int16_t v) {
  if (port) port->qd->global_origin = Point{v, h};
}

// Wraps memory owned by the caller, which must outlive the port: DisposePort does not free it.
// Returns null with an error set for missing or empty input, a bad row length or an unsupported
// depth.
CGrafPtr NewPortOnPixels(void* baseAddr, int32_t rowBytes, const Rect* bounds, int16_t depth,
                         CTabHandle ctab) {
  ensure_graf();
  if (!baseAddr || !bounds || EmptyRect(bounds) || rowBytes <= 0 || rowBytes > kQDMaxRowBytes) {
    qd_set_error(paramErr);
    return nullptr;
  }
  // Any depth other than 32 and 16 is provisionally indexed; the check below then accepts 1, 2, 4
  // and 8.
  qd_layout layout = depth == 32 ? qd_layout_argb32
                     : depth == 16 ? qd_layout_rgb555be
                                   : qd_layout_indexed;
  if (layout == qd_layout_indexed && depth != 1 && depth != 2 && depth != 4 && depth != 8) {
    qd_set_error(cDepthErr);
    return nullptr;
  }
  // The row must hold the full width rounded up to four bytes. Ten pixels at depth 16 need 20
  // bytes, so 18 is refused.
  if (rowBytes < row_bytes_for(bounds->right - bounds->left, depth)) {
    qd_set_error(paramErr);
    return nullptr;
  }
  // A copy of the caller's table is used, since DisposePort disposes of the port's table and must
  // not take the caller's with it. Direct-colour ports carry an empty table.
  CTabHandle table = layout == qd_layout_indexed
                         ? (ctab ? qd_copy_ctable(ctab) : GetCTable(depth))
                         : qd_new_ctable(0);
  CGrafPtr port = new_port(*bounds);
  port->portPixMap = new_pixmap(baseAddr, rowBytes, *bounds, depth, layout, table);
  qd_set_error(noErr);
  return port;
}

// For ports made by NewPortOnPixels and qd_port_new_on_image. The pixels or the QImage remain with
// their owner; graphics worlds go through DisposeGWorld, which also releases pixels and device.
void DisposePort(CGrafPtr port) {
  if (!port) return;
  // Must come before the port is freed, or qd_pixels_drawn would later walk into it.
  g_image_ports.erase(std::remove(g_image_ports.begin(), g_image_ports.end(), port), g_image_ports.end());
  if (port->portPixMap) {
    // The table is reached through the pixel map, so it has to go before the pixel map handle.
    DisposeCTable((*port->portPixMap)->pmTable);
    DisposeHandle(reinterpret_cast<Handle>(port->portPixMap));
  }
  free_port(port);
}

// ---------------------------------------------------------------------------
// Ports over Qt images

void qd_on_image_drawn(void (*hook)(QImage* image, const Rect& drawn)) { g_image_drawn = hook; }

// Finds the image port by the address of its pixels, then converts the rectangle from port to
// image coordinates. With bounds.top at 20 after a SetOrigin, a drawn top of 25 becomes image row
// 5. Pixels that belong to no image port are ignored.
void qd_pixels_drawn(const qd_pixels& px, const Rect& r) {
  if (!g_image_drawn || r.right <= r.left || r.bottom <= r.top) return;
  for (CGrafPtr port : g_image_ports) {
    const PixMap* pm = *port->portPixMap;
    if (reinterpret_cast<const uint8_t*>(pm->baseAddr) != px.base) continue;
    g_image_drawn(port->qd->image,
                  Rect{int16_t(r.top - pm->bounds.top), int16_t(r.left - pm->bounds.left),
                       int16_t(r.bottom - pm->bounds.top), int16_t(r.right - pm->bounds.left)});
    return;
  }
}

// The port keeps the pointer to the caller's image, so the QImage object must stay alive and in
// place as long as the port. Null or empty images give a null port.
CGrafPtr qd_port_new_on_image(QImage* image) {
  ensure_graf();
  if (!image || image->isNull()) return nullptr;
  // Drawing relies on 32-bit pixels in the bgrx layout. Another format is converted in place, so
  // the caller's own image changes format.
  if (image->format() != QImage::Format_RGB32) *image = image->convertToFormat(QImage::Format_RGB32);
  Rect bounds{0, 0, int16_t(image->height()), int16_t(image->width())};
  CGrafPtr port = new_port(bounds);
  port->qd->image = image;
  // The non-const bits() makes the image detach from any shared copy, so drawing does not show up
  // in other QImage copies made earlier. A later detach or reassignment moves the pixels;
  // qd_port_image_changed must then be called.
  port->portPixMap = new_pixmap(image->bits(), int32_t(image->bytesPerLine()), bounds, 32,
                                qd_layout_bgrx32, qd_new_ctable(0));
  port->qd->device = g_main_device;
  g_image_ports.push_back(port);
  return port;
}

// Call after the image has been resized or its buffer replaced. It takes the new address, row
// length and size, keeps the top-left origin set by SetOrigin, and resets portRect and the visible
// region to the full image. The format is not checked again.
void qd_port_image_changed(CGrafPtr port) {
  if (!port || !port->qd->image || !port->portPixMap) return;
  QImage* image = port->qd->image;
  PixMap* pm = *port->portPixMap;
  pm->baseAddr = reinterpret_cast<Ptr>(image->bits());
  pm->rowBytes = int16_t(0x8000 | image->bytesPerLine());
  Rect b{pm->bounds.top, pm->bounds.left, int16_t(pm->bounds.top + image->height()),
         int16_t(pm->bounds.left + image->width())};
  pm->bounds = b;
  port->portRect = b;
  RectRgn(port->visRgn, &b);
}

QImage* qd_port_image(CGrafPtr port) {
  image_handed_out(port);
  return port ? port->qd->image : nullptr;
}

// Makes an independent copy by passing each pixel through its raw value and the palette, so it
// works for every layout that qd_port_pixels accepts. Alpha is forced opaque. Without readable
// pixels the result is a null image.
QImage qd_port_snapshot(CGrafPtr port) {
  qd_pixels px;
  if (!qd_port_pixels(port, &px)) return QImage();
  QImage out(px.width(), px.height(), QImage::Format_RGB32);
  for (int y = 0; y < px.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < px.width(); ++x)
      line[x] = 0xFF000000u |
                qd_raw_to_rgb(px, qd_get_raw(px, px.bounds.left + x, px.bounds.top + y));
  }
  return out;
}

// Returns false both when there is nothing to snapshot and when Qt can't write the file.
bool qd_port_save_png(CGrafPtr port, const std::string& path) {
  QImage img = qd_port_snapshot(port);
  return !img.isNull() && img.save(QString::fromStdString(path), "PNG");
}

// ---------------------------------------------------------------------------
// Graphics worlds

OSErr NewGWorld(GWorldPtr* offscreen, int16_t depth, const Rect* bounds, CTabHandle ctab,
                GDHandle device, GWorldFlags flags) {
  ensure_graf();
  if (!offscreen) return qd_set_error(paramErr), paramErr;
  *offscreen = nullptr;
  if (!bounds || EmptyRect(bounds)) return qd_set_error(paramErr), paramErr;
  // Depth 0 means the default of 32, and 24 is stored as 32 because there is no three-byte layout.
  if (depth == 0) depth = 32;
  if (depth == 24) depth = 32;
  qd_layout layout;
  switch (depth) {
    case 32: layout = qd_layout_argb32; break;
    case 16: layout = qd_layout_rgb555be; break;
    case 1: case 2: case 4: case 8: layout = qd_layout_indexed; break;
    default: return qd_set_error(cDepthErr), cDepthErr;
  }
  int width = bounds->right - bounds->left, height = bounds->bottom - bounds->top;
  int32_t rb = row_bytes_for(width, depth);
  // Row length shares its field with the PixMap marker bit, so an overlong row is refused before
  // anything is allocated.
  if (rb > kQDMaxRowBytes) return qd_set_error(cNoMemErr), cNoMemErr;
  void* pixels = qd_gworld_pixels_new(size_t(rb) * size_t(height));
  if (!pixels) return qd_set_error(cNoMemErr), cNoMemErr;
  // The world gets its own table, either a copy of the one passed in or the standard one for the
  // depth, so the caller still owns ctab.
  CTabHandle table = layout == qd_layout_indexed
                         ? (ctab ? qd_copy_ctable(ctab) : GetCTable(depth))
                         : qd_new_ctable(0);
  // The pixels are not yet attached to a port, so they must be released by hand here.
  if (!table) {
    qd_gworld_pixels_free(pixels);
    return qd_set_error(cNoMemErr), cNoMemErr;
  }
  CGrafPtr port = new_port(*bounds);
  // Tells DisposeGWorld to free the buffer, and lets the exchange and room functions below accept
  // this world.
  port->qd->owns_pixels = true;
  port->qd->is_gworld = true;
  port->portPixMap = new_pixmap(pixels, rb, *bounds, depth, layout, table);
  // The device shares the port's pixel map; its type is 0 for indexed colour and 2 for direct
  // colour.
  port->qd->device = new_device(port->portPixMap, layout == qd_layout_indexed ? 0 : 2);
  *offscreen = port;
  qd_set_error(noErr);
  return noErr;
}

// The tail also serves pixel loops that read a word at a time.
void* qd_gworld_pixels_new(size_t bytes) {
  constexpr size_t kAlign = 64;
  if (bytes > SIZE_MAX - kQdPixelsTail - kAlign) return nullptr;
  // Rounded up to a multiple of 64, since aligned_alloc wants the size to be a multiple of the
  // alignment. The rounding comes after the tail is added, so the full tail is always present.
  const size_t whole = (bytes + kQdPixelsTail + kAlign - 1) / kAlign * kAlign;
  void* p = std::aligned_alloc(kAlign, whole);
  if (p) std::memset(p, 0, whole);
  return p;
}
void qd_gworld_pixels_free(void* pixels) { std::free(pixels); }

// Swaps the world's buffer with the caller's without copying. On success the caller owns the old
// buffer through *pixels, and the world will free the new one, so that one must come from
// qd_gworld_pixels_new. On failure nothing has changed.
bool qd_gworld_exchange_pixels(GWorldPtr world, PixMapHandle pm, void** pixels, size_t bytes) {
  if (!world || !pixels || !*pixels || !pm || world->portPixMap != pm || !*pm || !world->qd->owns_pixels)
    return false;
  PixMap& m = **pm;
  const size_t have = size_t(m.rowBytes & 0x7fff) * size_t(m.bounds.bottom - m.bounds.top);
  // Sizes must match exactly, counting rows times row length without the tail; for 100 rows of 80
  // bytes that is 8000.
  if (have != bytes || !m.baseAddr) return false;
  void* old = m.baseAddr;
  m.baseAddr = static_cast<Ptr>(*pixels);
  *pixels = old;
  return true;
}

// Bytes that may be read from the given address to the end of the allocation's tail. In a buffer
// of 8000 row bytes, offset 7900 gives 100 plus the tail. An address outside the rows, even one
// inside the tail, gives 0.
size_t qd_gworld_pixels_room(GWorldPtr world, const void* at) {
  if (!world || !world->portPixMap || !*world->portPixMap || !world->qd->owns_pixels) return 0;
  const PixMap& m = **world->portPixMap;
  const size_t rows = size_t(m.rowBytes & 0x7fff) * size_t(std::max(m.bounds.bottom - m.bounds.top, 0));
  const uint8_t* base = reinterpret_cast<const uint8_t*>(m.baseAddr);
  const uint8_t* p = static_cast<const uint8_t*>(at);
  if (!base || p < base || p >= base + rows) return 0;
  return rows + kQdPixelsTail - size_t(p - base);
}

GWorldFlags UpdateGWorld(GWorldPtr* offscreen, int16_t depth, const Rect* bounds,
                         CTabHandle ctab, GDHandle device, GWorldFlags flags) {
  if (!offscreen || !*offscreen) return gwFlagErr;
  GWorldPtr old = *offscreen;
  PixMap* pm = *old->portPixMap;
  int16_t want = depth == 0 ? pm->pixelSize : (depth == 24 ? 32 : depth);
  bool same_bounds = EqualRect(bounds, &old->portRect);
  // Nothing to do when depth and bounds agree and no table was passed; the world and its pixels
  // stay as they are. Passing a table forces a rebuild, even one with equal contents.
  if (want == pm->pixelSize && same_bounds && !ctab) return 0;
  GWorldPtr fresh = nullptr;
  // The new world is built in full before the old one is touched, so a failure leaves *offscreen
  // usable. Reusing the old table is fine because NewGWorld copies it.
  if (NewGWorld(&fresh, want, bounds, ctab ? ctab : (want <= 8 ? pm->pmTable : nullptr), device,
                0) != noErr)
    return gwFlagErr;
  // Without clipPix or stretchPix the old contents are not carried over and the new world starts
  // zeroed.
  if (flags & (clipPix | stretchPix)) {
    CGrafPtr save_port;
    GDHandle save_dev;
    GetGWorld(&save_port, &save_dev);
    SetGWorld(fresh, nullptr);
    // Stretching maps the old rectangle onto the new bounds; clipping copies at the same size and
    // coordinates, so whatever falls outside the new bounds is lost.
    Rect dst = (flags & stretchPix) ? *bounds : old->portRect;
    CopyBits(*old->portPixMap, *fresh->portPixMap, &old->portRect, &dst,
             (flags & ditherPix) ? ditherCopy : srcCopy, nullptr);
    // If the old world was current, the new one takes its place; otherwise the caller's port and
    // device come back.
    SetGWorld(save_port == old ? fresh : save_port, save_port == old ? nullptr : save_dev);
  } else if (g_port == old) {
    g_port = fresh;
  }
  DisposeGWorld(old);
  *offscreen = fresh;
  GWorldFlags result = reallocPix;
  if (want != pm->pixelSize) result |= newDepth;
  return result;
}

void DisposeGWorld(GWorldPtr offscreen) {
  if (!offscreen) return;
  // Moves both port and device back to the screen before anything is freed, so no later call draws
  // into released memory.
  if (g_port == offscreen) {
    g_port = g_screen_port;
    g_device = g_main_device;
  }
  if (offscreen->qd->device && offscreen->qd->device != g_main_device)
    free_device(offscreen->qd->device);
  if (offscreen->portPixMap) {
    // The buffer address and table are read through the pixel map handle, so the handle is
    // disposed of after them.
    if (offscreen->qd->owns_pixels) qd_gworld_pixels_free((*offscreen->portPixMap)->baseAddr);
    DisposeCTable((*offscreen->portPixMap)->pmTable);
    DisposeHandle(reinterpret_cast<Handle>(offscreen->portPixMap));
  }
  free_port(offscreen);
}

// As with GetPortPixMap, handing out the map counts as drawing when the port lies over an image.
PixMapHandle GetGWorldPixMap(GWorldPtr offscreen) {
  image_handed_out(offscreen);
  return offscreen ? offscreen->portPixMap : nullptr;
}

Boolean LockPixels(PixMapHandle pm) {
  if (!pm) return false;
  return true;  // pixels never move
}

void UnlockPixels(PixMapHandle) {}

// Reports locked for any non-null map, in keeping with LockPixels and UnlockPixels, which change
// no state.
GWorldFlags GetPixelsState(PixMapHandle pm) { return pm ? GWorldFlags(pixelsLocked) : 0; }

void SetPixelsState(PixMapHandle, GWorldFlags) {}

Ptr GetPixBaseAddr(PixMapHandle pm) { return pm && *pm ? (*pm)->baseAddr : nullptr; }

// Masks off the PixMap marker in the high bit; reading rowBytes directly would give a negative
// number.
int32_t GetPixRowBytes(PixMapHandle pm) { return pm && *pm ? ((*pm)->rowBytes & 0x7FFF) : 0; }

int16_t GetPixDepth(PixMapHandle pm) { return pm && *pm ? (*pm)->pixelSize : 0; }

// ---------------------------------------------------------------------------
// Colour state

namespace {
// Passes the colour to the recorder as six bytes: red, green and blue, each 16 bits with the high
// byte first.
void record_rgb(uint16_t op, const RGBColor& c) {
  uint8_t b[6];
  bytes_put_u16be(b, c.red);
  bytes_put_u16be(b + 2, c.green);
  bytes_put_u16be(b + 4, c.blue);
  qd_record_op(op, b, 6);
}
}  // namespace

void RGBForeColor(const RGBColor* c) {
  if (!c) return;
  qd_current_port()->rgbFgColor = *c;
  record_rgb(0x001A, *c);
}

void RGBBackColor(const RGBColor* c) {
  if (!c) return;
  qd_current_port()->rgbBkColor = *c;
  record_rgb(0x001B, *c);
}

void GetForeColor(RGBColor* c) { *c = qd_current_port()->rgbFgColor; }
void GetBackColor(RGBColor* c) { *c = qd_current_port()->rgbBkColor; }

namespace {
// Colour constants not listed here, black among them, come out as black.
RGBColor classic_color(int32_t color) {
  switch (color) {
    case whiteColor: return {0xFFFF, 0xFFFF, 0xFFFF};
    case redColor: return {0xFFFF, 0, 0};
    case greenColor: return {0, 0xFFFF, 0};
    case blueColor: return {0, 0, 0xFFFF};
    case cyanColor: return {0, 0xFFFF, 0xFFFF};
    case magentaColor: return {0xFFFF, 0, 0xFFFF};
    case yellowColor: return {0xFFFF, 0xFFFF, 0};
    default: return {0, 0, 0};
  }
}
}  // namespace

// Goes through RGBForeColor, so the colour is recorded as an RGB value too.
void ForeColor(int32_t color) {
  RGBColor c = classic_color(color);
  RGBForeColor(&c);
}

void BackColor(int32_t color) {
  RGBColor c = classic_color(color);
  RGBBackColor(&c);
}

void OpColor(const RGBColor* c) {
  if (!c) return;
  qd_current_port()->rgbOpColor = *c;
  record_rgb(0x001F, *c);
}

// Sets the port's field without recording an op, unlike the foreground, background and op colours.
void HiliteColor(const RGBColor* c) {
  if (c) qd_current_port()->rgbHiliteColor = *c;
}

// The answer depends on the current port's layout: a table value for indexed ports, a 15-bit value
// at depth 16 and 24-bit RGB at depth 32. It is 0 when the port has no usable pixels.
int32_t Color2Index(const RGBColor* c) {
  qd_pixels px;
  if (!qd_port_pixels(qd_current_port(), &px)) return 0;
  return int32_t(qd_rgb_to_raw(px, qd_rgb8(*c)));
}

// The reverse of Color2Index, again read in the current port's layout. Colours that were rounded
// on the way in come back rounded.
void Index2Color(int32_t index, RGBColor* c) {
  qd_pixels px;
  if (!qd_port_pixels(qd_current_port(), &px)) {
    *c = RGBColor{0, 0, 0};
    return;
  }
  *c = qd_rgb16(qd_raw_to_rgb(px, uint32_t(index)));
}

// ---------------------------------------------------------------------------
// Colour tables

CTabHandle qd_new_ctable(int count) {
  // An 8-byte header plus 8 bytes per entry, with at least 16 so that ctTable[0] exists even in an
  // empty table. ctSize holds the count less one, hence -1 for an empty table.
  Size size = 8 + Size(std::max(count, 0)) * 8;
  auto h = reinterpret_cast<CTabHandle>(NewHandleClear(std::max<Size>(size, 16)));
  if (!h) return nullptr;
  (*h)->ctSeed = GetCTSeed();
  (*h)->ctSize = int16_t(count - 1);
  return h;
}

// The duplicate keeps the source's seed, since the contents are equal.
CTabHandle qd_copy_ctable(CTabHandle src) {
  if (!src || !*src) return nullptr;
  Handle h = reinterpret_cast<Handle>(src);
  if (HandToHand(&h) != noErr) return nullptr;
  return reinterpret_cast<CTabHandle>(h);
}

namespace {

void set_entry(ColorTable* t, int i, int r, int g, int b) {
  t->ctTable[i].value = int16_t(i);
  // Multiplying by 257 repeats the byte in both halves, so 0 to 255 covers the full 16-bit range:
  // 255 becomes 65535 and 170 (0xAA) becomes 0xAAAA.
  t->ctTable[i].rgb = RGBColor{uint16_t(r * 257), uint16_t(g * 257), uint16_t(b * 257)};
}

CTabHandle grey_table(int bits, int id) {
  int n = 1 << bits;
  CTabHandle h = qd_new_ctable(n);
  if (!h) return nullptr;
  for (int i = 0; i < n; ++i) {
    // For 2 bits n is 4, and the steps are 255, 170, 85 and 0.
    int v = 255 - (i * 255) / (n - 1);  // white first, black last
    set_entry(*h, i, v, v, v);
  }
  (*h)->ctSeed = id;
  return h;
}

// Built-in tables run from white at value 0 to black at the last value, and carry their depth as a
// fixed seed, so two copies of the same table have equal seeds.
CTabHandle colour_table(int bits) {
  int n = 1 << bits;
  CTabHandle h = qd_new_ctable(n);
  if (!h) return nullptr;
  ColorTable* t = *h;
  if (bits == 1) {
    set_entry(t, 0, 255, 255, 255);
    set_entry(t, 1, 0, 0, 0);
  } else if (bits == 2) {
    set_entry(t, 0, 255, 255, 255);
    set_entry(t, 1, 170, 170, 170);
    set_entry(t, 2, 85, 85, 85);
    set_entry(t, 3, 0, 0, 0);
  } else if (bits == 4) {
    // White, the warm colours, the cool colours, two earth tones, three greys, black.
    static const uint8_t c[16][3] = {
        {255, 255, 255}, {255, 255, 0}, {255, 128, 0}, {255, 0, 0},   {255, 0, 255},
        {128, 0, 192},   {0, 0, 255},   {0, 192, 255}, {0, 192, 0},   {0, 96, 0},
        {96, 48, 0},     {160, 128, 64}, {192, 192, 192}, {128, 128, 128}, {64, 64, 64},
        {0, 0, 0}};
    for (int i = 0; i < 16; ++i) set_entry(t, i, c[i][0], c[i][1], c[i][2]);
  } else {
    // The 6x6x6 cube from white down (black left out), then ten-step ramps of red,
    // green, blue and grey between the cube's levels, then black.
    int i = 0;
    // Six levels per component in steps of 51 give 216 colours; without black that is 215, filling
    // values 0 to 214.
    for (int r = 5; r >= 0; --r)
      for (int g = 5; g >= 0; --g)
        for (int b = 5; b >= 0; --b)
          if (r || g || b) set_entry(t, i++, r * 51, g * 51, b * 51);
    static const int ramp[10] = {238, 221, 187, 170, 136, 119, 85, 68, 34, 17};
    for (int k = 0; k < 10; ++k) set_entry(t, i++, ramp[k], 0, 0);
    for (int k = 0; k < 10; ++k) set_entry(t, i++, 0, ramp[k], 0);
    for (int k = 0; k < 10; ++k) set_entry(t, i++, 0, 0, ramp[k]);
    for (int k = 0; k < 10; ++k) set_entry(t, i++, ramp[k], ramp[k], ramp[k]);
    // Four ramps of ten bring i from 215 to 255, so black lands on the last of the 256 entries.
    set_entry(t, i, 0, 0, 0);
  }
  t->ctSeed = bits;
  return h;
}

}  // namespace

// The caller owns the result and frees it with DisposeCTable. Ids 1, 2, 4 and 8 are the colour
// tables, and 33, 34, 36 and 40 are greys with id - 32 bits (36 gives 16 greys). Any other id is
// looked up as a resource.
CTabHandle GetCTable(int16_t ctID) {
  CTabHandle h = nullptr;
  switch (ctID) {
    case 1: case 2: case 4: case 8: h = colour_table(ctID); break;
    case 33: case 34: case 36: case 40: h = grey_table(ctID - 32, ctID); break;
    default: {
      Handle res = GetResource(FOUR_CC("clut"), ctID);
      if (!res) break;
      // Entries must lie inside the resource; a short or inconsistent one is refused.
      Size size = GetHandleSize(res);
      // The count is stored less one and read unsigned, so a stored -1 becomes 65536 and fails the
      // limit of 256 below.
      int count = size >= 8 ? bytes_get_u16le(*res + 6) + 1 : 0;
      if (size >= 8 && count > 0 && count <= 256 && size >= 8 + Size(count) * 8) {
        h = qd_new_ctable(count);
        if (h) {
          // The copy overwrites the header as well, so size and a fresh seed are set again
          // afterwards.
          std::memcpy(*h, *res, size_t(8 + count * 8));
          (*h)->ctSize = int16_t(count - 1);
          (*h)->ctSeed = GetCTSeed();
        }
      }
      ReleaseResource(res);
    }
  }
  qd_set_error(h ? OSErr(noErr) : OSErr(cNoMemErr));
  return h;
}

void DisposeCTable(CTabHandle ctab) {
  if (ctab) DisposeHandle(reinterpret_cast<Handle>(ctab));
}

int32_t GetCTSeed() { return ++g_seed; }

void CTabChanged(CTabHandle ctab) {
  if (ctab && *ctab) (*ctab)->ctSeed = GetCTSeed();
}

// Fills palette so that it can be indexed by pixel value. The array needs room for 2^depth
// colours, 256 at most. Values no entry claims stay black, and when two entries claim the same
// value the later one wins.
void qd_fill_palette(const ColorTable* ct, int depth, uint32_t* palette, int* size) {
  int n = 1 << std::min(depth, 8);
  for (int i = 0; i < n; ++i) palette[i] = 0;
  *size = n;
  if (!ct) return;
  int count = std::min<int>(ct->ctSize + 1, 256);
  for (int i = 0; i < count; ++i) {
    // With the 0x8000 flag an entry's position is its pixel value; otherwise its value field is. A
    // value outside the depth falls back to the position: at depth 2, entry 3 with value 7 sets
    // palette[3], while entry 5 with value 9 is dropped.
    int v = (ct->ctFlags & 0x8000) ? i : ct->ctTable[i].value;
    if (v < 0 || v >= n) v = i;
    if (v < n) palette[v] = qd_rgb8(ct->ctTable[i].rgb);
  }
}

namespace {

// Inverse tables, found by the table's contents so that a table changed in place
// (without a new seed) never maps through a stale index. A colour is matched to its
// nearest entry (Euclidean distance, the lowest value on a tie) by a search outward
// from its red component, and the answer kept in a small direct-mapped cache.
struct itab_entry {
  uint64_t key;
  std::vector<std::pair<int, uint32_t>> entries;  // value, colour (as found in the table)
  std::vector<std::pair<int, uint32_t>> by_red;   // the same, sorted by red
  std::vector<uint32_t> cache_key;
  std::vector<uint8_t> cache_value;
};
// Most recently used first. A list keeps element addresses stable when others are added or moved,
// which matters because qd_itab_resolve hands out pointers to them.
std::list<itab_entry> g_itabs;
constexpr int kCacheBits = 16;

// Finds or builds the inverse table for these contents. A null table yields an entry with no
// colours, for which lookups answer 0.
itab_entry& itab_for(const ColorTable* ct) {
  uint32_t palette[256];
  int n = 0;
  qd_fill_palette(ct, 8, palette, &n);
  int count = ct ? std::clamp<int>(ct->ctSize + 1, 0, 256) : 0;
  std::vector<std::pair<int, uint32_t>> entries;
  uint64_t key = 1469598103934665603ull ^ uint64_t(count);
  for (int i = 0; i < count; ++i) {
    int v = (ct->ctFlags & 0x8000) ? i : ct->ctTable[i].value;
    if (v < 0 || v >= 256) v = i;
    // Takes the colour from the palette rather than the entry, so duplicates of one value all
    // carry the colour that will really be shown.
    entries.push_back({v, palette[v]});
    key = (key ^ (uint64_t(v) << 24 | palette[v])) * 1099511628211ull;
  }
  // The key is a quick filter; comparing the full entries is what rules out a hash collision
  // returning another table's answers.
  for (auto it = g_itabs.begin(); it != g_itabs.end(); ++it)
    if (it->key == key && it->entries == entries) {
      g_itabs.splice(g_itabs.begin(), g_itabs, it);
      return g_itabs.front();
    }
  itab_entry e;
  e.key = key;
  e.by_red = entries;
  // Sorting by red allows the binary search in nearest, with the value as second key to make the
  // order definite.
  std::sort(e.by_red.begin(), e.by_red.end(), [](const auto& a, const auto& b) {
    return (a.second >> 16) != (b.second >> 16) ? (a.second >> 16) < (b.second >> 16)
                                                : a.first < b.first;
  });
  e.entries = std::move(entries);
  // All ones marks an empty slot. Lookups mask colours to 24 bits, so no real colour equals it.
  e.cache_key.assign(size_t(1) << kCacheBits, 0xFFFFFFFFu);
  e.cache_value.assign(size_t(1) << kCacheBits, 0);
  g_itabs.push_front(std::move(e));
  // At most eight tables are kept; the least recently used is dropped, along with any pointer
  // qd_itab_resolve gave out for it.
  if (g_itabs.size() > 8) g_itabs.pop_back();
  return g_itabs.front();
}

int nearest(const itab_entry& e, uint32_t rgb) {
  int r = int(rgb >> 16), g = int((rgb >> 8) & 0xFF), b = int(rgb & 0xFF);
  const auto& v = e.by_red;
  // Index of the first entry whose red is at least r; the upward walk starts there and the
  // downward walk just below it.
  size_t hi = size_t(std::lower_bound(v.begin(), v.end(), r,
                                      [](const auto& a, int red) { return int(a.second >> 16) < red; }) -
                     v.begin());
  long best_d = -1;
  int best = 0;
  auto consider = [&](const std::pair<int, uint32_t>& c) {
    long dr = long(c.second >> 16) - r, dg = long((c.second >> 8) & 0xFF) - g,
         db = long(c.second & 0xFF) - b;
    long d = dr * dr + dg * dg + db * db;
    if (best_d < 0 || d < best_d || (d == best_d && c.first < best)) {
      best_d = d;
      best = c.first;
    }
  };
  // Walk outward; stop each side once the red distance alone exceeds the best.
  for (size_t k = hi; k < v.size(); ++k) {
    long dr = long(v[k].second >> 16) - r;
    if (best_d >= 0 && dr * dr > best_d) break;
    consider(v[k]);
  }
  // Tests before decrementing, so the unsigned index visits hi - 1 down to 0 without wrapping.
  for (size_t k = hi; k-- > 0;) {
    long dr = long(v[k].second >> 16) - r;
    if (best_d >= 0 && dr * dr > best_d) break;
    consider(v[k]);
  }
  return best;
}

}  // namespace

// Lets a caller resolve a table once and then look up many colours without hashing the contents
// each time. The pointer describes the contents at this moment and lives as long as the entry
// stays among the eight in g_itabs.
void* qd_itab_resolve(const ColorTable* ct) { return &itab_for(ct); }

int qd_itab_lookup(const ColorTable* ct, uint32_t rgb) { return qd_itab_lookup_in(&itab_for(ct), rgb); }

// Answers from the cache when the slot holds this very colour, otherwise searches and overwrites
// the slot. Two colours sharing a slot merely displace each other; the result is the same.
int qd_itab_lookup_in(void* itab, uint32_t rgb) {
  itab_entry& e = *static_cast<itab_entry*>(itab);
  if (e.by_red.empty()) return 0;
  rgb &= 0xFFFFFF;
  // The multiplication wraps at 32 bits and its top 16 bits pick one of 65536 slots.
  size_t slot = size_t((rgb * 2654435761u) >> (32 - kCacheBits));
  if (e.cache_key[slot] == rgb) return e.cache_value[slot];
  int v = nearest(e, rgb);
  e.cache_key[slot] = rgb;
  // Fits in a byte because itab_for keeps values below 256.
  e.cache_value[slot] = uint8_t(v);
  return v;
}

// Fills a cube with the nearest table value for each coarse colour, res bits per component.
// Resolutions other than 3, 4 and 5 become 5.
void MakeITable(CTabHandle ctab, ITabHandle itab, int16_t res) {
  if (!ctab || !*ctab || !itab) return;
  if (res != 3 && res != 4 && res != 5) res = 5;
  // One byte per cell: res 4 gives 2^12 = 4096 cells.
  Size cells = Size(1) << (3 * res);
  // Resizing may move the block, so *itab is dereferenced afresh afterwards and not held across
  // the call.
  SetHandleSize(reinterpret_cast<Handle>(itab), Size(sizeof(ITab)) + cells);
  if (MemError() != noErr) return qd_set_error(cNoMemErr);
  (*itab)->iTabSeed = (*ctab)->ctSeed;
  (*itab)->iTabRes = res;
  int shift = 8 - res;
  void* resolved = qd_itab_resolve(*ctab);
  for (Size c = 0; c < cells; ++c) {
    // The cell number packs red, green and blue from the top down. At res 4, cell 0xF80 is red 15,
    // green 8 and blue 0, which widen to 0xFF8800 by repeating the bits.
    int r = int(c >> (2 * res)), g = int((c >> res) & ((1 << res) - 1)), b = int(c & ((1 << res) - 1));
    auto up = [&](int v) { return (v << shift) | (v >> (res - shift > 0 ? res - shift : 0)); };
    (*itab)->iTTable[c] = uint8_t(qd_itab_lookup_in(resolved, uint32_t(up(r) << 16 | up(g) << 8 | up(b))));
  }
  qd_set_error(noErr);
}

// ---------------------------------------------------------------------------
// Pixel access

bool qd_pixels_from_pixmap(const PixMap* pm, qd_pixels* out) {
  if (!pm || !pm->baseAddr) return false;
  out->base = reinterpret_cast<uint8_t*>(pm->baseAddr);
  out->row_bytes = pm->rowBytes & 0x7FFF;
  out->bounds = pm->bounds;
  out->depth = pm->pixelSize;
  out->ctab = nullptr;
  out->palette_size = 0;
  if (pm->pixelSize == 32) {
    // Any 32-bit format other than BGRA is taken as ARGB.
    out->layout = pm->pixelFormat == qd_format_bgra ? qd_layout_bgrx32 : qd_layout_argb32;
  } else if (pm->pixelSize == 16) {
    out->layout = qd_layout_rgb555be;
  } else if (pm->pixelSize == 1 || pm->pixelSize == 2 || pm->pixelSize == 4 ||
             pm->pixelSize == 8) {
    out->layout = qd_layout_indexed;
    out->ctab = pm->pmTable ? *pm->pmTable : nullptr;
    out->itab = nullptr;
    if (out->ctab) {
      qd_fill_palette(out->ctab, out->depth, out->palette, &out->palette_size);
      out->itab = qd_itab_resolve(out->ctab);
    } else {
      // An indexed map without a table borrows the standard palette for its depth. The temporary
      // table is freed at once, so ctab and itab stay null and qd_rgb_to_raw searches the copied
      // palette instead.
      CTabHandle std_table = GetCTable(pm->pixelSize);
      qd_fill_palette(*std_table, out->depth, out->palette, &out->palette_size);
      DisposeCTable(std_table);
    }
  } else {
    return false;
  }
  return out->width() > 0 && out->height() > 0;
}

// Accepts either a BitMap or a PixMap and tells them apart by the high bit of rowBytes, the bit
// new_pixmap sets. This relies on the field sitting at the same place in both records.
bool qd_pixels_from_bits(const void* bits, qd_pixels* out) {
  if (!bits) return false;
  auto* pm = static_cast<const PixMap*>(bits);
  if (pm->rowBytes & 0x8000) return qd_pixels_from_pixmap(pm, out);
  auto* bm = static_cast<const BitMap*>(bits);
  if (!bm->baseAddr) return false;
  out->base = reinterpret_cast<uint8_t*>(bm->baseAddr);
  out->row_bytes = bm->rowBytes;
  out->bounds = bm->bounds;
  out->depth = 1;
  out->layout = qd_layout_indexed;
  out->ctab = nullptr;
  out->itab = nullptr;
  // In a one-bit map a clear bit is white and a set bit is black.
  out->palette[0] = 0xFFFFFF;
  out->palette[1] = 0;
  out->palette_size = 2;
  return out->width() > 0 && out->height() > 0;
}

bool qd_port_pixels(CGrafPtr port, qd_pixels* out) {
  return port && port->portPixMap && qd_pixels_from_pixmap(*port->portPixMap, out);
}

// Reads the stored pixel value in port coordinates. There is no range check, so x and y must lie
// within bounds.
uint32_t qd_get_raw(const qd_pixels& p, int x, int y) {
  const uint8_t* row = p.base + size_t(y - p.bounds.top) * size_t(p.row_bytes);
  int cx = x - p.bounds.left;
  switch (p.layout) {
    case qd_layout_argb32: return bytes_get_u32be(row + cx * 4);
    case qd_layout_bgrx32: return bytes_get_u32le(row + cx * 4);
    case qd_layout_rgb555be: return bytes_get_u16be(row + cx * 2) & 0x7FFF;
    case qd_layout_indexed: {
      int bit = cx * p.depth;
      // The leftmost pixel sits in a byte's high bits. At depth 4, column 2 starts at bit 8: byte
      // 1, shift 4, the high half; column 3 starts at bit 12 and has shift 0, the low half.
      int shift = 8 - p.depth - (bit & 7);
      return (row[bit >> 3] >> shift) & ((1u << p.depth) - 1);
    }
  }
  return 0;
}

// Counterpart of qd_get_raw with the same unchecked range. Indexed pixels share bytes, so the
// neighbours' bits are read and written back unchanged; two threads must not write pixels of the
// same byte.
void qd_put_raw(const qd_pixels& p, int x, int y, uint32_t raw) {
  uint8_t* row = p.base + size_t(y - p.bounds.top) * size_t(p.row_bytes);
  int cx = x - p.bounds.left;
  switch (p.layout) {
    case qd_layout_argb32: bytes_put_u32be(row + cx * 4, raw); return;
    // Qt's RGB32 format expects the top byte to be 0xFF, so it is set whatever raw contains.
    case qd_layout_bgrx32: bytes_put_u32le(row + cx * 4, raw | 0xFF000000u); return;
    case qd_layout_rgb555be: bytes_put_u16be(row + cx * 2, uint16_t(raw & 0x7FFF)); return;
    case qd_layout_indexed: {
      int bit = cx * p.depth;
      int shift = 8 - p.depth - (bit & 7);
      uint8_t mask = uint8_t(((1u << p.depth) - 1) << shift);
      uint8_t& b = row[bit >> 3];
      b = uint8_t((b & ~mask) | ((raw << shift) & mask));
      return;
    }
  }
}

uint32_t qd_raw_to_rgb(const qd_pixels& p, uint32_t raw) {
  switch (p.layout) {
    case qd_layout_argb32:
    case qd_layout_bgrx32: return raw & 0xFFFFFF;
    case qd_layout_rgb555be: {
      uint32_t r = (raw >> 10) & 31, g = (raw >> 5) & 31, b = raw & 31;
      // Widens 5 bits to 8 by repeating the top three, so the ends map exactly: 31 becomes 248 + 7
      // = 255, and 16 becomes 128 + 4 = 132.
      return (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
    }
    // Values beyond the palette read as black.
    case qd_layout_indexed: return raw < uint32_t(p.palette_size) ? p.palette[raw] : 0;
  }
  return 0;
}

uint32_t qd_rgb_to_raw(const qd_pixels& p, uint32_t rgb) {
  switch (p.layout) {
    case qd_layout_argb32:
    case qd_layout_bgrx32: return rgb & 0xFFFFFF;
    case qd_layout_rgb555be:
      // Keeps the top five bits of each component: 0xFF8000 gives red 31, green 16 and blue 0,
      // packed as 0x7E00.
      return ((rgb >> 9) & 0x7C00) | ((rgb >> 6) & 0x3E0) | ((rgb >> 3) & 0x1F);
    case qd_layout_indexed: {
      // Prefers the table already resolved; with ctab alone the contents are hashed on each call.
      // The mask keeps the result within the pixel's bits.
      if (p.itab) return uint32_t(qd_itab_lookup_in(p.itab, rgb)) & ((1u << p.depth) - 1);
      if (p.ctab) return uint32_t(qd_itab_lookup(p.ctab, rgb)) & ((1u << p.depth) - 1);
      // A plain bitmap: black when darker than middle grey.
      int luma = int(((rgb >> 16) & 0xFF) * 3 + ((rgb >> 8) & 0xFF) * 6 + (rgb & 0xFF)) / 10;
      // Weights of 3, 6 and 1 tenths: pure red gives 76 and turns black, pure green gives 153 and
      // turns white.
      if (p.depth == 1) return luma < 128 ? 1 : 0;
      int best = 0, best_d = 1 << 30;
      for (int i = 0; i < p.palette_size; ++i) {
        uint32_t c = p.palette[i];
        int dr = int((c >> 16) & 0xFF) - int((rgb >> 16) & 0xFF);
        int dg = int((c >> 8) & 0xFF) - int((rgb >> 8) & 0xFF);
        int db = int(c & 0xFF) - int(rgb & 0xFF);
        int d = dr * dr + dg * dg + db * db;
        // The strict comparison keeps the lowest index on a tie, matching the rule in nearest.
        if (d < best_d) best_d = d, best = i;
      }
      return uint32_t(best);
    }
  }
  return 0;
}

// The bits of a raw value that carry colour; for the 32-bit layouts the top byte is left out.
uint32_t qd_raw_mask(const qd_pixels& p) {
  switch (p.layout) {
    case qd_layout_argb32:
    case qd_layout_bgrx32: return 0xFFFFFF;
    case qd_layout_rgb555be: return 0x7FFF;
    case qd_layout_indexed: return (1u << p.depth) - 1;
  }
  return 0;
}
