// The sound tab (group 8) of the Advanced Settings window: which panels apply to
// which setting, what their controls show, what a change stores, the compressor
// pop-up from the real sound compressors and from a made-up list (with the
// codecs that are not installed here), the filter presets, the rate field with
// its remembered rate, and the compressor's options dialog.
#include "setwin_fixture.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "backends/avi/avi_codecs.h"
#include "backends/other/comp_rm.h"
#include "backends/quicktime/export/qt_export.h"
#include "backends/quicktime/qt_acomp.h"
#include "backends/quicktime/qt_acompress.h"
#include "platform/bytes.h"
#include "platform/quicktime/sound_converter.h"
#include "platform/toolbox/memory.h"
#include "processing/audio/audio.h"
#include "settings/setting_pack.h"
#include "settings/ui/panels_g8.h"

namespace {

constexpr OSType kIma = FOUR_CC("ima4"), kAac = FOUR_CC("mp4a");

std::vector<std::string> popup_items(SInt16 index) {
  std::vector<std::string> v;
  for (SInt16 i = 1; i <= control_get_max(index); ++i) {
    char t[256] = {};
    control_popup_get_item_text(index, i, t);
    v.push_back(t);
  }
  return v;
}

class SoundPanels : public SettingsWindow {
 protected:
  void SetUp() override {
    SettingsWindow::SetUp();
    ASSERT_EQ(qt_acomp_init(), noErr);
    if (g_setting_qtac) DisposeHandle(g_setting_qtac);
    g_setting_qtac = nullptr;
    g_setting_qtac_codec = 0;
  }
  void TearDown() override {
    if (fake_) {
      g_qt_acodecs.list = real_list_;
      g_qt_acodecs.count = real_count_;
    }
    SettingsWindow::TearDown();
  }

  // Shows the sound tab for the current setting after `edit` changed it.
  template <class F>
  void show_with(F edit) {
    open_on(1);
    edit(g_curr_setting);
    win_set_select(8);
    win_set_build_group(8);
    test_pump();
  }
  void show_tab() {
    win_set_select(8);
    win_set_build_group(8);
    test_pump();
  }
  // Scrolls the panel area so that `panel` is the first panel shown, as a user
  // scrolls to a panel below the window's bottom.
  void reveal(SInt16 panel) {
    SInt16 before = 0;
    for (SInt16 p = 1; p < panel; ++p)
      if (win_set_panel(p) && win_set_panel(p)->shown) ++before;
    win_set_scroll_hit(0, 0, 0, before);
    test_pump();
  }
  void click_in(SInt16 panel, SInt16 item, SInt16 value = -1) {
    reveal(panel);
    click_panel(panel, item, value);
  }
  void type_in(SInt16 panel, SInt16 item, const char* text) {
    reveal(panel);
    type_into(panel, item, text);
  }
  bool applies(SInt16 panel) { return win_set_panel(panel) && win_set_panel(panel)->shown; }
  SInt16 value(SInt16 panel, SInt16 item) { return control_get_value(win_set_panel_control(UInt8(panel), UInt8(item))); }
  bool enabled(SInt16 panel, SInt16 item) { return control_is_enabled(win_set_panel_control(UInt8(panel), UInt8(item))); }
  std::string text(SInt16 panel, SInt16 item) {
    char t[256] = {};
    control_get_text(win_set_panel_control(UInt8(panel), UInt8(item)), t);
    return t;
  }
  std::string title_of(SInt16 panel, SInt16 item) {
    control_rec* c = control_slot(win_set_panel_control(UInt8(panel), UInt8(item)));
    return c ? c->title : "";
  }
  std::vector<std::string> items(SInt16 panel, SInt16 item) {
    return popup_items(win_set_panel_control(UInt8(panel), UInt8(item)));
  }
  void switch_on(std::initializer_list<SInt16> panels) {
    for (SInt16 p : panels) setting_set_enabled(8, uint8_t(p), 1);
  }

  // Replaces the sound compressor list by `codecs` until the test ends.
  void fake_inventory(std::vector<qt_audio_codec_rec> codecs) {
    if (!fake_) {
      real_list_ = g_qt_acodecs.list;
      real_count_ = g_qt_acodecs.count;
    }
    fake_ = true;
    fake_list_ = std::move(codecs);
    g_qt_acodecs.list = fake_list_.data();
    g_qt_acodecs.count = int16_t(fake_list_.size());
  }

