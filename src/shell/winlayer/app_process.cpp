/*
 * Asks the Process Manager for process details and Win32 for the module path, filling the caller's
 * buffers or a new block.
 */
#include "shell/winlayer/app_process.h"

#include <cstring>

#include "platform/companion/winapi.h"
#include "platform/toolbox/memory.h"

OSErr app_get_process_info(const ProcessSerialNumber* process, ProcessInfoRec* info) {
  return GetProcessInformation(process, info);
}

StringPtr app_get_name() {
  ProcessSerialNumber psn{0, kCurrentProcess};
  Str255 name;
  name[0] = 0;
  ProcessInfoRec info{};
  // The record goes in with its own size and a name buffer; its other pointers stay null.
  info.processInfoLength = sizeof info;
  info.processName = name;
  if (GetProcessInformation(&psn, &info) != noErr || name[0] == 0) return nullptr;
  auto* block = reinterpret_cast<StringPtr>(NewPtrClear(32));
  if (!block) return nullptr;
  // A length byte and 31 characters fill the 32-byte block, so a 40-character name keeps its first
  // 31.
  size_t n = name[0] > 31 ? 31 : name[0];
  block[0] = static_cast<unsigned char>(n);
  std::memcpy(block + 1, name + 1, n);
  return block;
}

void app_module_path(char* buffer) {
  if (buffer) WINAPI_GetModuleFilename(nullptr, buffer, 256);
}
