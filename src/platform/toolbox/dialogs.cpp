/*
 * Builds dialogs from item lists: each one is a native window with a port, whose items become
 * controls or text fields. Creation reads all items, makes window and port, lists the dialog as
 * live and then creates the items; calls on a dialog check that list first. Clicks reach
 * dialog_proc as WM_COMMAND and are left in the dialog's `hit`, which ModalDialog polls while
 * pumping messages. Static texts keep their raw form, so changed parameter texts can be put in
 * again at any time.
 */
#include "platform/toolbox/dialogs.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/responder.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/menus.h"
#include "platform/toolbox/resources.h"
#include "platform/win32/win32.h"

namespace {

// `text` is the stored form; for edit fields the window may be newer until GetDialogItemText
// fetches it. Which of control, field and key are set depends on the type, and items of other
// types have none.
struct dialog_item {
  SInt16 type = 0;
  Rect box{};
  std::string text;                 // raw text of text items, title of controls
  SInt16 cntl_id = 0;               // resource controls: the 'CNTL' they come from
  ControlHandle control = nullptr;  // control items
  HWND field = nullptr;             // edit and static texts
  Handle key = nullptr;             // the handle callers see for text items
};

}  // namespace

struct DialogRecord {
  HWND native = nullptr;
  WindowPtr port = nullptr;
  SInt32 refcon = 0;
  std::vector<dialog_item> items;
  SInt16 hit = 0;  // item hit since the modal loop last looked
};

