// Panel group 8 of the Advanced Settings window: the sound format (compressor,
// sample rate, size, channels, data rate), the codec-specific panels (QDesign
// Music, PureVoice, MP3 quality, the RealAudio codec of each SureStream audience,
// DV locked audio, the compressor's options dialog), the sound filters (volume or
// normalise, low and high pass, noise removal, dynamic range, noise gate, notch,
// reverb) and the resulting data rates.
//
// Showing a panel never writes the setting: where the codec or the exporter
// would move a value (a sample size the codec lacks, an MP3 rate its bit rate
// does not allow, a filter preset's values), the panel shows the moved value and
// the move is stored with the user's next change in the group (audio_conform).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <string>

#include "backends/avi/avi_codecs.h"
#include "backends/other/comp_rm.h"
#include "backends/quicktime/export/qt_export.h"
#include "backends/quicktime/export/qtx_mpeg.h"
#include "backends/quicktime/qclp.h"
#include "backends/quicktime/qdmc.h"
#include "backends/quicktime/qt_acomp.h"
#include "backends/quicktime/qt_acompress.h"
#include "engine/media_format.h"
#include "platform/bytes.h"
#include "platform/quicktime/components.h"
#include "platform/toolbox/gestalt.h"
#include "platform/toolbox/memory.h"
#include "processing/audio/audio.h"
#include "processing/video/gworld.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "settings/settings_store.h"
#include "settings/summary.h"
#include "settings/ui/panel_groups.h"
#include "settings/ui/panels_g8.h"
#include "settings/ui/win_set.h"
#include "settings/ui/win_set_panels.h"
#include "shell/prefs.h"
#include "shell/stubs.h"
#include "shell/util/str.h"
#include "shell/util/util.h"
#include "shell/winlayer/control.h"

// A sample rate that the general list lacks, as 16.16 fixed-point hertz, or 0 for none. While it
// is set, the general pop-up begins with two extra items, this rate and a separator, so
// panel_audio_rate_menu and general_rate_at must shift their item numbers alike. It lies outside
// the setting record, so a conformed_view does not put it back.
UInt32 g_audio_remembered_rate;

