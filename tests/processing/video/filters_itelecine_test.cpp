// Inverse telecine on a 3:2 pulldown made here: 24 distinct film frames spread
// over 30 video frames come back as the 24 originals, in order.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "processing/video/itelecine.h"
#include "video_chain_util.h"
#include "video_test_util.h"

using namespace vtest;

namespace {

constexpr int W = 64, H = 48;
constexpr uint32_t kScale = 600, kVideoDuration = 20;  // 30 frames a second

// Film frame k: smooth from row to row, clearly different from every other frame.
rgb8 film_pixel(int k, int x, int y) {
  return rgb8{uint8_t(128 + 100 * std::sin(0.3 * x + 1.1 * k)), uint8_t(20 + 2 * y + (k % 5) * 20),
              uint8_t(10 * k)};
}

// The video frames: each the pair (film frame of the even rows, of the odd rows).
struct source_model {
  std::vector<std::pair<int, int>> frames;
  int reads = 0;
};
source_model g_model;

// Fields of the film frames in turn, each repeated by the pattern (2 3 2 3 or
// 3 2 3 2), paired up into video frames.
std::vector<std::pair<int, int>> pulldown(int film_frames, bool three_first) {
  std::vector<int> fields;
  for (int k = 0; k < film_frames; ++k) {
    int n = (k % 2 == 0) == three_first ? 3 : 2;
    for (int i = 0; i < n; ++i) fields.push_back(k);
  }
  std::vector<std::pair<int, int>> frames;
  for (size_t i = 0; i + 1 < fields.size(); i += 2) frames.push_back({fields[i], fields[i + 1]});
  return frames;
}

OSErr read_model(GWorldPtr frame, uint32_t time, uint32_t* duration) {
  ++g_model.reads;
  size_t i = time / kVideoDuration;
  if (i >= g_model.frames.size()) {
    *duration = 0;
    return noErr;
  }
  gworld_pixels p;
  gworld_get_pixels(frame, &p);
  if (gworld_get_width(frame) != W || gworld_get_height(frame) != H) return -50;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      int k = y % 2 ? g_model.frames[i].second : g_model.frames[i].first;
      rgb8 c = film_pixel(k, x, y);
      uint8_t* px = p.base + size_t(y) * p.row_bytes + size_t(x) * 4;
      px[0] = 0, px[1] = c.r, px[2] = c.g, px[3] = c.b;
    }
  *duration = kVideoDuration;
  return noErr;
}

OSErr read_fails(GWorldPtr, uint32_t, uint32_t*) { return -39; }

// The film frame the picture is, -1 when it is none of them whole.
int film_frame_of(const Frame& f, int film_frames) {
  for (int k = 0; k < film_frames; ++k) {
    bool same = true;
    for (int y = 0; y < H && same; ++y)
      for (int x = 0; x < W && same; ++x) same = f.pixel(x, y) == film_pixel(k, x, y);
    if (same) return k;
  }
  return -1;
}

// The picture is film frame k deinterlaced: the film frames are smooth from row to
// row, so a blend (which truncates three terms) leaves each channel within 2.
bool blends_to(const Frame& f, int k) {
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      rgb8 a = f.pixel(x, y), b = film_pixel(k, x, y);
      if (std::abs(a.r - b.r) > 2 || std::abs(a.g - b.g) > 2 || std::abs(a.b - b.b) > 2)
        return false;
    }
  return true;
}

class Telecine : public ::testing::Test {
 protected:
  void SetUp() override {
    job_setup(W, H, W, H);
    uint32_t needed = 0;
    ASSERT_EQ(video_preflight(&needed), 0);  // the crop rectangle of this source
    g_vid_job.movie_in_timescale = kScale;
    g_proc_setting.set_video_frame_rate(240000);
    g_it_source = it_source{};
    g_it_source.frame_rate = 300000;
    g_it_source.read_1frame = read_model;
    g_model = source_model{};
  }
  void TearDown() override {
    it_dispose();
    g_it_source = it_source{};
  }
  // The film frames seen in `count` output frames asked for at the output rate.
  // At the end of the source the last frame has no successor to be matched with
  // and comes deinterlaced: it counts when it is the blend of the last film frame.
  std::vector<int> read_output(int count, int film_frames, uint32_t length = 25) {
    std::vector<int> seen;
    Frame out(W, H);
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(it_read_frame(out.get(), int32_t(i * length)), 0) << i;
      int k = film_frame_of(out, film_frames);
      if (k < 0 && i == count - 1 && blends_to(out, film_frames - 1)) k = film_frames - 1;
      seen.push_back(k);
    }
    return seen;
  }
};

