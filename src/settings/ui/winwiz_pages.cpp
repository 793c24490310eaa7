// The Settings Wizard's pages: entering a page, the page graph behind Continue,
// the history behind Back, the buttons each page needs and when they are enabled,
// the page area's drawing, and page 31's list of existing settings.
#include <string>
#include <vector>

#include "engine/batch.h"
#include "engine/media.h"
#include "engine/process.h"
#include "engine/windows/win_place.h"
#include "engine/windows/win_process.h"
#include "platform/toolbox/files.h"
#include "processing/video/gworld.h"
#include "settings/settings_store.h"
#include "settings/ui/winwiz.h"
#include "settings/ui/winwiz_samples.h"
#include "settings/ui/wiz_make.h"
#include "settings/ui/wiz_samples.h"
#include "settings/ui/wiz_state.h"
#include "settings/ui/wizard_choices.h"
#include "shell/app.h"
#include "shell/draw.h"
#include "shell/util/color.h"
#include "shell/winlayer/control.h"
#include "shell/winlayer/tree.h"
#include "platform/win32/win32.h"
#include "shell/winlayer/winshell.h"

namespace {

wizwin_record& ww() { return g_wizwin; }
// Answers live in a global shared with the choice, sample and setting code, so values written
// while leaving one page steer later ones.
wizard_answers& ans() { return g_wizard_answers; }
bool open() { return ww().window != nullptr; }

// Used by the default case of winwiz_goto. Pages 8 and 22 pass this test too, but have their own
// cases there because their lists are cut down after setup.
bool has_choice_list(SInt16 page) {
  return (page >= 2 && page <= 6) || page == 8 || (page >= 13 && page <= 23) || (page >= 26 && page <= 29);
}

// Both ends are included; a range whose last is below its first yields false.
bool any_chosen(SInt16 page, int first, int last) {
  for (int i = first; i <= last; ++i)
    if (ans().chosen(page, i)) return true;
  return false;
}

// Looks only at choices on offer, so a tick on a choice cut from the page cannot enable Continue.
// With choice_count at 3 it tests 0 to 2; a count of zero or less falls back to the full page.
bool any_chosen_shown(SInt16 page) {
  const int count = ans().choice_count > 0 ? ans().choice_count : kWizardChoicesPerPage;
  return any_chosen(page, 0, count - 1);
}

// Zero stands for "no control". Clearing the index lets make_button create the control again when
// its page comes back.
void dispose(SInt32& index) {
  if (index) control_dispose(index);
  index = 0;
}

// Anchored to the bottom right corner. For a content area of 602 by 420 at the origin this gives
// left 497, top 395, right 592, bottom 415.
Rect continue_rect() {
  const Rect c = win_place_content(ww().window);
  return Rect{int16_t(c.bottom - 25), int16_t(c.right - 105), int16_t(c.bottom - 5), int16_t(c.right - 10)};
}

void make_button(SInt32& index, SInt32 ref, SInt16 text_id, Rect r, SInt16 type = kControlPushButton,
                 SInt32 a7 = 0, SInt32 a8 = 0) {
  // An existing control is left alone, which is what lets winwiz_UC run after any change without
  // making duplicates.
  if (index) return;
  // A failed creation leaves the index at zero, so the next winwiz_UC tries again.
  if (control_create(&index, ww().window, type, &r, nullptr, text_id, a7, a8, winwiz_action, nullptr, ref, 1) != noErr)
    index = 0;
}

// Callback of the tree view: loads the first checked setting by name, then refreshes the buttons,
// since Continue on page 31 depends on a check being present.
void tree_changed() {
  SInt16 cell = 0;
  char name[256] = {0};
  if (winwiz_tree_next_checked(false, &cell)) {
    tree_wizard_LGetCell(name, sizeof name, cell);
    if (name[0]) settings_load_named(name);
  }
  winwiz_UC();
}

void existing_setup() {
  wizwin_record& w = ww();
  w.tree_rect = w.page_rect;
  InsetRect(&w.tree_rect, 1, 1);
  w.page = 31;
  control_set_font(kControlStyleFont9, nullptr);
  if (!w.tree_made) {
    // If the tree cannot be made, tree_made stays 0; winwiz_tree_next_checked then reports nothing
    // and Continue stays disabled.
    if (!tree_wizard_create(w.tree_rect.top, w.tree_rect.bottom, w.tree_rect.left, w.tree_rect.right, tree_changed))
      return;
    w.tree_made = 1;
  }
  FSSpec folder{};
  std::string path;
  // Without a usable settings folder the page keeps an empty tree.
  if (settings_folder_spec(&folder) < 0 || files_spec_path(&folder, &path) != noErr) return;
  tree_wizard_fill((path + "/*.*").c_str());
  InvalWindowRect(w.window, &w.help_rect);
}

// Page 8 offers as many sound choices as the connection leaves room for.
void set_rate_choices() {
  // The total below is read from the settings right after this call, so the rates must be worked
  // out first.
  wiz_calc_drates();
  const float t = g_wizard_settings.total_datarate;
  // The steps are uneven: a total of 1536 allows 5 choices, while 1535 allows 3. Even the lowest
  // total leaves one.
  const int16_t n = t >= 6144 ? 7 : t >= 2560 ? 6 : t >= 1536 ? 5 : t >= 1024 ? 3 : t >= 806.4f ? 2 : 1;
  // The count is only ever lowered, so a page that already offers fewer choices keeps its own
  // number.
  if (n < ans().choice_count) ans().choice_count = n;
  winwiz_load_audio_samples();
}

void setup_options_page() {
  wiz_calc_drates();
  wizard_choices_setup();
  // Without visual media the last three choices go, for example 7 become 4. The test for at least
  // three keeps the count from turning negative.
  if (!g_media.has_visual && ans().choice_count >= 3) ans().choice_count = int16_t(ans().choice_count - 3);
}

}  // namespace

