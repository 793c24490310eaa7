// The audio module: the Sound Manager check, the chain the settings build, the
// gain of the volume panel, the loudness scan, interleaving and disposal.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <random>

#include "audio_test_input.h"
#include "audio_test_sources.h"
#include "platform/quicktime/movies.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/sound.h"
#include "processing/audio/clamp_tfilter.h"
#include "processing/audio/dyn_range_tfilter.h"
#include "processing/audio/fade_tfilter.h"
#include "processing/audio/fft/band_filters.h"
#include "processing/audio/fft/fft_filter.h"
#include "processing/audio/qt_time_audio.h"
#include "processing/audio/resample_tfilter.h"
#include "processing/audio/reverb_tfilter.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"

using namespace audio_test;

namespace {

// The parameters of audio_build_filters with every filter off, at `out_rate`.
audio_filter_params all_off(int32_t out_rate = 0) {
  // The zeros from the braces switch filters off, except for the gain, where -1 means no volume
  // filter. The other figures set below are companions of dyn_window, gate_level, notch_freq and
  // reverb_a, which stay zero, so a test can turn on a filter by setting one field.
  audio_filter_params p{};
  p.out_rate = out_rate;
  p.gain = -1.0f;
  p.dyn_min = 20;
  p.dyn_max = 70;
  p.gate_seconds = 0.2f;
  p.notch_width = 10;
  p.notch_octaves = 1;
  p.reverb_b = 10;
  return p;
}

// The filters of the chain, in the order sound flows through them.
std::vector<std::string> built_filters() {
  // The chain must exist, so call this only after audio_open_input has succeeded. A null member
  // means that the filter was not built; the names come out in this fixed order whatever order the
  // filters were created in.
  audio_chain* c = g_audio_chain;
  std::vector<std::string> built;
  if (c->noise_fft) built.push_back("noise_fft");
  if (c->noise) built.push_back("noise");
  if (c->noise_ifft) built.push_back("noise_ifft");
  if (c->band_fft) built.push_back("band_fft");
  if (c->notch) built.push_back("notch");
  if (c->lowpass) built.push_back("lowpass");
  if (c->highpass) built.push_back("highpass");
  if (c->band_ifft) built.push_back("band_ifft");
  if (c->reverb) built.push_back("reverb");
  if (c->dyn_range) built.push_back("dyn_range");
  if (c->gate) built.push_back("gate");
  if (c->fade) built.push_back("fade");
  if (c->volume) built.push_back("volume");
  if (c->resampler) built.push_back("resampler");
  return built;
}

// The record type comes from the filter's own nested config, so an expectation can name that
// filter's fields without a cast.
template <typename F>
const typename F::config& cfg_of(F* f) {
  return f->current_config();
}

}  // namespace

TEST(AudioInit, NeedsSoundManagerThreePointThree) {
  // The minor byte holds one decimal digit per half, so 0x25 is 2.5 and 0x30 is 3.0. The 2.9 row
  // has a larger minor byte than 3.3 and must still fail, so the major number has to count first.
  // Version 4.0 passes audio_init, yet audio_has_sm33 answers false for it.
  struct row {
    NumVersion v;
    OSErr result;
    bool sm33;
  } rows[] = {{{3, 0x25, 0, 0}, -1, false}, {{3, 0x30, 0, 0}, 0, true}, {{2, 0x90, 0, 0}, -1, false},
              {{4, 0x00, 0, 0}, 0, false}};
  for (auto& r : rows) {
    sound_set_reported_version(r.v);
    EXPECT_EQ(audio_init(), r.result);
    if (r.result == 0) {
      // The major number sits above the low 16 bits, so versions compare as plain integers: 3.3
      // gives 196656, which is above 196645 for 3.2.5.
      EXPECT_EQ(g_audio.sm_version, uint32_t(r.v.majorRev) * 65536u + r.v.minorAndBugRev);
      EXPECT_EQ(audio_has_sm33(), r.sm33);
    }
  }
  // The reported version is global state; it is reset and audio_init run again so that later tests
  // do not inherit the last row's 4.0.
  sound_reset_reported_version();
  EXPECT_EQ(audio_init(), 0);
  EXPECT_TRUE(audio_has_sm33());
}

