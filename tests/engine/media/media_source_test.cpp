// Opening sources through the media layer: the depth names, the setting stored
// with a source, the manual crop carried to a new source size and the numeric
// margins, the AVI reader choice.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/batch.h"
#include "engine/media.h"
#include "engine/media_depth.h"
#include "engine/mov_settings.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"
#include "platform/quicktime/movies.h"
#include "processing/video/vid_size.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "settings/settings_file.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "shell/prefs.h"
#include "shell/report.h"
#include "shell/util/res.h"
#include "support/test_env.h"
#include "support/test_rect.h"

namespace {

using test_env::run;
using test_env::shell_quote;

// Swallows message boxes, since these tests check results and not the wording of reports.
void quiet(const char*, const char*) {}

FSSpec spec_of(const std::string& path) {
  FSSpec s{};
  fspath_set(&s, path);
  return s;
}


TEST(MediaDepth, NamesAndMenuPositions) {
  struct Case { UInt8 long_form; SInt16 depth; const char* want; } cases[] = {
      {1, 16, "Thousands of colors"}, {0, 16, "Thousands"}, {0, 33, "B&W"},
      {1, 33, "Black & White"},       {1, 32, "Millions of colors+"}, {0, 40, "256 grays"},
      {1, 12, ""},                     {0, 0, ""},
  };
  for (const Case& c : cases) {
    // The buffer starts with text in it, so an unknown depth such as 12 must actively write an
    // empty string to pass.
    char text[64] = "junk";
    media_depth_name(c.long_form, c.depth, text, sizeof text);
    EXPECT_STREQ(text, c.want) << c.depth;
  }
  // Room for four characters and the closing zero, which is why "Thousands" ends as "Thou".
  char small[5];
  media_depth_name(1, 16, small, sizeof small);
  EXPECT_STREQ(small, "Thou");  // cut inside the buffer, never past it
  // Nothing is compared here: the call only has to return when it is given no buffer.
  media_depth_name(1, 16, nullptr, 10);

  g_media.depth_count = 3;
  g_media.depth_codes[0] = 1, g_media.depth_codes[1] = 8, g_media.depth_codes[2] = 24;
  EXPECT_EQ(media_depth_to_index(8), 1);
  EXPECT_EQ(media_depth_to_index(16), 2);  // not in the menu: the last entry
  EXPECT_EQ(media_index_to_depth(0), 1);
  // Index 5 is past the three entries, so the answer is the last depth, 24. Both directions fall
  // back to the last entry.
  EXPECT_EQ(media_index_to_depth(5), 24);
  // The menu is global, so it is emptied again for the tests that follow.
  g_media.depth_count = 0;
}

// Rects read top, left, bottom, right, and each axis scales on its own. From 240 by 320 to 480 by
// 640 everything doubles, while 720 to 640 changes the width only. A reference of zero height
// cannot be divided by, so the rect comes back unchanged.
TEST(MediaRect, MappingFollowsTheReferenceAndRefusesAnEmptyOne) {
  struct Case { Rect r, from, to, want; } cases[] = {
      {{20, 40, 200, 300}, {0, 0, 240, 320}, {0, 0, 480, 640}, {40, 80, 400, 600}},
      {{0, 0, 486, 720}, {0, 0, 486, 720}, {0, 0, 486, 640}, {0, 0, 486, 640}},
      {{10, 10, 20, 20}, {0, 0, 0, 320}, {0, 0, 480, 640}, {10, 10, 20, 20}},
  };
  for (const Case& c : cases) EXPECT_EQ(media_map_rect(c.r, c.from, c.to), c.want) << c.r;
}

class MediaSource : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here leaves out the rest of SetUp and the test body, but TearDown still runs.
    if (!test_env::have_tool("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
    report_hooks h{};
    h.message_box = quiet;
    report_set_hooks(&h);
    EnterMovies();
    // Cleared before the init calls below, because they fill in hooks that the tests then rely on,
    // such as the one that stores a manual crop.
    g_settings_hooks = {};
    std::memset(&g_settings, 0, sizeof g_settings);
    panel_list_register_all();
    set_curr_deflt();
    media_init();
    batch_init();
  }
  // The source is closed first, while the batch and the hooks it may have used are still in place.
  void TearDown() override {
    media_in_dispose();
    batch_close();
    g_settings_hooks = {};
    report_set_hooks(nullptr);
  }
  // Makes a one-frame test picture. A failing ffmpeg is recorded but does not stop the helper,
  // which still returns the path.
  std::string image(const std::string& name, int w, int h) {
    const std::string path = folder_.scratch() + "/" + name;
    EXPECT_EQ(run("ffmpeg -v error -y -f lavfi -i testsrc=size=" + std::to_string(w) + "x" +
                  std::to_string(h) + " -frames:v 1 " + shell_quote(path)),
              0);
    return path;
  }
  // Makes a one-second movie of ten frames, 160 by 120.
  std::string movie(const std::string& name) {
    const std::string path = folder_.scratch() + "/" + name;
    EXPECT_EQ(run("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=10:duration=1 -c:v png " +
                  shell_quote(path)),
              0);
    return path;
  }
  // A batch with one item for `path`, its manual crop drawn on a frame `ref`.
  void item_with_crop(const std::string& path, const Rect& crop, const Rect& ref) {
    const std::string batch = folder_.scratch() + "/Batch";
    FSSpec b = spec_of(batch), s = spec_of(path);
    ASSERT_EQ(batch_new(&b), noErr);
    ASSERT_EQ(batch_add(&s, "Web", 1, 0), noErr);
    ASSERT_EQ(batch_put_manual_crop(0, &crop), noErr);
    // The frame the crop was drawn on is stored beside the crop. Opening the source compares it
    // with the real size and scales the crop by the difference.
    ASSERT_EQ(batch_put_source_crop(0, &ref), noErr);
    g_batch.curr_entry = 0;
    // The Source window is not open in a test: the item's crop is read directly.
    g_settings_hooks.batch_get_manual_crop = [](Rect* r) { return batch_get_manual_crop(0, r); };
  }
  OSErr open(const std::string& path) {
    FSSpec s = spec_of(path);
    // The 0 in the second place leaves out the setting stored with the source. The tests on stored
    // settings pass 1 there.
    return media_in_open(&s, 0, 0);
  }
  test_env::ProgramFolder folder_;
};

// A still gets a nominal length of one unit at 600. With no crop set, the crop is the whole frame,
// given as top, left, bottom, right.
TEST_F(MediaSource, StillImageOpensAsAStill) {
  ASSERT_EQ(open(image("still.png", 96, 64)), 0);
  EXPECT_EQ(g_media.in_kind, 2);
  EXPECT_EQ(g_media.src_width, 96);
  EXPECT_EQ(g_media.src_height, 64);
  EXPECT_EQ(g_time.movie_in_timescale, 600);
  EXPECT_EQ(g_time.movie_in_duration, 1);
  EXPECT_EQ(g_crop_rect, (Rect{0, 0, 64, 96}));
}

TEST_F(MediaSource, OpeningAnotherSourceReplacesTheOpenOne) {
  const std::string first = movie("first.mov"), second = image("second.png", 96, 64),
                    third = movie("third.mov");
  ASSERT_EQ(open(first), 0);
  EXPECT_EQ(g_media.in_kind, 1);
  ASSERT_EQ(open(second), 0);  // no dispose between: the media layer closes the first
  EXPECT_EQ(g_media.in_kind, 2);
  EXPECT_EQ(g_media.src_width, 96);
  ASSERT_EQ(open(third), 0);
  EXPECT_EQ(g_media.in_kind, 1);
  EXPECT_EQ(fspath_of(g_media.in_spec), third);
  EXPECT_EQ(g_media.src_width, 160);
}

// One key for an item's manual crop: the item whose source is open, found by its
// resource id, also when it was opened from the list outside a run.
TEST_F(MediaSource, ManualCropIsKeptUnderTheOpenItem) {
  const std::string batch = folder_.scratch() + "/Batch";
  FSSpec b = spec_of(batch), first = spec_of(image("a.png", 96, 64)), second = spec_of(image("b.png", 96, 64));
  ASSERT_EQ(batch_new(&b), noErr);
  ASSERT_EQ(batch_add(&first, "Web", 1, 0), noErr);
  ASSERT_EQ(batch_add(&second, "Web", 1, 0), noErr);
  batch_entry e{};
  ASSERT_EQ(batch_get_entry(1, &e), noErr);
  // No entry is current, as when an item is opened outside a run. The resource id of the second
  // item is then the only thing that can lead the crop to the right place.
  g_batch.curr_entry = -1;
  g_batch.curr_res_id = e.res_id();
  g_media.crop_rect = Rect{4, 8, 60, 90};
  ASSERT_TRUE(g_settings_hooks.batch_put_manual_crop);
  EXPECT_EQ(g_settings_hooks.batch_put_manual_crop(), noErr);
  Rect stored{};
  ASSERT_EQ(batch_get_manual_crop(1, &stored), noErr);
  EXPECT_EQ(stored, (Rect{4, 8, 60, 90}));
  // Had the crop been filed under a default index, it would have turned up at item 0, so this read
  // has to fail.
  EXPECT_NE(batch_get_manual_crop(0, &stored), noErr) << "the other item keeps none";
}

// The crop was drawn on 320 by 240 and the picture is 640 by 480, so each edge doubles: 20, 40,
// 200, 300 become 40, 80, 400, 600. The new crop and the new reference are both stored, or the
// next open would scale the crop a second time.
TEST_F(MediaSource, ManualCropFollowsTheSourceToItsNewSize) {
  const std::string path = image("big.png", 640, 480);
  item_with_crop(path, Rect{20, 40, 200, 300}, Rect{0, 0, 240, 320});
  ASSERT_EQ(open(path), 0);
  EXPECT_EQ(g_media.crop_rect, (Rect{40, 80, 400, 600}));
  EXPECT_EQ(g_crop_rect, (Rect{40, 80, 400, 600}));
  Rect stored{}, ref{};
  ASSERT_EQ(batch_get_manual_crop(0, &stored), noErr);
  ASSERT_EQ(batch_get_source_crop(0, &ref), noErr);
  EXPECT_EQ(stored, (Rect{40, 80, 400, 600}));
  EXPECT_EQ(ref, (Rect{0, 0, 480, 640}));
}

// A crop that does not fit is dropped as a whole, not trimmed: a right edge of 161 on a 160 wide
// frame gives the full frame. Margins are taken off the edges, so 10, 20, 30, 40 leave a bottom of
// 120 - 30 = 90 and a right of 160 - 40 = 120.
TEST_F(MediaSource, CropsOutsideTheFrameFallBackToTheWholeFrame) {
  struct Case {
    const char* what;
    Rect manual;       // drawn on the frame itself
    SInt16 crop_mode;  // 2: numeric margins
    Rect margins;      // top, left, bottom, right
    Rect want;
  } cases[] = {
      {"manual inside", {10, 20, 100, 150}, 1, {}, {10, 20, 100, 150}},
      {"manual right beyond the frame", {10, 20, 100, 161}, 1, {}, {0, 0, 120, 160}},
      {"numeric margins", {0, 0, 120, 160}, 2, {10, 20, 30, 40}, {10, 20, 90, 120}},
      {"margins leaving a negative width", {0, 0, 120, 160}, 2, {0, 100, 0, 100}, {0, 0, 120, 160}},
  };
  const std::string path = image("frame.png", 160, 120);
  for (const Case& c : cases) {
    // Each case creates its batch at the same path, so the source and batch of the last case must
    // be closed first.
    media_in_dispose();
    batch_close();
    item_with_crop(path, c.manual, Rect{0, 0, 120, 160});
    g_curr_setting.set_crop_mode(uint8_t(c.crop_mode));
    g_curr_setting.set_crop_rect(c.margins);
    // The crop settings count only while their item is enabled.
    setting_set_enabled(3, 1, 1);
    ASSERT_EQ(open(path), 0) << c.what;
    EXPECT_EQ(g_crop_rect, c.want) << c.what;
  }
}

// Works from the name and codec alone, so the paths need not exist. The name must end in .avi, in
// upper or lower case, with something before the dot's extension. The AVI reader is then used only
// when QuickTime cannot decode the codec.
TEST_F(MediaSource, AviReaderIsChosenOnlyForAviNames) {
  g_media.has_video = 1;
  g_prefs.always_use_vcm = 0;
  struct Case { const char* name; OSType codec; bool want; } cases[] = {
      {"/m/CLIP.AVI", FOUR_CC("png "), false},  // QuickTime decodes png
      {"/m/x.avi", FOUR_CC("YVU9"), true},
      {"/m/x.avi", FOUR_CC("zzzz"), true},      // no decompressor
      {"/m/.avi", FOUR_CC("zzzz"), false},      // four characters: not an AVI name
      {"/m/x.mov", FOUR_CC("zzzz"), false},
  };
  for (const Case& c : cases) {
    FSSpec s = spec_of(c.name);
    EXPECT_EQ(bool(media_in_prefer_avi_reader(&s, c.codec)), c.want) << c.name;
  }
  // This preference overrides the codec check, so even png goes to the AVI reader. It does not
  // override a source without video, which is still refused.
  g_prefs.always_use_vcm = 1;
  FSSpec s = spec_of("/m/CLIP.AVI");
  EXPECT_TRUE(media_in_prefer_avi_reader(&s, FOUR_CC("png ")));
  g_media.has_video = 0;
  EXPECT_FALSE(media_in_prefer_avi_reader(&s, FOUR_CC("png ")));
}

// The setting stored with a source, under `name`, with the data rate `rate`.
void store_setting(const std::string& path, const char* name, uint32_t rate) {
  // setting_pack packs the current setting, so the wanted rate is put there for a moment and the
  // old one is restored at the end.
  const uint32_t saved = g_curr_setting.video_data_rate();
  g_curr_setting.set_video_data_rate(rate);
  FSSpec s = spec_of(path);
  FSpCreateResFile(&s, FOUR_CC("TVOD"), FOUR_CC("MooV"), 0);
  // Opening a resource file makes it the current one, and new resources go to the current file.
  // The earlier file is remembered so that it can be made current again.
  const SInt16 previous = CurResFile();
  const SInt16 ref = FSpOpenResFile(&s, fsRdWrPerm);
  ASSERT_GT(ref, 0);
  Handle packed = nullptr;
  ASSERT_EQ(setting_pack(&packed), noErr);
  // Once added, the handle belongs to the resource file and is released when that closes, so it
  // must not be disposed here.
  res_add_cstr(packed, kSettingResType, kStoredSettingId, name);
  WriteResource(packed);
  Handle kind = NewHandle(1);
  **kind = 1;
  res_add_cstr(kind, kSettingKindType, 1, "Setting Type");
  WriteResource(kind);
  CloseResFile(ref);
  UseResFile(previous);
  g_curr_setting.set_video_data_rate(saved);
}

TEST_F(MediaSource, StoredSettingNamedLikeAFolderSettingMakesThatOneCurrent) {
  settings_init();
  g_curr_setting.set_video_data_rate(1111);
  ASSERT_EQ(settings_make_file_spec("", "Web"), 0);
  // Makes another setting current, so that the name "Web" seen after opening must come from the
  // source.
  ASSERT_EQ(settings_load_named("Untitled"), 0);
  const std::string path = movie("clip.mov");
  store_setting(path, "Web", 2222);
  FSSpec s = spec_of(path);
  ASSERT_EQ(media_in_open(&s, 1, 0), 0);
  EXPECT_STREQ(g_settings.curr_setting_name, "Web");
  EXPECT_EQ(g_curr_setting.video_data_rate(), 1111u);  // the folder's, not the copy's
  char name[256];
  EXPECT_EQ(mov_rd_setting_name(name), 0);
  EXPECT_STREQ(name, "Web");
}

TEST_F(MediaSource, StoredUntitledSettingNeverOverwritesTheFoldersUntitled) {
  settings_init();
  g_curr_setting.set_video_data_rate(1111);
  ASSERT_EQ(settings_make_file_spec("", "Untitled"), 0);
  const std::string untitled = folder_.program() + "/Brixel Settings/Untitled";
  // Settings live in the resource fork, so the companion file is compared as well as the file
  // itself.
  const std::string before = test_env::read_file(untitled),
                    fork_before = test_env::read_file(untitled + ".#res");
  const std::string path = movie("clip.mov");
  store_setting(path, "Untitled", 2222);
  FSSpec s = spec_of(path);
  ASSERT_EQ(media_in_open(&s, 1, 0), 0);
  EXPECT_STREQ(g_settings.curr_setting_name, "Untitled");
  EXPECT_EQ(g_curr_setting.video_data_rate(), 2222u);  // the source's own copy
  EXPECT_NE(fspath_of(g_settings.curr_setting_file), untitled);
  // Saving and closing are the moments when the source's copy could be written over the folder's
  // file of the same name. Both run before the files are compared.
  settings_save_if_modified();
  media_in_dispose();
  EXPECT_EQ(test_env::read_file(untitled), before);
  EXPECT_EQ(test_env::read_file(untitled + ".#res"), fork_before);
}

TEST_F(MediaSource, SourceWithoutStoredSettingKeepsTheCurrentOne) {
  settings_init();
  g_curr_setting.set_video_data_rate(1234);
  const std::string path = movie("plain.mov");
  FSSpec s = spec_of(path);
  // Filled beforehand, so that the failed read is seen to empty the name and not just leave it
  // alone.
  char name[256] = "x";
  ASSERT_EQ(media_in_open(&s, 1, 0), 0);
  EXPECT_STREQ(g_settings.curr_setting_name, "Untitled");
  EXPECT_EQ(g_curr_setting.video_data_rate(), 1234u);
  EXPECT_NE(mov_rd_setting_name(name), 0);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(mov_wr_settings(), 0);
}

}  // namespace
