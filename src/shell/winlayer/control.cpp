/*
 * Keeps one table of the controls in the program's windows and hides behind a small index whether
 * a control is a Toolbox control, a native child window or just something painted. control_create
 * fills a slot and builds what stands behind it; later calls resolve the index with control_slot,
 * then use mac_handle or edit_window to pick the right kind of work. Clicks, keys and edit
 * commands lead to the slot's action, called with window, ref, value and index. focused_edit links
 * selection, idle time, keys and edit commands. control_table_init has to run first, and
 * high_water limits the scans over the slots.
 */
#include "shell/winlayer/control.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/toolbox/colorpicker.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/osutils.h"
#include "platform/toolbox/resources.h"
#include "engine/process.h"
#include "processing/palette/ctable.h"
#include "settings/setting_pack.h"
#include "shell/app.h"
#include "shell/draw.h"
#include "shell/stubs.h"
#include "shell/util/color.h"
#include "shell/util/str.h"
#include "shell/util/text_font.h"
#include "shell/web.h"
#include "shell/window.h"
#include "shell/winlayer/generic_window.h"
#include "shell/winlayer/keys.h"
#include "shell/winlayer/macstub.h"
#include "shell/winlayer/slider.h"
#include "shell/winlayer/text_native.h"
#include "shell/winlayer/winshell.h"

control_table g_controls{};

namespace {

bool is_slider(SInt16 type) {
  return type == kControlSlider || type == kControlSliderPicture || type == kControlSliderPicture2 ||
         type == kControlSliderPicture3 || type == kControlSliderTenths;
}

// Depends on the numeric order of the types: those from push button to pop-up, and the sliders,
// are the ones built with NewControl.
bool is_mac_control(SInt16 type) {
  return (type >= kControlPushButton && type <= kControlPopup) || is_slider(type);
}

// Takes a null record, so callers can pass the result of control_slot straight in. The type test
// matters because `handle` holds an HWND for edit fields and scroll bars, and that must not be
// used as a ControlHandle.
ControlHandle mac_handle(const control_rec* c) {
  return c && is_mac_control(c->type) ? static_cast<ControlHandle>(c->handle) : nullptr;
}

// Answers null for scroll bars too, although they also keep an HWND in `handle`.
HWND edit_window(const control_rec* c) {
  return c && c->type == kControlEdit ? static_cast<HWND>(c->handle) : nullptr;
}

void to_pstr(const char* s, Str255 out) {
  // The length byte can count to 255, so longer text is cut there; null becomes an empty string.
  size_t n = s ? std::min<size_t>(std::strlen(s), 255) : 0;
  out[0] = uint8_t(n);
  if (n) std::memcpy(out + 1, s, n);
}

// Reads the title and help text of 'TXTs' `id`: two zero-terminated strings.
void read_texts(SInt16 id, control_rec* c) {
  SInt16 saved = CurResFile();
  // Get1Resource looks in the current resource file alone, so the application's file is made
  // current and its own texts win. GetResource then searches the rest of the chain, and the
  // caller's file is put back.
  UseResFile(g_app_resfile);
  Handle h = Get1Resource(FOUR_CC("TXTs"), id);
  if (!h) h = GetResource(FOUR_CC("TXTs"), id);
  UseResFile(saved);
  if (!h || !*h) return;
  size_t size = size_t(GetHandleSize(h));
  const char* p = *h;
  const char* end = p + size;
  const char* t_end = static_cast<const char*>(std::memchr(p, 0, size));
  // Without a zero after the title the resource is not usable, and the record keeps its texts.
  if (!t_end) return;
  // A title longer than 63 characters is left out, not cut; the help text behind it is still read.
  if (t_end - p <= 63) str_copy_cut(c->title, sizeof c->title, p);
  const char* help = t_end + 1;
  if (help < end) {
    const char* h_end = static_cast<const char*>(std::memchr(help, 0, size_t(end - help)));
    // The help text may end with the resource instead of a zero; what is left then counts as the
    // text.
    size_t n = h_end ? size_t(h_end - help) : size_t(end - help);
    // Longer help is dropped whole. At 255 characters the final zero goes into position 255.
    if (n <= 255) {
      std::memcpy(c->help, help, n);
      c->help[n] = 0;
    }
  }
}

// Widens a slider's rectangle to a multiple of 4 by moving its left edge.
void slider_adjust(SInt16 type, Rect* r) {
  if (!is_slider(type)) return;
  int w = r->right - r->left;
  // The outer remainder turns 4 into 0, so a width of 104 stays as it is. A width of 101 lacks 3
  // pixels, and the left edge moves 3 to the left to make 104.
  int missing = (4 - w % 4) % 4;
  r->left = SInt16(r->left - missing);
}

void invalidate(WindowPtr owner, const Rect& r, int grow = 0) {
  Rect g = r;
  // A negative inset enlarges: with grow 1, edges at 10 and 20 become 9 and 21.
  InsetRect(&g, SInt16(-grow), SInt16(-grow));
  InvalWindowRect(owner, &g);
}

// The native child of a new control for keyboard navigation.
void register_native(control_rec* c, SInt16 type) {
  const char* cls = nullptr;
  if (type >= kControlPushButton && type <= kControlCheckBox) cls = "Button";
  else if (type == kControlPopup) cls = "Combobox";
  else if (type == kControlEdit) cls = "Edit";
  else if (type == kControlScrollBar) cls = "Scrollbar";
  c->native_child = nullptr;
  // Types without a class name here, such as sliders and static text, keep a null native child.
  if (!cls) return;
  HWND parent = GetPortNativeWindow(c->owner);
  HWND found = nullptr;
  if (type == kControlEdit || type == kControlScrollBar) {
    // This control's own window: others of its class may exist in the window.
    found = static_cast<HWND>(c->handle);
    subclass_window(found, type == kControlPopup);
  } else if (ControlHandle h = mac_handle(c)) {
    // The Toolbox record carries the native window that was made for it, so there is no need to
    // search the parent by class.
    found = (*h)->native;
    subclass_window(found, type == kControlPopup);
  } else {
    subclass_control(parent, cls, &found);
  }
  c->native_child = found;
  // The last argument is 0, which tells the child not to redraw at once for the new font.
  if (found) SendMessageA(found, WM_SETFONT, reinterpret_cast<WPARAM>(winshell_control_font()), 0);
}

// Text mode of labels in windows that are not in front.
constexpr SInt16 kGreyTextMode = 49;

bool front_is(WindowPtr w) { return w && FrontDocumentWindow() == w; }

// Hands the port's present colours out through both parameters, so that colours_restore can undo
// the change; the two are used as a pair around work on an edit field. If there is no colour 1,
// the background stays as it was.
void colours_black_on_1(RGBColor* fore, RGBColor* back) {
  GetForeColor(fore);
  GetBackColor(back);
  RGBColor black{0, 0, 0};
  RGBForeColor(&black);
  if (const RGBColor* c1 = color_get_rgb(1)) RGBBackColor(c1);
}

void colours_restore(const RGBColor& fore, const RGBColor& back) {
  RGBForeColor(&fore);
  RGBBackColor(&back);
}

// User items by kind: the setting's palette swatch, or one of its pictures.
void draw_user_item(WindowPtr window, const control_rec& c) {
  switch (c.style) {
    case kUserItemPalette: ctable_draw_in(window, &c.rect); break;
    case kUserItemWatermark: draw_picture_file(g_setting_wmark, &c.rect, window); break;
    case kUserItemSorensonWatermark: draw_picture_file(g_setting_swmark, &c.rect, window); break;
    case kUserItemStaticMask: draw_picture_file(g_setting_smask, &c.rect, window); break;
    default: break;
  }
}

double clamp_to_range(const control_rec* c, double v) {
  if (!c->has_range) return v;
  // std::clamp needs min <= max. control_set_text_range ensures this by setting has_range for such
  // a pair and no other.
  return std::clamp(v, c->range_min, c->range_max);
}

// While the process runs, the settings window's fields are locked and other windows are not. The
// null test matters because win_set_window() may be null too, and two nulls would compare equal.
bool settings_busy(WindowPtr window) { return process_is_busy() && window && window == win_set_window(); }

}  // namespace

