// The export components as the program sees them: the inventory, the options each
// exporter's settings hold and the Advanced Settings panels and tabs that follow
// from them, the preflight's rewriting of the working setting, the depth menu.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "backends/quicktime/export/qt_export.h"
#include "backends/quicktime/export/qtx_mpeg.h"
#include "engine/media.h"
#include "platform/bytes.h"
#include "platform/quicktime/export.h"
#include "platform/responder.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "settings/ui/panel_groups.h"
#include "shell/report.h"

namespace {

std::vector<std::string> g_reports;
void capture(const char* text, const char*) { g_reports.push_back(text); }

class ExportOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    report_hooks h{};
    h.message_box = capture;
    report_set_hooks(&h);
    g_reports.clear();
    if (g_panel_list.count == 0) panel_list_register_all();
    set_curr_deflt();
    g_media.fmt_still = 0;
    ASSERT_EQ(qt_export_init(), 0);
  }
  void TearDown() override {
    qt_export_shutdown();
    report_set_hooks(nullptr);
  }
  // Selects the exporter in the edited setting and reads its options.
  void select(OSType subtype, OSType maker) {
    g_curr_setting.set_output_format(6);
    g_curr_setting.set_export_subtype(subtype);
    g_curr_setting.set_export_manufacturer(maker);
    ASSERT_EQ(qt_export_check_options(), 0);
  }
};

const export_record* record_of(OSType subtype) {
  for (UInt32 i = 0; i < g_export_components.count; ++i)
    if (g_export_components.records[i].subtype == subtype) return &g_export_components.records[i];
  return nullptr;
}

TEST_F(ExportOptions, InventoryListsTheExportersWithTheirExtensions) {
  struct row {
    const char* subtype;
    const char* maker;
    const char* extension;
    bool procedures;
  };
  const row rows[] = {{"AIFF", "soun", ".aif", true}, {"WAVE", "soun", ".wav", true}, {"ULAW", "soun", ".au", true},
                      {"dvc!", "appl", ".dv", true},  {"MPEG", "MPRt", ".mpg", true}, {"Mp3 ", "soun", ".mp3", false},
                      {"BMPf", "appl", ".bmp", false}, {"PNGf", "appl", ".png", false}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.subtype);
    const OSType sub = bytes_get_u32be(r.subtype), maker = bytes_get_u32be(r.maker);
    const export_record* rec = record_of(sub);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->manufacturer, maker);
    EXPECT_EQ((rec->flags & canMovieExportFromProcedures) != 0, r.procedures);
    select(sub, maker);
    char ext[8];
    qt_export_extension(ext);
    EXPECT_STREQ(ext, r.extension);
  }
  // The MPEG engine is open from start-up on.
  qt_export_init();
  EXPECT_EQ(g_export_cache.subtype, FOUR_CC("MPEG"));
  EXPECT_NE(g_export_cache.instance, nullptr);
}

// Which panels and tabs apply, exporter by exporter.
TEST_F(ExportOptions, PanelsFollowTheExporterSettings) {
  struct panel_row {
    const char* subtype;
    const char* maker;
    bool still;
    std::vector<std::pair<int, int>> on, off;
    std::vector<int> tabs_on, tabs_off;
  };
  const panel_row rows[] = {
      {"WAVE", "soun", false, {{8, 3}, {8, 4}, {8, 6}, {1, 1}, {9, 1}}, {{8, 2}, {8, 5}, {5, 2}, {3, 1}},
       {1, 8, 9, 11}, {2, 3, 4, 5, 10}},
      {"AIFF", "soun", false, {{8, 2}, {8, 3}, {8, 4}, {8, 6}}, {{8, 5}, {8, 9}, {5, 4}}, {1, 8, 11}, {3, 5}},
      {"dvc!", "appl", false, {{3, 15}, {8, 18}, {8, 3}, {3, 1}}, {{3, 2}, {8, 2}, {5, 4}}, {3, 4, 8}, {5, 10}},
      {"MPEG", "MPRt", false, {{3, 2}, {5, 8}, {5, 21}, {5, 23}, {5, 25}, {8, 3}, {8, 5}, {8, 6}},
       {{3, 12}, {5, 4}, {5, 5}, {5, 20}, {8, 2}}, {3, 5, 8}, {2}},
      {"Mp3 ", "soun", false, {{8, 3}, {8, 5}, {8, 6}, {8, 9}, {8, 20}}, {{8, 2}, {8, 4}, {3, 1}, {9, 1}},
       {1, 8}, {3, 4, 5, 9}},
      {"BMPf", "appl", true, {{3, 12}, {3, 14}, {5, 3}}, {{5, 2}, {5, 4}, {5, 5}, {8, 3}, {3, 13}, {9, 1}},
       {3, 5}, {8, 9}},
  };
  for (const panel_row& r : rows) {
    SCOPED_TRACE(r.subtype);
    select(bytes_get_u32be(r.subtype), bytes_get_u32be(r.maker));
    EXPECT_EQ(g_media.fmt_still != 0, r.still);
    for (auto [g, p] : r.on) EXPECT_TRUE(qt_export_panel_enabled(UInt8(g), UInt8(p))) << g << "," << p;
    for (auto [g, p] : r.off) EXPECT_FALSE(qt_export_panel_enabled(UInt8(g), UInt8(p))) << g << "," << p;
    for (int g : r.tabs_on) EXPECT_TRUE(qt_export_group_enabled(UInt8(g))) << "tab " << g;
    for (int g : r.tabs_off) EXPECT_FALSE(qt_export_group_enabled(UInt8(g))) << "tab " << g;
  }
}

