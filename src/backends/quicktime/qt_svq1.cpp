/*
 * Moves codec parameters between the setting, its panel switches and the forms the codecs take.
 * For Sorenson Video a block of fixed offsets is filled from the setting, laid over the stored
 * 'QTVc' bytes, and either handed to the compression sequence or kept with the setting; reading
 * goes the opposite way. While compressing, a four-byte data source carries each frame's target,
 * so the setup has to run before targets are set. The Avid part looks rows up in a table and
 * writes their id into both quality fields.
 */
#include "backends/quicktime/qt_svq1.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "backends/quicktime/qt_codecs.h"
#include "backends/quicktime/qt_vcompress.h"
#include "platform/bytes.h"
#include "platform/quicktime/components.h"
#include "platform/quicktime/icm.h"
#include "platform/toolbox/alias.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "processing/video/gworld.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "shell/report.h"
#include "shell/util/file.h"
#include "shell/winlayer/control.h"

namespace {

// The id 650 stands in two rows, "ABVB-AVR12 NTSC" and "Meridien-2:1s PAL", so the direction of a
// lookup decides which of them it finds.
const avid_resolution k_avid[kAvidResolutionCount] = {
    {"NuVista-AVR1", 320, 240, 0},
    {"NuVista-AVR2", 320, 240, 78},
    {"NuVista-AVR3", 640, 240, 156},
    {"NuVista-AVR4", 640, 240, 234},
    {"NuVista-AVR5", 640, 240, 312},
    {"NuVista-AVR1e", 320, 240, 390},
    {"NuVista-AVR2e", 320, 240, 468},
    {"NuVista-AVR3e", 640, 240, 546},
    {"NuVista-AVR4e", 640, 240, 624},
    {"NuVista-AVR5e", 640, 240, 702},
    {"NuVista-AVR6e", 640, 240, 780},
    {"NuVista-AVR25", 640, 240, 858},
    {"NuVista-AVR26", 640, 240, 936},
    {"NuVista-AVR27", 640, 240, 1014},
    {"ABVB-AVR2m NTSC", 352, 243, 26},
    {"ABVB-AVR2m PAL", 352, 288, 52},
    {"ABVB-AVR3m NTSC", 352, 243, 60},
    {"ABVB-AVR3m PAL", 352, 288, 70},
    {"ABVB-AVR4m NTSC", 352, 243, 104},
    {"ABVB-AVR4m PAL", 352, 288, 130},
    {"ABVB-AVR6m NTSC", 352, 243, 182},
    {"ABVB-AVR6m PAL", 352, 288, 208},
    {"ABVB-AVR2s NTSC", 720, 243, 260},
    {"ABVB-AVR2s PAL", 720, 288, 286},
    {"ABVB-AVR3s NTSC", 720, 243, 338},
    {"ABVB-AVR3s PAL", 720, 288, 364},
    {"ABVB-AVR4s NTSC", 720, 243, 416},
    {"ABVB-AVR4s PAL", 720, 288, 442},
    {"ABVB-AVR6s NTSC", 720, 243, 494},
    {"ABVB-AVR6s PAL", 720, 288, 520},
    {"ABVB-AVR8s NTSC", 720, 243, 572},
    {"ABVB-AVR8s PAL", 720, 288, 598},
    {"ABVB-AVR9s NTSC", 720, 243, 508},
    {"ABVB-AVR9s PAL", 720, 288, 516},
    {"ABVB-AVR12 NTSC", 720, 243, 650},
    {"ABVB-AVR12 PAL", 720, 288, 676},
    {"ABVB-AVR70 NTSC", 720, 243, 728},
    {"ABVB-AVR70 PAL", 720, 288, 754},
    {"ABVB-AVR71 NTSC", 720, 243, 806},
    {"ABVB-AVR71 PAL", 720, 288, 832},
    {"ABVB-AVR75 NTSC", 720, 243, 962},
    {"ABVB-AVR75 PAL", 720, 288, 988},
    {"ABVB-AVR77 NTSC", 720, 243, 998},
    {"ABVB-AVR77 PAL", 720, 288, 1006},
    {"Meridien-15:1s NTSC", 352, 243, 600},
    {"Meridien-15:1s PAL", 352, 288, 610},
    {"Meridien-4:1s NTSC", 352, 243, 620},
    {"Meridien-4:1s PAL", 352, 288, 630},
    {"Meridien-2:1s NTSC", 352, 243, 640},
    {"Meridien-2:1s PAL", 352, 288, 650},
    {"Meridien-20:1 NTSC", 720, 243, 660},
    {"Meridien-20:1 PAL", 720, 288, 670},
    {"Meridien-10:1 NTSC", 720, 243, 680},
    {"Meridien-10:1 PAL", 720, 288, 690},
    {"Meridien-3:1 NTSC", 720, 243, 700},
    {"Meridien-3:1 PAL", 720, 288, 710},
    {"Meridien-2:1 NTSC", 720, 243, 720},
    {"Meridien-2:1 PAL", 720, 288, 730},
    {"Uncompressed-1:1 NTSC", 720, 243, 740},
    {"Uncompressed-1:1 PAL", 720, 288, 750},
    {"Meridien 24p-35:1 NTSC", 720, 486, 800},
    {"Meridien 24p-35:1 PAL", 720, 576, 810},
    {"Meridien 24p-28:1 NTSC", 720, 486, 820},
    {"Meridien 24p-28:1 PAL", 720, 576, 830},
    {"Meridien 24p-14:1 NTSC", 720, 486, 840},
    {"Meridien 24p-14:1 PAL", 720, 576, 850},
    {"Meridien 24p-3:1 NTSC", 720, 486, 860},
    {"Meridien 24p-3:1 PAL", 720, 576, 870},
    {"Meridien 24p-2:1 NTSC", 720, 486, 880},
    {"Meridien 24p-2:1 PAL", 720, 576, 890},
    {"Uncompressed 24p-1:1 NTSC", 720, 486, 900},
    {"Uncompressed 24p-1:1 PAL", 720, 576, 910},
};

// The installed codec's version, read once by the codec inventory.
uint32_t svq_version() {
  // Zero means not read yet, so without an installed codec the inventory is asked again on each
  // call.
  if (g_qt_vcodecs.svq_version == 0) {
    const int16_t i = qt_codecs_video_find(FOUR_CC("SVQ1"), 0);
    if (i >= 0) qt_codecs_video_get_info(i);
  }
  return g_qt_vcodecs.svq_version;
}

}  // namespace

