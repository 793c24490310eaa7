// Building a group of alternates: its folders and names, the master made whole,
// then the alternates moved into their upload folders beside it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "backends/quicktime/alternates/multi_movie.h"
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
#include "shell/winlayer/winshell_file.h"

namespace {

// Temporary stop for the alternates while they are renamed. It is removed once it has been
// emptied.
constexpr const char* kTempFolder = "OrvalisTempFolder";
constexpr const char* kHttpFolder = "Upload to HTTP Server";
constexpr const char* kStreamFolder = "Upload to Streaming Server";

bool exists(const std::string& path) {
  FSSpec s{};
  SInt32 id = 0;
  UInt8 folder = 0;
  return fspath_set(&s, path) && file_get_dir_id(&s, &id, &folder) == noErr;
}

// A folder that already exists counts as success, so callers need no check of their own.
OSErr make_folder(const std::string& path) {
  FSSpec s{};
  if (!fspath_set(&s, path)) return bdNamErr;
  SInt32 id = 0;
  OSErr err = FSpDirCreate(&s, smSystemScript, &id);
  return err == dupFNErr ? OSErr(noErr) : err;
}

OSErr remove_folder(const std::string& path) {
  Str255 p;
  pstr_set(p, path.c_str());
  return winshell_remove_folder(p);
}

// Moves a file (with its fork); never replaces a file already there.
OSErr move_file(const std::string& from, const std::string& to) {
  // Tested first because the existence check below would otherwise refuse a file that is already
  // in its place.
  if (from == to) return noErr;
  FSSpec a{}, b{};
  if (!fspath_set(&a, from) || !fspath_set(&b, to) || exists(to)) return -1;
  return file_move_fsspec(&a, &b) == noErr ? OSErr(noErr) : OSErr(-1);
}

// The item's output link follows its file wherever the group puts it, so that the
// batch still finds each output.
void relink(SInt16 item, const std::string& path) {
  FSSpec s{};
  // A negative item has no output link. A link that can't be set is only traced, since the file
  // itself has already moved.
  if (item >= 0 && fspath_set(&s, path) && batch_set_output_alias(item, &s) != noErr)
    trace_printf("multi_movie: the output link of item %d stays on its old place", int(item));
}

// A move of entry e's file, its link following.
OSErr move_entry(const alternate_entry& e, const std::string& from, const std::string& to) {
  // The link is changed only after the move worked, so a failed move leaves it pointing at the
  // file's old place.
  if (move_file(from, to)) return -1;
  relink(e.item, to);
  return noErr;
}

bool panel(int group, int n) { return setting_enabled(uint8_t(group), uint8_t(n)); }

// Copies the item's codecs and alternate settings into its entry. Each value goes with an _on flag
// taken from a panel and is written only when that panel is enabled. multi_movie_make_master loads
// the item's setting before the call.
void fill_entry(alternate_entry* e, const batch_entry& item, const setting_record& s) {
  e->video_codec = item.census(0);
  e->sound_format = item.census(3);
  e->mpeg = 0;
  // One matching slot out of 6, 7 and 8 is enough to mark the entry as MPEG.
  for (size_t k = 6; k < 9; ++k)
    if (item.census(k) == FOUR_CC("MPEG")) e->mpeg = FOUR_CC("MPEG");
  e->data_rate_on = panel(10, 1);
  if (e->data_rate_on) e->data_rate = multi_movie_speed_rate(s.alt_connection_speed());
  // Panel 9 demands a rate: if none was chosen, or the chosen speed gave 0, the entry gets 1400. A
  // rate already set is kept.
  if (panel(10, 9) && e->data_rate == 0) {
    e->data_rate_on = 1;
    e->data_rate = 1400;
  }
  e->language_on = panel(10, 2);
  if (e->language_on) e->language = SInt16(s.alt_language() & 0xffff);
  e->platform_on = panel(10, 3);
  // Only 1 and 2 pass through; another stored value becomes 0.
  if (e->platform_on) e->platform = s.alt_platform() == 1 ? 1 : s.alt_platform() == 2 ? 2 : 0;
  e->quality_on = panel(10, 4);
  if (e->quality_on) e->quality = SInt16(s.alt_quality() & 0xffff);
  if (panel(10, 9) && e->quality == 0) e->quality_on = 1;
  e->cpu_on = panel(10, 5);
  if (e->cpu_on) e->cpu_power = s.alt_cpu_power();
  e->rating_on = panel(10, 7);
  if (e->rating_on) {
    e->rating_value = s.alt_req_value();
    e->rating_kind = s.alt_req_kind();
  }
  e->quicktime_version_on = panel(10, 6);
  if (e->quicktime_version_on) e->quicktime_version = s.alt_quicktime_version();
  e->custom_path_on = panel(10, 8);
  if (e->custom_path_on) {
    std::string path = s.alt_custom_path();
    std::snprintf(e->custom_path, sizeof e->custom_path, "%s", path.c_str());
  }
  e->data_ref_type = FOUR_CC("url ");
  // A custom path that starts with "rtsp" makes the entry a streaming one, which later decides its
  // upload folder.
  e->streaming = e->custom_path_on && std::strncmp(e->custom_path, "rtsp", 4) == 0;
}

std::string leaf_of(const std::string& path) { return fspath_leaf(path); }

// The folder for the group beside its first output: the clean name, or that name
// numbered 01..98 while the name is taken.
OSErr choose_folder(const std::string& parent, const std::string& clean, std::string* out) {
  std::string name = clean;
  for (int n = 0; exists(parent + "/" + name); ++n) {
    // The plain name is tried first, then 01 to 98. When n reaches 98, the name ending in 98 has
    // been found taken as well, and the search gives up.
    if (n >= 98) return -1;
    char num[4];
    std::snprintf(num, sizeof num, "%.2d", n + 1);
    // The stem is cut to 26 characters before the two digits, so a numbered name has at most 28.
    name = clean.substr(0, 26) + num;
  }
  *out = parent + "/" + name;
  return noErr;
}

OSErr fail(OSErr code, const char* message) {
  report_error(code, message);
  return kErrReported;
}

}  // namespace

