/*
 * Keeps the table of installed QuickTime video compressors, answers what they can do and fits
 * settings to them. qt_codec_init scans the 'imco' components into g_qt_vcodecs; details of a
 * codec are fetched on first demand by qt_codecs_video_get_info and cached in its entry, which the
 * temporal and rate tests read. Menu positions are not list indexes: qt_codecs_build_video_menu
 * filters the list by output format and records the mapping the position lookups use, so it has to
 * run again when the list or the format changes. Further functions check a setting before
 * processing, fill the depth menu and run a codec's own settings dialog.
 */
#include "backends/quicktime/qt_codecs.h"
#include "backends/quicktime/qt_svq1.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "backends/quicktime/qt_acomp.h"
#include "engine/media.h"
#include "engine/media_depth.h"
#include "platform/quicktime/components.h"
#include "platform/quicktime/export.h"
#include "platform/toolbox/memory.h"
#include "settings/setting_pack.h"
#include "platform/toolbox/components.h"
#include "platform/toolbox/gestalt.h"
#include <initializer_list>
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "settings/settings_store.h"
#include "shell/report.h"
#include "shell/stubs.h"
#include "shell/winlayer/control.h"

qt_vcodecs_record g_qt_vcodecs;

namespace {

constexpr OSType kImco = FOUR_CC("imco");

bool in(OSType t, std::initializer_list<OSType> codes) {
  return std::find(codes.begin(), codes.end(), t) != codes.end();
}

// A null list and count 0 go together, so loops over the table find nothing after this.
void free_list() {
  delete[] g_qt_vcodecs.list;
  g_qt_vcodecs.list = nullptr;
  g_qt_vcodecs.count = 0;
}

// The new table is built aside and replaces the old one only at the end; a return of -1 leaves the
// old one in place.
OSErr build_list() {
  ComponentDescription want{kImco, 0, 0, 0, 0};
  long n = CountComponents(&want);
  if (n <= 0) return -1;
  std::vector<qt_video_codec_rec> recs;
  Component c = nullptr;
  for (long i = 0; i < n; ++i) {
    c = FindNextComponent(c, &want);
    if (!c) return -1;
    ComponentDescription cd{};
    const char* name = "";
    GetComponentInfo(c, &cd, &name);
    qt_video_codec_rec r{};
    r.type = cd.componentSubType;
    r.maker = cd.componentManufacturer;
    r.qt_ok = 1;
    // Entries start as QuickTime only. MP42 and MP43 end up with AVI and ASF but no QuickTime,
    // cvid with all three, the next group with QuickTime and AVI. SICE has none, so it shows up
    // only for formats that offered() does not filter.
    if (in(r.type, {FOUR_CC("MP42"), FOUR_CC("MP43")})) r.avi_ok = 1, r.asf_ok = 1, r.qt_ok = 0;
    else if (r.type == FOUR_CC("cvid")) r.avi_ok = 1, r.asf_ok = 1;
    else if (in(r.type, {FOUR_CC("IV32"), FOUR_CC("IV41"), FOUR_CC("IV50"), FOUR_CC("IV51"), FOUR_CC("TM20"), FOUR_CC("TM2X"), FOUR_CC("raw ")})) r.avi_ok = 1;
    else if (r.type == FOUR_CC("SICE")) r.qt_ok = 0;
    std::string text = name ? name : "";
    // Renamed before the sort, so the entry is placed under the name the menu shows.
    if (text.rfind("Avid Media Composer", 0) == 0) text = "Avid QuickTime";
    std::snprintf(r.name, sizeof r.name, "%s", text.c_str());
    recs.push_back(r);
  }
  std::stable_sort(recs.begin(), recs.end(),
                   [](const qt_video_codec_rec& a, const qt_video_codec_rec& b) { return std::strcmp(a.name, b.name) < 0; });
  free_list();
  g_qt_vcodecs.list = new qt_video_codec_rec[recs.size()];
  std::copy(recs.begin(), recs.end(), g_qt_vcodecs.list);
  g_qt_vcodecs.count = int16_t(recs.size());
  return noErr;
}

bool offered(const qt_video_codec_rec& r, int format) {
  switch (format) {
    case 1: return r.qt_ok;
    case 8: return r.asf_ok;
    case 9: return r.avi_ok;
    default: return true;
  }
}

}  // namespace

