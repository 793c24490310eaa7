// Program windows: each is at once a port (for the program's drawing) and a native
// MDI child of the frame (for native messages), opened from one descriptor table.
#pragma once

#include "platform/quickdraw/quickdraw.h"
#include "platform/toolbox/windows.h"

using window_routine = void (*)();

struct window_descriptor {
  SInt32 id;
  SInt32 slot;
  UInt8 has_close_box;
  // Room for 30 characters and the terminating zero; a longer string literal in the table does not
  // compile.
  char title[31];
  SInt16 width;
  SInt16 height;
};
// Declared without a bound, so code that only includes this header cannot take the table's length
// with sizeof.
extern const window_descriptor g_window_descriptors[];

// Same underlying type as window_descriptor::id and the descriptor_id argument, so the values pass
// without a cast. They have gaps and are not listed in ascending order, so do not treat them as
// consecutive indexes.
enum : SInt32 {
  kDescriptorAbout = 1000,
  kDescriptorSettings = 3000,
  kDescriptorDebug = 19000,
  kDescriptorSource = 1500,
  kDescriptorOutput = 2000,
  kDescriptorPreview = 5000,
  kDescriptorProcess = 6000,
  kDescriptorWizard = 11000,
};

constexpr int kMaxExclusions = 20;

// A window_routine takes no arguments, so neither update nor close is told by the call itself
// which window it is meant for.
WindowPtr generic_window_open(SInt32 kind, SInt32 descriptor_id, Boolean show,
                              window_routine update, window_routine close);
void generic_window_dispose(WindowPtr window);
void generic_window_activator(WindowPtr window, Boolean activate);
void generic_window_activate_native(HWND native, Boolean activate);
void generic_window_invalidate(WindowPtr window, Boolean erase);
void generic_window_bring_to_top(WindowPtr window);
Boolean generic_window_is_active(WindowPtr window);
void generic_window_clear_exclusions();
SInt16 generic_window_exclude_rect(const Rect* r);
SInt16 generic_window_exclusion_count();
void win_pattern_draw(WindowPtr window, void (*draw)(GWorldPtr buffer));
GWorldPtr generic_window_pattern_buffer();
void generic_window_patterns_changed();
void generic_window_patterns_reset();

WindowPtr FrontDocumentWindow();
void SelectReferencedWindow(WindowPtr window);
void ShowReferencedWindow(WindowPtr window);
void HideReferencedWindow(WindowPtr window);
void DisposeWindowReference(WindowPtr window);
Boolean GetWindowVisible(WindowPtr window);
void CheckWindowLayers();
