// The list view stand-in on its own: rows, states, texts as the program's bytes,
// and which changes reach the parent as notifications.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32/win32.h"
#include "support/qt_app.h"

namespace {

// The part of a notification the tests compare, copied out because the structure behind lParam
// need only last for the call.
struct notice {
  int code;
  int item;
  UINT new_state;
};
// Global because a window procedure is a plain function and has no way to the fixture.
std::vector<notice> g_notices;

// Records each WM_NOTIFY and leaves other messages to the default procedure. Every notification
// structure starts with an NMHDR, so the code is read first and only then decides which larger
// type lParam may be cast to. Codes of other kinds keep item -1 and state 0.
LRESULT parent_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NOTIFY) {
    auto* hdr = reinterpret_cast<const NMHDR*>(lp);
    notice n{hdr->code, -1, 0};
    if (hdr->code == LVN_ITEMCHANGED || hdr->code == LVN_COLUMNCLICK) {
      auto* lv = reinterpret_cast<const NMLISTVIEW*>(lp);
      n.item = lv->iItem;
      n.new_state = lv->uNewState;
    } else if (hdr->code == NM_CLICK || hdr->code == NM_RCLICK || hdr->code == NM_DBLCLK) {
      n.item = reinterpret_cast<const NMITEMACTIVATE*>(lp)->iItem;
    }
    g_notices.push_back(n);
    return 0;
  }
  return DefWindowProcA(w, msg, wp, lp);
}

class ListView : public ::testing::Test {
 protected:
  void SetUp() override {
    test_qt_app();
    // A class name can be registered only once in a process, while SetUp runs for each test. The
    // flag is set only on success, so a failed attempt is tried again.
    static bool registered = false;
    if (!registered) {
      WNDCLASSA wc{};
      wc.lpfnWndProc = parent_proc;
      wc.lpszClassName = "ListViewTestParent";
      registered = RegisterClassA(&wc) != 0;
    }
    parent_ = CreateWindowExA(0, "ListViewTestParent", "", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                              nullptr, nullptr, nullptr);
    ShowWindow(parent_, SW_SHOWNORMAL);
    // For a child window the menu argument carries the control's id, here 7.
    list_ = CreateWindowExA(0, "SysListView32", "rows", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 380, 280,
                            parent_, reinterpret_cast<HMENU>(uintptr_t(7)), nullptr, nullptr);
    ASSERT_NE(list_, nullptr);
    // Two columns of 100 make each row 200 wide, which the click test counts on.
    for (int c = 0; c < 2; ++c) {
      LVCOLUMNA col{LVCF_WIDTH | LVCF_TEXT, 0, 100, c ? "Two" : "One"};
      ASSERT_EQ(ListView_InsertColumn(list_, c, &col), c);
    }
    // Rows 0 to 2 carry the parameters 100 to 102, so a row can still be told apart after its
    // index changes.
    for (int r = 0; r < 3; ++r) {
      LVITEMA item{};
      item.mask = LVIF_PARAM;
      item.iItem = r;
      item.lParam = 100 + r;
      ASSERT_EQ(ListView_InsertItem(list_, &item), r);
      ListView_SetItemText(list_, r, 0, ("row " + std::to_string(r)).c_str());
    }
    // Messages still waiting from the set-up are delivered first and then forgotten, so that a
    // test sees only what it causes itself.
    Win32PumpMessages(false, 0);
    g_notices.clear();
  }
  void TearDown() override {
    DestroyWindow(parent_);
    Win32PumpMessages(false, 0);
  }
  HWND parent_ = nullptr, list_ = nullptr;
};

TEST_F(ListView, StatesAndParametersOfRows) {
  EXPECT_EQ(ListView_GetItemCount(list_), 3);
  // Selection and focus are set on different rows to show that they are independent; the mask
  // limits which bits a call changes or returns.
  ASSERT_TRUE(ListView_SetItemState(list_, 1, LVIS_SELECTED, LVIS_SELECTED));
  ASSERT_TRUE(ListView_SetItemState(list_, 2, LVIS_FOCUSED, LVIS_FOCUSED));
  EXPECT_EQ(ListView_GetItemState(list_, 1, LVIS_SELECTED | LVIS_FOCUSED), UINT(LVIS_SELECTED));
  EXPECT_EQ(ListView_GetItemState(list_, 2, LVIS_SELECTED | LVIS_FOCUSED), UINT(LVIS_FOCUSED));
  EXPECT_EQ(ListView_GetItemState(list_, 0, ~0u), 0u);
  // A row inserted above moves the others down, with their states and parameters.
  LVITEMA top{};
  top.mask = LVIF_PARAM | LVIF_STATE;
  top.lParam = 99;
  top.state = LVIS_SELECTED;
  top.stateMask = LVIS_SELECTED;
  // Row 1, selected above, is now row 2, so rows 0 and 2 are both selected.
  ASSERT_EQ(ListView_InsertItem(list_, &top), 0);
  EXPECT_EQ(ListView_GetItemState(list_, 0, LVIS_SELECTED), UINT(LVIS_SELECTED));
  EXPECT_EQ(ListView_GetItemState(list_, 2, LVIS_SELECTED), UINT(LVIS_SELECTED));
  LVITEMA read{};
  read.mask = LVIF_PARAM;
  read.iItem = 2;
  ASSERT_TRUE(ListView_GetItem(list_, &read));
  // The old row 1 had 100 + 1 as its parameter, and it kept it when it moved.
  EXPECT_EQ(read.lParam, 101);
  // Four rows become three, numbered 0 to 2, so index 3 must fail in the next two calls.
  EXPECT_TRUE(ListView_DeleteItem(list_, 0));
  EXPECT_FALSE(ListView_DeleteItem(list_, 3));
  EXPECT_FALSE(ListView_GetItem(list_, &(read = LVITEMA{LVIF_PARAM, 3, 0, 0, 0, nullptr, 0})));
  // Index -1 applies the change to all rows, which the loop below confirms.
  EXPECT_TRUE(ListView_SetItemState(list_, -1, 0, LVIS_SELECTED));
  for (int r = 0; r < 3; ++r) EXPECT_EQ(ListView_GetItemState(list_, r, LVIS_SELECTED), 0u) << r;
}

