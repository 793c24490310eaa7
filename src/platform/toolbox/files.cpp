/*
 * Serves the classic File Manager calls on a POSIX file system: a spec's folder id and name become
 * a path of at most 255 bytes, and ordinary system calls act on it. A resource fork lives in a
 * companion file beside its data file, so creating, deleting, renaming, exchanging and copying
 * have to keep the pair together. Folder ids, type and creator records and open forks sit in
 * memory tables under one lock, so ids and reference numbers hold for a single run. Reading and
 * writing go through a reference number from an open call until FSClose frees it for reuse.
 */
#include "platform/toolbox/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "platform/bytes.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/process.h"

namespace {

// Guards the folder ids, the created-file records and the open forks. Being recursive, it may be
// taken again by a function called while it is held.
std::recursive_mutex g_lock;
using guard = std::lock_guard<std::recursive_mutex>;

// ---- directory-id table ----

std::map<std::string, SInt32> g_dir_ids;
// Entries are never removed, so an id stays valid for the whole run; a moved folder has its path
// changed in place.
std::vector<std::string> g_dir_paths;  // index = id - kFirstDirID
// The table hands out no id below this one; 0 has its own meaning in resolve, the default folder.
// The third folder entered gets 18.
constexpr SInt32 kFirstDirID = 16;

// The size test keeps the root: "/a//" becomes "/a", while "/" stays as it is.
std::string strip_trailing_slash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string join(const std::string& folder, const std::string& leaf) {
  if (folder.empty()) return leaf;
  if (folder == "/") return "/" + leaf;
  return folder + "/" + leaf;
}

std::string working_folder() {
  char buf[PATH_MAX];
  // When the working folder cannot be read, relative names start from the root.
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
}

// ---- type and creator kept for files created in this run without a fork ----

std::map<std::string, FInfo> g_created_info;

// ---- open forks ----

struct fork_rec {
  // False marks a slot that the next open may take.
  bool used = false;
  int fd = -1;           // -1: a resource fork whose companion is not made yet
  std::string path;      // the file's own path
  std::string fork_path; // the data file, or the companion
  bool rsrc = false;
  // What the open really granted, which may be less than the caller asked for with fsCurPerm.
  bool writable = false;
  // The position is kept here because pread and pwrite do not move the descriptor's own.
  long mark = 0;
};
std::vector<fork_rec> g_forks;
// Slot 0 answers as 3, so a real reference number is never the 0 that a failed open leaves behind.
constexpr SInt16 kFirstRefNum = 3;
// The highest reference number is thus 3 + 899 = 902, well within SInt16.
constexpr size_t kMaxForks = 900;

// The pointer leads into the vector, which may move when a fork is opened, so hold g_lock for as
// long as it is used.
fork_rec* fork_of(SInt16 ref) {
  long i = long(ref) - kFirstRefNum;
  if (i < 0 || size_t(i) >= g_forks.size() || !g_forks[size_t(i)].used) return nullptr;
  return &g_forks[size_t(i)];
}

// Splits "not there" in two: for "/a/b/c", a missing "/a/b" answers dirNFErr, and a missing "c" in
// an existing folder answers fnfErr. FSpCreate relies on this, taking fnfErr as leave to make the
// file.
OSErr stat_err(const std::string& path, struct stat* st) {
  if (stat(path.c_str(), st) == 0) return noErr;
  if (errno == ENOENT) {
    struct stat fst;
    std::string folder = fspath_folder(path);
    if (!folder.empty() && (stat(folder.c_str(), &fst) != 0 || !S_ISDIR(fst.st_mode)))
      return dirNFErr;
    return fnfErr;
  }
  if (errno == ENOTDIR) return dirNFErr;
  return files_errno_to_oserr(errno);
}

// Unlike stat, lstat does not follow links, so a link whose target is gone still counts as taking
// the name.
bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The path of (folder id, name); the name may be a full path.
OSErr resolve(SInt32 dirID, const std::string& name, std::string* path) {
  std::string out;
  // A full path makes the folder id irrelevant; even an unknown id is then accepted.
  if (!name.empty() && name[0] == '/') {
    out = name;
  } else {
    std::string folder;
    if (dirID == 0) {
      folder = platform_program_folder();  // the default folder, as at launch
    } else if (!files_dir_path_of(dirID, &folder)) {
      return dirNFErr;
    }
    // An empty name means the folder itself, which PBGetCatInfoSync uses to look a folder up by
    // its id.
    out = name.empty() ? folder : join(folder, name);
  }
  out = strip_trailing_slash(out);
  // Paths travel in Pascal strings, whose length byte ends at 255. The check follows the slash
  // stripping, so trailing slashes do not count.
  if (out.size() > 255) return bdNamErr;
  *path = out;
  return noErr;
}

OSErr spec_path(const FSSpec* spec, std::string* path) {
  if (!spec) return paramErr;
  // An empty name names no file; it must never fall back to a folder that a delete or
  // rename would then act on.
  if (spec->name[0] == 0) return bdNamErr;
  return resolve(spec->parID, fspath_of(*spec), path);
}

// The path of an item that must exist.
OSErr existing(const FSSpec* spec, std::string* path, struct stat* st) {
  // Links are followed here, so `st` describes the target and a broken link answers as missing.
  OSErr err = spec_path(spec, path);
  return err ? err : stat_err(*path, st);
}

// The classic Mac clock counts seconds from 1904, so Unix time 0 becomes 2082844800.
UInt32 mac_time(time_t t) { return UInt32(uint64_t(t) + 2082844800ull); }

// Type, creator and flags live in the reserved bytes after a fork's 16-byte header,
// when the fork has that room before its data and map.
constexpr off_t kInfoOffset = 16;
// Four bytes of type, four of creator and two of flags, big-endian, at offsets 16 to 25.
constexpr size_t kInfoSize = 10;

// The header opens with the offsets of the data and of the map. Both must be 26 or more, or the
// info would overlap them; a file shorter than its header has no room.
bool fork_info_room(int fd) {
  uint8_t head[16];
  if (pread(fd, head, sizeof head, 0) != ssize_t(sizeof head)) return false;
  uint32_t data_off = bytes_get_u32be(head), map_off = bytes_get_u32be(head + 4);
  return data_off >= kInfoOffset + kInfoSize && map_off >= kInfoOffset + kInfoSize;
}

bool read_fork_info(const std::string& path, FInfo* info) {
  int fd = open(fspath_companion(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  uint8_t b[kInfoSize];
  bool ok = fork_info_room(fd) && pread(fd, b, sizeof b, kInfoOffset) == ssize_t(sizeof b);
  close(fd);
  // A zero type means nothing was stored, so the caller falls back to its other sources. `info` is
  // untouched on failure.
  if (!ok || bytes_get_u32be(b) == 0) return false;
  info->fdType = bytes_get_u32be(b);
  info->fdCreator = bytes_get_u32be(b + 4);
  info->fdFlags = bytes_get_u16be(b + 8);
  return true;
}

OSErr write_fork_info(const std::string& path, const FInfo& info) {
  int fd = open(fspath_companion(path).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return noErr;  // no fork: nothing is made for it
  OSErr err = noErr;
  // A fork without room is left alone and still answers noErr; FSpSetFInfo has by then put the
  // values in the memory table.
  if (fork_info_room(fd)) {
    uint8_t b[kInfoSize];
    bytes_put_u32be(b, info.fdType);
    bytes_put_u32be(b + 4, info.fdCreator);
    bytes_put_u16be(b + 8, info.fdFlags);
    if (pwrite(fd, b, sizeof b, kInfoOffset) != ssize_t(sizeof b) || fsync(fd) != 0)
      err = files_errno_to_oserr(errno);
  }
  close(fd);
  return err;
}

// A rename that never replaces an existing item.
bool rename_noreplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  // The system checks and renames in one step here. EINVAL or ENOSYS means that the flag is not
  // supported, and the plain way below is tried; other errors are final.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  if (exists(to)) {
    // Plain rename would replace `to`, so its presence is an error, and errno is set by hand
    // because callers turn it into their answer.
    errno = EEXIST;
    return false;
  }
  return rename(from.c_str(), to.c_str()) == 0;
}

// A folder keeps its id when it moves, and so do the folders inside it.
void follow_folder(const std::string& from, const std::string& to) {
  // Moving "/a/b" to "/x" turns "/a/b/c" into "/x/c". The slash in the comparison keeps "/a/bc"
  // out. The caller holds g_lock, as both tables change together.
  for (size_t i = 0; i < g_dir_paths.size(); ++i) {
    std::string& p = g_dir_paths[i];
    if (p != from && p.compare(0, from.size() + 1, from + "/") != 0) continue;
    g_dir_ids.erase(p);
    p = to + p.substr(from.size());
    g_dir_ids[p] = kFirstDirID + SInt32(i);
  }
}

// Renames `from` to `to` and the companion with it; the file is put back when the
// companion cannot follow.
OSErr rename_with_companion(const std::string& from, const std::string& to) {
  // Without this, a rename to the same name would fail as a duplicate.
  if (from == to) return noErr;
  std::string cfrom = fspath_companion(from), cto = fspath_companion(to);
  struct stat st;
  // This must be asked before the rename, while `from` still exists.
  bool folder = stat(from.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (!rename_noreplace(from, to)) return files_errno_to_oserr(errno);
  if (folder) follow_folder(from, to);
  if (exists(cfrom)) {
    if (rename(cfrom.c_str(), cto.c_str()) != 0) {
      // Saved first, since putting the file back may change errno.
      int e = errno;
      rename(to.c_str(), from.c_str());
      return files_errno_to_oserr(e);
    }
  } else {
    unlink(cto.c_str());  // an orphan must not become the moved file's fork
  }
  // The remembered type and creator go with the file; a record left under the old name would be
  // given to a later file of that name.
  auto it = g_created_info.find(from);
  if (it != g_created_info.end()) {
    g_created_info[to] = it->second;
    g_created_info.erase(from);
  }
  return noErr;
}

// Swaps two paths, in one step where the system can. Otherwise `a` goes to a temporary name in its
// own folder, `b` takes its place, and the temporary becomes `b`.
bool exchange_paths(const std::string& a, const std::string& b) {
#ifdef RENAME_EXCHANGE
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  std::string tmp = fspath_folder(a) + "/.exchange." + std::to_string(getpid());
  if (rename(a.c_str(), tmp.c_str()) != 0) return false;
  if (rename(b.c_str(), a.c_str()) != 0) {
    // `b` could not move, so `a` gets its name back.
    rename(tmp.c_str(), a.c_str());
    return false;
  }
  return rename(tmp.c_str(), b.c_str()) == 0;
}

OSErr copy_bytes(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return files_errno_to_oserr(errno);
  // O_EXCL makes the copy fail rather than overwrite a file already there.
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    int e = errno;
    close(in);
    return files_errno_to_oserr(e);
  }
  OSErr err = noErr;
  char buf[65536];
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = files_errno_to_oserr(errno);
      break;
    }
    if (n == 0) break;
    // A write may take fewer bytes than asked, so the rest is offered again: after 40000 of 65536,
    // the next call starts at 40000.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buf + done, size_t(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        err = files_errno_to_oserr(errno);
        break;
      }
      done += w;
    }
    // The break inside the write loop leaves that loop alone; this one ends the copy.
    if (err) break;
  }
  close(in);
  // Closing can report a write that failed late. An earlier error is kept in preference to it.
  if (close(out) != 0 && !err) err = files_errno_to_oserr(errno);
  // A partial copy is removed, so a failed call leaves no target.
  if (err) unlink(to.c_str());
  return err;
}

