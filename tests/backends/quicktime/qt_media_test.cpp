// QuickTime source movies opened through the media layer, checked against what
// ffprobe and ffmpeg read from the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "backends/quicktime/qt_media.h"
#include "engine/media.h"
#include "engine/media_io.h"
#include "engine/process.h"
#include "engine/process_hooks.h"
#include "platform/parallel.h"
#include "platform/quicktime/movies.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "processing/audio/audio.h"
#include "processing/video/gworld.h"
#include "processing/video/video_chain_util.h"
#include "processing/video/vid_size.h"
#include "settings/setting_record.h"
#include "shell/prefs.h"
#include "shell/util/util.h"
#include "shell/report.h"
#include "support/test_env.h"

namespace {

using test_env::run;
using test_env::shell_quote;

std::vector<std::string> g_reported;
void capture(const char* text, const char*) { g_reported.push_back(text); }

class QtSource : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe"))
      GTEST_SKIP() << "needs ffmpeg";
    EnterMovies();
    g_reported.clear();
    report_hooks h{};
    h.message_box = capture;
    report_set_hooks(&h);
    media_init();
  }
  void TearDown() override {
    media_in_dispose();
    report_set_hooks(nullptr);
  }

  // A 2-second movie: 160 x 120 test pattern at 25 fps (lossless), 22050 Hz
  // stereo 16-bit sound.
  std::string make_movie() {
    const std::string path = folder_.scratch() + "/clip.mov";
    const std::string cmd =
        "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=2 "
        "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=2 -ac 2 "
        "-c:v png -c:a pcm_s16be " + shell_quote(path);
    EXPECT_EQ(run(cmd), 0);
    return path;
  }
  std::string probe(const std::string& path, const std::string& stream, const std::string& entry) {
    std::string out;
    run("ffprobe -v error " + (stream.empty() ? std::string() : "-select_streams " + stream) +
            " -show_entries " + entry +
            " -of default=nw=1:nk=1 " + shell_quote(path),
        &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
  OSErr open(const std::string& path) {
    FSSpec s{};
    EXPECT_TRUE(fspath_set(&s, path));
    return media_in_open(&s, 0, 0);
  }

  test_env::ProgramFolder folder_;
};

TEST_F(QtSource, AnalysisAgreesWithFfprobe) {
  const std::string path = make_movie();
  ASSERT_EQ(open(path), 0);
  EXPECT_EQ(g_media.in_kind, 1);
  EXPECT_TRUE(media_in_is_open());
  EXPECT_EQ(g_media.src_width, std::atoi(probe(path, "v:0", "stream=width").c_str()));
  EXPECT_EQ(g_media.src_height, std::atoi(probe(path, "v:0", "stream=height").c_str()));
  EXPECT_EQ(g_media.src_frame_rate, 250000);
  EXPECT_EQ(g_media.has_video, 1);
  EXPECT_EQ(g_media.has_visual, 1);
  EXPECT_EQ(g_media.has_sound, 1);
  EXPECT_EQ(g_media.has_sound_info, 1);
  EXPECT_EQ(g_media.snd_rate, std::atoi(probe(path, "a:0", "stream=sample_rate").c_str()));
  EXPECT_EQ(g_media.snd_stereo, 1);
  EXPECT_EQ(g_media.snd_bits, 16);
  EXPECT_EQ(g_media.in_file_size, SInt32(test_env::read_file(path).size()));
  const double secs = std::atof(probe(path, "", "format=duration").c_str());
  ASSERT_GT(g_time.movie_in_timescale, 0);
  EXPECT_NEAR(double(g_time.movie_in_duration) / g_time.movie_in_timescale, secs, 0.05);
  EXPECT_EQ(g_media.src_frame_dur, media_frame_duration(g_time.movie_in_timescale, 250000));
  // png frames are stored whole: the video data rate is their bytes over the time.
  const double vbytes = std::atof(probe(path, "v:0", "stream=bit_rate").c_str()) / 8.0;
  EXPECT_NEAR(g_media.src_data_rate, vbytes, vbytes * 0.05);

  ASSERT_EQ(media_in_dispose(), 0);
  EXPECT_EQ(g_media.in_kind, 0);
  EXPECT_FALSE(media_in_is_open());
  EXPECT_EQ(g_media.src_width, 0) << "the source part is cleared";
}

TEST_F(QtSource, SoundBySecondEqualsFfmpegPcm) {
  const std::string path = make_movie();
  ASSERT_EQ(open(path), 0);
  std::string pcm;
  ASSERT_EQ(run("ffmpeg -v error -i " + shell_quote(path) + " -f s16le -ac 2 -", &pcm), 0);
  g_media.out_audio = 1;
  ASSERT_EQ(qt_audio_in_read(g_time.movie_in_timescale, g_time.movie_in_timescale), 0);
  ASSERT_EQ(g_audio.src_frame_count, 22050);
  const int16_t* got = g_audio.src_frames;
  const auto* want = reinterpret_cast<const int16_t*>(pcm.data()) + 22050 * 2;
  ASSERT_GE(pcm.size(), size_t(2 * 22050 * 2 * 2));
  int mismatches = 0;
  for (int i = 0; i < 22050 * 2; ++i) mismatches += got[i] != want[i];
  EXPECT_EQ(mismatches, 0);
  ASSERT_NE(audio_get_sound_input(), nullptr) << "the source's sound feeds the audio chain";
  EXPECT_EQ(audio_get_sound_input()->movie_timescale(), g_time.movie_in_timescale);
}

// The engine keeps the sound buffer locked. A read wider than it was made for
// (an output rate far above the source's widens the chain's window) grows it
// in place of failing for want of memory, and leaves it locked.
TEST_F(QtSource, SoundReadGrowsTheEnginesLockedBuffer) {
  const std::string path = make_movie();
  ASSERT_EQ(open(path), 0);
  std::string pcm;
  ASSERT_EQ(run("ffmpeg -v error -i " + shell_quote(path) + " -f s16le -ac 2 -", &pcm), 0);
  ASSERT_GE(pcm.size(), size_t(2 * 22050 * 2 * 2));
  g_media.out_audio = 1;
  g_proc_setting.set_audio_stereo(1);
  ASSERT_EQ(qt_audio_in_start(), 0);
  if (g_audio.source_snd) DisposeHandle(g_audio.source_snd);
  g_audio.source_snd = NewHandle(22050 * 4);  // one second
  HLock(g_audio.source_snd);
  ASSERT_NE(audio_get_sound_input(), nullptr);
  ASSERT_EQ(audio_get_sound_input()->read_chunk(0, 2 * g_time.movie_in_timescale, 44100, 0, 44100), 0);
  ASSERT_EQ(g_audio.src_frame_count, 44100);
  EXPECT_GE(GetHandleSize(g_audio.source_snd), Size(44100 * 4));
  EXPECT_TRUE(HGetState(g_audio.source_snd) & kHandleLockedMask) << "still locked for the engine";
  const auto* want = reinterpret_cast<const int16_t*>(pcm.data());
  int mismatches = 0;
  for (int i = 0; i < 44100 * 2; ++i) mismatches += g_audio.src_frames[i] != want[i];
  EXPECT_EQ(mismatches, 0) << "both seconds read whole";
}

TEST_F(QtSource, FrameReadMatchesFfmpegDecode) {
  const std::string path = make_movie();
  ASSERT_EQ(open(path), 0);
  std::string rgb;
  ASSERT_EQ(run("ffmpeg -v error -i " + shell_quote(path) +
                    " -vf 'select=eq(n\\,25)' -frames:v 1 -f rawvideo -pix_fmt rgb24 -",
                &rgb),
            0);
  ASSERT_EQ(rgb.size(), size_t(160 * 120 * 3));
  Rect r{0, 0, 120, 160};
  GWorldPtr frame = nullptr;
  ASSERT_EQ(gworld_create(&frame, &r, 32, nullptr), 0);
  ASSERT_EQ(qt_video_in_read_frame(frame, g_time.movie_in_timescale), 0);
  EXPECT_GT(g_time.in.frame_duration, 0);
  PixMapHandle pm = GetGWorldPixMap(frame);
  const auto* px = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
  const int rb = int(GetPixRowBytes(pm));
  long diff = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x)
      for (int c = 0; c < 3; ++c)
        diff += std::abs(int(px[y * rb + x * 4 + 1 + c]) - int(uint8_t(rgb[(y * 160 + x) * 3 + c])));
  EXPECT_LT(double(diff) / (160 * 120 * 3), 2.0);
  gworld_dispose(&frame);
}

