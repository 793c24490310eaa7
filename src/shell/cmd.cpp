/*
 * Carries out the shell's commands by checking whether they may run, asking the user where
 * something open would be lost, and handing the work to the batch, process and media code. Many
 * commands first clear the status text and save changed settings. A newly listed file is added to
 * the batch, then inserted as a row, then selected, because the row number comes from the batch's
 * count. Quitting during work takes two steps: g_quit_after_stop is raised and a stop requested,
 * and the flag stays readable through cmd_quit_after_stop.
 */
#include "shell/winlayer/control.h"
#include "backends/quicktime/export/qt_export.h"
#include "shell/cmd.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/batch.h"
#include "backends/quicktime/qt_flatten.h"
#include "backends/quicktime/qt_media.h"
#include "engine/batch_log.h"
#include "platform/companion/winapi_dialogs.h"
#include "platform/quicktime/components.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"
#include "platform/toolbox/windows.h"
#include "settings/settings_file.h"
#include "shell/alert.h"
#include "shell/app.h"
#include "shell/prefs.h"
#include "shell/report.h"
#include "shell/cfg_report.h"
#include "processing/palette/ctable.h"
#include "engine/media.h"
#include "shell/stubs.h"
#include "shell/web.h"
#include "shell/trace.h"
#include "shell/window.h"
#include "shell/winlayer/generic_window.h"
#include "shell/winlayer/winshell.h"
#include "engine/batch_control.h"
#include "engine/process.h"

Boolean g_premiere_opening = 0;

namespace {

Boolean g_quit_after_stop = 0;

// Rates of the image-sequence dialog's pop-up, items 1 to 14.
const float kSequenceRates[] = {30, 25, 24, 15, 12, 10, 6, 2, 1, 0.5f, 1.0f / 3, 0.25f, 0.2f, 0.1f};

void begin_command() {
  win_process_set_status("");
  settings_save_if_modified();
}

void before_dialog() {
  cursor_set_busy(1);
  app_show_control_help();
}

// Recognises a batch by a 'Btch' resource in the file itself. A file without a readable resource
// fork counts as no batch.
bool fork_holds_batch_list(const FSSpec* file) {
  // Looked at read-only: a user's media file never gets a companion made or changed.
  SInt16 saved = CurResFile();
  SInt16 ref = FSpOpenResFile(file, fsRdPerm);
  if (ref <= 0) {
    UseResFile(saved);
    return false;
  }
  // Count1Resources looks only in the current resource file, which the open has just made this
  // one, so resources of other open files cannot give a false match. The earlier current file is
  // put back afterwards.
  bool batch = Count1Resources(FOUR_CC("Btch")) > 0;
  CloseResFile(ref);
  UseResFile(saved);
  return batch;
}

// Rows count from 0, so the item that brings the batch to three gets row 2. If batch_add fails, no
// row is inserted and the list is not written.
void add_and_select(const FSSpec* file, bool open_item) {
  if (batch_add(file, "", 0, 1) != noErr) return;
  win_process_set_port();
  SInt16 row = SInt16(batch_item_count() - 1);
  win_process_insert_row(row);
  win_process_select_row(1, row);
  batch_write_list();
  if (open_item) batch_omws(row, 0, 0);
}

}  // namespace

void cmd_clear_quit_after_stop() { g_quit_after_stop = 0; }
Boolean cmd_quit_after_stop() { return g_quit_after_stop; }

Boolean cmd_open_file_filter(const CInfoPBRec* info) {
  // A nonzero result hides the entry, so one without information is hidden as well.
  if (!info) return 1;
  if (info->ioFlFndrInfo.fdFlags & kIsInvisible) return 1;
  if (info->ioFlFndrInfo.fdCreator == FOUR_CC("MACS")) return 1;
  if (info->ioFlFndrInfo.fdType == FOUR_CC("APPL")) return 1;
  return 0;
}

// Pop-up items count from 1: item 3 is 24 frames a second, or 1572864, and item 10 is 0.5, or
// 32768. Values outside 1 to 14 give 0.
Fixed cmd_sequence_rate(SInt16 value) {
  if (value < 1 || value > 14) return 0;
  return Fixed(kSequenceRates[value - 1] * 65536.0f);
}

void cmd_new_batch() {
  begin_command();
  before_dialog();
  StandardFileReply reply{};
  // The first byte is the Pascal length, 15 for this text.
  unsigned char prompt[] = "\x0FNew batch name:";
  unsigned char empty[] = "";
  StandardPutFile(prompt, empty, &reply);
  cursor_set_busy(1);
  if (!reply.sfGood) return;
  // The source is disposed of only after the dialog is confirmed, so cancelling leaves it open.
  win_in_dispose();
  win_process_open_batch(&reply.sfFile);
}

