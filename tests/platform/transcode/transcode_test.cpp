// The AVI-to-ASF conversion on files ffmpeg makes: video carried over packet for
// packet, sound encoded as Windows Media Audio at its floor or above, two video
// streams, and refusals that leave no file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/toolbox/fspath.h"
#include "platform/transcode/transcode.h"
#include "support/test_env.h"

namespace {

// False for any stat() failure, so a path whose folder is missing counts as absent too.
bool exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

// A path that cannot be set marks the test failed but does not stop it; the caller still gets a
// spec and goes on.
FSSpec spec_of(const std::string& path) {
  FSSpec s{};
  EXPECT_TRUE(fspath_set(&s, path));
  return s;
}

// The hashes of a stream's packets as stored (no decoding).
std::string packet_hashes(const std::string& path, const std::string& stream) {
  std::string out;
  // With -c copy the packets go to framemd5 undecoded, one line each. Grep drops the header lines
  // and awk keeps the last comma-separated field, the hash, so the times that stand before it play
  // no part when two containers are compared.
  test_env::run("ffmpeg -nostdin -v error -i " + test_env::shell_quote(path) + " -map 0:" + stream +
                    " -c copy -f framemd5 - | grep -v '^#' | awk -F, '{print $NF}'",
                &out);
  return out;
}

std::string probe(const std::string& path, const std::string& entries) {
  std::string out;
  // With csv=p=0 each stream gives one line of bare values. They come in ffprobe's own field
  // order, not the order asked for, so expected strings must follow the former.
  test_env::run("ffprobe -v error -show_entries " + entries + " -of csv=p=0 " + test_env::shell_quote(path), &out);
  return out;
}

std::string decode_errors(const std::string& path) {
  std::string out;
  // The null muxer makes ffmpeg decode every stream and throw the result away. At -v error only
  // errors are printed and 2>&1 brings them into the text, so "" means a clean decode; a failing
  // exit code gets a prefix so that it can never read as "".
  const int rc = test_env::run("ffmpeg -nostdin -v error -i " + test_env::shell_quote(path) + " -map 0 -f null - 2>&1", &out);
  return rc == 0 ? out : "ffmpeg failed: " + out;
}

class Transcode : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp returns at once and the test body does not run, so no test sees dir_ unset.
    if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    dir_ = folder_.scratch();
  }
  // The output path goes last on the command line and its extension picks the container. A failed
  // ffmpeg is reported under the file's name, yet the path is returned all the same.
  std::string make(const std::string& name, const std::string& args) {
    const std::string path = dir_ + "/" + name;
    EXPECT_EQ(test_env::run("ffmpeg -nostdin -v error -y " + args + " " + test_env::shell_quote(path)), 0) << name;
    return path;
  }
  // Two seconds at 7.5 frames a second make 15 frames. With -an the file has no sound stream,
  // which the refusal test relies on.
  std::string avi(const std::string& name, const std::string& size, const std::string& codec = "msmpeg4v2") {
    return make(name, "-f lavfi -i testsrc=s=" + size + ":r=7.5:d=2 -c:v " + codec + " -an");
  }
  std::string wav(const std::string& name, int rate, int channels) {
    return make(name, "-f lavfi -i sine=f=440:r=" + std::to_string(rate) + ":d=2 -ac " + std::to_string(channels) +
                          " -c:a pcm_s16le");
  }
  // Calls transcode() with none, one or two AVI files and an optional WAV; an empty sound name
  // means no sound. Absent inputs become null pointers with matching counts, so {} and "" ask for
  // a conversion of nothing.
  int32_t run(const std::vector<std::string>& videos, const std::string& sound, const std::string& out,
              transcode_work* work, transcode_progress_proc progress = nullptr) {
    std::vector<FSSpec> v;
    // All specs are added before any address is taken below, since a growing vector may move its
    // elements.
    for (const auto& p : videos) v.push_back(spec_of(p));
    const OSType avi_type = FOUR_CC("AVI "), wav_type = FOUR_CC("WAV ");
    FSSpec s = sound.empty() ? FSSpec{} : spec_of(sound), o = spec_of(out);
    return transcode(v.size() > 0 ? &v[0] : nullptr, &avi_type, v.size() > 1 ? &v[1] : nullptr, &avi_type,
                     int16_t(v.size()), sound.empty() ? nullptr : &s, &wav_type, sound.empty() ? 0 : 1, &o,
                     FOUR_CC("ASF "), progress, work);
  }

  test_env::ProgramFolder folder_;
  std::string dir_;
};

