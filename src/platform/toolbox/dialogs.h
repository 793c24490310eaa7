// Dialog Manager stand-in: a dialog is a top-level native window with a port, whose
// items come from an item list (the 'DITL' layout, little-endian: item count - 1,
// then per item 4 reserved bytes, the rectangle (top, left, bottom, right), the type
// byte, the data length and the data, padded to an even size). Buttons, check boxes
// and radio buttons are Control Manager controls, as is a resource control (its data
// the id of a little-endian 'CNTL', such as a pop-up menu); edit and static texts are
// native text fields; icon, picture and user items keep only their rectangles. Item
// numbers count from 1.
#pragma once

#include "platform/toolbox/controls.h"
#include "platform/toolbox/events.h"
#include "platform/toolbox/mactypes.h"
#include "platform/toolbox/windows.h"

struct DialogRecord;
using DialogPtr = DialogRecord*;
using DialogRef = DialogPtr;

// Item types (the low seven bits; itemDisable may be added).
enum : SInt16 {
  userItem = 0,
  ctrlItem = 4,
  btnCtrl = 0,
  chkCtrl = 1,
  radCtrl = 2,
  resCtrl = 3,
  statText = 8,
  editText = 16,
  iconItem = 32,
  picItem = 64,
  itemDisable = 128,
};

// (dialog, event, item hit) -> true when the filter chose the item.
using ModalFilterProcPtr = Boolean (*)(DialogPtr dialog, EventRecord* event, SInt16* itemHit);

// Makes a dialog from an item list; the dialog keeps its own copy of the items, so
// the caller keeps `items`. Null when the list is malformed or the window cannot be
// made. `storage`, `procID`, `behind` and `goAwayFlag` are not read.
DialogPtr NewColorDialog(void* storage, const Rect* bounds, ConstStr255Param title,
                         Boolean visible, SInt16 procID, WindowPtr behind, Boolean goAwayFlag,
                         SInt32 refCon, Handle items);
DialogPtr NewDialog(void* storage, const Rect* bounds, ConstStr255Param title, Boolean visible,
                    SInt16 procID, WindowPtr behind, Boolean goAwayFlag, SInt32 refCon,
                    Handle items);
void DisposeDialog(DialogPtr dialog);

WindowPtr GetDialogWindow(DialogPtr dialog);
// The dialog whose window is `window`, null for other windows.
DialogPtr GetDialogFromWindow(WindowPtr window);
SInt32 GetDialogReference(DialogPtr dialog);
SInt16 CountDITL(DialogPtr dialog);

// Type, handle and rectangle of an item; a missing item answers type 0, a null
// handle and an empty rectangle. A control item's handle is its ControlHandle.
void GetDialogItem(DialogPtr dialog, SInt16 item, SInt16* type, Handle* handle, Rect* box);

// Text of a text item's handle (the raw text: "^0" stays "^0"); an unknown handle
// answers an empty text.
void GetDialogItemText(Handle item, Str255 text);
void SetDialogItemText(Handle item, ConstStr255Param text);
// Selects characters start to end of an edit-text item.
void SelectDialogItemText(DialogPtr dialog, SInt16 item, SInt16 start, SInt16 end);

// The texts that stand in for "^0" to "^3" in static texts; a null one is left as
// it was. Dialogs already shown follow.
void ParamText(ConstStr255Param p0, ConstStr255Param p1, ConstStr255Param p2, ConstStr255Param p3);
// The parameter text `index` (0 to 3) as it stands.
void GetParamText(SInt16 index, Str255 text);

// Runs the dialog until an enabled control item is hit (or the filter chooses an
// item) and answers the item. The dialog responder is asked first with kind
// "dialog" and the window title followed by the static texts: its code is the
// item hit, its text, when given, is typed into the first edit-text item, and its
// paths, when given, choose by text the items of the dialog's pop-ups in order.
// Headless without a scripted answer the process stops (see the responder).
// Closing the window answers item 2 (Cancel).
void ModalDialog(ModalFilterProcPtr filter, SInt16* itemHit);
