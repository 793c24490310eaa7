/*
 * Converts between a spec's length-prefixed name and a std::string, and splits or extends paths as
 * plain text without consulting the disk.
 */
#include "platform/toolbox/fspath.h"

#include <cstring>
#include <strings.h>

std::string fspath_of(const FSSpec& spec) {
  return std::string(reinterpret_cast<const char*>(spec.name + 1), spec.name[0]);
}

bool fspath_set(FSSpec* spec, const std::string& path) {
  // The length has to fit the single byte at name[0]; no terminator is stored, so readers must
  // rely on that length.
  if (path.size() > 255) return false;
  spec->name[0] = static_cast<unsigned char>(path.size());
  std::memcpy(spec->name + 1, path.data(), path.size());
  return true;
}

std::string fspath_companion(const std::string& path) { return path + ".#res"; }

bool fspath_is_companion(const std::string& path) {
  return path.size() >= 5 && strcasecmp(path.c_str() + path.size() - 5, ".#res") == 0;
}

std::string fspath_leaf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string fspath_folder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  // A slash at index 0 is kept, so "/a" gives "/" while "/a/b" gives "/a".
  return slash == 0 ? "/" : path.substr(0, slash);
}
