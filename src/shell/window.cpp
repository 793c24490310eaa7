/*
 * Keeps a fixed table that gives each registered window a kind, and routes window events by that
 * kind. A window enters with kind 0 and gets its real kind through window_set_kind; the
 * app_window_ dispatchers then look the kind up with the window's port current and call the module
 * concerned. A kind without a case in a dispatcher does nothing. The placement functions work on
 * the native window and convert between screen coordinates and the parent's client coordinates,
 * because MoveWindow expects the latter for a child.
 */
#include "shell/window.h"

#include <algorithm>

#include <cstdio>

#include "processing/video/gworld.h"
#include "shell/prefs.h"
#include "shell/alert.h"
#include "shell/stubs.h"
#include "shell/trace.h"
#include "shell/util/screen.h"
#include "shell/winlayer/generic_window.h"
#include "shell/winlayer/winshell.h"
#include "platform/companion/winapi_windows.h"

window_table g_window_table;
WindowPtr g_debug_window = nullptr;

// Free entries hold a null window, so a null argument must not be compared with them: it would
// match the first free entry. A miss is traced with the caller's code and answers -1.
SInt16 get_window_index(WindowPtr window, SInt16 caller_code) {
  for (SInt16 i = 0; i < kWindowTableSize; ++i)
    if (window && g_window_table.entries[i].window == window) return i;
  trace_printf("get_window_index: window not found (code=%d, win=%lx)", caller_code,
               static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window)));
  return -1;
}

// Kind 0 stands both for a window that is not in the table and for one whose kind has not been set
// yet.
SInt32 window_get_kind(WindowPtr window) {
  SInt16 i = get_window_index(window, 1);
  return i < 0 ? 0 : g_window_table.entries[i].kind;
}

// Has no effect on an unregistered window, so window_table_add has to come first.
void window_set_kind(WindowPtr window, SInt32 kind) {
  SInt16 i = get_window_index(window, 2);
  if (i >= 0) g_window_table.entries[i].kind = kind;
}

// Forgets the windows without closing them; app_close_all_windows needs the entries and so has to
// run before this.
void window_table_clear() {
  g_window_table = window_table{};
  generic_window_patterns_reset();
}

// The first free entry is taken and the kind starts at 0. With all 30 entries in use the window is
// not recorded, and window_get_kind then answers 0 for it.
void window_table_add(WindowPtr window) {
  for (auto& e : g_window_table.entries) {
    if (!e.window) {
      e.window = window;
      e.kind = 0;
      ++g_window_table.count;
      return;
    }
    if (e.window == window) return;
  }
}

void window_table_remove(WindowPtr window) {
  if (g_window_table.count == 0 || !window) return;
  // The loop goes on after a hit, so each entry that holds the window is cleared and counted down.
  // Entries are not shifted, which keeps the indices of the other windows valid.
  for (auto& e : g_window_table.entries) {
    if (e.window == window) {
      e.window = nullptr;
      e.kind = 0;
      --g_window_table.count;
    }
  }
}

namespace {

// Runs `fn` with `window` current; restores the previous port when asked.
template <typename Fn>
void with_port(WindowPtr window, bool restore, Fn fn) {
  CGrafPtr saved = nullptr;
  GDHandle saved_dev = nullptr;
  // The old port is read before the switch, since afterwards it could no longer be asked for.
  GetGWorld(&saved, &saved_dev);
  gworld_set(window, nullptr);
  fn(window_get_kind(window));
  // The key, deactivate and close dispatchers pass false and leave the window's port current; the
  // others come back to the saved port and device.
  if (restore) gworld_set(saved, saved_dev);
}

}  // namespace

void app_window_update(WindowPtr window) {
  if (!window) return;
  with_port(window, true, [&](SInt32 kind) {
    switch (kind) {
      case kWindowSource: win_in_update(1, window); break;
      case kWindowOutput: win_out_update(); break;
      case kWindowSettings: win_set_update(window); break;
      case kWindowProcess: win_process_update(1); break;
      case kWindowWizard: winwiz_update(); break;
      case kWindowPreview: win_preview_update(); break;
      case kWindowDebug: win_debug_update(); break;
      default: break;
    }
  });
}

void app_window_activate(WindowPtr window) {
  if (!window) return;
  with_port(window, true, [&](SInt32 kind) {
    switch (kind) {
      case kWindowSource: win_in_activate(); break;
      case kWindowOutput: win_out_activate(); break;
      case kWindowSettings: win_set_activate(); break;
      case kWindowProcess: win_process_activate(); break;
      case kWindowWizard: winwiz_activate(); break;
      case kWindowPreview: win_preview_activate(); break;
      default: break;
    }
  });
}

