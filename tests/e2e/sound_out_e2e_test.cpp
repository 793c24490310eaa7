// What the program plays, heard on a sound server of the test's own: the completion
// chime at the end of a batch and silence with the chime preference off, the
// Wizard's chosen soundtrack alone, and a machine with no sound server at all.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/process.h"
#include "engine/windows/win_process.h"
#include "platform/responder.h"
#include "platform/toolbox/sound_output.h"
#include "settings/ui/winwiz.h"
#include "settings/ui/winwiz_samples.h"
#include "settings/ui/wiz_state.h"
#include "shell/cmd.h"
#include "shell/prefs.h"
#include "support/pulse_server.h"
#include "support/test_env.h"

namespace {

constexpr int kRate = PulseServer::kRate;

std::vector<int16_t> read_s16(const std::string& path) {
  std::vector<int16_t> s;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    int16_t v;
    while (std::fread(&v, 2, 1, f) == 1) s.push_back(v);
    std::fclose(f);
  }
  return s;
}

// The best normalised correlation of `want` anywhere in `got`.
double best_match(const std::vector<int16_t>& got, const std::vector<int16_t>& want) {
  double ww = 0;
  for (int16_t v : want) ww += double(v) * v;
  double best = 0;
  for (size_t at = 0; at + want.size() <= got.size(); at += 4) {
    double gw = 0, gg = 0;
    for (size_t i = 0; i < want.size(); i += 2) {
      gw += double(got[at + i]) * want[i];
      gg += double(got[at + i]) * got[at + i];
    }
    if (gg > 0) best = std::max(best, gw / std::sqrt(gg * ww / 2));
  }
  return best;
}

// Waits for every sound the program started to be heard before it quits.
e2e::step sounds_heard() {
  return {"the sounds are heard", [] { return snd_voices_playing() == 0; }};
}

class SoundOutE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_env::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    ASSERT_TRUE(pulse_.ok()) << "no PulseAudio server could be started";
    pulse_.use_in_this_process();
    // A picture without sound: the chime is all there is to hear.
    clip_ = folder_.scratch() + "/clip.mov";
    test_env::run("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=10:duration=1 -c:v png '" + clip_ + "'");
  }
  // Runs the clip through a built-in, waits for the chime to be heard, and answers
  // the recording.
  std::vector<int16_t> batch_heard(bool chime, int* status) {
    pulse_.start_recording();
    const std::string out = folder_.scratch() + "/out.mov";
    std::vector<e2e::step> steps = {
        {"the file is a row", [] { return batch_item_count() == 1; }},
        e2e::act("the setting and the chime preference, then Start",
                 [&] {
                   g_prefs.chime = chime ? 1 : 0;
                   win_process_select_all();
                   win_process_apply_named_setting("QT-2X CDROM, Cinepak");
                   responder_script("save", "", responder_answer{1, out, {}});
                   responder_script("message", "", responder_answer{1, "", {}});
                   cmd_start();
                 }),
        {"the batch ends", e2e::batch_ended},
        e2e::act("the item's status", [status] { *status = e2e::batch_statuses().at(0); }),
        sounds_heard(),
    };
    EXPECT_EQ(e2e::run_program({clip_}, steps, 60), 0);
    return pulse_.stop_recording();
  }
  PulseServer pulse_;
  test_env::ProgramFolder folder_;
  std::string clip_;
};

// One program run a case: the batch's end with the preference on, and off.
TEST_F(SoundOutE2E, TheCompletionChimeIsItsOwnSound) {
  const std::string chime = folder_.scratch() + "/success.s16";
  test_env::run("ffmpeg -v error -y -i '" BRIXEL_SOURCE_DIR "/resources/sounds/success.wav' -ac 1 -ar 48000 -f s16le '" +
                chime + "'");
  const auto want = read_s16(chime);
  ASSERT_GT(want.size(), size_t(kRate / 4));
  int status = 0;
  const auto on = batch_heard(true, &status);
  EXPECT_EQ(status, kStatusDone);
  EXPECT_GT(best_match(on, want), 0.9);
  size_t from = 0, to = 0;
  heard::loud_span(on, kRate, -50, &from, &to);
  EXPECT_NEAR(double(to - from) / kRate, double(want.size()) / kRate, 0.2);
}

