// The settings summary pane: it names and summarises the selected item's setting
// without making it the current setting.
#include "procwin_fixture.h"

#include <cstring>

#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "settings/settings_store.h"

namespace {

// Checks the pane that summarises the selected item's setting: its name, its tab lines, opening
// and closing it, and what it leaves drawn. The fixture saves an "Avi Test" setting for a.mov and
// then makes a different one current, so a pane that loaded the item's setting over the current
// one would be noticed. Lines are found by point, so the rectangles must be calculated again after
// summary_open is set by hand. The tab rules are tested without a window, by passing records
// straight to win_process_summary_tabs.
class ProcessSummary : public ProcessWindow {
 protected:
  void SetUp() override {
    ProcessWindow::SetUp();
    g_settings.settings_folder_known = false;  // each test has its own program folder
    set_curr_deflt();
    g_curr_setting.set_output_format(9);
    g_curr_setting.set_track_mode_video(2);
    g_curr_setting.set_track_mode_audio(2);
    panel_list_register_all();
    // Both panels are enabled before the setting is saved under "Avi Test". In the tab cases
    // further down, an AVI with (2, 12) but not (2, 15) has no tab 8.
    setting_set_enabled(2, 12, 1);
    setting_set_enabled(2, 15, 1);
    ASSERT_EQ(settings_make_file_spec("", "Avi Test"), noErr);
    // The current setting goes back to the defaults with format 1, so it differs from the saved
    // one, which has format 9.
    set_curr_deflt();
    g_curr_setting.set_output_format(1);
    settings_copy_curr_name("Untitled");
    add({source("a.mov"), source("b.mov")});
    batch_set_setting_name(0, "Avi Test");
    g_procwin.summary_open = 1;
    win_process_calc_rects(450, 600);
  }
  void TearDown() override {
    // g_procwin outlives the test, so the pane is marked closed for the next window.
    g_procwin.summary_open = 0;
    ProcessWindow::TearDown();
  }
  // A point on the line of the k-th visible tab (from 0).
  Point on_line(int k) {
    return Point{SInt16(g_procwin.summary_rect.top + 22 + 17 * k + 5), 60};
  }
};

TEST_F(ProcessSummary, DrawingTheSelectedItemsSettingLeavesTheCurrentSettingAlone) {
  setting_record before = g_curr_setting;
  select_only({0});
  EXPECT_EQ(win_process_summary_name(), "Avi Test");
  win_process_draw_summary();
  win_process_row_state_changed();  // a selection change redraws the pane
  // The whole record is compared, so a change to any field while drawing would show.
  EXPECT_EQ(std::memcmp(g_curr_setting.bytes, before.bytes, kSettingRecordSize), 0);
  EXPECT_STREQ(g_settings.curr_setting_name, "Untitled");
  // An AVI setting shows Output, Tracks, Image, Adjust, Video, Audio, Fades/Link.
  const SInt16 tabs[] = {1, 2, 3, 4, 5, 8, 9};
  // The result is a tab number, not a line number. The sixth line (k = 5) gives 8, because tabs 6
  // and 7 are not shown for this setting. A point in the header gives 0.
  for (int k = 0; k < 7; ++k) EXPECT_EQ(win_process_summary_lines(on_line(k)), tabs[k]) << k;
  EXPECT_EQ(win_process_summary_lines(Point{SInt16(g_procwin.summary_rect.top + 5), 60}), 0);
}

TEST_F(ProcessSummary, NoSettingNoLines) {
  select_only({1});  // b.mov has no setting
  EXPECT_EQ(win_process_summary_name(), "");
  EXPECT_EQ(win_process_summary_lines(on_line(0)), 0);
  // No selection gives the same empty name as an item without a setting, and drawing the pane must
  // cope with it.
  select_only({});
  EXPECT_EQ(win_process_summary_name(), "");
  win_process_draw_summary();
  EXPECT_STREQ(g_settings.curr_setting_name, "Untitled");
}

TEST_F(ProcessSummary, TheTriangleTogglesThePane) {
  g_procwin.summary_open = 0;
  win_process_calc_rects(450, 400);
  EventRecord click{};
  click.where = Point{SInt16(g_procwin.summary_rect.top + 8), SInt16(g_procwin.summary_rect.left + 8)};
  EXPECT_TRUE(win_process_summary_click(&click));
  EXPECT_EQ(g_procwin.summary_open, 1);
  click.where = Point{SInt16(g_procwin.summary_rect.top + 8), SInt16(g_procwin.summary_rect.left + 100)};
  EXPECT_FALSE(win_process_summary_click(&click));  // the header strip outside the triangle
  EXPECT_EQ(g_procwin.summary_open, 1);
  // The point is worked out again from summary_rect, because opening the pane can move it.
  click.where = Point{SInt16(g_procwin.summary_rect.top + 8), SInt16(g_procwin.summary_rect.left + 8)};
  EXPECT_TRUE(win_process_summary_click(&click));
  EXPECT_EQ(g_procwin.summary_open, 0);
  click.where = Point{5, 5};
  EXPECT_FALSE(win_process_summary_click(&click));
}

}  // namespace

