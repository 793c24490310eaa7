// Fade-in and fade-out ramps and the volume gain, pinned at the positions where
// their rules change.
#include <gtest/gtest.h>

#include "audio_test_sources.h"
#include "processing/audio/fade_tfilter.h"

using namespace audio_test;

namespace {
// The filter's own config is fetched, changed and handed back, so fields other than the two fade
// lengths keep their values. The fetched config belongs to the caller.
void set_fades(fade_tfilter& f, float in, float out) {
  std::unique_ptr<audio_config> c(f.get_config());
  auto& fc = static_cast<fade_tfilter_config&>(*c);
  fc.fade_in = in;
  fc.fade_out = out;
  f.set_config(fc);
}
int16_t at(time_audio& f, int32_t pos) { return f.get_data(pos, 1, 0)[0]; }
}  // namespace

TEST(FadeFilter, FadeInRampsUpToItsLength) {
  chunk_figures keep;
  table_source src(constant(100000, 10000), 44100);
  fade_tfilter f(&src);
  set_fades(f, 0.5f, 0.0f);
  EXPECT_EQ(at(f, 0), 0);
  // 0.5 s at 44100 Hz is a ramp of 22050 samples, so position 11025 is halfway: 11025 x 10000 /
  // 22050 = 5000.
  EXPECT_EQ(at(f, 11025), 5000);
  EXPECT_EQ(at(f, 1), int16_t(1.0 * 10000 / 22050));
  EXPECT_EQ(at(f, 22049), int16_t(22049.0 * 10000 / 22050));
  EXPECT_EQ(at(f, 22050), 10000);
  EXPECT_EQ(at(f, 99999), 10000);  // a fade-out of 0 leaves the end alone
}

TEST(FadeFilter, FadeOutEndsAtOneStepAboveSilence) {
  chunk_figures keep;
  table_source src(constant(100000, 22050), 44100);
  fade_tfilter f(&src);
  set_fades(f, 0.0f, 0.5f);
  EXPECT_EQ(at(f, 0), 22050);  // no fade-in
  // The fade-out starts at 100000 - 22050 = 77950, still at full level. The source value equals
  // the ramp length, so each position further on lowers the result by exactly 1.
  EXPECT_EQ(at(f, 77950), 22050);
  EXPECT_EQ(at(f, 77951), 22049);
  EXPECT_EQ(at(f, 99999), 1);
  EXPECT_EQ(at(f, 100000), 0);  // past the end the source is silent
}

TEST(FadeFilter, OverlappingFadesScaleTwice) {
  chunk_figures keep;
  table_source src(constant(30000, 20000), 44100);
  fade_tfilter f(&src);
  set_fades(f, 0.5f, 0.5f);
  // in_len 22050, out_start 7950.
  int16_t in_only = int16_t(10000.0 * 20000 / 22050);
  EXPECT_EQ(at(f, 7950), int16_t(7950.0 * 20000 / 22050));
  // The fade-in result is cut to a whole number before the fade-out scales it: 9070.29 becomes
  // 9070, and 9070 x 20000 / 22050 gives 8226.
  EXPECT_EQ(at(f, 10000), int16_t(in_only * (20000.0 / 22050.0)));
  EXPECT_EQ(at(f, 25000), int16_t(20000 * (5000.0 / 22050.0)));
}

TEST(FadeFilter, FadeInLongerThanTheSoundRampsOverAllOfIt) {
  chunk_figures keep;
  table_source src(constant(1000, 1000), 1000);
  fade_tfilter f(&src);
  set_fades(f, 5.0f, 0.0f);
  // 5 s would be 5000 samples, but the ramp is cut to the 1000 samples there are. Uncut, position
  // 500 would give 100.
  EXPECT_EQ(at(f, 500), 500);
  EXPECT_EQ(at(f, 999), 999);
}

TEST(FadeFilter, PositionsOutsideTheSoundStaySilent) {
  chunk_figures keep;
  struct row {
    int32_t length;
    float in, out;
  } rows[] = {{1000, 0.1f, 0.1f}, {1000, 0.0f, 0.0f}, {0, 0.5f, 0.5f}, {0, 0.0f, 0.0f}};
  for (auto& r : rows) {
    table_source src(constant(r.length, 1000), 1000);
    fade_tfilter f(&src);
    set_fades(f, r.in, r.out);
    // The two starts cover the ten positions just before the sound and the ten just after it.
    for (int32_t start : {-10, r.length}) {
      const int16_t* a = f.get_data(start, 10, 0);
      for (int i = 0; i < 10; ++i) EXPECT_EQ(a[i], 0) << r.length << " " << start;
    }
  }
}

TEST(VolumeFilter, GainPins) {
  chunk_figures keep;
  struct row {
    float percent;
    int16_t in, out;
  } rows[] = {
      {50, 1001, 500},      {50, -1001, -500},    {200, 20000, 32767},  {200, -20000, -32767},
      {200, -16384, -32767}, {200, 16383, 32765}, {100, 32767, 32766},  {100, 1, 0},
      {100, -32768, -32767},
  };
  // Results are cut towards zero (50% of 1001 is 500.5, giving 500) and limited to 32767 on both
  // sides, so -32768 is never reached. At 100% the gain falls just short of one: 1 becomes 0.
  for (auto& r : rows) {
    table_source src(constant(4, r.in), 44100);
    volume_tfilter v(&src);
    std::unique_ptr<audio_config> c(v.get_config());
    static_cast<volume_tfilter_config&>(*c).percent = r.percent;
    v.set_config(*c);
    EXPECT_EQ(v.get_data(0, 1, 0)[0], r.out) << r.percent << "% of " << r.in;
  }
}
