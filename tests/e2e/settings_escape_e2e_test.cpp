// A setting is never left half-changed: Escape in the Advanced Settings window puts
// back everything the window changed, and the next save writes nothing of it.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/windows/win_process.h"
#include "platform/responder.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "platform/win32/win32.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "settings/settings_store.h"
#include "settings/ui/win_set.h"
#include "shell/menu.h"
#include "shell/winlayer/control.h"
#include "shell/winlayer/window_native.h"
#include "support/test_env.h"

namespace {

// Copies the block's contents, so two states compare by what a block holds and not by where it
// lies. A null handle, or one whose pointer is null, reads as "(none)", which keeps a missing
// block apart from an empty one.
std::string handle_bytes(Handle h) {
  return h && *h ? std::string(*h, size_t(GetHandleSize(h))) : std::string("(none)");
}

// Everything of the current setting a panel may change, as comparable text.
std::string setting_state() {
  // The lengths are passed because this is raw memory: a string built from the pointer alone would
  // stop at the first zero byte.
  std::string s(reinterpret_cast<const char*>(g_curr_setting.bytes), sizeof g_curr_setting.bytes);
  s += std::string(reinterpret_cast<const char*>(&g_panel_list), sizeof g_panel_list);
  // These blocks lie outside the record, so the bytes above cannot show a change inside one.
  for (Handle h : {g_setting_smask, g_setting_wmark, g_setting_swmark, g_setting_qtex, g_setting_qtvc,
                   g_setting_qtac, g_setting_qthi, g_setting_fx[0]})
    s += "|" + handle_bytes(h);
  return s;
}

// A block as an options dialog leaves it in the setting.
Handle block(const char* text) {
  // The size leaves out the terminating zero, so handle_bytes later sees just the characters:
  // "video codec settings" makes a block of 20 bytes.
  Handle h = NewHandle(Size(std::strlen(text)));
  std::memcpy(*h, text, std::strlen(text));
  return h;
}

// The edit is a plain function pointer, which a lambda without captures converts to. The picture's
// path is known once the test has its folder, so it comes in as an argument.
struct escape_case {
  const char* name;
  void (*edit)(const std::string& picture);
};

// GoogleTest finds this by argument lookup and prints the name where it would otherwise dump the
// struct's bytes.
void PrintTo(const escape_case& c, std::ostream* os) { *os << c.name; }

const escape_case kEscapeCases[] = {
    {"ARecordFieldOnTheTracksTab",
     [](const std::string&) {
       e2e::settings_click_tab(2);
       e2e::settings_choose(3, 1, 1);  // the sound copied
     }},
    {"APictureChosenForTheSorensonWatermark",
     [](const std::string& picture) {
       // The codec goes straight into the record with no control clicked, so the case itself marks
       // the setting modified and has the window updated before it turns to the Sorenson tab.
       g_curr_setting.set_video_codec(FOUR_CC("SVQ1"));
       g_curr_setting.set_video_codec_maker(FOUR_CC("SVis"));
       setting_mark_modified();
       win_set_force_update();
       e2e::settings_click_tab(6);
       e2e::settings_choose(4, 0, 1);
       // The answer is queued before the choice that asks for the picture.
       responder_script("open", "Select image", responder_answer{1, picture, {}});
       e2e::settings_choose(4, 1, 0);
     }},
    {"ExportOptions",
     [](const std::string&) {
       g_curr_setting.set_output_format(6);
       g_setting_qtex = block("export component settings");
       setting_mark_modified();
     }},
    {"CodecOptions",
     [](const std::string&) {
       g_setting_qtvc = block("video codec settings");
       setting_mark_modified();
     }},
};

class EscapeE2E : public ::testing::TestWithParam<escape_case> {};

TEST_P(EscapeE2E, EscapePutsBackEverythingTheWindowChanged) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  const escape_case c = GetParam();
  test_env::ProgramFolder folder;
  e2e::sources src;
  ASSERT_TRUE(e2e::make_sources(folder.scratch() + "/sources", &src));
  const std::string picture = folder.scratch() + "/mark.png";
  ASSERT_EQ(test_env::run("ffmpeg -v error -y -f lavfi -i color=c=white:s=32x16 -frames:v 1 " +
                          test_env::shell_quote(picture)),
            0);
  const std::string file = folder.program() + "/Brixel Settings/Untitled";
  // The flags below start at the values their checks reject, so a run that never reaches the steps
  // fails.
  std::string opened, file_at_open, edited, after_escape, title;
  bool modified = true, edited_modified = false;
  std::vector<e2e::step> steps = {
      {"the file is a row", [] { return batch_item_count() == 1; }},
      e2e::settings_window_opened(),
      e2e::act("edit, then Escape",
               [&] {
                 // Taken with the window already open, so anything that opening changes is not
                 // counted against Escape.
                 opened = setting_state();
                 file_at_open = test_env::read_file(fspath_companion(file));
                 c.edit(picture);
                 edited = setting_state();
                 edited_modified = g_settings.settings_modified;
                 // SendMessageA returns once the window has handled the key; the next step still
                 // waits until the window is hidden.
                 SendMessageA(GetPortNativeWindow(win_set_window()), WM_KEYDOWN, VK_ESCAPE, 0);
               }),
      {"the window is put away", [] { return !win_set_visible(); }},
      e2e::act("read the setting", [&] {
        // Read before the window is opened again, so the second opening cannot affect the
        // comparison.
        after_escape = setting_state();
        modified = g_settings.settings_modified;
      }),
      e2e::settings_window_opened(),
      e2e::act("read the title", [&] {
        char t[256] = {};
        window_get_title_cstr(win_set_window(), t);
        title = t;
      }),
  };
  // Quitting writes whatever waits to be written.
  EXPECT_EQ(e2e::run_program({src.movie}, steps, 60), 0);
  ASSERT_FALSE(opened.empty());
  EXPECT_NE(edited, opened) << "the edit changed the setting";
  EXPECT_TRUE(edited_modified);
  EXPECT_EQ(after_escape, opened) << "every part of the setting is as it was";
  EXPECT_FALSE(modified);
  EXPECT_EQ(title, "Advanced Settings: Untitled");
  // The program has quit by now, so a write made on the way out would show as a difference.
  EXPECT_EQ(test_env::read_file(fspath_companion(file)), file_at_open) << "the file holds no half-cancelled setting";
}

// The name becomes the test's suffix, as in .../CodecOptions, and GoogleTest needs it unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Edits, EscapeE2E, ::testing::ValuesIn(kEscapeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
