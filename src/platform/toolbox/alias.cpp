/*
 * Turns a file into a byte record that can find it again, and back. NewAlias and UpdateAlias go
 * from spec to path to alias_info (describe) to bytes (alias_encode); ResolveAlias decodes the
 * bytes, tries the stored paths, searches the disk by identity if they fail, then rewrites the
 * record from what it found. ResolveAliasFile is separate: it follows symbolic links and touches
 * no record.
 */
#include "platform/toolbox/alias.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/memory.h"

namespace {

constexpr OSType kAliasMagic = FOUR_CC("BxAl");
constexpr uint16_t kAliasVersion = 1;
// Everything up to and including the length word of the absolute path; the relative path's length
// word is not part of it.
constexpr size_t kFixedSize = 36;
constexpr size_t kMaxPath = 1024;
constexpr uint16_t kFlagFolder = 1;

struct alias_info {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t born = 0;  // birth time in ns; 0 when the file system keeps none
  bool is_folder = false;
  std::string absolute;
  std::string relative;
};

// An absolute path of 4 bytes and a relative one of 1 give 36 + 4 + 2 + 1 = 43 bytes, with the
// relative length at offset 40. With both paths held to kMaxPath the size is at most 2086, so it
// fits its 16-bit field.
std::vector<uint8_t> alias_encode(const alias_info& a) {
  size_t size = kFixedSize + a.absolute.size() + 2 + a.relative.size();
  std::vector<uint8_t> out(size);
  uint8_t* p = out.data();
  bytes_put_u32le(p + 0, kAliasMagic);
  bytes_put_u16le(p + 4, uint16_t(size));
  bytes_put_u16le(p + 6, kAliasVersion);
  bytes_put_u64le(p + 8, a.device);
  bytes_put_u64le(p + 16, a.inode);
  bytes_put_u64le(p + 24, a.born);
  bytes_put_u16le(p + 32, a.is_folder ? kFlagFolder : 0);
  bytes_put_u16le(p + 34, uint16_t(a.absolute.size()));
  std::memcpy(p + 36, a.absolute.data(), a.absolute.size());
  size_t r = 36 + a.absolute.size();
  bytes_put_u16le(p + r, uint16_t(a.relative.size()));
  std::memcpy(p + r + 2, a.relative.data(), a.relative.size());
  return out;
}

// Reads twice: first the header against the handle's size, then the fields through a reader
// limited to the record's own size. A handle may therefore be longer than its record, but no field
// can run past the record's end. On failure *a may be partly filled.
bool alias_decode(AliasHandle h, alias_info* a) {
  if (!h || !*h) return false;
  Size size = GetHandleSize(h);
  if (size < Size(kFixedSize)) return false;
  bytes_reader r(*h, size_t(size));
  if (r.u32le() != kAliasMagic) return false;
  uint16_t record_size = r.u16le();
  uint16_t version = r.u16le();
  // Versions above 1 are accepted and read with this same layout.
  if (version < 1 || record_size < kFixedSize || record_size > size) return false;
  bytes_reader rec(*h, record_size);
  rec.seek(8);
  a->device = rec.u64le();
  a->inode = rec.u64le();
  a->born = rec.u64le();
  a->is_folder = (rec.u16le() & kFlagFolder) != 0;
  uint16_t n = rec.u16le();
  // The absolute path may not be empty, while an empty relative path is valid below.
  if (!rec.ok() || n == 0 || n > kMaxPath || n > rec.left()) return false;
  a->absolute.assign(reinterpret_cast<const char*>(rec.here()), n);
  rec.skip(n);
  uint16_t m = rec.u16le();
  if (!rec.ok() || m > kMaxPath || m > rec.left()) return false;
  a->relative.assign(reinterpret_cast<const char*>(rec.here()), m);
  return true;
}

bool spec_path(const FSSpec* spec, std::string* path) {
  return spec && spec->name[0] != 0 && files_spec_path(spec, path) == noErr && !path->empty();
}

// The path of `target` as seen from the folder that holds `from`.
std::string relative_path(const std::string& from, const std::string& target) {
  std::filesystem::path base = std::filesystem::path(fspath_folder(from)).lexically_normal();
  // Seen from /a/b/doc, the target /a/c/x becomes ../c/x. A result too long for the record is
  // dropped, which reads later as having no relative path.
  std::string rel = std::filesystem::path(target).lexically_normal().lexically_relative(base).string();
  return rel.size() <= kMaxPath ? rel : std::string();
}

// What identifies a file: device, inode, birth time, and whether it is a folder.
struct identity {
  uint64_t device, inode, born;
  bool is_folder;
};

bool identify(const std::string& path, bool follow_links, identity* id) {
  struct statx sx;
  // The search does not follow links, so a link met on the way is judged by its own inode and
  // never taken for the file it points to. describe does follow them.
  int flags = follow_links ? 0 : AT_SYMLINK_NOFOLLOW;
  if (statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
  id->device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  id->inode = sx.stx_ino;
  // The mask tells whether the file system supplied a birth time. 2 s and 5 ns become 2000000005.
  id->born = (sx.stx_mask & STATX_BTIME)
                 ? uint64_t(sx.stx_btime.tv_sec) * 1000000000ull + sx.stx_btime.tv_nsec
                 : 0;
  id->is_folder = S_ISDIR(sx.stx_mode);
  return true;
}

// An inode number is reused once its file is gone; the birth time tells a new file
// under an old number from the one the record was made for.
bool is_target(const identity& id, const alias_info& a) {
  // A birth time of 0 on either side means unknown, so the match then rests on device, inode and
  // kind.
  return id.device == a.device && id.inode == a.inode && id.is_folder == a.is_folder &&
         (a.born == 0 || id.born == 0 || id.born == a.born);
}

// Fills every field from the disk as it is now; false when the target is not there. For a link,
// the identity is that of the file behind it while the path stays the link's own.
bool describe(const FSSpec* fromFile, const std::string& target, alias_info* a) {
  identity id;
  if (!identify(target, true, &id)) return false;
  a->device = id.device;
  a->inode = id.inode;
  a->born = id.born;
  a->is_folder = id.is_folder;
  a->absolute = std::filesystem::path(target).lexically_normal().string();
  std::string from;
  a->relative.clear();
  if (spec_path(fromFile, &from)) a->relative = relative_path(from, a->absolute);
  return true;
}

// Compares the kind but not the identity: a file saved anew under the old name has another inode
// and still counts as the target.
bool exists_as(const std::string& path, const alias_info& a) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) == a.is_folder;
}