// Opens the data file or its companion and puts it in the fork table. `refNum` is 0 on failure.
// The file itself must exist even when its resource fork is wanted.
OSErr open_any_fork(const FSSpec* spec, SInt8 permission, SInt16* refNum, bool rsrc) {
  if (!refNum) return paramErr;
  *refNum = 0;
  std::string path;
  struct stat st;
  OSErr err = existing(spec, &path, &st);
  if (err) return err;
  if (S_ISDIR(st.st_mode)) return fnfErr;
  fork_rec f;
  f.used = true;
  f.path = path;
  f.rsrc = rsrc;
  f.fork_path = rsrc ? fspath_companion(path) : path;
  int flags = O_CLOEXEC;
  // Any permission but fsRdPerm asks for writing.
  bool want_write = permission != fsRdPerm;
  f.fd = open(f.fork_path.c_str(), flags | (want_write ? O_RDWR : O_RDONLY));
  // fsCurPerm takes what it can get, so a file that refuses writing is opened for reading; the
  // other writing permissions fail instead.
  if (f.fd < 0 && want_write && permission == fsCurPerm && (errno == EACCES || errno == EROFS)) {
    want_write = false;
    f.fd = open(f.fork_path.c_str(), flags | O_RDONLY);
  }
  if (f.fd < 0) {
    // A file without a companion has an empty resource fork.
    if (!(rsrc && errno == ENOENT)) return files_errno_to_oserr(errno);
  }
  // A fork whose companion is missing keeps the requested permission, so a later write may create
  // it.
  f.writable = want_write;
  guard g(g_lock);
  // The lowest free slot is used, which means that a closed reference number soon names another
  // fork.
  size_t slot = 0;
  while (slot < g_forks.size() && g_forks[slot].used) ++slot;
  if (slot >= kMaxForks) {
    // The fork never reached the table, so no FSClose would release this descriptor.
    if (f.fd >= 0) close(f.fd);
    return tmfoErr;
  }
  if (slot == g_forks.size()) g_forks.emplace_back();
  g_forks[slot] = f;
  *refNum = SInt16(kFirstRefNum + slot);
  return noErr;
}

