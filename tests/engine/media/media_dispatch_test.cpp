// The media layer's dispatch by output format: preflight, finishing (the ASF
// conversion and its intermediate files), the alternates reference, the measured
// result and the output data rate, the resume read. The back ends not in this program are stood in
// for here by recording fakes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/batch.h"
#include "engine/media.h"
#include "engine/media_io.h"
#include "engine/perform.h"
#include "engine/process.h"
#include "engine/process_hooks.h"
#include "engine/resume.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"
#include "processing/video/vid_job.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "settings/settings_hooks.h"
#include "shell/report.h"
#include "support/test_env.h"

namespace {
// Holds the fakes' calls in order. Tests compare the whole vector, so a wrong order, an extra call
// and a missing call all show.
std::vector<std::string> g_calls;
// What the fakes answer. SetUp puts them back to 0, and a test sets one to play a failing back
// end.
OSErr g_avi_result = 0, g_convert_result = 0, g_master_result = 0;
}  // namespace

// These fakes stand outside the unnamed namespace because they need external linkage for the media
// layer's calls to reach them.
OSErr avi_preflight() { g_calls.push_back("avi_preflight"); return g_avi_result; }
OSErr asf_preflight() { g_calls.push_back("asf_preflight"); return 0; }
OSErr qtx_mp3_preflight() { g_calls.push_back("qtx_mp3_preflight"); return 0; }
OSErr avi_media_out_finish() { g_calls.push_back("avi_media_out_finish"); return g_avi_result; }
OSErr ConvertASF() { g_calls.push_back("ConvertASF"); return g_convert_result; }
void avi_delete_intermediate(Boolean second) {
  g_calls.push_back(second ? "delete second" : "delete first");
}
// Logs the range as well as the call, so that "master 2-4" also proves which items were passed on.
OSErr multi_movie_make_master(SInt16 first, SInt16 last) {
  g_calls.push_back("master " + std::to_string(first) + "-" + std::to_string(last));
  return g_master_result;
}

