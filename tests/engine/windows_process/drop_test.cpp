// Files dropped on the Process window and handed over by a second start.
#include "procwin_fixture.h"

#include <unistd.h>

#include "platform/toolbox/macerrors.h"
#include "shell/app.h"

namespace {

using names = std::vector<std::string>;

// Folders l1/l2/... `levels` deep below `top`, each holding f<level>.mov.
void nest(const std::string& top, int levels) {
  std::string deep = top;
  for (int level = 1; level <= levels; ++level) {
    deep += "/l" + std::to_string(level);
    ASSERT_EQ(test_env::run("mkdir -p " + test_env::shell_quote(deep)), 0);
    test_env::write_file(deep + "/f" + std::to_string(level) + ".mov", "x");
  }
}

class ProcessDrop : public ProcessWindow {
 protected:
  HWND native() { return GetPortNativeWindow(win_process_window()); }
  void drop(const names& paths) {
    DropFilesOn(native(), paths);
    test_pump();
  }
};

TEST_F(ProcessDrop, ANestedFolderGivesItsVisibleFilesSixLevelsDownInNameOrder) {
  std::string top = folder_.scratch() + "/drop";
  nest(top, 7);
  test_env::write_file(top + "/b.mov", "x");
  test_env::write_file(top + "/a.mov", "x");
  test_env::write_file(top + "/.hidden.mov", "x");
  test_env::write_file(top + "/a.mov.#res", "");
  g_procwin.sort_column = 2;
  drop({top});
  // Levels 1 to 6 below the dropped folder; level 7 lies too deep.
  EXPECT_EQ(leaves(), (names{"a.mov", "b.mov", "f1.mov", "f2.mov", "f3.mov", "f4.mov", "f5.mov"}));
  EXPECT_EQ(selected().size(), 7u);
}

TEST_F(ProcessDrop, FilesAreAddedInDropOrderSelectedThenSorted) {
  std::string c = source("c.mov"), a = source("a.mov"), b = source("b.mov");
  select_only({});
  drop({c, a, b});
  EXPECT_EQ(leaves(), (names{"a.mov", "b.mov", "c.mov"}));
  EXPECT_EQ(selected(), (std::vector<SInt16>{0, 1, 2}));
  // A later drop clears the earlier selection first.
  drop({source("d.mov")});
  EXPECT_EQ(selected(), (std::vector<SInt16>{3}));
  // Whatever a drop names is added, a batch file too.
  std::string batch = folder_.scratch() + "/Another Batch";
  test_env::write_file(batch, "");
  drop({batch});
  EXPECT_EQ(g_batch.count, 5);
}

TEST_F(ProcessDrop, ShortcutsAreFollowedOnlyByTheirExtension) {
  std::string movie = source("real.mov");
  std::string lnk = folder_.scratch() + "/movie.lnk";
  std::string upper = folder_.scratch() + "/other.LNK";
  std::string mixed = folder_.scratch() + "/mixed.Lnk";
  std::string inside = folder_.scratch() + "/clip.lnk.mov";
  ASSERT_EQ(symlink(movie.c_str(), lnk.c_str()), 0);
  ASSERT_EQ(symlink(movie.c_str(), upper.c_str()), 0);
  ASSERT_EQ(symlink(movie.c_str(), mixed.c_str()), 0);
  ASSERT_EQ(symlink(movie.c_str(), inside.c_str()), 0);
  std::string broken = folder_.scratch() + "/gone.lnk";
  ASSERT_EQ(symlink((folder_.scratch() + "/nothing.mov").c_str(), broken.c_str()), 0);
  for (const std::string& p : {lnk, upper, mixed, inside}) ASSERT_EQ(win_process_add_dropped(p.c_str()), noErr) << p;
  EXPECT_EQ(fspath_leaf(entry(0).file_name()), "real.mov");
  EXPECT_EQ(fspath_leaf(entry(1).file_name()), "real.mov");
  EXPECT_EQ(fspath_leaf(entry(2).file_name()), "mixed.Lnk");
  EXPECT_EQ(fspath_leaf(entry(3).file_name()), "clip.lnk.mov");
  // An unresolvable shortcut is the shortcut file itself (which then cannot be
  // made an item, its target being gone).
  win_process_add_dropped(broken.c_str());
  EXPECT_EQ(win_process_add_dropped(""), noErr);
  EXPECT_EQ(g_batch.count, 4);
}

TEST_F(ProcessDrop, APathTooLongForAFileSpecificationIsRefusedByName) {
  // Just over the limit, and far over it (past what a short drop buffer holds).
  for (size_t length : {260u, 1500u}) {
    std::string dir = folder_.scratch();
    while (dir.size() < length) dir += "/a_rather_long_folder_name";
    ASSERT_EQ(test_env::run("mkdir -p " + test_env::shell_quote(dir)), 0);
    std::string path = dir + "/clip.mov";
    test_env::write_file(path, "x");
    reports().clear();
    EXPECT_EQ(win_process_add_dropped(path.c_str()), bdNamErr);
    drop({path});
    EXPECT_EQ(g_batch.count, 0);
    ASSERT_EQ(reports().size(), 2u) << length;
    EXPECT_NE(reports().back().find("longer than 255 bytes"), std::string::npos) << reports().back();
    EXPECT_NE(reports().back().find("clip.mov"), std::string::npos) << reports().back();
  }
}

TEST_F(ProcessDrop, ASecondStartHandsItsFilesOver) {
  // The hand-over queue is read by the window's event; a path arrives whole.
  std::string a = source("first.mov");
  winshell_process_event(10, 0, 0, 0);
  EXPECT_EQ(g_batch.count, 0);
  ASSERT_EQ(win_process_add_dropped(a.c_str()), noErr);
  EXPECT_EQ(leaves(), (names{"first.mov"}));
  EXPECT_EQ(selected(), (std::vector<SInt16>{0}));
}

class ProcessDragManager : public ProcessWindow {
 protected:
  void typed(const std::string& path, OSType type) {
    test_env::write_file(path, "x");
    FSSpec spec = spec_of(path);
    FInfo info{};
    ASSERT_EQ(FSpGetFInfo(&spec, &info), noErr);
    info.fdType = type;
    ASSERT_EQ(FSpSetFInfo(&spec, &info), noErr);
  }
};

TEST_F(ProcessDragManager, WithoutADragManagerNoHandlersAreInstalled) {
  EXPECT_FALSE(win_process_drag_installed());
  for (SInt16 message : {1, 2, 3, 4, 5})
    EXPECT_EQ(win_process_drag_track(message, win_process_window(), nullptr, nullptr), noErr);
}

// The drag manager's folder walk filters by type, unlike the native drop.
TEST_F(ProcessDragManager, AFolderGivesItsAcceptableFilesSixLevelsDown) {
  std::string top = folder_.scratch() + "/dragged";
  nest(top, 7);
  test_env::write_file(top + "/b.mov", "x");
  test_env::write_file(top + "/.hidden.mov", "x");
  typed(top + "/A Batch", FOUR_CC("BtCH"));
  typed(top + "/A Setting", FOUR_CC("Sett"));
  typed(top + "/l1/A Program", FOUR_CC("APPL"));
  add({source("a.mov")});
  g_procwin.sort_column = 2;
  FSSpec folder = spec_of(top);
  win_process_add_folder(&folder);
  // The folder itself is level 1: files five folders further down are the deepest.
  EXPECT_EQ(leaves(), (names{"a.mov", "b.mov", "f1.mov", "f2.mov", "f3.mov", "f4.mov", "f5.mov"}));
  // The earlier selection stays; the folder's files join it.
  EXPECT_EQ(selected().size(), 7u);
  for (SInt16 n = 0; n < g_batch.count; ++n) EXPECT_EQ(entry(n).status(), kStatusNoSetting);
}

}  // namespace
