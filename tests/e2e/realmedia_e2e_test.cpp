// RealMedia jobs from start to finish on an H.264/AAC source the program did not
// make: the built-in settings write files ffprobe reads at the setting's size and
// rate with the engine's codecs and ffmpeg decodes whole; the HTML link and ".ram"
// metafile name the output's own name escaped for their place; clip information
// is written as the user typed it; a job the engine refuses says why and leaves no
// file; sources of other kinds write the streams they have; the Settings Wizard's
// RealMedia path makes a setting that writes.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/process.h"
#include "engine/windows/win_process.h"
#include "platform/responder.h"
#include "platform/toolbox/fspath.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "settings/settings_group.h"
#include "settings/settings_store.h"
#include "settings/ui/winwiz.h"
#include "settings/ui/wiz_state.h"
#include "settings/ui/wizard_choices.h"
#include "platform/toolbox/controls.h"
#include "shell/winlayer/control.h"
#include "shell/cmd.h"
#include "support/test_env.h"

namespace {

constexpr double kSeconds = 2.0;

class RealMediaE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    src_ = folder_.scratch() + "/source.mp4";
    ASSERT_EQ(test_env::run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi "
                            "-i sine=frequency=440:sample_rate=44100 -ac 2 -t " + std::to_string(kSeconds) +
                            " -c:v libx264 -pix_fmt yuv420p -c:a aac " + test_env::shell_quote(src_)),
              0);
    out_ = folder_.scratch() + "/out";
    test_env::run("mkdir -p " + test_env::shell_quote(out_));
  }

  SInt16 run(const std::string& setting, const std::string& output,
             const std::function<void()>& make_setting = nullptr) {
    const e2e::item_result r = e2e::run_item(src_, setting, output, make_setting);
    log_ = r.log;
    dialogs_ = r.dialogs;
    return SInt16(r.status);
  }

  std::string decode_errors(const std::string& path) {
    std::string errors;
    // Frames keep their stored times: the container rounds a rate such as 7.5 down,
    // and a clock of that rate would put two frames on one tick.
    test_env::run("ffmpeg -nostdin -v error -i " + test_env::shell_quote(path) +
                      " -enc_time_base -1 -f null - 2>&1",
                  &errors);
    return errors;
  }

  test_env::ProgramFolder folder_;
  std::string src_, out_, log_, dialogs_;
};

struct builtin_case {
  const char* setting;
  int width, height;  // 0: sound only
  double fps;
};

class RealMediaBuiltins : public RealMediaE2E, public ::testing::WithParamInterface<builtin_case> {};

// Every RealMedia sound is RealAudio 14.4 (8 kHz mono), the one codec the engine
// has: settings naming another take it; video is RealVideo G2 at the setting's size.
TEST_P(RealMediaBuiltins, WritesAFileFfmpegDecodesWhole) {
  const builtin_case& c = GetParam();
  const std::string out = out_ + "/clip.rm";
  ASSERT_EQ(run(c.setting, out), kStatusDone) << log_;
  auto p = e2e::probe(out);
  EXPECT_EQ(p["format.format_name"], "rm");
  EXPECT_EQ(p["audio.codec_name"], "ra_144");
  EXPECT_EQ(p["audio.sample_rate"], "8000");
  EXPECT_EQ(p["audio.channels"], "1");
  if (c.width) {
    EXPECT_EQ(p["video.codec_name"], "rv20");
    EXPECT_EQ(p["video.width"], std::to_string(c.width));
    EXPECT_EQ(p["video.height"], std::to_string(c.height));
    // Frames whose times are cut to whole milliseconds must not add up to one more.
    EXPECT_EQ(std::stod("0" + p["video.nb_read_frames"]), kSeconds * c.fps);
    EXPECT_NEAR(std::stod("0" + p["video.duration"]), kSeconds, 0.5 / c.fps) << "the video header says the clip's length";
  } else {
    EXPECT_EQ(p["video.codec_name"], "");
  }
  EXPECT_NEAR(std::stod("0" + p["audio.duration"]), kSeconds, 0.05) << "the sound header says the clip's length";
  EXPECT_NEAR(std::stod("0" + p["format.duration"]), kSeconds, 0.15) << "the file says the clip's length";
  EXPECT_EQ(decode_errors(out), "");
  EXPECT_EQ(e2e::files_under(out_), std::vector<std::string>{"clip.rm"}) << "no work file is left";
}

