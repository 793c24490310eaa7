// The companion library's codec warning: a notice with an "OK" button and a
// "Do not show this message again." check box.
#pragma once

#include "platform/toolbox/mactypes.h"
#include "platform/win32/win32.h"

// Shows the notice; answers the new value of the "show the warning" preference: 0
// when the check box was ticked, else 1. Headless it asks the responder (kind
// "codec warning", code 1 OK; text "1" ticks the box); a notice nobody can see is
// recorded and answered as OK without the box, never left waiting at start-up.
SInt32 WINAPI_CodecWarningDialog(HWND owner, void* instance, const char* title, const char* message,
                                 const char* check_text);
