/*
 * Both calls turn a port into its native drawing context and answer 0 without one. The font
 * selected by the first stays with that context for later drawing, while colour is read from the
 * port at each draw.
 */
#include "platform/companion/winapi_text.h"

#include <QFont>
#include <cstring>

#include "platform/quickdraw/qdsurface.h"
#include "platform/win32/win32_internal.h"

SInt32 WINAPI_SetFontHDC(CGrafPtr port, HFONT font, SInt32) {
  qd_dc* dc = port ? qd_port_dc(port) : nullptr;
  if (!dc || !font) return 0;
  const QFont& f = win32_font(font);
  qd_dc_select_font(dc, f.family().toStdString(), f.pixelSize(), f.bold(), f.italic());
  return 1;
}

SInt32 WINAPI_BareTextOutHDC(CGrafPtr port, const char* text) {
  qd_dc* dc = port ? qd_port_dc(port) : nullptr;
  if (!dc || !text) return 0;
  int h = 0, v = 0;
  qd_dc_get_pen(dc, &h, &v);
  // Port colours have 16 bits per component and the context takes 8, so the high byte is used:
  // 0x80FF becomes 0x80.
  const RGBColor& c = port->rgbFgColor;
  qd_dc_text_out(dc, h, v, text, int(std::strlen(text)), uint8_t(c.red >> 8), uint8_t(c.green >> 8),
                 uint8_t(c.blue >> 8));
  return 1;
}