bool qt_svq1_custom_capable_version(uint32_t version) {
  // The word is signed, so one with its top bit set leaves a remainder of 0 or less and does not
  // pass. A low word of 19 leaves 9 and passes; 12 leaves 2 and does not.
  const int16_t low = int16_t(version & 0xffff);
  return low % 10 >= 3;
}

int16_t qt_svq1_version() { return int16_t(svq_version() >> 16); }

bool qt_svq1_custom_capable() {
  const uint32_t v = svq_version();
  return v != 0 && qt_svq1_custom_capable_version(v);
}

float qt_svq1_float_preset(int16_t item) {
  static const float k_presets[7] = {1.2f, 2.4f, 2.9f, 5.9f, 8.3f, 11.5f, 14.1f};
  // Items count from 1, as in a menu; one outside 1 to 7 gives the third preset's value.
  return item >= 1 && item <= 7 ? k_presets[item - 1] : 2.9f;
}

OSErr qt_svq1_compress_setup() {
  qt_vcomp_record& v = g_qt_vcomp;
  // The codec starts from the block of the setting being processed; the copy is
  // the sequence's, so the setting's own 'QTVc' is left as it was.
  if (v.comp_seq) {
    // This block carries the media key's text when the key is switched on, which the stored 'QTVc'
    // does not, so the stored one cannot be passed in its place.
    Handle block = qt_svq1_make_block(g_proc_setting, true);
    if (block) {
      SetCSequenceCodecSettings(v.comp_seq, block);
      DisposeHandle(block);
    }
  }
  // A codec older than version 2 takes its watermark as a picture of the
  // program's making; the record is the sequence's copy, so nothing of it is kept.
  if (qt_svq1_version() < 2 && v.comp_seq) {
    Handle record = nullptr;
    const int16_t w = int16_t(v.frame_bounds.right - v.frame_bounds.left);
    const int16_t h = int16_t(v.frame_bounds.bottom - v.frame_bounds.top);
    if (qt_svq1_make_watermark(w, h, &record) == noErr && record) {
      // The call below gets a bare pointer into the handle, which must not move meanwhile.
      HLock(record);
      SetCSequenceWatermark(v.comp_seq, *record, int32_t(GetHandleSize(record)));
      DisposeHandle(record);
    }
  }
  const int16_t mode = g_proc_setting.comp_mode();
  // Outside modes 2 to 4 no source is made here, and qt_svq1_set_frame_target sends a target only
  // when there is one.
  if (mode < 2 || mode > 4 || !v.comp_seq) return noErr;
  v.size_description = NewHandleClear(4);
  if (!v.size_description) return -1;
  std::memset(v.size_buffer, 0, sizeof v.size_buffer);
  if (OSErr err = CDSequenceNewDataSource(v.comp_seq, &v.size_source, FOUR_CC("SIZE"), 1, v.size_description,
                                          nullptr, nullptr))
    return err;
  // The source is tied to the address of size_buffer, which therefore has to outlive the
  // sequence's use of it; later targets overwrite the same four bytes.
  return CDSequenceSetSourceData(v.size_source, v.size_buffer, 4);
}

