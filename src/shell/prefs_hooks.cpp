// What the preferences ask of the rest of the program, filled in once at start.
#include "shell/prefs_hooks.h"

#include <cstring>

#include "engine/markers.h"
#include "platform/companion/winapi_dialogs.h"
#include "platform/companion/winapi_prefs.h"
#include "platform/toolbox/alias.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/macerrors.h"
#include "platform/win32/win32.h"
#include "shell/app.h"
#include "shell/prefs.h"
#include "shell/winlayer/generic_window.h"
#include "shell/winlayer/winshell.h"

namespace {

// Equals kErrCancelled in shell/report.h, the answer prefs.h names for a choice that yields no
// alias.
constexpr OSErr kPrefsImageCancelled = -998;

// The image chooser goes along as a callback, so the dialog can call back into the preferences
// while it is still open.
bool show_dialog(uint8_t record[kPrefsDialogRecordSize]) {
  return WINAPI_ShowPrefsDialog(record, prefs_choose_image) != 0;
}

// The alternates' default picture: a BMP, JPEG, Photoshop or PICT file.
OSErr choose_default_image(Handle* alias) {
  char path[1024] = "";
  // A zero answer for whatever reason counts as a cancel, and `*alias` stays untouched, as it does
  // on the two failures below.
  if (!WINAPI_GetOpenFileName(winshell_frame_hwnd(), "Select the default image for alternate movies",
                              "Images_*.bmp;*.jpg;*.jpeg;*.psd;*.pct;*.pict_All Files (*.*)_*.*__", nullptr,
                              path, SInt32(sizeof path)))
    return kPrefsImageCancelled;
  FSSpec spec{};
  if (!fspath_set(&spec, path)) return bdNamErr;
  AliasHandle made = nullptr;
  if (OSErr err = NewAliasMinimal(&spec, &made)) return err;
  *alias = reinterpret_cast<Handle>(made);
  return noErr;
}

}  // namespace

// Writes into the existing table, so entries not named here, such as list_report_column_widths,
// keep what they held.
void prefs_hooks_install() {
  prefs_hooks& h = g_prefs_hooks;
  h.show_dialog = show_dialog;
  h.choose_default_image = choose_default_image;
  h.window_patterns_changed = generic_window_patterns_changed;
  // The null rectangle invalidates the whole client area, and the 1 has its background erased too.
  h.invalidate_frame = [] { InvalidateRect(winshell_frame_hwnd(), nullptr, 1); };
  h.markers_set_play_selection = [](bool) { markers_set_play_selection(); };
  h.exit_now = app_exit_now;
}
