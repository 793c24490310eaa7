// Downsampling 44.1 kHz to 11,025 Hz through the 8192-point low-pass at the
// output's half rate and the resampler: what lies above the new half rate must
// not fold back into the band.
#include <gtest/gtest.h>

#include <memory>

#include "processing/audio/audio_test_sources.h"
#include "processing/audio/fft/band_filters.h"
#include "processing/audio/fft/fft_filter.h"
#include "processing/audio/resample_tfilter.h"

using namespace audio_test;

namespace {
// A linear sweep from f0 to f1 Hz over n samples.
std::vector<int16_t> sweep(int32_t n, double f0, double f1, int32_t rate, double amp) {
  std::vector<int16_t> v(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    double t = double(i) / rate, T = double(n) / rate;
    double phase = 2 * M_PI * (f0 * t + (f1 - f0) * t * t / (2 * T));
    v[size_t(i)] = int16_t(std::lround(amp * std::sin(phase)));
  }
  return v;
}

std::vector<int16_t> downsample(const std::vector<int16_t>& in) {
  chunk_figures keep(11025, 11025);
  table_source src(in, 44100, 11025);
  fft_filter f(&src);
  std::unique_ptr<audio_config> c(f.get_config());
  static_cast<fft_filter_config&>(*c).fft_size = 8192;
  f.set_config(*c);
  lowbp_filter lo(&f);
  std::unique_ptr<audio_config> lc(lo.get_config());
  static_cast<lowbp_filter_config&>(*lc).cutoff = 11025 * 0.5f;
  lo.set_config(*lc);
  ifft_filter inv(&lo);
  resample_tfilter r(&inv);
  std::unique_ptr<audio_config> rc(r.get_config());
  static_cast<resample_tfilter_config&>(*rc).ratio = 11025.0 / 44100.0;
  r.set_config(*rc);
  EXPECT_EQ(r.decimation(), 4);
  return pull(r, 0, int32_t(in.size() / 4), 0, {11025});
}
}  // namespace

TEST(Downsampling, SweepAboveTheNewHalfRateDoesNotFoldBack) {
  const int32_t n = 2 * 44100;
  auto high = sweep(n, 5700, 21000, 44100, 16000);
  auto out = downsample(high);
  double in_rms = rms(high, 0, high.size());
  double out_rms = rms(out, 2000, out.size() - 2000);
  double folded_db = 20 * std::log10(std::max(out_rms, 1e-9) / in_rms);
  EXPECT_LT(folded_db, -60.0) << folded_db;
}

TEST(Downsampling, SweepBelowTheNewHalfRatePasses) {
  const int32_t n = 2 * 44100;
  auto low = sweep(n, 100, 5000, 44100, 16000);
  auto out = downsample(low);
  double in_rms = rms(low, 8000, low.size() - 8000);
  double out_rms = rms(out, 2000, out.size() - 2000);
  EXPECT_NEAR(20 * std::log10(out_rms / in_rms), 0.0, 0.2);
}
