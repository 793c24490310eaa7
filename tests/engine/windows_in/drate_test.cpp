// The data-rate graph: its scale and labels, its columns, and its bars against
// the per-frame sizes ffprobe reports for a real movie.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "backends/quicktime/qt_analysis.h"
#include "engine/windows/drate.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "platform/quicktime/movies.h"
#include "processing/video/gworld.h"
#include "support/qt_app.h"
#include "support/test_env.h"

namespace {

// A maximum in bytes per second with the step and labels expected for it. The unit stands on the
// zero label alone and counts in thousands: for 184320 the steps of 50000 fit three times, giving
// 50, 100 and 150 below the maximum.
struct scale_case {
  SInt32 maximum;
  SInt32 step;
  std::vector<std::string> labels;
};

TEST(DataRateGraph, ScaleStepsAndLabels) {
  const scale_case cases[] = {
      {184320, 50000, {"0 KB/s", "50", "100", "150"}},
      {2500000, 500000, {"0 MB/s", "0.5", "1", "1.5", "2", "2.5"}},
      {7, 2, {"0 B/s", "2", "4", "6"}},
      {1, 1, {"0 B/s", "1"}},
      {7000000, 1166666, {"0 MB/s", "1.2", "2.3", "3.5", "4.7", "5.8", "7.0"}},
  };
  const Rect area{0, 0, 102, 400};
  for (const scale_case& c : cases) {
    // The current frame comes first and the maximum last. drate_graph_scale fills in tick_step,
    // which the label texts are built from, so it has to run before them.
    drate_graph_state s{0, 3, 4, 0, c.maximum};
    drate_graph_scale(&s, &area);
    EXPECT_EQ(s.tick_step, c.step) << c.maximum;
    char labels[16][16];
    const int n = drate_graph_label_texts(&s, labels, 16);
    // Fatal on a mismatch, because the loop below indexes both lists with n. For 7000000 the step
    // is a sixth, cut down to 1166666, and six of these make 6999996, which rounds to the label
    // 7.0.
    ASSERT_EQ(n, int(c.labels.size())) << c.maximum;
    for (int i = 0; i < n; ++i) EXPECT_EQ(labels[i], c.labels[i]) << c.maximum << " label " << i;
  }
}

TEST(DataRateGraph, ValuePositions) {
  // 102 pixels high with 2 taken by the frame, so 100 pixels carry the values and one unit of a
  // maximum of 100 is one pixel.
  const Rect area{10, 0, 112, 50};
  EXPECT_EQ(drate_graph_value_y(&area, 100, 0), 112);
  EXPECT_EQ(drate_graph_value_y(&area, 100, 50), 112 - 50);
  EXPECT_EQ(drate_graph_value_y(&area, 100, 100), 12);
  // Above the maximum it stays inside the frame.
  EXPECT_EQ(drate_graph_value_y(&area, 100, 500), 11);
  // No maximum: nothing is above the bottom (and nothing divides by zero).
  EXPECT_EQ(drate_graph_value_y(&area, 0, 5), 112);
}

// Gives each test a white off-screen picture as the current port. The tests draw into it and read
// single pixels back, so a pixel that is still white means that nothing was drawn there.
class DrawnGraph : public ::testing::Test {
 protected:
  void SetUp() override {
    test_qt_app();
    Rect r{0, 0, 140, 460};
    ASSERT_EQ(gworld_create(&port_, &r, 32, nullptr), 0);
    // The old port is saved before the switch, and TearDown sets it again before it disposes of
    // the picture, so the current port does not point at released memory.
    GetGWorld(&saved_, &device_);
    gworld_set(port_, nullptr);
    RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
    RGBForeColor(&white);
    PaintRect(&r);
  }
  void TearDown() override {
    SetGWorld(saved_, device_);
    gworld_dispose(&port_);
  }
  RGBColor at(SInt16 h, SInt16 v) {
    RGBColor c{};
    GetCPixel(h, v, &c);
    return c;
  }
  GWorldPtr port_ = nullptr;
  CGrafPtr saved_ = nullptr;
  GDHandle device_ = nullptr;
};

// Components are 16 bits wide, and the limits are loose so that small differences in rounding do
// not matter. dark() leaves blue out, so a dark blue bar counts as dark too.
bool red(RGBColor c) { return c.red > 0xF000 && c.green < 0x4000 && c.blue < 0x4000; }
bool white(RGBColor c) { return c.red > 0xF000 && c.green > 0xF000 && c.blue > 0xF000; }
bool dark(RGBColor c) { return c.red < 0x4000 && c.green < 0x4000; }

TEST_F(DrawnGraph, HundredColumnsWithTheFirstFrameInTheMiddle) {
  // 403 pixels at pitch 4: 100 columns, frame 1 highlighted in the 51st.
  SInt32 values[3] = {1000 | kDrateKeyFrame, 500, 250};
  drate_graph_data data{values, 3, 0};
  drate_graph_state state{1, 3, 4, 0, 1000};
  Rect area{10, 10, 120, 413};
  drate_graph_draw(&area, &data, &state, kDrateSourceWindow);
  // Columns count from 0 and start one pixel inside the frame: column 50 begins at 10 + 1 + 200 =
  // 211. The highlight is expected just outside its bar, at 210 and 214.
  const SInt16 col50 = SInt16(area.left + 1 + 4 * 50), col49 = SInt16(area.left + 1 + 4 * 49);
  EXPECT_TRUE(red(at(SInt16(col50 - 1), 60))) << "the highlight around frame 1's bar";
  EXPECT_TRUE(red(at(SInt16(col50 + 3), 60)));
  EXPECT_TRUE(white(at(SInt16(col49 + 1), 60))) << "no frame before the first";
  EXPECT_TRUE(white(at(SInt16(col49 + 1), 117))) << "an empty column has no bar";
  // Frame 1 is the maximum: its key-frame bar fills the column; frame 2 half of it.
  RGBColor key = at(SInt16(col50 + 1), 60);
  EXPECT_TRUE(key.blue > 0x6000 && key.red < 0x2000) << "key frames are dark blue";
  // Frame 2 has 500 of a maximum of 1000, so its bar covers the lower half of the plot: row 100
  // lies inside it and row 40 above it.
  const SInt16 col51 = SInt16(col50 + 4);
  EXPECT_TRUE(dark(at(SInt16(col51 + 1), 100)));
  EXPECT_TRUE(white(at(SInt16(col51 + 1), 40)));
  // Unchanged area; the current frame in range is kept.
  EXPECT_EQ(area.left, 10);
  EXPECT_EQ(state.current, 1);
}

TEST_F(DrawnGraph, NothingWithoutAMaximumAndTheCurrentFrameKeptInRange) {
  SInt32 values[2] = {100, 100};
  drate_graph_data data{values, 2, 0};
  drate_graph_state state{9, 3, 4, 0, 0};
  Rect area{10, 10, 120, 413};
  drate_graph_draw(&area, &data, &state, kDrateSourceWindow);
  EXPECT_TRUE(white(at(10, 10))) << "maximum 0 draws not even the frame";
  // The current frame was given as 9 with two frames present. With a maximum set, drawing goes
  // ahead and moves it to 2.
  state.maximum = 100;
  drate_graph_draw(&area, &data, &state, kDrateSourceWindow);
  EXPECT_EQ(state.current, 2) << "a frame past the end moves to the last";
  EXPECT_FALSE(white(at(10, 10)));
}

// Per-frame sizes and key flags of the first video stream, from ffprobe.
bool probe_packets(const std::string& path, std::vector<double>* rates, std::vector<bool>* keys) {
  std::string out;
  if (test_env::run("ffprobe -v error -select_streams v:0 -show_entries packet=size,duration_time,flags -of compact=p=0 " +
                        test_env::shell_quote(path),
                    &out) != 0)
    return false;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // "duration_time=0.100000|size=3100|flags=K__", in ffprobe's own field order.
    std::istringstream f(line);
    std::string field, size, duration, flags;
    while (std::getline(f, field, '|')) {
      const size_t eq = field.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
      if (key == "size") size = value;
      else if (key == "duration_time") duration = value;
      else if (key == "flags") flags = value;
    }
    // Both values are needed for a rate, and std::stod throws on an empty string, so such a packet
    // is passed over.
    if (size.empty() || duration.empty()) continue;
    // Bytes per second: 3100 bytes over 0.1 seconds is 31000.
    rates->push_back(std::stod(size) / std::stod(duration));
    keys->push_back(flags.find('K') != std::string::npos);
  }
  return !rates->empty();
}

