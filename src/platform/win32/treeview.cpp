// The tree view ("SysTreeView32") over a QTreeWidget. An item handle is the
// widget's item; handles the tree no longer holds are refused. The item's text is
// kept as the program's bytes beside its shown form, so that it reads back as given.
#include <QCoreApplication>
#include <QHeaderView>
#include <QIcon>
#include <QPixmap>
#include <QMouseEvent>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "platform/win32/win32.h"
#include "platform/win32/win32_internal.h"

namespace {

// These roles keep an item's program data on column 0: its text as bytes, its state bits and its
// caller's value. Insertion fills all three, so later reads find a value.
constexpr int kBytesRole = Qt::UserRole;
constexpr int kStateRole = Qt::UserRole + 1;
constexpr int kParamRole = Qt::UserRole + 2;

// The widget behind a tree handle. It turns the toolkit's change of current item into
// TVN_SELCHANGEDA for the parent, and its flags record what caused the change while the toolkit's
// handler is still running.
class tree_widget : public QTreeWidget {
 public:
  HWND hwnd = nullptr;
  // The items a handle may name. It must change together with the widget: an item missing here is
  // refused although it is shown, and a freed one left here would be handed back by item_of.
  std::unordered_set<QTreeWidgetItem*> items;
  HIMAGELIST state_images = nullptr;
  // A count rather than a flag, so that a selection made inside the handling of another one does
  // not end the outer one's mark early.
  int programmatic = 0;  // caret moves made by the program, not the user
  bool by_mouse = false;
  bool by_key = false;

  tree_widget() {
    setColumnCount(1);
    header()->hide();
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(true);
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* now, QTreeWidgetItem* before) { notify_caret(now, before); });
  }

  // The handle is looked up by address before anything reads through it, so a stale or foreign
  // value gives null instead of a read of freed memory.
  QTreeWidgetItem* item_of(HTREEITEM h) const {
    auto* i = reinterpret_cast<QTreeWidgetItem*>(h);
    return i && items.count(i) ? i : nullptr;
  }
  static HTREEITEM handle_of(QTreeWidgetItem* i) { return reinterpret_cast<HTREEITEM>(i); }

  // Callers give points from the control's corner, while the toolkit places items from the
  // viewport's corner, which lies inside the frame.
  QPoint to_viewport(POINT p) const { return viewport()->mapFrom(this, QPoint(p.x, p.y)); }

 protected:
  // The current item changes inside the base handler, so the cause and the input state must be set
  // around that call. A parent handling the notice can then ask GetKeyState and GetMessagePos
  // about this very click.
  void mousePressEvent(QMouseEvent* e) override {
    QPointF g = e->globalPosition();
    win32_input_scope scope(e->modifiers() & Qt::ShiftModifier, e->modifiers() & Qt::ControlModifier,
                            POINT{int(g.x()), int(g.y())});
    by_mouse = true;
    QTreeWidget::mousePressEvent(e);
    by_mouse = false;
  }
  void keyPressEvent(QKeyEvent* e) override {
    by_key = true;
    QTreeWidget::keyPressEvent(e);
    by_key = false;
    e->accept();  // a key the tree does not use goes no further, as with a native tree
  }

 private:
  // With no item the record stays zeroed and its mask 0, which tells the parent that no field is
  // valid. The text is not filled in; a parent that needs it asks with TreeView_GetItem.
  void fill_notice_item(TVITEMA* out, QTreeWidgetItem* i) const {
    *out = TVITEMA{};
    if (!i) return;
    out->mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
    out->hItem = handle_of(i);
    out->state = i->data(0, kStateRole).toUInt();
    out->lParam = LPARAM(i->data(0, kParamRole).toLongLong());
  }
  void notify_caret(QTreeWidgetItem* now, QTreeWidgetItem* before) {
    if (!hwnd || !IsWindow(hwnd)) return;
    HWND parent = GetParent(hwnd);
    if (!parent) return;
    NMTREEVIEWA n{};
    n.hdr = NMHDR{hwnd, GetDlgCtrlID(hwnd), TVN_SELCHANGEDA};
    // The program's own change outranks the input flags: if a parent selects another item while it
    // handles a click, by_mouse is still set but the nested notice says TVC_UNKNOWN.
    n.action = programmatic ? TVC_UNKNOWN : by_mouse ? TVC_BYMOUSE : by_key ? TVC_BYKEYBOARD : TVC_UNKNOWN;
    // An item outside the set is reported as none, so that the parent gets no handle that the
    // other calls would refuse.
    fill_notice_item(&n.itemOld, items.count(before) ? before : nullptr);
    fill_notice_item(&n.itemNew, items.count(now) ? now : nullptr);
    SendMessageA(parent, WM_NOTIFY, WPARAM(n.hdr.idFrom), reinterpret_cast<LPARAM>(&n));
  }
};