// At an output rate below the source's, each output time takes the source frame
// nearest it; where the output's frames are shorter than the source's, and at the
// Source window's current time, the frame shown at that time.
TEST_F(QtSource, FrameReadTakesTheNearestSourceFrameAtALowerRate) {
  const std::string path = make_movie();  // 25 frames a second, 50 frames
  ASSERT_EQ(open(path), 0);
  std::string rgb;
  ASSERT_EQ(run("ffmpeg -v error -i " + shell_quote(path) + " -f rawvideo -pix_fmt rgb24 -", &rgb), 0);
  const size_t frame_bytes = 160 * 120 * 3;
  ASSERT_EQ(rgb.size(), 50 * frame_bytes);
  Rect r{0, 0, 120, 160};
  GWorldPtr frame = nullptr;
  ASSERT_EQ(gworld_create(&frame, &r, 32, nullptr), 0);
  PixMapHandle pm = GetGWorldPixMap(frame);
  // The source frame the buffer holds: the one ffmpeg decodes closest to it.
  auto drawn = [&] {
    const auto* px = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
    const int rb = int(GetPixRowBytes(pm));
    int best = -1;
    long best_diff = 0;
    for (int n = 0; n < 50; ++n) {
      long diff = 0;
      for (int y = 0; y < 120; y += 2)
        for (int x = 0; x < 160; x += 2)
          for (int c = 0; c < 3; ++c)
            diff += std::abs(int(px[y * rb + x * 4 + 1 + c]) - int(uint8_t(rgb[n * frame_bytes + (y * 160 + x) * 3 + c])));
      if (best < 0 || diff < best_diff) best = n, best_diff = diff;
    }
    return best;
  };
  const SInt32 scale = g_time.movie_in_timescale;
  struct Case {
    SInt32 rate;
    double out_fps;
    bool nearest;
  } cases[] = {{150000, 15, true}, {120000, 12, true}, {300000, 30, false}};
  for (const Case& c : cases) {
    g_proc_setting.set_video_frame_rate(c.rate);
    for (int k = 1; k < 20; ++k) {
      const double at = k / c.out_fps;  // seconds
      const SInt32 t = SInt32(at * scale);
      ASSERT_EQ(qt_video_in_read_frame(frame, t, nullptr), 0);
      const double source_frame = double(t) / scale * 25;
      // Halfway between two frames the earlier stays.
      const int want = int(c.nearest ? std::ceil(source_frame - 0.5 - 1e-9) : std::floor(source_frame + 1e-9));
      EXPECT_EQ(drawn(), std::min(want, 49)) << c.out_fps << " fps, output frame " << k;
      if (c.nearest && k % 3 == 1) {
        // The Source window's own time keeps the frame its controller shows there.
        SetMovieTimeValue(g_qt_src.movie, t);
        ASSERT_EQ(qt_video_in_read_frame(frame, -9001, nullptr), 0);
        EXPECT_EQ(drawn(), int(std::floor(source_frame + 1e-9))) << "the current time, output frame " << k;
      }
    }
  }
  g_proc_setting.set_video_frame_rate(0);
  gworld_dispose(&frame);
}

