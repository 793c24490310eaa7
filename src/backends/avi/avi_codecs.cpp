/*
 * Keeps fixed tables of the video and sound codecs the companion library reports, and answers
 * questions from them. avi_codecs_scan empties the tables and has the library call the two scan
 * callbacks, which decode each raw record into an entry; lookups, menus and report lists then read
 * those entries, so the scan has to run first. The sound data-rate table is separate: it is
 * refilled for one codec at a time from the current setting. The fix functions change a setting's
 * sound fields to what its codec's entry, the library and that table allow.
 */
#include "backends/avi/avi_codecs.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/process.h"
#include "engine/windows/win_process.h"
#include "platform/bytes.h"
#include "platform/companion/avi_lib.h"
#include "platform/companion/winapi_codec_warning.h"
#include "platform/companion/winapi_windows.h"
#include "platform/toolbox/memory.h"
#include "settings/setting_record.h"
#include "shell/prefs.h"
#include "shell/stubs.h"
#include "shell/util/util.h"
#include "shell/winlayer/control.h"
#include "shell/winlayer/winshell.h"

avi_video_codecs g_avi_video_codecs;
avi_audio_codecs g_avi_audio_codecs;
avi_audio_datarates g_avi_audio_datarates;
Boolean avi_available = 0;

namespace {

constexpr UInt32 kTagAcelp = 304, kTagVoxware = 117, kTagIgnored = 352;

// Copies a zero-terminated text of at most `from` bytes into `to` bytes, cut to fit.
void copy_text(char* to, size_t to_size, const uint8_t* from, size_t from_size) {
  size_t n = 0;
  while (n < from_size && from[n]) ++n;
  // One byte is kept for the terminator: a 256-byte description without a zero becomes 127
  // characters in its 128-byte field.
  if (n >= to_size) n = to_size - 1;
  std::memcpy(to, from, n);
  to[n] = 0;
}

void copy_text(char* to, size_t to_size, const char* from) {
  std::snprintf(to, to_size, "%s", from);
}

const audio_codec_entry* audio_entry(UInt32 tag) {
  SInt16 i = avi_codec_audio_index(tag);
  return i < 0 ? nullptr : &g_avi_audio_codecs.entries[i];
}

void fill_popup(SInt32 popup, const std::vector<std::string>& names) {
  std::vector<char[33]> items(names.size());
  for (size_t i = 0; i < names.size(); ++i) copy_text(items[i], sizeof items[i], names[i].c_str());
  control_popup_set_items(popup, SInt16(names.size()), items.data());
}

// Library callback for one rate. A repeated rate is dropped, and so is any beyond the ten the
// table holds; the test of count also guards the write below.
void datarate_found(uint8_t* record) {
  avi_audio_datarates& d = g_avi_audio_datarates;
  const UInt32 rate = bytes_get_u32le(record);
  if (d.count >= kAviDataRateMax || avi_acompress_datarate_index(rate) >= 0) return;
  d.rates[d.count++] = rate;
}

// The result needs all 32 unsigned bits: 44100 becomes 2890137600, which a signed word could not
// hold.
UInt32 rate_16_16(UInt32 hz) { return hz << 16; }

}  // namespace

