// The program's own process and module, as the Toolbox and Win32 report them.
#pragma once

#include "platform/toolbox/mactypes.h"
#include "platform/toolbox/process.h"

// Fills the application's file spec (volume 0, directory 0, the module's path) and
// the process name (the path's last part) where their buffers are given; 0 or the
// Process Manager's error.
OSErr app_get_process_info(const ProcessSerialNumber* process, ProcessInfoRec* info);

// A new 32-byte block holding the application's name as a length-prefixed string
// of at most 31 characters; null when the process or its name cannot be had. The
// caller disposes of it (DisposePtr).
StringPtr app_get_name();

// The program's own file path (at most 255 characters) into a 256-byte buffer; a
// null buffer is ignored.
void app_module_path(char* buffer);
