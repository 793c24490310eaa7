// Sources the program cannot take, given on its command line beside one it can: a
// movie whose track header claims a picture far larger than any the program can
// draw, and a file whose path is too long for a file specification. Each is
// refused with a message that names it; the other source goes through the batch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/batch_log.h"
#include "engine/windows/win_process.h"
#include "platform/responder.h"
#include "platform/toolbox/fspath.h"
#include "shell/cmd.h"
#include "support/atom_walk.h"
#include "support/test_env.h"

namespace {

using test_env::shell_quote;

constexpr const char* kSetting = "QT2 WWW movie (Cinepak)";

// The batch of the command line's files with kSetting, run to its end; the items'
// statuses, the log and the dialogs.
struct batch_run {
  std::vector<int16_t> statuses;
  std::string log, dialogs;
};

batch_run run_batch(const std::vector<std::string>& args, size_t items, const std::string& out) {
  batch_run r;
  std::vector<e2e::step> steps = {
      {"the files are items", [=] { return size_t(batch_item_count()) == items; }},
      e2e::act("apply the setting and start",
               [&] {
                 win_process_select_all();
                 win_process_apply_named_setting(kSetting);
                 responder_script("folder", "", responder_answer{1, out, {}});
                 ASSERT_EQ(batch_choose_dest(), noErr);
                 // A batch of one item asks where its output goes.
                 responder_script("save", "", responder_answer{1, out + "/clip.mov", {}});
                 for (int i = 0; i < 8; ++i) responder_script("message", "", responder_answer{1, "", {}});
                 cmd_start();
               }),
      {"the batch ends", e2e::batch_ended},
      e2e::act("read the batch",
               [&] {
                 r.statuses = e2e::batch_statuses();
                 r.log = test_env::read_file(fspath_of(g_batch.file));
               }),
  };
  EXPECT_EQ(e2e::run_program(args, steps, 240), 0);
  for (const std::string& d : responder_log()) r.dialogs += d + "\n";
  return r;
}

class RefusedSourceE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    out_ = folder_.scratch() + "/out";
    test_env::run("mkdir -p " + shell_quote(out_));
    clip_ = folder_.scratch() + "/clip.mp4";
    ASSERT_TRUE(e2e::make_small_mp4(clip_, 2));
  }

  // The one output of the clip, decoded whole by ffmpeg.
  void expect_clip_output() {
    std::vector<std::string> files;
    for (const std::string& f : e2e::files_under(out_))
      if (f.find(".#res") == std::string::npos) files.push_back(f);
    ASSERT_EQ(files.size(), 1u) << e2e::joined(files);
    EXPECT_EQ(atom_walk::decode_problems(out_ + "/" + files[0]), "") << files[0];
  }

  test_env::ProgramFolder folder_;
  std::string out_, clip_;
};

// The track header claims 32767 x 32767 pixels: adding the file once drew its poster
// at that size (gigabytes, then a crash). Now it is an item like any other, and its
// run ends in Error saying why, while the next item is done.
TEST_F(RefusedSourceE2E, AMovieTooLargeToDrawEndsInErrorAndTheBatchGoesOn) {
  const std::string big = folder_.scratch() + "/huge.mov";
  test_env::write_file(big, test_env::read_file(std::string(BRIXEL_SOURCE_DIR) +
                                                "/fuzz/reproducers/movie_file/track-header-32767x32767.mov"));
  const batch_run r = run_batch({big, clip_}, 2, out_);
  SCOPED_TRACE(r.log + r.dialogs);
  ASSERT_EQ(r.statuses.size(), 2u);
  EXPECT_EQ(r.statuses[0], kStatusError);
  EXPECT_EQ(r.statuses[1], kStatusDone);
  EXPECT_NE(r.log.find("Unable to open movie 'huge.mov' (Picture too large to process"), std::string::npos);
  expect_clip_output();
}

// A source whose whole path is longer than 255 bytes is not cut, and not passed
// over in silence: a message names it, and the other file is the batch.
TEST_F(RefusedSourceE2E, APathTooLongOnTheCommandLineIsRefusedByName) {
  std::string deep = folder_.scratch();
  while (deep.size() < 260) deep += "/a-folder-whose-name-is-long-enough";
  test_env::run("mkdir -p " + shell_quote(deep));
  const std::string far = deep + "/far.mp4";
  test_env::write_file(far, test_env::read_file(clip_));
  responder_script("message", "longer than 255 bytes", responder_answer{1, "", {}});
  const batch_run r = run_batch({far, clip_}, 1, out_);
  SCOPED_TRACE(r.log + r.dialogs);
  EXPECT_NE(r.dialogs.find("The path of \"far.mp4\" is longer than 255 bytes, so the file cannot be used."),
            std::string::npos);
  ASSERT_EQ(r.statuses.size(), 1u);
  EXPECT_EQ(r.statuses[0], kStatusDone);
  expect_clip_output();
}

}  // namespace
