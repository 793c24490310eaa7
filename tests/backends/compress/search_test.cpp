// The pieces of the rate control that are pure arithmetic: the quality curve,
// the rangefinder's brackets and interpolation, and the VBR optimiser's plans,
// as tables of the cases that matter.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "backends/quicktime/qt_queue.h"
#include "backends/quicktime/qt_rangefinder.h"
#include "backends/quicktime/qt_vbr.h"
#include "backends/quicktime/qt_vcompress.h"
#include "platform/bytes.h"
#include "platform/toolbox/memory.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/util/dec4.h"

namespace {

TEST(quality_curve, maps_positions_to_qualities) {
  struct row {
    int32_t x;
    float e;
    CodecQ q;
  };
  const row rows[] = {
      {750, 1.0f, 512}, {750, 2.0f, 137},  {750, 0.5f, 936},  {1500, 1.0f, 1024}, {1500, 2.0f, 1024},
      {1500, 0.5f, 1024}, {1, 1.0f, 1},    {1, 2.0f, 1},      {0, 1.0f, 1},       {3000, 1.0f, 1024},
      {375, 1.0f, 256}, {750, 0.0f, 512},  {750, -1.0f, 512},
  };
  for (const row& r : rows) EXPECT_EQ(qt_quality_curve(r.x, r.e), r.q) << r.x << " at " << r.e;
}

// Each case starts a search and feeds it data points; the last suggestion and
// the result are checked.
TEST(rangefinder, brackets_and_interpolates) {
  rangefinder_set_range(1, 1500);
  {  // history gives hints only
    const int32_t h[] = {700, 900, 800, 0, 5};
    rangefinder_start(5000, h, 10);
    EXPECT_EQ(g_rangefinder.low_x, 700);
    EXPECT_EQ(g_rangefinder.high_x, 900);
    EXPECT_FALSE(g_rangefinder.low_valid || g_rangefinder.high_valid);
    EXPECT_EQ(g_rangefinder.tries_left, 15);
  }
  {  // no history: the whole range
    rangefinder_start(5000, nullptr, 0);
    EXPECT_EQ(g_rangefinder.low_x, 1);
    EXPECT_EQ(g_rangefinder.high_x, 1500);
  }
  {  // interpolation between 600 (4000 bytes) and 900 (8000 bytes) toward 5000
    rangefinder_start(5000, nullptr, 0);
    EXPECT_EQ(rangefinder_add_datapoint(600, 4000), kRangeGoOn);
    EXPECT_EQ(rangefinder_add_datapoint(900, 8000), kRangeGoOn);
    int32_t x = 900;
    EXPECT_EQ(rangefinder_suggest_point(&x, 8000), kRangeGoOn);
    EXPECT_EQ(x, 675);
  }
  {  // adjacent bounds: one more try at the lower one, then done
    rangefinder_start(5000, nullptr, 0);
    rangefinder_add_datapoint(700, 4000);
    rangefinder_add_datapoint(701, 6000);
    int32_t x = 701;
    EXPECT_EQ(rangefinder_suggest_point(&x, 6000), kRangeGoOn);
    EXPECT_EQ(x, 700);
    EXPECT_EQ(rangefinder_suggest_point(&x, 4000), kRangeDone);
    EXPECT_EQ(x, 700);
  }
  {  // too large even at the bottom
    rangefinder_start(5000, nullptr, 0);
    rangefinder_add_datapoint(1, 9000);
    int32_t x = 1;
    EXPECT_EQ(rangefinder_suggest_point(&x, 9000), kRangeAtBottom);
    EXPECT_EQ(x, 1);
  }
  {  // too small even at the top
    rangefinder_start(5000, nullptr, 0);
    rangefinder_add_datapoint(1500, 100);
    int32_t x = 1500;
    EXPECT_EQ(rangefinder_suggest_point(&x, 100), kRangeAtTop);
    EXPECT_EQ(x, 1500);
  }
  {  // outside the range nothing changes
    rangefinder_start(5000, nullptr, 0);
    EXPECT_EQ(rangefinder_add_datapoint(0, 10), kRangeBelow);
    EXPECT_EQ(rangefinder_add_datapoint(1501, 10), kRangeAbove);
    EXPECT_EQ(g_rangefinder.current_x, 0);
  }
  {  // the target itself
    rangefinder_start(5000, nullptr, 0);
    EXPECT_EQ(rangefinder_add_datapoint(800, 5000), kRangeDone);
    int32_t x = 800;
    EXPECT_EQ(rangefinder_suggest_point(&x, 5000), kRangeDone);
  }
  {  // a hint above the current point is tried next
    const int32_t h[] = {300, 1200, 0};
    rangefinder_start(5000, h, 3);
    rangefinder_add_datapoint(750, 3000);
    int32_t x = 750;
    EXPECT_EQ(rangefinder_suggest_point(&x, 3000), kRangeGoOn);
    EXPECT_EQ(x, 1200);
  }
}

// Whatever the sizes, a search ends: fifteen suggestions at most.
TEST(rangefinder, never_suggests_a_sixteenth_time) {
  rangefinder_set_range(1, 1500);
  rangefinder_start(5000, nullptr, 0);
  int32_t x = 750, suggestions = 0;
  // Sizes that jump about the target without ever meeting it.
  for (int i = 0; i < 100; ++i) {
    const int32_t size = (i % 2) ? 5001 + x : 4999 - x / 2;
    if (rangefinder_add_datapoint(x, size) != kRangeGoOn) break;
    if (rangefinder_suggest_point(&x, size) != kRangeGoOn) break;
    ++suggestions;
    ASSERT_GE(x, 1);
    ASSERT_LE(x, 1500);
  }
  EXPECT_LE(suggestions, 15);
}

}  // namespace

