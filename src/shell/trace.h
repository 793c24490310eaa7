// The trace: one line per call in the debug file while tracing is on.
//
// Callers pass their own name on entry and the same name after the byte 0xC3 (a
// check mark in the program's character set) on exit, plus step labels such as
// "process_start 3". Texts naming "process_idle" are dropped: the idle routine runs
// on every pass of the event loop and would flood the file.
#pragma once

#include "platform/toolbox/mactypes.h"

// Tracing is on; fixed at start-up from the registry value or the "-debug" switch.
extern Boolean g_debug_trace;

// The exit mark that precedes a function's name.
constexpr char kTraceExitMark = char(0xC3);

// Appends "<time>: <text>" to the debug file when tracing is on (at most 223
// characters; a longer line is cut).
void trace_msg(const char* text);

// printf-style formatting into a 256-byte buffer, then trace_msg.
void trace_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Traces entry on construction and exit (with the exit mark) on destruction.
class trace_scope {
 public:
  explicit trace_scope(const char* name) : name_(name) { trace_msg(name); }
  ~trace_scope();
  trace_scope(const trace_scope&) = delete;
  trace_scope& operator=(const trace_scope&) = delete;

 private:
  const char* name_;
};