control_rec* control_slot(SInt32 index) {
  // Index 0 is kept free to mean "none", so focused_edit 0 resolves to null here. Indices above
  // high_water have not been handed out or have been given up.
  if (!g_controls.slots || index <= 0 || index > g_controls.high_water || index >= kControlSlots) return nullptr;
  control_rec* c = &g_controls.slots[index];
  return c->type == kControlFree ? nullptr : c;
}

SInt32 control_table_init() {
  // The new table is obtained before the old one is released, so a failed allocation leaves the
  // old table working. Zeroed slots count as free.
  auto* slots = static_cast<control_rec*>(std::calloc(kControlSlots, sizeof(control_rec)));
  if (!slots) return -1;
  std::free(g_controls.slots);
  g_controls.slots = slots;
  g_controls.high_water = 0;
  g_controls.focused_edit = 0;
  g_controls.child_ids = 0;
  RegisterControlDefinition(kSliderDefinitionId, slider_defproc);
  return 0;
}

void control_table_free() {
  // Releases the records, not the Toolbox controls and child windows behind them;
  // control_dispose_window takes care of those and needs the table for it. With slots null,
  // control_slot answers null from here on.
  std::free(g_controls.slots);
  g_controls.slots = nullptr;
  g_controls.high_water = 0;
  g_controls.focused_edit = 0;
}

