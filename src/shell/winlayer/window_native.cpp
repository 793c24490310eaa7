/*
 * Resolves a Toolbox window to its native one to read or set its title or raise it; without a
 * native window, reading gives an empty title and the other calls do nothing.
 */
#include "shell/winlayer/window_native.h"

#include <cstring>

#include "platform/companion/winapi_windows.h"

void window_get_title_cstr(WindowPtr window, char* out) {
  out[0] = 0;
  HWND native = window ? GetPortNativeWindow(window) : nullptr;
  if (native) GetWindowTextA(native, out, 256);
}

void window_set_title_cstr(WindowPtr window, const char* text) {
  HWND native = window ? GetPortNativeWindow(window) : nullptr;
  if (!native || !text) return;
  const char* slash = std::strrchr(text, '/');
  const char* leaf = slash ? slash + 1 : text;
  char title[256];
  size_t n = std::strlen(leaf);
  // A 300-byte leaf keeps its first 255 bytes, which leaves title[255] for the terminator.
  if (n > 255) n = 255;
  std::memcpy(title, leaf, n);
  title[n] = 0;
  SetWindowTextA(native, title);
}

void window_bring_to_top(WindowPtr window) {
  HWND native = window ? GetPortNativeWindow(window) : nullptr;
  if (native) WINAPI_BringWindowToTop(native);
}
