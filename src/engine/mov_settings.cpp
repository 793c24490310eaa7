#include "engine/mov_settings.h"

#include <cstring>

#include "engine/media.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/resources.h"
#include "settings/settings_file.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "shell/trace.h"
#include "shell/util/res.h"

namespace {

constexpr const char* kUntitled = "Untitled";

void retitle() {
  if (g_settings_hooks.win_set_set_title) g_settings_hooks.win_set_set_title();
}

}  // namespace

OSErr mov_rd_setting_name(char* name) {
  if (name) name[0] = 0;
  if (g_media.in_kind == 0) return -1;
  const SInt16 previous = CurResFile();
  const SInt16 ref = FSpOpenResFile(&g_media.in_spec, fsRdPerm);
  if (ref <= 0) {
    const OSErr err = ResError();
    UseResFile(previous);
    return err ? err : OSErr(-1);
  }
  OSErr err = -1;
  if (Handle h = Get1Resource(kSettingResType, kStoredSettingId)) {
    SInt16 id = 0;
    ResType type = 0;
    char res_name[256] = {};
    res_get_info_cstr(h, &id, &type, res_name);
    if (name) std::strcpy(name, res_name);
    ReleaseResource(h);
    err = noErr;
  } else if (ResError() && ResError() != resNotFound) {
    err = ResError();
  }
  CloseResFile(ref);
  UseResFile(previous);
  return err;
}

void mov_rd_settings() {
  char remembered[kSettingNameMax + 1];
  std::strcpy(remembered, g_settings.curr_setting_name);
  settings_save_curr_file(true);
  char stored[256] = {};
  if (mov_rd_setting_name(stored) != noErr) {
    settings_copy_curr_name(remembered);
    return;
  }
  // The name goes in only after loading: the loader takes a setting already
  // current by name as loaded.
  if (stored[0] && std::strcmp(stored, kUntitled) != 0 && settings_load_named(stored) == noErr) {
    retitle();
    return;
  }
  // The copy inside the source becomes current. It is never tied to the settings
  // folder's "Untitled" (a save would overwrite that file with the source's
  // setting): it stays unsaved under its own name, with no file, until the user
  // saves it somewhere.
  settings_read_curr_file(stored, kReadFromSource);
  settings_copy_curr_name(stored[0] ? stored : kUntitled);
  g_settings.curr_setting_file = FSSpec{};
  g_settings.settings_modified = 1;
  g_settings.settings_saved = 1;
  retitle();
}

OSErr mov_wr_settings() {
  trace_msg("Writing current settings to movie");
  return noErr;
}
