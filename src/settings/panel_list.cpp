/*
 * Keeps the panel switches in one flat array, searched from the front up to the first entry whose
 * group and panel are both 0. Registration fills the front and sets the count; a pair met later
 * takes the first free entry and leaves the count alone. While the count is 0, lookups answer off
 * and switching does nothing, so registration comes first. Loading replaces the entries but not
 * the count, and a list in the old numbering is then rebuilt in place.
 */
#include "settings/panel_list.h"

#include <cstring>

panel_list g_panel_list;
panel_list_window_hook g_panel_list_window_hook = nullptr;

namespace {

bool entry_is_free(const panel_enable_entry& e) { return e.group == 0 && e.panel == 0; }

struct group_size {
  uint8_t group;
  int panels;
};

// Registration order of the present program. Groups 6 and 7 enter on demand.
constexpr group_size kGroups[] = {{1, 26}, {2, 15}, {3, 16}, {8, 30}, {4, 8},
                                  {5, 34}, {9, 5},  {10, 9}, {11, 6}};

}  // namespace

bool setting_enabled(uint8_t group, uint8_t panel) {
  if (g_panel_list.count == 0) return false;
  for (auto& e : g_panel_list.entries) {
    if (e.group == group && e.panel == panel) return e.enabled != 0;
    if (entry_is_free(e)) {
      // A miss claims the free entry for the pair, so merely asking can change the list;
      // panel_list_is_on answers without that.
      e = {group, panel, 0};
      return false;
    }
  }
  return false;
}

bool panel_list_is_on(const panel_list& list, uint8_t group, uint8_t panel) {
  if (list.count == 0) return false;
  for (const auto& e : list.entries) {
    if (e.group == group && e.panel == panel) return e.enabled != 0;
    if (entry_is_free(e)) return false;
  }
  return false;
}

void setting_set_enabled(uint8_t group, uint8_t panel, uint8_t enabled) {
  if (g_panel_list.count == 0) return;
  for (auto& e : g_panel_list.entries) {
    if (e.group == group && e.panel == panel) {
      e.enabled = enabled;
      // The hook runs for a pair already listed; one appended below is stored without it.
      if (g_panel_list_window_hook) g_panel_list_window_hook(group, panel, enabled);
      return;
    }
    if (entry_is_free(e)) {
      e = {group, panel, enabled};
      return;
    }
  }
}

// Writes at the count without looking at what is there, so registering after on-demand entries
// were added would overwrite them. Stops silently at 200 entries.
void panel_list_register_group(uint8_t group, int n) {
  for (int i = 1; i <= n && g_panel_list.count < kPanelListEntries; ++i)
    g_panel_list.entries[g_panel_list.count++] = {group, uint8_t(i), 0};
}

void panel_list_register_all() {
  std::memset(&g_panel_list, 0, sizeof g_panel_list);
  // The sizes add up to 149, which leaves 51 free entries for pairs added on demand.
  for (const auto& g : kGroups) panel_list_register_group(g.group, g.panels);
}

namespace {

struct old_group_map {
  uint8_t old_group;
  uint8_t new_group;
  // Compared with the panel number after the move, not the old one.
  int highest;
  // (old panel, new group, new panel) pairs; panels not listed keep their number.
  struct move {
    uint8_t from, group, to;
  } moves[12];
};

constexpr old_group_map kOldGroups[] = {
    {1, 1, 26, {{2, 1, 5}, {3, 1, 6}, {4, 1, 8}, {5, 1, 10}, {6, 1, 20}, {7, 1, 11},
                {8, 1, 12}, {9, 1, 13}, {11, 1, 16}, {12, 1, 17}, {13, 1, 18}, {14, 1, 19}}},
    {2, 2, 15, {}},
    {3, 3, 16, {}},
    {4, 4, 8, {}},
    {5, 5, 34, {{10, 5, 9}, {14, 5, 13}, {20, 5, 18}, {21, 5, 19}, {22, 5, 20}, {23, 5, 21},
                {24, 5, 22}, {29, 5, 26}, {9, 6, 2}, {15, 6, 4}}},
    {7, 8, 30, {{7, 8, 20}, {8, 8, 21}, {9, 8, 7}, {10, 8, 8}, {14, 8, 18}, {15, 8, 19},
                {16, 8, 30}, {17, 8, 22}}},
    {8, 9, 5, {}},
    {9, 10, 9, {{5, 10, 8}}},
};

}  // namespace

void panel_list_from_old() {
  panel_enable_entry old[kPanelListEntries];
  std::memcpy(old, g_panel_list.entries, sizeof old);

  // A fresh list in the present numbering; group 10 enters through the moves.
  // Entries past the registered ones are freed so that no old pair lingers.
  std::memset(&g_panel_list, 0, sizeof g_panel_list);
  for (const auto& g : kGroups)
    if (g.group != 10) panel_list_register_group(g.group, g.panels);

  // Old (5, 9) becomes (6, 2), while old (2, 16) is dropped because 16 is above 15. The
  // registration above has to come first, since setting_set_enabled ignores calls while the count
  // is 0.
  for (const auto& e : old) {
    const old_group_map* map = nullptr;
    for (const auto& m : kOldGroups)
      if (m.old_group == e.group) map = &m;
    if (!map) continue;
    uint8_t group = map->new_group, panel = e.panel;
    for (const auto& mv : map->moves) {
      if (mv.from != 0 && mv.from == e.panel) {
        group = mv.group;
        panel = mv.to;
        break;
      }
    }
    if (panel == 0 || panel > map->highest) continue;
    setting_set_enabled(group, panel, e.enabled);
  }
}

void panel_list_store(uint8_t out[kPanelListBytes]) {
  for (int i = 0; i < kPanelListEntries; ++i) {
    out[i * 3] = g_panel_list.entries[i].group;
    out[i * 3 + 1] = g_panel_list.entries[i].panel;
    out[i * 3 + 2] = g_panel_list.entries[i].enabled;
  }
}

void panel_list_load(const uint8_t* bytes, int size) {
  std::memset(g_panel_list.entries, 0, sizeof g_panel_list.entries);
  if (size > kPanelListBytes) size = kPanelListBytes;
  // Four bytes would fill entry 0 and the group of entry 1, leaving the rest zero.
  for (int i = 0; i < size; ++i) {
    auto& e = g_panel_list.entries[i / 3];
    (i % 3 == 0 ? e.group : i % 3 == 1 ? e.panel : e.enabled) = bytes[i];
  }
}