OSErr qt_codec_init() {
  // Freeing has to come before the record is reset, or the pointer to the old list would be lost.
  // A failed scan is no error here: the table is then empty and lookups find nothing.
  qt_codec_term();
  g_qt_vcodecs = qt_vcodecs_record{};
  win_process_set_status("Scanning QT video codecs...");
  build_list();
  qt_codecs_build_video_menu(0, nullptr, nullptr);
  win_process_set_status("Scanning QT audio codecs...");
  qt_acomp_init();
  return noErr;
}

void qt_codec_term() {
  qt_acomp_term();
  free_list();
}

// Each version part is one hex digit, taken from the second digit on: 0x06508000 gives 6.5.0. The
// text is empty when Gestalt does not know QuickTime.
std::string qt_codec_version_text() {
  SInt32 v = 0;
  if (Gestalt(FOUR_CC("qtim"), &v) != noErr) return {};
  char text[64];
  std::snprintf(text, sizeof text, "QuickTime version %ld.%ld.%ld\r", long((v >> 24) & 0xF), long((v >> 20) & 0xF),
                long((v >> 16) & 0xF));
  return text;
}

// Zero fields of the description match anything, so maker 0 accepts any manufacturer.
OSErr qt_codec_find_component(OSType type, OSType subtype, OSType maker) {
  ComponentDescription want{type, subtype, maker, 0, 0};
  return FindNextComponent(nullptr, &want) ? noErr : OSErr(-1);
}

// Finds the component but opens no instance, so the caller has nothing to close. *instance becomes
// null when none matches.
OSErr qt_codec_open_component(OSType type, OSType subtype, OSType maker, Component* instance) {
  ComponentDescription want{type, subtype, maker, 0, 0};
  Component c = FindNextComponent(nullptr, &want);
  if (instance) *instance = c;
  return c ? noErr : OSErr(-1);
}

// The first match wins. A miss is reported once, until a setting with another name misses too; the
// capability tests come through here and can raise the same message.
int16_t qt_codecs_video_find(OSType type, OSType maker) {
  qt_vcodecs_record& r = g_qt_vcodecs;
  for (int16_t i = 0; i < r.count; ++i)
    if (r.list[i].type == type && (maker == 0 || r.list[i].maker == maker)) return i;
  const std::string name = g_settings.curr_setting_name;
  if (name != r.warned_setting) {
    r.warned_setting = name;
    report_error(-1, "This setting specifies a video codec which is not currently installed.");
  }
  return -1;
}

OSErr qt_codecs_video_get_info(int16_t index) {
  qt_vcodecs_record& r = g_qt_vcodecs;
  if (index < 0 || index >= r.count) return -1;
  qt_video_codec_rec& c = r.list[index];
  // typeName is a Pascal string, so a nonzero length byte marks an entry whose info is loaded.
  if (c.info.typeName[0] != 0) return noErr;
  Component comp = nullptr;
  if (qt_codec_open_component(kImco, c.type, c.maker, &comp) != noErr) return -1;
  CodecInfo info{};
  if (OSErr err = GetCodecInfo(&info, c.type, comp)) return err;
  // A nameless codec gets a name of one space; with length 0 the entry would look unloaded and be
  // queried on each call.
  if (info.typeName[0] == 0) info.typeName[0] = 1, info.typeName[1] = ' ';
  c.info = info;
  // From here on a lookup with a specific maker has to match the vendor the codec reports.
  c.maker = OSType(info.vendor);
  if (c.type == FOUR_CC("SVQ1")) r.svq_version = uint32_t(GetComponentVersion(comp));
  return noErr;
}

namespace {
// The pointer leads into the table and is valid only until the list is freed or rebuilt.
const CodecInfo* info_of(OSType type, OSType maker) {
  int16_t i = qt_codecs_video_find(type, maker);
  if (i < 0 || qt_codecs_video_get_info(i) != noErr) return nullptr;
  return &g_qt_vcodecs.list[i].info;
}
}  // namespace

bool qt_codecs_does_temporal(OSType type, OSType maker) {
  const CodecInfo* i = info_of(type, maker);
  if (!i) return false;
  return type == FOUR_CC("UCOD") || (i->compressFlags & codecInfoDoesTemporal);
}

