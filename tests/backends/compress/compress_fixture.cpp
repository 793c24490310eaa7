/*
 * Drives a compression job through the engine's global records and reads the finished movie back
 * with ffprobe and ffmpeg. Preparation fills the setting, the clocks and the media record; the run
 * then creates the movie, sends the frames through one or two video passes, feeds the sound one
 * second at a time and finishes the file. Because the state is global, preparation resets what an
 * earlier job left, and a test that drives the sound by hand can start from the same preparation.
 * The readers return plain text or raw pixels for the tests to compare.
 */
#include "compress_fixture.h"

#include <cstring>
#include <sstream>

#include "backends/other/stills.h"
#include "backends/quicktime/qt_acomp.h"
#include "backends/quicktime/qt_acompress.h"
#include "backends/quicktime/qt_codecs.h"
#include "backends/quicktime/qt_media_out.h"
#include "backends/quicktime/qt_queue.h"
#include "backends/quicktime/qt_vcompress.h"
#include "backends/quicktime/qt_video_out.h"
#include "engine/media.h"
#include "engine/process.h"
#include "engine/resume.h"
#include "platform/quicktime/movies.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "processing/audio/audio.h"
#include "processing/video/gworld.h"
#include "processing/video/vid_size.h"
#include "processing/video/video.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "shell/util/pstr.h"

