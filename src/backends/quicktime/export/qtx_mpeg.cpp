/*
 * Converts between the values a setting stores and one-based menu items through small fixed
 * tables, fills the pop-ups for them, and checks a job before it runs. An item is a table index
 * plus one, so a table's order is also its menu's order. Going to an item picks the nearest entry;
 * coming back is a bounds-checked lookup with a default, and the snapping of a setting chains the
 * two. The menu code works on g_curr_setting, while the preflight reads g_proc_setting and changes
 * nothing in it.
 */
#include "backends/quicktime/export/qtx_mpeg.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/media.h"
#include "settings/setting_record.h"
#include "shell/report.h"
#include "shell/prefs.h"
#include "shell/winlayer/control.h"

namespace {

const SInt32 kAudioRates[] = {32000, 44100, 48000};
const SInt32 kFrameRates[] = {239700, 240000, 250000, 299700, 300000};
const SInt32 kPelAspect[] = {10000, 6735, 7031, 7615, 8055, 8437, 8935, 9157, 9815, 10255, 10695, 10950, 11575, 12015};
const SInt32 kAudioKbps[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};

template <size_t N>
SInt16 nearest(const SInt32 (&table)[N], int64_t value) {
  // The strict comparison keeps the earlier entry on a tie. A frame rate of 239800 is 100 from
  // 239700 and 200 from 240000, so it gives item 1.
  size_t best = 0;
  for (size_t i = 1; i < N; ++i)
    if (std::llabs(table[i] - value) < std::llabs(table[best] - value)) best = i;
  return SInt16(best + 1);
}
// The fallback is an item number, not an index, and is not range-checked: it must lie in 1 to N.
// Audio rate item 0 with fallback 2 yields 44100.
template <size_t N>
SInt32 at(const SInt32 (&table)[N], SInt16 item, SInt16 fallback) {
  return item >= 1 && size_t(item) <= N ? table[item - 1] : table[fallback - 1];
}

}  // namespace

SInt16 qtx_mpeg_audio_rate_to_item(UInt32 rate) { return nearest(kAudioRates, int64_t(rate >> 16)); }
// The cast comes before the shift because 48000 << 16 is 3145728000, which overflows a signed
// 32-bit value.
UInt32 qtx_mpeg_audio_rate_from_item(SInt16 item) { return UInt32(at(kAudioRates, item, 2)) << 16; }
SInt16 qtx_mpeg_frame_rate_to_item(SInt32 rate) { return nearest(kFrameRates, rate); }
SInt32 qtx_mpeg_frame_rate_from_item(SInt16 item) { return at(kFrameRates, item, 5); }
SInt16 qtx_mpeg_quality_to_item(SInt16 q) { return q >= 1 && q <= 3 ? q : 2; }
SInt16 qtx_mpeg_quality_from_item(SInt16 item) { return item >= 1 && item <= 3 ? item : 2; }
SInt16 qtx_mpeg_pixel_aspect_to_item(UInt32 aspect) { return nearest(kPelAspect, int64_t(aspect)); }
UInt32 qtx_mpeg_pixel_aspect_from_item(SInt16 item) { return UInt32(at(kPelAspect, item, 12)); }
SInt16 qtx_mpeg_audio_bitrate_item() { return nearest(kAudioKbps, g_curr_setting.audio_bit_rate() / 1000); }
SInt32 qtx_mpeg_audio_bitrate_at(SInt16 item) { return at(kAudioKbps, item, 8) * 1000; }

void qtx_mpeg_audio_bitrate_menu(SInt32 popup) {
  std::array<char[33], 14> names{};
  // Units other than 2 show kilobytes a second. Every table entry is a multiple of 8, so the
  // integer division is exact: 56 shows as 7.
  for (size_t i = 0; i < names.size(); ++i)
    std::snprintf(names[i], 33, "%d", int(g_prefs.panel_rate_units == 2 ? kAudioKbps[i] : kAudioKbps[i] / 8));
  control_popup_set_items(popup, SInt16(names.size()), names.data());
}

void qtx_mpeg_display_aspect_name(SInt16 item, char* out) {
  static const char* const kNames[] = {"1.0 (Square pixels)", "4:3 (NTSC/PAL)", "16:9 (HDTV)",
                                       "2.21:1 (Cinemascope)"};
  std::strcpy(out, kNames[item >= 1 && item <= 4 ? item - 1 : 0]);
}

SInt16 qtx_mpeg_aspect_items(const setting_record* s, char (*names)[33], SInt16* value) {
  if (s->mpeg_version() == 2) {
    for (SInt16 i = 0; i < 4; ++i) qtx_mpeg_display_aspect_name(SInt16(i + 1), names[i]);
    *value = s->display_aspect() >= 1 && s->display_aspect() <= 4 ? s->display_aspect() : 0;
    return 4;
  }
  *value = 0;
  // The match is exact, unlike the nearest-entry lookup, so a pel aspect between entries leaves
  // the value at 0. An aspect of 10950 is listed as "1.0950" and chooses item 12.
  for (SInt16 i = 0; i < 14; ++i) {
    std::snprintf(names[i], 33, "%.4f", double(kPelAspect[i]) / 10000.0);
    if (UInt32(kPelAspect[i]) == s->pixel_aspect()) *value = SInt16(i + 1);
  }
  return 14;
}

void qtx_mpeg_aspect_menu(SInt32 popup) {
  char names[14][33] = {};
  SInt16 value = 0;
  const SInt16 n = qtx_mpeg_aspect_items(&g_curr_setting, names, &value);
  control_popup_set_items(popup, n, names);
  control_set_value(popup, value);
}

void qtx_mpeg_aspect_set(SInt16 item) {
  if (g_curr_setting.mpeg_version() == 2)
    g_curr_setting.set_display_aspect(item);
  else
    g_curr_setting.set_pixel_aspect(qtx_mpeg_pixel_aspect_from_item(item));
}

// Values already in the tables come back unchanged, so repeated calls are harmless. The result is
// always 0.
SInt16 qtx_mpeg_fix_settings(setting_record* s) {
  s->set_audio_rate(qtx_mpeg_audio_rate_from_item(qtx_mpeg_audio_rate_to_item(s->audio_rate())));
  s->set_video_frame_rate(qtx_mpeg_frame_rate_from_item(qtx_mpeg_frame_rate_to_item(s->video_frame_rate())));
  s->set_pixel_aspect(qtx_mpeg_pixel_aspect_from_item(qtx_mpeg_pixel_aspect_to_item(s->pixel_aspect())));
  return 0;
}

SInt16 qtx_mpeg_preflight() {
  const setting_record& s = g_proc_setting;
  const Point stored = s.stored_size();
  // The stored size counts when both dimensions are positive; 0 by 480 falls back to the output
  // size.
  const Point size = stored.h > 0 && stored.v > 0 ? stored : s.output_size();
  if ((size.h & 1) || (size.v & 1)) {
    report_error(-1, "MPEG image sizes must be even in both dimensions");
    return kErrAlreadyReported;
  }
  if (s.output_format() == 6 && s.export_subtype() == FOUR_CC("MPEG") && s.export_manufacturer() == FOUR_CC("MPRt")) {
    if (s.mpeg_stream_type() == 1 && !g_media.has_video) {
      report_error(-1, "The setting specifies a video-only stream, but the source media does not contain video.");
      return kErrAlreadyReported;
    }
    if (s.mpeg_stream_type() == 2 && !g_media.has_sound) {
      report_error(-1, "The setting specifies an audio-only stream, but the source media does not contain audio.");
      return kErrAlreadyReported;
    }
  }
  return 0;
}