bool qt_codecs_does_rate_constrain(OSType type, OSType maker) {
  const CodecInfo* i = info_of(type, maker);
  if (!i) return false;
  return type == FOUR_CC("UCOD") || (i->compressFlags & codecInfoDoesRateConstrain);
}

namespace {
// Whether the compressor rounds 0 and the highest quality to different values.
bool honours(bool spatial) {
  // Tries 0 and 1024 on a copy of the setting. A codec that turns both into 512, say, ignores
  // quality and gives false; so does a failed query.
  setting_record s = g_curr_setting;
  auto get = [&] { return spatial ? s.spatial_quality() : s.temporal_quality(); };
  auto set = [&](uint32_t q) { spatial ? s.set_spatial_quality(q) : s.set_temporal_quality(q); };
  set(0);
  if (qt_codecs_adjust_quality(&s) != noErr) return false;
  uint32_t low = get();
  set(1024);
  if (qt_codecs_adjust_quality(&s) != noErr) return false;
  return get() != low;
}
}  // namespace

bool qt_codecs_has_spatial_quality(OSType type) {
  if (in(type, {FOUR_CC("AVRn"), FOUR_CC("IV32"), FOUR_CC("MP42"), FOUR_CC("UCOD")})) return false;
  // honours() reads g_curr_setting, so the codec is put there for the test and the whole setting
  // is restored after it.
  setting_record keep = g_curr_setting;
  g_curr_setting.set_video_codec(type);
  g_curr_setting.set_video_codec_maker(0);
  bool yes = honours(true);
  g_curr_setting = keep;
  return yes;
}

bool qt_codecs_has_temporal_quality(OSType type, OSType maker) {
  if (in(type, {FOUR_CC("AVRn"), FOUR_CC("IV32"), FOUR_CC("MP42"), FOUR_CC("UCOD")})) return false;
  // Without temporal compression there is no such quality to test. Unlike the spatial test, this
  // one keeps the given maker.
  if (!qt_codecs_does_temporal(type, maker)) return false;
  setting_record keep = g_curr_setting;
  g_curr_setting.set_video_codec(type);
  g_curr_setting.set_video_codec_maker(maker);
  bool yes = honours(false);
  g_curr_setting = keep;
  return yes;
}

bool qt_codecs_is_sorenson(OSType type) { return type == FOUR_CC("SVQ1"); }

bool qt_codecs_supports_mode(OSType type, OSType maker, int16_t mode) {
  switch (mode) {
    case 1: return qt_codecs_does_rate_constrain(type, maker);
    case 2:
    case 3:
    case 4:
      // Sorenson Video is not searched: it is handed each frame's target and meets
      // it itself, so it takes these modes when it takes custom settings.
      if (type == FOUR_CC("SVQ1")) return qt_svq1_custom_capable();
      return in(type, {FOUR_CC("jpeg"), FOUR_CC("mjpa"), FOUR_CC("mjpb"), FOUR_CC("rle "), FOUR_CC("rpza")});
    case 5:
      // Mode 5 is met by any one of the modes 1 to 4. None of these leads back to 5, so the
      // recursion goes one level deep.
      for (int16_t m : {1, 3, 2, 4})
        if (qt_codecs_supports_mode(type, maker, m)) return true;
      return false;
    default: return false;
  }
}

// Called without an image or a place for the time, GetCompressionTime serves only to adjust sq and
// tq to values the compressor supports. The setting is changed only when that succeeds.
OSErr qt_codecs_adjust_quality(setting_record* s) {
  Component comp = nullptr;
  if (qt_codec_open_component(kImco, s->video_codec(), s->video_codec_maker(), &comp) != noErr) return -1;
  CodecQ sq = s->spatial_quality(), tq = s->temporal_quality();
  OSErr err = GetCompressionTime(nullptr, nullptr, s->video_depth(), s->video_codec(), comp, &sq, &tq, nullptr);
  if (err) return err;
  s->set_spatial_quality(sq);
  s->set_temporal_quality(tq);
  return noErr;
}