// The cast refuses live windows of other classes as well as dead handles, so the TreeView calls
// need just one null test.
tree_widget* tree_of(HWND w) {
  if (!IsWindow(w)) return nullptr;
  return dynamic_cast<tree_widget*>(win32_client_widget(w));
}

// The procedure win32_wrap_widget gave the control, kept when tree_proc is put over it. One
// variable serves all trees because each of them is wrapped with the same procedure.
WNDPROC g_control_proc = nullptr;

// Every key reaches the parent as TVN_KEYDOWN before the tree acts on it.
LRESULT tree_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_KEYDOWN) {
    if (HWND parent = GetParent(w)) {
      NMTVKEYDOWN n{NMHDR{w, GetDlgCtrlID(w), TVN_KEYDOWN}, WORD(wp), 0};
      SendMessageA(parent, WM_NOTIFY, WPARAM(n.hdr.idFrom), reinterpret_cast<LPARAM>(&n));
      // The parent may destroy the tree while it handles the notice; the key must then not go on
      // to the control's procedure.
      if (!IsWindow(w)) return 0;
    }
  }
  return CallWindowProcA(g_control_proc, w, msg, wp, lp);
}

void show_state_image(tree_widget* t, QTreeWidgetItem* i) {
  // State image 0 is none; the list's first image is never shown.
  int index = STATEIMAGEINDEX(i->data(0, kStateRole).toUInt());
  // Index 0 and an index without an image both end in an empty icon, which also removes an icon
  // set earlier.
  const QImage* image = index > 0 ? win32_image_list_image(t->state_images, index) : nullptr;
  i->setIcon(0, image ? QIcon(QPixmap::fromImage(*image)) : QIcon());
}

// Walks the item and everything below it, since each item carries its own icon and does not look
// into the image list when drawn.
void show_state_images(tree_widget* t, QTreeWidgetItem* i) {
  show_state_image(t, i);
  for (int k = 0; k < i->childCount(); ++k) show_state_images(t, i->child(k));
}

// Changes just the fields named in the mask, so one function serves both a new item and a partial
// update.
void apply_item(tree_widget* t, QTreeWidgetItem* i, const TVITEMA& item) {
  if ((item.mask & TVIF_TEXT) && item.pszText) {
    i->setData(0, kBytesRole, QByteArray(item.pszText));
    i->setText(0, win32_text_to_qt(item.pszText));
  }
  if (item.mask & TVIF_STATE) {
    UINT old = i->data(0, kStateRole).toUInt();
    // Bits outside stateMask keep their old value. With old 0x1002, mask 0xF000 and state 0x2000
    // the result is 0x0002 | 0x2000 = 0x2002.
    i->setData(0, kStateRole, (old & ~item.stateMask) | (item.state & item.stateMask));
    show_state_image(t, i);
  }
  if (item.mask & TVIF_PARAM) i->setData(0, kParamRole, qlonglong(item.lParam));
}

}  // namespace

HWND win32_create_tree_view(const char* title, DWORD style, int x, int y, int width, int height,
                            HWND parent, UINT id) {
  auto* t = new tree_widget;
  t->setGeometry(x, y, std::max(width, 0), std::max(height, 0));
  t->setRootIsDecorated(style & (TVS_LINESATROOT | TVS_HASBUTTONS));
  t->setAllColumnsShowFocus(style & TVS_FULLROWSELECT);
  HWND w = win32_wrap_widget(parent, t, "SysTreeView32", id);
  // A refused wrap leaves the widget with no owner, so it is freed here.
  if (!w) {
    delete t;
    return nullptr;
  }
  // Until this is set notify_caret stays silent, as it has no window to name as the sender.
  t->hwnd = w;
  g_control_proc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(tree_proc)));
  if (title) SetWindowTextA(w, title);
  if (style & WS_VISIBLE) t->show();
  else t->hide();
  return w;
}

