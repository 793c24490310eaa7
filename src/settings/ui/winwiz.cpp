/*
 * Runs the window of an interview that ends in a compression setting: it opens and closes the
 * window, draws its frame and help column, and routes keys, clicks and buttons to the page
 * routines. g_wizwin holds the window, the current page and the layout, and its window pointer
 * doubles as the open flag that most routines test first. Buttons and their key equivalents meet
 * in winwiz_action, which moves between pages or ends in winwiz_done. winwiz_show disables the
 * process window once the first page is up, and winwiz_dispose enables it again, so every way out
 * must pass through winwiz_dispose.
 */
#include "settings/ui/winwiz.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/batch.h"
#include "engine/media.h"
#include "engine/windows/win_in.h"
#include "engine/windows/win_place.h"
#include "engine/windows/win_process.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"
#include "platform/win32/win32.h"
#include "processing/video/gworld.h"
#include "settings/settings_store.h"
#include "settings/ui/wiz_make.h"
#include "settings/ui/wiz_state.h"
#include "settings/ui/wizard_choices.h"
#include "settings/ui/winwiz_samples.h"
#include "shell/app.h"
#include "shell/cmd.h"
#include "shell/draw.h"
#include "shell/prefs.h"
#include "shell/report.h"
#include "shell/stubs.h"
#include "shell/trace.h"
#include "shell/util/color.h"
#include "shell/util/str.h"
#include "shell/util/text.h"
#include "shell/window.h"
#include "shell/winlayer/control.h"
#include "shell/winlayer/generic_window.h"
#include "shell/winlayer/text_native.h"
#include "shell/winlayer/tree.h"
#include "shell/winlayer/winshell.h"

wizwin_record g_wizwin;

namespace {

constexpr SInt16 kHelpPicture = 10001;
constexpr SInt16 kHelpTextBase = 11000;

bool open() { return g_wizwin.window != nullptr; }

void mouse_proc(intptr_t a, intptr_t, intptr_t) {
  if (!a || !open()) return;
  EventRecord e = win_place_mouse_event(g_wizwin.window, a);
  winwiz_click(g_wizwin.window, &e);
}

// Paints from back to front: the grey band, the rounded help box over it, the dividing lines, then
// the page area. With help_rect.right at 169 the band ends at 171 while the box, 10 pixels larger
// on each side, reaches 179 and so overlaps the page side.
void paint_background(GWorldPtr) {
  const wizwin_record& w = g_wizwin;
  Rect all{};
  GetPortBounds(w.window, &all);
  Rect band{all.top, all.left, all.bottom, int16_t(w.help_rect.right + 2)};
  const RGBColor grey{0x4210, 0x4210, 0x4210};
  RGBForeColor(&grey);
  PaintRect(&band);
  Rect around = w.help_rect;
  InsetRect(&around, -10, -10);
  RGBForeColor(color_get_rgb(0));
  PaintRoundRect(&around, 4, 4);
  PenSize(2, 2);
  RGBForeColor(color_get_rgb(30));
  FrameRoundRect(&around, 8, 8);
  PenSize(1, 1);
  RGBForeColor(color_get_rgb(31));
  MoveTo(int16_t(around.left + 1), int16_t(around.bottom - 2));
  LineTo(around.right, int16_t(around.bottom - 2));
  RGBForeColor(color_get_rgb(30));
  // The divider is two lines, at x 171 and 172 for a right edge of 169. Each is broken between y
  // 11 and the foot of the help box, so that the box seems to open towards the page.
  for (int16_t dx : {int16_t(2), int16_t(3)}) {
    MoveTo(int16_t(w.help_rect.right + dx), all.top);
    LineTo(int16_t(w.help_rect.right + dx), 11);
    MoveTo(int16_t(w.help_rect.right + dx), int16_t(w.help_rect.bottom + (dx == 2 ? 9 : 8)));
    LineTo(int16_t(w.help_rect.right + dx), int16_t(all.bottom - (dx == 2 ? 0 : 2)));
  }
  const RGBColor dark{0xB1DF, 0xB1DF, 0xB1DF};  // the page area one shade darker
  RGBForeColor(&dark);
  PaintRect(&w.page_rect);
  Rect frame = w.page_rect;
  draw_frame_sunken(&frame);
  InsetRect(&frame, -1, -1);
  draw_frame_sunken(&frame);
  RGBForeColor(color_get_rgb(5));
}

void draw_background() {
  // The exclusions are rebuilt on each draw, so a help rectangle from an earlier layout does not
  // linger.
  generic_window_clear_exclusions();
  generic_window_exclude_rect(&g_wizwin.help_rect);
  win_pattern_draw(g_wizwin.window, paint_background);
}

void draw_sample_info() {
  const wizwin_record& w = g_wizwin;
  if (w.page < 1 || w.page > 12) return;
  // Rect is top, left, bottom, right. With the usual help rectangle this gives 310, 24, 341, 165,
  // the foot of the help column.
  const Rect area{310, int16_t(w.help_rect.left + 4), int16_t(w.help_rect.bottom - 10),
                  int16_t(w.help_rect.right - 4)};
  int line = 0;
  // An empty text still uses up its line, so an unlisted codec letter leaves a gap and the size
  // stays on its own row. The baselines are 12 apart: 322, 334, 346.
  auto next = [&](const char* text) {
    ++line;
    if (text && text[0]) winwiz_text_at(text, area.left, int16_t(area.top + 12 * line));
  };
  control_set_font(kControlStyleFont9, nullptr);
  if (w.page >= 9 && g_media.has_video) {
    RGBForeColor(color_get_rgb(4));
    MoveTo(area.left, int16_t(area.top - 4));
    LineTo(area.right, int16_t(area.top - 4));
    RGBForeColor(color_get_rgb(0));
    MoveTo(area.left, int16_t(area.top - 3));
    LineTo(area.right, int16_t(area.top - 3));
    RGBForeColor(color_get_rgb(5));
  }
  if (w.page >= 9 && g_media.has_visual && g_wizard_settings.video_datarate > 0) {
    char size[64], text[96];
    str_format_data_size(g_wizard_settings.video_datarate, size, 0, 1, 1024);
    std::snprintf(text, sizeof text, "Video data rate= %s/s", size);
    next(text);
  }
  if (!g_media.has_visual) return;
  if (w.page >= 10 && g_wizard_answers.delivery == 0) {
    const char c = g_wizard_settings.codec_letter;
    next(c == 'C' ? "codec= Cinepak" : c == 'J' ? "codec= JPEG" : c == 'S' ? "codec= Sorenson" : "");
  }
  if (w.page >= 11) {
    switch (g_wizard_settings.sample_width) {
      case 80: next("size= 80x60"); break;
      case 128: next("size= 128x96"); break;
      case 160: next("size= 160x120"); break;
      case 192: next("size= 192x144"); break;
      case 256: next("size= 256x192"); break;
      default: break;
    }
  }
}

}  // namespace

