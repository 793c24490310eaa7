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
#include "engine/windows/win_process.h"
#include "engine/windows/win_out.h"
#include "platform/win32/win32.h"
#include "shell/winlayer/macstub.h"
#include "settings/ui/winwiz.h"
#include "settings/ui/winwiz_samples.h"

// Engine and batch.
// What the output-format panel asks of the hint exporter and the AVI codecs.
struct setting_record;
OSErr qt_hint_options_dialog(OSType type, OSType subtype, OSType kind, Handle* settings);
SInt16 avi_codec_video_index(UInt32 fourcc);
SInt16 avi_codec_audio_index(UInt32 tag);
void avi_acompress_validate(setting_record* s);
OSErr AVI_init();
void AVI_exit();

// Windows of the engine.
WindowPtr win_preview_window();
void win_preview_init();
// The Dynamic Preview shows a new source frame at its next idle.
void win_preview_set_dirty();
void win_preview_update();
void win_preview_activate();
void win_preview_key(WindowPtr window, EventRecord* event);
void win_preview_idle(WindowPtr window);
void win_preview_deactivate(WindowPtr window);
void win_preview_dispose(WindowPtr window);
void win_in_idle_marquee();
Boolean win_in_cr(Point where);
SInt16 win_in_fwc(Point where);
// Opens the batch file as the batch shown in the Process window; the stand-in opens
// it as the batch (batch_open).

// Settings windows and the settings store.
#include "settings/ui/win_set.h"

// Menus, commands, scripting, alerts, cursors, controls, keyboard, lists.

// Commands and the states the menus are enabled by.
void qt_media_set_poster_frame();
void qt_media_goto_poster_frame();
void win_preview_show();
Boolean script_keyboard_not_standard();

// What the commands call of the engine, the windows and the back ends.
std::string media_out_file_name();

// What the configuration report asks of the back ends.
struct vcm_codec_info {
  UInt32 handler;
  SInt32 version;
  std::string name, description, driver;
};
struct acm_format_info {
  SInt32 id;
  std::string name;
  bool has_44k, has_8000, has_16000, variable_rate;
};
std::string comp_RM_installed_text();
std::vector<vcm_codec_info> avi_vcm_codecs();
std::vector<acm_format_info> avi_acm_formats();

// Output back ends the media layer dispatches to (each answers "not available",
// -999 after its report, until its module arrives).
OSErr avi_preflight();
OSErr asf_preflight();
OSErr comp_RM_preflight();
OSErr avi_media_out_create();
OSErr avi_media_out_finish();
OSErr comp_RM_media_out_create();
OSErr comp_RM_media_out_finish();
OSErr ConvertASF();
// Deletes the intermediate AVI file of an ASF job (the second stream's when `second`).
void avi_delete_intermediate(Boolean second);
OSErr comp_RM_make_multi_ram(SInt16 first, SInt16 last);
// The companion library's AVI reader: -993 when it does not take the file (the
// video is then read through QuickTime).
OSErr avi_read_open(const FSSpec* file);
void avi_read_close();
OSErr avi_video_in_read_frame(GWorldPtr frame, SInt32 t);
// The QuickTime output movie: its preflight, creation and finishing.

// What the Settings Wizard asks of the back ends: the RealAudio codecs found.
extern SInt8 g_ra_codec_count;
