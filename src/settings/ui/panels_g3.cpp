// Panel group 3 (image) of the Advanced Settings window: crop, output size and
// scaler with the stored resolution, MPEG aspect, deinterlace, blur, unsharp mask,
// noise reduction, static mask and watermark pictures, palette with its dither,
// field dominance, the enhanced still and the video standard.
//
// Numbers typed into the fields are held to what processing can use when they are
// stored: sizes to 16..4000 in the codec's multiples, margins to 0..4000, colour
// counts to 2..256; a field holding no number leaves the setting as it is.
#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <cstring>
#include <string>

#include "backends/quicktime/export/qt_export.h"
#include "backends/quicktime/export/qtx_mpeg.h"
#include "engine/compress.h"
#include "engine/media.h"
#include "engine/media_format.h"
#include "engine/windows/win_process.h"
#include "platform/toolbox/alias.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/stdfile.h"
#include "processing/palette/ctable.h"
#include "processing/video/vid_size.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "settings/ui/panel_groups.h"
#include "settings/ui/win_set.h"
#include "settings/ui/win_set_panels.h"
#include "shell/alert.h"
#include "shell/app.h"
#include "shell/report.h"
#include "shell/stubs.h"
#include "shell/util/file.h"
#include "shell/winlayer/control.h"

namespace {

constexpr SInt32 kSizeMin = 16, kSizeMax = 4000, kMarginMax = 4000;
constexpr SInt32 kColorsMin = 2, kColorsMax = 256;

setting_record& S() { return g_curr_setting; }
bool on(SInt16 panel) { return setting_enabled(3, uint8_t(panel)); }
SInt16 ctl(SInt16 panel, SInt16 item) { return win_set_panel_control(UInt8(panel), UInt8(item)); }
void show(SInt16 panel, SInt16 first, SInt16 last, bool flag) {
  win_set_panel_show_items(panel, first, last, flag ? 1 : 0);
}
void set_shown(SInt16 panel, bool applies) { win_set_panel_set_shown(panel, applies ? 1 : 0); }
int family() { return media_format_family(S().output_format()); }
// Only family 6 asks the export back end; for every other family this is true, so callers that
// need family 6 must test for it themselves.
bool export_rule(SInt16 panel) { return family() != 6 || qt_export_panel_enabled(3, UInt8(panel)); }
bool is_still() { return g_media.fmt_still != 0; }
bool is_mpeg_export() { return family() == 6 && qt_export_is_mpeg(&S()); }

// A frame side typed into a field: held to the sizes processing takes, then down to
// the codec's multiple (never below one multiple).
bool read_size(SInt16 panel, SInt16 item, SInt16* out) {
  // The range check comes first, then rounding down: with a multiple of 16, 50 becomes 48. With a
  // multiple of 32, 20 would round to 0 and is raised to 32. When the field holds no number, out
  // is left untouched and the caller must not use it.
  SInt32 v = 0;
  if (!win_set_panel_number(UInt8(panel), UInt8(item), kSizeMin, kSizeMax, &v)) return false;
  const SInt32 m = std::max<SInt32>(1, comp_size_multiple(S()));
  v = std::max(m, v / m * m);
  *out = SInt16(v);
  return true;
}

bool read_whole(SInt16 panel, SInt16 item, SInt32 min, SInt32 max, SInt32* out) {
  return win_set_panel_number(UInt8(panel), UInt8(item), min, max, out);
}

// A leading number is enough, so "12abc" reads as 12. It fails, leaving out untouched, when the
// control is absent, its text can't be read or the text doesn't start with a number.
bool read_float(SInt16 panel, SInt16 item, float* out) {
  SInt16 i = ctl(panel, item);
  char text[256] = {};
  if (!i || control_get_text(i, text) != 0) return false;
  char* end = nullptr;
  float v = std::strtof(text, &end);
  if (end == text) return false;
  *out = v;
  return true;
}

void invalidate_item(SInt16 panel, SInt16 item) {
  WindowPtr w = win_set_window();
  SInt16 i = ctl(panel, item);
  if (!w || !i) return;
  Rect r{};
  control_get_rect(i, &r);
  InvalWindowRect(w, &r);
}

// --- panel 1: crop ---
void update_crop() {
  set_shown(1, export_rule(1));
  if (!export_rule(1)) return;
  const bool items = on(1);
  // Despite its name, this is true for the modes other than 2. Those show items 2 to 4 with the
  // two constraint boxes, while mode 2 shows the four number fields, items 5 to 8.
  const bool manual = S().crop_mode() != 2;
  if (items) {
    control_set_value(ctl(1, 1), S().crop_mode());
    if (manual) {
      control_set_value(ctl(1, 3), (S().crop_constraint() & 2) ? 1 : 0);
      control_set_value(ctl(1, 4), (S().crop_constraint() & 4) ? 1 : 0);
    } else {
      const Rect m = S().crop_rect();
      control_set_text_long(ctl(1, 5), m.left);
      control_set_text_long(ctl(1, 6), m.top);
      control_set_text_long(ctl(1, 7), m.right);
      control_set_text_long(ctl(1, 8), m.bottom);
      control_select_edit(ctl(1, 5));
    }
  }
  show(1, 1, 1, items);
  show(1, 2, 4, items && manual);
  show(1, 5, 8, items && !manual);
}

// --- panel 2: size, scaler, stored resolution ---
void update_size() {
  set_shown(2, export_rule(2));
  if (!export_rule(2)) return;
  const bool items = on(2);
  // Size mode 2 is the one that takes a typed width and height; in the other mode items 1 and 2
  // stay hidden and the stored size is kept.
  const bool sized = S().size_mode() == 2;
  if (items) {
    control_set_value(ctl(2, 3), S().size_mode());
    if (sized) {
      control_set_text_long(ctl(2, 1), S().output_size().h);
      control_set_text_long(ctl(2, 2), S().output_size().v);
      control_select_edit(ctl(2, 1));
    }
    control_set_value(ctl(2, 6), SInt16(S().scale_method()));
  }
  show(2, 1, 2, items && sized);
  show(2, 3, 3, items);
  show(2, 4, 4, false);
  show(2, 5, 6, items);
  // The stored resolution belongs to output format 1 alone. Mode 4 opens the two typed fields,
  // items 9 and 10, and any other mode shows item 11 in their place.
  if (S().output_format() == 1) {
    const bool stored = S().resolution_mode() == 4;
    if (items) {
      control_set_value(ctl(2, 8), S().resolution_mode());
      if (stored) {
        control_set_text_long(ctl(2, 9), S().stored_size().h);
        control_set_text_long(ctl(2, 10), S().stored_size().v);
      }
    }
    show(2, 7, 8, items);
    show(2, 9, 10, items && stored);
    show(2, 11, 11, items && !stored);
  } else {
    show(2, 7, 11, false);
  }
}

// --- panel 3: MPEG aspect ---
void update_mpeg_aspect() {
  // Item 1 is shown whenever the panel applies, without asking on(3) as the other panels do with
  // their own switches.
  const bool applies = is_mpeg_export();
  set_shown(3, applies);
  if (!applies) return;
  qtx_mpeg_aspect_menu(ctl(3, 1));
  show(3, 1, 1, true);
}

// --- panels 5, 6, 7, 9: deinterlace and filters ---
void update_deinterlace() {
  set_shown(5, export_rule(5));
  if (!export_rule(5)) return;
  const bool items = on(5);
  // Deinterlace mode 4 alone brings up items 2 and 3. The option behind item 2 is stored as 1 or
  // 2, not 0 or 1, so the box is ticked for 2.
  const bool itc = S().deinterlace_mode() == 4;
  if (items) {
    control_set_value(ctl(5, 1), S().deinterlace_mode());
    control_set_value(ctl(5, 2), S().itelecine_option() == 2 ? 1 : 0);
  }
  show(5, 1, 1, items);
  show(5, 2, 3, items && itc);
}

void update_blur() {
  set_shown(6, export_rule(6));
  if (!export_rule(6)) return;
  const bool items = on(6);
  const bool gauss = S().blur_kind() == 4;
  if (items) {
    control_set_value(ctl(6, 1), S().blur_kind());
    // The slider counts tenths: a radius of 2.5 stands at 25, and the hit handler multiplies by
    // 0.1 on the way back. The conversion to SInt16 drops any finer fraction.
    control_set_value(ctl(6, 2), SInt16(10.0f * S().gauss_radius()));
    control_set_value(ctl(6, 4), SInt16(S().gauss_amount()));
  }
  show(6, 1, 1, items);
  show(6, 2, 5, items && gauss);
}

void update_unsharp() {
  set_shown(7, export_rule(7));
  if (!export_rule(7)) return;
  const bool items = on(7);
  if (items) {
    control_set_value(ctl(7, 1), SInt16(10.0f * S().unsharp_radius()));
    control_set_value(ctl(7, 3), SInt16(S().unsharp_amount()));
  }
  show(7, 1, 4, items);
}

void update_noise() {
  set_shown(9, export_rule(9));
  if (!export_rule(9)) return;
  const bool items = on(9);
  // Kind 4 opens the thresholds, mode and repeat count; the other kinds show just the pop-up.
  const bool custom = S().nr_kind() == 4;
  if (items) {
    control_set_value(ctl(9, 1), S().nr_kind());
    if (custom) {
      control_set_text_long(ctl(9, 3), SInt32(S().nr_threshold_low()));
      control_set_text_long(ctl(9, 5), SInt32(S().nr_threshold_high()));
      control_set_value(ctl(9, 6), S().nr_mode());
      control_set_text_long(ctl(9, 7), S().nr_repeat());
      control_select_edit(ctl(9, 3));
    }
  }
  show(9, 1, 1, items);
  show(9, 2, 7, items && custom);
}

// --- panels 10 and 11: the static mask and the watermark ---
Handle& picture_of(SInt16 panel) { return panel == 10 ? g_setting_smask : g_setting_wmark; }

void update_picture(SInt16 panel) {
  // Under family 6 the export back end decides. Elsewhere the watermark always applies, but the
  // static mask is withheld from still output.
  const bool applies = family() == 6 ? export_rule(panel) : (panel == 11 || !is_still());
  set_shown(panel, applies);
  if (!applies) return;
  const bool items = on(panel);
  if (items) {
    // The name stays empty when there is no alias or it doesn't resolve, and setting that empty
    // title wipes the name shown before.
    std::string name;
    if (Handle h = picture_of(panel)) {
      FSSpec target{};
      Boolean changed = 0;
      if (ResolveAlias(nullptr, reinterpret_cast<AliasHandle>(h), &target, &changed) == noErr)
        name = fspath_leaf(fspath_of(target));
    }
    control_set_title(ctl(panel, 2), name.c_str());
  }
  show(panel, 1, 3, items);
}

// Cancelling the dialog returns before anything is touched. After a choice the old alias goes
// first, so if the new one can't be made the panel ends with no picture rather than the former
// one.
void choose_picture(SInt16 panel) {
  app_update_cursor(1);
  StandardFileReply reply{};
  win_process_get_open_file("Select image", 0, 1, &reply);
  if (!reply.sfGood) return;
  Handle& h = picture_of(panel);
  if (h) DisposeHandle(h);
  // The reference still points at the global, which must not keep a disposed handle while the new
  // alias is being made.
  h = nullptr;
  g_panels_aux_changed = true;
  if (file_new_alias(nullptr, &reply.sfFile, &h) == noErr && h) {
    invalidate_item(panel, 2);
    invalidate_item(panel, 3);
  } else {
    h = nullptr;
  }
  update_picture(panel);
}

// --- panel 12: palette ---
struct colors_entry {
  float count;
  const char* text;
};
// A count of -99 matches nothing, since counts tested here come from typed_colors. Row 0 is the
// place for a count outside the standard four, row 1 is the divider, and rows 2 to 5 are the
// standard counts.
constexpr colors_entry kColorEntries[6] = {{-99, ""}, {-99, "-"}, {16, "16"},
                                           {64, "64"}, {128, "128"}, {256, "256"}};

// The count typed, held to 2..256; a field without a number shows the stored count.
SInt32 typed_colors() {
  float typed = 0;
  // The value is cut to a whole number before the zero test, so "0.5" falls back to the stored
  // count, while 1 is raised to 2 and 300 lowered to 256.
  if (!read_float(12, 2, &typed) || SInt32(typed) == 0) return S().palette_colors();
  return std::clamp<SInt32>(SInt32(typed), kColorsMin, kColorsMax);
}

// The pop-up has two layouts. A count of 100 gives six rows, with "100" on top and selected, and
// is stored at once. A count of 64 gives just the four standard rows and is not stored here, so
// callers must do that themselves.
void colors_menu() {
  SInt16 popup = ctl(12, 3);
  const SInt32 count = typed_colors();
  SInt16 found = 0;
  for (SInt16 i = 0; i < 6; ++i)
    if (kColorEntries[i].count == float(count)) found = i;
  static char names[6][33];
  // The lower bound matters because typed_colors can hand back the stored count without clamping
  // it; one below 2 gets the four-row menu with row 1 selected.
  if (found == 0 && count >= kColorsMin) {
    std::snprintf(names[0], sizeof names[0], "%d", int(count));
    for (SInt16 i = 1; i < 6; ++i) std::snprintf(names[i], sizeof names[i], "%s", kColorEntries[i].text);
    control_popup_set_items(popup, 6, names);
    control_set_value(popup, 1);
    S().set_palette_colors(SInt16(count));
    return;
  }
  for (SInt16 i = 0; i < 4; ++i) std::snprintf(names[i], sizeof names[i], "%s", kColorEntries[i + 2].text);
  control_popup_set_items(popup, 4, names);
  // The short menu drops the first two table rows and pop-up values start at 1, so table index 3,
  // for 64, becomes value 2.
  control_set_value(popup, found ? SInt16(found - 1) : 1);
}

bool palette_applies() {
  const int f = family();
  if (f != 1 && f != 6 && f != 102 && f != 104 && f != 105 && f != 106) return false;
  // export_rule is true for all the listed families but 6, so family 6 alone can still be refused
  // at this point.
  return export_rule(12);
}

void update_palette() {
  set_shown(12, palette_applies());
  if (!palette_applies()) return;
  const bool items = on(12);
  const SInt16 mode = S().palette_mode();
  if (items) {
    // Stored modes and pop-up values differ: modes 1, 2 and 4 show as values 1, 2 and 3, and any
    // other mode shows as 0. kModes in panel_image_hit turns them back.
    switch (mode) {
      case 1: control_set_value(ctl(12, 1), 1); break;
      case 2:
        control_set_title(ctl(12, 6), S().palette_file().c_str());
        control_set_value(ctl(12, 1), 2);
        break;
      case 4:
        // The field has to be filled before colors_menu runs, because that reads the count back
        // from the field through typed_colors. In the other order an old number in the field could
        // be stored over the setting's own.
        control_set_text_long(ctl(12, 2), S().palette_colors());
        colors_menu();
        control_set_value(ctl(12, 4), S().palette_shared());
        control_set_value(ctl(12, 1), 3);
        break;
      default: control_set_value(ctl(12, 1), 0); break;
    }
  }
  show(12, 1, 1, items);
  show(12, 2, 4, items && mode == 4);
  show(12, 5, 7, items && mode == 2);
  const bool gif = family() == 102;
  // Updating can change the setting here: family 102 takes dither modes up to 3, and a higher one
  // such as 4 becomes 1 even while the panel is off.
  if (gif) {
    if (int8_t(S().dither_mode()) > 3) S().set_dither_mode(1);
    if (items) control_set_value(ctl(12, 9), S().dither_mode());
  }
  show(12, 8, 9, items && gif);
}

// The leaf of a chosen file, cut to `limit` bytes without splitting a character.
std::string leaf_cut(const FSSpec& file, size_t limit) {
  std::string leaf = fspath_leaf(fspath_of(file));
  if (leaf.size() <= limit) return leaf;
  // The cut moves back while the first dropped byte is a UTF-8 continuation byte. With a limit of
  // 31 and a two-byte character at offsets 30 and 31, it moves to 30 and the whole character is
  // left out.
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(leaf[n]) & 0xC0) == 0x80) --n;
  return leaf.substr(0, n);
}

