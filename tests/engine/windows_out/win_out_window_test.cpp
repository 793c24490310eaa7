// The Output window on screen during a job: its size, the frames it shows, the
// split view with a decompression that never finishes, closing it while the engine
// runs, and a screenshot.
#include <gtest/gtest.h>

#include <string>

#include "backends/quicktime/qt_queue.h"
#include "backends/quicktime/qt_vcompress.h"
#include "platform/responder.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_internal.h"
#include "processing/video/gworld.h"
#include "processing/video/vid_size.h"
#include "shell/stubs.h"
#include "shell/util/pstr.h"
#include "shell/winlayer/winshell.h"
#include "support/qt_app.h"
#include "support/test_env.h"
#include "win_out_fixture.h"

namespace {

using namespace win_out_test;

// A buffer of one colour, or a horizontal ramp of red when `ramp` is set.
GWorldPtr make_frame(SInt16 h, SInt16 w, RGBColor colour, bool ramp = false) {
  // The caller owns the returned buffer and has to release it with gworld_dispose, as TearDown
  // does.
  GWorldPtr g = nullptr;
  Rect r{0, 0, h, w};
  EXPECT_EQ(gworld_create(&g, &r, 32, nullptr), 0);
  win_out_port port(g);
  for (SInt16 x = 0; x < w; ++x) {
    RGBColor c = colour;
    // Red runs from 0x4000 upwards and cannot overflow 16 bits, because the step is rounded down:
    // at a width of 160 it is 307, and column 159 reaches 65,197. Even the darkest column stays
    // above the limit of is_reddish.
    if (ramp) c.red = UInt16(0x4000 + x * (0xBFFF / w));
    RGBForeColor(&c);
    Rect column{0, x, h, SInt16(x + 1)};
    PaintRect(&column);
  }
  // Sets the foreground back to black while the port is still selected, so the last column's
  // colour does not stay in it.
  ForeColor(blackColor);
  return g;
}

// Takes the horizontal position first, the reverse of the top-left order in Rect.
RGBColor pixel(WindowPtr window, SInt16 h, SInt16 v) {
  win_out_port port(window);
  RGBColor c{};
  GetCPixel(h, v, &c);
  return c;
}

// The two tests exclude each other, and white or black passes neither, so a wiped area never
// counts as a drawn frame. The wide limits also accept other shades, such as the graph's dark blue
// key frames.
bool is_blue(RGBColor c) { return c.blue > 0x6000 && c.red < 0x3000 && c.green < 0x3000; }
bool is_reddish(RGBColor c) { return c.red > 0x3000 && c.blue < 0x4000 && c.green < 0x4000; }

// A tick clock that moves only when it is read, so a wait loop ends after a predictable number of
// reads without real time passing.
UInt32 g_clock = 0;
int g_clock_reads = 0;

// Gives each test a running job with two frames that are easy to tell apart: a red ramp before
// compression and solid blue after it. Tests adjust preferences and job state first and then call
// open_during_job, since the window is laid out from them.
class OutputWindowOnScreen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test_qt_app();
    // googletest calls this once for each suite, so FinishedOutput, which inherits it, runs it
    // again. Clearing the shell first lets the frame window be created anew.
    winshell_clear(nullptr);
    ASSERT_EQ(winshell_create_frame(SW_SHOWNORMAL, 0, 0, 1000, 800, "Brixel"), 1);
  }
  void SetUp() override {
    responder_clear();
    running_job();
    out_ = make_frame(120, 160, RGBColor{0x8000, 0, 0}, true);
    after_ = make_frame(120, 160, RGBColor{0, 0, 0xFFFF});
    // Both globals point at the same buffer, which is why TearDown releases it once, through out_.
    g_vid_out_frame = g_vid_cur_frame = out_;
    g_vid_after_frame = after_;
    g_vid_frame_done = 1;
    pstr_set(g_media.out_spec.name, "/home/user/Movies/Finished Movie.mov");
    g_clock = 0;
    g_clock_reads = 0;
    // Each read counts itself and returns the value before the increment, so the first read of a
    // test gives 0.
    g_win_out_hooks.ticks = []() -> UInt32 {
      ++g_clock_reads;
      return g_clock++;
    };
  }
  void TearDown() override {
    // Idle comes first because closing the Output window during a job, with the Process window
    // open, asks a question that nobody would answer here. Some tests have already closed the
    // window, so win_out_dispose must also cope with none.
    g_process.state = kProcessIdle;
    win_out_dispose();
    if (WindowPtr p = win_process_window()) win_process_dispose(p);
    test_pump();
    // The globals are cleared after the last events are handled and before the buffers go, so
    // nothing is left pointing at released memory.
    g_vid_out_frame = g_vid_cur_frame = g_vid_after_frame = nullptr;
    gworld_dispose(&out_);
    gworld_dispose(&after_);
    clear_state();
    responder_clear();
  }

  // Opens the window in the state the engine would leave it in during a job. Preferences such as
  // out_show_rates must be set before this call to be part of the first layout.
  WindowPtr open_during_job() {
    EXPECT_EQ(win_out_show(), 0);
    win_out_reset();
    win_out_draw_status();
    test_pump();
    return win_out_window();
  }

  // The Process window's batch is saved in the program's folder: a folder of the test's own.
  test_env::ProgramFolder folder_;
  // The fixture owns both buffers; the g_vid_ globals only borrow them.
  GWorldPtr out_ = nullptr;
  GWorldPtr after_ = nullptr;
};

