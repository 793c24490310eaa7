// The export component inventory, the cached instance, the selected exporter's
// options, the panels that apply to it, its preflight, options dialog and depth menu.
#include "backends/quicktime/export/qt_export.h"
#include "settings/ui/panel_groups.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "backends/quicktime/export/qtx_mpeg.h"
#include "backends/quicktime/qt_media.h"
#include "backends/quicktime/qclp.h"
#include "engine/media.h"
#include "engine/media_depth.h"
#include "engine/windows/win_process.h"
#include "platform/quicktime/export.h"
#include "platform/toolbox/gestalt.h"
#include "processing/video/vid_size.h"
#include "processing/video/video_fade.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "shell/alert.h"
#include "shell/report.h"
#include "shell/trace.h"
#include "shell/winlayer/control.h"

// These four globals are the state shared by the functions below, and qt_export_init resets them
// all. The table lists the exporters and its current index marks the selected one, the cache holds
// the single open instance, and the options record what that exporter can do.
// qt_export_check_options must run after a change of exporter, because the panels and the
// preflight read the options it leaves here.
export_components g_export_components;
export_cache g_export_cache;
export_options g_export_options;
export_job g_export_job;

namespace {

// Returns 0 when QuickTime is absent, so the version tests below fail without a separate check.
SInt32 qt_version() {
  SInt32 v = 0;
  return Gestalt(FOUR_CC("qtim"), &v) == noErr ? v : 0;
}
// The major version sits in the top byte, so 3.0 reads as 0x03000000 and later versions compare
// higher.
bool qt3() { return UInt32(qt_version()) >= 0x03000000u; }
bool qt4() { return UInt32(qt_version()) >= 0x04000000u; }

SInt16 fail(SInt16 code, const char* text) {
  report_error(code, text);
  return kErrAlreadyReported;
}

// Gives null for an empty table or an index outside it, so callers must test the result.
const export_record* current_record() {
  const export_components& t = g_export_components;
  return t.count > 0 && t.current >= 0 && UInt32(t.current) < t.count ? &t.records[t.current] : nullptr;
}

}  // namespace

// A null setting gives 0, here and in the manufacturer lookup.
OSType qt_export_subtype(const setting_record* s) { return s ? s->export_subtype() : 0; }
OSType qt_export_manufacturer(const setting_record* s) { return s ? s->export_manufacturer() : 0; }
// Needs output format 6 as well as both codes, because a setting may still hold exporter codes
// while another format is chosen.
Boolean qt_export_is_mpeg(const setting_record* s) {
  return s && s->output_format() == 6 && s->export_subtype() == FOUR_CC("MPEG") &&
         s->export_manufacturer() == FOUR_CC("MPRt");
}
Boolean qt_export_is_mp3(const setting_record* s) {
  return s && s->output_format() == 6 && s->export_subtype() == FOUR_CC("Mp3 ") &&
         s->export_manufacturer() == FOUR_CC("soun");
}

// The codes are compared exactly, including case and trailing blanks, which is why 'PNG ' and 'png
// ' are both listed.
Boolean qt_export_is_still_subtype(OSType t) {
  static const OSType kStills[] = {FOUR_CC("BMP "), FOUR_CC("BMPf"), FOUR_CC("GIF "), FOUR_CC("GIFf"),
                                   FOUR_CC("PIC "), FOUR_CC("PICT"), FOUR_CC("PNG "), FOUR_CC("PNGf"),
                                   FOUR_CC("bmp "), FOUR_CC("gif "), FOUR_CC("pic "), FOUR_CC("png ")};
  return std::find(std::begin(kStills), std::end(kStills), t) != std::end(kStills);
}

// Decides whether an exporter is offered. Later tests override earlier ones: 'MooV' passes only
// with manufacturer 'hint', and the manufacturers 'musi' and 'text' are refused whatever the
// subtype.
Boolean qt_export_accept(OSType subtype, OSType manufacturer) {
  bool listed = true;
  if (subtype == FOUR_CC("PICT") || subtype == FOUR_CC("VfW ") || subtype == FOUR_CC("musi")) listed = false;
  if (subtype == FOUR_CC("MooV")) listed = manufacturer == FOUR_CC("hint");
  if (manufacturer == FOUR_CC("musi") || manufacturer == FOUR_CC("text")) listed = false;
  return listed;
}

