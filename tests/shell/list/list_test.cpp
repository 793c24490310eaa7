// The Process list: the native list view inside the Process window, its rows as the
// list module draws them (pixels read back), and the clicks, keys and menus that
// reach the Process window through it.
#include "engine/windows_process/procwin_fixture.h"

#include <QAbstractScrollArea>
#include <QHeaderView>
#include <QScrollBar>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QApplication>


#include "platform/toolbox/memory.h"
#include "shell/winlayer/list.h"

namespace {

// Reaches the list in two ways. draw calls the module's row drawing directly and gives back the
// pixels, whatever the window shows; clicks and keys go through the native view, and their effects
// are looked at after test_pump. Columns are numbered from 0: priority or icon, name, setting and
// status.
class ProcessList : public ProcessWindow {
 protected:
  // Asked for anew at each use, because reopen_with_widths makes a new window and a kept handle
  // would then be stale.
  HWND list() { return list_view_hwnd(); }

  int width(int column) { return ListView_GetColumnWidth(list(), column); }
  int total_width() { return width(0) + width(1) + width(2) + width(3); }

  // The value stored with the row, which draw has to hand over as a real draw message would.
  LPARAM param(SInt16 row) {
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    EXPECT_TRUE(ListView_GetItem(list(), &item));
    return item.lParam;
  }

  // The row as the list module draws it into a surface of the row's size.
  QImage draw(SInt16 row, bool selected, int height = 18) {
    QImage img(total_width() + 4, height, QImage::Format_RGB32);
    img.fill(Qt::black);
    HDC dc = win32_dc_for_image(&img);
    // Filled as the list's owner-draw message would be. Whether the row counts as selected comes
    // from the flag given here, so a test can draw one row both ways without touching the
    // selection.
    DRAWITEMSTRUCT di{ODT_LISTVIEW, kProcessListId, UINT(row), ODA_DRAWENTIRE,
                      selected ? UINT(ODS_SELECTED) : 0u, list(), dc,
                      RECT{0, 0, total_width(), height}, uintptr_t(param(row))};
    list_draw_row(&di);
    // The context draws into img, so it is disposed of before the image leaves this function.
    win32_dc_dispose(dc);
    return img;
  }

  static int count_color(const QImage& img, QRect area, QRgb color) {
    int n = 0;
    // Cut to the image first, so an area that runs past the edge reads no pixel outside. The mask
    // below drops the alpha byte, which would make equal colours differ.
    area &= img.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) n += (img.pixel(x, y) & 0xffffff) == (color & 0xffffff);
    return n;
  }

  // One pixel is left out at each side, so ink on the column's edges does not count as text.
  QRect status_cell(int height) { return QRect(width(0) + width(1) + width(2) + 1, 0, width(3) - 2, height); }

  // The middle of a row, in the list's client coordinates.
  POINT row_point(SInt16 row, int column) {
    RECT r{};
    EXPECT_TRUE(ListView_GetItemRect(list(), row, &r));
    // The left edge is the sum of the widths before the column, which is right only while the list
    // is not scrolled sideways.
    int x = 0;
    for (int c = 0; c < column; ++c) x += width(c);
    return POINT{x + width(column) / 2, (r.top + r.bottom) / 2};
  }

  // A click on a column's header, as the mouse makes it.
  void click_header(int column) {
    QWidget* host = win32_client_widget(list());
    // The header is a widget of its own inside the list. Qt reports a header click at the release,
    // so both events are sent, and to the viewport, which is the part that takes the mouse.
    auto* header = host ? host->findChild<QHeaderView*>() : nullptr;
    ASSERT_NE(header, nullptr);
    QPointF at(header->sectionViewportPosition(column) + 4, header->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, header->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, header->viewport()->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &release);
    test_pump();
  }

  // The widths are read when the window is made, so the old window goes first, then the
  // preferences are set, and win_process_init comes last. A failed assertion leaves only this
  // helper, not the test that called it.
  void reopen_with_widths(int16_t w0, int16_t w1, int16_t w2, int16_t w3) {
    win_process_dispose(win_process_window());
    test_pump();
    int16_t w[4] = {w0, w1, w2, w3};
    std::copy(w, w + 4, g_prefs.process_columns);
    win_process_init();
    ASSERT_NE(list(), nullptr);
  }
};