TEST(AudioChain, SettingsBuildTheirFilters) {
  struct row {
    const char* what;
    int32_t src_rate;
    audio_filter_params a;
    std::vector<std::string> built;
  };
  auto args = [](int32_t out_rate, auto f) {
    audio_filter_params a = all_off(out_rate);
    f(a);
    return a;
  };
  auto none = [](audio_filter_params&) {};
  // Going down in rate brings a low-pass with it, even when none is asked for; going up needs only
  // the resampler. A requested low-pass counts only below half the output rate: at 22050 that is
  // 11025, so 20000 builds nothing and 5000 does. Filters working on the band spectrum share one
  // forward and one inverse transform. Out-of-range levels, such as 101, switch a filter off and
  // are not clamped to 100.
  std::vector<row> rows = {
      {"nothing", 44100, all_off(44100), {}},
      {"down 44100 to 22050", 44100, all_off(22050), {"band_fft", "lowpass", "band_ifft", "resampler"}},
      {"up 22050 to 44100", 22050, args(44100, none), {"resampler"}},
      {"low-pass at or above the half rate", 22050,
       args(22050, [](audio_filter_params& a) { a.lowpass = 20000; }), {}},
      {"low-pass below the half rate", 22050,
       args(22050, [](audio_filter_params& a) { a.lowpass = 5000; }),
       {"band_fft", "lowpass", "band_ifft"}},
      {"high-pass and notch", 44100,
       args(44100, [](audio_filter_params& a) { a.highpass = 20, a.notch_freq = 60; }),
       {"band_fft", "notch", "highpass", "band_ifft"}},
      {"noise level 101", 22050, args(22050, [](audio_filter_params& a) { a.noise = 101; }), {}},
      {"noise level 100", 22050, args(22050, [](audio_filter_params& a) { a.noise = 100; }),
       {"noise_fft", "noise", "noise_ifft"}},
      {"reverb mix 0", 22050,
       args(22050, [](audio_filter_params& a) { a.reverb_a = 70, a.reverb_b = 0; }), {}},
      {"reverb", 22050, args(22050, [](audio_filter_params& a) { a.reverb_a = 95; }), {"reverb"}},
      {"dynamic range", 22050, args(22050, [](audio_filter_params& a) { a.dyn_window = 40; }),
       {"dyn_range"}},
      {"dynamic range window 101", 22050,
       args(22050, [](audio_filter_params& a) { a.dyn_window = 101; }), {}},
      {"gate", 22050, args(22050, [](audio_filter_params& a) { a.gate_level = 25; }), {"gate"}},
      {"gate of 0 seconds", 22050,
       args(22050, [](audio_filter_params& a) { a.gate_level = 25, a.gate_seconds = 0; }), {}},
      {"fades and volume", 22050,
       args(22050, [](audio_filter_params& a) { a.fade_in = 0.5f, a.gain = 0.5f; }),
       {"fade", "volume"}},
  };
  for (auto& r : rows) {
    fresh_audio fresh;
    // One second of mono sound at the row's source rate, so the relation between that rate and the
    // output rate alone decides about the resampler.
    memory_input in(numbered(r.src_rate), 1, r.src_rate);
    ASSERT_EQ(audio_open_input(r.a.out_rate, 1), 0);
    ASSERT_EQ(audio_build_filters(r.a), 0) << r.what;
    EXPECT_EQ(built_filters(), r.built) << r.what;
    // With no filters the tail is the source itself, so samples are pulled straight from the
    // input.
    if (r.built.empty()) {
      EXPECT_EQ(g_audio_chain->tail, g_audio_chain->source) << r.what;
    }
  }
}

