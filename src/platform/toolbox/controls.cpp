/*
 * Runs controls either as Qt widgets wrapped in native child windows or through registered
 * definition procedures. NewControl picks the kind from the procID, builds the record and enters
 * it in a shared list; calls that take a handle look it up there first, and unknown handles are
 * ignored or answered with zero or null. The record holds the program's values, which are pushed
 * to the widget, while Qt signals go out as WM_COMMAND to the owner's window. Controls without a
 * widget are redrawn, tested and tracked by calls to their procedure.
 */
#include "platform/toolbox/controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/text_encoding.h"
#include "platform/win32/win32_internal.h"

namespace {

enum class kind { button, check, radio, popup, defined };

// Links a handle to its backing. `widget` stays null for defined controls, and QPointer clears it
// when Qt destroys the widget, so code tests it before use.
struct control_state {
  ControlHandle handle = nullptr;
  kind k = kind::button;
  ControlDefProcPtr defproc = nullptr;
  QPointer<QWidget> widget;
};

std::map<SInt16, ControlDefProcPtr>& definitions() {
  static std::map<SInt16, ControlDefProcPtr> d;
  return d;
}

std::vector<control_state>& live_controls() {
  static std::vector<control_state> c;
  return c;
}

UINT g_next_child_id = 0x4000;

// Compares handles without following them, so a disposed one is simply not found. The result
// points into the vector: adding or disposing a control makes it stale, so keep the handle, not
// the pointer.
control_state* state_of(ControlHandle h) {
  if (!h) return nullptr;
  for (auto& s : live_controls())
    if (s.handle == h) return &s;
  return nullptr;
}

// Latin-1 and Mac Roman agree only below 0x80, so the short way is taken for pure ASCII. Byte
// 0x8E, for example, is an e with acute accent in Mac Roman and needs the conversion.
QString qt_text(ConstStr255Param p) {
  std::string s(reinterpret_cast<const char*>(p + 1), p[0]);
  bool high = false;
  for (unsigned char c : s) high |= c >= 0x80;
  if (!high) return QString::fromLatin1(s.data(), qsizetype(s.size()));
  return QString::fromStdString(text_encoding_macroman_to_utf8(s));
}

void place_widget(control_state& s) {
  if (!s.widget) return;
  const Rect& r = (*s.handle)->contrlRect;
  s.widget->setGeometry(r.left, r.top, std::max(r.right - r.left, 0), std::max(r.bottom - r.top, 0));
  win32_fit_control_text(s.widget);
}

void apply_hilite(control_state& s) {
  if (s.widget) s.widget->setEnabled((*s.handle)->contrlHilite != 255);
}

void apply_value(control_state& s) {
  ControlPtr c = *s.handle;
  if (auto* b = qobject_cast<QAbstractButton*>(s.widget.data()); b && s.k != kind::button) {
    QSignalBlocker block(b);
    b->setChecked(c->contrlValue != 0);
  } else if (auto* combo = qobject_cast<QComboBox*>(s.widget.data())) {
    QSignalBlocker block(combo);
    // Values count from 1 and Qt indexes from 0: value 3 selects index 2. Zero or a value past the
    // list gives -1, which shows no selection.
    combo->setCurrentIndex(c->contrlValue >= 1 && c->contrlValue <= combo->count() ? c->contrlValue - 1 : -1);
    win32_fit_control_text(combo);
  }
}

// The native list shows the menu's items up to the control's maximum.
void sync_popup(control_state& s) {
  auto* combo = qobject_cast<QComboBox*>(s.widget.data());
  ControlPtr c = *s.handle;
  if (!combo || !c->popup_menu) return;
  QSignalBlocker block(combo);
  combo->clear();
  UInt16 n = CountMenuItems(c->popup_menu);
  // With 12 menu items and a maximum of 5, five are listed; a maximum of 0 or less sets no limit.
  if (c->contrlMax > 0) n = std::min<UInt16>(n, UInt16(c->contrlMax));
  auto* model = qobject_cast<QStandardItemModel*>(combo->model());
  for (UInt16 i = 1; i <= n; ++i) {
    Str255 t;
    GetMenuItemText(c->popup_menu, i, t);
    combo->addItem(qt_text(t));
    if (model && !IsMenuItemEnabled(c->popup_menu, i))
      if (QStandardItem* it = model->item(i - 1)) it->setEnabled(false);
  }
  apply_value(s);
}

// The low word, normally the child's id, is 0, so the owner must tell controls apart by the window
// in the second parameter. Notification 0 reports a click and 1 a pop-up choice, which makes the
// first parameter 0x00010000.
void send_click(control_state& s, UINT notification) {
  ControlPtr c = *s.handle;
  HWND parent = GetParent(c->native);
  if (parent)
    SendMessageA(parent, WM_COMMAND, WPARAM(MAKELPARAM(0, int(notification))),
                 reinterpret_cast<LPARAM>(c->native));
}

SInt32 call_def(control_state& s, SInt16 message, SInt32 param) {
  if (!s.defproc) return 0;
  return s.defproc(SInt16((*s.handle)->procID & 0xF), s.handle, message, param);
}

// Builds the widget, wraps it in a child window of `parent` and brings it to the record's place,
// value and visibility. The signal handlers capture the handle and look the state up again,
// because a control_state can move when the list changes. Defined controls succeed here without a
// window.
bool make_native(control_state& s, HWND parent) {
  ControlPtr c = *s.handle;
  QWidget* w = nullptr;
  const char* cls = "Button";
  ControlHandle h = s.handle;
  switch (s.k) {
    case kind::button: {
      auto* b = new QPushButton(qt_text(c->contrlTitle));
      b->setAutoDefault(false);
      QObject::connect(b, &QPushButton::clicked, b, [h] {
        if (auto* st = state_of(h)) send_click(*st, 0);
      });
      w = b;
      break;
    }
    case kind::check:
    case kind::radio: {
      QAbstractButton* b = s.k == kind::check ? static_cast<QAbstractButton*>(new QCheckBox(qt_text(c->contrlTitle)))
                                              : new QRadioButton(qt_text(c->contrlTitle));
      // Radio buttons under one parent would otherwise switch each other off in Qt; here only the
      // stored values decide what is on.
      b->setAutoExclusive(false);
      QObject::connect(b, &QAbstractButton::clicked, b, [h] {
        // The value is the program's: it decides what a click changes.
        auto* st = state_of(h);
        if (!st) return;
        // Qt has already toggled the button when clicked arrives, so the stored value is put back
        // first.
        apply_value(*st);
        send_click(*st, 0);
      });
      w = b;
      break;
    }
    case kind::popup: {
      auto* combo = new QComboBox;
      cls = "Combobox";
      QObject::connect(combo, qOverload<int>(&QComboBox::activated), combo, [h](int index) {
        auto* st = state_of(h);
        if (!st) return;
        (*h)->contrlValue = SInt16(index + 1);
        send_click(*st, 1);
      });
      w = combo;
      break;
    }
    case kind::defined: return true;
  }
  w->setFocusPolicy(Qt::StrongFocus);
  UINT id = g_next_child_id++;
  HWND n = win32_wrap_widget(parent, w, cls, id);
  if (!n) {
    delete w;
    return false;
  }
  c->native = n;
  s.widget = w;
  place_widget(s);
  apply_value(s);
  if (c->contrlVis) ShowWindow(n, SW_SHOW);
  else ShowWindow(n, SW_HIDE);
  return true;
}

}  // namespace

