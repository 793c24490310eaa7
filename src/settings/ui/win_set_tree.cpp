// The settings tree of the Advanced Settings window as a one-column list of
// cells (only leaves are cells), and the window's small selection routines.
#include <cstring>

#include "settings/settings_store.h"
#include "settings/ui/win_set.h"
#include "settings/win_set_path.h"
#include "shell/util/str.h"
#include "shell/winlayer/tree.h"

namespace {
// Holds the name handed to settings_load_named by the two routines here that load a setting from a
// tree.
char g_name_buffer[256];
}  // namespace

// The search starts at the given cell itself, so a caller looking for the following hit must add
// one to cell->v first. With `next` false it starts at cell 0. The cell is left as it was when
// nothing is found.
Boolean settings_tree_LGetSelect(Boolean next, set_cell* cell) {
  if (!cell) return false;
  SInt16 v = next ? cell->v : 0;
  if (!tree_settings_LGetSelect(true, &v)) return false;
  cell->v = v;
  return true;
}

// On entry *length counts characters without the terminator, so the buffer must hold one byte
// more; on return it is the length of the text now in the buffer.
void settings_tree_LGetCell(SInt16* length, set_cell cell, void*, char* buffer) {
  if (!length || !buffer) return;
  SInt16 room = *length;
  tree_settings_LGetCell(buffer, SInt16(room + 1), cell.v);
  *length = SInt16(std::strlen(buffer));
}

// cell->v is advanced even when the result is false; the tree is asked about the cell before the
// step.
Boolean settings_tree_LNextCell(Boolean, Boolean, set_cell* cell) {
  if (!cell) return false;
  SInt16 old = cell->v;
  cell->v = SInt16(cell->v + 1);
  return tree_settings_LNextCell(old);
}

void settings_tree_LSetSelect(Boolean set, set_cell cell) { tree_settings_LSetSelect(set, cell.v); }

std::vector<std::string> win_set_checked_names(size_t room) {
  std::vector<std::string> names;
  set_cell cell{0, 0};
  while (settings_tree_LGetSelect(true, &cell)) {
    char name[kTreeTextRoom] = {};
    // `room` counts the terminator: 64 asks for at most 63 characters, and a large room is held to
    // the size of the local buffer.
    SInt16 length = SInt16(room - 1 < sizeof name - 1 ? room - 1 : sizeof name - 1);
    settings_tree_LGetCell(&length, cell, nullptr, name);
    names.emplace_back(name);
    cell.v = SInt16(cell.v + 1);
  }
  return names;
}

void win_set_uncheck_all() {
  set_cell cell{0, 0};
  // Cell 0 is cleared ahead of the loop because settings_tree_LNextCell steps before the body
  // runs.
  settings_tree_LSetSelect(false, cell);
  while (settings_tree_LNextCell(false, false, &cell)) settings_tree_LSetSelect(false, cell);
}

void win_set_select_named(const char* name) { tree_settings_select_named(name); }

void win_set_select_select() {
  if (!win_set_window()) return;
  std::vector<std::string> names = win_set_checked_names();
  if (names.size() != 1) return;
  str_copy_cut(g_name_buffer, sizeof g_name_buffer, names[0].c_str());
  settings_load_named(g_name_buffer);
}

SInt16 win_set_select_get_name(char* buffer, SInt16) {
  if (!buffer) return 0;
  std::vector<std::string> names = win_set_checked_names();
  if (!names.empty()) str_copy_cut(buffer, 256, names[0].c_str());
  return 0;
}

SInt16 win_set_select_set_name(const char*) { return 0; }

Boolean win_set_something_selected() {
  set_cell cell{0, 0};
  return win_set_window() && settings_tree_LGetSelect(true, &cell);
}

Boolean win_set_two_selected() {
  set_cell cell{0, 0};
  if (!win_set_window() || !settings_tree_LGetSelect(true, &cell)) return false;
  // Steps past the first hit, which the search would otherwise return again.
  cell.v = SInt16(cell.v + 1);
  return settings_tree_LGetSelect(true, &cell);
}

void win_set_change_to_named(Boolean from_wizard) {
  char name[256] = {};
  SInt16 cell = 0;
  if (from_wizard) {
    if (!tree_wizard_LGetSelect(true, &cell)) return;
    tree_wizard_LGetCell(name, sizeof name, cell);
  } else {
    if (!tree_settings_LGetSelect(true, &cell)) return;
    tree_settings_LGetCell(name, sizeof name, cell);
  }
  str_copy_cut(g_name_buffer, sizeof g_name_buffer, name);
  // Choosing the setting that is already current loads nothing, so its values in memory are not
  // replaced.
  if (std::strcmp(g_name_buffer, g_settings.curr_setting_name) != 0) settings_load_named(g_name_buffer);
}

SInt16 win_set_fill_tree(Boolean wizard) {
  char pattern[260];
  win_set_folder_search_path(pattern, sizeof pattern);
  if (wizard)
    tree_wizard_fill(pattern);
  else
    tree_settings_fill(pattern);
  return 0;
}
