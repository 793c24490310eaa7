// The Sorenson settings block written from a setting and read back, by offset, for
// codec versions 1 and 2; the version-1 watermark record built from a real picture.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "backends/other/still_in.h"
#include "backends/quicktime/qt_codecs.h"
#include "backends/quicktime/qt_svq1.h"
#include "platform/bytes.h"
#include "platform/toolbox/alias.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "shell/util/file.h"
#include "support/test_env.h"

namespace {

// Reads a little-endian 32-bit word at a byte offset with no bounds check, so `off + 4` must stay
// within the vector.
uint32_t at(const std::vector<uint8_t>& b, size_t off) { return bytes_get_u32le(b.data() + off); }

// The code under test reads its input from process-wide settings and panel switches, not only from
// arguments. That is why the fixture resets them before each test and disposes of the auxiliary
// data on both sides.
class SorensonBlock : public ::testing::Test {
 protected:
  void SetUp() override {
    panel_list_register_all();
    g_curr_setting.clear();
    g_proc_setting.clear();
    settings_dispose_aux();
  }
  void TearDown() override { settings_dispose_aux(); }
  // A block of 0xEE filled from the setting: bytes the program does not set stay 0xEE.
  std::vector<uint8_t> fill(int16_t version, bool processing = false) {
    // 0xEE rather than 0, because many fields are legitimately written as 0 and a zero fill could
    // not tell those from untouched bytes.
    std::vector<uint8_t> b(kSvq1BlockSize, 0xEE);
    qt_svq1_fill_block(b.data(), g_curr_setting, version, processing);
    return b;
  }
  // Makes a one-frame picture of uniform mid-grey; `size` is ffmpeg's WIDTHxHEIGHT text. The
  // helpers return void because a failed ASSERT returns from the function it stands in, which here
  // ends the helper and not the test.
  void make_picture(const std::string& path, const char* size) {
    ASSERT_EQ(test_env::run("ffmpeg -v error -y -f lavfi -i color=c=0x808080:s=" + std::string(size) +
                            " -frames:v 1 " + test_env::shell_quote(path)),
              0);
  }
  // The watermark choice is held as an alias handle in a global, not as a path, so a test that
  // wants to compare paths has to resolve the alias again.
  void choose_watermark(const std::string& path) {
    FSSpec spec{};
    fspath_set(&spec, path);
    Handle alias = nullptr;
    ASSERT_EQ(file_new_alias(nullptr, &spec, &alias), noErr);
    g_setting_swmark = alias;
  }
  test_env::ProgramFolder dir_;
};

TEST_F(SorensonBlock, VersionOneFieldsFollowTheSettingAndThePanelSwitches) {
  setting_record& s = g_curr_setting;
  // Each `w` column is the 32-bit word expected at that byte offset, and `flags` is the word at
  // 12. Word 28 is 1 with scalability off and otherwise the setting plus one. Words 16 and 20
  // carry the tolerance and whether there is one. Word 292 takes the custom value 777 only in the
  // row with the rate panel on and mode 1; the panel off, or mode 4, gives 17.
  struct block_case {
    const char* what;
    bool scal_on;
    uint8_t scal;
    bool key_on;
    const char* key;
    int16_t tolerance;
    bool rate_panel;
    int16_t mode;
    uint32_t flags, w28, w32, w16, w20, w292;
  } cases[] = {
      {"nothing on", false, 1, false, "", 0, false, 1, 0xBC, 1, 0, 0, 0, 17},
      {"30/15 and a key", true, 1, true, "s3cr\xe9t", 25, false, 1, 0xBC | 0x40, 2, 1, 25, 1, 17},
      {"30/20/10, key panel off", true, 2, false, "kept", 0, true, 1, 0xBC, 3, 0, 0, 0, 777},
      {"key panel on, no key", false, 1, true, "", 0, true, 4, 0xBC, 1, 0, 0, 0, 17},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setting_set_enabled(6, 2, c.scal_on);
    s.set_svq_scalability(c.scal);
    setting_set_enabled(6, 3, c.key_on);
    std::snprintf(g_setting_acky, sizeof g_setting_acky, "%s", c.key);
    s.set_video_rate_tolerance(c.tolerance);
    setting_set_enabled(5, 18, c.rate_panel);
    s.set_comp_mode(c.mode);
    s.set_svq_custom_value(777);
    const std::vector<uint8_t> b = fill(1);
    EXPECT_EQ(at(b, 12), c.flags);
    EXPECT_EQ(at(b, 16), c.w16);
    EXPECT_EQ(at(b, 20), c.w20);
    EXPECT_EQ(at(b, 28), c.w28);
    EXPECT_EQ(at(b, 32), c.w32);
    EXPECT_EQ(at(b, 292), c.w292);
    EXPECT_EQ(at(b, 296), 0u) << "no handle is kept in a stored block";
    // The key is expected only when its panel is on and the text is not empty. So "kept" with the
    // panel off counts as length 0, while the second row's key is 6 bytes long: 6 at offset 36,
    // the text at 37 to 42 and a zero at 43.
    const size_t n = c.w32 ? std::strlen(c.key) : 0;
    EXPECT_EQ(b[36], n);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 37), n), std::string(c.key).substr(0, n));
    EXPECT_EQ(b[37 + n], 0) << "nothing of an earlier key is left";
    EXPECT_EQ(b[24], 0xEE);
    EXPECT_EQ(b[300], 0xEE) << "a version-1 block leaves the version-2 fields as they were";
    EXPECT_EQ(b[619], 0xEE);

    // Read back into a setting switched the other way.
    setting_set_enabled(6, 2, !c.scal_on);
    setting_set_enabled(6, 3, !c.key_on);
    std::memset(g_setting_acky, 0, sizeof g_setting_acky);
    s.set_svq_scalability(0);
    s.set_video_rate_tolerance(99);
    qt_svq1_read_block(b.data(), &s, 1);
    EXPECT_EQ(setting_enabled(6, 2), c.scal_on);
    // Checked only when scalability is on, since an off block holds 1 in word 28 whatever the
    // setting's value was.
    if (c.scal_on) EXPECT_EQ(s.svq_scalability(), c.scal) << "30/20/10 is written as 3 and read back as 2";
    // A panel that was on with an empty key comes back off, because the block records the key and
    // not the panel switch.
    EXPECT_EQ(setting_enabled(6, 3), c.w32 == 1);
    EXPECT_STREQ(g_setting_acky, c.w32 ? c.key : "");
    EXPECT_EQ(s.video_rate_tolerance(), c.tolerance);
    // The setting still holds 777 from before the fill, so 17 here shows that the read replaces
    // the value even when the block never carried the custom one.
    EXPECT_EQ(s.svq_custom_value(), c.w292);
  }
}

