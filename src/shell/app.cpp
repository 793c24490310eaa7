/*
 * Runs the program from start to exit. WinMain checks the system, reads the command line and
 * claims the single instance, then generic_window_startup does the rest: it initialises, adds the
 * start files to the batch, calls app_eventloop until g_quit_requested is set, and tears
 * everything down. A failure in app_init_program goes through the same flag, so the teardown still
 * runs, whereas a failure in app_check_valid_pc ends the process at once. Files from a later start
 * wait in g_second_start_paths until app_take_second_start_path removes them.
 */
#include "backends/quicktime/alternates/multi_movie.h"
#include "shell/winlayer/keys.h"
#include "shell/winlayer/control.h"
#include "shell/app.h"

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/app_main.h"
#include "platform/companion/winapi.h"
#include "platform/companion/winapi_windows.h"
#include "platform/single_instance.h"
#include "platform/toolbox/components.h"
#include "platform/toolbox/gestalt.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/osutils.h"
#include "platform/toolbox/process.h"
#include "platform/toolbox/resources.h"
#include "platform/toolbox/sound_output.h"
#include "processing/audio/audio.h"
#include "processing/video/vid_scale.h"
#include "settings/settings_store.h"
#include "processing/palette/quant.h"
#include "settings/settings_hooks.h"
#include "shell/prefs.h"
#include "shell/prefs_hooks.h"
#include "shell/report.h"
#include "shell/menu.h"
#include "engine/batch.h"
#include "shell/about.h"
#include "shell/alert.h"
#include "shell/cmd.h"
#include "shell/web.h"
#include "processing/palette/ctable.h"
#include "engine/media.h"
#include "shell/stubs.h"
#include "shell/trace.h"
#include "shell/util/cursor.h"
#include "shell/winlayer/generic_window.h"
#include "shell/window.h"
#include "shell/winlayer/app_process.h"
#include "shell/winlayer/winshell.h"
#include "engine/compress.h"
#include "engine/process.h"
#include "engine/windows/win_process.h"
#include "platform/companion/avi_lib.h"
#include "platform/toolbox/macerrors.h"

Boolean g_qtml_started = 0;
Boolean g_no_space_check = 0;
// Looked at between passes of the main loop, so setting it lets the current pass finish.
// app_set_quit, a failed initialisation and a posted Win32 quit all set it.
Boolean g_quit_requested = 0;
Boolean g_main_loop_running = 0;
Boolean g_foreground = 0;
SInt16 g_app_resfile = 0;
UInt16 g_mp_task_count = 0;
UInt32 g_last_wait_tick = 0;
SInt16 g_cursor_id = 0;

namespace {

const char* const kRegistryKey = "Software\\Orvalis\\Support\\";

std::vector<std::string> g_start_files;
std::deque<std::string> g_second_start_paths;

// An entry that is missing or cannot be read counts as off, the same as a stored 0.
bool registry_flag(const char* name) {
  SInt32 value = 0;
  return WINAPI_GetRegistryEntry(kRegistryKey, name, &value) == 0 && value != 0;
}

// The process's arguments are the command line: each is one path or one switch.
void take_command_line(Boolean* no_space, Boolean* debug) {
  g_start_files.clear();
  for (const std::string& arg : platform_arguments()) {
    // Switches must match exactly, case included; whatever else is given, "-Debug" for instance,
    // is kept as a path.
    if (arg == "-nospace")
      *no_space = 1;
    else if (arg == "-debug")
      *debug = 1;
    else
      g_start_files.push_back(arg);
  }
}

// A later start's files, handed over through the single-instance socket, reach the
// Process window through message 0x553 and its event.
void second_start(const std::vector<std::string>& paths) {
  for (const std::string& p : paths) {
    trace_printf("second start: %.200s", p.c_str());
    // Queued before the message is posted, so the path is there when the message is handled. Each
    // path gets its own message. With no frame window yet nothing is posted, and the path stays in
    // the queue.
    g_second_start_paths.push_back(p);
    if (HWND frame = winshell_frame_hwnd()) PostMessageA(frame, kMsgSecondStart, 0, 0);
  }
  if (HWND frame = winshell_frame_hwnd()) ShowWindow(frame, SW_SHOWNORMAL);
}

void add_start_files() {
  for (const std::string& path : g_start_files) {
    FSSpec spec{};
    OSErr err = NativePathNameToFSSpec(path.c_str(), &spec, 0);
    // A path too long for a file specification is refused by name, never cut.
    if (err == bdNamErr) win_process_report_long_path(path);
    if (err != noErr) continue;
    // A file the batch refuses gets no row, and the loop goes on with the next. After a successful
    // add the new item is the last one, hence the row below.
    if (batch_add(&spec, "", 0, 1) != noErr) continue;
    SInt16 row = SInt16(batch_item_count() - 1);
    win_process_insert_row(row);
    win_process_select_row(1, row);
  }
}

void alert_box(const char* text, UINT flags) {
  MessageBoxA(nullptr, text, kProductName, flags);
}

}  // namespace

