// The QuickTime output written end to end by a driver that hands the output raw
// frames and 16-bit PCM sound, read back by ffprobe/ffmpeg and by our own reader.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "backends/quicktime/qt_flatten.h"
#include "backends/quicktime/qt_media.h"
#include "backends/quicktime/qt_media_hiq.h"
#include "backends/quicktime/qt_media_web.h"
#include "backends/quicktime/qt_media_out.h"
#include "backends/quicktime/qt_video_out.h"
#include "engine/batch.h"
#include "engine/media.h"
#include "engine/batch_control.h"
#include "engine/media_out_name.h"
#include "engine/process.h"
#include "engine/process_hooks.h"
#include "engine/windows/win_process.h"
#include "platform/companion/winapi_sound.h"
#include "platform/responder.h"
#include "platform/win32/win32.h"
#include "shell/cmd.h"
#include "shell/prefs.h"
#include "platform/quicktime/movie_edit.h"
#include "shell/report.h"
#include "engine/resume.h"
#include "platform/quicktime/movie_model.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "processing/video/vid_size.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/util/pstr.h"
#include "shell/util/str.h"
#include "support/qt_app.h"
#include "support/test_env.h"

namespace {

// One 24-bit frame takes 64 * 48 * 3 = 9216 bytes. That is already more than the 4096-byte limit
// `with_full_disk` sets, so even a single frame's picture data cannot be written whole under that
// limit.
constexpr int kW = 64, kH = 48;
constexpr int kFrameDur = 40;  // 15 fps at 600
constexpr int kRate = 22050;

// Builds a picture that depends only on `i`, so a test can regenerate what it wrote and compare it
// byte for byte with what was decoded. The blue byte alone tells frames 0 to 5 apart (0, 40, 80
// ... 200), which exposes a lost, repeated or misplaced frame.
std::string frame_bytes(int i) {
  std::string f(size_t(kW * kH * 3), '\0');
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // Rows are packed without padding, three bytes per pixel: x = 2, y = 1 gives (64 + 2) * 3 =
      // 198. The red, green, blue order matches the `rgb24` that `decoded_frames` asks for.
      size_t p = size_t(y * kW + x) * 3;
      f[p] = char(x * 4 + i * 16);
      f[p + 1] = char(y * 5);
      f[p + 2] = char(i * 40);
    }
  return f;
}

// The compressor's sample description; it outlives the frames, as the flush uses it.
ImageDescriptionHandle raw_desc() {
  // Made once per process and then shared by all callers. Callers must not dispose it, since later
  // frames and later tests use the same handle.
  static ImageDescriptionHandle kept = nullptr;
  if (kept) return kept;
  auto h = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(sizeof(ImageDescription)));
  ImageDescription& d = **h;
  d.idSize = sizeof(ImageDescription);
  d.cType = FOUR_CC("raw ");
  d.dataRefIndex = 1;
  d.width = kW;
  d.height = kH;
  // The resolution is a 16.16 fixed-point number, so 72 dpi is stored as 72 << 16.
  d.hRes = d.vRes = 72 << 16;
  d.frameCount = 1;
  d.depth = 24;
  d.clutID = -1;
  kept = h;
  return h;
}

// Carries the test's folder, so the name the output should end up with can be worked out
// independently of what the output code leaves in `g_media.out_spec`.
struct Job {
  std::string dir;
  std::string final_path() const { return dir + "/clip.mov"; }
};

void set_panel(uint8_t g, uint8_t p, bool on) { setting_set_enabled(g, p, on ? 1 : 0); }

// Puts the shared globals (settings, timing, media, process and resume state) into a known state,
// because they outlive each test. It creates no movie file; that begins with
// `qt_media_out_create`. Tests that need other settings or another time scale change them after
// this returns, as it would otherwise overwrite them.
Job start_job(const std::string& dir, bool flatten, bool cmov) {
  // The panel list is global and stays filled for the whole process, so it is registered only
  // while still empty.
  if (g_panel_list.count == 0) panel_list_register_all();
  set_curr_deflt();
  g_curr_setting.set_output_format(1);
  g_curr_setting.set_file_extension(".mov");
  setting_copy_to_proc();
  set_panel(1, 6, flatten);
  set_panel(1, 8, cmov);
  // Turns optional features off so they cannot add files or change timing. Tests that need one
  // turn it on again themselves, for example {9, 3} for holding the last frame or {1, 9} for the
  // poster movie.
  for (auto [g, p] : {std::pair{1, 7}, {1, 9}, {1, 10}, {1, 15}, {1, 20}, {1, 25}, {1, 26}, {9, 3}, {9, 4}, {9, 5}, {4, 8}})
    set_panel(uint8_t(g), uint8_t(p), false);
  // A QuickDraw `Rect` is ordered top, left, bottom, right, so the height comes before the width.
  g_crop_rect = Rect{0, 0, kH, kW};
  g_time = time_record{};
  g_time.out.timescale = 600;
  g_time.out.frame_duration = kFrameDur;
  g_time.movie_out_timescale = 600;
  g_media = media_record{};
  // The output starts under the work name in `out_spec`, while `out_name` holds the name it should
  // finally get. Finishing the output moves `out_spec` on to the final, suspended or unflattened
  // name, which is why tests read the path back from it.
  fspath_set(&g_media.out_spec, dir + "/clip_Work.mov");
  pstr_set(g_media.out_name, (dir + "/clip.mov").c_str());
  qt_media_out_reset();
  g_qt_vout = qt_vout_record{};
  g_media.out_video = 1;
  g_process.first_error = 0;
  g_process.pass_kind = kPassCompress;
  g_process.last_frame = 0;
  // A suspend or resume flag left by an earlier test would send the finish or the reopening down
  // another path, so both are cleared along with the resume snapshot.
  process_set_suspending(0);
  process_set_resuming(0);
  g_resume_snapshot.clear();
  return Job{dir};
}

// Hands the output frames [from, to); `empty` frames bring no data.
void write_frames(int from, int to, bool last, const std::vector<int>& empty = {}) {
  // The helper returns void because the ASSERT macros need that. A failed ASSERT leaves only this
  // helper, not the test that called it, so a test may go on after a failure here.
  ImageDescriptionHandle desc = raw_desc();
  for (int i = from; i < to; ++i) {
    std::string f = frame_bytes(i);
    Handle h = nullptr;
    ASSERT_EQ(PtrToHand(f.data(), &h, long(f.size())), noErr);
    bool none = std::find(empty.begin(), empty.end(), i) != empty.end();
    g_qt_vout.frame_data = h;
    // A size of 0 is what marks a frame as having no data. The handle still holds the full
    // picture, so the writer has to go by the size and not by the handle.
    g_qt_vout.frame_size = none ? 0 : int32_t(f.size());
    g_qt_vout.image_desc = desc;
    g_qt_vout.similarity = 0;
    // Only the final frame of the final run is flagged. With `last` false, as before a suspension,
    // the flag stays 0 for the whole range.
    g_process.last_frame = last && i == to - 1;
    ASSERT_EQ(qt_video_out_write_frame(), noErr);
    // The handle belongs to this loop and is freed once the write call has returned. `frame_data`
    // is set again before the next write.
    DisposeHandle(h);
  }
}

