// The windows as a user meets them: keys typed where the focus is, rows clicked,
// a second start of the program, the Source window's sizes, a job stopped from the
// keyboard, a new batch and a still job, each looked at the way the user sees it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTimer>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "backends/quicktime/qt_effects.h"
#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/perform.h"
#include "engine/process.h"
#include "engine/windows/win_in.h"
#include "engine/windows/win_preview.h"
#include "engine/windows/win_process.h"
#include "platform/quickdraw/quickdraw.h"
#include "platform/quicktime/controller.h"
#include "platform/quicktime/movies.h"
#include "platform/responder.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/windows.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_internal.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "settings/settings_file.h"
#include "settings/settings_group.h"
#include "settings/settings_store.h"
#include "shell/cmd.h"
#include "shell/menu.h"
#include "shell/window.h"
#include "shell/winlayer/generic_window.h"
#include "shell/winlayer/list.h"
#include "shell/winlayer/winshell.h"
#include "support/qt_app.h"
#include "support/test_env.h"

namespace {

using test_env::shell_quote;

// A key pressed by the user: it goes to the widget that has the keyboard focus,
// or to the client of the active window when nothing has.
void user_key(Qt::Key key, Qt::KeyboardModifiers mods, const QString& text = QString()) {
  QWidget* target = QApplication::focusWidget();
  if (!target) target = win32_client_widget(winshell_active_child());
  if (!target) target = win32_client_widget(list_view_hwnd());
  ASSERT_NE(target, nullptr) << "nothing to type into";
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods, text);
  QApplication::sendEvent(target, &release);
}

// The user's click in the middle of a row of the Process list.
void click_row(int row) {
  RECT r{};
  ListView_GetItemRect(list_view_hwnd(), row, &r);
  ListView_UserClick(list_view_hwnd(), POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, LV_CLICK_LEFT);
}

std::vector<std::string> leaves() {
  std::vector<std::string> out;
  for (SInt16 n = 0; n < SInt16(batch_item_count()); ++n) {
    batch_entry e{};
    batch_get_entry(n, &e);
    out.push_back(fspath_leaf(e.file_name()));
  }
  return out;
}

// The rows drawn selected and the rows the batch holds as selected, as row numbers.
std::vector<int> drawn_selected() {
  std::vector<int> rows;
  for (int r = 0; r < ListView_GetItemCount(list_view_hwnd()); ++r)
    if (ListView_GetItemState(list_view_hwnd(), r, LVIS_SELECTED)) rows.push_back(r);
  return rows;
}
std::vector<int> held_selected() {
  std::vector<int> rows;
  for (SInt16 n = 0; n < SInt16(batch_item_count()); ++n)
    if (win_process_entries()[n].selected()) rows.push_back(n);
  return rows;
}

// The dialogs of one kind asked since `from` (an index into the responder's log).
int dialogs_since(size_t from, const std::string& kind) {
  int n = 0;
  const auto& log = responder_log();
  for (size_t i = from; i < log.size(); ++i)
    if (log[i].rfind(kind + ":", 0) == 0) ++n;
  return n;
}

// A later start of the program with `path`, in the background: it hands the path
// to this one over the single-instance socket and ends.
void start_again_with(const std::string& path) {
  const std::string program = std::string(BRIXEL_BIN_DIR) + "/brixel";
  test_env::run("QT_QPA_PLATFORM=offscreen " + shell_quote(program) + " " + shell_quote(path) + " >/dev/null 2>&1 &");
}

std::string copy_of(const std::string& from, const std::string& to) {
  test_env::run("mkdir -p " + shell_quote(fspath_folder(to)) + " && cp " + shell_quote(from) + " " + shell_quote(to));
  return to;
}

