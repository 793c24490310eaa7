/*
 * Builds the built-in settings and saves them by group and name. Most come from tables: a writer
 * starts from set_curr_deflt, applies a base for the format where there is one, overlays the row's
 * cells on g_curr_setting and calls save. The current setting is therefore the shared work area,
 * and whatever it held before is lost. The writers take no arguments and return nothing, so the
 * repair flag and the first failure travel through g_writing, which write_builtins sets up, reads
 * and clears around a run. The entry points at the end choose which writers run.
 */
#include "settings/deflt.h"

#include <cstring>
#include <initializer_list>
#include <string>

#include "backends/quicktime/qclp.h"
#include "backends/quicktime/qt_acomp.h"
#include "platform/toolbox/memory.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "settings/settings_group.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "shell/prefs.h"
#include "shell/report.h"

namespace {

// Sample rates are 16.16 fixed point, with whole hertz in the upper half: 22050 becomes
// 1445068800. The type must stay unsigned, since 44100 shifted this way no longer fits a signed
// 32-bit value.
constexpr uint32_t hz(uint32_t v) { return v << 16; }
// Frames per second as dec4.
constexpr int32_t fps(double f) { return int32_t(f * 10000.0 + 0.5); }
// Point holds the vertical value first, so the arguments are exchanged here and the tables can be
// written as width, height.
constexpr Point size_of(int width, int height) { return Point{int16_t(height), int16_t(width)}; }

setting_record& cur() { return g_curr_setting; }

// The values of a fresh setting, for the table cells that ask for the default.
const setting_record& dflt() {
  // Built once, on the first call, in a record of its own, so edits to g_curr_setting never change
  // what the tables fall back on.
  static const setting_record d = [] {
    setting_record r;
    setting_record_defaults(r);
    return r;
  }();
  return d;
}

template <typename T>
T or_default(T value, T fallback) {
  // Zero is the marker for an empty cell, so a table cannot ask for a real 0 through this helper.
  return value ? value : fallback;
}
// One non-zero coordinate is enough to keep the whole value; the two are not defaulted separately.
Point or_default(Point value, Point fallback) { return value.v || value.h ? value : fallback; }

struct panel_switch {
  uint8_t group, panel, on;
};
constexpr panel_switch on(uint8_t group, uint8_t panel) { return {group, panel, 1}; }
constexpr panel_switch off(uint8_t group, uint8_t panel) { return {group, panel, 0}; }

// Switches are applied in list order, so a later entry for the same panel wins.
void panels(std::initializer_list<panel_switch> list) {
  for (const auto& p : list) setting_set_enabled(p.group, p.panel, p.on);
}

// The writing of a series of built-ins: repairing only, and what failed.
struct builtin_writing {
  // Handed to settings_save_in_group by save for each built-in of the run.
  bool repair_only = false;
  OSErr first_error = noErr;
};
// A global because the writers are plain function pointers without parameters. It means something
// only while write_builtins is running.
builtin_writing g_writing;

// The names are copied into local buffers of 256 bytes; strncpy adds no terminator when the source
// fills the space, hence the explicit zero. A name longer than 255 bytes is cut.
void save(const char* group, const char* name) {
  char g[256], n[256];
  std::strncpy(g, group, sizeof g - 1);
  g[sizeof g - 1] = 0;
  std::strncpy(n, name, sizeof n - 1);
  n[sizeof n - 1] = 0;
  OSErr err = settings_save_in_group(g, n, g_writing.repair_only);
  // Keeps the first failure and lets the later built-ins go on. An error already shown to the user
  // is not recorded, so write_builtins does not report it a second time.
  if (err && err != kErrAlreadyReported && g_writing.first_error == noErr) g_writing.first_error = err;
}

// The PureVoice codec settings go with the setting as its 'QTAc' chunk.
void purevoice_settings() {
  // The codec tag is set only when the atom was made, so a failure leaves the tag as it was.
  if (qclp_make_settings_atom(g_curr_setting, &g_setting_qtac) == noErr)
    g_setting_qtac_codec = FOUR_CC("Qclp");
}

// --- the Sorenson web, streaming and web-audio settings ---

enum qt_column : uint16_t {
  // One bit per column, combined into qt_group.columns. A cell whose bit is missing is ignored,
  // whatever it holds.
  kSpeed = 1 << 0,
  kQuality = 1 << 1,
  kSize = 1 << 2,
  kResolution = 1 << 3,
  kAudioCodec = 1 << 4,
  kAudioRate = 1 << 5,
  kStereo = 1 << 6,
  kAudioBits = 1 << 7,
  kQclpRate = 1 << 8,
  kVideoRate = 1 << 9,
  kFrameRate = 1 << 10,
  kKeyInterval = 1 << 11,
};

// One row of a table; a zero cell means the default value. Only the columns of
// the group's table are written.
struct qt_row {
  const char* name;
  // Makes write_qt_group add the PureVoice atom before saving; the codec itself still comes from
  // audio_codec.
  bool purevoice;
  uint32_t speed, quality;
  Point size;
  uint8_t resolution;
  OSType audio_codec;
  // Whole hertz, converted by hz when written; the record itself holds 16.16.
  uint32_t audio_rate_hz;
  // The exception to the zero rule: where the column is used, 0 is written as it stands and means
  // mono, not the default.
  uint8_t stereo;
  uint32_t audio_bits;
  int16_t qclp_rate;
  uint32_t video_rate;
  // Frames per second as a plain number; 0.5 is stored as 5000 and 7.5 as 75000.
  double frame_rate;
  uint32_t key_interval;
};

struct qt_group {
  const char* group;
  uint8_t video_on;
  uint32_t quicktime_version;  // 0 leaves the starting point's
  bool streaming;              // panel (1,7), prepare for streaming
  uint16_t columns;
  // Refers to an array it does not own. The calls below build it in place and it lasts until
  // write_qt_group returns, so a copy of a qt_group must not be kept beyond the call.
  std::initializer_list<qt_row> rows;
};

// Each row begins again from deflt_qt_sorenson_base, so nothing leaks from one row into the next.
// There are two kinds of fallback: a column outside the mask keeps the base's value, while a zero
// cell inside it takes the fresh setting's value. A zero key interval inside the mask therefore
// gives the fresh default and not the base's 150.
void write_qt_group(const qt_group& g) {
  const setting_record& d = dflt();
  for (const qt_row& r : g.rows) {
    setting_record& s = cur();
    deflt_qt_sorenson_base(s, g.video_on);
    // Must follow the base, which sets version 3; a group with 0 stays at that.
    if (g.quicktime_version) s.set_alt_quicktime_version(g.quicktime_version);
    if (g.streaming) panels({on(1, 7)});
    const uint16_t c = g.columns;
    if (c & kSpeed) s.set_alt_connection_speed(or_default(r.speed, d.alt_connection_speed()));
    if (c & kQuality) s.set_alt_quality(or_default(r.quality, d.alt_quality()));
    if (c & kSize) s.set_output_size(or_default(r.size, d.output_size()));
    if (c & kResolution) s.set_resolution_mode(or_default(r.resolution, d.resolution_mode()));
    if (c & kAudioCodec) s.set_audio_codec(or_default(r.audio_codec, d.audio_codec()));
    // The default is already 16.16, so it is brought down to whole hertz for the choice and
    // shifted up again with the rest. A cell of 0 thus restores the default rate without its
    // fraction.
    if (c & kAudioRate) s.set_audio_rate(hz(or_default(r.audio_rate_hz, d.audio_rate() >> 16)));
    if (c & kStereo) s.set_audio_stereo(r.stereo);
    if (c & kAudioBits) s.set_audio_bit_rate(or_default(r.audio_bits, d.audio_bit_rate()));
    if (c & kQclpRate) s.set_qclp_rate(or_default(r.qclp_rate, d.qclp_rate()));
    if (c & kVideoRate) s.set_video_data_rate(or_default(r.video_rate, d.video_data_rate()));
    if (c & kFrameRate)
      s.set_video_frame_rate(r.frame_rate ? fps(r.frame_rate) : d.video_frame_rate());
    if (c & kKeyInterval) s.set_keyframe_interval(or_default(r.key_interval, d.keyframe_interval()));
    // Comes after the columns because the atom is made from g_curr_setting as it then stands, and
    // before save so that it goes out with this row.
    if (r.purevoice) purevoice_settings();
    save(g.group, r.name);
  }
}

constexpr OSType kQclp = FOUR_CC("Qclp");
constexpr OSType kQdm2 = FOUR_CC("QDM2");
constexpr OSType kQdmc = FOUR_CC("QDMC");
constexpr bool PV = true;
// An empty size cell; or_default turns it into the fresh setting's output size.
constexpr Point kNoSize{0, 0};

// --- Windows Media ---

struct asf_row {
  const char* name;
  Point size;
  OSType audio_codec;
  uint32_t video_rate;
  double frame_rate;
  uint32_t key_interval;
  // Written for every row, including those that switch on no second-stream panel.
  uint32_t s2_rate;
  bool second_stream;  // panels (2,14) and (7,21)
  bool s2_panel;       // panel (7,21) alone
};

// The row is laid over deflt_asf_base, but its empty cells do not fall back on that base: no size
// means the fresh setting's size rather than 128 by 96, and a frame rate of 0 means the fresh rate
// rather than 5. The codec, data rates and key interval are written as they are, so those cells
// must be filled.
void write_asf(const char* group, const asf_row& r) {
  const setting_record& d = dflt();
  set_curr_deflt();
  deflt_asf_base();
  setting_record& s = cur();
  s.set_output_size(or_default(r.size, d.output_size()));
  s.set_audio_codec(r.audio_codec);
  // Runs again now that the row's codec has replaced the base's; the base, too, calls it right
  // after setting the codec.
  qt_acomp_voxware_defaults();
  s.set_video_data_rate(r.video_rate);
  s.set_video_frame_rate(r.frame_rate ? fps(r.frame_rate) : d.video_frame_rate());
  s.set_keyframe_interval(r.key_interval);
  s.set_s2_data_rate(r.s2_rate);
  s.set_s2_codec_maker(FOUR_CC("MSFT"));
  if (r.second_stream) panels({on(2, 14), on(7, 21)});
  if (r.s2_panel) panels({on(7, 21)});
  save(group, r.name);
}

// --- QuickTime CD-ROM ---

struct cdrom_row {
  const char* name;
  // In this table a zero quality, resolution, rate or interval skips its setter, which leaves what
  // set_curr_deflt put there.
  uint32_t quality;
  Point size;
  uint8_t resolution;
  uint32_t audio_rate_hz;
  bool sorenson;
  uint32_t video_rate, vbr;
  double frame_rate;
  uint32_t key_interval;
};

// The extra switches come last, so they can override a panel set by the Sorenson branch.
void write_cdrom(const char* group, const cdrom_row& r, std::initializer_list<panel_switch> extra) {
  const setting_record& d = dflt();
  set_curr_deflt();
  setting_record& s = cur();
  if (r.quality) s.set_alt_quality(r.quality);
  s.set_output_size(or_default(r.size, d.output_size()));
  if (r.resolution) s.set_resolution_mode(r.resolution);
  if (r.audio_rate_hz) s.set_audio_rate(hz(r.audio_rate_hz));
  // Codec, maker, compression mode and panel (10,4) belong together, with the same values as in
  // deflt_qt_sorenson_base; change them in both places.
  if (r.sorenson) {
    s.set_video_codec(FOUR_CC("SVQ1"));
    s.set_video_codec_maker(FOUR_CC("SVis"));
    s.set_comp_mode(4);
    panels({on(10, 4)});
  }
  if (r.video_rate) s.set_video_data_rate(r.video_rate);
  // The Sorenson rows give twice their video rate here, 143360 for 71680 and 245760 for 122880,
  // the same ratio as the Sorenson base uses.
  if (r.vbr) s.set_vbr_param(r.vbr);
  if (r.frame_rate) s.set_video_frame_rate(fps(r.frame_rate));
  if (r.key_interval) s.set_keyframe_interval(r.key_interval);
  panels(extra);
  save(group, r.name);
}

// --- RealMedia ---

constexpr OSType kSipr = FOUR_CC("sipr");
constexpr OSType kCook = FOUR_CC("cook");

struct ra_pair {
  OSType type;
  uint32_t flavor;
};
// The length of all the per-audience arrays. A row that gives fewer entries is filled up with
// zeros, and set_ra and the movie loop write all six.
constexpr size_t kAudiences = 6;
// Per-audience values; a first entry of 0 keeps the defaults.
using ra_audiences = ra_pair[kAudiences];
using audience_values = uint32_t[kAudiences];

void set_ra(setting_record& s, ra_pair codec, const ra_audiences& audiences) {
  s.set_ra_codec(codec.type);
  s.set_ra_codec_flavor(codec.flavor);
  // Only the first entry is tested. Once it is filled, all six are copied, so a partly filled list
  // would write zero codecs for the rest.
  if (!audiences[0].type) return;
  for (size_t i = 0; i < kAudiences; ++i) {
    s.set_ra_codec_per_audience(i, audiences[i].type);
    s.set_ra_flavor_per_audience(i, audiences[i].flavor);
  }
}

struct rm_audio_row {
  const char* name;
  bool surestream;
  // The value is passed to set_rm_audiences as it stands; it is not a count of the per_audience
  // entries, of which there are six at most.
  int8_t audiences;  // 0: the default
  ra_pair codec;
  ra_audiences per_audience;
};

struct rm_movie_row {
  const char* name;
  bool surestream;
  int8_t audiences;
  Point size;
  ra_pair codec;  // type 0: the default
  ra_audiences per_audience;
  uint32_t video_rate;
  double frame_rate;
  // Used as a pair: the first kbps entry decides for both arrays, so frame rates without bit rates
  // are ignored.
  audience_values kbps, audience_fps;
};

void rm_common(setting_record& s) {
  s.set_output_format(2);
  s.set_file_extension(".rm");
}

// --- sound and still images ---

struct sound_row {
  const char* name;
  OSType subtype, maker;
  const char* extension;
  OSType audio_codec;  // 0: the default
  uint32_t audio_rate_hz;
  // 0 skips the setter and keeps the fresh setting's sample size.
  int16_t sample_size;
  uint8_t stereo;
  int16_t volume_mode;
};

struct still_row {
  const char* name;
  uint8_t format;
  OSType subtype;
  const char* extension;
  bool enhance;
  OSType video_codec;
  int16_t depth;
  uint32_t spatial_quality;
  int16_t palette_colors;
  // Unused places are filled with zeros, and group 0 tells the writer to pass over them.
  panel_switch panels[3];  // group 0: none
};

struct mpeg_row {
  const char* name;
  Point size;
  uint8_t standard;
  uint32_t pixel_aspect, video_rate;
  double frame_rate;
};

// Called before the saves into the inner group. Those saves name the inner group alone, without
// its parent, so inner names have to differ across parents; QT2 compatible, QT2 compatible1 and
// QT2 compatible2 are three separate groups.
void nested_folder(const char* parent, const char* group) {
  settings_make_subfolder(parent, group);
}

}  // namespace

