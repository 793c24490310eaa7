// The sound source's window of whole seconds: where it is placed, what is read
// into it, and requests larger than five seconds.
#include <gtest/gtest.h>

#include "audio_test_input.h"
#include "audio_test_sources.h"
#include "processing/audio/qt_time_audio.h"

using namespace audio_test;

namespace {
// Must be the first local of a test. Locals are destroyed in reverse order, so the source and its
// input are gone before the buffers are disposed of and the input pointer is cleared.
struct fresh_module {
  chunk_figures keep;
  fresh_module() { audio_init(); }
  ~fresh_module() {
    audio_dispose_buffers();
    audio_set_sound_input(nullptr);
  }
};
}  // namespace

TEST(SoundSource, WindowFollowsTheRequestsOnWholeSeconds) {
  fresh_module fresh;
  const int32_t R = 44100;
  memory_input in(numbered(10 * R), 1, R, R);
  QTTimeAudio src(1);
  src.init();
  EXPECT_EQ(src.window_length(), 220500);
  // Six seconds before zero: the five-second window ends at -44100, so a first request from 0 on
  // cannot be mistaken for a hit.
  EXPECT_EQ(src.window_position(), -264600);
  EXPECT_EQ(src.max_samples(), R);
  EXPECT_EQ(src.length(0), 10 * R);

  const int16_t* a = src.get_data(0, R, 0);
  EXPECT_EQ(src.window_position(), -R);
  ASSERT_EQ(in.reads.size(), 1u);
  // The window starts one second before the movie, and that second is filled as lead instead of
  // being read.
  EXPECT_EQ(in.reads[0].lead, R);
  EXPECT_EQ(in.reads[0].total, 220500);
  EXPECT_EQ(in.reads[0].movie_time, 0);
  EXPECT_EQ(a[0], 1);
  // Samples are numbered from 1, so 0 can only mean silence. Position 44099 holds 44099 % 30000 +
  // 1 = 14100.
  EXPECT_EQ(a[R - 1], R % 30000);

  src.get_data(R, R, 0);  // a hit
  EXPECT_EQ(in.reads.size(), 1u);

  a = src.get_data(200000, 44100, 0);
  // The request ends at 244100, so the window's end moves up to the next whole second, 264600, and
  // its start to 44100. Samples up to 176400 are already held, which leaves 88200 to read.
  EXPECT_EQ(src.window_position(), 44100);
  ASSERT_EQ(in.reads.size(), 2u);
  EXPECT_EQ(in.reads[1].movie_time, 176400);
  EXPECT_EQ(in.reads[1].total, 88200);
  for (int32_t i = 0; i < 44100; i += 997) ASSERT_EQ(a[i], int16_t((200000 + i) % 30000 + 1));
}

TEST(SoundSource, MovingBackBeforeTheStartReadsSilence) {
  fresh_module fresh;
  const int32_t R = 44100;
  memory_input in(numbered(10 * R), 1, R, 600);
  QTTimeAudio src(1);
  src.init();
  src.get_data(2 * R, R, 0);  // window at R .. 6R
  src.get_data(0, 10, 0);     // back to 0
  EXPECT_EQ(src.window_position(), 0);
  // Positions -7 to -1 come before the sound, so a[6] is the last silent sample and a[7] is
  // position 0.
  const int16_t* a = src.get_data(-7, 10, 0);
  EXPECT_EQ(src.window_position(), -R);
  EXPECT_EQ(in.pads.back(), R);
  EXPECT_EQ(a[6], 0);
  EXPECT_EQ(a[7], 1);
  // Movie times are converted to the movie's scale.
  EXPECT_EQ(in.reads[0].movie_time, 600);
}

TEST(SoundSource, PastTheEndIsSilence) {
  fresh_module fresh;
  memory_input in(numbered(1000), 1, 8000, 8000);
  QTTimeAudio src(1);
  src.init();
  // Only positions 990 to 999 exist; the rest of the answer must be zeros and not old buffer
  // contents.
  const int16_t* a = src.get_data(990, 20, 0);
  EXPECT_EQ(a[9], int16_t(1000));
  for (int i = 10; i < 20; ++i) EXPECT_EQ(a[i], 0);
}

TEST(SoundSource, StereoSplitsChannelsAndRefusesAThird) {
  fresh_module fresh;
  auto l = numbered(20000), r = l;
  // The right channel is the left one negated, so mixed-up channels show by their sign.
  for (auto& x : r) x = int16_t(-x);
  memory_input in(interleave(l, r), 2, 8000, 8000);
  QTTimeAudio src(2);
  src.init();
  EXPECT_EQ(src.get_data(100, 10, 0)[0], 101);
  EXPECT_EQ(src.get_data(100, 10, 1)[0], -101);
  EXPECT_EQ(in.reads.size(), 1u);  // the second channel is a hit
  EXPECT_EQ(src.get_data(100, 10, 2), nullptr);
}

TEST(SoundSource, ReadFailureIsKeptAndTheAnswerKeepsItsForm) {
  fresh_module fresh;
  memory_input in(numbered(20000), 1, 8000, 8000);
  QTTimeAudio src(1);
  src.init();
  in.fail = -2015;
  // A failed read still returns a buffer, so callers learn of the failure only through last_error.
  // The next read that succeeds resets it to 0.
  EXPECT_NE(src.get_data(0, 100, 0), nullptr);
  EXPECT_EQ(src.last_error, -2015);
  in.fail = 0;
  src.get_data(100000, 100, 0);  // outside the window: read again
  EXPECT_EQ(src.last_error, 0);
}

TEST(SoundSource, ChunkLargerThanTheWindowGrowsIt) {
  fresh_module fresh;
  // 44,100 Hz output from an 8,000 Hz source: the chunk is over five seconds.
  const int32_t R = 8000;
  memory_input in(numbered(20 * R), 1, R, R);
  QTTimeAudio src(1);
  src.init();
  // The chunk figures are read again in reset, so they have to be changed before it. 44100 samples
  // are 5.5 seconds at 8000 Hz, and the window must also hold a second on either side: at least
  // 60100.
  g_audio_min_chunk = g_audio_chunk = 44100;
  src.reset();
  EXPECT_EQ(src.max_samples(), 44100);
  EXPECT_GE(src.window_length(), 44100 + 2 * R);
  // The starts jump forwards and backwards, so the enlarged window has to move both ways.
  for (int32_t start : {0, 44100, 3000, 100000, 150}) {
    const int16_t* a = src.get_data(start, 44100, 0);
    for (int32_t i = 0; i < 44100; i += 101) {
      int32_t p = start + i;
      ASSERT_EQ(a[i], p < 20 * R ? int16_t(p % 30000 + 1) : 0) << start << " + " << i;
    }
  }
  // A direct request above max_samples is served too.
  const int16_t* b = src.get_data(5, 70000, 0);
  EXPECT_EQ(b[69999], int16_t(70004 % 30000 + 1));
}

TEST(SoundSource, DeletingClosesTheInput) {
  fresh_module fresh;
  memory_input in(numbered(100), 1, 8000);
  {
    // The inner scope destroys the source while the input is still alive to count the close.
    QTTimeAudio src(1);
    src.init();
    EXPECT_EQ(src.get_config(), nullptr);
  }
  EXPECT_EQ(in.closes, 1);
}