// Each case: the program's own folder, the sources, and two copies of the movie.
class WindowsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_env::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    // Under a display a dialog nobody scripted must fail, not wait for a person.
    setenv("BRIXEL_NO_DIALOGS", "1", 1);
    ASSERT_TRUE(e2e::make_sources(folder.scratch() + "/sources", &src));
    a = copy_of(src.movie, folder.scratch() + "/in/a.mov");
    b = copy_of(src.movie, folder.scratch() + "/in/b.mov");
  }
  test_env::ProgramFolder folder;
  e2e::sources src;
  std::string a, b;
};

TEST_F(WindowsE2E, DeleteRemovesTheRowsDrawnSelectedAndAskOnce) {
  std::vector<int> drawn_after_click, held_after_click;
  std::vector<std::string> left;
  int asked = 0;
  size_t log_at = 0;
  std::vector<e2e::step> steps = {
      {"a is a row", [] { return batch_item_count() == 1 && list_view_hwnd(); }},
      e2e::act("select a, then start the program again with b", [&] {
        click_row(0);
        start_again_with(b);
      }),
      {"b is a row", [] { return batch_item_count() == 2; }},
      e2e::act("click b alone", [&] {
        const int row_b = leaves()[0] == "b.mov" ? 0 : 1;
        click_row(row_b);
        drawn_after_click = drawn_selected();
        held_after_click = held_selected();
        e2e::screenshot("windows-delete-1-b-clicked");
      }),
      e2e::act("press Delete and answer Yes", [&] {
        log_at = responder_log().size();
        responder_script("message", "Remove", responder_answer{IDYES, {}, {}});
        responder_script("message", "Remove", responder_answer{IDYES, {}, {}});
        list_focus_process_list();
        user_key(Qt::Key_Delete, Qt::NoModifier);
      }),
      {"the list settles", [] { return true; }},
      e2e::act("look at the list", [&] {
        asked = dialogs_since(log_at, "message");
        left = leaves();
        e2e::screenshot("windows-delete-2-after");
      }),
  };
  EXPECT_EQ(e2e::run_program({a}, steps, 60), 0);
  ASSERT_EQ(drawn_after_click.size(), 1u);
  EXPECT_EQ(held_after_click, drawn_after_click) << "the batch's selection is what is drawn";
  EXPECT_EQ(asked, 1) << "one key press, one question";
  EXPECT_EQ(left, std::vector<std::string>{"a.mov"}) << "only the row drawn selected goes";
}

// Each shortcut's dialog is asked once for one key press, as its menu item asks it.
TEST_F(WindowsE2E, AShortcutsDialogIsAskedOnce) {
  struct shortcut_case {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    const char* kind;  // the dialog it asks
  };
  const shortcut_case cases[] = {
      {"Ctrl+O", Qt::Key_O, Qt::ControlModifier, "open"},
      {"Ctrl+N", Qt::Key_N, Qt::ControlModifier, "save"},
  };
  std::vector<int> counts(std::size(cases), -1);
  std::vector<e2e::step> steps = {{"the movie is a row", [] { return batch_item_count() == 1 && list_view_hwnd(); }}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    auto at = std::make_shared<size_t>(0);
    steps.push_back(e2e::act(std::string("press ") + cases[i].name, [&, i, at] {
      *at = responder_log().size();
      for (int k = 0; k < 2; ++k) responder_script(cases[i].kind, "", responder_answer{0, {}, {}});
      list_focus_process_list();
      user_key(cases[i].key, cases[i].mods);
    }));
    steps.push_back({"the dialogs settle", [] { return true; }});
    steps.push_back(e2e::act(std::string("count ") + cases[i].name, [&, i, at] {
      counts[i] = dialogs_since(*at, cases[i].kind);
      responder_clear();
    }));
  }
  EXPECT_EQ(e2e::run_program({src.movie}, steps, 60), 0);
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(counts[i], 1) << cases[i].name;
}

