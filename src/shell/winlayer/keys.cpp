/*
 * Puts the program's own window procedures in front of those of native controls, so that
 * keystrokes can be taken before or after the control sees them. Each subclassed control has an
 * entry in g_subclass_table with its former procedure, which subclass_proc looks up on every
 * message; edit fields with an action share g_edit_previous instead. Tab and Ctrl+key are posted
 * as messages to the MDI child or the frame, so keys_register_frame has to run before they have
 * any effect.
 */
#include "shell/winlayer/keys.h"

#include <cctype>
#include <cstring>
#include <string>

#include "shell/winlayer/control.h"
#include "shell/winlayer/winshell.h"

subclass_state g_subclass_table{};

namespace {

// One procedure serves all edit fields: edit_action_proc calls it whichever field got the message,
// so the fields must have had the same procedure before.
WNDPROC g_edit_previous = nullptr;

// Cut to 63 characters because the result is compared with g_subclass_table.wanted, which holds 63
// and a terminating zero. Null gives an empty string.
std::string lower(const char* s) {
  std::string out = s ? s : "";
  if (out.size() > 63) out.resize(63);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

subclass_entry* entry_of(HWND control) {
  if (!control) return nullptr;
  for (auto& e : g_subclass_table.entries)
    if (e.control == control) return &e;
  return nullptr;
}

LRESULT subclass_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  subclass_entry* e = entry_of(w);
  if (!e) return DefWindowProcA(w, msg, wp, lp);
  // Character 9 is Tab. It is swallowed even when no message is posted, so the control never
  // receives it as text.
  if (msg == WM_CHAR && wp == 9) {
    HWND window = GetParent(w);
    // A combo box can sit inside another control, so its window is looked for one level higher
    // when there is such a level.
    if (e->is_combo_box && GetParent(window)) window = GetParent(window);
    if (g_subclass_table.mdi_client && MdiGetActive(g_subclass_table.mdi_client) == window) {
      bool shift = GetKeyState(VK_SHIFT) & 0x8000;
      PostMessageA(window, shift ? kMsgTabPrevious : kMsgTabNext, reinterpret_cast<WPARAM>(window),
                   reinterpret_cast<LPARAM>(w));
    }
    return 0;
  }
  WNDPROC previous = e->previous;
  LRESULT answer = CallWindowProcA(previous, w, msg, wp, lp);
  // The control handles the key first, then the frame hears of it. Shift and Ctrl are left out
  // because pressing them alone is no shortcut.
  if (msg == WM_KEYDOWN && wp != VK_SHIFT && wp != VK_CONTROL && (GetKeyState(VK_CONTROL) & 0x8000) &&
      g_subclass_table.frame)
    PostMessageA(g_subclass_table.frame, kMsgCtrlKey, wp, 0);
  return answer;
}

LRESULT edit_action_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  // The field's former procedure runs first, so the action finds the typed character already in
  // the text.
  LRESULT answer = CallWindowProcA(g_edit_previous, w, msg, wp, lp);
  if (msg == WM_CHAR && g_controls.slots) {
    for (SInt32 i = 1; i <= g_controls.high_water; ++i) {
      control_rec* c = control_slot(i);
      if (c && c->native_child == w) {
        control_call_action(GetNativeWindowPort(GetParent(w)), nullptr, i);
        break;
      }
    }
  }
  return answer;
}

BOOL find_child(HWND child, LPARAM) {
  // Passing over controls that have an entry lets repeated calls for one class find one control
  // after another. Returning 1 continues the enumeration and 0 ends it.
  if (entry_of(child)) return 1;
  if (lower(GetClassNameOf(child).c_str()) == g_subclass_table.wanted) {
    g_subclass_table.found = child;
    return 0;
  }
  return 1;
}