namespace {

constexpr OSType kQdmc = FOUR_CC("QDMC"), kQdm2 = FOUR_CC("QDM2"), kQclp = FOUR_CC("Qclp");

setting_record& S() { return g_curr_setting; }
bool on(SInt16 panel) { return setting_enabled(8, uint8_t(panel)); }
SInt16 ctl(SInt16 panel, SInt16 item) { return win_set_panel_control(UInt8(panel), UInt8(item)); }
void show(SInt16 panel, SInt16 first, SInt16 last, bool flag) {
  win_set_panel_show_items(panel, first, last, flag ? 1 : 0);
}
void refresh(SInt16 panel) { panel_audio_update(panel); }
int family() { return media_format_family(S().output_format()); }

// The setting's ACM codec in the AVI codec list, or null when it is not listed.
const audio_codec_entry* acm_entry() {
  const SInt16 i = avi_codec_audio_index(S().audio_wave_format());
  // The bounds check also turns a not-found index of -1 into null. Callers have to test for null:
  // update_rate then hides the rate items, and hit_rate leaves the rate alone.
  return i >= 0 && i < g_avi_audio_codecs.count ? &g_avi_audio_codecs.entries[i] : nullptr;
}
// A codec without a free rate, or one of 8 or 16 kHz, has its fixed list in item 5.
bool acm_fixed_list(const audio_codec_entry& e) { return !e.rates_any || e.rates_8k_16k; }
// The rates (hertz; 0 the empty item) of the codec's ACM rate list.
std::vector<UInt32> acm_rates(const audio_codec_entry& e) {
  // Order and length matter: item n of the pop-up is r[n - 1], both when panel_audio_rate_menu
  // fills it and when hit_rate reads the choice. The longest list has five entries, which is the
  // size of the text array there.
  std::vector<UInt32> r;
  if (e.rate_8k_only)
    r = {8000, 0};
  else if (e.rates_8k_16k)
    r = {8000, 16000, 0};
  else if (e.rates_standard)
    r = {8000, 11025, 22050, 44100, 0};
  else
    r = {8000, 11025, 22050, 0};
  // Every list above starts with 8000, so dropping the first entry removes exactly that rate:
  // {8000, 11025, 22050, 0} becomes {11025, 22050, 0}. A codec flagged both ways, 8 kHz alone and
  // not 8 kHz, keeps just the empty item.
  if (e.rate_not_8k && r.size() > 1) r.erase(r.begin());
  return r;
}
// Not the same question as on(): this asks whether the exporter uses the panel, on() whether the
// setting's own switch for it is set. It is asked for family or output format 6; elsewhere the
// family alone decides.
bool xon(SInt16 panel) { return qt_export_panel_enabled(8, UInt8(panel)); }
bool bits_pref() { return g_prefs.panel_rate_units == 2; }
bool voxware() { return qt_acomp_is_voxware(S().audio_codec()); }
bool is_mpeg() { return S().output_format() == 6 && qt_export_is_mpeg(&S()); }
bool is_mp3() { return S().output_format() == 6 && qt_export_is_mp3(&S()); }
bool export_aiff() { return S().output_format() == 6 && qt_export_subtype(&S()) == FOUR_CC("AIFF"); }
// 44100 becomes 0xAC440000. The whole hertz must fit in 16 bits, so 65535 is the highest rate that
// keeps its value.
UInt32 fixed_hz(UInt32 hz) { return hz << 16; }

bool quicktime_4() {
  SInt32 v = 0;
  // Gestalt gives the QuickTime version with the major number in the top byte, so 0x04000000
  // shifts down to 4. A failed call counts as an older QuickTime.
  return Gestalt(gestaltQuickTime, &v) == noErr && (UInt32(v) >> 24) >= 4;
}

// The codec is in the sound compressor list (what it takes is known).
bool listed(OSType codec) {
  for (int16_t i = 0; i < g_qt_acodecs.count; ++i)
    if (g_qt_acodecs.list[i].type == codec) return true;
  return false;
}
// The codec is offered for the output format: codecs that are not installed here
// (QDesign Music, PureVoice, Voxware) get none of their own panels.
bool offered(OSType codec) {
  qt_acomp_build_codec_menu(0, nullptr, nullptr);
  // Index 0 means that the menu has no such codec; update_compressor reads the same result the
  // same way.
  return qt_acomp_codec_menu_index(codec) != 0;
}

// --- which panels apply -------------------------------------------------------

bool applies_rate() {
  const int f = family();
  if (f == 1) return !voxware();
  // An MP3 export gets the rate panel even when the exporter's panel list leaves it out, matching
  // the MP3 branch of update_rate, which shows the panel unconditionally.
  if (f == 6) return xon(3) || is_mp3();
  return f == 9;
}
bool applies_size() {
  const int f = family();
  if (f == 1) return !voxware();
  if (f == 6) return xon(4) && !is_mpeg();
  return f == 9;
}
bool applies_channels() {
  const int f = family();
  if (f == 1) return !voxware();
  if (f == 6) return xon(6);
  return f == 9;
}
bool applies_qdesign() {
  const OSType c = S().audio_codec();
  if (c != kQdmc && c != kQdm2) return false;
  const int f = family();
  // offered() builds the codec menu, so it is asked last, after the cheap tests on codec and
  // output have passed.
  return (f == 1 || (f == 6 && export_aiff())) && offered(c);
}
bool applies_purevoice() {
  const int f = family();
  return S().audio_codec() == kQclp && (f == 1 || (f == 6 && export_aiff())) && offered(kQclp);
}
bool applies_audience(SInt16 panel) {
  const setting_record& s = S();
  // Panels 12 to 17 stand for bits 0 to 5 of the audience mask: panel 14 tests 1 << 2, the value
  // 4. A panel number below 12 would make the shift count negative, so callers pass 12 to 17.
  return s.output_format() == 2 && s.rm_player_level() >= 5 && s.rm_surestream() &&
         (uint8_t(s.rm_audiences()) & (1u << (panel - 12)));
}

// RealMedia: the single-stream codec is chosen in panel 2 unless SureStream (player
// level 5 and up) chooses one per audience in panels 12 to 17.
bool applies_ra_codec() { return !(S().rm_player_level() >= 5 && S().rm_surestream()); }
// The single-stream pop-up lists the codecs the setting's player level plays.
UInt32 ra_level() { return UInt32(SInt32(S().rm_player_level())); }
// Each audience's pop-up lists the codecs up to its bit rate.
constexpr UInt32 kAudienceMaxBitRate[6] = {28000, 56000, 60000, 120000, 150000, 200000};

// The first item of the pop-up whose text is `name`; 0 when none is.
SInt16 item_named(SInt16 popup, const char* name) {
  // An empty name would equal a blank item's text, so it is refused before the search.
  if (!name[0]) return 0;
  for (SInt16 k = 1; k <= control_get_max(popup); ++k) {
    char item[256] = {};
    if (control_popup_get_item_text(popup, k, item) == 0 && std::strcmp(item, name) == 0) return k;
  }
  return 0;
}

// The codec that item n of a RealAudio pop-up names: false for no such item.
bool ra_codec_of_item(SInt16 popup, SInt16 n, UInt32* code, UInt32* flavor) {
  char name[256] = {};
  // The item's text is the key, not its number: each pop-up is filtered by its own player level or
  // bit rate, so the same number can mean different codecs in two of them.
  return n >= 1 && n <= control_get_max(popup) && control_popup_get_item_text(popup, n, name) == 0 &&
         comp_RM_audio_codec_find(name, code, flavor) == 0;
}

// Fills a RealAudio pop-up; without the engine it lists nothing.
void ra_codec_menu(SInt16 popup, UInt32 max_level, UInt32 max_bit_rate) {
  if (comp_RM_audio_codec_menu(popup, max_level, max_bit_rate) != 0) control_popup_set_items(popup, 0, nullptr);
}

// The sample format the RealAudio codec gives the sound. The engine's text applies
// the codec's format to the working copy (and may name a codec in the edited
// setting): both are put back, so that showing it changes neither.
std::string ra_format_text() {
  // This runs inside a conformed_view, so the edited setting copied here is the conformed one.
  // Putting it back keeps the rest of the panel update on conformed values; the view restores the
  // user's own values later.
  const setting_record curr = g_curr_setting, proc = g_proc_setting;
  char text[256] = {};
  comp_RM_audio_format_text(text);
  g_curr_setting = curr;
  g_proc_setting = proc;
  return text;
}
bool applies_filter(SInt16 panel) {
  const int f = family();
  if (f == 6) return xon(panel);
  // For family 9 the volume panel needs audio track mode 2, while the other filter panels apply
  // whatever the mode. Families other than 6 and 9 get every filter.
  if (panel == 20 && f == 9) return S().track_mode_audio() == 2;
  return true;
}

// --- filter presets -----------------------------------------------------------

struct filter_preset {
  SInt16 panel;
  SInt16 custom;     // the mode of the user's own values
  SInt16 last_item;  // value items 2 to last_item show only for the custom mode
};
// Panel 28 has four presets and so uses mode 5 for custom values; the others have three and use 4.
// Every panel that panel_audio_update passes to update_preset_panel needs a row here, because the
// lookup result is dereferenced there without a test.
constexpr filter_preset kPresetPanels[] = {{25, 4, 3}, {26, 4, 7}, {27, 4, 5}, {28, 5, 9}, {29, 4, 5}};
const filter_preset* preset_panel(SInt16 panel) {
  for (const auto& p : kPresetPanels)
    if (p.panel == panel) return &p;
  return nullptr;
}

SInt16 preset_mode(const setting_record& s, SInt16 panel) {
  switch (panel) {
    case 25: return s.noise_removal_choice();
    case 26: return s.dynrange_choice();
    case 27: return s.gate_choice();
    case 28: return s.notch_choice();
    case 29: return s.reverb_choice();
    default: return 0;
  }
}

void set_preset_mode(setting_record& s, SInt16 panel, SInt16 mode) {
  // The mode is stored in one byte. Holding it to 0 to 255 first stops a large value from wrapping
  // round to a valid preset: 258 would otherwise be stored as 2.
  const UInt8 m = UInt8(mode < 0 ? 0 : mode > 255 ? 255 : mode);
  switch (panel) {
    case 25: s.set_noise_removal_choice(m); break;
    case 26: s.set_dynrange_choice(m); break;
    case 27: s.set_gate_choice(m); break;
    case 28: s.set_notch_choice(m); break;
    case 29: s.set_reverb_choice(m); break;
    default: break;
  }
}

// Writes a preset's values; the custom mode (and any other) keeps the setting's.
void apply_filter_preset(setting_record& s, SInt16 panel) {
  // Mode m picks row m - 1, so noise removal mode 2 writes an amount of 30. The mode is read from
  // s itself, so set_preset_mode has to come before this call, as it does in hit_filter.
  const SInt16 m = preset_mode(s, panel);
  switch (panel) {
    case 25: {
      static const UInt8 amount[] = {5, 30, 60};
      if (m >= 1 && m <= 3) s.set_noise_removal_amount(amount[m - 1]);
      break;
    }
    case 26: {
      static const UInt8 v[3][3] = {{0, 70, 40}, {20, 100, 40}, {20, 70, 40}};
      if (m >= 1 && m <= 3) {
        s.set_dynrange_low(v[m - 1][0]);
        s.set_dynrange_high(v[m - 1][1]);
        s.set_dynrange_amount(v[m - 1][2]);
      }
      break;
    }
    case 27: {
      static const UInt8 level[] = {25, 50, 75};
      if (m >= 1 && m <= 3) {
        s.set_gate_level(level[m - 1]);
        // All three gate presets share one time and differ in level. update_preset_panel shows
        // this 0.2 as slider position 2.
        s.set_gate_time(0.2f);
      }
      break;
    }
    case 28: {
      static const UInt32 v[4][3] = {{60, 10, 1}, {60, 15, 4}, {50, 10, 1}, {50, 15, 4}};
      if (m >= 1 && m <= 4) {
        s.set_notch_hz(v[m - 1][0]);
        s.set_notch_width(v[m - 1][1]);
        s.set_notch_octaves(v[m - 1][2]);
      }
      break;
    }
    case 29: {
      static const UInt8 v[3][2] = {{70, 10}, {65, 20}, {60, 30}};
      if (m >= 1 && m <= 3) {
        s.set_reverb_param_a(v[m - 1][0]);
        s.set_reverb_param_b(v[m - 1][1]);
      }
      break;
    }
    default: break;
  }
}

// QDesign presets 1 to 6: params 1 to 3, high pass, low pass (-1: half the rate).
struct qdesign_preset {
  UInt32 p1;
  UInt16 p2, p3;
  UInt32 highpass;
  SInt32 lowpass;
};
// Preset n is row n - 1. Preset 5, for example, sets the parameters to 25, 75 and 25, the high
// pass to 150 Hz and the low pass to 6000 Hz. Preset 7 has no row: it stands for the user's own
// values.
constexpr qdesign_preset kQdesignPresets[6] = {
    {0, 0, 50, 0, -1},    {50, 50, 35, 0, -1},    {75, 25, 35, 0, -1},
    {25, 0, 25, 0, -1},   {25, 75, 25, 150, 6000}, {25, 75, 25, 100, 11025},
};

}  // namespace

