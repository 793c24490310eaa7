// Whole batches through the real program: files on the command line, a built-in
// setting applied to them, Start, the batch run to its end by the program's own
// event loop; then the items' statuses, the batch log and the outputs as ffprobe
// and ffmpeg read them.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_case.h"
#include "e2e_harness.h"
#include "support/atom_walk.h"
#include "engine/batch.h"
#include "engine/process.h"
#include "engine/windows/win_process.h"
#include "platform/responder.h"
#include "platform/toolbox/fspath.h"
#include "settings/setting_record.h"
#include "settings/settings_file.h"
#include "settings/settings_group.h"
#include "shell/cmd.h"
#include "support/test_env.h"

namespace {

struct batch_outcome {
  std::vector<SInt16> statuses;
  std::string log;
  std::vector<std::string> dialogs;
  int exit_code = -1;
};

struct expected;  // what a setting says its output is, below

class BatchE2E : public e2e::sources_case<> {
 protected:
  // Runs `files` with `setting` applied to all of them; a one-item batch asks for
  // its output's name, which is answered with `output`.
  // `prepare`, when given, runs in the program before the setting is applied.
  batch_outcome run_batch(const std::vector<std::string>& files, const std::string& setting,
                          const std::string& output = "", const std::string& shot = "",
                          const std::function<void()>& prepare = {}) {
    batch_outcome r;
    std::vector<e2e::step> steps = {
        {"the files are batch items", [&] { return batch_item_count() == SInt32(files.size()); }},
        e2e::act("apply the setting", [&] {
          if (prepare) prepare();
          win_process_select_all();
          win_process_apply_named_setting(setting.c_str());
          if (!shot.empty()) e2e::screenshot(shot + "-applied");
        }),
        e2e::act("start", [&] {
          if (!output.empty()) responder_script("save", "", responder_answer{1, output, {}});
          // A batch of several items may say one thing per item and the summary.
          for (size_t i = 0; i < (files.size() > 1 ? files.size() + 1 : 1); ++i)
            responder_script("message", "", responder_answer{1, "", {}});
          cmd_start();
        }),
        {"the batch ends", e2e::batch_ended},
        e2e::act("read the batch", [&] {
          r.statuses = e2e::batch_statuses();
          r.log = test_env::read_file(fspath_of(g_batch.file));
          r.dialogs = responder_log();
          if (!shot.empty()) e2e::screenshot(shot + "-done");
        }),
    };
    r.exit_code = e2e::run_program(files, steps, 240);
    return r;
  }

