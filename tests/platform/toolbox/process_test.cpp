/*
 * Checks how the program folder is chosen and how the Process Manager describes the running
 * program. The choice is tested twice, as a pure rule with its inputs passed in, and through the
 * environment of the real process. The process tests then expect the module path to be that folder
 * followed by "brixel", packed into an FSSpec if it fits.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/toolbox/fspath.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/process.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// A folder the test user cannot write to (on a root run nothing is read-only).
struct ReadOnlyFolder {
  explicit ReadOnlyFolder(const std::string& p) : path(p) {
    fs::create_directories(path);
    chmod(path.c_str(), 0555);
  }
  // Gives the owner write permission back, without which a user other than root could not delete
  // entries inside the folder.
  ~ReadOnlyFolder() { chmod(path.c_str(), 0755); }
  bool effective() const { return access(path.c_str(), W_OK) != 0; }
  std::string path;
};

TEST(ProgramFolder, RuleChoosesInOrder) {
  test_env::ProgramFolder pf;
  std::string writable = pf.scratch() + "/build-bin";
  fs::create_directories(writable);
  // Declared after pf, so it is destroyed first and the folder is writable again before pf's
  // destructor runs.
  ReadOnlyFolder installed(pf.scratch() + "/usr-bin");
  struct Case {
    const char* what;
    std::string brixel_home, exe, xdg, home, want;
  } cases[] = {
      {"BRIXEL_HOME wins", "/srv/brixel", writable, "/x", "/h", "/srv/brixel"},
      {"writable executable folder", "", writable, "/x", "/h", writable},
      {"read-only executable folder", "", installed.path, "/x", "/h", "/x/Brixel"},
      {"missing executable folder", "", pf.scratch() + "/none", "/x", "/h", "/x/Brixel"},
      {"no XDG_DATA_HOME", "", "", "", "/h", "/h/.local/share/Brixel"},
      {"relative XDG_DATA_HOME is ignored", "", "", "rel", "/h", "/h/.local/share/Brixel"},
      {"nothing at all", "", "", "", "", ""},
  };
  // The first row fills in each source and the later rows take sources away, so each expected path
  // shows which one comes next. With "/x" as the data folder the answer is "/x/Brixel", and with
  // just "/h" as home it is "/h/.local/share/Brixel".
  for (const Case& c : cases) {
    // Where chmod does not stop writing, the rule would pick the executable folder, so the one row
    // that relies on the read-only folder is left out.
    if (c.exe == installed.path && !installed.effective()) continue;
    EXPECT_EQ(platform_choose_program_folder(c.brixel_home, c.exe, c.xdg, c.home), c.want)
        << c.what;
  }
}

TEST(ProgramFolder, FollowsBrixelHomeAndMakesIt) {
  test_env::ProgramFolder pf;
  EXPECT_EQ(platform_program_folder(), pf.program());
  std::string fresh = pf.scratch() + "/new/home";
  // The variable changes after a first call has answered, so an answer remembered from that call
  // would fail the next check.
  setenv("BRIXEL_HOME", fresh.c_str(), 1);
  EXPECT_EQ(platform_program_folder(), fresh);
  EXPECT_TRUE(fs::is_directory(fresh));
  EXPECT_EQ(platform_module_path(), fresh + "/brixel");
}

TEST(ProgramFolder, WithoutBrixelHomeIsTheWritableBuildFolder) {
  test_env::ProgramFolder pf;
  unsetenv("BRIXEL_HOME");
  // The test executables are built into <build>/tests.
  std::string tests_dir = fs::canonical(fs::path(BRIXEL_BIN_DIR) / ".." / "tests").string();
  EXPECT_EQ(platform_executable_folder(), tests_dir);
  EXPECT_EQ(platform_program_folder(), tests_dir);
  EXPECT_EQ(platform_app_resource_path(), tests_dir + "/brixel.#res");
}

TEST(ProcessManager, CurrentProcessInformation) {
  test_env::ProgramFolder pf;
  ProcessSerialNumber psn{};
  ASSERT_EQ(GetCurrentProcess(&psn), noErr);

  FSSpec spec{};
  Str31 name{};
  ProcessInfoRec info{};
  info.processInfoLength = sizeof info;
  // The caller supplies the storage for the name and the spec, and the call fills in what these
  // pointers refer to.
  info.processName = name;
  info.processAppSpec = &spec;
  ASSERT_EQ(GetProcessInformation(&psn, &info), noErr);
  EXPECT_EQ(fspath_of(spec), pf.program() + "/brixel");
  // Both ids are zero although fspath_of gives the full path, so the location has to be carried by
  // the spec's name.
  EXPECT_EQ(spec.vRefNum, 0);
  EXPECT_EQ(spec.parID, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "brixel");
  EXPECT_EQ(info.processSignature, 0x427278A8u);  // "Brx" and 0xA8

  // Buffers the caller leaves out stay out.
  ProcessInfoRec bare{};
  EXPECT_EQ(GetProcessInformation(&psn, &bare), noErr);

  ProcessSerialNumber other{0, psn.lowLongOfPSN + 7};
  EXPECT_EQ(GetProcessInformation(&other, &info), procNotFound);
  EXPECT_EQ(GetProcessInformation(nullptr, &info), paramErr);
}

TEST(ProcessManager, ModulePathTooLongIsRefused) {
  test_env::ProgramFolder pf;
  // The 250 letters and "/brixel" already make 257 bytes, more than the 255 that a length byte can
  // count, before the scratch path is added.
  std::string deep = pf.scratch() + "/" + std::string(250, 'd');
  setenv("BRIXEL_HOME", deep.c_str(), 1);
  ProcessSerialNumber psn{};
  GetCurrentProcess(&psn);
  FSSpec spec{};
  // The 3 is a marker that shows whether the refused call wrote to the spec.
  spec.name[0] = 3;
  ProcessInfoRec info{};
  info.processAppSpec = &spec;
  EXPECT_EQ(GetProcessInformation(&psn, &info), bdNamErr);
  EXPECT_EQ(spec.name[0], 3) << "the caller's spec is left alone";
}

}  // namespace
