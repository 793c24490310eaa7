/*
 * Keeps the current setting's name, file and state flags, and a catalogue of the settings on disk,
 * all in g_settings. Commands such as new, save as and rename ask for a name through the hooks,
 * check it against the catalogue, change the file and then bring the catalogue and window title
 * into line. A catalogue lookup rescans the settings folder when its modification time has moved
 * on, so an index into the catalogue is short-lived. Files are found by walking the folder, with
 * the result left in found_setting_file. settings_init clears this whole state, so it has to run
 * before the rest.
 */
#include "settings/settings_store.h"

#include <cstring>
#include <string>

#include "platform/toolbox/fspath.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"
#include "settings/deflt.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "settings/settings_file.h"
#include "settings/settings_hooks.h"
#include "shell/prefs.h"
#include "shell/report.h"
#include "shell/trace.h"
#include "shell/util/file.h"
#include "shell/util/folder.h"
#include "shell/util/res.h"
#include "shell/util/str.h"

settings_state g_settings;
settings_hooks g_settings_hooks;

namespace {

// Set while a scan walks the folder: the scan's own additions look names up in the
// catalogue it is building, and a duplicate it moves away changes the folder's
// time, so a lookup then must not start a second scan inside the first.
bool g_catalogue_scanning = false;

void call(void (*hook)()) {
  if (hook) hook();
}

// Cuts the text to size - 1 bytes and terminates it. `size` must be at least 1, since size - 1
// would wrap round at 0.
void copy_cstr(char* out, size_t size, std::string_view s) {
  size_t n = s.size() < size - 1 ? s.size() : size - 1;
  std::memcpy(out, s.data(), n);
  out[n] = 0;
}

FSSpec spec_of(const std::string& path) {
  FSSpec s{};
  s.vRefNum = kFilesVolume;
  fspath_set(&s, path);
  return s;
}

// True for files and folders alike; an error of any kind counts as not there.
bool path_exists(const std::string& path) {
  FSSpec s = spec_of(path);
  CInfoPBRec pb{};
  pb.ioNamePtr = s.name;
  pb.ioVRefNum = s.vRefNum;
  return PBGetCatInfoSync(&pb) == noErr;
}

// Gives 0 when the folder has no known id, since the id table answers with a negative number then.
uint32_t parent_id_of(const FSSpec& file) {
  SInt32 id = files_dir_id_of(fspath_folder(fspath_of(file)));
  return id < 0 ? 0 : uint32_t(id);
}

std::string entry_path(const CInfoPBRec* e) {
  return std::string(reinterpret_cast<const char*>(e->ioNamePtr + 1), e->ioNamePtr[0]);
}

// The settings folder's path ("" when it cannot be found or made).
std::string settings_folder_path() {
  FSSpec folder;
  OSErr err = settings_folder_spec(&folder);
  if (err != noErr && err != kFolderCreated) return "";
  return fspath_of(folder);
}

// A group folder named by the dialog or a caller: one or two plain names below the
// settings folder, or a full path that lies inside it. Anything that would leave
// the settings folder is refused.
bool group_folder_path(const std::string& settings, std::string group, std::string* out) {
  // `group` is a copy, so cleaning it in place leaves the caller's text alone.
  settings_clean_group(group.data());
  if (group.empty() || group == kSettingsFolderName || group == settings) {
    *out = settings;
    return true;
  }
  // A full path inside the settings folder is cut down to its relative part. Any other full path
  // still starts with '/', which gives an empty first part below and is refused.
  if (group.rfind(settings + "/", 0) == 0) group = group.substr(settings.size() + 1);
  std::string path = settings;
  size_t start = 0;
  int parts = 0;
  // The test is <= so that a trailing separator yields one more, empty part: "A/" is read as "A"
  // and "" and refused. "A/B" passes with two parts, "A/B/C" fails on the third.
  while (start <= group.size()) {
    size_t end = group.find_first_of("/\\", start);
    if (end == std::string::npos) end = group.size();
    std::string part = group.substr(start, end - start);
    if (part.empty() || part == "." || part == ".." || part.find(':') != std::string::npos ||
        ++parts > 2)
      return false;
    for (char c : part)
      if (uint8_t(c) < 0x20) return false;
    path += "/" + part;
    start = end + 1;
  }
  *out = path;
  return path.size() <= 255;
}

// Expects `path` to begin with `settings`; when both are equal the loop does not run. For "/S" and
// "/S/A/B" it tries "/S/A", then "/S/A/B". An error stops it, and the levels made before it
// remain.
OSErr make_folders(const std::string& settings, const std::string& path) {
  // Each missing level below the settings folder is made in turn.
  size_t at = settings.size();
  while (at < path.size()) {
    size_t next = path.find('/', at + 1);
    if (next == std::string::npos) next = path.size();
    std::string level = path.substr(0, next);
    if (!path_exists(level)) {
      FSSpec s = spec_of(level);
      SInt32 id = 0;
      if (OSErr err = FSpDirCreate(&s, smSystemScript, &id)) return err;
    }
    at = next;
  }
  return noErr;
}

// --- asking for a name ---

// Asks until the name passes the rules or the user cancels: 0 or -998.
OSErr ask_name(const char* title, const char* initial, bool rename, settings_dialog_answer* out) {
  char current[256];
  copy_cstr(current, sizeof current, initial ? initial : "");
  // A dialog that keeps answering the same refused name is given up on.
  for (int round = 0; round < 64; ++round) {
    std::memset(out, 0, sizeof *out);
    bool ok;
    if (rename) {
      ok = g_settings_hooks.settings_rename_dialog &&
           g_settings_hooks.settings_rename_dialog(current, kSettingNameLongest, out->name);
    } else {
      ok = g_settings_hooks.settings_dialog && g_settings_hooks.settings_dialog(title, current, out);
    }
    if (!ok) return kErrCancelled;
    // The hooks fill these buffers, so both are terminated here before they are read as C strings.
    out->name[sizeof out->name - 1] = 0;
    out->folder[sizeof out->folder - 1] = 0;
    // Cleaning comes before the check, so a '/' typed by the user turns into '~' instead of being
    // refused.
    settings_clean_name(out->name);
    // The name must be new to the catalogue, so confirming a rename with the old name unchanged is
    // refused as taken.
    SInt16 refused = settings_check_name(out->name, true);
    if (refused == 0) return noErr;
    if (g_settings_hooks.alert_info_res) g_settings_hooks.alert_info_res(refused);
    // The refused name is offered again, so the user can correct it instead of starting over.
    copy_cstr(current, sizeof current, out->name);
  }
  return kErrCancelled;
}

// --- folder walks ---

struct find_context {
  const char* name;
  bool found;
};

void settings_find_cb(CInfoPBRec* e, UInt8* stop, void* context) {
  auto* ctx = static_cast<find_context*>(context);
  if (e->ioFlAttrib & kioFlAttribDirMask) return;
  std::string path = entry_path(e);
  // The leaf must match exactly; the first match ends the walk, whichever group it lies in.
  if (fspath_leaf(path) != ctx->name) return;
  g_settings.found_setting_file = spec_of(path);
  ctx->found = true;
  *stop = 1;
}

struct scan_context {
  // Collected during the walk so that the summary is reported once, after the scan has ended.
  bool duplicates;
};

// Moves a file whose name is already listed into "Duplicate Settings" beside the
// settings folder, under a name no file there has; a file that cannot be moved is
// reported and left where it is. Nothing is deleted.
void settings_move_duplicate(const std::string& path) {
  std::string settings = settings_folder_path();
  // The folder lies beside the settings folder, not in it, so later walks do not meet the moved
  // files again.
  std::string folder = fspath_folder(settings) + "/" + kDuplicateFolderName;
  OSErr err = noErr;
  if (!path_exists(folder)) {
    FSSpec f = spec_of(folder);
    SInt32 id = 0;
    err = FSpDirCreate(&f, smSystemScript, &id);
  }
  std::string leaf = fspath_leaf(path);
  std::string target = folder + "/" + leaf;
  // For "Web" the names tried are "Web", "Web 2", "Web 3" and so on up to "Web 999"; if that is
  // taken too, the move ends with dupFNErr.
  for (int n = 2; err == noErr && path_exists(target); ++n) {
    if (n > 999) {
      err = dupFNErr;
      break;
    }
    target = folder + "/" + leaf + " " + std::to_string(n);
  }
  if (err == noErr && target.size() > 255) err = bdNamErr;
  if (err == noErr) {
    FSSpec from = spec_of(path), to = spec_of(target);
    err = file_move_fsspec(&from, &to);
  }
  if (err) {
    // Supplies the name that fills the %s of the message below.
    report_error_context(leaf.c_str(), nullptr);
    report_error(err, "The duplicate setting \"%s\" could not be moved to Duplicate Settings.");
  }
}

// Lists one entry of the walk. Folders go in with their own id, settings with 0. Of two settings
// with the same name the first one met keeps its place and the later one is moved away.
void catalogue_scan_cb(CInfoPBRec* e, UInt8*, void* context) {
  auto* ctx = static_cast<scan_context*>(context);
  std::string path = entry_path(e);
  std::string leaf = fspath_leaf(path);
  // The walk names entries by path; their folder ids come from the id table.
  SInt32 parent = files_dir_id_of(fspath_folder(path));
  if (e->ioFlAttrib & kioFlAttribDirMask) {
    catalogue_add(leaf.c_str(), 0, uint32_t(parent), uint32_t(files_dir_id_of(path)), true);
    return;
  }
  // Opening a resource file makes it the current one, so the caller's file is remembered and put
  // back on the ways out below.
  SInt16 saved = CurResFile();
  FSSpec spec = spec_of(path);
  SInt16 ref = FSpOpenResFile(&spec, fsRdPerm);
  if (ref <= 0 || ResError()) {
    UseResFile(saved);
    return;
  }
  // A file counts as a setting when it has a kind resource that is not empty; other files are
  // passed over silently.
  Handle kind = Get1IndResource(kSettingKindType, 1);
  uint8_t k = 0;
  bool is_setting = kind && GetHandleSize(kind) > 0;
  // The byte is copied out before CloseResFile, which disposes of the file's resources and with
  // them this handle.
  if (is_setting) k = uint8_t(**kind);
  CloseResFile(ref);
  UseResFile(saved);
  if (!is_setting) return;
  if (catalogue_add(leaf.c_str(), k, uint32_t(parent), 0, false) == dupFNErr) {
    settings_move_duplicate(path);
    ctx->duplicates = true;
  }
}

struct delete_context {
  const char* name;
};

void settings_delete_cb(CInfoPBRec* e, UInt8* stop, void* context) {
  auto* ctx = static_cast<delete_context*>(context);
  if (e->ioFlAttrib & kioFlAttribDirMask) return;
  std::string path = entry_path(e);
  if (fspath_leaf(path) != ctx->name) return;
  *stop = 1;
  FSSpec spec = spec_of(path);
  OSErr err = FSpDelete(&spec);
  if (err == fLckdErr || err == permErr) report_error(fLckdErr, "That setting file is locked and cannot be deleted.");
}

// Removes the unsaved version 1129 from a setting's file.
OSErr drop_unsaved_version(const FSSpec& file) {
  SInt16 saved = CurResFile();
  SInt16 ref = FSpOpenResFile(&file, fsRdWrPerm);
  OSErr err = ResError();
  if (ref <= 0) {
    UseResFile(saved);
    // An open that failed without leaving a resource error still has to come back as a failure.
    return err ? err : OSErr(-1);
  }
  res_remove_by_id(kSettingResType, kSettingModifiedId);
  UpdateResFile(ref);
  // Read before CloseResFile, which sets a result of its own.
  err = ResError();
  CloseResFile(ref);
  UseResFile(saved);
  return err;
}

}  // namespace

