// Low-pass, high-pass, notch and noise removal: which bins they clear, and what a
// chain of forward transform, filter and inverse transform does to sines.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "processing/audio/audio_test_sources.h"
#include "processing/audio/fft/band_filters.h"
#include "processing/audio/fft/fft_filter.h"

using namespace audio_test;

namespace {

// A spectrum source whose every bin is {1, 1}, or a given block per call.
class fixed_blocks : public freq_audio {
 public:
  // Both parts of each bin start non-zero, so a bin that reads {0, 0} after a filter was cleared
  // by that filter.
  fixed_blocks(int32_t bins, int32_t rate, int32_t channels = 1)
      : bins_(bins), rate_(rate), channels_(channels), block_(size_t(bins), audio_bin{1, 1}) {}
  // The returned pointer refers to the one member block, which a later call replaces when next is
  // set. A caller that needs two blocks at once has to copy the first.
  const audio_bin* get_block(int32_t block, int32_t channel) override {
    asked.push_back(block);
    if (next) {
      block_ = next(block, channel);
    }
    return block_.data();
  }
  int32_t channels() override { return channels_; }
  int32_t bins(int32_t) override { return bins_; }
  int32_t length(int32_t) override { return 100000; }
  int32_t rate(int32_t) override { return rate_; }
  int32_t write_config(std::ostream&) override { return 0; }
  int32_t read_config(std::istream&) override { return 0; }
  // Left empty, it keeps the constant block. When set, it must return at least as many bins as
  // bins() reports, since the filters get no other size.
  std::function<std::vector<audio_bin>(int32_t, int32_t)> next;
  std::vector<int32_t> asked;

 private:
  int32_t bins_, rate_, channels_;
  std::vector<audio_bin> block_;
};

template <typename F>
void set_cutoff(F& f, float hz) {
  // The cast is unchecked: F must hand out a config that is a cutoff_filter_config or derives from
  // it, as the low-pass and high-pass do.
  std::unique_ptr<audio_config> c(f.get_config());
  static_cast<cutoff_filter_config&>(*c).cutoff = hz;
  f.set_config(*c);
}

// The cleared bins of one block, as [first, last] ranges.
std::vector<std::pair<int, int>> cleared(const audio_bin* b, int n) {
  std::vector<std::pair<int, int>> out;
  for (int i = 0; i < n; ++i) {
    // A bin counts as cleared only if both parts are zero. A purely real or purely imaginary bin
    // is kept.
    if (b[i].re != 0 || b[i].im != 0) continue;
    // A cleared bin directly after the last range extends it, and any other opens a new one. Bins
    // 10, 11, 12 and 21 give {10, 12} and {21, 21}.
    if (!out.empty() && out.back().second == i - 1)
      out.back().second = i;
    else
      out.push_back({i, i});
  }
  return out;
}

using ranges = std::vector<std::pair<int, int>>;

}  // namespace

TEST(CutoffFilters, BinTables) {
  // A bin is rate / 8192 wide, 5.38 Hz at 44100 Hz, and the cutoff bin is rounded down: 20 Hz is
  // 3.7 bins, so bin 3. The low-pass clears from that bin upwards and the high-pass clears
  // everything below it, so each bin is cleared by exactly one of them. Cutoffs below 0 or above
  // half the rate act like the nearest end.
  struct row {
    int32_t rate;
    float cutoff;
    ranges low, high;
  } rows[] = {
      {44100, 11025.0f, {{2048, 4095}}, {{0, 2047}}},
      {44100, 20000.0f, {{3715, 4095}}, {{0, 3714}}},
      {44100, 20.0f, {{3, 4095}}, {{0, 2}}},
      {22050, 20.0f, {{7, 4095}}, {{0, 6}}},
      {44100, 22050.0f, {}, {{0, 4095}}},
      {44100, 0.0f, {{0, 4095}}, {}},
      {44100, -5.0f, {{0, 4095}}, {}},
      {44100, 30000.0f, {}, {{0, 4095}}},
  };
  for (auto& r : rows) {
    fixed_blocks src(4096, r.rate);
    lowbp_filter lo(&src);
    highbp_filter hi(&src);
    set_cutoff(lo, r.cutoff);
    set_cutoff(hi, r.cutoff);
    EXPECT_EQ(cleared(lo.get_block(0, 0), 4096), r.low) << r.rate << " " << r.cutoff;
    EXPECT_EQ(cleared(hi.get_block(0, 0), 4096), r.high) << r.rate << " " << r.cutoff;
  }
}

