/*
 * Drives video_preflight, video_start and video_close on a faked 320 x 240 source stored at 160 x
 * 120. Input and results pass through globals: a test alters g_vid_job, g_proc_setting, g_prefs or
 * the panel switches, runs the preflight and reads the same globals back. The order of calls
 * matters: the preflight settles whether the job has video and which depth holds, video_start
 * makes the buffers from that, and video_close frees them. Since this state outlives a single run,
 * the tests that walk a table of formats call SetUp again for each row.
 */
#include <gtest/gtest.h>

#include "processing/video/video.h"
#include "video_chain_util.h"

using namespace vtest;

namespace {

class Preflight : public ::testing::Test {
 protected:
  void SetUp() override { job_setup(320, 240, 160, 120); }
  // video_close leaves the preview frames standing, so vid_disp_buff(false) has to follow it. Both
  // also run after tests that never started the video.
  void TearDown() override {
    video_close();
    vid_disp_buff(false);
  }
  int16_t preflight() { return video_preflight(&needed); }
  uint32_t needed = 0;
  Reports reports;
};

}  // namespace

// A job without video is not an error: each row returns 0 and differs only in video_active.
TEST_F(Preflight, DecidesWhetherTheJobHasVideo) {
  struct Case {
    const char* name;
    uint8_t format;
    std::function<void()> change;
    bool active;
  } cases[] = {
      {"movie with a processed video track", 1, [] {}, true},
      {"no visual source", 1, [] { g_vid_job.has_visual = 0; }, false},
      {"output without video", 1, [] { g_vid_job.output_has_video = 0; }, false},
      {"AIFF", 201, [] {}, false},
      {"video track copied, not processed", 1, [] { g_proc_setting.set_track_mode_video(1); },
       false},
      {"video panel off", 1, [] { setting_set_enabled(2, 2, 0); }, false},
      {"text track processed", 1,
       [] {
         // With the video panel off this row would be inactive like the one before it; a processed
         // text track is enough to make the job need video frames again.
         setting_set_enabled(2, 2, 0);
         setting_set_enabled(2, 4, 1);
         g_proc_setting.set_track_mode_text(2);
         g_vid_job.has_text = 1;
       },
       true},
      {"AVI", 9, [] {}, true},
  };
  for (const Case& c : cases) {
    // The framework runs SetUp once for the test, not once for a row. Without this call has_visual
    // = 0 from the second row would carry over into the later ones.
    SetUp();
    g_proc_setting.set_output_format(c.format);
    c.change();
    EXPECT_EQ(preflight(), 0) << c.name;
    EXPECT_EQ(g_vid_job.video_active != 0, c.active) << c.name;
  }
}

TEST_F(Preflight, InvalidNumericCropIsRefusedWithItsMessage) {
  setting_set_enabled(3, 1, 1);
  g_proc_setting.set_crop_mode(2);
  // The rectangle holds margins, not edges: the left edge lies at 200 and the right edge at 320 -
  // 200 = 120.
  g_proc_setting.set_crop_rect(Rect{0, 200, 0, 200});  // left beyond right
  EXPECT_EQ(preflight(), kErrAlreadyReported);
  ASSERT_EQ(reports.texts.size(), 1u);
  // rfind with position 0 tests for a prefix, so text after the sentence does not matter.
  EXPECT_EQ(reports.texts[0].rfind("Your cropping setting is invalid! Re-check before compressing.", 0),
            0u);
}

TEST_F(Preflight, StoredSizeWithoutAreaIsRefused) {
  // Left equal to right passes the crop check; without the image size panel the
  // frame then has no width.
  setting_set_enabled(3, 1, 1);
  setting_set_enabled(3, 2, 0);
  g_proc_setting.set_crop_mode(2);
  // The margins meet in the middle: left edge 160, right edge 320 - 160 = 160, so the width is 0.
  g_proc_setting.set_crop_rect(Rect{0, 160, 0, 160});
  // Both records get the same margins, so the outcome does not depend on which one the crop is
  // worked out from.
  g_curr_setting.set_crop_mode(2);
  g_curr_setting.set_crop_rect(Rect{0, 160, 0, 160});
  g_vid_job.source_window_open = 1;
  g_vid_job.item_has_setting_name = 1;
  EXPECT_EQ(preflight(), kErrAlreadyReported);
  EXPECT_EQ(reports.texts.size(), 1u);
}

