// The temporary AVI files of a Windows Media job.
#include "backends/avi/avi_media.h"

#include <cstdio>
#include <cstring>
#include <string>

void avi_delete_intermediate(Boolean second) {
  char* path = second ? avi_temp_file_path2() : avi_temp_file_path();
  if (*path) {
    std::remove(path);
    // The reserved name the file's name was grown from.
    const size_t n = std::strlen(path);
    if (n > 4 && std::strcmp(path + n - 4, ".AVI") == 0) std::remove(std::string(path, n - 4).c_str());
  }
  std::memset(path, 0, size_t(avi_temp_file_path_size()));
}