// The folders the search for a moved target looks in, nearest first: the deepest
// folder on the way to its old path that still exists, then up to kAliasSearchClimb
// levels above it, never "/" itself.
std::vector<std::string> search_roots(std::string path) {
  std::vector<std::string> roots;
  if (path.empty()) return roots;
  while (true) {
    path = fspath_folder(path);
    if (path.empty() || path == "/") return roots;
    struct stat st;
    // Existence is tested until the first root is found; the folders above an existing one exist
    // too. For /a/b/c/d/x with c gone, the roots are /a/b and then /a.
    if (roots.empty() && !(stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) continue;
    roots.push_back(path);
    if (int(roots.size()) > kAliasSearchClimb) return roots;
  }
}

// Breadth-first search below `root` for the record's device and inode, so that a
// target near the old place is found before a crowded neighbour spends the budget.
// Folders in `searched` were looked through already. Symbolic links are not followed
// and other devices are not entered, so the walk cannot loop.
bool search_tree(const std::string& root, const alias_info& a, const std::vector<std::string>& searched,
                 int* budget, std::string* found) {
  std::vector<std::string> level{root};
  // Depth 0 lists the root itself, so the last folders listed lie kAliasSearchDepth levels below
  // it.
  for (int depth = 0; depth <= kAliasSearchDepth && !level.empty(); ++depth) {
    std::vector<std::string> next;
    for (const std::string& folder : level) {
      DIR* d = opendir(folder.c_str());
      if (!d) continue;
      bool hit = false;
      while (struct dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        // The budget is shared by all searches of one resolution. It turns negative when an entry
        // is met after it is used up, which is how callers tell "stop" from "not found here".
        if (--*budget < 0) break;
        std::string path = folder + "/" + e->d_name;
        // readdir's inode numbers are not those of stat on every file system (overlays).
        identity id;
        // An entry can vanish between readdir and this call; it is passed over.
        if (!identify(path, false, &id)) continue;
        if (is_target(id, a)) {
          *found = path;
          // Leaves the loop by a flag rather than returning, so that closedir runs.
          hit = true;
          break;
        }
        if (id.is_folder && id.device == a.device &&
            std::find(searched.begin(), searched.end(), path) == searched.end()) {
          next.push_back(path);
        }
      }
      closedir(d);
      if (hit) return true;
      if (*budget < 0) return false;
    }
    level.swap(next);
  }
  return false;
}

// Each root contains the one before it, so finished roots go into `searched`: once /a/b has been
// walked in vain, the walk of /a skips it. The list is kept by the caller, so a second call for
// another old path skips them as well.
bool search_near(const std::string& old_path, const alias_info& a, std::vector<std::string>* searched,
                 int* budget, std::string* found) {
  for (const std::string& root : search_roots(old_path)) {
    if (std::find(searched->begin(), searched->end(), root) != searched->end()) continue;
    if (search_tree(root, a, *searched, budget, found)) return true;
    if (*budget < 0) return false;
    searched->push_back(root);
  }
  return false;
}

// Writes only when the bytes differ, and sets *wasChanged only on success. The handle is
// dereferenced again after resizing, because the block may have moved.
OSErr store(AliasHandle alias, const std::vector<uint8_t>& bytes, Boolean* wasChanged) {
  Size old = GetHandleSize(alias);
  bool same = old == Size(bytes.size()) && std::memcmp(*alias, bytes.data(), bytes.size()) == 0;
  if (!same) {
    SetHandleSize(alias, Size(bytes.size()));
    if (MemError() != noErr) return MemError();
    std::memcpy(*alias, bytes.data(), bytes.size());
  }
  if (wasChanged) *wasChanged = !same;
  return noErr;
}

OSErr make_spec(const std::string& path, FSSpec* spec) {
  Str255 name;
  // The whole path goes in as the name, and a Str255 has one length byte.
  if (path.size() > 255) return bdNamErr;
  name[0] = uint8_t(path.size());
  std::memcpy(name + 1, path.data(), path.size());
  return FSMakeFSSpec(kFilesVolume, 0, name, spec);
}

}  // namespace