// A folder handed over by a second start gives the files in it, as a drop does.
TEST_F(WindowsE2E, AFolderGivenToASecondStartIsWalked) {
  const std::string dropped = folder.scratch() + "/dropped";
  copy_of(src.movie, dropped + "/a.mov");
  copy_of(src.wav, dropped + "/inner/b.wav");
  test_env::write_file(dropped + "/.hidden.mov", "x");
  std::vector<std::string> rows;
  std::vector<e2e::step> steps = {
      {"the program is up", [] { return list_view_hwnd() != nullptr; }},
      e2e::act("start it again with the folder", [&] { start_again_with(dropped); }),
      {"the folder's files are rows", [] { return batch_item_count() >= 2; }},
      e2e::act("read the rows", [&] {
        rows = leaves();
        e2e::screenshot("windows-second-start-folder");
      }),
  };
  EXPECT_EQ(e2e::run_program({}, steps, 60), 0);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"a.mov", "b.wav"}));
}

// The pixels of a part of a window, to compare what is shown with a fresh drawing.
std::vector<uint32_t> pixels_of(WindowPtr w, const Rect& r) {
  std::vector<uint32_t> out;
  PixMapHandle pm = w ? GetPortPixMap(w) : nullptr;
  if (!pm || !*pm || !(*pm)->baseAddr) return out;
  const int row_bytes = (*pm)->rowBytes & 0x3FFF;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      uint32_t v;
      std::memcpy(&v, (*pm)->baseAddr + y * row_bytes + x * 4, 4);
      out.push_back(v & 0x00FFFFFF);
    }
  return out;
}