// A missing parent or TVI_ROOT means the top level, but an unknown parent handle is refused. An
// unknown hInsertAfter, or one under another parent, puts the item last instead.
HTREEITEM TreeView_InsertItem(HWND tree, const TVINSERTSTRUCTA* insert) {
  tree_widget* t = tree_of(tree);
  if (!t || !insert) return nullptr;
  QTreeWidgetItem* parent = nullptr;
  if (insert->hParent && insert->hParent != TVI_ROOT) {
    parent = t->item_of(insert->hParent);
    if (!parent) return nullptr;
  }
  int count = parent ? parent->childCount() : t->topLevelItemCount();
  // The default place is the end. With three siblings and hInsertAfter naming the second, its
  // index 1 gives place 2, between the second and the third.
  int at = count;
  if (insert->hInsertAfter == TVI_FIRST) {
    at = 0;
  } else if (insert->hInsertAfter && insert->hInsertAfter != TVI_LAST) {
    QTreeWidgetItem* after = t->item_of(insert->hInsertAfter);
    if (after && after->parent() == parent)
      at = (parent ? parent->indexOfChild(after) : t->indexOfTopLevelItem(after)) + 1;
  }
  auto* i = new QTreeWidgetItem;
  // The defaults come before apply_item because its state merge reads the old value, and because
  // the mask may leave fields out.
  i->setData(0, kBytesRole, QByteArray());
  i->setData(0, kStateRole, 0u);
  i->setData(0, kParamRole, qlonglong(0));
  apply_item(t, i, insert->item);
  // Registered before it enters the widget, so that a notice caused by the insertion can already
  // name it.
  t->items.insert(i);
  if (parent) parent->insertChild(at, i);
  else t->insertTopLevelItem(at, i);
  return tree_widget::handle_of(i);
}

BOOL TreeView_DeleteAllItems(HWND tree) {
  tree_widget* t = tree_of(tree);
  if (!t) return 0;
  // A change of caret caused by the clearing is then not laid to a click or key that may be in
  // progress.
  t->programmatic++;
  t->clear();
  t->programmatic--;
  t->items.clear();
  return 1;
}

BOOL TreeView_GetItem(HWND tree, TVITEMA* item) {
  tree_widget* t = tree_of(tree);
  QTreeWidgetItem* i = t && item ? t->item_of(item->hItem) : nullptr;
  if (!i) return 0;
  if ((item->mask & TVIF_TEXT) && item->pszText && item->cchTextMax > 0) {
    QByteArray b = i->data(0, kBytesRole).toByteArray();
    // One byte is kept for the terminator: "Folder" read with cchTextMax 4 copies three bytes and
    // gives "Fol".
    size_t n = std::min<size_t>(size_t(b.size()), size_t(item->cchTextMax) - 1);
    std::memcpy(item->pszText, b.constData(), n);
    item->pszText[n] = 0;
  }
  if (item->mask & TVIF_STATE) {
    UINT state = i->data(0, kStateRole).toUInt();
    // Selection is taken from the widget at the moment of asking, since a user's click does not
    // touch the stored state bits.
    if (t->currentItem() == i) state |= TVIS_SELECTED;
    item->state = state & item->stateMask;
  }
  if (item->mask & TVIF_CHILDREN) item->cChildren = i->childCount() > 0 ? 1 : 0;
  if (item->mask & TVIF_PARAM) item->lParam = LPARAM(i->data(0, kParamRole).toLongLong());
  return 1;
}

BOOL TreeView_SetItem(HWND tree, const TVITEMA* item) {
  tree_widget* t = tree_of(tree);
  QTreeWidgetItem* i = t && item ? t->item_of(item->hItem) : nullptr;
  if (!i) return 0;
  apply_item(t, i, *item);
  return 1;
}

HTREEITEM TreeView_GetRoot(HWND tree) {
  tree_widget* t = tree_of(tree);
  return t && t->topLevelItemCount() ? tree_widget::handle_of(t->topLevelItem(0)) : nullptr;
}

HTREEITEM TreeView_GetChild(HWND tree, HTREEITEM item) {
  tree_widget* t = tree_of(tree);
  QTreeWidgetItem* i = t ? t->item_of(item) : nullptr;
  return i && i->childCount() ? tree_widget::handle_of(i->child(0)) : nullptr;
}

