// Every command of the frame's menus as a user meets it, with a movie in the batch
// and its Source window in front: an item that is enabled acts (a window opens,
// closes or changes, a dialog or message is shown, a web page is asked for, the
// batch, the selection, the status or the preferences change), and an item that
// cannot act is greyed. Dialogs are answered by script: cancelled or acknowledged.
// Start, Stop and Exit are left to the batch and start-up cases, which run them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>

#include <algorithm>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/markers.h"
#include "engine/windows/win_in.h"
#include "engine/windows/win_out.h"
#include "engine/windows/win_process.h"
#include "platform/responder.h"
#include "platform/toolbox/windows.h"
#include "platform/win32/shell_execute.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_internal.h"
#include "shell/menu.h"
#include "shell/prefs.h"
#include "shell/stubs.h"
#include "shell/winlayer/generic_window.h"
#include "shell/winlayer/winshell.h"
#include "support/test_env.h"

namespace {

// What a user could see change.
struct seen {
  size_t dialogs = 0;
  int web = 0;
  std::vector<WindowPtr> windows;
  HWND active = nullptr;
  SInt32 items = 0;
  std::vector<SInt16> selection;
  std::string status;
  std::string prefs;
  std::string titles;
  qint64 front_pixels = 0;
  std::string batch;
  int32_t keyframe_marks = 0;  // shown in the Source window's data-rate panel
  bool about = false;
};

// Lets the windows take their paint and posted messages.
void pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

qint64 pixels_of(HWND native) {
  QImage* s = native ? win32_surface(native) : nullptr;
  return s ? qint64(qHashBits(s->constBits(), size_t(s->sizeInBytes()))) : 0;
}

seen look() {
  seen s;
  s.dialogs = responder_log().size();
  s.web = shell_execute_count();
  s.windows = {win_process_window(), win_in_window(), win_out_window(), win_preview_window(), win_set_window()};
  s.active = winshell_active_child();
  s.items = SInt32(batch_item_count());
  s.selection = win_process_selected_rows();
  s.status = winshell_status_text() ? winshell_status_text() : "";
  s.prefs.assign(reinterpret_cast<const char*>(&g_prefs), sizeof g_prefs);
  for (WindowPtr w : s.windows)
    if (HWND n = w ? GetPortNativeWindow(w) : nullptr) {
      RECT r{};
      GetWindowRect(n, &r);
      std::ostringstream t;
      t << r.left << ',' << r.top << ',' << r.right << ',' << r.bottom << ';';
      s.titles += t.str();
    }
  s.front_pixels = pixels_of(s.active);
  s.keyframe_marks = g_markers.kf_count;
  for (SInt16 n = 0; n < SInt16(batch_item_count()); ++n) {
    batch_entry e{};
    batch_get_entry(n, &e);
    s.batch += e.setting_name() + "|" + std::to_string(e.status()) + "|" + std::to_string(e.alt_group()) + "|" +
               std::to_string(e.priority()) + ";";
  }
  return s;
}

bool changed(const seen& a, const seen& b) {
  return a.dialogs != b.dialogs || a.web != b.web || a.windows != b.windows || a.active != b.active ||
         a.items != b.items || a.selection != b.selection || a.status != b.status || a.prefs != b.prefs ||
         a.titles != b.titles || a.front_pixels != b.front_pixels || a.batch != b.batch ||
         a.keyframe_marks != b.keyframe_marks || b.about;
}

// Every dialog the command may open is answered: cancelled, or acknowledged.
void answer_everything() {
  for (const char* kind : {"open", "save", "folder", "name", "rename", "inout", "gototime", "gotoframe", "rate",
                           "prefs", "popup menu", "color", "dialog", "aspect"})
    for (int i = 0; i < 3; ++i) responder_script(kind, "", responder_answer{});
  for (int i = 0; i < 6; ++i) responder_script("message", "", responder_answer{IDOK, "", {}});
}

struct command {
  UINT id;
  std::string text;
};

std::vector<command> menu_commands() {
  std::vector<command> out;
  HMENU bar = GetMenu(winshell_frame_hwnd());
  for (int m = 0; bar && m < GetMenuItemCount(bar); ++m) {
    HMENU sub = GetSubMenu(bar, m);
    for (int i = 0; sub && i < GetMenuItemCount(sub); ++i) {
      const unsigned id = GetMenuItemID(sub, i);
      if (id == 0 || id == unsigned(-1)) continue;
      char text[256] = "";
      GetMenuStringA(sub, UINT(i), text, sizeof text, MF_BYPOSITION);
      out.push_back({id, text});
    }
  }
  return out;
}

TEST(MenusE2E, EveryItemActsOrIsGreyed) {
  if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  setenv("BRIXEL_NO_DESKTOP", "1", 1);
  test_env::ProgramFolder folder;
  e2e::sources src;
  ASSERT_TRUE(e2e::make_sources(folder.scratch() + "/sources", &src));
  // Run by others, or ending the run: not exercised here.
  const std::vector<UINT> skipped = {40050, 40051, 40029};
  std::vector<std::string> idle, acted, greyed;
  int tried = 0;
  int code = e2e::run_program(
      {src.movie, src.clip},
      {
          {"the files are items", [] { return batch_item_count() == 2 && win_process_window(); }},
          e2e::act("open the first item's Source window",
                   [] {
                     win_process_select_row(1, 0);
                     win_process_open_selected(1);
                   }),
          {"the Source window is shown", [] { return win_in_window() != nullptr; }},
          e2e::act("the movie's time half-way, for the marker commands",
                   [] {
                     MovieController mc = g_win_in.controller;
                     ASSERT_NE(mc, nullptr);
                     Movie m = MCGetMovie(mc);
                     TimeRecord t{GetMovieDuration(m) / 2, GetMovieTimeScale(m), nullptr};
                     MCDoAction(mc, mcActionGoToTime, &t);
                   }),
          e2e::act("every menu command",
                   [&] {
                     // New Batch and Close change what the later commands find: last.
                     std::vector<command> all = menu_commands(), late;
                     std::vector<command> order;
                     for (const command& c : all)
                       (c.id == 40021 || c.id == 40025 ? late : order).push_back(c);
                     order.insert(order.end(), late.begin(), late.end());
                     for (const command& c : order) {
                       if (std::find(skipped.begin(), skipped.end(), c.id) != skipped.end()) continue;
                       // The state the menu shows when the user opens it.
                       if (win_in_window()) SelectReferencedWindow(win_in_window());
                       adjust_menus();
                       if (!winshell_menu_item_enabled(c.id)) {
                         greyed.push_back(c.text);
                         continue;
                       }
                       ++tried;
                       // Each command meets a state in which it has something to do.
                       switch (c.id) {
                         case 40043:  // Clear Keyframe Marker
                         case 40044:  // Clear All Keyframe Markers
                           markers_set_keyframe();
                           break;
                         case 40054:  // Clear Media Status
                           batch_set_status(0, 13, 0);
                           break;
                         case 40058:  // Source: opens the selected item's source
                           win_in_dispose();
                           win_process_select_row(1, 0);
                           break;
                         case 40065:  // Fit to Window, from half size
                           win_in_sv_size(7);
                           break;
                         default: break;
                       }
                       answer_everything();
                       seen before = look();
                       bool about = false;
                       QTimer::singleShot(300, [&] {
                         if (HWND w = FindWindowA("BXWinAbout", nullptr)) {
                           about = true;
                           SendMessageA(w, WM_LBUTTONDOWN, 1, 0);
                         }
                       });
                       app_do_command(SInt32(c.id), 0, 0);
                       pump(400);
                       seen after = look();
                       after.about = about;
                       (changed(before, after) ? acted : idle).push_back(c.text);
                       responder_clear();
                     }
                   }),
      },
      240);
  EXPECT_EQ(code, 0);
  EXPECT_GT(tried, 20) << "most commands are enabled in this state";
  std::string list;
  for (const std::string& t : idle) list += "  " + t + "\n";
  EXPECT_TRUE(idle.empty()) << "enabled but nothing happened:\n" << list;
  std::string g;
  for (const std::string& t : greyed) g += t + "; ";
  RecordProperty("greyed", g);
}

}  // namespace