// The Source window's picture at Double Size and at Fit to Window is the frame
// scaled to the picture's box, as ffmpeg scales it, before and after a seek.
double psnr_against(const std::vector<uint8_t>& want, const Rect& r) {
  const std::vector<uint32_t> got = pixels_of(win_in_window(), r);
  if (got.empty() || want.size() != got.size() * 3) return -1;
  double sum = 0;
  for (size_t i = 0; i < got.size(); ++i)
    for (int c = 0; c < 3; ++c) {
      const double d = double((got[i] >> (16 - 8 * c)) & 0xFF) - want[i * 3 + size_t(c)];
      sum += d * d;
    }
  const double mse = sum / (double(got.size()) * 3);
  return mse <= 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

std::vector<uint8_t> ffmpeg_frame(const std::string& movie, double at, int width, int height) {
  const std::string out = movie + ".frame.rgb";
  char seek[32];
  std::snprintf(seek, sizeof seek, "%.3f", at);
  test_env::run("ffmpeg -v error -nostdin -y -ss " + std::string(seek) + " -i " + shell_quote(movie) +
                " -frames:v 1 -vf scale=" + std::to_string(width) + ":" + std::to_string(height) +
                ":flags=bicubic -f rawvideo -pix_fmt rgb24 " + shell_quote(out));
  const std::string bytes = test_env::read_file(out);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The user's seek in the Source window's controller to `seconds`.
void seek_source(int seconds) {
  TimeScale scale = 0;
  MCGetCurrentTime(g_win_in.controller, &scale);
  TimeRecord to{TimeValue(seconds) * scale, scale, nullptr};
  MCDoAction(g_win_in.controller, mcActionGoToTime, &to);
}

// The one movie of the batch opened in its Source window.
std::vector<e2e::step> source_window_opened() {
  return {
      {"the movie is a row", [] { return batch_item_count() == 1 && list_view_hwnd(); }},
      e2e::act("open its Source window", [] {
        win_process_select_row(1, 0);
        win_process_open_selected(1);
      }),
      {"the Source window is shown", [] { return win_in_window() != nullptr; }},
  };
}

TEST_F(WindowsE2E, DoubleSizeAndFitToWindowDrawTheFrameScaled) {
  const std::string movie = folder.scratch() + "/small.mp4";
  ASSERT_TRUE(e2e::make_small_mp4(movie, 2));
  struct size_case {
    const char* name;
    SInt16 item;  // of the Windows menu
  };
  const size_case cases[] = {{"Double Size", 9}, {"Fit to Window", 10}, {"Half Size", 7}};
  std::vector<double> at_start(std::size(cases), -9), after_seek(std::size(cases), -9);
  std::vector<int> widths(std::size(cases), 0);
  std::vector<e2e::step> steps = source_window_opened();
  for (size_t i = 0; i < std::size(cases); ++i) {
    steps.push_back(e2e::act(std::string("choose ") + cases[i].name, [&, i] {
      SelectReferencedWindow(win_in_window());
      menu_windows_cmd(cases[i].item);
    }));
    steps.push_back({"the picture is drawn", [] { return true; }});
    steps.push_back(e2e::act("compare the picture", [&, i] {
      const Rect r = g_win_in.movie_rect;
      widths[i] = r.right - r.left;
      at_start[i] = psnr_against(ffmpeg_frame(movie, 0, r.right - r.left, r.bottom - r.top), r);
      seek_source(1);
    }));
    steps.push_back({"the new frame is drawn", [] { return true; }});
    steps.push_back(e2e::act("compare the picture after the seek", [&, i] {
      const Rect r = g_win_in.movie_rect;
      after_seek[i] = psnr_against(ffmpeg_frame(movie, 1.0, r.right - r.left, r.bottom - r.top), r);
      e2e::screenshot(std::string("windows-source-") + (i == 0 ? "double" : i == 1 ? "fit" : "half"));
      seek_source(0);
    }));
  }
  EXPECT_EQ(e2e::run_program({movie}, steps, 60), 0);
  EXPECT_EQ(widths[0], 320) << "Double Size";
  EXPECT_EQ(widths[2], 80) << "Half Size";
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_GT(at_start[i], 26) << cases[i].name;
    EXPECT_GT(after_seek[i], 26) << cases[i].name << " after a seek";
  }
}

// The Settings window's effect button over a source open in the Source window: the
// dialog's preview is the frame at the controller's time (as ffmpeg decodes it),
// and while the dialog is up the Source window's updates are drawn and its
// controller is idled, so a playing movie goes on playing.
namespace effect_dialog_case {
int idles = 0;
bool dialog_up_at_idle = false;
QImage preview;
// The Source window's picture wiped, as a window moved away leaves it, and its
// update asked for.
void blank_source_and_ask_for_update() {
  PixMapHandle pm = GetPortPixMap(win_in_window());
  const Rect r = g_win_in.movie_rect;
  const int row_bytes = (*pm)->rowBytes & 0x3FFF;
  for (int y = r.top; y < r.bottom; ++y) std::memset((*pm)->baseAddr + y * row_bytes + r.left * 4, 0, size_t(r.right - r.left) * 4);
  PostEvent(updateEvt, reinterpret_cast<uintptr_t>(win_in_window()));
}
Boolean count_idle(MovieController mc, int16_t action, void* params, long ref) {
  if (action == mcActionIdle) {
    ++idles;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle() == "Choose an Effect") {
        dialog_up_at_idle = true;
        if (auto* label = w->findChild<QLabel*>("preview"); label && preview.isNull()) {
          preview = label->pixmap().toImage();
          blank_source_and_ask_for_update();
        }
      }
  }
  return win_in_controller_filter(mc, action, params, ref);
}
}  // namespace effect_dialog_case

