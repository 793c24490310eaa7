// Entry points of modules that are not part of the program yet. Each stands in
// under the routine name its module defines: where the program would act it
// answers "not available" (and reports it once), an initialisation with nothing
// to set up answers success, and a query answers "none". A module that arrives
// takes its names out of this list.
#pragma once

#include <string>
#include <vector>

#include "platform/quickdraw/quickdraw.h"
#include "platform/toolbox/events.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/stdfile.h"
#include "platform/toolbox/windows.h"
#include "engine/markers.h"
#include "engine/media.h"
#include "engine/windows/win_in.h"
#include "engine/windows/win_preview.h"
#include "engine/windows/win_process.h"
#include "engine/windows/win_out.h"
#include "platform/win32/win32.h"
#include "shell/winlayer/macstub.h"
#include "settings/ui/winwiz.h"
#include "settings/ui/winwiz_samples.h"

// Engine and batch.
// What the output-format panel asks of the hint exporter.
OSErr qt_hint_options_dialog(OSType type, OSType subtype, OSType kind, Handle* settings);

// Opens the batch file as the batch shown in the Process window; the stand-in opens
// it as the batch (batch_open).

// Settings windows and the settings store.
#include "settings/ui/win_set.h"

// Menus, commands, scripting, alerts, cursors, controls, keyboard, lists.

// Commands and the states the menus are enabled by.
void qt_media_set_poster_frame();
void qt_media_goto_poster_frame();
Boolean script_keyboard_not_standard();

// What the commands call of the engine, the windows and the back ends.
std::string media_out_file_name();

// The QuickTime output movie: its preflight, creation and finishing.

