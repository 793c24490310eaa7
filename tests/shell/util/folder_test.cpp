// Folders beside the program and folder walks.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/toolbox/files.h"
#include "platform/toolbox/macerrors.h"
#include "shell/report.h"
#include "shell/util/folder.h"
#include "shell/util/pstr.h"
#include "support/test_env.h"

namespace {

// Tests creating folders beside the program, walking folder trees and making folders by name or
// spec. Message boxes are diverted through report hooks into a list, reached by this pointer
// because the hook has no user argument. The walk tests build one small tree, run
// folder_walk_fsspec with a callback and compare what the callback recorded. Hooks and pointer are
// set up and taken down around each test.
std::vector<std::string>* g_boxes = nullptr;

class Folders : public ::testing::Test {
 protected:
  void SetUp() override {
    g_boxes = &boxes_;
    report_hooks h{};
    h.message_box = [](const char* text, const char*) { g_boxes->push_back(text); };
    h.beep = [](SInt16) {};
    report_set_hooks(&h);
  }
  void TearDown() override {
    // The hooks go before the pointer is cleared, so a message can't reach the lambda while
    // g_boxes is null.
    report_set_hooks(nullptr);
    g_boxes = nullptr;
  }
  static std::string path(const FSSpec& s) {
    char out[256];
    pstr_get(s.name, out);
    return out;
  }
  std::string p(const std::string& rel) { return folder_.scratch() + "/" + rel; }
  void make_tree() {
    // Parents come before children because mkdir makes one level at a time. The dot file and the
    // ".#res" file are there to be skipped by the walk.
    for (const char* d : {"top", "top/sub", "top/sub/deeper", "top/other"})
      ASSERT_EQ(mkdir(p(d).c_str(), 0777), 0);
    for (const char* f : {"top/a.mov", "top/sub/b.mov", "top/sub/deeper/c.mov", "top/.hidden",
                          "top/a.mov.#res"})
      test_env::write_file(p(f), "x");
  }
  FSSpec spec(const std::string& path) {
    FSSpec s{};
    NativePathNameToFSSpec(path.c_str(), &s, 0);
    return s;
  }

