#include "settings/win_set_path.h"

#include <cstring>
#include <string>

#include "platform/toolbox/fspath.h"
#include "platform/toolbox/process.h"
#include "settings/settings_store.h"

void win_set_folder_search_path(char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  std::memset(buffer, 0, size);
  std::string module = platform_module_path();
  // The module's folder: cut at the last separator, never at the first character.
  size_t cut = module.rfind('/');
  std::string folder = (cut == std::string::npos || cut == 0) ? module : module.substr(0, cut);
  std::string pattern = folder + "/" + kSettingsFolderName + "/*.*";
  if (pattern.size() < size) std::memcpy(buffer, pattern.data(), pattern.size());
}
