// Dialogs made from item lists, the number helpers over their items, parameter
// texts, and the zero-terminated wrappers of controls and menus.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/responder.h"
#include "platform/toolbox/controls.h"
#include "platform/toolbox/dialogs.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/menus.h"
#include "shell/dialog.h"
#include "shell/util/dlg.h"
#include "shell/util/menu.h"
#include "shell/winlayer/control_native.h"
#include "support/qt_app.h"

namespace {

// One item of a list before encoding. The box is in the order top, left, bottom, right.
struct item_spec {
  SInt16 type;
  Rect box;
  std::string data;
};

// An item list in the resource layout, written field by field.
std::string ditl_bytes(const std::vector<item_spec>& items) {
  std::string out(2, '\0');
  // The list starts with the number of items less one, low byte first. Six items are stored as 5,
  // and an empty list as -1, the bytes FF FF.
  bytes_put_u16le(out.data(), UInt16(SInt16(items.size()) - 1));
  for (const item_spec& it : items) {
    // Each item has a 14-byte head: four bytes left at zero, the box in eight, then the type and
    // the data length in one byte each. The single length byte limits the data to 255 bytes.
    char head[14] = {};
    bytes_put_u16le(head + 4, UInt16(it.box.top));
    bytes_put_u16le(head + 6, UInt16(it.box.left));
    bytes_put_u16le(head + 8, UInt16(it.box.bottom));
    bytes_put_u16le(head + 10, UInt16(it.box.right));
    head[12] = char(it.type);
    head[13] = char(it.data.size());
    out.append(head, sizeof head);
    out += it.data;
    // Items start at even offsets, so data of odd length gets one pad byte. "1" takes 14 + 1 + 1 =
    // 16 bytes, the same as "OK" with 14 + 2.
    if (it.data.size() & 1) out += '\0';
  }
  return out;
}

Handle to_handle(const std::string& bytes) {
  Handle h = NewHandle(Size(bytes.size()));
  // An empty string makes a handle of size 0, with nothing to copy.
  if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
  return h;
}

// The aspect dialog's shape: OK, Cancel, a check box, a static text with a
// parameter, a number field and a user item.
const std::vector<item_spec> kItems = {
    {ctrlItem + btnCtrl, {100, 200, 120, 260}, "OK"},
    {ctrlItem + btnCtrl, {100, 120, 120, 180}, "Cancel"},
    {ctrlItem + chkCtrl, {70, 10, 86, 150}, "Keep"},
    {statText + itemDisable, {10, 10, 26, 250}, "Ratio for ^0:"},
    {editText, {40, 10, 56, 90}, "1"},
    {userItem + itemDisable, {40, 100, 56, 120}, ""},
};

// Builds a new dialog from kItems for each test. The fixture owns both the dialog and the list
// handle and disposes of both. Parameter texts and scripted answers are kept outside the dialog,
// so they are cleared separately and do not reach the next test.
class DialogItems : public ::testing::Test {
 protected:
  void SetUp() override {
    test_qt_app();
    responder_clear();
    items_ = to_handle(ditl_bytes(kItems));
    Rect bounds{50, 50, 180, 330};
    dialog_ = dialog_new_cstr(nullptr, &bounds, "Aspect", 0, 0, nullptr, 0, 77, items_);
    ASSERT_NE(dialog_, nullptr);
  }
  void TearDown() override {
    DisposeDialog(dialog_);
    DisposeHandle(items_);
    dlg_param_text(nullptr, nullptr, nullptr, nullptr);
    responder_clear();
  }
  std::string item_text(SInt16 item) {
    // The preset text shows that the call writes an empty string even when the item has no handle.
    char text[256] = "junk";
    dlg_get_item_text_cstr(dlg_get_item_handle(dialog_, item), text);
    return text;
  }
  Handle items_ = nullptr;
  DialogPtr dialog_ = nullptr;
};

TEST_F(DialogItems, ItemsKeepTheirTypesRectanglesAndTexts) {
  EXPECT_EQ(CountDITL(dialog_), 6);
  EXPECT_EQ(GetDialogReference(dialog_), 77);
  EXPECT_EQ(GetDialogFromWindow(GetDialogWindow(dialog_)), dialog_);
  for (size_t i = 0; i < kItems.size(); ++i) {
    SInt16 type = -1;
    Handle h = nullptr;
    Rect box{};
    // Dialog items count from 1, so kItems[i] is item i + 1.
    GetDialogItem(dialog_, SInt16(i + 1), &type, &h, &box);
    EXPECT_EQ(type, kItems[i].type) << i;
    EXPECT_EQ(std::memcmp(&box, &kItems[i].box, sizeof box), 0) << i;
    // The user item is the only one here without a handle.
    EXPECT_EQ(h != nullptr, kItems[i].type != userItem + itemDisable) << i;
  }
  Handle ok = dlg_get_item_handle(dialog_, 1);
  Str255 title;
  GetControlTitle(reinterpret_cast<ControlHandle>(ok), title);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(title + 1), title[0]), "OK");
  EXPECT_EQ(item_text(4), "Ratio for ^0:");
  EXPECT_EQ(item_text(5), "1");
  // Numbers just outside 1 to 6, and a negative one. Type and handle start with other values, so
  // the 0 and the null must have been written by the call. The box pointer may be null.
  for (SInt16 missing : {0, 7, -1}) {
    SInt16 type = -1;
    Handle h = reinterpret_cast<Handle>(1);
    GetDialogItem(dialog_, missing, &type, &h, nullptr);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(dlg_get_item_handle(dialog_, missing), nullptr);
    EXPECT_EQ(item_text(missing), "");
  }
  // The dialog reads the list once: the caller's handle is its own.
  std::memset(*items_, 0xFF, size_t(GetHandleSize(items_)));
  EXPECT_EQ(item_text(5), "1");
}

