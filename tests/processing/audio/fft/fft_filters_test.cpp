// The forward and inverse FFT filters: block framing and spectra, reconstruction
// by overlap-add, rounding and sizing.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "processing/audio/audio_test_sources.h"
#include "processing/audio/fft/fft_filter.h"

using namespace audio_test;

namespace {
// Changing the size goes through set_config, so bins and block starts follow the new size from the
// next request on.
void set_size(fft_filter& f, int32_t n) {
  std::unique_ptr<audio_config> c(f.get_config());
  static_cast<fft_filter_config&>(*c).fft_size = n;
  f.set_config(*c);
}
}  // namespace

TEST(FftFilter, SilenceAndConstants) {
  chunk_figures keep;
  table_source silent(constant(4000, 0), 44100);
  fft_filter fs(&silent);
  const audio_bin* b = fs.get_block(1, 0);
  for (int k = 0; k < fs.bins(0); ++k) ASSERT_EQ(b[k].re, 0.0);

  table_source flat(constant(8000, 100), 44100);
  fft_filter f(&flat);
  const int32_t N = 1024;
  for (int32_t blk : {1, 3, 5}) {
    b = f.get_block(blk, 0);
    // The Hann window adds up to N / 2, so a constant 100 gives 51200 in bin 0. Its cosine part
    // puts -N / 4 x 100 = -25600 into bin 1, and nothing reaches the bins above.
    EXPECT_NEAR(b[0].re, N * 100 / 2.0, 1e-2);
    EXPECT_NEAR(b[0].im, 0, 1e-2);
    EXPECT_NEAR(b[1].re, -N * 100 / 4.0, 1e-2);
    for (int k = 2; k < N / 2; ++k) ASSERT_NEAR(std::hypot(b[k].re, b[k].im), 0, 0.05) << k;
  }
}

TEST(FftFilter, SineLandsInItsBinInEveryBlock) {
  chunk_figures keep;
  const int32_t N = 1024;
  // One period is N / 8 = 128 samples, which puts the sine exactly on bin 8. Blocks start 512
  // samples apart, four whole periods, so each block sees the same phase and the same magnitude.
  table_source src(sine(20000, 44100.0 / (N / 8), 44100, 32767), 44100);
  fft_filter f(&src);
  double first = 0;
  for (int32_t blk = 1; blk < 10; ++blk) {
    const audio_bin* b = f.get_block(blk, 0);
    int best = 0;
    for (int k = 0; k < N / 2; ++k)
      if (std::hypot(b[k].re, b[k].im) > std::hypot(b[best].re, b[best].im)) best = k;
    EXPECT_EQ(best, 8);
    double m = std::hypot(b[8].re, b[8].im);
    if (blk == 1) first = m;
    EXPECT_NEAR(m, first, first * 1e-4);
    // The window spreads an exact sine to the bins on either side at half its magnitude, hence the
    // lower limit of 0.4.
    EXPECT_GT(std::hypot(b[7].re, b[7].im), m * 0.4);
    EXPECT_LT(std::hypot(b[20].re, b[20].im), m * 1e-4);
  }
}

TEST(FftFilter, BlocksAreRecomputedInAnyOrder) {
  chunk_figures keep;
  table_source src(sine(20000, 440, 44100, 9000), 44100);
  fft_filter f(&src);
  std::vector<audio_bin> b5(f.get_block(5, 0), f.get_block(5, 0) + 512);
  // A later and an earlier block are asked for in between, so a result that depended on the
  // previous request would differ from the copy.
  f.get_block(2, 0);
  f.get_block(9, 0);
  const audio_bin* again = f.get_block(5, 0);
  for (int k = 0; k < 512; ++k) ASSERT_EQ(again[k].re, b5[size_t(k)].re);
}

TEST(FftFilter, FramingFollowsTheSize) {
  chunk_figures keep;
  table_source src(constant(100, 1), 44100, 100);
  fft_filter f(&src);
  set_size(f, 256);
  EXPECT_EQ(f.bins(0), 128);
  src.requests.clear();
  f.get_block(3, 0);
  // Block b starts at b x N / 2. Block 3 lies wholly past the 100 samples and is requested all the
  // same, and block -1 starts before the sound.
  EXPECT_EQ(src.requests.front().start, 3 * 128);
  src.requests.clear();
  f.get_block(-1, 0);
  EXPECT_EQ(src.requests.front().start, -128);
  int32_t total = 0;
  for (auto& r : src.requests) {
    EXPECT_LE(r.count, 100);  // slices of the source's limit
    total += r.count;
  }
  // However the request is sliced, the slices together cover one full block of N samples.
  EXPECT_EQ(total, 256);
  std::stringstream s;
  fft_filter_config c;
  c.fft_size = 8192;
  c.write(s);
  // The config is a single four-byte size, and reading it also applies it: 8192 points give 4096
  // bins.
  EXPECT_EQ(f.read_config(s), 4);
  EXPECT_EQ(f.bins(0), 4096);
}