std::vector<int> count_up(int n) {
  std::vector<int> v;
  for (int i = 0; i < n; ++i) v.push_back(i);
  return v;
}

}  // namespace

TEST_F(Telecine, PulldownGivesBackEveryFilmFrameOnce) {
  for (bool three_first : {false, true}) {
    SetUp();
    g_model.frames = pulldown(24, three_first);
    ASSERT_EQ(g_model.frames.size(), 30u);
    ASSERT_EQ(it_create(), 0);
    EXPECT_EQ(read_output(24, 24), count_up(24)) << "three first " << three_first;
    // Each source frame is read once and reused.
    EXPECT_LE(g_model.reads, 31) << "three first " << three_first;
    TearDown();
  }
}

TEST_F(Telecine, ProgressiveFramesComeThroughWhole) {
  for (int i = 0; i < 30; ++i) g_model.frames.push_back({i, i});
  g_proc_setting.set_video_frame_rate(300000);
  ASSERT_EQ(it_create(), 0);
  EXPECT_EQ(read_output(30, 30, 20), count_up(30));
}

TEST_F(Telecine, UnknownRatesBecomeThirtyAndDurationsNeverZero) {
  struct Case {
    uint32_t rate;
    uint32_t scale;
    uint32_t want_rate, want_duration;
  } cases[] = {
      {150000, 600, 300000, 20},  {239760, 24000, 239760, 1001}, {250000, 600, 250000, 24},
      {300000, 1, 300000, 1},     // 1/30 rounds to 0 without the floor of 1
  };
  for (const Case& c : cases) {
    SetUp();
    g_it_source.frame_rate = c.rate;
    g_vid_job.movie_in_timescale = c.scale;
    ASSERT_EQ(it_create(), 0);
    EXPECT_EQ(g_it_source.frame_rate, c.want_rate) << c.rate;
    EXPECT_EQ(g_it_source.frame_duration, c.want_duration) << c.rate << " at " << c.scale;
    TearDown();
  }
}

TEST_F(Telecine, ASmallTimeScaleStillCatchesUp) {
  // Time scale 1: frames and output frames of less than one unit. The catch-up
  // must end, and the answer is a picture.
  g_vid_job.movie_in_timescale = 1;
  g_model.frames = pulldown(24, false);
  ASSERT_EQ(it_create(), 0);
  Frame out(W, H);
  EXPECT_EQ(it_read_frame(out.get(), 5000), 0);
}

TEST_F(Telecine, OutputRateZeroAndReadFailures) {
  g_model.frames = pulldown(24, false);
  ASSERT_EQ(it_create(), 0);
  Frame out(W, H);
  g_proc_setting.set_video_frame_rate(0);
  EXPECT_EQ(it_read_frame(out.get(), 0), -1);
  g_proc_setting.set_video_frame_rate(240000);
  g_it_source.read_1frame = read_fails;
  EXPECT_EQ(it_read_frame(out.get(), 0), -999);
}

TEST_F(Telecine, TheEndOfTheSourceKeepsShowingTheLastFrame) {
  // Progressive, so the last frame deinterlaced is still that frame.
  for (int i = 0; i < 10; ++i) g_model.frames.push_back({i, i});
  g_proc_setting.set_video_frame_rate(300000);
  ASSERT_EQ(it_create(), 0);
  std::vector<int> seen = read_output(14, 10, 20);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(seen[size_t(i)], i);
  Frame out(W, H), last(W, H);
  ASSERT_EQ(it_read_frame(out.get(), 20 * 15), 0);
  ASSERT_EQ(it_read_frame(last.get(), 20 * 16), 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) ASSERT_EQ(out.pixel(x, y), last.pixel(x, y)) << x << "," << y;
  EXPECT_TRUE(blends_to(out, 9));
}

TEST_F(Telecine, EveryPassReadsFromTheStart) {
  g_model.frames = pulldown(24, false);
  ASSERT_EQ(it_create(), 0);
  g_vid_job.pass_kind = 2;  // a palette pass reads the whole source
  read_output(24, 24);
  g_vid_job.pass_kind = 4;
  g_vid_job.pass_index = 1;
  EXPECT_EQ(read_output(24, 24), count_up(24));
}