// The meaning of a7 and a8 depends on the type. Buttons and check boxes take their style from a8;
// a pop-up takes its menu id from a7 and its style from a8; sliders take minimum and maximum; an
// edit field adds both into its style; static text and user items use a7 alone.
OSErr control_create(SInt32* index, WindowPtr window, SInt16 type, Rect* rect, const char* title,
                     SInt16 text_id, SInt32 a7, SInt32 a8, control_action action, control_tracking,
                     SInt32 ref, UInt8 visible) {
  if (!g_controls.slots || !rect || type <= 0 || type > kControlUserItem) return -1;
  // The lowest free slot is reused, so an index kept after its control was disposed of may later
  // name another control.
  SInt32 i = 1;
  while (i < kControlSlots && g_controls.slots[i].type != kControlFree) ++i;
  if (i >= kControlSlots) return -1;
  // Raised before the slot is used, because control_slot rejects indices above high_water, and
  // control_set_visible is called with this index further down.
  if (g_controls.high_water < i) g_controls.high_water = SInt16(i);
  if (index) *index = i;
  control_rec* c = &g_controls.slots[i];
  *c = control_rec{};
  c->owner = window;
  c->type = type;
  c->action = action;
  c->ref = ref;
  c->visible = visible;
  c->rect = *rect;
  c->enabled = 1;
  // A text id takes precedence over `title`, which is then ignored even when the resource cannot
  // be found.
  if (text_id)
    read_texts(text_id, c);
  else
    str_copy_cut(c->title, sizeof c->title, title);
  // The caller's rectangle is widened in place, while c->rect keeps the size that was asked for.
  // control_move has to allow for that difference.
  slider_adjust(type, rect);

  CGrafPtr saved_port = nullptr;
  GDHandle saved_dev = nullptr;
  GetGWorld(&saved_port, &saved_dev);
  if (window) SetGWorld(window, nullptr);
  Str255 ptitle;
  to_pstr(c->title, ptitle);
  ControlHandle h = nullptr;
  bool refused = false;
  switch (type) {
    case kControlPushButton:
    case kControlCheckBox: {
      c->style = UInt32(a8);
      bool wfont = c->style & kControlStyleFont9;
      // The useWFont variant draws in the port's own font, so the font must be set before the
      // control is created and drawn.
      if (wfont) control_set_font(kControlStyleFont9, nullptr);
      SInt16 proc = SInt16((type == kControlPushButton ? pushButProc : checkBoxProc) + (wfont ? useWFont : 0));
      h = NewControl(window, rect, ptitle, visible, 0, 0, 1, proc, ref);
      refused = !h;
      break;
    }
    case kControlRadio:
      h = NewControl(window, rect, ptitle, visible, 0, 0, 1, radioButProc, ref);
      refused = !h;
      break;
    case kControlPopup: {
      c->style = UInt32(a8);
      SInt16 proc = SInt16(popupMenuProc + ((c->style & kControlStyleFont9) ? useWFont : 0));
      // For the pop-up definition the minimum passed at creation is the menu id and the maximum is
      // the width of the title, here 0.
      h = NewControl(window, rect, ptitle, visible, 0, SInt16(a7), 0, proc, ref);
      refused = !h;
      break;
    }
    case kControlSlider:
    case kControlSliderPicture:
    case kControlSliderPicture2:
    case kControlSliderPicture3:
    case kControlSliderTenths: {
      // Indexed by the control type itself; the zero entries belong to types that do not come to
      // this case. A slider type above 12, or a renumbering of the types, needs this table changed
      // with it.
      static const SInt16 procs[] = {0, 0, 0, 0, 0, 0, 0, 0x811, 0x812, 0, 0x813, 0x814, 0x815};
      h = NewControl(window, rect, ptitle, visible, 0, SInt16(a7), SInt16(a8), procs[type], ref);
      refused = !h;
      break;
    }
    case kControlScrollBar: {
      HWND parent = GetPortNativeWindow(window);
      DWORD style = WS_CHILD | SBS_VERT | (visible ? WS_VISIBLE : 0);
      // The counter goes up for each native child and is not lowered on disposal, so child ids are
      // not reused until the table is set up again.
      ++g_controls.child_ids;
      HWND sb = parent ? CreateWindowExA(0, "SCROLLBAR", "", style, rect->left, rect->top, rect->right - rect->left,
                                         rect->bottom - rect->top, parent,
                                         reinterpret_cast<HMENU>(uintptr_t(g_controls.child_ids)), nullptr, nullptr)
                       : nullptr;
      c->handle = sb;
      refused = !sb;
      break;
    }
    case kControlEdit: {
      // The two parts are added, not or-ed: a flag given in both would carry into the next bit.
      c->style = UInt32(a7 + a8);
      FontInfo fi{};
      control_set_font(c->style, &fi);
      HWND parent = GetPortNativeWindow(window);
      DWORD style = WS_CHILD | WS_BORDER | ES_AUTOHSCROLL | (visible ? WS_VISIBLE : 0) |
                    ((c->style & kControlStylePassword) ? ES_PASSWORD : 0);
      ++g_controls.child_ids;
      HWND e = parent ? CreateWindowExA(0, "EDIT", "", style, rect->left, rect->top, rect->right - rect->left,
                                        rect->bottom - rect->top, parent,
                                        reinterpret_cast<HMENU>(uintptr_t(g_controls.child_ids)), nullptr, nullptr)
                      : nullptr;
      c->handle = e;
      // field_rect is the input box alone. c->rect grows below to take in the label, so redrawing
      // and help cover both, while label and box are positioned from field_rect.
      c->field_rect = *rect;
      if (e) {
        subclass_edit_action(e);
        macstub_TEActivate(e);
      }
      // With an ascent of 9 and a descent of 3 the rectangle grows 14 pixels downwards. A label on
      // the left widens it by the title's width plus 2, the same distance control_draw_all uses.
      if (c->style & kControlStyleLabelBelow)
        c->rect.bottom = SInt16(c->rect.bottom + fi.ascent + fi.descent + 2);
      else if (c->style & kControlStyleLabelLeft)
        c->rect.left = SInt16(c->rect.left - StringWidth(ptitle) - 2);
      if (!(c->style & kControlStyleFont9)) TextSize(12);
      refused = !e;
      break;
    }
    case kControlStaticText:
    case kControlUserItem:
      // No object is built for these two types; control_draw_all paints them in the update
      // requested here. For a user item the style is its kind.
      c->style = UInt32(a7);
      if (window) invalidate(window, c->rect);
      break;
    default: break;
  }
  if (h) c->handle = h;
  // control_set_visible calls HideControl just when contrlVis is set, so both flags are raised
  // first for the hiding to take effect.
  if (h && type == kControlCheckBox && !visible) {
    c->visible = 1;  // hidden at once through the common path
    (*h)->contrlVis = 1;
    control_set_visible(i, 0);
  }
  if (!refused && ((type >= kControlPushButton && type <= kControlEdit) || type == kControlScrollBar))
    register_native(c, type);
  SetGWorld(saved_port, saved_dev);
  return refused ? OSErr(-1) : OSErr(noErr);
}

SInt16 control_dispose(SInt32 index) {
  control_rec* c = control_slot(index);
  if (!c) return -1;
  if (ControlHandle h = mac_handle(c)) {
    // keys_forget gets the child while its window still exists; afterwards the handle would be
    // stale.
    keys_forget(c->native_child);
    DisposeControl(h);
  } else if (HWND e = edit_window(c)) {
    keys_forget(e);
    macstub_TEDispose(e);
  }
  // Field labels and static text are painted into the window itself, so their area must be
  // repainted. This reads type, owner and rectangle, and so has to come before the slot is reset.
  if ((c->type == kControlEdit || c->type == kControlStaticText) && c->owner) invalidate(c->owner, c->rect);
  *c = control_rec{};
  // Otherwise a new control in the same slot would be taken for the focused field.
  if (g_controls.focused_edit == index) g_controls.focused_edit = 0;
  return 0;
}

