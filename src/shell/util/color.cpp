// The program's drawing colours.
#include "shell/util/color.h"

#include "platform/quickdraw/qdsurface.h"

namespace {

struct indexed_color {
  int16_t index;
  RGBColor rgb;
};

// The indexes have gaps (6 is followed by 10), so the table is searched and not subscripted.
// Channels run from 0 to 65535.
constexpr indexed_color kColors[] = {
    {0, {65535, 65535, 65535}}, {1, {59000, 59000, 59000}}, {2, {53000, 53000, 55000}},
    {3, {40000, 40000, 40000}}, {4, {12000, 12000, 12000}}, {5, {0, 0, 0}},
    {6, {48059, 48059, 48059}}, {10, {0, 0, 65535}},        {11, {0, 0, 32000}},
    {20, {65535, 0, 0}},        {21, {32000, 0, 0}},        {30, {65535, 65535, 65535}},
    {31, {12000, 12000, 12000}}, {32, {20480, 20480, 20480}},
};

// Returned by address for an unlisted index, so that callers never get null.
constexpr RGBColor kBlack{0, 0, 0};

}  // namespace

const RGBColor* color_get_rgb(int16_t index) {
  for (const indexed_color& c : kColors)
    if (c.index == index) return &c.rgb;
  return &kBlack;
}

// The native context takes 8-bit channels, so the high byte of each is passed: 53000 becomes 207
// and 65535 becomes 255.
void color_set_back(const RGBColor* color) {
  if (!color) return;
  RGBBackColor(color);
  CGrafPtr port;
  GetPort(&port);
  if (qd_dc* dc = qd_port_dc(port))
    qd_dc_set_back_color(dc, uint8_t(color->red >> 8), uint8_t(color->green >> 8),
                         uint8_t(color->blue >> 8));
}
