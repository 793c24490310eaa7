// A program folder of its own with fresh preferences, for tests that write
// settings files; reports are collected instead of shown.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/toolbox/fspath.h"
#include "settings_fixture.h"
#include "shell/prefs.h"
#include "shell/report.h"
#include "support/test_env.h"

inline std::vector<std::string> g_defaults_reports;

class SettingsFolderTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    g_defaults_reports.clear();
    report_hooks hooks{};
    hooks.message_box = [](const char* text, const char*) { g_defaults_reports.push_back(text); };
    report_set_hooks(&hooks);
    std::memset(&g_prefs, 0, sizeof g_prefs);
    g_prefs.prefs_magic = kPrefsMagic;
    g_prefs.prefs_version = kPrefsVersion;
    g_prefs_spec = FSSpec{};
    fspath_set(&g_prefs_spec, dir.program() + "/Brixel 4.0 Prefs");
  }
  void TearDown() override {
    report_set_hooks(nullptr);
    SettingsTest::TearDown();
  }
  std::string folder() const { return dir.program() + "/Brixel Settings"; }

  test_env::ProgramFolder dir;
};

// Setting files below `root` by folder relative to it ("" for root itself); the
// resource-fork companions are not files of their own.
inline std::vector<std::pair<std::string, std::string>> setting_files(const std::string& root) {
  namespace fs = std::filesystem;
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::string leaf = e.path().filename().string();
    if (leaf[0] == '.' || leaf.size() > 5 && leaf.substr(leaf.size() - 5) == ".#res") continue;
    out.emplace_back(fs::relative(e.path().parent_path(), root).generic_string(), leaf);
  }
  for (auto& f : out)
    if (f.first == ".") f.first.clear();
  return out;
}
