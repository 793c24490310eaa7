// Source geometry (the CCIR resize, aspect presets and the ratio limit, the crop
// carried onto the new frame), numbered image sequences made into movies, the
// editing application's hand-over, and still sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "backends/other/premiere.h"
#include "backends/other/still_in.h"
#include "backends/quicktime/qt_media.h"
#include "backends/quicktime/qt_media_geometry.h"
#include "engine/batch.h"
#include "engine/media.h"
#include "engine/windows/win_in.h"
#include "platform/quicktime/controller.h"
#include "platform/bytes.h"
#include "platform/quicktime/movie_decode.h"
#include "platform/quicktime/movies.h"
#include "platform/responder.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"
#include "platform/win32/win32_internal.h"
#include "processing/video/gworld.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/prefs.h"
#include "shell/report.h"
#include "support/qt_app.h"
#include "support/test_env.h"

namespace {

using test_env::run;
using test_env::shell_quote;

// Texts of the reports shown since the last clear; capture appends to it in place of a message
// box.
std::vector<std::string> g_reports;
void capture(const char* text, const char*) { g_reports.push_back(text); }

FSSpec spec_of(const std::string& path) {
  FSSpec s{};
  fspath_set(&s, path);
  return s;
}

// Batch, source, preferences and report hooks are global state, so the fixture sets them up before
// a test and puts them back afterwards.
class Geometry : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "needs ffmpeg";
    test_qt_app();
    // Answers scripted by an earlier test must not be taken by this one.
    responder_clear();
    g_reports.clear();
    report_hooks h{};
    h.message_box = capture;
    report_set_hooks(&h);
    EnterMovies();
    panel_list_register_all();
    media_init();
    batch_init();
    // The copy is made before the two preferences below are changed, so that TearDown can put the
    // whole record back.
    saved_prefs_ = g_prefs;
    g_prefs.correct_scaled_video = 0;
    g_prefs.load_into_ram = 0;
  }
  void TearDown() override {
    media_in_dispose();
    batch_close();
    g_prefs = saved_prefs_;
    report_set_hooks(nullptr);
    responder_clear();
  }
  // Five frames a second for 0.4 s makes a two-frame movie. PNG is lossless, so the pixels survive
  // the coding.
  std::string movie(const std::string& name, int w, int h) {
    const std::string path = folder_.scratch() + "/" + name;
    EXPECT_EQ(run("ffmpeg -v error -y -f lavfi -i testsrc=size=" + std::to_string(w) + "x" +
                  std::to_string(h) + ":rate=5:duration=0.4 -c:v png " + shell_quote(path)),
              0);
    return path;
  }
  // A batch whose item 0 is `path`, with a crop drawn on the frame `ref`.
  void item(const std::string& path, const Rect& crop, const Rect& ref) {
    // Call this before open: opening works on the crop of the current batch entry, which the last
    // line here makes item 0. A fatal check inside only leaves this helper, not the test that
    // called it.
    FSSpec b = spec_of(folder_.scratch() + "/Batch"), s = spec_of(path);
    ASSERT_EQ(batch_new(&b), noErr);
    ASSERT_EQ(batch_add(&s, "", 1, 0), noErr);
    ASSERT_EQ(batch_put_manual_crop(0, &crop), noErr);
    ASSERT_EQ(batch_put_source_crop(0, &ref), noErr);
    g_batch.curr_entry = 0;
  }
  OSErr open(const std::string& path) {
    FSSpec s = spec_of(path);
    return media_in_open(&s, 0, 0);
  }
  prefs_record saved_prefs_{};
  test_env::ProgramFolder folder_;
};

