#include "settings/settings_store.h"

#include "settings/settings_hooks.h"

#include <cstring>

settings_state g_settings;

void settings_set_curr_name(std::string_view name) {
  size_t n = name.size() < size_t(kSettingNameMax) ? name.size() : size_t(kSettingNameMax);
  std::memcpy(g_settings.curr_setting_name, name.data(), n);
  g_settings.curr_setting_name[n] = 0;
}

void setting_mark_modified() {
  g_settings.settings_modified = true;
  g_settings.settings_saved = false;
}

settings_hooks g_settings_hooks;
