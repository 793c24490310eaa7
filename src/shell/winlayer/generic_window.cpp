/*
 * Opens and closes the program's child windows, each a native window paired with a port, and
 * paints their tiled backgrounds. Opening goes from a descriptor row to a native child, then to a
 * port and an entry in the window table; disposal removes the controls and the table entry before
 * it destroys the native window. Backgrounds are composed offscreen and copied everywhere except
 * over the exclusion rectangles, which callers register before drawing. That exclusion list and
 * the two cached pattern worlds are shared by all windows.
 */
#include "shell/winlayer/control.h"
#include "shell/winlayer/generic_window.h"

#include <cstring>

#include "processing/video/gworld.h"
#include "platform/companion/winapi_windows.h"
#include "platform/toolbox/gestalt.h"
#include "shell/prefs.h"
#include "shell/app.h"
#include "shell/alert.h"
#include "shell/draw.h"
#include "shell/stubs.h"
#include "shell/trace.h"
#include "shell/util/pict.h"
#include "shell/window.h"
#include "shell/winlayer/winshell.h"

// Lookup stops at the row with id -1, so that row must stay last. Ids, not slots, identify rows:
// two of them share slot 7.
const window_descriptor g_window_descriptors[] = {
    {kDescriptorAbout, 7, 0, "Brixel", 400, 340},
    {kDescriptorSettings, 2, 1, "", 636, 420},
    {kDescriptorDebug, 7, 1, "Debug Log", 275, 394},
    {kDescriptorSource, 4, 1, "Input", 400, 300},
    {kDescriptorOutput, 5, 1, "Output", 400, 300},
    {kDescriptorPreview, 6, 1, "Preview", 160, 120},
    {kDescriptorProcess, 1, 0, "", 450, 400},
    {kDescriptorWizard, 3, 1, "Settings Wizard", 602, 420},
    {-1, -1, 255, "", 0, 0},
};