// --- starting points ---

void deflt_asf_base() {
  setting_record& s = cur();
  s.set_output_format(8);
  s.set_file_extension(".asf");
  s.set_video_data_rate(2048);
  s.set_s2_data_rate(4096);
  s.set_video_frame_rate(fps(5));
  s.set_keyframe_interval(25);
  s.set_output_size(size_of(128, 96));
  s.set_video_codec(FOUR_CC("MP42"));
  s.set_s2_codec(FOUR_CC("MP42"));
  s.set_video_codec_maker(FOUR_CC("MSFT"));
  s.set_s2_codec_maker(FOUR_CC("MSFT"));
  // The codec is set before the Voxware defaults are applied; write_asf keeps the same order.
  s.set_audio_codec(FOUR_CC("VOXi"));
  qt_acomp_voxware_defaults();
  s.set_avi_fourcc(FOUR_CC("MP42"));
  s.set_s2_fourcc(FOUR_CC("MP42"));
  setting_set_enabled(5, 21, 1);
}

// Holds the NTSC values, over which deflt_dv writes the PAL ones. The panel switch at the end does
// not go through s, so s should be the current setting.
void deflt_dv_base(setting_record& s) {
  s.set_output_format(6);
  s.set_file_extension(".dv");
  s.set_export_subtype(FOUR_CC("dvc!"));
  s.set_export_image_flag(1);
  s.set_video_standard(1);
  s.set_output_size(size_of(720, 480));
  s.set_pixel_aspect(11250);
  s.set_audio_rate(hz(48000));
  setting_set_enabled(3, 9, 0);
}