TEST_F(Geometry, CcirFrameIsResizedAndTheCropCoversTheResizedFrame) {
  g_prefs.ccir_auto_resize = 1;
  const std::string path = movie("ccir.mov", 720, 486);
  // Rect fields run top, left, bottom, right, so this is the whole 720 by 486 frame.
  item(path, Rect{0, 0, 486, 720}, Rect{0, 0, 486, 720});
  ASSERT_EQ(open(path), 0);
  // The factor is 16.16 fixed point, about 0.8889, and the shift drops the fraction: 720 * 58253 /
  // 65536 = 639.99 becomes 639, not 640.
  const int want = int((720LL * 0xE38D) >> 16);
  EXPECT_EQ(g_media.src_width, want);
  EXPECT_EQ(g_media.src_height, 486);
  Rect crop{}, ref{};
  ASSERT_EQ(batch_get_manual_crop(0, &crop), noErr);
  ASSERT_EQ(batch_get_source_crop(0, &ref), noErr);
  EXPECT_EQ(crop.right, want);
  EXPECT_EQ(crop.bottom, 486);
  // The reference frame must move along with the crop; if it stayed at 720, the next pass would
  // scale the crop again.
  EXPECT_EQ(ref.right, want);
  EXPECT_EQ(g_qt_src.geometry_applied, 1);
  // Frames come at the resized width.
  Rect r{0, 0, 486, SInt16(want)};
  GWorldPtr f = nullptr;
  ASSERT_EQ(gworld_create(&f, &r, 32, nullptr), 0);
  EXPECT_EQ(qt_video_in_read_frame(f, 0), 0);
  gworld_dispose(&f);
}

TEST_F(Geometry, PalFrameIsLeftAloneUntilAnAspectIsChosen) {
  g_prefs.ccir_auto_resize = 1;
  const std::string path = movie("pal.mov", 720, 576);
  item(path, Rect{100, 360, 200, 720}, Rect{0, 0, 576, 720});
  ASSERT_EQ(open(path), 0);
  EXPECT_EQ(g_media.src_width, 720);
  EXPECT_EQ(g_qt_src.geometry_applied, 0);
  float v = 0;
  // Preset 4 is the factor 0x11111 / 65536, about 1.0667.
  qt_media_aspect_preset(4, &v);
  qt_media_set_aspect(v);
  EXPECT_EQ(qt_media_apply_geometry(g_qt_src.movie), 1);
  // 720 * 69905 / 65536 is just under 768, so truncation gives 767.
  const int want = int((720LL * 0x11111) >> 16);
  EXPECT_EQ(g_media.src_width, want);
  Rect crop{};
  ASSERT_EQ(batch_get_manual_crop(0, &crop), noErr);
  // Here the edge is rounded, not truncated: 360 * 767 / 720 = 383.5 becomes 384.
  EXPECT_EQ(crop.left, std::lround(360.0 * want / 720));  // the same part of the picture
  EXPECT_EQ(crop.right, want);
  EXPECT_EQ(crop.top, 100);
  // Done again, the crop stays where it is.
  qt_media_apply_geometry(g_qt_src.movie);
  Rect again{};
  batch_get_manual_crop(0, &again);
  // Scaling from 720 a second time would have pushed the left edge from 384 to 409.
  EXPECT_EQ(again.left, crop.left);
  EXPECT_EQ(again.right, crop.right);
}

TEST_F(Geometry, PresetsAndTheRatioLimit) {
  struct Case { SInt16 index; Fixed scale; } cases[] = {
      {1, 0x10000}, {2, 0xE38D}, {3, 0xE38D}, {4, 0x11111}, {5, 0x15532}, {6, 0x12F49}, {8, 0x10000},
  };
  for (const Case& c : cases) {
    float v = 0;
    qt_media_aspect_preset(c.index, &v);
    // The cast drops the fraction as the code under test does for widths: 1.3328 * 65536 = 87346.4
    // becomes 0x15532.
    EXPECT_EQ(Fixed(v * 65536.0f), c.scale) << c.index;
  }
  // No movie is open, so the width is set by hand; the limit is judged on width times ratio.
  g_media.src_width = 720;
  responder_answer ok;
  ok.code = 1;
  responder_script("message", "out of range", ok);
  qt_media_set_aspect(6.0f);  // 4320 pixels
  // An empty queue proves that the message was really shown, since only a shown message takes the
  // scripted answer.
  EXPECT_EQ(responder_pending(), 0u);
  EXPECT_EQ(g_qt_src.aspect_matrix.matrix[0][0], 0x10000);  // identity, no aspect
  qt_media_set_aspect(0.5f);
  // Half of 720 is 360 pixels, which is accepted without a message. It also leaves a matrix other
  // than identity for the next cases to start from.
  EXPECT_EQ(g_qt_src.aspect_matrix.matrix[0][0], 0x8000);
  // An emptied ratio field reads 0: refused, never a frame of no width.
  for (float bad : {0.0f, -1.0f}) {
    responder_script("message", "out of range", ok);
    qt_media_set_aspect(bad);
    EXPECT_EQ(responder_pending(), 0u) << bad;
    // The first refusal follows a matrix of 0x8000, so identity here shows that a refused ratio
    // resets the matrix and does not keep the last one.
    EXPECT_EQ(g_qt_src.aspect_matrix.matrix[0][0], 0x10000) << bad;
  }
  // The made-up width is taken back, as no source stands behind it.
  g_media.src_width = 0;
}

