// The panel engine over 'PANl' fixtures written into a resource file of the test's
// own: layout, reference ids, refused resources and scrolling.
#include "setwin_fixture.h"

#include <map>

#include "platform/toolbox/files.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"

namespace {

struct item_def {
  SInt16 type;
  const char* title;
  Rect rect;  // top, left, bottom, right, from the panel's corner
};

// A 'PANl' as the resource compiler writes it: big-endian words, zero-ended texts.
std::string panl(SInt16 always_on, const std::vector<item_def>& items, int count = -1) {
  std::string b;
  // Writes the high byte first whatever the byte order of the host, keeping only the low 16 bits
  // of the value.
  auto word = [&](int v) {
    b += char((v >> 8) & 0xFF);
    b += char(v & 0xFF);
  };
  auto text = [&](const char* t) {
    b += t;
    // Appending a C string leaves out its terminator, so the zero byte is added by hand.
    b += '\0';
  };
  word(always_on);
  text("help");
  // A count of zero or more overrides the real number of items, which lets a test write a header
  // that disagrees with its contents.
  word(count < 0 ? int(items.size()) : count);
  for (const auto& it : items) {
    word(it.type);
    text(it.title);
    // The resource stores left, top, right, bottom, while Rect and the initialisers in this file
    // put top first. Swapping these lines would transpose the panels.
    word(it.rect.left);
    word(it.rect.top);
    word(it.rect.right);
    word(it.rect.bottom);
    word(0);
    word(0);
    text("");
  }
  return b;
}

// What the fixture group's update routine shows: per panel, whether it applies
// and whether its items count toward its height.
std::map<SInt16, std::pair<bool, bool>> g_rules;
std::vector<SInt16> g_updates;
void fixture_update(SInt16 panel) {
  g_updates.push_back(panel);
  // Looks the panel up with count first, since operator[] alone would insert a false pair for a
  // missing key. Panels without a rule apply and count toward the height.
  auto rule = g_rules.count(panel) ? g_rules[panel] : std::make_pair(true, true);
  win_set_panel_set_shown(panel, rule.first ? 1 : 0);
  const panel_rec* p = win_set_panel(panel);
  // Starts at item 1, so the title, item 0, is left alone. Items are in layout only when both the
  // rule and the panel's own switch allow it.
  if (rule.first) win_set_panel_show_items(panel, 1, kPanelItemsMax, rule.second && p->enabled ? 1 : 0);
}
void fixture_hit(WindowPtr, SInt32, SInt32) {}

class PanelEngine : public SettingsWindow {
 protected:
  void SetUp() override {
    SettingsWindow::SetUp();
    open_on(1);
    // Group 9's real routines are kept for TearDown, since the table is global and the window's
    // other tests need them back.
    saved_ = *win_set_group_routines(9);
    g_panel_groups[9] = panel_group_routines{fixture_update, fixture_hit, nullptr};
    g_rules.clear();
    g_updates.clear();
  }
  void TearDown() override {
    g_panel_groups[9] = saved_;
    if (fixture_ref_ > 0) CloseResFile(fixture_ref_);
    // The engine must point at the application's resources again before the base teardown runs,
    // because the fixture file has just been closed.
    g_app_resfile = app_res_;
    SettingsWindow::TearDown();
  }
  // Writes the panels as 'PANl' 901, 902, ... and builds group 9 from them.
  void build(const std::vector<std::pair<const char*, std::string>>& panels) {
    FSSpec spec{};
    fspath_set(&spec, dir_.scratch() + "/panels.rsrc");
    FSpCreateResFile(&spec, FOUR_CC("Brx\xA8"), FOUR_CC("rsrc"), 0);
    fixture_ref_ = FSpOpenResFile(&spec, fsRdWrPerm);
    ASSERT_GT(fixture_ref_, 0);
    for (size_t i = 0; i < panels.size(); ++i) {
      Handle h = NewHandle(Size(panels[i].second.size()));
      std::memcpy(*h, panels[i].second.data(), panels[i].second.size());
      Str255 name;
      // Resource names are Pascal strings: the first byte holds the length and no zero follows.
      name[0] = uint8_t(std::strlen(panels[i].first));
      std::memcpy(name + 1, panels[i].first, name[0]);
      // The ids are group * 100 + panel, so the first panel of group 9 is 901. They must be
      // consecutive, as the group is read in order.
      AddResource(h, kPanelResType, SInt16(901 + i), name);
    }
    UpdateResFile(fixture_ref_);
    // The engine reads panels from this global file reference, so it has to be switched before the
    // group is built.
    g_app_resfile = fixture_ref_;
    win_set_build_group(9);
  }
  const Rect& area() { return g_set_layout.panel_area; }

