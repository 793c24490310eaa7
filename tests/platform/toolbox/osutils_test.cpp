/*
 * Checks that Delay lasts at least the requested ticks and that two SysBeep calls raise the beep
 * counter by two.
 */
#include <gtest/gtest.h>

#include "platform/toolbox/osutils.h"

namespace {

TEST(OSUtils, DelayWaitsWholeTicks) {
  UInt32 before = TickCount();
  UInt32 after = 0;
  Delay(3, &after);
  EXPECT_GE(after - before, 3u);
  EXPECT_GE(TickCount(), after);
}

TEST(OSUtils, BeepIsCountedWithoutAnApplication) {
  UInt32 before = osutils_beep_count();
  SysBeep(30);
  SysBeep(1);
  EXPECT_EQ(osutils_beep_count(), before + 2);
}

}  // namespace
