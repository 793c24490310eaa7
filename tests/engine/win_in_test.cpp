// The Source window's layout and size commands.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/markers.h"
#include "engine/media.h"
#include "engine/windows/win_in.h"
#include "shell/prefs.h"

namespace {

// One row of the layout table. A Rect lists top, left, bottom, right, so {8, 90, 128, 250} is a
// frame 160 wide and 120 high. The rows share global window state, which the test sets anew for
// each of them.
struct layout_case {
  const char* what;
  win_in_source_facts source;
  // The menu item of the size command: 7 is half size, 8 full size, 9 double size and 10 the scale
  // passed as the last argument.
  SInt16 item;
  Rect frame;          // expected movie_rect
  // Width plus a margin of 8 on both sides, but at least 340. Double size of 320 gives 640 + 16 =
  // 656, while 160 at full size stays at 340 and is centred with (340 - 160) / 2 = 90 on the left.
  SInt16 width;        // content width after layout
};

TEST(SourceWindowLayout, SizeCommandsPlaceTheFrame) {
  const layout_case cases[] = {
      {"160x120 at full size is centred in the minimum width",
       {nullptr, 160, 120, true, true, false}, 8, {8, 90, 128, 250}, 340},
      {"half size", {nullptr, 640, 480, true, true, false}, 7, {8, 10, 248, 330}, 340},
      {"double size", {nullptr, 320, 240, true, true, false}, 9, {8, 8, 488, 648}, 656},
      {"fit at 1.5", {nullptr, 160, 120, true, true, false}, 10, {8, 50, 188, 290}, 340},
      {"sound only: a 340 x 16 bar whatever the command",
       {nullptr, 0, 0, false, false, false}, 9, {8, 8, 24, 348}, 356},
  };
  for (const layout_case& c : cases) {
    g_win_in_source = c.source;
    Rect r{};
    // The scale of 1.5 is passed for all rows but matters for item 10 alone: 160x120 becomes
    // 240x180, so the left edge is (340 - 240) / 2 = 50.
    ASSERT_TRUE(win_in_frame_rect(c.item, &r, 1.5f)) << c.what;
    EXPECT_EQ(r.top, c.frame.top) << c.what;
    EXPECT_EQ(r.left, c.frame.left) << c.what;
    EXPECT_EQ(r.bottom, c.frame.bottom) << c.what;
    EXPECT_EQ(r.right, c.frame.right) << c.what;
    // win_in_resize works from the stored rectangle, so this has to be set before the call.
    g_win_in.movie_rect = r;
    win_in_resize();
    EXPECT_EQ(g_win_in.content_width, c.width) << c.what;
  }
  Rect r{};
  // 11 lies past the last size command and is refused.
  EXPECT_FALSE(win_in_frame_rect(11, &r));
}

TEST(SourceWindowLayout, PanelsAndTheirTriangles) {
  g_win_in_source = {nullptr, 160, 120, true, true, false};
  g_prefs.in_show_info = 1;
  g_prefs.in_show_rates = 0;
  ASSERT_TRUE(win_in_frame_rect(8, &g_win_in.movie_rect));
  win_in_resize();
  // The frame is 120 high and starts at 8, so it ends at 128, and the data-rate panel begins 21
  // pixels below that. Collapsed, the panel still takes 20 pixels.
  EXPECT_EQ(g_win_in.drate_top, 128 + 21);
  EXPECT_EQ(g_win_in.drate_height, 20);
  SInt16 h = g_win_in.content_height;
  win_in_ti(nullptr);  // information panel collapses: 75 pixels less
  EXPECT_EQ(g_win_in.content_height, h - 75);
  // Opens the information panel again, so the next height differs from h by the data-rate panel
  // alone.
  win_in_ti(nullptr);
  win_in_tdr(nullptr);  // data-rate panel opens: 127 pixels more
  EXPECT_EQ(g_win_in.content_height, h + 127);
  EXPECT_EQ(g_win_in.info_twist_rect.top, g_win_in.info_top);
  EXPECT_EQ(g_win_in.info_twist_rect.right, 26);
  // Closes the panel again. The triangles change shared preferences, so an odd number of calls
  // would alter what follows.
  win_in_tdr(nullptr);
  // Visual media without a video track (a sprite track): no data-rate panel.
  g_win_in_source.has_video = false;
  // has_video alone was changed, so the panel must vanish on layout even though the picture is
  // still there.
  win_in_resize();
  EXPECT_EQ(g_win_in.drate_height, 0);
  // A still image: the description area below the frame, no panels.
  g_win_in_source = {nullptr, 160, 120, true, false, false, true};
  // The comma operator lays out the window first and then reads the height. With the frame ending
  // at 128 the expected height is 128 + 94 = 222.
  SInt16 before = (win_in_resize(), g_win_in.content_height);
  EXPECT_EQ(before, g_win_in.movie_rect.bottom + 94);
  win_in_ti(nullptr);
  EXPECT_EQ(g_win_in.content_height, before);
  // The triangle still flips the preference although a still shows no panel, so a second call
  // restores it.
  win_in_ti(nullptr);
}

}  // namespace

