// The Source window on screen with real sources: its frame against the frame
// ffmpeg extracts, the controller's bar, playing a movie with sound, clicks in the
// data-rate graph, one-frame and sound-only sources, and a screenshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <set>

#include "backends/other/still_in.h"
#include "engine/markers.h"
#include "engine/media.h"
#include "engine/process.h"
#include "engine/windows/win_in.h"
#include "engine/windows/win_process.h"
#include "platform/responder.h"
#include "platform/toolbox/fspath.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_internal.h"
#include "processing/video/gworld.h"
#include "shell/prefs.h"
#include "shell/winlayer/winshell.h"
#include "support/qt_app.h"
#include "support/test_env.h"
#include "support/test_rect.h"

namespace {

using test_env::shell_quote;

class SourceWindowOnScreen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test_qt_app();
    winshell_clear(nullptr);
    ASSERT_EQ(winshell_create_frame(SW_SHOWNORMAL, 0, 0, 1000, 800, "Brixel"), 1);
  }
  void SetUp() override {
    if (!test_env::have_tool("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
    responder_clear();
    g_prefs.in_show_info = 1;
    g_prefs.in_show_rates = 1;
  }
  void TearDown() override {
    win_in_dispose();
    test_pump();
    responder_clear();
  }
  std::string make(const std::string& name, const std::string& args) {
    const std::string path = folder_.scratch() + "/" + name;
    EXPECT_EQ(test_env::run("ffmpeg -v error -y " + args + " " + shell_quote(path)), 0);
    return path;
  }
  OSErr open(const std::string& path) {
    FSSpec s{};
    fspath_set(&s, path);
    const OSErr e = media_in_open(&s, 0, 0);
    if (e == noErr && g_win_in.window) {
      win_in_show();
      test_pump();
    }
    return e;
  }
  RGBColor pixel(SInt16 h, SInt16 v) {
    CGrafPtr saved = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&saved, &device);
    gworld_set(g_win_in.window, nullptr);
    RGBColor c{};
    GetCPixel(h, v, &c);
    SetGWorld(saved, device);
    return c;
  }
  void redraw() {
    win_in_update_proc();
    win_in_draw_controller();
    test_pump();
  }
  test_env::ProgramFolder folder_;
};

TEST_F(SourceWindowOnScreen, ShowsFrameNAsFfmpegExtractsIt) {
  const std::string path = make("movie.mov", "-f lavfi -i testsrc=size=160x120:rate=10:duration=1 -c:v png");
  ASSERT_EQ(open(path), noErr);
  ASSERT_NE(g_win_in.window, nullptr);
  ASSERT_NE(g_win_in.controller, nullptr);
  // A 160 x 120 movie at full size: centred in the minimum width, the bar below.
  EXPECT_EQ(g_win_in.movie_rect, (Rect{8, 90, 128, 250}));
  Rect bounds{};
  ASSERT_EQ(MCGetControllerBoundsRect(g_win_in.controller, &bounds), noErr);
  EXPECT_EQ(bounds, (Rect{8, 90, 144, 250}));
  Rect content{};
  GetPortBounds(g_win_in.window, &content);
  EXPECT_EQ(content.right, 340);
  EXPECT_EQ(content.bottom, g_win_in.info_top + 95 + 8);

  const int n = 6;
  ASSERT_EQ(MCDoAction(g_win_in.controller, mcActionStep, reinterpret_cast<void*>(intptr_t(n))), noErr);
  redraw();
  SInt32 frame = 0, count = 0;
  ASSERT_EQ(media_get_frame_pos(kMediaSourceWindow, &frame, &count), 0);
  EXPECT_EQ(frame, n + 1);
  EXPECT_EQ(count, 10);
  EXPECT_EQ(g_win_in.graph_state.current, n + 1) << "the graph follows the frame drawn";

  std::string rgb;
  ASSERT_EQ(test_env::run("ffmpeg -v error -i " + shell_quote(path) + " -vf " + shell_quote("select=eq(n\\," + std::to_string(n) + ")") +
                              " -frames:v 1 -f rawvideo -pix_fmt rgb24 -",
                          &rgb),
            0);
  ASSERT_EQ(rgb.size(), size_t(160 * 120 * 3));
  long total = 0;
  int far = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) {
      const RGBColor c = pixel(SInt16(90 + x), SInt16(8 + y));
      const unsigned char* e = reinterpret_cast<const unsigned char*>(rgb.data()) + (y * 160 + x) * 3;
      const int d = std::abs((c.red >> 8) - e[0]) + std::abs((c.green >> 8) - e[1]) + std::abs((c.blue >> 8) - e[2]);
      total += d;
      if (d > 60) ++far;
    }
  EXPECT_LT(double(total) / (160 * 120 * 3), 4.0);
  EXPECT_LT(far, 160 * 120 / 100);

  test_save_screenshot(GetPortNativeWindow(g_win_in.window), folder_.scratch() + "/source_window.png");
}

