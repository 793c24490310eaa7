// Settings files: resource files of type 'Sett' holding the packed setting as
// 'B\xA8St' 1128 (saved) and 1129 (modified, not saved), and the setting's kind as
// 'B\xA8Ki'. Reading and writing the current setting's file.
#pragma once

#include "platform/toolbox/mactypes.h"

constexpr ResType kSettingResType = 0x42A85374;   // 'B\xA8St'
constexpr ResType kSettingKindType = 0x42A84B69;  // 'B\xA8Ki'
constexpr OSType kSettingFileType = FOUR_CC("Sett");
constexpr OSType kSettingCreator = 0x427278A8;    // 'Brx' and 0xA8
constexpr SInt16 kSettingSavedId = 1128;
constexpr SInt16 kSettingModifiedId = 1129;

// Reading modes: the named file of the settings folder, or the setting stored in
// the open source file.
enum : SInt16 { kReadFromSettingsFolder = 1, kReadFromSource = 2 };

// Makes the named setting current. 0, fnfErr when no file of that name is in the
// settings folder, -1 when the file holds no setting, or a file or resource error.
// Nothing of the current setting changes unless the whole setting was read.
OSErr settings_read_curr_file(const char* name, SInt16 mode);
// Reads the named setting of the settings folder into `record` and `panels` alone,
// for showing it: the current setting and its file stay as they are. 0, fnfErr, -1
// when the file holds no readable setting, or a file or resource error.
struct setting_record;
struct panel_list;
OSErr settings_read_named_scratch(const char* name, setting_record* record, panel_list* panels);
// Reads the setting from the current resource file; an empty `name` (a 33-byte
// buffer) takes the resource's name.
OSErr settings_read_curr_file_rsrc(char* name);

// Writes the current setting into its file. A file that is locked or refused is
// reported and left as it was; the setting then stays unsaved. With kWriteQuiet
// nothing is reported: the caller gets the error itself.
enum : SInt16 { kWriteReported = 1, kWriteQuiet = 2 };
OSErr settings_write_curr_file(SInt16 mode, Boolean flush);
// True when `file` holds a setting that reads whole.
bool settings_file_readable(const FSSpec* file);
OSErr settings_save_curr_file(Boolean flush);
// Writes the batch, then the current setting when something waits to be written.
void settings_save_if_modified();
