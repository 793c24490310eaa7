// The program killed at chosen moments, then started again: what it leaves under
// the final names is a whole movie or nothing, and the next start finishes the
// items without leaving work files, temporaries or a second copy beside them.
// The run that is killed is a child process; the folder it writes into is
// watched, and the child is killed the moment the chosen file appears.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/process.h"
#include "engine/windows/win_process.h"
#include "platform/responder.h"
#include "platform/toolbox/fspath.h"
#include "shell/cmd.h"
#include "support/test_env.h"

namespace {

using test_env::shell_quote;

constexpr const char* kSetting = "QT-CDROM, Sorenson";  // compressed header: flattened

void answer_dialogs(const std::string& output) {
  if (!output.empty()) responder_script("save", "", responder_answer{1, output, {}});
  for (int i = 0; i < 4; ++i) responder_script("message", "", responder_answer{1, "", {}});
}

// Runs the batch of `files` in a child process and kills it (SIGKILL) as soon as a
// file whose name begins with `prefix` is made in `watched`. False when the child
// ended without that file appearing.
bool run_until_file_appears(const std::vector<std::string>& files, const std::string& output,
                            const std::string& watched, const std::string& prefix,
                            const char* setting = kSetting) {
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, watched.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
    ADD_FAILURE() << "cannot watch " << watched;
    return false;
  }
  pid_t child = fork();
  if (child == 0) {
    close(watch);
    e2e::run_program(files, {
                                {"the files are batch items", [&] { return batch_item_count() == SInt32(files.size()); }},
                                e2e::act("apply the setting and start",
                                         [&] {
                                           win_process_select_all();
                                           win_process_apply_named_setting(setting);
                                           answer_dialogs(output);
                                           cmd_start();
                                         }),
                                {"the batch ends", e2e::batch_ended},
                            },
                     240);
    _exit(0);
  }
  bool killed = false;
  alignas(inotify_event) char buf[4096];
  for (int waited = 0; !killed && waited < 240 * 10; ++waited) {
    pollfd p{watch, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      ssize_t n = read(watch, buf, sizeof buf);
      for (ssize_t at = 0; n > 0 && at < n;) {
        auto* ev = reinterpret_cast<inotify_event*>(buf + at);
        if (ev->len && std::string(ev->name).rfind(prefix, 0) == 0) {
          kill(child, SIGKILL);
          killed = true;
          break;
        }
        at += ssize_t(sizeof(inotify_event) + ev->len);
      }
    }
    int status = 0;
    if (!killed && waitpid(child, &status, WNOHANG) == child) break;
  }
  if (!killed) kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(watch);
  return killed;
}

// The next start: Start pressed on the batch the killed run left (with `cancel`
// its save dialog is cancelled).
std::vector<SInt16> start_again(size_t items, const std::string& output, std::string* log, bool cancel = false) {
  std::vector<SInt16> statuses;
  e2e::run_program({}, {
                           {"the batch is back", [&] { return batch_item_count() == SInt32(items); }},
                           e2e::act("nothing runs, so no row reads Compressing", [] {
                             for (SInt16 s : e2e::batch_statuses()) EXPECT_NE(s, kStatusCompressing);
                             e2e::screenshot("crash-restarted-batch");
                           }),
                           e2e::act("start", [&] {
                             if (cancel) responder_script("save", "", responder_answer{1, "", {}});
                             answer_dialogs(cancel ? "" : output);
                             cmd_start();
                           }),
                           {"the batch runs", [] { return g_batch.state != kBatchStopped || e2e::batch_ended(); }},
                           {"the batch ends", e2e::batch_ended},
                           e2e::act("read the batch",
                                    [&] {
                                      statuses = e2e::batch_statuses();
                                      *log = test_env::read_file(fspath_of(g_batch.file));
                                      for (const auto& d : responder_log()) *log += "dialog: " + d + "\n";
                                    }),
                       },
                   240);
  return statuses;
}

// A movie whose every frame is there: ffmpeg decodes it without an error, and it
// has as many frames as its duration holds at its rate (a movie cut short still
// claims its whole duration, but its missing frames cannot be read).
::testing::AssertionResult whole_movie(const std::string& path) {
  auto p = e2e::probe(path);
  std::string rate = p["video.r_frame_rate"];
  size_t slash = rate.find('/');
  if (p["format.duration"].empty() || slash == std::string::npos || p["video.nb_read_frames"].empty())
    return ::testing::AssertionFailure() << path << " does not read as a movie";
  double fps = std::stod(rate.substr(0, slash)) / std::max(1.0, std::stod(rate.substr(slash + 1)));
  int want = int(std::stod(p["format.duration"]) * fps + 0.5), got = std::stoi(p["video.nb_read_frames"]);
  std::string errors;
  test_env::run("ffmpeg -v error -nostdin -i " + shell_quote(path) + " -f null - 2>&1", &errors);
  if (got + 1 < want || !errors.empty())
    return ::testing::AssertionFailure() << path << ": " << got << " of " << want << " frames; " << errors;
  return ::testing::AssertionSuccess();
}

struct crash_case {
  const char* name;
  int items;              // 1: the output is named in a dialog; 2: the documents folder
  const char* kill_when;  // the beginning of the name whose appearance kills the run
};

void PrintTo(const crash_case& c, std::ostream* os) { *os << c.name; }

class CrashE2E : public ::testing::TestWithParam<crash_case> {};