// Turns on every version-2 feature, fills one block as the editor does and one as a processing job
// does, then wipes the setting and reads the editor's block back. The steps build on each other:
// the last one needs the watermark panel that the read switched on.
TEST_F(SorensonBlock, VersionTwoAddsWatermarkRefreshAndMinimumQuality) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  setting_record& s = g_curr_setting;
  const std::string picture = dir_.scratch() + "/mark.png";
  make_picture(picture, "16x8");
  choose_watermark(picture);
  setting_set_enabled(6, 4, 1);
  s.set_svq_watermark(4);
  s.set_svq_watermark_margin(6);
  s.set_svq_watermark_param(75);
  setting_set_enabled(6, 1, 1);
  setting_set_enabled(5, 10, 1);
  setting_set_enabled(5, 11, 1);
  setting_set_enabled(6, 5, 1);
  s.set_svq_refresh(2.9f);
  s.set_svq_speed_quality(40);
  s.set_svq_min_quality(512);
  s.set_svq_drop_frames(3);
  s.set_comp_mode(4);

  std::vector<uint8_t> b = fill(2);
  // The groups of bits are kept apart because two of them come and go: 0x1D00 goes with the
  // watermark and is clear once the picture is gone, and 0x80000 goes with the minimum quality and
  // is clear in the processing block.
  EXPECT_EQ(at(b, 12), 0xBCu | 0x37C200u | 0x1D00u | 0x80000u);
  EXPECT_EQ(at(b, 300), 1u);
  // Corners count from 1 in the setting and from 0 in the block, so 4 is stored as 3 and must be
  // read back as 4.
  EXPECT_EQ(at(b, 304), 3u) << "bottom right";
  EXPECT_EQ(at(b, 308), 75u);
  EXPECT_EQ(at(b, 312), 6u);
  // A length byte at 324 with the text from 325. It holds the bare file name, without the folder.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 325), b[324]), "mark.png");
  EXPECT_EQ(at(b, 588), 1u);
  EXPECT_EQ(at(b, 592), 1u);
  float refresh;
  // Copied rather than read through a cast pointer, which would break the language's aliasing
  // rules on a byte buffer.
  std::memcpy(&refresh, b.data() + 596, 4);
  EXPECT_FLOAT_EQ(refresh, 2.9f);
  EXPECT_EQ(at(b, 600), 40u);
  EXPECT_EQ(at(b, 604), 1u) << "in the editor the switch follows the panel";
  EXPECT_EQ(at(b, 608), 512u);
  EXPECT_EQ(at(b, 612), 1u);
  EXPECT_EQ(at(b, 616), 1u);
  // The same setting filled for processing. Mode 4 is what makes the difference: switch and flag
  // are off, and the value at 608 is not written at all, so it keeps the fill byte.
  const std::vector<uint8_t> job = fill(2, true);
  EXPECT_EQ(at(job, 604), 0u) << "super mode compresses without the minimum quality";
  EXPECT_EQ(at(job, 12) & 0x80000u, 0u);
  EXPECT_EQ(job[608], 0xEE);

  // Everything comes back, the picture as a new alias of the same file.
  panel_list_register_all();
  s.clear();
  // The old alias has to go before the read, otherwise the check for a non-null handle below would
  // pass on the one chosen at the start.
  DisposeHandle(g_setting_swmark);
  g_setting_swmark = nullptr;
  qt_svq1_read_block(b.data(), &s, 2);
  EXPECT_TRUE(setting_enabled(6, 4));
  EXPECT_EQ(s.svq_watermark(), 4);
  EXPECT_EQ(s.svq_watermark_margin(), 6);
  EXPECT_EQ(s.svq_watermark_param(), 75);
  EXPECT_TRUE(setting_enabled(6, 1));
  EXPECT_TRUE(setting_enabled(5, 10));
  EXPECT_TRUE(setting_enabled(5, 11));
  EXPECT_TRUE(setting_enabled(6, 5));
  EXPECT_FLOAT_EQ(s.svq_refresh(), 2.9f);
  EXPECT_EQ(s.svq_speed_quality(), 40);
  EXPECT_EQ(s.svq_min_quality(), 512);
  // The count does not survive the trip: 3 went in and 1 comes back.
  EXPECT_EQ(s.svq_drop_frames(), 1);
  ASSERT_NE(g_setting_swmark, nullptr);
  std::string path;
  ASSERT_EQ(alias_target_path(AliasHandle(g_setting_swmark), &path), noErr);
  EXPECT_EQ(path, picture);

  // Without a picture the watermark is off in the block.
  DisposeHandle(g_setting_swmark);
  g_setting_swmark = nullptr;
  b = fill(2);
  EXPECT_EQ(at(b, 300), 0u);
  EXPECT_EQ(at(b, 12) & 0x1D00u, 0u);
}

