/*
 * Keeps the list of installed sound compressors and answers questions about them from it. Building
 * the list scans the components once and marks which output formats may offer each; the menu then
 * filters the list by the current format and records in menu_map which list entry each item stands
 * for. Position lookups therefore refer to the menu built last. The compression factor and the
 * default codec settings come from the compressor itself, through the single instance that
 * qt_acomp_open keeps open, and share the settings handle with the rest of the sound code.
 */
#include "backends/quicktime/qt_acomp.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "backends/quicktime/qt_acompress.h"
#include "platform/quicktime/components.h"
#include "platform/quicktime/sound_converter.h"
#include "platform/toolbox/components.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/memory.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "settings/settings_store.h"
#include "shell/report.h"
#include "shell/winlayer/control.h"

namespace {

struct voxware_flavour {
  OSType type;
  bool stereo;
  uint32_t rate_hz;
  uint32_t bit_rate;
};

constexpr voxware_flavour kVoxware[] = {
    {FOUR_CC("VOXa"), false, 8000, 2400},   {FOUR_CC("VOXi"), false, 8000, 6000},
    {FOUR_CC("VOXm"), false, 8000, 6000},   {FOUR_CC("VOXj"), false, 11025, 9992},
    {FOUR_CC("VOXn"), false, 11025, 9992},  {FOUR_CC("VOXk"), false, 16000, 16000},
    {FOUR_CC("VOXo"), false, 16000, 16000}, {FOUR_CC("VOXp"), false, 22050, 24032},
    {FOUR_CC("VOXq"), false, 44100, 32040}, {FOUR_CC("VOXr"), false, 44100, 40136},
    {FOUR_CC("VOXs"), false, 44100, 48064}, {FOUR_CC("VOXt"), true, 8000, 16000},
    {FOUR_CC("VOXu"), true, 11025, 19984},  {FOUR_CC("VOXv"), true, 16000, 32000},
    {FOUR_CC("VOXw"), true, 22050, 48064},  {FOUR_CC("VOXx"), true, 44100, 64080},
    {FOUR_CC("VOXy"), true, 44100, 80272},  {FOUR_CC("VOXz"), true, 44100, 96128},
};

constexpr uint32_t kVoxwareWaveFormat = 117;

}  // namespace

// The shift drops the last character, so 'VOXa' and 'VX03' both match on their first three.
bool qt_acomp_is_voxware(OSType type) {
  const uint32_t first3 = type >> 8;
  return first3 == (FOUR_CC("VOX ") >> 8) || first3 == (FOUR_CC("VX0 ") >> 8);
}

// Works on g_curr_setting, whose audio_codec must already be set. A flavour without a row keeps
// its previous bit rate, as only a matching row sets one.
void qt_acomp_voxware_defaults() {
  setting_record& s = g_curr_setting;
  s.set_audio_sample_size(16);
  s.set_audio_stereo(0);
  s.set_audio_rate(11025u << 16);
  s.set_audio_wave_format(kVoxwareWaveFormat);
  for (const auto& f : kVoxware) {
    if (f.type != s.audio_codec()) continue;
    s.set_audio_stereo(f.stereo ? 1 : 0);
    // The rate is unsigned because 44,100 << 16 is 2,890,137,600, beyond a signed 32-bit value.
    s.set_audio_rate(f.rate_hz << 16);
    s.set_audio_bit_rate(f.bit_rate);
    return;
  }
}

qt_acodecs_record g_qt_acodecs;
uint8_t g_have_qdm2, g_have_qdmc;

namespace {

constexpr OSType kNoneCodec = FOUR_CC("NONE");

bool uncompressed(OSType t) {
  return t == kNoneCodec || t == FOUR_CC("sowt") || t == FOUR_CC("raw ") || t == FOUR_CC("twos");
}

// The count goes to 0 with the list, so lookups on a freed list find nothing.
void free_list() {
  delete[] g_qt_acodecs.list;
  g_qt_acodecs.list = nullptr;
  g_qt_acodecs.count = 0;
}

// Looks up without a warning, unlike qt_acomp_codec_find. The pointer goes stale when the list is
// rebuilt.
const qt_audio_codec_rec* rec_of(OSType type) {
  for (int16_t i = 0; i < g_qt_acodecs.count; ++i)
    if (g_qt_acodecs.list[i].type == type) return &g_qt_acodecs.list[i];
  return nullptr;
}

}  // namespace

OSErr qt_acomp_init() {
  // Must run before the records are reset, or the open component and the old list would be lost
  // without being released.
  qt_acomp_term();
  g_qt_acompress = qt_acompress_record{};
  g_qt_acodecs = qt_acodecs_record{};
  return qt_acomp_build_list();
}

void qt_acomp_term() {
  qt_acomp_close();
  free_list();
}

