// The debug file of the trace.
#include <cstdio>
#include <string>

#include "platform/companion/winapi.h"
#include "platform/toolbox/process.h"

namespace {
// The static string keeps the returned pointer valid after the call; the next use of the path
// assigns it again.
std::string& debug_path() {
  static std::string path;
  path = platform_program_folder() + "/Brixel Debug.txt";
  return path;
}
}  // namespace

const char* WINAPI_DebugFile_Path() { return debug_path().c_str(); }

void WINAPI_DebugFile_Add(const char* text) {
  // Opened and closed for each line, so the text is out of stdio's buffer before the program goes
  // on.
  FILE* f = std::fopen(debug_path().c_str(), "ab");
  if (!f) return;
  std::fprintf(f, "%s\n", text ? text : "");
  std::fclose(f);
}

void WINAPI_DebugFile_Clear() {
  FILE* f = std::fopen(debug_path().c_str(), "wb");
  if (f) std::fclose(f);
}
