// ShellExecute: asks the desktop to open a document or an address.
#pragma once

#include "platform/win32/win32.h"

// Only the verb "open" is served; answers a value above 32 when the request was
// handed to the desktop.
intptr_t ShellExecuteA(HWND owner, const char* verb, const char* file, const char* params,
                       const char* dir, int show);
// How many requests were made, and the last file (for tests, which open nothing).
int shell_execute_count();
const char* shell_execute_last();
