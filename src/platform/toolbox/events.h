// Event Manager stand-in: the Toolbox event queue and the event wait, which also
// runs the native message pump.
#pragma once

#include <cstdint>

#include "platform/toolbox/mactypes.h"

using EventKind = UInt16;
using EventMask = UInt16;

enum : EventKind {
  nullEvent = 0,
  mouseDown = 1,
  mouseUp = 2,
  keyDown = 3,
  keyUp = 4,
  autoKey = 5,
  updateEvt = 6,
  diskEvt = 7,
  activateEvt = 8,
  osEvt = 15,
  kHighLevelEvent = 23,
};

enum : EventMask { everyEvent = 0xFFFF };

// Modifier bits.
enum : UInt16 {
  activeFlag = 0x0001,
  btnState = 0x0080,
  cmdKey = 0x0100,
  shiftKey = 0x0200,
  alphaLock = 0x0400,
  optionKey = 0x0800,
  controlKey = 0x1000,
};

// Operating-system event messages: the top byte, and the resume bit.
enum : UInt32 {
  suspendResumeMessage = 0x01,
  mouseMovedMessage = 0xFA,
  resumeFlag = 0x01,
  convertClipboardFlag = 0x02,
};

constexpr UInt32 charCodeMask = 0x000000FF;
constexpr UInt32 keyCodeMask = 0x0000FF00;

// The event record. `message` is pointer-sized: update and activate events carry a
// window in it.
struct EventRecord {
  EventKind what;
  uintptr_t message;
  UInt32 when;
  Point where;
  UInt16 modifiers;
};

// Waits up to `sleep` ticks for an event of `mask`, pumping native messages
// meanwhile; fills a null event and answers false when none came.
Boolean WaitNextEvent(EventMask mask, EventRecord* event, UInt32 sleep, void* mouse_region);
Boolean GetNextEvent(EventMask mask, EventRecord* event);
// Looks at the next event without taking it (after letting pending input in).
Boolean EventAvail(EventMask mask, EventRecord* event);
OSErr PostEvent(EventKind kind, uintptr_t message);
// Puts a whole record into the queue (the window layer's converted native events).
OSErr PostEventRecord(const EventRecord& event);
void FlushEvents(EventMask mask, EventMask stop_mask);

// The mouse: these let pending input in first, so tracking loops see it move.
Boolean Button();
Boolean StillDown();
Boolean WaitMouseUp();
// The mouse position in the current port's local coordinates.
void GetMouse(Point* where);
// A drag replayed where no hand holds the mouse (headless runs and tests): while
// the script lasts the button is down and the mouse at the script's current point
// (screen coordinates); each Button or StillDown moves on to the next point, and
// once the points are used up the button is released.
void events_script_drag(const Point* screen_points, int count);
// The modifier keys now (the bits above).
UInt16 GetCurrentKeyModifiers();

// Movies and the menus of the Toolbox are served elsewhere; the event wait keeps
// the Toolbox's last event time here.
UInt32 GetLastEventTicks();