// --- the moves a codec or exporter makes to the setting ------------------------

void audio_conform() {
  // Works on the edited setting in place. It runs both for a passing view and to store a change,
  // so each move has to give the same result when it is applied again to a setting already moved.
  setting_record& s = g_curr_setting;
  const int f = media_format_family(s.output_format());
  const OSType codec = s.audio_codec();
  if (f == 1 || f == 6) {
    const bool wave = f == 6 && qt_export_subtype(&s) == FOUR_CC("WAVE");
    // An unlisted codec's abilities are unknown, so its sample size is left alone. The WAVE
    // exporter takes both sizes and needs no move.
    if (applies_size() && on(4) && !wave && listed(codec)) {
      // A codec that takes 16 bits but not 8 turns a size of 8 into 16 here; the next line does
      // the reverse for one that takes 8 bits alone.
      if (!qt_acomp_codec_supports_bits(codec, 8)) s.set_audio_sample_size(16);
      if (!qt_acomp_codec_supports_bits(codec, 16)) s.set_audio_sample_size(8);
    }
    if (f == 1 && applies_channels() && on(6) && listed(codec) && !qt_acomp_codec_supports_stereo(codec))
      s.set_audio_stereo(0);
    if (f == 6 && qt_export_is_mp3(&s)) {
      // The order matters: the channel tests below read the bit rate after qtx_mp3_min_bitrate has
      // had its turn, so they judge the rate that will be kept.
      qtx_mp3_clamp_rate(&s);
      if (xon(5)) qtx_mp3_min_bitrate(&s);
      if (xon(6) && on(6)) {
        // Above 128000 bits per second the sound becomes stereo and below 20000 mono. Both limits
        // are exclusive: at exactly 128000 or 20000 the user's choice stays.
        if (s.audio_bit_rate() > 128000) s.set_audio_stereo(1);
        if (s.audio_bit_rate() < 20000) s.set_audio_stereo(0);
      }
    }
    if (applies_qdesign() && on(7)) qdmc_clamp_bitrate(&s, qdmc_extended_rates(s));
    // The PureVoice rate is a choice numbered 1 or 2. Anything else, such as a 0 in a setting
    // where it was not filled in, becomes 1.
    if (applies_purevoice() && on(8) && (s.qclp_rate() < 1 || s.qclp_rate() > 2)) s.set_qclp_rate(1);
  }
  // A single-stream RealAudio codec the player level does not play becomes the
  // first one it does.
  if (f == 2 && applies_ra_codec() && comp_RM_installed() &&
      comp_RM_audio_codec_menu_index(ra_level(), UInt32(-1), s.ra_codec(), s.ra_codec_flavor()) == 0) {
    // The replacement is taken from the same list, with the same level and no bit rate limit, that
    // fills the pop-up in panel 2. If the list has no first item, the setting keeps its codec.
    UInt32 code = 0, flavor = 0;
    if (comp_RM_audio_codec_menu_at(ra_level(), UInt32(-1), 1, &code, &flavor) == 0) {
      s.set_ra_codec(code);
      s.set_ra_codec_flavor(flavor);
    }
  }
  // A preset is written only where its panel applies and is switched on, so the values of a
  // switched-off filter survive until it is used again.
  for (const auto& p : kPresetPanels)
    if (applies_filter(p.panel) && on(p.panel)) apply_filter_preset(s, p.panel);
}

namespace {

// The setting as the panels show it: g_curr_setting moved by audio_conform for as
// long as the view lives, then put back whole, so that showing writes nothing
// (the calls of the back ends read g_curr_setting).
class conformed_view {
 public:
  // saved_ is initialised before the body runs, so it holds the setting as it was before any move.
  conformed_view() : saved_(g_curr_setting) { audio_conform(); }
  ~conformed_view() { g_curr_setting = saved_; }
  // A copy would put the setting back a second time, at the end of its own life, and could undo a
  // change made in between.
  conformed_view(const conformed_view&) = delete;
  conformed_view& operator=(const conformed_view&) = delete;