TEST_F(WindowsE2E, TheEffectDialogPreviewsTheSourceFrameAndKeepsItPlaying) {
  namespace c = effect_dialog_case;
  const std::string movie = folder.scratch() + "/small.mp4";
  ASSERT_TRUE(e2e::make_small_mp4(movie, 2));
  const std::string shot = test_artifact_path("effect-dialog-e2e.png");
  std::string chosen;
  TimeValue before = 0, after = 0;
  int idles_paused = 0;
  double redrawn = -1;
  std::vector<e2e::step> steps = source_window_opened();
  const std::vector<e2e::step> rest = {
      e2e::act("seek to 1 s", [] { seek_source(1); }),
      e2e::settings_window_opened(),
      e2e::act("choose an effect with the movie paused", [&] {
        g_curr_setting.set_output_format(1);
        setting_set_enabled(4, 8, 1);
        g_curr_setting.set_effect_slot_on(0, 1);
        e2e::settings_click_tab(4);
        MCSetActionFilterWithRefCon(g_win_in.controller, c::count_idle, 0);
        responder_script("options", "Choose an Effect", responder_answer{1, "", {"effect=Negative", shot}});
        e2e::settings_choose(8, 2, -1);
        idles_paused = c::idles;
        const Rect r = g_win_in.movie_rect;
        redrawn = psnr_against(ffmpeg_frame(movie, 1.0, r.right - r.left, r.bottom - r.top), r);
        chosen = qt_effects_slot_name(0);
      }),
      e2e::act("choose again while it plays", [&] {
        Fixed rate = 1 << 16;
        MCDoAction(g_win_in.controller, mcActionPlay, reinterpret_cast<void*>(intptr_t(rate)));
        responder_script("options", "Choose an Effect", responder_answer{0, "", {}});
        before = MCGetCurrentTime(g_win_in.controller, nullptr);
        e2e::settings_choose(8, 2, -1);
        after = MCGetCurrentTime(g_win_in.controller, nullptr);
        MCSetActionFilterWithRefCon(g_win_in.controller, win_in_controller_filter, 0);
      }),
  };
  steps.insert(steps.end(), rest.begin(), rest.end());
  EXPECT_EQ(e2e::run_program({movie}, steps, 60), 0);
  EXPECT_EQ(responder_pending(), 0u) << "the button opened the dialog twice";
  EXPECT_EQ(chosen, "Negative");
  EXPECT_GE(idles_paused, 1);
  EXPECT_GT(redrawn, 26) << "the Source window's update is drawn while the dialog is up";
  EXPECT_TRUE(c::dialog_up_at_idle) << "the Source controller idles while the dialog is up";
  EXPECT_GT(after, before) << "the playing movie moved on while the dialog was up";
  ASSERT_EQ(c::preview.width(), 160);
  ASSERT_EQ(c::preview.height(), 120);
  const QImage rgb = c::preview.convertToFormat(QImage::Format_RGB888);
  const std::vector<uint8_t> want = ffmpeg_frame(movie, 1.0, 160, 120);
  ASSERT_EQ(want.size(), size_t(160 * 120 * 3));
  double sum = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160 * 3; ++x) {
      const double d = double(rgb.constScanLine(y)[x]) - want[size_t(y * 160 * 3 + x)];
      sum += d * d;
    }
  const double mse = sum / (160.0 * 120 * 3);
  EXPECT_GT(mse <= 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse), 30) << "the frame at 1 s";
}

