// The quality searches of the temporal codecs compress a frame again on a second
// encoder primed with the last frame as written, since the libraries' encoders
// cannot be taken back. The trial's and the written sizes of every frame of an
// H.264 movie made by ffmpeg are compared and the figures printed; the searching
// modes themselves are offered by the codec list's rule, whatever the trials give:
// not to Cinepak, and to Sorenson Video, which is handed its targets instead of
// being searched, when it takes custom settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "backends/quicktime/qt_codecs.h"
#include "backends/quicktime/qt_svq1.h"
#include "compress_fixture.h"
#include "platform/quicktime/icm.h"
#include "platform/toolbox/memory.h"
#include "processing/video/gworld.h"
#include "support/test_env.h"

namespace {

constexpr int kW = 160, kH = 120;

// The source's frames as 0RGB rows, decoded by ffmpeg.
std::vector<std::vector<uint8_t>> source_frames(const std::string& dir, int count) {
  const std::string mp4 = dir + "/busy.mp4";
  test_env::run("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=s=320x240:r=15:d=2 -c:v libx264 -pix_fmt yuv420p " +
                test_env::shell_quote(mp4));
  std::string raw;
  test_env::run("ffmpeg -v error -nostdin -i " + test_env::shell_quote(mp4) + " -vf scale=160:120 -frames:v " +
                    std::to_string(count) + " -f rawvideo -pix_fmt argb -",
                &raw);
  std::vector<std::vector<uint8_t>> frames;
  const size_t n = size_t(kW) * kH * 4;
  for (size_t at = 0; at + n <= raw.size(); at += n) frames.emplace_back(raw.begin() + long(at), raw.begin() + long(at + n));
  return frames;
}

void show(GWorldPtr g, const std::vector<uint8_t>& rgb) {
  PixMapHandle pm = GetGWorldPixMap(g);
  for (int y = 0; y < kH; ++y)
    std::memcpy(static_cast<char*>(GetPixBaseAddr(pm)) + size_t(y) * GetPixRowBytes(pm), rgb.data() + size_t(y) * kW * 4,
                size_t(kW) * 4);
}

void copy_pixels(GWorldPtr from, GWorldPtr to) {
  PixMapHandle a = GetGWorldPixMap(from), b = GetGWorldPixMap(to);
  for (int y = 0; y < kH; ++y)
    std::memcpy(static_cast<char*>(GetPixBaseAddr(b)) + size_t(y) * GetPixRowBytes(b),
                static_cast<const char*>(GetPixBaseAddr(a)) + size_t(y) * GetPixRowBytes(a), size_t(kW) * 4);
}

class primed_trials : public compress_test::job_test {};

TEST_F(primed_trials, decide_which_temporal_codecs_may_search) {
  compress_test::prepare_job(home.scratch(), compress_test::job_options{});
  const auto frames = source_frames(home.scratch(), 20);
  ASSERT_GE(frames.size(), 20u);
  Rect r{0, 0, kH, kW};
  GWorldPtr src = nullptr, prev = nullptr, keep = nullptr;
  ASSERT_EQ(gworld_create(&src, &r, 32, nullptr), 0);
  ASSERT_EQ(gworld_create(&prev, &r, 32, nullptr), 0);
  ASSERT_EQ(gworld_create(&keep, &r, 32, nullptr), 0);
  for (OSType codec : {FOUR_CC("cvid"), FOUR_CC("SVQ1")}) {
    SCOPED_TRACE(codec == FOUR_CC("cvid") ? "Cinepak" : "Sorenson Video");
    ImageDescriptionHandle d1 = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(sizeof(ImageDescription)));
    ImageDescriptionHandle d2 = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(sizeof(ImageDescription)));
    ImageSequence written = 0, trial = 0;
    PixMapHandle pm = GetGWorldPixMap(src), pp = GetGWorldPixMap(prev);
    ASSERT_EQ(CompressSequenceBegin(&written, pm, pp, &r, &r, 24, codec, nullptr, 512, 512, 0, nullptr,
                                    codecFlagUpdatePreviousComp, d1),
              noErr);
    ASSERT_EQ(CompressSequenceBegin(&trial, pm, pp, &r, &r, 24, codec, nullptr, 512, 512, 0, nullptr,
                                    codecFlagUpdatePreviousComp, d2),
              noErr);
    std::vector<char> buffer(size_t(kW) * kH * 8 + 65536);
    double sum = 0, worst = 0;
    int compared = 0;
    for (size_t n = 0; n < frames.size(); ++n) {
      show(src, frames[n]);
      const CodecFlags flags = codecFlagUpdatePreviousComp | (n % 10 == 0 ? codecFlagForceKeyFrame : 0);
      const CodecQ q = CodecQ(300 + 40 * (n % 8));  // the qualities a search tries
      int32_t trial_size = 0, size = 0;
      uint8_t sim = 0;
      // As a search does: a try at another quality, then one at the quality it
      // settles on, each from the previous image as written (put back after each);
      // then the frame is written at that quality.
      copy_pixels(prev, keep);
      for (CodecQ tried : {CodecQ(q + 300), q}) {
        ASSERT_EQ(SetCSequenceQuality(trial, tried, 512), noErr);
        ASSERT_EQ(CompressSequenceFrame(trial, pm, &r, flags, buffer.data(), &trial_size, &sim, nullptr), noErr);
        copy_pixels(keep, prev);
      }
      ASSERT_EQ(SetCSequenceQuality(written, q, 512), noErr);
      ASSERT_EQ(CompressSequenceFrame(written, pm, &r, flags, buffer.data(), &size, &sim, nullptr), noErr);
      if (n % 10 == 0) {
        EXPECT_EQ(trial_size, size) << "a key frame's trial is the frame itself";
        continue;
      }
      const double off = std::fabs(double(trial_size) - size) / size;
      sum += off;
      worst = std::max(worst, off);
      ++compared;
    }
    EXPECT_GE(icm_sequence_primed_frames(trial), compared) << "every delta trial at the settled quality was primed";
    EXPECT_EQ(icm_sequence_primed_frames(written), 0) << "the written sequence runs on";
    const double mean = sum / compared;
    std::printf("primed trials, %s, %d delta frames: mean difference %.1f%%, largest %.1f%%\n",
                codec == FOUR_CC("cvid") ? "Cinepak" : "Sorenson Video", compared, 100 * mean, 100 * worst);
    const bool searching = codec == FOUR_CC("SVQ1") && qt_svq1_custom_capable();
    for (int16_t mode : {2, 3, 4}) EXPECT_EQ(qt_codecs_supports_mode(codec, 0, mode), searching) << "mode " << mode;
    CDSequenceEnd(written);
    CDSequenceEnd(trial);
    DisposeHandle(reinterpret_cast<Handle>(d1));
    DisposeHandle(reinterpret_cast<Handle>(d2));
  }
  gworld_dispose(&src);
  gworld_dispose(&prev);
  gworld_dispose(&keep);
}

}  // namespace
