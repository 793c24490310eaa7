// Whole batch runs through the program's own event loop, with the media layer,
// the compressors and the chains replaced by fakes that count what reaches them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "engine/batch.h"
#include "engine/batch_control.h"
#include "engine/batch_log.h"
#include "engine/media.h"
#include "engine/media_out_name.h"
#include "engine/perform.h"
#include "engine/process.h"
#include "engine/process_hooks.h"
#include "engine/resume.h"
#include "platform/responder.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "settings/settings_store.h"
#include "shell/app.h"
#include "shell/cmd.h"
#include "shell/prefs.h"
#include "shell/report.h"
#include "shell/stubs.h"
#include "shell/winlayer/winshell.h"
#include "processing/video/vid_job.h"
#include "support/qt_app.h"
#include "support/test_env.h"

namespace {

// 2 s of source at 10 frames a second: 20 frames and 2 seconds of sound.
constexpr SInt32 kScale = 600;
// The length in source time units: 1200 / 600 gives 2 seconds, and at the settings' 10 frames a
// second that makes the 20 of kFrames. The three constants have to change together.
constexpr SInt32 kDuration = 1200;
constexpr int kFrames = 20;

// State shared by the hooks and the tests. The hooks capture nothing, so their counters and the
// failures they must produce live here. A test sets the failure fields after SetUp, which resets
// the whole record, and before it starts the run.
struct fakes {
  std::string current;                    // leaf of the open source
  std::map<std::string, int> written;     // frames written, by source
  std::map<std::string, int> seconds;     // seconds of sound compressed, by source
  int total_written = 0;
  // Leaf names of the source at which a step should fail. The hooks compare them with current, so
  // one batch can hold items that fail beside items that succeed.
  std::string fail_preflight, fail_write, fail_audio_start, fail_frame;
  // Counted from 1, because the write hook raises its counter before it compares: 7 fails the
  // seventh frame and leaves written at 7.
  int fail_write_at = 0;
  int teardowns = 0;
  bool audio = true;
  // 4 GB, far above the limit that ends a run. The cast comes before the shift because shifting a
  // 32-bit int by 32 places is undefined.
  SInt64 free_space = SInt64(1) << 32;
};
// Returns a reference to one static record, which hooks without captures can reach. SetUp assigns
// over it, so the hooks and the tests go on using the same object.
fakes& fake() {
  static fakes f;
  return f;
}

std::string leaf_of(const FSSpec& spec) { return fspath_leaf(fspath_of(spec)); }

void install_fakes() {
  process_hooks& h = g_process_hooks;
  // Stands in for opening a movie by filling the globals an open would fill, and takes the leaf
  // name as the key under which the later hooks count. The file's content is not read, so add()
  // can write anything into it.
  h.media_open_source = [](FSSpec* file, Boolean, Boolean) -> OSErr {
    g_media.in_spec = *file;
    g_media.in_kind = 1;
    fake().current = leaf_of(*file);
    g_time.in = time_base{kScale, 0, kDuration, 0, 60};
    g_time.movie_in_timescale = kScale;
    g_time.movie_in_duration = kDuration;
    return noErr;
  };
  h.media_close_source = []() { fake().current.clear(); };
  // Only the QuickTime output's own check of the setting runs; the other back ends
  // stand aside with the rest of them.
  h.media_preflight = []() -> OSErr {
    // Looks at g_proc_setting, the setting the job runs with, and not at g_curr_setting, which a
    // test may edit during the run.
    return g_proc_setting.output_format() == 1 ? ::media_preflight() : OSErr(noErr);
  };
  // Derives the work name on a copy, so a failure leaves g_media.out_spec as it was. A real file
  // is written under that name because the finishing hook renames it and the tests look for it on
  // disk.
  h.media_out_create = []() -> OSErr {
    FSSpec work = g_media.out_spec;
    if (OSErr err = media_out_make_spec(&work, kOutWork)) return err;
    g_media.out_spec = work;
    test_env::write_file(fspath_of(work), "movie");
    g_time.out = time_base{kScale, 0, kDuration, 0, 0};
    g_time.movie_out_timescale = kScale;
    return noErr;
  };
  // Uses the program's own renaming, so a finished item shows up as a.mov and a_Work.mov is gone.
  h.media_out_finish = []() -> OSErr { return media_cl_rename(); };
  // Restores the clock and the progress from the saved snapshot through the program's own
  // unpacking. The handle that resume_unpack returns belongs to the caller; this fake has no use
  // for it and disposes of it, if there is one.
  h.media_resume_read = []() -> OSErr {
    Handle queue = nullptr;
    if (OSErr err = resume_unpack(&queue)) return err;
    if (queue) DisposeHandle(queue);
    time_record_unpack(g_resume_snapshot.bytes + resume_snapshot::time, &g_time);
    progress_unpack(g_resume_snapshot.bytes + resume_snapshot::progress, &g_progress);
    return noErr;
  };
  h.media_out_reopen_movie = []() -> OSErr { return noErr; };
  // Puts the output back to the time of the last resume point and the input to the same time.
  // Copying the value across works because both time bases run at kScale. The frame at that point
  // is then compressed a second time.
  h.qt_video_out_remove_tail = []() -> OSErr {
    g_time.out.curr_time = g_resume_snapshot.i32(resume_snapshot::resume_out_time);
    g_time.in.curr_time = g_time.out.curr_time;
    return noErr;
  };
  h.media_video_in_read_frame = [](GWorldPtr, SInt32, SInt32*) -> OSErr { return noErr; };
  // Counts before it decides whether to fail, so the failing frame is included. The count per
  // source belongs to the final checks, while the total lets a test notice during the run that
  // another frame has arrived.
  h.med_vid_out_wr_frame = []() -> OSErr {
    fakes& f = fake();
    int n = ++f.written[f.current];
    ++f.total_written;
    if (f.current == f.fail_write && n == f.fail_write_at) return -36;
    return noErr;
  };
  // Fails before a frame is written, which is how the tests tell a refused start from a job that
  // breaks down halfway. The AVI hook below shares it, so fail_preflight works for both formats.
  h.qt_cdcs_vid_preflight = [](SInt32*) -> OSErr {
    return fake().current == fake().fail_preflight ? OSErr(-50) : OSErr(noErr);
  };
  h.avi_codecs_video_preflight = h.qt_cdcs_vid_preflight;
  auto setup = [](GWorldPtr) -> OSErr { return noErr; };
  h.qt_vcompress_setup = setup;
  h.avi_vcompress_setup = setup;
  // Every frame is a key frame: the resume point follows each one.
  auto frame = [](SInt32* bytes) -> OSErr {
    *bytes = 1000;
    // A suspend at whatever frame therefore has a resume point right behind it, and a resumed job
    // repeats one frame and not a longer stretch.
    process_save_resume_point(resume_point{});
    return noErr;
  };
  h.qt_vcompress_sequence_frame = frame;
  h.avi_vcompress_sequence_frame = frame;
  auto teardown = []() -> OSErr {
    ++fake().teardowns;
    return noErr;
  };
  h.qt_vcompress_teardown = teardown;
  h.avi_vcompress_teardown = teardown;
  h.qt_acompress_preflight = [](SInt32*) -> OSErr { return noErr; };
  // Fails an item at the start of its sound, later than the preflight does. The failure test uses
  // it to see that the work file is removed again.
  h.qt_audio_in_start = []() -> OSErr {
    return fake().current == fake().fail_audio_start ? OSErr(-108) : OSErr(noErr);
  };
  auto sound_start = []() -> OSErr { return noErr; };
  h.qt_acompress_start = sound_start;
  h.avi_acompress_setup = sound_start;
  // One call stands for one second of sound, so a 2 second source must count 2. The conversion
  // hook and the AVI compression hook share it, which gives both formats the same expected number.
  auto sound_second = []() -> OSErr {
    ++fake().seconds[fake().current];
    return noErr;
  };
  h.audio_convert = sound_second;
  h.avi_acompress_compress = sound_second;
  h.qt_codec_find_component = [](OSType, OSType, OSType) -> OSErr { return noErr; };
  h.stills_write_reset = []() -> OSErr { return noErr; };
  // Counts in written but not in total_written, so a still is visible per source without looking
  // like movie frames to a test that watches the total.
  h.stills_write = [](SInt16) -> OSErr {
    ++fake().written[fake().current];
    return noErr;
  };
  // Settings named "Pal..." make a palette of their own from the frames.
  h.quant_palette_needed = []() -> Boolean {
    return std::strncmp(g_settings.curr_setting_name, "Pal", 3) == 0;
  };
  h.video_preflight = [](uint32_t*) -> OSErr {
    // Uses the same name test as quant_palette_needed above. The two have to agree, or the batch
    // would plan an analysis round that the job does not know of.
    g_vid_job.palette_pass = std::strncmp(g_settings.curr_setting_name, "Pal", 3) == 0;
    return noErr;
  };
  h.video_start = []() -> OSErr { return noErr; };
  // Returns a bare error code and reports nothing itself, so a message in the log must come from
  // the code that called it.
  h.vid_process_1frame_do = []() -> OSErr {
    return fake().current == fake().fail_frame ? OSErr(-1) : OSErr(noErr);
  };
  h.video_close = []() -> OSErr { return noErr; };
  h.vid_disp_buff = []() {};
  h.video_resume_open = []() -> OSErr { return noErr; };
  h.audio_preflight = [](uint32_t*) -> OSErr { return noErr; };
  h.audio_open_input = [](SInt32, SInt32) -> OSErr { return noErr; };
  h.audio_start = []() -> OSErr { return noErr; };
  h.audio_build_filters = []() -> OSErr { return noErr; };
  h.audio_get_filtered = [](int16_t*, SInt32, SInt32) -> OSErr { return noErr; };
  h.audio_dispose_buffers = []() {};
  h.audio_dispose_filters = []() {};
  h.audio_resume_open = []() -> OSErr { return noErr; };
  h.out_video = []() -> Boolean { return 1; };
  h.out_audio = []() -> Boolean { return fake().audio; };
  h.audio_planned = []() -> Boolean { return fake().audio; };
  h.has_visual = []() -> Boolean { return 1; };
  // Reads the field at the time of the call, so a test can set it after the hooks are installed. A
  // negative value stands for a size that could not be found out.
  h.disk_free = [](const char*) -> SInt64 { return fake().free_space; };
}

// The result of the conversion is not checked. SetUp uses this for the batch file before batch_new
// receives the spec, so the path need not name an existing file.
FSSpec spec_of(const std::string& path) {
  FSSpec spec{};
  NativePathNameToFSSpec(path.c_str(), &spec, 0);
  return spec;
}

// Digits become '#', so that time stamps and dates compare.
std::string normalised(const std::string& text) {
  // A whole run of digits becomes one mark: 9:05:33 and 10:15:07 both turn into #:#:#. Counts are
  // lost as well, so "with 3 errors" has to be looked for in the raw text.
  return std::regex_replace(text, std::regex("[0-9]+"), "#");
}

// Each test gets a fresh folder, four settings, an empty batch and an output folder, while the
// frame window is shared by the suite. A test adds items, sets failures in fake(), calls run() and
// then reads the statuses, the counters and the log file.
class BatchRun : public ::testing::Test {
 protected:
  // The frame that the Process window lives in.
  static void SetUpTestSuite() {
    test_qt_app();
    winshell_clear(nullptr);
    ASSERT_EQ(winshell_create_frame(SW_SHOWNORMAL, 0, 0, 800, 600, "Brixel"), 1);
  }
  void SetUp() override {
    test_qt_app();
    responder_clear();
    fake() = fakes{};
    // Takes a copy of the present hooks and replaces one of them, so the others keep working.
    // Message texts are collected for the tests and no dialog waits for a click.
    report_hooks rh = report_get_hooks();
    rh.message_box = [](const char* text, const char*) { messages().push_back(text); };
    report_set_hooks(&rh);
    messages().clear();
    settings_init();
    make_setting("Movie", 1);
    make_setting("Avi", 9);
    make_setting("Still", 101);
    make_setting("Palette", 1);
    process_init();
    // Installed after process_init, so that whatever it puts into the hook table cannot replace
    // the fakes.
    install_fakes();
    batch_init();
    win_process_init();
    batch_path_ = folder_.scratch() + "/Run Batch";
    batch_spec_ = spec_of(batch_path_);
    // A fatal failure here leaves SetUp, and googletest then skips the test body but still runs
    // TearDown.
    ASSERT_EQ(batch_new(&batch_spec_), noErr);
    out_dir_ = folder_.scratch() + "/out";
    // The folder has to be on disk before batch_set_dest is given its spec.
    test_env::run("mkdir -p " + test_env::shell_quote(out_dir_));
    FSSpec dest = spec_of(out_dir_);
    ASSERT_EQ(batch_set_dest(&dest), noErr);
    g_prefs.suspend_on_mouse = 0;
  }
  // The hook table, the report hooks and the scripted answers are global to the test program, so
  // they are put back here; otherwise later suites would run against these fakes.
  void TearDown() override {
    batch_close();
    if (WindowPtr w = win_process_window()) win_process_dispose(w);
    process_hooks_reset();
    report_set_hooks(nullptr);
    responder_clear();
  }

