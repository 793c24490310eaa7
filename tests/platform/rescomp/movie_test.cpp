// A movie resource made from a PNG is a movie file ffmpeg reads: one Animation
// frame that decodes to exactly the picture's pixels, lasting as long as asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rescomp.h"
#include "support/test_env.h"

namespace {

std::string q(const std::string& s) { return test_env::shell_quote(s); }

// Raw RGB bytes of every frame ffmpeg decodes from `path`.
std::string rgb_of(const std::string& path) {
  std::string raw;
  // Standard error is dropped, so the string holds decoded pixels and no messages. A failed decode
  // shows up as an empty or short string.
  test_env::run("ffmpeg -v error -i " + q(path) + " -f rawvideo -pix_fmt rgb24 - 2>/dev/null", &raw);
  return raw;
}

// Counting frames makes ffprobe decode the stream, so nb_read_frames is a measured number. With
// nw=1 the answer is bare key=value lines, which the callers compare whole.
std::string probe(const std::string& path, const std::string& entries) {
  std::string out;
  test_env::run("ffprobe -v error -count_frames -select_streams v:0 -show_entries " + entries +
                    " -of default=nw=1 " + q(path),
                &out);
  return out;
}

TEST(RescompMovie, OneFrameDecodesToThePicturesPixels) {
  if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  test_env::ProgramFolder pf;
  // Noise makes literal pixels, flat colour long runs (past the longest code of 128
  // pixels), and the narrow cases a line of one or two pixels.
  const struct {
    const char* what;
    const char* source;
    int w, h;
  } rows[] = {
      {"pattern", "testsrc=size=160x90", 160, 90},
      {"noise", "nullsrc=size=67x9,geq=random(1)*255:128:128", 67, 9},
      {"flat", "color=c=0x336699:size=300x4", 300, 4},
      {"one column", "testsrc=size=1x5", 1, 5},
      {"two columns", "testsrc=size=2x3", 2, 3},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string png = pf.scratch() + "/still.png", mov = pf.scratch() + "/still.mov";
    ASSERT_EQ(test_env::run("ffmpeg -v error -y -f lavfi -i " + q(r.source) +
                            " -frames:v 1 -pix_fmt rgb24 " + q(png)),
              0);
    std::vector<rescomp_resource> out;
    rescomp_errors errors;
    // The picture is named relative to the folder passed as the third argument. The trailing 3 is
    // the length in seconds that the duration check below expects.
    ASSERT_TRUE(rescomp_parse("resource 'HIND' 200: movie \"still.png\" 3", "m.r", pf.scratch(), &out, &errors))
        << (errors.empty() ? "" : errors[0]);
    ASSERT_EQ(out.size(), 1u);
    // Building the string from a byte range keeps the zero bytes inside the movie.
    test_env::write_file(mov, std::string(out[0].data.begin(), out[0].data.end()));
    EXPECT_EQ(probe(mov, "stream=codec_name,width,height,nb_read_frames"),
              "codec_name=qtrle\nwidth=" + std::to_string(r.w) + "\nheight=" + std::to_string(r.h) +
                  "\nnb_read_frames=1\n");
    EXPECT_EQ(probe(mov, "format=duration"), "duration=3.000000\n");
    std::string errs;
    // The null muxer writes nothing itself, so the captured text is only what the decoder
    // complains about. Damage can be logged while the exit status stays 0, hence both checks.
    EXPECT_EQ(test_env::run("ffmpeg -v error -i " + q(mov) + " -f null - 2>&1", &errs), 0);
    EXPECT_EQ(errs, "");
    const std::string want = rgb_of(png), got = rgb_of(mov);
    // Three bytes per pixel: 160 by 90 gives 43200. Without this check two failed decodes would
    // compare equal as empty strings.
    ASSERT_EQ(want.size(), size_t(r.w) * size_t(r.h) * 3);
    // A plain truth test keeps thousands of raw bytes out of the failure output.
    EXPECT_TRUE(got == want) << "the frame is not the picture";
  }
}

TEST(RescompMovie, RefusesWhatCannotBeAMovie) {
  test_env::ProgramFolder pf;
  for (const char* src : {
           "resource 'HIND' 1: movie \"missing.png\" 3",
           "resource 'HIND' 1: movie \"missing.png\"",
           "resource 'HIND' 1: movie 3",
       }) {
    std::vector<rescomp_resource> out;
    rescomp_errors errors;
    EXPECT_FALSE(rescomp_parse(src, "m.r", pf.scratch(), &out, &errors)) << src;
    ASSERT_FALSE(errors.empty()) << src;
    // rfind with position 0 is a prefix test: the message has to start with the file and line.
    EXPECT_EQ(errors[0].rfind("m.r:1: ", 0), 0u) << errors[0];
  }
  // A return instead of a skip, because the checks above needed no ffmpeg and have already
  // counted.
  if (!test_env::have_tool("ffmpeg")) return;
  ASSERT_EQ(test_env::run("ffmpeg -v error -y -f lavfi -i color=s=4x4 -frames:v 1 " + q(pf.scratch() + "/p.png")), 0);
  // The picture exists this time, so a refusal cannot come from a missing file. The values lie
  // just below the accepted range, just past an hour, and below zero.
  for (const char* secs : {"0", "3601", "-1"}) {
    std::vector<rescomp_resource> out;
    rescomp_errors errors;
    EXPECT_FALSE(rescomp_parse(std::string("resource 'HIND' 1: movie \"p.png\" ") + secs, "m.r", pf.scratch(), &out,
                               &errors))
        << secs;
  }
}

}  // namespace