TEST_F(SourceWindowOnScreen, PlaysAMovieWithSoundFrameByFrame) {
  const std::string path = make("sound.mov",
                                "-f lavfi -i testsrc=size=160x120:rate=10:duration=1 -f lavfi "
                                "-i sine=frequency=440:duration=1 -c:v png -c:a pcm_s16be -shortest");
  ASSERT_EQ(open(path), noErr);
  ASSERT_NE(g_win_in.controller, nullptr);
  ASSERT_EQ(MCDoAction(g_win_in.controller, mcActionPlay, reinterpret_cast<void*>(intptr_t(0x10000))), noErr);
  const TimeValue start = MCGetCurrentTime(g_win_in.controller, nullptr);
  for (int i = 0; i < 8; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EventRecord idle{};
    win_in_controller_event(&idle);
  }
  const TimeValue later = MCGetCurrentTime(g_win_in.controller, nullptr);
  EXPECT_GT(later, start);
  Fixed rate = 0;
  MCDoAction(g_win_in.controller, mcActionGetPlayRate, &rate);
  EXPECT_EQ(rate, 0x10000);
  // Played past the end the movie stops on its last frame.
  for (int i = 0; i < 40 && rate != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EventRecord idle{};
    win_in_controller_event(&idle);
    MCDoAction(g_win_in.controller, mcActionGetPlayRate, &rate);
  }
  EXPECT_EQ(rate, 0);
  EXPECT_EQ(MCGetCurrentTime(g_win_in.controller, nullptr), GetMovieDuration(g_win_in_source.movie));
}

TEST_F(SourceWindowOnScreen, GraphClicksStepFramesAndStopAtTheEnds) {
  const std::string path = make("steps.mov", "-f lavfi -i testsrc=size=160x120:rate=10:duration=1 -c:v png");
  ASSERT_EQ(open(path), noErr);
  redraw();
  const Rect g = g_win_in.graph_rect;
  ASSERT_GT(g.top, 0) << "the data-rate panel is open";
  const SInt16 middle = SInt16(((g.right - g.left) / 4) / 2);
  auto column_x = [&](int k) { return SInt16(g.left + 2 + 4 * (middle + k) + 1); };
  const TimeScale scale = GetMovieTimeScale(g_win_in_source.movie);
  EXPECT_EQ(win_in_graph_click_time(column_x(1)), scale / 10) << "one column right: the next frame";
  EXPECT_EQ(win_in_graph_click_time(column_x(0)), 0);
  EXPECT_EQ(win_in_graph_click_time(column_x(-1)), -1) << "before the first frame";
  MCDoAction(g_win_in.controller, mcActionStep, reinterpret_cast<void*>(intptr_t(9)));
  EXPECT_EQ(win_in_graph_click_time(column_x(3)), -1) << "beyond the last frame";
}

