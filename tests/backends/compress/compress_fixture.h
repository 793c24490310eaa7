// A QuickTime output job driven frame by frame and second by second through the
// compressors and the output movie, as the engine drives them, with a generated
// moving pattern and a generated tone; the files are read back by ffprobe/ffmpeg.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/quickdraw/quickdraw.h"
#include "platform/toolbox/mactypes.h"
#include "support/test_env.h"
#include "support/test_pattern.h"

namespace compress_test {

constexpr int kW = test_pattern::kWidth, kH = test_pattern::kHeight, kFps = 15, kFrames = 30;
constexpr int kRate = 22050;

using test_pattern::psnr;
inline void draw_pattern(GWorldPtr g, int n) { test_pattern::draw(g, n); }
inline std::vector<uint8_t> pattern_rgb(int n) { return test_pattern::rgb(n); }

// The buffer shows frame `n` of the pattern exactly (checked on a grid of points).
void expect_shows_pattern(GWorldPtr g, int n);

// A sine of 440 Hz, 16-bit, at frame `first` onward.
int16_t tone_at(int64_t frame, int channel);

struct job_options {
  OSType video_codec = FOUR_CC("raw ");
  OSType video_maker = FOUR_CC("appl");
  int16_t depth = 24;
  uint32_t spatial = 768;
  int16_t keyframe_mode = 2;
  uint32_t keyframe_interval = 10;
  bool video = true;
  // Sound: none when audio_codec is 0.
  OSType audio_codec = 0;
  int16_t sample_size = 16;
  bool stereo = false;
  // The setting's audio codec settings ('QTAc'), made for audio_codec; none when empty.
  std::vector<uint8_t> audio_settings;
  double seconds = 2.0;  // the source's duration
  // The data-rate limit (panel 5,18), in the compression mode (1 basic, 2 plus,
  // 3 fixed, 4 super: an analysis pass first).
  uint32_t data_rate = 0;
  int16_t mode = 1;
  // Frames of the moving pattern, or (when set) these 0RGB frames of kW x kH.
  const std::vector<std::vector<uint8_t>>* frames = nullptr;
  int16_t submode = 1;
  uint8_t output_format = 1;
  int32_t frame_rate = kFps * 10000;  // the setting's, as a dec4
};

// Sets up the setting, the time bases and the frame buffers of a job.
void prepare_job(const std::string& dir, const job_options& o);
// Runs the whole job (create, every frame, every second, close, finish) and
// answers the final path; failures are test failures.
std::string run_job(const std::string& dir, const job_options& o);

// ffprobe's `entries` of one stream ("v:0", "a:0"), as key=value lines.
std::string probe(const std::string& path, const std::string& stream, const std::string& entries);
// The value of `key` in probe's lines ("" when absent).
std::string value_of(const std::string& lines, const std::string& key);
// Decoded video frames as rgb24.
std::string decoded_video(const std::string& path);
// The indexes of the packets ffprobe reports as key frames.
std::vector<int> key_packets(const std::string& path);

class job_test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  test_env::ProgramFolder home;
};

}  // namespace compress_test
