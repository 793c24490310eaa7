/*
 * Carries QDesign sound settings both ways between a setting record and the atom container that
 * the codec takes. Each codec is opened once per run to learn its version, and one bit of that
 * version decides between the standard and the extended bit rates. The table lookups, the clamp
 * and the container all depend on that choice. Building clamps the setting's bit rate first and
 * then writes the atoms in order; reading walks the same atoms and takes the fields back from the
 * same offsets.
 */
#include "backends/quicktime/qdmc.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

#include "backends/quicktime/qt_acomp.h"
#include "backends/quicktime/qt_acompress.h"
#include "platform/bytes.h"
#include "platform/quicktime/sound_converter.h"
#include "platform/toolbox/components.h"
#include "platform/toolbox/memory.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "shell/prefs.h"
#include "shell/util/util.h"
#include "shell/winlayer/control.h"

namespace {

constexpr OSType kQdmc = FOUR_CC("QDMC"), kQdm2 = FOUR_CC("QDM2");

// Whether each is installed is the audio codec list's (g_have_qdmc, g_have_qdm2).
struct qdesign_state {
  // Stays 0 when the open fails or no component is found, which then reads as no extended rates.
  uint32_t version;
  uint8_t version_read;
};
qdesign_state g_qdmc_state, g_qdm2_state;

// Every type other than 'QDMC' counts as 'QDM2' here, so a setting with another codec gets the
// QDM2 tables and container.
OSType codec_of(const setting_record& s) { return s.audio_codec() == kQdmc ? kQdmc : kQdm2; }
qdesign_state& state_of(OSType c) { return c == kQdmc ? g_qdmc_state : g_qdm2_state; }

// Rates are in kbit/s, ascending. qdmc_clamp_bitrate repeats the first and last value of each
// table, so a change to either end must be made there too.
const int32_t k_standard[] = {8, 10, 12, 16, 20, 24, 32, 40, 48};
const int32_t k_extended_qdmc[] = {4, 6, 8, 10, 12, 16, 20, 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128};
const int32_t k_extended_qdm2[] = {8, 10, 12, 16, 20, 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128};

struct table {
  const int32_t* kbps;
  int16_t count;
};
table table_of(const setting_record& s, bool extended) {
  if (!extended) return {k_standard, int16_t(std::size(k_standard))};
  if (codec_of(s) == kQdmc) return {k_extended_qdmc, int16_t(std::size(k_extended_qdmc))};
  return {k_extended_qdm2, int16_t(std::size(k_extended_qdm2))};
}

// The bit cast keeps the float's bits, so the byte order is chosen apart from the value: the
// 'QDMC' atom holds its floats little-endian, the 'QDM2' atom big-endian.
void put_f32le(uint8_t* p, float v) { bytes_put_u32le(p, std::bit_cast<uint32_t>(v)); }
void put_f32be(uint8_t* p, float v) { bytes_put_u32be(p, std::bit_cast<uint32_t>(v)); }
float get_f32le(const uint8_t* p) { return std::bit_cast<float>(bytes_get_u32le(p)); }
float get_f32be(const uint8_t* p) { return std::bit_cast<float>(bytes_get_u32be(p)); }

}  // namespace

OSErr qdmc_open_codec(const setting_record& s) {
  qdesign_state& st = state_of(codec_of(s));
  if (st.version_read) return noErr;
  st.version_read = 1;  // once per run, also when the open fails
  if (OSErr err = qt_acomp_open(codec_of(s))) return err;
  // Zero manufacturer and flags match any component of this type and subtype.
  ComponentDescription want{kSoundCompressorType, codec_of(s), 0, 0, 0};
  if (Component c = FindNextComponent(nullptr, &want)) st.version = uint32_t(GetComponentVersion(c));
  return noErr;
}

bool qdmc_extended_rates(const setting_record& s) {
  qdmc_open_codec(s);
  return (state_of(codec_of(s)).version & 0x10000000u) != 0;
}

int16_t qdmc_bitrate_count(const setting_record& s, bool extended) { return table_of(s, extended).count; }

int32_t qdmc_bitrate_at(const setting_record& s, bool extended, int16_t index) {
  const table t = table_of(s, extended);
  if (index < 0 || index >= t.count) return 0;
  return t.kbps[index] * 1000;
}

int16_t qdmc_bitrate_index(const setting_record& s, bool extended, int32_t bits) {
  const table t = table_of(s, extended);
  for (int16_t i = 0; i < t.count; ++i)
    if (t.kbps[i] * 1000 == bits) return i;
  // A rate missing from the table gives the index of the lowest rate, so the caller can't tell the
  // two cases apart.
  return 0;
}

