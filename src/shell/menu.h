// Menus and command routing: every command travels as a Toolbox (menu id, item)
// pair; the native menus the user sees map onto those pairs.
#pragma once

#include "platform/toolbox/mactypes.h"

enum : SInt16 {
  kMenuApple = 130,
  kMenuFile = 131,
  kMenuEdit = 132,
  kMenuInternet = 133,
  kMenuProcess = 134,
  kMenuWindows = 135,
  kMenuNothing = 136,
  kMenuHelp = -16490,
};
constexpr SInt16 kMenuBarId = 1127;

void app_do_command(SInt32 id, SInt32 unused_b, SInt32 unused_c);
void app_do_menu(SInt16 menu, SInt16 item);
void app_do_menu_choice(SInt16 menu, SInt16 item);
Boolean menu_command_to_item(UInt16 id, SInt16* menu, SInt16* item);
UInt16 menu_item_to_command(SInt16 menu, SInt16 item);
// What the enabling rules look at.
struct menu_state {
  bool busy = false;
  bool settings_open = false;  // Advanced Settings visible or the wizard open
  SInt32 front_kind = 0;       // window_kind of the front document window, 0 none
  bool source_open = false;
  bool selection = false;
  SInt32 items = 0;
  SInt16 in_kind = 0;  // 1 QuickTime movie, 2 still image
  bool process_exists = false, source_exists = false, output_exists = false,
       preview_exists = false;
  bool edit_focus = false;
  bool can_start = false, can_stop = false;
  bool has_video = false, has_visual = false, read_by_avi = false;
  SInt32 frames_done = 0;
};
menu_state menu_state_now();
void adjust_menus();
void adjust_menus_for(const menu_state& state);
void initialize_menus();
Boolean menu_command_key(SInt16 key);
// The Process and Advanced Settings windows' road for a Ctrl+key: a letter key is
// handed over as its lower-case character, any other virtual key as it is (moved by
// 0x20 it would name another key: Ctrl+. would become a quote).
Boolean menu_command_vkey(SInt32 vkey);
void app_frame_resized(SInt32 width, SInt32 height, SInt32 state);
void app_frame_moved(SInt32 x, SInt32 y, SInt32 state);
// Item 0: items 1 to 22 one by one.
void menu_set_item_enabled(SInt16 menu, SInt16 item, UInt8 enable);

void menu_file_cmd(SInt16 item);
void menu_edit_cmd(SInt16 item);
void menu_process_cmd(SInt16 item);
void menu_windows_cmd(SInt16 item);