TEST_F(ProcessList, ColumnWidthsFromThePreferences) {
  const struct {
    int16_t given[4];
    int expected[4];
  } cases[] = {
      {{5, 5, 5, 5}, {55, 215, 85, 60}},       // less than 30 in all: the defaults
      {{9, 9, 9, 2}, {55, 215, 85, 60}},
      {{10, 10, 10, 10}, {10, 10, 10, 10}},
      {{40, 120, 90, 70}, {40, 120, 90, 70}},
  };
  // The sums decide: 9 + 9 + 9 + 2 = 29 is just below 30 and gives the defaults, while four times
  // 10 is 40 and is kept, narrow as the columns are.
  for (const auto& c : cases) {
    reopen_with_widths(c.given[0], c.given[1], c.given[2], c.given[3]);
    for (int col = 0; col < 4; ++col) EXPECT_EQ(width(col), c.expected[col]) << c.given[3] << " col " << col;
  }
}

TEST_F(ProcessList, AColumnDraggedNarrowerThan8ComesBackAs8AndIsStored) {
  add({source("a.mov")});
  test_pump();
  ListView_UserResizeColumn(list(), 1, 3);
  ListView_UserResizeColumn(list(), 3, 0);
  // The drag itself may go down to 3. The correction to 8 comes later, as the list is painted,
  // hence the forced repaint and the wait; column 3, dragged to 0, is put right along with it.
  ASSERT_EQ(width(1), 3);
  InvalidateRect(list(), nullptr, 0);
  test_env::wait_for([&] {
    test_pump();
    return width(1) == 8;
  }, 5);
  EXPECT_EQ(width(1), 8);
  EXPECT_EQ(width(3), 8);
  list_report_column_widths();  // as before the preferences are written
  EXPECT_EQ(g_prefs.process_columns[1], 8);
  EXPECT_EQ(g_prefs.process_columns[3], 8);
  EXPECT_EQ(g_prefs.process_columns[0], width(0));
}

TEST_F(ProcessList, StatusColoursByDisplayCodeExceptInSelectedRows) {
  add({source("a.mov")});
  const struct {
    SInt32 code;
    QRgb color;
  } cases[] = {
      {205, qRgb(128, 0, 0)},   {341, qRgb(0, 128, 0)},   {409, qRgb(0, 0, 128)},
      {273, qRgb(41, 204, 239)}, {137, qRgb(228, 52, 202)}, {69, qRgb(241, 252, 29)},
      {33, qRgb(10, 36, 106)},  // black: the system highlight colour
  };
  for (const auto& c : cases) {
    // One row is rewritten with each code and drawn twice. Plain, the status must have the code's
    // colour; selected, it must be white and show nothing of that colour.
    list_update_row(0, 0, 5, "a.mov*Movie", "Web", "Status Text", c.code);
    QImage plain = draw(0, false);
    // More than three pixels of the exact colour are taken as text, so a stray pixel is not
    // enough.
    EXPECT_GT(count_color(plain, status_cell(18), c.color), 3) << c.code;
    QImage selected = draw(0, true);
    if (c.code != 33)  // the selected row's background is that colour
      EXPECT_EQ(count_color(selected, status_cell(18), c.color), 0) << c.code;
    EXPECT_GT(count_color(selected, status_cell(18), qRgb(255, 255, 255)), 3) << c.code;
  }
  // An unknown code keeps the row's text colour (the highlight colour).
  list_update_row(0, 0, 5, "a.mov", "Web", "Status Text", 1234);
  EXPECT_GT(count_color(draw(0, false), status_cell(18), qRgb(10, 36, 106)), 3);
  // The name and the setting are never coloured by the code.
  list_update_row(0, 0, 5, "a.mov", "Web", "Status Text", 205);
  QRect name_and_setting(0, 0, width(0) + width(1) + width(2), 18);
  EXPECT_EQ(count_color(draw(0, false), name_and_setting, qRgb(128, 0, 0)), 0);
}