INSTANTIATE_TEST_SUITE_P(
    Settings, RealMediaBuiltins,
    ::testing::Values(builtin_case{"RM-28.8", 0, 0, 0}, builtin_case{"RM-Voice SureStream", 0, 0, 0},
                      builtin_case{"RM-realtime 28.8", 128, 96, 5}, builtin_case{"RM-realtime 56K", 160, 120, 7.5},
                      builtin_case{"RM-WWW movie (big)", 256, 192, 15},
                      builtin_case{"RM-SureSteam Video any", 192, 144, 15}),
    [](const ::testing::TestParamInfo<builtin_case>& i) {
      std::string n;
      for (const char* s = i.param.setting; *s; ++s) n += std::isalnum(static_cast<unsigned char>(*s)) ? *s : '_';
      return n;
    });

// The reference files name the output beside them, escaped: a space and '&' in the
// name stay one URL segment, the link text shows as text, and the clip title goes
// into the file exactly as typed.
TEST_F(RealMediaE2E, ReferenceFilesNameTheOutputEscaped) {
  const std::string out = out_ + "/my clip&1.rm";
  const std::string title = "100% <b>\"%s%n\"</b>";
  ASSERT_EQ(run("RM link", out,
                [&] {
                  ASSERT_EQ(settings_load_named("RM-realtime 56K"), noErr);
                  setting_set_enabled(1, 20, 1);
                  setting_set_enabled(1, 15, 1);
                  setting_set_enabled(1, 24, 1);
                  g_curr_setting.set_link_text("<b>\"Tom & Jerry\"</b>");
                  g_curr_setting.set_stream_base_url("rtsp://media.example.com/clips/");
                  g_curr_setting.set_info_title(title);
                  char group[] = "", name[] = "RM link";
                  settings_save_in_group(group, name);
                }),
            kStatusDone)
      << log_;
  EXPECT_EQ(test_env::read_file(out_ + "/my clip&1.ram"), "rtsp://media.example.com/clips/my%20clip%261.rm\r\n");
  EXPECT_EQ(test_env::read_file(out_ + "/my clip&1.html"),
            "<A HREF=\"my%20clip%261.ram\">&lt;b&gt;&quot;Tom &amp; Jerry&quot;&lt;/b&gt;</A>\r");
  std::string tag;
  test_env::run("ffprobe -v error -show_entries format_tags=title -of default=nw=1:nk=1 " +
                    test_env::shell_quote(out),
                &tag);
  EXPECT_EQ(tag, title + "\n");
  EXPECT_EQ(decode_errors(out), "");
}

// Player level 5 without SureStream encodes RealVideo 1.0, which takes sizes in
// multiples of 16 only: 160 x 120 is refused with that reason and nothing is left.
TEST_F(RealMediaE2E, ARefusedJobSaysWhyAndLeavesNoFile) {
  const std::string out = out_ + "/old.rm";
  EXPECT_EQ(run("RM level 5", out,
                [] {
                  ASSERT_EQ(settings_load_named("RM-realtime 56K"), noErr);
                  g_curr_setting.set_rm_player_level(5);
                  setting_set_enabled(1, 20, 1);
                  char group[] = "", name[] = "RM level 5";
                  settings_save_in_group(group, name);
                }),
            kStatusError);
  EXPECT_NE(dialogs_.find("RealVideo 1.0 encodes frame sizes in multiples of 16 only (the frame is 160x120)"),
            std::string::npos)
      << dialogs_;
  EXPECT_EQ(e2e::files_under(out_), std::vector<std::string>{});
}

