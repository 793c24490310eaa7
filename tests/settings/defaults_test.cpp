// The built-in settings: a first start fills the settings folder, and a sample of
// the settings read back from their files equals the defaults changed only as
// their tables say.
#include <map>
#include <set>

#include "defaults_fixture.h"
#include "platform/toolbox/memory.h"
#include "settings/deflt.h"
#include "settings/settings_file.h"

namespace {

// Sample rates are stored as 16.16 fixed point. The argument is unsigned because 48000 << 16 would
// not fit a signed 32-bit value.
constexpr uint32_t hz(uint32_t v) { return v << 16; }
// Frame rates are stored in ten-thousandths: 7.5 becomes 75000. Adding 0.5 makes the cast round
// instead of cutting off, which is right for values from zero up.
constexpr int32_t dec4(double v) { return int32_t(v * 10000 + 0.5); }
// Takes the width first, while Point stores the vertical part first: wh(192, 144) gives {144,
// 192}.
constexpr Point wh(int w, int h) { return Point{int16_t(h), int16_t(w)}; }

// Writes the whole set of built-in settings afresh for each test, so a test may change the files
// without affecting another.
class BuiltInSettings : public SettingsFolderTest {
 protected:
  void SetUp() override {
    SettingsFolderTest::SetUp();
    // A fatal failure here keeps the test body from running on a half-filled folder.
    ASSERT_EQ(settings_make_defaults(), 0);
  }
  // Reads the named setting into g_curr_setting.
  void load(const char* name) {
    // The assertion leaves only this helper. After a failed read the calling test goes on with
    // whatever g_curr_setting held before.
    ASSERT_EQ(settings_read_curr_file(name, kReadFromSettingsFolder), 0) << name;
  }
};

TEST_F(BuiltInSettings, CensusByFolder) {
  const std::map<std::string, int> expected = {
      {"Windows Media - Streaming", 4},
      {"Windows Media - WWW", 3},
      {"AVI", 5},
      {"QuickTime CD-ROM", 5},
      {"QuickTime CD-ROM/QT2 compatible", 3},
      {"QuickTime Misc", 1},
      {"QuickTime Misc/Comp audio, copy video", 2},
      {"QuickTime Stream. Audio", 4},
      {"QuickTime Streaming", 6},
      {"QuickTime WWW", 9},
      {"QuickTime WWW/QT2 compatible1", 2},
      {"QuickTime WWW/QT3 compatible", 7},
      {"QuickTime WWW Audio", 5},
      {"QuickTime WWW Audio/QT2 compatible2", 1},
      {"QuickTime WWW Audio/QT3 compatible1", 5},
      {"Lossless Conversion", 3},
      {"RealVideo - Web Audio", 13},
      {"RealVideo - Web Movie", 10},
      {"DV", 2},
      {"Sound", 9},
      {"Still Image", 8},
      {"MP3", 3},
      {"MPEG", 4},
  };
  std::map<std::string, int> counted;
  std::set<std::string> names;
  int top_level = 0;
  for (const auto& [dir_name, leaf] : setting_files(folder())) {
    // insert reports false for a name already seen. Settings are loaded by their bare name without
    // a folder, so a name must be unique across the folders.
    EXPECT_TRUE(names.insert(leaf).second) << "two settings named " << leaf;
    // An empty folder name means the settings folder itself, where nothing but Untitled belongs.
    if (dir_name.empty()) {
      EXPECT_EQ(leaf, "Untitled");
      ++top_level;
    } else {
      ++counted[dir_name];
    }
  }
  EXPECT_EQ(top_level, 1);
  EXPECT_EQ(counted, expected);
  int total = 0;
  for (const auto& [_, n] : counted) total += n;
  // The 114 settings in group folders and Untitled make the 115 files that the first start is
  // expected to leave.
  EXPECT_EQ(total, 114);
  // Checks the table above rather than the program: a folder entered twice there would silently
  // merge in the map.
  EXPECT_EQ(expected.size(), 23u);
  EXPECT_TRUE(g_defaults_reports.empty());
}

TEST_F(BuiltInSettings, CensusByOutputFormat) {
  std::map<int, int> formats;
  for (const auto& [dir_name, leaf] : setting_files(folder())) {
    // Untitled is left out, so the counts by format add up to 114 as the counts by folder do.
    if (dir_name.empty()) continue;
    load(leaf.c_str());
    ++formats[g_curr_setting.output_format()];
  }
  const std::map<int, int> expected = {{1, 50}, {2, 23}, {6, 19}, {8, 8}, {9, 6},
                                       {101, 3}, {102, 2}, {104, 1}, {105, 2}};
  EXPECT_EQ(formats, expected);
}

TEST_F(BuiltInSettings, EndsWithUntitledDefaultsAsTheCurrentSetting) {
  EXPECT_STREQ(g_settings.curr_setting_name, "Untitled");
  EXPECT_STREQ(g_prefs.last_setting_name, "Untitled");
  EXPECT_EQ(fspath_of(g_settings.curr_setting_file), folder() + "/Untitled");
  setting_record d;
  setting_record_defaults(d);
  EXPECT_TRUE(g_curr_setting == d);
  // Writing the settings leaves the catalogue empty. settings_init builds it afterwards, so names
  // cannot be looked up in it at this point.
  EXPECT_EQ(g_settings.catalogue.count, 0);
  // The same comparison once more through the file: the first one only covers the setting in
  // memory.
  load("Untitled");
  EXPECT_TRUE(g_curr_setting == d);
}

// The lines common to a whole group of the tables.
void web_audio_common(setting_record& s) {
  // Audio settings carry a full set of video values too. The cases that call this switch the video
  // panel (2, 2) off instead of clearing them, so these values must still be in the file.
  s.set_output_size(wh(192, 144));
  s.set_resolution_mode(3);
  s.set_volume_mode(2);
  s.set_video_codec(FOUR_CC("SVQ1"));
  s.set_video_codec_maker(FOUR_CC("SVis"));
  s.set_video_data_rate(10240);
  // Twice the data rate here, but that is no general rule: QT4-WWW movie (med) has the same 20480
  // with a data rate of 30720.
  s.set_vbr_param(20480);
  s.set_video_frame_rate(dec4(7.5));
  s.set_keyframe_interval(150);
  s.set_comp_mode(4);
}
void windows_media_common(setting_record& s) {
  // The video codec is stored twice, as video_codec and as avi_fourcc, and the two must agree
  // here. Wave format 117 is the one the Voxware helper writes, and the cases that call this pick
  // VOX codecs.
  s.set_output_format(8);
  s.set_file_extension(".asf");
  s.set_audio_wave_format(117);
  s.set_video_codec(FOUR_CC("MP42"));
  s.set_video_codec_maker(FOUR_CC("MSFT"));
  s.set_avi_fourcc(FOUR_CC("MP42"));
  s.set_s2_codec_maker(FOUR_CC("MSFT"));
}

// The state a panel must have, not a toggle: on is 0 or 1 and replaces the default for that group
// and panel.
struct panel_change {
  uint8_t group, panel, on;
};

struct expected_setting {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything. Calls run in
  // order, so a value set after a common part replaces the one from there.
  void (*change)(setting_record& s);  // the table's values, on the defaults
  std::vector<panel_change> panels;   // relative to the default panels
};

// Each setting's record differs from the defaults exactly in the table's fields,
// and its panels from the default panels exactly in the listed switches.
TEST_F(BuiltInSettings, SettingsFieldByField) {
  const std::vector<expected_setting> cases = {
      {"ASF Stream-28.8K",
       [](setting_record& s) {
         windows_media_common(s);
         s.set_output_size(wh(128, 96));
         s.set_audio_codec(FOUR_CC("VOXi"));
         s.set_audio_rate(hz(8000));
         s.set_audio_bit_rate(6000);
         s.set_video_data_rate(2048);
         s.set_video_frame_rate(dec4(5));
         s.set_keyframe_interval(25);
         s.set_s2_data_rate(4096);
       },
       {}},
      {"ASF Stream-LAN-Cable",
       [](setting_record& s) {
         // Rate, stereo and bit rate are those the codec helper fixes for VOXw. No output size is
         // set, so the default size must be found in the file.
         windows_media_common(s);
         s.set_audio_codec(FOUR_CC("VOXw"));
         s.set_audio_rate(hz(22050));
         s.set_audio_stereo(1);
         s.set_audio_bit_rate(48064);
         s.set_video_data_rate(30720);
         s.set_keyframe_interval(75);
         s.set_s2_data_rate(32768);
       },
       {{2, 14, 1}, {7, 21, 1}}},
      {"AVI-4X CDROM, Indeo 5",
       [](setting_record& s) {
         s.set_output_format(9);
         s.set_file_extension(".avi");
         s.set_audio_codec(FOUR_CC("NONE"));
         s.set_audio_rate(hz(22050));
         s.set_video_data_rate(266240);
         s.set_keyframe_interval(75);
         // The codec goes into avi_fourcc alone; video_codec must keep its default, or the
         // comparison fails.
         s.set_avi_fourcc(FOUR_CC("IV50"));
       },
       {}},
      {"QT-CDROM, Sorenson hi-end",
       [](setting_record& s) {
         s.set_alt_quality(7);
         s.set_output_size(wh(640, 480));
         s.set_resolution_mode(3);
         s.set_audio_rate(hz(44100));
         s.set_video_codec(FOUR_CC("SVQ1"));
         s.set_video_codec_maker(FOUR_CC("SVis"));
         s.set_video_data_rate(122880);
         s.set_vbr_param(245760);
         s.set_video_frame_rate(dec4(30));
         s.set_keyframe_interval(150);
         s.set_comp_mode(4);
       },
       {{10, 4, 1}}},
      {"Flatten only", [](setting_record&) {}, {{2, 1, 1}}},
      {"Convert to QuickTime", [](setting_record&) {}, {{2, 1, 1}}},
      {"QDesign audio, copy video",
       [](setting_record& s) {
         // Mode 1 copies the video track unprocessed, so no video codec or rate appears among the
         // changes.
         s.set_track_mode_video(1);
         s.set_track_mode_mpeg(1);
         s.set_audio_rate(hz(22050));
         s.set_audio_codec(FOUR_CC("QDMC"));
         s.set_volume_mode(2);
         s.set_audio_bit_rate(24000);
       },
       {}},
      {"QTS audio-ISDN",
       [](setting_record& s) {
         s.set_alt_quicktime_version(4);
         web_audio_common(s);
         s.set_alt_connection_speed(4);
         s.set_alt_quality(7);
         s.set_audio_codec(FOUR_CC("QDM2"));
         s.set_audio_rate(hz(44100));
         s.set_audio_stereo(1);
         s.set_audio_bit_rate(80000);
       },
       {{1, 7, 1}, {2, 2, 0}, {6, 5, 1}, {10, 1, 1}, {10, 4, 1}, {10, 6, 1}}},
      {"QT4-WWW movie (med)",
       [](setting_record& s) {
         // Written out because web_audio_common does not fit: it would also set 192 x 144 and 7.5
         // frames a second, and this setting leaves both at their defaults.
         s.set_volume_mode(2);
         s.set_video_codec(FOUR_CC("SVQ1"));
         s.set_video_codec_maker(FOUR_CC("SVis"));
         s.set_vbr_param(20480);
         s.set_comp_mode(4);
         s.set_alt_quality(8);
         s.set_resolution_mode(3);
         s.set_audio_codec(FOUR_CC("QDM2"));
         s.set_audio_rate(hz(22050));
         s.set_audio_bit_rate(48000);
         s.set_video_data_rate(30720);
         s.set_keyframe_interval(150);
       },
       {{6, 5, 1}, {10, 1, 1}, {10, 4, 1}, {10, 6, 1}}},
      {"QT Still Fallback",
       [](setting_record& s) {
         s.set_alt_quality(1);
         s.set_output_format(105);
         s.set_file_extension(".qif");
         s.set_video_codec(FOUR_CC("jpeg"));
         s.set_spatial_quality(768);
       },
       {{10, 4, 1}, {10, 9, 1}}},
      {"QT2 WWW audio (IMA)", [](setting_record& s) { s.set_alt_quality(1); },
       {{1, 8, 0}, {2, 2, 0}, {10, 4, 1}}},
      {"QT3-14.4 (voice only)",
       [](setting_record& s) {
         web_audio_common(s);
         s.set_alt_quality(2);
         s.set_audio_codec(FOUR_CC("Qclp"));
         s.set_audio_bit_rate(10000);
         // Rate 1 selects the half-rate flavour, Hclp, when the codec's container is made.
         s.set_qclp_rate(1);
       },
       {{2, 2, 0}, {6, 5, 1}, {10, 1, 1}, {10, 4, 1}, {10, 6, 1}}},
      {"Convert to AVI",
       [](setting_record& s) {
         s.set_output_format(9);
         s.set_file_extension(".avi");
         s.set_video_data_rate(92160);
         s.set_video_frame_rate(dec4(10));
         s.set_audio_codec(FOUR_CC("NONE"));
         // The video is copied, yet the data rate of 92160 and the 10 frames a second above are
         // still stored and compared.
         s.set_track_mode_video(1);
         s.set_track_mode_audio(1);
       },
       {}},
      {"RM-Voice SureStream",
       [](setting_record& s) {
         s.set_output_format(2);
         s.set_file_extension(".rm");
         s.set_rm_stream_flags(1);
         s.set_rm_audiences(19);
         s.set_ra_codec(FOUR_CC("cook"));
         s.set_ra_codec_flavor(13);
         const OSType sipr = FOUR_CC("sipr"), cook = FOUR_CC("cook");
         const std::pair<OSType, uint32_t> pairs[6] = {{sipr, 1}, {sipr, 3}, {sipr, 3},
                                                       {cook, 7}, {cook, 5}, {cook, 14}};
         // Entry i belongs to audience i, so the order of the pairs is part of what is checked.
         // Audience 2, for instance, must have sipr with flavour 3.
         for (size_t i = 0; i < 6; ++i) {
           s.set_ra_codec_per_audience(i, pairs[i].first);
           s.set_ra_flavor_per_audience(i, pairs[i].second);
         }
       },
       {}},
      {"RM-28.8",
       [](setting_record& s) {
         s.set_output_format(2);
         s.set_file_extension(".rm");
         s.set_rm_stream_flags(1);
         // With SureStream off no values per audience are given, so those arrays must hold their
         // defaults.
         s.set_rm_surestream(0);
         s.set_ra_codec(FOUR_CC("cook"));
         s.set_ra_codec_flavor(2);
       },
       {}},
      {"RM-SureSteam Video music",
       [](setting_record& s) {
         s.set_output_format(2);
         s.set_file_extension(".rm");
         s.set_rv_option2(1);
         s.set_rm_audiences(22);
         s.set_output_size(wh(256, 192));
         s.set_ra_codec(FOUR_CC("sipr"));
         s.set_ra_codec_flavor(3);
         const OSType cook = FOUR_CC("cook");
         const uint32_t flavours[6] = {0, 1, 2, 4, 5, 11};
         // The arrays run in parallel with flavours. Audience 2 gets flavour 2, 40 kbps and 10
         // frames a second; a value added or moved in one array has to be matched in the others.
         const uint32_t kbps[6] = {18, 34, 40, 65, 120, 200}, fps[6] = {5, 5, 10, 15, 15, 30};
         for (size_t i = 0; i < 6; ++i) {
           s.set_ra_codec_per_audience(i, cook);
           s.set_ra_flavor_per_audience(i, flavours[i]);
           s.set_rm_audience_kbps(i, kbps[i]);
           s.set_rm_audience_fps(i, fps[i]);
         }
         s.set_video_data_rate(5120);
         s.set_video_frame_rate(dec4(7.5));
       },
       {{5, 21, 0}}},
      {"DV Stream (PAL)",
       [](setting_record& s) {
         // Format 6 is shared by the DV, AIFF, WAVE, BMP, MP3 and MPEG settings. The export
         // subtype tells them apart, so it has to be set along with the format.
         s.set_output_format(6);
         s.set_export_subtype(FOUR_CC("dvc!"));
         s.set_file_extension(".dv");
         s.set_export_image_flag(1);
         s.set_audio_rate(hz(48000));
         s.set_output_size(wh(720, 576));
         s.set_video_standard(2);
         s.set_pixel_aspect(9375);
       },
       {{3, 9, 0}}},
      {"AIFF (11kHz mono, 8bit)",
       [](setting_record& s) {
         // The sample rate is not listed, so it must be the default one; the WAV case below sets
         // its own.
         s.set_output_format(6);
         s.set_export_subtype(FOUR_CC("AIFF"));
         s.set_export_manufacturer(FOUR_CC("soun"));
         s.set_file_extension(".aif");
         s.set_audio_codec(FOUR_CC("NONE"));
         s.set_audio_sample_size(8);
       },
       {}},
      {"WAV (44khz stereo)",
       [](setting_record& s) {
         s.set_output_format(6);
         s.set_export_subtype(FOUR_CC("WAVE"));
         s.set_file_extension(".wav");
         s.set_audio_rate(hz(44100));
         s.set_audio_sample_size(8);
         s.set_audio_stereo(1);
       },
       {}},
      {"GIF (smaller)",
       [](setting_record& s) {
         s.set_output_format(102);
         s.set_file_extension(".gif");
         // The depth panel is not among the changes. The video preflight ignores a stored depth
         // whose panel is off, so this 256 does not become the depth of the frames.
         s.set_video_depth(256);
         s.set_palette_colors(64);
       },
       {{3, 2, 0}, {3, 9, 0}, {3, 12, 1}}},
      {"Enhanced Still from movie",
       [](setting_record& s) {
         s.set_output_format(101);
         s.set_file_extension(".jpg");
         s.set_enhance_still(1);
         s.set_enhance_count(5);
       },
       {{3, 2, 0}, {3, 14, 1}}},
      {"MP3 modem",
       [](setting_record& s) {
         s.set_output_format(6);
         s.set_export_subtype(FOUR_CC("Mp3 "));
         s.set_export_manufacturer(FOUR_CC("soun"));
         s.set_file_extension(".mp3");
         s.set_export_image_flag(1);
         s.set_audio_rate(hz(22050));
         s.set_audio_bit_rate(24000);
         // WritingThemAgainReplacesTheSameFiles edits this field to 7 and expects the built-in
         // value back.
         s.set_mp3_mode(1);
       },
       {}},
      {"MPEG 1x CD-ROM (PAL)",
       [](setting_record& s) {
         s.set_output_format(6);
         s.set_export_subtype(FOUR_CC("MPEG"));
         s.set_export_manufacturer(FOUR_CC("MPRt"));
         s.set_file_extension(".mpg");
         s.set_export_image_flag(1);
         s.set_export_opts_text("2 x CDROM");
         s.set_audio_rate(hz(44100));
         s.set_audio_stereo(1);
         s.set_audio_bit_rate(224000);
         s.set_output_size(wh(352, 288));
         s.set_video_standard(2);
         s.set_pixel_aspect(9157);
         s.set_video_data_rate(144000);
         s.set_video_frame_rate(dec4(25));
       },
       {}},
      {"QTS-28.8 Slideshow",
       [](setting_record& s) {
         s.set_alt_quicktime_version(4);
         s.set_resolution_mode(3);
         s.set_volume_mode(2);
         s.set_video_codec(FOUR_CC("SVQ1"));
         s.set_video_codec_maker(FOUR_CC("SVis"));
         s.set_vbr_param(20480);
         s.set_comp_mode(4);
         s.set_alt_connection_speed(2);
         s.set_alt_quality(2);
         s.set_output_size(wh(240, 180));
         s.set_audio_codec(FOUR_CC("Qclp"));
         s.set_audio_rate(hz(8000));
         s.set_qclp_rate(1);
         s.set_video_data_rate(1536);
         // dec4(0.5) is 5000, which is one frame every two seconds.
         s.set_video_frame_rate(dec4(0.5));
         s.set_keyframe_interval(50);
       },
       {{1, 7, 1}, {6, 5, 1}, {10, 1, 1}, {10, 4, 1}, {10, 6, 1}}},
      {"QT3-realtime LAN-Cable",
       [](setting_record& s) {
         s.set_volume_mode(2);
         s.set_video_codec(FOUR_CC("SVQ1"));
         s.set_video_codec_maker(FOUR_CC("SVis"));
         s.set_vbr_param(20480);
         s.set_comp_mode(4);
         s.set_alt_connection_speed(5);
         s.set_alt_quality(4);
         s.set_output_size(wh(240, 180));
         s.set_audio_codec(FOUR_CC("QDMC"));
         s.set_audio_rate(hz(22050));
         s.set_video_data_rate(22528);
         s.set_keyframe_interval(150);
       },
       {{6, 5, 1}, {10, 1, 1}, {10, 4, 1}, {10, 6, 1}}},
      {"QT4-28.8 (voice only)",
       [](setting_record& s) {
         web_audio_common(s);
         s.set_alt_connection_speed(2);
         s.set_alt_quality(2);
         // qclp_rate stays at its default, which selects the full-rate flavour, unlike the 14.4
         // case above that sets it to 1.
         s.set_audio_codec(FOUR_CC("Qclp"));
         s.set_audio_bit_rate(20000);
       },
       {{2, 2, 0}, {6, 5, 1}, {10, 1, 1}, {10, 4, 1}, {10, 6, 1}}},
      {"QT2 WWW movie (Cinepak)",
       [](setting_record& s) {
         // No video codec is set, so the codec in the file must be the default one.
         s.set_alt_quality(1);
         s.set_output_size(wh(160, 120));
         s.set_audio_rate(hz(8000));
         s.set_video_data_rate(16384);
         s.set_video_frame_rate(dec4(7.5));
         s.set_keyframe_interval(7);
       },
       {{10, 4, 1}}},
      {"QT2-4X CDROM, Cinepak",
       [](setting_record& s) {
         s.set_audio_rate(hz(22050));
         s.set_video_data_rate(307200);
       },
       {{1, 8, 0}}},
      {"Convert to ASF",
       [](setting_record& s) {
         // Has the same values as ASF Stream-28.8K, with the two track modes added at the end. A
         // change to the one table usually concerns the other.
         windows_media_common(s);
         s.set_output_size(wh(128, 96));
         s.set_audio_codec(FOUR_CC("VOXi"));
         s.set_audio_rate(hz(8000));
         s.set_audio_bit_rate(6000);
         s.set_video_data_rate(2048);
         s.set_video_frame_rate(dec4(5));
         s.set_keyframe_interval(25);
         s.set_s2_data_rate(4096);
         s.set_track_mode_video(1);
         s.set_track_mode_audio(1);
       },
       {}},
      {"ASF Web Movie (Big)",
       [](setting_record& s) {
         windows_media_common(s);
         s.set_audio_codec(FOUR_CC("VOXw"));
         s.set_audio_rate(hz(22050));
         s.set_audio_stereo(1);
         s.set_audio_bit_rate(48064);
         s.set_video_data_rate(51200);
         s.set_keyframe_interval(75);
         s.set_s2_data_rate(16384);
       },
       {{7, 21, 1}}},
      {"RM-realtime 28.8",
       [](setting_record& s) {
         s.set_output_format(2);
         s.set_file_extension(".rm");
         s.set_rv_option2(1);
         s.set_rm_surestream(0);
         s.set_output_size(wh(128, 96));
         s.set_video_data_rate(1843);
         s.set_video_frame_rate(dec4(5));
       },
       {}},
      {"RM-SureSteam Video voice",
       [](setting_record& s) {
         s.set_output_format(2);
         s.set_file_extension(".rm");
         s.set_rv_option2(1);
         s.set_rm_audiences(19);
         s.set_output_size(wh(192, 144));
         s.set_ra_codec(FOUR_CC("sipr"));
         s.set_ra_codec_flavor(3);
         const OSType sipr = FOUR_CC("sipr"), cook = FOUR_CC("cook");
         const std::pair<OSType, uint32_t> pairs[6] = {{sipr, 0}, {sipr, 1}, {sipr, 1},
                                                       {sipr, 3}, {cook, 7}, {cook, 5}};
         // The rates do not rise steadily: audience 1 has 38 and audience 2 has 35. They are
         // compared by position, so sorting them would break the match.
         const uint32_t kbps[6] = {18, 38, 35, 65, 80, 200}, fps[6] = {5, 10, 10, 15, 15, 30};
         for (size_t i = 0; i < 6; ++i) {
           s.set_ra_codec_per_audience(i, pairs[i].first);
           s.set_ra_flavor_per_audience(i, pairs[i].second);
           s.set_rm_audience_kbps(i, kbps[i]);
           s.set_rm_audience_fps(i, fps[i]);
         }
         s.set_video_data_rate(5120);
         s.set_video_frame_rate(dec4(7.5));
       },
       {{5, 21, 0}}},
      {"BMP",
       [](setting_record& s) {
         s.set_output_format(6);
         s.set_export_subtype(FOUR_CC("BMPf"));
         s.set_file_extension(".bmp");
       },
       {{3, 2, 0}, {3, 9, 0}}},
      {"PICT",
       [](setting_record& s) {
         // PICT has an output format of its own, so unlike BMP it needs no export subtype.
         s.set_output_format(104);
         s.set_file_extension(".pct");
         s.set_video_codec(FOUR_CC("jpeg"));
         s.set_spatial_quality(768);
       },
       {{3, 2, 0}, {3, 9, 0}}},
      {"AIFF (44kHz stereo, QDesign)",
       [](setting_record& s) {
         s.set_output_format(6);
         s.set_export_subtype(FOUR_CC("AIFF"));
         s.set_export_manufacturer(FOUR_CC("soun"));
         s.set_file_extension(".aif");
         s.set_audio_codec(FOUR_CC("QDMC"));
         s.set_audio_rate(hz(44100));
         s.set_audio_stereo(1);
         s.set_volume_mode(2);
       },
       {}},
  };

  // The default panel switches, then each case's changes.
  set_curr_deflt();
  // A copy, taken before the first load, because loading a setting replaces the switches in
  // g_panel_list.
  panel_list defaults = g_panel_list;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setting_record want;
    setting_record_defaults(want);
    // Starting from the defaults makes the check work both ways: a value missing from the file
    // fails, and so does one that the table does not list.
    c.change(want);
    load(c.name);
    // Goes through the fields one by one first, so that a failure names the field and the index
    // instead of just saying that two records differ.
    for (size_t f = 0; f < k_setting_field_count; ++f) {
      const auto& info = k_setting_fields[f];
      for (size_t i = 0; i < info.count; ++i) {
        // Array fields are stepped by stride, not by size, since their elements need not lie side
        // by side. Element 2 starts at offset + 2 * stride, and size bytes are compared there.
        size_t at = info.offset + i * info.stride;
        EXPECT_EQ(0, std::memcmp(want.bytes + at, g_curr_setting.bytes + at, info.size))
            << info.name << "[" << i << "]";
      }
    }
    // Catches what the loop cannot see, such as bytes between the fields.
    EXPECT_TRUE(want == g_curr_setting) << "a byte outside the named fields differs";

    std::map<std::pair<int, int>, int> want_panels, got_panels;
    // Entries with group 0 are unused slots. Keying by group and panel makes the order of the
    // entries irrelevant.
    for (const auto& e : defaults.entries)
      if (e.group) want_panels[{e.group, e.panel}] = e.enabled;
    for (const auto& p : c.panels) want_panels[{p.group, p.panel}] = p.on;
    for (const auto& e : g_panel_list.entries)
      if (e.group) got_panels[{e.group, e.panel}] = e.enabled;
    // operator[] adds a 0 for a panel the loaded list lacks, so a missing panel counts as switched
    // off.
    for (const auto& [key, on] : want_panels)
      EXPECT_EQ(got_panels[key], on) << "panel (" << key.first << "," << key.second << ")";
    // The other direction: a panel that is on in the file but not expected at all reads as 0 in
    // want_panels and fails. An unexpected panel that is off is let through.
    for (const auto& [key, on] : got_panels)
      if (on) EXPECT_EQ(want_panels[key], 1) << "panel (" << key.first << "," << key.second << ")";
  }
}

