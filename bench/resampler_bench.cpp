// Our resampler against libswresample on the same input, in one run: samples per
// second for each, their ratio, the SNR of a converted 1 kHz sine, and the energy
// of a sweep above the new half rate that folds back into the band when 44.1 kHz
// is taken down to 11,025 Hz (ours through the 8192-point low-pass).
//
//   cmake -S . -B build -DBRIXEL_BENCH=ON && cmake --build build --target bench_resampler_bench
//   build/bench/bench_resampler_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "audio_bench_rates.h"
#include "processing/audio/audio_filter.h"
#include "processing/audio/fft/band_filters.h"
#include "processing/audio/fft/fft_filter.h"
#include "processing/audio/resample_tfilter.h"

namespace {

// Two paths turn the same 16-bit mono input into a new rate. One pulls blocks through a chain of
// audio stages that starts at an in-memory source, and the other hands the whole input to
// libswresample and then drains it. The benchmarks time both paths on a sine through one shared
// routine, which also measures the quality of the last output. After the run, main pairs the
// collected rates by benchmark name, then measures folding once for each path, outside the timing.
constexpr int32_t kInRate = 44100;

class memory_source : public time_audio {
 public:
  // The vector is held by reference, not copied, so the caller's samples must outlive this object.
  memory_source(const std::vector<int16_t>& s, int32_t rate) : s_(s), rate_(rate) {}
  // Positions outside the input read as silence, so a later stage may ask for samples before the
  // start or past the end: start -2 and count 4 give 0, 0, s[0], s[1]. The returned pointer is
  // into buf_, which the next call overwrites.
  const int16_t* get_data(int32_t start, int32_t count, int32_t) override {
    buf_.assign(size_t(count), 0);
    for (int32_t i = 0; i < count; ++i) {
      int64_t p = int64_t(start) + i;
      if (p >= 0 && p < int64_t(s_.size())) buf_[size_t(i)] = s_[size_t(p)];
    }
    return buf_.data();
  }
  // Follows the global chunk size, which ours() sets to one second of output before it builds the
  // chain.
  int32_t max_samples() override { return g_audio_chunk; }
  int32_t channels() override { return 1; }
  int32_t length(int32_t) override { return int32_t(s_.size()); }
  int32_t rate(int32_t) override { return rate_; }
  audio_config* get_config() override { return nullptr; }
  int32_t write_config(std::ostream&) override { return 0; }
  int32_t read_config(std::istream&) override { return 0; }

 private:
  const std::vector<int16_t>& s_;
  int32_t rate_;
  std::vector<int16_t> buf_;
};

std::vector<int16_t> sine(int32_t n, double hz, int32_t rate) {
  std::vector<int16_t> v(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) v[size_t(i)] = int16_t(16000 * std::sin(2 * M_PI * hz * i / rate));
  return v;
}

std::vector<int16_t> sweep(int32_t n, double f0, double f1, int32_t rate) {
  std::vector<int16_t> v(static_cast<size_t>(n));
  const double T = double(n) / rate;
  for (int32_t i = 0; i < n; ++i) {
    double t = double(i) / rate;
    // The phase is the integral of a frequency that rises in a straight line, so its slope is f0
    // at t = 0 and f1 at t = T. Multiplying t by the momentary frequency instead would overshoot
    // f1.
    v[size_t(i)] = int16_t(16000 * std::sin(2 * M_PI * (f0 * t + (f1 - f0) * t * t / (2 * T))));
  }
  return v;
}

// SNR of a sine of `hz` in v (away from the ends): a least-squares fit of
// a sin + b cos + c against what is left over, so delay and phase do not matter.
double sine_snr(const std::vector<int16_t>& v, double hz, int32_t rate) {
  // A tenth is dropped at each end, so the filters' start-up and run-out do not count as noise.
  const size_t from = v.size() / 10, to = v.size() - v.size() / 10;
  double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
  for (size_t i = from; i < to; ++i) {
    double s = std::sin(2 * M_PI * hz * i / rate), c = std::cos(2 * M_PI * hz * i / rate);
    ss += s * s, cc += c * c, sc += s * c, ys += v[i] * s, yc += v[i] * c;
  }
  // Solves the two normal equations for a and b by determinants. The sc terms matter because sine
  // and cosine are not exactly orthogonal over a span that is not a whole number of periods.
  const double det = ss * cc - sc * sc;
  const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
  double sig = 0, err = 0;
  for (size_t i = from; i < to; ++i) {
    double fit = a * std::sin(2 * M_PI * hz * i / rate) + b * std::cos(2 * M_PI * hz * i / rate);
    sig += fit * fit;
    err += (v[i] - fit) * (v[i] - fit);
  }
  // The floor on err keeps the ratio finite when the fit leaves nothing over.
  return 10 * std::log10(sig / std::max(err, 1e-9));
}

// The range is half open and must not be empty, since the sum is divided by to - from.
double rms(const std::vector<int16_t>& v, size_t from, size_t to) {
  double s = 0;
  for (size_t i = from; i < to; ++i) s += double(v[i]) * v[i];
  return std::sqrt(s / double(to - from));
}

// Builds a fresh chain on each call, so the timed runs include its set-up, just as theirs()
// includes creating its context. Only the folding test asks for the low-pass; the speed figures
// cover the resampler alone.
std::vector<int16_t> ours(const std::vector<int16_t>& in, int32_t out_rate, bool lowpass) {
  // Set before any stage exists, because the source reports this value as its largest request.
  // Both globals keep the value after the return.
  g_audio_min_chunk = g_audio_chunk = out_rate;
  memory_source src(in, kInRate);
  std::unique_ptr<fft_filter> fwd;
  std::unique_ptr<lowbp_filter> lo;
  std::unique_ptr<ifft_filter> inv;
  // Points at the last stage before the resampler. The filters are owned outside the if block
  // because the resampler still pulls through them in the loop below.
  time_audio* tail = &src;
  if (lowpass) {
    fwd = std::make_unique<fft_filter>(&src);
    fft_filter_config fc;
    fc.fft_size = 8192;
    fwd->set_config(fc);
    lo = std::make_unique<lowbp_filter>(fwd.get());
    lowbp_filter_config lc;
    // Half the new rate, the highest frequency the output can hold: 5512.5 Hz for 11025 Hz.
    lc.cutoff = out_rate * 0.5f;
    lo->set_config(lc);
    inv = std::make_unique<ifft_filter>(lo.get());
    tail = inv.get();
  }
  resample_tfilter r(tail);
  resample_tfilter_config rc;
  rc.ratio = double(out_rate) / kInRate;
  r.set_config(rc);
  // The product needs 64 bits: 88200 samples times 32000 is 2,822,400,000, more than an int32_t
  // holds, though the result is only 64000.
  const int32_t n = int32_t(int64_t(in.size()) * out_rate / kInRate);
  std::vector<int16_t> out;
  out.reserve(size_t(n));
  for (int32_t pos = 0; pos < n; pos += out_rate) {
    int32_t count = std::min(out_rate, n - pos);
    // Blocks are pulled in order and copied out at once, before the next call can reuse the buffer
    // behind the pointer. The last block may be shorter than a second.
    const int16_t* a = r.get_data(pos, count, 0);
    out.insert(out.end(), a, a + count);
  }
  return out;
}

std::vector<int16_t> theirs(const std::vector<int16_t>& in, int32_t out_rate) {
  SwrContext* swr = nullptr;
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_S16, out_rate, &mono, AV_SAMPLE_FMT_S16,
                      kInRate, 0, nullptr);
  swr_init(swr);
  // The expected length plus slack for rounding and for the samples that come out in the drain.
  std::vector<int16_t> out(in.size() * size_t(out_rate) / kInRate + 4096);
  const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(in.data())};
  uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(out.data())};
  int got = swr_convert(swr, dst, int(out.size()), src, int(in.size()));
  uint8_t* rest[1] = {reinterpret_cast<uint8_t*>(out.data() + got)};
  // A null input drains what the filter still holds back, written straight after the first batch.
  // Without it the end of the sound would be missing.
  got += swr_convert(swr, rest, int(out.size()) - got, nullptr, 0);
  swr_free(&swr);
  out.resize(size_t(std::max(got, 0)));
  return out;
}

