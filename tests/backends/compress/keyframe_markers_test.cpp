// Key-frame markers set in the Source window reach the compressed movie: each
// marker makes its own frame a key frame, in a job of one pass or of two.
#include <gtest/gtest.h>

#include "backends/quicktime/qt_vcompress.h"
#include "compress_fixture.h"
#include "engine/markers.h"
#include "engine/media.h"
#include "engine/process.h"
#include "processing/video/video.h"
#include "platform/bytes.h"
#include "platform/toolbox/memory.h"

using namespace compress_test;

namespace {

class keyframe_markers : public job_test {
 protected:
  // Markers at source times (600 a second, 40 a frame).
  void set_markers(std::initializer_list<int32_t> times) {
    markers_dispose_keyframes();
    g_markers.kf_list = NewHandleClear(kKfrmSize);
    int32_t i = 0;
    for (int32_t t : times) bytes_put_u32le(reinterpret_cast<uint8_t*>(*g_markers.kf_list) + 4 * i++, uint32_t(t));
    g_markers.kf_count = i;
    g_markers.in_point = 0;
  }
  void TearDown() override {
    markers_dispose_keyframes();
    job_test::TearDown();
  }
  // A pass that compresses every frame without writing any, as an analysis pass does.
  void analysis_pass(const job_options& o) {
    prepare_job(home.scratch(), o);
    g_process.pass_kind = kPassAnalysis;
    ASSERT_EQ(qt_vcompress_setup(), noErr);
    for (int n = 0; g_time.out.curr_time < g_time.out.duration; ++n) {
      draw_pattern(g_vid_out_frame, n);
      g_time.out.frame_duration = 600 / kFps;
      ASSERT_EQ(qt_vcompress_sequence_frame(nullptr), noErr);
      g_time.out.curr_time += g_time.out.frame_duration;
      g_time.in.curr_time += g_time.in.frame_duration;
    }
    ASSERT_EQ(qt_vcompress_teardown(), noErr);
  }
};

// Regular key frames every 10 frames; markers on frame 10 (a regular key frame
// already) and frame 13. Frame 11 must stay a difference frame.
TEST_F(keyframe_markers, each_marker_makes_its_own_frame_a_key_frame_in_every_pass) {
  job_options o;
  o.video_codec = FOUR_CC("mp4v");
  for (int passes : {1, 2}) {
    SCOPED_TRACE(std::to_string(passes) + " passes");
    set_markers({400, 520});
    if (passes == 2) analysis_pass(o);
    const std::string path = run_job(home.scratch(), o);
    EXPECT_EQ(key_packets(path), (std::vector<int>{0, 10, 13, 23}));
  }
}

}  // namespace