// Limits the rate to the range without moving it to a table entry: in the standard range 64,000
// becomes 48,000, but 30,000 stays as it is.
void qdmc_clamp_bitrate(setting_record* s, bool extended) {
  uint32_t b = s->audio_bit_rate();
  const uint32_t top = extended ? 128000 : 48000;
  const uint32_t floor = !extended ? 8000 : codec_of(*s) == kQdmc ? 4000 : 8000;
  b = std::clamp(b, floor, top);
  s->set_audio_bit_rate(b);
}

OSErr qdmc_build_bitrate_menu(const setting_record& s, SInt32 popup) {
  const bool extended = qdmc_extended_rates(s);
  const table t = table_of(s, extended);
  // Each element is 33 adjacent chars, the item layout the pop-up call takes, and items keep the
  // table's order. In kilobytes, 20 kbit/s times 0.125 shows as 2.5.
  std::vector<std::array<char, 33>> names(size_t(t.count));
  for (int16_t i = 0; i < t.count; ++i) {
    if (g_prefs.panel_rate_units == 2)
      std::snprintf(names[size_t(i)].data(), 33, "%3d", int(t.kbps[i]));
    else
      std::snprintf(names[size_t(i)].data(), 33, "%g", double(t.kbps[i]) * 0.125);
  }
  if (!popup) return noErr;
  return control_popup_set_items(popup, t.count, reinterpret_cast<const char(*)[33]>(names.data()));
}

OSErr qdmc_build_container(setting_record* s, bool extended, uint8_t mode, Handle* container) {
  const OSType codec = codec_of(*s);
  // Must come before the bit rate is read: the clamp also keeps frame * bits within 32 bits, at
  // most 8192 * 128,000 = 1,048,576,000.
  qdmc_clamp_bitrate(s, extended);
  const uint32_t hz = util_sample_rate_hz(Fixed(s->audio_rate()));
  const uint32_t bits = s->audio_bit_rate();
  // The frame length grows with the sample rate. For 'QDM2' at 44,100 Hz and 48,000 bit/s it is
  // 4096, and 4096 * 48,000 / 44,100 / 8 gives 557 bytes, made even as 556.
  const uint32_t frame = codec == kQdmc ? (hz < 16000 ? 2048 : hz < 32000 ? 4096 : 8192)
                                        : (hz < 16000 ? 1024 : hz < 32000 ? 2048 : 4096);
  // Unsigned 32-bit arithmetic as the codec expects; no rate, no bytes.
  const uint32_t per_frame = hz ? (uint32_t(frame * bits) / hz / 8) & ~1u : 0;
  // The sum of the atoms written below: 12 + 36 + 8 = 56, with 40 more for the 'QDMC' parameters
  // or 28 more for those of 'QDM2'.
  const Size size = !extended ? 56 : codec == kQdmc ? 96 : 84;
  if (*container && GetHandleSize(*container) != size) {
    DisposeHandle(*container);
    *container = nullptr;
  }
  if (!*container && !(*container = NewHandleClear(size))) return -1;
  auto* p = reinterpret_cast<uint8_t*>(**container);
  bytes_put_u32be(p, 12);
  bytes_put_u32be(p + 4, FOUR_CC("frma"));
  bytes_put_u32be(p + 8, codec);
  uint8_t* a = p + 12;
  bytes_put_u32be(a, 36);
  bytes_put_u32be(a + 4, FOUR_CC("QDCA"));
  // 'QDMC' frames are twice as long, so dividing by 32 rather than 16 gives both codecs the same
  // 64, 128 or 256.
  const uint32_t fields[7] = {1, s->audio_stereo() ? 2u : 1u, hz, bits, frame, codec == kQdmc ? frame / 32 : frame / 16,
                              per_frame};
  for (int i = 0; i < 7; ++i) bytes_put_u32be(a + 8 + 4 * i, fields[i]);
  uint8_t* q = a + 36;
  if (extended && codec == kQdmc) {
    bytes_put_u32be(q, 40);
    bytes_put_u32be(q + 4, FOUR_CC("QDCP"));
    bytes_put_u32be(q + 8, 0);
    bytes_put_u32be(q + 12, 0);
    put_f32le(q + 16, float(s->qdmc_param1()) * 0.01f);
    // The setting keeps this parameter as unsigned 16 bits; the cast brings a negative value back
    // before it is scaled.
    put_f32le(q + 20, float(int16_t(s->qdmc_param2())) * 0.01f);
    put_f32le(q + 24, float(int16_t(s->qdmc_param3())) * 0.01f);
    q[28] = 0, q[29] = 0;
    // The setting's filter limits count only while editing and with their panels on. Otherwise the
    // atom says 0 Hz up to half the sample rate, such as 22,050 for 44,100.
    const float high = setting_enabled(8, 24) && mode == 0 ? float(s->highpass_hz()) : 0.0f;
    const float low = setting_enabled(8, 23) && mode == 0 ? float(s->lowpass_hz()) : float(hz / 2);
    put_f32le(q + 32, high);
    put_f32le(q + 36, low);
    q += 40;
  } else if (extended) {
    // The fourth parameter follows the bit rate's band (below 24 kbit/s or not).
    const int16_t p4 = int16_t(s->qdmc_param4());
    // Crossing 24,000 bit/s swaps 57 with 83 and 11 with 27. Both upper values are above 50 and
    // both lower ones below it, so the choice between upper and lower survives a change of band.
    s->set_qdmc_param4(uint16_t(bits < 24000 ? (p4 > 50 ? 57 : 11) : (p4 > 50 ? 83 : 27)));
    bytes_put_u32be(q, 28);
    bytes_put_u32be(q + 4, FOUR_CC("QDCP"));
    put_f32be(q + 8, 1.0f);
    put_f32be(q + 12, 0.0f);
    put_f32be(q + 16, float(s->qdmc_param1()) * 0.01f);
    put_f32be(q + 20, float(int16_t(s->qdmc_param3())) * 0.01f);
    bytes_put_u32be(q + 24, uint32_t(int32_t(int16_t(s->qdmc_param4()))));
    q += 28;
  }
  bytes_put_u32be(q, 8);
  bytes_put_u32be(q + 4, 0);
  return noErr;
}