TEST_P(CrashE2E, KilledRunLeavesNoPartialOutputAndTheNextStartFinishes) {
  if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  const crash_case c = GetParam();
  test_env::ProgramFolder folder;
  e2e::sources src;
  ASSERT_TRUE(e2e::make_sources(folder.scratch() + "/sources", &src));
  const std::string in = folder.scratch() + "/in";
  const std::string out = c.items == 1 ? folder.scratch() + "/out" : folder.documents();
  test_env::run("mkdir -p " + shell_quote(in) + " " + shell_quote(out));
  std::vector<std::string> files, outputs;
  for (const char* stem : {"a", "b"}) {
    if (int(files.size()) == c.items) break;
    files.push_back(in + "/" + stem + ".mov");
    outputs.push_back(std::string(stem) + ".mov");
    test_env::run("cp " + shell_quote(src.movie) + " " + shell_quote(files.back()));
  }
  const std::string named = c.items == 1 ? out + "/a.mov" : "";

  ASSERT_TRUE(run_until_file_appears(files, named, out, c.kill_when)) << "the run ended before " << c.kill_when;
  // Whatever is under a final name now is a whole movie.
  for (const std::string& leaf : outputs)
    if (test_env::exists(out + "/" + leaf)) EXPECT_TRUE(whole_movie(out + "/" + leaf)) << "under its final name";

  std::string log;
  std::vector<SInt16> statuses = start_again(files.size(), named, &log);
  SCOPED_TRACE(log);
  EXPECT_EQ(statuses, std::vector<SInt16>(files.size(), kStatusDone));
  EXPECT_EQ(e2e::files_under(out), outputs) << "left beside the outputs";
  for (const std::string& leaf : outputs) EXPECT_TRUE(whole_movie(out + "/" + leaf));
}

// Killed while flattening, and the unflattened movie is gone before the next start:
// the item cannot be finished, and ends as an error rather than as Done.
TEST(CrashE2E, AnUnflattenedMovieThatIsGoneEndsTheItemAsAnError) {
  if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  test_env::ProgramFolder folder;
  e2e::sources src;
  ASSERT_TRUE(e2e::make_sources(folder.scratch() + "/sources", &src));
  const std::string in = folder.scratch() + "/in", out = folder.scratch() + "/out";
  test_env::run("mkdir -p " + shell_quote(in) + " " + shell_quote(out) + " && cp " + shell_quote(src.movie) + " " +
                shell_quote(in + "/a.mov"));
  ASSERT_TRUE(run_until_file_appears({in + "/a.mov"}, out + "/a.mov", out, "a.mov"));
  test_env::run("rm -f " + shell_quote(out) + "/a_Unflattened.mov*");
  std::string log;
  EXPECT_EQ(start_again(1, out + "/a.mov", &log), std::vector<SInt16>{kStatusError}) << log;
  EXPECT_FALSE(test_env::exists(out + "/a.mov"));
}

INSTANTIATE_TEST_SUITE_P(
    Moments, CrashE2E,
    ::testing::Values(crash_case{"FlatteningTheOnlyItem", 1, "a.mov"},
                      crash_case{"FlatteningTheFirstOfTwo", 2, "a.mov"},
                      crash_case{"CompressingTheOnlyItem", 1, "a_Work"},
                      crash_case{"CompressingTheFirstOfTwo", 2, "a_Work"}),
    [](const auto& info) { return std::string(info.param.name); });

// A work file left by a killed run is the item's own: its next run removes it, also
// when that run is cancelled at its save dialog, while a file of the user's that
// only looks like a work name stays.
struct stale_case {
  const char* name;
  const char* setting;
  const char* ext;
  bool cancel_next;
};

void PrintTo(const stale_case& c, std::ostream* os) { *os << c.name; }

class StaleWorkE2E : public ::testing::TestWithParam<stale_case> {};

TEST_P(StaleWorkE2E, TheItemsNextRunRemovesWhatAKilledRunLeft) {
  if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  const stale_case c = GetParam();
  test_env::ProgramFolder folder;
  e2e::sources src;
  ASSERT_TRUE(e2e::make_sources(folder.scratch() + "/sources", &src));
  const std::string in = folder.scratch() + "/in", out = folder.scratch() + "/out";
  test_env::run("mkdir -p " + shell_quote(in) + " " + shell_quote(out) + " && cp " + shell_quote(src.movie) + " " +
                shell_quote(in + "/a.mov"));
  const std::string output = out + "/a" + c.ext, work = std::string("a_Work") + c.ext;
  ASSERT_TRUE(run_until_file_appears({in + "/a.mov"}, output, out, "a_Work", c.setting)) << "no work file appeared";
  ASSERT_TRUE(test_env::exists(out + "/" + work));
  const std::string users = std::string("a_Work07") + c.ext;
  test_env::write_file(out + "/" + users, "the user's");

  std::string log;
  std::vector<SInt16> statuses = start_again(1, output, &log, c.cancel_next);
  SCOPED_TRACE(log);
  if (c.cancel_next) {
    EXPECT_EQ(statuses, std::vector<SInt16>{kStatusReady});
    EXPECT_EQ(e2e::files_under(out), std::vector<std::string>{users});
  } else {
    EXPECT_EQ(statuses, std::vector<SInt16>{kStatusDone});
    EXPECT_EQ(e2e::files_under(out), (std::vector<std::string>{std::string("a") + c.ext, users}));
    std::string errors;
    test_env::run("ffmpeg -v error -nostdin -i " + shell_quote(output) + " -f null - 2>&1", &errors);
    EXPECT_EQ(errors, "") << "the next run's output decodes whole";
    EXPECT_GT(e2e::psnr_against_source(output, src.movie), 15.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, StaleWorkE2E,
                         ::testing::Values(stale_case{"AnAviThatRunsThrough", "AVI-1X CDROM", ".avi", false},
                                           stale_case{"AQuickTimeMovieWhoseNextRunIsCancelled", kSetting, ".mov",
                                                      true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
