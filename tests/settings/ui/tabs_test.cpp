// Which tabs of the Advanced Settings window a setting shows, as a table over the
// output formats and the panels that decide them.
#include <gtest/gtest.h>

#include <vector>

#include "backends/quicktime/qt_codecs.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "settings/ui/win_set.h"

namespace {

// One row of the table. The members with defaults come last, so a row names them only when it
// needs them, and in order: "ASF, first stream copied" has to repeat the codec cvid to reach
// video_mode 1.
struct tab_case {
  const char* what;
  int format;
  std::vector<std::pair<int, int>> panels_on;  // (group, panel) switched on over the defaults
  std::vector<std::pair<int, int>> panels_off;
  std::vector<SInt16> want;  // tabs 1 to 10 shown
  OSType video_codec = FOUR_CC("cvid");
  // 2 processes the stream and 1 copies it; a copied first ASF stream loses tab 5.
  UInt8 video_mode = 2, asf_second = 2;
  // The installed Sorenson codec's version: this one has no custom settings.
  uint32_t svq_version = 0x00030002;
};

TEST(SettingsTabs, EachOutputFormatShowsItsTabs) {
  const tab_case cases[] = {
      {"QuickTime movie", 1, {}, {}, {1, 2, 3, 4, 5, 8, 9, 10}},
      {"QuickTime, flatten only: nothing is processed", 1, {{2, 1}}, {}, {1, 2, 10}},
      {"QuickTime, Sorenson without custom settings", 1, {}, {}, {1, 2, 3, 4, 5, 8, 9, 10}, FOUR_CC("SVQ1")},
      {"QuickTime, Sorenson with custom settings", 1, {}, {}, {1, 2, 3, 4, 5, 6, 8, 9, 10}, FOUR_CC("SVQ1"), 2, 2,
       0x00030003},
      {"QuickTime Image", 105, {}, {}, {1, 3, 4, 5, 10}},
      {"AVI", 9, {}, {}, {1, 2, 3, 4, 5, 8, 9}},
      {"ASF, both streams processed", 8, {{2, 13}, {2, 14}}, {}, {1, 2, 3, 4, 5, 7, 8, 9}},
      {"ASF, first stream copied", 8, {{2, 13}, {2, 14}}, {}, {1, 2, 3, 4, 7, 8, 9}, FOUR_CC("cvid"), 1, 2},
      {"ASF, second stream off", 8, {{2, 13}}, {{2, 14}}, {1, 2, 3, 4, 5, 8, 9}},
      {"GIF", 102, {}, {}, {1, 3, 4}},
      {"JPEG still", 101, {}, {}, {1, 3, 4, 5}},
      {"PICT", 104, {}, {}, {1, 3, 4, 5}},
      {"RealVideo", 2, {}, {}, {1, 3, 4, 5, 8, 9}},
  };
  // Whatever codec inventory an earlier test of the process read.
  const uint32_t installed = g_qt_vcodecs.svq_version;
  for (const auto& c : cases) {
    g_qt_vcodecs.svq_version = c.svq_version;
    setting_record s;
    setting_record_defaults(s);
    panel_list_register_all();
    set_curr_deflt();
    // The switches go to the shared panel list, not to s, so they must follow set_curr_deflt,
    // which puts the defaults there.
    for (auto [g, p] : c.panels_on) setting_set_enabled(uint8_t(g), uint8_t(p), 1);
    for (auto [g, p] : c.panels_off) setting_set_enabled(uint8_t(g), uint8_t(p), 0);
    s.set_output_format(uint8_t(c.format));
    s.set_video_codec(c.video_codec);
    s.set_track_mode_video(c.video_mode);
    s.set_asf_video_mode(c.asf_second);
    // Tabs are numbered from 1, so the array has one slot more than there are tabs and slot 0
    // stays unused.
    UInt8 visible[kSetTabCount + 1] = {};
    // Set before the call: the check below then proves that winset_tabs_visible leaves the summary
    // alone.
    visible[kSetSummaryTab] = 1;
    winset_tabs_visible(s, g_panel_list, visible);
    std::vector<SInt16> got;
    // Stops at 10, which keeps the summary out of the comparison with want.
    for (SInt16 t = 1; t <= 10; ++t)
      if (visible[t]) got.push_back(t);
    EXPECT_EQ(got, c.want) << c.what;
    EXPECT_EQ(visible[kSetSummaryTab], 1) << c.what << ": the summary is always there";
  }
  // The inventory is shared by the whole process. A failed EXPECT does not leave the loop, so this
  // line is still reached.
  g_qt_vcodecs.svq_version = installed;
}

TEST(SettingsTabs, AnAsfSettingNamesItsVideoTabVideoOne) {
  setting_record s;
  setting_record_defaults(s);
  s.set_output_format(8);
  EXPECT_EQ(win_set_tab_name(5, s), "Video 1");
  s.set_output_format(1);
  EXPECT_NE(win_set_tab_name(5, s), "Video 1");
}

}  // namespace