TEST_F(ProcessList, TheSecondPartOfANameShowsOnlyInIconMode) {
  add({source("a.mov")});
  QRect name_cell(width(0) + 1, 0, width(1) - 2, 38);
  // Counts pixels in the colour of plain text from y down to the bottom of the name cell. The row
  // is drawn 38 high so that a second line has room.
  auto ink_below = [&](const QImage& img, int y) {
    return count_color(img, QRect(name_cell.left(), y, name_cell.width(), 38 - y), qRgb(10, 36, 106));
  };
  list_update_row(0, 0, 5, "clip.mov*QuickTime Movie", "Web", "Ready", 33);
  QImage both = draw(0, false, 38);
  list_update_row(0, 0, 5, "clip.mov", "Web", "Ready", 33);
  QImage first_only = draw(0, false, 38);
  // The star parts the two halves of a name. In this mode the cell must come out the same, pixel
  // for pixel, as for the first half alone.
  EXPECT_EQ(both.copy(name_cell), first_only.copy(name_cell)) << "priority mode shows the first part alone";

  // 1 switches the list to icon mode, and the 0 at the end of the test switches it back.
  list_make_image_lists(1);
  list_update_row(0, 0, 5, "clip.mov*QuickTime Movie", "Web", "Ready", 33);
  both = draw(0, false, 38);
  list_update_row(0, 0, 5, "clip.mov", "Web", "Ready", 33);
  first_only = draw(0, false, 38);
  int line = 16;  // below the first line of text
  // The first line of text ends above 16, so ink below it can only be the second half of the name.
  EXPECT_GT(ink_below(both, line), 3);
  EXPECT_EQ(ink_below(first_only, line), 0);
  list_make_image_lists(0);
}

TEST_F(ProcessList, EmptySettingShowsDashesAndPriorityModeShowsThePriority) {
  add({source("a.mov")});
  QRect setting_cell(width(0) + width(1) + 1, 0, width(2) - 2, 18);
  QRect priority_cell(0, 0, width(0), 18);
  list_update_row(0, 0, 7, "a.mov", "", "Ready", 33);
  QImage dashes = draw(0, false);
  list_update_row(0, 0, 7, "a.mov", "---", "Ready", 33);
  // The empty name is checked by comparing pictures: its cell must equal the one drawn for a real
  // "---".
  EXPECT_EQ(dashes.copy(setting_cell), draw(0, false).copy(setting_cell));
  EXPECT_GT(count_color(dashes, priority_cell, qRgb(10, 36, 106)), 3);
  list_make_image_lists(1);  // icon mode: no priority text (no thumbnail either here)
  EXPECT_EQ(count_color(draw(0, false), priority_cell.adjusted(12, 0, 0, 0), qRgb(10, 36, 106)), 0);
  list_make_image_lists(0);
}

TEST_F(ProcessList, AlternatesBracketMarks) {
  add({source("a.mov"), source("b.mov"), source("c.mov"), source("d.mov")});
  const QRgb blue = qRgb(0, 0, 192);
  const int h = 18, t = 1, b = h;
  const struct {
    UInt8 mark;
    bool top_corner, bottom_corner, to_bottom;
  } cases[] = {
      {1, true, false, true},   // first of a group
      {2, false, false, true},  // inner: the line alone
      {3, false, true, false},  // last
      {4, true, true, false},   // a group of one
  };
  // The line stands at x = 2 and the corners reach to x = 5, at y = 1 on top and y = 18 - 3 = 15
  // below. Only marks 1 and 2, whose group goes on in the next row, carry the line down to y = 16.
  // The pixel at y = 4 is blue for each of the four marks.
  for (const auto& c : cases) {
    win_process_entries()[0].set_alt_position(c.mark);
    QImage img = draw(0, false, h);
    EXPECT_EQ(img.pixel(2, t + 3) & 0xffffff, blue & 0xffffff) << int(c.mark);
    EXPECT_EQ(count_color(img, QRect(5, t, 1, 1), blue) == 1, c.top_corner) << int(c.mark);
    EXPECT_EQ(count_color(img, QRect(5, b - 3, 1, 1), blue) == 1, c.bottom_corner) << int(c.mark);
    EXPECT_EQ(count_color(img, QRect(2, b - 2, 1, 1), blue) == 1, c.to_bottom) << int(c.mark);
  }
  // 0 is a row outside any group: no blue is left in the first ten pixels.
  win_process_entries()[0].set_alt_position(0);
  EXPECT_EQ(count_color(draw(0, false, h), QRect(0, 0, 10, h), blue), 0);
}

