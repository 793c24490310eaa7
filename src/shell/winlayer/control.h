// The program-wide control table: every button, check box, radio button, pop-up,
// slider, edit field, static text, scroll bar and user item of the program's
// windows is one slot, known by its index (1 to 199) and found by its reference id.
// Operations ignore index 0, indexes above the high-water mark, free slots and
// controls of the wrong type.
#pragma once

#include "platform/quickdraw/quickdraw.h"
#include "platform/toolbox/controls.h"
#include "platform/toolbox/events.h"
#include "platform/toolbox/windows.h"
#include "platform/win32/win32.h"
#include "shell/util/dec4.h"

constexpr int kControlSlots = 200;

enum control_type : SInt16 {
  kControlFree = 0,
  kControlPushButton = 1,
  kControlRadio = 2,
  kControlCheckBox = 3,
  kControlPopup = 4,
  kControlEdit = 5,
  kControlStaticText = 6,
  kControlSlider = 7,
  kControlSliderPicture = 8,
  kControlScrollBar = 9,
  kControlSliderPicture2 = 10,
  kControlSliderPicture3 = 11,
  kControlSliderTenths = 12,
  kControlUserItem = 13,
};

// What a user item (type 13) draws: its style word at creation.
enum : UInt32 {
  kUserItemPalette = 1,
  kUserItemWatermark = 2,
  kUserItemSorensonWatermark = 3,
  kUserItemStaticMask = 4,
};

// Style flags.
enum : UInt32 {
  kControlStyleFont9 = 0x1,
  kControlStyleFont10 = 0x2,
  kControlStyleFont12 = 0x4,
  kControlStyleLabelBelow = 0x8,
  kControlStyleLabelLeft = 0x10,
  kControlStyleDigits = 0x20,
  kControlStyleDecimal = 0x40,
  kControlStyleRight = 0x80,
  kControlStyleBold = 0x200,
  kControlStyleItalic = 0x400,
  kControlStyleNativeFont = 0x800,
  kControlStyleFont18 = 0x1000,
  kControlStyleFont24 = 0x2000,
  // An edit field for a secret: its text is shown as dots.
  kControlStylePassword = 0x4000,
};

// (owner window, reference id, value, table index).
using control_action = void (*)(WindowPtr window, SInt32 ref, SInt32 value, SInt32 index);
using control_tracking = void (*)(ControlHandle control, SInt16 part);

struct control_rec {
  void* handle;        // ControlHandle (Macintosh controls) or HWND (edit fields, scroll bars)
  HWND native_child;   // as registered for keyboard navigation
  WindowPtr owner;
  SInt16 type;
  control_action action;
  SInt32 ref;
  Rect rect;
  Rect field_rect;
  UInt8 visible;
  char title[64];
  char help[256];
  UInt32 style;
  UInt8 enabled;
  UInt8 in_layout;
  // Edit fields: the range numbers typed into the field are held to (none when
  // has_range is 0).
  UInt8 has_range;
  double range_min, range_max;
};

struct control_table {
  control_rec* slots;  // kControlSlots of them; slot 0 is never used
  SInt16 high_water;
  SInt32 focused_edit;
  UInt32 child_ids;
};
extern control_table g_controls;

// Table life.
SInt32 control_table_init();
void control_table_free();

OSErr control_create(SInt32* index, WindowPtr window, SInt16 type, Rect* rect, const char* title,
                     SInt16 text_id, SInt32 a7, SInt32 a8, control_action action,
                     control_tracking tracking, SInt32 ref, UInt8 visible);
SInt16 control_dispose(SInt32 index);
SInt16 control_dispose_window(WindowPtr window);
// The slot when `index` names a control in use, else null.
control_rec* control_slot(SInt32 index);

void control_move(SInt32 index, SInt16 h, SInt16 v);
void control_set_rect(SInt32 index, Rect* rect);
void control_get_rect(SInt32 index, Rect* rect);
void control_set_enabled(SInt32 index, UInt8 enable);
Boolean control_is_enabled(SInt32 index);
void control_set_active(SInt32 index, UInt8 active);
void control_set_visible(SInt32 index, UInt8 visible);
void control_set_value(SInt32 index, SInt16 value);
SInt16 control_get_value(SInt32 index);
SInt16 control_get_max(SInt32 index);
void control_set_title(SInt32 index, const char* title);
void control_set_help(SInt32 index, const char* text);
SInt16 control_redraw(SInt32 index);
void control_flash_button(SInt32 index);
SInt16 control_outline_button(SInt32 index);
SInt16 control_set_slider_action(SInt32 index, ControlActionProcPtr routine);
SInt16 control_find_by_id(SInt32 ref);
// The lowest index of `window`'s controls with that reference id, 0 when none.
SInt16 control_find_in_window(WindowPtr window, SInt32 ref);

// Edit fields.
SInt16 control_select_edit(SInt32 index);
SInt16 control_set_text(SInt32 index, const char* text);
SInt16 control_set_text_long(SInt32 index, SInt32 value);
SInt16 control_set_text_float(SInt32 index, float value);
SInt16 control_set_text_fixed(SInt32 index, dec4 value);
SInt16 control_get_text(SInt32 index, char* out);
// The numeric readers hold the number to the field's range when one was given.
SInt16 control_get_text_long(SInt32 index, SInt32* value);
SInt16 control_get_text_float(SInt32 index, float* value);
SInt16 control_get_text_fixed(SInt32 index, dec4* value);
// Gives an edit field the range its numbers must lie in (min > max removes it).
SInt16 control_set_text_range(SInt32 index, double min, double max);
// Whether clipboard text may be pasted into a field of `style`: it holds at least
// one character the field takes (digits only, digits and the point, or any).
Boolean control_paste_acceptable(UInt32 style, const char* text);
// True when an edit field has the keyboard focus (the Edit menu then acts on it).
Boolean control_edit_has_focus();

// Pop-up menus.
SInt16 control_popup_set_items(SInt32 index, SInt16 count, const char (*names)[33]);
SInt16 control_popup_enable_item(SInt32 index, SInt16 item, UInt8 enable);
SInt16 control_popup_get_item_text(SInt32 index, SInt16 item, char* out);
SInt16 control_popup_set_item_text(SInt32 index, SInt16 item, const char* text);
SInt16 control_popup_get_item_float(SInt32 index, SInt16 item, float* value);

// Event entry points.
void control_idle();
Boolean control_clicked(WindowPtr window, EventRecord* event, ControlHandle control, SInt16 part);
Boolean control_key(WindowPtr window, EventRecord* event);
void control_call_action(WindowPtr window, EventRecord* event, SInt32 index);
void control_edit_command(WindowPtr window, SInt16 command);
void control_draw_all(WindowPtr window);
// The Macintosh control of a native child window (null for none).
ControlHandle control_find_native(HWND native);
// The help text of the visible control under `where`: true when a control is there.
Boolean control_help_at(WindowPtr window, Point where, const char** help);

// Drawing and fonts.
void control_set_font(UInt32 style, FontInfo* info);
SInt16 control_choose_color(const RGBColor* in, RGBColor* out, const char* prompt);
SInt16 control_draw_panel_frame(const Rect* rect);
SInt16 control_erase_panel(const Rect* rect);
