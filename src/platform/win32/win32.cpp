/*
 * Serves Win32 window, message, menu and painting calls with Qt widgets. Each window is a record
 * holding a procedure, an outer widget and a client widget; Qt events become synchronous messages
 * to that procedure, and posted messages take Qt's event queue first. The program draws into an
 * image kept with the window, and paint events copy it to the screen. Records are listed while
 * alive, and calls test a handle against that list before using it. Since a procedure may destroy
 * its window, code that goes on after sending a message must test again.
 */
#include "platform/win32/win32.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractButton>
#include <QLayout>
#include <QMainWindow>
#include <QRect>
#include <QRegion>
#include <QPaintEvent>
#include <QScreen>
#include <QWindow>
#include <QPixmap>
#include <QIcon>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

#include "platform/bytes.h"
#include "platform/responder.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"
#include "platform/toolbox/text_encoding.h"
#include "platform/win32/win32_internal.h"

namespace {

// The kind decides which messages a window hears and from where: frames get the activation and
// power notices, plain windows get WM_SIZE from their client widget, and controls take their text
// through the widget itself.
enum class wkind { plain, frame, mdi_client, mdi_child, status_bar, control };

// A registered class with its own copies of the class and menu names. The icon name inside wc
// stays the caller's pointer and is read when a frame is created, so it must remain valid until
// then.
struct class_info {
  WNDCLASSA wc{};
  std::string name;
  std::string menu_name;
};

}  // namespace

// A menu as the program sees it. The toolkit's menus are built from these items and thrown away
// again, so changes must be made here to last.
struct HMENU__ {
  struct item {
    UINT flags = 0;
    unsigned id = 0;
    std::string text;
    // Set for items with MF_POPUP. The item owns it: DestroyMenu frees pop-ups along with the menu
    // that holds them.
    HMENU popup = nullptr;
  };
  std::vector<item> items;
  bool is_bar = false;
  HWND owner = nullptr;  // frame whose bar shows it
};

struct HFONT__ {
  QFont font;
};

// A drawing context: a target image plus the font, colour and mode in use. It owns neither image
// nor font; the image is a window's surface or one lent by a caller.
struct HDC__ {
  QImage* image = nullptr;
  HWND hwnd = nullptr;
  HFONT font = nullptr;
  // Marks the context that GetDC keeps with its window, which win32_dc_dispose must leave alone;
  // DestroyWindow frees it.
  bool owned_by_window = false;
  COLORREF text_color = 0;
  int bk_mode = OPAQUE;
};

// The paths of one drop. It is created for WM_DROPFILES and lives until the receiver calls
// DragFinish.
struct HDROP__ {
  std::vector<std::string> paths;
};

// The record behind a window handle. It outlives the window: DestroyWindow marks it and takes it
// off the list but does not free it.
struct HWND__ {
  std::string cls;
  WNDPROC proc = nullptr;
  wkind kind = wkind::plain;
  // The window's extra data, keyed by the exact offset used. A value stored at offset 0 is found
  // at 0 and nowhere else.
  std::map<int, LONG_PTR> data;
  int extra_bytes = 0;
  DWORD style = 0;
  UINT class_style = 0;
  int background = 0;
  std::string title;
  HWND parent = nullptr;
  std::vector<HWND> children;
  // Guarded pointers, because the toolkit can delete a widget by itself, as when a frame's central
  // widget is replaced. They turn null then, which is why callers test them even for a live
  // window.
  QPointer<QWidget> outer;   // the widget that is the window (frame, sub-window, control)
  QPointer<QWidget> client;  // the widget that is its client area
  // What the program has drawn. It persists between paints, so an area uncovered on the screen is
  // copied from here without a WM_PAINT.
  QImage surface;
  HMENU menu = nullptr;
  HMENU system_menu = nullptr;  // an MDI child's
  HDC dc = nullptr;
  // True while WM_PAINT runs inside a paint event. Updates asked for meanwhile are dropped, since
  // the surface is copied right afterwards and another update would start paint after paint.
  bool painting = false;
  bool invalid = true;  // the program must draw the surface again
  QRegion drawn;        // drawn since the last flush to the screen, with drawn_rects
  // Rectangles drawn since, not yet in `drawn`: a region takes each rectangle in time
  // that grows with its own, and a step's drawing (a graph's columns) leaves many.
  std::vector<QRect> drawn_rects;
  // Asks the next BeginPaint to send WM_ERASEBKGND first. It is apart from `invalid` because a
  // redraw can be wanted without an erase.
  bool erase_pending = true;
  bool accepts_files = false;
  bool destroyed = false;
  UINT id = 0;
  QRect normal_geometry;  // a frame's place and size before it was maximised
};

namespace {

// Held inside a function so that the map exists at its first use, whatever the order in which
// globals are built.
std::map<std::string, class_info>& classes() {
  static std::map<std::string, class_info> c;
  return c;
}

QIcon class_icon(const std::string& cls) {
  auto it = classes().find(cls);
  return it == classes().end() ? QIcon() : win32_named_icon(it->second.wc.lpszIconName);
}

// The live windows, oldest first. Loops that send messages go over a copy, since a procedure may
// create or destroy windows and so move the list under them.
std::vector<HWND>& all_windows() {
  static std::vector<HWND> w;
  return w;
}

// Run by DestroyWindow after WM_DESTROY and before the window is marked dead, so a hook can still
// use the handle.
std::vector<std::function<void(HWND)>>& destroy_hooks() {
  static std::vector<std::function<void(HWND)>> h;
  return h;
}

// Run from the paint event once a new surface is in place. Pointers into the old surface's pixels
// must not be used after that.
std::vector<std::function<void(HWND)>>& resize_hooks() {
  static std::vector<std::function<void(HWND)>> h;
  return h;
}

DWORD g_message_time = 0;
bool g_quit_posted = false;
HWND g_focus = nullptr;
// The modifiers of the input being delivered. They count just while g_key_mods_valid is set;
// otherwise GetKeyState asks the toolkit.
Qt::KeyboardModifiers g_key_mods;
bool g_key_mods_valid = false;
POINT g_message_pos{0, 0};
// Milliseconds since the first call here, not since the system started, so message times are good
// for differences only.
QElapsedTimer& clock_ms() {
  static QElapsedTimer t;
  if (!t.isValid()) t.start();
  return t;
}

// The program's texts are Mac Roman bytes; file names inside them are UTF-8 bytes.
// Valid UTF-8 with bytes above 127 is almost never Mac Roman text, so it is taken
// as UTF-8.
QString to_qt(const std::string& bytes) {
  bool high = false;
  for (unsigned char c : bytes) high |= c >= 0x80;
  // Bytes below 128 mean the same in Latin-1, UTF-8 and Mac Roman, so the common case needs no
  // guess.
  if (!high) return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
  QString u = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
  // A replacement character shows that the bytes were not valid UTF-8. The pair C3 A9 is valid and
  // gives é at once; a lone 8E is not and becomes é through Mac Roman.
  if (!u.contains(QChar::ReplacementCharacter)) return u;
  return QString::fromStdString(text_encoding_macroman_to_utf8(bytes));
}

// Back to the program's bytes: Latin-1 where it fits (Mac Roman text), else UTF-8.
std::string from_qt(const QString& s) {
  bool wide = false;
  for (QChar c : s) wide |= c.unicode() > 0x7f;
  // Plain ASCII needs no conversion; a text with any character above 127 goes through Mac Roman as
  // a whole.
  if (!wide) return s.toLatin1().toStdString();
  return text_encoding_utf8_to_macroman(s.toStdString());
}

// Copies into a caller's buffer of `size` bytes (at least 1), cut with room for the
// terminator, as the Win32 text calls do; answers the bytes copied.
size_t copy_cut(const std::string& text, char* buffer, size_t size) {
  // A size of 0 would wrap around in the subtraction, so callers test for it first. "Desktop" into
  // 5 bytes copies 4 and leaves "Desk" with its terminator.
  size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return n;
}

// Compares the address with the list before reading the record, so an invalid handle is refused
// without being followed. The calls below rely on this as their first test.
bool live(HWND w) {
  if (!w) return false;
  auto& all = all_windows();
  return std::find(all.begin(), all.end(), w) != all.end() && !w->destroyed;
}

// Calls the procedure at once and answers its result, or 0 for a dead window or one without a
// procedure. The window may be gone when this returns.
LRESULT send(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (!live(w) || !w->proc) return 0;
  g_message_time = DWORD(clock_ms().elapsed());
  return w->proc(w, msg, wp, lp);
}

// Answers the Win32 key code, or 0 for a key that has none here. Shifted forms share the code of
// their key: Backtab gives VK_TAB and a brace gives its bracket's code.
int vkey_of(const QKeyEvent* e) {
  int k = e->key();
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return 'A' + (k - Qt::Key_A);
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return '0' + (k - Qt::Key_0);
  // Function keys are consecutive on both sides: F5 lies 4 after F1, so it becomes 0x70 + 4 =
  // 0x74.
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return 0x70 + (k - Qt::Key_F1);
  switch (k) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Space: return ' ';
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return VK_OEM_4;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return VK_OEM_6;
    case Qt::Key_Period:
    case Qt::Key_Greater: return VK_OEM_PERIOD;
    default: return 0;
  }
}

// Native input of a window's client area becomes its messages.
void deliver_key(HWND w, QKeyEvent* e) {
  int vk = vkey_of(e);
  // The low bits carry a repeat count of 1, and bit 30 says the key was already down, which lets a
  // program tell a held key from a new press.
  if (vk) send(w, WM_KEYDOWN, WPARAM(vk), LPARAM(e->isAutoRepeat() ? (1 << 30) : 0) | 1);
  QByteArray text = e->text().toLatin1();
  // Control characters and Delete send no WM_CHAR here; the program learns of those keys from
  // WM_KEYDOWN. If that message destroyed the window, send drops this one.
  if (!text.isEmpty() && uint8_t(text[0]) >= 0x20 && uint8_t(text[0]) != 0x7f)
    send(w, WM_CHAR, WPARAM(uint8_t(text[0])), 1);
}

LPARAM point_param(const QPointF& p) { return MAKELPARAM(int(p.x()), int(p.y())); }

// The client area of frames, plain windows and MDI children. Its handlers test the window first
// because the widget is deleted later than its record dies, and events can still arrive in
// between.
class client_widget : public QWidget {
 public:
  // Offered as the size hint, so that a sub-window adjusting itself wraps around a client of this
  // size.
  QSize requested{1, 1};
  QSize sizeHint() const override { return requested; }

