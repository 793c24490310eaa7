// The pen of the port and of its native context together.
#include "shell/util/pen.h"

#include "platform/quickdraw/qdsurface.h"

void pen_move_to(int16_t h, int16_t v) {
  MoveTo(h, v);
  CGrafPtr port;
  GetPort(&port);
  if (qd_dc* dc = qd_port_dc(port)) qd_dc_move_to(dc, h, v);
}