TEST_F(OutputWindowOnScreen, OpensSizedToItsBoxesWithTheSplitView) {
  WindowPtr w = open_during_job();
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(g_win_out.status_text, "Compressing...");
  Rect content{};
  GetPortBounds(w, &content);
  // At least the narrowest width, and wide enough for its longest status line.
  const SInt16 W = SInt16(content.right - content.left);
  EXPECT_GE(W, 340);
  EXPECT_GE(W, win_out_text_min_width());
  // The timing section is the lowest one, and the window ends 8 pixels below it.
  EXPECT_EQ(content.bottom - content.top, g_win_out.timing_rect.bottom + 8);
  // A 160-pixel frame centred at 50%: the split line in its middle.
  const SInt16 left = SInt16((W - 176) / 2 + 8);
  EXPECT_EQ(g_win_out.movie_rect.left, left);
  EXPECT_EQ(g_win_out.split_x, left + 80);
  Rect s{};
  win_out_frame_rect(&s);
  EXPECT_EQ(s.left, left);
  EXPECT_EQ(s.top, 32);
  const SInt16 mid = SInt16((s.top + s.bottom) / 2);
  // The samples lie 10 pixels inside the left and right edges, well away from the split at 80.
  EXPECT_TRUE(is_reddish(pixel(w, SInt16(s.left + 10), mid))) << "before part";
  EXPECT_TRUE(is_blue(pixel(w, SInt16(s.right - 10), mid))) << "after part";
}

TEST_F(OutputWindowOnScreen, AnAfterFrameThatNeverArrivesLeavesTheBeforePartAlone) {
  WindowPtr w = open_during_job();
  ASSERT_NE(w, nullptr);
  Rect s{};
  win_out_frame_rect(&s);
  const SInt16 mid = SInt16((s.top + s.bottom) / 2);
  // Paint over the after part, then draw again with a decompression stuck pending.
  {
    win_out_port port(w);
    // The window already shows the blue part from opening. Painting it white makes sure that blue
    // found later comes from the new draw.
    Rect right{s.top, g_win_out.split_x, s.bottom, s.right};
    ForeColor(whiteColor);
    PaintRect(&right);
    ForeColor(blackColor);
  }
  // Reports the decompression as pending however often it is asked, so only the time limit can end
  // the wait.
  g_process_hooks.qt_decompress_pending = []() -> Boolean { return 1; };
  g_clock_reads = 0;
  win_out_draw_before_after(&s);
  // One read is one tick, so the number of reads measures the wait. It must last the full limit,
  // with at most two extra reads around it.
  EXPECT_GE(g_clock_reads, int(kWinOutDecompressWait));
  EXPECT_LT(g_clock_reads, int(kWinOutDecompressWait) + 3);
  EXPECT_TRUE(is_reddish(pixel(w, SInt16(s.left + 10), mid)));
  EXPECT_FALSE(is_blue(pixel(w, SInt16(s.right - 10), mid))) << "the after frame was drawn unfinished";

  // Once the decompression is done the after part is drawn, without waiting.
  g_process_hooks.qt_decompress_pending = []() -> Boolean { return 0; };
  g_clock_reads = 0;
  win_out_draw_before_after(&s);
  // With nothing pending, a single read to note the start is allowed, but no loop.
  EXPECT_LE(g_clock_reads, 1);
  EXPECT_TRUE(is_blue(pixel(w, SInt16(s.right - 10), mid)));
}

