// A clean settings subsystem for each test: registered panel list, defaults, no
// auxiliary handles, no hooks.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/toolbox/memory.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"

// The caller owns the new handle. An empty string gives a handle of size 0 and skips the copy.
inline Handle handle_of(const std::string& bytes) {
  Handle h = NewHandle(Size(bytes.size()));
  if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
  return h;
}
inline std::string bytes_of(Handle h) {
  return h ? std::string(*h, size_t(GetHandleSize(h))) : std::string("<none>");
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_settings_hooks = {};
    std::memset(&g_settings, 0, sizeof g_settings);
    settings_dispose_aux();
    // Registration comes before the defaults, which switch registered panels on and off.
    panel_list_register_all();
    set_curr_deflt();
  }
  void TearDown() override {
    settings_dispose_aux();
    // Hooks are global, so one left set would run in the next test.
    g_settings_hooks = {};
  }
};
