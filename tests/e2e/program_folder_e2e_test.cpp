// The program's own folder keeps what it holds: a first start killed while it
// writes the built-in settings leaves none that cannot be read, a later start
// writes again a built-in it cannot read, and a full disk brings one message a
// start that names the folder while the batch file keeps its last good state.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/windows/win_process.h"
#include "platform/responder.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/macerrors.h"
#include "settings/settings_store.h"
#include "shell/cmd.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using test_env::shell_quote;

// Files under `folder` (resource forks too), counted as the program makes them.
size_t file_count(const std::string& folder) {
  std::error_code ec;
  size_t n = 0;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) ++n;
  return n;
}

// Every built-in setting made current by name, as applying it to an item does; the
// ones that fail, with their codes.
std::string unreadable_builtins() {
  std::string failed;
  for (const e2e::builtin_setting& b : e2e::builtin_settings()) {
    OSErr err = settings_load_named(b.name.c_str());
    if (err != noErr) failed += b.name + " (" + std::to_string(err) + ")\n";
  }
  return failed;
}

// The messages of the run, one a line (the start-up's codec notice is not one).
std::string dialogs_of_run() {
  std::string text;
  for (const auto& d : responder_log())
    if (d.rfind("message: ", 0) == 0) text += d + "\n";
  return text;
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

void answer_messages(int n) {
  for (int i = 0; i < n; ++i) responder_script("message", "", responder_answer{1, "", {}});
}

// One start of the program, in a process of its own (as every start is): `steps`
// run once it is up, its messages are answered with OK, and what `read` gives at
// the end comes back, after the messages it showed.
std::string start(const std::vector<std::string>& args, std::vector<e2e::step> steps = {},
                  const std::function<std::string()>& read = nullptr) {
  char path[] = "/tmp/brixel-start-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "cannot make a report file";
  close(fd);
  pid_t child = fork();
  if (child == 0) {
    answer_messages(20);
    steps.insert(steps.begin(), {"the program is up", [] { return true; }});
    std::string report;
    steps.push_back(e2e::act("report", [&] { report = dialogs_of_run() + (read ? read() : std::string()); }));
    e2e::run_program(args, steps, 120);
    test_env::write_file(path, report);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the start failed";
  std::string report = test_env::read_file(path);
  std::remove(path);
  return report;
}

// What a kill in the middle of a setting's first write leaves: its fork empty, or
// the file without its fork.
void leave_half_written(const std::string& settings) {
  test_env::write_file(fspath_companion(settings + "/AVI/AVI-1X CDROM"), "");
  std::remove(fspath_companion(settings + "/Still Image/JPEG (smaller)").c_str());
}

TEST(BuiltinsE2E, AFirstStartKilledWhileWritingThemLeavesNoneThatCannotBeRead) {
  test_env::ProgramFolder folder;
  const std::string settings = folder.program() + "/Brixel Settings";
  pid_t child = fork();
  if (child == 0) {
    answer_messages(20);
    e2e::run_program({}, {{"the program is up", [] { return true; }}}, 60);
    _exit(0);
  }
  bool killed = false;
  for (int waited = 0; !killed && waited < 60 * 2000; ++waited) {
    if (file_count(settings) >= 60) {
      kill(child, SIGKILL);
      killed = true;
    } else if (waitpid(child, nullptr, WNOHANG) == child) {
      break;
    } else {
      usleep(500);
    }
  }
  if (!killed) kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(killed) << "the first start wrote its settings before it could be stopped";
  ASSERT_LT(file_count(settings), 2 * e2e::builtin_settings().size()) << "killed before the end";
  leave_half_written(settings);

  // No message, and every built-in applies.
  EXPECT_EQ(start({}, {}, unreadable_builtins), "");
  // Nothing is left under a temporary name.
  for (const auto& f : e2e::files_under(settings)) EXPECT_NE(fs::path(f).filename().string()[0], '.') << f;
}

TEST(BuiltinsE2E, ALaterStartWritesAgainABuiltinItCannotReadAndLeavesADeletedOneDeleted) {
  test_env::ProgramFolder folder;
  const std::string settings = folder.program() + "/Brixel Settings";
  EXPECT_EQ(start({}), "");
  leave_half_written(settings);
  ASSERT_EQ(std::remove((settings + "/DV/DV Stream (PAL)").c_str()), 0);
  std::remove(fspath_companion(settings + "/DV/DV Stream (PAL)").c_str());
  // No message; the two applies again, the user's deletion stands.
  EXPECT_EQ(start({}, {}, unreadable_builtins), "DV Stream (PAL) (" + std::to_string(fnfErr) + ")\n");
}

// A small filesystem mounted over the program's folder (tmpfs: root only), and a
// file that fills it.
class SmallDisk {
 public:
  SmallDisk(const std::string& at, const char* size) : at_(at) {
    test_env::run("mkdir -p " + shell_quote(at));
    std::string out;
    mounted_ = test_env::run("mount -t tmpfs -o size=" + std::string(size) + " tmpfs " + shell_quote(at) + " 2>&1",
                             &out) == 0;
    why_ = out;
  }
  ~SmallDisk() {
    if (mounted_) test_env::run("umount -l " + shell_quote(at_));
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  void fill() { test_env::run("dd if=/dev/zero of=" + shell_quote(at_ + "/.filler") + " bs=4k >/dev/null 2>&1; sync"); }
  void make_room() { std::remove((at_ + "/.filler").c_str()); }

 private:
  std::string at_, why_;
  bool mounted_ = false;
};

// The settings folder taken away (for fresh built-ins) while the disk is full:
// each start that writes the built-ins again says once that it cannot.
TEST(FullDiskE2E, EachStartSaysOnceThatTheBuiltinsCannotBeWritten) {
  test_env::ProgramFolder folder;
  SmallDisk disk(folder.program(), "4m");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small filesystem here (needs root): " << disk.why();
  const std::string settings = folder.program() + "/Brixel Settings";
  EXPECT_EQ(start({}), "");
  fs::remove_all(settings);
  disk.fill();
  for (int n = 1; n <= 2; ++n) {
    const std::string dialogs = start({});
    SCOPED_TRACE("start " + std::to_string(n) + "\n" + dialogs);
    EXPECT_EQ(count_of(dialogs, "message: "), 1u) << "one message a start";
    EXPECT_EQ(count_of(dialogs, "The built-in settings could not be written in the folder \"" + settings + "\""), 1u);
    EXPECT_EQ(file_count(settings), 0u) << "no setting is left that cannot be read";
  }
  disk.make_room();
  EXPECT_EQ(start({}, {}, unreadable_builtins), "") << "with room again the start writes them all";
  EXPECT_EQ(file_count(settings), 2 * e2e::builtin_settings().size()) << "every built-in, each with its fork";
}

TEST(FullDiskE2E, TheBatchKeepsItsLastGoodStateWhenItsFolderIsFull) {
  if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  test_env::ProgramFolder folder;
  SmallDisk disk(folder.program(), "8m");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small filesystem here (needs root): " << disk.why();
  e2e::sources src;
  ASSERT_TRUE(e2e::make_sources(folder.scratch() + "/sources", &src));
  const std::string output = folder.scratch() + "/out.mov";
  EXPECT_EQ(start({src.clip}), "");
  disk.fill();

  const std::string ran =
      start({},
            {{"the batch is back", [] { return batch_item_count() == 1; }},
             e2e::act("apply a setting and start",
                      [&] {
                        win_process_select_all();
                        win_process_apply_named_setting("QT-CDROM, Sorenson");
                        responder_script("save", "", responder_answer{1, output, {}});
                        cmd_start();
                      }),
             {"the batch runs", [] { return g_batch.state != kBatchStopped || e2e::batch_ended(); }},
             {"the batch ends", e2e::batch_ended}},
            [] { return "status " + std::to_string(e2e::batch_statuses().at(0)); });
  SCOPED_TRACE(ran);
  EXPECT_NE(ran.find("status " + std::to_string(kStatusDone)), std::string::npos);
  EXPECT_EQ(count_of(ran, "message: "), 1u) << "one message";
  EXPECT_EQ(count_of(ran, "could not be written in the folder \"" + folder.program() + "\""), 1u);
  EXPECT_NE(ran.find("The batch \"Untitled Batch\""), std::string::npos);
  EXPECT_EQ(e2e::probe(output)["video.codec_name"], "svq1") << "the output, written elsewhere, is whole";

  // The next start finds, without a message or a repair, the list the file last
  // took whole: the item as added, or with its setting when that list still found
  // room, and not Done.
  disk.make_room();
  const std::string back = start({}, {}, [] { return "status " + std::to_string(e2e::batch_statuses().at(0)); });
  EXPECT_TRUE(back == "status " + std::to_string(kStatusNoSetting) || back == "status " + std::to_string(kStatusReady))
      << back;
}

}  // namespace