WindowPtr win_wizard_window() { return g_wizwin.window; }

void winwiz_text_at(const char* text, SInt16 h, SInt16 v) {
  MoveTo(h, v);
  DrawText(text, 0, SInt16(std::strlen(text)));
}

// The width is halved as an integer: a text 41 wide centred on 100 starts at 80.
void winwiz_text_centred(const char* text, SInt16 centre, SInt16 v) {
  winwiz_text_at(text, SInt16(centre - text_width_cstr(text) / 2), v);
}

void winwiz_text_right(const char* text, SInt16 right, SInt16 v) {
  winwiz_text_at(text, SInt16(right - text_width_cstr(text)), v);
}

// Leaves colour 5 as the foreground, which callers can rely on for text drawn afterwards.
void winwiz_draw_panel(const Rect& r, SInt16 colour) {
  RGBForeColor(color_get_rgb(4));
  FrameRect(&r);
  Rect inner = r;
  InsetRect(&inner, 1, 1);
  RGBForeColor(color_get_rgb(colour));
  PaintRect(&inner);
  RGBForeColor(color_get_rgb(5));
}

// Must run while no wizard window is open: the record is overwritten without disposing of the
// window or buffer it may hold.
void win_wizard_init() {
  g_wizwin = wizwin_record{};
  g_wizwin.history_top = -1;
  winwiz_samples_reset();
  g_wizard_samples.kind = 1;
  g_wizard_samples.sound_on = 1;
  std::memset(&g_wizard_answers, 0, sizeof g_wizard_answers);
  wiz_init_strings();
  winwiz_reset();
}