void run(benchmark::State& state, bool mine, int32_t out_rate) {
  // Built once and shared by all the benchmarks, ahead of the timed loop.
  static const std::vector<int16_t> in = sine(2 * kInRate, 1000, kInRate);
  std::vector<int16_t> out;
  for (auto _ : state) {
    out = mine ? ours(in, out_rate, false) : theirs(in, out_rate);
    benchmark::DoNotOptimize(out.data());
  }
  // Counts input samples, not output, so rates stay comparable whatever length each path returns.
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(in.size()));
  state.counters["snr_db"] = sine_snr(out, 1000, out_rate);
}

void BM_ours_44100_to_32000(benchmark::State& s) { run(s, true, 32000); }
void BM_swr_44100_to_32000(benchmark::State& s) { run(s, false, 32000); }
void BM_ours_44100_to_22050(benchmark::State& s) { run(s, true, 22050); }
void BM_swr_44100_to_22050(benchmark::State& s) { run(s, false, 22050); }
BENCHMARK(BM_ours_44100_to_32000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_swr_44100_to_32000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ours_44100_to_22050)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_swr_44100_to_22050)->Unit(benchmark::kMillisecond);

void print_folding() {
  // The whole sweep lies above 5512.5 Hz, the new half rate, and below 22050 Hz, the old one, so
  // energy found in the output has folded down.
  const auto high = sweep(2 * kInRate, 5700, 21000, kInRate);
  const double in_rms = rms(high, 0, high.size());
  auto mine = ours(high, 11025, true);
  auto swr = theirs(high, 11025);
  auto db = [&](const std::vector<int16_t>& v) {
    // Leaves out 2000 samples at each end to skip edge effects, then compares with the input's
    // level: a tenth of the amplitude gives -20 dB. The floor avoids the logarithm of zero.
    return 20 * std::log10(std::max(rms(v, 2000, v.size() - 2000), 1e-9) / in_rms);
  };
  std::printf("sweep 5.7-21 kHz at 44100 Hz to 11025 Hz, energy folded into the band:\n");
  std::printf("  ours (8192-point low-pass + resampler): %.1f dB\n", db(mine));
  std::printf("  libswresample:                          %.1f dB\n", db(swr));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  audio_rate_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // These strings must match the ends of the BM_ours_ and BM_swr_ function names, by which the
  // reporter's rates are looked up.
  for (const char* pair : {"44100_to_32000", "44100_to_22050"}) {
    double a = reporter.rate(std::string("BM_ours_") + pair), b = reporter.rate(std::string("BM_swr_") + pair);
    if (a > 0 && b > 0)
      std::printf("%s: ours %.3g samples/s, libswresample %.3g samples/s, ours/libswresample %.2f\n",
                  pair, a, b, a / b);
  }
  print_folding();
  return 0;
}