// --- names ---

void settings_copy_curr_name(std::string_view name) {
  copy_cstr(g_settings.curr_setting_name, sizeof g_settings.curr_setting_name, name);
}

void settings_clean_name(char* name) {
  for (char* p = name; *p; ++p)
    if (*p == '/') *p = '~';
}

void settings_clean_group(char* group) {
  // Unsigned, because 0xA5 in a signed char is negative and would not compare equal to 0xA5.
  auto* p = reinterpret_cast<unsigned char*>(group);
  while (*p) {
    // A 0xA5 inside a UTF-8 character ("å" is C3 A5) is part of that character.
    if (size_t n = str_utf8_sequence(p)) {
      p += n;
      continue;
    }
    if (*p == 0xA5) *p = '~';
    ++p;
  }
}

// Returns the message id of the first rule broken, or 0. An empty name fails the first rule, as
// its first byte is 0. Letters are plain ASCII here, so a name starting with an accented letter is
// refused as well.
SInt16 settings_check_name(const char* name, bool must_be_new) {
  unsigned char first = uint8_t(name[0]);
  bool alnum = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') ||
               (first >= '0' && first <= '9');
  if (!alnum) return kMsgNameFirstChar;
  if (std::strlen(name) > size_t(kSettingNameLongest)) return kMsgNameTooLong;
  if (must_be_new && catalogue_find(name) >= 0) return kMsgNameTaken;
  for (const char* p = name; *p; ++p)
    if (*p == ':' || *p == '\\' || *p == '/' || uint8_t(*p) < 0x20) return kMsgNameBadChar;
  return 0;
}