  // Static because the message hook is a lambda without captures and cannot reach the fixture. It
  // outlives a test, so SetUp empties it.
  static std::vector<std::string>& messages() {
    static std::vector<std::string> m;
    return m;
  }

  // Starts from the defaults, so nothing carries over from the setting made before, then edits
  // g_curr_setting and saves it under the name. After SetUp the setting being edited is therefore
  // a copy of the last one made.
  void make_setting(const char* name, UInt8 format) {
    set_curr_deflt();
    g_curr_setting.set_output_format(format);
    g_curr_setting.set_video_codec(FOUR_CC("raw "));
    // Frame rates are held in ten-thousandths: 100000 is 10 frames a second.
    g_curr_setting.set_video_frame_rate(10 * 10000);
    // The rate is 16.16 fixed point, with the 8000 in the upper half. The unsigned constant keeps
    // higher rates such as 44100 from overflowing a signed int when shifted.
    g_curr_setting.set_audio_rate(8000u << 16);
    g_curr_setting.set_file_extension(format == 9 ? ".avi" : format == 101 ? ".jpg" : ".mov");
    if (format == 9) {
      setting_set_enabled(2, 12, 1);
      setting_set_enabled(2, 15, 1);
      g_curr_setting.set_track_mode_video(2);
      g_curr_setting.set_track_mode_audio(2);
    }
    ASSERT_EQ(settings_make_file_spec("", name), 0);
  }