namespace {

// Opens and closes the pane twice, first with room below the window and then without. The pane
// grows from 25 to 173, and those 148 come from a taller window in the first case and from the
// list in the second. The starting height and list rectangle are kept, to show that closing undoes
// both.
TEST_F(ProcessWindow, OpeningThePaneGrowsTheWindowWhereThereIsRoomElseShrinksTheList) {
  HWND native = GetPortNativeWindow(win_process_window());
  RECT outer{};
  GetWindowRect(native, &outer);
  POINT origin{0, 0};
  // MoveWindow places a child window in its parent's client coordinates, while GetWindowRect gives
  // screen ones. The parent's origin is therefore taken off the left edge; the top passed to
  // place_at is already relative to the parent.
  ClientToScreen(GetParent(native), &origin);
  auto place_at = [&](int top) {
    MoveWindow(native, outer.left - origin.x, top, outer.right - outer.left,
               outer.bottom - outer.top, 1);
    test_pump();
    win_process_relayout();
  };
  auto height = [] {
    SInt16 w, h;
    win_process_content_size(&w, &h);
    return h;
  };
  place_at(0);
  SInt16 h0 = height();
  ASSERT_GE(h0, 360);
  Rect list = g_procwin.list_rect;
  win_process_toggle_summary();
  test_pump();
  EXPECT_EQ(height(), h0 + 148);
  EXPECT_TRUE(EqualRect(&g_procwin.list_rect, &list));  // the pane grows at its bottom
  EXPECT_EQ(g_procwin.summary_rect.bottom - g_procwin.summary_rect.top, 173);
  win_process_toggle_summary();
  test_pump();
  EXPECT_EQ(height(), h0);
  EXPECT_EQ(g_procwin.summary_rect.bottom - g_procwin.summary_rect.top, 25);
  // Near the bottom of the frame the window keeps its size and the list gives way.
  RECT desk{};
  GetClientRect(GetParent(native), &desk);
  // Only 10 are left below the window, less than the 148 that the pane needs.
  place_at(desk.bottom - (outer.bottom - outer.top) - 10);
  win_process_toggle_summary();
  test_pump();
  EXPECT_EQ(height(), h0);
  EXPECT_EQ(g_procwin.list_rect.bottom, list.bottom - 148);
  EXPECT_EQ(g_procwin.summary_rect.bottom - g_procwin.summary_rect.top, 173);
  // Closing it gives the list its space back rather than shrinking the window.
  win_process_toggle_summary();
  test_pump();
  EXPECT_EQ(height(), h0);
  EXPECT_TRUE(EqualRect(&g_procwin.list_rect, &list));
  EXPECT_EQ(g_procwin.summary_rect.bottom - g_procwin.summary_rect.top, 25);
}

}  // namespace