OSErr qt_acomp_build_list() {
  ComponentDescription want{kSoundCompressorType, 0, 0, 0, 0};
  const long n = CountComponents(&want);
  // An implausible count leaves the previous list in place. With "None" the limit allows 201
  // entries, which fit in the 256 of menu_map.
  if (n < 1 || n > 200) return -1;
  free_list();
  auto* list = new (std::nothrow) qt_audio_codec_rec[size_t(n) + 1]();
  if (!list) return -1;
  std::snprintf(list[0].name, sizeof list[0].name, "None");
  list[0].type = kNoneCodec;
  // All four capability bits: both 8-bit inputs, 16-bit input and stereo.
  list[0].flags = 15;
  list[0].avi_ok = list[0].asf_ok = list[0].qt_ok = 1;
  Component c = nullptr;
  int16_t count = 1;
  for (long i = 0; i < n; ++i) {
    if (!(c = FindNextComponent(c, &want))) break;
    ComponentDescription cd{};
    const char* name = "";
    GetComponentInfo(c, &cd, &name);
    qt_audio_codec_rec& r = list[count++];
    const std::string text = name ? name : "";
    // The prefix and the character after it are cut, so "MPEG Layer-3 Audio X" becomes "MP3 - X",
    // which leaves more of the 31 usable characters for the part that differs.
    constexpr std::string_view mp3 = "MPEG Layer-3 Audio";
    if (text.compare(0, mp3.size(), mp3) == 0)
      std::snprintf(r.name, sizeof r.name, "MP3 - %s", text.size() > mp3.size() + 1 ? text.c_str() + mp3.size() + 1 : "");
    else
      std::snprintf(r.name, sizeof r.name, "%s", text.c_str());
    const OSType t = cd.componentSubType;
    // The list is allocated zeroed, so a codec starts as offered outside formats 8 and 9 only; the
    // tests below change that.
    r.qt_ok = 1;
    if (cd.componentManufacturer == FOUR_CC("VOXW")) {
      r.qt_ok = 0;
      // These six types end with no format flag and so appear in no menu, though
      // qt_acomp_codec_find still finds them. The manufacturer's other types are offered for
      // format 8 only.
      const OSType keep[] = {FOUR_CC("VOXL"), FOUR_CC("VOXm"), FOUR_CC("VOXn"),
                             FOUR_CC("VOXo"), FOUR_CC("VX03"), FOUR_CC("VX04")};
      r.asf_ok = std::find(std::begin(keep), std::end(keep), t) == std::end(keep) ? 1 : 0;
    }
    if (cd.componentManufacturer == FOUR_CC("sipr")) r.asf_ok = 1, r.qt_ok = 0;
    if (t == FOUR_CC("ima4")) r.avi_ok = 1;
    const OSType pcm[] = {FOUR_CC("fl32"), FOUR_CC("fl64"), FOUR_CC("in24"),
                          FOUR_CC("in32"), FOUR_CC("sowt"), FOUR_CC("twos")};
    if (std::find(std::begin(pcm), std::end(pcm), t) != std::end(pcm)) r.qt_ok = 0;
    r.type = t;
    r.flags = cd.componentFlags;
  }
  g_qt_acodecs.list = list;
  g_qt_acodecs.count = count;
  g_have_qdm2 = g_have_qdmc = 0;
  for (int16_t i = 1; i < count; ++i) {
    if (list[i].type == FOUR_CC("QDM2")) g_have_qdm2 = 1;
    if (list[i].type == FOUR_CC("QDMC")) g_have_qdmc = 1;
  }
  return noErr;
}

int16_t qt_acomp_codec_find(OSType type) {
  qt_acodecs_record& r = g_qt_acodecs;
  for (int16_t i = 0; i < r.count; ++i)
    if (r.list[i].type == type) return i;
  const std::string name = g_settings.curr_setting_name;
  // Only the name warned about last is held, so a setting stays quiet until a different one has
  // caused a warning.
  if (name != r.warned_setting) {
    r.warned_setting = name;
    report_error(-1, "This setting specifies an audio codec which is not currently installed.");
  }
  return 0;
}

bool qt_acomp_codec_supports_bits(OSType type, int16_t bits) {
  const qt_audio_codec_rec* r = rec_of(type);
  if (!r) return false;
  if (bits == 16) return r->flags & 4;
  // Either of the two 8-bit input flags is enough.
  if (bits == 8) return r->flags & 3;
  return false;
}

bool qt_acomp_codec_supports_stereo(OSType type) {
  const qt_audio_codec_rec* r = rec_of(type);
  return r && (r->flags & 8);
}

// *match_pos is counted from 0, unlike the positions of the two lookups below, and is left
// untouched when no offered codec has the name.
OSErr qt_acomp_build_codec_menu(SInt32 popup, const char* match_name, int16_t* match_pos) {
  qt_acodecs_record& r = g_qt_acodecs;
  std::vector<std::array<char, 33>> names(size_t(r.count) + 1);
  r.menu_count = 0;
  const int format = g_curr_setting.output_format();
  for (int16_t i = 0; i < r.count && r.menu_count < int16_t(std::size(r.menu_map)); ++i) {
    const qt_audio_codec_rec& c = r.list[i];
    const uint8_t ok = format == 9 ? c.avi_ok : format == 8 ? c.asf_ok : c.qt_ok;
    if (!ok) continue;
    std::snprintf(names[size_t(r.menu_count)].data(), 33, "%s", c.name);
    if (match_name && match_pos && std::strcmp(c.name, match_name) == 0) *match_pos = r.menu_count;
    r.menu_map[r.menu_count++] = i;
  }
  if (!popup) return noErr;
  return control_popup_set_items(popup, r.menu_count, reinterpret_cast<const char(*)[33]>(names.data()));
}