  // The leaf becomes the key for the counters in fake(), so two items in one test need different
  // names.
  void add(const std::string& leaf, const char* setting) {
    std::string path = folder_.scratch() + "/" + leaf;
    test_env::write_file(path, "source");
    FSSpec s = spec_of(path);
    ASSERT_EQ(batch_add(&s, setting, kStatusReady, 0), noErr);
  }

  // Start, then the main loop until the batch stops (or `until` says so).
  void run(const std::function<bool()>& until = nullptr, int limit = 5000) {
    // The answer to the closing message is queued before the start, because that message comes up
    // inside the event loop, where the test has no other chance to answer it.
    responder_script("message", "Finished batch", {1, {}, {}});
    cmd_start();
    loop(until, limit);
  }
  // With a condition given, the loop ends on that alone, so the condition must also cover the end
  // of the batch if it could come first. Returning early leaves the run going, and a second call
  // to loop() carries it on. The limit turns a run that hangs into a failure.
  void loop(const std::function<bool()>& until = nullptr, int limit = 5000) {
    for (int i = 0; i < limit; ++i) {
      if (until && until()) return;
      // Both are needed: the batch can be stopped while the engine is still closing its last job,
      // and files and statuses are settled after that.
      if (!until && g_batch.state == kBatchStopped && process_get_state() == kProcessIdle) return;
      app_eventloop();
    }
    FAIL() << "the batch did not stop";
  }

