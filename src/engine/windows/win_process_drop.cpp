// Files dropped on the Process window and handed over by a second start.
#include <cstring>
#include <string>

#include "engine/batch.h"
#include "engine/windows/win_process.h"
#include "platform/companion/winapi_drop.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/macerrors.h"
#include "shell/alert.h"
#include "shell/report.h"
#include "shell/stubs.h"
#include "shell/trace.h"
#include "shell/util/cursor.h"
#include "shell/winlayer/macstub.h"
#include "shell/winlayer/winshell.h"

char g_procwin_drop_path[1024];

namespace {

bool ends_with(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

constexpr OSType kTypeBatch = FOUR_CC("BtCH");
constexpr OSType kTypeSetting = FOUR_CC("Sett");
constexpr OSType kTypeApplication = FOUR_CC("APPL");
constexpr UInt16 kFlagInvisible = 0x4000;

}  // namespace

Boolean win_process_file_acceptable(OSType type, UInt16 finder_flags) {
  if (type == kTypeBatch || type == kTypeSetting || type == kTypeApplication) return 0;
  return (finder_flags & kFlagInvisible) == 0;
}

void win_process_report_long_path(const std::string& path) {
  std::string leaf = fspath_leaf(path).substr(0, 64);
  std::string text = "The path of \"" + leaf + "\" is longer than 255 bytes, so the file cannot be used.";
  report_error(bdNamErr, text.c_str());
}

void win_process_drop_begin() { win_process_clear_selection(); }

OSErr win_proc_rcv_hW() { return win_process_add_dropped(g_procwin_drop_path); }

OSErr win_process_add_dropped(const char* dropped) {
  if (!g_procwin.window || !dropped || !dropped[0]) return noErr;
  std::string path = dropped;
  // Only a name that ends in the shortcut extension is a shortcut.
  if (ends_with(path, ".lnk") || ends_with(path, ".LNK")) {
    char target[sizeof g_procwin_drop_path];
    if (WINAPI_ResolveLink(winshell_frame_hwnd(), path.c_str(), target, sizeof target) > 0)
      path = target;
  }
  trace_msg("win_proc_rcv_hW");
  FSSpec spec{};
  OSErr err = NativePathNameToFSSpec(path.c_str(), &spec, 0);
  if (err == bdNamErr) {
    win_process_report_long_path(path);
  } else if (err == noErr || err == fnfErr) {
    err = win_process_add_item(&spec, 1, 1) < 0 ? OSErr(-1) : noErr;
  }
  win_process_update_buttons();
  cursor_set_arrow();
  trace_msg("\xC3" "win_proc_rcv_hW");
  return err;
}

void win_process_drop_end() {
  batch_write_list();
  win_process_make_icons();
  win_process_sort();
}

void win_process_drop(HDROP drop) {
  if (!g_procwin.window) {
    DragFinish(drop);
    return;
  }
  WINAPI_WM_DROPFILES(drop, win_process_drop_begin, win_proc_rcv_hW, win_process_drop_end,
                      g_procwin_drop_path, sizeof g_procwin_drop_path);
}

// The window takes native drops; the drag manager is absent on this platform, so its
// handler slots stay empty.
void win_process_drag_init() {}
void win_process_drag_exit() {}

OSErr win_process_drag_install(WindowPtr window) {
  if (HWND native = GetPortNativeWindow(window)) DragAcceptFiles(native, 1);
  return noErr;
}

OSErr win_process_drag_remove(WindowPtr window) {
  if (HWND native = GetPortNativeWindow(window)) DragAcceptFiles(native, 0);
  return noErr;
}