TEST_F(Geometry, AspectCommandFillsTheDialogBlockAndTakesItsAnswer) {
  uint8_t block[kAspectBlockSize];
  qt_media_aspect_block(block);
  // Numbers in the dialog block are little-endian, unlike those in movie atoms.
  EXPECT_EQ(bytes_get_u32le(block + 8), kAspectBlockSize);
  EXPECT_EQ(bytes_get_u32le(block + kAspectCountAt), 7u);
  EXPECT_STREQ(reinterpret_cast<const char*>(block + kAspectTexts), "1.000000");
  // Preset texts lie 15 bytes apart and carry six decimals, so the second one begins at offset 15.
  EXPECT_STREQ(reinterpret_cast<const char*>(block + kAspectTexts + 15), "0.888885");

  const std::string path = movie("clip.mov", 320, 240);
  ASSERT_EQ(open(path), 0);
  // Code 0 stands for Cancel; any other code used in this test is the number of the chosen preset.
  responder_script("aspect", "", responder_answer{0, "", {}});
  qt_media_aspect_cmd();
  EXPECT_EQ(g_media.src_width, 320);  // cancelled: nothing changes

  // The typed text counts for the custom preset: 320 * 1.5 = 480.
  responder_script("aspect", "", responder_answer{kAspectCustomPreset, "1.5", {}});
  qt_media_aspect_cmd();
  EXPECT_EQ(g_media.src_width, 480);
  float v = 0;
  // The typed ratio is remembered as the custom preset's value and can be read back.
  qt_media_aspect_preset(kAspectCustomPreset, &v);
  EXPECT_FLOAT_EQ(v, 1.5f);
  // A preset: 1.066666 of 320.
  responder_script("aspect", "", responder_answer{4, "", {}});
  qt_media_aspect_cmd();
  // Ratios apply to the file's own width and do not add up: 320 * 1.0667 gives 341, while starting
  // from the 480 set above would give 512.
  EXPECT_EQ(g_media.src_width, 341);
}

// With Shift held the command uses the dialog of the application's resource file:
// its pop-up puts the preset's value into the ratio field, OK takes the field.
TEST_F(Geometry, ShiftedAspectCommandUsesTheResourceDialog) {
  // The dialog comes from this resource file, which therefore has to stay open until the last
  // command has run.
  const short app = test_open_app_resources();
  ASSERT_GT(app, 0);
  const std::string path = movie("clip.mov", 320, 240);
  ASSERT_EQ(open(path), 0);
  // Shift counts as held for as long as this object lives, here to the end of the test.
  win32_input_scope shift(true, false, POINT{0, 0});
  struct dialog_case {
    // Answers are taken in order, one for each item hit: 1 is OK, 2 is Cancel and 4 is the pop-up,
    // whose answer also names the menu entry.
    std::vector<responder_answer> answers;
    SInt16 width;
  } cases[] = {
      {{{2, "", {}}}, 320},                                                   // Cancel
      {{{1, "1.5", {}}}, 480},                                                // a typed ratio
      {{{4, "", {"1.066666 (720 to 768 wide)"}}, {1, "", {}}}, 341},          // a preset, then OK
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    // Opening the movie anew puts the width back to 320, so no case builds on the one before.
    ASSERT_EQ(open(path), 0);
    for (const auto& a : c.answers) responder_script("dialog", "Aspect Ratio", a);
    qt_media_aspect_cmd();
    // Nothing may be left over: the pop-up answer must not close the dialog, or the OK after it
    // would still be waiting.
    EXPECT_EQ(responder_pending(), 0u);
    EXPECT_EQ(g_media.src_width, c.width);
  }
  // The preset shows its value with five decimals in the field before OK.
  ASSERT_EQ(open(path), 0);
  responder_script("dialog", "Aspect Ratio", responder_answer{4, "", {"1.3328 (4:3 to 16:9)"}});
  responder_script("dialog", "Aspect Ratio", responder_answer{1, "", {}});
  qt_media_aspect_cmd();
  // 320 * 1.3328 = 426.5, cut to 426.
  EXPECT_EQ(g_media.src_width, SInt16(320 * 1.3328f));
  CloseResFile(app);
}

