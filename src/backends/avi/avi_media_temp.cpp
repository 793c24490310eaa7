// The temporary AVI files of a Windows Media job.
#include "backends/avi/avi_media.h"

#include <cstdio>
#include <cstring>

void avi_delete_intermediate(Boolean second) {
  char* path = second ? avi_temp_file_path2() : avi_temp_file_path();
  if (*path) std::remove(path);
  std::memset(path, 0, size_t(avi_temp_file_path_size()));
}

