// ShellExecute: asks the desktop to open a document or an address.
#pragma once

#include "platform/win32/win32.h"

// Only the verb "open" is served; answers a value above 32 when the desktop took the
// request. When nothing can open it (no opener, or the opener failed) the user is
// told in a message box, as the system tells them, and 31 is answered.
intptr_t ShellExecuteA(HWND owner, const char* verb, const char* file, const char* params,
                       const char* dir, int show);
// How many requests were made, and the last file (for tests, which open nothing).
int shell_execute_count();
const char* shell_execute_last();
