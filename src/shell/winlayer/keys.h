// Keyboard navigation of the native controls: each is subclassed so that Tab and
// Shift+Tab move the focus among its window's controls, Ctrl+key reaches the menu
// shortcuts through the frame, and typing into an edit field runs its action.
#pragma once

#include "platform/toolbox/windows.h"
#include "platform/win32/win32.h"

constexpr int kSubclassSlots = 100;

struct subclass_entry {
  WNDPROC previous;
  HWND control;  // null when free
  SInt32 is_combo_box;
};

struct subclass_state {
  subclass_entry entries[kSubclassSlots];
  char wanted[64];
  HWND found;
  HWND mdi_client;
  HWND frame;
};
extern subclass_state g_subclass_table;

void keys_clear_subclassed();
void keys_register_frame(HWND frame, HWND mdi_client);
// Finds the first descendant of `parent` of `class_name` (any case) not yet
// subclassed, stores it in `out` and subclasses it; `out` is left alone when none.
void subclass_control(HWND parent, const char* class_name, HWND* out);
// Subclasses one known native control.
void subclass_window(HWND control, bool is_combo_box);
void subclass_edit_action(HWND edit);
// Frees the entry of a control that goes away.
void keys_forget(HWND control);
void control_focus_next(HWND control, Boolean forward);
Boolean control_type_focusable(SInt16 type);