// Carries the same size, aspect and rates as the 2x NTSC row of deflt_mpeg. That writer replaces
// those for each row and relies on this base for the stream type, version, intervals, audio and
// extension.
void deflt_mpeg_base(setting_record& s) {
  s.set_output_format(6);
  s.set_export_subtype(FOUR_CC("MPEG"));
  s.set_export_manufacturer(FOUR_CC("MPRt"));
  s.set_export_image_flag(1);
  s.set_mpeg_stream_type(3);
  s.set_mpeg_version(1);
  s.set_video_data_rate(232000);
  s.set_output_size(size_of(352, 240));
  s.set_pixel_aspect(10950);
  s.set_video_frame_rate(fps(30));
  s.set_mpeg_ref_interval(3);
  s.set_keyframe_interval(15);
  s.set_audio_bit_rate(224000);
  s.set_audio_stereo(1);
  s.set_audio_rate(hz(44100));
  s.set_file_extension(".mpg");
  s.set_export_opts_text("2 x CDROM");
}

// Output format 6 is shared with DV, MPEG, the sound files and BMP; the export subtype is what
// tells them apart. The subtype here ends in a space because the code needs four characters.
void deflt_mp3_base(setting_record& s) {
  s.set_output_format(6);
  s.set_export_subtype(FOUR_CC("Mp3 "));
  s.set_export_manufacturer(FOUR_CC("soun"));
  s.set_export_image_flag(1);
  s.set_audio_bit_rate(128000);
  s.set_audio_stereo(1);
  s.set_audio_rate(hz(44100));
  s.set_file_extension(".mp3");
}

// Unlike the other bases this one calls set_curr_deflt itself, so anything set before the call is
// lost. The reset does not take s, so s has to be the current setting, as it is in write_qt_group.
void deflt_qt_sorenson_base(setting_record& s, uint8_t video_on) {
  set_curr_deflt();
  s.set_video_data_rate(10240);
  s.set_comp_mode(4);
  // Reads back the rate set just above, 10240 giving 20480, so it must stay after
  // set_video_data_rate.
  s.set_vbr_param(s.video_data_rate() * 2);
  s.set_video_codec(FOUR_CC("SVQ1"));
  s.set_video_codec_maker(FOUR_CC("SVis"));
  s.set_video_frame_rate(fps(7.5));
  s.set_keyframe_mode(2);
  s.set_keyframe_interval(150);
  s.set_output_size(size_of(192, 144));
  s.set_resolution_mode(3);
  panels({off(8, 21), off(8, 20), on(10, 4), on(10, 1)});
  s.set_volume_mode(2);
  // Audio-only groups pass 0 here, which turns panel (2,2) off.
  setting_set_enabled(2, 2, video_on);
  panels({off(2, 8)});
  s.set_alt_quicktime_version(3);
  panels({on(10, 6), on(6, 5)});
}

