/*
 * Translates between native menu command ids and Toolbox menu and item pairs, and fills a menu
 * from a settings folder. Both translations search one constant table, so a row added there serves
 * both directions. The folder part walks recursively and passes the next free id down and back up,
 * which keeps the ids consecutive across sub-menus.
 */
#include "platform/companion/winapi_menus.h"

#include <string>
#include <vector>

#include "platform/toolbox/files.h"

namespace {

struct pair_row {
  UInt16 id;
  SInt16 menu;
  SInt16 item;
};

// Native command ids and the Toolbox (menu, item) pairs they stand for.
const pair_row kPairs[] = {
    {40069, 130, 1},
    {40021, 131, 1},
    {40022, 131, 2},
    {40024, 131, 4},
    {40025, 131, 6},
    {40026, 131, 7},
    {40027, 131, 8},
    {40028, 131, 9},
    {40029, 131, 11},
    {40030, 132, 1},
    {40031, 132, 2},
    {40032, 132, 3},
    {40033, 132, 4},
    {40034, 132, 5},
    {40035, 132, 6},
    {40037, 132, 8},
    {40036, 132, 9},
    {40038, 132, 11},
    {40039, 132, 12},
    {40040, 132, 13},
    {40041, 132, 14},
    {40042, 132, 16},
    {40043, 132, 17},
    {40044, 132, 18},
    {40091, 132, 20},
    {40092, 132, 21},
    {40045, 132, 23},
    {40046, 133, 1},
    {40048, 133, 2},
    {40050, 134, 1},
    {40051, 134, 2},
    {40052, 134, 4},
    {40053, 134, 5},
    {40054, 134, 6},
    {40055, 134, 8},
    {40056, 134, 9},
    {40057, 134, 11},
    {40058, 135, 1},
    {40059, 135, 2},
    {40060, 135, 3},
    {40061, 135, 4},
    {40062, 135, 5},
    {40063, 135, 7},
    {40068, 135, 8},
    {40064, 135, 9},
    {40065, 135, 10},
    {40066, 135, 11},
    {40067, 135, 13},
};

}  // namespace

SInt32 WINAPI_menuitem_win2mac(UInt16 id, SInt16* menu, SInt16* item) {
  // The ids do not follow the item order (40037 is item 8 of menu 132, 40036 is item 9), so the
  // table is searched and not computed.
  for (const pair_row& r : kPairs) {
    if (r.id != id) continue;
    if (menu) *menu = r.menu;
    if (item) *item = r.item;
    return 1;
  }
  return 0;
}

UInt16 WINAPI_menuitem_mac2win(SInt16 menu, SInt16 item) {
  for (const pair_row& r : kPairs)
    if (r.menu == menu && r.item == item) return r.id;
  // Free to mean "none", as no row has the id 0.
  return 0;
}

namespace {

UInt32 append_folder(HMENU menu, const std::string& folder, UInt32 id, int depth) {
  std::vector<files_entry> entries;
  // A folder that cannot be listed adds nothing and uses up no ids.
  if (files_list_folder(folder, &entries) != 0) return id;
  for (const files_entry& e : entries) {
    // Command ids are 16 bits wide.
    if (id > 0xFFFF) break;
    if (e.is_folder) {
      // The top folder is depth 1. A folder at depth 6 still lists its files, but not its
      // sub-folders.
      if (depth >= 6) continue;
      HMENU sub = CreatePopupMenu();
      // A sub-folder is named from the folder itself, never from its search pattern.
      id = append_folder(sub, files_pattern_folder(folder) + "/" + e.name, id, depth + 1);
      AppendMenuA(menu, MF_POPUP, reinterpret_cast<uintptr_t>(sub), e.name.c_str());
    } else {
      // Just the files use up ids; a sub-menu takes none.
      AppendMenuA(menu, MF_STRING, id++, e.name.c_str());
    }
  }
  return id;
}

}  // namespace

UInt32 WINAPI_AppendSettingsToMenu(HMENU menu, const char* pattern, UInt32 first_id) {
  if (!menu || !pattern || !*pattern) return first_id;
  return append_folder(menu, files_pattern_folder(pattern), first_id, 1);
}
