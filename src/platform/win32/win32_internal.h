// What the other stand-ins (ports, controls, the companion's drawing) need to reach
// behind a native window or device context. Platform-only.
#pragma once

#include <functional>
#include <string>

#include "platform/toolbox/mactypes.h"
#include "platform/win32/win32.h"

class QWidget;
class QImage;
class QFont;
class QString;
class QKeyEvent;
class QIcon;

// The Format_RGB32 surface a window's client area is drawn on (null for windows
// without one), kept the size of the client area.
QImage* win32_surface(HWND w);
// The widget that holds a window's client area (children and native controls go in it).
QWidget* win32_client_widget(HWND w);
HWND win32_window_of_widget(const QWidget* widget);

// Makes a window of a native control: `widget` becomes the client of a new child
// window of `parent` with the given class name.
// Keys typed into it reach its procedure as WM_KEYDOWN and WM_CHAR first; the
// procedure at the end of the chain hands them to the widget (Tab excepted).
HWND win32_wrap_widget(HWND parent, QWidget* widget, const char* class_name, UINT id);
// "EDIT" and "SCROLLBAR" children (`cls` in lower case); null for other classes.
HWND win32_create_builtin_control(const std::string& cls, const char* title, DWORD style, int x, int y,
                                  int width, int height, HWND parent, UINT id);
// Types a key into a native control as the keyboard would (for tests and the
// program's own key forwarding).
void win32_control_key(HWND w, int vkey, char ch, bool shift, bool ctrl);

// Device contexts over an image (memory contexts and the companion's surfaces).
HDC win32_dc_for_image(QImage* image);
void win32_dc_dispose(HDC dc);
QImage* win32_dc_image(HDC dc);
void win32_dc_set_font(HDC dc, HFONT font);
HFONT win32_dc_font(HDC dc);
COLORREF win32_dc_text_color(HDC dc);
void win32_dc_set_text_color(HDC dc, COLORREF color);
int win32_dc_bk_mode(HDC dc);
void win32_dc_set_bk_mode(HDC dc, int mode);

// The program's text bytes (Mac Roman, or UTF-8 file names) as Qt text.
QString win32_text_to_qt(const std::string& bytes);
// The virtual-key code of a Qt key (0 for keys the program never tests).
int win32_vkey_of(const QKeyEvent* e);
// The resource of the application's resource chain with that type and name.
Handle win32_named_resource(OSType type, const char* name);
// A window class's icon: the named 16 x 16 'cicn' with its mask as transparency;
// a null icon when there is none.
QIcon win32_named_icon(const char* name);
// A "SysListView32" child (report view).
HWND win32_create_list_view(const char* title, DWORD style, int x, int y, int width, int height,
                            HWND parent, UINT id);

// A window whose widget carries this property keeps its widget enabled (and its
// focus) while the program disables it: the property holds the enabled state and
// the widget ignores input while it is false.
inline constexpr const char* kSoftEnableProperty = "win32_soft_enable";

// A native control's font as the program gives it, and the fit of its text: a text
// wider than the room its control leaves is drawn in a narrower, then smaller, form
// of that font. The fit is made again when the control's size, text or value change.
void win32_set_control_font(QWidget* w, const QFont& font);
void win32_fit_control_text(QWidget* w);

// Fonts: handles for QFont values.
HFONT win32_font_create(int pixel_height, bool bold);
const QFont& win32_font(HFONT f);
void win32_font_delete(HFONT f);

// Saves a picture of the window as it shows on the screen (frame, menus and
// children included) as a PNG file.
bool win32_save_screenshot(HWND w, const std::string& path);

// Called after a window's surface has been drawn outside a paint, to show it.
void win32_surface_changed(HWND w);
// Part of a window's surface (surface coordinates) was drawn: the toolkit is handed
// it at the next flush to the screen.
void win32_surface_drawn(const QImage* surface, int left, int top, int right, int bottom);

// Hooks for the other stand-ins: called when a window is destroyed (before its
// widget goes), e.g. to release a port association.
void win32_on_destroy(std::function<void(HWND)> hook);
// Sends a power notice (WM_POWERBROADCAST with `notice`) to every frame window.
void win32_broadcast_power(WPARAM notice);
// Starts listening for the system's sleep and wake notices (once).
void win32_watch_power();
// Called when a window's surface was reallocated at a new size.
void win32_on_surface_resized(std::function<void(HWND)> hook);

// While it lives, input is being delivered: GetKeyState answers a key event's
// modifiers, or these modifiers, with GetMessagePos answering this screen position
// (which stays after it ends).
class win32_input_scope {
 public:
  explicit win32_input_scope(const QKeyEvent* e);
  win32_input_scope(bool shift, bool ctrl, POINT screen);
  ~win32_input_scope();
  win32_input_scope(const win32_input_scope&) = delete;
  win32_input_scope& operator=(const win32_input_scope&) = delete;

 private:
  bool was_valid_;
  int was_mods_;
};

// An image of an image list (null for an index it does not hold).
const QImage* win32_image_list_image(HIMAGELIST list, int index);

// A "SysTreeView32" child.
HWND win32_create_tree_view(const char* title, DWORD style, int x, int y, int width, int height,
                            HWND parent, UINT id);