// Returns the open window to page 1 and forgets the answers; it does nothing when the wizard is
// closed or the application is quitting.
void winwiz_reset() {
  wizwin_record& w = g_wizwin;
  if (g_quit_requested || !open()) return;
  w.help_rect = Rect{20, 20, 351, 169};
  w.page_rect = Rect{10, int16_t(w.help_rect.right + 15), 390, 592};
  g_wizard_samples.kind = 1;
  // The page is left before the answers and samples are reset, so winwiz_goto still finds the old
  // page's state in place.
  if (w.page != 1) {
    win_place_port port(w.window);
    winwiz_goto(true, 1);
  }
  w.page = 1;
  g_wizard_settings.setting_made = g_wizard_settings.summary_shown = 0;
  winwiz_samples_reset();
  wizard_answers_reset();
  g_wizard_still = wizard_still_figures{4, 100, 50, 256};
  w.preview_dirty = 1;
  if (w.preview_buffer) gworld_dispose(&w.preview_buffer);
  winwiz_history_clear();
  g_wizard_setting_name[0] = 0;
}

// Returns 0 when the wizard is open, -1 when its window could not be made and -999 when the
// selected file could not be opened.
SInt16 winwiz_show() {
  wizwin_record& w = g_wizwin;
  // With an empty batch the wizard opens on its first page, whose Open button
  // adds the movie it opens to the batch.
  const bool empty = batch_item_count() == 0;
  if (!empty && !win_process_has_selection()) win_process_select_row(0);
  if (open()) {
    SelectReferencedWindow(w.window);
    gworld_set(w.window, nullptr);
    return 0;
  }
  if (WindowPtr settings = win_set_window()) app_window_close(settings);
  // A source left open from another batch item is closed here; otherwise the test for an input
  // window further down would take it for the selected one.
  if (win_process_has_selection() && media_in_is_open() &&
      win_process_selected_id() != batch_curr_res_id())
    win_in_dispose();
  WindowPtr window = generic_window_open(kWindowWizard, kDescriptorWizard, 0, winwiz_update, winwiz_dispose);
  if (!window) return -1;
  // From here on open() is true, which winwiz_dispose needs to clean up if a later step fails.
  w.window = window;
  w.history_top = -1;
  // A new interview makes a setting of its own: the last one's name is not reused
  // (its file would be written over).
  g_wizard_setting_name[0] = 0;
  w.help_rect = Rect{20, 20, 351, 169};
  w.page_rect = Rect{10, int16_t(w.help_rect.right + 15), 390, 592};
  gworld_set(window, nullptr);
  color_set_back(color_get_rgb(0));
  Point place = g_prefs.place_wizard;
  // A stored place of 0, 0 counts as none and gets the default.
  if (place.h == 0 && place.v == 0) place = Point{140, 70};
  win_place_move_to(window, place);
  winshell_set_wizard_handler(1, mouse_proc);
  win_place_size_content(window, kWizardWidth, kWizardHeight);
  if (!empty && win_process_has_selection() && !win_in_window()) {
    win_process_open_selected(0);
    if (!win_in_window()) {
      // The half-built wizard goes before the error is reported. The process window has not been
      // disabled yet at this point.
      winwiz_dispose();
      report_error(-1, "Unable to open the file.");
      return -999;
    }
  }
  gworld_set(window, nullptr);
  winwiz_UC();
  window_ensure_visible(window);
  SelectReferencedWindow(window);
  ShowReferencedWindow(window);
  winwiz_history_clear();
  if (empty && !win_in_window()) {
    winwiz_goto(true, 1);
  } else if (media_in_kind() == 2) {
    g_wizard_answers.answer_p2 = 5;
    winwiz_goto(true, 23);
  } else {
    winwiz_goto(true, 2);
  }
  EnableWindow(winshell_process_hwnd(), 0);
  g_wizard_samples.sound_on = 1;
  const Rect content = win_place_content(window);
  // A corner 50 wide and 30 high at the bottom right, where winwiz_click looks for the sound
  // switch. It is taken from the content after the window has been sized.
  g_wizard_samples.sound_rect =
      Rect{int16_t(content.bottom - 30), int16_t(content.right - 50), content.bottom, content.right};
  return 0;
}

