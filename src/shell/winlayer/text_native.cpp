/*
 * Draws text and selects fonts through the current port's native context, doing nothing when there
 * is no port.
 */
#include "shell/winlayer/text_native.h"

#include <cstring>

#include "platform/companion/winapi_text.h"
#include "shell/winlayer/winshell.h"

void text_set_font(SInt16 style) {
  CGrafPtr port = nullptr;
  GetPort(&port);
  if (!port) return;
  HFONT font;
  if (port->txSize >= 8 && port->txSize <= 11)
    font = (style & 0x200) ? winshell_text_font_12b() : winshell_text_font_12();
  else
    font = winshell_text_font_14b();
  // The style bit 0x800 is passed on separately and plays no part in choosing the font.
  WINAPI_SetFontHDC(port, font, style & 0x800);
}

void text_draw_cstr(const char* text) {
  CGrafPtr port = nullptr;
  GetPort(&port);
  if (port && text) WINAPI_BareTextOutHDC(port, text);
}

void text_draw_chars(const char* text, SInt16 count) {
  if (!text || count <= 0) return;
  char buf[256];
  // Cut to 255 so that the terminator still fits the buffer.
  size_t n = count > 255 ? 255 : size_t(count);
  std::memcpy(buf, text, n);
  buf[n] = 0;
  text_draw_cstr(buf);
}