TEST(AudioChain, SettingFieldsAndPanelsBuildTheirFilters) {
  struct row {
    const char* what;
    std::function<void(setting_record&)> set;
    std::vector<std::string> built;
    std::function<void(const audio_filter_params&)> check;
  };
  // For rows where the list of built filters is the whole expectation.
  auto nothing_more = [](const audio_filter_params&) {};
  // A switch inside a panel has no effect while the panel itself is off, as the fade row with its
  // panel off shows. The low-pass of 20000 is built here because the output stays at 44100, whose
  // half is 22050; the same cutoff is dropped at an output rate of 22050.
  std::vector<row> rows = {
      {"every audio panel off", [](setting_record&) {}, {},
       [](const audio_filter_params& p) {
         EXPECT_EQ(p.out_rate, 44100);
         EXPECT_EQ(p.gain, -1.0f);
       }},
      {"sample rate 11025",
       [](setting_record& s) {
         setting_set_enabled(8, 3, 1);
         // The rate is stored as 16.16 fixed point, with the whole hertz in the upper half.
         s.set_audio_rate(11025u << 16);
       },
       {"band_fft", "lowpass", "band_ifft", "resampler"},
       [](const audio_filter_params& p) { EXPECT_EQ(p.out_rate, 11025); }},
      {"volume 50 percent",
       [](setting_record& s) {
         // Mode 1 takes the percentage as it is, so 50 becomes a gain of 0.5.
         setting_set_enabled(8, 20, 1);
         s.set_volume_mode(1);
         s.set_volume_percent(50);
       },
       {"volume"}, [](const audio_filter_params& p) { EXPECT_FLOAT_EQ(p.gain, 0.5f); }},
      {"fade-in switched on",
       [](setting_record& s) {
         // Only the two switches are set, so the expected fade_in of 0.5 is the length the record
         // already holds. The fade-out that is switched off arrives as 0.
         setting_set_enabled(9, 2, 1);
         s.set_afade_in(1);
         s.set_afade_out(0);
       },
       {"fade"},
       [](const audio_filter_params& p) {
         EXPECT_FLOAT_EQ(p.fade_in, 0.5f);
         EXPECT_EQ(p.fade_out, 0.0f);
       }},
      {"fades with their panel off", [](setting_record& s) { s.set_afade_in(1); }, {}, nothing_more},
      {"low-pass 20000", [](setting_record&) { setting_set_enabled(8, 23, 1); },
       {"band_fft", "lowpass", "band_ifft"},
       [](const audio_filter_params& p) { EXPECT_EQ(p.lowpass, 20000.0f); }},
      {"high-pass 20", [](setting_record&) { setting_set_enabled(8, 24, 1); },
       {"band_fft", "highpass", "band_ifft"}, nothing_more},
      {"notch", [](setting_record&) { setting_set_enabled(8, 28, 1); },
       {"band_fft", "notch", "band_ifft"},
       [](const audio_filter_params& p) {
         EXPECT_EQ(p.notch_freq, 60.0f);
         EXPECT_EQ(p.notch_width, 10.0f);
         EXPECT_EQ(p.notch_octaves, 1);
       }},
      {"noise removal", [](setting_record&) { setting_set_enabled(8, 25, 1); },
       {"noise_fft", "noise", "noise_ifft"},
       [](const audio_filter_params& p) { EXPECT_EQ(p.noise, 5u); }},
      {"dynamic range", [](setting_record&) { setting_set_enabled(8, 26, 1); }, {"dyn_range"},
       [](const audio_filter_params& p) {
         EXPECT_EQ(p.dyn_window, 40u);
         EXPECT_EQ(p.dyn_min, 20u);
         EXPECT_EQ(p.dyn_max, 70u);
       }},
      {"noise gate", [](setting_record&) { setting_set_enabled(8, 27, 1); }, {"gate"},
       [](const audio_filter_params& p) {
         EXPECT_EQ(p.gate_level, 25u);
         EXPECT_FLOAT_EQ(p.gate_seconds, 0.2f);
       }},
      {"reverb", [](setting_record&) { setting_set_enabled(8, 29, 1); }, {"reverb"},
       [](const audio_filter_params& p) {
         EXPECT_EQ(p.reverb_a, 70u);
         EXPECT_EQ(p.reverb_b, 10u);
       }},
  };
  for (auto& r : rows) {
    fresh_audio fresh;
    // Every panel these rows use is turned off first, including the fade panel in group 9, so each
    // row builds only what its own setter enables.
    for (int p = 1; p <= 30; ++p) setting_set_enabled(8, uint8_t(p), 0);
    setting_set_enabled(9, 2, 0);
    r.set(g_proc_setting);
    memory_input in(numbered(44100), 1, 44100);
    audio_filter_params p = audio_filter_params_for(g_proc_setting);
    r.check(p);
    // The rate derived from the settings goes to both calls, so the opened chain and the filters
    // built on it agree about the output.
    ASSERT_EQ(audio_open_input(p.out_rate, 1), 0) << r.what;
    ASSERT_EQ(audio_build_filters(p), 0) << r.what;
    EXPECT_EQ(built_filters(), r.built) << r.what;
  }
}