void cmd_open() {
  trace_msg("cmd_open");
  begin_command();
  StandardFileReply reply{};
  win_process_get_open_file("Open", 1, 1, &reply);
  if (!reply.sfGood) {
    trace_msg("\xC3" "cmd_open");
    return;
  }
  win_in_dispose();
  FInfo info{};
  FSpGetFInfo(&reply.sfFile, &info);
  // A batch is known by its file type or by its resource, so one that has lost its type still
  // opens as a batch. The info starts zeroed, which leaves the decision to the resource when no
  // type can be read.
  if (info.fdType == FOUR_CC("BtCH") || fork_holds_batch_list(&reply.sfFile)) {
    cmd_open_batch_fsspec(&reply.sfFile);
    trace_msg("\xC3" "cmd_open");
    return;
  }
  // The question comes up only when more than one item would be lost; a single item is replaced
  // without asking.
  if (win_process_window() && !aevent_suppress_alerts() && !g_premiere_opening &&
      batch_item_count() > 1 &&
      !alert_yes_no("Opening a new file will clear existing file(s) from batch.")) {
    trace_msg("\xC3" "cmd_open");
    return;
  }
  win_process_clear_all();
  add_and_select(&reply.sfFile, true);
  trace_msg("\xC3" "cmd_open");
}

void cmd_open_sequence() {
  trace_msg("cmd_open_sequence");
  begin_command();
  before_dialog();
  StandardFileReply reply{};
  // The count of -1 asks for files of every type and leaves the choice to the filter.
  StandardGetFilePreview(cmd_open_file_filter, -1, nullptr, &reply);
  cursor_set_busy(1);
  if (!reply.sfGood) return;
  if (media_in_is_open()) {
    if (!win_process_window() && !aevent_suppress_alerts() && !g_premiere_opening &&
        !alert_yes_no("Opening a new file will close the current one."))
      return;
    win_out_dispose();
    win_in_dispose();
  }
  ComponentInstance importer = nullptr;
  // The importer serves only as a test that QuickTime can read the file as a picture, and is
  // closed at once. Error -2003 means no importer was found and gets its own message.
  OSErr err = GetGraphicsImporterForFile(&reply.sfFile, &importer);
  if (err == -2003) {
    report_error(-2003, "That file is not an image file.");
    return;
  }
  if (err) return;
  CloseComponent(importer);
  Fixed rate = 0;
  if (!cmd_ask_sequence_rate(&rate)) return;
  if (qt_media_open_movie_sequence(&reply.sfFile, rate)) return;
  // The sequence was opened just above, so the item is listed without being opened again.
  add_and_select(&reply.sfFile, false);
  trace_msg("\xC3" "cmd_open_sequence");
}

Boolean cmd_ask_sequence_rate(Fixed* rate) {
  SInt16 value = WINAPI_SequenceRateDialog(winshell_frame_hwnd());
  // Forced, because the dialog may have left a different cursor from the one recorded.
  app_update_cursor(1);
  // Values below 1 count as cancelled and leave the caller's rate untouched.
  if (value < 1) return 0;
  if (rate) *rate = cmd_sequence_rate(value);
  return 1;
}

void cmd_close() {
  WindowPtr front = FrontWindow();
  begin_command();
  if (!front) return;
  SInt32 kind = window_get_kind(front);
  // The button is flashed before the close, so the command looks like a press of that button.
  if (kind == kWindowSettings) control_flash_button(control_find_in_window(front, 1));
  if (kind == kWindowWizard) control_flash_button(control_find_in_window(front, 2));
  app_window_close(front);
}

void cmd_flatten() {
  begin_command();
  // An open source of kind 1 is saved under a new name. Otherwise the selected movies themselves
  // are replaced, which is why only that path asks.
  if (media_in_is_open() && media_in_kind() == 1) {
    qt_media_flatten_save_as();
    return;
  }
  if (alert_yes_no("This will flatten all selected movies, and replace the originals.  Continue?"))
    qtmedia_flat_list();
}

void cmd_save_palette() {
  Handle palette = nullptr;
  OSErr err = ctable_from_front_window(&palette);
  if (err || !palette) {
    report_error(err ? err : -1, "There is no palette in this media");
    if (palette) DisposeHandle(palette);
    return;
  }
  // The palette is the command's own copy, released on every path.
  struct releaser {
    Handle h;
    ~releaser() { DisposeHandle(h); }
  } release{palette};
  WindowPtr front = FrontDocumentWindow();
  std::string source;
  switch (window_get_kind(front)) {
    case kWindowSource: source = media_in_file_name(); break;
    case kWindowOutput: source = media_out_file_name(); break;
    default: return;
  }
  char name[256];
  // At most 20 characters of the source's name are used: "Holiday.mov" suggests "Holiday.mov
  // colors".
  std::snprintf(name, sizeof name, "%.20s colors", fspath_leaf(source).c_str());
  app_show_control_help();
  std::string folder = palettes_folder_path();
  SInt32 ok = WINAPI_GetSaveFileName(winshell_frame_hwnd(), winshell_instance(), name, "pic",
                                     folder.c_str(), 256);
  cursor_set_busy(1);
  if (!ok) return;
  FSSpec spec{};
  // Only a bad name ends the command here; a file that does not exist yet is no obstacle to
  // saving.
  if (NativePathNameToFSSpec(name, &spec, 0) == bdNamErr) return;
  // The writer replaces an existing file only once the new one is whole, so a
  // palette that cannot be saved leaves the old file and says so.
  if (ctable_save_bmp(&spec, palette) != 0)
    report_error(-1, "The palette could not be saved as a picture file");
}

