/*
 * Adapts Toolbox menu calls to zero-terminated texts and an enable flag, ignoring null menus and
 * item numbers that are too small. Item 0 is accepted when enabling but not when setting text,
 * which needs a single item.
 */
#include "shell/util/menu.h"

#include <cstring>

#include "shell/util/pstr.h"

UInt8 g_menus_work[5592];

SInt16 menu_debug_none(SInt16) { return 0; }

SInt16 menus_clear_work() {
  std::memset(g_menus_work, 0, sizeof g_menus_work);
  return 0;
}

void menu_enable_item(MenuHandle menu, SInt16 item, UInt8 enable) {
  if (!menu || item < 0) return;
  if (enable)
    EnableMenuItem(menu, UInt16(item));
  else
    DisableMenuItem(menu, UInt16(item));
}

void menu_append_cstr(MenuHandle menu, const char* text) {
  if (!menu) return;
  Str255 s;
  pstr_set(s, text ? text : "");
  AppendMenuItemText(menu, s);
}

void menu_set_item_text_cstr(MenuHandle menu, SInt16 item, const char* text) {
  if (!menu || item < 1) return;
  Str255 s;
  pstr_set(s, text ? text : "");
  SetMenuItemText(menu, UInt16(item), s);
}