TEST(AudioChain, ConfigurationOfTheBuiltFilters) {
  fresh_audio fresh;
  memory_input in(numbered(44100), 1, 44100);
  ASSERT_EQ(audio_open_input(11025, 1), 0);
  audio_filter_params a = all_off();
  a.out_rate = 11025;
  a.noise = 100;
  a.gate_level = 25;
  a.gate_seconds = 0.2f;
  a.dyn_window = 40;
  a.reverb_a = 95;
  a.reverb_b = 10;
  a.notch_freq = 60;
  a.notch_width = 10;
  a.notch_octaves = 2;
  a.gain = 0.5f;
  ASSERT_EQ(audio_build_filters(a), 0);
  audio_chain* c = g_audio_chain;
  // The noise group and the band group each have their own transform, with different sizes: 256
  // points against 8192.
  EXPECT_EQ(cfg_of(c->noise_fft).fft_size, 256);
  EXPECT_EQ(cfg_of(c->band_fft).fft_size, 8192);
  // The fraction matters: a level cut to an integer would fail here.
  EXPECT_DOUBLE_EQ(cfg_of(c->noise).quiet_level, 3276.75);
  EXPECT_EQ(cfg_of(c->noise).running_average, 1);
  // No low-pass was requested; this one comes from the lower output rate and cuts at half of
  // 11025.
  EXPECT_EQ(cfg_of(c->lowpass).cutoff, 5512.5f);
  EXPECT_EQ(cfg_of(c->notch).octaves, 2);
  EXPECT_EQ(cfg_of(c->notch).clear_bands, 1);
  EXPECT_EQ(cfg_of(c->notch).odd_only, 0);
  // A reverb_a of 95 arrives as a decay of 0.8 and not 0.95, while the mix is the plain
  // percentage, 10 giving 0.1.
  EXPECT_FLOAT_EQ(cfg_of(c->reverb).decay, 0.8f);
  EXPECT_FLOAT_EQ(cfg_of(c->reverb).mix, 0.1f);
  // The dynamic range figures are percentages of 32767 with the fraction dropped: 40 gives
  // 13106.8, 20 gives 6553.4 and 70 gives 22936.9. Rounding to the nearest would fail for the
  // window and the upper level.
  EXPECT_EQ(cfg_of(c->dyn_range).rms_window, 13106u);
  EXPECT_EQ(cfg_of(c->dyn_range).min_level, 6553);
  EXPECT_EQ(cfg_of(c->dyn_range).max_level, 22936);
  // The gate level counts in thousandths, not percent: 25 * 32767 / 1000 is 819.2, cut to 819.
  EXPECT_EQ(cfg_of(c->gate).threshold, 819);
  // The gate runs in front of the resampler, at the source's 44,100 Hz.
  EXPECT_EQ(cfg_of(c->gate).min_run, int32_t(44100 * 0.2f));
  // About a millisecond at the source rate: 44100 / 1000 is 44.1, cut to 44.
  EXPECT_EQ(cfg_of(c->gate).ramp, 44);
  EXPECT_FLOAT_EQ(cfg_of(c->volume).percent, 50.0f);
  // Output rate over source rate, 11025 / 44100.
  EXPECT_DOUBLE_EQ(cfg_of(c->resampler).ratio, 0.25);
  // The resampler is last, so the other filters run at the source rate and output is pulled from
  // here.
  EXPECT_EQ(c->tail, static_cast<time_audio*>(c->resampler));
  EXPECT_NE(c->resampler_cfg, nullptr);
  EXPECT_NE(c->band_fft_cfg, nullptr);
}