// While the program's thread reads frames of a movie, the audio chain reads the
// same movie's sound a second ahead on a thread of its own: the sound is the one
// read plainly, and for stored PCM the one ffmpeg decodes. (Run under the thread
// sanitizer, this shows any state the two readings share.)
TEST_F(QtSource, SoundReadAheadWhileFramesAreReadIsTheSoundReadPlainly) {
  struct row {
    const char* name;
    const char* codecs;
    const char* ext;
    bool exact_pcm;
  } rows[] = {
      {"pcm", "-c:v png -c:a pcm_s16le", "mov", true},
      {"h264_aac", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac", "mp4", false},
      {"mpeg4_mp3", "-c:v mpeg4 -c:a libmp3lame", "avi", false},
  };
  const int workers = parallel_workers();
  parallel_set_workers(4);
  for (const row& c : rows) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_.scratch() + "/ahead_" + c.name + "." + c.ext;
    ASSERT_EQ(run("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=6 "
                  "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=6 -ac 2 " +
                  std::string(c.codecs) + " " + shell_quote(path)),
              0);
    std::vector<int16_t> sound[2];
    for (int ahead = 0; ahead < 2; ++ahead) {
      ASSERT_EQ(open(path), 0);
      g_media.out_audio = 1;
      g_proc_setting.set_audio_stereo(1);
      ASSERT_EQ(qt_audio_in_start(), 0);
      const int32_t hz = int32_t(util_sample_rate_hz(audio_src_rate()));
      ASSERT_EQ(hz, 22050);
      ASSERT_EQ(audio_open_input(hz, 2), 0);
      audio_filter_params none{};
      none.out_rate = hz;
      none.gain = -1.0f;
      ASSERT_EQ(audio_build_filters(none), 0);
      Rect r{0, 0, 120, 160};
      GWorldPtr frame = nullptr;
      ASSERT_EQ(gworld_create(&frame, &r, 32, nullptr), 0);
      const SInt32 scale = g_time.movie_in_timescale;
      const int32_t total = int32_t(int64_t(g_time.movie_in_duration) * hz / scale);
      std::vector<int16_t> out(size_t(2 * hz));
      const int64_t taken = audio_ahead_taken();
      int64_t spans = 0;
      for (int32_t first = 0; first < total; first += hz, ++spans) {
        const int32_t n = std::min(hz, total - first);
        ASSERT_EQ(audio_get_filtered(out.data(), first, n), 0) << first;
        sound[ahead].insert(sound[ahead].end(), out.begin(), out.begin() + 2 * n);
        if (ahead && first + hz < total) audio_filter_ahead(first + hz, std::min(hz, total - first - hz));
        // Frames of the second the chain is filtering.
        for (int k = 0; k < 25; k += 5)
          ASSERT_EQ(qt_video_in_read_frame(frame, SInt32((int64_t(first) + hz + int64_t(k) * hz / 25) * scale / hz) %
                                                      g_time.movie_in_duration),
                    0);
      }
      EXPECT_EQ(audio_ahead_taken() - taken, ahead ? spans - 1 : 0) << "every second after the first was filtered ahead";
      gworld_dispose(&frame);
      audio_dispose_filters();
      audio_dispose_buffers();
      ASSERT_EQ(media_in_dispose(), 0);
    }
    ASSERT_GE(sound[0].size(), size_t(2 * 5 * 22050));
    EXPECT_TRUE(sound[0] == sound[1]) << "the sound read ahead differs";
    if (c.exact_pcm) {
      std::string pcm;
      ASSERT_EQ(run("ffmpeg -v error -i " + shell_quote(path) + " -f s16le -ac 2 -", &pcm), 0);
      ASSERT_EQ(pcm.size(), sound[0].size() * 2);
      EXPECT_EQ(std::memcmp(pcm.data(), sound[0].data(), pcm.size()), 0) << "not the sound ffmpeg decodes";
    }
  }
  parallel_set_workers(workers);
}

TEST_F(QtSource, StereoSourceForAMonoOutputIsMixedDown) {
  const std::string path = make_movie();
  ASSERT_EQ(open(path), 0);
  std::string pcm;
  ASSERT_EQ(run("ffmpeg -v error -i " + shell_quote(path) + " -f s16le -ac 1 -", &pcm), 0);
  g_proc_setting.set_audio_stereo(0);
  ASSERT_EQ(qt_audio_in_start(), 0);
  ASSERT_EQ(qt_audio_in_read(0, g_time.movie_in_timescale), 0);
  ASSERT_EQ(g_audio.src_frame_count, 22050);
  ASSERT_GE(pcm.size(), size_t(22050 * 2));
  const auto* want = reinterpret_cast<const int16_t*>(pcm.data());
  int off = 0;
  for (int i = 0; i < 22050; ++i) off += std::abs(g_audio.src_frames[i] - want[i]) > 1;
  EXPECT_EQ(off, 0) << "one channel holding both, as ffmpeg mixes them";
  g_proc_setting.set_audio_stereo(1);
  ASSERT_EQ(qt_audio_in_start(), 0);
  ASSERT_EQ(qt_audio_in_read(0, g_time.movie_in_timescale), 0);
  EXPECT_EQ(GetHandleSize(g_audio.source_snd) >= Size(22050 * 4), true) << "two channels again";
}

