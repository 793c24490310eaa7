/*
 * Runs single turns of the shell's event loop and decides who handles what arrives. While the
 * process is in state 2 a turn goes to process_eventloop and idle work; otherwise one event is
 * fetched, offered to three controllers, and handled by the shell if none takes it. Null events
 * drive the window idling, the cursor and pending list refreshes. Documents and the quit request
 * come in as Apple events, which reach their handlers only after app_install_ae_handlers has run.
 * g_foreground, g_cursor_id and g_last_wait_tick carry state from one turn to the next.
 */
#include <cstring>

#include "platform/quicktime/movies.h"
#include "shell/winlayer/control.h"
#include "platform/toolbox/menus.h"
#include "platform/toolbox/osutils.h"
#include "platform/toolbox/resources.h"
#include "settings/settings_file.h"
#include "shell/app.h"
#include "shell/menu.h"
#include "engine/batch.h"
#include "shell/alert.h"
#include "shell/cmd.h"
#include "shell/cfg_report.h"
#include "shell/stubs.h"
#include "shell/web.h"
#include "shell/trace.h"
#include "shell/util/cursor.h"
#include "shell/window.h"
#include "shell/winlayer/generic_window.h"
#include "shell/winlayer/macstub.h"
#include "engine/batch_control.h"
#include "engine/process.h"
#include "engine/windows/win_in.h"

namespace {

// A tick is about a sixtieth of a second, so this is roughly a minute: how long state 2 may go on
// before a turn also fetches an event.
constexpr UInt32 kForcedWaitTicks = 3600;

// States 2 and 3 take precedence over win_in_fwc. Zero stands for the arrow in app_update_cursor.
SInt16 window_cursor_id() {
  switch (process_get_state()) {
    case 2: return 1000;
    case 3: return 1001;
    default: break;
  }
  if (win_in_cr()) return win_in_fwc();
  return 0;
}

}  // namespace

void app_eventloop() {
  UInt32 sleep = g_foreground ? 1 : 15;
  if (process_get_state() == 2) {
    process_eventloop();
    if (TickCount() - g_last_wait_tick < kForcedWaitTicks) {
      app_idle_work();
      return;
    }
    g_last_wait_tick = TickCount();
  }
  // An item waiting for the mouse to rest starts on the tick its rest ends: the
  // sleep stops short of that tick, and the last one is looked at without sleeping.
  while (sleep > 0 && process_rest_ends_by(TickCount() + sleep)) --sleep;
  EventRecord event{};
  WaitNextEvent(everyEvent, &event, sleep, nullptr);
  app_do_event(&event);
}

// A nonzero result means a controller took the event and the switch was skipped; the movie task
// and idle work at the end run either way.
Boolean app_do_event(EventRecord* event) {
  Boolean taken = 0;
  if (!(event->what == mouseDown && g_cursor_id == 2)) {
    // All three see the event every time.
    Boolean a = win_in_controller_event(event);
    Boolean b = win_out_controller_event(event);
    Boolean c = winwiz_is_player_event(event);
    // Joined only after the calls, because || between them would stop at the first nonzero answer.
    taken = a || b || c;
  }
  if (!taken) {
    switch (event->what) {
      case nullEvent:
        control_idle();
        app_null_event();
        break;
      case keyDown:
      case autoKey: app_do_key_event(event); break;
      case updateEvt: {
        auto* window = reinterpret_cast<WindowPtr>(event->message);
        CGrafPtr saved = nullptr;
        GDHandle dev = nullptr;
        GetGWorld(&saved, &dev);
        SetGWorld(window, nullptr);
        // The pair marks the update region as dealt with; without it the Toolbox would keep
        // reporting the same update.
        BeginUpdate(window);
        EndUpdate(window);
        SetGWorld(saved, dev);
        break;
      }
      case activateEvt: {
        auto* window = reinterpret_cast<WindowPtr>(event->message);
        if (event->modifiers & activeFlag)
          app_do_activate(window);
        else
          app_do_deactivate(window);
        break;
      }
      case osEvt: {
        // The high byte tells the kind and the low bit the direction: 0x01000001 gives 1,
        // suspendResumeMessage, with resumeFlag set.
        UInt32 top = UInt32(event->message >> 24) & 0xFF;
        if (top == mouseMovedMessage) break;
        if (top == suspendResumeMessage) {
          WindowPtr front = FrontWindow();
          if (event->message & resumeFlag) {
            g_foreground = 1;
            macstub_HiliteWindow(FrontDocumentWindow(), 1);
            app_do_activate(front);
          } else {
            g_foreground = 0;
            macstub_HiliteWindow(FrontDocumentWindow(), 0);
            app_do_deactivate(front);
          }
        }
        break;
      }
      case kHighLevelEvent: app_do_high_level_event(event); break;
      default: break;
    }
  }
  // QuickTime movies advance only when serviced; a null movie means all active ones.
  MoviesTask(nullptr, 0);
  g_last_wait_tick = TickCount();
  app_idle_work();
  return taken;
}

void app_idle_work() {
  process_idle();
  batch_idle();
}

void app_null_event() {
  if (WindowPtr front = FrontWindow()) app_window_idle(front);
  if (win_in_window() && g_foreground) win_in_idle_marquee();
  app_update_cursor(0);
  // A request made in the background stays pending until the application is in front, since it is
  // cleared only after the rebuild.
  if (g_foreground && win_process_refresh_requested()) {
    win_process_make_icons();
    win_proc_list_update();
    win_process_clear_refresh();
  }
  kelvo_idle();
}