TEST(AudioChain, GetFilteredCopiesMonoAndInterleavesStereo) {
  {
    // Each half has its own block, so the mono fixture and its input are gone before the stereo
    // ones are made.
    fresh_audio fresh;
    memory_input in(numbered(30000), 1, 22050, 22050);
    ASSERT_EQ(audio_open_input(22050, 1), 0);
    ASSERT_EQ(audio_build_filters(all_off(22050)), 0);
    std::vector<int16_t> out(22050);
    // Sample i of the source holds i + 1. Starting at 22050, only 7950 of the 30000 samples are
    // left, so index 7949 holds the last one and the rest of the buffer must be filled with zeros.
    ASSERT_EQ(audio_get_filtered(out.data(), 22050, 22050), 0);
    EXPECT_EQ(out[0], 22051);
    EXPECT_EQ(out[7949], 30000);
    EXPECT_EQ(out[7950], 0);
  }
  {
    fresh_audio fresh;
    g_proc_setting.set_audio_stereo(1);
    // The right channel is the left one negated, so swapped or wrongly interleaved channels show
    // in the sign.
    memory_input in(interleave(numbered(30000), numbered(30000, -1)), 2, 22050);
    ASSERT_EQ(audio_open_input(22050, 2), 0);
    ASSERT_EQ(audio_build_filters(all_off(22050)), 0);
    std::vector<int16_t> out(2 * 1000);
    // Position and length count frames, not values: 1000 frames fill 2000 values, and the first
    // one is source frame 100 with the value 101.
    ASSERT_EQ(audio_get_filtered(out.data(), 100, 1000), 0);  // a shorter last second
    for (int i = 0; i < 1000; ++i) {
      ASSERT_EQ(out[size_t(2 * i)], 101 + i);
      ASSERT_EQ(out[size_t(2 * i + 1)], -(101 + i));
    }
    // There is room for all 22051 frames, so the test itself stays within its buffer even if the
    // request were carried out.
    std::vector<int16_t> big(2 * 22050 + 2);
    EXPECT_EQ(audio_get_filtered(big.data(), 0, 22051), paramErr);  // above the chunk
  }
}

TEST(AudioChain, UpsamplingMoreThanFiveTimesReadsWholeChunks) {
  fresh_audio fresh;
  const int32_t R = 8000;
  g_proc_setting.set_audio_rate(44100u << 16);
  // Twelve seconds of source for three seconds of output, so the end of the sound plays no part.
  // The rate grows by 44100 / 8000 = 5.5125.
  memory_input in(numbered(12 * R), 1, R, R);
  ASSERT_EQ(audio_start(), 0);  // source_snd: five seconds, locked
  ASSERT_EQ(audio_open_input(44100, 1), 0);
  ASSERT_EQ(audio_build_filters(all_off(44100)), 0);
  ASSERT_NE(g_audio_chain->resampler, nullptr);
  std::vector<int16_t> out(44100);
  for (int32_t second = 0; second < 3; ++second) {
    ASSERT_EQ(audio_get_filtered(out.data(), second * 44100, 44100), 0) << second;
    // Output positions that fall on source samples give them back exactly.
    for (int32_t k = 0; k < 100; ++k) {
      // The rates reduce to 441 : 80, so every 441st output sample falls exactly on every 80th
      // source sample. For second 1 and k = 2, output index 882 must hold source position 8160,
      // whose value is 8161.
      int32_t src_pos = second * R + k * 80;
      ASSERT_EQ(out[size_t(k * 441)], int16_t(src_pos % 30000 + 1)) << second << " " << k;
    }
  }
}

TEST(AudioChain, NoiseRemovalPulledASecondAtATime) {
  // The noise profile learns from every quiet block it is asked for, so its result
  // belongs to the engine's pattern: one second after another, from the start.
  fresh_audio fresh;
  const int32_t R = 22050;
  std::mt19937 rng(9);
  // The seed is fixed, but the standard leaves the algorithm of this distribution to the library,
  // so the samples can differ between platforms. The checks below therefore use ratios and
  // tolerances, not exact values.
  std::normal_distribution<double> noise(0.0, 12.0);
  std::vector<int16_t> snd(size_t(3 * R));
  for (int32_t i = 0; i < 3 * R; ++i) {
    // The first second holds noise alone for the filter to learn from; the 700 Hz tone starts with
    // the second one.
    double tone = i >= R ? 8000 * std::sin(2 * M_PI * 700.0 * i / R) : 0.0;
    snd[size_t(i)] = int16_t(std::lround(tone + noise(rng)));
  }
  memory_input in(snd, 1, R, R);
  ASSERT_EQ(audio_open_input(R, 1), 0);
  audio_filter_params a = all_off();
  a.out_rate = R;
  a.noise = 5;
  ASSERT_EQ(audio_build_filters(a), 0);
  std::vector<int16_t> out, sec(static_cast<size_t>(R));
  for (int32_t s = 0; s < 3; ++s) {
    ASSERT_EQ(audio_get_filtered(sec.data(), s * R, R), 0);
    out.insert(out.end(), sec.begin(), sec.end());
  }
  // The first quarter second is left out of the measurement, and the noise that remains must be
  // under 30 percent of its input level.
  EXPECT_LT(rms(out, size_t(R / 4), size_t(R)), 0.3 * rms(snd, size_t(R / 4), size_t(R)));
  // The tone is measured from a quarter second after its start, so the onset does not count; its
  // level may change by at most 5 percent.
  const double tone_in = tone_amplitude(snd, size_t(R + R / 4), size_t(3 * R), 700, R);
  const double tone_out = tone_amplitude(out, size_t(R + R / 4), size_t(3 * R), 700, R);
  EXPECT_NEAR(tone_out / tone_in, 1.0, 0.05);
}

