/*
 * Runs a tree view as a checklist of leaves for the settings and wizard windows. Each owner window
 * keeps its tree handle and a change callback in its window data, so the functions find the tree
 * from the owner. The state image holds the check mark. Cell numbers are not stored but counted
 * anew by a depth-first walk, on which the lookups and changes by number or name are built. Mouse
 * and key notifications change the marks and then run the owner's callback.
 */
#include "shell/winlayer/tree.h"

#include <cstring>
#include <functional>

#include "platform/companion/winapi_tree.h"
#include "shell/util/str.h"

namespace {

constexpr int kUnchecked = 1;
constexpr int kChecked = 2;
constexpr size_t kNameRoom = 256;
constexpr int kStateIconSize = 16;  // the system's small icons

HWND tree_of_owner(HWND owner) {
  return owner ? reinterpret_cast<HWND>(GetWindowLongPtrA(owner, kWindowDataTree)) : nullptr;
}
HWND settings_tree() { return tree_of_owner(winshell_settings_hwnd()); }
HWND wizard_tree() { return tree_of_owner(winshell_wizard_hwnd()); }

struct leaf_info {
  HTREEITEM item;
  SInt32 number;
  char text[kTreeTextRoom];
  int state_image;
};

// Reads an item's text and state image; false when the item cannot be read.
bool read_item(HWND tree, HTREEITEM item, leaf_info* out) {
  TVITEMA it{};
  it.mask = TVIF_HANDLE | TVIF_TEXT | TVIF_STATE;
  it.hItem = item;
  // Only the state image bits are asked for; STATEIMAGEINDEX then shifts them down to 0, 1 or 2.
  it.stateMask = TVIS_STATEIMAGEMASK;
  it.pszText = out->text;
  it.cchTextMax = kTreeTextRoom;
  out->text[0] = 0;
  out->item = item;
  if (!TreeView_GetItem(tree, &it)) return false;
  out->state_image = STATEIMAGEINDEX(it.state);
  return true;
}

// A leaf without a state image counts as checked too.
bool is_checked(const leaf_info& leaf) { return leaf.state_image - 1 != 0; }

void set_state_image(HWND tree, HTREEITEM item, int image) {
  TVITEMA it{};
  it.mask = TVIF_HANDLE | TVIF_STATE;
  it.hItem = item;
  it.stateMask = TVIS_STATEIMAGEMASK;
  it.state = INDEXTOSTATEIMAGEMASK(image);
  TreeView_SetItem(tree, &it);
}

// A leaf without a state image becomes unchecked, in keeping with its counting as checked.
void toggle(HWND tree, HTREEITEM item) {
  leaf_info leaf{};
  if (!read_item(tree, item, &leaf)) return;
  set_state_image(tree, item, leaf.state_image == kUnchecked ? kChecked : kUnchecked);
}

// The depth-first walk in cell-numbering order. `visit` sees every leaf with its
// number and answers true to stop; the walk answers whether it was stopped.
using leaf_visitor = std::function<bool(leaf_info&)>;

// Shared by all levels of the recursion, so numbering and the stop carry on across branches.
struct walk_state {
  SInt32 counter;
  bool found;
};

// A visitor must not delete the item it is given, because the next sibling is fetched from it
// afterwards.
void walk_level(HWND tree, HTREEITEM item, walk_state* s, const leaf_visitor& visit) {
  while (item && !s->found) {
    HTREEITEM child = TreeView_GetChild(tree, item);
    if (!child) {
      leaf_info leaf{};
      bool readable = read_item(tree, item, &leaf);
      leaf.number = s->counter;
      if (!readable) leaf.state_image = -1;  // unreadable: a visitor may stop on it
      if (visit(leaf)) {
        s->found = true;
        return;
      }
    } else {
      walk_level(tree, child, s, visit);
      if (s->found) return;
    }
    // A parent uses up a number too, after its children: with leaves A and B under P and then a
    // leaf C, A is 0, B is 1, P takes 2 and C is 3. No visitor sees number 2.
    s->counter++;
    item = TreeView_GetNextSibling(tree, item);
  }
}

bool walk(HWND tree, const leaf_visitor& visit) {
  // Without a live tree no leaf is visited, so the lookups leave their output as it was.
  if (!IsWindow(tree)) return false;
  walk_state s{0, false};
  walk_level(tree, TreeView_GetRoot(tree), &s, visit);
  return s.found;
}

bool readable(const leaf_info& leaf) { return leaf.state_image >= 0; }

Boolean get_select(HWND tree, Boolean next, SInt16* cell) {
  if (!cell) return false;
  // The search includes *cell itself, so a caller must add one to move on: with 0 and 3 checked,
  // starting from 1 finds 3.
  SInt32 target = next ? *cell : 0;
  SInt32 found = -1;
  walk(tree, [&](leaf_info& leaf) {
    // Readability has to be tested first, because the -1 of an unreadable leaf would pass as
    // checked.
    if (!readable(leaf) || leaf.number < target || !is_checked(leaf)) return false;
    found = leaf.number;
    return true;
  });
  if (found < 0) return false;
  *cell = SInt16(found);
  return true;
}

// The buffer stays as it was when the number belongs to a parent, lies past the end or its leaf
// can't be read.
void get_cell(HWND tree, char* buffer, SInt16 room, SInt16 cell) {
  if (!buffer || room <= 0) return;
  walk(tree, [&](leaf_info& leaf) {
    if (leaf.number != cell) return false;
    if (readable(leaf)) str_copy_cut(buffer, size_t(room), leaf.text);
    return true;
  });
}

void run_owner_callback(HWND tree) {
  HWND owner = GetParent(tree);
  if (!owner) return;
  if (auto callback = reinterpret_cast<winshell_routine>(GetWindowLongPtrA(owner, kWindowDataTreeCallback)))
    callback();
}

SInt32 create_for(HWND owner, SInt32 top, SInt32 bottom, SInt32 left, SInt32 right, winshell_routine callback) {
  if (!owner) return 1;
  // Set before the check for an existing tree, so a repeated call replaces the callback and keeps
  // the tree.
  SetWindowLongPtrA(owner, kWindowDataTreeCallback, reinterpret_cast<LONG_PTR>(callback));
  if (tree_of_owner(owner)) return 0;
  DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | TVS_HASBUTTONS | TVS_HASLINES |
                TVS_LINESATROOT | TVS_SHOWSELALWAYS | TVS_NOTOOLTIPS | TVS_FULLROWSELECT;
  HWND tree = CreateWindowExA(0, "SysTreeView32", "tree control", style, left, top, right - left,
                              bottom - top, owner, nullptr, winshell_instance(), nullptr);
  SetWindowLongPtrA(owner, kWindowDataTree, reinterpret_cast<LONG_PTR>(tree));
  // State image 1 unchecked, 2 checked (0 none).
  HIMAGELIST images = ImageList_Create(kStateIconSize, kStateIconSize, ILC_MASK | ILC_COLORDDB, 3, 0);
  // State image 0 means none, so the first icon only fills that place and puts the other two at 1
  // and 2.
  for (const char* icon : {"UNCHECKED", "UNCHECKED", "CHECKED"})
    ImageList_AddIcon(images, LoadIconA(winshell_instance(), icon));
  TreeView_SetImageList(tree, images, TVSIL_STATE);
  return 0;
}

SInt32 fill(HWND owner, const char* pattern) {
  HWND tree = tree_of_owner(owner);
  if (!owner || !tree) return 0;
  WINAPI_FillTreeView(tree, pattern);
  return 1;
}

// A click on a leaf checks it by its text: alone, or with Shift beside the others.
void mark_clicked(HWND tree, const char* text, bool add) {
  // With Shift the walk stops at the first match and leaves the other marks alone. Without it the
  // walk goes through the whole tree, unchecking leaves with other texts and checking every leaf
  // that has this one.
  walk(tree, [&](leaf_info& leaf) {
    if (!readable(leaf)) return false;
    if (std::strcmp(leaf.text, text) == 0) {
      set_state_image(tree, leaf.item, kChecked);
      // This selection is not reported as made by the mouse, so tree_on_notify doesn't handle it
      // as another click.
      TreeView_SelectItem(tree, leaf.item);
      return add;
    }
    if (!add) set_state_image(tree, leaf.item, kUnchecked);
    return false;
  });
}

void on_mouse_selection(HWND tree) {
  DWORD pos = GetMessagePos();
  // Screen coordinates can be negative with several monitors; the signed casts preserve that.
  POINT p{SInt16(LOWORD(pos)), SInt16(HIWORD(pos))};
  ScreenToClient(tree, &p);
  TVHITTESTINFO hit{p, 0, nullptr};
  HTREEITEM item = TreeView_HitTest(tree, &hit);
  // Clicks on a parent or on empty space change no mark and don't run the callback.
  if (!item || TreeView_GetChild(tree, item)) return;
  if (winshell_ctrl_down()) {
    toggle(tree, item);
  } else {
    leaf_info leaf{};
    if (!read_item(tree, item, &leaf)) return;
    mark_clicked(tree, leaf.text, winshell_shift_down());
  }
  run_owner_callback(tree);
}

void on_key(HWND tree, WORD key) {
  if (key == VK_SHIFT || key == VK_CONTROL) return;
  // Tested before Ctrl, so Ctrl with Space toggles the leaf as well and is not passed on.
  if (key == VK_SPACE) {
    HTREEITEM caret = TreeView_GetSelection(tree);
    if (!caret || TreeView_GetChild(tree, caret)) return;
    toggle(tree, caret);
    run_owner_callback(tree);
  } else if (winshell_ctrl_down()) {
    // Other keys pressed with Ctrl go on to the settings window's event handler with the message
    // time, whichever tree they came from.
    winshell_settings_event(2, intptr_t(GetMessageTime()), intptr_t(key), 0);
  }
}

}  // namespace