// The top id follows from the 16-bit procID: 0x7FF * 16 + 15 = 32767. Id 0 is refused since it
// would cover the standard procIDs 0 to 15. Removing a definition leaves existing controls
// working, as each keeps its own copy of the procedure pointer.
OSErr RegisterControlDefinition(SInt16 id, ControlDefProcPtr proc) {
  if (id <= 0 || id > 0x7FF) return paramErr;
  if (proc)
    definitions()[id] = proc;
  else
    definitions().erase(id);
  return noErr;
}

ControlHandle NewControl(WindowPtr owner, const Rect* bounds, ConstStr255Param title, Boolean visible,
                         SInt16 value, SInt16 min, SInt16 max, SInt16 procID, SInt32 refCon) {
  HWND parent = GetPortNativeWindow(owner);
  if (!parent || !bounds) return nullptr;
  control_state s;
  SInt16 base = SInt16(procID & ~useWFont);
  if (base == pushButProc) s.k = kind::button;
  else if (base == checkBoxProc) s.k = kind::check;
  else if (base == radioButProc) s.k = kind::radio;
  else if (procID == popupMenuProc || procID == popupMenuProc + useWFont) s.k = kind::popup;
  else {
    // The id lies above the variant bits: procID 293 is definition 18, variant 5.
    auto it = definitions().find(SInt16(procID >> 4));
    if (it == definitions().end()) return nullptr;
    s.k = kind::defined;
    s.defproc = it->second;
  }
  auto* rec = new ControlRecord;
  rec->contrlOwner = owner;
  rec->contrlRect = *bounds;
  rec->contrlVis = visible ? 1 : 0;
  rec->contrlValue = value;
  rec->contrlMin = min;
  rec->contrlMax = max;
  rec->contrlRfCon = refCon;
  rec->procID = procID;
  if (title) std::memcpy(rec->contrlTitle, title, size_t(title[0]) + 1);
  s.handle = new ControlPtr(rec);
  if (s.k == kind::popup) {
    // The menu's id stands in the minimum; a pop-up's value is its item.
    // Without its resource the menu starts empty and the program fills it.
    rec->popup_menu = GetMenu(min);
    if (!rec->popup_menu) rec->popup_menu = NewMenu(min, nullptr);
    rec->contrlMin = 1;
    rec->contrlMax = SInt16(CountMenuItems(rec->popup_menu));
    if (rec->contrlValue < 1) rec->contrlValue = 1;
  }
  if (!make_native(s, parent)) {
    DisposeMenu(rec->popup_menu);
    delete rec;
    delete s.handle;
    return nullptr;
  }
  // The control must be listed before initCntl is sent, or the procedure's calls on its own handle
  // would be ignored.
  live_controls().push_back(s);
  control_state& st = live_controls().back();
  if (st.k == kind::popup) sync_popup(st);
  call_def(st, initCntl, 0);
  return st.handle;
}