// --- store ---

void setting_mark_modified() {
  g_settings.settings_modified = true;
  g_settings.settings_saved = false;
  call(g_settings_hooks.win_set_buttons_enable);
  call(g_settings_hooks.win_set_set_title);
}

// Saves into the current file, so a caller switching to another file must set curr_setting_file
// first, as settings_make_file_spec does.
void settings_make_current_named(const char* name) {
  settings_copy_curr_name(name);
  g_settings.settings_modified = false;
  g_settings.settings_saved = false;
  settings_save_curr_file(false);
}

// A null or empty group means the settings folder itself. dirNFErr says that folder could not be
// had, bdNamErr that the group was refused. Without `create` the path is composed but need not
// exist.
OSErr settings_group_path(const char* group, bool create, std::string* out) {
  std::string settings = settings_folder_path();
  if (settings.empty()) return dirNFErr;
  if (!group_folder_path(settings, group ? group : "", out)) return bdNamErr;
  return create ? make_folders(settings, *out) : OSErr(noErr);
}

// Switches the current setting to a file in the given group and saves the values in memory there,
// so a new setting starts as a copy of the present one. The global state changes only once the
// file is known to exist.
OSErr settings_make_file_spec(const char* folder, const char* name_in) {
  char name[kSettingNameMax + 1];
  copy_cstr(name, sizeof name, name_in ? name_in : "");
  settings_clean_name(name);
  if (!name[0] || !std::strcmp(name, ".") || !std::strcmp(name, "..")) return bdNamErr;
  std::string group;
  if (OSErr err = settings_group_path(folder, true, &group)) return err;
  std::string path = group + "/" + name;
  if (path.size() > 255) return bdNamErr;
  FSSpec file = spec_of(path);
  // An existing file is kept and reused; only a missing one is created.
  if (!path_exists(path)) {
    FSpCreateResFile(&file, kSettingCreator, kSettingFileType, smSystemScript);
    if (OSErr err = ResError()) return err;
  }
  g_settings.found_setting_file = file;
  g_settings.curr_setting_file = file;
  settings_make_current_named(name);
  return noErr;
}