long fork_size(const fork_rec& f) {
  // A resource fork without a companion counts as empty.
  if (f.fd < 0) return 0;
  struct stat st;
  return fstat(f.fd, &st) == 0 ? long(st.st_size) : 0;
}

// Makes the companion of a resource fork opened before it existed.
OSErr materialise(fork_rec* f) {
  // FSWrite and SetEOF call this just before they change the fork, so opening and reading one
  // makes no file.
  if (f->fd >= 0) return noErr;
  f->fd = open(f->fork_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  return f->fd < 0 ? files_errno_to_oserr(errno) : noErr;
}

struct ext_type {
  const char* ext;
  OSType type;
};
// Extensions are written in lower case without the dot, because files_type_from_extension lowers
// the name's own before comparing.
constexpr ext_type kExtTypes[] = {
    {"mov", FOUR_CC("MooV")}, {"qt", FOUR_CC("MooV")},   {"avi", FOUR_CC("VfW ")},  {"aif", FOUR_CC("AIFF")}, {"aiff", FOUR_CC("AIFF")},
    {"aifc", FOUR_CC("AIFC")}, {"wav", FOUR_CC("WAVE")}, {"jpg", FOUR_CC("JPEG")},  {"jpeg", FOUR_CC("JPEG")}, {"png", FOUR_CC("PNGf")},
    {"txt", FOUR_CC("TEXT")},  {"gif", FOUR_CC("GIFf")}, {"bmp", FOUR_CC("BMPf")},  {"tif", FOUR_CC("TIFF")}, {"tiff", FOUR_CC("TIFF")},
    {"pct", FOUR_CC("PICT")},  {"pict", FOUR_CC("PICT")}, {"mp3", FOUR_CC("MPG3")}, {"mpg", FOUR_CC("MPEG")}, {"mpeg", FOUR_CC("MPEG")},
    {"mp4", FOUR_CC("mpg4")},  {"dv", FOUR_CC("dvc!")},  {"psd", FOUR_CC("8BPS")},  {"au", FOUR_CC("ULAW")},  {"snd", FOUR_CC("sfil")},
    {"omf", FOUR_CC("OMF ")},  {"htm", FOUR_CC("TEXT")}, {"html", FOUR_CC("TEXT")},
};

}  // namespace

