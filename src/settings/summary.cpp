/*
 * Builds a one-line English description of one group of a setting's options, long or abbreviated,
 * for a caller's fixed buffer. setting_summary picks the writer method for the group; that method
 * reads the setting record, the list of panels switched on and the hooks in g_summary_sources, and
 * appends clauses to one string. Clauses are joined through sep(), which tolerates being called
 * when nothing was added, so the methods can test an option and separate unconditionally. The
 * finished string loses its trailing separator and is cut to the buffer. Apart from two audio job
 * flags that output_audio_rate sets and puts back, this code changes no shared state itself.
 */
#include "settings/summary.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "backends/quicktime/export/qtx_mpeg.h"
#include "engine/media_format.h"
#include "platform/bytes.h"
#include "processing/audio/audio.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/prefs.h"
#include "shell/util/dec4.h"
#include "shell/util/str.h"

// Hooks through which the summaries ask other parts of the program for codec names and abilities.
// Each is tested for null before its call, so an unset hook mostly just drops its clause; an unset
// audio_data_rate falls back to the audio pipeline's own estimate.
summary_sources g_summary_sources;

namespace {

constexpr OSType kSvq1 = FOUR_CC("SVQ1");
constexpr OSType kNone = FOUR_CC("NONE");

// Indexed by connection speed minus 1. alternate() checks the range 1 to 6 with literal numbers,
// so a changed table needs a changed check.
const char* const kConnectionNames[] = {"14.4 modem", "28.8/33.6 modem", "56K modem",
                                        "ISDN",       "T1/cable modem",  "LAN/intranet"};
// Indexed directly by the language code, so the order matters: 0 is English, 11 is Japanese. The
// 24 names match the literal bound in alternate().
const char* const kLanguageNames[] = {
    "English",  "French",   "German",   "Italian", "Dutch",     "Swedish", "Spanish",
    "Danish",   "Portuguese", "Norwegian", "Hebrew", "Japanese", "Arabic", "Finnish",
    "Greek",    "Icelandic", "Maltese", "Turkish", "Croatian", "Traditional Chinese",
    "Urdu",     "Hindi",    "Thai",     "Korean"};

// The separate declaration carries the attribute that lets the compiler check the arguments
// against the printf format. This is why callers cast to unsigned for %u.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  // The result is cut to 511 characters, since vsnprintf stops at the buffer's size. Long names
  // are therefore better appended with add() than passed through here.
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// Quality runs on a scale where 1024 is 100%; adding 0.5 before the cut to long rounds to the
// nearest percent. 512 gives 50, and 500 gives 48.83 + 0.5, cut to 49.
long percent(uint32_t quality) { return long(double(quality) * 100.0 / 1024.0 + 0.5); }

// The rate is 16.16 fixed point in Hz: dividing by 65536 gives Hz and by 1000 kHz. 44100 Hz is
// stored as 2890137600, which fits only because the type is unsigned, and prints as "44.100".
std::string khz(uint32_t rate_16_16) { return format("%.3f", double(rate_16_16) / 65536.0 / 1000.0); }

std::string dec4_text(int32_t v) {
  char buf[64];
  dec4_to_text(v, buf);
  return buf;
}

// A byte rate in the units the preferences choose (bits or bytes).
std::string data_size(double value, SInt32 base) {
  // `value` is in bytes per second whichever unit is shown, so a caller holding bits must divide
  // by 8 first. `base` is the size of a kilo: the video clauses pass 1024, the audio clauses 1000.
  char buf[256];
  str_format_data_size(float(value), buf, g_prefs.panel_rate_units == 2 ? 2 : 1, 0, base);
  return buf;
}

// Runs a name lookup of the inventories: the name, or "" when there is none.
template <typename F>
std::string looked_up(F lookup) {
  // The buffer starts zeroed and its last byte is forced to zero, so a name that fills it still
  // ends. The lookup must write no more than 256 bytes.
  char buf[256] = {};
  if (!lookup(buf)) return "";
  buf[255] = 0;
  return buf;
}

// Both the subtype and the manufacturer must match, so another exporter that also makes MPEG files
// does not get the MPEG clauses, whose record fields would mean nothing for it.
bool is_mpeg_export(const setting_record& s) {
  return s.output_format() == 6 && s.export_subtype() == FOUR_CC("MPEG") &&
         s.export_manufacturer() == FOUR_CC("MPRt");
}

// The record's flag alone is not enough: with a player level below 5 the setting is described as a
// single stream, here and in the video and audio groups alike.
bool is_surestream(const setting_record& s) { return s.rm_surestream() && s.rm_player_level() >= 5; }

// The state of one summary while it is built. It holds references to the record and the panel
// list, so it must not outlive them. The first four members are filled in declaration order by the
// braces in setting_summary; reordering them breaks that.
struct writer {
  const setting_record& s;
  const panel_list& panels;
  bool long_form;
  std::string t;

