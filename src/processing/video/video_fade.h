// Video fades: the first seconds of the output fade in from a colour and the last
// seconds fade out to one.
#pragma once

#include <cstdint>

#include "platform/quickdraw/quickdraw.h"
#include "processing/video/video_filters.h"

struct setting_record;

// Set by the QuickTime back end while it renders its high-quality first or last
// frame; those frames show the pure fade colour.
extern uint8_t g_vfade_hq_first_frame;
extern uint8_t g_vfade_hq_last_frame;
// The setting's export component is the MPEG one (its fade-out ends 0.2 s early);
// installed by the QuickTime back end, no when empty.
extern bool (*g_vfade_export_is_mpeg)(const setting_record* setting);

// The fraction of the frame's own picture kept (1.0 untouched); kind: 0 none,
// 1 fade in, 2 fade out.
float video_fade_percent(int16_t* kind);