// Turns the batch outputs first to last into one group. The first loop creates the folders and
// fills an entry per item, then the master is completed, and only then are the files moved.
// Outputs beyond kAlternatesMax are left out.
OSErr multi_movie_make_master(SInt16 first, SInt16 last) {
  trace_scope trace("multi_movie_make_master");
  SInt16 default_index = -1;
  // Only kinds 1 and 2 look for an output to serve as the default. For other kinds the index stays
  // -1 and a fallback movie is built instead.
  if (g_prefs.fallback_kind == 1 || g_prefs.fallback_kind == 2) multi_movie_find_default(first, last, &default_index);
  multi_movie_clear();
  alternates_record& g = g_alternates;
  g.count = SInt16(std::min<int>(last - first + 1, kAlternatesMax));
  g.cur = 0;
  win_out_dispose();
  std::string base;
  std::vector<SInt16> items;
  for (SInt16 n = first; n <= last && g.cur < kAlternatesMax; ++n) {
    FSSpec output{}, source{};
    if (OSErr err = batch_resolve_alias(n, &output, kAliasOutput)) return err;
    if (OSErr err = batch_resolve_alias(n, &source, 1)) return err;
    const std::string out_path = fspath_of(output);
    // The group's folder, master name and subfolders are derived from the first item alone; later
    // items reuse them.
    if (n == first) {
      const std::string clean = multi_movie_clean_name(leaf_of(fspath_of(source)));
      if (choose_folder(fspath_folder(out_path), clean, &g.folder))
        return fail(-1, "Unable to make reference movie file specification");
      if (OSErr err = make_folder(g.folder)) return fail(err, "Unable to make destination directory");
      // The suffix has 9 characters, so 22 + 9 gives 31, the longest file name HFS allows.
      g.master_leaf = clean.substr(0, 22) + "_MSTR.mov";
      g.master_path = g.folder + "/" + g.master_leaf;
      // Takes the 9-character suffix off again and keeps at most 19 characters as the stem of the
      // alternates' names: "Trailer_MSTR.mov" gives "Trailer".
      base = g.master_leaf.substr(0, g.master_leaf.size() - 9).substr(0, 19);
      FSSpec master{};
      fspath_set(&master, g.master_path);
      FSpDelete(&master);
      if (OSErr err = FSpCreate(&master, FOUR_CC("TVOD"), MovieFileType, smSystemScript))
        return fail(err, "Can't create reference movie file");
      for (const char* sub : {kTempFolder, kHttpFolder, kStreamFolder})
        if (OSErr err = make_folder(g.folder + "/" + sub)) return fail(err, "Unable to make destination directory");
    }
    batch_entry item{};
    if (OSErr err = batch_get_entry(n, &item)) return err;
    if (OSErr err = settings_load_named(item.setting_name().c_str())) return err;
    if (panel(1, 20)) g.web_page_wanted = 1;
    // Still images in this format are turned into movies in place. This must precede the load
    // below, which expects a movie at the same path.
    if (g_curr_setting.output_format() == 105) {
      if (OSErr err = multi_movie_qtif_to_movie(&output)) return err;
    }
    Movie movie = nullptr;
    if (qt_media_load_movie(&output, &movie) == noErr && movie) {
      Rect box{};
      GetMovieBox(movie, &box);
      // Height and width grow separately. Movies of 320 x 240 and 160 x 288 give a group box of
      // 320 x 288, which the web page uses. A movie that can't be loaded simply doesn't count.
      g.group_box.bottom = std::max<SInt16>(g.group_box.bottom, SInt16(box.bottom - box.top));
      g.group_box.right = std::max<SInt16>(g.group_box.right, SInt16(box.right - box.left));
      qt_media_dispose_movie(&movie);
    }
    alternate_entry& e = g.entries[g.cur];
    fill_entry(&e, item, g_curr_setting);
    e.made_path = out_path;
    e.item = n;
    if (n == default_index) {
      std::snprintf(e.name, sizeof e.name, "%s", g.master_leaf.c_str());
      // An empty final path marks the default alternate. The loops below rely on it to leave this
      // entry out of the moves.
      e.final_path.clear();
      g.default_path = out_path;
    } else {
      const std::string name = multi_movie_entry_name(base, g.entries, g.cur, g_curr_setting.alt_connection_speed());
      std::snprintf(e.name, sizeof e.name, "%s", name.c_str());
      e.final_path = g.folder + "/" + (e.streaming ? kStreamFolder : kHttpFolder) + "/" + name;
    }
    ++g.cur;
  }
  // From here the count is the number of entries actually filled.
  g.count = g.cur;
  g.cur = 0;
  // The master is made whole before any alternate moves: a failure leaves every
  // output where the batch put it and no master.
  FSSpec master{};
  fspath_set(&master, g.master_path);
  OSErr err = multi_movie_write_ref_atoms();
  if (!err) err = default_index < 0 ? multi_movie_make_fallback() : multi_movie_merge_default();
  if (err) {
    FSpDelete(&master);
    return err;
  }
  // The chosen output has been merged into the master, so its own file goes. A built fallback has
  // already deleted its file, hence the test on default_index.
  if (!g.default_path.empty() && default_index >= 0) {
    FSSpec d{};
    if (fspath_set(&d, g.default_path)) FSpDelete(&d);
  }
  // Through the temporary folder, so that no output is replaced by another's new name.
  std::vector<std::string> parked(size_t(g.count));
  for (int i = 0; i < g.count; ++i) {
    const alternate_entry& e = g.entries[i];
    if (e.final_path.empty()) continue;
    char leaf[32];
    std::snprintf(leaf, sizeof leaf, "alternate%03d.mov", i);
    parked[size_t(i)] = g.folder + "/" + kTempFolder + "/" + leaf;
    if (move_entry(e, e.made_path, parked[size_t(i)])) return -1;
  }
  // Starts only when all files are parked, so a final name can't meet an output that is still
  // waiting under its old name.
  for (int i = 0; i < g.count; ++i)
    if (!parked[size_t(i)].empty() && move_entry(g.entries[i], parked[size_t(i)], g.entries[i].final_path))
      return -1;
  const std::string master_final = g.folder + "/" + kHttpFolder + "/" + g.master_leaf;
  if (move_file(g.master_path, master_final)) return -1;
  g.master_path = master_final;
  // The default alternate's movie now lives in the master only.
  for (int i = 0; i < g.count; ++i)
    if (g.entries[i].final_path.empty()) relink(g.entries[i].item, master_final);
  // The page names the master by its leaf, so it stands beside it.
  Str255 master_name;
  // Comes after the master's move, because the page is placed according to this path.
  pstr_set(master_name, master_final.c_str());
  qt_media_write_html(master_name, &g.group_box);
  g.web_page_wanted = 0;
  multi_movie_write_readme();
  // By now each parked file has left the temporary folder.
  if (OSErr rm = remove_folder(g.folder + "/" + kTempFolder)) return rm;
  bool streaming = false;
  for (int i = 0; i < g.count; ++i) streaming |= g.entries[i].streaming != 0;
  // Without a streaming entry nothing was put in the streaming folder, so it is removed and the
  // work is done.
  if (!streaming) return remove_folder(g.folder + "/" + kStreamFolder);
  if (g_prefs.alt_folder_in_path) {
    // Streaming files go one level deeper, into a folder named like the master without
    // "_MSTR.mov".
    const std::string sub = g.folder + "/" + kStreamFolder + "/" + g.master_leaf.substr(0, g.master_leaf.size() - 9);
    if (OSErr e = make_folder(sub)) return fail(e, "Unable to make destination directory");
    for (int i = 0; i < g.count; ++i) {
      alternate_entry& e = g.entries[i];
      if (!e.streaming || e.final_path.empty()) continue;
      const std::string to = sub + "/" + e.name;
      if (move_entry(e, e.final_path, to)) return -1;
      // The entry has to follow its file, as it did after the earlier moves.
      e.final_path = to;
    }
  }
  return noErr;
}