TEST_F(Preflight, EstimateAddsTheBuffersTheJobMakes) {
  // 320 x 240 source, 160 x 120 stored, depth 32, after frame left out.
  ASSERT_EQ(preflight(), 0);
  // Two work frames of the source's size at 4 bytes a pixel: 2 x 4 x 76800 = 614400 bytes.
  EXPECT_EQ(needed, 8u * 320 * 240);
  g_prefs.minimize_preview = 0;
  g_proc_setting.set_video_depth(8);
  g_proc_setting.set_dither_mode(4);
  g_proc_setting.set_scale_method(3);
  ASSERT_EQ(preflight(), 0);
  uint32_t S = 160 * 120;
  // With S = 19200 the added terms are 8 x S = 153600, then 153600 for source width by stored
  // height at 4 bytes, then 112000, which makes 1033600. The first term appears once although this
  // is the second run, so the estimate starts from zero on each call.
  EXPECT_EQ(needed, 8u * 320 * 240 + S + 3 * S + 4 * S + 4 * 320 * 120 + 400 * 160 + 400 * 120);
}

// The preflight corrects g_proc_setting in place: 0 palette colours become 2, and a fade time is
// kept only where its switch is on, so the 5000 survives for the fade out but not for the fade in.
TEST_F(Preflight, WritesTheWorkingSetting) {
  g_proc_setting.set_palette_colors(0);
  g_proc_setting.set_vfade_in(0);
  g_proc_setting.set_vfade_in_secs(5000);
  g_proc_setting.set_vfade_out(1);
  g_proc_setting.set_vfade_out_secs(5000);
  g_proc_setting.set_hold_last_secs(5000);
  g_proc_setting.set_output_format(101);
  ASSERT_EQ(preflight(), 0);
  EXPECT_EQ(g_proc_setting.palette_colors(), 2);
  EXPECT_EQ(g_proc_setting.vfade_in_secs(), 0);
  EXPECT_EQ(g_proc_setting.vfade_out_secs(), 5000);
  EXPECT_EQ(g_proc_setting.hold_last_secs(), 0);
  EXPECT_EQ(g_proc_setting.video_codec(), FOUR_CC("jpeg"));
  EXPECT_EQ(g_proc_setting.video_codec_maker(), FOUR_CC("appl"));
}

// The GIF settings store 256 with the depth panel off: no such depth is made, the
// frames stay full colour.
TEST_F(Preflight, ADepthWhosePanelIsOffIsNotInForce) {
  setting_set_enabled(5, 3, 0);
  g_proc_setting.set_output_format(102);
  g_proc_setting.set_video_depth(256);
  ASSERT_EQ(preflight(), 0);
  EXPECT_EQ(g_proc_setting.video_depth(), 32);
  EXPECT_EQ(g_vid_low_depth, 0);
  SetUp();
  g_proc_setting.set_video_depth(8);  // panel on: the depth holds
  ASSERT_EQ(preflight(), 0);
  EXPECT_EQ(g_proc_setting.video_depth(), 8);
}

TEST_F(Preflight, OutputsWithoutDepthChoiceTakeThirtyTwoBits) {
  struct Case {
    uint8_t format;
    // The answer the hook gives for panel (5, 3). It decides for format 6, where depth 8 holds
    // only with the panel on; format 1 keeps its 8 although the hook says no.
    bool depth_panel;
    int16_t depth;
  } cases[] = {{2, false, 32}, {6, false, 32}, {6, true, 8}, {1, false, 8}};
  // Static, so that the hook's lambda can read it without capturing anything.
  static bool panel;
  for (const Case& c : cases) {
    SetUp();
    panel = c.depth_panel;
    g_vid_hooks.qt_export_panel_enabled = [](int16_t g, int16_t p) { return panel && g == 5 && p == 3; };
    g_proc_setting.set_output_format(c.format);
    g_proc_setting.set_video_depth(8);
    ASSERT_EQ(preflight(), 0);
    EXPECT_EQ(g_proc_setting.video_depth(), c.depth) << int(c.format);
  }
}

// The source's open sets the crop (each source its own); without a Source window
// to ask again, the preflight keeps it rather than dropping it for the whole frame.
TEST_F(Preflight, CropMadeByTheSourcesOpenIsKeptWithoutASourceWindow) {
  g_vid_job.source_window_open = 0;
  g_crop_rect = Rect{5, 5, 50, 50};
  ASSERT_EQ(preflight(), 0);
  // Had the crop been dropped, these edges would be those of the whole frame, 320 and 240.
  EXPECT_EQ(g_crop_rect.right, 50);
  EXPECT_EQ(g_crop_rect.bottom, 50);
}

// ---------------------------------------------------------------------------
// Start, buffers and close

