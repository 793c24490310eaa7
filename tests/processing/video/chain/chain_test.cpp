// The frame chain's order and hand-offs, with spies in place of the filters that
// live in other modules (their stand-ins are weak, so these definitions win).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../video_chain_util.h"
#include "../video_test_util.h"
#include "platform/toolbox/macerrors.h"
#include "processing/video/video_adjust.h"
#include "processing/video/video_filters.h"
#include "settings/setting_pack.h"
#include "shell/stubs.h"

using namespace vtest;

namespace {

// One filter call as its spy saw it. The tag read from the frame names the stage that wrote it
// last, so the log shows both the order and whether each stage got the previous result.
struct call {
  std::string name;
  int seen;   // red of pixel (0, 0) of the frame the filter was given
  int width;  // active width of that frame
};
std::vector<call> g_calls;
bool g_mask_active = false;
// What the dither spy returns; a test sets an error here to make the hand-off fail.
OSErr g_dither_result = noErr;

// In a 32-bit frame the bytes of a pixel are unused, red, green, blue, so byte 1 is the red of the
// first pixel. At other depths this byte is no tag.
int tag_of(GWorldPtr f) {
  gworld_pixels p;
  gworld_get_pixels(f, &p);
  return p.base[1];
}
void tag(GWorldPtr f, int value) {
  gworld_pixels p;
  gworld_get_pixels(f, &p);
  p.base[1] = uint8_t(value);
}
// Must run before the spy writes its own tag: several spies work in place, and the log would
// otherwise show their own mark as the input.
void record(const char* name, GWorldPtr f) {
  g_calls.push_back({name, tag_of(f), gworld_get_width(f)});
}

std::vector<std::string> names() {
  std::vector<std::string> v;
  for (const call& c : g_calls) v.push_back(c.name);
  return v;
}

}  // namespace

// Spies: each marks what it produces with its own tag.
int16_t video_fdom_start(GWorldPtr) { return 0; }
void video_fdom_free() {}
// Works in place on the current frame. The spy checks the setting itself, so with the filter off
// it leaves no entry in the log.
int16_t video_fdom() {
  if (!setting_enabled(3, 13)) return 0;
  record("fdom", g_vid_cur_frame);
  tag(g_vid_cur_frame, 11);
  return 0;
}
bool video_fdom_active() { return setting_enabled(3, 13); }
bool video_deinterlace_active() { return setting_enabled(3, 5); }
int16_t video_deinterlace_start() { return 0; }
int16_t video_deinterlace_close() { return 0; }
// Writes its result into the other frame and then swaps, which makes that result the current
// frame. Without the swap the next filter would still read tag 11.
int16_t v_deinterlace_frame() {
  if (!setting_enabled(3, 5)) return 0;
  record("deinterlace", g_vid_cur_frame);
  tag(g_vid_other_frame, 12);
  vid_swap_frames();
  return 0;
}
bool video_theads_active() { return g_mask_active; }
int16_t video_theads_setup() { return 0; }
// The result goes to the destination and the source keeps its tag, so the chain itself has to
// carry on from the destination.
int16_t video_theads_apply_mask(GWorldPtr frame, GWorldPtr destination) {
  record("mask", frame);
  tag(destination, 13);
  return 0;
}
int16_t video_filter_blur(GWorldPtr s, GWorldPtr d) {
  record("blur", s);
  tag(d, 14);
  return 0;
}
int16_t vidblur_good_extreme(GWorldPtr s, GWorldPtr d) {
  record("blur3", s);
  tag(d, 15);
  return 0;
}
// Unlike the other two blurs, this one leaves its result in the source frame. A chain that moved
// on to the destination after it would lose tag 18.
int16_t gaussian(GWorldPtr s, GWorldPtr) {
  record("gaussian", s);
  tag(s, 18);
  return 0;
}
// In place as well: the tag goes into the source, and the second frame is ignored.
int16_t unsharp(GWorldPtr s, GWorldPtr) {
  record("unsharp", s);
  tag(s, 16);
  return 0;
}
int16_t video_fade_frame(GWorldPtr f) {
  record("fade", f);
  tag(f, 17);
  return 0;
}
// The fade's flags for the high-quality frames, which the QuickTime output sets:
// defined here with the fade replaced, so its real module stays out.
uint8_t g_vfade_hq_first_frame = 0;
uint8_t g_vfade_hq_last_frame = 0;
bool (*g_vfade_export_is_mpeg)(const setting_record* setting) = nullptr;
// The whole quantizer front is replaced, so its real module is not linked in.
OSErr quant_reset() { return 0; }
OSErr quant_ob_close() { return 0; }
OSErr quant_start(SInt16, SInt16) { return 0; }
OSErr quant_suspend(Handle*) { return 0; }
OSErr quant_resume(Handle) { return 0; }
// Reads the frame and leaves no tag, since analysis does not alter the picture.
OSErr quant_examine(GWorldPtr f) {
  record("examine", f);
  return 0;
}
OSErr quant_finish(Handle* table) {
  // A finish has no frame, so tag and width are logged as 0.
  g_calls.push_back({"finish", 0, 0});
  *table = reinterpret_cast<Handle>(GetCTable(8));
  return 0;
}
// Logs its source and writes no pixels; the destination's content therefore means nothing in tests
// that come through here.
OSErr quant_dither(GWorldPtr s, GWorldPtr, const Rect*, CTabHandle) {
  record("dither", s);
  return g_dither_result;
}