namespace compress_test {

void expect_shows_pattern(GWorldPtr g, int n) {
  PixMapHandle pm = GetGWorldPixMap(g);
  const auto* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
  const std::vector<uint8_t> want = pattern_rgb(n);
  for (int y : {0, 71, kH - 1})
    for (int x : {0, 88, kW - 1}) {
      // A buffer pixel has four bytes with the colour in the last three, while the expected image
      // packs three. Rows are stepped by GetPixRowBytes, since a row may be longer than kW * 4.
      const uint8_t* p = base + y * GetPixRowBytes(pm) + x * 4;
      const uint8_t* q = &want[(size_t(y) * kW + x) * 3];
      EXPECT_TRUE(p[1] == q[0] && p[2] == q[1] && p[3] == q[2]) << "at " << x << "," << y;
    }
}

// The frame number counts from the start of the sound, so the phase runs on across seconds.
// Channel 1 sounds at 550 Hz, which lets swapped channels show up in a comparison.
int16_t tone_at(int64_t frame, int channel) {
  return int16_t(12000.0 * std::sin(2.0 * M_PI * (440.0 + channel * 110.0) * double(frame) / kRate));
}

// GTEST_SKIP returns from here and the test body does not run, but TearDown still does, so it must
// cope with a job that was never prepared.
void job_test::SetUp() {
  if (!test_env::have_tool("ffprobe") || !test_env::have_tool("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  EnterMovies();
}

void job_test::TearDown() {
  qt_media_out_reset();
  gworld_dispose(&g_vid_out_frame);
  gworld_dispose(&g_vid_after_frame);
  delete[] g_process.audio_samples;
  g_process.audio_samples = nullptr;
  qt_dispose_queue();
  g_qt_vcomp = qt_vcomp_record{};
  g_audio_job.output_has_audio = false;
}

// Returns void because the ASSERT_ macros require it. A failed assertion leaves only this
// function; run_job carries on after it.
void prepare_job(const std::string& dir, const job_options& o) {
  if (g_panel_list.count == 0) panel_list_register_all();
  set_curr_deflt();
  setting_record& s = g_curr_setting;
  s.set_output_format(o.output_format);
  s.set_file_extension(o.output_format == 1 ? ".mov" : "");
  s.set_video_codec(o.video_codec);
  s.set_video_codec_maker(o.video_maker);
  s.set_video_depth(o.depth);
  s.set_spatial_quality(o.spatial);
  s.set_temporal_quality(512);
  s.set_keyframe_mode(o.keyframe_mode);
  s.set_keyframe_interval(o.keyframe_interval);
  s.set_video_frame_rate(o.frame_rate);
  s.set_video_fixed_durations(0);
  s.set_video_data_rate(o.data_rate);
  s.set_comp_mode(o.mode);
  s.set_comp_submode(o.submode);
  s.set_hiq_first(0);
  s.set_hiq_last(0);
  if (o.audio_codec) {
    s.set_audio_codec(o.audio_codec);
    s.set_audio_rate(uint32_t(kRate) << 16);
    s.set_audio_sample_size(o.sample_size);
    s.set_audio_stereo(o.stereo ? 1 : 0);
  }
  // The setters above have to come first: one_second, for instance, takes the stereo flag from
  // g_proc_setting.
  setting_copy_to_proc();
  if (!o.audio_settings.empty()) {
    ASSERT_EQ(PtrToHand(o.audio_settings.data(), &g_setting_qtac, long(o.audio_settings.size())), noErr);
    g_setting_qtac_codec = o.audio_codec;
  }
  for (auto [g, p] : {std::pair{1, 7}, {1, 8}, {1, 9}, {1, 10}, {1, 15}, {1, 20}, {1, 25}, {1, 26}, {9, 3}, {9, 4},
                      {9, 5}, {4, 8}})
    setting_set_enabled(uint8_t(g), uint8_t(p), 0);
  setting_set_enabled(1, 6, 1);  // flattened: ffprobe reads the data fork
  setting_set_enabled(5, 18, o.data_rate ? 1 : 0);
  g_crop_rect = Rect{0, 0, kH, kW};
  g_time = time_record{};
  // At 600 units a second and 15 frames a second, a frame lasts 40 units; a source of 2.5 seconds
  // lasts 1500.
  g_time.in.timescale = g_time.out.timescale = 600;
  g_time.movie_in_timescale = g_time.movie_out_timescale = 600;
  g_time.in.duration = g_time.out.duration = g_time.movie_in_duration = int32_t(o.seconds * 600);
  g_time.in.frame_duration = g_time.out.frame_duration = 600 / kFps;
  // Emptied before the file names and output flags are filled in, which would otherwise be lost.
  g_media = media_record{};
  fspath_set(&g_media.out_spec, dir + "/clip_Work.mov");
  pstr_set(g_media.out_name, (dir + "/clip.mov").c_str());
  qt_media_out_reset();
  g_qt_vout = qt_vout_record{};
  g_media.out_video = o.video ? 1 : 0;
  g_media.out_audio = o.audio_codec != 0 ? 1 : 0;
  g_audio_job.output_has_audio = o.audio_codec != 0;
  g_process.first_error = 0;
  g_process.pass_kind = kPassCompress;
  g_process.last_frame = 0;
  g_process.resuming = 0;
  g_process.suspending = 0;
  audio_init();  // the Sound Manager's version, as at start-up
  // No second is done yet; one_second adds 1 and so begins with second 0.
  g_audio.last_second = -1;
  resume_snapshot_reset();
  Rect r{0, 0, kH, kW};
  gworld_dispose(&g_vid_out_frame);
  ASSERT_EQ(gworld_create(&g_vid_out_frame, &r, 32, nullptr), 0);
  qt_codec_init();
}

namespace {

// Fills the buffer with interleaved samples of the next second, then converts it. With last_second
// at 0 the tone goes on from frame 22,050. The buffer is filled whole even when the source ends
// within that second.
void one_second() {
  const int ch = g_proc_setting.audio_stereo() ? 2 : 1;
  const int64_t first = int64_t(g_audio.last_second + 1) * kRate;
  ++g_audio.last_second;
  for (int i = 0; i < kRate; ++i)
    for (int c = 0; c < ch; ++c) g_process.audio_samples[size_t(i) * ch + c] = tone_at(first + i, c);
  ASSERT_EQ(audio_convert(), noErr);
}

}  // namespace

std::string run_job(const std::string& dir, const job_options& o) {
  prepare_job(dir, o);
  if (o.audio_codec) {
    EXPECT_EQ(qt_acompress_preflight(nullptr), noErr);
  }
  EXPECT_EQ(qt_media_out_create(), noErr);
  // Creating the movie may already have made the sound track; it is made here only if there is
  // none.
  if (o.audio_codec && !g_qt_acompress.sound_track) {
    EXPECT_EQ(qt_acompress_out_create(), noErr);
    EXPECT_EQ(qt_acompress_out_write_setup(), noErr);
  }
  if (o.video) {
    // Super mode measures every frame in an analysis pass first.
    for (int pass : o.mode == 4 ? std::vector<int>{kPassAnalysis, kPassCompress} : std::vector<int>{kPassCompress}) {
      g_process.pass_kind = int16_t(pass);
      // The analysis pass leaves the clock at the end of the output; without this the compressing
      // pass would not write a single frame.
      g_time.out.curr_time = g_time.in.curr_time = 0;
      EXPECT_EQ(qt_vcompress_setup(), noErr);
      // As the engine runs: frames until the output's end, the last one cut to it.
      for (int n = 0; g_time.out.curr_time < g_time.out.duration; ++n) {
        if (o.frames && !o.frames->empty()) {
          const std::vector<uint8_t>& f = (*o.frames)[size_t(n) % o.frames->size()];
          PixMapHandle pm = GetGWorldPixMap(g_vid_out_frame);
          for (int y = 0; y < kH; ++y)
            std::memcpy(static_cast<char*>(GetPixBaseAddr(pm)) + size_t(y) * GetPixRowBytes(pm),
                        f.data() + size_t(y) * kW * 4, size_t(kW) * 4);
        } else {
          draw_pattern(g_vid_out_frame, n);
        }
        // With a duration of 1500, the frame at 1480 is the last, since 1480 + 40 passes the end;
        // the one at 1440 is not.
        g_process.last_frame = g_time.out.curr_time + 600 / kFps >= g_time.out.duration;
        // Set again for each frame, so a duration shortened for the last frame of one pass does
        // not carry over into the next.
        g_time.out.frame_duration = 600 / kFps;
        SInt32 bytes = 0;
        EXPECT_EQ(qt_vcompress_sequence_frame(&bytes), noErr);
        if (pass == kPassCompress) EXPECT_EQ(qt_video_out_write_frame(), noErr);
        g_time.out.curr_time += g_time.out.frame_duration;
        g_time.in.curr_time += g_time.in.frame_duration;
      }
      EXPECT_EQ(qt_vcompress_teardown(), noErr);
    }
    EXPECT_EQ(qt_video_out_close(), noErr);
  }
  if (o.audio_codec) {
    g_process.audio_chunk_frames = kRate;
    g_process.audio_samples = new int16_t[size_t(kRate) * 2]();
    EXPECT_EQ(qt_acompress_start(), noErr);
    // Rounded up so that a partial second is converted too: 2.5 seconds take three calls.
    for (int sec = 0; sec < int(std::ceil(o.seconds)); ++sec) one_second();
    EXPECT_EQ(qt_acompress_close(1), noErr);
    EXPECT_EQ(qt_acompress_out_close(), noErr);
  }
  EXPECT_EQ(qt_media_out_finish(), noErr);
  return fspath_of(g_media.out_spec);
}

std::string probe(const std::string& path, const std::string& stream, const std::string& entries) {
  std::string out;
  test_env::run("ffprobe -v error -count_frames -select_streams " + stream + " -show_entries stream=" + entries +
                    " -of default=nw=1 " + test_env::shell_quote(path),
                &out);
  return out;
}

// Matching the key with its equals sign at the start of a line keeps "duration" from finding
// "duration_ts".
std::string value_of(const std::string& lines, const std::string& key) {
  std::istringstream in(lines);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return {};
}

std::string decoded_video(const std::string& path) {
  std::string out;
  // Passthrough keeps ffmpeg from repeating or dropping frames to even out the rate, so the output
  // holds the frames as decoded.
  test_env::run("ffmpeg -v error -i " + test_env::shell_quote(path) +
                    " -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -",
                &out);
  return out;
}

std::vector<int> key_packets(const std::string& path) {
  std::string out;
  test_env::run("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 " +
                    test_env::shell_quote(path),
                &out);
  std::istringstream in(out);
  std::vector<int> keys;
  std::string line;
  // ffprobe prints one line of flags a packet, starting with K for a key frame, so the line number
  // is the packet's index.
  for (int n = 0; std::getline(in, line); ++n)
    if (!line.empty() && line[0] == 'K') keys.push_back(n);
  return keys;
}

}  // namespace compress_test
