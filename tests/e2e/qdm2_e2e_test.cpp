// QDesign Music 2 through the built-in web sound settings (and two of the
// options' rates no built-in names) on sources made apart from the program (a
// chord of tones with noise from ffmpeg, espeak-ng speech): ffmpeg decodes every
// packet, the packets keep the named bit rate, and what ffmpeg decodes follows the
// source taken to the output's rate by ffmpeg itself: its level, its length, each
// tone of the chord at its frequency and level, and the log-spectral distance
// (printed per rate).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "sound_e2e.h"
#include "engine/batch.h"
#include "settings/setting_record.h"
#include "settings/settings_file.h"
#include "settings/settings_group.h"
#include "support/spectrum.h"
#include "support/test_env.h"

namespace {

std::string q(const std::string& s) { return test_env::shell_quote(s); }

// C major over two octaves; the wide chord adds two Cs above, in bands that the
// lower bit rates leave to the decoder's noise and its tonal components.
const std::vector<double> kChord = {261.63, 329.63, 392.0, 523.25, 659.26};
const std::vector<double> kWideChord = {261.63, 329.63, 392.0, 523.25, 659.26, 1046.5, 2093.0};

const std::vector<double>& tones_of(const std::string& source) { return source == "wide chord" ? kWideChord : kChord; }

// The lag of `got` behind `want` that correlates best (a codec's delay).
int delay_of(const std::vector<double>& want, const std::vector<double>& got, int rate) {
  int best = 0;
  double top = -1e300;
  const size_t from = size_t(rate) / 4, n = size_t(rate) / 2;
  for (int d = -rate / 20; d <= rate / 20; ++d) {
    double s = 0;
    for (size_t i = from; i < from + n && i < want.size(); ++i) {
      const long j = long(i) + d;
      if (j >= 0 && j < long(got.size())) s += want[i] * got[size_t(j)];
    }
    if (s > top) top = s, best = d;
  }
  return best;
}

double energy(const std::vector<double>& x) {
  double e = 0;
  for (double v : x) e += v * v;
  return e;
}

// The amplitude at `hz` of one second from `at`, Hann windowed.
double amplitude(const std::vector<double>& x, size_t at, int rate, double hz) {
  std::complex<double> s = 0;
  for (int i = 0; i < rate && at + size_t(i) < x.size(); ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / rate);
    s += w * x[at + size_t(i)] * std::polar(1.0, -2 * M_PI * hz * i / rate);
  }
  return std::abs(s) * 4 / rate;
}

struct qdm2_case {
  const char* setting;  // a built-in, or "" for the rate and bit rate below as a setting of their own
  const char* source;   // "chord", "wide chord" or "speech"
  int rate, channels, bit_rate;
};

void PrintTo(const qdm2_case& c, std::ostream* os) {
  *os << (*c.setting ? c.setting : "a setting of its own") << " on " << c.source << ", " << c.rate << " Hz";
}

class QDesignMusic2E2E : public e2e::SoundE2E<qdm2_case> {
 protected:
  std::string make_source(const std::string& kind) {
    if (kind == "speech") return speech();
    const std::string path = sources_ + "/chord.wav";
    std::string chord;
    for (double f : tones_of(kind))
      chord += (chord.empty() ? "" : "+") + std::string("sin(2*PI*") + std::to_string(f) + "*t)";
    const std::string left = "0.08*(" + chord + ")+0.02*(2*random(0)-1)";
    const std::string right = "0.08*(" + chord + ")+0.02*(2*random(1)-1)";
    EXPECT_EQ(test_env::run("ffmpeg -nostdin -v error -y -f lavfi -i " + q("aevalsrc=" + left + "|" + right +
                                                                              ":s=44100:d=2.5") +
                            " -c:a pcm_s16le " + q(path)),
              0);
    return path;
  }
};