// One second of a 16-bit mono ramp as a 'twos' sound track.
void add_sound(Movie movie) {
  // A sound track has no width or height. The volume is 8.8 fixed point, so 0x100 is full volume.
  Track t = NewMovieTrack(movie, 0, 0, 0x100);
  // Using the sample rate as the media time scale makes one sample last one time unit, so `kRate`
  // units are exactly one second.
  Media m = NewTrackMedia(t, SoundMediaType, kRate, nullptr, 0);
  ASSERT_EQ(BeginMediaEdits(m), noErr);
  auto desc = reinterpret_cast<SoundDescriptionHandle>(NewHandleClear(sizeof(SoundDescription)));
  (**desc).descSize = sizeof(SoundDescription);
  (**desc).dataFormat = FOUR_CC("twos");
  (**desc).dataRefIndex = 1;
  (**desc).numChannels = 1;
  (**desc).sampleSize = 16;
  (**desc).sampleRate = uint32_t(kRate) << 16;
  std::string pcm(size_t(kRate) * 2, '\0');
  for (int i = 0; i < kRate; ++i) {
    // 'twos' is big-endian signed PCM, so the high byte goes first: sample 300 becomes 1, 44. The
    // ramp ends at 22049 (0x5621), so the 0x7f mask drops no bits and each sample stays positive.
    pcm[size_t(i) * 2] = char((i >> 8) & 0x7f);
    pcm[size_t(i) * 2 + 1] = char(i & 0xff);
  }
  Handle h = nullptr;
  ASSERT_EQ(PtrToHand(pcm.data(), &h, long(pcm.size())), noErr);
  // The buffer is added in one call as `kRate` samples of duration 1 each, not as one sample that
  // is a second long. The byte count is twice the sample count.
  ASSERT_EQ(AddMediaSample(m, h, 0, uint32_t(pcm.size()), 1, reinterpret_cast<SampleDescriptionHandle>(desc), kRate,
                           0, nullptr),
            noErr);
  ASSERT_EQ(EndMediaEdits(m), noErr);
  // The media duration is given in media units, here `kRate` for one second. The rate 0x10000 is
  // 1.0 in 16.16 fixed point, so the sound plays at normal speed.
  ASSERT_EQ(InsertMediaIntoTrack(t, 0, 0, kRate, 0x10000), noErr);
  DisposeHandle(h);
  DisposeHandle(reinterpret_cast<Handle>(desc));
}

// Returns `key=value` lines that tests search for substrings. `-count_frames` makes ffprobe decode
// the stream, so `nb_read_frames` counts frames that could really be read and not a number taken
// from the header.
std::string probe(const std::string& path, const std::string& stream, const std::string& entries) {
  std::string out;
  test_env::run("ffprobe -v error -count_frames -select_streams " + stream + " -show_entries stream=" + entries +
                    " -of default=nw=1 " + test_env::shell_quote(path),
                &out);
  return out;
}

// Returns the decoded pictures joined end to end with no separators, so both the length and the
// order count in a comparison. When nothing can be decoded the result is empty.
std::string decoded_frames(const std::string& path) {
  std::string out;
  // `passthrough` stops ffmpeg from duplicating or dropping frames to even out the frame rate.
  // Without it the byte count could differ from the number of stored frames.
  test_env::run("ffmpeg -v error -i " + test_env::shell_quote(path) +
                    " -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -",
                &out);
  return out;
}

// The ids give the order expected in the file: {0, 1, 2} yields 3 * 9216 = 27648 bytes.
std::string expected_frames(std::initializer_list<int> ids) {
  std::string all;
  for (int i : ids) all += frame_bytes(i);
  return all;
}

// Runs `step` while no file may grow past 4 KB, as on a full disk.
OSErr with_full_disk(const std::function<OSErr()>& step) {
  // Exceeding the file size limit raises SIGXFSZ, which ends the process by default. With the
  // signal ignored, the write fails with an error that the code under test can handle. It stays
  // ignored after the call.
  signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // Only the soft limit is lowered. The hard limit is untouched, so an unprivileged process may
  // raise the soft one again afterwards.
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  // The limit covers the whole process and is lifted only after `step` returns. Anything not meant
  // to fail, such as writing the frames or reading results back with ffmpeg, belongs outside
  // `step`.
  OSErr err = step();
  setrlimit(RLIMIT_FSIZE, &old);
  return err;
}

