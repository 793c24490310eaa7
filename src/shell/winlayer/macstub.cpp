/*
 * Lets code written for the Mac Toolbox run on Windows by giving its manager calls fixed answers.
 * The help, Apple event, drag and window-frame calls keep no state and report success or no
 * action, apart from HMShowBalloon, which turns a help record into status bar text. The text-edit
 * calls that take an HWND work on a native edit field and accept a null one.
 */
#include "shell/winlayer/macstub.h"

#include <cstring>
#include <string>

#include "platform/companion/winapi_windows.h"
#include "shell/winlayer/winshell.h"

Boolean macstub_HMGetBalloons() { return true; }
Boolean macstub_HMIsBalloon() { return false; }
OSErr macstub_HMRemoveBalloon() { return noErr; }

// The record is read as bytes: the length at offset 2, the characters from offset 3 on. For a
// length of 5, bytes 3 to 7 are copied and out[5] ends the string.
OSErr macstub_HMShowBalloon(const void* help_message, Point, const Rect*, void*, SInt16, SInt16,
                            SInt16) {
  if (!help_message) return noErr;
  const auto* record = static_cast<const unsigned char*>(help_message);
  const unsigned char* text = record + 2;
  // A length byte is at most 255, so 256 bytes hold the longest text and its terminator.
  char out[256];
  std::memcpy(out, text + 1, text[0]);
  out[text[0]] = 0;
  winshell_set_status_text(1, out);
  return noErr;
}

OSErr macstub_AEInstallEventHandler(AEEventClass, AEEventID, AEEventHandlerProc, long, Boolean) {
  return noErr;
}
OSErr macstub_AEProcessAppleEvent(const EventRecord*) { return noErr; }
OSErr macstub_AEGetParamDesc(const AppleEvent*, AEKeyword, DescType, AEDesc*) { return noErr; }
OSErr macstub_AEGetAttributePtr(const AppleEvent*, AEKeyword, DescType, DescType*, void*, Size,
                                Size*) {
  return noErr;
}
// Success comes back without a count being written, so the caller's variable keeps the value it
// had.
OSErr macstub_AECountItems(const AEDescList*, long*) { return noErr; }
OSErr macstub_AEGetNthPtr(const AEDescList*, long, DescType, AEKeyword*, DescType*, void*, Size,
                          Size*) {
  return noErr;
}
OSErr macstub_AEDisposeDesc(AEDesc*) { return noErr; }
OSErr macstub_AEPutParamPtr(AppleEvent*, AEKeyword, DescType, const void*, Size) { return noErr; }
OSErr macstub_AEPutDirectParamPtr(AppleEvent*, Boolean) { return noErr; }

void macstub_HiliteWindow(CGrafPtr, Boolean) {}
void macstub_DragWindow(CGrafPtr, Point, const Rect*) {}
void macstub_DrawGrowIcon(CGrafPtr) {}
// In the Toolbox a result of 0 means that the size did not change.
long macstub_GrowWindow(CGrafPtr, Point, const Rect*) { return 0; }
void macstub_SetWinColor(CGrafPtr, Handle) {}
Boolean macstub_TrackBox(CGrafPtr, Point, SInt16) { return false; }

OSErr macstub_InstallReceiveHandler(DragReceiveProc, CGrafPtr, void*) { return noErr; }
OSErr macstub_InstallTrackingHandler(DragTrackingProc, CGrafPtr, void*) { return noErr; }
OSErr macstub_RemoveReceiveHandler(DragReceiveProc, CGrafPtr) { return noErr; }
OSErr macstub_RemoveTrackingHandler(DragTrackingProc, CGrafPtr) { return noErr; }
OSErr macstub_ShowDragHilite(DragRef, Handle, Boolean) { return noErr; }
OSErr macstub_HideDragHilite(DragRef) { return noErr; }
OSErr macstub_GetDragItemReferenceNumber(DragRef, UInt16, ItemReference*) { return noErr; }
OSErr macstub_CountDragItems(DragRef, UInt16*) { return noErr; }
OSErr macstub_GetFlavorFlags(DragRef, ItemReference, FlavorType, FlavorFlags*) { return noErr; }
OSErr macstub_GetFlavorData(DragRef, ItemReference, FlavorType, void*, Size*, UInt32) { return noErr; }

void macstub_TEIdle(void*) {}
void macstub_TECut(void*) {}
void macstub_TECopy(void*) {}
void macstub_TEPaste(void*) {}
void macstub_TEDelete(void*) {}
void* macstub_TENew(const Rect*, const Rect*) { return nullptr; }
void macstub_ZeroScrap() {}

void macstub_TEDispose(HWND field) {
  if (field) WINAPI_DestroyWindow(field);
}

void macstub_TESetText(const void* text, long length, HWND field) {
  if (!field) return;
  // The text comes with a length and need not end in a zero byte, so the copy supplies the
  // terminator. Null text or a length of 0 or less clears the field.
  std::string s = text && length > 0 ? std::string(static_cast<const char*>(text), size_t(length)) : "";
  SetWindowTextA(field, s.c_str());
}

void macstub_TEGetText(HWND field, char* buffer, SInt32 size) {
  if (!buffer || size <= 0) return;
  // Emptied first, so a null field gives an empty string. Otherwise at most size - 1 characters
  // and a terminator are written.
  buffer[0] = 0;
  if (field) GetWindowTextA(field, buffer, size);
}

void macstub_TESetSelect(SInt32 start, SInt32 end, HWND field) {
  if (field) SendMessageA(field, EM_SETSEL, WPARAM(start), LPARAM(end));
}

void macstub_TEActivate(HWND field) {
  if (field) EnableWindow(field, 1);
}
void macstub_TEDeactivate(HWND field) {
  if (field) EnableWindow(field, 1);
}
void macstub_TEFromScrap() {}
