// Dropped files and shortcuts.
#include "platform/companion/winapi_drop.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/toolbox/fspath.h"

namespace {

constexpr int kFolderDepth = 6;

bool invisible(const std::string& leaf) {
  // The dot test also drops "." and "..", which would otherwise send the walk back into the same
  // folder or its parent.
  return leaf.empty() || leaf[0] == '.' || fspath_is_companion(leaf);
}

void expand(const std::string& path, int depth, std::vector<std::string>* out) {
  // stat() follows links, so a link to a folder is walked like a folder.
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    out->push_back(path);  // the program reports what it cannot open
    return;
  }
  if (!S_ISDIR(st.st_mode)) {
    out->push_back(path);
    return;
  }
  // The dropped folder is depth 0 and a folder at depth 6 is not opened. This also ends a walk
  // through links that lead in a circle.
  if (depth >= kFolderDepth) return;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir))
    if (!invisible(e->d_name)) names.push_back(e->d_name);
  ::closedir(dir);
  // readdir() promises no order.
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) expand(path + "/" + n, depth + 1, out);
}

}  // namespace

void WINAPI_WM_DROPFILES(HDROP drop, void (*begin)(), OSErr (*per_file)(), void (*end)(),
                         char* path, size_t size) {
  if (!drop) return;
  std::vector<std::string> files;
  UINT count = DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // Without a buffer the call answers the length less its terminator, hence the extra byte for
    // the real read and the resize after it.
    UINT n = DragQueryFileA(drop, i, nullptr, 0);
    std::string p(size_t(n) + 1, '\0');
    DragQueryFileA(drop, i, p.data(), n + 1);
    p.resize(n);
    if (!p.empty()) WINAPI_ExpandDroppedPath(p, &files);
  }
  // The paths are copied by now, so the drop can be released before the callbacks run.
  DragFinish(drop);
  if (begin) begin();
  for (const std::string& f : files) {
    if (!path || f.size() + 1 > size) continue;
    std::memcpy(path, f.c_str(), f.size() + 1);
    if (per_file) per_file();
  }
  if (path && size) path[0] = 0;
  if (end) end();
}

void WINAPI_ExpandDroppedPath(const std::string& path, std::vector<std::string>* out) {
  if (out && !path.empty()) expand(path, 0, out);
}

SInt32 WINAPI_ResolveLink(HWND, const char* link, char* target, SInt32 size) {
  // Cleared first, so each failure below leaves "".
  if (target && size > 0) target[0] = 0;
  if (!link || !target || size <= 0) return 0;
  struct stat st{};
  // lstat() looks at the link itself, where stat() would describe its target.
  if (::lstat(link, &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
  char* resolved = ::realpath(link, nullptr);
  if (!resolved) return 0;
  std::string r = resolved;
  ::free(resolved);
  if (r.size() + 1 > size_t(size)) return 0;
  std::memcpy(target, r.c_str(), r.size() + 1);
  return SInt32(r.size());
}