  std::vector<SInt16> statuses() {
    std::vector<SInt16> s;
    for (SInt16 i = 0; i < g_batch.count; ++i) {
      batch_entry e{};
      batch_get_entry(i, &e);
      s.push_back(e.status());
    }
    return s;
  }
  batch_entry entry(SInt16 n) {
    batch_entry e{};
    batch_get_entry(n, &e);
    return e;
  }
  // Log lines end in a carriage return. Text after the last one is dropped, so an unfinished line
  // does not appear.
  std::vector<std::string> log_lines() {
    std::string log = test_env::read_file(batch_path_);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < log.size(); ++i)
      if (log[i] == '\r') {
        lines.push_back(normalised(log.substr(start, i - start)));
        start = i + 1;
      }
    return lines;
  }
  std::string log_text() { return test_env::read_file(batch_path_); }
  bool logged(const std::string& text) { return log_text().find(text) != std::string::npos; }
  // Searches the raw log, digits included. It counts occurrences rather than lines and moves on by
  // one character after a match.
  size_t log_count(const std::string& text) {
    std::string log = log_text();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  // A member, so it is destroyed after TearDown, which still has to close the batch file stored in
  // it.
  test_env::ProgramFolder folder_;
  std::string batch_path_, out_dir_;
  FSSpec batch_spec_{};
};

TEST_F(BatchRun, EveryItemRunsInOrderAndIsDone) {
  add("a.mov", "Movie");
  add("b.mov", "Movie");
  add("c.mov", "Avi");
  run();
  EXPECT_EQ(statuses(), (std::vector<SInt16>{kStatusDone, kStatusDone, kStatusDone}))
      << entry(0).error() << " " << (messages().empty() ? "" : messages().back());
  for (const char* s : {"a.mov", "b.mov", "c.mov"}) {
    EXPECT_EQ(fake().written[s], kFrames) << s;
    EXPECT_EQ(fake().seconds[s], 2) << s;
  }
  EXPECT_EQ(g_batch.error_count, 0);
  EXPECT_TRUE(test_env::exists(out_dir_ + "/a.mov")) << "finished under its final name";
  EXPECT_FALSE(test_env::exists(out_dir_ + "/a_Work.mov"));
  EXPECT_EQ(log_count("Compression complete."), 3u);
  EXPECT_TRUE(logged("Finished batch compression (with 0 errors)"));
  // The statistics of an item: 20 frames of 1000 bytes.
  EXPECT_EQ(log_count("Avg. total data rate: "), 3u);
  EXPECT_EQ(log_count("Compressing 1 frame= "), 3u);

  std::vector<std::string> lines = log_lines();
  auto at = [&](const std::string& line) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i] == line) return int(i);
    return -1;
  };
  // The prefix is 31 characters long, so the substring is the time from the fourth log line. The
  // search succeeds if some line consists of this prefix and that time, which ties the wording
  // down without knowing the clock.
  int begin = at("Beginning batch compression at " + normalised(lines[3].substr(31)));
  ASSERT_GE(begin, 0) << log_text();
  std::string folder = "Saving movies in folder 'out', on volume '/'.";
  EXPECT_EQ(lines[size_t(begin) + 1], folder);
  // The first item's lines in order, each time-stamped.
  std::vector<std::string> first;
  // The search respects case, so "Saving movies in folder" is not picked up by "Movie". Lines of
  // later items are collected too, but the log is in time order, so the first three belong to
  // a.mov.
  for (const std::string& l : lines)
    if (l.find("a.mov") != std::string::npos || l.find("Movie") != std::string::npos ||
        l.find("Compression complete") != std::string::npos)
      first.push_back(l);
  ASSERT_GE(first.size(), 3u) << log_text();
  EXPECT_NE(first[0].find("Opening movie 'a.mov'"), std::string::npos) << first[0];
  EXPECT_NE(first[1].find("Compressing with 'Movie' settings."), std::string::npos) << first[1];
  EXPECT_NE(first[2].find("Compression complete."), std::string::npos) << first[2];
}