void avi_scan_video_codec(uint8_t* record) {
  avi_video_codecs& t = g_avi_video_codecs;
  const UInt32 fourcc = bytes_get_u32le(record + kAviVideoScanFourcc);
  // The duplicate test keeps the first report of a fourcc, and MPG4 is never listed. The
  // full-table test guards the append below.
  if (t.count >= kAviCodecMax || avi_codec_video_index(fourcc) >= 0 || fourcc == FOUR_CC("MPG4")) return;
  // Written into the record itself, before mpeg4_flag is decoded from it below, so that record and
  // entry agree.
  if (WINAPI_IsWindowsNT() && (fourcc == FOUR_CC("MP42") || fourcc == FOUR_CC("MP43")))
    bytes_put_u32le(record + kAviVideoScanMpeg4, 1);
  video_codec_entry& e = t.entries[t.count++];
  // avi_codecs_scan resets only the count, so an entry can still hold values from an earlier scan.
  e = video_codec_entry{};
  e.fourcc = fourcc;
  e.version = bytes_get_u32le(record + kAviVideoScanVersion);
  if (fourcc == kAviNoCodec) {
    copy_text(e.name, sizeof e.name, "None");
    copy_text(e.description, sizeof e.description, "None");
    copy_text(e.driver, sizeof e.driver, "None");
  } else {
    copy_text(e.name, sizeof e.name, record + kAviVideoScanName, 32);
    copy_text(e.description, sizeof e.description, record + kAviVideoScanDescription, 256);
    copy_text(e.driver, sizeof e.driver, record + kAviVideoScanDriver, 256);
  }
  e.takes_datarate = bytes_get_u32le(record + kAviVideoScanDatarate);
  e.takes_quality = bytes_get_u32le(record + kAviVideoScanQuality);
  e.mpeg4_flag = bytes_get_u32le(record + kAviVideoScanMpeg4);
  e.has_options = bytes_get_u32le(record + kAviVideoScanOptions);
}

void avi_scan_audio_codec(uint8_t* record) {
  avi_audio_codecs& t = g_avi_audio_codecs;
  const UInt32 tag = bytes_get_u32le(record + kAviAudioScanTag);
  if (tag == kTagIgnored) return;
  // The record is changed before it is decoded, so this codec's entry always says 8 or 16 kHz and
  // never any rate.
  if (tag == kTagAcelp) {
    bytes_put_u32le(record + kAviAudioScanRates8k16k, 1);
    bytes_put_u32le(record + kAviAudioScanRatesAny, 0);
  }
  audio_codec_entry got{};
  got.tag = tag;
  copy_text(got.name, sizeof got.name, record + kAviAudioScanName, 48);
  got.rates_standard = bytes_get_u32le(record + kAviAudioScanRatesStandard);
  got.rates_any = bytes_get_u32le(record + kAviAudioScanRatesAny);
  got.rates_8k_16k = bytes_get_u32le(record + kAviAudioScanRates8k16k);
  got.rate_8k_only = bytes_get_u32le(record + kAviAudioScanRate8kOnly);
  got.rate_not_8k = bytes_get_u32le(record + kAviAudioScanRateNot8k);
  // One codec reported for several formats takes the union of their words.
  for (SInt32 i = t.count - 1; i >= 0; --i) {
    audio_codec_entry& e = t.entries[i];
    if (e.tag != tag) continue;
    if (got.rates_standard) e.rates_standard = 1;
    if (got.rates_any) e.rates_any = 1;
    if (got.rates_8k_16k) e.rates_8k_16k = 1;
    if (got.rate_8k_only) e.rate_8k_only = 1;
    if (got.rate_not_8k) e.rate_not_8k = 1;
    return;
  }
  // Reached only for a new tag; when the table is full it is dropped, while merging above still
  // works.
  if (t.count < kAviCodecMax) t.entries[t.count++] = got;
}