namespace {

// A queue of analysed frames for the optimiser, and the setting it plans for.
class vbr_plan : public ::testing::Test {
 protected:
  void SetUp() override {
    if (g_panel_list.count == 0) panel_list_register_all();
    set_curr_deflt();
    setting_copy_to_proc();
    setting_set_enabled(9, 4, 0);
    g_proc_setting.set_video_frame_rate(float_to_dec4(10.0f));
    g_proc_setting.set_video_data_rate(10000);
    g_proc_setting.set_vbr_optimize(0);
  }
  void TearDown() override {
    qt_dispose_queue();
    g_qt_vcomp = qt_vcomp_record{};
  }
  void fill(const std::vector<uint32_t>& sizes) {
    qt_dispose_queue();
    g_qt_vcomp.queue = NewHandleClear(Size(sizes.size() + 5) * kRateQueueEntrySize);
    for (size_t i = 0; i < sizes.size(); ++i) {
      uint8_t* e = reinterpret_cast<uint8_t*>(*g_qt_vcomp.queue) + i * kRateQueueEntrySize;
      bytes_put_u32le(e, sizes[i]);
      bytes_put_u32le(e + 4, std::bit_cast<uint32_t>(0.1f));
    }
    g_qt_vcomp.queue_index = int32_t(sizes.size());
  }
  uint32_t at(size_t i) const {
    return bytes_get_u32le(reinterpret_cast<const uint8_t*>(*g_qt_vcomp.queue) + i * kRateQueueEntrySize);
  }
};

// Constant frames come out at the rate's share each, except the first, raised by
// half before the normalisation, and its neighbours, which give a little back.
TEST_F(vbr_plan, constant_frames_become_the_rates_share) {
  fill(std::vector<uint32_t>(300, 700));
  ASSERT_EQ(qt_super_optimize_queue(), noErr);
  EXPECT_EQ(g_qt_vcomp.queue_index, 0) << "the compression pass reads the plan from its start";
  EXPECT_NEAR(at(0), 1500, 40);
  EXPECT_LT(at(10), 1000u);
  for (size_t i = 60; i < 300; ++i) EXPECT_NEAR(at(i), 1000, 1) << i;
}

// A movie shorter than ten seconds is one window: sizes keep their proportions
// and average the rate.
TEST_F(vbr_plan, short_movie_is_normalised_as_a_whole) {
  g_proc_setting.set_hiq_first(1);
  setting_set_enabled(9, 4, 1);  // the first frame is not raised before
  fill({100, 300, 100, 300, 100, 300, 100, 300, 100, 300});
  ASSERT_EQ(qt_vbr_normalize(), noErr);
  EXPECT_EQ(at(0), 500u);
  EXPECT_EQ(at(1), 1500u);
}

// A one-second window of 150,000 bytes against a peak of 100,000: the frames of
// its last half second lose two thirds each; the bytes removed are spread over
// every frame but the first.
TEST_F(vbr_plan, peaks_are_cut_and_their_bytes_spread) {
  g_proc_setting.set_vbr_param(100000);
  std::vector<uint32_t> sizes(20, 15000);
  fill(sizes);
  int32_t surplus = 0;
  // Frame 9 closes the first full second (entry 0 counts as one average frame).
  g_qt_vcomp.queue_index = 10;
  ASSERT_EQ(qt_vbr_trim_peaks(&surplus), noErr);
  EXPECT_EQ(at(0), 15000u);
  EXPECT_GT(surplus, 0);
  EXPECT_LT(at(9), 15000u);
  const uint32_t before = at(3);
  ASSERT_EQ(qt_vbr_spread_surplus(surplus), noErr);
  EXPECT_EQ(at(3), before + uint32_t(surplus / 10));
  EXPECT_EQ(at(0), 15000u) << "the first frame gains nothing";
}

TEST_F(vbr_plan, the_first_cut_takes_two_thirds) {
  g_proc_setting.set_video_frame_rate(float_to_dec4(2.0f));
  g_proc_setting.set_video_data_rate(20000);
  g_proc_setting.set_vbr_param(100000);
  // Frame 1 closes a window of frames 0 (counted as 10,000) and 1 (140,000).
  fill({5000, 140000});
  int32_t surplus = 0;
  ASSERT_EQ(qt_vbr_trim_peaks(&surplus), noErr);
  EXPECT_NEAR(double(at(1)), 140000.0 / 3, 2);
}

// Far over the peak the cut stops short of the whole frame instead of wrapping.
TEST_F(vbr_plan, a_cut_never_takes_more_than_the_frame) {
  g_proc_setting.set_vbr_param(1000);
  fill(std::vector<uint32_t>(30, 50000));
  int32_t surplus = 0;
  ASSERT_EQ(qt_vbr_trim_peaks(&surplus), noErr);
  for (size_t i = 1; i < 30; ++i) EXPECT_LE(at(i), 50000u) << i;
}

// Without the peak switch nothing is cut; with the high-quality frames both ends
// are doubled after the cycles.
TEST_F(vbr_plan, switches_of_the_setting) {
  g_proc_setting.set_vbr_param(1);
  fill(std::vector<uint32_t>(50, 1000));
  ASSERT_EQ(qt_super_optimize_queue(), noErr);
  EXPECT_GT(at(30), 900u) << "no peak trimming without vbr_optimize";
  setting_set_enabled(9, 4, 1);
  g_proc_setting.set_hiq_first(1);
  g_proc_setting.set_hiq_last(1);
  g_proc_setting.set_vbr_param(1000000);
  g_proc_setting.set_vbr_optimize(1);
  fill(std::vector<uint32_t>(50, 1000));
  ASSERT_EQ(qt_super_optimize_queue(), noErr);
  EXPECT_EQ(at(0), 2000u);
  EXPECT_EQ(at(49), 2000u);
  EXPECT_EQ(at(25), 1000u);
}

// Nothing to divide by: no frames, no frame rate, no data rate.
TEST_F(vbr_plan, empty_or_rateless_queues_keep_their_sizes) {
  fill({});
  EXPECT_EQ(qt_super_optimize_queue(), noErr);
  g_proc_setting.set_video_frame_rate(0);
  fill({400, 800});
  EXPECT_EQ(qt_vbr_normalize(), noErr);
  EXPECT_EQ(at(1), 800u);
  g_proc_setting.set_video_frame_rate(float_to_dec4(10.0f));
  g_proc_setting.set_video_data_rate(0);
  EXPECT_EQ(qt_vbr_normalize(), noErr);
  EXPECT_EQ(at(1), 800u);
}

}  // namespace