// The statistics are written once the engine is idle again; they give the job's
// real speed, not the idle engine's 0. The filter chain's time counts as Filter.
TEST_F(BatchRun, ItemStatisticsGiveTheJobsSpeed) {
  static UInt32 clock = 0;
  perform_set_clock([]() -> UInt32 { return clock += 120; });
  add("a.mov", "Movie");
  add("b.mov", "Movie");
  run();
  // Put back before the first ASSERT, which would leave the test on failure and let later tests
  // run on this clock.
  perform_set_clock(nullptr);
  ASSERT_EQ(statuses(), (std::vector<SInt16>{kStatusDone, kStatusDone}));
  // One line per item, and none of them may show a speed of 0. The fake clock moves 120 ticks at
  // each reading, so no measured span can be empty.
  EXPECT_EQ(log_count("Compressing 1 frame= "), 2u);
  EXPECT_EQ(log_count("1 min= 0s"), 0u) << log_text();
  EXPECT_GT(g_progress.categories[kPerfFilter].ticks, 0) << "the filter chain's time is its own";
}

TEST_F(BatchRun, FailuresMarkTheirItemAndTheRunGoesOn) {
  add("a.mov", "Movie");
  add("bad_preflight.mov", "Movie");
  add("bad_write.mov", "Movie");
  add("bad_sound.mov", "Movie");
  add("d.mov", "Movie");
  // The three bad items fail at different stages: before the first frame, at the seventh frame and
  // at the start of the sound. Good items stand before and after them, so an error that leaks into
  // the next item would show.
  fake().fail_preflight = "bad_preflight.mov";
  fake().fail_write = "bad_write.mov";
  fake().fail_write_at = 7;
  fake().fail_audio_start = "bad_sound.mov";
  run();
  EXPECT_EQ(statuses(), (std::vector<SInt16>{kStatusDone, kStatusError, kStatusError,
                                             kStatusError, kStatusDone}));
  EXPECT_EQ(g_batch.error_count, 3);
  EXPECT_EQ(fake().written["bad_preflight.mov"], 0);
  EXPECT_EQ(fake().written["bad_write.mov"], 7) << "ends at the failing frame";
  EXPECT_EQ(fake().written["d.mov"], kFrames) << "an earlier error does not end the next item";
  EXPECT_TRUE(logged("Cannot begin compression."));
  // Three items fail but one line is expected, unlike the error count, which takes in failures
  // before compression as well.
  EXPECT_EQ(log_count("Compression aborted."), 1u);
  EXPECT_TRUE(logged("Finished batch compression (with 3 errors)"));
  // The item whose sound would not start leaves no half-made work file.
  EXPECT_FALSE(test_env::exists(out_dir_ + "/bad_sound_Work.mov"));
  EXPECT_FALSE(test_env::exists(out_dir_ + "/bad_sound.mov"));
  EXPECT_EQ(process_get_state(), kProcessIdle);
}

