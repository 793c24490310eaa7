// Panel group 5 of the Advanced Settings window: video compression. The
// compressor (QuickTime, AVI or RealVideo by the output format), colour depth and
// dither, spatial and temporal quality, the Avid resolution, the tuning of the
// quality-search modes, frame rate, key frames, the Sorenson refresh and minimum
// quality, the compression mode with its data-rate or size limit, the codec's
// options dialog, MPEG quality, group of pictures and reference interval, the
// RealVideo audiences and options, and the total data rate. Group 7 is built from
// these panels and filled by the same update routine.
//
// Updates only show: what they correct for display (a depth or a mode the codec
// does not take, a limit unit of 0) is written only when the user changes the
// panel or the codec, so showing the tab never changes a saved setting.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "backends/other/comp_rm.h"
#include "backends/avi/avi_codecs.h"
#include "backends/quicktime/export/qt_export.h"
#include "backends/quicktime/export/qtx_mpeg.h"
#include "backends/quicktime/qt_codecs.h"
#include "backends/quicktime/qt_svq1.h"
#include "engine/media.h"
#include "engine/media_depth.h"
#include "engine/media_format.h"
#include "platform/toolbox/memory.h"
#include "processing/audio/audio.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "settings/ui/panel_groups.h"
#include "settings/ui/win_set.h"
#include "settings/ui/win_set_panels.h"
#include "shell/prefs.h"
#include "shell/stubs.h"
#include "shell/util/dec4.h"
#include "shell/util/str.h"
#include "shell/winlayer/control.h"

