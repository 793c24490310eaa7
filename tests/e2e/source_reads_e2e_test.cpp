// Sources the program did not make, through the real program with the default
// setting: AVI files and an elementary stream of codecs that reorder their frames
// (stored in decode order, with no composition offsets) and a movie cut short. Each item ends as it must;
// every output decodes whole with ffmpeg and holds the source's frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "e2e_case.h"
#include "e2e_harness.h"
#include "engine/batch.h"
#include "support/test_env.h"

namespace {

using test_env::shell_quote;

struct source_case {
  const char* name;
  const char* file;
  const char* make;  // ffmpeg's input and encoding arguments
  int keep_percent;  // of the file's bytes kept (100: whole)
  int16_t status;
  bool output;       // whether an output is written
  const char* said;  // a text the program's messages hold ("" for none)
};

void PrintTo(const source_case& c, std::ostream* os) { *os << c.name; }

class SourceReadsE2E : public ::testing::TestWithParam<source_case> {
 protected:
  void SetUp() override {
    if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  }
  test_env::ProgramFolder folder_;
};

TEST_P(SourceReadsE2E, TheItemEndsAsItMust) {
  const source_case& c = GetParam();
  const std::string whole = folder_.scratch() + "/whole_" + c.file;
  const std::string source = folder_.scratch() + "/" + c.file;
  std::string said;
  ASSERT_EQ(test_env::run("ffmpeg -nostdin -v error -y " + std::string(c.make) + " " + shell_quote(whole) + " 2>&1", &said), 0)
      << said;
  if (c.keep_percent < 100) {
    ASSERT_EQ(test_env::run("head -c $(( $(stat -c %s " + shell_quote(whole) + ") * " +
                            std::to_string(c.keep_percent) + " / 100 )) " + shell_quote(whole) + " > " +
                            shell_quote(source)),
              0);
  } else {
    ASSERT_EQ(test_env::run("cp " + shell_quote(whole) + " " + shell_quote(source)), 0);
  }
  const std::string output = folder_.scratch() + "/out.mov";
  const e2e::item_result r = e2e::run_item(source, "Untitled", output);
  ASSERT_EQ(r.status, c.status) << r.log << r.dialogs;
  if (*c.said) {
    EXPECT_NE(r.dialogs.find(c.said), std::string::npos) << r.dialogs;
  }
  if (!c.output) return;
  std::string errors;
  EXPECT_EQ(test_env::run("ffmpeg -v error -nostdin -i " + shell_quote(output) + " -f null - 2>&1", &errors), 0);
  EXPECT_EQ(errors, "");
  const auto p = e2e::probe(output);
  EXPECT_NEAR(std::atof(p.at("format.duration").c_str()), 3.0, 0.1);
  EXPECT_GE(std::atoi(p.at("video.nb_read_frames").c_str()), 45) << "the setting's 15 frames a second";
  EXPECT_GE(e2e::psnr_against_source(output, whole), 18.0);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, SourceReadsE2E,
    ::testing::Values(
        source_case{"ReorderedAviWithSound", "b320.avi",
                    "-f lavfi -i testsrc2=s=320x240:r=25:d=3 -f lavfi -i sine=f=300:r=44100:d=3 "
                    "-c:v mpeg4 -q:v 4 -bf 2 -c:a libmp3lame -ac 2",
                    100, kStatusDone, true, ""},
        source_case{"ReorderedAviSilent", "b320s.avi", "-f lavfi -i testsrc2=s=320x240:r=25:d=3 -c:v mpeg4 -q:v 4 -bf 2",
                    100, kStatusDone, true, ""},
        source_case{"LargeReorderedAviWithSound", "b640.avi",
                    "-f lavfi -i testsrc2=s=640x480:r=25:d=3 -f lavfi -i sine=f=300:r=44100:d=3 "
                    "-c:v mpeg4 -q:v 4 -bf 2 -c:a libmp3lame -ac 2",
                    100, kStatusDone, true, ""},
        source_case{"LargeReorderedAviSilent", "b640s.avi", "-f lavfi -i testsrc2=s=640x480:r=25:d=3 -c:v mpeg4 -q:v 4 -bf 2",
                    100, kStatusDone, true, ""},
        // An elementary stream carries no times of its own for reordered pictures either.
        source_case{"ReorderedElementaryStream", "b.m2v",
                    "-f lavfi -i testsrc2=s=320x240:r=25:d=3 -c:v mpeg2video -q:v 4 -bf 2 -f mpeg2video", 100,
                    kStatusDone, true, ""},
        source_case{"TruncatedMovieWithItsHeaderFirst", "cut.mp4",
                    "-f lavfi -i testsrc2=s=640x480:r=25:d=3 -f lavfi -i sine=f=300:r=44100:d=3 "
                    "-c:v libx264 -pix_fmt yuv420p -c:a aac -movflags +faststart",
                    60, kStatusError, false, "The source file ends before its last frame or sound"}),
    [](const ::testing::TestParamInfo<source_case>& i) { return std::string(i.param.name); });

}  // namespace