TEST_F(BatchRun, SuspendKeepsTheItemAndResumeFinishesIt) {
  add("a.mov", "Movie");
  add("b.mov", "Movie");
  // Stops turning the loop in the middle of a.mov, with at least 5 of its 20 frames written. The
  // job is still open, so the suspend below meets a running engine.
  run([] { return fake().written["a.mov"] >= 5; });
  cmd_suspend();
  loop();
  EXPECT_EQ(statuses(), (std::vector<SInt16>{kStatusSuspended, kStatusReady}));
  EXPECT_EQ(g_batch.state, kBatchStopped);
  EXPECT_EQ(log_count("Compression suspended."), 2u) << "the close's line and the suspend's";
  EXPECT_TRUE(logged("Suspended batch compression at "));
  EXPECT_TRUE(test_env::exists(out_dir_ + "/a_Susp.mov"));
  Handle block = nullptr;
  ASSERT_EQ(batch_get_resume_block(0, &block), noErr) << "the resume block is kept";
  // batch_get_resume_block hands over a handle that the caller has to release. The test needs to
  // know that it exists, not what is in it.
  DisposeHandle(block);

  g_batch.state = kBatchStopped;
  // The counters in fake() are not reset between the two starts, so the total below covers both
  // parts of the job.
  run();
  EXPECT_EQ(statuses(), (std::vector<SInt16>{kStatusDone, kStatusDone}));
  EXPECT_TRUE(logged("Resuming compression with 'Movie' settings.")) << log_text();
  // The fake output rewinds to the last key frame, which is compressed again; the
  // rest follow it once.
  EXPECT_EQ(fake().written["a.mov"], kFrames + 1);
  EXPECT_TRUE(test_env::exists(out_dir_ + "/a.mov"));
}

TEST_F(BatchRun, StoppingAnotherFormatCannotBeResumed) {
  add("a.avi", "Avi");
  add("b.avi", "Avi");
  run([] { return fake().written["a.avi"] >= 3; });
  cmd_suspend();
  loop();
  EXPECT_EQ(statuses(), (std::vector<SInt16>{kStatusSuspended, kStatusReady}));
  EXPECT_EQ(log_count("Compression stopped."), 2u);
  Handle block = nullptr;
  EXPECT_NE(batch_get_resume_block(0, &block), noErr) << "a stopped item keeps no resume block";

  // Without a resume block the second start cannot continue the first item. It ends in Error with
  // its own code, and the run still goes on to b.avi.
  run();
  EXPECT_EQ(statuses(), (std::vector<SInt16>{kStatusError, kStatusDone}));
  EXPECT_EQ(entry(0).error(), kErrCannotResume);
}

