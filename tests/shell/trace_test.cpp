// The trace lines in the debug file.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/companion/winapi.h"
#include "shell/trace.h"
#include "support/test_env.h"

namespace {

// Gives each test an empty debug file with tracing switched on. The switch is a global, so
// TearDown turns it off again for the tests that follow.
class Trace : public ::testing::Test {
 protected:
  void SetUp() override {
    WINAPI_DebugFile_Clear();
    g_debug_trace = 1;
  }
  void TearDown() override { g_debug_trace = 0; }

  std::vector<std::string> lines() const {
    std::istringstream in(test_env::read_file(WINAPI_DebugFile_Path()));
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  // The text after the time and ": ".
  static std::string body(const std::string& line) {
    static const std::regex time_prefix("^[0-9]{2}:[0-9]{2}:[0-9]{2}: ");
    std::smatch m;
    // A line without the time comes back inside a marker text, so the failing comparison shows the
    // whole line.
    if (!std::regex_search(line, m, time_prefix)) return "<no time prefix: " + line + ">";
    return m.suffix();
  }

  // Built before SetUp and destroyed after TearDown, so the debug file lies in this folder for the
  // whole test.
  test_env::ProgramFolder folder_;
};

TEST_F(Trace, EntryAndExitLines) {
  trace_msg("copy_file");
  // The literal is split because a hex escape takes every hex digit after it, and the "c" of
  // "copy_file" is one.
  trace_msg("\xC3" "copy_file");
  trace_printf("process_start %d", 3);
  { trace_scope scope("batch_open_movie"); }
  auto l = lines();
  ASSERT_EQ(l.size(), 5u);
  EXPECT_EQ(body(l[0]), "copy_file");
  EXPECT_EQ(body(l[1]), "\xC3" "copy_file");
  EXPECT_EQ(body(l[2]), "process_start 3");
  EXPECT_EQ(body(l[3]), "batch_open_movie");
  EXPECT_EQ(body(l[4]), "\xC3" "batch_open_movie");
  EXPECT_EQ(std::string(WINAPI_DebugFile_Path()), folder_.program() + "/Brixel Debug.txt");
}

TEST_F(Trace, IdleRoutineIsFiltered) {
  // The routine's name is filtered wherever it stands in the text, while the shorter "process_idl"
  // passes.
  for (const char* text : {"process_idle", "\xC3" "process_idle", "in process_idle 2", ">process_idle"})
    trace_msg(text);
  trace_msg("process_idl");
  auto l = lines();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(body(l[0]), "process_idl");
}

TEST_F(Trace, OffWritesNothing) {
  g_debug_trace = 0;
  trace_msg("app_eventloop");
  trace_printf("%s", "x");
  { trace_scope scope("x"); }
  EXPECT_TRUE(lines().empty());
}

TEST_F(Trace, LongLineIsCut) {
  trace_msg(std::string(400, 'a').c_str());
  auto l = lines();
  ASSERT_EQ(l.size(), 1u);
  // The time and ": " take 10 characters, so 213 of the 400 letters remain.
  EXPECT_EQ(l[0].size(), 223u);
}

TEST_F(Trace, ClearEmptiesTheFile) {
  trace_msg("a");
  WINAPI_DebugFile_Clear();
  trace_msg("b");
  auto l = lines();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(body(l[0]), "b");
}

}  // namespace
