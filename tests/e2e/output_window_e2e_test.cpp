// The Output window through a real job: each step's redraw owes its after part while
// our output frame is decoded, and the engine draws it (not the window's own next
// drawing) before the next frame's decompression; the last step's before the
// compression ends. Once the
// decompression has ended, the window's after part shows the last frame decoded,
// pixel for pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/process.h"
#include "engine/process_hooks.h"
#include "engine/windows/win_out.h"
#include "processing/video/gworld.h"
#include "processing/video/vid_size.h"
#include "processing/video/video.h"
#include "settings/setting_record.h"
#include "settings/settings_store.h"
#include "support/test_env.h"

namespace {

struct watch {
  void (*draw_owed)() = nullptr;
  int owed_drawn = 0;         // owed after parts the engine found and drew
  bool last_owed = false;     // the last call found one owed
  int split_views = 0;        // compressions ended while the window showed the split view
  bool settled = false;       // nothing was owed once the compression was ended
  std::string mismatch;       // where the after part differs from the frame, if anywhere
};
watch g_watch;

OSErr (*g_real_teardown)() = nullptr;

// The window's after part (right of the split, within the frame) against the after
// frame's same pixels; "" when they agree.
std::string after_part_difference() {
  const win_out_record& w = g_win_out;
  if (!w.window || !g_vid_after_frame) return "no window or no after frame";
  Rect s{};
  win_out_frame_rect(&s);
  Point stored{};
  vid_get_stored_size(&g_curr_setting, &stored);
  Rect bounds{};
  GetPortBounds(w.window, &bounds);
  GWorldPtr copy = nullptr;
  if (gworld_create(&copy, &bounds, 32, nullptr) != 0 || !copy) return "no copy of the window";
  CopyBits(GetPortBitMapForCopyBits(w.window), GetPortBitMapForCopyBits(copy), &bounds, &bounds, srcCopy, nullptr);
  gworld_pixels win{}, after{};
  std::string why;
  if (!gworld_get_pixels(copy, &win) || !gworld_get_pixels(g_vid_after_frame, &after)) why = "no pixels";
  const SInt16 left = std::max(w.split_x, s.left), right = SInt16(s.left + stored.h);
  if (why.empty() && right - left < 8) why = "the after part is too narrow to see";
  for (SInt16 y = s.top; why.empty() && y < s.bottom; ++y)
    for (SInt16 x = left; why.empty() && x < right; ++x) {
      const UInt8* a = win.base + size_t(y) * size_t(win.row_bytes) + size_t(x) * 4;
      const UInt8* b = after.base + size_t(y - s.top) * size_t(after.row_bytes) + size_t(x - s.left) * 4;
      for (int c = 1; c < 4; ++c)  // A R G B: the colours
        if (a[c] != b[c])
          why = "window (" + std::to_string(x) + ", " + std::to_string(y) + ") colour " + std::to_string(c) + " is " +
                std::to_string(a[c]) + ", the frame's " + std::to_string(b[c]);
    }
  gworld_dispose(&copy);
  return why;
}

void watch_the_window() {
  process_hooks& h = g_process_hooks;
  g_watch = watch{};
  g_watch.draw_owed = h.win_out_draw_owed;
  g_real_teardown = h.qt_vcompress_teardown;
  h.win_out_draw_owed = [] {
    g_watch.last_owed = g_win_out.owed_after.owed != 0;
    if (g_watch.last_owed) ++g_watch.owed_drawn;
    g_watch.draw_owed();
  };
  h.qt_vcompress_teardown = []() -> OSErr {
    const bool split = g_process.pass_kind == kPassCompress && win_out_frames_choice() == kOutFramesBeforeAfter;
    const OSErr e = g_real_teardown();
    if (split) {
      ++g_watch.split_views;
      g_watch.settled = !g_win_out.owed_after.owed && g_watch.last_owed;
      // The decompression has ended: the after frame holds the last frame decoded.
      g_watch.mismatch = after_part_difference();
    }
    return e;
  };
}

struct codec_case {
  const char* name;
  OSType codec;
};

class OutputWindowE2E : public ::testing::TestWithParam<codec_case> {};

TEST_P(OutputWindowE2E, TheLastFramesAfterPartIsDrawnWhenTheCompressionEnds) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  test_env::ProgramFolder folder;
  const std::string source = folder.scratch() + "/moving.mp4";
  ASSERT_TRUE(e2e::make_small_mp4(source, 2.0));
  const std::string output = folder.scratch() + "/out.mov";
  const OSType codec = GetParam().codec;
  const e2e::item_result r = e2e::run_item(source, "Watched", output, [codec] {
    settings_load_named("Untitled");
    g_curr_setting.set_video_codec(codec);
    g_curr_setting.set_size_mode(2);
    g_curr_setting.set_output_size(Point{120, 160});
    settings_save_named("Watched");
    watch_the_window();
  });
  EXPECT_EQ(r.status, kStatusDone) << r.log << r.dialogs;
  EXPECT_EQ(g_watch.split_views, 1) << "the job did not end in the split view";
  EXPECT_GE(g_watch.owed_drawn, 20) << "the engine did not draw the steps' owed after parts";
  EXPECT_TRUE(g_watch.settled) << "the last step's after part was not drawn before the compression ended";
  EXPECT_EQ(g_watch.mismatch, "");
  EXPECT_EQ(test_env::run("ffmpeg -v error -nostdin -xerror -i " + test_env::shell_quote(output) + " -f null -"), 0);
}

INSTANTIATE_TEST_SUITE_P(Jobs, OutputWindowE2E,
                         ::testing::Values(codec_case{"Mpeg4", FOUR_CC("mp4v")}, codec_case{"H264", FOUR_CC("avc1")},
                                           codec_case{"PhotoJpeg", FOUR_CC("jpeg")}),
                         [](const ::testing::TestParamInfo<codec_case>& i) { return std::string(i.param.name); });

}  // namespace
