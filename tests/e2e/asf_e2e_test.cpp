// Windows Media output in the real program: a built-in ASF setting on sources of
// several kinds (each output read whole by ffmpeg), the ASX reference and HTML
// link written beside the output, and a second video stream chosen in the
// Advanced Settings window reaching the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "backends/avi/avi_codecs.h"
#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/process.h"
#include "engine/windows/win_process.h"
#include "platform/responder.h"
#include "platform/toolbox/fspath.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "settings/settings_store.h"
#include "settings/ui/win_set.h"
#include "settings/ui/win_set_panels.h"
#include "shell/cmd.h"
#include "shell/menu.h"
#include "shell/winlayer/control.h"
#include "support/test_env.h"

namespace {

bool contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// The streams of a file as ffprobe lists them: "type,codec,width,height,rate,
// sample rate,channels" per line.
std::vector<std::string> streams(const std::string& path) {
  std::string text;
  test_env::run("ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,r_frame_rate,sample_rate,"
                "channels -of csv=p=0 " + test_env::shell_quote(path),
                &text);
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) v.push_back(line);
  return v;
}

std::string decode_errors(const std::string& path) {
  std::string out;
  const int rc =
      test_env::run("ffmpeg -nostdin -v error -i " + test_env::shell_quote(path) + " -map 0 -f null - 2>&1", &out);
  return rc == 0 ? out : "ffmpeg failed: " + out;
}

// ffprobe orders its columns by its own list: a line compared as a set of fields.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> f;
  std::stringstream ss(line);
  for (std::string x; std::getline(ss, x, ',');)
    if (!x.empty()) f.push_back(x);
  std::sort(f.begin(), f.end());
  return f;
}

long frames_of(const std::string& path, int stream) {
  std::string out;
  test_env::run("ffprobe -v error -count_frames -select_streams v:" + std::to_string(stream) +
                    " -show_entries stream=nb_read_frames -of csv=p=0 " + test_env::shell_quote(path),
                &out);
  return std::atol(out.c_str());
}

struct run_result {
  std::vector<SInt16> statuses;
  std::vector<std::string> log, dialogs;
};

// Runs `files` with `setting` (a batch of several items: the outputs go to the
// documents folder).
run_result run_batch(const std::vector<std::string>& files, const std::string& setting) {
  run_result r;
  std::vector<e2e::step> steps = {
      {"the files are batch items", [&] { return batch_item_count() == SInt32(files.size()); }},
      e2e::act("apply the setting and start",
               [&] {
                 win_process_select_all();
                 win_process_apply_named_setting(setting.c_str());
                 for (size_t i = 0; i < files.size() + 1; ++i)
                   responder_script("message", "", responder_answer{1, "", {}});
                 cmd_start();
               }),
      {"the batch ends", e2e::batch_ended},
      e2e::act("read the batch",
               [&] {
                 r.statuses = e2e::batch_statuses();
                 r.log = e2e::log_lines(test_env::read_file(fspath_of(g_batch.file)));
                 r.dialogs = responder_log();
               }),
  };
  EXPECT_EQ(e2e::run_program(files, steps, 300), 0);
  return r;
}

class AsfE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    src_ = folder_.scratch() + "/sources";
    test_env::run("mkdir -p " + test_env::shell_quote(src_));
  }
  std::string make(const std::string& leaf, const std::string& args) {
    const std::string path = src_ + "/" + leaf;
    EXPECT_EQ(test_env::run("ffmpeg -v error -nostdin -y " + args + " " + test_env::shell_quote(path)), 0) << leaf;
    return path;
  }
  std::string h264_mp4(const std::string& leaf = "h264.mp4") {
    return make(leaf, "-f lavfi -i testsrc=s=320x240:r=30:d=2 -f lavfi -i sine=f=440:r=44100:d=2 -ac 2 "
                      "-c:v libx264 -pix_fmt yuv420p -c:a aac -shortest");
  }
  test_env::ProgramFolder folder_;
  std::string src_;
};