// Every kind of source a user drops opens through the same reader; its analysis and
// its sound by the second agree with what ffprobe and ffmpeg read from the file.
TEST_F(QtSource, EveryContainerOpensWithItsAnalysis) {
  struct Case {
    const char* name;
    const char* args;  // ffmpeg output options
    bool video;
    bool exact_pcm;  // the sound is stored as PCM, so the seconds match to the sample
  } cases[] = {
      {"clip.mp4", "-c:v mpeg4 -q:v 3 -c:a aac -b:a 96k", true, false},
      {"clip.avi", "-c:v mjpeg -q:v 3 -c:a pcm_s16le", true, true},
      {"clip.mpg", "-c:v mpeg1video -q:v 3 -c:a mp2 -f mpeg", true, false},
      {"clip.dv", "-s 720x480 -r 30000/1001 -pix_fmt yuv411p -c:v dvvideo -ar 48000 -c:a pcm_s16le -f dv", true, false},
      {"tone.wav", "-vn -c:a pcm_s16le", false, true},
      {"tone.aif", "-vn -c:a pcm_s16be", false, true},
      {"tone.mp3", "-vn -c:a libmp3lame -b:a 128k", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_.scratch() + "/" + c.name;
    ASSERT_EQ(run(std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=3 "
                              "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 -ac 2 ") +
                  c.args + " " + shell_quote(path)),
              0);
    ASSERT_EQ(open(path), 0);
    EXPECT_EQ(g_media.in_kind, 1);
    EXPECT_EQ(g_media.has_video, c.video ? 1 : 0);
    EXPECT_EQ(g_media.has_sound, 1);
    ASSERT_EQ(g_media.has_sound_info, 1);
    EXPECT_EQ(g_media.snd_rate, std::atoi(probe(path, "a:0", "stream=sample_rate").c_str()));
    EXPECT_EQ(g_media.snd_stereo, probe(path, "a:0", "stream=channels") == "2" ? 1 : 0);
    EXPECT_EQ(g_media.in_file_size, SInt32(test_env::read_file(path).size()));
    if (c.video) {
      EXPECT_EQ(g_media.src_width, std::atoi(probe(path, "v:0", "stream=width").c_str()));
      EXPECT_EQ(g_media.src_height, std::atoi(probe(path, "v:0", "stream=height").c_str()));
      int num = 0, den = 1;
      std::sscanf(probe(path, "v:0", "stream=r_frame_rate").c_str(), "%d/%d", &num, &den);
      EXPECT_NEAR(g_media.src_frame_rate, 10000.0 * num / den, 10.0);
      EXPECT_GT(g_media.src_data_rate, 0.0f);

      // The frame shown 1.02 s into the movie (mid-frame) is the one ffmpeg decodes there.
      const double fps = double(num) / den;
      const double v_start = std::atof(probe(path, "v:0", "stream=start_time").c_str());
      const double f_start = std::atof(probe(path, "", "format=start_time").c_str());
      const int n = int((1.02 + f_start - v_start) * fps + 1e-6);
      const int w = g_media.src_width, h = g_media.src_height;
      std::string rgb;
      ASSERT_EQ(run("ffmpeg -v error -i " + shell_quote(path) + " -vf 'select=eq(n\\," + std::to_string(n) +
                        ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 -",
                    &rgb),
                0);
      ASSERT_EQ(rgb.size(), size_t(w) * h * 3);
      Rect r{0, 0, SInt16(h), SInt16(w)};
      GWorldPtr frame = nullptr;
      ASSERT_EQ(gworld_create(&frame, &r, 32, nullptr), 0);
      g_media.out_video = 1;
      g_crop_rect = r;
      ASSERT_EQ(qt_video_in_read_frame(frame, SInt32(1.02 * g_time.movie_in_timescale)), 0);
      PixMapHandle pm = GetGWorldPixMap(frame);
      const auto* px = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
      const int rb = int(GetPixRowBytes(pm));
      long diff = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int k = 0; k < 3; ++k)
            diff += std::abs(int(px[y * rb + x * 4 + 1 + k]) - int(uint8_t(rgb[(size_t(y) * w + x) * 3 + k])));
      // Neighbouring frames of the pattern differ by 1.5 on average.
      EXPECT_LT(double(diff) / (double(w) * h * 3), 0.75) << "frame " << n;
      gworld_dispose(&frame);
    }
    ASSERT_GT(g_time.movie_in_timescale, 0);
    const double secs = std::atof(probe(path, "", "format=duration").c_str());
    EXPECT_NEAR(double(g_time.movie_in_duration) / g_time.movie_in_timescale, secs, 0.1);

    // The second second of sound, at the source's own channels.
    std::string pcm;
    ASSERT_EQ(run("ffmpeg -v error -i " + shell_quote(path) + " -f s16le -ac 2 -", &pcm), 0);
    g_media.out_audio = 1;
    const SInt32 hz = g_media.snd_rate;
    ASSERT_EQ(qt_audio_in_read(g_time.movie_in_timescale, g_time.movie_in_timescale), 0);
    ASSERT_EQ(g_audio.src_frame_count, hz);
    ASSERT_GE(pcm.size(), size_t(2 * hz * 2 * 2));
    const auto* want = reinterpret_cast<const int16_t*>(pcm.data()) + hz * 2;
    if (c.exact_pcm) {
      int mismatches = 0;
      for (int i = 0; i < hz * 2; ++i) mismatches += g_audio.src_frames[i] != want[i];
      EXPECT_EQ(mismatches, 0);
    } else {
      // Decoded sound: the same tone at the same place, within the codec's error.
      double err = 0, sig = 0;
      for (int i = 0; i < hz * 2; ++i) {
        const double d = double(g_audio.src_frames[i]) - want[i];
        err += d * d;
        sig += double(want[i]) * want[i];
      }
      EXPECT_GT(10.0 * std::log10(sig / std::max(err, 1.0)), 20.0) << "signal to error in dB";
    }
    ASSERT_EQ(media_in_dispose(), 0);
  }
}

