/*
 * Formatted messages and scope exits are built in local 256-byte buffers and then go through
 * trace_msg, which alone applies the idle filter and the time stamp.
 */
#include "shell/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/companion/winapi.h"
#include "shell/util/str.h"

Boolean g_debug_trace = 0;

void trace_msg(const char* text) {
  if (!g_debug_trace || !text) return;
  if (std::strstr(text, "process_idle")) return;
  char now[64];
  str_time_now(now);
  char line[224];
  std::snprintf(line, sizeof line, "%s: %s", now, text);
  WINAPI_DebugFile_Add(line);
}

void trace_printf(const char* format, ...) {
  if (!g_debug_trace) return;
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  trace_msg(text);
}

trace_scope::~trace_scope() {
  // Tested before formatting, so that leaving a scope costs almost nothing while tracing is off.
  if (!g_debug_trace) return;
  char text[256];
  std::snprintf(text, sizeof text, "%c%s", kTraceExitMark, name_);
  trace_msg(text);
}