void app_window_key(WindowPtr window, EventRecord* event) {
  with_port(window, false, [&](SInt32 kind) {
    switch (kind) {
      case kWindowSource: win_in_key(window, event); break;
      case kWindowOutput: win_out_key(window, event); break;
      case kWindowSettings: win_set_keydown(window, event); break;
      case kWindowProcess: win_process_key(window, event); break;
      case kWindowWizard: winwiz_keydown(window, event); break;
      case kWindowPreview: win_preview_key(window, event); break;
      default: break;
    }
  });
}

void app_window_idle(WindowPtr window) {
  with_port(window, true, [&](SInt32 kind) {
    switch (kind) {
      case kWindowSource: win_in_idle(window); break;
      case kWindowOutput: win_out_idle(window); break;
      case kWindowSettings: win_set_idle(window); break;
      case kWindowProcess: win_process_idle(window); break;
      case kWindowWizard: winwiz_idle(window); break;
      case kWindowPreview: win_preview_idle(window); break;
      default: break;
    }
  });
}

void app_window_deactivate(WindowPtr window) {
  if (!window) return;
  with_port(window, false, [&](SInt32 kind) {
    switch (kind) {
      case kWindowSource: win_in_deactivate(window); break;
      case kWindowOutput: win_out_deactivate(window); break;
      case kWindowSettings: win_set_deactivate(window); break;
      case kWindowProcess: win_process_deactivate(window); break;
      case kWindowWizard: winwiz_deactivate(window); break;
      case kWindowPreview: win_preview_deactivate(window); break;
      default: break;
    }
  });
}

void app_window_close(WindowPtr window) {
  // A port whose native window is already gone is skipped, so its module's dispose routine is not
  // called for it.
  if (!window || !GetPortNativeWindow(window)) return;
  with_port(window, false, [&](SInt32 kind) {
    switch (kind) {
      case kWindowSource: win_in_dispose(); break;
      case kWindowOutput: win_out_dispose(); break;
      case kWindowSettings: win_set_dismiss(0); break;
      case kWindowProcess: win_process_dispose(window); break;
      case kWindowWizard: winwiz_dispose(); break;
      case kWindowPreview: win_preview_dispose(window); break;
      case kWindowDebug: win_debug_dispose(window); break;
      default: break;
    }
  });
  // Focus moves after the module has disposed of its window. From here the pointer is compared but
  // not followed.
  app_window_focus_other(window);
}

void app_window_save_place(WindowPtr window) {
  HWND native = GetPortNativeWindow(window);
  if (!window || !native) return;
  with_port(window, true, [&](SInt32 kind) {
    SInt32 fx = 0, fy = 0;
    // If either position cannot be read, the place stored earlier stays in the preferences.
    if (!winshell_frame_origin(&fx, &fy)) return;
    SInt32 wx = 0, wy = 0;
    if (!WINAPI_GetWindowPos(native, &wx, &wy)) return;
    // The place is relative to the frame, so it still fits when the frame opens elsewhere. Point
    // takes the vertical part first: a window at x 340, y 250 with the frame at x 300, y 200 is
    // stored as {50, 40}.
    Point place{SInt16(wy - fy), SInt16(wx - fx)};
    switch (kind) {
      case kWindowSource: g_prefs.place_source = place; break;
      case kWindowOutput: g_prefs.place_output = place; break;
      case kWindowSettings: g_prefs.place_settings = place; break;
      case kWindowProcess: g_prefs.place_process = place; break;
      case kWindowWizard: g_prefs.place_wizard = place; break;
      case kWindowPreview: g_prefs.place_preview = place; break;
      default: break;
    }
  });
}

void app_window_focus_other(WindowPtr window) {
  // The order is the priority: the output window gets the focus before the process window, and the
  // preview comes last. The first one that exists and is not `window` wins; with a null `window`
  // none is excluded.
  WindowPtr candidates[] = {win_out_window(),      win_process_window(), win_set_window(),
                            win_wizard_window(),   win_in_window(),      win_preview_window()};
  for (WindowPtr c : candidates) {
    if (!c || (window && c == window)) continue;
    // Drawing port and keyboard focus move together, so that drawing and typing go to the same
    // window.
    gworld_set(c, nullptr);
    winshell_set_focus(GetPortNativeWindow(c));
    return;
  }
}

void app_close_all_windows() {
  for (int i = kWindowTableSize - 1; i >= 0; --i) {
    // The entry is read afresh on each pass, so a window that an earlier close took out of the
    // table is skipped.
    WindowPtr w = g_window_table.entries[i].window;
    if (!w) continue;
    // The place has to be saved first, as it is read from the native window that the close
    // destroys.
    app_window_save_place(w);
    app_window_close(w);
  }
}

namespace {

// The window's title band in screen coordinates: from one pixel below the top of
// its outer frame to the top of its content, as wide as the content.
bool title_band(HWND native, Rect* band) {
  RECT outer{};
  if (!GetWindowRect(native, &outer)) return false;
  POINT content{0, 0};
  ClientToScreen(native, &content);
  // A client rectangle starts at 0,0, so client.right is the content's width. An outer top of 100
  // and a content top of 123 give a band from 101 to 123.
  RECT client{};
  GetClientRect(native, &client);
  *band = Rect{SInt16(outer.top + 1), SInt16(content.x), SInt16(content.y),
               SInt16(content.x + client.right)};
  return true;
}

}  // namespace