// Scans the installed exporters once and fills the table. Components without a name are skipped,
// and so are those qt_export_accept refuses.
SInt16 qt_export_init() {
  g_export_components = export_components{};
  g_export_cache = export_cache{};
  g_export_options = export_options{};
  g_export_job = export_job{};
  // The video fades end the MPEG exporter's fade-out early.
  g_vfade_export_is_mpeg = [](const setting_record* s) -> bool { return qt_export_is_mpeg(s); };
  // Success with an empty table: without QuickTime 3 there is nothing to list, and
  // qt_export_check_options stops early on a count of 0.
  if (!qt3()) return 0;
  win_process_set_status("Scanning QuickTime export components...");
  // The flag is given as both value and mask, so only components that can export to files match.
  const ComponentDescription want{MovieExportType, 0, 0, canMovieExportFiles, canMovieExportFiles};
  const long n = CountComponents(&want);
  Component c = nullptr;
  export_components& t = g_export_components;
  for (long i = 0; i < n; ++i) {
    // The search continues from the previous component. Running out before the count is reached is
    // treated as an error.
    c = FindNextComponent(c, &want);
    if (!c) return -1;
    ComponentDescription cd{};
    const char* name = nullptr;
    if (GetComponentInfo(c, &cd, &name) != noErr || !name || !*name) continue;
    const OSType sub = cd.componentSubType, maker = cd.componentManufacturer;
    if (sub == FOUR_CC("MPEG") && maker == FOUR_CC("MPRt")) {
      export_record* have = nullptr;
      for (UInt32 k = 0; k < t.count; ++k)
        if (t.records[k].subtype == sub && t.records[k].manufacturer == maker) have = &t.records[k];
      // Several components can share this pair of codes. If one is already listed, the plain
      // variant is dropped and the PRO variant overwrites the existing record, so the list shows
      // one row whichever of the two comes first.
      if (have && std::strcmp(name, "HEURIS MPEG") == 0) continue;
      if (have && std::strcmp(name, "HEURIS MPEG PRO") == 0) {
        have->flags = cd.componentFlags;
        std::snprintf(have->name, sizeof have->name, "%.30s", name);
        continue;
      }
    }
    // The DV exporter is listed only from QuickTime 4 on.
    if (sub == FOUR_CC("dvc!") && maker == FOUR_CC("appl") && !qt4()) continue;
    if (sub == FOUR_CC("grex") && maker == FOUR_CC("appl")) continue;
    if (!qt_export_accept(sub, maker)) continue;
    // The table holds 30; further exporters are not listed.
    if (t.count >= UInt32(kExportMaxComponents)) break;
    export_record& r = t.records[t.count++];
    r.subtype = sub;
    r.manufacturer = maker;
    r.flags = cd.componentFlags;
    // Names are cut to 30 characters.
    std::snprintf(r.name, sizeof r.name, "%.30s", name);
  }
  // The output-format pop-up lists the exporters after the program's own formats.
  win_set_format_rows_init();
  // The MPEG engine is loaded now, so that the first job does not wait for it.
  win_process_set_status("Loading MPEG...");
  ComponentInstance mpeg = nullptr;
  // The result is ignored, so start-up succeeds without this exporter too. An opened instance
  // stays in the cache, and a first request for the same pair gets it at once.
  qtx_open_cd(FOUR_CC("MPEG"), FOUR_CC("MPRt"), &mpeg, 0);
  win_process_set_status("");
  return 0;
}

void qt_export_shutdown() { qtx_close_cd(); }