TEST_F(Geometry, ImageSequenceBecomesAMovieBesideItAndReplacesNothing) {
  const std::string dir = folder_.scratch();
  ASSERT_EQ(run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -frames:v 3 -start_number 1 " +
                shell_quote(dir + "/shot%04d.png")),
            0);
  // The second pass runs with the first movie already there, so it has to find a free name.
  for (int pass = 0; pass < 2; ++pass) {
    FSSpec s = spec_of(dir + "/shot0001.png");
    // The rate is 16.16 fixed point, ten images a second. On success the spec is changed from the
    // first image to the movie that was made.
    ASSERT_EQ(qt_media_open_movie_sequence(&s, 10 << 16), 0) << pass;
    const std::string made = fspath_of(s);
    // The number is dropped from the image's name; as shot.mov exists on the second pass, a 1 is
    // added.
    EXPECT_EQ(made, dir + (pass == 0 ? "/shot.mov" : "/shot1.mov"));
    // The movie refers to the images where they lie; read back through the movie
    // model, its frames are ffmpeg's decodes of the three files.
    FSSpec ms = spec_of(made);
    Movie m = nullptr;
    ASSERT_EQ(qt_media_open_movie(&ms, &m), 0) << made;
    // Three images at ten a second last 0.3 s. An exact comparison works because the division
    // rounds to the same double as the literal.
    EXPECT_EQ(double(GetMovieDuration(m)) / GetMovieTimeScale(m), 0.3) << made;
    Rect r{0, 0, 48, 64};
    GWorldPtr f = nullptr;
    ASSERT_EQ(gworld_create(&f, &r, 32, nullptr), 0);
    for (int k = 0; k < 3; ++k) {
      std::string raw;
      char leaf[32];
      std::snprintf(leaf, sizeof leaf, "/shot%04d.png", k + 1);
      ASSERT_EQ(run("ffmpeg -v error -i " + shell_quote(dir + leaf) + " -f rawvideo -pix_fmt rgb24 -", &raw), 0);
      PixMapHandle pm = GetGWorldPixMap(f);
      // The surface only borrows the GWorld's pixels, so the GWorld must outlive the drawing.
      argb_surface dst{reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm)), 64, 48, int(GetPixRowBytes(pm))};
      // One unit past the frame's start keeps the time inside frame k and off the border with the
      // frame before; at a scale of 600 these are 1, 61 and 121.
      ASSERT_EQ(movie_draw_frame(m, TimeValue(k * GetMovieTimeScale(m) / 10 + 1), dst), 0);
      // Counts differing colour bytes. The + 1 skips the alpha byte of ARGB, and rows are stepped
      // by row_bytes on one side but by a plain 64 * 3 on the other, as ffmpeg's raw output has no
      // padding.
      int differ = 0;
      for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
          for (int c = 0; c < 3; ++c)
            differ += dst.pixels[y * dst.row_bytes + x * 4 + 1 + c] != uint8_t(raw[(y * 64 + x) * 3 + c]);
      EXPECT_EQ(differ, 0) << made << " frame " << k;
    }
    gworld_dispose(&f);
    DisposeMovie(m);
  }
  // A sequence counts as a movie source, kind 1, not as a still, which is kind 2.
  EXPECT_EQ(g_media.in_kind, 1);
}