namespace {

// Fixture for runs of the chain on a 32 x 24 picture. Each test changes settings, calls job_start
// and then run_frame, and reads the spies' log and g_vid_out_frame. Tests that start several jobs
// close each one themselves.
class Chain : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_mask_active = false;
    g_dither_result = noErr;
    job_setup(32, 24, 32, 24);
  }
  void TearDown() override {
    video_close();
    vid_disp_buff(false);
    // Frees a table left from the case, such as the one the finish spy supplies, and clears the
    // pointer so that the next case does not free it again.
    if (g_setting_ctab) DisposeCTable(reinterpret_cast<CTabHandle>(g_setting_ctab));
    g_setting_ctab = nullptr;
  }
  // One frame of grey with tag 1 at (0, 0).
  int16_t run_frame() {
    job_frame_begin();
    // Both work frames get the grey, so a filter that reads the wrong one finds red 100 at the
    // corner instead of a tag.
    for (GWorldPtr f : {g_vid_work_a, g_vid_work_b}) {
      gworld_pixels p;
      gworld_get_pixels(f, &p);
      for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) {
          uint8_t* q = p.base + size_t(y) * p.row_bytes + x * 4;
          q[0] = 0, q[1] = q[2] = q[3] = 100;
        }
    }
    // Comes after the fill, which would overwrite the tag with 100. It goes into the current frame
    // alone, the one the chain has to start from.
    tag(g_vid_cur_frame, 1);
    return vid_process_1frame_do();
  }
  Reports reports;
};

}  // namespace

TEST_F(Chain, FiltersRunInOrderEachOnThePreviousResult) {
  // The pairs switch on fdom, deinterlace, blur, unsharp and fade; the mask has a flag of its own.
  // All of it is set before job_start.
  for (auto [g, p] : {std::pair{3, 13}, {3, 5}, {3, 6}, {3, 7}, {9, 1}}) setting_set_enabled(g, p, 1);
  g_mask_active = true;
  g_proc_setting.set_deinterlace_mode(1);
  g_proc_setting.set_blur_kind(1);
  ASSERT_EQ(job_start(), 0);
  ASSERT_EQ(run_frame(), 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"fdom", "deinterlace", "mask", "blur", "unsharp",
                                               "fade"}));
  std::vector<int> seen;
  for (const call& c : g_calls) seen.push_back(c.seen);
  // Each value is the mark of the stage before: 1 from the raw frame, 11 from fdom, 12 from
  // deinterlace, 13 from the mask, 14 from the blur and 16 from unsharp. The fade's own 17 shows
  // up in the output frame.
  EXPECT_EQ(seen, (std::vector<int>{1, 11, 12, 13, 14, 16}));
  EXPECT_EQ(g_vid_out_frame, g_vid_cur_frame);
  EXPECT_EQ(tag_of(g_vid_out_frame), 17);
  EXPECT_TRUE(reports.texts.empty());
}

