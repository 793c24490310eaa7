// The preflight's checks, completion from the source and memory estimate, and the
// output data-rate estimate by format.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "processing/audio/audio.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/report.h"

namespace {

// Filled by the message_box hook that preflight_env installs. It sits at namespace scope so that
// the hook's lambda, which captures nothing, can reach it.
std::vector<std::string> g_reports;

// Builds a setup that passes the preflight, so each test can spoil one thing and know the cause of
// the result. It must be constructed before a test changes settings, because the constructor
// resets both g_proc_setting and g_audio_job.
struct preflight_env {
  preflight_env() {
    audio_init();
    panel_list_register_all();
    set_curr_deflt();
    setting_copy_to_proc();
    // Everything in panel 8 is switched off first, so a filter or notch check runs only in the row
    // that enables its panel.
    for (int p = 1; p <= 30; ++p) setting_set_enabled(8, uint8_t(p), 0);
    setting_set_enabled(8, 3, 1);  // the setting's own rate
    // With 3, 4 and 6 enabled, the rate, sample size and stereo values set below are used. When
    // they are off the preflight overwrites them with the source's.
    setting_set_enabled(8, 4, 1);
    setting_set_enabled(8, 6, 1);
    setting_set_enabled(2, 3, 1);
    g_proc_setting.set_output_format(1);
    g_proc_setting.set_track_mode_audio(2);
    // Rates are 16.16 fixed point: the whole hertz sit in the upper 16 bits.
    g_proc_setting.set_audio_rate(22050u << 16);
    g_proc_setting.set_audio_sample_size(16);
    g_proc_setting.set_audio_stereo(0);
    g_audio_job = {};
    g_audio_job.format_has_audio = true;
    g_audio_job.source_has_sound = true;
    g_audio_job.src_rate = Fixed(22050u << 16);
    g_audio_job.src_sample_size = 16;
    report_hooks hooks{};
    hooks.message_box = [](const char* text, const char*) { g_reports.push_back(text); };
    report_set_hooks(&hooks);
    // Drops what an earlier env collected, which lets a test expect exactly one report.
    g_reports.clear();
  }
  // Takes out the audio hooks too, although the constructor sets none: the data-rate tests install
  // theirs while an env is alive.
  ~preflight_env() {
    report_set_hooks(nullptr);
    audio_set_hooks(nullptr);
  }
};

}  // namespace