OSErr qt_svq1_set_frame_target(int32_t bytes) {
  if (!qt_svq1_custom_capable()) return noErr;
  qt_vcomp_record& v = g_qt_vcomp;
  uint32_t value = uint32_t(bytes);
  // The top bit marks the target as a ceiling: 5000 bytes, 0x1388, go out as 0x80001388 in mode 2.
  // The byte count itself must stay below that bit.
  if (g_proc_setting.comp_mode() == 2) value |= 0x80000000u;
  if (v.size_source) {
    std::memcpy(v.size_buffer, &value, 4);
    // Writing the buffer is not enough: the sequence has to be told that the data changed, and
    // only after the new value is in place.
    CDSequenceChangedSourceData(v.size_source);
  }
  return noErr;
}

const avid_resolution& qt_codecs_avid_row(int16_t row) {
  return k_avid[row >= 0 && row < kAvidResolutionCount ? row : 0];
}

OSErr qt_codecs_build_avid_menu(SInt32 popup) {
  // Each name gets a cell of 33 bytes, 32 characters and the ending zero, and the cells lie back
  // to back, which is what lets the vector pass as an array of char[33].
  std::vector<std::array<char, 33>> names(kAvidResolutionCount);
  for (int16_t i = 0; i < kAvidResolutionCount; ++i) std::snprintf(names[size_t(i)].data(), 33, "%s", k_avid[i].name);
  if (!popup) return noErr;
  return control_popup_set_items(popup, kAvidResolutionCount, reinterpret_cast<const char(*)[33]>(names.data()));
}

int16_t qt_codecs_avid_index(uint32_t id) {
  for (int16_t i = 0; i < kAvidResolutionCount; ++i)
    if (k_avid[i].id == id) return i;
  // An unknown id gives the same answer as the first row's own id, so a caller cannot tell the two
  // apart.
  return 0;
}

OSErr qt_codecs_apply_avid_res(int16_t row, setting_record* s) {
  if (!s || row < 0 || row >= kAvidResolutionCount) return paramErr;
  const avid_resolution& r = k_avid[row];
  // Both fields get the same id because qt_codecs_avid_validate resets a setting whose two
  // qualities differ. Row 14 gives id 26 in both and a size of 352 x 243; Point takes the height
  // first.
  s->set_spatial_quality(r.id);
  s->set_temporal_quality(r.id);
  s->set_output_size(Point{int16_t(r.height), int16_t(r.width)});
  s->set_resolution_mode(1);
  return noErr;
}

