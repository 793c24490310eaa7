/*
 * Checks the tree controls that show settings as leaves with check marks inside folders, using
 * real windows. One frame window serves the whole suite, and each test gets a new Settings window
 * with an empty tree in it. Tests insert items by hand or fill the tree from a folder on disk,
 * then act on it by cell number, click, key or name and read the state images back. Image 1 is an
 * unchecked leaf, 2 a checked one and 0 a folder. Callbacks and keys are recorded in globals that
 * SetUp resets, and the message queue is pumped after steps that change windows.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/win32.h"
#include "platform/win32/win32_internal.h"
#include "shell/winlayer/tree.h"
#include "shell/winlayer/winshell.h"
#include "support/qt_app.h"
#include "support/test_env.h"

namespace {

// Counts the tree's reports of a changed mark. It is a global so that the plain function handed to
// the tree can reach it.
int g_callbacks = 0;
void count_callback() { ++g_callbacks; }

std::vector<intptr_t> g_keys;
// Keeps only the key, which is the second of the three arguments.
void record_key(intptr_t, intptr_t key, intptr_t) { g_keys.push_back(key); }

void no_update() {}
void no_close() {}

class SettingsTree : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test_qt_app();
    // The check-mark icons come from the application's resource file.
    ASSERT_GT(test_open_app_resources(), 0);
    winshell_clear(nullptr);
    ASSERT_EQ(winshell_create_frame(SW_SHOWNORMAL, 0, 0, 900, 700, "Brixel"), 1);
  }
  void SetUp() override {
    g_callbacks = 0;
    g_keys.clear();
    owner_ = winshell_create_child(no_update, no_close, 400, 400, "Settings", kSlotSettings, 1);
    ASSERT_NE(owner_, nullptr);
    ASSERT_EQ(tree_settings_create(10, 310, 10, 210, count_callback), 0);
    tree_ = winshell_settings_tree_hwnd();
    ASSERT_NE(tree_, nullptr);
    test_pump();
  }
  void TearDown() override {
    // The handler set by one test would otherwise stay in place for the next, so it is taken out
    // before the window goes.
    winshell_set_settings_handler(2, nullptr);
    DestroyWindow(owner_);
    test_pump();
  }

  // Appends at the end of the parent's children, so the order of the calls is the order of the
  // walk and fixes the cell numbers. Image 1 makes an unchecked leaf, and folders pass 0. The
  // macro moves the image number into bits 12 to 15 of the state, so 2 becomes 0x2000.
  HTREEITEM add(HTREEITEM parent, const char* text, int image = 1) {
    TVINSERTSTRUCTA ins{};
    ins.hParent = parent;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_STATE;
    ins.item.pszText = const_cast<char*>(text);
    ins.item.stateMask = TVIS_STATEIMAGEMASK;
    ins.item.state = INDEXTOSTATEIMAGEMASK(image);
    return TreeView_InsertItem(tree_, &ins);
  }

  // Leaf A, folder F (leaves C1, C2), leaf B: cells A 0, C1 1, C2 2, B 4.
  void make_example() {
    a_ = add(TVI_ROOT, "A");
    f_ = add(TVI_ROOT, "F", 0);
    c1_ = add(f_, "C1");
    c2_ = add(f_, "C2");
    b_ = add(TVI_ROOT, "B");
    // The children of a closed folder have no visible row, and click() needs the row's rectangle.
    TreeView_Expand(tree_, f_, 1);
    test_pump();
  }

  int image(HTREEITEM item) {
    TVITEMA it{};
    it.mask = TVIF_HANDLE | TVIF_STATE;
    it.hItem = item;
    // Limits the answer to the state image bits, leaving out others such as selected or expanded.
    it.stateMask = TVIS_STATEIMAGEMASK;
    EXPECT_TRUE(TreeView_GetItem(tree_, &it));
    return STATEIMAGEINDEX(it.state);
  }
  // The state images of A, C1, C2 and B.
  std::vector<int> marks() { return {image(a_), image(c1_), image(c2_), image(b_)}; }

  std::string text(HTREEITEM item) {
    char buf[300] = {};
    TVITEMA it{};
    it.mask = TVIF_HANDLE | TVIF_TEXT;
    it.hItem = item;
    it.pszText = buf;
    it.cchTextMax = sizeof buf;
    EXPECT_TRUE(TreeView_GetItem(tree_, &it));
    return buf;
  }

  void click(HTREEITEM item, bool shift = false, bool ctrl = false) {
    RECT r{};
    ASSERT_TRUE(TreeView_GetItemRect(tree_, item, &r));
    // Aims at the middle of the row's height, 30 pixels in from its left edge. A row from 20 to 36
    // is hit at 28.
    TreeView_UserClick(tree_, POINT{r.left + 30, (r.top + r.bottom) / 2}, shift, ctrl);
    test_pump();
  }

  HWND owner_ = nullptr;
  HWND tree_ = nullptr;
  HTREEITEM a_{}, f_{}, c1_{}, c2_{}, b_{};
};

// Leaves are numbered in walk order, and a folder's children go on from the number reached before
// it. One number is passed over after the last child: C2 is 2, nothing is 3 and B is 4.
TEST_F(SettingsTree, CellsAreNumberedByTheWalk) {
  make_example();
  struct {
    SInt16 cell;
    const char* text;  // null: no leaf has that number
  } cases[] = {{0, "A"}, {1, "C1"}, {2, "C2"}, {3, nullptr}, {4, "B"}, {5, nullptr}};
  for (const auto& c : cases) {
    char buf[32];
    // A number without a leaf must leave the buffer alone, which the preset text makes visible.
    std::strcpy(buf, "untouched");
    tree_settings_LGetCell(buf, sizeof buf, c.cell);
    EXPECT_STREQ(buf, c.text ? c.text : "untouched") << "cell " << c.cell;
  }
  // LNextCell: some leaf numbered higher.
  EXPECT_TRUE(tree_settings_LNextCell(2));
  // B, numbered 4, lies above 3, although 3 itself belongs to no leaf.
  EXPECT_TRUE(tree_settings_LNextCell(3));
  EXPECT_FALSE(tree_settings_LNextCell(4));
}

TEST_F(SettingsTree, ListStyleSelectionSkipsFoldersAndGaps) {
  make_example();
  tree_settings_LSetSelect(true, 4);
  EXPECT_EQ(marks(), (std::vector<int>{1, 1, 1, 2}));
  // With `next` true the search includes the given cell and goes upward, so 3 finds B at 4. From 5
  // nothing is found, and `cell` keeps its value.
  SInt16 cell = 3;
  EXPECT_TRUE(tree_settings_LGetSelect(true, &cell));
  EXPECT_EQ(cell, 4);
  cell = 5;
  EXPECT_FALSE(tree_settings_LGetSelect(true, &cell));
  EXPECT_EQ(cell, 5);

  // No leaf is numbered 3; the folder's number is its first child's.
  tree_settings_LSetSelect(true, 3);
  EXPECT_EQ(marks(), (std::vector<int>{1, 1, 1, 2}));
  EXPECT_EQ(image(f_), 0);
  // Setting a mark by number leaves the others, so C1 joins B.
  tree_settings_LSetSelect(true, 1);
  EXPECT_EQ(marks(), (std::vector<int>{1, 2, 1, 2}));
  EXPECT_EQ(image(f_), 0);

  // Without `next` the search starts at cell 0.
  cell = 4;
  EXPECT_TRUE(tree_settings_LGetSelect(false, &cell));
  EXPECT_EQ(cell, 1);
  tree_settings_LSetSelect(false, 4);
  EXPECT_EQ(marks(), (std::vector<int>{1, 2, 1, 1}));
}

TEST_F(SettingsTree, ALeafWithoutStateImageCountsAsChecked) {
  a_ = add(TVI_ROOT, "A", 0);
  b_ = add(TVI_ROOT, "B", 1);
  // A has image 0 and not 2, yet the search stops at it, at cell 0.
  SInt16 cell = 0;
  EXPECT_TRUE(tree_settings_LGetSelect(true, &cell));
  EXPECT_EQ(cell, 0);
}

TEST_F(SettingsTree, CellTextIsCutToTheRoomGiven) {
  add(TVI_ROOT, "Long setting name");
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  // Room for 5 bytes means 4 characters and the terminator, so "Long" ends in buf[4] and buf[5] is
  // not touched.
  tree_settings_LGetCell(buf, 5, 0);
  EXPECT_STREQ(buf, "Long");
  EXPECT_EQ(buf[5], 'x');
}

TEST_F(SettingsTree, ClicksSetTheCheckMarks) {
  make_example();
  click(f_);  // a folder: nothing
  EXPECT_EQ(marks(), (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(g_callbacks, 0);

  // Marks set by code do not run the callback: the count is still 1 after the click that follows.
  tree_settings_LSetSelect(true, 0);
  // A plain click on another leaf checks it and clears the remaining marks, here the one on A.
  click(c1_);  // the only checked leaf
  EXPECT_EQ(marks(), (std::vector<int>{1, 2, 1, 1}));
  EXPECT_EQ(TreeView_GetSelection(tree_), c1_);
  EXPECT_EQ(g_callbacks, 1);

  click(b_, true);  // Shift adds
  EXPECT_EQ(marks(), (std::vector<int>{1, 2, 1, 2}));
  EXPECT_EQ(g_callbacks, 2);

  // Ctrl changes only the clicked leaf, so C1 loses its mark while B keeps its own.
  click(c1_, false, true);  // Ctrl toggles
  EXPECT_EQ(marks(), (std::vector<int>{1, 1, 1, 2}));
  click(a_, false, true);
  EXPECT_EQ(marks(), (std::vector<int>{2, 1, 1, 2}));
  EXPECT_EQ(g_callbacks, 4);

  click(a_);  // already the caret item: the selection does not change
  EXPECT_EQ(marks(), (std::vector<int>{2, 1, 1, 2}));
  EXPECT_EQ(g_callbacks, 4);
}

TEST_F(SettingsTree, SpaceTogglesTheCaretLeafAndCtrlKeysGoToTheWindow) {
  make_example();
  ASSERT_EQ(winshell_set_settings_handler(2, record_key), 1);
  // Selecting by code sets no mark and runs no callback. If it did, the first Space would clear C2
  // instead of checking it, and the count below would be more than 2.
  TreeView_SelectItem(tree_, c2_);
  win32_control_key(tree_, VK_SPACE, ' ', false, false);
  EXPECT_EQ(marks(), (std::vector<int>{1, 1, 2, 1}));
  win32_control_key(tree_, VK_SPACE, ' ', false, false);
  EXPECT_EQ(marks(), (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(g_callbacks, 2);

  TreeView_SelectItem(tree_, f_);  // a folder: no mark
  win32_control_key(tree_, VK_SPACE, ' ', false, false);
  EXPECT_EQ(image(f_), 0);
  EXPECT_EQ(g_callbacks, 2);

  // Only the key with Ctrl held reaches the handler, so one of these two calls is recorded.
  win32_control_key(tree_, 'K', 0, false, true);
  win32_control_key(tree_, 'K', 0, false, false);
  EXPECT_EQ(g_keys, (std::vector<intptr_t>{'K'}));
}

TEST_F(SettingsTree, NameWalks) {
  make_example();
  char buf[256];
  std::strcpy(buf, "untouched");
  // The result is 1 whether or not a leaf is checked. A caller who needs to know must preset the
  // buffer, because it stays as it was when there is no mark.
  EXPECT_EQ(tree_settings_get_checked_name(buf), 1);
  EXPECT_STREQ(buf, "untouched");

  tree_settings_select_named("C2");
  EXPECT_EQ(marks(), (std::vector<int>{1, 1, 2, 1}));
  EXPECT_EQ(TreeView_GetSelection(tree_), c2_);
  tree_settings_select_named("F");  // a folder is no setting
  EXPECT_EQ(image(f_), 0);
  tree_settings_select_named("B");  // other marks stay
  EXPECT_EQ(marks(), (std::vector<int>{1, 1, 2, 2}));
  // C2 and B are both checked now, and the first in walk order gives the name.
  EXPECT_EQ(tree_settings_get_checked_name(buf), 1);
  EXPECT_STREQ(buf, "C2");

  tree_settings_rename_item("C2", "Renamed");
  EXPECT_EQ(text(c2_), "Renamed");
  // A name that no item has changes nothing.
  tree_settings_rename_item("Missing", "X");
  EXPECT_EQ(text(a_), "A");
  EXPECT_EQ(text(b_), "B");
}

TEST_F(SettingsTree, CheckedNameLongerThanTheBufferIsCut) {
  // Four characters more than fit. The function writes up to 255 characters and a terminator
  // without being told a size, so callers must give it 256 bytes. buf[256] is the first byte
  // beyond that.
  std::string name(259, 'n');
  add(TVI_ROOT, name.c_str(), 2);
  char buf[300];
  std::memset(buf, 'x', sizeof buf);
  tree_settings_get_checked_name(buf);
  EXPECT_EQ(std::strlen(buf), 255u);
  EXPECT_EQ(buf[256], 'x');
}

TEST_F(SettingsTree, CreationKeepsOneTreeAndTakesTheNewCallback) {
  int before = g_callbacks;
  // A second creation returns 0 like the first and keeps the existing control, but its callback
  // replaces the old one. Null is allowed: clicks still set marks and nothing is called.
  EXPECT_EQ(tree_settings_create(0, 100, 0, 100, nullptr), 0);
  EXPECT_EQ(winshell_settings_tree_hwnd(), tree_);
  make_example();
  click(c1_);
  EXPECT_EQ(marks(), (std::vector<int>{1, 2, 1, 1}));
  EXPECT_EQ(g_callbacks, before);  // no callback now

  // The wizard window does not exist: 1, and its operations do nothing.
  EXPECT_EQ(tree_wizard_create(0, 100, 0, 100, count_callback), 1);
  EXPECT_EQ(tree_wizard_fill("/"), 0);
  SInt16 cell = 0;
  EXPECT_FALSE(tree_wizard_LGetSelect(true, &cell));
  tree_wizard_destroy();
}

TEST_F(SettingsTree, MovingAndTheWizardsOwnTree) {
  // The order is top, bottom, left, right: 120 - 20 gives the height of 100, and 180 - 30 the
  // width of 150.
  tree_settings_move(20, 120, 30, 180);
  RECT r{};
  GetClientRect(tree_, &r);
  EXPECT_EQ(r.right - r.left, 150);
  EXPECT_EQ(r.bottom - r.top, 100);

  HWND wizard = winshell_create_child(no_update, no_close, 300, 300, "Wizard", kSlotWizard, 1);
  ASSERT_NE(wizard, nullptr);
  ASSERT_EQ(tree_wizard_create(0, 200, 0, 200, count_callback), 0);
  // The wizard window keeps the handle of its tree in its own window data, from where the test
  // fetches it.
  HWND wtree = reinterpret_cast<HWND>(GetWindowLongPtrA(wizard, kWindowDataTree));
  ASSERT_NE(wtree, nullptr);
  ASSERT_NE(wtree, tree_);
  test_env::ProgramFolder home;
  std::string root = home.scratch() + "/Brixel Settings";
  ASSERT_EQ(test_env::run("mkdir -p '" + root + "'"), 0);
  test_env::write_file(root + "/Modem", "x");
  test_env::write_file(root + "/T1", "x");
  EXPECT_EQ(tree_wizard_fill((root + "/*.*").c_str()), 1);
  EXPECT_EQ(TreeView_GetRoot(tree_), nullptr);  // the other tree is left alone
  TVITEMA it{};
  it.mask = TVIF_HANDLE | TVIF_STATE;
  // The second root item is T1, as the names come in alphabetical order. Its mark is set directly
  // in the control, and the search must then report cell 1.
  it.hItem = TreeView_GetNextSibling(wtree, TreeView_GetRoot(wtree));
  it.stateMask = TVIS_STATEIMAGEMASK;
  it.state = INDEXTOSTATEIMAGEMASK(2);
  ASSERT_TRUE(TreeView_SetItem(wtree, &it));
  SInt16 cell = 0;
  EXPECT_TRUE(tree_wizard_LGetSelect(true, &cell));
  EXPECT_EQ(cell, 1);
  char buf[256] = "";
  tree_wizard_LGetCell(buf, sizeof buf, cell);
  EXPECT_STREQ(buf, "T1");

  tree_wizard_destroy();
  // The window data is cleared by the call itself. Later wizard calls then find no tree and answer
  // false.
  EXPECT_EQ(GetWindowLongPtrA(wizard, kWindowDataTree), 0);
  test_pump();
  EXPECT_FALSE(IsWindow(wtree));
  EXPECT_FALSE(tree_wizard_LGetSelect(false, &cell));
  DestroyWindow(wizard);
  test_pump();
}

TEST_F(SettingsTree, FillsFromTheSettingsFolder) {
  test_env::ProgramFolder home;
  std::string root = home.scratch() + "/Brixel Settings";
  ASSERT_EQ(test_env::run("mkdir -p '" + root + "/Web/Deep' '" + root + "/Empty'"), 0);
  // The hidden file and the ".#res" file must not show up in the tree, so only three items are
  // expected at the root.
  for (const char* f : {"/Alpha", "/Zulu", "/.hidden", "/Alpha.#res", "/Web/Stream 56k", "/Web/Deep/Tiny"})
    test_env::write_file(root + f, "x");

  EXPECT_EQ(tree_settings_fill((root + "/*.*").c_str()), 1);
  // Alpha, Web (folder: Deep (folder: Tiny), Stream 56k), Zulu; the empty folder
  // is left out, as it would pass for a setting.
  HTREEITEM alpha = TreeView_GetRoot(tree_);
  ASSERT_NE(alpha, nullptr);
  HTREEITEM web = TreeView_GetNextSibling(tree_, alpha);
  HTREEITEM zulu = TreeView_GetNextSibling(tree_, web);
  ASSERT_NE(zulu, nullptr);
  EXPECT_EQ(TreeView_GetNextSibling(tree_, zulu), nullptr);
  EXPECT_EQ(text(alpha), "Alpha");
  EXPECT_EQ(text(web), "Web");
  EXPECT_EQ(text(zulu), "Zulu");
  HTREEITEM deep = TreeView_GetChild(tree_, web);
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(text(deep), "Deep");
  HTREEITEM tiny = TreeView_GetChild(tree_, deep);
  ASSERT_NE(tiny, nullptr);
  EXPECT_EQ(text(tiny), "Tiny");
  HTREEITEM stream = TreeView_GetNextSibling(tree_, deep);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(text(stream), "Stream 56k");
  for (HTREEITEM leaf : {alpha, tiny, stream, zulu}) EXPECT_EQ(image(leaf), 1) << text(leaf);
  for (HTREEITEM folder : {web, deep}) EXPECT_EQ(image(folder), 0) << text(folder);

  // Refilling replaces the items; a missing folder leaves the tree empty.
  EXPECT_EQ(tree_settings_fill((root + "/*.*").c_str()), 1);
  EXPECT_EQ(text(TreeView_GetRoot(tree_)), "Alpha");
  // A missing folder also gives 1, so the result does not tell whether anything was found. The old
  // items are removed all the same.
  EXPECT_EQ(tree_settings_fill((root + "/Missing/*.*").c_str()), 1);
  EXPECT_EQ(TreeView_GetRoot(tree_), nullptr);
}

TEST_F(SettingsTree, StateImagesShowTheCheckMarks) {
  // Setting a list returns the one in use before, which is how the test gets hold of it. It has to
  // be put back, or the tree would draw no check marks.
  HIMAGELIST images = TreeView_SetImageList(tree_, nullptr, TVSIL_STATE);
  ASSERT_NE(images, nullptr);
  TreeView_SetImageList(tree_, images, TVSIL_STATE);
  ASSERT_EQ(ImageList_GetImageCount(images), 3);
  const QImage* unchecked = win32_image_list_image(images, 1);
  const QImage* checked = win32_image_list_image(images, 2);
  ASSERT_TRUE(unchecked && checked);
  // Image 0 holds the same picture as the unchecked box.
  EXPECT_EQ(*unchecked, *win32_image_list_image(images, 0));
  EXPECT_NE(*unchecked, *checked);
  // The box's corner is drawn in both; the mark only in the checked one.
  EXPECT_NE(unchecked->pixel(1, 1), qRgb(255, 255, 255));
  // This point lies on the stroke of the mark: white in the empty box, black in the checked one.
  EXPECT_EQ(unchecked->pixel(7, 10), qRgb(255, 255, 255));
  EXPECT_EQ(checked->pixel(7, 10), qRgb(0, 0, 0));

  make_example();
  tree_settings_select_named("C1");
  test_pump();
  // The picture is saved for people to look at and is not compared with anything.
  test_save_screenshot(owner_, test_artifact_path("settings_tree.png"));
}

}  // namespace
