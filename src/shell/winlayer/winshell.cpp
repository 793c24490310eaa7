/*
 * Runs the native side of the program's windows: an MDI frame, its child windows, and the tables
 * that carry their messages to handlers set elsewhere. Handles, device contexts, fonts and
 * callbacks are shared through g_winport. winshell_clear has to come first, because it wipes that
 * state and stores the instance used to register the classes; then the frame, whose WM_CREATE
 * makes the MDI client that children need. The frame procedure mostly reports through numbered app
 * callbacks, while the child procedure turns input into event codes that dispatch looks up in the
 * table of the window concerned.
 */
#include "shell/winlayer/keys.h"
#include "shell/winlayer/control.h"
#include "shell/winlayer/winshell.h"

#include <cstring>

#include "processing/video/gworld.h"
#include "platform/companion/winapi_windows.h"
#include "shell/prefs.h"
#include "shell/app.h"
#include "shell/menu.h"
#include "shell/alert.h"
#include "engine/process.h"
#include "shell/cmd.h"
#include "shell/stubs.h"
#include "shell/util/str.h"
#include "shell/window.h"
#include "shell/winlayer/generic_window.h"
#include "shell/winlayer/list.h"
#include "shell/winlayer/tree.h"

winshell_state g_winport;

namespace {

const char* const kFrameClass = "MainClassW";
const char* const kChildClass = "BXChildWindow";
const char* const kChildClassNoClose = "BXChildWindowNoClose";
constexpr int kChildDataBytes = 40;
constexpr int kDataClose = 24;
constexpr int kDataUpdate = 36;

// Creates the font on the first request and keeps it in its slot, so later calls share one handle.
// An emptied slot makes the next call create the font again.
HFONT font_on_first_use(HFONT* slot, SInt32 height, SInt32 bold) {
  if (!*slot) *slot = WINAPI_CreateFont(height, 0, bold);
  return *slot;
}

// Each slot is set to null after its font is deleted, since font_on_first_use would otherwise hand
// out the dead handle.
void delete_fonts() {
  for (HFONT* f : {&g_winport.small_font, &g_winport.control_font, &g_winport.text_font_12,
                   &g_winport.text_font_12b, &g_winport.text_font_14b}) {
    if (*f) WINAPI_DeleteFont(*f);
    *f = nullptr;
  }
}

// At most one popup menu is held at a time: both places that open one call this first. The null
// keeps a second call from destroying the same menu twice.
void destroy_popup() {
  if (g_winport.popup_menu) DestroyMenu(g_winport.popup_menu);
  g_winport.popup_menu = nullptr;
}

// Gives 1 for a normal frame or none at all, 2 for a minimised one and 3 for a maximised one.
SInt32 show_state() {
  if (!g_winport.frame) return 1;
  if (IsIconic(g_winport.frame)) return 2;
  if (IsZoomed(g_winport.frame)) return 3;
  return 1;
}

// The index counts from 1, as in winshell_set_app_callback, and is not range checked here. A
// callback that was not set is skipped.
void callback(int index, SInt32 a, SInt32 b, SInt32 c) {
  if (g_winport.callbacks[index - 1]) g_winport.callbacks[index - 1](a, b, c);
}

// An unknown slot number gives null; winshell_create_child then still makes the window but records
// it nowhere.
HWND* slot_window(SInt32 slot) {
  switch (slot) {
    case kSlotProcess: return &g_winport.process;
    case kSlotSettings: return &g_winport.settings;
    case kSlotWizard: return &g_winport.wizard;
    case kSlotSource: return &g_winport.source;
    case kSlotOutput: return &g_winport.output;
    case kSlotPreview: return &g_winport.preview;
    default: return nullptr;
  }
}

// The null test has to come first: an empty slot also holds null, so a null window would otherwise
// match it and get that slot's device context.
HDC* slot_dc_of(HWND w) {
  if (!w) return nullptr;
  if (w == g_winport.process) return &g_winport.process_dc;
  if (w == g_winport.settings) return &g_winport.settings_dc;
  if (w == g_winport.wizard) return &g_winport.wizard_dc;
  if (w == g_winport.source) return &g_winport.source_dc;
  if (w == g_winport.preview) return &g_winport.preview_dc;
  if (w == g_winport.output) return &g_winport.output_dc;
  return nullptr;
}

bool is_slot_window(HWND w) { return slot_dc_of(w) != nullptr; }

// The limits are ordered min height, max height, min width, max width, and zero or less means no
// limit. The top left corner stays put: with a minimum height of 228, a rectangle from 100 to 250
// gets its bottom moved to 328.
void limit_size(RECT* r, const SInt32 limits[4]) {
  SInt32 h = r->bottom - r->top, wdt = r->right - r->left;
  if (limits[0] > 0 && h < limits[0]) r->bottom = r->top + limits[0];
  if (limits[1] > 0 && h > limits[1]) r->bottom = r->top + limits[1];
  if (limits[2] > 0 && wdt < limits[2]) r->right = r->left + limits[2];
  if (limits[3] > 0 && wdt > limits[3]) r->right = r->left + limits[3];
}

void store_limits(SInt32 out[4], SInt32 min_h, SInt32 max_h, SInt32 min_w, SInt32 max_w) {
  // Heights are client heights: the frame and caption of a child are added.
  const SInt32 extra = 2 * 4 + 20;
  // A value of zero or less keeps the limit stored earlier. A minimum client height of 300 is
  // stored as 328, while widths are stored as given.
  if (min_h > 0) out[0] = min_h + extra;
  if (max_h > 0) out[1] = max_h + extra;
  if (min_w > 0) out[2] = min_w;
  if (max_w > 0) out[3] = max_w;
}

}  // namespace