SInt16 control_dispose_window(WindowPtr window) {
  if (!window || !g_controls.slots) return -1;
  for (SInt32 i = 1; i <= g_controls.high_water; ++i)
    if (g_controls.slots[i].type != kControlFree && g_controls.slots[i].owner == window) control_dispose(i);
  SInt16 top = 0;
  // The limit is worked out after the disposals, because control_slot refuses indices above it. If
  // slots 1 to 5 were in use and the window owned 4 and 5, it drops to 3; free slots below the
  // last used one stay inside.
  for (SInt32 i = 1; i <= g_controls.high_water; ++i)
    if (g_controls.slots[i].type != kControlFree) top = SInt16(i);
  g_controls.high_water = top;
  return 0;
}

void control_move(SInt32 index, SInt16 h, SInt16 v) {
  control_rec* c = control_slot(index);
  if (!c || (h == c->rect.left && v == c->rect.top)) return;
  // Movement is by distance, not to a fixed point, because a slider's real bounds can start left
  // of c->rect. With c->rect at 100 and the slider at 97, a move to 110 puts the slider at 107.
  SInt16 dh = SInt16(h - c->rect.left), dv = SInt16(v - c->rect.top);
  OffsetRect(&c->rect, dh, dv);
  if (HWND e = edit_window(c)) {
    OffsetRect(&c->field_rect, dh, dv);
    RECT r{};
    // The size comes from the window itself, so the move cannot resize the field.
    GetWindowRect(e, &r);
    MoveWindow(e, c->field_rect.left, c->field_rect.top, r.right - r.left, r.bottom - r.top, 1);
  } else if (ControlHandle mh = mac_handle(c)) {
    Rect cur;
    GetControlBounds(mh, &cur);
    MoveControl(mh, SInt16(cur.left + dh), SInt16(cur.top + dv));
  }
}

void control_set_rect(SInt32 index, Rect* rect) {
  control_rec* c = control_slot(index);
  if (!c || !rect) return;
  // The rectangle is recorded for each type, but what follows sizes Toolbox controls alone; an
  // edit field's window and field_rect stay where they are.
  c->rect = *rect;
  ControlHandle h = mac_handle(c);
  if (!h) return;
  // Widens the caller's rectangle as control_create does, so that the comparison below is between
  // like sizes.
  slider_adjust(c->type, rect);
  Rect cur;
  GetControlBounds(h, &cur);
  if (EqualRect(&cur, rect)) return;
  // Remembered here because control_set_visible overwrites c->visible. Hiding the control keeps
  // the stage between sizing and moving off the screen.
  UInt8 was = c->visible;
  if (was) control_set_visible(index, 0);
  SizeControl(h, SInt16(rect->right - rect->left), SInt16(rect->bottom - rect->top));
  MoveControl(h, rect->left, rect->top);
  if (was) control_set_visible(index, 1);
}

void control_get_rect(SInt32 index, Rect* rect) {
  control_rec* c = control_slot(index);
  if (c && rect) *rect = c->rect;
}

// Changes the dimming and leaves `enabled` alone, unlike control_set_enabled.
void control_set_active(SInt32 index, UInt8 active) {
  control_rec* c = control_slot(index);
  ControlHandle h = mac_handle(c);
  if (!h) return;
  bool dimmed = GetControlHilite(h) == 255;
  // The control is already in the wanted state; leaving here avoids a needless redraw.
  if (dimmed == !active) return;
  HiliteControl(h, active ? 0 : 255);
}

void control_set_enabled(SInt32 index, UInt8 enable) {
  control_rec* c = control_slot(index);
  ControlHandle h = mac_handle(c);
  if (!h) return;
  bool dimmed = GetControlHilite(h) == 255;
  if (dimmed == !enable) return;
  HiliteControl(h, enable ? 0 : 255);
  c->enabled = enable ? 1 : 0;
}

// Goes by the highlight, where 255 means inactive, and not by `enabled`. A control dimmed through
// control_set_active therefore counts as disabled here too.
Boolean control_is_enabled(SInt32 index) {
  ControlHandle h = mac_handle(control_slot(index));
  return h && GetControlHilite(h) != 255;
}

void control_set_visible(SInt32 index, UInt8 visible) {
  control_rec* c = control_slot(index);
  if (!c) return;
  c->visible = visible;
  if (HWND e = edit_window(c)) {
    if (visible) macstub_TEActivate(e);
    else macstub_TEDeactivate(e);
    ShowWindow(e, visible ? SW_SHOW : SW_HIDE);
    // The label is the window's drawing: it goes or comes with the next update.
    if (c->owner && (c->style & (kControlStyleLabelBelow | kControlStyleLabelLeft))) invalidate(c->owner, c->rect);
  } else if (c->type == kControlScrollBar && c->handle) {
    ShowWindow(static_cast<HWND>(c->handle), visible ? SW_SHOW : SW_HIDE);
  } else if (ControlHandle h = mac_handle(c)) {
    // ShowControl and HideControl are called on a real change alone, so repeated calls cause no
    // drawing.
    if (visible && !(*h)->contrlVis) ShowControl(h);
    else if (!visible && (*h)->contrlVis) HideControl(h);
  } else if (c->owner) {
    // Static text and user items have no object to hide; the next update paints them or leaves
    // them out according to c->visible.
    invalidate(c->owner, c->rect);
  }
}

