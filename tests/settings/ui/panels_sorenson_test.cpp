// Panel group 6 of the Advanced Settings window (Sorenson Video custom options),
// driven through its controls: which panels apply to which codec version, what
// each control stores, and what the packed setting then holds, read by offset.
#include "setwin_fixture.h"

#include <algorithm>
#include <array>
#include <functional>

#include "backends/quicktime/qt_codecs.h"
#include "backends/quicktime/qt_svq1.h"
#include "engine/media.h"
#include "platform/bytes.h"
#include "platform/options_dialog.h"
#include "platform/responder.h"
#include "platform/toolbox/alias.h"
#include "platform/toolbox/fspath.h"
#include "shell/util/file.h"
#include "platform/toolbox/memory.h"
#include "settings/setting_pack.h"
#include "settings/summary.h"

namespace {

// The chunk `tag` of a packed setting: version word, then {tag, length, data}.
std::vector<uint8_t> chunk(Handle packed, OSType tag) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(*packed);
  const size_t n = size_t(GetHandleSize(packed));
  // The walk starts past the four-byte version word and goes on only while a whole eight-byte
  // header is left, so neither header read runs past the end of the handle.
  for (size_t at = 4; at + 8 <= n;) {
    const uint32_t t = bytes_get_u32le(p + at), len = bytes_get_u32le(p + at + 4);
    // The stored length is held to the bytes that remain. In a 20-byte handle, a chunk at offset 4
    // has 20 - 4 - 8 = 8 bytes at most, so a length of 50 still returns 8.
    if (t == tag) return std::vector<uint8_t>(p + at + 8, p + at + 8 + std::min<size_t>(len, n - at - 8));
    if (t == FOUR_CC("EOF!")) break;
    at += 8 + len;
  }
  // An absent tag and a chunk of length zero both come back empty, so callers can read an empty
  // result as "nothing stored".
  return {};
}

