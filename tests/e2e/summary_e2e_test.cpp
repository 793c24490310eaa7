// The Process window's summary pane in the running program: the lines it draws for
// a built-in setting name its codecs, from the inventories the program fills.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/windows/win_process.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "settings/settings_file.h"
#include "settings/summary.h"
#include "support/test_env.h"

namespace {

struct summary_case {
  const char* setting;
  SInt16 tab;
  // Looked for anywhere in the tab's text, so it need not be the whole line.
  const char* says;
};

TEST(SummaryE2E, TheSelectedItemsLinesNameItsCodecs) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  test_env::ProgramFolder folder;
  e2e::sources src;
  ASSERT_TRUE(e2e::make_sources(folder.scratch() + "/sources", &src));
  // Each row checks one phrase, so a setting comes back for another tab or for a second phrase on
  // the same one: tab 5 of the Cinepak setting must hold both its codec and its rate.
  const summary_case cases[] = {
      {"QT-2X CDROM, Cinepak", 5, "Cinepak"},
      {"QT-2X CDROM, Cinepak", 8, "IMA 4:1"},
      {"QT-2X CDROM, Cinepak", 5, "15 fps"},
      {"JPEG (high quality)", 5, "JPEG, Quality"},
  };
  // Filled inside the step and checked after the program has ended, so one bad case doesn't hide
  // the ones after it.
  std::vector<std::string> problems;
  std::vector<e2e::step> steps = {
      {"the movie is an item", [] { return batch_item_count() == 1 && win_process_window(); }},
      e2e::act("apply each setting and read the pane's lines", [&] {
        for (const summary_case& c : cases) {
          // The first step made sure the batch holds exactly one item, so selecting all selects
          // the movie.
          win_process_select_all();
          win_process_apply_named_setting(c.setting);
          // Checked first: if the pane names another setting, the lines worked out below would say
          // nothing about what it shows.
          if (win_process_summary_name() != c.setting) {
            problems.push_back(std::string(c.setting) + ": the pane names " + win_process_summary_name());
            continue;
          }
          setting_record record{};
          panel_list panels{};
          // The record and panels are read afresh by name for each case, then serve both the list
          // of tabs and the text.
          if (settings_read_named_scratch(c.setting, &record, &panels) != noErr) {
            problems.push_back(std::string(c.setting) + ": cannot be read");
            continue;
          }
          const std::vector<SInt16> tabs = win_process_summary_tabs(record, panels);
          // A tab missing from the pane's list has no line there, so its text isn't asked for.
          if (std::find(tabs.begin(), tabs.end(), c.tab) == tabs.end()) {
            problems.push_back(std::string(c.setting) + ": no line for tab " + std::to_string(c.tab));
            continue;
          }
          static char text[kSummaryTextSize];
          // The buffer is static and shared by the cases; emptying it keeps an earlier case's text
          // from passing for this one's.
          text[0] = 0;
          setting_summary(text, c.tab, 0, record, panels);
          if (std::string(text).find(c.says) == std::string::npos)
            problems.push_back(std::string(c.setting) + " tab " + std::to_string(c.tab) + " reads \"" + text +
                               "\", not " + c.says);
        }
      }),
  };
  // EXPECT rather than ASSERT, so the collected problems are still reported when the exit code is
  // wrong.
  EXPECT_EQ(e2e::run_program({src.movie}, steps, 60), 0);
  EXPECT_TRUE(problems.empty()) << e2e::joined(problems);
}

}  // namespace
