// Palettes read from media and picture files ("Set palette"), and the swatch grid
// drawn into a window.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/quickdraw/quickdraw.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/windows.h"
#include "platform/win32/win32.h"
#include "processing/palette/ctable.h"
#include "settings/setting_pack.h"
#include "palette_test_util.h"
#include "support/qt_app.h"
#include "support/test_env.h"

using ptest::rgb;
using namespace test_env;

namespace {

using triple = std::tuple<int, int, int>;

// The conversion status is not returned, so a bad path shows up in the call that uses the spec.
FSSpec spec_of(const std::string& path) {
  FSSpec s{};
  NativePathNameToFSSpec(path.c_str(), &s, 0);
  return s;
}

// Reads the setting's table as 8-bit colours. A missing table gives an empty vector, so tests can
// compare the state before and after a call without a special case.
std::vector<triple> setting_colors() {
  std::vector<triple> out;
  auto t = reinterpret_cast<CTabHandle>(g_setting_ctab);
  if (!t || !*t) return out;
  for (int i = 0; i <= (*t)->ctSize; ++i) {
    const RGBColor& c = (*t)->ctTable[i].rgb;
    out.emplace_back(c.red >> 8, c.green >> 8, c.blue >> 8);
  }
  return out;
}

// Takes ownership of t: the previous table is disposed here, and t is disposed by the next call. A
// caller must not dispose a table it has passed in, nor pass the one already set.
void set_setting_table(CTabHandle t) {
  if (g_setting_ctab) DisposeHandle(g_setting_ctab);
  g_setting_ctab = reinterpret_cast<Handle>(t);
}

// Starts and ends with no setting table, so a palette found after a read must come from that read,
// and none leaks into the next test.
class PaletteFromFile : public ::testing::Test {
 protected:
  void SetUp() override { set_setting_table(nullptr); }
  void TearDown() override { set_setting_table(nullptr); }
  ProgramFolder home_;
};

// Each decoded pixel of a palette image (ffmpeg's reading) is one of the colours
// read from the file's own palette.
TEST_F(PaletteFromFile, PictureFilesGiveThePaletteTheirPixelsUse) {
  if (!have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  for (const char* ext : {"png", "gif", "bmp"}) {
    std::string path = home_.scratch() + "/pattern." + ext;
    // The palette filter makes at most 16 colours and keeps no transparent entry, so every colour
    // in the picture should be an ordinary palette entry.
    ASSERT_EQ(run("ffmpeg -v error -y -f lavfi -i testsrc=s=32x24:d=1 -frames:v 1 -vf "
                  "\"split[a][b];[a]palettegen=max_colors=16:reserve_transparent=0[p];[b][p]paletteuse\" " +
                  shell_quote(path)),
              0)
        << ext;
    std::string raw;
    ASSERT_EQ(run("ffmpeg -v error -i " + shell_quote(path) + " -f rawvideo -pix_fmt rgb24 -", &raw), 0);
    // 32 * 24 pixels of three bytes are 2304 bytes; a different length would shift the triples
    // read below.
    ASSERT_EQ(raw.size(), 32u * 24 * 3) << ext;
    FSSpec spec = spec_of(path);
    ASSERT_EQ(ctable_from_file(&spec), 0) << ext;
    std::vector<triple> colors = setting_colors();
    ASSERT_GE(colors.size(), 2u) << ext;
    ASSERT_LE(colors.size(), 256u) << ext;
    // Sets are compared because a palette may hold entries that the picture does not use; the
    // reverse is the error being looked for.
    std::set<triple> table(colors.begin(), colors.end());
    std::set<triple> used;
    for (size_t i = 0; i + 2 < raw.size(); i += 3)
      used.emplace(uint8_t(raw[i]), uint8_t(raw[i + 1]), uint8_t(raw[i + 2]));
    // Guards against a nearly uniform picture, with which the check below would prove little.
    EXPECT_GE(used.size(), 4u) << ext;
    for (const triple& c : used)
      EXPECT_TRUE(table.count(c)) << ext << " lacks " << std::get<0>(c) << "," << std::get<1>(c) << ","
                                  << std::get<2>(c);
  }
}

TEST_F(PaletteFromFile, OwnPaletteFileReadsBackInOrder) {
  std::vector<rgb> colors;
  // The largest factors stay in range: entry 15 is 240, 120, 75. The red values all differ, so a
  // changed order would be noticed.
  for (int i = 0; i < 16; ++i) colors.push_back(rgb{uint8_t(i * 16), uint8_t(255 - i * 9), uint8_t(i * 5)});
  CTabHandle t = ptest::make_table(colors);
  std::string path = home_.scratch() + "/sixteen colors.bmp";
  FSSpec spec = spec_of(path);
  ASSERT_EQ(ctable_save_bmp(&spec, reinterpret_cast<Handle>(t)), 0);
  // The saved table is gone before the file is read, so the colours below can only come from the
  // file.
  ptest::dispose_table(t);
  ASSERT_EQ(ctable_from_file(&spec), 0);
  std::vector<triple> got = setting_colors();
  ASSERT_EQ(got.size(), colors.size());
  auto table = reinterpret_cast<CTabHandle>(g_setting_ctab);
  for (size_t i = 0; i < colors.size(); ++i) {
    EXPECT_EQ(got[i], triple(colors[i].r, colors[i].g, colors[i].b)) << i;
    EXPECT_EQ((*table)->ctTable[i].value, int16_t(i));
  }
}

// A file without a palette, a damaged one or a missing one leaves the setting's
// table as it was.
TEST_F(PaletteFromFile, FilesWithoutAPaletteKeepTheCurrentTable) {
  std::string dir = home_.scratch();
  CTabHandle t = ptest::make_table({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  std::string good_bmp = dir + "/good.bmp";
  FSSpec good = spec_of(good_bmp);
  ASSERT_EQ(ctable_save_bmp(&good, reinterpret_cast<Handle>(t)), 0);
  std::string bytes = read_file(good_bmp);
  write_file(dir + "/cut.bmp", bytes.substr(0, 54 + 4));  // header and one entry of three
  write_file(dir + "/notes.txt", "no palette here\n");
  // Stays empty without ffmpeg, and the loop then skips that row.
  std::string png;
  if (have_tool("ffmpeg")) {
    png = dir + "/truecolour.png";
    ASSERT_EQ(run("ffmpeg -v error -y -f lavfi -i testsrc=s=16x16:d=1 -frames:v 1 -pix_fmt rgb24 " +
                  shell_quote(png)),
              0);
  }
  // From here the setting owns t, which is why it is not disposed at the end of the test. It had
  // to be saved to the file before this.
  set_setting_table(t);
  const std::vector<triple> before = setting_colors();
  struct row {
    std::string path;
    bool missing;
  } rows[] = {{dir + "/cut.bmp", false}, {dir + "/notes.txt", false}, {dir + "/absent.bmp", true}, {png, false}};
  for (const row& r : rows) {
    if (r.path.empty()) continue;
    FSSpec spec = spec_of(r.path);
    OSErr err = ctable_from_file(&spec);
    EXPECT_NE(err, 0) << r.path;
    // A missing file may fail with any error code, while a file that is there but gives no palette
    // must return -1.
    if (!r.missing) EXPECT_EQ(err, -1) << r.path;
    EXPECT_EQ(setting_colors(), before) << r.path;
  }
  EXPECT_NE(ctable_from_file(nullptr), 0);
}

// Gives each test a real window with a drawing port attached and made current, so that the grid
// can be drawn and its pixels read back.
class PaletteGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    native_ = test_top_window("grid", 0, 0, 300, 200);
    ASSERT_NE(native_, nullptr);
    window_ = CreatePortAssociation(native_, nullptr, 0);
    ASSERT_NE(window_, nullptr);
    // The current port is saved before the switch, because TearDown has to put it back.
    GetGWorld(&saved_, &device_);
    SetGWorld(window_, nullptr);
  }
  void TearDown() override {
    // The old port becomes current again before the window's port is destroyed, so that the
    // current port is not a dead one.
    SetGWorld(saved_, device_);
    set_setting_table(nullptr);
    // Null if SetUp stopped at an assertion, since TearDown still runs then.
    if (window_) DestroyPortAssociation(window_);
    if (IsWindow(native_)) DestroyWindow(native_);
    Win32PumpMessages(false, 0);
  }
  // The window's pixels at `r`, read back into a 32-bit buffer.
  void grab(const Rect& r, ptest::Frame* out) {
    // A Rect lists top, left, bottom, right, so the height comes before the width. Source and
    // destination have equal size, so pixels are copied without scaling.
    Rect dst{0, 0, int16_t(r.bottom - r.top), int16_t(r.right - r.left)};
    CopyBits(GetPortBitMapForCopyBits(window_), GetPortBitMapForCopyBits(out->get()), &r, &dst, srcCopy,
             nullptr);
  }
  HWND native_ = nullptr;
  WindowPtr window_ = nullptr;
  CGrafPtr saved_ = nullptr;
  GDHandle device_ = nullptr;
};

TEST_F(PaletteGrid, SixteenColoursFillTheFirstRowOfCells) {
  std::vector<rgb> colors;
  // White first and black last: an 8-bit grid draws its lines and background with
  // the table's own colours.
  colors.push_back(rgb{255, 255, 255});
  for (int i = 1; i < 15; ++i) colors.push_back(rgb{uint8_t(255 - i * 16), uint8_t(i * 16), uint8_t(i & 1 ? 200 : 40)});
  colors.push_back(rgb{0, 0, 0});
  set_setting_table(ptest::make_table(colors));
  // The rectangle is 128 wide and 64 high, and 16 columns by 16 rows give the cell size.
  const Rect r{10, 20, 10 + 64, 20 + 128};  // cells of 8 x 4 pixels
  // What stood there before is erased, outside the cells too.
  const RGBColor red{0xFFFF, 0, 0};
  RGBForeColor(&red);
  PaintRect(&r);
  ASSERT_EQ(ctable_draw_in(window_, &r), 0);
  ptest::Frame shot(128, 64);
  grab(r, &shot);
  for (int i = 0; i < 16; ++i) {
    // Samples inside the cell, away from its edge: entry 5 is read at x 43, and its black right
    // edge at x 47.
    rgb c = shot.at(i * 8 + 3, 1);
    EXPECT_EQ(std::tie(c.r, c.g, c.b), std::tie(colors[i].r, colors[i].g, colors[i].b)) << i;
    rgb edge = shot.at(i * 8 + 7, 1);
    EXPECT_EQ(edge.r + edge.g + edge.b, 0) << i;
  }
  // Row 30 lies in the eighth row of cells, which has no entry with 16 colours, so the red painted
  // before must have become white.
  rgb below = shot.at(5, 30);
  EXPECT_EQ(std::tie(below.r, below.g, below.b), std::make_tuple(uint8_t(255), uint8_t(255), uint8_t(255)));
}

TEST_F(PaletteGrid, NothingToDrawAndRefusals) {
  const Rect r{0, 0, 32, 32};
  // Having no palette counts as success with nothing drawn, unlike a null window or rectangle.
  EXPECT_EQ(ctable_draw_in(window_, &r), 0);  // no palette
  set_setting_table(ptest::make_table({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}));
  EXPECT_EQ(ctable_draw_in(nullptr, &r), -1);
  EXPECT_EQ(ctable_draw_in(window_, nullptr), -1);
  // No Advanced Settings window is open in this program.
  EXPECT_EQ(ctable_draw(&r), -1);
}

}  // namespace