HTREEITEM TreeView_GetNextSibling(HWND tree, HTREEITEM item) {
  tree_widget* t = tree_of(tree);
  QTreeWidgetItem* i = t ? t->item_of(item) : nullptr;
  if (!i) return nullptr;
  QTreeWidgetItem* p = i->parent();
  // The toolkit keeps top-level items apart from children, so both the index and the count must
  // come from the same side. The last sibling has no next one and answers null.
  int at = p ? p->indexOfChild(i) : t->indexOfTopLevelItem(i);
  int count = p ? p->childCount() : t->topLevelItemCount();
  if (at < 0 || at + 1 >= count) return nullptr;
  return tree_widget::handle_of(p ? p->child(at + 1) : t->topLevelItem(at + 1));
}

HTREEITEM TreeView_GetSelection(HWND tree) {
  tree_widget* t = tree_of(tree);
  return t && t->currentItem() ? tree_widget::handle_of(t->currentItem()) : nullptr;
}

// A null item clears the selection and succeeds; a handle the tree does not hold fails and leaves
// the selection alone.
BOOL TreeView_SelectItem(HWND tree, HTREEITEM item) {
  tree_widget* t = tree_of(tree);
  if (!t) return 0;
  QTreeWidgetItem* i = item ? t->item_of(item) : nullptr;
  if (item && !i) return 0;
  t->programmatic++;
  t->setCurrentItem(i);
  t->programmatic--;
  if (i) t->scrollToItem(i);
  return 1;
}

BOOL TreeView_Expand(HWND tree, HTREEITEM item, BOOL expand) {
  tree_widget* t = tree_of(tree);
  QTreeWidgetItem* i = t ? t->item_of(item) : nullptr;
  if (!i) return 0;
  i->setExpanded(expand);
  return 1;
}

// Takes the state list alone and answers the list it replaces, which is not freed here. Icons are
// set per item, so the whole tree must be walked again after a change.
HIMAGELIST TreeView_SetImageList(HWND tree, HIMAGELIST images, int kind) {
  tree_widget* t = tree_of(tree);
  if (!t || kind != TVSIL_STATE) return nullptr;
  HIMAGELIST previous = t->state_images;
  t->state_images = images;
  int cx = 0, cy = 0;
  if (ImageList_GetIconSize(images, &cx, &cy)) t->setIconSize(QSize(cx, cy));
  for (int k = 0; k < t->topLevelItemCount(); ++k) show_state_images(t, t->topLevelItem(k));
  return previous;
}

HTREEITEM TreeView_HitTest(HWND tree, TVHITTESTINFO* info) {
  tree_widget* t = tree_of(tree);
  if (!t || !info) return nullptr;
  QPoint v = t->to_viewport(info->pt);
  // A point on the frame or a scroll bar lies outside the viewport and counts as nowhere, even if
  // a row would continue beneath it.
  QTreeWidgetItem* i = t->viewport()->rect().contains(v) ? t->itemAt(v) : nullptr;
  info->hItem = i ? tree_widget::handle_of(i) : nullptr;
  info->flags = i ? TVHT_ONITEM : TVHT_NOWHERE;
  return info->hItem;
}

BOOL TreeView_GetItemRect(HWND tree, HTREEITEM item, RECT* r) {
  tree_widget* t = tree_of(tree);
  QTreeWidgetItem* i = t ? t->item_of(item) : nullptr;
  if (!i || !r) return 0;
  QRect v = t->visualItemRect(i);
  // An item hidden under a collapsed parent has no rectangle; the call fails and leaves *r
  // unchanged.
  if (v.isEmpty()) return 0;
  // The way back from to_viewport, so a corner answered here can be given to TreeView_HitTest as
  // it is.
  QPoint tl = t->viewport()->mapTo(t, v.topLeft());
  *r = RECT{tl.x(), tl.y(), tl.x() + v.width(), tl.y() + v.height()};
  return 1;
}

// Sends a press and a release to the viewport as real input would come, so that mousePressEvent,
// the notices and the modifier state all take their usual path.
void TreeView_UserClick(HWND tree, POINT pt, bool shift, bool ctrl) {
  tree_widget* t = tree_of(tree);
  if (!t) return;
  QPointF local = t->to_viewport(pt);
  QPointF global = t->viewport()->mapToGlobal(local);
  Qt::KeyboardModifiers mods;
  if (shift) mods |= Qt::ShiftModifier;
  if (ctrl) mods |= Qt::ControlModifier;
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, mods);
  QCoreApplication::sendEvent(t->viewport(), &press);
  // The parent may have destroyed the tree while handling the press, and the release would then
  // have no window to go to.
  if (!tree_of(tree)) return;
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, mods);
  QCoreApplication::sendEvent(t->viewport(), &release);
}
