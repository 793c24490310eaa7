// The companion library's system information: versions, the processor, memory.
#pragma once

#include <string>

#include "platform/toolbox/mactypes.h"

// Version text of the program or of a named library; "" when it has none.
std::string WINAPI_GetVersionInfo(void* instance);
std::string WINAPI_GetVersionInfoOfDLL(const char* name);
// Processor family code (0 to 7, or another vendor's code), and MMX support.
SInt32 WINAPI_GetCPUID();
SInt32 WINAPI_IsMMX();

struct WINAPI_MemoryStatus {
  UInt32 length;
  UInt32 memory_load;  // percent
  UInt64 total_physical, free_physical;
  UInt64 total_paging, free_paging;
  UInt64 total_address, free_address;
};
void WINAPI_GetMemoryInfo(WINAPI_MemoryStatus* out);

struct WINAPI_OSVersionRecord {
  UInt32 size;
  UInt32 major, minor, build, platform_id;
  char service_pack[128];
};
void WINAPI_GetOSVersionRecord(WINAPI_OSVersionRecord* out);