// --- the groups ---

void deflt_windows_media() {
  // The LAN row has no size and, like the ISDN row, no frame rate, so both take the fresh
  // setting's values in write_asf. Only the 28.8K row leaves the second-stream panels alone.
  static const asf_row kStreaming[] = {
      {"ASF Stream-28.8K", size_of(128, 96), FOUR_CC("VOXi"), 2048, 5, 25, 4096, false, false},
      {"ASF Stream-56.6K", size_of(160, 120), FOUR_CC("VOXj"), 4096, 7.5, 37, 8192, true, false},
      {"ASF Stream-ISDN", size_of(192, 144), FOUR_CC("VOXk"), 10240, 0, 75, 16384, true, false},
      {"ASF Stream-LAN-Cable", kNoSize, FOUR_CC("VOXw"), 30720, 0, 75, 32768, true, false},
  };
  for (const auto& r : kStreaming) write_asf("Windows Media - Streaming", r);
  // These rows switch on panel (7,21) without (2,14), which is the difference between the last two
  // columns.
  static const asf_row kWww[] = {
      {"ASF Web Movie (small)", size_of(160, 120), FOUR_CC("VOXi"), 2048, 7.5, 37, 8192, false, true},
      {"ASF Web Movie (medium)", size_of(192, 144), FOUR_CC("VOXk"), 10240, 0, 75, 16384, false, true},
      {"ASF Web Movie (Big)", kNoSize, FOUR_CC("VOXw"), 51200, 0, 75, 16384, false, true},
  };
  for (const auto& r : kWww) write_asf("Windows Media - WWW", r);
}

void deflt_avi() {
  static const struct {
    const char* name;
    uint32_t audio_rate_hz, video_rate;
    double frame_rate;
    uint32_t key_interval;
    bool indeo;
  } kRows[] = {
      {"AVI-1X CDROM", 0, 92160, 10, 0, false},
      {"AVI-2X CDROM", 22050, 143360, 0, 0, false},
      {"AVI-2X CDROM, Indeo 5", 22050, 143360, 0, 75, true},
      {"AVI-4X CDROM", 22050, 266240, 0, 0, false},
      {"AVI-4X CDROM, Indeo 5", 22050, 266240, 0, 75, true},
  };
  for (const auto& r : kRows) {
    set_curr_deflt();
    setting_record& s = cur();
    s.set_output_format(9);
    s.set_file_extension(".avi");
    s.set_audio_codec(FOUR_CC("NONE"));
    // Zero cells are skipped, so the 1X row keeps the fresh audio rate and the others the fresh
    // frame rate.
    if (r.audio_rate_hz) s.set_audio_rate(hz(r.audio_rate_hz));
    s.set_video_data_rate(r.video_rate);
    if (r.frame_rate) s.set_video_frame_rate(fps(r.frame_rate));
    if (r.key_interval) s.set_keyframe_interval(r.key_interval);
    // An Indeo row differs from the plain row of the same speed by this code and by its key
    // interval of 75.
    if (r.indeo) s.set_avi_fourcc(FOUR_CC("IV50"));
    save("AVI", r.name);
  }
}

