/*
 * Decides where the program's files live and answers process queries about the program itself. The
 * folder rule is a function of four strings that only tests folders; platform_program_folder feeds
 * it the environment and creates the result. The module path builds on that folder, while the
 * resource path starts from the executable's folder, so the two can differ. GetProcessInformation
 * reports the module path as the process's file.
 */
#include "platform/toolbox/process.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/toolbox/fspath.h"
#include "platform/toolbox/macerrors.h"

namespace {

constexpr char kModuleName[] = "brixel";

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Creating a file in a folder needs both write and search permission, hence both bits. The
// error_code overload makes a missing path answer false without throwing.
bool is_writable_folder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec) &&
         access(path.c_str(), W_OK | X_OK) == 0;
}

// XDG base directories must be absolute; a relative value is ignored.
bool is_absolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

}  // namespace

// The first rule that fits wins. With no override, an executable in a read-only folder,
// XDG_DATA_HOME set to the relative "data" and HOME set to "/home/u", the answer is
// "/home/u/.local/share/Brixel".
std::string platform_choose_program_folder(const std::string& brixel_home,
                                           const std::string& exe_folder,
                                           const std::string& xdg_data_home,
                                           const std::string& home) {
  if (!brixel_home.empty()) return brixel_home;
  if (is_writable_folder(exe_folder)) return exe_folder;
  if (is_absolute(xdg_data_home)) return xdg_data_home + "/Brixel";
  if (!home.empty()) return home + "/.local/share/Brixel";
  return "";
}

std::string platform_executable_folder() {
  std::error_code ec;
  // Linux keeps a link to the running executable here, so the answer does not depend on the
  // working directory or on argv.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  return fspath_folder(exe.string());
}

std::string platform_program_folder() {
  std::string folder = platform_choose_program_folder(
      env("BRIXEL_HOME"), platform_executable_folder(), env("XDG_DATA_HOME"), env("HOME"));
  if (!folder.empty()) {
    std::error_code ec;
    // A failure to create the folder is not reported; the path is returned all the same and later
    // file calls will show the error.
    std::filesystem::create_directories(folder, ec);
  }
  return folder;
}

std::string platform_module_path() { return platform_program_folder() + "/" + kModuleName; }

// The resource file is the companion fork of the module installed beside the executable.
std::string platform_app_resource_path() {
  return fspath_companion(platform_executable_folder() + "/" + kModuleName);
}

OSErr GetCurrentProcess(ProcessSerialNumber* psn) {
  if (!psn) return paramErr;
  psn->highLongOfPSN = 0;
  psn->lowLongOfPSN = kCurrentProcess;
  return noErr;
}

OSErr GetProcessInformation(const ProcessSerialNumber* psn, ProcessInfoRec* info) {
  if (!psn || !info) return paramErr;
  if (psn->highLongOfPSN != 0 || psn->lowLongOfPSN != kCurrentProcess) return procNotFound;
  if (info->processAppSpec) {
    // Built aside first, so the caller's spec stays untouched when fspath_set refuses the path.
    FSSpec spec{};
    if (!fspath_set(&spec, platform_module_path())) return bdNamErr;
    *info->processAppSpec = spec;
  }
  if (info->processName) {
    // Written as a length byte and the characters, with no terminating zero.
    size_t n = std::strlen(kModuleName);
    info->processName[0] = static_cast<unsigned char>(n);
    std::memcpy(info->processName + 1, kModuleName, n);
  }
  info->processNumber = *psn;
  info->processType = FOUR_CC("APPL");
  // The program's creator code: "Brx" and the byte 0xA8.
  info->processSignature = (FOUR_CC("Brx ") & 0xFFFFFF00u) | 0xA8u;
  info->processMode = 0;
  info->processLocation = nullptr;
  info->processSize = 0;
  info->processFreeMem = 0;
  info->processLauncher = ProcessSerialNumber{0, 0};
  info->processLaunchDate = 0;
  info->processActiveTime = 0;
  return noErr;
}
