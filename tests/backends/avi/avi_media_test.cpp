// The AVI back end's file names: a job writes under its work name and takes the
// final name only when whole; a failed job leaves nothing under the final name and
// the user's earlier file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "backends/avi/avi_media.h"
#include "backends/quicktime/qt_queue.h"
#include "backends/quicktime/qt_vcompress.h"
#include "platform/bytes.h"
#include "processing/video/gworld.h"
#include "processing/video/video.h"
#include "engine/media.h"
#include "engine/process.h"
#include "platform/quicktime/movies.h"
#include "platform/toolbox/fspath.h"
#include "processing/audio/audio.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/report.h"
#include "shell/util/pstr.h"
#include "support/test_env.h"

namespace {

// Swallows messages, since some tests make a job fail on purpose.
void quiet(const char*, const char*) {}

// Directory order is unspecified, so the names are sorted to be comparable with a fixed list.
std::vector<std::string> leaves(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class AviMedia : public ::testing::Test {
 protected:
  void SetUp() override {
    report_hooks h{};
    h.message_box = quiet;
    report_set_hooks(&h);
    EnterMovies();
    media_init();
    panel_list_register_all();
    set_curr_deflt();
    setting_record& s = g_curr_setting;
    s.set_output_format(9);
    s.set_file_extension(".avi");
    s.set_track_mode_video(0);
    s.set_track_mode_audio(2);
    s.set_audio_wave_format(1);
    // The rate is fixed point with 16 fraction bits, so whole hertz go in the upper half.
    s.set_audio_rate(22050u << 16);
    s.set_audio_sample_size(16);
    s.set_audio_stereo(0);
    setting_set_enabled(2, 12, 0);
    setting_set_enabled(2, 15, 1);
    // The job reads its own copy of the settings, so the copy must come after the changes above.
    // Later changes to the current setting do not reach it.
    g_proc_setting = s;
    folder_path_ = folder_.scratch();
    final_ = folder_path_ + "/tone.avi";
    // The final name is occupied before each job starts, which lets the tests see whether the
    // earlier file survives.
    test_env::write_file(final_, "the user's earlier file");
    pstr_set(g_media.out_name, final_.c_str());
    ASSERT_TRUE(fspath_set(&g_media.out_spec, final_));
    // 1200 units at 600 per second are the two seconds that write_sound delivers.
    g_time.movie_in_timescale = 600;
    g_time.movie_in_duration = 1200;
    g_media.has_sound_info = 1;
    // These are globals shared by all tests in the process, so an error left by one would fail the
    // next.
    g_process.first_error = 0;
    g_process.suspending = 0;
  }
  void TearDown() override {
    // Frees what write_sound allocated. In tests without sound the pointer is null, and deleting
    // null does nothing.
    delete[] g_process.audio_samples;
    g_process.audio_samples = nullptr;
    g_process.first_error = 0;
    report_set_hooks(nullptr);
  }

  // Two seconds of a tone, written second by second.
  void write_sound() {
    // A failed ASSERT in this helper returns from the helper only, and the test that called it
    // goes on.
    ASSERT_EQ(avi_media_out_create(), 0);
    EXPECT_NE(fspath_of(g_media.out_spec), final_) << "written under its work name";
    ASSERT_EQ(avi_acompress_setup(), 0);
    g_process.audio_chunk_frames = 22050;
    g_process.audio_samples = new int16_t[22050];
    for (int second = 0; second < 2; ++second) {
      // A 9000 peak stays well inside 16 bits. The phase starts again each second, which does not
      // matter because only format and duration are checked.
      for (int i = 0; i < 22050; ++i) g_process.audio_samples[i] = int16_t(9000 * std::sin(i * 0.06));
      // The compress call takes no arguments: samples and second reach it through globals, so both
      // are set first.
      g_audio.last_second = second;
      ASSERT_EQ(avi_acompress_compress(), 0);
    }
    ASSERT_EQ(avi_acompress_close(), 0);
  }

  test_env::ProgramFolder folder_;
  std::string folder_path_, final_;
};

TEST_F(AviMedia, AWholeJobTakesAFreeFinalNameAndLeavesTheEarlierFile) {
  write_sound();
  // Finishing changes the output spec to the name the file finally got, so the work name has to be
  // saved before.
  const std::string work = fspath_of(g_media.out_spec);
  ASSERT_EQ(avi_media_out_finish(), 0);
  const std::string done = fspath_of(g_media.out_spec);
  EXPECT_FALSE(test_env::exists(work));
  // The wanted name is taken, so the finished file gets another free one instead of replacing the
  // user's.
  EXPECT_NE(done, final_);
  EXPECT_EQ(test_env::read_file(final_), "the user's earlier file");
  std::string out;
  test_env::run("ffprobe -v error -show_entries stream=codec_name,sample_rate:format=duration -of csv=p=0 " +
                    test_env::shell_quote(done),
                &out);
  EXPECT_NE(out.find("pcm_s16le,22050"), std::string::npos) << out;
  EXPECT_NE(out.find("2.0"), std::string::npos) << out;
}

TEST_F(AviMedia, AFailedJobLeavesNoFileUnderAnyFinalName) {
  write_sound();
  const std::string work = fspath_of(g_media.out_spec);
  // The error is set after the sound was written without trouble, so it alone makes finish drop
  // the file. Finish still returns 0, because removing a failed job's file is a success of its
  // own.
  process_set_error(-36);
  EXPECT_EQ(avi_media_out_finish(), 0);
  EXPECT_FALSE(test_env::exists(work));
  // The full listing also rules out a leftover under some alternative name.
  EXPECT_EQ(leaves(folder_path_), std::vector<std::string>{"tone.avi"});
  EXPECT_EQ(test_env::read_file(final_), "the user's earlier file");
}

TEST_F(AviMedia, ASetUpTheLibraryRefusesClosesAndRemovesTheWorkFile) {
  ASSERT_EQ(avi_media_out_create(), 0);
  const std::string work = fspath_of(g_media.out_spec);
  // Changed after the work file was created, so the refusal comes with a file already open, which
  // discard must close and delete.
  g_proc_setting.set_audio_wave_format(12345);  // no such ACM codec
  EXPECT_EQ(avi_acompress_setup(), -1);
  avi_media_out_discard();
  EXPECT_FALSE(test_env::exists(work));
  EXPECT_EQ(test_env::read_file(final_), "the user's earlier file");
}

// Video frames: a 24-bit setting hands the library a 32-bit buffer, every frame
// enters the data-rate queue with its size and key flag, the After preview shows
// the decompressed frame, and ffprobe reads every frame of the file.
TEST_F(AviMedia, FramesGoThroughTheQueueAndTheAfterPreview) {
  // Here the job's setting is edited first and then copied to the current one, the reverse of
  // SetUp.
  setting_record& s = g_proc_setting;
  s.set_track_mode_video(2);
  s.set_track_mode_audio(0);
  s.set_avi_fourcc(FOUR_CC("MJPG"));
  s.set_video_depth(24);
  // An interval of 5 would give 3 key frames in 15 for a codec with difference frames. All 15 are
  // expected below, so the codec decides.
  s.set_keyframe_interval(5);
  s.set_video_frame_rate(15 * 10000);
  s.set_spatial_quality(900);
  setting_set_enabled(2, 12, 1);
  setting_set_enabled(2, 15, 0);
  g_curr_setting = s;
  g_media.has_video = 1;
  // A Rect is top, left, bottom, right: 48 rows of 64 pixels.
  Rect r{0, 0, 48, 64};
  ASSERT_EQ(gworld_create(&g_vid_out_frame, &r, 32, nullptr), 0);
  ASSERT_EQ(gworld_create(&g_vid_after_frame, &r, 32, nullptr), 0);
  g_time.out.timescale = 600;
  g_time.out.duration = 600;
  ASSERT_EQ(avi_media_out_create(), 0);
  ASSERT_EQ(avi_vcompress_setup(), 0);
  EXPECT_EQ(bytes_get_u16le(avi_frame_header() + 14), 32) << "24 bits are handed over as 32";
  // The image size follows the 32-bit depth: 64 * 48 * 4 = 12288 bytes.
  EXPECT_EQ(bytes_get_u32le(avi_frame_header() + 20), 64u * 48u * 4u);
  gworld_pixels out{}, after{};
  ASSERT_TRUE(gworld_get_pixels(g_vid_out_frame, &out));
  for (int n = 0; n < 15; ++n) {
    // Bytes are A R G B, and rows are stepped by row_bytes because they may be longer than 64 * 4.
    // The largest values, 252, 235 and 224, fit a byte without wrapping, and blue alone changes
    // from frame to frame.
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        uint8_t* p = out.base + y * out.row_bytes + x * 4;
        p[0] = 0;
        p[1] = uint8_t(x * 4);
        p[2] = uint8_t(y * 5);
        p[3] = uint8_t(n * 16);
      }
    SInt32 bytes = 0;
    // Compressing comes before writing: it reports the frame's size, and the write call then takes
    // the frame without arguments.
    ASSERT_EQ(avi_vcompress_sequence_frame(&bytes), 0);
    EXPECT_GT(bytes, 0);
    ASSERT_EQ(avi_video_out_write_frame(), 0);
  }
  // The last frame's preview is close to what was compressed.
  ASSERT_NE(g_vid_after_frame, nullptr);
  ASSERT_TRUE(gworld_get_pixels(g_vid_after_frame, &after));
  double err = 0;
  // The source still holds frame 14, so it can be compared with the preview. The alpha byte is
  // skipped, and the mean difference may reach almost 6 levels because the codec is lossy.
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x)
      for (int c = 1; c < 4; ++c)
        err += std::abs(int(after.base[y * after.row_bytes + x * 4 + c]) - int(out.base[y * out.row_bytes + x * 4 + c]));
  EXPECT_LT(err / (64 * 48 * 3), 6.0);
  EXPECT_EQ(qt_queue_count(), 15);
  int keys = 0;
  for (int i = 0; i < 15; ++i) {
    int32_t size = 0;
    float secs = 0;
    uint8_t key = 0;
    ASSERT_EQ(qt_queue_entry(i, &size, &secs, &key), 0);
    EXPECT_GT(size, 0);
    EXPECT_FLOAT_EQ(secs, 1.0f / 15);
    // A key flag is 0 or 1, so the sum counts the key frames.
    keys += key;
  }
  EXPECT_EQ(keys, 15) << "Motion JPEG frames are all key frames";
  ASSERT_EQ(avi_video_out_close(), 0);
  ASSERT_EQ(avi_vcompress_teardown(), 0);
  ASSERT_EQ(avi_media_out_finish(), 0);
  std::string frames;
  // Counting makes ffprobe decode the frames themselves, so the result does not rest on the count
  // in the header.
  test_env::run("ffprobe -v error -count_frames -show_entries stream=codec_name,codec_tag_string,nb_read_frames "
                "-of csv=p=0 " + test_env::shell_quote(fspath_of(g_media.out_spec)),
                &frames);
  EXPECT_NE(frames.find("mjpeg,MJPG,15"), std::string::npos) << frames;
  gworld_dispose(&g_vid_out_frame);
  gworld_dispose(&g_vid_after_frame);
}

}  // namespace