  bool fake_ = false;
  std::vector<qt_audio_codec_rec> fake_list_;
  qt_audio_codec_rec* real_list_ = nullptr;
  int16_t real_count_ = 0;
};

qt_audio_codec_rec codec(const char* name, const char* type, uint32_t flags) {
  qt_audio_codec_rec r{};
  std::snprintf(r.name, sizeof r.name, "%s", name);
  r.type = OSType(uint8_t(type[0])) << 24 | OSType(uint8_t(type[1])) << 16 | OSType(uint8_t(type[2])) << 8 | uint8_t(type[3]);
  r.flags = flags;
  r.qt_ok = 1;
  return r;
}

TEST_F(SoundPanels, TheCompressorPopUpListsTheSoundCompressorsThatAreHere) {
  show_with([](setting_record& s) { s.set_audio_codec(kIma); });
  ASSERT_TRUE(applies(2));
  const auto names = items(2, 1);
  ASSERT_GE(names.size(), 4u);
  EXPECT_EQ(names[0], "None");
  EXPECT_EQ(names[1], "IMA 4:1");
  for (const auto& n : names) EXPECT_EQ(n.find("Voxware"), std::string::npos) << n;
  for (const char* own : {"PureVoice", "QDesign Music", "QDesign Music 2"})
    EXPECT_NE(std::find(names.begin(), names.end(), own), names.end()) << "the platform's own encoder: " << own;
  EXPECT_EQ(value(2, 1), 2);
  EXPECT_FALSE(visible(2, 2)) << "only a Voxware compressor shows its format";
  EXPECT_TRUE(reports().empty());
}

// A setting that names a compressor this program does not have (a Voxware
// setting from elsewhere): named once as not installed, no item stands for it,
// and none of its own panels is offered.
TEST_F(SoundPanels, ACompressorThatIsNotHereIsNamedOnceAndOffersNothing) {
  show_with([](setting_record& s) { s.set_audio_codec(FOUR_CC("VOXa")); });
  switch_on({7, 19});
  show_tab();
  EXPECT_EQ(value(2, 1), 0);
  EXPECT_FALSE(applies(7));
  EXPECT_FALSE(applies(19));
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_NE(reports()[0].find("not currently installed"), std::string::npos);
  EXPECT_EQ(g_curr_setting.audio_codec(), FOUR_CC("VOXa")) << "the setting keeps its codec";
}

TEST_F(SoundPanels, ChoosingACompressorStoresItAndDropsTheOldCodecSettings) {
  show_with([](setting_record& s) { s.set_audio_codec(kIma); });
  g_setting_qtac = NewHandle(8);
  g_setting_qtac_codec = kIma;
  const auto names = items(2, 1);
  SInt16 aac = 0;
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == "AAC") aac = SInt16(i + 1);
  ASSERT_GT(aac, 0);
  click_in(2, 1, aac);
  EXPECT_EQ(g_curr_setting.audio_codec(), kAac);
  EXPECT_EQ(g_setting_qtac, nullptr);
  EXPECT_TRUE(g_settings.settings_modified);
}

// AVI output lists the ACM codecs the library has; a pick stores the codec's format
// tag, and the rate, size and data-rate panels follow that codec.
TEST_F(SoundPanels, AviOutputOffersTheAcmCodecsAndTheirRates) {
  avi_codecs_scan();
  ASSERT_GT(g_avi_audio_codecs.count, 0);
  show_with([](setting_record& s) {
    s.set_output_format(9);
    s.set_audio_wave_format(1);  // PCM
    s.set_audio_rate(22050u << 16);
  });
  switch_on({3, 4, 6});
  show_tab();
  const auto names = items(2, 1);
  ASSERT_EQ(names.size(), size_t(g_avi_audio_codecs.count));
  EXPECT_EQ(value(2, 1), avi_codec_audio_index(1) + 1);
  SInt16 ima = 0;
  for (SInt16 i = 0; i < g_avi_audio_codecs.count; ++i)
    if (g_avi_audio_codecs.entries[i].tag == 0x11) ima = SInt16(i + 1);
  ASSERT_GT(ima, 0) << "IMA ADPCM is encoded here";
  click_in(2, 1, ima);
  EXPECT_EQ(g_curr_setting.audio_wave_format(), 0x11u);
  EXPECT_TRUE(g_settings.settings_modified);
  EXPECT_EQ(value(2, 1), ima);
  // The rate items of the codec's list, in kHz, and a pick stores its rate.
  const bool fixed = visible(3, 5);
  const auto rates = items(3, fixed ? 5 : 2);
  ASSERT_FALSE(rates.empty());
  SInt16 r11 = 0;
  for (size_t i = 0; i < rates.size(); ++i)
    if (rates[i] == "11.025") r11 = SInt16(i + 1);
  if (r11) {
    click_in(3, fixed ? 5 : 2, r11);
    EXPECT_EQ(g_curr_setting.audio_rate(), 11025u << 16);
  }
  // Only the sizes the codec takes are offered.
  EXPECT_EQ(enabled(4, 1), bool(avi_acompress_supports_depth(0x11, 8)));
  EXPECT_EQ(enabled(4, 2), bool(avi_acompress_supports_depth(0x11, 16)));
}

