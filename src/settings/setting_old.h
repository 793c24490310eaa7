// Records of older layouts: the 3,056-byte record of earlier versions, and the
// bring-up-to-date pass that runs after every read of a setting.
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/setting_record.h"

constexpr size_t kOldSettingRecordSize = 3056;

// Fills `out` with the defaults and moves the fields of the 3,056-byte record
// `old` to their present places on top of them.
void setting_convert_old(const uint8_t* old, setting_record* out);

// Brings g_curr_setting and g_panel_list up to date: renumbers what moved in
// layouts 2000 and 3100, fills fields older files leave empty, clamps values out
// of range; marks the setting modified when anything changed. Answers whether
// anything changed.
bool setting_fix_old();