// A sound track without samples has no description; the ones after it are still
// freed when the source goes.
// Closing the source also drops what was kept for resuming its item.
TEST_F(QtSource, DisposingTheSourceDropsItsResumeInformation) {
  ASSERT_EQ(open(make_movie()), 0);
  g_process.resume_info = NewHandle(8);
  EXPECT_EQ(qt_media_in_dispose(), 0);
  EXPECT_EQ(g_process.resume_info, nullptr);
}

TEST_F(QtSource, EverySoundDescriptionIsFreedPastAnEmptyTrack) {
  FSSpec spec{};
  ASSERT_TRUE(fspath_set(&spec, folder_.scratch() + "/two_sounds.mov"));
  SInt16 ref = 0;
  Movie m = nullptr;
  ASSERT_EQ(CreateMovieFile(&spec, FOUR_CC("TVOD"), smCurrentScript, createMovieFileDeleteCurFile, &ref, &m), 0);
  ASSERT_NE(m, nullptr);
  CloseMovieFile(ref);
  Track empty = NewMovieTrack(m, 0, 0, 0x100);
  ASSERT_NE(NewTrackMedia(empty, SoundMediaType, 22050, nullptr, 0), nullptr);
  Track full = NewMovieTrack(m, 0, 0, 0x100);
  Media media = NewTrackMedia(full, SoundMediaType, 22050, nullptr, 0);
  ASSERT_NE(media, nullptr);
  Handle desc = NewHandleClear(sizeof(SoundDescription));
  auto* sd = reinterpret_cast<SoundDescription*>(*desc);
  sd->descSize = sizeof(SoundDescription);
  sd->dataFormat = FOUR_CC("twos");
  sd->numChannels = 1;
  sd->sampleSize = 16;
  sd->sampleRate = 22050u << 16;
  Handle data = NewHandleClear(22050 * 2);
  ASSERT_EQ(BeginMediaEdits(media), 0);
  ASSERT_EQ(AddMediaSample(media, data, 0, 22050 * 2, 1, reinterpret_cast<SampleDescriptionHandle>(desc),
                           22050, 0, nullptr),
            0);
  ASSERT_EQ(EndMediaEdits(media), 0);
  ASSERT_EQ(InsertMediaIntoTrack(full, 0, 0, 22050, 0x10000), 0);
  DisposeHandle(data);
  DisposeHandle(desc);

  g_qt_src.movie = m;
  ASSERT_EQ(qtm_in_analyze(), 0);
  ASSERT_EQ(g_qt_src.sound_count, 2);
  EXPECT_EQ(g_qt_src.sound_tracks[0].description, nullptr) << "no duration, no description";
  EXPECT_EQ(g_qt_src.sound_tracks[0].data_rate, 0);
  ASSERT_NE(g_qt_src.sound_tracks[1].description, nullptr);
  EXPECT_EQ(g_qt_src.sound_tracks[1].data_rate, 22050 * 2);
  EXPECT_EQ(g_qt_src.sound_tracks[1].format, FOUR_CC("twos")) << "the code as it reads, never byte-swapped";
  EXPECT_EQ(qt_audio_in_dispose(), 0);
  EXPECT_EQ(g_qt_src.sound_tracks[1].description, nullptr) << "freed past the empty entry";
  g_qt_src.movie = nullptr;
  g_qt_src.sound_count = 0;
  DisposeMovie(m);
}

// A movie header that gives no time scale: the analysis counts in 600ths and
// divides by nothing that the file gave as 0.
TEST_F(QtSource, MovieWithoutATimeScaleIsAnalysedInSixHundredths) {
  const std::string path = folder_.scratch() + "/noscale.mov";
  ASSERT_EQ(run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10:duration=1 -c:v png " +
                shell_quote(path)),
            0);
  std::string bytes = test_env::read_file(path);
  const size_t at = bytes.find("mvhd");
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(bytes[at + 4], 0) << "a version 0 header";
  bytes.replace(at + 16, 4, std::string(4, '\0'));
  test_env::write_file(path, bytes);
  ASSERT_EQ(open(path), 0);
  EXPECT_EQ(g_time.movie_in_timescale, 600);
  EXPECT_EQ(g_media.src_frame_rate, 100000) << "the media keeps its own clock";
  EXPECT_GE(g_media.src_frame_dur, 1);
}

// "Flatten only": the engine's path writes the open source into one self-contained
// file under the output's name.
TEST_F(QtSource, FlattenOnlyWritesTheSourceIntoOneFile) {
  const std::string path = make_movie();
  ASSERT_EQ(open(path), 0);
  const std::string out = folder_.scratch() + "/flat.mov";
  FSSpec spec{};
  ASSERT_TRUE(fspath_set(&spec, out));
  ASSERT_EQ(g_process_hooks.qt_flatten_movie_file(&spec, 1), 0);
  EXPECT_EQ(probe(out, "v:0", "stream=nb_frames"), "50");
  EXPECT_EQ(probe(out, "a:0", "stream=sample_rate"), "22050");
  EXPECT_FALSE(test_env::exists(out + ".#res")) << "nothing left in a fork";
  EXPECT_NE(test_env::read_file(out).find("cmov"), std::string::npos) << "the header compressed as asked";
  media_in_dispose();
  EXPECT_EQ(g_process_hooks.qt_flatten_movie_file(&spec, 0), -1) << "nothing to flatten without a source";
}

