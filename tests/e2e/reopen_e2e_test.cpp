// A batch outlives the program: one process builds a batch, saves it under a name
// of its own and quits; a second process, started later over the same program
// folder, opens that file and finds the items with their settings, statuses and
// priorities. The two cases are tied by CTest fixtures (tests/CMakeLists.txt): the
// first leaves its folder behind for the second.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/windows/win_process.h"
#include "platform/responder.h"
#include "platform/toolbox/fspath.h"
#include "settings/setting_record.h"
#include "settings/settings_file.h"
#include "settings/settings_group.h"
#include "shell/cmd.h"
#include "shell/menu.h"
#include "support/test_env.h"

namespace {

constexpr SInt32 kFileOpen = 40022, kFileSaveBatchAs = 40027, kFileExit = 40029;

std::string fixture_root() { return std::string(BRIXEL_BIN_DIR) + "/../e2e-fixtures/saved-batch"; }
std::string saved_batch() { return fixture_root() + "/batches/Four items"; }
std::string expected_file() { return fixture_root() + "/expected.txt"; }

// One line per item in list order: source leaf, setting, status, error, priority.
std::vector<std::string> batch_snapshot() {
  std::vector<std::string> lines;
  for (SInt16 n = 0; n < SInt16(batch_item_count()); ++n) {
    FSSpec spec{};
    batch_resolve_alias(n, &spec, 0);
    batch_entry e{};
    batch_get_entry(n, &e);
    lines.push_back(fspath_leaf(fspath_of(spec)) + " | " + e.setting_name() + " | status " +
                    std::to_string(e.status()) + " | error " + std::to_string(e.error()) + " | priority " +
                    std::to_string(e.priority()));
  }
  return lines;
}

SInt16 row_of(const std::string& leaf) {
  for (SInt16 n = 0; n < SInt16(batch_item_count()); ++n) {
    FSSpec spec{};
    if (batch_resolve_alias(n, &spec, 0) == noErr && fspath_leaf(fspath_of(spec)) == leaf) return n;
  }
  return -1;
}

void select_only(const std::string& leaf) {
  win_process_clear_selection();
  win_process_select_row(1, row_of(leaf));
}

bool have_tools() { return test_env::have_tool("ffmpeg") && test_env::have_tool("ffprobe"); }

// Four sources with a setting each, one of which the check before the run refuses
// (its sound codec is missing here), one with a priority of its own; saved through
// File > Save Batch As and quit through File > Exit.
TEST(ReopenE2E, SaveBatchAndQuit) {
  if (!have_tools()) GTEST_SKIP() << "ffmpeg not installed";
  test_env::run("rm -rf " + test_env::shell_quote(fixture_root()));
  test_env::ProgramFolder folder(fixture_root());
  e2e::sources src;
  ASSERT_TRUE(e2e::make_sources(fixture_root() + "/sources", &src));
  test_env::run("mkdir -p " + test_env::shell_quote(fixture_root() + "/batches"));
  std::vector<std::string> before;
  int code = e2e::run_program(
      {src.movie, src.clip, src.wav, src.png},
      {
          {"the files are batch items", [] { return batch_item_count() == 4; }},
          e2e::act("give settings and a priority",
                   [] {
                     win_process_select_all();
                     win_process_apply_named_setting("QT-2X CDROM, Cinepak");
                     // A setting naming a sound compressor that no component provides.
                     ASSERT_EQ(settings_read_curr_file("Untitled", 0), noErr);
                     g_curr_setting.set_output_format(1);
                     g_curr_setting.set_audio_codec(FOUR_CC("Zzzz"));
                     char group[] = "", name[] = "No such compressor";
                     settings_save_in_group(group, name);
                     select_only("tone.wav");
                     win_process_apply_named_setting("No such compressor");
                     select_only("still.png");
                     win_process_apply_named_setting("JPEG (high quality)");
                     win_process_set_priority(3);
                   }),
          e2e::act("start: the check marks the item it refuses",
                   [] {
                     for (int i = 0; i < 4; ++i) responder_script("message", "", responder_answer{1, "", {}});
                     cmd_start();
                   }),
          e2e::act("save the batch under a name",
                   [&] {
                     before = batch_snapshot();
                     responder_script("save", "", responder_answer{1, saved_batch(), {}});
                     app_do_command(kFileSaveBatchAs, 0, 0);
                   }),
          e2e::act("quit", [] { app_do_command(kFileExit, 0, 0); }),
      },
      60);
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(test_env::exists(saved_batch())) << "no batch file saved";
  EXPECT_EQ(before.size(), 4u) << e2e::joined(before);
  test_env::write_file(expected_file(), e2e::joined(before));
}

// The program started again over the same folder: File > Open of the saved batch
// brings back every item as it was when the batch was saved.
TEST(ReopenE2E, ReopenedBatchHasItsItems) {
  if (!have_tools()) GTEST_SKIP() << "ffmpeg not installed";
  ASSERT_TRUE(test_env::exists(expected_file())) << "run ReopenE2E.SaveBatchAndQuit first (a CTest fixture)";
  const std::string expected = test_env::read_file(expected_file());
  test_env::ProgramFolder folder(fixture_root());
  std::vector<std::string> after;
  std::string opened;
  int code = e2e::run_program(
      {},
      {
          e2e::act("open the saved batch",
                   [] {
                     responder_script("open", "", responder_answer{1, saved_batch(), {}});
                     app_do_command(kFileOpen, 0, 0);
                   }),
          {"its items are listed", [] { return batch_item_count() == 4; }},
          e2e::act("read the batch", [&] {
            opened = fspath_of(g_batch.file);
            after = batch_snapshot();
          }),
      },
      60);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(opened, saved_batch());
  EXPECT_EQ(e2e::joined(after), expected);
  // What the first process did, in the program's own terms.
  EXPECT_EQ(e2e::joined(after),
            "pattern.mov | QT-2X CDROM, Cinepak | status 1 | error 0 | priority 5\n"
            "small.avi | QT-2X CDROM, Cinepak | status 1 | error 0 | priority 5\n"
            "tone.wav | No such compressor | status 4 | error -999 | priority 5\n"
            "still.png | JPEG (high quality) | status 1 | error 0 | priority 3\n");
}

}  // namespace