OSErr qt_cdcs_vid_preflight(SInt32*) {
  if (g_time.movie_in_timescale == 0) return -1;
  setting_record& s = g_proc_setting;
  if (qt_codec_find_component(kImco, s.video_codec(), s.video_codec_maker()) != noErr) {
    report_error(-1, "Could not find the selected codec.");
    return -999;
  }
  // The fallback to mode 1 comes first, so the next test judges the mode that stays in the
  // setting. If that mode is unsupported and the submode is not 2, item (5, 18) is switched off.
  if (s.video_codec() == FOUR_CC("SVQ1") && !qt_codecs_supports_mode(s.video_codec(), s.video_codec_maker(), s.comp_mode()))
    s.set_comp_mode(1);
  if (s.comp_submode() != 2 && !qt_codecs_supports_mode(s.video_codec(), s.video_codec_maker(), s.comp_mode()))
    setting_set_enabled(5, 18, 0);
  return noErr;
}

// menu_map turns menu positions into list indexes: with entries 0, 1 and 2, and entry 1 not
// offered, it becomes {0, 2}, and position 1 means list entry 2. A popup of 0 rebuilds only this
// map. *match_pos is written only on a match, so the caller has to give it a starting value.
OSErr qt_codecs_build_video_menu(SInt32 popup, const char* match_name, int16_t* match_pos) {
  qt_vcodecs_record& r = g_qt_vcodecs;
  std::vector<std::array<char, 33>> names(size_t(r.count) + 1);
  r.menu_count = 0;
  const int format = g_curr_setting.output_format();
  for (int16_t i = 0; i < r.count && r.menu_count < int16_t(std::size(r.menu_map)); ++i) {
    if (!offered(r.list[i], format)) continue;
    std::snprintf(names[size_t(r.menu_count)].data(), 33, "%s", r.list[i].name);
    if (match_name && match_pos && std::strcmp(r.list[i].name, match_name) == 0) *match_pos = r.menu_count;
    r.menu_map[r.menu_count] = i;
    ++r.menu_count;
  }
  if (popup) return control_popup_set_items(popup, r.menu_count, reinterpret_cast<const char(*)[33]>(names.data()));
  return noErr;
}

// Searches the menu, not the list, so a codec that is installed but not offered for the output
// format also gives -1.
int16_t qt_codecs_video_menu_index(OSType type, OSType maker) {
  const qt_vcodecs_record& r = g_qt_vcodecs;
  for (int16_t p = 0; p < r.menu_count; ++p) {
    const qt_video_codec_rec& c = r.list[r.menu_map[p]];
    if (c.type == type && (maker == 0 || c.maker == maker)) return p;
  }
  qt_codecs_video_find(0, 0xFFFFFFFF);  // warns once for this setting
  return -1;
}

int16_t qt_codecs_menu_to_list(int16_t pos) {
  return pos >= 0 && pos < g_qt_vcodecs.menu_count ? g_qt_vcodecs.menu_map[pos] : int16_t(-1);
}

OSType qt_codecs_video_type_at(int16_t pos) {
  int16_t i = qt_codecs_menu_to_list(pos);
  return i < 0 ? OSType(-1) : g_qt_vcodecs.list[i].type;
}

// A position off the menu answers 0xFFFFFFFF and not 0, because the lookups take maker 0 as any
// maker.
OSType qt_codecs_video_manuf_at(int16_t pos) {
  int16_t i = qt_codecs_menu_to_list(pos);
  return i < 0 ? OSType(-1) : g_qt_vcodecs.list[i].maker;
}

