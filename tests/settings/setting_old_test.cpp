// Older settings: the 3,056-byte record with its old panel numbering, and the
// bring-up-to-date pass after every read.
#include "settings_fixture.h"
#include "settings/setting_old.h"

namespace {

// Checks how settings from older layouts are brought to the present one. setting_convert_old lays
// the fields of an old record over a default record, and setting_unpack_bytes accepts a record
// chunk of the old length and renumbers the panel list that comes with it. setting_fix_old works
// in place on g_curr_setting and g_panel_list, choosing its steps by the version number and by
// single field values. It reports a change both in its result and in g_settings.settings_modified.
std::string le32(uint32_t v) {
  return std::string{char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff),
                     char(v >> 24)};
}

class OlderSettings : public SettingsTest {};

TEST_F(OlderSettings, OldRecordFieldsMoveToTheirPresentPlacesOverTheDefaults) {
  std::string old(kOldSettingRecordSize, '\0');
  // Each replacement covers exactly as many bytes as it brings, so the record keeps its size and
  // the later offsets stay true.
  auto put = [&](size_t at, const std::string& b) { old.replace(at, b.size(), b); };
  put(0x000, "\x09");                  // output format AVI
  put(0x021, ".avi");
  put(0x30e, "Old title");              // info_title, moved
  put(0x34e, std::string(80, 'a'));     // info_author, longer than its 64 bytes now
  // The length is given because the bytes include zeros, which would end a plain literal early.
  // The vertical size comes first: 78 00 is 120 and a0 00 is 160.
  put(0x6e0, std::string("\x78\x00\xa0\x00", 4));  // output size 120 x 160
  // Codes are held as little-endian numbers, so 'MP44' appears with its letters reversed.
  put(0x7cc, "44PM");                   // video codec
  // The rate fills 0x7d4 to 0x7d7, which puts the unit byte at 0x7d8.
  put(0x7d4, le32(4096) + "\x02");      // data rate and size limit unit
  put(0x81c, std::string("\x01\x07\x08", 3));      // dither bytes moved backwards
  put(0x870, le32(20000) + le32(30000));           // hold times
  put(0xaad, "pal.bmp");

  setting_record out;
  setting_convert_old(reinterpret_cast<const uint8_t*>(old.data()), &out);
  EXPECT_EQ(out.output_format(), 9);
  EXPECT_EQ(out.file_extension(), ".avi");
  EXPECT_EQ(out.info_title(), "Old title");
  // The 64-byte field holds 63 characters and a closing zero, so the 80 old ones are cut instead
  // of running into the next field.
  EXPECT_EQ(out.info_author(), std::string(63, 'a'));
  EXPECT_EQ(out.output_size().v, 120);
  EXPECT_EQ(out.output_size().h, 160);
  EXPECT_EQ(out.video_codec(), FOUR_CC("MP44"));
  EXPECT_EQ(out.video_data_rate(), 4096u);
  EXPECT_EQ(out.size_limit_unit(), 2);
  EXPECT_EQ(out.dither_mode(), 1);
  EXPECT_EQ(out.dither_param_a(), 7);
  EXPECT_EQ(out.hold_first_secs(), 20000);
  EXPECT_EQ(out.hold_last_secs(), 30000);
  EXPECT_EQ(out.palette_file(), "pal.bmp");
  // Unlisted fields keep their defaults, including the present layout version.
  EXPECT_EQ(out.setting_version(), 4000u);
  EXPECT_EQ(out.rm_audience_kbps(5), 200u);
  EXPECT_EQ(out.still_text(), "Still");
  EXPECT_EQ(out.rm_link_text(), "");  // moved from the old record, which had none
}

TEST_F(OlderSettings, OldPackedSettingRenumbersItsPanelList) {
  std::string old_record(kOldSettingRecordSize, '\0');
  old_record[0] = 1;
  std::string plst;
  // Entries go in as three raw bytes each, in the order they will be read. That order matters
  // where two old pairs end up as the same new pair.
  auto entry = [&](int g, int p, int on) { plst += std::string{char(g), char(p), char(on)}; };
  entry(5, 9, 1);   // -> (6, 2)
  entry(6, 3, 1);   // group 6 of the old layout is gone
  entry(9, 5, 1);   // -> (10, 8)
  entry(1, 5, 0);   // -> (1, 10) off ...
  entry(1, 10, 1);  // ... and the later old panel 10 decides: on
  entry(7, 9, 1);   // -> (8, 7)
  entry(4, 9, 1);   // above group 4's highest panel: dropped
  // The leading number is 40000, the same as in a present packed setting, so it is the record's
  // chunk length that tells the old layout apart. The seven entries make a list of 7 * 3 = 21
  // bytes.
  std::string packed = std::string("\x40\x9c\x00\x00", 4) + "tteS" + le32(kOldSettingRecordSize) +
                       old_record + "tsLP" + le32(uint32_t(plst.size())) + plst + "!FOE";
  ASSERT_EQ(setting_unpack_bytes(reinterpret_cast<const uint8_t*>(packed.data()), packed.size()), 0);
  EXPECT_TRUE(setting_enabled(6, 2));
  EXPECT_TRUE(setting_enabled(10, 8));
  EXPECT_TRUE(setting_enabled(1, 10));
  EXPECT_TRUE(setting_enabled(8, 7));
  // Both this pair and (4, 9) were on in the old list; their numbers must not carry over
  // unchanged.
  EXPECT_FALSE(setting_enabled(6, 3));
  EXPECT_FALSE(setting_enabled(4, 9));
  EXPECT_FALSE(setting_enabled(1, 5));  // the defaults' switches are not kept
  EXPECT_EQ(g_curr_setting.setting_version(), 4000u);
}

