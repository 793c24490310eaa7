// The sample movies of the Settings Wizard's pages 9 to 12 and the soundtracks of
// page 8: loaded from the data folder, placed, played, followed by the mouse and
// chosen; and the sample table the Web path reads.
#pragma once

#include "platform/toolbox/events.h"
#include "platform/toolbox/mactypes.h"

constexpr int kWizardSoundtracks = 6;

// Loads and places the samples of the current page: false when the page has a
// single candidate, which is then chosen without being shown.
bool web_load_sampMov();
void winwiz_unl_samp();
void winwiz_samples_reset();
void winwiz_set_category(SInt16 kind);
void winwiz_play_samples();
void winwiz_stop_samples();
void winwiz_sync_samples(float seconds);
void winwiz_track_hover();
void winwiz_select_sample(SInt16 index);
void winwiz_choose_sample(SInt16 index, bool redraw);
Boolean winwiz_is_player_event(EventRecord* event);
void winwiz_draw_sample_labels();
void winwiz_draw_samples();
void winwiz_draw_missing_sample(int slot);
void winwiz_idle_samples();
// Clicks on a sample or its label choose it: true when one was hit.
bool winwiz_sample_click(Point where);

void winwiz_load_audio_samples();
void winwiz_unl_audio();
void wizard_audio_choice(SInt16 index);
// The soundtrack switch in the window's bottom-right corner.
void winwiz_apply_sound_switch();
void winwiz_toggle_sound_switch();
// The soundtrack that would be heard (-1 none), and whether sound is switched on.
SInt16 winwiz_audible_soundtrack();
bool winwiz_sound_on();

// The sample table of the Web path: 0, or the error of its load.
SInt16 winwiz_load_web_presets();
void winwiz_dispose_web_presets();