const std::vector<std::string>& app_start_files() { return g_start_files; }

bool app_take_second_start_path(std::string* path) {
  // Paths come out in the order they arrived; when there are none, `path` is left as it was.
  if (g_second_start_paths.empty()) return false;
  *path = g_second_start_paths.front();
  g_second_start_paths.pop_front();
  return true;
}

int WinMain(void* instance, void*, char*, int) {
  WINAPI_OSVersion os{};
  WINAPI_GetOSVersionInfo(&os);
  if (os.major < 4) {
    alert_box("This application requires Windows 95 or higher", MB_ICONSTOP | MB_OK);
    return -1;
  }
  if (WINAPI_GetScreenBitDepth() < 8) {
    int answer = MessageBoxA(nullptr,
                             "This application requires that your screen be in 256-color mode or "
                             "greater.   Press Ok to continue regardless.",
                             kProductName, MB_OKCANCEL);
    // A low colour depth is only a warning: the program goes on unless the user cancels.
    if (answer == IDCANCEL) return -1;
  }
  Boolean no_space = 0, debug = 0;
  take_command_line(&no_space, &debug);
  // Follows take_command_line because the claim passes the start files along. When another
  // instance already holds the claim, this one ends with 0, before any window or library is set
  // up.
  if (!single_instance_claim(platform_program_folder(), g_start_files, second_start)) return 0;
  winshell_clear(static_cast<HINSTANCE>(instance));
  report_use_windows();
  if (!g_qtml_started) g_qtml_started = 1;
  keys_clear_subclassed();
  AVI_init();
  // The registry entry and the switch have equal weight: either one turns the option on, and
  // neither can turn the other off. The same goes for tracing.
  g_no_space_check = registry_flag("no_space_check") || no_space;
  g_debug_trace = registry_flag("cdebug") || debug;
  if (g_debug_trace) {
    WINAPI_DebugFile_Clear();
    // A traced run begins with an empty batch, since add_start_files will find nothing here.
    g_start_files.clear();
  }
  if (g_qtml_started) {
    generic_window_startup();
    WINAPI_DebugFile_Add("calling DeInitializeMacBasedApp");
    if (!WINAPI_IsWindowsNT()) WINAPI_DebugFile_Add("calling TerminateQTML");
  } else {
    app_qt_missing_alert();
  }
  // Held until the main loop and the teardown are over, so a start during shutdown still meets a
  // claimed instance.
  single_instance_release();
  AVI_exit();
  WINAPI_DebugFile_Add("Successful exit");
  return 0;
}