TEST_F(OlderSettings, Version1999GetsTheSecondStreamAndBothRenumberings) {
  g_curr_setting.set_setting_version(1999);
  g_curr_setting.set_video_codec(FOUR_CC("MP43"));
  g_curr_setting.set_video_data_rate(1234);
  // The second stream's codec and data rate are copied from the main video fields, but this value
  // must come through as it was.
  g_curr_setting.set_s2_keyframe_interval(77);
  g_curr_setting.set_asf_video_mode(1);
  std::memset(&g_panel_list, 0, sizeof g_panel_list);
  // Writing straight into the slots does not raise the count, so it is set by hand to match the
  // four entries.
  g_panel_list.count = 4;
  g_panel_list.entries[0] = {5, 3, 1};
  g_panel_list.entries[1] = {7, 2, 1};  // -> group 8, then panel 3
  g_panel_list.entries[2] = {3, 4, 1};  // layout 3100: -> (3, 5)
  g_panel_list.entries[3] = {9, 1, 1};  // -> (10, 1)

  EXPECT_TRUE(setting_fix_old());
  // The pass writes 3100, not the 4000 that a default record carries.
  EXPECT_EQ(g_curr_setting.setting_version(), 3100u);
  EXPECT_EQ(g_curr_setting.s2_codec(), FOUR_CC("MP43"));
  EXPECT_EQ(g_curr_setting.s2_data_rate(), 1234u);
  EXPECT_EQ(g_curr_setting.s2_keyframe_interval(), 77u);
  EXPECT_EQ(g_curr_setting.asf_video_mode(), 2);
  // (5, 3) has moved up one panel inside its group, while (9, 1) has changed group and kept its
  // panel. The second entry shows both effects, going from (7, 2) to (8, 2) and then to (8, 3).
  const panel_enable_entry want[] = {{5, 4, 1}, {8, 3, 1}, {3, 5, 1}, {10, 1, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(g_panel_list.entries[i].group, want[i].group) << i;
    EXPECT_EQ(g_panel_list.entries[i].panel, want[i].panel) << i;
  }
  EXPECT_TRUE(g_settings.settings_modified);
}

TEST_F(OlderSettings, Version3000GetsOnlyTheImageRenumbering) {
  g_curr_setting.set_setting_version(3000);
  // At 3000 the second stream's codec must stay as stored; at 1999 it is overwritten with the main
  // video codec.
  g_curr_setting.set_s2_codec(FOUR_CC("WMV2"));
  std::memset(&g_panel_list, 0, sizeof g_panel_list);
  g_panel_list.count = 2;
  // Neither entry may move here. (3, 3) lies just below the (3, 4) that shifts in the version 1999
  // test, and (5, 7) keeps its number at this version.
  g_panel_list.entries[0] = {3, 3, 1};
  g_panel_list.entries[1] = {5, 7, 1};
  setting_fix_old();
  EXPECT_EQ(g_curr_setting.setting_version(), 3100u);
  EXPECT_EQ(g_curr_setting.s2_codec(), FOUR_CC("WMV2"));
  EXPECT_EQ(g_panel_list.entries[0].panel, 3);
  EXPECT_EQ(g_panel_list.entries[1].panel, 7);
}

TEST_F(OlderSettings, PresentDefaultsNeedNoChange) {
  EXPECT_FALSE(setting_fix_old());
  EXPECT_FALSE(g_settings.settings_modified);
  EXPECT_EQ(g_curr_setting.setting_version(), 4000u);
}

// One field out of date at a time, on top of the defaults.
TEST_F(OlderSettings, EachOutOfDateFieldIsFilledOrClamped) {
  // prepare puts one thing out of date in a default record, check looks at the result, and what
  // names the case when an expectation fails. The lambdas capture nothing, which is what lets them
  // convert to plain function pointers.
  struct fix_case {
    const char* what;
    void (*prepare)(setting_record&);
    bool (*check)(const setting_record&);
  } cases[] = {
      {"RealVideo codec 0", [](setting_record& s) { s.set_rv_codec(0); s.set_rv_codec_flavor(9); },
       [](const setting_record& s) { return s.rv_codec() == FOUR_CC("RV20") && s.rv_codec_flavor() == 0; }},
      {"RealAudio codec 0", [](setting_record& s) { s.set_ra_codec(0); },
       [](const setting_record& s) { return s.ra_codec() == FOUR_CC("sipr"); }},
      {"export byte 0", [](setting_record& s) { s.set_unnamed_310(0); },
       [](const setting_record& s) { return s.unnamed_310() == 2; }},
      {"PICT export", [](setting_record& s) { s.set_output_format(6); s.set_export_subtype(FOUR_CC("PICT")); },
       [](const setting_record& s) { return s.output_format() == 104; }},
      {"raw sound", [](setting_record& s) { s.set_audio_codec(FOUR_CC("twos")); },
       [](const setting_record& s) { return s.audio_codec() == FOUR_CC("NONE"); }},
      {"enhance count 0", [](setting_record& s) { s.set_enhance_count(0); },
       [](const setting_record& s) { return s.enhance_count() == 1; }},
      {"MPEG stream 0", [](setting_record& s) { s.set_mpeg_stream_type(0); },
       [](const setting_record& s) { return s.mpeg_stream_type() == 3; }},
      {"Sorenson maker", [](setting_record& s) { s.set_video_codec(FOUR_CC("SVQ1")); s.set_video_codec_maker(0); },
       [](const setting_record& s) { return s.video_codec_maker() == FOUR_CC("SVis"); }},
      {"Apple maker", [](setting_record& s) { s.set_video_codec(FOUR_CC("rle ")); s.set_video_codec_maker(0); },
       [](const setting_record& s) { return s.video_codec_maker() == FOUR_CC("appl"); }},
      {"alternate quality 0", [](setting_record& s) { s.set_alt_quality(0); },
       [](const setting_record& s) { return s.alt_quality() == 1; }},
      {"unsharp radius 7.5", [](setting_record& s) { s.set_unsharp_radius(7.5f); },
       [](const setting_record& s) { return s.unsharp_radius() == 5.0f; }},
      {"effect slot modes", [](setting_record& s) { s.set_effect_slot_mode(1, 2); s.set_effect_slot_mode(3, 0); },
       [](const setting_record& s) {
         // The mode a slot ends with depends on its position: slot 1 goes from 2 to 1, while slot
         // 3 goes from 0 to 2.
         return s.effect_slot_mode(0) == 1 && s.effect_slot_mode(1) == 1 && s.effect_slot_mode(3) == 2;
       }},
      {"pixel aspect of PAL DV", [](setting_record& s) {
         // For format 6 with the 'dvc!' subtype, a zero aspect is filled from the video standard:
         // 2 gives 9375 here and 1 gives 11250 in the next case. The default record, without these
         // fields set, gets 10000.
         s.set_output_format(6); s.set_export_subtype(FOUR_CC("dvc!")); s.set_video_standard(2); s.set_pixel_aspect(0); },
       [](const setting_record& s) { return s.pixel_aspect() == 9375u; }},
      {"pixel aspect of NTSC DV", [](setting_record& s) {
         s.set_output_format(6); s.set_export_subtype(FOUR_CC("dvc!")); s.set_video_standard(1); s.set_pixel_aspect(0); },
       [](const setting_record& s) { return s.pixel_aspect() == 11250u; }},
      {"pixel aspect of others", [](setting_record& s) { s.set_pixel_aspect(0); },
       [](const setting_record& s) { return s.pixel_aspect() == 10000u; }},
  };
  for (const auto& c : cases) {
    // Each case starts from fresh defaults, so one case's repair cannot hide or cause another's.
    // The flag is cleared after the reset, so finding it set below belongs to this round.
    set_curr_deflt();
    g_settings.settings_modified = false;
    c.prepare(g_curr_setting);
    EXPECT_TRUE(setting_fix_old()) << c.what;
    EXPECT_TRUE(c.check(g_curr_setting)) << c.what;
    EXPECT_TRUE(g_settings.settings_modified) << c.what;
  }
}

TEST_F(OlderSettings, ValuesInRangeAreLeftAlone) {
  // This is the upper limit itself, to which 7.5 is clamped in the test above; a value on the
  // limit must not count as a change.
  g_curr_setting.set_unsharp_radius(5.0f);
  g_curr_setting.set_video_codec(FOUR_CC("abcd"));
  g_curr_setting.set_video_codec_maker(0);  // unknown codec: the maker stays 0
  // 3100 is what the pass itself writes, so a record it has already updated must come through a
  // second pass unmodified.
  g_curr_setting.set_setting_version(3100);
  EXPECT_FALSE(setting_fix_old());
  EXPECT_EQ(g_curr_setting.unsharp_radius(), 5.0f);
  EXPECT_EQ(g_curr_setting.video_codec_maker(), 0u);
  EXPECT_EQ(g_curr_setting.setting_version(), 3100u);
}

}  // namespace