OSErr qdmc_set_param(setting_record* s, uint8_t mode) {
  const bool extended = qdmc_extended_rates(*s);
  if (OSErr err = qdmc_open_codec(*s)) return err;
  if (OSErr err = qdmc_build_container(s, extended, mode, &g_setting_qtac)) return err;
  // Recorded with the handle because qt_acomp_compression_factor and qt_acomp_load_settings
  // compare it with their own type before relying on the handle.
  g_setting_qtac_codec = s->audio_codec();
  return noErr;
}

void qdmc_read_container(setting_record* s, Handle h) {
  if (!h || !*h) return;
  const Size n = GetHandleSize(h);
  const auto* p = reinterpret_cast<const uint8_t*>(*h);
  for (Size at = 0; at + 8 <= n;) {
    const uint32_t size = bytes_get_u32be(p + at);
    const OSType type = bytes_get_u32be(p + at + 4);
    // A size below 8 would stall or misalign the walk, and one beyond the remaining bytes would
    // read past the handle.
    if (type == 0 || size < 8 || size > uint32_t(n - at)) break;
    const uint8_t* d = p + at + 8;
    // 24 bytes are the header and the first four fields, up to the bit rate.
    if (type == FOUR_CC("QDCA") && size >= 24) {
      s->set_audio_stereo(bytes_get_u32be(d + 4) == 2 ? 1 : 0);
      // Whole hertz go back to 16.16 fixed point: 44,100 becomes 0xAC440000.
      s->set_audio_rate((bytes_get_u32be(d + 8) & 0xffff) << 16);
      s->set_audio_bit_rate(bytes_get_u32be(d + 12));
    } else if (type == FOUR_CC("QDCP") && s->audio_codec() == kQdmc && size >= 40) {
      s->set_qdmc_param1(uint32_t(int32_t(get_f32le(d + 8) * 100.0f)));
      s->set_qdmc_param2(uint16_t(int16_t(get_f32le(d + 12) * 100.0f)));
      s->set_qdmc_param3(uint16_t(int16_t(get_f32le(d + 16) * 100.0f)));
      s->set_highpass_hz(uint32_t(int32_t(get_f32le(d + 24))));
      s->set_lowpass_hz(int32_t(get_f32le(d + 28)));
    } else if (type == FOUR_CC("QDCP") && size >= 28) {
      s->set_qdmc_param1(uint32_t(int32_t(get_f32be(d + 8) * 100.0f)));
      s->set_qdmc_param3(uint16_t(int16_t(get_f32be(d + 12) * 100.0f)));
      s->set_qdmc_param4(uint16_t(bytes_get_u32be(d + 16) & 0xffff));
    }
    at += Size(size);
  }
}

OSErr qdmc_get_param(setting_record* s) {
  if (OSErr err = qdmc_open_codec(*s)) return err;
  qdmc_read_container(s, g_setting_qtac);
  return noErr;
}