TEST_F(SourceWindowOnScreen, InAndOutPointsByTimeBecomeTheSelection) {
  const std::string path = make("section.mov", "-f lavfi -i testsrc=size=160x120:rate=10:duration=1 -c:v png");
  ASSERT_EQ(open(path), noErr);
  const TimeScale scale = GetMovieTimeScale(g_win_in_source.movie);
  EXPECT_EQ(g_markers.in_point, 0);
  EXPECT_EQ(g_markers.out_point, GetMovieDuration(g_win_in_source.movie));
  // Frames count at 30 per second in a time code: 3 and 15 are 0.1 s and 0.5 s.
  responder_script("inout", "", responder_answer{1, "00:00:00:03|00:00:00:15", {}});
  EXPECT_EQ(markers_set_inout_by_time(), 0);
  EXPECT_EQ(g_markers.in_point, scale / 10);
  EXPECT_EQ(g_markers.out_point, scale / 2);
  TimeValue begin = 0, duration = 0;
  GetMovieSelection(g_win_in_source.movie, &begin, &duration);
  EXPECT_EQ(begin, scale / 10);
  EXPECT_EQ(duration, scale / 2 - scale / 10);
  // Beyond the movie, the wrong way round, a bad time code or Cancel change nothing.
  responder_script("inout", "", responder_answer{1, "00:00:00:03|00:00:05:00", {}});
  EXPECT_EQ(markers_set_inout_by_time(), 0);
  responder_script("inout", "", responder_answer{1, "00:00:00:15|00:00:00:03", {}});
  EXPECT_EQ(markers_set_inout_by_time(), 0);
  responder_script("inout", "", responder_answer{1, "xx|00:00:00:20", {}});
  EXPECT_NE(markers_set_inout_by_time(), 0);
  responder_script("inout", "", responder_answer{0, "", {}});
  EXPECT_EQ(markers_set_inout_by_time(), -1);
  EXPECT_EQ(g_markers.in_point, scale / 10);
  EXPECT_EQ(g_markers.out_point, scale / 2);
  // The bar under the slider: green at the in point, red at the out point.
  redraw();
  Rect slider{};
  ASSERT_EQ(MCDoAction(g_win_in.controller, mcActionGetTimeSliderRect, &slider), noErr);
  const SInt16 w = SInt16(slider.right - slider.left);
  const RGBColor in = pixel(SInt16(slider.left + w / 10), SInt16(slider.bottom + 1));
  const RGBColor out = pixel(SInt16(slider.left + w / 2 - 1), SInt16(slider.bottom + 1));
  EXPECT_TRUE(in.green > 0xF000 && in.red < 0x1000) << in.red << " " << in.green;
  EXPECT_TRUE(out.red > 0xF000 && out.green < 0x1000) << out.red << " " << out.green;
}

TEST_F(SourceWindowOnScreen, StripAndBarOnlyWhileIdleAndTheStripOnlyWithThePanelOpen) {
  const std::string path = make("strip.mov", "-f lavfi -i testsrc=size=160x120:rate=10:duration=1 -c:v png");
  ASSERT_EQ(open(path), noErr);
  redraw();
  const SInt16 top = SInt16(g_win_in.drate_top + 19);
  auto black = [](RGBColor c) { return c.red < 0x1000 && c.green < 0x1000 && c.blue < 0x1000; };
  EXPECT_TRUE(black(pixel(25, top))) << "the strip's frame";
  Rect slider{};
  ASSERT_EQ(MCDoAction(g_win_in.controller, mcActionGetTimeSliderRect, &slider), noErr);
  const Rect under{slider.bottom, slider.left, SInt16(slider.bottom + 3), slider.right};
  const Rect strip{top, 25, SInt16(top + 21), 100};
  auto blank = [&]() {
    CGrafPtr saved = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&saved, &device);
    gworld_set(g_win_in.window, nullptr);
    const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
    RGBForeColor(&white);
    PaintRect(&under);
    PaintRect(&strip);
    SetGWorld(saved, device);
  };
  auto white = [](RGBColor c) { return c.red > 0xF000 && c.green > 0xF000 && c.blue > 0xF000; };
  blank();
  const SInt16 state = g_process.state;
  g_process.state = kProcessRunning;
  {
    CGrafPtr saved = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&saved, &device);
    gworld_set(g_win_in.window, nullptr);
    markers_draw_inout();
    markers_draw_strip(g_win_in.window);
    SetGWorld(saved, device);
  }
  EXPECT_TRUE(white(pixel(SInt16(slider.left + 10), SInt16(slider.bottom + 1)))) << "no bar while processing";
  EXPECT_TRUE(white(pixel(25, top))) << "no strip while processing";
  g_process.state = state;
  g_prefs.in_show_rates = 0;
  markers_draw_strip(g_win_in.window);
  EXPECT_TRUE(white(pixel(25, top))) << "no strip with the panel collapsed";
  g_prefs.in_show_rates = 1;
  markers_draw_strip(g_win_in.window);
  EXPECT_TRUE(black(pixel(25, top)));
  win_in_draw_controller();
  EXPECT_FALSE(white(pixel(SInt16(slider.left + 10), SInt16(slider.bottom + 1)))) << "the bar while idle";
}

