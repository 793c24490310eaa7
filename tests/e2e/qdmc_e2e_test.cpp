// QDesign Music through the built-in settings that name it, on speech made apart
// from the program (espeak-ng): ffmpeg decodes every packet, each packet is one
// frame of the size the setting's bit rate gives, and what it decodes follows the
// source taken to the setting's rate by ffmpeg itself in level and length; the
// log-spectral distance is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "sound_e2e.h"
#include "engine/batch.h"
#include "support/spectrum.h"
#include "support/test_env.h"

namespace {

std::string q(const std::string& s) { return test_env::shell_quote(s); }

struct qdmc_case {
  const char* setting;
  int rate, channels, bit_rate;
  int frame;   // samples a packet at the rate
  int packet;  // bytes a packet: the frame's share of the bit rate, even
};

class QDesignMusicE2E : public e2e::SoundE2E<qdmc_case> {};

TEST_P(QDesignMusicE2E, SpeechDecodesWholeAndFollowsItsSource) {
  const qdmc_case& c = GetParam();
  const std::string source = speech();
  const e2e::item_result r = e2e::run_builtin(source, c.setting, out_);
  SCOPED_TRACE(e2e::joined(e2e::log_lines(r.log)) + r.dialogs);
  const std::string output = checked_output(r, "qdmc", c.rate, c.channels, "warning");
  ASSERT_FALSE(output.empty());

  const std::vector<std::string> rows = sound_packets(output);
  ASSERT_FALSE(rows.empty());
  // The last packet's time is cut to the source's end.
  for (size_t k = 0; k < rows.size(); ++k)
    EXPECT_EQ(k + 1 < rows.size() ? rows[k] : rows[k].substr(rows[k].find(',')),
              (k + 1 < rows.size() ? std::to_string(c.frame) : "") + "," + std::to_string(c.packet))
        << "packet " << k;
  const double bits_per_second = double(c.packet) * 8 * c.rate / c.frame;
  EXPECT_NEAR(bits_per_second, c.bit_rate, c.bit_rate * 0.1) << "the setting's bit rate";

  // The mono source against each channel of the output (the program gives each
  // channel the whole of it; the decoder draws its noise for each channel apart).
  const std::vector<int16_t> want = decoded(source, c.rate, 1);
  const std::vector<int16_t> got = decoded(output, c.rate, c.channels);
  ASSERT_FALSE(want.empty());
  const size_t got_frames = got.size() / size_t(c.channels);
  ASSERT_GE(got_frames, want.size() - 64);
  EXPECT_LE(got_frames, want.size() + size_t(c.frame)) << "the length within one packet";
  for (int ch = 0; ch < c.channels; ++ch) {
    const std::vector<double> one = spectrum::channel_of(got, c.channels, ch), mono = spectrum::channel_of(want, 1);
    double e_in = 0, e_out = 0;
    for (size_t i = 0; i < mono.size() && i < one.size(); ++i) e_in += mono[i] * mono[i], e_out += one[i] * one[i];
    const double level = 10 * std::log10(e_out / e_in);
    std::printf("%s on speech, channel %d: %.0f bits a second, level %+.2f dB, log-spectral distance %.2f dB\n",
                c.setting, ch, bits_per_second, level, spectrum::log_spectral_distance(mono, one));
    EXPECT_NEAR(level, 0.0, 1.0) << "the level within 1 dB, channel " << ch;
  }
}

// The QDesign Music built-ins' rates: 11 kHz (the default rate), 22 kHz, and
// 44 kHz stereo at the extended range's 80 kbit/s.
const qdmc_case kCases[] = {
    {"QT3-28.8", 11025, 1, 20000, 2048, 464},
    {"QT3-56K", 22050, 1, 36000, 4096, 834},
    {"QT3-ISDN", 44100, 2, 80000, 8192, 1856},
};

std::string case_name(const ::testing::TestParamInfo<qdmc_case>& info) {
  std::string name;
  for (const char* s = info.param.setting; *s; ++s) name += std::isalnum(static_cast<unsigned char>(*s)) ? *s : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(QDesignSettings, QDesignMusicE2E, ::testing::ValuesIn(kCases), case_name);

}  // namespace
