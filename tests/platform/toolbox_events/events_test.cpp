/*
 * Posts events by hand and checks how masks choose among them, then ties a port to a native window
 * and follows that tie until the window is destroyed. The event tests share one queue that
 * outlives each test, so the fixture empties it before every case.
 */
#include "platform/toolbox/events.h"

#include <gtest/gtest.h>

#include "platform/toolbox/windows.h"
#include "platform/win32/win32.h"
#include "support/qt_app.h"

namespace {

class EventManager : public ::testing::Test {
 protected:
  void SetUp() override {
    test_qt_app();
    // A stop mask of 0 names no event that could halt the flush, so leftovers of every kind go.
    FlushEvents(everyEvent, 0);
  }
};

TEST_F(EventManager, QueueHandsOutMatchingEventsInOrder) {
  PostEvent(keyDown, 'a');
  PostEvent(updateEvt, 0x1234);
  PostEvent(keyDown, 'b');
  EventRecord e{};
  // The mask skips the older 'a' and takes the update from between the two keys, which keep their
  // order.
  ASSERT_TRUE(GetNextEvent(EventMask(1 << updateEvt), &e));
  EXPECT_EQ(e.what, updateEvt);
  EXPECT_EQ(e.message, 0x1234u);
  // EventAvail only looks: the same 'a' must still be there for the next call to remove.
  ASSERT_TRUE(EventAvail(everyEvent, &e));
  EXPECT_EQ(e.message, UInt32('a'));
  ASSERT_TRUE(WaitNextEvent(everyEvent, &e, 0, nullptr));
  EXPECT_EQ(e.message, UInt32('a'));
  ASSERT_TRUE(WaitNextEvent(everyEvent, &e, 0, nullptr));
  EXPECT_EQ(e.message, UInt32('b'));
  EXPECT_FALSE(WaitNextEvent(everyEvent, &e, 1, nullptr));
  EXPECT_EQ(e.what, nullEvent);
}

TEST_F(EventManager, FlushStopsAtTheStopMask) {
  PostEvent(keyDown, 1);
  PostEvent(activateEvt, 2);
  PostEvent(keyDown, 3);
  // Key 1 goes, the activate event halts the flush, and key 3 survives behind it although it
  // matches the first mask.
  FlushEvents(EventMask(1 << keyDown), EventMask(1 << activateEvt));
  EventRecord e{};
  ASSERT_TRUE(GetNextEvent(everyEvent, &e));
  EXPECT_EQ(e.what, activateEvt);
  ASSERT_TRUE(GetNextEvent(everyEvent, &e));
  EXPECT_EQ(e.message, 3u);
}

LRESULT plain_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

TEST_F(EventManager, PortAssociationFollowsTheNativeWindow) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = plain_proc;
  wc.lpszClassName = "PortTestFrame";
  RegisterClassA(&wc);
  HWND frame = CreateWindowExA(0, "PortTestFrame", "F", 0, 0, 0, 300, 200, nullptr, nullptr,
                               nullptr, nullptr);
  HWND client = CreateWindowExA(0, "MDICLIENT", nullptr, 0, 0, 0, 0, 0, frame, nullptr, nullptr,
                                nullptr);
  HWND child = CreateMDIWindowA("PortTestFrame", "C", 0, 0, 0, 120, 80, client, nullptr, 0);
  ASSERT_NE(child, nullptr);
  CGrafPtr port = CreatePortAssociation(child, nullptr, 0);
  ASSERT_NE(port, nullptr);
  // Asking again for the same window must give the existing port, not a second one.
  EXPECT_EQ(CreatePortAssociation(child, nullptr, 0), port);
  EXPECT_EQ(GetPortNativeWindow(port), child);
  EXPECT_EQ(GetNativeWindowPort(child), port);
  Rect r;
  GetPortBounds(port, &r);
  EXPECT_EQ(r.right - r.left, 120);
  EXPECT_EQ(r.bottom - r.top, 80);
  // Destroying the native window releases its association.
  DestroyWindow(child);
  // From here both handles are stale and serve only as lookup keys.
  EXPECT_EQ(GetNativeWindowPort(child), nullptr);
  EXPECT_EQ(GetPortNativeWindow(port), nullptr);
  DestroyWindow(frame);
}

}  // namespace
