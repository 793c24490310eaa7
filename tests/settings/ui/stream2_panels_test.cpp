// The second video stream's tab of the Advanced Settings window (Windows Media
// output): the panels each compressor of the AVI inventory shows, the values they
// show and store in the second stream's fields, and the switches that belong to
// this stream alone.
#include "setwin_fixture.h"

#include <set>

#include "backends/avi/avi_codecs.h"
#include "engine/media.h"
#include "backends/quicktime/qt_codecs.h"
#include "platform/toolbox/memory.h"
#include "settings/setting_pack.h"

namespace {

// Passed to the window as the tab to select; the same number is the panel group and the first
// argument of the switch calls below, where the first stream uses 5.
constexpr SInt16 kStreamTab = 7;

// Each test writes the second stream's fields straight into g_curr_setting, calls show_tab to
// bring the controls in line, then reads or operates them by panel and item number. The options
// handle g_setting_avi2 is a global outside that record, so the fixture frees it on both sides of
// every test.
class Stream2Panels : public SettingsWindow {
 protected:
  void SetUp() override {
    SettingsWindow::SetUp();
    qt_codec_init();
    media_init();
    open_on(1, "ASF Stream-56.6K");
    ASSERT_EQ(g_curr_setting.output_format(), 8);
    // Comes after open_on, so a handle left by opening the preset is dropped too and each test
    // starts with no options for this stream.
    dispose_state();
  }
  void TearDown() override {
    dispose_state();
    SettingsWindow::TearDown();
  }
  // Clearing the pointer after the free makes a second call harmless, which matters because both
  // SetUp and TearDown call it.
  static void dispose_state() {
    if (g_setting_avi2) DisposeHandle(g_setting_avi2);
    g_setting_avi2 = nullptr;
  }
  void show_tab() {
    win_set_select(kStreamTab);
    // Tests change the record behind the window's back, often with this tab already selected, so
    // the selection alone can't be relied on to refresh the controls.
    win_set_force_update();
    test_pump();
  }
  std::set<SInt16> shown() {
    std::set<SInt16> s;
    // Panels are numbered from 1 to count inclusive; slot 0 is not a panel here.
    for (SInt16 p = 1; p <= g_panels.count; ++p)
      if (g_panels.panels[p].shown) s.insert(p);
    return s;
  }
  SInt16 value(SInt16 panel, SInt16 item) { return control_get_value(win_set_panel_control(UInt8(panel), UInt8(item))); }
  std::string text(SInt16 panel, SInt16 item) {
    char t[256] = {};
    control_get_text(win_set_panel_control(UInt8(panel), UInt8(item)), t);
    return t;
  }
  // A control that doesn't exist counts as not laid out, the same answer as one left out of the
  // layout.
  bool laid_out(SInt16 panel, SInt16 item) {
    control_rec* c = control_slot(win_set_panel_control(UInt8(panel), UInt8(item)));
    return c && c->in_layout;
  }
  std::string item_text(SInt16 panel, SInt16 item, SInt16 k) {
    char t[256] = {};
    control_popup_get_item_text(win_set_panel_control(UInt8(panel), UInt8(item)), k, t);
    return t;
  }
};

TEST_F(Stream2Panels, EachCompressorShowsThePanelsItTakes) {
  ASSERT_GT(g_avi_video_codecs.count, 0);
  setting_set_enabled(7, 4, 1);
  setting_set_enabled(7, 9, 1);
  setting_set_enabled(7, 21, 1);
  for (SInt32 i = 0; i < g_avi_video_codecs.count; ++i) {
    const UInt32 fourcc = g_avi_video_codecs.entries[i].fourcc;
    SCOPED_TRACE(g_avi_video_codecs.entries[i].name);
    g_curr_setting.set_s2_fourcc(fourcc);
    show_tab();
    ASSERT_EQ(g_panels.group, 7);
    // Panel 2 holds the compressor pop-up and is expected for every codec; the others depend on
    // what the inventory says the codec can do. Comparing whole sets also catches a panel that
    // shows when it shouldn't.
    std::set<SInt16> want = {2};
    if (avi_codec_video_supports_quality(fourcc)) want.insert(4);
    if (avi_codec_video_compresses(fourcc)) want.insert(9);
    if (avi_codec_video_has_options(fourcc)) want.insert(19);
    if (avi_codec_video_supports_datarate(fourcc)) want.insert(21);
    EXPECT_EQ(shown(), want);
    // Pop-up items count from 1 and inventory entries from 0, so entry 0 is item 1.
    EXPECT_EQ(value(2, 1), SInt16(i + 1)) << "the compressor pop-up shows the stream's codec";
  }
  // Not processed: the stream has no compressor to show.
  g_curr_setting.set_asf_video_mode(1);
  for (SInt16 p = 1; p <= g_panels.count; ++p) {
    win_set_panel_update(p, 7);
    if (p != 9 && p != 19) EXPECT_FALSE(g_panels.panels[p].shown) << p;
  }
}

TEST_F(Stream2Panels, ValuesShownAndStoredAreTheSecondStreams) {
  setting_set_enabled(7, 4, 1);
  setting_set_enabled(7, 9, 1);
  setting_set_enabled(7, 21, 1);
  // A full copy taken before any write, for the comparison with the first stream's fields at the
  // end.
  const setting_record first = g_curr_setting;
  g_curr_setting.set_s2_fourcc(FOUR_CC("MP42"));
  g_curr_setting.set_s2_quality(768);
  g_curr_setting.set_s2_keyframe_mode(2);
  g_curr_setting.set_s2_keyframe_interval(40);
  g_curr_setting.set_s2_limit_unit(0);
  g_curr_setting.set_s2_data_rate(5120);
  g_prefs.panel_rate_units = 2;
  show_tab();
  if (avi_codec_video_supports_quality(FOUR_CC("MP42"))) {
    // Stored quality runs to 1024 and the control shows percent: 768 * 100 / 1024 = 75, and back,
    // 50 gives 512.
    EXPECT_EQ(value(4, 1), 75);
    click_panel(4, 1, 50);
    EXPECT_EQ(g_curr_setting.s2_quality(), 512u);
  }
  EXPECT_EQ(value(9, 1), 2);
  EXPECT_EQ(text(9, 2), "40");
  EXPECT_TRUE(laid_out(9, 2)) << "the interval with mode 2";
  type_into(9, 2, "12");
  EXPECT_EQ(g_curr_setting.s2_keyframe_interval(), 12u);
  type_into(9, 2, "-5");
  EXPECT_EQ(g_curr_setting.s2_keyframe_interval(), 0u) << "held to its range";
  click_panel(9, 1, 3);
  EXPECT_EQ(g_curr_setting.s2_keyframe_mode(), 3);
  EXPECT_FALSE(laid_out(9, 2));

  // A unit of 0 reads as a data rate; with the kilobit preference 5120 bytes/s is 40.
  EXPECT_EQ(value(21, 2), 1);
  EXPECT_EQ(item_text(21, 2, 1), "Kbits/sec");
  EXPECT_EQ(text(21, 1), "40");
  type_into(21, 1, "80");
  // The typed number is kilobits and the field holds bytes per second: 80 * 1024 / 8 = 10240.
  // Typing also turns the unset unit 0 into an explicit 1.
  EXPECT_EQ(g_curr_setting.s2_data_rate(), 10240u);
  EXPECT_EQ(g_curr_setting.s2_limit_unit(), 1);
  type_into(21, 1, "-3");
  EXPECT_EQ(g_curr_setting.s2_data_rate(), 0u);
  g_prefs.panel_rate_units = 0;
  g_curr_setting.set_s2_data_rate(5120);
  // Both the preference and the field were written directly, so the tab must be refreshed before
  // reading. With preference 0 the same 5120 reads as 5120 / 1024 = 5.
  show_tab();
  EXPECT_EQ(text(21, 1), "5");
  EXPECT_EQ(item_text(21, 2, 1), "KBytes/sec");
  // Item 2 of the unit pop-up makes the same text box edit the limit field instead of the data
  // rate; that number is shown and stored unscaled, 300 as 300.
  click_panel(21, 2, 2);
  EXPECT_EQ(g_curr_setting.s2_limit_unit(), 2);
  g_curr_setting.set_s2_limit(300);
  show_tab();
  EXPECT_EQ(text(21, 1), "300");
  type_into(21, 1, "450");
  EXPECT_EQ(g_curr_setting.s2_limit(), 450u);

  // The first stream's fields are left as they were.
  EXPECT_EQ(g_curr_setting.avi_fourcc(), first.avi_fourcc());
  EXPECT_EQ(g_curr_setting.spatial_quality(), first.spatial_quality());
  EXPECT_EQ(g_curr_setting.keyframe_interval(), first.keyframe_interval());
  EXPECT_EQ(g_curr_setting.keyframe_mode(), first.keyframe_mode());
  EXPECT_EQ(g_curr_setting.video_data_rate(), first.video_data_rate());
  EXPECT_EQ(g_curr_setting.size_limit_unit(), first.size_limit_unit());
}

TEST_F(Stream2Panels, ANewCompressorDropsTheOldOnesOptionsTheSameKeepsThem) {
  ASSERT_GE(g_avi_video_codecs.count, 2);
  g_curr_setting.set_s2_fourcc(g_avi_video_codecs.entries[0].fourcc);
  show_tab();
  // Only the handle's presence is tested, so its eight bytes are never filled in. It is made after
  // show_tab so that the clicks alone decide whether it survives.
  g_setting_avi2 = NewHandle(8);
  click_panel(2, 1, 1);
  EXPECT_NE(g_setting_avi2, nullptr) << "the compressor in force keeps its options";
  click_panel(2, 1, 2);
  EXPECT_EQ(g_curr_setting.s2_fourcc(), g_avi_video_codecs.entries[1].fourcc);
  EXPECT_EQ(g_setting_avi2, nullptr) << "another compressor starts from its defaults";
  EXPECT_EQ(g_curr_setting.avi_fourcc(), FOUR_CC("MP42")) << "the first stream's compressor stays";
}

TEST_F(Stream2Panels, TheCodecsOptionsDialogKeepsItsAnswerForThisStream) {
  g_curr_setting.set_s2_fourcc(FOUR_CC("MP42"));
  if (!avi_codec_video_has_options(FOUR_CC("MP42"))) GTEST_SKIP() << "MP42 has no options here";
  show_tab();
  ASSERT_TRUE(shown().count(19));
  // Handle data carries no terminator, so the length comes from GetHandleSize. The "(none)" text
  // tells a null handle from an empty one.
  auto kept = [] {
    return g_setting_avi2 ? std::string(*g_setting_avi2, size_t(GetHandleSize(g_setting_avi2))) : "(none)";
  };
  // The answer must be queued before the click that opens the dialog. A leading 0 cancels and 1
  // accepts. The cancel case runs first because it expects settings_modified still false, which
  // the accepted answer then sets.
  responder_script("options", "", responder_answer{0, "", {}});
  click_panel(19, 1);
  EXPECT_EQ(kept(), "(none)") << "cancelled";
  EXPECT_FALSE(g_settings.settings_modified);
  responder_script("options", "", responder_answer{1, "", {"motion_est=zero"}});
  click_panel(19, 1);
  EXPECT_EQ(kept(), "motion_est=zero\n");
  EXPECT_TRUE(g_settings.settings_modified);
  EXPECT_EQ(g_setting_avi1, nullptr) << "the first stream's options are its own";
}

TEST_F(Stream2Panels, TheSwitchesAreTheSecondStreamsOwn) {
  // The first stream's switches say nothing of this stream's panels.
  setting_set_enabled(5, 21, 1);
  // The two streams get opposite switches for panel 21, so a lookup under the wrong group would
  // show up as a ticked title box.
  setting_set_enabled(7, 21, 0);
  setting_set_enabled(5, 18, 1);
  g_curr_setting.set_s2_fourcc(FOUR_CC("MP42"));
  if (!avi_codec_video_supports_datarate(FOUR_CC("MP42"))) GTEST_SKIP() << "MP42 takes no data rate here";
  show_tab();
  EXPECT_EQ(value(21, 0), 0) << "the title box shows this stream's switch";
  // An off switch leaves the title box, item 0, readable while the panel's other controls drop out
  // of the layout; ticking it brings them back.
  EXPECT_FALSE(laid_out(21, 1));
  click_panel(21, 0, 1);
  EXPECT_TRUE(setting_enabled(7, 21));
  EXPECT_TRUE(laid_out(21, 1));
  click_panel(21, 0, 0);
  EXPECT_FALSE(setting_enabled(7, 21));
  EXPECT_TRUE(setting_enabled(5, 21)) << "the first stream's data rate switch stays on";
  EXPECT_FALSE(shown().count(18));
  EXPECT_TRUE(setting_enabled(5, 18)) << "the first stream's compression mode stays on";
}

}  // namespace