void avi_codecs_scan() {
  g_process.timing = 0;
  uint8_t record[kAviVideoScanRecordSize] = {};
  win_process_set_status("Scanning VCM codecs...");
  // The callbacks append at count and reject a fourcc already listed, so a rescan must start from
  // zero.
  g_avi_video_codecs.count = 0;
  AVI_codecs_video_scan(avi_scan_video_codec, 1, record);
  win_process_set_status("Scanning ACM codecs...");
  g_avi_audio_codecs.count = 0;
  AVI_codecs_audio_scan(0, avi_scan_audio_codec, record);
  win_process_set_status("");
  avi_available = g_avi_video_codecs.count != 0 && g_avi_audio_codecs.count != 0;
  // The name lookups return 0 when found, so a nonzero result means absent. Either MP42 or MP43 is
  // enough for the video part.
  const bool missing = avi_codec_audio_name(SInt16(kTagAcelp), nullptr) != 0 ||
                       avi_codec_audio_name(SInt16(kTagVoxware), nullptr) != 0 ||
                       (avi_codec_video_name(FOUR_CC("MP42"), nullptr) != 0 &&
                        avi_codec_video_name(FOUR_CC("MP43"), nullptr) != 0);
  // The dialog's result becomes the new preference, so a zero from it silences the warning from
  // then on.
  if (missing && g_prefs.codec_warning)
    g_prefs.codec_warning = SInt16(WINAPI_CodecWarningDialog(
        winshell_frame_hwnd(), nullptr, "Brixel",
        "You should have these codecs installed before continuing:\n ACELP.net, Voxware MetaSound, and MPEG-4 v2 or "
        "v3\n\nYou can install these codecs by running WMTOOLS.EXE",
        "Do not show this message again."));
}

SInt16 avi_codec_video_index(UInt32 fourcc) {
  for (SInt32 i = 0; i < g_avi_video_codecs.count; ++i)
    if (g_avi_video_codecs.entries[i].fourcc == fourcc) return SInt16(i);
  return -1;
}

SInt16 avi_codec_audio_index(UInt32 tag) {
  for (SInt32 i = 0; i < g_avi_audio_codecs.count; ++i)
    if (g_avi_audio_codecs.entries[i].tag == tag) return SInt16(i);
  return -1;
}

UInt32 avi_codec_video_fourcc(SInt16 index) {
  return index < 0 || index >= g_avi_video_codecs.count ? UInt32(-1) : g_avi_video_codecs.entries[index].fourcc;
}

UInt32 avi_codec_audio_tag(SInt16 index) {
  return index < 0 || index >= g_avi_audio_codecs.count ? UInt32(-1) : g_avi_audio_codecs.entries[index].tag;
}

SInt16 avi_codec_video_name(UInt32 fourcc, char* out) {
  for (SInt32 i = 0; i < g_avi_video_codecs.count; ++i) {
    const video_codec_entry& e = g_avi_video_codecs.entries[i];
    if (e.fourcc == 0) break;
    if (e.fourcc != fourcc) continue;
    if (out) copy_text(out, sizeof e.name, e.name);
    return 0;
  }
  return -1;
}

SInt16 avi_codec_audio_name(SInt16 tag, char* out) {
  for (SInt32 i = 0; i < g_avi_audio_codecs.count; ++i) {
    const audio_codec_entry& e = g_avi_audio_codecs.entries[i];
    if (e.tag == 0) break;
    // Both sides are compared as 16 bits, so a tag above 32767 passed in as negative still
    // matches: 40000 and -25536 are equal here.
    if (SInt16(e.tag) != tag) continue;
    if (out) copy_text(out, sizeof e.name, e.name);
    return 0;
  }
  return -1;
}

Boolean avi_codec_video_supports_datarate(UInt32 fourcc) {
  SInt16 i = avi_codec_video_index(fourcc);
  // The index test comes first, so an unknown codec answers false and -1 never reaches the table.
  return i >= 0 && g_avi_video_codecs.entries[i].takes_datarate != 0;
}

Boolean avi_codec_video_supports_quality(UInt32 fourcc) {
  SInt16 i = avi_codec_video_index(fourcc);
  return i >= 0 && g_avi_video_codecs.entries[i].takes_quality != 0;
}

Boolean avi_codec_video_has_options(UInt32 fourcc) {
  SInt16 i = avi_codec_video_index(fourcc);
  return i >= 0 && g_avi_video_codecs.entries[i].has_options != 0;
}

Boolean avi_codec_video_compresses(UInt32 fourcc) { return fourcc != kAviNoCodec; }

