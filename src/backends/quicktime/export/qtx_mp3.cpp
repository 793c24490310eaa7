// The MP3 exporter's options: its sample and bit rates and the sample-rate range
// each bit rate allows (the job's preflight is in qtx_mp3_job.cpp).
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "backends/quicktime/export/qtx_mpeg.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/prefs.h"
#include "shell/winlayer/control.h"

namespace {

const SInt32 kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100};
const SInt32 kKbps[] = {8, 16, 18, 20, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 256};

// Sample-rate limits by bit rate: mono lowest, highest, stereo lowest, highest (0:
// the combination is not offered).
const SInt32 kLimits[17][4] = {
    {8000, 11025, 0, 0},         {11025, 16000, 0, 0},        {11025, 16000, 0, 0},
    {11025, 16000, 11025, 12000}, {16000, 24000, 11025, 12000}, {22050, 24000, 16000, 16000},
    {22050, 24000, 22050, 16000}, {22050, 44100, 22050, 16000}, {22050, 44100, 22050, 16000},
    {32000, 44100, 22050, 24000}, {32000, 44100, 22050, 32000}, {32000, 44100, 32000, 44100},
    {32000, 44100, 32000, 44100}, {32000, 44100, 32000, 44100}, {0, 0, 32000, 44100},
    {0, 0, 32000, 44100},        {0, 0, 32000, 44100},
};

template <size_t N>
SInt16 nearest(const SInt32 (&table)[N], int64_t value) {
  size_t best = 0;
  for (size_t i = 1; i < N; ++i)
    if (std::llabs(table[i] - value) < std::llabs(table[best] - value)) best = i;
  return SInt16(best + 1);
}

SInt16 bitrate_item_of(const setting_record& s) { return nearest(kKbps, s.audio_bit_rate() / 1000); }

}  // namespace

SInt16 qtx_mp3_rate_to_item(UInt32 rate) { return nearest(kRates, int64_t(rate >> 16)); }
UInt32 qtx_mp3_rate_from_item(SInt16 item) {
  return UInt32(item >= 1 && item <= 8 ? kRates[item - 1] : 44100) << 16;
}
SInt16 qtx_mp3_bitrate_item() { return bitrate_item_of(g_curr_setting); }
SInt32 qtx_mp3_bitrate_at(SInt16 item) { return (item >= 1 && item <= 17 ? kKbps[item - 1] : 128) * 1000; }

void qtx_mp3_bitrate_menu(SInt32 popup) {
  std::array<char[33], 17> names{};
  for (size_t i = 0; i < names.size(); ++i) {
    if (g_prefs.panel_rate_units == 2)
      std::snprintf(names[i], 33, "%d", int(kKbps[i]));
    else
      std::snprintf(names[i], 33, "%.3g", kKbps[i] * 0.125);
  }
  control_popup_set_items(popup, SInt16(names.size()), names.data());
}

void qtx_mp3_bitrate_flags(Boolean* mono, Boolean* stereo) {
  const UInt32 bits = g_curr_setting.audio_bit_rate();
  if (mono) *mono = bits <= 128000;
  if (stereo) *stereo = bits >= 20000;
}

// The range is applied so that the rate never leaves it: where a row's lowest lies
// above its highest (stereo at 40 to 56 kbit/s), the highest wins.
void qtx_mp3_clamp_rate(setting_record* s) {
  const SInt32* row = kLimits[bitrate_item_of(*s) - 1];
  const SInt32 lo = s->audio_stereo() ? row[2] : row[0];
  const SInt32 hi = s->audio_stereo() ? row[3] : row[1];
  if (hi == 0) return;  // a combination the panels do not offer
  const UInt32 rate = s->audio_rate();
  UInt32 clamped = std::max(rate, UInt32(std::min(lo, hi)) << 16);
  clamped = std::min(clamped, UInt32(hi) << 16);
  s->set_audio_rate(clamped);
}

void qtx_mp3_min_bitrate(setting_record* s) {
  const int column = s->audio_stereo() ? 3 : 1;
  UInt32 minimum = 128000;
  for (size_t i = 0; i < 17; ++i)
    if ((UInt32(kLimits[i][column]) << 16) >= s->audio_rate()) {
      minimum = UInt32(kKbps[i]) * 1000;
      break;
    }
  if (s->audio_bit_rate() < minimum) s->set_audio_bit_rate(minimum);
}