SInt32 tree_settings_create(SInt32 top, SInt32 bottom, SInt32 left, SInt32 right, winshell_routine callback) {
  return create_for(winshell_settings_hwnd(), top, bottom, left, right, callback);
}

SInt32 tree_wizard_create(SInt32 top, SInt32 bottom, SInt32 left, SInt32 right, winshell_routine callback) {
  return create_for(winshell_wizard_hwnd(), top, bottom, left, right, callback);
}

void tree_settings_move(SInt32 top, SInt32 bottom, SInt32 left, SInt32 right) {
  if (HWND tree = settings_tree()) MoveWindow(tree, left, top, right - left, bottom - top, 1);
}

void tree_wizard_destroy() {
  HWND owner = winshell_wizard_hwnd();
  HWND tree = tree_of_owner(owner);
  if (!tree) return;
  // A tree view does not free its state image list. Setting null detaches the list and answers the
  // old one, which can then be destroyed.
  ImageList_Destroy(TreeView_SetImageList(tree, nullptr, TVSIL_STATE));
  DestroyWindow(tree);
  // Clearing the slot lets a later create_for build a new tree instead of taking the old handle
  // for a live one.
  SetWindowLongPtrA(owner, kWindowDataTree, 0);
}

SInt32 tree_settings_fill(const char* pattern) { return fill(winshell_settings_hwnd(), pattern); }
SInt32 tree_wizard_fill(const char* pattern) { return fill(winshell_wizard_hwnd(), pattern); }

