// The settings store: the current setting's name, file and flags, the settings
// folder "Brixel Settings" and the catalogue of the settings found in it, and the
// commands of the Advanced Settings window (New, Save, Save As, Revert, Rename,
// Delete).
#pragma once

#include <string_view>

#include "platform/toolbox/mactypes.h"

constexpr int kSettingNameMax = 32;

struct settings_state {
  char curr_setting_name[kSettingNameMax + 1];  // "Untitled" when no other is set
  Boolean settings_modified;  // differs from the saved version of its file
  Boolean settings_saved;     // nothing waits to be written
  FSSpec curr_setting_file;
  FSSpec found_setting_file;  // left by the last search of the folder by name
};
extern settings_state g_settings;

// curr_setting_name := name (cut to 32 characters).
void settings_set_curr_name(std::string_view name);
// Marks the current setting changed and not written.
void setting_mark_modified();