void qt_export_format_rows() {
  for (UInt32 i = 0; i < g_export_components.count; ++i) {
    const export_record& r = g_export_components.records[i];
    // Stops at the first row that is not taken.
    if (!win_set_format_rows_add(r.subtype, r.manufacturer, r.name)) break;
  }
}

// Looks up the current setting's exporter by subtype alone, and the first match wins. With no
// match, out holds an empty string and the result is -1.
SInt16 qt_export_get_name(char* out) {
  if (out) out[0] = 0;
  const OSType sub = g_curr_setting.export_subtype();
  for (UInt32 i = 0; i < g_export_components.count; ++i)
    if (g_export_components.records[i].subtype == sub) {
      if (out) std::strcpy(out, g_export_components.records[i].name);
      return 0;
    }
  return -1;
}

// Hands out the cached instance, opening it only when the pair of codes changes. The cache keeps
// ownership, so callers must not close what they get.
SInt16 qtx_open_cd(OSType subtype, OSType manufacturer, ComponentInstance* out, Boolean report) {
  if (out) *out = nullptr;
  if (!qt3()) return -1;
  export_cache& c = g_export_cache;
  if (c.instance && c.subtype == subtype && c.manufacturer == manufacturer) {
    if (out) *out = c.instance;
    return 0;
  }
  // The old instance is closed before the new one is opened. A pointer kept from an earlier call
  // with other codes is dead from here on.
  qtx_close_cd();
  const ComponentDescription want{MovieExportType, subtype, manufacturer, 0, 0};
  ComponentInstance ci = OpenComponent(FindNextComponent(nullptr, &want));
  // No message is shown here. With report set the caller gets -1, otherwise the code for an error
  // that needs no further message.
  if (!ci) return report ? SInt16(-1) : SInt16(kErrAlreadyReported);
  c = export_cache{ci, subtype, manufacturer};
  // The defaults are set once per opening; a cached instance keeps whatever has been set on it
  // since.
  if (subtype == FOUR_CC("Mp3 ") && manufacturer == FOUR_CC("soun")) qtx_mp3_set_defaults(ci);
  if (out) *out = ci;
  return 0;
}

void qtx_close_cd() {
  if (g_export_cache.instance) CloseComponent(g_export_cache.instance);
  // Clearing the codes together with the instance keeps a later request from matching a closed
  // one.
  g_export_cache = export_cache{};
}

SInt16 qt_export_open_for_setting(const setting_record* s, ComponentInstance* out) {
  return qtx_open_cd(qt_export_subtype(s), qt_export_manufacturer(s), out, 1);
}

// Stores the exporter's file name extension in the shared options. An exporter that offers none
// leaves an empty text, which is not an error.
SInt16 qt_export_get_extension(ComponentInstance instance) {
  if (!instance) return -1;
  char* text = g_export_options.extension;
  text[0] = 0;
  OSType ext = 0;
  if (MovieExportGetFileNameExtension(instance, &ext) != noErr) return 0;
  // Depends on the table's current index, so qt_export_check_options selects the record before it
  // reads the options.
  const export_record* r = current_record();
  if (ext == 0 && r && r->subtype == FOUR_CC("snd ")) ext = FOUR_CC("snd ");
  if (ext == 0) return 0;
  text[0] = '.';
  // Unpacks the four-character code from its highest byte down. 'snd ' becomes ".snd " and is then
  // cut at the blank to ".snd".
  for (int i = 0; i < 4; ++i) text[1 + i] = char((ext >> (24 - 8 * i)) & 0xff);
  text[5] = 0;
  if (char* blank = std::strchr(text, ' ')) *blank = 0;
  return 0;
}

// Copies the text left by the last qt_export_get_extension. The buffer must hold six bytes: the
// dot, four characters and the terminator.
void qt_export_extension(char* out) {
  if (out) std::strcpy(out, g_export_options.extension);
}

// --- options ---

