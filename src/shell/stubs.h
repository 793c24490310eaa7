// The headers of the engine's windows, the settings windows and the window layer
// that the shell, the engine and the settings windows use together.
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
#include "settings/ui/win_set.h"
