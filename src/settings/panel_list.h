// The panel-enable list: whether each (group, panel) of the Advanced Settings
// window is switched on in the current setting. Stored with the setting as the
// 600 bytes of its 200 entries (three bytes each: group, panel, enabled).
#pragma once

#include <cstdint>

constexpr int kPanelListEntries = 200;
constexpr int kPanelListBytes = kPanelListEntries * 3;

struct panel_enable_entry {
  uint8_t group;    // 1 to 11; 0 in a free entry
  uint8_t panel;    // from 1; 0 in a free entry
  uint8_t enabled;  // 1 on, 0 off
};

struct panel_list {
  int16_t count;  // entries made by registration; on-demand entries do not count
  panel_enable_entry entries[kPanelListEntries];
};

extern panel_list g_panel_list;

bool setting_enabled(uint8_t group, uint8_t panel);
// The same question of any list, which it leaves as it is (an entry missing from
// the list is off).
bool panel_list_is_on(const panel_list& list, uint8_t group, uint8_t panel);
void setting_set_enabled(uint8_t group, uint8_t panel, uint8_t enabled);

// Appends (group, 1..n, off) at the count and raises the count by n.
void panel_list_register_group(uint8_t group, int n);
// Count := 0, then the groups of the present program, all off.
void panel_list_register_all();
// Renumbers a list just read from a setting of the older 3,056-byte layout.
void panel_list_from_old();

// The 600 stored bytes of the entries, and back (bytes beyond `size` clear).
void panel_list_store(uint8_t out[kPanelListBytes]);
void panel_list_load(const uint8_t* bytes, int size);

// The window layer's part of a switch: when the Advanced Settings window shows
// this group it sets the title check box and refreshes or hides the panel. None
// until that window is built.
using panel_list_window_hook = void (*)(uint8_t group, uint8_t panel, uint8_t enabled);
extern panel_list_window_hook g_panel_list_window_hook;
