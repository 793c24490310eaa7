/*
 * Names the alternates of a group, picks the one to serve as default, and writes the ReadMe and
 * URL text that describe them. Names grow from the source's leaf, cut to a short base; an entry's
 * name depends on the entries before it, so they must be named in index order. Picking the default
 * loads one batch item's setting after another and keeps the lowest score. The ReadMe reads
 * g_alternates, so its names, folder and master leaf must be set by then. One speed table ties a
 * speed number to its rate, name tag and ReadMe wording.
 */
#include "backends/quicktime/alternates/multi_movie.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include <iterator>
#include <new>
#include <vector>

#include "backends/quicktime/qt_flatten.h"
#include "backends/quicktime/qt_flatten.h"
#include "backends/quicktime/qt_media.h"
#include "backends/quicktime/qt_media_out.h"
#include "backends/quicktime/qt_media_web.h"
#include "engine/batch.h"
#include "engine/windows/win_out.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/fspath.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "settings/settings_store.h"
#include "shell/prefs.h"
#include "shell/report.h"
#include "shell/trace.h"
#include "shell/util/file.h"
#include "shell/util/pstr.h"
#include "shell/util/str.h"
#include "shell/winlayer/winshell_file.h"

alternates_record g_alternates;

namespace {

struct speed_row {
  // The ReadMe finds its wording by matching an entry's data rate against this field, so the rates
  // must stay distinct.
  UInt32 rate;
  const char* tag;
  const char* readme;
};
// Index: the setting's connection speed (anything else is row 0).
const speed_row kSpeeds[] = {
    {0, "_", ""},
    {1400, "_144", "14.4 Modem"},
    {2800, "_288", "28.8/33.6 Modem"},
    {5600, "_56K", "56K Modem/ISDN"},
    {11200, "_ISDN", "112K Dual ISDN"},
    {150000, "_T1", "T1"},
    {2147483647, "_LAN", "Intranet/LAN"},
};
const speed_row& speed_of(UInt32 speed) { return kSpeeds[speed >= 1 && speed <= 6 ? speed : 0]; }

const char* const kLanguages[] = {
    "English", "French",   "German",  "Italian", "Dutch",   "Swedish",  "Spanish",
    "Danish",  "Portuguese", "Norwegian", "Hebrew", "Japanese", "Arabic", "Finnish",
    "Greek",   "Icelandic", "Maltese", "Turkish", "Croatian", "Traditional Chinese",
    "Urdu",    "Hindi",    "Thai",    "Korean",
};

// The record holds strings, so it is destroyed and rebuilt in place; wiping its bytes would
// corrupt them. The other handle fields become null without being disposed, so whatever they own
// must be freed before this runs.
void clear_record() {
  Handle alias = g_alternates.default_image_alias;
  g_alternates.~alternates_record();
  new (&g_alternates) alternates_record{};
  g_alternates.default_image_alias = alias;
}

bool panel(int group, int n) { return setting_enabled(uint8_t(group), uint8_t(n)); }

}  // namespace

std::string multi_movie_clean_name(const std::string& source_leaf) {
  std::string name = source_leaf;
  const size_t dot = name.rfind('.');
  // Only an extension of up to three characters is cut: "clip.mov" has its dot at 4 and 4 + 4 >=
  // 8, so "clip" is left, while "clip.jpeg" (4 + 4 < 9) stays whole for the sanitizer.
  if (dot != std::string::npos && dot + 4 >= name.size()) name.resize(dot);
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back(0);
  str_sanitize_name(buf.data());
  name = buf.data();
  if (name.empty()) name = "_";
  // With a base of 26, the longest entry name still fits alternate_entry::name: 26 + 5 ("_ISDN") +
  // 2 letters + 2 ("_S") + 4 (".mov") = 39 characters and the closing zero. A longer tag or base
  // needs a larger field.
  return name.substr(0, 26);
}