void control_set_value(SInt32 index, SInt16 value) {
  if (ControlHandle h = mac_handle(control_slot(index))) SetControlValue(h, value);
}

SInt16 control_get_value(SInt32 index) {
  ControlHandle h = mac_handle(control_slot(index));
  // A wrong index or a type without a Toolbox control answers 0, which cannot be told from a real
  // value of 0.
  return h ? GetControlValue(h) : 0;
}

SInt16 control_get_max(SInt32 index) {
  ControlHandle h = mac_handle(control_slot(index));
  return h ? GetControlMaximum(h) : 0;
}

void control_set_title(SInt32 index, const char* title) {
  control_rec* c = control_slot(index);
  if (!c) return;
  str_copy_cut(c->title, sizeof c->title, title);
  // Buttons show their title through the Toolbox and change at once. Static text waits for an
  // update; for other types the record alone changes, and an edit field's label follows when it is
  // next drawn.
  if (c->type >= kControlPushButton && c->type <= kControlCheckBox) {
    if (ControlHandle h = mac_handle(c)) {
      Str255 p;
      to_pstr(c->title, p);
      SetControlTitle(h, p);
    }
  } else if (c->type == kControlStaticText && c->owner) {
    invalidate(c->owner, c->rect);
  }
}

void control_set_help(SInt32 index, const char* text) {
  if (control_rec* c = control_slot(index)) str_copy_cut(c->help, sizeof c->help, text);
}

SInt16 control_redraw(SInt32 index) {
  control_rec* c = control_slot(index);
  if (!c) return 0;
  // Toolbox controls are drawn immediately, the rest when the window next gets its update.
  if (ControlHandle h = mac_handle(c))
    Draw1Control(h);
  else if (c->owner)
    invalidate(c->owner, c->rect);
  return 0;
}

void control_flash_button(SInt32 index) {
  control_rec* c = control_slot(index);
  ControlHandle h = mac_handle(c);
  if (!h || c->type != kControlPushButton) return;
  HiliteControl(h, kControlButtonPart);
  // Eight ticks are about 0.13 seconds. The loop waits without handling events, and the button's
  // action is not called.
  UInt32 until = TickCount() + 8;
  while (TickCount() < until) {
  }
  HiliteControl(h, 0);
}

SInt16 control_outline_button(SInt32) { return 0; }

SInt16 control_set_slider_action(SInt32 index, ControlActionProcPtr routine) {
  control_rec* c = control_slot(index);
  if (!c || !(c->type == kControlSlider || c->type == kControlSliderPicture || c->type == kControlSliderPicture2 ||
              c->type == kControlSliderTenths))
    return -1;
  ControlHandle h = mac_handle(c);
  if (!h) return -1;
  SetControlAction(h, routine);
  return 0;
}

SInt16 control_find_by_id(SInt32 ref) {
  // With the same ref in several windows the lowest slot wins; control_find_in_window narrows the
  // search to one window. 0 means not found, as no control has index 0.
  for (SInt32 i = 1; g_controls.slots && i <= g_controls.high_water; ++i)
    if (g_controls.slots[i].type != kControlFree && g_controls.slots[i].ref == ref) return SInt16(i);
  return 0;
}

SInt16 control_find_in_window(WindowPtr window, SInt32 ref) {
  for (SInt32 i = 1; g_controls.slots && i <= g_controls.high_water; ++i)
    if (control_rec* c = control_slot(i); c && c->owner == window && c->ref == ref) return SInt16(i);
  return 0;
}

// ---- edit fields ----

SInt16 control_select_edit(SInt32 index) {
  control_rec* c = control_slot(index);
  HWND e = edit_window(c);
  if (!e) return -1;
  CGrafPtr saved_port = nullptr;
  GDHandle saved_dev = nullptr;
  GetGWorld(&saved_port, &saved_dev);
  if (WindowPtr front = FrontDocumentWindow()) SetGWorld(front, nullptr);
  RGBColor fore, back;
  colours_black_on_1(&fore, &back);
  // Recorded before SetFocus, whose messages are delivered during the call, so code they reach
  // already finds the new field here.
  g_controls.focused_edit = index;
  macstub_TEActivate(e);
  // The end is beyond what these fields hold, so the whole text is selected and typing replaces
  // it.
  SendMessageA(e, EM_SETSEL, 0, 32767);
  SetFocus(e);
  // The other visible fields of the same window are deactivated, which leaves this one as its
  // active field.
  for (SInt32 i = 1; i <= g_controls.high_water; ++i) {
    control_rec* o = control_slot(i);
    if (i != index && o && o->type == kControlEdit && o->owner == c->owner && o->visible)
      macstub_TEDeactivate(edit_window(o));
  }
  colours_restore(fore, back);
  SetGWorld(saved_port, saved_dev);
  return 0;
}

SInt16 control_set_text(SInt32 index, const char* text) {
  HWND e = edit_window(control_slot(index));
  if (!e) return -1;
  macstub_TESetText(text, text ? long(std::strlen(text)) : 0, e);
  return 0;
}

namespace {
SInt16 set_number_text(SInt32 index, const char* text) {
  if (control_set_text(index, text) != 0) return -1;
  control_rec* c = control_slot(index);
  // The success above means the slot exists, so c is not null. The repaint reaches one pixel past
  // the rectangle on each side.
  if (c->owner) invalidate(c->owner, c->rect, 1);
  return 0;
}
}  // namespace

SInt16 control_set_text_long(SInt32 index, SInt32 value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d", int(value));
  return set_number_text(index, buf);
}