// Kind 4 leaves its result in the source frame while 3 and 2 write to the other one, so the chain
// has to follow each to where its result lies. Kind 5 runs no blur, and the raw tag 1 comes
// through.
TEST_F(Chain, BlurKindsAndWhereTheirResultLands) {
  struct Case {
    int16_t kind;
    const char* name;  // null: no blur
    int tag;
  } cases[] = {{4, "gaussian", 18}, {3, "blur3", 15}, {2, "blur", 14}, {5, nullptr, 1}};
  setting_set_enabled(3, 6, 1);
  for (const Case& c : cases) {
    g_calls.clear();
    g_proc_setting.set_blur_kind(c.kind);
    ASSERT_EQ(job_start(), 0);
    ASSERT_EQ(run_frame(), 0);
    if (c.name) {
      ASSERT_EQ(names(), std::vector<std::string>{c.name});
    } else {
      EXPECT_TRUE(g_calls.empty());
      // Nothing ran and the size stays: the picture is handed on where it was read.
      EXPECT_EQ(g_vid_out_frame, g_vid_work_a);
    }
    EXPECT_EQ(tag_of(g_vid_out_frame), c.tag) << c.kind;
    // Each round closes its job so that the next job_start begins with the new kind.
    video_close();
  }
}

TEST_F(Chain, ScalingSitsBetweenBlurAndUnsharp) {
  // Sets the job up again with an output of half the size, in place of the fixture's equal sizes.
  job_setup(32, 24, 16, 12);
  setting_set_enabled(3, 6, 1);
  setting_set_enabled(3, 7, 1);
  g_proc_setting.set_blur_kind(1);
  g_proc_setting.set_scale_method(1);
  ASSERT_EQ(job_start(), 0);
  ASSERT_EQ(run_frame(), 0);
  ASSERT_EQ(g_calls.size(), 2u);
  // The blur still sees the full width of 32 and unsharp the scaled 16, which places the scaler
  // between them.
  EXPECT_EQ(g_calls[0].width, 32);
  EXPECT_EQ(g_calls[1].width, 16);
  EXPECT_EQ(gworld_get_width(g_vid_out_frame), 16);
  EXPECT_EQ(gworld_get_height(g_vid_out_frame), 12);
}

TEST_F(Chain, NoiseReductionRepeatIsKeptWithinRange) {
  setting_set_enabled(3, 9, 1);
  g_proc_setting.set_nr_mode(2);
  // Both values lie outside the range and fall back to 1; 100 is not cut to the highest repeat
  // allowed. The corrected value is written back to the setting, where the check reads it.
  for (uint8_t repeat : {0, 100}) {
    g_proc_setting.set_nr_repeat(repeat);
    ASSERT_EQ(job_start(), 0);
    ASSERT_EQ(run_frame(), 0);
    EXPECT_EQ(g_proc_setting.nr_repeat(), 1) << int(repeat);
    video_close();
  }
  // Three passes over a lone bright pixel pull it further each time.
  g_proc_setting.set_nr_kind(4);
  g_proc_setting.set_nr_threshold_low(100);
  std::vector<int> centre;
  for (uint8_t repeat : {1, 3}) {
    g_proc_setting.set_nr_repeat(repeat);
    ASSERT_EQ(job_start(), 0);
    job_frame_begin();
    gworld_pixels p;
    gworld_get_pixels(g_vid_cur_frame, &p);
    // Offset 2 is the green byte, the only channel this case sets and reads.
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 32; ++x) p.base[size_t(y) * p.row_bytes + x * 4 + 2] = 100;
    p.base[size_t(10) * p.row_bytes + 10 * 4 + 2] = 200;
    ASSERT_EQ(vid_process_1frame_do(), 0);
    gworld_get_pixels(g_vid_out_frame, &p);
    centre.push_back(p.base[size_t(10) * p.row_bytes + 10 * 4 + 2]);
    video_close();
  }
  // One pass weighs the pixel as a quarter against three quarters of its surroundings: (300 + 200)
  // / 4 = 125. Three passes must bring it nearer to the 100 around it.
  EXPECT_EQ(centre[0], (3 * 100 + 200) / 4);
  EXPECT_LT(centre[1], centre[0]);
}

