// The Process window itself: the batch it opens, its layout, status line and
// buttons.
#include "procwin_fixture.h"
#include "settings/ui/winwiz.h"

#include "shell/app.h"
#include "shell/winlayer/generic_window.h"
#include "shell/winlayer/window_native.h"

namespace {

// Drives the process window through its own functions and reads the outcome from the globals it
// shares with the program: g_batch for the open batch, g_procwin for layout and status, and
// g_prefs for what outlives a start. A restart is played by disposing of the window and running
// batch_init and then win_process_init again. Layout tests either pass a size to
// win_process_calc_rects or resize the native window and call win_process_relayout. Buttons are
// worked through win_process_control_action, with scripted answers for the dialogs that follow.
TEST_F(ProcessWindow, OpensTheUntitledBatchBesideTheProgramWithAnEmptyTitle) {
  EXPECT_EQ(fspath_of(g_batch.file), folder_.program() + "/" + kUntitledBatchName);
  char title[256];
  window_get_title_cstr(win_process_window(), title);
  EXPECT_STREQ(title, "");
  EXPECT_EQ(g_batch.count, 0);
  EXPECT_GT(g_prefs.last_batch_alias_size, 0u);
}

TEST_F(ProcessWindow, ReopensTheLastBatchAndTitlesTheWindowWithItsName) {
  std::string path = folder_.scratch() + "/Evening";
  FSSpec spec = spec_of(path);
  ASSERT_EQ(win_process_open_batch(&spec), noErr);
  add({source("a.mov"), source("b.mov")});
  char title[256];
  window_get_title_cstr(win_process_window(), title);
  EXPECT_STREQ(title, "Evening");
  // A new start finds the batch through the stored alias.
  win_process_dispose(win_process_window());
  // No save is called for in this test, so finding both items again shows that adding them was
  // enough to put them in the batch file.
  batch_init();
  win_process_init();
  EXPECT_EQ(fspath_of(g_batch.file), path);
  EXPECT_EQ(g_batch.count, 2);
  EXPECT_EQ(leaves(), (std::vector<std::string>{"a.mov", "b.mov"}));
}

TEST_F(ProcessWindow, AMissingLastBatchFallsBackToTheUntitledOne) {
  std::string path = folder_.scratch() + "/Gone";
  FSSpec spec = spec_of(path);
  ASSERT_EQ(win_process_open_batch(&spec), noErr);
  win_process_dispose(win_process_window());
  // Both the batch and its ".#res" companion go, leaving the stored alias nothing to find. The
  // window is disposed of first, so its work on the open batch is over by then.
  std::remove(path.c_str());
  std::remove((path + ".#res").c_str());
  batch_init();
  win_process_init();
  EXPECT_EQ(fspath_of(g_batch.file), folder_.program() + "/" + kUntitledBatchName);
}

TEST_F(ProcessWindow, PanesFollowTheContentSize) {
  g_procwin.summary_open = 0;
  // With the summary closed its top is 400 - 50 = 350 and the list ends 30 above it, at 320. Open,
  // the top is 400 - 198 = 202 and the list ends at 172. Right edges follow the width: 450 - 100 =
  // 350 for the status, 450 - 15 = 435 for the others.
  win_process_calc_rects(450, 400);
  const Rect& s = g_procwin.status_rect;
  const Rect& l = g_procwin.list_rect;
  const Rect& p = g_procwin.summary_rect;
  EXPECT_EQ((std::vector<int>{s.top, s.left, s.bottom, s.right}), (std::vector<int>{10, 10, 44, 350}));
  EXPECT_EQ((std::vector<int>{p.top, p.left, p.bottom, p.right}), (std::vector<int>{350, 10, 375, 435}));
  EXPECT_EQ((std::vector<int>{l.top, l.left, l.bottom, l.right}), (std::vector<int>{72, 10, 320, 435}));
  g_procwin.summary_open = 1;
  win_process_calc_rects(450, 400);
  EXPECT_EQ(g_procwin.summary_rect.top, 202);
  EXPECT_EQ(g_procwin.list_rect.bottom, 172);
  g_procwin.summary_open = 0;
}

TEST_F(ProcessWindow, HintFollowsAnEmptiedStatusLine) {
  win_process_set_status("Working");
  // Idling fills in a hint only when the status text is empty, so "Working" survives. Which hint
  // appears depends on whether the batch has items.
  win_process_idle_status();
  EXPECT_STREQ(g_procwin.status_text, "Working");
  win_process_set_status("");
  win_process_idle_status();
  EXPECT_STREQ(g_procwin.status_text, "Open media to be processed, or drag it to this window.");
  add({source("a.mov")});
  win_process_set_status("");
  win_process_idle_status();
  EXPECT_STREQ(g_procwin.status_text,
               "Double-click on a file's settings to change, or click on Start to begin.");
  EXPECT_EQ(std::string(winshell_status_text()),
            "Batch Status: Double-click on a file's settings to change, or click on Start to begin.");
}

TEST_F(ProcessWindow, MinimumHeightAndPopupsFollowTheSettingsMethod) {
  g_procwin.settings_method = kMethodWizard;
  EXPECT_EQ(win_process_min_height(), 160);
  EXPECT_EQ(win_process_popup_text(g_procwin.method_popup), "Wizard");
  // Control 4 switches the method and stores it in the preferences too; the minimum height then
  // rises from 160 to 240.
  win_process_control_action(win_process_window(), 4);
  EXPECT_EQ(g_procwin.settings_method, kMethodAdvanced);
  EXPECT_EQ(g_prefs.settings_method, kMethodAdvanced);
  EXPECT_EQ(win_process_min_height(), 240);
  EXPECT_EQ(win_process_popup_text(g_procwin.layout_popup), "List");
}

}  // namespace

