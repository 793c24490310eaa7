// What a user made stays theirs: a suspended movie survives every way its item can
// leave the batch, a resumed item finishes in the folder its suspended movie was
// moved to, and a batch that shares one palette runs after one whose items made
// their own. Each case runs the real program over a generated clip.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/batch_log.h"
#include "engine/perform.h"
#include "engine/process.h"
#include "engine/windows/win_process.h"
#include "platform/responder.h"
#include "platform/toolbox/fspath.h"
#include "platform/win32/win32.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "settings/settings_store.h"
#include "shell/app.h"
#include "shell/cmd.h"
#include "support/test_env.h"

namespace {

using test_env::shell_quote;

constexpr const char* kSetting = "QT-CDROM, Sorenson";

void answer_messages() {
  for (int i = 0; i < 4; ++i) responder_script("message", "", responder_answer{1, "", {}});
}

// Steps that start the batch and suspend item `item` a third of the way in.
std::vector<e2e::step> start_and_suspend(size_t items, int item, const std::string& output, bool* suspended) {
  return {
      {"the files are batch items", [items] { return batch_item_count() == SInt32(items); }},
      e2e::act("apply the setting and start",
               [output] {
                 win_process_select_all();
                 win_process_apply_named_setting(kSetting);
                 if (!output.empty()) responder_script("save", "", responder_answer{1, output, {}});
                 answer_messages();
                 cmd_start();
               }),
      {"the item is a third of the way in",
       [item, suspended] {
         if (e2e::batch_ended() && g_batch.curr_entry == -1) return true;  // ran through: fails below
         if (g_batch.curr_entry != item || process_get_state() != kProcessRunning) return false;
         // The setting analyses first: a third into its compression pass the movie has frames.
         if (g_process.pass_kind != kPassCompress) return false;
         if (g_progress.total <= 0 || g_progress.done * 3 < g_progress.total) return false;
         cmd_suspend();
         *suspended = true;
         return true;
       }},
      {"the batch stops", e2e::batch_ended},
  };
}

// The files of `folder` but resource forks ("<file>.#res").
std::vector<std::string> files_but_forks(const std::string& folder) {
  std::vector<std::string> out;
  for (const std::string& f : e2e::files_under(folder))
    if (f.size() < 5 || f.compare(f.size() - 5, 5, ".#res") != 0) out.push_back(f);
  return out;
}

// The bytes of a file and of its resource fork.
std::string bytes_with_fork(const std::string& path) {
  return test_env::read_file(path) + "|" + test_env::read_file(fspath_companion(path));
}

struct leave_case {
  const char* name;
  SInt32 items_after;  // the suspended item leaves the batch but for a drop, which adds
  void (*act)(const std::string& other);
};

void PrintTo(const leave_case& c, std::ostream* os) { *os << c.name; }

const leave_case kLeaveCases[] = {
    {"FileOpenOfAnotherMovie", 1,
     [](const std::string& other) {
       responder_script("open", "", responder_answer{1, other, {}});
       cmd_open();
     }},
    {"AnOpenDocumentsRequest", 1,
     [](const std::string& other) {
       FSSpec spec{};
       fspath_set(&spec, other);
       app_open_document_proc(&spec);
     }},
    {"ADropOnTheProcessWindow", 2,
     [](const std::string& other) { DropFilesOn(GetPortNativeWindow(win_process_window()), {other}); }},
    {"RemoveWithTheItemSelected", 0,
     [](const std::string&) {
       win_process_select_all();
       responder_clear();  // the run's spare answers would take the question first
       responder_script("message", "Remove", responder_answer{IDYES, "", {}});
       win_process_remove_selected();
     }},
};

class SuspendedWorkE2E : public ::testing::TestWithParam<leave_case> {};

TEST_P(SuspendedWorkE2E, TheSuspendedMovieStaysWhateverTheItemMeets) {
  if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  const leave_case c = GetParam();
  test_env::ProgramFolder folder;
  e2e::sources src;
  ASSERT_TRUE(e2e::make_sources(folder.scratch() + "/sources", &src));
  const std::string in = folder.scratch() + "/in", out = folder.scratch() + "/out";
  test_env::run("mkdir -p " + shell_quote(in) + " " + shell_quote(out) + " && cp " + shell_quote(src.clip) + " " +
                shell_quote(in + "/cut.avi"));
  const std::string suspended = out + "/cut_Susp.mov";
  bool did_suspend = false;
  std::string before, dialogs;
  std::vector<e2e::step> steps = start_and_suspend(1, 0, out + "/cut.mov", &did_suspend);
  steps.push_back(e2e::act("the user turns to another movie", [&] {
    before = bytes_with_fork(suspended);
    c.act(src.movie);
  }));
  steps.push_back({"the batch is as the act leaves it", [&] { return batch_item_count() == c.items_after; }});
  steps.push_back(e2e::act("read the dialogs", [&] {
    for (const auto& d : responder_log()) dialogs += d + "\n";
  }));
  EXPECT_EQ(e2e::run_program({in + "/cut.avi"}, steps, 120), 0);
  SCOPED_TRACE(dialogs);
  ASSERT_TRUE(did_suspend);
  ASSERT_GT(test_env::read_file(suspended).size(), 1000u) << "no suspended movie was made";
  EXPECT_TRUE(test_env::exists(suspended)) << e2e::joined(e2e::files_under(out));
  EXPECT_EQ(bytes_with_fork(suspended), before) << "the suspended movie and its fork are kept as they were";
}

INSTANTIATE_TEST_SUITE_P(Ways, SuspendedWorkE2E, ::testing::ValuesIn(kLeaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Specify Destination after a suspend moves the suspended movie into the new
// folder; Start then resumes it there and the finished movie lands beside it.
TEST(ResumedWorkE2E, AResumeAfterSpecifyDestinationFinishesInTheNewFolder) {
  if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  test_env::ProgramFolder folder;
  e2e::sources src;
  ASSERT_TRUE(e2e::make_sources(folder.scratch() + "/sources", &src));
  const std::string in = folder.scratch() + "/in", old_dest = folder.documents(), dest2 = folder.scratch() + "/dest2";
  test_env::run("mkdir -p " + shell_quote(in) + " " + shell_quote(dest2));
  for (const char* stem : {"whole", "cut"})
    test_env::run("cp " + shell_quote(src.clip) + " " + shell_quote(in + "/" + stem + ".avi"));
  bool did_suspend = false;
  std::vector<SInt16> statuses;
  std::string log;
  std::vector<std::string> in_dest2_before;
  std::vector<e2e::step> steps = start_and_suspend(2, 1, "", &did_suspend);
  steps.push_back(e2e::act("Specify Destination, then Start", [&] {
    responder_script("folder", "", responder_answer{1, dest2, {}});
    ASSERT_EQ(batch_choose_dest(), noErr);
    in_dest2_before = files_but_forks(dest2);
    answer_messages();
    cmd_start();
  }));
  steps.push_back({"the batch resumes", [] { return g_batch.state != kBatchStopped || e2e::batch_ended(); }});
  steps.push_back({"the batch ends", e2e::batch_ended});
  steps.push_back(e2e::act("read the batch", [&] {
    statuses = e2e::batch_statuses();
    log = test_env::read_file(fspath_of(g_batch.file));
  }));
  EXPECT_EQ(e2e::run_program({in + "/whole.avi", in + "/cut.avi"}, steps, 120), 0);
  auto lines = e2e::log_lines(log);
  SCOPED_TRACE(e2e::joined(lines));
  ASSERT_TRUE(did_suspend);
  EXPECT_EQ(in_dest2_before, std::vector<std::string>{"cut_Susp.mov"})
      << "Specify Destination moves the suspended movie";
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("Saving movies in folder 'dest#'") != std::string::npos;
  }));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("Resuming compression with") != std::string::npos;
  }));
  EXPECT_EQ(statuses, (std::vector<SInt16>{kStatusDone, kStatusDone}));
  EXPECT_EQ(files_but_forks(dest2), std::vector<std::string>{"cut.mov"}) << "the resumed movie, and nothing else";
  EXPECT_EQ(files_but_forks(old_dest), std::vector<std::string>{"whole.mov"}) << "nothing of the resumed item";
  // The resumed movie is whole and as close to its source as the uninterrupted one.
  std::string errors;
  test_env::run("ffmpeg -v error -nostdin -i " + shell_quote(dest2 + "/cut.mov") + " -f null - 2>&1", &errors);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(e2e::probe(dest2 + "/cut.mov"), e2e::probe(old_dest + "/whole.mov"));
  const double whole_psnr = e2e::psnr_against_source(old_dest + "/whole.mov", src.clip);
  EXPECT_GT(whole_psnr, 15.0);
  EXPECT_NEAR(e2e::psnr_against_source(dest2 + "/cut.mov", src.clip), whole_psnr, 0.5);
}

