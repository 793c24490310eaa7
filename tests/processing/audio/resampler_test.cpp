// The resampler's three ways (decimation, the sinc kernel, linear), its sample
// positions and requests, and the quality of a converted sine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio_test_sources.h"
#include "processing/audio/resample_tfilter.h"

using namespace audio_test;

namespace {
// Each value tells its own position, so a wrong source index shows at once. The wrap at 30000
// keeps values inside int16_t.
std::vector<int16_t> ramp(int32_t n) {
  std::vector<int16_t> v(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) v[size_t(i)] = int16_t(i % 30000);
  return v;
}
// Changes only the ratio and the linear flag and leaves the rest of the filter's current
// configuration as it was. The unique_ptr takes ownership of the object get_config returns, and
// frees it on return.
void configure(resample_tfilter& r, double ratio, uint32_t linear = 0) {
  std::unique_ptr<audio_config> c(r.get_config());
  auto& rc = static_cast<resample_tfilter_config&>(*c);
  rc.ratio = ratio;
  rc.linear = linear;
  r.set_config(rc);
}
}  // namespace

// When 1 / ratio is a whole number F, output i is simply source sample i * F. At 0.25, output 100
// is sample 400.
TEST(Resampler, ExactDecimationTakesEveryFthSample) {
  chunk_figures keep;
  struct row {
    double ratio;
    int32_t step;
  } rows[] = {{0.5, 2}, {0.25, 4}, {1.0, 1}, {1.0 / 3.0, 0}};
  for (auto& r : rows) {
    table_source src(ramp(20000), 44100);
    resample_tfilter f(&src);
    configure(f, r.ratio);
    if (r.step == 0) {
      // 1 / (1/3) is not exactly 3 in floating point: the kernel is used.
      EXPECT_EQ(f.decimation(), 1.0 / (1.0 / 3.0) == 3.0 ? 3 : 0);
      continue;
    }
    EXPECT_EQ(f.decimation(), r.step);
    const int16_t* a = f.get_data(100, 1000, 0);
    for (int32_t i = 0; i < 1000; ++i)
      ASSERT_EQ(a[i], int16_t((100 + i) * r.step % 30000)) << "ratio " << r.ratio << " at " << i;
  }
}

// A length of 44100 at 2/3 becomes 29400. The 32000 Hz case checks that a ratio with no exact
// binary form still gives 22050 and not 22049.
TEST(Resampler, LengthAndRateFollowTheRatio) {
  chunk_figures keep;
  table_source src(ramp(44100), 44100);
  resample_tfilter f(&src);
  configure(f, 0.5);
  EXPECT_EQ(f.length(0), 22050);
  EXPECT_EQ(f.rate(0), 22050);
  configure(f, 2.0 / 3.0);
  EXPECT_EQ(f.length(0), 29400);
  table_source s32(ramp(10), 32000);
  resample_tfilter g(&s32);
  configure(g, 22050.0 / 32000.0);
  EXPECT_EQ(g.decimation(), 0);
  EXPECT_EQ(g.rate(0), 22050);
}

TEST(Resampler, DoublingKeepsEvenPositionsAndInterpolatesOddOnes) {
  chunk_figures keep;
  auto in = sine(4000, 500, 11025, 10000);
  table_source src(in, 11025);
  resample_tfilter f(&src);
  configure(f, 2.0);
  auto out = pull(f, 0, 8000, 0, {1000});
  // Output 2i falls exactly on source sample i, so it must be copied unchanged, with no trace of
  // the kernel.
  for (int32_t i = 0; i < 4000; ++i) ASSERT_EQ(out[size_t(2 * i)], in[size_t(i)]);
  // Odd positions: the 15-point kernel at half positions, points k-7 .. k+7.
  const double pi = 3.141592654;
  // All three lie far enough inside the 4000 samples for k - 7 and k + 7 to be valid indexes.
  for (int32_t k : {100, 1234, 3000}) {
    double x = k + 0.5, sum = 0;
    for (int32_t j = k - 7; j <= k + 7; ++j) sum += in[size_t(j)] * std::sin(pi * (x - j)) / (pi * (x - j));
    EXPECT_EQ(out[size_t(2 * k + 1)], int16_t(sum));
  }
}