 private:
  // A whole record by value. Globals beside the record, such as g_setting_qtac and
  // g_audio_remembered_rate, are not covered: what an update does to them stays.
  setting_record saved_;
};

// After a change in the group, the codec's and exporter's moves are stored.
void conform_after_hit() { audio_conform(); }

// --- sample rates -------------------------------------------------------------

constexpr UInt32 kGeneralRates[7] = {4000, 6000, 8000, 0, 11025, 22050, 44100};
constexpr const char* kGeneralItems[7] = {" 4.000", " 6.000", " 8.000", "-", "11.025", "22.050", "44.100"};

bool general_rate(UInt32 rate) {
  // The separator's 0 is compared as well, so a rate of 0 counts as general and is not remembered
  // as a typed one.
  for (UInt32 r : kGeneralRates)
    if (fixed_hz(r) == rate) return true;
  return false;
}

std::string khz_text(UInt32 rate) {
  char t[40];
  // Undoes the 16.16 scaling, then goes from hertz to kilohertz: 22050 << 16 gives "22.050".
  std::snprintf(t, sizeof t, "%.3f", double(rate) / 65536.0 / 1000.0);
  return t;
}

// The rate of item n of the pop-up in force; false for a separator or no item.
bool general_rate_at(SInt16 n, UInt32* rate) {
  // With a remembered rate the general items start at 3: item 8 becomes 6 and gives 22050. Item 2,
  // the separator after the remembered rate, becomes 0 and fails the range test below.
  if (g_audio_remembered_rate) {
    if (n == 1) {
      *rate = g_audio_remembered_rate;
      return true;
    }
    n = SInt16(n - 2);
  }
  if (n < 1 || n > 7 || kGeneralRates[n - 1] == 0) return false;
  *rate = fixed_hz(kGeneralRates[n - 1]);
  return true;
}

// --- panel updates ------------------------------------------------------------

void update_compressor() {
  const int f = family();
  bool applies = false;
  const SInt16 popup = ctl(2, 1);
  if (f == 1 || f == 6) {
    applies = f == 1 || xon(2);
    if (applies) {
      qt_acomp_build_codec_menu(popup, nullptr, nullptr);
      const OSType codec = S().audio_codec();
      const SInt16 index = qt_acomp_codec_menu_index(codec);
      // A codec that is not here is named once, and no item stands for it.
      if (index == 0) qt_acomp_codec_find(codec);
      // Set after the menu is built, since a selection refers to the items just put there.
      control_set_value(popup, index);
      if (voxware()) control_set_title(ctl(2, 2), qt_acomp_format_text().c_str());
      show(2, 2, 2, voxware());
    }
  } else if (f == 2) {
    applies = applies_ra_codec();
    if (applies) {
      // UInt32(-1) is the largest value and so sets no bit rate limit; here the player level does
      // the filtering. update_audience does the opposite.
      ra_codec_menu(popup, ra_level(), UInt32(-1));
      char want[32] = {};
      comp_RM_audio_codec_name(S().ra_codec(), S().ra_codec_flavor(), want);
      const SInt16 item = item_named(popup, want);
      // The codec may be missing from the list, or the list may be empty without the engine; the
      // pop-up then falls back to item 1. This changes the control and not the setting.
      control_set_value(popup, item ? item : 1);
      control_set_title(ctl(2, 2), ra_format_text().c_str());
    }
    show(2, 2, 2, applies);
  } else if (f == 9) {
    applies = true;
    avi_codec_audio_menu(popup);
    // The codec list counts from 0 and the pop-up from 1. A not-found index of -1 becomes 0, which
    // selects no item.
    control_set_value(popup, SInt16(avi_codec_audio_index(S().audio_wave_format()) + 1));
    show(2, 2, 2, false);
  }
  show(2, 1, 1, applies);
  win_set_panel_set_shown(2, applies ? 1 : 0);
}

void update_rate() {
  const bool applies = applies_rate();
  // The MPEG and MP3 branches do not ask on(3), so their rate pop-ups stay visible even with the
  // panel's switch off. MPEG uses item 4 and MP3 item 6, each mapped to and from a rate by its own
  // pair of functions.
  if (is_mpeg() && applies) {
    control_set_value(ctl(3, 4), qtx_mpeg_audio_rate_to_item(S().audio_rate()));
    show(3, 1, 2, false);
    show(3, 3, 4, true);
    show(3, 5, 6, false);
  } else if (is_mp3()) {
    control_set_value(ctl(3, 6), qtx_mp3_rate_to_item(S().audio_rate()));
    show(3, 1, 2, false);
    show(3, 4, 5, false);
    show(3, 3, 3, true);
    show(3, 6, 6, true);
    win_set_panel_set_shown(3, 1);
    return;
  } else if (applies && on(3)) {
    control_set_text(ctl(3, 1), khz_text(S().audio_rate()).c_str());
    // Fills whichever pop-up the lines below reveal: item 5 for a codec with a fixed list,
    // otherwise item 2. Both places decide by acm_fixed_list and have to keep agreeing.
    panel_audio_rate_menu();
    const audio_codec_entry* acm = family() == 9 ? acm_entry() : nullptr;
    if (family() == 9 && !acm) {
      show(3, 1, 6, false);
    } else if (acm && acm_fixed_list(*acm)) {
      show(3, 1, 2, false);
      show(3, 4, 4, false);
      show(3, 3, 3, true);
      show(3, 5, 5, true);
      show(3, 6, 6, false);
    } else {
      show(3, 1, 3, true);
      show(3, 4, 6, false);
    }
  } else {
    show(3, 1, 6, false);
  }
  win_set_panel_set_shown(3, applies ? 1 : 0);
}

void update_size() {
  const bool applies = applies_size();
  if (applies && on(4)) {
    const int f = family();
    const OSType codec = S().audio_codec();
    // Both sizes stay available when nothing is known about the codec, so an unlisted compressor
    // does not lock the user out.
    bool b8 = true, b16 = true;
    // The WAVE exporter takes either size; a compressor what it says it takes.
    const bool wave = f == 6 && qt_export_subtype(&S()) == FOUR_CC("WAVE");
    if (!wave && (f == 1 || f == 6) && listed(codec)) {
      b8 = qt_acomp_codec_supports_bits(codec, 8);
      b16 = qt_acomp_codec_supports_bits(codec, 16);
    } else if (f == 9 && acm_entry()) {
      b8 = avi_acompress_supports_depth(S().audio_wave_format(), 8);
      b16 = avi_acompress_supports_depth(S().audio_wave_format(), 16);
    }
    control_set_enabled(ctl(4, 1), b8 ? 1 : 0);
    control_set_enabled(ctl(4, 2), b16 ? 1 : 0);
    // For a listed compressor these show the conformed size: with a codec that takes only 16 bits,
    // a setting of 8 lights the 16-bit button while the 8-bit one is disabled.
    control_set_value(ctl(4, 1), S().audio_sample_size() == 8 ? 1 : 0);
    control_set_value(ctl(4, 2), S().audio_sample_size() == 16 ? 1 : 0);
    show(4, 1, 2, true);
  } else {
    show(4, 1, 2, false);
  }
  win_set_panel_set_shown(4, applies ? 1 : 0);
}

void update_datarate() {
  const int f = family();
  bool applies = false;
  const SInt16 popup = ctl(5, 1);
  if (f == 9) {
    applies = true;
    // The menu depends on the sound codec, so it is rebuilt on each update before the setting's
    // bit rate is looked up and selected.
    avi_acompress_datarate_menu(popup, S().audio_wave_format());
    control_set_value(popup, SInt16(avi_acompress_datarate_index(S().audio_bit_rate()) + 1));
  } else if (f == 6 && xon(5)) {
    if (is_mpeg()) {
      applies = true;
      qtx_mpeg_audio_bitrate_menu(popup);
      control_set_value(popup, qtx_mpeg_audio_bitrate_item());
    } else if (is_mp3()) {
      applies = true;
      qtx_mp3_bitrate_menu(popup);
      control_set_value(popup, qtx_mp3_bitrate_item());
    }
  }
  if (applies) control_set_title(ctl(5, 2), bits_pref() ? "kbits/sec" : "kBytes/sec");
  show(5, 1, 2, applies);
  win_set_panel_set_shown(5, applies ? 1 : 0);
}

void update_channels() {
  const int f = family();
  const bool applies = applies_channels();
  const bool shown = applies && on(6);
  if (shown) {
    bool mono = true, stereo = true;
    if (f == 1 && listed(S().audio_codec())) stereo = qt_acomp_codec_supports_stereo(S().audio_codec());
    if (f == 9 && acm_entry()) stereo = avi_acompress_supports_stereo(S().audio_wave_format());
    if (f == 6 && is_mp3()) {
      // The exporter reports through Boolean pointers, so temporaries take the answers before they
      // are copied to the bool flags.
      Boolean m = true, st = true;
      qtx_mp3_bitrate_flags(&m, &st);
      mono = m;
      stereo = st;
      // The stored mode counts from 0 and the pop-up from 1; hit_channels subtracts the 1 again.
      // The control is enabled just for stereo sound.
      control_set_value(ctl(6, 3), SInt16(S().mp3_mode() + 1));
      control_set_enabled(ctl(6, 3), S().audio_stereo() ? 1 : 0);
    }
    control_set_enabled(ctl(6, 1), mono ? 1 : 0);
    control_set_enabled(ctl(6, 2), stereo ? 1 : 0);
    control_set_value(ctl(6, 1), S().audio_stereo() ? 0 : 1);
    control_set_value(ctl(6, 2), S().audio_stereo() ? 1 : 0);
  }
  show(6, 1, 2, shown);
  show(6, 3, 3, shown && f == 6 && is_mp3());
  win_set_panel_set_shown(6, applies ? 1 : 0);
}

void update_qdesign() {
  const bool applies = applies_qdesign();
  if (!applies || !on(7)) {
    // The items are hidden in both cases, but the panel itself stays when it applies and is merely
    // switched off, so that the user can still reach its switch.
    show(7, 1, 17, false);
    win_set_panel_set_shown(7, applies ? 1 : 0);
    return;
  }
  const setting_record& s = S();
  qdmc_open_codec(s);
  const bool extended = qdmc_extended_rates(s);
  qdmc_build_bitrate_menu(s, ctl(7, 1));
  // The index counts from 0 and the pop-up items from 1. hit_qdesign turns an item back into a
  // rate by the same subtraction and the same extended flag.
  control_set_value(ctl(7, 1), SInt16(qdmc_bitrate_index(s, extended, SInt32(s.audio_bit_rate())) + 1));
  control_set_title(ctl(7, 2), bits_pref() ? "kbits/sec" : "kBytes/sec");
  const bool qdmc = s.audio_codec() == kQdmc;
  if (qdmc) {
    control_set_value(ctl(7, 4), SInt16(s.qdmc_preset()));
    control_set_value(ctl(7, 6), SInt16(s.qdmc_param1()));
    control_set_value(ctl(7, 8), SInt16(s.qdmc_param2()));
    control_set_value(ctl(7, 10), SInt16(s.qdmc_param3()));
  } else {
    control_set_value(ctl(7, 12), SInt16(s.qdmc_param1()));
    control_set_value(ctl(7, 14), SInt16(s.qdmc_param3()));
    // Parameter 4 has two buttons. 83 and 67 light item 17 and any other value item 16, while
    // hit_qdesign writes 83 or 27.
    const bool high = s.qdmc_param4() == 83 || s.qdmc_param4() == 67;
    control_set_value(ctl(7, 16), high ? 0 : 1);
    control_set_value(ctl(7, 17), high ? 1 : 0);
  }
  show(7, 1, 2, true);
  show(7, 3, 4, extended && qdmc);
  // The three parameter sliders of QDMC appear with preset 7, the user's own values. QDM2 has no
  // presets and shows its items 11 to 17 whenever the extended rates are in force.
  show(7, 5, 10, extended && qdmc && s.qdmc_preset() == 7);
  show(7, 11, 17, extended && !qdmc);
  win_set_panel_set_shown(7, 1);
}

void update_purevoice() {
  const bool applies = applies_purevoice();
  const bool shown = applies && on(8);
  if (shown) {
    control_set_value(ctl(8, 1), S().qclp_rate());
    control_set_value(ctl(8, 2), S().qclp_variable() ? 1 : 0);
  }
  show(8, 1, 1, shown);
  show(8, 2, 2, shown && quicktime_4());
  win_set_panel_set_shown(8, applies ? 1 : 0);
}

void update_mp3_quality() {
  const bool applies = S().output_format() == 6 && xon(9);
  if (applies) control_set_value(ctl(9, 1), S().mp3_quality());
  show(9, 1, 3, applies);
  win_set_panel_set_shown(9, applies ? 1 : 0);
}

void update_audience(SInt16 panel) {
  const bool applies = applies_audience(panel);
  if (applies) {
    const SInt16 popup = ctl(panel, 1);
    // The six audience panels share this code, and the offset of 12 selects the bit rate limit as
    // well as the audience's codec and flavor.
    const size_t a = size_t(panel - 12);
    ra_codec_menu(popup, UInt32(-1), kAudienceMaxBitRate[a]);
    char want[32] = {};
    comp_RM_audio_codec_name(S().ra_codec_per_audience(a), S().ra_flavor_per_audience(a), want);
    // A codec the list does not hold leaves the selection as it was.
    if (const SInt16 item = item_named(popup, want)) control_set_value(popup, item);
  }
  show(panel, 1, 1, applies);
  win_set_panel_set_shown(panel, applies ? 1 : 0);
}

// A sound compressor that has an options dialog; false when it cannot be opened.
bool compressor_has_options(OSType codec) {
  if (qt_acomp_open(codec) != noErr) return false;
  ComponentInstance ci = g_qt_acompress.open_instance;
  SInt16 has = 0;
  // The open instance is shared through g_qt_acompress and is not closed here, so it stays open on
  // this codec after the question is answered.
  return ci && SoundComponentGetInfo(ci, nullptr, siOptionsDialog, &has) == noErr && has != 0;
}

void update_options() {
  const bool candidate = S().output_format() == 1 || export_aiff();
  // A compressor that cannot be opened has no options to offer.
  const bool applies = candidate && compressor_has_options(S().audio_codec());
  show(19, 1, 1, applies && on(19));
  win_set_panel_set_shown(19, applies ? 1 : 0);
}

void update_volume() {
  const bool applies = applies_filter(20);
  const bool shown = applies && on(20);
  const SInt16 mode = S().volume_mode();
  if (shown) {
    control_set_value(ctl(20, 1), mode);
    control_set_value(ctl(20, 2), S().volume_percent());
    control_set_value(ctl(20, 3), S().normalize_percent());
  }
  show(20, 1, 1, shown);
  // Mode 1 shows the volume percentage and mode 2 the normalise percentage. Any other mode leaves
  // the mode pop-up alone on the panel.
  show(20, 2, 2, shown && mode == 1);
  show(20, 3, 3, shown && mode == 2);
  win_set_panel_set_shown(20, applies ? 1 : 0);
}

std::string g_text(double v) {
  char t[40];
  std::snprintf(t, sizeof t, "%g", v);
  return t;
}

void update_pass(SInt16 panel) {
  const bool applies = applies_filter(panel);
  const bool shown = applies && on(panel);
  if (shown) {
    if (panel == 23) {
      // -1 stands for half the sample rate: that is what is shown.
      SInt32 hz = S().lowpass_hz();
      // At 44100 Hz the -1 is shown as 22.05, since this field is in kilohertz while the high pass
      // field is in hertz. Typing into the field stores a fixed number, which then no longer
      // follows the sample rate.
      if (hz == -1) hz = SInt32(util_sample_rate_hz(Fixed(S().audio_rate())) / 2);
      control_set_text(ctl(23, 2), g_text(hz * 0.001).c_str());
    } else {
      control_set_text(ctl(24, 2), g_text(S().highpass_hz()).c_str());
    }
  }
  show(panel, 1, 3, shown);
  win_set_panel_set_shown(panel, applies ? 1 : 0);
}

void update_preset_panel(const filter_preset& p) {
  const bool applies = applies_filter(p.panel);
  const bool shown = applies && on(p.panel);
  const setting_record& s = S();
  const SInt16 mode = preset_mode(s, p.panel);
  if (shown) {
    control_set_value(ctl(p.panel, 1), mode);
    switch (p.panel) {
      case 25: control_set_value(ctl(25, 2), s.noise_removal_amount()); break;
      case 26:
        control_set_value(ctl(26, 2), s.dynrange_low());
        control_set_value(ctl(26, 4), s.dynrange_high());
        control_set_value(ctl(26, 6), s.dynrange_amount());
        break;
      case 27:
        control_set_value(ctl(27, 2), s.gate_level());
        // Tenths of a second on the slider. The 0.001 guards against float error: 0.7f is slightly
        // below 0.7, so times ten it would truncate to 6, while (0.7 + 0.001) * 10 gives 7.
        control_set_value(ctl(27, 4), SInt16(std::trunc((double(s.gate_time()) + 0.001) * 10)));
        break;
      case 28:
        control_set_text_long(ctl(28, 3), SInt32(s.notch_hz()));
        control_set_text_long(ctl(28, 6), SInt32(s.notch_width()));
        control_set_text_long(ctl(28, 9), SInt32(s.notch_octaves()));
        break;
      case 29:
        control_set_value(ctl(29, 2), s.reverb_param_a());
        control_set_value(ctl(29, 4), s.reverb_param_b());
        break;
      default: break;
    }
  }
  show(p.panel, 1, 1, shown);
  // Only the custom mode shows the value items. The presets' own numbers are still set on the
  // hidden controls, because the view has already applied them to the setting.
  show(p.panel, 2, p.last_item, shown && mode == p.custom);
  win_set_panel_set_shown(p.panel, applies ? 1 : 0);
}

void update_rates() {
  const int f = family();
  // For family 1 the sound rate depends on sample size and channels, so nothing is shown unless
  // both of those panels are switched on.
  const bool applies = (f == 1 && on(4) && on(6)) || f == 2 || (f == 6 && xon(30));
  const bool shown = applies && on(30);
  if (shown) {
    const SInt32 v = setting_video_rate();
    const UInt32 a = output_audio_rate(g_curr_setting);
    char text[64] = {}, part[32] = {};
    str_format_data_size(float(a), part, g_prefs.panel_rate_units, 0, 1000);
    std::snprintf(text, sizeof text, "%s/s audio", part);
    if (v > 0) {
      str_format_data_size(float(v) + float(a), part, g_prefs.panel_rate_units, 1, 1024);
      // Appends at the end of the audio text with just the remaining space as the limit, so long
      // text is cut and cannot run past the buffer. part can be reused, since its first contents
      // were already copied.
      std::snprintf(text + std::strlen(text), sizeof text - std::strlen(text), ", %s/s total", part);
    }
    control_set_title(ctl(30, 1), text);
  }
  show(30, 1, 1, shown);
  win_set_panel_set_shown(30, applies ? 1 : 0);
}

// --- hits ---------------------------------------------------------------------

// A number typed into a field: no number reads as 0; `limit` holds it.
double typed(SInt16 panel, SInt16 item, double min, double max) {
  char text[256] = {};
  win_set_panel_text(UInt8(panel), UInt8(item), text, 255);
  char* end = nullptr;
  double v = std::strtod(text, &end);
  // strtod accepts "inf" and "nan", which would upset the clamp and the integer conversions that
  // follow. They read as 0, as text without a number does; "12abc" reads as 12.
  if (end == text || !std::isfinite(v)) v = 0;
  return v < min ? min : v > max ? max : v;
}

void hit_audience(SInt16 panel, SInt16 n) {
  UInt32 code = 0, flavor = 0;
  // An item that names no codec ends the hit before either half of the codec and flavor pair is
  // written.
  if (!ra_codec_of_item(ctl(panel, 1), n, &code, &flavor)) return;
  const size_t a = size_t(panel - 12);
  S().set_ra_codec_per_audience(a, code);
  S().set_ra_flavor_per_audience(a, flavor);
  refresh(30);
}

void hit_compressor(SInt16 n) {
  qt_acomp_rate_cache_reset();
  const int f = family();
  if (f == 1 || f == 6) {
    // Has to be read before the codec is replaced; the comparison further down needs both states
    // to tell whether the rate panel appears or disappears.
    const bool was_voxware = voxware();
    const OSType codec = qt_acomp_codec_at_menu_index(n);
    if (!codec) return;
    S().set_audio_codec(codec);
    if (voxware()) qt_acomp_voxware_defaults();
    // Also when leaving a Voxware flavour, whose format text must go.
    refresh(2);
    // The saved compressor settings belong to the previous codec and would mean nothing to the new
    // one, so the handle is freed and its owner code cleared. The flag records the change because
    // the handle lies outside the setting record.
    if (g_setting_qtac) {
      DisposeHandle(g_setting_qtac);
      g_setting_qtac = nullptr;
      g_panels_aux_changed = true;
    }
    g_setting_qtac_codec = 0;
    // Stores the new codec's moves before the panels are refreshed, so that what they show and
    // what the setting holds agree.
    conform_after_hit();
    for (SInt16 p : {4, 6, 5, 7, 8, 19, 20, 21, 23, 24, 25, 26, 27, 28, 29}) refresh(p);
    if (was_voxware != voxware()) {
      refresh(3);
      group_resize(2);
    }
    group_resize(5);
  } else if (f == 2) {
    UInt32 code = 0, flavor = 0;
    if (ra_codec_of_item(ctl(2, 1), n, &code, &flavor)) {
      S().set_ra_codec(code);
      S().set_ra_codec_flavor(flavor);
    }
    refresh(2);
  } else if (f == 9) {
    // Rejects an item outside the list before it is used as an index; item n is list entry n - 1.
    if (n < 1 || n > g_avi_audio_codecs.count) return;
    S().set_audio_wave_format(avi_codec_audio_tag(SInt16(n - 1)));
    avi_acompress_validate(&S());
    g_panels_aux_changed = true;
    for (SInt16 p : {4, 3, 6, 5}) refresh(p);
    group_resize(5);
  }
  refresh(30);
}

void hit_rate(SInt16 item, SInt16 n) {
  qt_acomp_rate_cache_reset();
  setting_record& s = S();
  if (item == 1) {
    // Below a tenth of a hertz the field only forgets the typed rate; above, the
    // rate is held to what a 16.16 number of hertz can carry.
    const double k = typed(3, 1, 0, 65.535);
    if (k <= 0.0001) {
      g_audio_remembered_rate = 0;
    } else {
      // A typed rate is raised to at least 1000 Hz, so 0.5 kHz gives 1000. The 65.535 limit above
      // keeps the product within 32 bits: 65535 * 65536 is 4294901760.
      const double hz = k * 1000 < 1000 ? 1000 : k * 1000;
      s.set_audio_rate(UInt32(65536.0 * hz));
      g_audio_remembered_rate = s.audio_rate();
      // The remembered rate is the first item of the rebuilt menu. When the typed rate is a
      // general one, panel_audio_rate_menu drops the remembered copy and selects the general item
      // instead.
      control_set_value(ctl(3, 2), 1);
    }
    panel_audio_rate_menu();
  } else if (item == 2 && family() == 9) {
    if (const audio_codec_entry* e = acm_entry()) {
      const std::vector<UInt32> rates = acm_rates(*e);
      // The list ends with an empty item whose rate is 0; choosing it keeps the current rate.
      if (n >= 1 && size_t(n) <= rates.size() && rates[size_t(n - 1)]) s.set_audio_rate(rates[size_t(n - 1)] << 16);
    }
    refresh(3);
  } else if (item == 2) {
    UInt32 rate = 0;
    const bool had = g_audio_remembered_rate != 0;
    // Must run while the remembered rate is still set, since that decides whether item numbers are
    // shifted by two.
    if (general_rate_at(n, &rate)) {
      // Choosing another rate drops the remembered one and its item. Item 1 is the remembered rate
      // itself and keeps it.
      if (had && n > 1) g_audio_remembered_rate = 0;
      s.set_audio_rate(rate);
    }
    refresh(3);
  } else if (item == 4) {
    s.set_audio_rate(qtx_mpeg_audio_rate_from_item(n));
  } else if (item == 5) {
    if (const audio_codec_entry* e = acm_entry()) {
      const std::vector<UInt32> rates = acm_rates(*e);
      if (n >= 1 && size_t(n) <= rates.size() && rates[size_t(n - 1)]) {
        g_audio_remembered_rate = 0;
        s.set_audio_rate(rates[size_t(n - 1)] << 16);
      }
    }
  } else if (item == 6) {
    s.set_audio_rate(qtx_mp3_rate_from_item(n));
  }
  conform_after_hit();
  refresh(5);
  if (family() == 9) {
    // The bit rates on offer follow from the sample rate, so the data rate is put right after the
    // new rate is stored, and panel 5 is drawn again to show the outcome.
    avi_acompress_fix_datarate(&s);
    refresh(5);
  }
  refresh(30);
  if (is_mp3()) refresh(6);
}

void hit_size(SInt16 item) {
  qt_acomp_rate_cache_reset();
  S().set_audio_sample_size(item == 1 ? 8 : 16);
  conform_after_hit();
  refresh(4);
  if (family() == 1) refresh(2);
  refresh(30);
  refresh(5);
  group_resize(30);
}

void hit_datarate(SInt16 n) {
  float k = 0;
  if (control_popup_get_item_float(ctl(5, 1), n, &k) != 1) return;
  // The menu is in thousands of the preferred unit and the setting in bits per second: 128 in
  // kbits gives 128000, and 16 in kBytes gives 16000 * 8, again 128000.
  UInt32 bits = UInt32(std::trunc(double(k) * 1000.000001));
  if (!bits_pref()) bits *= 8;
  S().set_audio_bit_rate(bits);
  conform_after_hit();
  refresh(6);
  // An MP3 bit rate limits the sample rates and channels, so conforming may have moved both;
  // panels 6 and 3 are redrawn for that.
  if (is_mp3()) refresh(3);
  refresh(30);
}

void hit_channels(SInt16 item, SInt32 value) {
  if (item == 3) {
    S().set_mp3_mode(UInt16(value > 0 ? value - 1 : 0));
  } else {
    qt_acomp_rate_cache_reset();
    S().set_audio_stereo(item == 2 ? 1 : 0);
  }
  conform_after_hit();
  refresh(6);
  refresh(30);
  refresh(5);
  if (is_mp3()) refresh(3);
  group_resize(30);
}

void hit_qdesign(SInt16 item, SInt32 value) {
  setting_record& s = S();
  switch (item) {
    case 1: {
      if (WindowPtr w = win_set_window()) InvalWindowRect(w, &g_set_layout.panel_area);
      // A result of 0 or less means no rate for this item, and the setting then keeps its bit
      // rate.
      const SInt32 rate = qdmc_bitrate_at(s, qdmc_extended_rates(s), SInt16(value - 1));
      if (rate > 0) s.set_audio_bit_rate(UInt32(rate));
      qt_acomp_rate_cache_reset();
      refresh(30);
      return;
    }
    case 4:
      if (value >= 1 && value <= 6) {
        const qdesign_preset& p = kQdesignPresets[value - 1];
        s.set_qdmc_param1(p.p1);
        s.set_qdmc_param2(p.p2);
        s.set_qdmc_param3(p.p3);
        // A preset reaches beyond its own panel into the two pass filters, which is why panels 23
        // and 24 are refreshed below. Preset 7 skips this block and keeps the current values as a
        // starting point.
        s.set_highpass_hz(p.highpass);
        s.set_lowpass_hz(p.lowpass);
      }
      s.set_qdmc_preset(UInt16(value));
      refresh(7);
      refresh(23);
      refresh(24);
      group_resize(7);
      return;
    case 6: s.set_qdmc_param1(UInt32(value)); break;
    case 8: s.set_qdmc_param2(UInt16(value)); break;
    case 10: s.set_qdmc_param3(UInt16(value)); break;
    case 12: s.set_qdmc_param1(UInt32(value)); break;
    case 14: s.set_qdmc_param3(UInt16(value)); break;
    case 16: s.set_qdmc_param4(27); break;
    case 17: s.set_qdmc_param4(83); break;
    default: return;
  }
  refresh(7);
}

void rebuild_purevoice_settings() {
  // The settings atom is built from the record, so hit_purevoice conforms first: a rate outside 1
  // and 2 is then replaced before it gets in. The owner code is set only on success, since
  // hit_options passes the handle on by that code.
  if (qclp_make_settings_atom(S(), &g_setting_qtac) == noErr) g_setting_qtac_codec = kQclp;
  g_panels_aux_changed = true;
}

void hit_purevoice(SInt16 item, SInt32 value) {
  qt_acomp_rate_cache_reset();
  if (item == 1) S().set_qclp_rate(SInt16(value));
  if (item == 2) S().set_qclp_variable(value ? 1 : 0);
  conform_after_hit();
  rebuild_purevoice_settings();
  refresh(30);
}

// Reads PureVoice settings back from the flavour atom of its container.
void purevoice_from_settings(Handle h) {
  // The size test comes before any read: the flavour is at bytes 24 to 27 and the flag at bytes 28
  // to 31. A shorter or missing handle leaves the setting unchanged.
  if (!h || GetHandleSize(h) < kQclpContainerSize) return;
  const auto* p = reinterpret_cast<const uint8_t*>(*h);
  const OSType flavour = bytes_get_u32be(p + 24);
  if (flavour == FOUR_CC("Hclp")) {
    S().set_qclp_rate(1);
    // The flag is little-endian although the flavour code before it is big-endian, so the two
    // reads use different helpers.
    S().set_qclp_variable(bytes_get_u32le(p + 28) != 0 ? 1 : 0);
  } else if (flavour == FOUR_CC("Fclp")) {
    S().set_qclp_rate(2);
    S().set_qclp_variable(0);
  } else {
    S().set_qclp_rate(2);
    S().set_qclp_variable(1);
  }
}

void hit_options() {
  qt_acomp_rate_cache_reset();
  const OSType codec = S().audio_codec();
  if (qt_acomp_open(codec) != noErr) return;
  ComponentInstance ci = g_qt_acompress.open_instance;
  if (!ci) return;
  uint32_t rate = S().audio_rate();
  int16_t channels = S().audio_stereo() ? 2 : 1;
  // The compressor is told the current rate and channel count before its dialog opens, so that the
  // dialog works on the sound being set up.
  SoundComponentSetInfo(ci, nullptr, siCompressionSampleRate, &rate);
  SoundComponentSetInfo(ci, nullptr, siCompressionChannels, &channels);
  const bool qdesign = codec == kQdmc || codec == kQdm2;
  if (qdesign) qdmc_set_param(&S(), 0);
  // Saved settings go to the component only if this same codec made them. The handle is locked so
  // that its block cannot move during the call.
  if (g_setting_qtac && g_setting_qtac_codec == codec) {
    HLock(g_setting_qtac);
    SoundComponentSetInfo(ci, nullptr, siCompressionParams, g_setting_qtac);
    HUnlock(g_setting_qtac);
  }
  const OSErr answer = SoundComponentSetInfo(ci, nullptr, siOptionsDialog, nullptr);
  // The dialog may leave another port current, so the window's port is set again, before the early
  // return, for cancelled dialogs too.
  if (WindowPtr w = win_set_window()) gworld_set(w, nullptr);
  // A cancelled dialog leaves the setting's codec settings as they were.
  if (answer != noErr) return;
  Handle settings = nullptr;
  if (SoundComponentGetInfo(ci, nullptr, siCompressionParams, &settings) != noErr) settings = nullptr;
  // The new handle takes the old one's place and the setting owns it from here on. If the
  // component gave none, the old settings are still freed and the setting is left without any.
  if (g_setting_qtac) DisposeHandle(g_setting_qtac);
  g_setting_qtac = settings;
  g_setting_qtac_codec = codec;
  g_panels_aux_changed = true;
  if (qdesign && g_setting_qtac) {
    // The dialog's result is opaque data, so the values the panels show are read back from it;
    // otherwise they would still show what was set before. PureVoice gets the same treatment
    // below.
    qdmc_get_param(&S());
    refresh(7);
    group_resize(7);
  }
  if (codec == kQclp && g_setting_qtac) purevoice_from_settings(g_setting_qtac);
  for (SInt16 p : {8, 30, 23, 24}) refresh(p);
  group_resize(8);
}

void hit_filter(SInt16 panel, SInt16 item, SInt32 value) {
  setting_record& s = S();
  if (panel == 20) {
    if (item == 1) {
      s.set_volume_mode(SInt16(value));
      refresh(20);
      group_resize(20);
    }
    if (item == 2) s.set_volume_percent(SInt16(value));
    // Stored in one byte, so the value is held to 0 to 255 before the cast to keep it from
    // wrapping.
    if (item == 3) s.set_normalize_percent(UInt8(value < 0 ? 0 : value > 255 ? 255 : value));
    return;
  }
  if (panel == 23 && item == 2) {
    // Typed in kilohertz and stored in hertz: 6 becomes 6000. The lower limit of 0 means that the
    // special -1 cannot be typed; it comes from the QDesign presets.
    s.set_lowpass_hz(SInt32(std::trunc(1000 * typed(23, 2, 0, 65.535))));
    return;
  }
  if (panel == 24 && item == 2) {
    s.set_highpass_hz(UInt32(std::trunc(typed(24, 2, 0, 65535))));
    return;
  }
  const filter_preset* p = preset_panel(panel);
  // Panels 21 and 22 also arrive here from panel_audio_hit; they have no row in the table and are
  // ignored.
  if (!p) return;
  const auto u8 = [](SInt32 v) { return UInt8(v < 0 ? 0 : v > 255 ? 255 : v); };
  if (item == 1) {
    set_preset_mode(s, panel, SInt16(value));
    // Choosing a preset writes its numbers to the setting at once. Choosing the custom mode writes
    // none, so the user starts from the last preset's values.
    conform_after_hit();
    refresh(panel);
    group_resize(panel);
    return;
  }
  // Panel and item in one number: 2704 is item 4 of panel 27. These items are visible in the
  // custom mode, where no preset would overwrite them.
  switch (panel * 100 + item) {
    case 2502: s.set_noise_removal_amount(u8(value)); break;
    case 2602: s.set_dynrange_low(u8(value)); break;
    case 2604: s.set_dynrange_high(u8(value)); break;
    case 2606: s.set_dynrange_amount(u8(value)); break;
    case 2702: s.set_gate_level(u8(value)); break;
    case 2704: s.set_gate_time(float(value) * 0.1f); break;
    case 2803: s.set_notch_hz(UInt32(typed(28, 3, 0, 65535))); break;
    case 2806: s.set_notch_width(UInt32(typed(28, 6, 0, 65535))); break;
    case 2809: s.set_notch_octaves(UInt32(typed(28, 9, 0, 100))); break;
    case 2902: s.set_reverb_param_a(u8(value)); break;
    case 2904: s.set_reverb_param_b(u8(value)); break;
    default: return;
  }
  // A field being typed into is not written back under the user's hands.
  const bool field = panel == 28;
  // Panel 28 has text fields, so its refresh starts at 29; the slider panels start at themselves.
  // The run ends at 30 to bring the data rates up to date.
  for (SInt16 q = SInt16(field ? panel + 1 : panel); q <= 30; ++q) refresh(q);
  group_resize(panel);
}

}  // namespace