void qt_codecs_avid_res_name(const setting_record* s, char* name, size_t capacity) {
  if (!s || !name || capacity == 0) return;
  name[0] = 0;
  // Searching from the end lets the last row win: id 650 gives "Meridien-2:1s PAL" here, while
  // qt_codecs_avid_index stops at the earlier row.
  for (int16_t i = kAvidResolutionCount - 1; i >= 0; --i)
    if (k_avid[i].id == s->spatial_quality()) {
      std::snprintf(name, capacity, "%s", k_avid[i].name);
      return;
    }
}

OSErr qt_codecs_avid_validate(setting_record* s) {
  if (!s) return paramErr;
  bool known = false;
  for (const avid_resolution& r : k_avid) known = known || r.id == s->spatial_quality();
  if (s->spatial_quality() != s->temporal_quality() || !known) {
    s->set_spatial_quality(k_avid[0].id);
    s->set_temporal_quality(k_avid[0].id);
  }
  return noErr;
}

namespace {

uint32_t u32(const uint8_t* b, size_t off) { return bytes_get_u32le(b + off); }
void put(uint8_t* b, size_t off, uint32_t v) { bytes_put_u32le(b + off, v); }

// The setting's watermark picture, when its alias resolves, with its folder's id.
bool watermark_file(FSSpec* spec) {
  if (!g_setting_swmark) return false;
  Boolean changed = 0;
  FSSpec target{};
  return ResolveAlias(nullptr, AliasHandle(g_setting_swmark), &target, &changed) == noErr &&
         FSMakeFSSpec(0, 0, target.name, spec) == noErr;
}

}  // namespace

// Writes only the fields it knows, so whatever else the caller's buffer holds survives. The flags
// are gathered along the way and stored last, since the key, the version, the watermark and the
// minimum quality each add bits. Below version 2 nothing from offset 300 on is touched.
void qt_svq1_fill_block(uint8_t* b, const setting_record& s, int16_t version, bool processing) {
  uint32_t flags = 0xBC;
  const bool key = setting_enabled(6, 3) && g_setting_acky[0];
  if (key) flags |= 0x40;
  const int16_t tolerance = s.video_rate_tolerance();
  put(b, 16, uint32_t(int32_t(tolerance)));
  put(b, 20, tolerance > 0 ? 1 : 0);
  // 1 stands for the switch being off, otherwise the value is the scalability plus one: 1 is
  // stored as 2, and anything else as 3. qt_svq1_read_block subtracts the one again.
  put(b, 28, !setting_enabled(6, 2) ? 1 : s.svq_scalability() == 1 ? 2 : 3);
  put(b, 32, key ? 1 : 0);
  // The key as a length-prefixed text; nothing of an old key is left behind it.
  std::memset(b + 36, 0, 256);
  if (key) {
    // The length byte and at most 255 characters fill offsets 36 to 291 exactly; the next field
    // starts at 292.
    const size_t n = std::min<size_t>(std::strlen(g_setting_acky), 255);
    b[36] = uint8_t(n);
    std::memcpy(b + 37, g_setting_acky, n);
  }
  put(b, 292, setting_enabled(5, 18) && s.comp_mode() == 1 ? s.svq_custom_value() : 17);
  // A handle is never stored: a block is kept with the setting and read again by
  // another run, where a handle would point nowhere.
  put(b, 296, 0);
  if (version >= 2) {
    flags |= 0x37C200;
    FSSpec file{};
    if (setting_enabled(6, 4) && watermark_file(&file)) {
      flags |= 0x1D00;
      // The file as its volume, folder and own name (a name of more than 63
      // characters is cut, as the block holds no more).
      const std::string leaf = fspath_leaf(fspath_of(file));
      bytes_put_u16le(b + 316, uint16_t(file.vRefNum));
      put(b, 320, uint32_t(file.parID));
      std::memset(b + 324, 0, 64);
      const size_t n = std::min<size_t>(leaf.size(), 63);
      b[324] = uint8_t(n);
      std::memcpy(b + 325, leaf.data(), n);
      // The setting counts corners from 1 to 4, the block from 0 to 3. The clamp comes before the
      // subtraction, so a stored 0 becomes 0 and not a huge unsigned number.
      put(b, 304, uint32_t(std::clamp<int>(s.svq_watermark(), 1, 4) - 1));
      put(b, 308, s.svq_watermark_param());
      put(b, 312, s.svq_watermark_margin());
      put(b, 300, 1);
    } else {
      put(b, 300, 0);
    }
    put(b, 588, setting_enabled(6, 1) ? 1 : 0);
    put(b, 592, setting_enabled(5, 10) ? 1 : 0);
    uint32_t refresh;
    const float r = s.svq_refresh();
    // The float's bit pattern is stored, not its value rounded to an integer; reading copies the
    // bits back the same way.
    std::memcpy(&refresh, &r, 4);
    put(b, 596, refresh);
    put(b, 600, s.svq_speed_quality());
    // In mode 4 a running compression gets the switch off, while a block made for keeping still
    // records what the panel says. When off, the old value at 608 stays in the block.
    const bool min_quality = setting_enabled(5, 11) && !(processing && s.comp_mode() == 4);
    put(b, 604, min_quality ? 1 : 0);
    if (min_quality) {
      flags |= 0x80000;
      put(b, 608, s.svq_min_quality());
    }
    put(b, 612, s.svq_drop_frames() ? 1 : 0);
    put(b, 616, setting_enabled(6, 5) ? 1 : 0);
  }
  put(b, 12, flags);
}