// -1 means empty, and the push increments first, so the first page lands at index 0.
void winwiz_history_clear() { ww().history_top = -1; }

SInt16 winwiz_history_push(SInt16 page) {
  wizwin_record& w = ww();
  // Full at 20 entries, when the top index is 19. winwiz_goto ignores this result, so the page is
  // still entered but not recorded.
  if (w.history_top > kWizardHistory - 2) return -1;
  // Entering the page already on top adds nothing, so Back does not have to step through the same
  // page twice.
  if (w.history_top >= 0 && w.history[w.history_top] == page) return 0;
  w.history[++w.history_top] = page;
  return 0;
}

// The top entry is the current page, so two entries are needed to go back. From 1, 2, 3 it returns
// 2 and leaves 1, 2, with the returned page on top. On failure *page is untouched.
SInt16 winwiz_history_pop(SInt16* page) {
  wizwin_record& w = ww();
  if (w.history_top < 1) return -1;
  --w.history_top;
  if (page) *page = w.history[w.history_top];
  return 0;
}

// Decides the button title without side effects, unlike winwiz_next_page, which writes answers and
// can make the setting. That is why it can be called on every refresh.
bool winwiz_is_last_page() {
  const wizard_answers& a = ans();
  switch (ww().page) {
    case 2: return a.answer_p2 == 4;
    case 14: return a.answer_p14_1 != 0;
    // Only delivery 0 with a page18_count of at most 1 and no answer_p14_2 goes on from here, to
    // the summary on page 30.
    case 22: return a.answer_p14_2 || (a.delivery == 0 && a.page18_count > 1) || a.delivery != 0;
    case 24:
    case 30: return true;
    default: return false;
  }
}

