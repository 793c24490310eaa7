// The program's frame with the Process window open over a fresh program folder,
// and a few source files to add.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/batch.h"
#include "engine/batch_fixture.h"
#include "engine/windows/win_process.h"
#include "platform/responder.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/process.h"
#include "platform/toolbox/resources.h"
#include "platform/win32/win32_internal.h"
#include "shell/aevent.h"
#include "shell/app.h"
#include "shell/prefs.h"
#include "shell/report.h"
#include "shell/winlayer/app_process.h"
#include "shell/winlayer/control.h"
#include "shell/winlayer/winshell.h"
#include "support/qt_app.h"
#include "support/test_env.h"
#include "support/window_case.h"

// Opens the program's frame once per suite, then gives each test its own batch, control table and
// Process window, built in that order and taken down afterwards. Tests write files with source(),
// pass them to the window's own add routine through add(), and read the result back with entry(),
// leaf() and selected(). Rows are positions in the shared g_batch, so a row number holds only
// until the list is next sorted.
class ProcessWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test_open_frame(900, 800, &app_res_); }

  void SetUp() override {
    ASSERT_GT(app_res_, 0);
    test_begin_window_case(app_res_);
    // The layout preference is stored before win_process_init, so the window is built in the
    // layout that a subclass names through layout().
    g_prefs.process_list_icons = layout();
    ASSERT_EQ(control_table_init(), 0);
    batch_init();
    win_process_init();
    ASSERT_NE(win_process_window(), nullptr);
    ASSERT_NE(g_batch.entries, nullptr);
  }

  void TearDown() override {
    win_process_dispose(win_process_window());
    // Events are pumped after the window is disposed of and before the control table that served
    // it is freed.
    test_pump();
    control_table_free();
    report_set_hooks(nullptr);
    responder_clear();
  }

  // The list layout the window starts in.
  virtual SInt16 layout() const { return kLayoutList; }

  static std::vector<std::string>& reports() { return test_reports(); }

  std::string source(const std::string& name, const std::string& bytes = "data") {
    std::string path = folder_.scratch() + "/" + name;
    test_env::write_file(path, bytes);
    return path;
  }

  // Adds the files as an open-documents request does (selected, then sorted).
  void add(const std::vector<std::string>& paths) {
    std::vector<FSSpec> specs;
    for (const std::string& p : paths) specs.push_back(spec_of(p));
    ASSERT_EQ(win_proc_add_files(specs), noErr);
  }

  batch_entry entry(SInt16 n) {
    batch_entry e{};
    // EXPECT is used because ASSERT needs a void function; a failed read is reported and the test
    // runs on.
    EXPECT_EQ(batch_get_entry(n, &e), noErr);
    return e;
  }
  std::string leaf(SInt16 n) { return fspath_leaf(entry(n).file_name()); }
  std::vector<std::string> leaves() {
    std::vector<std::string> out;
    for (SInt16 n = 0; n < g_batch.count; ++n) out.push_back(leaf(n));
    return out;
  }
  std::vector<SInt16> selected() { return win_process_selected_rows(); }
  void select_only(const std::vector<SInt16>& rows) {
    // Every row is deselected first, so an empty list leaves nothing selected and no earlier
    // selection carries over.
    for (SInt16 n = 0; n < g_batch.count; ++n) win_process_select_row(0, n);
    for (SInt16 n : rows) win_process_select_row(1, n);
  }

  test_env::ProgramFolder folder_;
  static SInt16 app_res_;
};
inline SInt16 ProcessWindow::app_res_ = 0;
