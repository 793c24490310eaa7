// The Output window's geometry for window sizes, scales, sections and pass counts.
#include <gtest/gtest.h>

#include <string>

#include "win_out_fixture.h"

namespace {

using namespace win_out_test;

// Checks the window's layout arithmetic, pass labels, size commands, split percentage and playable
// formats without opening a window. Each test walks a table of hand-worked rows, rebuilds the
// engine globals through clear_state for the rows that need them, then calls one window function
// and compares its result. Since those globals are shared, a row's own values must be set after
// clear_state, which would otherwise wipe them.
struct layout_case {
  const char* what;
  bool video;
  SInt16 height, width;
  float scale;
  UInt8 show_frames, show_progress, show_rates, show_timing;
  UInt8 format;
  // Goes straight into g_media.fmt_still; the format number alone does not set it here.
  UInt8 still;
  int passes;
  // Rect order is top, left, bottom, right. A 160x120 frame gains 16 pixels in width and 48 in
  // height, so it is 176 by 168; centred in 340 pixels its left edge is (340 - 176) / 2 = 82.
  Rect frames;
  Rect progress;
  // A height of 20 is a collapsed section and 0 an absent one. An absent section still takes its
  // one-pixel gap, so rates at 143 with height 0 put timing at 144.
  SInt16 rates_top, rates_height, timing_top, timing_height;
  // True for a collapsed rates section too: it tells whether the output can have the graph, not
  // whether the graph is open.
  bool graph;
  // The progress box's width less 18, divided by the pass count and rounded down: (324 - 18) / 8
  // gives 38. It is 0 when there are no passes.
  SInt16 cell_width;
};

// Comparing rectangles as text makes a failed check print all four edges at once.
std::string rect_text(const Rect& r) {
  return std::to_string(r.top) + "," + std::to_string(r.left) + "," + std::to_string(r.bottom) + "," +
         std::to_string(r.right);
}

TEST(OutputLayout, BoxesFollowTheFrameTheSectionsAndThePasses) {
  const layout_case cases[] = {
      {"160x120, all collapsed: the frame centred in the 340-pixel minimum", true, 120, 160, 1.0f, 1, 0, 0, 0,
       1, 0, 1, {8, 82, 176, 258}, {177, 8, 227, 332}, 228, 20, 249, 20, true, 306},
      {"320x240, all expanded, two passes: 32 pixels wider than the frame", true, 240, 320, 1.0f, 1, 1, 1, 1,
       1, 0, 2, {8, 8, 296, 344}, {297, 8, 382, 344}, 383, 170, 554, 121, true, 159},
      {"640x480 at half size, RealVideo: rates without the graph", true, 480, 640, 0.5f, 1, 0, 1, 0, 2, 0, 1,
       {8, 8, 296, 344}, {297, 8, 347, 344}, 348, 55, 404, 20, false, 318},
      {"AVI with the rates expanded holds the graph", true, 120, 160, 1.0f, 1, 0, 1, 0, 9, 0, 1,
       {8, 82, 176, 258}, {177, 8, 227, 332}, 228, 170, 399, 20, true, 306},
      {"sound only: 340 wide, a title line and 16 pixels, no rates or timing", false, 0, 0, 1.0f, 1, 1, 1, 1,
       1, 0, 1, {8, 8, 56, 332}, {57, 8, 142, 332}, 143, 0, 144, 0, false, 306},
      {"still image output: no rates or timing", true, 120, 160, 1.0f, 1, 0, 1, 1, 101, 1, 1,
       {8, 82, 176, 258}, {177, 8, 227, 332}, 228, 0, 229, 0, false, 306},
      {"export component output: no rates or timing", true, 120, 160, 1.0f, 1, 1, 1, 1, 6, 0, 1,
       {8, 82, 176, 258}, {177, 8, 262, 332}, 263, 0, 264, 0, false, 306},
      {"frames box collapsed to its title line", true, 240, 320, 1.0f, 0, 0, 0, 0, 1, 0, 1,
       {8, 8, 72, 344}, {73, 8, 123, 344}, 124, 20, 145, 20, true, 318},
      {"eight passes in 340 pixels: 38-pixel cells", true, 120, 160, 1.0f, 1, 0, 0, 0, 1, 0, 8,
       {8, 82, 176, 258}, {177, 8, 227, 332}, 228, 20, 249, 20, true, 38},
      {"a job without any pass gets no cells", true, 120, 160, 1.0f, 1, 0, 0, 0, 9, 0, 0,
       {8, 82, 176, 258}, {177, 8, 227, 332}, 228, 20, 249, 20, true, 0},
  };
  for (const layout_case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_state();
    // set_display marks the job as having video even in the sound-only row, so that row relies on
    // the out_video hook returning this flag.
    g_video = c.video;
    set_display(c.height, c.width);
    set_format(c.format);
    g_media.fmt_still = c.still;
    g_prefs.out_show_frames = c.show_frames;
    g_prefs.out_show_progress = c.show_progress;
    g_prefs.out_show_rates = c.show_rates;
    g_prefs.out_show_timing = c.show_timing;
    g_process.pass_count = SInt16(c.passes);
    for (int i = 0; i < c.passes; ++i) g_process.passes[i].kind = kPassCompress;
    // Must follow clear_state, which runs win_out_init and leaves the scale at 1.
    g_win_out.display_scale = c.scale;

    win_out_layout(nullptr);
    const win_out_record& w = g_win_out;
    EXPECT_EQ(rect_text(w.frames_rect), rect_text(c.frames));
    EXPECT_EQ(rect_text(w.progress_rect), rect_text(c.progress));
    EXPECT_EQ(w.rates_rect.top, c.rates_top);
    EXPECT_EQ(w.rates_rect.bottom - w.rates_rect.top, c.rates_height);
    EXPECT_EQ(w.timing_rect.top, c.timing_top);
    EXPECT_EQ(w.timing_rect.bottom - w.timing_rect.top, c.timing_height);
    EXPECT_EQ(bool(w.graph_shown), c.graph);
    // Means the section is present, so it is expected for a collapsed one as well.
    EXPECT_EQ(bool(w.rates_shown), c.rates_height != 0);
    // The status area spans progress, rates and timing together, starting right where the frames
    // box ends.
    EXPECT_EQ(w.status_rect.top, c.frames.bottom);
    EXPECT_EQ(w.status_rect.bottom, w.timing_rect.bottom);
    EXPECT_EQ(w.status_rect.right, c.progress.right);
    // The frames button sits in the box's top-left corner, the others below their tops.
    EXPECT_EQ(rect_text(w.twist_rects[kOutTwistFrames]),
              rect_text(Rect{12, SInt16(c.frames.left + 4), 24, SInt16(c.frames.left + 15)}));
    EXPECT_EQ(rect_text(w.twist_rects[kOutTwistProgress]),
              rect_text(Rect{SInt16(c.progress.top + 3), 12, SInt16(c.progress.top + 16), 23}));
    EXPECT_EQ(w.cell_count, c.passes);
    for (int i = 0; i < c.passes; ++i) {
      // Neighbouring bars are 8 pixels apart: with two 159-pixel cells they run from 27 to 178 and
      // from 186 to 337.
      const Rect& bar = w.pass_cells[i].bar;
      EXPECT_EQ(rect_text(bar), rect_text(Rect{SInt16(c.progress.top + 4), SInt16(27 + i * c.cell_width),
                                               SInt16(c.progress.top + 14),
                                               SInt16(19 + (i + 1) * c.cell_width)}))
          << "cell " << i;
    }
  }
}

// Labels run from longest to shortest, so a layout can take one that fits. The mp3 flag renames
// two kinds: compress becomes preprocess, and the extra pass becomes the compression.
TEST(OutputLayout, EachPassKindHasItsThreeLabels) {
  struct label_case {
    SInt16 kind;
    bool mp3;
    const char* labels[3];
  };
  const label_case cases[] = {
      {kPassAudioScan, false, {"Analyze Audio", "Analyze Aud", "Anl-Aud"}},
      {kPassPalette, false, {"Analyze Palette", "Analyze Pal", "Anl-Pal"}},
      {kPassAnalysis, false, {"Analyze Video", "Analyze Vid", "Anl-Vid"}},
      {kPassCompress, false, {"Compress", "Comp", "Comp"}},
      {kPassCompress, true, {"Preprocess", "Preproc", "Pre"}},
      {kPassPost, false, {"Flatten", "Flat", "Flat"}},
      {kPassExtra, false, {"Format", "Fmt", "Fmt"}},
      {kPassExtra, true, {"Compress", "Comp", "Comp"}},
  };
  for (const label_case& c : cases) {
    const char* got[3];
    win_out_pass_labels(c.kind, c.mp3, got);
    for (int i = 0; i < 3; ++i) EXPECT_STREQ(got[i], c.labels[i]) << "kind " << c.kind << " mp3 " << c.mp3;
  }
}

TEST(OutputLayout, TheLabelOfAnMp3ExportJobSaysPreprocess) {
  clear_state();
  set_display(120, 160);
  // Only the current setting gets the format and export codes; g_proc_setting stays as clear_state
  // left it, so the label must follow g_curr_setting.
  g_curr_setting.set_output_format(6);
  g_curr_setting.set_export_subtype(FOUR_CC("Mp3 "));
  g_curr_setting.set_export_manufacturer(FOUR_CC("soun"));
  set_passes({kPassCompress, kPassExtra});
  win_out_layout(nullptr);
  // Without a port every text measures 0 pixels: the long labels fit.
  EXPECT_STREQ(g_win_out.pass_cells[0].label, "Preprocess");
  EXPECT_STREQ(g_win_out.pass_cells[1].label, "Compress");
}

TEST(OutputLayout, SizeCommandsSetTheScaleOnlyWithVideo) {
  struct scale_case {
    bool video;
    SInt16 command;
    float scale;
  };
  const scale_case cases[] = {
      {true, kOutSizeHalf, 0.5f}, {true, kOutSizeFull, 1.0f}, {true, kOutSizeDouble, 2.0f},
      {false, kOutSizeDouble, 1.0f}, {false, kOutSizeHalf, 1.0f},
  };
  for (const scale_case& c : cases) {
    clear_state();
    g_video = c.video;
    set_display(120, 160);
    win_out_sv_size(c.command);
    EXPECT_FLOAT_EQ(g_win_out.display_scale, c.scale) << "command " << c.command << " video " << c.video;
  }
  clear_state();
  // Starts from 2 so that an unknown command falling back to the default scale of 1 would be
  // noticed.
  g_win_out.display_scale = 2.0f;
  win_out_sv_size(11);  // not a size command
  EXPECT_FLOAT_EQ(g_win_out.display_scale, 2.0f);
}

// The percentage is the split's distance from the frame's left edge over its width: (170 - 90) /
// 160 gives 50. A frame without width has no such ratio, so the function returns false.
TEST(OutputWindow, SplitPercentNeedsAFrameWithWidth) {
  struct split_case {
    SInt16 split_x;
    Rect movie;
    bool stored;
    SInt16 percent;
  };
  const split_case cases[] = {
      {170, {0, 90, 120, 250}, true, 50},   // middle of a 160-pixel frame
      {90, {0, 90, 120, 250}, true, 0},
      {250, {0, 90, 120, 250}, true, 100},
      {91, {0, 90, 120, 250}, true, 1},     // 0.625 rounds to 1
      {16, {0, 170, 0, 170}, false, 0},     // sound only: the frame has no width
  };
  for (const split_case& c : cases) {
    // Lies outside 0 to 100, so a call that returns true without storing a percentage fails the
    // comparison below.
    SInt16 percent = -1;
    EXPECT_EQ(win_out_split_percent(c.split_x, c.movie, &percent), c.stored) << c.split_x;
    if (c.stored) EXPECT_EQ(percent, c.percent) << c.split_x;
  }
}

// Format 6 is decided by its export subtype and format 9 by the avi_out_playable hook; the other
// rows depend on the format number alone.
TEST(OutputWindow, PlayableOutputsByFormat) {
  struct playable_case {
    UInt8 format;
    OSType subtype;
    bool avi_playable;
    bool playable;
  };
  const playable_case cases[] = {
      {1, 0, false, true},
      {2, 0, false, false},
      {8, 0, false, false},
      {6, FOUR_CC("grex"), false, false},
      {6, FOUR_CC("MPEG"), false, true},
      {9, 0, false, false},
      {9, 0, true, true},
      {201, 0, false, true},
  };
  // Static so that the hook's lambda, which captures nothing, can read it.
  static bool avi = false;
  for (const playable_case& c : cases) {
    clear_state();
    set_format(c.format);
    g_proc_setting.set_export_subtype(c.subtype);
    avi = c.avi_playable;
    // Installed again for each row because clear_state resets the window's hooks.
    g_win_out_hooks.avi_out_playable = []() -> Boolean { return avi; };
    EXPECT_EQ(bool(win_out_output_playable()), c.playable) << int(c.format);
  }
}

}  // namespace