TEST(Resampler, KernelSumsSaturateAndTruncate) {
  chunk_figures keep;
  // Samples whose signs follow the kernel's weights at x = 7.5 make the sum
  // exceed full scale.
  std::vector<int16_t> up(16), down(16);
  for (int32_t j = 0; j < 16; ++j) {
    double w = std::sin(M_PI * (7.5 - j)) / (M_PI * (7.5 - j));
    // The two nearest points, 7 and 8, each weigh about 0.637, so together they already reach 1.27
    // times full scale, and the matching signs make the other points add to it.
    up[size_t(j)] = w > 0 ? 32767 : -32768;
    down[size_t(j)] = w > 0 ? -32768 : 32767;
  }
  table_source su(up, 11025), sd(down, 11025);
  resample_tfilter fu(&su), fd(&sd);
  configure(fu, 2.0);
  configure(fd, 2.0);
  // At ratio 2 output 15 lies at 15 / 2 = 7.5. The sum must stop at the int16_t limit, since
  // wrapping would turn a loud peak into its opposite.
  EXPECT_EQ(fu.get_data(15, 1, 0)[0], 32767);
  EXPECT_EQ(fd.get_data(15, 1, 0)[0], -32768);
}

TEST(Resampler, FirstRequestReachesBeforeTheStart) {
  chunk_figures keep;
  table_source src(ramp(1000), 32000);
  resample_tfilter k(&src);
  configure(k, 22050.0 / 32000.0);
  // Forgets requests made during configuration, so front() is the one get_data causes.
  src.requests.clear();
  k.get_data(0, 10, 0);
  // The 15-point kernel needs seven samples before position 0. The linear way below needs only
  // one.
  EXPECT_EQ(src.requests.front().start, -7);
  resample_tfilter l(&src);
  configure(l, 22050.0 / 32000.0, 1);
  src.requests.clear();
  l.get_data(0, 10, 0);
  EXPECT_EQ(src.requests.front().start, -1);
}

// 22050 outputs cover 32000 source samples, and the kernel margin brings that to 32016. The source
// hands out at most 22050 at a time, which leaves 9966 for the second request.
TEST(Resampler, FullRequestGathersInTwoPieces) {
  chunk_figures keep(22050, 22050);
  table_source src(ramp(100000), 32000, 22050);
  resample_tfilter f(&src);
  configure(f, 22050.0 / 32000.0);
  EXPECT_EQ(f.max_samples(), 22050);
  src.requests.clear();
  f.get_data(0, 22050, 0);
  ASSERT_EQ(src.requests.size(), 2u);
  EXPECT_EQ(src.requests[0].count, 22050);
  EXPECT_EQ(src.requests[1].count, 9966);
}

TEST(Resampler, LinearInterpolatesBetweenNeighbours) {
  chunk_figures keep;
  std::vector<int16_t> in(100);
  for (int i = 0; i < 100; ++i) in[size_t(i)] = int16_t(i * 100);
  table_source src(in, 1000);
  resample_tfilter f(&src);
  configure(f, 1.5, 1);
  // Output i lies at (i + 1) / 1.5 from the first gathered sample, s0 = trunc(start/1.5 - 1).
  const int16_t* a = f.get_data(30, 3, 0);
  // s0 is 19, so the three outputs lie at 19.67, 20.33 and 21 and give 1966, 2033 and 2100 after
  // truncation.
  int32_t s0 = int32_t(30 / 1.5 - 1.0);
  for (int i = 0; i < 3; ++i) {
    double x = (i + 1) / 1.5;
    EXPECT_EQ(a[i], int16_t((s0 + x) * 100)) << i;
  }
}

