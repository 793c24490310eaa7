// Outputs the program says are Done are whole: an independent atom walk accepts
// every movie (with and without a compressed header), ffmpeg decodes every frame,
// the frame count is the source's duration times the rate, and a crop or an
// enlargement shows the picture ffmpeg's own crop and scale make of the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/process.h"
#include "engine/windows/win_process.h"
#include "platform/responder.h"
#include "platform/toolbox/fspath.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "settings/settings_file.h"
#include "settings/settings_group.h"
#include "settings/settings_store.h"
#include "shell/cmd.h"
#include "support/atom_walk.h"
#include "support/test_env.h"

namespace {

constexpr double kSeconds = 2.04;  // not a whole number of output frames

class OutputE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    src_ = folder_.scratch() + "/small.mp4";
    // An H.264/AAC source the program did not make, 160 x 120 at 25 frames a second.
    ASSERT_TRUE(e2e::make_small_mp4(src_, kSeconds));
    out_ = folder_.scratch() + "/out";
    test_env::run("mkdir -p " + test_env::shell_quote(out_));
  }

  // Runs the source alone through `setting` (made first by `make_setting` when
  // given) to `output`; answers the item's status.
  SInt16 run(const std::string& setting, const std::string& output,
             const std::function<void()>& make_setting = nullptr, std::string source = "") {
    if (source.empty()) source = src_;
    const e2e::item_result r = e2e::run_item(source, setting, output, make_setting);
    log_ = r.log;
    return SInt16(r.status);
  }

  // Whole and decodable, with the frames the source's duration gives at its rate.
  void expect_whole_movie(const std::string& path, bool compressed_header) {
    SCOPED_TRACE(path);
    atom_walk::report w = atom_walk::walk(path);
    EXPECT_TRUE(w.ok()) << w.text();
    EXPECT_EQ(w.compressed_header, compressed_header) << w.text();
    EXPECT_EQ(atom_walk::decode_problems(path), "");
    auto p = e2e::probe(path);
    const std::string rate = p["video.r_frame_rate"];
    const size_t slash = rate.find('/');
    ASSERT_NE(slash, std::string::npos) << rate;
    const double fps = std::stod(rate.substr(0, slash)) / std::stod(rate.substr(slash + 1));
    EXPECT_NEAR(double(atom_walk::decoded_video_frames(path)), std::round(kSeconds * fps), 1.0) << rate;
    EXPECT_NEAR(std::stod("0" + p["format.duration"]), kSeconds, 1.0 / fps + 1e-3);
  }

  test_env::ProgramFolder folder_;
  std::string src_, out_, log_;
};

// A setting of 320 x 240 output without compressed headers enlarges the 160 x 120
// source: the whole picture, not its top-left quarter.
TEST_F(OutputE2E, AnEnlargementIsTheWholePictureScaled) {
  const std::string out = out_ + "/big.mov";
  ASSERT_EQ(run("QT2-2X CDROM, Cinepak", out), kStatusDone) << log_;
  expect_whole_movie(out, false);
  auto p = e2e::probe(out);
  EXPECT_EQ(p["video.width"], "320");
  EXPECT_EQ(p["video.height"], "240");
  EXPECT_GE(e2e::psnr_against_source(out, src_), 22.0);
}

// A movie larger than the area the Source window may take (the test screen is 800 x
// 600) is shown reduced, but compressed at its own size: one-pixel stripes survive,
// where reading it at the size shown and scaling it back up greys them out.
TEST_F(OutputE2E, ASourceLargerThanTheScreenIsReadAtItsOwnSize) {
  const std::string stripes = folder_.scratch() + "/stripes.mp4";
  ASSERT_EQ(test_env::run("ffmpeg -nostdin -v error -y -f lavfi -i \"nullsrc=s=1280x720:r=25:d=1,"
                          "geq=lum='if(mod(X,2),235,16)':cb=128:cr=128\" -c:v libx264 -crf 8 -pix_fmt yuv420p " +
                          test_env::shell_quote(stripes)),
            0);
  const std::string out = out_ + "/stripes.mov";
  ASSERT_EQ(run("Large", out,
                [] {
                  settings_load_named("Untitled");
                  g_curr_setting.set_video_codec(FOUR_CC("jpeg"));
                  g_curr_setting.set_size_mode(2);
                  g_curr_setting.set_output_size(Point{720, 1280});
                  settings_save_named("Large");
                },
                stripes),
            kStatusDone)
      << log_;
  auto p = e2e::probe(out);
  EXPECT_EQ(p["video.width"], "1280");
  EXPECT_EQ(p["video.height"], "720");
  EXPECT_GE(e2e::psnr_against_source(out, stripes), 20.0);
}

