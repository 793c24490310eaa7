/*
 * Sets font and size through QuickDraw, so both last until the port's next change.
 */
#include "shell/util/text_font.h"

#include "platform/quickdraw/quickdraw.h"

void text_set_font_family(SInt16 kind) {
  SInt16 family = 1;
  if (kind == 0 || kind == 3)
    family = 3;
  else if (kind == 21 || kind == 22)
    family = kind;
  TextFont(family);
}

void text_set_size(SInt16 points) { TextSize(points); }
