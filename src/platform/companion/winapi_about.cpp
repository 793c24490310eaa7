/*
 * Registers two window classes, creates windows and hands out their drawing contexts. The About
 * class passes clicks, keys, close requests and painting to two callbacks, kept in file-wide
 * pointers that the latest registration replaces. A class must be registered before a window of it
 * is created.
 */
#include "platform/companion/winapi_about.h"

namespace {

void (*g_dismiss)() = nullptr;
void (*g_paint)() = nullptr;

LRESULT splash_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, msg, wp, lp); }

LRESULT about_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_KEYDOWN:
    case WM_CLOSE:
      if (g_dismiss) g_dismiss();
      return 0;
    case WM_SYSCOMMAND:
      // Windows uses the low four bits itself, so they are masked off before comparing.
      if ((wp & 0xFFF0) == SC_CLOSE) {
        if (g_dismiss) g_dismiss();
        return 0;
      }
      break;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Needed even without a callback: it marks the window as painted, else WM_PAINT would keep
      // coming.
      BeginPaint(w, &ps);
      if (g_paint) g_paint();
      EndPaint(w, &ps);
      return 0;
    }
    default: break;
  }
  return DefWindowProcA(w, msg, wp, lp);
}

SInt32 register_once(const char* name, WNDPROC proc, void* instance) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = static_cast<HINSTANCE>(instance);
  wc.lpszClassName = name;
  // Registering a name twice fails, so an earlier registration is removed first.
  UnregisterClassA(name, nullptr);
  return RegisterClassA(&wc);
}

}  // namespace

SInt32 WINAPI_RegisterSplashWindowClass(void* instance) {
  return register_once("BXWinSplash", splash_proc, instance);
}

SInt32 WINAPI_RegisterAboutWindowClass(void* instance, void (*dismiss)(), void (*paint)()) {
  g_dismiss = dismiss;
  g_paint = paint;
  return register_once("BXWinAbout", about_proc, instance);
}

HWND WINAPI_CreateWindow(const char* class_name, const char* title, SInt32 style, SInt32 x,
                         SInt32 y, SInt32 width, SInt32 height, HWND parent, HMENU menu) {
  return CreateWindowExA(0, class_name, title, DWORD(style), x, y, width, height, parent, menu,
                         nullptr, nullptr);
}

HDC WINAPI_GetWindowDC(HWND w) { return GetDC(w); }
