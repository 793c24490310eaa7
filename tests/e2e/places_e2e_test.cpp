// Window places and sizes outlive the program: a first process opens its windows,
// moves and sizes them as a user would, and quits; a second process, started over
// the same program folder, finds every window where it was left, inside the MDI
// area, and the frame in the state and size it was left in. The two cases are tied
// by CTest fixtures (tests/CMakeLists.txt). Screenshots of both starts are kept in
// build/test-artifacts/e2e/places-*.png.
#include <gtest/gtest.h>

#include <QIcon>
#include <QWidget>

#include <sstream>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/windows/win_in.h"
#include "engine/windows/win_process.h"
#include "platform/toolbox/windows.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_internal.h"
#include "shell/util/screen.h"
#include "shell/menu.h"
#include "shell/prefs.h"
#include "shell/winlayer/winshell.h"
#include "support/test_env.h"

namespace {

constexpr SInt32 kFileExit = 40029;

// The icon a window shows in its title bar (0 for none).
qint64 icon_key(HWND native) {
  QWidget* client = win32_client_widget(native);
  QWidget* outer = client && client->parentWidget() && !client->isWindow() ? client->parentWidget() : client;
  if (native == winshell_frame_hwnd()) outer = client ? client->window() : nullptr;
  return outer && !outer->windowIcon().isNull() ? outer->windowIcon().cacheKey() : 0;
}

std::string fixture_root() { return std::string(BRIXEL_BIN_DIR) + "/../e2e-fixtures/places"; }
std::string expected_file() { return fixture_root() + "/expected.txt"; }

// The MDI area on the screen.
RECT mdi_area(HWND child) {
  RECT area{};
  HWND parent = GetParent(child);
  GetClientRect(parent, &area);
  POINT o{0, 0};
  ClientToScreen(parent, &o);
  return RECT{o.x, o.y, o.x + area.right, o.y + area.bottom};
}

// A window's outer rectangle relative to the MDI area, as "left top right bottom".
std::string place_of(HWND native) {
  RECT r{};
  GetWindowRect(native, &r);
  RECT a = mdi_area(native);
  std::ostringstream s;
  s << r.left - a.left << ' ' << r.top - a.top << ' ' << r.right - a.left << ' ' << r.bottom - a.top;
  return s.str();
}

// Every failure names the window; nothing is outside the area or smaller than 1 px.
void expect_inside_area(HWND native, const char* what) {
  ASSERT_TRUE(native) << what;
  RECT r{}, a = mdi_area(native);
  GetWindowRect(native, &r);
  EXPECT_GE(r.left, a.left) << what;
  EXPECT_GE(r.top, a.top) << what;
  EXPECT_LE(r.right, a.right) << what;
  EXPECT_LE(r.bottom, a.bottom) << what;
  EXPECT_GT(r.right - r.left, 0) << what;
}

bool have_tools() { return test_env::have_tool("ffmpeg") && test_env::have_tool("ffprobe"); }

// A user opens the batch's first item in the Source window; once it shows, the
// frame's size and state and the Process and Source windows' places (both checked
// to lie inside the MDI area) are read into `places`, one per line, and the
// program's frame is saved as screenshot `shot`.
void add_open_source_and_read_places(std::vector<e2e::step>* steps, std::string* places, const char* shot) {
  steps->push_back(e2e::act("open the Source window", [] {
    win_process_select_row(1, 0);
    win_process_open_selected(1);
  }));
  steps->push_back({"the Source window is shown", [] { return win_in_window() != nullptr; }});
  steps->push_back(e2e::act("read the places", [places, shot] {
    HWND process = GetPortNativeWindow(win_process_window());
    HWND source = GetPortNativeWindow(win_in_window());
    expect_inside_area(process, "Process window");
    expect_inside_area(source, "Source window");
    RECT f{};
    GetWindowRect(winshell_frame_hwnd(), &f);
    std::ostringstream s;
    s << "frame " << f.right - f.left << 'x' << f.bottom - f.top << " zoomed " << IsZoomed(winshell_frame_hwnd())
      << "\nprocess " << place_of(process) << "\nsource " << place_of(source) << "\n";
    *places = s.str();
    e2e::screenshot(shot);
  }));
}

TEST(PlacesE2E, FirstStartMovesTheWindowsAndQuits) {
  if (!have_tools()) GTEST_SKIP() << "ffmpeg not installed";
  test_env::run("rm -rf " + test_env::shell_quote(fixture_root()));
  test_env::ProgramFolder folder(fixture_root());
  e2e::sources src;
  ASSERT_TRUE(e2e::make_sources(fixture_root() + "/sources", &src));
  std::string expected;
  bool maximised = false, fills_screen = false, icon_is_the_frames = false;
  std::vector<e2e::step> steps = {
      {"the movie is an item", [] { return batch_item_count() == 1 && win_process_window(); }},
      e2e::act("the frame starts maximised",
               [&] {
                 HWND frame = winshell_frame_hwnd();
                 maximised = IsZoomed(frame);
                 RECT r{};
                 GetWindowRect(frame, &r);
                 SInt32 sw = 0, sh = 0;
                 screen_get_size(&sw, &sh);
                 fills_screen = r.right - r.left >= sw - 8 && r.bottom - r.top >= sh - 80;
                 icon_is_the_frames = icon_key(GetPortNativeWindow(win_process_window())) == icon_key(frame) &&
                                      icon_key(frame) != 0;
                 e2e::screenshot("places-1-first-start");
               }),
      e2e::act("a user moves the Process window, leaves the frame smaller",
               [] {
                 HWND frame = winshell_frame_hwnd();
                 ShowWindow(frame, SW_RESTORE);
                 MoveWindow(frame, 30, 40, 760, 620, 1);
                 HWND process = GetPortNativeWindow(win_process_window());
                 RECT r{};
                 GetWindowRect(process, &r);
                 MoveWindow(process, 60, 35, r.right - r.left, r.bottom - r.top, 1);
               }),
  };
  add_open_source_and_read_places(&steps, &expected, "places-2-moved");
  steps.push_back(e2e::act("quit", [] { app_do_command(kFileExit, 0, 0); }));
  int code = e2e::run_program({src.movie}, steps, 60);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(maximised) << "the first start's frame is maximised";
  EXPECT_TRUE(fills_screen) << "a maximised frame fills its screen";
  EXPECT_TRUE(icon_is_the_frames) << "a child window shows the program's icon";
  ASSERT_FALSE(expected.empty());
  test_env::write_file(expected_file(), expected);
}

TEST(PlacesE2E, SecondStartFindsThemWhereTheyWereLeft) {
  if (!have_tools()) GTEST_SKIP() << "ffmpeg not installed";
  ASSERT_TRUE(test_env::exists(expected_file())) << "run PlacesE2E.FirstStartMovesTheWindowsAndQuits first";
  const std::string expected = test_env::read_file(expected_file());
  test_env::ProgramFolder folder(fixture_root());
  std::string found;
  std::vector<e2e::step> steps = {
      {"the Process window is shown", [] { return win_process_window() != nullptr; }},
  };
  add_open_source_and_read_places(&steps, &found, "places-3-second-start");
  steps.push_back(e2e::act("every size command keeps the Source window inside the area", [] {
    HWND source = GetPortNativeWindow(win_in_window());
    for (SInt16 item : {10, 9, 8, 7, 10}) {
      win_in_sv_size(item);
      expect_inside_area(source, ("Source window after size command " + std::to_string(item)).c_str());
    }
    e2e::screenshot("places-4-fit-to-window");
  }));
  int code = e2e::run_program({}, steps, 60);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(found, expected);
  EXPECT_EQ(g_prefs.prefs_frame_state, 1);
}

}  // namespace
