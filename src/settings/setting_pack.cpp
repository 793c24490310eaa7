#include "settings/setting_pack.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/bytes.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/memory.h"
#include "settings/panel_list.h"
#include "settings/setting_old.h"
#include "settings/setting_record.h"
#include "settings/settings_hooks.h"

Handle g_setting_ctab = nullptr;
Handle g_setting_smask = nullptr;
Handle g_setting_wmark = nullptr;
Handle g_setting_swmark = nullptr;
Handle g_setting_qtex = nullptr;
Handle g_setting_post = nullptr;
Handle g_setting_qthi = nullptr;
Handle g_setting_fx[4] = {nullptr, nullptr, nullptr, nullptr};
Handle g_setting_qtvc = nullptr;
Handle g_setting_qtac = nullptr;
Handle g_setting_avi1 = nullptr;
Handle g_setting_avi2 = nullptr;
OSType g_setting_qtac_codec = 0;
char g_setting_acky[kSettingAckySize] = {};

namespace {

constexpr OSType kTagSett = FOUR_CC("Sett");
constexpr OSType kTagPLst = FOUR_CC("PLst");
constexpr OSType kTagCTab = FOUR_CC("CTab");
constexpr OSType kTagQTAc = FOUR_CC("QTAc");
constexpr OSType kTagAcKy = FOUR_CC("AcKy");
constexpr OSType kTagEOF = FOUR_CC("EOF!");

// The handle chunks in the order they are written.
struct aux_chunk {
  OSType tag;
  Handle* handle;
  int fx_slot;  // 0 to 3 for the effect descriptions, else -1
};
const aux_chunk kAuxChunks[] = {
    {FOUR_CC("SMsk"), &g_setting_smask, -1}, {FOUR_CC("WMrk"), &g_setting_wmark, -1},
    {FOUR_CC("SWMk"), &g_setting_swmark, -1}, {kTagCTab, &g_setting_ctab, -1},
    {FOUR_CC("QTEx"), &g_setting_qtex, -1},  {FOUR_CC("Post"), &g_setting_post, -1},
    {FOUR_CC("QTHi"), &g_setting_qthi, -1},  {FOUR_CC("FX00"), &g_setting_fx[0], 0},
    {FOUR_CC("FX01"), &g_setting_fx[1], 1},  {FOUR_CC("FX02"), &g_setting_fx[2], 2},
    {FOUR_CC("FX03"), &g_setting_fx[3], 3},  {FOUR_CC("QTVc"), &g_setting_qtvc, -1},
    {kTagQTAc, &g_setting_qtac, -1},         {FOUR_CC("AVI1"), &g_setting_avi1, -1},
    {FOUR_CC("AVI2"), &g_setting_avi2, -1},
};
constexpr size_t kAuxCount = sizeof kAuxChunks / sizeof kAuxChunks[0];

void append_u32(std::vector<uint8_t>& out, uint32_t v) {
  size_t at = out.size();
  out.resize(at + 4);
  bytes_put_u32le(out.data() + at, v);
}

void append_chunk(std::vector<uint8_t>& out, OSType tag, const void* data, size_t n) {
  append_u32(out, tag);
  append_u32(out, uint32_t(n));
  const uint8_t* p = static_cast<const uint8_t*>(data);
  out.insert(out.end(), p, p + n);
}

void append_handle_chunk(std::vector<uint8_t>& out, OSType tag, Handle h) {
  SInt8 state = HGetState(h);
  HLock(h);
  append_chunk(out, tag, *h, size_t(GetHandleSize(h)));
  HSetState(h, state);
}

void dispose(Handle* h) {
  if (*h) DisposeHandle(*h);
  *h = nullptr;
}

// Everything a packed setting held, read apart from the current setting so that a
// refused one changes nothing.
struct unpacked_setting {
  bool has_record = false;
  bool record_was_old = false;
  setting_record record;
  bool has_panels = false;
  std::vector<uint8_t> panels;
  bool has_aux[kAuxCount] = {};
  std::vector<uint8_t> aux[kAuxCount];
  char acky[kSettingAckySize] = {};
};

OSErr unpack_into(const uint8_t* data, size_t size, unpacked_setting* u) {
  bytes_reader r(data, size);
  uint32_t version = r.u32le();
  if (!r.ok() || version > kPackedSettingVersion) return -1;
  for (;;) {
    OSType tag = r.u32le();
    if (!r.ok()) return -1;  // cut short before its end mark
    if (tag == kTagEOF) return 0;
    uint32_t n = r.u32le();
    if (!r.ok()) return -1;
    const uint8_t* chunk = r.here();
    // A length that runs past the end: the packed setting is damaged.
    if (tag != kTagAcKy && n > r.left()) return -1;

    if (tag == kTagSett) {
      if (n == kSettingRecordSize) {
        std::memcpy(u->record.bytes, chunk, n);
        u->record_was_old = false;
      } else if (n == kOldSettingRecordSize) {
        setting_convert_old(chunk, &u->record);
        u->record_was_old = true;
      } else {
        return -1;
      }
      u->has_record = true;
    } else if (tag == kTagPLst) {
      if (n > uint32_t(kPanelListBytes)) return -1;
      u->panels.assign(chunk, chunk + n);
      u->has_panels = true;
    } else if (tag == kTagAcKy) {
      // The key is 256 bytes whatever the length says.
      if (r.left() < size_t(kSettingAckySize)) return -1;
      std::memcpy(u->acky, chunk, kSettingAckySize);
      u->acky[kSettingAckySize - 1] = 0;
      r.skip(kSettingAckySize);
      continue;
    } else {
      size_t i = 0;
      while (i < kAuxCount && kAuxChunks[i].tag != tag) ++i;
      if (i == kAuxCount) return 0;  // an unknown tag ends the setting
      u->aux[i].assign(chunk, chunk + n);
      u->has_aux[i] = true;
    }
    r.skip(n);
  }
}

// Makes the new handles first so that a lack of memory changes nothing, then
// puts the unpacked setting in place. With `replace_all` every auxiliary handle
// takes what the packed setting held (none when it held nothing); otherwise
// handles whose chunk is absent stay.
// With `exact` (a kept setting put back) every block is taken as it was, the
// shared palette's table too, and the effect slots are emptied first so that a
// slot the setting did not have is not left describing an effect.
OSErr commit(unpacked_setting& u, bool replace_all, bool exact = false) {
  bool keep_ctab = !exact && g_settings_hooks.quant_palette_needed && g_settings_hooks.quant_palette_needed();
  Handle made[kAuxCount] = {};
  for (size_t i = 0; i < kAuxCount; ++i) {
    if (!u.has_aux[i] || (kAuxChunks[i].tag == kTagCTab && keep_ctab)) continue;
    made[i] = NewHandle(Size(u.aux[i].size()));
    if (!made[i]) {
      for (Handle h : made)
        if (h) DisposeHandle(h);
      return memFullErr;
    }
    if (!u.aux[i].empty()) std::memcpy(*made[i], u.aux[i].data(), u.aux[i].size());
  }

  if (exact && g_settings_hooks.qt_effects_dispose_slots) g_settings_hooks.qt_effects_dispose_slots();
  if (u.has_record) {
    if (u.record_was_old) set_curr_deflt();  // the defaults' panel switches and state
    g_curr_setting = u.record;
  }
  if (u.has_panels) {
    panel_list_load(u.panels.data(), int(u.panels.size()));
    if (u.record_was_old) panel_list_from_old();
  }
  for (size_t i = 0; i < kAuxCount; ++i) {
    const aux_chunk& c = kAuxChunks[i];
    if (made[i]) {
      dispose(c.handle);
      *c.handle = made[i];
      if (c.tag == kTagQTAc) g_setting_qtac_codec = g_curr_setting.audio_codec();
      if (c.fx_slot >= 0 && g_settings_hooks.qt_effects_slot_loaded)
        g_settings_hooks.qt_effects_slot_loaded(c.fx_slot, made[i]);
    } else if (replace_all && !(c.tag == kTagCTab && keep_ctab)) {
      dispose(c.handle);
    }
  }
  std::memcpy(g_setting_acky, u.acky, kSettingAckySize);
  return 0;
}

}  // namespace

