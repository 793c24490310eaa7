// The list view ("SysListView32") in report mode over a QTreeView: rows with a
// parameter, a selected and a focused state and texts per column; owner-drawn rows
// are drawn by the parent through WM_DRAWITEM; user actions reach the parent as
// WM_NOTIFY.
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

#include "platform/win32/win32.h"
#include "platform/win32/win32_internal.h"

namespace {

// Keeps one list_state per window handle, tying together a host widget, a tree view and an item
// model. The ListView_ functions look that state up and work on the model or on the view's
// selection, which is the only record of selected and focused rows. User input runs the other way:
// Qt events and selection signals become notices sent to the parent at once. The parent may
// destroy the list while handling one, so the state is looked up again before further use. Changes
// made under the quiet counter send no item notices.
constexpr int kParamRole = Qt::UserRole + 1;
constexpr int kBytesRole = Qt::UserRole + 2;  // the text as the program gave it

class list_tree;

// Owned by the map in lists() and freed by forget when the window is destroyed. The view and its
// delegate hold plain pointers to it.
struct list_state {
  HWND w = nullptr;
  HWND parent = nullptr;
  UINT id = 0;
  DWORD style = 0;
  DWORD ex_style = 0;
  QStandardItemModel* model = nullptr;
  list_tree* view = nullptr;
  // The widget behind the window handle; the view fills it and takes its focus.
  QWidget* host = nullptr;
  // Belongs to the caller: replacing it hands the old list back, and nothing here destroys it.
  HIMAGELIST state_images = nullptr;
  HFONT font = nullptr;
  int row_height = 16;
  int quiet = 0;  // > 0 while the list changes its rows: no item-changed notices
};

std::map<HWND, list_state*>& lists() {
  static std::map<HWND, list_state*> m;
  return m;
}

// Null for a handle that is not a list or whose window is gone. Calling it again after a message
// to the parent is how the code learns whether the list survived.
list_state* state_of(HWND w) {
  auto it = lists().find(w);
  return it != lists().end() && IsWindow(w) ? it->second : nullptr;
}

// Read from a property of the host and not from Qt's own enabled flag, so each input handler has
// to ask for itself.
bool enabled(const list_state* st) { return st->host->property(kSoftEnableProperty).toBool(); }

// The header must be the first member of the notice, since the parent casts the pointer back to
// the full structure. The notice may sit on the caller's stack because SendMessageA returns only
// once it has been handled. On return, st may already be freed.
void notify(list_state* st, NMHDR* hdr, int code) {
  hdr->hwndFrom = st->w;
  hdr->idFrom = st->id;
  hdr->code = code;
  SendMessageA(st->parent, WM_NOTIFY, st->id, reinterpret_cast<LPARAM>(hdr));
}

class row_delegate : public QStyledItemDelegate {
 public:
  explicit row_delegate(list_state* st) : st_(st) {}
  // The width stays Qt's own, but the height is read from the state each time, so a new row height
  // needs only a fresh layout and no new delegate.
  QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex& i) const override {
    QSize s = QStyledItemDelegate::sizeHint(o, i);
    return QSize(s.width(), st_->row_height);
  }

 private:
  list_state* st_;
};

class list_tree : public QTreeView {
 public:
  explicit list_tree(list_state* st) : st_(st) {}

  // The key the list is being handed while its WM_KEYDOWN runs (null for a posted key).
  QKeyEvent* pending_key = nullptr;

  // Reaches the base class's handler directly. Going through keyPressEvent would send WM_KEYDOWN
  // again and loop with list_proc.
  void navigate(QKeyEvent* e) { QTreeView::keyPressEvent(e); }

  // Takes an x in the viewport, with the header allowing for scrolling; -1 when it lies beyond the
  // last column.
  int hit_column(int x) const { return header()->logicalIndexAt(x); }

  int total_width() const {
    int w = 0;
    for (int c = 0; c < header()->count(); ++c) w += header()->sectionSize(c);
    return w;
  }

