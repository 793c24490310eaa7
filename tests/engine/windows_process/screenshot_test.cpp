// A picture of the Process window with items in several states.
#include "procwin_fixture.h"

namespace {

// Fills the window with six files, then groups two rows, selects a third, sets the status line and
// saves a picture. Settings and statuses are given by leaf name, because add() sorts the files. In
// name order the two "alt" files are rows 0 and 1, the ones that are grouped. The update and the
// pump come before the save, so that the picture shows the final state.
TEST_F(ProcessWindow, ScreenshotWithItemsInSeveralStates) {
  add({source("ready.mov"), source("done.mov"), source("error.mov"), source("waiting.mov"),
       source("alt one.mov"), source("alt two.mov")});
  const struct {
    const char* leaf;
    const char* setting;
    SInt16 status;
  } items[] = {
      {"ready.mov", "Web Modem", kStatusReady},  {"done.mov", "CD-ROM", kStatusDone},
      {"error.mov", "T1", kStatusError},         {"waiting.mov", "", kStatusNoSetting},
      {"alt one.mov", "ISDN", kStatusSuspended}, {"alt two.mov", "ISDN", kStatusReady},
  };
  for (const auto& it : items)
    for (SInt16 n = 0; n < g_batch.count; ++n)
      if (leaf(n) == it.leaf) {
        batch_set_setting_name(n, it.setting);
        batch_set_status(n, it.status, 0);
      }
  select_only({0, 1});
  win_process_group_alternates();
  select_only({2});
  win_process_set_status("Double-click on a file's settings to change, or click on Start to begin.");
  win_process_update(3);
  test_pump();
  test_save_screenshot(GetPortNativeWindow(win_process_window()), test_artifact_path("process_window.png"));
}

}  // namespace