// Block sizes of 1, 777, 4096 and 13 put request borders at uneven places. Any position or sample
// wrongly carried from one request to the next would make the two results differ.
TEST(Resampler, OutputDoesNotDependOnThePullPattern) {
  chunk_figures keep;
  auto in = sine(30000, 1234.5, 32000, 12000);
  for (double ratio : {22050.0 / 32000.0, 0.5, 44100.0 / 32000.0}) {
    table_source src(in, 32000, 3000);
    resample_tfilter f(&src);
    configure(f, ratio);
    auto whole = pull(f, 0, 15000, 0, {f.max_samples()});
    auto bits = pull(f, 0, 15000, 0, {1, 777, 4096, 13});
    EXPECT_EQ(whole, bits) << ratio;
  }
}

TEST(Resampler, ConvertedSineKeepsItsShape) {
  chunk_figures keep;
  const int32_t in_rate = 44100, out_rate = 32000, n = 44100;
  auto in = sine(n, 1000, in_rate, 16000);
  table_source src(in, in_rate);
  resample_tfilter f(&src);
  configure(f, double(out_rate) / in_rate);
  auto out = pull(f, 0, out_rate, 0, {f.max_samples()});
  // Compare with the ideal sine at the output rate, away from the edges.
  double sig = 0, err = 0;
  // The first and last 1000 outputs are skipped because the kernel there reaches beyond the ends
  // of the table.
  for (int32_t i = 1000; i < out_rate - 1000; ++i) {
    double ideal = 16000 * std::sin(2.0 * M_PI * 1000 * i / out_rate);
    sig += ideal * ideal;
    err += (out[size_t(i)] - ideal) * (out[size_t(i)] - ideal);
  }
  double snr = 10 * std::log10(sig / err);
  // 30 dB means the error power is below a thousandth of the signal's.
  EXPECT_GT(snr, 30.0) << snr;
}

// Every output sample against the kernel worked out in full at its own position,
// for ratios whose positions repeat (weights from a table) and one whose do not.
TEST(Resampler, KernelSamplesMatchTheFullSumWithinOneStep) {
  chunk_figures keep;
  auto in = sine(40000, 1234.5, 44100, 15000);
  // Disturbs every seventh sample so the input is no longer a smooth sine. Halving first keeps the
  // result within 7500 + 8999, well inside int16_t.
  for (int i = 0; i < 40000; i += 7) in[size_t(i)] = int16_t(in[size_t(i)] / 2 + (i * 37) % 9000);
  const double pi = 3.141592654;
  for (double ratio : {32000.0 / 44100.0, 8000.0 / 22050.0, 44100.0 / 48000.0, 22050.0 / 32000.0,
                       2.0 / 3.0, 48000.0 / 44100.0, 0.72345678912345}) {
    table_source src(in, 44100);
    resample_tfilter f(&src);
    configure(f, ratio);
    ASSERT_EQ(f.decimation(), 0);
    // Keeps source positions below 30000, so k + 7 stays inside the 40000 samples. Starting at
    // output 20 does the same for k - 7.
    const int32_t n = int32_t(30000 * ratio);
    auto out = pull(f, 0, n, 0, {f.max_samples()});
    int32_t worst = 0;
    for (int32_t i = 20; i < n; ++i) {
      const double x = i / ratio;
      const int32_t k = int32_t(x);
      double want;
      // A position on a whole sample is copied. The sum would divide zero by zero there at j = k.
      if (k + 0.000001 >= x) {
        want = in[size_t(k)];
      } else {
        double sum = 0;
        for (int32_t j = k - 7; j <= k + 7; ++j) sum += in[size_t(j)] * std::sin(pi * (x - j)) / (pi * (x - j));
        want = int16_t(std::max(-32768.0, std::min(32767.0, sum)));
      }
      worst = std::max(worst, int32_t(std::abs(out[size_t(i)] - want)));
    }
    // One step is allowed because a tiny difference in the sum can change the integer it truncates
    // to.
    EXPECT_LE(worst, 1) << "ratio " << ratio;
  }
}
