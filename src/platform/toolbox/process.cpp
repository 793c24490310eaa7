#include "platform/toolbox/process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/toolbox/fspath.h"

std::string platform_executable_folder() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  return fspath_folder(std::string(buf, size_t(n)));
}

std::string platform_program_folder() {
  const char* home = std::getenv("BRIXEL_HOME");
  if (home && *home) return home;
  std::string exe = platform_executable_folder();
  if (access(exe.c_str(), W_OK) == 0) return exe;
  std::string data;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    data = xdg;
  } else {
    const char* h = std::getenv("HOME");
    data = std::string(h ? h : "") + "/.local/share";
  }
  std::string folder = data + "/Brixel";
  mkdir(data.c_str(), 0755);
  mkdir(folder.c_str(), 0755);
  return folder;
}