OSErr qt_codecs_build_depth_menu(OSType type, OSType maker, SInt32 popup) {
  media_record& m = g_media;
  // Stays 0 until the popup is filled, so a failure there leaves no depth codes counted as valid.
  m.depth_count = 0;
  int16_t idx = -1;
  // Searching here and not through qt_codecs_video_find means that an absent codec gives an empty
  // menu without a message. The last match counts.
  for (int16_t i = 0; i < g_qt_vcodecs.count; ++i)
    if (g_qt_vcodecs.list[i].type == type && (maker == 0 || g_qt_vcodecs.list[i].maker == maker)) idx = i;
  std::vector<int16_t> codes;
  if (idx >= 0 && qt_codecs_video_get_info(idx) == noErr) {
    const int32_t f = g_qt_vcodecs.list[idx].info.formatFlags;
    // Grey codes are 32 plus the depth, and code 0 is a separator, added only between two
    // non-empty groups. Flags 0x460 give 40, 0, 24, 32; 24 precedes 32 although its flag is the
    // higher one.
    const std::pair<int32_t, int16_t> greys[] = {{0x80, 33}, {0x100, 34}, {0x200, 36}, {0x400, 40}};
    const std::pair<int32_t, int16_t> colours[] = {{0x1, 1}, {0x2, 2}, {0x4, 4}, {0x8, 8}, {0x10, 16}, {0x40, 24}, {0x20, 32}};
    for (auto [flag, code] : greys)
      if (f & flag) codes.push_back(code);
    if ((f & 0x780) && (f & 0x7f)) codes.push_back(0);
    for (auto [flag, code] : colours)
      if (f & flag) codes.push_back(code);
  }
  if (codes.size() > size_t(kDepthNames)) codes.resize(size_t(kDepthNames));
  std::vector<std::array<char, 33>> names(codes.size() + 1);
  for (size_t i = 0; i < codes.size(); ++i) {
    m.depth_codes[i] = codes[i];
    char text[64] = "-";
    if (codes[i]) media_depth_name(1, codes[i], text, sizeof text);
    std::snprintf(names[i].data(), 33, "%s", text);
  }
  if (popup)
    if (OSErr err = control_popup_set_items(popup, int16_t(codes.size()), reinterpret_cast<const char(*)[33]>(names.data()))) return err;
  m.depth_count = int16_t(codes.size());
  // A depth the codec does not offer is replaced by the last entry, which is 32 for the flags
  // 0x460.
  if (!codes.empty() && std::find(codes.begin(), codes.end(), g_curr_setting.video_depth()) == codes.end())
    g_curr_setting.set_video_depth(codes.back());
  return noErr;
}

bool qt_codec_has_options_dialog(OSType type) {
  if (type == FOUR_CC("PVEZ") || type == FOUR_CC("tmot")) return false;
  Component c = nullptr;
  if (qt_codec_open_component(FOUR_CC("imco"), type, 0, &c) != noErr) return false;
  // ComponentFunctionImplemented asks an open instance, so one is opened just for the question and
  // closed before the answer is returned.
  ComponentInstance ci = OpenComponent(c);
  if (!ci) return false;
  const bool has = ComponentFunctionImplemented(ci, kImageCodecRequestSettingsSelect) != 0;
  CloseComponent(ci);
  return has;
}

OSErr qt_codec_request_settings() {
  const setting_record& s = g_curr_setting;
  Component c = nullptr;
  if (qt_codec_open_component(FOUR_CC("imco"), s.video_codec(), s.video_codec_maker(), &c) != noErr) return -9405;
  ComponentInstance ci = OpenComponent(c);
  if (!ci) return -8973;
  // Sorenson Video's custom values go to the codec's block first and come back
  // from it after; a dialog that is not accepted leaves the setting and its
  // 'QTVc' as they were.
  if (s.video_codec() == FOUR_CC("SVQ1") && qt_svq1_custom_capable()) {
    // The block belongs to this function until qt_svq1_take_block succeeds; a failed dialog or a
    // failed take disposes of it here.
    Handle block = qt_svq1_make_block(s, false);
    if (!block) {
      CloseComponent(ci);
      return -1;
    }
    const ComponentResult r = ImageCodecRequestSettings(ci, block, nullptr, nullptr);
    CloseComponent(ci);
    if (r != noErr) {
      DisposeHandle(block);
      return OSErr(r);
    }
    const OSErr err = qt_svq1_take_block(block);
    if (err) DisposeHandle(block);
    return err;
  }
  // A fresh handle is the setting's only when the user accepts: a cancelled
  // dialog leaves the setting as it was.
  Handle settings = g_setting_qtvc;
  // fresh settles ownership below: a handle that was already there stays with the setting whatever
  // the dialog returns.
  const bool fresh = !settings;
  if (fresh && !(settings = NewHandle(0))) {
    CloseComponent(ci);
    return -1;
  }
  ComponentResult r = ImageCodecRequestSettings(ci, settings, nullptr, nullptr);
  CloseComponent(ci);
  if (fresh) {
    if (r == noErr)
      g_setting_qtvc = settings;
    else
      DisposeHandle(settings);
  }
  return OSErr(r);
}
