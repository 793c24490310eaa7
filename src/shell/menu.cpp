/*
 * Turns native menu commands, Toolbox menu choices and shortcut keys into (menu, item) pairs and
 * runs the handler for each, and works out which items are enabled. A native id enters at
 * app_do_command and a key at menu_command_key; both look up the pair and pass it to app_do_menu,
 * which picks the handler for that menu. For enabling, adjust_menus takes a snapshot with
 * menu_state_now and adjust_menus_for applies the rules to it, writing each result to the native
 * item and the Toolbox item. Shortcut keys read that native state back, so the rules also decide
 * which keys work.
 */
#include "shell/winlayer/control.h"
#include "shell/menu.h"

#include <cctype>

#include "platform/companion/winapi_menus.h"
#include "platform/companion/winapi_windows.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/menus.h"
#include "platform/toolbox/osutils.h"
#include "shell/app.h"
#include "shell/prefs.h"
#include "engine/batch.h"
#include "engine/batch_log.h"
#include "shell/about.h"
#include "shell/alert.h"
#include "shell/cmd.h"
#include "shell/cfg_report.h"
#include "engine/media.h"
#include "backends/quicktime/qt_effects.h"
#include "backends/quicktime/qt_media_geometry.h"
#include "shell/stubs.h"
#include "shell/web.h"
#include "shell/window.h"
#include "shell/winlayer/generic_window.h"
#include "shell/winlayer/winshell.h"
#include "shell/util/cursor.h"
#include "shell/util/menu.h"
#include "engine/process.h"

namespace {

// Cleared by the first adjust_menus_for, so the keyboard script is looked at once and the command
// keys are not rewritten on later passes.
bool g_first_adjust = true;

// `key` is compared as a sign-extended byte with letters in upper case, and `command` is a native
// command id, not a (menu, item) pair.
struct shortcut {
  SInt16 key;
  UInt16 command;
};

// The bracket keys are listed as virtual keys and as brace characters, because either form can
// arrive: 0xDB is stored as -37 and '{' as 123, both for 40038. A letter must be entered in upper
// case, since menu_command_key folds its input before comparing.
const shortcut kShortcuts[] = {
    {SInt16(SInt8(0xDB)), 40038}, {'{', 40038}, {SInt16(SInt8(0xDD)), 40039}, {'}', 40039},
    {'0', 40063}, {'1', 40068}, {'2', 40064}, {'3', 40065}, {'A', 40034}, {'C', 40031},
    {'D', 40060}, {'F', 40026}, {'G', 40055}, {'K', 40042}, {'L', 40054}, {'M', 40050},
    {'N', 40021}, {'O', 40022}, {'R', 40062}, {'T', 40061}, {'U', 40056}, {'V', 40032},
    {'X', 40030}, {SInt16(SInt8(0xBE)), 40051},  // Ctrl+. stops, as the Stop item says
};

// Item 0 rewrites items 1 to 22, so it has to come before the calls for single items or it would
// undo them.
void set(SInt16 menu, SInt16 item, bool on) { menu_set_item_enabled(menu, item, on ? 1 : 0); }

// Items 7 to 10 of the Windows menu land here. The front window decides whether the source or the
// output is resized; with another kind in front nothing happens, not even the redraw.
void size_command(SInt16 item) {
  WindowPtr front = FrontDocumentWindow();
  SInt32 kind = window_get_kind(front);
  if (kind == kWindowSource)
    win_in_sv_size(item);
  else if (kind == kWindowOutput)
    win_out_sv_size(item);
  else
    return;
  generic_window_invalidate(front, 0);
}

}  // namespace

void app_do_command(SInt32 id, SInt32, SInt32) {
  // Bits above the low 16 are dropped before the lookup: 0x19C5E becomes 0x9C5E, which is 40030.
  UInt16 cmd = UInt16(id & 0xFFFF);
  // This command and 40047 are answered before the lookup, so they work without a (menu, item)
  // pair.
  if (cmd == 40081) {
    cfg_report_save();
    return;
  }
  if (cmd == 40047) {
    menu_help_cmd(0);
    return;
  }
  SInt16 menu = 0, item = 0;
  if (!menu_command_to_item(cmd, &menu, &item)) return;
  // app_do_menu has no case for the Apple menu, so its first item has to be caught here.
  if (menu == kMenuApple && item == 1)
    about_cmd(0);
  else
    app_do_menu(menu, item);
}

