// The batch log (CR line ends, saved as text with CR LF) and the destination.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "batch_engine_state.h"
#include "batch_fixture.h"
#include "engine/batch_log.h"
#include "engine/media.h"
#include "shell/util/pstr.h"
#include "platform/toolbox/macerrors.h"

namespace {

// The log is the plain contents of the batch file, while the item records are resources kept in
// its companion file. Reading the batch path therefore gives the log bytes and nothing else.
std::string log_bytes(const std::string& batch_path) { return test_env::read_file(batch_path); }

class BatchLog : public BatchTest {
 protected:
  // The answer has to be queued first, because batch_save_log asks for the path while it runs. The
  // leading 1 accepts the dialog with that path; a 0 cancels it.
  void save_log_as(const std::string& path) {
    responder_script("save", "Save batch log as:", {1, path, {}});
    batch_save_log();
  }
  std::vector<std::string> entries_of(const std::string& folder) {
    std::vector<files_entry> list;
    files_list_folder(folder, &list, true);
    std::vector<std::string> names;
    for (auto& e : list) names.push_back(e.name);
    return names;
  }
};

TEST_F(BatchLog, LinesEndWithCarriageReturns) {
  batch_log("first", 0);
  // A carriage return inside the text passes through unchanged, and one more is added at the end.
  // The empty line that follows adds a lone one, hence the two at the end of the expected log.
  batch_log("second\rcontinued", 0);
  batch_log("", 0);
  EXPECT_EQ(log_bytes(batch_path_), "first\rsecond\rcontinued\r\r");
}

TEST_F(BatchLog, TimePrefix) {
  batch_log("started", 1);
  std::string log = log_bytes(batch_path_);
  // "HH:MM:SS: started\r"
  ASSERT_EQ(log.size(), 8 + 2 + 7 + 1);
  EXPECT_EQ(log[2], ':');
  // Characters 0 to 7 hold the time, so the rest starts at index 8: two for the separator, seven
  // for the word and one for the line end, 18 in all.
  EXPECT_EQ(log.substr(8), ": started\r");
}

TEST_F(BatchLog, LinesAreAppendedAfterReopening) {
  batch_log("one", 0);
  // Opening has to put the write position at the end of the existing log, or "two" would overwrite
  // "one".
  reopen();
  batch_log("two", 0);
  EXPECT_EQ(log_bytes(batch_path_), "one\rtwo\r");
}

TEST_F(BatchLog, NothingWithoutABatch) {
  batch_close();
  batch_log("lost", 0);  // must not crash or write anywhere
  EXPECT_EQ(log_bytes(batch_path_), "");
}

TEST_F(BatchLog, SavedLogHasCrLfAndEmptiesTheLog) {
  batch_log("a", 0);
  batch_log("b", 0);
  std::string text = folder_.scratch() + "/saved log.txt";
  save_log_as(text);
  EXPECT_EQ(test_env::read_file(text), "a\r\nb\r\n");
  EXPECT_EQ(log_bytes(batch_path_), "");
  // Emptying the log must also take the write position back to the start; with the old position
  // kept, this line would land behind a gap.
  batch_log("c", 0);
  EXPECT_EQ(log_bytes(batch_path_), "c\r") << "the next line starts the log afresh";
  EXPECT_TRUE(reports().empty());
}

TEST_F(BatchLog, LongLogWithCrAcrossBlockEdgesLosesNothing) {
  // 3,000 bytes with CRs at and around the 1,024-byte block edges.
  std::string want;
  std::string raw;
  for (int i = 0; raw.size() < 3000; ++i) {
    // Line lengths vary with i: 0 gives an empty line, 1 gives two letters (1 + 1017 % 4), 2 gives
    // four and 3 gives six.
    std::string piece(size_t(i % 7) + 1017 % (i + 3), char('a' + i % 26));
    raw += piece + "\r";
    want += piece + "\r\n";
  }
  // Splits raw back into lines, since batch_log adds the carriage return itself. The text ends
  // with one, so find always succeeds and p finishes exactly at raw.size().
  for (size_t p = 0; p < raw.size();) {
    size_t cr = raw.find('\r', p);
    batch_log(raw.substr(p, cr - p).c_str(), 0);
    p = cr + 1;
  }
  ASSERT_EQ(log_bytes(batch_path_), raw);
  std::string text = folder_.scratch() + "/long.txt";
  save_log_as(text);
  EXPECT_EQ(test_env::read_file(text), want);
}

TEST_F(BatchLog, UnattendedErrorsGoToTheLog) {
  g_test_engine.multi = 1;
  report_error(-43, "Could not open the source");
  // The flag is global, so it is reset before the checks and does not carry over into later tests.
  g_test_engine.multi = 0;
  std::string log = log_bytes(batch_path_);
  // With a start position of 0, rfind can match at the beginning alone, which makes this a prefix
  // test.
  EXPECT_EQ(log.rfind("ERROR at ", 0), 0u) << log;
  EXPECT_NE(log.find("Could not open the source"), std::string::npos);
  EXPECT_EQ(log.back(), '\r');
  EXPECT_TRUE(reports().empty()) << "no message box while a batch runs unattended";
}

TEST_F(BatchLog, ExpandingABlockOfCarriageReturnsDoublesIt) {
  const char in[] = "\r\r\rx\r";
  // In the worst case all five input bytes are carriage returns and need ten bytes of output. Here
  // four of them double and the x does not: 4 * 2 + 1 = 9.
  char out[10];
  EXPECT_EQ(batch_log_expand(in, 5, out), 9);
  EXPECT_EQ(std::string(out, 9), "\r\n\r\n\r\nx\r\n");
}

TEST_F(BatchLog, SavingReplacesAnExistingTextFile) {
  // The old text is longer than the five bytes that replace it, so a file overwritten without
  // being cut short would show a leftover tail.
  std::string text = source("old.txt", "old contents");
  batch_log("new", 0);
  save_log_as(text);
  EXPECT_EQ(test_env::read_file(text), "new\r\n");
  // No temporary copy is left beside it.
  for (const std::string& name : entries_of(folder_.scratch()))
    EXPECT_TRUE(name == "old.txt" || name.rfind("Test Batch", 0) == 0) << name;
}

TEST_F(BatchLog, NeverSavedOverTheBatchOrItsFiles) {
  std::string src = source("clip.mov", "movie bytes");
  add(src);
  batch_log("kept", 0);
  std::string before = log_bytes(batch_path_);
  // Both targets are tried against the same log, so the first refusal must already have left it
  // whole for the second.
  for (const std::string& target : {batch_path_, src}) {
    SCOPED_TRACE(target);
    reports().clear();
    save_log_as(target);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_NE(reports()[0].find("cannot be saved"), std::string::npos);
  }
  EXPECT_EQ(test_env::read_file(src), "movie bytes");
  EXPECT_EQ(log_bytes(batch_path_), before) << "the log is kept";
  // The batch file still opens with its item.
  reopen();
  // The item count comes from the file just reopened, so it shows that the refused save left the
  // item records readable too.
  EXPECT_EQ(g_batch.count, 1);
}

TEST_F(BatchLog, FailedSaveKeepsTheLog) {
  batch_log("kept", 0);
  // The parent folder does not exist, so the text file cannot be created. The log may be emptied
  // only after a successful save.
  save_log_as(folder_.scratch() + "/no such folder/log.txt");
  EXPECT_EQ(log_bytes(batch_path_), "kept\r");
  batch_log("more", 0);
  EXPECT_EQ(log_bytes(batch_path_), "kept\rmore\r") << "still appending at the end";
}

TEST_F(BatchLog, CancelledSaveChangesNothing) {
  batch_log("kept", 0);
  responder_script("save", "Save batch log as:", {0, "", {}});
  batch_save_log();
  EXPECT_EQ(log_bytes(batch_path_), "kept\r");
}

// Builds on BatchLog to use entries_of, which shows whether the destination test left a file
// behind.
class Destination : public BatchLog {};

TEST_F(Destination, StoredFolderIsTestedAndLeavesNothingBehind) {
  std::string dest = folder_.scratch() + "/out";
  ASSERT_EQ(test_env::run("mkdir -p '" + dest + "'"), 0);
  FSSpec folder = spec_of(dest);  // no trailing separator
  ASSERT_EQ(batch_set_dest(&folder), noErr);
  // Reopening makes the check use the destination stored in the batch file.
  reopen();
  FSSpec back{};
  ASSERT_EQ(batch_check_dest(&back), noErr);
  EXPECT_EQ(fspath_of(back), dest);
  EXPECT_TRUE(entries_of(dest).empty()) << "the test file went inside and was removed";
}

TEST_F(Destination, AFileNamedLikeTheTestFileIsLeftAlone) {
  std::string dest = folder_.scratch() + "/out";
  ASSERT_EQ(test_env::run("mkdir -p '" + dest + "'"), 0);
  test_env::write_file(dest + "/OrvalisTester", "user data");
  FSSpec folder = spec_of(dest + "/");
  ASSERT_EQ(batch_set_dest(&folder), noErr);
  FSSpec back{};
  // The check has to succeed although the name is taken, and the single entry counted below shows
  // that no second file stays behind.
  EXPECT_EQ(batch_check_dest(&back), noErr);
  EXPECT_EQ(test_env::read_file(dest + "/OrvalisTester"), "user data");
  EXPECT_EQ(entries_of(dest).size(), 1u);
}

TEST_F(Destination, MissingOrUnwritableFolderFails) {
  std::string dest = folder_.scratch() + "/gone";
  ASSERT_EQ(test_env::run("mkdir -p '" + dest + "'"), 0);
  FSSpec folder = spec_of(dest);
  ASSERT_EQ(batch_set_dest(&folder), noErr);
  // The folder must exist when it is set as destination and vanish afterwards, so that the stored
  // link is what fails. rmdir also needs it empty, so setting the destination may not leave a file
  // in it.
  ASSERT_EQ(test_env::run("rmdir '" + dest + "'"), 0);
  FSSpec back{};
  EXPECT_NE(batch_check_dest(&back), noErr);
  // A file where the folder should be cannot take the test file either.
  test_env::write_file(dest, "a file");
  EXPECT_NE(batch_check_dest(&back), noErr);
}

TEST_F(Destination, NoDestinationStored) {
  {
    batch_res_scope scope;
    Handle h = Get1Resource(kResDestAlias, kDestAliasId);
    // A batch fresh from batch_new already has a destination record, so the missing case has to be
    // made by hand.
    ASSERT_NE(h, nullptr);
    // RemoveResource takes the handle out of the resource map without freeing it, so DisposeHandle
    // must come second. UpdateResFile then writes the change to the file.
    RemoveResource(h);
    DisposeHandle(h);
    UpdateResFile(g_batch.res_ref);
  }
  FSSpec back{};
  EXPECT_NE(batch_check_dest(&back), noErr);
}

TEST_F(Destination, ChosenFolderIsStored) {
  std::string dest = folder_.scratch() + "/chosen";
  ASSERT_EQ(test_env::run("mkdir -p '" + dest + "'"), 0);
  // The prompt shows the current destination, which for a new batch is the documents folder.
  responder_script("folder", "Current location is:\r" + folder_.documents(), {1, dest, {}});
  ASSERT_EQ(batch_choose_dest(), noErr);
  FSSpec back{};
  ASSERT_EQ(batch_check_dest(&back), noErr);
  EXPECT_EQ(fspath_of(back), dest);
  responder_script("folder", "Select batch destination.", {0, "", {}});
  EXPECT_EQ(batch_choose_dest(), -998);
  ASSERT_EQ(batch_check_dest(&back), noErr);
  EXPECT_EQ(fspath_of(back), dest) << "a cancelled choice keeps the stored folder";
}

// A suspended output in `folder` for item n, with its resource fork, as a
// suspended job leaves it; the item's alias names it.
class SuspendedOutputs : public Destination {
 protected:
  // The file is written before its alias is made, and curr_entry selects the item that
  // batch_put_output_alias works on. The name stored in out_name differs from the name on disk:
  // the file is movie_Susp.mov, while the item's output is still called movie.mov.
  std::string suspend(SInt16 n, const std::string& folder, const std::string& leaf = "movie_Susp.mov") {
    const std::string path = folder + "/" + leaf;
    test_env::write_file(path, "movie data");
    test_env::write_file(fspath_companion(path), "fork");
    batch_set_status(n, kStatusSuspended, 0);
    g_batch.curr_entry = n;
    g_media.out_spec = spec_of(path);
    pstr_set(g_media.out_name, "movie.mov");
    EXPECT_EQ(batch_put_output_alias(), noErr);
    return path;
  }
  // An unresolved link gives an empty string, which matches no real path, so comparing the result
  // also checks that the link was found.
  std::string output_of(SInt16 n) {
    FSSpec out{};
    return batch_resolve_alias(n, &out, kAliasOutput) == noErr ? fspath_of(out) : "";
  }
  std::string folder(const std::string& name) {
    const std::string dir = folder_.scratch() + "/" + name;
    EXPECT_EQ(test_env::run("mkdir -p '" + dir + "'"), 0);
    return dir;
  }
  void choose(const std::string& dir) {
    responder_script("folder", "Select batch destination.", {1, dir, {}});
    ASSERT_EQ(batch_choose_dest(), noErr);
  }
  static bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
  }
};