void app_do_key_event(EventRecord* event) {
  WindowPtr front = FrontDocumentWindow();
  char ch = char(event->message & charCodeMask);
  if ((event->modifiers & cmdKey) || ch == 0x10) {
    // Auto-repeat is dropped here, so holding a command key down runs the command once.
    if (event->what != keyDown) return;
    // MenuKey matches enabled items only, so the menus must be brought up to date first.
    adjust_menus();
    SInt32 choice = MenuKey(ch);
    // The menu is in the high word and the item in the low: 0x00810002 is item 2 of menu 129.
    app_do_menu_choice(SInt16(choice >> 16), SInt16(choice & 0xFFFF));
    return;
  }
  if (!control_key(front, event)) app_front_window_key(event);
}

void app_front_window_key(EventRecord* event) {
  WindowPtr front = FrontDocumentWindow();
  SetGWorld(front, nullptr);
  app_window_key(front, event);
}

void app_do_activate(CGrafPtr window) {
  cursor_set_busy(1);
  app_window_activate(window);
}

void app_do_deactivate(CGrafPtr window) { app_window_deactivate(window); }

void app_do_high_level_event(EventRecord* event) { macstub_AEProcessAppleEvent(event); }

// Does nothing when g_cursor_id already matches. Force is for moments when the screen may show
// something else, as after a dialog.
void app_update_cursor(Boolean force) {
  SInt16 id = window_cursor_id();
  if (!force && id == g_cursor_id) return;
  if (id == 0)
    cursor_set_arrow();
  else
    cursor_set(id);
  g_cursor_id = id;
}

void app_open_fsspec(FSSpec* file, OSType type) {
  trace_msg("app_open_fsspec");
  if (type == FOUR_CC("BtCH")) {
    cmd_open_batch_fsspec(file);
  } else if (type == FOUR_CC("Sett")) {
    // The name is a Pascal string with its length in byte 0, at most 255, so text and terminator
    // fit in 256 bytes.
    char path[256];
    std::memcpy(path, file->name + 1, file->name[0]);
    path[file->name[0]] = 0;
    settings_read_curr_file(path, 1);
  } else {
    cmd_open_media_fsspec(file, 1, 0);
    // A list of exactly one item is replaced; an empty or longer one is added to.
    if (batch_item_count() == 1) win_process_clear_all();
    if (batch_add(file, "", 0, 1) == noErr) {
      win_process_set_port();
      SInt16 row = SInt16(batch_item_count() - 1);
      win_process_insert_row(row);
      win_process_select_row(1, row);
    }
  }
  trace_msg("\xC3" "app_open_fsspec");
}

namespace {

// Must run after the parameters are read. Error -1701 for the missed-keyword attribute means
// nothing was left unread and becomes success; every other result becomes -1715.
OSErr app_got_required_params(const AppleEvent* event) {
  DescType type = 0;
  Size size = 0;
  OSErr err = macstub_AEGetAttributePtr(event, FOUR_CC("miss"), FOUR_CC("****"), &type, nullptr, 0,
                                        &size);
  return err == -1701 ? OSErr(0) : OSErr(-1715);
}

OSErr ae_open_application(const AppleEvent*, AppleEvent*, long) { return 0; }
OSErr ae_print_documents(const AppleEvent*, AppleEvent*, long) { return 0; }

OSErr ae_open_documents(const AppleEvent* event, AppleEvent*, long) {
  AEDescList list{};
  // Once this succeeds the list belongs to the handler, and each later exit disposes of it.
  OSErr err = macstub_AEGetParamDesc(event, FOUR_CC("----"), FOUR_CC("list"), &list);
  if (err) return err;
  if ((err = app_got_required_params(event))) {
    macstub_AEDisposeDesc(&list);
    return err;
  }
  long count = 0;
  if ((err = macstub_AECountItems(&list, &count))) {
    macstub_AEDisposeDesc(&list);
    return err;
  }
  if (count == 0) {
    macstub_AEDisposeDesc(&list);
    return 0;
  }
  if (count == 1) {
    FSSpec spec{};
    AEKeyword key = 0;
    DescType type = 0;
    Size size = 0;
    // Only a lone batch file is opened directly. One of another type, or one whose details cannot
    // be read, falls through to the list as several files do.
    if (macstub_AEGetNthPtr(&list, 1, FOUR_CC("fss "), &key, &type, &spec, sizeof spec, &size) == 0) {
      FInfo info{};
      if (FSpGetFInfo(&spec, &info) == 0 && info.fdType == FOUR_CC("BtCH")) {
        aevent_begin();
        app_open_fsspec(&spec, info.fdType);
        aevent_end();
        macstub_AEDisposeDesc(&list);
        return 0;
      }
    }
  }
  batch_set_add_command_count(100);
  win_proc_add_list(&list, count);
  macstub_AEDisposeDesc(&list);
  return 0;
}

// Work is stopped before the media is closed, and the handler then only raises a flag and returns
// instead of ending the program inside the Apple event.
OSErr ae_quit_application(const AppleEvent*, AppleEvent*, long) {
  cmd_suspend();
  cmd_close_media();
  g_quit_requested = 1;
  return 0;
}

}  // namespace

void app_install_ae_handlers() {
  macstub_AEInstallEventHandler(FOUR_CC("aevt"), FOUR_CC("oapp"), ae_open_application, 0, 0);
  macstub_AEInstallEventHandler(FOUR_CC("aevt"), FOUR_CC("odoc"), ae_open_documents, 0, 0);
  macstub_AEInstallEventHandler(FOUR_CC("aevt"), FOUR_CC("pdoc"), ae_print_documents, 0, 0);
  macstub_AEInstallEventHandler(FOUR_CC("aevt"), FOUR_CC("quit"), ae_quit_application, 0, 0);
}
