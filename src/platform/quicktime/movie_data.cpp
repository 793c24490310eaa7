// Reading sample data from the files behind a media's data references.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/quicktime/movie_model.h"

bool media_data_read(Media m, const std::string& path, int64_t offset, uint32_t size,
                     std::vector<uint8_t>* out) {
  if (offset < 0) return false;
  int fd = -1;
  int64_t file_size = 0;
  for (auto& f : m->open_files)
    if (f.path == path) fd = f.fd, file_size = f.size;
  if (fd < 0) {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    file_size = fstat(fd, &st) == 0 ? st.st_size : 0;
    m->open_files.push_back({path, fd, file_size});
  }
  // A table may claim any size; nothing is allocated for bytes the file lacks.
  if (int64_t(size) > file_size - offset) {
    // The file may have grown since (a movie being written): look again.
    struct stat st;
    if (fstat(fd, &st) != 0 || int64_t(size) > st.st_size - offset) return false;
    for (auto& f : m->open_files)
      if (f.fd == fd) f.size = st.st_size;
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
  for (auto& f : m->open_files) close(f.fd);
  m->open_files.clear();
}