// Fixture that puts the window on tab 6 with a QuickTime setting whose video codec is SVQ1. Cases
// edit the live setting through S() or through the controls, overwrite the global codec version to
// play older and newer compressors, and call win_set_build_group(6) so that the panels follow. The
// real version is kept in version_ and put back at the end.
class SorensonPanels : public SettingsWindow {
 protected:
  void SetUp() override {
    SettingsWindow::SetUp();
    if (g_qt_vcodecs.count == 0) ASSERT_EQ(qt_codec_init(), noErr);
    // This loads the "Untitled" setting, so it has to come before sorenson(), whose edits go into
    // the setting that is current at that moment.
    open_on(1);
    qt_svq1_version();  // read once, so that the cases below can put it back
    version_ = g_qt_vcodecs.svq_version;
    sorenson();
    // The tabs are worked out again after the codec change, because the assertion below and
    // win_set_select(6) rely on tab 6 being visible for the new setting.
    win_set_update_tabs();
    ASSERT_TRUE(g_set_tabs[6].visible) << "a Sorenson setting has its tab";
    win_set_select(6);
    ASSERT_EQ(g_panels.group, 6);
  }
  void TearDown() override {
    // The codec list is global and outlives the test, so a made-up version left here would decide
    // which panels the following tests see.
    g_qt_vcodecs.svq_version = version_;
    SettingsWindow::TearDown();
  }
  // A reference to the global current setting, not a copy: what a case sets through it is what the
  // window, the summary and the packing work on.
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
  // False both for a panel without a record and for one that is hidden, which lets a case ask
  // about any panel number without checking for null first.
  bool shown(SInt16 panel) { return win_set_panel(panel) && win_set_panel(panel)->shown; }
  void switch_on(SInt16 panel) {
    // Item 0 is the panel's own switch. A click flips it, so it is pressed only when the panel is
    // off; the value 1 makes click() prepare a check box so that it ends up on.
    if (!setting_enabled(6, UInt8(panel))) click_panel(panel, 0, 1);
    ASSERT_TRUE(setting_enabled(6, UInt8(panel)));
  }
  std::string summary() {
    std::string all;
    // The texts of the listed groups are joined into one string, so a single search covers them.
    // Group 7 is not among them.
    for (SInt16 g : {1, 2, 3, 4, 5, 6, 8, 9, 10}) {
      // The buffer is cleared for each group, so a group that writes nothing adds nothing instead
      // of repeating the text before it.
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
  // The high word of a version is the major number and the low word the minor one, so 0x00010003
  // is 1.3. Versions 2.2 and 2.3 stand on either side of the limit for custom settings in the
  // second line.
  struct version_case {
    const char* what;
    OSType codec;
    uint32_t version;
    // Element 0 is a filler so that a panel number is its own index. The rows with {} leave all
    // seven elements false, meaning that no panel is expected.
    bool shown[7];  // panels 1 to 6
  } cases[] = {
      {"version 1.3", FOUR_CC("SVQ1"), 0x00010003, {false, false, true, true, true, false, true}},
      {"version 2.3", FOUR_CC("SVQ1"), 0x00020003, {false, true, true, true, true, true, true}},
      {"too old for custom settings", FOUR_CC("SVQ1"), 0x00020002, {}},
      {"another codec", FOUR_CC("cvid"), 0x00010003, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_qt_vcodecs.svq_version = c.version;
    S().set_video_codec(c.codec);
    // Panel 2 is switched on in every row, so a difference in its scalability pop-up comes from
    // the version and not from the switch.
    setting_set_enabled(6, 2, 1);
    win_set_build_group(6);
    for (SInt16 p = 1; p <= 6; ++p) EXPECT_EQ(shown(p), c.shown[p]) << "panel " << p;
    // Checked only where panel 2 applies: version 1.3 shows the pop-up, while 2.3 shows the panel
    // without it.
    if (c.shown[2]) EXPECT_EQ(visible(2, 1), c.version < 0x00020000) << "scalability is a version-1 option";
    EXPECT_EQ(visible(6, 1), c.shown[6]) << "the button of the compressor's own dialog";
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
  // Only the start of the key is searched for, so a summary that cut the key short would be caught
  // as well.
  EXPECT_EQ(summary().find("open-sesame"), std::string::npos) << "never in a summary";

  Handle packed = nullptr;
  ASSERT_EQ(setting_pack(&packed), noErr);
  std::vector<uint8_t> key = chunk(packed, FOUR_CC("AcKy"));
  // The chunk carries the whole fixed-size key buffer rather than just the typed characters; the
  // string comparison below stops at the terminator inside it.
  ASSERT_EQ(key.size(), size_t(kSettingAckySize));
  EXPECT_STREQ(reinterpret_cast<const char*>(key.data()), "open-sesame-42");
  // A key typed away is no longer stored at all.
  type_into(3, 1, "");
  ASSERT_EQ(setting_pack(&packed), noErr);
  EXPECT_TRUE(chunk(packed, FOUR_CC("AcKy")).empty());
  DisposeHandle(packed);
}

TEST_F(SorensonPanels, WatermarkAndScalabilityControlsStoreTheirFields) {
  g_qt_vcodecs.svq_version = 0x00010003;  // the scalability pop-up is a first-version control
  win_set_build_group(6);
  switch_on(2);
  // On the tab the pop-up's value is the stored value itself. The compressor's dialog counts
  // differently, see the values it is offered further down.
  click_panel(2, 1, 2);
  EXPECT_EQ(S().svq_scalability(), 2);
  switch_on(4);
  for (SInt16 i = 1; i <= 9; ++i) EXPECT_TRUE(visible(4, i)) << i;
  const std::string picture = dir_.scratch() + "/logo.png";
  test_env::run("ffmpeg -v error -y -f lavfi -i color=c=white:s=32x16 -frames:v 1 " + test_env::shell_quote(picture));
  responder_answer chosen;
  chosen.text = picture;
  chosen.code = 1;
  // The answer has to be scripted before the click, because the click itself opens the file dialog
  // and takes the answer there.
  responder_script("open", "Select image", chosen);
  click_panel(4, 1);
  ASSERT_NE(g_setting_swmark, nullptr);
  std::string path;
  // The setting keeps an alias to the picture and not its path, so the alias is resolved before
  // the comparison. The control at item 3 shows the file name alone.
  ASSERT_EQ(alias_target_path(AliasHandle(g_setting_swmark), &path), noErr);
  EXPECT_EQ(path, picture);
  EXPECT_STREQ(control_slot(win_set_panel_control(4, 3))->title, "logo.png");
  // Cancelling the dialog keeps the picture.
  responder_script("open", "Select image", responder_answer{});
  // A default answer has code 0, which stands for Cancel, where the answer above used 1 to accept.
  click_panel(4, 1);
  EXPECT_NE(g_setting_swmark, nullptr);

  click_panel(4, 5, 3);
  EXPECT_EQ(S().svq_watermark(), 3);
  // The rows run in order on one field. "-5" is held to 0 and "5000" to 1000; "x" is no number and
  // leaves the 1000 of the row before, so moving that row changes what it should expect.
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

// The compressor's own dialog (panel 6): it is offered the custom values as they
// stand, and its answer comes back into the setting's fields and switches.
class SorensonDialog : public SorensonPanels {
 protected:
  void SetUp() override {
    // The base set-up must run first: it saves the real codec version before the next line
    // overwrites it, and the inherited TearDown puts that one back.
    SorensonPanels::SetUp();
    g_qt_vcodecs.svq_version = 0x00020003;  // every field of the block is in use
    picture_ = dir_.scratch() + "/mark.png";
    ASSERT_EQ(test_env::run("ffmpeg -v error -y -f lavfi -i color=c=white:s=16x8 -frames:v 1 " +
                            test_env::shell_quote(picture_)),
              0);
    reset();
    win_set_build_group(6);
    ASSERT_TRUE(visible(6, 1));
  }
  // The custom values every case starts from, with a watermark picture chosen.
  void reset() {
    // The setting owns its picture alias, so the old handle is disposed of and the pointer cleared
    // before file_new_alias fills in a new one.
    if (g_setting_swmark) DisposeHandle(g_setting_swmark);
    g_setting_swmark = nullptr;
    FSSpec spec{};
    fspath_set(&spec, picture_);
    ASSERT_EQ(file_new_alias(nullptr, &spec, &g_setting_swmark), noErr);
    S().set_video_rate_tolerance(25);
    S().set_svq_scalability(2);
    S().set_svq_watermark(4);
    S().set_svq_watermark_margin(7);
    S().set_svq_watermark_param(60);
    S().set_svq_refresh(5.9f);
    S().set_svq_speed_quality(70);
    S().set_svq_min_quality(40);
    std::snprintf(g_setting_acky, sizeof g_setting_acky, "%s", "k3y");
    // Each triple is group, panel, on or off. In group 6, panel 1 is "fastest", 2 scalability, 3
    // the key, 4 the watermark and 5 smoothing; in group 5, panel 10 is the refresh and 11 the
    // minimum quality. Smoothing alone starts off, so that a case can switch it on.
    for (auto [g, p, v] : std::initializer_list<std::array<int, 3>>{
             {6, 1, 1}, {6, 2, 1}, {6, 3, 1}, {6, 4, 1}, {6, 5, 0}, {5, 10, 1}, {5, 11, 1}})
      setting_set_enabled(UInt8(g), UInt8(p), UInt8(v));
  }
  std::string picture_;
  // Presses the button with the dialog answered by `code` and "key=value" paths.
  void answer(int code, std::vector<std::string> paths = {}) {
    responder_script("options", "Sorenson Video", responder_answer{code, "", std::move(paths)});
    click_panel(6, 1);
    // An answer still pending would mean that the click never reached the dialog, and the checks
    // after it would then prove nothing.
    EXPECT_EQ(responder_pending(), size_t(0)) << "the dialog was shown";
  }
  int64_t offered(const std::string& key) {
    for (const option_desc& d : options_dialog_last_offered())
      if (d.key == key) return d.value;
    // A missing key is recorded as a failure without ending the test, so the remaining keys are
    // still compared.
    ADD_FAILURE() << "not offered: " << key;
    return -1;
  }
  // The bytes are copied out, so a snapshot stays valid when the handle is later replaced or
  // resized. No codec state at all gives an empty vector.
  std::vector<uint8_t> qtvc() {
    if (!g_setting_qtvc) return {};
    return std::vector<uint8_t>(reinterpret_cast<uint8_t*>(*g_setting_qtvc),
                                reinterpret_cast<uint8_t*>(*g_setting_qtvc) + GetHandleSize(g_setting_qtvc));
  }
  // A snapshot of the switches of panels 1 to 34 in groups 5 and 6, 68 entries in all, taken
  // before and after an answer to show that no switch moved.
  std::vector<uint8_t> switches() {
    std::vector<uint8_t> v;
    for (UInt8 g : {5, 6})
      for (UInt8 p = 1; p <= 34; ++p) v.push_back(setting_enabled(g, p));
    return v;
  }
};

TEST_F(SorensonDialog, IsOfferedTheCurrentValues) {
  answer(1);
  // Two values are converted on the way out. Scalability is offered one higher than stored, 2 as
  // 3, because choice 1 means off; the refresh interval is offered in tenths, 5.9 as 59.
  const std::pair<const char*, int64_t> want[] = {
      {"tolerance", 25},        {"scalability", 3},       {"media_key", 1},     {"watermark", 1},
      {"watermark_corner", 4},  {"watermark_margin", 7},  {"watermark_strength", 60},
      {"fastest", 1},           {"speed_quality", 70},    {"refresh", 1},       {"refresh_every", 59},
      {"min_quality", 1},       {"min_quality_value", 40}, {"smoothing", 0},
  };
  for (auto [key, value] : want) EXPECT_EQ(offered(key), value) << key;
  // A version-1 codec's block has no second-version fields to offer.
  g_qt_vcodecs.svq_version = 0x00010003;
  answer(1);
  std::vector<std::string> keys;
  for (const option_desc& d : options_dialog_last_offered()) keys.push_back(d.key);
  // The whole list is compared, so an extra key or another order fails as well as a missing one.
  EXPECT_EQ(keys, (std::vector<std::string>{"tolerance", "scalability", "media_key"}));
}

TEST_F(SorensonDialog, CancelLeavesTheSettingAndItsCodecStateWhole) {
  answer(1, {"tolerance=30"});  // the setting now has a codec state of its own
  ASSERT_FALSE(qtvc().empty());
  const setting_record before = S();
  const std::vector<uint8_t> state = qtvc(), on = switches();
  answer(0, {"tolerance=90", "scalability=1", "media_key=0"});
  // Comparing the raw bytes of the record covers fields that no case names. The key, the codec
  // state and the switches are compared separately below.
  EXPECT_EQ(std::memcmp(before.bytes, S().bytes, sizeof before.bytes), 0);
  EXPECT_EQ(qtvc(), state);
  EXPECT_EQ(switches(), on);
  EXPECT_STREQ(g_setting_acky, "k3y");
}

TEST_F(SorensonDialog, AcceptedAnswersComeBackIntoTheSetting) {
  // Each row answers one key and tests what it should change. Scalability is taken back one lower,
  // so 2 stores 1, and 1 only switches the panel off. Switching off the key or the watermark keeps
  // its values for a later switch-on.
  struct field_case {
    const char* answer;
    std::function<bool(const setting_record&)> holds;
  } cases[] = {
      {"tolerance=80", [](const setting_record& s) { return s.video_rate_tolerance() == 80; }},
      {"tolerance=0", [](const setting_record& s) { return s.video_rate_tolerance() == 0; }},
      {"scalability=1", [](const setting_record&) { return !setting_enabled(6, 2); }},
      {"scalability=2",
       [](const setting_record& s) { return setting_enabled(6, 2) && s.svq_scalability() == 1; }},
      {"media_key=0",
       [](const setting_record&) { return !setting_enabled(6, 3) && std::strcmp(g_setting_acky, "k3y") == 0; }},
      {"watermark=0",
       [](const setting_record& s) { return !setting_enabled(6, 4) && s.svq_watermark() == 4 && s.svq_watermark_margin() == 7; }},
      {"watermark_corner=2", [](const setting_record& s) { return s.svq_watermark() == 2; }},
      {"watermark_margin=12", [](const setting_record& s) { return s.svq_watermark_margin() == 12; }},
      {"watermark_strength=33", [](const setting_record& s) { return s.svq_watermark_param() == 33; }},
      {"fastest=0", [](const setting_record&) { return !setting_enabled(6, 1); }},
      {"speed_quality=15", [](const setting_record& s) { return s.svq_speed_quality() == 15; }},
      {"refresh=0", [](const setting_record&) { return !setting_enabled(5, 10); }},
      {"refresh_every=2.4", [](const setting_record& s) { return s.svq_refresh() == 2.4f; }},
      {"min_quality=0", [](const setting_record&) { return !setting_enabled(5, 11); }},
      {"min_quality_value=90", [](const setting_record& s) { return s.svq_min_quality() == 90; }},
      {"smoothing=1", [](const setting_record&) { return setting_enabled(6, 5) != 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // Every row starts from the same values, but reset() leaves the codec state alone. Later rows
    // therefore also show that the fields win over a state left by an earlier answer.
    reset();
    answer(1, {c.answer});
    EXPECT_TRUE(c.holds(S()));
    if (std::string(c.answer) != "refresh_every=2.4") EXPECT_EQ(S().svq_refresh(), 5.9f) << "untouched";
    // Both sides are true or false: the strength must still be 60 in each row except the one that
    // answers it, so a row that disturbs a neighbouring field fails.
    EXPECT_EQ(S().svq_watermark_param() == 60, std::string(c.answer) != "watermark_strength=33");
  }
  // The key stays in the key chunk alone: the codec state kept with the setting
  // holds no copy that clearing the key would leave behind.
  const std::vector<uint8_t> kept = qtvc();
  // The three characters of "k3y" are searched for without their terminator; reaching the end
  // means that they occur nowhere in the state.
  EXPECT_EQ(std::search(kept.begin(), kept.end(), g_setting_acky, g_setting_acky + 3), kept.end());
  EXPECT_STREQ(g_setting_acky, "k3y");
  EXPECT_TRUE(setting_enabled(6, 3));
  // The tab shows what came back.
  answer(1, {"scalability=1", "smoothing=1"});
  EXPECT_FALSE(setting_enabled(6, 2));
  EXPECT_TRUE(win_set_panel(5)->shown);
  EXPECT_FALSE(win_set_panel(2)->shown && visible(2, 1));
}

TEST_F(SorensonDialog, AnswersOutsideTheFieldsAreRefused) {
  // The rows cover numbers beyond a field's range on either side, text that is no number, and
  // on/off fields given something other than 0 or 1. The dialog is still accepted with code 1, so
  // it is the value that gets refused.
  const char* refused[] = {"tolerance=250", "tolerance=-1", "scalability=4", "watermark_corner=9",
                           "watermark_margin=70000", "min_quality_value=101", "refresh_every=abc", "refresh_every=3600.1",
                           "watermark=2", "media_key=5"};
  for (const char* a : refused) {
    SCOPED_TRACE(a);
    reset();
    const setting_record before = S();
    const std::vector<uint8_t> on = switches();
    answer(1, {a});
    EXPECT_EQ(std::memcmp(before.bytes, S().bytes, sizeof before.bytes), 0);
    EXPECT_EQ(switches(), on);
  }
  // A key or a picture is chosen on the tab: the dialog cannot switch on what it lacks.
  reset();
  setting_set_enabled(6, 4, 0);
  // The key's switch stays on from reset() while its text is now empty; the watermark is the
  // reverse, switched off with its picture still chosen. After an answer asking for both, both
  // must be off.
  g_setting_acky[0] = 0;
  answer(1, {"watermark=1", "media_key=1"});
  EXPECT_FALSE(setting_enabled(6, 4));
  EXPECT_FALSE(setting_enabled(6, 3));
}

}  // namespace