TEST_F(OutputWindowOnScreen, SplitLineStaysInsideTheFrame) {
  WindowPtr w = open_during_job();
  ASSERT_NE(w, nullptr);
  Rect s{};
  win_out_frame_rect(&s);
  const SInt16 mid = SInt16((s.top + s.bottom) / 2);
  // Drawing limits split_x to the frame and stores the corrected value, so the checks read the
  // global again after each draw.
  g_win_out.split_x = SInt16(s.left - 40);  // dragged past the left edge: only the after frame
  win_out_draw_before_after(&s);
  EXPECT_EQ(g_win_out.split_x, s.left);
  EXPECT_TRUE(is_blue(pixel(w, SInt16(s.left + 2), mid)));
  g_win_out.split_x = SInt16(s.right + 40);  // past the right edge: only the before frame
  {
    win_out_port port(w);
    // Wiping the blue left by the first draw means the red pixel at the right edge has to come
    // from the second.
    EraseRect(&s);
  }
  win_out_draw_before_after(&s);
  EXPECT_EQ(g_win_out.split_x, s.right);
  EXPECT_TRUE(is_reddish(pixel(w, SInt16(s.right - 2), mid)));
}

TEST_F(OutputWindowOnScreen, ClosingDuringAJobAsksWhileTheProcessWindowIsOpen) {
  // The Process window has to exist, because the question is asked only while it is open.
  win_process_init();
  ASSERT_NE(win_process_window(), nullptr);
  ASSERT_NE(open_during_job(), nullptr);
  responder_answer no;
  no.code = IDNO;
  // The answer is queued before the close, since the message is answered from the script. No
  // pending answer afterwards proves that the question was really asked.
  responder_script("message", "Closing the output movie will stop compression.", no);
  win_out_dispose();
  EXPECT_EQ(responder_pending(), 0u);
  EXPECT_NE(win_out_window(), nullptr) << "No keeps the window";
  EXPECT_EQ(g_process.state, kProcessRunning);
}

TEST_F(OutputWindowOnScreen, ClosingKeepsTheSplitAsAPercentage) {
  ASSERT_NE(open_during_job(), nullptr);
  // 40 of 160 pixels is 25 percent. The division is stored in the preference on closing, and the
  // idle state below lets the window close without a question.
  g_win_out.split_x = SInt16(g_win_out.movie_rect.left + 40);  // a quarter into the 160-pixel frame
  g_process.state = kProcessIdle;
  win_out_dispose();
  EXPECT_EQ(win_out_window(), nullptr);
  EXPECT_EQ(g_prefs.out_split, 25);
}

// Without video the frame has no width, so there is nothing to take a percentage of and the stored
// split must survive.
TEST_F(OutputWindowOnScreen, SoundOnlyJobClosesWithoutTouchingTheSplit) {
  g_video = false;
  g_vid_job.output_has_video = 0;
  g_crop_rect = Rect{};
  ASSERT_NE(open_during_job(), nullptr);
  EXPECT_EQ(g_win_out.movie_rect.left, g_win_out.movie_rect.right);
  Rect content{};
  GetPortBounds(win_out_window(), &content);
  EXPECT_GE(content.right - content.left, 340);
  EXPECT_GE(content.right - content.left, win_out_text_min_width());
  EXPECT_EQ(g_win_out.rates_rect.bottom, g_win_out.rates_rect.top);
  // A value that neither the default middle nor the quarter of the previous test would produce, so
  // any overwriting shows.
  g_prefs.out_split = 37;
  g_process.state = kProcessIdle;
  win_out_dispose();
  EXPECT_EQ(g_prefs.out_split, 37);
}