namespace {

constexpr const char* kDialogClass = "BrixelDialog";

std::vector<DialogPtr>& live_dialogs() {
  static std::vector<DialogPtr> all;
  return all;
}

std::string& param_text(int i) {
  static std::string texts[4];
  return texts[i];
}

DialogPtr dialog_of_native(HWND native) {
  for (DialogPtr d : live_dialogs())
    if (d->native == native) return d;
  return nullptr;
}

// Only compares pointers, so it can be asked about a dialog that has already been deleted.
bool is_live(DialogPtr dialog) {
  auto& all = live_dialogs();
  return dialog && std::find(all.begin(), all.end(), dialog) != all.end();
}

// Items are numbered from 1. The pointer holds for the dialog's life, since the vector isn't
// resized after creation.
dialog_item* item_of(DialogPtr dialog, SInt16 item) {
  if (!is_live(dialog) || item < 1 || size_t(item) > dialog->items.size()) return nullptr;
  return &dialog->items[size_t(item) - 1];
}

dialog_item* item_of_handle(Handle handle, DialogPtr* owner = nullptr) {
  if (!handle) return nullptr;
  for (DialogPtr d : live_dialogs())
    for (dialog_item& it : d->items)
      if (it.key == handle || (it.control && reinterpret_cast<Handle>(it.control) == handle)) {
        if (owner) *owner = d;
        return &it;
      }
  return nullptr;
}

SInt16 base_type(SInt16 type) { return SInt16(type & ~itemDisable); }

// "^0" to "^3" replaced by the parameter texts; every other character copied.
std::string with_params(const std::string& text) {
  // Parameter text isn't scanned again, so a "^1" inside it stays as it is. With parameter 0 set
  // to "a.txt", "Delete ^0?" gives "Delete a.txt?"; "^4" and a final "^" are copied.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '^' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3') {
      out += param_text(text[i + 1] - '0');
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

void show_text(const dialog_item& it) {
  if (!it.field) return;
  SetWindowTextA(it.field, base_type(it.type) == statText ? with_params(it.text).c_str() : it.text.c_str());
}

// Turns window messages into item hits. Messages that arrive while the window is being made, or
// after its dialog left the live list, find no dialog and record nothing.
LRESULT dialog_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  DialogPtr d = dialog_of_native(w);
  switch (msg) {
    case WM_COMMAND:
      if (d && lp) {
        HWND from = reinterpret_cast<HWND>(lp);
        for (size_t i = 0; i < d->items.size(); ++i) {
          const dialog_item& it = d->items[i];
          if (it.control && (*it.control)->native == from && !(it.type & itemDisable)) {
            d->hit = SInt16(i + 1);
            return 0;
          }
        }
      }
      return 0;
    case WM_CLOSE:
      // The close box counts as item 2 and leaves the window open; the caller decides when to
      // dispose of it.
      if (d) d->hit = 2;
      return 0;
    default: return DefWindowProcA(w, msg, wp, lp);
  }
}

bool register_class() {
  static bool done = false;
  if (done) return true;
  WNDCLASSA wc{};
  wc.lpfnWndProc = dialog_proc;
  wc.lpszClassName = kDialogClass;
  wc.hbrBackground = 16;  // the button face
  done = RegisterClassA(&wc) != 0;
  return done;
}

// Reads an item list; false when it is cut short or holds a negative count.
bool read_items(Handle items, std::vector<dialog_item>* out) {
  if (!items || !*items) return false;
  bytes_reader r(*items, size_t(GetHandleSize(items)));
  // The list stores the item count less one: -1 means no items, 2 means three.
  SInt16 last = SInt16(r.u16le());
  if (!r.ok() || last < -1) return false;
  for (SInt32 i = 0; i <= last; ++i) {
    dialog_item it;
    r.skip(4);
    it.box.top = SInt16(r.u16le());
    it.box.left = SInt16(r.u16le());
    it.box.bottom = SInt16(r.u16le());
    it.box.right = SInt16(r.u16le());
    it.type = SInt16(r.u8());
    UInt8 n = r.u8();
    std::string data(n, '\0');
    r.bytes(data.data(), n);
    // Item data is padded to an even length: 5 bytes are followed by one spare byte, which the
    // length doesn't count.
    if (n & 1) r.skip(1);
    if (!r.ok()) return false;
    SInt16 t = base_type(it.type);
    if (t == ctrlItem + btnCtrl || t == ctrlItem + chkCtrl || t == ctrlItem + radCtrl ||
        t == statText || t == editText)
      it.text = data;
    if (t == ctrlItem + resCtrl && n >= 2) it.cntl_id = SInt16(UInt8(data[0]) | (UInt8(data[1]) << 8));
    // Items of other types are kept too, because item numbers are positions in this vector.
    out->push_back(std::move(it));
  }
  return true;
}

// A control item from its 'CNTL' resource (little-endian: rectangle, value, visible
// byte and a spare, maximum, minimum, procID, reference, title); the item's box
// places it. A missing or short resource leaves the item without a control.
void make_resource_control(DialogPtr d, dialog_item& it) {
  Handle res = GetResource(FOUR_CC("CNTL"), it.cntl_id);
  if (!res || !*res) return;
  bytes_reader r(*res, size_t(GetHandleSize(res)));
  r.skip(8);
  const SInt16 value = SInt16(r.u16le());
  const UInt8 visible = r.u8();
  r.skip(1);
  const SInt16 max = SInt16(r.u16le()), min = SInt16(r.u16le()), proc = SInt16(r.u16le());
  const SInt32 ref = SInt32(r.u32le());
  Str255 title{};
  title[0] = r.u8();
  r.bytes(title + 1, title[0]);
  ReleaseResource(res);
  if (!r.ok()) return;
  it.control = NewControl(d->port, &it.box, title, visible, value, min, max, proc, ref);
  // SetControlValue would take 0 or less as no selection, so such a value starts on item 1; one
  // above the item count is brought down to the last item.
  if (it.control && proc == popupMenuProc) SetControlValue(it.control, value > 0 ? value : 1);
  if (it.control && (it.type & itemDisable)) HiliteControl(it.control, 255);
}

// A scripted answer's choices for the dialog's pop-ups, in item order: the item
// whose text is given is selected (an empty text leaves the pop-up as it is).
void choose_popups(DialogPtr d, const std::vector<std::string>& choices) {
  size_t k = 0;
  for (dialog_item& it : d->items) {
    if (k >= choices.size()) return;
    MenuHandle menu = it.control ? GetControlPopupMenuHandle(it.control) : nullptr;
    if (!menu) continue;
    // A choice is used up for each pop-up met: "" and "B" leave the first alone and look for "B"
    // in the second.
    const std::string& want = choices[k++];
    for (UInt16 i = 1; !want.empty() && i <= CountMenuItems(menu); ++i) {
      Str255 t;
      GetMenuItemText(menu, i, t);
      if (std::string(reinterpret_cast<const char*>(t + 1), t[0]) == want) SetControlValue(it.control, SInt16(i));
    }
  }
}

// Creates the native side of one item. Needs the dialog's port and window, so it runs only after
// both exist; types it doesn't know get nothing.
void make_item(DialogPtr d, dialog_item& it) {
  SInt16 t = base_type(it.type);
  const Rect& b = it.box;
  if (t >= ctrlItem && t <= ctrlItem + radCtrl) {
    Str255 title;
    size_t n = std::min<size_t>(it.text.size(), 255);
    title[0] = UInt8(n);
    std::memcpy(title + 1, it.text.data(), n);
    static const SInt16 procs[] = {pushButProc, checkBoxProc, radioButProc};
    it.control = NewControl(d->port, &b, title, 1, 0, 0, 1, procs[t - ctrlItem], 0);
    if (it.control && (it.type & itemDisable)) HiliteControl(it.control, 255);
  } else if (t == statText || t == editText) {
    DWORD style = WS_CHILD | WS_VISIBLE | (t == editText ? WS_BORDER | ES_AUTOHSCROLL : 0);
    it.field = CreateWindowExA(0, t == editText ? "EDIT" : "STATIC", "", style, b.left, b.top,
                               b.right - b.left, b.bottom - b.top, d->native, nullptr, nullptr,
                               nullptr);
    // An empty handle that only identifies the item to callers; the text itself lives in `text`
    // and the field.
    it.key = NewHandle(0);
    show_text(it);
  } else if (t == ctrlItem + resCtrl) {
    make_resource_control(d, it);
  }
}

std::string pstr(ConstStr255Param p) {
  return p ? std::string(reinterpret_cast<const char*>(p + 1), p[0]) : std::string();
}

void to_pstr(const std::string& s, Str255 out) {
  size_t n = std::min<size_t>(s.size(), 255);
  out[0] = UInt8(n);
  std::memcpy(out + 1, s.data(), n);
}

}  // namespace

