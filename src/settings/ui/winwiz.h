// The Settings Wizard window: one page of the interview at a time, a help pane on
// the left and the page area on the right, Cancel, Back and Continue below. It
// ends by making a setting (or choosing existing ones) and applying it to the
// selected batch items.
#pragma once

#include "platform/quickdraw/quickdraw.h"
#include "platform/toolbox/controls.h"
#include "platform/toolbox/events.h"
#include "platform/toolbox/windows.h"

constexpr int kWizardHistory = 20;
constexpr SInt16 kWizardWidth = 602, kWizardHeight = 420;
constexpr int kWizardSummaryControls = 9;

// Reference ids of the window's controls.
enum : SInt32 {
  kWizCancel = 1,
  kWizBack = 2,
  kWizContinue = 3,
  kWizOpen = 4,
  kWizMaterial = 5,
  kWizExisting = 6,
  kWizSaveAs = 7,
  kWizQualitySlider = 8,
  kWizColoursSlider = 9,
  kWizStillSlider = 10,
  kWizSizeSlider = 12,
};

struct wizwin_record {
  WindowPtr window;
  SInt16 page;
  Rect help_rect;
  Rect page_rect;
  SInt32 cancel_button, back_button, continue_button, material_popup, open_button,
      existing_button, save_as_button;
  SInt32 summary[kWizardSummaryControls];
  SInt32 still_slider;
  SInt32 size_slider, quality_slider, colours_slider;
  Rect preview_rect;
  Rect marquee_rect;
  Rect size_text_rect;
  GWorldPtr preview_buffer;
  UInt8 preview_dirty;
  Rect tree_rect;
  UInt8 tree_made;
  SInt16 history_top;
  SInt16 history[kWizardHistory];
};
extern wizwin_record g_wizwin;

void win_wizard_init();
void winwiz_reset();
WindowPtr win_wizard_window();
// 0, -1 when the window cannot be opened, -999 when the selected item's source
// cannot be opened.
SInt16 winwiz_show();
void winwiz_dispose();
void winwiz_done(bool make);

// The window's hooks.
void winwiz_update();
void winwiz_activate();
void winwiz_deactivate(WindowPtr window);
void winwiz_keydown(WindowPtr window, EventRecord* event);
void winwiz_idle(WindowPtr window);
void winwiz_click(WindowPtr window, EventRecord* event);

void winwiz_source_opened();
void winwiz_source_closed();
void win_wiz_open_movie();
void winwiz_action(WindowPtr window, SInt32 ref, SInt32 value, SInt32 index);
void winwiz_draw_help();
void winwiz_draw_panel(const Rect& r, SInt16 colour);
// Text at a point, and text centred on an x.
void winwiz_text_at(const char* text, SInt16 h, SInt16 v);
void winwiz_text_centred(const char* text, SInt16 centre, SInt16 v);
void winwiz_text_right(const char* text, SInt16 right, SInt16 v);

// --- pages and navigation ---
void winwiz_goto(bool record, SInt16 page);
void winwiz_continue();
void winwiz_back();
void winwiz_goto_existing();
void winwiz_history_clear();
SInt16 winwiz_history_push(SInt16 page);
SInt16 winwiz_history_pop(SInt16* page);
bool winwiz_is_last_page();
void winwiz_UC();
void winwiz_UCR();
void winwiz_draw_page();
// The next page after the current one, or 0 to finish; `stay` is set when the
// page cannot be left.
SInt16 winwiz_next_page(bool* stay);
bool winwiz_continue_enabled();
bool winwiz_tree_next_checked(bool next, SInt16* cell);
void winwiz_apply_checked();

// --- the summary page (30) ---
void winwiz_summary_setup();
void winwiz_summary_action(WindowPtr window, SInt32 ref, SInt32 value, SInt32 index);
void winwiz_draw_summary();

// --- the still-image pages (23, 24) ---
void winwiz_still_action(SInt32 ref, SInt32 value);
void winwiz_draw_still_page();
void winwiz_draw_preview(bool compress);
// The size slider's live action while its thumb moves.
void winwiz_size_tracking(ControlHandle control, SInt16 part);