  // Worked out from the selection model on each call. A row counts as selected only when all its
  // cells are, which holds because selection is made by whole rows.
  UINT row_state(int row) const {
    UINT s = 0;
    if (selectionModel()->isRowSelected(row, QModelIndex())) s |= LVIS_SELECTED;
    if (currentIndex().isValid() && currentIndex().row() == row) s |= LVIS_FOCUSED;
    return s;
  }

  void click_notice(int code, const QPoint& at) {
    NMITEMACTIVATE n{};
    QModelIndex i = indexAt(at);
    // A click below the last row is still reported, with item -1.
    n.iItem = i.isValid() ? i.row() : -1;
    n.iSubItem = hit_column(at.x());
    n.ptAction = POINT{at.x(), at.y()};
    n.uKeyFlags = 0;
    notify(st_, &n.hdr, code);
  }

 protected:
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
    if (!(st_->style & LVS_OWNERDRAWFIXED)) {
      QTreeView::drawRow(painter, option, index);
      return;
    }
    int row = index.row();
    // The parent draws into an image of its own for each row, whose coordinates start at 0,0
    // wherever the row stands in the view.
    QImage img(std::max(viewport()->width(), 1), std::max(option.rect.height(), 1),
               QImage::Format_RGB32);
    img.fill(Qt::white);
    HDC dc = win32_dc_for_image(&img);
    win32_dc_set_font(dc, st_->font);
    UINT state = 0;
    UINT s = row_state(row);
    if (s & LVIS_SELECTED) state |= ODS_SELECTED;
    // The focused row gets its focus mark only while the view has the keyboard focus.
    if ((s & LVIS_FOCUSED) && hasFocus()) state |= ODS_FOCUS;
    QModelIndex first = st_->model->index(row, 0);
    DRAWITEMSTRUCT dis{ODT_LISTVIEW, st_->id, UINT(row), ODA_DRAWENTIRE, state, st_->w, dc,
                       RECT{0, 0, total_width(), img.height()},
                       uintptr_t(first.data(kParamRole).toLongLong())};
    LRESULT drawn = SendMessageA(st_->parent, WM_DRAWITEM, st_->id, reinterpret_cast<LPARAM>(&dis));
    // The context draws on img, so it is disposed of while img still exists.
    win32_dc_dispose(dc);
    // A parent that answers 0 did not draw the row, so Qt draws it from the model's texts.
    if (!drawn) {
      QTreeView::drawRow(painter, option, index);
      return;
    }
    painter->drawImage(0, option.rect.top(), img);
  }

  // Sends the key to the list's own window as WM_KEYDOWN instead of acting on it. list_proc tells
  // the parent first, then hands the waiting event back to navigate, which moves the selection.
  void keyPressEvent(QKeyEvent* e) override {
    if (!enabled(st_)) return;
    int vk = win32_vkey_of(e);
    // A key without a virtual key code cannot be sent as WM_KEYDOWN, so it goes straight to the
    // view.
    if (!vk) {
      navigate(e);
      return;
    }
    // Kept and put back because the parent's handler may cause another key to be handled before
    // this one is done.
    QKeyEvent* saved = pending_key;
    pending_key = e;
    win32_input_scope key_state(e);
    SendMessageA(st_->w, WM_KEYDOWN, WPARAM(vk), 1);
    pending_key = saved;
    // The parent heard of the key through LVN_KEYDOWN: a key the view does not use
    // goes no further, or the window would act on it a second time.
    e->accept();
  }

  void mousePressEvent(QMouseEvent* e) override {
    if (!enabled(st_)) return;
    // Qt handles the press first, so the parent finds the selection already updated when it gets
    // the notice.
    QTreeView::mousePressEvent(e);
    if (e->button() == Qt::RightButton) click_notice(NM_RCLICK, e->position().toPoint());
  }

  void mouseReleaseEvent(QMouseEvent* e) override {
    if (!enabled(st_)) return;
    QTreeView::mouseReleaseEvent(e);
    if (e->button() != Qt::LeftButton) return;
    // A double click arrives as press, release, double click, release. The first release gives
    // NM_CLICK and the double click NM_DBLCLK; the last release must not give a second NM_CLICK.
    if (after_double_) {
      after_double_ = false;
      return;
    }
    click_notice(NM_CLICK, e->position().toPoint());
  }

  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (!enabled(st_)) return;
    QTreeView::mouseDoubleClickEvent(e);
    if (e->button() != Qt::LeftButton) return;
    // Set before the notice, since the list may be gone once the parent has answered.
    after_double_ = true;
    click_notice(NM_DBLCLK, e->position().toPoint());
  }

 private:
  list_state* st_;
  bool after_double_ = false;
};

