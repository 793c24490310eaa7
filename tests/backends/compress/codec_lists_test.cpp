// The video and audio codec lists: what each output format offers, lookups and
// their once-per-setting warning, the qualities and modes a codec honours, the
// depth menu, and the compression factor's cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "backends/quicktime/qt_acomp.h"
#include "backends/quicktime/qt_acompress.h"
#include "backends/quicktime/qt_codecs.h"
#include "engine/media.h"
#include "shell/report.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "settings/settings_store.h"
#include "support/test_env.h"

namespace {

// The message_box hook is a lambda without captures, so its store must be reachable without the
// fixture object. It outlives a single test, which is why SetUp empties it.
std::vector<std::string>& messages() {
  static std::vector<std::string> m;
  return m;
}

// Opens the codec lists under a default setting named "First" and records message boxes. The menu
// helpers rebuild the menu for one output format and read it back through the position lookups.
// Setting and lists are globals, so a test has to set the fields it depends on.
class codec_lists : public ::testing::Test {
 protected:
  void SetUp() override {
    if (g_panel_list.count == 0) panel_list_register_all();
    set_curr_deflt();
    std::snprintf(g_settings.curr_setting_name, sizeof g_settings.curr_setting_name, "First");
    report_hooks rh = report_get_hooks();
    rh.message_box = [](const char* text, const char*) { messages().push_back(text); };
    report_set_hooks(&rh);
    messages().clear();
    ASSERT_EQ(qt_codec_init(), noErr);
  }
  void TearDown() override {
    qt_codec_term();
    report_set_hooks(nullptr);
  }
  int warnings() const {
    return int(std::count_if(messages().begin(), messages().end(), [](const std::string& m) {
      return m.find("not currently installed") != std::string::npos;
    }));
  }