// Besides the given setting this changes the global panel switches, the global key and the
// watermark alias. The block must hold all kSvq1BlockSize bytes for version 2, as no length is
// passed to check against.
void qt_svq1_read_block(const uint8_t* b, setting_record* s, int16_t version) {
  if (!s) return;
  s->set_video_rate_tolerance(u32(b, 20) == 0 ? 0 : int16_t(u32(b, 16) & 0xFFFF));
  const uint32_t scal = u32(b, 28);
  if (scal == 1) {
    setting_set_enabled(6, 2, 0);
  } else {
    setting_set_enabled(6, 2, 1);
    s->set_svq_scalability(uint8_t(scal - 1));
  }
  // A length-prefixed key of at most 255 characters, cut at a stray zero. A block
  // without a key text leaves the setting's key alone: the block holds one only
  // while its panel is on (switching the panel off keeps what was typed), and a
  // block kept with the setting holds none.
  const bool key_given = u32(b, 32) == 1;
  if (key_given && b[36] != 0) {
    // The whole zeroed buffer is copied over, so the tail of a longer earlier key does not remain
    // after a shorter one.
    char key[kSettingAckySize] = {};
    std::memcpy(key, b + 37, std::min<size_t>(b[36], 255));
    std::memcpy(g_setting_acky, key, sizeof key);
  }
  // The switch follows the field at 32 even when the text is empty: a kept 'QTVc' with 1 there and
  // no text turns the key on and leaves the setting's own text standing.
  setting_set_enabled(6, 3, key_given ? 1 : 0);
  s->set_svq_custom_value(u32(b, 292));
  if (version < 2) return;
  // The corner, margin and value (and the minimum quality below) are in the block
  // only while their switch is on: a block without them leaves the setting's own.
  const uint8_t mark = uint8_t(u32(b, 300) & 0xFF);
  setting_set_enabled(6, 4, mark);
  if (mark) {
    s->set_svq_watermark(uint8_t(std::clamp<uint32_t>(u32(b, 304) & 0xFF, 0, 3) + 1));
    s->set_svq_watermark_margin(uint16_t(u32(b, 312) & 0xFFFF));
    s->set_svq_watermark_param(uint16_t(u32(b, 308) & 0xFFFF));
  }
  Str255 name{};
  // The length byte comes from the block, so it is held to the 63 characters that the name field
  // has room for.
  name[0] = std::min<uint8_t>(b[324], 63);
  std::memcpy(name + 1, b + 325, name[0]);
  FSSpec file{};
  if (name[0] && FSMakeFSSpec(int16_t(bytes_get_u16le(b + 316)), int32_t(u32(b, 320)), name, &file) == noErr) {
    Handle alias = nullptr;
    if (file_new_alias(nullptr, &file, &alias) == noErr && alias) {
      // The old alias goes only once the new one exists; a file that cannot be found or aliased
      // leaves the previous watermark in place.
      if (g_setting_swmark) DisposeHandle(g_setting_swmark);
      g_setting_swmark = alias;
    }
  }
  setting_set_enabled(6, 1, uint8_t(u32(b, 588) & 0xFF));
  s->set_svq_speed_quality(uint16_t(u32(b, 600) & 0xFFFF));
  float refresh;
  const uint32_t bits = u32(b, 596);
  std::memcpy(&refresh, &bits, 4);
  if (std::isfinite(refresh)) s->set_svq_refresh(refresh);  // a stored block may hold anything
  setting_set_enabled(5, 10, uint8_t(u32(b, 592) & 0xFF));
  setting_set_enabled(5, 11, u32(b, 604) == 1 ? 1 : 0);
  if (u32(b, 604) == 1) s->set_svq_min_quality(uint16_t(u32(b, 608) & 0xFFFF));
  s->set_svq_drop_frames(u32(b, 612) == 1 ? 1 : 0);
  setting_set_enabled(6, 5, uint8_t(u32(b, 616) & 0xFF));
}

