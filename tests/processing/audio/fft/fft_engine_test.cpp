// The engines' bin format, window, sizes, table references and failures; the
// Hartley engine against the FFT engine and its own definition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "processing/audio/audio_filter.h"
#include "processing/audio/fft/fft_engine.h"
#include "processing/audio/fft/fft_kernels.h"
#include "processing/audio/fft/hartley_fft.h"

namespace {
// Holds half as many bins as there are samples. Bin 0 packs two real values: re[0] is the constant
// part and im[0] the part at half the rate.
struct spectrum {
  std::vector<float> re, im;
};
// The arrays are sized from x, so x must have exactly as many samples as the engine's size. A flag
// of 1 applies the Hann window first.
spectrum forward(fft_engine& e, const std::vector<float>& x, int32_t flag) {
  spectrum s{std::vector<float>(x.size() / 2), std::vector<float>(x.size() / 2)};
  e.forward(x.data(), s.re.data(), s.im.data(), flag);
  return s;
}
std::vector<float> random_block(int32_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1000.0f, 1000.0f);
  std::vector<float> v(static_cast<size_t>(n));
  for (auto& x : v) x = d(rng);
  return v;
}
}  // namespace

TEST(FftEngine, KnownSpectra) {
  const int32_t N = 64;
  std::unique_ptr<fft_engine> e(fft_engine::new_engine(N));
  EXPECT_EQ(e->size(), N);
  auto c = forward(*e, std::vector<float>(N, 3.0f), 0);
  // The forward transform does not scale: 64 samples of 3 add up to 192.
  EXPECT_FLOAT_EQ(c.re[0], N * 3.0f);
  for (int k = 0; k < N / 2; ++k) {
    if (k) {
      EXPECT_NEAR(c.re[size_t(k)], 0, 1e-4);
    }
    EXPECT_NEAR(c.im[size_t(k)], 0, 1e-4);
  }
  std::vector<float> alt(N);
  for (int n = 0; n < N; ++n) alt[size_t(n)] = n % 2 ? -1.0f : 1.0f;
  auto a = forward(*e, alt, 0);
  // A signal that changes sign at each sample lies wholly at half the rate, so its sum of 64
  // appears in im[0] and not in a bin of its own.
  EXPECT_FLOAT_EQ(a.im[0], float(N));
  EXPECT_NEAR(a.re[0], 0, 1e-5);
  std::vector<float> imp(N, 0.0f);
  imp[0] = 1;
  auto w0 = forward(*e, imp, 1);  // the window is 0 at n = 0
  for (int k = 0; k < N / 2; ++k) EXPECT_EQ(w0.re[size_t(k)], 0.0f);
  imp[0] = 0;
  imp[N / 2] = 1;
  // At n = N / 2 the window is 1, so the impulse passes whole. Its position gives bin k the sign
  // of (-1)^k, and the half-rate value in im[0] is +1 because N / 2 = 32 is even.
  auto wh = forward(*e, imp, 1);
  EXPECT_NEAR(wh.re[0], 1, 1e-6);
  EXPECT_NEAR(wh.im[0], 1, 1e-6);
  for (int k = 1; k < N / 2; ++k) {
    EXPECT_NEAR(wh.re[size_t(k)], k % 2 ? -1 : 1, 1e-6);
    EXPECT_NEAR(wh.im[size_t(k)], 0, 1e-6);
  }
  // Any flag other than 1 leaves the input unwindowed.
  auto w2 = forward(*e, imp, 2);
  EXPECT_NEAR(w2.re[0], 1, 1e-6);
}

TEST(FftEngine, TwoPoints) {
  std::unique_ptr<fft_engine> e(fft_engine::new_engine(2));
  auto s = forward(*e, {5.0f, 2.0f}, 0);
  // The smallest size has only the packed bin: the sum 5 + 2 and the difference 5 - 2.
  EXPECT_EQ(s.re[0], 7.0f);
  EXPECT_EQ(s.im[0], 3.0f);
}

TEST(FftEngine, InverseOfForwardForEverySize) {
  for (int32_t N = 2; N <= 8192; N *= 2) {
    std::unique_ptr<fft_engine> e(fft_engine::new_engine(N));
    auto x = random_block(N, uint32_t(N));
    auto s = forward(*e, x, 0);
    std::vector<float> y(static_cast<size_t>(N));
    // The inverse carries the whole 1/N scaling, so callers apply no factor of their own.
    e->inverse(y.data(), s.re.data(), s.im.data());
    for (int32_t n = 0; n < N; ++n) ASSERT_NEAR(y[size_t(n)], x[size_t(n)], 2e-3) << N << " at " << n;
    // With the window the result is w x.
    s = forward(*e, x, 1);
    e->inverse(y.data(), s.re.data(), s.im.data());
    std::vector<float> w(static_cast<size_t>(N));
    fft_fill_hann(w.data(), N);
    for (int32_t n = 0; n < N; ++n) ASSERT_NEAR(y[size_t(n)], w[size_t(n)] * x[size_t(n)], 2e-3);
  }
}

TEST(FftEngine, HannWindowHalvesAddUpToOne) {
  std::vector<float> w(256);
  fft_fill_hann(w.data(), 256);
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_EQ(w[128], 1.0f);
  // Overlap-add at half a block depends on this sum: each sample is weighted by w[n] in one block
  // and w[n + N/2] in the next, and the two must add up to the sample itself.
  for (int n = 0; n < 128; ++n) EXPECT_NEAR(w[size_t(n)] + w[size_t(n + 128)], 1.0f, 1e-6);
}