  const summary_sources& src = g_summary_sources;

  // True when the user has this panel switched on in the setting.
  bool on(int group, int panel) const { return panel_list_is_on(panels, uint8_t(group), uint8_t(panel)); }
  // True when the chosen QuickTime exporter offers this panel, which is a different question from
  // on(). Some clauses for format 6 need both, others only this one. Without the hook the answer
  // is no.
  bool export_on(int group, int panel) const {
    return src.export_panel_enabled && src.export_panel_enabled(s, SInt16(group), SInt16(panel));
  }
  uint8_t fmt() const { return s.output_format(); }

  // Removes one trailing ", ". A text shorter than the separator is emptied.
  void strip() {
    if (t.size() < 2)
      t.clear();
    else if (t.compare(t.size() - 2, 2, ", ") == 0)
      t.resize(t.size() - 2);
  }
  // Ends a clause. An existing trailing separator is removed before the new one is added, so two
  // calls in a row leave a single ", ", and an empty text stays empty. The group methods rely on
  // this to call sep() after options that wrote nothing.
  void sep() {
    if (t.empty()) return;
    strip();
    t += ", ";
  }
  void add(const std::string& text) { t += text; }
  // Picks between the two wordings by long_form; the one-argument add() is for text that reads the
  // same in both.
  void add(const char* long_text, const char* short_text) { t += long_form ? long_text : short_text; }
  // A clause that stands alone: the text and the separator.
  void clause(const std::string& text) {
    t += text;
    sep();
  }
  // Appends directly to the format name with no separator, so it must run before the sep() that
  // closes that clause.
  void extension() {
    if (long_form && on(1, 5)) t += format(" (%s)", s.file_extension().c_str());
  }