namespace {

// Translates one settings atom type into option flags. It only switches flags on, so the result
// for a whole container is the sum of its atoms, and unknown types change nothing.
void set_flags_for(OSType type, OSType subtype) {
  export_options& o = g_export_options;
  // BMPf carries timing atoms too, but for it they only mark video as present and offer no frame
  // rate, key frame or data rate choice.
  const bool bmp = subtype == FOUR_CC("BMPf");
  switch (type) {
    case FOUR_CC("ssrt"): o.audio = o.sample_rate = true; break;
    case FOUR_CC("ssss"): o.audio = o.sample_size = true; break;
    case FOUR_CC("sscc"): o.audio = o.channel_count = true; break;
    case FOUR_CC("ssct"):
      o.audio = true;
      // WAVE gets no choice of compression, as the preflight sets its codec from the sample size.
      if (subtype != FOUR_CC("WAVE")) o.audio_compression = true;
      break;
    case FOUR_CC("lock"): o.audio = o.dv_locked_audio = true; break;
    case FOUR_CC("soun"): o.audio = true; break;
    case FOUR_CC("Tabr"): o.audio = o.audio_bit_rate = true; break;
    case FOUR_CC("mp3 "): o.audio = o.sample_rate = o.channel_count = o.audio_bit_rate = true; break;
    case FOUR_CC("wdth"): o.video = o.width = true; break;
    case FOUR_CC("hegt"): o.video = o.height = true; break;
    case FOUR_CC("sptl"): o.video = o.spatial_q = o.video_compression = o.depth = true; break;
    case FOUR_CC("tprl"):
      o.video = true;
      if (!bmp) o.temporal_q = o.frame_rate = o.key_frames = true;
      break;
    case FOUR_CC("drat"):
      o.video = true;
      if (!bmp) o.frame_rate = o.data_rate = true;
      break;
    case FOUR_CC("clut"): o.video = o.ctable = true; break;
    case FOUR_CC("ksim"): o.video = o.force_keys = true; break;
    case FOUR_CC("ctyl"): o.video = o.video_compression = true; break;
    case FOUR_CC("cflg"): o.video = o.flags = true; break;
    case FOUR_CC("dvcv"): o.video = o.dv_video_format = true; break;
    case FOUR_CC("fps "): case FOUR_CC("ftyp"): case FOUR_CC("iflt"): case FOUR_CC("vide"): o.video = true; break;
    case FOUR_CC("Mpbl"): case FOUR_CC("Mpei"): o.mpeg_encoding = true; break;
    case FOUR_CC("Mpmp"): o.mpeg_mp = true; break;
    case FOUR_CC("Mpvb"): o.mpeg_vb = true; break;
    case FOUR_CC("Mptr"): o.mpeg_tr = true; break;
    default: break;
  }
}

void trace_options() {
  const export_options& o = g_export_options;
  trace_msg("qt_export_check_options\r");
  trace_msg("VIDEO\r");
  const std::pair<bool, const char*> video[] = {
      {o.height, "height\r"},         {o.width, "width\r"},           {o.spatial_q, "spatial_q\r"},
      {o.temporal_q, "temporal_q\r"}, {o.data_rate, "data_rate\r"},   {o.ctable, "ctable\r"},
      {o.frame_rate, "frame_rate\r"}, {o.force_keys, "force_keys\r"}, {o.video_compression, "compression\r"},
      {o.flags, "flags\r"},           {o.dv_video_format, "dv_video_format\r"}};
  for (auto [on, text] : video)
    if (on) trace_msg(text);
  trace_msg("AUDIO\r");
  const std::pair<bool, const char*> audio[] = {{o.sample_rate, "sample_rate\r"},
                                                {o.sample_size, "sample_size\r"},
                                                {o.channel_count, "channel_count\r"},
                                                {o.audio_compression, "compression\r"},
                                                {o.dv_locked_audio, "dv_locked_audio\r"}};
  for (auto [on, text] : audio)
    if (on) trace_msg(text);
}

}  // namespace

