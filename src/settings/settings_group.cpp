/*
 * Turns a settings group and a setting name into a place on disk and writes the current setting
 * there. A group listed in kNestedGroups gets its parent's folder put in front; the joined path
 * goes to the settings store, which checks it, makes missing folders and writes the file.
 * Subfolders are made another way: a walk over the settings folder finds the parent, then the new
 * name is checked and the folder created.
 */
#include "settings/settings_group.h"

#include <cstring>
#include <string>

#include "platform/toolbox/files.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/macerrors.h"
#include "settings/settings_store.h"
#include "shell/report.h"
#include "shell/trace.h"

namespace {

struct nested_group {
  const char* group;
  const char* parent;
};

constexpr nested_group kNestedGroups[] = {
    {"Comp audio, copy video", "QuickTime Misc"}, {"QT2 compatible1", "QuickTime WWW"},
    {"QT3 compatible", "QuickTime WWW"},          {"QT2 compatible2", "QuickTime WWW Audio"},
    {"QT3 compatible1", "QuickTime WWW Audio"},   {"QT2 compatible", "QuickTime CD-ROM"},
};

void report_no_settings_folder(OSErr err) {
  report_error(err, "Can't locate or create Brixel Settings folder");
}

// A null parent gives the group alone; with the parent "QuickTime WWW" the group "QT3 compatible"
// becomes "QuickTime WWW/QT3 compatible".
std::string nested_path(const char* parent, const char* group) {
  std::string folder = parent ? std::string(parent) + "/" : std::string();
  return folder + group;
}

struct find_folder_context {
  const std::string* target;
  std::string found;
};

void find_folder_cb(CInfoPBRec* e, UInt8* stop, void* context) {
  if (!(e->ioFlAttrib & kioFlAttribDirMask)) return;
  auto* ctx = static_cast<find_folder_context*>(context);
  std::string path(reinterpret_cast<const char*>(e->ioNamePtr + 1), e->ioNamePtr[0]);
  // Either a full path or a bare folder name matches; with a bare name the first such folder met
  // in the walk wins.
  if (path != *ctx->target && fspath_leaf(path) != *ctx->target) return;
  ctx->found = path;
  *stop = 1;
}

// A name that stays one folder below its parent.
bool plain_folder_name(const char* name) {
  if (!name[0] || !std::strcmp(name, ".") || !std::strcmp(name, "..")) return false;
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':' || uint8_t(*p) < 0x20) return false;
  return true;
}

}  // namespace

const char* settings_group_parent(const char* group) {
  for (const auto& n : kNestedGroups)
    if (!std::strcmp(n.group, group)) return n.parent;
  return nullptr;
}

OSErr settings_group_folder(const char* parent, char* path, UInt32* dir_id, SInt16* volume) {
  std::string folder;
  OSErr err = settings_group_path(nested_path(parent, path).c_str(), true, &folder);
  if (err == dirNFErr) report_no_settings_folder(err);
  if (err) return err;
  if (folder.size() > 255) return bdNamErr;
  // `path` still holds the group up to here, so a refusal above leaves the caller's text as it
  // was.
  std::memcpy(path, folder.c_str(), folder.size() + 1);
  SInt32 id = files_dir_id_of(folder);
  *dir_id = id < 0 ? 0 : UInt32(id);
  *volume = kFilesVolume;
  return noErr;
}

OSErr settings_save_in_group(char* group, char* name, bool repair_only) {
  settings_clean_group(group);
  settings_clean_name(name);
  const char* parent = settings_group_parent(group);
  OSErr err = settings_write_whole(nested_path(parent, group).c_str(), name, repair_only);
  if (err == bdNamErr) {
    // A group or name that would leave the settings folder: nothing is made or
    // written, and the current settings file stays what it was.
    report_error_context(name, group);
    report_error(err, "The setting \"%s\" could not be placed in the settings group \"%s\".");
    // Tells the caller not to report the refusal a second time.
    return kErrAlreadyReported;
  }
  if (err) trace_printf("settings_save_in_group: %d\r", err);
  return err;
}

OSErr settings_make_subfolder(const char* folder, const char* name) {
  std::string target = folder;
  find_folder_context ctx{&target, {}};
  // The parent is looked up before the name is checked, so a missing parent gives -1 even when the
  // name is bad too.
  if (settings_folder_walk(&ctx, find_folder_cb) != noErr || ctx.found.empty()) return -1;
  if (!plain_folder_name(name)) return bdNamErr;
  std::string path = ctx.found + "/" + name;
  // Paths travel as Pascal strings with one length byte, so 255 bytes is the longest.
  if (path.size() > 255) return bdNamErr;
  FSSpec spec{};
  spec.vRefNum = kFilesVolume;
  fspath_set(&spec, path);
  SInt32 id = 0;
  return FSpDirCreate(&spec, smSystemScript, &id);
}
