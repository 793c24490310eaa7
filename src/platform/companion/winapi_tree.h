// The companion library's tree service: a settings folder shown in a tree view.
#pragma once

#include "platform/toolbox/mactypes.h"
#include "platform/win32/win32.h"

// Empties the tree view and fills it from the folder a search pattern names
// ("<folder>/*.*"): each subfolder a branch (to a depth of 6), each file a leaf
// named by the file and given state image 1, in name order. Invisible files, and
// folders without a file at any depth, are left out. 1, or 0 when there is no tree view or the folder cannot be listed
// (the tree is then left empty).
SInt32 WINAPI_FillTreeView(HWND tree, const char* pattern);
