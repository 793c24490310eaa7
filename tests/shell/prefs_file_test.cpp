// The preferences file beside the program: first start, older files, damaged
// blocks, newer versions and writes that fail.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"
#include "settings/settings_store.h"
#include "shell/prefs.h"
#include "support/test_env.h"

namespace {

// The exit hook only adds to this count and returns, so the preferences code carries on after
// asking to stop and the test can look at what it left behind.
int g_exits;

// The preferences code keeps its state in globals, so these are reset around each test, and each
// test has a program folder of its own. The folder member outlives TearDown, which means the
// preferences file is closed before the folder object is destroyed.
class PrefsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    g_exits = 0;
    g_prefs_hooks = {};
    g_prefs_hooks.exit_now = [] { ++g_exits; };
    g_first_run = false;
    reset_blocks();
  }
  void TearDown() override {
    if (g_prefs_resfile) CloseResFile(g_prefs_resfile);
    g_prefs_resfile = 0;
    reset_blocks();
    g_prefs_hooks = {};
  }
  static void reset_blocks() {
    // The handles are nulled once disposed of, because this runs in SetUp, in TearDown and between
    // the steps of some tests, and a second call must find nothing to free.
    for (Handle* h : {&g_prefs_last_batch, &g_prefs_default_image}) {
      if (*h) DisposeHandle(*h);
      *h = nullptr;
    }
  }
  std::string path() const { return dir.program() + "/Brixel 4.0 Prefs"; }
  std::string old_path() const { return dir.program() + "/Brixel 3.0 Prefs"; }

  // A file image of the defaults with the version, the two block sizes and the
  // blocks as given.
  static std::string image(uint16_t version, const std::string& block1, const std::string& block2,
                           uint32_t size1, uint32_t size2) {
    // The defaults delete the file g_prefs_spec names: point it elsewhere meanwhile.
    FSSpec saved = g_prefs_spec;
    g_prefs_spec = FSSpec{};
    prefs_default();
    g_prefs_spec = saved;
    g_first_run = false;
    g_prefs.prefs_version = version;
    // Chime 0 and the name "Kept" are markers: an upgraded record comes back with chime 1, and a
    // record replaced by the defaults loses the name.
    g_prefs.chime = 0;
    // The sizes are stored as given and not measured from the blocks, so a case can claim more
    // bytes than the file holds.
    g_prefs.last_batch_alias_size = size1;
    g_prefs.default_image_alias_size = size2;
    std::strcpy(g_prefs.last_setting_name, "Kept");
    uint8_t rec[kPrefsRecordSize];
    prefs_encode(g_prefs, rec);
    // The global record is cleared, so whatever a test finds in it later must have come from the
    // file or the defaults.
    std::memset(&g_prefs, 0, sizeof g_prefs);
    return std::string(reinterpret_cast<char*>(rec), kPrefsRecordSize) + block1 + block2;
  }

  test_env::ProgramFolder dir;
};

TEST_F(PrefsFile, FirstStartWritesTheDefaultsBesideTheProgram) {
  prefs_init();
  EXPECT_TRUE(g_first_run);
  ASSERT_TRUE(test_env::exists(path()));
  std::string bytes = test_env::read_file(path());
  ASSERT_EQ(bytes.size(), kPrefsRecordSize);
  EXPECT_EQ(bytes.substr(0, 4), "ferP");
  EXPECT_EQ(g_prefs.prefs_frame_top, 10);
  EXPECT_EQ(g_prefs.prefs_frame_left, 10);
  EXPECT_EQ(g_prefs.prefs_frame_width, 700);
  EXPECT_EQ(g_prefs.prefs_frame_height, 501);
  EXPECT_EQ(g_prefs.prefs_frame_state, 3);
  EXPECT_EQ(g_prefs.last_setting_name[0], 0);
  EXPECT_NE(g_prefs_resfile, 0);
  EXPECT_EQ(g_exits, 0);
  // New contents are written under this name first, so a successful write must not leave it
  // behind.
  EXPECT_FALSE(test_env::exists(dir.program() + "/Brixel 4.0 Prefs.new"));
}

TEST_F(PrefsFile, ExitWritesTheCurrentSettingNameAndBlocks) {
  prefs_init();
  g_prefs.out_split = 77;
  settings_copy_curr_name("Web Movie");
  g_prefs_last_batch = NewHandle(5);
  std::memcpy(*g_prefs_last_batch, "alias", 5);
  // The size field has to be set along with the handle; the file then grows by exactly these 5
  // bytes after the record.
  g_prefs.last_batch_alias_size = 5;
  prefs_exit();
  EXPECT_EQ(g_prefs_resfile, 0);
  std::string bytes = test_env::read_file(path());
  ASSERT_EQ(bytes.size(), kPrefsRecordSize + 5);
  EXPECT_EQ(bytes.substr(kPrefsRecordSize), "alias");
  // 0x243 is where the setting name starts in the record, and it is read up to its terminator.
  EXPECT_EQ(std::string(bytes.c_str() + 0x243), "Web Movie");

  // The blocks and the record are emptied, so the values checked below can only come from the
  // file.
  reset_blocks();
  std::memset(&g_prefs, 0, sizeof g_prefs);
  ASSERT_EQ(prefs_load(), 0);
  EXPECT_EQ(g_prefs.out_split, 77);
  EXPECT_EQ(g_prefs.last_batch_alias_size, 5u);
  ASSERT_NE(g_prefs_last_batch, nullptr);
  EXPECT_EQ(std::string(*g_prefs_last_batch, 5), "alias");
}