OSErr setting_pack(Handle* packed) {
  if (!packed) return -1;
  std::vector<uint8_t> out;
  out.reserve(50000);
  append_u32(out, kPackedSettingVersion);
  append_chunk(out, kTagSett, g_curr_setting.bytes, kSettingRecordSize);
  uint8_t panels[kPanelListBytes];
  panel_list_store(panels);
  append_chunk(out, kTagPLst, panels, kPanelListBytes);
  for (const auto& c : kAuxChunks) {
    if (!*c.handle) continue;
    // Codec settings made for another audio codec no longer apply.
    if (c.tag == kTagQTAc && g_setting_qtac_codec != g_curr_setting.audio_codec()) continue;
    append_handle_chunk(out, c.tag, *c.handle);
  }
  if (g_setting_acky[0]) append_chunk(out, kTagAcKy, g_setting_acky, kSettingAckySize);
  append_u32(out, kTagEOF);

  if (!*packed) {
    *packed = NewHandle(Size(out.size()));
    if (!*packed) return -1;
  } else {
    HUnlock(*packed);
    SetHandleSize(*packed, Size(out.size()));
    if (OSErr err = MemError()) return err;
  }
  std::memcpy(**packed, out.data(), out.size());
  return 0;
}

OSErr setting_unpack_bytes(const uint8_t* data, size_t size) {
  unpacked_setting u;
  OSErr err = unpack_into(data, size, &u);
  if (err == 0) err = commit(u, false);
  if (g_settings_hooks.media_update_format_info) g_settings_hooks.media_update_format_info();
  return err;
}