// At the same size the scaler leaves the picture where it is: the passes before
// and after it each take the one before's result, as the filter run by hand on
// frames of its own gives them, whichever work frame each pass lands in.
TEST_F(Chain, NoiseReductionAroundTheSameSizeScalerTakesEachResultInTurn) {
  setting_set_enabled(3, 9, 1);
  g_proc_setting.set_nr_kind(9);
  g_proc_setting.set_nr_threshold_low(60);
  // The seed starts afresh in each call, so the frame filtered by hand and the one given to the
  // chain hold the same picture.
  auto picture = [](GWorldPtr f) {
    gworld_pixels p;
    gworld_get_pixels(f, &p);
    uint32_t seed = 99;
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 32; ++x) {
        uint8_t* q = p.base + size_t(y) * p.row_bytes + x * 4;
        seed = seed * 1103515245u + 12345u;
        q[0] = 0, q[1] = uint8_t(100 + (seed >> 16) % 40), q[2] = uint8_t(x * 8), q[3] = 50;
      }
  };
  auto rows = [](GWorldPtr f) {
    gworld_pixels p;
    gworld_get_pixels(f, &p);
    std::vector<uint8_t> v;
    // Copies the 128 bytes of pixels in a row and leaves out any padding, so frames with different
    // row lengths can be compared.
    for (int y = 0; y < 24; ++y) v.insert(v.end(), p.base + size_t(y) * p.row_bytes, p.base + size_t(y) * p.row_bytes + 32 * 4);
    return v;
  };
  // Mode 2 runs the filter repeat times and mode 3 once more than that, on the two sides of the
  // scaler: repeat 2 gives 1 + 2 = 3 passes.
  struct Case {
    uint8_t mode, repeat;
    int passes;
  } cases[] = {{1, 1, 1}, {2, 1, 1}, {2, 2, 2}, {3, 1, 2}, {3, 2, 3}};
  for (const Case& c : cases) {
    g_proc_setting.set_nr_mode(c.mode);
    g_proc_setting.set_nr_repeat(c.repeat);
    // By hand: the filter between two frames of its own, once per pass; every
    // pass changes the picture, so a pass that took a stale frame shows.
    Frame a(32, 24), b(32, 24);
    picture(a.get());
    GWorldPtr from = a.get(), to = b.get();
    std::vector<uint8_t> before = rows(from);
    for (int i = 0; i < c.passes; ++i) {
      ASSERT_EQ(vid_fil_nr_adapt(from, to, 0), 0);
      ASSERT_NE(rows(to), before) << "pass " << i;
      before = rows(to);
      // After the swap the newest result is in from, which is why the expected rows are read there
      // once the loop is done.
      std::swap(from, to);
    }
    const std::vector<uint8_t> want = rows(from);
    ASSERT_EQ(job_start(), 0);
    job_frame_begin();
    picture(g_vid_cur_frame);
    ASSERT_EQ(vid_process_1frame_do(), 0);
    EXPECT_EQ(rows(g_vid_out_frame), want) << "mode " << int(c.mode) << ", repeat " << int(c.repeat);
    EXPECT_EQ(gworld_get_width(g_vid_out_frame), 32);
    video_close();
  }
}

TEST_F(Chain, HandOffTakesTheDitherFrameOutsideThePalettePass) {
  g_proc_setting.set_video_depth(16);
  ASSERT_EQ(job_start(), 0);
  ASSERT_NE(g_vid_dither_frame, nullptr);
  EXPECT_EQ(GetPixDepth(GetGWorldPixMap(g_vid_dither_frame)), 16);
  ASSERT_EQ(run_frame(), 0);
  EXPECT_EQ(g_vid_out_frame, g_vid_dither_frame);
  // The finished 32-bit frame is handed on instead of the 16-bit copy in pass kind 2, and likewise
  // below in kind 4 while palette_stage is 1.
  g_vid_job.pass_kind = 2;
  ASSERT_EQ(run_frame(), 0);
  EXPECT_EQ(g_vid_out_frame, g_vid_cur_frame);
  g_vid_job.pass_kind = 4;
  g_vid_job.palette_stage = 1;
  ASSERT_EQ(run_frame(), 0);
  EXPECT_EQ(g_vid_out_frame, g_vid_cur_frame);
}

