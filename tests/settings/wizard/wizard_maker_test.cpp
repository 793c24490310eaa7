// The Settings Wizard's setting maker: answers in, setting fields out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backends/other/comp_rm.h"
#include "backends/quicktime/qt_acomp.h"
#include "engine/media.h"
#include "processing/audio/audio.h"
#include "processing/video/vid_job.h"
#include "processing/video/vid_size.h"
#include "settings/defaults_fixture.h"
#include "settings/ui/wiz_make.h"
#include "settings/ui/wiz_state.h"
#include "shell/stubs.h"
#include "shell/util/dec4.h"

namespace {

// Message numbers in the order they were raised. The hook installed in SetUp appends to it, and
// SetUp empties it so that one test's alerts can't count in the next. It stands at namespace
// scope, so that hook needs no capture.
std::vector<SInt16> g_alerts;

// IMA 4:1 shrinks 16-bit sound four times; everything else is taken as it is.
OSErr factor_of(OSType codec, int32_t* factor, const setting_record*) {
  *factor = codec == FOUR_CC("ima4") ? 4 : 1;
  return noErr;
}

// A dec4 holds four decimals in an integer, so 299700 is 29.97 and 75000 reads back here as 7.5.
float fps_of(const setting_record& s) { return dec4_to_float(s.video_frame_rate()); }

// The makers take no answers as arguments: they read the wizard, media and job globals and write
// g_curr_setting. SetUp therefore puts these globals into one known state, a 320 x 240 source at
// 29.97 fps with 44,100 Hz stereo sound, and each test changes just what it is about.
class WizardMaker : public SettingsFolderTest {
 protected:
  void SetUp() override {
    SettingsFolderTest::SetUp();
    std::memset(&g_media, 0, sizeof g_media);
    g_media.has_visual = g_media.has_video = g_media.has_sound = 1;
    g_media.src_height = 240;
    g_media.src_width = 320;
    g_media.src_frame_rate = 299700;
    g_media.snd_rate = 44100;
    g_media.snd_stereo = 1;
    g_audio_job = {};
    g_vid_job = {};
    std::memset(&g_wizard_answers, 0, sizeof g_wizard_answers);
    // Runs after the memset, which would otherwise wipe out whatever answers the reset fills in.
    // Tests that need an exact set of choices on a page call clear before choose.
    wizard_answers_reset();
    g_wizard_settings = {0, 0, 0, 0, '?', 0, 0, 0};
    g_wizard_setting_name[0] = 0;
    // Both QDesign flags start at 0; a test that expects QDM2 has to raise g_have_qdm2 itself.
    g_have_qdm2 = g_have_qdmc = 0;
    g_ra_codec_count = 0;
    audio_hooks hooks{};
    hooks.compression_factor = factor_of;
    audio_set_hooks(&hooks);
    g_alerts.clear();
    g_settings_hooks.alert_info_res = [](SInt16 id) { g_alerts.push_back(id); };
  }
  // Takes the sound hook out before the base class tears down, the reverse of the order in SetUp.
  void TearDown() override {
    audio_set_hooks(nullptr);
    g_ra_codec_count = 0;
    SettingsFolderTest::TearDown();
  }
  // Adds to what is already chosen on the page and unticks nothing, so a second call leaves the
  // earlier choices in force.
  void choose(int page, std::initializer_list<int> choices) {
    for (int c : choices) g_wizard_answers.set_chosen(page, c, true);
  }
  void clear(int page) {
    for (int c = 0; c < kWizardChoicesPerPage; ++c) g_wizard_answers.set_chosen(page, c, false);
  }
  std::string wizard_folder() const { return folder() + "/" + kWizardSettingsFolder; }
};

// A 29.97 source is treated as 30: 6.5 goes to 7.5, every fourth frame, and 5.5 to 6, every fifth.
// A source of 25 gives 12.5 and 6.25, and one of 24 gives 8, every third frame. At the low end
// 0.06 rises to 0.1 while 0.04 is left as it is. A source rate of zero must still give a usable
// answer: 12 becomes 10.
TEST_F(WizardMaker, FrameRatesSnapToRatesThatDivideTheSources) {
  struct {
    dec4 source;
    float rate, snapped;
  } cases[] = {
      {299700, 5.5f, 6},    {299700, 5.4f, 5},   {250000, 7, 6.25f},  {250000, 0.3f, 0.25f},
      {250000, 22, 25},     {250000, 10, 12.5f}, {240000, 21, 24},    {240000, 9, 8},
      {240000, 6.9f, 6},    {299700, 27, 30},    {299700, 13, 15},    {299700, 6.5f, 7.5f},
      {299700, 3.6f, 4},    {299700, 0.06f, 0.1f}, {299700, 0.04f, 0.04f}, {0, 12, 10},
  };
  for (const auto& c : cases) {
    g_media.src_frame_rate = c.source;
    // The function changes its argument in place, so it gets a copy and the row stays whole for
    // the failure message.
    float f = c.rate;
    wiz_snap_frame_rate(&f);
    EXPECT_FLOAT_EQ(f, c.snapped) << c.source << " " << c.rate;
  }
}

// The first figure is a budget of pixels a second, and the rate is that budget divided by the
// area. 1,152,000 is exactly 320 x 240 at 15 fps. 500,000 would give 320 x 240 just 6.5 fps, so
// 240 x 180 at 11.57 is taken instead.
TEST_F(WizardMaker, FrameSizeIsTheLargestWhoseRateReachesMostOfTheTarget) {
  struct {
    float pixels;
    int width, height;
    float rate;
  } cases[] = {{1152000, 320, 240, 15}, {500000, 240, 180, 500000.0f / 43200}, {100000, 160, 120, 100000.0f / 19200}};
  for (const auto& c : cases) {
    Point size{};
    const float rate = wiz_choose_frame_size(c.pixels, false, &size);
    EXPECT_EQ(size.h, c.width) << c.pixels;
    EXPECT_EQ(size.v, c.height) << c.pixels;
    // The rate comes back as the bare quotient, not yet snapped: 11.57 here is not a rate
    // wiz_snap_frame_rate would leave for this source.
    EXPECT_NEAR(rate, c.rate, 0.01) << c.pixels;
  }
  // A slide show aims at half a frame a second: 160 x 120 at 1 fps is enough for
  // 240 x 180 (0.42 >= 0.4).
  Point size{};
  // At 320 x 240 the same budget gives 0.23 fps, under the 0.4 that is needed, so the choice stops
  // at 240.
  wiz_choose_frame_size(18000, true, &size);
  EXPECT_EQ(size.h, 240);
}

TEST_F(WizardMaker, WebFiguresFollowTheSpeedsAndSetTheSampleClass) {
  g_wizard_answers.delivery = 0;
  choose(18, {0, 3});
  choose(8, {0});  // no sound
  // With no sound to pay for, the whole total goes to the picture, which is why the video rate
  // below equals the total of 7,680.
  wiz_calc_drates();
  EXPECT_FLOAT_EQ(g_wizard_settings.total_datarate, 2560 * 3);
  EXPECT_FLOAT_EQ(g_wizard_settings.audio_datarate, 0);
  EXPECT_EQ(g_curr_setting.video_data_rate(), 7680u);
  EXPECT_FLOAT_EQ(g_wiz_sample_class, 10);  // 7680 is in the class below 15360

  struct {
    float total;
    float sample_class;
  } classes[] = {{700, 0.5f}, {1000, 1}, {3000, 2}, {4000, 4}, {5000, 5},
                 {15000, 10}, {20000, 20}, {50000, 50}, {90000, 100}};
  // With no speed chosen, wiz_calc_drates keeps the total written by hand in the loop; a speed
  // left ticked would replace it. The rows sit on both sides of the class limits: 15,000 is still
  // class 10, and 20,000 is class 20.
  clear(18);
  for (const auto& c : classes) {
    g_wizard_settings.total_datarate = c.total;
    wiz_calc_drates();
    EXPECT_FLOAT_EQ(g_wiz_sample_class, c.sample_class) << c.total;
  }
}

// The PureVoice row has to stay last, because the two checks after the loop read what it left
// behind. A zero in the bits column means that the bit rate is not checked for that row.
TEST_F(WizardMaker, WebSoundChoicesPickTheirCodecAndRate) {
  g_wizard_answers.delivery = 0;
  choose(18, {1});
  struct {
    int16_t answer;
    OSType codec;
    uint32_t hz;
    uint32_t bits;
  } rows[] = {{2, FOUR_CC("QDMC"), 8000, 8000},
              {4, FOUR_CC("QDMC"), 11025, 12000},
              {6, FOUR_CC("QDMC"), 44100, 48000},
              {1, FOUR_CC("Qclp"), 8000, 0}};
  for (const auto& r : rows) {
    // Back to the defaults for each row, so that a codec or rate left by the row before can't
    // satisfy the checks.
    set_curr_deflt();
    g_wizard_answers.answer_p8 = r.answer;
    wiz_calc_drates();
    EXPECT_EQ(g_curr_setting.audio_codec(), r.codec) << r.answer;
    // The sound rate is 16.16 fixed point, so the shift leaves whole hertz.
    EXPECT_EQ(g_curr_setting.audio_rate() >> 16, r.hz) << r.answer;
    if (r.bits) EXPECT_EQ(g_curr_setting.audio_bit_rate(), r.bits) << r.answer;
  }
  EXPECT_EQ(g_setting_qtac_codec, FOUR_CC("Qclp"));
  EXPECT_EQ(g_curr_setting.qclp_rate(), 1);
  // With QDesign Music 2 installed the better codec is taken.
  g_have_qdm2 = 1;
  g_wizard_answers.answer_p8 = 5;
  wiz_calc_drates();
  EXPECT_EQ(g_curr_setting.audio_codec(), FOUR_CC("QDM2"));
  // The wizard's data rates are in bytes a second while audio_bit_rate is in bits, hence the
  // division: 20,000 bits are 2,500 bytes.
  EXPECT_FLOAT_EQ(g_wizard_settings.audio_datarate, 20000 / 8);
}

// Sources near 24 fps, 23.976 and 23.97, go up to 29.97 rather than to a film rate, 28 goes to 30
// and 15 to 24. The stream type adds up like bits: 1 for picture, 2 for sound, 3 for both.
TEST_F(WizardMaker, MpegFrameRateAndStreamFollowTheSource) {
  struct {
    dec4 source;
    dec4 rate;
  } rates[] = {{239760, 299700}, {239700, 299700}, {299700, 299700}, {280000, 300000},
               {250000, 250000}, {150000, 240000}};
  for (const auto& r : rates) {
    g_media.src_frame_rate = r.source;
    wiz_make_mpeg();
    EXPECT_EQ(g_curr_setting.video_frame_rate(), r.rate) << r.source;
  }
  EXPECT_EQ(g_curr_setting.mpeg_stream_type(), 3);
  // has_visual stays 1 here, so the result of 1 shows that the stream type follows has_visual and
  // not has_video.
  g_media.has_video = g_media.has_sound = 0;  // text only: visual without a video track
  wiz_make_mpeg();
  EXPECT_EQ(g_curr_setting.mpeg_stream_type(), 1);
  g_media.has_visual = 0;
  wiz_make_mpeg();
  EXPECT_EQ(g_curr_setting.mpeg_stream_type(), 2);
}

TEST_F(WizardMaker, DiscWithOnlyTheFirstAimTakesSorensonWithoutAVideoRate) {
  g_wizard_answers.answer_p3[0] = 1;
  g_wizard_answers.answer_p3[1] = g_wizard_answers.answer_p3[2] = 0;
  struct {
    int16_t answer_p5;
    float total;
    uint8_t stereo;
  } rows[] = {{0, 92160, 0}, {1, 92160, 0}, {2, 153600, 1}};
  for (const auto& r : rows) {
    set_curr_deflt();
    // Read after the reset, so this is the default rate. The Sorenson path has to leave it alone,
    // unlike the other disc paths, which write what the sound leaves over.
    const uint32_t rate_before = g_curr_setting.video_data_rate();
    g_wizard_answers.answer_p5 = r.answer_p5;
    wiz_make_qt_disc();
    EXPECT_EQ(g_curr_setting.video_codec(), FOUR_CC("SVQ1"));
    EXPECT_FLOAT_EQ(g_wizard_settings.total_datarate, r.total);
    EXPECT_EQ(g_curr_setting.audio_stereo(), r.stereo);
    EXPECT_EQ(g_curr_setting.video_data_rate(), rate_before);
    EXPECT_FLOAT_EQ(fps_of(g_curr_setting), 15);  // 25 snapped for a 29.97 source
    // Five seconds of frames between key frames: 15 x 5.
    EXPECT_EQ(g_curr_setting.keyframe_interval(), 75u);
  }
}

TEST_F(WizardMaker, DiscSoundShrinksToItsBudget) {
  // A 22,050 Hz stereo source on the slowest disc with less sound: the budget is 10%
  // of 92,160. IMA at 22,050 Hz stereo is 22,050 B/s; mono is 11,025, still over;
  // 11,025 Hz mono gives 5,512.
  g_media.snd_rate = 22050;
  g_wizard_answers.answer_p3[0] = 0;
  g_wizard_answers.answer_p3[2] = 1;
  g_wizard_answers.answer_p5 = 0;
  // The reset may have left choices on this page; the test needs choice 1 alone.
  clear(21);
  choose(21, {1});
  g_audio_job.format_has_audio = true;
  wiz_make_qt_disc();
  EXPECT_FLOAT_EQ(g_wizard_settings.total_datarate, 92160);
  EXPECT_EQ(g_curr_setting.audio_stereo(), 0);
  EXPECT_EQ(g_curr_setting.audio_rate() >> 16, 11025u);
  EXPECT_FLOAT_EQ(g_wizard_settings.audio_datarate, 5512);
  // The picture gets what the sound really uses up, not what it was allowed: 92,160 - 5,512 =
  // 86,648, although the sound budget was 9,216. The 5,512 is 11,025 x 2 / 4 with the half byte
  // dropped.
  EXPECT_EQ(g_curr_setting.video_data_rate(), uint32_t(92160 - 5512));
  EXPECT_EQ(g_curr_setting.video_frame_rate(), int_to_dec4(10));
  EXPECT_EQ(g_curr_setting.keyframe_interval(), 3u);
  const Point stored = g_curr_setting.stored_size();
  EXPECT_EQ(stored.h, 320);
  EXPECT_EQ(stored.v, 240);

  // A budget the stereo sound fits keeps it.
  g_media.snd_rate = 44100;
  g_wizard_answers.answer_p3[2] = 0;
  g_wizard_answers.answer_p3[1] = 1;
  g_wizard_answers.answer_p5 = 2;
  // Choice 1 from the first half would otherwise stay ticked and keep the sound budget small.
  clear(21);
  choose(21, {0});
  wiz_make_qt_disc();
  // The setting was not reset after the first half, which left it mono, so the maker itself has to
  // turn stereo back on.
  EXPECT_EQ(g_curr_setting.audio_stereo(), 1);
  EXPECT_EQ(g_curr_setting.audio_rate() >> 16, 22050u);  // at most 22,050 Hz for these aims
}

TEST_F(WizardMaker, DiscRateTableAndAviChoice) {
  // The third column is reached only with the first aim alone, which is Sorenson
  // unless the output is AVI.
  struct {
    int16_t p2, p5;
    uint8_t b, c, avi;
    float total;
  } rows[] = {{2, 1, 0, 1, 0, 307200}, {0, 3, 1, 0, 0, 512000}, {3, 1, 0, 0, 1, 921600},
              {0, 0, 0, 1, 0, 92160},  {0, 2, 1, 0, 0, 358400}, {0, 1, 0, 0, 1, 245760},
              {0, 1, 0, 0, 0, 92160}};
  // The last two rows give the same answers except for AVI: with it the total is 245,760 from the
  // table, without it the Sorenson path's 92,160.
  for (const auto& r : rows) {
    set_curr_deflt();
    g_wizard_answers.answer_p2 = r.p2;
    g_wizard_answers.answer_p5 = r.p5;
    g_wizard_answers.answer_p3[0] = 1;
    g_wizard_answers.answer_p3[1] = r.b;
    g_wizard_answers.answer_p3[2] = r.c;
    g_wizard_answers.answer_p14_2 = r.avi;
    wiz_make_qt_disc();
    EXPECT_FLOAT_EQ(g_wizard_settings.total_datarate, r.total) << r.p2 << " " << r.p5;
  }
  // The other answers are still those of the last row, the first aim alone, so this one change
  // turns the Sorenson result into Cinepak in an AVI.
  g_wizard_answers.answer_p14_2 = 1;
  wiz_make_qt_disc();
  EXPECT_EQ(g_curr_setting.output_format(), 9);
  EXPECT_EQ(g_curr_setting.avi_fourcc(), FOUR_CC("cvid"));
  EXPECT_TRUE(setting_enabled(5, 21));
  // A tall source is deinterlaced.
  g_media.src_height = 480;
  wiz_make_qt_disc();
  EXPECT_EQ(g_curr_setting.deinterlace_mode(), 1);
  EXPECT_TRUE(setting_enabled(3, 5));
}

TEST_F(WizardMaker, WebJpegBlackAndWhiteSample) {
  g_wizard_answers.answer_p2 = 1;
  g_wizard_answers.delivery = 0;
  choose(18, {2});
  g_wizard_settings.codec_letter = 'J';
  g_wizard_settings.sample_quality = -0.1f;
  g_wizard_settings.sample_width = 160;
  wiz_make_web();
  const setting_record& s = g_curr_setting;
  EXPECT_EQ(s.video_codec(), FOUR_CC("jpeg"));
  // QuickTime counts gray depths from 32 upwards, so 40 is 8-bit gray.
  EXPECT_EQ(s.video_depth(), 40);
  EXPECT_EQ(s.spatial_quality(), 0u);
  EXPECT_FLOAT_EQ(fps_of(s), 15);
  EXPECT_EQ(s.video_fixed_durations(), 1);
  EXPECT_EQ(s.output_size().h, 160);
  EXPECT_EQ(s.output_size().v, 120);
  EXPECT_EQ(s.alt_connection_speed(), 4u);
  EXPECT_EQ(s.alt_quality(), 6u);
  EXPECT_EQ(s.comp_mode(), 1);
  EXPECT_EQ(s.file_extension(), ".mov");
}

// For codec letter 'C' the sample quality is a frame rate, where for 'J' it was a picture quality:
// the 7.5 set here comes back as 7.5 fps. The key frame interval is cut to a whole number, 37 from
// 37.5.
TEST_F(WizardMaker, WebPlaybackChoicesReachTheWebPage) {
  g_wizard_answers.answer_p2 = 1;
  choose(18, {1});
  clear(22);
  choose(22, {7, 8});
  g_wizard_settings.codec_letter = 'C';
  g_wizard_settings.sample_quality = 7.5f;
  wiz_make_web();
  const setting_record& s = g_curr_setting;
  EXPECT_EQ(s.html_controller(), 0);
  EXPECT_EQ(s.html_autoplay(), 1);
  EXPECT_EQ(s.html_loop(), 1);
  EXPECT_EQ(s.video_codec(), FOUR_CC("cvid"));
  EXPECT_FLOAT_EQ(fps_of(s), 7.5f);
  EXPECT_EQ(s.keyframe_interval(), uint32_t(7.5f * 5));
  EXPECT_EQ(s.output_size().h, 192);  // no size sample chosen
}

TEST_F(WizardMaker, RealMediaSureStreamAudiences) {
  // A count above zero stands for an installed RealAudio engine; with zero the sound codec fields
  // are not written.
  g_ra_codec_count = 5;
  g_vid_job.video_active = 1;
  g_audio_job.output_has_audio = true;
  choose(16, {0, 4});
  clear(19);
  choose(19, {5});  // music
  wiz_make_realmedia();
  const setting_record& s = g_curr_setting;
  EXPECT_EQ(s.output_format(), 2);
  EXPECT_EQ(s.rm_player_level(), 6);
  EXPECT_EQ(s.rm_stream_flags(), 3);
  EXPECT_EQ(s.rm_surestream(), 1);
  // One bit for each audience: 0x21 is bits 0 and 5. The second one comes from choice 4 on the
  // page, so choice numbers and audience numbers are not the same.
  EXPECT_EQ(uint8_t(s.rm_audiences()), 0x21);
  // Audience 0: 37.5% of 20,000 bits is music at 7,500: 'cook' 8 at 6,000.
  EXPECT_EQ(s.ra_codec_per_audience(0), FOUR_CC("cook"));
  EXPECT_EQ(s.ra_flavor_per_audience(0), 8u);
  // The audience figure is the picture's share in kilobits, after the codec's real rate is taken
  // off: 14 here, and 224 for audience 5, where 37.5% of 320,000 allows 120,000 but the codec uses
  // 96,000.
  EXPECT_EQ(s.rm_audience_kbps(0), uint32_t((20000 - 6000) / 1000));
  // Audience 5 (320,000 bits, stereo music over 44,000) keeps the last size.
  EXPECT_EQ(s.ra_codec_per_audience(5), FOUR_CC("cook"));
  EXPECT_EQ(s.ra_flavor_per_audience(5), 13u);
  EXPECT_EQ(s.rm_audience_kbps(5), uint32_t((320000 - 96000) / 1000));
  EXPECT_EQ(s.output_size().h, 320);
  EXPECT_GE(s.rm_audience_fps(5), 1u);
}

// The rate goes in as the most the sound may use and comes back as what the chosen codec really
// uses, which in each row is lower: 7,999 drops to 6,000. Speech takes 'sipr' at the two low
// rates, but at 70,000 it moves to 'cook' as well.
TEST_F(WizardMaker, RealAudioCodecForARate) {
  struct {
    float bits;
    bool stereo, music;
    OSType codec;
    uint32_t flavour;
    float rate;
  } rows[] = {{50000, true, true, FOUR_CC("cook"), 11, 44000},
              {50000, false, true, FOUR_CC("cook"), 5, 44000},
              {120000, true, true, FOUR_CC("cook"), 13, 96000},
              {7000, false, false, FOUR_CC("sipr"), 0, 6500},
              {20000, false, false, FOUR_CC("sipr"), 3, 16000},
              {70000, true, false, FOUR_CC("cook"), 14, 64000},
              {7999, true, true, FOUR_CC("cook"), 8, 6000}};
  for (const auto& r : rows) {
    float bits = r.bits;
    OSType codec = 0;
    // Starts at a flavour no row expects, so a call that failed to write it would show.
    uint32_t flavour = 99;
    wiz_ra_codec_for_rate(&bits, r.stereo, r.music, &codec, &flavour);
    EXPECT_EQ(codec, r.codec) << r.bits;
    EXPECT_EQ(flavour, r.flavour) << r.bits;
    EXPECT_FLOAT_EQ(bits, r.rate) << r.bits;
  }
}

TEST_F(WizardMaker, RealMediaWithoutSoundOrEngine) {
  g_ra_codec_count = 5;
  g_media.has_sound = 0;
  g_vid_job.video_active = 1;
  g_audio_job.output_has_audio = false;
  choose(15, {1});  // single stream
  g_wizard_settings.total_datarate = 1000;
  wiz_make_realmedia();
  EXPECT_EQ(g_curr_setting.rm_stream_flags(), 2);
  EXPECT_FLOAT_EQ(g_wizard_settings.audio_datarate, 0);
  // The whole 1,000 bytes are picture, under 4 frames a second even at 160 x 120: a
  // slide show of 192 x 144 at half a frame a second.
  EXPECT_FLOAT_EQ(fps_of(g_curr_setting), 0.5f);
  EXPECT_EQ(g_curr_setting.output_size().h, 192);

  // Without the engine the codec fields keep their defaults.
  g_ra_codec_count = 0;
  // The run above may have written sound fields, so the defaults are restored before the codec is
  // noted.
  set_curr_deflt();
  const OSType before = g_curr_setting.ra_codec();
  // Sound is put back so that the missing engine is the one reason left for the codec to stay as
  // it was.
  g_media.has_sound = 1;
  wiz_ra_single_audio();
  EXPECT_EQ(g_curr_setting.ra_codec(), before);
}

TEST_F(WizardMaker, WindowsMediaTwoStreamsTakeTheSlowestAndFastestRates) {
  clear(26);
  choose(26, {0});
  clear(27);
  choose(27, {1, 3});
  clear(28);
  choose(28, {4});  // speech
  wiz_make_windows_media();
  const setting_record& s = g_curr_setting;
  EXPECT_EQ(s.output_format(), 8);
  EXPECT_EQ(s.video_codec(), FOUR_CC("MP42"));
  EXPECT_EQ(s.avi_fourcc(), FOUR_CC("MP42"));
  // 20% of 5,120 is 1,024: low-rate speech at 805 bytes.
  EXPECT_EQ(s.audio_wave_format(), 304u);
  EXPECT_EQ(s.audio_bit_rate(), 8u * 805);
  // One sound track serves both streams, sized from the slower one, so the same 805 bytes come off
  // each: 4,315 are left for the picture in the slow stream and 19,675 in the fast one.
  EXPECT_EQ(s.video_data_rate(), 5120u - 805);
  EXPECT_EQ(s.s2_data_rate(), 20480u - 805);
  EXPECT_TRUE(setting_enabled(2, 14));
  EXPECT_EQ(s.asf_video_mode(), 2);
  // One key frame a second, with the frame rate cut to a whole number.
  EXPECT_EQ(s.keyframe_interval(), uint32_t(dec4_to_int(s.video_frame_rate())));
}

TEST_F(WizardMaker, WindowsMediaMusicTakesAVoxwareFlavour) {
  clear(27);
  choose(27, {4});
  clear(28);
  choose(28, {5});
  wiz_make_windows_media();
  // 37.5% of 40,960 is 15,360 bytes of stereo music at 44.1 kHz.
  EXPECT_EQ(g_curr_setting.audio_codec(), FOUR_CC("VOXy"));
  EXPECT_EQ(g_curr_setting.audio_wave_format(), 117u);
  // A single speed needs no second stream, so the switch that two speeds turn on stays off.
  EXPECT_FALSE(setting_enabled(2, 14));
}

TEST_F(WizardMaker, StillImagePath) {
  // Rect runs top, left, bottom, right and Point has the vertical value first, so both of these
  // describe a picture 640 wide and 480 high.
  g_crop_rect = Rect{0, 0, 480, 640};
  g_vid_job.src_size = Point{480, 640};
  g_media.src_height = 480;
  g_media.src_width = 640;
  // Filled by position: 4 is checked below as the enhance count, 60 as the quality in percent and
  // 64 as the number of palette colours.
  g_wizard_still = {4, 50, 60, 64};
  clear(23);
  choose(23, {3});
  wiz_make_still();
  EXPECT_EQ(g_curr_setting.output_format(), 101);
  EXPECT_EQ(g_curr_setting.output_size().h, 320);
  EXPECT_EQ(g_curr_setting.output_size().v, 240);
  // Percent is turned into a scale of 1,024 in whole numbers: 60 gives 614.
  EXPECT_EQ(g_curr_setting.spatial_quality(), uint32_t(60 * 1024 / 100));
  EXPECT_EQ(g_curr_setting.enhance_still(), 1);
  EXPECT_EQ(g_curr_setting.enhance_count(), 4);
  EXPECT_EQ(g_curr_setting.file_extension(), ".jpg");
  // Choice 3 is still ticked, so this also shows that choice 1 wins when both are set.
  choose(23, {1});
  wiz_make_still();
  EXPECT_EQ(g_curr_setting.output_format(), 102);
  EXPECT_EQ(g_curr_setting.palette_colors(), 64);
  EXPECT_EQ(g_curr_setting.palette_mode(), 4);
  EXPECT_TRUE(setting_enabled(3, 12));
  EXPECT_EQ(g_curr_setting.file_extension(), ".gif");
}

TEST_F(WizardMaker, CommonOptionsFadesAndFilters) {
  clear(22);
  choose(22, {0, 1, 3, 4});
  clear(21);
  choose(21, {6});
  // Called without any of the format makers, so none of their steps can have set the fields
  // checked below.
  wiz_apply_options();
  const setting_record& s = g_curr_setting;
  EXPECT_TRUE(setting_enabled(9, 1));
  EXPECT_EQ(s.vfade_in_kind(), 1);  // choice 4 is tested last and wins
  EXPECT_EQ(s.vfade_in_secs(), kDec4One);
  EXPECT_TRUE(setting_enabled(9, 2));
  EXPECT_EQ(s.afade_out(), 1);
  EXPECT_EQ(s.volume_mode(), 2);
  EXPECT_EQ(s.nr_mode(), 2);
  EXPECT_EQ(s.scale_method(), 1);
  EXPECT_FALSE(setting_enabled(1, 10));
}

TEST_F(WizardMaker, NamesAreNumberedAndNeverTakeAnExistingSetting) {
  // The counter holds the last number given out. After 50 the numbers start again at 1, which is
  // how the second call comes to try "Wizard #1", finds it taken and stops at 2.
  g_prefs.wizard_name_counter = 49;
  char name[kSettingNameMax + 1];
  wiz_unique_name(name);
  EXPECT_STREQ(name, "Wizard #50");
  // "Wizard #1" is a setting of an earlier interview: the next name is taken.
  settings_open_or_create(kWizardSettingsFolder, "Wizard #1");
  settings_save_named("Wizard #1");
  wiz_unique_name(name);
  EXPECT_STREQ(name, "Wizard #2");
  EXPECT_EQ(g_prefs.wizard_name_counter, 2);
}

TEST_F(WizardMaker, FinishSavesTheSettingInTheWizardFolder) {
  g_wizard_answers.answer_p2 = 0;
  g_wizard_answers.answer_p5 = 1;
  wiz_make_setting(true);
  EXPECT_STREQ(g_wizard_setting_name, "Wizard #1");
  EXPECT_STREQ(g_settings.curr_setting_name, "Wizard #1");
  EXPECT_TRUE(std::filesystem::exists(wizard_folder() + "/Wizard #1"));
  EXPECT_TRUE(g_settings.settings_saved);
  // The same interview made again writes the same file.
  wiz_make_setting(true);
  // Asking for a new unique name would give "Wizard #2", since the first file now exists; the name
  // already given to this interview is kept instead.
  EXPECT_STREQ(g_wizard_setting_name, "Wizard #1");
}

TEST_F(WizardMaker, WindowsMediaHonoursTheSaveFlag) {
  g_wizard_answers.delivery = 2;
  clear(27);
  choose(27, {2});
  // The run without saving has to come first, because the later one sets settings_saved and
  // nothing here puts it back.
  wiz_make_setting(false);
  EXPECT_EQ(g_curr_setting.output_format(), 8);
  EXPECT_FALSE(g_settings.settings_saved);
  wiz_make_setting(true);
  EXPECT_TRUE(g_settings.settings_saved);
}

TEST_F(WizardMaker, SummaryEditsAreCarriedIntoTheSetting) {
  g_wizard_answers.answer_p2 = 0;
  // The summary starts as a copy of the current setting, so the three fields edited below are its
  // only differences. It counts once summary_shown is set.
  g_wizard_summary = g_curr_setting;
  g_wizard_summary.set_video_codec(FOUR_CC("jpeg"));
  g_wizard_summary.set_output_size(Point{96, 128});
  g_wizard_summary.set_audio_rate(22050u << 16);
  g_wizard_settings.summary_shown = 1;
  wiz_make_setting(false);
  EXPECT_EQ(g_curr_setting.video_codec(), FOUR_CC("jpeg"));
  EXPECT_EQ(g_curr_setting.output_size().h, 128);
  EXPECT_EQ(g_curr_setting.audio_rate() >> 16, 22050u);
}

TEST_F(WizardMaker, AlternatesForQuickTimeFourAndThree) {
  g_have_qdm2 = 1;
  g_wizard_answers.answer_p2 = 1;
  g_wizard_answers.delivery = 0;
  // Kept equal to the number of speeds chosen on page 18 below.
  g_wizard_answers.page18_count = 2;
  clear(17);
  choose(18, {1, 4});
  wiz_make_setting(true);
  ASSERT_TRUE(std::filesystem::exists(wizard_folder() + "/Wizard #1"));
  ASSERT_TRUE(std::filesystem::exists(wizard_folder() + "/Wizard #2"));
  ASSERT_EQ(settings_load_named("Wizard #1"), noErr);
  EXPECT_EQ(g_curr_setting.alt_quicktime_version(), 4u);
  EXPECT_EQ(g_curr_setting.alt_connection_speed(), 3u);
  EXPECT_EQ(g_curr_setting.video_codec(), FOUR_CC("SVQ1"));
  // Taken before the next load, which overwrites g_curr_setting with the other alternate.
  const uint32_t rate4 = g_curr_setting.video_data_rate();
  ASSERT_EQ(settings_load_named("Wizard #2"), noErr);
  EXPECT_EQ(g_curr_setting.alt_quicktime_version(), 3u);
  EXPECT_EQ(g_curr_setting.alt_connection_speed(), 3u);
  // Same total; the version-3 alternate's sound is PureVoice as well (no QDesign Music 1).
  EXPECT_EQ(g_curr_setting.audio_codec(), FOUR_CC("Qclp"));
  EXPECT_GT(rate4, 0u);
}

TEST_F(WizardMaker, DataFileIsFoundBesideTheProgramAndMayNotLeaveItsFolder) {
  namespace fs = std::filesystem;
  const std::string data = dir.program() + "/" + kWizardDataFolder + "/Talking";
  fs::create_directories(data);
  // One byte is enough, as the lookup checks that the file is there and not that it is a movie.
  std::ofstream(data + "/C160_150.mov") << "x";
  FSSpec spec{};
  EXPECT_EQ(wiz_find_data_file("Talking:C160_150.mov", &spec), noErr);
  EXPECT_EQ(wiz_find_data_file("", &spec), -1);
  // Colons separate folders, so this name climbs out of the data folder. It is refused with -1,
  // like the empty name, and neither refusal raises an alert.
  EXPECT_EQ(wiz_find_data_file("Talking:..:..:Brixel 4.0 Prefs", &spec), -1);
  EXPECT_TRUE(g_alerts.empty());
  EXPECT_NE(wiz_find_data_file("Action:none.mov", &spec), noErr);
  EXPECT_NE(wiz_find_data_file("Action:none.mov", &spec), noErr);
  EXPECT_EQ(g_alerts, std::vector<SInt16>{kMsgWizardDataMissing});  // once a run
  // Calling this again lets the missing-file alert appear once more.
  wiz_init_strings();
  EXPECT_NE(wiz_find_data_file("Action:none.mov", &spec), noErr);
  EXPECT_EQ(g_alerts.size(), 2u);
}

}  // namespace