TEST_F(DrawnGraph, BarsFollowTheSizesFfprobeReports) {
  if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "needs ffmpeg";
  test_env::ProgramFolder folder;
  const std::string path = folder.scratch() + "/rates.mov";
  // 2 seconds at 10 frames a second make 20 frames, and -g 5 puts key frames at most 5 apart, so
  // both kinds of bar occur.
  ASSERT_EQ(test_env::run("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=10:duration=2 "
                          "-c:v mpeg4 -g 5 -q:v 4 " + test_env::shell_quote(path)),
            0);
  std::vector<double> rates;
  std::vector<bool> keys;
  ASSERT_TRUE(probe_packets(path, &rates, &keys));
  FSSpec spec{};
  ASSERT_TRUE(fspath_set(&spec, path));
  SInt16 ref = 0;
  ASSERT_EQ(OpenMovieFile(&spec, &ref, fsRdPerm), noErr);
  Movie movie = nullptr;
  ASSERT_EQ(NewMovieFromFile(&movie, ref, nullptr, nullptr, 0, nullptr), noErr);
  // The movie has been built in memory by now, and the file reference is no longer needed for it.
  CloseMovieFile(ref);
  Media video = GetTrackMedia(GetMovieIndTrack(movie, 1));
  qt_sample_list list{nullptr, 0};
  SInt32 largest = 0;
  ASSERT_EQ(qt_analysis_dr(movie, video, &list, &largest), noErr);
  // Fatal on a mismatch, as the loop below walks both lists with one index.
  ASSERT_EQ(size_t(list.count), rates.size());
  double most = 0;
  for (size_t i = 0; i < rates.size(); ++i) {
    // The top bit of an entry marks a key frame and the lower 31 bits hold the rate, so the two
    // are taken apart before comparing. The tolerance of 1 covers the rounding to a whole number.
    const double ours = double(list.sizes[i] & 0x7FFFFFFFu);
    EXPECT_NEAR(ours, rates[i], 1.0) << "frame " << i + 1;
    EXPECT_EQ((list.sizes[i] & 0x80000000u) != 0, bool(keys[i])) << "frame " << i + 1;
    most = std::max(most, rates[i]);
  }
  EXPECT_NEAR(double(largest), most, 1.0);

  // Frame 10 in the middle: the 20 frames fill columns 41 to 60 of 100.
  drate_graph_data data{reinterpret_cast<SInt32*>(list.sizes), list.count, 0};
  drate_graph_state state{10, 3, 4, 0, largest};
  Rect area{10, 10, 120, 413};
  drate_graph_draw(&area, &data, &state, kDrateSourceWindow);
  const double inner = area.bottom - area.top - 2 - 2;  // the plot inside its frame
  for (int frame = 1; frame <= 20; ++frame) {
    if (frame == 10) continue;  // the highlight shares the column
    // Frame 10 sits in column 50, so frame 1 is in column 41 and starts at 10 + 1 + 164 = 175. The
    // extra 1 steps off the bar's left edge.
    const SInt16 x = SInt16(area.left + 1 + 4 * (50 + frame - 10) + 1);
    // Starts at the lowest row of the plot and climbs while the pixel above is coloured, stopping
    // below the frame's top line. The height found this way may differ from the computed one by 2
    // pixels.
    SInt16 top = SInt16(area.bottom - 2);
    while (top > area.top + 1 && !white(at(x, SInt16(top - 1)))) --top;
    const double height = area.bottom - 1 - top;
    EXPECT_NEAR(height, rates[frame - 1] / double(largest) * inner, 2.0) << "frame " << frame;
  }
  // The analysis allocated the list and the caller releases it. This must come after the last use
  // of data, which points into the same memory.
  DisposePtr(reinterpret_cast<Ptr>(list.sizes));
  DisposeMovie(movie);
}

}  // namespace
