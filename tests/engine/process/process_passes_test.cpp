// The pass list each kind of job plans, and the compression dispatch's arithmetic.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/batch.h"
#include "engine/compress.h"
#include "engine/media.h"
#include "engine/perform.h"
#include "engine/process.h"
#include "engine/process_hooks.h"
#include "processing/audio/audio.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/prefs.h"
#include "shell/report.h"

namespace {

// The hooks below are lambdas without captures, so a test steers their answers through these
// globals, which they read at the time of the call. Passes counts on g_video being true and does
// not set it itself.
bool g_video = true;
bool g_audio_out = false;
bool g_palette_needed = false;

// One job and the plan expected for it. The fields up to avi_audio are inputs to
// process_build_passes, and passes holds the pass kinds in the order they must be listed.
struct PassCase {
  const char* name;
  SInt16 format;
  OSType export_subtype;
  bool audio;
  bool normalise;      // volume mode 2 with panel (8,20) on
  bool analysis_mode;  // panel (5,18) on, comp_mode 4
  bool palette_pass;
  UInt8 palette_round;
  bool palette_needed;
  // AVI track panels: (2,12) video, (2,15) audio; 0 off, else the track mode.
  UInt8 avi_video, avi_audio;
  std::vector<SInt16> passes;
  // Where pass_index must stand after planning. It is 1 only for normalised sound, whose list
  // opens with kind 1 while kind 4 is already the current pass.
  SInt16 first_index;
};

class Passes : public ::testing::TestWithParam<PassCase> {
 protected:
  // Each case starts from the default setting with the panels registered, so a row only has to
  // name what differs from a plain job.
  void SetUp() override {
    process_init();
    g_process_hooks.out_video = []() -> Boolean { return g_video; };
    g_process_hooks.out_audio = []() -> Boolean { return g_audio_out; };
    g_process_hooks.quant_palette_needed = []() -> Boolean { return g_palette_needed; };
    panel_list_register_all();
    set_curr_deflt();
  }
  void TearDown() override { process_hooks_reset(); }
};

// The edited setting is filled in first and then copied to the processing setting and the job's
// setting, so that the planner finds the same values in whichever it reads. The copies have to
// stay below the last setter on s.
TEST_P(Passes, PlanTheJob) {
  const PassCase& c = GetParam();
  setting_record& s = g_curr_setting;
  s.set_output_format(UInt8(c.format));
  s.set_export_subtype(c.export_subtype);
  s.set_export_manufacturer(c.export_subtype == FOUR_CC("Mp3 ") ? FOUR_CC("soun") : 0);
  s.set_volume_mode(c.normalise ? 2 : 0);
  setting_set_enabled(8, 20, c.normalise);
  setting_set_enabled(5, 18, c.analysis_mode);
  s.set_comp_mode(c.analysis_mode ? 4 : 0);
  setting_set_enabled(2, 12, c.avi_video != 0);
  setting_set_enabled(2, 15, c.avi_audio != 0);
  s.set_track_mode_video(c.avi_video);
  s.set_track_mode_audio(c.avi_audio);
  g_proc_setting = s;
  g_process.job_setting = s;
  g_audio_out = c.audio;
  g_palette_needed = c.palette_needed;
  g_process.palette_pass = c.palette_pass;
  g_batch.palette_round = c.palette_round;

  process_build_passes();

  std::vector<SInt16> got;
  for (int i = 0; i < g_process.pass_count; ++i) got.push_back(g_process.passes[i].kind);
  EXPECT_EQ(got, c.passes) << c.name;
  EXPECT_EQ(g_process.pass_index, c.first_index) << c.name;
  // A fatal check, because the next line compares the kind of the current pass and an empty list
  // has none.
  ASSERT_GT(g_process.pass_count, 0) << c.name << ": the list always names the current pass";
  EXPECT_EQ(g_process.pass_kind, c.passes[c.first_index]) << c.name;
  // The fixture does not reset the palette round, so it is put back here for the tests that
  // follow.
  g_batch.palette_round = 0;
}

constexpr OSType kMp3 = FOUR_CC("Mp3 ");
constexpr OSType kFlc = FOUR_CC("FLC ");
constexpr OSType kGrex = FOUR_CC("grex");

// The order within a list is fixed: the palette pass (2) comes before the analysis pass (3), and
// both before compression (4). In palette round 2 the pass is planned only when no palette of its
// own is needed. For AVI, track mode 1 asks for the copying pass (6) and mode 2 for compression,
// so one track of each gives 4, 6.
INSTANTIATE_TEST_SUITE_P(
    Examples, Passes,
    ::testing::Values(
        PassCase{"QuickTime movie, basic", 1, 0, false, false, false, false, 0, false, 0, 0,
                 {4, 5}, 0},
        PassCase{"normalised sound", 1, 0, true, true, false, false, 0, false, 0, 0, {1, 4, 5}, 1},
        PassCase{"normalising without sound", 1, 0, false, true, false, false, 0, false, 0, 0,
                 {4, 5}, 0},
        PassCase{"compression mode 4", 1, 0, false, false, true, false, 0, false, 0, 0,
                 {3, 4, 5}, 0},
        PassCase{"shared palette, round 1", 1, 0, false, false, false, true, 1, true, 0, 0,
                 {2, 4, 5}, 0},
        PassCase{"shared palette, round 1, mode 4", 1, 0, false, false, true, true, 1, true, 0, 0,
                 {2, 3, 4, 5}, 0},
        PassCase{"palette from the shared one", 1, 0, false, false, false, true, 2, false, 0, 0,
                 {2, 4, 5}, 0},
        PassCase{"own palette in round 2", 1, 0, false, false, false, true, 2, true, 0, 0,
                 {4, 5}, 0},
        PassCase{"MP3 export", 6, kMp3, true, false, false, false, 0, false, 0, 0, {4, 6}, 0},
        PassCase{"FLC export", 6, kFlc, false, false, false, false, 0, false, 0, 0, {3, 4}, 0},
        PassCase{"graphics export", 6, kGrex, false, false, false, false, 0, false, 0, 0, {3, 4},
                 0},
        PassCase{"AVI, tracks processed", 9, 0, false, false, false, false, 0, false, 2, 2, {4},
                 0},
        PassCase{"AVI, tracks only copied", 9, 0, false, false, false, false, 0, false, 1, 1,
                 {6}, 0},
        PassCase{"AVI, one copied one processed", 9, 0, false, false, false, false, 0, false, 1,
                 2, {4, 6}, 0},
        // Neither exactly copied nor processed: the job still runs its compression
        // pass, and the list says so.
        PassCase{"AVI, neither", 9, 0, false, false, false, false, 0, false, 3, 3, {4}, 0},
        PassCase{"AIFF", 201, 0, true, false, false, false, 0, false, 0, 0, {4}, 0}),
    [](const ::testing::TestParamInfo<PassCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter name, so "MP3
      // export" becomes "MP3_export". Names must also stay distinct after the replacement. The
      // cast is needed because isalnum is undefined for negative char values.
      std::string n = info.param.name;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// --- waiting for the mouse to rest ---

UInt32 g_now = 1000;

// Gives the engine a one-pass plan and a clock read from g_now, so a test decides how long the
// mouse has rested. TearDown returns the engine to idle, since a case may leave it running or
// waiting.
class Idle : public ::testing::Test {
 protected:
  void SetUp() override {
    process_init();
    g_process_hooks.ticks = []() -> UInt32 { return g_now; };
    g_prefs.suspend_on_mouse = 0;
    g_process.pass_count = 1;
    g_process.pass_index = 0;
    g_process.pass_kind = kPassCompress;
  }
  void TearDown() override {
    process_hooks_reset();
    g_process.state = kProcessIdle;
  }
};

// The rest must be strictly longer than 120 ticks: 1120 - 1000 is still waiting, 1121 - 1000
// starts the job. process_rest_ends_by is asked before process_idle, because the latter may change
// the state that the answer depends on.
TEST_F(Idle, AWaitingJobStartsOnceTheMouseHasRested) {
  struct Case {
    UInt32 last_move;
    UInt32 now;
    SInt16 expect;
  } cases[] = {
      {0, 1000, kProcessRunning},      // a batch item starts at once
      {1000, 1000, kProcessWaiting},   // just moved
      {1000, 1120, kProcessWaiting},   // 120 ticks is not yet more than 120
      {1000, 1121, kProcessRunning},
  };
  for (const Case& c : cases) {
    // Set anew for each case, as the case before ends idle and process_idle would then have no
    // waiting job to start.
    g_process.state = kProcessWaiting;
    g_process.last_move_tick = c.last_move;
    g_now = c.now;
    // The event loop's question (how long it may sleep) has the same answer.
    EXPECT_EQ(process_rest_ends_by(c.now), c.expect == kProcessRunning) << c.last_move << " at " << c.now;
    process_idle();
    EXPECT_EQ(g_process.state, c.expect) << c.last_move << " at " << c.now;
    // Running or idle, no rest is waited for, however late.
    if (g_process.state == kProcessRunning) EXPECT_FALSE(process_rest_ends_by(c.now + 1000));
    g_process.state = kProcessIdle;
    EXPECT_FALSE(process_rest_ends_by(c.now + 1000));
  }
}

// With two passes, index 2 is one past the end, and the progress must not land in the last entry
// or behind it. At index 1 the same call fills both the pass's own entry and the overall
// g_progress.
TEST_F(Idle, ProgressOutsideThePassListIsIgnored) {
  g_process.pass_count = 2;
  g_process.passes[0] = pass_entry{4, 0, 0};
  g_process.passes[1] = pass_entry{5, 0, 0};
  g_process.pass_index = 2;
  process_set_progress(100, 50, 0);
  EXPECT_EQ(g_process.passes[1].done, 0);
  g_process.pass_index = 1;
  process_set_progress(100, 50, 0);
  EXPECT_EQ(g_process.passes[1].total, 100);
  EXPECT_EQ(g_process.passes[1].done, 50);
  EXPECT_EQ(g_progress.done, 50);
}

// --- compression dispatch ---

class Dispatch : public ::testing::Test {
 protected:
  // The preflights are replaced by ones that succeed and leave their counts alone, so what
  // comp_preflight returns here is its own decision. Video and sound both start switched off, and
  // a test turns on what it needs.
  void SetUp() override {
    process_init();
    set_curr_deflt();
    g_process_hooks.out_video = []() -> Boolean { return g_video; };
    g_process_hooks.out_audio = []() -> Boolean { return g_audio_out; };
    g_process_hooks.video_preflight = [](uint32_t*) -> OSErr { return 0; };
    g_process_hooks.audio_preflight = [](uint32_t*) -> OSErr { return 0; };
    g_process_hooks.qt_cdcs_vid_preflight = [](SInt32*) -> OSErr { return 0; };
    g_process_hooks.qt_acompress_preflight = [](SInt32*) -> OSErr { return 0; };
    // Starts from the hooks already installed, so that only the message box is replaced.
    report_hooks h = report_get_hooks();
    h.message_box = [](const char* text, const char*) { messages().push_back(text); };
    report_set_hooks(&h);
    messages().clear();
    g_video = false;
    g_audio_out = false;
  }
  // g_video goes back to true because the Passes tests rely on that value.
  void TearDown() override {
    process_hooks_reset();
    report_set_hooks(nullptr);
    g_video = true;
  }
  // Static, because the message hook has no captures and no fixture object to reach. SetUp empties
  // it, so a test sees only its own messages.
  static std::vector<std::string>& messages() {
    static std::vector<std::string> m;
    return m;
  }
};

// Unit 3 counts megabytes, so the limit is 10 * 1048576 = 10485760 bytes. Spread over 60 seconds
// that is 174762 whole bytes per second, all of it for video since there is no sound to subtract.
// The change is made in the processing setting only, so a later job starts from the limit as the
// user entered it.
TEST_F(Dispatch, ASizeLimitWithoutSoundBecomesTheVideoRate) {
  // 60 s of source without sound, a 10 MB limit.
  g_time.movie_in_timescale = 600;
  g_time.movie_in_duration = 600 * 60;
  g_curr_setting.set_output_format(1);
  g_curr_setting.set_size_limit_unit(3);
  g_curr_setting.set_size_limit(10);
  g_proc_setting = g_curr_setting;
  g_process_hooks.audio_preflight = [](uint32_t*) -> OSErr { return 0; };
  g_audio_out = false;
  SInt32 bytes = 0;
  ASSERT_EQ(comp_preflight(&bytes), 0);
  EXPECT_EQ(g_proc_setting.video_data_rate(), 10485760u / 60);
  EXPECT_EQ(g_proc_setting.size_limit_unit(), 1);
  EXPECT_EQ(g_curr_setting.size_limit_unit(), 3) << "the edited setting keeps its limit";
}

// A limit of 0 over 60 seconds leaves the video no bytes at all. The error code tells the caller
// that the user has already been shown a message.
TEST_F(Dispatch, ALimitLeavingNothingForVideoIsRefused) {
  g_time.movie_in_timescale = 600;
  g_time.movie_in_duration = 600 * 60;
  g_curr_setting.set_output_format(1);
  g_curr_setting.set_size_limit_unit(2);
  g_curr_setting.set_size_limit(0);
  g_curr_setting.set_video_data_rate(5000);
  g_proc_setting = g_curr_setting;
  SInt32 bytes = 0;
  EXPECT_EQ(comp_preflight(&bytes), kErrAlreadyReported);
  // Has to be fatal: calling back() on an empty vector is undefined.
  ASSERT_FALSE(messages().empty());
  EXPECT_NE(messages().back().find("The audio track alone will be bigger"), std::string::npos);
  EXPECT_EQ(g_proc_setting.video_data_rate(), 5000u) << "the refused limit changes nothing";
}

// The sound compressor's preflight comes before the audio preflight settles whether
// the job writes sound: it must follow this job's sound, not the job before's.
TEST_F(Dispatch, TheSoundCompressorPreflightFollowsThisJobsSound) {
  // Static, so that the lambdas below can use them without a capture.
  static bool planned = false;
  static int preflights = 0;
  g_process_hooks.audio_planned = []() -> Boolean { return planned; };
  g_process_hooks.qt_acompress_preflight = [](SInt32*) -> OSErr {
    ++preflights;
    return 0;
  };
  // g_audio_out is what out_audio answers, here left over from the job before, while planned is
  // the answer for this job. Going by the stale one would count 0 in the first row and 1 in the
  // second. The last two rows, where both agree, could not tell them apart.
  const struct {
    bool previous_job_had_sound, this_job_has_sound;
    int preflights;
  } cases[] = {{false, true, 1}, {true, false, 0}, {true, true, 1}, {false, false, 0}};
  for (const auto& c : cases) {
    g_curr_setting.set_output_format(1);
    g_proc_setting = g_curr_setting;
    g_audio_out = c.previous_job_had_sound;
    planned = c.this_job_has_sound;
    preflights = 0;
    SInt32 bytes = 0;
    ASSERT_EQ(comp_preflight(&bytes), 0);
    EXPECT_EQ(preflights, c.preflights) << "previous job's sound " << c.previous_job_had_sound << ", this job's "
                                        << c.this_job_has_sound;
  }
}

// The format overrules the codec picked in the setting: cvid goes in, jpeg comes out, and the
// codec maker is set along with it.
TEST_F(Dispatch, AJpegStillAlwaysUsesTheJpegCodec) {
  g_curr_setting.set_output_format(101);
  g_curr_setting.set_video_codec(FOUR_CC("cvid"));
  g_proc_setting = g_curr_setting;
  SInt32 bytes = 0;
  ASSERT_EQ(comp_preflight(&bytes), 0);
  EXPECT_EQ(g_proc_setting.video_codec(), FOUR_CC("jpeg"));
  EXPECT_EQ(g_proc_setting.video_codec_maker(), FOUR_CC("appl"));
}

// The duration is timescale * 10000 / rate, 60 for 10 fps at 600. An unknown rate of 0 gives a
// hundredth of the timescale, 6 at 600, where media_frame_duration would count 30 fps and give 20.
// At 1000 fps a frame would be 0.6 units and at a timescale of 50 the hundredth is 0.5; both come
// out as 1, since a frame of duration 0 would take no time.
TEST_F(Dispatch, FrameDurationFollowsTheRate) {
  struct Case {
    SInt32 rate_dec4;
    SInt32 timescale;
    SInt32 expect;
  } cases[] = {{0, 600, 6}, {10 * 10000, 600, 60}, {29970 * 10, 600, 20}, {0, 50, 1},
               {1000 * 10000, 600, 1}};
  g_video = true;
  g_process_hooks.qt_vcompress_sequence_frame = [](SInt32* bytes) -> OSErr {
    *bytes = 100;
    return 0;
  };
  for (const Case& c : cases) {
    g_curr_setting.set_output_format(1);
    g_curr_setting.set_video_frame_rate(c.rate_dec4);
    g_proc_setting = g_curr_setting;
    g_time.out.timescale = c.timescale;
    ASSERT_EQ(comp_video_frame(), 0);
    EXPECT_EQ(g_time.out.frame_duration, c.expect) << c.rate_dec4 << " at " << c.timescale;
  }
}

TEST_F(Dispatch, StatisticsSurviveAnEmptyMovie) {
  // No duration, no total: the rate is 0, never a division by zero.
  g_video = true;
  // Clearing both records makes the timescale zero as well as the durations. The 500 bytes of the
  // frame must still be counted, even though no rate can be worked out from them.
  g_progress = progress_record{};
  g_time = time_record{};
  g_curr_setting.set_output_format(1);
  g_proc_setting = g_curr_setting;
  g_process_hooks.qt_vcompress_sequence_frame = [](SInt32* bytes) -> OSErr {
    *bytes = 500;
    return 0;
  };
  ASSERT_EQ(comp_video_frame(), 0);
  EXPECT_EQ(g_progress.video_bytes, 500);
  EXPECT_EQ(g_progress.data_rate, 0);
}

// The answer depends on format and codec together. In format 1 cvid needs multiples of 4 and jpeg
// does not; format 2 needs them even with jpeg; format 9 does not, even with cvid. The settings
// are changed in copies, so g_curr_setting keeps its values.
TEST_F(Dispatch, TheFrameSizeQuestionOnlyForCodecsThatNeedIt) {
  EXPECT_EQ(comp_size_multiple([] {
              setting_record s = g_curr_setting;
              s.set_output_format(1);
              s.set_video_codec(FOUR_CC("cvid"));
              return s;
            }()),
            4);
  setting_record s = g_curr_setting;
  s.set_output_format(1);
  s.set_video_codec(FOUR_CC("jpeg"));
  EXPECT_EQ(comp_size_multiple(s), 1);
  s.set_output_format(2);
  EXPECT_EQ(comp_size_multiple(s), 4);
  s.set_output_format(9);
  s.set_video_codec(FOUR_CC("cvid"));
  EXPECT_EQ(comp_size_multiple(s), 1);
}

TEST_F(Dispatch, EachFormatReachesItsOwnCompressor) {
  // Static for the lambdas' sake, which also means it outlives a run of the test and has to be
  // emptied first.
  static std::vector<std::string> calls;
  calls.clear();
  g_video = true;
  g_audio_out = true;
  auto& h = g_process_hooks;
  h.qt_vcompress_setup = [](GWorldPtr) -> OSErr { calls.push_back("qt setup"); return 0; };
  h.avi_vcompress_setup = [](GWorldPtr) -> OSErr { calls.push_back("avi setup"); return 0; };
  h.comp_RM_video_start = [](GWorldPtr) -> OSErr { calls.push_back("rm setup"); return 0; };
  h.qt_acompress_start = []() -> OSErr { calls.push_back("qt sound"); return 0; };
  h.avi_acompress_setup = []() -> OSErr { calls.push_back("avi sound"); return 0; };
  h.comp_RM_audio_start = []() -> OSErr { calls.push_back("rm sound"); return 0; };
  // Video and sound are both on throughout, so a missing call comes from the format: 201 starts no
  // video, 106 no sound, and 102 and 6 neither. A format with nothing to start still returns 0 and
  // not an error.
  struct Case {
    SInt16 format;
    std::vector<std::string> expect;
  } cases[] = {{1, {"qt setup", "qt sound"}}, {9, {"avi setup", "avi sound"}},
               {2, {"rm setup", "rm sound"}}, {201, {"qt sound"}},
               {106, {"qt setup"}},          {102, {}}, {6, {}}};
  for (const Case& c : cases) {
    calls.clear();
    g_proc_setting.set_output_format(UInt8(c.format));
    EXPECT_EQ(compress_video_start(nullptr), 0);
    EXPECT_EQ(compress_audio_start(), 0);
    EXPECT_EQ(calls, c.expect) << "format " << c.format;
  }
}

// Sample numbers past what the audio chain can count are refused, not wrapped:
// second 44,740 of a 48 kHz source starts beyond 2^31 samples.
TEST_F(Dispatch, SoundPastTwelveHoursIsRefusedNotWrapped) {
  // The hook stores the first sample it was asked for. Since no real request is negative, -1 means
  // that it was not called.
  static SInt32 g_first = -1;
  g_audio_out = true;
  g_process_hooks.audio_get_filtered = [](int16_t*, SInt32 first, SInt32) -> OSErr {
    g_first = first;
    return 0;
  };
  g_process_hooks.audio_convert = []() -> OSErr { return 0; };
  g_proc_setting.set_output_format(1);
  // Eight samples will do for a chunk of 48000 only because neither of the hooks above writes to
  // the buffer.
  int16_t samples[8] = {};
  g_process.audio_samples = samples;
  g_process.audio_chunk_frames = 48000;
  g_time.movie_in_timescale = 600;
  g_time.movie_in_duration = 600 * 50000;  // nearly 14 hours
  // process_audio_1sec handles the second after last_second, so this asks for 44000. It starts at
  // sample 2112000000, still below the 32-bit limit of 2147483647, while 44740 * 48000 is
  // 2147520000 and lies above it.
  g_audio.last_second = 44000 - 1;
  EXPECT_EQ(process_audio_1sec(), 0);
  EXPECT_EQ(g_first, 44000 * 48000) << "a second well inside the range is read";
  g_first = -1;
  g_audio.last_second = 44740 - 1;
  EXPECT_EQ(process_audio_1sec(), kErrAlreadyReported);
  EXPECT_EQ(g_first, -1) << "nothing is read at a wrapped sample number";
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_NE(messages()[0].find("too long"), std::string::npos);
  // The buffer is a local array, so the engine must not keep its address after the test returns.
  g_process.audio_samples = nullptr;
}

// Each step of the engine starts filtering the next second with the span its next
// step asks for; nothing follows the last second, and nothing is started for the
// exporter (format 6), which asks for seconds in an order of its own.
TEST_F(Dispatch, TheNextSecondIsFilteredAheadWithTheSpanTheNextStepAsksFor) {
  using span = std::pair<SInt32, SInt32>;
  static std::vector<span> asked, ahead;
  g_audio_out = true;
  g_process_hooks.audio_get_filtered = [](int16_t*, SInt32 first, SInt32 count) -> OSErr {
    asked.push_back({first, count});
    return 0;
  };
  g_process_hooks.audio_filter_ahead = [](SInt32 first, SInt32 count) { ahead.push_back({first, count}); };
  g_process_hooks.audio_convert = []() -> OSErr { return 0; };
  static int16_t samples[22050];
  g_process.audio_samples = samples;
  g_time.movie_in_timescale = 600;
  // 1500 / 600 is 2.5 seconds, so at 22050 samples a second the third chunk is only half full: it
  // starts at 44100 and has 11025 samples.
  g_time.movie_in_duration = 1500;  // 2.5 s
  struct row {
    UInt8 format;
    std::vector<SInt16> codes;
    std::vector<span> ahead;
  } rows[] = {
      {1, {0, 0, kStepTrackDone}, {{22050, 22050}, {44100, 11025}}},
      {6, {0, 0, 0}, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(int(r.format));
    asked.clear();
    ahead.clear();
    g_proc_setting.set_output_format(r.format);
    g_process.audio_chunk_frames = 22050;
    // Puts the engine before the first second, so that each row begins at second 0 again.
    g_audio.last_second = -1;
    std::vector<SInt16> codes;
    for (int s = 0; s < 3; ++s) codes.push_back(process_audio_1sec());
    EXPECT_EQ(codes, r.codes);
    EXPECT_EQ(asked, (std::vector<span>{{0, 22050}, {22050, 22050}, {44100, 11025}}));
    EXPECT_EQ(ahead, r.ahead);
  }
  g_process.audio_samples = nullptr;
}

}  // namespace

namespace {

// Sleep and wake notices: asleep, the engine does no step; awake, it is back in the
// state it was in, however often either notice comes.
TEST(ProcessPower, SleepAndWakeKeepTheStateTheEngineWasIn) {
  for (SInt16 before : {SInt16(kProcessIdle), SInt16(kProcessRunning), SInt16(kProcessWaiting)}) {
    SCOPED_TRACE(before);
    g_process.state = before;
    process_power_sleep(1);
    EXPECT_EQ(process_get_state(), kProcessAsleep);
    // The second sleep notice must not save kProcessAsleep as the state to return to, or the wake
    // below would leave the engine asleep.
    process_power_sleep(1);
    EXPECT_EQ(process_get_state(), kProcessAsleep);
    process_power_sleep(0);
    EXPECT_EQ(process_get_state(), before);
    process_power_sleep(0);
    EXPECT_EQ(process_get_state(), before) << "a wake without a sleep changes nothing";
  }
  // The last round ends in kProcessWaiting, which would otherwise carry over into later tests.
  g_process.state = kProcessIdle;
}

}  // namespace
