// "Convert to AVI" on an H.264/AAC movie made by ffmpeg, a codec the AVI converter
// does not know: the program asks whether to go on. Answered No, the item ends in
// error with the converter's reason and leaves no file; answered Yes, the AVI holds
// the H.264 stream as AVI players read it (start codes, the parameter sets in the
// stream), and every frame decodes to the source's own picture. The AAC sound is
// decoded to the 16-bit PCM that the AVI's sound stream says it holds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_case.h"
#include "e2e_compare.h"
#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/windows/win_process.h"
#include "platform/responder.h"
#include "platform/win32/win32.h"
#include "support/test_env.h"

namespace {

class AviConvertE2E : public e2e::sources_case<> {
 protected:
  std::string h264_movie() {
    const std::string path = src_.folder + "/camera.mp4";
    EXPECT_EQ(test_env::run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=2 "
                            "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -c:v libx264 "
                            "-pix_fmt yuv420p -c:a aac -shortest " +
                            test_env::shell_quote(path)),
              0);
    return path;
  }

  // The item with the codec question answered `answer` (IDYES or IDNO).
  e2e::item_result convert(const std::string& source, const std::string& output, int answer) {
    return e2e::run_item_steps(source,
                               {
                                   {"the file is a batch item", [] { return batch_item_count() == 1; }},
                                   e2e::act("apply the setting and script the answer",
                                            [=] {
                                              // Asked for the picture's stream only: the
                                              // sound is written as PCM.
                                              responder_script("message", "Codec type not supported",
                                                               responder_answer{answer, "", {}});
                                              win_process_select_all();
                                              win_process_apply_named_setting("Convert to AVI");
                                            }),
                               },
                               output);
  }
};

// The decoded frames' checksums, in order.
std::vector<std::string> frame_hashes(const std::string& path) {
  std::string t;
  test_env::run("ffmpeg -nostdin -v error -i " + test_env::shell_quote(path) + " -map 0:v -f framemd5 -", &t);
  std::vector<std::string> out;
  std::istringstream in(t);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') out.push_back(line.substr(line.rfind(',') + 1));
  return out;
}

TEST_F(AviConvertE2E, DeclinedEndsWithTheConvertersReason) {
  const e2e::item_result r = convert(h264_movie(), out_ + "/camera.avi", IDNO);
  SCOPED_TRACE(r.dialogs);
  EXPECT_EQ(r.status, kStatusError);
  EXPECT_NE(r.dialogs.find("User chose to cancel conversion due to lack of support for Codec type."),
            std::string::npos);
  EXPECT_EQ(r.dialogs.find("Error while closing output movie."), std::string::npos) << "the reason is not hidden";
  EXPECT_TRUE(e2e::files_under(out_).empty());
}

TEST_F(AviConvertE2E, AcceptedWritesAnAviThatPlays) {
  const std::string source = h264_movie(), output = out_ + "/camera.avi";
  const e2e::item_result r = convert(source, output, IDYES);
  SCOPED_TRACE(r.dialogs);
  ASSERT_EQ(r.status, kStatusDone);
  auto p = e2e::probe(output);
  EXPECT_EQ(p["format.format_name"], "avi");
  EXPECT_EQ(p["video.codec_name"], "h264");
  std::string errors;
  test_env::run("ffmpeg -nostdin -v error -i " + test_env::shell_quote(output) + " -f null - 2>&1", &errors);
  EXPECT_EQ(errors, "") << "every frame decodes";
  // A byte stream: the first picture as stored begins with a start code and a
  // sequence parameter set (NAL unit type 7).
  std::string head;
  test_env::run("ffmpeg -nostdin -v error -i " + test_env::shell_quote(output) +
                    " -map 0:v -c copy -frames:v 1 -f h264 -",
                &head);
  ASSERT_GE(head.size(), 5u);
  EXPECT_EQ(head.substr(0, 4), std::string("\0\0\0\1", 4));
  EXPECT_EQ(head[4] & 31, 7);
  const std::vector<std::string> frames = frame_hashes(source);
  EXPECT_EQ(frames.size(), 50u);
  EXPECT_EQ(frame_hashes(output), frames) << "each frame is the source's own picture";
}

TEST_F(AviConvertE2E, CompressedSoundIsWrittenAsPcm) {
  const std::string source = h264_movie(), output = out_ + "/camera.avi";
  const e2e::item_result r = convert(source, output, IDYES);
  SCOPED_TRACE(r.dialogs);
  ASSERT_EQ(r.status, kStatusDone);
  std::string errors;
  test_env::run("ffmpeg -nostdin -v error -i " + test_env::shell_quote(output) + " -map 0:a -f null - 2>&1",
                &errors);
  EXPECT_EQ(errors, "") << "the sound decodes whole";
  auto p = e2e::probe(output), in = e2e::probe(source);
  EXPECT_EQ(p["audio.codec_name"], "pcm_s16le");
  EXPECT_EQ(p["audio.sample_rate"], in["audio.sample_rate"]);
  EXPECT_EQ(p["audio.channels"], in["audio.channels"]);
  // The sound's format chunk (the one after its 'auds' header): PCM of 16-bit frames.
  const std::string f = test_env::read_file(output);
  const size_t auds = f.find("auds"), fmt = f.find("strf", auds == std::string::npos ? f.size() : auds);
  ASSERT_NE(fmt, std::string::npos);
  auto le = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | uint8_t(f[fmt + 8 + at + size_t(i)]);
    return v;
  };
  const uint32_t channels = uint32_t(std::atol(in["audio.channels"].c_str()));
  EXPECT_EQ(le(0, 2), 1u);                                                      // PCM
  EXPECT_EQ(le(2, 2), channels);
  EXPECT_EQ(le(4, 4), uint32_t(std::atol(in["audio.sample_rate"].c_str())));
  EXPECT_EQ(le(8, 4), le(4, 4) * channels * 2);                                 // bytes a second
  EXPECT_EQ(le(12, 2), channels * 2);                                           // block align
  EXPECT_EQ(le(14, 2), 16u);
  const e2e::sound_match s = e2e::compare_sound(output, source);
  const e2e::sound_match own = e2e::compare_sound(source, source);
  SCOPED_TRACE(s.text() + " / source: " + own.text());
  ASSERT_TRUE(s.measured && own.measured);
  EXPECT_LT(std::fabs(s.level_db), 1.0);
  EXPECT_LT(std::fabs(s.seconds - s.source_seconds), 0.05);
  EXPECT_NEAR(s.tone_hz, 440, 1);
  EXPECT_GT(s.snr_db, own.snr_db - 1) << "the tone is as clean as the source's own decoding";
}

}  // namespace