// Enters a page. Pass record as false when the page is already on top of the history, as
// winwiz_back does. Calls while quitting, with no window or with a page outside 1 to 31 do
// nothing.
void winwiz_goto(bool record, SInt16 page) {
  wizwin_record& w = ww();
  if (g_quit_requested || !open()) return;
  if (page < 1 || page > 31) return;
  win_place_port port(w.window);
  // The old page's choices are released while w.page still holds the old number.
  wizard_choices_unload();
  w.page = page;
  if (record) winwiz_history_push(page);
  // Has to follow the assignment of w.page, because it keeps or disposes controls by the new
  // page's number.
  winwiz_UCR();
  InvalWindowRect(w.window, &w.page_rect);
  switch (page) {
    // The other pages get their buttons from the winwiz_UC call that winwiz_continue, winwiz_back
    // and winwiz_goto_existing make afterwards.
    case 1: winwiz_UC(); break;
    case 8:
      wizard_choices_setup();
      set_rate_choices();
      break;
    case 9: win_wiz_goto_codecs(); break;
    case 10: win_wiz_goto_sizes(); break;
    case 11:
    case 12: win_wiz_goto_rates(); break;
    case 22: setup_options_page(); break;
    case 24:
      // A strip 56 pixels high at the foot of the help pane, invalidated separately because it
      // lies outside page_rect.
      w.size_text_rect = Rect{int16_t(w.help_rect.bottom - 60), int16_t(w.help_rect.left + 4),
                              int16_t(w.help_rect.bottom - 4), int16_t(w.help_rect.right - 4)};
      InvalWindowRect(w.window, &w.size_text_rect);
      w.preview_rect = Rect{0, 0, 0, 0};
      break;
    case 30: winwiz_summary_setup(); break;
    case 31: existing_setup(); break;
    default:
      if (has_choice_list(page)) wizard_choices_setup();
      break;
  }
  // The Continue button outlives page changes, so its title has to follow the new page.
  if (w.continue_button) control_set_title(w.continue_button, winwiz_is_last_page() ? "Finish" : "Continue >>");
  InvalWindowRect(w.window, &w.page_rect);
}

// Not a plain lookup: leaving a page can store the delivery, load presets or make the setting.
// Call it once for each Continue, not to peek ahead.
SInt16 winwiz_next_page(bool* stay) {
  wizard_answers& a = ans();
  *stay = false;
  const bool sound = g_media.has_sound != 0;
  switch (ww().page) {
    case 1: return 2;
    case 2:
      // This kind of source goes to page 23 whatever was answered, the same page that answer 5
      // leads to.
      if (media_in_kind() == 2) return 23;
      switch (a.answer_p2) {
        case 0:
        case 2:
        case 3:
          a.delivery = 0;
          // A count left from an earlier visit to page 18 would make page 22 finish at once
          // instead of making a setting and showing page 30.
          a.page18_count = 1;
          return 3;
        case 1:
          a.set_chosen(22, 1, true);
          return 4;
        case 4: a.delivery = 3; return 0;
        case 5: return 23;
        default: *stay = true; return 2;
      }
    case 3: return 13;
    case 4:
      switch (a.delivery) {
        case 0:
          g_wizard_settings.codec_letter = '?';
          // Any nonzero result means the presets did not load, and the user stays on page 4.
          if (winwiz_load_web_presets() != 0) {
            *stay = true;
            return 4;
          }
          return 17;
        case 1: return 15;
        case 2: return 26;
        default: *stay = true; return 4;
      }
    case 5: return 6;
    case 6:
      if (sound) return a.delivery == 1 ? 19 : 8;
      // Page 8 is skipped without sound, so an earlier soundtrack choice is cleared; 0 stands for
      // none.
      a.answer_p8 = 0;
      return a.delivery == 1 ? 20 : 9;
    case 8:
      // The soundtracks were loaded on entering page 8 and all run at once, so they must be
      // stopped and freed here.
      winwiz_unl_audio();
      return g_media.has_visual ? 9 : 22;
    case 9: return 10;
    // The letter was stored when the sample on page 9 was selected. Pages 11 and 12 are set up by
    // the same call in winwiz_goto.
    case 10: return g_wizard_settings.codec_letter == 'J' ? 11 : 12;
    case 11:
    case 12: return 22;
    case 13: return 14;
    case 14: return a.answer_p14_1 ? 0 : 21;
    case 15: return a.chosen(15, 1) ? 5 : 16;
    case 16: return 19;
    case 17: return 18;
    case 18:
      if (a.page18_count > 1) return 19;
      return sound ? 8 : 9;
    case 19: return 20;
    case 20:
    case 21: return 22;
    case 22:
      if (a.answer_p14_2) return 0;
      if (a.delivery == 0 && a.page18_count > 1) return 0;
      // Made only after the two early exits above. On failure the page stays, so the user can
      // change the answers.
      if (!wiz_make_setting(false)) {
        *stay = true;
        return 22;
      }
      g_wizard_settings.setting_made = 1;
      return a.delivery == 0 ? 30 : 0;
    case 23:
      // Page 24 makes the setting to show its preview: it is named here, where
      // the question about a setting it would replace can be asked.
      if (!wiz_name_interview()) {
        *stay = true;
        return 23;
      }
      return 24;
    case 26: return 27;
    case 27: return sound ? 28 : 29;
    case 28: return g_media.has_video ? 29 : 22;
    case 29: return 22;
    default: return 0;  // 24, 30, 31 end the interview
  }
}