subclass_entry* free_entry() {
  for (auto& e : g_subclass_table.entries)
    if (!e.control) return &e;
  // Only when the table is full are the entries of destroyed windows reclaimed.
  for (auto& e : g_subclass_table.entries)
    if (e.control && !IsWindow(e.control)) e = subclass_entry{};
  for (auto& e : g_subclass_table.entries)
    if (!e.control) return &e;
  return nullptr;
}

}  // namespace

void keys_clear_subclassed() {
  g_subclass_table = subclass_state{};
  g_edit_previous = nullptr;
}

void keys_register_frame(HWND frame, HWND mdi_client) {
  g_subclass_table.frame = frame;
  g_subclass_table.mdi_client = mdi_client;
}

void subclass_window(HWND control, bool is_combo_box) {
  if (!control || entry_of(control)) return;
  subclass_entry* e = free_entry();
  if (!e) return;  // the control keeps its own procedure
  // The entry is claimed before the procedure is installed, since subclass_proc sends messages of
  // a control without an entry to DefWindowProcA.
  e->control = control;
  e->is_combo_box = is_combo_box ? 1 : 0;
  e->previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(subclass_proc)));
}

void subclass_control(HWND parent, const char* class_name, HWND* out) {
  std::string wanted = lower(class_name);
  std::strncpy(g_subclass_table.wanted, wanted.c_str(), sizeof g_subclass_table.wanted - 1);
  g_subclass_table.found = nullptr;
  if (!parent) return;
  EnumChildWindows(parent, find_child, 0);
  HWND found = g_subclass_table.found;
  if (!found) return;
  if (out) *out = found;
  subclass_window(found, wanted == "combobox");
}

void subclass_edit_action(HWND edit) {
  if (!edit) return;
  // Calling this twice for one field returns edit_action_proc itself; storing that would make the
  // procedure call itself without end.
  LONG_PTR previous = SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(edit_action_proc));
  // All edit fields share the system's procedure.
  if (reinterpret_cast<WNDPROC>(previous) != edit_action_proc) g_edit_previous = reinterpret_cast<WNDPROC>(previous);
}

void keys_forget(HWND control) {
  if (subclass_entry* e = entry_of(control)) *e = subclass_entry{};
}

// Relies on the numerical order of the control types: everything from push button to edit, both
// included, takes the focus.
Boolean control_type_focusable(SInt16 type) { return type >= kControlPushButton && type <= kControlEdit; }

void control_focus_next(HWND control, Boolean forward) {
  if (!control || !g_controls.slots) return;
  // Slots count from 1, so 0 can mean "not found" here and in the search below.
  SInt32 start = 0;
  for (SInt32 i = 1; i <= g_controls.high_water && !start; ++i) {
    control_rec* c = control_slot(i);
    if (c && c->native_child == control) start = i;
  }
  if (!start) return;
  WindowPtr owner = control_slot(start)->owner;
  auto fits = [owner](SInt32 i) {
    control_rec* c = control_slot(i);
    return c && control_type_focusable(c->type) && c->owner == owner && c->enabled && c->visible && c->native_child;
  };
  SInt32 found = 0;
  SInt32 top = g_controls.high_water;
  // The search wraps around and leaves out the start. From slot 3 of 5 it tries 4, 5, 1, 2 going
  // forward and 2, 1, 5, 4 going back.
  if (forward) {
    for (SInt32 i = start + 1; i <= top && !found; ++i)
      if (fits(i)) found = i;
    for (SInt32 i = 1; i < start && !found; ++i)
      if (fits(i)) found = i;
  } else {
    for (SInt32 i = start - 1; i >= 1 && !found; --i)
      if (fits(i)) found = i;
    for (SInt32 i = top; i > start && !found; --i)
      if (fits(i)) found = i;
  }
  if (!found) return;
  control_rec* c = control_slot(found);
  // The range 0 to -1 selects the whole text, so typing replaces it.
  if (c->type == kControlEdit) SendMessageA(c->native_child, EM_SETSEL, 0, LPARAM(-1));
  SetFocus(c->native_child);
}
