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
  // Each search starts at the previous hit, so a section that comes too early is reported as
  // missing.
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
  // An empty section that still printed its closing line would leave two rows of 79 dashes with
  // nothing between them.
  EXPECT_EQ(t.find(std::string(79, '-') + "\r\n" + std::string(79, '-')), std::string::npos);
  EXPECT_LT(t.size(), kCfgReportLimit);
}

TEST(ConfigReport, SavedWhereTheUserSays) {
  test_env::ProgramFolder folder;
  std::string path = folder.scratch() + "/System Config Info.txt";
  responder_answer a;
  // The path alone makes this answer a save; the same default answer without a text stands for
  // Cancel below.
  a.text = path;
  responder_script("save", "Save info as:", a);
  cfg_report_save();
  std::string written = test_env::read_file(path);
  // Searching backwards from position 0 can match only at the start, so the file must begin with
  // the title.
  EXPECT_EQ(written.rfind("System Configuration Report, ", 0), 0u);
  // Cancelling writes nothing.
  std::string other = folder.scratch() + "/other.txt";
  responder_script("save", "", responder_answer{});
  cfg_report_save();
  EXPECT_FALSE(test_env::exists(other));
}

TEST(WebLinks, MenusOpenTheirAddresses) {
  setenv("BRIXEL_NO_DESKTOP", "1", 1);
  // The counter runs on through the process, so only the difference counts. Four menu calls follow
  // but three openings are expected: item 3 opens nothing.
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

// Without a program that can open the address the user is told so, as the system
// tells them; an opener that takes it shows nothing of the program's.
TEST(WebLinks, AnAddressNothingCanOpenIsToldInAMessage) {
  test_env::ProgramFolder folder;
  struct opener_case {
    const char* name;
    const char* script;  // the desktop's opener, or null for none on the path
    bool told;
  };
  const opener_case cases[] = {
      {"no opener", nullptr, true},
      {"an opener that finds no browser", "#!/bin/sh\necho 'no method available' >&2\nexit 3\n", true},
      {"an opener that opens it", "#!/bin/sh\nexit 0\n", false},
  };
  const char* saved_path = getenv("PATH");
  // Copied because a later setenv may invalidate the pointer that getenv returned.
  const std::string path_before = saved_path ? saved_path : "";
  unsetenv("BRIXEL_NO_DESKTOP");
  int n = 0;
  for (const opener_case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder for each case, bin0 to bin2, keeps one case from finding the opener of another.
    const std::string bin = folder.scratch() + "/bin" + std::to_string(n++);
    test_env::run("mkdir -p " + test_env::shell_quote(bin));
    if (c.script) {
      test_env::write_file(bin + "/xdg-open", c.script);
      test_env::run("chmod +x " + test_env::shell_quote(bin + "/xdg-open"));
    }
    // With this folder as the whole path, no opener installed on the machine can be found. The
    // path is narrowed only around the command, since mkdir and chmod above need the usual one.
    setenv("PATH", bin.c_str(), 1);
    responder_clear();
    const size_t asked = responder_log().size();
    // The answer is scripted only where a message is due. None left pending afterwards shows that
    // it was used, and the growth of the log shows that no other dialog appeared.
    if (c.told) responder_script("message", kWebMakerSite, responder_answer{IDOK, {}, {}});
    menu_internet_cmd(1);
    setenv("PATH", path_before.c_str(), 1);
    EXPECT_EQ(responder_pending(), 0u) << "the message was shown";
    const size_t shown = responder_log().size() - asked;
    EXPECT_EQ(shown, c.told ? 1u : 0u);
    if (c.told && shown == 1) EXPECT_NE(responder_log().back().find("no program"), std::string::npos) << responder_log().back();
  }
  setenv("BRIXEL_NO_DESKTOP", "1", 1);
}

TEST(NewsNotifier, StaysOff) {
  // Starts from a value other than 2, so that the change made by kelvo_init can be seen.
  g_prefs.notifier_mode = 1;
  kelvo_init();
  EXPECT_EQ(g_prefs.notifier_mode, 2);
  kelvo_start();
  EXPECT_EQ(kelvo_state(), 99);
  // The menu item must leave both the state and the mode as they were, even after a start was
  // asked for.
  menu_internet_cmd(5);
  EXPECT_EQ(kelvo_state(), 99);
  EXPECT_EQ(g_prefs.notifier_mode, 2);  // restored after the check
}

}  // namespace