// Writes into a temporary file beside the target and swaps it in when complete, so a stopped write
// cannot leave a half-written file under the setting's name.
OSErr settings_write_whole(const char* folder, const char* name_in, bool repair_only) {
  char name[kSettingNameMax + 1];
  copy_cstr(name, sizeof name, name_in ? name_in : "");
  settings_clean_name(name);
  if (!name[0] || !std::strcmp(name, ".") || !std::strcmp(name, "..")) return bdNamErr;
  std::string group;
  // A repair makes no folder: a group the user deleted stays deleted.
  if (OSErr err = settings_group_path(folder, !repair_only, &group)) return err;
  // The setting "Web" is first written as ".Web.writing" in the same folder, so the last step is a
  // mere rename or exchange.
  const std::string path = group + "/" + name, temp = group + "/." + name + ".writing";
  // The temporary path is the longer one, by 9 bytes, so checking it covers the final path too.
  if (temp.size() > 255) return bdNamErr;
  FSSpec file = spec_of(path), part = spec_of(temp);
  const bool there = path_exists(path);
  // A repair has nothing to do when the file is missing or reads whole; both count as success.
  if (repair_only && (!there || settings_file_readable(&file))) return noErr;
  FSpDelete(&part);  // left by a start that was stopped on its way
  FSpCreateResFile(&part, kSettingCreator, kSettingFileType, smSystemScript);
  OSErr err = ResError();
  if (err == noErr) {
    // settings_write_curr_file writes to the current setting's file, so that is pointed at the
    // temporary one for the time of the write.
    g_settings.found_setting_file = part;
    g_settings.curr_setting_file = part;
    settings_copy_curr_name(name);
    g_settings.settings_modified = false;
    g_settings.settings_saved = false;
    err = settings_write_curr_file(kWriteQuiet, false);
  }
  // The file takes its final name only once it is whole; one it replaces (unreadable)
  // is exchanged for it first, so the name never stands empty.
  if (err == noErr) err = there ? FSpExchangeFiles(&part, &file) : FSpRename(&part, file.name);
  // After an exchange this holds the old contents, after a failure the partial ones; after a
  // rename there is nothing left to delete.
  FSpDelete(&part);
  if (err) return err;
  g_settings.found_setting_file = file;
  g_settings.curr_setting_file = file;
  return noErr;
}

