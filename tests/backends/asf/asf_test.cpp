// The Windows Media back end's own parts: the ASX reference and HTML link texts,
// the file types handed to the conversion, and the job's temporary sound file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "backends/other/asf.h"
#include "engine/media.h"
#include "platform/toolbox/fspath.h"
#include "support/test_env.h"

namespace {

bool exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

TEST(AsfTexts, TheAsxDocumentLinesInOrder) {
  struct Case {
    const char* what;
    asf_asx_fields f;
    std::string leaf, want;
  } cases[] = {
      {"without clip information: five lines",
       {false, "A", "T", "C", "http://media.example/clips/"},
       "movie.asf",
       "<ASX version=\"3\">\r\n\t<ENTRY>\r\n\t\t<ref href=\"http://media.example/clips/movie.asf\"/>\r\n\t</ENTRY>\r\n"
       "</ASX>\r\n"},
      {"with clip information",
       {true, "Ann Author", "The Title", "(c) 2026", "mms://host/"},
       "movie.asf",
       "<ASX version=\"3\">\r\n\t<AUTHOR>Ann Author</AUTHOR>\r\n\t<TITLE>The Title</TITLE>\r\n"
       "\t<COPYRIGHT>(c) 2026</COPYRIGHT>\r\n\t<ENTRY>\r\n\t\t<ref href=\"mms://host/movie.asf\"/>\r\n"
       "\t</ENTRY>\r\n</ASX>\r\n"},
      {"typed text is data, never markup; the name is escaped for a URL",
       {true, "<b>Me</b>", "Tom & \"Jerry\"", "it's", "http://h/?a=1&b=2"},
       "my movie#1.asf",
       "<ASX version=\"3\">\r\n\t<AUTHOR>&lt;b&gt;Me&lt;/b&gt;</AUTHOR>\r\n"
       "\t<TITLE>Tom &amp; &quot;Jerry&quot;</TITLE>\r\n\t<COPYRIGHT>it&#39;s</COPYRIGHT>\r\n\t<ENTRY>\r\n"
       "\t\t<ref href=\"http://h/?a=1&amp;b=2my%20movie%231.asf\"/>\r\n\t</ENTRY>\r\n</ASX>\r\n"},
      {"long values are written whole",
       {true, std::string(300, 'a'), "", "", std::string(200, 'u')},
       "m.asf",
       "<ASX version=\"3\">\r\n\t<AUTHOR>" + std::string(300, 'a') + "</AUTHOR>\r\n\t<TITLE></TITLE>\r\n"
       "\t<COPYRIGHT></COPYRIGHT>\r\n\t<ENTRY>\r\n\t\t<ref href=\"" + std::string(200, 'u') + "m.asf\"/>\r\n"
       "\t</ENTRY>\r\n</ASX>\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(asf_asx_text(c.f, c.leaf), c.want) << c.what;
}

TEST(AsfTexts, TheHtmlLinkNamesTheAsxFile) {
  EXPECT_EQ(asf_html_text("movie.asx", "Click to view movie"), "<A HREF=\"movie.asx\">Click to view movie</A>\r");
  EXPECT_EQ(asf_html_text("a b&c.asx", "<script>x</script>"),
            "<A HREF=\"a%20b%26c.asx\">&lt;script&gt;x&lt;/script&gt;</A>\r");
}

TEST(AsfFiles, TheFileTypeFollowsTheNamesLastThreeLetters) {
  struct Case {
    const char* path;
    OSType want;
  } cases[] = {
      {"/m/clip.avi", FOUR_CC("AVI ")}, {"/m/CLIP.AVI", FOUR_CC("AVI ")}, {"/m/clip.aVi", FOUR_CC("AVI ")},
      {"/m/clip.mov", FOUR_CC("MooV")}, {"/m/clip.mp4", FOUR_CC("MooV")}, {"/m/navi", FOUR_CC("AVI ")},
      {"/m/clip.avi.mov", FOUR_CC("MooV")},
  };
  for (const Case& c : cases) {
    FSSpec s{};
    ASSERT_TRUE(fspath_set(&s, c.path));
    EXPECT_EQ(asf_file_type(&s), c.want) << c.path;
  }
}

class AsfSound : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = folder_.scratch();
    temp_ = folder_.program() + "/Temporary Items";
    test_env::run("mkdir -p " + test_env::shell_quote(temp_));
    ASSERT_TRUE(fspath_set(&g_media.out_spec, dir_ + "/movie.asf"));
  }
  void TearDown() override { asf_sound_discard(); }
  test_env::ProgramFolder folder_;
  std::string dir_, temp_;
};

TEST_F(AsfSound, TheJobsSoundIsAWavOfItsOwnRemovedAfter) {
  ASSERT_EQ(asf_sound_open(8000, 2), 0);
  const std::string first = asf_sound_path();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(fspath_folder(first), temp_) << "the temporary folder, not beside the output";
  int16_t samples[8000 * 2];
  for (int i = 0; i < 8000; ++i) samples[2 * i] = int16_t(i), samples[2 * i + 1] = int16_t(-i);
  ASSERT_EQ(asf_sound_write(samples, 8000), 0);
  ASSERT_EQ(asf_sound_write(samples, 4000), 0);
  ASSERT_EQ(asf_sound_close(), 0);
  if (test_env::have_tool("ffprobe")) {
    std::string out;
    test_env::run("ffprobe -v error -count_packets -show_entries stream=codec_name,sample_rate,channels,duration "
                  "-of csv=p=0 " + test_env::shell_quote(first), &out);
    EXPECT_EQ(out, "pcm_s16le,8000,2,1.500000\n");
  }
  const std::string bytes = test_env::read_file(first);
  ASSERT_EQ(bytes.size(), 44u + 12000u * 4u);
  EXPECT_EQ(std::memcmp(bytes.data() + 44 + 4 * 1, "\x01\x00\xff\xff", 4), 0) << "little-endian frames, left first";

  // A file left where the last job's sound was never becomes this job's sound.
  asf_sound_discard();
  EXPECT_FALSE(exists(first));
  EXPECT_EQ(asf_sound_path(), "");
  test_env::run("echo stale > " + test_env::shell_quote(first));
  ASSERT_EQ(asf_sound_open(11025, 1), 0);
  EXPECT_NE(asf_sound_path(), first);
  asf_sound_discard();
  EXPECT_EQ(test_env::read_file(first), "stale\n");
  std::remove(first.c_str());
}

TEST_F(AsfSound, WritesBeforeOpeningOrAfterClosingAreRefused) {
  int16_t s[2] = {1, 2};
  EXPECT_NE(asf_sound_write(s, 1), 0);
  EXPECT_NE(asf_sound_open(0, 1), 0);
  EXPECT_NE(asf_sound_open(8000, 3), 0);
  EXPECT_EQ(asf_sound_path(), "");
  ASSERT_EQ(asf_sound_open(8000, 1), 0);
  ASSERT_EQ(asf_sound_close(), 0);
  EXPECT_NE(asf_sound_write(s, 1), 0);
  EXPECT_FALSE(asf_sound_path().empty()) << "closed, it waits for the conversion";
}

}  // namespace