// A still in the Source window: the dialog's preview is the picture itself.
TEST_F(WindowsE2E, TheEffectDialogPreviewsTheStillOfTheSourceWindow) {
  const std::string still = folder.scratch() + "/still.png";
  test_env::run("ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=160x120 -frames:v 1 " + shell_quote(still));
  const std::string raw = still + ".rgb";
  test_env::run("ffmpeg -v error -nostdin -y -i " + shell_quote(still) + " -f rawvideo -pix_fmt rgb24 " +
                shell_quote(raw));
  const std::string want = test_env::read_file(raw);
  ASSERT_EQ(want.size(), size_t(160 * 120 * 3));
  QImage preview;
  std::vector<e2e::step> steps = source_window_opened();
  steps.push_back(e2e::settings_window_opened());
  steps.push_back(e2e::act("open the effect dialog", [&] {
    g_curr_setting.set_output_format(1);
    setting_set_enabled(4, 8, 1);
    g_curr_setting.set_effect_slot_on(0, 1);
    e2e::settings_click_tab(4);
    // Looked at from inside the dialog's own loop, once it is up.
    QTimer::singleShot(0, [&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* label = w->isVisible() ? w->findChild<QLabel*>("preview") : nullptr) preview = label->pixmap().toImage();
    });
    responder_script("options", "Choose an Effect", responder_answer{1, "", {}});
    e2e::settings_choose(8, 2, -1);
  }));
  EXPECT_EQ(e2e::run_program({still}, steps, 60), 0);
  EXPECT_EQ(responder_pending(), 0u);
  ASSERT_EQ(preview.width(), 160);
  ASSERT_EQ(preview.height(), 120);
  const QImage rgb = preview.convertToFormat(QImage::Format_RGB888);
  int worst = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160 * 3; ++x)
      worst = std::max(worst, std::abs(int(rgb.constScanLine(y)[x]) - int(uint8_t(want[size_t(y * 160 * 3 + x)]))));
  EXPECT_LE(worst, 2) << "the still as it is";
}

// During a job the keyboard reaches it: Ctrl+R brings the Process window in front
// of the Source window the job opened, and Ctrl+. stops the job (a QuickTime movie
// is suspended) wherever the focus is.
TEST_F(WindowsE2E, CtrlRAndCtrlPeriodDuringAJob) {
  const std::string out = folder.scratch() + "/out.mov";
  bool process_in_front = false, source_in_front = false;
  std::vector<int16_t> statuses;
  std::vector<e2e::step> steps = {
      {"the movie is a row", [] { return batch_item_count() == 1 && list_view_hwnd(); }},
      e2e::act("apply a slow setting and start", [&] {
        win_process_select_all();
        win_process_apply_named_setting("QT-2X CDROM, Cinepak");
        responder_script("save", "", responder_answer{1, out, {}});
        for (int i = 0; i < 4; ++i) responder_script("message", "", responder_answer{1, "", {}});
        cmd_start();
      }),
      {"the job runs", [] { return process_get_state() == kProcessRunning && win_in_window() && g_progress.frame_count > 2; }},
      e2e::act("the Source window in front, then Ctrl+R", [&] {
        SelectReferencedWindow(win_in_window());
        source_in_front = FrontDocumentWindow() == win_in_window();
        user_key(Qt::Key_R, Qt::ControlModifier);
      }),
      {"the key is handled", [] { return true; }},
      e2e::act("look at the front window, then Ctrl+. in the Source window", [&] {
        process_in_front = window_get_kind(FrontDocumentWindow()) == kWindowProcess;
        e2e::screenshot("windows-ctrl-r-during-job");
        SelectReferencedWindow(win_in_window());
        user_key(Qt::Key_Period, Qt::ControlModifier, ".");
      }),
      {"the batch stops", e2e::batch_ended},
      e2e::act("read the item's status", [&] { statuses = e2e::batch_statuses(); }),
  };
  EXPECT_EQ(e2e::run_program({src.movie}, steps, 120), 0);
  EXPECT_TRUE(source_in_front);
  EXPECT_TRUE(process_in_front) << "Ctrl+R did not bring the Process window forward";
  EXPECT_EQ(statuses, std::vector<int16_t>{kStatusSuspended}) << "Ctrl+. did not stop the job";
}

// A still is its one frame: once it is written the Output window's Compress bar is full.
TEST_F(WindowsE2E, AStillJobFillsItsCompressBar) {
  const e2e::item_result r = e2e::run_item(src.png, "JPEG (high quality)", folder.scratch() + "/still.jpg");
  ASSERT_EQ(r.status, kStatusDone) << r.log << r.dialogs;
  ASSERT_GE(g_process.pass_count, 1);
  EXPECT_GT(g_process.passes[0].total, 0);
  EXPECT_EQ(g_process.passes[0].done, g_process.passes[0].total);
}