int16_t qt_acomp_codec_menu_index(OSType type) {
  const qt_acodecs_record& r = g_qt_acodecs;
  for (int16_t p = 0; p < r.menu_count; ++p)
    if (r.list[r.menu_map[p]].type == type) return int16_t(p + 1);
  return 0;
}

OSType qt_acomp_codec_at_menu_index(int16_t pos) {
  const qt_acodecs_record& r = g_qt_acodecs;
  // Position 0 is what qt_acomp_codec_menu_index gives for a codec outside the menu, and it comes
  // back as type 0.
  if (pos < 1 || pos > r.menu_count) return 0;
  return r.list[r.menu_map[pos - 1]].type;
}

// A cached factor is matched by codec type alone, so this must be called after a change of rate,
// channels or codec settings for the next query to ask the compressor again.
void qt_acomp_rate_cache_reset() { g_qt_acodecs.factor_stale = 1; }

OSErr qt_acomp_compression_factor(OSType type, int32_t* factor, const setting_record* setting) {
  qt_acodecs_record& r = g_qt_acodecs;
  if (!factor) return paramErr;
  if (!r.factor_stale && r.factor_cache != 0 && r.factor_type == type) {
    *factor = r.factor_cache;
    return noErr;
  }
  *factor = 1;
  if (uncompressed(type)) return noErr;
  if (OSErr err = qt_acomp_open(type)) return err;
  const setting_record& s = setting ? *setting : g_curr_setting;
  uint32_t rate = s.audio_rate();
  int16_t ch = s.audio_stereo() ? 2 : 1;
  ComponentInstance ci = g_qt_acompress.open_instance;
  // The compressor needs the rate and channels first, as its packet figures may depend on them.
  SoundComponentSetInfo(ci, nullptr, siCompressionSampleRate, &rate);
  SoundComponentSetInfo(ci, nullptr, siCompressionChannels, &ch);
  // The setting's own codec settings may choose another bit rate.
  if (g_setting_qtac && g_setting_qtac_codec == type) {
    // Locked so that the handle's data can't move while the compressor reads it.
    HLock(g_setting_qtac);
    SoundComponentSetInfo(ci, nullptr, siCodecSettings, g_setting_qtac);
    HUnlock(g_setting_qtac);
  }
  CompressionInfo info{};
  if (OSErr err = SoundComponentGetInfo(ci, nullptr, siCompressionFactor, &info)) return err;
  // Guards the division below. For example, 64 samples in a 34-byte packet at 2 bytes a sample
  // give 3.76, and adding 0.5 before the cut makes that 4.
  if (info.bytesPerPacket == 0) return badFormat;
  *factor = int32_t(double(info.samplesPerPacket) / info.bytesPerPacket * info.bytesPerSample + 0.5);
  // At least 1, which also keeps 0 free to mean an empty cache.
  if (*factor < 1) *factor = 1;
  r.factor_cache = *factor;
  r.factor_type = type;
  r.factor_stale = 0;
  return noErr;
}

std::string qt_acomp_format_text() {
  const setting_record& s = g_curr_setting;
  std::string text;
  char part[64];
  if (setting_enabled(8, 4)) {
    std::snprintf(part, sizeof part, "%d-bit ", int(s.audio_sample_size()));
    text += part;
  }
  if (setting_enabled(8, 6)) text += s.audio_stereo() ? "stereo " : "mono ";
  // The noun needs a size or channel word before it; with only the rate panel on, the text is just
  // "44.100 kHz".
  if (!text.empty()) text += "samples ";
  if (setting_enabled(8, 3)) {
    if (!text.empty()) text += "at ";
    // The rate is 16.16 fixed point, so 65536 brings it to hertz and 1000 to kilohertz.
    std::snprintf(part, sizeof part, "%.3f kHz", double(s.audio_rate()) / 65536.0 / 1000.0);
    text += part;
  }
  return text;
}

// If the codec can't be opened, the settings held now stay. For "None" the open succeeds without
// an instance, so the old settings are disposed of and none replace them.
void qt_acomp_load_settings(OSType type) {
  if (qt_acomp_open(type) != noErr) return;
  if (g_setting_qtac && g_setting_qtac_codec == type) return;
  if (g_setting_qtac) DisposeHandle(g_setting_qtac);
  g_setting_qtac = nullptr;
  if (ComponentInstance ci = g_qt_acompress.open_instance) {
    Handle settings = nullptr;
    // The handle received is kept and later disposed of as our own; on an error no settings are
    // held.
    if (SoundComponentGetInfo(ci, nullptr, siCodecSettings, &settings) == noErr) g_setting_qtac = settings;
  }
}