// Which format panels apply, by output format and compressor.
TEST_F(SoundPanels, FormatPanelsApplyByOutputAndCompressor) {
  struct row {
    const char* what;
    UInt8 format;
    OSType codec;
    std::array<bool, 6> panels;  // 2, 3, 4, 5, 6, 30
  };
  const row rows[] = {
      {"QuickTime, IMA", 1, kIma, {true, true, true, false, true, true}},
      {"QuickTime, none", 1, FOUR_CC("NONE"), {true, true, true, false, true, true}},
      {"AVI", 9, kIma, {true, true, true, true, true, false}},
      {"RealMedia", 2, kIma, {true, false, false, false, false, true}},
      {"GIF", 102, kIma, {false, false, false, false, false, false}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    show_with([&](setting_record& s) {
      s.set_output_format(r.format);
      s.set_audio_codec(r.codec);
      s.set_rm_surestream(0);  // one stream: its codec is chosen in panel 2
    });
    switch_on({3, 4, 6, 30});
    show_tab();
    const SInt16 panels[] = {2, 3, 4, 5, 6, 30};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(applies(panels[i]), r.panels[size_t(i)]) << "panel " << panels[i];
    for (SInt16 never : {1, 10, 11, 21, 22}) EXPECT_FALSE(applies(never)) << never;
  }
}

// A compressor that takes only 16-bit mono sound shows the setting's 8-bit
// stereo as 16-bit mono with the other buttons off, writes nothing while shown,
// and stores the moved values with the next change in the tab.
TEST_F(SoundPanels, ShowingTheTabNeverChangesTheSettingAChangeStoresTheCodecsLimits) {
  fake_inventory({codec("None", "NONE", 15), codec("Mono Only", "mono", 4)});
  show_with([](setting_record& s) {
    s.set_audio_codec(FOUR_CC("mono"));
    s.set_audio_sample_size(8);
    s.set_audio_stereo(1);
    s.set_noise_removal_choice(2);
    s.set_noise_removal_amount(77);
  });
  switch_on({4, 6, 25});
  g_settings.settings_modified = false;
  const setting_record before = g_curr_setting;
  show_tab();
  click_tab(1);
  click_tab(8);
  EXPECT_EQ(std::memcmp(&before, &g_curr_setting, sizeof before), 0) << "showing wrote the setting";
  EXPECT_FALSE(g_settings.settings_modified);
  EXPECT_EQ(value(4, 2), 1);
  EXPECT_FALSE(enabled(4, 1));
  EXPECT_EQ(value(6, 1), 1);
  EXPECT_FALSE(enabled(6, 2));
  EXPECT_EQ(value(25, 2), 30) << "the preset's amount is shown";

  click_in(6, 1, 1);
  EXPECT_EQ(g_curr_setting.audio_sample_size(), 16);
  EXPECT_EQ(g_curr_setting.audio_stereo(), 0);
  EXPECT_EQ(g_curr_setting.noise_removal_amount(), 30);
  EXPECT_TRUE(g_settings.settings_modified);
}

TEST_F(SoundPanels, SizeAndChannelButtonsStoreWhatTheyStandFor) {
  fake_inventory({codec("None", "NONE", 15), codec("Any", "anyc", 15)});
  show_with([](setting_record& s) { s.set_audio_codec(FOUR_CC("anyc")); });
  switch_on({4, 6});
  show_tab();
  const struct {
    SInt16 panel, item;
    int size, stereo;
  } rows[] = {{4, 1, 8, 0}, {6, 2, 8, 1}, {4, 2, 16, 1}, {6, 1, 16, 0}};
  for (const auto& r : rows) {
    click_in(r.panel, r.item, 1);
    EXPECT_EQ(g_curr_setting.audio_sample_size(), r.size);
    EXPECT_EQ(g_curr_setting.audio_stereo(), r.stereo);
    EXPECT_EQ(value(4, 1), r.size == 8 ? 1 : 0);
    EXPECT_EQ(value(6, 2), r.stereo);
  }
}

TEST_F(SoundPanels, TheRateFieldRemembersATypedRateUntilAListedOneIsChosen) {
  show_with([](setting_record& s) { s.set_audio_rate(22050u << 16); });
  switch_on({3});
  g_audio_remembered_rate = 0;
  show_tab();
  const std::vector<std::string> general = {" 4.000", " 6.000", " 8.000", "-", "11.025", "22.050", "44.100"};
  EXPECT_EQ(items(3, 2), general);
  EXPECT_EQ(value(3, 2), 6);

  type_in(3, 1, "32");
  EXPECT_EQ(g_curr_setting.audio_rate(), 32000u << 16);
  std::vector<std::string> nine = {"32.000", "-"};
  nine.insert(nine.end(), general.begin(), general.end());
  EXPECT_EQ(items(3, 2), nine);
  EXPECT_EQ(value(3, 2), 1);

  click_in(3, 2, 8);  // 22.050 in the longer list
  EXPECT_EQ(g_curr_setting.audio_rate(), 22050u << 16);
  EXPECT_EQ(g_audio_remembered_rate, 0u);
  EXPECT_EQ(items(3, 2), general);
  EXPECT_EQ(value(3, 2), 6);

  // No number, or 0, forgets nothing of the rate; the separator chooses nothing.
  for (const char* t : {"0", "abc", ""}) {
    type_in(3, 1, t);
    EXPECT_EQ(g_curr_setting.audio_rate(), 22050u << 16) << t;
  }
  click_in(3, 2, 4);
  EXPECT_EQ(g_curr_setting.audio_rate(), 22050u << 16);
  // A typed rate is held to what a 16.16 number of hertz carries.
  type_in(3, 1, "96");
  EXPECT_EQ(g_curr_setting.audio_rate(), 65535u << 16);
  type_in(3, 1, "0.5");
  EXPECT_EQ(g_curr_setting.audio_rate(), 1000u << 16);
}

TEST_F(SoundPanels, ALoadedUnusualRateIsShownInTheFieldWithTheUsualList) {
  show_with([](setting_record& s) { s.set_audio_rate(32000u << 16); });
  switch_on({3});
  g_audio_remembered_rate = 0;
  show_tab();
  EXPECT_EQ(items(3, 2).size(), 7u);
  EXPECT_EQ(value(3, 2), 1);
  EXPECT_EQ(text(3, 1), "32.000");
  // At start-up such a rate is remembered.
  panel_audio_init();
  EXPECT_EQ(g_audio_remembered_rate, 32000u << 16);
  g_curr_setting.set_audio_rate(44100u << 16);
  panel_audio_init();
  EXPECT_EQ(g_audio_remembered_rate, 0u);
}

// Each preset writes its values when chosen and hides the value items; the
// custom choice shows them with the values ready to edit.
TEST_F(SoundPanels, FilterPresetsStoreTheirValuesAndCustomShowsThem) {
  struct row {
    SInt16 panel, preset, last_item;
    std::vector<double> want;  // the fields, as below
  };
  auto fields = [](SInt16 panel) -> std::vector<double> {
    const setting_record& s = g_curr_setting;
    switch (panel) {
      case 25: return {double(s.noise_removal_amount())};
      case 26: return {double(s.dynrange_low()), double(s.dynrange_high()), double(s.dynrange_amount())};
      case 27: return {double(s.gate_level()), std::round(double(s.gate_time()) * 10) / 10.0};
      case 28: return {double(s.notch_hz()), double(s.notch_width()), double(s.notch_octaves())};
      case 29: return {double(s.reverb_param_a()), double(s.reverb_param_b())};
      default: return {};
    }
  };
  const row rows[] = {
      {25, 1, 3, {5}},         {25, 2, 3, {30}},          {25, 3, 3, {60}},
      {26, 1, 7, {0, 70, 40}}, {26, 2, 7, {20, 100, 40}}, {26, 3, 7, {20, 70, 40}},
      {27, 1, 5, {25, 0.2}},   {27, 3, 5, {75, 0.2}},     {28, 1, 9, {60, 10, 1}},
      {28, 2, 9, {60, 15, 4}}, {28, 3, 9, {50, 10, 1}},   {28, 4, 9, {50, 15, 4}},
      {29, 1, 5, {70, 10}},    {29, 2, 5, {65, 20}},      {29, 3, 5, {60, 30}},
  };
  show_with([](setting_record&) {});
  switch_on({25, 26, 27, 28, 29});
  show_tab();
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "panel " << r.panel << " preset " << r.preset);
    click_in(r.panel, 1, r.preset);
    EXPECT_EQ(fields(r.panel), r.want);
    EXPECT_TRUE(visible(r.panel, 1));
    EXPECT_FALSE(visible(r.panel, 2));
    const SInt16 custom = r.panel == 28 ? 5 : 4;
    click_in(r.panel, 1, custom);
    EXPECT_EQ(fields(r.panel), r.want) << "custom starts from the preset's values";
    EXPECT_TRUE(visible(r.panel, 2));
    EXPECT_TRUE(visible(r.panel, r.last_item));
  }
}