// Does not test whether the item is enabled; a caller that can be reached with a disabled item has
// to check first, as menu_command_key does. Unknown menus are ignored.
void app_do_menu(SInt16 menu, SInt16 item) {
  switch (menu) {
    case kMenuFile: menu_file_cmd(item); break;
    case kMenuEdit: menu_edit_cmd(item); break;
    case kMenuInternet: menu_internet_cmd(item); break;
    case kMenuProcess: menu_process_cmd(item); break;
    case kMenuWindows: menu_windows_cmd(item); break;
    case kMenuNothing: menu_debug_none(item); break;
    case kMenuHelp: menu_help_cmd(item); break;
    default: break;
  }
}

// Takes the result of a Toolbox menu selection. A menu of 0 means nothing was chosen, and then the
// title highlight is all that is reset.
void app_do_menu_choice(SInt16 menu, SInt16 item) {
  if (menu == kMenuApple) {
    if (item == 1) {
      cursor_set_arrow();
      about_cmd(0);
    }
  } else if (menu) {
    app_do_menu(menu, item);
  }
  HiliteMenu(0);
}

Boolean menu_command_to_item(UInt16 id, SInt16* menu, SInt16* item) {
  return WINAPI_menuitem_win2mac(id, menu, item) ? 1 : 0;
}

UInt16 menu_item_to_command(SInt16 menu, SInt16 item) {
  return WINAPI_menuitem_mac2win(menu, item);
}

// Keeps the two menu systems in step: the native item found through the command map and the
// Toolbox item are both set, and whichever of them does not exist is skipped. Items past 22, such
// as Edit item 23, are not reached by item 0 and need a call of their own.
void menu_set_item_enabled(SInt16 menu, SInt16 item, UInt8 enable) {
  if (item == 0) {
    for (SInt16 i = 1; i <= 22; ++i) menu_set_item_enabled(menu, i, enable);
    return;
  }
  if (UInt16 cmd = WINAPI_menuitem_mac2win(menu, item)) winshell_enable_menu_item(cmd, enable);
  if (MenuHandle m = GetMenuHandle(menu)) menu_enable_item(m, item, enable);
}

// Returns 1 when the key is in the table, whether or not its command ran, and 0 when the key is no
// shortcut.
Boolean menu_command_key(SInt16 key) {
  // The key is one signed byte: virtual keys above 127 arrive negative.
  SInt16 k = SInt16(SInt8(key & 0xFF));
  if (k >= 'a' && k <= 'z') k = SInt16(k - 'a' + 'A');
  for (const shortcut& s : kShortcuts) {
    if (s.key != k) continue;
    // Reads the native state that menu_set_item_enabled wrote, so a key cannot run a command whose
    // menu item is grey.
    if (!winshell_menu_item_enabled(s.command)) return 1;  // consumed
    SInt16 menu = 0, item = 0;
    if (menu_command_to_item(s.command, &menu, &item)) app_do_menu(menu, item);
    return 1;
  }
  return 0;
}

// 'C' (0x43) goes on as 'c' (0x63) and is folded back to 'C' in menu_command_key. 0xBE goes on
// unchanged and is narrowed there to -66, the value stored in the table.
Boolean menu_command_vkey(SInt32 vkey) {
  return menu_command_key(SInt16(vkey >= 'A' && vkey <= 'Z' ? vkey + 0x20 : vkey));
}

// A size with both values negative is taken as no size: the stored width and height stay, while
// the state is still recorded.
void app_frame_resized(SInt32 width, SInt32 height, SInt32 state) {
  if (!(width < 0 && height < 0)) {
    g_prefs.prefs_frame_width = SInt16(width);
    g_prefs.prefs_frame_height = SInt16(height);
  }
  g_prefs.prefs_frame_state = SInt16(state);
}

