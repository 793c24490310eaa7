// Stand-ins for the Toolbox managers that have no counterpart here: help balloons,
// Apple events, the drag manager, window-frame tracking and text-edit records. Each
// answers what lets its callers go on; high-level events never arrive (files come
// through the native drop path, and the scripting handlers stand ready unused).
#pragma once

#include "platform/quickdraw/quickdraw.h"
#include "platform/win32/win32.h"
#include "platform/toolbox/mactypes.h"

using DescType = OSType;
using AEKeyword = OSType;
using AEEventClass = OSType;
using AEEventID = OSType;

struct AEDesc {
  DescType descriptorType;
  Handle dataHandle;
};
using AppleEvent = AEDesc;
using AEDescList = AEDesc;
struct EventRecord;
using AEEventHandlerProc = OSErr (*)(const AppleEvent* event, AppleEvent* reply, long refcon);

using DragRef = void*;
using ItemReference = UInt32;
using FlavorType = OSType;
using FlavorFlags = UInt32;
using DragReceiveProc = OSErr (*)(CGrafPtr window, void* refcon, DragRef drag);
using DragTrackingProc = OSErr (*)(SInt16 message, CGrafPtr window, void* refcon, DragRef drag);

// Help balloons: on, none showing.
Boolean macstub_HMGetBalloons();
Boolean macstub_HMIsBalloon();
OSErr macstub_HMRemoveBalloon();

// Shows the text of a help message record (a 2-byte kind, then a length-prefixed
// text) as a passing message in the status bar; 0. The other arguments are not read.
OSErr macstub_HMShowBalloon(const void* help_message, Point tip, const Rect* hot_rect,
                            void* proc, SInt16 proc_id, SInt16 variant, SInt16 method);

// Apple events: nothing is installed and nothing arrives; outputs stay untouched.
OSErr macstub_AEInstallEventHandler(AEEventClass event_class, AEEventID event_id,
                                    AEEventHandlerProc handler, long refcon, Boolean is_system);
OSErr macstub_AEProcessAppleEvent(const EventRecord* event);
OSErr macstub_AEGetParamDesc(const AppleEvent* event, AEKeyword keyword, DescType desired,
                             AEDesc* result);
OSErr macstub_AEGetAttributePtr(const AppleEvent* event, AEKeyword keyword, DescType desired,
                                DescType* type_code, void* data, Size maximum, Size* actual);
OSErr macstub_AECountItems(const AEDescList* list, long* count);
OSErr macstub_AEGetNthPtr(const AEDescList* list, long index, DescType desired,
                          AEKeyword* keyword, DescType* type_code, void* data, Size maximum,
                          Size* actual);
OSErr macstub_AEDisposeDesc(AEDesc* desc);
OSErr macstub_AEPutParamPtr(AppleEvent* reply, AEKeyword keyword, DescType type, const void* data,
                            Size size);
OSErr macstub_AEPutDirectParamPtr(AppleEvent* reply, Boolean value);

// Window frames: the native frame draws and tracks itself.
void macstub_HiliteWindow(CGrafPtr window, Boolean hilite);
void macstub_DragWindow(CGrafPtr window, Point start, const Rect* bounds);
void macstub_DrawGrowIcon(CGrafPtr window);
long macstub_GrowWindow(CGrafPtr window, Point start, const Rect* size_limits);
void macstub_SetWinColor(CGrafPtr window, Handle colour_table);
Boolean macstub_TrackBox(CGrafPtr window, Point start, SInt16 part);

// The drag manager: dropped files arrive natively instead.
OSErr macstub_InstallReceiveHandler(DragReceiveProc handler, CGrafPtr window, void* refcon);
OSErr macstub_InstallTrackingHandler(DragTrackingProc handler, CGrafPtr window, void* refcon);
OSErr macstub_RemoveReceiveHandler(DragReceiveProc handler, CGrafPtr window);
OSErr macstub_RemoveTrackingHandler(DragTrackingProc handler, CGrafPtr window);
OSErr macstub_ShowDragHilite(DragRef drag, Handle region, Boolean inside);
OSErr macstub_HideDragHilite(DragRef drag);
OSErr macstub_GetDragItemReferenceNumber(DragRef drag, UInt16 index, ItemReference* item);
OSErr macstub_CountDragItems(DragRef drag, UInt16* count);
OSErr macstub_GetFlavorFlags(DragRef drag, ItemReference item, FlavorType type, FlavorFlags* flags);
OSErr macstub_GetFlavorData(DragRef drag, ItemReference item, FlavorType type, void* data,
                            Size* size, UInt32 offset);

// Text-edit operations: the native edit field keeps its own caret and clipboard keys.
void macstub_TEIdle(void* field);
void macstub_TECut(void* field);
void macstub_TECopy(void* field);
void macstub_TEPaste(void* field);
void macstub_TEDelete(void* field);
// No record is made, so the paste filter finds no text.
void* macstub_TENew(const Rect* dest, const Rect* view);
void macstub_ZeroScrap();

// Text-edit records are native edit fields here.
void macstub_TEDispose(HWND field);
void macstub_TESetText(const void* text, long length, HWND field);
void macstub_TEGetText(HWND field, char* buffer, SInt32 size);
// Selects characters start to end of the field (an end past the text: to its end).
void macstub_TESetSelect(SInt32 start, SInt32 end, HWND field);
// The field stays usable in both states: activation only enables it.
void macstub_TEActivate(HWND field);
void macstub_TEDeactivate(HWND field);
void macstub_TEFromScrap();