void avi_codec_video_menu(SInt32 popup) {
  std::vector<std::string> names;
  for (SInt32 i = 0; i < g_avi_video_codecs.count; ++i) names.push_back(g_avi_video_codecs.entries[i].description);
  fill_popup(popup, names);
}

void avi_codec_audio_menu(SInt32 popup) {
  std::vector<std::string> names;
  for (SInt32 i = 0; i < g_avi_audio_codecs.count; ++i) names.push_back(g_avi_audio_codecs.entries[i].name);
  fill_popup(popup, names);
}

// Channels, sample size and rate come from g_curr_setting, not from a record passed in. The count
// is cleared first because datarate_found appends to the table and compares with what it holds.
void avi_acompress_datarate_list(UInt32 tag) {
  const setting_record& s = g_curr_setting;
  const SInt32 channels = s.audio_stereo() ? 2 : 1;
  const SInt32 rate = SInt32(util_sample_rate_hz(Fixed(s.audio_rate())));
  g_avi_audio_datarates.count = 0;
  uint8_t record[16] = {};
  AVI_acompress_enum_datarate(tag, s.audio_sample_size(), rate, channels, datarate_found, record);
}

void avi_acompress_datarate_menu(SInt32 popup, UInt32 tag) {
  avi_acompress_datarate_list(tag);
  std::vector<std::string> names;
  const bool kbytes = g_prefs.panel_rate_units == 1;
  for (SInt32 i = 0; i < g_avi_audio_datarates.count; ++i) {
    char b[33];
    const double r = double(g_avi_audio_datarates.rates[i]) * 0.001;
    // 64000 bits per second shows as 64.000, or as 8.000 when the panel uses kilobytes.
    std::snprintf(b, sizeof b, "%.3f", kbytes ? r * 0.125 : r);
    names.push_back(b);
  }
  fill_popup(popup, names);
}

SInt16 avi_acompress_datarate_index(UInt32 rate) {
  for (SInt32 i = 0; i < g_avi_audio_datarates.count; ++i)
    if (g_avi_audio_datarates.rates[i] == rate) return SInt16(i);
  return -1;
}

// Works in 16.16 fixed point. The first flag that applies decides, so the order of the tests
// matters when a codec has several flags set. A codec missing from the table leaves the setting
// alone.
void avi_acompress_fix_rate(setting_record* s) {
  const audio_codec_entry* e = s ? audio_entry(s->audio_wave_format()) : nullptr;
  if (!e) return;
  UInt32 r = s->audio_rate();
  const UInt32 k8000 = rate_16_16(8000), k11025 = rate_16_16(11025), k16000 = rate_16_16(16000),
               k22050 = rate_16_16(22050), k44100 = rate_16_16(44100);
  auto done = [&](UInt32 v) { s->set_audio_rate(v); };
  if (e->rates_any) return;
  if (e->rate_not_8k && r == k8000) return done(k11025);
  if (e->rate_8k_only) return done(k8000);
  // 22050 or 44100 becomes 8000 here; only 16000 is kept.
  if (e->rates_8k_16k) return done(r == k16000 ? k16000 : k8000);
  if (e->rates_standard) {
    if (r == k8000 || r == k11025 || r == k22050 || r == k44100) return;
    return done(k44100);
  }
  // Reached when no flag above has decided: 44100 is not offered, and it and every unlisted rate
  // become 22050.
  if (r == k44100) r = k22050;
  if (r != k8000 && r != k11025 && r != k22050) r = k22050;
  done(r);
}

void avi_acompress_fix_stereo(setting_record* s) {
  if (!s || !audio_entry(s->audio_wave_format())) return;
  if (!avi_acompress_supports_stereo(s->audio_wave_format())) s->set_audio_stereo(0);
}

