// The setting summary: its clauses as a table of settings and expected texts,
// the separator rules over every format and group, and a summary that only reads.
#include <functional>

#include "engine/media_format.h"
#include "processing/audio/audio.h"
#include "settings/summary.h"
#include "settings_fixture.h"
#include "shell/prefs.h"

namespace {

// Sample rates are 16.16 fixed point, with whole hertz in the upper 16 bits, so 22050 becomes
// 22050 * 65536. The argument must not exceed 65535, or its top bits are shifted out.
constexpr uint32_t hz(uint32_t v) { return v << 16; }

// Inventories that know one codec of each kind, by the names the test gives.
std::string g_video_name, g_audio_name, g_export_name;
// The table runs group 6 with 0 and with 2 here and expects different wording: "Temporal
// scalability: 30/15" for the one, a plain "Temporal scalability" for the other.
SInt16 g_svq1_version;
bool g_export_panels;

// The lambdas capture nothing and read the globals above when they are called, not when they are
// installed. A table row can therefore set a name or a flag in its setup, after this has run, and
// the summary still picks it up.
void install_sources() {
  summary_sources s{};
  s.video_codec_name = [](OSType, OSType, char out[256]) {
    std::snprintf(out, 256, "%s", g_video_name.c_str());
    // An empty name is reported as not found. Rows that leave it empty, such as the JPEG ones,
    // expect wording that does not come from this source.
    return !g_video_name.empty();
  };
  // The capability answers are fixed at true, so a quality or temporal clause absent from a row's
  // text is due to the setting and its panels, not to the codec.
  s.video_has_spatial_quality = [](OSType, OSType) { return true; };
  s.video_has_temporal_quality = [](OSType, OSType) { return true; };
  s.video_does_temporal = [](OSType, OSType) { return true; };
  s.video_supports_mode = [](OSType, OSType, SInt16) { return true; };
  s.svq1_custom_capable = [] { return true; };
  s.svq1_version = [] { return g_svq1_version; };
  s.audio_codec_name = [](OSType, char out[256]) {
    std::snprintf(out, 256, "%s", g_audio_name.c_str());
    return !g_audio_name.empty();
  };
  s.export_name = [](const setting_record&, char out[256]) {
    std::snprintf(out, 256, "%s", g_export_name.c_str());
    return !g_export_name.empty();
  };
  s.export_panel_enabled = [](const setting_record&, SInt16, SInt16) { return g_export_panels; };
  // The AVI names are constants, so rows for formats 8 and 9 set no codec name and still expect
  // "Cinepak Codec" or "PCM".
  s.avi_video_name = [](OSType, char out[256]) {
    std::snprintf(out, 256, "Cinepak Codec");
    return true;
  };
  s.avi_audio_name = [](UInt16, char out[256]) {
    std::snprintf(out, 256, "PCM");
    return true;
  };
  s.depth_name = [](SInt16, char out[256]) { std::snprintf(out, 256, "Millions of colors"); };
  // A constant rate is easy to tell from one worked out of the setting: 500 Bytes/s comes from
  // here, while the 1.0 kBytes/s of the export sound row comes from its bit rate.
  s.audio_data_rate = [](const setting_record&) { return UInt32(500); };
  g_summary_sources = s;
}

class SettingSummary : public SettingsTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first and torn down last, so the resets below act on its finished
    // state. SetUp runs once per TEST_F and not once per table row, which is why the table loop
    // repeats some of these resets.
    SettingsTest::SetUp();
    g_video_name.clear();
    g_audio_name.clear();
    g_export_name.clear();
    g_svq1_version = 0;
    g_export_panels = false;
    g_prefs.panel_rate_units = 1;
    g_summary_sources = {};
  }
  void TearDown() override {
    // The sources are global to the program, so they are emptied here; otherwise a later test
    // would find the lambdas of this one still installed.
    g_summary_sources = {};
    SettingsTest::TearDown();
  }
  // Describes the current setting with the current panel list. The return code is dropped, so
  // tests that care about it call setting_summary directly.
  static std::string summary(SInt16 group, bool long_form) {
    char text[kSummaryTextSize];
    // The buffer starts full of 'x' so that an expected empty text proves something: the routine
    // must have written a terminator at the very start, not merely left the buffer alone.
    std::memset(text, 'x', sizeof text);
    setting_summary(text, group, long_form, g_curr_setting, g_panel_list);
    return text;
  }
  // Writes the switches straight into the list instead of going through setting_set_enabled.
  // Entries with group 0 are skipped and keep their value.
  static void all_panels(uint8_t on) {
    for (auto& e : g_panel_list.entries)
      if (e.group) e.enabled = on;
  }
};