TEST_F(QtSource, OmfFilesByTypeOrNameInAnyCase) {
  EXPECT_EQ(qt_omf_import_available, 0) << "no OMF importer on this platform";
  struct Case { const char* name; OSErr want; } cases[] = {
      {"CLIP.OMF", 0}, {"edit.Omf", 0}, {"clip.mov", -1}, {".omf", -1}, {"omf", -1},
  };
  for (const Case& c : cases) {
    const std::string path = folder_.scratch() + "/" + c.name;
    test_env::write_file(path, "x");
    FSSpec s{};
    ASSERT_TRUE(fspath_set(&s, path));
    EXPECT_EQ(qt_media_is_omf_file(&s), c.want) << c.name;
  }
  FSSpec missing{};
  ASSERT_TRUE(fspath_set(&missing, folder_.scratch() + "/gone.omf"));
  EXPECT_EQ(qt_media_is_omf_file(&missing), -43);
}

// The input steps by the output's frame duration, or by the source frame's when
// that is longer; nominal durations (var_durations) take the output's alone. The
// frame's own duration goes out apart, for readers that take every frame.
TEST_F(QtSource, InputFrameDurationFollowsTheOutputRateOrTheLongerSourceFrame) {
  const std::string path = make_movie();  // 25 frames a second
  ASSERT_EQ(open(path), 0);
  const SInt32 scale = g_time.movie_in_timescale;
  ASSERT_GT(scale, 0);
  auto units = [&](double secs) { return SInt32(scale * secs + 0.5); };
  struct Case { SInt32 rate; UInt8 nominal; SInt32 want; } cases[] = {
      {150000, 0, units(1.0 / 15)},  // the output's frames are longer
      {300000, 0, units(1.0 / 25)},  // the source's are longer
      {0, 0, units(1.0 / 25)},       // no rate: 1/99 s, shorter than the source's
      {300000, 1, units(1.0 / 30)},  // nominal durations only
      {0, 1, units(1.0 / 25)},       // no rate: the source's own frames, nominal or not
  };
  Rect r{0, 0, 120, 160};
  GWorldPtr frame = nullptr;
  ASSERT_EQ(gworld_create(&frame, &r, 32, nullptr), 0);
  for (const Case& c : cases) {
    g_proc_setting.set_video_frame_rate(c.rate);
    g_media.var_durations = c.nominal;
    g_time.in.timescale = scale;
    SInt32 own = 0;
    ASSERT_EQ(qt_video_in_read_frame(frame, 0, &own), 0);
    EXPECT_NEAR(g_time.in.frame_duration, c.want, 1) << c.rate << " nominal " << int(c.nominal);
    EXPECT_NEAR(own, units(1.0 / 25), 1) << "the frame's own duration";
  }
  gworld_dispose(&frame);
}

// The frame lands in the buffer's active rectangle at the source's own size, the
// crop's corner on the buffer's corner: a buffer larger than the source (the
// stored size of an enlargement) is not filled with a stretched picture, and a
// crop shows its part of the picture, not the whole squeezed. The movie's end
// shows its last frame.
TEST_F(QtSource, FrameReadPlacesTheCropInTheActiveRectangle) {
  const std::string path = make_movie();  // 160 x 120
  ASSERT_EQ(open(path), 0);
  auto pixel = [](GWorldPtr g, int x, int y) {
    PixMapHandle pm = GetGWorldPixMap(g);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)) + y * GetPixRowBytes(pm) + x * 4;
    return uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  };
  Rect whole_r{0, 0, 120, 160}, big_r{0, 0, 240, 320};
  GWorldPtr whole = nullptr, big = nullptr;
  ASSERT_EQ(gworld_create(&whole, &whole_r, 32, nullptr), 0);
  ASSERT_EQ(gworld_create(&big, &big_r, 32, nullptr), 0);
  const Rect saved = g_crop_rect;
  g_crop_rect = whole_r;
  ASSERT_EQ(qt_video_in_read_frame(whole, 600, nullptr), 0);
  struct Case {
    const char* what;
    Rect crop;
  } cases[] = {{"no crop", {0, 0, 120, 160}}, {"right half", {0, 80, 120, 160}}, {"a middle part", {30, 40, 90, 120}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_crop_rect = c.crop;
    const Rect active{0, 0, int16_t(c.crop.bottom - c.crop.top), int16_t(c.crop.right - c.crop.left)};
    ASSERT_EQ(gworld_set_rect(big, &active), 0);
    PixMapHandle pm = GetGWorldPixMap(big);
    for (int y = 0; y < 240; ++y)
      std::memset(reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm)) + y * GetPixRowBytes(pm), 0x5A, 320 * 4);
    ASSERT_EQ(qt_video_in_read_frame(big, 600, nullptr), 0);
    int wrong = 0;
    for (int y = 0; y < 240; y += 3)
      for (int x = 0; x < 320; x += 3) {
        const bool in = x < active.right && y < active.bottom;
        const uint32_t want = in ? pixel(whole, x + c.crop.left, y + c.crop.top) : 0x5A5A5A;
        wrong += pixel(big, x, y) != want;
      }
    EXPECT_EQ(wrong, 0);
  }
  gworld_forget_rect(big);
  // At the movie's end the buffer shows the last frame, not what it held before.
  g_crop_rect = whole_r;
  GWorldPtr last = nullptr;
  ASSERT_EQ(gworld_create(&last, &whole_r, 32, nullptr), 0);
  ASSERT_EQ(qt_video_in_read_frame(last, GetMovieDuration(g_qt_src.movie) - 1, nullptr), 0);
  PixMapHandle lpm = GetGWorldPixMap(whole);
  for (int y = 0; y < 120; ++y) std::memset(reinterpret_cast<uint8_t*>(GetPixBaseAddr(lpm)) + y * GetPixRowBytes(lpm), 0x5A, 160 * 4);
  ASSERT_EQ(qt_video_in_read_frame(whole, GetMovieDuration(g_qt_src.movie), nullptr), 0);
  int differ = 0;
  for (int y = 0; y < 120; y += 2)
    for (int x = 0; x < 160; x += 2) differ += pixel(whole, x, y) != pixel(last, x, y);
  EXPECT_EQ(differ, 0);
  g_crop_rect = saved;
  gworld_dispose(&whole);
  gworld_dispose(&big);
  gworld_dispose(&last);
}

