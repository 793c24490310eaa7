// The writer's file operations carried out on the file named by the specification.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "backends/avi/riff.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/macerrors.h"

namespace {

OSErr err_of(int e) {
  switch (e) {
    case ENOENT: return fnfErr;
    case EACCES: case EPERM: return permErr;
    case ENOSPC: return dskFulErr;
    case EROFS: return wPrErr;
    case ENAMETOOLONG: return bdNamErr;
    default: return ioErr;
  }
}

class file_manager_file : public riff_file {
 public:
  OSErr exists(const FSSpec& spec) override {
    struct stat st;
    return ::stat(fspath_of(spec).c_str(), &st) == 0 ? OSErr(noErr) : err_of(errno);
  }
  OSErr remove(const FSSpec& spec) override {
    return ::unlink(fspath_of(spec).c_str()) == 0 ? noErr : err_of(errno);
  }
  OSErr create(const FSSpec& spec, OSType, OSType) override {
    int fd = ::open(fspath_of(spec).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return errno == EEXIST ? OSErr(dupFNErr) : err_of(errno);
    ::close(fd);
    return noErr;
  }
  OSErr open(const FSSpec& spec, int16_t* ref) override {
    int fd = ::open(fspath_of(spec).c_str(), O_RDWR);
    if (fd < 0) return err_of(errno);
    int16_t r = next_++;
    fds_[r] = fd;
    *ref = r;
    return noErr;
  }
  OSErr get_pos(int16_t ref, int32_t* pos) override {
    int fd = fd_of(ref);
    if (fd < 0) return rfNumErr;
    off_t p = ::lseek(fd, 0, SEEK_CUR);
    if (p < 0) return err_of(errno);
    *pos = int32_t(p);
    return noErr;
  }
  OSErr set_pos(int16_t ref, int16_t mode, int32_t offset) override {
    int fd = fd_of(ref);
    if (fd < 0) return rfNumErr;
    off_t cur = ::lseek(fd, 0, SEEK_CUR);
    off_t target = mode == riff_pos_current ? cur + offset : offset;
    if (target < 0) return posErr;
    struct stat st;
    if (::fstat(fd, &st) != 0) return err_of(errno);
    // As the File Manager: the mark stops at the end of the file.
    OSErr result = noErr;
    if (target > st.st_size) {
      target = st.st_size;
      result = eofErr;
    }
    if (::lseek(fd, target, SEEK_SET) < 0) return err_of(errno);
    return result;
  }
  OSErr get_eof(int16_t ref, int32_t* length) override {
    int fd = fd_of(ref);
    if (fd < 0) return rfNumErr;
    struct stat st;
    if (::fstat(fd, &st) != 0) return err_of(errno);
    *length = int32_t(st.st_size);
    return noErr;
  }
  OSErr set_eof(int16_t ref, int32_t length) override {
    int fd = fd_of(ref);
    if (fd < 0) return rfNumErr;
    if (length < 0) return paramErr;
    return ::ftruncate(fd, length) == 0 ? noErr : err_of(errno);
  }
  OSErr write(int16_t ref, int32_t* count, const void* bytes) override {
    int fd = fd_of(ref);
    if (fd < 0) return rfNumErr;
    const char* p = static_cast<const char*>(bytes);
    int32_t done = 0;
    while (done < *count) {
      ssize_t n = ::write(fd, p + done, size_t(*count - done));
      if (n < 0) {
        if (errno == EINTR) continue;
        *count = done;
        return err_of(errno);
      }
      done += int32_t(n);
    }
    *count = done;
    return noErr;
  }
  OSErr close(int16_t ref) override {
    auto it = fds_.find(ref);
    if (it == fds_.end()) return rfNumErr;
    int rc = ::close(it->second);
    fds_.erase(it);
    return rc == 0 ? OSErr(noErr) : OSErr(ioErr);
  }

 private:
  int fd_of(int16_t ref) const {
    auto it = fds_.find(ref);
    return it == fds_.end() ? -1 : it->second;
  }
  std::map<int16_t, int> fds_;
  int16_t next_ = 1;
};

}  // namespace

riff_file& riff_file_manager() {
  static file_manager_file fm;
  return fm;
}