// Delete becomes process event 5, and a key pressed with Ctrl becomes event 4 with the key and its
// message data. Shift and Ctrl are excluded because pressing Ctrl itself arrives as a key message
// with Ctrl already down.
void winshell_process_key(WPARAM key, LPARAM data) {
  if (key == VK_DELETE) {
    winshell_process_event(5, 0, 0, 0);
  } else if (key != VK_SHIFT && key != VK_CONTROL && winshell_ctrl_down()) {
    winshell_process_event(4, intptr_t(key), data, 0);
  }
  // Runs for every key, handled or not, so the process list has the focus for the next one.
  list_focus_process_list();
}

// Old handles are overwritten, not released, so this belongs before any window, font or menu
// exists.
void winshell_clear(HINSTANCE instance) {
  g_winport = winshell_state{};
  g_winport.instance = instance;
  g_winport.exit_command = kExitCommand;
}

SInt32 winshell_create_frame(SInt32 show_cmd, SInt32 x, SInt32 y, SInt32 width, SInt32 height,
                             const char* title) {
  // A class name can be registered only once per process, so a later call goes straight to
  // creating the window.
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = winshell_frame_proc;
    wc.hInstance = g_winport.instance;
    wc.lpszIconName = "AAAMAINICO";
    wc.lpszMenuName = "MAINMENU";
    wc.lpszClassName = kFrameClass;
    if (!RegisterClassA(&wc)) return 0;
    // Two child classes are registered that differ only in CS_NOCLOSE. Disabling the close box is
    // a class style, so winshell_create_child chooses it per window through the class name.
    WNDCLASSA cc{};
    cc.lpfnWndProc = winshell_child_proc;
    cc.cbWndExtra = kChildDataBytes;
    cc.hInstance = g_winport.instance;
    // Win32 takes a system colour number plus one as a class background, hence the added 1.
    cc.hbrBackground = 15 + 1;
    cc.lpszClassName = kChildClass;
    if (!RegisterClassA(&cc)) return 0;
    cc.style = CS_NOCLOSE;
    cc.lpszClassName = kChildClassNoClose;
    if (!RegisterClassA(&cc)) return 0;
    registered = true;
  }
  g_winport.main_menu = LoadMenuA(g_winport.instance, "MAIN_MENU");
  // WM_CREATE reaches winshell_frame_proc before this call returns, so the status bar and the MDI
  // client already exist when it succeeds.
  HWND frame = CreateWindowExA(0, kFrameClass, title ? title : "", WS_OVERLAPPEDWINDOW, x, y,
                               width, height, nullptr, g_winport.main_menu, g_winport.instance,
                               nullptr);
  if (!frame) return 0;
  g_winport.frame = frame;
  ShowWindow(frame, show_cmd);
  return 1;
}

