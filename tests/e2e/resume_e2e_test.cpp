// Stop in the middle of an item, then Start again: the suspended item resumes where
// it stopped and its output comes out as an uninterrupted run's would. The batch
// holds two copies of one source with one setting; the first runs through, the
// second is suspended a third of the way into one of its passes and resumed by the
// next Start. A Sorenson setting keeps the case short (its super mode runs an
// analysis pass before the compression pass); only QuickTime movies resume.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/perform.h"
#include "engine/process.h"
#include "engine/windows/win_process.h"
#include "platform/responder.h"
#include "platform/toolbox/fspath.h"
#include "shell/cmd.h"
#include "support/test_env.h"

namespace {

using test_env::shell_quote;

bool contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

struct resume_case {
  const char* setting;
  const char* source_ext;  // which generated source: ".avi" the silent clip, ".mov" the movie
  const char* output_ext;
  SInt16 pass;  // the pass the item is suspended in
};

void PrintTo(const resume_case& c, std::ostream* os) { *os << c.setting << " on " << c.source_ext; }

class ResumeE2E : public ::testing::TestWithParam<resume_case> {};

TEST_P(ResumeE2E, SuspendedItemResumesToTheSameOutput) {
  if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  const resume_case c = GetParam();
  test_env::ProgramFolder folder;
  e2e::sources src;
  ASSERT_TRUE(e2e::make_sources(folder.scratch() + "/sources", &src));
  const std::string source = std::string(c.source_ext) == ".mov" ? src.movie : src.clip;
  // Without a stored destination a batch of several items writes to the documents folder.
  const std::string in = folder.scratch() + "/in", out = folder.documents();
  test_env::run("mkdir -p " + shell_quote(in));
  const std::string whole = in + "/whole" + c.source_ext, cut = in + "/cut" + c.source_ext;
  test_env::run("cp " + shell_quote(source) + " " + shell_quote(whole) + " && cp " + shell_quote(source) + " " +
                shell_quote(cut));

  std::vector<SInt16> after_suspend, after_resume;
  std::vector<std::string> files_suspended;
  SInt32 frames_at_suspend = 0;
  std::string log;
  std::vector<e2e::step> steps = {
      {"the files are batch items", [] { return batch_item_count() == 2; }},
      e2e::act("apply the setting and start",
               [&] {
                 win_process_select_all();
                 win_process_apply_named_setting(c.setting);
                 for (int i = 0; i < 4; ++i) responder_script("message", "", responder_answer{1, "", {}});
                 cmd_start();
               }),
      {"the second item is a third of the way in",
       [&] {
         if (e2e::batch_ended() && g_batch.curr_entry == -1) return true;  // ran through: fails below
         if (g_batch.curr_entry != 1 || process_get_state() != kProcessRunning) return false;
         if (g_process.pass_kind != c.pass) return false;
         if (g_progress.total <= 0 || g_progress.done * 3 < g_progress.total) return false;
         frames_at_suspend = g_progress.frame_count;
         cmd_suspend();
         return true;
       }},
      {"the batch stops", e2e::batch_ended},
      e2e::act("start again",
               [&] {
                 after_suspend = e2e::batch_statuses();
                 files_suspended = e2e::files_under(out);
                 for (int i = 0; i < 4; ++i) responder_script("message", "", responder_answer{1, "", {}});
                 cmd_start();
               }),
      {"the batch resumes", [&] { return frames_at_suspend == 0 || g_batch.state != kBatchStopped; }},
      {"the batch ends", e2e::batch_ended},
      e2e::act("read the batch",
               [&] {
                 after_resume = e2e::batch_statuses();
                 log = test_env::read_file(fspath_of(g_batch.file));
               }),
  };
  EXPECT_EQ(e2e::run_program({whole, cut}, steps, 120), 0);
  auto lines = e2e::log_lines(log);
  SCOPED_TRACE(e2e::joined(lines));
  EXPECT_EQ(after_suspend, (std::vector<SInt16>{kStatusDone, kStatusSuspended}));
  EXPECT_GT(frames_at_suspend, 0);
  EXPECT_TRUE(contains(lines, c.pass == kPassAnalysis ? "Analysis suspended." : "Compression suspended."))
      << "the close's and the suspend's own line";
  EXPECT_TRUE(contains(lines, "Suspended batch compression at"));
  // The log's lines have their digits turned into '#'.
  EXPECT_TRUE(contains(lines, "Resuming compression with '" + std::regex_replace(c.setting, std::regex("[0-9]+"), "#") +
                                  "' settings."));
  EXPECT_EQ(after_resume, (std::vector<SInt16>{kStatusDone, kStatusDone}));
  EXPECT_TRUE(std::count(files_suspended.begin(), files_suspended.end(), std::string("cut_Susp") + c.output_ext))
      << e2e::joined(files_suspended) << "the suspended output is kept under its suspended name";

  const std::string whole_out = out + "/whole" + c.output_ext, cut_out = out + "/cut" + c.output_ext;
  EXPECT_EQ(e2e::files_under(out), (std::vector<std::string>{std::string("cut") + c.output_ext,
                                                              std::string("whole") + c.output_ext}))
      << "work files or companions left";
  auto a = e2e::probe(whole_out), b = e2e::probe(cut_out);
  ASSERT_FALSE(a.empty()) << "ffprobe cannot read " << whole_out;
  EXPECT_GT(std::stoi(a["video.nb_read_frames"].empty() ? "0" : a["video.nb_read_frames"]), frames_at_suspend)
      << "the uninterrupted output has the frames";
  EXPECT_EQ(b, a) << "the resumed output's figures differ from the uninterrupted run's";
  // The frames compressed again after the cut-back are as close to the source as
  // the uninterrupted run's.
  const double whole_psnr = e2e::psnr_against_source(whole_out, source);
  EXPECT_GT(whole_psnr, 15.0);
  EXPECT_NEAR(e2e::psnr_against_source(cut_out, source), whole_psnr, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Settings, ResumeE2E,
                         ::testing::Values(resume_case{"QT-CDROM, Sorenson", ".avi", ".mov", kPassAnalysis},
                                           resume_case{"QT-CDROM, Sorenson", ".mov", ".mov", kPassCompress}),
                         [](const auto& info) {
                           return std::string(std::string(info.param.source_ext) == ".mov"
                                                  ? "SorensonOnTheMovieWithSound"
                                                  : "SorensonOnTheSilentClip");
                         });

}  // namespace