// ---- directory ids ----

SInt32 files_dir_id_of(const std::string& folder) {
  // The slash is stripped first so that "/a" and "/a/" share one id. Whether the folder exists is
  // not checked.
  std::string f = strip_trailing_slash(folder);
  if (f == "/") return fsRtDirID;
  guard g(g_lock);
  auto it = g_dir_ids.find(f);
  if (it != g_dir_ids.end()) return it->second;
  // The id comes from the size before the push, which is the index the path is about to get: the
  // first folder gets 16.
  SInt32 id = kFirstDirID + SInt32(g_dir_paths.size());
  g_dir_paths.push_back(f);
  g_dir_ids.emplace(f, id);
  return id;
}

bool files_dir_path_of(SInt32 dirID, std::string* folder) {
  if (dirID == fsRtDirID) {
    *folder = "/";
    return true;
  }
  guard g(g_lock);
  long i = long(dirID) - kFirstDirID;
  // Ids that were never handed out fail and leave `folder` unchanged.
  if (i < 0 || size_t(i) >= g_dir_paths.size()) return false;
  *folder = g_dir_paths[size_t(i)];
  return true;
}

OSErr files_spec_path(const FSSpec* spec, std::string* path) { return spec_path(spec, path); }

// Codes not listed become ioErr. Some callers sort out a code themselves first, as FSpDelete does
// with permission errors and FSpDirCreate with a missing parent.
OSErr files_errno_to_oserr(int err) {
  switch (err) {
    case 0: return noErr;
    case ENOENT: return fnfErr;
    case ENOTDIR: return dirNFErr;
    case EEXIST: return dupFNErr;
    case EACCES:
    case EPERM: return permErr;
    case EROFS: return wPrErr;
    case ENOSPC:
    case EDQUOT: return dskFulErr;
    case EMFILE:
    case ENFILE: return tmfoErr;
    case ENAMETOOLONG: return bdNamErr;
    case EBUSY:
    case ENOTEMPTY: return fBsyErr;
    case EXDEV: return badMovErr;
    case EINVAL: return paramErr;
    default: return ioErr;
  }
}

// ---- specs and paths ----

OSErr FSMakeFSSpec(SInt16 vRefNum, SInt32 dirID, ConstStr255Param fileName, FSSpec* spec) {
  (void)vRefNum;
  if (!spec) return paramErr;
  // The first byte of a Pascal string is its length. A null name counts as empty and so names the
  // folder itself.
  std::string name = fileName ? std::string(reinterpret_cast<const char*>(fileName + 1), fileName[0])
                              : std::string();
  std::string path;
  OSErr err = resolve(dirID, name, &path);
  if (err) return err;
  // The spec is filled in before the file is looked for, so after fnfErr it can still be passed to
  // FSpCreate.
  spec->vRefNum = kFilesVolume;
  // The root has no parent folder, so it gets a parent id of its own.
  spec->parID = path == "/" ? fsRtParID : files_dir_id_of(fspath_folder(path));
  fspath_set(spec, path);
  struct stat st;
  return stat_err(path, &st);
}

OSErr NativePathNameToFSSpec(const char* path, FSSpec* spec, long flags) {
  (void)flags;
  if (!path || !spec) return paramErr;
  std::string native = path;
  // Relative paths start at the working folder here, whereas resolve would start them at the
  // program's folder; hence they are made full first.
  if (!native.empty() && native[0] != '/') native = join(working_folder(), native);
  if (native.size() > 255) return bdNamErr;
  Str255 p;
  p[0] = static_cast<unsigned char>(native.size());
  std::memcpy(p + 1, native.data(), native.size());
  return FSMakeFSSpec(0, 0, p, spec);
}

OSErr FSSpecToNativePathName(const FSSpec* spec, char* path, UInt16 bufferSize, long flags) {
  (void)flags;
  if (!path || bufferSize == 0) return paramErr;
  // After a later failure the caller finds an empty text, not old contents.
  path[0] = 0;
  std::string p;
  OSErr err = spec_path(spec, &p);
  if (err) return err;
  // The closing zero needs room too: a path of 10 bytes needs a buffer of 11.
  if (p.size() + 1 > bufferSize) return paramErr;
  std::memcpy(path, p.c_str(), p.size() + 1);
  return noErr;
}