  test_env::ProgramFolder folder_;
  std::vector<std::string> boxes_;
};

TEST_F(Folders, FindOrCreateBesideTheProgram) {
  FSSpec first{}, second{};
  // Success has two codes: kFolderCreated when the folder was made now, noErr when it already
  // stood there. A caller testing for noErr alone would take the first as an error.
  EXPECT_EQ(folder_find_or_create("Brixel Settings", &first), kFolderCreated);
  EXPECT_TRUE(test_env::exists(folder_.program() + "/Brixel Settings"));
  EXPECT_EQ(folder_find_or_create("Brixel Settings", &second), noErr);
  EXPECT_EQ(path(first), folder_.program() + "/Brixel Settings");
  EXPECT_EQ(path(second), path(first));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(Folders, FindOrCreateReportsOnce) {
  // A plain file stands where the folder's parent should be.
  test_env::write_file(folder_.program() + "/blocked", "a file");
  FSSpec out{};
  // This code tells the caller that the user has already seen a message, so it must not show
  // another; exactly one box is expected.
  EXPECT_EQ(folder_find_or_create("blocked/Brixel Settings", &out), kErrAlreadyReported);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("blocked/Brixel Settings folder"), std::string::npos) << boxes_[0];
}

struct visit_log {
  std::vector<std::string> seen;
  // Zero means that the walk is never stopped; otherwise the callback raises abort once this many
  // entries are recorded.
  size_t abort_after = 0;
};

void record_entry(CInfoPBRec* entry, UInt8* abort, void* user) {
  auto* log = static_cast<visit_log*>(user);
  char path[256];
  pstr_get(entry->ioNamePtr, path);
  std::string s = path;
  // The added slash lets the expected lists tell folders from files.
  if (entry->ioFlAttrib & kioFlAttribDirMask) s += "/";
  log->seen.push_back(s);
  if (log->abort_after && log->seen.size() >= log->abort_after) *abort = 1;
}

TEST_F(Folders, WalkVisitsEveryVisibleEntry) {
  make_tree();
  FSSpec top = spec(p("top"));
  visit_log log;
  ASSERT_EQ(folder_walk_fsspec(&top, 0, record_entry, &log), noErr);
  std::vector<std::string> want = {p("top/a.mov"),         p("top/other/"),
                                   p("top/sub/"),          p("top/sub/b.mov"),
                                   p("top/sub/deeper/"),   p("top/sub/deeper/c.mov")};
  // Sorting both sides keeps this test independent of the order of the walk.
  std::sort(log.seen.begin(), log.seen.end());
  EXPECT_EQ(log.seen, want);
}

TEST_F(Folders, WalkDepthLimit) {
  make_tree();
  FSSpec top = spec(p("top"));
  struct row {
    UInt16 limit;
    size_t entries;
  } rows[] = {{1, 3}, {2, 5}, {3, 6}, {6, 6}};
  for (auto& r : rows) {
    visit_log log;
    ASSERT_EQ(folder_walk_fsspec(&top, r.limit, record_entry, &log), noErr);
    EXPECT_EQ(log.seen.size(), r.entries) << "limit " << r.limit;
  }
}

TEST_F(Folders, WalkAbortEndsAtOnce) {
  make_tree();
  FSSpec sub = spec(p("top/sub"));
  visit_log log;
  log.abort_after = 1;
  // An abort asked for by the callback is not an error: the walk still answers noErr.
  ASSERT_EQ(folder_walk_fsspec(&sub, 0, record_entry, &log), noErr);
  // The first entry is b.mov; the folder "deeper" after it is neither seen nor entered.
  ASSERT_EQ(log.seen.size(), 1u);
  EXPECT_EQ(log.seen[0], p("top/sub/b.mov"));

  FSSpec top = spec(p("top"));
  visit_log at_folder;
  at_folder.abort_after = 3;  // a.mov, other/, sub/ -> sub is not entered
  // The abort arrives while sub itself is being reported, so it must be checked before descending
  // or b.mov would be a fourth entry.
  ASSERT_EQ(folder_walk_fsspec(&top, 0, record_entry, &at_folder), noErr);
  EXPECT_EQ(at_folder.seen.size(), 3u);
}

TEST_F(Folders, WalkErrors) {
  make_tree();
  FSSpec top = spec(p("top")), file = spec(p("top/a.mov")), missing = spec(p("nothing"));
  visit_log log;
  // A missing callback, a file given as the root and a missing root have separate codes, and none
  // of them records an entry.
  EXPECT_EQ(folder_walk_fsspec(&top, 0, nullptr, &log), paramErr);
  EXPECT_EQ(folder_walk_fsspec(&file, 0, record_entry, &log), dirNFErr);
  EXPECT_EQ(folder_walk_fsspec(&missing, 0, record_entry, &log), fnfErr);
  EXPECT_TRUE(log.seen.empty());
}

TEST_F(Folders, WalkDoesNotLoopThroughLinks) {
  make_tree();
  // The link points back to the root of the walk, so following it without limit would visit the
  // same entries again and again. The test sets only an upper bound, leaving open whether the link
  // itself is reported.
  ASSERT_EQ(symlink(p("top").c_str(), p("top/sub/back").c_str()), 0);
  FSSpec top = spec(p("top"));
  visit_log log;
  ASSERT_EQ(folder_walk_fsspec(&top, 0, record_entry, &log), noErr);
  EXPECT_LT(log.seen.size(), 20u);
}

TEST_F(Folders, MatchCallbackFindsByNameOrPath) {
  make_tree();
  FSSpec top = spec(p("top"));
  Str255 wanted;
  pstr_set(wanted, "deeper");
  // A fresh match record is used for each search, while the wanted buffer is refilled, so an
  // earlier hit can't pass for a new one.
  folder_match m{};
  m.wanted = wanted;
  ASSERT_EQ(folder_walk_fsspec(&top, 6, folder_match_callback, &m), noErr);
  EXPECT_EQ(m.is_found, 1);
  EXPECT_EQ(path(m.found), p("top/sub/deeper"));
  // The found spec holds the full path in its name, with a parent id of 0.
  EXPECT_EQ(m.found.parID, 0);

  pstr_set(wanted, p("top/other").c_str());
  folder_match by_path{};
  by_path.wanted = wanted;
  folder_walk_fsspec(&top, 6, folder_match_callback, &by_path);
  EXPECT_EQ(path(by_path.found), p("top/other"));

  pstr_set(wanted, "a.mov");  // a file of that name is no match
  folder_match file{};
  file.wanted = wanted;
  folder_walk_fsspec(&top, 6, folder_match_callback, &file);
  // Matching considers folders only, so is_found stays 0 although a.mov is in the tree.
  EXPECT_EQ(file.is_found, 0);
}

TEST_F(Folders, CreateFolder) {
  Str255 name;
  pstr_set(name, p("made").c_str());
  SInt32 id = 1234;
  EXPECT_EQ(folder_create(0, 0, name, &id), noErr);  // FSMakeFSSpec answered file-not-found
  EXPECT_TRUE(test_env::exists(p("made")));
  // Creation reports through its return code; the id passed in keeps its value.
  EXPECT_EQ(id, 1234);
  EXPECT_EQ(folder_create(0, 0, name, &id), -1);  // it exists now
  FSSpec s = spec(p("made2"));
  EXPECT_EQ(folder_create_fsspec(&s, &id), noErr);
  EXPECT_TRUE(test_env::exists(p("made2")));
  FSSpec s3 = spec(p("made3"));
  EXPECT_EQ(folder_create_fsspec(&s3, smSystemScript, &id), noErr);
  EXPECT_TRUE(test_env::exists(p("made3")));

  // Both start with odd values to show which one is written: the volume is filled in, the
  // directory stays at 77.
  SInt16 vol = 99;
  SInt32 dir = 77;
  EXPECT_EQ(folder_find(0, FOUR_CC("temp"), true, &vol, &dir), noErr);
  EXPECT_EQ(vol, kFilesVolume);
  EXPECT_EQ(dir, 77);
}

}  // namespace
