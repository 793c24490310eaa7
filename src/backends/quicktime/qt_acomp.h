// QuickTime audio compression: the sound compressors' flavours and the fixed
// sample formats some of them take.
#pragma once

#include "platform/toolbox/mactypes.h"

// A Voxware flavour: the type begins "VOX" or "VX0".
bool qt_acomp_is_voxware(OSType type);

// Gives g_curr_setting the sample format of its Voxware flavour: 16-bit samples,
// WAVE format 117, and by `audio_codec` the channels, rate and `audio_bit_rate`
// (11,025 Hz mono for a flavour without a row of its own).
void qt_acomp_voxware_defaults();