void winwiz_continue() {
  wizwin_record& w = ww();
  if (!open()) return;
  // The port stays the wizard's: Continue may end the wizard and dispose the window.
  gworld_set(w.window, nullptr);
  winwiz_stop_samples();
  if (w.page > 31) return;
  // Cleared before the next page loads, so pages 9 to 12 start without a pick and Continue waits
  // for one. The picked value is already in the settings.
  g_wizard_samples.chosen = -1;
  Rect all{};
  GetPortBounds(w.window, &all);
  InvalWindowRect(w.window, &all);
  bool stay = false;
  const SInt16 next = winwiz_next_page(&stay);
  if (stay) return;
  if (next == 0) {
    winwiz_done(true);
  } else {
    winwiz_goto(true, next);
  }
  // winwiz_done may have closed the window, and everything below draws into it.
  if (!open()) return;
  winwiz_draw_help();
  winwiz_apply_sound_switch();
  winwiz_UC();
  // False means a sample page with a single choice, which has been picked already. The wizard then
  // moves on, so with one codec on page 9 the user goes straight to page 10.
  if (!web_load_sampMov()) winwiz_continue();
}

void winwiz_back() {
  wizwin_record& w = ww();
  g_wizard_settings.summary_shown = 0;
  if (!open()) return;
  gworld_set(w.window, nullptr);
  winwiz_stop_samples();
  // Must come before winwiz_goto changes the page number that this test relies on.
  if (w.page == 8) winwiz_unl_audio();
  if (w.page == 31 && w.tree_made) {
    tree_wizard_destroy();
    w.tree_made = 0;
  }
  if (w.page == 1) return;
  g_wizard_samples.chosen = -1;
  Rect all{};
  GetPortBounds(w.window, &all);
  InvalWindowRect(w.window, &all);
  SInt16 page = w.page;
  // With fewer than two history entries Back falls to page 1, recorded so that the history has a
  // current page again.
  if (winwiz_history_pop(&page) != 0) {
    winwiz_goto(true, 1);
    page = 1;
  }
  winwiz_goto(false, page);
  winwiz_draw_help();
  winwiz_apply_sound_switch();
  winwiz_UC();
  // Sample pages with a single choice are skipped backwards too; otherwise Back would stop on a
  // page that Continue had passed over.
  if (!web_load_sampMov()) winwiz_back();
}

void winwiz_goto_existing() {
  // Recorded, so Back returns to the page it was opened from.
  winwiz_goto(true, 31);
  winwiz_UC();
}

bool winwiz_continue_enabled() {
  const SInt16 p = ww().page;
  if ((p >= 2 && p <= 6) || p == 8 || p == 13 || p == 14 || p == 26 || p == 27) return any_chosen_shown(p);
  // A sample page needs a pick, but a movie that failed to load still has a slot and does not
  // itself block Continue.
  if (p >= 9 && p <= 12) return g_wizard_samples.chosen != -1;
  if (p == 17) return any_chosen(17, 0, 2);
  if (p == 18) return any_chosen(18, 0, 3);
  if (p == 30) return process_can_start();
  if (p == 31) {
    SInt16 cell = 0;
    return winwiz_tree_next_checked(false, &cell);
  }
  return true;
}