TEST_F(SoundPanels, CustomFilterValuesAreStoredAndTypedNumbersHeldToTheirRange) {
  show_with([](setting_record& s) {
    s.set_gate_choice(4);
    s.set_notch_choice(5);
    s.set_reverb_choice(4);
  });
  switch_on({23, 24, 27, 28, 29});
  show_tab();
  EXPECT_EQ(value(27, 4), 2) << "0.2 s shows in tenths";
  click_in(27, 4, 3);
  EXPECT_FLOAT_EQ(g_curr_setting.gate_time(), 0.3f);
  click_in(29, 2, 44);
  EXPECT_EQ(g_curr_setting.reverb_param_a(), 44);
  struct typed_row {
    SInt16 panel, item;
    const char* text;
    long want;
  } rows[] = {
      {23, 2, "6.5", 6500}, {23, 2, "abc", 0},     {23, 2, "1e9", 65535}, {23, 2, "-3", 0},
      {24, 2, "150.7", 150}, {24, 2, "99999", 65535}, {28, 3, "120", 120}, {28, 6, "", 0},
      {28, 9, "1000", 100}, {28, 9, "-1", 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.panel << "," << r.item << " \"" << r.text << "\"");
    type_in(r.panel, r.item, r.text);
    const setting_record& s = g_curr_setting;
    long got = r.panel == 23 ? long(s.lowpass_hz()) : r.panel == 24 ? long(s.highpass_hz())
             : r.item == 3   ? long(s.notch_hz())
             : r.item == 6   ? long(s.notch_width())
                             : long(s.notch_octaves());
    EXPECT_EQ(got, r.want);
  }
}