// Walks the container depth first and passes each atom's type to set_flags_for. The first error
// ends the whole walk.
SInt16 qt_export_scan_option_atoms(QTAtomContainer c, QTAtom parent) {
  QTAtom child = 0;
  const OSType subtype = g_curr_setting.export_subtype();
  // child is both the position to continue from and the result, so it must not be changed inside
  // the loop.
  while (QTNextChildAnyType(c, parent, child, &child) == noErr && child) {
    QTAtomType type = 0;
    if (OSErr err = QTGetAtomTypeAndID(c, child, &type, nullptr)) return err;
    int32_t n = 0;
    Ptr data = nullptr;
    // A parent atom holds no data of its own, but its type names what it groups.
    if (QTGetAtomDataPtr(c, child, &n, &data) == noErr || QTCountChildrenOfType(c, child, 0) > 0)
      set_flags_for(type, subtype);
    if (SInt16 err = qt_export_scan_option_atoms(c, child)) return err;
  }
  return 0;
}

// Adds flags to the shared options without clearing them first, so it counts on
// qt_export_check_options having emptied them.
SInt16 qt_export_read_options(ComponentInstance instance) {
  qt_export_get_extension(instance);
  export_options& o = g_export_options;
  // For MP3 the flags are fixed and the exporter's settings are not read.
  if (qt_export_is_mp3(&g_curr_setting)) {
    o.audio = o.channel_count = o.sample_rate = o.audio_bit_rate = true;
    return 0;
  }
  QTAtomContainer c = nullptr;
  if (OSErr err = MovieExportGetSettingsAsAtomContainer(instance, &c)) return err;
  const SInt16 err = qt_export_scan_option_atoms(c, kParentAtomIsContainer);
  QTDisposeAtomContainer(c);
  if (err) return err;
  const OSType sub = g_curr_setting.export_subtype();
  // These corrections come after the scan because they overrule what the atoms announced.
  if (sub == FOUR_CC("ULAW") || sub == FOUR_CC("WAVE")) o.sample_size = true;
  if (sub == FOUR_CC("BMPf")) o.video_compression = o.spatial_q = false;
  if (sub == FOUR_CC("MPEG")) {
    o.temporal_q = o.spatial_q = o.key_frames = false;
    // Stream type 2 has no video and type 1 has no audio, so the panels of the absent half
    // disappear.
    if (g_curr_setting.mpeg_stream_type() == 2) o.video = false;
    if (g_curr_setting.mpeg_stream_type() == 1) o.audio = false;
  }
  return 0;
}

// Selects the table record for the current setting, opens its exporter and rebuilds the options
// from it. It then passes the outcome to g_media and to both settings records.
SInt16 qt_export_check_options() {
  export_options& o = g_export_options;
  {
    const export_options keep = o;
    o = export_options{};
    // These three flags and the extension survive the reset, while the others start again from
    // false.
    o.mpeg_mp = keep.mpeg_mp;
    o.mpeg_vb = keep.mpeg_vb;
    o.mpeg_tr = keep.mpeg_tr;
    std::memcpy(o.extension, keep.extension, sizeof o.extension);
  }
  if (g_export_components.count == 0) return 0;
  const OSType sub = g_curr_setting.export_subtype(), maker = g_curr_setting.export_manufacturer();
  export_components& t = g_export_components;
  t.current = 0;
  for (UInt32 i = 0; i < t.count; ++i) {
    const export_record& r = t.records[i];
    // An exact match on both codes wins. With manufacturer 0, a matching subtype counts only while
    // current is still 0: with matches at records 3 and 5, record 3 stays. Without a match record
    // 0 remains selected.
    if (r.subtype == sub && (r.manufacturer == maker || (maker == 0 && t.current == 0))) t.current = SInt16(i);
  }
  ComponentInstance ci = nullptr;
  if (SInt16 err = qt_export_open_for_setting(&g_curr_setting, &ci)) return err;
  if (SInt16 err = qt_export_read_options(ci)) return err;
  trace_options();
  g_media.fmt_audio = o.audio;
  g_media.fmt_video = o.video;
  g_media.fmt_still = qt_export_is_still_subtype(sub);
  const export_record* r = current_record();
  // The flag is set for exporters that can take their frames from procedures and for still
  // formats. It goes into both records, so that the panels and the job work from the same value.
  const UInt8 image = (r && (r->flags & canMovieExportFromProcedures)) || g_media.fmt_still ? 1 : 0;
  g_curr_setting.set_export_image_flag(image);
  g_proc_setting.set_export_image_flag(image);
  return 0;
}