namespace {

std::vector<std::string> g_reports;
// Collects the main text of each message box instead of showing it, so a test can count the
// reports and search their words.
void capture(const char* text, const char*) { g_reports.push_back(text); }

class Dispatch : public ::testing::Test {
 protected:
  // The globals outlive each test. A leftover first_error matters most, because finishing an ASF
  // job skips the conversion when an error is already recorded.
  void SetUp() override {
    report_hooks h{};
    h.message_box = capture;
    report_set_hooks(&h);
    panel_list_register_all();
    media_init();
    g_calls.clear();
    g_reports.clear();
    g_avi_result = g_convert_result = g_master_result = 0;
    g_process.first_error = 0;
  }
  void TearDown() override { report_set_hooks(nullptr); }
  // Sets the working and the edited format separately, since they can differ: an ASF job runs with
  // 9 as its working format while the edited setting still says 8.
  void formats(uint8_t working, uint8_t edited) {
    g_proc_setting.set_output_format(working);
    g_curr_setting.set_output_format(edited);
  }
};

TEST_F(Dispatch, PreflightByWorkingFormat) {
  struct Case {
    uint8_t format;
    OSType subtype;
    std::vector<std::string> calls;
    UInt8 no_alias;
  } cases[] = {
      {9, 0, {"avi_preflight"}, 0},
      {8, 0, {"avi_preflight", "asf_preflight"}, 0},
      {6, FOUR_CC("Mp3 "), {"qtx_mp3_preflight"}, 0},
      {6, FOUR_CC("grex"), {}, 1},
      {6, FOUR_CC("MPEG"), {}, 0},
      {106, 0, {}, 0},
      {201, 0, {}, 0},
  };
  for (const Case& c : cases) {
    g_calls.clear();
    // Neither expected value is 7, so the check below proves that the preflight writes the flag
    // for each format, including those where it ends up 0.
    g_media.out_no_alias = 7;
    formats(c.format, c.format);
    g_proc_setting.set_export_subtype(c.subtype);
    // Set for each row, so that the manufacturer of the Mp3 row does not carry over into the rows
    // after it.
    g_proc_setting.set_export_manufacturer(c.subtype == FOUR_CC("Mp3 ") ? FOUR_CC("soun") : 0);
    EXPECT_EQ(media_preflight(), 0) << int(c.format);
    EXPECT_EQ(g_calls, c.calls) << int(c.format);
    EXPECT_EQ(g_media.out_no_alias, c.no_alias) << int(c.format);
  }
  g_avi_result = -5;  // the AVI refusal stops an ASF job before its own preflight
  g_calls.clear();
  formats(8, 8);
  EXPECT_EQ(media_preflight(), -5);
  EXPECT_EQ(g_calls, std::vector<std::string>{"avi_preflight"});
  // No back end takes format 77, so the job is refused with -999 and a message. The count of one
  // also shows that the -5 above was passed on without a report of its own.
  formats(77, 77);
  EXPECT_EQ(media_preflight(), -999);
  EXPECT_EQ(g_reports.size(), 1u);
  // RealMedia goes to its engine, which is not started here: the job stops with
  // the engine's own words, and its output keeps no alias.
  g_reports.clear();
  g_media.out_no_alias = 7;
  formats(2, 2);
  EXPECT_EQ(media_preflight(), -999);
  EXPECT_EQ(g_media.out_no_alias, 1);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_NE(g_reports[0].find("RealVideo encoding is not available"), std::string::npos) << g_reports[0];
}

// The engine's preflight is the media layer's for every output format, not for
// QuickTime movies alone.
TEST_F(Dispatch, TheEnginesPreflightIsTheMediaLayersForEveryFormat) {
  for (uint8_t format : {9, 8}) {
    g_calls.clear();
    formats(format, format);
    // Goes through the engine's hook instead of calling media_preflight directly. The logged call
    // proves that a back end was reached and that the 0 is not just an empty answer.
    EXPECT_EQ(g_process_hooks.media_preflight(), 0) << int(format);
    EXPECT_FALSE(g_calls.empty()) << int(format);
  }
  // RealMedia reaches its back end, which answers for its engine (not started here).
  g_reports.clear();
  formats(2, 2);
  EXPECT_EQ(g_process_hooks.media_preflight(), -999);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_NE(g_reports[0].find("RealVideo encoding is not available"), std::string::npos);
  g_avi_result = -5;
  formats(9, 9);
  EXPECT_EQ(g_process_hooks.media_preflight(), -5) << "a refusal reaches the engine";
}

// What the setting being edited makes, for the checks that ask whether it has
// video: its own format flags, so a sound-only setting counts as none.
TEST_F(Dispatch, OutputHasVideoFollowsTheEditedSetting) {
  // The hook is a function pointer, so the test must stop here if it is unset, before calling it.
  ASSERT_TRUE(g_settings_hooks.media_output_has_video);
  g_curr_setting.set_output_format(201);
  EXPECT_FALSE(g_settings_hooks.media_output_has_video());
  g_curr_setting.set_output_format(101);
  EXPECT_TRUE(g_settings_hooks.media_output_has_video());
  // For this format the answer depends on the track settings too. The video mode stays 2 to the
  // end, and switching off item 2 of group 2 alone turns the answer to no video.
  g_curr_setting.set_output_format(1);
  setting_set_enabled(2, 1, 0);
  setting_set_enabled(2, 2, 1);
  g_curr_setting.set_track_mode_video(2);
  EXPECT_TRUE(g_settings_hooks.media_output_has_video());
  setting_set_enabled(2, 2, 0);
  EXPECT_FALSE(g_settings_hooks.media_output_has_video()) << "sound only";
}

TEST_F(Dispatch, AsfFinishConvertsOnlyAfterAGoodAviAndAlwaysDeletesTheIntermediates) {
  struct Case {
    const char* what;
    OSErr avi, convert;
    // Goes into first_error before the call. With -50 there the AVI finish still runs and its 0 is
    // returned, but the conversion is skipped.
    SInt16 recorded;
    OSErr want;
    std::vector<std::string> calls;
  } cases[] = {
      {"good", 0, 0, 0, 0, {"avi_media_out_finish", "ConvertASF", "delete first", "delete second"}},
      {"AVI failed: no conversion", -34, 0, 0, -34, {"avi_media_out_finish", "delete first", "delete second"}},
      {"item already in error", 0, 0, -50, 0, {"avi_media_out_finish", "delete first", "delete second"}},
      {"conversion failed", 0, -36, 0, -999,
       {"avi_media_out_finish", "ConvertASF", "delete first", "delete second"}},
  };
  for (const Case& c : cases) {
    g_calls.clear();
    g_reports.clear();
    g_avi_result = c.avi;
    g_convert_result = c.convert;
    g_process.first_error = c.recorded;
    formats(9, 8);  // the preflight made the ASF job an AVI job
    EXPECT_EQ(media_out_finish(), c.want) << c.what;
    EXPECT_EQ(g_calls, c.calls) << c.what;
    // Only a failed conversion is reported here, and its own code is replaced by -999. An AVI
    // failure such as -34 is handed back unchanged and without a message.
    EXPECT_EQ(!g_reports.empty(), c.want == -999) << c.what;
  }
  // Both formats are 9 now, so no intermediates exist: the deletes must be absent from the log
  // even though the finish fails with the same -34.
  g_calls.clear();
  g_avi_result = -34;
  formats(9, 9);  // a plain AVI job is only finished
  EXPECT_EQ(media_out_finish(), -34);
  EXPECT_EQ(g_calls, std::vector<std::string>{"avi_media_out_finish"});
  for (uint8_t f : {6, 8, 101, 102, 104, 105, 106}) {
    formats(f, f);
    EXPECT_EQ(media_out_finish(), 0) << int(f);
  }
  // An unknown format answers -1 when finishing, unlike the -999 of the preflight.
  formats(77, 77);
  EXPECT_EQ(media_out_finish(), -1);
}

// Formats 1 and 105 build a master movie over the given range. Formats 2 and 9 answer 0 without a
// call, which is why the log holds two entries for four requests.
TEST_F(Dispatch, AlternatesReferenceByFormat) {
  EXPECT_EQ(media_make_alternates_ref(2, 4, 1), 0);
  EXPECT_EQ(media_make_alternates_ref(0, 1, 105), 0);
  EXPECT_EQ(media_make_alternates_ref(3, 5, 2), 0);
  EXPECT_EQ(media_make_alternates_ref(3, 5, 9), 0);
  // RealMedia alternates need no reference of their own: the step answers 0.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"master 2-4", "master 0-1"}));
  g_master_result = -43;
  EXPECT_EQ(media_make_alternates_ref(2, 4, 1), -999);
  // The master fake still fails at this point, so the 0 shows that format 2 does not depend on it.
  // The single report belongs to the call before.
  EXPECT_EQ(media_make_alternates_ref(2, 4, 2), 0);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_NE(g_reports[0].find("Unable to create QuickTime master movie."), std::string::npos);
}

TEST_F(Dispatch, ResultCountsBothForksAndTheRateFollowsTheOutputTime) {
  test_env::ProgramFolder folder;
  const std::string path = folder.scratch() + "/out.mov";
  test_env::write_file(path, std::string(1000, 'x'));
  // The resource fork is kept in a companion file with this suffix. The result counts both: 1000 +
  // 300 = 1300 bytes.
  test_env::write_file(path + ".#res", std::string(300, 'y'));
  fspath_set(&g_media.out_spec, path);
  // A leftover value that the result must clear, since the size of the whole file is put under
  // video.
  g_progress.audio_bytes = 55;
  EXPECT_EQ(media_out_show_result(), 0);
  EXPECT_EQ(g_progress.video_bytes, 1300);
  EXPECT_EQ(g_progress.audio_bytes, 0);
  // The totals are measured anew on each call, so a missing file brings 1300 down to 0 instead of
  // leaving the old figure.
  fspath_set(&g_media.out_spec, folder.scratch() + "/gone.mov");
  media_out_show_result();
  EXPECT_EQ(g_progress.video_bytes, 0);  // a fork that cannot be opened adds nothing

  formats(1, 1);
  g_proc_setting.set_track_mode_audio(0);
  // The rate is bytes over seconds: 1200 units at 600 are two seconds, and 4000 / 2 = 2000. A zero
  // time scale must answer 0, as there is no time to divide by.
  struct Case { SInt32 curr, scale, bytes, want; } cases[] = {
      {1200, 600, 4000, 2000},  // two seconds
      {6, 600, 4000, 0},        // 0.01 s is too short to say
      {1200, 600, 0, 0},
      {1200, 0, 4000, 0},       // no time scale yet
  };
  for (const Case& c : cases) {
    g_time.out.curr_time = c.curr;
    g_time.out.timescale = c.scale;
    g_progress.video_bytes = c.bytes;
    EXPECT_EQ(media_out_data_rate(), c.want) << c.curr << " " << c.bytes;
  }
  // For this format the rate comes from the progress record as it stands and is not worked out
  // from bytes and time.
  formats(201, 201);
  g_progress.data_rate = 777;
  EXPECT_EQ(media_out_data_rate(), 777);
}

}  // namespace

