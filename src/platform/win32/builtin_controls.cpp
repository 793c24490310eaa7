// The system's own window classes "EDIT", "STATIC" and "SCROLLBAR" as native widgets.
// A static text is a read-only field without a frame, so that it takes its text the
// way an edit field does.
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalBlocker>

#include "platform/win32/win32_internal.h"

// Turns a lower-case window class name into a Qt widget wrapped as a window handle, leaving list
// and tree views to their own creators. Text and scroll messages are set up only after wrapping,
// because both need the handle. A scroll bar reports user movement to its parent through
// WM_VSCROLL, while the ScrollBar_ functions work on the same widget without sending anything
// back. An unknown class gives null.
HWND win32_create_builtin_control(const std::string& cls, const char* title, DWORD style, int x, int y,
                                  int width, int height, HWND parent, UINT id) {
  if (cls == "syslistview32") return win32_create_list_view(title, style, x, y, width, height, parent, id);
  if (cls == "systreeview32") return win32_create_tree_view(title, style, x, y, width, height, parent, id);
  QWidget* widget = nullptr;
  const char* name = nullptr;
  if (cls == "edit") {
    auto* e = new QLineEdit;
    e->setFrame(style & WS_BORDER);
    if (style & ES_PASSWORD) e->setEchoMode(QLineEdit::Password);
    widget = e;
    name = "EDIT";
  } else if (cls == "static") {
    auto* e = new QLineEdit;
    e->setFrame(false);
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    e->setStyleSheet("background: transparent");
    widget = e;
    name = "STATIC";
  } else if (cls == "scrollbar") {
    auto* s = new QScrollBar((style & SBS_VERT) ? Qt::Vertical : Qt::Horizontal);
    widget = s;
    name = "SCROLLBAR";
  } else {
    return nullptr;
  }
  widget->setGeometry(x, y, std::max(width, 0), std::max(height, 0));
  HWND w = win32_wrap_widget(parent, widget, name, id);
  // No window took the widget over, so it is still ours to free.
  if (!w) {
    delete widget;
    return nullptr;
  }
  if (auto* s = qobject_cast<QScrollBar*>(widget)) {
    auto send = [w, parent](int code, int v) {
      SendMessageA(parent, WM_VSCROLL, WPARAM(MAKELPARAM(code, v)), reinterpret_cast<LPARAM>(w));
    };
    QObject::connect(s, &QScrollBar::valueChanged, s, [s, send](int v) {
      // A drag sends only SB_THUMBTRACK until the release reports the final position. An arrow or
      // page step has no such release, so it sends position and end together.
      if (s->isSliderDown()) {
        send(SB_THUMBTRACK, v);
        return;
      }
      send(SB_THUMBPOSITION, v);
      send(SB_ENDSCROLL, v);
    });
    QObject::connect(s, &QScrollBar::sliderReleased, s, [s, send] {
      send(SB_THUMBPOSITION, s->value());
      send(SB_ENDSCROLL, s->value());
    });
  }
  if (title && *title) SetWindowTextA(w, title);
  if (style & WS_VISIBLE) widget->show();
  else widget->hide();
  return w;
}

namespace {
QScrollBar* scroll_bar_of(HWND w) { return qobject_cast<QScrollBar*>(win32_client_widget(w)); }
}  // namespace

BOOL ScrollBar_SetRange(HWND w, int min, int max, int page) {
  QScrollBar* s = scroll_bar_of(w);
  if (!s) return 0;
  // Unblocked, a range that moves the value would reach the parent as if the user had scrolled.
  QSignalBlocker quiet(s);
  // An empty or reversed range collapses: 0 to -1 becomes 0 to 0, and the bar is disabled.
  s->setRange(min, max > min ? max : min);
  s->setPageStep(page > 0 ? page : 1);
  s->setEnabled(max > min);
  return 1;
}

BOOL ScrollBar_SetPos(HWND w, int pos) {
  QScrollBar* s = scroll_bar_of(w);
  if (!s) return 0;
  QSignalBlocker quiet(s);
  // Qt clamps the value: 120 on a 0 to 100 bar gives 100.
  s->setValue(pos);
  return 1;
}

int ScrollBar_GetPos(HWND w) {
  QScrollBar* s = scroll_bar_of(w);
  return s ? s->value() : 0;
}