// A window may lie left of or above the main screen, so one negative coordinate is accepted:
// (-1200, 40) is stored, (-8, -8) is not. The state is recorded in both cases.
void app_frame_moved(SInt32 x, SInt32 y, SInt32 state) {
  if (!(x < 0 && y < 0)) {
    g_prefs.prefs_frame_left = SInt16(x);
    g_prefs.prefs_frame_top = SInt16(y);
  }
  g_prefs.prefs_frame_state = SInt16(state);
}

void initialize_menus() {
  Handle bar = GetNewMBar(kMenuBarId);
  // Without the menu bar or the Apple menu the program cannot go on, so it leaves before the
  // handles are used below.
  if (!bar || !GetMenuHandle(kMenuApple)) app_exit_now();
  // The Toolbox installs a copy of the list, which is why the handle from GetNewMBar is disposed
  // of straight after.
  SetMenuBar(bar);
  DisposeMenuBar(bar);
  menus_clear_work();
  AppendResMenu(GetMenuHandle(kMenuApple), FOUR_CC("DRVR"));
  DrawMenuBar();
}

// Gathers everything the enabling rules depend on in one place, so that adjust_menus_for can work
// from a plain value without asking the windows or the engine itself.
menu_state menu_state_now() {
  menu_state st;
  st.busy = process_is_busy();
  st.settings_open = win_set_visible() || win_wizard_window() != nullptr;
  WindowPtr front = FrontDocumentWindow();
  // With no document window in front the kind stays 0, which the rules read as "no front window".
  st.front_kind = front ? window_get_kind(front) : 0;
  st.source_open = media_in_is_open();
  st.selection = win_process_has_selection();
  st.items = batch_item_count();
  st.in_kind = media_in_kind();
  st.process_exists = win_process_window() != nullptr;
  st.source_exists = win_in_window() != nullptr;
  st.output_exists = win_out_window() != nullptr;
  st.preview_exists = win_preview_window() != nullptr;
  st.edit_focus = control_edit_has_focus();
  st.can_start = process_can_start();
  st.can_stop = process_can_stop();
  st.has_video = media_in_has_video();
  st.has_visual = media_in_has_visual();
  st.read_by_avi = media_in_read_by_avi();
  st.frames_done = process_frames_done();
  return st;
}

void adjust_menus() {
  if (g_quit_requested) return;
  adjust_menus_for(menu_state_now());
}