namespace {

constexpr OSType kSvq1 = FOUR_CC("SVQ1");
constexpr OSType kAvid = FOUR_CC("AVRn");
// update_data_rate swaps this title for "Average " when two rates are shown, so the laid-out text
// is kept here to be put back.
constexpr const char* kDataRateTitle = "Data rate ";  // item 1 of panel 21 as laid out

// A reference to the one current record, not a copy: a setter called through it takes effect at
// once for the next getter, which is why the order of stores and refreshes below matters.
setting_record& S() { return g_curr_setting; }
int family() { return media_format_family(S().output_format()); }
OSType codec() { return S().video_codec(); }
OSType maker() { return S().video_codec_maker(); }

// Panels with a switch (a check box title); the others are always on.
bool has_switch(SInt16 panel) {
  // A panel number absent from this list counts as switched on whatever the setting holds, so a
  // panel that gets a check box must be added here too.
  switch (panel) {
    case 3: case 4: case 5: case 7: case 9: case 10: case 11:
    case 18: case 20: case 21: case 23: case 24: return true;
    default: return false;
  }
}
bool on(SInt16 panel) { return !has_switch(panel) || setting_enabled(5, uint8_t(panel)); }
SInt16 ctl(SInt16 panel, SInt16 item) { return win_set_panel_control(UInt8(panel), UInt8(item)); }
// Both ends belong to the range. Callers cut a panel into adjoining ranges, such as 2-3, 4-5 and
// 6-7 of panel 3, and give each its own condition.
void show(SInt16 panel, SInt16 first, SInt16 last, bool flag) {
  win_set_panel_show_items(panel, first, last, flag ? 1 : 0);
}
// Says whether the panel as a whole has a meaning for the format and codec. This is apart from its
// items: a panel that is switched off still applies, but has its items hidden.
void set_shown(SInt16 panel, bool applies) { win_set_panel_set_shown(panel, applies ? 1 : 0); }
// The panels are updated in the order given, each from the record as it stands by then.
void refresh(std::initializer_list<SInt16> panels) {
  for (SInt16 p : panels) panel_video_update(p);
}

bool rm_single() { return S().rm_player_level() >= 5 && S().rm_surestream() == 0; }
bool sorenson_custom() { return codec() == kSvq1 && qt_svq1_custom_capable(); }
// The version is asked for only once the codec is known to be Sorenson with custom options.
bool sorenson_2() { return sorenson_custom() && qt_svq1_version() > 1; }

// Quality is stored on a scale where 1024 is 100 percent. Rounding to the nearest percent gives 50
// for a stored 512 and 75 for 768.
SInt16 percent_of(UInt32 quality) { return SInt16(double(quality) / 1024.0 * 100.0 + 0.5); }
// The inverse of percent_of: 33 percent gives 337.92, stored as 338, which reads back as 33. One
// percent is about ten steps of the stored scale, so a value set here returns to the same percent.
UInt32 quality_of(SInt32 percent) { return UInt32(SInt32(SInt16(double(percent) * 0.01 * 1024.0 + 0.5))); }

// The compression mode panel 18 shows: the setting's mode when the codec takes
// it, else the first the codec takes of 1, 4, 2, 3, else 1.
SInt16 shown_mode() {
  // The range is tested before the codec is asked, because mode numbers outside 1 to 4 can carry
  // another question, as 5 does in mode_panel_applies. With a stored 4 and a codec that takes only
  // 2 and 3, the result is 2; nothing is written to the record.
  const SInt16 m = S().comp_mode();
  if (m >= 1 && m <= 4 && qt_codecs_supports_mode(codec(), maker(), m)) return m;
  for (SInt16 n : {1, 4, 2, 3})
    if (qt_codecs_supports_mode(codec(), maker(), n)) return n;
  return 1;
}
UInt8 shown_unit() { return S().size_limit_unit() == 0 ? 1 : S().size_limit_unit(); }

// The 5 is not one of the four modes the popup offers; the answer to it decides whether panel 18
// applies at all.
bool mode_panel_applies() { return family() == 1 && qt_codecs_supports_mode(codec(), maker(), 5); }
// The mode in force: panel 18's while it applies and is switched on, else 0.
SInt16 mode_in_force() { return mode_panel_applies() && on(18) ? shown_mode() : 0; }

// Names the unit only. The numbers beside it are scaled separately, by win_set_rate_divisor.
const char* unit_text() { return g_prefs.panel_rate_units == 2 ? "Kbits/sec" : "KBytes/sec"; }

// A number typed into a field: a text that is no number reads as 0; a number is
// held to [min, max], and the field then shows what was kept.
double typed(SInt16 panel, SInt16 item, double min, double max, bool whole) {
  char text[256] = {};
  const SInt16 i = ctl(panel, item);
  // An unreadable field gives 0 without being held to min, as does a text that is no number. The
  // callers here all pass a min of 0, so that 0 is within their range; a caller with a higher min
  // would have to check for it.
  if (control_get_text(i, text) != 0) return 0;
  char* end = nullptr;
  // Parsing stops at the first character that does not fit, so "12 fps" reads as 12, and a whole
  // field reads "12.7" as 12.
  double v = whole ? double(std::strtol(text, &end, 10)) : std::strtod(text, &end);
  // strtod also accepts "inf" and "nan" and turns an overflow into infinity. These would pass or
  // upset the range test below, so they count as no number and give 0, not max.
  if (end == text || !std::isfinite(v)) return 0;
  // The field is rewritten only when the number was moved, so text that is already in range stays
  // exactly as the user typed it.
  if (v < min || v > max) {
    v = v < min ? min : max;
    char shown[32];
    if (whole)
      std::snprintf(shown, sizeof shown, "%ld", long(v));
    else
      std::snprintf(shown, sizeof shown, "%g", v);
    control_set_text(i, shown);
  }
  return v;
}
SInt32 typed_long(SInt16 panel, SInt16 item, SInt32 min, SInt32 max) {
  // The number has been held to SInt32 bounds by now, so the conversion from double cannot
  // overflow.
  return SInt32(typed(panel, item, min, max, true));
}
// A rate typed in the unit shown, as bytes per second.
UInt32 typed_rate(SInt16 panel, SInt16 item) {
  // The upper bound is divided by the same divisor that multiplies the result, which keeps the
  // byte count at or below 2147483647. With a divisor of 1024, a typed 1.5 becomes 1536 bytes per
  // second.
  const double div = win_set_rate_divisor();
  return UInt32(std::trunc(typed(panel, item, 0, 2147483647.0 / div, false) * div));
}
void set_rate_text(SInt16 panel, SInt16 item, UInt32 bytes) {
  char t[32];
  // One decimal is coarser than the stored byte count: with a divisor of 1024, 1000 bytes show as
  // 1.0. Reading the field back can therefore give a slightly different rate, so it is read only
  // when the user edits it.
  std::snprintf(t, sizeof t, "%.1f", double(bytes) / win_set_rate_divisor());
  control_set_text(ctl(panel, item), t);
}
void set_long_text(SInt16 panel, SInt16 item, long v) {
  char t[32];
  std::snprintf(t, sizeof t, "%ld", v);
  control_set_text(ctl(panel, item), t);
}

// The limit field of panels 18 and 21: a file size in the size units, else a rate.
void show_limit(SInt16 panel, SInt16 field, SInt16 unit_popup) {
  const SInt16 popup = ctl(panel, unit_popup);
  // The first unit's name depends on a preference, so it is written again at each update before
  // the popup's value is set.
  control_popup_set_item_text(popup, 1, unit_text());
  const UInt8 unit = shown_unit();
  control_set_value(popup, unit);
  // Units 2 and 3 read the size limit as a whole number, unscaled. Unit 1, which also stands in
  // for a stored 0, reads the video data rate. The two numbers live in separate fields of the
  // record.
  if (unit == 2 || unit == 3)
    set_long_text(panel, field, long(S().size_limit()));
  else
    set_rate_text(panel, field, S().video_data_rate());
}
// The unit on display is stored together with the number. A setting whose unit was still 0 becomes
// 1 here, so that the record says in which field the typed number was put. The test must match the
// one in show_limit.
void store_limit(SInt16 panel, SInt16 field) {
  const UInt8 unit = shown_unit();
  S().set_size_limit_unit(unit);
  if (unit == 2 || unit == 3)
    S().set_size_limit(UInt32(typed_long(panel, field, 0, 0x7fffffff)));
  else
    S().set_video_data_rate(typed_rate(panel, field));
}

// The codec's depths now that the codec changed: a depth it does not take
// becomes its last, and a mode it does not take the one panel 18 shows.
void fit_setting_to_codec() {
  // No popup is passed, as only the builder's side effect is wanted: it moves the record's depth
  // to one the codec takes. update_depth calls the same builder but puts the old depth back.
  qt_codecs_build_depth_menu(codec(), maker(), 0);
  // When the new codec has no use for the mode panel the stored mode is left alone, so it is still
  // there if the user returns to a codec that has.
  if (mode_panel_applies()) S().set_comp_mode(shown_mode());
}

// Takes the address of the handle so that the global itself is cleared and no later code sees a
// disposed handle. A second call finds null and does nothing.
void discard(Handle* h) {
  if (!*h) return;
  DisposeHandle(*h);
  *h = nullptr;
  // Raised only when data was really thrown away, since the codec options are kept outside the
  // setting record.
  g_panels_aux_changed = true;
}

// Values are in ten-thousandths, so 7.5 is 75000 and 23.976 is 239760. The entries must stay in
// step with kRateTexts. The first two carry no rate of their own: slot 0 is for a rate outside the
// table and slot 1 is the separator.
const dec4 kRateValues[13] = {-990000, -990000, 75000,  80000,  100000, 120000, 125000,
                              150000,  239760,  240000, 250000, 299700, 300000};
const char* const kRateTexts[13] = {"xxx", "-", "7.5", "8", "10", "12", "12.5", "15", "23.976", "24", "25", "29.97", "30"};
constexpr dec4 kFrameRateMax = 1200000;  // 120 frames per second

// A setting's codec that is not installed here (it is warned of once) is shown
// as the last item, named for what it is and never chosen from the menu.
void show_missing_codec(SInt16 popup, SInt16 count) {
  // Room for 256 existing items and the added one, 32 characters each. Static storage keeps these
  // 8 KB or so off the stack; the contents are filled anew up to the item count on each call.
  static char names[257][33];
  count = std::min<SInt16>(count, 256);
  // The texts are collected first because setting the items below replaces the whole menu.
  for (SInt16 k = 0; k < count; ++k) control_popup_get_item_text(popup, SInt16(k + 1), names[k]);
  char code[5] = {};
  // The four characters are taken from the high byte down, by shifts of 24, 16, 8 and 0. Bytes
  // outside printable ASCII become question marks.
  for (int i = 0; i < 4; ++i) {
    const char c = char((codec() >> (24 - 8 * i)) & 0xFF);
    code[i] = c >= 32 && c < 127 ? c : '?';
  }
  std::snprintf(names[count], sizeof names[count], "%s (not installed)", code);
  // Array places count from 0 and menu items from 1, so the name at names[count] is item count +
  // 1. It is disabled but selected, which shows the codec without offering it.
  control_popup_set_items(popup, SInt16(count + 1), names);
  control_popup_enable_item(popup, SInt16(count + 1), 0);
  control_set_value(popup, SInt16(count + 1));
}

void update_compressor() {
  const int f = family();
  const SInt16 popup = ctl(2, 1);
  bool applies = false;
  if (f == 1 || f == 6 || f == 104 || f == 105) {
    applies = f != 6 || qt_export_panel_enabled(5, 2);
    if (applies) {
      // The menu is rebuilt before the codec is looked up, since the position found is used as an
      // item number in it. Positions count from 0 and popup items from 1, hence the added 1; a
      // negative position means the codec is not in the menu.
      qt_codecs_build_video_menu(popup, nullptr, nullptr);
      const SInt16 pos = qt_codecs_video_menu_index(codec(), maker());
      if (pos >= 0)
        control_set_value(popup, SInt16(pos + 1));
      else
        show_missing_codec(popup, g_qt_vcodecs.menu_count);
    }
  } else if (f == 9) {
    applies = true;
    avi_codec_video_menu(popup);
    control_set_value(popup, SInt16(avi_codec_video_index(S().avi_fourcc()) + 1));
  } else if (f == 2) {
    // A RealVideo codec is chosen here only for a single stream. With several audiences each has
    // its own codec popup, filled by update_audience.
    applies = S().rm_player_level() >= 6 && S().rm_surestream() == 0;
    if (applies) {
      comp_RM_video_codec_menu(popup);
      control_set_value(popup, SInt16(comp_RM_video_codec_index(S().rv_codec(), S().rv_codec_flavor()) + 1));
    }
  }
  show(2, 1, 1, applies);
  set_shown(2, applies);
}

void update_depth() {
  const int f = family();
  bool applies = false, items = false;
  if (f == 1 || f == 101 || f == 102 || f == 104 || f == 105) {
    applies = true;
    items = on(3);
  } else if (f == 6) {
    applies = qt_export_panel_enabled(5, 3);
    items = applies && on(3);
  }
  SInt16 depth = S().video_depth();
  if (items) {
    const SInt16 popup = ctl(3, 1);
    // The builders move a depth the codec does not take to its last one; that
    // is shown, not stored.
    const SInt16 kept = S().video_depth();
    if (f == 6)
      qt_export_depth_menu(popup);
    else
      qt_codecs_build_depth_menu(codec(), maker(), popup);
    S().set_video_depth(kept);
    // A depth code of 0 marks the separator line. It is disabled here, and panel_video_hit refuses
    // it as well.
    for (SInt16 k = 0; k < g_media.depth_count; ++k)
      if (g_media.depth_codes[k] == 0) control_popup_enable_item(popup, SInt16(k + 1), 0);
    // An empty list gives position -1, which leaves the popup on item 0, and the stored depth then
    // stays the one judged below. Otherwise the depth the list shows takes its place.
    const SInt16 pos = g_media.depth_count > 0 ? media_depth_to_index(kept) : SInt16(-1);
    if (pos >= 0) depth = media_index_to_depth(pos);
    control_set_value(popup, SInt16(pos + 1));
    control_redraw(popup);
  }
  show(3, 1, 1, items);
  // Dither is offered for shown depths up to 8 only. It follows the depth on display, not the
  // stored one, so the panel agrees with its own popup.
  bool dither = items && depth < 9;
  // With the image flag set in an export of this family, dither remains only if the format is one
  // of stills. The lambda merely adapts setting_enabled to the callback's parameters.
  if (f == 6 && S().export_image_flag()) {
    const media_format_flags fl = media_format_flags_of(
        S(), [](const void*, int g, int p) { return setting_enabled(uint8_t(g), uint8_t(p)); }, nullptr);
    if (!fl.still) dither = false;
  }
  if (dither) control_set_value(ctl(3, 3), S().dither_mode());
  // Each parameter belongs to one dither mode, a to mode 5 and b to mode 4, so at most one of the
  // two fields is filled and shown.
  if (dither && S().dither_mode() == 5) set_long_text(3, 5, S().dither_param_a());
  if (dither && S().dither_mode() == 4) set_long_text(3, 7, S().dither_param_b());
  show(3, 2, 3, dither);
  show(3, 4, 5, dither && S().dither_mode() == 5);
  show(3, 6, 7, dither && S().dither_mode() == 4);
  set_shown(3, applies);
}

void update_quality(SInt16 panel) {
  const int f = family();
  // The mode in force is 0 when panel 18 does not apply or is off, so a stored mode that has no
  // effect cannot hide a quality slider.
  const SInt16 m = mode_in_force();
  bool applies = false;
  // Modes 3 and 4 hide the spatial quality for QuickTime, and mode 1 does so for Sorenson. For
  // AVI, quality and data rate exclude each other: switching panel 21 on makes this panel not
  // apply, which is why update_data_rate updates panel 4 too.
  if (panel == 4) {
    if (f == 1 || f == 104 || f == 105)
      applies = qt_codecs_has_spatial_quality(codec()) && m != 3 && m != 4 && !(codec() == kSvq1 && m == 1);
    else if (f == 101)
      applies = qt_codecs_has_spatial_quality(FOUR_CC("jpeg"));
    else if (f == 6)
      applies = qt_export_panel_enabled(5, 4);
    else if (f == 9)
      applies = avi_codec_video_supports_quality(S().avi_fourcc()) && !setting_enabled(5, 21);
  } else {
    // Key frame mode 3 also removes the temporal quality, so a change of that mode has to refresh
    // panel 5.
    if (f == 1)
      applies = qt_codecs_has_temporal_quality(codec(), maker()) && m != 3 && m != 4 && S().keyframe_mode() != 3;
    else if (f == 6)
      applies = qt_export_panel_enabled(5, 5);
  }
  const bool items = applies && on(panel);
  if (items) control_set_value(ctl(panel, 1), percent_of(panel == 4 ? S().spatial_quality() : S().temporal_quality()));
  show(panel, 1, 1, items);
  set_shown(panel, applies);
}

void update_frame_rate() {
  const int f = family();
  bool applies = false;
  // The field must be set before the menu is built, because panel_frame_rate_menu takes the rate
  // from the field's text and not from the record.
  auto rate_field = [] {
    char t[16];
    dec4_to_text(S().video_frame_rate(), t);
    control_set_text(ctl(8, 1), t);
    panel_frame_rate_menu();
  };
  if (f == 1 || (f == 2 && rm_single())) {
    applies = true;
    rate_field();
    show(8, 1, 3, true);
    const bool fixed = S().output_format() == 1;
    if (fixed) control_set_value(ctl(8, 4), S().video_fixed_durations());
    show(8, 4, 4, fixed);
    show(8, 5, 5, false);
  } else if (f == 6) {
    // This family picks its rate from a fixed list, item 5, in place of the free field and its
    // menu in items 1 to 3. The two sets are never shown together.
    applies = qt_export_panel_enabled(5, 8);
    const bool items = applies && on(8);
    if (items) control_set_value(ctl(8, 5), qtx_mpeg_frame_rate_to_item(S().video_frame_rate()));
    show(8, 1, 4, false);
    show(8, 5, 5, items);
  } else if (f == 9) {
    applies = true;
    rate_field();
    show(8, 1, 3, true);
    show(8, 4, 5, false);
  } else {
    show(8, 1, 5, false);
  }
  set_shown(8, applies);
}

void update_key_frames() {
  const int f = family();
  bool applies = false, items = false, sorenson = false;
  if (f == 1) {
    applies = qt_codecs_does_temporal(codec(), maker());
    sorenson = sorenson_custom();
  } else if (f == 9) {
    applies = avi_codec_video_compresses(S().avi_fourcc()) != 0;
  }
  items = applies && on(9);
  const SInt16 mode = S().keyframe_mode();
  if (items) {
    control_set_value(ctl(9, 1), mode);
    set_long_text(9, 2, long(S().keyframe_interval()));
    if (sorenson) {
      control_set_value(ctl(9, 5), S().video_rate_tolerance());
      control_set_value(ctl(9, 9), SInt16(S().svq_speed_quality()));
    }
  }
  // The interval in items 2 and 3 has a meaning in mode 2 only. Of the Sorenson items, 4 to 7
  // disappear in mode 3 while 8 to 11 stay.
  show(9, 1, 1, items);
  show(9, 2, 3, items && mode == 2);
  show(9, 4, 7, items && sorenson && mode != 3);
  show(9, 8, 11, items && sorenson);
  set_shown(9, applies);
}

void update_mode() {
  const bool applies = mode_panel_applies();
  // The panel's switch stays as the user left it when the panel does not apply
  // (another codec or format must not turn the user's limit off).
  if (!applies || !on(18)) {
    show(18, 1, 9, false);
    set_shown(18, applies);
    return;
  }
  const SInt16 mode = shown_mode();
  const SInt16 popup = ctl(18, 1);
  // Modes the codec refuses stay in the menu, disabled, so that the item number remains equal to
  // the mode number.
  for (SInt16 n = 1; n <= 4; ++n) control_popup_enable_item(popup, n, qt_codecs_supports_mode(codec(), maker(), n) ? 1 : 0);
  control_set_value(popup, mode);
  show_limit(18, 2, 3);
  control_set_title(ctl(18, 2), mode == 2 ? "Maximum " : "Limit to ");
  show(18, 1, 3, true);
  // Items 4 to 6 are filled in whatever mode is shown, but appear only in mode 4, and the second
  // rate only when its check box is set as well.
  control_set_value(ctl(18, 4), S().vbr_optimize());
  set_rate_text(18, 5, S().vbr_param());
  control_set_title(ctl(18, 6), unit_text());
  show(18, 4, 4, mode == 4);
  show(18, 5, 6, mode == 4 && S().vbr_optimize());
  // The slider in items 7 to 9 appears in mode 1, the same mode in which update_quality hides the
  // spatial quality for Sorenson.
  const bool custom = mode == 1 && sorenson_custom();
  if (custom) control_set_value(ctl(18, 7), SInt16(S().svq_custom_value()));
  show(18, 7, 9, custom);
  control_redraw(popup);
  set_shown(18, true);
}

void update_options_button() {
  const int f = family();
  bool applies = false;
  if (f == 1)
    // Sorenson Video's custom options are the Sorenson tab's (they share 'QTVc').
    applies = !sorenson_custom() && qt_codec_has_options_dialog(codec());
  else if (f == 9)
    applies = avi_codec_video_has_options(S().avi_fourcc()) != 0;
  show(19, 1, 1, applies);
  set_shown(19, applies);
}

void update_data_rate() {
  const int f = family();
  bool applies = false;
  if (f == 2)
    applies = rm_single();
  else if (f == 6)
    applies = qt_export_panel_enabled(5, 21);
  else if (f == 9)
    applies = S().track_mode_video() == 2 && avi_codec_video_supports_datarate(S().avi_fourcc());
  if (!applies || !on(21)) {
    show(21, 1, 4, false);
    set_shown(21, applies);
    // update_quality does not call back into this routine, so the nested update ends there.
    panel_video_update(4);  // the AVI spatial quality follows this panel
    return;
  }
  show_limit(21, 1, 2);
  // MPEG version 2 with variable bit rate is the one case with a choice of kind. Comp mode 4 then
  // means an average rate in item 3 beside the limit in item 1, and any other mode shows as item 1
  // of the popup.
  const bool vbr_kind = qt_export_is_mpeg(&S()) && S().mpeg_version() == 2 && g_export_options.mpeg_vb;
  const bool average = vbr_kind && S().comp_mode() == 4;
  if (vbr_kind) control_set_value(ctl(21, 4), average ? 2 : 1);
  control_set_title(ctl(21, 1), average ? "Average " : kDataRateTitle);
  if (average) set_rate_text(21, 3, S().vbr_param());
  show(21, 1, 2, true);
  show(21, 3, 3, average);
  show(21, 4, 4, vbr_kind);
  set_shown(21, true);
  if (f == 9) panel_video_update(4);
}

void update_audience(SInt16 panel) {
  // Panels 27 to 32 are audiences 1 to 6. Panel 29 gives n = 3, which tests bit 2 of the audience
  // mask and reads entry 2 of the per-audience arrays.
  const int n = panel - 26;
  const bool applies = family() == 2 && S().rm_player_level() >= 5 && S().rm_surestream() &&
                       (UInt8(S().rm_audiences()) >> (n - 1)) & 1;
  if (applies) {
    const SInt16 popup = ctl(panel, 1);
    // The menu call answers a status, not the number of items it listed.
    const SInt16 count = comp_RM_video_codec_menu_range(popup, 6, UInt32(-1)) == 0 ? control_get_max(popup) : 0;
    char want[64] = {};
    // The codec is found in the menu by its name, because the menu covers a range of codecs and
    // gives no position for a codec and flavor pair. If no item has that name, the popup keeps the
    // value it had after being built.
    comp_RM_video_codec_name(S().rv_codec_per_audience(size_t(n - 1)), S().rv_flavor_per_audience(size_t(n - 1)),
                             want);
    for (SInt16 k = 1; k <= count; ++k) {
      char item[256] = {};
      if (control_popup_get_item_text(popup, k, item) == 0 && std::strcmp(item, want) == 0) {
        control_set_value(popup, k);
        break;
      }
    }
    set_long_text(panel, 2, long(S().rm_audience_kbps(size_t(n - 1))));
    set_long_text(panel, 4, long(S().rm_audience_fps(size_t(n - 1))));
  }
  show(panel, 1, 5, applies);
  set_shown(panel, applies);
}

// The sound's share of the output's rate, with the audio job's flags as the
// output format gives them and put back afterwards (showing starts no job).
UInt32 audio_rate_of_setting(bool format_audio) {
  // Both flags are globals that the calculation reads, so they are saved and must be restored on
  // any way out. An early return added between here and the restore would leave a wrong state
  // behind.
  const bool out = g_audio_job.output_has_audio, fmt = g_audio_job.format_has_audio;
  g_audio_job.output_has_audio = true;
  g_audio_job.format_has_audio = format_audio;
  const UInt32 r = audio_calc_datarate_out(&S());
  g_audio_job.output_has_audio = out;
  g_audio_job.format_has_audio = fmt;
  return r;
}

void update_total_rate() {
  const int f = family();
  // The panel needs a limited video rate to add to: mode panel on for QuickTime, or a single
  // RealVideo stream. For QuickTime two switches of group 8 must be on as well.
  bool applies = (f == 1 && on(18) && mode_panel_applies()) || (f == 2 && rm_single());
  const media_format_flags fl = media_format_flags_of(
      S(), [](const void*, int g, int p) { return setting_enabled(uint8_t(g), uint8_t(p)); }, nullptr);
  if (!fl.audio || (f == 1 && (!setting_enabled(8, 4) || !setting_enabled(8, 6)))) applies = false;
  // The rate is worked out only when it is wanted, and a result of 0 hides the panel, as there
  // would be no sum to show.
  UInt32 audio = applies ? audio_rate_of_setting(true) : 0;
  if (audio == 0) applies = false;
  if (applies) {
    char text[64] = {};
    // The sum is formed in double, so two large 32-bit rates cannot wrap around.
    str_format_data_size(float(double(audio) + double(S().video_data_rate())), text, g_prefs.panel_rate_units, 0, 1024);
    std::strncat(text, "/s", sizeof text - std::strlen(text) - 1);
    control_set_title(ctl(34, 1), text);
  }
  show(34, 1, 1, applies);
  set_shown(34, applies);
}

}  // namespace

