// The Dynamic Preview window: one frame of the source at the Source window's time,
// processed with the setting being edited, without a job. A vertical split shows
// the before image on its left and the after image on its right; each side shows
// one stage (tap) of the processing chosen by its pair of check boxes, with the
// image's size in bytes under it. The picture is made when the window opens, by
// its Update button and by Ctrl+D.
#pragma once

#include "platform/quickdraw/quickdraw.h"
#include "platform/toolbox/events.h"
#include "platform/toolbox/windows.h"

// The stages a side can show.
enum : SInt16 {
  kPreviewTapSource = 1,      // the source frame as read
  kPreviewTapCompressed = 2,  // the source scaled to the display size, compressed
  kPreviewTapFiltered = 3,    // after the video filters
  kPreviewTapFilteredCompressed = 4,
};

// Reference ids of the window's controls.
enum : SInt32 {
  kPreviewSliderRef = 5101,
  kPreviewBeforeFilteredRef = 5102,
  kPreviewBeforeCompressedRef = 5103,
  kPreviewAfterFilteredRef = 5104,
  kPreviewAfterCompressedRef = 5105,
  kPreviewUpdateRef = 5106,
};

struct win_preview_record {
  WindowPtr window;  // null while closed
  SInt16 split;      // percent of the picture's width taken from the before image
  SInt32 slider;     // control table indexes
  SInt32 boxes[4];   // before filtered, before compressed, after filtered, after compressed
  SInt32 button;
  UInt8 dirty;
  UInt8 before_set, after_set;
  SInt32 before_bytes, after_bytes;
  Point labels[2];  // pens of the two byte counts
  Rect picture;     // where the picture lies in the window
};
extern win_preview_record g_win_preview;

void win_preview_init();
WindowPtr win_preview_window();
// Opens the window (or brings it forward) and renders; 0, -1, or the failing
// step's code.
SInt16 win_preview_show();
void win_preview_update();
SInt16 win_preview_refresh();
SInt16 win_preview_render();
// Copies `frame` into the side(s) showing `tap`; true when both sides are filled.
// A copy failure is answered through `status`.
bool win_preview_tap(SInt16 tap, GWorldPtr frame, SInt32 bytes, OSErr* status);
void win_preview_draw_split(Boolean labels);
void win_preview_draw_text(const char* text);
void win_preview_set_dirty();
void win_preview_idle(WindowPtr window);
void win_preview_update_cmd(intptr_t, intptr_t, intptr_t);
void win_preview_close();
void win_preview_dispose(WindowPtr window);
void win_preview_activate();
void win_preview_deactivate(WindowPtr window);
void win_preview_key(WindowPtr window, EventRecord* event);
// The tap a side shows for its pair of check boxes (filtered, compressed).
SInt16 win_preview_tap_of(bool filtered, bool compressed);
// The column of the picture where the after image begins.
SInt16 win_preview_split_column(SInt16 split, SInt16 width);
