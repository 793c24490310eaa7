// The noise gate, the dynamic range filter and the reverb.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "audio_test_sources.h"
#include "processing/audio/clamp_tfilter.h"
#include "processing/audio/dyn_range_tfilter.h"
#include "processing/audio/reverb_tfilter.h"

using namespace audio_test;

namespace {
// The unique_ptr owns what get_config returns, so the configuration is freed when this helper
// ends. Starting from it and changing three fields leaves the others as the filter reported them.
// The cast is unchecked.
void gate_config(clamp_tfilter& g, int16_t threshold, int32_t min_run, int32_t ramp) {
  std::unique_ptr<audio_config> c(g.get_config());
  auto& gc = static_cast<clamp_tfilter_config&>(*c);
  gc.threshold = threshold;
  gc.min_run = min_run;
  gc.ramp = ramp;
  g.set_config(gc);
}
// Loud samples, then `run`, then loud samples again; the run starts at 1000.
std::vector<int16_t> with_run(const std::vector<int16_t>& run) {
  // The surrounding 5000 and -5000 exceed the thresholds used with this helper (10, 819 and 2000),
  // so the quiet run starts and ends exactly where `run` does, at 1000 and 1000 + run.size().
  std::vector<int16_t> v(1000, 5000);
  v.insert(v.end(), run.begin(), run.end());
  v.insert(v.end(), 1000, -5000);
  return v;
}
}  // namespace

TEST(NoiseGate, RunsOfTheMinimumLengthAreSilenced) {
  chunk_figures keep;
  // With a minimum of 100, the 99-sample run must pass unchanged. The end samples read 5 for both
  // lengths because the fade has gain 1 there; only offset 50, beyond both 10-sample ramps, tells
  // a silenced run from a kept one.
  for (int32_t len : {99, 100}) {
    table_source src(with_run(constant(len, 5)), 22050);
    clamp_tfilter g(&src);
    gate_config(g, 10, 100, 10);
    const int16_t* a = g.get_data(1000, len, 0);
    EXPECT_EQ(a[0], 5) << len;
    EXPECT_EQ(a[len - 1], 5) << len;
    EXPECT_EQ(a[50], len == 100 ? 0 : 5) << len;
  }
}

TEST(NoiseGate, ASampleAtTheThresholdEndsTheRun) {
  chunk_figures keep;
  auto run = constant(121, 5);
  // The magnitude 10 equals the threshold and so counts as loud. It splits the 121 samples into
  // two runs of 60, both under the minimum of 100; were it counted as quiet, the whole stretch
  // would be faded out.
  run[60] = -10;
  table_source src(with_run(run), 22050);
  clamp_tfilter g(&src);
  gate_config(g, 10, 100, 10);
  const int16_t* a = g.get_data(1000, 121, 0);
  for (int i = 0; i < 121; ++i) ASSERT_EQ(a[i], run[size_t(i)]) << i;
}

TEST(NoiseGate, RampsAtBothEnds) {
  chunk_figures keep;
  auto run = constant(1000, 500);
  run[11] = 600;
  run[988] = -601;
  run[0] = 700;
  run[999] = -700;
  table_source src(with_run(run), 22050);
  clamp_tfilter g(&src);
  // The gain at distance i from either end is 1 - i/22. At offset 11 it is one half, so 600 gives
  // 300; offset 988 is also 11 from its end, and -601 gives -300.5, cut towards zero to -300.
  // Offsets 22 and 977 are the first and last silent ones.
  gate_config(g, 819, 1000, 22);
  const int16_t* a = g.get_data(1000, 1000, 0);
  EXPECT_EQ(a[0], 700);
  EXPECT_EQ(a[999], -700);
  EXPECT_EQ(a[11], 300);
  EXPECT_EQ(a[988], -300);
  EXPECT_EQ(a[22], 0);
  EXPECT_EQ(a[977], 0);
  for (int i = 23; i <= 976; ++i) ASSERT_EQ(a[i], 0) << i;
  EXPECT_EQ(a[21], int16_t(500 * (1.0 - 21.0 / 22)));
}

