// A fresh program folder with an open batch file and a few source files.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/batch.h"
#include "platform/responder.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"
#include "shell/report.h"
#include "support/test_env.h"

// The path may name a file that does not exist yet: SetUp converts the batch path before batch_new
// creates the file.
inline FSSpec spec_of(const std::string& path) {
  FSSpec spec{};
  NativePathNameToFSSpec(path.c_str(), &spec, 0);
  return spec;
}

// SetUp leaves a new batch open in the scratch folder and turns message boxes into entries of
// reports(), so a test can check what the user would have been told.
class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    responder_clear();
    batch_init();
    report_hooks hooks = report_get_hooks();
    // The lambda captures nothing and so has no fixture to write to, which is why reports() is
    // static.
    hooks.message_box = [](const char* text, const char*) { reports().push_back(text); };
    report_set_hooks(&hooks);
    reports().clear();
    batch_path_ = folder_.scratch() + "/Test Batch";
    spec_ = spec_of(batch_path_);
    ASSERT_EQ(batch_new(&spec_), noErr);
  }
  void TearDown() override {
    batch_close();
    report_set_hooks(nullptr);
    responder_clear();
  }

  // The list outlives a single test, so SetUp empties it.
  static std::vector<std::string>& reports() {
    static std::vector<std::string> r;
    return r;
  }

  // A source file in the scratch folder.
  std::string source(const std::string& name, const std::string& bytes = "data") {
    std::string path = folder_.scratch() + "/" + name;
    test_env::write_file(path, bytes);
    return path;
  }
  void add(const std::string& path, const char* setting = "", SInt16 status = 0) {
    FSSpec s = spec_of(path);
    ASSERT_EQ(batch_add(&s, setting, status, 0), noErr);
  }
  // What a test checks after this comes from the saved file, not from state left in memory.
  void reopen() {
    batch_close();
    ASSERT_EQ(batch_open(&spec_), noErr);
  }
  // ASSERT_EQ cannot be used in a function that returns a value, so a failed read is recorded and
  // the test goes on.
  batch_entry entry(SInt16 n) {
    batch_entry e{};
    EXPECT_EQ(batch_get_entry(n, &e), noErr);
    return e;
  }

  // The batch file's resources, read with the batch closed.
  template <typename F>
  void with_closed_fork(F f) {
    // The batch stays closed afterwards; a test that needs it again has to open it.
    batch_close();
    SInt16 ref = FSpOpenResFile(&spec_, fsRdWrPerm);
    ASSERT_GT(ref, 0);
    UseResFile(ref);
    f(ref);
    CloseResFile(ref);
  }

  test_env::ProgramFolder folder_;
  std::string batch_path_;
  FSSpec spec_{};
};