Boolean window_title_on_screen(WindowPtr window) {
  Rect band;
  if (!title_band(GetPortNativeWindow(window), &band)) return 0;
  for (GDHandle dev = GetDeviceList(); dev; dev = GetNextDevice(dev)) {
    // Devices that are not screens, or are switched off, do not count as places where a title can
    // be seen.
    if (!TestDeviceAttribute(dev, screenDevice) || !TestDeviceAttribute(dev, screenActive)) continue;
    Rect hit;
    // At least 32 by 10 pixels of the band must lie on a single screen, enough to take hold of
    // with the mouse. Parts on two screens are not added up: 20 pixels on each does not pass.
    if (SectRect(&band, &(*dev)->gdRect, &hit) && hit.right - hit.left >= 32 &&
        hit.bottom - hit.top >= 10)
      return 1;
  }
  return 0;
}

void window_ensure_visible(WindowPtr window) {
  HWND native = GetPortNativeWindow(window);
  if (!native || window_title_on_screen(window)) return;
  RECT r{};
  GetWindowRect(native, &r);
  // Children are placed in their parent's client coordinates.
  POINT origin{0, 0};
  if (HWND parent = GetParent(native)) ClientToScreen(parent, &origin);
  // The target is 10,110 on the screen, with the size kept. For a parent whose client area starts
  // at 200,150 the call gets -190,-40; without a parent the origin is 0,0.
  MoveWindow(native, 10 - origin.x, 110 - origin.y, r.right - r.left, r.bottom - r.top, 1);
}

Boolean window_content_fits_frame(WindowPtr window, SInt16 width, SInt16 height) {
  HWND native = GetPortNativeWindow(window);
  HWND parent = native ? GetParent(native) : nullptr;
  RECT area{}, outer{}, client{};
  // An MDI area without width or height gives nothing to measure against, so the content counts as
  // fitting.
  if (!parent || !GetClientRect(parent, &area) || area.right <= 0 || area.bottom <= 0) return 1;
  GetWindowRect(native, &outer);
  GetClientRect(native, &client);
  // What the title and borders add around the content. An outer size of 316 x 238 around a client
  // area of 300 x 200 gives 16 and 38, so a content of 640 x 480 needs an area of at least 656 x
  // 518.
  const int extra_w = (outer.right - outer.left) - client.right, extra_h = (outer.bottom - outer.top) - client.bottom;
  return width + extra_w <= area.right && height + extra_h <= area.bottom;
}

void window_keep_inside_frame(WindowPtr window) {
  HWND native = GetPortNativeWindow(window);
  HWND parent = native ? GetParent(native) : nullptr;
  RECT area{};
  if (!parent || !GetClientRect(parent, &area) || area.right <= 0 || area.bottom <= 0) return;
  RECT r{};
  GetWindowRect(native, &r);
  POINT origin{0, 0};
  ClientToScreen(parent, &origin);
  // The size is cut to the area before the position is worked out. Otherwise area.right - w could
  // be negative, and std::clamp needs its lower bound not to exceed the upper one.
  const int w = std::min<int>(r.right - r.left, area.right), h = std::min<int>(r.bottom - r.top, area.bottom);
  // In an area 800 wide, a window 300 wide at 600 moves to 500; one at -20 moves to 0.
  const int x = std::clamp<int>(r.left - origin.x, 0, area.right - w);
  const int y = std::clamp<int>(r.top - origin.y, 0, area.bottom - h);
  // MoveWindow is called when something differs, which spares a window already in place the
  // repaint.
  if (x != r.left - origin.x || y != r.top - origin.y || w != r.right - r.left || h != r.bottom - r.top)
    MoveWindow(native, x, y, w, h, 1);
}

void window_center_on_screen(WindowPtr window) {
  HWND native = GetPortNativeWindow(window);
  if (!native) return;
  SInt32 sw = 0, sh = 0;
  screen_get_size(&sw, &sh);
  RECT r{};
  GetWindowRect(native, &r);
  SInt32 w = r.right - r.left, h = r.bottom - r.top;
  POINT origin{0, 0};
  if (HWND parent = GetParent(native)) ClientToScreen(parent, &origin);
  // Centred across, but with a third of the spare height above it plus 30 pixels. On a 1024 x 768
  // screen a 400 x 300 window lands at 312,186, before the parent's origin is taken off.
  MoveWindow(native, (sw - w) / 2 - origin.x, (sh - h) / 3 + 30 - origin.y, w, h, 1);
  BringWindowToTop(native);
}

void win_debug_init() { g_debug_window = nullptr; }
void win_debug_update() {}
void win_debug_dispose(WindowPtr window) {
  generic_window_dispose(window);
  g_debug_window = nullptr;
}
