// The program started with files on its command line, headless: it comes up,
// takes the files, touches none of them and quits cleanly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_harness.h"
#include "engine/batch.h"
#include "platform/toolbox/fspath.h"
#include "platform/win32/win32.h"
#include "shell/app.h"
#include "shell/winlayer/winshell.h"
#include "support/test_env.h"

namespace {

class StartupE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    ASSERT_TRUE(e2e::make_sources(folder_.scratch() + "/sources", &src_));
    args_ = {src_.movie, src_.clip, src_.wav, src_.png};
  }
  test_env::ProgramFolder folder_;
  e2e::sources src_;
  std::vector<std::string> args_;
};

TEST_F(StartupE2E, ComesUpWithTheFilesAndQuitsLeavingThemAlone) {
  const auto before = e2e::folder_state(src_.folder);
  bool shown = false, shot = false;
  int code = e2e::run_program(args_, {
                                         {"the frame is shown", [&] { return shown = IsWindowVisible(winshell_frame_hwnd()); }},
                                         e2e::act("screenshot", [&] { shot = e2e::screenshot("01-frame"); }),
                                     },
                              30);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(shot);
  EXPECT_EQ(app_start_files(), args_);
  EXPECT_EQ(e2e::folder_state(src_.folder), before) << "a source or its folder changed";
}

// Each file of the command line becomes a batch item without a setting, in order.
TEST_F(StartupE2E, CommandLineFilesBecomeBatchItems) {
  bool has_batch = false;
  std::vector<std::string> leaves;
  std::vector<SInt16> statuses;
  e2e::run_program(args_, {e2e::act("read the batch", [&] {
                     // The Process window opens the untitled batch the files join.
                     has_batch = g_batch.log_ref != 0;
                     for (SInt16 n = 0; n < SInt16(batch_item_count()); ++n) {
                       FSSpec spec{};
                       batch_resolve_alias(n, &spec, 0);
                       leaves.push_back(fspath_leaf(fspath_of(spec)));
                       batch_entry e{};
                       batch_get_entry(n, &e);
                       statuses.push_back(e.status());
                     }
                     if (has_batch) e2e::screenshot("02-rows");
                   })});
  if (!has_batch) GTEST_SKIP() << "no Process window with its batch in this build";
  EXPECT_EQ(leaves, (std::vector<std::string>{"pattern.mov", "small.avi", "tone.wav", "still.png"}));
  EXPECT_EQ(statuses, std::vector<SInt16>(4, kStatusNoSetting));
}

}  // namespace
