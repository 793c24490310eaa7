/*
 * Brings settings of older layouts into the present one in two separate steps. The conversion
 * fills a record with defaults and copies byte ranges over them by table, so a field without an
 * old counterpart keeps its default. The repair pass works on the current setting and the global
 * panel list, testing one condition at a time. Each repair makes its own condition false, so a
 * second pass over the same setting finds nothing to change.
 */
#include "settings/setting_old.h"

#include <cstring>

#include "settings/panel_list.h"
#include "settings/settings_store.h"

namespace {

// One moved field group: `size` bytes, or 0 for a zero-terminated text bounded by
// the present field's width `text_width`.
struct old_move {
  uint16_t from, to, size, text_width;
};

// Offsets are bytes into each record. The text at 0x30e moves to 0x348 while four bytes from 0x38e
// take its old place, so the conversion needs two separate buffers.
constexpr old_move kOldMoves[] = {
    {0x000, 0x000, 1, 0},       {0x021, 0x021, 0, 32},      {0x041, 0x041, 0, 128},
    {0x0c1, 0x0c1, 0, 128},     {0x141, 0x141, 0, 128},     {0x1c1, 0x1c1, 1, 0},
    {0x1c4, 0x1c4, 4, 0},       {0x1c8, 0x1c8, 4, 0},       {0x1cc, 0x1cc, 0, 128},
    {0x24c, 0x24c, 0, 128},     {0x30e, 0x348, 0, 64},      {0x34e, 0x388, 0, 64},
    {0x38e, 0x30e, 4, 0},       {0x392, 0x312, 0, 30},      {0x3b0, 0x330, 1, 0},
    {0x490, 0x508, 16, 0},      {0x4a0, 0x518, 0, 256},     {0x6a0, 0x720, 10, 0},
    {0x6ac, 0x72c, 5, 0},       {0x6b4, 0x734, 15, 0},      {0x6d8, 0x844, 7, 0},
    {0x6e0, 0x84c, 12, 0},      {0x6ed, 0x858, 6, 0},       {0x6f4, 0x860, 10, 0},
    {0x700, 0x86c, 16, 0},      {0x711, 0x87c, 5, 0},       {0x718, 0x884, 6, 0},
    {0x734, 0x98c, 18, 0},      {0x746, 0x99e, 4, 0},       {0x74a, 0x9a2, 4, 0},
    {0x768, 0xaa8, 11, 0},      {0x774, 0xab4, 4, 0},       {0x7a0, 0xaf0, 4, 0},
    {0x7a8, 0xaf8, 1, 0},       {0x7ac, 0xafc, 8, 0},       {0x7b4, 0xb28, 8, 0},
    {0x7c0, 0xb32, 4, 0},       {0x7cc, 0xb80, 4, 0},       {0x7d0, 0xb88, 2, 0},
    {0x7d4, 0xb8c, 5, 0},       {0x7dc, 0xb94, 5, 0},       {0x7e4, 0xb9c, 4, 0},
    {0x7ec, 0xba4, 9, 0},       {0x7f6, 0xbae, 6, 0},       {0x7fe, 0xbb6, 2, 0},
    {0x800, 0xbbc, 8, 0},       {0x80c, 0xbc6, 2, 0},       {0x80e, 0xbc8, 8, 0},
    {0x816, 0xc35, 1, 0},       {0x818, 0xc38, 4, 0},       {0x81c, 0xbb8, 3, 0},
    {0x81f, 0xc3c, 1, 0},       {0x820, 0xc3e, 4, 0},       {0x824, 0xb84, 4, 0},
    {0x828, 0xba0, 4, 0},       {0x830, 0xc42, 6, 0},       {0x844, 0xd54, 18, 0},
    {0x858, 0xd68, 10, 0},      {0x864, 0xd74, 10, 0},      {0x870, 0xd80, 522, 0},
    {0xa7c, 0xf8c, 4, 0},       {0xa81, 0xf90, 1, 0},       {0xaa0, 0x1094, 7, 0},
    {0xaa8, 0x109c, 5, 0},      {0xaad, 0x10a1, 0, 32},
};

// Compares all four characters, so the trailing space in codes such as 'raw ' counts.
bool is_apple_codec(OSType t) {
  static constexpr OSType kApple[] = {FOUR_CC("cvid"), FOUR_CC("h261"), FOUR_CC("h263"),
                                      FOUR_CC("jpeg"), FOUR_CC("mjpa"), FOUR_CC("mjpb"),
                                      FOUR_CC("raw "), FOUR_CC("rle "), FOUR_CC("rpza"),
                                      FOUR_CC("smc "), FOUR_CC("yuv2")};
  for (OSType a : kApple)
    if (a == t) return true;
  return false;
}

}  // namespace

