// Data-rate limits through the real program: a built-in setting with a limit
// applied to an H.264 movie made by ffmpeg, the batch run to its end, then every
// second of the output's video counted packet by packet from ffprobe's report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/process.h"
#include "engine/windows/win_process.h"
#include "platform/responder.h"
#include "settings/setting_record.h"
#include "settings/settings_store.h"
#include "shell/cmd.h"
#include "shell/util/dec4.h"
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
  // `inside` runs in the program just before the setting is applied.
  SInt16 convert(const std::string& setting, const std::string& leaf,
                 const std::function<void()>& inside = nullptr) {
    SInt16 status = -1;
    const std::string output = out_ + "/" + leaf;
    std::vector<e2e::step> steps = {
        {"the file is a batch item", [] { return batch_item_count() == 1; }},
        e2e::act("apply the setting", [&] {
          if (inside) inside();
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

// Video bytes of the whole output and its duration, from ffprobe's packets.
struct video_total {
  double bytes = 0, seconds = 0;
  int packets = 0;
  std::vector<double> durations;  // of every frame, in order
};
video_total whole_video(const std::string& path) {
  std::string text;
  test_env::run("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,duration_time,size -of csv=p=0 " +
                    test_env::shell_quote(path),
                &text);
  video_total t;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    double pts = 0, duration = 0, size = 0;
    if (std::sscanf(line.c_str(), "%lf,%lf,%lf", &pts, &duration, &size) != 3) continue;
    t.bytes += size;
    t.seconds = std::max(t.seconds, pts + duration);
    t.durations.push_back(duration);
    ++t.packets;
  }
  return t;
}

// Sorenson Video's built-in settings compress in super mode: an analysis pass
// measures every frame, the plan gives each its share of the setting's rate, and
// the codec is handed each frame's planned size. Over the whole movie the video
// comes within 15% of the rate, and no frame is left out.
struct sorenson_case {
  const char* setting;
  const char* source;  // "busy" (H.264/AAC .mp4) or "fractal" (MPEG-4/MP3 .avi)
};
void PrintTo(const sorenson_case& c, std::ostream* os) { *os << c.setting << " on " << c.source; }

class SorensonRateE2E : public RateE2E, public ::testing::WithParamInterface<sorenson_case> {};

TEST_P(SorensonRateE2E, TheWholeMovieKeepsItsRate) {
  const sorenson_case& c = GetParam();
  if (std::string(c.source) == "fractal") {
    source_ = folder_.scratch() + "/fractal.avi";
    ASSERT_EQ(test_env::run("ffmpeg -v error -nostdin -y -f lavfi -i mandelbrot=s=640x480:r=30000/1001 -f lavfi "
                            "-i sine=f=330:r=44100 -t 3 -c:v mpeg4 -q:v 4 -c:a libmp3lame " +
                            test_env::shell_quote(source_)),
              0);
  }
  double target = 0, fps = 0;
  const std::string output = out_ + "/sorenson.mov";
  const SInt16 status = convert(c.setting, "sorenson.mov", [&] {
    ASSERT_EQ(settings_load_named(c.setting), noErr);
    target = g_curr_setting.video_data_rate();
    fps = dec4_to_float(dec4(g_curr_setting.video_frame_rate()));
    EXPECT_EQ(g_curr_setting.comp_mode(), 4);
  });
  ASSERT_EQ(status, kStatusDone) << dialogs_;
  ASSERT_GT(target, 0);
  EXPECT_EQ(e2e::probe(output)["video.codec_name"], "svq1");
  const video_total v = whole_video(output);
  ASSERT_GT(v.seconds, 2.5);
  const double rate = v.bytes / v.seconds;
  std::printf("%s on %s: %.0f bytes/s of %.0f (%.3f), %d frames\n", c.setting, c.source, rate, target,
              rate / target, v.packets);
  EXPECT_NEAR(rate / target, 1.0, 0.15);
  // No frame is left out: every frame but the last lasts one frame at the
  // setting's rate (a frame dropped to hold the rate lengthens the one before it),
  // and they cover the source's 3 seconds.
  if (fps <= 0) fps = std::string(c.source) == "fractal" ? 30000.0 / 1001 : 25.0;
  for (size_t i = 0; i + 1 < v.durations.size(); ++i) EXPECT_NEAR(v.durations[i], 1.0 / fps, 0.002) << "frame " << i;
  EXPECT_GE(v.packets, int(std::floor(2.99 * fps)));
  EXPECT_EQ(test_env::run("ffmpeg -v error -nostdin -i " + test_env::shell_quote(output) + " -f null -"), 0);
}

INSTANTIATE_TEST_SUITE_P(Builtins, SorensonRateE2E,
                         ::testing::Values(sorenson_case{"QT-CDROM, Sorenson", "busy"},
                                           sorenson_case{"QT-CDROM, Sorenson", "fractal"},
                                           sorenson_case{"QT-CDROM, Sorenson hi-end", "busy"},
                                           sorenson_case{"QT-CDROM, Sorenson hi-end", "fractal"},
                                           sorenson_case{"QT3-WWW movie (big)", "busy"},
                                           sorenson_case{"QT3-WWW movie (big)", "fractal"},
                                           sorenson_case{"QT4-WWW movie (big)", "busy"},
                                           sorenson_case{"QT4-WWW movie (big)", "fractal"}),
                         [](const ::testing::TestParamInfo<sorenson_case>& info) {
                           std::string name = std::string(info.param.setting) + "_" + info.param.source;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace
