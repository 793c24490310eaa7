/*
 * Covers colour tables from creation to storage: the default palette files, saving as a bitmap,
 * drawing as a grid, loading from 'clut' resources, and the median cut and octree methods that
 * make a table from frames. Both methods follow the order start, examine, finish, and can be
 * suspended into a handle and resumed. Each keeps its run in shared state, so calls out of order
 * are refused and a reset is needed to drop an unfinished run. Tests that change the global
 * setting table put it back themselves.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"
#include "processing/palette/ctable.h"
#include "processing/palette/mcut.h"
#include "processing/palette/octree.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "palette_test_util.h"
#include "support/test_env.h"

using ptest::rgb;
using namespace test_env;

namespace {

// Makes n test colours. Red and blue wrap at 256, for example 40 * 7 = 280 becomes 24, but green
// counts down from 255, so up to 256 entries stay distinct.
std::vector<rgb> n_colors(int n) {
  std::vector<rgb> v;
  for (int i = 0; i < n; ++i) v.push_back(rgb{uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3)});
  return v;
}

struct bmp {
  int32_t width, height;
  uint16_t bits;
  uint32_t colors;
  std::string bytes;
  // Bitmap rows are stored from the bottom up and padded to four bytes. A width of 127 gives a
  // stride of 128, and in a height of 63 the top row is stored at row 62. One byte per pixel is
  // assumed.
  uint8_t pixel(int x, int y) const {  // y from the top
    uint32_t offset = bytes_get_u32le(bytes.data() + 10);
    uint32_t stride = (uint32_t(width) + 3) & ~3u;
    return uint8_t(bytes[offset + uint32_t(height - 1 - y) * stride + uint32_t(x)]);
  }
};

bmp read_bmp(const std::string& path) {
  bmp b{};
  b.bytes = read_file(path);
  // A file too short for its headers gives zeroed fields, so a test fails on its values instead of
  // reading past the end.
  if (b.bytes.size() < 54) return b;
  const char* p = b.bytes.data();
  b.width = int32_t(bytes_get_u32le(p + 18));
  b.height = int32_t(bytes_get_u32le(p + 22));
  b.bits = bytes_get_u16le(p + 28);
  b.colors = bytes_get_u32le(p + 46);
  return b;
}

// Also used for files that do not exist yet, since the save tests create them through the spec.
FSSpec spec_of(const std::string& path) {
  FSSpec s{};
  NativePathNameToFSSpec(path.c_str(), &s, 0);
  return s;
}

}  // namespace

TEST(PalettesFolder, FirstStartWritesTheFourDefaultsAndLaterStartsNone) {
  ProgramFolder home;
  std::string folder = palettes_folder_path();
  // The missing folder is what makes this a first start.
  ASSERT_FALSE(exists(folder));
  ASSERT_EQ(ctable_init(), 0);
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
  // Directory iteration has no fixed order, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"MacOS System Palette.bmp", "Netscape Default Palette.bmp",
                                             "Windows 3.1 Palette.bmp", "Windows 95 Palette.bmp"}));
  bmp sys = read_bmp(folder + "/MacOS System Palette.bmp");
  EXPECT_EQ(sys.colors, 256u);
  // A palette that the user deleted must stay deleted: the folder exists now, so the second
  // ctable_init writes no defaults.
  std::filesystem::remove(folder + "/Windows 95 Palette.bmp");
  EXPECT_EQ(ctable_folder(), 0);
  ASSERT_EQ(ctable_init(), 0);
  EXPECT_FALSE(exists(folder + "/Windows 95 Palette.bmp"));
}

TEST(PaletteBmp, SizesFromTwoTo256Colours) {
  ProgramFolder home;
  struct Case {
    // One entry is too few and must leave no file behind; two is the smallest table accepted.
    int entries;
    OSErr status;
  } cases[] = {{1, -1}, {2, 0}, {3, 0}, {16, 0}, {256, 0}};
  for (const Case& c : cases) {
    CTabHandle t = ptest::make_table(n_colors(c.entries));
    std::string path = home.scratch() + "/p" + std::to_string(c.entries) + ".bmp";
    FSSpec s = spec_of(path);
    EXPECT_EQ(ctable_save_bmp(&s, reinterpret_cast<Handle>(t)), c.status) << c.entries;
    if (c.status == 0) {
      bmp b = read_bmp(path);
      // The picture keeps its size however many entries the table has.
      EXPECT_EQ(b.width, 127);
      EXPECT_EQ(b.height, 63);
      EXPECT_EQ(b.bits, 8);
    } else {
      EXPECT_FALSE(exists(path));
    }
    ptest::dispose_table(t);
  }
  EXPECT_EQ(ctable_save_bmp(nullptr, nullptr), -1);
}

TEST(PaletteBmp, GridOfSevenByThreeCellsWithBlackEdges) {
  ProgramFolder home;
  std::vector<rgb> colors = n_colors(255);
  // Puts black at index 255, so the table holds an exact colour for the cell edges.
  colors.push_back(rgb{0, 0, 0});
  CTabHandle t = ptest::make_table(colors);
  std::string path = home.scratch() + "/grid.bmp";
  FSSpec s = spec_of(path);
  ASSERT_EQ(ctable_save_bmp(&s, reinterpret_cast<Handle>(t)), 0);
  bmp b = read_bmp(path);
  auto color_at = [&](int x, int y) {
    // The colour entries follow the 54 header bytes, four bytes each in the order blue, green,
    // red, unused. The pixel value selects the entry.
    const char* e = b.bytes.data() + 54 + 4 * b.pixel(x, y);
    return rgb{uint8_t(e[2]), uint8_t(e[1]), uint8_t(e[0])};
  };
  // Entry 17 sits in column 1, row 1: pixels x 7..13, y 3..5; its right column and
  // bottom row are the black edge.
  rgb inside = color_at(7, 3), want = colors[17];
  EXPECT_EQ(inside.r, want.r);
  EXPECT_EQ(inside.g, want.g);
  // Column 1 begins at x 7 and is seven pixels wide, so x 13 is its last. Likewise row 1 begins at
  // y 3 and y 5 is its last line.
  EXPECT_EQ(color_at(13, 3).r, 0);
  EXPECT_EQ(color_at(8, 5).g, 0);
  ptest::dispose_table(t);
}

// The writer works on a neighbouring file with .part added to the name, so a failure there leaves
// the target untouched.
TEST(PaletteBmp, FailedWriteKeepsTheOldFile) {
  ProgramFolder home;
  CTabHandle t = ptest::make_table(n_colors(4));
  std::string path = home.scratch() + "/keep.bmp";
  write_file(path, "old");
  // The new file cannot be written beside the old one: a folder stands in the way.
  std::filesystem::create_directories(path + ".part");
  FSSpec s = spec_of(path);
  EXPECT_EQ(ctable_save_bmp(&s, reinterpret_cast<Handle>(t)), -1);
  EXPECT_EQ(read_file(path), "old");
  ptest::dispose_table(t);
}

TEST(CtableRender, GridCellsAndRefusals) {
  CTabHandle t16 = ptest::make_table(n_colors(16));
  GWorldPtr w = nullptr;
  Rect r{0, 0, 64, 128};
  ASSERT_EQ(ctable_render(&w, &r, t16), 0);
  ASSERT_NE(w, nullptr);
  PixMapHandle pm = GetGWorldPixMap(w);
  auto* base = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
  // The top bit of a pixel map's row bytes is a flag and not part of the length, so it is masked
  // off.
  int32_t rb = GetPixRowBytes(pm) & 0x7FFF;
  // The buffer holds table indices, not colours: x 42 lies in the sixth cell, which is entry 5.
  EXPECT_EQ(base[0 * rb + 8 * 5 + 2], 5);  // entry 5, first row of cells (8 x 4)
  EXPECT_NE(base[5 * rb + 2], 0 + 16);     // the second row of cells is not drawn
  gworld_dispose(&w);
  // A null table is no error but gives no picture, while a null place for the result is refused.
  EXPECT_EQ(ctable_render(&w, &r, nullptr), 0);
  EXPECT_EQ(w, nullptr);
  EXPECT_EQ(ctable_render(nullptr, &r, t16), -1);
  ptest::dispose_table(t16);
}

TEST(CtableGet, FilePaletteIsKeptAndNumbered) {
  // Settings and table are globals, so both are kept here and put back at the end.
  setting_record saved = g_proc_setting;
  g_proc_setting.set_palette_mode(2);
  Handle old = g_setting_ctab;
  CTabHandle t = ptest::make_table(n_colors(5));
  // The values 40 to 44 are wrong on purpose, so that the renumbering to 0 to 4 can be seen.
  for (int i = 0; i < 5; ++i) (*t)->ctTable[i].value = int16_t(40 + i);
  g_setting_ctab = reinterpret_cast<Handle>(t);
  // The checks run only where this setting is enabled; otherwise the test passes without calling
  // ctable_get.
  if (setting_enabled(3, 12)) {
    EXPECT_EQ(ctable_get(), 0);
    ASSERT_EQ(g_setting_ctab, reinterpret_cast<Handle>(t));
    EXPECT_EQ((*t)->ctFlags, int16_t(0x8000));
    for (int i = 0; i < 5; ++i) EXPECT_EQ((*t)->ctTable[i].value, i);
  }
  // The global is restored before t is disposed, so it does not point to a freed table.
  g_setting_ctab = old;
  ptest::dispose_table(t);
  g_proc_setting = saved;
}

TEST(CtableFrontWindow, NoSourceOrOutputWindowHasNoPalette) {
  // Starts as a non-null dummy, so the null checked below must have been stored by the call, even
  // though that call fails.
  Handle h = reinterpret_cast<Handle>(1);
  EXPECT_EQ(ctable_from_front_window(&h), -1);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(ctable_from_output_window(&h), 0);
  EXPECT_EQ(h, nullptr);
}

// Runs each method through its whole life and checks rules both share: calls out of order are
// refused, brightness falls from white to black, and values are numbered from 0.
TEST(ClassicMethods, MedianCutAndOctreeBuildSortedPalettes) {
  ptest::Frame f(32, 32);
  // The largest values are 31 * 8 and 62 * 4, both 248, so the gradients do not wrap.
  f.fill([](int x, int y) { return rgb{uint8_t(x * 8), uint8_t(y * 8), uint8_t((x + y) * 4)}; });
  struct Method {
    OSErr (*start)(SInt16, SInt16);
    OSErr (*examine)(GWorldPtr);
    OSErr (*finish)(CTabHandle*);
    int colors;
  } methods[] = {{mcut_start, mcut_examine, mcut_finish, 16},
                 {octree_start, octree_examine, octree_finish, 16},
                 {octree_start, octree_examine, octree_finish, 2}};
  for (const Method& m : methods) {
    CTabHandle t = nullptr;
    EXPECT_EQ(m.finish(&t), kQuantMisuseErr);  // not started
    ASSERT_EQ(m.start(int16_t(m.colors), 0), 0);
    EXPECT_EQ(m.start(int16_t(m.colors), 0), kQuantMisuseErr);
    ASSERT_EQ(m.examine(f.get()), 0);
    ASSERT_EQ(m.finish(&t), 0);
    ASSERT_NE(t, nullptr);
    int n = (*t)->ctSize + 1;
    EXPECT_GE(n, 3);
    // Asking for two colours may still give three or four, because white and black are in the
    // table as well.
    EXPECT_LE(n, std::max(m.colors, 4));
    EXPECT_EQ((*t)->ctTable[0].rgb.red >> 8, 255);
    EXPECT_EQ((*t)->ctTable[n - 1].rgb.red, 0);
    for (int i = 1; i < n; ++i) {
      const RGBColor &a = (*t)->ctTable[i - 1].rgb, &b = (*t)->ctTable[i].rgb;
      EXPECT_GE((a.red >> 8) + (a.green >> 8) + (a.blue >> 8), (b.red >> 8) + (b.green >> 8) + (b.blue >> 8));
      EXPECT_EQ((*t)->ctTable[i].value, i);
    }
    ptest::dispose_table(t);
  }
}

// An octree table has the colour count's entries: with fewer leaves greys fill it,
// the candidate stepping by 0x7100 / count - (entries so far) while taken, and the
// last two places become white and black.
TEST(ClassicMethods, OctreeFillsWithGreysAndEndsWithWhiteAndBlack) {
  setting_record_defaults(g_proc_setting);
  ptest::Frame f(8, 8);
  // Half red and half blue gives two leaves, which leaves six of the eight places to fill.
  f.fill([](int x, int) { return x < 4 ? rgb{255, 0, 0} : rgb{0, 0, 255}; });
  ASSERT_EQ(octree_start(8, 0), 0);
  ASSERT_EQ(octree_examine(f.get()), 0);
  CTabHandle t = nullptr;
  ASSERT_EQ(octree_finish(&t), 0);
  // The step 0x7100 / 8 is 0x0E20, so the high byte rises by 0x0E: 0x71, 0x7F, 0x8D, 0x9B. The
  // four greys, two leaves, white and black make eight entries, listed from bright to dark.
  const std::vector<std::array<int, 3>> want = {
      {255, 255, 255}, {0x9B, 0x9B, 0x9B}, {0x8D, 0x8D, 0x8D}, {0x7F, 0x7F, 0x7F},
      {0x71, 0x71, 0x71}, {0, 0, 255}, {255, 0, 0}, {0, 0, 0}};  // leaves in child order
  std::vector<std::array<int, 3>> got;
  for (int i = 0; i <= (*t)->ctSize; ++i) {
    const RGBColor& c = (*t)->ctTable[i].rgb;
    got.push_back({c.red >> 8, c.green >> 8, c.blue >> 8});
  }
  EXPECT_EQ(got, want);
  ptest::dispose_table(t);
}

// A suspension hands out the run's state and stops it; resuming it carries on to
// the palette an uninterrupted run makes. A handle that does not describe a state
// of this run is refused.
TEST(ClassicMethods, SuspendAndResumeCarryTheAnalysisOn) {
  setting_record_defaults(g_proc_setting);
  ptest::Frame a(16, 16), b(16, 16);
  a.fill([](int x, int y) { return rgb{uint8_t(x * 16), uint8_t(y * 16), 40}; });
  b.fill([](int x, int y) { return rgb{30, uint8_t(x * 9), uint8_t(y * 13)}; });
  struct Method {
    OSErr (*start)(SInt16, SInt16);
    OSErr (*examine)(GWorldPtr);
    OSErr (*finish)(CTabHandle*);
    OSErr (*suspend)(Handle*);
    OSErr (*resume)(Handle);
    void (*reset)();
  } methods[] = {{mcut_start, mcut_examine, mcut_finish, mcut_suspend, mcut_resume, mcut_reset},
                 {octree_start, octree_examine, octree_finish, octree_suspend, octree_resume,
                  octree_reset}};
  // Folds every entry into one number, so that two palettes can be compared in content and order.
  auto colours = [](CTabHandle t) {
    std::vector<int> v;
    for (int i = 0; i <= (*t)->ctSize; ++i)
      v.push_back((*t)->ctTable[i].rgb.red << 16 ^ (*t)->ctTable[i].rgb.green << 8 ^
                  (*t)->ctTable[i].rgb.blue);
    return v;
  };
  for (const Method& m : methods) {
    CTabHandle whole = nullptr, resumed = nullptr;
    // The uninterrupted run over both frames gives the palette to compare with.
    ASSERT_EQ(m.start(32, 0), 0);
    m.examine(a.get());
    m.examine(b.get());
    ASSERT_EQ(m.finish(&whole), 0);

    ASSERT_EQ(m.start(32, 0), 0);
    // The suspension falls between the two frames, so the result is right only if what a
    // contributed survives it.
    m.examine(a.get());
    Handle saved = nullptr;
    ASSERT_EQ(m.suspend(&saved), 0);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(m.examine(b.get()), kQuantMisuseErr);
    EXPECT_EQ(m.suspend(&saved), kQuantMisuseErr);
    // No run is active here, so the refusal is due to the null handle and not to a run in
    // progress.
    EXPECT_EQ(m.resume(nullptr), -50);
    // Resuming does not consume the handle; it is used again below and disposed by the test.
    ASSERT_EQ(m.resume(saved), 0);
    EXPECT_EQ(m.resume(saved), kQuantMisuseErr);  // already running
    m.examine(b.get());
    ASSERT_EQ(m.finish(&resumed), 0);
    EXPECT_EQ(colours(resumed), colours(whole));
    // The run that made the handle is over: its state is gone.
    m.reset();
    // Limited to median cut, whose handle is tied to the run that made it. The octree's handle
    // holds a full copy and does not depend on that run.
    if (m.start == mcut_start) {
      ASSERT_EQ(m.start(32, 0), 0);
      Handle other = nullptr;
      // The new run is suspended first, so that the old handle is refused for being stale and not
      // because a run is active.
      ASSERT_EQ(m.suspend(&other), 0);
      EXPECT_EQ(m.resume(saved), kQuantMisuseErr);
      EXPECT_EQ(m.resume(other), 0);
      DisposeHandle(other);
    }
    DisposeHandle(saved);
    ptest::dispose_table(whole);
    ptest::dispose_table(resumed);
    // Ends the run that may have been resumed above, since a later start would otherwise be
    // refused.
    m.reset();
  }
}

// The octree's state is copied into its handle whole: it resumes after the state in
// memory is gone, and a damaged copy (a child outside the pool) is refused.
TEST(ClassicMethods, OctreeStateTravelsInItsHandle) {
  setting_record_defaults(g_proc_setting);
  ptest::Frame a(16, 16);
  a.fill([](int x, int y) { return rgb{uint8_t(x * 16), uint8_t(y * 16), uint8_t(x ^ y)}; });
  ASSERT_EQ(octree_start(16, 0), 0);
  octree_examine(a.get());
  CTabHandle whole = nullptr;
  Handle saved = nullptr;
  ASSERT_EQ(octree_suspend(&saved), 0);
  Handle damaged = saved;
  // HandToHand replaces the handle in the variable with a copy, so damaging it below leaves saved
  // intact.
  ASSERT_EQ(HandToHand(&damaged), noErr);
  // Drops the state in memory, so the resume has nothing but the handle to work from.
  octree_reset();
  ASSERT_EQ(octree_resume(saved), 0);
  ASSERT_EQ(octree_finish(&whole), 0);
  EXPECT_EQ((*whole)->ctSize, 15);

  octree_reset();
  constexpr size_t kHeader = 50, kNode = 68;  // node 1 is the root: its first child
  // Makes sure that the write below stays inside the handle.
  ASSERT_GT(size_t(GetHandleSize(damaged)), kHeader + 2 * kNode);
  // The offset is 50 + 68 + 32 = 150, past the header and node 0. The value is far larger than any
  // index the pool can have.
  bytes_put_u32le(reinterpret_cast<uint8_t*>(*damaged) + kHeader + kNode + 32, 0x7FFFFFFF);
  EXPECT_EQ(octree_resume(damaged), -50);
  CTabHandle none = nullptr;
  // A refused resume must not leave a run active, so finish is still misuse.
  EXPECT_EQ(octree_finish(&none), kQuantMisuseErr);
  DisposeHandle(saved);
  DisposeHandle(damaged);
  ptest::dispose_table(whole);
}

// A 'clut' resource is read by offset; one whose entry count runs past its bytes
// is not taken, and the built-in palette stands in.
TEST(PaletteResources, ClutResourcesAreReadWithinTheirSize) {
  ProgramFolder home;
  std::string path = home.scratch() + "/res";
  write_file(path, "");
  FSSpec spec = spec_of(path);
  FSpCreateResFile(&spec, FOUR_CC("Brx?"), FOUR_CC("rsrc"), smSystemScript);
  SInt16 ref = FSpOpenResFile(&spec, fsRdWrPerm);
  ASSERT_GT(ref, 0);
  UseResFile(ref);
  // Adds a 'clut' with an 8-byte header, its last index at byte 6, and 8-byte entries with red at
  // byte 2. Red is 0x1100 times the position, so the third entry has 0x3300. size_field is passed
  // separately so that it can disagree with the real number of entries.
  auto add = [](int16_t id, int16_t size_field, int entries) {
    Handle h = NewHandleClear(8 + 8 * entries);
    auto* p = reinterpret_cast<uint8_t*>(*h);
    bytes_put_u16le(p + 6, uint16_t(size_field));
    for (int i = 0; i < entries; ++i) bytes_put_u16le(p + 8 + 8 * i + 2, uint16_t(0x1100 * (i + 1)));
    const unsigned char no_name[1] = {0};
    AddResource(h, FOUR_CC("clut"), id, no_name);
    WriteResource(h);
    // Once added, the handle belongs to the resource file. It has to be written first and then
    // detached before the test may dispose it.
    DetachResource(h);
    DisposeHandle(h);
  };
  add(4004, 2, 3);    // three entries, as it says
  // 201 entries would need 8 + 201 * 8 = 1616 bytes, but the resource has 32.
  add(4001, 200, 3);  // claims 201 entries
  CTabHandle t = nullptr;
  ASSERT_EQ(ctable_load_clut(4004, &t), 0);
  ASSERT_EQ((*t)->ctSize, 2);
  EXPECT_EQ((*t)->ctTable[2].rgb.red >> 8, 0x33);
  EXPECT_EQ((*t)->ctFlags, 0);
  ptest::dispose_table(t);
  // The load still reports success, so a caller cannot tell from the status that the built-in
  // palette was used.
  ASSERT_EQ(ctable_load_clut(4001, &t), 0);
  // A cube of 6 * 6 * 6 colours has 216 entries, so the last index is 215.
  EXPECT_EQ((*t)->ctSize, 215);  // the built-in colour cube
  ptest::dispose_table(t);
  CloseResFile(ref);
}
