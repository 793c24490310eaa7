// The companion library's drop services: a native drop broken into one call per
// file, and shortcuts (symbolic links here) resolved to their targets.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/toolbox/mactypes.h"
#include "platform/win32/win32.h"

// Calls `begin` once, then `per_file` once for each dropped file with `path` (of
// `size` bytes) holding its full path, then `end` once, and releases the drop. A
// dropped folder gives the files in it and in its subfolders down to 6 levels, in
// name order, without invisible files (dot-files and resource-fork companions); a
// path that does not fit `path` whole is passed over rather than cut.
void WINAPI_WM_DROPFILES(HDROP drop, void (*begin)(), OSErr (*per_file)(), void (*end)(),
                         char* path, size_t size);

// The files one dropped path stands for, as the drop above gives them (a folder
// walked, a file or a path that does not exist as it is), appended to `out`.
void WINAPI_ExpandDroppedPath(const std::string& path, std::vector<std::string>* out);

// The target of the shortcut at `link` (a symbolic link, followed to its end) into
// `target` (`size` bytes); "" when it is not one, is broken, or does not fit.
// Answers the target's length. `owner` is not read.
SInt32 WINAPI_ResolveLink(HWND owner, const char* link, char* target, SInt32 size);
