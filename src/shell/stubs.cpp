// Stand-ins for modules not yet in the program (see stubs.h). They are weak, so the
// real module's definition takes their place as soon as it is linked in.
#include "shell/stubs.h"

#include <cstdio>
#include <string>

#include "platform/toolbox/gestalt.h"
#include "backends/quicktime/qt_codecs.h"
#include "engine/batch.h"
#include "engine/media.h"
#include "platform/toolbox/memory.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"

#include "platform/toolbox/windows.h"
#include "processing/video/gworld.h"
#include "shell/app.h"
#include "shell/report.h"
#include "shell/window.h"
#include "shell/winlayer/generic_window.h"
#include "shell/winlayer/winshell.h"
#include "shell/winlayer/control.h"

#define STUB __attribute__((weak))

STUB OSErr qt_hint_options_dialog(OSType, OSType, OSType, Handle*) {
  report_error(-1, "Unable to access this component's options dialog.");
  return -999;
}




namespace {
// A command whose module is not in the program yet says so once per command.
void not_available(const char* what) {
  report_error(-1, (std::string(what) + " is not available yet.").c_str());
}
}  // namespace

// Until the command handlers arrive Exit quits at once.
STUB void qt_media_set_poster_frame() { not_available("Poster frames"); }
STUB void qt_media_goto_poster_frame() { not_available("Poster frames"); }
STUB Boolean script_keyboard_not_standard() { return 0; }

STUB std::string media_out_file_name() { return {}; }

