#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/responder.h"
#include "platform/win32/shell_execute.h"
#include "shell/cfg_report.h"
#include "shell/prefs.h"
#include "shell/web.h"
#include "support/test_env.h"

namespace {

TEST(ConfigReport, SectionsInOrder) {
  std::string t = cfg_report_text();
  const char* const sections[] = {"System Configuration Report, ", "App build # 4.0\r\n",
                                  "Machine ID=", "memory used", "OS Version ",
                                  "QuickTime version 4.1.0\r", "Sound Manager version 3.",
                                  "QUICKTIME\r\n", "   Video Codecs:\r\n", "   Audio Codecs:\r\n",
                                  "   Export Components:\r\n"};
  size_t at = 0;
  for (const char* s : sections) {
    size_t found = t.find(s, at);
    ASSERT_NE(found, std::string::npos) << s;
    at = found;
  }
  // A codec of the registry is listed with its version, subtype and maker.
  EXPECT_NE(t.find("      Cinepak v1.0 (cvid, appl)\r\n"), std::string::npos);
  // Without VCM codecs and ACM formats neither section nor their closing line appears.
  EXPECT_EQ(t.find("VCM Codecs:"), std::string::npos);
  EXPECT_EQ(t.find(std::string(79, '-') + "\r\n" + std::string(79, '-')), std::string::npos);
  EXPECT_LT(t.size(), kCfgReportLimit);
}

TEST(ConfigReport, SavedWhereTheUserSays) {
  test_env::ProgramFolder folder;
  std::string path = folder.scratch() + "/System Config Info.txt";
  responder_answer a;
  a.text = path;
  responder_script("save", "Save info as:", a);
  cfg_report_save();
  std::string written = test_env::read_file(path);
  EXPECT_EQ(written.rfind("System Configuration Report, ", 0), 0u);
  // Cancelling writes nothing.
  std::string other = folder.scratch() + "/other.txt";
  responder_script("save", "", responder_answer{});
  cfg_report_save();
  EXPECT_FALSE(test_env::exists(other));
}

TEST(WebLinks, MenusOpenTheirAddresses) {
  setenv("BRIXEL_NO_DESKTOP", "1", 1);
  int before = shell_execute_count();
  menu_internet_cmd(1);
  EXPECT_STREQ(shell_execute_last(), kWebMakerSite);
  menu_internet_cmd(2);
  EXPECT_STREQ(shell_execute_last(), kWebCodecSite);
  menu_help_cmd(0);
  EXPECT_STREQ(shell_execute_last(), kWebSupportPage);
  menu_internet_cmd(3);
  EXPECT_EQ(shell_execute_count(), before + 3);
}

TEST(NewsNotifier, StaysOff) {
  g_prefs.notifier_mode = 1;
  kelvo_init();
  EXPECT_EQ(g_prefs.notifier_mode, 2);
  kelvo_start();
  EXPECT_EQ(kelvo_state(), 99);
  menu_internet_cmd(5);
  EXPECT_EQ(kelvo_state(), 99);
  EXPECT_EQ(g_prefs.notifier_mode, 2);  // restored after the check
}

}  // namespace
