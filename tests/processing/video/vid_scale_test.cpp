/*
 * Checks the frame scalers against references: double-precision pictures judged by PSNR, and
 * integer formulas written out again here and compared byte for byte. The chain tests set up a
 * job, choose the scale method, start the job so that its tables are built, put a picture into
 * g_vid_cur_frame and run one frame, in that order. Other tests call vid_tent_rows,
 * vid_scale_setup or vid_scale_frame directly. The job, the settings, g_sine_scaler and the worker
 * count are global, so the fixture's TearDown closes the video, and tests that change the worker
 * count set it to 0 at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "../../../bench/scaler_reference.h"
#include "platform/parallel.h"
#include "processing/video/vid_scale.h"
#include "video_chain_util.h"
#include "video_test_util.h"

using namespace vtest;

namespace {

using Image = scaler_ref::image;
using scaler_ref::bilinear;
using scaler_ref::box;
using scaler_ref::lanczos;
using scaler_ref::test_picture;

double psnr(const Image& ref, GWorldPtr out) {
  gworld_pixels p;
  gworld_get_pixels(out, &p);
  return scaler_ref::psnr(ref, p.base, size_t(p.row_bytes));
}

void put(const Image& im, GWorldPtr frame) {
  gworld_pixels p;
  gworld_get_pixels(frame, &p);
  scaler_ref::to_argb(im, p.base, size_t(p.row_bytes));
}

// Runs one frame of `im` through the chain at the given method; the frame handed on.
GWorldPtr scale_through_chain(const Image& im, int w, int h, uint16_t method) {
  job_setup(im.w, im.h, w, h);
  g_proc_setting.set_scale_method(method);
  EXPECT_EQ(job_start(), 0);
  job_frame_begin();
  put(im, g_vid_cur_frame);
  EXPECT_EQ(vid_process_1frame_do(), 0);
  EXPECT_NE(g_vid_out_frame, nullptr);
  if (g_vid_out_frame) {
    EXPECT_EQ(gworld_get_width(g_vid_out_frame), w);
    EXPECT_EQ(gworld_get_height(g_vid_out_frame), h);
  }
  // The frame belongs to the chain, so callers read or copy it before they close the video or
  // start another job.
  return g_vid_out_frame;
}

class Scalers : public ::testing::Test {
 protected:
  void TearDown() override {
    video_close();
    vid_disp_buff(false);
  }
  Reports reports;
};

}  // namespace

// Each reference is computed from the same picture at the same sizes. The last case asks for the
// tent method but gets narrower, so it is held to the box reference like the system scaler.
TEST_F(Scalers, AgainstDoublePrecisionReferences) {
  struct Case {
    const char* name;
    uint16_t method;
    int sw, sh, dw, dh;
    Image (*reference)(const Image&, int, int);
    double min_psnr;
  } cases[] = {
      {"tent 2x", 2, 80, 60, 160, 120, bilinear, 48},
      {"tent 1.37x", 2, 70, 50, 96, 68, bilinear, 48},
      {"sine 2:1", 3, 160, 120, 80, 60, lanczos, 44},
      {"sine 2x", 3, 60, 40, 120, 80, lanczos, 44},
      {"sine 3:4", 3, 96, 72, 72, 54, lanczos, 44},
      {"system 2:1", 1, 160, 120, 80, 60, box, 50},
      {"system narrower by tent rule", 2, 160, 120, 80, 60, box, 50},
  };
  for (const Case& c : cases) {
    Image im = test_picture(c.sw, c.sh);
    GWorldPtr out = scale_through_chain(im, c.dw, c.dh, c.method);
    ASSERT_NE(out, nullptr) << c.name;
    double got = psnr(c.reference(im, c.dw, c.dh), out);
    EXPECT_GE(got, c.min_psnr) << c.name;
    RecordProperty(c.name, std::to_string(got));
  }
  EXPECT_TRUE(reports.texts.empty());
}

TEST_F(Scalers, SameSizeIsAStraightCopyForEveryMethod) {
  Image im = test_picture(40, 30);
  for (uint16_t method : {1, 2, 3, 7}) {
    GWorldPtr out = scale_through_chain(im, 40, 30, method);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(psnr(im, out), 99.0) << "method " << method;
  }
}

TEST_F(Scalers, TentRuleUsesTheSystemScalerUnlessWider) {
  Image im = test_picture(64, 40);
  // Copies the rows without their padding into a vector of its own, which outlives the frame when
  // the next job replaces it.
  auto pixels = [](GWorldPtr f, int w, int h) {
    gworld_pixels p;
    gworld_get_pixels(f, &p);
    std::vector<uint8_t> v;
    for (int y = 0; y < h; ++y) v.insert(v.end(), p.base + size_t(y) * p.row_bytes,
                                         p.base + size_t(y) * p.row_bytes + w * 4);
    return v;
  };
  // Narrower but taller: the system scaler, whatever the height.
  std::vector<uint8_t> system = pixels(scale_through_chain(im, 48, 80, 1), 48, 80);
  // From 64 to 48 columns is narrower, so methods 2 and 0 must give method 1's exact bytes
  // although the height doubles from 40 to 80.
  EXPECT_EQ(pixels(scale_through_chain(im, 48, 80, 2), 48, 80), system);
  EXPECT_EQ(pixels(scale_through_chain(im, 48, 80, 0), 48, 80), system);
}

// A large frame's rows are scaled in bands on several workers: every band goes on
// from where the rows before it left off, so the frame is the one-band frame.
TEST_F(Scalers, TentBandsGiveTheOneBandFrame) {
  // The first and last shapes grow wider and so use the tent rows, at ratios that can put band
  // starts between source rows. The middle one is narrower, where method 2 hands over to the
  // system scaler.
  struct Case {
    int sw, sh, dw, dh;
  } cases[] = {{700, 300, 1017, 401}, {1280, 720, 640, 480}, {333, 777, 500, 999}};
  auto pixels = [](GWorldPtr f, int w, int h) {
    gworld_pixels p;
    gworld_get_pixels(f, &p);
    std::vector<uint8_t> v;
    for (int y = 0; y < h; ++y)
      v.insert(v.end(), p.base + size_t(y) * p.row_bytes, p.base + size_t(y) * p.row_bytes + w * 4);
    return v;
  };
  for (const Case& c : cases) {
    Image im = test_picture(c.sw, c.sh);
    parallel_set_workers(1);
    std::vector<uint8_t> one = pixels(scale_through_chain(im, c.dw, c.dh, 2), c.dw, c.dh);
    video_close();
    for (int workers : {3, 8}) {
      parallel_set_workers(workers);
      EXPECT_EQ(pixels(scale_through_chain(im, c.dw, c.dh, 2), c.dw, c.dh), one)
          << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh << ", " << workers << " workers";
      video_close();
    }
  }
  parallel_set_workers(0);
}

// The tent rows against their formula written out pixel by pixel (16.16 positions,
// 14-bit fractions and weights, edges repeated), byte for byte, over shapes that
// enlarge and reduce, with values at both ends of the range.
TEST(TentRows, MatchTheFormulaByteForByte) {
  struct Shape {
    int sw, sh, dw, dh;
  } shapes[] = {{1, 1, 7, 3}, {2, 2, 5, 5}, {3, 2, 17, 5}, {80, 60, 161, 121}, {100, 10, 37, 40},
                {64, 48, 64, 48}, {9, 7, 4, 3}};
  const char* const fills[] = {"random", "white", "checks"};
  auto naive = [](const tent_job& j, int r, int c, int ch) {
    double rx = double(j.src_width) / j.dst_width, ry = double(j.src_height) / j.dst_height;
    int32_t xstep = int32_t(65536.0 * rx), ystep = int32_t(65536.0 * ry);
    // Start and step are cut to 16.16 once and then multiplied, so the cut grows with the column;
    // working out each position afresh would differ in the last bits. Doubling 8 columns gives a
    // start of -16384 and a step of 32768, so column 3 is at 81920, which is 1.25.
    int32_t x = int32_t(65536.0 * double(float((rx - 1.0) / 2.0))) + c * xstep;
    int32_t y = int32_t(65536.0 * (double(float((ry - 1.0) / 2.0)))) + r * ystep;
    // Rounding to 14 bits can reach a full 16384, as 0xFFFF + 2 shifted by 2 does, and then the
    // left or upper pixel has weight 0.
    int32_t fx = ((x & 0xFFFF) + 2) >> 2, fy = ((y & 0xFFFF) + 2) >> 2;
    auto px = [&](int col, int row) {
      col = std::clamp(col, 0, j.src_width - 1);
      row = std::clamp(row, 0, j.src_height - 1);
      return int(j.src_base[(size_t(row) * j.src_stride + size_t(col)) * 4 + ch]);
    };
    // The shift rounds down, so -16384 gives column -1 with a fraction of three quarters; px then
    // holds both -1 and 0 to column 0, which repeats the edge.
    int X = x >> 16, Y = y >> 16;
    // Each weight is rounded to 14 bits by itself before it multiplies a pixel, so the order of
    // these steps can decide the last bit.
    int32_t sum = px(X, Y) * (((16384 - fx) * (16384 - fy) + 8192) >> 14) +
                  px(X + 1, Y) * ((fx * (16384 - fy) + 8192) >> 14) +
                  px(X, Y + 1) * (((16384 - fx) * fy + 8192) >> 14) +
                  px(X + 1, Y + 1) * ((fx * fy + 8192) >> 14);
    return sum >> 14;
  };
  for (const Shape& sh : shapes)
    for (const char* fill : fills) {
      // The 0x77 filling shows pixels that vid_tent_rows leaves unwritten, and alpha bytes too,
      // since those must come out as 0.
      std::vector<uint8_t> src(size_t(sh.sw) * sh.sh * 4), dst(size_t(sh.dw) * sh.dh * 4, 0x77);
      uint32_t seed = 7;
      for (size_t i = 0; i < src.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        size_t pixel = i / 4;
        src[i] = fill[0] == 'r' ? uint8_t(seed >> 16)
                 : fill[0] == 'w' ? 255
                                  : uint8_t(((pixel % sh.sw) + (pixel / sh.sw)) % 2 ? 255 : 0);
      }
      // Strides count pixels, not bytes: naive multiplies src_stride by 4.
      tent_job job{int16_t(sh.sh), int16_t(sh.dh), int16_t(sh.sw), int16_t(sh.dw), src.data(), dst.data(),
                   sh.sw, int16_t(sh.dw), 0, int16_t(sh.dh)};
      vid_tent_rows(&job);
      int wrong = 0;
      for (int r = 0; r < sh.dh; ++r)
        for (int c = 0; c < sh.dw; ++c) {
          const uint8_t* o = &dst[(size_t(r) * sh.dw + c) * 4];
          if (o[0] != 0) ++wrong;
          for (int ch = 1; ch < 4; ++ch)
            if (o[ch] != naive(job, r, c, ch)) ++wrong;
        }
      EXPECT_EQ(wrong, 0) << sh.sw << "x" << sh.sh << " to " << sh.dw << "x" << sh.dh << ", " << fill;
    }
}

TEST_F(Scalers, TentRepeatsEdgePixelsWhenDoubling) {
  Image im = scaler_ref::blank(8, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x)
      for (int c = 0; c < 3; ++c) im.at(x, y, c) = 20 + 30 * x;
  GWorldPtr out = scale_through_chain(im, 16, 8, 2);
  ASSERT_NE(out, nullptr);
  gworld_pixels p;
  gworld_get_pixels(out, &p);
  for (int y = 0; y < 8; ++y) {
    // Output column 0 samples at -0.25 and column 15 at 7.25. Both neighbours are then the same
    // edge pixel, giving exactly 20 and 20 + 30 x 7 = 230.
    EXPECT_EQ(p.base[size_t(y) * p.row_bytes + 1], 20) << y;
    EXPECT_EQ(p.base[size_t(y) * p.row_bytes + 15 * 4 + 1], 230) << y;
  }
  // Between: output 3 samples the source at 1.25.
  EXPECT_NEAR(p.base[3 * 4 + 1], 20 + 30 * 1.25, 1);
}

// Halving stretches the kernel to 8 taps over the source; doubling needs 5 at the most. The height
// stays at 20, so the horizontal table is the one looked at here.
TEST_F(Scalers, SineTablesDropTapsOutsideAndNormalise) {
  struct Case {
    int sw, dw;
    uint32_t max_taps;
    bool exact;
  } cases[] = {{160, 80, 8, true}, {40, 80, 5, false}};
  for (const Case& c : cases) {
    job_setup(c.sw, 20, c.dw, 20);
    g_proc_setting.set_scale_method(3);
    ASSERT_EQ(job_start(), 0);
    ASSERT_TRUE(g_sine_scaler.ready);
    ASSERT_EQ(g_sine_scaler.count_h, c.dw);
    uint32_t widest = 0;
    for (int i = 0; i < c.dw; ++i) {
      const sine_entry_h& e = g_sine_scaler.table_h[i];
      widest = std::max(widest, e.taps);
      int64_t sum = 0;
      for (uint32_t t = 0; t < e.taps; ++t) sum += e.weights[t];
      // 65536 is 1.0 in 16.16. Weights that add up to less or more would darken or brighten flat
      // areas; 16 leaves room for the rounding of the single weights.
      EXPECT_NEAR(double(sum), 65536, 16) << c.sw << "->" << c.dw << " column " << i;
      // The span must lie inside the row, because a pass over the table like the one written out
      // in SinePassesMatchTheirTablesByteForByte reads first + t without holding it to the edge.
      EXPECT_GE(e.first, 0);
      EXPECT_LE(e.first + int32_t(e.taps), c.sw);
    }
    if (c.exact)
      EXPECT_EQ(widest, c.max_taps) << c.sw << "->" << c.dw;
    else
      EXPECT_LE(widest, c.max_taps) << c.sw << "->" << c.dw;
    EXPECT_LT(g_sine_scaler.table_h[0].taps, c.max_taps);  // the edge lost its outer taps
    video_close();
  }
}

// The windowed-sine passes against their tables written out pixel by pixel: the
// vertical pass into the other frame, then the horizontal one back, each 16.16 sum
// shifted down and held to 0..255. Sharp checks ring past both ends of the range.
// Large frames are shared out between workers; any count gives the same bytes.
TEST_F(Scalers, SinePassesMatchTheirTablesByteForByte) {
  struct Shape {
    int sw, sh, dw, dh;
  } shapes[] = {{160, 120, 80, 60}, {60, 40, 120, 80}, {97, 71, 72, 54}, {640, 480, 352, 264},
                {333, 250, 700, 500}};
  auto checks = [](int w, int h) {
    Image im = scaler_ref::blank(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) im.at(x, y, c) = ((x / (c + 1) + y) % 2) ? 255 : 0;
    return im;
  };
  // 0xFF0000 is 255 in 16.16. Without the limits a sum of 0x1000000 would shift to 256 and wrap to
  // 0 in a byte, and a small negative sum would wrap to 255.
  auto clamp16 = [](int64_t sum) { return sum < 0 ? 0 : sum > 0xFF0000 ? 255 : int(sum >> 16); };
  for (const Shape& sh : shapes)
    for (bool sharp : {false, true})
      for (int workers : {1, 3}) {
        parallel_set_workers(workers);
        job_setup(sh.sw, sh.sh, sh.dw, sh.dh);
        g_proc_setting.set_scale_method(3);
        ASSERT_EQ(job_start(), 0);
        ASSERT_TRUE(g_sine_scaler.ready);
        job_frame_begin();
        put(sharp ? checks(sh.sw, sh.sh) : test_picture(sh.sw, sh.sh), g_vid_cur_frame);
        gworld_pixels in;
        ASSERT_TRUE(gworld_get_pixels(g_vid_cur_frame, &in));
        // The scaler writes its result back into g_vid_cur_frame, so the source has to be copied
        // first.
        const std::vector<uint8_t> src(in.base, in.base + size_t(in.row_bytes) * size_t(sh.sh));
        const sine_scaler& st = g_sine_scaler;
        std::vector<uint8_t> mid(size_t(st.count_v) * size_t(st.src_width) * 4);
        for (int k = 0; k < st.count_v; ++k)
          for (int x = 0; x < st.src_width; ++x)
            for (int ch = 0; ch < 4; ++ch) {
              int64_t sum = 0;
              for (uint32_t t = 0; t < st.table_v[k].taps; ++t)
                sum += int64_t(st.table_v[k].weights[t]) *
                       src[(size_t(st.table_v[k].offsets[t]) + size_t(x)) * 4 + size_t(ch)];
              // The first pass is cut and held to a byte before the second reads it. Carrying full
              // precision across, or running the passes the other way round, could give different
              // bytes.
              mid[(size_t(k) * size_t(st.src_width) + size_t(x)) * 4 + size_t(ch)] = uint8_t(clamp16(sum));
            }
        ASSERT_EQ(vid_scale_frame(g_vid_cur_frame, g_vid_other_frame), 0);
        gworld_pixels out;
        ASSERT_TRUE(gworld_get_pixels(g_vid_cur_frame, &out));
        int wrong = 0;
        for (int y = 0; y < sh.dh; ++y)
          for (int i = 0; i < sh.dw; ++i)
            for (int ch = 0; ch < 4; ++ch) {
              const sine_entry_h& e = st.table_h[i];
              int64_t sum = 0;
              for (uint32_t t = 0; t < e.taps; ++t)
                sum += int64_t(e.weights[t]) *
                       mid[(size_t(y) * size_t(st.src_width) + size_t(e.first) + t) * 4 + size_t(ch)];
              if (out.base[size_t(y) * size_t(out.row_bytes) + size_t(i) * 4 + size_t(ch)] != clamp16(sum))
                ++wrong;
            }
        EXPECT_EQ(wrong, 0) << sh.sw << "x" << sh.sh << " to " << sh.dw << "x" << sh.dh
                            << (sharp ? ", checks" : ", waves") << ", " << workers << " workers";
        video_close();
      }
  parallel_set_workers(0);
}

TEST_F(Scalers, HalvedFieldBuildsTheVerticalTableForHalfTheHeight) {
  job_setup(64, 48, 32, 24);
  g_proc_setting.set_scale_method(3);
  g_proc_setting.set_deinterlace_mode(2);
  setting_set_enabled(3, 5, 1);
  // This test does the setup steps itself instead of calling job_start, so that vid_scale_setup
  // can be called twice with different settings.
  g_vid_job.video_active = 1;
  vid_update_crop_rect();
  ASSERT_EQ(vid_alloc_buffers(), 0);
  Rect out{0, 0, 24, 32};
  ASSERT_EQ(vid_scale_setup(g_vid_cur_frame, &out), 0);
  EXPECT_EQ(g_vid_field_halved, 1);
  // With one field dropped, 48 rows become 24 as vertical input; the mask below brings the second
  // setup back to 48.
  EXPECT_EQ(g_sine_scaler.src_height, 24);
  setting_set_enabled(3, 10, 1);  // a static mask keeps both fields
  ASSERT_EQ(vid_scale_setup(g_vid_cur_frame, &out), 0);
  EXPECT_EQ(g_vid_field_halved, 0);
  EXPECT_EQ(g_sine_scaler.src_height, 48);
  vscle_sin_cleanV();
  EXPECT_FALSE(g_sine_scaler.ready);
}

TEST_F(Scalers, VideoOffDoesNothing) {
  job_setup(64, 48, 32, 24);
  g_proc_setting.set_scale_method(3);
  g_vid_job.video_active = 0;
  video_scale_init();
  Rect out{0, 0, 24, 32};
  // Null frames are accepted here because the inactive video is noticed before any frame is used.
  EXPECT_EQ(vid_scale_setup(nullptr, &out), 0);
  EXPECT_FALSE(g_sine_scaler.ready);
  EXPECT_EQ(vid_scale_frame(nullptr, nullptr), 0);
  EXPECT_EQ(vid_scale_close(), 0);
}

TEST_F(Scalers, AFailedScaleIsReportedOnceAndFailsTheFrame) {
  Image im = test_picture(64, 48);
  job_setup(64, 48, 32, 24);
  g_proc_setting.set_scale_method(3);
  ASSERT_EQ(job_start(), 0);
  vscle_sin_cleanV();  // the tables are gone: the scaler cannot run
  job_frame_begin();
  put(im, g_vid_cur_frame);
  // This status tells callers that the message is already out; the count of one below checks that
  // no second report follows.
  EXPECT_EQ(vid_process_1frame_do(), kErrAlreadyReported);
  EXPECT_EQ(g_vid_out_frame, nullptr);
  ASSERT_EQ(reports.texts.size(), 1u);
  EXPECT_NE(reports.texts[0].find("scale"), std::string::npos) << reports.texts[0];
}