  panel_group_routines saved_{};
  SInt16 fixture_ref_ = 0;
};

TEST(PanelIds, GroupPanelAndItemMakeTheReferenceAndSplitBack) {
  struct id_case {
    SInt32 id;
    UInt8 group, panel, item;
  } cases[] = {{100304, 10, 3, 4}, {10101, 1, 1, 1}, {20000 + 1500, 2, 15, 0}, {7, 0, 0, 7}, {1, 0, 0, 1}};
  for (const auto& c : cases) {
    // 99 is none of the expected parts, so an output the routine failed to write would show. The
    // reference is group * 10000 + panel * 100 + item: 100304 splits into 10, 3 and 4.
    UInt8 g = 99, p = 99, i = 99;
    win_set_split_control_id(c.id, &g, &p, &i);
    EXPECT_EQ(g, c.group) << c.id;
    EXPECT_EQ(p, c.panel) << c.id;
    EXPECT_EQ(i, c.item) << c.id;
  }
  g_panels.group = 10;
  EXPECT_EQ(win_set_control_id(3, 4), 100304);
  // The opposite direction takes its group from g_panels, which is global and therefore put back
  // to 0.
  g_panels.group = 0;
}

TEST_F(PanelEngine, PanelsStackByTheirItemsAndTitlesFollowTheirSwitch) {
  setting_set_enabled(9, 2, 1);
  setting_set_enabled(9, 5, 0);
  g_rules[3] = {false, false};  // never applies
  g_rules[4] = {true, false};   // applies, items out of layout
  build({{"Always on", panl(1, {{kControlCheckBox, "One", {20, 0, 38, 100}}, {kControlEdit, "", {42, 0, 60, 100}}})},
         {"Switched", panl(0, {{kControlCheckBox, "Two", {20, 0, 38, 100}}})},
         {"Never", panl(0, {{kControlCheckBox, "Three", {20, 0, 38, 100}}})},
         {"Title only", panl(0, {{kControlCheckBox, "Four", {20, 0, 38, 100}}})},
         {"Off", panl(0, {{kControlCheckBox, "Five", {20, 0, 38, 100}}})},
         {"Bad count", panl(0, {}, 21)},
         {"After", panl(0, {})}});
  ASSERT_EQ(g_panels.count, 5) << "a count above 20 ends the group";
  const panel_rec* p = g_panels.panels;
  const SInt16 top = area().top;
  EXPECT_EQ(p[1].top, top);
  // The items end at 38 and 60; the lower edge counts, so the height is 4 + 60 + 4 = 68.
  EXPECT_EQ(p[1].height, 4 + 60 + 4);  // the lowest item in layout, 4 below it
  EXPECT_EQ(p[2].top, top + p[1].height);
  EXPECT_EQ(p[2].height, 4 + 38 + 4);
  EXPECT_EQ(p[3].height, 0);
  for (SInt16 k = 0; k <= 1; ++k) EXPECT_FALSE(visible(3, k)) << "a panel that does not apply shows nothing";
  EXPECT_EQ(p[4].height, 24) << "a title row alone";
  // Panel 4 follows panel 2 directly because panel 3, which does not apply, has no height.
  EXPECT_EQ(p[4].top, p[2].top + p[2].height);
  EXPECT_EQ(p[5].enabled, 0);
  EXPECT_TRUE(visible(5, 0));
  EXPECT_FALSE(visible(5, 1)) << "a panel switched off hides its items";

  // The always-on title is a static text 5 pixels further right than a switch.
  control_rec* t1 = control_slot(win_set_panel_control(1, 0));
  control_rec* t2 = control_slot(win_set_panel_control(2, 0));
  ASSERT_TRUE(t1 && t2);
  EXPECT_EQ(t1->type, kControlStaticText);
  EXPECT_EQ(t2->type, kControlCheckBox);
  EXPECT_EQ(t1->rect.left, area().left + 9);
  EXPECT_EQ(t2->rect.left, area().left + 4);
  EXPECT_EQ(control_get_value(win_set_panel_control(2, 0)), 1);
  // Items lie where the resource puts them, from (area left + 16, panel top + 4).
  control_rec* item = control_slot(win_set_panel_control(1, 2));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->ref, 90102);
  EXPECT_EQ(item->field_rect.left, area().left + 16);
  EXPECT_EQ(item->field_rect.top, top + 4 + 42);
  control_rec* two = control_slot(win_set_panel_control(2, 1));
  EXPECT_EQ(two->rect.top, p[2].top + 4 + 20);
}

