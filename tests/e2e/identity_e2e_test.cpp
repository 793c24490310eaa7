// One job run twice by the real program, each run a process of its own: once the
// fast way (sound read in blocks, packet bytes reused, CopyBits' direct paths, pixel
// loops, encoders and decoders on several threads) and once the plain way (a fresh
// packet per stored sample, CopyBits' general path, one thread everywhere). The two outputs
// must show the same pictures and sounds frame for frame, as ffmpeg decodes them;
// where the codec's bitstream does not follow its slices, the same bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/process.h"
#include "engine/windows/win_process.h"
#include "platform/parallel.h"
#include "platform/quickdraw/qd_internal.h"
#include "platform/quicktime/movie_decode.h"
#include "platform/responder.h"
#include "settings/setting_record.h"
#include "settings/settings_store.h"
#include "shell/cmd.h"
#include "support/test_env.h"

namespace {

using test_env::shell_quote;

struct identity_case {
  const char* name;
  const char* source;  // ffmpeg's input and output options for the source, written to source.<ext>
  const char* ext;
  OSType codec;
  int width, height;
  // What must match: the bytes (one slice at this size, or a codec without slices),
  // the decoded frames (slices that change only the bitstream), or the frame count
  // and the sound (an encoder whose pictures follow its slices).
  enum { bytes, frames, counts } match;
};

const identity_case kCases[] = {
    {"JpegFromMotionJpegWithPcm",
     "-f lavfi -i testsrc=s=640x480:r=30000/1001:d=2 -f lavfi -i sine=f=440:r=44100:d=2 -ac 2 -c:v mjpeg "
     "-q:v 3 -pix_fmt yuvj420p -c:a pcm_s16be -shortest",
     "mov", FOUR_CC("jpeg"), 640, 480, identity_case::frames},
    {"LargeJpegFromH264WithAac",
     "-f lavfi -i testsrc2=s=1280x720:r=25:d=2 -f lavfi -i sine=f=300:r=48000:d=2 -ac 2 -c:v libx264 "
     "-threads 1 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest",
     "mp4", FOUR_CC("jpeg"), 1280, 720, identity_case::frames},
    {"CinepakFromMpeg4WithMp3",
     "-f lavfi -i testsrc2=s=320x240:r=15:d=2 -f lavfi -i sine=f=600:r=22050:d=2 -c:v mpeg4 -threads 1 "
     "-q:v 4 -c:a libmp3lame -shortest",
     "avi", FOUR_CC("cvid"), 320, 240, identity_case::bytes},
    {"Mpeg4FromH264WithAac",
     "-f lavfi -i testsrc2=s=320x240:r=30:d=2 -f lavfi -i sine=f=440:r=44100:d=2 -ac 2 -c:v libx264 "
     "-threads 1 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest",
     "mp4", FOUR_CC("mp4v"), 320, 240, identity_case::bytes},
    {"H264FromDv",
     "-f lavfi -i testsrc=s=720x480:r=30000/1001:d=2 -f lavfi -i sine=f=500:r=48000:d=2 -ac 2 -target ntsc-dv "
     "-shortest",
     "dv", FOUR_CC("avc1"), 320, 240, identity_case::bytes},
    {"H264SlicedFromH264",
     "-f lavfi -i testsrc2=s=1280x720:r=25:d=2 -f lavfi -i sine=f=440:r=32000:d=2 -c:v libx264 -threads 1 "
     "-preset veryfast -pix_fmt yuv420p -c:a pcm_s16le -shortest",
     "mov", FOUR_CC("avc1"), 1280, 720, identity_case::counts},
    // Sources of another size than the output: the scaler step's copy between sizes,
    // one axis kept (NTSC DV to 640x480) and both halved.
    {"JpegNarrowerFromDv",
     "-f lavfi -i testsrc2=s=720x480:r=30000/1001:d=2 -f lavfi -i sine=f=500:r=48000:d=2 -ac 2 -target ntsc-dv "
     "-shortest",
     "dv", FOUR_CC("jpeg"), 640, 480, identity_case::frames},
    {"JpegHalvedFromH264",
     "-f lavfi -i testsrc2=s=1280x720:r=25:d=2 -c:v libx264 -threads 1 -preset veryfast -pix_fmt yuv420p",
     "mp4", FOUR_CC("jpeg"), 640, 360, identity_case::frames},
    {"SoundFromAiff", "-f lavfi -i sine=f=700:r=44100:d=2 -ac 2 -c:a pcm_s16be", "aiff", FOUR_CC("jpeg"), 320,
     240, identity_case::bytes},
};

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// An MD5 of what ffmpeg makes of one kind of stream in `path`: "decoded" frames
// or the stored "packets".
std::string md5_of(const std::string& path, const char* stream, bool packets) {
  std::string out;
  test_env::run(std::string("ffmpeg -v error -nostdin -i ") + shell_quote(path) + " -map 0:" + stream + "? " +
                    (packets ? "-c copy " : "") + "-f md5 - 2>/dev/null",
                &out);
  return out;
}

}  // namespace