void avi_acompress_fix_depth(setting_record* s) {
  if (!s || !audio_entry(s->audio_wave_format())) return;
  const UInt32 tag = s->audio_wave_format();
  // The depth changes only when the codec takes exactly one of the two; if it takes both or
  // neither, the setting stays.
  const bool t8 = avi_acompress_supports_depth(tag, 8), t16 = avi_acompress_supports_depth(tag, 16);
  if (s->audio_sample_size() == 8) {
    if (t16 && !t8) s->set_audio_sample_size(16);
  } else if (t8 && !t16) {
    s->set_audio_sample_size(8);
  }
}

void avi_acompress_fix_datarate(setting_record* s) {
  if (!s || !audio_entry(s->audio_wave_format())) return;
  // The table must already hold this codec's rates, since nothing here refills it. A listed rate
  // is kept; otherwise the highest one is chosen, and an empty table gives 0.
  if (avi_acompress_datarate_index(s->audio_bit_rate()) >= 0) return;
  UInt32 top = 0;
  for (SInt32 i = 0; i < g_avi_audio_datarates.count; ++i)
    if (g_avi_audio_datarates.rates[i] > top) top = g_avi_audio_datarates.rates[i];
  s->set_audio_bit_rate(top);
}

void avi_acompress_validate(setting_record* s) {
  avi_acompress_fix_rate(s);
  avi_acompress_fix_stereo(s);
  avi_acompress_fix_depth(s);
  avi_acompress_fix_datarate(s);
}

Boolean avi_acompress_supports_stereo(UInt32 tag) { return AVI_acompress_supports_stereo(tag) != 0; }

Boolean avi_acompress_supports_depth(UInt32 tag, SInt32 bits) { return AVI_acompress_supports_depth(tag, bits) != 0; }

float avi_acompress_compression_ratio() { return AVI_acompress_compression_ratio(0); }

OSErr avi_vcompress_options_dialog(UInt32 fourcc, Handle* state) {
  if (!state || !avi_codec_video_has_options(fourcc)) return 0;
  Handle h = *state;
  const void* data = nullptr;
  SInt32 size = 0;
  if (h) {
    // The library gets a raw pointer into the block, so the block must not move during the call.
    HLock(h);
    data = *h;
    size = SInt32(GetHandleSize(h));
  }
  SInt32 new_size = 0;
  // A zero return keeps the old state; new_size tells how much room the second call gets.
  if (!AVI_vcompress_options(fourcc, nullptr, data, size, &new_size)) {
    if (h) HUnlock(h);
    return 0;
  }
  if (h) {
    HUnlock(h);
    // The old block is freed only now because the first call was given a pointer into it. If no
    // new state follows, or its allocation fails, the caller's handle is left null.
    DisposeHandle(h);
    *state = nullptr;
  }
  if (new_size > 0) {
    Handle n = NewHandle(new_size);
    if (!n) return 0;
    const SInt8 saved = HGetState(n);
    HLock(n);
    AVI_vcompress_options2(*n);
    HSetState(n, saved);
    *state = n;
  }
  return 0;
}

std::vector<vcm_codec_info> avi_vcm_codecs() {
  std::vector<vcm_codec_info> out;
  for (SInt32 i = 0; i < g_avi_video_codecs.count; ++i) {
    const video_codec_entry& e = g_avi_video_codecs.entries[i];
    out.push_back({e.fourcc, SInt32(e.version), e.name, e.description, e.driver});
  }
  return out;
}

std::vector<acm_format_info> avi_acm_formats() {
  std::vector<acm_format_info> out;
  for (SInt32 i = 0; i < g_avi_audio_codecs.count; ++i) {
    const audio_codec_entry& e = g_avi_audio_codecs.entries[i];
    // Values are matched by position: rates_standard fills has_44k, rate_8k_only has_8000,
    // rates_8k_16k has_16000 and rates_any variable_rate.
    out.push_back({SInt32(e.tag), e.name, e.rates_standard != 0, e.rate_8k_only != 0, e.rates_8k_16k != 0,
                   e.rates_any != 0});
  }
  return out;
}