namespace {

// Only the first g_exclusion_count entries count. They are in window coordinates but don't record
// which window, so the list must be cleared and refilled when another window's layout is drawn.
Rect g_exclusions[kMaxExclusions];
SInt16 g_exclusion_count = 0;
// Both worlds are loaded on first use; null means not loaded.
GWorldPtr g_pattern_tile = nullptr;
GWorldPtr g_pattern_buffer = nullptr;

const window_descriptor* find_descriptor(SInt32 id) {
  for (const window_descriptor* d = g_window_descriptors; d->id != -1; ++d)
    if (d->id == id) return d;
  return nullptr;
}

CGrafPtr current_port() {
  CGrafPtr port = nullptr;
  GDHandle dev = nullptr;
  GetGWorld(&port, &dev);
  return port;
}

// Expects `buffer` to be the current port, since the grey fallback paints into whatever port is
// current.
void win_pattern_fill(GWorldPtr buffer, RgnHandle region) {
  if (!g_pattern_tile) pict_load_gworld(&g_pattern_tile, SInt16(7000 + g_prefs.background_pattern));
  Rect bounds;
  GetPortBounds(buffer, &bounds);
  if (!g_pattern_tile) {
    // PaintRect takes no mask region, so the clip confines the grey to `region` and is put back
    // afterwards.
    RgnHandle saved = NewRgn();
    GetClip(saved);
    SetClip(region);
    RGBColor grey{0x8C63, 0x8C63, 0x8C63};
    RGBForeColor(&grey);
    PaintRect(&bounds);
    SetClip(saved);
    DisposeRgn(saved);
    ForeColor(blackColor);
    return;
  }
  // CopyBits tints its result with the port's colours; black on white keeps the tile's own
  // colours.
  ForeColor(blackColor);
  BackColor(whiteColor);
  Rect tile;
  GetPortBounds(g_pattern_tile, &tile);
  int16_t tw = int16_t(tile.right - tile.left), th = int16_t(tile.bottom - tile.top);
  // A zero step would keep the loops below from ever ending.
  if (tw <= 0 || th <= 0) return;
  // Edge tiles may overhang: with a 64-pixel tile and a width of 400, the last column starts at
  // 384 and the mask cuts it at 400.
  for (int16_t top = bounds.top; top < bounds.bottom; top = int16_t(top + th)) {
    for (int16_t left = bounds.left; left < bounds.right; left = int16_t(left + tw)) {
      Rect dst{top, left, int16_t(top + th), int16_t(left + tw)};
      CopyBits(GetPortBitMapForCopyBits(g_pattern_tile), GetPortBitMapForCopyBits(buffer), &tile,
               &dst, srcCopy, region);
    }
  }
}

// White goes on the right and bottom, grey on the left and top. The pen draws right of and below
// its point, hence the -1: a right edge of 50 puts the line in column 49.
void win_pattern_frame_sunken(const Rect& r) {
  RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
  RGBForeColor(&white);
  MoveTo(int16_t(r.right - 1), r.top);
  LineTo(int16_t(r.right - 1), int16_t(r.bottom - 1));
  LineTo(r.left, int16_t(r.bottom - 1));
  RGBColor grey{0x8000, 0x8000, 0x8000};
  RGBForeColor(&grey);
  PenMode(35);
  MoveTo(r.left, int16_t(r.bottom - 1));
  LineTo(r.left, r.top);
  LineTo(int16_t(r.right - 1), r.top);
  ForeColor(blackColor);
  PenMode(0);
}

void win_pattern_frames(GWorldPtr buffer) {
  Rect bounds;
  GetPortBounds(buffer, &bounds);
  SInt32 appearance = 0;
  if (Gestalt(FOUR_CC("appr"), &appearance) != noErr) {
    draw_frame_raised(&bounds);
    Rect inner = bounds;
    InsetRect(&inner, 1, 1);
    draw_frame_raised(&inner);
  }
  for (SInt16 i = 0; i < g_exclusion_count; ++i) {
    // Two nested frames surround each hole. For left 10 and right 50, the first draws columns 9
    // and 49, the second columns 8 and 50.
    Rect r = g_exclusions[i];
    r.top = int16_t(r.top - 1);
    r.left = int16_t(r.left - 1);
    win_pattern_frame_sunken(r);
    InsetRect(&r, -1, -1);
    win_pattern_frame_sunken(r);
  }
}

}  // namespace

// Returns null for an unknown descriptor, for a close box without a `close` routine, or when the
// native window or its port can't be made. On success the new window's port is left current.
WindowPtr generic_window_open(SInt32 kind, SInt32 descriptor_id, Boolean show,
                              window_routine update, window_routine close) {
  CheckWindowLayers();
  const window_descriptor* d = find_descriptor(descriptor_id);
  if (!d) return nullptr;
  if (d->has_close_box == 1 && !close) return nullptr;
  SInt16 width = d->width, height = d->height;
  // A saved size counts only if both its parts are nonzero. Slot 1 takes just the height from it,
  // keeping the descriptor's width.
  if (d->slot == 1) {
    Point sz = g_prefs.process_size;
    if (sz.h && sz.v) height = sz.v;
  } else if (d->slot == 2) {
    Point sz = g_prefs.settings_size;
    if (sz.h && sz.v) {
      width = sz.h;
      height = sz.v;
    }
  }
  HWND native = winshell_create_child(update, close, width, height, d->title, d->slot,
                                      d->has_close_box == 1);
  if (!native) return nullptr;
  WindowPtr window = CreatePortAssociation(native, nullptr, 0);
  if (!window) {
    // No port owns the native window yet, so it has to be destroyed here.
    DestroyWindow(native);
    return nullptr;
  }
  WINAPI_SetIcon(native, winshell_instance());
  // Equal minimum and maximum widths let the process window be resized in height only.
  if (kind == kWindowProcess)
    list_set_window_limits(win_process_min_height(), 9999, d->width, d->width);
  else if (kind == kWindowSettings)
    winshell_set_settings_limits(d->height, 9999, d->width, 9999);
  if (show) {
    gworld_set(window, nullptr);
    ShowReferencedWindow(window);
  }
  gworld_set(window, nullptr);
  // Registration comes after every failure exit, so none of them has a table entry to undo.
  window_table_add(window);
  window_set_kind(window, kind);
  return window;
}