// Brings up the store: state cleared, panels registered, built-in settings made or repaired, then
// the last used setting read, with "Untitled" as the fallback.
void settings_init() {
  // This also clears the known settings folder and its time, so the folder is looked up afresh and
  // the first catalogue lookup scans.
  std::memset(&g_settings, 0, sizeof g_settings);
  if (g_settings_hooks.win_process_set_status) g_settings_hooks.win_process_set_status("Scanning settings...");
  panel_list_register_all();
  g_settings.settings_saved = true;
  g_settings.settings_modified = false;
  settings_dispose_aux();
  catalogue_clear();
  set_curr_deflt();

  // An empty last name takes the branch that makes all the built-ins without looking for an
  // earlier state.
  if (g_prefs.last_setting_name[0]) {
    FSSpec folder;
    bool made = settings_folder_spec(&folder) == kFolderCreated;
    // "Untitled" is the last built-in written: without it readable, the writing of
    // them all never ended (a start stopped on its way, a full disk) and is done
    // again; otherwise only a built-in that cannot be read is written again.
    FSSpec untitled = spec_of(settings_folder_path() + "/Untitled");
    if (made || !settings_file_readable(&untitled))
      settings_make_defaults();
    else
      settings_repair_defaults();
    // A folder made just now cannot hold the last used setting, so no read is tried. If "Untitled"
    // cannot be read either, the defaults are set in memory and written out as "Untitled".
    if (made || settings_read_curr_file(g_prefs.last_setting_name, kReadFromSettingsFolder)) {
      copy_cstr(g_prefs.last_setting_name, sizeof g_prefs.last_setting_name, "Untitled");
      if (settings_read_curr_file("Untitled", kReadFromSettingsFolder)) {
        set_curr_deflt();
        settings_write_whole(kSettingsFolderName, "Untitled", false);
      }
    }
  } else {
    settings_make_defaults();
  }

  // Raising the stored version and updating the preferences keeps this step from running at the
  // next start.
  if (g_prefs.prefs_version < 30009) {
    settings_make_mpeg_defaults();
    g_prefs.prefs_version = 30009;
    copy_cstr(g_prefs.last_setting_name, sizeof g_prefs.last_setting_name, "Untitled");
    prefs_update();
  }
  call(g_settings_hooks.win_set_set_title);
  // Writing built-ins changes which setting is current, so the wanted one is read again at the
  // end.
  settings_read_curr_file(g_prefs.last_setting_name, kReadFromSettingsFolder);
}

void settings_shutdown() {
  settings_save_if_modified();
  settings_dispose_aux();
}

OSErr settings_load_named(const char* name) {
  // The current setting is not read again, so edits in memory survive a request for the same name.
  if (!std::strcmp(name, g_settings.curr_setting_name)) return noErr;
  // The outgoing setting is saved first because the read replaces it in memory. If the read fails,
  // it stays current.
  settings_save_curr_file(false);
  if (OSErr err = settings_read_curr_file(name, kReadFromSettingsFolder)) return err;
  call(g_settings_hooks.win_set_set_title);
  call(g_settings_hooks.qt_acomp_rate_cache_reset);
  return noErr;
}

// Any failure to load leads to the second half, which makes a file holding the values now in
// memory and lists it in the catalogue.
void settings_open_or_create(const char* folder, const char* name) {
  if (settings_load_named(name) == noErr) {
    g_settings.settings_saved = false;
    return;
  }
  settings_copy_curr_name(name);
  if (settings_make_file_spec(folder, name) == noErr)
    catalogue_add(g_settings.curr_setting_name, g_curr_setting.output_format(),
                  parent_id_of(g_settings.curr_setting_file), 0, false);
  g_settings.settings_modified = false;
  g_settings.settings_saved = false;
}