void cmd_quit(Boolean ask) {
  // State 1 is the only one treated as idle.
  bool running = process_get_state() != 1;
  if (WindowPtr wiz = win_wizard_window()) control_flash_button(control_find_in_window(wiz, 2));
  if (WindowPtr set = win_set_window()) control_flash_button(control_find_in_window(set, 1));
  if (!running) {
    app_set_quit();
    return;
  }
  settings_save_if_modified();
  if (ask && !alert_yes_no("Quitting will stop the current compression.")) return;
  // Raised before the stop is requested, so it is already set if the stop completes within the
  // call.
  g_quit_after_stop = 1;
  cmd_suspend();
}

void cmd_start() {
  if (!process_can_start()) return;
  trace_msg("cmd_start");
  settings_save_if_modified();
  app_show_control_help();
  batch_start();
  trace_msg("\xC3" "cmd_start");
}

// A running export is only asked to stop, and the call returns without waiting for it. Other work
// is suspended here, provided process_can_stop agrees.
void cmd_suspend() {
  trace_msg("cmd_suspend");
  if (process_get_state() != 1 && process_export_running()) {
    process_export_request_stop();
    return;
  }
  if (!process_can_stop()) return;
  process_suspend(0);
  win_process_update_buttons();
  trace_msg("\xC3" "cmd_suspend");
}

void cmd_resume() {
  // With nothing to resume, the command still goes ahead if the process window exists and the
  // batch has an item.
  if (!process_can_resume() && (!win_process_window() || batch_item_count() == 0)) return;
  trace_msg("cmd_resume");
  settings_save_if_modified();
  if (win_in_window() && !win_in_at_full_size()) {
    win_in_sv_size(8);
    generic_window_invalidate(win_in_window(), 0);
    win_in_update(1, win_in_window());
    win_in_attach_controller();
  }
  win_out_dispose();
  // Both flags are settled before process_resume, so whatever it runs sees a resume and no pending
  // suspend.
  process_set_resuming(1);
  process_set_suspending(0);
  process_resume();
  trace_msg("\xC3" "cmd_resume");
}

void cmd_specify_settings() {
  trace_msg("cmd_specify_settings 1");
  // A lone item is selected first, so that the selection branch below can apply to it. The wizard
  // comes first, then a visible settings window, then the selection; with none of these nothing
  // opens.
  if (batch_item_count() == 1) win_process_select_single();
  trace_msg("cmd_specify_settings 2");
  if (win_wizard_window()) {
    trace_msg("cmd_specify_settings 2.5 (going to show the wizard)");
    winwiz_show();
    trace_msg("cmd_specify_settings 2.6 (shown the wizard)");
  } else if (win_set_visible()) {
    trace_msg("cmd_specify_settings 3");
    win_set_show();
  } else if (win_process_has_selection()) {
    trace_msg("cmd_specify_settings 4");
    if (g_prefs.settings_method == 1)
      win_set_select(11);
    else
      winwiz_show();
  }
}

void cmd_clear_media_status() { win_process_clear_status(); }

void cmd_save_log() { batch_save_log(); }

// A null file makes the command ask for one. The current source is disposed of beforehand, so
// cancelling that dialog leaves no source open.
void cmd_open_media_fsspec(FSSpec* file, SInt16 option1, SInt16 option2) {
  trace_msg("cmd_open_media_fsspec");
  if (batch_item_count() > 1) win_out_dispose();
  win_in_dispose();
  if (g_premiere_opening) media_set_open_mode(2);
  StandardFileReply reply{};
  if (!file) {
    before_dialog();
    StandardGetFilePreview(cmd_open_file_filter, -1, nullptr, &reply);
    if (!reply.sfGood) {
      cursor_set_busy(1);
      return;
    }
    // Points into the local reply, which lasts until the function returns.
    file = &reply.sfFile;
  }
  if (media_in_open(file, option1, option2) != noErr) {
    // The old source is already gone, so after a failed open the wizard is told that none is left.
    winwiz_source_closed();
  } else {
    win_process_update_buttons();
    winwiz_source_opened();
  }
  cursor_set_busy(1);
  trace_msg("\xC3" "cmd_open_media_fsspec");
}

void cmd_open_batch_fsspec(FSSpec* file) {
  if (!file) return;
  if (media_in_is_open()) {
    // Declining leaves both the open movie and the current batch as they were.
    if (!alert_yes_no("Opening a new batch will close the current movie.")) return;
    win_out_dispose();
    win_in_dispose();
  }
  win_process_open_batch(file);
}

void cmd_close_media() {
  begin_command();
  win_in_dispose();
  winwiz_source_closed();
}