Boolean qt_export_panel_enabled(UInt8 group, UInt8 panel) {
  const export_options& o = g_export_options;
  const bool P = g_curr_setting.export_image_flag() != 0;
  const bool I = g_media.fmt_still != 0;
  const bool V = o.video, A = o.audio;
  const OSType sub = g_curr_setting.export_subtype();
  const bool mp3 = qt_export_is_mp3(&g_curr_setting);
  switch (group) {
    case 1: case 11: return true;
    case 2: case 6: case 7: case 10: return false;
    case 4: return V && P;
    case 9: return !I && (V || A) && P;
    case 3:
      if (!V) return false;
      switch (panel) {
        case 1: case 5: case 6: case 7: case 9: case 10: case 11: return P;
        // With the image flag set, DV alone loses this panel, because the preflight fixes its
        // frame size. Without the flag the exporter must offer a width or height itself.
        case 2: return P ? sub != FOUR_CC("dvc!") : (o.width || o.height);
        case 12: return (P || I) && sub != FOUR_CC("MPEG");
        case 13: return P && !I;
        case 14: return I && P;
        case 15: return o.dv_video_format;
        default: return false;
      }
    case 5:
      if (!V) return false;
      switch (panel) {
        case 2: return o.video_compression;
        case 3: return o.depth;
        case 4: return o.spatial_q;
        case 5: return o.temporal_q;
        case 8: return o.frame_rate;
        case 20: return o.key_frames;
        case 21: return o.data_rate;
        case 23: case 24: case 25: return o.mpeg_encoding;
        default: return false;
      }
    case 8:
      if (I || !A) return false;
      switch (panel) {
        case 2: return o.audio_compression;
        case 3: return o.sample_rate;
        case 4: return o.sample_size;
        case 5: return o.audio_bit_rate;
        case 6: return o.channel_count;
        case 9: return mp3;
        case 18: return o.dv_locked_audio;
        // MP3 keeps these panels even when the image flag is off.
        case 20: case 21: case 23: case 24: case 25: case 26: case 27: case 28: case 29: return P || mp3;
        default: return false;
      }
    default: return false;
  }
}

// A group is shown when at least one of its panels applies. The limits are upper bounds for the
// panel numbers, and numbers without a case simply answer false.
Boolean qt_export_group_enabled(UInt8 group) {
  int last = 0;
  switch (group) {
    case 1: case 11: return true;
    case 3: last = 16; break;
    case 4: last = 8; break;
    case 5: last = 34; break;
    case 8: last = 30; break;
    case 9: last = 5; break;
    default: return false;
  }
  for (int panel = 1; panel <= last; ++panel)
    if (qt_export_panel_enabled(group, UInt8(panel))) return true;
  return false;
}