void send_item_changed(list_state* st, int row, UINT new_state, UINT old_state) {
  NMLISTVIEW n{};
  n.iItem = row;
  n.iSubItem = 0;
  n.uNewState = new_state;
  n.uOldState = old_state;
  n.uChanged = LVIF_STATE;
  n.lParam = LPARAM(st->model->index(row, 0).data(kParamRole).toLongLong());
  notify(st, &n.hdr, LVN_ITEMCHANGED);
}

// A key for the list that no Qt event stands behind (posted to it): the key event
// the keyboard would have made.
Qt::Key qt_key_of(int vk) {
  switch (vk) {
    case VK_RETURN: return Qt::Key_Return;
    case VK_PRIOR: return Qt::Key_PageUp;
    case VK_NEXT: return Qt::Key_PageDown;
    case VK_END: return Qt::Key_End;
    case VK_HOME: return Qt::Key_Home;
    case VK_UP: return Qt::Key_Up;
    case VK_DOWN: return Qt::Key_Down;
    case VK_LEFT: return Qt::Key_Left;
    case VK_RIGHT: return Qt::Key_Right;
    case VK_DELETE: return Qt::Key_Delete;
    // For other keys the parent still gets LVN_KEYDOWN, but the view does not move.
    default: return Qt::Key_unknown;
  }
}

LRESULT list_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  list_state* st = state_of(w);
  if (!st) return DefWindowProcA(w, msg, wp, lp);
  switch (msg) {
    case WM_KEYDOWN: {
      NMLVKEYDOWN k{};
      k.wVKey = WORD(wp);
      k.flags = UINT(lp);
      notify(st, &k.hdr, LVN_KEYDOWN);
      // The parent may have destroyed the list on hearing of the key, Delete or Enter for
      // instance; st would then be dangling.
      if (!state_of(w)) return 0;
      if (wp == VK_RETURN) {
        NMITEMACTIVATE n{};
        // Item -1 tells the parent that Enter was pressed with no row focused.
        n.iItem = st->view->currentIndex().isValid() ? st->view->currentIndex().row() : -1;
        notify(st, &n.hdr, NM_RETURN);
        if (!state_of(w)) return 0;
      }
      // A key from the keyboard is replayed as the original event, with its modifiers. A posted
      // one has no event, so one is built with the modifiers held now.
      if (st->view->pending_key) {
        st->view->navigate(st->view->pending_key);
      } else if (Qt::Key key = qt_key_of(int(wp)); key != Qt::Key_unknown) {
        QKeyEvent e(QEvent::KeyPress, key, QGuiApplication::keyboardModifiers());
        st->view->navigate(&e);
      }
      return 0;
    }
    case WM_SETFONT:
      if (wp) {
        st->font = reinterpret_cast<HFONT>(wp);
        st->view->setFont(win32_font(st->font));
      }
      return 0;
    case WM_DESTROY:
      return 0;
    default: return DefWindowProcA(w, msg, wp, lp);
  }
}

// Rows are as high as the taller of the font plus 2 and the state images: a 14-pixel font gives
// 16, but images 20 high make it 20. The view remembers its layout, so it has to be laid out
// again.
void relayout_rows(list_state* st) {
  int font_h = QFontMetrics(win32_font(st->font)).height() + 2;
  int cy = 0;
  if (st->state_images) ImageList_GetIconSize(st->state_images, nullptr, &cy);
  st->row_height = std::max(font_h, cy);
  st->view->doItemsLayout();
  st->view->viewport()->update();
}

QModelIndex cell(list_state* st, int row, int column = 0) {
  return st->model->index(row, column);
}

// The text is stored twice: converted for display, and as the bytes given, so that
// ListView_GetItemText returns exactly those bytes without converting back. Null counts as empty.
void set_cell_text(QStandardItem* item, const char* text) {
  if (!item) return;
  std::string bytes = text ? text : "";
  item->setText(win32_text_to_qt(bytes));
  item->setData(QByteArray(bytes.data(), qsizetype(bytes.size())), kBytesRole);
}