TEST(FftFilter, FailuresCarryTheirTexts) {
  chunk_figures keep;
  table_source src(constant(100, 1), 44100);
  fft_filter f(&src);
  // The next allocation fails, which here is the config object itself. The memory exception is
  // caught first so that it cannot pass for the plain one.
  audio_alloc_fail_after(0);
  try {
    delete f.get_config();
    ADD_FAILURE();
  } catch (const audio_memory_exception&) {
    ADD_FAILURE() << "expected the plain exception";
  } catch (const audio_exception& e) {
    EXPECT_STREQ(e.message, "fft_filter::get_config: memory error");
  }
  fft_filter_config c;
  // The engine is made (the object, then tables and buffers for 1024 twice: at
  // construction and after set_size), then the first array fails.
  audio_alloc_fail_after(11);
  try {
    f.set_config(c);
    ADD_FAILURE();
  } catch (const audio_memory_exception& e) {
    EXPECT_STREQ(e.message, "fft_filter::init: memory error");
  }
  audio_alloc_fail_after(-1);
  // A failed set_config leaves the filter usable: the same config works once memory is available,
  // giving 1024 / 2 bins.
  f.set_config(c);
  EXPECT_EQ(f.bins(0), 512);
}

TEST(IfftFilter, ForwardThenInverseGivesTheSourceBack) {
  chunk_figures keep;
  auto in = sine(30000, 1234, 44100, 20000);
  // Every seventh sample is disturbed, so the signal fills the whole band and is not just one
  // clean sine.
  for (size_t i = 0; i < in.size(); i += 7) in[i] = int16_t(in[i] / 2 + int16_t(i % 1000));
  table_source src(in, 44100);
  for (int32_t N : {256, 8192}) {
    fft_filter f(&src);
    set_size(f, N);
    ifft_filter inv(&f);
    EXPECT_EQ(inv.blocks_per_channel(0), N / 2);
    // The ranges cover the start of the sound, a short piece, a long one off any block boundary,
    // and one that begins 300 samples before the sound.
    for (auto [start, count] : {std::pair{0, 1000}, std::pair{100, 50}, std::pair{12345, 4000},
                                std::pair{-300, 500}}) {
      const int16_t* a = inv.get_data(start, count, 0);
      for (int32_t i = 0; i < count; ++i) {
        int64_t p = int64_t(start) + i;
        int16_t want = p >= 0 && p < int64_t(in.size()) ? in[size_t(p)] : 0;
        // One step of difference is allowed for rounding the float result back to 16 bits.
        ASSERT_NEAR(a[i], want, 1) << "N " << N << " position " << p;
      }
    }
  }
}

TEST(IfftFilter, RoundsHalfAwayFromZeroAndSaturates) {
  struct row {
    float in;
    int16_t out;
  } rows[] = {{32767.4f, 32767}, {40000.0f, 32767}, {-32768.4f, -32768}, {-40000.0f, -32768},
              {0.5f, 1},         {-0.5f, -1},       {0.0f, 0},           {2.5f, 3},
              {-2.5f, -3},       {0.4f, 0},         {-0.4f, 0}};
  // Halves go away from zero, so 2.5 gives 3, where rounding to even would give 2. Values beyond
  // the 16-bit range stop at its ends and do not wrap.
  for (auto& r : rows) EXPECT_EQ(audio_round_sample(r.in), r.out) << r.in;
}

TEST(IfftFilter, MaxLenIsAMultipleOfTheSizeOrTheMinimum) {
  table_source src(constant(100, 1), 44100);
  struct row {
    int32_t min_chunk, chunk, N, max_len;
  } rows[] = {{44100, 44100, 256, 44100}, {1024, 1024, 256, 1024}, {1024, 44100, 8192, 40960}};
  for (auto& r : rows) {
    chunk_figures keep(r.min_chunk, r.chunk);
    fft_filter f(&src);
    set_size(f, r.N);
    ifft_filter inv(&f);
    // The chunk is cut down to a multiple of N, but not below the minimum. 44100 with N = 8192
    // gives 5 x 8192 = 40960. With N = 256 it would give 44032, below the minimum of 44100, so the
    // minimum is used.
    EXPECT_EQ(inv.max_samples(), r.max_len) << r.N;
    EXPECT_EQ(inv.get_config(), nullptr);
    std::stringstream s("abcd");
    // The inverse filter has no settings: its config is null and reading takes nothing from the
    // stream, so the data of whatever follows stays in place.
    EXPECT_EQ(inv.read_config(s), 0);
    EXPECT_EQ(s.tellg(), 0);
  }
}
