// Panel group 8 (sound) of the Advanced Settings window: what the group keeps
// beside the setting, and the moves it makes to the setting's sound fields.
#pragma once

#include "platform/toolbox/mactypes.h"

// A sample rate (16.16) typed into the rate field, listed first in the rate
// pop-up until another rate is chosen; 0 when none. Set at start-up from the
// current setting when its rate is none of the usual ones.
extern UInt32 g_audio_remembered_rate;

// Fills the rate pop-up of panel 3 of the group shown and selects the rate.
void panel_audio_rate_menu();

// Moves g_curr_setting's sound fields to what its compressor, exporter and the
// switched-on panels allow: a sample size or channel count the compressor takes,
// an MP3 rate its bit rate allows, a QDesign bit rate in range, a PureVoice rate,
// the values of each chosen filter preset. The panels show the moved values
// without storing them; a change in the group stores them.
void audio_conform();
