// In and out points and keyframe markers.
#include "engine/markers.h"

#include <cstring>

#include "engine/batch.h"
#include "engine/windows/win_in.h"
#include "platform/bytes.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/osutils.h"
#include "shell/prefs.h"

// Keeps the in and out points and a sorted list of keyframe times for the open source in
// g_markers, and saves edits to the open batch item as they are made. The two init functions load
// that state back from the batch item when a source is opened. During a job,
// markers_rewind_keyframes places kf_next at the start of a pass and markers_keyframe_due then
// moves it forward, so the rewind has to come first. Stored times are source movie times, while
// those two calls count from the in point.
markers_record g_markers;

namespace {

// The handle is dereferenced afresh on each access, so no pointer into the list is held while
// memory may move.
int32_t slot(int32_t i) { return int32_t(bytes_get_u32le(*g_markers.kf_list + 4 * i)); }
void set_slot(int32_t i, int32_t v) { bytes_put_u32le(*g_markers.kf_list + 4 * i, uint32_t(v)); }

Movie source_movie() { return g_win_in.controller ? g_win_in_source.movie : nullptr; }

// The batch item whose source is open; -1 when none (then nothing is stored).
SInt16 current_item() {
  SInt16 id = g_batch.curr_res_id;
  return id ? batch_find_entry(id) : SInt16(-1);
}

void save_inout() { batch_put_inout(current_item(), g_markers.in_point, g_markers.out_point); }

// An empty list is stored as no record: all zeros would read back as one marker
// at time 0.
void save_keyframes() {
  // A null window is fine here, since the strip drawing returns at once for it.
  markers_draw_strip(g_win_in.window);
  batch_put_keyframes(current_item(), g_markers.kf_count > 0 ? g_markers.kf_list : nullptr);
}

void set_selection() {
  MovieController mc = g_win_in.controller;
  Movie m = source_movie();
  if (!mc || !m) return;
  TimeRecord begin{g_markers.in_point, GetMovieTimeScale(m), nullptr};
  // The out point is widened to 64 bits before the subtraction, so the difference cannot overflow.
  TimeRecord dur{int64_t(g_markers.out_point) - g_markers.in_point, GetMovieTimeScale(m), nullptr};
  MCDoAction(mc, mcActionSetSelectionBegin, &begin);
  MCDoAction(mc, mcActionSetSelectionDuration, &dur);
  Rect slider;
  if (g_win_in.window && MCDoAction(mc, mcActionGetTimeSliderRect, &slider) == noErr) {
    // The same three-pixel band below the slider that markers_inout_rects lays out; invalidating
    // it gets the bar repainted for the new points.
    Rect strip{slider.bottom, slider.left, int16_t(slider.bottom + 3), slider.right};
    InvalWindowRect(g_win_in.window, &strip);
  }
  markers_draw_strip(g_win_in.window);
}

}  // namespace

void markers_init_inout() {
  SInt32 in = 0, out = 0;
  if (batch_get_inout(current_item(), &in, &out) == noErr) {
    // Both stored values are already in locals, so the first save, which pairs the new out point
    // with the old in point, loses nothing; the second call stores the full pair.
    markers_set_point(out, 2);
    markers_set_point(in, 1);
  } else {
    markers_clear_inout();
  }
}

void markers_set_point(int32_t t, int16_t which) {
  // A selector other than 1 sets the out point.
  if (which == 1) g_markers.in_point = t;
  else g_markers.out_point = t;
  save_inout();
  set_selection();
  markers_set_play_selection();
}

int32_t markers_frame_start() {
  Movie m = source_movie();
  if (!m) return -1;
  TimeValue t = MCGetCurrentTime(g_win_in.controller, nullptr);
  OSType eyes = VisualMediaCharacteristic;
  TimeValue start = -1;
  // Searches backwards, and nextTimeEdgeOK lets a time on a frame's edge count. With frames of 20
  // units, time 47 and time 40 both give 40. If nothing is found, the current time is returned as
  // it is.
  GetMovieNextInterestingTime(m, nextTimeStep | nextTimeEdgeOK, 1, &eyes, t, -0x10000, &start, nullptr);
  return start < 0 ? t : start;
}

void markers_set_in() {
  if (!source_movie()) return;
  int32_t t = markers_frame_start();
  if (t > g_markers.out_point) return SysBeep(1);
  markers_set_point(t, 1);
}

void markers_set_out() {
  Movie m = source_movie();
  if (!m) return;
  int32_t t = markers_frame_start();
  if (t < g_markers.in_point) return SysBeep(1);
  // The out point is the end of the frame shown.
  OSType eyes = VisualMediaCharacteristic;
  TimeValue at = -1, dur = 0;
  // Searching forwards from the frame's own start finds that frame and its length: start 40 and
  // duration 20 give an out point of 60. If the search fails, the frame's start is used.
  GetMovieNextInterestingTime(m, nextTimeStep | nextTimeEdgeOK, 1, &eyes, t, 0x10000, &at, &dur);
  if (at >= 0) t = at + dur;
  markers_set_point(t, 2);
}

void markers_clear_inout() {
  Movie m = source_movie();
  g_markers.in_point = 0;
  g_markers.out_point = m ? GetMovieDuration(m) : 0;
  set_selection();
  markers_set_play_selection();
  save_inout();
}

bool markers_is_in_point(int32_t t) { return t == g_markers.in_point; }
bool markers_is_out_point(int32_t t) { return t == g_markers.out_point; }

