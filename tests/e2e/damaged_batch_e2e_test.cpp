// An untitled batch whose fork the program refuses: the start keeps it aside under
// a new name, begins a fresh untitled batch and adds the files of the command line;
// the start after that is quiet. Each start is a process of its own.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e_harness.h"
#include "engine/batch.h"
#include "platform/responder.h"
#include "support/test_env.h"

namespace {

// Starts the program with `args` in a child process; once it is up, the batch's
// item count and whether a dialog mentioned `text` are its exit code: the count,
// plus 100 when it did.
int start_in_child(const std::vector<std::string>& args, const std::string& text) {
  pid_t child = fork();
  if (child == 0) {
    int code = 0;
    responder_script("message", "", responder_answer{1, "", {}});
    e2e::run_program(args, {e2e::act("read the batch", [&] {
                       code = int(batch_item_count());
                       for (const auto& d : responder_log())
                         if (d.find(text) != std::string::npos) code += 100;
                     })},
                     30);
    _exit(code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DamagedBatchE2E, ARefusedUntitledBatchIsKeptAsideAndTheFilesAdded) {
  test_env::ProgramFolder folder;
  const std::string untitled = folder.program() + "/Untitled Batch";
  const std::string garbage = "this is not a resource fork, only the bytes of one that was cut short";
  test_env::run("mkdir -p " + test_env::shell_quote(folder.program()));
  test_env::write_file(untitled, "");
  test_env::write_file(untitled + ".#res", garbage);
  const std::string file = folder.scratch() + "/clip.mov";
  test_env::write_file(file, "not much of a movie");

  EXPECT_EQ(start_in_child({file}, "Untitled Batch (damaged)"), 101)
      << "the file of the command line is the new batch's item, and the user is told where the old one is";
  EXPECT_EQ(test_env::read_file(untitled + " (damaged).#res"), garbage) << "the damaged batch is kept whole";
  EXPECT_TRUE(test_env::exists(untitled + ".#res"));
  EXPECT_EQ(start_in_child({}, "could not be read"), 1) << "the next start is quiet and keeps the item";
}

}  // namespace
