// Data-rate limits through the real program: a built-in setting with a limit
// applied to an H.264 movie made by ffmpeg, the batch run to its end, then every
// second of the output's video counted packet by packet from ffprobe's report.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/process.h"
#include "engine/windows/win_process.h"
#include "platform/responder.h"
#include "shell/cmd.h"
#include "support/test_env.h"

namespace {

// Bytes of video in each whole second of the output, by the packets' times.
std::vector<double> bytes_per_second(const std::string& path) {
  std::string text;
  test_env::run("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,size -of csv=p=0 " +
                    test_env::shell_quote(path),
                &text);
  std::map<int, double> seconds;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    seconds[int(std::floor(std::stod(line.substr(0, comma)) + 1e-6))] += std::stod(line.substr(comma + 1));
  }
  std::vector<double> out;
  for (auto& [s, b] : seconds) out.push_back(b);
  return out;
}

class RateE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    source_ = folder_.scratch() + "/busy.mp4";
    out_ = folder_.scratch() + "/out";
    test_env::run("mkdir -p " + test_env::shell_quote(out_));
    // A busy picture that changes everywhere every frame, as a camera's would.
    ASSERT_EQ(test_env::run("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=s=320x240:r=25:d=3 -f lavfi "
                            "-i sine=f=440:r=44100:d=3 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest " +
                            test_env::shell_quote(source_)),
              0);
  }

  // Runs the source alone through `setting` into `leaf`; the item's status.
  SInt16 convert(const std::string& setting, const std::string& leaf) {
    SInt16 status = -1;
    const std::string output = out_ + "/" + leaf;
    std::vector<e2e::step> steps = {
        {"the file is a batch item", [] { return batch_item_count() == 1; }},
        e2e::act("apply the setting", [&] {
          win_process_select_all();
          win_process_apply_named_setting(setting.c_str());
        }),
        e2e::act("start", [&] {
          responder_script("save", "", responder_answer{1, output, {}});
          responder_script("message", "", responder_answer{1, "", {}});
          cmd_start();
        }),
        {"the batch ends", e2e::batch_ended},
        e2e::act("read the item", [&] {
          batch_entry e{};
          batch_get_entry(0, &e);
          status = e.status();
          dialogs_ = e2e::joined(responder_log());
        }),
    };
    EXPECT_EQ(e2e::run_program({source_}, steps, 400), 0);
    return status;
  }

  test_env::ProgramFolder folder_;
  std::string source_, out_, dialogs_;
};

// The web setting asks 16,384 bytes a second of Cinepak at 160x120 and 7.5 frames
// a second; Cinepak has no rate control of its own, so the compressor meets the
// limit by the quality it gives each frame.
TEST_F(RateE2E, CinepakWebMovieKeepsEverySecondWithinItsRate) {
  ASSERT_EQ(convert("QT2 WWW movie (Cinepak)", "web.mov"), kStatusDone) << dialogs_;
  const std::string path = out_ + "/web.mov";
  auto p = e2e::probe(path);
  EXPECT_EQ(p["video.codec_name"], "cinepak");
  EXPECT_EQ(p["video.width"], "160");
  const std::vector<double> seconds = bytes_per_second(path);
  ASSERT_GE(seconds.size(), 3u);
  for (size_t s = 0; s < seconds.size(); ++s) EXPECT_LE(seconds[s], 16384 * 1.1) << "second " << s;
  // Every frame decodes.
  EXPECT_EQ(test_env::run("ffmpeg -v error -nostdin -i " + test_env::shell_quote(path) + " -f null -"), 0);
}

}  // namespace