std::string multi_movie_letter(int n) {
  static const char kSafe[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  constexpr int k = 36;
  if (n < 0) return "a";
  if (n < k) return std::string(1, kSafe[n]);
  // Two-character marks start at 36: 36 gives "aa", 37 "ab" and 72 "ba". They repeat after 36 * 36
  // of them, far beyond kAlternatesMax.
  n -= k;
  return std::string(1, kSafe[(n / k) % k]) + kSafe[n % k];
}

// Counts the earlier entries of the same data rate to get a starting letter, then moves on until
// no earlier entry has the name. With base "clip" and speed 3 the first is "clip_56K.mov" and the
// second "clip_56Ka.mov"; without a speed the first is already "clip_a.mov". The caller must store
// each name in its entry before asking for the next.
std::string multi_movie_entry_name(const std::string& base, const alternate_entry* entries, int cur, UInt32 speed) {
  const alternate_entry& e = entries[cur];
  int same = 0;
  for (int i = 0; i < cur; ++i)
    if (entries[i].data_rate == e.data_rate) ++same;
  const std::string mark = e.streaming ? "_S" : "";
  const std::string tag = speed_of(speed).tag;
  // The first of a speed goes without a letter; alternates without a speed all
  // take one.
  int letter = e.data_rate == 0 ? same : same - 1;
  for (;; ++letter) {
    const std::string name = base + tag + (letter < 0 ? "" : multi_movie_letter(letter)) + mark + ".mov";
    bool taken = false;
    // Case is ignored, so two names that differ only in case never stand side by side in a folder
    // that treats them as one.
    for (int i = 0; i < cur && !taken; ++i) taken = strcasecmp(entries[i].name, name.c_str()) == 0;
    if (!taken) return name;
  }
}

bool multi_movie_standard_codecs(const UInt32 census[9]) {
  static const OSType video[] = {0, FOUR_CC("cvid"), FOUR_CC("jpeg"), FOUR_CC("raw "), FOUR_CC("rle "),
                                 FOUR_CC("rpza"), FOUR_CC("smc "), FOUR_CC("yuv2")};
  static const OSType sound[] = {0, FOUR_CC("NONE"), FOUR_CC("ima4"), FOUR_CC("raw "), FOUR_CC("sowt"),
                                 FOUR_CC("twos")};
  static const OSType other[] = {0, FOUR_CC("soun"), FOUR_CC("text"), FOUR_CC("vide")};
  auto in = [](OSType t, const OSType* list, size_t n) { return std::find(list, list + n, t) != list + n; };
  // The census is three groups of three: video codecs, sound formats, other media types. A zero is
  // an empty slot and passes, which is why each list starts with 0.
  for (int k = 0; k < 3; ++k)
    if (!in(census[k], video, std::size(video)) || !in(census[3 + k], sound, std::size(sound)) ||
        !in(census[6 + k], other, std::size(other)))
      return false;
  return true;
}

// A requirement that is off adds nothing, so a setting with none scores 0 and is the best default.
// With speed 3 and quality 5 on, the score is 10 * 3 + (10 - 5) = 35; a higher quality lowers it.
SInt32 multi_movie_score(const setting_record& s, bool (*enabled)(const setting_record&, int, int)) {
  const SInt32 a = enabled(s, 10, 3) && s.alt_platform() > 1 ? 1 : 0;
  const SInt32 b = enabled(s, 10, 2) ? 1 : 0;
  const SInt32 c = enabled(s, 10, 1) ? SInt32(s.alt_connection_speed()) : 0;
  const SInt32 d = enabled(s, 10, 4) ? 10 - SInt32(s.alt_quality()) : 0;
  return 1000 * a + 100 * b + 10 * c + d;
}

void multi_movie_init() { clear_record(); }
void multi_movie_clear() { clear_record(); }
UInt32 multi_movie_speed_rate(UInt32 speed) { return speed_of(speed).rate; }

// Each round loads an item's setting as the current one, and the last one loaded stays current on
// return. When no item qualifies the answer is noErr with *index at -1, so callers must test the
// index too. After an error *index may already hold an earlier candidate.
OSErr multi_movie_find_default(SInt16 first, SInt16 last, SInt16* index) {
  *index = -1;
  SInt32 best = 99999999;
  auto current = [](const setting_record&, int g, int p) { return panel(g, p); };
  for (SInt16 n = first; n <= last; ++n) {
    batch_entry item{};
    if (OSErr err = batch_get_entry(n, &item)) return err;
    if (OSErr err = settings_load_named(item.setting_name().c_str())) return err;
    UInt32 census[9];
    for (size_t k = 0; k < 9; ++k) census[k] = item.census(k);
    // These items are passed over before the explicit choice below is looked at, so panel 9 cannot
    // make a default of one that uses a codec outside the standard lists.
    if (panel(10, 8) || panel(10, 6) || !multi_movie_standard_codecs(census)) continue;
    if (panel(10, 9)) {
      *index = n;
      return noErr;
    }
    const SInt32 score = multi_movie_score(g_curr_setting, current);
    // Strictly less, so the earliest item wins a tie.
    if (score < best) {
      best = score;
      *index = n;
    }
  }
  return noErr;
}

std::string multi_movie_readme_text() {
  const alternates_record& g = g_alternates;
  const std::string crlf = "\r\n";
  // The download part always has the master's line, while the streaming part stays empty until an
  // entry needs it and is then left out with its heading.
  std::string download = "Master Movie (embed this in your web page): " + g.master_leaf + crlf + crlf, streaming;
  char line[600];
  for (int i = 0; i < g.count; ++i) {
    const alternate_entry& e = g.entries[i];
    std::string& out = e.streaming ? streaming : download;
    out += std::string("Name: ") + e.name + crlf;
    if (e.data_rate_on) {
      const char* speed = "";
      // A rate that matches no row leaves the wording empty, but the line is still written.
      for (const speed_row& r : kSpeeds)
        if (r.rate == e.data_rate && *r.readme) speed = r.readme;
      out += std::string("Connection required: ") + speed + crlf;
    }
    if (e.language_on)
      out += std::string("Language: ") + (e.language >= 0 && e.language < 24 ? kLanguages[e.language] : "") + crlf;
    if (e.platform_on)
      out += std::string("Target Platform: ") + (e.platform == 2 ? "Mac OS Only" : "Any Platform") + crlf;
    if (e.quality_on) {
      std::snprintf(line, sizeof line, "Quality: %d", e.quality);
      out += line + crlf;
    }
    if (e.cpu_on) {
      std::snprintf(line, sizeof line, "CPU Power required: %d", int(e.cpu_power));
      out += line + crlf;
    }
    if (e.quicktime_version_on) {
      std::snprintf(line, sizeof line, "QuickTime version required: %u", unsigned(e.quicktime_version));
      out += line + crlf;
    }
    if (e.custom_path_on) {
      // The user's text without control characters: one line stays one line.
      std::string path;
      for (const char* p = e.custom_path; *p; ++p) path += (unsigned char)*p < 0x20 ? '?' : *p;
      out += "Movie's explicit path is: " + path;
      // The nine characters dropped are "_MSTR.mov", which leaves the group's folder name.
      if (g_prefs.alt_folder_in_path) out += g.master_leaf.substr(0, g.master_leaf.size() - 9) + "/";
      out += std::string(e.name) + crlf;
    }
    out += crlf + crlf;
  }
  std::string text = "Progressive Download Movie Alternates in Upload to HTTP Server folder" + crlf + crlf + download;
  if (!streaming.empty())
    text += "Streaming Movie Alternates in Upload to Streaming Server folder" + crlf + crlf + streaming;
  return text;
}

OSErr multi_movie_write_readme() {
  const std::string text = multi_movie_readme_text();
  FSSpec spec{};
  if (!fspath_set(&spec, g_alternates.folder + "/ReadMe.txt")) return bdNamErr;
  // The result is ignored because there is usually no old ReadMe; one that is there would make
  // FSpCreate fail as a duplicate.
  FSpDelete(&spec);
  if (OSErr err = FSpCreate(&spec, FOUR_CC("ttxt"), FOUR_CC("TEXT"), smSystemScript)) return err;
  SInt16 ref = 0;
  if (OSErr err = FSpOpenDF(&spec, fsRdWrPerm, &ref)) return err;
  long n = long(text.size());
  OSErr err = FSWrite(ref, &n, text.data());
  // The file is closed even after a failed write, and the write's error is the one returned.
  OSErr close = FSClose(ref);
  return err ? err : close;
}

std::string multi_movie_url_escape(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      std::strchr("-._~/:@!$()*+,;=", c) != nullptr;
    // strchr also finds the string's closing zero, so a zero byte needs its own test to be escaped
    // as "%00". A space becomes "%20", and "%" itself "%25", so text must pass through here only
    // once.
    if (keep && c) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}