TEST(CutoffFilters, InSeriesWithOneCutoffTheyClearEverything) {
  fixed_blocks src(4096, 44100);
  lowbp_filter lo(&src);
  set_cutoff(lo, 1000.0f);
  highbp_filter hi(reinterpret_cast<freq_audio*>(&lo));
  set_cutoff(hi, 1000.0f);
  // 1000 Hz falls in bin 185, so the low-pass leaves only bins 0 to 184, and those are the ones
  // the high-pass clears. A gap or an overlap at the cutoff bin would show here as a surviving
  // bin.
  EXPECT_EQ(cleared(hi.get_block(0, 0), 4096), (ranges{{0, 4095}}));
}

TEST(NotchFilter, BinTables) {
  // The width is the whole band, half on each side, and both edges are rounded down to bins. For
  // 60 Hz and width 10 the edges 55 and 65 Hz lie at 10.2 and 12.07 bins, giving 10 to 12. The
  // octaves field counts further multiples of the frequency, not doublings: with odd_only, 3 of
  // them are 180, 300 and 420 Hz. A count of -1 drops even the base band, and a lower edge below 0
  // Hz starts at bin 0.
  struct row {
    int32_t rate;
    float freq, width;
    int32_t octaves, odd_only;
    ranges bins;
  } rows[] = {
      {44100, 60.0f, 10.0f, 1, 0, {{10, 12}, {21, 23}}},
      {48000, 50.0f, 10.0f, 1, 0, {{7, 9}, {16, 17}}},
      {44100, 60.0f, 3.0f, 3, 1, {{10, 11}, {33, 33}, {55, 56}, {77, 78}}},
      {44100, 60.0f, 0.0f, 0, 0, {{11, 11}}},
      {44100, 10000.0f, 400.0f, 2, 0, {{1820, 1894}, {3678, 3752}}},
      {44100, 60.0f, 10.0f, -1, 0, {}},
      {44100, 3.0f, 10.0f, 0, 0, {{0, 1}}},
  };
  for (auto& r : rows) {
    fixed_blocks src(4096, r.rate);
    notch_filter n(&src);
    std::unique_ptr<audio_config> c(n.get_config());
    auto& nc = static_cast<notch_filter_config&>(*c);
    nc.frequency = r.freq;
    nc.width = r.width;
    nc.octaves = r.octaves;
    nc.clear_bands = 1;
    nc.odd_only = r.odd_only;
    n.set_config(nc);
    EXPECT_EQ(cleared(n.get_block(0, 0), 4096), r.bins) << r.freq << " " << r.width;
  }
}

TEST(NotchFilter, RescalingTakesItsMagnitudeFromTheNeighbours) {
  fixed_blocks src(64, 6400);  // bin i is i x 50 Hz
  // The neighbours of bin 10 get different magnitudes, 2 and 8, so that their unequal weights show
  // in the result. A plain mean would give 5, the same as the untouched bins.
  src.next = [](int32_t, int32_t) {
    std::vector<audio_bin> b(64, audio_bin{3, 4});  // magnitude 5
    b[9] = {2, 0};
    b[11] = {0, 8};
    b[10] = {0, 0};  // no phase to keep
    return b;
  };
  notch_filter n(&src);
  std::unique_ptr<audio_config> c(n.get_config());
  auto& nc = static_cast<notch_filter_config&>(*c);
  nc.frequency = 500;
  nc.width = 0;
  nc.octaves = 0;
  // With clear_bands at 0 the band is rescaled instead of zeroed.
  nc.clear_bands = 0;
  nc.odd_only = 0;
  n.set_config(nc);
  const audio_bin* b = n.get_block(0, 0);
  // Band of bin 10 alone: T = 0.5 x |bin 9| + |bin 11| = 1 + 8.
  EXPECT_DOUBLE_EQ(b[10].re, 9.0);
  // The rescaled bin was {0, 0} and has no direction, so the whole magnitude goes to the real
  // part.
  EXPECT_DOUBLE_EQ(b[10].im, 0.0);
  EXPECT_DOUBLE_EQ(b[12].re, 3.0);
}

