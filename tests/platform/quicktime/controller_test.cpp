// The movie controller stand-in: its bounds and slider, playing by the clock
// (whole movie, selection, looping), and clicks and keys in its bar.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "controlled_movie.h"
#include "movie_fixtures.h"
#include "platform/quicktime/controller.h"
#include "processing/video/gworld.h"
#include "support/qt_app.h"

namespace {

class Controller : public ControlledMovie {
 protected:
  void SetUp() override {
    test_qt_app();
    open_controlled(
        movie_fixtures::make("controller.mov", "-f lavfi -i testsrc=size=160x120:rate=10:duration=1 -c:v png"));
    scale_ = GetMovieTimeScale(movie_);
  }
  // Idles until the movie stops or about two seconds pass.
  void idle_until_stopped() {
    for (int i = 0; i < 100 && rate() != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      MCDoAction(mc_, mcActionIdle, nullptr);
    }
  }
  Boolean click(SInt16 h, SInt16 v) {
    EventRecord e{};
    e.what = mouseDown;
    e.where = Point{v, h};  // the port's origin is the screen's here
    return MCIsPlayerEvent(mc_, &e);
  }
  TimeScale scale_ = 0;
};

TEST_F(Controller, BoundsHoldTheMovieAndItsBar) {
  Rect b{};
  ASSERT_EQ(MCGetControllerBoundsRect(mc_, &b), noErr);
  EXPECT_EQ(b.bottom, 136);
  EXPECT_EQ(b.right, 160);
  Rect slider{};
  ASSERT_EQ(MCDoAction(mc_, mcActionGetTimeSliderRect, &slider), noErr);
  EXPECT_GE(slider.top, 120);
  EXPECT_LE(slider.bottom, 136 - 3);
  EXPECT_GT(slider.left, 0);
  EXPECT_LT(slider.right, 160);
  // Detached, the controller is its bar alone.
  MCSetControllerAttached(mc_, false);
  MCGetControllerBoundsRect(mc_, &b);
  EXPECT_EQ(b.bottom - b.top, kControllerBarHeight);
}

TEST_F(Controller, PlaysToTheEndOfTheMovieOrOfItsSelection) {
  ASSERT_EQ(MCDoAction(mc_, mcActionPlay, reinterpret_cast<void*>(intptr_t(0x10000))), noErr);
  idle_until_stopped();
  EXPECT_EQ(rate(), 0);
  EXPECT_EQ(MCGetCurrentTime(mc_, nullptr), GetMovieDuration(movie_));

  // Only the selection: play starts at its beginning and stops at its end.
  TimeRecord begin{scale_ / 5, scale_, nullptr}, length{scale_ / 5, scale_, nullptr};
  MCDoAction(mc_, mcActionSetSelectionBegin, &begin);
  MCDoAction(mc_, mcActionSetSelectionDuration, &length);
  MCDoAction(mc_, mcActionSetPlaySelection, reinterpret_cast<void*>(intptr_t(1)));
  EventRecord space{};
  space.what = keyDown;
  space.message = ' ';
  EXPECT_FALSE(MCIsPlayerEvent(mc_, &space)) << "keys wait for activation and keys enabled";
  MCActivate(mc_, port_, 1);
  MCDoAction(mc_, mcActionSetKeysEnabled, reinterpret_cast<void*>(intptr_t(1)));
  EXPECT_TRUE(MCIsPlayerEvent(mc_, &space));
  EXPECT_NE(rate(), 0);
  EXPECT_GE(MCGetCurrentTime(mc_, nullptr), scale_ / 5);
  idle_until_stopped();
  EXPECT_EQ(MCGetCurrentTime(mc_, nullptr), 2 * scale_ / 5);

  // Looping wraps to the selection's start instead of stopping.
  MCDoAction(mc_, mcActionSetLooping, reinterpret_cast<void*>(intptr_t(1)));
  MCDoAction(mc_, mcActionPlay, reinterpret_cast<void*>(intptr_t(0x10000)));
  for (int i = 0; i < 30; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    MCDoAction(mc_, mcActionIdle, nullptr);
  }
  EXPECT_NE(rate(), 0);
  const TimeValue t = MCGetCurrentTime(mc_, nullptr);
  EXPECT_GE(t, scale_ / 5);
  EXPECT_LE(t, 2 * scale_ / 5);
  MCDoAction(mc_, mcActionPlay, nullptr);
  EXPECT_EQ(rate(), 0);
}

bool g_filter_takes = false;
int g_filter_calls = 0;
Boolean filter(MovieController, int16_t action, void*, long) {
  if (action == mcActionMouseDown) ++g_filter_calls;
  return action == mcActionMouseDown && g_filter_takes;
}

TEST_F(Controller, ClicksInTheBarPlayAndScrubAfterTheFilter) {
  Rect slider{};
  MCDoAction(mc_, mcActionGetTimeSliderRect, &slider);
  const SInt16 bar_v = SInt16(slider.top + 1);
  // The play button toggles playing.
  EXPECT_TRUE(click(6, bar_v));
  EXPECT_NE(rate(), 0);
  EXPECT_TRUE(click(6, bar_v));
  EXPECT_EQ(rate(), 0);
  // A click on the slider goes to the time under it.
  EXPECT_TRUE(click(SInt16((slider.left + slider.right) / 2), bar_v));
  EXPECT_NEAR(double(MCGetCurrentTime(mc_, nullptr)), double(GetMovieDuration(movie_)) / 2, scale_ / 20.0);
  // A click over the frame is not the bar's; the filter sees it first and may take it.
  MCSetActionFilterWithRefCon(mc_, filter, 0);
  g_filter_calls = 0;
  g_filter_takes = false;
  EXPECT_FALSE(click(80, 60));
  EXPECT_EQ(g_filter_calls, 1);
  g_filter_takes = true;
  EXPECT_TRUE(click(80, 60));
  const TimeValue before = MCGetCurrentTime(mc_, nullptr);
  EXPECT_TRUE(click(SInt16(slider.right - 1), bar_v));
  EXPECT_EQ(MCGetCurrentTime(mc_, nullptr), before) << "a click the filter takes does nothing more";
  // Outside the controller nothing is taken.
  g_filter_takes = false;
  EXPECT_FALSE(click(190, 190));
}

}  // namespace