// Each row must give -999, a single report holding the row's text, and an estimate reset to 0.
TEST(AudioPreflight, ChecksInOrderWithTheirMessages) {
  struct row {
    const char* message;
    std::function<void(setting_record&)> set;
  };
  // The row's function runs after preflight_env has set good values. Several rows use the exact
  // boundary value, so a check that compared with the wrong strictness would let them pass.
  std::vector<row> rows = {
      {"Invalid audio sample rate", [](setting_record& s) { s.set_audio_rate(0); }},
      {"Invalid audio sample size (must be 8 or 16)",
       [](setting_record& s) { s.set_audio_sample_size(12); }},
      {"Invalid audio high or low pass frequency (high pass must be less than low pass)",
       [](setting_record& s) {
         // 23 enables the low pass and 24 the high pass. Equal frequencies are refused, since 20
         // is not less than 20.
         setting_set_enabled(8, 23, 1);
         setting_set_enabled(8, 24, 1);
         s.set_highpass_hz(20);
         s.set_lowpass_hz(20);
       }},
      {"Invalid audio high pass frequency (must be less than one half of the output sample rate)",
       [](setting_record& s) {
         // 11025 is exactly half of the 22050 Hz output rate, the first value that is too high.
         setting_set_enabled(8, 24, 1);
         s.set_highpass_hz(11025);
       }},
      {"Invalid audio low pass frequency (must be greater than 0)",
       [](setting_record& s) {
         setting_set_enabled(8, 23, 1);
         s.set_lowpass_hz(0);
       }},
      {"Invalid audio dynamic range min or max amplitude (min must be less than or equal to max)",
       [](setting_record& s) {
         setting_set_enabled(8, 26, 1);
         s.set_dynrange_low(200);
         s.set_dynrange_high(100);
       }},
      {"Invalid audio dynamic range max amplitude (must be greater than 0)",
       [](setting_record& s) {
         // 0 and 0 satisfy the min/max order rule, so this row gets past that check and reaches
         // the one on the maximum alone.
         setting_set_enabled(8, 26, 1);
         s.set_dynrange_low(0);
         s.set_dynrange_high(0);
       }},
      {"Invalid audio notch frequency (must be greater than 0)",
       [](setting_record& s) {
         setting_set_enabled(8, 28, 1);
         s.set_notch_hz(0);
       }},
      {"Invalid audio notch frequency (must be less than one half of the output sample rate)",
       [](setting_record& s) {
         // The other notch fields keep their defaults from set_curr_deflt, which have to pass for
         // this message to appear.
         setting_set_enabled(8, 28, 1);
         s.set_notch_hz(11025);
       }},
      {"Invalid audio notch width (must be less than output sample rate)",
       [](setting_record& s) {
         // The width is held against the full output rate, not half of it, so the boundary is
         // 22050 here and 11025 for the frequency and the octaves.
         setting_set_enabled(8, 28, 1);
         s.set_notch_width(22050);
       }},
      {"Invalid audio notch octaves (must be less than one half of the output sample rate)",
       [](setting_record& s) {
         setting_set_enabled(8, 28, 1);
         s.set_notch_octaves(11025);
       }},
      {"Invalid audio notch octaves (must be greater than or equal to 0)",
       [](setting_record& s) {
         // The field is unsigned, but the check has to see -1. Read as 4,294,967,295 it would
         // break the upper limit and give the previous row's message instead.
         setting_set_enabled(8, 28, 1);
         s.set_notch_octaves(uint32_t(-1));
       }},
  };
  for (auto& r : rows) {
    preflight_env env;
    r.set(g_proc_setting);
    // Starts at a non-zero value, so the 0 expected below shows that a refused preflight writes
    // the estimate.
    uint32_t estimate = 1;
    EXPECT_EQ(audio_preflight(&estimate), -999) << r.message;
    ASSERT_EQ(g_reports.size(), 1u) << r.message;
    EXPECT_NE(g_reports[0].find(r.message), std::string::npos) << g_reports[0];
    EXPECT_EQ(estimate, 0u);
  }
}

// Each row removes one condition for sound output. The preflight must then return 0 without
// running the checks, and audio_output_planned, asked beforehand, must agree with it.
TEST(AudioPreflight, OutputsWithoutSoundPassWithNothing) {
  struct row {
    const char* what;
    std::function<void()> set;
  } rows[] = {
      {"format cannot carry sound", [] { g_audio_job.format_has_audio = false; }},
      {"sound track off", [] { setting_set_enabled(2, 3, 0); }},
      {"sound track not processed", [] { g_proc_setting.set_track_mode_audio(1); }},
      {"AVI sound track off",
       [] {
         // Format 9 looks at setting (2,15) for its sound track. The (2,3) that the env enabled
         // stays on and must not count here.
         g_proc_setting.set_output_format(9);
         setting_set_enabled(2, 15, 0);
       }},
      {"AVI sound track not exactly processed",
       [] {
         g_proc_setting.set_output_format(9);
         // The track is enabled, so only the mode is left to stop the sound: for this format 3 is
         // not enough, it has to be 2.
         setting_set_enabled(2, 15, 1);
         g_proc_setting.set_track_mode_audio(3);
       }},
      {"source without sound", [] { g_audio_job.source_has_sound = false; }},
  };
  for (auto& r : rows) {
    preflight_env env;
    g_proc_setting.set_audio_rate(0);  // would fail the checks
    r.set();
    EXPECT_FALSE(audio_output_planned()) << r.what << ": foretold otherwise";
    uint32_t estimate = 7;
    EXPECT_EQ(audio_preflight(&estimate), 0) << r.what;
    // Puts the unexpected report's text in the test log, which the plain emptiness check below
    // would not show.
    if (!g_reports.empty()) ADD_FAILURE() << r.what << ": " << g_reports[0];
    EXPECT_EQ(estimate, 0u) << r.what;
    EXPECT_FALSE(g_audio_job.output_has_audio) << r.what;
    EXPECT_TRUE(g_reports.empty()) << r.what;
  }
}