TEST_F(PanelEngine, ATruncatedOrMissingResourceEndsTheGroupWithoutCrashing) {
  std::string whole = panl(0, {{kControlCheckBox, "A", {20, 0, 38, 100}}, {kControlCheckBox, "B", {40, 0, 58, 100}}});
  // The last item takes 17 bytes: type 2, title 2, rectangle 8, two words 4, empty text 1. Cutting
  // 9 leaves its type, title, left and top, so reading stops in the middle of the rectangle.
  build({{"Whole", whole}, {"Cut short", whole.substr(0, whole.size() - 9)}, {"After", whole}});
  EXPECT_EQ(g_panels.count, 1);
  EXPECT_EQ(win_set_panel_control(2, 1), 0) << "nothing is made of a resource that is cut short";
  EXPECT_EQ(win_set_panel_control(3, 0), 0);
  win_set_build_group(9 + 0);  // no panel 901 in a group without resources
  // Group 7 needs the application's own resources, so the fixture file is swapped out before it is
  // built.
  g_app_resfile = app_res_;
  win_set_build_group(7);  // group 7 reads group 5's panels
  EXPECT_EQ(g_panels.count, 34);
  EXPECT_EQ(g_panels.group, 7);
}

TEST_F(PanelEngine, ScrollingMovesByLinesAndPagesAndTheThumbOnlyWhenReleased) {
  std::vector<std::pair<const char*, std::string>> panels;
  for (int i = 0; i < 12; ++i) panels.push_back({"Tall", panl(1, {{kControlCheckBox, "x", {20, 0, 80, 100}}})});
  build(panels);
  ASSERT_EQ(g_panels.count, 12);
  const SInt16 each = g_panels.panels[1].height;
  // Each panel is 4 + 80 + 4 = 88 high.
  ASSERT_EQ(each, 88);
  const int fit = (area().bottom - area().top) / each;
  // Only whole panels count as fitting, so the list can move down by 12 - fit steps. The first
  // panel shown is numbered from 1, which makes steps + 1 the furthest position.
  const int steps = 12 - fit;
  EXPECT_EQ(g_panels.first_shown, 1);
  EXPECT_FALSE(win_set_vscroll(SB_LINEDOWN, 0));
  EXPECT_FALSE(win_set_vscroll(SB_ENDSCROLL, 0));
  EXPECT_EQ(g_panels.first_shown, 2);
  EXPECT_EQ(g_panels.panels[2].top, area().top) << "the second panel now heads the area";
  EXPECT_FALSE(visible(1, 0)) << "a panel scrolled off shows nothing";
  EXPECT_FALSE(win_set_vscroll(SB_PAGEDOWN, 0));
  win_set_vscroll(SB_ENDSCROLL, 0);
  EXPECT_EQ(g_panels.first_shown, steps + 1) << "held to the range";
  EXPECT_TRUE(win_set_vscroll(SB_THUMBTRACK, 1)) << "dragging is left to the bar";
  EXPECT_EQ(g_panels.first_shown, steps + 1);
  // Scroll positions count from 0 and panels from 1, so releasing the thumb at 2 puts panel 3 at
  // the top.
  win_set_vscroll(SB_THUMBPOSITION, 2);
  win_set_vscroll(SB_ENDSCROLL, 0);
  EXPECT_EQ(g_panels.first_shown, 3);
  win_set_vscroll(SB_PAGEUP, 0);
  win_set_vscroll(SB_ENDSCROLL, 0);
  EXPECT_EQ(g_panels.first_shown, 1);
  // Every panel shown lies inside the panel area.
  for (SInt16 i = 1; i <= g_panels.count; ++i)
    if (visible(i, 1)) EXPECT_LE(control_slot(win_set_panel_control(UInt8(i), 1))->rect.bottom, area().bottom);
}

}  // namespace
