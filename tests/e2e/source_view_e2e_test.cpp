// The Source window while its movie is compressed: the picture the user looks at
// stays a picture of the movie, never a black box.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/process.h"
#include "engine/windows/win_in.h"
#include "engine/windows/win_process.h"
#include "platform/quickdraw/quickdraw.h"
#include "platform/responder.h"
#include "shell/cmd.h"
#include "support/test_env.h"

namespace {

// Share of pixels in the Source window's picture that are not black.
double lit_share() {
  // Returns -1 when there is no window or no pixels to read, so that callers can tell "nothing to
  // look at" from 0, a picture that is all black.
  WindowPtr w = win_in_window();
  if (!w) return -1;
  PixMapHandle pm = GetPortPixMap(w);
  if (!pm || !*pm || !(*pm)->baseAddr) return -1;
  const Rect r = g_win_in.movie_rect;
  // The top two bits of a PixMap's rowBytes are flags, and left in they would throw off each row's
  // address.
  const int row_bytes = (*pm)->rowBytes & 0x3FFF;
  long lit = 0, all = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      uint32_t v;
      std::memcpy(&v, (*pm)->baseAddr + y * row_bytes + x * 4, 4);
      ++all;
      // The top byte is not colour, so it is masked off; one non-zero colour byte makes the pixel
      // lit.
      if ((v & 0x00FFFFFF) != 0) ++lit;
    }
  return all ? double(lit) / all : -1;
}

class SourceViewE2E : public ::testing::TestWithParam<bool> {};

// Whether the user opened the Source window before Start, or the job opened it.
TEST_P(SourceViewE2E, ThePictureStaysDuringAJob) {
  const bool opened_first = GetParam();
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  test_env::ProgramFolder folder;
  e2e::sources src;
  ASSERT_TRUE(e2e::make_sources(folder.scratch() + "/sources", &src));
  const std::string out = folder.scratch() + "/out.mov";
  // 2 is above any real share, so the first sample replaces it.
  double before = -1, lowest = 2;
  int samples = 0;
  std::vector<e2e::step> steps = {
      {"the movie is an item", [] { return batch_item_count() == 1 && win_process_window(); }},
      e2e::act("open its Source window", [&] {
        if (!opened_first) return;
        win_process_select_row(1, 0);
        win_process_open_selected(1);
      }),
      {"the Source window is shown", [&] { return !opened_first || win_in_window() != nullptr; }},
      e2e::act("look at the picture", [&] { before = opened_first ? lit_share() : 1; }),
      e2e::act("apply a setting and start", [&] {
        win_process_select_all();
        win_process_apply_named_setting("QT-2X CDROM, Cinepak");
        responder_script("save", "", responder_answer{1, out, {}});
        for (int i = 0; i < 4; ++i) responder_script("message", "", responder_answer{1, "", {}});
        cmd_start();
      }),
      {"the batch ends, the picture looked at on the way",
       [&] {
         // This condition is polled until it holds, and each poll during the job also takes a
         // sample. A result of -1 is not counted, since the job may not have opened the window
         // yet.
         if (process_get_state() == 2) {
           double s = lit_share();
           if (s >= 0) {
             ++samples;
             if (s < lowest) lowest = s;
             // The count passes 20 once, so a single screenshot is taken.
             if (samples == 20) e2e::screenshot(opened_first ? "source-during-job" : "source-opened-by-job");
           }
         }
         return g_batch.state == kBatchStopped && process_get_state() == kProcessIdle;
       }},
      e2e::act("the picture after the job", [&] {
        // One more look catches a picture lost as the job closes down.
        double s = lit_share();
        if (s >= 0 && s < lowest) lowest = s;
      }),
  };
  EXPECT_EQ(e2e::run_program({src.movie}, steps, 120), 0);
  // When the job opens the window, `before` was simply set to 1, so this tests only the user's
  // case.
  ASSERT_GT(before, 0.5) << "the source shows its picture";
  // Without a sample `lowest` could still be 2 and the next check would pass on nothing.
  EXPECT_GT(samples, 0);
  EXPECT_GT(lowest, 0.5) << "the picture went black (share lit " << lowest << ")";
}

INSTANTIATE_TEST_SUITE_P(Opened, SourceViewE2E, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "ByTheUser" : "ByTheJob"; });

}  // namespace
