#include "shell/util/menu.h"

SInt16 menu_debug_none(SInt16) { return 0; }

void menu_enable_item(MenuHandle menu, SInt16 item, UInt8 enable) {
  if (!menu || item < 0) return;
  if (enable)
    EnableMenuItem(menu, UInt16(item));
  else
    DisableMenuItem(menu, UInt16(item));
}
