#include "backends/quicktime/qtx_mpeg.h"

#include <cstring>

void qtx_mpeg_display_aspect_name(SInt16 item, char* out) {
  static const char* const kNames[] = {"1.0 (Square pixels)", "4:3 (NTSC/PAL)", "16:9 (HDTV)",
                                       "2.21:1 (Cinemascope)"};
  std::strcpy(out, kNames[item >= 1 && item <= 4 ? item - 1 : 0]);
}