// Parent groups are written before their nested ones. The nested CD-ROM, WWW and audio groups
// repeat much of their parents' tables with older codecs or other panels, so a change to one table
// often has a counterpart further down.
void deflt_quicktime() {
  static const cdrom_row kCdrom[] = {
      {"QT-1X CDROM, Cinepak", 0, kNoSize, 0, 0, false, 92160, 0, 10, 0},
      {"QT-2X CDROM, Cinepak", 0, kNoSize, 0, 22050, false, 0, 0, 0, 0},
      {"QT-4X CDROM, Cinepak", 0, kNoSize, 0, 22050, false, 307200, 0, 0, 0},
      {"QT-CDROM, Sorenson", 0, kNoSize, 0, 22050, true, 71680, 143360, 0, 75},
      {"QT-CDROM, Sorenson hi-end", 7, size_of(640, 480), 3, 44100, true, 122880, 245760, 30, 150},
  };
  for (const auto& r : kCdrom) write_cdrom("QuickTime CD-ROM", r, {});

  nested_folder("QuickTime CD-ROM", "QT2 compatible");
  static const cdrom_row kQt2Cdrom[] = {
      {"QT2-1X CDROM, Cinepak", 0, kNoSize, 0, 0, false, 92160, 0, 10, 0},
      {"QT2-2X CDROM, Cinepak", 0, kNoSize, 0, 22050, false, 0, 0, 0, 0},
      {"QT2-4X CDROM, Cinepak", 0, kNoSize, 0, 22050, false, 307200, 0, 0, 0},
  };
  // The same numbers as the three Cinepak rows above; the difference is panel (1,8), switched off
  // through the extra list.
  for (const auto& r : kQt2Cdrom) write_cdrom("QT2 compatible", r, {off(1, 8)});

  set_curr_deflt();
  panels({on(2, 1)});
  save("QuickTime Misc", "Flatten only");

  nested_folder("QuickTime Misc", "Comp audio, copy video");
  // Both passes keep the video track mode at 1 and set 22050 Hz; the first leaves the fresh audio
  // codec, the second replaces it together with volume mode and bit rate.
  for (bool qdesign : {false, true}) {
    set_curr_deflt();
    setting_record& s = cur();
    s.set_track_mode_video(1);
    s.set_track_mode_mpeg(1);
    s.set_audio_rate(hz(22050));
    if (qdesign) {
      s.set_audio_codec(kQdmc);
      s.set_volume_mode(2);
      s.set_audio_bit_rate(24000);
    }
    save("Comp audio, copy video", qdesign ? "QDesign audio, copy video" : "IMA audio, copy video");
  }

  // The mask has no size or video columns, so the base's values for those stay in the record while
  // video_on of 0 switches panel (2,2) off. The zero speed and quality of the 56K row mean the
  // fresh defaults.
  write_qt_group({"QuickTime Stream. Audio", 0, 4, true,
                  kSpeed | kQuality | kAudioCodec | kAudioRate | kStereo | kAudioBits,
                  {
                      {"QTS audio-28.8 (voice only)", PV, 2, 2, kNoSize, 0, kQclp, 8000, 0, 0, 0, 0, 0, 0},
                      {"QTS audio-28.8", false, 2, 2, kNoSize, 0, kQdm2, 22050, 0, 16000, 0, 0, 0, 0},
                      {"QTS audio-56K", false, 0, 0, kNoSize, 0, kQdm2, 44100, 0, 40000, 0, 0, 0, 0},
                      {"QTS audio-ISDN", false, 4, 7, kNoSize, 0, kQdm2, 44100, 1, 80000, 0, 0, 0, 0},
                  }});

  // Resolution and stereo are not in this mask, so their zero cells are ignored: the resolution
  // mode stays at the base's 3 and stereo at the fresh setting's value.
  write_qt_group({"QuickTime Streaming", 1, 4, true,
                  kSpeed | kQuality | kSize | kAudioCodec | kAudioRate | kAudioBits | kQclpRate |
                      kVideoRate | kFrameRate | kKeyInterval,
                  {
                      {"QTS-28.8", PV, 2, 2, size_of(160, 120), 0, kQclp, 8000, 0, 0, 1, 1536, 5, 50},
                      {"QTS-28.8 Slideshow", PV, 2, 2, size_of(240, 180), 0, kQclp, 8000, 0, 0, 1, 1536, 0.5, 50},
                      {"QTS-28.8 Talking", PV, 2, 2, size_of(160, 120), 0, kQclp, 8000, 0, 0, 1, 1536, 7.5, 75},
                      {"QTS-56K", false, 0, 0, size_of(192, 144), 0, kQdm2, 0, 0, 12000, 0, 3584, 7.5, 75},
                      {"QTS-ISDN", false, 4, 6, size_of(240, 180), 0, kQdm2, 22050, 0, 24000, 0, 8192, 0, 150},
                      {"QTS-T1 or LAN", false, 5, 9, kNoSize, 0, kQdm2, 22050, 0, 0, 0, 22528, 0, 150},
                  }});

  // Shared by the QT4 and QT3 web tables. Resolution is included here, so a 0, as in the slideshow
  // and LAN rows, replaces the base's 3 with the fresh default. Stereo is left out, and its cells
  // have no effect.
  constexpr uint16_t kWebColumns = kSpeed | kQuality | kSize | kResolution | kAudioCodec | kAudioRate |
                                   kAudioBits | kQclpRate | kVideoRate | kFrameRate | kKeyInterval;
  write_qt_group({"QuickTime WWW", 1, 0, false, kWebColumns,
                  {
                      {"QT4-realtime 28.8", PV, 2, 2, size_of(160, 120), 3, kQclp, 8000, 0, 0, 1, 1740, 5, 50},
                      {"QT4-realtime 28.8 slideshow", PV, 2, 2, size_of(240, 180), 0, kQclp, 8000, 0, 0, 1, 1740, 0.5, 50},
                      {"QT4-realtime 28.8 talking", PV, 2, 2, size_of(192, 144), 3, kQclp, 8000, 0, 0, 1, 1740, 7.5, 75},
                      {"QT4-realtime 56K", false, 0, 0, size_of(192, 144), 3, kQdm2, 0, 0, 12000, 0, 3584, 7.5, 75},
                      {"QT4-realtime ISDN", false, 4, 6, size_of(240, 180), 3, kQdm2, 22050, 0, 24000, 0, 9216, 10, 100},
                      {"QT4-realtime LAN-Cable", false, 5, 7, size_of(240, 180), 0, kQdm2, 22050, 0, 0, 0, 22528, 0, 150},
                      {"QT4-WWW movie (small)", false, 2, 7, size_of(240, 180), 3, kQdm2, 22050, 0, 0, 0, 15360, 10, 100},
                      {"QT4-WWW movie (med)", false, 0, 8, kNoSize, 3, kQdm2, 22050, 0, 48000, 0, 30720, 0, 150},
                      {"QT4-WWW movie (big)", false, 4, 9, size_of(480, 360), 3, 0, 22050, 0, 0, 0, 51200, 0, 150},
                  }});

  nested_folder("QuickTime WWW", "QT2 compatible1");
  // The first pass writes the movie and the second the still image; quality 1 and panel (10,4) are
  // common to both.
  for (bool still : {false, true}) {
    set_curr_deflt();
    setting_record& s = cur();
    s.set_alt_quality(1);
    panels({on(10, 4)});
    if (still) {
      s.set_output_format(105);
      s.set_file_extension(".qif");
      s.set_video_codec(FOUR_CC("jpeg"));
      s.set_spatial_quality(768);
      panels({on(10, 9)});
    } else {
      s.set_output_size(size_of(160, 120));
      s.set_audio_rate(hz(8000));
      s.set_video_data_rate(16384);
      s.set_video_frame_rate(fps(7.5));
      s.set_keyframe_interval(7);
    }
    save("QT2 compatible1", still ? "QT Still Fallback" : "QT2 WWW movie (Cinepak)");
  }

  nested_folder("QuickTime WWW", "QT3 compatible");
  // Parallel to the QT4 table, without its slideshow and talking rows, and with QDMC in place of
  // QDM2. The big movie row has no codec and takes the fresh one.
  write_qt_group({"QT3 compatible", 1, 0, false, kWebColumns,
                  {
                      {"QT3-realtime 28.8", PV, 2, 1, size_of(160, 120), 3, kQclp, 8000, 0, 0, 1, 1740, 5, 50},
                      {"QT3-realtime 56K", false, 0, 2, size_of(192, 144), 3, kQdmc, 0, 0, 12000, 0, 3584, 7.5, 75},
                      {"QT3-realtime ISDN", false, 4, 3, size_of(240, 180), 3, kQdmc, 22050, 0, 24000, 0, 9216, 10, 100},
                      {"QT3-realtime LAN-Cable", false, 5, 4, size_of(240, 180), 0, kQdmc, 22050, 0, 0, 0, 22528, 0, 150},
                      {"QT3-WWW movie (small)", false, 2, 7, size_of(240, 180), 3, kQdmc, 22050, 0, 0, 0, 15360, 10, 100},
                      {"QT3-WWW movie (med)", false, 0, 8, kNoSize, 3, kQdmc, 22050, 0, 48000, 0, 30720, 0, 150},
                      {"QT3-WWW movie (big)", false, 4, 9, size_of(480, 360), 3, 0, 22050, 0, 0, 0, 51200, 0, 150},
                  }});

  // The voice rows leave the rate at 0 and so get the fresh sample rate. With stereo in the mask,
  // only the ISDN row is stereo.
  write_qt_group({"QuickTime WWW Audio", 0, 0, false,
                  kSpeed | kQuality | kAudioCodec | kAudioRate | kStereo | kAudioBits | kQclpRate,
                  {
                      {"QT4-14.4 (voice only)", PV, 1, 1, kNoSize, 0, kQclp, 0, 0, 10000, 1, 0, 0, 0},
                      {"QT4-28.8 (voice only)", PV, 2, 2, kNoSize, 0, kQclp, 0, 0, 20000, 0, 0, 0, 0},
                      {"QT4-28.8", false, 2, 2, kNoSize, 0, kQdm2, 22050, 0, 20000, 0, 0, 0, 0},
                      {"QT4-56K", false, 0, 0, kNoSize, 0, kQdm2, 22050, 0, 36000, 0, 0, 0, 0},
                      {"QT4-ISDN", false, 4, 7, kNoSize, 0, kQdm2, 44100, 1, 80000, 0, 0, 0, 0},
                  }});

  nested_folder("QuickTime WWW Audio", "QT2 compatible2");
  set_curr_deflt();
  cur().set_alt_quality(1);
  panels({off(1, 8), off(2, 2), on(10, 4)});
  save("QT2 compatible2", "QT2 WWW audio (IMA)");

  nested_folder("QuickTime WWW Audio", "QT3 compatible1");
  // Connection speed is missing from the mask, so the fresh setting's speed stays and the zeros in
  // that column are never read.
  write_qt_group({"QT3 compatible1", 0, 0, false,
                  kQuality | kAudioCodec | kAudioRate | kStereo | kAudioBits | kQclpRate,
                  {
                      {"QT3-14.4 (voice only)", PV, 0, 2, kNoSize, 0, kQclp, 0, 0, 10000, 1, 0, 0, 0},
                      {"QT3-28.8 (voice only)", PV, 0, 2, kNoSize, 0, kQclp, 0, 0, 0, 0, 0, 0, 0},
                      {"QT3-28.8", false, 0, 2, kNoSize, 0, kQdmc, 0, 0, 20000, 0, 0, 0, 0},
                      {"QT3-56K", false, 0, 0, kNoSize, 0, kQdmc, 22050, 0, 36000, 0, 0, 0, 0},
                      {"QT3-ISDN", false, 0, 7, kNoSize, 0, kQdmc, 44100, 1, 80000, 0, 0, 0, 0},
                  }});
}