TEST(FrequencyFilters, SourceBlockIsLeftUnchanged) {
  fixed_blocks src(256, 44100);
  lowbp_filter lo(&src);
  set_cutoff(lo, 5000);
  lo.get_block(0, 0);
  // Without next the source hands out the same storage again. Had the filter worked in place, the
  // bins from 58 up (5000 Hz at 86.1 Hz a bin) would now read 0.
  const audio_bin* again = src.get_block(0, 0);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(again[i].re, 1.0);
}

namespace {
// Amplitude of a sine of `freq` after a forward transform of `fft_size`, the
// frequency filter made by `make`, and the inverse transform.
double response(double freq, int32_t rate, int32_t fft_size,
                const std::function<freq_audio*(freq_audio*)>& make) {
  chunk_figures keep;
  const int32_t n = rate;  // one second
  table_source src(sine(n, freq, rate, 10000), rate);
  fft_filter f(&src);
  std::unique_ptr<audio_config> c(f.get_config());
  static_cast<fft_filter_config&>(*c).fft_size = fft_size;
  f.set_config(*c);
  // The callback returns a filter that this pointer owns. It reads from f and is read by inv, so
  // the three must stay declared in this order, which destroys each reader before its source.
  std::unique_ptr<freq_audio> mid(make(&f));
  ifft_filter inv(mid.get());
  auto out = pull(inv, 0, n, 0, {inv.max_samples()});
  // Only the middle half is measured, because the sine starts and stops abruptly at the ends and
  // spreads over other frequencies there.
  return tone_amplitude(out, size_t(n / 4), size_t(3 * n / 4), freq, rate) / 10000.0;
}
// The floor of 1e-12 keeps a fully silent result at -240 dB instead of minus infinity. A ratio of
// 0.001 gives -60.
double db(double a) { return 20 * std::log10(std::max(a, 1e-12)); }
}  // namespace

TEST(FrequencyFilters, SineSweepThroughLowPassHighPassAndNotch) {
  const int32_t rate = 44100;
  auto low = [](freq_audio* s) -> freq_audio* {
    auto* f = new lowbp_filter(s);
    set_cutoff(*f, 5000);
    return f;
  };
  auto high = [](freq_audio* s) -> freq_audio* {
    auto* f = new highbp_filter(s);
    set_cutoff(*f, 5000);
    return f;
  };
  auto notch = [](freq_audio* s) -> freq_audio* {
    auto* f = new notch_filter(s);
    std::unique_ptr<audio_config> c(f->get_config());
    auto& nc = static_cast<notch_filter_config&>(*c);
    nc.frequency = 1000;
    nc.width = 40;
    nc.octaves = 1;
    nc.clear_bands = 1;
    nc.odd_only = 0;
    f->set_config(nc);
    return f;
  };
  // The nearest test tones, 4500 and 5500 Hz, lie about 93 bins of 5.38 Hz from the cutoff, so
  // window leakage across the edge does not blur the result.
  for (double hz : {100.0, 1000.0, 3000.0, 4500.0}) {
    EXPECT_NEAR(db(response(hz, rate, 8192, low)), 0.0, 0.1) << "low-pass pass band " << hz;
    EXPECT_LT(db(response(hz, rate, 8192, high)), -60.0) << "high-pass stop band " << hz;
  }
  for (double hz : {5500.0, 8000.0, 15000.0, 20000.0}) {
    EXPECT_LT(db(response(hz, rate, 8192, low)), -60.0) << "low-pass stop band " << hz;
    EXPECT_NEAR(db(response(hz, rate, 8192, high)), 0.0, 0.1) << "high-pass pass band " << hz;
  }
  // The notch clears 980 to 1020 Hz and, for its one further multiple, 1980 to 2020 Hz. 1500 Hz
  // lies between the two bands.
  EXPECT_LT(db(response(1000, rate, 8192, notch)), -60.0);
  EXPECT_LT(db(response(2000, rate, 8192, notch)), -60.0);
  EXPECT_NEAR(db(response(1500, rate, 8192, notch)), 0.0, 0.1);
  EXPECT_NEAR(db(response(3000, rate, 8192, notch)), 0.0, 0.1);  // only 1 multiple after
}

