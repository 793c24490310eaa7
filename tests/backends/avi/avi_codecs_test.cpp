// The AVI codec inventory: the scan's rules for what it keeps, the lookups, the
// rules that make a setting's sound valid for its ACM codec (as a table), the
// data-rate list, and the codec warning at the end of the scan.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "backends/avi/avi_codecs.h"
#include "backends/avi/avi_read.h"
#include "platform/bytes.h"
#include "platform/companion/avi_lib.h"
#include "platform/responder.h"
#include "settings/setting_record.h"
#include "shell/prefs.h"
#include "support/test_env.h"

namespace {

void video(UInt32 fourcc, const char* name, UInt32 quality = 0) {
  uint8_t r[kAviVideoScanRecordSize] = {};
  bytes_put_u32le(r + kAviVideoScanFourcc, fourcc);
  std::strcpy(reinterpret_cast<char*>(r + kAviVideoScanName), name);
  std::strcpy(reinterpret_cast<char*>(r + kAviVideoScanDescription), name);
  bytes_put_u32le(r + kAviVideoScanQuality, quality);
  avi_scan_video_codec(r);
}

void audio(UInt32 tag, const char* name, int word) {
  uint8_t r[kAviAudioScanRecordSize] = {};
  bytes_put_u32le(r + kAviAudioScanTag, tag);
  std::strcpy(reinterpret_cast<char*>(r + kAviAudioScanName), name);
  if (word) bytes_put_u32le(r + word, 1);
  avi_scan_audio_codec(r);
}

class AviCodecs : public ::testing::Test {
 protected:
  void SetUp() override {
    g_avi_video_codecs.count = 0;
    g_avi_audio_codecs.count = 0;
    g_avi_audio_datarates.count = 0;
  }
  void TearDown() override { avi_codecs_scan(); }
  test_env::ProgramFolder folder_;
};

TEST_F(AviCodecs, ScanKeepsTheFirstOfEachCodeAndAtMostThirty) {
  video(FOUR_CC("cvid"), "first");
  video(FOUR_CC("cvid"), "second");
  video(FOUR_CC("MPG4"), "never listed");
  video(kAviNoCodec, "Full Frames");
  for (int i = 0; i < 40; ++i) video(FOUR_CC("AA00") + UInt32(i), "more");
  EXPECT_EQ(g_avi_video_codecs.count, kAviCodecMax);
  char name[66];
  ASSERT_EQ(avi_codec_video_name(FOUR_CC("cvid"), name), 0);
  EXPECT_STREQ(name, "first");
  EXPECT_EQ(avi_codec_video_index(FOUR_CC("MPG4")), -1);
  ASSERT_EQ(avi_codec_video_name(kAviNoCodec, name), 0);
  EXPECT_STREQ(name, "None");
  EXPECT_FALSE(avi_codec_video_compresses(kAviNoCodec));
  EXPECT_TRUE(avi_codec_video_compresses(FOUR_CC("cvid")));
  EXPECT_EQ(avi_codec_video_fourcc(-1), UInt32(-1));
  EXPECT_EQ(avi_codec_video_fourcc(SInt16(kAviCodecMax)), UInt32(-1));
  EXPECT_EQ(avi_codec_video_fourcc(0), FOUR_CC("cvid"));

  // A 31st ACM codec is dropped; one reported for several formats gets the union.
  audio(1, "PCM", kAviAudioScanRateNot8k);
  audio(1, "PCM again", kAviAudioScanRatesStandard);
  audio(352, "never listed", 0);
  for (int i = 0; i < 40; ++i) audio(1000 + UInt32(i), "more", 0);
  EXPECT_EQ(g_avi_audio_codecs.count, kAviCodecMax);
  const audio_codec_entry& pcm = g_avi_audio_codecs.entries[0];
  EXPECT_STREQ(pcm.name, "PCM");
  EXPECT_EQ(pcm.rate_not_8k, 1u);
  EXPECT_EQ(pcm.rates_standard, 1u);
  EXPECT_EQ(avi_codec_audio_index(352), -1);
}

TEST_F(AviCodecs, NameLookupsStopAtAnEmptyCodeAndCompareTagsAsSigned16Bits) {
  audio(0xFFFE, "extensible", 0);
  audio(0, "empty", 0);
  audio(85, "MP3", 0);
  video(0, "empty");
  video(FOUR_CC("MJPG"), "after the empty one");
  char name[66];
  EXPECT_EQ(avi_codec_audio_name(SInt16(-2), name), 0);
  EXPECT_STREQ(name, "extensible");
  EXPECT_EQ(avi_codec_audio_name(85, name), -1);
  EXPECT_EQ(avi_codec_video_name(FOUR_CC("MJPG"), name), -1);
  EXPECT_EQ(avi_codec_video_index(FOUR_CC("MJPG")), 1);
}

TEST_F(AviCodecs, AcceleNetRatesAreEightOrSixteenKilohertz) {
  audio(304, "ACELP.net", kAviAudioScanRatesAny);
  const audio_codec_entry& e = g_avi_audio_codecs.entries[0];
  EXPECT_EQ(e.rates_any, 0u);
  EXPECT_EQ(e.rates_8k_16k, 1u);
}

// The rate step, by the codec's capability word: the first that is set decides.
TEST_F(AviCodecs, SoundRateRulesAsATable) {
  struct Case {
    int word;
    UInt32 in, out;
  } cases[] = {
      {kAviAudioScanRatesAny, 32000, 32000},
      {kAviAudioScanRateNot8k, 8000, 11025},
      {kAviAudioScanRate8kOnly, 44100, 8000},
      {kAviAudioScanRates8k16k, 16000, 16000},
      {kAviAudioScanRates8k16k, 22050, 8000},
      {kAviAudioScanRatesStandard, 11025, 11025},
      {kAviAudioScanRatesStandard, 48000, 44100},
      {0, 44100, 22050},
      {0, 32000, 22050},
      {0, 8000, 8000},
      {0, 11025, 11025},
  };
  for (const Case& c : cases) {
    g_avi_audio_codecs.count = 0;
    audio(500, "codec", c.word);
    setting_record s{};
    s.set_audio_wave_format(500);
    s.set_audio_rate(c.in << 16);
    avi_acompress_fix_rate(&s);
    EXPECT_EQ(s.audio_rate(), c.out << 16) << "word " << c.word << " rate " << c.in;
  }
  // A codec not in the table changes nothing.
  setting_record s{};
  s.set_audio_wave_format(777);
  s.set_audio_rate(32000u << 16);
  avi_acompress_validate(&s);
  EXPECT_EQ(s.audio_rate(), 32000u << 16);
}

// The whole validation over the library's real answers: channels, sample size and
// data rate follow what each codec takes.
TEST_F(AviCodecs, ValidationRulesAsATable) {
  avi_codecs_scan();
  struct Case {
    UInt32 tag;
    UInt32 rate;
    int bits, stereo;
    UInt32 bit_rate;
    UInt32 want_rate;
    int want_bits, want_stereo;
    UInt32 want_bit_rate;
  } cases[] = {
      {1, 22050, 8, 1, 0, 22050, 8, 1, 352800},           // PCM takes both sizes; its one rate
      {17, 22050, 8, 1, 0, 22050, 16, 1, 176400},         // IMA: 16-bit input only
      {49, 22050, 16, 1, 13000, 8000, 16, 0, 13000},      // GSM: 8 kHz mono, its one rate kept
      {85, 48000, 16, 1, 128000, 44100, 16, 1, 128000},   // MP3: a listed rate is kept
      {85, 22050, 16, 0, 999, 22050, 16, 0, 96000},       // else the largest of the ten listed
  };
  for (const Case& c : cases) {
    if (avi_codec_audio_index(c.tag) < 0) continue;  // not in this build
    g_curr_setting.set_audio_wave_format(c.tag);
    g_curr_setting.set_audio_rate(c.rate << 16);
    g_curr_setting.set_audio_sample_size(SInt16(c.bits));
    g_curr_setting.set_audio_stereo(UInt8(c.stereo));
    g_curr_setting.set_audio_bit_rate(c.bit_rate);
    avi_acompress_fix_rate(&g_curr_setting);
    avi_acompress_fix_stereo(&g_curr_setting);
    avi_acompress_fix_depth(&g_curr_setting);
    avi_acompress_datarate_list(c.tag);
    avi_acompress_fix_datarate(&g_curr_setting);
    EXPECT_EQ(g_curr_setting.audio_rate(), c.want_rate << 16) << c.tag;
    EXPECT_EQ(g_curr_setting.audio_sample_size(), c.want_bits) << c.tag;
    EXPECT_EQ(g_curr_setting.audio_stereo(), c.want_stereo) << c.tag;
    EXPECT_EQ(g_curr_setting.audio_bit_rate(), c.want_bit_rate) << c.tag;
  }
  // With no rates listed the data-rate step stores 0.
  g_avi_audio_datarates.count = 0;
  g_curr_setting.set_audio_wave_format(1);
  g_curr_setting.set_audio_bit_rate(12345);
  avi_acompress_fix_datarate(&g_curr_setting);
  EXPECT_EQ(g_curr_setting.audio_bit_rate(), 0u);
}

TEST_F(AviCodecs, TheLibraryListsItsCodecsAndWarnsOfTheMissingOnes) {
  g_prefs.codec_warning = 1;
  responder_script("codec warning", "ACELP.net", responder_answer{1, "1", {}});
  avi_codecs_scan();
  EXPECT_TRUE(avi_available);
  EXPECT_GE(avi_codec_video_index(FOUR_CC("cvid")), 0);
  EXPECT_GE(avi_codec_video_index(FOUR_CC("MP43")), 0);
  EXPECT_GE(avi_codec_audio_index(1), 0);
  EXPECT_EQ(avi_codec_video_index(FOUR_CC("IV50")), -1);
  EXPECT_TRUE(avi_codec_video_supports_quality(FOUR_CC("MJPG")));
  EXPECT_FALSE(avi_codec_video_supports_datarate(FOUR_CC("cvid")));
  // ACELP.net and Voxware are not here: the warning was shown, and its ticked box
  // turned the preference off.
  EXPECT_EQ(responder_pending(), 0u);
  EXPECT_EQ(g_prefs.codec_warning, 0);
  // Off, it is not shown again.
  const size_t asked = responder_log().size();
  avi_codecs_scan();
  EXPECT_EQ(responder_log().size(), asked);
}

TEST_F(AviCodecs, WithTheWindowsMediaCodecsPresentNoWarningIsShown) {
  // MP43 alone stands for "MPEG-4 v2 or v3".
  audio(304, "ACELP.net", 0);
  audio(117, "Voxware MetaSound", 0);
  video(FOUR_CC("MP43"), "MS MPEG-4 V3");
  char name[66];
  EXPECT_EQ(avi_codec_audio_name(304, name), 0);
  EXPECT_EQ(avi_codec_audio_name(117, name), 0);
  EXPECT_EQ(avi_codec_video_name(FOUR_CC("MP42"), name), -1);
  EXPECT_EQ(avi_codec_video_name(FOUR_CC("MP43"), name), 0);
}

TEST(AviReadFrames, FrameNumberFromTimeAndInPoint) {
  // 15 frames a second (rate 15, scale 1) in a 600 time scale.
  EXPECT_EQ(avi_read_frame_number(0, 1200, 600, 15, 1), 30) << "time 0 with the in point at 2 s";
  EXPECT_EQ(avi_read_frame_number(39, 0, 600, 15, 1), 0);
  EXPECT_EQ(avi_read_frame_number(40, 0, 600, 15, 1), 1);
  // 29.97 (30000/1001) for ten seconds.
  EXPECT_EQ(avi_read_frame_number(6000, 0, 600, 30000, 1001), 299);
  // A long movie does not overflow the product.
  EXPECT_EQ(avi_read_frame_number(600 * 36000, 0, 600, 30000, 1001), 1078921);
  EXPECT_EQ(avi_read_frame_number(100, 0, 0, 15, 1), 0) << "no time scale";
  EXPECT_EQ(avi_read_frame_number(100, 0, 600, 15, 0), 0) << "no scale";
}

}  // namespace
