// The Source window's layout and size commands.
#include <gtest/gtest.h>

#include "engine/windows/win_in.h"
#include "shell/prefs.h"

namespace {

struct layout_case {
  const char* what;
  win_in_source_facts source;
  SInt16 item;
  Rect frame;          // expected movie_rect
  SInt16 width;        // content width after layout
};

TEST(SourceWindowLayout, SizeCommandsPlaceTheFrame) {
  const layout_case cases[] = {
      {"160x120 at full size is centred in the minimum width",
       {nullptr, 160, 120, true, true, false}, 8, {8, 90, 128, 250}, 340},
      {"half size", {nullptr, 640, 480, true, true, false}, 7, {8, 10, 248, 330}, 340},
      {"double size", {nullptr, 320, 240, true, true, false}, 9, {8, 8, 488, 648}, 656},
      {"sound only: a 340 x 16 bar whatever the command",
       {nullptr, 0, 0, false, false, false}, 9, {8, 8, 24, 348}, 356},
  };
  for (const layout_case& c : cases) {
    g_win_in_source = c.source;
    Rect r{};
    ASSERT_TRUE(win_in_frame_rect(c.item, &r)) << c.what;
    EXPECT_EQ(r.top, c.frame.top) << c.what;
    EXPECT_EQ(r.left, c.frame.left) << c.what;
    EXPECT_EQ(r.bottom, c.frame.bottom) << c.what;
    EXPECT_EQ(r.right, c.frame.right) << c.what;
    g_win_in.movie_rect = r;
    win_in_resize();
    EXPECT_EQ(g_win_in.content_width, c.width) << c.what;
  }
  Rect r{};
  EXPECT_FALSE(win_in_frame_rect(11, &r));
}

TEST(SourceWindowLayout, PanelsAndTheirTriangles) {
  g_win_in_source = {nullptr, 160, 120, true, true, false};
  g_prefs.in_show_info = 1;
  g_prefs.in_show_rates = 0;
  ASSERT_TRUE(win_in_frame_rect(8, &g_win_in.movie_rect));
  win_in_resize();
  EXPECT_EQ(g_win_in.drate_top, 128 + 21);
  EXPECT_EQ(g_win_in.drate_height, 20);
  SInt16 h = g_win_in.content_height;
  win_in_ti(nullptr);  // information panel collapses: 75 pixels less
  EXPECT_EQ(g_win_in.content_height, h - 75);
  win_in_ti(nullptr);
  win_in_tdr(nullptr);  // data-rate panel opens: 127 pixels more
  EXPECT_EQ(g_win_in.content_height, h + 127);
  EXPECT_EQ(g_win_in.info_twist_rect.top, g_win_in.info_top);
  EXPECT_EQ(g_win_in.info_twist_rect.right, 26);
  win_in_tdr(nullptr);
  // Visual media without a video track (a sprite track): no data-rate panel.
  g_win_in_source.has_video = false;
  win_in_resize();
  EXPECT_EQ(g_win_in.drate_height, 0);
  // A still image: the description area below the frame, no panels.
  g_win_in_source = {nullptr, 160, 120, true, false, false, true};
  SInt16 before = (win_in_resize(), g_win_in.content_height);
  EXPECT_EQ(before, g_win_in.movie_rect.bottom + 94);
  win_in_ti(nullptr);
  EXPECT_EQ(g_win_in.content_height, before);
  win_in_ti(nullptr);
}

}  // namespace
