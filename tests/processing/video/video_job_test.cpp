// Frames through the whole chain as the engine drives it, from a fake source into
// a fake compressor.
#include <gtest/gtest.h>

#include <vector>

#include "processing/video/video.h"
#include "video_chain_util.h"
#include "video_test_util.h"

using namespace vtest;

namespace {

const rgb8 kInside{100, 50, 20}, kMargin{0, 0, 0};

// The source: a flat picture with a black margin of 8 pixels, frame n brighter by n.
struct fake_source {
  static inline int frames_read = 0;
  static OSErr read(GWorldPtr frame, int32_t time, int32_t* duration) {
    ++frames_read;
    gworld_pixels p;
    gworld_get_pixels(frame, &p);
    Rect src;
    vid_get_src_rect(&src);
    // The reader draws the cropped part of the source frame.
    int offset = time < 0 ? 0 : time;
    for (int y = 0; y < src.bottom; ++y)
      for (int x = 0; x < src.right; ++x) {
        int sx = x + g_crop_rect.left, sy = y + g_crop_rect.top;
        bool margin = sx < 8 || sy < 8 || sx >= 56 || sy >= 40;
        rgb8 c = margin ? kMargin : rgb8{uint8_t(kInside.r + offset), kInside.g, kInside.b};
        uint8_t* q = p.base + size_t(y) * p.row_bytes + x * 4;
        q[0] = 0, q[1] = c.r, q[2] = c.g, q[3] = c.b;
      }
    if (duration) *duration = 1;
    return 0;
  }
};

// The compressor keeps the frames it is given and "decompresses" the last one into
// the after frame.
struct fake_compressor {
  static inline std::vector<std::vector<rgb8>> frames;
  static inline int width = 0, height = 0, closes = 0;
  static inline GWorldPtr started_with = nullptr;
  static OSErr start(GWorldPtr frame) {
    started_with = frame;
    return 0;
  }
  static OSErr frame() {
    GWorldPtr f = g_vid_out_frame;
    if (!f) return -1;
    width = gworld_get_width(f);
    height = gworld_get_height(f);
    gworld_pixels p;
    gworld_get_pixels(f, &p);
    std::vector<rgb8> px;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        uint8_t* q = p.base + size_t(y) * p.row_bytes + x * 4;
        px.push_back({q[1], q[2], q[3]});
      }
    frames.push_back(px);
    if (g_vid_after_frame) video_copybits_plain(f, g_vid_after_frame);
    return 0;
  }
  static OSErr close() {
    ++closes;
    return 0;
  }
};

class Job : public ::testing::Test {
 protected:
  void SetUp() override {
    job_setup(64, 48, 24, 16);
    g_vid_job.source_window_open = 1;
    g_vid_job.item_has_setting_name = 1;
    setting_set_enabled(3, 1, 1);
    g_curr_setting.set_crop_mode(2);
    g_curr_setting.set_crop_rect(Rect{8, 8, 8, 8});  // top, left, bottom, right margins
    setting_set_enabled(4, 2, 1);
    g_curr_setting.set_adj_brightness(100);
    setting_copy_to_proc();
    g_vid_hooks.media_video_in_read_frame = fake_source::read;
    g_vid_hooks.compress_video_start = fake_compressor::start;
    g_vid_hooks.comp_video_frame = fake_compressor::frame;
    g_vid_hooks.compress_video_close = fake_compressor::close;
    fake_source::frames_read = 0;
    fake_compressor::frames.clear();
    fake_compressor::closes = 0;
  }
  void TearDown() override {
    video_close();
    vid_disp_buff(false);
    g_vid_preview_open = 0;
  }
  Reports reports;
};

}  // namespace

TEST_F(Job, FramesAreCroppedScaledAdjustedAndHandedToTheCompressor) {
  ASSERT_EQ(job_start(), 0);
  for (int n = 0; n < 3; ++n) {
    job_frame_begin();
    ASSERT_EQ(fake_source::read(g_vid_cur_frame, n, nullptr), 0);
    ASSERT_EQ(vid_process_1frame_do(), 0) << n;
    if (n == 0) {
      ASSERT_EQ(fake_compressor::start(g_vid_out_frame), 0);
    }
    ASSERT_EQ(fake_compressor::frame(), 0);
    g_vid_frame_done = 1;
  }
  ASSERT_EQ(fake_compressor::frames.size(), 3u);
  EXPECT_EQ(fake_compressor::width, 24);
  EXPECT_EQ(fake_compressor::height, 16);
  for (int n = 0; n < 3; ++n) {
    // No margin pixel reaches the output, and brightness +100 adds 64.
    rgb8 want{uint8_t(kInside.r + n + 64), uint8_t(kInside.g + 64), uint8_t(kInside.b + 64)};
    for (const rgb8& c : fake_compressor::frames[size_t(n)]) ASSERT_EQ(c, want) << "frame " << n;
  }
  EXPECT_EQ(video_close(), 0);
  EXPECT_TRUE(reports.texts.empty());
}

TEST_F(Job, OneFrameTestDrawsTheDecompressedResult) {
  g_vid_preview_open = 1;
  g_curr_setting.set_comp_mode(4);
  Frame shown(24, 16);
  EXPECT_EQ(video_test_compress(shown.get()), 0);
  EXPECT_EQ(fake_source::frames_read, 1);
  EXPECT_EQ(fake_compressor::closes, 1);
  ASSERT_EQ(fake_compressor::frames.size(), 1u);
  EXPECT_EQ(shown.pixel(5, 5), (rgb8{164, 114, 84}));
  EXPECT_EQ(g_proc_setting.comp_mode(), 3);  // the super mode is tried as fixed
  EXPECT_EQ(g_vid_state, 0);
  EXPECT_NE(g_vid_preview_frame_a, nullptr);  // kept for the preview window
}

TEST_F(Job, OneFrameTestStopsAtAFailedCompressorStart) {
  g_vid_hooks.compress_video_start = [](GWorldPtr) -> OSErr { return -8960; };
  Frame shown(24, 16);
  video_test_compress(shown.get());
  EXPECT_TRUE(fake_compressor::frames.empty());
  EXPECT_EQ(fake_compressor::closes, 1);
  EXPECT_EQ(shown.pixel(5, 5), (rgb8{255, 255, 255}));
}