// Adjusts g_proc_setting to what the exporter accepts, just before processing, and returns the
// bits of one frame. A frame of 720 x 480 at 32 bits gives 11059200.
SInt16 qt_export_preflight(SInt32* bits) {
  if (bits) *bits = 0;
  if (!qt3()) return fail(-1, "QuickTime 3 is required to process this format (uses QT Export)");
  setting_record& s = g_proc_setting;
  const export_options& o = g_export_options;
  if (!g_media.fmt_still) setting_set_enabled(3, 12, 0);
  // Choices the exporter doesn't offer are neutralised before the switch, so that a format's own
  // case can still set another value.
  if (!o.audio_compression) s.set_audio_codec(FOUR_CC("NONE"));
  if (!o.depth) s.set_video_depth(32);
  switch (s.export_subtype()) {
    case FOUR_CC("dvc!"): {
      // Sound tracks with DV need QuickTime 4, so the job ends here with an alert on older
      // versions.
      if (!qt4() && setting_enabled(2, 3)) {
        alert_info("To use the DV format with sound tracks, you need to upgrade to QuickTime 4");
        return -1;
      }
      if (!g_media.has_video) return fail(-1, "The DV format does not support audio-only files.");
      // The DV encoder writes only the two broadcast frame sizes.
      if (s.video_standard() == 3)
        return fail(-1, "The DV format takes only NTSC (720 x 480) or PAL (720 x 576) frames; "
                        "this setting asks for 160 x 120.");
      const bool pal = s.video_standard() == 2;
      // Point takes the vertical value first, so {480, 720} is 720 wide and 480 high.
      s.set_stored_size(pal ? Point{576, 720} : Point{480, 720});
      s.set_output_size(s.stored_size());
      // Frame rates are stored in ten-thousandths: 299700 is 29.97 and 250000 is 25 frames per
      // second.
      s.set_video_frame_rate(pal ? 250000 : 299700);
      // DV carries 48, 44.1 and 32 kHz sound: the setting's rate stays when it is one
      // of those (the DV built-ins ask 48 kHz), any other becomes 44.1 kHz.
      const UInt32 hz = s.audio_rate() >> 16;
      // The rate is 16.16 fixed point. 44100 << 16 is 2890137600, too large for a signed 32-bit
      // number, hence the unsigned constant. A setting of 22050 Hz ends up as 44100.
      if (hz != 48000 && hz != 44100 && hz != 32000) s.set_audio_rate(44100u << 16);
      s.set_audio_sample_size(16);
      s.set_audio_stereo(1);
      s.set_audio_codec(FOUR_CC("NONE"));
      s.set_size_mode(2);
      // The size mode is written to the current setting too, which keeps it in step with the
      // record being processed.
      g_curr_setting.set_size_mode(2);
      s.set_scale_method(3);
      setting_set_enabled(3, 2, 1);
      break;
    }
    // WAVE files hold 16-bit samples in little-endian order, which is 'sowt', and 8-bit samples
    // unsigned, which is 'raw '.
    case FOUR_CC("WAVE"): s.set_audio_codec(s.audio_sample_size() == 16 ? FOUR_CC("sowt") : FOUR_CC("raw ")); break;
    case FOUR_CC("MPEG"):
      if (SInt16 err = qtx_mpeg_preflight()) return err;
      break;
    case FOUR_CC("grex"): setting_set_enabled(1, 5, 0); break;
    case FOUR_CC("AIFF"): {
      // Read from the current setting because the codec in g_proc_setting may have been replaced
      // by 'NONE' above.
      const OSType codec = g_curr_setting.audio_codec();
      // QDesign Music takes the setting's bit rate through the exporter's sound
      // settings; its own settings stay as they are.
      if (codec == FOUR_CC("Qclp")) {
        g_setting_qtac_codec = FOUR_CC("Qclp");
        qclp_make_settings_atom(g_curr_setting, &g_setting_qtac);
      }
      break;
    }
    default: break;
  }
  Point size{};
  // Measured after the switch, so a size forced by the format is the one that counts.
  vid_get_stored_size(&s, &size);
  if (bits) *bits = SInt32(size.h) * SInt32(size.v) * SInt32(s.video_depth());
  return 0;
}

// Does nothing when there is no container. If disposal fails, the pointer is kept and the error
// returned.
SInt16 qt_export_clear_settings() {
  if (!g_setting_qtex) return 0;
  if (OSErr err = QTDisposeAtomContainer(g_setting_qtex)) return err;
  g_setting_qtex = nullptr;
  return 0;
}

