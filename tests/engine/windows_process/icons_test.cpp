// Item preparation in the icon layout: media kinds and thumbnails, checked against
// files made by ffmpeg.
#include "procwin_fixture.h"

#include <cstring>

#include "platform/quickdraw/quickdraw.h"
#include "platform/toolbox/memory.h"

namespace {

TEST(ProcessIcons, FittingNeverEnlarges) {
  struct fit_case {
    Rect source;
    SInt16 target_w, target_h;
    SInt16 w, h;
  };
  const fit_case cases[] = {
      {{0, 0, 480, 640}, 40, 27, 36, 27},   // height decides
      {{0, 0, 90, 640}, 40, 27, 40, 5},     // width decides
      {{10, 20, 20, 40}, 40, 27, 20, 10},   // smaller: kept, moved to (0, 0)
      {{0, 0, 0, 0}, 40, 27, 0, 0},         // empty
      {{0, 0, 270, 320}, 32, 27, 32, 27},
  };
  for (const fit_case& c : cases) {
    Rect target{0, 0, c.target_h, c.target_w};
    win_process_fit_rect(&c.source, &target);
    EXPECT_EQ(target.top, 0);
    EXPECT_EQ(target.left, 0);
    EXPECT_EQ(target.right, c.w) << c.source.right;
    EXPECT_EQ(target.bottom, c.h) << c.source.right;
  }
}

TEST(ProcessIcons, TranslatedNamesReplaceTheExtension) {
  EXPECT_EQ(win_process_translated_name("clip.omf"), "clip.mov");
  EXPECT_EQ(win_process_translated_name("edit.v2.omf"), "edit.v2.mov");
  EXPECT_EQ(win_process_translated_name("a.omfi"), "a.mov");
  EXPECT_EQ(win_process_translated_name("noext"), "noext.mov");
  EXPECT_EQ(win_process_translated_name(".omf"), ".omf.mov");
}

class ProcessIconLayout : public ProcessWindow {
 protected:
  SInt16 layout() const override { return kLayoutIcons; }
  std::string make(const std::string& name, const std::string& args) {
    std::string path = folder_.scratch() + "/" + name;
    EXPECT_EQ(test_env::run("ffmpeg -nostdin -loglevel error -y " + args + " " +
                            test_env::shell_quote(path)),
              0);
    return path;
  }
  SInt16 add_one(const std::string& path) {
    FSSpec spec = spec_of(path);
    return win_process_add_item(&spec, 1, 0);
  }
  // The picture's bytes equal those of the application's picture `id`.
  bool is_picture(Handle icon, SInt16 id) {
    PicHandle pic = GetPicture(id);
    if (!pic || !icon) return false;
    bool same = GetHandleSize(icon) == GetHandleSize(reinterpret_cast<Handle>(pic)) &&
                std::memcmp(*icon, *reinterpret_cast<Handle>(pic), size_t(GetHandleSize(icon))) == 0;
    ReleaseResource(reinterpret_cast<Handle>(pic));
    return same;
  }
  Rect frame(Handle icon) {
    Rect r{};
    QDGetPictureBounds(reinterpret_cast<PicHandle>(icon), &r);
    return r;
  }
};

TEST_F(ProcessIconLayout, KindsAndThumbnailsByWhatTheFileHolds) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  SInt16 jpeg = add_one(make("still.jpg", "-f lavfi -i testsrc=size=320x240 -frames:v 1"));
  SInt16 movie = add_one(make("moving.mov", "-f lavfi -i testsrc=size=160x120:rate=10 -t 1 -c:v mjpeg"));
  SInt16 sound = add_one(make("tone.mov", "-f lavfi -i sine=frequency=440:duration=1 -c:a pcm_s16be"));
  SInt16 aiff = add_one(source("voice.aiff", "not even sound"));
  SInt16 other = add_one(source("notes.txt", "plain words"));
  // The name decides, without the file being opened: ".AIF" anywhere in it, in
  // any case, AIFF-C's ".aifc" too.
  for (const char* name : {"voice.aifc", "take.aif.txt", "LOUD.AIF"}) {
    SInt16 n = add_one(source(name, "plain words"));
    ASSERT_GE(n, 0);
    EXPECT_EQ(entry(n).media_kind(), kMediaAudio) << name;
    EXPECT_TRUE(is_picture(batch_icon(n), kProcessPictAiff)) << name;
  }
  SInt16 near_miss = add_one(source("aif notes.txt", "plain words"));  // no dot before it
  EXPECT_EQ(entry(near_miss).media_kind(), kMediaUnknown);
  EXPECT_EQ(entry(jpeg).media_kind(), kMediaPicture);
  EXPECT_EQ(entry(movie).media_kind(), kMediaMovie);
  EXPECT_EQ(entry(sound).media_kind(), kMediaSound);
  EXPECT_EQ(entry(aiff).media_kind(), kMediaAudio);
  EXPECT_EQ(entry(other).media_kind(), kMediaUnknown);
  // A page 40 wide (320 x 240 fitted into 40 x 27: 36 x 27 by height).
  Rect page = frame(batch_icon(jpeg));
  EXPECT_EQ(page.right - page.left, 36);
  EXPECT_EQ(page.bottom - page.top, 27);
  // A film strip 8 pixels wider than the fitted frame (160 x 120 into 32 x 27).
  Rect strip = frame(batch_icon(movie));
  EXPECT_EQ(strip.right - strip.left, 32 + 8);
  EXPECT_EQ(strip.bottom - strip.top, 24);
  EXPECT_TRUE(is_picture(batch_icon(sound), kProcessPictNoPicture));
  EXPECT_TRUE(is_picture(batch_icon(aiff), kProcessPictAiff));
  EXPECT_TRUE(is_picture(batch_icon(other), kProcessPictOther));
  // The icons are stored with the items and come back with the batch.
  FSSpec file = g_batch.file;
  batch_close();
  ASSERT_EQ(batch_open(&file), noErr);
  ASSERT_NE(batch_icon(aiff), nullptr);
  EXPECT_TRUE(is_picture(batch_icon(aiff), kProcessPictAiff));
  EXPECT_EQ(entry(jpeg).media_kind(), kMediaPicture);
}

TEST_F(ProcessWindow, ListLayoutMakesNoIconsUntilTheIconLayoutIsChosen) {
  std::string a = source("voice.aif", "x"), b = source("notes.txt", "y");
  FSSpec sa = spec_of(a), sb = spec_of(b);
  ASSERT_GE(win_process_add_item(&sa, 1, 0), 0);
  ASSERT_GE(win_process_add_item(&sb, 1, 0), 0);
  EXPECT_EQ(batch_icon(0), nullptr);
  EXPECT_EQ(entry(0).media_kind(), kMediaUnknown);
  win_process_set_layout(kLayoutIcons);
  EXPECT_EQ(g_prefs.process_list_icons, kLayoutIcons);
  EXPECT_STREQ(g_procwin.columns[0].title, "Icon");
  EXPECT_STREQ(g_procwin.columns[1].title, "Name/Type");
  EXPECT_NE(batch_icon(0), nullptr);
  EXPECT_NE(batch_icon(1), nullptr);
  EXPECT_EQ(entry(0).media_kind(), kMediaAudio);
  // Sorting by the first column in icon layout sorts by kind.
  win_process_sort_by_column(1);
  win_process_sort();
  EXPECT_EQ(leaf(0), "notes.txt");
  win_process_set_layout(kLayoutList);
  EXPECT_STREQ(g_procwin.columns[0].title, "Priority");
}

}  // namespace