TEST_F(Preflight, StartMakesTheBuffersAndCloseFreesThem) {
  // A depth below 32 calls for the dither frame, which has the stored width of 160, while the work
  // frames keep the source's 320.
  g_proc_setting.set_video_depth(16);
  g_prefs.minimize_preview = 0;
  g_vid_preview_open = 1;
  ASSERT_EQ(preflight(), 0);
  ASSERT_EQ(video_start(), 0);
  EXPECT_EQ(g_vid_state, 1);
  ASSERT_NE(g_vid_work_a, nullptr);
  EXPECT_EQ(g_vid_work_a->portRect.right, 320);
  EXPECT_EQ(gworld_get_width(g_vid_work_b), 320);
  EXPECT_EQ(g_vid_cur_frame, g_vid_work_a);
  ASSERT_NE(g_vid_dither_frame, nullptr);
  EXPECT_EQ(g_vid_dither_frame->portRect.right, 160);
  ASSERT_NE(g_vid_after_frame, nullptr);
  ASSERT_NE(g_vid_preview_frame_a, nullptr);
  EXPECT_EQ(video_close(), 0);
  EXPECT_EQ(g_vid_state, 0);
  EXPECT_EQ(g_vid_work_a, nullptr);
  EXPECT_EQ(g_vid_dither_frame, nullptr);
  EXPECT_EQ(g_vid_after_frame, nullptr);
  EXPECT_NE(g_vid_preview_frame_a, nullptr);  // kept for the preview window
  vid_disp_buff(false);
  EXPECT_EQ(g_vid_preview_frame_a, nullptr);
  // Cleared by hand, because this fixture's TearDown does not reset it.
  g_vid_preview_open = 0;
}

TEST_F(Preflight, AfterFrameByOutput) {
  // Format 1 has the after frame unless the preview is minimized, and format 6 goes without it
  // either way the first rows are read. In format 2 the player level decides: 6 gets the frame, 5
  // does not.
  struct Case {
    uint8_t format;
    int8_t level;
    uint8_t surestream;
    bool minimize, made;
  } cases[] = {{1, 6, 1, false, true}, {1, 6, 1, true, false}, {6, 6, 1, false, false},
               {2, 6, 0, false, true},  // RV20 is not RV10
               {2, 5, 0, false, false}, {2, 5, 1, true, false}};
  for (const Case& c : cases) {
    SetUp();
    g_proc_setting.set_output_format(c.format);
    g_proc_setting.set_rm_player_level(c.level);
    g_proc_setting.set_rm_surestream(c.surestream);
    g_prefs.minimize_preview = c.minimize;
    ASSERT_EQ(preflight(), 0);
    ASSERT_EQ(video_start(), 0);
    EXPECT_EQ(g_vid_after_frame != nullptr, c.made) << int(c.format) << "/" << int(c.level);
    // Frees this row's buffers before the next video_start; TearDown comes only after the last
    // row.
    video_close();
  }
}

TEST_F(Preflight, UnknownBlurKindRunsNoBlur) {
  setting_set_enabled(3, 6, 1);
  // A kind that no blur answers to must let the frame through without an error or a message.
  g_proc_setting.set_blur_kind(5);
  ASSERT_EQ(preflight(), 0);
  ASSERT_EQ(video_start(), 0);
  job_frame_begin();
  EXPECT_EQ(vid_process_1frame_do(), 0);
  EXPECT_TRUE(reports.texts.empty());
}

TEST_F(Preflight, LastFrame) {
  vid_job_info& j = g_vid_job;
  j.movie_in_timescale = 600;
  j.movie_out_timescale = 600;
  j.movie_in_duration = 6000;
  j.movie_out_duration = 6000;
  // A frame is last when one more frame reaches the end of the input or of the output. 5000 + 40
  // falls short of 6000, 5960 + 40 just reaches it, and 5970 + 40 passes it.
  j.out_frame_duration = 40;
  j.in_curr_time = 5000;
  j.out_curr_time = 5000;
  EXPECT_FALSE(vid_is_last_frame());
  j.in_curr_time = 5960;
  EXPECT_TRUE(vid_is_last_frame());
  // Puts the input back at the start, so that the output time alone has to give the answer.
  j.in_curr_time = 0;
  j.out_curr_time = 5970;
  EXPECT_TRUE(vid_is_last_frame());
}

TEST_F(Preflight, VideoOffMakesNothing) {
  g_vid_job.has_visual = 0;
  ASSERT_EQ(preflight(), 0);
  // Start and close both return 0 with video off, so a caller need not ask first.
  EXPECT_EQ(video_start(), 0);
  EXPECT_EQ(g_vid_work_a, nullptr);
  EXPECT_EQ(g_vid_state, 0);
  EXPECT_EQ(video_close(), 0);
}