// Later calls override earlier ones: each menu is first set as a whole or by branch, then the
// exceptions follow. Moving an exception ahead of the general rule would cancel it.
void adjust_menus_for(const menu_state& st) {
  const bool busy = st.busy;
  const bool settings_open = st.settings_open;
  const SInt32 kind = st.front_kind;
  const bool front = kind != 0;
  const bool front_source = kind == kWindowSource;
  const bool front_output = kind == kWindowOutput;
  const bool front_process = kind == kWindowProcess;
  const bool source_open = st.source_open;
  const bool selection = st.selection;
  const SInt32 items = st.items;
  const SInt16 in_kind = st.in_kind;
  const bool still = in_kind == 2;
  const bool process_exists = st.process_exists;

  // File.
  set(kMenuFile, 0, true);
  set(kMenuFile, 2, !busy);
  set(kMenuFile, 3, !busy);
  // Item 7 depends on what is open: an open source must be of kind 1, a QuickTime movie, while
  // with no source open a selection is enough.
  if (!settings_open) {
    if (!busy) {
      set(kMenuFile, 1, true);
      set(kMenuFile, 4, process_exists);
    }
    set(kMenuFile, 6, front && (kind == kWindowSource || kind == kWindowOutput ||
                                kind == kWindowWizard || kind == kWindowPreview));
    set(kMenuFile, 7, !busy && (source_open ? in_kind == 1 : selection));
    set(kMenuFile, 8, front_process);
    set(kMenuFile, 9, front_source);
  } else {
    // Closing stays possible while settings are open; the items that would change the batch or the
    // source under them do not.
    for (SInt16 i : {1, 2, 3, 4, 7, 8, 9}) set(kMenuFile, i, false);
    set(kMenuFile, 6, true);
  }
  set(kMenuFile, 11, true);

  // Edit.
  set(kMenuEdit, 0, true);
  if (g_first_adjust) {
    g_first_adjust = false;
    // A keyboard id other than 0, the US layout, gives items 11 and 12 the command keys 8 and 9
    // instead of those in the menu resource.
    if (GetScriptVariable(smSystemScript, smScriptKeys) != 0) {
      SetItemCmd(GetMenuHandle(kMenuEdit), 11, '8');
      SetItemCmd(GetMenuHandle(kMenuEdit), 12, '9');
    }
  }
  // The items that act on the source's position, markers and poster frame. They share one list
  // because they are switched together, by the front window and again for still images.
  const SInt16 source_items[] = {8, 9, 11, 12, 13, 14, 16, 17, 18, 20, 21};
  // Item 23 is set separately because the whole-menu call stops at 22.
  if (busy) {
    set(kMenuEdit, 0, false);
    set(kMenuEdit, 23, false);
  } else {
    const bool edit_focus = st.edit_focus;
    for (SInt16 i = 1; i <= 4; ++i) set(kMenuEdit, i, edit_focus);
    set(kMenuEdit, 5, edit_focus || (front_process && !settings_open));
    set(kMenuEdit, 6, front_process && selection);
    for (SInt16 i : source_items) set(kMenuEdit, i, front_source);
    set(kMenuEdit, 23, !settings_open);
  }
  // Comes after the branch above so that a still image, which has no timeline, switches these
  // items off even with the source window in front.
  if (still)
    for (SInt16 i : source_items) set(kMenuEdit, i, false);

  // Internet and Process as whole menus.
  set(kMenuInternet, 0, !settings_open);
  set(kMenuProcess, 0, !settings_open);

  // Process items.
  if (busy) {
    set(kMenuProcess, 1, false);
    set(kMenuProcess, 2, true);
    for (SInt16 i : {4, 5, 6, 8, 9, 11}) set(kMenuProcess, i, false);
  } else {
    set(kMenuProcess, 1, st.can_start);
    set(kMenuProcess, 2, st.can_stop);
    set(kMenuProcess, 4, selection || items == 1);
    set(kMenuProcess, 5, process_exists);
    set(kMenuProcess, 6, selection);
    for (SInt16 i : {8, 9, 11}) set(kMenuProcess, i, true);
  }

  // Windows.
  set(kMenuWindows, 0, true);
  // Matches what size_command can act on: the source or output window has to be in front as well
  // as exist. A preview or a running process blocks resizing.
  const bool sizable = !busy && !st.preview_exists && st.has_video &&
                       ((st.source_exists && front_source) || (st.output_exists && front_output));
  // While busy, item 2 also waits for the first finished frame; at other times an existing output
  // window is enough.
  const bool output_exists = st.output_exists;
  if (settings_open) {
    set(kMenuWindows, 1, items > 0 && selection);
    set(kMenuWindows, 3, items > 0 && selection);
    set(kMenuWindows, 2, output_exists);
    set(kMenuWindows, 4, true);
    set(kMenuWindows, 5, false);
    set(kMenuWindows, 13, false);
    for (SInt16 i = 7; i <= 11; ++i) set(kMenuWindows, i, sizable);
  } else if (busy) {
    set(kMenuWindows, 1, source_open);
    set(kMenuWindows, 2, output_exists && st.frames_done > 0);
    set(kMenuWindows, 3, false);
    set(kMenuWindows, 4, true);
    set(kMenuWindows, 5, process_exists);
    for (SInt16 i = 7; i <= 10; ++i) set(kMenuWindows, i, sizable);
    set(kMenuWindows, 11, false);
    set(kMenuWindows, 13, true);
  } else {
    set(kMenuWindows, 1, source_open || selection);
    set(kMenuWindows, 3, source_open || selection);
    set(kMenuWindows, 2, output_exists);
    set(kMenuWindows, 4, true);
    set(kMenuWindows, 5, process_exists);
    for (SInt16 i = 7; i <= 10; ++i) set(kMenuWindows, i, sizable);
    set(kMenuWindows, 11, st.has_visual && st.source_exists);
    set(kMenuWindows, 13, selection || items == 1);
  }
  // Applies to all three branches, so it has to stay below them.
  if (still || st.read_by_avi) set(kMenuWindows, 11, false);
  DrawMenuBar();
}