OSErr NewAlias(const FSSpec* fromFile, const FSSpec* target, AliasHandle* alias) {
  if (!alias) return paramErr;
  *alias = nullptr;
  std::string path;
  if (!spec_path(target, &path)) return paramErr;
  alias_info a;
  if (!describe(fromFile, path, &a)) return fnfErr;
  // alias_decode refuses longer paths, so such a record could never be read back.
  if (a.absolute.size() > kMaxPath) return bdNamErr;
  std::vector<uint8_t> bytes = alias_encode(a);
  Handle h = NewHandle(Size(bytes.size()));
  if (!h) return memFullErr;
  std::memcpy(*h, bytes.data(), bytes.size());
  *alias = h;
  return noErr;
}

OSErr NewAliasMinimal(const FSSpec* target, AliasHandle* alias) {
  return NewAlias(nullptr, target, alias);
}

OSErr ResolveAlias(const FSSpec* fromFile, AliasHandle alias, FSSpec* target,
                   Boolean* wasChanged) {
  if (wasChanged) *wasChanged = false;
  if (!target) return paramErr;
  alias_info a;
  if (!alias_decode(alias, &a)) return paramErr;

  std::string found;
  std::string from;
  bool have_from = spec_path(fromFile, &from);
  std::string by_relative;
  // A relative path means nothing without a from-file. by_relative then stays empty, which
  // exists_as rejects and search_roots turns into no roots.
  if (have_from && !a.relative.empty()) {
    by_relative = (std::filesystem::path(fspath_folder(from)) / a.relative).lexically_normal().string();
  }
  if (exists_as(a.absolute, a)) {
    found = a.absolute;
  } else if (exists_as(by_relative, a)) {
    found = by_relative;
  } else if (a.device != 0 || a.inode != 0) {
    // Reached when neither path leads to a target of the right kind. A record whose device and
    // inode are both 0 holds no identity to search for. Both searches draw on this one budget, the
    // old absolute place first.
    int budget = kAliasSearchEntries;
    std::vector<std::string> searched;
    if (!search_near(a.absolute, a, &searched, &budget, &found)) {
      search_near(by_relative, a, &searched, &budget, &found);
    }
  }
  if (found.empty()) return fnfErr;

  OSErr err = make_spec(found, target);
  if (err != noErr) return err;
  alias_info now;
  // Describes the found file afresh even when the absolute path still held, so the record takes on
  // the identity of a file that replaced the old one.
  if (!describe(have_from ? fromFile : nullptr, found, &now)) return fnfErr;
  // Without a from-file describe leaves the relative path empty; the stored one is kept for a
  // later call that has one.
  if (!have_from) now.relative = a.relative;
  // The target is found even when the record cannot be brought up to date (a locked
  // handle cannot grow); *wasChanged then stays false.
  if (store(alias, alias_encode(now), wasChanged) != noErr && wasChanged) *wasChanged = false;
  return noErr;
}

