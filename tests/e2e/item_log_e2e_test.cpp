// What the batch log says of one item: its lines in the order things happen, for an
// item that runs through the engine's steps (a movie) and for those that end within
// their start (a still, an export), and the data rate it gives against the file.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "engine/batch.h"
#include "support/test_env.h"

namespace {

// Each case runs the program once, in a process of its own.
class ItemLogE2E : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    source_ = folder_.scratch() + "/movie.mp4";
    ASSERT_TRUE(e2e::make_small_mp4(source_, 2.0));
    out_ = folder_.scratch() + "/out";
    test_env::run("mkdir -p " + test_env::shell_quote(out_));
  }

  // The item's log, its lines as they were written (digits kept).
  std::vector<std::string> run(const std::string& setting) {
    const e2e::item_result r = e2e::run_builtin(source_, setting, out_);
    EXPECT_EQ(r.status, kStatusDone) << r.log << r.dialogs;
    std::vector<std::string> lines;
    std::string line;
    for (char c : r.log) {
      if (c == '\r' || c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    return lines;
  }

  test_env::ProgramFolder folder_;
  std::string source_, out_;
};

// The first line holding `text` at or after `from`; -1 when none.
long find(const std::vector<std::string>& lines, const std::string& text, size_t from = 0) {
  for (size_t i = from; i < lines.size(); ++i)
    if (lines[i].find(text) != std::string::npos) return long(i);
  return -1;
}

using ItemLinesE2E = ItemLogE2E;

TEST_P(ItemLinesE2E, ComeInTheOrderTheyHappen) {
  const char* setting = GetParam();
  const std::vector<std::string> log = run(setting);
  std::string all;
  for (const std::string& l : log) all += l + "\n";
  SCOPED_TRACE(all);
  const long opening = find(log, "Opening movie 'movie.mp4'");
  const long start = find(log, std::string("Compressing with '") + setting + "' settings.");
  const long end = find(log, "Compression complete.");
  ASSERT_GE(opening, 0);
  ASSERT_GE(start, 0);
  ASSERT_GE(end, 0);
  EXPECT_LT(opening, start);
  EXPECT_LT(start, end) << "the item's start is logged before its end";
  EXPECT_EQ(find(log, "Compressing with", size_t(start) + 1), -1) << "one start line";
  // The item's statistics and its closing empty line follow its end.
  const long rate = find(log, "Avg. total data rate:");
  if (rate >= 0) {
    EXPECT_GT(rate, end);
  }
  size_t blank = size_t(end);
  while (blank < log.size() && !log[blank].empty()) ++blank;
  EXPECT_LT(blank, log.size()) << "an empty line closes the item";
  if (rate >= 0) {
    EXPECT_LT(rate, long(blank));
  }
}

// The figure of "Avg. total data rate: <n> <unit> per sec", in bytes; -1 when none.
double logged_rate(const std::vector<std::string>& log) {
  const long at = find(log, "Avg. total data rate:");
  if (at < 0) return -1;
  std::smatch m;
  const std::string& line = log[size_t(at)];
  if (!std::regex_search(line, m, std::regex("rate: ([0-9.]+) (B|KB|MB) per sec"))) return -1;
  const double unit = m[2] == "KB" ? 1024 : m[2] == "MB" ? 1024 * 1024 : 1;
  return std::atof(m[1].str().c_str()) * unit;
}

// Bytes a second of the first video stream's packets over the file's duration.
double video_rate(const std::string& path) {
  std::string text;
  test_env::run("ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 " +
                    test_env::shell_quote(path),
                &text);
  double bytes = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) bytes += std::atof(line.c_str());
  const double seconds = std::atof(e2e::probe(path)["format.duration"].c_str());
  return seconds > 0 ? bytes / seconds : 0;
}

// The rate the log gives for an AVI item is that of the bytes its
// compressor made, over the time compressed: the pictures' alone, since the sound
// is written apart and its bytes are not counted in. It is not the file's rate
// (the AVI's PCM sound alone is many times these pictures).
using ItemRateE2E = ItemLogE2E;

TEST_P(ItemRateE2E, IsThePicturesRate) {
  const char* setting = GetParam();
  const std::vector<std::string> log = run(setting);
  const std::vector<std::string> outputs = e2e::files_under(out_);
  ASSERT_EQ(outputs.size(), 1u);
  const double logged = logged_rate(log), pictures = video_rate(out_ + "/" + outputs[0]);
  ASSERT_GT(logged, 0);
  ASSERT_GT(pictures, 0);
  // The log divides by the time up to the last frame's start: a frame short at most.
  EXPECT_NEAR(logged / pictures, 1.0, 0.15) << logged << " logged, pictures " << pictures << " B/s";
}

std::string name_of(const ::testing::TestParamInfo<const char*>& info) {
  std::string name;
  for (const char* c = info.param; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

// A movie, a still and an export: the last two end within their start.
INSTANTIATE_TEST_SUITE_P(Log, ItemLinesE2E,
                         ::testing::Values("QT-2X CDROM, Cinepak", "JPEG (high quality)", "MPEG 1x CD-ROM (NTSC)"),
                         name_of);
INSTANTIATE_TEST_SUITE_P(Log, ItemRateE2E, ::testing::Values("AVI-1X CDROM"), name_of);

}  // namespace