TEST_F(Transcode, VideoIsCarriedOverAndSoundEncodedAtTheRateAsked) {
  const std::string video = avi("v.avi", "160x120"), sound = wav("s.wav", 22050, 2), out = dir_ + "/out.asf";
  transcode_work work;
  work.audio_bit_rate = 48000;
  std::vector<int32_t> seen;
  // The progress lambda captures nothing, so it reaches the local vector through a static pointer,
  // which is set before the run starts.
  static std::vector<int32_t>* g_seen;
  g_seen = &seen;
  ASSERT_EQ(run({video}, sound, out, &work, [](int32_t total, int32_t done, uint8_t*) {
              EXPECT_EQ(total, 1000);
              g_seen->push_back(done);
            }),
            0)
      << work.error;
  EXPECT_EQ(probe(out, "format=format_name"), "asf\n");
  EXPECT_EQ(probe(out, "stream=codec_name,width,height,sample_rate,channels"),
            "msmpeg4v2,160,120\nwmav2,22050,2\n");
  EXPECT_EQ(decode_errors(out), "");
  EXPECT_EQ(packet_hashes(out, "v:0"), packet_hashes(video, "v:0")) << "every packet as the AVI holds it";
  EXPECT_EQ(work.audio_bit_rate_used, 48000);
  std::string duration = probe(out, "format=duration");
  // The wide tolerance leaves room for sound that ends on a whole encoded frame rather than at
  // exactly 2 s.
  EXPECT_NEAR(std::atof(duration.c_str()), 2.0, 0.2);
  ASSERT_FALSE(seen.empty());
  // The first report must be 0 and the last the full 1000; the values between are collected but
  // not checked.
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 1000);
}

TEST_F(Transcode, SoundBitRatesBelowTheEncodersFloorAreRaisedToIt) {
  const std::string sound = wav("s.wav", 8000, 1);
  struct Case {
    int32_t asked, used;
  } cases[] = {{6000, 24000}, {16000, 24000}, {24000, 24000}, {0, 64000}};
  for (const Case& c : cases) {
    // The asked rate is part of the name, so each case probes its own file, such as s6000.asf.
    const std::string out = dir_ + "/s" + std::to_string(c.asked) + ".asf";
    transcode_work work;
    work.audio_bit_rate = c.asked;
    ASSERT_EQ(run({}, sound, out, &work), 0) << work.error;
    EXPECT_EQ(work.audio_bit_rate_used, c.used) << c.asked;
    // The rate written in the file must agree with the one reported in work.
    EXPECT_EQ(probe(out, "stream=codec_name,sample_rate,channels,bit_rate"),
              "wmav2,8000,1," + std::to_string(c.used) + "\n")
        << c.asked;
    EXPECT_EQ(decode_errors(out), "") << c.asked;
  }
}

TEST_F(Transcode, TwoVideoFilesMakeTwoStreamsOfTheirOwnCodecs) {
  // The encoder ffmpeg calls msmpeg4 is reported by ffprobe as msmpeg4v3, hence the different name
  // expected below.
  const std::string a = avi("a.avi", "160x120"), b = avi("b.avi", "160x120", "msmpeg4"),
                    sound = wav("s.wav", 11025, 1), out = dir_ + "/two.asf";
  transcode_work work;
  ASSERT_EQ(run({a, b}, sound, out, &work), 0) << work.error;
  EXPECT_EQ(probe(out, "stream=codec_type,codec_name"), "msmpeg4v2,video\nmsmpeg4v3,video\nwmav2,audio\n");
  // The second file's only video stream must become v:1 of the output, so this also fails if the
  // two videos change places.
  EXPECT_EQ(packet_hashes(out, "v:1"), packet_hashes(b, "v:0"));
  EXPECT_EQ(decode_errors(out), "");
}