TEST_F(AsfE2E, EveryKindOfSourceMakesAWholeWindowsMediaFile) {
  const std::string mp4 = h264_mp4();
  const std::string avi = make("mpeg4.avi", "-f lavfi -i testsrc=s=320x240:r=25:d=2 -f lavfi -i sine=r=22050:d=2 "
                                            "-c:v mpeg4 -c:a libmp3lame -shortest");
  const std::string dv = make("dv.dv", "-f lavfi -i testsrc=s=720x480:r=30000/1001:d=2 -f lavfi -i sine=r=48000:d=2 "
                                       "-ac 2 -c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le -shortest -f dv");
  const std::string wav = make("tone.wav", "-f lavfi -i sine=f=330:r=44100:d=2 -ac 2 -c:a pcm_s16le");
  const std::string aiff = make("voice.aiff", "-f lavfi -i sine=f=220:r=22050:d=2 -c:a pcm_s16be");
  const std::string m2v = make("stream.m2v", "-f lavfi -i testsrc=s=352x288:r=25:d=2 -c:v mpeg2video");
  const std::string png = make("still.png", "-f lavfi -i testsrc=s=320x240:d=1 -frames:v 1");
  const std::string whole = h264_mp4("cut.whole.mp4"), cut = src_ + "/cut.mp4";
  test_env::run("head -c $(( $(stat -c %s " + test_env::shell_quote(whole) + ") * 6 / 10 )) " +
                test_env::shell_quote(whole) + " > " + test_env::shell_quote(cut) + " && rm " +
                test_env::shell_quote(whole));

  const run_result r = run_batch({mp4, avi, dv, wav, aiff, m2v, png, cut}, "ASF Web Movie (small)");
  SCOPED_TRACE(e2e::joined(r.log) + e2e::joined(r.dialogs));
  ASSERT_EQ(r.statuses.size(), 8u);
  const std::string out = folder_.documents();
  const std::vector<std::string> files = e2e::files_under(out);
  SCOPED_TRACE("outputs: " + e2e::joined(files));
  struct want {
    const char* leaf;
    bool video, sound;
    long frames;
  } wants[] = {{"h264.asf", true, true, 15},   {"mpeg4.asf", true, true, 15}, {"dv.asf", true, true, 15},
               {"tone.asf", false, true, 0},   {"voice.asf", false, true, 0}, {"stream.asf", true, false, 15},
               {"still.asf", true, false, 1}};
  for (size_t i = 0; i < 7; ++i) {
    const want& w = wants[i];
    SCOPED_TRACE(w.leaf);
    EXPECT_EQ(r.statuses[i], kStatusDone);
    const std::string path = out + "/" + w.leaf;
    ASSERT_TRUE(test_env::exists(path));
    EXPECT_EQ(e2e::probe(path)["format.format_name"], "asf");
    EXPECT_EQ(decode_errors(path), "") << "ffmpeg decodes every frame";
    std::vector<std::string> expect;
    // The setting: 160 x 120 at 7.5 frames a second, sound at 8 kHz mono.
    // One frame carries no rate (ffprobe guesses one): a still's is not compared.
    if (w.video) expect.push_back(w.frames > 1 ? "video,msmpeg4v2,160,120,15/2" : "video,msmpeg4v2,160,120");
    if (w.sound) expect.push_back("audio,wmav2,,,0/0,8000,1");
    std::vector<std::string> got = streams(path);
    EXPECT_EQ(got.size(), expect.size());
    if (w.frames == 1 && !got.empty()) got[0] = got[0].substr(0, got[0].rfind(','));
    for (size_t k = 0; k < std::min(got.size(), expect.size()); ++k) EXPECT_EQ(fields(got[k]), fields(expect[k]));
    // Two seconds at 7.5 frames a second; a still is one frame.
    if (w.video) EXPECT_NEAR(frames_of(path, 0), w.frames, 1);
  }
  // The cut-short movie: refused, or converted as far as it reads; never a broken file.
  if (r.statuses[7] == kStatusDone) {
    EXPECT_EQ(decode_errors(out + "/cut.asf"), "");
  } else {
    EXPECT_EQ(r.statuses[7], kStatusError);
    EXPECT_FALSE(test_env::exists(out + "/cut.asf"));
  }
  // The setting asks 6 kbit/s of sound, under the encoder's floor: raised and said.
  // (the log reads digits as '#')
  EXPECT_TRUE(contains(r.log, "The sound's bit rate of #.# kbit/s is below what the Windows Media Audio encoder "
                              "takes: written at # kbit/s."));
  // Nothing but the outputs: no work files, no temporary AVI or sound files.
  for (const auto& f : files) EXPECT_NE(f.substr(f.size() - 4), "#res") << f;
  EXPECT_LE(files.size(), 8u);
  EXPECT_EQ(e2e::files_under(folder_.program() + "/Temporary Items"), std::vector<std::string>{});
}