bool row_ok(list_state* st, int row) { return row >= 0 && row < st->model->rowCount(); }

// The mask says which bits to change and the state gives their values. Selected in the state, with
// both bits in the mask, selects the row and takes the focus from it. Other rows keep their
// selection.
void set_row_state(list_state* st, int row, UINT state, UINT mask) {
  QItemSelectionModel* sel = st->view->selectionModel();
  if (mask & LVIS_SELECTED) {
    sel->select(cell(st, row), ((state & LVIS_SELECTED) ? QItemSelectionModel::Select
                                                        : QItemSelectionModel::Deselect) |
                                   QItemSelectionModel::Rows);
  }
  if (mask & LVIS_FOCUSED) {
    // NoUpdate moves the focus without touching the selection. Clearing acts only if this row has
    // the focus, so another row's focus is left alone.
    if (state & LVIS_FOCUSED)
      sel->setCurrentIndex(cell(st, row), QItemSelectionModel::NoUpdate);
    else if (st->view->currentIndex().row() == row)
      sel->clearCurrentIndex();
  }
}

// Called through the destroy hook; a handle that is not in the map is passed over.
void forget(HWND w) {
  auto it = lists().find(w);
  if (it == lists().end()) return;
  delete it->second;
  lists().erase(it);
}

}  // namespace

HWND win32_create_list_view(const char*, DWORD style, int x, int y, int width, int height, HWND parent,
                            UINT id) {
  // The hook serves all lists through the map, so it is installed once, with the first list.
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    win32_on_destroy(forget);
  }
  auto* st = new list_state;
  st->style = style;
  st->id = id;
  st->parent = parent;
  auto* host = new QWidget;
  host->setProperty(kSoftEnableProperty, true);
  auto* layout = new QVBoxLayout(host);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* view = new list_tree(st);
  layout->addWidget(view);
  host->setFocusProxy(view);
  st->host = host;
  st->view = view;
  // As a child of the view, the model is deleted along with it.
  st->model = new QStandardItemModel(0, 0, view);
  st->font = win32_font_create(13, false);
  view->setFont(win32_font(st->font));
  view->setModel(st->model);
  view->setItemDelegate(new row_delegate(st));
  view->setRootIsDecorated(false);
  view->setItemsExpandable(false);
  // The view measures one row and uses its height for all, which is right here because the
  // delegate gives each row the same height.
  view->setUniformRowHeights(true);
  view->setAllColumnsShowFocus(true);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  view->setHorizontalScrollBarPolicy((style & WS_HSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  view->setVerticalScrollBarPolicy((style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  // Otherwise Qt would widen the last column to fill the view, and the width set for it would not
  // hold.
  view->header()->setStretchLastSection(false);
  view->header()->setSectionsClickable(true);
  view->header()->setSectionsMovable(false);
  view->header()->setMinimumSectionSize(1);
  host->setGeometry(x, y, std::max(width, 0), std::max(height, 0));
  HWND w = win32_wrap_widget(parent, host, "SysListView32", id);
  if (!w) {
    // The host goes first, taking the view with it, since the view still points to st. The state
    // is not in the map yet, so forget would not free it.
    delete host;
    delete st;
    return nullptr;
  }
  st->w = w;
  // Registered before list_proc is installed: until then state_of finds nothing and the procedure
  // would only pass messages on.
  lists()[w] = st;
  SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(list_proc));
  relayout_rows(st);

  // The handlers capture the handle and not the state, so a signal arriving after the list is gone
  // finds null and stops.
  QObject::connect(view->header(), &QHeaderView::sectionClicked, view, [w](int column) {
    list_state* s = state_of(w);
    if (!s || !enabled(s)) return;
    NMLISTVIEW n{};
    n.iItem = -1;
    n.iSubItem = column;
    notify(s, &n.hdr, LVN_COLUMNCLICK);
  });
  // Connected after setModel, because that call gives the view a new selection model.
  QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, view,
                   [w](const QItemSelection& on, const QItemSelection& off) {
                     list_state* s = state_of(w);
                     if (!s || s->quiet) return;
                     // Qt reports cells, while the parent wants rows. Selecting one row of four
                     // columns gives four indexes but a single entry here, and so one notice.
                     std::map<int, bool> rows;
                     for (const QModelIndex& i : off.indexes()) rows[i.row()] = false;
                     for (const QModelIndex& i : on.indexes()) rows[i.row()] = true;
                     for (auto [row, selected] : rows) {
                       if (!state_of(w)) return;
                       UINT now = s->view->row_state(row);
                       // The old state is the present one with the selected bit flipped: selected
                       // and focused now means only focused before.
                       send_item_changed(s, row, now, now ^ LVIS_SELECTED);
                     }
                   });
  QObject::connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, view,
                   [w](const QModelIndex& now, const QModelIndex& before) {
                     list_state* s = state_of(w);
                     if (!s || s->quiet) return;
                     // The focus has already moved, so the row that lost it shows the state
                     // without the bit, and the old state is made by adding it. The row that
                     // gained it is treated the other way round.
                     if (before.isValid()) {
                       UINT st_before = s->view->row_state(before.row());
                       send_item_changed(s, before.row(), st_before, st_before | LVIS_FOCUSED);
                     }
                     // Looked up again, as the first notice may have ended the list.
                     if (now.isValid() && state_of(w)) {
                       UINT st_now = s->view->row_state(now.row());
                       send_item_changed(s, now.row(), st_now, st_now & ~UINT(LVIS_FOCUSED));
                     }
                   });
  if (style & WS_VISIBLE)
    host->show();
  else
    host->hide();
  return w;
}