// The old contents are not decoded, so a damaged record can be overwritten. On an error from the
// checks before store, the record is left as it was.
OSErr UpdateAlias(const FSSpec* fromFile, const FSSpec* target, AliasHandle alias,
                  Boolean* wasChanged) {
  if (wasChanged) *wasChanged = false;
  if (!alias || !*alias) return paramErr;
  std::string path;
  if (!spec_path(target, &path)) return paramErr;
  alias_info a;
  if (!describe(fromFile, path, &a)) return fnfErr;
  if (a.absolute.size() > kMaxPath) return bdNamErr;
  return store(alias, alias_encode(a), wasChanged);
}

OSErr ResolveAliasFile(FSSpec* theSpec, Boolean resolveAliasChains, Boolean* targetIsFolder,
                       Boolean* wasAliased) {
  if (targetIsFolder) *targetIsFolder = false;
  if (wasAliased) *wasAliased = false;
  std::string path;
  if (!spec_path(theSpec, &path)) return paramErr;
  struct stat lst;
  // lstat looks at the link itself, where stat would already report its target.
  if (lstat(path.c_str(), &lst) != 0) return fnfErr;
  std::string resolved = path;
  if (S_ISLNK(lst.st_mode)) {
    std::error_code ec;
    std::filesystem::path p;
    // canonical follows every link and fails if one leads nowhere. read_symlink takes a single
    // step, and its text may be relative to the link's folder: /a/b/link holding ../x gives /a/x.
    if (resolveAliasChains) {
      p = std::filesystem::canonical(path, ec);
    } else {
      p = std::filesystem::read_symlink(path, ec);
      if (!ec && p.is_relative()) p = std::filesystem::path(fspath_folder(path)) / p;
    }
    if (ec) return fnfErr;
    resolved = p.lexically_normal().string();
    struct stat st;
    if (stat(resolved.c_str(), &st) != 0 && resolveAliasChains) return fnfErr;
    if (wasAliased) *wasAliased = true;
  }
  struct stat st;
  // stat follows links, so after a single step onto another link the flag describes what lies at
  // the end of the chain.
  if (stat(resolved.c_str(), &st) == 0 && targetIsFolder) *targetIsFolder = S_ISDIR(st.st_mode);
  // For anything but a link the caller's spec is left untouched.
  if (resolved == path) return noErr;
  return make_spec(resolved, theSpec);
}

OSErr alias_target_path(AliasHandle alias, std::string* path) {
  alias_info a;
  if (!path || !alias_decode(alias, &a)) return paramErr;
  *path = a.absolute;
  return noErr;
}