TEST_F(ListView, TextsComeBackAsTheBytesGiven) {
  // The second text has a byte that is not valid UTF-8 and the third has UTF-8 sequences; both
  // must return unchanged. The empty text comes last to show that it replaces an earlier one.
  const std::string texts[] = {"plain", "Caf\x8E (Mac Roman)", "clip \xC3\xA9t\xC3\xA9.mov*Movie", ""};
  for (const std::string& t : texts) {
    ASSERT_TRUE(ListView_SetItemText(list_, 0, 1, t.c_str()));
    char buffer[64];
    ListView_GetItemText(list_, 0, 1, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), t);
  }
  // Five bytes hold four characters and the terminator, so "longer than the room" comes back as
  // "long".
  char small[5];
  ListView_SetItemText(list_, 0, 1, "longer than the room");
  ListView_GetItemText(list_, 0, 1, small, sizeof small);
  EXPECT_EQ(std::string(small), "long");
  // A row that does not exist gives an empty text, rather than leaving "long" in the buffer.
  ListView_GetItemText(list_, 9, 1, small, sizeof small);
  EXPECT_EQ(std::string(small), "");
}

TEST_F(ListView, StateChangesNotifyTheParentButInsertionsAndDeletionsDoNot) {
  ListView_SetItemState(list_, 1, LVIS_SELECTED, LVIS_SELECTED);
  // Selecting may send more than one notice, so only the last is examined; clearing the state
  // below must send exactly one.
  ASSERT_FALSE(g_notices.empty());
  EXPECT_EQ(g_notices.back().code, LVN_ITEMCHANGED);
  EXPECT_EQ(g_notices.back().item, 1);
  EXPECT_EQ(g_notices.back().new_state, UINT(LVIS_SELECTED));
  g_notices.clear();
  ListView_SetItemState(list_, 1, 0, LVIS_SELECTED);
  ASSERT_EQ(g_notices.size(), 1u);
  EXPECT_EQ(g_notices[0].new_state, 0u);
  g_notices.clear();
  LVITEMA item{};
  item.mask = LVIF_STATE;
  item.iItem = 0;
  // The new row arrives already selected and is then deleted while selected, and neither may count
  // as a state change.
  item.state = LVIS_SELECTED;
  item.stateMask = LVIS_SELECTED;
  ListView_InsertItem(list_, &item);
  ListView_DeleteItem(list_, 0);
  ListView_DeleteAllItems(list_);
  EXPECT_TRUE(g_notices.empty());
}

TEST_F(ListView, ClicksReportTheItemUnderTheMouse) {
  RECT r{};
  ASSERT_TRUE(ListView_GetItemRect(list_, 2, &r));
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 200);
  // Column two covers x from 100 to 200, so 150 lies in subitem 1, halfway down row 2.
  LVHITTESTINFO hit{POINT{150, (r.top + r.bottom) / 2}, 0, 0, 0};
  EXPECT_EQ(ListView_SubItemHitTest(list_, &hit), 2);
  EXPECT_EQ(hit.iSubItem, 1);
  // Row 2 is the last, so 50 below its bottom edge is empty space and the hit is -1.
  hit.pt = POINT{150, r.bottom + 50};
  EXPECT_EQ(ListView_SubItemHitTest(list_, &hit), -1);

  ListView_UserClick(list_, POINT{50, (r.top + r.bottom) / 2}, LV_CLICK_LEFT);
  EXPECT_EQ(ListView_GetItemState(list_, 2, LVIS_SELECTED), UINT(LVIS_SELECTED));
  ASSERT_FALSE(g_notices.empty());
  // The click also selects the row, which sends notices of its own, so NM_CLICK is expected as the
  // last one.
  EXPECT_EQ(g_notices.back().code, NM_CLICK);
  EXPECT_EQ(g_notices.back().item, 2);
  g_notices.clear();
  ListView_UserClick(list_, POINT{50, r.bottom + 50}, LV_CLICK_RIGHT);
  // A click on empty space may bring other notices too, so the right click is searched for instead
  // of taken by position.
  auto rclick = std::find_if(g_notices.begin(), g_notices.end(), [](const notice& n) { return n.code == NM_RCLICK; });
  ASSERT_NE(rclick, g_notices.end());
  EXPECT_EQ(rclick->item, -1);
  // A disabled list takes no clicks.
  g_notices.clear();
  EnableWindow(list_, 0);
  EXPECT_FALSE(IsWindowEnabled(list_));
  // The point lies on row 2, so only the disabled state can explain the silence.
  ListView_UserClick(list_, POINT{50, (r.top + r.bottom) / 2}, LV_CLICK_DOUBLE);
  EXPECT_TRUE(g_notices.empty());
  EnableWindow(list_, 1);
  EXPECT_TRUE(IsWindowEnabled(list_));
}

}  // namespace
