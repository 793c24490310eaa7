// The video compressor's set-up from the setting: mode and submode, the key-frame
// interval, the tolerance, the key/delta size ratio and the per-frame targets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backends/quicktime/qt_codecs.h"
#include "backends/quicktime/qt_vcompress.h"
#include "compress_fixture.h"
#include "platform/bytes.h"
#include "processing/video/video.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/report.h"

using namespace compress_test;

namespace {

// Each test prepares a job, adjusts the processing setting and only then runs the set-up, which
// derives `g_qt_vcomp` from that setting. Changes made after the set-up would not show in the
// values checked.
class vcompress_setup : public job_test {
 protected:
  void prepare(OSType codec, uint32_t data_rate, int fps = kFps) {
    job_options o;
    o.video_codec = codec;
    o.data_rate = data_rate;
    prepare_job(home.scratch(), o);
    // The rate is stored in ten-thousandths of a frame a second, so 15 becomes 150000.
    g_proc_setting.set_video_frame_rate(fps * 10000);
  }
};

struct target_case {
  const char* codec;
  int16_t tuning;
  uint32_t data_rate;
  int32_t key_interval;
  float size_ratio;
  int32_t key_target, delta_target;
};

// 184320 bytes a second at 15 frames a second is a budget of 12288 bytes a
// frame: one key frame and 14 delta frames 1/1.3 its size average it.
TEST_F(vcompress_setup, targets_share_the_budget_between_key_and_delta_frames) {
  // With a ratio of 1.3, 15 frames share 184320 bytes as one key frame plus 14 / 1.3 = 10.77
  // key-sized parts: 184320 / 11.77 gives 15661, and 15661 / 1.3 gives 12046, fractions dropped.
  // At a ratio of 1.0 every frame gets 12288. A tuning of -100 brings the ratio for cvid down to
  // 1.0, while +100 leaves it at 1.3. No data rate means targets of 0, though the ratio is still
  // set.
  const target_case cases[] = {
      {"cvid", 0, 184320, 15, 1.3f, 15661, 12046},
      {"mp4v", 0, 184320, 15, 1.0f, 12288, 12288},
      {"cvid", 100, 184320, 15, 1.3f, 15661, 12046},
      {"cvid", -100, 184320, 15, 1.0f, 12288, 12288},
      {"cvid", 0, 0, 15, 1.3f, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.codec) + " tuning " + std::to_string(c.tuning));
    prepare(bytes_get_u32be(c.codec), c.data_rate);
    g_proc_setting.set_comp_tuning(0, c.tuning);
    g_proc_setting.set_keyframe_interval(uint32_t(c.key_interval));
    qt_init_global_vars();
    const qt_vcomp_record& v = g_qt_vcomp;
    EXPECT_EQ(v.key_rate, c.key_interval);
    EXPECT_FLOAT_EQ(v.size_ratio, c.size_ratio);
    EXPECT_EQ(v.key_target, c.key_target);
    EXPECT_EQ(v.delta_target, c.delta_target);
  }
}

// A frame rate of 0 gives no budget rather than a division by it.
TEST_F(vcompress_setup, zero_frame_rate_gives_no_budget) {
  prepare(FOUR_CC("cvid"), 184320, 0);
  qt_init_global_vars();
  EXPECT_EQ(g_qt_vcomp.frame_secs, 0.0f);
  EXPECT_EQ(g_qt_vcomp.key_target, 0);
}

// Switching off the rate panel overrules the setting: the set-up writes mode and submode 1 back
// into the processing setting and ignores the 50000 asked for.
TEST_F(vcompress_setup, without_the_rate_limit_the_job_runs_basic_without_a_rate) {
  prepare(FOUR_CC("jpeg"), 50000);
  setting_set_enabled(5, 18, 0);
  g_proc_setting.set_comp_mode(3);
  g_proc_setting.set_comp_submode(3);
  qt_init_global_vars();
  EXPECT_EQ(g_proc_setting.comp_mode(), 1);
  EXPECT_EQ(g_proc_setting.comp_submode(), 1);
  EXPECT_EQ(g_qt_vcomp.data_rate, 0);
}