// Rebuilds the rate menu around the text now in the field and returns that rate. It neither
// corrects nor stores it; the range check and the store are left to panel_video_hit.
dec4 panel_frame_rate_menu() {
  char text[256] = {};
  control_get_text(ctl(8, 1), text);
  const dec4 v = text_to_dec4(text);
  int match = 0;
  for (int k = 0; k < 13; ++k)
    if (kRateValues[k] == v) match = k;
  const SInt16 popup = ctl(8, 2);
  char names[13][33] = {};
  // A rate outside the table gets a long menu: 14 gives "14", then a disabled separator, then the
  // eleven standard rates, with item 1 selected.
  if (match == 0 && v != 0) {
    dec4_to_text(v, names[0]);
    for (int k = 1; k < 13; ++k) str_copy_cut(names[k], sizeof names[k], kRateTexts[k]);
    control_popup_set_items(popup, 13, names);
    control_popup_enable_item(popup, 2, 0);
    control_set_value(popup, 1);
  } else {
    // A standard rate gets the short menu of entries 2 to 12. For 25 the match is 10, so item 9 is
    // selected. A rate of 0 also comes here, without a match, and selects item 1.
    for (int k = 2; k < 13; ++k) str_copy_cut(names[k - 2], sizeof names[k - 2], kRateTexts[k]);
    control_popup_set_items(popup, 11, names);
    control_popup_enable_item(popup, 1, 1);
    // Item 2 may still be disabled from the long menu, where it was the separator; here it is the
    // rate 8 and must be selectable.
    control_popup_enable_item(popup, 2, 1);
    control_set_value(popup, SInt16(match == 0 ? 1 : match - 1));
  }
  return v;
}