OSErr setting_unpack(Handle packed) {
  if (!packed || !*packed) return -1;
  SInt8 state = HGetState(packed);
  HLock(packed);
  OSErr err = setting_unpack_bytes(reinterpret_cast<const uint8_t*>(*packed),
                                   size_t(GetHandleSize(packed)));
  HSetState(packed, state);
  return err;
}

OSErr setting_unpack_replacing(const uint8_t* data, size_t size) {
  unpacked_setting u;
  OSErr err = unpack_into(data, size, &u);
  if (err == 0) err = commit(u, true);
  if (g_settings_hooks.media_update_format_info) g_settings_hooks.media_update_format_info();
  return err;
}

OSErr setting_keep(std::vector<uint8_t>* kept) {
  if (!kept) return -1;
  setting_forget(kept);
  Handle packed = nullptr;
  OSErr err = setting_pack(&packed);
  if (err == 0) {
    Size n = GetHandleSize(packed);
    kept->assign(reinterpret_cast<const uint8_t*>(*packed), reinterpret_cast<const uint8_t*>(*packed) + n);
    std::memset(*packed, 0, size_t(n));  // it may hold the media key
  }
  if (packed) DisposeHandle(packed);
  return err;
}

bool setting_differs_from_kept(const std::vector<uint8_t>& kept) {
  std::vector<uint8_t> now;
  if (setting_keep(&now) != 0) return true;
  bool differs = now != kept;
  setting_forget(&now);
  return differs;
}

OSErr setting_restore_kept(const std::vector<uint8_t>& kept) {
  unpacked_setting u;
  OSErr err = unpack_into(kept.data(), kept.size(), &u);
  if (err == 0) err = commit(u, true, true);
  std::memset(u.acky, 0, sizeof u.acky);
  if (g_settings_hooks.media_update_format_info) g_settings_hooks.media_update_format_info();
  return err;
}

void setting_forget(std::vector<uint8_t>* kept) {
  if (!kept) return;
  std::fill(kept->begin(), kept->end(), uint8_t(0));
  kept->clear();
}

OSErr setting_unpack_scratch(const uint8_t* data, size_t size, setting_record* record,
                             panel_list* panels) {
  if (!data || !record || !panels) return -1;
  unpacked_setting u;
  if (unpack_into(data, size, &u) || !u.has_record) return -1;
  // The list is read through the one list reader, into the global list for the
  // moment, which then gets its own contents back.
  panel_list saved = g_panel_list;
  if (u.has_panels) {
    panel_list_load(u.panels.data(), int(u.panels.size()));
    if (u.record_was_old) panel_list_from_old();
  }
  *panels = g_panel_list;
  g_panel_list = saved;
  *record = u.record;
  return 0;
}

void settings_dispose_aux() {
  if (g_settings_hooks.qt_effects_dispose_slots) g_settings_hooks.qt_effects_dispose_slots();
  for (const auto& c : kAuxChunks) dispose(c.handle);
  std::memset(g_setting_acky, 0, sizeof g_setting_acky);
}