TEST(AudioChain, ReadErrorEndsTheStep) {
  fresh_audio fresh;
  memory_input in(numbered(30000), 1, 22050);
  ASSERT_EQ(audio_open_input(22050, 1), 0);
  ASSERT_EQ(audio_build_filters(all_off(22050)), 0);
  // Set only after the input is open and the filters are built, so the error can only arise while
  // samples are pulled. It must come back unchanged through the chain.
  in.fail = -36;
  std::vector<int16_t> out(22050);
  EXPECT_EQ(audio_get_filtered(out.data(), 0, 22050), -36);
}

TEST(AudioChain, OutputDoesNotDependOnThePullPattern) {
  // Every time-domain filter, a resampler with the kernel, and the band stretch.
  std::vector<int16_t> runs[2];
  for (int pattern = 0; pattern < 2; ++pattern) {
    fresh_audio fresh;
    std::vector<int16_t> snd = sine(3 * 32000, 440, 32000, 12000);
    // Half a second at a peak of 120, below the 819 that a gate level of 25 stands for and longer
    // than the gate's 0.1 seconds.
    for (size_t i = 40000; i < 56000; ++i) snd[i] = int16_t(snd[i] / 100);  // a quiet stretch
    memory_input in(snd, 1, 32000);
    ASSERT_EQ(audio_open_input(22050, 1), 0);
    audio_filter_params a = all_off();
    a.out_rate = 22050;
    a.reverb_a = 50;
    a.reverb_b = 30;
    a.dyn_window = 5;
    a.gate_level = 25;
    a.gate_seconds = 0.1f;
    a.fade_in = 0.3f;
    a.fade_out = 0.3f;
    a.gain = 0.8f;
    a.highpass = 50;
    ASSERT_EQ(audio_build_filters(a), 0);
    std::vector<int16_t> out(22050);
    // The first run pulls whole seconds. The second cycles through uneven lengths, so filters that
    // carry state from one call to the next are cut at awkward places, even after only 13 samples.
    const std::vector<int32_t> steps = pattern == 0 ? std::vector<int32_t>{22050}
                                                    : std::vector<int32_t>{5000, 13, 22050, 777};
    int32_t pos = 0, k = 0;
    while (pos < 3 * 22050) {
      // The last pull is cut to what is left. In the second run two full cycles cover 55680 of the
      // 66150 samples, then come 5000, 13 and a 22050 shortened to 5457.
      int32_t n = std::min(steps[size_t(k++) % steps.size()], 3 * 22050 - pos);
      ASSERT_EQ(audio_get_filtered(out.data(), pos, n), 0);
      runs[pattern].insert(runs[pattern].end(), out.begin(), out.begin() + n);
      pos += n;
    }
  }
  // Equal sizes are required first because the loop indexes both runs; the loop then stops at the
  // first sample that differs.
  ASSERT_EQ(runs[0].size(), runs[1].size());
  for (size_t i = 0; i < runs[0].size(); ++i) ASSERT_EQ(runs[0][i], runs[1][i]) << "at " << i;
}