  // The widget is declared opaque because the paint event covers the asked area from the surface;
  // the toolkit then need not erase it first, which would flicker.
  client_widget(HWND w, QWidget* parent) : QWidget(parent), w_(w) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    if (!live(w_)) return;
    QSize sz = size();
    // After a resize the old picture stays at the top left. Growing from 200 to 300 pixels wide
    // keeps the left 200 columns and fills the other 100 with the background until the program
    // paints.
    if (w_->surface.size() != sz) {
      QImage grown(sz, QImage::Format_RGB32);
      grown.fill(QColor(0xd4, 0xd0, 0xc8));
      if (!w_->surface.isNull()) {
        QPainter p(&grown);
        p.drawImage(0, 0, w_->surface);
      }
      w_->surface = grown;
      w_->erase_pending = true;
      w_->invalid = true;
      // Called before WM_PAINT goes out, so that whoever holds on to the surface has caught up
      // before the program draws.
      for (auto& hook : resize_hooks()) hook(w_);
    }
    // The surface keeps what was drawn: only an invalidated window is asked to paint.
    if (w_->invalid) {
      // Cleared before the message, so that an InvalidateRect made while painting counts for the
      // next paint instead of being wiped out afterwards.
      w_->invalid = false;
      w_->painting = true;
      send(w_, WM_PAINT, 0, 0);
      if (live(w_)) w_->painting = false;
    }
    // Only what the toolkit asks for: the parts drawn, exposed or invalidated. Each
    // rectangle clipped alone is a plain row copy; under the whole region's clip the
    // painter blends pixel by pixel on its worker threads.
    QPainter p(this);
    // WM_PAINT may have destroyed the window; nothing is copied then.
    if (live(w_))
      for (const QRect& r : e->region()) {
        p.setClipRect(r);
        p.drawImage(r, w_->surface, r);
      }
  }
  void resizeEvent(QResizeEvent*) override {
    // Frames and MDI children report their size from their outer widgets, so a WM_SIZE from here
    // as well would reach them twice.
    if (live(w_) && w_->kind == wkind::plain) send(w_, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width(), height()));
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (!live(w_)) return;
    // Kept so that GetMessagePos answers where this press happened, even if the pointer has moved
    // on by the time the program asks.
    g_message_pos = POINT{int(e->globalPosition().x()), int(e->globalPosition().y())};
    if (e->button() == Qt::LeftButton)
      send(w_, e->type() == QEvent::MouseButtonDblClick ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, 1,
           point_param(e->position()));
    else if (e->button() == Qt::RightButton)
      send(w_, WM_RBUTTONDOWN, 2, point_param(e->position()));
  }
  // Shares the press handler, which reads the event's type to choose WM_LBUTTONDBLCLK. A right
  // double click arrives as one more WM_RBUTTONDOWN.
  void mouseDoubleClickEvent(QMouseEvent* e) override { mousePressEvent(e); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (live(w_) && e->button() == Qt::LeftButton) send(w_, WM_LBUTTONUP, 0, point_param(e->position()));
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (live(w_)) deliver_key(w_, e);
  }
  bool focusNextPrevChild(bool) override { return false; }  // Tab belongs to the program
  // The toolkit can move the focus by itself, as on a click; this keeps GetFocus in step with it.
  void focusInEvent(QFocusEvent*) override {
    if (live(w_)) g_focus = w_;
  }
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (live(w_) && w_->accepts_files && e->mimeData()->hasUrls()) e->acceptProposedAction();
  }
  void dropEvent(QDropEvent* e) override {
    if (!live(w_) || !w_->accepts_files) return;
    std::vector<std::string> paths;
    // Addresses that are not local files are left out. If none is left, DropFilesOn sends no
    // message.
    for (const QUrl& u : e->mimeData()->urls())
      if (u.isLocalFile()) paths.push_back(u.toLocalFile().toStdString());
    e->acceptProposedAction();
    DropFilesOn(w_, paths);
  }

 private:
  HWND w_;
};

// The toolkit window of a window without a parent. Its client area is the central widget, at first
// a client_widget and later perhaps an MDI area.
class frame_widget : public QMainWindow {
 public:
  explicit frame_widget(HWND w) : w_(w) {}

 protected:
  void closeEvent(QCloseEvent* e) override {
    // The program decides: the close box becomes WM_SYSCOMMAND, whose default
    // processing sends WM_CLOSE, whose default destroys the window.
    e->ignore();
    if (live(w_)) send(w_, WM_SYSCOMMAND, SC_CLOSE, 0);
  }
  void resizeEvent(QResizeEvent* e) override {
    QMainWindow::resizeEvent(e);
    if (!live(w_)) return;
    // Minimised is tested first because a window can be both minimised and maximised. The size
    // sent is that of the whole frame widget, menu bar and status bar included.
    WPARAM kind = isMinimized() ? SIZE_MINIMIZED : isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED;
    send(w_, WM_SIZE, kind, MAKELPARAM(width(), height()));
  }
  void moveEvent(QMoveEvent* e) override {
    QMainWindow::moveEvent(e);
    if (live(w_)) send(w_, WM_MOVE, 0, MAKELPARAM(x(), y()));
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (live(w_)) deliver_key(w_, e);
  }

 private:
  HWND w_;
};

// The toolkit window around an MDI child; the drawing is done in the client_widget inside it.
class sub_window : public QMdiSubWindow {
 public:
  explicit sub_window(HWND w) : w_(w) {}

 protected:
  void closeEvent(QCloseEvent* e) override {
    // Refused here for the same reason as in a frame: the program may ask the user first, and
    // DestroyWindow takes the widget away if it agrees.
    e->ignore();
    if (live(w_)) send(w_, WM_SYSCOMMAND, SC_CLOSE, 0);
  }
  void moveEvent(QMoveEvent* e) override {
    QMdiSubWindow::moveEvent(e);
    if (live(w_)) send(w_, WM_WINDOWPOSCHANGED, 0, 0);
  }
  void resizeEvent(QResizeEvent* e) override {
    QMdiSubWindow::resizeEvent(e);
    // Before the client has been put in there is no size to report. What is sent is the client's
    // size, without title bar and borders.
    if (live(w_) && widget())
      send(w_, WM_SIZE, SIZE_RESTORED, MAKELPARAM(widget()->width(), widget()->height()));
  }

 private:
  HWND w_;
};

// A status bar that draws no text itself. It asks the parent to draw at each paint, so it keeps no
// surface.
class status_widget : public QStatusBar {
 public:
  explicit status_widget(HWND w) : w_(w) { setSizeGripEnabled(false); }
  std::string text;

 protected:
  void paintEvent(QPaintEvent*) override {
    // The parent draws into a fresh image first, so the bar appears in one step and shows plain
    // background if the parent draws nothing.
    QImage img(size(), QImage::Format_RGB32);
    img.fill(palette().color(QPalette::Window));
    if (live(w_) && w_->parent) {
      // One owner-drawn part: the parent draws it.
      HDC dc = win32_dc_for_image(&img);
      // The fields follow the order of Win32's DRAWITEMSTRUCT, since the parent reads them through
      // lParam. The 1 is the action that asks for the entire part to be drawn.
      struct {
        UINT ctl_type, ctl_id, item_id, item_action, item_state;
        HWND hwnd_item;
        HDC hdc;
        RECT rc;
        uintptr_t item_data;
      } dis{0, w_->id, 0, 1, 0, w_, dc, RECT{0, 0, width(), height()}, 0};
      send(w_->parent, WM_DRAWITEM, w_->id, reinterpret_cast<LPARAM>(&dis));
      // The context and its image last just for the message, so the parent must not keep them.
      win32_dc_dispose(dc);
    }
    QPainter p(this);
    p.drawImage(0, 0, img);
  }

 private:
  HWND w_;
};

// Posted messages go through Qt's own queue so that nested loops deliver them too.
class post_event : public QEvent {
 public:
  // The number is registered once and then reused; posting and receiving must agree on it.
  static QEvent::Type kind() {
    static int t = QEvent::registerEventType();
    return QEvent::Type(t);
  }
  explicit post_event(const MSG& m) : QEvent(kind()), msg(m) {}
  MSG msg;
};

// Receives posted messages and sends them on. A window destroyed after the posting is dropped by
// the test in send, and WM_QUIT raises a flag that the program's own loop reads.
class poster : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == post_event::kind()) {
      MSG m = static_cast<post_event*>(e)->msg;
      if (m.message == WM_QUIT)
        g_quit_posted = true;
      else
        send(m.hwnd, m.message, m.wParam, m.lParam);
      return true;
    }
    return QObject::event(e);
  }
};

// Also the context object of the signal connections here. It is not deleted, so those connections
// last as long as their senders do.
poster& the_poster() {
  static poster* p = new poster;
  return *p;
}

// Makes the record and links it into the window list and its parent. An unregistered class leaves
// the procedure null, so callers creating built-in kinds must set one before messages can arrive.
HWND new_window(const std::string& cls, const char* title, DWORD style, HWND parent) {
  auto* w = new HWND__;
  w->cls = cls;
  w->title = title ? title : "";
  w->style = style;
  w->parent = parent;
  auto it = classes().find(cls);
  if (it != classes().end()) {
    // The class's values are copied, so a window goes on working after its class is unregistered.
    w->proc = it->second.wc.lpfnWndProc;
    w->extra_bytes = it->second.wc.cbWndExtra;
    w->class_style = it->second.wc.style;
    w->background = it->second.wc.hbrBackground;
  }
  all_windows().push_back(w);
  if (parent) parent->children.push_back(w);
  return w;
}

// Runs at each window creation but connects once. Without an application object it leaves the flag
// unset, so a later call can still install it.
void app_activation_hook() {
  static bool installed = false;
  if (installed || !qApp) return;
  installed = true;
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, &the_poster(),
                   [](Qt::ApplicationState st) {
                     bool active = st == Qt::ApplicationActive;
                     // A procedure may open or close windows while it handles the notice: the loop
                     // goes over a copy, and each window is tested again before its turn.
                     for (HWND w : std::vector<HWND>(all_windows()))
                       if (live(w) && w->kind == wkind::frame) send(w, WM_ACTIVATEAPP, active, 0);
                   });
}

QMenu* build_qmenu(HMENU m, HWND owner, QWidget* parent);