// A record needs three things at once: a picture, the watermark panel on and the Sorenson codec.
// The test adds or removes them one at a time. A missing one is not an error: the call still
// answers noErr, and only the null handle tells that there is no record.
TEST_F(SorensonBlock, TheWatermarkRecordIsTheInvertedPictureInItsCorner) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  still_init();
  const std::string picture = dir_.scratch() + "/mark.png";
  make_picture(picture, "40x20");
  g_curr_setting.set_video_codec(FOUR_CC("SVQ1"));
  g_curr_setting.set_svq_watermark_margin(4);
  g_curr_setting.set_svq_watermark_param(75);
  Handle record = nullptr;
  EXPECT_EQ(qt_svq1_make_watermark(160, 120, &record), noErr);
  EXPECT_EQ(record, nullptr) << "no picture: no record";
  choose_watermark(picture);
  EXPECT_EQ(qt_svq1_make_watermark(160, 120, &record), noErr);
  EXPECT_EQ(record, nullptr) << "panel off: no record";
  setting_set_enabled(6, 4, 1);
  // Corners 1 to 4 are top left, top right, bottom left and bottom right. The far ones are the
  // frame less the picture less the margin of 4: x is 160 - 40 - 4 = 116 and y is 120 - 20 - 4 =
  // 96. In the small frame the larger excess, 14, is taken off both sides, so 40x20 becomes 26x6.
  struct corner_case {
    uint8_t corner;
    int16_t frame_w, frame_h;
    uint32_t w, h, x, y;
  } corners[] = {
      {1, 160, 120, 40, 20, 4, 4},
      {2, 160, 120, 40, 20, 116, 4},
      {3, 160, 120, 40, 20, 4, 96},
      {4, 160, 120, 40, 20, 116, 96},
      // 40 + 4 passes 30 by 14, 20 + 4 passes 16 by 8: both shrink by 14.
      {1, 30, 16, 26, 6, 4, 4},
  };
  for (const auto& c : corners) {
    SCOPED_TRACE("corner " + std::to_string(c.corner) + " frame " + std::to_string(c.frame_w));
    g_curr_setting.set_svq_watermark(c.corner);
    ASSERT_EQ(qt_svq1_make_watermark(c.frame_w, c.frame_h, &record), noErr);
    ASSERT_NE(record, nullptr);
    const uint8_t* r = reinterpret_cast<const uint8_t*>(*record);
    // A header of six 32-bit words, then one byte a pixel with no padding between rows: 24 + 40 *
    // 20 = 824 bytes. This has to be an ASSERT, because the checks below index up to the last
    // pixel.
    ASSERT_EQ(size_t(GetHandleSize(record)), 24 + size_t(c.w) * c.h);
    EXPECT_EQ(bytes_get_u32le(r), 75u);
    EXPECT_EQ(bytes_get_u32le(r + 8), c.w);
    EXPECT_EQ(bytes_get_u32le(r + 12), c.h);
    EXPECT_EQ(bytes_get_u32le(r + 16), c.x);
    EXPECT_EQ(bytes_get_u32le(r + 20), c.y);
    // Grey 0x80 inverted, within the rounding of the picture's decoding.
    EXPECT_NEAR(r[24], 127, 2);
    EXPECT_EQ(bytes_get_u32le(r + 4), r[24]) << "the first pixel is the transparent value";
    EXPECT_NEAR(r[24 + c.w * c.h - 1], 127, 2);
    // The caller owns the record. Setting it to null lets the next round prove that a new one was
    // made.
    DisposeHandle(record);
    record = nullptr;
  }
  // White inside a black border: the grey buffer holds white as 0 and black as
  // 255, so the record has the black border (its first pixel, the clear value) as 0
  // and the white inside as 255.
  const std::string framed = dir_.scratch() + "/framed.png";
  ASSERT_EQ(test_env::run("ffmpeg -v error -y -f lavfi -i color=c=white:s=12x6 -vf "
                          "drawbox=x=0:y=0:w=12:h=6:color=black:t=1 -frames:v 1 " +
                          test_env::shell_quote(framed)),
            0);
  choose_watermark(framed);
  g_curr_setting.set_svq_watermark(1);
  ASSERT_EQ(qt_svq1_make_watermark(160, 120, &record), noErr);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(size_t(GetHandleSize(record)), 24u + 12 * 6);
  const uint8_t* r = reinterpret_cast<const uint8_t*>(*record);
  EXPECT_EQ(bytes_get_u32le(r + 4), 0u);
  EXPECT_EQ(r[24], 0);
  // Row 2, column 5, which lies inside the one-pixel border.
  EXPECT_EQ(r[24 + 2 * 12 + 5], 255);
  DisposeHandle(record);
  record = nullptr;

  // Picture and panel are still in place, so the codec alone is what stops the record.
  g_curr_setting.set_video_codec(FOUR_CC("cvid"));
  EXPECT_EQ(qt_svq1_make_watermark(160, 120, &record), noErr);
  EXPECT_EQ(record, nullptr) << "only for Sorenson Video";
}

}  // namespace
