/*
 * Runs the quantizer's entry points in their working order, start, examine, finish and dither, and
 * checks the colour tables and 8-bit indices that come out. The entry points share global state
 * (the job, the settings, the phase and the analysis), which the fixture resets around each case,
 * and the tests read and sometimes change it between calls. Other cases suspend, close or starve
 * the analysis and check the returned status. The kernel tests at DiffusionKernels need none of
 * this: they work on a local state with hand-computed numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/toolbox/memory.h"
#include "processing/palette/quant.h"
#include "processing/video/vid_job.h"
#include "settings/setting_record.h"
#include "palette_test_util.h"

using ptest::Frame;
using ptest::rgb;

namespace {

// Fixture that starts each case with a cleared job, dither mode 2 and a closed, reset quantizer.
// Tables handed to it are disposed after the case.
class Quant : public ::testing::Test {
 protected:
  void SetUp() override {
    g_vid_job = vid_job_info{};
    g_vid_job.single_frame = 1;  // a still's palette, made from its one frame, unless a case says otherwise
    g_proc_setting.set_dither_mode(2);
    quant_ob_close();
    quant_reset();
  }
  void TearDown() override {
    // The job is cleared before the close because a close during palette_stage 1 leaves the
    // analysis in place; in the other order a case that ended in that stage would pass its state
    // on.
    g_vid_job = vid_job_info{};
    quant_ob_close();
    for (Handle h : tables) DisposeHandle(h);
  }
  // Finishes the analysis into a handle that starts out null and leaves the result to TearDown. A
  // test must not dispose this handle itself or add it to the list again.
  Handle finish() {
    Handle t = nullptr;
    EXPECT_EQ(quant_finish(&t), 0);
    tables.push_back(t);
    return t;
  }
  std::vector<Handle> tables;
};

CTabHandle as_ctab(Handle h) { return reinterpret_cast<CTabHandle>(h); }

// A smooth gradient that no small palette holds exactly.
void gradient(Frame& f) {
  // Dividing by the size less one makes the last column and row reach exactly 255: at width 64, x
  // = 63 gives 63 * 255 / 63. A frame therefore needs at least two columns and two rows.
  f.fill([&](int x, int y) {
    return rgb{uint8_t(x * 255 / (f.width() - 1)), uint8_t(y * 255 / (f.height() - 1)), 96};
  });
}

double channel_mean(const Frame& f, int ch) {
  double s = 0;
  for (int y = 0; y < f.height(); ++y)
    for (int x = 0; x < f.width(); ++x) {
      rgb c = f.at(x, y);
      s += ch == 0 ? c.r : ch == 1 ? c.g : c.b;
    }
  return s / (f.width() * f.height());
}

// Looks every index up in the table and averages the channel's high byte, which puts the result on
// the 0 to 255 scale of channel_mean so that the two can be compared. Indices are taken as they
// are, so the table must cover those in the frame.
double mapped_mean(const Frame& out, CTabHandle t, int ch) {
  double s = 0;
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x) {
      const RGBColor& c = (*t)->ctTable[out.index(x, y)].rgb;
      s += (ch == 0 ? c.red : ch == 1 ? c.green : c.blue) >> 8;
    }
  return s / (out.width() * out.height());
}

}  // namespace

// The count is held to 2 through 256: 1 becomes 2 and 300 becomes 256. Each round starts over
// without a close, so a start must also replace a finished analysis.
TEST_F(Quant, ColourCountIsClamped) {
  struct Case {
    int16_t asked, leaves;
  } cases[] = {{1, 2}, {2, 2}, {16, 16}, {300, 256}};
  Frame f(64, 64);
  gradient(f);
  for (const Case& c : cases) {
    ASSERT_EQ(quant_start(c.asked, 1), 0);
    EXPECT_EQ(g_quant_method, kQuantMethodSplit);
    EXPECT_EQ(g_quant_phase, kQuantStarted);
    EXPECT_EQ(g_ob_job->params->color_count, c.leaves);
    ASSERT_EQ(quant_examine(f.get()), 0);
    EXPECT_EQ(g_quant_phase, kQuantExamined);
    Handle t = finish();
    EXPECT_EQ(g_quant_phase, kQuantReady);
    // ctSize is the last index, not the count, hence the one less; a palette may come out smaller
    // than asked.
    EXPECT_LE((*as_ctab(t))->ctSize, c.leaves - 1) << c.asked;
    // The flags field is a signed 16-bit value, so the plain constant 0x8000 (32768) would not
    // compare equal without the cast.
    EXPECT_EQ((*as_ctab(t))->ctFlags, int16_t(0x8000));
  }
}

TEST_F(Quant, DitherModeSetsOnlyTheTemporalHold) {
  // Mode 200 stands for a value outside the usual ones: it must behave like 1 to 3, with diffusion
  // on and the hold off.
  for (int mode : {1, 2, 3, 4, 200}) {
    g_proc_setting.set_dither_mode(uint8_t(mode));
    ASSERT_EQ(quant_start(16, 1), 0);
    EXPECT_EQ(g_ob_job->params->error_diffusion, 1);
    EXPECT_EQ(g_ob_job->params->ordered_dither, 0);
    EXPECT_EQ(g_ob_job->params->temporal_hold, mode == 4 ? 1 : 0) << mode;
  }
}

TEST_F(Quant, FinishRefillsItsOwnTableAndSurvivesTheCallerDisposingIt) {
  Frame a(16, 16), b(16, 16);
  a.fill([](int, int) { return rgb{200, 20, 20}; });
  b.fill([](int, int) { return rgb{20, 20, 200}; });
  ASSERT_EQ(quant_start(8, 1), 0);
  ASSERT_EQ(quant_examine(a.get()), 0);
  Handle t = nullptr;
  ASSERT_EQ(quant_finish(&t), 0);
  Handle first = t;
  // No new start here: the blue frame adds to the analysis that already gave one palette, and the
  // finish gets the old handle to refill.
  ASSERT_EQ(quant_examine(b.get()), 0);
  ASSERT_EQ(quant_finish(&t), 0);
  EXPECT_EQ(t, first);  // the same handle, rebuilt
  bool has_blue = false;
  // The bound is inclusive since ctSize is the last index. The blue can only come from the second
  // frame, whose blue is 200 against 20 in the first.
  for (int i = 0; i <= (*as_ctab(t))->ctSize; ++i) has_blue |= (*as_ctab(t))->ctTable[i].rgb.blue >> 8 == 200;
  EXPECT_TRUE(has_blue);
  DisposeHandle(t);  // the caller lets its palette go
  // With the old table gone and a null handle passed in, finish has to supply a live table and
  // must not write to the one it made before.
  t = nullptr;
  ASSERT_EQ(quant_examine(a.get()), 0);
  ASSERT_EQ(quant_finish(&t), 0);
  ASSERT_NE(t, nullptr);
  EXPECT_GE((*as_ctab(t))->ctSize, 2);
  // The next item's analysis finishes into the table the setting holds from the
  // one before: the same handle is refilled, none is dropped unfreed.
  Handle held = t;
  ASSERT_EQ(quant_start(4, 1), 0);
  ASSERT_EQ(quant_examine(b.get()), 0);
  ASSERT_EQ(quant_finish(&t), 0);
  EXPECT_EQ(t, held);
  EXPECT_LE((*as_ctab(t))->ctSize, 3) << "the new analysis's four colours at most";
  // One entry is enough: the first table was disposed above, and the later finish refilled the
  // same handle. Listing it twice would dispose it twice.
  tables.push_back(t);
}

TEST_F(Quant, PassGateLeavesTheAnalysisAlone) {
  ASSERT_EQ(quant_start(16, 1), 0);
  // With palette_pass set and pass kind 4, the three calls report success but do nothing: the
  // count stays 16 instead of 64, the phase stays at started and the handle stays null.
  g_vid_job.palette_pass = 1;
  g_vid_job.pass_kind = 4;
  Frame f(8, 8);
  EXPECT_EQ(quant_start(64, 1), 0);
  EXPECT_EQ(g_ob_job->params->color_count, 16);
  EXPECT_EQ(quant_examine(f.get()), 0);
  EXPECT_EQ(g_quant_phase, kQuantStarted);
  Handle t = nullptr;
  EXPECT_EQ(quant_finish(&t), 0);
  EXPECT_EQ(t, nullptr);
  // Pass kind 2 lets the same analysis go on, so the examine now counts.
  g_vid_job.pass_kind = 2;
  EXPECT_EQ(quant_examine(f.get()), 0);
  EXPECT_EQ(g_quant_phase, kQuantExamined);
}

TEST_F(Quant, OperationsWithoutAStateFailInsteadOfTouchingIt) {
  quant_start(16, 1);
  quant_ob_close();
  EXPECT_EQ(g_quant_phase, kQuantIdle);
  EXPECT_EQ(g_ob_state, nullptr);
  Frame f(8, 8);
  EXPECT_NE(quant_examine(f.get()), 0);
  Handle t = nullptr;
  EXPECT_NE(quant_finish(&t), 0);
  EXPECT_EQ(t, nullptr);
  // An unknown method has its own result, exactly -1, where the checks above accept any failure.
  // The start that follows has to recover from this value.
  g_quant_method = 77;
  EXPECT_EQ(quant_examine(f.get()), -1);
  // A new start after the close is clean.
  EXPECT_EQ(quant_start(8, 1), 0);
  EXPECT_EQ(g_quant_phase, kQuantStarted);
}

// With nothing analysed there is nothing to hand out: the caller's handle stays.
TEST_F(Quant, SuspendWithoutAnAnalysisKeepsTheCallersHandle) {
  quant_start(16, 1);
  quant_ob_close();
  // The address is made up, so suspend may neither follow nor replace it; a null handle given to
  // resume counts as nothing to restore and succeeds.
  Handle h = reinterpret_cast<Handle>(0x1234);
  EXPECT_EQ(quant_suspend(&h), 0);
  EXPECT_EQ(h, reinterpret_cast<Handle>(0x1234));
  EXPECT_EQ(quant_resume(nullptr), 0);
}

TEST_F(Quant, SharedPaletteSurvivesItemClosesDuringItsStage) {
  // In stage 1 several items build one palette, so a close must leave the analysis alone. The
  // finished table has to hold the red of the item before the close and the blue of the one after
  // it.
  g_vid_job.palette_stage = 1;
  ASSERT_EQ(quant_start(16, 1), 0);
  Frame red(8, 8), blue(8, 8);
  red.fill([](int, int) { return rgb{220, 10, 10}; });
  blue.fill([](int, int) { return rgb{10, 10, 220}; });
  ASSERT_EQ(quant_examine(red.get()), 0);
  quant_ob_close();  // the first item's video closes
  ASSERT_NE(g_ob_state, nullptr);
  ASSERT_EQ(quant_examine(blue.get()), 0);
  CTabHandle t = as_ctab(finish());
  bool has_red = false, has_blue = false;
  for (int i = 0; i <= (*t)->ctSize; ++i) {
    has_red |= (*t)->ctTable[i].rgb.red >> 8 == 220;
    has_blue |= (*t)->ctTable[i].rgb.blue >> 8 == 220;
  }
  EXPECT_TRUE(has_red);
  EXPECT_TRUE(has_blue);
  // Once the stage has moved on to 2, the same close call does free the state.
  g_vid_job.palette_stage = 2;
  quant_ob_close();
  EXPECT_EQ(g_ob_state, nullptr);
}

TEST_F(Quant, StillsAreSampledDensely) {
  Frame f(40, 30);
  f.fill([](int x, int y) { return rgb{uint8_t(x * 6), uint8_t(y * 8), 0}; });
  ASSERT_EQ(quant_start(256, 1), 0);
  ASSERT_EQ(quant_examine(f.get()), 0);
  CTabHandle t = as_ctab(finish());
  // 1,200 distinct colours in one frame: far more than 256 leaves' worth sampled.
  EXPECT_EQ((*t)->ctSize, 255);
  // The expected strides are four times the pixel count over the pool size, rounded down and at
  // least 1. For 640 x 480 that is 1,228,800 / 50,000 = 24, and 12,500 pixels are the last count
  // that gives exactly 1 without being raised to it.
  EXPECT_EQ(ob_sample_stride(1200, 50000), 1);
  EXPECT_EQ(ob_sample_stride(12500, 50000), 1);
  EXPECT_EQ(ob_sample_stride(640 * 480, 50000), 24);
  EXPECT_EQ(ob_sample_stride(4096 * 4096, 50000), 1342);
}

// A movie's palette holds the colours of all its frames: 10 noisy red frames and
// then 90 noisy blue ones (each frame of thousands of distinct colours).
TEST_F(Quant, AMoviesPaletteHoldsItsLaterFramesColours) {
  // Overrides the fixture's still: a movie's stride is fixed at the start, before any frame size
  // is known. A 320 x 240 frame then gives about 229 samples and 100 frames about 22,900, which
  // fits in the pool of 50,000.
  g_vid_job.single_frame = 0;
  ASSERT_EQ(quant_start(256, 1), 0);
  EXPECT_EQ(ob_state_get()->sample_stride, 335);  // one pixel in 4096 x 4096 / 50,000
  Frame f(320, 240);
  // A fixed seed makes the noise the same in every run. The top byte is used because the low bits
  // of such a generator repeat after a short period.
  uint32_t seed = 1;
  auto noise = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return uint8_t(seed >> 24);
  };
  for (int n = 0; n < 100; ++n) {
    const bool red = n < 10;
    f.fill([&](int, int) {
      uint8_t a = uint8_t(128 + noise() / 2), b = noise() / 4, c = noise() / 4;
      return red ? rgb{a, b, c} : rgb{b, c, a};
    });
    ASSERT_EQ(quant_examine(f.get()), 0);
  }
  CTabHandle t = as_ctab(finish());
  int reds = 0, blues = 0;
  for (int i = 0; i <= (*t)->ctSize; ++i) {
    const RGBColor& c = (*t)->ctTable[i].rgb;
    // Above 0x8000 means at least 128 in 8 bits and below 0x4000 at most 63, the ranges the noise
    // fills, so an even blend of red and blue counts as neither.
    if (c.red > 0x8000 && c.blue < 0x4000) ++reds;
    if (c.blue > 0x8000 && c.red < 0x4000) ++blues;
  }
  EXPECT_GT(blues, 100) << reds << " red entries";
  EXPECT_GT(reds, 5);
}

TEST_F(Quant, AStillWithMoreColoursThanThePoolReachesItsLastRows) {
  Frame f(320, 240);  // 76,800 distinct colours, more than the 50,000-entry pool
  gradient(f);
  ASSERT_EQ(quant_start(256, 1), 0);
  ASSERT_EQ(quant_examine(f.get()), 0);
  CTabHandle t = as_ctab(finish());
  int greenest = 0;
  for (int i = 0; i <= (*t)->ctSize; ++i) {
    const RGBColor& c = (*t)->ctTable[i].rgb;
    // Entries with full red are passed over so that a white one, whose green is 255 as well,
    // cannot meet the check by itself. A green above 225 first occurs in row 212, where 212 * 255
    // / 239 = 226.
    if (c.red != 0xFFFF) greenest = std::max(greenest, c.green >> 8);
  }
  EXPECT_GT(greenest, 225);  // the bottom rows' colours are in the palette
}

TEST_F(Quant, ConsecutiveExaminesSampleDisjointPixels) {
  // Both 1000 and 16 are multiples of 4, so samples 16 apart stay in columns with the same x % 4
  // across row ends. Red thus tells the phase: pixels 0, 16, 32 have red 0 and pixels 1, 17, 33
  // have red 1.
  Frame f(1000, 200);  // stride 16
  f.fill([](int x, int y) { return rgb{uint8_t(x % 4), uint8_t(y % 4), 0}; });
  ASSERT_EQ(quant_start(16, 1), 0);
  ASSERT_EQ(ob_state_get()->sample_phase, 0);
  quant_examine(f.get());
  EXPECT_EQ(ob_state_get()->sample_stride, 16);
  EXPECT_EQ(ob_state_get()->sample_phase, 1);
  color_list got;
  ob_state_get()->histogram->get_colors(got);
  for (auto* n = got.begin(); n != got.end(); n = n->next) EXPECT_EQ(n->entry.red, 0);
  got.clear();
  quant_examine(f.get());
  // This list may hold red 1 alone, so the test relies on the first get_colors having taken its
  // colours out of the histogram.
  ob_state_get()->histogram->get_colors(got);
  for (auto* n = got.begin(); n != got.end(); n = n->next) EXPECT_EQ(n->entry.red, 1);
  got.clear();
}

// Eight colours cannot match the gradient pixel by pixel, but the error passed on to neighbours
// keeps each channel's average within 2 levels of the source.
TEST_F(Quant, ErrorDiffusionKeepsTheMeanColour) {
  Frame src(64, 48);
  gradient(src);
  ASSERT_EQ(quant_start(8, 1), 0);
  ASSERT_EQ(quant_examine(src.get()), 0);
  CTabHandle t = as_ctab(finish());
  Frame out(64, 48, 8, t);
  Rect r = gworld_get_rect(out.get());
  g_ob_job->params->diffusion_limit = 0;  // all error applied
  ASSERT_EQ(quant_dither(src.get(), out.get(), &r, t), 0);
  for (int ch = 0; ch < 3; ++ch)
    EXPECT_NEAR(mapped_mean(out, t, ch), channel_mean(src, ch), 2.0) << ch;
}

TEST_F(Quant, ErrorDiffusionTurnsGreyIntoBlackAndWhiteDots) {
  Frame src(40, 40);
  src.fill([](int x, int y) { return rgb{uint8_t(x < 20 ? 0 : 255), uint8_t(y < 20 ? 0 : 255), 0}; });
  ASSERT_EQ(quant_start(2, 1), 0);  // black and white
  ASSERT_EQ(quant_examine(src.get()), 0);
  CTabHandle t = as_ctab(finish());
  ASSERT_EQ((*t)->ctSize, 1);
  Frame grey(40, 40), out(40, 40, 8, t);
  grey.fill([](int, int) { return rgb{100, 100, 100}; });
  Rect r = gworld_get_rect(out.get());
  ASSERT_EQ(quant_dither(grey.get(), out.get(), &r, t), 0);
  // A mean of 100 from dots of 0 and 255 needs about 39% of the pixels white: 627 of the 1,600
  // give 99.9.
  EXPECT_NEAR(mapped_mean(out, t, 1), 100.0, 3.0);
  // The switch is changed on the running job and the next dither obeys it, with no new start or
  // analysis.
  g_ob_job->params->error_diffusion = 0;
  ASSERT_EQ(quant_dither(grey.get(), out.get(), &r, t), 0);
  EXPECT_EQ(mapped_mean(out, t, 1), 0.0);  // every pixel takes the nearer black
}

TEST_F(Quant, TemporalHoldKeepsStaticAreasFixed) {
  g_proc_setting.set_dither_mode(4);
  Frame a(32, 32), b(32, 32);
  gradient(a);
  gradient(b);
  // The second frame differs slightly everywhere (noise) and strongly on the right.
  b.fill([&](int x, int y) {
    rgb c = a.at(x, y);
    if (x >= 16) return rgb{0, 0, 255};
    return rgb{uint8_t(std::min(255, c.r + ((x + y) % 3))), c.g, c.b};
  });
  ASSERT_EQ(quant_start(16, 1), 0);
  ASSERT_EQ(quant_examine(a.get()), 0);
  CTabHandle t = as_ctab(finish());
  Frame out1(32, 32, 8, t), out2(32, 32, 8, t), ref(32, 32, 8, t);
  Rect r = gworld_get_rect(out1.get());
  ASSERT_EQ(quant_dither(a.get(), out1.get(), &r, t), 0);
  // The two dithers must follow each other on one job, since the hold compares a frame with the
  // one dithered before it.
  ASSERT_EQ(quant_dither(b.get(), out2.get(), &r, t), 0);
  int changed_left = 0, changed_right = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      bool d = out1.index(x, y) != out2.index(x, y);
      (x < 16 ? changed_left : changed_right) += d;
    }
  EXPECT_EQ(changed_left, 0);
  // The right half has 16 * 32 = 512 pixels; a good part of them must take new indices.
  EXPECT_GT(changed_right, 200);
  // The first frame was mapped exactly as without the hold.
  g_ob_job->params->temporal_hold = 0;
  ASSERT_EQ(quant_dither(a.get(), ref.get(), &r, t), 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(out1.index(x, y), ref.index(x, y));
}

TEST_F(Quant, HoldFollowsTheFrameSizeBeyondTheOldLimit) {
  g_proc_setting.set_dither_mode(4);
  Frame wide(4200, 2);
  wide.fill([](int x, int) { return rgb{uint8_t(x & 0xFF), 0, 0}; });
  ASSERT_EQ(quant_start(16, 1), 0);
  ASSERT_EQ(quant_examine(wide.get()), 0);
  CTabHandle t = as_ctab(finish());
  Frame out(4200, 2, 8, t);
  Rect r = gworld_get_rect(out.get());
  ASSERT_EQ(quant_dither(wide.get(), out.get(), &r, t), 0);
  // The first dither has no earlier frame to hold to; the second one also runs the comparison over
  // the full width.
  ASSERT_EQ(quant_dither(wide.get(), out.get(), &r, t), 0);
  EXPECT_EQ(ob_state_get()->hold_columns, 4200);
  // The error row keeps one value per channel for each column, so its size follows the width as
  // well.
  EXPECT_EQ(ob_state_get()->error_rows.size(), 4200u * 3);
}

TEST_F(Quant, DitherWithoutAnalysisMapsOntoTheDestinationTable) {
  std::vector<rgb> colors;
  for (int i = 0; i < 256; ++i) colors.push_back(rgb{uint8_t(i), uint8_t(i), uint8_t(i)});
  CTabHandle t = ptest::make_table(colors);
  Frame src(16, 16), out(16, 16, 8, t);
  // x * 16 + y takes each value from 0 to 255 once, so every source grey has an exact entry in the
  // table.
  src.fill([](int x, int y) { uint8_t v = uint8_t(x * 16 + y); return rgb{v, v, v}; });
  Rect r = gworld_get_rect(out.get());
  ASSERT_EQ(g_quant_phase, kQuantIdle);
  // From the idle phase and without a table, dither starts by itself and takes the destination's
  // own 256 colours, ending in the ready phase as after a finish.
  ASSERT_EQ(quant_dither(src.get(), out.get(), &r, nullptr), 0);
  EXPECT_EQ(g_quant_phase, kQuantReady);
  EXPECT_EQ(g_ob_job->params->color_count, 256);
  int exact = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      uint8_t want = uint8_t(x * 16 + y);
      const RGBColor& c = (*t)->ctTable[out.index(x, y)].rgb;
      EXPECT_NEAR(c.red >> 8, want, 8);
      exact += (c.red >> 8) == want;
    }
  EXPECT_GT(exact, 128);
  // The start of its own takes the setting's dither mode: mode 4 holds.
  quant_ob_close();
  // The close above sends the next dither through its own start again, which is where the mode is
  // read.
  g_proc_setting.set_dither_mode(4);
  ASSERT_EQ(quant_dither(src.get(), out.get(), &r, t), 0);
  EXPECT_EQ(g_ob_job->params->temporal_hold, 1);
  ptest::dispose_table(t);
}

TEST(DiffusionKernels, AccumulatorRoundingAndLimit) {
  ob_state s;
  color_entry c{100, 100, 100, 1, 1.0f};
  struct Case {
    int32_t acc, want;
  } cases[] = {{-9, 0}, {-24, -1}, {24, 2}, {7, 0}, {8, 1}};
  // The accumulator counts sixteenths and is rounded as (acc + 8) / 16, cut towards zero: 24 gives
  // 32 / 16 = 2, -24 gives -16 / 16 = -1, and -9 gives -1 / 16 = 0, where a shift would give -1. A
  // limit of 0 applies all of it.
  for (const Case& k : cases) {
    s.error_right[0] = s.error_right[1] = s.error_right[2] = k.acc;
    int32_t out[3];
    diffused_color(&s, out, c, 0);
    EXPECT_EQ(out[0], 100 + k.want) << k.acc;
  }
  s.error_right[0] = 160, s.error_right[1] = s.error_right[2] = 0;  // error 10
  int32_t out[3];
  // The limit is compared with the squared error, 10 * 10 = 100. An error that is not below it is
  // dropped whole, not cut down.
  diffused_color(&s, out, c, 100.0);  // 100 is not below the limit 100
  EXPECT_EQ(out[0], 100);
  diffused_color(&s, out, c, 100.5);
  EXPECT_EQ(out[0], 110);
}

TEST(DiffusionKernels, OneColumnFramePassesErrorTwoRowsDown) {
  ob_state s;
  s.error_rows.assign(3, 0);
  int32_t e[3] = {4, 0, 0};
  diffuse_error(&s, 0, 1, e);
  EXPECT_EQ(s.error_right[0], 0);  // cell 0 taken before this pixel's share
  // The pixel below gets five sixteenths, 4 * 5 = 20. The share for the right-hand neighbour has
  // no column to go to.
  EXPECT_EQ(s.error_rows[0], 20);
  int32_t none[3] = {0, 0, 0};
  // The waiting 20 moves to error_right after this row's pixel had its colour worked out, so it
  // first acts on the row after that, two below its origin.
  diffuse_error(&s, 0, 1, none);
  EXPECT_EQ(s.error_right[0], 20);
  EXPECT_EQ(s.error_rows[0], 0);
}

TEST(DiffusionKernels, OrderedOffsetsAndCloseness) {
  color_entry c{0, 128, 255, 1, 1.0f}, o;
  ordered_offset(&o, c, 0, 0);
  // The offset in this cell is -7: 0 stays at 0 instead of wrapping, 128 becomes 121 and 255
  // becomes 248.
  EXPECT_EQ(o.red, 0);
  EXPECT_EQ(o.green, 121);
  EXPECT_EQ(o.blue, 248);
  ordered_offset(&o, c, 3, 3);
  EXPECT_EQ(o.green, 127);
  // The pattern repeats every four pixels, so 7 and 4 become 3 and 0; the result is capped at 255.
  ordered_offset(&o, c, 7, 4);  // row 3, column 0
  EXPECT_EQ(o.blue, 255);
  int32_t a[3] = {10, 10, 10}, b[3] = {16, 18, 10};
  // The differences 6, 8 and 0 give 36 + 64 = 100 when squared, and close means strictly below the
  // limit.
  EXPECT_FALSE(color_close(a, b, 100));
  EXPECT_TRUE(color_close(a, b, 101));
}

// Failures inside the quantizer's classes come back as the entry points' status:
// a tree that runs out of nodes fails the finish (no partial palette is handed
// out), and a table the tree cannot take fails before any pixel is mapped.
TEST_F(Quant, ClassFailuresAreReturnedAsStatus) {
  Frame f(32, 32);
  gradient(f);
  ASSERT_EQ(quant_start(16, 1), 0);
  ASSERT_EQ(quant_examine(f.get()), 0);
  g_ob_state->tree->set_allocation(1);  // room for the root alone
  Handle t = nullptr;
  EXPECT_EQ(quant_finish(&t), kQuantMemErr);
  EXPECT_EQ(t, nullptr);
  EXPECT_NE(g_quant_phase, kQuantReady);

  std::vector<rgb> grey;
  for (int i = 0; i < 16; ++i) grey.push_back(rgb{uint8_t(i * 17), uint8_t(i * 17), uint8_t(i * 17)});
  CTabHandle table = ptest::make_table(grey);
  {
    // While this list holds the nodes, both calls below find the pool empty. The loop ends by the
    // exception alone.
    color_list hog;  // every colour node taken
    try {
      for (;;) hog.push_back(color_entry{});
    } catch (const std::bad_alloc&) {
    }
    EXPECT_EQ(quant_ob_provide_table(table), kQuantMemErr);
    // Without a state the dither has to start one and load the table, which fails; the null check
    // further down shows that the failed start leaves nothing behind.
    quant_ob_close();
    Frame out(32, 32, 8, table);
    // 99 marks pixels that were not written, so finding it afterwards proves that the failure came
    // before the mapping.
    std::fill_n(out.row(0), 32, uint8_t(99));
    Rect r = gworld_get_rect(out.get());
    EXPECT_EQ(quant_dither(f.get(), out.get(), &r, table), kQuantMemErr);
    EXPECT_EQ(out.index(0, 0), 99);
    EXPECT_EQ(g_ob_state, nullptr);
  }
  ptest::dispose_table(table);
}

// A suspended analysis comes back whole: frames examined before the suspend count
// in the palette of the resumed run.
TEST_F(Quant, ASuspendedAnalysisResumesWithItsColours) {
  g_vid_job.single_frame = 0;
  Frame red(64, 48), blue(64, 48);
  red.fill([](int x, int y) { return rgb{uint8_t(200 + (x + y) % 50), 10, 10}; });
  blue.fill([](int x, int y) { return rgb{10, 10, uint8_t(200 + (x * y) % 50)}; });
  ASSERT_EQ(quant_start(16, 1), 0);
  // A movie's stride of 335 takes about 9 samples from a frame of 3,072 pixels, so it needs many
  // frames to gather a few thousand.
  for (int n = 0; n < 400; ++n) ASSERT_EQ(quant_examine(red.get()), 0);
  Handle state = nullptr;
  ASSERT_EQ(quant_suspend(&state), 0);
  ASSERT_NE(state, nullptr) << "the analysis so far is handed out";
  quant_ob_close();
  quant_reset();  // as a program started again
  ASSERT_EQ(quant_resume(state), 0);
  // Disposed straight after the resume, so the resumed analysis may not lean on the caller's
  // handle.
  DisposeHandle(state);
  for (int n = 0; n < 400; ++n) ASSERT_EQ(quant_examine(blue.get()), 0);
  CTabHandle t = as_ctab(finish());
  ASSERT_NE(t, nullptr);
  int reds = 0, blues = 0;
  for (int i = 0; i <= (*t)->ctSize; ++i) {
    const RGBColor& c = (*t)->ctTable[i].rgb;
    // The analysed reds lie between 200 and 249 with blue at 10. An even blend of the two sets
    // stays below 0xB000 (176) and counts for neither.
    reds += c.red > 0xB000 && c.blue < 0x2000;
    blues += c.blue > 0xB000 && c.red < 0x2000;
  }
  EXPECT_GT(reds, 2);
  EXPECT_GT(blues, 2);
}