TEST_F(OutputWindowOnScreen, TheGraphDrawsTheCompressorsQueueDuringAJob) {
  set_format(1);
  g_prefs.out_show_rates = 1;
  // Twenty frames of 0.1 s, every fifth a key frame, the newest the largest.
  ASSERT_EQ(qt_create_queue(), noErr);
  // Frames are numbered from 1 in the graph, so i = 19 is frame 20: 4000 bytes in 0.1 s make
  // 40,000 a second, the maximum checked below. The last argument is 0 for key frames and 50 for
  // the others.
  for (int i = 0; i < 20; ++i) {
    g_qt_vcomp.queue_index = i;
    ASSERT_EQ(qt_update_queue(i == 19 ? 4000 : 1000 + 100 * (i % 5), 0.1f, i % 5 == 0 ? 0 : 50), noErr);
  }
  // No compressor runs here, so the test moves the index past the last queued frame itself, as
  // after twenty updates.
  g_qt_vcomp.queue_index = 20;
  WindowPtr w = open_during_job();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(g_win_out.graph_shown);
  win_out_draw_status();
  EXPECT_EQ(g_win_out.graph_state.current, 20) << "the newest frame is the current one";
  EXPECT_EQ(g_win_out.graph_state.maximum, 40000) << "the newest rate raised the scale";
  const Rect g = g_win_out.graph_rect;
  // Each frame takes a column 4 pixels wide and the current one sits in the middle column, so a
  // frame n places earlier is found 4 * n pixels to the left. Frame 16 is therefore at current_x -
  // 16.
  const SInt16 columns = SInt16((g.right - g.left) / 4);
  const SInt16 current_x = SInt16(g.left + 1 + 4 * (columns / 2));
  // Frame 20 fills its column; frame 19 (1400 B in 0.1 s) a third of it, in grey.
  const RGBColor edge = pixel(w, SInt16(current_x - 1), SInt16(g.bottom - 4));
  EXPECT_TRUE(edge.red > 0xF000 && edge.green < 0x4000) << "the current frame's highlight";
  const RGBColor prev_low = pixel(w, SInt16(current_x - 4 + 1), SInt16(g.bottom - 4));
  EXPECT_TRUE(prev_low.red < 0x4000 && prev_low.green < 0x4000 && prev_low.blue < 0x4000) << "frame 19's bar";
  // The same column near the top must be light, which shows that the bar is short and not just
  // dark all the way up.
  const RGBColor prev_high = pixel(w, SInt16(current_x - 4 + 1), SInt16(g.top + 8));
  EXPECT_GT(prev_high.red, 0xC000) << "above frame 19's bar";
  // Frame 16 is a key frame: dark blue.
  EXPECT_TRUE(is_blue(pixel(w, SInt16(current_x - 16 + 1), SInt16(g.bottom - 4))));
  qt_dispose_queue();
  g_prefs.out_show_rates = 0;
}

TEST_F(OutputWindowOnScreen, ScreenshotDuringAJob) {
  test_env::ProgramFolder folder;
  // All three sections are opened before the window is, so that it is sized to hold them.
  g_prefs.out_show_progress = g_prefs.out_show_rates = g_prefs.out_show_timing = 1;
  g_media.fmt_video = 1;
  g_progress.frame_count = 50;
  g_progress.last_frame_bytes = 4096;
  g_progress.last_key = 1;
  g_progress.peak_second_bytes = 20480;
  g_time.out.timescale = 2997;
  g_time.out.frame_duration = 100;
  g_vid_job.movie_out_duration = 1000000;
  // Category 3 with 1800 ticks is the largest of those charted. The 3600 in category 0 is not
  // charted and must not shrink the other bars.
  const SInt32 ticks[8] = {3600, 600, 300, 1800, 200, 300, 150, 250};
  for (int i = 0; i < 8; ++i) g_progress.categories[i].ticks = ticks[i];
  WindowPtr w = open_during_job();
  ASSERT_NE(w, nullptr);
  win_out_update();
  test_pump();
  // The timing chart's bar of the slowest category ("Compress") runs its full length.
  const SInt16 bar_top = SInt16(g_win_out.timing_rect.top + 5 * 11 + 4);
  // A full bar ends at x = 300, so 298 is blue only if this one runs its whole length.
  EXPECT_TRUE(is_blue(pixel(w, 298, SInt16(bar_top + 2))));
  test_save_screenshot(GetPortNativeWindow(w), folder.scratch() + "/output_window.png");
}

}  // namespace