void winwiz_dispose() {
  wizwin_record& w = g_wizwin;
  // Also ends the nested call that disposing of the window causes, since the record is empty by
  // then.
  if (!open()) return;
  EnableWindow(winshell_process_hwnd(), 1);
  winwiz_unl_samp();
  winwiz_unl_audio();
  wizard_choices_unload();
  if (w.preview_buffer) gworld_dispose(&w.preview_buffer);
  winwiz_dispose_web_presets();
  if (w.tree_made) tree_wizard_destroy();
  WindowPtr window = w.window;
  // Cleared first: disposing the window runs its close routine, which is this one.
  w = wizwin_record{};
  w.history_top = -1;
  generic_window_dispose(window);
  if (WindowPtr process = win_process_window()) gworld_set(process, nullptr);
}

// With `make` false the interview is simply dropped. With it true, page 31 applies the checked
// settings and any other page builds one from the answers.
void winwiz_done(bool make) {
  if (!open()) return;
  if (make) {
    if (g_wizwin.page == 31)
      winwiz_apply_checked();
    else if (!wiz_make_setting(true))
      return;  // the interview stays open: nothing was made
  }
  // Drawing is moved to the process window before the wizard's own port is disposed of.
  if (WindowPtr process = win_process_window()) gworld_set(process, nullptr);
  winwiz_dispose();
  win_process_show();
  win_process_set_status("Click on the Start button to begin processing.");
}

// The background comes first because it covers the whole window; controls, help, page and samples
// are then drawn over it.
void winwiz_update() {
  if (!open()) return;
  win_place_port port(g_wizwin.window);
  draw_background();
  RGBForeColor(color_get_rgb(5));
  control_draw_all(g_wizwin.window);
  winwiz_UC();
  winwiz_draw_help();
  winwiz_draw_page();
  winwiz_UC();
  winwiz_draw_samples();
  winwiz_apply_sound_switch();
}

void winwiz_activate() {}
void winwiz_deactivate(WindowPtr) {}

void winwiz_keydown(WindowPtr, EventRecord* event) {
  wizwin_record& w = g_wizwin;
  if (!open() || !event) return;
  // The low byte of the message is the character code: 13 is Return, 3 Enter, 28 the left arrow
  // and 29 the right arrow.
  const char c = char(event->message & 0xFF);
  const bool enter = c == 13 || c == 3;
  if (w.page == 1) {
    if (enter) {
      control_flash_button(w.open_button);
      win_wiz_open_movie();
    }
    return;
  }
  if (enter && control_is_enabled(w.continue_button)) {
    control_flash_button(w.continue_button);
    winwiz_action(w.window, kWizContinue, 0, w.continue_button);
    return;
  }
  // Return and Enter were dealt with above, so on page 30 it is the arrow keys that stop here.
  if (w.page == 30) return;
  if (c == 29 && control_is_enabled(w.continue_button)) {
    control_flash_button(w.continue_button);
    winwiz_action(w.window, kWizContinue, 0, w.continue_button);
  } else if (c == 28 && control_is_enabled(w.back_button)) {
    control_flash_button(w.back_button);
    winwiz_action(w.window, kWizBack, 0, w.back_button);
  }
}

void winwiz_click(WindowPtr window, EventRecord* event) {
  if (!open() || !event) return;
  win_place_port port(window);
  Point p = event->where;
  // GlobalToLocal converts for the current port, so the window's port has to be set before it.
  GlobalToLocal(&p);
  // Samples get the click first; the sound switch sees it only when no sample took it.
  if (winwiz_sample_click(p)) return;
  if (PtInRect(p, &g_wizard_samples.sound_rect)) winwiz_toggle_sound_switch();
}

void winwiz_idle(WindowPtr) {
  if (open()) winwiz_idle_samples();
}

namespace {
// A source opened or closed elsewhere starts the interview again on `page`.
void restart_on(SInt16 page) {
  if (!open()) return;
  win_place_port port(g_wizwin.window);
  winwiz_reset();
  winwiz_goto(true, page);
  winwiz_draw_help();
  winwiz_apply_sound_switch();
  winwiz_UC();
}
}  // namespace

void winwiz_source_opened() { restart_on(2); }
void winwiz_source_closed() { restart_on(1); }