// Returns null without a frame or MDI client, or when creation fails. Messages sent during
// creation arrive before the routines and the slot are stored, so winshell_child_proc cannot yet
// recognise the window as one of its slots.
HWND winshell_create_child(winshell_routine update, winshell_routine close, SInt32 width,
                           SInt32 height, const char* title, SInt32 slot, Boolean close_box) {
  if (!g_winport.frame || !g_winport.mdi_client) return nullptr;
  HWND w = CreateMDIWindowA(close_box ? kChildClass : kChildClassNoClose, title ? title : "",
                            WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT, width, height,
                            g_winport.mdi_client, g_winport.instance, 0);
  if (!w) return nullptr;
  // MDI children get minimise and maximise boxes by default, so these are taken off after
  // creation.
  SetWindowStyle(w, GetWindowStyle(w) & ~(WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
  SetWindowLongPtrA(w, kDataUpdate, reinterpret_cast<LONG_PTR>(update));
  SetWindowLongPtrA(w, kDataClose, reinterpret_cast<LONG_PTR>(close));
  // The slot has to be filled before slot_dc_of is called, because that finds the device context
  // by comparing the window with the slots.
  if (HWND* s = slot_window(slot)) {
    *s = w;
    if (HDC* dc = slot_dc_of(w)) *dc = GetDC(w);
  }
  // Only the process window accepts dropped files; they come back through WM_DROPFILES as process
  // event 9.
  if (slot == kSlotProcess) {
    DragAcceptFiles(w, 1);
    list_clear_state();
  }
  return w;
}

// Callback 1 receives command ids, 2 is told that a menu is about to open, 3 gets the frame's size
// and 4 its position. Other numbers are refused with 0, and setting null turns a callback off.
SInt32 winshell_set_app_callback(SInt32 index, winshell_app_callback routine) {
  if (index < 1 || index > 4) return 0;
  g_winport.callbacks[index - 1] = routine;
  return 1;
}

SInt32 winshell_set_exit_command(UInt16 id) {
  g_winport.exit_command = id;
  return 1;
}

HINSTANCE winshell_instance() { return g_winport.instance; }
HWND winshell_frame_hwnd() { return g_winport.frame; }
HWND winshell_process_hwnd() { return g_winport.process; }
HWND winshell_settings_hwnd() { return g_winport.settings; }
HWND winshell_wizard_hwnd() { return g_winport.wizard; }
HWND winshell_source_hwnd() { return g_winport.source; }
HWND winshell_output_hwnd() { return g_winport.output; }
HWND winshell_preview_hwnd() { return g_winport.preview; }
// The tree's handle is kept in the settings window's own data, where WM_NOTIFY in
// winshell_child_proc also reads it.
HWND winshell_settings_tree_hwnd() {
  return g_winport.settings
             ? reinterpret_cast<HWND>(GetWindowLongPtrA(g_winport.settings, kWindowDataTree))
             : nullptr;
}
Boolean winshell_app_active() { return g_winport.app_active; }

HDC winshell_slot_dc(HWND native) {
  HDC* dc = slot_dc_of(native);
  return dc ? *dc : nullptr;
}

void winshell_set_slot_dc(HWND native, HDC dc) {
  if (HDC* slot = slot_dc_of(native)) *slot = dc;
}

SInt32 winshell_frame_show_state() { return show_state(); }

// Gives the frame's outer corner in screen coordinates. Either pointer may be null, and on failure
// neither value is written.
SInt32 winshell_frame_origin(SInt32* x, SInt32* y) {
  RECT r{};
  if (!g_winport.frame || !GetWindowRect(g_winport.frame, &r)) return 0;
  if (x) *x = r.left;
  if (y) *y = r.top;
  return 1;
}

SInt32 winshell_enable_menu_item(UINT id, Boolean enable) {
  EnableMenuItem(GetMenu(g_winport.frame), id, enable ? MF_ENABLED : (MF_GRAYED | MF_DISABLED));
  return 1;
}

SInt32 winshell_menu_item_enabled(UINT id) {
  UINT st = GetMenuState(GetMenu(g_winport.frame), id, MF_BYCOMMAND);
  // GetMenuState gives -1 for an id the menu lacks; such an item counts as enabled.
  if (st == UINT(-1)) return 1;
  return (st & (MF_GRAYED | MF_DISABLED)) ? 0 : 1;
}

// Falls back to the last remembered child when the MDI client reports none. WM_DESTROY clears that
// memory, so a destroyed child is not returned from it.
HWND winshell_active_child() {
  HWND a = g_winport.mdi_client ? MdiGetActive(g_winport.mdi_client) : nullptr;
  return a ? a : g_winport.last_active_child;
}

Boolean winshell_is_active_child(HWND native) {
  return native && winshell_active_child() == native;
}

HWND winshell_source_if_active() {
  return winshell_is_active_child(g_winport.source) ? g_winport.source : nullptr;
}

void winshell_set_focus(HWND native) {
  if (native) SetFocus(native);
}

// The high bit of GetKeyState means the key is down, as of the message being handled rather than
// at this very moment.
Boolean winshell_ctrl_down() { return (GetKeyState(VK_CONTROL) & 0x8000) ? 1 : 0; }
Boolean winshell_shift_down() { return (GetKeyState(VK_SHIFT) & 0x8000) ? 1 : 0; }

void winshell_system_dir(char* buffer, SInt32 size) {
  if (buffer && size > 0) str_copy_cut(buffer, size_t(size), "/usr/lib");
}

// Mode 1 shows a passing text without touching the stored batch line, and null text in that mode
// brings the batch line back. Any other mode replaces the batch line: "3 left" is stored and shown
// as "Batch Status: 3 left", and empty or null text clears it.
void winshell_set_status_text(SInt32 mode, const char* text) {
  char shown[256];
  if (mode == 1) {
    str_copy_cut(shown, sizeof shown, text ? text : g_winport.batch_status);
  } else {
    if (text && *text) {
      std::string line = std::string("Batch Status: ") + text;
      str_copy_cut(g_winport.batch_status, sizeof g_winport.batch_status, line.c_str());
    } else {
      g_winport.batch_status[0] = 0;
    }
    str_copy_cut(shown, sizeof shown, g_winport.batch_status);
  }
  // An unchanged text stops here, so repeated calls do not make the status bar redraw.
  if (std::strcmp(shown, g_winport.status_text) == 0) return;
  str_copy_cut(g_winport.status_text, sizeof g_winport.status_text, shown);
  if (g_winport.status_bar) StatusBarSetText(g_winport.status_bar, g_winport.status_text);
}

const char* winshell_status_text() { return g_winport.status_text; }

// Takes effect at the next WM_SIZING; a window already outside the limits is not resized here.
void winshell_set_settings_limits(SInt32 min_h, SInt32 max_h, SInt32 min_w, SInt32 max_w) {
  store_limits(g_winport.settings_limits, min_h, max_h, min_w, max_w);
}

void list_set_window_limits(SInt32 min_h, SInt32 max_h, SInt32 min_w, SInt32 max_w) {
  store_limits(g_winport.process_limits, min_h, max_h, min_w, max_w);
}

// Until a routine is set, WM_SIZE neither lays out the settings window nor saves its size in the
// preferences.
void winshell_set_settings_size_proc(winshell_routine routine) {
  g_winport.settings_size_proc = routine;
}

// These fonts are shared and stay owned by g_winport until the frame's WM_CLOSE deletes them, so
// callers must not delete them.
HFONT winshell_small_font() { return font_on_first_use(&g_winport.small_font, 13, 0); }
HFONT winshell_control_font() { return font_on_first_use(&g_winport.control_font, 14, 1); }
HFONT winshell_text_font_12() { return font_on_first_use(&g_winport.text_font_12, 12, 0); }
HFONT winshell_text_font_12b() { return font_on_first_use(&g_winport.text_font_12b, 12, 1); }
HFONT winshell_text_font_14b() { return font_on_first_use(&g_winport.text_font_14b, 14, 1); }

// Cases that break go on to DefFrameProcA, which MDI relies on, for instance to fit the client
// window to the frame on WM_SIZE. Cases that return keep the message from it.
LRESULT winshell_frame_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      g_winport.frame = w;
      g_winport.status_bar = CreateStatusWindowA(0x54000000, "Ready", w, kStatusBarId);
      str_copy_cut(g_winport.status_text, sizeof g_winport.status_text, "Ready");
      // The client is created with zero size and gets its real one from later size messages.
      g_winport.mdi_client = CreateWindowExA(0, "MDICLIENT", nullptr, 0x56000000, 0, 0, 0, 0, w,
                                             nullptr, g_winport.instance, nullptr);
      keys_register_frame(w, g_winport.mdi_client);
      return 0;
    case WM_DRAWITEM: {
      auto* di = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
      // The status bar is the one item drawn here, with its text taken from g_winport.status_text
      // rather than from the message.
      if (!di || di->hwndItem != g_winport.status_bar) return 0;
      WINAPI_SetStatusbarDC(di->hDC, winshell_small_font());
      WINAPI_TextOut(di->hDC, 8, 4, g_winport.status_text);
      return 1;
    }
    // The frame's close box does not lead here by itself, because the SC_CLOSE case below returns
    // before the default handling would send WM_CLOSE.
    case WM_CLOSE:
      destroy_popup();
      delete_fonts();
      PostQuitMessage(0);
      break;
    case WM_SIZE:
      // A normal frame of 800 by 600 is reported as 800, 600, 1. A minimised or maximised one is
      // reported as -1, -1 and its state, so the receiver cannot mistake its size for the normal
      // one.
      if (g_winport.callbacks[2]) {
        if (wp == SIZE_MINIMIZED || wp == SIZE_MAXIMIZED)
          callback(3, -1, -1, show_state());
        else
          callback(3, LOWORD(uintptr_t(lp)), HIWORD(uintptr_t(lp)), 1);
      }
      break;
    case WM_MOVE:
      // The words are read as signed, because a frame on a monitor left of the main one has
      // negative coordinates: 65436 becomes -100.
      if (g_winport.callbacks[3]) {
        if (IsIconic(w) || IsZoomed(w))
          callback(4, -1, -1, show_state());
        else
          callback(4, SInt16(LOWORD(uintptr_t(lp))), SInt16(HIWORD(uintptr_t(lp))), 1);
      }
      break;
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of a system command internally, so they are masked off
      // before comparing.
      if ((wp & 0xFFF0) == SC_CLOSE) {
        // The frame goes only when the program accepted the quit.
        callback(1, g_winport.exit_command, 0, 0);
        return 0;
      }
      break;
    case WM_INITMENU:
      callback(2, 0, 0, 0);
      break;
    case WM_POWERBROADCAST:
      // One wake-up can bring more than one resume notice, so process_power_sleep(0) may be called
      // several times in a row.
      if (wp == PBT_APMSUSPEND)
        process_power_sleep(1);
      else if (wp == PBT_APMRESUMECRITICAL || wp == PBT_APMRESUMESUSPEND || wp == PBT_APMRESUMEAUTOMATIC)
        process_power_sleep(0);
      break;
    case WM_COMMAND: {
      UINT id = LOWORD(wp);
      UINT note = HIWORD(wp);
      // These ids belong to the popup filled by process_context_menu. The setting's name is read
      // back from the item's text, so the popup may be destroyed only after that.
      if (id >= kFirstApplySettingCommand) {
        char name[261];
        GetMenuStringA(g_winport.popup_menu, id, name, sizeof name, MF_BYCOMMAND);
        win_process_apply_named_setting(name);
        WINAPI_InvalidateWindow(g_winport.process, 0, 0);
        destroy_popup();
      } else if (id == 40021 || id == 40022 || id == 40024 || id == 40045) {
        callback(1, SInt32(wp), 0, 0);
      } else if (id >= 40070 && id <= 40079) {
        // The ids count down: 40070 sends 10 and 40079 sends 1.
        winshell_process_event(6, intptr_t(10 - (id - 40070)), 0, 0);
      } else if (id == 40087) {
        winshell_process_event(16, 0, 0, 0);
      } else if (id == 40088) {
        winshell_process_event(17, 0, 0, 0);
      } else if (id == 40089) {
        callback(1, 40035, 0, 0);
      } else if (id == 40090) {
        callback(1, 40054, 0, 0);
      } else if (note <= 1) {
        callback(1, SInt32(id), 0, 0);
      }
      break;
    }
    case WM_KEYDOWN:
      winshell_process_key(wp, lp);
      break;
    case WM_ACTIVATEAPP:
      // Leaving the program remembers the active child, and coming back gives it the focus again.
      // If that window is gone, the process window gets the focus instead.
      g_winport.app_active = wp ? 1 : 0;
      if (wp) {
        if (IsWindow(g_winport.last_active_child))
          SetFocus(g_winport.last_active_child);
        else if (g_winport.process)
          SetFocus(g_winport.process);
        InvalidateRect(w, nullptr, 0);
      } else {
        g_winport.last_active_child = winshell_active_child();
      }
      break;
    case kMsgCtrlKey:
      menu_command_key(SInt16(wp));
      return 0;
    case kMsgSecondStart:
      if (g_winport.process) winshell_process_event(10, lp, 0, 0);
      break;
    // The menu stays in g_winport.popup_menu after this message, because the WM_COMMAND that
    // follows a choice still reads the item's text from it.
    case kMsgProcessContextMenu:
      destroy_popup();
      process_context_menu(SInt16(LOWORD(wp)), SInt16(HIWORD(wp)), &g_winport.popup_menu);
      break;
    default:
      break;
  }
  return DefFrameProcA(w, g_winport.mdi_client, msg, wp, lp);
}

