// The check-mark trees of setting names: the Advanced Settings window's and the
// Settings Wizard's. Folders are branches, settings are leaves with a state image
// (1 unchecked, 2 checked). The settings logic treats the leaves as a list of
// cells numbered by a depth-first walk: an item takes the walk's counter, its
// first child the same number, and the counter grows by one at every move to a
// next sibling and past the last item of a level; only leaves are cells.
#pragma once

#include "platform/toolbox/mactypes.h"
#include "platform/win32/win32.h"
#include "shell/winlayer/winshell.h"

// The longest item text read from a tree (with its terminator).
constexpr int kTreeTextRoom = 260;

// Creation: 0, or 1 without the owner window. A second creation only replaces the
// owner callback.
SInt32 tree_settings_create(SInt32 top, SInt32 bottom, SInt32 left, SInt32 right, winshell_routine callback);
SInt32 tree_wizard_create(SInt32 top, SInt32 bottom, SInt32 left, SInt32 right, winshell_routine callback);
void tree_settings_move(SInt32 top, SInt32 bottom, SInt32 left, SInt32 right);
void tree_wizard_destroy();
// Fills the tree from a settings folder's search pattern: 1, or 0 without the
// window or its tree.
SInt32 tree_settings_fill(const char* pattern);
SInt32 tree_wizard_fill(const char* pattern);

// List Manager style access. LGetSelect: the first checked leaf numbered at least
// *cell (at least 0 without `next`), its number stored. LGetCell: the text of the
// leaf numbered `cell` into `buffer`, cut to `room` bytes with its terminator; the
// buffer is untouched without such a leaf.
Boolean tree_settings_LGetSelect(Boolean next, SInt16* cell);
void tree_settings_LGetCell(char* buffer, SInt16 room, SInt16 cell);
// Whether some leaf is numbered above `cell`.
Boolean tree_settings_LNextCell(SInt16 cell);
// The leaf numbered `cell` checked (set) or unchecked; nothing without one.
void tree_settings_LSetSelect(Boolean set, SInt16 cell);
Boolean tree_wizard_LGetSelect(Boolean next, SInt16* cell);
void tree_wizard_LGetCell(char* buffer, SInt16 room, SInt16 cell);

// Name walks of the Advanced Settings tree. `buffer` holds 256 bytes: a longer
// text is cut there.
void tree_settings_select_named(const char* name);
SInt32 tree_settings_get_checked_name(char* buffer);
void tree_settings_rename_item(const char* old_name, const char* new_name);

// A tree's notification, from its owner's window procedure: clicks and keys.
void tree_on_notify(HWND tree, const NMHDR* header);