// ctable_from_file delivers its table through g_setting_ctab, so the old table is disposed of and
// the global cleared first. A null global afterwards then means that this file gave no table.
void choose_palette() {
  app_update_cursor(1);
  StandardFileReply reply{};
  win_process_get_open_file("Set palette", 1, 1, &reply);
  if (!reply.sfGood) return;
  if (g_setting_ctab) DisposeHandle(g_setting_ctab);
  g_setting_ctab = nullptr;
  g_panels_aux_changed = true;
  cursor_set_busy(0);
  OSErr err = ctable_from_file(&reply.sfFile);
  cursor_set_busy(1);
  if (err != noErr) {
    // A failed read may still have left a table in the global, and it must not be taken for the
    // palette.
    if (g_setting_ctab) DisposeHandle(g_setting_ctab);
    g_setting_ctab = nullptr;
    report_error(err, "Couldn't get a palette from that file.");
  } else if (!g_setting_ctab) {
    report_error(-1, "That file doesn't contain a palette.");
  }
  S().set_palette_file(leaf_cut(reply.sfFile, 31));
  invalidate_item(12, 7);
  update_palette();
}

// --- panels 13, 14, 15 ---
void update_fdom() {
  const bool applies = family() == 6 ? export_rule(13) : !is_still();
  set_shown(13, applies);
  if (!applies) return;
  // Processing swaps the fields for every mode but 1 and 2, so 0 shows as the swap.
  const UInt8 mode = S().fdom_mode();
  if (on(13)) control_set_value(ctl(13, 1), mode == 1 || mode == 2 ? mode : 3);
  show(13, 1, 1, on(13));
}