void panel_audio_init() {
  const UInt32 rate = g_curr_setting.audio_rate();
  // A setting with 32000 Hz gets its rate remembered and so listed first in the pop-up; one with
  // 22050 Hz starts with the plain list. This must follow the loading of the setting, since it
  // reads the current rate.
  g_audio_remembered_rate = general_rate(rate) || rate == 0 ? 0 : rate;
}

void panel_audio_rate_menu() {
  const SInt16 popup = ctl(3, 2);
  if (!popup) return;
  if (family() == 9) {
    const audio_codec_entry* e = acm_entry();
    if (!e) return;  // an unlisted codec leaves the pop-up as it is
    // Within panel_audio_update the view undoes whatever this does to the setting. When hit_rate
    // calls this function directly there is no view, and the correction is stored with the user's
    // change.
    avi_acompress_fix_rate(&S());
    const std::vector<UInt32> rates = acm_rates(*e);
    char items[5][33] = {};
    SInt16 selected = 1;
    for (size_t i = 0; i < rates.size(); ++i) {
      // A rate of 0 keeps its slot with the empty text the array starts with, so the later item
      // numbers still match the list.
      if (rates[i]) std::snprintf(items[i], 33, "%.3f", rates[i] / 1000.0);
      if (rates[i] && (rates[i] << 16) == S().audio_rate()) selected = SInt16(i + 1);
    }
    const SInt16 target = acm_fixed_list(*e) ? ctl(3, 5) : popup;
    control_popup_set_items(target, SInt16(rates.size()), items);
    control_set_value(target, selected);
    return;
  }
  const UInt32 rate = S().audio_rate();
  // Typing 44.1 remembers 44100 Hz, which the general list already has; without this the rate
  // would appear twice.
  if (g_audio_remembered_rate && general_rate(g_audio_remembered_rate)) g_audio_remembered_rate = 0;
  // Room for the two remembered items and the seven general ones. A longer general list needs a
  // larger array.
  char items[9][33] = {};
  SInt16 count = 0, selected = 1;
  if (g_audio_remembered_rate) {
    std::snprintf(items[count++], 33, "%s", khz_text(g_audio_remembered_rate).c_str());
    std::snprintf(items[count++], 33, "-");
    if (rate == g_audio_remembered_rate) selected = 1;
  }
  const SInt16 first = count;
  for (int i = 0; i < 7; ++i) {
    std::snprintf(items[count++], 33, "%s", kGeneralItems[i]);
    // The test for a nonzero entry keeps a rate of 0 from selecting the separator. With 32 kHz
    // remembered and a rate of 22050, first is 2 and i is 5, so item 8 is selected, which
    // general_rate_at maps back to 22050.
    if (kGeneralRates[i] && fixed_hz(kGeneralRates[i]) == rate &&
        !(g_audio_remembered_rate && rate == g_audio_remembered_rate))
      selected = SInt16(first + i + 1);
  }
  control_popup_set_items(popup, count, items);
  control_set_value(popup, selected);
}