// ---- creating, deleting, renaming, moving ----

OSErr FSpCreate(const FSSpec* spec, OSType creator, OSType fileType, ScriptCode script) {
  (void)script;
  std::string path;
  OSErr err = spec_path(spec, &path);
  if (err) return err;
  struct stat st;
  err = stat_err(path, &st);
  if (err == noErr) return dupFNErr;
  // fnfErr is the one answer that allows creation: the folder is there and the name is free.
  if (err != fnfErr) return err;
  unlink(fspath_companion(path).c_str());  // an orphan fork must not join the new file
  // If the name is taken after the check above, O_EXCL makes this fail as a duplicate and leaves
  // that file alone.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return files_errno_to_oserr(errno);
  close(fd);
  guard g(g_lock);
  // A new file has no fork to hold its type and creator, so they are kept in memory for this run.
  g_created_info[path] = FInfo{fileType, creator, 0, {0, 0}, 0};
  return noErr;
}

OSErr FSpDelete(const FSSpec* spec) {
  std::string path;
  struct stat st;
  OSErr err = existing(spec, &path, &st);
  if (err) return err;
  if (S_ISDIR(st.st_mode)) {
    // rmdir removes empty folders only; one with contents answers fBsyErr.
    if (rmdir(path.c_str()) != 0) return files_errno_to_oserr(errno);
    return noErr;
  }
  // Unlinking depends on the folder's permissions, not the file's, so without this test a
  // read-only file could be deleted.
  if (!(st.st_mode & S_IWUSR)) return fLckdErr;  // a read-only file answers as locked
  if (unlink(path.c_str()) != 0) {
    if (errno == EACCES || errno == EPERM) return fLckdErr;
    return files_errno_to_oserr(errno);
  }
  unlink(fspath_companion(path).c_str());
  guard g(g_lock);
  // Otherwise a file made later under this name by other means would show the old type and
  // creator.
  g_created_info.erase(path);
  return noErr;
}

OSErr FSpRename(const FSSpec* spec, ConstStr255Param newName) {
  if (!newName) return paramErr;
  std::string path;
  struct stat st;
  OSErr err = existing(spec, &path, &st);
  if (err) return err;
  std::string name(reinterpret_cast<const char*>(newName + 1), newName[0]);
  std::string to;
  // A full path as the new name may also move the file to another folder.
  if (!name.empty() && name[0] == '/') {
    to = strip_trailing_slash(name);
  } else {
    // A slash inside a plain name would lead into another folder, so it is refused.
    if (name.empty() || name.find('/') != std::string::npos) return bdNamErr;
    to = join(fspath_folder(path), name);
  }
  if (to.size() > 255) return bdNamErr;
  guard g(g_lock);
  return rename_with_companion(path, to);
}

// `dest` names the folder to move into, not the new name; the item keeps its leaf. A move to
// another file system answers badMovErr, as rename cannot cross over.
OSErr FSpCatMove(const FSSpec* source, const FSSpec* dest) {
  std::string from, folder;
  struct stat st;
  OSErr err = existing(source, &from, &st);
  if (!err) err = spec_path(dest, &folder);
  if (err) return err;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dirNFErr;
  std::string to = join(folder, fspath_leaf(from));
  if (to.size() > 255) return bdNamErr;
  guard g(g_lock);
  return rename_with_companion(from, to);
}

// Swaps the contents under two names, data first, then companions, then the remembered info.
OSErr FSpExchangeFiles(const FSSpec* source, const FSSpec* dest) {
  std::string a, b;
  struct stat sa, sb;
  OSErr err = existing(source, &a, &sa);
  if (!err) err = existing(dest, &b, &sb);
  if (err) return err;
  if (S_ISDIR(sa.st_mode) || S_ISDIR(sb.st_mode)) return notAFileErr;
  if (a == b) return noErr;
  guard g(g_lock);
  if (!exchange_paths(a, b)) return files_errno_to_oserr(errno);
  std::string ca = fspath_companion(a), cb = fspath_companion(b);
  bool has_a = exists(ca), has_b = exists(cb);
  bool ok = true;
  // When just one file has a companion, it moves over to the other name, and its old name is left
  // without one.
  if (has_a && has_b) ok = exchange_paths(ca, cb);
  else if (has_a) ok = rename(ca.c_str(), cb.c_str()) == 0;
  else if (has_b) ok = rename(cb.c_str(), ca.c_str()) == 0;
  if (!ok) {
    // Swapping back may change errno, so the cause is saved first.
    int e = errno;
    exchange_paths(a, b);  // the forks stay with their data
    return files_errno_to_oserr(e);
  }
  auto ia = g_created_info.find(a), ib = g_created_info.find(b);
  // Both records are copied out before the erasing, which would end the iterators. What belonged
  // to `a` then goes to `b`, and the other way round; a file without a record leaves none.
  std::optional<FInfo> fa, fb;
  if (ia != g_created_info.end()) fa = ia->second;
  if (ib != g_created_info.end()) fb = ib->second;
  g_created_info.erase(a);
  g_created_info.erase(b);
  if (fa) g_created_info[b] = *fa;
  if (fb) g_created_info[a] = *fb;
  return noErr;
}