SInt16 control_set_text_float(SInt32 index, float value) {
  char buf[64];
  // "%g" keeps six significant digits: 29.97 stays 29.97, but 1234567 is shown as 1.23457e+06.
  std::snprintf(buf, sizeof buf, "%g", double(value));
  return set_number_text(index, buf);
}

SInt16 control_set_text_fixed(SInt32 index, dec4 value) {
  char buf[64];
  dec4_to_text(value, buf);
  return set_number_text(index, buf);
}

SInt16 control_get_text(SInt32 index, char* out) {
  HWND e = edit_window(control_slot(index));
  if (!e || !out) return -1;
  // The limit is fixed, so `out` must have room for 256 bytes.
  macstub_TEGetText(e, out, 256);
  return 0;
}

SInt16 control_get_text_long(SInt32 index, SInt32* value) {
  char buf[256];
  if (control_get_text(index, buf) != 0 || !value) return -1;
  // strtol saturates instead of overflowing; the range then holds it.
  long v = std::strtol(buf, nullptr, 10);
  // Needed where long is wider than 32 bits. Text without a number reads as 0 and is then held to
  // the range: with 1 to 100, an empty field gives 1 and 250 gives 100.
  v = std::clamp<long>(v, INT32_MIN, INT32_MAX);
  *value = SInt32(std::llround(clamp_to_range(control_slot(index), double(v))));
  return 0;
}

SInt16 control_get_text_float(SInt32 index, float* value) {
  char buf[256];
  if (control_get_text(index, buf) != 0 || !value) return -1;
  float f = 0;
  // Text that is not a number, or reads as infinite, leaves *value untouched while the answer is
  // still 0, so the caller should set a default beforehand.
  if (std::sscanf(buf, "%f", &f) == 1 && std::isfinite(f)) *value = float(clamp_to_range(control_slot(index), f));
  return 0;
}

SInt16 control_get_text_fixed(SInt32 index, dec4* value) {
  char buf[256];
  if (control_get_text(index, buf) != 0 || !value) return -1;
  dec4 v = text_to_dec4(buf);
  control_rec* c = control_slot(index);
  // The range is in whole units and a dec4 counts ten-thousandths, hence the division and the way
  // back. A value of 25000 is 2.5; with a maximum of 2 it becomes 20000.
  if (c->has_range) v = dec4(std::llround(clamp_to_range(c, double(v) / 10000.0) * 10000.0));
  *value = v;
  return 0;
}

SInt16 control_set_text_range(SInt32 index, double min, double max) {
  control_rec* c = control_slot(index);
  if (!edit_window(c)) return -1;
  // A minimum above the maximum switches the range off, and the getters then return what was
  // typed.
  c->has_range = min <= max ? 1 : 0;
  c->range_min = min;
  c->range_max = max;
  return 0;
}

Boolean control_edit_has_focus() {
  // Goes by the table's own record and does not ask Windows which window has the focus.
  control_rec* c = control_slot(g_controls.focused_edit);
  return c && c->type == kControlEdit;
}

// ---- pop-up menus ----

namespace {
MenuHandle popup_menu(SInt32 index) {
  control_rec* c = control_slot(index);
  // The null given for other types is what makes the pop-up functions below answer -1.
  if (!c || c->type != kControlPopup) return nullptr;
  return GetControlPopupMenuHandle(mac_handle(c));
}
}  // namespace

SInt16 control_popup_set_items(SInt32 index, SInt16 count, const char (*names)[33]) {
  MenuHandle m = popup_menu(index);
  if (!m || count < 0 || (count > 0 && !names)) return -1;
  ControlHandle h = mac_handle(control_slot(index));
  SInt16 present = GetControlMaximum(h);
  // Deleting from the end keeps the numbers of the remaining items valid: with 5 present and 3
  // wanted, 5 goes first, then 4.
  for (SInt16 i = present; i > count; --i) DeleteMenuItem(m, UInt16(i));
  Str255 p;
  for (SInt16 i = 1; i <= count; ++i) {
    char name[33];
    str_copy_cut(name, sizeof name, names[i - 1]);
    to_pstr(name, p);
    // An item must exist before its text can be set, so a blank one is added and then named in the
    // same way as those already there.
    if (i > CountMenuItems(m)) {
      Str255 blank = {1, ' '};
      AppendMenuItemText(m, blank);
    }
    SetMenuItemText(m, UInt16(i), p);
  }
  // The maximum doubles as the item count, which the next call reads back as `present`.
  SetControlMaximum(h, count);
  return 0;
}

SInt16 control_popup_enable_item(SInt32 index, SInt16 item, UInt8 enable) {
  MenuHandle m = popup_menu(index);
  if (!m) return -1;
  if (enable) EnableMenuItem(m, UInt16(item));
  else DisableMenuItem(m, UInt16(item));
  ControlHandle h = mac_handle(control_slot(index));
  SetControlMaximum(h, GetControlMaximum(h));
  return 0;
}

SInt16 control_popup_get_item_text(SInt32 index, SInt16 item, char* out) {
  MenuHandle m = popup_menu(index);
  if (!m || !out) return -1;
  Str255 p;
  GetMenuItemText(m, UInt16(item), p);
  // A menu text can have 255 characters, so `out` needs 256 bytes with the zero.
  std::memcpy(out, p + 1, p[0]);
  out[p[0]] = 0;
  return 0;
}

SInt16 control_popup_set_item_text(SInt32 index, SInt16 item, const char* text) {
  MenuHandle m = popup_menu(index);
  if (!m) return -1;
  Str255 p;
  to_pstr(text, p);
  SetMenuItemText(m, UInt16(item), p);
  ControlHandle h = mac_handle(control_slot(index));
  SetControlMaximum(h, GetControlMaximum(h));
  return 0;
}