TEST_F(BatchRun, LowDiskSpaceEndsTheRunAndSaysWhy) {
  add("a.mov", "Movie");
  add("b.mov", "Movie");
  // 1000 bytes is below the 1 MB limit. The first item is already open when the shortage is
  // noticed, so it ends as suspended, and the second keeps its Ready status.
  fake().free_space = 1000;
  run();
  EXPECT_EQ(statuses(), (std::vector<SInt16>{kStatusSuspended, kStatusReady}));
  EXPECT_EQ(g_batch.state, kBatchStopped);
  EXPECT_TRUE(logged("less than 1MB left on the")) << log_text();
  EXPECT_EQ(fake().written["b.mov"], 0);
}

TEST_F(BatchRun, AnUnknownFreeSpaceIsReportedOnceAndTheRunGoesOn) {
  add("a.mov", "Movie");
  add("b.mov", "Movie");
  fake().free_space = -1;
  run();
  EXPECT_EQ(statuses(), (std::vector<SInt16>{kStatusDone, kStatusDone}));
  // Two items of 20 frames each give two lines, so the warning must not be repeated at later looks
  // at the disk within an item.
  EXPECT_EQ(log_count("Cannot find out how much space is left on the output drive."), 2u)
      << "once per item";
}

TEST_F(BatchRun, ReorderingDuringTheRunKeepsEachResultOnItsItem) {
  add("a.mov", "Movie");
  add("b.mov", "Movie");
  add("c.mov", "Movie");
  run([] { return fake().written["a.mov"] >= 3; });
  // Sorting the list moves the running item to the end.
  batch_entry a = entry(0), c = entry(2);
  // Both entries were copied before this first write, since it overwrites the place of a.mov. The
  // list now reads c, b, a with the running item at position 2, and the result must follow the
  // item and not its old position 0.
  ASSERT_EQ(batch_put_entry(0, &c), noErr);
  ASSERT_EQ(batch_put_entry(2, &a), noErr);
  batch_remove(2);
  EXPECT_EQ(g_batch.count, 3) << "the running item cannot be removed";
  loop();
  EXPECT_EQ(fspath_leaf(entry(2).file_name()), "a.mov");
  EXPECT_EQ(entry(2).status(), kStatusDone);
  EXPECT_EQ(fake().written["a.mov"], kFrames);
  // The run goes on after the running item's new place; what was sorted in front of
  // it waits for the next Start, untouched.
  EXPECT_EQ(fspath_leaf(entry(0).file_name()), "c.mov");
  EXPECT_EQ(entry(0).status(), kStatusReady);
  // The second start picks up c.mov and b.mov, which lay in front of the running item when the
  // first run ended at the end of the list.
  run();
  EXPECT_EQ(statuses(), (std::vector<SInt16>{kStatusDone, kStatusDone, kStatusDone}));
}

TEST_F(BatchRun, TheRunningJobEndsWithTheSettingItStartedWith) {
  add("a.mov", "Movie");
  add("b.avi", "Avi");
  run([] { return fake().written["a.mov"] >= 3; });
  // The setting being edited changes format while the movie job runs.
  g_curr_setting.set_output_format(9);
  cmd_suspend();
  loop();
  EXPECT_EQ(entry(0).status(), kStatusSuspended);
  // The wording tells the formats apart: a job treated as AVI would log "Compression stopped." and
  // keep no resume block.
  EXPECT_EQ(log_count("Compression suspended."), 2u) << "still a QuickTime movie job";
  Handle block = nullptr;
  ASSERT_EQ(batch_get_resume_block(0, &block), noErr);
  DisposeHandle(block);
}

TEST_F(BatchRun, StartRefusesAnItemWithoutSetting) {
  add("a.mov", "Movie");
  add("b.mov", "");
  FSSpec s = spec_of(folder_.scratch() + "/b.mov");
  (void)s;
  batch_set_status(1, kStatusNoSetting, 0);
  // Called directly and not through run(), because the refusal happens within the command and the
  // event loop has nothing to do.
  cmd_start();
  EXPECT_EQ(g_batch.state, kBatchStopped);
  ASSERT_FALSE(messages().empty());
  EXPECT_NE(messages().back().find("do not yet have settings selected"), std::string::npos);
  EXPECT_FALSE(logged("Beginning batch compression")) << "nothing logged before the check";
}

