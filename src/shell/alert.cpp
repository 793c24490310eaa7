/*
 * Shows questions and notices, plays the chimes, filters keys in modal dialogs and asks the system
 * about its features. Both box functions consult aevent_suppress_alerts first, so unattended work
 * does not wait for a click: a question counts as answered yes, and a notice is dropped. Notices
 * kept as resources end up in alert_info and follow the same rule.
 */
#include "shell/alert.h"

#include <cstring>

#include "platform/companion/winapi_sound.h"
#include "platform/toolbox/gestalt.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/osutils.h"
#include "platform/toolbox/resources.h"
#include "engine/perform.h"
#include "platform/win32/win32.h"
#include "shell/app.h"
#include "shell/prefs.h"
#include "shell/report.h"
#include "shell/stubs.h"
#include "shell/trace.h"
#include "shell/util/cursor.h"
#include "shell/util/dlg.h"
#include "shell/winlayer/winshell.h"

Boolean alert_yes_no(const char* text) {
  if (aevent_suppress_alerts()) return 1;
  dlg_param_text(text, nullptr, nullptr, nullptr);
  return MessageBoxA(winshell_frame_hwnd(), text ? text : "", kProductName,
                     MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void alert_info(const char* text) {
  if (aevent_suppress_alerts()) return;
  perform_stop();
  MessageBoxA(winshell_frame_hwnd(), text ? text : "", kProductName, MB_OK | MB_ICONINFORMATION);
}

void alert_info_res(SInt16 id) {
  SInt16 saved = CurResFile();
  UseResFile(g_app_resfile);
  Handle h = Get1Resource(FOUR_CC("MSGs"), id);
  // The caller's current resource file is put back before the result is tested, so a missing
  // message does not leave it changed.
  UseResFile(saved);
  if (!h || ResError()) return;
  Size n = GetHandleSize(h);
  std::string text(*h, size_t(n));
  // Cuts at the first zero byte; when there is none, find gives npos and the whole text is kept.
  text = text.substr(0, text.find('\0'));
  ReleaseResource(h);
  alert_info(text.c_str());
}

SInt16 chime_play(SInt16 id) {
  if (!g_prefs.chime) return 0;
  trace_printf("chime %d", id);
  if (id == 1001)
    WINAPI_PlaySound("ERROR_WAV", winshell_instance());
  else if (id == 1000)
    WINAPI_PlaySound("SUCCESS_WAV", winshell_instance());
  return 0;
}

void cursor_set_busy(SInt16 mode) {
  if (mode == 0)
    cursor_set(cursor_kind_wait2);
  else if (mode == 1)
    app_update_cursor(1);
}

Boolean dlg_filter(void* dialog, EventRecord* event, SInt16* item,
                   void (*hilite)(void* dialog, SInt16 item, Boolean on)) {
  if (!event || (event->what != keyDown && event->what != autoKey)) return 0;
  char ch = char(event->message & charCodeMask);
  SInt16 hit = 0;
  if (ch == 13 || ch == 3)
    hit = 1;
  else if (ch == 27 || (ch == '.' && (event->modifiers & cmdKey)))
    hit = 2;
  if (!hit) return 0;
  if (hilite) {
    hilite(dialog, hit, 1);
    // Keeps the button lit for 8 ticks, about 0.13 seconds at 60 ticks a second.
    UInt32 until = TickCount() + 8;
    while (TickCount() < until) {
    }
    hilite(dialog, hit, 0);
  }
  if (item) *item = hit;
  return 1;
}

void dlg_filter_init() {}
void dlg_filter_exit() {}
void dlg_prepare_modal(void*) {}

Boolean gestalt_has_appearance() {
  SInt32 response = 0;
  Gestalt(FOUR_CC("appr"), &response);
  // Bit 0 must be set and bit 1 clear: 1 gives true, 3 gives false. A failed query leaves 0, which
  // is false.
  return (response & 1) && !(response & 2);
}

Boolean gestalt_has_drag() {
  SInt32 response = 0;
  return Gestalt(FOUR_CC("drag"), &response) == noErr && (response & 1);
}

bool util_crop_locked() { return false; }
