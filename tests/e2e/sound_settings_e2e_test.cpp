// The sound tab of the Advanced Settings window in the real program. First, on an
// H.264/AAC .mp4 made by ffmpeg whose sound is a 500 Hz and a 6 kHz tone, the
// user picks AAC at 96 kbit/s in the compressor's options dialog, 22.050 kHz,
// 16-bit stereo and a 2 kHz low pass, saves the setting and runs the item. The
// output is checked by ffprobe (codec, rate, channels, bit rate), decoded whole
// by ffmpeg, and the low pass by a naive DFT of the decoded sound. Second, a
// setting made in the window (mu-Law 2:1, 11.025 kHz mono, a notch and a reverb
// preset) is run on WAV, AIFF, an MPEG-4/MP3 .avi, a DV stream and an .mp4 cut
// short: each output is read by ffprobe and decoded whole, and the cut source
// ends done or with an error, never with a broken file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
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
#include "settings/ui/win_set.h"
#include "settings/ui/win_set_panels.h"
#include "shell/cmd.h"
#include "shell/menu.h"
#include "shell/winlayer/control.h"
#include "support/test_env.h"

namespace {

// Turns a panel and item number into the window's control slot and sends that control's handle to
// the click handler. An item with no slot is passed over without a failure, so a wrong number
// shows up only later, in the values the tests check.
void click(SInt16 panel, SInt16 item) {
  SInt16 i = win_set_panel_control(UInt8(panel), UInt8(item));
  if (control_rec* c = control_slot(i)) control_clicked(win_set_window(), nullptr, static_cast<ControlHandle>(c->handle), 0);
}
// The value goes in before the click because the click itself carries none: the handler can only
// find the choice in the control.
void choose(SInt16 panel, SInt16 item, SInt16 value) {
  control_set_value(win_set_panel_control(UInt8(panel), UInt8(item)), value);
  click(panel, item);
}
// The panel's check box, clicked when it is off.
void switch_on(SInt16 panel) {
  // A panel that is already on is left alone, since the lines below would set its box to 0 and
  // click it again. The 8 is the same number the tests give to settings_click_tab.
  if (setting_enabled(8, uint8_t(panel))) return;
  control_set_value(win_set_panel_control(UInt8(panel), 0), 0);
  click(panel, 0);
}
// Finds a menu item by its exact text, so the tests don't depend on the order of the menu. The
// result is a 1-based item number to pass to choose, or 0 when no item has that name.
SInt16 item_named(SInt16 panel, SInt16 item, const std::string& name) {
  SInt16 i = win_set_panel_control(UInt8(panel), UInt8(item));
  for (SInt16 n = 1; n <= control_get_max(i); ++n) {
    char t[256] = {};
    control_popup_get_item_text(i, n, t);
    if (name == t) return n;
  }
  return 0;
}

// The share of the sound's energy above `hz`, by a naive DFT over a window of
// mono samples from the middle of the file.
double energy_above(const std::string& path, int rate, double hz) {
  // The sound is resampled to `rate` as mono 16-bit samples, which fixes the frequency of each DFT
  // bin k at k * rate / n. Both failures, too little sound and pure silence, return -1, which no
  // real share can be.
  std::string raw;
  test_env::run("ffmpeg -v error -nostdin -i " + test_env::shell_quote(path) + " -ac 1 -ar " + std::to_string(rate) +
                    " -f s16le -",
                &raw);
  const size_t n = 2048;
  const size_t count = raw.size() / 2;
  // Besides refusing short sound, this keeps the unsigned start index below from wrapping under
  // zero. At 22050 Hz the least accepted is 4096 samples, about 0.19 s.
  if (count < 2 * n) return -1;
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i) {
    int16_t v;
    // The window is centred: 2 s at 22050 Hz is 44100 samples, so it starts at sample 22050 - 1024
    // = 21026. The factor 2 turns samples into bytes.
    std::memcpy(&v, raw.data() + 2 * (count / 2 - n / 2 + i), 2);
    // Fading both ends to zero keeps a tone that falls between two bins from spreading energy
    // across the limit being measured.
    x[i] = v * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n - 1)));  // Hann window
  }
  double above = 0, total = 0;
  // Bin 0 is the constant offset, not sound, and for real samples the bins above n / 2 only mirror
  // those below.
  for (size_t k = 1; k < n / 2; ++k) {
    double re = 0, im = 0;
    for (size_t i = 0; i < n; ++i) {
      const double a = 2 * M_PI * double(k) * double(i) / double(n);
      re += x[i] * std::cos(a);
      im -= x[i] * std::sin(a);
    }
    const double e = re * re + im * im;
    total += e;
    // With rate 22050 and n 2048 a bin is about 10.77 Hz wide, so a limit of 3000 Hz counts from
    // bin 279 (3003.9 Hz) up. The 6 kHz tone lies near bin 557.
    if (double(k) * rate / double(n) > hz) above += e;
  }
  return total > 0 ? above / total : -1;
}

