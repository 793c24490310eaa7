// Built-in settings on sources the program was not made around: low-rate sound, a
// sound file given to a still setting, files cut short. Each ends Done with an
// output ffmpeg decodes whole, or in Error with a message that says what is wrong.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "e2e_harness.h"
#include "engine/batch.h"
#include "support/atom_walk.h"
#include "support/test_env.h"

namespace {

using test_env::shell_quote;

struct source_row {
  const char* name;
  const char* file;
  const char* make;   // ffmpeg arguments; OUT is the file
  bool cut;           // cut to 60% once made
  const char* setting;
  const char* says;   // empty: ends Done; else the message the item's Error shows
  int frames;         // Done: the frames of video the output holds (0: no video)
};

void PrintTo(const source_row& r, std::ostream* os) { *os << r.name; }

constexpr const char* kOddMovie =
    "-f lavfi -i testsrc=s=161x119:r=5:d=2 -f lavfi -i sine=f=440:r=8000:d=2 -ac 1 -c:v mjpeg -q:v 3 "
    "-pix_fmt yuvj420p -c:a pcm_s16le -shortest OUT";
constexpr const char* kMovieWithSound =
    "-f lavfi -i testsrc=s=320x240:r=30:d=2 -f lavfi -i sine=f=440:r=44100:d=2 -ac 2 -c:v libx264 "
    "-pix_fmt yuv420p -c:a aac -shortest -movflags +faststart OUT";
constexpr const char* kNoPicture =
    "The setting specifies a still image, but the source media does not contain an image or video.";
constexpr const char* kNothingToWrite =
    "This setting makes neither video nor sound from this source: there is nothing to write.";
constexpr const char* kNotAMovie = "The source is a still image: only a movie can be flattened.";
constexpr const char* kNoPictureForAvi =
    "The source holds no image or video, and this setting's AVI video needs a picture.";
constexpr const char* kCutShort = "The source file ends before its last frame or sound: it is cut short or damaged.";

const source_row kRows[] = {
    // 8 kHz sound for a 44.1 kHz or 48 kHz output: the resampler's window is wider
    // than the buffer the engine made for the source's rate.
    {"LowRateSoundToMp3", "odd.mov", kOddMovie, false, "MP3 standard", "", 0},
    {"LowRateSoundToDv", "odd.mov", kOddMovie, false, "DV Stream (NTSC)", "", 60},
    // A still exported from a sound file is refused as the still formats refuse it.
    {"WavToExportedStill", "tone.wav", "-f lavfi -i sine=f=440:r=44100:d=2 -ac 2 -c:a pcm_s16le OUT", false, "BMP",
     kNoPicture, 0},
    {"AiffToJpeg", "tone.aiff", "-f lavfi -i sine=f=440:r=44100:d=2 -ac 2 -c:a pcm_s16be OUT", false,
     "JPEG (high quality)", kNoPicture, 0},
    // RealMedia steps by the input's frames: an AVI source read through the AVI
    // reader keeps the setting's 15 fps (30 frames, not the source's 50).
    {"AviToRealVideo", "clip.avi",
     "-f lavfi -i testsrc=s=320x240:r=25:d=2 -f lavfi -i sine=f=440:r=44100:d=2 -ac 2 -c:v mpeg4 -q:v 4 "
     "-c:a libmp3lame -shortest OUT", false, "RM-WWW movie (big)", "", 30},
    // A sound exporter given a source without sound.
    {"SilentMovieToWav", "mpeg2.m2v", "-f lavfi -i testsrc=s=352x240:r=30000/1001:d=2 -c:v mpeg2video OUT", false,
     "WAV (44khz stereo)", kNothingToWrite, 0},
    {"StillToAiff", "still.png", "-f lavfi -i testsrc=s=320x240:d=1 -frames:v 1 OUT", false,
     "AIFF Redbook (44-16-stereo)", kNothingToWrite, 0},
    // A conversion that carries the source's picture into AVI, given only sound.
    {"WavToConvertedAvi", "tone.wav", "-f lavfi -i sine=f=440:r=44100:d=2 -ac 2 -c:a pcm_s16le OUT", false,
     "Convert to AVI", kNoPictureForAvi, 0},
    {"AiffToConvertedAsf", "tone.aiff", "-f lavfi -i sine=f=440:r=44100:d=2 -ac 2 -c:a pcm_s16be OUT", false,
     "Convert to ASF", kNoPictureForAvi, 0},
    // Flattening needs a movie.
    {"StillToFlatten", "still.jpg", "-f lavfi -i testsrc=s=320x240:d=1 -frames:v 1 OUT", false,
     "Convert to QuickTime", kNotAMovie, 0},
    // A file cut short: its index names frames and sound past its end.
    {"CutMovieSound", "cut.mp4", kMovieWithSound, true, "AVI-1X CDROM", kCutShort, 0},
    {"CutMovieFrames", "vcut.mp4",
     "-f lavfi -i testsrc=s=320x240:r=30:d=2 -c:v libx264 -pix_fmt yuv420p -movflags +faststart OUT", true,
     "QT-1X CDROM, Cinepak", kCutShort, 0},
    {"CutMovieFlattened", "cut.mp4", kMovieWithSound, true, "Flatten only", kCutShort, 0},
    {"CutMovieToMp3", "cut.mp4", kMovieWithSound, true, "MP3 standard", kCutShort, 0},
};

class SourceE2E : public ::testing::TestWithParam<source_row> {};

TEST_P(SourceE2E, EndsDoneOrSaysWhatIsWrong) {
  if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  const source_row& row = GetParam();
  test_env::ProgramFolder folder;
  const std::string out = folder.scratch() + "/out", source = folder.scratch() + "/" + row.file;
  test_env::run("mkdir -p " + shell_quote(out));
  std::string make = row.make;
  make.replace(make.find("OUT"), 3, shell_quote(source));
  ASSERT_EQ(test_env::run("ffmpeg -v error -nostdin -y " + make), 0);
  if (row.cut) ASSERT_EQ(test_env::run("truncate -s $(( $(stat -c %s " + shell_quote(source) + ") * 6 / 10 )) " +
                                       shell_quote(source)), 0);

  const e2e::item_result r = e2e::run_builtin(source, row.setting, out);
  SCOPED_TRACE(e2e::joined(e2e::log_lines(r.log)) + r.dialogs);
  if (*row.says) {
    EXPECT_EQ(r.status, kStatusError);
    EXPECT_NE(r.dialogs.find(std::string("message: ") + row.says), std::string::npos) << row.says;
    // Nothing half-made takes the output's name (a movie kept to be finished later
    // has a name of its own).
    for (const std::string& f : e2e::files_under(out))
      EXPECT_NE(f.find("_Unflattened"), std::string::npos) << f << " left under the output's name";
    return;
  }
  ASSERT_EQ(r.status, kStatusDone);
  const std::vector<std::string> files = e2e::files_under(out);
  ASSERT_EQ(files.size(), 1u);
  const std::string output = out + "/" + files[0];
  EXPECT_EQ(atom_walk::decode_problems(output), "") << "ffmpeg decoding every frame";
  auto p = e2e::probe(output);
  if (row.frames) EXPECT_NEAR(std::atof(p["video.nb_read_frames"].c_str()), row.frames, 1.0) << "frames";
  ASSERT_TRUE(p.count("audio.codec_name")) << "the sound is kept";
  std::string seconds;
  test_env::run("ffprobe -v error -select_streams a:0 -show_entries stream=duration -of csv=p=0 " + shell_quote(output),
                &seconds);
  EXPECT_NEAR(std::atof(seconds.c_str()), 2.0, 0.1) << "the sound lasts the source's 2 s";
}

INSTANTIATE_TEST_SUITE_P(Sources, SourceE2E, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<source_row>& info) { return std::string(info.param.name); });

}  // namespace