namespace {

// The pane's lines: one per tab that the setting shows, judged by what its output
// carries.
TEST(ProcessSummaryTabs, FollowTheFormatAndTheMediaItsOutputCarries) {
  struct tabs_case {
    const char* what;
    UInt8 format, video_mode, audio_mode, asf_mode;
    std::vector<std::pair<int, int>> panels_on;
    std::vector<SInt16> tabs;
  };
  // The track modes count as well as the panels. An AVI whose video mode is 1 keeps only tabs 1
  // and 2 though (2, 12) is on, and QuickTime with (2, 1) on drops to 1, 2 and 10. ASF video
  // through its own mode gives tab 7 where a video track gives 5, and (2, 14) adds no tab 8 while
  // the audio mode is 0.
  const tabs_case cases[] = {
      {"AVI, video and sound", 9, 2, 2, 0, {{2, 12}, {2, 15}}, {1, 2, 3, 4, 5, 8, 9}},
      {"AVI, video only", 9, 2, 2, 0, {{2, 12}}, {1, 2, 3, 4, 5, 9}},
      {"AVI, video track copied", 9, 1, 2, 0, {{2, 12}}, {1, 2}},
      {"QuickTime, video and sound", 1, 2, 2, 0, {{2, 2}, {2, 3}}, {1, 2, 3, 4, 5, 8, 9, 10}},
      {"QuickTime, flatten only", 1, 2, 2, 0, {{2, 1}, {2, 2}, {2, 3}}, {1, 2, 10}},
      {"ASF, video through its own mode", 8, 0, 0, 2, {{2, 13}, {2, 14}}, {1, 2, 3, 4, 7, 9}},
      {"ASF, video track", 8, 2, 0, 0, {{2, 13}}, {1, 2, 3, 4, 5, 9}},
      {"AIFF", 201, 0, 0, 0, {}, {1, 8, 9}},
      {"GIF", 102, 0, 0, 0, {}, {1, 3, 4}},
      {"JPEG still", 101, 0, 0, 0, {}, {1, 3, 4, 5}},
  };
  for (const tabs_case& c : cases) {
    // Each case starts from the defaults and changes a copy, so no mode carries over to the next
    // case.
    set_curr_deflt();
    setting_record s = g_curr_setting;
    s.set_output_format(c.format);
    s.set_track_mode_video(c.video_mode);
    s.set_track_mode_audio(c.audio_mode);
    s.set_asf_video_mode(c.asf_mode);
    panel_list p{};
    p.count = SInt16(c.panels_on.size());
    for (size_t i = 0; i < c.panels_on.size(); ++i)
      p.entries[i] = panel_enable_entry{uint8_t(c.panels_on[i].first),
                                        uint8_t(c.panels_on[i].second), 1};
    EXPECT_EQ(win_process_summary_tabs(s, p), c.tabs) << c.what;
  }
}

}  // namespace

#include <QImage>

#include "platform/responder.h"
#include "platform/win32/win32_internal.h"

namespace {

// The pane as drawn on the window's surface.
QImage pane_pixels() {
  QImage* surface = win32_surface(GetPortNativeWindow(win_process_window()));
  const Rect& r = g_procwin.summary_rect;
  // QImage::copy gives pixels of its own, so a picture taken earlier stays as it was while the
  // window draws on. Without a surface the image is null, which the test checks for before
  // comparing.
  return surface ? surface->copy(r.left, r.top, r.right - r.left, r.bottom - r.top) : QImage();
}

TEST_F(ProcessSummary, RemovingTheSelectedItemTakesItsSettingOffThePane) {
  SInt16 w = 0, h = 0;
  win_process_content_size(&w, &h);
  win_process_calc_rects(w, h);  // the pane where the window's surface holds it
  select_only({});
  win_process_draw_summary();
  const QImage nothing_selected = pane_pixels();
  select_only({0});
  win_process_draw_summary();
  ASSERT_FALSE(nothing_selected.isNull());
  ASSERT_NE(pane_pixels(), nothing_selected) << "the pane shows the selected item's setting";
  // Yes is queued beforehand, because the removal asks for confirmation.
  responder_script("message", "", responder_answer{IDYES, "", {}});
  win_process_remove_selected();
  ASSERT_EQ(g_batch.count, 1);
  EXPECT_EQ(win_process_summary_name(), "");
  // Nothing here redraws the pane after the removal, so the match shows that the removal itself
  // did.
  EXPECT_EQ(pane_pixels(), nothing_selected) << "the removed item's setting is still shown";
}

}  // namespace
