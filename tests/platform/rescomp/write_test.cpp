/*
 * Compiles a small source, writes it as a resource fork and reads it back through the Resource
 * Manager calls a program would use, so the written bytes are judged by their real reader. The
 * compiler is also run as a separate process to check its exit status, its messages and the files
 * it leaves. The last test opens the application's own resource file in the same way. A fork is
 * opened by naming its data file, which therefore has to exist first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/toolbox/files.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/process.h"
#include "platform/toolbox/resources.h"
#include "rescomp.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Covers a named resource, a purgeable one without a name, and a negative id, in three types. The
// command line test compiles the same text.
const char kSource[] =
    "# a small area\n"
    "resource 'STR#' 3000 \"Tabs\"\n"
    "  \"Output\"\n"
    "  \"Tracks\"\n"
    "end\n"
    "resource 'ERRs' 1004 purgeable: \"Needs QuickTime\"\n"
    "resource 'xxxx' -2: i16le 1 2 3\n";

// The size comes from the handle, not from a terminator, so zero bytes inside a resource are kept.
std::string res_bytes(Handle h) { return std::string(*h, size_t(GetHandleSize(h))); }

// The name comes back as a Pascal string: name[0] is the length and the text starts at name + 1.
// Id and type are handed out only when the caller passes a place for them.
std::string name_of(Handle h, SInt16* id = nullptr, ResType* type = nullptr) {
  Str255 name{};
  SInt16 i = 0;
  ResType t = 0;
  GetResInfo(h, &i, &t, name);
  if (id) *id = i;
  if (type) *type = t;
  return std::string(reinterpret_cast<char*>(name + 1), name[0]);
}

// Opens "<folder>/<base>" (whose fork is "<base>.#res") through the Resource Manager.
SInt16 open_fork(const std::string& data_path) {
  FSSpec spec{};
  EXPECT_TRUE(fspath_set(&spec, data_path));
  SInt16 ref = FSpOpenResFile(&spec, fsRdPerm);
  EXPECT_NE(ref, -1) << "ResError " << ResError();
  return ref;
}

TEST(RescompWrite, ForkReadsBackThroughTheResourceManager) {
  test_env::ProgramFolder pf;
  std::vector<rescomp_resource> all;
  rescomp_errors errors;
  ASSERT_TRUE(rescomp_parse(kSource, "area.r", ".", &all, &errors));
  std::string out = pf.scratch() + "/app";
  std::string error;
  // The writer takes the path of the fork itself, while open_fork below takes the data path.
  ASSERT_TRUE(rescomp_write(fspath_companion(out), all, &error)) << error;
  EXPECT_FALSE(fs::exists(out)) << "only the fork is written";
  EXPECT_EQ(fs::directory_iterator(pf.scratch())->path().filename(), "app.#res")
      << "no scratch file is left";

  // The Resource Manager opens a file's fork only when the file exists.
  test_env::write_file(out, "");
  SInt16 ref = open_fork(out);
  ASSERT_NE(ref, -1);
  // One each for 'STR#', 'ERRs' and 'xxxx'.
  EXPECT_EQ(Count1Types(), 3);

  // Get1Resource looks only in the current resource file, which the open above has just set, so a
  // hit cannot come from another open file.
  Handle tabs = Get1Resource(FOUR_CC("STR#"), 3000);
  ASSERT_NE(tabs, nullptr);
  // Two count bytes, then two strings of seven bytes with their length byte: 16 in all.
  EXPECT_EQ(res_bytes(tabs), std::string("\x02\x00\x06Output\x06Tracks", 16));
  EXPECT_EQ(name_of(tabs), "Tabs");

  Handle err = Get1Resource(FOUR_CC("ERRs"), 1004);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(res_bytes(err), std::string("Needs QuickTime\0", 16));
  EXPECT_EQ(name_of(err), "");
  EXPECT_TRUE(GetResAttrs(err) & resPurgeable);

  Handle x = Get1Resource(FOUR_CC("xxxx"), -2);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(res_bytes(x), std::string("\x01\x00\x02\x00\x03\x00", 6));
  EXPECT_FALSE(GetResAttrs(x) & resPurgeable);
  // Closing the file releases its resources, so the handles above must not be used after this.
  CloseResFile(ref);
}

TEST(RescompWrite, FailedWriteKeepsTheOldFile) {
  test_env::ProgramFolder pf;
  std::string out = pf.scratch() + "/app.#res";
  test_env::write_file(out, "old");
  std::string error;
  // This path ends in .res without the '#', and the message has to mention the ending that is
  // wanted. The next call fails because its folder does not exist.
  EXPECT_FALSE(rescomp_write(pf.scratch() + "/app.res", {}, &error));
  EXPECT_NE(error.find(".#res"), std::string::npos) << error;
  EXPECT_FALSE(rescomp_write(pf.scratch() + "/missing/folder/app.#res", {}, &error));
  EXPECT_EQ(test_env::read_file(out), "old");
}

// The command line: errors on standard error with file and line, and a failing status.
TEST(RescompTool, ReportsErrorsAndFails) {
  test_env::ProgramFolder pf;
  std::string src = pf.scratch() + "/bad.r";
  test_env::write_file(src, "resource 'STR#' 1\n  \"ok\"\n  \"broken\nend\n");
  std::string out = pf.scratch() + "/out.#res";
  std::string output;
  int status = test_env::run(std::string(RESCOMP_PATH) + " -o " + test_env::shell_quote(out) +
                                 " " + test_env::shell_quote(src) + " 2>&1",
                             &output);
  // Status 1 means the source had errors; running without arguments below gives 2. A failed run
  // must leave no output file.
  EXPECT_EQ(status, 1);
  EXPECT_NE(output.find(src + ":3: missing closing \""), std::string::npos) << output;
  EXPECT_FALSE(fs::exists(out));

  EXPECT_EQ(test_env::run(std::string(RESCOMP_PATH) + " 2>/dev/null"), 2);

  std::string good = pf.scratch() + "/good.r";
  test_env::write_file(good, kSource);
  std::string second = pf.scratch() + "/copy.#res";
  // The -o option may be repeated, and both outputs must hold the same bytes.
  EXPECT_EQ(test_env::run(std::string(RESCOMP_PATH) + " -o " + test_env::shell_quote(out) +
                          " -o " + test_env::shell_quote(second) + " " +
                          test_env::shell_quote(good)),
            0);
  EXPECT_EQ(test_env::read_file(out), test_env::read_file(second));
}

// The application's resource file, compiled from resources/ beside this executable,
// opens through the program's own module spec and holds the shell's texts.
TEST(AppResourceFile, OpensAsTheProgramsModule) {
  test_env::ProgramFolder pf;
  ASSERT_TRUE(fs::exists(platform_app_resource_path())) << platform_app_resource_path();
  FSSpec spec{};
  ASSERT_TRUE(fspath_set(&spec, platform_module_path()));
  SInt16 ref = FSpOpenResFile(&spec, fsRdPerm);
  ASSERT_NE(ref, -1) << "ResError " << ResError();
  for (SInt16 id : {1004, 1009, 3001, 3002, 3003}) {
    Handle h = Get1Resource(FOUR_CC("ERRs"), id);
    ASSERT_NE(h, nullptr) << "'ERRs' " << id;
    std::string text = res_bytes(h);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\0') << "'ERRs' " << id << " is zero-terminated";
    // The first zero is also the last byte, so the text has one terminator and no zero inside.
    EXPECT_EQ(text.find('\0'), text.size() - 1);
  }
  Handle tabs = Get1Resource(FOUR_CC("STR#"), 3000);
  ASSERT_NE(tabs, nullptr);
  // The count is little-endian. The casts keep a byte of 128 or more from being sign-extended
  // before the two are joined.
  EXPECT_EQ(uint8_t((*tabs)[0]) | (uint8_t((*tabs)[1]) << 8), 11) << "eleven tab names";
  CloseResFile(ref);
}

}  // namespace