SInt16 generic_window_startup() {
  g_cursor_id = 0;
  g_app_resfile = 0;
  g_last_wait_tick = 0;
  g_main_loop_running = 0;
  about_clear_state();
  ProcessSerialNumber psn{};
  OSErr err = GetCurrentProcess(&psn);
  if (err) return err;
  FSSpec app_spec{};
  ProcessInfoRec info{};
  info.processInfoLength = 60;
  // The process information is written through this pointer, so the local specification receives
  // the program's own file, which is opened next as the resource file.
  info.processAppSpec = &app_spec;
  app_get_process_info(&psn, &info);
  // Opened ahead of the checks in init_system because alert_info_res takes its messages from
  // g_app_resfile.
  g_app_resfile = FSpOpenResFile(&app_spec, fsCurPerm);
  g_last_wait_tick = 0;
  g_main_loop_running = 0;
  init_system();
  app_install_ae_handlers();
  aevent_install();
  trace_msg("generic_window_startup");
  snd_set_trace_hook(trace_msg);
  window_table_clear();
  control_table_init();
  dlg_filter_init();
  // On failure the loop below is never entered, but the start files are still added and the whole
  // teardown is run.
  if (app_init_program() != 0) g_quit_requested = 1;
  add_start_files();
  cursor_set_busy(1);
  g_main_loop_running = 1;
  while (!g_quit_requested) {
    app_eventloop();
    // Turns a quit posted to the Win32 queue into the program's own flag, so both ways of quitting
    // share one teardown.
    if (Win32QuitPosted()) g_quit_requested = 1;
  }
  g_main_loop_running = 0;
  // Windows are closed while the modules and the control table still exist; the table, set up
  // before any window, is freed after app_clean_up.
  app_close_all_windows();
  app_clean_up();
  control_table_free();
  trace_msg("hi_shutdown ");
  dlg_filter_exit();
  trace_msg("hi_stuff_shutdown");
  return 0;
}

SInt16 init_system() {
  cursor_set_arrow();
  cursor_set_busy(0);
  trace_msg("init_system");
  if (app_check_valid_pc() != 0) app_exit_now();
  g_foreground = 1;
  return 0;
}

SInt16 app_check_valid_pc() {
  trace_msg("> app_check_valid_pc ");
  SInt32 version = 0;
  OSErr err = Gestalt(FOUR_CC("qtim"), &version);
  // Compared unsigned, so a value with its top bit set counts as large, not negative. The major
  // version is in the top byte: 0x02500000 is refused, 0x03000000 passes.
  if (err || UInt32(version) < 0x03000000u) {
    report_error_res(err, 1004);
    return -1;
  }
  ComponentDescription want{FOUR_CC("imco"), FOUR_CC("cvid"), FOUR_CC("appl"), 0, 0};
  // Finding this one image compressor is taken as proof that the authoring components are
  // installed.
  if (!FindNextComponent(nullptr, &want)) {
    SysBeep(1);
    alert_info("Can't find QuickTime Authoring components.  Make sure the QuickTime Authoring "
               "extension is installed.");
    return -1;
  }
  if (SInt16 code = audio_init()) {
    report_error(code, "Unable to initialize audio processor. SoundManager 3.3 (or later) required.");
    return -999;
  }
  if (WINAPI_IsModuleOnReadOnlyMedia(winshell_instance())) {
    report_error_res(0, 1009);
    return -1;
  }
  trace_msg("< app_check_valid_pc ");
  return 0;
}

SInt16 app_init_program() {
  trace_msg("> app_init_program ");
  cursor_set_busy(0);
  if (FreeMem() < 2000000) {
    alert_info("QuickTime requires a minimum of 2 megabytes of free system RAM to operate.  "
               "Please free up some system memory and/or reboot");
    return -1;
  }
  mp_init();
  trace_msg("app_init_program");
  cmd_clear_quit_after_stop();
  g_movies_started = 0;
  prefs_hooks_install();
  // Must precede app_init_windows, which places the frame from g_prefs.
  prefs_init();
  if (SInt16 code = process_init()) {
    report_error(code, "Cannot set up for processing");
    return -999;
  }
  batch_init();
  kelvo_init();
  kelvo_start();
  // A nonzero answer from the splash ends initialisation before any program window is made, and
  // the caller then quits.
  if (SInt16 code = about_cmd(1)) return code;
  app_init_windows();
  cursor_set_busy(0);
  multi_movie_init();
  trace_msg("multi_movie_init done");
  compress_init();
  trace_msg("compress_init done");
  media_init();
  trace_msg("media_init done");
  settings_init();
  trace_msg("settings_init done");
  video_scale_init();
  trace_msg("video_scale_init done");
  ctable_init();
  g_settings_hooks.quant_palette_needed = quant_palette_needed;
  trace_msg("ctable_init done");
  kelvo_ready_to_display();
  trace_msg("kelvo_ready_to_display done");
  win_process_set_status("");
  trace_msg("< app_init_program ");
  return 0;
}

