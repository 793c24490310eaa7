// The real-data FFT against a direct DFT in double precision, the inverse, and
// the shared tables' lifetime.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "processing/audio/audio_filter.h"
#include "processing/audio/fft/fft_engine.h"
#include "processing/audio/fft/fft_kernels.h"
#include "processing/audio/fft/hartley_fft.h"

namespace {

struct table_user {
  explicit table_user(int32_t M) { EXPECT_EQ(fft_tables_acquire(M), 0); }
  ~table_user() { fft_tables_release(); }
};

std::vector<float> random_row(int64_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<float> v(static_cast<size_t>(n));
  for (auto& x : v) x = d(rng);
  return v;
}

// X[k] of the row by the definition, in double precision.
std::complex<double> dft_bin(const std::vector<float>& x, int64_t k) {
  const int64_t N = int64_t(x.size());
  std::complex<double> s = 0;
  for (int64_t n = 0; n < N; ++n) {
    double a = -2.0 * M_PI * double((k * n) % N) / double(N);
    s += double(x[size_t(n)]) * std::complex<double>(std::cos(a), std::sin(a));
  }
  return s;
}

// The bin k of a packed spectrum.
std::complex<double> packed_bin(const std::vector<float>& X, int64_t k) {
  const int64_t N = int64_t(X.size());
  if (k == 0) return X[0];
  if (k == N / 2) return X[1];
  return {X[size_t(2 * k)], X[size_t(2 * k + 1)]};
}

}  // namespace

TEST(FftKernels, ForwardMatchesTheDirectDftForEverySize) {
  for (int32_t M = 1; M <= 15; ++M) {
    table_user t(M);
    const int64_t N = int64_t(1) << M;
    auto x = random_row(N, uint32_t(M));
    auto X = x;
    rfft_rows(X.data(), M, 1);
    // All bins up to 4096 points; a spread of bins above (the direct sum is slow).
    std::vector<int64_t> ks;
    if (N <= 4096) {
      for (int64_t k = 0; k <= N / 2; ++k) ks.push_back(k);
    } else {
      for (int64_t k : {int64_t(0), int64_t(1), int64_t(7), N / 4, N / 2 - 1, N / 2}) ks.push_back(k);
      for (int64_t k = 3; k < N / 2; k += N / 61) ks.push_back(k);
    }
    // Float rounding grows with log2 N on values of size sqrt(N).
    const double bound = 4e-7 * M * std::sqrt(double(N)) * 4;
    double worst = 0;
    for (int64_t k : ks) worst = std::max(worst, std::abs(packed_bin(X, k) - dft_bin(x, k)));
    EXPECT_LT(worst, bound) << "N = " << N;
  }
}

TEST(FftKernels, InverseOfForwardIsTheInput) {
  for (int32_t M = 0; M <= 15; ++M) {
    table_user t(M);
    const int64_t N = int64_t(1) << M;
    auto x = random_row(N, 100u + uint32_t(M));
    auto y = x;
    rfft_rows(y.data(), M, 1);
    rifft_rows(y.data(), M, 1);
    double worst = 0;
    for (int64_t n = 0; n < N; ++n) worst = std::max(worst, double(std::fabs(y[size_t(n)] - x[size_t(n)])));
    EXPECT_LT(worst, 1e-6 * (M + 1) * 2) << "N = " << N;
  }
}

TEST(FftKernels, SizeOneIsLeftAsItIs) {
  table_user t(0);
  float v = 3.5f;
  rfft_rows(&v, 0, 1);
  EXPECT_EQ(v, 3.5f);
  rifft_rows(&v, 0, 1);
  EXPECT_EQ(v, 3.5f);
}

TEST(FftKernels, RowsAreIndependent) {
  table_user t(6);
  auto x = random_row(3 * 64, 7);
  auto together = x;
  rfft_rows(together.data(), 6, 3);
  for (int r = 0; r < 3; ++r) {
    std::vector<float> one(x.begin() + r * 64, x.begin() + (r + 1) * 64);
    rfft_rows(one.data(), 6, 1);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(one[size_t(i)], together[size_t(r * 64 + i)]);
  }
  auto none = x;
  rfft_rows(none.data(), 6, 0);
  EXPECT_EQ(none, x);
}

TEST(FftTables, ContentsFollowTheirDefinitions) {
  table_user t(10);
  const float* c = g_fft_cos_tables[10];
  EXPECT_EQ(c[0], 1.0f);
  EXPECT_EQ(c[256], 0.0f);
  EXPECT_NEAR(c[128], std::cos(M_PI / 4), 1e-7);
  const uint16_t* b3 = g_fft_bitrev_tables[4];  // (M - 1) / 2 for M = 10
  ASSERT_NE(b3, nullptr);
  std::vector<uint16_t> expect3 = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int j = 0; j < 8; ++j) EXPECT_EQ(b3[j], expect3[size_t(j)]);
  uint16_t four[2];  // table 3: 0, 2
  fft_bitrev_table_fill(6, four);
  EXPECT_EQ(four[0], 0);
  EXPECT_EQ(four[1], 2);
  float one[1];
  fft_cos_table_fill(1, one);
  EXPECT_EQ(one[0], 0.0f);
}

