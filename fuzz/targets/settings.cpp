// The program's own settings and preferences: the preferences file, a settings
// file's fork, and a packed setting alone.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_target.h"
#include "platform/bytes.h"
#include "platform/toolbox/alias.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "settings/settings_file.h"
#include "shell/prefs.h"

namespace {

void resolve(Handle alias) {
  if (!alias) return;
  FSSpec target{};
  Boolean changed = 0;
  ResolveAlias(nullptr, reinterpret_cast<AliasHandle>(alias), &target, &changed);
}

}  // namespace

// The preferences file as the start reads it, then the aliases it holds resolved.
BRIXEL_FUZZ_TARGET(prefs) {
  // A newer version than ours ends the program on purpose, after its message.
  if (size >= 6 && bytes_get_u16le(data + 4) > kPrefsVersion) return;
  std::string path = fuzz::put_file("Brixel 4.0 Prefs", data, size);
  g_prefs_hooks.exit_now = [] {};
  g_prefs_spec = FSSpec{};
  fspath_set(&g_prefs_spec, path);
  if (prefs_load() == noErr) {
    resolve(g_prefs_last_batch);
    resolve(g_prefs_default_image);
  }
  if (g_prefs_resfile > 0) CloseResFile(g_prefs_resfile);
  g_prefs_resfile = 0;
  for (Handle* h : {&g_prefs_last_batch, &g_prefs_default_image}) {
    if (*h) DisposeHandle(*h);
    *h = nullptr;
  }
}

// A settings file in the settings folder: the input is its fork.
BRIXEL_FUZZ_TARGET(settings_file) {
  static const std::string folder = std::string(std::getenv("BRIXEL_HOME")) + "/Brixel Settings";
  std::string path = folder + "/Fuzzed";
  mkdir(folder.c_str(), 0755);
  if (FILE* f = std::fopen(path.c_str(), "wb")) std::fclose(f);
  if (FILE* f = std::fopen((path + ".#res").c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  setting_record record{};
  panel_list panels{};
  settings_read_named_scratch("Fuzzed", &record, &panels);
  settings_read_curr_file("Fuzzed", kReadFromSettingsFolder);
}

BRIXEL_FUZZ_TARGET(packed_settings) {
  setting_record record{};
  panel_list panels{};
  setting_unpack_scratch(data, size, &record, &panels);
  setting_unpack_bytes(data, size);
}