// Creates whatever controls the current page lacks, then refreshes titles and enabled states.
// winwiz_UCR is its counterpart for removal, and their page conditions have to be kept in step.
void winwiz_UC() {
  wizwin_record& w = ww();
  if (!open() || g_quit_requested) return;
  win_place_port port(w.window);
  const SInt16 p = w.page;
  const Rect go = continue_rect();
  Rect back = go, cancel = go;
  // Buttons are 95 wide and 105 apart, which leaves gaps of 10.
  OffsetRect(&back, -105, 0);
  OffsetRect(&cancel, -210, 0);
  make_button(w.cancel_button, kWizCancel, 1700, cancel);
  make_button(w.back_button, kWizBack, 1701, back);
  // Page 1 has no Continue button until a source is open; winwiz_UCR tests the same condition.
  if (p >= 2 || media_in_is_open()) {
    make_button(w.continue_button, kWizContinue, 1702, go);
    control_set_title(w.continue_button, winwiz_is_last_page() ? "Finish" : "Continue >>");
  }
  const Rect& pr = w.page_rect;
  const Rect& hr = w.help_rect;
  if (p == 1)
    make_button(w.open_button, kWizOpen, 1704,
                Rect{180, int16_t(pr.left + 160), 200, int16_t(pr.right - 160)});
  const Rect help_button{int16_t(hr.bottom - 40), int16_t(hr.left + 10), int16_t(hr.bottom - 20),
                         int16_t(hr.right - 10)};
  if (p == 2) make_button(w.existing_button, kWizExisting, 1705, help_button);
  if (p == 30) make_button(w.save_as_button, kWizSaveAs, 1706, help_button);
  // The value is set only on creation, so a later refresh does not overwrite what the user picked
  // in the popup.
  if (p >= 9 && p <= 12 && !w.material_popup) {
    make_button(w.material_popup, kWizMaterial, 0,
                Rect{int16_t(go.top), pr.left, go.bottom, int16_t(pr.left + 95)}, kControlPopup, 11000, 0);
    if (w.material_popup) control_set_value(w.material_popup, g_wizard_samples.kind);
  }
  if (p == 23 && !w.still_slider) {
    make_button(w.still_slider, kWizStillSlider, 1710,
                Rect{int16_t(pr.top + 255), int16_t(pr.left + 60), int16_t(pr.top + 279), int16_t(pr.right - 60)},
                kControlSlider, 2, 10);
    if (w.still_slider) control_set_value(w.still_slider, g_wizard_still.still_value);
  }
  if (p == 24) {
    const Rect left{int16_t(pr.bottom - 42), int16_t(pr.left + 8), int16_t(pr.bottom - 18), int16_t(pr.left + 204)};
    const Rect right{int16_t(pr.bottom - 42), int16_t(pr.left + 214), int16_t(pr.bottom - 18), int16_t(pr.right - 8)};
    if (!w.size_slider) {
      make_button(w.size_slider, kWizSizeSlider, 1709, left, kControlSlider, 0, 200);
      if (w.size_slider) {
        control_set_value(w.size_slider, g_wizard_still.size_percent);
        control_set_slider_action(w.size_slider, winwiz_size_tracking);
      }
    }
    // Choice 1 on page 23 selects the colours slider, otherwise quality. Both use the same
    // rectangle, so only one may exist; winwiz_UCR drops both on leaving page 24.
    if (ans().chosen(23, 1)) {
      if (!w.colours_slider) {
        make_button(w.colours_slider, kWizColoursSlider, 1708, right, kControlSlider, 0, 256);
        if (w.colours_slider) control_set_value(w.colours_slider, g_wizard_still.colours);
      }
    } else if (!w.quality_slider) {
      make_button(w.quality_slider, kWizQualitySlider, 1707, right, kControlSlider, 0, 100);
      if (w.quality_slider) control_set_value(w.quality_slider, g_wizard_still.quality);
    }
  }
  if (w.continue_button) control_set_enabled(w.continue_button, winwiz_continue_enabled());
  // The same limit as in winwiz_history_pop: one entry is just the current page.
  if (w.back_button) control_set_enabled(w.back_button, w.history_top >= 1);
  for (SInt32 c : {w.cancel_button, w.back_button, w.continue_button, w.open_button, w.existing_button,
                   w.save_as_button, w.material_popup})
    if (c) control_redraw(c);
}

