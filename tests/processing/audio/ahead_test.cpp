// Filtering the next second ahead on the chain's own thread: what the engine takes
// is what filtering it when asked would have given, status included, and every
// other call into the chain waits for the thread first.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio_test_input.h"
#include "audio_test_sources.h"
#include "platform/parallel.h"
#include "platform/toolbox/macerrors.h"
#include "processing/audio/audio.h"

using namespace audio_test;

namespace {

// With workers to spare, as a job on a machine of several cores has.
struct fresh_chain {
  int workers = parallel_workers();
  fresh_audio audio;
  fresh_chain() { parallel_set_workers(4); }
  ~fresh_chain() {
    audio_dispose_filters();
    parallel_set_workers(workers);
  }
};

struct chain_case {
  const char* name;
  int32_t src_rate, src_channels, out_rate, out_channels;
  bool untitled;  // the filters the default setting builds, else every filter
};

const chain_case kChains[] = {
    {"UntitledMono", 44100, 1, 22050, 1, true},
    {"UntitledStereo", 44100, 2, 22050, 2, true},
    {"EveryFilterStereo", 44100, 2, 22050, 2, false},
    {"EveryFilterUpsampledMono", 8000, 1, 44100, 1, false},
};

audio_filter_params params_for(const chain_case& c) {
  audio_filter_params p{};
  if (c.untitled) {
    p = audio_filter_params_for(g_proc_setting);
    if (p.gain >= 0) p.gain = 0.9f;
  } else {
    // History matters here: the noise profile's running average, reverb's tail,
    // the dynamics' window and the gate's runs.
    p = every_filter(c.out_rate);
    p.lowpass = 3000;
  }
  p.out_rate = c.out_rate;
  return p;
}

std::vector<int16_t> source_for(const chain_case& c, int32_t frames) {
  std::vector<int16_t> a = sine(frames, 440, c.src_rate, 9000);
  for (int32_t i = frames / 3; i < frames / 2; ++i) a[size_t(i)] = int16_t(a[size_t(i)] / 50);  // a quiet stretch
  if (c.src_channels == 1) return a;
  return interleave(a, sine(frames, 660, c.src_rate, 7000, 0.3));
}

enum class way { shared_buffer, own_buffer, ahead };

struct run {
  std::vector<int16_t> samples;
  std::vector<OSErr> statuses;  // of each second
  size_t reads_elsewhere = 0;   // reads on a thread other than the caller's
};

// The engine's pattern: one second after another, the next started ahead while the
// caller does the rest of its step. `fail_at`: the input fails after that many reads.
run filter_seconds(const chain_case& c, way w, double seconds, size_t fail_at = SIZE_MAX) {
  fresh_chain fresh;
  g_proc_setting.set_audio_stereo(c.out_channels == 2);
  const int32_t frames = int32_t(seconds * c.src_rate);
  memory_input in(source_for(c, frames), c.src_channels, c.src_rate, 600);
  in.into = w != way::shared_buffer;
  run r;
  if (audio_open_input(c.out_rate, c.out_channels) != 0 || audio_build_filters(params_for(c)) != 0) {
    ADD_FAILURE() << "no chain";
    return r;
  }
  const int32_t whole = int32_t(seconds), last = int32_t(seconds * c.out_rate) - whole * c.out_rate;
  std::vector<int16_t> out(size_t(c.out_rate) * size_t(c.out_channels));
  in.fail_after = fail_at;
  for (int32_t s = 0; s <= whole; ++s) {
    const int32_t count = s < whole ? c.out_rate : last;
    if (count <= 0) break;
    r.statuses.push_back(audio_get_filtered(out.data(), s * c.out_rate, count));
    r.samples.insert(r.samples.end(), out.begin(), out.begin() + count * c.out_channels);
    const int32_t next = s + 1 < whole ? c.out_rate : last;
    if (w == way::ahead && s < whole && next > 0) audio_filter_ahead((s + 1) * c.out_rate, next);
  }
  audio_join_ahead();
  for (std::thread::id t : in.read_threads) r.reads_elsewhere += t != std::this_thread::get_id();
  return r;
}

// Long enough for the source's window to move on several times.
constexpr double kSeconds = 6.6;

class AudioAhead : public ::testing::TestWithParam<chain_case> {};

TEST_P(AudioAhead, EachSecondIsTheOneFilteredWhenAskedFor) {
  const chain_case& c = GetParam();
  const run shared = filter_seconds(c, way::shared_buffer, kSeconds);
  const run own = filter_seconds(c, way::own_buffer, kSeconds);
  const run ahead = filter_seconds(c, way::ahead, kSeconds);
  ASSERT_EQ(shared.statuses, std::vector<OSErr>(7, noErr));
  EXPECT_EQ(own.statuses, shared.statuses);
  EXPECT_EQ(ahead.statuses, shared.statuses);
  ASSERT_EQ(shared.samples.size(), size_t(kSeconds * c.out_rate) * size_t(c.out_channels));
  EXPECT_TRUE(own.samples == shared.samples) << "reading into the source's own buffer changed the sound";
  EXPECT_TRUE(ahead.samples == shared.samples) << "filtering ahead changed the sound";
  EXPECT_EQ(shared.reads_elsewhere + own.reads_elsewhere, 0u);
  EXPECT_GT(ahead.reads_elsewhere, 0u) << "nothing was read ahead";
}

// A read that fails while a second is filtered ahead is that second's failure, as
// it would have been filtering it when asked; the seconds before are whole.
TEST_P(AudioAhead, AFailureFoundAheadIsTheSecondsOwn) {
  const chain_case& c = GetParam();
  for (size_t fail_at : {size_t(1), size_t(2)}) {
    SCOPED_TRACE(fail_at);
    const run plain = filter_seconds(c, way::own_buffer, kSeconds, fail_at);
    const run ahead = filter_seconds(c, way::ahead, kSeconds, fail_at);
    size_t good = 0;
    while (good < plain.statuses.size() && plain.statuses[good] == noErr) ++good;
    ASSERT_LT(good, plain.statuses.size()) << "the failure never came";
    EXPECT_EQ(plain.statuses[good], ioErr);
    EXPECT_EQ(ahead.statuses, plain.statuses);
    const size_t n = good * size_t(c.out_rate) * size_t(c.out_channels);
    EXPECT_TRUE(std::equal(plain.samples.begin(), plain.samples.begin() + n, ahead.samples.begin()));
  }
}

INSTANTIATE_TEST_SUITE_P(Chains, AudioAhead, ::testing::ValuesIn(kChains),
                         [](const auto& info) { return std::string(info.param.name); });

// While a second is filtered ahead, the chain and the input are the thread's: each
// of these waits for it (a thread sanitizer run shows any that does not).
TEST(AudioAheadJoins, EveryOtherCallWaitsForTheThread) {
  const chain_case c = kChains[2];
  const std::vector<int16_t> snd = source_for(c, 5 * c.src_rate);
  struct step {
    const char* name;
    void (*act)(std::unique_ptr<memory_input>& in);
  };
  const step steps[] = {
      {"disposing the chain", [](std::unique_ptr<memory_input>&) { audio_dispose_filters(); }},
      {"disposing the buffers", [](std::unique_ptr<memory_input>&) { audio_dispose_buffers(); }},
      {"a new chain", [](std::unique_ptr<memory_input>&) { EXPECT_EQ(audio_open_input(22050, 2), 0); }},
      {"another input", [](std::unique_ptr<memory_input>&) { audio_set_sound_input(nullptr); }},
      {"the loudness scan", [](std::unique_ptr<memory_input>&) { EXPECT_EQ(audio_find_loudest(), 0); }},
      {"another span",
       [](std::unique_ptr<memory_input>&) {
         std::vector<int16_t> out(2 * 22050);
         EXPECT_EQ(audio_get_filtered(out.data(), 3 * 22050, 22050), 0);
       }},
      {"the input going", [](std::unique_ptr<memory_input>& in) { in.reset(); }},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(s.name);
    fresh_chain fresh;
    g_proc_setting.set_audio_stereo(1);
    auto in = std::make_unique<memory_input>(snd, 2, c.src_rate, 600);
    in->into = true;
    ASSERT_EQ(audio_open_input(22050, 2), 0);
    ASSERT_EQ(audio_build_filters(params_for(c)), 0);
    std::vector<int16_t> out(2 * 22050);
    ASSERT_EQ(audio_get_filtered(out.data(), 0, 22050), 0);
    audio_filter_ahead(22050, 22050);
    s.act(in);
    in.reset();
  }
}

// Nothing runs ahead where the input reads only through the shared buffer, or
// where the workers are pinned to one (the plain way).
TEST(AudioAheadJoins, StaysOnTheCallersThreadWhereItMust) {
  for (int pinned : {0, 1}) {
    SCOPED_TRACE(pinned);
    fresh_chain fresh;
    memory_input in(numbered(5 * 22050), 1, 22050, 22050);
    in.into = pinned == 1;
    if (pinned) parallel_set_workers(1);
    ASSERT_EQ(audio_open_input(22050, 1), 0);
    ASSERT_EQ(audio_build_filters(params_for(kChains[0])), 0);
    std::vector<int16_t> out(22050);
    for (int32_t s = 0; s < 4; ++s) {
      ASSERT_EQ(audio_get_filtered(out.data(), s * 22050, 22050), 0);
      audio_filter_ahead((s + 1) * 22050, 22050);
    }
    for (std::thread::id t : in.read_threads) EXPECT_EQ(t, std::this_thread::get_id());
  }
}

}  // namespace

