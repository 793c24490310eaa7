// Opening the selected item's source, and its setting, from the Process window.
#include "procwin_fixture.h"

#include "engine/media.h"
#include "engine/windows/win_in.h"
#include "platform/toolbox/macerrors.h"
#include "settings/setting_record.h"
#include "settings/settings_store.h"

namespace {

class ProcessOpen : public ProcessWindow {
 protected:
  void SetUp() override {
    ProcessWindow::SetUp();
    g_settings.settings_folder_known = false;  // each test has its own program folder
    set_curr_deflt();
    ASSERT_EQ(settings_make_file_spec("", "Kept"), noErr);
    ASSERT_EQ(settings_make_file_spec("", "Untitled"), noErr);
  }
  void TearDown() override {
    win_in_dispose();
    media_in_dispose();
    ProcessWindow::TearDown();
  }
  std::string movie(const std::string& name) {
    std::string path = folder_.scratch() + "/" + name;
    EXPECT_EQ(test_env::run("ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                            "testsrc=size=64x48:rate=10 -t 1 -c:v mjpeg " +
                            test_env::shell_quote(path)),
              0);
    return path;
  }
};

TEST_F(ProcessOpen, NothingSelectedIsFileNotFound) {
  add({source("a.mov")});
  select_only({});
  EXPECT_EQ(win_process_open_selected(0), fnfErr);
  EXPECT_EQ(win_process_open_selected(1), fnfErr);
  win_process_load_item_setting();  // nothing to load
  EXPECT_STREQ(g_settings.curr_setting_name, "Untitled");
}

TEST_F(ProcessOpen, TheFirstSelectedItemBecomesTheSource) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  add({movie("one.mov"), movie("two.mov")});
  select_only({1});
  ASSERT_EQ(win_process_open_selected(0), noErr);
  EXPECT_EQ(g_batch.curr_res_id, entry(1).res_id());
  EXPECT_EQ(media_in_kind(), 1);
  EXPECT_NE(g_win_in.window, nullptr);
  // Event code 2 (a double click on the name) makes the row current and opens it.
  select_only({0});
  winshell_process_event(2, 0, 0, 0);
  EXPECT_EQ(g_batch.curr_entry, 0);
  EXPECT_EQ(g_batch.curr_res_id, entry(0).res_id());
  EXPECT_EQ(media_in_kind(), 1);
}

TEST_F(ProcessOpen, TheItemsSettingBecomesCurrentBeforeItIsEdited) {
  add({source("a.mov"), source("b.mov")});
  batch_set_setting_name(1, "Kept");
  select_only({1});
  win_process_load_item_setting();
  EXPECT_STREQ(g_settings.curr_setting_name, "Kept");
  // An item without a setting edits "Untitled".
  select_only({0});
  winshell_process_event(3, 0, 0, 0);
  EXPECT_STREQ(g_settings.curr_setting_name, "Untitled");
  EXPECT_EQ(g_batch.curr_entry, 0);
}

}  // namespace