TEST(AudioChain, FailedBuildReturnsMemFullAndDisposes) {
  fresh_audio fresh;
  memory_input in(numbered(22050), 1, 44100);
  audio_alloc_fail_after(0);
  EXPECT_EQ(audio_open_input(22050, 2), memFullErr);
  audio_alloc_fail_after(-1);
  // An open that ran out of memory must not prevent the next one from succeeding.
  ASSERT_EQ(audio_open_input(22050, 1), 0);
  // Moves the failure to a later allocation each time, from the first up to the fortieth. When the
  // count exceeds what the build allocates, the build succeeds, so 0 is accepted beside
  // memFullErr.
  for (int32_t fail = 0; fail < 40; fail += 3) {
    audio_dispose_filters();
    ASSERT_EQ(audio_open_input(22050, 1), 0);
    audio_filter_params a = all_off();
    a.out_rate = 22050;
    a.reverb_a = 50;
    a.dyn_window = 40;
    a.gate_level = 10;
    a.gain = 2;
    audio_alloc_fail_after(fail);
    OSErr err = audio_build_filters(a);
    // Disarmed before anything else runs, so a countdown that has not fired cannot hit a later
    // allocation.
    audio_alloc_fail_after(-1);
    EXPECT_TRUE(err == 0 || err == memFullErr) << err;
    // Runs after complete and failed builds alike, and must leave no chain in either case.
    audio_dispose_filters();
    EXPECT_EQ(g_audio_chain, nullptr);
  }
  audio_dispose_filters();  // again: nothing to do
  // A rate of zero and a channel count other than 1 or 2 are refused as bad parameters, not as a
  // lack of memory.
  EXPECT_EQ(audio_open_input(0, 1), paramErr);
  EXPECT_EQ(audio_open_input(22050, 3), paramErr);
  DisposeHandle(g_audio.src_desc);  // no source sound description
  // The pointer is cleared along with the handle, so the open below finds no description and later
  // cleanup cannot dispose of the handle twice.
  g_audio.src_desc = nullptr;
  EXPECT_EQ(audio_open_input(22050, 1), paramErr);
  EXPECT_EQ(g_audio_chain, nullptr);
}

TEST(AudioGain, VolumePanelAsAGain) {
  fresh_audio fresh;
  struct row {
    int16_t mode, percent;
    uint8_t normalize;
    uint16_t peak;
    float gain;
  } rows[] = {
      {1, 100, 70, 0, -1.0f},        {1, 50, 70, 0, 0.5f},
      {2, 100, 70, 16384, 1.39996f}, {2, 100, 70, 32767, 0.7f},  // a full-scale source too
      {2, 100, 70, 32768, 0.69998f}, {2, 100, 100, 32767, -1.0f},  // exactly 1
      {2, 100, 70, 0, 70 * 32767 * 0.01f}, {3, 50, 70, 100, -1.0f},
  };
  for (auto& r : rows) {
    g_proc_setting.set_volume_mode(r.mode);
    g_proc_setting.set_volume_percent(r.percent);
    g_proc_setting.set_normalize_percent(r.normalize);
    g_audio.peak = r.peak;
    // The -1 is a marker and is compared exactly; real gains get a tolerance for float rounding.
    if (r.gain == -1.0f)
      EXPECT_EQ(afilter_gain_factor(), -1.0f) << r.mode << " " << r.peak;
    else
      EXPECT_NEAR(afilter_gain_factor(), r.gain, 1e-4) << r.mode << " " << r.peak;
  }
}

