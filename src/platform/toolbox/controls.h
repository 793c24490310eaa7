// Control Manager stand-in. Push buttons, check boxes, radio buttons and pop-up
// menus are native child windows of the owner's native window (classes "Button"
// and "Combobox"); a click on one reaches the owner as WM_COMMAND with the child
// as its second parameter. A procID whose definition id (procID >> 4) was
// registered with RegisterControlDefinition is drawn and tracked by that
// definition procedure through the owner's port.
#pragma once

#include "platform/toolbox/mactypes.h"
#include "platform/toolbox/menus.h"
#include "platform/toolbox/windows.h"
#include "platform/win32/win32.h"

struct ControlRecord;
using ControlPtr = ControlRecord*;
using ControlHandle = ControlPtr*;
using ControlRef = ControlHandle;

using ControlActionProcPtr = void (*)(ControlHandle control, SInt16 part);
// (variant, control, message, parameter) -> result.
using ControlDefProcPtr = SInt32 (*)(SInt16 variant, ControlHandle control, SInt16 message,
                                     SInt32 param);

struct ControlRecord {
  WindowPtr contrlOwner = nullptr;
  Rect contrlRect{};
  UInt8 contrlVis = 0;
  UInt8 contrlHilite = 0;
  SInt16 contrlValue = 0;
  SInt16 contrlMin = 0;
  SInt16 contrlMax = 0;
  Handle contrlData = nullptr;  // the definition's own data
  ControlActionProcPtr contrlAction = nullptr;
  SInt32 contrlRfCon = 0;
  Str255 contrlTitle{};
  SInt16 procID = 0;
  HWND native = nullptr;           // the native child window, null for defined controls
  MenuHandle popup_menu = nullptr;  // pop-up menus: the menu the items come from
  UInt16 shown_items = 0xFFFF;      // pop-up menus: menu state the native list shows
};

// Standard procIDs.
enum : SInt16 {
  pushButProc = 0,
  checkBoxProc = 1,
  radioButProc = 2,
  useWFont = 8,
  popupMenuProc = 1008,
};

// Definition messages.
enum : SInt16 {
  drawCntl = 0,
  testCntl = 1,
  calcCRgns = 2,
  initCntl = 3,
  dispCntl = 4,
  posCntl = 5,
  thumbCntl = 6,
  dragCntl = 7,
  autoTrack = 8,
  calcCntlRgn = 10,
  calcThumbRgn = 11,
};

// Part codes.
enum : SInt16 { kControlNoPart = 0, kControlButtonPart = 10, kControlCheckBoxPart = 11, kControlThumbPart = 129 };

// Makes definition id `id` (procIDs id*16 to id*16+15) drawn by `proc`; a null proc
// removes it. noErr, or paramErr for a bad id.
OSErr RegisterControlDefinition(SInt16 id, ControlDefProcPtr proc);

// Null when the owner has no native window or the procID is neither standard nor
// registered.
ControlHandle NewControl(WindowPtr owner, const Rect* bounds, ConstStr255Param title,
                         Boolean visible, SInt16 value, SInt16 min, SInt16 max, SInt16 procID,
                         SInt32 refCon);
void DisposeControl(ControlHandle control);
void KillControls(WindowPtr owner);

void Draw1Control(ControlHandle control);
void DrawControls(WindowPtr owner);
void ShowControl(ControlHandle control);
void HideControl(ControlHandle control);
void MoveControl(ControlHandle control, SInt16 h, SInt16 v);
void SizeControl(ControlHandle control, SInt16 width, SInt16 height);
void HiliteControl(ControlHandle control, SInt16 part);
UInt8 GetControlHilite(ControlHandle control);

SInt16 GetControlValue(ControlHandle control);
void SetControlValue(ControlHandle control, SInt16 value);
SInt16 GetControlMinimum(ControlHandle control);
void SetControlMinimum(ControlHandle control, SInt16 value);
SInt16 GetControlMaximum(ControlHandle control);
void SetControlMaximum(ControlHandle control, SInt16 value);
void SetControlTitle(ControlHandle control, ConstStr255Param title);
void GetControlTitle(ControlHandle control, Str255 title);
void SetControlAction(ControlHandle control, ControlActionProcPtr action);
ControlActionProcPtr GetControlAction(ControlHandle control);
SInt32 GetControlReference(ControlHandle control);
void SetControlReference(ControlHandle control, SInt32 refCon);
Rect* GetControlBounds(ControlHandle control, Rect* bounds);
// The menu of a pop-up (null for other controls). After changing its items call
// Draw1Control or SetControlMaximum so that the native list follows.
MenuHandle GetControlPopupMenuHandle(ControlHandle control);

// The part of a visible, active control under `where` (owner-local), 0 for none.
SInt16 TestControl(ControlHandle control, Point where);
SInt16 FindControl(Point where, WindowPtr window, ControlHandle* which);
// Lets a defined control track the mouse from `start`; answers the part pressed.
SInt16 TrackControl(ControlHandle control, Point start, ControlActionProcPtr action);

// The control whose native child window is `native`, null for none.
ControlHandle GetControlOfNativeWindow(HWND native);
// Clicks a native control as the mouse would (pop-ups: chooses `item`, from 1).
void ControlClickNative(ControlHandle control, SInt16 item);
