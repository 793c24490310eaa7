/*
 * Turns Internet and Help menu items into browser launches, holds a small notifier state, and
 * shows the help of the control under the mouse. app_show_control_help is driven from the idle
 * loop in control.cpp and asks control_help_at which control is hit. The notifier's kelvo_
 * functions share g_kelvo and the notifier mode in the preferences; kelvo_init resets both.
 */
#include "shell/winlayer/control.h"
#include "shell/web.h"

#include "platform/toolbox/events.h"
#include "platform/toolbox/windows.h"
#include "platform/win32/shell_execute.h"
#include "shell/cfg_report.h"
#include "shell/prefs.h"
#include "shell/stubs.h"
#include "shell/winlayer/generic_window.h"
#include "shell/winlayer/macstub.h"
#include "shell/winlayer/winshell.h"

// The example addresses stand in until the product's real ones are configured.
const char* const kWebMakerSite = "https://www.orvalis.example/";
const char* const kWebCodecSite = "https://codecharbor.orvalis.example/";
const char* const kWebSupportPage = "https://www.orvalis.example/support/";

namespace {

struct notifier_state {
  SInt16 state = 99;
  Boolean ready = 0;
  Boolean check_requested = 0;
};
notifier_state g_kelvo;

constexpr SInt16 kSupportHelpItem = 0;
constexpr SInt16 kReportHelpItem = 0;

}  // namespace

SInt16 web_open_url(const char* address) {
  ShellExecuteA(nullptr, "open", address, nullptr, "", SW_SHOWNORMAL);
  return 0;
}

void menu_internet_cmd(SInt16 item) {
  switch (item) {
    case 1: web_open_url(kWebMakerSite); break;
    case 2: web_open_url(kWebCodecSite); break;
    case 5: {
      // The check runs under mode 1, then the saved mode returns, so this menu command leaves the
      // preference as it found it.
      UInt8 saved = g_prefs.notifier_mode;
      g_prefs.notifier_mode = 1;
      kelvo_check_now();
      g_prefs.notifier_mode = saved;
      break;
    }
    default: break;
  }
}

void menu_help_cmd(SInt16 item) {
  if (item == kSupportHelpItem)
    web_open_url(kWebSupportPage);
  else if (item == kReportHelpItem)
    cfg_report_save();
}

void app_show_control_help() {
  if (!macstub_HMGetBalloons()) return;
  WindowPtr window = FrontDocumentWindow();
  if (!window) return;
  CGrafPtr saved = nullptr;
  GDHandle dev = nullptr;
  GetGWorld(&saved, &dev);
  // GetMouse answers in the current port's coordinates. The window must be current for the point
  // to be comparable with the control rectangles.
  SetGWorld(window, nullptr);
  Point where{};
  GetMouse(&where);
  const char* help = nullptr;
  if (control_help_at(window, where, &help)) {
    // A control without help text takes the balloon away but leaves the status text alone; a point
    // outside the controls clears both.
    if (!help || !*help)
      macstub_HMRemoveBalloon();
    else if (!macstub_HMIsBalloon())
      winshell_set_status_text(1, help);
  } else {
    winshell_set_status_text(1, nullptr);
    macstub_HMRemoveBalloon();
  }
  SetGWorld(saved, dev);
}

void kelvo_init() {
  g_kelvo = notifier_state{};
  g_prefs.notifier_mode = 2;
}

void kelvo_start() {
  // Mode 2 keeps the notifier off; with no network check it stays off either way.
  g_kelvo.state = 99;
}

void kelvo_ready_to_display() { g_kelvo.ready = 1; }
void kelvo_prefs_loaded() {}
void kelvo_idle() {}
void kelvo_hook() {}
void kelvo_exit() { macstub_HMRemoveBalloon(); }

void kelvo_check_now() {
  // The request is noted before kelvo_start puts the state back to 99.
  g_kelvo.check_requested = 1;
  kelvo_start();
}

SInt16 kelvo_state() { return g_kelvo.state; }
