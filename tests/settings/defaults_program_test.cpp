// The real program started on an empty program folder fills its settings folder
// with the built-in settings; a later start keeps what the user changed there.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "defaults_fixture.h"
#include "support/test_env.h"

namespace {

// Starts the program, waits until its settings have started, and ends it.
void start_program_once(const test_env::ProgramFolder& folder) {
  const std::string program = std::string(BRIXEL_BIN_DIR) + "/brixel";
  const std::string debug = folder.program() + "/Brixel Debug.txt";
  std::filesystem::remove(debug);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    execl(program.c_str(), program.c_str(), "-debug", static_cast<char*>(nullptr));
    _exit(127);
  }
  EXPECT_TRUE(test_env::wait_for(
      [&] { return test_env::read_file(debug).find("settings_init done") != std::string::npos; }, 60));
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  std::filesystem::remove(folder.program() + "/.brixel-instance");
}

TEST(FirstProgramStart, WritesTheBuiltInSettingsOnce) {
  test_env::ProgramFolder folder;
  const std::string settings = folder.program() + "/Brixel Settings";
  start_program_once(folder);
  EXPECT_EQ(setting_files(settings).size(), 115u);
  EXPECT_TRUE(std::filesystem::exists(settings + "/QuickTime WWW/QT3 compatible/QT3-WWW movie (big)"));

  // The user deletes a built-in setting; the next start leaves it deleted.
  std::filesystem::remove(settings + "/MP3/MP3 modem");
  std::filesystem::remove(settings + "/MP3/MP3 modem.#res");
  start_program_once(folder);
  EXPECT_EQ(setting_files(settings).size(), 114u);
  EXPECT_FALSE(std::filesystem::exists(settings + "/MP3/MP3 modem"));
}

}  // namespace