TEST_F(DialogItems, ValueIsTheControlsAndMinusOneForOtherItems) {
  SetControlValue(reinterpret_cast<ControlHandle>(dlg_get_item_handle(dialog_, 3)), 1);
  EXPECT_EQ(dlg_get_item_value(dialog_, 3), 1);
  // The OK button is a control whose value is 0, so -1 tells an item that is no control, or is
  // missing, from a control that is off.
  EXPECT_EQ(dlg_get_item_value(dialog_, 1), 0);
  for (SInt16 other : {4, 5, 6, 9}) EXPECT_EQ(dlg_get_item_value(dialog_, other), -1) << other;
}

TEST_F(DialogItems, NumbersWrittenWithTheFewestDecimalsReadBack) {
  struct row {
    bool five;
    float value;
    const char* text;
    float back;
  } rows[] = {
      {false, 2.5f, "2.5", 2.5f},    {false, 2.999f, "3", 3.0f},
      {false, 1.234f, "1.23", 1.23f}, {false, 0.0f, "0", 0.0f},
      {true, 0.123456f, "0.12345", 0.12345f}, {true, 0.7f, "0.69999", 0.69999f},
      {true, 1.5f, "1.5", 1.5f},      {true, 2.0f, "2", 2.0f},
  };
  // The two-decimal form rounds, so 2.999 becomes "3". The five-decimal form cuts instead:
  // 0.123456 gives "0.12345", and 0.7 gives "0.69999" because the nearest float lies just below
  // 0.7. Zeros at the end are dropped in both.
  for (const row& r : rows) {
    if (r.five)
      dlg_set_item_float5(dialog_, 5, r.value);
    else
      dlg_set_item_float2(dialog_, 5, r.value);
    EXPECT_EQ(item_text(5), r.text) << r.value;
    float back = -1;
    dlg_get_item_float(dialog_, 5, &back);
    EXPECT_FLOAT_EQ(back, r.back) << r.text;
  }
  dlg_set_item_text_cstr(dlg_get_item_handle(dialog_, 5), "wide");
  // Starts at -1 to show that text without a number is read as 0 and does not leave the variable
  // alone.
  float none = -1;
  dlg_get_item_float(dialog_, 5, &none);
  EXPECT_EQ(none, 0.0f);
  // Writing into a missing item changes nothing.
  dlg_set_item_float2(dialog_, 9, 4.0f);
  EXPECT_EQ(item_text(5), "wide");
}

TEST_F(DialogItems, ParamTextStandsInForCaretDigitsAndNullBecomesEmpty) {
  dlg_param_text("16:9", "b", nullptr, "d");
  Str255 p;
  const char* want[] = {"16:9", "b", "", "d"};
  // Index 0 to 3 belongs to "^0" to "^3".
  for (SInt16 i = 0; i < 4; ++i) {
    GetParamText(i, p);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p + 1), p[0]), want[i]) << i;
  }
  // The dialog shows (and the responder sees) the texts put in; the item keeps "^0".
  responder_script("dialog", "Ratio for 16:9:", responder_answer{2, "", {}});
  // The answer has to be queued before ModalDialog asks for it. Here it picks item 2, and the
  // pending count of 0 afterwards shows that it was used.
  SInt16 hit = 0;
  ModalDialog(nullptr, &hit);
  EXPECT_EQ(hit, 2);
  EXPECT_EQ(responder_pending(), 0u);
  EXPECT_EQ(item_text(4), "Ratio for ^0:");
}