// The entry is copied and erased first, so during dispCntl the accessors no longer know the
// handle, and disposing it again does nothing.
void DisposeControl(ControlHandle control) {
  auto& all = live_controls();
  auto it = std::find_if(all.begin(), all.end(), [control](const control_state& s) { return s.handle == control; });
  if (it == all.end()) return;
  control_state s = *it;
  all.erase(it);
  call_def(s, dispCntl, 0);
  ControlPtr c = *s.handle;
  if (s.k == kind::defined && c->contrlVis) InvalWindowRect(c->contrlOwner, &c->contrlRect);
  if (c->native) DestroyWindow(c->native);
  DisposeMenu(c->popup_menu);
  delete c;
  delete s.handle;
}

void KillControls(WindowPtr owner) {
  std::vector<ControlHandle> mine;
  for (auto& s : live_controls())
    if ((*s.handle)->contrlOwner == owner) mine.push_back(s.handle);
  for (ControlHandle h : mine) DisposeControl(h);
}

void Draw1Control(ControlHandle control) {
  auto* s = state_of(control);
  if (!s) return;
  ControlPtr c = *control;
  // The item count serves as the sign of a changed menu. shown_items starts at 0xFFFF, so the
  // first draw normally refills the list.
  if (s->k == kind::popup && c->shown_items != CountMenuItems(c->popup_menu)) {
    c->shown_items = CountMenuItems(c->popup_menu);
    sync_popup(*s);
  }
  if (s->widget) {
    s->widget->update();
    return;
  }
  if (c->contrlVis) call_def(*s, drawCntl, 0);
}

void DrawControls(WindowPtr owner) {
  for (auto& s : std::vector<control_state>(live_controls()))
    if ((*s.handle)->contrlOwner == owner) Draw1Control(s.handle);
}