TEST_F(ProcessList, RowChangesLeaveADisabledListDisabled) {
  add({source("a.mov"), source("b.mov")});
  list_enable(0);  // as while the batch is sorted
  list_select_row(1, 0);
  list_update_row(1, 1, 5, "b.mov", "", "Ready", 33);
  // Neither the selecting nor the update of a row may enable the list again as a side effect.
  EXPECT_FALSE(IsWindowEnabled(list()));
  list_enable(1);
  list_select_row(0, 0);
  EXPECT_TRUE(IsWindowEnabled(list()));
  SInt16 row = 0;
  EXPECT_FALSE(list_get_next_selected(0, &row));
  row = 1;
  EXPECT_TRUE(list_get_next_selected(0, &row));
}

TEST_F(ProcessList, FindSelectedAnswersMinusOneForNone) {
  add({source("a.mov"), source("b.mov"), source("c.mov")});
  select_only({});
  EXPECT_EQ(list_find_selected(0), -1);
  select_only({0});
  EXPECT_EQ(list_find_selected(0), 0);
  // The search starts with the given row itself: with row 0 selected, a start at 0 finds it and a
  // start at 1 does not.
  EXPECT_EQ(list_find_selected(1), -1);
  select_only({2});
  EXPECT_EQ(list_find_selected(0), 2);
  EXPECT_EQ(list_find_selected(3), -1);  // beyond the rows
  list_clear();
  EXPECT_EQ(list_find_selected(0), -1);
}

TEST_F(ProcessList, ColumnClicksSortTheBatch) {
  add({source("b.mov"), source("c.mov"), source("a.mov")});
  // The settings run against the names: a.mov gets Zeta, b.mov Mu and c.mov Alpha. Sorting by
  // setting therefore cannot be mistaken for sorting by name in the same direction.
  for (SInt16 n = 0; n < g_batch.count; ++n)
    batch_set_setting_name(n, leaf(n) == "a.mov" ? "Zeta" : leaf(n) == "b.mov" ? "Mu" : "Alpha");
  auto rows_follow_batch = [&] {
    for (SInt16 n = 0; n < g_batch.count; ++n) {
      char text[261];
      // Only the first five characters are compared, the length of these file names, since the
      // row's text may go on with a second part after a star.
      ListView_GetItemText(list(), n, 1, text, sizeof text);
      EXPECT_EQ(std::string(text).substr(0, 5), leaf(n)) << n;
    }
  };
  click_header(1);  // Name
  std::vector<std::string> by_name = leaves();
  // Either direction is accepted for the first click on a column. What is fixed is that a second
  // click gives exactly the reverse.
  EXPECT_TRUE((by_name == std::vector<std::string>{"a.mov", "b.mov", "c.mov"}) ||
              (by_name == std::vector<std::string>{"c.mov", "b.mov", "a.mov"}));
  click_header(1);  // the same column again turns the order round
  EXPECT_EQ(leaves(), std::vector<std::string>(by_name.rbegin(), by_name.rend()));
  rows_follow_batch();
  click_header(2);  // Setting
  std::vector<std::string> by_setting = leaves();
  EXPECT_TRUE((by_setting == std::vector<std::string>{"c.mov", "b.mov", "a.mov"}) ||
              (by_setting == std::vector<std::string>{"a.mov", "b.mov", "c.mov"}));
  // Stored as one more than the header's number: the Setting column is 2 in the list and 3 here.
  EXPECT_EQ(g_procwin.sort_column, 3);
  rows_follow_batch();
}