namespace {
// The caller owns the returned filter, which reads from s, so s must outlive it. A running of 1
// averages each quiet block into the profile, and 0 replaces the profile with it.
colornoise_filter* make_noise(freq_audio* s, double quiet, int32_t running = 1) {
  auto* f = new colornoise_filter(s);
  std::unique_ptr<audio_config> c(f->get_config());
  auto& nc = static_cast<colornoise_filter_config&>(*c);
  nc.smoothing = 0;
  nc.running_average = running;
  nc.quiet_level = quiet;
  f->set_config(nc);
  return f;
}
}  // namespace

TEST(NoiseRemoval, ProfileLearnsFromQuietBlocksOnly) {
  fixed_blocks src(8, 8000, 2);  // magnitude sqrt 2, mean sqrt 2
  std::unique_ptr<colornoise_filter> loud(make_noise(&src, std::sqrt(2.0)));
  loud->get_block(0, 0);  // mean equal to the level: not quiet
  EXPECT_EQ(loud->noise_profile(0)[0], 0.0f);
  std::unique_ptr<colornoise_filter> quiet(make_noise(&src, 2.0));
  const audio_bin* b = quiet->get_block(0, 0);
  // The profile starts at 0 and moves halfway towards each quiet block: (0 + 1.414) / 2 = 0.707.
  // The second request below gives (0.707 + 1.414) / 2 = 1.061.
  EXPECT_FLOAT_EQ(quiet->noise_profile(0)[0], float(std::sqrt(2.0) / 2));
  EXPECT_NEAR(b[0].re, 0.5, 1e-6);  // magnitude sqrt 2 - sqrt 2 / 2, phase kept
  EXPECT_EQ(quiet->noise_profile(1)[0], 0.0f);  // channels apart
  quiet->get_block(0, 0);  // asking again learns again
  EXPECT_FLOAT_EQ(quiet->noise_profile(0)[0], float(std::sqrt(2.0) * 0.75));
  std::unique_ptr<colornoise_filter> replace(make_noise(&src, 2.0, 0));
  b = replace->get_block(0, 0);
  // Without averaging the profile equals the block at once, and subtracting it leaves nothing.
  EXPECT_EQ(b[3].re, 0.0);
  EXPECT_EQ(b[3].im, 0.0);
  std::unique_ptr<colornoise_filter> never(make_noise(&src, 0.0));
  b = never->get_block(0, 0);
  // No mean lies below a level of 0, so the profile stays empty and the block passes unchanged.
  EXPECT_NEAR(b[3].re, 1.0, 1e-6);
}

TEST(NoiseRemoval, NoiseFloorDropsAndTheToneStays) {
  chunk_figures keep;
  const int32_t rate = 22050, n = 3 * rate;
  // A fixed seed gives the same noise on each run, so the limits below cannot fail by chance.
  std::mt19937 rng(5);
  std::normal_distribution<double> noise(0.0, 12.0);  // quiet at level 5
  std::vector<int16_t> in(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    // The tone waits one second, so that the filter meets quiet blocks to learn from first. Blocks
    // with the tone are far above the level and leave the profile as it was.
    double tone = i >= rate ? 8000 * std::sin(2 * M_PI * 1000.0 * i / rate) : 0.0;
    in[size_t(i)] = int16_t(std::lround(tone + noise(rng)));
  }
  table_source src(in, rate);
  fft_filter f(&src);
  std::unique_ptr<audio_config> c(f.get_config());
  static_cast<fft_filter_config&>(*c).fft_size = 256;
  f.set_config(*c);
  // Level 5 as the chain sets it: 5 x 65535 x 0.0005.
  std::unique_ptr<colornoise_filter> nr(make_noise(&f, 5 * 65535.0 * 0.0005));
  ifft_filter inv(nr.get());
  auto out = pull(inv, 0, n, 0, {rate});
  // The first second holds only noise: its floor drops by far.
  double before = rms(in, size_t(rate / 4), size_t(rate));
  // The first quarter second is left out, since the profile still grows from 0 there and removes
  // less.
  double after = rms(out, size_t(rate / 4), size_t(rate));
  EXPECT_LT(after, before * 0.3) << before << " -> " << after;
  double tone_in = tone_amplitude(in, size_t(rate + rate / 4), size_t(n), 1000, rate);
  double tone_out = tone_amplitude(out, size_t(rate + rate / 4), size_t(n), 1000, rate);
  EXPECT_NEAR(tone_out / tone_in, 1.0, 0.05);
}