TEST_F(Geometry, HandOverOpensTheSourceAndCountsAsDoneWithoutABatch) {
  premiere_init();
  EXPECT_EQ(premiere_in_done(), 0);
  const std::string path = movie("edit.mov", 160, 120);
  // The record carries a packed file spec: volume in 2 bytes, folder in 4, then the name at offset
  // 6, the numbers little-endian. Copying the struct as a whole would depend on its padding.
  uint8_t record[kPremiereRecordSize] = {};
  const FSSpec s = spec_of(path);
  bytes_put_u16le(record + kPremiereSpecOffset, uint16_t(s.vRefNum));
  bytes_put_u32le(record + kPremiereSpecOffset + 2, uint32_t(s.parID));
  std::memcpy(record + kPremiereSpecOffset + 6, s.name, sizeof s.name);
  EXPECT_EQ(premiere_in_open(record, sizeof record), 0);
  EXPECT_EQ(premiere_in_done(), 1);
  EXPECT_TRUE(media_in_is_open());
  // The origin tells a handed-over source from one opened by the user, and the name below is then
  // a fixed label instead of edit.mov.
  EXPECT_EQ(g_media.in_origin, 2);
  char name[64];
  media_in_get_name(name, sizeof name);
  EXPECT_STREQ(name, "Premiere");
  EXPECT_EQ(batch_item_count(), 0);  // no batch is open: no row
  // A short record is passed over without an error, and the source already handed over still
  // counts as done.
  EXPECT_EQ(premiere_in_open(record, 4), 0);  // too short to name a file
  EXPECT_EQ(premiere_in_done(), 1);
}