namespace {

// FNV-1a over the samples' bytes.
uint64_t samples_hash(const std::vector<int16_t>& v) {
  uint64_t h = 1469598103934665603ull;
  for (int16_t x : v)
    for (int b = 0; b < 2; ++b) h = (h ^ ((uint16_t(x) >> (8 * b)) & 0xFFu)) * 1099511628211ull;
  return h;
}

}  // namespace

// Making the chain faster must not change its sound: the hashes of these chains'
// output were taken before the FFT's butterflies went four at a time and the inverse
// transform's overlap-add lost its per-sample tests.
TEST(AudioChainSound, IsTheSoundItWasBeforeItGotFaster) {
  struct row {
    const char* name;
    uint64_t hash;
  } rows[] = {
      {"UntitledMono", 0xf7fe7170c5b10b54ull},
      {"UntitledStereo", 0x189650c140f0a09cull},
      {"EveryFilterStereo", 0xea7f1256318451f3ull},
      {"EveryFilterUpsampledMono", 0x1fe6b5fb082212cbull},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const chain_case* c = nullptr;
    for (const chain_case& k : kChains)
      if (std::string(k.name) == r.name) c = &k;
    ASSERT_NE(c, nullptr);
    const run plain = filter_seconds(*c, way::shared_buffer, kSeconds);
    EXPECT_EQ(samples_hash(plain.samples), r.hash);
  }
}
