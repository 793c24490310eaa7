/*
 * Exercises the tables that map an event code to a handler for each kind of window, along with the
 * status text and the application callbacks. A setter stores a handler if its table knows the
 * code, and the matching event call passes three arguments to it. This state is global, so the
 * tests clear what they need or withdraw their handlers afterwards.
 */
#include <gtest/gtest.h>

#include <vector>

#include "shell/winlayer/winshell.h"

namespace {

// Each call adds four numbers: which recorder ran, then its three arguments.
std::vector<intptr_t> g_calls;
void record_a(intptr_t a, intptr_t b, intptr_t c) { g_calls.insert(g_calls.end(), {1, a, b, c}); }
void record_b(intptr_t a, intptr_t b, intptr_t c) { g_calls.insert(g_calls.end(), {2, a, b, c}); }

// Pairs a table's setter and event call with the codes it must accept.
struct table_case {
  const char* name;
  SInt32 (*set)(SInt16, winshell_event_handler);
  void (*send)(SInt16, intptr_t, intptr_t, intptr_t);
  std::vector<SInt16> codes;
};

const table_case kTables[] = {
    {"source", winshell_set_source_handler, winshell_source_event, {1, 2}},
    {"output", winshell_set_output_handler, winshell_output_event, {1, 2}},
    {"settings", winshell_set_settings_handler, winshell_settings_event, {1, 2}},
    {"preview", winshell_set_preview_handler, winshell_preview_event, {1, 2}},  // Ctrl+D, mouse-down
    {"wizard", winshell_set_wizard_handler, winshell_wizard_event, {1}},
    {"process", winshell_set_process_handler, winshell_process_event,
     {20, 1, 2, 3, 4, 5, 6, 8, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
};

TEST(EventTables, EachTableServesExactlyItsCodes) {
  for (const table_case& t : kTables) {
    SCOPED_TRACE(t.name);
    // The range runs past both ends of the longest list, 1 to 20, so negative codes, zero and
    // codes just too high are tried as well.
    for (SInt16 code = -2; code <= 22; ++code) {
      bool listed = std::find(t.codes.begin(), t.codes.end(), code) != t.codes.end();
      EXPECT_EQ(t.set(code, record_a), listed ? 1 : 0) << "code " << code;
    }
    // Withdraws the recorders again, so code 20 of the process table is silent in the next test.
    for (SInt16 code : t.codes) t.set(code, nullptr);
  }
}

TEST(EventTables, DispatchCallsTheLastHandlerWithItsArguments) {
  g_calls.clear();
  winshell_set_source_handler(2, record_a);
  winshell_set_source_handler(2, record_b);
  winshell_source_event(2, 7, 8, 9);
  EXPECT_EQ(g_calls, (std::vector<intptr_t>{2, 7, 8, 9}));
  // A withdrawn handler and an unknown code do nothing.
  g_calls.clear();
  winshell_set_source_handler(2, nullptr);
  winshell_source_event(2, 1, 1, 1);
  winshell_source_event(5, 1, 1, 1);
  winshell_process_event(20, 1, 1, 1);
  EXPECT_TRUE(g_calls.empty());
}

TEST(StatusText, PassingMessagesAndTheBatchStatus) {
  winshell_clear(nullptr);
  winshell_set_status_text(0, "3 items ready");
  EXPECT_STREQ(winshell_status_text(), "Batch Status: 3 items ready");
  // A passing message covers the batch status without erasing it, so a null message brings the
  // batch text back.
  winshell_set_status_text(1, "Opening movie...");
  EXPECT_STREQ(winshell_status_text(), "Opening movie...");
  winshell_set_status_text(1, nullptr);  // back to the batch status
  EXPECT_STREQ(winshell_status_text(), "Batch Status: 3 items ready");
  winshell_set_status_text(0, nullptr);
  EXPECT_STREQ(winshell_status_text(), "");
}

TEST(AppCallbacks, OnlyIndicesOneToFour) {
  auto cb = [](SInt32, SInt32, SInt32) {};
  EXPECT_EQ(winshell_set_app_callback(0, cb), 0);
  EXPECT_EQ(winshell_set_app_callback(5, cb), 0);
  // Setting null counts as success and also leaves the four slots empty.
  for (SInt32 i = 1; i <= 4; ++i) EXPECT_EQ(winshell_set_app_callback(i, nullptr), 1);
}

}  // namespace