// Adds the items to a toolkit menu, sub-menus included. `message` says what a choice at this level
// sends: WM_COMMAND for program menus, WM_SYSCOMMAND for a child's system menu.
void fill_qmenu(QMenu* qm, HMENU m, HWND owner, UINT message = WM_COMMAND) {
  for (auto& it : m->items) {
    if (it.flags & MF_SEPARATOR) {
      qm->addSeparator();
    } else if (it.flags & MF_POPUP) {
      QMenu* sub = build_qmenu(it.popup, owner, qm);
      sub->setTitle(to_qt(it.text));
      qm->addMenu(sub);
    } else {
      QAction* a = qm->addAction(to_qt(it.text));
      a->setEnabled(!(it.flags & (MF_GRAYED | MF_DISABLED)));
      // Checkable only while checked, so an unchecked item shows no empty box and a click does not
      // leave a mark the program did not set.
      a->setCheckable(it.flags & MF_CHECKED);
      a->setChecked(it.flags & MF_CHECKED);
      // The number is copied because the item may move or disappear when the menu changes. The
      // command is posted, not sent, so it runs after the toolkit has finished with the menu.
      unsigned id = it.id;
      QObject::connect(a, &QAction::triggered, &the_poster(),
                       [owner, id, message] { PostMessageA(owner, message, id, 0); });
    }
  }
}

QMenu* build_qmenu(HMENU m, HWND owner, QWidget* parent) {
  auto* qm = new QMenu(parent);
  fill_qmenu(qm, m, owner);
  return qm;
}

// The frame's menu bar is rebuilt from its menu whenever the menu changes, and the
// frame hears WM_INITMENU before a menu opens.
void rebuild_menu_bar(HWND frame) {
  auto* fw = live(frame) ? qobject_cast<QMainWindow*>(frame->outer.data()) : nullptr;
  if (!fw) return;
  QMenuBar* bar = fw->menuBar();
  bar->clear();
  if (!frame->menu) return;
  for (auto& it : frame->menu->items) {
    // Only pop-ups get a place on the bar; a plain command or separator at the top level is not
    // shown.
    if (!(it.flags & MF_POPUP)) continue;
    QMenu* sub = bar->addMenu(to_qt(it.text));
    // The handle is captured rather than a reference to the item, because appending to the bar can
    // move the items in memory.
    HMENU popup = it.popup;
    QObject::connect(sub, &QMenu::aboutToShow, &the_poster(), [frame, sub, popup] {
      if (!live(frame)) return;
      // This is the program's chance to check or grey items. The toolkit menu must be refilled
      // after it, as it was built from the earlier state.
      send(frame, WM_INITMENU, reinterpret_cast<WPARAM>(frame->menu), 0);
      sub->clear();
      fill_qmenu(sub, popup, frame);
    });
    fill_qmenu(sub, popup, frame);
  }
}

// By position it looks at this menu alone; by command it also searches the pop-ups, depth first,
// and the first match wins. The pointer answered is good until that menu's items change.
HMENU__::item* find_item(HMENU m, UINT item, UINT flags) {
  if (!m) return nullptr;
  if (flags & MF_BYPOSITION) return item < m->items.size() ? &m->items[item] : nullptr;
  for (auto& it : m->items) {
    if (!(it.flags & (MF_POPUP | MF_SEPARATOR)) && it.id == item) return &it;
    if (it.flags & MF_POPUP)
      if (auto* found = find_item(it.popup, item, flags)) return found;
  }
  return nullptr;
}

// Restores the standard entries, both for a new child and when a program asks to revert. The
// handle stays the same, so copies held elsewhere remain good.
void fill_system_menu(HMENU m) {
  m->items.clear();
  const struct {
    UINT id;
    const char* text;
  } items[] = {{SC_RESTORE, "&Restore"}, {SC_MOVE, "&Move"},     {SC_SIZE, "&Size"},
               {SC_MINIMIZE, "Mi&nimize"}, {SC_MAXIMIZE, "Ma&ximize"}};
  for (const auto& it : items) AppendMenuA(m, MF_STRING, it.id, it.text);
  AppendMenuA(m, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(m, MF_STRING, SC_CLOSE, "&Close\tCtrl+F4");
}

// The sub-window's own menu shows the child's system menu as the child leaves it
// after WM_INITMENU.
void install_system_menu(HWND w, QMdiSubWindow* sw) {
  // The record owns this menu and DestroyWindow frees it. The toolkit's copy belongs to the
  // sub-window instead.
  w->system_menu = CreatePopupMenu();
  fill_system_menu(w->system_menu);
  auto* qm = new QMenu(sw);
  sw->setSystemMenu(qm);
  QObject::connect(qm, &QMenu::aboutToShow, &the_poster(), [w, qm] {
    if (!live(w) || !w->system_menu) return;
    send(w, WM_INITMENU, reinterpret_cast<WPARAM>(w->system_menu), 0);
    // Tested a second time because the program may have destroyed the child while handling
    // WM_INITMENU.
    if (!live(w) || !w->system_menu) return;
    qm->clear();
    fill_qmenu(qm, w->system_menu, w, WM_SYSCOMMAND);
  });
  fill_qmenu(qm, w->system_menu, w, WM_SYSCOMMAND);
}

}  // namespace

// ---- classes and windows ----

BOOL RegisterClassA(const WNDCLASSA* wc) {
  // A second registration under a name fails and leaves the first in force; a class without a
  // procedure is refused, since its windows could not take messages.
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) return 0;
  if (classes().count(wc->lpszClassName)) return 0;
  class_info ci;
  ci.wc = *wc;
  ci.name = wc->lpszClassName;
  ci.menu_name = wc->lpszMenuName ? wc->lpszMenuName : "";
  // The caller may free its strings after this call. The copies above are used instead, and the
  // old pointers are cleared so that nothing follows them later.
  ci.wc.lpszClassName = nullptr;
  ci.wc.lpszMenuName = nullptr;
  classes()[ci.name] = ci;
  return 1;
}

BOOL UnregisterClassA(const char* name, HINSTANCE) {
  return name && classes().erase(name) ? 1 : 0;
}

// Takes one of three ways: MDICLIENT becomes an MDI area in a frame, a name nobody registered is
// tried as a built-in control, and a registered class gives a frame or, with a parent, a plain
// window.
HWND CreateWindowExA(DWORD, const char* class_name, const char* title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE, void* param) {
  if (!class_name || !qApp) return nullptr;
  app_activation_hook();
  std::string cls = class_name;
  if (cls == "MDICLIENT") {
    // The area becomes the frame's central widget, so the parent must be a frame; any other parent
    // is refused.
    auto* fw = live(parent) ? qobject_cast<QMainWindow*>(parent->outer.data()) : nullptr;
    if (!fw) return nullptr;
    HWND w = new_window(cls, title, style, parent);
    w->kind = wkind::mdi_client;
    w->proc = DefWindowProcA;
    auto* area = new QMdiArea(fw);
    area->setBackground(QColor(0x80, 0x80, 0x80));
    // A child moved partly out of the frame can be scrolled back into view.
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The toolkit deletes the client widget that stood here. The frame's guarded client pointer
    // then turns null, and calls for its client fall back on the frame widget.
    fw->setCentralWidget(area);
    w->outer = area;
    w->client = area;
    QObject::connect(area, &QMdiArea::subWindowActivated, &the_poster(), [w](QMdiSubWindow* sw) {
      // Guarded, so that a sub-window deleted since the last change reads as none. It must be
      // remembered here because the signal names just the sub-window gaining activation.
      static QPointer<QMdiSubWindow> last;
      HWND losing = last ? win32_window_of_widget(last) : nullptr;
      HWND gaining = sw ? win32_window_of_widget(sw) : nullptr;
      last = sw;
      // The toolkit may repeat the signal for the child that is already active; the program hears
      // of real changes alone.
      if (losing == gaining) return;
      if (live(losing)) send(losing, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(losing),
                             reinterpret_cast<LPARAM>(gaining));
      if (live(gaining)) send(gaining, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(losing),
                              reinterpret_cast<LPARAM>(gaining));
      (void)w;
    });
    return w;
  }
  if (!classes().count(cls)) {
    // Built-in class names are matched without regard to case: "BUTTON" and "Button" both become
    // "button". For a control the menu argument carries its id.
    std::string lower = cls;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (!live(parent)) return nullptr;
    return win32_create_builtin_control(lower, title, style, x, y, width, height, parent,
                                        UINT(reinterpret_cast<uintptr_t>(menu)));
  }
  HWND w = new_window(cls, title, style, parent);
  if (!parent) {
    w->kind = wkind::frame;
    win32_watch_power();
    auto* fw = new frame_widget(w);
    fw->setWindowTitle(to_qt(w->title));
    fw->setWindowIcon(class_icon(cls));
    w->outer = fw;
    // A client area of its own until an MDI client takes its place.
    auto* cw = new client_widget(w, fw);
    fw->setCentralWidget(cw);
    w->client = cw;
    // The size is applied only when both numbers are given and positive; otherwise the toolkit's
    // own size stays.
    if (width != CW_USEDEFAULT && height != CW_USEDEFAULT && width > 0 && height > 0) {
      fw->resize(width, height);
      // Laid out at once: the program draws into the client before the window is shown.
      if (fw->layout()) fw->layout()->activate();
    }
    if (x != CW_USEDEFAULT && y != CW_USEDEFAULT) fw->move(x, y);
    // Attached before WM_CREATE, so that the procedure can already reach it with GetMenu.
    w->menu = menu;
    if (menu) {
      menu->is_bar = true;
      menu->owner = w;
    }
    // The creation parameter itself is lParam, not a structure around it. A procedure reads its
    // pointer straight from there.
    send(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(param));
    // A procedure can refuse by destroying the window in WM_CREATE; the caller then gets null. The
    // frame is not shown yet: that takes ShowWindow.
    if (!live(w)) return nullptr;
    rebuild_menu_bar(w);
  } else {
    w->kind = wkind::plain;
    QWidget* holder = win32_client_widget(parent);
    auto* cw = new client_widget(w, holder);
    w->outer = cw;
    w->client = cw;
    // A default position counts as 0 inside the parent's client area, and a negative size is
    // raised to 0.
    cw->setGeometry(x == CW_USEDEFAULT ? 0 : x, y == CW_USEDEFAULT ? 0 : y, std::max(width, 0),
                    std::max(height, 0));
    if (style & WS_VISIBLE) cw->show();
    send(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(param));
  }
  return live(w) ? w : nullptr;
}