void ShowControl(ControlHandle control) {
  auto* s = state_of(control);
  if (!s || (*control)->contrlVis) return;
  (*control)->contrlVis = 1;
  if ((*control)->native) ShowWindow((*control)->native, SW_SHOW);
  else Draw1Control(control);
}

void HideControl(ControlHandle control) {
  auto* s = state_of(control);
  if (!s || !(*control)->contrlVis) return;
  (*control)->contrlVis = 0;
  if ((*control)->native) ShowWindow((*control)->native, SW_HIDE);
  else InvalWindowRect((*control)->contrlOwner, &(*control)->contrlRect);
}

// For a defined control the old area is invalidated before the rectangle changes; afterwards its
// place would be lost and the old image could remain.
void MoveControl(ControlHandle control, SInt16 h, SInt16 v) {
  auto* s = state_of(control);
  if (!s) return;
  Rect& r = (*control)->contrlRect;
  if (!s->widget && (*control)->contrlVis) InvalWindowRect((*control)->contrlOwner, &r);
  OffsetRect(&r, SInt16(h - r.left), SInt16(v - r.top));
  place_widget(*s);
  if (!s->widget) Draw1Control(control);
}

void SizeControl(ControlHandle control, SInt16 width, SInt16 height) {
  auto* s = state_of(control);
  if (!s) return;
  Rect& r = (*control)->contrlRect;
  if (!s->widget && (*control)->contrlVis) InvalWindowRect((*control)->contrlOwner, &r);
  r.right = SInt16(r.left + width);
  r.bottom = SInt16(r.top + height);
  place_widget(*s);
  if (!s->widget) Draw1Control(control);
}

void HiliteControl(ControlHandle control, SInt16 part) {
  auto* s = state_of(control);
  if (!s) return;
  (*control)->contrlHilite = UInt8(part);
  apply_hilite(*s);
  if (auto* b = qobject_cast<QPushButton*>(s->widget.data())) b->setDown(part == kControlButtonPart);
  if (!s->widget) Draw1Control(control);
}

UInt8 GetControlHilite(ControlHandle control) { return state_of(control) ? (*control)->contrlHilite : 0; }

SInt16 GetControlValue(ControlHandle control) { return state_of(control) ? (*control)->contrlValue : 0; }

// With range 0 to 1 a value of 5 becomes 1. std::clamp needs its upper bound not below the lower,
// hence the inner max: an inverted range yields the minimum.
void SetControlValue(ControlHandle control, SInt16 value) {
  auto* s = state_of(control);
  if (!s) return;
  ControlPtr c = *control;
  // Standard controls keep their value within their range; a defined one is drawn as
  // set; a pop-up's 0 selects no item (a value none of its items stands for).
  if (s->k == kind::popup && value <= 0) value = 0;
  else if (s->k != kind::defined) value = std::clamp(value, c->contrlMin, std::max(c->contrlMin, c->contrlMax));
  c->contrlValue = value;
  apply_value(*s);
  if (!s->widget) Draw1Control(control);
}

SInt16 GetControlMinimum(ControlHandle control) { return state_of(control) ? (*control)->contrlMin : 0; }
void SetControlMinimum(ControlHandle control, SInt16 value) {
  if (state_of(control)) (*control)->contrlMin = value;
}
SInt16 GetControlMaximum(ControlHandle control) { return state_of(control) ? (*control)->contrlMax : 0; }

void SetControlMaximum(ControlHandle control, SInt16 value) {
  auto* s = state_of(control);
  if (!s) return;
  (*control)->contrlMax = value;
  // The maximum also limits how many items are listed. If the value lies past the shorter list,
  // the pop-up shows no selection while contrlValue stays.
  if (s->k == kind::popup) {
    (*control)->shown_items = CountMenuItems((*control)->popup_menu);
    sync_popup(*s);
  }
}

void SetControlTitle(ControlHandle control, ConstStr255Param title) {
  auto* s = state_of(control);
  if (!s || !title) return;
  std::memcpy((*control)->contrlTitle, title, size_t(title[0]) + 1);
  if (auto* b = qobject_cast<QAbstractButton*>(s->widget.data())) {
    b->setText(qt_text(title));
    win32_fit_control_text(b);
  }
  if (!s->widget) Draw1Control(control);
}