TEST(FftTables, SharedUntilTheLastUserLetsGo) {
  ASSERT_EQ(g_fft_table_users, 0);
  EXPECT_EQ(fft_tables_acquire(10), 0);
  EXPECT_EQ(fft_tables_acquire(8), 0);
  EXPECT_EQ(fft_tables_acquire(8), 0);  // exists: only counted
  EXPECT_EQ(g_fft_table_users, 3);
  for (int M : {10, 8}) EXPECT_NE(g_fft_cos_tables[M], nullptr);
  for (int t : {5, 4, 3}) EXPECT_NE(g_fft_bitrev_tables[t], nullptr);
  fft_tables_release();
  fft_tables_release();
  EXPECT_NE(g_fft_cos_tables[10], nullptr);
  fft_tables_release();
  for (int M = 0; M < 32; ++M) EXPECT_EQ(g_fft_cos_tables[M], nullptr);
  for (int t = 0; t < 16; ++t) EXPECT_EQ(g_fft_bitrev_tables[t], nullptr);
  EXPECT_EQ(fft_tables_acquire(32), 1);
  EXPECT_EQ(fft_tables_acquire(-1), 1);
  EXPECT_EQ(g_fft_table_users, 0);
}

TEST(FftTables, FailedAcquisitionTakesNothingAndALaterOneBuildsEverything) {
  ASSERT_EQ(g_fft_table_users, 0);
  // Cosine table made, first bit-reverse table fails.
  audio_alloc_fail_after(1);
  EXPECT_EQ(fft_tables_acquire(10), 2);
  EXPECT_EQ(g_fft_table_users, 0);
  EXPECT_EQ(g_fft_cos_tables[10], nullptr);
  // Cosine and first bit-reverse table (5) made, the second (4) fails.
  audio_alloc_fail_after(2);
  EXPECT_EQ(fft_tables_acquire(10), 2);
  EXPECT_EQ(g_fft_cos_tables[10], nullptr);
  EXPECT_EQ(g_fft_bitrev_tables[5], nullptr);
  audio_alloc_fail_after(-1);
  ASSERT_EQ(fft_tables_acquire(10), 0);
  EXPECT_NE(g_fft_bitrev_tables[5], nullptr);
  EXPECT_NE(g_fft_bitrev_tables[4], nullptr);
  fft_tables_release();
}

TEST(FftTables, FailureLeavesOtherUsersTablesAlone) {
  table_user t(9);
  audio_alloc_fail_after(0);
  EXPECT_EQ(fft_tables_acquire(11), 2);  // needs cosine 11 and bit-reverse table 5
  EXPECT_EQ(g_fft_table_users, 1);
  EXPECT_NE(g_fft_cos_tables[9], nullptr);
  EXPECT_NE(g_fft_bitrev_tables[4], nullptr);
  EXPECT_EQ(g_fft_cos_tables[11], nullptr);
}

namespace {

// FNV-1a over the bits of the floats.
uint64_t bits_hash(const std::vector<float>& v) {
  uint64_t h = 1469598103934665603ull;
  for (float f : v) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    for (int b = 0; b < 4; ++b) h = (h ^ ((u >> (8 * b)) & 0xFFu)) * 1099511628211ull;
  }
  return h;
}

// Sound-like values from a fixed integer sequence (no library distribution).
std::vector<float> fixed_row(int64_t n, uint32_t seed) {
  std::vector<float> v(static_cast<size_t>(n));
  uint32_t s = seed * 2654435761u + 1u;
  for (auto& x : v) {
    s = s * 1664525u + 1013904223u;
    x = float(int32_t(s >> 16) - 32768);
  }
  return v;
}

}  // namespace

// The filters' sound is the program's output: a faster transform must give the very
// bits the plain radix-2 butterflies give, or a job's sound would change. The hashes
// are those of the butterflies one at a time, in order.
TEST(FftKernels, TransformsGiveTheSameBitsAsTheButterfliesOneAtATime) {
  struct row {
    int32_t M;
    uint64_t forward, inverse;
  };
  const row rows[] = {
    {1, 0xb2e7873c1c624934ull, 0x15a4d6490eb86f9dull},
    {2, 0x47f280ec4ececfe9ull, 0xeb2e563d83e914bcull},
    {3, 0x2dbe7f84a7578261ull, 0x5983c8f4ff299ed4ull},
    {4, 0xd885fe6b8e0c378full, 0xaf01afbf6b0efb5full},
    {5, 0xe03a09c2f2f1cd10ull, 0x507afb24b0ecbaf7ull},
    {6, 0x591d93c4e8b3d3ffull, 0x015e423d33e338b5ull},
    {7, 0x0d0612598e60417aull, 0x22ab4a58762ea129ull},
    {8, 0x7a2ef5f9da965be8ull, 0x583293f2372608adull},
    {9, 0x82102d79d5cf323full, 0xcb7b2db3e5e56983ull},
    {10, 0xc88dec8494aa5825ull, 0x951aefe9035367c2ull},
    {11, 0xf7ce4c877ee7d89cull, 0x9fd742e4133c1e57ull},
    {12, 0xbeb40921b266c0f5ull, 0x964f2f0540ea54e2ull},
    {13, 0x10bae69c3765747cull, 0x3787266a12afc0c9ull},
    {14, 0x64a516c13fa8443dull, 0x3c9eea35d6ff351aull},
    {15, 0x1f76d016c3d33694ull, 0x6f214ee9b406e591ull},
  };
  for (const row& r : rows) {
    table_user t(r.M);
    auto x = fixed_row(int64_t(1) << r.M, uint32_t(r.M));
    rfft_rows(x.data(), r.M, 1);
    const uint64_t f = bits_hash(x);
    rifft_rows(x.data(), r.M, 1);
    const uint64_t i = bits_hash(x);
    EXPECT_EQ(f, r.forward) << "forward, N = " << (1 << r.M);
    EXPECT_EQ(i, r.inverse) << "inverse, N = " << (1 << r.M);
  }
}