// A setting that asks for an RTSP reference: beside the finished (flattened)
// movie a one-line file names it on the streaming server by its final name, and
// nothing of the work name is left.
TEST_F(OutputE2E, AnRtspReferenceNamesTheFinishedMovie) {
  const std::string out = out_ + "/my clip.mov";
  ASSERT_EQ(run("Streamed", out,
                [] {
                  settings_load_named("Untitled");
                  setting_set_enabled(1, 15, 1);
                  g_curr_setting.set_rtsp_reference(1);
                  g_curr_setting.set_stream_base_url("stream.example/clips/");
                  settings_save_named("Streamed");
                }),
            kStatusDone)
      << log_;
  expect_whole_movie(out, true);
  EXPECT_EQ(test_env::read_file(out_ + "/my clip.rtsp"), "rtsp://stream.example/clips/my%20clip.mov\r\n");
  std::vector<std::string> files = e2e::files_under(out_);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"my clip.mov", "my clip.rtsp"}));
}

// A setting with compressed movie headers: the header inflates, lies before the
// media data and leaves it whole.
TEST_F(OutputE2E, ACompressedHeaderLeavesTheMediaWhole) {
  const std::string out = out_ + "/cdrom.mov";
  ASSERT_EQ(run("QT-CDROM, Sorenson", out), kStatusDone) << log_;
  expect_whole_movie(out, true);
}

// The setting's numeric crop (on the default setting, whose headers are
// compressed) keeps the right half of the picture, then scales it to the output size: the same picture as ffmpeg's crop and scale of the source.
TEST_F(OutputE2E, ACropIsThePartOfThePictureItNames) {
  const std::string out = out_ + "/half.mov";
  ASSERT_EQ(run("Right half", out,
                [] {
                  ASSERT_EQ(settings_read_curr_file("Untitled", 0), noErr);
                  setting_set_enabled(3, 1, 1);
                  g_curr_setting.set_crop_mode(2);
                  g_curr_setting.set_crop_rect(Rect{0, 80, 0, 0});  // margins: top, left, bottom, right
                  char group[] = "", name[] = "Right half";
                  settings_save_in_group(group, name);
                }),
            kStatusDone)
      << log_;
  expect_whole_movie(out, true);
  const double cropped = e2e::psnr_against_source(out, src_, "crop=80:120:80:0");
  const double whole = e2e::psnr_against_source(out, src_);
  EXPECT_GE(cropped, 22.0);
  EXPECT_GT(cropped, whole + 3.0) << "the output shows the crop, not the whole picture";
}

// "Enhanced Still from movie" averages five frames from the Source window's time:
// on a movie whose frames go black, white, black, ... the still is the grey of
// two white frames in five, not the first frame's black.
TEST_F(OutputE2E, TheEnhancedStillIsTheAverageOfItsFrames) {
  const std::string flash = folder_.scratch() + "/flash.mov";
  ASSERT_EQ(test_env::run("ffmpeg -nostdin -v error -y -f lavfi -i color=c=black:s=160x120:r=25:d=1 -vf "
                          "\"geq=lum='255*mod(N,2)':cb=128:cr=128\" -c:v png -pix_fmt rgb24 " +
                          test_env::shell_quote(flash)),
            0);
  const std::string out = out_ + "/still.jpg";
  ASSERT_EQ(run("Enhanced Still from movie", out, nullptr, flash), kStatusDone) << log_;
  std::string grey;
  test_env::run("ffmpeg -nostdin -v error -i " + test_env::shell_quote(out) + " -f rawvideo -pix_fmt gray -", &grey);
  ASSERT_EQ(grey.size(), size_t(160 * 120));
  double sum = 0;
  for (unsigned char c : grey) sum += c;
  EXPECT_NEAR(sum / double(grey.size()), 255.0 * 2 / 5, 12.0);
}

}  // namespace
