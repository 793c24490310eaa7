// The frame the sound compressors' whole-job cases share: a program folder with a
// folder of sources and one for the job's output, speech made by espeak-ng, and
// the one output of a job checked the same way for every compressor.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "engine/batch.h"
#include "support/test_env.h"

namespace e2e {

template <class Case>
class SoundE2E : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    if (!test_env::have_tool("espeak-ng")) GTEST_SKIP() << "espeak-ng not installed (scripts/setup)";
    sources_ = folder_.scratch() + "/sources";
    out_ = folder_.scratch() + "/out";
    test_env::run("mkdir -p " + test_env::shell_quote(sources_) + " " + test_env::shell_quote(out_));
  }

  // The same sentence for every compressor, so that their figures compare.
  std::string speech() {
    const std::string path = sources_ + "/speech.wav";
    EXPECT_EQ(test_env::run("espeak-ng -s 160 -w " + test_env::shell_quote(path) + " " +
                            test_env::shell_quote("Sound compression for the web. Seven silver ships sailed home.")),
              0);
    return path;
  }

  // The one file in the output folder, empty (with a failure) unless there is one.
  std::string only_output() {
    const std::vector<std::string> outputs = files_under(out_);
    EXPECT_EQ(outputs.size(), 1u);
    return outputs.size() == 1 ? out_ + "/" + outputs[0] : "";
  }

  // The job's one output, empty (with a failure) unless the item ended Done with
  // exactly one file that ffmpeg decodes with nothing to say at `level` ("error",
  // or "warning" where a decoder tells a frame it cannot use only as a warning),
  // holding `codec` sound at `rate` Hz in `channels`.
  std::string checked_output(const item_result& r, const std::string& codec, int rate, int channels,
                             const std::string& level = "error") {
    SCOPED_TRACE(joined(log_lines(r.log)) + r.dialogs);
    EXPECT_EQ(r.status, kStatusDone) << "the item ends Done";
    const std::string output = only_output();
    if (r.status != kStatusDone || output.empty()) return "";
    std::string errors;
    test_env::run("ffmpeg -nostdin -v " + level + " -i " + test_env::shell_quote(output) + " -f null - 2>&1", &errors);
    EXPECT_EQ(errors, "") << "ffmpeg decoding every packet";
    auto p = probe(output);
    EXPECT_EQ(p["audio.codec_name"], codec);
    EXPECT_EQ(p["audio.sample_rate"], std::to_string(rate));
    EXPECT_EQ(p["audio.channels"], std::to_string(channels));
    return output;
  }

  // A file's first sound as interleaved 16-bit samples at `rate` Hz in `channels`,
  // through ffmpeg after the filter `af` when one is given; empty when it fails.
  std::vector<int16_t> decoded(const std::string& file, int rate, int channels, const std::string& af = "") {
    const std::string raw = folder_.scratch() + "/decoded.raw";
    std::remove(raw.c_str());
    if (test_env::run("ffmpeg -nostdin -v error -y -i " + test_env::shell_quote(file) + " -map 0:a:0" +
                      (af.empty() ? "" : " -af " + test_env::shell_quote(af)) + " -ac " + std::to_string(channels) +
                      " -ar " + std::to_string(rate) + " -f s16le " + test_env::shell_quote(raw)) != 0)
      return {};
    const std::string b = test_env::read_file(raw);
    std::vector<int16_t> out(b.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = int16_t(uint16_t(uint8_t(b[2 * i])) | uint16_t(uint8_t(b[2 * i + 1]) << 8));
    return out;
  }

  // The file's sound packets as ffprobe lists them, one "duration,size" row each.
  static std::vector<std::string> sound_packets(const std::string& path) {
    std::string text;
    test_env::run("ffprobe -v error -select_streams a -show_entries packet=size,duration -of csv=p=0 " +
                      test_env::shell_quote(path),
                  &text);
    std::istringstream lines(text);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) rows.push_back(line);
    return rows;
  }

  test_env::ProgramFolder folder_;
  std::string sources_, out_;
};

}  // namespace e2e