// A setting of 8-bit Graphics frames on a palette the program makes from the frames:
// the item's own (in a pass of its own) or one shared by the batch's items.
void make_palette_setting(const char* name, bool shared) {
  ASSERT_EQ(settings_load_named("Untitled"), noErr);
  setting_record& s = g_curr_setting;
  s.set_video_codec(FOUR_CC("smc "));
  s.set_video_codec_maker(FOUR_CC("appl"));
  s.set_video_depth(8);
  s.set_palette_mode(4);
  s.set_palette_shared(shared ? 1 : 0);
  s.set_palette_colors(64);
  setting_set_enabled(5, 3, 1);
  setting_set_enabled(3, 12, 1);
  ASSERT_EQ(settings_make_file_spec("", name), noErr);
  catalogue_refresh();
}

// Two batches in one run: the first makes each item's palette in a pass of its own,
// the second shares one palette across its items. The second's analysis is the
// batch's own and is not stopped by what the first left behind.
TEST(SharedPaletteE2E, ABatchAfterOneWithItsOwnPalettesSharesOnePalette) {
  if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  test_env::ProgramFolder folder;
  e2e::sources src;
  ASSERT_TRUE(e2e::make_sources(folder.scratch() + "/sources", &src));
  const std::string in = folder.scratch() + "/in", out = folder.documents();
  test_env::run("mkdir -p " + shell_quote(in));
  for (const char* stem : {"a", "b"})
    test_env::run("cp " + shell_quote(src.clip) + " " + shell_quote(in + "/" + stem + ".avi"));
  std::vector<SInt16> first, second;
  std::vector<std::string> first_outputs;
  std::string log;
  auto run_with = [](const char* setting) {
    return e2e::act(std::string("apply ") + setting + " and start", [setting] {
      win_process_select_all();
      win_process_apply_named_setting(setting);
      answer_messages();
      cmd_start();
    });
  };
  std::vector<e2e::step> steps = {
      {"the files are batch items", [] { return batch_item_count() == 2; }},
      e2e::act("make the settings",
               [] {
                 make_palette_setting("Own Palette", false);
                 make_palette_setting("Shared Palette", true);
               }),
      run_with("Own Palette"),
      {"the batch runs", [] { return g_batch.state != kBatchStopped || e2e::batch_ended(); }},
      {"the first batch ends", e2e::batch_ended},
      e2e::act("read", [&] {
        first = e2e::batch_statuses();
        first_outputs = files_but_forks(out);
      }),
      run_with("Shared Palette"),
      {"the batch runs again", [] { return g_batch.state != kBatchStopped || e2e::batch_ended(); }},
      {"the second batch ends", [] { return e2e::batch_ended() && g_batch.palette_round == 0; }},
      e2e::act("read the batch", [&] {
        second = e2e::batch_statuses();
        log = test_env::read_file(fspath_of(g_batch.file));
      }),
  };
  EXPECT_EQ(e2e::run_program({in + "/a.avi", in + "/b.avi"}, steps, 120), 0);
  auto lines = e2e::log_lines(log);
  SCOPED_TRACE(e2e::joined(lines));
  auto has = [&](const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  EXPECT_EQ(first, (std::vector<SInt16>{kStatusDone, kStatusDone}));
  EXPECT_EQ(first_outputs, (std::vector<std::string>{"a.mov", "b.mov"}));
  EXPECT_EQ(second, (std::vector<SInt16>{kStatusDone, kStatusDone}));
  EXPECT_TRUE(has("Analyzing files for shared palette...."));
  EXPECT_FALSE(has("Analysis aborted."));
  EXPECT_FALSE(has("Error while filtering the video frame."));
  std::vector<std::string> outputs = files_but_forks(out);
  // The analysis round leaves no movie of its own beside them.
  EXPECT_EQ(outputs, (std::vector<std::string>{"a 2.mov", "a.mov", "b 2.mov", "b.mov"}));
  for (const std::string& leaf : outputs) {
    const std::string path = out + "/" + leaf;
    auto p = e2e::probe(path);
    EXPECT_EQ(p["video.codec_name"], "smc") << leaf;
    std::string errors;
    test_env::run("ffmpeg -v error -nostdin -i " + shell_quote(path) + " -f null - 2>&1", &errors);
    EXPECT_EQ(errors, "") << leaf;
    EXPECT_EQ(p["video.nb_read_frames"], e2e::probe(src.clip)["video.nb_read_frames"]) << leaf << ": every frame";
  }
}

}  // namespace