TEST(NoiseGate, CrossingFadesOfAShortRun) {
  chunk_figures keep;
  table_source src(with_run(constant(5, 1000)), 22050);
  clamp_tfilter g(&src);
  gate_config(g, 2000, 5, 10);
  const int16_t* a = g.get_data(1000, 5, 0);
  // Where the two fades overlap the smaller gain holds, not their product. Offset 1 is 1 from the
  // start (0.9) and 3 from the end (0.7), giving 0.7; the product would be 0.63. The middle, 2
  // from both ends, gets 0.8, so a run shorter than its ramps is not fully silenced.
  const double gains[] = {0.6, 0.7, 0.8, 0.7, 0.6};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(a[i], gains[i] * 1000, 1) << i;
}

TEST(NoiseGate, WithoutARampTheWholeRunGoes) {
  chunk_figures keep;
  table_source src(with_run(constant(200, 7)), 22050);
  clamp_tfilter g(&src);
  // A ramp of zero means no fade: even the first and last samples of the run become 0, unlike the
  // ramped cases, where they keep full gain.
  gate_config(g, 10, 100, 0);
  const int16_t* a = g.get_data(1000, 200, 0);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(a[i], 0) << i;
}

TEST(NoiseGate, FirstRequestLooksBehindTheStart) {
  chunk_figures keep;
  table_source src(constant(1000, 5), 22050);
  clamp_tfilter g(&src);
  gate_config(g, 10, 100, 10);
  // Drops whatever was requested while setting up, so front() is the first read get_data makes. A
  // run of 100 that includes sample 0 can begin as early as -99, which is why the filter has to
  // look there.
  src.requests.clear();
  g.get_data(0, 10, 0);
  EXPECT_EQ(src.requests.front().start, -99);
}

TEST(NoiseGate, ToneBurstInNoiseOpensAndClosesTheGate) {
  chunk_figures keep(22050, 22050);
  const int32_t R = 22050;
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> noise(-100, 100);
  std::vector<int16_t> in(static_cast<size_t>(2 * R));
  for (int32_t i = 0; i < 2 * R; ++i) {
    double tone = (i >= R && i < R + R / 2) ? 10000 * std::sin(2 * M_PI * 440.0 * i / R) : 0;
    in[size_t(i)] = int16_t(tone + noise(rng));
  }
  table_source src(in, R, R);
  clamp_tfilter g(&src);
  // These work out to a threshold of 819, a minimum run of 4410 samples and a ramp of 22. The
  // noise, at most 100, stays below the threshold, while the tone's dips around its zero crossings
  // last far too few samples to count as a run.
  gate_config(g, int16_t(25 * 32767 / 1000), int32_t(R * 0.2), R / 1000);
  auto out = pull(g, 0, 2 * R, 0, {R});
  // Small and uneven slices put request edges inside the quiet runs, so the filter must find a
  // run's true extent beyond the samples it was asked for.
  auto bits = pull(g, 0, 2 * R, 0, {3000, 17, R});
  EXPECT_EQ(out, bits);  // the pull pattern does not matter
  // The margins keep these checks clear of the 22-sample ramps and of the exact sample where noise
  // gives way to tone. Inside the burst the output must equal the input exactly.
  for (int32_t i = R / 20; i < R - R / 20; ++i) ASSERT_EQ(out[size_t(i)], 0) << i;
  for (int32_t i = R + 50; i < R + R / 2 - 50; ++i) ASSERT_EQ(out[size_t(i)], in[size_t(i)]) << i;
  for (int32_t i = R + R / 2 + R / 20; i < 2 * R - R / 20; ++i) ASSERT_EQ(out[size_t(i)], 0) << i;
}

