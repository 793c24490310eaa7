// The program started in this process: its start-up and shut-down order as the
// debug file records it.
#include <gtest/gtest.h>

#include <QTimer>

#include <sstream>
#include <string>
#include <vector>

#include "platform/app_main.h"
#include "platform/companion/winapi.h"
#include "platform/win32/win32_internal.h"
#include "shell/app.h"
#include "shell/winlayer/winshell.h"
#include "support/qt_app.h"
#include "support/test_env.h"

namespace {

// Returns the text of each line without its time. The cut is at the first ": ", and the colons
// inside a time have no blank after them, so "12:34:56: mp_init" becomes "mp_init". A line without
// ": " is kept whole, and a closing carriage return is dropped first.
std::vector<std::string> trace_lines(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream in(test_env::read_file(path));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t colon = line.find(": ");
    out.push_back(colon == std::string::npos ? line : line.substr(colon + 2));
  }
  return out;
}

// True when `want` occurs in `lines` in this order (other lines between).
::testing::AssertionResult in_order(const std::vector<std::string>& lines,
                                    const std::vector<std::string>& want) {
  // `at` only moves forward. For lines a, x, b and wanted a, b it matches at 0, skips x, matches
  // at 2 and ends at 3. Lines are compared whole, so the trailing blank in texts such as "<
  // app_clean_up " counts.
  size_t at = 0;
  for (const std::string& w : want) {
    while (at < lines.size() && lines[at] != w) ++at;
    if (at == lines.size()) return ::testing::AssertionFailure() << "missing or out of order: " << w;
    // Steps past the match, so that a text wanted twice needs two lines.
    ++at;
  }
  return ::testing::AssertionSuccess();
}

TEST(Startup, ModulesStartAndStopInOrder) {
  test_env::ProgramFolder folder;
  test_qt_app();
  platform_set_arguments({"-debug", "/no/such/file.mov"});
  // Planted before the start, so that its absence afterwards shows that the run began with an
  // empty debug file.
  test_env::write_file(WINAPI_DebugFile_Path(), "stale line from an earlier run\n");
  std::string shot = std::string(BRIXEL_BIN_DIR) + "/../test-artifacts/frame.png";
  test_env::run("mkdir -p " + test_env::shell_quote(std::string(BRIXEL_BIN_DIR) + "/../test-artifacts"));
  bool saved = false;
  std::string status;
  // The status line is empty until the first idle step puts the batch's hint there.
  QTimer poll;
  int polls = 0;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    status = StatusBarText(g_winport.status_bar);
    // The count goes up only while the status line is empty. At 25 ms a poll, 1200 polls are a
    // limit of about 30 seconds. After that the program is told to quit anyway, and the test fails
    // on the empty status instead of hanging.
    if (status.empty() && ++polls < 1200) return;
    poll.stop();
    // The picture has to be taken before the quit request, while the frame window still exists.
    saved = win32_save_screenshot(winshell_frame_hwnd(), shot);
    app_set_quit();
  });
  poll.start(25);
  // The timer can fire only while WinMain runs the event loop. The lambda holds references to
  // locals of this test, which stay alive because WinMain returns here before they go out of
  // scope.
  EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 1), 0);
  auto lines = trace_lines(WINAPI_DebugFile_Path());
  EXPECT_TRUE(in_order(lines, {
                                  "init_system",
                                  "> app_check_valid_pc ",
                                  "< app_check_valid_pc ",
                                  "generic_window_startup",
                                  "> app_init_program ",
                                  "mp_init",
                                  "app_init_program",
                                  "initialize_menus done",
                                  "win_set_init done",
                                  "win_wizard_init done",
                                  "win_preview_init done",
                                  "multi_movie_init done",
                                  "compress_init done",
                                  "media_init done",
                                  "settings_init done",
                                  "video_scale_init done",
                                  "ctable_init done",
                                  "kelvo_ready_to_display done",
                                  "< app_init_program ",
                                  "< app_clean_up ",
                                  "hi_shutdown ",
                                  "hi_stuff_shutdown",
                                  "calling DeInitializeMacBasedApp",
                                  "Successful exit",
                              }));
  EXPECT_EQ(test_env::read_file(WINAPI_DebugFile_Path()).find("stale line"), std::string::npos);
  EXPECT_TRUE(saved);
  // The file of the command line does not exist, so the batch is empty.
  EXPECT_EQ(status, "Batch Status: Open media to be processed, or drag it to this window.");
  // "-debug" drops the files of the command line.
  EXPECT_TRUE(app_start_files().empty());
}

}  // namespace