  // Video positions run from 0 to menu_count - 1. The format and the built menu stay in place
  // after the return, so later position lookups answer for the format asked last.
  std::vector<OSType> video_menu(uint8_t format) {
    g_curr_setting.set_output_format(format);
    qt_codecs_build_video_menu(0, nullptr, nullptr);
    std::vector<OSType> types;
    for (int16_t p = 0; p < g_qt_vcodecs.menu_count; ++p) types.push_back(qt_codecs_video_type_at(p));
    return types;
  }
  // Audio positions start at 1, unlike the video ones, so the loop includes menu_count itself;
  // position 0 answers type 0.
  std::vector<OSType> audio_menu(uint8_t format) {
    g_curr_setting.set_output_format(format);
    qt_acomp_build_codec_menu(0, nullptr, nullptr);
    std::vector<OSType> types;
    for (int16_t p = 1; p <= g_qt_acodecs.menu_count; ++p) types.push_back(qt_acomp_codec_at_menu_index(p));
    return types;
  }
  static bool has(const std::vector<OSType>& v, OSType t) { return std::find(v.begin(), v.end(), t) != v.end(); }
  test_env::ProgramFolder home;
};

TEST_F(codec_lists, video_list_is_sorted_by_name_and_offered_by_format) {
  ASSERT_GT(g_qt_vcodecs.count, 5);
  for (int16_t i = 1; i < g_qt_vcodecs.count; ++i)
    EXPECT_LE(std::string(g_qt_vcodecs.list[i - 1].name), std::string(g_qt_vcodecs.list[i].name));
  // The declarators are initialised from left to right, so the menu left for the position lookups
  // at the end is the one for format 101.
  const std::vector<OSType> qt = video_menu(1), avi = video_menu(9), asf = video_menu(8), jpeg = video_menu(101);
  EXPECT_TRUE(has(qt, FOUR_CC("cvid")));
  EXPECT_TRUE(has(qt, FOUR_CC("jpeg")));
  EXPECT_EQ(jpeg.size(), size_t(g_qt_vcodecs.count)) << "still output offers every compressor";
  for (OSType t : avi)
    EXPECT_TRUE(t == FOUR_CC("cvid") || t == FOUR_CC("raw ")) << "AVI offers only its own kinds here";
  EXPECT_EQ(asf, (std::vector<OSType>{FOUR_CC("cvid")}));
  EXPECT_EQ(qt_codecs_video_type_at(-1), OSType(-1));
  EXPECT_EQ(qt_codecs_video_type_at(int16_t(qt.size())), OSType(-1));
}

TEST_F(codec_lists, match_position_names_the_item_among_the_offered_ones) {
  g_curr_setting.set_output_format(9);
  // Starts at a value that is no position, so the check below fails if the build leaves it alone.
  // The answer counts among the entries offered for format 9 and can go straight to the type
  // lookup.
  int16_t pos = -5;
  ASSERT_EQ(qt_codecs_build_video_menu(0, "None", &pos), noErr);
  ASSERT_GE(pos, 0);
  EXPECT_EQ(qt_codecs_video_type_at(pos), FOUR_CC("raw "));
}

TEST_F(codec_lists, what_each_video_codec_does) {
  EXPECT_TRUE(qt_codecs_does_temporal(FOUR_CC("mp4v"), 0));
  EXPECT_FALSE(qt_codecs_does_temporal(FOUR_CC("jpeg"), 0));
  EXPECT_TRUE(qt_codecs_does_rate_constrain(FOUR_CC("avc1"), 0));
  // Cinepak meets a data rate by the quality the compressor gives each frame.
  EXPECT_TRUE(qt_codecs_does_rate_constrain(FOUR_CC("cvid"), 0));
  EXPECT_TRUE(qt_codecs_has_spatial_quality(FOUR_CC("jpeg")));
  EXPECT_FALSE(qt_codecs_has_spatial_quality(FOUR_CC("raw ")));
  // 'jpeg' and 'mp4v' differ on mode 3, 'cvid' and 'raw ' on mode 5, so an answer that ignores the
  // codec fails; 'jpeg' on modes 3 and 6 does the same for the mode.
  EXPECT_TRUE(qt_codecs_supports_mode(FOUR_CC("jpeg"), 0, 3));
  EXPECT_FALSE(qt_codecs_supports_mode(FOUR_CC("mp4v"), 0, 3));
  EXPECT_TRUE(qt_codecs_supports_mode(FOUR_CC("mp4v"), 0, 1));
  EXPECT_TRUE(qt_codecs_supports_mode(FOUR_CC("rle "), 0, 5));
  EXPECT_TRUE(qt_codecs_supports_mode(FOUR_CC("cvid"), 0, 5));
  EXPECT_FALSE(qt_codecs_supports_mode(FOUR_CC("raw "), 0, 5));
  EXPECT_FALSE(qt_codecs_supports_mode(FOUR_CC("jpeg"), 0, 6));
}

// A missing codec is warned about once per setting name.
TEST_F(codec_lists, missing_codec_warns_once_per_setting) {
  // A miss answers -1 for video but 0 for audio. The repeated lookups must give the same answer
  // without a second warning.
  EXPECT_EQ(qt_codecs_video_find(FOUR_CC("ZZZZ"), 0), -1);
  EXPECT_EQ(qt_codecs_video_find(FOUR_CC("ZZZZ"), 0), -1);
  EXPECT_EQ(qt_acomp_codec_find(FOUR_CC("ZZZZ")), 0);
  EXPECT_EQ(qt_acomp_codec_find(FOUR_CC("ZZZZ")), 0);
  EXPECT_EQ(warnings(), 2) << "one video and one audio warning for this setting";
  // Changing the name alone has to bring both warnings back. The messages are not cleared in
  // between, so the count goes from 2 to 4.
  std::snprintf(g_settings.curr_setting_name, sizeof g_settings.curr_setting_name, "Second");
  qt_codecs_video_find(FOUR_CC("ZZZZ"), 0);
  qt_acomp_codec_find(FOUR_CC("ZZZZ"));
  EXPECT_EQ(warnings(), 4);
}

TEST_F(codec_lists, audio_list_starts_with_none_and_offers_by_format) {
  ASSERT_GE(g_qt_acodecs.count, 2);
  EXPECT_STREQ(g_qt_acodecs.list[0].name, "None");
  EXPECT_EQ(g_qt_acodecs.list[0].type, FOUR_CC("NONE"));
  const std::vector<OSType> qt = audio_menu(1), avi = audio_menu(9);
  EXPECT_TRUE(has(qt, FOUR_CC("ima4")));
  EXPECT_TRUE(has(qt, FOUR_CC("ulaw")));
  EXPECT_EQ(avi, (std::vector<OSType>{FOUR_CC("NONE"), FOUR_CC("ima4")}));
  // The AVI menu was built last and holds 'NONE' at 1 and 'ima4' at 2, so positions 0 and 3 are
  // the nearest ones outside it.
  EXPECT_EQ(qt_acomp_codec_at_menu_index(0), 0u);
  EXPECT_EQ(qt_acomp_codec_at_menu_index(int16_t(avi.size() + 1)), 0u);
  EXPECT_EQ(qt_acomp_codec_menu_index(FOUR_CC("ima4")), 2);
  EXPECT_TRUE(qt_acomp_codec_supports_bits(FOUR_CC("ima4"), 16));
  EXPECT_TRUE(qt_acomp_codec_supports_stereo(FOUR_CC("ima4")));
  EXPECT_FALSE(qt_acomp_codec_supports_bits(FOUR_CC("ima4"), 12));
}

// The factor belongs to the codec it was computed for: asking for another codec
// does not answer the first one's.
TEST_F(codec_lists, compression_factor_is_cached_per_codec) {
  g_curr_setting.set_audio_rate(22050u << 16);
  g_curr_setting.set_audio_stereo(0);
  // Drops factors left by earlier tests, so the first request has to compute. Asking for 'ima4'
  // again after 'ulaw' then shows whether the two are kept apart.
  qt_acomp_rate_cache_reset();
  int32_t ima = 0, ulaw = 0, again = 0, none = 0;
  ASSERT_EQ(qt_acomp_compression_factor(FOUR_CC("ima4"), &ima, &g_curr_setting), noErr);
  ASSERT_EQ(qt_acomp_compression_factor(FOUR_CC("ulaw"), &ulaw, &g_curr_setting), noErr);
  ASSERT_EQ(qt_acomp_compression_factor(FOUR_CC("ima4"), &again, &g_curr_setting), noErr);
  ASSERT_EQ(qt_acomp_compression_factor(FOUR_CC("NONE"), &none, &g_curr_setting), noErr);
  EXPECT_EQ(ima, 4);  // 64 frames of 2 bytes in 34 bytes
  EXPECT_EQ(ulaw, 2);
  EXPECT_EQ(again, 4);
  EXPECT_EQ(none, 1);
  int32_t aac = 0;
  ASSERT_EQ(qt_acomp_compression_factor(FOUR_CC("mp4a"), &aac, &g_curr_setting), noErr);
  // 22,050 x 16 = 352,800 bits a second against 64,000 gives 5.51, answered as 6; likewise 128
  // bytes in 34 give 3.76 for 'ima4', answered as 4.
  EXPECT_EQ(aac, 6) << "64 kbit/s of 22,050 Hz 16-bit mono";
}

TEST_F(codec_lists, audio_format_text_follows_the_panels) {
  g_curr_setting.set_audio_sample_size(16);
  g_curr_setting.set_audio_stereo(1);
  // The rate is 16.16 fixed point, and the u matters: 44100 << 16 is 2,890,137,600, too large for
  // a signed 32-bit int.
  g_curr_setting.set_audio_rate(44100u << 16);
  for (uint8_t p : {3, 4, 6}) setting_set_enabled(8, p, 1);
  EXPECT_EQ(qt_acomp_format_text(), "16-bit stereo samples at 44.100 kHz");
  // The stored sample size and stereo flag stay as they were; switching the panels off is enough
  // to take their words out of the text.
  setting_set_enabled(8, 4, 0);
  setting_set_enabled(8, 6, 0);
  EXPECT_EQ(qt_acomp_format_text(), "44.100 kHz");
}

// The depth menu offers what the codec takes and moves the setting onto it.
TEST_F(codec_lists, depth_menu_holds_the_codec_depths) {
  // Starts from 24, a depth 'smc ' does not offer, so the build has to move the setting to 8
  // itself.
  g_curr_setting.set_video_depth(24);
  ASSERT_EQ(qt_codecs_build_depth_menu(FOUR_CC("smc "), 0, 0), noErr);
  ASSERT_EQ(g_media.depth_count, 1);
  EXPECT_EQ(g_media.depth_codes[0], 8);
  EXPECT_EQ(g_curr_setting.video_depth(), 8);
  ASSERT_EQ(qt_codecs_build_depth_menu(FOUR_CC("raw "), 0, 0), noErr);
  EXPECT_EQ(std::vector<int16_t>(g_media.depth_codes, g_media.depth_codes + g_media.depth_count),
            (std::vector<int16_t>{16, 24, 32}));
}

TEST_F(codec_lists, version_line_names_the_quicktime_version) {
  EXPECT_EQ(qt_codec_version_text(), "QuickTime version 4.1.0\r");
}

}  // namespace
