// Super mode against basic mode on the same job: a three-second movie of the
// moving pattern compressed with Photo JPEG at 40% of the rate it takes at the
// setting's quality, in each mode in turn; the wall time, the bytes a second
// and how far they are from the asked rate are printed.
//
//   build/bench/bench_rate_modes [rounds]
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "compress_fixture.h"
#include "platform/quicktime/movies.h"
#include "support/test_env.h"

namespace {

double movie_rate(const std::string& path, double seconds) {
  std::string text;
  test_env::run("ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 " +
                    test_env::shell_quote(path),
                &text);
  std::istringstream in(text);
  double total = 0;
  for (std::string line; std::getline(in, line);) total += std::atof(line.c_str());
  return total / seconds;
}

int g_rounds = 3;

class rate_modes_bench : public compress_test::job_test {};

TEST_F(rate_modes_bench, super_against_basic) {
  compress_test::job_options o;
  o.video_codec = FOUR_CC("jpeg");
  o.spatial = 1000;
  o.seconds = 3.0;
  const double natural = movie_rate(compress_test::run_job(home.scratch(), o), o.seconds);
  o.data_rate = uint32_t(natural * 0.4);
  std::printf("asked %u bytes a second (the setting's quality alone gives %.0f)\n", o.data_rate, natural);
  for (int16_t mode : {int16_t(1), int16_t(4), int16_t(3)}) {
    o.mode = mode;
    double best = 1e9, rate = 0;
    for (int round = 0; round < g_rounds; ++round) {
      const std::string dir = home.scratch() + "/m" + std::to_string(mode) + "r" + std::to_string(round);
      test_env::run("mkdir -p " + test_env::shell_quote(dir));
      const auto start = std::chrono::steady_clock::now();
      const std::string path = compress_test::run_job(dir, o);
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      rate = movie_rate(path, o.seconds);
    }
    std::printf("%-6s %.3f s  %.0f bytes a second (%+.1f%% of the asked rate)\n",
                mode == 1 ? "basic" : mode == 3 ? "fixed" : "super", best, rate, 100.0 * (rate - o.data_rate) / o.data_rate);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) g_rounds = std::max(1, std::atoi(argv[1]));
  return RUN_ALL_TESTS();
}
