// Native file copies and moves.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/companion/winapi.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/macerrors.h"

namespace {

// Must be called straight after the failing call, before another one can change errno.
OSErr last_error() { return files_errno_to_oserr(errno); }

// write() may take fewer bytes than asked, so the rest is sent again from where it stopped; an
// interrupted call is simply repeated.
bool write_all(int fd, const char* p, size_t n) {
  while (n) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= size_t(w);
  }
  return true;
}

// Copies `from` into a new hidden file beside `to`; answers its path through `temp`.
OSErr copy_to_temp(const std::string& from, const std::string& to, std::string* temp) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return last_error();
  struct stat st{};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return S_ISDIR(st.st_mode) ? OSErr(paramErr) : last_error();
  }
  std::string folder = fspath_folder(to);
  // The temporary file sits in the target's folder, so the later link() or rename() stays on one
  // file system: "/m/a.mov" gives "/m/.a.mov." and six characters filled in by mkostemp().
  std::string tmpl = (folder.empty() ? std::string(".") : folder) + "/." + fspath_leaf(to) + ".XXXXXX";
  int out = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (out < 0) {
    OSErr err = last_error();
    ::close(in);
    return err;
  }
  OSErr err = noErr;
  char buf[1 << 16];
  for (;;) {
    ssize_t r = ::read(in, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    // At the end of the file r is 0: write_all has nothing to do and the next test leaves the
    // loop.
    if (r < 0 || !write_all(out, buf, size_t(r))) {
      err = last_error();
      break;
    }
    if (r == 0) break;
  }
  ::fchmod(out, st.st_mode & 07777);
  // The data is flushed to disk before the file receives its final name.
  if (err == noErr && ::fsync(out) != 0) err = last_error();
  ::close(out);
  ::close(in);
  if (err != noErr) {
    ::unlink(tmpl.c_str());
    return err;
  }
  *temp = tmpl;
  return noErr;
}

}  // namespace

OSErr WINAPI_CopyFile(const char* from, const char* to, SInt32 fail_if_exists) {
  if (!from || !to) return paramErr;
  std::string temp;
  OSErr err = copy_to_temp(from, to, &temp);
  if (err != noErr) return err;
  if (fail_if_exists) {
    // link() refuses an existing name atomically.
    if (::link(temp.c_str(), to) != 0) err = errno == EEXIST ? OSErr(dupFNErr) : last_error();
    ::unlink(temp.c_str());
    return err;
  }
  // rename() replaces an existing target in one step, so a reader finds the old file or the
  // complete new one.
  if (::rename(temp.c_str(), to) != 0) {
    err = last_error();
    ::unlink(temp.c_str());
  }
  return err;
}

namespace {
OSErr move_one(const std::string& from, const std::string& to, bool replace) {
  // The no-replace flag makes the kernel check and move in one step, with EEXIST for a taken name.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), replace ? 0 : RENAME_NOREPLACE) == 0)
    return noErr;
  if (errno == EEXIST) return dupFNErr;
  if (errno != EXDEV) return last_error();
  // A rename cannot cross file systems, so the file is copied, and the source is removed once the
  // copy is in place.
  OSErr err = WINAPI_CopyFile(from.c_str(), to.c_str(), !replace);
  if (err == noErr && ::unlink(from.c_str()) != 0) err = last_error();
  return err;
}
}  // namespace

// The resource-fork companion travels with its file.
OSErr WINAPI_MoveFile(const char* from, const char* to, SInt32 replace) {
  if (!from || !to) return paramErr;
  OSErr err = move_one(from, to, replace != 0);
  if (err != noErr) return err;
  // Handled after the main file has moved. When the source has no companion, a replaced file's old
  // one is deleted, or it would attach itself to the new file.
  std::string fc = fspath_companion(from), tc = fspath_companion(to);
  if (::access(fc.c_str(), F_OK) == 0)
    move_one(fc, tc, true);
  else if (replace)
    ::unlink(tc.c_str());
  return noErr;
}

OSErr WINAPI_rmdir(const char* path) {
  if (!path) return paramErr;
  return ::rmdir(path) == 0 ? OSErr(noErr) : last_error();
}
