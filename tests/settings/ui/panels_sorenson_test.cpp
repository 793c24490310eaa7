// Panel group 6 of the Advanced Settings window (Sorenson Video custom options),
// driven through its controls: which panels apply to which codec version, what
// each control stores, and what the packed setting then holds, read by offset.
#include "setwin_fixture.h"

#include "backends/quicktime/qt_codecs.h"
#include "backends/quicktime/qt_svq1.h"
#include "engine/media.h"
#include "platform/bytes.h"
#include "platform/toolbox/alias.h"
#include "platform/toolbox/memory.h"
#include "settings/setting_pack.h"
#include "settings/summary.h"

namespace {

// The chunk `tag` of a packed setting: version word, then {tag, length, data}.
std::vector<uint8_t> chunk(Handle packed, OSType tag) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(*packed);
  const size_t n = size_t(GetHandleSize(packed));
  for (size_t at = 4; at + 8 <= n;) {
    const uint32_t t = bytes_get_u32le(p + at), len = bytes_get_u32le(p + at + 4);
    if (t == tag) return std::vector<uint8_t>(p + at + 8, p + at + 8 + std::min<size_t>(len, n - at - 8));
    if (t == FOUR_CC("EOF!")) break;
    at += 8 + len;
  }
  return {};
}

class SorensonPanels : public SettingsWindow {
 protected:
  void SetUp() override {
    SettingsWindow::SetUp();
    if (g_qt_vcodecs.count == 0) ASSERT_EQ(qt_codec_init(), noErr);
    open_on(1);
    qt_svq1_version();  // read once, so that the cases below can put it back
    version_ = g_qt_vcodecs.svq_version;
    sorenson();
    win_set_update_tabs();
    ASSERT_TRUE(g_set_tabs[6].visible) << "a Sorenson setting has its tab";
    win_set_select(6);
    ASSERT_EQ(g_panels.group, 6);
  }
  void TearDown() override {
    g_qt_vcodecs.svq_version = version_;
    SettingsWindow::TearDown();
  }
  setting_record& S() { return g_curr_setting; }
  void sorenson() {
    S().set_output_format(1);
    S().set_video_codec(FOUR_CC("SVQ1"));
    S().set_video_codec_maker(FOUR_CC("SVis"));
    S().set_track_mode_video(2);
    setting_set_enabled(2, 1, 0);
    setting_set_enabled(2, 2, 1);
    media_update_format_info();
  }
  bool shown(SInt16 panel) { return win_set_panel(panel) && win_set_panel(panel)->shown; }
  void switch_on(SInt16 panel) {
    if (!setting_enabled(6, UInt8(panel))) click_panel(panel, 0, 1);
    ASSERT_TRUE(setting_enabled(6, UInt8(panel)));
  }
  std::string summary() {
    std::string all;
    for (SInt16 g : {1, 2, 3, 4, 5, 6, 8, 9, 10}) {
      char t[kSummaryTextSize] = {};
      setting_summary(t, g, 1, S(), g_panel_list);
      all += t;
    }
    return all;
  }
  uint32_t version_ = 0;
};

TEST_F(SorensonPanels, PanelsApplyOnlyToACustomCapableSorensonCodecByItsVersion) {
  EXPECT_TRUE(qt_svq1_custom_capable()) << "the Sorenson compressor here takes custom settings";
  struct version_case {
    const char* what;
    OSType codec;
    uint32_t version;
    bool shown[7];  // panels 1 to 6
  } cases[] = {
      {"version 1.3", FOUR_CC("SVQ1"), 0x00010003, {false, false, true, true, true, false, false}},
      {"version 2.3", FOUR_CC("SVQ1"), 0x00020003, {false, true, true, true, true, true, false}},
      {"too old for custom settings", FOUR_CC("SVQ1"), 0x00020002, {}},
      {"another codec", FOUR_CC("cvid"), 0x00010003, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_qt_vcodecs.svq_version = c.version;
    S().set_video_codec(c.codec);
    setting_set_enabled(6, 2, 1);
    win_set_build_group(6);
    for (SInt16 p = 1; p <= 6; ++p) EXPECT_EQ(shown(p), c.shown[p]) << "panel " << p;
    if (c.shown[2]) EXPECT_EQ(visible(2, 1), c.version < 0x00020000) << "scalability is a version-1 option";
  }
}

TEST_F(SorensonPanels, TheMediaKeyIsASecretKeptWithTheSettingOnly) {
  win_set_build_group(6);
  switch_on(3);
  const SInt16 field = win_set_panel_control(3, 1);
  ASSERT_NE(control_slot(field), nullptr);
  EXPECT_TRUE(control_slot(field)->style & kControlStylePassword) << "the key shows as dots";
  EXPECT_TRUE(visible(3, 2)) << "the panel says where the key is kept";
  type_into(3, 1, "open-sesame-42");
  EXPECT_STREQ(g_setting_acky, "open-sesame-42");
  EXPECT_EQ(summary().find("open-sesame"), std::string::npos) << "never in a summary";

  Handle packed = nullptr;
  ASSERT_EQ(setting_pack(&packed), noErr);
  std::vector<uint8_t> key = chunk(packed, FOUR_CC("AcKy"));
  ASSERT_EQ(key.size(), size_t(kSettingAckySize));
  EXPECT_STREQ(reinterpret_cast<const char*>(key.data()), "open-sesame-42");
  // A key typed away is no longer stored at all.
  type_into(3, 1, "");
  ASSERT_EQ(setting_pack(&packed), noErr);
  EXPECT_TRUE(chunk(packed, FOUR_CC("AcKy")).empty());
  DisposeHandle(packed);
}

TEST_F(SorensonPanels, WatermarkAndScalabilityControlsStoreTheirFields) {
  win_set_build_group(6);
  switch_on(2);
  click_panel(2, 1, 2);
  EXPECT_EQ(S().svq_scalability(), 2);
  switch_on(4);
  for (SInt16 i = 1; i <= 9; ++i) EXPECT_TRUE(visible(4, i)) << i;
  const std::string picture = dir_.scratch() + "/logo.png";
  test_env::run("ffmpeg -v error -y -f lavfi -i color=c=white:s=32x16 -frames:v 1 " + test_env::shell_quote(picture));
  responder_answer chosen;
  chosen.text = picture;
  chosen.code = 1;
  responder_script("open", "Select image", chosen);
  click_panel(4, 1);
  ASSERT_NE(g_setting_swmark, nullptr);
  std::string path;
  ASSERT_EQ(alias_target_path(AliasHandle(g_setting_swmark), &path), noErr);
  EXPECT_EQ(path, picture);
  EXPECT_STREQ(control_slot(win_set_panel_control(4, 3))->title, "logo.png");
  // Cancelling the dialog keeps the picture.
  responder_script("open", "Select image", responder_answer{});
  click_panel(4, 1);
  EXPECT_NE(g_setting_swmark, nullptr);

  click_panel(4, 5, 3);
  EXPECT_EQ(S().svq_watermark(), 3);
  struct margin_case {
    const char* typed;
    UInt16 stored;
  } margins[] = {{"12", 12}, {"-5", 0}, {"5000", 1000}, {"x", 1000}};
  for (const auto& m : margins) {
    type_into(4, 6, m.typed);
    EXPECT_EQ(S().svq_watermark_margin(), m.stored) << "typed \"" << m.typed << "\"";
  }
  click_panel(4, 8, 40);
  EXPECT_EQ(S().svq_watermark_param(), 40);
}

}  // namespace