// Fills one panel from the record. A panel's items appear when it applies to the format and codec
// and, where it has a check box, is switched on; the panel itself depends on the first condition
// alone. A number without a case is marked as not applying.
void panel_video_update(SInt16 panel) {
  const int f = family();
  switch (panel) {
    case 2: update_compressor(); break;
    case 3: update_depth(); break;
    case 4:
    case 5: update_quality(panel); break;
    case 6: {
      const bool applies = f == 1 && codec() == kAvid;
      if (applies) {
        const SInt16 popup = ctl(6, 1);
        qt_codecs_build_avid_menu(popup);
        // The Avid resolution is held in the spatial quality field, so choosing one changes that
        // quality too.
        control_set_value(popup, SInt16(qt_codecs_avid_index(S().spatial_quality()) + 1));
      }
      show(6, 1, 1, applies);
      set_shown(6, applies);
      break;
    }
    case 7: {
      // The panel's switch is offered whenever tuning means something; its
      // items only while it is switched on.
      const SInt16 m = mode_panel_applies() && on(18) ? shown_mode() : 0;
      // Mode 1 has no search to tune, and with panel 18 off the mode is 0, so in both cases the
      // whole panel goes away and not just its items.
      const bool applies = f == 1 && (m == 2 || m == 3 || m == 4) && qt_codecs_supports_mode(codec(), maker(), m) &&
                           qt_codecs_has_temporal_quality(codec(), maker());
      const bool items = applies && on(7);
      if (items) {
        control_set_value(ctl(7, 1), S().comp_tuning(0));
        control_set_value(ctl(7, 4), S().comp_tuning(1));
      }
      show(7, 1, 6, items);
      set_shown(7, applies);
      break;
    }
    case 8: update_frame_rate(); break;
    case 9: update_key_frames(); break;
    case 10: {
      const bool applies = f == 1 && sorenson_2();
      const bool items = applies && on(10);
      if (items) {
        char t[32];
        std::snprintf(t, sizeof t, "%g", double(S().svq_refresh()));
        control_set_text(ctl(10, 2), t);
      }
      show(10, 1, 4, items);
      set_shown(10, applies);
      break;
    }
    case 11: {
      // Mode 4 rules this panel out, so a change of mode must refresh it.
      const bool applies = f == 1 && sorenson_2() && mode_in_force() != 4;
      const bool items = applies && on(11);
      if (items) {
        control_set_value(ctl(11, 1), SInt16(S().svq_min_quality()));
        control_set_value(ctl(11, 2), S().svq_drop_frames());
      }
      show(11, 1, 2, items);
      set_shown(11, applies);
      break;
    }
    case 18: update_mode(); break;
    case 19: update_options_button(); break;
    case 20: {
      const bool applies = f == 2 || (f == 6 && qt_export_panel_enabled(5, 20));
      const bool items = applies && on(20);
      // The key frame interval is one field shared by panels 9, 20 and 23; a number typed in one
      // of them is what the others show.
      if (items) set_long_text(20, 2, long(S().keyframe_interval()));
      show(20, 1, 3, items);
      set_shown(20, applies);
      break;
    }
    case 21: update_data_rate(); break;
    case 22: {
      const bool applies = f == 6 && qt_export_is_mpeg(&S());
      if (applies) control_set_value(ctl(22, 4), qtx_mpeg_quality_to_item(S().mpeg_speed()));
      show(22, 1, 3, false);
      show(22, 4, 4, applies);
      set_shown(22, applies);
      break;
    }
    case 23:
    case 24: {
      const bool applies = f == 6 && qt_export_panel_enabled(5, UInt8(panel));
      const bool items = applies && on(panel);
      if (items) set_long_text(panel, 1, panel == 23 ? long(S().keyframe_interval()) : long(S().mpeg_ref_interval()));
      show(panel, 1, 2, items);
      set_shown(panel, applies);
      break;
    }
    case 27: case 28: case 29: case 30: case 31: case 32: update_audience(panel); break;
    case 33: {
      const bool applies = f == 2;
      const bool stream = applies && (S().rm_stream_flags() & 1);
      // The option is stored from 0 and the popup counts from 1. The second option is a flag shown
      // as item 2 for set and item 1 for clear.
      if (applies) control_set_value(ctl(33, 1), SInt16(S().rv_option() + 1));
      if (stream) control_set_value(ctl(33, 2), S().rv_option2() ? 2 : 1);
      show(33, 1, 1, applies);
      show(33, 2, 3, stream);
      set_shown(33, applies);
      break;
    }
    case 34: update_total_rate(); break;
    default: set_shown(panel, false); break;
  }
}