TEST_F(AsfE2E, TheReferenceFilesNameTheOutputEscaped) {
  const std::string mp4 = h264_mp4("my clip.mp4");
  const std::string out = folder_.scratch() + "/out";
  test_env::run("mkdir -p " + test_env::shell_quote(out));
  const e2e::item_result r = e2e::run_item(mp4, "ASF refs", out + "/my clip.asf", [] {
    ASSERT_EQ(settings_load_named("ASF Web Movie (small)"), noErr);
    setting_record& s = g_curr_setting;
    s.set_stream_base_url("http://media.example/a&b/");
    s.set_info_author("<Ann>");
    s.set_info_title("Tom & Jerry");
    s.set_info_copyright("(c) 2026");
    s.set_link_text("");
    setting_set_enabled(1, 20, 1);
    setting_set_enabled(1, 23, 1);
    setting_set_enabled(1, 24, 1);
    settings_save_named("ASF refs");
    catalogue_refresh();
  });
  SCOPED_TRACE(r.log + r.dialogs);
  ASSERT_EQ(r.status, kStatusDone);
  EXPECT_EQ(e2e::files_under(out), (std::vector<std::string>{"my clip.asf", "my clip.asx", "my clip.html"}));
  EXPECT_EQ(decode_errors(out + "/my clip.asf"), "");
  EXPECT_EQ(test_env::read_file(out + "/my clip.asx"),
            "<ASX version=\"3\">\r\n\t<AUTHOR>&lt;Ann&gt;</AUTHOR>\r\n\t<TITLE>Tom &amp; Jerry</TITLE>\r\n"
            "\t<COPYRIGHT>(c) 2026</COPYRIGHT>\r\n\t<ENTRY>\r\n"
            "\t\t<ref href=\"http://media.example/a&amp;b/my%20clip.asf\"/>\r\n\t</ENTRY>\r\n</ASX>\r\n");
  EXPECT_EQ(test_env::read_file(out + "/my clip.html"), "<A HREF=\"my%20clip.asx\">Click to view movie</A>\r");
}

TEST_F(AsfE2E, ASecondStreamChosenInTheWindowReachesTheFile) {
  const std::string mp4 = h264_mp4();
  const std::string out = folder_.scratch() + "/out";
  test_env::run("mkdir -p " + test_env::shell_quote(out));
  const std::string output = out + "/two.asf";
  UInt32 chosen = 0;
  bool tab_shown = false;
  // The window opened over the item with the two-stream built-in, the second
  // stream's compressor changed, saved under a new name and applied with OK.
  const auto edit = e2e::edited_in_window("Two Streams", [&] {
    tab_shown = g_set_tabs[7].visible;
    e2e::settings_click_tab(7);
    e2e::settings_choose(2, 1, avi_codec_video_index(FOUR_CC("MP43")) + 1);
    chosen = g_curr_setting.s2_fourcc();
    e2e::screenshot("settings-second-stream-tab");
  });
  const e2e::item_result r = e2e::run_item(mp4, "Two Streams", output, [&] {
    win_process_select_all();
    win_process_apply_named_setting("ASF Stream-56.6K");
    win_process_load_item_setting();
    edit();
  });
  SCOPED_TRACE(r.log + r.dialogs);
  EXPECT_TRUE(tab_shown) << "the second stream's tab";
  EXPECT_EQ(chosen, FOUR_CC("MP43"));
  ASSERT_EQ(r.status, kStatusDone);
  const std::vector<std::string> got = streams(output);
  ASSERT_EQ(got.size(), 3u) << e2e::joined(got);
  // Both streams at the setting's size and rate: the first in its own codec, the
  // second in the one chosen.
  EXPECT_EQ(fields(got[0]), fields("video,msmpeg4v2,160,120,15/2"));
  EXPECT_EQ(fields(got[1]), fields("video,msmpeg4v3,160,120,15/2"));
  for (int k = 0; k < 2; ++k) EXPECT_NEAR(frames_of(output, k), 15, 1);
  EXPECT_EQ(fields(got[2]), fields("audio,wmav2,0/0,11025,1"));
  EXPECT_EQ(decode_errors(output), "");
}

}  // namespace
