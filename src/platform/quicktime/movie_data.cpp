// Reading sample data from the files behind a media's data references.
#include <fcntl.h>
#include <unistd.h>

#include "platform/quicktime/movie_model.h"

bool media_data_read(Media m, const std::string& path, int64_t offset, uint32_t size,
                     std::vector<uint8_t>* out) {
  if (offset < 0) return false;
  int fd = -1;
  for (auto& [p, f] : m->open_files)
    if (p == path) fd = f;
  if (fd < 0) {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    m->open_files.emplace_back(path, fd);
  }
  out->resize(size);
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread(fd, out->data() + done, size - done, offset + int64_t(done));
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

void media_data_close(Media m) {
  for (auto& [p, f] : m->open_files) close(f);
  m->open_files.clear();
}
