/*
 * Keeps the map from native windows to the ports that draw on their surfaces, and carries the
 * window calls across it. CreatePortAssociation fills the map and installs hooks that drop a port
 * when its window is destroyed, show what was drawn and follow a resized surface. Calls that take
 * a port find its window by searching the map, and do nothing or answer null, false or 0 when it
 * has none.
 */
#include "platform/toolbox/windows.h"

#include <map>
#include <string>

#include "platform/bytes.h"
#include "platform/quickdraw/qdsurface.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"
#include "platform/win32/win32_internal.h"

// Re-reads the surface of a port made over an image after the image changed size.
void qd_port_image_changed(CGrafPtr port);

namespace {

std::map<HWND, CGrafPtr>& ports() {
  static std::map<HWND, CGrafPtr> p;
  return p;
}

// The map is keyed by window, so this direction is a linear search. A null answer means the port
// was never associated or has already been released.
HWND native_of(CGrafPtr port) {
  for (auto& [w, p] : ports())
    if (p == port) return w;
  return nullptr;
}

// The hooks are global and look the window up at call time, so one installation serves every
// association.
void install_hooks() {
  static bool done = false;
  if (done) return;
  done = true;
  // A destroyed native window takes its port association with it.
  win32_on_destroy([](HWND w) {
    auto it = ports().find(w);
    if (it == ports().end()) return;
    CGrafPtr port = it->second;
    // The entry goes first, so no lookup can find a port that is being taken apart. The device
    // context is then detached from the port before it is disposed, and the port itself goes last.
    ports().erase(it);
    if (qd_dc* dc = qd_port_dc(port)) {
      qd_port_set_dc(port, nullptr);
      qd_dc_dispose(dc);
    }
    DisposePort(port);
  });
  // Drawing through a window's port shows where it drew.
  qd_on_image_drawn([](QImage* image, const Rect& r) { win32_surface_drawn(image, r.left, r.top, r.right, r.bottom); });
  win32_on_surface_resized([](HWND w) {
    auto it = ports().find(w);
    if (it != ports().end()) qd_port_image_changed(it->second);  // NOLINT
  });
}

}  // namespace

CGrafPtr CreatePortAssociation(HWND native, void*, long) {
  if (!IsWindow(native)) return nullptr;
  install_hooks();
  // A second call for the same window answers the port it already has, so the map never holds two
  // ports for one window.
  auto it = ports().find(native);
  if (it != ports().end()) return it->second;
  QImage* surface = win32_surface(native);
  if (!surface) return nullptr;
  CGrafPtr port = qd_port_new_on_image(surface);
  if (!port) return nullptr;
  // Native drawing (text through the companion library) goes through the port's
  // device context.
  qd_port_set_dc(port, qd_dc_new(port));
  ports()[native] = port;
  return port;
}

void DestroyPortAssociation(CGrafPtr port) {
  HWND w = native_of(port);
  if (!w) return;
  ports().erase(w);
  if (qd_dc* dc = qd_port_dc(port)) {
    qd_port_set_dc(port, nullptr);
    qd_dc_dispose(dc);
  }
  DisposePort(port);
}

HWND GetPortNativeWindow(CGrafPtr port) { return port ? native_of(port) : nullptr; }

CGrafPtr GetNativeWindowPort(HWND native) {
  auto it = ports().find(native);
  return it == ports().end() ? nullptr : it->second;
}

WindowPtr FrontWindow() {
  HWND frame = GetActiveWindow();
  // An associated MDI child counts as front when its parent reports it active. This is tried
  // before the active window, which would otherwise hide the child behind its frame.
  for (auto& [w, p] : ports()) {
    HWND client = GetParent(w);
    if (client && MdiGetActive(client) == w) return p;
  }
  return frame ? GetNativeWindowPort(frame) : nullptr;
}

void ShowHide(WindowPtr window, Boolean show) {
  if (HWND w = GetPortNativeWindow(window)) ShowWindow(w, show ? SW_SHOW : SW_HIDE);
}

void SelectWindow(WindowPtr window) {
  if (HWND w = GetPortNativeWindow(window)) BringWindowToTop(w);
}

void BeginUpdate(WindowPtr) {}
void EndUpdate(WindowPtr) {}

void InvalWindowRect(WindowPtr window, const Rect* r) {
  HWND w = GetPortNativeWindow(window);
  if (!w) return;
  if (r) {
    RECT n{r->left, r->top, r->right, r->bottom};
    InvalidateRect(w, &n, 0);
  } else {
    InvalidateRect(w, nullptr, 0);
  }
}

void ValidWindowRect(WindowPtr, const Rect*) {}

Boolean IsWindowVisible(WindowPtr window) {
  HWND w = GetPortNativeWindow(window);
  // The inner call passes an HWND, so it picks the native function and does not recurse.
  return w && IsWindowVisible(w) ? 1 : 0;
}

WindowPtr GetNewWindow(SInt16 id, void*, WindowPtr) {
  Handle h = GetResource(FOUR_CC("WIND"), id);
  if (!h || !*h) return nullptr;
  const Size size = GetHandleSize(h);
  const auto* b = reinterpret_cast<const uint8_t*>(*h);
  // The first test makes b[18], the title's length, readable; the second makes sure the title
  // itself is there. A five-letter title needs 24 bytes.
  if (size < 19 || size < 19 + b[18]) return nullptr;
  const int top = int16_t(bytes_get_u16be(b)), left = int16_t(bytes_get_u16be(b + 2));
  const int bottom = int16_t(bytes_get_u16be(b + 4)), right = int16_t(bytes_get_u16be(b + 6));
  const bool visible = bytes_get_u16be(b + 10) != 0;
  const std::string title(reinterpret_cast<const char*>(b + 19), b[18]);
  if (right <= left || bottom <= top) return nullptr;
  static const char* const kClass = "ToolboxWindow";
  static bool registered = false;
  // The window class is registered once; a failed registration leaves the flag false, so the next
  // call tries again.
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = kClass;
    registered = RegisterClassA(&wc) != 0;
  }
  HWND native = CreateWindowExA(0, kClass, title.c_str(), WS_CAPTION, left, top, right - left, bottom - top,
                                nullptr, nullptr, nullptr, nullptr);
  if (!native) return nullptr;
  // The window is created without a visible style and shown only after its port exists. If no port
  // can be made, the window is destroyed again.
  WindowPtr window = CreatePortAssociation(native, nullptr, 0);
  if (!window) {
    DestroyWindow(native);
    return nullptr;
  }
  if (visible) ShowWindow(native, SW_SHOW);
  return window;
}

void DisposeWindow(WindowPtr window) {
  HWND native = GetPortNativeWindow(window);
  if (!native) return;
  // The port is released first, which removes the map entry, so the destroy hook run by
  // DestroyWindow finds nothing to dispose a second time. The native handle had to be fetched
  // before this, while the lookup still worked.
  DestroyPortAssociation(window);
  DestroyWindow(native);
}