TEST_F(SoundPanels, VolumeShowsThePercentOfItsMode) {
  show_with([](setting_record& s) { s.set_volume_mode(1); });
  switch_on({20});
  show_tab();
  reveal(20);
  EXPECT_TRUE(visible(20, 2));
  EXPECT_FALSE(visible(20, 3));
  click_in(20, 1, 2);
  EXPECT_EQ(g_curr_setting.volume_mode(), 2);
  EXPECT_FALSE(visible(20, 2));
  EXPECT_TRUE(visible(20, 3));
  click_in(20, 3, 85);
  EXPECT_EQ(g_curr_setting.normalize_percent(), 85);
  // AVI output that copies its sound has nothing to adjust; the other filters stay.
  show_with([](setting_record& s) {
    s.set_output_format(9);
    s.set_track_mode_audio(1);
  });
  switch_on({20, 23});
  show_tab();
  EXPECT_FALSE(applies(20));
  EXPECT_TRUE(applies(23));
}

TEST_F(SoundPanels, TheDataRatePanelAddsTheVideoRate) {
  fake_inventory({codec("None", "NONE", 15)});
  show_with([](setting_record& s) {
    s.set_audio_codec(FOUR_CC("NONE"));
    s.set_audio_rate(8000u << 16);
    s.set_audio_sample_size(8);
    s.set_audio_stereo(0);
    s.set_video_data_rate(20000);
  });
  g_prefs.panel_rate_units = 1;
  switch_on({3, 4, 6, 30});
  setting_set_enabled(5, 18, 1);
  show_tab();
  EXPECT_EQ(title_of(30, 1), "8.0 kBytes/s audio, 27.3 KB/s total");
  // Switching the channels off takes the panel away.
  click_in(6, 0, 0);
  EXPECT_FALSE(applies(30));
}

// The MP3 exporter's panels: its own rate and bit-rate lists, the channels its
// bit rate allows, and its quality.
TEST_F(SoundPanels, TheMp3ExporterOffersItsRatesAndTheChannelsItsBitRateAllows) {
  qt_export_init();
  open_on(1, "MP3 standard");
  ASSERT_TRUE(qt_export_is_mp3(&g_curr_setting));
  qt_export_check_options();
  g_prefs.panel_rate_units = 1;
  switch_on({3, 5, 6, 9});
  show_tab();
  ASSERT_TRUE(applies(3));
  EXPECT_TRUE(visible(3, 6));
  EXPECT_FALSE(visible(3, 2));
  EXPECT_EQ(value(3, 6), 8) << "44.100";
  ASSERT_TRUE(applies(5));
  EXPECT_EQ(title_of(5, 2), "kBytes/sec");
  const auto rates = items(5, 1);
  SInt16 k128 = 0;
  for (size_t i = 0; i < rates.size(); ++i)
    if (rates[i] == "16") k128 = SInt16(i + 1);
  ASSERT_GT(k128, 0) << "128 kbit/s reads 16 kBytes/s";
  EXPECT_EQ(value(5, 1), k128);
  EXPECT_TRUE(applies(9));
  EXPECT_TRUE(visible(6, 3)) << "the stereo mode";

  // Stereo needs 20 kbit/s at least: a slower stereo setting is shown raised.
  struct row {
    UInt32 bits;
    int stereo_in, stereo;  // the setting's, and what the panel shows (a change stores it)
    bool mono_ok, stereo_ok;
  } rows[] = {{160000, 0, 1, false, true}, {16000, 0, 0, true, false}, {64000, 1, 1, true, true}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.bits);
    g_curr_setting.set_audio_bit_rate(r.bits);
    g_curr_setting.set_audio_stereo(UInt8(r.stereo_in));
    g_curr_setting.set_audio_rate(r.bits < 20000 ? 11025u << 16 : 44100u << 16);
    show_tab();
    EXPECT_EQ(value(6, 2), r.stereo);
    EXPECT_EQ(enabled(6, 1), r.mono_ok);
    EXPECT_EQ(enabled(6, 2), r.stereo_ok);
  }
  g_curr_setting.set_audio_bit_rate(64000);
  show_tab();
  click_in(5, 1, k128);
  EXPECT_EQ(g_curr_setting.audio_bit_rate(), 128000u);
  click_in(9, 1, 7);
  EXPECT_EQ(g_curr_setting.mp3_quality(), 7);
}