TEST_F(ProcessList, ClicksAndKeysInTheListSelectItems) {
  add({source("a.mov"), source("b.mov"), source("c.mov")});
  select_only({});
  ListView_UserClick(list(), row_point(1, 1), LV_CLICK_LEFT);
  test_pump();
  // The selection is kept twice, in the list and in the batch entries. A click has to change both,
  // and also to clear the flag of the item that lost it.
  EXPECT_EQ(selected(), std::vector<SInt16>{1});
  EXPECT_TRUE(entry(1).selected());
  EXPECT_FALSE(entry(0).selected());
  // Keys the Process window passes on move the selection in the list.
  list_post_key_to_process_list(VK_DOWN, 1);
  test_pump();
  EXPECT_EQ(selected(), std::vector<SInt16>{2});
  EXPECT_TRUE(entry(2).selected());
  EXPECT_FALSE(entry(1).selected());
}

TEST_F(ProcessList, RightClickBelowTheLastItemShowsTheBatchMenu) {
  add({source("a.mov")});
  RECT last{};
  ASSERT_TRUE(ListView_GetItemRect(list(), 0, &last));
  // 20 pixels below the last row's lower edge: still inside the list, but on no item.
  ListView_UserClick(list(), POINT{30, last.bottom + 20}, LV_CLICK_RIGHT);
  test_pump();
  ASSERT_FALSE(responder_log().empty());
  // The log gives a menu as its item texts joined by bars, with the & that marks each shortcut
  // letter.
  EXPECT_EQ(responder_log().back(), "popup menu: &Open...|&Add to Batch...|&New Batch|Prefere&nces...");
}

TEST_F(ProcessList, RightClickOnAnItemOffersItsSettingsAndPriority) {
  // Two settings lie at the top and one in a folder. The menu must show three entries, Alpha, Beta
  // and the Web group, and the ids run on into the group: 40100, 40101, then 40102 for Gamma.
  std::string settings = folder_.program() + "/Brixel Settings";
  test_env::run("mkdir -p " + test_env::shell_quote(settings + "/Web"));
  test_env::write_file(settings + "/Alpha", "x");
  test_env::write_file(settings + "/Beta", "x");
  test_env::write_file(settings + "/Web/Gamma", "x");
  add({source("a.mov"), source("b.mov")});
  select_only({});
  // The answer 0 picks nothing. The menu is then still in g_winport.popup_menu, where its entries
  // can be read.
  responder_script("popup menu", "&Advanced Settings...", responder_answer{0, {}, {}});
  ListView_UserClick(list(), row_point(1, 1), LV_CLICK_RIGHT);
  test_pump();
  ASSERT_NE(g_winport.popup_menu, nullptr);
  HMENU item_menu = GetSubMenu(g_winport.popup_menu, 0);
  HMENU apply = GetSubMenu(item_menu, 7);
  ASSERT_NE(apply, nullptr);
  ASSERT_EQ(GetMenuItemCount(apply), 3);
  EXPECT_EQ(GetMenuItemID(apply, 0), 40100u);
  EXPECT_EQ(GetMenuItemID(apply, 1), 40101u);
  HMENU group = GetSubMenu(apply, 2);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(GetMenuItemID(group, 0), 40102u);
  SInt16 priority = entry(1).priority();
  // The ids fall as the priority rises: 1 has 40079 and 10 has 40070, so priority 3 is 40079 - 3 +
  // 1 = 40077.
  EXPECT_TRUE(GetMenuState(item_menu, UINT(40079 - priority + 1), MF_BYCOMMAND) & MF_CHECKED);
  // The chosen setting goes to the clicked (now selected) item, and the menu is gone.
  responder_script("popup menu", "&Advanced Settings...", responder_answer{40101, {}, {}});
  ListView_UserClick(list(), row_point(1, 1), LV_CLICK_RIGHT);
  test_pump();
  // Only the clicked item gets the setting. Nothing was selected before, so the right click itself
  // must have selected it.
  EXPECT_EQ(entry(1).setting_name(), "Beta");
  EXPECT_NE(entry(0).setting_name(), "Beta");
  EXPECT_EQ(g_winport.popup_menu, nullptr);
}