  void output();
  void tracks();
  void track(int panel, const std::string& name, uint8_t mode, uint8_t preload);
  void image();
  void adjust();
  void video();
  void sorenson();
  void audio();
  void other();
  void alternate();
};

// --- group 1 ---

void writer::output() {
  // A format with no case here leaves the text empty, which setting_summary still reports as
  // success.
  switch (fmt()) {
    case 1: {
      add("QuickTime");
      extension();
      sep();
      if (on(1, 6)) add("Flatten/ cross-platform/ fast-start", "flatten");
      sep();
      if (on(1, 8)) add("Compress movie headers", "Compress headers");
      sep();
      if (on(1, 7)) add("Prepare for Streaming", "Streaming");
      sep();
      if (on(1, 10) && (s.info_information_chars()[0] || s.info_copyright_chars()[0] ||
                        s.info_full_name_chars()[0]))
        add("Attach movie information", "Movie info");
      sep();
      if (on(1, 20)) add("Create HTML", "HTML");
      sep();
      if (on(1, 26)) {
        // The entries start with a hyphen because they are glued to "Autoplay": mode 2 reads
        // "Autoplay-present fullscreen". A mode outside 1 to 3 leaves the plain word.
        static const char* const kModes[] = {"-in window", "-present fullscreen", "-present normal size"};
        add("Autoplay");
        if (s.autoplay_mode() >= 1 && s.autoplay_mode() <= 3) add(kModes[s.autoplay_mode() - 1]);
      }
      sep();
      if (on(1, 25)) add("Can't save");
      sep();
      break;
    }
    case 2:
      add("RealVideo");
      extension();
      sep();
      if (on(1, 12)) add("PerfectPlay");
      sep();
      if (on(1, 13)) add("Selective Record");
      sep();
      if (on(1, 14) && s.rm_player_level() >= 4) add("Mobile Play");
      sep();
      // Exactly one of the two is written for this format, whatever panels are on.
      add(is_surestream(s) ? "SureStream" : "Single stream");
      sep();
      if (on(1, 24)) add("Attach movie information", "Movie info");
      sep();
      if (on(1, 20)) add("Create HTML");
      sep();
      break;
    case 9:
      add("AVI (Video for Windows)");
      break;
    case 8:
      add("ASF (Windows Media)");
      break;
    case 6: {
      add("QuickTime Export");
      // An exporter without a name, or an unset hook, leaves just "QuickTime Export"; otherwise
      // the name follows after a colon and the extension comes last.
      std::string name = src.export_name ? looked_up([&](char* b) { return src.export_name(s, b); }) : "";
      if (!name.empty()) add(": " + name);
      extension();
      sep();
      if (is_mpeg_export(s)) {
        add(s.export_opts_text());
        sep();
        // The trailing space joins the version to the stream type added next, giving for example
        // "MPEG-1 Video stream".
        add(s.mpeg_version() == 2 ? "MPEG-2 " : "MPEG-1 ");
        add(s.mpeg_stream_type() == 1   ? "Video stream"
            : s.mpeg_stream_type() == 2 ? "Audio stream"
                                        : "Multiplex stream");
        if (on(1, 19)) {
          sep();
          add("Toast compatible");
        }
        sep();
      }
      break;
    }
    case 101:
      add("JPEG");
      extension();
      break;
    case 102:
      add("GIF");
      extension();
      if (on(1, 16)) {
        sep();
        add("interlaced");
      }
      break;
    case 103:
      add("PNG");
      extension();
      break;
    case 104:
      add("PICT");
      extension();
      break;
    case 105:
      add("QTIF (QuickTime Image Format)");
      extension();
      break;
    case 106:
      add("Photoshop Export: " + s.export_plugin_name());
      extension();
      break;
    case 201:
      add("AIFF");
      extension();
      break;
    default:
      break;
  }
}

// --- group 2 ---

void writer::track(int panel, const std::string& name, uint8_t mode, uint8_t preload) {
  // `mode` is a bit set: 1 copies the track, 2 processes it, 3 does both, and 0 leaves it out of
  // the output and of the text. The separator goes in front of each entry here instead of behind
  // it, so no sep() call is needed between tracks.
  if (!on(2, panel) || mode == 0) return;
  if (!t.empty()) t += ", ";
  if ((mode & 3) == 3)
    t += "Copy & process ";
  else if (mode & 1)
    t += "Copy ";
  else if (mode & 2)
    t += "Process ";
  t += name;
  if (preload) t += " (preload)";
  if (panel == 2 && s.video_high_quality()) t += " (display high quality)";
  if (panel == 4 && s.text_chapter_list()) {
    // The chapter list becomes an entry of its own, but it is reached only when the text track
    // itself is listed.
    if (!t.empty()) t += ", ";
    t += "Make chapter list";
  }
}

void writer::tracks() {
  // These two formats have only a video and an audio track. `video` remembers what was written for
  // the picture so that the sound can share its verb.
  if (fmt() == 8 || fmt() == 9) {
    enum { none, processed, copied } video = none;
    if (on(2, fmt() == 8 ? 13 : 12)) {
      video = s.track_mode_video() == 2 ? processed : copied;
      add(video == processed ? "Process video" : "Copy video");
    }
    if (on(2, 15)) {
      const bool audio_processed = s.track_mode_audio() == 2;
      // The sound joins the video clause only when both are treated alike. Both processed gives
      // "Process video and audio"; video processed and audio copied gives "Process video, Copy
      // audio"; with no video the separator does nothing and "Copy audio" stands alone.
      if (audio_processed ? video == processed : video == copied) {
        add(" and audio");
      } else {
        sep();
        add(audio_processed ? "Process audio" : "Copy audio");
      }
    }
    return;
  }
  if (fmt() != 1) return;
  if (on(2, 1)) {
    // Flattening replaces the whole track list, so the modes stored for the single tracks are not
    // mentioned.
    t = "Flatten only; no processing";
    return;
  }
  // The user track types in reading order ('abcd' reads abcd).
  auto other = [](OSType type) {
    char code[5] = {};
    bytes_put_u32be(code, type);
    return format("other ('%s')", code);
  };
  // The index given to track_preload() is the panel number minus 2; the rows must keep that
  // pairing.
  track(2, "video", s.track_mode_video(), s.track_preload(0));
  track(3, "audio", s.track_mode_audio(), s.track_preload(1));
  track(4, "text", s.track_mode_text(), s.track_preload(2));
  track(5, "sprites", s.track_mode_sprite(), s.track_preload(3));
  track(6, "3D", s.track_mode_3d(), s.track_preload(4));
  track(7, "music", s.track_mode_music(), s.track_preload(5));
  track(8, "MPEG", s.track_mode_mpeg(), s.track_preload(6));
  track(9, "timecode", s.track_mode_timecode(), s.track_preload(7));
  track(10, other(s.track_type_other1()), s.track_mode_other1(), s.track_preload(8));
  track(11, other(s.track_type_other2()), s.track_mode_other2(), s.track_preload(9));
}

// --- group 3 ---

void writer::image() {
  if (on(3, 1)) {
    if (s.crop_mode() == 1) add("Manual crop", "Crop");
    if (s.crop_mode() == 2) add("Numeric crop", "Crop");
  }
  sep();
  if (on(3, 2)) {
    const Point size = s.output_size();
    // Stays true only if a size was written, because the resolution note below is a parenthesis
    // attached to that size and would otherwise have nothing to follow.
    bool sized = true;
    if (s.size_mode() == 1)
      add("Scale to source", "Scale");
    else if (s.size_mode() == 2)
      add(format(long_form ? "Display at %dx%d" : "%dx%d", size.h, size.v));
    else
      sized = false;
    if (sized && fmt() == 1) {
      const Point stored = s.stored_size();
      switch (s.resolution_mode()) {
        case 2: add(" (75% resolution)", " (75%)"); break;
        case 3: add(" (50% resolution)", " (50%)"); break;
        // The only mode that prints the stored size; modes 2 and 3 name a percentage instead.
        case 4: add(format(long_form ? " (stored at %dx%d)" : " (%dx%d)", stored.h, stored.v)); break;
        default: break;
      }
    }
  }
  sep();
  if (is_mpeg_export(s) && long_form) {
    // MPEG-2 names a display aspect, while MPEG-1 prints the pixel aspect as a number with four
    // decimals. The record keeps them in different fields, so the version decides which one is
    // read.
    if (s.mpeg_version() == 2) {
      char name[32];
      qtx_mpeg_display_aspect_name(s.display_aspect(), name);
      add(name);
    } else {
      add(format("%.4f Aspect ratio", double(dec4_to_float(int32_t(s.pixel_aspect())))));
    }
    sep();
  }
  if (on(3, 5)) {
    static const char* const kDeinterlace[] = {"Deinterlace (blend)", "Deinterlace (odd)",
                                               "Deinterlace (even)"};
    const uint8_t mode = s.deinterlace_mode();
    if (mode >= 1 && mode <= 3) add(kDeinterlace[mode - 1], "Deinterlace");
    if (mode == 4) add("Intelecine");
  }
  sep();
  if (on(3, 6)) {
    static const char* const kBlur[] = {"Mild blur", "Moderate blur", "Extreme blur"};
    const int16_t kind = s.blur_kind();
    if (kind >= 1 && kind <= 3) add(kBlur[kind - 1], "Blur");
  }
  sep();
  static const struct {
    int panel;
    const char* text;
  } kFilters[] = {{7, "Unsharp"}, {9, "Noise reduce"}, {10, "Static mask"}, {11, "Watermark"},
                  {13, "Field dominance correction"}};
  for (const auto& f : kFilters) {
    if (on(3, f.panel)) add(f.text);
    sep();
  }
  const uint8_t f = fmt();
  // For format 6 the palette needs the exporter to offer the panel as well as the user to have it
  // on. The other formats listed need only the panel.
  if (f == 1 || f == 102 || f == 104 || f == 105 || f == 106 || (f == 6 && export_on(3, 12))) {
    if (on(3, 12)) {
      add("Palette");
      if (long_form) {
        switch (s.palette_mode()) {
          case 1: add(": from source"); break;
          case 2: add(": existing"); break;
          case 4: add(format(": create %d", s.palette_colors())); break;
          default: break;
        }
      }
    }
    sep();
  }
  if (f == 6 && s.export_subtype() == FOUR_CC("dvc!")) clause(s.video_standard() == 2 ? "PAL" : "NTSC");
  // The starting value covers the still image formats. For format 6 the exporter's answer about
  // its media overwrites it, since the format number alone does not tell whether a still is made.
  bool still = f == 101 || f == 102 || f == 104 || f == 105 || f == 106;
  if (f == 6 && src.export_media) {
    bool video = false, audio = false;
    src.export_media(s, &video, &audio, &still);
  }
  if (still && on(3, 11)) clause("Optimize still");
}

// --- group 4 ---

void writer::adjust() {
  // Not static, unlike the filter table in image(): the values come from the record at hand and
  // must be read on each call.
  const struct {
    int panel;
    const char* name;
    int16_t value;
  } kAdjust[] = {{1, "Gamma", s.adj_gamma()},
                 {2, "Brightness", s.adj_brightness()},
                 {3, "Contrast", s.adj_contrast()},
                 {4, "Black restore", s.adj_black_restore()},
                 {5, "White restore", s.adj_white_restore()},
                 {6, "Hue", s.adj_hue()},
                 {7, "Saturation", s.adj_saturation()}};
  for (const auto& a : kAdjust) {
    // 0 means no change, so a panel that is on but left at 0 is not mentioned.
    if (!on(4, a.panel) || a.value == 0) continue;
    add(a.name);
    if (long_form) add(format(" %d", a.value));
    sep();
  }
  if (on(4, 8)) {
    bool any = false;
    // The filters are not named. One clause appears if at least one slot is in use, and a panel
    // that is on with all slots empty writes nothing.
    for (size_t i = 0; i < setting_record::count_effect_slot_on; ++i) any = any || s.effect_slot_on(i);
    if (any) add("QuickTime filters");
  }
  sep();
}

// --- group 5 ---

void writer::video() {
  const uint8_t f = fmt();
  // Format 101 stands as a family of its own, so the tests below can tell it from the formats that
  // media_format_family groups together.
  const uint8_t family = f == 101 ? 101 : media_format_family(f);
  // Reads as 0 when the data rate panel is off, so a compression mode left in the record cannot
  // suppress the quality clauses below.
  const int16_t mode = on(5, 18) ? s.comp_mode() : 0;
  const OSType codec = s.video_codec(), maker = s.video_codec_maker();
  // Asks a yes or no question about the chosen codec; an unset hook answers no.
  auto ask = [&](bool (*q)(OSType, OSType)) { return q && q(codec, maker); };

  // 1. codec
  if (family == 1 || family == 6 || family == 104 || family == 105) {
    if (f != 6 || export_on(5, 2)) {
      std::string name = src.video_codec_name
                             ? looked_up([&](char* b) { return src.video_codec_name(codec, maker, b); })
                             : "";
      // Shortens the two longest product names. \xAA is the trademark sign in Mac Roman, and the
      // space after it ends the escape, which would otherwise take in any following hex digits.
      if (name == "Sorenson Video Compressor" || name == "Sorenson Video\xAA Compressor") name = "Sorenson";
      if (name == "Apple Cinepak") name = "Cinepak";
      if (!name.empty()) add(name);
      sep();
    }
    if (long_form && (f != 6 || export_on(5, 3)) && src.depth_name) {
      char depth[256] = {};
      src.depth_name(s.video_depth(), depth);
      depth[255] = 0;
      add(depth);
      sep();
    }
  } else if (family == 101) {
    clause("JPEG");
  } else if (family == 2) {
    auto rv_name = [&](OSType type, uint32_t flavor) {
      return src.rm_video_codec_name
                 ? looked_up([&](char* b) { return src.rm_video_codec_name(type, flavor, b); })
                 : std::string();
    };
    if (is_surestream(s)) {
      // The low six bits of rm_audiences() select the target audiences. A mask of 5 lists
      // audiences 0 and 2, each as its own clause with codec, bit rate and frame rate.
      for (size_t i = 0; i < 6; ++i) {
        if (!(uint8_t(s.rm_audiences()) & (1u << i))) continue;
        add(rv_name(s.rv_codec_per_audience(i), s.rv_flavor_per_audience(i)));
        add(format(" %u Kbit/s ", unsigned(s.rm_audience_kbps(i))));
        add(format("%u fps", unsigned(s.rm_audience_fps(i))));
        sep();
      }
    } else {
      clause(rv_name(s.rv_codec(), s.rv_codec_flavor()));
      clause(data_size(s.video_data_rate(), 1024) + "/s");
      clause(dec4_text(s.video_frame_rate()) + " fps");
    }
  } else if (family == 9) {
    if (src.avi_video_name) add(looked_up([&](char* b) { return src.avi_video_name(s.avi_fourcc(), b); }));
  }
  sep();

  // 2. spatial quality
  if (family == 1 || family == 6) {
    // An exporter decides by its panel alone. Otherwise the codec must have a spatial quality and
    // the compression mode must leave it in use: modes 3 and 4 drop it, and Sorenson drops it in
    // mode 1 too.
    const bool applies = f == 6 ? export_on(5, 4)
                                : ask(src.video_has_spatial_quality) && mode != 3 && mode != 4 &&
                                      !(codec == kSvq1 && mode == 1);
    if (applies) {
      // This codec is described by the name of its resolution instead of a percentage. The zeroed
      // buffer makes an unset hook add nothing.
      if (codec == FOUR_CC("AVRn")) {
        char name[256] = {};
        if (src.avid_resolution_name) src.avid_resolution_name(s, name);
        name[255] = 0;
        add(name);
      } else {
        add(format("%s %ld%%", long_form ? "Spatial" : "Spat", percent(s.spatial_quality())));
      }
      sep();
    }
  } else if (family == 101) {
    clause(format("Quality %ld%%", percent(s.spatial_quality())));
  }

  // 3. temporal quality
  if (family == 1 || family == 6) {
    // Follows the rule for spatial quality, with one more exclusion: when every frame is a key
    // frame (mode 3) no frame depends on another, so temporal quality has no effect.
    const bool applies = f == 6 ? export_on(5, 5)
                                : ask(src.video_has_temporal_quality) && mode != 3 && mode != 4 &&
                                      s.keyframe_mode() != 3;
    if (applies) clause(format("%s %ld%%", long_form ? "Temporal" : "Temp", percent(s.temporal_quality())));
  }

  // 4. frame rate
  if ((family == 1 || family == 9 || family == 6) && (f != 6 || export_on(5, 8)))
    clause(dec4_text(s.video_frame_rate()) + " fps");

  // 5. key frames
  if (long_form) {
    const uint32_t interval = s.keyframe_interval();
    if (family == 1) {
      // An interval of 0 suppresses the whole clause, "No keyframes" and "All keyframes" included.
      if (ask(src.video_does_temporal) && interval > 0) {
        switch (s.keyframe_mode()) {
          case 1: add("No keyframes"); break;
          case 2: add(format("Keyframe every %u", unsigned(interval))); break;
          case 3: add("All keyframes"); break;
          default: break;
        }
        sep();
      }
    } else if (family == 2 || family == 6 || family == 9) {
      // Here the switch comes from the exporter for format 6 and from the user's panel for the
      // others.
      if ((f == 6 ? export_on(5, 20) : on(5, 20)) && interval > 0)
        clause(format("Keyframe every %u", unsigned(interval)));
    }
  }

  // 6. data rate
  bool rate = false;
  // Each family has its own source of truth: AVI needs both the codec's support and the panel, an
  // exporter only its own panel, and QuickTime the panel plus a codec that supports the mode asked
  // for.
  if (family == 9)
    rate = src.avi_supports_datarate && src.avi_supports_datarate(s.avi_fourcc()) && on(5, 21);
  else if (family == 6)
    rate = export_on(5, 21);
  else if (family == 1)
    rate = on(5, 18) && src.video_supports_mode && src.video_supports_mode(codec, maker, 5);
  if (rate) {
    clause(data_size(s.video_data_rate(), 1024) + "/s video");
    if (family == 1) {
      // comp_mode() can be read directly here: for this family `rate` is true only with panel 18
      // on, the same condition under which `mode` above is not forced to 0.
      switch (s.comp_mode()) {
        case 2: add("Suppress spikes"); break;
        case 3: add("Flat"); break;
        case 4: add("VBR"); break;
        default: break;
      }
      sep();
    }
  }

  // 7. MPEG options
  if (f == 6 && is_mpeg_export(s) && long_form) {
    clause(s.mpeg_speed() == 1   ? "Faster (lower quality)"
           : s.mpeg_speed() == 3 ? "Slower (higher quality)"
                                 : "Standard quality");
    // For MPEG the key frame interval is reported as the length of a group of pictures.
    if (on(5, 23)) clause(format("Group of pictures: %u", unsigned(s.keyframe_interval())));
    if (on(5, 24)) clause(format("Reference interval: %d", s.mpeg_ref_interval()));
  }

  // 8. Sorenson options
  if (family == 1 && codec == kSvq1 && src.svq1_custom_capable && src.svq1_custom_capable()) {
    // The Sorenson tab's switches: the video tab's own panels 2, 4 and 13 are the
    // compressor, its quality and one that never applies.
    if (on(6, 3)) clause("Media key");
    if (on(6, 4)) clause("Enhanced watermark");
    if (on(6, 2)) clause("Temporal scalability");
    if (src.svq1_version && src.svq1_version() >= 2) {
      if (on(5, 10)) {
        add("Force refresh");
        if (long_form) add(format(" every %g", double(s.svq_refresh())));
        sep();
      }
      if (on(5, 11)) {
        add(format("Min. quality %d", s.svq_min_quality()));
        if (s.svq_drop_frames()) add(" (drop frames)");
        sep();
      }
    }
  }
}

// --- group 6 ---

void writer::sorenson() {
  // An unset hook counts as version 0, so the older wording is used: no line on speed or
  // smoothing, and the frame rate split after "Temporal scalability".
  const SInt16 version = src.svq1_version ? src.svq1_version() : 0;
  if (version >= 2) clause(on(6, 1) ? "Fastest Compression (lower quality)" : "Highest Quality (normal speed)");
  if (on(6, 2)) {
    add("Temporal scalability");
    if (version < 2) add(s.svq_scalability() == 2 ? ": 30/15" : ": 30/20/10");
    sep();
  }
  if (on(6, 3)) clause("Media key");
  if (on(6, 4)) clause("Watermark");
  if (version >= 2 && on(6, 5)) clause("Smoothing");
}

// --- group 8 ---

}  // namespace