// The high pass of 4000 Hz is fine for the setting's own 44100 Hz but not for the source's 8000
// Hz. The refusal therefore proves that the source format is copied into g_proc_setting before the
// checks run.
TEST(AudioPreflight, PanelsOffTakeTheSourceFormatBeforeTheChecks) {
  preflight_env env;
  setting_set_enabled(8, 3, 0);
  setting_set_enabled(8, 4, 0);
  setting_set_enabled(8, 6, 0);
  setting_set_enabled(8, 24, 1);
  g_proc_setting.set_audio_rate(44100u << 16);
  g_proc_setting.set_highpass_hz(4000);
  g_audio_job.src_rate = Fixed(8000u << 16);
  g_audio_job.src_sample_size = 8;
  g_audio_job.src_stereo = 1;
  uint32_t estimate;
  EXPECT_EQ(audio_preflight(&estimate), -999);  // 4000 is half the source's 8000
  EXPECT_EQ(g_proc_setting.audio_rate(), 8000u << 16);
  EXPECT_EQ(g_proc_setting.audio_sample_size(), 8);
  EXPECT_EQ(g_proc_setting.audio_stereo(), 1);
}

// The env's settings would pass, so the refusal comes from the version alone.
TEST(AudioPreflight, OldSoundManagerIsRefused) {
  preflight_env env;
  g_audio.sm_version = 3u * 65536u + 0x10;
  uint32_t estimate;
  EXPECT_EQ(audio_preflight(&estimate), -999);
}

// The first half uses equal rates in mono, the second a 44100 Hz source reduced to 22050 Hz in
// stereo with the dynamic range enabled.
TEST(AudioPreflight, MemoryEstimateAndFades) {
  preflight_env env;
  // A fade that is switched off has its duration cleared to 0 by the preflight, while the enabled
  // fade-out keeps its 5000.
  g_proc_setting.set_afade_in(0);
  g_proc_setting.set_afade_in_secs(5000);
  g_proc_setting.set_afade_out(1);
  g_proc_setting.set_afade_out_secs(5000);
  EXPECT_TRUE(audio_output_planned());
  uint32_t estimate;
  ASSERT_EQ(audio_preflight(&estimate), 0);
  EXPECT_TRUE(g_audio_job.output_has_audio);
  // r is the output rate and s the source rate. With one channel the sum is 28 * 22050 = 617,400.
  const uint32_t r = 22050, s = 22050;
  // Panel (8,3): 2s + 2r; always: 10rc + 10sc + 2rc + 2rc.
  EXPECT_EQ(estimate, 2 * s + 2 * r + 10 * r + 10 * s + 2 * r + 2 * r);
  EXPECT_EQ(g_proc_setting.afade_in_secs(), 0);
  EXPECT_EQ(g_proc_setting.afade_out_secs(), 5000);

  setting_set_enabled(8, 3, 0);
  setting_set_enabled(8, 26, 1);
  g_proc_setting.set_dynrange_low(20);
  g_proc_setting.set_dynrange_high(70);
  g_proc_setting.set_audio_stereo(1);
  setting_set_enabled(8, 6, 1);
  // 44100 << 16 is 2,890,137,600, above the signed 32-bit maximum, so the estimate has to treat
  // these bits as unsigned to arrive at 44100.
  g_audio_job.src_rate = Fixed(44100u << 16);
  setting_set_enabled(8, 3, 1);  // keep 22,050 out of 44,100: r < s adds the band stretch
  ASSERT_EQ(audio_preflight(&estimate), 0);
  // The channel count doubles only the last bracket, which gives 1,499,400 of the 2,705,384 in
  // total.
  const uint32_t S = 44100, c = 2;
  EXPECT_EQ(estimate, (8 * r + 393204) + (2 * S + 2 * r) + (6 * r + 327680) + 2 * r +
                          (10 * r * c + 10 * S * c + 2 * r * c + 2 * r * c));
}

