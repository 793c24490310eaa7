// The export job's data procedures as an exporter calls them: the sound of each
// requested second (a last second shorter than a second, nothing at the end), the
// stop below 1 MB of free space, the MPEG engine served on after a stop until its
// progress procedure ends it, a GIF exporter's second pass over the frames, and the
// stored picture handed over from a frame buffer larger than it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backends/quicktime/export/qt_export.h"
#include "engine/media.h"
#include "engine/process.h"
#include "engine/process_hooks.h"
#include "platform/quickdraw/quickdraw.h"
#include "platform/quicktime/export.h"
#include "processing/video/vid_job.h"
#include "processing/video/video.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/app.h"
#include "shell/report.h"
#include "support/qt_app.h"

namespace {

struct calls {
  std::vector<std::pair<SInt32, SInt32>> sound;  // (first frame, count)
  std::vector<SInt32> frames;                    // source times read
  int it_resets = 0, slot_ends = 0;
  std::vector<std::string> reports;
  SInt64 free_bytes = SInt64(1) << 34;
};
calls& c() {
  static calls k;
  return k;
}

class ExportProcs : public ::testing::Test {
 protected:
  void SetUp() override {
    test_qt_app();
    g_foreground = 1;  // the procedures' event-loop passes wait a tick, not fifteen
    c() = calls{};
    saved_ = g_process_hooks;
    process_hooks& h = g_process_hooks;
    h.out_audio = [] { return Boolean(1); };
    h.audio_get_filtered = [](int16_t*, SInt32 first, SInt32 count) {
      c().sound.push_back({first, count});
      return OSErr(0);
    };
    h.disk_free = [](const char*) { return c().free_bytes; };
    h.media_video_in_read_frame = [](GWorldPtr, SInt32 time, SInt32*) {
      c().frames.push_back(time);
      return OSErr(0);
    };
    h.vid_process_1frame_do = [] { return OSErr(0); };
    h.it_reset = [] { ++c().it_resets; };
    h.qt_effects_slot_end = [](SInt16) { ++c().slot_ends; };
    h.win_out_draw_status = [] {};
    report_hooks r{};
    r.message_box = [](const char* text, const char*) { c().reports.push_back(text); };
    report_set_hooks(&r);

    // A 10.5 s source at time scale 600, 22,050 Hz mono, 10 frames a second.
    g_time.movie_in_timescale = 600;
    g_time.movie_in_duration = 6300;
    g_time.movie_out_timescale = 600;
    g_time.movie_out_duration = 6300;
    g_proc_setting = setting_record{};
    g_proc_setting.set_output_format(6);
    g_proc_setting.set_audio_rate(22050u << 16);
    g_proc_setting.set_audio_sample_size(16);
    g_proc_setting.set_video_frame_rate(100000);
    // Frames stored at 160 x 120.
    saved_job_ = g_vid_job;
    if (g_panel_list.count == 0) panel_list_register_all();
    saved_size_panel_ = setting_enabled(3, 2);
    setting_set_enabled(3, 2, 1);
    g_vid_job.output_has_video = 1;
    g_proc_setting.set_size_mode(2);
    g_proc_setting.set_output_size(Point{120, 160});
    g_curr_setting = g_proc_setting;
    g_process.job_setting = g_proc_setting;
    g_process.audio_chunk_frames = 22050;
    g_process.audio_samples = new int16_t[22050 * 2]();
    g_export_job = export_job{};
    g_media.out_video = 1;
    const Rect r160{0, 0, 120, 160};
    ASSERT_EQ(NewGWorld(&g_vid_work_a, 32, &r160, nullptr, nullptr, 0), noErr);
    ASSERT_EQ(NewGWorld(&g_vid_work_b, 32, &r160, nullptr, nullptr, 0), noErr);
    g_vid_out_frame = nullptr;
    g_vid_cur_frame = g_vid_work_a;
    ASSERT_EQ(qt_export_make_sound_desc(), noErr);
    ASSERT_EQ(qt_export_make_image_desc(), noErr);
  }
  void TearDown() override {
    qt_export_free_descs();
    delete[] g_process.audio_samples;
    g_process.audio_samples = nullptr;
    DisposeGWorld(g_vid_work_a);
    DisposeGWorld(g_vid_work_b);
    g_vid_work_a = g_vid_work_b = g_vid_cur_frame = nullptr;
    g_process_hooks = saved_;
    report_set_hooks(nullptr);
    g_vid_job = saved_job_;
    setting_set_enabled(3, 2, saved_size_panel_);
  }

  static MovieExportGetDataParams request(TimeValue time, TimeScale scale) {
    MovieExportGetDataParams q{};
    q.recordSize = sizeof q;
    q.sourceTimeScale = scale;
    q.requestedTime = time;
    return q;
  }