SInt16 control_popup_get_item_float(SInt32 index, SInt16 item, float* value) {
  char buf[256];
  if (control_popup_get_item_text(index, item, buf) != 0 || !value) return -1;
  // Here 1 means that a number was read, unlike the 0 of the neighbouring functions; item text
  // that is not a number gives 0.
  return SInt16(std::sscanf(buf, "%f", value));
}

// ---- events ----

void control_idle() {
  control_rec* f = control_slot(g_controls.focused_edit);
  WindowPtr front = FrontDocumentWindow();
  // Idle time goes to the remembered field just while its window is in front and the field is
  // visible.
  if (f && f->type == kControlEdit && f->owner == front && f->visible) macstub_TEIdle(f->handle);
  // When the frame is the active window but nothing in it has the keyboard focus, the active MDI
  // child gets it back. Testing the active window keeps this from pulling focus away from another
  // window.
  if (!GetFocus() && g_winport.frame && GetActiveWindow() == g_winport.frame && g_winport.mdi_client)
    if (HWND child = MdiGetActive(g_winport.mdi_client)) SetFocus(child);
  app_show_control_help();
}

Boolean control_clicked(WindowPtr window, EventRecord*, ControlHandle control, SInt16) {
  if (!control || !g_controls.slots) return 0;
  for (SInt32 i = 1; i <= g_controls.high_water; ++i) {
    control_rec* c = control_slot(i);
    // The type is tested as well because `handle` may hold a window handle instead of a Toolbox
    // control.
    if (!c || c->handle != control || !is_mac_control(c->type)) continue;
    if (!c->visible || !c->enabled) return 0;
    // Set before the value changes, since SetControlValue redraws the control and this style draws
    // in the port's font.
    if (c->style & kControlStyleFont9) control_set_font(kControlStyleFont9, nullptr);
    SInt16 value = GetControlValue(control);
    if (c->type == kControlCheckBox) {
      // A check box is switched here, so its action receives the new value: 0 becomes 1, anything
      // else 0. For the other types the value is passed on as it stands.
      value = value == 0 ? 1 : 0;
      SetControlValue(control, value);
    }
    // The slot is not read after the action, so the action can dispose of the control or reuse the
    // slot.
    if (c->action) c->action(window, c->ref, value, i);
    return 1;
  }
  return 0;
}

Boolean control_key(WindowPtr window, EventRecord*) {
  // Tells the focused field's action about a key; the key itself is not examined here. The answer
  // is 0 whether or not the action ran.
  control_rec* f = control_slot(g_controls.focused_edit);
  if (f && f->owner == window && f->type == kControlEdit && !settings_busy(window) && f->action)
    f->action(window, f->ref, 0, g_controls.focused_edit);
  return 0;
}

void control_call_action(WindowPtr window, EventRecord*, SInt32 index) {
  control_rec* c = control_slot(index);
  // Visibility and the enabled flag are not looked at, unlike in control_clicked, and the value
  // passed is 0.
  if (c && c->action) c->action(window, c->ref, 0, index);
}

void control_edit_command(WindowPtr window, SInt16 command) {
  SInt32 index = g_controls.focused_edit;
  control_rec* c = control_slot(index);
  if (!c || c->owner != window || c->type != kControlEdit || settings_busy(window)) return;
  CGrafPtr saved_port = nullptr;
  GDHandle saved_dev = nullptr;
  GetGWorld(&saved_port, &saved_dev);
  SetGWorld(window, nullptr);
  RGBColor fore, back;
  colours_black_on_1(&fore, &back);
  HWND e = edit_window(c);
  if (c->visible) {
    switch (command) {
      case 1:
        macstub_TECut(e);
        invalidate(window, c->rect);
        break;
      case 2: macstub_TECopy(e); break;
      case 3:
        // The clipboard reaches the field only when it holds something the field takes.
        if (void* scratch = macstub_TENew(&c->field_rect, &c->field_rect)) {
          // The clipboard is pasted into a scratch field first, so its text can be examined while
          // the real field stays unchanged. The buffer lets 255 characters be looked at.
          macstub_TEPaste(scratch);
          char text[256] = {};
          macstub_TEGetText(static_cast<HWND>(scratch), text, sizeof text);
          if (control_paste_acceptable(c->style, text)) macstub_TEPaste(e);
          macstub_TEDispose(static_cast<HWND>(scratch));
        }
        break;
      case 4: macstub_TEDelete(e); break;
      case 5: SendMessageA(e, EM_SETSEL, 0, 32767); break;
      default: break;
    }
  }
  colours_restore(fore, back);
  SetGWorld(saved_port, saved_dev);
  // The action runs after the port and colours are back. It is told of all five commands, copy and
  // select all included, even when the field is hidden and nothing was edited.
  if (command >= 1 && command <= 5) control_call_action(window, nullptr, index);
}

Boolean control_paste_acceptable(UInt32 style, const char* text) {
  if (!text) return 0;
  for (const char* p = text; *p; ++p) {
    // The cast matters: isdigit is undefined for negative values, which a signed char above 127
    // would give.
    bool digit = std::isdigit(static_cast<unsigned char>(*p));
    // One fitting character is enough. With the digits style "ab3" is accepted and "abc" is not;
    // an empty text is refused under each style.
    if (style & kControlStyleDigits) {
      if (digit) return 1;
    } else if (style & kControlStyleDecimal) {
      if (digit || *p == '.') return 1;
    } else {
      return 1;
    }
  }
  return 0;
}

ControlHandle control_find_native(HWND native) { return GetControlOfNativeWindow(native); }

