// The video compression tab of the Advanced Settings window over the program's
// own codec inventory: which panels each output format and codec shows, the
// values the panels show and store, the menus they are filled with (from the
// real inventory and from a made-up one), and the codec's options dialog.
#include "backends/other/comp_rm.h"
#include "setwin_fixture.h"

#include <algorithm>
#include <map>
#include <set>

#include "backends/quicktime/qt_codecs.h"
#include "engine/media.h"
#include "platform/toolbox/memory.h"
#include "settings/setting_pack.h"
#include "shell/util/dec4.h"

namespace {

constexpr OSType kAppl = FOUR_CC("appl");

class VideoPanels : public SettingsWindow {
 protected:
  void SetUp() override {
    SettingsWindow::SetUp();
    qt_codec_init();
    media_init();
    open_on(1);
    if (g_setting_qtvc) {
      DisposeHandle(g_setting_qtvc);
      g_setting_qtvc = nullptr;
    }
  }
  void TearDown() override {
    if (g_setting_qtvc) {
      DisposeHandle(g_setting_qtvc);
      g_setting_qtvc = nullptr;
    }
    SettingsWindow::TearDown();
  }
  // A QuickTime movie setting with that codec, shown on the video tab.
  void quicktime(OSType codec, OSType maker = kAppl) {
    g_curr_setting.set_output_format(1);
    g_curr_setting.set_video_codec(codec);
    g_curr_setting.set_video_codec_maker(maker);
  }
  void show_tab() {
    win_set_select(5);
    win_set_force_update();
    test_pump();
  }
  std::set<SInt16> shown() {
    std::set<SInt16> s;
    for (SInt16 p = 1; p <= g_panels.count; ++p)
      if (g_panels.panels[p].shown) s.insert(p);
    return s;
  }
  std::vector<std::string> items(SInt16 panel, SInt16 item) {
    std::vector<std::string> v;
    SInt16 i = win_set_panel_control(UInt8(panel), UInt8(item));
    for (SInt16 k = 1; k <= control_get_max(i); ++k) {
      char t[256] = {};
      control_popup_get_item_text(i, k, t);
      v.push_back(t);
    }
    return v;
  }
  SInt16 value(SInt16 panel, SInt16 item) { return control_get_value(win_set_panel_control(UInt8(panel), UInt8(item))); }
  std::string text(SInt16 panel, SInt16 item) {
    char t[256] = {};
    control_get_text(win_set_panel_control(UInt8(panel), UInt8(item)), t);
    return t;
  }
  // Shown with its panel (whether or not the panel is scrolled into view).
  bool laid_out(SInt16 panel, SInt16 item) {
    control_rec* c = control_slot(win_set_panel_control(UInt8(panel), UInt8(item)));
    return c && c->in_layout;
  }
  std::string title_of(SInt16 panel, SInt16 item) {
    control_rec* c = control_slot(win_set_panel_control(UInt8(panel), UInt8(item)));
    return c ? c->title : "";
  }
  // The pop-up position of a codec in the compressor menu.
  SInt16 codec_item(OSType type) {
    return SInt16(qt_codecs_video_menu_index(type, 0) + 1);
  }
};

std::string show_set(const std::set<SInt16>& s) {
  std::string t;
  for (SInt16 p : s) t += std::to_string(p) + " ";
  return t;
}

TEST_F(VideoPanels, EachFormatAndCodecShowsItsPanels) {
  struct row {
    const char* what;
    UInt8 format;
    OSType codec;
    bool limit_on;  // panel (5,18)
    SInt16 mode, keyframes;
    std::set<SInt16> panels;  // panels 1 to 33 that apply
  } rows[] = {
      {"Cinepak, basic", 1, FOUR_CC("cvid"), true, 1, 2, {2, 3, 4, 5, 8, 9, 18, 19}},
      {"Cinepak, limit off", 1, FOUR_CC("cvid"), false, 4, 2, {2, 3, 4, 5, 8, 9, 18, 19}},
      {"Cinepak, every frame a key frame", 1, FOUR_CC("cvid"), true, 1, 3, {2, 3, 4, 8, 9, 18, 19}},
      {"Photo JPEG, fixed", 1, FOUR_CC("jpeg"), true, 3, 2, {2, 3, 8, 18, 19}},
      {"Photo JPEG, plus", 1, FOUR_CC("jpeg"), true, 2, 2, {2, 3, 4, 8, 18, 19}},
      {"Animation, plus", 1, FOUR_CC("rle "), true, 2, 2, {2, 3, 5, 7, 8, 9, 18}},
      {"Animation, fixed", 1, FOUR_CC("rle "), true, 3, 2, {2, 3, 7, 8, 9, 18}},
      {"PNG takes no mode", 1, FOUR_CC("png "), true, 1, 2, {2, 3, 8, 19}},
      {"an uninstalled codec", 1, FOUR_CC("IV50"), true, 1, 2, {2, 3, 8}},
      {"JPEG still", 101, FOUR_CC("jpeg"), true, 1, 2, {3, 4}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    quicktime(r.codec);
    g_curr_setting.set_output_format(r.format);
    g_curr_setting.set_comp_mode(r.mode);
    g_curr_setting.set_keyframe_mode(r.keyframes);
    for (SInt16 p : {3, 4, 5, 7, 9, 18}) setting_set_enabled(5, uint8_t(p), 1);
    setting_set_enabled(5, 18, r.limit_on ? 1 : 0);
    setting_set_enabled(8, 4, 0);  // no total-rate panel here
    show_tab();
    std::set<SInt16> got = shown();
    got.erase(34);
    EXPECT_EQ(show_set(got), show_set(r.panels));
    if (r.panels.count(18)) EXPECT_EQ(laid_out(18, 1), r.limit_on) << "the mode pop-up follows the switch";
  }
}

TEST_F(VideoPanels, AviAndMpegOutputsShowTheirOwnPanels) {
  // AVI: the Video for Windows compressor and the frame rate, never the QuickTime
  // mode, depth or MPEG panels (what else applies is the AVI codecs' to say).
  g_curr_setting.set_output_format(9);
  setting_set_enabled(5, 18, 1);
  show_tab();
  std::set<SInt16> got = shown();
  for (SInt16 p : {2, 8}) EXPECT_TRUE(got.count(p)) << p;
  for (SInt16 p : {3, 6, 7, 10, 11, 18, 22, 23, 24}) EXPECT_FALSE(got.count(p)) << p;

  // MPEG through its export component, chosen on the Output tab.
  click_tab(1);
  SInt16 row = 0;
  for (SInt16 i = 0; i < g_output_formats.count; ++i)
    if (g_output_formats.rows[i].subtype == FOUR_CC("MPEG")) row = SInt16(i + 1);
  if (row == 0) GTEST_SKIP() << "no MPEG export component";
  click_panel(1, 1, row);
  ASSERT_EQ(g_curr_setting.output_format(), 6);
  show_tab();
  got = shown();
  for (SInt16 p : {8, 22, 23, 24}) EXPECT_TRUE(got.count(p)) << p;
  for (SInt16 p : {2, 9, 18, 19, 33}) EXPECT_FALSE(got.count(p)) << p;
  EXPECT_TRUE(laid_out(8, 5)) << "the MPEG frame rates";
  EXPECT_FALSE(laid_out(8, 1));
  click_panel(8, 5, 3);
  EXPECT_EQ(g_curr_setting.video_frame_rate(), 250000);
  click_panel(22, 4, 3);
  EXPECT_EQ(g_curr_setting.mpeg_speed(), 3);
  setting_set_enabled(5, 24, 1);
  show_tab();
  type_into(24, 1, "2");
  EXPECT_EQ(g_curr_setting.mpeg_ref_interval(), 2);
  type_into(24, 1, "99999");
  EXPECT_EQ(g_curr_setting.mpeg_ref_interval(), 32767);
}

TEST_F(VideoPanels, SureStreamShowsTheChosenAudiencesOnly) {
  g_curr_setting.set_output_format(2);
  g_curr_setting.set_rm_player_level(6);
  g_curr_setting.set_rm_surestream(1);
  g_curr_setting.set_rm_audiences(18);  // audiences 2 and 5
  g_curr_setting.set_rm_stream_flags(3);
  show_tab();
  std::set<SInt16> got = shown();
  for (SInt16 p = 27; p <= 32; ++p) EXPECT_EQ(got.count(p) == 1, p == 28 || p == 31) << p;
  EXPECT_TRUE(got.count(33));
  EXPECT_FALSE(got.count(2)) << "SureStream sets the codec per audience";
  EXPECT_FALSE(got.count(21));
  // Before the RealMedia engine is loaded the audience's menu offers nothing; with it,
  // the engine's RealVideo codecs, and a pick in the single-stream pop-up stores one.
  EXPECT_TRUE(items(28, 1).empty());
  ASSERT_EQ(comp_RM_init(), noErr);
  show_tab();
  const std::vector<std::string> codecs = items(28, 1);
  EXPECT_FALSE(codecs.empty()) << "the engine's RealVideo codecs";
  // The audience's own codec is the one its pop-up shows, wherever it stands in the list.
  {
    const rm_codec_tables engine = g_rm_codecs;
    const rm_video_codec_record made_up[] = {
        {6, "First", FOUR_CC("RVa1"), 0}, {7, "Second", FOUR_CC("RVa2"), 0}, {8, "Third", FOUR_CC("RVa2"), 1}};
    g_rm_codecs.video_count = 0;
    for (const auto& r : made_up) g_rm_codecs.video[g_rm_codecs.video_count++] = r;
    for (SInt16 k = 3; k >= 1; --k) {
      g_curr_setting.set_rv_codec_per_audience(1, made_up[k - 1].code);
      g_curr_setting.set_rv_flavor_per_audience(1, made_up[k - 1].flavor);
      show_tab();
      EXPECT_EQ(value(28, 1), k) << made_up[k - 1].name;
    }
    g_rm_codecs = engine;
  }
  g_curr_setting.set_rm_surestream(0);
  show_tab();
  got = shown();
  for (SInt16 p : {2, 8, 20, 21, 33}) EXPECT_TRUE(got.count(p)) << p;
  const std::vector<std::string> single = items(2, 1);
  if (!single.empty()) {
    click(win_set_panel_control(2, 1), 1);
    UInt32 code = 0, flavor = 0;
    ASSERT_EQ(comp_RM_video_codec_find(single[0].c_str(), &code, &flavor), 0);
    EXPECT_EQ(g_curr_setting.rv_codec(), code);
    EXPECT_EQ(g_curr_setting.rv_codec_flavor(), flavor);
  }
  comp_RM_shutdown();
  for (SInt16 p = 27; p <= 32; ++p) EXPECT_FALSE(got.count(p)) << p;
}

TEST_F(VideoPanels, FrameRatePopupFollowsTheRateTyped) {
  quicktime(FOUR_CC("cvid"));
  g_curr_setting.set_video_frame_rate(149850);
  show_tab();
  std::vector<std::string> common = {"7.5", "8", "10", "12", "12.5", "15", "23.976", "24", "25", "29.97", "30"};
  std::vector<std::string> with_own = {"14.985", "-"};
  with_own.insert(with_own.end(), common.begin(), common.end());
  EXPECT_EQ(text(8, 1), "14.985");
  EXPECT_EQ(items(8, 2), with_own);
  EXPECT_EQ(value(8, 2), 1);
  click_panel(8, 2, 12);  // "29.97"
  EXPECT_EQ(g_curr_setting.video_frame_rate(), 299700);
  EXPECT_EQ(items(8, 2), common);
  EXPECT_EQ(value(8, 2), 10);
  EXPECT_EQ(text(8, 1), "29.97");

  struct typed_case {
    const char* typed;
    dec4 stored;
    const char* field;  // the field afterwards
    SInt16 item;        // the pop-up's selection
    size_t count;
  } cases[] = {
      {"0", 0, "0", 1, 11},          {"", 0, "", 1, 11},           {"fast", 0, "fast", 1, 11},
      {"12.5", 125000, "12.5", 5, 11}, {"500", 1200000, "120", 1, 13}, {"6", 60000, "6", 1, 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    type_into(8, 1, c.typed);
    EXPECT_EQ(g_curr_setting.video_frame_rate(), c.stored);
    EXPECT_EQ(text(8, 1), c.field);
    EXPECT_EQ(value(8, 2), c.item);
    EXPECT_EQ(items(8, 2).size(), c.count);
  }
}

TEST_F(VideoPanels, QualitySlidersShowAndStorePercent) {
  quicktime(FOUR_CC("jpeg"));
  g_curr_setting.set_comp_mode(2);
  setting_set_enabled(5, 4, 1);
  struct shown_case {
    UInt32 quality;
    SInt16 percent;
  } shows[] = {{512, 50}, {1023, 100}, {1024, 100}, {0, 0}, {768, 75}};
  for (const auto& c : shows) {
    g_curr_setting.set_spatial_quality(c.quality);
    show_tab();
    EXPECT_EQ(value(4, 1), c.percent) << c.quality;
  }
  // What Photo JPEG keeps of each stored quality: the compressor rounds only to
  // its own steps, so the percent's value survives.
  struct stored_case {
    SInt16 percent;
    UInt32 quality;
  } stores[] = {{50, 512}, {100, 1024}, {75, 768}};
  for (const auto& c : stores) {
    click_panel(4, 1, c.percent);
    setting_record q = g_curr_setting;
    q.set_spatial_quality(c.quality);
    qt_codecs_adjust_quality(&q);
    EXPECT_EQ(g_curr_setting.spatial_quality(), q.spatial_quality()) << c.percent;
    EXPECT_NEAR(double(g_curr_setting.spatial_quality()), double(c.quality), 1024.0 / 31) << c.percent;
  }
}

TEST_F(VideoPanels, DataRatesAreTypedInTheUnitShown) {
  quicktime(FOUR_CC("cvid"));
  g_curr_setting.set_comp_mode(1);
  setting_set_enabled(5, 18, 1);
  struct rate_case {
    UInt8 units;  // the preference
    UInt8 limit_unit;
    const char* typed;
    UInt32 rate, size;  // stored afterwards
    const char* shown;
    const char* unit_item;
  } cases[] = {
      {2, 1, "100", 12800, 0, "100.0", "Kbits/sec"},
      {0, 1, "100", 102400, 0, "100.0", "KBytes/sec"},
      {0, 1, "12.5", 12800, 0, "12.5", "KBytes/sec"},
      {0, 1, "none", 0, 0, "0.0", "KBytes/sec"},
      {0, 1, "-40", 0, 0, "0.0", "KBytes/sec"},
      {0, 3, "5000", 7777, 5000, "5000", "KBytes/sec"},
      {2, 2, "800", 7777, 800, "800", "Kbits/sec"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    g_prefs.panel_rate_units = c.units;
    g_curr_setting.set_video_data_rate(7777);
    g_curr_setting.set_size_limit(0);
    g_curr_setting.set_size_limit_unit(c.limit_unit);
    show_tab();
    EXPECT_EQ(items(18, 3).at(0), c.unit_item);
    type_into(18, 2, c.typed);
    EXPECT_EQ(g_curr_setting.video_data_rate(), c.rate);
    EXPECT_EQ(g_curr_setting.size_limit(), c.size);
    show_tab();
    EXPECT_EQ(text(18, 2), c.shown);
  }
}

TEST_F(VideoPanels, ModePanelKeepsToWhatTheCodecTakes) {
  setting_set_enabled(5, 18, 1);
  // Cinepak takes the basic mode only: a plus-mode setting shows basic.
  quicktime(FOUR_CC("cvid"));
  g_curr_setting.set_comp_mode(2);
  show_tab();
  EXPECT_EQ(value(18, 1), 1);
  EXPECT_EQ(g_curr_setting.comp_mode(), 2) << "shown, not stored";
  // Photo JPEG takes plus, fixed and super: fixed turns key frames to every n.
  quicktime(FOUR_CC("jpeg"));
  g_curr_setting.set_comp_mode(1);
  g_curr_setting.set_keyframe_mode(1);
  show_tab();
  EXPECT_EQ(value(18, 1), 4) << "the first mode it takes of 1, 4, 2, 3";
  click_panel(18, 1, 3);
  EXPECT_EQ(g_curr_setting.comp_mode(), 3);
  EXPECT_EQ(g_curr_setting.keyframe_mode(), 2);
  EXPECT_EQ(title_of(18, 2), "Limit to ");
  click_panel(18, 1, 2);
  EXPECT_EQ(title_of(18, 2), "Maximum ");
  // Super mode offers the peak rate once its optimisation is on.
  click_panel(18, 1, 4);
  EXPECT_TRUE(laid_out(18, 4));
  EXPECT_FALSE(laid_out(18, 5));
  click_panel(18, 4, 1);
  EXPECT_EQ(g_curr_setting.vbr_optimize(), 1);
  EXPECT_TRUE(laid_out(18, 5));
  type_into(18, 5, "50");
  EXPECT_EQ(g_curr_setting.vbr_param(), 50u * 1024u);
  // The tuning panel of Animation's searching modes can be switched on from its
  // title: it is offered while off, its sliders only while on.
  quicktime(FOUR_CC("rle "));
  g_curr_setting.set_comp_mode(2);
  setting_set_enabled(5, 7, 0);
  show_tab();
  ASSERT_TRUE(shown().count(7));
  EXPECT_FALSE(laid_out(7, 1));
  click_panel(7, 0, 1);
  EXPECT_TRUE(setting_enabled(5, 7));
  EXPECT_TRUE(laid_out(7, 1));
  click_panel(7, 4, 30);
  EXPECT_EQ(g_curr_setting.comp_tuning(1), 30);
  // Switching to a codec that takes no mode hides the panel and leaves its switch.
  quicktime(FOUR_CC("png "));
  show_tab();
  EXPECT_FALSE(shown().count(18));
  EXPECT_FALSE(shown().count(7));
  EXPECT_TRUE(setting_enabled(5, 18)) << "the user's switch is kept for a codec that takes a mode";
}

TEST_F(VideoPanels, ShowingTheTabNeverChangesTheSetting) {
  struct row {
    const char* what;
    OSType codec;
    SInt16 depth, mode;
    UInt8 unit;
  } rows[] = {
      {"a depth Cinepak does not take", FOUR_CC("cvid"), 8, 1, 1},
      {"a mode Cinepak does not take", FOUR_CC("cvid"), 24, 3, 1},
      {"a limit unit of 0", FOUR_CC("cvid"), 24, 1, 0},
      {"a codec that takes no mode", FOUR_CC("png "), 24, 1, 1},
      {"a codec that is not installed", FOUR_CC("IV50"), 24, 1, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    quicktime(r.codec);
    g_curr_setting.set_video_depth(r.depth);
    g_curr_setting.set_comp_mode(r.mode);
    g_curr_setting.set_size_limit_unit(r.unit);
    g_curr_setting.set_video_frame_rate(149850);
    for (SInt16 p : {3, 18, 21}) setting_set_enabled(5, uint8_t(p), 1);
    g_settings.settings_modified = 0;
    const setting_record before = g_curr_setting;
    const panel_list panels = g_panel_list;
    show_tab();
    show_tab();
    EXPECT_EQ(std::memcmp(before.bytes, g_curr_setting.bytes, kSettingRecordSize), 0);
    EXPECT_EQ(std::memcmp(&panels, &g_panel_list, sizeof panels), 0);
    EXPECT_FALSE(g_settings.settings_modified);
  }
  // The depth shown is the codec's; choosing it stores it.
  quicktime(FOUR_CC("cvid"));
  g_curr_setting.set_video_depth(8);
  show_tab();
  EXPECT_EQ(items(3, 1), std::vector<std::string>{"Millions of colors"});
  EXPECT_EQ(value(3, 1), 1);
  click_panel(3, 1, 1);
  EXPECT_EQ(g_curr_setting.video_depth(), 24);
}

TEST_F(VideoPanels, CompressorMenuIsTheInventorysAndAChoiceFitsTheSetting) {
  quicktime(FOUR_CC("cvid"));
  show_tab();
  // Every QuickTime compressor the inventory offers for movies, in its order.
  std::vector<std::string> want;
  for (int16_t i = 0; i < g_qt_vcodecs.count; ++i)
    if (g_qt_vcodecs.list[i].qt_ok) want.push_back(g_qt_vcodecs.list[i].name);
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(items(2, 1), want);
  EXPECT_EQ(items(2, 1).at(size_t(value(2, 1) - 1)), "Cinepak");

  // The compressor already chosen changes nothing, and keeps the codec's options.
  g_setting_qtvc = NewHandle(4);
  g_curr_setting.set_video_depth(24);
  const setting_record before = g_curr_setting;
  click_panel(2, 1, value(2, 1));
  EXPECT_EQ(std::memcmp(before.bytes, g_curr_setting.bytes, kSettingRecordSize), 0);
  EXPECT_NE(g_setting_qtvc, nullptr);

  // Another one takes its maker, drops the old codec's options and fits the depth.
  click_panel(2, 1, codec_item(FOUR_CC("rpza")));
  EXPECT_EQ(g_curr_setting.video_codec(), FOUR_CC("rpza"));
  EXPECT_EQ(g_curr_setting.video_codec_maker(), kAppl);
  EXPECT_EQ(g_setting_qtvc, nullptr);
  EXPECT_EQ(g_curr_setting.video_depth(), 16) << "Video takes thousands of colours only";
  EXPECT_TRUE(g_settings.settings_modified);

  // A codec that is not installed here is shown for what it is, cannot be chosen,
  // and is named once.
  reports().clear();
  quicktime(FOUR_CC("IV50"));
  show_tab();
  show_tab();
  std::vector<std::string> with_missing = want;
  with_missing.push_back("IV50 (not installed)");
  EXPECT_EQ(items(2, 1), with_missing);
  EXPECT_EQ(value(2, 1), SInt16(with_missing.size()));
  const setting_record kept = g_curr_setting;
  click_panel(2, 1, SInt16(with_missing.size()));
  EXPECT_EQ(std::memcmp(kept.bytes, g_curr_setting.bytes, kSettingRecordSize), 0);
  EXPECT_EQ(std::count(reports().begin(), reports().end(),
                       std::string("This setting specifies a video codec which is not currently installed.")),
            1);
}

TEST_F(VideoPanels, CompressorMenuOffersWhatAMadeUpInventoryAllowsForTheFormat) {
  // Three compressors, the first not offered for movies: the second item of the
  // menu is the third record.
  const qt_vcodecs_record real = g_qt_vcodecs;
  qt_video_codec_rec fake[3] = {};
  const struct {
    OSType type;
    const char* name;
    uint8_t qt_ok, avi_ok;
  } defs[] = {{FOUR_CC("MP42"), "AVI only", 0, 1}, {FOUR_CC("cvid"), "Cinepak", 1, 1}, {FOUR_CC("jpeg"), "Photo - JPEG", 1, 0}};
  for (int i = 0; i < 3; ++i) {
    fake[i].type = defs[i].type;
    fake[i].maker = kAppl;
    std::snprintf(fake[i].name, sizeof fake[i].name, "%s", defs[i].name);
    fake[i].qt_ok = defs[i].qt_ok;
    fake[i].avi_ok = defs[i].avi_ok;
  }
  g_qt_vcodecs.list = fake;
  g_qt_vcodecs.count = 3;
  quicktime(FOUR_CC("cvid"));
  show_tab();
  EXPECT_EQ(items(2, 1), (std::vector<std::string>{"Cinepak", "Photo - JPEG"}));
  EXPECT_EQ(value(2, 1), 1);
  click_panel(2, 1, 2);
  EXPECT_EQ(g_curr_setting.video_codec(), FOUR_CC("jpeg"));
  // For a PICT still every compressor is offered.
  g_curr_setting.set_output_format(104);
  show_tab();
  EXPECT_EQ(items(2, 1), (std::vector<std::string>{"AVI only", "Cinepak", "Photo - JPEG"}));
  g_qt_vcodecs.list = real.list;
  g_qt_vcodecs.count = real.count;
}

TEST_F(VideoPanels, DepthMenuListsTheCodecsDepths) {
  struct row {
    OSType codec;
    std::vector<std::string> depths;
  } rows[] = {
      {FOUR_CC("cvid"), {"Millions of colors"}},
      {FOUR_CC("rpza"), {"Thousands of colors"}},
      {FOUR_CC("smc "), {"256 colors"}},
      {FOUR_CC("rle "), {"Thousands of colors", "Millions of colors", "Millions of colors+"}},
  };
  setting_set_enabled(5, 3, 1);
  for (const row& r : rows) {
    quicktime(r.codec);
    g_curr_setting.set_video_depth(24);
    show_tab();
    EXPECT_EQ(items(3, 1), r.depths) << std::string(reinterpret_cast<const char*>(&r.codec), 4);
  }
  // Dither choices only below thousands of colours, with the parameter of each method.
  quicktime(FOUR_CC("smc "));
  g_curr_setting.set_video_depth(8);
  g_curr_setting.set_dither_mode(5);
  g_curr_setting.set_dither_param_a(30);
  show_tab();
  EXPECT_TRUE(laid_out(3, 3));
  EXPECT_TRUE(laid_out(3, 5));
  EXPECT_FALSE(laid_out(3, 7));
  EXPECT_EQ(text(3, 5), "30");
  type_into(3, 5, "300");
  EXPECT_EQ(g_curr_setting.dither_param_a(), 255);
  click_panel(3, 3, 4);
  EXPECT_EQ(g_curr_setting.dither_mode(), 4);
  EXPECT_FALSE(laid_out(3, 5));
  EXPECT_TRUE(laid_out(3, 7));
}

TEST_F(VideoPanels, TotalRateAddsTheSound) {
  quicktime(FOUR_CC("cvid"));
  g_curr_setting.set_comp_mode(1);
  g_curr_setting.set_video_data_rate(40000);
  g_curr_setting.set_audio_codec(FOUR_CC("raw "));
  g_curr_setting.set_audio_rate(8000u << 16);
  g_curr_setting.set_audio_stereo(0);
  g_curr_setting.set_audio_sample_size(8);
  for (auto [g, p] : {std::pair{5, 18}, {8, 4}, {8, 6}, {2, 3}}) setting_set_enabled(uint8_t(g), uint8_t(p), 1);
  setting_set_enabled(2, 1, 0);
  g_curr_setting.set_track_mode_audio(2);
  g_prefs.panel_rate_units = 0;
  show_tab();
  ASSERT_TRUE(shown().count(34));
  EXPECT_EQ(title_of(34, 1), "46.9 KBytes/s");
  // Typing a new video rate refreshes the sum.
  type_into(18, 2, "10");
  EXPECT_EQ(title_of(34, 1), "17.8 KBytes/s");
  setting_set_enabled(8, 6, 0);
  show_tab();
  EXPECT_FALSE(shown().count(34));
}

TEST_F(VideoPanels, CodecOptionsDialogKeepsItsAnswerWithTheSetting) {
  quicktime(FOUR_CC("cvid"));
  show_tab();
  ASSERT_TRUE(shown().count(19));
  ASSERT_TRUE(laid_out(19, 1));
  auto kept = [] { return g_setting_qtvc ? std::string(*g_setting_qtvc, size_t(GetHandleSize(g_setting_qtvc))) : "(none)"; };
  // Cancelled first: nothing is kept.
  responder_script("options", "Cinepak Options", responder_answer{0, "", {}});
  click_panel(19, 1);
  EXPECT_EQ(kept(), "(none)");
  EXPECT_FALSE(g_settings.settings_modified);
  // Accepted: the values that differ from the codec's own defaults; a value out
  // of the option's range is refused and the option keeps its value.
  responder_script("options", "Cinepak Options", responder_answer{1, "", {"max_strips=2", "min_strips=99"}});
  click_panel(19, 1);
  EXPECT_EQ(kept(), "max_strips=2\n");
  EXPECT_TRUE(g_settings.settings_modified);
  // Shown again, the dialog starts from that answer; a cancel leaves it whole.
  responder_script("options", "Cinepak Options", responder_answer{0, "", {}});
  click_panel(19, 1);
  EXPECT_EQ(kept(), "max_strips=2\n");
  // Raw frames have no options: no button.
  quicktime(FOUR_CC("raw "));
  show_tab();
  EXPECT_FALSE(shown().count(19));
}

}  // namespace
