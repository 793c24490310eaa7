// Time accounting: ticks per category for a scripted sequence, the rate and the
// time remaining, and the progress record's file form.
#include <gtest/gtest.h>

#include <cstring>

#include "batch_engine_state.h"
#include "engine/media.h"
#include "engine/perform.h"
#include "platform/bytes.h"

namespace {

// Scripted time in ticks. It moves only when a test adds to it, so the sums can be checked exactly
// and do not depend on the speed of the machine.
UInt32 g_now = 0;
UInt32 scripted_clock() { return g_now; }

class Perform : public ::testing::Test {
 protected:
  // The clock is replaced before the reset, so everything a test measures is in scripted ticks. It
  // starts at 1000, not 0, so a sum that took the clock's reading in place of a difference would
  // stand out.
  void SetUp() override {
    perform_set_clock(scripted_clock);
    g_now = 1000;
    g_progress = progress_record{};
    g_time = time_record{};
    g_test_engine = batch_test_engine{};
    perform_reset();
  }
  void TearDown() override {
    // The clock is shared by the whole process, so the scripted one must not stay installed after
    // the test.
    perform_set_clock(nullptr);
    g_test_engine = batch_test_engine{};
  }
  static SInt32 ticks(SInt16 c) { return g_progress.categories[c].ticks; }
};

TEST_F(Perform, ScriptedSequenceSumsEachCategoryAndTotalOnce) {
  // One category runs at a time. Starting the next books the elapsed ticks to the one before, so
  // no stop is needed in between.
  perform_start(kPerfRead);
  g_now += 10;
  perform_start(kPerfFilter);  // closes Read
  g_now += 5;
  perform_start(kPerfCompress);
  g_now += 20;
  perform_start(kPerfOther);
  g_now += 3;
  perform_stop();
  g_now += 600;  // paused: counted nowhere
  // Nothing is running by now, so this second stop must not book the 600 paused ticks. The total
  // stays 10 + 5 + 20 + 3 + 7 = 45.
  perform_stop();
  perform_start(kPerfAudio);
  g_now += 7;
  perform_stop();
  EXPECT_EQ(ticks(kPerfRead), 10);
  EXPECT_EQ(ticks(kPerfFilter), 5);
  EXPECT_EQ(ticks(kPerfCompress), 20);
  EXPECT_EQ(ticks(kPerfOther), 3);
  EXPECT_EQ(ticks(kPerfAudio), 7);
  EXPECT_EQ(ticks(kPerfWrite), 0);
  EXPECT_EQ(ticks(kPerfTotal), 45);
  EXPECT_EQ(g_progress.current, kPerfNone);
}

TEST_F(Perform, TotalAsItsOwnCategoryIsCountedOnce) {
  // Ticks are booked to the running category and to the total. When both are the same entry, they
  // must be added once: 12, not 24.
  perform_start(kPerfTotal);
  g_now += 12;
  perform_stop();
  EXPECT_EQ(ticks(kPerfTotal), 12);
}

TEST_F(Perform, OutOfRangeCategoryAddsNothing) {
  // 42 is no valid index into the categories. Its nine ticks must not reach the total either, and
  // nothing may be written past the array.
  perform_start(42);
  g_now += 9;
  perform_stop();
  for (int c = 0; c < kPerfCategoryCount; ++c) EXPECT_EQ(ticks(SInt16(c)), 0);
}

TEST_F(Perform, ResetWritesNamesAndClearsSumsAndFrameFigures) {
  perform_start(kPerfWrite);
  g_now += 4;
  perform_stop();
  g_progress.video_bytes = 5;
  g_progress.last_key = 1;
  g_progress.max_out_time = 77;
  g_time.out.frame_duration = 20;
  perform_reset();
  // The order must follow the category numbers, because the loop compares by index.
  const char* names[] = {"Total", "Read/Decomp.", "Filter", "Compress",
                         "Write", "Audio",        "Display", "Other"};
  for (int c = 0; c < kPerfCategoryCount; ++c) {
    EXPECT_STREQ(g_progress.categories[c].name, names[c]);
    EXPECT_EQ(ticks(SInt16(c)), 0);
  }
  EXPECT_EQ(g_progress.video_bytes, 0);
  EXPECT_EQ(g_progress.last_key, 0);
  EXPECT_EQ(g_progress.max_out_time, 0);
  EXPECT_EQ(g_time.out.frame_duration, 0);
}

TEST_F(Perform, RateAndRemainingTime) {
  g_time.movie_out_timescale = 600;
  g_time.movie_out_duration = 40 * 600;  // 40 seconds of output
  g_progress.categories[kPerfTotal].ticks = 1200;
  g_progress.total = 100;
  g_progress.done = 50;
  // The figures for a rate are all present, but the engine's state is still 0. perform_rate and
  // perform_remaining depend on that state, perform_job_rate does not.
  EXPECT_EQ(perform_rate(), 0.0f) << "idle";
  EXPECT_EQ(perform_remaining(), 0.0f);
  // The statistics written after the close read the job's own figure.
  EXPECT_FLOAT_EQ(perform_job_rate(), 1.0f);
  g_test_engine.state = 2;
  // 1200 / (0.5 x 40 x 60) seconds per second; 1.0 x 40 x 0.5 seconds to go.
  EXPECT_FLOAT_EQ(perform_rate(), 1.0f);
  EXPECT_FLOAT_EQ(perform_remaining(), 20.0f);
  // Both the share done and the output time scale end up as divisors, so a zero in either has to
  // give 0 and not a division by zero.
  g_progress.done = 0;
  EXPECT_EQ(perform_rate(), 0.0f) << "before the first progress update";
  g_progress.done = 50;
  g_time.movie_out_timescale = 0;
  EXPECT_EQ(perform_rate(), 0.0f) << "no output time scale";
  EXPECT_EQ(perform_remaining(), 0.0f);
}

TEST_F(Perform, ResumingKeepsRestoredSums) {
  perform_start(kPerfCompress);
  g_now += 30;
  perform_stop();
  g_progress.video_bytes = 1234;
  // The flag must be set before the reset: it makes the reset keep the sums, so a resumed job goes
  // on counting from 30 ticks.
  g_test_engine.resuming = 1;
  perform_reset();
  EXPECT_EQ(ticks(kPerfCompress), 30);
  EXPECT_EQ(ticks(kPerfTotal), 30);
  EXPECT_EQ(g_progress.video_bytes, 1234);
}

TEST(ProgressRecord, FileFormIsFixedAndReadWithinBounds) {
  progress_record p{};
  p.frame_count = 1;
  p.total = 2;
  p.done = 3;
  p.video_bytes = 0x01020304;
  p.last_key = 1;
  p.start_tick = 0xA0B0C0D0;
  p.current = kPerfCompress;
  for (int c = 0; c < kPerfCategoryCount; ++c) {
    p.categories[c].ticks = 100 + c;
    std::strcpy(p.categories[c].name, perform_category_name(SInt16(c)));
  }
  uint8_t bytes[kProgressRecordSize];
  progress_pack(p, bytes);
  EXPECT_EQ(bytes_get_u32le(bytes + 0x10), 0x01020304u);
  EXPECT_EQ(bytes[0x20], 1);
  EXPECT_EQ(bytes_get_u32le(bytes + 0x2c), 0xA0B0C0D0u);
  // The categories start at 0x30 and take 36 bytes each, four for the ticks and 32 for the name.
  // Eight of them end at 0x30 + 288 = 0x150, where the running category is stored.
  EXPECT_EQ(bytes_get_u32le(bytes + 0x30), 100u);
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 0x34), "Total");
  EXPECT_EQ(bytes_get_u32le(bytes + 0x30 + 7 * 36), 107u);
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 0x34 + 7 * 36), "Other");
  EXPECT_EQ(bytes_get_u16le(bytes + 0x150), 3u);

  // Packing the unpacked record again and comparing the bytes checks all stored fields at once,
  // without depending on how the compiler lays out the struct.
  progress_record back{};
  progress_unpack(bytes, &back);
  uint8_t again[kProgressRecordSize];
  progress_pack(back, again);
  EXPECT_EQ(std::memcmp(bytes, again, sizeof bytes), 0);

  // Damaged bytes: names without terminators, a running category out of range.
  std::memset(bytes + 0x34, 'x', 32);
  // The name above fills all 32 bytes without a terminator, so reading must cut it to 31. A
  // category of 99 would index past the array later, so it is read as none.
  bytes_put_u16le(bytes + 0x150, 99);
  progress_unpack(bytes, &back);
  EXPECT_EQ(std::strlen(back.categories[0].name), 31u);
  EXPECT_EQ(back.current, kPerfNone);
}

}  // namespace