void panel_audio_update(SInt16 panel) {
  // It must be a named variable: an unnamed temporary would end with this statement and put the
  // setting back before any panel was drawn. As it is, the setting returns when the function does.
  const conformed_view view;
  switch (panel) {
    case 2: update_compressor(); break;
    case 3: update_rate(); break;
    case 4: update_size(); break;
    case 5: update_datarate(); break;
    case 6: update_channels(); break;
    case 7: update_qdesign(); break;
    case 8: update_purevoice(); break;
    case 9: update_mp3_quality(); break;
    case 12: case 13: case 14: case 15: case 16: case 17: update_audience(panel); break;
    case 18: win_set_panel_set_shown(18, S().output_format() == 6 && xon(18) ? 1 : 0); break;
    case 19: update_options(); break;
    case 20: update_volume(); break;
    case 23: case 24: update_pass(panel); break;
    case 25: case 26: case 27: case 28: case 29: update_preset_panel(*preset_panel(panel)); break;
    case 30: update_rates(); break;
    default: win_set_panel_set_shown(panel, 0); break;  // 1, 10, 11, 21, 22
  }
}

void panel_audio_hit(WindowPtr, SInt32 ref, SInt32 value) {
  UInt8 panel = 0, item = 0;
  win_set_split_control_id(ref, nullptr, &panel, &item);
  switch (panel) {
    case 2: if (item == 1) hit_compressor(SInt16(value)); break;
    case 3: hit_rate(item, SInt16(value)); break;
    case 4: if (item == 1 || item == 2) hit_size(item); break;
    case 5: if (item == 1) hit_datarate(SInt16(value)); break;
    case 6: hit_channels(item, value); break;
    case 7: hit_qdesign(item, value); break;
    case 8: hit_purevoice(item, value); break;
    // The quality is held to 0 to 9 before it is stored.
    case 9: if (item == 1) S().set_mp3_quality(UInt8(value < 0 ? 0 : value > 9 ? 9 : value)); break;
    case 12: case 13: case 14: case 15: case 16: case 17: if (item == 1) hit_audience(panel, SInt16(value)); break;
    case 18: qt_acomp_rate_cache_reset(); break;
    case 19: if (item == 1) hit_options(); break;
    default:
      // The upper bound leaves out panel 30, which only displays the data rates and has nothing to
      // set.
      if (panel >= 20 && panel <= 29) hit_filter(panel, item, value);
      break;
  }
}