TEST_F(DialogItems, ModalDialogTakesTheScriptedItemAndTypedText) {
  // This script is matched by the dialog's title. Its text goes into the number field, item 5,
  // before item 1 is returned.
  responder_script("dialog", "Aspect", responder_answer{1, "1.85", {}});
  SInt16 hit = 0;
  ModalDialog(nullptr, &hit);
  EXPECT_EQ(hit, 1);
  float ratio = 0;
  dlg_get_item_float(dialog_, 5, &ratio);
  EXPECT_FLOAT_EQ(ratio, 1.85f);
}

TEST(DialogLists, MalformedListsMakeNoDialog) {
  test_qt_app();
  // The list is 20 bytes long: 2 for the count, 14 for the head, 3 for "abc" and 1 for the pad.
  // Cutting one byte loses the pad, and cutting two also loses the "c".
  std::string good = ditl_bytes({{editText, {0, 0, 10, 10}, "abc"}});
  struct row {
    const char* why;
    std::string bytes;
  } rows[] = {
      {"empty", ""},
      {"count only", good.substr(0, 2)},
      {"data cut short", good.substr(0, good.size() - 2)},
      {"pad byte missing", good.substr(0, good.size() - 1)},
      {"count beyond the items", [] {
         std::string b = ditl_bytes({{editText, {0, 0, 10, 10}, "ab"}});
         // A stored 3 announces four items where only one follows.
         bytes_put_u16le(b.data(), 3);
         return b;
       }()},
      {"negative count", std::string("\xFE\xFF", 2)},
  };
  Rect bounds{0, 0, 100, 100};
  for (const row& r : rows) {
    Handle h = to_handle(r.bytes);
    DialogPtr d = dialog_new_cstr(nullptr, &bounds, "x", 0, 0, nullptr, 0, 0, h);
    EXPECT_EQ(d, nullptr) << r.why;
    DisposeDialog(d);
    DisposeHandle(h);
  }
  // No list at all is refused too, unlike the empty list below.
  EXPECT_EQ(dialog_new_cstr(nullptr, &bounds, "x", 0, 0, nullptr, 0, 0, nullptr), nullptr);
  // An empty list (count -1) is a dialog without items.
  Handle none = to_handle(std::string("\xFF\xFF", 2));
  DialogPtr d = dialog_new_cstr(nullptr, &bounds, "x", 0, 0, nullptr, 0, 0, none);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(CountDITL(d), 0);
  DisposeDialog(d);
  DisposeHandle(none);
}

TEST(ZeroTerminatedWrappers, ControlTitlesAndMenuItems) {
  test_qt_app();
  // An empty list is enough here, as the dialog only provides a window to hold the control.
  Handle items = to_handle(std::string("\xFF\xFF", 2));
  Rect bounds{0, 0, 100, 200};
  DialogPtr d = dialog_new_cstr(nullptr, &bounds, "host", 0, 0, nullptr, 0, 0, items);
  ASSERT_NE(d, nullptr);
  Rect r{10, 10, 30, 90};
  ControlHandle c = control_new_cstr(GetDialogWindow(d), &r, "Start", 1, 0, 0, 1, pushButProc, 5);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(GetControlReference(c), 5);
  Str255 t;
  // A Pascal string has one length byte, so 255 of the 300 characters are kept.
  const std::string long_title(300, 'x');
  struct row {
    std::string in, want;
  } rows[] = {{"", ""}, {"Stop", "Stop"}, {long_title, std::string(255, 'x')}};
  GetControlTitle(c, t);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t + 1), t[0]), "Start");
  for (const row& rw : rows) {
    control_set_title_cstr(c, rw.in.c_str());
    GetControlTitle(c, t);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t + 1), t[0]), rw.want);
  }
  // A null control is ignored, and without a window no control is made.
  control_set_title_cstr(nullptr, "x");
  EXPECT_EQ(control_new_cstr(nullptr, &r, "x", 1, 0, 0, 1, pushButProc, 0), nullptr);
  DisposeControl(c);
  DisposeDialog(d);
  DisposeHandle(items);

  MenuHandle m = NewMenu(300, nullptr);
  menu_append_cstr(m, "First");
  menu_append_cstr(m, long_title.c_str());
  // Null still adds an item, with empty text, which is why the count is 3.
  menu_append_cstr(m, nullptr);
  ASSERT_EQ(CountMenuItems(m), 3);
  menu_set_item_text_cstr(m, 1, "Renamed");
  // Menu items count from 1. Item 0 and a null menu are ignored, and the texts checked below stay
  // as they were.
  menu_set_item_text_cstr(m, 0, "ignored");
  menu_set_item_text_cstr(nullptr, 1, "ignored");
  const std::string want[] = {"Renamed", std::string(255, 'x'), ""};
  for (UInt16 i = 1; i <= 3; ++i) {
    GetMenuItemText(m, i, t);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t + 1), t[0]), want[i - 1]) << i;
  }
  DisposeMenu(m);
}

}  // namespace