  process_hooks saved_;
  vid_job_info saved_job_{};
  bool saved_size_panel_ = false;
};

TEST_F(ExportProcs, EachSecondOfSoundAndTheShorterLastOne) {
  struct row {
    TimeValue time;  // at 22,050 a second
    OSErr result;
    int32_t samples;
    SInt32 first_frame;  // of the second processed; -1 when nothing is processed
  };
  const row rows[] = {
      {0, noErr, 22050, 0},
      {22050 * 3, noErr, 22050, 22050 * 3},
      {22050 * 10, noErr, 11025, 22050 * 10},  // the last half second
      {22050 * 21 / 2, eofErr, 0, -1},         // exactly the end
      {22050 * 12, eofErr, 0, -1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.time);
    c().sound.clear();
    MovieExportGetDataParams q = request(r.time, 22050);
    EXPECT_EQ(qt_export_get_audio(nullptr, &q), r.result);
    EXPECT_EQ(q.actualSampleCount, r.samples);
    if (r.first_frame < 0) {
      EXPECT_TRUE(c().sound.empty());
    } else {
      ASSERT_EQ(c().sound.size(), 1u);
      EXPECT_EQ(c().sound[0].first, r.first_frame);
      EXPECT_EQ(q.dataSize, r.samples * 2);
      EXPECT_EQ(q.descType, FOUR_CC("soun"));
    }
  }
}

TEST_F(ExportProcs, LessThanAMegabyteFreeStopsTheJobOnce) {
  struct row {
    const char* what;
    OSType subtype, manufacturer;
    OSErr result;  // of each request after the stop
  };
  const row rows[] = {
      {"any exporter", FOUR_CC("WAVE"), FOUR_CC("appl"), eofErr},
      {"the MPEG engine is served on", FOUR_CC("MPEG"), FOUR_CC("MPRt"), noErr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    c() = calls{};
    c().free_bytes = 800 * 1024;
    g_export_job = export_job{};
    g_proc_setting.set_export_subtype(r.subtype);
    g_proc_setting.set_export_manufacturer(r.manufacturer);
    for (int k = 0; k < 3; ++k) {
      MovieExportGetDataParams q = request(22050 * k, 22050);
      EXPECT_EQ(qt_export_get_audio(nullptr, &q), r.result);
    }
    EXPECT_EQ(c().reports, std::vector<std::string>{"Suspending compression:\rThere is less than 1MB left on the drive."});
    EXPECT_EQ(g_export_job.stop_requested, 1);
    EXPECT_EQ(g_export_job.proc_error, kStepSuspend);
    // The progress procedure ends the export.
    EXPECT_EQ(qt_export_progress(nullptr, 0, 0, 0x8000, 0), eofErr);
    process_set_suspending(0);
  }
}

TEST_F(ExportProcs, AGifExportersSecondPassStartsItsBookkeepingAgain) {
  g_proc_setting.set_export_subtype(FOUR_CC("grex"));
  g_process.pass_index = 0;
  for (TimeValue t : {0, 100, 200, 300, 0, 100}) {
    MovieExportGetDataParams q = request(t, 600);
    ASSERT_EQ(qt_export_get_video(nullptr, &q), noErr) << t;
    EXPECT_EQ(q.descType, FOUR_CC("vide"));
    EXPECT_EQ(q.durationPerSample, 60);
  }
  EXPECT_EQ(c().frames, (std::vector<SInt32>{0, 100, 200, 300, 0, 100}));
  EXPECT_EQ(g_process.pass_index, 1) << "one new pass";
  EXPECT_EQ(c().it_resets, 1);
  EXPECT_EQ(c().slot_ends, 4);
  EXPECT_EQ(g_export_job.highest_time, 100);

  // Another exporter asking again for earlier frames is not making a new pass.
  c() = calls{};
  g_process.pass_index = 0;
  g_export_job = export_job{};
  g_proc_setting.set_export_subtype(FOUR_CC("MooV"));
  for (TimeValue t : {0, 300, 0}) {
    MovieExportGetDataParams q = request(t, 600);
    ASSERT_EQ(qt_export_get_video(nullptr, &q), noErr);
  }
  EXPECT_EQ(g_process.pass_index, 0);
  EXPECT_EQ(c().it_resets, 0);
  MovieExportGetDataParams end = request(6300, 600);
  EXPECT_EQ(qt_export_get_video(nullptr, &end), eofErr);
}

// The work frames are as large as the larger of source and output: a 640 x 480
// source stored at 352 x 240 leaves its own rows below and right of the stored
// picture. The exporter is told the stored picture with the buffer's row stride,
// and handed its top left corner; the frames' times reach the video chain.
TEST_F(ExportProcs, TheStoredPictureIsHandedOverWithItsBuffersRows) {
  DisposeGWorld(g_vid_work_a);
  DisposeGWorld(g_vid_work_b);
  const Rect big{0, 0, 480, 640};
  ASSERT_EQ(NewGWorld(&g_vid_work_a, 32, &big, nullptr, nullptr, 0), noErr);
  ASSERT_EQ(NewGWorld(&g_vid_work_b, 32, &big, nullptr, nullptr, 0), noErr);
  g_vid_cur_frame = g_vid_work_a;
  g_proc_setting.set_output_size(Point{240, 352});
  ASSERT_EQ(qt_export_make_image_desc(), noErr);
  g_process_hooks.vid_process_1frame_do = [] {
    g_vid_out_frame = g_vid_cur_frame;
    return OSErr(0);
  };
  for (TimeValue t : {0, 3000}) {
    MovieExportGetDataParams q = request(t, 600);
    ASSERT_EQ(qt_export_get_video(nullptr, &q), noErr);
    const ImageDescription& d = **reinterpret_cast<ImageDescriptionHandle>(q.desc);
    EXPECT_EQ(d.width, 352);
    EXPECT_EQ(d.height, 240);
    EXPECT_EQ(d.depth, 32);
    const int32_t row = (*GetGWorldPixMap(g_vid_work_a))->rowBytes & 0x3fff;
    EXPECT_GE(row, 640 * 4);
    EXPECT_EQ(q.dataSize, row * 240) << "the buffer's stride, the stored rows";
    EXPECT_EQ(q.dataPtr, GetPixBaseAddr(GetGWorldPixMap(g_vid_work_a)));
    EXPECT_EQ(g_vid_job.out_curr_time, uint32_t(t)) << "the chain sees the frame's time";
    EXPECT_EQ(g_vid_job.in_curr_time, uint32_t(t));
  }
  g_vid_out_frame = nullptr;
}

}  // namespace
