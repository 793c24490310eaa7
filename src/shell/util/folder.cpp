/*
 * Finds, creates and walks folders. folder_find_or_create works beside the program's own file and
 * reports its failures itself. folder_walk resolves its start through the catalog, then
 * walk_folder goes down recursively with one shared walk_record, calling back for a folder before
 * its contents. folder_match_callback has the form of such a callback and leaves its match in the
 * caller's folder_match.
 */
#include "shell/util/folder.h"

#include <sys/stat.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/toolbox/alias.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/process.h"
#include "shell/report.h"
#include "shell/util/pstr.h"

OSErr folder_find_or_create(const char* name, FSSpec* out) {
  ProcessSerialNumber psn{0, kCurrentProcess};
  ProcessInfoRec info{};
  FSSpec app{};
  // The length must be set before the call, and processAppSpec must point to storage, which
  // receives the program file's location.
  info.processInfoLength = sizeof info;
  info.processAppSpec = &app;
  OSErr err = GetProcessInformation(&psn, &info);
  if (err != noErr) return err;

  std::string path = fspath_folder(fspath_of(app));
  path = (path == "/" ? "" : path) + "/" + name;
  if (path.size() > 255) {
    report_error_context(name, "");
    report_error(bdNamErr, "Can't locate or create %s folder");
    return kErrAlreadyReported;
  }
  err = NativePathNameToFSSpec(path.c_str(), out, 0);
  // Not found still fills in the spec, which is what FSpDirCreate needs. A new folder answers
  // kFolderCreated, an existing one noErr.
  if (err == fnfErr) {
    SInt32 id = 0;
    err = FSpDirCreate(out, smSystemScript, &id);
    if (err != noErr) {
      report_error_context(name, "");
      report_error(err, "Can't create %s folder");
      return kErrAlreadyReported;
    }
    return kFolderCreated;
  }
  if (err == noErr) {
    Boolean is_folder = false, was_aliased = false;
    // An alias of that name is followed and the spec is replaced by its target.
    err = ResolveAliasFile(out, true, &is_folder, &was_aliased);
  }
  if (err != noErr) {
    report_error_context(name, "");
    report_error(err, "Can't locate or create %s folder");
    return kErrAlreadyReported;
  }
  return noErr;
}

namespace {

// One record serves the whole recursion. The entry and its name are overwritten for each item, so
// a callback must copy what it wants to keep.
struct walk_record {
  folder_walk_proc callback;
  CInfoPBRec entry;
  Str255 name;
  OSErr result;
  UInt8 abort;
  UInt16 depth_limit;
  UInt16 depth;
  void* user_data;
  // Folders already entered, so that a link back up the tree cannot loop.
  std::set<std::pair<dev_t, ino_t>> entered;
};

void walk_folder(walk_record* w, const std::string& path) {
  // A limit of 0 means none. With 1, the start folder is listed while its subfolders are reported
  // but not entered, because depth is then already 1.
  if (w->depth_limit && w->depth >= w->depth_limit) return;
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !w->entered.insert({st.st_dev, st.st_ino}).second) return;
  ++w->depth;
  std::vector<files_entry> entries;
  if (files_list_folder(path, &entries) == noErr) {
    for (const files_entry& e : entries) {
      if (w->abort) break;
      std::string full = (path == "/" ? "" : path) + "/" + e.name;
      if (full.size() > 255) continue;  // no spec can name it; never cut a path
      // Zeroed for each item, so nothing a callback wrote into it carries over; only the name and
      // the folder flag are filled in.
      std::memset(&w->entry, 0, sizeof w->entry);
      // The callback receives the full path as the name, not just the last part.
      pstr_set(w->name, full.c_str());
      w->entry.ioNamePtr = w->name;
      w->entry.ioFlAttrib = e.is_folder ? kioFlAttribDirMask : 0;
      // The abort flag lives in the shared record, so setting it ends the loops at all levels.
      w->callback(&w->entry, &w->abort, w->user_data);
      if (e.is_folder && !w->abort) walk_folder(w, full);
    }
  }
  --w->depth;
}

}  // namespace

OSErr folder_walk(SInt16 volume, SInt32 folder_id, ConstStr255Param name, UInt16 depth_limit,
                  folder_walk_proc callback, void* user_data) {
  if (!callback) return paramErr;
  Str255 item;
  pstr_copy(name, item);
  CInfoPBRec pb{};
  pb.ioNamePtr = item;
  pb.ioVRefNum = volume;
  pb.ioDirID = folder_id;
  OSErr err = PBGetCatInfoSync(&pb);
  if (err != noErr) return err;
  if (!(pb.ioFlAttrib & kioFlAttribDirMask)) return dirNFErr;
  std::string path;
  // The catalog call has replaced the parent's id in ioDirID with the folder's own, which gives
  // the path to start from.
  if (!files_dir_path_of(pb.ioDirID, &path)) return dirNFErr;

  walk_record w{};
  w.callback = callback;
  w.depth_limit = depth_limit;
  w.user_data = user_data;
  walk_folder(&w, path);
  return w.result;
}

OSErr folder_walk_fsspec(const FSSpec* spec, UInt16 depth_limit, folder_walk_proc callback,
                         void* user_data) {
  return folder_walk(spec->vRefNum, spec->parID, spec->name, depth_limit, callback, user_data);
}

void folder_match_callback(CInfoPBRec* entry, UInt8*, void* user_data) {
  auto* match = static_cast<folder_match*>(user_data);
  if (!(entry->ioFlAttrib & kioFlAttribDirMask) || !match->wanted) return;
  Str255 leaf;
  pstr_path_leaf(entry->ioNamePtr, leaf);
  // The wanted name may be a full path or just the last part, so both are compared.
  if (!pstr_equal(entry->ioNamePtr, match->wanted) && !pstr_equal(leaf, match->wanted)) return;
  match->found = FSSpec{};
  match->found.vRefNum = entry->ioVRefNum;
  // The name is a full path, so no parent folder id is needed. The abort flag is left alone: with
  // several matches the last one visited stays.
  match->found.parID = 0;
  pstr_copy(entry->ioNamePtr, match->found.name);
  match->is_found = 1;
}

OSErr folder_find(SInt16, OSType, Boolean, SInt16* out_volume, SInt32*) {
  if (out_volume) *out_volume = kFilesVolume;
  return noErr;
}

OSErr folder_create(SInt16 volume, SInt32 directory, ConstStr255Param name, SInt32*) {
  FSSpec spec{};
  OSErr err = FSMakeFSSpec(volume, directory, name, &spec);
  // Not found is expected for a folder still to be made, and the spec is usable all the same.
  if (err != noErr && err != fnfErr) return err;
  std::string path;
  if (files_spec_path(&spec, &path) != noErr) return -1;
  // mkdir fails when the name is already taken, so an existing folder also gives -1.
  return ::mkdir(path.c_str(), 0777) == 0 ? OSErr(noErr) : OSErr(-1);
}

OSErr folder_create_fsspec(const FSSpec* spec, SInt32* out_id) {
  return folder_create(spec->vRefNum, spec->parID, spec->name, out_id);
}

// The script code has no effect here; this form only matches the toolbox's argument list.
OSErr folder_create_fsspec(const FSSpec* spec, ScriptCode, SInt32* out_id) {
  return folder_create_fsspec(spec, out_id);
}
