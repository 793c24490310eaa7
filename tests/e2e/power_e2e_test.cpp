// The system going to sleep during a job: the engine stops stepping and keeps its
// job; on waking it goes on and the output is whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/media.h"
#include "engine/process.h"
#include "engine/windows/win_process.h"
#include "platform/responder.h"
#include "platform/win32/win32_internal.h"
#include "shell/cmd.h"
#include "support/atom_walk.h"
#include "support/test_env.h"

namespace {

// The steps share the locals below by reference: they record what they see while the program runs,
// and most of it is judged after run_program returns.
TEST(PowerE2E, ASleepDuringAJobPausesItAndTheWakeLetsItFinish) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  test_env::ProgramFolder folder;
  e2e::sources src;
  ASSERT_TRUE(e2e::make_sources(folder.scratch() + "/sources", &src));
  const std::string out = folder.scratch() + "/out.mov";
  SInt32 asleep_at = -1, asleep_after = -1;
  int asleep_steps = 0;
  SInt16 status = -1;
  std::vector<e2e::step> steps = {
      {"the movie is an item", [] { return batch_item_count() == 1 && win_process_window(); }},
      e2e::act("apply a setting and start", [&] {
        win_process_select_all();
        win_process_apply_named_setting("QT-2X CDROM, Cinepak");
        // The answers are queued before the start, so the output path is already there when a save
        // dialog asks for it.
        responder_script("save", "", responder_answer{1, out, {}});
        for (int i = 0; i < 4; ++i) responder_script("message", "", responder_answer{1, "", {}});
        cmd_start();
      }),
      {"the job is compressing", [] { return process_get_state() == kProcessRunning && g_time.out.curr_time > 0; }},
      e2e::act("the system goes to sleep", [&] {
        win32_broadcast_power(PBT_APMSUSPEND);
        // Read after the suspend call, so any progress made up to that point belongs to the
        // baseline.
        asleep_at = g_time.out.curr_time;
      }),
      {"the engine stays asleep", [&] {
         // Leaving the sleep early ends the wait at once with the count below 50, which the check
         // after the run reports.
         if (process_get_state() != kProcessAsleep) return true;
         // Each poll that finds the engine asleep counts one; the 50th lets the script go on.
         return ++asleep_steps >= 50;
       }},
      e2e::act("the system wakes", [&] {
        // Taken before the resume, so progress made on waking cannot count as made asleep.
        asleep_after = g_time.out.curr_time;
        EXPECT_EQ(process_get_state(), kProcessAsleep);
        win32_broadcast_power(PBT_APMRESUMESUSPEND);
        EXPECT_EQ(process_get_state(), kProcessRunning);
      }),
      {"the batch ends", e2e::batch_ended},
      e2e::act("read the item", [&] {
        batch_entry e{};
        batch_get_entry(0, &e);
        status = e.status();
      }),
  };
  EXPECT_EQ(e2e::run_program({src.movie}, steps, 120), 0);
  EXPECT_EQ(asleep_steps, 50);
  // Both times start at -1 and would also agree if never read; the count of 50 above rules that
  // out.
  EXPECT_EQ(asleep_after, asleep_at) << "no frame was made while the system slept";
  EXPECT_EQ(status, kStatusDone);
  EXPECT_EQ(atom_walk::decode_problems(out), "");
}

}  // namespace