// Tells windows apart by comparing the handle with the slots in g_winport. Cases that break end in
// DefMDIChildProcA, which MDI needs for activation and sizing.
LRESULT winshell_child_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case kMsgTabNext:
    case kMsgTabPrevious:
      // A message naming another window in wParam is swallowed without moving the focus.
      if (reinterpret_cast<HWND>(wp) == w)
        control_focus_next(reinterpret_cast<HWND>(lp), msg == kMsgTabNext);
      return 0;
    case WM_PAINT: {
      auto update = reinterpret_cast<winshell_routine>(GetWindowLongPtrA(w, kDataUpdate));
      if (!update) return 0;
      CGrafPtr saved = nullptr;
      GDHandle saved_dev = nullptr;
      // Drawing may switch the current port and device, so both are saved here and put back once
      // the update routine and the controllers have drawn.
      GetGWorld(&saved, &saved_dev);
      if (HDC* dc = slot_dc_of(w)) *dc = GetDC(w);
      PAINTSTRUCT ps;
      BeginPaint(w, &ps);
      update();
      EndPaint(w, &ps);
      WindowPtr port = GetNativeWindowPort(w);
      if (port) {
        Rect r;
        GetPortBounds(port, &r);
        ValidWindowRect(port, &r);
      }
      // The source and output controllers come after the update routine, so they lie over what it
      // drew.
      if (w == g_winport.source) win_in_draw_controller();
      if (w == g_winport.output) win_out_draw_controller();
      SetGWorld(saved, saved_dev);
      return 0;
    }
    // Both the child losing activation and the one gaining it get this message, so each handles
    // only its own half. The menus are adjusted after app_do_activate so that they follow the new
    // window.
    case WM_MDIACTIVATE: {
      HWND losing = reinterpret_cast<HWND>(wp);
      HWND gaining = reinterpret_cast<HWND>(lp);
      if (w == losing) {
        if (WindowPtr p = GetNativeWindowPort(losing)) app_do_deactivate(p);
      }
      if (w == gaining) {
        if (WindowPtr p = GetNativeWindowPort(gaining)) app_do_activate(p);
        adjust_menus();
        g_winport.last_active_child = gaining;
        SetFocus(gaining);
      }
      return 0;
    }
    case WM_NCACTIVATE:
      generic_window_activate_native(w, wp ? 1 : 0);
      break;
    case WM_COMMAND:
      // Only codes 0 and 1 count as a click; other control notifications are dropped, and so is a
      // handle that belongs to no known control.
      if (HIWORD(wp) <= 1) {
        if (ControlHandle control = control_find_native(reinterpret_cast<HWND>(lp)))
          control_clicked(GetNativeWindowPort(w), nullptr, control, 0);
      }
      return 1;
    case WM_DRAWITEM: {
      auto* di = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
      if (w != g_winport.process || !di || di->hwndItem != list_view_hwnd()) return 0;
      list_clamp_column_widths();
      // Only whole-row drawing is done; requests for a mere selection or focus change are refused.
      if (!(di->itemAction & ODA_DRAWENTIRE)) return 0;
      list_draw_row(di);
      return 1;
    }
    case WM_LBUTTONDOWN: {
      // The record lives on the stack and handlers run before this case returns, so a handler that
      // needs it later must copy it, not keep the pointer.
      winshell_mouse_record rec{SInt16(LOWORD(uintptr_t(lp))), SInt16(HIWORD(uintptr_t(lp))), lp,
                                GetMessageTime(), w};
      intptr_t a = reinterpret_cast<intptr_t>(&rec);
      if (w == g_winport.process)
        winshell_process_event(7, a, 0, 0);
      else if (w == g_winport.source)
        winshell_source_event(1, a, 0, 0);
      else if (w == g_winport.output)
        winshell_output_event(1, a, 0, 0);
      else if (w == g_winport.wizard)
        winshell_wizard_event(1, a, 0, 0);
      else if (w == g_winport.settings)
        winshell_settings_event(1, a, 0, 0);
      else if (w == g_winport.preview)
        winshell_preview_event(2, a, 0, 0);  // the split slider draws itself
      return 0;
    }
    case WM_RBUTTONDOWN:
      destroy_popup();
      if (w == g_winport.source) {
        HMENU menu = LoadMenuA(g_winport.instance, "SOURCE_MENU");
        // The menu is kept so that the next destroy_popup frees it. The frame is the popup's
        // owner, so a choice arrives as WM_COMMAND in winshell_frame_proc.
        g_winport.popup_menu = menu;
        POINT pt{SInt16(LOWORD(uintptr_t(lp))), SInt16(HIWORD(uintptr_t(lp)))};
        ClientToScreen(w, &pt);
        if (HMENU sub = GetSubMenu(menu, 0))
          TrackPopupMenu(sub, TPM_LEFTALIGN, pt.x, pt.y, 0, g_winport.frame, nullptr);
      }
      return 0;
    case WM_KEYDOWN: {
      bool ctrl = winshell_ctrl_down();
      // Ctrl+F4 runs the window's close routine, the same one the system menu's Close uses.
      if (wp == VK_F4 && ctrl) {
        if (auto close = reinterpret_cast<winshell_routine>(GetWindowLongPtrA(w, kDataClose)))
          close();
        return 1;
      }
      // Movement keys and Return go on to the list control; the rest go through
      // winshell_process_key.
      if (w == g_winport.process) {
        switch (wp) {
          case VK_RETURN:
          case VK_PRIOR:
          case VK_NEXT:
          case VK_END:
          case VK_HOME:
          case VK_UP:
          case VK_DOWN: list_post_key_to_process_list(wp, lp); break;
          default: winshell_process_key(wp, lp); break;
        }
      } else if (w == g_winport.source || w == g_winport.output || w == g_winport.settings) {
        // A modifier pressed alone is ignored. With Ctrl the key is treated as a menu shortcut,
        // otherwise it becomes event 2 with the message time, the key and its data.
        if (wp != VK_SHIFT && wp != VK_CONTROL) {
          if (ctrl) {
            menu_command_key(SInt16(wp));
          } else {
            intptr_t t = intptr_t(GetMessageTime());
            if (w == g_winport.source)
              winshell_source_event(2, t, intptr_t(wp), lp);
            else if (w == g_winport.output)
              winshell_output_event(2, t, intptr_t(wp), lp);
            else
              winshell_settings_event(2, t, intptr_t(wp), lp);
          }
        }
      } else if (w == g_winport.preview) {
        if (ctrl && wp == 'D') winshell_preview_event(1, 0, 0, 0);
      }
      return 0;
    }
    case WM_WINDOWPOSCHANGED:
      // Raises the preview whenever another child moves or changes order. Leaving out the preview
      // itself matters, since raising it sends it this same message.
      if (g_winport.preview && w != g_winport.preview) BringWindowToTop(g_winport.preview);
      if (is_slot_window(w)) {
        if (WindowPtr p = GetNativeWindowPort(w)) app_window_save_place(p);
      }
      // The default handling has to run, because it is what produces WM_SIZE from this message.
      break;
    case WM_SIZE:
      if (w == g_winport.process) {
        winshell_process_event(11, LOWORD(uintptr_t(lp)), HIWORD(uintptr_t(lp)), 0);
      } else if (w == g_winport.settings && g_winport.settings_size_proc) {
        // The height goes first: a client area 400 wide and 300 high is saved as {300, 400}.
        g_prefs.settings_size = Point{SInt16(HIWORD(uintptr_t(lp))), SInt16(LOWORD(uintptr_t(lp)))};
        g_winport.settings_size_proc();
      }
      break;
    case WM_DROPFILES:
      if (w == g_winport.process) winshell_process_event(9, intptr_t(wp), 0, 0);
      break;
    case WM_NOTIFY:
      if (w == g_winport.process) {
        // A notification the list has handled ends here with 1; otherwise the default handling
        // gets it.
        if (list_process_notify(reinterpret_cast<const NMHDR*>(lp))) return 1;
      } else if (HWND tree = reinterpret_cast<HWND>(GetWindowLongPtrA(w, kWindowDataTree))) {
        auto* hdr = reinterpret_cast<const NMHDR*>(lp);
        // Notifications from other controls in the same window are not passed to the tree code.
        if (hdr && hdr->hwndFrom == tree) tree_on_notify(tree, hdr);
      }
      break;
    case WM_INITMENU:
      // A child is never minimised, maximised or sized from its system menu.
      if (HMENU sys = GetSystemMenu(w, 0)) {
        for (UINT cmd : {UINT(SC_MAXIMIZE), UINT(SC_MINIMIZE), UINT(SC_SIZE)})
          EnableMenuItem(sys, cmd, MF_BYCOMMAND | MF_GRAYED);
      }
      break;
    case WM_SYSCOMMAND: {
      WPARAM cmd = wp & 0xFFF0;
      if (cmd == SC_MINIMIZE || cmd == SC_MAXIMIZE) return 1;
      // Only the process and settings windows may be sized; those are also the two that WM_SIZING
      // limits.
      if (cmd == SC_SIZE && w != g_winport.process && w != g_winport.settings) return 1;
      if (cmd == SC_CLOSE) {
        if (auto close = reinterpret_cast<winshell_routine>(GetWindowLongPtrA(w, kDataClose))) {
          // The window is not destroyed here: whether it goes is up to the close routine. Without
          // a routine the default handling closes it.
          close();
          return 1;
        }
      }
      break;
    }
    // The rectangle is changed in place and covers the whole window, which is why the stored
    // height limits include frame and caption.
    case WM_SIZING:
      if (w == g_winport.process)
        limit_size(reinterpret_cast<RECT*>(lp), g_winport.process_limits);
      else if (w == g_winport.settings)
        limit_size(reinterpret_cast<RECT*>(lp), g_winport.settings_limits);
      return 1;
    case WM_VSCROLL:
      if (w == g_winport.settings) {
        // A zero result ends the message here; otherwise it also goes to the default handling.
        if (!win_set_vscroll(SInt16(LOWORD(wp)), SInt16(HIWORD(wp)))) return 0;
      }
      break;
    case WM_DESTROY:
      // The device context has to be looked up before the slot is emptied, as slot_dc_of can no
      // longer match the window afterwards.
      if (HDC* dc = slot_dc_of(w)) {
        *dc = nullptr;
        for (HWND* s : {&g_winport.process, &g_winport.settings, &g_winport.wizard,
                        &g_winport.source, &g_winport.output, &g_winport.preview})
          if (*s == w) *s = nullptr;
      }
      // Keeps WM_ACTIVATEAPP and winshell_active_child from using a destroyed window.
      if (g_winport.last_active_child == w) g_winport.last_active_child = nullptr;
      return 0;
    default:
      break;
  }
  return DefMDIChildProcA(w, msg, wp, lp);
}

