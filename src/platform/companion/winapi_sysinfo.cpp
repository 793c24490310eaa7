// The companion library's machine description for the configuration report.
#include "platform/companion/winapi_sysinfo.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstring>

std::string WINAPI_GetVersionInfo(void*) { return "4.0"; }

std::string WINAPI_GetVersionInfoOfDLL(const char*) { return ""; }

SInt32 WINAPI_GetCPUID() {
  // Every processor this runs on is past the families the report names.
  return 7;
}

SInt32 WINAPI_IsMMX() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("mmx") ? 1 : 0;
#else
  return 0;
#endif
}

void WINAPI_GetMemoryInfo(WINAPI_MemoryStatus* out) {
  if (!out) return;
  *out = WINAPI_MemoryStatus{};
  // Set before the system is asked, so a failed query leaves a valid length with all other fields
  // zero.
  out->length = sizeof *out;
  struct sysinfo si {};
  if (sysinfo(&si) != 0) return;
  // The kernel gives memory sizes in multiples of mem_unit; a zero unit is taken as bytes.
  UInt64 unit = si.mem_unit ? si.mem_unit : 1;
  out->total_physical = UInt64(si.totalram) * unit;
  // Buffers count as free here; the page cache is not included, so it shows as used.
  out->free_physical = UInt64(si.freeram + si.bufferram) * unit;
  out->total_paging = UInt64(si.totalswap) * unit;
  out->free_paging = UInt64(si.freeswap) * unit;
  // 2^47 bytes is 128 TiB, the usual user address space on x86-64.
  out->total_address = UInt64(1) << 47;
  // An estimate: the physical memory in use system-wide is taken off the whole range, not this
  // process's own mappings.
  out->free_address = out->total_address - (out->total_physical - out->free_physical);
  // Guards the division. With 16 GiB in total and 4 GiB free, the load is 100 - 25 = 75.
  if (out->total_physical)
    out->memory_load =
        UInt32(100 - (out->free_physical * 100 / out->total_physical));
}

void WINAPI_GetOSVersionRecord(WINAPI_OSVersionRecord* out) {
  if (!out) return;
  *out = WINAPI_OSVersionRecord{};
  out->size = sizeof *out;
  struct utsname u {};
  if (uname(&u) != 0) return;
  unsigned maj = 0, min = 0, build = 0;
  // Reads the leading numbers only: "6.8.0-45-generic" gives 6, 8 and 0. Parts that do not parse
  // stay 0.
  std::sscanf(u.release, "%u.%u.%u", &maj, &min, &build);
  out->major = maj;
  out->minor = min;
  out->build = build;
  out->platform_id = 0;
  // Holds the system and machine names, such as "Linux x86_64", cut to fit with the terminator
  // kept.
  std::snprintf(out->service_pack, sizeof out->service_pack, "%s %s", u.sysname, u.machine);
}
