// PureVoice through the built-in voice settings on sources made apart from the
// program (espeak-ng speech, an ffmpeg tone): ffmpeg decodes every frame, and what
// it decodes follows the source taken to 8 kHz by ffmpeg itself, in waveform
// (segmental SNR), level and length. The program reads a PureVoice movie as a
// source too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "backends/quicktime/qclp.h"
#include "e2e_harness.h"
#include "sound_e2e.h"
#include "engine/batch.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "settings/settings_file.h"
#include "settings/settings_group.h"
#include "settings/ui/wiz_make.h"
#include "support/test_env.h"

namespace {

constexpr int kFrame = 160;  // 20 ms at 8 kHz

std::string q(const std::string& s) { return test_env::shell_quote(s); }

struct comparison {
  int delay = 0;        // samples the decoded sound lags the source
  double seg_snr = 0;   // dB, mean over frames with sound
  double level_db = 0;  // decoded energy over the source's
};

// Aligns `got` with `want` (a resampler's delay, either way, within two frames)
// and measures it.
comparison compare(const std::vector<int16_t>& want, const std::vector<int16_t>& got) {
  comparison c;
  double best = -1e9;
  for (int d = -2 * kFrame; d <= 2 * kFrame; ++d) {
    double e = 0, s = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      const long j = long(i) + d;
      if (j < 0 || j >= long(got.size())) continue;
      const double x = want[i], y = got[size_t(j)];
      s += x * x, e += (x - y) * (x - y);
    }
    const double snr = 10 * std::log10((s + 1) / (e + 1));
    if (snr > best) best = snr, c.delay = d;
  }
  double sum = 0, ein = 0, eout = 0;
  int frames = 0;
  for (size_t at = 0; at + kFrame <= want.size(); at += kFrame) {
    double s = 0, e = 0;
    for (int i = 0; i < kFrame; ++i) {
      const long j = long(at) + i + c.delay;
      const double x = want[at + size_t(i)], y = j >= 0 && j < long(got.size()) ? got[size_t(j)] : 0;
      s += x * x, e += (x - y) * (x - y), ein += x * x, eout += y * y;
    }
    if (s / kFrame < 100.0 * 100.0) continue;  // below -50 dB of full scale: no sound to judge
    sum += std::clamp(10 * std::log10(s / (e + 1)), -10.0, 35.0);
    ++frames;
  }
  c.seg_snr = frames ? sum / frames : -100;
  c.level_db = 10 * std::log10((eout + 1) / (ein + 1));
  return c;
}

struct pv_case {
  const char* setting;
  const char* source;  // "speech" or "tone"
  int packet;          // bytes of every packet: the rate byte and the frame's bits
  int frame_bits;      // the bits the format defines for a frame at the rate
  double min_seg_snr;
};

class PureVoiceE2E : public e2e::SoundE2E<pv_case> {
 protected:
  std::string make_source(const std::string& kind) {
    if (kind == "speech") return speech();
    const std::string path = sources_ + "/" + kind + ".wav";
    EXPECT_EQ(test_env::run("ffmpeg -nostdin -v error -y -f lavfi -i sine=f=1000:r=44100:d=2.5 -af volume=3 "
                            "-c:a pcm_s16le " +
                            q(path)),
              0);
    return path;
  }
};

TEST_P(PureVoiceE2E, DecodesWholeAndFollowsItsSource) {
  const pv_case& c = GetParam();
  const std::string source = make_source(c.source);
  const e2e::item_result r = e2e::run_builtin(source, c.setting, out_);
  SCOPED_TRACE(e2e::joined(e2e::log_lines(r.log)) + r.dialogs);
  // The decoder takes a frame it cannot use for an erasure, with a warning.
  const std::string output = checked_output(r, "qcelp", 8000, 1, "warning");
  ASSERT_FALSE(output.empty());

  // Every packet is one 20 ms frame at the setting's rate (the last one is cut
  // to the source's end).
  const std::vector<std::string> rows = sound_packets(output);
  ASSERT_GT(rows.size(), 1u);
  long packets = 0, bytes = 0;
  for (const std::string& row : rows) {
    ++packets;
    bytes += std::atoi(row.c_str() + row.find(',') + 1);
    if (packets < long(rows.size()))
      EXPECT_EQ(row, std::to_string(kFrame) + "," + std::to_string(c.packet)) << "packet " << packets;
    else
      EXPECT_EQ(row.substr(row.find(',') + 1), std::to_string(c.packet)) << "the last packet";
  }
  const double bits_per_second = double(bytes) * 8 / (double(packets) * kFrame / 8000.0);
  EXPECT_NEAR(bits_per_second, c.packet * 8 * 50, 1e-6);
  std::printf("%s on %s: %.0f bits a second stored, the format's %d a frame making %d\n", c.setting, c.source,
              bits_per_second, c.frame_bits, c.frame_bits * 50);

  const std::vector<int16_t> want = decoded(source, 8000, 1);
  const std::vector<int16_t> got = decoded(output, 8000, 1);
  ASSERT_FALSE(want.empty());
  EXPECT_NEAR(double(got.size()), double(want.size()), kFrame) << "the length within one frame";
  const comparison m = compare(want, got);
  std::printf("%s on %s: segmental SNR %.2f dB, level %+.2f dB, delay %d samples\n", c.setting, c.source, m.seg_snr,
              m.level_db, m.delay);
  EXPECT_GE(m.seg_snr, c.min_seg_snr);
  EXPECT_NEAR(m.level_db, 0.0, 1.0) << "the level within 1 dB";
}