TEST_F(ExportOptions, ImageFlagAndMediaFlags) {
  // Fed processed frames: from procedures, or a still image; a sound exporter
  // without procedures is handed the movie.
  select(FOUR_CC("BMPf"), FOUR_CC("appl"));
  EXPECT_EQ(g_curr_setting.export_image_flag(), 1);
  EXPECT_EQ(g_proc_setting.export_image_flag(), 1);
  EXPECT_TRUE(g_media.fmt_video);
  EXPECT_FALSE(g_media.fmt_audio);
  select(FOUR_CC("Mp3 "), FOUR_CC("soun"));
  EXPECT_EQ(g_curr_setting.export_image_flag(), 0);
  EXPECT_TRUE(g_media.fmt_audio);
  select(FOUR_CC("dvc!"), FOUR_CC("appl"));
  EXPECT_EQ(g_curr_setting.export_image_flag(), 1);
  EXPECT_TRUE(g_media.fmt_video && g_media.fmt_audio);
  // An MPEG video stream carries no sound; an audio stream no video.
  g_curr_setting.set_mpeg_stream_type(1);
  select(FOUR_CC("MPEG"), FOUR_CC("MPRt"));
  EXPECT_TRUE(g_media.fmt_video);
  EXPECT_FALSE(g_media.fmt_audio);
  g_curr_setting.set_mpeg_stream_type(2);
  select(FOUR_CC("MPEG"), FOUR_CC("MPRt"));
  EXPECT_FALSE(g_media.fmt_video);
  EXPECT_TRUE(g_media.fmt_audio);
}

TEST_F(ExportOptions, ManufacturerZeroTakesTheExporterOfTheSubtype) {
  select(FOUR_CC("WAVE"), 0);
  const export_record& r = g_export_components.records[g_export_components.current];
  EXPECT_EQ(r.subtype, FOUR_CC("WAVE"));
}

TEST_F(ExportOptions, DvPreflightKeepsTheRatesDvCarries) {
  // 48, 44.1 and 32 kHz are DV's own rates and stay (the DV built-ins ask 48 kHz);
  // any other rate becomes 44.1 kHz.
  const struct {
    UInt32 asked, kept;
  } cases[] = {{48000, 48000}, {44100, 44100}, {32000, 32000}, {22050, 44100}, {11025, 44100}};
  select(FOUR_CC("dvc!"), FOUR_CC("appl"));
  g_media.has_video = 1;
  for (int standard : {1, 2})
    for (const auto& c : cases) {
      g_proc_setting = g_curr_setting;
      g_proc_setting.set_video_standard(uint8_t(standard));
      g_proc_setting.set_audio_rate(c.asked << 16);
      SInt32 bits = 0;
      ASSERT_EQ(qt_export_preflight(&bits), 0);
      EXPECT_EQ(g_proc_setting.audio_rate() >> 16, c.kept) << "standard " << standard << ", " << c.asked << " Hz";
    }
}

