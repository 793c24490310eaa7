#include "platform/companion/winapi_tree.h"

#include <string>
#include <vector>

#include "platform/toolbox/files.h"

namespace {

constexpr int kDepthLimit = 6;

struct entry {
  std::string name;
  bool is_folder;
  std::vector<entry> children;
};

// A folder that holds no setting, at any depth, is left out: as an item without
// children it would pass for a setting.
// Nonzero when the folder cannot be listed (`out` is then left empty).
OSErr read_level(const std::string& folder, int depth, std::vector<entry>* out) {
  std::vector<files_entry> listing;
  if (OSErr err = files_list_folder(folder, &listing); err != 0) return err;
  for (const files_entry& e : listing) {
    if (!e.is_folder) {
      out->push_back({e.name, false, {}});
    } else if (depth < kDepthLimit) {
      std::vector<entry> inner;
      read_level(folder + "/" + e.name, depth + 1, &inner);
      if (!inner.empty()) out->push_back({e.name, true, std::move(inner)});
    }
  }
  return 0;
}

void insert_level(HWND tree, HTREEITEM parent, const std::vector<entry>& level) {
  for (const entry& e : level) {
    TVINSERTSTRUCTA ins{};
    ins.hParent = parent;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_STATE;
    ins.item.pszText = const_cast<char*>(e.name.c_str());
    ins.item.stateMask = TVIS_STATEIMAGEMASK;
    ins.item.state = e.is_folder ? 0 : INDEXTOSTATEIMAGEMASK(1);
    HTREEITEM item = TreeView_InsertItem(tree, &ins);
    if (item && e.is_folder) insert_level(tree, item, e.children);
  }
}

}  // namespace

SInt32 WINAPI_FillTreeView(HWND tree, const char* pattern) {
  if (!IsWindow(tree) || !pattern || !*pattern) return 0;
  TreeView_DeleteAllItems(tree);
  const std::string folder = files_pattern_folder(pattern);
  std::vector<entry> top;
  if (read_level(folder, 1, &top) != 0) return 0;
  insert_level(tree, TVI_ROOT, top);
  return 1;
}