void win_wiz_open_movie() {
  // Noted before the open command, which may itself change which windows exist.
  const bool was_open = open();
  cmd_open_media_fsspec(nullptr, 0, 0);
  if (win_in_window()) {
    const FSSpec* file = &g_media.in_spec;
    if (batch_add(file, "", 0, 1) == noErr) {
      // The new item is the last of the batch and rows count from 0: with three items it is row 2.
      const SInt16 n = SInt16(batch_item_count() - 1);
      win_process_insert_row(n);
      win_process_select_row(n);
    }
  }
  if (was_open && open()) {
    SelectReferencedWindow(g_wizwin.window);
    gworld_set(g_wizwin.window, nullptr);
    // The input window just opened is deactivated so that the wizard stays the active one.
    if (WindowPtr in = win_in_window()) win_in_deactivate(in);
  }
}

void winwiz_action(WindowPtr, SInt32 ref, SInt32 value, SInt32) {
  if (!open()) return;
  CGrafPtr saved = nullptr;
  GDHandle device = nullptr;
  GetGWorld(&saved, &device);
  WindowPtr window = g_wizwin.window;
  gworld_set(window, nullptr);
  switch (ref) {
    case kWizCancel: winwiz_done(false); break;
    case kWizBack: winwiz_back(); break;
    case kWizContinue:
      // On the sample pages, 9 to 12, the choice is settled before the page is left.
      if (g_wizwin.page >= 9 && g_wizwin.page <= 12) winwiz_select_sample(-1);
      winwiz_continue();
      break;
    case kWizOpen:
      if (g_wizwin.page == 1) win_wiz_open_movie();
      break;
    case kWizMaterial: winwiz_set_category(SInt16(value)); break;
    case kWizExisting:
      winwiz_goto_existing();
      break;
    case kWizSaveAs: {
      // The summary page's edits are part of what is saved.
      if (g_wizard_settings.summary_shown && !wiz_make_setting(false)) break;
      // Any result but 0 leaves the interview open with its answers intact.
      if (settings_save_as(g_settings.curr_setting_name) == 0) {
        win_proc_apply_settings({std::string(g_settings.curr_setting_name)}, 0);
        winwiz_done(false);
      }
      break;
    }
    case kWizQualitySlider:
    case kWizColoursSlider:
    case kWizStillSlider:
    case kWizSizeSlider: winwiz_still_action(ref, value); break;
    default: break;
  }
  // An action may close the wizard. If its window was also the port saved on entry, that port no
  // longer exists and must not be restored.
  if (!(saved == window && !open())) SetGWorld(saved, device);
}

void winwiz_draw_help() {
  wizwin_record& w = g_wizwin;
  if (!open()) return;
  win_place_port port(w.window);
  const Rect& help = w.help_rect;
  Rect title_box{int16_t(help.top + 7), int16_t(help.left + 7), int16_t(help.top + 42), int16_t(help.right - 8)};
  draw_frame_sunken(&title_box);
  // A negative inset enlarges the box by one pixel, so the second frame lies around the first.
  InsetRect(&title_box, -1, -1);
  draw_frame_sunken(&title_box);
  draw_pict_at(kHelpPicture, int16_t(help.left + 8), int16_t(help.top + 8));
  // Each page has its own text: page 9 uses resource 11009. Without one, the frame and picture are
  // still drawn but the texts and the sample figures are skipped.
  Handle text = GetResource(FOUR_CC("TEXT"), SInt16(kHelpTextBase + w.page));
  if (!text || !*text) return;
  // A TEXT resource has no terminator, so its length comes from the handle. The copy also stays
  // valid if the handle's block moves during drawing.
  std::string all(*text, size_t(GetHandleSize(text)));
  // The first carriage return parts title from body. Without one the whole text is the title and
  // the body is empty.
  const size_t cr = all.find('\r');
  const std::string title = all.substr(0, cr);
  const std::string body = cr == std::string::npos ? std::string() : all.substr(cr + 1);
  control_set_font(kControlStyleFont12, nullptr);
  Rect title_rect{int16_t(help.top + 10), int16_t(help.left + 50), int16_t(help.top + 42), int16_t(help.right - 8)};
  EraseRect(&title_rect);
  text_draw_wrapped(title.c_str(), &title_rect);
  Rect body_rect{int16_t(help.top + 70), help.left, help.bottom, help.right};
  EraseRect(&body_rect);
  // The indent follows the erase, so the full width is cleared but the text starts 8 pixels in.
  body_rect.left = int16_t(body_rect.left + 8);
  control_set_font(kControlStyleFont9, nullptr);
  text_draw_wrapped(body.c_str(), &body_rect);
  // Comes after the body because its area lies inside the rectangle just erased.
  draw_sample_info();
  ReleaseResource(text);
}