// Storage, procID, `behind` and the go-away flag are ignored, and `items` is read but stays the
// caller's. Until release() the unique_ptr frees the record on each early return.
DialogPtr NewColorDialog(void*, const Rect* bounds, ConstStr255Param title, Boolean visible, SInt16,
                         WindowPtr, Boolean, SInt32 refCon, Handle items) {
  if (!bounds || !register_class()) return nullptr;
  auto d = std::make_unique<DialogRecord>();
  if (!read_items(items, &d->items)) return nullptr;
  d->refcon = refCon;
  std::string caption = pstr(title);
  d->native = CreateWindowExA(0, kDialogClass, caption.c_str(), WS_CAPTION | WS_SYSMENU, bounds->left,
                              bounds->top, bounds->right - bounds->left, bounds->bottom - bounds->top,
                              nullptr, nullptr, nullptr, nullptr);
  if (!d->native) return nullptr;
  d->port = CreatePortAssociation(d->native, nullptr, 0);
  if (!d->port) {
    DestroyWindow(d->native);
    return nullptr;
  }
  DialogPtr dialog = d.release();
  live_dialogs().push_back(dialog);
  for (dialog_item& it : dialog->items) make_item(dialog, it);
  if (visible) ShowWindow(dialog->native, SW_SHOWNORMAL);
  return dialog;
}

DialogPtr NewDialog(void* storage, const Rect* bounds, ConstStr255Param title, Boolean visible,
                    SInt16 procID, WindowPtr behind, Boolean goAwayFlag, SInt32 refCon, Handle items) {
  return NewColorDialog(storage, bounds, title, visible, procID, behind, goAwayFlag, refCon, items);
}

// The dialog leaves the live list first, so messages sent during teardown can't find it. Controls
// go before the port because KillControls picks them by their owner, and the record goes last
// since the steps before read from it.
void DisposeDialog(DialogPtr dialog) {
  if (!is_live(dialog)) return;
  auto& all = live_dialogs();
  all.erase(std::find(all.begin(), all.end(), dialog));
  KillControls(dialog->port);
  for (dialog_item& it : dialog->items)
    if (it.key) DisposeHandle(it.key);
  DestroyPortAssociation(dialog->port);
  DestroyWindow(dialog->native);
  delete dialog;
}

WindowPtr GetDialogWindow(DialogPtr dialog) { return is_live(dialog) ? dialog->port : nullptr; }

DialogPtr GetDialogFromWindow(WindowPtr window) {
  if (!window) return nullptr;
  for (DialogPtr d : live_dialogs())
    if (d->port == window) return d;
  return nullptr;
}

SInt32 GetDialogReference(DialogPtr dialog) { return is_live(dialog) ? dialog->refcon : 0; }