namespace {
void dyn_config(dyn_range_tfilter& d, uint16_t lo, uint16_t hi, uint32_t w, uint16_t hold) {
  std::unique_ptr<audio_config> c(d.get_config());
  auto& dc = static_cast<dyn_range_tfilter_config&>(*c);
  dc.min_level = lo;
  dc.max_level = hi;
  dc.rms_window = w;
  dc.hold_edges = hold;
  d.set_config(dc);
}

// The filter's result by its definition, one sample at a time.
int16_t dyn_reference(const std::vector<int16_t>& x, int64_t p, int32_t W, double lo, double hi) {
  const int64_t h = W / 2;
  auto at = [&](int64_t i) { return i >= 0 && i < int64_t(x.size()) ? double(x[size_t(i)]) : 0.0; };
  double G = 1.0;
  // Averages the gain over W windows by multiplying their W-th roots. For W = 9 the windows start
  // at p - 8 to p, so all of them contain p and together they reach 8 samples either side. At a
  // steady level of 500 with a lower limit of 2000 each factor is the ninth root of 4, and the
  // nine multiply to 4.
  for (int32_t j = 0; j < W; ++j) {
    double s = 0;
    for (int32_t k = 0; k < W; ++k) s += at(p - 2 * h + j + k) * at(p - 2 * h + j + k);
    // The level is cut to a whole number before it is compared with the limits. A level of 0 keeps
    // gain 1, which also avoids dividing by zero.
    int32_t v = std::min(int32_t(std::sqrt(s / W)), 32767);
    double g = 1.0;
    if (v > 0 && v < lo) g = std::pow(lo / v, 1.0 / W);
    else if (v > hi) g = std::pow(hi / v, 1.0 / W);
    G *= g;
  }
  double v = at(p) * G;
  return v > 32767 ? 32767 : v < -32768 ? -32768 : int16_t(v);
}
}  // namespace

TEST(DynamicRange, MatchesTheSampleBySampleDefinition) {
  chunk_figures keep;
  std::vector<int16_t> in;
  for (int32_t i = 0; i < 3000; ++i) {
    // The three envelopes take the level below the lower limit, above the upper one and back near
    // the range between them, with abrupt changes at 1000 and 2000 that fall inside some windows.
    double env = i < 1000 ? 300 : i < 2000 ? 20000 : 3000;
    in.push_back(int16_t(env * std::sin(i * 0.3)));
  }
  table_source src(in, 22050, 500);
  dyn_range_tfilter d(&src);
  dyn_config(d, 2000, 8000, 9, 0);
  auto out = pull(d, 0, 3000, 0, {700, 41});
  for (int32_t p = 0; p < 3000; ++p)
    ASSERT_NEAR(out[size_t(p)], dyn_reference(in, p, 9, 2000, 8000), 1) << p;
}

TEST(DynamicRange, GainsAtSteadyLevels) {
  chunk_figures keep;
  // Square waves have their RMS equal to their amplitude.
  auto square = [](int32_t n, int16_t a) {
    std::vector<int16_t> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) v[size_t(i)] = i % 2 ? a : int16_t(-a);
    return v;
  };
  struct row {
    int16_t amp;
    double gain;
  } rows[] = {{0, 1.0}, {3000, 1.0}, {2000, 1.0}, {8000, 1.0}, {16000, 0.5}, {500, 4.0}};
  // Both limits are exclusive: 2000 and 8000 pass untouched. Outside them the gain brings the
  // level to the nearer limit, so 16000 is halved and 500 is multiplied by 4. Silence stays
  // silence.
  for (auto& r : rows) {
    std::vector<int16_t> in = square(4000, r.amp);
    table_source src(in, 22050);
    dyn_range_tfilter d(&src);
    dyn_config(d, 2000, 8000, 101, 0);
    // The window of 101 reaches 100 samples either side, so a request from 1000 to 2000 in a sound
    // of 4000 is not affected by the silence beyond its ends.
    const int16_t* a = d.get_data(1000, 1000, 0);
    for (int i = 0; i < 1000; ++i) {
      if (r.gain == 1.0)
        ASSERT_EQ(a[i], in[size_t(1000 + i)]) << r.amp;  // untouched, sample for sample
      else
        ASSERT_NEAR(a[i], in[size_t(1000 + i)] * r.gain, 1.01) << r.amp;
    }
  }
}

