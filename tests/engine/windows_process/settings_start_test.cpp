// What the settings store asks of the engine once the media layer has started: the
// status line while the settings folder is scanned and the sound codecs' factors
// made stale by every setting read.
#include "procwin_fixture.h"

#include "backends/quicktime/qt_acomp.h"
#include "engine/media.h"
#include "settings/setting_record.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"

namespace {

TEST_F(ProcessWindow, TheStoreStartedAfterTheMediaLayerShowsItsScanAndRefreshesTheCodecs) {
  g_settings_hooks = {};
  g_settings.settings_folder_known = false;
  // A folder that already holds the last setting: only the scan is shown.
  set_curr_deflt();
  ASSERT_EQ(settings_make_file_spec("", "Untitled"), noErr);
  ASSERT_EQ(settings_make_file_spec("", "Other"), noErr);
  std::snprintf(g_prefs.last_setting_name, sizeof g_prefs.last_setting_name, "Untitled");
  g_prefs.prefs_version = 30009;
  ASSERT_EQ(media_init(), noErr);
  win_process_set_status("");

  settings_init();
  EXPECT_STREQ(g_procwin.status_text, "Scanning settings...");
  EXPECT_STREQ(g_settings.curr_setting_name, "Untitled");

  g_qt_acodecs.factor_stale = 0;
  ASSERT_EQ(settings_load_named("Other"), noErr);
  EXPECT_EQ(g_qt_acodecs.factor_stale, 1);
  media_shutdown();
  g_settings_hooks = {};
}

}  // namespace