void GetControlTitle(ControlHandle control, Str255 title) {
  title[0] = 0;
  if (state_of(control)) std::memcpy(title, (*control)->contrlTitle, size_t((*control)->contrlTitle[0]) + 1);
}

void SetControlAction(ControlHandle control, ControlActionProcPtr action) {
  if (state_of(control)) (*control)->contrlAction = action;
}
ControlActionProcPtr GetControlAction(ControlHandle control) {
  return state_of(control) ? (*control)->contrlAction : nullptr;
}
SInt32 GetControlReference(ControlHandle control) { return state_of(control) ? (*control)->contrlRfCon : 0; }
void SetControlReference(ControlHandle control, SInt32 refCon) {
  if (state_of(control)) (*control)->contrlRfCon = refCon;
}

Rect* GetControlBounds(ControlHandle control, Rect* bounds) {
  if (bounds) *bounds = state_of(control) ? (*control)->contrlRect : Rect{};
  return bounds;
}

MenuHandle GetControlPopupMenuHandle(ControlHandle control) {
  return state_of(control) ? (*control)->popup_menu : nullptr;
}

SInt16 TestControl(ControlHandle control, Point where) {
  auto* s = state_of(control);
  if (!s) return 0;
  ControlPtr c = *control;
  if (!c->contrlVis || c->contrlHilite == 255) return 0;
  if (s->k == kind::defined) {
    // v goes in the high half and h in the low: h 5, v 2 gives 0x00020005. The UInt16 casts keep a
    // negative h from spilling into v.
    SInt32 packed = SInt32((UInt32(UInt16(where.v)) << 16) | UInt16(where.h));
    return SInt16(call_def(*s, testCntl, packed));
  }
  if (!PtInRect(where, &c->contrlRect)) return 0;
  return s->k == kind::button ? kControlButtonPart : kControlCheckBoxPart;
}

// Asks the controls in order of creation. One that is hidden, inactive or answers part 0 is passed
// over, so an overlapped control can still be found.
SInt16 FindControl(Point where, WindowPtr window, ControlHandle* which) {
  if (which) *which = nullptr;
  for (auto& s : live_controls()) {
    ControlPtr c = *s.handle;
    if (c->contrlOwner != window || !PtInRect(where, &c->contrlRect)) continue;
    if (SInt16 part = TestControl(s.handle, where)) {
      if (which) *which = s.handle;
      return part;
    }
  }
  return 0;
}

// Native controls follow the mouse through Qt, so they only get their part reported. A defined
// control gets dragCntl and can read the action from its record, where it stays; the result is the
// part at `start`, wherever tracking ends.
SInt16 TrackControl(ControlHandle control, Point start, ControlActionProcPtr action) {
  auto* s = state_of(control);
  if (!s) return 0;
  SInt16 part = TestControl(control, start);
  if (!part || s->k != kind::defined) return part;
  if (action) (*control)->contrlAction = action;
  SInt32 packed = SInt32((UInt32(UInt16(start.v)) << 16) | UInt16(start.h));
  call_def(*s, dragCntl, packed);
  return part;
}

ControlHandle GetControlOfNativeWindow(HWND native) {
  // Defined controls have a null window, so a null argument would match the first of them.
  if (!native) return nullptr;
  for (auto& s : live_controls())
    if ((*s.handle)->native == native) return s.handle;
  return nullptr;
}

void ControlClickNative(ControlHandle control, SInt16 item) {
  auto* s = state_of(control);
  if (!s || !s->widget || !s->widget->isEnabled()) return;
  if (auto* b = qobject_cast<QAbstractButton*>(s->widget.data())) {
    b->click();
  } else if (auto* combo = qobject_cast<QComboBox*>(s->widget.data())) {
    if (item >= 1 && item <= combo->count()) {
      // setCurrentIndex alone does not emit activated, so the signal is sent by hand to run the
      // handler from make_native().
      combo->setCurrentIndex(item - 1);
      emit combo->activated(item - 1);
    }
  }
}
