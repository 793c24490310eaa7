/*
 * Makes an alias record for a file in a scratch tree, then moves, renames, deletes or replaces
 * things and checks where ResolveAlias ends up. The fixture builds the tree and the record before
 * each test, and resolve() wraps the call with its expected error. A record holds an absolute
 * path, a path relative to a second file, and the target's device and inode numbers, so different
 * tests make different parts of it go stale. Resolving can rewrite the record, so the order of
 * calls within a test matters. The last tests cover damaged records, the byte layout and symbolic
 * links.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/bytes.h"
#include "platform/toolbox/alias.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/memory.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

FSSpec spec_of(const std::string& path) {
  FSSpec s{};
  EXPECT_TRUE(fspath_set(&s, path));
  return s;
}

// A scratch tree: <root>/batches/job.batch refers to <root>/media/clips/clip.mov.
class AliasTest : public ::testing::Test {
 protected:
  // The files must exist before NewAlias, which answers fnfErr for a missing target.
  void SetUp() override {
    root = pf.scratch();
    fs::create_directories(root + "/batches");
    fs::create_directories(root + "/media/clips");
    test_env::write_file(root + "/batches/job.batch", "batch");
    test_env::write_file(root + "/media/clips/clip.mov", "movie");
    from = spec_of(root + "/batches/job.batch");
    target = spec_of(root + "/media/clips/clip.mov");
    ASSERT_EQ(NewAlias(&from, &target, &alias), noErr);
    ASSERT_NE(alias, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped early, and then there may be no record to free.
    if (alias) DisposeHandle(alias);
  }
  // Checks the error itself, so a caller expecting failure can ignore the returned path, which is
  // empty then. The flag starts at 2, so a call that never sets it reads as changed.
  std::string resolve(const FSSpec* from_file, OSErr want = noErr, bool* changed = nullptr) {
    FSSpec out{};
    Boolean was = 2;
    OSErr err = ResolveAlias(from_file, alias, &out, &was);
    EXPECT_EQ(err, want);
    if (changed) *changed = was;
    return err == noErr ? fspath_of(out) : std::string();
  }

  test_env::ProgramFolder pf;
  std::string root;
  FSSpec from{}, target{};
  AliasHandle alias = nullptr;
};

TEST_F(AliasTest, ResolvesInPlaceUnchanged) {
  bool changed = true;
  EXPECT_EQ(resolve(&from, noErr, &changed), root + "/media/clips/clip.mov");
  EXPECT_FALSE(changed);
  // Without a file to start from, only the absolute path can lead to the target.
  EXPECT_EQ(resolve(nullptr), root + "/media/clips/clip.mov");
}

TEST_F(AliasTest, FollowsTheRelativePathWhenBothMoved) {
  // The whole tree moves: the absolute path is gone, the relative one still holds.
  fs::rename(root, root + "-moved");
  // The relative path counts from the referring file, so the spec must name that file's new place.
  FSSpec moved_from = spec_of(root + "-moved/batches/job.batch");
  bool changed = false;
  EXPECT_EQ(resolve(&moved_from, noErr, &changed), root + "-moved/media/clips/clip.mov");
  EXPECT_TRUE(changed) << "the record now names the new place";
  fs::rename(root + "-moved", root);  // so the fixture cleans up
}

TEST_F(AliasTest, FindsAFileMovedWithinItsTree) {
  fs::create_directories(root + "/media/archive/2026");
  fs::rename(root + "/media/clips/clip.mov", root + "/media/archive/2026/renamed.mov");
  bool changed = false;
  // Folder and file name both differ now, so neither stored path leads anywhere. A rename keeps
  // the inode number, which still identifies the file.
  EXPECT_EQ(resolve(&from, noErr, &changed), root + "/media/archive/2026/renamed.mov");
  EXPECT_TRUE(changed);
  // The updated record resolves directly from now on.
  changed = true;
  // Passing no starting file shows that the absolute path in the record was rewritten.
  EXPECT_EQ(resolve(nullptr, noErr, &changed), root + "/media/archive/2026/renamed.mov");
  EXPECT_FALSE(changed);
}

TEST_F(AliasTest, LockedRecordStillResolves) {
  fs::rename(root + "/media/clips/clip.mov", root + "/media/clips/a-much-longer-name-than-before.mov");
  // A locked handle cannot be resized, and the longer name would need a bigger record. The target
  // must still be found.
  HLock(alias);
  bool changed = true;
  EXPECT_EQ(resolve(&from, noErr, &changed), root + "/media/clips/a-much-longer-name-than-before.mov");
  EXPECT_FALSE(changed) << "a locked record cannot grow, so it is left as it was";
  HUnlock(alias);
}

TEST_F(AliasTest, FindsAFileAfterItsFolderWasRenamed) {
  fs::rename(root + "/media/clips", root + "/media/footage");
  EXPECT_EQ(resolve(&from), root + "/media/footage/clip.mov");
}

TEST_F(AliasTest, SearchStaysNearTheOldPlace) {
  // Moved out of the tree two levels above its old folder: not searched for.
  fs::create_directories(pf.root() + "/far/away");
  fs::rename(root + "/media/clips/clip.mov", pf.root() + "/far/away/clip.mov");
  resolve(&from, fnfErr);
}

TEST_F(AliasTest, ANearTargetIsFoundBeforeACrowdedNeighbourSpendsTheSearch) {
  // A folder near the old place with more entries than the search may look at.
  fs::create_directories(root + "/media/crowd");
  // Runs to the limit inclusive, which makes one file more than the search may look at. Each
  // descriptor is closed at once so that the loop does not run out of them.
  for (int i = 0; i <= kAliasSearchEntries; ++i) {
    int fd = ::open((root + "/media/crowd/" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  fs::create_directories(root + "/media/clips/sub");
  fs::rename(root + "/media/clips/clip.mov", root + "/media/clips/sub/clip.mov");
  // The target is below its old folder, so it must be found before the search widens to the
  // crowded sibling.
  EXPECT_EQ(resolve(&from), root + "/media/clips/sub/clip.mov");
  fs::rename(root + "/media/clips/sub/clip.mov", root + "/media/sub-of-media.mov");
  // The resolve before this one moved the record on to clips/sub, so the search now climbs to
  // media. Entering the crowd before finishing media's own entries would use up the limit.
  EXPECT_EQ(resolve(&from), root + "/media/sub-of-media.mov") << "a folder's own entries come before its subfolders'";
}

TEST_F(AliasTest, MissingFileIsFileNotFound) {
  fs::remove(root + "/media/clips/clip.mov");
  test_env::write_file(root + "/media/clips/other.mov", "another file");
  // Another file in the old folder must not be taken for the lost one.
  resolve(&from, fnfErr);
}

TEST_F(AliasTest, FolderTargets) {
  FSSpec folder = spec_of(root + "/media");
  AliasHandle fa = nullptr;
  // This record has no referring file, and after the rename its absolute path is stale too. The
  // fixture does not know about it, so the test frees it.
  ASSERT_EQ(NewAliasMinimal(&folder, &fa), noErr);
  fs::rename(root + "/media", root + "/library");
  FSSpec out{};
  Boolean changed = false;
  ASSERT_EQ(ResolveAlias(nullptr, fa, &out, &changed), noErr);
  EXPECT_EQ(fspath_of(out), root + "/library");
  DisposeHandle(fa);
}

TEST_F(AliasTest, UpdateAliasRetargets) {
  test_env::write_file(root + "/media/other.mov", "x");
  FSSpec other = spec_of(root + "/media/other.mov");
  Boolean changed = false;
  ASSERT_EQ(UpdateAlias(&from, &other, alias, &changed), noErr);
  EXPECT_TRUE(changed);
  // The same call again finds nothing to alter: the flag tells whether the record's contents
  // changed, not whether the call succeeded.
  ASSERT_EQ(UpdateAlias(&from, &other, alias, &changed), noErr);
  EXPECT_FALSE(changed);
  EXPECT_EQ(resolve(&from), root + "/media/other.mov");
}

TEST_F(AliasTest, CreationErrors) {
  // Starts as a non-null value, so the null seen later proves that the failed call cleared it.
  AliasHandle a = reinterpret_cast<AliasHandle>(1);
  FSSpec missing = spec_of(root + "/nothing.mov");
  EXPECT_EQ(NewAlias(nullptr, &missing, &a), fnfErr);
  EXPECT_EQ(a, nullptr);
  FSSpec empty{};
  EXPECT_EQ(NewAlias(nullptr, &empty, &a), paramErr);
  EXPECT_EQ(NewAlias(nullptr, &target, nullptr), paramErr);
}

// The stored bytes are read with bounds: every cut or damaged record is refused.
TEST_F(AliasTest, DamagedRecordsAreRefused) {
  Size size = GetHandleSize(alias);
  std::string good(*alias, size_t(size));
  // Puts the given bytes in a handle of exactly their size, so any read past the end of a
  // shortened record is a read past the block.
  auto with = [&](const std::string& bytes) {
    Handle h = NewHandle(Size(bytes.size()));
    if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    FSSpec out{};
    Boolean changed;
    OSErr err = ResolveAlias(nullptr, h, &out, &changed);
    DisposeHandle(h);
    return err;
  };
  EXPECT_EQ(with(good), noErr);
  // The first three cuts fall in the fixed part; 35 even splits the two-byte length at offset 34.
  // The last one takes a single byte off the relative path.
  for (size_t cut : {size_t(0), size_t(10), size_t(35), good.size() - 1}) {
    EXPECT_EQ(with(good.substr(0, cut)), paramErr) << "cut to " << cut;
  }
  std::string bad_magic = good;
  bad_magic[0] ^= 1;
  EXPECT_EQ(with(bad_magic), paramErr);
  std::string long_path = good;
  // The absolute path now claims 60000 bytes, far beyond the end of the record.
  bytes_put_u16le(long_path.data() + 34, 60000);
  EXPECT_EQ(with(long_path), paramErr);
  std::string long_rel = good;
  // The relative path's length follows the absolute path, whose own size has to be added to 36
  // first. A length equal to the whole record can never fit in what remains.
  size_t rel_at = 36 + bytes_get_u16le(good.data() + 34);
  bytes_put_u16le(long_rel.data() + rel_at, uint16_t(good.size()));
  EXPECT_EQ(with(long_rel), paramErr);
  FSSpec out{};
  EXPECT_EQ(ResolveAlias(nullptr, nullptr, &out, nullptr), paramErr);
}

TEST_F(AliasTest, RecordLayout) {
  const char* p = *alias;
  EXPECT_EQ(bytes_get_u32le(p), FOUR_CC("BxAl"));
  EXPECT_EQ(bytes_get_u16le(p + 4), GetHandleSize(alias));
  EXPECT_EQ(bytes_get_u16le(p + 6), 1);
  struct stat st;
  ASSERT_EQ(stat((root + "/media/clips/clip.mov").c_str(), &st), 0);
  EXPECT_EQ(bytes_get_u64le(p + 8), uint64_t(st.st_dev));
  EXPECT_EQ(bytes_get_u64le(p + 16), uint64_t(st.st_ino));
  EXPECT_EQ(bytes_get_u16le(p + 32), 0) << "not a folder";
  std::string abs = root + "/media/clips/clip.mov";
  ASSERT_EQ(bytes_get_u16le(p + 34), abs.size());
  EXPECT_EQ(std::string(p + 36, abs.size()), abs);
  size_t r = 36 + abs.size();
  // Counted from the folder of job.batch: up out of batches, then down to the clip. No terminator
  // or padding sits between the absolute path and this one's length.
  std::string rel = "../media/clips/clip.mov";
  ASSERT_EQ(bytes_get_u16le(p + r), rel.size());
  EXPECT_EQ(std::string(p + r + 2, rel.size()), rel);
}

TEST_F(AliasTest, AliasFilesAreSymbolicLinks) {
  fs::create_symlink(root + "/media/clips/clip.mov", root + "/link1");
  fs::create_symlink(root + "/link1", root + "/link2");
  FSSpec s = spec_of(root + "/link2");
  // Both flags start as the opposite of what is expected, and the values left by this call are
  // again the opposite of what the next one must set.
  Boolean folder = true, aliased = false;
  ASSERT_EQ(ResolveAliasFile(&s, true, &folder, &aliased), noErr);
  // Two links in a row are followed to the real file, and the spec is rewritten in place.
  EXPECT_EQ(fspath_of(s), root + "/media/clips/clip.mov");
  EXPECT_TRUE(aliased);
  EXPECT_FALSE(folder);

  FSSpec plain = spec_of(root + "/media");
  ASSERT_EQ(ResolveAliasFile(&plain, true, &folder, &aliased), noErr);
  EXPECT_EQ(fspath_of(plain), root + "/media");
  EXPECT_FALSE(aliased);
  EXPECT_TRUE(folder);

  fs::create_symlink(root + "/gone", root + "/dangling");
  FSSpec d = spec_of(root + "/dangling");
  EXPECT_EQ(ResolveAliasFile(&d, true, &folder, &aliased), fnfErr);
}

}  // namespace