// The output's sound data rate. The estimate of the audio pipeline asks whether
// the job has sound; it is asked as for an output with sound, and the job's own
// answer is left as it was.
UInt32 output_audio_rate(const setting_record& s) {
  // The hook takes over completely; the job's flags are not touched on this path.
  if (g_summary_sources.audio_data_rate) return g_summary_sources.audio_data_rate(s);
  const bool output = g_audio_job.output_has_audio, format = g_audio_job.format_has_audio;
  // audio_calc_datarate_out reads the shared job, so both flags are raised only around the call
  // and then restored. Keep any new return path behind the restoring lines.
  g_audio_job.output_has_audio = g_audio_job.format_has_audio = true;
  const UInt32 rate = audio_calc_datarate_out(&s);
  g_audio_job.output_has_audio = output;
  g_audio_job.format_has_audio = format;
  return rate;
}

namespace {

void writer::audio() {
  const uint8_t family = media_format_family(fmt());
  const UInt32 rate = output_audio_rate(s);
  const OSType codec = s.audio_codec();
  auto codec_name = [&] {
    return src.audio_codec_name ? looked_up([&](char* b) { return src.audio_codec_name(codec, b); })
                                : std::string();
  };
  const std::string rate_text = data_size(rate, 1000) + "/s";

  if (family == 1) {
    if (codec == kNone) {
      add("Uncompressed, ");
    } else if (std::string name = codec_name(); !name.empty()) {
      add(name);
      if (codec == FOUR_CC("Qclp")) add(s.qclp_rate() == 1 ? " half" : " full");
    }
    sep();
    // A rate of 0 means there is nothing to report and is left out, instead of printing a zero.
    if (long_form && rate != 0) add(rate_text);
    sep();
  } else if (family == 9) {
    if (src.avi_audio_name)
      add(looked_up([&](char* b) { return src.avi_audio_name(UInt16(s.audio_wave_format()), b); }));
    sep();
    if (rate != 0) add(rate_text);
    sep();
  } else if (family == 6) {
    if (export_on(8, 2)) {
      if (codec == kNone) {
        add("Uncompressed ");
      } else if (std::string name = codec_name(); !name.empty()) {
        add(name + " ");
        sep();
      }
      if (long_form) clause(rate_text);
    }
    // The record holds bits per second and data_size takes bytes: 128000 becomes 16000.
    if (export_on(8, 5)) clause(data_size(s.audio_bit_rate() / 8, 1000) + "/s");
    // From here on the exporter must offer the option and the user must have it on; the codec and
    // bit rate above ask only the exporter.
    if (export_on(8, 3) && on(8, 3)) clause(khz(s.audio_rate()) + " kHz");
    if (export_on(8, 6) && on(8, 6)) clause(s.audio_stereo() ? "stereo" : "mono");
    if (export_on(8, 4) && on(8, 4)) clause(format("%d bits", s.audio_sample_size()));
    if (export_on(8, 18) && on(8, 18)) clause("DV locked");
  } else if (family == 2) {
    auto ra_name = [&](OSType type, uint32_t flavor) {
      return src.rm_audio_codec_name
                 ? looked_up([&](char* b) { return src.rm_audio_codec_name(type, flavor, b); })
                 : std::string();
    };
    if (is_surestream(s)) {
      for (size_t i = 0; i < 6; ++i)
        if (uint8_t(s.rm_audiences()) & (1u << i))
          clause(ra_name(s.ra_codec_per_audience(i), s.ra_flavor_per_audience(i)));
    } else {
      add(ra_name(s.ra_codec(), s.ra_codec_flavor()));
      add(": ");
      if (src.rm_audio_format_text) add(looked_up([&](char* b) { return src.rm_audio_format_text(s, b); }));
      sep();
    }
  }
  sep();

  if (family == 1 || family == 9) {
    // The sample format is built as one phrase without commas. With all three panels on the long
    // form reads "16-bit stereo samples at 44.100 kHz"; with only the rate on, "44.100 kHz".
    std::string phrase;
    if (on(8, 4)) phrase += format("%d-bit ", s.audio_sample_size());
    if (on(8, 6)) phrase += s.audio_stereo() ? "stereo " : "mono ";
    if (!phrase.empty() && long_form) phrase += "samples ";
    if (on(8, 3)) {
      if (!phrase.empty()) phrase += "at ";
      phrase += khz(s.audio_rate()) + " kHz";
    }
    clause(phrase);
  }

  if (on(8, 20)) {
    if (s.volume_mode() == 1)
      add(long_form ? format("adjust volume to %d%%", s.volume_percent()) : "adjust volume");
    if (s.volume_mode() == 2)
      add(long_form ? format("normalize volume to %d%%", s.normalize_percent()) : "normalize");
  }
  sep();
  if (on(8, 23)) {
    // -1 stands for half the sample rate.
    const double hz = s.lowpass_hz() < 0 ? double(s.audio_rate()) / 65536.0 / 2.0 : double(s.lowpass_hz());
    add(long_form ? format("low pass %.3f kHz", hz * 0.001) : "low pass");
  }
  sep();
  if (on(8, 24)) add(long_form ? format("high pass %u Hz", unsigned(s.highpass_hz())) : "high pass");
  sep();
  static const struct {
    int panel;
    const char* text;
  } kFilters[] = {{25, "noise removal"}, {26, "dynamic range"}, {27, "noise gate"}, {28, "notch"}, {29, "reverb"}};
  for (const auto& f : kFilters)
    if (on(8, f.panel)) clause(f.text);
}

// --- group 9 ---

void writer::other() {
  // Whether the output has a picture and sound that effects can act on. For QuickTime movies the
  // track must be processed (bit 2), since a track that is merely copied cannot be faded. For
  // exports the hook answers, and without it both stay false; other formats are taken to have
  // both.
  bool video = true, audio = true;
  if (fmt() == 1) {
    video = (s.track_mode_video() & 2) && on(2, 2);
    audio = (s.track_mode_audio() & 2) && on(2, 3);
  } else if (fmt() == 6) {
    bool still = false;
    video = audio = false;
    if (src.export_media) src.export_media(s, &video, &audio, &still);
  }
  auto fades = [&](bool in, bool out, int32_t in_secs, int32_t out_secs, const char* kind) {
    std::string scratch;
    if (long_form) {
      if (in) scratch = format("%s fade in %ss", kind, dec4_text(in_secs).c_str());
      // When a fade in is already written, the fade out joins it with a slash: "video fade in
      // 1s/out 2s". Alone it brings its own start: "video fade out 2s". The temporary string
      // behind c_str() lives until the end of the statement, so format() can still read it.
      if (out) scratch += format("%sout %ss", scratch.empty() ? (std::string(kind) + " fade ").c_str() : "/",
                                 dec4_text(out_secs).c_str());
    } else if (in || out) {
      scratch = std::string(kind) + (in && out ? " fades" : " fade");
    }
    return scratch;
  };
  auto collect = [&](const std::string& scratch) {
    if (!scratch.empty()) clause(scratch);
  };
  if (on(9, 1) && video)
    collect(fades(s.vfade_in(), s.vfade_out(), s.vfade_in_secs(), s.vfade_out_secs(), "video"));
  if (on(9, 2) && audio)
    collect(fades(s.afade_in(), s.afade_out(), s.afade_in_secs(), s.afade_out_secs(), "audio"));
  if (on(9, 3) && fmt() == 1 && video) {
    std::string scratch;
    const bool first = s.hold_first(), last = s.hold_last();
    if (long_form) {
      if (first) scratch = format("hold 1st frame %ss", dec4_text(s.hold_first_secs()).c_str());
      // Uses the same joining: both give "hold 1st frame 1s, last frame 2s", and the last frame
      // alone gives "hold last frame 2s".
      if (last) scratch += format("%slast frame %ss", scratch.empty() ? "hold " : ", ",
                                  dec4_text(s.hold_last_secs()).c_str());
    } else if (first || last) {
      scratch = first && last ? "hold first/last" : first ? "hold first" : "hold last";
    }
    collect(scratch);
  }
  if (on(9, 4) && video) {
    const bool first = s.hiq_first(), last = s.hiq_last();
    if (first || last) collect(first && last ? "high-qual first/last" : first ? "high-qual first" : "high-qual last");
  }
  if (fmt() == 1) {
    if (on(9, 5) && video) add("URL Link");
    sep();
  }
}

// --- group 10 ---

void writer::alternate() {
  // Alternates are described only for QuickTime movies and QuickTime image files; other formats
  // give an empty text even when the panels are on.
  if (fmt() != 1 && fmt() != 105) return;
  if (on(10, 1)) {
    // The speed counts from 1 while the language below counts from 0, hence the different index
    // arithmetic. Values outside the tables write nothing.
    const uint32_t speed = s.alt_connection_speed();
    if (speed >= 1 && speed <= 6) clause(kConnectionNames[speed - 1]);
  }
  if (on(10, 2)) {
    if (s.alt_language() < 24) add(kLanguageNames[s.alt_language()]);
    sep();
  }
  if (on(10, 3)) {
    if (s.alt_platform() == 1) add("cross-platform");
    if (s.alt_platform() == 2) add("MacOS only");
    sep();
  }
  if (on(10, 4)) clause(format("quality %u", unsigned(s.alt_quality())));
  if (on(10, 5)) clause(format("Computer power %d", s.alt_cpu_power()));
  if (on(10, 6)) clause(format("QuickTime %u", unsigned(s.alt_quicktime_version())));
  if (on(10, 8)) clause("custom path");
}

}  // namespace

