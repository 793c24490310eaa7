// Deinterlace: the blend and field pins, the half-height field, and the chain's
// use of each mode.
#include <gtest/gtest.h>

#include <vector>

#include "processing/video/vid_scale.h"
#include "processing/video/video_deinterlace.h"
#include "video_chain_util.h"
#include "video_test_util.h"

using namespace vtest;

namespace {

// Checks deinterlacing on small frames whose rows carry known values, so what is read back from a
// row shows which source rows it came from. The first tests call the blend, field and half-height
// functions directly on pairs of frames. The last sends a marked current frame through
// v_deinterlace_frame and also watches whether g_vid_cur_frame then points to another frame.
class Deinterlace : public ::testing::Test {
 protected:
  void SetUp() override { job_setup(6, 6, 6, 6); }
};

// Rows marked by number: every channel 10 x (row + 1).
void mark_rows(Frame& f, int w, int h) {
  f.fill(w, h, [](int, int y) { uint8_t v = uint8_t(10 * (y + 1)); return rgb8{v, v, v}; }, 0x44);
}
// Samples column 1 alone, the same column in which the field test spoils its pixels.
std::vector<int> rows_of(const Frame& f, int h) {
  std::vector<int> v;
  for (int y = 0; y < h; ++y) v.push_back(f.pixel(1, y).g);
  return v;
}

}  // namespace

// A row gives half of itself plus a quarter of each neighbour, each term truncated separately: row
// 2 is 0 + 63 + 63 = 126, not 127. An edge row stands in for its missing neighbour, so row 5 is
// 127 + 63 + 0 = 190.
TEST_F(Deinterlace, BlendOfAlternatingRows) {
  Frame in(6, 6), out(6, 6);
  in.fill(6, 6, [](int, int y) { return y % 2 ? rgb8{255, 255, 255} : rgb8{0, 0, 0}; }, 0xFF);
  video_filter_deinterlace_blend(in.get(), out.get());
  EXPECT_EQ(rows_of(out, 6), (std::vector<int>{63, 127, 126, 127, 126, 190}));
  EXPECT_EQ(out.alpha(2, 2), 0);
}

// The first and last rows lack a neighbour to average with and must come through unchanged
// whichever field is kept, so the spoiling loop leaves them out.
TEST_F(Deinterlace, FieldMethodsKeepAndRebuildRows) {
  struct Case {
    bool keep_even;
    int height;
    std::vector<int> rows;
  } cases[] = {
      {false, 4, {10, 20, 30, 40}},  // odd field: row 2 = (20 + 40) / 2 = 30
      {true, 4, {10, 20, 30, 40}},   // even field: row 1 = (10 + 30) / 2
      {false, 5, {10, 20, 30, 40, 50}},
  };
  for (const Case& c : cases) {
    Frame in(6, c.height), out(6, c.height);
    mark_rows(in, 6, c.height);
    // Spoil the rows that are to be rebuilt, so a copy would show.
    for (int y = 1; y < c.height - 1; ++y)
      if ((y % 2 == 0) != c.keep_even) in.set(1, y, {1, 1, 1});
    video_filter_deinterlace_remove(in.get(), out.get(), c.keep_even);
    EXPECT_EQ(rows_of(out, c.height), c.rows) << c.keep_even << " " << c.height;
  }
  // Kept rows are copied alpha included; rebuilt rows get alpha 0.
  Frame in(6, 4), out(6, 4);
  mark_rows(in, 6, 4);
  video_filter_deinterlace_remove(in.get(), out.get(), false);
  EXPECT_EQ(out.alpha(0, 1), 0x44);
  EXPECT_EQ(out.alpha(0, 2), 0);
}

// Five rows give 5 / 2 = 2: the even field takes rows 0 and 2 and drops row 4, the odd field takes
// rows 1 and 3.
TEST_F(Deinterlace, HalfHeightFieldHalvesTheActiveRectangle) {
  Frame in(6, 5), out(6, 5);
  mark_rows(in, 6, 5);
  vfd_rem_half(in.get(), out.get(), true);
  EXPECT_EQ(gworld_get_height(out.get()), 2);
  EXPECT_EQ(rows_of(out, 2), (std::vector<int>{10, 30}));
  Frame odd(6, 5);
  vfd_rem_half(in.get(), odd.get(), false);
  EXPECT_EQ(rows_of(odd, 2), (std::vector<int>{20, 40}));
  EXPECT_EQ(odd.alpha(0, 0), 0x44);
}

TEST_F(Deinterlace, TheChainRunsTheModeAndSwaps) {
  // At full height row 1 reads 20 whether it is kept or rebuilt as (10 + 30) / 2, so for modes 2
  // and 3 the swap is the telling check. Halved, row 1 is source row 2 and reads 30.
  struct Case {
    uint8_t mode;
    bool halved;
    int row1;  // of the current frame after the step
    bool swapped;
  } cases[] = {{1, false, 0, true},  // the blend: checked below
               {2, false, 20, true},  {3, false, 20, true}, {3, true, 30, true},
               {4, false, 20, false}, {0, false, 20, false}};
  for (const Case& c : cases) {
    job_setup(6, 6, 6, 6);
    setting_set_enabled(3, 5, 1);
    setting_copy_to_proc();
    g_proc_setting.set_deinterlace_mode(c.mode == 4 ? 0 : c.mode);  // no reader for mode 4
    ASSERT_EQ(job_start(), 0);
    g_proc_setting.set_deinterlace_mode(c.mode);
    job_frame_begin();
    g_vid_field_halved = c.halved;
    gworld_pixels p;
    gworld_get_pixels(g_vid_cur_frame, &p);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x)
        for (int k = 1; k < 4; ++k) p.base[size_t(y) * p.row_bytes + size_t(x) * 4 + k] = uint8_t(10 * (y + 1));
    GWorldPtr before = g_vid_cur_frame;
    EXPECT_EQ(v_deinterlace_frame(), 0);
    EXPECT_EQ(g_vid_cur_frame != before, c.swapped) << int(c.mode);
    // Fetched again because the step may have made another frame current; the offset below is row
    // 1, pixel 1, green.
    gworld_get_pixels(g_vid_cur_frame, &p);
    int row1 = p.base[size_t(p.row_bytes) + 4 + 2];
    if (c.mode == 1)
      EXPECT_EQ(row1, (20 >> 1) + (10 >> 2) + (30 >> 2));
    else
      EXPECT_EQ(row1, c.row1) << int(c.mode);
    if (c.halved) EXPECT_EQ(gworld_get_height(g_vid_cur_frame), 3);
    g_vid_field_halved = 0;
    video_close();
  }
}
