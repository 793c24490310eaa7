// The Windows Media back end's own parts: the ASX reference and HTML link texts,
// the file types handed to the conversion, and the job's temporary sound file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "backends/avi/avi_media.h"
#include "backends/other/asf.h"
#include "engine/media.h"
#include "engine/process.h"
#include "engine/windows/win_out.h"
#include "platform/quicktime/movies.h"
#include "platform/toolbox/fspath.h"
#include "processing/audio/audio.h"
#include "processing/video/gworld.h"
#include "processing/video/video.h"
#include "settings/setting_pack.h"
#include "platform/toolbox/memory.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/report.h"
#include "shell/util/pstr.h"
#include "support/test_env.h"

namespace {

// True for folders as well as files, and false when the path cannot be examined for some other
// reason.
bool exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

TEST(AsfTexts, TheAsxDocumentLinesInOrder) {
  struct Case {
    const char* what;
    asf_asx_fields f;
    // The first row fills in A, T and C although the switch is off, to show that they are left
    // out. The address and the name are joined as they are, with no slash added. In the third row
    // only the name is percent-escaped; the typed address keeps its query and has just its
    // ampersand turned into an entity.
    std::string leaf, want;
  } cases[] = {
      {"without clip information: five lines",
       {false, "A", "T", "C", "http://media.example/clips/"},
       "movie.asf",
       "<ASX version=\"3\">\r\n\t<ENTRY>\r\n\t\t<ref href=\"http://media.example/clips/movie.asf\"/>\r\n\t</ENTRY>\r\n"
       "</ASX>\r\n"},
      {"with clip information",
       {true, "Ann Author", "The Title", "(c) 2026", "mms://host/"},
       "movie.asf",
       "<ASX version=\"3\">\r\n\t<AUTHOR>Ann Author</AUTHOR>\r\n\t<TITLE>The Title</TITLE>\r\n"
       "\t<COPYRIGHT>(c) 2026</COPYRIGHT>\r\n\t<ENTRY>\r\n\t\t<ref href=\"mms://host/movie.asf\"/>\r\n"
       "\t</ENTRY>\r\n</ASX>\r\n"},
      {"typed text is data, never markup; the name is escaped for a URL",
       {true, "<b>Me</b>", "Tom & \"Jerry\"", "it's", "http://h/?a=1&b=2"},
       "my movie#1.asf",
       "<ASX version=\"3\">\r\n\t<AUTHOR>&lt;b&gt;Me&lt;/b&gt;</AUTHOR>\r\n"
       "\t<TITLE>Tom &amp; &quot;Jerry&quot;</TITLE>\r\n\t<COPYRIGHT>it&#39;s</COPYRIGHT>\r\n\t<ENTRY>\r\n"
       "\t\t<ref href=\"http://h/?a=1&amp;b=2my%20movie%231.asf\"/>\r\n\t</ENTRY>\r\n</ASX>\r\n"},
      {"long values are written whole",
       {true, std::string(300, 'a'), "", "", std::string(200, 'u')},
       "m.asf",
       "<ASX version=\"3\">\r\n\t<AUTHOR>" + std::string(300, 'a') + "</AUTHOR>\r\n\t<TITLE></TITLE>\r\n"
       "\t<COPYRIGHT></COPYRIGHT>\r\n\t<ENTRY>\r\n\t\t<ref href=\"" + std::string(200, 'u') + "m.asf\"/>\r\n"
       "\t</ENTRY>\r\n</ASX>\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(asf_asx_text(c.f, c.leaf), c.want) << c.what;
}

TEST(AsfTexts, TheHtmlLinkNamesTheAsxFile) {
  // The line ends in a single CR, unlike the CR LF of the ASX text. The file name is escaped as a
  // URL and the link text as HTML.
  EXPECT_EQ(asf_html_text("movie.asx", "Click to view movie"), "<A HREF=\"movie.asx\">Click to view movie</A>\r");
  EXPECT_EQ(asf_html_text("a b&c.asx", "<script>x</script>"),
            "<A HREF=\"a%20b%26c.asx\">&lt;script&gt;x&lt;/script&gt;</A>\r");
}

// The letters are compared without regard to case and the dot is not looked at, so navi counts as
// AVI. Only the end matters: clip.avi.mov is a movie.
TEST(AsfFiles, TheFileTypeFollowsTheNamesLastThreeLetters) {
  struct Case {
    const char* path;
    OSType want;
  } cases[] = {
      {"/m/clip.avi", FOUR_CC("AVI ")}, {"/m/CLIP.AVI", FOUR_CC("AVI ")}, {"/m/clip.aVi", FOUR_CC("AVI ")},
      {"/m/clip.mov", FOUR_CC("MooV")}, {"/m/clip.mp4", FOUR_CC("MooV")}, {"/m/navi", FOUR_CC("AVI ")},
      {"/m/clip.avi.mov", FOUR_CC("MooV")},
  };
  for (const Case& c : cases) {
    FSSpec s{};
    ASSERT_TRUE(fspath_set(&s, c.path));
    EXPECT_EQ(asf_file_type(&s), c.want) << c.path;
  }
}

class AsfSound : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = folder_.scratch();
    temp_ = folder_.program() + "/Temporary Items";  // made by the job when missing
    // The output goes to another folder than the temporary one, so the test can tell which of the
    // two the sound lands in.
    ASSERT_TRUE(fspath_set(&g_media.out_spec, dir_ + "/movie.asf"));
  }
  // Runs after a failed check too, so no sound file is left open for the next test.
  void TearDown() override { asf_sound_discard(); }
  test_env::ProgramFolder folder_;
  std::string dir_, temp_;
};

// Follows one sound file from opening to removal, then checks that a second job neither reuses nor
// deletes a file that it did not make.
TEST_F(AsfSound, TheJobsSoundIsAWavOfItsOwnRemovedAfter) {
  ASSERT_EQ(asf_sound_open(8000, 2), 0);
  const std::string first = asf_sound_path();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(fspath_folder(first), temp_) << "the temporary folder, not beside the output";
  int16_t samples[8000 * 2];
  // Left counts up and right counts down, so swapped channels or swapped bytes would show in the
  // data.
  for (int i = 0; i < 8000; ++i) samples[2 * i] = int16_t(i), samples[2 * i + 1] = int16_t(-i);
  ASSERT_EQ(asf_sound_write(samples, 8000), 0);
  // The count is in frames, not samples. 8000 and 4000 frames at 8000 per second make the 1.5
  // seconds expected below.
  ASSERT_EQ(asf_sound_write(samples, 4000), 0);
  ASSERT_EQ(asf_sound_close(), 0);
  if (test_env::have_tool("ffprobe")) {
    std::string out;
    test_env::run("ffprobe -v error -count_packets -show_entries stream=codec_name,sample_rate,channels,duration "
                  "-of csv=p=0 " + test_env::shell_quote(first), &out);
    EXPECT_EQ(out, "pcm_s16le,8000,2,1.500000\n");
  }
  const std::string bytes = test_env::read_file(first);
  // A 44-byte header and 12000 frames of two 16-bit samples, 4 bytes each: 48044 bytes.
  ASSERT_EQ(bytes.size(), 44u + 12000u * 4u);
  // Frame 1 lies 4 bytes past the header: left 1 is stored as 01 00, right -1 as ff ff.
  EXPECT_EQ(std::memcmp(bytes.data() + 44 + 4 * 1, "\x01\x00\xff\xff", 4), 0) << "little-endian frames, left first";

  // A file left where the last job's sound was never becomes this job's sound.
  asf_sound_discard();
  EXPECT_FALSE(exists(first));
  EXPECT_EQ(asf_sound_path(), "");
  // A foreign file now stands at the old path. The next job has to pick another name, and its
  // discard must leave this one untouched.
  test_env::run("echo stale > " + test_env::shell_quote(first));
  ASSERT_EQ(asf_sound_open(11025, 1), 0);
  EXPECT_NE(asf_sound_path(), first);
  asf_sound_discard();
  EXPECT_EQ(test_env::read_file(first), "stale\n");
  // No job owns this file, so the test removes it itself.
  std::remove(first.c_str());
}

TEST_F(AsfSound, WritesBeforeOpeningOrAfterClosingAreRefused) {
  int16_t s[2] = {1, 2};
  EXPECT_NE(asf_sound_write(s, 1), 0);
  // A rate of 0 and three channels are both refused, and a refused open leaves no path behind.
  EXPECT_NE(asf_sound_open(0, 1), 0);
  EXPECT_NE(asf_sound_open(8000, 3), 0);
  EXPECT_EQ(asf_sound_path(), "");
  ASSERT_EQ(asf_sound_open(8000, 1), 0);
  ASSERT_EQ(asf_sound_close(), 0);
  EXPECT_NE(asf_sound_write(s, 1), 0);
  // Closing ends the writing but keeps the path; only a discard or the finished conversion lets go
  // of the file.
  EXPECT_FALSE(asf_sound_path().empty()) << "closed, it waits for the conversion";
}

// Sorted, because a directory is listed in no fixed order. An empty result shows that a job left
// nothing behind.
std::vector<std::string> leaves(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A sound-only Windows Media job through the AVI stage's sound hooks and the
// conversion, without the rest of the program.
class AsfConvert : public ::testing::Test {
 protected:
  void SetUp() override {
    report_hooks h{};
    // Messages are swallowed, so a job that reports an error does not wait for an answer.
    h.message_box = [](const char*, const char*) {};
    report_set_hooks(&h);
    EnterMovies();
    media_init();
    panel_list_register_all();
    set_curr_deflt();
    setting_record& s = g_curr_setting;
    s.set_output_format(8);
    s.set_file_extension(".asf");
    // The rate is 16.16 fixed point, with the whole number in the upper 16 bits.
    s.set_audio_rate(22050u << 16);
    s.set_audio_stereo(0);
    s.set_audio_bit_rate(6000);
    s.set_track_mode_video(2);
    s.set_track_mode_audio(2);
    // Only the sound panel, 15, is on; 13 and 14 belong to the first and second picture streams.
    setting_set_enabled(2, 13, 0);
    setting_set_enabled(2, 14, 0);
    setting_set_enabled(2, 15, 1);
    // The job works on its own copy. The preflight changes the format there from 8 to 9, so it has
    // to come after this line.
    g_proc_setting = s;
    ASSERT_EQ(asf_preflight(), 0);
    ASSERT_EQ(g_proc_setting.output_format(), 9) << "the job runs as an AVI job";
    dir_ = folder_.scratch();
    temp_ = folder_.program() + "/Temporary Items";
    final_ = dir_ + "/tone.asf";
    pstr_set(g_media.out_name, final_.c_str());
    ASSERT_TRUE(fspath_set(&g_media.out_spec, final_));
    g_time.movie_in_timescale = 600;
    // 1200 units at 600 per second: two seconds, as long as the tone written below.
    g_time.movie_in_duration = 1200;
    g_media.out_video = 0;
    g_media.out_audio = 1;
    g_process.first_error = 0;
    g_process.suspending = 0;
  }
  void TearDown() override {
    asf_sound_discard();
    delete[] g_process.audio_samples;
    // Cleared after the delete, so a buffer already freed is not freed again.
    g_process.audio_samples = nullptr;
    g_process.suspending = 0;
    report_set_hooks(nullptr);
  }
  // Two seconds of a tone through the sound hooks.
  void write_sound() {
    // One chunk is one second at 22050 Hz, so the loop below hands over two chunks.
    g_process.audio_chunk_frames = 22050;
    ASSERT_EQ(avi_acompress_setup(), 0);
    // Allocated on each call and kept in the global; whoever calls this twice must free the first
    // buffer in between.
    g_process.audio_samples = new int16_t[22050];
    for (int second = 0; second < 2; ++second) {
      // A step of 0.06 radians a sample is a tone of about 211 Hz.
      for (int i = 0; i < 22050; ++i) g_process.audio_samples[i] = int16_t(9000 * std::sin(i * 0.06));
      g_audio.last_second = second;
      ASSERT_EQ(avi_acompress_compress(), 0);
    }
    ASSERT_EQ(avi_acompress_close(), 0);
  }

  test_env::ProgramFolder folder_;
  std::string dir_, temp_, final_;
};

// Runs the same job twice. The first takes the wanted name; the second finds it occupied and must
// choose another, which it reports through the output spec.
TEST_F(AsfConvert, TheSoundGoesThroughTheJobsWavAndTheFileTakesAFreeName) {
  if (!test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffprobe not installed";
  write_sound();
  const std::string wav = asf_sound_path();
  ASSERT_TRUE(test_env::exists(wav));
  // Emptied first, so the text checked below must come from this conversion.
  g_win_out.status_text[0] = 0;
  ASSERT_EQ(ConvertASF(), 0);
  EXPECT_STREQ(g_win_out.status_text, "Finished") << "the Output window's phase";
  EXPECT_FALSE(test_env::exists(wav)) << "the job's sound file is removed";
  EXPECT_EQ(fspath_of(g_media.out_spec), final_);
  EXPECT_EQ(leaves(dir_), std::vector<std::string>{"tone.asf"}) << "no work file, no reference files";
  std::string out;
  test_env::run("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bit_rate -of csv=p=0 " +
                    test_env::shell_quote(final_),
                &out);
  EXPECT_EQ(out, "wmav2,22050,1,24000\n") << "6 kbit/s raised to the encoder's floor";

  // Again with the name taken: the earlier file stays and the new one is beside it.
  test_env::write_file(final_, "the user's earlier file");
  g_time.movie_in_duration = 1200;
  // The second tone allocates a new buffer, so the first is freed here.
  delete[] g_process.audio_samples;
  g_process.audio_samples = nullptr;
  write_sound();
  ASSERT_EQ(ConvertASF(), 0);
  EXPECT_EQ(test_env::read_file(final_), "the user's earlier file");
  EXPECT_NE(fspath_of(g_media.out_spec), final_);
  EXPECT_TRUE(test_env::exists(fspath_of(g_media.out_spec)));
  // The earlier file and the new one, with no work file between them.
  EXPECT_EQ(leaves(dir_).size(), 2u);
  // Both jobs' sound files are gone from the temporary folder.
  EXPECT_EQ(leaves(temp_), std::vector<std::string>{});
}

// Each row switches on one stream's panel and gives that stream a mode other than those accepted,
// while the other two stay at 2. The refusal can then come from that stream alone, and it must
// come before anything is written.
TEST_F(AsfConvert, StreamModesThatAreNeitherCopyNorProcessAreRefused) {
  struct Case {
    const char* what;
    UInt8 panel;
    UInt8 video, second, audio;
  } cases[] = {
      {"first stream", 13, 3, 2, 2},
      {"second stream", 14, 2, 0, 2},
      {"sound", 15, 2, 2, 0},
  };
  for (const Case& c : cases) {
    setting_set_enabled(2, 13, c.panel == 13);
    setting_set_enabled(2, 14, c.panel == 14);
    setting_set_enabled(2, 15, c.panel == 15);
    g_proc_setting.set_track_mode_video(c.video);
    g_proc_setting.set_asf_video_mode(c.second);
    g_proc_setting.set_track_mode_audio(c.audio);
    EXPECT_EQ(ConvertASF(), -1) << c.what;
    EXPECT_EQ(leaves(dir_), std::vector<std::string>{}) << c.what;
  }
}

// A suspended job is no error: the answer is 0, but no output file appears.
TEST_F(AsfConvert, NothingIsConvertedWhileTheItemIsSuspendedOrStopped) {
  write_sound();
  g_process.suspending = 1;
  EXPECT_EQ(ConvertASF(), 0);
  EXPECT_EQ(leaves(dir_), std::vector<std::string>{});
}

// The AVI stage of a two-stream job: each stream's encoder gets its own codec
// options, kept with the setting (the options panel has no switch of its own).
TEST_F(AsfConvert, EachStreamsCodecOptionsReachItsEncoder) {
  setting_record& s = g_proc_setting;
  // Both streams get the same codec, depth, rate, key frame interval and quality, so any
  // difference between the two files must come from the options.
  s.set_avi_fourcc(FOUR_CC("MP42"));
  s.set_s2_fourcc(FOUR_CC("MP42"));
  s.set_video_depth(24);
  s.set_s2_depth(24);
  s.set_keyframe_interval(30);
  s.set_s2_keyframe_interval(30);
  // The frame rate is kept in ten-thousandths: 150000 is 15 frames a second.
  s.set_video_frame_rate(15 * 10000);
  s.set_s2_frame_rate(15 * 10000);
  s.set_spatial_quality(512);
  s.set_s2_quality(512);
  s.set_track_mode_video(2);
  s.set_asf_video_mode(2);
  setting_set_enabled(2, 13, 1);
  setting_set_enabled(2, 14, 1);
  setting_set_enabled(5, 21, 0);
  setting_set_enabled(7, 21, 0);
  g_media.has_video = 1;
  // The order is top, left, bottom, right, so the frame is 96 high and 128 wide.
  Rect r{0, 0, 96, 128};
  ASSERT_EQ(gworld_create(&g_vid_out_frame, &r, 32, nullptr), 0);
  g_time.out.timescale = 600;
  g_time.out.duration = 600;
  // Two runs of the same moving picture: without options the streams are alike; with
  // options for the second stream alone they differ.
  auto streams_alike = [&]() -> bool {
    EXPECT_EQ(avi_media_out_create(), 0);
    EXPECT_EQ(avi_vcompress_setup(), 0);
    gworld_pixels out{};
    EXPECT_TRUE(gworld_get_pixels(g_vid_out_frame, &out));
    for (int n = 0; n < 10; ++n) {
      for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 128; ++x) {
          // Rows are reached through row_bytes, which may be more than the 512 bytes that 128
          // pixels of 4 bytes need.
          uint8_t* p = out.base + y * out.row_bytes + x * 4;
          p[0] = 0;
          // A board of 8-pixel squares that moves 3 pixels a frame, to give the encoder's motion
          // search something to find.
          p[1] = uint8_t(((x + 3 * n) / 8 + y / 8) % 2 ? 220 : 30);
          p[2] = uint8_t(y * 2 + n);
          p[3] = uint8_t((x * y + 7 * n) & 0xff);
        }
      SInt32 bytes = 0;
      EXPECT_EQ(avi_vcompress_sequence_frame(&bytes), 0);
      EXPECT_EQ(avi_video_out_write_frame(), 0);
    }
    avi_video_out_close();
    avi_vcompress_teardown();
    avi_media_out_finish();
    // Both files are read before the deletes below remove them.
    const std::string a = test_env::read_file(avi_temp_file_path()), b = test_env::read_file(avi_temp_file_path2());
    // Two empty or broken files would also be equal; the size check rules that out.
    EXPECT_GT(a.size(), 1000u);
    EXPECT_GT(b.size(), 1000u);
    avi_delete_intermediate(0);
    avi_delete_intermediate(1);
    return a == b;
  };
  // The run without options comes first: it shows that the encoder gives equal output for equal
  // settings, without which the second result would prove nothing.
  EXPECT_TRUE(streams_alike()) << "the same codec, rates and frames";
  const std::string options = "motion_est=zero\n";
  // The handle is exactly as long as the text, 16 bytes here, with no closing zero.
  g_setting_avi2 = NewHandle(Size(options.size()));
  std::memcpy(*g_setting_avi2, options.data(), options.size());
  EXPECT_FALSE(streams_alike()) << "the second stream's own options";
  DisposeHandle(g_setting_avi2);
  // Cleared as well as disposed of, since the global outlives this test.
  g_setting_avi2 = nullptr;
  gworld_dispose(&g_vid_out_frame);
  EXPECT_EQ(leaves(temp_), std::vector<std::string>{}) << "the temporary AVI files and their reserved names go";
}

}  // namespace