TEST_F(SuspendedOutputs, FollowTheNewDestinationWithTheirForks) {
  const std::string a = folder("a"), b = folder("b"), elsewhere = folder("saved");
  FSSpec first = spec_of(a);
  // Folder a must be the destination before the outputs are made, because choosing b moves those
  // that lie in the old destination. Item 0 moves, item 1 lies elsewhere and stays, and item 2 is
  // blocked by a file of the same name.
  ASSERT_EQ(batch_set_dest(&first), noErr);
  add(source("one.mov"));
  add(source("two.mov"));
  add(source("three.mov"));
  const std::string moved = suspend(0, a);
  // A one-item output the user saved elsewhere is not the destination's.
  const std::string kept = suspend(1, elsewhere);
  // A file of the same name already in the new folder is never replaced.
  const std::string blocked = suspend(2, a, "other_Susp.mov");
  test_env::write_file(b + "/other_Susp.mov", "user file");
  choose(b);

  EXPECT_FALSE(exists(moved));
  EXPECT_FALSE(exists(fspath_companion(moved)));
  EXPECT_EQ(test_env::read_file(b + "/movie_Susp.mov"), "movie data");
  EXPECT_EQ(test_env::read_file(fspath_companion(b + "/movie_Susp.mov")), "fork");
  EXPECT_EQ(output_of(0), b + "/movie_Susp.mov");
  // The move changes the folder but not the stored output name, which still lacks the suspended
  // suffix.
  EXPECT_EQ(batch_output_base_name(0), "movie.mov");
  EXPECT_EQ(output_of(1), kept);
  // A blocked output keeps its old place and its link, so the item can still find its work.
  EXPECT_EQ(output_of(2), blocked);
  EXPECT_EQ(test_env::read_file(b + "/other_Susp.mov"), "user file");
}

// Removing an item takes its records only: its suspended output (the user's work
// so far) and a finished output both stay.
TEST_F(SuspendedOutputs, StayWhenTheirItemIsRemoved) {
  const std::string a = folder("a");
  add(source("one.mov"));
  add(source("two.mov"));
  const std::string suspended = suspend(0, a);
  const std::string done = suspend(1, a, "two.mov");
  // suspend marks the item as suspended, so the finished status has to be set after it.
  batch_set_status(1, kStatusDone, 0);
  // The higher index goes first, so removing it cannot shift the number of the item still to be
  // removed.
  batch_remove(1);
  batch_remove(0);
  EXPECT_EQ(g_batch.count, 0);
  EXPECT_EQ(test_env::read_file(suspended), "movie data");
  EXPECT_EQ(test_env::read_file(fspath_companion(suspended)), "fork");
  EXPECT_TRUE(exists(done));
}

}  // namespace