TEST(DynamicRange, LargeGainsSaturate) {
  chunk_figures keep;
  std::vector<int16_t> in(4000);
  for (size_t i = 0; i < in.size(); ++i) in[i] = i % 2 ? 1000 : -1000;
  in[2000] = 30000;  // one sample among quiet ones: raised by about 4, limited
  table_source src(in, 22050);
  dyn_range_tfilter d(&src);
  dyn_config(d, 4000, 8000, 101, 0);
  const int16_t* a = d.get_data(1500, 1000, 0);
  // All windows used for sample 2000 include the spike, which lifts their level to about 3146. The
  // gain is then 4000 / 3146, about 1.27, and 30000 would become about 38,100, so it must stop at
  // 32767 instead of wrapping.
  EXPECT_EQ(a[500], 32767);
  // Sample 1500 is -1000 and lies too far from the spike for any of its windows to include it, so
  // it gets the full gain of 4.
  EXPECT_NEAR(a[0], -4000, 80);
}

TEST(DynamicRange, ReadsTwoHalfWindowsEachSide) {
  chunk_figures keep;
  table_source src(constant(100000, 100), 22050);
  dyn_range_tfilter d(&src);
  dyn_config(d, 6553, 22936, 13106, 1);
  src.requests.clear();
  d.get_data(50000, 1000, 0);
  // Edge levels first (once), then the request with 13,106 samples each side.
  int32_t total = 0;
  int32_t first = 0;
  bool found = false;
  for (size_t i = 0; i < src.requests.size(); ++i) {
    if (src.requests[i].start == 50000 - 13106 && !found) {
      found = true;
      first = int32_t(i);
    }
  }
  ASSERT_TRUE(found);
  // Adding up counts from that first request onwards allows the filter to read in several pieces,
  // yet fails if it reads any part twice: 13106 + 1000 + 13106 is 27212.
  for (size_t i = size_t(first); i < src.requests.size(); ++i) total += src.requests[i].count;
  EXPECT_EQ(total, 2 * 13106 + 1000);
}

TEST(DynamicRange, HeldEdgesUseTheLevelOfTheEnds) {
  chunk_figures keep;
  // Loud first 200 samples, then quiet: near the start the held level is loud.
  std::vector<int16_t> in(2000, 100);
  for (int i = 0; i < 200; ++i) in[size_t(i)] = i % 2 ? 20000 : -20000;
  table_source src(in, 22050);
  dyn_range_tfilter held(&src), free_edges(&src);
  dyn_config(held, 1000, 8000, 201, 1);
  dyn_config(free_edges, 1000, 8000, 201, 0);
  const int16_t* a = held.get_data(0, 1, 0);
  int16_t h0 = a[0];
  // Without held edges, the windows reaching furthest back hold mostly silence. One with 32 loud
  // samples or fewer measures below 8000 and keeps gain 1, so the sample is lowered less.
  int16_t f0 = free_edges.get_data(0, 1, 0)[0];
  // Held: every measurement before the start reads 20,000 (gain below 1); free: the
  // silence before the start raises nothing and the loud part lowers less.
  EXPECT_LT(std::abs(h0), std::abs(f0));
}