TEST_P(QDesignMusic2E2E, DecodesWholeAndFollowsItsSource) {
  const qdm2_case& c = GetParam();
  const std::string source = make_source(c.source);
  const std::string name = *c.setting ? c.setting : "QDesign Music 2 " + std::to_string(c.rate);
  e2e::item_result r;
  if (*c.setting) {
    r = e2e::run_builtin(source, c.setting, out_);
  } else {
    r = e2e::run_item(source, name, out_ + "/sound.mov", [&] {
      ASSERT_EQ(settings_read_curr_file("Untitled", 0), noErr);
      setting_record& s = g_curr_setting;
      s.set_output_format(1);
      s.set_audio_codec(FOUR_CC("QDM2"));
      s.set_audio_rate(uint32_t(c.rate) << 16);
      s.set_audio_stereo(c.channels == 2);
      s.set_audio_bit_rate(uint32_t(c.bit_rate));
      std::vector<char> group(1, 0), n(name.begin(), name.end());
      n.push_back(0);
      settings_save_in_group(group.data(), n.data());
    });
  }
  SCOPED_TRACE(e2e::joined(e2e::log_lines(r.log)) + r.dialogs);
  const std::string output = checked_output(r, "qdm2", c.rate, c.channels);
  ASSERT_FALSE(output.empty());

  // One size for every packet, a group of frames each: the named bit rate.
  const int group = c.rate < 16000 ? 1024 : c.rate < 32000 ? 2048 : 4096;
  std::string sizes;
  test_env::run("ffprobe -v error -select_streams a -show_entries packet=size -of csv=p=0 " + q(output), &sizes);
  std::istringstream lines(sizes);
  long packets = 0, bytes = 0;
  std::string first;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    if (first.empty()) first = line;
    EXPECT_EQ(line, first) << "packet " << packets;
    ++packets, bytes += std::atol(line.c_str());
  }
  ASSERT_GT(packets, 1);
  const double bits_per_second = double(bytes) * 8 / (double(packets) * group / c.rate);
  EXPECT_NEAR(bits_per_second, c.bit_rate, c.bit_rate * 0.1) << "the named bit rate within 10%";

  const std::vector<int16_t> want_pcm = decoded(source, c.rate, 1, "pan=mono|c0=c0");
  const std::vector<double> want(want_pcm.begin(), want_pcm.end());
  const std::vector<int16_t> got_pcm = decoded(output, c.rate, 1, "pan=mono|c0=c0");
  const std::vector<double> got(got_pcm.begin(), got_pcm.end());
  ASSERT_FALSE(want.empty());
  EXPECT_NEAR(double(got.size()), double(want.size()), group) << "the length within one packet";
  const int delay = delay_of(want, got, c.rate);
  const double level = 10 * std::log10((energy(got) + 1) / (energy(want) + 1));
  const double lsd = spectrum::log_spectral_distance(want, got, delay);
  std::printf("%s on %s: %d Hz, %d ch, %.0f bits a second in %ld-byte packets; level %+.2f dB, delay %d, "
              "log-spectral distance %.2f dB\n",
              name.c_str(), c.source, c.rate, c.channels, bits_per_second, bytes / packets, level, delay, lsd);
  EXPECT_NEAR(level, 0.0, 1.0) << "the level within 1 dB";
  if (std::string(c.source) == "speech") return;
  // Each tone at its frequency (the strongest of the bins around it, 1 Hz apart)
  // and within 3 dB of the source's, over the middle second.
  const size_t at = size_t(c.rate) * 3 / 4;
  for (double f : tones_of(c.source)) {
    const double ref = amplitude(want, at, c.rate, f);
    double peak = 0, peak_hz = 0;
    for (int d = -4; d <= 4; ++d) {
      const double a = amplitude(got, at + size_t(delay), c.rate, std::round(f) + d);
      if (a > peak) peak = a, peak_hz = std::round(f) + d;
    }
    const double db = 20 * std::log10(peak / ref);
    std::printf("  tone %.0f Hz: at %.0f Hz, %+.2f dB\n", f, peak_hz, db);
    EXPECT_LE(std::fabs(peak_hz - f), 1.0) << f << " Hz within a bin";
    EXPECT_NEAR(db, 0.0, 3.0) << f << " Hz within 3 dB";
  }
}

const qdm2_case kCases[] = {
    {"QTS audio-28.8", "chord", 22050, 1, 16000},  {"QT4-28.8", "chord", 22050, 1, 20000},
    {"QTS audio-28.8", "wide chord", 22050, 1, 16000}, {"QTS audio-56K", "wide chord", 44100, 1, 40000},
    {"QT4-56K", "speech", 22050, 1, 36000},        {"QTS audio-56K", "chord", 44100, 1, 40000},
    {"QTS audio-ISDN", "chord", 44100, 2, 80000},  {"QTS audio-ISDN", "speech", 44100, 2, 80000},
    {"", "chord", 11025, 1, 12000},                {"", "speech", 8000, 1, 8000},
    {"", "chord", 48000, 2, 128000},
};

std::string case_name(const ::testing::TestParamInfo<qdm2_case>& info) {
  std::string name;
  for (const char* s = info.param.source; *s; ++s) name += *s == ' ' ? '_' : *s;
  name += "_";
  const std::string setting = *info.param.setting ? info.param.setting : "at " + std::to_string(info.param.rate);
  for (char ch : setting) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(WebSoundSettings, QDesignMusic2E2E, ::testing::ValuesIn(kCases), case_name);

}  // namespace
