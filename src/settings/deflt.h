// The built-in settings that the program writes into its settings folder at first
// start, and the starting points they share with the output-format panel and the
// Settings Wizard (Windows Media, DV, MPEG, MP3 and the Sorenson web settings).
#pragma once

#include "platform/toolbox/mactypes.h"

struct setting_record;

// Writes all 114 built-in settings into their group folders, then "Untitled" with
// the plain defaults into the settings folder itself, which becomes the current
// setting and the preferences' last setting. Each file is written whole or not at
// all; when any cannot be written the user is told once, with the folder. Gives 0
// or the first error.
SInt16 settings_make_defaults();
// A later start's look at the built-ins: each one whose file is there but cannot
// be read (a first start stopped while writing it) is written again; one that is
// gone stays gone. The current setting is left as the defaults.
void settings_repair_defaults();
// The MPEG group alone (preferences of an older version), written as above.
void settings_make_mpeg_defaults();

// Starting points: each changes only the fields and panels it names.
void deflt_asf_base();  // on g_curr_setting
void deflt_dv_base(setting_record& s);
void deflt_mpeg_base(setting_record& s);
void deflt_mp3_base(setting_record& s);
// Runs set_curr_deflt itself; `video_on` becomes the state of panel (2,2).
void deflt_qt_sorenson_base(setting_record& s, uint8_t video_on);

// The writers of the groups.
void deflt_windows_media();
void deflt_avi();
void deflt_quicktime();
void deflt_realmedia();
void deflt_mp3();
void deflt_mpeg();