TEST_F(SourceWindowOnScreen, ClosingDuringAJobAsksWhileTheProcessWindowIsOpen) {
  const std::string path = make("busy.mov", "-f lavfi -i testsrc=size=160x120:rate=10:duration=1 -c:v png");
  ASSERT_EQ(open(path), noErr);
  win_process_init();
  ASSERT_NE(win_process_window(), nullptr);
  const SInt16 state = g_process.state;
  g_process.state = kProcessRunning;
  responder_answer no;
  no.code = IDNO;
  responder_script("message", "Closing the input movie will stop compression.", no);
  win_in_dispose();
  EXPECT_EQ(responder_pending(), 0u);
  EXPECT_NE(win_in_window(), nullptr) << "No keeps the window and its source";
  EXPECT_NE(g_win_in.controller, nullptr);
  g_process.state = state;
  win_in_dispose();
  EXPECT_EQ(win_in_window(), nullptr);
  EXPECT_EQ(g_win_in_source.movie, nullptr) << "the source closes with the window";
  win_process_dispose(win_process_window());
}

TEST_F(SourceWindowOnScreen, AnotherSourceReplacesTheShownOne) {
  const std::string first = make("first.mov", "-f lavfi -i testsrc=size=160x120:rate=10:duration=1 -c:v png");
  const std::string second = make("second.mov", "-f lavfi -i testsrc=size=320x240:rate=10:duration=1 -c:v png");
  ASSERT_EQ(open(first), noErr);
  ASSERT_EQ(open(second), noErr);
  ASSERT_NE(g_win_in.controller, nullptr);
  EXPECT_EQ(MCGetMovie(g_win_in.controller), g_win_in_source.movie);
  EXPECT_EQ(g_win_in.movie_rect, (Rect{8, 10, 248, 330}));
  redraw();
}

TEST_F(SourceWindowOnScreen, OneFrameAndSoundOnlySourcesDrawWithoutDividingByZero) {
  const std::string one = make("one.mov", "-f lavfi -i testsrc=size=64x48:rate=10:duration=0.1 -c:v png");
  ASSERT_EQ(open(one), noErr);
  markers_clear_inout();
  redraw();
  SInt32 frame = 0, count = 0;
  ASSERT_EQ(media_get_frame_pos(kMediaSourceWindow, &frame, &count), 0);
  EXPECT_EQ(count, 1);
  win_in_dispose();

  const std::string sound = make("sound.wav", "-f lavfi -i sine=frequency=440:duration=1");
  ASSERT_EQ(open(sound), noErr);
  ASSERT_NE(g_win_in.window, nullptr);
  // A 340 x 16 bar whatever the size command, no data-rate panel.
  win_in_sv_size(9);
  EXPECT_EQ(g_win_in.movie_rect, (Rect{8, 8, 24, 348}));
  EXPECT_EQ(g_win_in.drate_height, 0);
  redraw();
  Rect content{};
  GetPortBounds(g_win_in.window, &content);
  EXPECT_EQ(content.right, 356);
  win_in_info_texts t;
  win_in_info(&t);
  EXPECT_STREQ(t.video[0], "No Video");
  EXPECT_STREQ(t.media, "");
  EXPECT_STREQ(t.sound[0], "Audio:");
}

}  // namespace

