// Every text of every window fits its place: the Process window with long names,
// the Source window, every tab and every panel of the Advanced Settings window, each
// page of the Settings Wizard and the Output window after a job. The texts the
// program draws are measured in the font it draws them with, the native controls'
// texts by the toolkit's own metrics in the control's font; no text may be cut and
// no control may lie over another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/process.h"
#include "engine/windows/win_in.h"
#include "engine/windows/win_out.h"
#include "engine/windows/win_process.h"
#include "platform/quickdraw/quickdraw.h"
#include "platform/responder.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/windows.h"
#include "platform/win32/win32.h"
#include "settings/ui/win_set.h"
#include "settings/ui/win_set_panels.h"
#include "settings/ui/winwiz.h"
#include "shell/cmd.h"
#include "shell/menu.h"
#include "shell/winlayer/control.h"
#include "shell/winlayer/list.h"
#include "shell/winlayer/winshell.h"
#include "support/test_env.h"

namespace {

using test_env::shell_quote;

std::string name_of(const control_rec& c) {
  return c.title[0] ? "\"" + std::string(c.title) + "\"" : "control " + std::to_string(c.ref);
}

bool overlap(const Rect& a, const Rect& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

// The place a control takes in its window: its rectangle, with the label of an
// edit field beside or below it.
Rect box_of(const control_rec& c, const FontInfo& fi, SInt16 label_width) {
  if (c.type != kControlEdit) return c.rect;
  Rect r = c.field_rect;
  if (c.style & kControlStyleLabelBelow) {
    r.bottom = SInt16(r.bottom + fi.ascent + fi.descent + 2);
    r.right = std::max<SInt16>(r.right, SInt16(r.left + label_width));
  } else if (c.style & kControlStyleLabelLeft) {
    r.left = SInt16(r.left - label_width - 2);
  }
  return r;
}

struct drawn_text {
  CGrafPtr port;
  std::string text;
  Rect box, ink, clip;
};
std::vector<drawn_text>* g_traced = nullptr;

void trace_text(CGrafPtr port, const std::string& text, const Rect& box, const Rect& ink, const Rect& clip) {
  if (g_traced) g_traced->push_back({port, text, box, ink, clip});
}

// Texts the program drew into `window` that its clip or the window's edge cuts,
// each line naming where. `one_paint` says the texts are those of one painting of
// the whole window, where no text should lie over another drawn at another place.
void check_drawn(WindowPtr window, const std::vector<drawn_text>& texts, bool one_paint, const std::string& where,
                 std::set<std::string>* problems) {
  Rect bounds{};
  GetPortBounds(window, &bounds);
  std::vector<const drawn_text*> mine;
  for (const drawn_text& t : texts) {
    if (t.port != window || EmptyRect(&t.ink)) continue;
    Rect room = t.clip;
    SectRect(&room, &bounds, &room);
    const Rect& i = t.ink;
    if (i.left < room.left || i.right > room.right || i.top < room.top || i.bottom > room.bottom)
      problems->insert(where + ": the drawn text \"" + t.text + "\" is cut: its ink " + std::to_string(i.left) + "," +
                       std::to_string(i.top) + " to " + std::to_string(i.right) + "," + std::to_string(i.bottom) +
                       " in " + std::to_string(room.left) + "," + std::to_string(room.top) + " to " +
                       std::to_string(room.right) + "," + std::to_string(room.bottom));
    mine.push_back(&t);
  }
  if (!one_paint) return;
  for (size_t a = 0; a < mine.size(); ++a)
    for (size_t b = a + 1; b < mine.size(); ++b) {
      // A text drawn again where it stands replaces the one before.
      if (mine[a]->box.left == mine[b]->box.left && mine[a]->box.bottom == mine[b]->box.bottom) continue;
      if (overlap(mine[a]->ink, mine[b]->ink))
        problems->insert(where + ": the drawn texts \"" + mine[a]->text + "\" and \"" + mine[b]->text +
                         "\" lie over one another");
    }
}

// The texts drawn when the whole window is painted again.
std::vector<drawn_text> texts_painted(WindowPtr window) {
  std::vector<drawn_text> texts;
  g_traced = &texts;
  qd_set_text_trace(trace_text);
  HWND native = GetPortNativeWindow(window);
  InvalidateRect(native, nullptr, 1);
  UpdateWindow(native);
  qd_set_text_trace(nullptr);
  g_traced = nullptr;
  return texts;
}

// What does not fit in `window`, each line naming where: texts the program draws
// wider or taller than their place, controls over one another, and the native
// controls' own texts cut.
void check_window(WindowPtr window, const std::string& where, std::set<std::string>* problems,
                  bool painted = true) {
  if (!window) {
    problems->insert(where + ": no window");
    return;
  }
  CGrafPtr saved = nullptr;
  GDHandle saved_dev = nullptr;
  GetGWorld(&saved, &saved_dev);
  SetGWorld(window, nullptr);
  struct placed {
    const control_rec* c;
    Rect box;
  };
  std::vector<placed> shown;
  for (SInt32 i = 1; i <= g_controls.high_water; ++i) {
    control_rec* c = control_slot(i);
    if (!c || c->owner != window || !c->visible) continue;
    FontInfo fi{};
    control_set_font(c->style, &fi);
    Str255 p;
    const size_t n = std::min<size_t>(std::strlen(c->title), 255);
    p[0] = UInt8(n);
    std::memcpy(p + 1, c->title, n);
    const SInt16 width = StringWidth(p);
    if (c->type == kControlStaticText && n > 0) {
      if (width > c->rect.right - c->rect.left)
        problems->insert(where + ": " + name_of(*c) + " is cut: " + std::to_string(width) + " pixels wide in " +
                         std::to_string(c->rect.right - c->rect.left));
      if (fi.ascent + fi.descent > c->rect.bottom - c->rect.top)
        problems->insert(where + ": " + name_of(*c) + " is cut: " + std::to_string(fi.ascent + fi.descent) +
                         " pixels high in " + std::to_string(c->rect.bottom - c->rect.top));
    }
    shown.push_back({c, box_of(*c, fi, width)});
  }
  TextFace(0);
  TextSize(12);
  Rect bounds{};
  GetPortBounds(window, &bounds);
  SetGWorld(saved, saved_dev);
  for (const placed& p : shown)
    if (p.box.left < bounds.left || p.box.top < bounds.top || p.box.right > bounds.right ||
        p.box.bottom > bounds.bottom)
      problems->insert(where + ": " + name_of(*p.c) + " is cut by the window's edge");
  for (size_t i = 0; i < shown.size(); ++i)
    for (size_t k = i + 1; k < shown.size(); ++k)
      if (overlap(shown[i].box, shown[k].box))
        problems->insert(where + ": " + name_of(*shown[i].c) + " overlaps " + name_of(*shown[k].c));
  for (const std::string& p : win32_text_fit_problems(GetPortNativeWindow(window))) problems->insert(where + ": " + p);
  if (painted) check_drawn(window, texts_painted(window), true, where, problems);
}

// The Process list's cells: each text within its column, as the rows draw it.
void check_process_list(const std::string& where, std::set<std::string>* problems) {
  HWND list = list_view_hwnd();
  if (!list) return;
  for (int row = 0; row < ListView_GetItemCount(list); ++row)
    for (int column = 1; column <= 3; ++column) {
      char text[261] = {};
      ListView_GetItemText(list, row, column, text, sizeof text);
      std::string shown = text;
      if (column == 1) shown = shown.substr(0, shown.find('*'));
      const int need = ListView_GetStringWidth(list, shown.c_str()), room = ListView_GetColumnWidth(list, column) - 4;
      if (need > room)
        problems->insert(where + ": \"" + shown + "\" is cut: " + std::to_string(need) + " pixels wide in " +
                         std::to_string(room));
    }
}

std::string copy_as(const std::string& from, const std::string& to) {
  test_env::run("mkdir -p " + shell_quote(fspath_folder(to)) + " && cp " + shell_quote(from) + " " + shell_quote(to));
  return to;
}

// The panels' controls show only inside the panel area, whole.
void check_panel_area(const std::string& where, std::set<std::string>* problems) {
  const Rect& a = g_set_layout.panel_area;
  for (SInt32 k = 1; k <= g_controls.high_water; ++k) {
    control_rec* c = control_slot(k);
    if (!c || c->owner != win_set_window() || !c->visible || c->ref < 10000) continue;
    const Rect& r = c->type == kControlEdit ? c->field_rect : c->rect;
    if (r.top < a.top || r.bottom > a.bottom || r.left < a.left || r.right > a.right)
      problems->insert(where + ": " + name_of(*c) + " is cut by the panel area's edge");
  }
}

// Every panel of the group shown, each in its turn alone at the top of the panel
// area as its group's routine shows it for the setting.
void check_group_panels(SInt16 group, std::set<std::string>* problems, int* panels_seen) {
  win_set_build_group(group);
  for (SInt16 i = 1; i <= g_panels.count; ++i) {
    for (SInt16 j = 1; j <= g_panels.count; ++j) win_set_panel_set_shown(j, j == i ? 1 : 0);
    g_panels.first_shown = 1;
    win_set_layout_panels();
    if (!g_panels.panels[i].shown) {
      win_set_panel_set_shown(i, 1);
      win_set_place_panel(i, g_set_layout.panel_area.top);
    }
    // A group's routine may show a neighbour's title again: the others stay away.
    for (SInt16 j = 1; j <= g_panels.count; ++j)
      if (j != i) win_set_panel_set_shown(j, 0);
    ++*panels_seen;
    const std::string where = "panel " + std::to_string(group * 100 + i) + " (" + g_panels.panels[i].title + ")";
    // A group whose tab this setting hides shows its panels over another tab's
    // drawing only here: their controls are checked, not the window's texts.
    check_window(win_set_window(), where, problems, g_set_tabs[group].visible);
    check_panel_area(where, problems);
  }
}

TEST(TextFitE2E, EveryTextFitsItsPlaceInEveryWindow) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  setenv("BRIXEL_NO_DIALOGS", "1", 1);
  test_env::ProgramFolder folder;
  e2e::sources src;
  ASSERT_TRUE(e2e::make_sources(folder.scratch() + "/sources", &src));
  const std::string in = folder.scratch() + "/in/";
  const std::vector<std::string> files = {
      copy_as(src.movie, in + "The opening titles of the documentary, 640x480.mov"),
      copy_as(src.wav, in + "Narration for the second part, stereo.wav"),
      copy_as(src.png, in + "A still of the harbour at dawn.png"),
      copy_as(src.clip, in + "Interview, first take.avi"),
      copy_as(src.clip, in + "Interview, second take.avi"),
      copy_as(src.movie, in + "Closing credits.mov"),
  };
  const std::string small = folder.scratch() + "/small.mp4";
  ASSERT_TRUE(e2e::make_small_mp4(small, 2));
  std::set<std::string> problems;
  int panels_seen = 0, pages_seen = 0;
  std::vector<e2e::step> steps = {
      {"the files are rows", [&] { return batch_item_count() == SInt32(files.size()) && list_view_hwnd(); }},
      e2e::act("give the rows settings and statuses", [&] {
        win_process_select_row(1, 0);
        win_process_apply_named_setting("QT-2X CDROM, Cinepak");
        win_process_clear_selection();
        win_process_select_row(1, 1);
        win_process_apply_named_setting("MP3 standard");
        win_process_clear_selection();
        batch_set_status(0, kStatusSettingError, 0);
        win_proc_list_update();
      }),
      {"the list is drawn", [] { return true; }},
      e2e::act("the Process window", [&] {
        e2e::screenshot("textfit-process");
        check_window(win_process_window(), "Process window", &problems);
        check_process_list("Process list", &problems);
      }),
      e2e::act("open the movie in the Source window", [] {
        win_process_clear_selection();
        win_process_select_row(1, 0);
        win_process_open_selected(0);
      }),
      {"the Source window is shown", [] { return win_in_window() != nullptr; }},
      e2e::act("the Source window", [&] {
        e2e::screenshot("textfit-source");
        check_window(win_in_window(), "Source window", &problems);
        cmd_close_media();
      }),
      e2e::settings_window_opened(),
      e2e::act("every tab and panel of the Advanced Settings window", [&] {
        for (SInt16 tab = 1; tab <= 10; ++tab) {
          win_set_select(tab);
          if (tab == 1 || tab == 3 || tab == 5 || tab == 8) e2e::screenshot("textfit-settings-tab-" + std::to_string(tab));
          check_window(win_set_window(), "settings tab " + std::to_string(tab), &problems);
          check_panel_area("settings tab " + std::to_string(tab), &problems);
          check_group_panels(tab, &problems, &panels_seen);
        }
        win_set_select(11);
        e2e::screenshot("textfit-settings-summary");
        check_window(win_set_window(), "settings summary", &problems);
        win_set_dismiss(0);
      }),
      {"the window is closed", [] { return !win_set_visible(); }},
      e2e::act("the Settings Wizard", [] {
        // The program folder of a test has no sample movies: the wizard says so once.
        responder_script("message", "sample movies", responder_answer{IDOK, {}, {}});
        win_process_clear_selection();
        win_process_select_row(1, 0);
        cmd_specify_settings();
      }),
      {"the wizard is shown", [] { return win_wizard_window() != nullptr; }},
      e2e::act("every page of the wizard", [&] {
        for (SInt16 page = 1; page <= 31 && win_wizard_window(); ++page) {
          winwiz_goto(false, page);
          ++pages_seen;
          if (page == 2 || page == 22 || page == 30) e2e::screenshot("textfit-wizard-page-" + std::to_string(page));
          check_window(win_wizard_window(), "wizard page " + std::to_string(page), &problems);
        }
        winwiz_dispose();
      }),
  };
  EXPECT_EQ(e2e::run_program(files, steps, 240), 0);
  EXPECT_GE(panels_seen, 140);
  EXPECT_EQ(pages_seen, 31);
  std::string all;
  for (const std::string& p : problems) all += "  " + p + "\n";
  EXPECT_TRUE(problems.empty()) << problems.size() << " texts do not fit:\n" << all;
}

// The Output window's figures change through a job: every text it draws while the
// job runs must fit, and all of them once the job has ended and the window is
// painted again.
TEST(TextFitE2E, TheOutputWindowsTextsFitThroughAJob) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  setenv("BRIXEL_NO_DIALOGS", "1", 1);
  test_env::ProgramFolder folder;
  const std::string source = folder.scratch() + "/in/The opening titles of the documentary in its first cut, 640x480.mp4";
  test_env::run("mkdir -p " + shell_quote(fspath_folder(source)));
  ASSERT_TRUE(e2e::make_small_mp4(source, 2));
  const std::string output = folder.scratch() + "/out/The opening titles of the documentary in its first cut.mov";
  test_env::run("mkdir -p " + shell_quote(fspath_folder(output)));
  std::vector<drawn_text> during;
  std::set<std::string> problems;
  std::vector<e2e::step> steps = {
      {"the file is a batch item", [] { return batch_item_count() == 1; }},
      e2e::act("apply a setting and start, watching the texts drawn",
               [&] {
                 win_process_select_all();
                 win_process_apply_named_setting("QT-2X CDROM, Cinepak");
                 responder_script("save", "", responder_answer{1, output, {}});
                 responder_script("message", "", responder_answer{1, "", {}});
                 g_traced = &during;
                 qd_set_text_trace(trace_text);
                 cmd_start();
               }),
      {"the batch ends", e2e::batch_ended},
      e2e::act("the Output window", [&] {
        qd_set_text_trace(nullptr);
        g_traced = nullptr;
        WindowPtr out = win_out_window();
        ASSERT_NE(out, nullptr);
        e2e::screenshot("textfit-output");
        check_drawn(out, during, false, "Output window during the job", &problems);
        check_window(out, "Output window after the job", &problems);
      }),
  };
  EXPECT_EQ(e2e::run_program({source}, steps, 240), 0);
  EXPECT_GT(during.size(), 10u) << "the job drew no texts";
  std::string all;
  for (const std::string& p : problems) all += "  " + p + "\n";
  EXPECT_TRUE(problems.empty()) << problems.size() << " texts do not fit:\n" << all;
}

}  // namespace
