// Menu Manager stand-in: the Toolbox menus the program keeps beside the native ones
// (from 'MBAR' and 'MENU' resources: little-endian menu id, width, height, definition
// id, filler, 32-bit enable flags, title, then items of text, icon, command key,
// mark and style bytes, ended by an empty text). They are never shown: the native
// menus are. Item numbers count separators.
#pragma once

#include "platform/toolbox/mactypes.h"

struct MenuRecord;
using MenuHandle = MenuRecord*;
using MenuRef = MenuHandle;

// Reads menu bar `id` and its menus; null when the bar or a menu is missing.
Handle GetNewMBar(SInt16 id);
void SetMenuBar(Handle bar);
void DisposeMenuBar(Handle bar);
MenuHandle GetMenuHandle(SInt16 menu_id);
// A menu of its own read from 'MENU' `resource_id` (pop-up menus), null when missing;
// released with DisposeMenu.
MenuHandle GetMenu(SInt16 resource_id);
// An empty menu of its own.
MenuHandle NewMenu(SInt16 menu_id, ConstStr255Param title);
void DisposeMenu(MenuHandle menu);
void AppendMenuItemText(MenuHandle menu, ConstStr255Param text);
void DeleteMenuItem(MenuHandle menu, UInt16 item);
void SetMenuItemText(MenuHandle menu, UInt16 item, ConstStr255Param text);
UInt16 CountMenuItems(MenuHandle menu);
void EnableMenuItem(MenuHandle menu, UInt16 item);  // item 0: the whole menu
void DisableMenuItem(MenuHandle menu, UInt16 item);
Boolean IsMenuItemEnabled(MenuHandle menu, UInt16 item);
void SetItemCmd(MenuHandle menu, UInt16 item, char key);
char GetItemCmd(MenuHandle menu, UInt16 item);
void GetMenuItemText(MenuHandle menu, UInt16 item, Str255 text);
// The (menu id << 16 | item) of the enabled item whose command key is `ch`, else 0.
SInt32 MenuKey(char ch);
// Shows `menu` as a pop-up menu with its top-left at the global point (top, left)
// and item `pop_up_item` marked: (menu id << 16 | item) of the item chosen, 0 when
// dismissed. Asks the dialog responder first ("popup menu", the item texts joined
// by "|"; an answer's code is the item number, or its first path the item's text).
SInt32 PopUpMenuSelect(MenuHandle menu, SInt16 top, SInt16 left, SInt16 pop_up_item);
void HiliteMenu(SInt16 menu_id);
void DrawMenuBar();
// Appends the names of resources of `type` (desk accessories: none here).
void AppendResMenu(MenuHandle menu, ResType type);
