/*
 * Exercises the File Manager calls against real files in a scratch folder and checks the result
 * through plain file access. A file's resource fork lives in a companion file beside it, and much
 * of the testing is about keeping the two together through renames, moves, copies, swaps and
 * deletes. The rest covers how specs and folder ids map to paths, how folders are listed, catalog
 * information, and reading and writing through reference numbers. Tests build their paths with the
 * fixture's at() and their file pairs with make(), then turn paths into specs for the calls.
 */
#include "platform/toolbox/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/toolbox/fspath.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/resources.h"
#include "files_test_support.h"
#include "support/test_env.h"

namespace {

using test_env::exists;
using test_env::read_file;
using test_env::write_file;

std::string comp(const std::string& path) { return fspath_companion(path); }

// gtest builds a new fixture for each test, so each one has its own ProgramFolder object and its
// own file names to use.
class FileManager : public ::testing::Test {
 public:
  std::string dir() const { return env_.scratch(); }
  std::string at(const std::string& leaf) const { return dir() + "/" + leaf; }
  // A file with a data fork and a companion fork of its own.
  void make(const std::string& path, const std::string& data, const std::string& fork) {
    write_file(path, data);
    write_file(comp(path), fork);
  }
  test_env::ProgramFolder env_;
};

TEST_F(FileManager, SpecsFromPathsAndFolderIds) {
  write_file(at("a.mov"), "x");
  FSSpec s{};
  // A full path carries its own folder, so volume and folder id can be 0.
  ASSERT_EQ(FSMakeFSSpec(0, 0, pstr(at("a.mov")), &s), noErr);
  EXPECT_EQ(fspath_of(s), at("a.mov"));

  // (volume, folder id, leaf) names the same file.
  FSSpec byid{};
  ASSERT_EQ(FSMakeFSSpec(s.vRefNum, s.parID, pstr("a.mov"), &byid), noErr);
  EXPECT_EQ(fspath_of(byid), at("a.mov"));
  // A trailing slash makes no difference: the same folder answers the same id.
  EXPECT_EQ(files_dir_id_of(dir() + "/"), s.parID) << "ids are stable";
  std::string folder;
  ASSERT_TRUE(files_dir_path_of(s.parID, &folder));
  EXPECT_EQ(folder, dir());

  // A bare name with no folder lies in the default folder: the program folder.
  FSSpec bare{};
  // The spec is filled in even though the answer is fnfErr, which is how a caller gets a spec for
  // a file it is about to create.
  EXPECT_EQ(FSMakeFSSpec(0, 0, pstr("TempFile"), &bare), fnfErr);
  EXPECT_EQ(fspath_of(bare), env_.program() + "/TempFile");

  FSSpec missing{};
  EXPECT_EQ(FSMakeFSSpec(0, 0, pstr(at("b.mov")), &missing), fnfErr);
  EXPECT_EQ(fspath_of(missing), at("b.mov")) << "a missing file still gets its spec";
  // A missing folder is a different error from a missing file in an existing folder. The made-up
  // folder id on the next line is answered in the same way.
  EXPECT_EQ(FSMakeFSSpec(0, 0, pstr(at("no/b.mov")), &missing), dirNFErr);
  EXPECT_EQ(FSMakeFSSpec(0, 12345678, pstr("a.mov"), &missing), dirNFErr);

  char buf[300];
  ASSERT_EQ(FSSpecToNativePathName(&s, buf, sizeof buf, 0), noErr);
  EXPECT_EQ(std::string(buf), at("a.mov"));
  // Four bytes cannot hold the path, and the call refuses instead of cutting it.
  EXPECT_EQ(FSSpecToNativePathName(&s, buf, 4, 0), paramErr);
  EXPECT_EQ(buf[0], 0) << "a short buffer is left terminated";
}

TEST_F(FileManager, AnEmptySpecNamesNothing) {
  write_file(env_.program() + "/keep", "x");
  // A zeroed spec has folder 0, which elsewhere stands for the default folder. If the empty name
  // were let through, delete or rename would act on that folder itself.
  FSSpec empty{};
  FInfo info{};
  SInt16 ref = 0;
  EXPECT_EQ(FSpDelete(&empty), bdNamErr);
  EXPECT_EQ(FSpRename(&empty, pstr("renamed")), bdNamErr);
  EXPECT_EQ(FSpGetFInfo(&empty, &info), bdNamErr);
  EXPECT_EQ(FSpOpenDF(&empty, fsRdPerm, &ref), bdNamErr);
  EXPECT_EQ(FSpCreate(&empty, 0, 0, smSystemScript), bdNamErr);
  EXPECT_TRUE(exists(env_.program() + "/keep")) << "the default folder is untouched";
  // With a real folder id the empty name would mean the scratch folder, so it must be refused here
  // as well.
  empty.parID = files_dir_id_of(dir());
  EXPECT_EQ(FSpDelete(&empty), bdNamErr);
  EXPECT_TRUE(exists(dir()));
}

TEST_F(FileManager, FolderIdsFollowTheirFolder) {
  mkdir(at("sub").c_str(), 0755);
  mkdir(at("sub/inner").c_str(), 0755);
  mkdir(at("elsewhere").c_str(), 0755);
  // The ids are taken before the moves and looked up afterwards. The inner folder is never moved
  // by name, only along with its parent.
  SInt32 sub = files_dir_id_of(at("sub")), inner = files_dir_id_of(at("sub/inner"));
  FSSpec s = spec_of(at("sub"));
  ASSERT_EQ(FSpRename(&s, pstr("renamed")), noErr);
  // A spec is made afresh for the new name, since the one used for the rename still holds the old
  // one.
  FSSpec r = spec_of(at("renamed")), d = spec_of(at("elsewhere"));
  ASSERT_EQ(FSpCatMove(&r, &d), noErr);
  std::string path;
  ASSERT_TRUE(files_dir_path_of(sub, &path));
  EXPECT_EQ(path, at("elsewhere/renamed"));
  ASSERT_TRUE(files_dir_path_of(inner, &path));
  EXPECT_EQ(path, at("elsewhere/renamed/inner"));
  FSSpec leaf{};
  // An empty leaf with a folder id names the folder itself.
  EXPECT_EQ(FSMakeFSSpec(0, inner, pstr(""), &leaf), noErr);
  EXPECT_EQ(fspath_of(leaf), at("elsewhere/renamed/inner"));
}

TEST_F(FileManager, PathsOver255BytesAreRefusedNotCut) {
  std::string base = dir() + "/";
  // Pads the path to exactly 255 bytes, the most a Pascal string can count: a 40-byte base gets
  // 215 letters. One more letter makes the shortest path that must be refused.
  std::string exact = base + std::string(255 - base.size(), 'n');
  std::string over = exact + "x";
  FSSpec s{};
  EXPECT_EQ(FSMakeFSSpec(0, 0, pstr(exact.substr(0, 255)), &s), fnfErr);
  EXPECT_EQ(fspath_of(s).size(), 255u);

  // A copy of the good spec, to show byte for byte that the refused call wrote nothing into it.
  FSSpec untouched = s;
  EXPECT_EQ(NativePathNameToFSSpec(over.c_str(), &s, 0), bdNamErr);
  EXPECT_EQ(std::memcmp(&s, &untouched, sizeof s), 0);

  // A leaf that would make the path too long.
  write_file(at("f"), "x");
  FSSpec folder_spec{};
  FSMakeFSSpec(0, 0, pstr(dir()), &folder_spec);
  std::string leaf(255 - dir().size(), 'q');  // dir + "/" + leaf = 256 bytes
  // The leaf alone fits a Pascal string; only the joined path of 256 bytes is too long. So the
  // check has to be on the sum, and the rename below needs it too.
  EXPECT_EQ(FSMakeFSSpec(0, files_dir_id_of(dir()), pstr(leaf), &s), bdNamErr);

  FSSpec f = spec_of(at("f"));
  EXPECT_EQ(FSpRename(&f, pstr(leaf)), bdNamErr);
  EXPECT_TRUE(exists(at("f"))) << "the file keeps its name";
}

TEST_F(FileManager, EveryMoveOfAFileCarriesItsFork) {
  struct move_case {
    const char* what;
    // Takes the fixture as an argument, so the table can hold plain lambdas that still reach its
    // helpers.
    std::function<OSErr(FileManager&)> op;
    const char* from;  // the file that had the fork
    const char* to;    // where its data and fork must be
  };
  const move_case cases[] = {
      {"rename", [](FileManager& t) { FSSpec s = spec_of(t.at("one")); return FSpRename(&s, pstr("two")); },
       "one", "two"},
      {"move",
       [](FileManager& t) {
         mkdir(t.at("sub").c_str(), 0755);
         FSSpec s = spec_of(t.at("one")), d = spec_of(t.at("sub"));
         return FSpCatMove(&s, &d);
       },
       "one", "sub/one"},
      {"copy",
       [](FileManager& t) {
         FSSpec s = spec_of(t.at("one")), d = spec_of(t.at("copy"));
         return files_copy(&s, &d);
       },
       "one", "copy"},
  };
  for (const move_case& c : cases) {
    make(at(c.from), "data", "fork");
    ASSERT_EQ(c.op(*this), noErr) << c.what;
    EXPECT_EQ(read_file(at(c.to)), "data") << c.what;
    EXPECT_EQ(read_file(comp(at(c.to))), "fork") << c.what;
    // A copy leaves the source's fork where it was; after a rename or move it must be gone from
    // the old name.
    bool copy = std::string(c.what) == "copy";
    EXPECT_EQ(exists(comp(at(c.from))), copy) << c.what;
    // All the rows start from the same name, so both ends are cleared. What a row left behind
    // could otherwise make a later one fail with dupFNErr.
    unlink(at(c.from).c_str());
    unlink(comp(at(c.from)).c_str());
    unlink(at(c.to).c_str());
    unlink(comp(at(c.to)).c_str());
  }
}

TEST_F(FileManager, ExchangeSwapsDataAndForks) {
  make(at("a"), "A data", "A fork");
  make(at("b"), "B data", "B fork");
  FSSpec a = spec_of(at("a")), b = spec_of(at("b"));
  ASSERT_EQ(FSpExchangeFiles(&a, &b), noErr);
  EXPECT_EQ(read_file(at("a")), "B data");
  EXPECT_EQ(read_file(comp(at("a"))), "B fork");
  EXPECT_EQ(read_file(at("b")), "A data");
  EXPECT_EQ(read_file(comp(at("b"))), "A fork");

  // Only one side has a fork: it moves to the other name with its data.
  unlink(comp(at("b")).c_str());
  // After the first swap "a" holds B's pair, and "b" has just lost its fork. Swapping back must
  // carry the one fork to "b" and leave "a" with none, not with a stale copy.
  ASSERT_EQ(FSpExchangeFiles(&a, &b), noErr);
  EXPECT_EQ(read_file(at("a")), "A data");
  EXPECT_FALSE(exists(comp(at("a"))));
  EXPECT_EQ(read_file(at("b")), "B data");
  EXPECT_EQ(read_file(comp(at("b"))), "B fork");

  FSSpec none = spec_of(at("none"));
  EXPECT_EQ(FSpExchangeFiles(&a, &none), fnfErr);
}

TEST_F(FileManager, CollisionsAndOrphansNeverJoinAFile) {
  // A rename or move onto an existing name is refused, both files kept whole.
  make(at("one"), "1", "fork 1");
  make(at("two"), "2", "fork 2");
  FSSpec one = spec_of(at("one"));
  // Unlike the system's own rename, which replaces an existing file, this call must refuse, so the
  // collision has to be detected first.
  EXPECT_EQ(FSpRename(&one, pstr("two")), dupFNErr);
  EXPECT_EQ(read_file(at("two")), "2");
  EXPECT_EQ(read_file(comp(at("two"))), "fork 2");
  FSSpec copy_to = spec_of(at("two"));
  EXPECT_EQ(files_copy(&one, &copy_to), dupFNErr);

  // An orphan fork at the destination is not taken over by a fork-less file.
  write_file(at("plain"), "p");
  // A companion with no data file beside it. If it stayed, the file arriving under this name would
  // gain resources that were never its own.
  write_file(comp(at("dest")), "orphan");
  FSSpec plain = spec_of(at("plain"));
  ASSERT_EQ(FSpRename(&plain, pstr("dest")), noErr);
  EXPECT_FALSE(exists(comp(at("dest"))));

  // Creating a file removes an orphan fork first.
  write_file(comp(at("new.mov")), "orphan");
  FSSpec created = spec_of(at("new.mov"));
  ASSERT_EQ(FSpCreate(&created, FOUR_CC("TVOD"), FOUR_CC("MooV"), smSystemScript), noErr);
  EXPECT_FALSE(exists(comp(at("new.mov"))));
  EXPECT_EQ(FSpCreate(&created, 0, 0, smSystemScript), dupFNErr);

  write_file(comp(at("res.mov")), "orphan");
  FSSpec res = spec_of(at("res.mov"));
  // This call returns no error code; the result is read from ResError.
  FSpCreateResFile(&res, 0, 0, smSystemScript);
  ASSERT_EQ(ResError(), noErr);
  // The word "orphan" is no valid resource file. An open that succeeds and counts no types
  // therefore shows that the content was replaced.
  SInt16 ref = FSpOpenResFile(&res, fsRdPerm);
  EXPECT_GT(ref, 0) << "a fresh, empty fork replaced the orphan";
  EXPECT_EQ(Count1Types(), 0);
  CloseResFile(ref);
}

TEST_F(FileManager, DeleteTakesTheForkAndRespectsLocks) {
  make(at("gone"), "d", "f");
  FSSpec s = spec_of(at("gone"));
  ASSERT_EQ(FSpDelete(&s), noErr);
  EXPECT_FALSE(exists(at("gone")));
  EXPECT_FALSE(exists(comp(at("gone"))));
  // The spec is still well formed after the delete, but its file is gone.
  EXPECT_EQ(FSpDelete(&s), fnfErr);

  make(at("locked"), "d", "f");
  // Read-only permission stands for the Finder's lock. Unix would let the file be deleted, as that
  // depends on the folder's permissions, so FSpDelete has to check the file itself.
  chmod(at("locked").c_str(), 0444);
  FSSpec l = spec_of(at("locked"));
  EXPECT_EQ(FSpDelete(&l), fLckdErr);
  EXPECT_TRUE(exists(at("locked")));
  EXPECT_TRUE(exists(comp(at("locked"))));

  mkdir(at("full").c_str(), 0755);
  write_file(at("full/x"), "x");
  FSSpec full = spec_of(at("full"));
  // A folder with something in it is refused as busy and can be deleted once it is empty.
  EXPECT_EQ(FSpDelete(&full), fBsyErr);
  unlink(at("full/x").c_str());
  EXPECT_EQ(FSpDelete(&full), noErr);
}

TEST_F(FileManager, FoldersListWithoutCompanionsOrDotFiles) {
  make(at("movie.mov"), "m", "fork");
  // The upper-case ending shows that companions are recognised whatever the case of their suffix.
  write_file(at("odd.#RES"), "x");
  write_file(at(".hidden"), "x");
  mkdir(at("Folder").c_str(), 0755);
  write_file(at("Folder/inner"), "x");

  // The three forms mean the same. In particular "*.*" also matches "Folder", which has no dot.
  for (const std::string& form : {dir(), dir() + "/*", dir() + "/*.*"}) {
    std::vector<files_entry> entries;
    ASSERT_EQ(files_list_folder(form, &entries), noErr) << form;
    ASSERT_EQ(entries.size(), 2u) << form;
    EXPECT_EQ(entries[0].name, "Folder");
    EXPECT_TRUE(entries[0].is_folder);
    EXPECT_EQ(entries[1].name, "movie.mov");
    EXPECT_FALSE(entries[1].is_folder);
  }
  std::vector<files_entry> all;
  ASSERT_EQ(files_list_folder(dir(), &all, true), noErr);
  // The two visible entries, the companion of movie.mov, odd.#RES and .hidden.
  EXPECT_EQ(all.size(), 5u);
  for (auto& e : all) EXPECT_EQ(e.invisible, e.name[0] == '.' || e.name.find('#') != std::string::npos) << e.name;
  std::vector<files_entry> none;
  EXPECT_EQ(files_list_folder(at("missing"), &none), fnfErr);

  // Indexed catalog access sees the same entries.
  CInfoPBRec pb{};
  Str255 name;
  // The call writes each entry's name through this pointer, so it needs the room of a full Str255.
  pb.ioNamePtr = name;
  std::vector<std::string> seen;
  for (SInt16 i = 1;; ++i) {
    // Must be set again on each round. After "Folder" the field holds that folder's id, and the
    // next index would otherwise list the wrong folder.
    pb.ioDirID = files_dir_id_of(dir());  // a folder entry answers its own id here
    pb.ioFDirIndex = i;
    // Indexes start at 1, and the first one past the last entry ends the loop with fnfErr.
    if (PBGetCatInfoSync(&pb) != noErr) break;
    seen.push_back(fspath_leaf(std::string((char*)name + 1, name[0])));
  }
  EXPECT_EQ(pb.ioResult, fnfErr);
  EXPECT_EQ(seen, (std::vector<std::string>{"Folder", "movie.mov"}));

  // Companions and dot-files answer as invisible.
  FInfo info{};
  FSSpec fork_spec = spec_of(comp(at("movie.mov")));
  // Hidden from the listing, a companion can still be asked about by name.
  ASSERT_EQ(FSpGetFInfo(&fork_spec, &info), noErr);
  EXPECT_TRUE(info.fdFlags & kIsInvisible);
  FSSpec dot = spec_of(at(".hidden"));
  ASSERT_EQ(FSpGetFInfo(&dot, &info), noErr);
  EXPECT_TRUE(info.fdFlags & kIsInvisible);
  FSSpec movie = spec_of(at("movie.mov"));
  ASSERT_EQ(FSpGetFInfo(&movie, &info), noErr);
  EXPECT_FALSE(info.fdFlags & kIsInvisible);
}

TEST_F(FileManager, CatalogInformationOfFilesAndFolders) {
  mkdir(at("Settings").c_str(), 0755);
  write_file(at("Settings/a"), "12345");
  write_file(comp(at("Settings/a")), "fork!!");
  CInfoPBRec pb{};
  Str255 name;
  // The index field is 0 here, so the call looks up the name it is given instead of the n-th entry
  // of a folder.
  std::memcpy(name, pstr(at("Settings")), 256);
  pb.ioNamePtr = name;
  ASSERT_EQ(PBGetCatInfoSync(&pb), noErr);
  EXPECT_TRUE(pb.ioFlAttrib & kioFlAttribDirMask);
  EXPECT_EQ(pb.ioDirID, files_dir_id_of(at("Settings")));
  EXPECT_EQ(pb.ioDrParID, files_dir_id_of(dir()));
  // The folder holds "a" and its companion on disk, but the companion is not counted.
  EXPECT_EQ(pb.ioDrNmFls, 1);

  std::memcpy(name, pstr("a"), 256);
  pb = CInfoPBRec{};
  pb.ioNamePtr = name;
  // The bare name "a" is looked up in this folder.
  pb.ioDirID = files_dir_id_of(at("Settings"));
  ASSERT_EQ(PBGetCatInfoSync(&pb), noErr);
  EXPECT_FALSE(pb.ioFlAttrib & kioFlAttribDirMask);
  EXPECT_EQ(pb.ioDirID, files_dir_id_of(at("Settings"))) << "a file answers its folder";
  // "12345" is the data length of 5 and "fork!!" the fork length of 6: the companion's size is
  // reported as part of its file.
  EXPECT_EQ(pb.ioFlLgLen, 5);
  EXPECT_EQ(pb.ioFlRLgLen, 6);

  FSSpec made = spec_of(at("New"));
  SInt32 id = 0;
  ASSERT_EQ(FSpDirCreate(&made, smSystemScript, &id), noErr);
  EXPECT_EQ(id, files_dir_id_of(at("New")));
  EXPECT_EQ(FSpDirCreate(&made, smSystemScript, &id), dupFNErr);
}

TEST_F(FileManager, TypeAndCreator) {
  struct ext_case {
    const char* name;
    const char* type;
  };
  // The type follows from the extension, in either case. A type has four characters, so "VfW "
  // ends in a space, and the leading dot of ".mov" starts a hidden name, not an extension.
  const ext_case cases[] = {
      {"a.mov", "MooV"}, {"a.MOV", "MooV"}, {"b.avi", "VfW "}, {"c.aif", "AIFF"}, {"c.aiff", "AIFF"},
      {"d.wav", "WAVE"}, {"e.jpg", "JPEG"}, {"e.jpeg", "JPEG"}, {"f.png", "PNGf"}, {"g.txt", "TEXT"},
      {"noext", "????"}, {"x.unknown", "????"}, {".mov", "????"},
  };
  for (const ext_case& c : cases) {
    write_file(at(c.name), "x");
    FSSpec s = spec_of(at(c.name));
    FInfo info{};
    ASSERT_EQ(FSpGetFInfo(&s, &info), noErr) << c.name;
    // Unpacks the 32-bit code from its highest byte down, so 'MooV' gives 'M' first, and ends it
    // with a zero for the string comparison.
    char t[5] = {char(info.fdType >> 24), char(info.fdType >> 16), char(info.fdType >> 8), char(info.fdType), 0};
    EXPECT_STREQ(t, c.type) << c.name;
  }

  // Setting them on a file without a fork makes no fork.
  FSSpec plain = spec_of(at("g.txt"));
  FInfo info{FOUR_CC("Pref"), FOUR_CC("ttxt"), 0, {0, 0}, 0};
  ASSERT_EQ(FSpSetFInfo(&plain, &info), noErr);
  EXPECT_FALSE(exists(comp(at("g.txt"))));

  FSSpec folder = spec_of(dir());
  // File information is for files only; a folder that exists gets the same answer as a missing
  // file.
  EXPECT_EQ(FSpGetFInfo(&folder, &info), fnfErr);
  FSSpec missing = spec_of(at("missing"));
  EXPECT_EQ(FSpGetFInfo(&missing, &info), fnfErr);
}

TEST_F(FileManager, ReadingWritingAndPositions) {
  FSSpec s = spec_of(at("data"));
  ASSERT_EQ(FSpCreate(&s, 0, 0, smSystemScript), noErr);
  SInt16 ref = 0;
  ASSERT_EQ(FSpOpenDF(&s, fsRdWrPerm, &ref), noErr);
  // The count goes in as the number of bytes wanted and comes back as the number done, so it is
  // set again before each transfer that matters.
  long n = 10;
  ASSERT_EQ(FSWrite(ref, &n, "0123456789"), noErr);
  long eof = 0, pos = 0;
  GetEOF(ref, &eof);
  GetFPos(ref, &pos);
  EXPECT_EQ(eof, 10);
  EXPECT_EQ(pos, 10);

  char buf[16] = {};
  ASSERT_EQ(SetFPos(ref, fsFromStart, 6), noErr);
  n = 8;
  // Eight bytes are asked for at position 6 of 10, so four arrive together with eofErr. The caller
  // must look at the count even when the call reports an error.
  EXPECT_EQ(FSRead(ref, &n, buf), eofErr);
  EXPECT_EQ(n, 4) << "a short read answers what it got";
  EXPECT_EQ(std::string(buf, 4), "6789");

  // Three back from the end is 10 - 3 = 7; then two back from the mark is 7 - 2 = 5.
  EXPECT_EQ(SetFPos(ref, fsFromLEOF, -3), noErr);
  GetFPos(ref, &pos);
  EXPECT_EQ(pos, 7);
  EXPECT_EQ(SetFPos(ref, fsFromMark, -2), noErr);
  GetFPos(ref, &pos);
  EXPECT_EQ(pos, 5);
  EXPECT_EQ(SetFPos(ref, fsFromStart, -1), posErr);
  // Beyond the end is an error too, yet the mark still moves, as far as the end at 10. A position
  // before the start is a different error.
  EXPECT_EQ(SetFPos(ref, fsFromStart, 11), eofErr);
  GetFPos(ref, &pos);
  EXPECT_EQ(pos, 10);

  // The mark stood at 10, which no longer exists in a file of 4 bytes.
  ASSERT_EQ(SetEOF(ref, 4), noErr);
  GetFPos(ref, &pos);
  EXPECT_EQ(pos, 4) << "the mark stays within the file";
  EXPECT_EQ(FSClose(ref), noErr);
  EXPECT_EQ(read_file(at("data")), "0123");
  // A closed number must be recognised as such, for a second close as well as for a read.
  EXPECT_EQ(FSClose(ref), rfNumErr);
  EXPECT_EQ(FSRead(ref, &n, buf), rfNumErr);

  ASSERT_EQ(FSpOpenDF(&s, fsRdPerm, &ref), noErr);
  n = 1;
  // The file opened read-only without trouble; the refusal comes at the first write, and changing
  // the length counts as writing.
  EXPECT_EQ(FSWrite(ref, &n, "x"), wrPermErr);
  EXPECT_EQ(SetEOF(ref, 0), wrPermErr);
  FSClose(ref);

  FSSpec missing = spec_of(at("missing"));
  EXPECT_EQ(FSpOpenDF(&missing, fsRdPerm, &ref), fnfErr);
}

TEST_F(FileManager, ResourceForkEmptiedToNothingLosesItsCompanion) {
  write_file(at("clip.mov"), "data");
  FSSpec s = spec_of(at("clip.mov"));
  SInt16 ref = 0;

  // A file without a companion has an empty fork; writing makes the companion.
  ASSERT_EQ(FSpOpenRF(&s, fsRdWrPerm, &ref), noErr);
  long n = 4;
  char buf[8];
  // The empty fork can be read, giving nothing and eofErr, and neither opening nor reading it
  // creates the companion.
  EXPECT_EQ(FSRead(ref, &n, buf), eofErr);
  EXPECT_EQ(n, 0);
  EXPECT_FALSE(exists(comp(at("clip.mov"))));
  // The read above set the count to 0, so without this the write would store nothing.
  n = 4;
  ASSERT_EQ(FSWrite(ref, &n, "fork"), noErr);
  FSClose(ref);
  EXPECT_EQ(read_file(comp(at("clip.mov"))), "fork");

  ASSERT_EQ(FSpOpenRF(&s, fsRdWrPerm, &ref), noErr);
  // An empty fork and a missing companion mean the same thing, so a fork cut to nothing leaves no
  // file behind once it is closed.
  ASSERT_EQ(SetEOF(ref, 0), noErr);
  FSClose(ref);
  EXPECT_FALSE(exists(comp(at("clip.mov"))));
  EXPECT_EQ(read_file(at("clip.mov")), "data");
}

}  // namespace
