/*
 * Turns file specs into native paths and works on those, with an empty path from path_of standing
 * for a spec that names nothing. A resource fork lives in a companion file of its own, so creating
 * and copying must deal with two files. For temporary files, file_unique_temp_spec finds a free
 * name, file_create_exclusive claims it, and file_make_unique_temp repeats the pair when the name
 * was taken in between.
 */
#include "shell/util/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <strings.h>

#include "platform/companion/winapi.h"
#include "platform/toolbox/alias.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/folders.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/process.h"
#include "shell/trace.h"
#include "shell/util/pstr.h"

namespace {

// The native path a spec names ("" when it names none).
std::string path_of(const FSSpec* spec) {
  std::string path;
  if (!spec || files_spec_path(spec, &path) != noErr) return "";
  return path;
}

bool ends_with_nocase(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && strncasecmp(s.c_str() + s.size() - n, tail, n) == 0;
}

// Cuts `s` to at most `n` bytes without splitting a UTF-8 character.
void cut_utf8(std::string* s, size_t n) {
  // This test also keeps the read of (*s)[n], the first byte to be dropped, in range. While that
  // byte continues a character the cut moves back: a one-byte letter followed by a two-byte one,
  // cut at 2, keeps 1 byte.
  if (n >= s->size()) return;
  while (n > 0 && (static_cast<unsigned char>((*s)[n]) & 0xC0) == 0x80) --n;
  s->resize(n);
}

// A byte that may end a file name: printable ASCII, never the path separator.
bool usable_name_byte(unsigned c) { return c > 0x20 && c < 0x7F && c != '/'; }

}  // namespace

OSErr file_new_alias(const FSSpec* from, const FSSpec* target, Handle* alias) {
  if (!target || target->name[0] == 0) return -1;
  return NewAlias(from, target, alias);
}

OSErr file_unique_temp_spec(const FSSpec* source, FSSpec* out) {
  if (!source || !out) return paramErr;
  std::string path = path_of(source);
  if (path.empty()) return paramErr;
  std::string leaf = fspath_leaf(path);
  if (leaf.empty()) return paramErr;
  SInt16 vol;
  SInt32 dir;
  std::string temp_folder;
  // Without a temporary folder the path stays as it was, so the candidates lie beside the source.
  // The root is treated apart to avoid a double slash.
  if (FindFolder(source->vRefNum, kTemporaryFolderType, kDontCreateFolder, &vol, &dir) == noErr &&
      files_dir_path_of(dir, &temp_folder))
    path = (temp_folder == "/" ? "" : temp_folder) + "/" + leaf;

  // Every other byte value in turn, from the one after the name's last byte; bytes
  // that would change what the name means (controls, '/', non-ASCII) are skipped.
  unsigned first = static_cast<unsigned char>(path.back());
  if (first >= 0x80) {
    // The last character is a multi-byte one: it is replaced whole, from the start
    // of the usable range, so that the name stays valid UTF-8.
    size_t start = path.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(path[start]) & 0xC0) == 0x80) --start;
    // Stray continuation bytes can lead the search back to the separator, which must not be
    // overwritten.
    if (path[start] == '/') ++start;
    path.resize(start + 1);
    first = 0x20;
  }
  // The sum wraps at 256 and never returns to the starting byte. "Movie.mov" first tries
  // "Movie.mow"; after '~' the next usable byte is '!'.
  for (unsigned step = 1; step < 256; ++step) {
    unsigned c = (first + step) & 0xFF;
    if (!usable_name_byte(c)) continue;
    path.back() = static_cast<char>(c);
    FSSpec candidate{};
    if (path.size() > 255) return bdNamErr;
    OSErr err = NativePathNameToFSSpec(path.c_str(), &candidate, 0);
    // Not found is the answer wanted here: the name is free and the candidate spec is filled in.
    // noErr means that a file has the name, so the next byte is tried; any other error would not
    // go away with another name.
    if (err == fnfErr) {
      *out = candidate;
      return noErr;
    }
    if (err != noErr) return err;
  }
  return dupFNErr;
}

OSErr file_create_exclusive(const FSSpec* spec) {
  std::string path = path_of(spec);
  if (path.empty()) return paramErr;
  // O_EXCL makes the test and the creation one step, so two processes cannot both get the name.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? OSErr(dupFNErr) : files_errno_to_oserr(errno);
  ::close(fd);
  // The name is ours now: a fork left behind by an earlier file of that name is not.
  ::unlink(fspath_companion(path).c_str());
  return noErr;
}

