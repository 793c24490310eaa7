// The clock as short local texts.
#include <ctime>

#include "platform/companion/winapi.h"

namespace {
// `out` must hold 16 bytes; the time needs 9 and the date 11 with the terminator. When strftime
// returns 0 the buffer's contents are unspecified, so it is made an empty string.
void format_now(const char* format, char* out) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  if (std::strftime(out, 16, format, &local) == 0) out[0] = 0;
}
}  // namespace

void WINAPI_GetTime(char* out) { format_now("%H:%M:%S", out); }
void WINAPI_GetDate(char* out) { format_now("%Y-%m-%d", out); }