Boolean tree_settings_LGetSelect(Boolean next, SInt16* cell) { return get_select(settings_tree(), next, cell); }
Boolean tree_wizard_LGetSelect(Boolean next, SInt16* cell) { return get_select(wizard_tree(), next, cell); }

void tree_settings_LGetCell(char* buffer, SInt16 room, SInt16 cell) {
  get_cell(settings_tree(), buffer, room, cell);
}
void tree_wizard_LGetCell(char* buffer, SInt16 room, SInt16 cell) { get_cell(wizard_tree(), buffer, room, cell); }

// Tells whether any leaf is numbered above cell, checked or not. Gaps left by parents don't
// matter: with leaves 0, 1 and 3, cell 1 still answers true.
Boolean tree_settings_LNextCell(SInt16 cell) {
  return walk(settings_tree(), [&](leaf_info& leaf) { return leaf.number > cell; });
}

// Changes only the check mark: the tree's own selection stays and the owner's callback is not run.
// A parent's number does nothing.
void tree_settings_LSetSelect(Boolean set, SInt16 cell) {
  HWND tree = settings_tree();
  walk(tree, [&](leaf_info& leaf) {
    if (leaf.number != cell) return false;
    set_state_image(tree, leaf.item, set ? kChecked : kUnchecked);
    return true;
  });
}

// Checks and selects the first leaf with this text; marks on other leaves stay.
void tree_settings_select_named(const char* name) {
  if (!name) return;
  HWND tree = settings_tree();
  walk(tree, [&](leaf_info& leaf) {
    if (!readable(leaf) || std::strcmp(leaf.text, name) != 0) return false;
    set_state_image(tree, leaf.item, kChecked);
    TreeView_SelectItem(tree, leaf.item);
    return true;
  });
}

// The buffer must hold kNameRoom bytes. The answer is 1 even when nothing is checked, and the
// buffer then keeps its content, so the caller should fill it beforehand.
SInt32 tree_settings_get_checked_name(char* buffer) {
  walk(settings_tree(), [&](leaf_info& leaf) {
    // An unreadable leaf ends the search without a name, even if a checked one follows.
    if (!readable(leaf)) return true;
    if (!is_checked(leaf)) return false;
    str_copy_cut(buffer, kNameRoom, leaf.text);
    return true;
  });
  return 1;
}

void tree_settings_rename_item(const char* old_name, const char* new_name) {
  if (!old_name || !new_name) return;
  HWND tree = settings_tree();
  walk(tree, [&](leaf_info& leaf) {
    if (!readable(leaf) || std::strcmp(leaf.text, old_name) != 0) return false;
    TVITEMA it{};
    // Only the text is in the mask, so the leaf keeps its check mark and its place in the
    // numbering.
    it.mask = TVIF_HANDLE | TVIF_TEXT;
    it.hItem = leaf.item;
    it.pszText = const_cast<char*>(new_name);
    TreeView_SetItem(tree, &it);
    return true;
  });
}

void tree_on_notify(HWND tree, const NMHDR* header) {
  if (!header || !IsWindow(tree)) return;
  if (header->code == TVN_SELCHANGEDA) {
    // Selection changes made by keyboard or by code are left out, so moving with the arrow keys
    // doesn't alter the marks.
    if (reinterpret_cast<const NMTREEVIEWA*>(header)->action == TVC_BYMOUSE) on_mouse_selection(tree);
  } else if (header->code == TVN_KEYDOWN) {
    on_key(tree, reinterpret_cast<const NMTVKEYDOWN*>(header)->wVKey);
  }
}
