// Panel group 1 of the Advanced Settings window: the output format and the options
// of the output file that belong to it (extension, streaming, poster, movie
// information, HTML page or link, RealMedia level and streams, clip information,
// export component options, AVI conversion, MP3 switches, autoplay).
#include <cstring>

#include "backends/avi/avi_codecs.h"
#include "backends/quicktime/qt_codecs.h"
#include "backends/quicktime/export/qt_export.h"
#include "backends/quicktime/export/qtx_mpeg.h"
#include "backends/quicktime/qt_hint.h"
#include "engine/media.h"
#include "engine/media_out_name.h"
#include "engine/process_hooks.h"
#include "platform/toolbox/gestalt.h"
#include "settings/deflt.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "settings/ui/panel_groups.h"
#include "settings/ui/win_set.h"
#include "settings/ui/win_set_panels.h"
#include "shell/stubs.h"
#include "shell/util/str.h"
#include "shell/winlayer/control.h"

// Keeps the first panel group in step with g_curr_setting, in both directions. The format table
// gives the pop-up its rows, and choosing a row runs change_format, which stores the new format,
// adjusts codec and size fields to suit it and then brings the other panels up to date. Each
// update decides from the format, and at times from other fields or switches, whether its panel
// applies, then fills and shows its controls. Each hit writes one control back, and where other
// panels depend on that field it updates them too. The table has to be filled before the pop-up is
// built or a choice is looked up.
output_format_table g_output_formats;