// A job's frames from a larger source are decoded straight at the output size,
// each pixel the average of what it covers, and the scale step leaves them: the
// frame is no further from ffmpeg's area scale of the source than the frame read
// at the source's size and reduced by the chain's copy. A chain with a step that
// works at the source's size before the scale, a crop, another scaler or an
// enlargement reads the frame at the source's size. The same holds for a source
// whose frames come through the AVI reader.
TEST_F(QtSource, JobFramesFromALargerSourceAreDecodedAtTheOutputSize) {
  constexpr int kW = 144, kH = 100;  // not a whole fraction of the source either way
  const Rect out{0, 0, kH, kW}, src{0, 0, 240, 320};
  auto start = [](int out_w, int out_h) {
    vtest::job_setup(320, 240, out_w, out_h);
    g_vid_hooks.media_video_in_scales = media_video_in_scales;
    g_media.out_video = 1;
  };
  // Planes averaged by the program itself, and pixels of another kind through the
  // codec library's scaler.
  struct source {
    const char* what;
    const char* codec;
    const char* leaf;
    bool avi_reader;
  } sources[] = {{"RGB", "-c:v png", "large.mov", false},
                 {"4:2:0", "-c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p", "large.mp4", false},
                 {"4:2:0 through the AVI reader", "-c:v mpeg4 -q:v 2", "large.avi", true}};
  struct plain_case {
    const char* what;
    void (*set)();
    int out_w, out_h;
  } plain[] = {
      {"blur", [] {
         setting_set_enabled(3, 6, 1);
         g_proc_setting.set_blur_kind(1);
       }, kW, kH},
      {"noise reduction before the scale", [] {
         setting_set_enabled(3, 9, 1);
         g_proc_setting.set_nr_mode(1);
       }, kW, kH},
      {"deinterlace", [] {
         setting_set_enabled(3, 5, 1);
         g_proc_setting.set_deinterlace_mode(1);
       }, kW, kH},
      {"field dominance", [] { setting_set_enabled(3, 13, 1); }, kW, kH},
      {"the windowed-sine scaler", [] { g_proc_setting.set_scale_method(3); }, kW, kH},
      {"a crop", [] { g_crop_rect = Rect{8, 8, 232, 312}; }, kW, kH},
      {"an enlargement one way", [] {}, 400, kH},
      {"a reader put in the source's reader's place", [] {
         media_set_frame_reader([](GWorldPtr f, SInt32 at) { return media_video_in_read_1frame(f, at); });
       }, kW, kH},
  };
  for (const source& c : sources) {
    SCOPED_TRACE(c.what);
    const std::string path = folder_.scratch() + "/" + c.leaf;
    ASSERT_EQ(run("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=1 " + std::string(c.codec) +
                  " " + shell_quote(path)),
              0);
    g_prefs.always_use_vcm = c.avi_reader;
    ASSERT_EQ(open(path), 0);
    g_prefs.always_use_vcm = 0;
    ASSERT_EQ(g_media.avi_reader != 0, c.avi_reader);
    std::string oracle;
    ASSERT_EQ(run("ffmpeg -v error -i " + shell_quote(path) +
                      " -vf 'select=eq(n\\,10),scale=144:100:flags=area+accurate_rnd+full_chroma_int' "
                      "-frames:v 1 -f rawvideo -pix_fmt rgb24 -",
                  &oracle),
              0);
    ASSERT_EQ(oracle.size(), size_t(kW) * kH * 3);
    auto psnr = [&](GWorldPtr g) {
      PixMapHandle pm = GetGWorldPixMap(g);
      const auto* px = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
      const int rb = int(GetPixRowBytes(pm));
      double sum = 0;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
          for (int k = 0; k < 3; ++k) {
            const double d = double(px[y * rb + x * 4 + 1 + k]) - uint8_t(oracle[(size_t(y) * kW + x) * 3 + k]);
            sum += d * d;
          }
      return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * kW * kH * 3 / sum);
    };
    const SInt32 t = SInt32(int64_t(g_time.movie_in_timescale) * 10 / 25);

    // The chain's own road: the frame at the source's size, then its scaled copy.
    start(kW, kH);
    GWorldPtr whole = nullptr, reduced = nullptr;
    ASSERT_EQ(gworld_create(&whole, &src, 32, nullptr), 0);
    ASSERT_EQ(gworld_create(&reduced, &out, 32, nullptr), 0);
    ASSERT_EQ(media_video_in_read_1frame(whole, t), 0);
    ASSERT_EQ(video_copybits_scaled(whole, reduced), 0);
    const double copied = psnr(reduced);
    gworld_dispose(&whole);
    gworld_dispose(&reduced);

    ASSERT_EQ(vtest::job_start(), 0);
    EXPECT_TRUE(EqualRect(&g_vid_work_a->portRect, &out)) << "work frames of the output's size";
    vtest::job_frame_begin();
    ASSERT_EQ(media_video_in_read_frame(g_vid_cur_frame, t), 0);
    const Rect read = gworld_get_rect(g_vid_cur_frame);
    EXPECT_TRUE(EqualRect(&read, &out)) << "read at the output size";
    GWorldPtr decoded = g_vid_cur_frame;
    ASSERT_EQ(vid_process_1frame_do(), 0);
    EXPECT_EQ(g_vid_out_frame, decoded) << "the scale step left the frame where it was read";
    const double fused = psnr(g_vid_out_frame);
    EXPECT_GE(fused, copied);
    EXPECT_GT(fused, 45.0);
    video_close();

    for (const plain_case& p : plain) {
      SCOPED_TRACE(p.what);
      start(p.out_w, p.out_h);
      p.set();
      ASSERT_EQ(vtest::job_start(), 0);
      Rect want{};
      vid_get_src_rect(&want);
      EXPECT_GE(g_vid_work_a->portRect.right, want.right) << "work frames that hold the source";
      EXPECT_GE(g_vid_work_a->portRect.bottom, want.bottom);
      vtest::job_frame_begin();
      ASSERT_EQ(media_video_in_read_frame(g_vid_cur_frame, t), 0);
      const Rect read = gworld_get_rect(g_vid_cur_frame);
      EXPECT_TRUE(EqualRect(&read, &want)) << "read at the source's size";
      video_close();
      media_set_frame_reader(nullptr);
    }
  }
  g_crop_rect = Rect{0, 0, 0, 0};
}