void deflt_realmedia() {
  // An empty last cell makes set_ra stop after the main codec. The SureStream rows name a codec
  // and flavor for all six audiences, lowest first.
  static const rm_audio_row kAudio[] = {
      {"RM-14.4 (voice only)", false, 0, {kSipr, 1}, {}},
      {"RM-28.8 (voice only)", false, 0, {kSipr, 3}, {}},
      {"RM-56K (voice only)", false, 0, {kCook, 7}, {}},
      {"RM-Dual ISDN (voice only)", false, 0, {kCook, 14}, {}},
      {"RM-28.8", false, 0, {kCook, 2}, {}},
      {"RM-56K", false, 0, {kCook, 4}, {}},
      {"RM-Dual ISDN", false, 0, {kCook, 6}, {}},
      {"RM-28.8 (stereo music)", false, 0, {kCook, 9}, {}},
      {"RM-ISDN (stereo music)", false, 0, {kCook, 11}, {}},
      {"RM-T1 (stereo music)", false, 0, {kCook, 13}, {}},
      {"RM-Voice SureStream", true, 19, {kCook, 13},
       {{kSipr, 1}, {kSipr, 3}, {kSipr, 3}, {kCook, 7}, {kCook, 5}, {kCook, 14}}},
      {"RM-Any audio SureStream", true, 19, {kCook, 13},
       {{kCook, 1}, {kCook, 2}, {kCook, 4}, {kCook, 6}, {kCook, 13}, {kCook, 13}}},
      {"RM-Stereo Music SureStream", true, 22, {kCook, 13},
       {{kCook, 1}, {kCook, 2}, {kCook, 4}, {kCook, 6}, {kCook, 13}, {kCook, 13}}},
  };
  for (const auto& r : kAudio) {
    set_curr_deflt();
    setting_record& s = cur();
    rm_common(s);
    s.set_rm_stream_flags(1);
    // Written only to switch it off; the SureStream rows rely on the value of the fresh setting.
    if (!r.surestream) s.set_rm_surestream(0);
    if (r.audiences) s.set_rm_audiences(r.audiences);
    set_ra(s, r.codec, r.per_audience);
    save("RealVideo - Web Audio", r.name);
  }

  // The last two columns pair up by audience: in the voice row the first gets 18 kbps at 5 frames
  // per second and the sixth 200 at 30. Audience frame rates are whole numbers passed on unscaled,
  // unlike frame_rate, which goes through fps.
  static const rm_movie_row kMovie[] = {
      {"RM-realtime 28.8", false, 0, size_of(128, 96), {0, 0}, {}, 1843, 5, {}, {}},
      {"RM-realtime 56K", false, 0, size_of(160, 120), {kSipr, 1}, {}, 4096, 7.5, {}, {}},
      {"RM-realtime ISDN", false, 0, size_of(192, 144), {kSipr, 3}, {}, 10240, 10, {}, {}},
      {"RM-realtime LAN-Cable", false, 0, size_of(256, 192), {kCook, 5}, {}, 20480, 0, {}, {}},
      {"RM-WWW movie (big)", false, 0, size_of(256, 192), {kCook, 5}, {}, 20480, 0, {}, {}},
      {"RM-WWW movie (medium)", false, 0, size_of(192, 144), {kCook, 2}, {}, 10240, 10, {}, {}},
      {"RM-WWW movie (small)", false, 0, size_of(160, 120), {kSipr, 3}, {}, 5120, 7.5, {}, {}},
      {"RM-SureSteam Video voice", true, 19, size_of(192, 144), {kSipr, 3},
       {{kSipr, 0}, {kSipr, 1}, {kSipr, 1}, {kSipr, 3}, {kCook, 7}, {kCook, 5}}, 5120, 7.5,
       {18, 38, 35, 65, 80, 200}, {5, 10, 10, 15, 15, 30}},
      {"RM-SureSteam Video any", true, 19, size_of(192, 144), {kSipr, 3},
       {{kCook, 8}, {kCook, 0}, {kCook, 1}, {kCook, 2}, {kCook, 4}, {kCook, 5}}, 5120, 7.5,
       {18, 38, 35, 65, 80, 200}, {5, 10, 10, 15, 15, 30}},
      {"RM-SureSteam Video music", true, 22, size_of(256, 192), {kSipr, 3},
       {{kCook, 0}, {kCook, 1}, {kCook, 2}, {kCook, 4}, {kCook, 5}, {kCook, 11}}, 5120, 7.5,
       {18, 34, 40, 65, 120, 200}, {5, 5, 10, 15, 15, 30}},
  };
  for (const auto& r : kMovie) {
    set_curr_deflt();
    setting_record& s = cur();
    rm_common(s);
    s.set_rv_option2(1);
    if (!r.surestream) s.set_rm_surestream(0);
    if (r.audiences) s.set_rm_audiences(r.audiences);
    s.set_output_size(r.size);
    // A type of 0, as in the 28.8 row, keeps the fresh codec and skips the audience list as well.
    if (r.codec.type) set_ra(s, r.codec, r.per_audience);
    s.set_video_data_rate(r.video_rate);
    if (r.frame_rate) s.set_video_frame_rate(fps(r.frame_rate));
    // The single-rate rows have empty arrays and leave the audience values of the fresh setting
    // alone.
    if (r.kbps[0])
      for (size_t i = 0; i < kAudiences; ++i) {
        s.set_rm_audience_kbps(i, r.kbps[i]);
        s.set_rm_audience_fps(i, r.audience_fps[i]);
      }
    if (r.surestream) panels({off(5, 21)});
    save("RealVideo - Web Movie", r.name);
  }
}