// Creates a child in an MDI area. Width and height are those of its client area, whereas
// MoveWindow later takes the outer rectangle.
HWND CreateMDIWindowA(const char* class_name, const char* title, DWORD style, int x, int y,
                      int width, int height, HWND mdi_client, HINSTANCE, LPARAM param) {
  if (!class_name || !live(mdi_client) || mdi_client->kind != wkind::mdi_client) return nullptr;
  if (!classes().count(class_name)) return nullptr;
  auto* area = qobject_cast<QMdiArea*>(mdi_client->outer.data());
  if (!area) return nullptr;
  HWND w = new_window(class_name, title, style, mdi_client);
  w->kind = wkind::mdi_child;
  auto* sw = new sub_window(w);
  auto* cw = new client_widget(w, sw);
  sw->setWidget(cw);
  // Closing must not delete the widget: the program decides, and DestroyWindow removes it.
  sw->setAttribute(Qt::WA_DeleteOnClose, false);
  sw->setWindowTitle(to_qt(w->title));
  // The program's icon (its frame's), never the toolkit's own.
  HWND frame = mdi_client->parent;
  QIcon icon = live(frame) && frame->outer ? frame->outer->windowIcon() : QIcon();
  if (icon.isNull()) {
    QPixmap none(16, 16);
    none.fill(Qt::transparent);
    icon = QIcon(none);
  }
  sw->setWindowIcon(icon);
  // The title bar starts with a title and perhaps a close box. Minimise and maximise buttons come
  // with SetWindowStyle.
  Qt::WindowFlags flags = Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (!(w->class_style & CS_NOCLOSE)) flags |= Qt::WindowCloseButtonHint;
  sw->setWindowFlags(flags);
  w->outer = sw;
  w->client = cw;
  area->addSubWindow(sw);
  // In place before WM_CREATE, so that the program can change the child's system menu while
  // handling it.
  install_system_menu(w, sw);
  // At least one pixel each way, so a size of 0 by 0 becomes 1 by 1 and the surface is not an
  // empty image.
  cw->requested = QSize(std::max(width, 1), std::max(height, 1));
  cw->resize(cw->requested);
  sw->adjustSize();
  // Until it is shown the sub-window's layout may not have placed the client yet.
  if (cw->size() != cw->requested) cw->resize(cw->requested);
  if (x != CW_USEDEFAULT && y != CW_USEDEFAULT) sw->move(x, y);
  if (style & WS_VISIBLE) sw->show();
  // Sent last, so that a procedure asking for its client size or parent gets the final answers.
  send(w, WM_CREATE, 0, param);
  return live(w) ? w : nullptr;
}

BOOL DestroyWindow(HWND w) {
  if (!live(w)) return 0;
  // Children go first, so a parent handling WM_DESTROY no longer finds them. The loop needs a copy
  // because each child takes itself off the parent's list.
  for (HWND c : std::vector<HWND>(w->children)) DestroyWindow(c);
  send(w, WM_DESTROY, 0, 0);
  for (auto& hook : destroy_hooks()) hook(w);
  // From here on the window takes no messages and its handle is refused. The message and the hooks
  // come earlier because they still need it alive.
  w->destroyed = true;
  if (g_focus == w) g_focus = nullptr;
  if (w->parent) {
    auto& sib = w->parent->children;
    sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
  }
  if (w->dc) {
    delete w->dc;
    w->dc = nullptr;
  }
  // Only the system menu belongs to the window. A frame's menu bar handle is not freed here and
  // stays with whoever created it.
  if (w->system_menu) {
    DestroyMenu(w->system_menu);
    w->system_menu = nullptr;
  }
  if (QWidget* o = w->outer) {
    // Hidden at once but deleted later, because this call often comes from inside one of the
    // widget's own event handlers, which must be able to return.
    o->hide();
    o->deleteLater();
  }
  auto& all = all_windows();
  all.erase(std::remove(all.begin(), all.end(), w), all.end());
  // The record is kept (never reused) so that stale handles stay harmless.
  return 1;
}

BOOL IsWindow(HWND w) { return live(w) ? 1 : 0; }
HWND GetParent(HWND w) { return live(w) ? w->parent : nullptr; }

// Looks at windows without a parent, oldest first. A null argument matches anything; a given one
// must match exactly, case included.
HWND FindWindowA(const char* class_name, const char* title) {
  for (HWND w : all_windows()) {
    if (!live(w) || w->parent) continue;
    if (class_name && w->cls != class_name) continue;
    if (title && w->title != title) continue;
    return w;
  }
  return nullptr;
}

std::string GetClassNameOf(HWND w) { return live(w) ? w->cls : std::string(); }
UINT GetDlgCtrlID(HWND w) { return live(w) ? w->id : 0; }

// ---- messages ----

LRESULT SendMessageA(HWND w, UINT msg, WPARAM wp, LPARAM lp) { return send(w, msg, wp, lp); }

// Answers whether the message was queued, not whether it arrived: one for a window destroyed
// meanwhile is dropped at delivery. A null window can be queued but reaches no procedure.
BOOL PostMessageA(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (!qApp || (w && !live(w))) return 0;
  MSG m{w, msg, wp, lp, DWORD(clock_ms().elapsed()), {0, 0}};
  QCoreApplication::postEvent(&the_poster(), new post_event(m));
  return 1;
}

// Goes through the queue so that messages posted earlier are handled first. Without an application
// there is no queue, and the flag is raised directly. The code is not kept after delivery.
void PostQuitMessage(int code) {
  if (!qApp) {
    g_quit_posted = true;
    return;
  }
  MSG m{nullptr, WM_QUIT, WPARAM(code), 0, 0, {0, 0}};
  QCoreApplication::postEvent(&the_poster(), new post_event(m));
}

DWORD GetMessageTime() { return g_message_time; }

// Packs both coordinates into 16 bits each, as a message parameter holds them.
DWORD GetMessagePos() { return DWORD(uint32_t(MAKELPARAM(g_message_pos.x, g_message_pos.y))); }

