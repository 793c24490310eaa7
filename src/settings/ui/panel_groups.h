// The routines of each panel group of the Advanced Settings window, one file each
// (panels_g1.cpp to panels_g10.cpp). An update routine brings one panel in line
// with g_curr_setting: it says whether the panel applies
// (win_set_panel_set_shown), fills its controls and shows or hides its items
// (win_set_panel_show_items); it never marks the setting modified. A hit routine
// stores one changed control into g_curr_setting and refreshes what depends on it;
// the panel dispatch marks the setting modified when the record changed.
#pragma once

#include <cstdint>

#include "platform/toolbox/mactypes.h"
#include "platform/toolbox/windows.h"
#include "shell/util/dec4.h"

// 1 output format and file options
void panel_output_update(SInt16 panel);
void panel_output_hit(WindowPtr window, SInt32 ref, SInt32 value);
// 2 tracks
void panel_tracks_update(SInt16 panel);
void panel_tracks_hit(WindowPtr window, SInt32 ref, SInt32 value);
// 3 image
void panel_image_update(SInt16 panel);
void panel_image_hit(WindowPtr window, SInt32 ref, SInt32 value);
// 4 adjustments and effects
void panel_adjust_update(SInt16 panel);
void panel_adjust_hit(WindowPtr window, SInt32 ref, SInt32 value);
// 5 video compression (also the build of group 7)
void panel_video_update(SInt16 panel);
void panel_video_hit(WindowPtr window, SInt32 ref, SInt32 value);
// The frame-rate field (item 1 of panel 8 of the group shown) and its pop-up of
// common rates (item 2) kept in step: the pop-up is rebuilt for the rate typed,
// which is answered (a text that is no number gives 0).
dec4 panel_frame_rate_menu();
// 6 Sorenson Video options
void panel_sorenson_update(SInt16 panel);
void panel_sorenson_hit(WindowPtr window, SInt32 ref, SInt32 value);
// 7 second video stream (laid out from the panels of group 5)
void panel_stream2_update(SInt16 panel);
void panel_stream2_hit(WindowPtr window, SInt32 ref, SInt32 value);
// 8 audio
void panel_audio_init();
void panel_audio_update(SInt16 panel);
void panel_audio_hit(WindowPtr window, SInt32 ref, SInt32 value);
// 9 fades, hold frames and link
void panel_other_update(SInt16 panel);
void panel_other_hit(WindowPtr window, SInt32 ref, SInt32 value);
// 10 alternates
void panel_alternate_update(SInt16 panel);
void panel_alternate_hit(WindowPtr window, SInt32 ref, SInt32 value);

// The output-format table behind the pop-up of panel (1,1): ten built-in rows,
// then one row per export component.
constexpr int kOutputFormatRowsMax = 100;
struct output_format_row {
  UInt32 code;  // output_format; 0 for a separator
  UInt32 subtype, manufacturer;
  char name[36];
};
struct output_format_table {
  SInt16 count;
  output_format_row rows[kOutputFormatRowsMax];
};
extern output_format_table g_output_formats;
void win_set_format_rows_init();
// Appends an export component's row (code 6); false when the table is full.
bool win_set_format_rows_add(UInt32 subtype, UInt32 manufacturer, const char* name);
