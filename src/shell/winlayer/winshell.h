// The native side of the window layer: the frame window with its menu, status bar
// and MDI client, the MDI children of the six window slots, their procedures, the
// shared fonts, and the per-slot event tables through which native events reach
// the window modules.
#pragma once

#include "platform/toolbox/mactypes.h"
#include "platform/win32/win32.h"

enum win_slot : SInt32 {
  kSlotProcess = 1,
  kSlotSettings = 2,
  kSlotWizard = 3,
  kSlotSource = 4,
  kSlotOutput = 5,
  kSlotPreview = 6,
  kSlotPlain = 7,
};

// Private messages.
enum : UINT {
  kMsgTabNext = 0x550,
  kMsgTabPrevious = 0x551,
  kMsgCtrlKey = 0x552,
  kMsgSecondStart = 0x553,
  kMsgProcessContextMenu = 0x554,
};

// Window data of a child: its tree view, and the tree's owner callback.
constexpr int kWindowDataTree = 28;
constexpr int kWindowDataTreeCallback = 32;

constexpr UINT kStatusBarId = 12;
constexpr UINT kExitCommand = 40029;
constexpr UINT kFirstApplySettingCommand = 40100;

using winshell_app_callback = void (*)(SInt32 a, SInt32 b, SInt32 c);
using winshell_event_handler = void (*)(intptr_t a, intptr_t b, intptr_t c);
using winshell_routine = void (*)();

// The mouse record of a mouse-down event.
struct winshell_mouse_record {
  SInt32 x;
  SInt32 y;
  LPARAM param;
  DWORD time;
  HWND window;
};

struct winshell_state {
  HINSTANCE instance;
  HFONT small_font, control_font, text_font_12, text_font_12b, text_font_14b;
  HMENU main_menu;
  HMENU popup_menu;
  Boolean app_active;
  HWND frame, mdi_client;
  HWND wizard, source, output, preview, process, settings;
  HDC process_dc, settings_dc, wizard_dc, source_dc, preview_dc, output_dc;
  HWND last_active_child;
  UInt16 exit_command;
  winshell_app_callback callbacks[4];
  HWND status_bar;
  char status_text[256];
  char batch_status[256];
  SInt32 process_limits[4];   // min height, max height, min width, max width
  SInt32 settings_limits[4];
  winshell_routine settings_size_proc;
  SInt32 saved_engine_state;
};
extern winshell_state g_winport;

void winshell_clear(HINSTANCE instance);
// The Process window's handling of a key (from the frame, the window or its list):
// Delete is event 5, Ctrl+key event 4; the focus then goes to the Process list.
void winshell_process_key(WPARAM key, LPARAM data);
SInt32 winshell_create_frame(SInt32 show_cmd, SInt32 x, SInt32 y, SInt32 width, SInt32 height,
                             const char* title);
HWND winshell_create_child(winshell_routine update, winshell_routine close, SInt32 width,
                           SInt32 height, const char* title, SInt32 slot, Boolean close_box);
SInt32 winshell_set_app_callback(SInt32 index, winshell_app_callback routine);
SInt32 winshell_set_exit_command(UInt16 id);

HINSTANCE winshell_instance();
HWND winshell_frame_hwnd();
HWND winshell_process_hwnd();
HWND winshell_settings_hwnd();
HWND winshell_wizard_hwnd();
HWND winshell_source_hwnd();
HWND winshell_output_hwnd();
HWND winshell_preview_hwnd();
HWND winshell_settings_tree_hwnd();
Boolean winshell_app_active();
HDC winshell_slot_dc(HWND native);
void winshell_set_slot_dc(HWND native, HDC dc);
SInt32 winshell_frame_show_state();
SInt32 winshell_frame_origin(SInt32* x, SInt32* y);
SInt32 winshell_enable_menu_item(UINT id, Boolean enable);
SInt32 winshell_menu_item_enabled(UINT id);
HWND winshell_active_child();
Boolean winshell_is_active_child(HWND native);
HWND winshell_source_if_active();
void winshell_set_focus(HWND native);
Boolean winshell_ctrl_down();
Boolean winshell_shift_down();
void winshell_system_dir(char* buffer, SInt32 size);
// mode 1: a passing message (none: the batch status again); mode 0: the batch status.
void winshell_set_status_text(SInt32 mode, const char* text);
const char* winshell_status_text();
void winshell_set_settings_limits(SInt32 min_h, SInt32 max_h, SInt32 min_w, SInt32 max_w);
void list_set_window_limits(SInt32 min_h, SInt32 max_h, SInt32 min_w, SInt32 max_w);
void winshell_set_settings_size_proc(winshell_routine routine);

HFONT winshell_small_font();
HFONT winshell_control_font();
HFONT winshell_text_font_12();
HFONT winshell_text_font_12b();
HFONT winshell_text_font_14b();

LRESULT winshell_frame_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp);
LRESULT winshell_child_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp);

// The event tables: setters answer 1 when the code is in the table.
SInt32 winshell_set_process_handler(SInt16 code, winshell_event_handler handler);
SInt32 winshell_set_source_handler(SInt16 code, winshell_event_handler handler);
SInt32 winshell_set_output_handler(SInt16 code, winshell_event_handler handler);
SInt32 winshell_set_settings_handler(SInt16 code, winshell_event_handler handler);
SInt32 winshell_set_preview_handler(SInt16 code, winshell_event_handler handler);
SInt32 winshell_set_wizard_handler(SInt16 code, winshell_event_handler handler);
void winshell_process_event(SInt16 code, intptr_t a, intptr_t b, intptr_t c);
void winshell_source_event(SInt16 code, intptr_t a, intptr_t b, intptr_t c);
void winshell_output_event(SInt16 code, intptr_t a, intptr_t b, intptr_t c);
void winshell_settings_event(SInt16 code, intptr_t a, intptr_t b, intptr_t c);
void winshell_preview_event(SInt16 code, intptr_t a, intptr_t b, intptr_t c);
void winshell_wizard_event(SInt16 code, intptr_t a, intptr_t b, intptr_t c);