std::string container_of(Handle h) {
  // The marker keeps a missing handle apart from one that holds no bytes.
  return h ? std::string(*h, size_t(GetHandleSize(h))) : std::string("<none>");
}

TEST_F(BuiltInSettings, PureVoiceSettingsCarryTheirCodecSettings) {
  auto purevoice = [](const char* flavour) {
    // The length of 24 is given because the string would otherwise end at its first zero byte. The
    // literals are split so that the f of frma is not read as another digit of \x0c.
    std::string b = std::string("\0\0\0\x0c" "frma" "Qclp" "\0\0\0\x14" "Qclp" "\0\0\0\x0c", 24);
    // Flavour and four zero bytes complete the 32 bytes. The flag is zero because none of these
    // settings asks for half rate with variable rate, the one combination that sets it.
    return b + flavour + std::string(4, '\0');
  };
  const struct {
    const char* name;
    std::string container;
  } cases[] = {
      {"QTS-28.8", purevoice("Hclp")},                     // qclp_rate 1: half rate
      {"QTS audio-28.8 (voice only)", purevoice("Fclp")},  // the default rate: full
      {"QT3-28.8 (voice only)", purevoice("Fclp")},
      {"QT4-14.4 (voice only)", purevoice("Hclp")},
      {"QTS audio-28.8", "<none>"},  // written right after a PureVoice setting
      {"QT4-WWW movie (med)", "<none>"},
  };
  for (const auto& c : cases) {
    load(c.name);
    // g_setting_qtac is shared by successive loads. The rows without a container come after
    // PureVoice ones, so a container left over from the load before would show up here.
    EXPECT_EQ(container_of(g_setting_qtac), c.container) << c.name;
  }
}

