#include "platform/toolbox/folders.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/toolbox/files.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/process.h"

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool is_folder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

std::string home_folder() {
  std::string home = env("HOME");
  return home.empty() ? "/" : home;
}

// The folder the user's XDG "user-dirs.dirs" names for `variable` (its
// VARIABLE="$HOME/..." line), or "" when it names none.
std::string user_dirs_entry(const char* variable) {
  std::string config = env("XDG_CONFIG_HOME");
  if (config.empty() || config[0] != '/') config = home_folder() + "/.config";
  std::ifstream in(config + "/user-dirs.dirs");
  const std::string key = std::string(variable) + "=";
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string v = line.substr(key.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (v.compare(0, 5, "$HOME") == 0) v = home_folder() + v.substr(5);
    return v;
  }
  return "";
}

// An XDG user folder: the variable when it names a folder, else the folder that
// user-dirs.dirs names, else ~/<fallback> (made when `make` asks and it is missing),
// else the home folder.
std::string user_folder(const char* variable, const char* fallback, bool make = false) {
  for (const std::string& v : {env(variable), user_dirs_entry(variable)})
    if (!v.empty() && v[0] == '/' && is_folder(v)) return v;
  const std::string home = home_folder();
  const std::string f = home + "/" + fallback;
  std::error_code ec;
  if (!is_folder(f) && make && is_folder(home)) std::filesystem::create_directory(f, ec);
  return is_folder(f) ? f : home;
}

}  // namespace

// Outputs go to the documents folder by default: it is made when the user has none.
std::string folders_documents_path() { return user_folder("XDG_DOCUMENTS_DIR", "Documents", true); }

std::string folders_path_of(OSType folderType) {
  switch (folderType) {
    case kPreferencesFolderType:
    case kSystemFolderType:
      return platform_program_folder();
    case kTemporaryFolderType:
      return platform_program_folder() + "/Temporary Items";
    case kDocumentsFolderType:
      return folders_documents_path();
    case kDesktopFolderType:
      return user_folder("XDG_DESKTOP_DIR", "Desktop");
    default:
      return "";
  }
}

OSErr FindFolder(SInt16 vRefNum, OSType folderType, Boolean createFolder,
                 SInt16* foundVRefNum, SInt32* foundDirID) {
  if (!foundVRefNum || !foundDirID) return paramErr;
  std::string path = folders_path_of(folderType);
  if (path.empty()) return paramErr;
  if (!is_folder(path)) {
    if (!createFolder) return fnfErr;
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (!is_folder(path)) return fnfErr;
  }
  *foundVRefNum = kFilesVolume;
  *foundDirID = files_dir_id_of(path);
  return noErr;
}