TEST_F(PrefsFile, OlderFileIsUpgradedAndWrittenUnderTheNewName) {
  test_env::write_file(old_path(), image(31000, "", "", 0, 0));
  prefs_init();
  EXPECT_FALSE(g_first_run);
  EXPECT_EQ(g_prefs.prefs_version, 40000);
  EXPECT_EQ(g_prefs.chime, 1);
  EXPECT_STREQ(g_prefs.last_setting_name, "Kept");
  ASSERT_TRUE(test_env::exists(path()));
  // The version is stored low byte first: 40000 is 0x9c40, which gives the bytes 0x40 and 0x9c at
  // offset 4.
  EXPECT_EQ(test_env::read_file(path()).substr(4, 2), std::string("\x40\x9c", 2));
  EXPECT_TRUE(test_env::exists(old_path()));
}

TEST_F(PrefsFile, BlocksAreBoundedByTheBytesThatAreThere) {
  // A block that is not wholly present is dropped, and its size becomes 0. With sizes 4 and 3 and
  // the bytes "AAAAB", block 1 takes four bytes, one byte is left for block 2, and only block 1
  // survives. A size such as 0xfffffff0 would wrap in 32 bits if an offset were added to it, and
  // must lose both blocks.
  struct block_case {
    const char* what;
    std::string blocks;
    uint32_t size1, size2;
    uint32_t want1, want2;
  } cases[] = {
      {"both whole", "AAAABBB", 4, 3, 4, 3},
      {"block 1 cut short", "AA", 4, 0, 0, 0},
      {"block 2 cut short", "AAAAB", 4, 3, 4, 0},
      {"size beyond any file", "AAAA", 0xfffffff0u, 3, 0, 0},
      {"no blocks", "", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // Each case has to begin like a fresh start, with no blocks in memory and the file of the
    // previous case closed before it is overwritten.
    reset_blocks();
    if (g_prefs_resfile) CloseResFile(g_prefs_resfile);
    g_prefs_resfile = 0;
    test_env::write_file(path(), image(40000, c.blocks, "", c.size1, c.size2));
    prefs_init();
    EXPECT_EQ(g_exits, 0) << c.what;
    EXPECT_STREQ(g_prefs.last_setting_name, "Kept") << c.what;  // the record still loads
    EXPECT_EQ(g_prefs.last_batch_alias_size, c.want1) << c.what;
    EXPECT_EQ(g_prefs.default_image_alias_size, c.want2) << c.what;
    EXPECT_EQ(g_prefs_last_batch != nullptr, c.want1 != 0) << c.what;
    EXPECT_EQ(g_prefs_default_image != nullptr, c.want2 != 0) << c.what;
  }
}

TEST_F(PrefsFile, NewerVersionStopsTheProgramAndLeavesTheFile) {
  std::string newer = image(40001, "", "", 0, 0);
  test_env::write_file(path(), newer);
  prefs_init();
  // The hook does not end the program, so the code runs on and may ask to exit more than once.
  EXPECT_GE(g_exits, 1);
  EXPECT_EQ(test_env::read_file(path()), newer);
}

TEST_F(PrefsFile, WrongMagicIsReplacedByTheDefaults) {
  std::string bad = image(40000, "", "", 0, 0);
  // Only the first byte is spoiled, so the version and the rest of the record cannot be the reason
  // for the rejection.
  bad[0] = 'x';
  test_env::write_file(path(), bad);
  prefs_init();
  EXPECT_TRUE(g_first_run);
  EXPECT_EQ(test_env::read_file(path()).substr(0, 4), "ferP");
  EXPECT_EQ(g_prefs.last_setting_name[0], 0);
}

TEST_F(PrefsFile, AFailedWriteKeepsTheOldFile) {
  prefs_init();
  std::string before = test_env::read_file(path());
  // The record now differs from the file, so a write that got through would change the bytes
  // compared at the end.
  g_prefs.out_split = 12;
  // A folder (not empty) where the new file would be written makes the write fail.
  std::string blocker = dir.program() + "/Brixel 4.0 Prefs.new";
  ASSERT_EQ(::mkdir(blocker.c_str(), 0777), 0);
  test_env::write_file(blocker + "/x", "x");
  OSErr err = prefs_update();
  EXPECT_NE(err, 0);
  EXPECT_EQ(test_env::read_file(path()), before);
}

}  // namespace
