// The notice movie of a streaming output: a hinted QuickTime movie with its web page
// gets "QuickTime4_Required.mov" beside it, which the page embeds for players that
// cannot stream. The notice is a movie ffmpeg plays whose one frame is the notice
// picture; it is made only when both the hint track and the page are asked for, and
// a file of that name already in the folder is kept as it is.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "engine/batch.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "settings/settings_file.h"
#include "settings/settings_group.h"
#include "support/test_env.h"

namespace {

std::string q(const std::string& s) { return test_env::shell_quote(s); }

struct notice_case {
  const char* name;
  bool hint, page, already_there;
  bool made;  // the program's notice movie is in the folder afterwards
};
void PrintTo(const notice_case& c, std::ostream* os) { *os << c.name; }

class WebNoticeE2E : public ::testing::TestWithParam<notice_case> {};

TEST_P(WebNoticeE2E, TheNoticeMovieIsMadeWhenAStreamingPageNeedsIt) {
  if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  const notice_case& c = GetParam();
  test_env::ProgramFolder folder;
  const std::string src = folder.scratch() + "/small.mp4", out = folder.scratch() + "/out";
  ASSERT_TRUE(e2e::make_small_mp4(src, 2));
  test_env::run("mkdir -p " + q(out));
  const std::string notice = out + "/QuickTime4_Required.mov";
  const std::string theirs = "not a movie of ours";
  if (c.already_there) test_env::write_file(notice, theirs);

  const e2e::item_result r = e2e::run_item(src, "Streaming page", out + "/clip.mov", [&] {
    ASSERT_EQ(settings_read_curr_file("Untitled", 0), noErr);
    g_curr_setting.set_output_format(1);
    g_curr_setting.set_video_codec(FOUR_CC("jpeg"));
    g_curr_setting.set_video_codec_maker(FOUR_CC("appl"));
    g_curr_setting.set_audio_codec(FOUR_CC("ulaw"));
    setting_set_enabled(1, 7, c.hint ? 1 : 0);
    setting_set_enabled(1, 20, c.page ? 1 : 0);
    char group[] = "", name[] = "Streaming page";
    settings_save_in_group(group, name);
  });
  ASSERT_EQ(r.status, kStatusDone) << r.log << r.dialogs;

  if (c.already_there) {
    EXPECT_EQ(test_env::read_file(notice), theirs) << "an existing file is never replaced";
    return;
  }
  ASSERT_EQ(test_env::exists(notice), c.made);
  if (!c.made) return;
  std::string info;
  test_env::run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                "stream=codec_name,width,height,nb_read_frames -of default=nw=1 " + q(notice),
                &info);
  EXPECT_EQ(info, "codec_name=qtrle\nwidth=320\nheight=240\nnb_read_frames=1\n");
  std::string errors;
  EXPECT_EQ(test_env::run("ffmpeg -v error -i " + q(notice) + " -f null - 2>&1", &errors), 0);
  EXPECT_EQ(errors, "") << "every frame decodes";
  // Its frame is the notice picture, pixel for pixel.
  std::string got, want;
  test_env::run("ffmpeg -v error -i " + q(notice) + " -f rawvideo -pix_fmt rgb24 - 2>/dev/null", &got);
  test_env::run("ffmpeg -v error -i " + q(std::string(BRIXEL_SOURCE_DIR) + "/resources/pictures/qt4_required.png") +
                    " -f rawvideo -pix_fmt rgb24 - 2>/dev/null",
                &want);
  ASSERT_EQ(want.size(), 320u * 240u * 3u);
  EXPECT_TRUE(got == want) << "the notice movie does not show the notice";
  // The page embeds it and names the streaming movie.
  const std::string page = test_env::read_file(out + "/clip.html");
  EXPECT_EQ(page.rfind("<EMBED SRC=\"QuickTime4_Required.mov\" QTSRC=\"", 0), 0u) << page;
  EXPECT_NE(page.find("clip.mov\""), std::string::npos) << page;
}

INSTANTIATE_TEST_SUITE_P(Cases, WebNoticeE2E,
                         ::testing::Values(notice_case{"HintAndPage", true, true, false, true},
                                           notice_case{"HintWithoutPage", true, false, false, false},
                                           notice_case{"PageWithoutHint", false, true, false, false},
                                           notice_case{"AFileOfThatNameIsKept", true, true, true, false}),
                         [](const ::testing::TestParamInfo<notice_case>& i) { return std::string(i.param.name); });

}  // namespace
