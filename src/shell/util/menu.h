// Menu helpers shared by the menu modules.
#pragma once

#include "platform/toolbox/menus.h"
#include "platform/toolbox/mactypes.h"

// The handler of the Macintosh menu 136, which has nothing to do here; 0.
SInt16 menu_debug_none(SInt16 item);

// Clears the menus' 5,592-byte work area at menu start-up; 0.
SInt16 menus_clear_work();
// The work area itself (read by nothing the program has; kept for the start-up's
// contract).
extern UInt8 g_menus_work[5592];

// Enables or disables one item of a Toolbox menu (item 0: the whole menu).
void menu_enable_item(MenuHandle menu, SInt16 item, UInt8 enable);

// Appends an item, or sets item `item`'s text, from a zero-terminated text (cut at
// 255 characters).
void menu_append_cstr(MenuHandle menu, const char* text);
void menu_set_item_text_cstr(MenuHandle menu, SInt16 item, const char* text);