void generic_window_dispose(WindowPtr window) {
  if (!window) return;
  // Focus moves elsewhere while the window and its controls still exist.
  if (current_port() == window) app_window_focus_other(window);
  CheckWindowLayers();
  control_dispose_window(window);
  window_table_remove(window);
  // The handle is read while the port still exists, as it is needed for the final destroy.
  HWND native = GetPortNativeWindow(window);
  DisposeWindowReference(window);
  // Destroying the native window releases its port association too.
  WINAPI_DestroyWindow(native);
  // Only the pointer value is compared here; the current port must not remain one that has been
  // destroyed.
  if (current_port() == window) SetGWorld(nullptr, nullptr);
}

void generic_window_activator(WindowPtr window, Boolean activate) {
  if (g_quit_requested) return;
  trace_msg("generic_window_activator");
  if (activate)
    app_window_activate(window);
  else
    app_window_deactivate(window);
  trace_msg("*generic_window_activator");
}

void generic_window_activate_native(HWND native, Boolean activate) {
  if (WindowPtr w = GetNativeWindowPort(native)) generic_window_activator(w, activate);
}

void generic_window_invalidate(WindowPtr window, Boolean erase) {
  if (!window) return;
  CGrafPtr saved = nullptr;
  GDHandle dev = nullptr;
  GetGWorld(&saved, &dev);
  // EraseRect draws in the current port, so the window's port is made current first and the
  // caller's is restored at the end.
  gworld_set(window, nullptr);
  Rect r;
  GetPortBounds(window, &r);
  if (erase) EraseRect(&r);
  InvalWindowRect(window, &r);
  WINAPI_InvalidateWindow(GetPortNativeWindow(window), 0, 0);
  gworld_set(saved, dev);
}

void generic_window_bring_to_top(WindowPtr window) {
  WINAPI_BringWindowToTop(GetPortNativeWindow(window));
}

Boolean generic_window_is_active(WindowPtr window) {
  return window && winshell_is_active_child(GetPortNativeWindow(window));
}

void generic_window_clear_exclusions() { g_exclusion_count = 0; }

// Adds a rectangle that win_pattern_draw leaves untouched, or returns -1 if it is null or the list
// is full. Unless the current port is one of the two windows tested below, the area is also erased
// there at once.
SInt16 generic_window_exclude_rect(const Rect* r) {
  if (!r || g_exclusion_count >= kMaxExclusions) return -1;
  g_exclusions[g_exclusion_count++] = *r;
  CGrafPtr port = current_port();
  if (port != win_set_window() && port != win_in_window()) EraseRect(r);
  return 0;
}

SInt16 generic_window_exclusion_count() { return g_exclusion_count; }

