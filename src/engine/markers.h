// In and out points and keyframe markers of the open source, kept in the open
// batch item's records 'INOU' and 'KFRM'.
#pragma once

#include "platform/toolbox/mactypes.h"
#include "platform/toolbox/windows.h"

constexpr int32_t kMarkersMax = 5000;
constexpr int32_t kMarkersSlots = 5001;
constexpr Size kKfrmSize = kMarkersSlots * 4;  // 20,004 bytes

struct markers_record {
  int32_t in_point;   // source movie time
  int32_t out_point;  // the end of the last frame to process
  int32_t kf_count;
  int32_t kf_next;    // next marker the compressor waits for
  Handle kf_list;     // kMarkersSlots little-endian i32 slots, or null
};
extern markers_record g_markers;

void markers_init_inout();
void markers_set_point(int32_t time, int16_t which);  // 1 in, 2 out
void markers_set_in();
void markers_set_out();
void markers_clear_inout();
bool markers_is_in_point(int32_t time);
bool markers_is_out_point(int32_t time);
void markers_set_play_selection();

void markers_init_keyframes();
int16_t markers_count_keyframes();
int16_t markers_add_keyframe(int32_t time);
int16_t markers_remove_keyframe(int32_t time);
int16_t markers_set_keyframe();
int16_t markers_clear_keyframe();
int16_t markers_clear_all_keyframes();
bool markers_keyframe_due(int32_t input_time);
// Each pass of a job meets the markers from the start again; a resumed pass (from
// `input_time` on) only those not yet behind it.
void markers_rewind_keyframes(int32_t input_time);
bool markers_is_keyframe(int32_t time);
void markers_dispose_keyframes();
// The start of the frame under the Source controller's time; -1 without one.
int32_t markers_frame_start();

// --- drawing and the By Time dialog (markers_draw.cpp) ---
// The in/out bar under the controller's time slider.
void markers_draw_inout();
// The strip of in, out and keyframe marks around the current frame in the
// data-rate panel.
void markers_draw_strip(WindowPtr window);
// Set In/Out By Time: 0, -1 for cancel, or the first time code's parse error.
int16_t markers_set_inout_by_time();
// The By Time dialog with the current points as time codes in `scale`: the times
// typed; 0, -1 for cancel, or the first parse error.
int16_t markers_inout_dialog(int32_t scale, int32_t duration, int32_t* in, int32_t* out);
// The bar's three rectangles (section, in mark, out mark) for a slider and a
// movie duration; false when nothing is drawn (no duration or no width).
bool markers_inout_rects(const Rect& slider, int32_t duration, Rect rects[3]);