TEST_F(ExportOptions, PreflightRewritesTheWorkingSetting) {
  // DV: the broadcast frame of the standard, 16-bit stereo, no compression.
  select(FOUR_CC("dvc!"), FOUR_CC("appl"));
  g_proc_setting = g_curr_setting;
  g_proc_setting.set_video_standard(2);
  g_proc_setting.set_audio_stereo(0);
  g_media.has_video = 1;
  SInt32 bits = 0;
  ASSERT_EQ(qt_export_preflight(&bits), 0);
  EXPECT_EQ(g_proc_setting.stored_size().h, 720);
  EXPECT_EQ(g_proc_setting.stored_size().v, 576);
  EXPECT_EQ(g_proc_setting.video_frame_rate(), 250000);
  EXPECT_EQ(g_proc_setting.audio_stereo(), 1);
  EXPECT_EQ(g_proc_setting.audio_codec(), FOUR_CC("NONE"));
  // 160 x 120 is not a DV frame: refused with a clear message.
  g_proc_setting.set_video_standard(3);
  EXPECT_EQ(qt_export_preflight(&bits), kErrAlreadyReported);
  ASSERT_FALSE(g_reports.empty());
  EXPECT_NE(g_reports.back().find("NTSC (720 x 480) or PAL (720 x 576)"), std::string::npos);
  // Sound alone is not DV.
  g_media.has_video = 0;
  g_proc_setting.set_video_standard(1);
  EXPECT_EQ(qt_export_preflight(&bits), kErrAlreadyReported);
  EXPECT_EQ(g_reports.back(), "The DV format does not support audio-only files.");
  g_media.has_video = 1;

  // WAVE: little-endian 16-bit or unsigned 8-bit samples.
  select(FOUR_CC("WAVE"), FOUR_CC("soun"));
  g_proc_setting = g_curr_setting;
  g_proc_setting.set_audio_sample_size(8);
  ASSERT_EQ(qt_export_preflight(&bits), 0);
  EXPECT_EQ(g_proc_setting.audio_codec(), FOUR_CC("raw "));
  EXPECT_EQ(g_proc_setting.video_depth(), 32) << "no depth option";

  // MPEG: sizes must be even.
  select(FOUR_CC("MPEG"), FOUR_CC("MPRt"));
  g_proc_setting = g_curr_setting;
  g_proc_setting.set_stored_size(Point{241, 352});
  EXPECT_EQ(qt_export_preflight(&bits), kErrAlreadyReported);
  EXPECT_EQ(g_reports.back(), "MPEG image sizes must be even in both dimensions");
}

TEST_F(ExportOptions, DepthMenuOfTheExporter) {
  select(FOUR_CC("BMPf"), FOUR_CC("appl"));
  g_curr_setting.set_video_depth(16);
  qt_export_depth_menu(0);
  ASSERT_EQ(g_media.depth_count, 5);
  EXPECT_EQ(std::vector<SInt16>(g_media.depth_codes, g_media.depth_codes + 5), (std::vector<SInt16>{40, 0, 4, 8, 24}));
  EXPECT_EQ(g_curr_setting.video_depth(), 24) << "a depth not offered becomes the last";
  select(FOUR_CC("PNGf"), FOUR_CC("appl"));
  qt_export_depth_menu(0);
  EXPECT_EQ(g_media.depth_count, 2);
}

// The exporter's own options dialog: the answer comes back into the setting and is
// kept as the setting's 'QTEx' container; a cancelled dialog changes nothing.
TEST_F(ExportOptions, OptionsDialogBringsTheExporterSettingsBack) {
  responder_clear();
  select(FOUR_CC("dvc!"), FOUR_CC("appl"));
  g_curr_setting.set_video_standard(1);
  responder_script("options", "DV Stream", responder_answer{1, "", {"standard=0", "lock=1"}});
  ASSERT_EQ(qt_export_options_dialog(), 0);
  EXPECT_EQ(g_curr_setting.video_standard(), 2);
  EXPECT_EQ(g_curr_setting.output_size().h, 720);
  EXPECT_EQ(g_curr_setting.output_size().v, 576);
  EXPECT_EQ(g_curr_setting.video_frame_rate(), 250000);
  EXPECT_TRUE(setting_enabled(8, 18)) << "locked audio";
  ASSERT_NE(g_setting_qtex, nullptr);
  EXPECT_NE(QTFindChildByID(g_setting_qtex, QTFindChildByID(g_setting_qtex, 0, FOUR_CC("vide"), 0, nullptr),
                            FOUR_CC("dvcv"), 0, nullptr),
            0);

  // Cancelled: the setting and its container stay; the job's stop flag is set.
  select(FOUR_CC("AIFF"), FOUR_CC("soun"));
  g_curr_setting.set_audio_rate(44100u << 16);
  g_curr_setting.set_audio_stereo(1);
  g_export_job.stop_requested = 0;
  responder_script("options", "AIFF", responder_answer{0, "", {}});
  ASSERT_EQ(qt_export_options_dialog(), 0);
  EXPECT_EQ(g_curr_setting.audio_rate(), 44100u << 16);
  EXPECT_EQ(g_export_job.stop_requested, 1);

  // Accepted with a rate the encoder takes, and one it does not (left as it was).
  qt_export_clear_settings();
  responder_script("options", "AIFF", responder_answer{1, "", {"rate=22050", "channels=7"}});
  ASSERT_EQ(qt_export_options_dialog(), 0);
  EXPECT_EQ(g_curr_setting.audio_rate(), 22050u << 16);
  EXPECT_EQ(g_curr_setting.audio_stereo(), 1) << "7 channels is not offered";
  EXPECT_EQ(responder_pending(), 0u);
  qt_export_clear_settings();
  EXPECT_EQ(g_setting_qtex, nullptr);
}

