/*
 * Checks the table that links each open window to a kind, and the calls that use that kind to pass
 * events on. The table is one global shared by all tests, so the fixture clears it before each.
 * Unknown and null windows must be harmless everywhere.
 */
#include "shell/window.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Makes distinct addresses that may be compared but never read. That is enough for the table
// calls; the dispatch test uses a real port.
WindowPtr fake(uintptr_t n) { return reinterpret_cast<WindowPtr>(0x1000 * n); }

class WindowRegistry : public ::testing::Test {
 protected:
  void SetUp() override { window_table_clear(); }
};

TEST_F(WindowRegistry, AddSetKindAndRemove) {
  window_table_add(fake(1));
  window_table_add(fake(2));
  window_table_add(fake(1));  // already there: not added twice
  EXPECT_EQ(g_window_table.count, 2);
  window_set_kind(fake(2), kWindowOutput);
  EXPECT_EQ(window_get_kind(fake(2)), kWindowOutput);
  EXPECT_EQ(window_get_kind(fake(1)), 0);
  window_table_remove(fake(1));
  EXPECT_EQ(g_window_table.count, 1);
  // Removing window 1 leaves a hole and does not move window 2, so the count is not the index of
  // the last used entry.
  EXPECT_EQ(get_window_index(fake(2), 1), 1);
  // The freed entry is the first empty one and is reused.
  window_table_add(fake(3));
  EXPECT_EQ(get_window_index(fake(3), 1), 0);
}

TEST_F(WindowRegistry, UnknownWindowsAnswerNothing) {
  EXPECT_EQ(window_get_kind(fake(9)), 0);
  window_set_kind(fake(9), kWindowSource);
  EXPECT_EQ(window_get_kind(fake(9)), 0);
  window_table_remove(nullptr);
  window_table_remove(fake(9));
  EXPECT_EQ(g_window_table.count, 0);
  EXPECT_EQ(get_window_index(nullptr, 2), -1);
}

TEST_F(WindowRegistry, ThirtyFirstWindowIsLeftOut) {
  for (uintptr_t i = 1; i <= kWindowTableSize; ++i) window_table_add(fake(i));
  EXPECT_EQ(g_window_table.count, kWindowTableSize);
  // A full table drops the new window silently, and later calls treat it as unknown.
  window_table_add(fake(99));
  EXPECT_EQ(g_window_table.count, kWindowTableSize);
  EXPECT_EQ(get_window_index(fake(99), 1), -1);
  window_set_kind(fake(99), kWindowProcess);
  EXPECT_EQ(window_get_kind(fake(99)), 0);
}

TEST_F(WindowRegistry, DispatchToUnregisteredOrNullWindowDoesNothing) {
  // Kinds 3 and 9 and unregistered windows reach no module; nothing may crash.
  GWorldPtr port = nullptr;
  Rect r{0, 0, 10, 10};
  ASSERT_EQ(NewGWorld(&port, 32, &r, nullptr, nullptr, 0), noErr);
  window_table_add(port);
  window_set_kind(port, 3);
  app_window_update(port);
  app_window_idle(port);
  // Taken out before the port is disposed of, so the table keeps no dead pointer.
  window_table_remove(port);
  DisposeGWorld(port);
  app_window_activate(nullptr);
  app_window_deactivate(nullptr);
  app_window_close(nullptr);
  app_window_save_place(nullptr);
  SUCCEED();
}

}  // namespace
