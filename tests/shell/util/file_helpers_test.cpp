// Temporary names, copies with the fork, exchanges and volume figures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "platform/companion/winapi.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/resources.h"
#include "shell/trace.h"
#include "shell/util/file.h"
#include "shell/util/pstr.h"
#include "support/test_env.h"

namespace {

using test_env::exists;
using test_env::read_file;
using test_env::write_file;

// Runs the file helpers on real files in a scratch folder and checks names, contents and error
// codes. A resource fork is a neighbouring file whose name ends in ".#res", so the tests can
// plant, read and look for forks with ordinary file calls. The fixture turns leaf names into full
// paths and FSSpecs and back again. Most tests set up files, call one helper, then check both the
// data file and its fork, including what a failed call must leave alone.
class FileHelpers : public ::testing::Test {
 protected:
  std::string p(const std::string& leaf) { return folder_.scratch() + "/" + leaf; }
  FSSpec spec(const std::string& path) {
    FSSpec s{};
    OSErr err = NativePathNameToFSSpec(path.c_str(), &s, 0);
    // File-not-found is accepted because many tests need a spec for a file that is yet to be
    // created, or that must stay missing.
    EXPECT_TRUE(err == noErr || err == fnfErr) << path << " " << err;
    return s;
  }
  static std::string path(const FSSpec& s) {
    char out[256];
    // The spec's name field carries the whole path, not just the leaf, so results can be compared
    // directly with p().
    pstr_get(s.name, out);
    return out;
  }
  test_env::ProgramFolder folder_;
};

TEST_F(FileHelpers, UniqueTempNameStepsTheLastCharacter) {
  FSSpec src = spec(p("framea")), out{};
  ASSERT_EQ(file_unique_temp_spec(&src, &out), noErr);
  EXPECT_EQ(path(out), p("frameb"));  // the source's own name is never offered

  write_file(p("frameb"), "");
  write_file(p("framec"), "");
  // With b and c taken, the last character steps from a past both to d.
  ASSERT_EQ(file_unique_temp_spec(&src, &out), noErr);
  EXPECT_EQ(path(out), p("framed"));
  EXPECT_FALSE(exists(p("framed")));  // only a name: nothing is made
}

TEST_F(FileHelpers, UniqueTempNameNeverMakesASeparator) {
  // After '.' comes '/', which would name a file in another folder.
  FSSpec src = spec(p("clip.")), out{};
  // The slash is passed over, so '.' (0x2E) steps to '0' (0x30).
  ASSERT_EQ(file_unique_temp_spec(&src, &out), noErr);
  EXPECT_EQ(path(out), p("clip0"));
}

TEST_F(FileHelpers, UniqueTempNameKeepsUTF8Whole) {
  // The final character takes two bytes. Stepping only the last byte would leave broken UTF-8, so
  // the whole character is replaced, starting from '!'.
  FSSpec src = spec(p("caf\xC3\xA9")), out{};
  ASSERT_EQ(file_unique_temp_spec(&src, &out), noErr);
  EXPECT_EQ(path(out), p("caf!"));
}

TEST_F(FileHelpers, UniqueTempNameGoesToTheTemporaryFolder) {
  std::string temp = folder_.program() + "/Temporary Items";
  // The folder beside the program must exist before the call. The candidate then goes there
  // instead of next to the source, and its last letter still steps, from g to h.
  ASSERT_EQ(mkdir(temp.c_str(), 0777), 0);
  FSSpec src = spec(p("still.jpg")), out{};
  ASSERT_EQ(file_unique_temp_spec(&src, &out), noErr);
  EXPECT_EQ(path(out), temp + "/still.jph");
}

TEST_F(FileHelpers, UniqueTempNameFailsWhenEveryNameIsTaken) {
  // This takes the 93 printable characters from '!' to '~' without the slash, so no candidate is
  // left for the last position.
  for (int c = 0x21; c < 0x7F; ++c)
    if (c != '/') write_file(p(std::string("x") + char(c)), "");
  FSSpec src = spec(p("xa")), out{};
  EXPECT_EQ(file_unique_temp_spec(&src, &out), dupFNErr);
}

TEST_F(FileHelpers, ExclusiveCreation) {
  FSSpec s = spec(p("new"));
  // A fork left behind without its data file would attach itself to the new file, so exclusive
  // creation must remove it.
  write_file(p("new.#res"), "orphan fork");
  EXPECT_EQ(file_create_exclusive(&s), noErr);
  EXPECT_TRUE(exists(p("new")));
  EXPECT_FALSE(exists(p("new.#res")));

  write_file(p("new"), "taken");
  EXPECT_EQ(file_create_exclusive(&s), dupFNErr);
  EXPECT_EQ(read_file(p("new")), "taken");
}

TEST_F(FileHelpers, MakeUniqueTempCreatesAFreshFile) {
  write_file(p("palb"), "someone else's");
  FSSpec src = spec(p("pala")), out{};
  ASSERT_EQ(file_make_unique_temp(&src, &out), noErr);
  EXPECT_EQ(path(out), p("palc"));
  EXPECT_EQ(read_file(p("palc")), "");
  FSSpec again{};
  // The first call really created palc, so the same source now gets pald. A helper that only chose
  // a name would offer palc twice.
  ASSERT_EQ(file_make_unique_temp(&src, &again), noErr);
  EXPECT_EQ(path(again), p("pald"));
  EXPECT_EQ(read_file(p("palb")), "someone else's");
}

TEST_F(FileHelpers, CopyCarriesTheFork) {
  write_file(p("batch"), "log text");
  write_file(p("batch.#res"), "fork bytes");
  FSSpec a = spec(p("batch")), b = spec(p("copy"));
  EXPECT_EQ(copy_file(&a, &b), noErr);
  EXPECT_EQ(read_file(p("copy")), "log text");
  EXPECT_EQ(read_file(p("copy.#res")), "fork bytes");

  // A source without a fork leaves the copy without one, not with an old fork.
  write_file(p("plain"), "plain");
  FSSpec c = spec(p("plain"));
  // The destination still has the fork from the first copy, so this call has to remove it as well
  // as replace the data.
  EXPECT_EQ(copy_file(&c, &b), noErr);
  EXPECT_EQ(read_file(p("copy")), "plain");
  EXPECT_FALSE(exists(p("copy.#res")));
}

TEST_F(FileHelpers, CopyAnswersTheDataCopysError) {
  write_file(p("dest"), "old");
  write_file(p("dest.#res"), "old fork");
  FSSpec missing = spec(p("missing")), d = spec(p("dest"));
  // A missing source must be noticed before the destination is touched, or its old data or fork
  // would be lost.
  EXPECT_EQ(copy_file(&missing, &d), fnfErr);
  EXPECT_EQ(read_file(p("dest")), "old");
  EXPECT_EQ(read_file(p("dest.#res")), "old fork");

  FSSpec into_nowhere = spec(p("dest"));
  // The name is overwritten by hand to point into a folder that does not exist, which makes the
  // destination fail while the source is good.
  pstr_set(into_nowhere.name, (p("no-such-folder") + "/x").c_str());
  EXPECT_NE(copy_file(&d, &into_nowhere), noErr);
}

TEST_F(FileHelpers, CopyIsTraced) {
  // Clearing the log first means that the lines found below come from this copy.
  WINAPI_DebugFile_Clear();
  g_debug_trace = 1;
  write_file(p("t"), "t");
  FSSpec a = spec(p("t")), b = spec(p("u"));
  copy_file(&a, &b);
  // The flag is global, so it is switched off before the checks to keep later tests untraced.
  g_debug_trace = 0;
  std::string log = read_file(WINAPI_DebugFile_Path());
  EXPECT_NE(log.find(": copy_file\n"), std::string::npos) << log;
  // The literal is split because a hex escape takes as many hex digits as follow, and the c of
  // copy_file would be read as one.
  EXPECT_NE(log.find(": \xC3" "copy_file\n"), std::string::npos) << log;
}

TEST_F(FileHelpers, ExchangeSwapsDataAndForks) {
  write_file(p("movie"), "flattened");
  write_file(p("work"), "original");
  write_file(p("work.#res"), "original fork");
  FSSpec a = spec(p("movie")), b = spec(p("work"));
  ASSERT_EQ(file_exchange(&a, &b), noErr);
  EXPECT_EQ(read_file(p("movie")), "original");
  EXPECT_EQ(read_file(p("movie.#res")), "original fork");
  EXPECT_EQ(read_file(p("work")), "flattened");
  // The file that had no fork passes that on too: work must end without one, rather than keep a
  // copy of its old fork.
  EXPECT_FALSE(exists(p("work.#res")));

  FSSpec missing = spec(p("missing"));
  EXPECT_NE(file_exchange(&a, &missing), noErr);
  EXPECT_EQ(read_file(p("movie")), "original");
  EXPECT_EQ(read_file(p("movie.#res")), "original fork");
}

TEST_F(FileHelpers, ClearResourceFork) {
  write_file(p("f"), "data");
  write_file(p("g"), "data");
  FSSpec f = spec(p("f")), g = spec(p("g"));
  FSpCreateResFile(&f, FOUR_CC("Brx?"), FOUR_CC("MooV"), smSystemScript);
  ASSERT_TRUE(exists(p("f.#res")));
  file_clear_resource_fork(&f);
  // Either outcome is accepted: the fork file is gone, or it is there but empty.
  EXPECT_FALSE(exists(p("f.#res")) && !read_file(p("f.#res")).empty());
  EXPECT_EQ(read_file(p("f")), "data");
  file_clear_resource_fork(&g);
  EXPECT_EQ(read_file(p("g")), "data");
  EXPECT_FALSE(exists(p("g.#res")));
}

TEST_F(FileHelpers, RenameAndMoveCarryTheFork) {
  write_file(p("a"), "a");
  write_file(p("a.#res"), "fork");
  FSSpec a = spec(p("a"));
  Str255 name;
  pstr_set(name, "b");
  // The new name is a bare leaf, yet the file stays in its folder and the fork is renamed along
  // with it.
  ASSERT_EQ(file_rename(&a, name), noErr);
  EXPECT_EQ(read_file(p("b.#res")), "fork");
  FSSpec b = spec(p("b")), c = spec(p("c"));
  ASSERT_EQ(file_move_fsspec(&b, &c), noErr);
  EXPECT_EQ(read_file(p("c")), "a");
  EXPECT_EQ(read_file(p("c.#res")), "fork");
  EXPECT_FALSE(exists(p("b")));
  // Like the native rename it stands for, an existing destination is refused.
  write_file(p("d"), "d");
  FSSpec d = spec(p("d"));
  EXPECT_EQ(file_move_fsspec(&c, &d), dupFNErr);
  EXPECT_EQ(read_file(p("d")), "d");
}

TEST_F(FileHelpers, DirectoryIds) {
  write_file(p("file"), "x");
  ASSERT_EQ(mkdir(p("sub").c_str(), 0777), 0);
  FSSpec f = spec(p("file")), d = spec(p("sub"));
  SInt32 id = 0;
  // The odd starting value proves that the call writes the 0 for a file.
  UInt8 is_folder = 9;
  ASSERT_EQ(file_get_dir_id(&f, &id, &is_folder), noErr);
  EXPECT_EQ(is_folder, 0);
  // For a file the id is that of the folder holding it; for a folder, it is the folder's own.
  EXPECT_EQ(id, files_dir_id_of(folder_.scratch()));
  ASSERT_EQ(file_get_dir_id(&d, &id, &is_folder), noErr);
  EXPECT_EQ(is_folder, 1);
  EXPECT_EQ(id, files_dir_id_of(p("sub")));
  FSSpec missing = spec(p("missing"));
  EXPECT_EQ(file_get_dir_id(&missing, &id, &is_folder), fnfErr);
}

TEST_F(FileHelpers, VolumeInfo) {
  Str255 name;
  UInt64 free_bytes = 0;
  UInt32 block = 0;
  ASSERT_EQ(file_get_volume_info(kFilesVolume, name, &free_bytes, &block), noErr);
  EXPECT_GT(name[0], 0);
  EXPECT_GT(free_bytes, 0u);
  EXPECT_GT(block, 0u);

  write_file(p("out.mov"), "");
  FSSpec s = spec(p("out.mov"));
  UInt64 free2 = 0;
  // The block size may be left out by passing null.
  ASSERT_EQ(file_get_volume_info_spec(&s, name, &free2, nullptr), noErr);
  EXPECT_GT(free2, 0u);

  // Stale values go in first, so the checks show that an unknown volume clears the name, free
  // space and block size along with answering nsvErr.
  pstr_set(name, "stale");
  free_bytes = 123;
  block = 9;
  EXPECT_EQ(file_get_volume_info(77, name, &free_bytes, &block), nsvErr);
  EXPECT_EQ(name[0], 0);
  EXPECT_EQ(free_bytes, 0u);
  EXPECT_EQ(block, 0u);
}

TEST_F(FileHelpers, NewAlias) {
  write_file(p("target"), "x");
  FSSpec t = spec(p("target")), empty{};
  Handle alias = nullptr;
  // A spec with nothing filled in answers -1 instead of giving an alias.
  EXPECT_EQ(file_new_alias(nullptr, &empty, &alias), -1);
  ASSERT_EQ(file_new_alias(nullptr, &t, &alias), noErr);
  EXPECT_NE(alias, nullptr);
}

}  // namespace
