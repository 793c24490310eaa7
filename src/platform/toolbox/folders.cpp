#include "platform/toolbox/folders.h"

#include <cstdlib>
#include <filesystem>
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

// An XDG user folder: the variable when it names a folder, else ~/<fallback> when
// that exists, else the home folder.
std::string user_folder(const char* variable, const char* fallback) {
  std::string v = env(variable);
  if (!v.empty() && v[0] == '/' && is_folder(v)) return v;
  std::string home = env("HOME");
  if (home.empty()) home = "/";
  std::string f = home + "/" + fallback;
  return is_folder(f) ? f : home;
}

}  // namespace

std::string folders_documents_path() { return user_folder("XDG_DOCUMENTS_DIR", "Documents"); }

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