// A SureStream setting: a video and a sound stream for each audience it chooses,
// each video at its audience's frame rate and within 15% of its share of the
// audience's rate, and each decoded whole; a logical stream groups each kind.
TEST_F(RealMediaE2E, SureStreamWritesAStreamPairPerAudience) {
  const std::string out = out_ + "/sure.rm";
  struct audience {
    double kbps, fps;
  };
  std::vector<audience> chosen;
  ASSERT_EQ(run("RM-SureSteam Video any", out,
                [&] {
                  ASSERT_EQ(settings_load_named("RM-SureSteam Video any"), noErr);
                  // From the highest: the order the file holds them in.
                  for (int a = 5; a >= 0; --a)
                    if (UInt8(g_curr_setting.rm_audiences()) & (1u << a))
                      chosen.push_back({double(g_curr_setting.rm_audience_kbps(a)),
                                        double(g_curr_setting.rm_audience_fps(a))});
                }),
            kStatusDone)
      << log_;
  ASSERT_GE(chosen.size(), 2u);
  std::string text;
  test_env::run("ffprobe -v error -show_entries stream=codec_type,codec_name,avg_frame_rate,bit_rate -of csv=p=0 " +
                    test_env::shell_quote(out),
                &text);
  std::vector<double> fps, rates;
  int sounds = 0, data = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("rv20,video,", 0) == 0) {
      const std::string rate = line.substr(11, line.find(',', 11) - 11);
      fps.push_back(std::stod(rate.substr(0, rate.find('/'))) / std::stod(rate.substr(rate.find('/') + 1)));
      rates.push_back(std::stod(line.substr(line.rfind(',') + 1)));
    }
    sounds += line.rfind("ra_144,audio", 0) == 0;
    data += line.find(",data") != std::string::npos;
  }
  ASSERT_EQ(fps.size(), chosen.size()) << text;
  EXPECT_EQ(sounds, int(chosen.size())) << text;
  EXPECT_EQ(data, 2) << "the two logical streams: " << text;
  for (size_t i = 0; i < chosen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(fps[i], chosen[i].fps, 0.01);
    // The audience's rate with its sound's allowance, less the sound's 8.5 kbit/s in the file.
    const double share = (chosen[i].kbps + 9) * 1000 - 8480;
    EXPECT_NEAR(rates[i], share, share * 0.15);
    std::string errors;
    test_env::run("ffmpeg -nostdin -v error -i " + test_env::shell_quote(out) + " -map 0:v:" + std::to_string(i) +
                      " -map 0:a:" + std::to_string(i) + " -enc_time_base -1 -f null - 2>&1",
                  &errors);
    EXPECT_EQ(errors, "");
    std::string frames;
    test_env::run("ffprobe -v error -count_frames -select_streams v:" + std::to_string(i) +
                      " -show_entries stream=nb_read_frames -of csv=p=0 " + test_env::shell_quote(out),
                  &frames);
    EXPECT_EQ(std::stod("0" + frames), kSeconds * chosen[i].fps);
  }
}

// The URL link over the clip's frames is a stream of the file: the whole frame
// links to the URL from a second before the last frame to four seconds after it.
TEST_F(RealMediaE2E, TheUrlLinkIsAnImageMapStream) {
  const std::string out = out_ + "/link.rm";
  const std::string url = "http://www.example.com/more?clip=1&x=2";
  ASSERT_EQ(run("RM url", out,
                [&] {
                  ASSERT_EQ(settings_load_named("RM-realtime 56K"), noErr);
                  setting_set_enabled(9, 5, 1);
                  g_curr_setting.set_url_link(url);
                  char group[] = "", name[] = "RM url";
                  settings_save_in_group(group, name);
                }),
            kStatusDone)
      << log_;
  EXPECT_EQ(decode_errors(out), "");
  // The map's packet as ffprobe hands over the data stream's bytes.
  std::string dump;
  test_env::run("ffprobe -v error -select_streams d -show_packets -show_data " + test_env::shell_quote(out),
                &dump);
  std::string hex;
  // Rows of "offset: hex hex ...  text": the hex columns joined.
  for (size_t at = dump.find("\n0000"); at != std::string::npos; at = dump.find("\n", at + 1)) {
    const size_t colon = dump.find(':', at);
    if (colon == std::string::npos || colon - at > 10) continue;
    const std::string row = dump.substr(colon + 1, 40);
    for (char ch : row)
      if (std::isxdigit(static_cast<unsigned char>(ch))) hex += ch;
  }
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  ASSERT_GE(bytes.size(), 24u) << dump;
  auto u = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | uint8_t(bytes[at + size_t(i)]);
    return v;
  };
  const uint32_t from = u(2, 4), to = u(6, 4);
  EXPECT_EQ(to - from, 5000u) << "a second before the last frame to four after";
  EXPECT_NEAR(double(from), 1000 * kSeconds - 1000 - 133, 140) << "a second before the last frame";
  EXPECT_EQ(std::vector<uint32_t>({u(10, 2), u(12, 2), u(14, 2), u(16, 2)}), (std::vector<uint32_t>{0, 0, 160, 120}));
  EXPECT_NE(bytes.find(url), std::string::npos) << "the URL";
}

struct source_case {
  const char* name;
  const char* ffmpeg_args;  // what makes the 2 s source
  bool video, audio;
};

class RealMediaSources : public RealMediaE2E, public ::testing::WithParamInterface<source_case> {};

