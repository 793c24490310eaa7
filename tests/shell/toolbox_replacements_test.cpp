// The answers of the Toolbox replacements and the thin platform wrappers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/toolbox/memory.h"
#include "shell/util/menu.h"
#include "shell/util/pstr.h"
#include "shell/winlayer/app_process.h"
#include "shell/winlayer/macstub.h"
#include "shell/winlayer/qd.h"
#include "shell/winlayer/winshell_file.h"
#include "support/test_env.h"

namespace {

TEST(ToolboxReplacements, FixedAnswers) {
  EXPECT_EQ(qd_version(), 0x230);
  EXPECT_TRUE(macstub_HMGetBalloons());
  EXPECT_FALSE(macstub_HMIsBalloon());
  EXPECT_EQ(macstub_GrowWindow(nullptr, Point{0, 0}, nullptr), 0);
  EXPECT_FALSE(macstub_TrackBox(nullptr, Point{0, 0}, 7));
  EXPECT_EQ(macstub_TENew(nullptr, nullptr), nullptr);
  EXPECT_EQ(menu_debug_none(3), 0);
  // Filled with a non-zero pattern first, so that zeros afterwards come from the call. The OR
  // below is 0 only if both the first and the last byte were cleared.
  std::memset(g_menus_work, 0xAB, sizeof g_menus_work);
  EXPECT_EQ(menus_clear_work(), 0);
  EXPECT_EQ(g_menus_work[0] | g_menus_work[sizeof g_menus_work - 1], 0);
}

// High-level events never arrive, and the calls that would fill a caller's outputs
// leave them as they were.
TEST(ToolboxReplacements, AppleEventCallsLeaveOutputsUntouched) {
  // The handle is a made-up number and not memory, so none of the calls below may follow it. The
  // other outputs also start with recognisable values, which are compared after each call.
  AEDesc desc{FOUR_CC("list"), reinterpret_cast<Handle>(0x1234)};
  EXPECT_EQ(macstub_AEGetParamDesc(nullptr, FOUR_CC("----"), FOUR_CC("list"), &desc), 0);
  EXPECT_EQ(desc.descriptorType, FOUR_CC("list"));
  long count = 42;
  EXPECT_EQ(macstub_AECountItems(&desc, &count), 0);
  EXPECT_EQ(count, 42);
  DescType type = FOUR_CC("none");
  Size actual = 9;
  char data[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(macstub_AEGetNthPtr(&desc, 1, FOUR_CC("fss "), nullptr, &type, data, 4, &actual), 0);
  EXPECT_EQ(type, FOUR_CC("none"));
  EXPECT_EQ(actual, 9);
  // `data` has no terminator, so the length is given.
  EXPECT_EQ(std::string(data, 4), "abcd");
  EXPECT_EQ(macstub_AEInstallEventHandler(FOUR_CC("Comp"), FOUR_CC("strt"), nullptr, 0, false), 0);
  EXPECT_EQ(macstub_AEProcessAppleEvent(nullptr), 0);
}

TEST(ToolboxReplacements, ProcessAndModule) {
  test_env::ProgramFolder folder;
  ProcessSerialNumber psn{0, kCurrentProcess};
  ProcessInfoRec info{};
  FSSpec spec{};
  Str31 name;
  // The caller sets the record's length and supplies the storage for the file spec and the name.
  // The call writes through these two pointers, so both must be in place before it.
  info.processInfoLength = sizeof info;
  info.processAppSpec = &spec;
  info.processName = name;
  ASSERT_EQ(app_get_process_info(&psn, &info), 0);
  char path[256];
  // The spec carries the full path in its name field, with volume and folder numbers of 0. As a
  // Pascal string it can hold 255 characters at most, which fits `path` with its terminator.
  pstr_get(spec.name, path);
  EXPECT_EQ(std::string(path), folder.program() + "/brixel");
  EXPECT_EQ(spec.vRefNum, 0);
  EXPECT_EQ(spec.parID, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "brixel");

  StringPtr app = app_get_name();
  ASSERT_NE(app, nullptr);
  // 32 bytes are a Str31: one length byte and 31 characters. The block belongs to the caller, who
  // frees it with DisposePtr.
  EXPECT_EQ(GetPtrSize(reinterpret_cast<Ptr>(app)), 32);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(app + 1), app[0]), "brixel");
  DisposePtr(reinterpret_cast<Ptr>(app));

  char module[256];
  app_module_path(module);
  EXPECT_EQ(std::string(module), folder.program() + "/brixel");
  // A null buffer is accepted. There is no result to compare, so returning at all is the check.
  app_module_path(nullptr);
}

TEST(ToolboxReplacements, MoveFileAndRemoveFolder) {
  test_env::ProgramFolder folder;
  std::string a = folder.scratch() + "/a.mov", b = folder.scratch() + "/b.mov";
  test_env::write_file(a, "movie");
  // The file with the added ".#res" stands beside the movie and has to move along with it under
  // the new name.
  test_env::write_file(a + ".#res", "fork");
  Str255 pa, pb;
  pstr_set(pa, a.c_str());
  pstr_set(pb, b.c_str());
  EXPECT_EQ(winshell_move_file(pa, pb, 0), 0);
  EXPECT_EQ(test_env::read_file(b), "movie");
  EXPECT_EQ(test_env::read_file(b + ".#res"), "fork");
  EXPECT_FALSE(test_env::exists(a));

  std::string sub = folder.scratch() + "/empty";
  ASSERT_EQ(test_env::run("mkdir " + test_env::shell_quote(sub)), 0);
  Str255 ps;
  pstr_set(ps, sub.c_str());
  EXPECT_EQ(winshell_remove_folder(ps), 0);
  EXPECT_FALSE(test_env::exists(sub));
}

}  // namespace