OSErr file_make_unique_temp(const FSSpec* source, FSSpec* out) {
  // Starting with dupFNErr lets the first pass run. Only that error asks for another try, and
  // sixteen tries bound the loop.
  OSErr err = dupFNErr;
  for (int attempt = 0; attempt < 16 && err == dupFNErr; ++attempt) {
    err = file_unique_temp_spec(source, out);
    if (err == noErr) err = file_create_exclusive(out);
  }
  return err;
}

OSErr copy_file(const FSSpec* source, const FSSpec* destination) {
  trace_scope trace("copy_file");
  std::string from = path_of(source), to = path_of(destination);
  if (from.empty() || to.empty()) return paramErr;
  OSErr err = WINAPI_CopyFile(from.c_str(), to.c_str(), 0);
  // The destination's fork is touched only after the data has been copied.
  if (err != noErr) return err;
  std::string from_fork = fspath_companion(from), to_fork = fspath_companion(to);
  if (::access(from_fork.c_str(), F_OK) == 0)
    WINAPI_CopyFile(from_fork.c_str(), to_fork.c_str(), 0);
  else
    ::unlink(to_fork.c_str());  // the copy has no fork, so an old one must not stay
  return noErr;
}

void file_clear_resource_fork(const FSSpec* spec) {
  SInt16 ref = 0;
  if (FSpOpenRF(spec, fsRdWrPerm, &ref) != noErr) return;
  SetEOF(ref, 0);
  FSClose(ref);
}

void file_name_strip_ext(char* name) {
  size_t n = std::strlen(name);
  if (n < 5) return;
  // The index runs from n - 1 down to n - 4. "page.html" stays whole because its dot is fifth from
  // the end, and a dot in first place is never reached, since n is at least 5.
  for (size_t i = n; i-- > n - 4;) {
    if (name[i] == '.') {
      name[i] = 0;
      return;
    }
  }
}

// Builds the name as a stem and a tail, and cuts only the stem where possible. With "-1", ".mov"
// and a maximum of 31, "movie.mov" becomes "movie-1.mov"; with a maximum of 10 the stem is cut to
// 2 bytes and the result is "mo..-1.mov".
void file_name_add_suffix(char* name, const char* suffix, const char* extension, SInt16 maximum) {
  const long L = long(std::strlen(name)), S = long(std::strlen(suffix)),
             E = long(std::strlen(extension)), M = maximum;
  std::string stem = name, tail;
  if (L < 5) {
    tail = std::string(suffix) + extension;
  } else if (ends_with_nocase(stem, extension)) {
    // The old extension is taken off and the given one put back, so L + S is already the final
    // length.
    if (L + S <= M) {
      stem.resize(size_t(L - E));
      tail = std::string(suffix) + extension;
    } else {
      // The 2 is for the dots. As L + S exceeds M here, this cut falls before the old extension,
      // so no part of it remains in the stem.
      cut_utf8(&stem, size_t(std::max(0L, M - S - 2 - E)));
      tail = std::string("..") + suffix + extension;
    }
  } else if (L + S <= M) {
    tail = suffix;
  } else {
    cut_utf8(&stem, size_t(std::max(0L, M - S - 2)));
    tail = std::string("..") + suffix;
  }
  std::string result = stem + tail;
  // Never past the caller's buffer, even when its maximum is smaller than promised.
  if (long(result.size()) > M) {
    // The short-name case has not looked at the maximum, so it is enforced here. The stem gives
    // way first; the tail is cut only when it alone is longer than the maximum.
    size_t keep = size_t(std::max(0L, M - long(tail.size())));
    cut_utf8(&stem, keep);
    result = stem + tail;
    if (long(result.size()) > M) result.resize(size_t(std::max(0L, M)));
  }
  std::memcpy(name, result.c_str(), result.size() + 1);
}

OSErr file_rename(const FSSpec* spec, ConstStr255Param new_name) { return FSpRename(spec, new_name); }

OSErr file_flush_volume(SInt16) { return noErr; }