int ListView_InsertItem(HWND list, const LVITEMA* item) {
  list_state* st = state_of(list);
  if (!st || !item) return -1;
  // A position past the end appends: 99 in a list of three rows becomes row 3.
  int row = std::clamp(item->iItem, 0, st->model->rowCount());
  QList<QStandardItem*> cells;
  // At least one cell is made even before there are columns, because the parameter is kept in the
  // first cell.
  for (int c = 0; c < std::max(st->model->columnCount(), 1); ++c) cells.append(new QStandardItem);
  if (item->mask & LVIF_TEXT) set_cell_text(cells[0], item->pszText);
  cells[0]->setData(qlonglong((item->mask & LVIF_PARAM) ? item->lParam : 0), kParamRole);
  // Covers both the insertion and the initial state, so filling a list does not flood the parent
  // with notices.
  ++st->quiet;
  st->model->insertRow(row, cells);
  if (item->mask & LVIF_STATE) set_row_state(st, row, item->state, item->stateMask);
  --st->quiet;
  return row;
}

BOOL ListView_SetItem(HWND list, const LVITEMA* item) {
  list_state* st = state_of(list);
  if (!st || !item || !row_ok(st, item->iItem)) return 0;
  if ((item->mask & LVIF_TEXT) && item->iSubItem >= 0 && item->iSubItem < st->model->columnCount())
    set_cell_text(st->model->itemFromIndex(cell(st, item->iItem, item->iSubItem)), item->pszText);
  // Parameter and state belong to the whole row; iSubItem matters only for the text.
  if (item->mask & LVIF_PARAM) st->model->setData(cell(st, item->iItem), qlonglong(item->lParam), kParamRole);
  if (item->mask & LVIF_STATE) set_row_state(st, item->iItem, item->state, item->stateMask);
  st->view->viewport()->update();
  return 1;
}

// Fills in only the parameter and the state, the latter limited to stateMask. Text is read with
// ListView_GetItemText.
BOOL ListView_GetItem(HWND list, LVITEMA* item) {
  list_state* st = state_of(list);
  if (!st || !item || !row_ok(st, item->iItem)) return 0;
  if (item->mask & LVIF_PARAM) item->lParam = LPARAM(cell(st, item->iItem).data(kParamRole).toLongLong());
  if (item->mask & LVIF_STATE) item->state = st->view->row_state(item->iItem) & item->stateMask;
  return 1;
}

