// The data-rate queue: its sizing and growth, the bytes of the last second, the
// one-second window with its estimate while less than a second exists, and the
// stretching of a frame that does not fit.
#include <gtest/gtest.h>

#include <bit>

#include "backends/quicktime/qt_queue.h"
#include "backends/quicktime/qt_vcompress.h"
#include "engine/media.h"
#include "platform/bytes.h"
#include "platform/toolbox/memory.h"
#include "settings/setting_record.h"

namespace {

class rate_queue : public ::testing::Test {
 protected:
  void SetUp() override {
    g_qt_vcomp = qt_vcomp_record{};
    g_qt_vcomp.frame_rate = 15 << 16;
    g_qt_vcomp.frame_secs = 1.0f / 15;
    g_qt_vcomp.key_rate = 1;
    g_time = time_record{};
    g_time.in.timescale = 600;
    g_time.in.duration = 6000;  // ten seconds
    g_proc_setting.set_video_fixed_durations(0);
  }
  void TearDown() override { qt_dispose_queue(); }

  // Frames of `size` bytes and `secs` each, written as the compressor writes them.
  void add(int count, int32_t size, float secs, bool key = true) {
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(qt_update_queue(size, secs, key ? 0 : 200), noErr);
      ++g_qt_vcomp.queue_index;
    }
  }
};

TEST_F(rate_queue, is_sized_for_the_whole_input_and_grows_by_ten_seconds) {
  ASSERT_EQ(qt_create_queue(), noErr);
  EXPECT_EQ(GetHandleSize(g_qt_vcomp.queue), (10 * 15 + 5) * 24);
  EXPECT_EQ(g_qt_vcomp.queue_index, 0);
  add(153, 100, 1.0f / 15);
  EXPECT_EQ(GetHandleSize(g_qt_vcomp.queue), 3720) << "index 152 still fits";
  add(1, 100, 1.0f / 15);
  EXPECT_EQ(GetHandleSize(g_qt_vcomp.queue), 3720 + 3600) << "index 153 makes it grow";
}

TEST_F(rate_queue, counts_whole_seconds_of_the_input) {
  g_time.in.duration = 1740;  // 2.9 seconds
  ASSERT_EQ(qt_create_queue(), noErr);
  EXPECT_EQ(GetHandleSize(g_qt_vcomp.queue), (2 * 15 + 5) * 24);
}

// A frame rate of 0 sizes five entries and still grows, so that writing never
// runs past the handle.
TEST_F(rate_queue, zero_frame_rate_still_makes_room) {
  g_qt_vcomp.frame_rate = 0;
  ASSERT_EQ(qt_create_queue(), noErr);
  add(40, 100, 0.1f);
  EXPECT_GE(GetHandleSize(g_qt_vcomp.queue), 41 * 24);
  EXPECT_EQ(qt_vcompress_last_second_bytes(), 1000);
}