namespace {

// Pop-up values are row positions counted from 1, and separators take a position too: value 6 is
// rows[5], JPEG, code 101. The setting stores the code and not the position, so moving a row does
// not change what a stored format means.
const output_format_row kBuiltInRows[] = {
    {1, 0, 0, "QuickTime Movie"}, {2, 0, 0, "RealVideo"}, {9, 0, 0, "AVI"},
    {8, 0, 0, "ASF"},             {0, 0, 0, "-"},         {101, 0, 0, "JPEG"},
    {102, 0, 0, "GIF"},           {104, 0, 0, "PICT"},    {105, 0, 0, "QuickTime Image (QTIF)"},
    {0, 0, 0, "-"},
};

setting_record& S() { return g_curr_setting; }
// Read from the setting at each call, so it answers the new format as soon as change_format has
// stored it.
int format() { return S().output_format(); }
// The panel's own switch, which is separate from whether the panel applies to the format. Most
// items need both before they are shown.
bool on(SInt16 panel) { return setting_enabled(1, uint8_t(panel)); }
SInt16 ctl(SInt16 panel, SInt16 item) { return win_set_panel_control(UInt8(panel), UInt8(item)); }
void show(SInt16 panel, SInt16 first, SInt16 last, bool flag) {
  win_set_panel_show_items(panel, first, last, flag ? 1 : 0);
}
void set_shown(SInt16 panel, bool applies) { win_set_panel_set_shown(panel, applies ? 1 : 0); }

bool is_mp3() { return qt_export_is_mp3(&S()); }
bool is_mpeg() { return qt_export_is_mpeg(&S()); }

bool quicktime_4() {
  SInt32 v = 0;
  // The version's major number sits in the top byte, so a value starting 0x04 passes and one
  // starting 0x03 does not. The cast to unsigned keeps the shift from extending a sign. A failed
  // Gestalt call counts as no QuickTime 4.
  return Gestalt(gestaltQuickTime, &v) == noErr && (UInt32(v) >> 24) >= 4;
}

// The pop-up's value for the setting's format: the last row that matches.
SInt16 format_row_of_setting() {
  // Stays 0, no row selected, when the table holds nothing for the format, for instance when the
  // export component of a setting is not installed.
  SInt16 found = 0;
  for (SInt16 i = 0; i < g_output_formats.count; ++i) {
    const output_format_row& r = g_output_formats.rows[i];
    if (r.code == 0) continue;
    bool match;
    // Every export component shares code 6, so subtype and manufacturer tell the rows apart. A
    // manufacturer of 0 in the setting accepts any maker of that subtype, and the last such row
    // then wins.
    if (format() == 6)
      match = (r.code & 0xFFFF) == 6 && r.subtype == S().export_subtype() &&
              (S().export_manufacturer() == 0 || r.manufacturer == S().export_manufacturer());
    else
      match = SInt32(r.code & 0xFFFF) == format();
    if (match) found = SInt16(i + 1);
  }
  return found;
}

void fill_format_popup(SInt16 popup) {
  static char names[kOutputFormatRowsMax][33];
  for (SInt16 i = 0; i < g_output_formats.count; ++i)
    str_copy_cut(names[i], sizeof names[i], g_output_formats.rows[i].name);
  control_popup_set_items(popup, g_output_formats.count, names);
  for (SInt16 i = 0; i < g_output_formats.count; ++i) {
    // Separators cannot be chosen. The RealVideo row also needs the process hook to be present and
    // to answer true; an empty hook leaves it disabled.
    bool enable = g_output_formats.rows[i].code != 0;
    if (g_output_formats.rows[i].code == 2)
      enable = g_process_hooks.comp_RM_installed && g_process_hooks.comp_RM_installed();
    control_popup_enable_item(popup, SInt16(i + 1), enable ? 1 : 0);
  }
  // Set only after the items are in place, since the value is a position among them.
  control_set_value(popup, format_row_of_setting());
}

// Copies a field's text into the setting, cut to `limit` characters.
template <typename Set>
void read_text(SInt16 panel, SInt16 item, size_t limit, Set set) {
  // The limit passed by a caller has to stay below this buffer's size; the largest used here is
  // 127. When the text cannot be fetched the setter is not called and the field keeps its old
  // value.
  char text[256];
  if (win_set_panel_text(UInt8(panel), UInt8(item), text, limit)) set(text);
}

// Recomputes the format information, then stores the matching file extension in the setting.
// Called after a change to the format or the player level.
void refresh_format_info() {
  media_update_format_info();
  char ext[32] = {};
  media_out_extension(ext);
  S().set_file_extension(ext);
}

void invalidate_area() {
  if (WindowPtr w = win_set_window()) InvalWindowRect(w, &g_set_layout.panel_area);
}

// Applies a chosen pop-up row. Values outside the table and separators are ignored. The order
// matters: component identity first, then codec fallbacks, then the format itself, then the
// panels, and last the defaults special to the format.
void change_format(SInt32 value) {
  if (value < 1 || value > g_output_formats.count) return;
  const output_format_row row = g_output_formats.rows[value - 1];
  const int code = int(row.code & 0xFFFF);
  if (code == 0) return;
  // Choosing the current format again does nothing, except for code 6, where the same code may
  // mean another component.
  if (code == format() && code != 6) return;
  if (code == 6) {
    // The stored component options belong to the old component, so they are dropped when subtype
    // or manufacturer differs. This has to happen before the two fields are overwritten, or the
    // comparison would find no difference.
    if ((row.subtype != S().export_subtype() || row.manufacturer != S().export_manufacturer()) &&
        g_setting_qtex)
      qt_export_clear_settings();
    S().set_export_subtype(row.subtype);
    S().set_export_manufacturer(row.manufacturer);
    if (qt_export_is_mpeg(&S())) qtx_mpeg_fix_settings(&S());
    qt_export_check_options();
  }
  if (code == 8 || code == 9) {
    // ASF and AVI share the Video for Windows and ACM codec fields. A video codec missing from the
    // inventory is replaced by cvid; a known audio codec is only validated, while an unknown one
    // falls back to format tag 1 with 16-bit mono sound.
    if (avi_codec_video_index(S().avi_fourcc()) < 0) S().set_avi_fourcc(FOUR_CC("cvid"));
    if (avi_codec_audio_index(S().audio_wave_format()) >= 0) {
      avi_acompress_validate(&S());
    } else {
      S().set_audio_wave_format(1);
      // The rate is 16.16 fixed point, so 11025 Hz is stored as 11025 times 65536, which is
      // 722534400.
      S().set_audio_rate(11025u << 16);
      S().set_audio_sample_size(16);
      S().set_audio_stereo(0);
    }
  }
  // Must precede the updates below, because they read the format from the setting to decide what
  // applies.
  S().set_output_format(uint8_t(code));
  refresh_format_info();
  // Panel 1 is left out, as its pop-up already shows the choice.
  for (SInt16 p = 2; p <= 26; ++p) panel_output_update(p);
  group_resize(1);
  win_set_update_tabs();
  // 10000 stands for square pixels. The reset comes before the branches below so that the DV case
  // can replace it.
  S().set_pixel_aspect(10000);
  if (code == 101) {
    S().set_video_codec(FOUR_CC("jpeg"));
    S().set_video_codec_maker(FOUR_CC("appl"));
  } else if (code == 8) {
    deflt_asf_base();
  } else if (code == 6) {
    if (row.subtype == FOUR_CC("BMPf")) {
      S().set_video_codec(FOUR_CC("WRLE"));
      S().set_video_codec_maker(FOUR_CC("appl"));
    } else if (row.subtype == FOUR_CC("ULAW")) {
      S().set_audio_codec(FOUR_CC("ulaw"));
    } else if (row.subtype == FOUR_CC("dvc!")) {
      bool pal = S().video_standard() == 2;
      // Point takes the vertical size first. The aspect values are the frame's ratio divided by
      // 4:3, times 10000: 720/576 is 1.25, giving 9375, and 720/480 is 1.5, giving 11250.
      S().set_output_size(Point{SInt16(pal ? 576 : 480), 720});
      S().set_pixel_aspect(pal ? 9375 : 11250);
    }
    if (is_mpeg()) {
      deflt_mpeg_base(S());
      // The loop above updated this panel before the MPEG defaults were set, so it is updated
      // again for its title to show them.
      panel_output_update(18);
      group_resize(18);
    }
  }
  invalidate_area();
}

}  // namespace