// Last: the components it registers stay for the rest of the process.
TEST_F(ExportOptions, ListingRuleAndDuplicateEngines) {
  EXPECT_TRUE(qt_export_accept(FOUR_CC("AIFF"), FOUR_CC("soun")));
  EXPECT_FALSE(qt_export_accept(FOUR_CC("PICT"), FOUR_CC("appl")));
  EXPECT_FALSE(qt_export_accept(FOUR_CC("VfW "), FOUR_CC("appl")));
  EXPECT_TRUE(qt_export_accept(FOUR_CC("MooV"), FOUR_CC("hint")));
  EXPECT_FALSE(qt_export_accept(FOUR_CC("MooV"), FOUR_CC("appl")));
  EXPECT_FALSE(qt_export_accept(FOUR_CC("TEXT"), FOUR_CC("text")));
  // A second engine: the PRO one takes over the record, a plain one is left out,
  // another name gets a record of its own; a long name is cut to 30 characters.
  const ComponentDescription mpeg{MovieExportType, FOUR_CC("MPEG"), FOUR_CC("MPRt"), canMovieExportFiles, 0};
  RegisterComponentDescription(mpeg, "HEURIS MPEG PRO");
  RegisterComponentDescription(mpeg, "HEURIS MPEG");
  RegisterComponentDescription(mpeg, "An MPEG engine with a name of forty chars");
  ASSERT_EQ(qt_export_init(), 0);
  std::vector<std::string> names;
  for (UInt32 i = 0; i < g_export_components.count; ++i)
    if (g_export_components.records[i].subtype == FOUR_CC("MPEG")) names.push_back(g_export_components.records[i].name);
  EXPECT_EQ(names, (std::vector<std::string>{"HEURIS MPEG PRO", "An MPEG engine with a name of "}));
}

// The output-format pop-up lists every exporter of the inventory after the
// program's own formats, each as code 6 with its subtype, maker and name.
TEST_F(ExportOptions, TheFormatPopUpListsTheExporters) {
  SInt16 own = 0;
  while (own < g_output_formats.count && g_output_formats.rows[own].code != 6) ++own;
  ASSERT_GT(own, 0);
  ASSERT_EQ(UInt32(g_output_formats.count - own), g_export_components.count);
  for (UInt32 i = 0; i < g_export_components.count; ++i) {
    const output_format_row& row = g_output_formats.rows[own + SInt16(i)];
    const export_record& r = g_export_components.records[i];
    EXPECT_EQ(row.code, 6u);
    EXPECT_EQ(row.subtype, r.subtype);
    EXPECT_EQ(row.manufacturer, r.manufacturer);
    EXPECT_STREQ(row.name, r.name);
  }
  // Built again, the rows are not listed twice.
  win_set_format_rows_init();
  EXPECT_EQ(UInt32(g_output_formats.count - own), g_export_components.count);
}

TEST(MpegAspect, PopUpItemsFollowTheVersion) {
  struct row {
    UInt8 version;
    SInt16 display;
    UInt32 pixel;
    SInt16 count, value;
    std::vector<std::string> some;  // the first items
  };
  const row rows[] = {
      {2, 3, 0, 4, 3, {"1.0 (Square pixels)", "4:3 (NTSC/PAL)", "16:9 (HDTV)", "2.21:1 (Cinemascope)"}},
      {2, 9, 0, 4, 0, {"1.0 (Square pixels)"}},
      {1, 0, 8935, 14, 7, {"1.0000", "0.6735", "0.7031"}},
      {1, 0, 12015, 14, 14, {"1.0000"}},
      {1, 0, 9000, 14, 0, {"1.0000"}},  // between entries: none chosen
  };
  for (const row& r : rows) {
    setting_record s{};
    s.set_mpeg_version(r.version);
    s.set_display_aspect(r.display);
    s.set_pixel_aspect(r.pixel);
    char names[14][33] = {};
    SInt16 value = -1;
    EXPECT_EQ(qtx_mpeg_aspect_items(&s, names, &value), r.count);
    EXPECT_EQ(value, r.value);
    for (size_t i = 0; i < r.some.size(); ++i) EXPECT_EQ(std::string(names[i]), r.some[i]);
  }
}

}  // namespace