void update_enhance() {
  set_shown(14, is_still());
  if (!is_still()) return;
  const bool items = on(14);
  if (items) {
    // The flag shows as pop-up value 1 for off and 2 for on, and only value 2 switches it on again
    // in the hit handler. The count, items 2 and 3, is shown only while the flag is set.
    control_set_value(ctl(14, 1), S().enhance_still() ? 2 : 1);
    control_set_value(ctl(14, 3), S().enhance_count());
  }
  show(14, 1, 1, items);
  show(14, 2, 3, items && S().enhance_still());
}

void update_standard() {
  // Family 6 is tested here explicitly, since export_rule would let the panel through for every
  // other family.
  const bool applies = family() == 6 && qt_export_panel_enabled(3, 15);
  set_shown(15, applies);
  if (!applies) return;
  if (on(15)) control_set_value(ctl(15, 1), S().video_standard());
  show(15, 1, 1, on(15));
}

// Choosing a standard overwrites the output size, frame rate and pixel aspect together. For MPEG
// export, value 2 gives 352 by 288, value 3 gives 160 by 120 and the rest 352 by 240. Otherwise
// value 2 gives 720 by 576 and all others 720 by 480.
void set_standard(SInt32 value) {
  S().set_video_standard(UInt8(value));
  SInt16 w = 720, h = 480;
  SInt32 rate = 300000;
  UInt32 aspect = 11250;
  if (is_mpeg_export()) {
    if (value == 2) w = 352, h = 288, rate = 250000, aspect = 9157;
    else if (value == 3) w = 160, h = 120, aspect = 10000;
    else w = 352, h = 240, aspect = 10950;
  } else if (value == 2) {
    h = 576, rate = 250000, aspect = 9375;
  }
  // A toolbox Point holds the vertical part first, hence height before width.
  S().set_output_size(Point{h, w});
  S().set_video_frame_rate(rate);
  S().set_pixel_aspect(aspect);
  update_size();
}