namespace {

TEST_F(SourceWindowOnScreen, GoToTimeAndGoToFrameMoveTheFrontMovie) {
  // Two seconds at 10 frames a second: frame n starts at (n - 1) / 10 s.
  const std::string path = make("goto.mov", "-f lavfi -i testsrc=size=160x120:rate=10:duration=2 -c:v png");
  ASSERT_EQ(open(path), noErr);
  SelectWindow(g_win_in.window);
  test_pump();
  ASSERT_EQ(FrontWindow(), g_win_in.window);
  auto now = [] {
    TimeScale scale = 0;
    const TimeValue t = MCGetCurrentTime(g_win_in.controller, &scale);
    return double(t) / double(scale);
  };
  struct {
    const char* kind;
    int ok;
    const char* answer;
    double seconds;  // where the movie is afterwards
  } rows[] = {
      {"gototime", 1, "00:00:01:00", 1.0},
      {"gototime", 1, "0:15", 0.5},          // two fields: seconds and 30ths
      {"gototime", 1, "xx", 0.5},            // a bad time code changes nothing
      {"gototime", 0, "00:00:01:15", 0.5},   // Cancel changes nothing
      {"gototime", 1, "00:01:00:00", 2.0},   // past the end: held to the end
      {"gotoframe", 1, "5", 0.4},
      {"gotoframe", 1, "0", 0.0},            // frame 0 is the first
      {"gotoframe", 1, "900", 1.9},          // past the count: the last frame
      {"gotoframe", 1, "7x", 1.9},           // not a number: nothing
  };
  for (const auto& r : rows) {
    responder_script(r.kind, "", responder_answer{r.ok, r.answer, {}});
    if (std::string(r.kind) == "gototime")
      EXPECT_EQ(media_go_to_time(), 0) << r.answer;
    else
      EXPECT_EQ(media_go_to_frame(), 0) << r.answer;
    test_pump();
    EXPECT_NEAR(now(), r.seconds, 0.01) << r.kind << " " << r.answer;
  }
  SInt32 frame = 0, count = 0;
  ASSERT_EQ(media_get_frame_pos(kMediaSourceWindow, &frame, &count), 0);
  EXPECT_EQ(count, 20);
  EXPECT_EQ(frame, 20);
  // With another window in front neither command asks anything.
  win_in_dispose();
  test_pump();
  EXPECT_EQ(media_go_to_time(), 0);
  EXPECT_EQ(media_go_to_frame(), -1);  // no source with video
}

}  // namespace

namespace {

// A movie whose frames are stored out of their order (H.264 with B-frames, as
// ffmpeg writes it: 29.97 frames a second in a 1000-unit movie over 30000-unit
// media, an edit skipping the reordering's delay): Go to Frame n shows frame n as
// ffmpeg numbers them, and the frame position answers n.
TEST_F(SourceWindowOnScreen, GoToFrameShowsThatFrameOfAReorderedMovie) {
  const std::string path = make("reordered.mp4",
                                "-f lavfi -i testsrc2=size=160x120:rate=30000/1001:duration=2 -c:v libx264 -bf 3 "
                                "-g 24 -pix_fmt yuv420p");
  ASSERT_EQ(open(path), noErr);
  SelectWindow(g_win_in.window);
  test_pump();
  ASSERT_EQ(FrontWindow(), g_win_in.window);
  std::string all;
  ASSERT_EQ(test_env::run("ffmpeg -v error -i " + shell_quote(path) + " -f rawvideo -pix_fmt rgb24 -", &all), 0);
  const size_t bytes = 160 * 120 * 3;
  ASSERT_GE(all.size() / bytes, 50u);
  auto shown_difference = [&](int frame) {
    long total = 0;
    const unsigned char* want = reinterpret_cast<const unsigned char*>(all.data()) + size_t(frame - 1) * bytes;
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 160; ++x) {
        const RGBColor c = pixel(SInt16(g_win_in.movie_rect.left + x), SInt16(g_win_in.movie_rect.top + y));
        const unsigned char* e = want + (y * 160 + x) * 3;
        total += std::abs((c.red >> 8) - e[0]) + std::abs((c.green >> 8) - e[1]) + std::abs((c.blue >> 8) - e[2]);
      }
    return double(total) / double(bytes);
  };
  for (int n : {30, 1, 45, 31, 2, 25, 50}) {
    SCOPED_TRACE(n);
    responder_script("gotoframe", "", responder_answer{1, std::to_string(n), {}});
    EXPECT_EQ(media_go_to_frame(), 0);
    test_pump();
    win_in_update_proc();
    test_pump();
    SInt32 frame = 0, count = 0;
    ASSERT_EQ(media_get_frame_pos(kMediaSourceWindow, &frame, &count), 0);
    EXPECT_EQ(frame, n);
    // Nearer to that frame than to either neighbour.
    const double d = shown_difference(n);
    EXPECT_LT(d, 4.0);
    if (n > 1) EXPECT_LT(d, shown_difference(n - 1)) << "the frame before";
    EXPECT_LT(d, shown_difference(n + 1)) << "the frame after";
  }
}

}  // namespace