TEST(AudioStart, LoudnessScanLooksAtEveryChannelOfEveryFrame) {
  fresh_audio fresh;
  const int32_t R = 8000;
  std::vector<int16_t> l(size_t(7 * R), 100), r(size_t(7 * R), 200);
  // The one loud sample is in the right channel near the start of the last second, so a scan that
  // skips a channel or the shortened tail misses it. Its magnitude, 32768, does not fit a signed
  // 16-bit value.
  r[size_t(6 * R + 5)] = -32768;
  g_proc_setting.set_audio_stereo(1);
  g_proc_setting.set_volume_mode(2);
  g_proc_setting.set_audio_rate(uint32_t(R) << 16);
  // The volume panel must be on as well as in mode 2, because the scan serves normalizing.
  setting_set_enabled(8, 20, 1);
  memory_input in(interleave(l, r), 2, R, 600);
  // Static, so that the lambda without captures, which has to convert to a function pointer, can
  // reach it. It keeps its contents if the test is repeated in one process, hence the clear.
  static std::vector<std::pair<int16_t, int16_t>> passes;
  passes.clear();
  audio_hooks hooks{};
  hooks.set_pass = [](int16_t kind, int16_t index) { passes.push_back({kind, index}); };
  // These two stand for the pass in progress before the scan; the last set_pass call must restore
  // exactly this pair, 4 and 2.
  hooks.get_pass_kind = [] { return int16_t(4); };
  hooks.get_pass_index = [] { return int16_t(2); };
  audio_set_hooks(&hooks);
  // The scan moves through the sound by itself and must leave this position as it was.
  g_audio.last_second = 5;
  ASSERT_EQ(audio_start(), 0);
  // The hooks are a local variable, so the module must drop its pointer before the test ends.
  audio_set_hooks(nullptr);
  EXPECT_EQ(g_audio.peak, 32768);
  EXPECT_EQ(g_audio.started, 1);
  EXPECT_EQ(g_audio.last_second, 5);
  ASSERT_EQ(in.reads.size(), 3u);  // seconds 0, 3 and 6, the last shortened
  EXPECT_EQ(in.reads[2].movie_time, 6 * 600);
  // The input uses 600 time units per second. The last window is one unit short of a second, and
  // 599 * 8000 / 600 cuts to 7986 frames, which still include the loud frame 5.
  EXPECT_EQ(in.reads[2].movie_duration, 600 - 1);
  EXPECT_EQ(in.reads[2].frames, (600 - 1) * R / 600);
  EXPECT_EQ(in.reads[2].total, 3 * R) << "the last window is padded to three seconds";
  EXPECT_EQ(in.reads[0].total, 3 * R);
  // Two entries are needed for the first and the last to be different calls: the scan's own pass
  // and the restored one.
  ASSERT_GE(passes.size(), 2u);
  EXPECT_EQ(passes.front(), std::make_pair(int16_t(1), int16_t(0)));
  EXPECT_EQ(passes.back(), std::make_pair(int16_t(4), int16_t(2)));
  // The output buffer has its sound header and room for two seconds.
  ASSERT_NE(g_audio.out_snd, nullptr);
  // Two seconds of 8000 frames with 2 channels of 2 bytes are 64000 bytes; the comparison is not
  // exact because the handle also holds the sound header.
  EXPECT_GE(GetHandleSize(g_audio.out_snd), 2 * R * 2 * 2);
  EXPECT_EQ(g_audio.out_format.format, FOUR_CC("sowt"));
  EXPECT_EQ(g_audio.out_format.channels, 2);
}

TEST(AudioStart, NothingToDoWithoutAudio) {
  fresh_audio fresh;
  // A job without audio is a success, not an error, and audio_start must return before it
  // allocates the output buffer.
  g_audio_job.output_has_audio = false;
  EXPECT_EQ(audio_start(), 0);
  EXPECT_EQ(g_audio.out_snd, nullptr);
}

TEST(AudioResume, ReopensTheOutputsSoundMedia) {
  fresh_audio fresh;
  // With no sound media to reopen the call succeeds and does nothing, so a caller need not check
  // first.
  EXPECT_EQ(audio_resume_open(), 0);  // no sound media yet
  Movie movie = NewMovie(0);
  Track track = NewMovieTrack(movie, 0, 0, 256);
  g_audio.out_media = NewTrackMedia(track, SoundMediaType, 22050, nullptr, 0);
  ASSERT_NE(g_audio.out_media, nullptr);
  // Reopening must begin an edit session on the media; ending that session without an error is how
  // the next check sees it.
  EXPECT_EQ(audio_resume_open(), 0);
  EXPECT_EQ(EndMediaEdits(g_audio.out_media), 0);  // the edits were begun
  g_audio_job.output_has_audio = false;
  EXPECT_EQ(audio_resume_open(), 0);
  // The media belongs to the movie and goes away with it, so the global pointer is cleared first
  // and cleanup cannot reach a dead media.
  g_audio.out_media = nullptr;
  DisposeMovie(movie);
}

TEST(AudioDispose, BuffersAreFreedAndCleared) {
  fresh_audio fresh;
  memory_input in(numbered(100), 1, 8000);
  ASSERT_EQ(audio_start(), 0);
  // Placed here by hand so that the disposal has this handle to free as well.
  g_audio.comp_handle_a = NewHandle(10);
  audio_dispose_buffers();
  EXPECT_EQ(g_audio.out_snd, nullptr);
  EXPECT_EQ(g_audio.source_snd, nullptr);
  EXPECT_EQ(g_audio.src_desc, nullptr);
  EXPECT_EQ(g_audio.comp_handle_a, nullptr);
  EXPECT_EQ(g_audio.out_samples, nullptr);
  // A second call finds only null pointers and must free nothing twice.
  audio_dispose_buffers();
}