// The panels are updated before group_resize so that it runs once their items have been shown or
// hidden.
void refresh(std::initializer_list<SInt16> panels, SInt16 from) {
  for (SInt16 p : panels) panel_image_update(p);
  group_resize(from);
}

}  // namespace

void panel_image_update(SInt16 panel) {
  switch (panel) {
    case 1: update_crop(); break;
    case 2: update_size(); break;
    case 3: update_mpeg_aspect(); break;
    case 5: update_deinterlace(); break;
    case 6: update_blur(); break;
    case 7: update_unsharp(); break;
    case 9: update_noise(); break;
    case 10:
    case 11: update_picture(panel); break;
    case 12: update_palette(); break;
    case 13: update_fdom(); break;
    case 14: update_enhance(); break;
    case 15: update_standard(); break;
    // Numbers without a case, such as 4 and 8, are kept hidden.
    default: set_shown(panel, false); break;
  }
}

void panel_image_hit(WindowPtr, SInt32 ref, SInt32 value) {
  UInt8 panel = 0, item = 0;
  win_set_split_control_id(ref, nullptr, &panel, &item);
  SInt32 n = 0;
  SInt16 side = 0;
  // The item needs two digits because panel 2 goes past item 9: 210 is item 10 of panel 2, which a
  // factor of ten would confuse with panel 3.
  switch (panel * 100 + item) {
    case 101:
      // The dispatch moves the crop rectangle to the new mode's once this returns.
      if (value == 1 || value == 2) S().set_crop_mode(UInt8(value));
      refresh({1}, 1);
      break;
    case 103:
    case 104: {
      // Item 3 owns bit 2 and item 4 owns bit 4, so clearing item 3 in a constraint of 6 leaves 4.
      const UInt8 bit = item == 3 ? 2 : 4;
      S().set_crop_constraint(UInt8(value ? (S().crop_constraint() | bit) : (S().crop_constraint() & ~bit)));
      break;
    }
    case 105:
    case 106:
    case 107:
    case 108:
      // No refresh follows a typed margin: update_crop would rewrite all four fields and move the
      // selection to item 5.
      if (read_whole(1, item, 0, kMarginMax, &n)) {
        Rect m = S().crop_rect();
        (item == 5 ? m.left : item == 6 ? m.top : item == 7 ? m.right : m.bottom) = SInt16(n);
        S().set_crop_rect(m);
      }
      break;
    case 201:
    case 202:
      if (read_size(2, item, &side)) {
        Point p = S().output_size();
        (item == 1 ? p.h : p.v) = side;
        S().set_output_size(p);
      }
      break;
    case 203:
      if (value == 1 || value == 2) S().set_size_mode(UInt8(value));
      refresh({2}, 2);
      break;
    case 206:
      if (value >= 1) S().set_scale_method(UInt16(value));
      refresh({2}, 2);
      break;
    case 208:
      if (value < 1 || value > 4) break;
      // The stored size is worked out while the record still holds the previous mode, and only
      // then does mode 4 take effect, so items 9 and 10 open with that result.
      if (value == 4) {
        Point stored{};
        vid_get_stored_size(&S(), &stored);
        S().set_stored_size(stored);
      }
      S().set_resolution_mode(UInt8(value));
      refresh({2}, 2);
      break;
    case 209:
    case 210:
      if (read_size(2, item, &side)) {
        Point p = S().stored_size();
        (item == 9 ? p.h : p.v) = side;
        S().set_stored_size(p);
      }
      break;
    case 301: qtx_mpeg_aspect_set(SInt16(value)); break;
    case 501:
      if (value >= 1) S().set_deinterlace_mode(UInt8(value));
      // The panels are listed in the order 5, 6, 9, 7, 12 and on, not by number. The lists for
      // panels 6, 9 and 12 are the tails of this same sequence, so a panel added to one belongs in
      // the others that reach it.
      refresh({5, 6, 9, 7, 12, 10, 11, 13, 14, 15}, 5);
      break;
    case 502: S().set_itelecine_option(value ? 2 : 1); break;
    case 601:
      if (value >= 1) S().set_blur_kind(SInt16(value));
      refresh({6, 9, 7, 12, 10, 11, 13, 14, 15}, 6);
      break;
    case 602: S().set_gauss_radius(float(value) * 0.1f); break;
    case 604: S().set_gauss_amount(float(value)); break;
    case 701: S().set_unsharp_radius(float(value) * 0.1f); break;
    case 703: S().set_unsharp_amount(float(value)); break;
    case 901:
      if (value >= 1) S().set_nr_kind(UInt8(value));
      refresh({9, 7, 12, 10, 11, 13, 14, 15}, 9);
      break;
    case 903:
    case 905:
      if (read_whole(9, item, 0, 100, &n)) {
        if (item == 3) S().set_nr_threshold_low(float(n));
        else S().set_nr_threshold_high(float(n));
      }
      break;
    case 906:
      if (value >= 1) S().set_nr_mode(UInt8(value));
      break;
    case 907:
      // The range keeps the count within a UInt8 and rules out zero repeats.
      if (read_whole(9, 7, 1, 255, &n)) S().set_nr_repeat(UInt8(n));
      break;
    case 1001: choose_picture(10); break;
    case 1101: choose_picture(11); break;
    case 1201: {
      // Index 0 is a filler, as pop-up values start at 1; value 3 stands for stored mode 4.
      static const SInt16 kModes[] = {0, 1, 2, 4};
      if (value >= 1 && value <= 3) S().set_palette_mode(kModes[value]);
      refresh({12, 10, 11, 13, 14, 15}, 12);
      break;
    }
    case 1202:
      colors_menu();
      // colors_menu stores only counts outside the standard four, so a typed 64 is saved by this
      // line. update_palette is not called, since it would write the clamped number over the text
      // in the field.
      S().set_palette_colors(SInt16(typed_colors()));
      break;
    case 1203: {
      float count = 0;
      // The row's text is read as a number, so a row without one, like the divider, changes
      // nothing. After picking 128 from the six-row menu, update_palette puts 128 in the field and
      // colors_menu goes back to four rows.
      if (control_popup_get_item_float(ctl(12, 3), SInt16(value), &count) == 1 && SInt32(count) >= kColorsMin)
        S().set_palette_colors(SInt16(std::min<SInt32>(SInt32(count), kColorsMax)));
      update_palette();
      break;
    }
    case 1204: S().set_palette_shared(value ? 1 : 0); break;
    case 1205: choose_palette(); break;
    case 1209:
      if (value >= 1) S().set_dither_mode(UInt8(value));
      break;
    case 1301: S().set_fdom_mode(UInt8(value)); break;
    case 1401:
      S().set_enhance_still(value == 2 ? 1 : 0);
      refresh({14}, 14);
      break;
    case 1403:
      if (value >= 1) S().set_enhance_count(UInt8(value));
      break;
    case 1501:
      if (value >= 1) set_standard(value);
      break;
    default: break;
  }
  // The preview is marked for every hit, including those that stored nothing, such as a cancelled
  // dialog or a field without a number.
  win_preview_set_dirty();
}