// Bits per second of the first sound stream, from its packets.
double audio_bit_rate(const std::string& path) {
  std::string text;
  test_env::run("ffprobe -v error -select_streams a:0 -show_entries packet=size,duration_time -of csv=p=0 " +
                    test_env::shell_quote(path),
                &text);
  std::istringstream in(text);
  std::string line;
  double bytes = 0, seconds = 0;
  while (std::getline(in, line)) {
    // ffprobe prints the fields in its own order, not the order asked for: the duration comes
    // before the comma and the size after it.
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    seconds += std::atof(line.substr(0, comma).c_str());
    bytes += std::atof(line.substr(comma + 1).c_str());
  }
  // 24000 bytes over 2 s give 96000 bits per second. A file without readable packets gives 0,
  // which fails the lower bound in the test.
  return seconds > 0 ? bytes * 8 / seconds : 0;
}

TEST(SoundSettingsE2E, ACompressorRateChannelsAndLowPassChosenInTheWindowReachTheOutput) {
  if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  test_env::ProgramFolder folder;
  const std::string source = folder.scratch() + "/tones.mp4";
  ASSERT_EQ(test_env::run("ffmpeg -v error -nostdin -f lavfi -i testsrc=size=320x240:rate=15:duration=2 "
                          "-f lavfi -i \"sine=frequency=500:sample_rate=44100:duration=2\" "
                          "-f lavfi -i \"sine=frequency=6000:sample_rate=44100:duration=2\" "
                          "-filter_complex \"[1:a][2:a]amix=inputs=2,aformat=channel_layouts=stereo[a]\" "
                          "-map 0:v -map \"[a]\" -c:v libx264 -pix_fmt yuv420p -c:a aac -b:a 192k " +
                          test_env::shell_quote(source)),
            0);
  // Measured with the same rate and limit as the output is later, so the two shares can be
  // compared. 3 kHz lies between the 2 kHz low pass and the 6 kHz tone.
  const double source_above = energy_above(source, 22050, 3000);
  ASSERT_GT(source_above, 0.2) << "the source carries its 6 kHz tone";
  const std::string out = folder.scratch() + "/out";
  test_env::run("mkdir -p " + test_env::shell_quote(out));
  const std::string output = out + "/sound.mov";

  OSType codec = 0;
  UInt32 rate = 0;
  int stereo = -1, lowpass = 0;
  std::vector<e2e::step> steps = {
      {"the movie is a batch item", [] { return batch_item_count() == 1; }},
      e2e::settings_window_opened(),
      e2e::act("pick AAC at 96 kbit/s, 22.050 kHz, 16-bit stereo and a 2 kHz low pass on the sound tab",
               [&] {
                 e2e::settings_click_tab(8);
                 choose(2, 1, item_named(2, 1, "AAC"));
                 switch_on(3);
                 choose(3, 2, item_named(3, 2, "22.050"));
                 switch_on(4);
                 choose(4, 2, 1);
                 switch_on(6);
                 choose(6, 2, 1);
                 switch_on(19);
                 // The answer is queued before the click on the next line, because that click
                 // opens the dialog which takes it.
                 responder_script("options", "AAC", responder_answer{1, "", {"bitrate=96000"}});
                 click(19, 1);
                 switch_on(23);
                 e2e::settings_type(23, 2, "2");
                 // The values are copied while the window still holds the edited setting, and are
                 // compared once the program has ended.
                 codec = g_curr_setting.audio_codec();
                 rate = g_curr_setting.audio_rate();
                 stereo = g_curr_setting.audio_stereo();
                 lowpass = g_curr_setting.lowpass_hz();
                 e2e::screenshot("settings-sound-tab");
               }),
      e2e::act("save it as a new setting and apply it with OK", [] { e2e::settings_save_and_apply("Sound Edited"); }),
  };
  const e2e::item_result r = e2e::run_item_steps(source, steps, output, 240);
  SCOPED_TRACE(r.dialogs);
  EXPECT_EQ(codec, FOUR_CC("mp4a"));
  // The rate is held as 16.16 fixed point, with whole hertz in the upper 16 bits.
  EXPECT_EQ(rate, 22050u << 16);
  EXPECT_EQ(stereo, 1);
  EXPECT_EQ(lowpass, 2000);
  ASSERT_EQ(r.status, kStatusDone);
  auto got = e2e::probe(output);
  ASSERT_FALSE(got.empty()) << "ffprobe cannot read the output";
  EXPECT_EQ(got["audio.codec_name"], "aac");
  EXPECT_EQ(got["audio.sample_rate"], "22050");
  EXPECT_EQ(got["audio.channels"], "2");
  const double bits = audio_bit_rate(output);
  // The bounds are 67200 and 124800 bit/s, so the upper one still shuts out 128 kbit/s.
  EXPECT_GT(bits, 96000 * 0.7) << "the options dialog's bit rate, not the compressor's own 128 kbit/s";
  EXPECT_LT(bits, 96000 * 1.3);
  std::string errors;
  // ffmpeg can report a damaged frame and still exit with 0, so its messages are caught through
  // 2>&1 and must be empty as well.
  EXPECT_EQ(test_env::run("ffmpeg -v error -nostdin -i " + test_env::shell_quote(output) + " -f null - 2>&1", &errors), 0);
  EXPECT_EQ(errors, "") << "every frame decodes";
  const double above = energy_above(output, 22050, 3000);
  // Needed before the next check: a failed measurement is -1 and would pass as "less than".
  ASSERT_GE(above, 0);
  // If the source has half its energy above 3 kHz, the output may have at most 0.005 there.
  EXPECT_LT(above, source_above / 100) << "the low pass took the 6 kHz tone away";
}