OSErr file_get_dir_id(const FSSpec* spec, SInt32* id, UInt8* is_folder) {
  Str255 name;
  // The parameter block takes a writable name, so it gets a copy and the caller's spec stays
  // untouched.
  pstr_copy(spec->name, name);
  CInfoPBRec pb{};
  pb.ioNamePtr = name;
  pb.ioVRefNum = spec->vRefNum;
  pb.ioDirID = spec->parID;
  // Index 0 looks up the item by name and parent folder instead of by its position.
  pb.ioFDirIndex = 0;
  OSErr err = PBGetCatInfoSync(&pb);
  if (err != noErr) return err;
  bool folder = (pb.ioFlAttrib & kioFlAttribDirMask) != 0;
  // ioDirID went in as the parent's id and comes back as the item's own, so a file's folder has to
  // be read from ioDrParID.
  if (id) *id = folder ? pb.ioDirID : pb.ioDrParID;
  if (is_folder) *is_folder = folder;
  return noErr;
}

OSErr file_exchange(const FSSpec* a, const FSSpec* b) { return FSpExchangeFiles(a, b); }

namespace {
void clear_volume_info(StringPtr name, UInt64* free_bytes, UInt32* block_size) {
  if (name) name[0] = 0;
  if (free_bytes) *free_bytes = 0;
  if (block_size) *block_size = 0;
}

// The figures of the file system that holds `path`; the name is the last part of
// its mount point.
OSErr volume_info_of(const std::string& path, StringPtr name, UInt64* free_bytes,
                     UInt32* block_size) {
  // Cleared before anything can fail, so that an error leaves no old figures in the outputs.
  clear_volume_info(name, free_bytes, block_size);
  struct statvfs vs{};
  struct stat st{};
  if (path.empty() || ::statvfs(path.c_str(), &vs) != 0 || ::stat(path.c_str(), &st) != 0)
    return path.empty() ? OSErr(nsvErr) : files_errno_to_oserr(errno);
  std::string mount = path;
  // Climbs while the parent is on the same device. With a disk mounted at /media/disk, a path
  // below it stops there, since /media has another st_dev, and the name is "disk". The root ends
  // the climb as its own parent.
  for (;;) {
    std::string up = fspath_folder(mount);
    struct stat ust{};
    if (up.empty() || up == mount || ::stat(up.c_str(), &ust) != 0 || ust.st_dev != st.st_dev) break;
    mount = up;
  }
  std::string leaf = mount == "/" ? "/" : fspath_leaf(mount);
  if (name) pstr_set(name, leaf.c_str());
  // f_bavail counts blocks available to ordinary users, in units of f_frsize; both are widened
  // before the product to avoid overflow.
  if (free_bytes) *free_bytes = UInt64(vs.f_bavail) * UInt64(vs.f_frsize);
  if (block_size) *block_size = UInt32(vs.f_frsize);
  return noErr;
}
}  // namespace

OSErr file_get_volume_info(SInt16 volume, StringPtr name, UInt64* free_bytes, UInt32* block_size) {
  if (volume != kFilesVolume && volume != 0) {
    clear_volume_info(name, free_bytes, block_size);
    return nsvErr;
  }
  return volume_info_of(platform_program_folder(), name, free_bytes, block_size);
}

OSErr file_get_volume_info_spec(const FSSpec* spec, StringPtr name, UInt64* free_bytes,
                                UInt32* block_size) {
  std::string path = path_of(spec);
  struct stat st{};
  // statvfs needs something that exists, so a file, or a name not yet on disk, is answered for by
  // its folder.
  if (!path.empty() && (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
    path = fspath_folder(path);
  return volume_info_of(path, name, free_bytes, block_size);
}

OSErr file_move_fsspec(const FSSpec* from, const FSSpec* to) {
  std::string a = path_of(from), b = path_of(to);
  if (a.empty() || b.empty()) return paramErr;
  return WINAPI_MoveFile(a.c_str(), b.c_str(), 0);
}

Boolean file_name_is_res_fork(ConstStr255Param name) {
  // Byte 0 is the length and no zero ends the text, so the last four characters are found from the
  // length: for "a#res" they start at byte 2.
  return name[0] > 4 && strncasecmp(reinterpret_cast<const char*>(name) + 1 + name[0] - 4, "#res", 4) == 0;
}

bool file_fsspec_equal(const FSSpec* a, const FSSpec* b) {
  // Compares the stored fields without asking the disk, so two specs that name one file by
  // different folder ids count as different.
  return a->vRefNum == b->vRefNum && a->parID == b->parID && pstr_equal(a->name, b->name);
}

OSErr file_changed_notify(SInt16, SInt32, ConstStr255Param) { return noErr; }
OSErr file_changed_notify_spec(const FSSpec*) { return noErr; }