TEST_F(BatchRun, StartRefusesABatchThatIsAllDone) {
  add("a.mov", "Movie");
  add("b.mov", "Movie");
  batch_set_status(0, kStatusDone, 0);
  batch_set_status(1, kStatusDone, 0);
  // The question about processed items is answered through the script, so it has to be queued
  // before cmd_start asks it.
  responder_script("message", "already been processed", {1, {}, {}});
  cmd_start();
  EXPECT_EQ(g_batch.state, kBatchStopped);
  EXPECT_FALSE(logged("Beginning batch compression"));
}

TEST_F(BatchRun, SharedPaletteItemsRunInTwoRoundsBeforeTheRest) {
  add("p1.mov", "Palette");
  add("plain.mov", "Movie");
  add("p2.mov", "Palette");
  std::vector<std::string> order;
  std::vector<std::vector<SInt16>> seen;
  int last_total = 0;
  // The items in the order their frames arrive, with the statuses at each change.
  run([&] {
    // Evaluated before each turn of the loop. A source is noted when the number of written frames
    // has changed, so items being analysed, which write nothing, leave no trace in the order.
    if (fake().total_written != last_total || g_batch.state == kBatchStopped) {
      last_total = fake().total_written;
      std::string now = fake().current;
      // The name is empty between two sources, and the frames of one item follow one another, so
      // just a change to another open source adds an entry.
      if (!now.empty() && (order.empty() || order.back() != now)) {
        order.push_back(now);
        seen.push_back(statuses());
      }
    }
    // Repeats the loop's own end condition, which is not consulted once a condition is passed in.
    return g_batch.state == kBatchStopped && process_get_state() == kProcessIdle;
  });
  EXPECT_EQ(statuses(), (std::vector<SInt16>{kStatusDone, kStatusDone, kStatusDone}));
  // Round 1 analyses without writing, so only rounds 2 and 0 write frames.
  EXPECT_EQ(order, (std::vector<std::string>{"p1.mov", "p2.mov", "plain.mov"}));
  ASSERT_EQ(seen.size(), 3u);
  // Index 0 is the moment p1.mov was first seen writing and index 2 is p2.mov in the list, so the
  // second palette item had already been analysed by then.
  EXPECT_EQ(seen[0][2], kStatusAnalyzed) << "both analysed before round 2 starts";
  EXPECT_EQ(fake().written["p1.mov"], kFrames);
  EXPECT_EQ(fake().written["plain.mov"], kFrames);
  EXPECT_EQ(log_count("Analysis complete."), 2u);
  EXPECT_EQ(log_count("Compression complete."), 3u);
}

TEST_F(BatchRun, AStillItemFinishesWithinItsStart) {
  add("a.mov", "Movie");
  add("shot.mov", "Still");
  add("b.mov", "Movie");
  run();
  EXPECT_EQ(statuses(), (std::vector<SInt16>{kStatusDone, kStatusDone, kStatusDone}));
  // A still writes one picture where a movie writes 20 frames. The movie after it shows that the
  // batch moves on from an item that is over within its own start.
  EXPECT_EQ(fake().written["shot.mov"], 1);
  EXPECT_EQ(fake().written["b.mov"], kFrames);
}

// The frame step of a still hands back codes it has not reported; the item must
// not end in Error with nothing said.
TEST_F(BatchRun, AStillWhoseFrameFailsIsReported) {
  add("shot.mov", "Still");
  add("b.mov", "Movie");
  fake().fail_frame = "shot.mov";
  run();
  EXPECT_EQ(statuses(), (std::vector<SInt16>{kStatusError, kStatusDone}));
  // The frame step failed before the picture was written, so the stills hook was not reached.
  EXPECT_EQ(fake().written["shot.mov"], 0);
  // Two items: the error goes to the batch log rather than a dialog.
  EXPECT_TRUE(logged("Error processing video frame"));
}

TEST_F(BatchRun, ASingleItemEndsWithItsOwnStatusLine) {
  add("a.mov", "Movie");
  fake().fail_write = "a.mov";
  fake().fail_write_at = 2;
  // One output: the save dialog names it.
  responder_script("save", "", {1, out_dir_ + "/a.mov", {}});
  run();
  EXPECT_EQ(statuses(), (std::vector<SInt16>{kStatusError}));
  EXPECT_EQ(g_batch.state, kBatchStopped);
  // The log must not contain the closing summary that batches of several items get.
  EXPECT_FALSE(logged("Finished batch compression")) << "no summary for a single output";
}

}  // namespace