namespace {

TEST_F(Dispatch, ResumeReadRestoresTimesAndProgressFromTheItemsBlock) {
  test_env::ProgramFolder folder;
  batch_init();
  FSSpec b{}, s{};
  fspath_set(&b, folder.scratch() + "/Batch");
  fspath_set(&s, folder.scratch() + "/clip.mov");
  test_env::write_file(folder.scratch() + "/clip.mov", "x");
  ASSERT_EQ(batch_new(&b), noErr);
  ASSERT_EQ(batch_add(&s, "", 11, 0), noErr);
  batch_entry e{};
  ASSERT_EQ(batch_get_entry(0, &e), noErr);
  // The resume read takes no item argument, so the current item is set here, to the same entry
  // that receives the block below.
  g_batch.curr_res_id = e.res_id();
  g_batch.curr_entry = 0;
  formats(1, 1);

  // Without a block the item starts afresh and nothing is restored.
  g_time = time_record{};
  // A marker value: a failed read must leave the live times alone, so the 5 has to survive.
  g_time.out.curr_time = 5;
  EXPECT_EQ(media_resume_read(), kErrResumeUnreadable);
  EXPECT_EQ(g_time.out.curr_time, 5);

  time_record saved{};
  saved.in.timescale = 600;
  saved.out.timescale = 2997;
  saved.out.curr_time = 8991;
  saved.movie_in_duration = 1200;
  progress_record p{};
  p.video_bytes = 123456;
  p.frame_count = 90;
  // The snapshot is cleared first, and then the time and progress records are packed into their
  // places in it. resume_pack builds the block from this snapshot, so all fields must be set
  // before that call.
  resume_snapshot_reset();
  time_record_pack(saved, g_resume_snapshot.bytes + resume_snapshot::time);
  progress_pack(p, g_resume_snapshot.bytes + resume_snapshot::progress);
  g_resume_snapshot.set_i16(resume_snapshot::pass_count, 1);
  g_resume_snapshot.set_i16(resume_snapshot::pass_kind, 4);
  Handle block = nullptr;
  ASSERT_EQ(resume_pack(nullptr, &block), noErr);
  ASSERT_EQ(batch_put_resume_block(0, block), noErr);
  DisposeHandle(block);

  // Wipes the live records, so that the values checked below can only come from the block.
  g_time = time_record{};
  g_progress = progress_record{};
  // Set after the block was packed, so the 4242 found later in the working setting comes from the
  // edited setting and not from the block.
  g_curr_setting.set_video_data_rate(4242);
  ASSERT_EQ(media_resume_read(), 0);
  EXPECT_EQ(g_time.out.timescale, 2997);
  EXPECT_EQ(g_time.out.curr_time, 8991);
  EXPECT_EQ(g_time.movie_in_duration, 1200);
  EXPECT_EQ(g_progress.video_bytes, 123456);
  EXPECT_EQ(g_progress.frame_count, 90);
  EXPECT_EQ(g_proc_setting.video_data_rate(), 4242u);
  batch_close();
}

}  // namespace