TEST(SoundSettingsE2E, ASoundSettingMadeInTheWindowRunsOnEveryKindOfSource) {
  if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  test_env::ProgramFolder folder;
  const std::string dir = folder.scratch() + "/sources/";
  test_env::run("mkdir -p " + test_env::shell_quote(dir));
  const std::string tone = "-f lavfi -i \"sine=frequency=440:sample_rate=44100:duration=2\" ";
  const std::string video = "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 ";
  struct source {
    const char* name;
    std::string make;  // ffmpeg's arguments after the inputs
    bool cut = false;  // only the first 60% of the file is kept
  };
  const source sources[] = {
      {"wave.wav", tone + "-ac 2 -c:a pcm_s16le"},
      {"aiff.aiff", tone + "-ac 1 -c:a pcm_s16be"},
      {"clip.avi", video + tone + "-c:v mpeg4 -c:a libmp3lame -b:a 128k"},
      {"dv.dv", video + "-f lavfi -i \"sine=frequency=440:sample_rate=48000:duration=2\" "
                        "-vf scale=720:576,setsar=16/15 -target pal-dv -ac 2"},
      {"cut.mp4", video + tone + "-c:v libx264 -pix_fmt yuv420p -c:a aac", true},
  };
  std::vector<std::string> files;
  for (const source& s : sources) {
    const std::string path = dir + s.name;
    ASSERT_EQ(test_env::run("ffmpeg -v error -nostdin " + s.make + " " + test_env::shell_quote(path)), 0) << s.name;
    if (s.cut) {
      // Multiplying first matters in whole numbers, as 6 / 10 alone is 0. ffmpeg writes an .mp4's
      // index at the end unless told otherwise, so this cut takes the index away too.
      const size_t keep = test_env::read_file(path).size() * 6 / 10;
      test_env::run("truncate -s " + std::to_string(keep) + " " + test_env::shell_quote(path));
    }
    files.push_back(path);
  }

  std::map<std::string, SInt16> statuses;  // by the item's file
  std::string dialogs;
  std::vector<e2e::step> steps = {
      {"the files are batch items", [&] { return batch_item_count() == SInt32(files.size()); }},
      e2e::settings_window_opened(),
      e2e::act("pick mu-Law at 11.025 kHz mono with a notch and a reverb",
               [] {
                 e2e::settings_click_tab(8);
                 choose(2, 1, item_named(2, 1, "mu-Law 2:1"));
                 switch_on(3);
                 choose(3, 2, item_named(3, 2, "11.025"));
                 switch_on(6);
                 choose(6, 1, 1);
                 switch_on(28);
                 choose(28, 1, 3);
                 switch_on(29);
                 choose(29, 1, 2);
               }),
      e2e::act("save it and apply it to every item with OK", [] { e2e::settings_save_and_apply("Sound Kinds"); }),
      e2e::act("start",
               [] {
                 // Queued before the start, so that a message shown during the batch finds its
                 // answer.
                 responder_script("message", "", responder_answer{1, "", {}});
                 cmd_start();
               }),
      {"the batch ends", e2e::batch_ended},
      e2e::act("read the batch",
               [&] {
                 for (SInt16 n = 0; n < SInt16(batch_item_count()); ++n) {
                   batch_entry e{};
                   batch_get_entry(n, &e);
                   // Two items with the same file name would share one entry here; the size check
                   // after the run would catch that.
                   statuses[e.file_name()] = e.status();
                 }
                 for (const auto& d : responder_log()) dialogs += d + "\n";
                 dialogs += test_env::read_file(fspath_of(g_batch.file));
               }),
  };
  EXPECT_EQ(e2e::run_program(files, steps, 300), 0);
  SCOPED_TRACE(dialogs);
  // Makes sure each source has its own entry before the statuses are looked up by name.
  ASSERT_EQ(statuses.size(), std::size(sources));
  for (const source& s : sources) {
    SCOPED_TRACE(s.name);
    SInt16 status = -1;
    // The item's file name is matched by its ending, so a folder in front of it does no harm. The
    // length test comes first because the unsigned subtraction would wrap for a shorter name.
    for (const auto& [name, st] : statuses)
      if (name.size() >= std::strlen(s.name) && name.compare(name.size() - std::strlen(s.name), std::string::npos, s.name) == 0)
        status = st;
    // The output's name is the source's up to the first dot, plus .mov: "aiff.aiff" gives
    // "aiff.mov". This test scripts no save name, so the outputs are looked for in the documents
    // folder.
    const std::string leaf = std::string(s.name).substr(0, std::string(s.name).find('.')) + ".mov";
    const std::string output = folder.documents() + "/" + leaf;
    // Only the cut source may end in Error. If it ends Done instead, it goes on to the same checks
    // as the whole files.
    if (s.cut && status == kStatusError) {
      EXPECT_FALSE(test_env::exists(output)) << "no broken file is left";
      continue;
    }
    ASSERT_EQ(status, kStatusDone);
    auto got = e2e::probe(output);
    ASSERT_FALSE(got.empty()) << "ffprobe cannot read the output";
    EXPECT_EQ(got["audio.codec_name"], "pcm_mulaw");
    EXPECT_EQ(got["audio.sample_rate"], "11025");
    EXPECT_EQ(got["audio.channels"], "1");
    std::string errors;
    EXPECT_EQ(test_env::run("ffmpeg -v error -nostdin -i " + test_env::shell_quote(output) + " -f null - 2>&1", &errors),
              0);
    EXPECT_EQ(errors, "") << "every frame decodes";
  }
}

}  // namespace