TEST_F(rate_queue, without_a_queue_writes_nothing_and_reads_fail) {
  EXPECT_EQ(qt_update_queue(1, 1.0f, 0), noErr);
  EXPECT_EQ(qt_read_queue(nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(qt_queue_window_bytes(), -1);
  EXPECT_EQ(qt_grow_queue(), -1);
}

TEST_F(rate_queue, keeps_fields_asked_to_be_kept) {
  ASSERT_EQ(qt_create_queue(), noErr);
  ASSERT_EQ(qt_update_queue(500, 0.25f, 0), noErr);
  ASSERT_EQ(qt_update_queue(-1, -1.0f, 7), noErr);
  int32_t size = 0;
  float secs = 0;
  uint8_t key = 9;
  ASSERT_EQ(qt_read_queue(&size, &secs, &key), noErr);
  EXPECT_EQ(size, 500);
  EXPECT_FLOAT_EQ(secs, 0.25f);
  EXPECT_EQ(key, 0);
  // Little-endian in the handle, as the resume block stores it.
  const auto* e = reinterpret_cast<const uint8_t*>(*g_qt_vcomp.queue);
  EXPECT_EQ(bytes_get_u32le(e), 500u);
  EXPECT_EQ(std::bit_cast<float>(bytes_get_u32le(e + 4)), 0.25f);
}

struct last_second_case {
  int frames;
  int32_t expected;
};

TEST_F(rate_queue, last_second_bytes_cover_one_second_of_frames) {
  const last_second_case cases[] = {{5, 5000}, {15, 15000}, {40, 15000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    ASSERT_EQ(qt_create_queue(), noErr);
    add(c.frames, 1000, 1.0f / 15);
    EXPECT_EQ(qt_vcompress_last_second_bytes(), c.expected);
    qt_dispose_queue();
  }
}

// After 5 key frames of 1000 bytes at 15 frames a second the second is
// estimated as the average key frame times the frame rate.
TEST_F(rate_queue, window_is_estimated_while_less_than_a_second_exists) {
  ASSERT_EQ(qt_create_queue(), noErr);
  add(5, 1000, 1.0f / 15);
  ASSERT_EQ(qt_update_queue(1000, 1.0f / 15, 0), noErr);
  EXPECT_EQ(qt_queue_window_bytes(), 15000);
}

TEST_F(rate_queue, window_estimate_mixes_key_and_delta_frames) {
  g_qt_vcomp.key_rate = 5;
  g_qt_vcomp.temporal_q = 512;
  ASSERT_EQ(qt_create_queue(), noErr);
  add(1, 3000, 1.0f / 15, true);
  add(3, 1000, 1.0f / 15, false);
  ASSERT_EQ(qt_update_queue(1000, 1.0f / 15, 200), noErr);
  // kf 0.2: 15 x (0.2 x 3000 + 0.8 x 1000) = 21000.
  EXPECT_NEAR(qt_queue_window_bytes(), 21000, 1);
}

TEST_F(rate_queue, window_at_the_first_frame_is_the_data_rate) {
  g_qt_vcomp.data_rate = 12345;
  ASSERT_EQ(qt_create_queue(), noErr);
  ASSERT_EQ(qt_update_queue(999, 1.0f / 15, 0), noErr);
  EXPECT_EQ(qt_queue_window_bytes(), 12345);
}

// With frames of 0.4 second the window holds the current frame, the previous
// one and half of the one before.
TEST_F(rate_queue, window_counts_only_the_part_of_a_frame_inside_the_second) {
  ASSERT_EQ(qt_create_queue(), noErr);
  add(1, 1000, 0.4f);
  add(1, 2000, 0.4f);
  add(1, 4000, 0.4f);
  ASSERT_EQ(qt_update_queue(8000, 0.4f, 0), noErr);
  EXPECT_NEAR(qt_queue_window_bytes(), 8000 + 4000 + 1000, 2);
}

// At input time 0.5 s with a data rate of 10000 the budget is 5000 less the
// frames before; a frame of 8000 after 2000 bytes is paid at the data rate.
TEST_F(rate_queue, a_frame_that_does_not_fit_is_lengthened) {
  g_qt_vcomp.data_rate = 10000;
  g_time.in.curr_time = 300;
  ASSERT_EQ(qt_create_queue(), noErr);
  add(2, 1000, 1.0f / 15);
  ASSERT_EQ(qt_update_queue(8000, 1.0f / 15, 0), noErr);
  qt_queue_stretch_duration();
  float secs = 0;
  ASSERT_EQ(qt_read_queue(nullptr, &secs, nullptr), noErr);
  EXPECT_NEAR(secs, 0.5f, 1e-4);
}

struct stretch_case {
  const char* what;
  int32_t data_rate;
  int32_t now;  // input time, 600ths
  int before;   // frames of 500 bytes before this one
  int32_t size;
};

// A frame that fits, and any frame without a data rate, keeps its duration.
TEST_F(rate_queue, a_frame_that_fits_keeps_its_duration) {
  const stretch_case cases[] = {{"fits", 10000, 1200, 14, 600}, {"no data rate", 0, 1200, 0, 80000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_qt_vcomp.data_rate = c.data_rate;
    g_time.in.curr_time = c.now;
    ASSERT_EQ(qt_create_queue(), noErr);
    add(c.before, 500, 1.0f / 15);
    ASSERT_EQ(qt_update_queue(c.size, 1.0f / 15, 0), noErr);
    qt_queue_stretch_duration();
    float secs = 0;
    ASSERT_EQ(qt_read_queue(nullptr, &secs, nullptr), noErr);
    EXPECT_NEAR(secs, 1.0f / 15, 1e-6);
    qt_dispose_queue();
  }
}

}  // namespace
