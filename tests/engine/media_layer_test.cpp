// The media layer's arithmetic, format flags, naming rules and the out-of-order
// frame buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/media.h"
#include "engine/media_format.h"
#include "engine/media_io.h"
#include "platform/toolbox/fspath.h"
#include "processing/audio/audio.h"
#include "processing/video/gworld.h"
#include "processing/video/vid_job.h"
#include "processing/video/vid_size.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/report.h"

namespace {

// The middle argument is the divisor, so media_muldiv(a, b, c) is a * c / b: 1000 * 7 / 3 gives
// 2333. The product in the second row is close to 2^62, far past what 32 bits hold, although its
// quotient fits again.
TEST(MediaArithmetic, MuldivUsesWideIntermediateAndRefusesZeroDivisor) {
  struct Case { SInt32 a, b, c, want; } cases[] = {
      {1000, 3, 7, 2333},
      {2147483647, 2147483647, 2147483647, 2147483647},
      {2000000000, 1000, 1000, 2000000000},
      {-1000, 3, 7, -2333},  // toward zero
      {5, 0, 7, 0},          // a zero count from a file divides nothing
  };
  for (const Case& c : cases) EXPECT_EQ(media_muldiv(c.a, c.b, c.c), c.want) << c.a << " " << c.b;
}

// The AVI converter and the sound readers pass 64-bit dividends (a preload of
// frames times a frame duration, a sound time plus a negative lead).
TEST(MediaArithmetic, MuldivTakesWideDividendsAndKeepsTheirSign) {
  // The fraction is dropped on both sides of zero: 44099 * 600 / 44100 is 599.99 and gives 599,
  // -1500 * 600 / 44100 is -20.4 and gives -20.
  struct Case { int64_t a, b, c; SInt32 want; } cases[] = {
      {int64_t(5000000000), 1000, 1, 5000000},     // dividend past 32 bits
      {int64_t(3) * 2147483647, 44100, 600, 87652393},  // product past 32 bits
      {-1500, 44100, 600, -20},                    // negative lead, toward zero
      {-44100, 44100, 600, -600},                  // exact negative
      {44099, 44100, 600, 599},                    // truncated, not rounded
      {int64_t(-5000000000), 0, 600, 0},           // zero divisor
  };
  for (const Case& c : cases) EXPECT_EQ(media_muldiv(c.a, c.b, c.c), c.want) << c.a << " " << c.b << " " << c.c;
}

// Rates count ten-thousandths of a frame per second, so 299700 is 29.97 fps. Only an exact match
// gets a timescale of its own: 299701 already falls back to 600.
TEST(MediaArithmetic, OutputTimescaleFollowsNtscAndFilmRatesOnly) {
  EXPECT_EQ(media_out_timescale_for(299700), 2997);
  EXPECT_EQ(media_out_timescale_for(239760), 23976);
  EXPECT_EQ(media_out_timescale_for(300000), 600);
  EXPECT_EQ(media_out_timescale_for(299701), 600);
}

// The duration is timescale * 10000 / rate, so 600 at 25 fps gives 24. A timescale of 2997 makes a
// 29.97 fps frame exactly 100 units long, where 600 has to lose the .02.
TEST(MediaArithmetic, FrameDurationOfUnknownRateCountsThirtyFps) {
  EXPECT_EQ(media_frame_duration(600, 0), 20);
  EXPECT_EQ(media_frame_duration(600, -5), 20);
  EXPECT_EQ(media_frame_duration(600, 299700), 20);  // 20.02
  EXPECT_EQ(media_frame_duration(600, 250000), 24);
  EXPECT_EQ(media_frame_duration(2997, 299700), 100);
}

TEST(MediaArithmetic, FormatFamilies) {
  EXPECT_EQ(media_format_family(8), 9);
  EXPECT_EQ(media_format_family(201), 1);
  EXPECT_EQ(media_format_family(6), 6);
}

// A rectangle that does not fit is dropped as a whole, not trimmed: a right edge of 321 in a frame
// 320 wide also loses the valid top, left and bottom. Rect lists top, left, bottom, right, and the
// height comes before the width in the call.
TEST(MediaCrop, RectanglesOutsideTheFrameFallBackToTheWholeFrame) {
  const Rect whole{0, 0, 240, 320};
  struct Case { Rect r; bool kept; } cases[] = {
      {{10, 20, 200, 300}, true},
      {{0, 0, 240, 320}, true},
      {{10, 20, 200, 321}, false},  // right beyond the frame
      {{10, 20, 241, 300}, false},
      {{-1, 20, 200, 300}, false},
      {{10, 200, 200, 100}, false},  // margins leaving a negative width
      {{0, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    const Rect got = media_clip_crop(c.r, 240, 320);
    const Rect want = c.kept ? c.r : whole;
    EXPECT_TRUE(std::memcmp(&got, &want, sizeof got) == 0)
        << c.r.top << "," << c.r.left << "," << c.r.bottom << "," << c.r.right;
  }
}

// The five characters are those of the file name alone, so ".avi" with nothing before it fails,
// and an extension on the folder does not count.
TEST(MediaNames, AviNamesIgnoreCaseAndNeedFiveCharacters) {
  g_media.has_video = 1;
  struct Case { const char* path; bool avi; } cases[] = {
      {"/m/CLIP.AVI", true}, {"/m/x.avi", true}, {"/m/.avi", false},
      {"/m/clip.mov", false}, {"/m.avi/clip", false},
  };
  for (const Case& c : cases) {
    FSSpec s{};
    ASSERT_TRUE(fspath_set(&s, c.path));
    EXPECT_EQ(bool(media_in_name_is_avi(&s)), c.avi) << c.path;
  }
  g_media.has_video = 0;
  FSSpec s{};
  fspath_set(&s, "/m/clip.avi");
  EXPECT_FALSE(media_in_name_is_avi(&s)) << "a source without video is never read as AVI";
}

// 1200 units at 600 are 2 seconds, and 2 seconds at the output timescale of 2997 are 5994. The
// input side keeps the movie's own timescale and duration.
TEST(MediaOutput, CreateFillsTheTimeBases) {
  std::memset(&g_time, 0, sizeof g_time);
  g_time.movie_in_timescale = 600;
  g_time.movie_in_duration = 1200;
  g_proc_setting.set_output_format(106);
  g_proc_setting.set_video_frame_rate(299700);
  ASSERT_EQ(media_out_create(), 0);
  EXPECT_EQ(g_time.out.timescale, 2997);
  EXPECT_EQ(g_time.movie_out_timescale, 2997);
  EXPECT_EQ(g_time.out.duration, 5994);
  EXPECT_EQ(g_time.in.timescale, 600);
  EXPECT_EQ(g_time.in.duration, 1200);

  g_time.movie_in_timescale = 0;  // never divided by
  ASSERT_EQ(media_out_create(), 0);
  EXPECT_EQ(g_time.out.duration, 0);
}

TEST(MediaFormatFlags, StillFormatsCarryVideoAndAiffCarriesSound) {
  struct Case { uint8_t format; uint8_t video, audio, still; } cases[] = {
      {101, 1, 0, 1}, {106, 1, 0, 1}, {201, 0, 1, 0}, {103, 0, 0, 0}, {77, 0, 0, 0},
  };
  for (const Case& c : cases) {
    g_curr_setting.set_output_format(c.format);
    ASSERT_EQ(media_update_format_info(), 0);
    EXPECT_EQ(g_media.fmt_video, c.video) << int(c.format);
    EXPECT_EQ(g_media.fmt_audio, c.audio) << int(c.format);
    EXPECT_EQ(g_media.fmt_still, c.still) << int(c.format);
    // The video and audio preflights start from these; without them no track is written.
    EXPECT_EQ(g_vid_job.output_has_video, c.video) << int(c.format);
    EXPECT_EQ(g_audio_job.format_has_audio, c.audio != 0) << int(c.format);
  }
}

// The stream flags stay at 2 for both halves, so the player level alone turns the answer round:
// level 5 honours them, level 3 gives sound and no video in spite of them.
TEST(MediaFormatFlags, RealVideoStreamsFollowPlayerLevel) {
  g_curr_setting.set_output_format(2);
  g_curr_setting.set_rm_player_level(5);
  g_curr_setting.set_rm_stream_flags(2);  // video only
  media_update_format_info();
  EXPECT_EQ(g_media.fmt_video, 1);
  EXPECT_EQ(g_media.fmt_audio, 0);
  g_curr_setting.set_rm_player_level(3);  // older players always carry sound
  media_update_format_info();
  EXPECT_EQ(g_media.fmt_video, 0);
  EXPECT_EQ(g_media.fmt_audio, 1);
}

// --- out-of-order frames ---

std::vector<SInt32> g_reads;
// Leaves the frame untouched and only logs the time, so g_reads shows which requests went to the
// file and which were served from a slot.
OSErr counting_reader(GWorldPtr, SInt32 t) {
  g_reads.push_back(t);
  return 0;
}

std::vector<std::string> g_reported;
void capture(const char* text, const char*) { g_reported.push_back(text); }

// The buffer is driven through media_video_in_read_frame with the file reader replaced. Buffering
// starts last in SetUp, once the rate, sizes, frame and reader are in place, and TearDown closes
// the video input before it takes the reader and the frame away.
class MediaReorder : public ::testing::Test {
 protected:
  void SetUp() override {
    g_reads.clear();
    g_reported.clear();
    report_hooks h{};
    h.message_box = capture;
    report_set_hooks(&h);
    // A timescale of 600 at 29.97 fps makes the frame step 20 units, the step the request times in
    // these tests are built on.
    g_time.movie_in_timescale = 600;
    g_proc_setting.set_video_frame_rate(299700);
    g_vid_job.src_size = Point{8, 16};
    g_crop_rect = Rect{0, 0, 8, 16};
    g_media.out_video = 1;
    Rect r{0, 0, 8, 16};
    ASSERT_EQ(gworld_create(&frame_, &r, 32, nullptr), 0);
    gworld_set_rect(frame_, &r);
    media_set_frame_reader(counting_reader);
    media_reorder_start();
  }
  void TearDown() override {
    media_video_in_close();
    media_set_frame_reader(nullptr);
    gworld_forget_rect(frame_);
    gworld_dispose(&frame_);
    g_media.out_video = 0;
    report_set_hooks(nullptr);
  }
  OSErr ask(SInt32 t) { return media_video_in_read_frame(frame_, t); }
  GWorldPtr frame_ = nullptr;
};

// Asking for 100 after 40 reads 60, 80 and 100 in turn, one output step at a time. With 40 kept
// from before that makes four slots, and 45 is answered from the one covering 40..59.
TEST_F(MediaReorder, ServesRepeatsFromSlotsAndReadsAheadInOutputSteps) {
  ASSERT_EQ(ask(0), 0);
  ASSERT_EQ(ask(20), 0);
  ASSERT_EQ(ask(40), 0);
  EXPECT_EQ(g_reads, (std::vector<SInt32>{0, 20, 40}));
  ASSERT_EQ(ask(30), 0) << "the slot holding 20 covers 20..39";
  EXPECT_EQ(g_reads.size(), 3u);
  ASSERT_EQ(ask(100), 0);
  EXPECT_EQ(g_reads, (std::vector<SInt32>{0, 20, 40, 60, 80, 100}));
  EXPECT_EQ(g_media.reorder_slots[0].time, 40) << "only the frame read last before survives";
  ASSERT_EQ(ask(45), 0) << "40 is still held";
  EXPECT_EQ(g_reads.size(), 6u);
  EXPECT_LE(g_media.reorder_count, 4);
}

// Zero counts as a restart, not as a request behind the read position, which would fail with -1.
TEST_F(MediaReorder, TimeZeroRereadsFromTheStart) {
  ASSERT_EQ(ask(0), 0);
  ASSERT_EQ(ask(20), 0);
  ASSERT_EQ(ask(40), 0);
  ASSERT_EQ(ask(60), 0);
  ASSERT_EQ(ask(0), 0);
  EXPECT_EQ(g_reads.back(), 0);
}

// 5 belongs to the frame at 0, which is no longer held once 40 has been read, and the reader is
// not sent back for it.
TEST_F(MediaReorder, RequestBehindTheReadPositionFailsQuietly) {
  ASSERT_EQ(ask(0), 0);
  ASSERT_EQ(ask(20), 0);
  ASSERT_EQ(ask(40), 0);
  EXPECT_EQ(ask(5), -1);
  EXPECT_TRUE(g_reported.empty());
}

// From 0 to 800 is 40 steps of 20, more than the slots can hold. Unlike a request behind the read
// position, this one is reported to the user.
TEST_F(MediaReorder, ReadAheadBeyondSixteenSlotsIsRefused) {
  ASSERT_EQ(ask(0), 0);
  EXPECT_EQ(ask(20 * 40), -999);
  EXPECT_LE(g_media.reorder_count, kReorderSlots);
  EXPECT_EQ(g_media.reorder_on, 0) << "buffering stops for the rest of the pass";
  ASSERT_EQ(g_reported.size(), 1u);
}

// The source is 6000 / 600 = 10 seconds long. From second 9 there are 600 units left and 599 are
// given; from second 2 the full 3 * 600 fit. Second 10 starts at the very end, so the call returns
// false.
TEST(MediaSound, ThreeSecondsStopOneUnitShortOfTheEnd) {
  SInt32 start = 0, length = 0;
  ASSERT_TRUE(media_three_seconds(600, 6000, 9, &start, &length));
  EXPECT_EQ(start, 5400);
  EXPECT_EQ(length, 599);
  ASSERT_TRUE(media_three_seconds(600, 6000, 2, &start, &length));
  EXPECT_EQ(length, 1800);
  EXPECT_FALSE(media_three_seconds(600, 6000, 10, &start, &length)) << "nothing left to read";
}

}  // namespace
