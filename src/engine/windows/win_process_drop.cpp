// Files dropped on the Process window and handed over by a second start.
#include <cstring>
#include <string>

#include "engine/batch.h"
#include "engine/windows/win_process.h"
#include "platform/companion/winapi_drop.h"
#include "platform/toolbox/alias.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/macerrors.h"
#include "shell/alert.h"
#include "shell/report.h"
#include "shell/stubs.h"
#include "shell/trace.h"
#include "shell/util/cursor.h"
#include "shell/util/folder.h"
#include "shell/util/util.h"
#include "shell/winlayer/macstub.h"
#include "shell/winlayer/winshell.h"

// Holds one path at a time: the native drop is given this buffer to fill, and win_proc_rcv_hW
// reads it on each call.
char g_procwin_drop_path[4096];

namespace {

// Compares case exactly. The size test comes first because s.size() - n would wrap around for a
// string shorter than the tail.
bool ends_with(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

constexpr OSType kTypeBatch = FOUR_CC("BtCH");
constexpr OSType kTypeSetting = FOUR_CC("Sett");
constexpr OSType kTypeApplication = FOUR_CC("APPL");
constexpr UInt16 kFlagInvisible = 0x4000;

}  // namespace

// Refuses by list, so an unknown type passes, and so does a folder's type. win_proc_rcv_handler
// needs the latter, as it makes this test before it turns to folders.
Boolean win_process_file_acceptable(OSType type, UInt16 finder_flags) {
  if (type == kTypeBatch || type == kTypeSetting || type == kTypeApplication) return 0;
  return (finder_flags & kFlagInvisible) == 0;
}

void win_process_report_long_path(const std::string& path) {
  // Only the first 64 bytes of the name are shown, since the name itself may be what makes the
  // path too long.
  std::string leaf = fspath_leaf(path).substr(0, 64);
  std::string text = "The path of \"" + leaf + "\" is longer than 255 bytes, so the file cannot be used.";
  report_error(bdNamErr, text.c_str());
}

// Clearing first means that the rows selected after the drop are the ones it added.
void win_process_drop_begin() { win_process_clear_selection(); }

OSErr win_proc_rcv_hW() { return win_process_add_dropped(g_procwin_drop_path); }

OSErr win_process_add_dropped(const char* dropped) {
  // No window or an empty path counts as nothing to do, not as an error.
  if (!g_procwin.window || !dropped || !dropped[0]) return noErr;
  std::string path = dropped;
  // Only a name that ends in the shortcut extension is a shortcut.
  if (ends_with(path, ".lnk") || ends_with(path, ".LNK")) {
    char target[sizeof g_procwin_drop_path];
    // A shortcut that cannot be resolved keeps its own path and goes on as an ordinary file.
    if (WINAPI_ResolveLink(winshell_frame_hwnd(), path.c_str(), target, sizeof target) > 0)
      path = target;
  }
  trace_msg("win_proc_rcv_hW");
  FSSpec spec{};
  OSErr err = NativePathNameToFSSpec(path.c_str(), &spec, 0);
  if (err == bdNamErr) {
    win_process_report_long_path(path);
  } else if (err == noErr || err == fnfErr) {
    // Reached for fnfErr as well, so a well-formed path without a file still becomes an item. A
    // refusal by the batch is returned as -1.
    err = win_process_add_item(&spec, 1, 1) < 0 ? OSErr(-1) : noErr;
  }
  win_process_update_buttons();
  cursor_set_arrow();
  trace_msg("\xC3" "win_proc_rcv_hW");
  return err;
}

// Saving, icons and sorting wait for the end of the drop, so they are done once however many files
// it brings.
void win_process_drop_end() {
  batch_write_list();
  win_process_make_icons();
  win_process_sort();
}

void win_process_drop(HDROP drop) {
  if (!g_procwin.window) {
    // The drop handle must be released here, because this return skips the call that would take it
    // over.
    DragFinish(drop);
    return;
  }
  WINAPI_WM_DROPFILES(drop, win_process_drop_begin, win_proc_rcv_hW, win_process_drop_end,
                      g_procwin_drop_path, sizeof g_procwin_drop_path);
}

// ---- the drag manager's path ----

namespace {

constexpr FlavorType kFlavorHfs = FOUR_CC("hfs ");
constexpr OSType kTypeFolder = FOUR_CC("fold");
// The drag manager also sends messages for entering and leaving the handler; these fall to the
// default case of win_process_drag_track.
constexpr SInt16 kDragEnterWindow = 2;
constexpr SInt16 kDragInWindow = 3;
constexpr SInt16 kDragLeaveWindow = 4;
constexpr UInt16 kFolderDepth = 6;

// Null means that there is no handler to install or remove. win_process_drag_init sets both slots
// together.
DragTrackingProc g_drag_track_slot = nullptr;
DragReceiveProc g_drag_receive_slot = nullptr;
DragRef g_drag_hilited = nullptr;

// A dragged file's 'hfs ' flavour, as the drag manager hands it over in memory.
struct hfs_flavor {
  // read_flavor fills this struct as raw bytes, so the order and sizes of its fields must match
  // the flavour's layout.
  OSType type;
  OSType creator;
  UInt16 finder_flags;
  FSSpec spec;
};

// The index counts from 1.
OSErr read_flavor(DragRef drag, UInt16 index, hfs_flavor* out) {
  ItemReference item = 0;
  if (OSErr err = macstub_GetDragItemReferenceNumber(drag, index, &item)) return err;
  FlavorFlags flags = 0;
  // The flags are not used; the call serves to fail early for an item that carries no 'hfs '
  // flavour.
  if (OSErr err = macstub_GetFlavorFlags(drag, item, kFlavorHfs, &flags)) return err;
  std::memset(out, 0, sizeof *out);
  Size size = sizeof *out;
  return macstub_GetFlavorData(drag, item, kFlavorHfs, out, &size, 0);
}

OSErr drag_track_proc(SInt16 message, CGrafPtr window, void* refcon, DragRef drag) {
  return win_process_drag_track(message, window, refcon, drag);
}
OSErr drag_receive_proc(CGrafPtr window, void* refcon, DragRef drag) {
  return win_proc_rcv_handler(window, refcon, drag);
}

}  // namespace

void win_process_drag_init() {
  if (!gestalt_has_drag()) return;
  g_drag_track_slot = drag_track_proc;
  g_drag_receive_slot = drag_receive_proc;
}

void win_process_drag_exit() {
  // Windows must go through win_process_drag_remove before this, since that function skips a
  // handler whose slot is null.
  g_drag_track_slot = nullptr;
  g_drag_receive_slot = nullptr;
  g_drag_hilited = nullptr;
}

// Native drops reach the window whatever the drag manager does.
OSErr win_process_drag_install(WindowPtr window) {
  if (HWND native = GetPortNativeWindow(window)) DragAcceptFiles(native, 1);
  OSErr err = noErr;
  if (g_drag_track_slot) err = macstub_InstallTrackingHandler(g_drag_track_slot, window, nullptr);
  // A failed tracking handler means that the receive handler is not tried; native drops stay on
  // even so.
  if (!err && g_drag_receive_slot)
    err = macstub_InstallReceiveHandler(g_drag_receive_slot, window, nullptr);
  return err;
}

OSErr win_process_drag_remove(WindowPtr window) {
  if (HWND native = GetPortNativeWindow(window)) DragAcceptFiles(native, 0);
  OSErr err = noErr;
  if (g_drag_track_slot) err = macstub_RemoveTrackingHandler(g_drag_track_slot, window);
  // Tried even if removing the tracking handler failed; the first error is the one returned.
  if (g_drag_receive_slot) {
    OSErr e = macstub_RemoveReceiveHandler(g_drag_receive_slot, window);
    if (!err) err = e;
  }
  return err;
}

Boolean win_process_drag_installed() { return g_drag_track_slot && g_drag_receive_slot; }

// One acceptable item is enough. The result is the error of the last item read, so it can be an
// error while *acceptable is 1, as when the first of two items is good and the second has no file
// flavour.
OSErr win_process_drag_acceptable(DragRef drag, Boolean* acceptable) {
  if (acceptable) *acceptable = 0;
  UInt16 count = 0;
  OSErr last = macstub_CountDragItems(drag, &count);
  if (last) return last;
  for (UInt16 i = 1; i <= count; ++i) {
    hfs_flavor f{};
    last = read_flavor(drag, i, &f);
    if (!last && acceptable && win_process_file_acceptable(f.type, f.finder_flags)) *acceptable = 1;
  }
  return last;
}

OSErr win_process_drag_hilite(DragRef drag, WindowPtr) {
  RgnHandle region = NewRgn();
  if (!region) return nilHandleErr;
  Rect r = g_procwin.list_rect;
  r.right = SInt16(r.right - 16);  // the scroll bar stays out
  RectRgn(region, &r);
  OSErr err = macstub_ShowDragHilite(drag, reinterpret_cast<Handle>(region), 1);
  DisposeRgn(region);
  return err;
}

OSErr win_process_drag_track(SInt16 message, WindowPtr window, void*, DragRef drag) {
  switch (message) {
    case kDragEnterWindow: {
      Boolean ok = 0;
      // The returned error is ignored and only ok counts, so an unreadable item does not cost the
      // others their highlight.
      win_process_drag_acceptable(drag, &ok);
      if (ok && win_process_drag_hilite(drag, window) == noErr) g_drag_hilited = drag;
      break;
    }
    case kDragInWindow: break;
    case kDragLeaveWindow:
      macstub_HideDragHilite(drag);
      g_drag_hilited = nullptr;
      break;
    default: g_drag_hilited = nullptr; break;
  }
  // Refused drags return noErr too; they just show no highlight.
  return noErr;
}

OSErr win_proc_rcv_handler(WindowPtr, void*, DragRef drag) {
  trace_msg("win_proc_rcv_handler");
  macstub_HideDragHilite(drag);
  g_drag_hilited = nullptr;
  UInt16 count = 0;
  OSErr last = macstub_CountDragItems(drag, &count);
  if (last) return last;
  win_process_clear_selection();
  // Comes after the item count was read, so a drag that fails there leaves the batch as it was.
  // Only a batch of exactly one item can be replaced this way.
  if (g_batch.count == 1 && util_drop_clears_batch()) win_process_clear_all();
  for (UInt16 i = 1; i <= count; ++i) {
    hfs_flavor f{};
    last = read_flavor(drag, i, &f);
    // An unreadable item is skipped, but its error stays in last and is returned if no later item
    // is read. Files already added stay in the batch.
    if (last) continue;
    FSSpec spec = f.spec;
    Boolean is_folder = 0, was_alias = 0;
    // Resolving works in place, so a failure puts the dropped file's own specification back.
    if (ResolveAliasFile(&spec, 1, &is_folder, &was_alias) != noErr) spec = f.spec;
    if (!win_process_file_acceptable(f.type, f.finder_flags)) continue;
    // is_folder covers an alias to a folder, whose own type is not that of a folder.
    if (f.type == kTypeFolder || is_folder)
      win_process_add_folder(&spec);
    else
      win_process_add_item(&spec, 0, 1);
    win_process_update_buttons();
    cursor_set_arrow();
  }
  batch_write_list();
  g_procwin.icons_pending = 1;
  win_process_sort();
  trace_msg("\xC3" "win_proc_rcv_handler");
  return last;
}

void win_proc_it_filt(CInfoPBRec* entry, UInt8* abort, void*) {
  trace_msg("win_proc_it_filt");
  // Folders are left to the walk itself, which goes down into them as far as kFolderDepth allows.
  if (entry && !(entry->ioFlAttrib & kioFlAttribDirMask)) {
    FSSpec spec{};
    FInfo info{};
    if (FSMakeFSSpec(entry->ioVRefNum, entry->ioDrParID, entry->ioNamePtr, &spec) == noErr &&
        FSpGetFInfo(&spec, &info) == noErr &&
        win_process_file_acceptable(info.fdType, info.fdFlags)) {
      Boolean is_folder = 0, was_alias = 0;
      // An alias to a folder is not followed here, so the walk cannot be led out of the dropped
      // folder or round in a loop.
      if (ResolveAliasFile(&spec, 1, &is_folder, &was_alias) == noErr && !is_folder)
        win_process_add_item(&spec, 0, 1);
    }
  }
  // Stops the walk on a user cancel; the files added before it remain.
  if (abort && util_user_cancelled()) *abort = 1;
  trace_msg("\xC3" "win_proc_it_filt");
}

// Leaves writing the list and setting icons_pending to win_proc_rcv_handler, which does both after
// its last item.
void win_process_add_folder(const FSSpec* folder) {
  if (!folder) return;
  cursor_set_busy(1);
  folder_walk_fsspec(folder, kFolderDepth, win_proc_it_filt, nullptr);
  win_process_sort();
  cursor_set_arrow();
}
