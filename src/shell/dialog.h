// The event filter of the platform's modal dialogs: windows behind a dialog are
// redrawn while it is up.
#pragma once

#include "platform/toolbox/dialogs.h"
#include "platform/toolbox/events.h"
#include "platform/toolbox/windows.h"

// Window parts of a mouse-down, as the Toolbox numbers them.
enum : SInt16 { kPartInMenuBar = 1, kPartInSysWindow = 2, kPartInDrag = 4 };

// `part` is the window part the mouse-down hit (0 when unknown). True when the
// event was handled here.
Boolean dialog_filter_update_behind(WindowPtr dialog, EventRecord* event, SInt16 part);

// The new colour dialog call with a zero-terminated title (cut at 255 characters).
DialogPtr dialog_new_cstr(void* storage, const Rect* bounds, const char* title, Boolean visible,
                          SInt16 proc_id, WindowPtr behind, Boolean go_away, SInt32 refcon,
                          Handle items);