// A made-up list with the compressors that have their own panels here.
class SoundPanelsFake : public SoundPanels {
 protected:
  void SetUp() override {
    SoundPanels::SetUp();
    fake_inventory({codec("None", "NONE", 15), codec("QDesign Music", "QDMC", 12),
                    codec("QDesign Music 2", "QDM2", 12), codec("PureVoice", "Qclp", 4),
                    codec("Voxware", "VOXm", 4)});
  }
};

TEST_F(SoundPanelsFake, TheMenuComesFromTheListAndAVoxwareFlavourHidesTheFormatPanels) {
  show_with([](setting_record& s) { s.set_audio_codec(FOUR_CC("NONE")); });
  switch_on({3, 4, 6});
  show_tab();
  EXPECT_EQ(items(2, 1),
            (std::vector<std::string>{"None", "QDesign Music", "QDesign Music 2", "PureVoice", "Voxware"}));
  click_in(2, 1, 5);
  EXPECT_EQ(g_curr_setting.audio_codec(), FOUR_CC("VOXm"));
  EXPECT_EQ(g_curr_setting.audio_rate(), 8000u << 16) << "the flavour's own format";
  EXPECT_EQ(g_curr_setting.audio_bit_rate(), 6000u);
  for (SInt16 p : {3, 4, 6}) EXPECT_FALSE(applies(p)) << p;
  EXPECT_TRUE(visible(2, 2));
  EXPECT_EQ(title_of(2, 2), "16-bit mono samples at 8.000 kHz");
  click_in(2, 1, 1);
  for (SInt16 p : {3, 4, 6}) EXPECT_TRUE(applies(p)) << p;
  EXPECT_FALSE(visible(2, 2));
}

TEST_F(SoundPanelsFake, QDesignPresetsSetTheFiltersAndCustomShowsItsValues) {
  show_with([](setting_record& s) {
    s.set_audio_codec(FOUR_CC("QDMC"));
    s.set_audio_bit_rate(60000);
  });
  switch_on({7});
  const setting_record before = g_curr_setting;
  show_tab();
  ASSERT_TRUE(applies(7));
  EXPECT_EQ(std::memcmp(&before, &g_curr_setting, sizeof before), 0) << "the clamp is only shown";
  // The QDesign Music here offers the wider range: eighteen rates, of which
  // 60000 is none (the first is shown), and the presets.
  EXPECT_EQ(items(7, 1).size(), 18u);
  EXPECT_EQ(value(7, 1), 1);
  EXPECT_TRUE(visible(7, 4));
  click_in(7, 1, 2);
  EXPECT_EQ(g_curr_setting.audio_bit_rate(), 6000u);
  g_prefs.panel_rate_units = 1;
  show_tab();
  EXPECT_EQ(items(7, 1)[1], "0.75");
  EXPECT_EQ(title_of(7, 2), "kBytes/sec");

  // The presets are set through the panel's hit.
  panel_audio_hit(win_set_window(), win_set_control_id(7, 4), 5);
  EXPECT_EQ(g_curr_setting.highpass_hz(), 150u);
  EXPECT_EQ(g_curr_setting.lowpass_hz(), 6000);
  EXPECT_EQ(g_curr_setting.qdmc_param1(), 25u);
  EXPECT_EQ(g_curr_setting.qdmc_preset(), 5);
  panel_audio_hit(win_set_window(), win_set_control_id(7, 4), 7);
  EXPECT_EQ(g_curr_setting.qdmc_preset(), 7);
  EXPECT_EQ(g_curr_setting.qdmc_param1(), 25u) << "custom keeps the values";
  panel_audio_hit(win_set_window(), win_set_control_id(7, 17), 1);
  EXPECT_EQ(g_curr_setting.qdmc_param4(), 83);
  panel_audio_hit(win_set_window(), win_set_control_id(7, 16), 1);
  EXPECT_EQ(g_curr_setting.qdmc_param4(), 27);
}

TEST_F(SoundPanelsFake, PureVoiceShowsHalfRateForAnUnsetRateAndBuildsItsSettings) {
  show_with([](setting_record& s) {
    s.set_audio_codec(FOUR_CC("Qclp"));
    s.set_qclp_rate(0);
  });
  switch_on({8});
  show_tab();
  ASSERT_TRUE(applies(8));
  EXPECT_EQ(value(8, 1), 1);
  EXPECT_EQ(g_curr_setting.qclp_rate(), 0) << "shown, not stored";
  click_in(8, 1, 2);
  EXPECT_EQ(g_curr_setting.qclp_rate(), 2);
  ASSERT_NE(g_setting_qtac, nullptr);
  EXPECT_EQ(g_setting_qtac_codec, FOUR_CC("Qclp"));
  EXPECT_EQ(GetHandleSize(g_setting_qtac), 32);
  EXPECT_EQ(bytes_get_u32be(reinterpret_cast<uint8_t*>(*g_setting_qtac) + 24), FOUR_CC("Fclp"));
}

