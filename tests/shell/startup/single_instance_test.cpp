// Two processes of the real program: a later start hands its files to the running
// one and ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/test_env.h"

namespace {

// Passes when the second process exits with 0 and the first one writes the handed path to its
// debug file.
TEST(SingleInstance, SecondStartHandsItsPathsToTheFirst) {
  test_env::ProgramFolder folder;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::string program = std::string(BRIXEL_BIN_DIR) + "/brixel";
  pid_t first = fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    execl(program.c_str(), program.c_str(), "-debug", static_cast<char*>(nullptr));
    // Runs only if execl fails, and ends the child without running the test program's exit
    // handlers.
    _exit(127);
  }
  std::string socket = folder.program() + "/.brixel-instance";
  std::string debug = folder.program() + "/Brixel Debug.txt";
  // Until the socket exists, the next start could become the first itself.
  ASSERT_TRUE(test_env::wait_for([&] { return test_env::exists(socket); }, 60));
  std::string path = folder.scratch() + "/a clip with blanks.mov";
  int rc = test_env::run(test_env::shell_quote(program) + " " + test_env::shell_quote(path));
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(test_env::wait_for(
      [&] { return test_env::read_file(debug).find("second start: " + path) != std::string::npos; },
      60));
  // The first process keeps running, so it is killed, and waitpid then reaps it.
  kill(first, SIGKILL);
  int status = 0;
  waitpid(first, &status, 0);
}

}  // namespace