namespace {

// A still's Source window: the picture, and below it the description panel with a
// line of text for each fact of the still, and the colour table's swatches at the
// right for a picture of few colours (none for a photograph).
TEST_F(SourceWindowOnScreen, AStillShowsItsDescriptionAndItsColours) {
  struct still_case {
    const char* name;
    const char* args;
    bool swatches;
  } cases[] = {
      {"few.png", "-f lavfi -i testsrc=size=160x120 -frames:v 1 -pix_fmt pal8", true},
      {"photo.jpg", "-f lavfi -i testsrc2=size=160x120 -frames:v 1", false},
  };
  still_init();  // the still reader, as the media layer's start-up installs it
  for (const still_case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(open(make(c.name, c.args)), noErr);
    ASSERT_NE(g_win_in.window, nullptr);
    redraw();
    Rect content{};
    GetPortBounds(g_win_in.window, &content);
    const Rect panel{SInt16(g_win_in.movie_rect.bottom + 21), 8, SInt16(content.bottom - 8), SInt16(content.right - 8)};
    ASSERT_GE(panel.bottom - panel.top, 60);
    // The panel's ground is the colour at its left edge, away from any text.
    const RGBColor ground = pixel(SInt16(panel.left + 3), SInt16(panel.bottom - 4));
    auto differs = [&](const RGBColor& p) {
      return std::abs(p.red - ground.red) + std::abs(p.green - ground.green) + std::abs(p.blue - ground.blue) > 0x3000;
    };
    // Text lines: baselines 15 below the panel's top, 12 apart, from x 13.
    const size_t lines = still_in_info_lines().size();
    ASSERT_GE(lines, 2u);
    for (size_t i = 0; i < lines; ++i) {
      const SInt16 base = SInt16(panel.top + 15 + 12 * int(i));
      int ink = 0;
      for (SInt16 y = SInt16(base - 8); y <= base; ++y)
        for (SInt16 x = 13; x < 150; ++x) ink += differs(pixel(x, y));
      EXPECT_GT(ink, 20) << "line " << i << " is drawn";
    }
    // The swatches: the table's colours over 160 x 64 pixels at the right, where
    // the text, black on white, leaves only greys.
    std::set<uint32_t> seen;
    for (SInt16 y = SInt16(panel.top + 2); y < panel.top + 62; y += 2)
      for (SInt16 x = SInt16(content.right - 166); x < content.right - 10; x += 2) {
        const RGBColor p = pixel(x, y);
        const int r = p.red >> 8, g = p.green >> 8, b = p.blue >> 8;
        if (std::max({r, g, b}) - std::min({r, g, b}) > 24) seen.insert(uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b));
      }
    if (c.swatches) {
      ASSERT_NE(g_still_in.ctable, nullptr);
      const auto* table = reinterpret_cast<const ColorTable*>(*g_still_in.ctable);
      std::set<uint32_t> colours;
      for (int i = 0; i <= table->ctSize; ++i) {
        const RGBColor& e = table->ctTable[i].rgb;
        colours.insert(uint32_t(e.red >> 8) << 16 | uint32_t(e.green >> 8) << 8 | (e.blue >> 8));
      }
      EXPECT_GE(seen.size(), 8u);
      for (uint32_t v : seen) EXPECT_EQ(colours.count(v), 1u) << std::hex << v << " is a colour of the table";
    } else {
      EXPECT_EQ(g_still_in.ctable, nullptr);
      EXPECT_TRUE(seen.empty()) << "no swatches for a picture of many colours";
    }
    test_save_screenshot(GetPortNativeWindow(g_win_in.window), folder_.scratch() + "/still_" + c.name + ".png");
    win_in_dispose();
  }
}

}  // namespace