BOOL ListView_SetItemText(HWND list, int item, int sub_item, const char* text) {
  list_state* st = state_of(list);
  if (!st || !row_ok(st, item) || sub_item < 0 || sub_item >= st->model->columnCount()) return 0;
  set_cell_text(st->model->itemFromIndex(cell(st, item, sub_item)), text);
  return 1;
}

void ListView_GetItemText(HWND list, int item, int sub_item, char* buffer, int size) {
  if (!buffer || size <= 0) return;
  // Emptied first, so a bad handle, row or column leaves an empty string and not old contents.
  buffer[0] = 0;
  list_state* st = state_of(list);
  if (!st || !row_ok(st, item) || sub_item < 0 || sub_item >= st->model->columnCount()) return;
  QByteArray bytes = cell(st, item, sub_item).data(kBytesRole).toByteArray();
  // One byte is kept for the NUL: size 4 and the text "hello" give "hel".
  size_t n = std::min(size_t(bytes.size()), size_t(size) - 1);
  std::copy(bytes.data(), bytes.data() + n, buffer);
  buffer[n] = 0;
}

BOOL ListView_DeleteItem(HWND list, int item) {
  list_state* st = state_of(list);
  if (!st || !row_ok(st, item)) return 0;
  // Removing a row can move the focus and the selection to others, which the parent is not told of
  // here.
  ++st->quiet;
  st->model->removeRow(item);
  --st->quiet;
  return 1;
}

BOOL ListView_DeleteAllItems(HWND list) {
  list_state* st = state_of(list);
  if (!st) return 0;
  ++st->quiet;
  st->model->removeRows(0, st->model->rowCount());
  --st->quiet;
  return 1;
}

int ListView_GetItemCount(HWND list) {
  list_state* st = state_of(list);
  return st ? st->model->rowCount() : 0;
}

UINT ListView_GetItemState(HWND list, int item, UINT mask) {
  list_state* st = state_of(list);
  if (!st || !row_ok(st, item)) return 0;
  return st->view->row_state(item) & mask;
}

BOOL ListView_SetItemState(HWND list, int item, UINT state, UINT mask) {
  list_state* st = state_of(list);
  if (!st) return 0;
  // Item -1 applies the change to each row. Unlike insertion this is not quiet, so the parent
  // hears of the rows that change.
  if (item == -1) {
    for (int r = 0; r < st->model->rowCount(); ++r) set_row_state(st, r, state, mask);
    return 1;
  }
  if (!row_ok(st, item)) return 0;
  set_row_state(st, item, state, mask);
  st->view->viewport()->update();
  return 1;
}

int ListView_InsertColumn(HWND list, int column, const LVCOLUMNA* col) {
  list_state* st = state_of(list);
  if (!st || !col) return -1;
  column = std::clamp(column, 0, st->model->columnCount());
  st->model->insertColumn(column);
  ListView_SetColumn(list, column, col);
  // The position after clamping, which may differ from the one asked for.
  return column;
}

// Changes only what the mask names; the column's other properties stay as they were.
BOOL ListView_SetColumn(HWND list, int column, const LVCOLUMNA* col) {
  list_state* st = state_of(list);
  if (!st || !col || column < 0 || column >= st->model->columnCount()) return 0;
  if (col->mask & LVCF_TEXT)
    st->model->setHeaderData(column, Qt::Horizontal, win32_text_to_qt(col->pszText ? col->pszText : ""));
  if (col->mask & LVCF_FMT) {
    Qt::Alignment a = col->fmt == LVCFMT_CENTER ? Qt::AlignHCenter
                    : col->fmt == LVCFMT_RIGHT  ? Qt::AlignRight
                                                : Qt::AlignLeft;
    st->model->setHeaderData(column, Qt::Horizontal, QVariant(a | Qt::AlignVCenter), Qt::TextAlignmentRole);
  }
  if (col->mask & LVCF_WIDTH) st->view->header()->resizeSection(column, std::max(col->cx, 0));
  return 1;
}

int ListView_GetColumnWidth(HWND list, int column) {
  list_state* st = state_of(list);
  if (!st || column < 0 || column >= st->model->columnCount()) return 0;
  return st->view->header()->sectionSize(column);
}