// Disposes the controls that the page in w.page does not use. Indexes already zero are passed
// over, so repeated calls do no harm.
void winwiz_UCR() {
  wizwin_record& w = ww();
  const SInt16 p = w.page;
  if (p != 1) dispose(w.open_button);
  if (p < 2 && !media_in_is_open()) dispose(w.continue_button);
  if (p < 9 || p > 12) dispose(w.material_popup);
  if (p != 2) dispose(w.existing_button);
  if (p != 30) {
    dispose(w.save_as_button);
    for (SInt32& c : w.summary) dispose(c);
  }
  if (p != 23) dispose(w.still_slider);
  if (p != 24) {
    dispose(w.size_slider);
    dispose(w.quality_slider);
    dispose(w.colours_slider);
  }
  if (p != 31 && w.tree_made) {
    tree_wizard_destroy();
    w.tree_made = 0;
  }
}

void winwiz_draw_page() {
  wizwin_record& w = ww();
  if (!open()) return;
  win_place_port port(w.window);
  const Rect& pr = w.page_rect;
  switch (w.page) {
    case 1: {
      Rect box = pr;
      InsetRect(&box, 130, 150);
      OffsetRect(&box, 0, -20);
      winwiz_draw_panel(box, 1);
      if (w.open_button) control_redraw(w.open_button);
      control_set_font(kControlStyleFont12, nullptr);
      winwiz_text_at("Click here to begin.", int16_t(box.left + 30), int16_t(box.top + 20));
      break;
    }
    case 9:
    case 10:
    case 11:
    case 12:
      // Covers a shown first slot with no movie in enlarged mode; loaded movies are drawn by
      // winwiz_draw_samples.
      if (g_wizard_samples.enlarged && g_wizard_samples.slots[0].shown && !g_wizard_samples.slots[0].loaded)
        winwiz_draw_missing_sample(0);
      break;
    case 23: {
      Rect frame{int16_t(pr.top + 260), pr.left, int16_t(pr.top + 289), pr.right};
      EraseRect(&frame);
      RGBForeColor(color_get_rgb(4));
      FrameRect(&frame);
      RGBForeColor(color_get_rgb(5));
      wizard_choices_draw(pr);
      if (w.still_slider) control_redraw(w.still_slider);
      break;
    }
    case 24: winwiz_draw_still_page(); break;
    case 30: winwiz_draw_summary(); break;
    case 31: break;  // the tree view draws itself
    default: wizard_choices_draw(pr); break;
  }
}

bool winwiz_tree_next_checked(bool next, SInt16* cell) {
  if (!ww().tree_made) return false;
  return tree_wizard_LGetSelect(next, cell);
}

void winwiz_apply_checked() {
  std::vector<std::string> names;
  SInt16 cell = 0;
  bool first = true;
  // The first search starts with next false at cell 0, later ones with next true just past the
  // last hit, so no row is taken twice. The cap of 100 counts names, and empty ones are skipped.
  while (names.size() < 100 && winwiz_tree_next_checked(!first, &cell)) {
    char name[256] = {0};
    tree_wizard_LGetCell(name, sizeof name, cell);
    if (name[0]) names.emplace_back(name);
    ++cell;
    first = false;
  }
  if (!names.empty()) win_proc_apply_settings(names, 0);
}
