// The setting stored with a source movie: resource 'B\xA8St' 1 of the movie file's
// resource fork, named by the setting, holding the packed setting. Only read.
#pragma once

#include "platform/toolbox/mactypes.h"

constexpr SInt16 kStoredSettingId = 1;

// Makes the setting stored with the open source current (the settings folder's
// setting of that name when there is one, else the stored copy itself).
void mov_rd_settings();
// 0 and the stored setting's name (a buffer of 256); the Resource Manager's error
// when the fork cannot be read; -1 when the source holds no stored setting.
OSErr mov_rd_setting_name(char* name);
// Writes nothing: a source file is never changed.
OSErr mov_wr_settings();
