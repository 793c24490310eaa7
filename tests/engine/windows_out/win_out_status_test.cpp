// The texts of the progress, data-rate and timing sections for fixed progress and
// time records, and what the frames box shows in each state of a job.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "win_out_fixture.h"

namespace {

using namespace win_out_test;

// Each case puts the globals into a known state with setup, calls one text function and compares
// the whole string, so leading, trailing and doubled spaces in expected count.
struct text_case {
  const char* what;
  std::function<void()> setup;
  void (*text)(char*);
  const char* expected;
};

// The expected figures agree with one another: 10 s of source out of 40 took one minute, so the
// other 30 s need three more and a full minute of source needs six. The cases share globals and
// run in table order, so running_job has to undo what earlier cases changed: the empty video line
// is expected after cases that set fmt_video to 1.
TEST(OutputStatusTexts, LinesForFixedRecords) {
  const text_case cases[] = {
      {"time remaining in the current pass, named by its cell", running_job, win_out_text_remaining,
       "3m0s remain in Compress"},
      {"no total: no time remaining", [] { running_job(); g_progress.total = 0; }, win_out_text_remaining, ""},
      {"busy: the elapsed total", running_job, win_out_text_elapsed, "    1m0s total elapsed"},
      {"idle: the processing time", [] { running_job(); g_process.state = kProcessIdle; },
       win_out_text_elapsed, "Processing time: 1m0s"},
      {"idle: the file size", [] { running_job(); g_process.state = kProcessIdle; }, win_out_text_file_size,
       "File size: 300.0 KBytes"},
      {"busy: no file size", running_job, win_out_text_file_size, ""},
      {"one minute of source at this rate", running_job, win_out_text_minute,
       "Compressing 1 min at this rate will take 6m0s"},
      {"before any output time: no minute estimate", [] { running_job(); g_time.out.curr_time = 0; },
       win_out_text_minute, ""},
      {"average total rate in bytes", running_job, win_out_text_total_rate,
       "Avg. total data rate: 10.0 KBytes/sec  (35.2 MBytes/hr)"},
      {"average total rate in bits",
       [] { running_job(); g_progress.data_rate = 1000; g_prefs.panel_rate_units = 2; },
       win_out_text_total_rate, "Avg. total data rate: 7.8 Kbits/sec  (27.5 Mbits/hr)"},
      {"nothing written yet", [] { running_job(); g_progress.data_rate = 0; }, win_out_text_total_rate,
       "Avg. total data rate:"},
      {"video rate with its peak",
       [] { running_job(); g_media.fmt_video = 1; g_progress.peak_second_bytes = 20480; },
       win_out_text_video_rate, "Video data rate avg.: 10.0 KBytes/sec  (20.0 KBytes/sec peak)"},
      {"video rate less the sound's, no peak",
       [] {
         running_job();
         set_format(9);
         g_media.fmt_video = 1;
         g_audio_job.output_has_audio = g_audio_job.format_has_audio = true;
         g_proc_setting.set_audio_bit_rate(352800);  // 44,100 bytes a second
         // The sound's share comes off the total before printing: 352,800 bits a second are 44,100
         // bytes, and 54,340 - 44,100 leaves 10,240, shown as 10.0 KBytes.
         g_progress.data_rate = 10240 + 44100;
       },
       win_out_text_video_rate, "Video data rate avg.: 10.0 KBytes/sec"},
      {"the audio line counts in thousands",
       [] {
         running_job();
         set_format(9);
         g_media.fmt_audio = 1;
         g_audio_job.output_has_audio = g_audio_job.format_has_audio = true;
         // 44,100 bytes over 1000 give 44.1. Dividing by 1024, as the total and video rates do,
         // would give 43.1.
         g_proc_setting.set_audio_bit_rate(352800);
       },
       win_out_text_audio_rate, "Audio data rate: 44.1 kBytes/sec"},
      {"output without video: no video line", running_job, win_out_text_video_rate, ""},
      {"a key frame at 29.97 frames per second",
       [] {
         running_job();
         g_progress.last_frame_bytes = 2048;
         g_progress.last_key = 1;
         // The rate is the time scale over the frame duration: 2997 / 100 = 29.97.
         g_time.out.timescale = 2997;
         g_time.out.frame_duration = 100;
         // A long output duration keeps this frame from counting as the last one, for which the
         // line leaves out the rate.
         g_vid_job.movie_out_duration = 1000000;
       },
       win_out_text_frame_line, "Current video frame = 2.0 KBytes (keyframe),  29.97 fps"},
      {"25 frames per second in %.4g",
       [] {
         running_job();
         g_progress.last_frame_bytes = 512;
         // 600 / 24 is exactly 25, which %.4g prints without a decimal point. The 512 bytes stay
         // under one KByte and appear as a plain byte count.
         g_time.out.timescale = 600;
         g_time.out.frame_duration = 24;
         g_vid_job.movie_out_duration = 1000000;
       },
       win_out_text_frame_line, "Current video frame = 512 Bytes,  25 fps"},
      {"the last frame shows no rate",
       [] {
         // The same frame as in the case before, but movie_out_duration keeps the value
         // running_job gives it, and the rate is expected to drop out.
         running_job();
         g_progress.last_frame_bytes = 512;
         g_time.out.timescale = 600;
         g_time.out.frame_duration = 24;
       },
       win_out_text_frame_line, "Current video frame = 512 Bytes"},
      {"time per frame over categories 1 to 7",
       [] {
         running_job();
         g_progress.frame_count = 10;
         // Categories 1 to 7 add up to 300 ticks; over 10 frames that is 30 ticks, or 0.50 s at 60
         // ticks a second. Category 0 holds 9999 so that counting it by mistake would show at
         // once.
         const SInt32 ticks[8] = {9999, 60, 30, 120, 0, 30, 0, 60};
         for (int i = 0; i < 8; ++i) g_progress.categories[i].ticks = ticks[i];
       },
       win_out_text_per_frame, "Compressing one frame takes 0.50s:"},
      {"no frame yet: no time per frame", running_job, win_out_text_per_frame, ""},
  };
  for (const text_case& c : cases) {
    c.setup();
    char out[256];
    // The buffer starts full of x, so an expected empty string is met only if the function writes
    // the terminator itself, not by leftover zeros.
    std::memset(out, 'x', sizeof out);
    c.text(out);
    EXPECT_STREQ(out, c.expected) << c.what;
  }
}

// Like text_case, but for lines whose left and right halves go to two separate buffers. A line
// that is not shown must leave both as empty strings.
struct pair_case {
  const char* what;
  std::function<void()> setup;
  void (*text)(char*, char*);
  const char* left;
  const char* right;
};

// What remains is projected from the share already done: 300 KBytes for 10 s of source give 900
// KBytes for the 30 s left. Format 2 empties the written line but not the processed one, so the
// two conditions must stay separate.
TEST(OutputStatusTexts, TwoHalvedLinesOfTheProgressSection) {
  const pair_case cases[] = {
      {"QuickTime compression pass: bytes written and the estimate", running_job, win_out_text_written,
       "300.0 KBytes written   ", "  approx. 900.0 KBytes remain"},
      {"RealVideo makes no estimate", [] { running_job(); set_format(2); }, win_out_text_written, "", ""},
      {"nothing done yet", [] { running_job(); g_progress.done = 0; }, win_out_text_written, "", ""},
      {"an analysis pass makes no estimate", [] { running_job(); g_process.pass_kind = kPassAnalysis; },
       win_out_text_written, "", ""},
      {"a done count without a total divides nothing",
       [] { running_job(); g_progress.total = 0; }, win_out_text_written, "", ""},
      {"source processed and left", running_job, win_out_text_processed, "Processed 10s of source  ",
       "  approx. 30s remain"},
      {"RealVideo still shows the source processed", [] { running_job(); set_format(2); },
       win_out_text_processed, "Processed 10s of source  ", "  approx. 30s remain"},
      {"an output without a time scale", [] { running_job(); g_time.movie_out_timescale = 0; },
       win_out_text_processed, "", ""},
  };
  for (const pair_case& c : cases) {
    c.setup();
    char left[256], right[256];
    c.text(left, right);
    EXPECT_STREQ(left, c.left) << c.what;
    EXPECT_STREQ(right, c.right) << c.what;
  }
}

TEST(OutputStatusTexts, TimingBarsScaleToTheLargestCategory) {
  running_job();
  // Bars start at x = 135 and the largest category ends at 300, so a length is 165 * ticks / 120,
  // rounded down: 60 ticks give 82 and end at 217, 30 give 41 and end at 176, and 0 stays at 135.
  // Index 0 is not charted, so the loops start at 1.
  const SInt32 ticks[8] = {0, 60, 30, 120, 0, 30, 0, 60};
  for (int i = 0; i < 8; ++i) g_progress.categories[i].ticks = ticks[i];
  const SInt16 expected[8] = {0, 217, 176, 300, 135, 176, 135, 217};
  for (int i = 1; i < 8; ++i) EXPECT_EQ(win_out_timing_bar_right(i), expected[i]) << i;
  // All categories at 0: no bar has length.
  for (int i = 0; i < 8; ++i) g_progress.categories[i].ticks = 0;
  // The largest category is 0 here as well, so the scaling must not divide by it.
  for (int i = 1; i < 8; ++i) EXPECT_EQ(win_out_timing_bar_right(i), 135) << i;
}

// Only the decision is tested: the test opens no window and compares the returned mode.
struct mode_case {
  const char* what;
  std::function<void()> setup;
  win_out_frames_mode mode;
};

// A compression pass with a processed frame and an after frame.
GWorldPtr fake_frame() { return reinterpret_cast<GWorldPtr>(uintptr_t(0x1000)); }

// The frames are made-up addresses, so code run from this state may compare them with null but
// must not follow them.
void compressing() {
  running_job();
  g_vid_frame_done = 1;
  g_vid_cur_frame = fake_frame();
  g_vid_after_frame = fake_frame();
}

// Most rows start from the split view and change one condition, which shows what takes its place.
// When idle, the format decides: 2 and 9 give the status text, while the format running_job sets
// leaves the box alone.
TEST(OutputFramesBox, ShowsWhatTheJobHas) {
  const mode_case cases[] = {
      {"compression pass with an after frame: the split view", compressing, kOutFramesBeforeAfter},
      {"no after frame: the whole frame", [] { compressing(); g_vid_after_frame = nullptr; }, kOutFramesWhole},
      {"analysis pass: the whole frame", [] { compressing(); g_process.pass_kind = kPassAnalysis; },
       kOutFramesWhole},
      {"shared-palette pass: the whole frame", [] { compressing(); g_process.pass_kind = kPassPalette; },
       kOutFramesWhole},
      {"minimized preview: the thumbnail", [] { compressing(); g_prefs.minimize_preview = 1; },
       kOutFramesThumbnail},
      {"waiting for the mouse counts as running", [] { compressing(); g_process.state = kProcessWaiting; },
       kOutFramesBeforeAfter},
      {"no frame through the chain yet", [] { compressing(); g_vid_frame_done = 0; }, kOutFramesInitializing},
      {"collapsed box", [] { compressing(); g_prefs.out_show_frames = 0; }, kOutFramesErased},
      {"sound only: the status text", [] { compressing(); g_video = false; }, kOutFramesStatusText},
      {"an idle RealVideo job: the status text",
       [] { compressing(); g_process.state = kProcessIdle; set_format(2); }, kOutFramesStatusText},
      {"an idle AVI job: the status text", [] { compressing(); g_process.state = kProcessIdle; set_format(9); },
       kOutFramesStatusText},
      {"an idle QuickTime job leaves the box to the controller",
       [] { compressing(); g_process.state = kProcessIdle; g_vid_cur_frame = nullptr; }, kOutFramesNothing},
  };
  for (const mode_case& c : cases) {
    c.setup();
    EXPECT_EQ(win_out_frames_choice(), c.mode) << c.what;
  }
  // The made-up addresses must not stay behind for a later test that would draw from them.
  g_vid_cur_frame = g_vid_after_frame = nullptr;
}

// A frame wider than 100 is scaled to 100 with its height in proportion, rounded down: 240 * 100 /
// 320 = 75, and 120 * 100 / 101 = 118. The result is centred in s: for 320 pixels from 90 to 410
// the middle is 250, giving 200 to 300.
TEST(OutputFramesBox, ThumbnailIsAtMost100PixelsWideAndCentred) {
  struct thumb_case {
    SInt16 h, w;
    // The initializers follow the order of Rect: top, left, bottom, right.
    Rect s, expected;
  };
  const thumb_case cases[] = {
      {240, 320, {32, 90, 272, 410}, {114, 200, 189, 300}},  // 100 x 75 in the middle
      {60, 80, {32, 90, 92, 170}, {32, 90, 92, 170}},        // narrow enough: full size
      {120, 101, {0, 0, 120, 101}, {1, 0, 119, 100}},
  };
  for (const thumb_case& c : cases) {
    Rect r = win_out_thumbnail_rect(c.h, c.w, c.s);
    EXPECT_EQ(r.top, c.expected.top) << c.w;
    EXPECT_EQ(r.left, c.expected.left) << c.w;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.w;
    EXPECT_EQ(r.right, c.expected.right) << c.w;
  }
}

}  // namespace