// Starts from a count of 0, so a second call rebuilds the table instead of appending to it. The
// built-in rows are copied without a bounds check, as ten rows are well under the maximum.
void win_set_format_rows_init() {
  g_output_formats.count = 0;
  for (const auto& r : kBuiltInRows) g_output_formats.rows[g_output_formats.count++] = r;
  qt_export_format_rows();
}

bool win_set_format_rows_add(UInt32 subtype, UInt32 manufacturer, const char* name) {
  if (g_output_formats.count >= kOutputFormatRowsMax) return false;
  output_format_row& r = g_output_formats.rows[g_output_formats.count++];
  // The name starts out empty and is then cut to the row's 36 bytes; a null name leaves an empty
  // row title. The pop-up cuts names again, to 33 bytes.
  r = output_format_row{6, subtype, manufacturer, {}};
  str_copy_cut(r.name, sizeof r.name, name ? name : "");
  return true;
}

void panel_output_update(SInt16 panel) {
  const int f = format();
  switch (panel) {
    case 1:
      set_shown(1, true);
      fill_format_popup(ctl(1, 1));
      show(1, 1, 1, true);
      break;
    case 2: {
      bool applies = f == 2;
      set_shown(2, applies);
      // The pop-up counts from 1 while the levels start at 4, so level 5 shows as value 2. The hit
      // routine adds the 3 back.
      if (on(2)) control_set_value(ctl(2, 1), SInt16(S().rm_player_level() - 3));
      show(2, 1, 1, applies && on(2));
      break;
    }
    case 3: {
      bool applies = f == 2 && S().rm_player_level() >= 5;
      set_shown(3, applies);
      if (applies && on(3)) {
        bool sure = S().rm_surestream() != 0;
        control_set_value(ctl(3, 1), sure ? 2 : 1);
        for (SInt16 k = 2; k <= 7; ++k)
          control_set_value(ctl(3, k), (uint8_t(S().rm_audiences()) >> (k - 2)) & 1);
        show(3, 2, 7, sure);
      }
      show(3, 1, 1, applies);
      break;
    }
    case 4: {
      bool applies = f == 2 && S().rm_player_level() >= 5;
      set_shown(4, applies);
      control_set_value(ctl(4, 1), S().rm_stream_flags());
      show(4, 1, 1, applies);
      break;
    }
    case 5: {
      bool applies = f != 106 && !(f == 6 && S().export_subtype() == FOUR_CC("grex"));
      char ext[32] = {};
      media_out_extension(ext);
      // The extension is recomputed and stored even when the panel does not apply, so this update
      // writes to the setting as well as to the control.
      S().set_file_extension(ext);
      set_shown(5, applies);
      if (applies) control_set_text(ctl(5, 1), S().file_extension_chars());
      show(5, 1, 1, applies);
      break;
    }
    case 6:
    case 11: set_shown(panel, false); break;
    case 7: {
      bool applies = f == 1 && quicktime_4();
      set_shown(7, applies);
      show(7, 1, 1, applies && on(7));
      break;
    }
    case 8:
      set_shown(8, f == 1);
      show(8, 1, 1, f == 1 && on(8));
      break;
    case 9: {
      set_shown(9, f == 1);
      bool items = false;
      if (f == 1 && on(9)) {
        SInt16 popup = ctl(9, 1);
        qt_codecs_build_video_menu(popup, nullptr, nullptr);
        SInt16 pos = qt_codecs_video_menu_index(S().poster_codec(), S().poster_codec_maker());
        // The index counts from 0 and is negative when the codec is not in the menu; the pop-up
        // counts from 1 and takes 0 for no selection.
        control_set_value(popup, SInt16(pos < 0 ? 0 : pos + 1));
        if (qt_codecs_has_spatial_quality(S().poster_codec())) {
          // Quality is stored on a scale of 1024 and shown in percent, rounded: 768 gives 75. The
          // hit routine turns 75 back into 768.
          control_set_value(ctl(9, 2), SInt16(double(SInt32(S().poster_quality())) / 1024.0 * 100.0 + 0.5));
          items = true;
        }
      }
      show(9, 1, 3, items);
      break;
    }
    case 10: {
      // Depends on a switch in another group: while panel 1 of group 2 is on, this panel does not
      // apply.
      bool applies = f == 1 && !setting_enabled(2, 1);
      set_shown(10, applies);
      if (applies && on(10)) {
        control_set_text(ctl(10, 1), S().info_full_name_chars());
        control_set_text(ctl(10, 2), S().info_information_chars());
        control_set_text(ctl(10, 3), S().info_copyright_chars());
      }
      show(10, 1, 3, applies && on(10));
      break;
    }
    case 12:
    case 13: set_shown(panel, f == 2); break;
    case 14: set_shown(14, f == 2 && S().rm_player_level() >= 4); break;
    case 15:
      set_shown(15, f == 2);
      if (f == 2 && on(15)) control_set_text(ctl(15, 1), S().stream_base_url_chars());
      show(15, 1, 2, f == 2 && on(15));
      break;
    case 16: set_shown(16, f == 102); break;
    case 17: {
      // MP3 and MPEG exports are left out because they have panels of their own, 22 and 18.
      bool applies = f == 6 && !is_mp3() && !is_mpeg() && S().export_subtype() != FOUR_CC("WAVE") &&
                     S().export_subtype() != FOUR_CC("AIFF");
      set_shown(17, applies);
      show(17, 1, 1, applies && on(17));
      break;
    }
    case 18: {
      bool applies = is_mpeg();
      set_shown(18, applies);
      if (on(18)) {
        std::string t = S().export_opts_text();
        t += S().mpeg_version() == 2 ? ": MPEG-2, " : ": MPEG-1, ";
        // Any stream type other than 1 or 2 is named a multiplex stream. Version 2 with type 1
        // ends the title in ": MPEG-2, Video stream".
        t += S().mpeg_stream_type() == 1 ? "Video stream" : S().mpeg_stream_type() == 2 ? "Audio stream"
                                                                                       : "Multiplex stream";
        control_set_title(ctl(18, 2), t.c_str());
      }
      show(18, 1, 2, applies && on(18));
      break;
    }
    case 19:
      set_shown(19, false);
      show(19, 1, 1, false);
      break;
    case 20: {
      // One panel with two layouts: format 1 uses items 2 to 4, and 9 and 10 for the base URL,
      // while formats 2 and 8 use only item 1. Each branch also hides the other layout's items,
      // since they may still be visible from the previous format.
      bool applies = f == 1 || f == 2 || f == 8;
      set_shown(20, applies);
      if (f == 1) {
        if (!on(20)) {
          show(20, 1, 10, false);
          break;
        }
        control_set_value(ctl(20, 2), S().html_controller());
        control_set_value(ctl(20, 3), S().html_autoplay());
        control_set_value(ctl(20, 4), S().html_loop());
        show(20, 2, 4, true);
        // The base URL field appears only while panel 7 is on, so this panel needs an update
        // whenever that switch changes.
        if (setting_enabled(1, 7)) {
          control_set_text(ctl(20, 10), S().stream_base_url_chars());
          show(20, 9, 10, true);
        } else {
          show(20, 9, 10, false);
        }
        show(20, 1, 1, false);
        show(20, 5, 8, false);
      } else if (f == 2 || f == 8) {
        control_set_text(ctl(20, 1), S().link_text_chars());
        show(20, 1, 1, on(20));
        show(20, 2, 10, false);
      } else {
        show(20, 1, 10, false);
      }
      break;
    }
    case 21:
      set_shown(21, f == 9);
      // Control values are 16 bits wide, so only the low half of the 32-bit option is shown.
      control_set_value(ctl(21, 1), SInt16(S().avi_convert_option() & 0xFFFF));
      show(21, 1, 1, f == 9);
      break;
    case 22: {
      bool applies = is_mp3();
      set_shown(22, applies);
      // Items 1, 2 and 3 map to flags 1, 2 and 0, not in plain order. The hit routine uses the
      // same mapping, and the two must be changed together.
      control_set_value(ctl(22, 1), S().mp3_flags(1));
      control_set_value(ctl(22, 2), S().mp3_flags(2));
      control_set_value(ctl(22, 3), S().mp3_flags(0));
      show(22, 1, 3, applies);
      break;
    }
    case 23:
      set_shown(23, f == 8);
      if (f == 8 && on(23)) control_set_text(ctl(23, 1), S().stream_base_url_chars());
      show(23, 1, 2, f == 8 && on(23));
      break;
    case 24: {
      // For format 8 the panel also hangs on the switch of panel 23. The ascending loop in
      // change_format reaches 23 first.
      bool applies = f == 2 || (f == 8 && setting_enabled(1, 23));
      set_shown(24, applies);
      if (applies && on(24)) {
        control_set_text(ctl(24, 1), S().info_title_chars());
        control_set_text(ctl(24, 2), S().info_author_chars());
        control_set_text(ctl(24, 3), S().info_copyright_chars());
      }
      show(24, 1, 3, applies && on(24));
      break;
    }
    case 25: set_shown(25, f == 1); break;
    case 26:
      set_shown(26, f == 1);
      if (on(26)) control_set_value(ctl(26, 1), S().autoplay_mode());
      show(26, 1, 1, f == 1 && on(26));
      break;
    default: break;
  }
}

