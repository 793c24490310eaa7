// "Convert to AVI" on an H.264/AAC movie made by ffmpeg, a codec the AVI converter
// does not know: the program asks whether to go on. Answered No, the item ends in
// error with the converter's reason and leaves no file; answered Yes, the AVI holds
// the H.264 stream as AVI players read it (start codes, the parameter sets in the
// stream), and every frame decodes to the source's own picture.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e_case.h"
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
                                              // Asked for the picture's stream and for the sound's.
                                              for (int i = 0; i < 2; ++i)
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

}  // namespace