TEST_F(Telecine, ResetStartsAgainAtTimeZero) {
  g_model.frames = pulldown(24, false);
  ASSERT_EQ(it_create(), 0);
  read_output(24, 24);
  it_reset();
  EXPECT_EQ(g_itelecine.in_time, 0u);
  EXPECT_EQ(g_itelecine.loaded, 0);
  EXPECT_EQ(read_output(24, 24), count_up(24));
}

TEST_F(Telecine, MixTakesEvenAndOddRows) {
  Frame even(4, 4), odd(4, 4), out(4, 4);
  even.fill(4, 4, [](int, int) { return rgb8{1, 1, 1}; }, 0x11);
  odd.fill(4, 4, [](int, int) { return rgb8{2, 2, 2}; }, 0x22);
  ASSERT_EQ(itelecine_mix_frames(even.get(), odd.get(), out.get()), 0);
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(out.pixel(3, y).r, y % 2 ? 2 : 1);
    EXPECT_EQ(out.alpha(3, y), y % 2 ? 0x22 : 0x11);
  }
  EXPECT_EQ(itelecine_mix_frames(nullptr, odd.get(), out.get()), -1);
  uint8_t a[4] = {0, 0, 3, 0}, b[4] = {9, 4, 0, 1};
  EXPECT_EQ(it_pixel_distance(a, b), 5);  // sqrt(16 + 9 + 1), alpha ignored
}

// The field score's sample grid and signs: a 6 x 13 frame has the one sample point
// (0, 6); the other frame's neighbouring rows count for, the own field's rows two
// away against.
TEST_F(Telecine, FieldScoreSamplesEveryFifthPixelOfEverySixthRow) {
  auto grey = [](int v) { return rgb8{uint8_t(v), uint8_t(v), uint8_t(v)}; };
  Frame x(6, 13), y(6, 13);
  x.fill(6, 13, [&](int, int) { return grey(0); });
  y.fill(6, 13, [&](int, int) { return grey(0); });
  x.set(0, 6, grey(100));
  x.set(0, 4, grey(130));
  x.set(0, 8, grey(130));
  y.set(0, 5, grey(110));
  y.set(0, 7, grey(110));
  // trunc(sqrt(3) x 10) twice, less trunc(sqrt(3) x 30) twice.
  EXPECT_EQ(it_field_score(x.get(), y.get()), 17 + 17 - 51 - 51);
  x.set(1, 6, grey(255));  // not a sample point
  y.set(1, 7, grey(0));
  EXPECT_EQ(it_field_score(x.get(), y.get()), -68);
  Frame short_frame(6, 12);  // row 6 is not below h - 6: no sample at all
  short_frame.fill(6, 12, [&](int, int) { return grey(50); });
  short_frame.set(0, 6, grey(200));
  EXPECT_EQ(it_field_score(short_frame.get(), short_frame.get()), 0);
}

// Frames whose fields swap places score s1 > 0 and s2 = s3 = 0: no close-enough
// test runs, the whole current frame does not win, nor the current even rows (s3
// is not below s2), so the tie goes to the next frame's even rows over the current
// frame's odd rows.
TEST_F(Telecine, TiedScoresTakeTheNextFramesEvenRows) {
  // Frame i: even rows 100 x (i odd), odd rows 100 x (i even).
  g_it_source.read_1frame = [](GWorldPtr frame, uint32_t time, uint32_t* duration) -> OSErr {
    uint32_t i = time / kVideoDuration;
    *duration = i < 10 ? kVideoDuration : 0;
    gworld_pixels p;
    gworld_get_pixels(frame, &p);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        uint8_t* px = p.base + size_t(y) * p.row_bytes + size_t(x) * 4;
        px[0] = 0, px[1] = px[2] = px[3] = uint8_t((y + i) % 2 ? 100 : 0);
      }
    return noErr;
  };
  ASSERT_EQ(it_create(), 0);
  Frame out(W, H);
  ASSERT_EQ(it_read_frame(out.get(), 0), 0);
  for (int y : {0, 1, 2, 3}) EXPECT_EQ(out.pixel(3, y), (rgb8{100, 100, 100})) << y;
  EXPECT_EQ(g_itelecine.even_used, 1);
  EXPECT_EQ(g_itelecine.odd_used, 0);
}