namespace {
void reverb_config(reverb_tfilter& r, float decay, float mix) {
  std::unique_ptr<audio_config> c(r.get_config());
  auto& rc = static_cast<reverb_tfilter_config&>(*c);
  rc.decay = decay;
  rc.mix = mix;
  r.set_config(rc);
}

// The reverb over a whole sound, stage by stage on full arrays.
std::vector<int16_t> reverb_reference(const std::vector<int16_t>& x, int32_t rate, float decay,
                                      float mix) {
  // Decay is capped at 0.9, because a feedback gain of 1 or more would keep the echoes from dying
  // away.
  const float g = decay > 0.9f ? 0.9f : decay;
  const float c = 1.0f - g * g;
  auto nearest = [](double v) { return int32_t(v + 0.5); };
  const size_t n = x.size();
  std::vector<int64_t> wet(n, 0);
  // Four echo lines run side by side on the dry sound, each feeding back its own output from d
  // samples earlier. The feedback is cut to a whole number at every step, and since the tests
  // compare exactly, the filter must round in the same places.
  for (double f : {0.035, 0.04, 0.045, 0.05}) {
    const int32_t d = nearest(rate * f);
    std::vector<int64_t> y(n);
    for (size_t k = 0; k < n; ++k)
      y[k] = x[k] + (k >= size_t(d) ? int64_t(double(y[k - size_t(d)]) * g) : 0);
    for (size_t k = 0; k < n; ++k) wet[k] += y[k];
  }
  for (auto& w : wet) w = int64_t(w * 0.25);
  // Two more delays follow in series, the second working on the first's output. Each subtracts the
  // present sample, so the sign turns once per stage and is restored after both.
  for (double f : {0.005, 0.0017}) {
    const int32_t d = nearest(rate * f);
    std::vector<int64_t> y(n);
    for (size_t k = 0; k < n; ++k) {
      int64_t back_y = k >= size_t(d) ? y[k - size_t(d)] : 0;
      int64_t back_x = k >= size_t(d) ? wet[k - size_t(d)] : 0;
      y[k] = int64_t((int64_t(double(back_y) * g) + back_x) * double(c)) - wet[k];
    }
    wet = y;
  }
  std::vector<int16_t> out(n);
  for (size_t k = 0; k < n; ++k) {
    double v = x[k] * (1.0 - double(mix)) + wet[k] * (double(mix) * 0.5);
    out[k] = v > 32767 ? 32767 : v < -32768 ? -32768 : int16_t(v);
  }
  return out;
}
}  // namespace

TEST(Reverb, DelaysAtTheSourceRate) {
  chunk_figures keep;
  table_source src(constant(10, 0), 22050);
  reverb_tfilter r(&src);
  // The delays are seconds times the rate, rounded to nearest: 22050 * 0.035 = 771.75 gives 772,
  // and 22050 * 0.05 = 1102.5 rounds up to 1103.
  const int32_t expect[] = {772, 882, 992, 1103, 110, 37};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r.delays()[i], expect[i]);
}

TEST(Reverb, MatchesTheWholeSoundRecursionWhateverThePulls) {
  chunk_figures keep(4000, 4000);
  std::vector<int16_t> in = sine(3 * 22050, 330, 22050, 9000);
  // Silencing the input here leaves only the reverb's tail, so a lost history would show at once.
  for (size_t i = 20000; i < 30000; ++i) in[i] = 0;
  table_source src(in, 22050, 4000);
  for (float decay : {0.5f, 0.8f}) {
    reverb_tfilter r(&src);
    reverb_config(r, decay, 0.3f);
    auto want = reverb_reference(in, 22050, decay, 0.3f);
    auto seq = pull(r, 0, int32_t(in.size()), 0, {4000});
    EXPECT_EQ(seq, want) << decay;
    // Stepping back, overlapping and random sizes.
    std::mt19937 rng(1);
    for (int k = 0; k < 40; ++k) {
      // Keeping start below the size less 4000 holds the whole span inside `want`. Jumping about
      // like this proves that an answer does not depend on which request came before it.
      int32_t start = int32_t(rng() % (in.size() - 4000));
      int32_t count = 1 + int32_t(rng() % 4000);
      const int16_t* a = r.get_data(start, count, 0);
      for (int32_t i = 0; i < count; ++i)
        ASSERT_EQ(a[i], want[size_t(start + i)]) << decay << " at " << start + i;
    }
  }
}