// What happens to messages a procedure does not handle. Closing runs in steps through here, from
// WM_SYSCOMMAND to WM_CLOSE to DestroyWindow, and a program can stop it at any of them by not
// passing the message on.
LRESULT DefWindowProcA(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (!live(w)) return 0;
  switch (msg) {
    case WM_CLOSE:
      DestroyWindow(w);
      return 0;
    case WM_SYSCOMMAND: {
      auto* sw = qobject_cast<QMdiSubWindow*>(w->outer.data());
      // The low four bits are not part of the command: 0xF061 & 0xFFF0 gives 0xF060, SC_CLOSE.
      // Resizing commands act on MDI children alone, as `sw` is null for other windows.
      switch (wp & 0xFFF0) {
        case SC_CLOSE: send(w, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: if (sw) sw->showMinimized(); break;
        case SC_MAXIMIZE: if (sw) sw->showMaximized(); break;
        case SC_RESTORE: if (sw) sw->showNormal(); break;
        default: break;  // moving and sizing by the keyboard are the toolkit's own
      }
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Even a window that draws nothing needs this pair, since BeginPaint is what carries out a
      // pending erase.
      BeginPaint(w, &ps);
      EndPaint(w, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      HDC dc = reinterpret_cast<HDC>(wp);
      QImage* img = dc ? dc->image : nullptr;
      // A class without a background brush keeps its old pixels. The brush's value does not matter
      // beyond being set: the colour is fixed.
      if (img && w->background) img->fill(QColor(0xd4, 0xd0, 0xc8));
      return 1;
    }
    case WM_SETTEXT:
      SetWindowTextA(w, reinterpret_cast<const char*>(lp));
      return 1;
    default:
      return 0;
  }
}

LRESULT DefFrameProcA(HWND frame, HWND, UINT msg, WPARAM wp, LPARAM lp) {
  return DefWindowProcA(frame, msg, wp, lp);
}

LRESULT DefMDIChildProcA(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  return DefWindowProcA(w, msg, wp, lp);
}

// ---- window data and state ----

LRESULT CallWindowProcA(WNDPROC proc, HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  // Calls the given procedure directly, for passing on from a procedure installed over another.
  // The message time stays that of the original message.
  return proc && live(w) ? proc(w, msg, wp, lp) : 0;
}

namespace {
// Visits each child, then that child's own children. The callback may destroy windows, hence the
// copy and the second test; a false answer ends the whole walk.
bool enum_children(HWND parent, WNDENUMPROC callback, LPARAM data) {
  for (HWND c : std::vector<HWND>(parent->children)) {
    if (!live(c)) continue;
    if (!callback(c, data)) return false;
    if (live(c) && !enum_children(c, callback, data)) return false;
  }
  return true;
}
}  // namespace

// Succeeds even when the callback stopped the walk, so the result does not tell whether all
// children were visited.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM data) {
  if (!live(parent) || !callback) return 0;
  enum_children(parent, callback, data);
  return 1;
}

// The procedure has an offset of its own; other offsets must lie within the extra bytes the class
// asked for. A place not written yet reads as 0.
LONG_PTR GetWindowLongPtrA(HWND w, int offset) {
  if (live(w) && offset == GWLP_WNDPROC) return reinterpret_cast<LONG_PTR>(w->proc);
  if (!live(w) || offset < 0 || offset >= w->extra_bytes) return 0;
  auto it = w->data.find(offset);
  return it == w->data.end() ? 0 : it->second;
}

LONG_PTR SetWindowLongPtrA(HWND w, int offset, LONG_PTR value) {
  if (live(w) && offset == GWLP_WNDPROC) {
    // The old procedure is answered so that the new one can pass messages on to it with
    // CallWindowProcA.
    LONG_PTR old = reinterpret_cast<LONG_PTR>(w->proc);
    w->proc = reinterpret_cast<WNDPROC>(value);
    return old;
  }
  if (!live(w) || offset < 0 || offset >= w->extra_bytes) return 0;
  LONG_PTR old = GetWindowLongPtrA(w, offset);
  w->data[offset] = value;
  return old;
}

DWORD GetWindowStyle(HWND w) { return live(w) ? w->style : 0; }

// The style is stored for any window, but just MDI children show a change, through the buttons on
// their title bar.
void SetWindowStyle(HWND w, DWORD style) {
  if (!live(w)) return;
  w->style = style;
  if (auto* sw = qobject_cast<QMdiSubWindow*>(w->outer.data())) {
    Qt::WindowFlags f = sw->windowFlags();
    f.setFlag(Qt::WindowMinimizeButtonHint, style & WS_MINIMIZEBOX);
    f.setFlag(Qt::WindowMaximizeButtonHint, style & WS_MAXIMIZEBOX);
    sw->setWindowFlags(f);
  }
}

// Answers whether the window was visible before, not whether the call succeeded.
BOOL ShowWindow(HWND w, int cmd) {
  if (!live(w) || !w->outer) return 0;
  if (w->kind == wkind::mdi_child && w->client) w->client->show();
  BOOL was = w->outer->isVisible();
  switch (cmd) {
    case SW_HIDE: w->outer->hide(); break;
    case SW_SHOWMINIMIZED: w->outer->showMinimized(); break;
    case SW_SHOWMAXIMIZED:
      if (w->kind == wkind::frame) {
        // Without a window manager nothing else makes a maximised frame fill its screen.
        if (!w->outer->isMaximized()) w->normal_geometry = w->outer->geometry();
        // The earlier geometry had to be saved before this line, which overwrites it. A frame
        // already maximised is not saved again, or SW_RESTORE would bring it back at full screen
        // size.
        if (QScreen* screen = w->outer->screen()) w->outer->setGeometry(screen->availableGeometry());
        w->outer->showMaximized();
      } else
        w->outer->show();
      break;
    case SW_RESTORE:
      if (w->kind == wkind::frame && w->outer->isMaximized()) {
        w->outer->showNormal();
        // Set by hand because the toolkit takes the screen-sized geometry for the frame's normal
        // one.
        if (w->normal_geometry.isValid()) w->outer->setGeometry(w->normal_geometry);
      } else {
        w->outer->showNormal();
      }
      break;
    default: w->outer->show(); break;
  }
  return was;
}

BOOL IsWindowVisible(HWND w) { return live(w) && w->outer && w->outer->isVisible() ? 1 : 0; }
BOOL IsIconic(HWND w) { return live(w) && w->outer && w->outer->isMinimized() ? 1 : 0; }
BOOL IsZoomed(HWND w) { return live(w) && w->outer && w->outer->isMaximized() ? 1 : 0; }

// Whether any of the client's pixels can be on a screen now. Each test rules out one way of being
// out of sight, and the costliest comes last.
BOOL win32_window_seen(HWND w) {
  if (!live(w) || !w->outer) return 0;
  QWidget* client = w->client ? w->client.data() : w->outer.data();
  QWidget* top = w->outer->window();
  if (!client->isVisible() || top->isMinimized()) return 0;
  // The native window may not exist yet, and then this test says nothing either way; one that
  // exists but is not exposed is fully out of sight.
  if (QWindow* native = top->windowHandle(); native && !native->isExposed()) return 0;
  const QRect frame = top->frameGeometry();
  const auto screens = QGuiApplication::screens();
  if (!screens.isEmpty() && std::none_of(screens.begin(), screens.end(), [&](QScreen* s) {
        return s->geometry().intersects(frame);
      }))
    return 0;
  // Being visible to the toolkit does not exclude being covered by siblings or clipped by the
  // parent; an empty region means nothing is left to see.
  return client->visibleRegion().isEmpty() ? 0 : 1;
}

BOOL EnableWindow(HWND w, BOOL enable) {
  if (!live(w) || !w->outer) return 0;
  // A widget with this property stays enabled for the toolkit, and the state is kept in the
  // property alone. The answer is still whether it was disabled: a stored true gives 0.
  if (QVariant soft = w->outer->property(kSoftEnableProperty); soft.isValid()) {
    w->outer->setProperty(kSoftEnableProperty, bool(enable));
    return !soft.toBool();
  }
  BOOL was_disabled = !w->outer->isEnabled();
  w->outer->setEnabled(enable);
  return was_disabled;
}

BOOL IsWindowEnabled(HWND w) {
  if (!live(w) || !w->outer) return 0;
  // Must look at the same property as EnableWindow, since the widget's own flag does not change
  // for such a control.
  if (QVariant soft = w->outer->property(kSoftEnableProperty); soft.isValid()) return soft.toBool();
  return w->outer->isEnabled() ? 1 : 0;
}

BOOL MoveWindow(HWND w, int x, int y, int width, int height, BOOL) {
  if (!live(w) || !w->outer) return 0;
  QWidget* o = w->outer;
  // The rectangle is the outer one, frame included.
  QSize extra = o->frameGeometry().size() - o->geometry().size();
  // Measured before the resize, while outer and client sizes still belong together. With 300 by
  // 200 outside and 292 by 170 inside, the borders take 8 by 30.
  const QSize borders = w->client && w->client != o ? o->size() - w->client->size() : QSize();
  o->move(x, y);
  // The toolkit's resize leaves the window frame out, so it is taken off first: 300 wide with 8 of
  // frame resizes to 292.
  o->resize(std::max(width - extra.width(), 0), std::max(height - extra.height(), 0));
  // A hidden sub-window lays its client out only when shown; the program reads the
  // client's size at once.
  if (w->kind == wkind::mdi_child && w->client) {
    auto* cw = static_cast<client_widget*>(w->client.data());
    // The new client is the new outer size less the borders: 400 by 300 less 8 by 30 gives 392 by
    // 270. The hint is kept equal so that a later layout asks for the same size.
    cw->requested = (o->size() - borders).expandedTo(QSize(1, 1));
    cw->resize(cw->requested);
  }
  return 1;
}

// Raising alone does not activate an MDI child, so its area is told as well; a change of active
// child then brings the WM_MDIACTIVATE messages.
BOOL BringWindowToTop(HWND w) {
  if (!live(w) || !w->outer) return 0;
  if (auto* sw = qobject_cast<QMdiSubWindow*>(w->outer.data())) {
    if (auto* area = sw->mdiArea()) area->setActiveSubWindow(sw);
  }
  w->outer->raise();
  return 1;
}

BOOL GetWindowRect(HWND w, RECT* r) {
  if (!live(w) || !w->outer || !r) return 0;
  QWidget* o = w->outer;
  QRect g = o->frameGeometry();
  // A top-level frame is already in screen coordinates, while a child's is relative to its parent
  // and has to be mapped. The far edges come from width and height, as a QRect's own right and
  // bottom lie one pixel short.
  QPoint tl = o->isWindow() ? g.topLeft() : o->parentWidget()->mapToGlobal(g.topLeft());
  *r = RECT{tl.x(), tl.y(), tl.x() + g.width(), tl.y() + g.height()};
  return 1;
}

BOOL GetClientRect(HWND w, RECT* r) {
  if (!live(w) || !r) return 0;
  // Windows without a separate client widget, such as controls, are their own client area.
  QWidget* c = w->client ? w->client.data() : w->outer.data();
  if (!c) return 0;
  *r = RECT{0, 0, c->width(), c->height()};
  return 1;
}

BOOL SetWindowTextA(HWND w, const char* text) {
  if (!live(w)) return 0;
  // The record keeps the program's bytes, so the text reads back unchanged whatever the conversion
  // for display did.
  w->title = text ? text : "";
  if (w->kind == wkind::control) {
    // Edit fields and buttons show a text of their own, so the window title would not be seen on
    // them. Other controls fall through and get it as a title.
    if (auto* e = qobject_cast<QLineEdit*>(w->outer.data())) {
      e->setText(to_qt(w->title));
      return 1;
    }
    if (auto* b = qobject_cast<QAbstractButton*>(w->outer.data())) {
      b->setText(to_qt(w->title));
      return 1;
    }
  }
  if (w->outer) w->outer->setWindowTitle(to_qt(w->title));
  if (w->kind == wkind::status_bar) StatusBarSetText(w, text);
  return 1;
}

int GetWindowTextA(HWND w, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  if (!live(w)) return 0;
  if (w->kind == wkind::control)
    if (auto* e = qobject_cast<QLineEdit*>(w->outer.data())) w->title = from_qt(e->text());
  return int(copy_cut(w->title, buffer, size_t(size)));
}

// The rectangle limits what is copied to the screen, not what the program draws: the window as a
// whole becomes invalid, and BeginPaint reports its full surface.
BOOL InvalidateRect(HWND w, const RECT* r, BOOL erase) {
  if (!live(w)) return 0;
  if (erase) w->erase_pending = true;
  w->invalid = true;
  QWidget* c = w->client ? w->client.data() : w->outer.data();
  if (!c) return 0;
  if (r)
    c->update(QRect(r->left, r->top, r->right - r->left, r->bottom - r->top));
  else
    c->update();
  return 1;
}

BOOL UpdateWindow(HWND w) {
  if (!live(w)) return 0;
  QWidget* c = w->client ? w->client.data() : w->outer.data();
  // Paints before returning instead of waiting for the event loop. A window that is not invalid
  // needs nothing, as its surface is current.
  if (c && w->invalid) c->repaint();
  return 1;
}

HWND SetFocus(HWND w) {
  HWND old = g_focus;
  if (!live(w)) return old;
  // Recorded here as well as in the focus events, because the toolkit holds those back while the
  // window is not active and GetFocus must answer at once.
  g_focus = w;
  QWidget* c = w->client ? w->client.data() : w->outer.data();
  if (c) c->setFocus(Qt::OtherFocusReason);
  return old;
}

HWND GetFocus() { return live(g_focus) ? g_focus : nullptr; }

// Answers a frame, even when the focus is in one of its children; null when another program is in
// front.
HWND GetActiveWindow() {
  for (HWND w : all_windows())
    if (live(w) && w->kind == wkind::frame && w->outer && w->outer->isActiveWindow()) return w;
  return nullptr;
}

// Works from the corner of the client area, so the same point changes when the window moves.
// ClientToScreen is the exact way back.
BOOL ScreenToClient(HWND w, POINT* p) {
  if (!live(w) || !p) return 0;
  QWidget* c = w->client ? w->client.data() : w->outer.data();
  if (!c) return 0;
  QPoint q = c->mapFromGlobal(QPoint(p->x, p->y));
  *p = POINT{q.x(), q.y()};
  return 1;
}

BOOL ClientToScreen(HWND w, POINT* p) {
  if (!live(w) || !p) return 0;
  QWidget* c = w->client ? w->client.data() : w->outer.data();
  if (!c) return 0;
  QPoint q = c->mapToGlobal(QPoint(p->x, p->y));
  *p = POINT{q.x(), q.y()};
  return 1;
}

// ---- painting ----

HDC BeginPaint(HWND w, PAINTSTRUCT* ps) {
  if (!live(w) || !ps) return nullptr;
  HDC dc = GetDC(w);
  ps->hdc = dc;
  ps->fErase = w->erase_pending;
  // The whole surface is offered for painting, so a program that trusts this rectangle redraws
  // everything.
  ps->rcPaint = RECT{0, 0, w->surface.width(), w->surface.height()};
  if (w->erase_pending) {
    // Cleared before the message, so that an erase requested by the handler itself is kept for the
    // next paint.
    w->erase_pending = false;
    if (!send(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0)) ps->fErase = 1;
  }
  return dc;
}

BOOL EndPaint(HWND w, const PAINTSTRUCT*) {
  if (!live(w)) return 0;
  // Inside a paint event the copy to the screen follows anyway. A pair used outside one has to ask
  // for an update, or its drawing would stay in the surface.
  if (!w->painting) win32_surface_changed(w);
  return 1;
}

HDC GetDC(HWND w) {
  if (!live(w)) return nullptr;
  // One context per window, made at first use and then handed out again, so a font or colour set
  // on it is still there at the next GetDC.
  if (!w->dc) {
    w->dc = new HDC__;
    w->dc->hwnd = w;
    w->dc->owned_by_window = true;
  }
  // Lets a program draw before its window is first painted. Once the size matches, the paint event
  // keeps this surface and what is on it.
  if (w->surface.isNull() && w->client) {
    w->surface = QImage(w->client->size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    w->surface.fill(QColor(0xd4, 0xd0, 0xc8));
  }
  w->dc->image = &w->surface;
  return w->dc;
}

int ReleaseDC(HWND, HDC) { return 1; }  // a window's context stays with the window

HWND WindowFromDC(HDC dc) { return dc && live(dc->hwnd) ? dc->hwnd : nullptr; }

short GetKeyState(int vkey) {
  // While a key is being delivered its own modifiers are the keyboard's state.
  Qt::KeyboardModifiers m = g_key_mods_valid ? g_key_mods : QGuiApplication::queryKeyboardModifiers();
  bool down = false;
  // Just the three modifier keys are known; any other key reads as up.
  switch (vkey) {
    case VK_SHIFT: down = m & Qt::ShiftModifier; break;
    case VK_CONTROL: down = m & Qt::ControlModifier; break;
    case VK_MENU: down = m & Qt::AltModifier; break;
    default: break;
  }
  // Win32 reports a held key in the top bit, which makes the result negative.
  return down ? short(0x8000) : 0;
}

// ---- MDI ----

HWND MdiGetActive(HWND mdi_client) {
  auto* area = live(mdi_client) ? qobject_cast<QMdiArea*>(mdi_client->outer.data()) : nullptr;
  if (!area) return nullptr;
  QMdiSubWindow* sw = area->activeSubWindow();
  return sw ? win32_window_of_widget(sw) : nullptr;
}

void MdiActivate(HWND mdi_client, HWND child) {
  auto* area = live(mdi_client) ? qobject_cast<QMdiArea*>(mdi_client->outer.data()) : nullptr;
  auto* sw = live(child) ? qobject_cast<QMdiSubWindow*>(child->outer.data()) : nullptr;
  // The procedures are not told here: the area's activation signal sends both WM_MDIACTIVATE
  // messages.
  if (area && sw) area->setActiveSubWindow(sw);
}

// ---- menus ----

// A native menu is a 'WMNU' resource named like the menu: records of a kind byte,
// 1 item (u16le flags, u16le id, length-prefixed text), 2 pop-up (u16le flags,
// text) whose entries follow until 3, 4 separator.
Handle win32_named_resource(OSType type, const char* name) {
  if (!name) return nullptr;
  Str255 pname;
  // The resource call wants a length byte and then the characters, so "MAIN" becomes 4 followed by
  // its four letters. The length must fit one byte, and longer names are cut at 255.
  size_t n = std::min<size_t>(std::strlen(name), 255);
  pname[0] = uint8_t(n);
  std::memcpy(pname + 1, name, n);
  return GetNamedResource(type, pname);
}

HMENU LoadMenuA(HINSTANCE, const char* name) {
  Handle h = win32_named_resource(FOUR_CC("WMNU"), name);
  if (!h) return nullptr;
  bytes_reader r(*h, size_t(GetHandleSize(h)));
  HMENU root = CreateMenu();
  // The menus still being filled, innermost last. A pop-up "File", an item "Open" and an end
  // record give a root holding File, which holds Open, with just the root left on the stack.
  std::vector<HMENU> open{root};
  while (r.left() > 0 && r.ok()) {
    uint8_t kind = r.u8();
    if (kind == 1 || kind == 2) {
      uint16_t flags = r.u16le();
      uint16_t id = kind == 1 ? r.u16le() : 0;
      std::string text;
      // A text that runs past the end stops the reading, and the menu built so far is still
      // answered.
      if (!r.pstring(&text)) break;
      if (kind == 1) {
        // The flag is taken off a plain item because AppendMenuA would otherwise treat its id as a
        // menu handle.
        AppendMenuA(open.back(), flags & ~MF_POPUP, id, text.c_str());
      } else {
        HMENU sub = CreatePopupMenu();
        // Attached while still empty. The parent keeps the handle, so items appended to the pop-up
        // afterwards appear in it.
        AppendMenuA(open.back(), MF_POPUP | (flags & ~MF_POPUP), reinterpret_cast<uintptr_t>(sub),
                    text.c_str());
        open.push_back(sub);
      }
    } else if (kind == 3) {
      // A surplus end record is ignored, since popping the root would leave nothing to append to.
      if (open.size() > 1) open.pop_back();
    } else if (kind == 4) {
      AppendMenuA(open.back(), MF_SEPARATOR, 0, nullptr);
    } else {
      break;  // unknown record: the rest cannot be read
    }
  }
  // The menu holds copies of its texts and needs nothing from the resource any more.
  ReleaseResource(h);
  return root;
}

HMENU CreateMenu() {
  auto* m = new HMENU__;
  m->is_bar = true;
  return m;
}

HMENU CreatePopupMenu() { return new HMENU__; }

// Frees the menu with its pop-ups, so a pop-up must not be destroyed separately while it is still
// attached.
BOOL DestroyMenu(HMENU m) {
  if (!m) return 0;
  for (auto& it : m->items)
    if (it.popup) DestroyMenu(it.popup);
  // Windows using the menu forget it, so that GetMenu does not answer a freed handle.
  for (HWND w : all_windows())
    if (w->menu == m) w->menu = nullptr;
  delete m;
  return 1;
}

// The one value is a menu handle with MF_POPUP and a command id without it. A menu without an
// owner, such as a pop-up, rebuilds nothing: the frame refills pop-ups when they open.
BOOL AppendMenuA(HMENU m, UINT flags, uintptr_t id_or_popup, const char* text) {
  if (!m) return 0;
  HMENU__::item it;
  it.flags = flags;
  if (flags & MF_POPUP)
    it.popup = reinterpret_cast<HMENU>(id_or_popup);
  else
    it.id = unsigned(id_or_popup);
  it.text = text ? text : "";
  m->items.push_back(it);
  if (m->owner) rebuild_menu_bar(m->owner);
  return 1;
}

HMENU GetSubMenu(HMENU m, int pos) {
  if (!m || pos < 0 || size_t(pos) >= m->items.size()) return nullptr;
  return (m->items[size_t(pos)].flags & MF_POPUP) ? m->items[size_t(pos)].popup : nullptr;
}

int GetMenuItemCount(HMENU m) { return m ? int(m->items.size()) : -1; }

// Pop-ups have no command of their own and answer the same -1 as a position outside the menu.
unsigned GetMenuItemID(HMENU m, int pos) {
  if (!m || pos < 0 || size_t(pos) >= m->items.size()) return unsigned(-1);
  const auto& it = m->items[size_t(pos)];
  return (it.flags & MF_POPUP) ? unsigned(-1) : it.id;
}

int GetMenuStringA(HMENU m, UINT item, char* buffer, int size, UINT flags) {
  HMENU__::item* it = find_item(m, item, flags);
  if (!it) {
    if (buffer && size > 0) buffer[0] = 0;
    return 0;
  }
  // Without a buffer the answer is the full length, without terminator, so that a caller can size
  // one.
  if (!buffer || size <= 0) return int(it->text.size());
  return int(copy_cut(it->text, buffer, size_t(size)));
}

// Changes the stored flag and answers the old one, or -1 when there is no such item. Nothing is
// rebuilt, because an opening menu takes its marks from here.
DWORD CheckMenuItem(HMENU m, UINT item, UINT flags) {
  HMENU__::item* it = find_item(m, item, flags);
  if (!it) return DWORD(-1);
  DWORD old = it->flags & MF_CHECKED;
  it->flags = (it->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
  return old;
}

BOOL EnableMenuItem(HMENU m, UINT item, UINT flags) {
  HMENU__::item* it = find_item(m, item, flags);
  if (!it) return -1;
  BOOL old = BOOL(it->flags & (MF_GRAYED | MF_DISABLED));
  // Both disabling flags are replaced together, so enabling also clears the one the caller did not
  // name.
  it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return old;
}

UINT GetMenuState(HMENU m, UINT item, UINT flags) {
  HMENU__::item* it = find_item(m, item, flags);
  return it ? (it->flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR))
            : UINT(-1);
}

HMENU GetMenu(HWND w) { return live(w) ? w->menu : nullptr; }

// The menu replaced is neither destroyed nor returned; it stays with the program. A null menu
// empties the bar.
BOOL SetMenu(HWND w, HMENU m) {
  if (!live(w) || w->kind != wkind::frame) return 0;
  w->menu = m;
  if (m) {
    m->is_bar = true;
    m->owner = w;
  }
  rebuild_menu_bar(w);
  return 1;
}

BOOL ModifyMenuA(HMENU m, UINT item, UINT flags, uintptr_t new_id, const char* text) {
  HMENU__::item* it = find_item(m, item, flags);
  if (!it) return 0;
  // This flag says how to find the item and is not part of its state, so it must not be stored.
  const UINT keep = flags & ~UINT(MF_BYPOSITION);
  if (keep & MF_POPUP) {
    // The item takes the new pop-up over. One that was there before is not destroyed, so the
    // program must free it if it is done with it.
    it->popup = reinterpret_cast<HMENU>(new_id);
    it->id = 0;
  } else {
    it->popup = nullptr;
    it->id = unsigned(new_id);
  }
  it->flags = keep;
  it->text = text ? text : "";
  if (m->owner) rebuild_menu_bar(m->owner);
  return 1;
}

HMENU GetSystemMenu(HWND w, BOOL revert) {
  if (!live(w) || !w->system_menu) return nullptr;
  if (revert) {
    // Reverting refills the same menu in place and answers null; a handle obtained earlier sees
    // the standard entries again.
    fill_system_menu(w->system_menu);
    return nullptr;
  }
  return w->system_menu;
}

BOOL DrawMenuBar(HWND w) {
  rebuild_menu_bar(w);
  return live(w) ? 1 : 0;
}

// The command of the item reached through sub-menus by their texts; 0 when the
// path leads nowhere or ends on a sub-menu.
static unsigned menu_command_at(HMENU m, const std::vector<std::string>& path) {
  for (size_t i = 0; m && i < path.size(); ++i) {
    HMENU next = nullptr;
    for (auto& it : m->items) {
      if (it.flags & MF_SEPARATOR || it.text != path[i]) continue;
      // At the last name the search ends. With the path File, Open the first round steps into
      // File's pop-up and the second answers Open's id, or 0 if Open is greyed or a sub-menu.
      if (i + 1 == path.size()) return (it.flags & (MF_POPUP | MF_GRAYED | MF_DISABLED)) ? 0 : it.id;
      next = (it.flags & MF_POPUP) ? it.popup : nullptr;
      break;
    }
    m = next;
  }
  return 0;
}

BOOL TrackPopupMenu(HMENU m, UINT, int x, int y, int, HWND owner, const RECT*) {
  if (!m || !live(owner)) return 0;
  // The labels describe the menu to a script, joined by bars: items Cut and Copy give "Cut|Copy".
  // Separators and sub-menus are left out.
  std::string text;
  for (auto& it : m->items)
    if (!(it.flags & (MF_SEPARATOR | MF_POPUP))) text += (text.empty() ? "" : "|") + it.text;
  responder_answer ans;
  if (responder_take("popup menu", text, &ans)) {
    // A script chooses by command, or by the texts of the items on the way to it.
    unsigned id = ans.code ? unsigned(ans.code) : menu_command_at(m, ans.paths);
    if (id) PostMessageA(owner, WM_COMMAND, WPARAM(id), 0);
    return 1;
  }
  if (responder_headless()) return 0;  // nobody can choose: as if dismissed
  QMenu* qm = build_qmenu(m, owner, nullptr);
  // Blocks until the menu closes. A choice has then been posted but not yet handled, and the
  // answer is 1 even if the user chose nothing.
  qm->exec(QPoint(x, y));
  qm->deleteLater();
  return 1;
}

// ---- status bar ----

HWND CreateStatusWindowA(long style, const char* text, HWND parent, UINT id) {
  auto* fw = live(parent) ? qobject_cast<QMainWindow*>(parent->outer.data()) : nullptr;
  if (!fw) return nullptr;
  HWND w = new_window("msctls_statusbar32", text, DWORD(style), parent);
  w->kind = wkind::status_bar;
  w->proc = DefWindowProcA;
  w->id = id;
  auto* sb = new status_widget(w);
  sb->setMinimumHeight(22);
  fw->setStatusBar(sb);
  w->outer = sb;
  sb->text = text ? text : "";
  return w;
}

void StatusBarSetText(HWND bar, const char* text) {
  if (!live(bar) || bar->kind != wkind::status_bar) return;
  auto* sb = static_cast<status_widget*>(bar->outer.data());
  if (!sb) return;
  // The text is kept for reading back; the visible text is whatever the parent draws at the next
  // WM_DRAWITEM. The accessible name is the way other programs, such as screen readers, can learn
  // it.
  sb->text = text ? text : "";
  sb->setAccessibleName(to_qt(sb->text));
  sb->update();
}

std::string StatusBarText(HWND bar) {
  if (!live(bar) || bar->kind != wkind::status_bar || !bar->outer) return {};
  return static_cast<status_widget*>(bar->outer.data())->text;
}

// ---- message boxes ----

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT flags) {
  std::string t = text ? text : "";
  responder_answer ans;
  // A scripted answer is returned as it stands, before any box is built, so it needs to be one of
  // the ID values the caller expects.
  if (responder_take("message", t, &ans)) return ans.code;
  if (responder_headless()) responder_unscripted("message", t);
  QMessageBox box(owner && live(owner) ? owner->outer.data() : nullptr);
  box.setWindowTitle(to_qt(caption ? caption : ""));
  box.setText(to_qt(t));
  // The flags hold the icon in one group of bits and the buttons in another. A yes-or-no question
  // is 0x24: 0x20 picks the icon here and 0x04 the buttons below.
  switch (flags & 0xF0) {
    case MB_ICONSTOP: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  switch (flags & 0x0F) {
    case MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case MB_YESNOCANCEL:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
  }
  switch (box.exec()) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    // A box closed without a button counts as cancelled wherever the toolkit does not report one
    // of the three answers above.
    default: return IDCANCEL;
  }
}

// ---- dropped files ----

void DragAcceptFiles(HWND w, BOOL accept) {
  if (!live(w)) return;
  w->accepts_files = accept;
  if (w->client) w->client->setAcceptDrops(accept);
}

// The index with all bits set asks for the number of files. Without a buffer the length of that
// path is answered, without its terminator.
UINT DragQueryFileA(HDROP drop, UINT index, char* buffer, UINT size) {
  if (!drop) return 0;
  if (index == 0xFFFFFFFFu) return UINT(drop->paths.size());
  if (index >= drop->paths.size()) return 0;
  const std::string& p = drop->paths[index];
  if (!buffer || size == 0) return UINT(p.size());
  return UINT(copy_cut(p, buffer, size));
}

void DragFinish(HDROP drop) { delete drop; }

void DropFilesOn(HWND w, const std::vector<std::string>& paths) {
  if (!live(w) || !w->accepts_files || paths.empty()) return;
  // The list goes to the receiver, which must end it with DragFinish; it is not freed here after
  // the message.
  auto* d = new HDROP__{paths};
  send(w, WM_DROPFILES, reinterpret_cast<WPARAM>(d), 0);
}

// ---- the pump ----

namespace {

// The union of rects[0..n), halves first, so that no region grows one rectangle at a
// time.
QRegion union_of(const QRect* rects, size_t n) {
  // The caller must give at least one rectangle: with none, half would be 0 and the recursion
  // would not end. Five split into 2 and 3, and those again down to single ones.
  if (n == 1) return QRegion(rects[0]);
  const size_t half = n / 2;
  return union_of(rects, half).united(union_of(rects + half, n - half));
}

// Everything drawn into the window since the last flush.
void gather_drawn(HWND w) {
  // This test is also what keeps union_of from being called with nothing.
  if (w->drawn_rects.empty()) return;
  w->drawn += union_of(w->drawn_rects.data(), w->drawn_rects.size());
  w->drawn_rects.clear();
}

}  // namespace

// Drawing through a window's port changes its surface without a paint: what was
// drawn (the whole surface where its pixels were handed out) is handed to the
// toolkit at most every 30 ms, which is all the screen shows.
static void flush_surfaces() {
  static qint64 last = 0;
  qint64 now = clock_ms().elapsed();
  // Drawing skipped here is not lost; it stays collected and goes out with the first call after
  // the interval.
  if (now - last < 30) return;
  last = now;
  for (HWND w : all_windows()) {
    if (!live(w)) continue;
    gather_drawn(w);
    if (w->drawn.isEmpty()) continue;
    // The region is dropped even for a hidden window, because showing a widget paints it in full
    // from its surface.
    if (w->client && !w->surface.isNull() && w->client->isVisible()) w->client->update(w->drawn);
    w->drawn = QRegion();
  }
}

// One turn of the program's loop. Drawing is handed over first so that its paint events can run in
// this same turn.
void Win32PumpMessages(bool wait, int timeout_ms) {
  if (!qApp) return;
  flush_surfaces();
  if (wait && timeout_ms > 0) {
    // The timer is an event of its own and so limits the wait; otherwise an idle program would
    // sleep until the next input. A timeout of 0 does not wait, even when asked to.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(timeout_ms);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Once raised the flag stays so; nothing here lowers it.
bool Win32QuitPosted() { return g_quit_posted; }

// ---- platform-internal ----

QImage* win32_surface(HWND w) {
  if (!live(w) || !w->client) return nullptr;
  if (w->surface.isNull()) GetDC(w);
  // The caller draws through the raw pointer unseen, so the entire surface has to count as drawn.
  w->drawn += QRect(QPoint(0, 0), w->surface.size());
  return &w->surface;
}

QWidget* win32_client_widget(HWND w) {
  if (!live(w)) return nullptr;
  return w->client ? w->client.data() : w->outer.data();
}

// Matches either widget of a window, outer or client. Other widgets, such as the toolkit's own
// inner parts, give null.
HWND win32_window_of_widget(const QWidget* widget) {
  if (!widget) return nullptr;
  for (HWND w : all_windows())
    if (live(w) && (w->outer == widget || w->client == widget)) return w;
  return nullptr;
}

namespace {

// The key a native control is being handed, while its messages run.
QKeyEvent* g_control_key = nullptr;
// Set while the key's copy travels to the widget, so that control_filter lets it pass instead of
// turning it into messages once more without end.
bool g_control_key_passing = false;

// A native control's own procedure: WM_KEYDOWN hands the key to the widget (Tab
// excepted: moving the focus belongs to the program), EM_SETSEL selects text.
LRESULT native_control_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (!live(w)) return 0;
  switch (msg) {
    case WM_KEYDOWN:
      // The widget needs the full key event, which the message does not carry. A WM_KEYDOWN sent
      // while no key is being handled therefore does nothing.
      if (g_control_key && wp != VK_TAB && w->outer) {
        QKeyEvent copy(g_control_key->type(), g_control_key->key(), g_control_key->modifiers(),
                       g_control_key->text(), g_control_key->isAutoRepeat(), ushort(g_control_key->count()));
        g_control_key_passing = true;
        QCoreApplication::sendEvent(w->outer.data(), &copy);
        g_control_key_passing = false;
        // A procedure that passes the same WM_KEYDOWN on twice would otherwise type the character
        // twice.
        g_control_key = nullptr;  // handed over once
      }
      return 0;
    case EM_SETSEL:
      if (auto* e = qobject_cast<QLineEdit*>(w->outer.data())) {
        int len = int(e->text().size());
        // Both ends are held within the text, and a negative end means its end. For "hello", 0 and
        // -1 select all five characters; 2 and 4 select "ll".
        int start = std::clamp(int(intptr_t(wp)), 0, len);
        int end = lp < 0 ? len : std::clamp(int(lp), 0, len);
        e->setSelection(start, end - start);
      }
      return 0;
    case WM_SETFONT:
      if (wp && w->outer) win32_set_control_font(w->outer.data(), win32_font(reinterpret_cast<HFONT>(wp)));
      return 0;
    default: return DefWindowProcA(w, msg, wp, lp);
  }
}

// Keys typed into a native control become its WM_KEYDOWN and WM_CHAR, so that a
// procedure installed over it sees them; the widget gets the key from its own
// procedure.
class control_filter : public QObject {
 public:
  explicit control_filter(HWND w) : w_(w) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    // A dead window's widget may still get events until it is deleted; they then pass untouched.
    if (!live(w_) || o != w_->outer.data()) return false;
    if (e->type() == QEvent::FocusIn) {
      g_focus = w_;
      return false;
    }
    if (e->type() != QEvent::KeyPress || g_control_key_passing) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    int vk = vkey_of(k);
    // Lets GetKeyState answer with this key's modifiers while its messages run, also for keys that
    // were made by code and not typed.
    win32_input_scope key_state(k);
    // Kept and put back because a handler may bring about another key event in the same or another
    // control before this one is done.
    QKeyEvent* saved = g_control_key;
    g_control_key = k;
    if (vk) send(w_, WM_KEYDOWN, WPARAM(vk), 1);
    g_control_key = saved;
    QByteArray text = k->text().toLatin1();
    // The procedure may have destroyed the control on WM_KEYDOWN; no character follows then.
    if (live(w_) && !text.isEmpty()) {
      uint8_t c = uint8_t(text[0]);
      if (c >= 0x20 && c != 0x7f) send(w_, WM_CHAR, WPARAM(c), 1);
      else if (c == '\t') send(w_, WM_CHAR, WPARAM(9), 1);
    } else if (live(w_) && vk == VK_TAB) {
      send(w_, WM_CHAR, WPARAM(9), 1);
    }
    // The event ends here for the toolkit. If the widget is to have the key, native_control_proc
    // has already given it a copy.
    return true;
  }

 private:
  HWND w_;
};

}  // namespace

// Makes an existing widget a child window. From here on the parent widget owns it, and it is
// invisible until shown, as the toolkit hides a widget that changes parents. After a null answer
// it is still the caller's.
HWND win32_wrap_widget(HWND parent, QWidget* widget, const char* class_name, UINT id) {
  if (!live(parent) || !widget) return nullptr;
  HWND w = new_window(class_name ? class_name : "", "", WS_CHILD, parent);
  w->kind = wkind::control;
  w->proc = native_control_proc;
  w->outer = widget;
  w->id = id;
  widget->setParent(win32_client_widget(parent));
  widget->installEventFilter(new control_filter(w));
  return w;
}

// Types a key into a control from code. It is sent as an ordinary key press, so it runs through
// control_filter and the installed procedures like a typed one.
void win32_control_key(HWND w, int vkey, char ch, bool shift, bool ctrl) {
  if (!live(w) || !w->outer) return;
  // The reverse of vkey_of for the keys listed. Tab needs the shift state, since the toolkit has a
  // key of its own for going back.
  Qt::Key key = vkey == VK_TAB ? (shift ? Qt::Key_Backtab : Qt::Key_Tab)
              : vkey == VK_SPACE ? Qt::Key_Space
              : vkey >= 'A' && vkey <= 'Z' ? Qt::Key(Qt::Key_A + (vkey - 'A'))
              : vkey >= '0' && vkey <= '9' ? Qt::Key(Qt::Key_0 + (vkey - '0'))
              : vkey == VK_OEM_4 ? Qt::Key_BracketLeft
              : vkey == VK_OEM_6 ? Qt::Key_BracketRight
              : vkey == VK_OEM_PERIOD ? Qt::Key_Period
                                           : Qt::Key_unknown;
  Qt::KeyboardModifiers mods = shift ? Qt::ShiftModifier : Qt::NoModifier;
  if (ctrl) mods |= Qt::ControlModifier;
  QString text = ch ? QString(QChar::fromLatin1(ch)) : QString();
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QCoreApplication::sendEvent(w->outer.data(), &press);
}

// Puts an input state in force for as long as the object lives. The earlier state is saved first,
// so scopes can be nested and each ends where it began.
win32_input_scope::win32_input_scope(bool shift, bool ctrl, POINT screen)
    : was_valid_(g_key_mods_valid), was_mods_(int(g_key_mods)) {
  Qt::KeyboardModifiers m;
  if (shift) m |= Qt::ShiftModifier;
  if (ctrl) m |= Qt::ControlModifier;
  g_key_mods = m;
  g_key_mods_valid = true;
  // Unlike the modifiers this is not put back afterwards: it remains the position of the latest
  // mouse message.
  g_message_pos = screen;
}

win32_input_scope::win32_input_scope(const QKeyEvent* e)
    : was_valid_(g_key_mods_valid), was_mods_(int(g_key_mods)) {
  // A key has no place on the screen, so the message position is left alone.
  g_key_mods = e->modifiers();
  g_key_mods_valid = true;
}

win32_input_scope::~win32_input_scope() {
  g_key_mods = Qt::KeyboardModifiers(was_mods_);
  g_key_mods_valid = was_valid_;
}

// A context for an image that is no window's. The caller keeps the image alive while it is used
// and ends it with win32_dc_dispose.
HDC win32_dc_for_image(QImage* image) {
  auto* dc = new HDC__;
  dc->image = image;
  return dc;
}

void win32_dc_dispose(HDC dc) {
  // A window's own context is left alone, so callers may dispose of whatever context they hold
  // without asking where it came from.
  if (dc && !dc->owned_by_window) delete dc;
}

QImage* win32_dc_image(HDC dc) {
  if (!dc) return nullptr;
  // Whoever takes a window's surface may draw anywhere on it.
  if (live(dc->hwnd) && dc->image == &dc->hwnd->surface)
    dc->hwnd->drawn += QRect(QPoint(0, 0), dc->image->size());
  return dc->image;
}
void win32_dc_set_font(HDC dc, HFONT font) {
  // The font is referred to, not copied, so it must live as long as it is selected here.
  if (dc) dc->font = font;
}
HFONT win32_dc_font(HDC dc) { return dc ? dc->font : nullptr; }
COLORREF win32_dc_text_color(HDC dc) { return dc ? dc->text_color : 0; }
void win32_dc_set_text_color(HDC dc, COLORREF color) {
  if (dc) dc->text_color = color;
}
int win32_dc_bk_mode(HDC dc) { return dc ? dc->bk_mode : OPAQUE; }
void win32_dc_set_bk_mode(HDC dc, int mode) {
  if (dc) dc->bk_mode = mode;
}
QString win32_text_to_qt(const std::string& bytes) { return to_qt(bytes); }

int win32_vkey_of(const QKeyEvent* e) { return vkey_of(e); }

HFONT win32_font_create(int pixel_height, bool bold) {
  auto* f = new HFONT__;
  f->font = QFont(QApplication::font().family());
  f->font.setBold(bold);
  // A positive height asks for the character cell (ascent and descent), not the em:
  // the largest size whose lines fit in that many pixels.
  const int cell = std::max(pixel_height, 1);
  int size = cell;
  f->font.setPixelSize(size);
  while (size > 1 && QFontMetrics(f->font).height() > cell) f->font.setPixelSize(--size);
  return f;
}

// A null handle gives the toolkit's default font. The reference is good until win32_font_delete
// frees the font.
const QFont& win32_font(HFONT f) {
  static QFont fallback;
  return f ? f->font : fallback;
}

void win32_font_delete(HFONT f) { delete f; }

void win32_surface_changed(HWND w) {
  // Asks for the whole client to be copied to the screen again; no WM_PAINT follows from it,
  // because the window is not marked invalid.
  if (live(w) && w->client && !w->painting) w->client->update();
}

void win32_surface_drawn(const QImage* surface, int left, int top, int right, int bottom) {
  // An empty or reversed rectangle changes nothing and must stay out of the list.
  if (right <= left || bottom <= top) return;
  static HWND last = nullptr;  // drawing mostly goes on in one window
  // The remembered window is checked anew each time, since it may have been destroyed since. The
  // list is searched just when the surface is not its own.
  if (!live(last) || &last->surface != surface) {
    last = nullptr;
    for (HWND w : all_windows())
      if (live(w) && &w->surface == surface) last = w;
  }
  // Pictures that are no window's surface are drawn into through the same calls; they have no
  // screen to bring up to date.
  if (!last) return;
  const QRect r(left, top, right - left, bottom - top);
  std::vector<QRect>& rects = last->drawn_rects;
  // A text is erased and drawn in one box, a picture copied where it was last time.
  if (!rects.empty() && rects.back().contains(r)) return;
  rects.push_back(r);
  // Merging at 4096 keeps the list from growing without limit when much is drawn between two
  // flushes.
  if (rects.size() >= 4096) gather_drawn(last);
}

bool win32_save_screenshot(HWND w, const std::string& path) {
  if (!live(w) || !w->outer) return false;
  // Lets waiting layouts and paints run first, so that the picture shows the window's current
  // state.
  QCoreApplication::processEvents();
  return w->outer->grab().save(QString::fromStdString(path), "PNG");
}

// Hooks are called in the order they were added and cannot be taken out again, so what they
// capture must last as long as the program.
void win32_on_destroy(std::function<void(HWND)> hook) { destroy_hooks().push_back(std::move(hook)); }

void win32_on_surface_resized(std::function<void(HWND)> hook) {
  resize_hooks().push_back(std::move(hook));
}

void win32_broadcast_power(WPARAM notice) {
  // Frames alone are told. The loop goes over a copy, because a program may close windows when it
  // hears of the sleep.
  for (HWND w : std::vector<HWND>(all_windows()))
    if (live(w) && w->kind == wkind::frame) send(w, WM_POWERBROADCAST, notice, 0);
}
