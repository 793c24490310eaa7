// The GIF built-ins on a picture of many colours: each still holds no more colours
// than its setting's palette and shows the source's picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

#include "e2e_case.h"
#include "e2e_harness.h"
#include "engine/batch.h"
#include "support/test_env.h"

namespace {

// The distinct colours of the first picture of `path`.
size_t colours_of(const std::string& path) {
  // The exit code of ffmpeg isn't looked at: if nothing is read, the loop never runs and the count
  // is 0, which fails the caller's lower bounds.
  std::string raw;
  test_env::run("ffmpeg -nostdin -v error -i " + test_env::shell_quote(path) +
                    " -frames:v 1 -pix_fmt rgb24 -f rawvideo -",
                &raw);
  std::set<uint32_t> seen;
  // Three bytes make one pixel, and an incomplete last one is dropped. The cast to uint8_t comes
  // first because char may be signed, and a byte above 127 would otherwise spread ones over the
  // other channels. 255, 128, 0 becomes 0xFF8000.
  for (size_t i = 0; i + 3 <= raw.size(); i += 3)
    seen.insert(uint32_t(uint8_t(raw[i])) << 16 | uint32_t(uint8_t(raw[i + 1])) << 8 | uint8_t(raw[i + 2]));
  return seen.size();
}

// PSNR of a still against the best of the source's first frames.
double still_psnr(const std::string& still, const std::string& source) {
  // Stays -1 when no run prints an average.
  double best = -1;
  for (int n = 0; n < 3; ++n) {
    std::string text;
    // Input 0 is the still and input 1 the source. The backslash keeps the comma inside eq() from
    // ending the filter, and 2>&1 is needed because ffmpeg logs the PSNR line to stderr.
    test_env::run("ffmpeg -nostdin -nostats -i " + test_env::shell_quote(still) + " -i " + test_env::shell_quote(source) +
                      " -lavfi " +
                      test_env::shell_quote("[1:v]select=eq(n\\," + std::to_string(n) +
                                            "),format=rgb24[ref];[0:v]format=rgb24[out];[out][ref]psnr") +
                      " -frames:v 1 -f null - 2>&1",
                  &text);
    const size_t at = text.find("average:");
    if (at != std::string::npos) best = std::max(best, std::atof(text.c_str() + at + 8));
  }
  return best;
}

struct gif_case {
  const char* setting;
  // Both bounds are inclusive, and `most` is also the palette size given to ffmpeg for the
  // reference.
  size_t most, least;  // colours
};

void PrintTo(const gif_case& c, std::ostream* os) { *os << c.setting; }

class GifStills : public e2e::sources_case<::testing::TestWithParam<gif_case>> {};

TEST_P(GifStills, HoldTheirPalettesColours) {
  const gif_case& c = GetParam();
  const std::string output = out_ + "/still.gif";
  const e2e::item_result r = e2e::run_item(src_.movie, c.setting, output);
  SCOPED_TRACE(r.dialogs);
  ASSERT_EQ(r.status, kStatusDone);
  // Without far more colours than a palette holds, the upper bound would be met with no reduction
  // at all.
  ASSERT_EQ(colours_of(src_.movie) > 1000, true) << "a source of many colours";
  const size_t n = colours_of(output);
  EXPECT_LE(n, c.most);
  EXPECT_GE(n, c.least);
  // Against ffmpeg's own palette of as many colours on the same picture.
  const std::string ref = out_ + "/ffmpeg.gif";
  ASSERT_EQ(test_env::run("ffmpeg -nostdin -v error -y -i " + test_env::shell_quote(src_.movie) +
                          " -frames:v 1 -vf 'split[a][b];[a]palettegen=max_colors=" + std::to_string(c.most) +
                          "[p];[b][p]paletteuse' -update 1 " + test_env::shell_quote(ref)),
            0);
  // The margin is 3 dB: if ffmpeg's GIF scores 30, this one must score above 27.
  EXPECT_GT(still_psnr(output, src_.movie), still_psnr(ref, src_.movie) - 3.0) << "the source's first picture";
}

// The ranges don't meet: 65 is one more than the smaller setting may hold, so a high quality still
// with a 64-colour palette fails.
const gif_case kGifCases[] = {
    {"GIF (high quality)", 256, 65},
    {"GIF (smaller)", 64, 16},
};

INSTANTIATE_TEST_SUITE_P(Builtins, GifStills, ::testing::ValuesIn(kGifCases),
                         [](const ::testing::TestParamInfo<gif_case>& i) {
                           // Test names can't hold the spaces and parentheses of the setting
                           // names. A third case would need its own branch here, since two equal
                           // names in one suite are an error.
                           return std::string(i.param.setting).find("smaller") != std::string::npos ? "Smaller"
                                                                                                    : "HighQuality";
                         });

}  // namespace