// ---- event tables ----

namespace {

// A row with code -1 ends a table, so -1 can never be an event code.
struct event_row {
  SInt16 code;
  winshell_event_handler handler;
};

// The codes are fixed and only the handlers change at run time; a new event needs its own row
// before a handler can be set for it.
event_row g_source_table[] = {{1, nullptr}, {2, nullptr}, {-1, nullptr}};
event_row g_output_table[] = {{1, nullptr}, {2, nullptr}, {-1, nullptr}};
event_row g_settings_table[] = {{1, nullptr}, {2, nullptr}, {-1, nullptr}};
event_row g_preview_table[] = {{1, nullptr}, {2, nullptr}, {-1, nullptr}};
event_row g_wizard_table[] = {{1, nullptr}, {-1, nullptr}};
// Each code from 1 to 20 appears once, so the order of the rows does not affect the result.
event_row g_process_table[] = {{20, nullptr}, {1, nullptr},  {2, nullptr},  {3, nullptr},
                               {4, nullptr},  {5, nullptr},  {6, nullptr},  {8, nullptr},
                               {7, nullptr},  {9, nullptr},  {10, nullptr}, {11, nullptr},
                               {12, nullptr}, {13, nullptr}, {14, nullptr}, {15, nullptr},
                               {16, nullptr}, {17, nullptr}, {18, nullptr}, {19, nullptr},
                               {-1, nullptr}};

// Replaces any earlier handler, and null switches the event off. Returns 0 for a code without a
// row.
SInt32 set_handler(event_row* table, SInt16 code, winshell_event_handler handler) {
  for (event_row* r = table; r->code != -1; ++r) {
    if (r->code == code) {
      r->handler = handler;
      return 1;
    }
  }
  return 0;
}

void dispatch(event_row* table, WindowPtr window, SInt16 code, intptr_t a, intptr_t b, intptr_t c) {
  for (event_row* r = table; r->code != -1; ++r) {
    if (r->code != code) continue;
    // An event without a handler is dropped before the current port is touched.
    if (!r->handler) return;
    // The handler starts with its window as the current port; the previous one is not restored
    // here.
    if (window) gworld_set(window, nullptr);
    r->handler(a, b, c);
    return;
  }
}

}  // namespace