void deflt_mp3() {
  static const struct {
    const char* name;
    uint32_t rate_hz;
    uint8_t stereo;
    uint32_t bits;
    uint16_t mode;
  } kRows[] = {
      {"MP3 high-end", 44100, 1, 256000, 0},
      {"MP3 modem", 22050, 0, 24000, 1},
      {"MP3 standard", 44100, 1, 128000, 0},
  };
  // The row replaces the base's rate, stereo flag and bit rate, so zeros count here: 0 is mono.
  // The standard row repeats the base's own numbers.
  for (const auto& r : kRows) {
    set_curr_deflt();
    setting_record& s = cur();
    deflt_mp3_base(s);
    s.set_audio_rate(hz(r.rate_hz));
    s.set_audio_stereo(r.stereo);
    s.set_audio_bit_rate(r.bits);
    s.set_mp3_mode(r.mode);
    save("MP3", r.name);
  }
}

void deflt_mpeg() {
  static const mpeg_row kRows[] = {
      {"MPEG 1x CD-ROM (NTSC)", size_of(352, 240), 0, 10950, 144000, 30},
      {"MPEG 1x CD-ROM (PAL)", size_of(352, 288), 2, 9157, 144000, 25},
      {"MPEG 2x CD-ROM (NTSC)", size_of(352, 240), 0, 10950, 232000, 30},
      {"MPEG 2x CD-ROM (PAL)", size_of(352, 288), 2, 9157, 232000, 25},
  };
  // The base does not set the video standard, so the row has to; its other cells replace values
  // the base has already written. None of them may be left empty, as there is no fallback.
  for (const auto& r : kRows) {
    set_curr_deflt();
    setting_record& s = cur();
    deflt_mpeg_base(s);
    s.set_output_size(r.size);
    s.set_video_standard(r.standard);
    s.set_pixel_aspect(r.pixel_aspect);
    s.set_video_data_rate(r.video_rate);
    s.set_video_frame_rate(fps(r.frame_rate));
    save("MPEG", r.name);
  }
}