namespace {

// Where an item starts depends on whether it resumes and in which pass. Pass kind 4 converts the
// saved output time to the input scale, 8991 * 600 / 2997 = 1800, while pass kind 2 takes the
// saved input time 777 as it is.
TEST_F(Dispatch, VideoStartPlacesAResumedItemAndBuffersMpegWithInverseTelecine) {
  g_vid_job.video_active = 1;
  g_media.in_kind = 0;  // no reader to start
  struct Case {
    const char* what;
    bool resuming;
    SInt16 pass_kind;
    bool telecine, mpeg;
    SInt32 want_time;
    UInt8 want_reorder;
  } cases[] = {
      {"fresh", false, 4, false, false, 0, 0},
      // 8991 of 2997 is three seconds: 1800 at 600.
      {"resumed compression", true, 4, false, false, 1800, 0},
      {"resumed palette pass", true, 2, false, false, 777, 0},
      {"MPEG export with inverse telecine", false, 4, true, true, 0, 1},
      {"inverse telecine alone", false, 4, true, false, 0, 0},
  };
  for (const Case& c : cases) {
    // Reordering left on by one case would otherwise show up as the result of the next.
    media_reorder_stop();
    g_time = time_record{};
    g_time.in.timescale = 600;
    g_time.out.timescale = 2997;
    resume_snapshot_reset();
    // Both positions are stored for each case, the fresh one included, so the test shows which one
    // is chosen and that a fresh start ignores them.
    g_resume_snapshot.set_i32(resume_snapshot::resume_out_time, 8991);
    g_resume_snapshot.set_i32(resume_snapshot::in_time, 777);
    g_process.resuming = c.resuming;
    g_process.pass_kind = c.pass_kind;
    // Inverse telecine takes both the enabled flag and mode 4, so the two are switched together.
    setting_set_enabled(3, 5, c.telecine);
    g_proc_setting.set_deinterlace_mode(c.telecine ? 4 : 1);
    g_proc_setting.set_output_format(c.mpeg ? 6 : 1);
    g_proc_setting.set_export_subtype(c.mpeg ? FOUR_CC("MPEG") : 0);
    g_proc_setting.set_export_manufacturer(c.mpeg ? FOUR_CC("MPRt") : 0);
    EXPECT_EQ(media_video_in_start(), 0) << c.what;
    EXPECT_EQ(g_time.in.curr_time, c.want_time) << c.what;
    // Frames are buffered only when the MPEG export and inverse telecine come together. The last
    // case has telecine alone and must leave this at 0.
    EXPECT_EQ(g_media.reorder_on, c.want_reorder) << c.what;
  }
  // Everything set here is global and would reach later tests, so the buffer, the resume flag, the
  // filter and the video job are all switched off again.
  media_reorder_stop();
  g_process.resuming = 0;
  setting_set_enabled(3, 5, 0);
  g_vid_job.video_active = 0;
}

}  // namespace