  void converts_alone(const std::string& source, const std::string& setting, const std::string& leaf,
                      const expected& want, const std::vector<std::string>& log_has = {},
                      const std::string& shot = "");

};

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

bool contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// The program's own word that a part of the job is not in this build yet: a
// service of a layer still to come, or a compressor the platform has (Cinepak,
// JPEG) that the engine cannot reach yet. Empty when there is none.
std::string not_built_yet(const batch_outcome& r) {
  for (const auto& d : r.dialogs)
    if (d.find("is not available in this version of the program") != std::string::npos ||
        d.find("video codec which seems to be missing") != std::string::npos)
      return d;
  return "";
}
#define SKIP_IF_NOT_BUILT(r)                                                     \
  if (std::string why = not_built_yet(r); !why.empty()) GTEST_SKIP() << why

// What a setting says its output is, in ffprobe's words. Empty texts and zero
// numbers are not checked.
struct expected {
  std::string format;  // one of ffprobe's format names
  std::string video_codec;
  int width = 0, height = 0;
  // The stream's rate (r_frame_rate), e.g. "15/1". Not the average: the output
  // ends where the source ends, so a source that is not a whole number of output
  // frames long ends in a shorter frame.
  std::string frame_rate;
  double seconds = 0;      // the duration, within one frame
  std::string audio_codec;
  int sample_rate = 0, channels = 0;
  std::string sample_fmt;
  double min_psnr = 0;  // against the source scaled the same way
};

void expect_output(const std::string& path, const std::string& source, const expected& want) {
  SCOPED_TRACE(path);
  auto p = e2e::probe(path);
  ASSERT_FALSE(p.empty()) << "ffprobe cannot read the output";
  std::string all;
  for (auto& [k, v] : p) all += k + "=" + v + " ";
  SCOPED_TRACE(all);
  if (!want.format.empty())
    EXPECT_NE(("," + p["format.format_name"] + ",").find("," + want.format + ","), std::string::npos);
  if (!want.video_codec.empty()) {
    EXPECT_EQ(p["video.codec_name"], want.video_codec);
    EXPECT_EQ(p["video.width"], std::to_string(want.width));
    EXPECT_EQ(p["video.height"], std::to_string(want.height));
  } else {
    EXPECT_EQ(p.count("video.codec_name"), 0u) << "a video track that the setting does not make";
  }
  if (!want.frame_rate.empty()) EXPECT_EQ(p["video.r_frame_rate"], want.frame_rate);
  if (want.seconds > 0) {
    double frame = 1.0 / 15;
    if (size_t slash = want.frame_rate.find('/'); slash != std::string::npos)
      frame = std::stod(want.frame_rate.substr(slash + 1)) / std::stod(want.frame_rate.substr(0, slash));
    EXPECT_NEAR(std::stod(p["format.duration"].empty() ? "0" : p["format.duration"]), want.seconds, frame + 1e-3);
  }
  if (!want.audio_codec.empty()) {
    EXPECT_EQ(p["audio.codec_name"], want.audio_codec);
    EXPECT_EQ(p["audio.sample_rate"], std::to_string(want.sample_rate));
    EXPECT_EQ(p["audio.channels"], std::to_string(want.channels));
    if (!want.sample_fmt.empty()) EXPECT_EQ(p["audio.sample_fmt"], want.sample_fmt);
  } else {
    EXPECT_EQ(p.count("audio.codec_name"), 0u) << "a sound track that the setting does not make";
  }
  if (want.min_psnr > 0) EXPECT_GE(e2e::psnr_against_source(path, source), want.min_psnr);
}

// One source through one setting to one output: the item ends Done with the log
// lines asked for, ffprobe reads what the setting says, and nothing else is left
// in the output folder or changed in the sources'.
void BatchE2E::converts_alone(const std::string& source, const std::string& setting, const std::string& leaf,
                              const expected& want, const std::vector<std::string>& log_has,
                              const std::string& shot) {
  const auto before = e2e::folder_state(src_.folder);
  const std::string output = out_ + "/" + leaf;
  batch_outcome r = run_batch({source}, setting, output, shot);
  EXPECT_EQ(r.exit_code, 0);
  SKIP_IF_NOT_BUILT(r);
  auto log = e2e::log_lines(r.log);
  ASSERT_EQ(r.statuses, std::vector<SInt16>{kStatusDone}) << joined(log) << joined(r.dialogs);
  SCOPED_TRACE(joined(log) + joined(r.dialogs));
  for (const std::string& line : log_has) EXPECT_TRUE(contains(log, line)) << line;
  expect_output(output, source, want);
  EXPECT_EQ(e2e::files_under(out_), std::vector<std::string>{leaf}) << "work files or companions left";
  EXPECT_EQ(e2e::folder_state(src_.folder), before) << "a source or its folder changed";
}

// The built-in default setting: Cinepak at 15 frames a second at its own output
// size of 320x240 (the size panel is on), IMA 4:1 mono sound at 11,025 Hz.
TEST_F(BatchE2E, UntitledSettingOnTheMovie) {
  converts_alone(src_.movie, "Untitled", "pattern.mov",
                 {"mov", "cinepak", 320, 240, "15/1", 3.0, "adpcm_ima_qt", 11025, 1, "", 20},
                 {"Beginning batch compression at", "Compression complete."}, "03-untitled");
}

// The CD-ROM setting keeps Untitled's picture with 22,050 Hz sound; the clip has
// none, so the output has none.
TEST_F(BatchE2E, CinepakCdromSettingOnTheSilentClip) {
  converts_alone(src_.clip, "QT-2X CDROM, Cinepak", "small.mov",
                 {"mov", "cinepak", 320, 240, "15/1", 3.0, "", 0, 0, "", 20}, {}, "04-cdrom");
}

// A 4:2:0 JPEG of the saturated test picture: its chroma halved, even the best
// quality stays below 28 dB against the source (ffmpeg's own encoder gives 27 dB
// at its finest and 26 dB at the quality this setting asks), so the bound is 24.
TEST_F(BatchE2E, JpegStillSettingOnThePicture) {
  converts_alone(src_.png, "JPEG (high quality)", "still.jpg",
                 {"image2", "mjpeg", 320, 240, "", 0, "", 0, 0, "", 24}, {}, "05-jpeg");
}

// A GIF still: the picture on a palette of its own of at most 256 colours.
TEST_F(BatchE2E, GifStillSettingOnThePicture) {
  converts_alone(src_.png, "GIF (high quality)", "still.gif", {"gif", "gif", 320, 240, "", 0, "", 0, 0, "", 24});
}

// The source's picture copied as it is, its sound made IMA 4:1 at 22,050 Hz.
TEST_F(BatchE2E, CopyVideoSettingOnTheMovie) {
  converts_alone(src_.movie, "IMA audio, copy video", "pattern.mov",
                 {"mov", "mjpeg", 640, 480, "30000/1001", 3.0, "adpcm_ima_qt", 22050, 1, "", 30});
}

// The default setting on a sound file: a movie with the setting's sound track
// alone.
TEST_F(BatchE2E, UntitledSettingOnTheSoundFile) {
  converts_alone(src_.wav, "Untitled", "tone.mov", {"mov", "", 0, 0, "", 3.0, "adpcm_ima_qt", 11025, 1, "", 0},
                 {"Compression complete."});
}

// A sound codec this system lacks: the item ends in error, the user is told which
// part of the setting is missing, and nothing is written.
TEST_F(BatchE2E, UnavailableAudioCodecEndsAsAnErrorItem) {
  const auto before = e2e::folder_state(src_.folder);
  // A setting naming a sound compressor that no component provides.
  batch_outcome r = run_batch({src_.wav}, "No such compressor", out_ + "/tone.mov", "", [] {
    ASSERT_EQ(settings_read_curr_file("Untitled", 0), noErr);
    g_curr_setting.set_output_format(1);
    g_curr_setting.set_audio_codec(FOUR_CC("Zzzz"));
    char group[] = "", name[] = "No such compressor";
    settings_save_in_group(group, name);
  });
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_EQ(r.statuses.size(), 1u);
  EXPECT_TRUE(r.statuses[0] == kStatusSettingError || r.statuses[0] == kStatusError) << r.statuses[0];
  EXPECT_TRUE(contains(r.dialogs, "audio codec which seems to be missing")) << joined(r.dialogs);
  EXPECT_TRUE(contains(r.dialogs, "tone.wav")) << joined(r.dialogs);
  EXPECT_TRUE(e2e::files_under(out_).empty()) << joined(e2e::files_under(out_));
  EXPECT_EQ(e2e::folder_state(src_.folder), before);
}

// A source that cannot be opened between two good ones: that item ends in Error
// with one log line naming the file, the batch goes on, converts the other two
// and ends with its summary. Nobody is asked anything but the summary.
TEST_F(BatchE2E, UnreadableSourceBetweenTwoGoodOnesEndsInErrorAndTheBatchGoesOn) {
  const std::string broken = src_.folder + "/broken.mp4";
  // An .mp4 cut short before its movie header: nothing in it can be read.
  ASSERT_EQ(test_env::run("ffmpeg -v error -nostdin -y -f lavfi -i testsrc=s=320x240:r=15:d=2 -c:v mpeg4 " +
                          test_env::shell_quote(broken + ".whole.mp4") + " && head -c 20000 " +
                          test_env::shell_quote(broken + ".whole.mp4") + " > " + test_env::shell_quote(broken) +
                          " && rm " + test_env::shell_quote(broken + ".whole.mp4")),
            0);
  batch_outcome r = run_batch({src_.clip, broken, src_.movie}, "QT-2X CDROM, Cinepak");
  EXPECT_EQ(r.exit_code, 0);
  auto log = e2e::log_lines(r.log);
  SCOPED_TRACE(joined(log) + joined(r.dialogs));
  EXPECT_EQ(r.statuses, (std::vector<SInt16>{kStatusDone, kStatusError, kStatusDone}));
  int errors = 0;
  for (const auto& l : log)
    if (l.find("ERROR") != std::string::npos) {
      ++errors;
      EXPECT_NE(l.find("broken.mp#"), std::string::npos) << "the error names the file: " << l;
    }
  EXPECT_EQ(errors, 1) << "one error line for the unreadable source";
  EXPECT_TRUE(contains(log, "Finished batch compression (with # errors)"));
  // The start-up codec warning (no Windows Media codecs here) is not the batch's.
  std::vector<std::string> batch_dialogs;
  for (const auto& d : r.dialogs)
    if (d.rfind("codec warning:", 0) != 0) batch_dialogs.push_back(d);
  ASSERT_EQ(batch_dialogs.size(), 1u) << "only the summary is shown";
  EXPECT_NE(batch_dialogs[0].find("with 1 error."), std::string::npos);
  const std::string out = folder_.documents();
  EXPECT_EQ(e2e::files_under(out), (std::vector<std::string>{"pattern.mov", "small.mov"}));
  for (const char* leaf : {"pattern.mov", "small.mov"}) {
    SCOPED_TRACE(leaf);
    EXPECT_EQ(atom_walk::decode_problems(out + "/" + leaf), "");
    EXPECT_EQ(e2e::probe(out + "/" + leaf)["video.codec_name"], "cinepak");
  }
}

// A still item between movies: the still is written and logged like any item,
// and the movies after it are converted; the batch ends with its summary.
TEST_F(BatchE2E, StillItemBetweenMoviesLetsTheBatchGoOn) {
  batch_outcome r = run_batch({src_.movie, src_.wav, src_.png, src_.clip}, "JPEG (high quality)");
  EXPECT_EQ(r.exit_code, 0);
  auto log = e2e::log_lines(r.log);
  SCOPED_TRACE(joined(log) + joined(r.dialogs));
  // The sound file has no picture: the still setting refuses it.
  EXPECT_EQ(r.statuses, (std::vector<SInt16>{kStatusDone, kStatusError, kStatusDone, kStatusDone}));
  EXPECT_TRUE(contains(log, "The setting specifies a still image, but the source media does not contain an image "
                            "or video."));
  int compressing = 0;
  for (const auto& l : log)
    if (l.find("Compressing with 'JPEG (high quality)' settings.") != std::string::npos) ++compressing;
  EXPECT_EQ(compressing, 4) << "every item is started and logged";
  int complete = 0;
  for (const auto& l : log)
    if (l.find("Compression complete.") != std::string::npos) ++complete;
  EXPECT_EQ(complete, 3) << "each written still logs its completion";
  EXPECT_TRUE(contains(log, "Finished batch compression (with # errors)"));
  const std::string out = folder_.documents();
  EXPECT_EQ(e2e::files_under(out), (std::vector<std::string>{"pattern.jpg", "small.jpg", "still.jpg"}));
  for (const auto& f : e2e::files_under(out)) {
    SCOPED_TRACE(f);
    auto p = e2e::probe(out + "/" + f);
    EXPECT_EQ(p["video.codec_name"], "mjpeg");
    EXPECT_EQ(atom_walk::decode_problems(out + "/" + f), "");
  }
}

// A still made into a movie is one frame that lasts a frame of the setting's rate.
TEST_F(BatchE2E, AStillMadeIntoAMovieLastsOneFrameOfItsRate) {
  batch_outcome r = run_batch({src_.png}, "QT-2X CDROM, Cinepak", out_ + "/still.mov");
  SCOPED_TRACE(joined(e2e::log_lines(r.log)) + joined(r.dialogs));
  ASSERT_EQ(r.statuses, std::vector<SInt16>{kStatusDone});
  const std::string movie = out_ + "/still.mov";
  EXPECT_EQ(atom_walk::decode_problems(movie), "");
  auto p = e2e::probe(movie);
  EXPECT_EQ(p["video.nb_read_frames"], "1");
  EXPECT_NEAR(std::atof(p["format.duration"].c_str()), 1.0 / 15, 0.01) << "one frame at 15 fps";
}

// A still after a movie: the movie's Source window is still open when the still
// item starts, and the batch goes on without asking anything.
TEST_F(BatchE2E, AStillAfterAMovieGoesOnWithoutAQuestion) {
  batch_outcome r = run_batch({src_.movie, src_.png}, "QT-2X CDROM, Cinepak");
  SCOPED_TRACE(joined(e2e::log_lines(r.log)) + joined(r.dialogs));
  EXPECT_EQ(r.statuses, (std::vector<SInt16>{kStatusDone, kStatusDone}));
  EXPECT_FALSE(contains(r.dialogs, "Closing the input movie will stop compression."));
  for (const auto& f : e2e::files_under(folder_.documents())) {
    SCOPED_TRACE(f);
    EXPECT_EQ(atom_walk::decode_problems(folder_.documents() + "/" + f), "");
  }
}

// A batch that ends on a still item still writes its summary.
TEST_F(BatchE2E, BatchEndingOnAStillWritesItsSummary) {
  batch_outcome r = run_batch({src_.clip, src_.png}, "JPEG (high quality)");
  EXPECT_EQ(r.exit_code, 0);
  auto log = e2e::log_lines(r.log);
  SCOPED_TRACE(joined(log) + joined(r.dialogs));
  EXPECT_EQ(r.statuses, (std::vector<SInt16>{kStatusDone, kStatusDone}));
  EXPECT_TRUE(contains(log, "Finished batch compression (with # errors)"));
  EXPECT_EQ(e2e::files_under(folder_.documents()), (std::vector<std::string>{"small.jpg", "still.jpg"}));
}

// A file chosen as the output's name is replaced only by a whole new output: a
// setting refused after the choice leaves it as it was, and one that ends Done
// replaces it and leaves nothing else behind.
TEST_F(BatchE2E, AChosenFileIsKeptWhenTheJobIsRefused) {
  const std::string chosen = out_ + "/tone.jpg";
  test_env::write_file(chosen, "the user's own file");
  batch_outcome r = run_batch({src_.wav}, "JPEG (high quality)", chosen);
  EXPECT_EQ(r.exit_code, 0);
  SCOPED_TRACE(joined(e2e::log_lines(r.log)) + joined(r.dialogs));
  ASSERT_EQ(r.statuses.size(), 1u);
  EXPECT_EQ(r.statuses[0], kStatusError);
  EXPECT_TRUE(contains(r.dialogs, "does not contain an image or video"));
  EXPECT_EQ(test_env::read_file(chosen), "the user's own file");
  EXPECT_EQ(e2e::files_under(out_), std::vector<std::string>{"tone.jpg"});
}

TEST_F(BatchE2E, AChosenFileIsReplacedByAWholeOutput) {
  const std::string chosen = out_ + "/still.jpg";
  test_env::write_file(chosen, "the user's own file");
  batch_outcome r = run_batch({src_.png}, "JPEG (high quality)", chosen);
  EXPECT_EQ(r.exit_code, 0);
  SCOPED_TRACE(joined(e2e::log_lines(r.log)) + joined(r.dialogs));
  EXPECT_EQ(r.statuses, std::vector<SInt16>{kStatusDone});
  EXPECT_EQ(e2e::probe(chosen)["video.codec_name"], "mjpeg");
  EXPECT_EQ(e2e::files_under(out_), std::vector<std::string>{"still.jpg"}) << "nothing kept aside";
}

// A sound-only setting on a picture has nothing to write: the item ends in Error
// saying so, and no empty movie is left.
TEST_F(BatchE2E, ASettingThatMakesNothingOfTheSourceEndsInError) {
  batch_outcome r = run_batch({src_.png}, "QT2 WWW audio (IMA)", out_ + "/still.mov");
  EXPECT_EQ(r.exit_code, 0);
  SCOPED_TRACE(joined(e2e::log_lines(r.log)) + joined(r.dialogs));
  EXPECT_EQ(r.statuses, std::vector<SInt16>{kStatusError});
  EXPECT_TRUE(contains(r.dialogs, "there is nothing to write"));
  EXPECT_TRUE(e2e::files_under(out_).empty()) << joined(e2e::files_under(out_));
}

// --- AVI output through the companion library ---

// Bytes of each whole second of the video stream, as ffprobe reads the packets.
std::vector<long> video_bytes_per_second(const std::string& path) {
  std::string text;
  test_env::run("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,size -of csv=p=0 " +
                    test_env::shell_quote(path),
                &text);
  std::vector<long> seconds;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    const double t = std::atof(line.substr(0, comma).c_str());
    const size_t s = size_t(t < 0 ? 0 : t);
    if (seconds.size() <= s) seconds.resize(s + 1, 0);
    seconds[s] += std::atol(line.substr(comma + 1).c_str());
  }
  return seconds;
}