TEST_F(Transcode, AMovieFromAnotherProgramGivesItsVideoAndSound) {
  // An H.264/AAC .mp4: its picture carried over, its sound encoded.
  const std::string movie = make("m.mp4", "-f lavfi -i testsrc=s=320x240:r=25:d=2 -f lavfi -i sine=r=44100:d=2 "
                                          "-c:v libx264 -pix_fmt yuv420p -c:a aac -shortest");
  const std::string out = dir_ + "/m.asf";
  transcode_work work;
  // One spec serves as both the video and the sound source, so the same movie is read for each.
  FSSpec m = spec_of(movie), o = spec_of(out);
  const OSType moov = FOUR_CC("MooV");
  ASSERT_EQ(transcode(&m, &moov, nullptr, nullptr, 1, &m, &moov, 1, &o, FOUR_CC("ASF "), nullptr, &work), 0)
      << work.error;
  EXPECT_EQ(probe(out, "stream=codec_name,sample_rate"), "h264\nwmav2,44100\n");
  EXPECT_EQ(decode_errors(out), "");
  // Its reordered frames keep their times: the first shows at 0, and the file lasts
  // the movie's 2 s, not that and the reordering delay.
  EXPECT_NEAR(std::atof(probe(out, "format=duration").c_str()), 2.0, 0.002);
  std::string first;
  // The interval %+#1 stops the reading after one packet, so the frame shown is the first. One
  // frame at 25 a second lasts 0.04 s, so a delay of even a single frame would break the 0.002 s
  // tolerance.
  test_env::run("ffprobe -v error -select_streams v -read_intervals %+#1 -show_entries frame=best_effort_timestamp_time "
                "-of csv=p=0 " + test_env::shell_quote(out),
                &first);
  EXPECT_NEAR(std::atof(first.c_str()), 0.0, 0.002) << first;
}

TEST_F(Transcode, RefusalsSayWhyAndLeaveNoFile) {
  const std::string video = avi("v.avi", "160x120"), sound = wav("s.wav", 8000, 1);
  // The AVI made here has video only, so it opens well but has no sound to give.
  const std::string cut = dir_ + "/cut.avi", garbled = dir_ + "/garbled.avi", silent = avi("still.avi", "64x48");
  test_env::run("head -c 2000 " + test_env::shell_quote(video) + " > " + test_env::shell_quote(cut));
  // The same bytes every run: random ones now and then look like the start of some
  // stream to the probe.
  test_env::run("yes not-a-movie | head -c 20000 > " + test_env::shell_quote(garbled));
  // Files that cannot be opened, whether garbled or missing, give kTranscodeCannotOpen; a readable
  // file without the wanted stream, or no input at all, gives kTranscodeNoMedia.
  struct Case {
    const char* what;
    std::vector<std::string> videos;
    std::string sound;
    int32_t code;
  } cases[] = {
      {"garbled video file", {garbled}, sound, kTranscodeCannotOpen},
      {"a picture file as the sound", {video}, silent, kTranscodeNoMedia},
      {"no file at all", {}, "", kTranscodeNoMedia},
      {"missing video file", {dir_ + "/none.avi"}, sound, kTranscodeCannotOpen},
  };
  for (const Case& c : cases) {
    // The cases share one output name, so a file left by one would also fail those after it.
    const std::string out = dir_ + "/refused.asf";
    transcode_work work;
    EXPECT_EQ(run(c.videos, c.sound, out, &work), c.code) << c.what;
    EXPECT_STRNE(work.error, "") << c.what;
    EXPECT_FALSE(exists(out)) << c.what;
  }
  // A cut-short file gives what it holds, or is refused; never a broken file.
  const std::string out = dir_ + "/cut.asf";
  transcode_work work;
  // Both outcomes are accepted, as either depends on how much ffmpeg can read from the first 2000
  // bytes.
  if (run({cut}, sound, out, &work) == 0)
    EXPECT_EQ(decode_errors(out), "");
  else
    EXPECT_FALSE(exists(out));
}

TEST_F(Transcode, ACancelledConversionLeavesNoFile) {
  const std::string video = avi("v.avi", "160x120"), out = dir_ + "/c.asf";
  transcode_work work;
  // The report of 0 lets the work go on and the first one above 0 cancels it, so the stop comes
  // partway through the conversion.
  EXPECT_EQ(run({video}, "", out, &work, [](int32_t, int32_t done, uint8_t* cancel) { *cancel = done > 0; }),
            kTranscodeCancelled);
  EXPECT_FALSE(exists(out));
}

TEST_F(Transcode, AnExistingFileIsNotTouchedWhenTheArgumentsAreRefused) {
  const std::string out = dir_ + "/keep.asf";
  test_env::run("echo keep > " + test_env::shell_quote(out));
  FSSpec o = spec_of(out);
  transcode_work work;
  // The video count is 1 but the video pointer is null, so the arguments contradict each other and
  // must be refused before the output is opened.
  EXPECT_EQ(transcode(nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr, 0, &o, FOUR_CC("ASF "), nullptr, &work),
            kTranscodeBadArguments);
  EXPECT_EQ(test_env::read_file(out), "keep\n");
}

}  // namespace
