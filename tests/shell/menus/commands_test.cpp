/*
 * Exercises the sequence rate table, the open-file filter, quitting while idle and saving a
 * palette. The first three tests call the command functions directly with plain values. The
 * palette tests need a real frame window, shared by the suite, and a document window in front,
 * because the command acts on whichever window that is. A replaced colour table source, a message
 * hook and scripted dialog answers take the place of media and user, so each has to be set before
 * the command runs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/media.h"
#include "platform/bytes.h"
#include "platform/responder.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "platform/win32/win32_internal.h"
#include "processing/palette/ctable.h"
#include "shell/app.h"
#include "shell/cmd.h"
#include "shell/report.h"
#include "shell/window.h"
#include "shell/winlayer/generic_window.h"
#include "shell/winlayer/winshell.h"
#include "support/qt_app.h"
#include "support/test_env.h"

namespace {

TEST(Commands, SequenceRatesAsFixedPoint) {
  struct row {
    SInt16 item;
    Fixed rate;
  };
  // Rates are 16.16 fixed point, with fractions cut off rather than rounded: 65536 / 3 gives
  // 21845, and 65536 / 10 = 6553.6 gives 6553. Items 0 and 15 lie outside the list and must give
  // 0.
  const row rows[] = {{1, 30 << 16}, {3, 24 << 16}, {10, 32768}, {11, 21845},
                      {12, 16384},   {13, 13107},   {14, 6553},  {0, 0},     {15, 0}};
  for (const row& r : rows) EXPECT_EQ(cmd_sequence_rate(r.item), r.rate) << r.item;
}

TEST(Commands, OpenFilterHidesInvisibleSystemAndApplicationFiles) {
  struct row {
    UInt16 flags;
    OSType creator, type;
    Boolean hidden;
  };
  // The second and fourth rows leave the creator zero, so the invisible flag or the application
  // type alone must be enough to hide the file.
  const row rows[] = {
      {0, FOUR_CC("Brx\xA8"), FOUR_CC("MooV"), 0},
      {kIsInvisible, 0, FOUR_CC("MooV"), 1},
      {0, FOUR_CC("MACS"), FOUR_CC("zsys"), 1},
      {0, 0, FOUR_CC("APPL"), 1},
  };
  for (const row& r : rows) {
    CInfoPBRec pb{};
    pb.ioFlFndrInfo.fdFlags = r.flags;
    pb.ioFlFndrInfo.fdCreator = r.creator;
    pb.ioFlFndrInfo.fdType = r.type;
    EXPECT_EQ(cmd_open_file_filter(&pb), r.hidden);
  }
}

TEST(Commands, ExitWhileIdleQuitsAtOnce) {
  // The flag is global: clearing it first proves that cmd_quit raised it, and clearing it at the
  // end keeps later tests from seeing a quit request.
  g_quit_requested = 0;
  cmd_quit(1);
  EXPECT_TRUE(g_quit_requested);
  EXPECT_FALSE(cmd_quit_after_stop());
  g_quit_requested = 0;
}

// Save Palette with the Source window in front, its palette given by the media
// layer's stand-in.
class SavePalette : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test_qt_app();
    winshell_clear(nullptr);
    ASSERT_EQ(winshell_create_frame(SW_SHOWNORMAL, 0, 0, 900, 800, "Brixel"), 1);
  }
  void SetUp() override {
    responder_clear();
    // Starting from a copy of the current hooks replaces the message box alone and leaves the
    // others working.
    report_hooks hooks = report_get_hooks();
    hooks.message_box = [](const char* text, const char*) { reports().push_back(text); };
    report_set_hooks(&hooks);
    reports().clear();
    saved_source_ = g_ctable_media_in_get_ctable;
    g_ctable_media_in_get_ctable = [](Handle* table) -> OSErr {
      // The table takes an 8-byte header and 8 bytes for each colour, so 16 colours need 136
      // bytes. ctSize holds the last index, not the count: 15 for 16 colours.
      auto t = reinterpret_cast<CTabHandle>(NewHandleClear(8 + 8 * entries()));
      (*t)->ctSize = int16_t(entries() - 1);
      // Red rises and blue falls by 4096 a step, which keeps up to 16 entries distinct. The last
      // of 16 has red 61440 and blue 4095; a seventeenth would wrap red back to 0.
      for (int i = 0; i < entries(); ++i)
        (*t)->ctTable[i].rgb = RGBColor{uint16_t(i * 4096), 0, uint16_t(65535 - i * 4096)};
      *table = reinterpret_cast<Handle>(t);
      return noErr;
    };
    window_ = generic_window_open(kWindowSource, kDescriptorSource, 1, [] {}, [] {});
    ASSERT_NE(window_, nullptr);
    SelectReferencedWindow(window_);
    test_pump();
    ASSERT_EQ(FrontDocumentWindow(), window_);
  }
  void TearDown() override {
    generic_window_dispose(window_);
    g_ctable_media_in_get_ctable = saved_source_;
    report_set_hooks(nullptr);
    responder_clear();
  }
  // Static because the capture-free colour table lambda reads it. The value outlives a test, so a
  // test that changes it sets 16 again.
  static int& entries() {
    static int n = 16;
    return n;
  }
  static std::vector<std::string>& reports() {
    static std::vector<std::string> r;
    return r;
  }
  test_env::ProgramFolder folder_;
  WindowPtr window_ = nullptr;
  OSErr (*saved_source_)(Handle*) = nullptr;
};

TEST_F(SavePalette, WritesThePaletteOrKeepsTheOldFileAndSaysSo) {
  const std::string path = folder_.scratch() + "/mine.bmp";
  entries() = 16;
  responder_script("save", "", responder_answer{1, path, {}});
  cmd_save_palette();
  std::string bmp = test_env::read_file(path);
  // The two BMP headers take 14 + 40 = 54 bytes, and this check must pass before the fields are
  // read. Offset 18 is the image width and offset 46 the number of colours used.
  ASSERT_GT(bmp.size(), 54u);
  EXPECT_EQ(bytes_get_u32le(bmp.data() + 18), 127u);
  EXPECT_EQ(bytes_get_u32le(bmp.data() + 46), 16u);
  EXPECT_TRUE(reports().empty());

  // A palette of one colour cannot be drawn: the earlier file stays and the user
  // hears of it.
  entries() = 1;
  responder_script("save", "", responder_answer{1, path, {}});
  cmd_save_palette();
  // Comparing with the bytes of the first save shows that the failed one neither emptied nor
  // rewrote the file, although the dialog named the same path.
  EXPECT_EQ(test_env::read_file(path), bmp);
  ASSERT_EQ(reports().size(), 1u);
  entries() = 16;
}

// With the Output window in front the command asks the output's media for its
// palette, which a compressed output does not give: the command says so and offers
// no file to save.
TEST_F(SavePalette, TheOutputWindowInFrontHasNoPaletteToSave) {
  fspath_set(&g_media.out_spec, folder_.scratch() + "/finished.mov");
  EXPECT_EQ(media_out_file_name(), folder_.scratch() + "/finished.mov");
  // Opens over the Source window from SetUp, so the command has to choose by the front window and
  // not take the palette that the replaced source would give.
  WindowPtr output = generic_window_open(kWindowOutput, kDescriptorOutput, 1, [] {}, [] {});
  ASSERT_NE(output, nullptr);
  SelectReferencedWindow(output);
  test_pump();
  ASSERT_EQ(FrontDocumentWindow(), output);
  cmd_save_palette();  // an unscripted save dialog would end the test
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_NE(reports()[0].find("There is no palette in this media"), std::string::npos) << reports()[0];
  // The window and the global out_spec belong to this test alone and are undone here, since
  // TearDown knows only the Source window.
  generic_window_dispose(output);
  g_media.out_spec = FSSpec{};
  EXPECT_EQ(media_out_file_name(), "");
}

}  // namespace