// Writes the summary of `group` into `text`, which must hold at least kSummaryTextSize bytes.
// Returns 0, or -1 for a group outside 1 to 10 or for group 7, which has no summary. An empty text
// with 0 means the group has nothing to say for this setting.
SInt16 setting_summary(char* text, SInt16 group, UInt8 long_form, const setting_record& s,
                       const panel_list& panels) {
  // Cleared before the group is checked, so a refused call also leaves a valid empty string.
  text[0] = 0;
  if (group < 1 || group > 10 || group == 7) return -1;
  writer w{s, panels, long_form != 0, {}};
  switch (group) {
    case 1: w.output(); break;
    case 2: w.tracks(); break;
    case 3: w.image(); break;
    case 4: w.adjust(); break;
    case 5: w.video(); break;
    case 6: w.sorenson(); break;
    case 8: w.audio(); break;
    case 9: w.other(); break;
    case 10: w.alternate(); break;
    default: break;
  }
  // The group methods usually end with a separator; this removes the last one.
  w.strip();
  // A text longer than the callers' buffer is cut to it.
  const size_t n = w.t.size() < kSummaryTextSize ? w.t.size() : kSummaryTextSize - 1;
  std::memcpy(text, w.t.data(), n);
  text[n] = 0;
  return 0;
}