TEST_F(vcompress_setup, key_frames_follow_the_mode_and_the_codec) {
  // Mode 1 ignores the interval and gives 9999, mode 2 uses the interval, and mode 3 makes every
  // frame a key frame. An interval of 0, or a codec without delta frames such as jpeg, also ends
  // at a key rate of 1.
  struct key_case {
    const char* codec;
    int16_t mode;
    uint32_t interval;
    int32_t key_rate;
    bool temporal;
  } cases[] = {
      {"mp4v", 1, 10, 9999, true}, {"mp4v", 2, 15, 15, true}, {"mp4v", 3, 15, 1, false},
      {"jpeg", 2, 15, 1, false},   {"mp4v", 2, 0, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.codec) + " mode " + std::to_string(c.mode));
    prepare(bytes_get_u32be(c.codec), 0);
    g_proc_setting.set_keyframe_mode(c.mode);
    g_proc_setting.set_keyframe_interval(c.interval);
    qt_init_global_vars();
    EXPECT_EQ(g_qt_vcomp.key_rate, c.key_rate);
    EXPECT_EQ(g_qt_vcomp.temporal_q != 0, c.temporal) << "temporal quality 0: every frame a key frame";
  }
}

TEST_F(vcompress_setup, tolerance_and_the_sorenson_fallback) {
  prepare(FOUR_CC("SVQ1"), 50000);
  g_proc_setting.set_video_rate_tolerance(50);
  g_proc_setting.set_comp_mode(3);
  qt_init_global_vars();
  EXPECT_EQ(g_qt_vcomp.key_tolerance, 127);
  EXPECT_EQ(g_proc_setting.comp_mode(), 3) << "the Sorenson codec here takes custom settings";
  // A Sorenson codec of a version without custom settings (1.2) compresses in
  // the basic mode.
  prepare(FOUR_CC("SVQ1"), 50000);
  g_proc_setting.set_comp_mode(3);
  // The version is a global shared with later tests, so it is saved here and put back once the
  // fallback has been checked.
  const uint32_t installed = g_qt_vcodecs.svq_version;
  g_qt_vcodecs.svq_version = 0x00010002;
  qt_init_global_vars();
  EXPECT_EQ(g_proc_setting.comp_mode(), 1);
  g_qt_vcodecs.svq_version = installed;
  prepare(FOUR_CC("jpeg"), 50000);
  g_proc_setting.set_video_rate_tolerance(50);
  g_proc_setting.set_comp_mode(2);
  qt_init_global_vars();
  // The same tolerance of 50 that gave 127 for Sorenson gives 0 for jpeg.
  EXPECT_EQ(g_qt_vcomp.key_tolerance, 0);
  EXPECT_FLOAT_EQ(g_qt_vcomp.size_ratio, 1.0f);
}

TEST_F(vcompress_setup, an_unknown_mode_fails_the_set_up_with_its_message) {
  std::vector<std::string> messages;
  // The hook is a plain function pointer, so its lambda cannot capture the local vector; a static
  // pointer gives it a way there.
  static std::vector<std::string>* sink = nullptr;
  sink = &messages;
  // Starts from the current hooks so that only the message box is replaced.
  report_hooks rh = report_get_hooks();
  rh.message_box = [](const char* text, const char*) { sink->push_back(text); };
  report_set_hooks(&rh);
  prepare(FOUR_CC("jpeg"), 50000);
  g_proc_setting.set_comp_mode(7);
  EXPECT_EQ(qt_vcompress_setup(), -999);
  // The hooks are dropped before the ASSERT, which may leave the test early, since `sink` points
  // at a vector that dies with this function.
  report_set_hooks(nullptr);
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(messages.back().find("Unable to set QuickTime compression parameters."), std::string::npos);
  qt_vcompress_teardown();
}

// The first frame counts no more than the per-frame budget in the engine's
// statistics, however large it is.
TEST_F(vcompress_setup, a_large_first_frame_counts_as_the_budget) {
  // 15000 bytes a second at 15 frames a second is a budget of 1000 bytes a frame, far less than an
  // uncompressed frame needs. The cap touches only the count handed back: `frame_size` keeps the
  // true size.
  prepare(FOUR_CC("raw "), 15 * 1000);
  ASSERT_EQ(qt_vcompress_setup(), noErr);
  draw_pattern(g_vid_out_frame, 0);
  SInt32 bytes = 0;
  ASSERT_EQ(qt_vcompress_sequence_frame(&bytes), noErr);
  EXPECT_EQ(g_qt_vcomp.frame_size, kW * kH * 3);
  EXPECT_EQ(bytes, 1000);
  SInt32 second = 0;
  draw_pattern(g_vid_out_frame, 1);
  ASSERT_EQ(qt_vcompress_sequence_frame(&second), noErr);
  EXPECT_EQ(second, kW * kH * 3) << "later frames count whole";
  EXPECT_EQ(qt_vcompress_teardown(), noErr);
}

}  // namespace