TEST(FftEngine, HannWindowOfEverySizeIsItsOwnEachTimeItIsFilled) {
  // Sizes in an order that puts a kept window of another size before each.
  for (int32_t n : {256, 8192, 1024, 3, 8192, 256, 65536, 1000, 2, 1024, 131072}) {
    for (int round = 0; round < 2; ++round) {
      // The window stays within 0 and 1, so an entry that was never written still reads -1 and
      // fails.
      std::vector<float> w(size_t(n), -1.0f);
      fft_fill_hann(w.data(), n);
      for (int32_t i = 0; i < n; i += std::max(1, n / 97))
        ASSERT_NEAR(w[size_t(i)], 0.5 - 0.5 * std::cos(2.0 * M_PI * i / n), 1e-6) << n << " at " << i;
      // The stride can step over the last entry. For 256 it is 2 and ends at 254, so 255 is
      // checked here.
      ASSERT_NEAR(w[size_t(n - 1)], 0.5 - 0.5 * std::cos(2.0 * M_PI * (n - 1) / n), 1e-6) << n;
    }
  }
}

TEST(FftEngine, NewEngineHoldsOnlyItsOwnTables) {
  // The counter and tables are global, so an engine left alive by an earlier test would spoil the
  // counts below.
  ASSERT_EQ(g_fft_table_users, 0);
  {
    std::unique_ptr<fft_engine> e(fft_engine::new_engine(256));
    EXPECT_EQ(g_fft_table_users, 1);
    // Tables are indexed by the base-2 logarithm of the size: 8 for 256, 10 for 1024.
    EXPECT_NE(g_fft_cos_tables[8], nullptr);
    EXPECT_EQ(g_fft_cos_tables[10], nullptr);  // built for 1024 at construction, then freed
    e->set_size(1024);
    // Resizing swaps the engine's table reference for another and does not add a second one.
    EXPECT_EQ(g_fft_table_users, 1);
  }
  EXPECT_EQ(g_fft_table_users, 0);
  for (int M = 0; M < 32; ++M) EXPECT_EQ(g_fft_cos_tables[M], nullptr);
}

TEST(FftEngine, FailuresLeaveNoEngineAndNoTableReference) {
  ASSERT_EQ(g_fft_table_users, 0);
  struct row {
    int32_t fail_after;
    const char* text;
  } rows[] = {
      {0, "fft_engine::new_engine: memory error"},  // the object itself
      {1, "tolven_fft::init: allocation error"},    // a table for 1024
      {5, "tolven_fft::init: allocation error"},    // a table for 256 after resizing
      {8, "tolven_fft::init: allocation error"},    // the window for 256
  };
  for (auto& r : rows) {
    // The argument is the number of allocations that still succeed: 0 fails the engine object, 1
    // the first table after it.
    audio_alloc_fail_after(r.fail_after);
    try {
      delete fft_engine::new_engine(256);
      ADD_FAILURE() << r.fail_after;
    } catch (const audio_exception& e) {
      EXPECT_STREQ(e.message, r.text) << r.fail_after;
    }
    // Failing is switched off before anything else allocates.
    audio_alloc_fail_after(-1);
    EXPECT_EQ(g_fft_table_users, 0) << r.fail_after;
  }
  // 1000 is not a power of two and is refused by an exception, again without keeping a reference.
  EXPECT_THROW(delete fft_engine::new_engine(1000), audio_exception);
  EXPECT_EQ(g_fft_table_users, 0);
}

TEST(HartleyEngine, MatchesTheFftEngine) {
  for (int32_t N = 4; N <= 256; N *= 2) {
    std::unique_ptr<fft_engine> t(fft_engine::new_engine(N));
    hartley_fft h(N);
    auto x = random_block(N, 7u + uint32_t(N));
    for (int32_t flag : {0, 1}) {
      auto a = forward(*t, x, flag);
      auto b = forward(h, x, flag);
      for (int32_t k = 0; k < N / 2; ++k) {
        ASSERT_NEAR(a.re[size_t(k)], b.re[size_t(k)], 0.05) << N << " bin " << k;
        ASSERT_NEAR(a.im[size_t(k)], b.im[size_t(k)], 0.05) << N << " bin " << k;
      }
    }
    auto s = forward(*t, x, 0);
    std::vector<float> y(static_cast<size_t>(N));
    // The Hartley engine gets the other engine's spectrum, so this also holds both to the same
    // packing and scaling.
    h.inverse(y.data(), s.re.data(), s.im.data());
    for (int32_t n = 0; n < N; ++n) ASSERT_NEAR(y[size_t(n)], x[size_t(n)], 1e-2);
  }
}

TEST(HartleyEngine, TransformFollowsItsDefinition) {
  for (int32_t n : {4, 8, 32, 1024}) {
    auto x = random_block(n, uint32_t(n));
    auto h = x;
    fht_plain(h.data(), n);
    // The direct sum costs n steps per bin, so for 1024 points only every 37th bin is checked.
    for (int32_t k = 0; k < n; k += (n > 64 ? 37 : 1)) {
      double s = 0;
      for (int32_t t = 0; t < n; ++t) {
        // Whole turns are taken off in integers first. The angle then stays below 2 pi and keeps
        // its precision for large k x t.
        double a = 2.0 * M_PI * double((int64_t(k) * t) % n) / n;
        s += x[size_t(t)] * (std::cos(a) + std::sin(a));
      }
      // The tolerance grows with the size, as the sums do: 0.04 for 4 points and 10.24 for 1024.
      ASSERT_NEAR(h[size_t(k)], s, 1e-5 * n * 1000) << n << " " << k;
    }
    auto sc = x;
    fht_scaled(sc.data(), n);
    // The scaled form differs from the plain one by the factor 2 / n.
    EXPECT_NEAR(sc[1], h[1] * 2.0f / n, 1e-3);
  }
}