namespace {

// One row of the text table. The setup function fills the globals from a cleared state, so it
// names just the facts that matter to its row. Two of the sound lines are compared here; the
// compression line has its own test after the loop.
struct info_case {
  const char* what;
  void (*setup)();
  const char* heading;
  const char* video[3];
  const char* sound[2];
  const char* media;
};

// Clears the source facts and the times, so that a row cannot inherit facts from the one before.
// The rate unit is set by hand because g_prefs is not cleared and other tests share it.
void clear_media() {
  std::memset(&g_media, 0, sizeof g_media);
  std::memset(&g_time, 0, sizeof g_time);
  g_prefs.panel_rate_units = 1;
}

TEST(SourceWindowPanels, InformationTexts) {
  const info_case cases[] = {
      {"a video movie of 8 seconds and 1 MB",
       [] {
         // 1048576 bytes over 4800 / 600 = 8 seconds gives 131072 bytes a second, which is 128.0
         // KBytes of 1024.
         g_media.in_file_size = 1048576;
         g_time.movie_in_timescale = 600;
         g_time.movie_in_duration = 4800;
         g_media.has_visual = g_media.has_video = 1;
         g_media.src_width = 320;
         g_media.src_height = 240;
         // In ten-thousandths of a frame per second, so 150000 is shown as 15.
         g_media.src_frame_rate = 150000;
         std::strcpy(g_media.src_codec_name, "Cinepak");
       },
       "Movie: duration 8s, 1.0 MBytes total, 128.0 KBytes/s avg.",
       {"Video:", "320x240 pixels", "15 frames per sec"}, {"No Audio", ""}, "Media: Video"},
      {"a size that is not known shows the duration alone",
       [] {
         g_time.movie_in_timescale = 600;
         g_time.movie_in_duration = 4800;
       },
       "Movie: duration 8s", {"No Video", "", ""}, {"No Audio", ""}, ""},
      {"no duration and no time scale: no average and nothing divided by zero",
       [] { g_media.in_file_size = 1048576; },
       "Movie: duration 0s, 1.0 MBytes total", {"No Video", "", ""}, {"No Audio", ""}, ""},
      {"a sound-only movie",
       [] {
         g_time.movie_in_timescale = 44100;
         g_time.movie_in_duration = 44100;
         g_media.has_sound = g_media.has_sound_info = 1;
         g_media.snd_bits = 16;
         g_media.snd_stereo = 1;
         g_media.snd_rate = 44100;
         g_media.snd_format = FOUR_CC("ima4");
       },
       "Movie: duration 1s", {"No Video", "", ""}, {"Audio:", "16 bit stereo samples"}, ""},
      {"an MPEG system stream",
       [] {
         // has_video stays 0 here. The MPEG flags alone must produce the video and audio lines.
         g_media.has_visual = g_media.mpeg_shown = 1;
         g_media.has_sound = g_media.mpeg_audio = 1;
         g_media.src_width = 352;
         g_media.src_height = 240;
       },
       "Movie: duration 0s", {"Video:", "352x240 pixels", "MPEG video"}, {"Audio:", "MPEG audio (copy only)"},
       "Media: MPEG"},
      {"sprites and text without video",
       [] {
         g_media.has_visual = g_media.has_sprites = g_media.has_text = 1;
         g_media.src_width = 100;
         g_media.src_height = 50;
       },
       "Movie: duration 0s", {"Video:", "100x50 pixels", "Sprite track"}, {"No Audio", ""}, "Media: Text, Sprites"},
  };
  for (const info_case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_media();
    c.setup();
    win_in_info_texts t;
    win_in_info(&t);
    EXPECT_STREQ(t.heading, c.heading);
    for (int i = 0; i < 3; ++i) EXPECT_STREQ(t.video[i], c.video[i]) << "video line " << i;
    for (int i = 0; i < 2; ++i) EXPECT_STREQ(t.sound[i], c.sound[i]) << "sound line " << i;
    EXPECT_STREQ(t.media, c.media);
  }
  // The compression line of a sound source names its codec.
  clear_media();
  g_media.has_sound = g_media.has_sound_info = 1;
  g_media.snd_format = FOUR_CC("ima4");
  win_in_info_texts t;
  win_in_info(&t);
  EXPECT_STREQ(t.sound[3], "IMA 4:1 compression");
  // A format without a name of its own is shown as its quoted four characters.
  g_media.snd_format = FOUR_CC("QDM2");
  win_in_info(&t);
  EXPECT_STREQ(t.sound[3], "'QDM2' compression");
  clear_media();
}

TEST(SourceWindowPanels, InOutBarUnderTheSlider) {
  // One slider and its in and out points. The slider runs from 24 to 324, so 300 pixels stand for
  // the whole duration: 1500 of 6000 lies at 24 + 75 = 99 and 4500 at 24 + 225 = 249.
  struct bar_case {
    const char* what;
    Rect slider;
    int32_t duration, in, out;
    bool drawn;
    SInt16 x_in, x_out;
  };
  const bar_case cases[] = {
      {"a quarter to three quarters", {100, 24, 110, 324}, 6000, 1500, 4500, true, 99, 249},
      {"the whole of a one-frame movie", {100, 24, 110, 324}, 60, 0, 60, true, 24, 324},
      {"a movie without duration (a still or an empty sound) has no bar", {100, 24, 110, 324}, 0, 0, 0, false, 0, 0},
      {"a slider without width has no bar", {100, 24, 110, 24}, 6000, 0, 6000, false, 0, 0},
  };
  for (const bar_case& c : cases) {
    SCOPED_TRACE(c.what);
    g_markers.in_point = c.in;
    g_markers.out_point = c.out;
    Rect r[3];
    ASSERT_EQ(markers_inout_rects(c.slider, c.duration, r), c.drawn);
    // The rectangles are not initialised, so they may be read just when the call says that it
    // filled them.
    if (!c.drawn) continue;
    EXPECT_EQ(r[0].left, c.x_in);
    EXPECT_EQ(r[0].right, c.x_out);
    EXPECT_EQ(r[0].top, c.slider.bottom);
    // The bar is 3 pixels high and hangs directly below the slider. The two end marks lie inside
    // it: one ends 2 pixels after the in point, the other starts 2 pixels before the out point.
    EXPECT_EQ(r[0].bottom, c.slider.bottom + 3);
    EXPECT_EQ(r[1].right, c.x_in + 2);
    EXPECT_EQ(r[2].left, c.x_out - 2);
  }
  // The in and out points are global, so they are put back for later tests.
  g_markers = markers_record{};
}

}  // namespace