OSErr FSpDirCreate(const FSSpec* spec, ScriptCode script, SInt32* createdDirID) {
  (void)script;
  std::string path;
  OSErr err = spec_path(spec, &path);
  if (err) return err;
  if (mkdir(path.c_str(), 0755) != 0) {
    // For mkdir, ENOENT means that the parent is missing, which is a folder error here, not a file
    // error.
    if (errno == ENOENT) return dirNFErr;
    return files_errno_to_oserr(errno);
  }
  if (createdDirID) *createdDirID = files_dir_id_of(path);
  return noErr;
}

OSErr files_copy(const FSSpec* source, const FSSpec* dest) {
  std::string from, to;
  struct stat st;
  OSErr err = existing(source, &from, &st);
  if (!err) err = spec_path(dest, &to);
  if (err) return err;
  if (S_ISDIR(st.st_mode)) return notAFileErr;
  // This has to come before the unlink below, which would otherwise take away the resource fork of
  // an existing file. It also catches a copy onto itself.
  if (exists(to)) return dupFNErr;
  unlink(fspath_companion(to).c_str());
  if ((err = copy_bytes(from, to))) return err;
  std::string cfrom = fspath_companion(from);
  if (exists(cfrom) && (err = copy_bytes(cfrom, fspath_companion(to)))) {
    // Without its fork the copy would be incomplete, so the data file goes too.
    unlink(to.c_str());
    return err;
  }
  guard g(g_lock);
  auto it = g_created_info.find(from);
  if (it != g_created_info.end()) g_created_info[to] = it->second;
  return noErr;
}

// ---- type and creator ----

OSType files_type_from_extension(const std::string& path) {
  std::string leaf = fspath_leaf(path);
  size_t dot = leaf.rfind('.');
  // A leading dot starts a hidden name, not an extension: ".mov" has no type, while "a.b.MOV" ends
  // up as "mov".
  if (dot == std::string::npos || dot == 0) return FOUR_CC("????");
  std::string ext = leaf.substr(dot + 1);
  for (char& c : ext) c = char(tolower(static_cast<unsigned char>(c)));
  for (const ext_type& e : kExtTypes)
    if (ext == e.ext) return e.type;
  return FOUR_CC("????");
}

// Takes a full path or a bare name, since the test looks at the leaf.
bool files_is_invisible(const std::string& path) {
  std::string leaf = fspath_leaf(path);
  return (!leaf.empty() && leaf[0] == '.') || fspath_is_companion(leaf);
}

OSErr FSpGetFInfo(const FSSpec* spec, FInfo* info) {
  if (!info) return paramErr;
  std::string path;
  struct stat st;
  OSErr err = existing(spec, &path, &st);
  if (err) return err;
  if (S_ISDIR(st.st_mode)) return fnfErr;
  FInfo out{};
  // Sources are asked in order: the info stored in the fork, then the record in memory, then a
  // guess from the extension.
  if (!read_fork_info(path, &out)) {
    guard g(g_lock);
    auto it = g_created_info.find(path);
    if (it != g_created_info.end()) {
      out = it->second;
    } else {
      out.fdType = files_type_from_extension(path);
      out.fdCreator = FOUR_CC("????");
    }
  }
  // Added to whichever source answered, so a hidden name shows as invisible even when its stored
  // flags do not say so.
  if (files_is_invisible(path)) out.fdFlags |= kIsInvisible;
  *info = out;
  return noErr;
}

OSErr FSpSetFInfo(const FSSpec* spec, const FInfo* info) {
  if (!info) return paramErr;
  std::string path;
  struct stat st;
  OSErr err = existing(spec, &path, &st);
  if (err) return err;
  if (S_ISDIR(st.st_mode)) return fnfErr;
  {
    guard g(g_lock);
    // The memory record serves files whose fork is missing or has no room; where the fork holds a
    // type, FSpGetFInfo prefers it.
    g_created_info[path] = *info;
  }
  return write_fork_info(path, *info);
}

// ---- forks ----

OSErr FSpOpenDF(const FSSpec* spec, SInt8 permission, SInt16* refNum) {
  return open_any_fork(spec, permission, refNum, false);
}

OSErr FSpOpenRF(const FSSpec* spec, SInt8 permission, SInt16* refNum) {
  return open_any_fork(spec, permission, refNum, true);
}