// The program's side of a case, run by JobIdentity in a child process.
TEST(JobIdentityChild, RunsOneJob) {
  if (!*env("BRIXEL_IDENTITY_OUTPUT")) GTEST_SKIP() << "run by JobIdentity in a process of its own";
  test_env::ProgramFolder folder;
  if (std::string(env("BRIXEL_IDENTITY_PLAIN")) == "1") {
    parallel_set_workers(1);
    qd_copybits_force_general(true);
    media_decoder_one_sample_per_packet(true);
  }
  const std::string output = env("BRIXEL_IDENTITY_OUTPUT");
  const OSType codec = OSType(std::strtoul(env("BRIXEL_IDENTITY_CODEC"), nullptr, 10));
  const SInt16 width = SInt16(std::atoi(env("BRIXEL_IDENTITY_WIDTH")));
  const SInt16 height = SInt16(std::atoi(env("BRIXEL_IDENTITY_HEIGHT")));
  SInt16 status = -1;
  std::vector<e2e::step> steps = {
      {"the file is an item", [] { return batch_item_count() == 1; }},
      e2e::act("start",
               [&] {
                 settings_load_named("Untitled");
                 g_curr_setting.set_video_codec(codec);
                 g_curr_setting.set_size_mode(2);
                 g_curr_setting.set_output_size(Point{height, width});
                 settings_save_named("Identity");
                 win_process_select_all();
                 win_process_apply_named_setting("Identity");
                 responder_script("save", "", responder_answer{1, output, {}});
                 for (int i = 0; i < 4; ++i) responder_script("message", "", responder_answer{1, "", {}});
                 cmd_start();
               }),
      {"the batch ends",
       [&] {
         if (g_batch.state != kBatchStopped || process_get_state() != kProcessIdle) return false;
         batch_entry e{};
         batch_get_entry(0, &e);
         status = e.status();
         return true;
       }},
  };
  e2e::run_program({env("BRIXEL_IDENTITY_SOURCE")}, steps, 300);
  EXPECT_EQ(status, kStatusDone);
}

class JobIdentity : public ::testing::TestWithParam<identity_case> {};

TEST_P(JobIdentity, FastAndPlainWaysWriteTheSameFrames) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  const identity_case& c = GetParam();
  test_env::ProgramFolder folder;
  const std::string dir = folder.scratch();
  const std::string source = dir + "/source." + c.ext;
  ASSERT_EQ(test_env::run("ffmpeg -v error -nostdin -y " + std::string(c.source) + " " + shell_quote(source)), 0);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string outputs[2];
  for (int plain = 0; plain < 2; ++plain) {
    outputs[plain] = dir + (plain ? "/plain.mov" : "/fast.mov");
    std::string log;
    const std::string cmd = "BRIXEL_IDENTITY_OUTPUT=" + shell_quote(outputs[plain]) +
                            " BRIXEL_IDENTITY_PLAIN=" + std::to_string(plain) +
                            " BRIXEL_IDENTITY_SOURCE=" + shell_quote(source) + " BRIXEL_IDENTITY_CODEC=" +
                            std::to_string(c.codec) +
                            " BRIXEL_IDENTITY_WIDTH=" + std::to_string(c.width) +
                            " BRIXEL_IDENTITY_HEIGHT=" + std::to_string(c.height) + " " + shell_quote(self) +
                            " --gtest_filter=JobIdentityChild.RunsOneJob 2>&1";
    ASSERT_EQ(test_env::run(cmd, &log), 0) << (plain ? "plain" : "fast") << " run:\n" << log;
    ASSERT_TRUE(test_env::exists(outputs[plain])) << log;
    ASSERT_EQ(test_env::run("ffmpeg -v error -nostdin -xerror -i " + shell_quote(outputs[plain]) +
                            " -f null - 2>/dev/null"),
              0)
        << outputs[plain] << " does not decode";
  }
  auto fast = e2e::probe(outputs[0]), plain = e2e::probe(outputs[1]);
  EXPECT_EQ(fast["video.nb_read_frames"], plain["video.nb_read_frames"]);
  EXPECT_FALSE(md5_of(outputs[0], "a", false).empty()) << "no sound";
  EXPECT_EQ(md5_of(outputs[0], "a", false), md5_of(outputs[1], "a", false)) << "the sounds differ";
  if (c.match != identity_case::counts)
    EXPECT_EQ(md5_of(outputs[0], "v", false), md5_of(outputs[1], "v", false)) << "the pictures differ";
  if (c.match == identity_case::bytes)
    for (const char* stream : {"v", "a"})
      EXPECT_EQ(md5_of(outputs[0], stream, true), md5_of(outputs[1], stream, true)) << stream << " bytes differ";
}

INSTANTIATE_TEST_SUITE_P(Jobs, JobIdentity, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<identity_case>& i) { return std::string(i.param.name); });