// Gives each test its own program folder, so fixed names such as clip.mov do not collide between
// tests. The output state itself is global, hence the reset in `TearDown`.
class QtOut : public ::testing::Test {
 protected:
  void SetUp() override {
    // The results are judged with these tools, so without them the test is skipped and not counted
    // as failed.
    if (!test_env::have_tool("ffprobe") || !test_env::have_tool("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
    EnterMovies();
  }
  // Runs even when an ASSERT ended the test early, so an output left half open does not reach the
  // next test.
  void TearDown() override { qt_media_out_reset(); }
  test_env::ProgramFolder home;
};

TEST_F(QtOut, FlattenedMovieWithCompressedHeaderPlaysWithRawVideoAndPcm) {
  Job job = start_job(home.scratch(), true, true);
  ASSERT_EQ(qt_media_out_create(), noErr);
  write_frames(0, 6, true);
  ASSERT_EQ(qt_video_out_close(), noErr);
  // The sound has to go in while `g_qt_out.movie` is still being built: after the video track is
  // closed and before the finish, which flattens and renames the file.
  add_sound(g_qt_out.movie);
  ASSERT_EQ(qt_media_out_finish(), noErr);

  EXPECT_EQ(fspath_of(g_media.out_spec), job.final_path());
  EXPECT_FALSE(test_env::exists(job.dir + "/clip_Work.mov"));
  EXPECT_FALSE(test_env::exists(job.dir + "/clip_Unflattened.mov"));
  EXPECT_FALSE(test_env::exists(fspath_companion(job.final_path())));
  std::string bytes = test_env::read_file(job.final_path());
  ASSERT_GT(bytes.size(), 16u);
  // An atom starts with a four-byte size followed by its four-byte type, so bytes 4 to 7 name the
  // first atom. Finding 'moov' there means the header comes before the media data.
  EXPECT_EQ(bytes.substr(4, 4), "moov");
  EXPECT_NE(bytes.find("cmov"), std::string::npos);
  EXPECT_EQ(bytes.find("ftyp"), std::string::npos);

  std::string v = probe(job.final_path(), "v:0", "codec_name,width,height,nb_read_frames,r_frame_rate,duration");
  EXPECT_NE(v.find("codec_name=rawvideo"), std::string::npos) << v;
  EXPECT_NE(v.find("width=64"), std::string::npos) << v;
  EXPECT_NE(v.find("height=48"), std::string::npos) << v;
  EXPECT_NE(v.find("nb_read_frames=6"), std::string::npos) << v;
  EXPECT_NE(v.find("r_frame_rate=15/1"), std::string::npos) << v;
  // Six frames of 40 units at 600 units per second last 240 / 600 = 0.4 s. The sound below keeps
  // its own length of one second.
  EXPECT_NE(v.find("duration=0.4"), std::string::npos) << v;
  std::string a = probe(job.final_path(), "a:0", "codec_name,sample_rate,channels,duration");
  EXPECT_NE(a.find("codec_name=pcm_s16be"), std::string::npos) << a;
  EXPECT_NE(a.find("sample_rate=22050"), std::string::npos) << a;
  EXPECT_NE(a.find("channels=1"), std::string::npos) << a;
  EXPECT_NE(a.find("duration=1.0"), std::string::npos) << a;
  // Compared through EXPECT_TRUE so that a mismatch does not print two strings of 55296 raw bytes.
  EXPECT_TRUE(decoded_frames(job.final_path()) == expected_frames({0, 1, 2, 3, 4, 5}));
}

TEST_F(QtOut, WithoutFlatteningTheOutputKeepsItsFinalNameAndItsMovieInTheFork) {
  Job job = start_job(home.scratch(), false, false);
  ASSERT_EQ(qt_media_out_create(), noErr);
  write_frames(0, 3, true);
  ASSERT_EQ(qt_video_out_close(), noErr);
  ASSERT_EQ(qt_media_out_finish(), noErr);
  EXPECT_EQ(fspath_of(g_media.out_spec), job.final_path());
  // Without flattening the movie header stays in the companion file that stands in for the
  // resource fork, so the .mov and its companion belong together from here on.
  EXPECT_TRUE(test_env::exists(fspath_companion(job.final_path())));
  EXPECT_FALSE(test_env::exists(job.dir + "/clip_Unflattened.mov"));
  FInfo info{};
  ASSERT_EQ(FSpGetFInfo(&g_media.out_spec, &info), noErr);
  EXPECT_EQ(info.fdCreator, OSType(0x427278A8)) << "the program's creator, 'Brx' and 0xA8";

  Movie m = nullptr;
  ASSERT_EQ(qt_media_load_movie(&g_media.out_spec, &m), noErr);
  Track t = GetMovieIndTrackType(m, 1, VideoMediaType, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(GetMediaSampleCount(GetTrackMedia(t)), 3);
  // The track duration is in movie units. The movie scale and the media scale are both 600 here,
  // so three frames give 120 without conversion.
  EXPECT_EQ(GetTrackDuration(t), 3 * kFrameDur);
  // The producer item names the program.
  Handle h = NewHandle(0);
  ASSERT_EQ(GetUserDataItem(GetMovieUserData(m), h, FOUR_CC("BXPS"), 1), noErr);
  char code[8];
  str_from_ostype(FOUR_CC("BXDM"), code);
  EXPECT_EQ(std::string(*h, size_t(GetHandleSize(h))), std::string(code) + "-for Windows-4.0.0");
  DisposeHandle(h);
  DisposeMovie(m);

  // Flattening it afterwards in place keeps its name and leaves no temporary.
  ASSERT_EQ(qt_flat_in_place(&g_media.out_spec), noErr);
  EXPECT_FALSE(test_env::exists(job.dir + "/Flattened movie #1"));
  EXPECT_TRUE(decoded_frames(job.final_path()) == expected_frames({0, 1, 2}));
}

// In-place flattening shows its own progress window between QuickTime's open and
// close messages: "Flattening the movie..." over a bar filled to the percent done.
TEST_F(QtOut, InPlaceFlatteningShowsItsProgressWindowBetweenOpenAndClose) {
  // The progress window needs the application state and the program's resources, so both are set
  // up before the first progress message.
  test_qt_app();
  const short res = test_open_app_resources();
  ASSERT_GT(res, 0);
  CGrafPtr before = nullptr;
  GDHandle device = nullptr;
  GetGWorld(&before, &device);
  ASSERT_EQ(bxp_movie_progress_proc(nullptr, movieProgressOpen, progressOpFlatten, 0, 0), noErr);
  WindowPtr w = qt_flatten_progress_window();
  ASSERT_NE(w, nullptr);
  Rect bounds{};
  GetPortBounds(w, &bounds);
  EXPECT_GE(bounds.right - bounds.left, 210) << "the bar and its text fit";
  EXPECT_GE(bounds.bottom - bounds.top, 45);
  auto pixel = [&](int x, int y) {
    PixMapHandle pm = GetPortPixMap(w);
    uint32_t v;
    // The top two bits of `rowBytes` are flags in a PixMap and must be masked off before it is
    // used as a stride. The pixels are 32 bits wide, and the top byte is dropped since it carries
    // no colour.
    std::memcpy(&v, (*pm)->baseAddr + y * ((*pm)->rowBytes & 0x3FFF) + x * 4, 4);
    return v & 0x00FFFFFF;
  };
  // The percentage is 16.16 fixed point: 0x4000 is 0.25, 0xC000 is 0.75 and 0x10000 is 1.0. At a
  // quarter x = 30 lies in the filled part and x = 150 does not; at three quarters both do.
  ASSERT_EQ(bxp_movie_progress_proc(nullptr, movieProgressUpdatePercent, progressOpFlatten, 0x4000, 0), noErr);
  const uint32_t done = pixel(30, 35), rest = pixel(150, 35);
  EXPECT_NE(done, rest) << "a quarter of the bar is filled";
  ASSERT_EQ(bxp_movie_progress_proc(nullptr, movieProgressUpdatePercent, progressOpFlatten, 0xC000, 0), noErr);
  EXPECT_EQ(pixel(150, 35), done) << "three quarters are";
  bool text = false;
  // Looks for one pixel that differs from the window background sampled at (5, 5). This shows that
  // something was drawn in the text area without depending on the font or the exact glyphs.
  for (int x = 20; x < 120 && !text; ++x)
    for (int y = 11; y < 21 && !text; ++y) text = pixel(x, y) != pixel(5, 5);
  EXPECT_TRUE(text) << "the flattening text is drawn";
  CGrafPtr now = nullptr;
  GetGWorld(&now, &device);
  EXPECT_EQ(now, before) << "the caller's port comes back";
  ASSERT_EQ(bxp_movie_progress_proc(nullptr, movieProgressClose, progressOpFlatten, 0x10000, 0), noErr);
  EXPECT_EQ(qt_flatten_progress_window(), nullptr);
  CloseResFile(res);
}

TEST_F(QtOut, FrameWithoutDataLengthensTheFrameBeforeIt) {
  Job job = start_job(home.scratch(), true, false);
  ASSERT_EQ(qt_media_out_create(), noErr);
  // Frame 1 arrives without data, so only frames 0 and 2 are stored. Frame 0 takes over the
  // missing time, 40 + 40 = 80 units, and frame 2 keeps its 40.
  write_frames(0, 3, true, {1});
  ASSERT_EQ(qt_video_out_close(), noErr);
  ASSERT_EQ(qt_media_out_finish(), noErr);
  std::string out;
  test_env::run("ffprobe -v error -select_streams v:0 -show_entries packet=duration -of csv=p=0 " +
                    test_env::shell_quote(job.final_path()),
                &out);
  EXPECT_EQ(out, "80\n40\n");
}

TEST_F(QtOut, SuspendedOutputReopensAndContinuesAsOneRun) {
  Job job = start_job(home.scratch(), true, false);
  ASSERT_EQ(qt_media_out_create(), noErr);
  write_frames(0, 4, false);
  // No frame was flagged as the last one, so the writer is flushed explicitly before the video is
  // closed for the suspension.
  ASSERT_EQ(qt_video_out_flush(), noErr);
  ASSERT_EQ(qt_video_out_close(), noErr);
  process_set_suspending(1);
  ASSERT_EQ(qt_media_out_finish(), noErr);
  std::string susp = job.dir + "/clip_Susp.mov";
  ASSERT_EQ(fspath_of(g_media.out_spec), susp);

  // Resume from the key frame at frame 2: frames 2 and 3 are made again.
  process_set_suspending(0);
  process_set_resuming(1);
  ASSERT_EQ(qt_media_out_reopen(), noErr);
  ASSERT_EQ(qt_video_out_resume_edits(), noErr);  // the video chain's part of the reopening
  // The cut time is 2 * 40 = 80 units. Frames 0 and 1 stay and the old frames 2 and 3 leave the
  // track, so writing 2 to 5 next gives six frames with none repeated.
  g_resume_snapshot.set_i32(resume_snapshot::resume_out_time, 2 * kFrameDur);
  ASSERT_EQ(qt_video_out_remove_tail(), noErr);
  EXPECT_EQ(GetTrackDuration(g_qt_out.video_track), 2 * kFrameDur);
  write_frames(2, 6, true);
  ASSERT_EQ(qt_video_out_close(), noErr);
  ASSERT_EQ(qt_media_out_finish(), noErr);
  EXPECT_EQ(fspath_of(g_media.out_spec), job.final_path());
  EXPECT_FALSE(test_env::exists(susp));
  EXPECT_TRUE(decoded_frames(job.final_path()) == expected_frames({0, 1, 2, 3, 4, 5}));
}

TEST_F(QtOut, FailedFlatteningKeepsTheUnflattenedFileAndReportsIt) {
  Job job = start_job(home.scratch(), true, false);
  ASSERT_EQ(qt_media_out_create(), noErr);
  write_frames(0, 6, true);
  ASSERT_EQ(qt_video_out_close(), noErr);
  // The disk fills up: no file may grow past 4 KB while the output finishes.
  OSErr err = with_full_disk([] { return qt_media_out_finish(); });
  EXPECT_NE(err, noErr);
  EXPECT_FALSE(test_env::exists(job.final_path()));
  EXPECT_TRUE(test_env::exists(job.dir + "/clip_Unflattened.mov"));
  EXPECT_EQ(decoded_frames(job.dir + "/clip_Unflattened.mov").size(), 0u);  // movie still in the fork
  Movie m = nullptr;
  FSSpec kept{};
  fspath_set(&kept, job.dir + "/clip_Unflattened.mov");
  // Loading through the program's own reader finds the movie that ffmpeg could not, and its six
  // samples show that the kept file can still be flattened later.
  ASSERT_EQ(qt_media_load_movie(&kept, &m), noErr);
  EXPECT_EQ(GetMediaSampleCount(GetTrackMedia(GetMovieIndTrackType(m, 1, VideoMediaType, 0))), 6);
  DisposeMovie(m);
}

TEST(QtOutFiles, MovieFileTest) {
  test_env::ProgramFolder home;
  // `want` shows the rule: a .mov ending in upper or lower case is enough, even with type 'TEXT',
  // and type 'MooV' is enough without an ending. A bare ".mov" with no name before it does not
  // count. A type of 0 leaves the file's type as it was created.
  struct Case {
    const char* name;
    OSType type;
    OSErr want;
  } cases[] = {
      {"CLIP.MOV", FOUR_CC("TEXT"), noErr}, {"a.Mov", 0, noErr},     {"A.MO", FOUR_CC("TEXT"), -1},
      {".mov", 0, -1},                      {"x", FOUR_CC("MooV"), noErr}, {"clip.avi", 0, -1},
  };
  for (const Case& c : cases) {
    std::string path = home.scratch() + "/" + c.name;
    test_env::write_file(path, "x");
    FSSpec spec{};
    fspath_set(&spec, path);
    if (c.type) {
      FInfo info{};
      FSpGetFInfo(&spec, &info);
      info.fdType = c.type;
      FSpSetFInfo(&spec, &info);
    }
    EXPECT_EQ(qt_media_is_movie_file(&spec), c.want) << c.name;
  }
  FSSpec missing{};
  fspath_set(&missing, home.scratch() + "/none.mov");
  EXPECT_EQ(qt_media_is_movie_file(&missing), fnfErr);
}

// A poster movie is made only when asked for and only beside an output with video.
TEST(QtOutGates, ThePosterMovieIsMadeOnlyWhenAskedForVideo) {
  test_env::ProgramFolder home;
  if (g_panel_list.count == 0) panel_list_register_all();
  set_curr_deflt();
  setting_copy_to_proc();
  fspath_set(&g_media.out_spec, home.scratch() + "/clip.mov");
  g_media.out_video = 1;
  setting_set_enabled(1, 9, 0);
  EXPECT_EQ(qt_media_make_poster_movie(), noErr);
  // The reverse of the case above: the poster is asked for but the output has no video. Both cases
  // return noErr, so a caller cannot take success to mean that a poster exists.
  g_media.out_video = 0;
  setting_set_enabled(1, 9, 1);
  EXPECT_EQ(qt_media_make_poster_movie(), noErr);
  // Settings are global, so the panel is switched off again for the tests that follow.
  setting_set_enabled(1, 9, 0);
  EXPECT_FALSE(test_env::exists(home.scratch() + "/clip-postr.mov"));
}

// The web companion files: nothing unless asked; the page and the RTSP reference
// beside the output when asked.
TEST(QtOutGates, WebFilesAreWrittenBesideTheOutputWhenAsked) {
  test_env::ProgramFolder home;
  if (g_panel_list.count == 0) panel_list_register_all();
  set_curr_deflt();
  setting_copy_to_proc();
  const std::string movie = home.scratch() + "/clip.mov";
  fspath_set(&g_media.out_spec, movie);
  Str255 name;
  pstr_set(name, movie.c_str());
  pstr_set(g_media.out_name, movie.c_str());
  setting_set_enabled(1, 20, 0);
  EXPECT_EQ(qt_media_write_html(name, nullptr), noErr);
  EXPECT_FALSE(test_env::exists(home.scratch() + "/clip.html"));
  setting_set_enabled(1, 20, 1);
  // The panel must be on for this check, since with it off the function returns noErr before a
  // missing name matters.
  EXPECT_EQ(qt_media_write_html(nullptr, nullptr), paramErr);
  EXPECT_EQ(qt_media_write_html(name, nullptr), noErr);
  // `rfind` with position 0 matches only at the very start, so this is a starts-with test. The
  // page refers to the movie by its leaf name, as the two files lie side by side.
  EXPECT_EQ(test_env::read_file(home.scratch() + "/clip.html").rfind("<EMBED SRC=\"clip.mov\" WIDTH=", 0), 0u);
  setting_set_enabled(1, 20, 0);

  // The RTSP panel is still off here, so this succeeds without writing. Below, the panel and the
  // reference setting are on but the base URL is not set, and that too counts as success with no
  // file.
  EXPECT_EQ(qt_media_write_rtsp(), noErr);
  setting_set_enabled(1, 15, 1);
  g_proc_setting.set_rtsp_reference(1);
  EXPECT_EQ(qt_media_write_rtsp(), noErr);  // no base URL
  EXPECT_FALSE(test_env::exists(home.scratch() + "/clip.rtsp"));
  g_proc_setting.set_stream_base_url("stream.example/");
  EXPECT_EQ(qt_media_write_rtsp(), noErr);
  EXPECT_EQ(test_env::read_file(home.scratch() + "/clip.rtsp"), "rtsp://stream.example/clip.mov\r\n");
  setting_set_enabled(1, 15, 0);
}

}  // namespace

namespace {

// A finished, flattened three-frame output to flatten again elsewhere.
std::string finished_movie(const std::string& dir) {
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The path comes
  // from `out_spec`, since the movie may have been given another name than clip.mov.
  start_job(dir, true, false);
  EXPECT_EQ(qt_media_out_create(), noErr);
  write_frames(0, 3, true);
  EXPECT_EQ(qt_video_out_close(), noErr);
  EXPECT_EQ(qt_media_out_finish(), noErr);
  return fspath_of(g_media.out_spec);
}

TEST_F(QtOut, FinalNameTakenGivesTheFlattenedMovieANumberedName) {
  std::string dir = home.scratch();
  // The final name is occupied before the job starts. The finish must leave that file alone and
  // choose another name, so the result is located through the returned path.
  test_env::write_file(dir + "/clip.mov", "someone else's");
  std::string made = finished_movie(dir);
  EXPECT_NE(made, dir + "/clip.mov");
  EXPECT_EQ(test_env::read_file(dir + "/clip.mov"), "someone else's");
  EXPECT_TRUE(decoded_frames(made) == expected_frames({0, 1, 2}));
}

TEST_F(QtOut, FlattenAndSaveRefusesTheSourceAndReplacesAnotherFileOnlyWhenWhole) {
  std::string dir = home.scratch();
  std::string src_path = finished_movie(dir);
  FSSpec src{}, other{};
  fspath_set(&src, src_path);
  fspath_set(&other, dir + "/copy.mov");
  Movie movie = nullptr;
  ASSERT_EQ(qt_media_load_movie(&src, &movie), noErr);

  std::string before = test_env::read_file(src_path);
  // Source and target are the same file here. Writing would destroy the data the movie still
  // refers to, so the call must refuse before touching it.
  EXPECT_EQ(qt_flatten_save_to(movie, &src, &src), kErrReported);
  EXPECT_TRUE(test_env::read_file(src_path) == before);

  // A failed write (the disk fills up) leaves the chosen file as it was.
  test_env::write_file(dir + "/copy.mov", "old contents");
  OSErr err = with_full_disk([&] { return qt_flatten_save_to(movie, &src, &other); });
  EXPECT_EQ(err, kErrReported);
  EXPECT_EQ(test_env::read_file(dir + "/copy.mov"), "old contents");
  // The new movie is built in a temporary file beside the target, and a failed attempt must remove
  // it. The same `movie` is then used again, so the failure must leave it usable.
  EXPECT_FALSE(test_env::exists(dir + "/copy.mov.flattening1"));

  EXPECT_EQ(qt_flatten_save_to(movie, &src, &other), noErr);
  EXPECT_TRUE(decoded_frames(dir + "/copy.mov") == expected_frames({0, 1, 2}));
  EXPECT_FALSE(test_env::exists(dir + "/copy.mov.flattening1"));
  DisposeMovie(movie);
}

// Hold times are seconds: on a 29.97 or 23.976 output they must still last that
// long in the movie, whose scale is 600.
TEST_F(QtOut, HeldLastFrameLastsItsSecondsWhateverTheMediaScale) {
  struct Case {
    TimeScale media_scale;
    int frame_duration;
  } cases[] = {{600, 40}, {2997, 100}, {23976, 1001}};
  for (const Case& c : cases) {
    // One folder per scale keeps the outputs, which all have the same name, apart.
    std::string dir = home.scratch() + "/" + std::to_string(c.media_scale);
    test_env::run("mkdir -p " + test_env::shell_quote(dir));
    start_job(dir, false, false);
    // Replaces the scale of 600 that `start_job` has set. This must come before the create call,
    // so that the media is made with the new scale.
    g_time.out.timescale = c.media_scale;
    g_time.movie_out_timescale = c.media_scale;
    g_time.out.frame_duration = c.frame_duration;
    set_panel(9, 3, true);
    g_proc_setting.set_hold_last(1);
    g_proc_setting.set_hold_last_secs(10000);  // 1 s
    ASSERT_EQ(qt_media_out_create(), noErr);
    write_frames(0, 3, true);
    ASSERT_EQ(qt_video_out_close(), noErr);
    // Converts three frames from media to movie units: 120 for the first case, 3 * 100 * 600 /
    // 2997 = 60 for the second and 3 * 1001 * 600 / 23976 = 75 for the third. The hold adds 600
    // units, and the tolerance of 2 allows for rounding.
    TimeValue frames = TimeValue(int64_t(3) * c.frame_duration * 600 / c.media_scale);
    EXPECT_NEAR(GetTrackDuration(g_qt_out.video_track), frames + 600, 2) << c.media_scale;
    ASSERT_EQ(qt_media_out_finish(), noErr);
  }
}

}  // namespace

namespace {

// The source's sound track is copied unchanged when its mode is "copy"; its
// video takes part in the processing and is disabled only while the item runs.
TEST_F(QtOut, CopiedSoundTrackJoinsTheOutputAndSourceEnablesComeBack) {
  std::string dir = home.scratch();
  std::string src_path = dir + "/source.mov";
  test_env::run("ffmpeg -v error -f lavfi -i sine=sample_rate=22050:duration=1 -f lavfi -i "
                "testsrc=size=64x48:rate=15:duration=1 -c:a pcm_s16be -c:v rawvideo -pix_fmt rgb24 -y " +
                test_env::shell_quote(src_path));
  FSSpec src_spec{};
  fspath_set(&src_spec, src_path);
  Movie src = nullptr;
  ASSERT_EQ(qt_media_load_movie(&src_spec, &src), noErr);

  start_job(dir, true, false);
  g_qt_src.movie = src;
  set_panel(2, 2, true);
  set_panel(2, 3, true);
  g_proc_setting.set_track_mode_video(2);  // processed, not copied
  g_proc_setting.set_track_mode_audio(1);  // copied, not processed
  // Preflight reads the track modes and switches off the source tracks that are not processed. It
  // must therefore run after the modes are set and before the output is created.
  ASSERT_EQ(qt_media_out_preflight(), noErr);
  Track src_sound = GetMovieIndTrackType(src, 1, SoundMediaType, 0);
  Track src_video = GetMovieIndTrackType(src, 1, VideoMediaType, 0);
  EXPECT_FALSE(GetTrackEnabled(src_sound));
  EXPECT_TRUE(GetTrackEnabled(src_video));

  ASSERT_EQ(qt_media_out_create(), noErr);
  write_frames(0, 3, true);
  ASSERT_EQ(qt_video_out_close(), noErr);
  ASSERT_EQ(qt_media_out_finish(), noErr);
  // The finish has given the sound track its old enabled state back, so the source movie is left
  // as it was loaded.
  EXPECT_TRUE(GetTrackEnabled(src_sound));
  // The global is cleared before the movie is disposed, so that no later code reaches a movie that
  // is gone.
  g_qt_src.movie = nullptr;
  DisposeMovie(src);

  std::string out = fspath_of(g_media.out_spec);
  std::string a = probe(out, "a:0", "codec_name,sample_rate,duration");
  EXPECT_NE(a.find("codec_name=pcm_s16be"), std::string::npos) << a;
  EXPECT_NE(a.find("sample_rate=22050"), std::string::npos) << a;
  EXPECT_NE(a.find("duration=1.0"), std::string::npos) << a;
  EXPECT_TRUE(decoded_frames(out) == expected_frames({0, 1, 2}));  // only the processed video
}

// Flattening onto the end of an existing file keeps what was there and puts the
// movie at the old end.
TEST_F(QtOut, FlatteningOntoAnExistingFileLeavesTheMovieAtTheOldEnd) {
  std::string dir = home.scratch();
  FSSpec made{};
  fspath_set(&made, finished_movie(dir));
  Movie movie = nullptr;
  ASSERT_EQ(qt_media_load_movie(&made, &movie), noErr);
  std::string path = dir + "/appended.bin";
  std::string head(1000, 'x');
  test_env::write_file(path, head);
  FSSpec spec{};
  fspath_set(&spec, path);
  // The flags keep QuickTime from creating a movie file or a resource file of its own, so the data
  // goes into the file that already exists.
  Movie none = FlattenMovieData(movie, flattenAddMovieToDataFork, &spec, FOUR_CC("TVOD"), smSystemScript,
                                createMovieFileDontCreateMovie | createMovieFileDontCreateResFile);
  ASSERT_EQ(GetMoviesError(), noErr);
  if (none) DisposeMovie(none);
  DisposeMovie(movie);
  std::string bytes = test_env::read_file(path);
  ASSERT_GT(bytes.size(), head.size() + 8);
  EXPECT_EQ(bytes.substr(0, head.size()), head);
  // The old contents end at byte 1000. The new atom's size takes bytes 1000 to 1003, so its type
  // is read at 1004.
  EXPECT_EQ(bytes.substr(head.size() + 4, 4), "moov");
}

}  // namespace

namespace {

// A new batch in `dir` of `paths`, every row selected.
void selected_batch(const std::string& dir, const std::vector<std::string>& paths) {
  batch_init();
  FSSpec batch{};
  fspath_set(&batch, dir + "/Batch");
  ASSERT_EQ(batch_new(&batch), noErr);
  for (const std::string& path : paths) {
    FSSpec s{};
    fspath_set(&s, path);
    ASSERT_EQ(batch_add(&s, "", kStatusReady, 0), noErr);
  }
  for (SInt16 n = 0; n < SInt16(paths.size()); ++n) {
    // The entry is a local copy, so the changed selection only takes effect once it is put back
    // into the batch.
    batch_entry e{};
    ASSERT_EQ(batch_get_entry(n, &e), noErr);
    e.set_selected(1);
    ASSERT_EQ(batch_put_entry(n, &e), noErr);
  }
}

TEST_F(QtOut, BatchListFlatteningFlattensSelectedMoviesAndMarksFailures) {
  std::string dir = home.scratch();
  start_job(dir, false, false);  // a movie whose resource stays in the fork
  ASSERT_EQ(qt_media_out_create(), noErr);
  write_frames(0, 3, true);
  ASSERT_EQ(qt_video_out_close(), noErr);
  ASSERT_EQ(qt_media_out_finish(), noErr);
  std::string movie = fspath_of(g_media.out_spec);
  ASSERT_TRUE(test_env::exists(fspath_companion(movie)));
  test_env::write_file(dir + "/broken.mov", "not a movie");
  test_env::write_file(dir + "/notes.txt", "text");

  selected_batch(dir, {dir + "/clip.mov", dir + "/broken.mov", dir + "/notes.txt"});
  qtmedia_flat_list();
  // The .txt file is not a movie file by name or type, so it is passed over and stays Ready. The
  // broken file passes by its name but cannot be opened as a movie, which makes it an error. The
  // command still goes through all three rows.
  SInt16 want[] = {kStatusFlattened, kStatusError, kStatusReady};
  for (SInt16 n = 0; n < 3; ++n) {
    batch_entry e{};
    ASSERT_EQ(batch_get_entry(n, &e), noErr);
    EXPECT_EQ(e.status(), want[n]) << n;
  }
  batch_close();
  EXPECT_EQ(test_env::read_file(dir + "/broken.mov"), "not a movie");
  EXPECT_FALSE(test_env::exists(dir + "/Flattened movie #1"));
  EXPECT_TRUE(decoded_frames(movie) == expected_frames({0, 1, 2}));  // self-contained now
}

// Flatten on batch rows whose first selected item's file is gone: the command ends
// there, as the program's command, with the cursor back and no word of success.
TEST_F(QtOut, BatchListFlatteningEndsAtAnItemItCannotFetch) {
  std::string dir = home.scratch();
  start_job(dir, false, false);
  ASSERT_EQ(qt_media_out_create(), noErr);
  write_frames(0, 3, true);
  ASSERT_EQ(qt_video_out_close(), noErr);
  ASSERT_EQ(qt_media_out_finish(), noErr);
  const std::string movie = fspath_of(g_media.out_spec);
  const std::string gone = dir + "/gone.mov";
  test_env::write_file(gone, "soon removed");

  selected_batch(dir, {gone, movie});
  // The file is there while the row is added and vanishes only afterwards, so the failure comes up
  // when the command fetches the item.
  std::remove(gone.c_str());
  const std::string before = test_env::read_file(movie);
  // The chime is switched on so that an unchanged sound count means something: with it off, no
  // sound would prove nothing.
  g_prefs.chime = 1;
  const UInt32 chimes = WINAPI_PlaySound_count();
  report_hooks hooks = report_get_hooks();
  hooks.message_box = [](const char*, const char*) {};
  report_set_hooks(&hooks);
  responder_script("message", "flatten all selected", responder_answer{IDYES, "", {}});
  // Cleared so that a status left by an earlier command cannot be taken for this one's.
  win_process_set_status("");
  cmd_flatten();
  report_set_hooks(nullptr);
  EXPECT_EQ(responder_pending(), 0u) << "the command asked first";
  EXPECT_EQ(WINAPI_PlaySound_count(), chimes) << "no completion sound";
  EXPECT_STRNE(g_procwin.status_text, "Done flattening");
  EXPECT_NE(QDCurrentCursorID(), watchCursor) << "the wait cursor is gone";
  batch_entry e{};
  ASSERT_EQ(batch_get_entry(1, &e), noErr);
  // The second row is a good movie that could have been flattened. Its Ready status and unchanged
  // bytes show that the command stopped at the first row and did not skip on.
  EXPECT_EQ(e.status(), kStatusReady) << "nothing after the failed item is flattened";
  EXPECT_EQ(test_env::read_file(movie), before);
  batch_close();
  g_prefs.chime = 0;
}

}  // namespace

namespace {

// The resume point is kept in video media units; the track is cut in movie units.
TEST_F(QtOut, CuttingBackAfterResumeConvertsTheKeyFrameTimeToMovieUnits) {
  start_job(home.scratch(), false, false);
  g_time.out.timescale = 2997;
  g_time.movie_out_timescale = 2997;
  g_time.out.frame_duration = 100;
  ASSERT_EQ(qt_media_out_create(), noErr);
  write_frames(0, 4, true);
  ASSERT_EQ(qt_video_out_close(), noErr);
  EXPECT_NEAR(GetTrackDuration(g_qt_out.video_track), 400 * 600 / 2997, 1);
  // 200 media units are 200 * 600 / 2997 = 40 movie units. The whole track is only about 80 movie
  // units long, so cutting at an unconverted 200 would lie beyond its end and remove nothing.
  g_resume_snapshot.set_i32(resume_snapshot::resume_out_time, 200);
  ASSERT_EQ(qt_video_out_remove_tail(), noErr);
  EXPECT_EQ(GetTrackDuration(g_qt_out.video_track), 200 * 600 / 2997);
  // The current time stays in media units and goes back to the key frame, while `prev_video_time`
  // keeps the 400 units written before the cut.
  EXPECT_EQ(g_time.out.curr_time, 200);
  EXPECT_EQ(g_resume_snapshot.i32(resume_snapshot::prev_video_time), 400);
}

}  // namespace

namespace {

// The message hook below is a lambda without captures, so it reaches the list through this
// function's static and not through a local of the test.
std::vector<std::string>& reported() {
  static std::vector<std::string> texts;
  return texts;
}

// Messages go to a list instead of a box.
void capture_reports() {
  reported().clear();
  // Starts from the hooks in force and replaces only the message box, so the other hooks keep
  // working.
  report_hooks rh = report_get_hooks();
  rh.message_box = [](const char* text, const char*) { reported().push_back(text); };
  report_set_hooks(&rh);
}

// What the engine does when a suspended item resumes: the "_Susp" file gets a work
// name and is reopened, and the track is cut back to the key frame `key`.
void resume_at(int key) {
  FSSpec work = g_media.out_spec;
  ASSERT_EQ(media_out_make_spec(&work, kOutWork), noErr);
  ASSERT_EQ(FSpRename(&g_media.out_spec, work.name), noErr);
  // The rename moves the file but not the spec, so `out_spec` must be pointed at the work name
  // before the reopening uses it.
  g_media.out_spec = work;
  process_set_suspending(0);
  process_set_resuming(1);
  ASSERT_EQ(qt_media_out_reopen(), noErr);
  ASSERT_EQ(qt_video_out_resume_edits(), noErr);
  g_resume_snapshot.set_i32(resume_snapshot::resume_out_time, key * kFrameDur);
  ASSERT_EQ(qt_video_out_remove_tail(), noErr);
}

// Every resume appends behind all the media written before it, however many runs
// came first.
TEST_F(QtOut, SuspendedTwiceContinuesAsOneRun) {
  Job job = start_job(home.scratch(), true, false);
  ASSERT_EQ(qt_media_out_create(), noErr);
  // Each later run starts at the key frame of the run before. The first writes 0 to 3 and is cut
  // back to two frames, the second writes 2 to 4 and is cut back to four, and the third writes 4
  // and 5. Six frames remain.
  struct Run {
    int from, to;
    int key;  // the last key frame when the run is suspended; -1: the run ends the item
  } runs[] = {{0, 4, 2}, {2, 5, 4}, {4, 6, -1}};
  for (size_t i = 0; i < std::size(runs); ++i) {
    if (i > 0) resume_at(runs[i - 1].key);
    bool last = runs[i].key < 0;
    write_frames(runs[i].from, runs[i].to, last);
    ASSERT_EQ(qt_video_out_flush(), noErr);
    ASSERT_EQ(qt_video_out_close(), noErr);
    process_set_suspending(!last);
    ASSERT_EQ(qt_media_out_finish(), noErr) << i;
    if (!last) EXPECT_EQ(fspath_of(g_media.out_spec), job.dir + "/clip_Susp.mov") << i;
  }
  EXPECT_EQ(fspath_of(g_media.out_spec), job.final_path());
  EXPECT_TRUE(decoded_frames(job.final_path()) == expected_frames({0, 1, 2, 3, 4, 5}));
}

// The movie and its fork are renamed together: when the fork cannot follow, the
// work file stays whole under its old name and the failure is recorded.
TEST_F(QtOut, RenameWhoseForkCannotFollowLeavesTheWorkFileWhole) {
  Job job = start_job(home.scratch(), false, false);
  ASSERT_EQ(qt_media_out_create(), noErr);
  write_frames(0, 3, true);
  ASSERT_EQ(qt_video_out_close(), noErr);
  std::string blocker = fspath_companion(job.final_path());
  // A folder that is not empty sits where the companion file should go. A rename cannot replace
  // it, so the fork's move fails while the movie's own name is still free.
  test_env::run("mkdir -p " + test_env::shell_quote(blocker + "/x"));
  EXPECT_NE(qt_media_out_finish(), noErr);
  EXPECT_NE(process_get_error(), 0);
  EXPECT_FALSE(test_env::exists(job.final_path()));
  std::string work = job.dir + "/clip_Work.mov";
  EXPECT_EQ(fspath_of(g_media.out_spec), work);
  Movie m = nullptr;
  ASSERT_EQ(qt_media_load_movie(&g_media.out_spec, &m), noErr);
  EXPECT_EQ(GetMediaSampleCount(GetTrackMedia(GetMovieIndTrackType(m, 1, VideoMediaType, 0))), 3);
  DisposeMovie(m);
}

// A batch whose only item is the current one, with a pass list ending in the
// QuickTime post pass.
SInt16 current_item(const std::string& dir) {
  // Makes row 0 the engine's current item, so that status changes during the finish land on it.
  // The job stands at pass 0, compressing, with the post pass still ahead. Call it after
  // `start_job`; the caller closes the batch.
  batch_init();
  FSSpec batch{}, src{};
  fspath_set(&batch, dir + "/Batch");
  fspath_set(&src, dir + "/source.mov");
  test_env::write_file(dir + "/source.mov", "source");
  EXPECT_EQ(batch_new(&batch), noErr);
  EXPECT_EQ(batch_add(&src, "", kStatusCompressing, 0), noErr);
  batch_entry e{};
  EXPECT_EQ(batch_get_entry(0, &e), noErr);
  g_batch.curr_res_id = e.res_id();
  g_batch.curr_entry = 0;
  g_process.pass_count = 2;
  g_process.passes[0] = pass_entry{kPassCompress, 0, 0};
  g_process.passes[1] = pass_entry{kPassPost, 0, 0};
  g_process.pass_index = 0;
  return 0;
}

// Fetches the entry anew on each call, so it sees the status stored in the batch and not an old
// copy.
SInt16 status_of(SInt16 n) {
  batch_entry e{};
  EXPECT_EQ(batch_get_entry(n, &e), noErr);
  return e.status();
}

// The flattening runs as the job's last pass; the item is Unflattened while it
// works and Done once the flattened movie has its name, and stays Unflattened,
// with its "_Unflattened" file, when the disk fills up.
TEST_F(QtOut, FlatteningRunsAsTheLastPassAndMarksTheItem) {
  struct Case {
    bool disk_full;
    SInt16 status;
    const char* left;
  } cases[] = {{false, kStatusDone, "clip.mov"}, {true, kStatusUnflattened, "clip_Unflattened.mov"}};
  for (const Case& c : cases) {
    std::string dir = home.scratch() + (c.disk_full ? "/full" : "/room");
    test_env::run("mkdir -p " + test_env::shell_quote(dir));
    start_job(dir, true, false);
    SInt16 n = current_item(dir);
    capture_reports();
    ASSERT_EQ(qt_media_out_create(), noErr);
    write_frames(0, 3, true);
    ASSERT_EQ(qt_video_out_close(), noErr);
    // Only the finish runs with or without room; all steps before it are the same in both cases,
    // so any difference in the result comes from the flattening.
    OSErr err = c.disk_full ? with_full_disk([] { return qt_media_out_finish(); }) : qt_media_out_finish();
    EXPECT_EQ(err != noErr, c.disk_full);
    EXPECT_EQ(status_of(n), c.status) << c.disk_full;
    // The job moves from pass 0 to the post pass before the flattening starts, so this holds in
    // the failed case as well. Only a success brings the progress to 1000 of 1000.
    EXPECT_EQ(g_process.pass_index, 1);
    EXPECT_EQ(g_process.pass_kind, kPassPost);
    if (!c.disk_full) {
      EXPECT_EQ(g_process.passes[1].done, 1000);
      EXPECT_EQ(g_process.passes[1].total, 1000);
    }
    EXPECT_EQ(std::find(reported().begin(), reported().end(), "Unable to flatten movie") != reported().end(),
              c.disk_full);
    EXPECT_TRUE(test_env::exists(dir + "/" + c.left));
    EXPECT_EQ(fspath_leaf(fspath_of(g_media.out_spec)), c.left);
    batch_close();
  }
}

// An item left Unflattened is flattened again from its "_Unflattened" file when
// the batch comes back to it; one whose file is no movie is marked as an error,
// so that the batch does not come back to it again.
TEST_F(QtOut, ItemLeftUnflattenedIsFlattenedAgain) {
  struct Case {
    bool movie;
    SInt16 status;
  } cases[] = {{true, kStatusDone}, {false, kStatusError}};
  for (const Case& c : cases) {
    std::string dir = home.scratch() + (c.movie ? "/movie" : "/broken");
    test_env::run("mkdir -p " + test_env::shell_quote(dir));
    start_job(dir, true, false);
    SInt16 n = current_item(dir);
    capture_reports();
    ASSERT_EQ(qt_media_out_create(), noErr);
    write_frames(0, 3, true);
    ASSERT_EQ(qt_video_out_close(), noErr);
    // This failure is wanted: it leaves the "_Unflattened" file that the retry starts from. The
    // assertion below checks that it did.
    with_full_disk([] { return qt_media_out_finish(); });
    std::string unflattened = dir + "/clip_Unflattened.mov";
    ASSERT_EQ(fspath_of(g_media.out_spec), unflattened);
    if (!c.movie) {
      test_env::write_file(unflattened, "not a movie");
      // The companion has to go too, because the movie header lies there and could still be found
      // after the data file is overwritten.
      test_env::run("rm -f " + test_env::shell_quote(fspath_companion(unflattened)));
    }
    // The batch must remember the output file before `g_media` is wiped. The retry then has to
    // find the file through the batch row, as it would when the batch is opened again later.
    ASSERT_EQ(batch_put_output_alias(), noErr);
    batch_set_status(n, kStatusUnflattened, 0);
    g_media = media_record{};
    pstr_set(g_media.out_name, (dir + "/clip.mov").c_str());

    process_hooks_reset();
    EXPECT_EQ(g_process_hooks.comp_flatten(n) == noErr, c.movie);
    EXPECT_EQ(status_of(n), c.status) << c.movie;
    if (c.movie) {
      EXPECT_FALSE(test_env::exists(unflattened));
      EXPECT_TRUE(decoded_frames(dir + "/clip.mov") == expected_frames({0, 1, 2}));
    } else {
      EXPECT_FALSE(reported().empty());
    }
    batch_close();
  }
}

// Which source tracks take part in the processing: a row of the track's media
// type decides, a track not used in the movie never does, and every track gets
// its enabled state back at the finish.
TEST_F(QtOut, PreflightDisablesTheTracksThatTakeNoPart) {
  struct Case {
    const char* what;
    OSType type;
    bool panel;
    uint8_t mode;
    bool in_movie;
    OSType other1;
    bool enabled;
  } cases[] = {
      {"processed video", VideoMediaType, true, 2, true, 0, true},
      {"copied-only video", VideoMediaType, true, 1, true, 0, false},
      {"video with its panel off", VideoMediaType, false, 2, true, 0, false},
      {"text rendered and copied", TextMediaType, true, 3, true, 0, true},
      {"video not used in the movie", VideoMediaType, true, 2, false, 0, false},
      {"other type without user types", FOUR_CC("abcd"), true, 0, true, 0, true},
      {"other type under the first user type", FOUR_CC("abcd"), true, 1, true, FOUR_CC("????"), false},
  };
  for (const Case& c : cases) {
    start_job(home.scratch(), false, false);
    Movie src = NewMovie(0);
    Track t = NewMovieTrack(src, 64 << 16, 48 << 16, 0);
    ASSERT_NE(NewTrackMedia(t, c.type, 600, nullptr, 0), nullptr);
    // Leaves out the in-movie usage, so the track belongs only to the preview and the poster.
    if (!c.in_movie) SetTrackUsage(t, trackUsageInPreview | trackUsageInPoster);
    g_qt_src.movie = src;
    // Picks the panel row that governs the media type: 4 for text, 2 for video and 10 for other
    // types.
    uint8_t panel = c.type == TextMediaType ? 4 : c.type == VideoMediaType ? 2 : 10;
    set_panel(2, panel, c.panel);
    g_proc_setting.set_track_type_other1(c.other1);
    g_proc_setting.set_track_type_other2(0);
    if (c.type == VideoMediaType) g_proc_setting.set_track_mode_video(c.mode);
    if (c.type == TextMediaType) g_proc_setting.set_track_mode_text(c.mode);
    g_proc_setting.set_track_mode_other1(c.mode);
    ASSERT_EQ(qt_media_out_preflight(), noErr) << c.what;
    EXPECT_EQ(bool(GetTrackEnabled(t)), c.enabled) << c.what;
    // No output is created in this test, so the restoring step that the finish would do is called
    // directly. It must also release the saved states, leaving the pointer null.
    qt_media_restore_track_enables();
    EXPECT_TRUE(GetTrackEnabled(t)) << c.what;
    EXPECT_EQ(g_qt_src.saved_enables, nullptr);
    g_qt_src.movie = nullptr;
    DisposeMovie(src);
  }
}

}  // namespace