TEST_F(Chain, DitherModesChooseTheCopy) {
  // A gradient that 16 bits cannot hold, so dithered and plain copies differ.
  auto picture = [](GWorldPtr f) {
    gworld_pixels p;
    gworld_get_pixels(f, &p);
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 32; ++x) {
        uint8_t* q = p.base + size_t(y) * p.row_bytes + x * 4;
        q[0] = 0, q[1] = uint8_t(x * 3 + 1), q[2] = uint8_t(y * 5 + 2), q[3] = 77;
      }
  };
  auto bytes = [](GWorldPtr f) {
    gworld_pixels p;
    gworld_get_pixels(f, &p);
    return std::vector<uint8_t>(p.base, p.base + size_t(p.row_bytes) * 24);
  };
  Frame src(32, 24), plain(32, 24, 16), dithered(32, 24, 16);
  picture(src.get());
  // The two copy routines supply the reference pictures for the same source and depth.
  video_copybits_plain(src.get(), plain.get());
  video_copybits_same_rect(src.get(), dithered.get());
  // If both copies were equal, the comparison below could not tell which routine the chain had
  // used.
  ASSERT_NE(bytes(plain.get()), bytes(dithered.get()));
  // Mode 3 must give the plain copy and mode 2 the dithered one, byte for byte.
  for (auto [mode, want] : {std::pair{uint8_t(3), &plain}, {uint8_t(2), &dithered}}) {
    g_proc_setting.set_video_depth(16);
    g_proc_setting.set_dither_mode(mode);
    ASSERT_EQ(job_start(), 0);
    job_frame_begin();
    picture(g_vid_cur_frame);
    ASSERT_EQ(vid_process_1frame_do(), 0);
    EXPECT_EQ(bytes(g_vid_out_frame), bytes(want->get())) << "dither mode " << int(mode);
    video_close();
  }
}

TEST_F(Chain, AFailedHandOffHandsNothingOn) {
  g_proc_setting.set_video_depth(8);
  g_proc_setting.set_palette_mode(4);
  g_proc_setting.set_dither_mode(2);
  setting_set_enabled(3, 12, 1);
  ASSERT_EQ(job_start(), 0);
  ASSERT_EQ(run_frame(), 0);
  EXPECT_EQ(g_vid_out_frame, g_vid_dither_frame);
  // The failure comes on the second frame, when the output pointer still names the first frame's
  // result. It must become null so that an old picture is not taken for the new one.
  g_dither_result = memFullErr;
  EXPECT_EQ(run_frame(), memFullErr);
  EXPECT_EQ(g_vid_out_frame, nullptr);
}

TEST_F(Chain, PaletteAnalysisByPass) {
  g_proc_setting.set_video_depth(8);
  g_proc_setting.set_palette_mode(4);
  setting_set_enabled(3, 12, 1);
  // Frames are examined in pass kind 2 at stage 0. Kind 4 skips the analysis, and so does kind 2
  // once the stage is 2.
  struct Case {
    int16_t pass_kind;
    uint8_t stage;
    bool examined;
  } cases[] = {{2, 0, true}, {4, 0, false}, {2, 2, false}};
  for (const Case& c : cases) {
    ASSERT_EQ(job_start(), 0);
    EXPECT_EQ(g_vid_job.palette_pass, 1);  // depth 8 and an own palette: a pass of its own
    // Cleared after job_start so that the log holds just this frame's calls; an examine has to be
    // the first of them.
    g_calls.clear();
    g_vid_job.pass_kind = c.pass_kind;
    g_vid_job.palette_stage = c.stage;
    ASSERT_EQ(run_frame(), 0);
    bool examined = !g_calls.empty() && g_calls[0].name == "examine";
    EXPECT_EQ(examined, c.examined) << c.pass_kind << "/" << int(c.stage);
    // Put back before the next round, whose job_start would otherwise meet the stage of this one.
    g_vid_job.palette_stage = 0;
    video_close();
  }
}