Handle qt_svq1_make_block(const setting_record& s, bool processing) {
  // The codec's own bytes (the rest of its block, its options beyond it) are kept.
  const Size have = g_setting_qtvc ? GetHandleSize(g_setting_qtvc) : 0;
  // A stored block of 700 bytes gives 700, a missing or shorter one 620 with zeros where nothing
  // is copied.
  Handle h = NewHandleClear(std::max(have, Size(kSvq1BlockSize)));
  if (!h) return nullptr;
  if (have) std::memcpy(*h, *g_setting_qtvc, size_t(have));
  qt_svq1_fill_block(reinterpret_cast<uint8_t*>(*h), s, qt_svq1_version(), processing);
  return h;
}

namespace {

// The key is kept in the setting's key chunk only, so that clearing it there
// leaves no copy behind: the block kept as 'QTVc' says a key is given but holds
// none (every block handed to the codec is filled from the setting again).
void keep_as_qtvc(Handle block) {
  std::memset(*block + 36, 0, 256);
  // Takes over the handle and frees the previous one, so the block passed in must be a different
  // handle from the one already kept.
  if (g_setting_qtvc) DisposeHandle(g_setting_qtvc);
  g_setting_qtvc = block;
}

}  // namespace

OSErr qt_svq1_write_settings(const setting_record& s) {
  // The test is on the address: only g_proc_setting itself, not a copy of it, gets the form meant
  // for a running compression.
  Handle h = qt_svq1_make_block(s, &s == &g_proc_setting);
  if (!h) return memFullErr;
  keep_as_qtvc(h);
  return noErr;
}

OSErr qt_svq1_read_settings() {
  if (!g_setting_qtvc || GetHandleSize(g_setting_qtvc) < Size(kSvq1BlockSize)) return -1;
  qt_svq1_read_block(reinterpret_cast<const uint8_t*>(*g_setting_qtvc), &g_curr_setting, qt_svq1_version());
  return noErr;
}

OSErr qt_svq1_take_block(Handle block) {
  if (!block || GetHandleSize(block) < Size(kSvq1BlockSize)) return -1;
  qt_svq1_read_block(reinterpret_cast<const uint8_t*>(*block), &g_curr_setting, qt_svq1_version());
  // Reading has to come first, because keeping the block wipes the key text that the read takes
  // from it. From here on the handle belongs to the setting.
  keep_as_qtvc(block);
  return noErr;
}