// Changes the name alone: curr_setting_file stays, so the save goes to the file already in use.
void settings_save_named(const char* name) {
  settings_copy_curr_name(name);
  settings_save_curr_file(true);
}

// Gives 0 when the output has no video and -1 when there is no rate to tell, so callers must treat
// both apart from real rates.
SInt32 setting_video_rate() {
  const setting_record& s = g_curr_setting;
  bool video = g_settings_hooks.media_output_has_video ? g_settings_hooks.media_output_has_video()
                                                       : s.output_format() != 201;
  if (!video) return 0;
  if (s.output_format() == 1) return setting_enabled(5, 18) ? SInt32(s.video_data_rate()) : -1;
  if (s.output_format() == 2) {
    if (s.rm_player_level() <= 4 || !s.rm_surestream()) return SInt32(s.video_data_rate());
    // The highest audience bit set decides: with bits 1 and 4 set, bit 4 is taken. A rate of 300
    // kbps gives 300 * 0.125 * 1024 = 38400 bytes per second. With none of the six bits set, the
    // plain data rate is used.
    for (int bit = 5; bit >= 0; --bit)
      if (uint8_t(s.rm_audiences()) & (1u << bit))
        return SInt32(double(s.rm_audience_kbps(size_t(bit))) * 0.125 * 1024.0);
    return SInt32(s.video_data_rate());
  }
  return -1;
}

// --- commands ---

bool settings_new(char* name_out) {
  // Edits to the old setting are saved before the dialog, so they are kept even when the user
  // cancels.
  settings_save_curr_file(false);
  settings_dialog_answer answer;
  if (ask_name("New Setting", g_settings.curr_setting_name, false, &answer)) return false;
  if (OSErr err = settings_make_file_spec(answer.folder, answer.name)) {
    report_error(err, "The new setting could not be made.");
    return false;
  }
  g_settings.settings_modified = false;
  call(g_settings_hooks.win_set_set_title);
  // The new file may have changed the folder's time, in which case the lookup inside catalogue_add
  // rescans and finds it already listed. The dupFNErr is then harmless and ignored.
  catalogue_add(g_settings.curr_setting_name, g_curr_setting.output_format(),
                parent_id_of(g_settings.curr_setting_file), 0, false);
  call(g_settings_hooks.win_set_force_update);
  // The buffer must have room for the whole current name; null is allowed when the caller does not
  // want it.
  if (name_out) std::strcpy(name_out, g_settings.curr_setting_name);
  return true;
}

OSErr settings_save() {
  g_settings.settings_saved = false;
  g_settings.settings_modified = false;
  // Mode 1 is kWriteReported, so an error has been shown to the user by the time it is returned.
  OSErr err = settings_write_curr_file(1, true);
  if (err == noErr) call(g_settings_hooks.win_set_set_title);
  return err;
}

// Returns -998 when the user cancels and kErrAlreadyReported when the new file could not be made;
// an error from dropping the old unsaved version is passed on unreported.
OSErr settings_save_as(const char* initial_name) {
  settings_dialog_answer answer;
  if (OSErr err = ask_name("Save Setting As...", initial_name, false, &answer)) return err;
  // The old file falls back to its saved version; the edits go with the new name.
  if (OSErr err = drop_unsaved_version(g_settings.curr_setting_file)) return err;
  // The edits are still in g_curr_setting, which dropping version 1129 from the old file does not
  // touch, and are written to the new file here.
  if (OSErr err = settings_make_file_spec(answer.folder, answer.name)) {
    report_error(err, "The setting could not be saved under its new name.");
    return kErrAlreadyReported;
  }
  call(g_settings_hooks.win_set_set_title);
  catalogue_add(g_settings.curr_setting_name, g_curr_setting.output_format(),
                parent_id_of(g_settings.curr_setting_file), 0, false);
  call(g_settings_hooks.win_set_force_update);
  return noErr;
}

// With the unsaved version gone from the file, reading it again brings back the saved one.
OSErr settings_revert() {
  if (OSErr err = drop_unsaved_version(g_settings.curr_setting_file)) return err;
  char name[kSettingNameMax + 1];
  // The read replaces the current name, so it is given a copy and not a pointer into the state it
  // changes.
  copy_cstr(name, sizeof name, g_settings.curr_setting_name);
  settings_read_curr_file(name, kReadFromSettingsFolder);
  g_settings.settings_modified = false;
  g_settings.settings_saved = false;
  settings_write_curr_file(1, true);
  return noErr;
}