namespace {

using namespace win_out_test;

// The finished output of a job, shown once the engine is idle again.
class FinishedOutput : public OutputWindowOnScreen {
 protected:
  void SetUp() override {
    OutputWindowOnScreen::SetUp();  // the window opens during the job
    // Takes the job's frames out of view, as after a finished job. The buffers still belong to
    // out_ and after_, and TearDown releases them.
    g_vid_out_frame = g_vid_cur_frame = g_vid_after_frame = nullptr;
  }
  // Writes a one-second movie with ffmpeg; false when ffmpeg is missing.
  bool make_movie(const std::string& inputs, const std::string& codecs) {
    // Returning false lets the calling test skip itself, so a machine without ffmpeg reports no
    // failure.
    if (!test_env::have_tool("ffmpeg")) return false;
    path_ = folder_.scratch() + "/Finished.mov";
    const std::string cmd = "ffmpeg -v error -y " + inputs + " " + codecs + " " + test_env::shell_quote(path_);
    // EXPECT is used because an ASSERT cannot return from a function with a result. If ffmpeg
    // fails, the failure is recorded and the test carries on.
    EXPECT_EQ(test_env::run(cmd), 0) << cmd;
    // Names the new movie as the job's output, so this has to run before win_out_open_finished
    // looks for it.
    pstr_set(g_media.out_spec.name, path_.c_str());
    return true;
  }
  Rect controller_bounds() {
    Rect r{};
    EXPECT_NE(g_win_out.controller, nullptr);
    // The null check is needed besides the EXPECT, which records a failure but does not stop the
    // call.
    if (g_win_out.controller) MCGetControllerBoundsRect(g_win_out.controller, &r);
    return r;
  }
  // Hides the member of the same name in the base class; the code of FinishedOutput and its tests
  // uses this folder.
  test_env::ProgramFolder folder_;
  std::string path_;
};

// For these formats win_out_add_controller returns -1 and leaves a text in place of a player. The
// suspending flag alone turns complete into stopped, as the two plain rows for format 2 show.
TEST_F(FinishedOutput, UnplayableFormatsEndWithTheCompletionText) {
  struct text_case {
    UInt8 format;
    OSType subtype;
    bool suspending;
    const char* text;
  };
  const text_case cases[] = {
      {2, 0, false, "Compression complete"},
      {8, 0, false, "Compression complete"},
      {2, 0, true, "Compression stopped"},
      {6, FOUR_CC("grex"), false, "Compression complete"},
  };
  ASSERT_NE(open_during_job(), nullptr);
  for (const text_case& c : cases) {
    // All inputs are set again for each row because the window stays open and is reused across the
    // table.
    set_format(c.format);
    g_proc_setting.set_export_subtype(c.subtype);
    g_process.suspending = c.suspending;
    g_process.state = kProcessIdle;
    EXPECT_EQ(win_out_add_controller(), -1) << int(c.format);
    EXPECT_STREQ(g_win_out.status_text, c.text) << int(c.format);
    EXPECT_EQ(g_win_out.controller, nullptr);
  }
  g_process.suspending = 0;
}

TEST_F(FinishedOutput, ASoundMovieGetsA308By24Controller) {
  g_video = false;
  g_vid_job.output_has_video = 0;
  g_crop_rect = Rect{};
  if (!make_movie("-f lavfi -i sine=frequency=440:duration=1", "-c:a pcm_s16be")) GTEST_SKIP() << "no ffmpeg";
  ASSERT_NE(open_during_job(), nullptr);
  g_process.state = kProcessIdle;
  // Has to follow the change to idle, since it shows the output of a job that has ended.
  win_out_open_finished();
  ASSERT_NE(g_win_out.controller, nullptr);
  const Rect r = controller_bounds();
  EXPECT_EQ(r.right - r.left, 308);
  EXPECT_EQ(r.bottom - r.top, 24);
  EXPECT_STREQ(g_win_out.status_text, "");
  EXPECT_EQ(g_win_out.video_media, nullptr);  // no video track to follow
  // Collapsing the frames box moves the controller out of the window; expanding
  // brings it back.
  win_out_toggle_frames(win_out_window());
  // A collapsed box keeps its controller and only shifts it 1000 pixels to the right, so expanding
  // restores the old position without opening the movie again.
  EXPECT_EQ(controller_bounds().left, r.left + 1000);
  win_out_toggle_frames(win_out_window());
  EXPECT_EQ(controller_bounds().left, r.left);
}

TEST_F(FinishedOutput, AVideoMovieIsShownAtItsSizeUnderItsBar) {
  if (!make_movie("-f lavfi -i testsrc=size=160x120:rate=10:duration=1", "-c:v mjpeg")) GTEST_SKIP() << "no ffmpeg";
  ASSERT_NE(open_during_job(), nullptr);
  g_process.state = kProcessIdle;
  win_out_open_finished();
  ASSERT_NE(g_win_out.controller, nullptr);
  EXPECT_EQ(g_media.out_width, 160);
  EXPECT_EQ(g_media.out_height, 120);
  const Rect r = controller_bounds();
  EXPECT_EQ(r.right - r.left, 160);
  // The height is the 120 rows of the picture plus 16 for the controller bar below it.
  EXPECT_EQ(r.bottom - r.top, 120 + 16);
  EXPECT_EQ(r.left, g_win_out.frames_rect.left + 8);
  EXPECT_EQ(r.top, g_win_out.frames_rect.top + 24);
  EXPECT_NE(g_win_out.video_media, nullptr);
  // The next job takes the movie away again.
  g_process.state = kProcessRunning;
  // A reset with the engine running again must release both the controller and the movie, so the
  // output file is no longer held while the next job starts.
  win_out_reset();
  EXPECT_EQ(g_win_out.controller, nullptr);
  EXPECT_EQ(g_win_out.movie, nullptr);
}

TEST_F(FinishedOutput, TheFinishedMoviesGraphFollowsItsController) {
  if (!make_movie("-f lavfi -i testsrc=size=160x120:rate=10:duration=1", "-c:v mjpeg")) GTEST_SKIP() << "no ffmpeg";
  set_format(1);
  g_prefs.out_show_rates = 1;
  ASSERT_NE(open_during_job(), nullptr);
  g_process.state = kProcessIdle;
  win_out_open_finished();
  ASSERT_NE(g_win_out.controller, nullptr);
  // The analysis of the finished movie: one rate per frame, all key frames.
  ASSERT_EQ(g_win_out.graph_data.count, 10);
  // The key-frame mark is a bit inside the stored value, so it has to be tested with a mask and
  // not by comparing the whole value.
  EXPECT_NE(g_win_out.graph_data.values[0] & kDrateKeyFrame, 0);
  EXPECT_GT(g_win_out.graph_state.maximum, 0);
  win_out_update();
  ASSERT_NE(g_win_out.graph_rect.top, 0);
  // The step count travels as the pointer's own value, not as an address. Four steps on from frame
  // 1 lead to frame 5, and the test makes no draw call of its own in between.
  ASSERT_EQ(MCDoAction(g_win_out.controller, mcActionStep, reinterpret_cast<void*>(intptr_t(4))), noErr);
  EXPECT_EQ(g_win_out.graph_state.current, 5) << "the drawn frame moves the graph's mark";
  win_out_reset();
  // Reset must also drop the analysis of the finished movie, or the next job's graph would start
  // from old rates.
  EXPECT_EQ(g_win_out.graph_data.values, nullptr);
  g_prefs.out_show_rates = 0;
}

TEST_F(FinishedOutput, AMissingOutputClosesTheWindowAndSaysWhy) {
  // A name in the test's own folder that nothing creates, so opening is sure to fail.
  pstr_set(g_media.out_spec.name, (folder_.scratch() + "/gone.mov").c_str());
  ASSERT_NE(open_during_job(), nullptr);
  g_process.state = kProcessIdle;
  EXPECT_NE(win_out_add_controller(), 0);
  // The failing call closes the window itself; the test does not.
  EXPECT_EQ(win_out_window(), nullptr);
}

}  // namespace