Boolean control_help_at(WindowPtr window, Point where, const char** help) {
  for (SInt32 i = 1; g_controls.slots && i <= g_controls.high_water; ++i) {
    control_rec* c = control_slot(i);
    // The rectangle includes an edit field's label, so its help appears there too. Where controls
    // overlap, the lowest slot answers.
    if (c && c->owner == window && c->visible && PtInRect(where, &c->rect)) {
      // Points into the slot, so the text lasts until the help is changed or the control is
      // disposed of. It may be an empty string.
      if (help) *help = c->help;
      return 1;
    }
  }
  return 0;
}

void control_draw_all(WindowPtr window) {
  if (!window || !g_controls.slots) return;
  CGrafPtr saved_port = nullptr;
  GDHandle saved_dev = nullptr;
  GetGWorld(&saved_port, &saved_dev);
  SetGWorld(window, nullptr);
  ForeColor(blackColor);
  TextSize(12);
  bool front = front_is(window);
  bool redraw_sliders = false;
  for (SInt32 i = 1; i <= g_controls.high_water; ++i) {
    control_rec* c = control_slot(i);
    if (!c || c->owner != window || !c->visible) continue;
    Str255 p;
    to_pstr(c->title, p);
    switch (c->type) {
      case kControlEdit: {
        FontInfo fi{};
        control_set_font(c->style, &fi);
        TextMode(front ? srcCopy : kGreyTextMode);
        if (c->style & kControlStyleLabelBelow) {
          // MoveTo sets the baseline, so the ascent is added: below a field that ends at 40, an
          // ascent of 9 puts the baseline at 51.
          MoveTo(c->field_rect.left, SInt16(c->field_rect.bottom + fi.ascent + 2));
          DrawString(p);
        } else if (c->style & kControlStyleLabelLeft) {
          MoveTo(SInt16(c->field_rect.left - StringWidth(p) - 2), SInt16(c->field_rect.bottom - fi.descent));
          DrawString(p);
        } else if (HWND e = edit_window(c)) {
          RECT r{};
          GetWindowRect(e, &r);
          // A field without a label has nothing to paint here; its window is put back at the
          // recorded position with its present size.
          MoveWindow(e, c->field_rect.left, c->field_rect.top, r.right - r.left, r.bottom - r.top, 1);
        }
        TextMode(srcCopy);
        TextSize(12);
        break;
      }
      case kControlStaticText: {
        FontInfo fi{};
        control_set_font(c->style, &fi);
        // FrontWindow is asked as well, so text in the frontmost window of whatever sort is not
        // greyed.
        TextMode(front || FrontWindow() == window ? srcCopy : kGreyTextMode);
        RgnHandle clip = NewRgn();
        // The clip is narrowed so that long text cannot run over its neighbours. The old region is
        // kept to be restored, and is then disposed of.
        GetClip(clip);
        ClipRect(&c->rect);
        // Right-aligned text starts its own width before the right edge: with the edge at 200,
        // text 60 wide starts at 140.
        SInt16 x = (c->style & kControlStyleRight) ? SInt16(c->rect.right - StringWidth(p)) : c->rect.left;
        MoveTo(x, SInt16(c->rect.bottom - fi.descent));
        DrawString(p);
        SetClip(clip);
        DisposeRgn(clip);
        TextMode(srcCopy);
        TextSize(12);
        break;
      }
      case kControlSlider:
      // Noted once, so several sliders cost a single DrawControls after the loop.
      case kControlSliderTenths: redraw_sliders = true; break;
      case kControlUserItem: draw_user_item(window, *c); break;
      default: break;
    }
  }
  if (redraw_sliders)
    if (WindowPtr set = win_set_window()) DrawControls(set);
  SetGWorld(saved_port, saved_dev);
}

void control_set_font(UInt32 style, FontInfo* info) {
  SInt16 face = 0;
  if (style & kControlStyleBold) face |= bold;
  if (style & kControlStyleItalic) face |= italic;
  TextFace(face);
  // The first size flag found wins, in the order 9, 12, 10, 18, 24. Without one of them the port
  // keeps its family and size, so the result then depends on what was set before.
  if (style & kControlStyleFont9) {
    text_set_font_family(1);
    text_set_size(9);
  } else if (style & kControlStyleFont12) {
    text_set_font_family(3);
    text_set_size(12);
  } else if (style & kControlStyleFont10) {
    text_set_font_family(1);
    text_set_size(10);
  } else if (style & kControlStyleFont18) {
    text_set_font_family(3);
    text_set_size(18);
  } else if (style & kControlStyleFont24) {
    text_set_font_family(3);
    text_set_size(24);
  }
  text_set_font(SInt16(style));
  // Measured last, so that the ascent and descent belong to the font just chosen.
  if (info) GetFontInfo(info);
}

SInt16 control_choose_color(const RGBColor* in, RGBColor* out, const char* prompt) {
  if (!out) return -1;
  Str255 p;
  to_pstr(prompt ? prompt : "", p);
  // Without a starting colour the picker opens on white. Cancelling it answers -1, like a missing
  // `out`.
  RGBColor initial = in ? *in : RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
  return GetColor(Point{0, 0}, p, &initial, out) ? 0 : -1;
}

SInt16 control_draw_panel_frame(const Rect* rect) {
  if (!rect) return 0;
  Rect r = *rect;
  // The frame stops one pixel short on the right and at the bottom: edges at 100 are drawn at 99.
  // The caller's rectangle is not changed.
  r.right = SInt16(r.right - 1);
  r.bottom = SInt16(r.bottom - 1);
  draw_frame_raised(&r);
  return 0;
}

SInt16 control_erase_panel(const Rect* rect) {
  if (!rect) return 0;
  Rect r = *rect;
  r.right = SInt16(r.right - 1);
  r.bottom = SInt16(r.bottom - 1);
  // Erasing comes first, as it would otherwise wipe out the frame drawn along the same edges.
  EraseRect(&r);
  draw_frame_raised(&r);
  return 0;
}