OSErr settings_rename() {
  char old_name[256] = {};
  if (!g_settings_hooks.win_set_select_get_name || !g_settings_hooks.win_set_select_get_name(old_name))
    return -1;
  SInt16 index = catalogue_find(old_name);
  if (index < 0) return -1;
  // Copied by value, because a rescan or a removal moves the entries of the array.
  catalogue_entry entry = g_settings.catalogue.entries[index];
  // Only the current setting's own name and file follow a rename.
  bool is_current = !std::strcmp(old_name, g_settings.curr_setting_name);
  if (is_current) g_settings.settings_saved = false;

  settings_dialog_answer answer;
  if (ask_name(nullptr, old_name, true, &answer)) return kErrCancelled;

  OSErr err = settings_find_file(old_name);
  // A file that has vanished meanwhile is not an error: the rename ends without changing anything
  // on disk.
  if (err == fnfErr) return noErr;
  if (err) return err;
  FSSpec file = g_settings.found_setting_file;
  Str255 leaf;
  // The length fits in one byte, since ask_name lets no name through that is longer than
  // kSettingNameLongest.
  leaf[0] = uint8_t(std::strlen(answer.name));
  std::memcpy(leaf + 1, answer.name, leaf[0]);
  if ((err = file_rename(&file, leaf))) return err;
  FSSpec renamed = spec_of(fspath_folder(fspath_of(file)) + "/" + answer.name);
  g_settings.found_setting_file = renamed;

  SInt16 saved = CurResFile();
  SInt16 ref = FSpOpenResFile(&renamed, fsRdWrPerm);
  if (ref > 0) {
    // The name is also stored on the setting's resources, where settings_read_curr_file_rsrc can
    // take it from, so the saved and the unsaved version are both renamed.
    for (SInt16 i = 1; i <= Count1Resources(kSettingResType); ++i) {
      Handle h = Get1IndResource(kSettingResType, i);
      if (!h) continue;
      SInt16 id;
      ResType type;
      char name[256];
      // The id is read so that it can be handed back unchanged with the new name.
      res_get_info_cstr(h, &id, &type, name);
      res_set_info_cstr(h, id, answer.name);
      ReleaseResource(h);
    }
    UpdateResFile(ref);
    CloseResFile(ref);
  }
  UseResFile(saved);

  // The lookup may rescan first, and then the old name is already gone and the new one listed; the
  // removal and the addition both fail harmlessly. Otherwise they replace the entry, keeping its
  // kind and parent.
  catalogue_remove(old_name);
  catalogue_add(answer.name, entry.kind, entry.parent_id, 0, false);
  if (is_current) {
    settings_copy_curr_name(answer.name);
    call(g_settings_hooks.win_set_set_title);
    g_settings.curr_setting_file = renamed;
  }
  return noErr;
}

OSErr settings_delete(const char* name) {
  // Folders and unknown names are refused here, before anything on disk is touched.
  if (SInt16 err = catalogue_remove(name)) return err;
  delete_context ctx{name};
  settings_folder_walk(&ctx, settings_delete_cb);
  return noErr;
}

// --- folder and catalogue ---

OSErr settings_folder_spec(FSSpec* out) {
  if (g_settings.settings_folder_known) {
    *out = g_settings.settings_folder_ref;
    return noErr;
  }
  OSErr err = folder_find_or_create(kSettingsFolderName, out);
  if (err == noErr) {
    g_settings.settings_folder_ref = *out;
    g_settings.settings_folder_known = true;
  }
  return err;
}

// A missing settings folder is reported here, so callers pass kErrAlreadyReported on and add no
// message.
OSErr settings_folder_walk(void* context, settings_walk_proc callback) {
  FSSpec folder;
  OSErr err = settings_folder_spec(&folder);
  if (err != noErr && err != kFolderCreated) {
    report_error(err, "Can't find or create the Settings Folder");
    return kErrAlreadyReported;
  }
  return folder_walk_fsspec(&folder, 6, callback, context);
}

// On success the file is in g_settings.found_setting_file, which the next search overwrites; copy
// it if it is needed for longer.
OSErr settings_find_file(const char* name) {
  find_context ctx{name, false};
  if (OSErr err = settings_folder_walk(&ctx, settings_find_cb)) return err;
  return ctx.found ? OSErr(noErr) : OSErr(fnfErr);
}