TEST_F(BuiltInSettings, WritingThemAgainReplacesTheSameFiles) {
  auto before = setting_files(folder());
  load("MP3 modem");
  // A copy of the record, since the edit and the loads below overwrite g_curr_setting.
  const setting_record first = g_curr_setting;
  g_curr_setting.set_mp3_mode(7);
  setting_mark_modified();
  ASSERT_EQ(settings_save_curr_file(true), 0);  // an edited version waits in the file
  // Reading the file again proves that the edit reached it; otherwise the final comparison could
  // pass without anything having been replaced.
  load("MP3 modem");
  ASSERT_EQ(g_curr_setting.mp3_mode(), 7);
  // Writes over files the user has edited: mode 7 goes back to the built-in value. Whether the
  // built-in settings should be written at all is decided before this call, in settings_init.
  ASSERT_EQ(settings_make_defaults(), 0);
  EXPECT_EQ(setting_files(folder()), before);
  load("MP3 modem");
  EXPECT_TRUE(g_curr_setting == first);
}

// Starts with an empty settings folder, which BuiltInSettings would already have filled.
class FirstStart : public SettingsFolderTest {};

TEST_F(FirstStart, AnEmptyProgramFolderGetsEveryBuiltInSetting) {
  std::vector<std::string> statuses;
  static std::vector<std::string>* seen;
  // The hook's lambda captures nothing and reaches the local vector through this static pointer,
  // so it has to be set before settings_init reports a status.
  seen = &statuses;
  g_settings_hooks.win_process_set_status = [](const char* t) { seen->push_back(t); };
  settings_init();
  EXPECT_EQ(setting_files(folder()).size(), 115u);
  EXPECT_STREQ(g_settings.curr_setting_name, "Untitled");
  EXPECT_STREQ(g_prefs.last_setting_name, "Untitled");
  // Looks for the text among the statuses seen, since others may come before or after it.
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Creating default settings"), statuses.end());
  // The catalogue is built from the folder again afterwards.
  EXPECT_GE(catalogue_find("MPEG 2x CD-ROM (PAL)"), 0);
}

TEST_F(FirstStart, OlderPreferencesGetTheMpegSettingsAlone) {
  // The first start fills the folder, so what is missing at the second start is exactly the two
  // groups removed below.
  settings_init();
  std::filesystem::remove_all(folder() + "/MPEG");
  std::filesystem::remove_all(folder() + "/MP3");
  // One version behind is enough to have the MPEG settings written again and the version raised.
  // The missing MP3 folder shows that this is not a second complete fill.
  g_prefs.prefs_version = 30008;
  settings_init();
  EXPECT_EQ(g_prefs.prefs_version, 30009);
  EXPECT_TRUE(std::filesystem::exists(folder() + "/MPEG/MPEG 1x CD-ROM (NTSC)"));
  EXPECT_FALSE(std::filesystem::exists(folder() + "/MP3"));
}

}  // namespace