namespace {

// Three built-ins that share one function, each with its own reset. The first changes just panel
// (2,1), like Flatten only; the other two set the video and audio track modes to 1.
void deflt_lossless() {
  set_curr_deflt();
  panels({on(2, 1)});
  save("Lossless Conversion", "Convert to QuickTime");

  // Needed before deflt_asf_base, which does not reset: without it panel (2,1) from the first
  // built-in could remain on.
  set_curr_deflt();
  deflt_asf_base();
  cur().set_track_mode_video(1);
  cur().set_track_mode_audio(1);
  save("Lossless Conversion", "Convert to ASF");

  set_curr_deflt();
  setting_record& s = cur();
  s.set_output_format(9);
  s.set_file_extension(".avi");
  s.set_avi_fourcc(FOUR_CC("cvid"));
  s.set_video_data_rate(92160);
  s.set_video_frame_rate(fps(10));
  s.set_audio_codec(FOUR_CC("NONE"));
  s.set_track_mode_video(1);
  s.set_track_mode_audio(1);
  save("Lossless Conversion", "Convert to AVI");
}

void deflt_dv() {
  for (bool pal : {false, true}) {
    set_curr_deflt();
    setting_record& s = cur();
    deflt_dv_base(s);
    // Replaces the three values that differ from the NTSC base; the audio rate, subtype and
    // extension stay the same for both.
    if (pal) {
      s.set_output_size(size_of(720, 576));
      s.set_video_standard(2);
      s.set_pixel_aspect(9375);
    }
    save("DV", pal ? "DV Stream (PAL)" : "DV Stream (NTSC)");
  }
}

void deflt_sound() {
  constexpr OSType kAiff = FOUR_CC("AIFF"), kWave = FOUR_CC("WAVE"), kSoun = FOUR_CC("soun");
  constexpr OSType kNone = FOUR_CC("NONE");
  static const sound_row kRows[] = {
      {"AIFF (11kHz mono, 8bit)", kAiff, kSoun, ".aif", kNone, 0, 8, 0, 0},
      {"AIFF (22kHz mono, IMA)", kAiff, kSoun, ".aif", 0, 22050, 0, 0, 0},
      {"AIFF (44kHz stereo, IMA)", kAiff, kSoun, ".aif", 0, 44100, 0, 1, 0},
      {"AIFF Redbook (44-16-stereo)", kAiff, kSoun, ".aif", kNone, 44100, 0, 1, 0},
      {"AIFF (44kHz stereo, QDesign)", kAiff, kSoun, ".aif", kQdmc, 44100, 0, 1, 2},
      {"WAV (11khz mono)", kWave, 0, ".wav", 0, 0, 8, 0, 0},
      {"WAV (22khz mono)", kWave, 0, ".wav", 0, 22050, 8, 0, 0},
      {"WAV (44khz stereo)", kWave, 0, ".wav", 0, 44100, 8, 1, 0},
      {"WAV Redbook (44-16-stereo)", kWave, 0, ".wav", 0, 44100, 0, 1, 0},
  };
  // The subtype, maker, extension and stereo flag are always written, so the WAV rows store a
  // maker of 0 and a 0 for stereo is mono. The remaining cells are skipped when 0; the 22kHz IMA
  // row, for one, keeps the fresh codec.
  for (const auto& r : kRows) {
    set_curr_deflt();
    setting_record& s = cur();
    s.set_output_format(6);
    s.set_export_subtype(r.subtype);
    s.set_export_manufacturer(r.maker);
    s.set_file_extension(r.extension);
    if (r.audio_codec) s.set_audio_codec(r.audio_codec);
    if (r.audio_rate_hz) s.set_audio_rate(hz(r.audio_rate_hz));
    if (r.sample_size) s.set_audio_sample_size(r.sample_size);
    s.set_audio_stereo(r.stereo);
    if (r.volume_mode) s.set_volume_mode(r.volume_mode);
    save("Sound", r.name);
  }
}

void deflt_still() {
  constexpr OSType kJpeg = FOUR_CC("jpeg");
  static const still_row kRows[] = {
      {"BMP", 6, FOUR_CC("BMPf"), ".bmp", false, 0, 0, 0, 0, {off(3, 2), off(3, 9)}},
      {"GIF (high quality)", 102, 0, ".gif", false, 0, 256, 0, 0, {off(3, 2), off(3, 9), on(3, 12)}},
      {"GIF (smaller)", 102, 0, ".gif", false, 0, 256, 0, 64, {off(3, 2), off(3, 9), on(3, 12)}},
      {"JPEG (high quality)", 101, 0, ".jpg", false, 0, 0, 0, 0, {off(3, 2), off(3, 9)}},
      {"JPEG (smaller)", 101, 0, ".jpg", false, 0, 0, 256, 0, {off(3, 2), off(3, 9)}},
      {"PICT", 104, 0, ".pct", false, kJpeg, 0, 768, 0, {off(3, 2), off(3, 9)}},
      {"QTIF", 105, 0, ".qif", false, kJpeg, 0, 0, 0, {off(3, 2), off(3, 9)}},
      {"Enhanced Still from movie", 101, 0, ".jpg", true, 0, 0, 0, 0, {off(3, 2), on(3, 14)}},
  };
  // Apart from the format and extension, a zero cell leaves the fresh value. The high-quality JPEG
  // row thus keeps the default spatial quality, where the smaller one writes 256.
  for (const auto& r : kRows) {
    set_curr_deflt();
    setting_record& s = cur();
    s.set_output_format(r.format);
    if (r.subtype) s.set_export_subtype(r.subtype);
    s.set_file_extension(r.extension);
    if (r.enhance) {
      s.set_enhance_still(1);
      s.set_enhance_count(5);
    }
    if (r.video_codec) s.set_video_codec(r.video_codec);
    if (r.depth) s.set_video_depth(r.depth);
    if (r.spatial_quality) s.set_spatial_quality(r.spatial_quality);
    if (r.palette_colors) s.set_palette_colors(r.palette_colors);
    // BMP, for example, lists two switches; the third place is zero and is passed over.
    for (const auto& p : r.panels)
      if (p.group) setting_set_enabled(p.group, p.panel, p.on);
    save("Still Image", r.name);
  }
}

// The auxiliary images of whatever setting was current go; the built-ins have none.
void drop_aux_images() {
  // Goes through the addresses of the globals so that each can be set to null after disposal. A
  // handle left behind would point to freed memory, and video_theads_active, for one, takes a
  // non-null g_setting_smask to mean there is a mask.
  for (Handle* h : {&g_setting_ctab, &g_setting_smask, &g_setting_wmark, &g_setting_swmark}) {
    if (*h) DisposeHandle(*h);
    *h = nullptr;
  }
}

}  // namespace

namespace {

// Runs the writers of the built-ins and says once, naming the settings folder, when
// any could not be written (a full disk fails every one of them).
OSErr write_builtins(bool repair_only, std::initializer_list<void (*)()> writers) {
  g_writing = builtin_writing{repair_only, noErr};
  drop_aux_images();
  for (auto* writer : writers) writer();
  const OSErr err = g_writing.first_error;
  g_writing = builtin_writing{};
  if (err) {
    std::string folder;
    settings_group_path("", false, &folder);
    report_folder_write(err, "The built-in settings", folder.c_str());
  }
  return err;
}

}  // namespace

// The catalogue is cleared before anything is written. The plain Untitled setting is written last,
// then made current and recorded in the preferences, and this happens even when some writes
// failed; the returned error is the first of those failures.
SInt16 settings_make_defaults() {
  if (g_settings_hooks.win_process_set_status)
    g_settings_hooks.win_process_set_status("Creating default settings");
  catalogue_clear();
  OSErr err = write_builtins(false, {deflt_windows_media, deflt_avi, deflt_quicktime, deflt_lossless,
                                     deflt_realmedia, deflt_dv, deflt_sound, deflt_still, deflt_mp3,
                                     deflt_mpeg, [] {
                                       // The lambda captures nothing, which is what lets it
                                       // convert to the plain function pointer the list asks for.
                                       set_curr_deflt();
                                       save(kSettingsFolderName, "Untitled");
                                     }});
  settings_make_current_named("Untitled");
  std::strcpy(g_prefs.last_setting_name, "Untitled");
  prefs_update();
  return err;
}

// Runs the same writers with the repair flag, without clearing the catalogue or touching the
// preferences, and drops the error after write_builtins has reported it. A writer added to
// settings_make_defaults has to be added to this list too.
void settings_repair_defaults() {
  write_builtins(true, {deflt_windows_media, deflt_avi, deflt_quicktime, deflt_lossless, deflt_realmedia,
                        deflt_dv, deflt_sound, deflt_still, deflt_mp3, deflt_mpeg, [] {
                          set_curr_deflt();
                          save(kSettingsFolderName, "Untitled");
                        }});
  // The writers leave the last built-in in the work area, so a fresh setting is put there. What
  // was current before the call is not restored; a caller that needs it must load it again.
  set_curr_deflt();
}

// Leaves the last MPEG row as the current setting and drops the auxiliary images, since no reset
// follows.
void settings_make_mpeg_defaults() { write_builtins(false, {deflt_mpeg}); }