void menu_file_cmd(SInt16 item) {
  switch (item) {
    case 1: cmd_new_batch(); break;
    case 2: cmd_open(); break;
    case 3: cmd_open_sequence(); break;
    case 4:
      win_process_add();
      // Tested for equality, so the message appears when the count is 3 and not for the counts
      // after it.
      if (batch_bump_add_command_count() == 3) alert_info_res(1011);
      break;
    case 6: cmd_close(); break;
    case 7: cmd_flatten(); break;
    case 8: batch_save_as(); break;
    case 9: cmd_save_palette(); break;
    case 11: cmd_quit(1); break;
    default: break;
  }
}

// Items that `return` are finished here. Those that `break`, and items 1 to 6, which have no case,
// go on to the front window's own edit handler below.
void menu_edit_cmd(SInt16 item) {
  switch (item) {
    case 8: media_go_to_time(); return;
    case 9: media_go_to_frame(); return;
    case 23: prefs_dialog_cmd(); return;
    case 11: markers_set_in(); break;
    case 12: markers_set_out(); break;
    case 13: markers_set_inout_by_time(); break;
    case 14: markers_clear_inout(); break;
    case 16: markers_set_keyframe(); break;
    case 17: markers_clear_keyframe(); break;
    case 18: markers_clear_all_keyframes(); break;
    case 20: qt_media_set_poster_frame(); break;
    case 21: qt_media_goto_poster_frame(); break;
    default: break;
  }
  // These items change the markers, so the source window is redrawn to show them; the poster frame
  // items are left out.
  if ((item >= 11 && item <= 14) || (item >= 16 && item <= 18))
    WINAPI_InvalidateWindow(winshell_source_hwnd(), 0, 0);
  WindowPtr front = FrontDocumentWindow();
  switch (window_get_kind(front)) {
    case kWindowSettings: win_set_edit(item); break;
    case kWindowProcess: win_process_edit(front, item); break;
    default: break;
  }
}

void menu_process_cmd(SInt16 item) {
  switch (item) {
    case 1: cmd_start(); break;
    case 2: cmd_suspend(); break;
    case 4:
      // The selection is settled first because cmd_specify_settings works after it; the source,
      // preview, settings and wizard items in the Windows menu keep the same order.
      win_process_select_single();
      cmd_specify_settings();
      break;
    case 5: batch_choose_dest(); break;
    case 6: cmd_clear_media_status(); break;
    case 8: win_process_group_alternates(); break;
    case 9: win_process_ungroup_alternates(); break;
    case 11: cmd_save_log(); break;
    default: break;
  }
}

void menu_windows_cmd(SInt16 item) {
  switch (item) {
    case 1:
      win_process_select_single();
      // An existing source window is shown as it is. A selected item is opened just when there is
      // none.
      if (win_in_window())
        win_in_show();
      else if (win_process_has_selection())
        win_process_open_selected(1);
      break;
    case 2: win_out_show(); break;
    case 3:
      win_process_select_single();
      win_preview_show();
      break;
    case 4:
      // A visible settings window is simply shown, so values being edited are not replaced by
      // those of the selected item. Otherwise the item's setting is loaded first, and just when
      // the process window is in front with a selection.
      if (win_set_visible()) {
        win_set_show();
      } else {
        win_process_select_single();
        WindowPtr front = FrontDocumentWindow();
        if (front && window_get_kind(front) == kWindowProcess && win_process_has_selection())
          win_process_load_item_setting();
        win_set_select(11);
      }
      break;
    case 5: win_process_show(); break;
    case 7:
    case 8:
    case 9:
    case 10: size_command(item); break;
    case 11: qt_media_aspect_cmd(); break;
    case 13:
      win_process_select_single();
      winwiz_show();
      break;
    default: break;
  }
}
