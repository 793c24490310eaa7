// The fixture most end-to-end cases start from: a program folder of their own
// with the harness's four sources and an empty output folder; skipped where ffmpeg
// is not installed.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "e2e_harness.h"
#include "support/test_env.h"

namespace e2e {

template <class Base = ::testing::Test>
class sources_case : public Base {
 protected:
  void SetUp() override {
    if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    ASSERT_TRUE(make_sources(folder_.scratch() + "/sources", &src_));
    out_ = folder_.scratch() + "/out";
    test_env::run("mkdir -p " + test_env::shell_quote(out_));
  }

  test_env::ProgramFolder folder_;
  sources src_;
  std::string out_;
};

}  // namespace e2e