void setting_convert_old(const uint8_t* old, setting_record* out) {
  setting_record_defaults(*out);
  for (const auto& m : kOldMoves) {
    if (m.size) {
      std::memcpy(out->bytes + m.to, old + m.from, m.size);
      continue;
    }
    // Counts the text up to its zero, the end of the old record or one byte short of the present
    // width. A 32-byte field thus takes at most 31 characters, and zeroing the rest ends the text
    // and wipes any default beneath it.
    size_t n = 0;
    while (n + 1 < m.text_width && m.from + n < kOldSettingRecordSize && old[m.from + n]) ++n;
    std::memcpy(out->bytes + m.to, old + m.from, n);
    std::memset(out->bytes + m.to + n, 0, m.text_width - n);
  }
}

bool setting_fix_old() {
  setting_record& s = g_curr_setting;
  bool changed = false;
  // Each condition is evaluated at its own call, so later repairs see what earlier ones wrote.
  auto fix = [&](bool cond, auto&& action) {
    if (cond) {
      action();
      changed = true;
    }
  };

  fix(s.rv_codec() == 0, [&] {
    s.set_rv_codec(FOUR_CC("RV20"));
    s.set_rv_codec_flavor(0);
  });
  fix(s.ra_codec() == 0, [&] {
    s.set_ra_codec(FOUR_CC("sipr"));
    s.set_ra_codec_flavor(0);
  });
  fix(s.unnamed_310() == 0, [&] { s.set_unnamed_310(2); });
  // The second stream starts out as a copy of the main video settings. This step must precede the
  // one for 3100, which raises the version and would make this test fail.
  fix(s.setting_version() < 2000, [&] {
    s.set_asf_video_mode(2);
    s.set_s2_codec(s.video_codec());
    s.set_s2_fourcc(s.avi_fourcc());
    s.set_s2_quality(s.spatial_quality());
    s.set_s2_depth(s.video_depth());
    s.set_s2_data_rate(s.video_data_rate());
    s.set_s2_limit_unit(s.size_limit_unit());
    s.set_s2_limit(s.size_limit());
    s.set_s2_frame_rate(s.video_frame_rate());
    s.set_s2_keyframe_mode(s.keyframe_mode());
    // Two passes, in this order: old group 7 first becomes 8, then its panels move up by one, so
    // (7, 3) ends as (8, 4). In the other order the panels of old group 8 would move instead. Free
    // entries have group 0 and match neither test.
    for (auto& e : g_panel_list.entries)
      if (e.group > 5) ++e.group;
    for (auto& e : g_panel_list.entries)
      if (e.group == 5 || e.group == 8) ++e.panel;
    s.set_setting_version(2000);
  });
  fix(s.output_format() == 6 && s.export_subtype() == FOUR_CC("PICT"),
      [&] { s.set_output_format(104); });
  fix(s.audio_codec() == FOUR_CC("raw ") || s.audio_codec() == FOUR_CC("twos"),
      [&] { s.set_audio_codec(FOUR_CC("NONE")); });
  fix(s.enhance_count() == 0, [&] { s.set_enhance_count(1); });
  fix(s.mpeg_stream_type() == 0, [&] { s.set_mpeg_stream_type(3); });
  // A codec that is not recognised keeps maker 0 and does not count as a change.
  if (s.video_codec_maker() == 0) {
    OSType maker = is_apple_codec(s.video_codec())       ? FOUR_CC("appl")
                   : s.video_codec() == FOUR_CC("SVQ1") ? FOUR_CC("SVis")
                                                         : 0;
    fix(maker != 0, [&] {
      s.set_video_codec_maker(maker);
      setting_mark_modified();
    });
  }
  fix(s.alt_quality() < 1, [&] { s.set_alt_quality(1); });
  fix(s.unsharp_radius() > 5.0f, [&] { s.set_unsharp_radius(5.0f); });
  // One wrong slot resets all three; these modes and the 2 for slot 3 below match the defaults.
  fix(s.effect_slot_mode(0) != 1 || s.effect_slot_mode(1) != 1 || s.effect_slot_mode(2) != 1,
      [&] {
        for (size_t i = 0; i < 3; ++i) s.set_effect_slot_mode(i, 1);
      });
  // For format 6 with 'dvc!', video standard 2 gives 9375 and any other 11250; everything else
  // gets the default 10000.
  fix(s.pixel_aspect() == 0, [&] {
    bool dv = s.output_format() == 6 && s.export_subtype() == FOUR_CC("dvc!");
    s.set_pixel_aspect(!dv ? 10000 : s.video_standard() == 2 ? 9375 : 11250);
  });
  fix(s.effect_slot_mode(3) != 2, [&] { s.set_effect_slot_mode(3, 2); });
  // Panel 4 becomes 5 while 1 to 3 stay, which leaves number 4 vacant in group 3. A setting from
  // before 2000 passes through here too, since it now reads 2000.
  fix(s.setting_version() < 3100, [&] {
    for (auto& e : g_panel_list.entries)
      if (e.group == 3 && e.panel > 3) ++e.panel;
    s.set_setting_version(3100);
  });
  if (changed) setting_mark_modified();
  return changed;
}