// `count` brings the bytes wanted and returns the bytes read. With 4 bytes left and 10 wanted it
// becomes 4, the mark moves by 4 and the answer is eofErr; asking for exactly 4 answers noErr.
OSErr FSRead(SInt16 refNum, long* count, void* buffPtr) {
  guard g(g_lock);
  fork_rec* f = fork_of(refNum);
  if (!f) return rfNumErr;
  if (!count || *count < 0 || (!buffPtr && *count)) return paramErr;
  long want = *count, got = 0;
  // A fork without a companion skips the loop, so a read of more than 0 bytes ends as eofErr.
  while (f->fd >= 0 && got < want) {
    ssize_t n = pread(f->fd, static_cast<char*>(buffPtr) + got, size_t(want - got), f->mark + got);
    if (n < 0) {
      if (errno == EINTR) continue;
      *count = got;
      f->mark += got;
      return ioErr;
    }
    if (n == 0) break;
    got += n;
  }
  *count = got;
  f->mark += got;
  if (got < want) return eofErr;
  return noErr;
}

OSErr FSWrite(SInt16 refNum, long* count, const void* buffPtr) {
  guard g(g_lock);
  fork_rec* f = fork_of(refNum);
  if (!f) return rfNumErr;
  if (!count || *count < 0 || (!buffPtr && *count)) return paramErr;
  if (!f->writable) return wrPermErr;
  // Returning before materialise keeps an empty write from creating a companion.
  if (*count == 0) return noErr;
  OSErr err = materialise(f);
  if (err) {
    *count = 0;
    return err;
  }
  long want = *count, done = 0;
  while (done < want) {
    ssize_t n = pwrite(f->fd, static_cast<const char*>(buffPtr) + done, size_t(want - done), f->mark + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = files_errno_to_oserr(errno);
      break;
    }
    done += n;
  }
  *count = done;
  // After an error too, the mark and `count` cover the bytes that did get written, so the caller
  // can tell where it stopped.
  f->mark += done;
  return err;
}

OSErr FSClose(SInt16 refNum) {
  guard g(g_lock);
  fork_rec* f = fork_of(refNum);
  if (!f) return rfNumErr;
  OSErr err = noErr;
  if (f->fd >= 0) {
    // The size has to be taken while the descriptor is still open.
    bool emptied = f->rsrc && fork_size(*f) == 0;
    if (close(f->fd) != 0) err = ioErr;
    if (emptied) unlink(f->fork_path.c_str());  // an empty fork keeps no companion
  }
  *f = fork_rec{};
  return err;
}

OSErr GetEOF(SInt16 refNum, long* logEOF) {
  guard g(g_lock);
  fork_rec* f = fork_of(refNum);
  if (!f) return rfNumErr;
  if (!logEOF) return paramErr;
  *logEOF = fork_size(*f);
  return noErr;
}

OSErr SetEOF(SInt16 refNum, long logEOF) {
  guard g(g_lock);
  fork_rec* f = fork_of(refNum);
  if (!f) return rfNumErr;
  if (logEOF < 0) return paramErr;
  if (!f->writable) return wrPermErr;
  // A fork that has no companion is already empty, so none is made for it.
  if (f->fd < 0 && logEOF == 0) return noErr;
  OSErr err = materialise(f);
  if (err) return err;
  // A larger size extends the fork with zeros.
  if (ftruncate(f->fd, logEOF) != 0) return files_errno_to_oserr(errno);
  // The mark never stays beyond the new end: at 80, a cut to 50 moves it to 50.
  if (f->mark > logEOF) f->mark = logEOF;
  return noErr;
}

OSErr GetFPos(SInt16 refNum, long* filePos) {
  guard g(g_lock);
  fork_rec* f = fork_of(refNum);
  if (!f) return rfNumErr;
  if (!filePos) return paramErr;
  *filePos = f->mark;
  return noErr;
}

OSErr SetFPos(SInt16 refNum, SInt16 posMode, long posOff) {
  guard g(g_lock);
  fork_rec* f = fork_of(refNum);
  if (!f) return rfNumErr;
  long eof = fork_size(*f), pos;
  switch (posMode) {
    // The mark stays where it is, whatever `posOff` says.
    case fsAtMark: return noErr;
    case fsFromStart: pos = posOff; break;
    case fsFromLEOF: pos = eof + posOff; break;
    case fsFromMark: pos = f->mark + posOff; break;
    default: return paramErr;
  }
  if (pos < 0) return posErr;
  // With the end at 100 and the mark at 90, moving 20 from the mark stops at 100 and answers
  // eofErr. A target before the start leaves the mark alone. To grow a fork, write at its end or
  // call SetEOF.
  if (pos > eof) {
    f->mark = eof;
    return eofErr;
  }
  f->mark = pos;
  return noErr;
}

OSErr FSFlush(SInt16 refNum) {
  guard g(g_lock);
  fork_rec* f = fork_of(refNum);
  if (!f) return rfNumErr;
  // Nothing needs saving for a read-only fork or one without a companion.
  if (f->fd >= 0 && f->writable && fsync(f->fd) != 0) return ioErr;
  return noErr;
}

// ---- folders ----

std::string files_pattern_folder(const std::string& path) {
  std::string folder = path;
  for (const char* pattern : {"/*.*", "/*"}) {
    size_t n = strlen(pattern);
    if (folder.size() >= n && folder.compare(folder.size() - n, n, pattern) == 0) {
      folder.resize(folder.size() - n);
      if (folder.empty()) folder = "/";
      break;
    }
  }
  return folder;
}