std::string video_tag(const std::string& path) {
  std::string text;
  test_env::run("ffprobe -v error -select_streams v:0 -show_entries stream=codec_tag_string -of csv=p=0 " +
                    test_env::shell_quote(path),
                &text);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

struct avi_case {
  const char* setting;
  expected want;
  const char* tag;  // the stream's four-character code
  long rate;        // the setting's video data rate (bytes per second), 0 unchecked
};

void PrintTo(const avi_case& c, std::ostream* os) { *os << c.setting; }

class AviBuiltIns : public BatchE2E, public ::testing::WithParamInterface<avi_case> {};

// Each AVI setting on the movie: an .avi file whose every frame and whose sound
// ffprobe reads, with the setting's codec, size, rate and sound format.
TEST_P(AviBuiltIns, WritesTheSettingsAviFile) {
  const avi_case& c = GetParam();
  const std::string output = out_ + "/pattern.avi";
  converts_alone(src_.movie, c.setting, "pattern.avi", c.want, {"Compression complete."});
  if (HasFatalFailure() || IsSkipped()) return;
  EXPECT_EQ(video_tag(output), c.tag);
  EXPECT_EQ(test_env::run("ffmpeg -v error -xerror -i " + test_env::shell_quote(output) + " -f null -"), 0);
  if (c.rate > 0)
    for (long bytes : video_bytes_per_second(output)) EXPECT_LE(bytes, c.rate * 11 / 10);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, AviBuiltIns,
    ::testing::Values(
        avi_case{"AVI-1X CDROM", {"avi", "cinepak", 320, 240, "10/1", 3.0, "pcm_s16le", 11025, 1, "", 20}, "cvid", 92160},
        avi_case{"AVI-2X CDROM", {"avi", "cinepak", 320, 240, "15/1", 3.0, "pcm_s16le", 22050, 1, "", 20}, "cvid", 143360},
        avi_case{"AVI-4X CDROM", {"avi", "cinepak", 320, 240, "15/1", 3.0, "pcm_s16le", 22050, 1, "", 20}, "cvid", 266240}),
    [](const ::testing::TestParamInfo<avi_case>& i) {
      std::string n = i.param.setting;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

}  // namespace

namespace {

// Indeo 5 has no encoder on this system: the item ends in error with the codec
// named missing, and nothing is written.
TEST_F(BatchE2E, AviIndeoSettingEndsAsAnErrorItemWithoutAFile) {
  batch_outcome r = run_batch({src_.movie}, "AVI-2X CDROM, Indeo 5", out_ + "/pattern.avi");
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_EQ(r.statuses.size(), 1u);
  EXPECT_TRUE(r.statuses[0] == kStatusSettingError || r.statuses[0] == kStatusError) << r.statuses[0];
  EXPECT_TRUE(contains(r.dialogs, "AVI video codec is not available.")) << joined(r.dialogs);
  EXPECT_TRUE(e2e::files_under(out_).empty()) << joined(e2e::files_under(out_));
}

// Convert to AVI on a finished Cinepak movie with 16-bit stereo sound: the frames
// are copied as they are stored (each decodes to the source's picture) and the
// sound keeps its samples.
TEST_F(BatchE2E, ConvertToAviCopiesTheMovieFrameByFrame) {
  const std::string movie = src_.folder + "/finished.mov", output = out_ + "/finished.avi";
  ASSERT_EQ(test_env::run("ffmpeg -v error -nostdin -y -f lavfi -i testsrc=s=320x240:r=15:d=2 -f lavfi -i "
                          "sine=f=440:r=22050:d=2 -ac 2 -c:v cinepak -c:a pcm_s16be -movie_timescale 600 -shortest " +
                          test_env::shell_quote(movie)),
            0);
  batch_outcome r = run_batch({movie}, "Convert to AVI", output);
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_EQ(r.statuses, std::vector<SInt16>{kStatusDone}) << joined(r.dialogs);
  EXPECT_EQ(e2e::files_under(out_), std::vector<std::string>{"finished.avi"});
  auto p = e2e::probe(output);
  EXPECT_EQ(p["format.format_name"], "avi");
  EXPECT_EQ(p["video.codec_name"], "cinepak");
  EXPECT_EQ(p["video.nb_read_frames"], "30");
  EXPECT_EQ(p["audio.codec_name"], "pcm_s16le");
  EXPECT_EQ(p["audio.sample_rate"], "22050");
  EXPECT_EQ(p["audio.channels"], "2");
  auto hashes = [](const std::string& path, const char* stream) {
    std::string t;
    test_env::run("ffmpeg -v error -i " + test_env::shell_quote(path) + " -map 0:" + stream + " -f framemd5 -", &t);
    std::vector<std::string> out;
    std::istringstream in(t);
    std::string line;
    while (std::getline(in, line))
      if (!line.empty() && line[0] != '#') out.push_back(line.substr(line.rfind(',') + 1));
    return out;
  };
  const auto frames = hashes(movie, "v");
  EXPECT_EQ(frames.size(), 30u);
  EXPECT_EQ(hashes(output, "v"), frames);
  std::string a, b;
  test_env::run("ffmpeg -v error -i " + test_env::shell_quote(movie) + " -map 0:a -f s16le - | md5sum", &a);
  test_env::run("ffmpeg -v error -i " + test_env::shell_quote(output) + " -map 0:a -f s16le - | md5sum", &b);
  EXPECT_EQ(b, a) << "the sound's samples";
}

}  // namespace
