// The program's own module path.
#include <cstring>
#include <string>

#include "platform/companion/winapi.h"
#include "platform/toolbox/process.h"

SInt32 WINAPI_GetModuleFilename(void*, char* out, SInt32 size) {
  if (!out || size <= 0) return 0;
  std::string path = platform_module_path();
  // A long path is cut to leave room for the terminator: with size 8, seven bytes are copied and 7
  // is returned.
  size_t n = path.size() < size_t(size) ? path.size() : size_t(size) - 1;
  std::memcpy(out, path.data(), n);
  out[n] = 0;
  return SInt32(n);
}