// Full rate ("QTS audio-28.8 (voice only)") and half rate ("QT4-14.4 (voice
// only)", whose setting keeps the default 11,025 Hz: the sound is taken to 8 kHz).
const pv_case kCases[] = {
    {"QTS audio-28.8 (voice only)", "speech", 35, 266, 8.0},
    {"QTS audio-28.8 (voice only)", "tone", 35, 266, 8.0},
    {"QT4-14.4 (voice only)", "speech", 17, 124, 5.0},
};

std::string case_name(const ::testing::TestParamInfo<pv_case>& info) {
  std::string name = std::string(info.param.source) + "_";
  for (const char* s = info.param.setting; *s; ++s) name += std::isalnum(static_cast<unsigned char>(*s)) ? *s : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(VoiceSettings, PureVoiceE2E, ::testing::ValuesIn(kCases), case_name);

// A PureVoice movie made by the platform's Sound Converter (the Settings Wizard's
// full-rate soundtrack, which the build writes) is a source the program reads:
// its sound, written out again as WAV, is what ffmpeg decodes from the movie.
TEST_F(PureVoiceE2E, TheProgramReadsAPureVoiceMovie) {
  const std::string movie = sources_ + "/soundtrack.mov";
  ASSERT_EQ(
      test_env::run("cp " + q(std::string(BRIXEL_BIN_DIR) + "/" + kWizardDataFolder + "/Audio/Soundtrack full rate") +
                    " " + q(movie)),
      0);
  const e2e::item_result r = e2e::run_builtin(movie, "WAV (22khz mono)", out_);
  SCOPED_TRACE(e2e::joined(e2e::log_lines(r.log)) + r.dialogs);
  ASSERT_EQ(r.status, kStatusDone);
  const std::string wav = only_output();
  ASSERT_FALSE(wav.empty());
  const std::vector<int16_t> played = decoded(wav, 8000, 1);
  const std::vector<int16_t> by_ffmpeg = decoded(movie, 8000, 1);
  ASSERT_FALSE(by_ffmpeg.empty());
  EXPECT_NEAR(double(played.size()), double(by_ffmpeg.size()), kFrame);
  const comparison m = compare(by_ffmpeg, played);
  std::printf("the program's reading of a PureVoice movie against ffmpeg's: %.2f dB, level %+.2f dB\n", m.seg_snr,
              m.level_db);
  EXPECT_GE(m.seg_snr, 20.0) << "the same sound, through two resamplers";
  EXPECT_NEAR(m.level_db, 0.0, 1.0);
}

// Variable rate (the PureVoice options' check box): speech at full rate, the
// quiet between words at eighth rate, packets of both sizes in one movie that
// ffmpeg reads packet by packet.
TEST_F(PureVoiceE2E, VariableRateMixesFullAndEighthRatePackets) {
  const std::string source = make_source("speech");
  const e2e::item_result r = e2e::run_item(source, "PureVoice variable", out_ + "/speech.mov", [] {
    ASSERT_EQ(settings_read_curr_file("Untitled", 0), noErr);
    setting_record& s = g_curr_setting;
    s.set_output_format(1);
    s.set_audio_codec(FOUR_CC("Qclp"));
    s.set_audio_rate(8000u << 16);
    s.set_qclp_rate(2);
    s.set_qclp_variable(1);
    ASSERT_EQ(qclp_make_settings_atom(s, &g_setting_qtac), noErr);
    g_setting_qtac_codec = FOUR_CC("Qclp");
    char group[] = "", name[] = "PureVoice variable";
    settings_save_in_group(group, name);
  });
  SCOPED_TRACE(e2e::joined(e2e::log_lines(r.log)) + r.dialogs);
  ASSERT_EQ(r.status, kStatusDone);
  const std::string output = only_output();
  std::string errors;
  test_env::run("ffmpeg -nostdin -v warning -i " + q(output) + " -f null - 2>&1", &errors);
  EXPECT_EQ(errors, "") << "ffmpeg decoding every frame";
  std::string sizes;
  test_env::run("ffprobe -v error -select_streams a -show_entries packet=size -of csv=p=0 " + q(output), &sizes);
  std::istringstream lines(sizes);
  int full = 0, eighth = 0, other = 0;
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) (line == "35" ? full : line == "4" ? eighth : other)++;
  std::printf("variable rate: %d full-rate and %d eighth-rate packets\n", full, eighth);
  EXPECT_GT(full, 50);
  EXPECT_GT(eighth, 5);
  EXPECT_EQ(other, 0);
  const std::vector<int16_t> want = decoded(source, 8000, 1);
  const std::vector<int16_t> got = decoded(output, 8000, 1);
  EXPECT_NEAR(double(got.size()), double(want.size()), kFrame);
  const comparison m = compare(want, got);
  std::printf("variable rate: segmental SNR %.2f dB, level %+.2f dB\n", m.seg_snr, m.level_db);
  EXPECT_GE(m.seg_snr, 7.0);
  EXPECT_NEAR(m.level_db, 0.0, 1.0);
}

}  // namespace
