// The registry of open program windows and the dispatchers that route a window's
// update, activation, keys, idle time and closing to the module that owns it.
#pragma once

#include "platform/toolbox/events.h"
#include "platform/toolbox/windows.h"

enum window_kind : SInt32 {
  kWindowSource = 1,
  kWindowOutput = 2,
  kWindowSettings = 4,
  kWindowProcess = 5,
  kWindowWizard = 6,
  kWindowPreview = 7,
  kWindowDebug = 10,
};

constexpr int kWindowTableSize = 30;

struct window_table_entry {
  WindowPtr window;
  SInt32 kind;
};

struct window_table {
  window_table_entry entries[kWindowTableSize];
  SInt16 count;
};
extern window_table g_window_table;

SInt16 get_window_index(WindowPtr window, SInt16 caller_code);
SInt32 window_get_kind(WindowPtr window);
void window_set_kind(WindowPtr window, SInt32 kind);
void window_table_clear();
void window_table_add(WindowPtr window);
void window_table_remove(WindowPtr window);

void app_window_update(WindowPtr window);
void app_window_activate(WindowPtr window);
void app_window_key(WindowPtr window, EventRecord* event);
void app_window_idle(WindowPtr window);
void app_window_deactivate(WindowPtr window);
void app_window_close(WindowPtr window);
void app_window_save_place(WindowPtr window);
void app_window_focus_other(WindowPtr window);
void app_close_all_windows();

// Placement on the screens.
Boolean window_title_on_screen(WindowPtr window);
void window_ensure_visible(WindowPtr window);
// Moves, and shrinks when it must, an MDI child so that it lies whole inside the
// frame's MDI area; a window already inside is left alone.
void window_keep_inside_frame(WindowPtr window);
// True when a content of width x height, with the window's title and borders,
// fits in the MDI area (always true for a window outside the frame).
Boolean window_content_fits_frame(WindowPtr window, SInt16 width, SInt16 height);
void window_center_on_screen(WindowPtr window);

// The debug window module: it has no opener; its hooks exist for the dispatch.
extern WindowPtr g_debug_window;
void win_debug_init();
void win_debug_update();
void win_debug_dispose(WindowPtr window);
