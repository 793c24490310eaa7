/*
 * Sends made-up events to a dialog's event filter, which must claim only a drag of a window and
 * leave updates, keys and other clicks to the caller.
 */
#include <gtest/gtest.h>

#include "platform/toolbox/osutils.h"
#include "shell/dialog.h"
#include "support/qt_app.h"

namespace {

TEST(DialogFilter, RedrawsBehindAndHandlesOnlyDrags) {
  test_qt_app();
  GWorldPtr behind = nullptr;
  Rect r{0, 0, 10, 10};
  ASSERT_EQ(NewGWorld(&behind, 32, &r, nullptr, nullptr, 0), noErr);
  EventRecord update{};
  update.what = updateEvt;
  update.message = reinterpret_cast<uintptr_t>(behind);
  EXPECT_FALSE(dialog_filter_update_behind(nullptr, &update, 0));

  EventRecord click{};
  click.what = mouseDown;
  // The beep counter runs for the whole program, so the test compares against its value before the
  // click.
  UInt32 beeps = osutils_beep_count();
  EXPECT_FALSE(dialog_filter_update_behind(behind, &click, kPartInSysWindow));
  EXPECT_EQ(osutils_beep_count(), beeps + 1);
  EXPECT_TRUE(dialog_filter_update_behind(behind, &click, kPartInDrag));
  EventRecord key{};
  key.what = keyDown;
  EXPECT_FALSE(dialog_filter_update_behind(behind, &key, 0));
  DisposeGWorld(behind);
}

}  // namespace
