// The companion library's table between native menu command ids and the Toolbox
// (menu id, item) pairs the program's handlers speak of.
#pragma once

#include "platform/toolbox/mactypes.h"
#include "platform/win32/win32.h"

// 1 with the pair of a native command id, 0 when it has none.
SInt32 WINAPI_menuitem_win2mac(UInt16 id, SInt16* menu, SInt16* item);
// The native command id of a pair, 0 when the pair has no native item.
UInt16 WINAPI_menuitem_mac2win(SInt16 menu, SInt16 item);

// Appends the settings of the folder a search pattern names ("<folder>/*.*") to
// `menu`: one item per setting file, named by the file, with ids from `first_id`
// upward, and a sub-menu per group folder (to a depth of 6), in name order. Ids
// never pass 0xFFFF; answers the next free id.
UInt32 WINAPI_AppendSettingsToMenu(HMENU menu, const char* pattern, UInt32 first_id);