// A source movie's own colour table is the source's palette; a movie of millions
// of colours without one has none.
TEST_F(QtSource, ColourTableOfTheSourceMovie) {
  const std::string path = make_movie();
  ASSERT_EQ(open(path), 0);
  Handle table = nullptr;
  EXPECT_EQ(media_in_get_ctable(&table), -999) << "no table in a 24-bit movie";
  Handle t = NewHandleClear(8 + 8 * 2);
  auto* ct = reinterpret_cast<ColorTable*>(*t);
  ct->ctSize = 1;
  ct->ctTable[1] = ColorSpec{1, RGBColor{0x1234, 0x5678, 0x9ABC}};
  ASSERT_EQ(SetMovieColorTable(g_qt_src.movie, reinterpret_cast<CTabHandle>(t)), 0);
  DisposeHandle(t);
  const std::string with = folder_.scratch() + "/palette.mov";
  FSSpec spec{};
  ASSERT_TRUE(fspath_set(&spec, with));
  ASSERT_EQ(g_process_hooks.qt_flatten_movie_file(&spec, 0), 0);
  media_in_dispose();
  ASSERT_EQ(open(with), 0);
  ASSERT_EQ(media_in_get_ctable(&table), 0);
  ASSERT_NE(table, nullptr);
  const auto* got = reinterpret_cast<const ColorTable*>(*table);
  EXPECT_EQ(got->ctSize, 1);
  EXPECT_EQ(got->ctTable[1].rgb.green, 0x5678);
  DisposeHandle(table);
}

TEST_F(QtSource, OpenFailures) {
  EXPECT_EQ(open(folder_.scratch() + "/missing.mov"), -43) << "refused without a message";
  EXPECT_TRUE(g_reported.empty());
  const std::string junk = folder_.scratch() + "/junk.mov";
  test_env::write_file(junk, std::string(4096, 'x'));
  EXPECT_EQ(open(junk), -999);
  ASSERT_EQ(g_reported.size(), 1u);
  EXPECT_NE(g_reported[0].find("Unable to open movie"), std::string::npos);
  EXPECT_EQ(g_media.in_kind, 0) << "nothing stays open after a failed open";
  EXPECT_FALSE(media_in_is_open());
}

TEST(QtFrameRate, NtscAndFilmRatesSnapWithinTen) {
  struct Case { TimeScale scale; TimeValue dur; SInt32 want; } cases[] = {
      {2997, 100, 299700}, {30000, 1001, 299700}, {600, 25, 240000},
      {2398, 100, 239799},  // 23.98 (truncated) lies more than 10 from 239760
      {24000, 1001, 239760}, {600, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(qt_frame_rate_dec4(c.scale, c.dur), c.want) << c.scale;
}

std::set<std::string> g_taken;
bool taken(const std::string& p) { return g_taken.count(p) != 0; }

TEST(QtSequenceName, StemUpToFirstDigitOfTheLeaf) {
  g_taken.clear();
  EXPECT_EQ(qt_media_sequence_name("/pics/shot0001.pct", taken), "/pics/shot.mov");
  g_taken = {"/pics/shot.mov", "/pics/shot1.mov"};
  EXPECT_EQ(qt_media_sequence_name("/pics/shot0001.pct", taken), "/pics/shot2.mov");
  g_taken.clear();
  EXPECT_EQ(qt_media_sequence_name("/pics2/plain.pct", taken), "/pics2/plain.pct.mov")
      << "digits in the folder do not count";
  EXPECT_EQ(qt_media_sequence_name("/pics/0001.pct", taken), "/pics/Sequence.mov")
      << "an empty stem never makes a bare .mov";
  for (int n = 0; n < 100; ++n)
    g_taken.insert("/p/a" + (n ? std::to_string(n) : std::string()) + ".mov");
  EXPECT_EQ(qt_media_sequence_name("/p/a1.png", taken), "") << "never replaces an existing file";
}

}  // namespace