// Draws the background, the frames and then the caller's `draw` in an offscreen buffer, and copies
// the result to the window in one step. `draw` runs with the buffer as the current port.
void win_pattern_draw(WindowPtr window, void (*draw)(GWorldPtr buffer)) {
  if (!window) return;
  // An 8-bit screen gets a 16-bit buffer and a dithered copy; a screen of 16 bits or more gets a
  // 32-bit buffer and a plain copy.
  int16_t depth = int16_t(WINAPI_GetScreenBitDepth() < 16 ? 16 : 32);
  Rect bounds;
  GetPortBounds(window, &bounds);
  CGrafPtr saved = nullptr;
  GDHandle saved_dev = nullptr;
  GetGWorld(&saved, &saved_dev);
  GWorldPtr buffer = nullptr;
  if (NewGWorld(&buffer, depth, &bounds, nullptr, nullptr, 0) != noErr || !buffer) return;
  LockPixels(GetGWorldPixMap(buffer));
  SetGWorld(buffer, nullptr);
  RgnHandle paint = NewRgn();
  RgnHandle hole = NewRgn();
  if (!paint || !hole) {
    if (paint) DisposeRgn(paint);
    if (hole) DisposeRgn(hole);
    // The buffer is the current port, so the caller's port returns before the buffer is disposed
    // of.
    SetGWorld(saved, saved_dev);
    DisposeGWorld(buffer);
    return;
  }
  RectRgn(paint, &bounds);
  for (SInt16 i = 0; i < g_exclusion_count; ++i) {
    RectRgn(hole, &g_exclusions[i]);
    // Each hole is cut from the paint region, which masks both the tiling and the final copy, so
    // what the window shows there survives.
    DiffRgn(paint, hole, paint);
  }
  win_pattern_fill(buffer, paint);
  win_pattern_frames(buffer);
  if (draw) draw(buffer);
  SetGWorld(window, nullptr);
  // The window's colours are saved because the copy needs black on white.
  RGBColor fore, back;
  GetForeColor(&fore);
  GetBackColor(&back);
  ForeColor(blackColor);
  BackColor(whiteColor);
  CopyBits(GetPortBitMapForCopyBits(buffer), GetPortBitMapForCopyBits(window), &bounds, &bounds,
           depth == 16 ? ditherCopy : srcCopy, paint);
  RGBForeColor(&fore);
  RGBBackColor(&back);
  SetGWorld(saved, saved_dev);
  DisposeGWorld(buffer);
  DisposeRgn(paint);
  DisposeRgn(hole);
}

// The world stays owned by this cache and is disposed of when the pattern changes, so callers must
// ask again rather than keep the pointer.
GWorldPtr generic_window_pattern_buffer() {
  if (!g_pattern_buffer) pict_load_gworld(&g_pattern_buffer, SInt16(7100 + g_prefs.background_pattern));
  return g_pattern_buffer;
}

// Clearing the pointers makes the next draw load the pattern now set in the preferences. Windows
// that aren't open are null and are skipped by generic_window_invalidate.
void generic_window_patterns_changed() {
  if (g_pattern_tile) DisposeGWorld(g_pattern_tile);
  if (g_pattern_buffer) DisposeGWorld(g_pattern_buffer);
  g_pattern_tile = g_pattern_buffer = nullptr;
  for (WindowPtr w : {win_set_window(), win_process_window(), win_wizard_window(), win_in_window(),
                      win_out_window()})
    generic_window_invalidate(w, 0);
}

void generic_window_patterns_reset() {
  g_exclusion_count = 0;
  g_pattern_tile = nullptr;
  g_pattern_buffer = nullptr;
}

WindowPtr FrontDocumentWindow() { return FrontWindow(); }

// The native window is raised first; SelectWindow runs only if the Toolbox still has another
// window in front.
void SelectReferencedWindow(WindowPtr window) {
  generic_window_bring_to_top(window);
  if (window != FrontDocumentWindow()) SelectWindow(window);
}

void ShowReferencedWindow(WindowPtr window) {
  if (!window || GetWindowVisible(window)) return;
  CheckWindowLayers();
  ShowHide(window, 1);
}

void HideReferencedWindow(WindowPtr window) {
  if (!window || !GetWindowVisible(window)) return;
  ShowHide(window, 0);
}

// Only hides the window; generic_window_dispose then destroys it.
void DisposeWindowReference(WindowPtr window) {
  trace_msg("DisposeWindowReference GetWindowVisible");
  if (GetWindowVisible(window)) {
    trace_msg("DisposeWindowReference HideReferencedWindow");
    HideReferencedWindow(window);
  }
  trace_msg("DisposeWindowReference DestroyPortAssociation");
  trace_msg("DisposeWindowReference exit");
}

// A port without a native window counts as hidden.
Boolean GetWindowVisible(WindowPtr window) {
  HWND native = GetPortNativeWindow(window);
  return native && WINAPI_IsWindowVisible(native) ? 1 : 0;
}

void CheckWindowLayers() {}