// Handles a change in a control. The panel and item come out of its reference number; popups and
// sliders bring their new state in value, while for text fields value is ignored and the text is
// read. The usual course is to store, refresh the panels whose display depends on it, and resize
// the group if items may have come or gone.
void panel_video_hit(WindowPtr, SInt32 ref, SInt32 value) {
  UInt8 panel, item;
  win_set_split_control_id(ref, nullptr, &panel, &item);
  const int f = family();
  const SInt32 n = value;
  switch (panel) {
    case 2: {
      if (item != 1 || n < 1) break;
      if (f == 1 || f == 6 || f == 101 || f == 104 || f == 105) {
        const OSType type = qt_codecs_video_type_at(SInt16(n - 1)), mk = qt_codecs_video_manuf_at(SInt16(n - 1));
        // Choosing the current codec again ends here, before its saved options would be discarded.
        if (type == OSType(-1) || (type == codec() && mk == maker())) break;
        S().set_video_codec(type);
        S().set_video_codec_maker(mk);
        // The options belong to the codec just replaced. The record is then corrected in full,
        // quality, depth and mode, before any panel is refreshed, so that the panels show the
        // final values.
        discard(&g_setting_qtvc);
        if (type == kAvid) qt_codecs_avid_validate(&S());
        qt_codecs_adjust_quality(&S());
        fit_setting_to_codec();
        win_set_update_tabs();
        refresh({3, 4, 5, 6, 7, 10, 11, 9, 18, 13, 19, 34});
        group_resize(3);
      } else if (f == 2) {
        UInt32 c = 0, flavor = 0;
        char name[256] = {};
        // Codec and flavor are found together from the item's name and stored only if both calls
        // succeed, so the record never holds half of a new pair.
        if (control_popup_get_item_text(ctl(2, 1), SInt16(n), name) == 0 && comp_RM_video_codec_find(name, &c, &flavor) == 0) {
          S().set_rv_codec(c);
          S().set_rv_codec_flavor(flavor);
        }
      } else if (f == 9) {
        const UInt32 fourcc = avi_codec_video_fourcc(SInt16(n - 1));
        if (fourcc == 0 || fourcc == S().avi_fourcc()) break;
        S().set_avi_fourcc(fourcc);
        discard(&g_setting_avi1);
        refresh({3, 9, 21, 4, 5, 6, 7, 13, 19});
        group_resize(3);
      }
      break;
    }
    case 3:
      if (item == 1 && n >= 1 && n <= g_media.depth_count) {
        const SInt16 depth = media_index_to_depth(SInt16(n - 1));
        // Stopping here keeps a 0 from being stored as the depth.
        if (depth == 0) break;  // the separator
        S().set_video_depth(depth);
        qt_codecs_adjust_quality(&S());
        refresh({3, 4, 5});
        group_resize(3);
      } else if (item == 3 && n >= 1 && n <= 5) {
        S().set_dither_mode(UInt8(n));
        refresh({3});
        group_resize(3);
      } else if (item == 5) {
        S().set_dither_param_a(UInt8(typed_long(3, 5, 0, 255)));
      } else if (item == 7) {
        S().set_dither_param_b(UInt8(typed_long(3, 7, 0, 255)));
      }
      break;
    case 4:
    case 5: {
      if (item != 1) break;
      const UInt32 q = quality_of(std::clamp<SInt32>(n, 0, 100));
      if (panel == 4)
        S().set_spatial_quality(q);
      else
        S().set_temporal_quality(q);
      // The QuickTime adjustment below does not concern an AVI codec's quality, so the value is
      // kept as set.
      if (panel == 4 && f == 9) break;
      qt_codecs_adjust_quality(&S());
      // The slider already shows what the user chose; it is set again only if the codec forced
      // another value.
      if ((panel == 4 ? S().spatial_quality() : S().temporal_quality()) != q) refresh({panel});
      break;
    }
    case 6:
      if (item == 1 && n >= 1) {
        qt_codecs_apply_avid_res(SInt16(n - 1), &S());
        refresh({4, 5});
      }
      break;
    case 7:
      if (item == 1) S().set_comp_tuning(0, SInt16(std::clamp<SInt32>(n, -100, 100)));
      if (item == 4) S().set_comp_tuning(1, SInt16(std::clamp<SInt32>(n, -100, 100)));
      break;
    case 8:
      if (item == 1) {
        // The menu is matched to the text first and the limits come after. Typing 150 gives
        // 1500000, above the maximum of 1200000, so the field is rewritten as 120 and the menu
        // built a second time to agree.
        dec4 v = panel_frame_rate_menu();
        if (v < 0 || v > kFrameRateMax) {
          v = v < 0 ? 0 : kFrameRateMax;
          char t[16];
          dec4_to_text(v, t);
          control_set_text(ctl(8, 1), t);
          panel_frame_rate_menu();
        }
        S().set_video_frame_rate(v);
      } else if (item == 2 && n >= 1) {
        char t[256] = {};
        // The item's text is parsed instead of using its number, because the same rate sits two
        // items lower in the long menu than in the short one.
        if (control_popup_get_item_text(ctl(8, 2), SInt16(n), t) != 0 || std::strcmp(t, "-") == 0) break;
        const dec4 v = text_to_dec4(t);
        if (v < 0 || v > kFrameRateMax) break;
        S().set_video_frame_rate(v);
        refresh({8});
      } else if (item == 4) {
        S().set_video_fixed_durations(n ? 1 : 0);
      } else if (item == 5) {
        S().set_video_frame_rate(qtx_mpeg_frame_rate_from_item(SInt16(n)));
        refresh({8});
      }
      break;
    case 9:
      if (item == 1 && n >= 1 && n <= 3 && n != S().keyframe_mode()) {
        S().set_keyframe_mode(SInt16(n));
        refresh({9, 5});
        group_resize(5);
      } else if (item == 2) {
        S().set_keyframe_interval(UInt32(typed_long(9, 2, 0, 100000)));
      } else if (item == 5) {
        S().set_video_rate_tolerance(SInt16(std::clamp<SInt32>(n, 0, 100)));
      } else if (item == 9) {
        S().set_svq_speed_quality(UInt16(std::clamp<SInt32>(n, 0, 100)));
      }
      break;
    case 10:
      if (item == 2) {
        S().set_svq_refresh(float(typed(10, 2, 0, 3600, false)));
      } else if (item == 3) {
        S().set_svq_refresh(qt_svq1_float_preset(SInt16(n)));
        refresh({10});
      }
      break;
    case 11:
      if (item == 1) S().set_svq_min_quality(UInt16(std::clamp<SInt32>(n, 0, 100)));
      if (item == 2) S().set_svq_drop_frames(n ? 1 : 0);
      break;
    case 18:
      if (item == 1 && n >= 1 && n <= 4 && n != S().comp_mode() && qt_codecs_supports_mode(codec(), maker(), SInt16(n))) {
        S().set_comp_mode(SInt16(n));
        // Mode 3 also sets key frame mode 2, which is why panel 9 is among those refreshed.
        if (n == 3) S().set_keyframe_mode(2);
        refresh({4, 5, 7, 9, 11, 18});
        group_resize(4);
      } else if (item == 2) {
        store_limit(18, 2);
        refresh({34});
      } else if (item == 3 && n >= 1 && n <= 3) {
        // Nothing is converted: a file size and a rate are kept separately, so going from one to
        // the other brings back that field's own last number.
        S().set_size_limit_unit(UInt8(n));
        refresh({18, 34});
      } else if (item == 4) {
        S().set_vbr_optimize(n ? 1 : 0);
        refresh({18});
        group_resize(18);
      } else if (item == 5) {
        S().set_vbr_param(typed_rate(18, 5));
      } else if (item == 7) {
        S().set_svq_custom_value(UInt32(std::clamp<SInt32>(n, 0, 100)));
      }
      break;
    case 19:
      if (item != 1) break;
      if (S().output_format() == 1) {
        // The flag is raised only when the dialog reports success, so a cancelled dialog does not
        // count as a change.
        if (qt_codec_request_settings() == noErr) g_panels_aux_changed = true;
        // The drawing port is set back to the settings window after the dialog, before any panel
        // is refreshed.
        if (WindowPtr w = win_set_window()) SetGWorld(w, nullptr);
        if (codec() == kSvq1) {
          refresh({9, 13, 18});
          group_resize(9);
        }
      } else if (S().output_format() == 8 || S().output_format() == 9) {
        if (avi_vcompress_options_dialog(S().avi_fourcc(), &g_setting_avi1) == noErr) g_panels_aux_changed = true;
      }
      break;
    case 20:
      if (item == 2) S().set_keyframe_interval(UInt32(typed_long(20, 2, 0, 100000)));
      break;
    case 21:
      if (item == 1) {
        store_limit(21, 1);
        refresh({34});
      } else if (item == 2 && n >= 1 && n <= 3) {
        S().set_size_limit_unit(UInt8(n));
        refresh({21, 34});
      } else if (item == 3) {
        S().set_vbr_param(typed_rate(21, 3));
        refresh({34});
      } else if (item == 4) {
        // The reverse of update_data_rate's choice: item 1 stores mode 1, any other item mode 4.
        // The average rate field appears or goes with it, hence the resize.
        S().set_comp_mode(n == 1 ? 1 : 4);
        refresh({21, 34});
        group_resize(21);
      }
      break;
    case 22:
      if (item == 4) S().set_mpeg_speed(qtx_mpeg_quality_from_item(SInt16(n)));
      break;
    case 23:
      if (item == 1) S().set_keyframe_interval(UInt32(typed_long(23, 1, 0, 100000)));
      break;
    case 24:
      // The upper bound is the largest SInt16, so the narrowing keeps the typed number.
      if (item == 1) S().set_mpeg_ref_interval(SInt16(typed_long(24, 1, 0, 32767)));
      break;
    case 27: case 28: case 29: case 30: case 31: case 32: {
      // Panel 27 is entry 0 of the per-audience arrays, the same numbering as n - 1 in
      // update_audience.
      const size_t a = size_t(panel - 27);
      if (item == 1 && n >= 1) {
        char t[256] = {};
        OSType c = 0;
        UInt32 flavor = 0;
        if (control_popup_get_item_text(ctl(panel, 1), SInt16(n), t) == 0 && comp_RM_video_codec_find(t, &c, &flavor) == 0) {
          S().set_rv_codec_per_audience(a, c);
          S().set_rv_flavor_per_audience(a, flavor);
        }
      } else if (item == 2) {
        S().set_rm_audience_kbps(a, UInt32(typed_long(panel, 2, 0, 100000)));
      } else if (item == 4) {
        S().set_rm_audience_fps(a, UInt32(typed_long(panel, 4, 0, 120)));
      }
      break;
    }
    case 33:
      if (item == 1 && n >= 1 && n <= 4) S().set_rv_option(UInt8(n - 1));
      if (item == 2) S().set_rv_option2(n == 2 ? 1 : 0);
      break;
    default: break;
  }
}