void app_init_windows() {
  // The frame comes back as it was left: maximised, or at its remembered normal place.
  const SInt32 show = g_prefs.prefs_frame_state == 1 ? SW_SHOWNORMAL : SW_SHOWMAXIMIZED;
  // Only a stored state of 1 opens the frame at its normal size; any other value maximises it. The
  // remembered rectangle is passed either way.
  winshell_create_frame(show, g_prefs.prefs_frame_left, g_prefs.prefs_frame_top,
                        g_prefs.prefs_frame_width, g_prefs.prefs_frame_height, kProductName);
  winshell_set_app_callback(1, app_do_command);
  winshell_set_app_callback(2, [](SInt32, SInt32, SInt32) { adjust_menus(); });
  winshell_set_app_callback(3, app_frame_resized);
  winshell_set_app_callback(4, app_frame_moved);
  winshell_set_exit_command(kExitCommand);
  win_debug_init();
  win_in_init();
  win_out_init();
  win_process_init();
  initialize_menus();
  trace_msg("initialize_menus done");
  win_set_init();
  trace_msg("win_set_init done");
  win_wizard_init();
  trace_msg("win_wizard_init done");
  win_preview_init();
  trace_msg("win_preview_init done");
}

void app_shutdown_windows() {
  win_set_shutdown();
  win_in_shutdown();
  win_out_shutdown();
}

void app_clean_up() {
  WindowPtr front = FrontDocumentWindow();
  // Testing `front` first matters when no document is open: two null pointers would otherwise
  // compare equal and dismiss a settings window that is not there.
  if (front && front == win_set_window()) win_set_dismiss(0);
  win_out_dispose();
  win_in_dispose();
  app_shutdown_windows();
  // Processing stops once the windows are disposed of, and settings and preferences go after it.
  // Media is shut down before compression, the reverse of their order in app_init_program.
  process_shutdown();
  settings_shutdown();
  prefs_exit();
  kelvo_hook();
  kelvo_exit();
  media_shutdown();
  compress_shutdown();
  trace_msg("< app_clean_up ");
}

void app_set_quit() {
  cursor_set_busy(0);
  g_quit_requested = 1;
}

// Does not return to the caller, so the teardown in generic_window_startup and the end of WinMain
// are not run.
void app_exit_now() { std::exit(0); }

SInt16 app_open_document_proc(const FSSpec* file) {
  FInfo info{};
  // app_open_fsspec takes a pointer it may write through, so it gets a copy and the caller's
  // specification stays unchanged.
  FSSpec copy = *file;
  OSErr err = FSpGetFInfo(&copy, &info);
  // Leaves before aevent_begin, so a file that cannot be read does not leave alerts suppressed.
  if (err) return err;
  aevent_begin();
  app_open_fsspec(&copy, info.fdType);
  aevent_end();
  return 0;
}

void app_qt_missing_alert() {
  WINAPI_DebugFile_Add("QTmissing");
  MessageBoxA(nullptr,
              "QuickTime 3.0 or later is required.  If you don't have QuickTime installed, you "
              "may get it free from your system's software repository.",
              "QuickTime Initialization Error", MB_ICONSTOP | MB_OK);
}

SInt16 mp_init() {
  trace_msg("mp_init");
  g_mp_task_count = 1;
  trace_msg("\xC3mp_init");
  return 0;
}