// Sources of other kinds through one movie setting: each stream the source has is
// written, and nothing else.
TEST_P(RealMediaSources, EachKindOfSourceWritesWhatItHas) {
  const source_case& c = GetParam();
  src_ = folder_.scratch() + "/" + c.name;
  ASSERT_EQ(test_env::run(std::string("ffmpeg -nostdin -v error -y ") + c.ffmpeg_args + " -t 2 " +
                          test_env::shell_quote(src_)),
            0);
  const std::string out = out_ + "/clip.rm";
  ASSERT_EQ(run("RM-realtime 56K", out), kStatusDone) << log_ << dialogs_;
  auto p = e2e::probe(out);
  EXPECT_EQ(p["video.codec_name"], c.video ? "rv20" : "");
  EXPECT_EQ(p["audio.codec_name"], c.audio ? "ra_144" : "");
  EXPECT_EQ(decode_errors(out), "");
  // The headers say the source's length: the sound's within its codec's frame and
  // the source's (an MP3 in AVI decodes its encoder's delay too), the file's within
  // a frame at 7.5 a second.
  if (c.audio) EXPECT_NEAR(std::stod("0" + p["audio.duration"]), kSeconds, 0.1);
  EXPECT_NEAR(std::stod("0" + p["format.duration"]), kSeconds, 0.14);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RealMediaSources,
    ::testing::Values(
        source_case{"mpeg4.avi", "-f lavfi -i testsrc=size=320x240:rate=15 -f lavfi -i sine=sample_rate=22050 "
                                 "-c:v mpeg4 -c:a libmp3lame", true, true},
        source_case{"clip.dv", "-f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi -i sine=sample_rate=48000 "
                               "-ac 2 -pix_fmt yuv411p -c:v dvvideo -c:a pcm_s16le -f dv", true, true},
        source_case{"clip.m2v", "-f lavfi -i testsrc=size=352x240:rate=30000/1001 -c:v mpeg2video", true, false},
        source_case{"tone.wav", "-f lavfi -i sine=sample_rate=44100 -ac 2", false, true},
        source_case{"tone.aif", "-f lavfi -i sine=sample_rate=22050", false, true}),
    [](const ::testing::TestParamInfo<source_case>& i) {
      std::string n;
      for (const char* s = i.param.name; *s; ++s) n += std::isalnum(static_cast<unsigned char>(*s)) ? *s : '_';
      return n;
    });

// The Settings Wizard's RealMedia path finds the engine: Web delivery, then
// RealMedia on the format page, the preset answers after it, and the setting it
// makes writes a RealMedia file of the source.
TEST_F(RealMediaE2E, TheWizardsRealMediaPathMakesASettingThatWrites) {
  const std::string out = out_ + "/wizard.rm";
  std::vector<SInt16> pages;
  auto click_choice = [](int i) {
    wizard_choice* c = wizard_choices();
    if (!c || i >= g_wizard_answers.choice_count) return false;
    if (control_rec* r = control_slot(c[i].control)) ControlClickNative(static_cast<ControlHandle>(r->handle), 0);
    return true;
  };
  std::vector<e2e::step> steps = {
      {"the file is a row", [] { return batch_item_count() == 1; }},
      e2e::act("Specify Settings",
               [] {
                 win_process_select_all();
                 cmd_specify_settings();
               }),
      {"the wizard is answered",
       [&] {
         if (!win_wizard_window()) return true;
         const SInt16 page = g_wizwin.page;
         if (pages.empty() || pages.back() != page) {
           pages.push_back(page);
           if (page == 2 || page == 4) EXPECT_TRUE(click_choice(1)) << "page " << page;
         }
         if (g_wizwin.continue_button)
           if (control_rec* r = control_slot(g_wizwin.continue_button))
             ControlClickNative(static_cast<ControlHandle>(r->handle), 0);
         return false;
       }},
      e2e::act("Start",
               [&] {
                 cmd_close_media();
                 responder_script("save", "", responder_answer{1, out, {}});
                 responder_script("message", "", responder_answer{1, "", {}});
                 cmd_start();
               }),
      {"the batch ends", e2e::batch_ended},
      e2e::act("read the item",
               [&] {
                 log_ = test_env::read_file(fspath_of(g_batch.file));
                 dialogs_ = e2e::joined(responder_log());
               }),
  };
  EXPECT_EQ(e2e::run_program({src_}, steps, 120), 0);
  ASSERT_GE(pages.size(), 3u);
  EXPECT_EQ(pages[0], 2);
  EXPECT_EQ(pages[1], 4);
  EXPECT_EQ(pages[2], 15) << "the RealMedia choice leads to the SureStream page";
  auto p = e2e::probe(out);
  EXPECT_EQ(p["format.format_name"], "rm") << log_ << dialogs_;
  EXPECT_EQ(p["audio.codec_name"], "ra_144");
  EXPECT_EQ(p["video.codec_name"], "rv20");
  EXPECT_EQ(decode_errors(out), "");
}

}  // namespace