TEST_F(Chain, SingleFrameMakesTheDitherFrameAgainWithThePalette) {
  g_proc_setting.set_video_depth(4);
  g_proc_setting.set_palette_mode(4);
  setting_set_enabled(3, 12, 1);
  // A single frame has no separate palette pass, so the analysis, the finish and the dither all
  // happen within one call for the frame.
  g_vid_job.single_frame = 1;
  ASSERT_EQ(job_start(), 0);
  EXPECT_EQ(g_vid_job.palette_pass, 0);
  // The frame starts at the 4 bits of the setting. The finish spy then supplies the 8-bit system
  // table, and the check after the run wants the frame made again at 8 bits.
  ASSERT_EQ(GetPixDepth(GetGWorldPixMap(g_vid_dither_frame)), 4);
  ASSERT_EQ(run_frame(), 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"examine", "finish", "dither"}));
  ASSERT_NE(g_vid_dither_frame, nullptr);
  EXPECT_EQ(GetPixDepth(GetGWorldPixMap(g_vid_dither_frame)), 8);
  EXPECT_EQ(g_vid_out_frame, g_vid_dither_frame);
}

namespace {
// The hooks below capture nothing, so they log into a variable that outlives the test body.
std::vector<int> g_rendered;
}

TEST_F(Chain, EffectSlotsRunInTurnFromThePreviousResult) {
  setting_set_enabled(4, 8, 1);
  for (int slot = 0; slot < 3; ++slot) g_proc_setting.set_effect_slot_on(slot, 1);
  g_proc_setting.set_effect_slot_mode(0, 1);
  g_proc_setting.set_effect_slot_mode(1, 2);  // an effects track: not per frame
  g_proc_setting.set_effect_slot_mode(2, 1);
  g_rendered.clear();
  g_vid_hooks.qt_effects_slot_has_effect = [](int) { return true; };
  g_vid_hooks.qt_effects_render_frame = [](int32_t, int32_t, int slot) {
    g_rendered.push_back(slot);
    // The effect: its source brightened by 10 into its destination.
    gworld_pixels a, b;
    gworld_get_pixels(g_vid_extra_frame_a, &a);
    gworld_get_pixels(g_vid_extra_frame_b, &b);
    b.base[1] = uint8_t(a.base[1] + 10);
  };
  ASSERT_EQ(job_start(), 0);
  ASSERT_NE(g_vid_extra_frame_a, nullptr);
  ASSERT_EQ(run_frame(), 0);
  EXPECT_EQ(g_rendered, (std::vector<int>{0, 2}));
  // The raw tag 1 becomes 11 in slot 0 and 21 in slot 2. An effect that read the raw frame again
  // would end at 11.
  EXPECT_EQ(tag_of(g_vid_out_frame), 21);
}

// An effect's time is the share of the source done, of 100; the one-frame Dynamic
// Preview renders every effect at time 0.
TEST_F(Chain, EffectsRenderAtTheShareOfTheSourceDoneAndAtZeroInThePreview) {
  // The source lasts 1200 / 600 = 2 seconds. Output time 15 is half a second, a quarter of it, so
  // 25; 59 is 1.967 seconds, 98.3 of 100, cut to 98. With single_frame set the time is 0 whatever
  // the position.
  struct Case {
    uint8_t single_frame;
    uint32_t out_time;  // of 30 a second, in a source of 2 s at 600
    int32_t time;
  } cases[] = {{0, 0, 0}, {0, 15, 25}, {0, 59, 98}, {1, 15, 0}, {1, 59, 0}};
  static std::vector<std::pair<int32_t, int32_t>> times;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.single_frame) + "/" + std::to_string(c.out_time));
    setting_set_enabled(4, 8, 1);
    g_proc_setting.set_effect_slot_on(0, 1);
    g_proc_setting.set_effect_slot_mode(0, 1);
    g_vid_hooks.qt_effects_slot_has_effect = [](int slot) { return slot == 0; };
    g_vid_hooks.qt_effects_render_frame = [](int32_t time, int32_t scale, int) { times.push_back({time, scale}); };
    times.clear();
    ASSERT_EQ(job_start(), 0);
    // These fields are set after job_start so that they are the values in force when the frame
    // runs.
    g_vid_job.single_frame = c.single_frame;
    g_vid_job.in_timescale = 600;
    g_vid_job.movie_in_duration = 1200;
    g_vid_job.out_timescale = 30;
    g_vid_job.out_curr_time = c.out_time;
    ASSERT_EQ(run_frame(), 0);
    // Slot 0 alone has an effect, so there is exactly one call, and the scale passed along with
    // the time is 100.
    EXPECT_EQ(times, (std::vector<std::pair<int32_t, int32_t>>{{c.time, 100}}));
    video_close();
  }
}
