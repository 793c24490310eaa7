/*
 * Exercises the control table with real child windows. The suite makes one frame; each test then
 * gets a fresh table, a child window and a port for it. Controls are mostly created through make,
 * which sends their actions to record_action, so a test can act on a control and look at g_actions
 * afterwards. Other tests look at the slot, the keyboard focus or the pixels of the window's
 * surface. The subclass table, the key routing and the watermark setting are global, so a test
 * that changes them has to put them back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/responder.h"
#include "platform/toolbox/alias.h"
#include "platform/toolbox/controls.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/windows.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_internal.h"
#include "backends/other/still_in.h"
#include "settings/setting_pack.h"
#include "shell/winlayer/control.h"
#include "shell/winlayer/keys.h"
#include "shell/winlayer/slider.h"
#include "shell/winlayer/winshell.h"
#include "support/qt_app.h"
#include "support/test_env.h"

// After the program's headers: Qt's keywords are macros.
#include <QCursor>
#include <QImage>

namespace {

struct action_call {
  WindowPtr window;
  SInt32 ref, value, index;
  std::string text;  // the field's text when the action ran
};
std::vector<action_call> g_actions;

void record_action(WindowPtr window, SInt32 ref, SInt32 value, SInt32 index) {
  char text[256] = {};
  // Reads a text only from an edit field that still has its slot; in other cases the recorded text
  // stays empty.
  if (control_rec* c = control_slot(index); c && c->type == kControlEdit) control_get_text(index, text);
  g_actions.push_back({window, ref, value, index, text});
}

void no_update() {}
// The update routine of the screenshot's window: the sliders and what the table
// draws itself.
WindowPtr g_drawn_window = nullptr;
// An update routine gets no window argument, so the screenshot test names its window in
// g_drawn_window. In the other tests that is null and nothing is drawn here.
void draw_controls() {
  if (!g_drawn_window) return;
  DrawControls(g_drawn_window);
  control_draw_all(g_drawn_window);
}
void no_close() {}

class ControlTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test_qt_app();
    // The window layer's state and the table of subclassed controls are global, so what earlier
    // suites left is cleared before the frame is made.
    winshell_clear(nullptr);
    keys_clear_subclassed();
    ASSERT_EQ(winshell_create_frame(SW_SHOWNORMAL, 0, 0, 900, 700, "Brixel"), 1);
  }
  void SetUp() override {
    ASSERT_EQ(control_table_init(), 0);
    g_actions.clear();
    native_ = winshell_create_child(draw_controls, no_close, 500, 400, "Controls", 7, 1);
    ASSERT_NE(native_, nullptr);
    // Controls are created in a toolbox window, so the native child needs a port before make can
    // use it.
    window_ = CreatePortAssociation(native_, nullptr, 0);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    // The controls go before the native window whose children they hold. The pump then handles
    // what the destruction left in the queue while the table still exists.
    control_dispose_window(window_);
    DestroyWindow(native_);
    test_pump();
    control_table_free();
  }

  // What a7 and a8 mean depends on the type: 0 and 100 are a slider's minimum and maximum, while
  // for a user item a7 is the kind, kept as the slot's style. A failed creation is reported and
  // gives back 0, which is no valid index. The rectangle is taken by value, so a change
  // control_create makes to it is not seen by the caller.
  SInt32 make(SInt16 type, Rect r, SInt32 ref, SInt32 a7 = 0, SInt32 a8 = 0, const char* title = "",
              UInt8 visible = 1, WindowPtr window = nullptr) {
    SInt32 index = 0;
    EXPECT_EQ(control_create(&index, window ? window : window_, type, &r, title, 0, a7, a8, record_action,
                             nullptr, ref, visible),
              0);
    return index;
  }

  HWND native_ = nullptr;
  WindowPtr window_ = nullptr;
};

TEST_F(ControlTable, HoldsAtMost199ControlsAndRaisesTheHighWaterMark) {
  // Slots are handed out from 1 upward, so while none is freed the index, the count and the high
  // water mark are the same number.
  for (int i = 1; i <= 199; ++i) {
    EXPECT_EQ(make(kControlStaticText, Rect{0, 0, 10, 10}, i), i);
    EXPECT_EQ(g_controls.high_water, i);
  }
  // A value no slot can have, to show that a refused creation does not write the index.
  SInt32 index = -5;
  Rect r{0, 0, 10, 10};
  EXPECT_EQ(control_create(&index, window_, kControlStaticText, &r, "", 0, 0, 0, nullptr, nullptr, 200, 1), -1);
  EXPECT_EQ(index, -5);
  // A freed slot is the next one handed out.
  EXPECT_EQ(control_dispose(57), 0);
  EXPECT_EQ(make(kControlStaticText, r, 999), 57);
}

TEST_F(ControlTable, DisposalFreesSlotsAndWindowDisposalLowersTheMark) {
  HWND other_native = winshell_create_child(no_update, no_close, 200, 200, "Other", 7, 1);
  WindowPtr other = CreatePortAssociation(other_native, nullptr, 0);
  // The other window's control is made first and gets index 1, below the two of window_. The mark
  // can therefore fall in two steps: from 3 to 1 with window_, then to 0.
  SInt32 a = make(kControlStaticText, Rect{0, 0, 10, 10}, 1, 0, 0, "", 1, other);
  make(kControlStaticText, Rect{0, 0, 10, 10}, 2);
  make(kControlCheckBox, Rect{20, 0, 40, 80}, 3, 0, 0, "Box");
  EXPECT_EQ(g_controls.high_water, 3);
  struct row {
    SInt32 index;
    SInt16 answer;
  } rows[] = {{0, -1}, {4, -1}, {200, -1}, {2, 0}, {2, -1}};
  // The order of the rows matters. 0 and 200 lie outside the slots 1 to 199 and 4 was not handed
  // out; the fourth row frees 2, so the fifth finds it already free and gets -1.
  for (const row& r : rows) EXPECT_EQ(control_dispose(r.index), r.answer) << r.index;
  EXPECT_EQ(control_dispose_window(nullptr), -1);
  EXPECT_EQ(control_dispose_window(window_), 0);
  EXPECT_EQ(g_controls.high_water, a);
  EXPECT_EQ(control_dispose_window(other), 0);
  EXPECT_EQ(g_controls.high_water, 0);
  DestroyWindow(other_native);
}

TEST_F(ControlTable, ReferenceIdsFindTheLowestIndex) {
  make(kControlStaticText, Rect{0, 0, 10, 10}, 5);
  SInt32 b = make(kControlStaticText, Rect{0, 0, 10, 10}, 7);
  make(kControlStaticText, Rect{0, 0, 10, 10}, 7);
  // Ids need not be unique: 7 is held by two controls and the one with the lower index is found. A
  // search without a result answers 0, which no slot has.
  EXPECT_EQ(control_find_by_id(7), b);
  EXPECT_EQ(control_find_by_id(8), 0);
  EXPECT_EQ(control_find_in_window(window_, 7), b);
  EXPECT_EQ(control_find_in_window(nullptr, 7), 0);
}

// The width 101 goes up to 104, the next multiple of 4, and the 3 extra pixels are taken on the
// left: 50 becomes 47. The slot still keeps the 50 and 151 it was given. control_create is called
// directly because make would hide the change to the caller's rectangle.
TEST_F(ControlTable, SliderWidthRoundsUpToFourOnScreenOnly) {
  Rect r{10, 50, 34, 151};  // 101 wide
  SInt32 index = 0;
  ASSERT_EQ(control_create(&index, window_, kControlSlider, &r, "", 0, 0, 100, nullptr, nullptr, 1, 1), 0);
  EXPECT_EQ(r.left, 47);  // the caller's rectangle moved
  Rect stored{};
  control_get_rect(index, &stored);
  EXPECT_EQ(stored.left, 50);
  EXPECT_EQ(stored.right, 151);
  Rect shown{};
  GetControlBounds(static_cast<ControlHandle>(control_slot(index)->handle), &shown);
  EXPECT_EQ(shown.right - shown.left, 104);
  EXPECT_EQ(control_get_max(index), 100);
}

TEST_F(ControlTable, CheckBoxCreatedHiddenAndEnablingRecordsOnlyChanges) {
  SInt32 box = make(kControlCheckBox, Rect{0, 0, 20, 80}, 1, 0, 0, "Box", 0);
  ControlHandle h = static_cast<ControlHandle>(control_slot(box)->handle);
  // Hidden from the start means both: the toolbox record says so and the native window does not
  // show.
  EXPECT_EQ((*h)->contrlVis, 0);
  EXPECT_FALSE(IsWindowVisible((*h)->native));
  control_set_visible(box, 1);
  EXPECT_EQ((*h)->contrlVis, 1);

  EXPECT_TRUE(control_is_enabled(box));
  control_slot(box)->enabled = 0;  // stale field: an enable without a change leaves it
  control_set_enabled(box, 1);
  // The field says 0 while the control is enabled, and enabling writes nothing. So the test for a
  // change does not go by this field; the disable and enable that follow are real changes and do
  // write it.
  EXPECT_EQ(control_slot(box)->enabled, 0);
  control_set_enabled(box, 0);
  EXPECT_FALSE(control_is_enabled(box));
  control_set_enabled(box, 1);
  EXPECT_TRUE(control_is_enabled(box));
  EXPECT_EQ(control_slot(box)->enabled, 1);
}

TEST_F(ControlTable, ClicksOnNativeControlsReachTheirActions) {
  SInt32 box = make(kControlCheckBox, Rect{0, 0, 20, 80}, 11, 0, 0, "Box");
  SInt32 button = make(kControlPushButton, Rect{30, 0, 55, 80}, 12, 0, 0, "Go");
  SInt32 popup = make(kControlPopup, Rect{60, 0, 80, 120}, 13, 0, 0);
  const char names[3][33] = {"One", "Two", "Three"};
  ASSERT_EQ(control_popup_set_items(popup, 3, names), 0);
  auto handle = [](SInt32 i) { return static_cast<ControlHandle>(control_slot(i)->handle); };

  // The second argument is the item picked in a popup, and 0 for the check box and the button. Two
  // clicks take the box from 0 to 1 and back, so both values are recorded.
  ControlClickNative(handle(box), 0);
  ControlClickNative(handle(box), 0);
  ControlClickNative(handle(button), 0);
  ControlClickNative(handle(popup), 2);
  ASSERT_EQ(g_actions.size(), 4u);
  EXPECT_EQ(g_actions[0].ref, 11);
  EXPECT_EQ(g_actions[0].value, 1);  // the check box toggles
  EXPECT_EQ(g_actions[1].value, 0);
  EXPECT_EQ(g_actions[2].ref, 12);
  EXPECT_EQ(g_actions[2].index, button);
  EXPECT_EQ(g_actions[3].ref, 13);
  EXPECT_EQ(g_actions[3].value, 2);
  EXPECT_EQ(g_actions[0].window, window_);

  // Hidden or disabled controls take no clicks.
  g_actions.clear();
  control_set_enabled(box, 0);
  EXPECT_FALSE(control_clicked(window_, nullptr, handle(box), 0));
  // Enabled again before it is hidden, so that the second refusal can only come from the hiding.
  control_set_enabled(box, 1);
  control_set_visible(box, 0);
  EXPECT_FALSE(control_clicked(window_, nullptr, handle(box), 0));
  EXPECT_TRUE(g_actions.empty());
}

TEST_F(ControlTable, PopupItemsFollowTheNames) {
  SInt32 popup = make(kControlPopup, Rect{0, 0, 20, 120}, 1);
  const char five[5][33] = {"a", "b", "c", "d", "e"};
  const char three[3][33] = {"x", "y", "25.5"};
  ASSERT_EQ(control_popup_set_items(popup, 5, five), 0);
  EXPECT_EQ(control_get_max(popup), 5);
  // Filling a popup again replaces its items and does not add to them: after five names and then
  // three, both the maximum and the menu say 3.
  ASSERT_EQ(control_popup_set_items(popup, 3, three), 0);
  EXPECT_EQ(control_get_max(popup), 3);
  MenuHandle m = GetControlPopupMenuHandle(static_cast<ControlHandle>(control_slot(popup)->handle));
  EXPECT_EQ(CountMenuItems(m), 3);
  char text[256];
  ASSERT_EQ(control_popup_get_item_text(popup, 2, text), 0);
  EXPECT_STREQ(text, "y");
  float f = 0;
  // This call answers 1 when the item's text could be read as a number, while the other popup
  // calls here answer 0 for success. Items count from 1, so 3 is "25.5".
  EXPECT_EQ(control_popup_get_item_float(popup, 3, &f), 1);
  EXPECT_FLOAT_EQ(f, 25.5f);
  ASSERT_EQ(control_popup_set_items(popup, 5, five), 0);
  // The menu handle was taken before this last filling and still shows the five items, so the menu
  // is changed in place.
  EXPECT_EQ(CountMenuItems(m), 5);
  ASSERT_EQ(control_popup_get_item_text(popup, 5, text), 0);
  EXPECT_STREQ(text, "e");
  SInt32 text_index = make(kControlStaticText, Rect{0, 0, 10, 10}, 2);
  EXPECT_EQ(control_popup_set_items(text_index, 1, five), -1);
}

TEST_F(ControlTable, PasteFilterNeedsOneCharacterTheFieldTakes) {
  struct row {
    UInt32 style;
    const char* text;
    bool ok;
  } rows[] = {
      {kControlStyleDigits, "12a", true},  {kControlStyleDigits, "abc", false},
      {kControlStyleDigits, ".", false},   {kControlStyleDecimal, ".", true},
      {kControlStyleDecimal, "x1", true},  {kControlStyleDecimal, "xy", false},
      {0, "xy", true},                     {0, "", false},
  };
  // One fitting character is enough: "12a" passes for digits and "x1" for decimals, although both
  // hold a letter. Style 0 takes "xy", but an empty text is refused even there.
  for (const row& r : rows) EXPECT_EQ(bool(control_paste_acceptable(r.style, r.text)), r.ok) << r.text;
}

TEST_F(ControlTable, EditFieldNumbersAndTheirRange) {
  SInt32 e = make(kControlEdit, Rect{0, 0, 20, 80}, 1);
  struct row {
    const char* text;
    SInt32 value;
  } rows[] = {{"  42abc", 42}, {"", 0}, {"-7", -7}, {"abc", 0}, {"99999999999999", INT32_MAX}};
  // Leading blanks are skipped and reading stops at the first character that cannot belong to the
  // number. A text without a number gives 0, and one too large is held to INT32_MAX.
  for (const row& r : rows) {
    ASSERT_EQ(control_set_text(e, r.text), 0);
    SInt32 v = -1;
    ASSERT_EQ(control_get_text_long(e, &v), 0);
    EXPECT_EQ(v, r.value) << r.text;
  }
  // With a range, what is typed is held to it before it reaches a setting.
  ASSERT_EQ(control_set_text_range(e, 1, 100), 0);
  struct clamp_row {
    const char* text;
    SInt32 l;
    float f;
    dec4 d;
  } clamps[] = {{"999", 100, 100.0f, 1000000}, {"-5", 1, 1.0f, 10000}, {"29.97", 29, 29.97f, 299700}};
  // The fixed form counts ten-thousandths, so the limit 100 reads as 1000000 and 29.97 as 299700.
  // The long drops the fraction and gives 29. Both limits apply to all three forms.
  for (const clamp_row& r : clamps) {
    control_set_text(e, r.text);
    SInt32 l = 0;
    float f = 0;
    dec4 d = 0;
    control_get_text_long(e, &l);
    control_get_text_float(e, &f);
    control_get_text_fixed(e, &d);
    EXPECT_EQ(l, r.l) << r.text;
    EXPECT_FLOAT_EQ(f, r.f) << r.text;
    EXPECT_EQ(d, r.d) << r.text;
  }
  // A text without a number leaves the float as it was.
  control_set_text(e, "none");
  float f = 3.5f;
  control_get_text_float(e, &f);
  EXPECT_FLOAT_EQ(f, 3.5f);

  // The way back: 299700 ten-thousandths are written as 29.97, without closing zeros.
  control_set_text_fixed(e, 299700);
  char text[256];
  control_get_text(e, text);
  EXPECT_STREQ(text, "29.97");
  SInt32 box = make(kControlCheckBox, Rect{30, 0, 50, 80}, 2);
  EXPECT_EQ(control_set_text(box, "x"), -1);
  EXPECT_EQ(control_set_text_range(box, 0, 1), -1);
  // An edit field's number is in its text; its control value stays 0 although the text is 29.97.
  EXPECT_EQ(control_get_value(e), 0);
}

TEST_F(ControlTable, TypingRunsTheActionAfterEachCharacter) {
  SInt32 e = make(kControlEdit, Rect{0, 0, 20, 80}, 21);
  HWND field = control_slot(e)->native_child;
  ASSERT_NE(field, nullptr);
  // After the field come the key, the character it types, Shift and Ctrl. The action runs once the
  // character is in the field, so the recorded texts are "4" and then "42".
  win32_control_key(field, '4', '4', false, false);
  win32_control_key(field, '2', '2', false, false);
  ASSERT_EQ(g_actions.size(), 2u);
  EXPECT_EQ(g_actions[0].text, "4");
  EXPECT_EQ(g_actions[1].text, "42");
  EXPECT_EQ(g_actions[1].value, 0);
  EXPECT_EQ(g_actions[1].ref, 21);
}

// The focus goes by index among the controls of one window. The other window's field, the static
// text and the disabled button are passed over, which leaves e1, box and e2; the last one leads
// round to the first, and backwards the first leads to the last.
TEST_F(ControlTable, TabMovesAmongTheWindowsFocusableControls) {
  HWND other_native = winshell_create_child(no_update, no_close, 200, 200, "Other", 7, 1);
  WindowPtr other = CreatePortAssociation(other_native, nullptr, 0);
  SInt32 e1 = make(kControlEdit, Rect{0, 0, 20, 80}, 1);
  make(kControlEdit, Rect{0, 0, 20, 80}, 2, 0, 0, "", 1, other);  // another window
  SInt32 box = make(kControlCheckBox, Rect{30, 0, 50, 80}, 3);
  make(kControlStaticText, Rect{60, 0, 70, 80}, 4);  // not focusable
  SInt32 dimmed = make(kControlPushButton, Rect{80, 0, 100, 80}, 5);
  SInt32 e2 = make(kControlEdit, Rect{110, 0, 130, 80}, 6);
  control_set_enabled(dimmed, 0);
  auto native = [](SInt32 i) { return control_slot(i)->native_child; };
  // Activation can move the focus by itself, so it is carried out and the queue emptied before the
  // focus is set.
  MdiActivate(g_winport.mdi_client, native_);
  test_pump();
  SetFocus(native(e1));
  test_pump();
  struct row {
    SInt32 from;
    bool forward;
    SInt32 to;
  } rows[] = {{e1, true, box}, {box, true, e2}, {e2, true, e1}, {e1, false, e2}, {e2, false, box}};
  for (const row& r : rows) {
    control_focus_next(native(r.from), r.forward);
    EXPECT_EQ(GetFocus(), native(r.to)) << r.from << (r.forward ? " forward" : " back") << " got " << GetClassNameOf(GetFocus());
  }
  // TearDown disposes of window_'s controls alone, so this window's field has to go here, before
  // its native window.
  control_dispose_window(other);
  DestroyWindow(other_native);
}

TEST_F(ControlTable, TabKeyInAFieldPostsToItsActiveWindow) {
  SInt32 e1 = make(kControlEdit, Rect{0, 0, 20, 80}, 1);
  SInt32 e2 = make(kControlEdit, Rect{30, 0, 50, 80}, 2);
  MdiActivate(g_winport.mdi_client, native_);
  test_pump();
  HWND f1 = control_slot(e1)->native_child;
  SetFocus(f1);
  // The Tab is posted and not handled at once, so the focus is right only after the pump. Below,
  // Shift turns the direction round.
  win32_control_key(f1, VK_TAB, '\t', false, false);
  test_pump();
  EXPECT_EQ(GetFocus(), control_slot(e2)->native_child);
  win32_control_key(control_slot(e2)->native_child, VK_TAB, '\t', true, false);
  test_pump();
  EXPECT_EQ(GetFocus(), f1);
  char text[256];
  control_get_text(e1, text);
  EXPECT_STREQ(text, "");  // the Tab is not typed
  EXPECT_TRUE(g_actions.empty());
}

std::vector<MSG> g_probe_messages;
LRESULT probe_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  // Messages below WM_USER are the system's own, such as those for creation, and would spoil the
  // count of one.
  if (msg >= WM_USER) g_probe_messages.push_back(MSG{w, msg, wp, lp, 0, {}});
  return DefWindowProcA(w, msg, wp, lp);
}

TEST_F(ControlTable, CtrlKeysInAFieldReachTheFrameAfterTheField) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = probe_proc;
  wc.lpszClassName = "KeysProbeFrame";
  RegisterClassA(&wc);
  HWND probe = CreateWindowExA(0, "KeysProbeFrame", "probe", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(probe, nullptr);
  // The probe takes the frame's place for passed-on keys. The second keys_register_frame call must
  // come before the probe is destroyed, or later keys would go to a window that is gone.
  keys_register_frame(probe, g_winport.mdi_client);
  g_probe_messages.clear();
  SInt32 e = make(kControlEdit, Rect{0, 0, 20, 80}, 1);
  HWND field = control_slot(e)->native_child;
  win32_control_key(field, '7', '7', false, false);  // typed, no shortcut
  win32_control_key(field, 'N', 0, false, true);
  test_pump();
  keys_register_frame(winshell_frame_hwnd(), g_winport.mdi_client);
  DestroyWindow(probe);
  ASSERT_EQ(g_probe_messages.size(), 1u);
  EXPECT_EQ(g_probe_messages[0].message, UINT(kMsgCtrlKey));
  EXPECT_EQ(g_probe_messages[0].wParam, WPARAM('N'));
  char text[256];
  control_get_text(e, text);
  EXPECT_STREQ(text, "7");
}

TEST_F(ControlTable, AHundredControlsAreSubclassedAndTheNextKeepsItsOwnProcedure) {
  auto subclassed = [](HWND w) {
    for (const subclass_entry& entry : g_subclass_table.entries)
      if (entry.control == w) return true;
    return false;
  };
  // Entries may already be in use, so the free ones are counted and exactly that many fields are
  // made to fill the table.
  int free = 0;
  for (const subclass_entry& entry : g_subclass_table.entries) free += entry.control ? 0 : 1;
  std::vector<SInt32> fields;
  for (int i = 0; i < free; ++i) fields.push_back(make(kControlEdit, Rect{0, 0, 20, 80}, 100 + i));
  for (SInt32 f : fields) ASSERT_TRUE(subclassed(control_slot(f)->native_child)) << f;
  // The control table still has room here, so creation succeeds although no subclass entry is
  // left.
  SInt32 extra = make(kControlEdit, Rect{0, 0, 20, 80}, 1);
  HWND native = control_slot(extra)->native_child;
  ASSERT_NE(native, nullptr);  // found and recorded
  EXPECT_FALSE(subclassed(native));
  // A disposed control gives its entry back.
  control_dispose(fields[0]);
  // The freed entry is taken by a control of another type, so entries are not tied to edit fields.
  SInt32 next = make(kControlCheckBox, Rect{0, 0, 20, 80}, 2);
  EXPECT_TRUE(subclassed(control_slot(next)->native_child));
}

TEST_F(ControlTable, HelpTextOfTheControlUnderTheMouse) {
  SInt32 a = make(kControlPushButton, Rect{10, 10, 30, 90}, 1, 0, 0, "Go");
  control_set_help(a, "Starts the batch");
  SInt32 hidden = make(kControlStaticText, Rect{40, 10, 60, 90}, 2);
  control_set_help(hidden, "hidden");
  control_set_visible(hidden, 0);
  const char* help = nullptr;
  EXPECT_TRUE(control_help_at(window_, Point{20, 20}, &help));
  EXPECT_STREQ(help, "Starts the batch");
  // A Point is vertical first: {50, 20} lies inside the hidden control, which spans 40 to 60 down
  // and 10 to 90 across, yet gives no help. {200, 200} hits no control.
  EXPECT_FALSE(control_help_at(window_, Point{50, 20}, &help));
  EXPECT_FALSE(control_help_at(window_, Point{200, 200}, &help));
}

// Makes a red picture file the setting's watermark.
bool watermark_red(const std::string& dir) {
  still_init();  // picture files are read through the still-image importers
  std::string png = dir + "/mark.png";
  QImage red(8, 8, QImage::Format_RGB32);
  red.fill(qRgb(255, 0, 0));
  if (!red.save(QString::fromStdString(png))) return false;
  FSSpec spec{};
  AliasHandle alias = nullptr;
  if (!fspath_set(&spec, png) || NewAliasMinimal(&spec, &alias) != noErr) return false;
  // The setting now refers to this alias. A test that calls this function sets it back to null, so
  // that later ones do not draw the picture.
  g_setting_wmark = reinterpret_cast<Handle>(alias);
  return true;
}

TEST_F(ControlTable, UserItemsDrawTheirKind) {
  test_env::ProgramFolder folder;
  SInt32 mark = make(kControlUserItem, Rect{20, 20, 40, 60}, 1, kUserItemWatermark);
  SInt32 other = make(kControlUserItem, Rect{60, 20, 80, 60}, 2, 99);  // draws nothing
  SInt32 hidden = make(kControlUserItem, Rect{100, 20, 120, 60}, 3, kUserItemWatermark);
  control_set_visible(hidden, 0);
  EXPECT_EQ(control_slot(mark)->style, kUserItemWatermark);
  EXPECT_EQ(control_slot(other)->handle, nullptr);
  ASSERT_TRUE(watermark_red(folder.scratch()));
  QImage* surface = win32_surface(native_);
  ASSERT_NE(surface, nullptr);
  surface->fill(qRgb(0, 0, 255));
  control_draw_all(window_);
  g_setting_wmark = nullptr;
  // A Rect is top, left, bottom, right while pixel takes x first, so y = 30, 70 and 110 lie in the
  // first, second and third item. Only the first may cover the blue ground: the second has a kind
  // that draws nothing and the third is hidden.
  EXPECT_EQ(surface->pixel(40, 30), qRgb(255, 0, 0));
  EXPECT_EQ(surface->pixel(40, 70), qRgb(0, 0, 255));
  EXPECT_EQ(surface->pixel(40, 110), qRgb(0, 0, 255));
}

// The draw message with a part code lets the part follow the mouse first (once
// here: the button is up).
TEST_F(ControlTable, SliderPartsFollowTheMouseInTheDrawMessage) {
  ShowWindow(native_, SW_SHOWNORMAL);
  test_pump();
  SInt32 s = make(kControlSlider, Rect{10, 10, 40, 210}, 7, 0, 100);
  auto h = static_cast<ControlHandle>(control_slot(s)->handle);
  SetPort(window_);  // as the Control Manager does around its definition's calls
  control_set_value(s, 50);
  // The slider starts 10 from the window's left edge, so 10 + local_x is a place inside it; 25 is
  // half its height, between 10 and 40.
  auto mouse_at = [&](int local_x) {
    POINT p{10 + local_x, 25};
    ClientToScreen(native_, &p);
    QCursor::setPos(p.x, p.y);
  };
  struct row {
    SInt16 hilite, part;
    // The usable length is 200 - 2 * 16 = 168, so 16 + 42 is a quarter along it, about 25 of 100.
    // 300 lies past the right end and is held to 100. In the last row the highlight differs from
    // the part, so the value stays 50 although the mouse is at the minimum.
    int mouse_x;  // control-local
    SInt16 value;
  } rows[] = {
      {kSliderPartPageDown, kSliderPartPageDown, 16 + 42, SInt16(slider_value_at(1, 200, 0, 100, 16 + 42))},
      {kSliderPartPageUp, kSliderPartPageUp, 300, 100},  // held to the maximum
      {0, kSliderPartPageDown, 16, 50},                  // not highlighted with the part
  };
  for (const row& r : rows) {
    control_set_value(s, 50);
    HiliteControl(h, r.hilite);
    mouse_at(r.mouse_x);
    slider_defproc(1, h, drawCntl, r.part);
    EXPECT_EQ(control_get_value(s), r.value) << r.part << " at " << r.mouse_x;
  }
  // The arrows step by one while the mouse is over them.
  control_set_value(s, 50);
  HiliteControl(h, kSliderPartDown);
  // Inside the control this is (20, 6): on the track, which runs from 4 to 8, and left of the
  // thumb, where the hit test answers kSliderPartDown.
  POINT on_track{10 + 20, 10 + 6};
  ClientToScreen(native_, &on_track);
  QCursor::setPos(on_track.x, on_track.y);
  slider_defproc(1, h, drawCntl, kSliderPartDown);
  EXPECT_EQ(control_get_value(s), 49);
}

TEST_F(ControlTable, ColourPickerAnswersTheChoiceOrCancel) {
  responder_clear();
  const RGBColor grey{0x8000, 0x8000, 0x8000};
  RGBColor out{1, 2, 3};
  // The answer is found by a part of the title. In it, each 8-bit component is repeated to fill 16
  // bits: 0x80 becomes 0x8080 and 0xff becomes 0xFFFF.
  responder_script("color", "Background", responder_answer{1, "#ff8000", {}});
  EXPECT_EQ(control_choose_color(&grey, &out, "Background colour"), 0);
  EXPECT_EQ(out.red, 0xFFFF);
  EXPECT_EQ(out.green, 0x8080);
  EXPECT_EQ(out.blue, 0);
  responder_script("color", "", responder_answer{0, "", {}});
  EXPECT_EQ(control_choose_color(&grey, &out, "Background colour"), -1);
  EXPECT_EQ(out.red, 0xFFFF);  // untouched
  EXPECT_EQ(control_choose_color(&grey, nullptr, "x"), -1);
  // Both scripted answers were used, one by the choice and one by the cancel.
  EXPECT_EQ(responder_pending(), 0u);
}

// No pixels are compared; the test shows that one window can hold and draw these types together,
// and leaves the picture as an artifact.
TEST_F(ControlTable, ScreenshotOfOneControlOfEachType) {
  test_env::ProgramFolder folder;
  make(kControlPushButton, Rect{10, 10, 32, 100}, 1, 0, 0, "Button");
  make(kControlRadio, Rect{40, 10, 58, 100}, 2, 0, 0, "Radio");
  SInt32 box = make(kControlCheckBox, Rect{66, 10, 84, 100}, 3, 0, 0, "Check");
  control_set_value(box, 1);
  SInt32 popup = make(kControlPopup, Rect{92, 10, 114, 140}, 4);
  const char names[2][33] = {"First", "Second"};
  control_popup_set_items(popup, 2, names);
  control_set_value(popup, 1);
  SInt32 e = make(kControlEdit, Rect{124, 60, 144, 140}, 5, kControlStyleLabelLeft, 0, "Rate");
  control_set_text(e, "30");
  make(kControlStaticText, Rect{152, 10, 168, 200}, 6, 0, 0, "Static text");
  SInt32 s = make(kControlSlider, Rect{180, 10, 210, 210}, 7, 0, 100);
  control_set_value(s, 40);
  make(kControlScrollBar, Rect{10, 460, 200, 476}, 9);
  make(kControlUserItem, Rect{220, 10, 240, 60}, 13, kUserItemWatermark);
  ASSERT_TRUE(watermark_red(folder.scratch()));
  // Set before the window is shown and painted, since draw_controls does nothing while it is null.
  // It is cleared once the picture is saved, so no later paint uses a port that is gone.
  g_drawn_window = window_;
  ShowWindow(native_, SW_SHOWNORMAL);  // sliders draw only in a window that shows
  InvalidateRect(native_, nullptr, 1);
  test_pump();
  test_save_screenshot(native_, test_artifact_path("controls.png"));
  g_drawn_window = nullptr;
  g_setting_wmark = nullptr;
}

}  // namespace