using change = std::function<void(setting_record&)>;

// Each triple is group, panel, on or off: {2, 13, 0} switches off panel 13 of group 2. Panels not
// named keep their default, so a row must switch off those whose clauses it does not want to see.
void panels(std::initializer_list<std::array<uint8_t, 3>> list) {
  for (const auto& p : list) setting_set_enabled(p[0], p[1], p[2]);
}

// One row holds one setup and the text expected in each form, so a change in wording must be made
// in both texts.
struct clause_case {
  const char* what;
  SInt16 group;
  change setup;  // on g_curr_setting; may switch panels
  const char* long_text;
  const char* short_text;
};

// Rows are independent: each starts from the default setting, so they can be added, removed or
// reordered freely. When a row fails, its first field appears in the trace.
TEST_F(SettingSummary, ClausesAsATable) {
  const std::vector<clause_case> cases = {
      // group 1
      {"QuickTime defaults", 1, [](setting_record&) {},
       "QuickTime (.mov), Flatten/ cross-platform/ fast-start, Compress movie headers",
       "QuickTime, flatten, Compress headers"},
      {"movie information counts only when present", 1,
       [](setting_record& s) {
         // Panels 6 and 8 give the flatten and compress clauses of the default text. With both
         // off, only the format and the movie information remain.
         panels({{1, 10, 1}, {1, 6, 0}, {1, 8, 0}});
         s.set_info_full_name("Me");
       },
       "QuickTime (.mov), Attach movie information", "QuickTime, Movie info"},
      {"autoplay modes", 1,
       [](setting_record& s) {
         // Panel 5 is off as well here, and the long text loses its "(.mov)". That leaves the long
         // and the short form identical.
         panels({{1, 26, 1}, {1, 6, 0}, {1, 8, 0}, {1, 5, 0}});
         s.set_autoplay_mode(2);
       },
       "QuickTime, Autoplay-present fullscreen", "QuickTime, Autoplay-present fullscreen"},
      {"RealVideo", 1, [](setting_record& s) { s.set_output_format(2); s.set_file_extension(".rm"); },
       "RealVideo (.rm), PerfectPlay, SureStream", "RealVideo, PerfectPlay, SureStream"},
      {"RealVideo for old players", 1,
       [](setting_record& s) { s.set_output_format(2); s.set_rm_player_level(4); },
       "RealVideo (.mov), PerfectPlay, Single stream", "RealVideo, PerfectPlay, Single stream"},
      {"AVI", 1, [](setting_record& s) { s.set_output_format(9); }, "AVI (Video for Windows)",
       "AVI (Video for Windows)"},
      {"MPEG export", 1,
       [](setting_record& s) {
         // Format 6 alone does not make this an MPEG export: the subtype and the manufacturer are
         // set with it, and the DV row below uses the same format with another subtype. The
         // version and stream type then become "MPEG-2 Video stream".
         s.set_output_format(6);
         s.set_export_subtype(FOUR_CC("MPEG"));
         s.set_export_manufacturer(FOUR_CC("MPRt"));
         s.set_file_extension(".mpg");
         s.set_export_opts_text("2 x CDROM");
         s.set_mpeg_version(2);
         s.set_mpeg_stream_type(1);
         g_export_name = "MPEG";
       },
       "QuickTime Export: MPEG (.mpg), 2 x CDROM, MPEG-2 Video stream",
       "QuickTime Export: MPEG, 2 x CDROM, MPEG-2 Video stream"},
      {"GIF interlaced", 1,
       [](setting_record& s) {
         s.set_output_format(102);
         s.set_file_extension(".gif");
         panels({{1, 16, 1}});
       },
       "GIF (.gif), interlaced", "GIF, interlaced"},
      {"Photoshop export names its plug-in", 1,
       [](setting_record& s) {
         s.set_output_format(106);
         s.set_export_plugin_name("Sharpen");
         s.set_file_extension(".psd");
       },
       "Photoshop Export: Sharpen (.psd)", "Photoshop Export: Sharpen"},
      {"unknown format", 1, [](setting_record& s) { s.set_output_format(77); }, "", ""},

      // group 2
      {"QuickTime tracks", 2, [](setting_record&) {}, "Process video, Process audio",
       "Process video, Process audio"},
      {"copy and process, preload, left out", 2,
       [](setting_record& s) {
         // Mode 3 prints "Copy & process" and mode 0 drops the audio clause altogether. Preload
         // and high quality are suffixes of the video clause, so they are joined by a blank and
         // not by the separator.
         s.set_track_mode_video(3);
         s.set_track_preload(0, 1);
         s.set_video_high_quality(1);
         s.set_track_mode_audio(0);
         panels({{2, 10, 1}});
         s.set_track_type_other1(FOUR_CC("abcd"));
       },
       "Copy & process video (preload) (display high quality), Copy other ('abcd')",
       "Copy & process video (preload) (display high quality), Copy other ('abcd')"},
      {"text track with chapter list", 2,
       [](setting_record& s) {
         // Video and audio are on by default, so panels 2 and 3 go off to leave the text track
         // alone.
         panels({{2, 2, 0}, {2, 3, 0}, {2, 4, 1}});
         s.set_text_chapter_list(1);
       },
       "Copy text, Make chapter list", "Copy text, Make chapter list"},
      {"flatten only wins over the track modes", 2,
       [](setting_record& s) {
         // Track mode 3 would print "Copy & process video" on its own. It is set here to show that
         // panel 1 replaces the track clauses instead of adding to them.
         panels({{2, 1, 1}});
         s.set_track_mode_video(3);
       },
       "Flatten only; no processing", "Flatten only; no processing"},
      {"AVI processed video and audio", 2, [](setting_record& s) { s.set_output_format(9); },
       "Process video and audio", "Process video and audio"},
      {"AVI copied video, processed audio", 2,
       [](setting_record& s) {
         // AVI joins video and audio in one clause only when both are treated alike. Here video
         // has mode 1, copy, and audio keeps the default, process, so the text splits into two
         // clauses.
         s.set_output_format(9);
         s.set_track_mode_video(1);
       },
       "Copy video, Process audio", "Copy video, Process audio"},
      {"AVI copied video and audio", 2,
       [](setting_record& s) {
         s.set_output_format(9);
         s.set_track_mode_video(1);
         s.set_track_mode_audio(1);
       },
       "Copy video and audio", "Copy video and audio"},
      {"ASF with its own video switch off", 2,
       [](setting_record& s) {
         // Format 8 belongs to family 9, as the last test of this file shows, and its video switch
         // is panel 13 of group 2. The QuickTime rows use panel 2 for that.
         s.set_output_format(8);
         panels({{2, 13, 0}});
       },
       "Process audio", "Process audio"},
      {"no tracks for stills", 2, [](setting_record& s) { s.set_output_format(101); }, "", ""},

      // group 3
      {"image defaults", 3, [](setting_record&) {}, "Manual crop, Display at 320x240, Noise reduce",
       "Crop, 320x240, Noise reduce"},
      {"half resolution", 3, [](setting_record& s) { s.set_resolution_mode(3); },
       "Manual crop, Display at 320x240 (50% resolution), Noise reduce",
       "Crop, 320x240 (50%), Noise reduce"},
      {"stored size", 3,
       [](setting_record& s) {
         s.set_resolution_mode(4);
         // Point takes the vertical value first, so {120, 160} reads as 160x120 in the text. The
         // display size keeps its default of 320x240.
         s.set_stored_size(Point{120, 160});
         panels({{3, 1, 0}, {3, 9, 0}});
       },
       "Display at 320x240 (stored at 160x120)", "320x240 (160x120)"},
      {"out-of-range modes add no word", 3,
       [](setting_record& s) {
         // None of these values has a word of its own. The blur panel is switched on so that its
         // clause is really reached, and noise reduction is switched off because it would print
         // regardless of them.
         s.set_crop_mode(7);
         s.set_size_mode(9);
         s.set_blur_kind(5);
         panels({{3, 6, 1}, {3, 9, 0}});
       },
       "", ""},
      {"filters", 3,
       [](setting_record& s) {
         // Panel 9 is not listed, so noise reduction stays on from the defaults and appears
         // between the filters switched on here. The short form keeps the filter names but drops
         // their qualifiers "odd" and "Extreme".
         panels({{3, 1, 0}, {3, 2, 0}, {3, 5, 1}, {3, 6, 1}, {3, 7, 1}, {3, 13, 1}});
         s.set_deinterlace_mode(2);
         s.set_blur_kind(3);
       },
       "Deinterlace (odd), Extreme blur, Unsharp, Noise reduce, Field dominance correction",
       "Deinterlace, Blur, Unsharp, Noise reduce, Field dominance correction"},
      {"inverse telecine", 3,
       [](setting_record& s) {
         panels({{3, 1, 0}, {3, 2, 0}, {3, 9, 0}, {3, 5, 1}});
         // Mode 4 replaces the word "Deinterlace" instead of qualifying it, unlike mode 2 in the
         // row above.
         s.set_deinterlace_mode(4);
       },
       "Intelecine", "Intelecine"},
      {"palette", 3,
       [](setting_record& s) {
         s.set_output_format(102);
         panels({{3, 1, 0}, {3, 2, 0}, {3, 9, 0}, {3, 12, 1}});
         s.set_palette_colors(64);
       },
       "Palette: create 64", "Palette"},
      {"MPEG-1 aspect ratio", 3,
       [](setting_record& s) {
         s.set_output_format(6);
         s.set_export_subtype(FOUR_CC("MPEG"));
         s.set_export_manufacturer(FOUR_CC("MPRt"));
         // The aspect ratio is stored in ten-thousandths: 10950 / 10000 gives 1.0950. Only the
         // long form shows it, so the short text is empty.
         s.set_pixel_aspect(10950);
         panels({{3, 1, 0}, {3, 2, 0}, {3, 9, 0}});
       },
       "1.0950 Aspect ratio", ""},
      {"MPEG-2 display aspect", 3,
       [](setting_record& s) {
         s.set_output_format(6);
         s.set_export_subtype(FOUR_CC("MPEG"));
         s.set_export_manufacturer(FOUR_CC("MPRt"));
         // With version 2 the display aspect code is described in words; the MPEG-1 row above
         // prints the numeric pixel aspect instead.
         s.set_mpeg_version(2);
         s.set_display_aspect(2);
         panels({{3, 1, 0}, {3, 2, 0}, {3, 9, 0}});
       },
       "4:3 (NTSC/PAL)", ""},
      {"DV standard", 3,
       [](setting_record& s) {
         s.set_output_format(6);
         s.set_export_subtype(FOUR_CC("dvc!"));
         s.set_video_standard(2);
         panels({{3, 1, 0}, {3, 2, 0}, {3, 9, 0}});
       },
       "PAL", "PAL"},
      {"still watermark", 3,
       [](setting_record& s) {
         s.set_output_format(101);
         // Only the watermark panel is switched on. "Optimize still" appears without this row
         // asking for it, as part of the still format's defaults.
         panels({{3, 1, 0}, {3, 2, 0}, {3, 9, 0}, {3, 11, 1}});
       },
       "Watermark, Optimize still", "Watermark, Optimize still"},

      // group 4
      {"adjustments", 4,
       [](setting_record& s) {
         panels({{4, 1, 1}, {4, 2, 1}, {4, 7, 1}, {4, 8, 1}});
         s.set_adj_gamma(5);
         // A negative value keeps its sign in the long form. The short form names the adjustment
         // without its amount.
         s.set_adj_saturation(-20);
         s.set_effect_slot_on(2, 1);
       },
       "Gamma 5, Saturation -20, QuickTime filters", "Gamma, Saturation, QuickTime filters"},

      // group 5
      {"QuickTime video", 5,
       [](setting_record& s) {
         // The leading "Apple " is cut from the codec name. The data rate counts bytes per second,
         // so 1024 prints as 1.0 KBytes/s.
         g_video_name = "Apple Cinepak";
         s.set_video_data_rate(1024);
       },
       "Cinepak, Millions of colors, Spatial 50%, Temporal 50%, 15 fps, Keyframe every 15, "
       "1.0 KBytes/s video",
       "Cinepak, Spat 50%, Temp 50%, 15 fps, 1.0 KBytes/s video"},
      {"Sorenson with VBR", 5,
       [](setting_record& s) {
         // The hex escape is the trademark sign in Mac Roman. The blank after it matters to C++
         // too: a hex escape swallows every hex digit that follows, and the C of "Compressor" is
         // one.
         g_video_name = "Sorenson Video\xAA Compressor";
         s.set_video_codec(FOUR_CC("SVQ1"));
         s.set_comp_mode(4);
         // Frame rates are in ten-thousandths of a frame per second: 75000 / 10000 gives 7.5 fps.
         s.set_video_frame_rate(75000);
         s.set_video_data_rate(1024);
         s.set_keyframe_mode(3);
         panels({{6, 3, 1}});
       },
       "Sorenson, Millions of colors, 7.5 fps, All keyframes, 1.0 KBytes/s video, VBR, Media key",
       "Sorenson, 7.5 fps, 1.0 KBytes/s video, VBR, Media key"},
      // The video tab's Sorenson words follow the Sorenson tab's switches, not the
      // video tab's compressor, quality and unused panels of the same numbers.
      {"Sorenson: video panels 2, 4 and 13 on, Sorenson switches off", 5,
       [](setting_record& s) {
         g_video_name = "Sorenson Video Compressor";
         s.set_video_codec(FOUR_CC("SVQ1"));
         // Panel 18 is switched off to drop the data rate clause, so the text would show at once
         // if one of the video panels 2, 4 or 13 added a Sorenson word.
         panels({{5, 2, 1}, {5, 4, 1}, {5, 13, 1}, {5, 18, 0}, {6, 2, 0}, {6, 3, 0}, {6, 4, 0}});
       },
       "Sorenson, Millions of colors, Spatial 50%, Temporal 50%, 15 fps, Keyframe every 15",
       "Sorenson, Spat 50%, Temp 50%, 15 fps"},
      {"Sorenson: key, watermark and scalability switched on", 5,
       [](setting_record& s) {
         g_video_name = "Sorenson Video Compressor";
         s.set_video_codec(FOUR_CC("SVQ1"));
         // The mirror image of the row above: the video panels are off and the Sorenson ones on,
         // and all three words appear.
         panels({{5, 2, 0}, {5, 4, 0}, {5, 13, 0}, {5, 18, 0}, {6, 2, 1}, {6, 3, 1}, {6, 4, 1}});
       },
       "Sorenson, Millions of colors, Spatial 50%, Temporal 50%, 15 fps, Keyframe every 15, Media key, "
       "Enhanced watermark, Temporal scalability",
       "Sorenson, Spat 50%, Temp 50%, 15 fps, Media key, Enhanced watermark, Temporal scalability"},
      {"JPEG quality 1023", 5,
       [](setting_record& s) {
         s.set_output_format(101);
         // Guards the rounding at the top of the scale: 1023 * 100 / 1024 cut to a whole number
         // would give 99, and the text must say 100%.
         s.set_spatial_quality(1023);
       },
       "JPEG, Quality 100%", "JPEG, Quality 100%"},
      {"JPEG quality 0", 5,
       [](setting_record& s) {
         s.set_output_format(101);
         // Zero is a real quality and must print as 0%, not make the clause vanish.
         s.set_spatial_quality(0);
       },
       "JPEG, Quality 0%", "JPEG, Quality 0%"},
      {"AVI video", 5, [](setting_record& s) { s.set_output_format(9); }, "Cinepak Codec, 15 fps",
       "Cinepak Codec, 15 fps"},
      {"MPEG export options", 5,
       [](setting_record& s) {
         s.set_output_format(6);
         s.set_export_subtype(FOUR_CC("MPEG"));
         s.set_export_manufacturer(FOUR_CC("MPRt"));
         s.set_mpeg_speed(3);
         panels({{5, 23, 1}, {5, 18, 0}});
       },
       "Slower (higher quality), Group of pictures: 15", ""},

      // group 6
      {"Sorenson version 1", 6,
       [](setting_record& s) {
         panels({{6, 2, 1}, {6, 3, 1}});
         s.set_svq_scalability(2);
       },
       "Temporal scalability: 30/15, Media key", "Temporal scalability: 30/15, Media key"},
      {"Sorenson version 2", 6,
       [](setting_record&) {
         // The version is a global and not part of the setting, so set_curr_deflt cannot be relied
         // on to undo it; the loop below resets it for the next row.
         g_svq1_version = 2;
         panels({{6, 2, 1}, {6, 5, 1}});
       },
       "Highest Quality (normal speed), Temporal scalability, Smoothing",
       "Highest Quality (normal speed), Temporal scalability, Smoothing"},

      // group 8
      {"QuickTime sound", 8, [](setting_record&) { g_audio_name = "IMA 4:1"; },
       "IMA 4:1, 500 Bytes/s, 16-bit mono samples at 11.025 kHz", "IMA 4:1, 16-bit mono at 11.025 kHz"},
      {"uncompressed stereo 22 kHz", 8,
       [](setting_record& s) {
         // The "NONE" codec prints "Uncompressed" although the audio name is empty and its source
         // returns false. Switching off panel 4 removes the "16-bit" word only.
         s.set_audio_codec(FOUR_CC("NONE"));
         s.set_audio_stereo(1);
         s.set_audio_rate(hz(22050));
         panels({{8, 4, 0}});
       },
       "Uncompressed, 500 Bytes/s, stereo samples at 22.050 kHz", "Uncompressed, stereo at 22.050 kHz"},
      {"PureVoice half rate", 8,
       [](setting_record& s) {
         g_audio_name = "PureVoice";
         s.set_audio_codec(FOUR_CC("Qclp"));
         s.set_qclp_rate(1);
         // Panels 3, 4 and 6 supply the sample size, channel and rate words. With them off, the
         // codec and its "half" suffix stand alone, and the long form adds the data rate.
         panels({{8, 3, 0}, {8, 4, 0}, {8, 6, 0}});
       },
       "PureVoice half, 500 Bytes/s", "PureVoice half"},
      {"filters", 8,
       [](setting_record& s) {
         panels({{8, 3, 0}, {8, 4, 0}, {8, 6, 0}, {8, 20, 1}, {8, 23, 1}, {8, 24, 1}, {8, 27, 1}, {8, 29, 1}});
         s.set_audio_codec(FOUR_CC("NONE"));
         s.set_volume_mode(2);
       },
       "Uncompressed, 500 Bytes/s, normalize volume to 70%, low pass 20.000 kHz, high pass 20 Hz, "
       "noise gate, reverb",
       "Uncompressed, normalize, low pass, high pass, noise gate, reverb"},
      {"low pass at half the sample rate", 8,
       [](setting_record& s) {
         panels({{8, 3, 0}, {8, 4, 0}, {8, 6, 0}, {8, 23, 1}});
         s.set_audio_codec(FOUR_CC("NONE"));
         s.set_audio_rate(hz(22050));
         // -1 stands for half of the sample rate, not for a frequency: 22050 / 2 = 11025, shown as
         // 11.025 kHz.
         s.set_lowpass_hz(-1);
       },
       "Uncompressed, 500 Bytes/s, low pass 11.025 kHz", "Uncompressed, low pass"},
      {"export sound keeps the blank before the separator", 8,
       [](setting_record& s) {
         s.set_output_format(6);
         g_export_panels = true;
         g_audio_name = "QDesign Music 2";
         panels({{8, 3, 0}, {8, 4, 0}, {8, 6, 0}, {8, 18, 0}});
         // The bit rate is in bits per second: 8000 / 8 = 1000 bytes, shown as 1.0 kBytes/s. The
         // blank before the first comma is part of the expected text and must not be tidied away.
         s.set_audio_bit_rate(8000);
       },
       "QDesign Music 2 , 500 Bytes/s, 1.0 kBytes/s", "QDesign Music 2 , 1.0 kBytes/s"},
      {"AVI sound", 8,
       [](setting_record& s) {
         // Format 8 takes the AVI path through its family, so the name is the constant "PCM".
         // Unlike the QuickTime rows, the short form keeps the data rate here.
         s.set_output_format(8);
         panels({{8, 4, 0}});
       },
       "PCM, 500 Bytes/s, mono samples at 11.025 kHz", "PCM, 500 Bytes/s, mono at 11.025 kHz"},

      // group 9
      {"fades and holds", 9,
       [](setting_record& s) {
         panels({{9, 1, 1}, {9, 2, 1}, {9, 3, 1}, {9, 4, 1}, {9, 5, 1}});
         s.set_vfade_in(1);
         s.set_vfade_out(1);
         s.set_afade_out(1);
         s.set_hold_first(1);
         s.set_hold_last(1);
         // Hold times are in ten-thousandths of a second: 10000 gives 1s and 25000 gives 2.5s. The
         // fades print 0.5s from the default lengths.
         s.set_hold_first_secs(10000);
         s.set_hold_last_secs(25000);
         s.set_hiq_last(1);
       },
       "video fade in 0.5s/out 0.5s, audio fade out 0.5s, hold 1st frame 1s, last frame 2.5s, "
       "high-qual last, URL Link",
       "video fades, audio fade, hold first/last, high-qual last, URL Link"},
      {"copied video has no fades", 9,
       [](setting_record& s) {
         panels({{9, 1, 1}, {9, 5, 1}});
         s.set_vfade_in(1);
         // Mode 1 copies the track, so the fade clause is dropped even though its panel and its
         // flag are both on.
         s.set_track_mode_video(1);
       },
       "", ""},
      {"hold last alone", 9,
       [](setting_record& s) {
         panels({{9, 3, 1}});
         // No hold time is set, so the long form prints 0s. Without a first-frame hold before it,
         // the clause must bring its own "hold".
         s.set_hold_last(1);
       },
       "hold last frame 0s", "hold last"},

      // group 10
      {"alternate requirements", 10,
       [](setting_record& s) {
         panels({{10, 1, 1}, {10, 2, 1}, {10, 3, 1}, {10, 4, 1}, {10, 6, 1}});
         // 23 is the last language code with a word. The rows below cover the other edges: 0 is
         // English, not "none", and 24 is out of range.
         s.set_alt_language(23);
       },
       "56K modem, Korean, cross-platform, quality 5, QuickTime 3",
       "56K modem, Korean, cross-platform, quality 5, QuickTime 3"},
      {"language codes", 10,
       [](setting_record& s) {
         panels({{10, 2, 1}});
         s.set_alt_language(0);
       },
       "English", "English"},
      {"language out of range", 10,
       [](setting_record& s) {
         panels({{10, 2, 1}, {10, 3, 1}});
         // The unknown language leaves no word and no separator either, so the platform clause
         // starts the text.
         s.set_alt_language(24);
         s.set_alt_platform(2);
       },
       "MacOS only", "MacOS only"},
      {"no alternates for AVI", 10,
       [](setting_record& s) {
         s.set_output_format(9);
         panels({{10, 4, 1}});
       },
       "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The defaults must come back before the row's setup runs, or its changes to the setting and
    // the panels would be overwritten.
    set_curr_deflt();
    install_sources();
    g_video_name.clear();
    g_audio_name.clear();
    g_export_name.clear();
    g_svq1_version = 0;
    g_export_panels = false;
    c.setup(g_curr_setting);
    EXPECT_EQ(summary(c.group, true), c.long_text);
    // The same record is described a second time without a reset, so the first call must not have
    // altered what the second one reads.
    EXPECT_EQ(summary(c.group, false), c.short_text);
  }
}

TEST_F(SettingSummary, EveryOptionalPanelOffLeavesOnlyTheFormat) {
  // The format name has no switch of its own, which is why group 1 still says "QuickTime" while
  // the other groups listed fall silent.
  all_panels(0);
  EXPECT_EQ(summary(1, false), "QuickTime");
  for (SInt16 group : {2, 3, 4, 9, 10}) {
    EXPECT_EQ(summary(group, false), "") << group;
    EXPECT_EQ(summary(group, true), "") << group;
  }
}

TEST_F(SettingSummary, GroupsOutsideTheTabsGiveAnEmptyText) {
  for (SInt16 group : {0, 7, 11, -1}) {
    // The text starts as "stale" to show that a refused group still clears the buffer besides
    // returning -1. Group 7 lies between valid numbers but has no summary.
    char text[kSummaryTextSize] = "stale";
    EXPECT_EQ(setting_summary(text, group, 1, g_curr_setting, g_panel_list), -1);
    EXPECT_STREQ(text, "");
  }
}

// Every format, every group, both forms, everything switched on: no text ends
// with the separator or holds two in a row.
TEST_F(SettingSummary, SeparatorsNeverDoubleOrTrail) {
  install_sources();
  g_video_name = "Video";
  g_audio_name = "Audio";
  g_export_name = "Export";
  g_export_panels = true;
  g_svq1_version = 2;
  for (uint8_t g = 1; g <= 10; ++g)
    for (uint8_t p = 1; p <= 34; ++p) setting_set_enabled(g, p, 1);
  // Panel 1 of group 2 is the flatten-only switch. Left on, it would replace the track clauses,
  // and group 2 would have no separators to look at.
  setting_set_enabled(2, 1, 0);
  const uint8_t formats[] = {1, 2, 6, 8, 9, 101, 102, 103, 104, 105, 106, 201};
  for (uint8_t f : formats) {
    // The flag selects between two RealVideo wordings; it is simply tried with the other formats
    // too.
    for (bool surestream : {false, true}) {
      g_curr_setting.set_output_format(f);
      g_curr_setting.set_rm_surestream(surestream);
      g_curr_setting.set_export_subtype(FOUR_CC("MPEG"));
      g_curr_setting.set_export_manufacturer(FOUR_CC("MPRt"));
      for (SInt16 group = 1; group <= 10; ++group) {
        for (bool long_form : {true, false}) {
          const std::string t = summary(group, long_form);
          SCOPED_TRACE(std::to_string(f) + " group " + std::to_string(group) + ": " + t);
          EXPECT_FALSE(t.size() >= 2 && t.compare(t.size() - 2, 2, ", ") == 0);
          EXPECT_EQ(t.find(", , "), std::string::npos);
          // rfind with position 0 can match only at the start, so this fails exactly when the text
          // begins with a separator. A text without one gives npos, which passes.
          EXPECT_NE(t.rfind(", ", 0), 0u);
        }
      }
    }
  }
}

TEST_F(SettingSummary, DescribesTheRecordItIsGivenAndChangesNothing) {
  // A scratch setting and its own panel list, as the Process window's pane passes.
  setting_record scratch;
  setting_record_defaults(scratch);
  scratch.set_output_format(9);
  panel_list scratch_panels = g_panel_list;
  // Under AVI, panel 15 of group 2 is the audio switch. Only the scratch list has it off, so
  // "Process video" below proves that the list passed in was used and not the global one.
  for (auto& e : scratch_panels.entries)
    if (e.group == 2 && e.panel == 15) e.enabled = 0;

  // Odd values make the current and process settings differ from the defaults and from each other,
  // so a summary that copied one record over another would be noticed.
  g_curr_setting.set_video_data_rate(4321);
  g_proc_setting = g_curr_setting;
  g_proc_setting.set_audio_rate(hz(8000));
  const setting_record curr = g_curr_setting, proc = g_proc_setting, scratch_before = scratch;
  const panel_list panels_before = g_panel_list, scratch_panels_before = scratch_panels;
  // Both flags are forced to a known value before the calls, because the checks at the end can
  // only detect a summary that turns them on.
  g_audio_job.output_has_audio = false;
  g_audio_job.format_has_audio = false;

  char text[kSummaryTextSize];
  ASSERT_EQ(setting_summary(text, 2, 1, scratch, scratch_panels), 0);
  EXPECT_STREQ(text, "Process video");
  // The two records alternate on purpose, so that state left behind by describing one would have a
  // chance to leak into the other.
  for (SInt16 group = 1; group <= 10; ++group)
    for (UInt8 form : {0, 1}) {
      setting_summary(text, group, form, scratch, scratch_panels);
      setting_summary(text, group, form, g_curr_setting, g_panel_list);
    }
  EXPECT_TRUE(g_curr_setting == curr);
  EXPECT_TRUE(g_proc_setting == proc);
  EXPECT_TRUE(scratch == scratch_before);
  EXPECT_EQ(std::memcmp(&g_panel_list, &panels_before, sizeof g_panel_list), 0);
  EXPECT_EQ(std::memcmp(&scratch_panels, &scratch_panels_before, sizeof scratch_panels), 0);
  EXPECT_FALSE(g_audio_job.output_has_audio);
  EXPECT_FALSE(g_audio_job.format_has_audio);
}

// Formats that share a path map to one representative: 8 goes to 9 and 201 to 1. The other values
// tried, 0 included, map to themselves.
TEST(MediaFormatFamily, SharedPaths) {
  const struct {
    uint8_t format, family;
  } cases[] = {{8, 9}, {201, 1}, {1, 1}, {9, 9}, {2, 2}, {6, 6}, {101, 101}, {106, 106}, {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(media_format_family(c.format), c.family) << int(c.format);
}

}  // namespace