SInt16 CountDITL(DialogPtr dialog) { return is_live(dialog) ? SInt16(dialog->items.size()) : 0; }

void GetDialogItem(DialogPtr dialog, SInt16 item, SInt16* type, Handle* handle, Rect* box) {
  const dialog_item* it = item_of(dialog, item);
  if (type) *type = it ? it->type : 0;
  if (handle) *handle = it ? (it->control ? reinterpret_cast<Handle>(it->control) : it->key) : nullptr;
  if (box) *box = it ? it->box : Rect{};
}

void GetDialogItemText(Handle item, Str255 text) {
  if (!text) return;
  text[0] = 0;
  dialog_item* it = item_of_handle(item);
  if (!it) return;
  if (base_type(it->type) == editText && it->field) {
    // The user may have typed since, so the stored text is refreshed from the field; 256 bytes
    // leave room for 255 characters and the end mark, as much as a Str255 takes.
    char buffer[256];
    GetWindowTextA(it->field, buffer, sizeof buffer);
    it->text = buffer;
  }
  to_pstr(it->text, text);
}

void SetDialogItemText(Handle item, ConstStr255Param text) {
  dialog_item* it = item_of_handle(item);
  if (!it) return;
  it->text = pstr(text);
  if (it->control) {
    Str255 title;
    to_pstr(it->text, title);
    SetControlTitle(it->control, title);
  }
  show_text(*it);
}

void SelectDialogItemText(DialogPtr dialog, SInt16 item, SInt16 start, SInt16 end) {
  const dialog_item* it = item_of(dialog, item);
  if (it && it->field && base_type(it->type) == editText)
    SendMessageA(it->field, EM_SETSEL, WPARAM(start), LPARAM(end));
}

// A null argument keeps that parameter as it was. Static texts of all live dialogs are set anew,
// not just the front one's.
void ParamText(ConstStr255Param p0, ConstStr255Param p1, ConstStr255Param p2, ConstStr255Param p3) {
  ConstStr255Param ps[] = {p0, p1, p2, p3};
  for (int i = 0; i < 4; ++i)
    if (ps[i]) param_text(i) = pstr(ps[i]);
  for (DialogPtr d : live_dialogs())
    for (const dialog_item& it : d->items)
      if (base_type(it.type) == statText) show_text(it);
}

void GetParamText(SInt16 index, Str255 text) {
  if (!text) return;
  text[0] = 0;
  if (index >= 0 && index <= 3) to_pstr(param_text(index), text);
}

// Returns on a scripted answer, an accepted filter call, a hit, a posted quit or the dialog's
// disposal; the last two leave *itemHit at 0.
void ModalDialog(ModalFilterProcPtr filter, SInt16* itemHit) {
  if (itemHit) *itemHit = 0;
  // The front dialog is the one made last.
  if (live_dialogs().empty()) return;
  DialogPtr d = live_dialogs().back();
  char title[256];
  GetWindowTextA(d->native, title, sizeof title);
  // Scripts are matched on the title followed by each static text on its own line, parameters
  // filled in: title "Save" and text "Save ^0?" with "x" give "Save", a line break and "Save x?".
  std::string text = title;
  for (const dialog_item& it : d->items)
    if (base_type(it.type) == statText) text += "\n" + with_params(it.text);
  responder_answer answer;
  if (responder_take("dialog", text, &answer)) {
    choose_popups(d, answer.paths);
    if (!answer.text.empty())
      for (dialog_item& it : d->items)
        if (base_type(it.type) == editText && it.field) {
          it.text = answer.text;
          show_text(it);
          break;
        }
    if (itemHit) *itemHit = SInt16(answer.code);
    return;
  }
  if (responder_headless()) responder_unscripted("dialog", text);
  // Drops a click left over from before this call.
  d->hit = 0;
  while (is_live(d) && !Win32QuitPosted()) {
    Win32PumpMessages(true, 20);
    // A handler run by the pump may have disposed of the dialog, so `d` must not be touched before
    // this test.
    if (!is_live(d)) break;
    SInt16 chosen = 0;
    EventRecord idle{};
    idle.what = nullEvent;
    // The filter is asked first each round, with a null event, and wins over a pending hit.
    if (filter && filter(d, &idle, &chosen)) {
      if (itemHit) *itemHit = chosen;
      return;
    }
    if (d->hit) {
      if (itemHit) *itemHit = d->hit;
      d->hit = 0;
      return;
    }
  }
}