namespace {

TEST_F(ProcessWindow, ButtonsFollowTheWindowAndTheEngine) {
  g_foreground = 1;
  SelectReferencedWindow(win_process_window());
  // The selection has to be pumped through before the front window is asked for, since the buttons
  // depend on it.
  test_pump();
  ASSERT_EQ(FrontDocumentWindow(), win_process_window());
  win_process_update_buttons();
  EXPECT_TRUE(control_is_enabled(g_procwin.start_button));  // an empty batch: Start asks the wizard
  EXPECT_FALSE(control_is_enabled(g_procwin.stop_button));
  g_foreground = 0;
  win_process_update_buttons();
  EXPECT_FALSE(control_is_enabled(g_procwin.start_button));
  EXPECT_FALSE(control_is_enabled(g_procwin.stop_button));
}

TEST_F(ProcessWindow, StartOnAnEmptyBatchOpensTheWizard) {
  win_process_control_action(win_process_window(), 1);
  ASSERT_NE(win_wizard_window(), nullptr);
  EXPECT_EQ(g_wizwin.page, 1);  // "Click here to begin." with its Open button
  EXPECT_NE(g_wizwin.open_button, 0);
  winwiz_dispose();
  EXPECT_EQ(win_wizard_window(), nullptr);
}

TEST_F(ProcessWindow, StartChecksTheItemsOfTheBatch) {
  add({source("a.mov")});
  select_only({0});
  win_process_apply_named_setting("No Such Setting");
  // The answers must be waiting before Start is pressed, because the action asks its questions as
  // it runs.
  responder_script("message", "", responder_answer{IDOK});
  responder_script("message", "", responder_answer{IDOK});
  responder_script("folder", "", responder_answer{1, folder_.scratch()});
  win_process_control_action(win_process_window(), 1);
  EXPECT_EQ(entry(0).status(), kStatusSettingError);
}

}  // namespace

namespace {

TEST_F(ProcessWindow, AFileThatIsNoBatchIsRefusedWithTheBatchFileMessage) {
  std::string path = folder_.scratch() + "/Just Text";
  test_env::write_file(path, "words, not a batch");
  FSSpec spec = spec_of(path);
  EXPECT_EQ(win_process_open_batch(&spec), -999);
  ASSERT_FALSE(reports().empty());
  EXPECT_NE(reports().back().find("Cannot open or create the batch file."), std::string::npos)
      << reports().back();
  EXPECT_EQ(win_process_selected_rows().size(), 0u);
}

TEST_F(ProcessWindow, AnOpenPaneMakesAShortWindowTallEnough) {
  struct height_case {
    SInt16 method;
    SInt16 start, expected;
  };
  // The open pane needs 200 more than the method's minimum: 160 + 200 = 360 and 240 + 200 = 440. A
  // window of 500 is tall enough already and keeps its height.
  const height_case cases[] = {
      {kMethodWizard, 300, 360}, {kMethodAdvanced, 300, 440}, {kMethodWizard, 500, 500}};
  HWND native = GetPortNativeWindow(win_process_window());
  for (const height_case& c : cases) {
    g_procwin.settings_method = c.method;
    RECT outer{}, inner{};
    GetWindowRect(native, &outer);
    GetClientRect(native, &inner);
    // MoveWindow takes the outer height while the cases give the content height, so the frame's
    // share is added.
    int extra = (outer.bottom - outer.top) - (inner.bottom - inner.top);
    POINT origin{0, 0};
    // GetWindowRect answers in screen coordinates, but a child window is moved in its parent's
    // client coordinates. Without a parent the origin stays 0, 0.
    if (HWND parent = GetParent(native)) ClientToScreen(parent, &origin);
    MoveWindow(native, outer.left - origin.x, outer.top - origin.y, outer.right - outer.left,
               c.start + extra, 1);
    test_pump();
    g_procwin.summary_open = 1;
    win_process_relayout();
    SInt16 w, h;
    win_process_content_size(&w, &h);
    EXPECT_EQ(h, c.expected) << c.start;
    EXPECT_EQ(g_procwin.summary_rect.top, h - 198);
    EXPECT_EQ(g_procwin.layout_popup.rect.top, g_procwin.list_rect.bottom + 2);
    EXPECT_EQ(g_procwin.method_popup.rect.left, 210);
  }
  // g_procwin is shared, so the pane is closed again for whatever runs next.
  g_procwin.summary_open = 0;
}

}  // namespace
