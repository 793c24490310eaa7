/*
 * Keeps one queue of event records and hands them out by mask, after letting native messages run
 * so that fresh input can join it. Other code and the activation hook add records at the back, and
 * the event calls take or look at the first one that fits. When none fits, the caller's record
 * becomes a null event with the current time, mouse and modifiers. Mouse state comes from Qt,
 * unless a scripted drag is running and stands in for both the button and the position.
 */
#include "platform/toolbox/events.h"

#include <QCursor>
#include <QGuiApplication>
#include <QWidget>

#include <deque>

#include "platform/quickdraw/quickdraw.h"
#include "platform/toolbox/osutils.h"
#include "platform/toolbox/windows.h"
#include "platform/win32/win32_internal.h"

namespace {

std::deque<EventRecord>& queue() {
  static std::deque<EventRecord> q;
  return q;
}

// Set by WaitNextEvent after its pump, whether or not an event came; GetNextEvent and EventAvail
// leave it alone.
UInt32 g_last_event_ticks = 0;

// Bit n of the mask stands for kind n, so mouseDown (1) passes mask 0x0002. Kinds from 16 up, such
// as kHighLevelEvent, have no bit in a 16-bit mask and pass only with everyEvent.
bool in_mask(EventKind what, EventMask mask) { return what < 16 ? (mask >> what) & 1 : mask == everyEvent; }

// Application activation arrives as suspend and resume events.
void install_activation() {
  static bool done = false;
  // Without an application `done` stays false, so a later event call tries again.
  if (done || !qApp) return;
  done = true;
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp,
                   [](Qt::ApplicationState st) {
                     static bool active = true;
                     bool now = st == Qt::ApplicationActive;
                     // Qt has more states than active and inactive; a change between two inactive
                     // ones posts nothing.
                     if (now == active) return;
                     active = now;
                     PostEvent(osEvt, (uintptr_t(suspendResumeMessage) << 24) |
                                          (now ? resumeFlag : 0));
                   });
}

// Events outside the mask keep their place in the queue. A null `event` with `remove` false merely
// asks whether one is there.
bool take(EventMask mask, EventRecord* event, bool remove) {
  auto& q = queue();
  for (auto it = q.begin(); it != q.end(); ++it) {
    if (!in_mask(it->what, mask)) continue;
    if (event) *event = *it;
    if (remove) q.erase(it);
    return true;
  }
  return false;
}

void fill_null(EventRecord* event) {
  if (!event) return;
  event->what = nullEvent;
  event->message = 0;
  event->when = TickCount();
  GetMouse(&event->where);
  event->modifiers = GetCurrentKeyModifiers();
}

}  // namespace

Boolean WaitNextEvent(EventMask mask, EventRecord* event, UInt32 sleep, void*) {
  install_activation();
  // With a match already queued the pump must not wait. Otherwise ticks, 60 to the second, become
  // milliseconds: a sleep of 30 gives 500.
  if (!take(mask, nullptr, false)) Win32PumpMessages(true, int(sleep * 1000 / 60));
  else Win32PumpMessages(false, 0);
  g_last_event_ticks = TickCount();
  if (take(mask, event, true)) return 1;
  fill_null(event);
  return 0;
}

Boolean GetNextEvent(EventMask mask, EventRecord* event) {
  install_activation();
  Win32PumpMessages(false, 0);
  if (take(mask, event, true)) return 1;
  fill_null(event);
  return 0;
}

Boolean EventAvail(EventMask mask, EventRecord* event) {
  install_activation();
  Win32PumpMessages(false, 0);
  if (take(mask, event, false)) return 1;
  fill_null(event);
  return 0;
}

OSErr PostEvent(EventKind kind, uintptr_t message) {
  EventRecord e{};
  e.what = kind;
  e.message = message;
  e.when = TickCount();
  e.modifiers = GetCurrentKeyModifiers();
  return PostEventRecord(e);
}

OSErr PostEventRecord(const EventRecord& event) {
  queue().push_back(event);
  return noErr;
}

void FlushEvents(EventMask mask, EventMask stop_mask) {
  auto& q = queue();
  for (auto it = q.begin(); it != q.end();) {
    // The stop test comes first, so the stopping event stays queued even when `mask` also names
    // it.
    if (in_mask(it->what, stop_mask)) break;
    if (in_mask(it->what, mask))
      it = q.erase(it);
    else
      ++it;
  }
}

namespace {
std::deque<Point> g_drag;    // points still to come
bool g_dragging = false;     // a scripted drag holds the button
Point g_drag_at{0, 0};       // where it holds the mouse
}  // namespace

void events_script_drag(const Point* screen_points, int count) {
  g_drag.clear();
  for (int i = 0; i < count; ++i) g_drag.push_back(screen_points[i]);
  g_dragging = count > 0;
  // GetMouse answers the first point even before Button is called.
  if (g_dragging) g_drag_at = screen_points[0];
}

Boolean Button() {
  Win32PumpMessages(false, 0);
  // With two points, Button answers true at the first, true at the second, then false, which ends
  // the script.
  if (g_dragging) {
    if (g_drag.empty()) {
      g_dragging = false;
      return 0;
    }
    g_drag_at = g_drag.front();
    g_drag.pop_front();
    return 1;
  }
  return qApp && (QGuiApplication::mouseButtons() & Qt::LeftButton) ? 1 : 0;
}

Boolean StillDown() { return Button(); }

Boolean WaitMouseUp() { return Button(); }

void GetMouse(Point* where) {
  if (!where) return;
  *where = Point{0, 0};
  if (!qApp) return;
  QPoint global = g_dragging ? QPoint(g_drag_at.h, g_drag_at.v) : QCursor::pos();
  GrafPtr port = nullptr;
  GetPort(&port);
  HWND w = GetPortNativeWindow(port);
  if (QWidget* c = win32_client_widget(w)) {
    // Point holds the vertical coordinate first, hence y before x.
    QPoint local = c->mapFromGlobal(global);
    *where = Point{int16_t(local.y()), int16_t(local.x())};
  } else {
    *where = Point{int16_t(global.y()), int16_t(global.x())};
  }
}

UInt16 GetCurrentKeyModifiers() {
  if (!qApp) return 0;
  Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
  UInt16 bits = 0;
  if (m & Qt::ShiftModifier) bits |= shiftKey;
  // Control counts as both Command and Control, so shortcuts that test cmdKey work with it.
  if (m & Qt::ControlModifier) bits |= cmdKey | controlKey;
  if (m & Qt::AltModifier) bits |= optionKey;
  if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) bits |= btnState;  // set while up
  return bits;
}

UInt32 GetLastEventTicks() { return g_last_event_ticks; }