OSErr files_list_folder(const std::string& path, std::vector<files_entry>* out, bool with_invisible) {
  if (!out) return paramErr;
  out->clear();
  std::string folder = files_pattern_folder(path);
  DIR* d = opendir(folder.c_str());
  if (!d) return files_errno_to_oserr(errno);
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool invisible = files_is_invisible(name);
    if (invisible && !with_invisible) continue;
    struct stat st;
    // Links are followed, so a link to a folder counts as a folder; an entry that cannot be
    // examined counts as a file.
    bool is_folder = stat(join(folder, name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    out->push_back({name, is_folder, invisible});
  }
  closedir(d);
  // readdir promises no order. PBGetCatInfoSync picks entries by index over repeated calls and
  // needs the same order each time, as long as the folder does not change.
  std::sort(out->begin(), out->end(),
            [](const files_entry& a, const files_entry& b) { return a.name < b.name; });
  return noErr;
}

// The index chooses the item: 0 takes the one named, a negative one takes the folder `ioDirID`
// itself, and a positive one takes that entry of the folder, counting from 1. Each answer is also
// stored in `ioResult`.
OSErr PBGetCatInfoSync(CInfoPBPtr pb) {
  if (!pb) return paramErr;
  std::string path;
  OSErr err = noErr;
  if (pb->ioFDirIndex == 0) {
    if (!pb->ioNamePtr) return pb->ioResult = paramErr;
    err = resolve(pb->ioDirID, std::string(reinterpret_cast<const char*>(pb->ioNamePtr + 1), pb->ioNamePtr[0]), &path);
  } else if (pb->ioFDirIndex < 0) {
    err = resolve(pb->ioDirID, "", &path);
  } else {
    std::string folder;
    if ((err = resolve(pb->ioDirID, "", &folder))) return pb->ioResult = err;
    std::vector<files_entry> entries;
    if ((err = files_list_folder(folder, &entries))) return pb->ioResult = err;
    // Tells a caller counting upwards that the entries have run out: with 3 entries, index 4
    // answers fnfErr. The folder is listed afresh for each call.
    if (size_t(pb->ioFDirIndex) > entries.size()) return pb->ioResult = fnfErr;
    path = join(folder, entries[size_t(pb->ioFDirIndex - 1)].name);
    if (path.size() > 255) return pb->ioResult = bdNamErr;
  }
  if (err) return pb->ioResult = err;
  struct stat st;
  if ((err = stat_err(path, &st))) return pb->ioResult = err;
  if (pb->ioFDirIndex != 0 && pb->ioNamePtr) {
    // The full path is returned, not just the leaf, so the caller's buffer needs room for up to
    // 256 bytes.
    pb->ioNamePtr[0] = static_cast<unsigned char>(path.size());
    std::memcpy(pb->ioNamePtr + 1, path.data(), path.size());
  }
  SInt32 parent = path == "/" ? fsRtParID : files_dir_id_of(fspath_folder(path));
  pb->ioVRefNum = kFilesVolume;
  pb->ioDrParID = parent;
  pb->ioFlCrDat = mac_time(st.st_ctime);
  pb->ioFlMdDat = mac_time(st.st_mtime);
  pb->ioFlAttrib = (st.st_mode & S_IWUSR) ? 0 : kioFlAttribLockedMask;
  // Cleared first, so a folder shows no fork sizes and a reused block keeps none from the previous
  // item.
  pb->ioFlLgLen = pb->ioFlRLgLen = 0;
  pb->ioDrNmFls = 0;
  pb->ioFlFndrInfo = FInfo{};
  if (S_ISDIR(st.st_mode)) {
    pb->ioFlAttrib |= kioFlAttribDirMask;
    // This overwrites the id the caller passed in: a folder answers its own id, a file its
    // parent's. A loop over entries must set `ioDirID` again before each call.
    pb->ioDirID = files_dir_id_of(path);
    std::vector<files_entry> entries;
    if (files_list_folder(path, &entries) == noErr)
      pb->ioDrNmFls = UInt16(std::min<size_t>(entries.size(), 0xFFFF));
    if (files_is_invisible(path)) pb->ioFlFndrInfo.fdFlags = kIsInvisible;
  } else {
    pb->ioDirID = parent;
    // Sizes beyond what the signed 32-bit field holds are shown as its largest value.
    pb->ioFlLgLen = SInt32(std::min<off_t>(st.st_size, INT32_MAX));
    struct stat rs;
    if (stat(fspath_companion(path).c_str(), &rs) == 0)
      pb->ioFlRLgLen = SInt32(std::min<off_t>(rs.st_size, INT32_MAX));
    FSSpec spec{};
    fspath_set(&spec, path);
    // The result is not looked at; on failure the zeroed info set above remains.
    FSpGetFInfo(&spec, &pb->ioFlFndrInfo);
  }
  return pb->ioResult = noErr;
}
