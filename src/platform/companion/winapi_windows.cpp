/*
 * Answers the program's window, font, drawing and system-colour requests by passing them to the
 * Win32 layer or to Qt. Most calls are thin forwards that reorder arguments, convert units or
 * supply a fixed flag. Calls that need Qt's application object check qApp first, so they can run
 * before it exists. The one lasting state is a single palette watcher, created on first use and
 * shared by later registrations.
 */
#include "platform/companion/winapi_windows.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPalette>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>

#include <unistd.h>

#include "platform/toolbox/process.h"
#include "platform/toolbox/text_encoding.h"
#include "platform/win32/win32_internal.h"

void WINAPI_GetOSVersionInfo(WINAPI_OSVersion* out) {
  // The program's checks were written for a version-numbered system; this one
  // answers as a current one.
  if (out) *out = WINAPI_OSVersion{10, 0, 1};
}

SInt32 WINAPI_IsWindowsNT() { return 1; }

SInt32 WINAPI_GetScreenBitDepth() {
  // Without an application or a screen the depth is given as 32.
  QScreen* s = qApp ? QGuiApplication::primaryScreen() : nullptr;
  return s ? s->depth() : 32;
}

SInt32 WINAPI_IsModuleOnReadOnlyMedia(void*) {
  // Any failure of the write test counts as read-only, including a folder that does not exist.
  return access(platform_program_folder().c_str(), W_OK) == 0 ? 0 : 1;
}

HWND WINAPI_FindWindow(const char* class_name, const char* title) {
  return FindWindowA(class_name, title);
}

SInt32 WINAPI_PostMessage(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  return PostMessageA(w, msg, wp, lp);
}

SInt32 WINAPI_ShowWindow(HWND w, SInt32 cmd) { return ShowWindow(w, cmd); }
SInt32 WINAPI_DestroyWindow(HWND w) { return DestroyWindow(w); }
SInt32 WINAPI_IsWindowVisible(HWND w) { return IsWindowVisible(w); }
SInt32 WINAPI_BringWindowToTop(HWND w) { return BringWindowToTop(w); }

SInt32 WINAPI_InvalidateWindow(HWND w, SInt32 erase, SInt32) {
  return InvalidateRect(w, nullptr, erase);
}

SInt32 WINAPI_InvalidateRect(HWND w, const Rect* r, SInt32 erase) {
  // No rectangle means the whole window.
  if (!r) return InvalidateRect(w, nullptr, erase);
  // Fields are passed by name because Rect starts with top and RECT with left.
  RECT n{r->left, r->top, r->right, r->bottom};
  return InvalidateRect(w, &n, erase);
}

// The icon is not changed; the answer only tells whether the window exists.
SInt32 WINAPI_SetIcon(HWND w, void*) { return IsWindow(w); }

SInt32 WINAPI_GetWindowPos(HWND w, SInt32* x, SInt32* y) {
  RECT r{};
  if (!GetWindowRect(w, &r)) return 0;
  if (x) *x = r.left;
  if (y) *y = r.top;
  return 1;
}

SInt32 WINAPI_MoveWindow(HWND w, SInt32 x, SInt32 y, SInt32 width, SInt32 height) {
  // The final 1 asks for a repaint after the move.
  return MoveWindow(w, x, y, width, height, 1);
}

// The width is ignored, and any flag other than 1 gives a regular weight.
HFONT WINAPI_CreateFont(SInt32 height, SInt32, SInt32 flag) {
  return win32_font_create(height, flag == 1);
}

void WINAPI_DeleteFont(HFONT font) { win32_font_delete(font); }

SInt32 WINAPI_SetStatusbarDC(HDC dc, HFONT font) {
  if (!dc) return 0;
  win32_dc_set_font(dc, font);
  return 1;
}

SInt32 WINAPI_TextOut(HDC dc, SInt32 x, SInt32 y, const char* text) {
  QImage* img = win32_dc_image(dc);
  if (!img || !text) return 0;
  QPainter p(img);
  // The painter starts with its own font, so the one selected into the context is set on it for
  // each call.
  p.setFont(win32_font(win32_dc_font(dc)));
  p.setPen(Qt::black);
  QFontMetrics fm(p.font());
  // Qt places text by its baseline while callers give the top, so the ascent is added: y 10 with
  // ascent 12 draws at 22.
  p.drawText(x, y + fm.ascent(), QString::fromStdString(text_encoding_macroman_to_utf8(text)));
  return 1;
}

SInt32 WINAPI_DrawText(HDC dc, const char* text, SInt32 length, SInt32 top, SInt32 bottom,
                       SInt32 left, SInt32 right, UInt32 format) {
  if (!dc || !text) return 0;
  // The parameters arrive as top, bottom, left, right and are put into RECT's order here.
  RECT r{left, top, right, bottom};
  return DrawTextA(dc, text, length, &r, format);
}

SInt32 WINAPI_DrawListViewLine(HDC dc, HPEN pen, SInt32 x1, SInt32 y1, SInt32 x2, SInt32 y2) {
  if (!dc || !pen) return 0;
  GdiLine(dc, pen, x1, y1, x2, y2);
  return 1;
}

SInt32 WINAPI_GetSysBackColor(RGBColor* out) {
  if (!out || !qApp) return 0;
  QColor c = QGuiApplication::palette().color(QPalette::Window);
  // Multiplying by 257 spreads 8 bits over 16 exactly: 255 becomes 65535 and 0 stays 0.
  out->red = uint16_t(c.red() * 257);
  out->green = uint16_t(c.green() * 257);
  out->blue = uint16_t(c.blue() * 257);
  return 1;
}

namespace {
// Watches the application for a change of its palette (the system's colours).
class palette_watch : public QObject {
 public:
  void (*proc)() = nullptr;
  bool eventFilter(QObject* o, QEvent* e) override {
    // A filter on the application sees events for all its objects; testing for qApp itself keeps
    // one change from running the callback once per widget.
    if (o == qApp && e->type() == QEvent::ApplicationPaletteChange && proc) proc();
    // False lets the event go on to its receiver.
    return false;
  }
};
palette_watch* g_palette_watch = nullptr;
}  // namespace

// There is one callback at a time: a new one replaces the last, and null silences the watcher
// while leaving it installed. Before the application exists the call does nothing, so it must be
// made after that.
void WINAPI_SetPaletteChangeProc(void (*proc)()) {
  if (!qApp) return;
  // Installing the filter just once keeps repeated registrations from adding watchers.
  if (!g_palette_watch) {
    g_palette_watch = new palette_watch;
    qApp->installEventFilter(g_palette_watch);
  }
  g_palette_watch->proc = proc;
}