// The options dialog of a compressor with a bit rate to choose: its answer
// becomes the setting's codec settings, counts in the data rate, and a
// cancelled dialog changes nothing.
TEST_F(SoundPanels, TheCompressorOptionsDialogStoresItsAnswerAsTheCodecSettings) {
  audio_hooks hooks = audio_get_hooks();
  hooks.compression_factor = qt_acomp_compression_factor;
  audio_set_hooks(&hooks);
  g_prefs.panel_rate_units = 1;
  show_with([](setting_record& s) {
    s.set_audio_codec(kIma);
    s.set_audio_rate(44100u << 16);
    s.set_audio_stereo(1);
  });
  switch_on({3, 4, 6, 19, 30});
  show_tab();
  EXPECT_FALSE(applies(19)) << "IMA 4:1 has no options";
  g_curr_setting.set_audio_codec(kAac);
  show_tab();
  ASSERT_TRUE(applies(19));

  responder_script("options", "AAC", responder_answer{0, "", {}});
  g_settings.settings_modified = false;
  click_in(19, 1);
  EXPECT_EQ(g_setting_qtac, nullptr);
  EXPECT_FALSE(g_settings.settings_modified);

  responder_script("options", "AAC", responder_answer{1, "", {"bitrate=96000"}});
  click_in(19, 1);
  ASSERT_NE(g_setting_qtac, nullptr);
  EXPECT_EQ(g_setting_qtac_codec, kAac);
  EXPECT_EQ(sound_settings_bit_rate(reinterpret_cast<uint8_t*>(*g_setting_qtac), size_t(GetHandleSize(g_setting_qtac))),
            96000u);
  EXPECT_TRUE(g_settings.settings_modified) << "the codec settings are part of the setting";
  // 96 kbit/s of stereo at 44.1 kHz: 1024 frames in 139 bytes a channel, 15 times
  // smaller than 16-bit sound (at the compressor's own 128 kbit/s, 11 times).
  EXPECT_EQ(title_of(30, 1).substr(0, 19), "11.8 kBytes/s audio") << title_of(30, 1);

  // A rate the compressor does not offer is refused and keeps the last answer.
  responder_script("options", "AAC", responder_answer{1, "", {"bitrate=12345"}});
  click_in(19, 1);
  ASSERT_NE(g_setting_qtac, nullptr);
  EXPECT_EQ(sound_settings_bit_rate(reinterpret_cast<uint8_t*>(*g_setting_qtac), size_t(GetHandleSize(g_setting_qtac))),
            96000u);
  audio_set_hooks(nullptr);
}

// RealMedia sound: the codec pop-ups are the engine's RealAudio menus. A made-up
// table in place of the engine's one codec shows the player-level and bit-rate
// limits; the engine itself is loaded for the rest of each case.
class RealAudioPanels : public SoundPanels {
 protected:
  void SetUp() override {
    SoundPanels::SetUp();
    ASSERT_EQ(comp_RM_init(), noErr);
  }
  void TearDown() override {
    comp_RM_shutdown();
    SoundPanels::TearDown();
  }
  static void fake_table() {
    const rm_audio_codec_record rows[] = {
        {8000, 1, 8000, 4, "Voice 8", FOUR_CC("sipr"), 1},
        {32000, 2, 22050, 5, "Music 32", FOUR_CC("cook"), 5},
        {64000, 2, 44100, 6, "Music 64", FOUR_CC("cook"), 9},
        {96000, 2, 44100, 7, "Music 96", FOUR_CC("cook"), 12},
    };
    g_rm_codecs.audio_count = 0;
    for (const auto& r : rows) g_rm_codecs.audio[g_rm_codecs.audio_count++] = r;
  }
  // A one-stream RealMedia setting at `level` whose codec is (code, flavor).
  void show_single(SInt8 level, OSType code, UInt32 flavor) {
    show_with([&](setting_record& s) {
      s.set_output_format(2);
      s.set_rm_player_level(level);
      s.set_rm_surestream(0);
      s.set_ra_codec(code);
      s.set_ra_codec_flavor(flavor);
    });
  }
};