TEST(Reverb, LookingBehindEachRequestCostsOnlyTheLookBehind) {
  // As a filter behind it pulls: each second from a little before its start.
  chunk_figures keep(22050, 22050);
  const int32_t R = 22050, seconds = 30, behind = 13106;
  std::vector<int16_t> in = sine(seconds * R, 330, R, 9000);
  table_source src(in, R, R);
  reverb_tfilter r(&src);
  reverb_config(r, 0.7f, 0.3f);
  auto want = reverb_reference(in, R, 0.7f, 0.3f);
  src.requests.clear();
  for (int32_t s = 0; s < seconds; ++s) {
    // The starts are 0, then 8944, which steps back 13106 samples into the first request, then
    // 30994 and so on, a second apart.
    int32_t start = std::max(0, s * R - behind);
    int32_t count = std::min(R, seconds * R - start);
    const int16_t* a = r.get_data(start, count, 0);
    for (int32_t i = 0; i < count; i += 101) ASSERT_EQ(a[i], want[size_t(start + i)]) << start + i;
  }
  // Rebuilding the history from sample 0 for every request would read roughly 448 seconds of sound
  // in all, far over the 90 allowed below.
  int64_t asked = 0;
  for (auto& q : src.requests) asked += q.count;
  // Each request reads itself and at most a second of history again.
  EXPECT_LT(asked, int64_t(seconds) * R * 3);
}

TEST(Reverb, ImpulseArrivesTurnedTwiceAndItsEchoesDecay) {
  chunk_figures keep;
  std::vector<int16_t> in(22050, 0);
  in[1000] = 10000;
  table_source src(in, 22050);
  reverb_tfilter r(&src);
  reverb_config(r, 0.7f, 0.5f);
  auto out = pull(r, 0, 22050, 0, {22050});
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(out[size_t(i)], 0);
  // At the impulse the four lines average to 10000 and the two sign changes cancel, so the wet
  // part is +10000. With a mix of 0.5 the dry part gives 5000 and the wet part, at half the mix,
  // 2500: 7500 in all.
  EXPECT_EQ(out[1000], int16_t(10000 * (1 - 0.5 / 2)));
  // Energy in 50 ms slices after the impulse falls.
  double prev = 1e300;
  // Counting from slice 1 leaves out the impulse itself, so only echoes are measured.
  for (int s = 1; s < 8; ++s) {
    std::vector<int16_t> slice(out.begin() + 1000 + s * 1103, out.begin() + 1000 + (s + 1) * 1103);
    double e = rms(slice, 0, slice.size());
    EXPECT_LT(e, prev) << s;
    EXPECT_GT(e, 0) << s;
    prev = e;
  }
}

TEST(Reverb, MixAndDecayLimits) {
  chunk_figures keep;
  std::vector<int16_t> in = sine(10000, 440, 22050, 8000);
  table_source src(in, 22050);
  reverb_tfilter dry(&src), over(&src), limit(&src);
  reverb_config(dry, 0.7f, 0.0f);
  auto d = pull(dry, 0, 10000, 0, {10000});
  // With no mix the wet weight is 0 and the dry weight 1, so the output must match the input
  // exactly.
  EXPECT_EQ(d, in);
  reverb_config(over, 1.2f, 0.4f);
  reverb_config(limit, 0.9f, 0.4f);
  EXPECT_EQ(pull(over, 0, 10000, 0, {3000}), pull(limit, 0, 10000, 0, {3000}));
}

TEST(Reverb, StereoChannelsKeepTheirOwnHistory) {
  chunk_figures keep;
  std::vector<int16_t> l = sine(30000, 300, 22050, 8000), r = sine(30000, 500, 22050, 6000);
  table_source src({l, r}, 22050);
  reverb_tfilter rv(&src);
  reverb_config(rv, 0.6f, 0.5f);
  std::vector<int16_t> outs[2];
  // Alternating the channels at every position would mix their echoes if the filter kept one
  // history for both.
  for (int32_t pos = 0; pos < 30000; pos += 5000)
    for (int ch = 0; ch < 2; ++ch) {
      const int16_t* a = rv.get_data(pos, 5000, ch);
      outs[ch].insert(outs[ch].end(), a, a + 5000);
    }
  EXPECT_EQ(outs[0], reverb_reference(l, 22050, 0.6f, 0.5f));
  EXPECT_EQ(outs[1], reverb_reference(r, 22050, 0.6f, 0.5f));
}