OSErr qt_svq1_make_watermark(int16_t frame_width, int16_t frame_height, Handle* record) {
  if (!record) return paramErr;
  *record = nullptr;
  if (!setting_enabled(6, 4) || !g_setting_swmark || g_curr_setting.video_codec() != FOUR_CC("SVQ1")) return noErr;
  const setting_record& s = g_curr_setting;
  FSSpec file{};
  Boolean changed = 0;
  if (OSErr err = ResolveAlias(nullptr, AliasHandle(g_setting_swmark), &file, &changed)) return err;
  if (!g_gworld_importer.open) return kNoImporterErr;
  Rect natural{};
  void* importer = nullptr;
  // The importer is opened just to learn the picture's natural size; the drawing further down goes
  // through the alias again.
  OSErr err = g_gworld_importer.open(&file, &importer);
  if (err == noErr) {
    err = g_gworld_importer.natural_bounds(importer, &natural);
    g_gworld_importer.close(importer);
  }
  // A missing importer goes back unreported for the caller to judge; other failures are reported
  // here and returned as already reported.
  if (err == kNoImporterErr) return err;
  if (err != noErr) {
    report_error(err, "Unable to open file; image format not recognized");
    return kErrAlreadyReported;
  }
  const int m = s.svq_watermark_margin();
  int width = natural.right - natural.left, height = natural.bottom - natural.top;
  // A picture that passes the frame less the margin is cut at its right and bottom
  // by the larger overhang.
  const int over = std::max({0, width + m - frame_width, height + m - frame_height});
  width -= over;
  height -= over;
  // Nothing of the picture is left to show. That is no error, so callers must test the record for
  // null as well as the result.
  if (width <= 0 || height <= 0) return noErr;
  Rect bounds{0, 0, int16_t(height), int16_t(width)};
  GWorldPtr picture = nullptr, grey = nullptr;
  if ((err = gworld_create(&picture, &bounds, 32, nullptr)) != noErr) return err;
  err = video_draw_file_with_grafimporter(AliasHandle(g_setting_swmark), &picture, &bounds);
  // The picture as 8-bit grey (the standard grey table, white first).
  if (err == noErr) err = gworld_create(&grey, &bounds, 40, nullptr);
  if (err == noErr) {
    CopyBits(GetPortBitMapForCopyBits(picture), GetPortBitMapForCopyBits(grey), &bounds, &bounds, srcCopy, nullptr);
    err = QDError();
  }
  gworld_dispose(&picture);
  Handle h = nullptr;
  if (err == noErr) {
    // The record is 24 bytes of header and one byte per pixel without row padding: 310 x 80 takes
    // 24824 bytes.
    h = NewHandleClear(Size(24 + size_t(width) * size_t(height)));
    if (!h) err = memFullErr;
  }
  if (err == noErr) {
    uint8_t* out = reinterpret_cast<uint8_t*>(*h);
    if (gworld_to_inverted_gray8(grey, out + 24) != 0) err = -1;
  }
  if (err == noErr) {
    uint8_t* out = reinterpret_cast<uint8_t*>(*h);
    // The default is the top left corner, margin m from both edges; 2 moves it right, 3 down, and
    // 4 both ways.
    int x = m, y = m;
    switch (s.svq_watermark()) {
      case 2: x = frame_width - m - width; break;
      case 3: y = frame_height - m - height; break;
      case 4:
        x = frame_width - m - width;
        y = frame_height - m - height;
        break;
      default: break;
    }
    put(out, 0, s.svq_watermark_param());
    // The first pixel is read from the finished picture, so this has to follow the conversion
    // above.
    put(out, 4, out[24]);
    put(out, 8, uint32_t(width));
    put(out, 12, uint32_t(height));
    put(out, 16, uint32_t(std::max(x, 0)));
    put(out, 20, uint32_t(std::max(y, 0)));
    *record = h;
  } else if (h) {
    // On failure the record is freed here and the caller's pointer stays null; on success the
    // caller owns the handle.
    DisposeHandle(h);
  }
  gworld_dispose(&grey);
  return err;
}