SInt32 winshell_set_process_handler(SInt16 code, winshell_event_handler h) {
  return set_handler(g_process_table, code, h);
}
SInt32 winshell_set_source_handler(SInt16 code, winshell_event_handler h) {
  return set_handler(g_source_table, code, h);
}
SInt32 winshell_set_output_handler(SInt16 code, winshell_event_handler h) {
  return set_handler(g_output_table, code, h);
}
SInt32 winshell_set_settings_handler(SInt16 code, winshell_event_handler h) {
  return set_handler(g_settings_table, code, h);
}
SInt32 winshell_set_preview_handler(SInt16 code, winshell_event_handler h) {
  return set_handler(g_preview_table, code, h);
}
SInt32 winshell_set_wizard_handler(SInt16 code, winshell_event_handler h) {
  return set_handler(g_wizard_table, code, h);
}

// The window is asked for anew at each event, and a null one still lets the handler run, only
// without setting the port.
void winshell_process_event(SInt16 code, intptr_t a, intptr_t b, intptr_t c) {
  dispatch(g_process_table, win_process_window(), code, a, b, c);
}
void winshell_source_event(SInt16 code, intptr_t a, intptr_t b, intptr_t c) {
  dispatch(g_source_table, win_in_window(), code, a, b, c);
}
void winshell_output_event(SInt16 code, intptr_t a, intptr_t b, intptr_t c) {
  dispatch(g_output_table, win_out_window(), code, a, b, c);
}
void winshell_settings_event(SInt16 code, intptr_t a, intptr_t b, intptr_t c) {
  dispatch(g_settings_table, win_set_window(), code, a, b, c);
}
void winshell_preview_event(SInt16 code, intptr_t a, intptr_t b, intptr_t c) {
  dispatch(g_preview_table, win_preview_window(), code, a, b, c);
}
void winshell_wizard_event(SInt16 code, intptr_t a, intptr_t b, intptr_t c) {
  dispatch(g_wizard_table, win_wizard_window(), code, a, b, c);
}