TEST_F(ProcessList, AClickInThePriorityColumnOffersThePriorities) {
  add({source("a.mov")});
  select_only({0});
  // The script is matched by the start of the priority menu, which lists the numbers downward from
  // 10.
  responder_script("popup menu", "10|9|8", responder_answer{40077, {}, {}});  // "3"
  ListView_UserClick(list(), row_point(0, 0), LV_CLICK_LEFT);
  test_pump();
  EXPECT_EQ(entry(0).priority(), 3);
  EXPECT_EQ(responder_pending(), 0u);
  // Not in icon mode, and not right of the first column.
  responder_clear();
  // This click lands in the name column, and the empty log shows that no menu was asked for.
  ListView_UserClick(list(), row_point(0, 1), LV_CLICK_LEFT);
  test_pump();
  EXPECT_TRUE(responder_log().empty());
}

TEST_F(ProcessList, ADoubleClickOnTheSettingOpensIt) {
  add({source("a.mov")});
  int opened = 0;
  // The handler has no captures, so it reaches the local count through a static pointer, set anew
  // on each run because the local has a new life each time.
  static int* seen = nullptr;
  seen = &opened;
  winshell_set_process_handler(3, [](intptr_t, intptr_t column, intptr_t) {
    // The handler gets double clicks with their column; 2 is the setting.
    if (column == 2) ++*seen;
  });
  ListView_UserClick(list(), row_point(0, 2), LV_CLICK_DOUBLE);
  test_pump();
  EXPECT_EQ(opened, 1);
}

TEST_F(ProcessList, DeleteTypedInTheListRemovesTheSelectedItem) {
  add({source("a.mov"), source("b.mov")});
  select_only({1});
  QWidget* host = win32_client_widget(list());
  ASSERT_NE(host, nullptr);
  // Stands ready for the question asked before an item is removed. That it is used up shows the
  // question really came.
  responder_script("message", "Remove this item", responder_answer{IDYES, {}, {}});
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  // The key goes to the focus proxy, the inner widget that takes the list's typing.
  QApplication::sendEvent(host->focusProxy(), &del);
  test_pump();
  EXPECT_EQ(responder_pending(), 0u);
  EXPECT_EQ(leaves(), std::vector<std::string>{"a.mov"});
}

TEST_F(ProcessList, CtrlKeysTypedInTheListReachTheProcessWindow) {
  add({source("a.mov")});
  static intptr_t key = 0;
  // A static keeps its value if the test is run again, so it is reset here.
  key = 0;
  winshell_set_process_handler(4, [](intptr_t k, intptr_t, intptr_t) { key = k; });
  QWidget* host = win32_client_widget(list());
  ASSERT_NE(host, nullptr);
  QKeyEvent plain(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, "k");
  QApplication::sendEvent(host->focusProxy(), &plain);
  // A plain K stays with the list and does not reach the handler.
  EXPECT_EQ(key, 0);
  // With Ctrl held, K types the control character 11, since K is the eleventh letter. The handler
  // must still get the letter K and not 11.
  QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier, QString(QChar(11)));
  QApplication::sendEvent(host->focusProxy(), &ctrl);
  EXPECT_EQ(key, 'K');
}

TEST_F(ProcessList, ReturnPostedToTheListOpensTheFocusedItem) {
  add({source("a.mov"), source("b.mov")});
  static intptr_t opened = -2;
  // -2 is no row, so a handler that was not called cannot look like an opened item.
  opened = -2;
  winshell_set_process_handler(2, [](intptr_t item, intptr_t, intptr_t) { opened = item; });
  // Return opens the row with the focus, here the second; the handler gets its index, 1.
  list_focus_row(1);
  list_post_key_to_process_list(VK_RETURN, 1);
  test_pump();
  EXPECT_EQ(opened, 1);
}

