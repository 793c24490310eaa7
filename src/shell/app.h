// Start-up and shut-down of the program, and its main loop.
#pragma once

#include "platform/toolbox/events.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/mactypes.h"
#include "platform/toolbox/windows.h"

#include <string>
#include <vector>

extern Boolean g_qtml_started;
extern Boolean g_no_space_check;
extern Boolean g_quit_requested;
extern Boolean g_main_loop_running;
extern Boolean g_foreground;
extern SInt16 g_app_resfile;
extern UInt16 g_mp_task_count;
extern UInt32 g_last_wait_tick;
extern SInt16 g_cursor_id;

int WinMain(void* instance, void* prev_instance, char* cmd_line, int show_cmd);
SInt16 generic_window_startup();
SInt16 init_system();
SInt16 app_check_valid_pc();
SInt16 app_init_program();
void app_init_windows();
void app_shutdown_windows();
void app_clean_up();
void app_set_quit();
[[noreturn]] void app_exit_now();
SInt16 app_open_document_proc(const FSSpec* file);
void app_qt_missing_alert();
SInt16 mp_init();

// The files named when the program was started (the process's arguments without
// the switches), and the files a second start handed over.
const std::vector<std::string>& app_start_files();
// Takes the next file a later start of the program handed over; false when none.
bool app_take_second_start_path(std::string* path);

// The main loop (one pass each call) and event dispatch.
void app_eventloop();
Boolean app_do_event(EventRecord* event);
void app_idle_work();
void app_null_event();
void app_do_key_event(EventRecord* event);
void app_front_window_key(EventRecord* event);
void app_do_activate(CGrafPtr window);
void app_do_deactivate(CGrafPtr window);
void app_do_high_level_event(EventRecord* event);
void app_update_cursor(Boolean force);
void app_open_fsspec(FSSpec* file, OSType type);
void app_install_ae_handlers();