TEST_F(Geometry, StillSourcesPreflightAndColourTables) {
  // The first image is half red and half blue. The second has a different colour at each of its 64
  // * 64 = 4,096 pixels, too many for a table.
  const std::string few = folder_.scratch() + "/few.png", many = folder_.scratch() + "/many.png";
  ASSERT_EQ(run("ffmpeg -v error -y -f lavfi -i \"color=red:s=8x8,pad=16:8:8:0:blue\" -frames:v 1 " +
                shell_quote(few)),
            0);
  ASSERT_EQ(run("ffmpeg -v error -y -f lavfi -i \"color=black:s=64x64,format=rgb24,geq=r='X*4':g='Y*4':b=128\" "
                "-frames:v 1 " + shell_quote(many)),
            0);
  // The colours as ffmpeg decodes them, in the order they first appear.
  std::string raw;
  ASSERT_EQ(run("ffmpeg -v error -i " + shell_quote(few) + " -f rawvideo -pix_fmt rgb24 -", &raw), 0);
  std::vector<uint32_t> want;
  // Decoded pixels are packed as 0xRRGGBB and kept once each, in order of first appearance,
  // because the table is compared entry by entry.
  for (size_t i = 0; i + 2 < raw.size(); i += 3) {
    const uint32_t c = (uint32_t(uint8_t(raw[i])) << 16) | (uint32_t(uint8_t(raw[i + 1])) << 8) | uint8_t(raw[i + 2]);
    if (std::find(want.begin(), want.end(), c) == want.end()) want.push_back(c);
  }
  ASSERT_EQ(want.size(), 2u);
  ASSERT_EQ(open(few), 0);
  ASSERT_EQ(g_media.in_kind, 2);
  Handle table = nullptr;
  ASSERT_EQ(media_in_get_ctable(&table), 0);
  auto* t = reinterpret_cast<ColorTable*>(*table);
  // ctSize is the number of entries less one, so two colours give 1.
  ASSERT_EQ(t->ctSize, 1);
  for (int i = 0; i < 2; ++i) {
    // Table colours have 16 bits a channel; multiplying by 0x101 repeats the byte, so 0xFF becomes
    // 0xFFFF and 0 stays 0.
    EXPECT_EQ(t->ctTable[i].rgb.red, ((want[i] >> 16) & 0xFF) * 0x101) << i;
    EXPECT_EQ(t->ctTable[i].rgb.green, ((want[i] >> 8) & 0xFF) * 0x101) << i;
    EXPECT_EQ(t->ctTable[i].rgb.blue, (want[i] & 0xFF) * 0x101) << i;
  }
  // The table's handle belongs to the caller.
  DisposeHandle(table);

  struct Case { uint8_t format; OSType codec; SInt16 depth; } cases[] = {
      {101, FOUR_CC("jpeg"), 24}, {102, FOUR_CC("rle "), 8}, {104, FOUR_CC("rle "), 24}};
  for (const Case& c : cases) {
    g_curr_setting.set_output_format(c.format);
    // The working copy is given codec 'rle ' and depth 24 so that a change shows: format 101 must
    // replace the codec, 102 the depth, and 104 neither.
    g_proc_setting = g_curr_setting;
    g_proc_setting.set_video_codec(FOUR_CC("rle "));
    g_proc_setting.set_video_depth(24);
    // Switched on again for each format, so the check below shows that the preflight itself
    // switched it off.
    setting_set_enabled(9, 1, 1);
    ASSERT_EQ(still_preflight(), 0) << int(c.format);
    EXPECT_EQ(g_proc_setting.video_codec(), c.codec) << int(c.format);
    EXPECT_EQ(g_proc_setting.video_depth(), c.depth) << int(c.format);
    EXPECT_FALSE(setting_enabled(9, 1));
    if (c.format == 101) EXPECT_EQ(g_proc_setting.comp_mode(), 1);
  }

  media_in_dispose();
  ASSERT_EQ(open(many), 0);
  // Cleared so that the count below covers this one call.
  g_reports.clear();
  EXPECT_EQ(media_in_get_ctable(&table), -999);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_NE(g_reports[0].find("Cannot read color table from source image"), std::string::npos);

  media_in_dispose();
  // With the source disposed of, clearing this flag is enough to look like a source without a
  // picture.
  g_media.has_visual = 0;  // a sound-only source
  g_reports.clear();
  EXPECT_EQ(still_preflight(), -999);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_NE(g_reports[0].find("does not contain an image or video"), std::string::npos);
}

}  // namespace

namespace {

// The Source window's update of a still: the image in the window's image rectangle
// and the information panel's lines.
TEST_F(Geometry, StillDrawsItsImageAndDescribesItself) {
  // The test picture has many colours and the two-colour image few, which gives one still without
  // a colour table and one with.
  const std::string jpeg = folder_.scratch() + "/photo.jpg", png = folder_.scratch() + "/two.png";
  ASSERT_EQ(run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48 -frames:v 1 " + shell_quote(jpeg)), 0);
  ASSERT_EQ(run("ffmpeg -v error -y -f lavfi -i \"color=red:s=8x8,pad=16:8:8:0:blue\" -frames:v 1 " +
                shell_quote(png)),
            0);
  ASSERT_EQ(open(jpeg), 0);
  std::vector<std::string> lines = still_in_info_lines();
  // Only the first two lines and the last are fixed in place; the number of lines between them may
  // vary.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "JPEG") << "the JFIF importer is shown as JPEG";
  EXPECT_EQ(lines[1], "Size: 64 x 48");
  EXPECT_NE(lines.back().find("colors"), std::string::npos) << lines.back();
  EXPECT_EQ(g_still_in.ctable, nullptr) << "a photograph of many colours has no table";
  media_in_dispose();

  ASSERT_EQ(open(png), 0);
  lines = still_in_info_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "PNG");
  EXPECT_NE(g_still_in.ctable, nullptr);
  // Drawn into a port of its own, the image lands in the image rectangle unchanged.
  Rect port_rect{0, 0, 160, 240};
  GWorldPtr port = nullptr;
  ASSERT_EQ(gworld_create(&port, &port_rect, 32, nullptr), 0);
  // Top 10, left 20, 8 high and 16 wide: the image's own size, so nothing is scaled and pixels can
  // be compared one to one.
  g_win_in.movie_rect = Rect{10, 20, 18, 36};
  still_in_draw(port);
  PixMapHandle pm = GetGWorldPixMap(port), im = GetGWorldPixMap(g_still_in.image);
  const auto* got = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
  const auto* want = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(im));
  // Pixel (x, y) of the image is looked up at (20 + x, 10 + y) in the port. Starting k at 1 leaves
  // the alpha byte out.
  int off = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x)
      for (int k = 1; k < 4; ++k)
        off += got[(10 + y) * GetPixRowBytes(pm) + (20 + x) * 4 + k] != want[y * GetPixRowBytes(im) + x * 4 + k];
  EXPECT_EQ(off, 0);
  gworld_dispose(&port);
  still_in_draw(nullptr);  // no port: nothing
}