void markers_set_play_selection() {
  if (!g_win_in.controller) return;
  MCDoAction(g_win_in.controller, mcActionSetPlaySelection,
             reinterpret_cast<void*>(intptr_t(g_prefs.play_selection_only ? 1 : 0)));
}

void markers_init_keyframes() {
  g_markers.kf_next = 0;
  g_markers.kf_count = 0;
  if (g_markers.kf_list) DisposeHandle(g_markers.kf_list);
  g_markers.kf_list = nullptr;
  // A failed read may still have left a handle behind, so it is released before the list is
  // treated as absent.
  if (batch_get_keyframes(current_item(), &g_markers.kf_list) != noErr && g_markers.kf_list) {
    DisposeHandle(g_markers.kf_list);
    g_markers.kf_list = nullptr;
  }
  // A record of another size is not a marker list; it is left unused.
  if (g_markers.kf_list && GetHandleSize(g_markers.kf_list) != kKfrmSize) {
    DisposeHandle(g_markers.kf_list);
    g_markers.kf_list = nullptr;
  }
  g_markers.kf_count = markers_count_keyframes();
}

int16_t markers_count_keyframes() {
  if (!g_markers.kf_list) return 0;
  // Slot 0 always counts; the first zero after it ends the list, and never more
  // than the list can hold.
  int32_t n = 1;
  while (n < kMarkersMax && slot(n) != 0) ++n;
  // Zeroing the tail keeps stale values from joining the list when it grows. Slots 0, 100, 200, 0,
  // 300 count as three, and the 300 is wiped.
  for (int32_t i = n; i < kMarkersSlots; ++i) set_slot(i, 0);
  return int16_t(n);
}

// Inserts in ascending order and returns 0, also for a time already listed, which changes and
// saves nothing. A full list or failed allocation gives -1.
int16_t markers_add_keyframe(int32_t t) {
  if (!g_markers.kf_list) {
    g_markers.kf_list = NewHandleClear(kKfrmSize);
    if (!g_markers.kf_list) return -1;
    g_markers.kf_count = 0;
  }
  // With at most 5000 markers in 5001 slots, the last slot stays zero and ends the list.
  if (g_markers.kf_count >= kMarkersMax) return -1;
  int32_t i = 0;
  while (i < g_markers.kf_count && slot(i) < t) ++i;
  if (i < g_markers.kf_count && slot(i) == t) return 0;
  // Shifts from the top down so that no value is overwritten before it is copied. Adding 50 to 10,
  // 40, 90 moves 90 to slot 3 and puts 50 in slot 2.
  for (int32_t k = g_markers.kf_count; k > i; --k) set_slot(k, slot(k - 1));
  set_slot(i, t);
  ++g_markers.kf_count;
  save_keyframes();
  return 0;
}

int16_t markers_remove_keyframe(int32_t t) {
  if (!g_markers.kf_list || g_markers.kf_count == 0) return -1;
  int32_t i = 0;
  while (i < g_markers.kf_count && slot(i) != t) ++i;
  if (i == g_markers.kf_count) return -1;
  for (int32_t k = i; k + 1 < g_markers.kf_count; ++k) set_slot(k, slot(k + 1));
  // The vacated slot must become zero, because a later count stops at the first zero after slot 0.
  set_slot(g_markers.kf_count - 1, 0);
  --g_markers.kf_count;
  save_keyframes();
  return 0;
}

int16_t markers_set_keyframe() {
  if (!source_movie()) return -1;
  return markers_add_keyframe(markers_frame_start());
}

int16_t markers_clear_keyframe() {
  if (!source_movie()) return -1;
  return markers_remove_keyframe(markers_frame_start());
}

int16_t markers_clear_all_keyframes() {
  if (!g_markers.kf_list) return -1;
  DisposeHandle(g_markers.kf_list);
  g_markers.kf_list = nullptr;
  g_markers.kf_count = 0;
  save_keyframes();
  return 0;
}

bool markers_keyframe_due(int32_t t) {
  if (!g_markers.kf_list || g_markers.kf_count == 0) return false;
  // Marker times are made relative to the in point: with in at 100, a marker at 150 is due from
  // input time 50. One call uses up one marker at most.
  if (g_markers.kf_next < g_markers.kf_count && slot(g_markers.kf_next) - g_markers.in_point <= t) {
    ++g_markers.kf_next;
    return true;
  }
  return false;
}

void markers_rewind_keyframes(int32_t t) {
  g_markers.kf_next = 0;
  if (t <= 0) return;
  // The strict comparison leaves a marker exactly at the resume time still to come, and
  // markers_keyframe_due then accepts it on equality.
  while (g_markers.kf_list && g_markers.kf_next < g_markers.kf_count &&
         slot(g_markers.kf_next) - g_markers.in_point < t)
    ++g_markers.kf_next;
}

bool markers_is_keyframe(int32_t t) {
  for (int32_t i = 0; g_markers.kf_list && i < g_markers.kf_count; ++i)
    if (slot(i) == t) return true;
  return false;
}

// Frees the list in memory without saving, so the batch item's stored markers stay as they are.
void markers_dispose_keyframes() {
  if (g_markers.kf_list) DisposeHandle(g_markers.kf_list);
  g_markers.kf_list = nullptr;
  g_markers.kf_count = 0;
  g_markers.kf_next = 0;
}