BOOL ListView_SetColumnWidth(HWND list, int column, int width) {
  list_state* st = state_of(list);
  if (!st || column < 0 || column >= st->model->columnCount()) return 0;
  st->view->header()->resizeSection(column, std::max(width, 0));
  return 1;
}

int ListView_GetStringWidth(HWND list, const char* text) {
  list_state* st = state_of(list);
  if (!st || !text) return 0;
  // The width of the bare text in the list's font, with no cell margin added.
  return QFontMetrics(win32_font(st->font)).horizontalAdvance(win32_text_to_qt(text));
}

DWORD ListView_SetExtendedListViewStyle(HWND list, DWORD style) {
  list_state* st = state_of(list);
  if (!st) return 0;
  DWORD old = st->ex_style;
  st->ex_style = style;
  return old;
}

HIMAGELIST ListView_SetImageList(HWND list, HIMAGELIST images, int kind) {
  list_state* st = state_of(list);
  // Only the state image list is supported; for other kinds null means nothing was set.
  if (!st || kind != LVSIL_STATE) return nullptr;
  HIMAGELIST old = st->state_images;
  st->state_images = images;
  relayout_rows(st);
  return old;
}

int ListView_SubItemHitTest(HWND list, LVHITTESTINFO* info) {
  list_state* st = state_of(list);
  if (!st || !info) return -1;
  QPoint at(info->pt.x, info->pt.y);
  QModelIndex i = st->view->indexAt(at);
  // Row and column are found separately: a point below the last row gives item -1 but may still
  // name a column.
  info->iItem = i.isValid() ? i.row() : -1;
  info->iSubItem = st->view->hit_column(at.x());
  info->flags = i.isValid() ? 1u : 0u;
  return info->iItem;
}

BOOL ListView_GetItemRect(HWND list, int item, RECT* r) {
  list_state* st = state_of(list);
  if (!st || !r || !row_ok(st, item)) return 0;
  QRect v = st->view->visualRect(cell(st, item));
  // Scrolling moves the row left: scrolled by 30 with columns 200 wide in all, it runs from -30 to
  // 170. QRect's bottom is the last pixel inside, so 1 is added to make it exclusive.
  int left = -st->view->horizontalScrollBar()->value();
  *r = RECT{left, v.top(), left + st->view->total_width(), v.bottom() + 1};
  return 1;
}

// Answers for list views only; another window gives 0.
int GetScrollPos(HWND w, int bar) {
  list_state* st = state_of(w);
  if (!st) return 0;
  return bar == SB_HORZ ? st->view->horizontalScrollBar()->value()
                        : st->view->verticalScrollBar()->value();
}

// Plays a user's click by sending mouse events to the viewport, so that selection and notices come
// from the same handlers as with a real mouse. The point is in viewport coordinates.
void ListView_UserClick(HWND list, POINT pt, int kind) {
  list_state* st = state_of(list);
  if (!st) return;
  QWidget* vp = st->view->viewport();
  QPointF local(pt.x, pt.y);
  QPointF global = vp->mapToGlobal(local);
  Qt::MouseButton button = kind == LV_CLICK_RIGHT ? Qt::RightButton : Qt::LeftButton;
  auto send_mouse = [&](QEvent::Type type, Qt::MouseButtons held) {
    // A release is sent with no button held, as Qt itself reports it.
    QMouseEvent e(type, local, global, button, held, Qt::NoModifier);
    QApplication::sendEvent(vp, &e);
  };
  send_mouse(QEvent::MouseButtonPress, button);
  if (!state_of(list)) return;
  send_mouse(QEvent::MouseButtonRelease, Qt::NoButton);
  // A double click follows a complete single click, so the parent gets NM_CLICK and then
  // NM_DBLCLK. Each step first checks that the list still exists.
  if (kind == LV_CLICK_DOUBLE && state_of(list)) {
    send_mouse(QEvent::MouseButtonDblClick, button);
    if (state_of(list)) send_mouse(QEvent::MouseButtonRelease, Qt::NoButton);
  }
}

void ListView_UserResizeColumn(HWND list, int column, int width) {
  // A drag ends in the header's own resize of the section.
  ListView_SetColumnWidth(list, column, width);
}