TEST_F(SoundOutE2E, TheChimePreferenceOffIsSilence) {
  int status = 0;
  const auto off = batch_heard(false, &status);
  EXPECT_EQ(status, kStatusDone);
  ASSERT_GT(off.size(), size_t(kRate / 10));
  EXPECT_LT(heard::level_db(off), -70.0);
}

TEST_F(SoundOutE2E, TheWizardsChosenSoundtrackIsTheOneHeard) {
  // The soundtracks the build wrote, found beside the program.
  std::filesystem::create_directories(folder_.program());
  std::filesystem::create_directory_symlink(BRIXEL_BIN_DIR "/Brixel Data", folder_.program() + "/Brixel Data");
  std::vector<double> levels;
  int loaded = 0;
  std::chrono::steady_clock::time_point since;
  auto record = [&](const char* what, SInt16 choice) {
    return std::vector<e2e::step>{
        e2e::act(std::string("choice ") + what, [&, choice] {
          wizard_audio_choice(choice);
          since = std::chrono::steady_clock::now();
        }),
        // What was already on its way to the speaker has been heard.
        {"the switch is heard", [&] { return std::chrono::steady_clock::now() - since > std::chrono::milliseconds(400); }},
        e2e::act("record", [&] {
          pulse_.start_recording();
          since = std::chrono::steady_clock::now();
        }),
        // The soundtracks loop every two seconds.
        {"a loop of it", [&] { return std::chrono::steady_clock::now() - since > std::chrono::seconds(2); }},
        e2e::act("heard", [&] { levels.push_back(heard::level_db(pulse_.stop_recording())); }),
    };
  };
  std::vector<e2e::step> steps = {
      {"the file is a row", [] { return batch_item_count() == 1; }},
      e2e::act("the sound page", [&] {
        win_process_select_all();
        cmd_specify_settings();
        winwiz_goto(true, 8);
        for (const auto& a : g_wizard_samples.audio) loaded += a.loaded;
      }),
  };
  for (auto& s : record("1", 1)) steps.push_back(s);
  for (auto& s : record("3", 3)) steps.push_back(s);
  for (auto& s : record("none", 0)) steps.push_back(s);
  EXPECT_EQ(e2e::run_program({clip_}, steps, 60), 0);
  ASSERT_EQ(loaded, 6);
  ASSERT_EQ(levels.size(), 3u);
  // One soundtrack at full volume, at its own level; two of them would be about 6 dB
  // more, all six about 15 dB more.
  auto own_level = [&](const char* name) {
    const std::string raw = folder_.scratch() + "/soundtrack.s16";
    test_env::run(std::string("ffmpeg -v error -y -i '" BRIXEL_BIN_DIR "/Brixel Data/Audio/") + name +
                  "' -ac 1 -ar 48000 -f s16le '" + raw + "'");
    return heard::level_db(read_s16(raw));
  };
  EXPECT_NEAR(levels[0], own_level("Soundtrack half rate"), 2.5);
  EXPECT_NEAR(levels[1], own_level("Soundtrack full rate"), 2.5);
  EXPECT_LT(levels[2], -70.0);
}

TEST(SoundOutNoServerE2E, WithNoSoundServerTheBatchGoesOnSilently) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  test_env::ProgramFolder folder;
  setenv("PULSE_SERVER", (folder.scratch() + "/no-such-server").c_str(), 1);
  const std::string clip = folder.scratch() + "/tone.mov";
  test_env::run("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=10:duration=1 -f lavfi -i "
                "sine=frequency=1000:duration=1 -shortest -c:v png -c:a pcm_s16be '" + clip + "'");
  // The finished movie plays its tone in the Output window, and the chime sounds.
  const e2e::item_result r = e2e::run_item(clip, "QT-2X CDROM, Cinepak", folder.scratch() + "/out.mov");
  EXPECT_EQ(r.status, kStatusDone);
  EXPECT_EQ(r.dialogs.find("sound"), std::string::npos) << r.dialogs;
  unsetenv("PULSE_SERVER");
}

}  // namespace