// Uncompressed 16-bit mono at 22050 Hz is 44100 bytes per second, and a factor of 4 makes that
// 11025. A failed or zero factor falls back to the uncompressed figure. QDesign ignores the factor
// and takes its bit rate: 24000 / 8 = 3000.
TEST(AudioDataRate, ByFormatFamily) {
  struct row {
    const char* what;
    uint8_t format;
    OSType codec;
    uint32_t bit_rate;
    OSErr factor_status;
    int32_t factor;
    uint32_t expect;
  } rows[] = {
      {"QuickTime factor 4", 1, FOUR_CC("ima4"), 0, 0, 4, 22050 * 2 / 4},
      {"QuickTime factor failed", 1, FOUR_CC("ima4"), 0, -1, 4, 22050 * 2},
      {"QuickTime factor 0", 1, FOUR_CC("ima4"), 0, 0, 0, 22050 * 2},
      {"QDesign", 1, FOUR_CC("QDM2"), 24000, 0, 4, 3000},
      {"AIFF counts as QuickTime", 201, FOUR_CC("twos"), 0, 0, 1, 22050 * 2},
      {"AVI bit rate", 9, FOUR_CC("twos"), 64000, 0, 1, 8000},
      {"ASF without a bit rate", 8, FOUR_CC("twos"), 0, 0, 1, 1234},
      {"unknown", 101, FOUR_CC("twos"), 0, 0, 1, 22050 * 2},
  };
  for (auto& r : rows) {
    preflight_env env;
    // Static, so the hook's lambda can use them without a capture. A static is initialised only
    // once, hence the separate assignments for each row.
    static OSErr status;
    static int32_t factor;
    status = r.factor_status;
    factor = r.factor;
    audio_hooks hooks{};
    hooks.compression_factor = [](OSType, int32_t* f, const setting_record*) {
      *f = factor;
      return status;
    };
    // The ASF row expects 1234, so the ratio is truncated; rounding would give 1235.
    hooks.avi_compression_ratio = [] { return 1234.9f; };
    audio_set_hooks(&hooks);
    // Set by hand because audio_preflight is not run here. While it is false the data rate is 0,
    // as the last check shows.
    g_audio_job.output_has_audio = true;
    g_proc_setting.set_output_format(r.format);
    g_proc_setting.set_audio_codec(r.codec);
    g_proc_setting.set_audio_bit_rate(r.bit_rate);
    EXPECT_EQ(audio_calc_datarate_out(&g_proc_setting), r.expect) << r.what;
  }
  preflight_env env;
  EXPECT_EQ(audio_calc_datarate_out(&g_proc_setting), 0u);  // no audio in the output
}

TEST(AudioDataRate, RealAudioCodecOfTheHighestAudience) {
  preflight_env env;
  audio_hooks hooks{};
  // Knows one codec: flavor 8 gives 16000 bits per second. The -1 for others makes a wrong choice
  // of audience visible in the result.
  hooks.ra_codec_bit_rate = [](OSType codec, uint32_t flavor) -> int32_t {
    if (codec == FOUR_CC("sipr")) return int32_t(8000 + flavor * 1000);
    return -1;
  };
  audio_set_hooks(&hooks);
  g_audio_job.output_has_audio = true;
  setting_record& s = g_proc_setting;
  s.set_output_format(2);
  s.set_rm_player_level(6);
  s.set_rm_surestream(1);
  // One bit per audience: 0x12 is bits 1 and 4. Audience 4 wins, and its 16000 bits become 2000
  // bytes.
  s.set_rm_audiences(0x12);  // audiences 1 and 4
  s.set_ra_codec_per_audience(4, FOUR_CC("sipr"));
  s.set_ra_flavor_per_audience(4, 8);
  s.set_ra_codec_per_audience(1, FOUR_CC("dnet"));
  EXPECT_EQ(audio_calc_datarate_out(&s), (8000u + 8000u) / 8);
  s.set_rm_audiences(0x02);  // only audience 1, not in the list
  EXPECT_EQ(audio_calc_datarate_out(&s), 0u);
  s.set_rm_audiences(0);
  EXPECT_EQ(audio_calc_datarate_out(&s), 0u);
  // Without surestream the single codec and flavor count, so the empty audience mask no longer
  // forces 0: 8000 / 8 = 1000.
  s.set_rm_surestream(0);
  s.set_ra_codec(FOUR_CC("sipr"));
  s.set_ra_codec_flavor(0);
  EXPECT_EQ(audio_calc_datarate_out(&s), 1000u);
}
