// Group folders of the settings folder: a setting is placed by group and name. A
// few groups live inside a parent group's folder ("QT3 compatible" inside
// "QuickTime WWW"); the group "Brixel Settings" is the settings folder itself.
#pragma once

#include "platform/toolbox/mactypes.h"

// The parent group folder of a nested group (exact, case-sensitive), or null.
const char* settings_group_parent(const char* group);

// Finds or makes the folder of `group` (inside `parent` when one is given): `path`
// (256 bytes) holds the group on entry and the folder's full path on return, with
// its directory id and volume. A group that would leave the settings folder is
// refused (bdNamErr) and the outputs stay as they were; a settings folder that
// cannot be found or made is reported.
OSErr settings_group_folder(const char* parent, char* path, UInt32* dir_id, SInt16* volume);

// Cleans both texts in place (a stray 0xA5 in the group and '/' in the name become
// '~'), makes the file `name` of the group's folder the current settings file and
// writes g_curr_setting into it under that name, whole or not at all
// (settings_write_whole; with `repair_only` only over a file that cannot be read).
// The folders are made when missing. 0 or the error, which is left to the caller to
// report (a name that would leave the folder is reported: -999).
OSErr settings_save_in_group(char* group, char* name, bool repair_only = false);

// Makes the folder `name` inside the folder of the settings folder whose full path
// or own name is `folder`: -1 when there is none, else the result of the creation.
OSErr settings_make_subfolder(const char* folder, const char* name);