#include <cstring>
#include <vector>

namespace {

// The port's pixels inside `r`, row by row.
std::vector<uint32_t> pixels(GWorldPtr port, const Rect& r) {
  PixMapHandle pm = GetGWorldPixMap(port);
  const int row_bytes = (*pm)->rowBytes & 0x3FFF;
  std::vector<uint32_t> out;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      uint32_t v;
      std::memcpy(&v, (*pm)->baseAddr + y * row_bytes + x * 4, 4);
      out.push_back(v & 0x00FFFFFF);
    }
  return out;
}

// Played to its end, the movie keeps its last frame in view (not black) and the
// button shows play again.
TEST_F(Controller, TheLastFrameAndThePlayButtonStayAtTheEnd) {
  const Rect picture{0, 0, 120, 160}, button{121, 1, 134, 20};
  MCDraw(mc_, port_);
  const std::vector<uint32_t> play_button = pixels(port_, button);
  const TimeValue end = GetMovieDuration(movie_);
  SetMovieTimeValue(movie_, end - 1);
  UpdateMovie(movie_);
  const std::vector<uint32_t> last_frame = pixels(port_, picture);
  bool any_colour = false;
  for (uint32_t p : last_frame) any_colour = any_colour || p != 0;
  ASSERT_TRUE(any_colour);

  SetMovieTimeValue(movie_, 0);
  ASSERT_EQ(MCDoAction(mc_, mcActionPlay, reinterpret_cast<void*>(intptr_t(0x10000))), noErr);
  EventRecord first{};
  MCIsPlayerEvent(mc_, &first);  // a first idle draws the pause button
  EXPECT_NE(pixels(port_, button), play_button) << "playing shows the pause button";
  for (int i = 0; i < 100 && rate() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EventRecord idle{};
    MCIsPlayerEvent(mc_, &idle);
  }
  ASSERT_EQ(rate(), 0);
  EXPECT_EQ(MCGetCurrentTime(mc_, nullptr), end);
  EXPECT_EQ(pixels(port_, picture), last_frame) << "the end shows the last frame";
  EXPECT_EQ(pixels(port_, button), play_button) << "the button is back on play";
  // Drawn again at the end (a reopened source with its thumb there): the same frame.
  UpdateMovie(movie_);
  EXPECT_EQ(pixels(port_, picture), last_frame);
}

}  // namespace
