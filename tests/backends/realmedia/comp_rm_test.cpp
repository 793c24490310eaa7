// The RealMedia back end over its engine: the codec tables it builds, lookups of
// listed and unlisted codecs, the preflight's codec and sound format, the format
// text, and the answers given while no engine is running.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "backends/other/comp_rm.h"
#include "processing/audio/audio.h"
#include "settings/setting_record.h"
#include "settings/summary.h"
#include "shell/report.h"

namespace {

constexpr OSType kLpcJ = FOUR_CC("lpcJ");
constexpr OSType kRV10 = FOUR_CC("RV10");
constexpr OSType kRV20 = FOUR_CC("RV20");

// Filled by capture and emptied in SetUp, so a test that counts messages sees just its own.
std::vector<std::string> g_reports;
void capture(const char* text, const char*) { g_reports.push_back(text); }

class RealMedia : public ::testing::Test {
 protected:
  // The hook goes in before comp_RM_init, so a message raised during start-up is captured too.
  // g_proc_setting is copied after set_curr_deflt, so both settings start out equal. If the init
  // assertion fails, gtest skips the test body but still runs TearDown.
  void SetUp() override {
    report_hooks h{};
    h.message_box = capture;
    report_set_hooks(&h);
    g_reports.clear();
    set_curr_deflt();
    g_proc_setting = g_curr_setting;
    ASSERT_EQ(comp_RM_init(), 0);
  }
  // Also runs after the test that has already shut the engine down itself, so comp_RM_shutdown has
  // to accept a second call.
  void TearDown() override {
    comp_RM_shutdown();
    report_set_hooks(nullptr);
  }
};

TEST_F(RealMedia, TablesHoldWhatTheEngineEncodes) {
  ASSERT_EQ(g_rm_codecs.audio_count, 1);
  EXPECT_EQ(g_ra_codec_count, 1);
  const rm_audio_codec_record& a = g_rm_codecs.audio[0];
  EXPECT_EQ(a.code, kLpcJ) << "the engine's order is reversed into the program's";
  EXPECT_EQ(a.sample_rate, 8000u);
  EXPECT_EQ(a.channels, 1u);
  EXPECT_EQ(a.bit_rate, 8000u);
  ASSERT_EQ(g_rm_codecs.video_count, 2);
  EXPECT_EQ(g_rm_codecs.video[0].code, kRV10);
  EXPECT_EQ(g_rm_codecs.video[1].code, kRV20);
  EXPECT_EQ(comp_RM_installed(), 1);
  EXPECT_EQ(comp_RM_installed_text(), "RealG2 Installed");
}

TEST_F(RealMedia, LookupsByIdAndName) {
  char name[32];
  // kRV20 sits at index 1, which tells a real match from the 0 that a miss returns.
  EXPECT_EQ(comp_RM_video_codec_index(kRV20, 0), 1);
  EXPECT_EQ(comp_RM_video_codec_index(kRV20, 7), 0) << "the flavour is part of the id";
  EXPECT_EQ(comp_RM_audio_codec_index(FOUR_CC("cook"), 5), 0) << "an unlisted id reads as the first codec";
  // Unlike the index lookup, the name lookup reports a miss: it returns -1 and empties the buffer.
  EXPECT_EQ(comp_RM_audio_codec_name(FOUR_CC("cook"), 5, name), -1);
  EXPECT_STREQ(name, "");
  ASSERT_EQ(comp_RM_video_codec_name(kRV20, 0, name), 0);
  // The flavour starts at 9 so that the 0 checked below must have been written by the lookup.
  UInt32 code = 0, flavor = 9;
  ASSERT_EQ(comp_RM_video_codec_find(name, &code, &flavor), 0);
  EXPECT_EQ(code, kRV20);
  EXPECT_EQ(flavor, 0u);
  std::string lower = name;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(comp_RM_video_codec_find(lower.c_str(), &code, &flavor), -1) << "names match exactly";
  ASSERT_EQ(comp_RM_audio_codec_name(kLpcJ, 0, name), 0);
  EXPECT_EQ(comp_RM_audio_codec_find(name, &code, &flavor), 0);
  EXPECT_EQ(code, kLpcJ);
}

TEST_F(RealMedia, PreflightSettlesTheCodecsAndTheSoundFormat) {
  // ra and rv go into the setting; want_ra and want_rv are what preflight must leave there.
  struct Case {
    const char* what;
    SInt8 level;
    UInt8 surestream;
    SInt8 audiences;
    OSType ra;
    OSType rv;
    OSType want_ra, want_rv;
  } cases[] = {
      {"single stream, unlisted sound codec", 6, 0, 18, FOUR_CC("cook"), kRV20, kLpcJ, kRV20},
      {"single stream, unlisted video codec", 6, 0, 18, kLpcJ, FOUR_CC("RV30"), kLpcJ, kRV10},
      {"level 5 single stream is RealVideo 1.0", 5, 0, 18, kLpcJ, kRV20, kLpcJ, kRV10},
      {"SureStream keeps the single-stream codec", 6, 1, 18, FOUR_CC("sipr"), kRV20, FOUR_CC("sipr"), kRV20},
      {"SureStream without audiences", 6, 1, 0, FOUR_CC("sipr"), kRV20, kLpcJ, kRV20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Preflight writes its choices back into g_proc_setting, so without this reset one row's
    // results would carry over into the next.
    g_proc_setting = g_curr_setting;
    setting_record& s = g_proc_setting;
    s.set_output_format(2);
    s.set_rm_player_level(c.level);
    s.set_rm_surestream(c.surestream);
    s.set_rm_audiences(c.audiences);
    s.set_ra_codec(c.ra);
    // lpcJ is listed with flavour 0, so flavour 3 matches no entry even in the lpcJ rows; the
    // single-stream rows reach lpcJ as the first codec.
    s.set_ra_codec_flavor(3);
    s.set_rv_codec(c.rv);
    s.set_rv_codec_flavor(0);
    // Rates are 16.16 fixed point: 44100 << 16 is 2,890,137,600, which fits 32 bits only when
    // unsigned, hence the u suffix.
    s.set_audio_rate(44100u << 16);
    s.set_audio_stereo(1);
    s.set_audio_sample_size(8);
    UInt32 memory = 7;
    ASSERT_EQ(comp_RM_preflight(&memory), 0);
    EXPECT_EQ(memory, 0u);
    EXPECT_EQ(s.ra_codec(), c.want_ra);
    EXPECT_EQ(s.rv_codec(), c.want_rv);
    EXPECT_EQ(s.video_depth(), 32);
    // Every case encodes 14.4's format: 16-bit mono at 8 kHz.
    EXPECT_EQ(s.audio_rate(), 8000u << 16);
    // The input was 8-bit stereo at 44.1 kHz, so rate, channels and sample size must each have
    // been changed.
    EXPECT_EQ(s.audio_stereo(), 0);
    EXPECT_EQ(s.audio_sample_size(), 16);
  }
}

TEST_F(RealMedia, FormatTextAndTheSummaryAgree) {
  g_curr_setting.set_output_format(2);
  g_curr_setting.set_rm_surestream(0);
  g_curr_setting.set_ra_codec(FOUR_CC("cook"));
  char text[256];
  ASSERT_EQ(comp_RM_audio_format_text(text), 0);
  EXPECT_STREQ(text, "16-bit mono samples at 8.000 kHz");
  // Asking for the text has a side effect: the unlisted codec in g_curr_setting is replaced, so
  // the summary call below already sees lpcJ.
  EXPECT_EQ(g_curr_setting.ra_codec(), kLpcJ) << "the edited setting takes the codec it will get";
  char summary[256];
  ASSERT_TRUE(g_summary_sources.rm_audio_format_text(g_curr_setting, summary));
  EXPECT_STREQ(summary, text);
  EXPECT_EQ(audio_get_hooks().ra_codec_bit_rate(kLpcJ, 0), 8000);
}

TEST_F(RealMedia, WithoutTheEngineEverythingAnswersNone) {
  comp_RM_shutdown();
  // Starts non-empty so that the empty string checked below proves the failing call cleared it.
  char text[256] = "x";
  EXPECT_EQ(comp_RM_installed(), 0);
  EXPECT_EQ(comp_RM_installed_text(), "");
  EXPECT_EQ(comp_RM_audio_format_text(text), -1);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(comp_RM_video_codec_name(kRV20, 0, text), -1);
  UInt32 memory = 7;
  EXPECT_EQ(comp_RM_preflight(&memory), -999);
  EXPECT_EQ(memory, 0u);
  // Counted before comp_RM_open, so the single message comes from preflight and the failed lookups
  // above stay silent. The assertion also guards the g_reports[0] access.
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_NE(g_reports[0].find("RealVideo encoding is not available"), std::string::npos);
  EXPECT_EQ(comp_RM_open(), -1);
}

}  // namespace