// Loads the setting into the exporter, shows the exporter's own dialog and reads the result back
// into the setting. g_setting_qtex holds the exporter's settings between calls.
SInt16 qt_export_options_dialog() {
  ComponentInstance ci = nullptr;
  if (SInt16 err = qt_export_open_for_setting(&g_curr_setting, &ci)) return err;
  setting_record& s = g_curr_setting;
  // The first use starts from the exporter's own current settings, and later calls go on with the
  // container already held.
  if (!g_setting_qtex) {
    QTAtomContainer c = nullptr;
    if (OSErr err = MovieExportGetSettingsAsAtomContainer(ci, &c)) return err;
    if (!c) return -1;
    g_setting_qtex = c;
  }
  // The setting's values are written into the container before the exporter receives it. For WAVE,
  // or when that translation fails, the exporter keeps its present state.
  if (qt_export_setting_to_atoms(&s, ci, g_setting_qtex, kParentAtomIsContainer) == 0 &&
      s.export_subtype() != FOUR_CC("WAVE"))
    MovieExportSetSettingsFromAtomContainer(ci, g_setting_qtex);
  Movie source = g_qt_src.movie;
  Boolean canceled = 0;
  // Without a source movie the dialog still needs a length, so 100 is used.
  const TimeValue duration = source ? GetMovieDuration(source) : 100;
  if (OSErr err = MovieExportDoUserDialog(ci, source, nullptr, 0, duration, &canceled))
    return fail(-1, "Unable to access this export component's options dialog.");
  if (canceled) {
    // Cancelling also asks the job to stop. The stored container is left as it was.
    g_export_job.stop_requested = 1;
  } else {
    QTAtomContainer fresh = nullptr;
    if (MovieExportGetSettingsAsAtomContainer(ci, &fresh) == noErr && fresh) {
      // The old container is given up only once a new one has been read, so a failed read keeps
      // the former settings.
      QTDisposeAtomContainer(g_setting_qtex);
      g_setting_qtex = fresh;
      qt_export_atoms_to_setting(&s, g_setting_qtex, kParentAtomIsContainer);
    }
  }
  // Runs after a cancel as well. The size and rate follow the video standard, whatever the dialog
  // returned.
  if (s.export_subtype() == FOUR_CC("dvc!")) {
    switch (s.video_standard()) {
      case 2: s.set_stored_size(Point{576, 720}); s.set_video_frame_rate(250000); break;
      case 3: s.set_stored_size(Point{120, 160}); s.set_video_frame_rate(300000); break;
      default: s.set_stored_size(Point{480, 720}); s.set_video_frame_rate(299700); break;
    }
    s.set_output_size(s.stored_size());
  }
  if (qt_export_is_mpeg(&s)) {
    // MPEG gets the same panel and size mode that the preflight sets for DV, here on the current
    // setting.
    setting_set_enabled(3, 2, 1);
    s.set_size_mode(2);
  }
  return 0;
}

// Fills the depth pop-up for the current exporter and keeps the codes in the same order in
// g_media, so that a row number leads to its depth.
void qt_export_depth_menu(SInt32 popup) {
  media_record& m = g_media;
  std::vector<SInt16> codes;
  if (g_curr_setting.export_subtype() == FOUR_CC("BMPf"))
    codes = {40, 0, 4, 8, 24};
  else
    codes = {8, 24};
  std::vector<std::array<char, 33>> names(codes.size() + 1);
  for (size_t i = 0; i < codes.size(); ++i) {
    m.depth_codes[i] = codes[i];
    char text[64] = "-";
    // Code 0 has no depth name and keeps the text "-", which serves as a separator row.
    if (codes[i]) media_depth_name(1, codes[i], text, sizeof text);
    std::snprintf(names[i].data(), 33, "%s", text);
  }
  // A popup of 0 skips the control and only updates the stored codes. If the control refuses the
  // items, the depth count and the setting stay unchanged.
  if (popup && control_popup_set_items(popup, SInt16(codes.size()), reinterpret_cast<const char(*)[33]>(names.data())))
    return;
  m.depth_count = SInt16(codes.size());
  // A depth missing from the menu is replaced by the last code, which is 24 in both lists: a
  // setting of 32 becomes 24.
  if (std::find(codes.begin(), codes.end(), g_curr_setting.video_depth()) == codes.end())
    g_curr_setting.set_video_depth(codes.back());
}