TEST_F(Geometry, InOutSelectionStandsInForTheSourceWhileProcessing) {
  const std::string path = folder_.scratch() + "/long.mov";
  ASSERT_EQ(run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10:duration=2 -c:v png " +
                shell_quote(path)),
            0);
  ASSERT_EQ(open(path), 0);
  // Kept to check that the very same movie comes back after the swap.
  Movie full = g_qt_src.movie;
  const TimeScale scale = GetMovieTimeScale(full);
  const TimeValue whole = GetMovieDuration(full);
  // The selection is only used when the Source window has a controller, so without one the call
  // succeeds and changes nothing.
  EXPECT_EQ(qt_swap_inoutmov(), 0);  // no controller: nothing to do
  EXPECT_EQ(g_qt_src.movie, full);

  Rect r{0, 0, 48, 64};
  GWorldPtr window = nullptr, a = nullptr, b = nullptr;
  ASSERT_EQ(gworld_create(&window, &r, 32, nullptr), 0);
  ASSERT_EQ(gworld_create(&a, &r, 32, nullptr), 0);
  ASSERT_EQ(gworld_create(&b, &r, 32, nullptr), 0);
  g_win_in.window = window;
  g_win_in.controller = NewMovieController(full, &r, mcTopLeftMovie);
  // The third argument is a duration, not an end time: scale units are one second.
  SetMovieSelection(full, scale / 2, scale);  // 0.5 s to 1.5 s
  // This frame has to be read before the swap, while times still count from the start of the whole
  // movie.
  ASSERT_EQ(qt_video_in_read_frame(a, scale / 2), 0);
  ASSERT_EQ(qt_swap_inoutmov(), 0);
  EXPECT_NE(g_qt_src.movie, full);
  // The whole movie is parked here during processing; restoring takes it back and clears the
  // field.
  EXPECT_EQ(g_qt_src.swapped_movie, full);
  // The duration is that of the selection, one second instead of two, so progress and loops run
  // over the selected part.
  EXPECT_EQ(g_time.movie_in_duration, scale);
  ASSERT_EQ(qt_video_in_read_frame(b, 0), 0);  // the selection's first frame
  PixMapHandle pa = GetGWorldPixMap(a), pb = GetGWorldPixMap(b);
  // Time 0 of the selection must show the picture found at 0.5 s in the whole movie, byte for byte
  // over its 48 rows.
  EXPECT_EQ(std::memcmp(GetPixBaseAddr(pa), GetPixBaseAddr(pb), size_t(GetPixRowBytes(pa)) * 48), 0);

  qt_swap_restore_inmov();
  EXPECT_EQ(g_qt_src.movie, full);
  EXPECT_EQ(g_qt_src.swapped_movie, nullptr);
  EXPECT_EQ(g_time.movie_in_duration, whole);
  // The window record is global, so its pointers are cleared as the controller and the window's
  // GWorld are freed; TearDown still closes the source after this.
  DisposeMovieController(g_win_in.controller);
  g_win_in.controller = nullptr;
  g_win_in.window = nullptr;
  gworld_dispose(&a);
  gworld_dispose(&b);
  gworld_dispose(&window);
}

}  // namespace