namespace {

using namespace win_out_test;

TEST_F(OutputWindowOnScreen, DisclosureButtonsGrowAndShrinkTheWindow) {
  WindowPtr w = open_during_job();
  ASSERT_NE(w, nullptr);
  auto height = [&] {
    Rect r{};
    GetPortBounds(w, &r);
    return r.bottom - r.top;
  };
  // Each row is toggled twice and has to end at its starting height and preference, which keeps
  // the rows independent of each other. The frames section starts open, so its first toggle
  // shrinks the window by 104 pixels.
  struct toggle_case {
    void (*toggle)(WindowPtr);
    uint8_t* pref;
    int grows;  // pixels the window grows by when the section opens
  };
  const toggle_case cases[] = {
      {win_out_toggle_progress, &g_prefs.out_show_progress, 85 - 50},
      {win_out_toggle_rates, &g_prefs.out_show_rates, 170 - 20},
      {win_out_toggle_timing, &g_prefs.out_show_timing, 121 - 20},
      {win_out_toggle_frames, &g_prefs.out_show_frames, -(120 - 16)},  // starts open
  };
  for (const toggle_case& c : cases) {
    const int before = height();
    // Copied before the toggle, because pref points at the live preference that the toggle
    // changes.
    const uint8_t was = *c.pref;
    c.toggle(w);
    test_pump();
    EXPECT_NE(*c.pref, was);
    EXPECT_EQ(height() - before, c.grows);
    c.toggle(w);
    test_pump();
    EXPECT_EQ(*c.pref, was);
    EXPECT_EQ(height(), before);
  }
}

TEST_F(OutputWindowOnScreen, TheMinimizedPreviewDrawsEveryFourthTime) {
  g_prefs.minimize_preview = 1;
  WindowPtr w = open_during_job();
  ASSERT_NE(w, nullptr);
  Rect s{};
  win_out_frame_rect(&s);
  const Rect thumb = win_out_thumbnail_rect(120, 160, s);
  EXPECT_EQ(thumb.right - thumb.left, 100);
  EXPECT_EQ(thumb.bottom - thumb.top, 75);
  const SInt16 h = SInt16(thumb.left + 50), v = SInt16(thumb.top + 30);
  std::string drawn;
  // Opening the window may already have counted some draws; starting at 0 makes the first call of
  // the loop a drawing one.
  g_win_out.draw_count = 0;
  for (int i = 0; i < 9; ++i) {
    {
      win_out_port port(w);
      // White before each call, so a skipped draw leaves a white sample and not the thumbnail of
      // an earlier round.
      ForeColor(whiteColor);
      PaintRect(&s);
      ForeColor(blackColor);
    }
    win_out_draw_thumbnail(&s);
    drawn += is_reddish(pixel(w, h, v)) ? 'x' : '.';
  }
  // Draws happen at counts 0, 4 and 8; nine rounds are enough to see the pattern repeat twice.
  EXPECT_EQ(drawn, "x...x...x");
}

}  // namespace

