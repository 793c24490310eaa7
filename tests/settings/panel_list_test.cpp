// The panel-enable list: lookups that add pairs on demand, a full list, and the
// window layer's part of a switch.
#include "settings_fixture.h"

namespace {

// Checks the list of (group, panel, enabled) entries behind setting_enabled and
// setting_set_enabled. The tests share g_panel_list and read its slots directly to see what a call
// did, or pass it through panel_list_store and panel_list_load as bytes. Pairs outside the
// registered 149 take the free slots after them, and group 0 marks a slot as unused.
class PanelList : public SettingsTest {};

TEST_F(PanelList, NothingAnswersBeforeRegistration) {
  // With the list zeroed even a switch-on adds nothing, so entry on demand needs a registered list
  // first.
  std::memset(&g_panel_list, 0, sizeof g_panel_list);
  EXPECT_FALSE(setting_enabled(1, 5));
  setting_set_enabled(1, 5, 1);
  EXPECT_FALSE(setting_enabled(1, 5));
  EXPECT_EQ(g_panel_list.entries[0].group, 0);
}

TEST_F(PanelList, RegistrationFillsTheGroupsInOrder) {
  EXPECT_EQ(g_panel_list.count, 149);
  EXPECT_EQ(g_panel_list.entries[0].group, 1);
  EXPECT_EQ(g_panel_list.entries[26].group, 2);  // after the 26 panels of group 1
  EXPECT_EQ(g_panel_list.entries[148].group, 11);
  EXPECT_EQ(g_panel_list.entries[148].panel, 6);
  EXPECT_EQ(g_panel_list.entries[149].group, 0);
}

TEST_F(PanelList, UnknownPairsEnterOnDemandWithoutRaisingTheCount) {
  EXPECT_FALSE(setting_enabled(6, 3));
  EXPECT_EQ(g_panel_list.entries[149].group, 6);
  EXPECT_EQ(g_panel_list.entries[149].panel, 3);
  EXPECT_FALSE(setting_enabled(6, 3));
  // The second lookup found the pair in slot 149; a duplicate would have landed here.
  EXPECT_EQ(g_panel_list.entries[150].group, 0);
  setting_set_enabled(7, 2, 1);
  EXPECT_TRUE(setting_enabled(7, 2));
  EXPECT_EQ(g_panel_list.count, 149);
}

TEST_F(PanelList, AFullListRefusesNewPairs) {
  // Panel numbers start at 149 - 140 = 9 and keep rising, so no slot is left for (6, 1).
  for (int i = 149; i < kPanelListEntries; ++i) g_panel_list.entries[i] = {7, uint8_t(i - 140), 0};
  EXPECT_FALSE(setting_enabled(6, 1));
  setting_set_enabled(6, 1, 1);
  EXPECT_FALSE(setting_enabled(6, 1));
}

TEST_F(PanelList, SwitchingAListedPanelTellsTheWindowLayer) {
  static int calls;
  static uint8_t last[3];
  calls = 0;
  g_panel_list_window_hook = [](uint8_t g, uint8_t p, uint8_t on) {
    ++calls;
    last[0] = g, last[1] = p, last[2] = on;
  };
  setting_set_enabled(3, 9, 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(last[0], 3);
  EXPECT_EQ(last[1], 9);
  EXPECT_EQ(last[2], 0);
  g_panel_list_window_hook = nullptr;
}

TEST_F(PanelList, StoredBytesAreThreePerEntryAndShortListsLoadPadded) {
  uint8_t b[kPanelListBytes];
  panel_list_store(b);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[1], 1);
  EXPECT_EQ(b[3 * 4 + 1], 5);   // (1, 5)
  EXPECT_EQ(b[3 * 4 + 2], 1);   // on by default
  // Five bytes make one whole entry and two thirds of another, whose missing enabled byte must
  // read as 0.
  const uint8_t short_list[] = {2, 2, 1, 9, 9};
  panel_list_load(short_list, 5);
  EXPECT_EQ(g_panel_list.entries[1].group, 9);
  EXPECT_EQ(g_panel_list.entries[1].panel, 9);
  EXPECT_EQ(g_panel_list.entries[1].enabled, 0);
  EXPECT_EQ(g_panel_list.entries[2].group, 0);
}

}  // namespace