// After New Batch the summary pane names the new batch's item, not the setting of
// the item the old batch had selected: what it shows is what it draws afresh.
TEST_F(WindowsE2E, NewBatchThenTheSummaryPaneNamesTheNewItem) {
  std::string before, after;
  bool same = false;
  std::vector<e2e::step> steps = {
      {"a is a row", [] { return batch_item_count() == 1 && list_view_hwnd(); }},
      e2e::act("give a a setting and open the pane", [&] {
        win_process_select_row(1, 0);
        win_process_apply_named_setting("QT-2X CDROM, Cinepak");
        win_process_toggle_summary();
        win_process_draw_summary();
        before = win_process_summary_name();
      }),
      e2e::act("New Batch, then start again with b", [&] {
        responder_script("save", "New batch name", responder_answer{1, folder.scratch() + "/Second batch", {}});
        cmd_new_batch();
        start_again_with(b);
      }),
      {"b is the new batch's row", [] { return batch_item_count() == 1 && leaves() == std::vector<std::string>{"b.mov"}; }},
      {"the window settles", [] { return true; }},
      e2e::act("look at the pane", [&] {
        after = win_process_summary_name();
        const Rect pane = g_procwin.summary_rect;
        const std::vector<uint32_t> shown = pixels_of(win_process_window(), pane);
        win_process_draw_summary();
        same = !shown.empty() && shown == pixels_of(win_process_window(), pane);
        e2e::screenshot("windows-new-batch-summary");
      }),
  };
  EXPECT_EQ(e2e::run_program({a}, steps, 60), 0);
  EXPECT_EQ(before, "QT-2X CDROM, Cinepak");
  EXPECT_EQ(after, "");
  EXPECT_TRUE(same) << "the pane still shows what it drew for the old batch";
}

// The Dynamic Preview is of the Source window's item with that item's setting, even
// when the setting current last is another row's (as the batch leaves it).
TEST_F(WindowsE2E, TheDynamicPreviewIsOfTheSourceWindowsItem) {
  auto sized = [](const char* name, SInt16 width, SInt16 height) {
    ASSERT_EQ(settings_read_curr_file("Untitled", 0), noErr);
    g_curr_setting.set_size_mode(2);
    g_curr_setting.set_output_size(Point{height, width});
    char group[] = "";
    std::string named = name;
    settings_save_in_group(group, named.data());
  };
  SInt32 after_bytes = 0;
  std::vector<e2e::step> steps = {
      {"the movies are rows", [] { return batch_item_count() == 2 && list_view_hwnd(); }},
      e2e::act("a small setting for a, a large one for b", [&] {
        sized("Small", 160, 120);
        sized("Large", 320, 240);
        const int row_a = leaves()[0] == "a.mov" ? 0 : 1;
        win_process_clear_selection();
        win_process_select_row(1, SInt16(row_a));
        win_process_apply_named_setting("Small");
        win_process_clear_selection();
        win_process_select_row(1, SInt16(1 - row_a));
        win_process_apply_named_setting("Large");
        win_process_clear_selection();
        win_process_select_row(1, SInt16(row_a));
        win_process_open_selected(1);
      }),
      {"a's Source window is shown", [] { return win_in_window() != nullptr; }},
      e2e::act("b's setting is current, then Dynamic Preview", [] {
        settings_load_named("Large");
        app_do_command(40060, 0, 0);
      }),
      {"the preview is made", [] { return win_preview_window() && g_win_preview.after_set; }},
      e2e::act("look at it", [&] {
        after_bytes = g_win_preview.after_bytes;
        e2e::screenshot("windows-dynamic-preview");
      }),
  };
  EXPECT_EQ(e2e::run_program({a, b}, steps, 60), 0);
  EXPECT_EQ(after_bytes, 160 * 120 * 4) << "the filtered frame is made with a's setting";
}

}  // namespace