TEST_F(RealAudioPanels, TheSingleStreamPopUpListsWhatThePlayerLevelPlays) {
  fake_table();
  const struct {
    SInt8 level;
    std::vector<std::string> names;
  } rows[] = {
      {3, {}},
      {4, {"Voice 8"}},
      {5, {"Voice 8", "Music 32"}},
      {6, {"Voice 8", "Music 32", "Music 64"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(int(r.level));
    show_single(r.level, FOUR_CC("sipr"), 1);
    ASSERT_TRUE(applies(2));
    EXPECT_EQ(items(2, 1), r.names);
  }
  // The setting's codec is the item shown, with its sample format beside it.
  show_single(6, FOUR_CC("cook"), 9);
  EXPECT_EQ(value(2, 1), 3);
  EXPECT_TRUE(visible(2, 2));
  EXPECT_EQ(title_of(2, 2), "16-bit stereo samples at 44.100 kHz");
}

// A codec the player level does not play (or the engine does not list) shows as the
// first codec it does; showing writes neither the setting nor the working copy,
// and a pick stores the codec named by the item.
TEST_F(RealAudioPanels, ShowingAnUnlistedCodecWritesNothingAPickStoresTheNamedCodec) {
  fake_table();
  for (UInt32 flavor : {12u, 77u}) {  // level 7 at level 6; not in the table at all
    SCOPED_TRACE(flavor);
    show_single(6, FOUR_CC("cook"), flavor);
    g_settings.settings_modified = false;
    const setting_record before = g_curr_setting, proc = g_proc_setting;
    show_tab();
    EXPECT_EQ(std::memcmp(&before, &g_curr_setting, sizeof before), 0) << "showing wrote the setting";
    EXPECT_EQ(std::memcmp(&proc, &g_proc_setting, sizeof proc), 0) << "showing wrote the working copy";
    EXPECT_FALSE(g_settings.settings_modified);
    EXPECT_EQ(value(2, 1), 1);
    EXPECT_EQ(title_of(2, 2), "16-bit mono samples at 8.000 kHz");
  }
  click_in(2, 1, 2);
  EXPECT_EQ(g_curr_setting.ra_codec(), FOUR_CC("cook"));
  EXPECT_EQ(g_curr_setting.ra_codec_flavor(), 5u);
  EXPECT_EQ(title_of(2, 2), "16-bit stereo samples at 22.050 kHz");
  EXPECT_TRUE(g_settings.settings_modified);
}

// SureStream: panel 2 gives way to one pop-up per chosen audience, each listing the
// codecs up to that audience's bit rate.
TEST_F(RealAudioPanels, EachAudienceListsTheCodecsWithinItsBitRate) {
  fake_table();
  show_with([](setting_record& s) {
    s.set_output_format(2);
    s.set_rm_player_level(6);
    s.set_rm_surestream(1);
    s.set_rm_audiences(SInt8(0x25));  // audiences 1, 3 and 6
    for (size_t a = 0; a < 6; ++a) {
      s.set_ra_codec_per_audience(a, FOUR_CC("sipr"));
      s.set_ra_flavor_per_audience(a, 1);
    }
    s.set_ra_codec_per_audience(5, FOUR_CC("cook"));
    s.set_ra_flavor_per_audience(5, 12);
  });
  EXPECT_FALSE(applies(2));
  const struct {
    SInt16 panel;
    bool applies;
    std::vector<std::string> names;
  } rows[] = {
      {12, true, {"Voice 8"}},                    // up to 28000 bit/s
      {13, false, {}},
      {14, true, {"Voice 8", "Music 32"}},        // up to 60000 bit/s
      {17, true, {"Voice 8", "Music 32", "Music 64", "Music 96"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.panel);
    EXPECT_EQ(applies(r.panel), r.applies);
    if (r.applies) EXPECT_EQ(items(r.panel, 1), r.names);
  }
  EXPECT_EQ(value(17, 1), 4) << "the audience's codec is the item shown";
  click_in(14, 1, 2);
  EXPECT_EQ(g_curr_setting.ra_codec_per_audience(2), FOUR_CC("cook"));
  EXPECT_EQ(g_curr_setting.ra_flavor_per_audience(2), 5u);
  EXPECT_EQ(g_curr_setting.ra_flavor_per_audience(0), 1u) << "other audiences keep theirs";
}

// The engine's own codec, and no engine at all.
TEST_F(RealAudioPanels, TheEnginesCodecIsOfferedAndWithoutTheEngineNothingIs) {
  show_single(4, FOUR_CC("cook"), 2);
  const std::vector<std::string> names = items(2, 1);
  ASSERT_EQ(names.size(), 1u) << "the engine has one RealAudio codec";
  click_in(2, 1, 1);
  UInt32 code = 0, flavor = 0;
  ASSERT_EQ(comp_RM_audio_codec_find(names[0].c_str(), &code, &flavor), 0);
  EXPECT_EQ(g_curr_setting.ra_codec(), code);
  EXPECT_EQ(g_curr_setting.ra_codec_flavor(), flavor);
  EXPECT_EQ(title_of(2, 2), "16-bit mono samples at 8.000 kHz");

  comp_RM_shutdown();
  show_tab();
  EXPECT_TRUE(applies(2));
  EXPECT_TRUE(items(2, 1).empty());
  const setting_record before = g_curr_setting;
  click_in(2, 1, 1);
  EXPECT_EQ(std::memcmp(&before, &g_curr_setting, sizeof before), 0);
}

}  // namespace