namespace {

// Dark pixels on the total-rate line of the data-rate section.
int dark_pixels_on_total_line(WindowPtr w) {
  const Rect r = g_win_out.rates_rect;
  int dark = 0;
  // Looks at rows 2 to 14 of the section and leaves out its first 20 columns. The count serves as
  // a fingerprint of the text: leftover pixels of an older line would raise it.
  for (SInt16 v = SInt16(r.top + 2); v < SInt16(r.top + 15); ++v)
    for (SInt16 h = SInt16(r.left + 20); h < SInt16(r.right - 2); ++h) {
      const RGBColor c = pixel(w, h, v);
      dark += c.red < 0x8000 && c.green < 0x8000 && c.blue < 0x8000;
    }
  return dark;
}

TEST_F(OutputWindowOnScreen, AShorterRateLineCoversTheLongerOneBeforeIt) {
  set_format(1);
  g_prefs.out_show_rates = 1;
  WindowPtr w = open_during_job();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(g_win_out.rates_shown);
  // 6000 units at 600 a second are 10 seconds of output, so 3000 bytes make 300 a second and
  // 900,000,000 make 90,000,000, a clearly longer text.
  g_time.out.timescale = 600;
  g_time.out.curr_time = 6000;
  g_progress.video_bytes = 3000;
  {
    win_out_port port(w);
    // Starting from an erased section makes the first count that of the short text alone, the
    // reference for the last check.
    EraseRect(&g_win_out.rates_rect);
  }
  win_out_draw_rates();
  const int fresh = dark_pixels_on_total_line(w);
  ASSERT_GT(fresh, 0);
  g_progress.video_bytes = 900000000;
  win_out_draw_rates();
  char text[256];
  win_out_text_total_rate(text);
  // Makes sure the long text really changed the line; otherwise the comparison at the end would
  // pass without proving anything.
  ASSERT_NE(dark_pixels_on_total_line(w), fresh) << text;
  g_progress.video_bytes = 3000;
  win_out_draw_rates();
  EXPECT_EQ(dark_pixels_on_total_line(w), fresh) << "the longer text shows through the shorter one";
  g_prefs.out_show_rates = 0;
}

}  // namespace