void panel_output_hit(WindowPtr, SInt32 ref, SInt32 value) {
  UInt8 panel, item;
  // The group part of the control's id is not asked for; only panel and item choose the branch.
  win_set_split_control_id(ref, nullptr, &panel, &item);
  const int f = format();
  switch (panel) {
    case 1:
      if (item == 1) change_format(value);
      break;
    case 2:
      // Rejects values outside the three rows, so the stored level stays within 4 to 6.
      if (value < 1 || value > 3) break;
      S().set_rm_player_level(int8_t(value + 3));
      refresh_format_info();
      win_set_update_tabs();
      // These panels depend on the level: 3 and 4 need at least 5, 14 needs at least 4, and 5
      // shows the extension just refreshed.
      for (SInt16 p : {3, 4, 5, 14}) panel_output_update(p);
      group_resize(2);
      break;
    case 3:
      if (item == 1) {
        S().set_rm_surestream(value == 2 ? 1 : 0);
        if (value == 2) panel_output_update(15);
        panel_output_update(3);
        group_resize(3);
      } else if (item >= 2 && item <= 7) {
        // The field is signed, so the bits are handled as unsigned and cast back. With bits 0x05,
        // ticking item 3 adds 0x02 and gives 0x07; clearing item 2 from there gives 0x06.
        uint8_t bits = uint8_t(S().rm_audiences());
        uint8_t bit = uint8_t(1u << (item - 2));
        bits = value ? uint8_t(bits | bit) : uint8_t(bits & ~bit);
        S().set_rm_audiences(int8_t(bits));
        control_set_value(ctl(3, item), value ? 1 : 0);
      }
      break;
    case 4:
      if (value < 1 || value > 3) break;
      S().set_rm_stream_flags(int8_t(value));
      media_update_format_info();
      win_set_update_tabs();
      invalidate_area();
      break;
    case 5: read_text(5, 1, 31, [](const char* t) { S().set_file_extension(t); }); break;
    case 7:
      if (qt_hint_options_dialog(FOUR_CC("spit"), FOUR_CC("MooV"), FOUR_CC("hint"), &g_setting_qthi) == noErr)
        g_panels_aux_changed = true;
      break;
    case 9:
      if (item == 1 && value >= 1) {
        // The menu position less one indexes the codec list, so type and manufacturer must be read
        // with the same value.
        S().set_poster_codec(qt_codecs_video_type_at(SInt16(value - 1)));
        S().set_poster_codec_maker(qt_codecs_video_manuf_at(SInt16(value - 1)));
      } else if (item == 2) {
        SInt16 q = SInt16(double(value) * 0.01 * 1024.0 + 0.5);
        S().set_poster_quality(uint32_t(SInt32(q)));
      }
      break;
    case 10:
      if (item == 1) read_text(10, 1, 127, [](const char* t) { S().set_info_full_name(t); });
      if (item == 2) read_text(10, 2, 127, [](const char* t) { S().set_info_information(t); });
      if (item == 3) read_text(10, 3, 127, [](const char* t) { S().set_info_copyright(t); });
      break;
    // Panels 15, 20 and 23 edit the same base URL field, each with the limit of 63.
    case 15: read_text(15, 1, 63, [](const char* t) { S().set_stream_base_url(t); }); break;
    case 17:
      if (qt_export_options_dialog() == noErr) g_panels_aux_changed = true;
      // Runs whatever the dialog's result was; only the changed flag depends on noErr.
      media_update_format_info();
      win_set_update_tabs();
      break;
    case 18:
      if (item != 1) break;
      if (qt_export_options_dialog() == noErr) g_panels_aux_changed = true;
      media_update_format_info();
      win_set_update_tabs();
      // The title names the MPEG version and stream type, which the dialog may have changed.
      panel_output_update(18);
      break;
    case 20:
      // Item numbers mean different things in the two layouts, so the format is checked before the
      // item.
      if (f == 1) {
        if (item == 2) S().set_html_controller(value ? 1 : 0);
        if (item == 3) S().set_html_autoplay(value ? 1 : 0);
        if (item == 4) S().set_html_loop(value ? 1 : 0);
        if (item == 10) read_text(20, 10, 63, [](const char* t) { S().set_stream_base_url(t); });
      } else if ((f == 2 || f == 8) && item == 1) {
        read_text(20, 1, 127, [](const char* t) { S().set_link_text(t); });
      }
      break;
    case 21:
      if (value >= 1) S().set_avi_convert_option(uint32_t(value));
      break;
    case 22:
      if (item == 1) S().set_mp3_flags(1, value ? 1 : 0);
      if (item == 2) S().set_mp3_flags(2, value ? 1 : 0);
      if (item == 3) S().set_mp3_flags(0, value ? 1 : 0);
      break;
    case 23: read_text(23, 1, 63, [](const char* t) { S().set_stream_base_url(t); }); break;
    case 24:
      if (item == 1) read_text(24, 1, 63, [](const char* t) { S().set_info_title(t); });
      if (item == 2) read_text(24, 2, 63, [](const char* t) { S().set_info_author(t); });
      if (item == 3) read_text(24, 3, 63, [](const char* t) { S().set_info_copyright(t); });
      break;
    case 26:
      if (value >= 1 && value <= 3) S().set_autoplay_mode(uint8_t(value));
      break;
    default: break;
  }
}