TEST_F(ProcessList, RowsFollowTheHorizontalScroll) {
  add({source("a.mov")});
  win_process_entries()[0].set_alt_position(4);
  // Makes the row wider than the view, so that the scroll bar has more than the 30 pixels of range
  // the test needs.
  ListView_SetColumnWidth(list(), 1, 500);
  test_pump();
  auto* view = qobject_cast<QAbstractScrollArea*>(win32_client_widget(list())->focusProxy());
  ASSERT_NE(view, nullptr);
  ASSERT_GT(view->horizontalScrollBar()->maximum(), 30);
  list_update_row(0, 0, 5, "a.mov", "Web", "Error", 205);
  QImage still = draw(0, false);
  view->horizontalScrollBar()->setValue(30);
  ASSERT_EQ(GetScrollPos(list(), SB_HORZ), 30);
  QImage scrolled = draw(0, false);
  // After scrolling by 30, what stood at x + 30 is drawn at x. The last 30 columns have no
  // counterpart in the unscrolled picture, so they are left out of the comparison.
  int w = total_width() - 30;  // the fill covers the unscrolled row
  EXPECT_EQ(scrolled.copy(0, 0, w, 18), still.copy(30, 0, w, 18));
  view->horizontalScrollBar()->setValue(0);
}

// Has the window made in icon layout from the start, through the fixture's layout, instead of
// switching an open list with list_make_image_lists.
class ProcessListIcons : public ProcessList {
 protected:
  SInt16 layout() const override { return kLayoutIcons; }
};

void save_screenshot(const std::string& name) {
  test_save_screenshot(GetPortNativeWindow(win_process_window()), test_artifact_path(name));
}

// Waiting (no setting), ready, running, done, error and suspended items, by name.
void fill_states() {
  const struct {
    const char* stem;
    const char* setting;
    SInt16 status;
  } states[] = {
      {"waiting", "", kStatusNoSetting}, {"ready", "Web Modem", kStatusReady},
      {"running", "CD-ROM", kStatusCompressing}, {"done", "T1", kStatusDone},
      {"error", "ISDN", kStatusError}, {"suspended", "ISDN", kStatusSuspended},
  };
  for (SInt16 n = 0; n < g_batch.count; ++n) {
    batch_entry e{};
    batch_get_entry(n, &e);
    // Items are found by how their file name begins, not by position or extension, so ready.txt
    // and done.jpg match as well as ready.mov and done.mov.
    std::string leaf = fspath_leaf(e.file_name());
    for (const auto& st : states)
      if (leaf.rfind(st.stem, 0) == 0) {
        batch_set_setting_name(n, st.setting);
        batch_set_status(n, st.status, 0);
      }
  }
}

TEST_F(ProcessList, ScreenshotInPriorityMode) {
  add({source("waiting.mov"), source("ready.mov"), source("running.mov"), source("done.mov"),
       source("error.mov"), source("suspended.mov")});
  fill_states();
  // Grouping works on the selection, so the two items are selected for it first. Afterwards a
  // single row is selected, so the picture shows both the bracket marks and a selected row.
  select_only({4, 5});
  win_process_group_alternates();
  select_only({1});
  win_process_update(3);
  test_pump();
  save_screenshot("process_list_priorities.png");
}