// True only when a scan was made. When the folder cannot be examined, the old catalogue stays in
// use.
bool catalogue_refresh() {
  if (g_catalogue_scanning) return false;
  FSSpec folder;
  OSErr err = settings_folder_spec(&folder);
  if (err != noErr && err != kFolderCreated) return false;
  CInfoPBRec pb{};
  pb.ioNamePtr = folder.name;
  pb.ioVRefNum = folder.vRefNum;
  if (PBGetCatInfoSync(&pb) != noErr) return false;
  // The first scan always runs: a time of 0 is below any folder's.
  if (g_settings.settings_folder_time != 0 && g_settings.settings_folder_time >= pb.ioFlMdDat)
    return false;
  catalogue_clear();
  // Stored before the walk, so a change made during the scan, such as moving a duplicate out,
  // gives a later time and leads to another scan. A time of 0 is stored as 1, because 0 means not
  // yet scanned.
  g_settings.settings_folder_time = pb.ioFlMdDat ? pb.ioFlMdDat : 1;
  scan_context ctx{false};
  g_catalogue_scanning = true;
  settings_folder_walk(&ctx, catalogue_scan_cb);
  g_catalogue_scanning = false;
  if (ctx.duplicates)
    report_error(-1, "Duplicate files/folders were found and moved to Duplicate Settings folder");
  return true;
}

// Compares exactly, over folders and settings alike, and gives -1 when nothing matches. The index
// holds only until the next call that may rescan.
SInt16 catalogue_find(const char* name) {
  catalogue_refresh();
  for (int i = 0; i < g_settings.catalogue.count; ++i)
    if (!std::strcmp(g_settings.catalogue.entries[i].name, name)) return SInt16(i);
  return -1;
}

// Gives -1 when the catalogue is full and dupFNErr when the name is taken. A resource fork's file
// is skipped but still returns noErr.
SInt16 catalogue_add(const char* name, uint8_t kind, uint32_t parent_id, uint32_t own_id,
                     bool allow_duplicate) {
  settings_catalogue& c = g_settings.catalogue;
  if (c.count >= kCatalogueMax) return -1;
  Str255 pname;
  size_t n = std::strlen(name);
  pname[0] = uint8_t(n > 255 ? 255 : n);
  std::memcpy(pname + 1, name, pname[0]);
  if (file_name_is_res_fork(pname)) return noErr;
  // Folders are added with allow_duplicate, so two groups may hold subfolders of the same name.
  if (!allow_duplicate && catalogue_find(name) >= 0) return dupFNErr;
  const char* leaf = name;
  for (const char* p = name; *p; ++p)
    if (*p == '\\' || *p == '/') leaf = p + 1;
  // The slot is picked after the lookup above, since a rescan there changes the count.
  catalogue_entry& e = c.entries[c.count];
  copy_cstr(e.name, sizeof e.name, leaf);
  e.kind = kind;
  e.parent_id = parent_id;
  e.own_id = own_id;
  ++c.count;
  return noErr;
}

SInt16 catalogue_remove(const char* name) {
  settings_catalogue& c = g_settings.catalogue;
  if (c.count == 0) return -1;
  SInt16 i = catalogue_find(name);
  // A nonzero own_id marks a folder, which cannot be removed this way.
  if (i < 0 || c.entries[i].own_id != 0) return -1;
  // Closes the gap and keeps the order: with 5 entries and i = 2, the last 2 move down by one.
  std::memmove(&c.entries[i], &c.entries[i + 1], sizeof(catalogue_entry) * size_t(c.count - i - 1));
  --c.count;
  return noErr;
}

// The stored folder time is left alone, so clearing by itself does not bring on a new scan.
void catalogue_clear() { g_settings.catalogue.count = 0; }

OSErr settings_read_manual_crop_rect(Rect* r) {
  OSErr err = g_settings_hooks.batch_get_manual_crop ? g_settings_hooks.batch_get_manual_crop(r) : OSErr(-1);
  if (err == noErr)
    trace_printf("settings_read_manual_crop_rect (%d, %d, %d, %d)\r", r->left, r->top, r->right, r->bottom);
  return err;
}

void settings_write_manual_crop_rect() {
  if (g_settings_hooks.batch_put_manual_crop) g_settings_hooks.batch_put_manual_crop();
}