TEST_F(ProcessListIcons, ScreenshotInIconMode) {
  std::vector<std::string> files = {source("waiting.mov"), source("ready.txt", "words"),
                                    source("running.aiff"), source("done.mov"), source("error.mov"),
                                    source("suspended.mov")};
  if (test_env::have_tool("ffmpeg")) {
    // A real picture file, so that this row has contents to make a thumbnail from. Without the
    // tool the list keeps done.mov and the test still runs.
    files[3] = folder_.scratch() + "/done.jpg";
    test_env::run("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240 -frames:v 1 " +
                  test_env::shell_quote(files[3]));
  }
  for (const std::string& f : files) {
    FSSpec spec = spec_of(f);
    ASSERT_GE(win_process_add_item(&spec, 1, 0), 0) << f;
  }
  fill_states();
  select_only({2});
  win_process_update(3);
  test_pump();
  save_screenshot("process_list_icons.png");
  // Each row's thumbnail is copied from (8, 4) of its first cell.
  for (SInt16 n = 0; n < g_batch.count; ++n) {
    // Drawn as not selected, item 2 included, so the ground is white and other pixels count as
    // thumbnail.
    QImage row = draw(n, false, 38);
    int ink = 0;
    // Covers y from 4 to 33 and x from 8 to 4 short of the column's end, within the thumbnail's
    // place.
    for (int y = 4; y < 34; ++y)
      for (int x = 8; x < width(0) - 4; ++x) ink += (row.pixel(x, y) & 0xffffff) != 0xffffff;
    EXPECT_GT(ink, 30) << n;
    EXPECT_EQ(row.pixel(3, 20) & 0xffffff, 0xffffffu) << n;  // left of the thumbnail
  }
}

}  // namespace

namespace {

// An icon whose picture cannot be played (a text size no font has) is dropped from
// the item and from the batch file at its first drawing; the item stays.
TEST_F(ProcessListIcons, ADamagedIconIsDroppedAndTheItemKept) {
  add({source("kept.mov"), source("other.mov")});
  std::string bytes = test_env::read_file(std::string(BRIXEL_SOURCE_DIR) + "/fuzz/reproducers/pict/text-size-32767.pict");
  ASSERT_FALSE(bytes.empty());
  Handle damaged = nullptr;
  ASSERT_EQ(PtrToHand(bytes.data(), &damaged, long(bytes.size())), noErr);
  // A second handle with the same bytes: this one goes into the batch file and the other to the
  // item in memory, so dropping one does not take the other along.
  Handle stored = nullptr;
  ASSERT_EQ(PtrToHand(bytes.data(), &stored, long(bytes.size())), noErr);
  batch_entry e{};
  ASSERT_EQ(batch_get_entry(0, &e), noErr);
  {
    batch_res_scope scope;
    ASSERT_EQ(batch_res_add(stored, kResIcon, e.res_id(), ""), noErr);
  }
  batch_set_icon(0, damaged);
  EXPECT_NO_THROW(draw(0, false, 38));
  EXPECT_EQ(batch_icon(0), nullptr);
  EXPECT_EQ(batch_item_count(), 2);
  {
    batch_res_scope scope;
    // Looked up by the id the item had when the icon was stored, inside a scope of its own as for
    // the adding.
    EXPECT_EQ(Get1Resource(kResIcon, e.res_id()), nullptr) << "the damaged icon stays in the batch file";
  }
}

}  // namespace

namespace {

// Every setting name and status a row holds fits its column, measured in the list's
// own font, and the list keeps inside the rectangle the window frames for it.
TEST_F(ProcessList, TextsFitTheirColumnsAndTheListItsFrame) {
  const char* const settings[] = {"JPEG (high quality)", "QT-2X CDROM, Cinepak", "---"};
  const char* const statuses[] = {"No Setting", "Setting Error", "Suspended", "Unflattened", "Compressing"};
  for (SInt32 i = 0; i < 5; ++i)
    list_insert_row(i, 5, "clip.mov", settings[i % 3], statuses[i], 205, 0);
  for (SInt32 i = 0; i < 5; ++i) {
    for (int c : {2, 3}) {
      char text[260] = "";
      ListView_GetItemText(list(), i, c, text, sizeof text);
      // The text may be at most 2 pixels narrower than its column allows, the same room
      // status_cell leaves at the sides.
      EXPECT_LE(ListView_GetStringWidth(list(), text), width(c) - 2) << text;
    }
  }
  RECT r{};
  GetWindowRect(list(), &r);
  const Rect& frame = g_procwin.list_rect;
  // GetWindowRect answers in screen coordinates, so the widths are compared and not the edges.
  EXPECT_EQ(r.right - r.left, frame.right - frame.left) << "the list runs past its frame";
}

}  // namespace
