// Field dominance correction.
#include "processing/video/video_fdom.h"

#include <algorithm>
#include <cstring>

#include "platform/toolbox/memory.h"
#include "processing/video/gworld.h"
#include "processing/video/video.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/trace.h"

uint8_t* g_fdom_row = nullptr;

namespace {
size_t g_fdom_row_size = 0;

bool correcting() { return g_vid_job.video_active && setting_enabled(3, 13); }
}  // namespace

bool video_fdom_active() { return correcting(); }

// Frees the old row block before allocating, so a second start does not leak it. The block is as
// long as this frame's stride, padding included.
int16_t video_fdom_start(GWorldPtr frame) {
  if (!correcting()) return 0;
  video_fdom_free();
  gworld_pixels p;
  if (!gworld_get_pixels(frame, &p) || p.row_bytes <= 0) return -1;
  g_fdom_row = reinterpret_cast<uint8_t*>(NewPtr(p.row_bytes));
  if (!g_fdom_row) return -1;
  g_fdom_row_size = size_t(p.row_bytes);
  return 0;
}

void video_fdom_free() {
  if (g_fdom_row) DisposePtr(reinterpret_cast<Ptr>(g_fdom_row));
  g_fdom_row = nullptr;
  g_fdom_row_size = 0;
}

// Works in place on the current frame, so no swap follows. Modes 1 and 2 shift by one row; other
// values exchange pairs, which needs the block from video_fdom_start.
int16_t video_fdom() {
  if (!correcting()) return 0;
  trace_scope scope("video_fdom");
  switch (g_proc_setting.fdom_mode()) {
    case 1: return video_fdom_shift(g_vid_cur_frame, -1);
    case 2: return video_fdom_shift(g_vid_cur_frame, 1);
    default: return video_fdom_swap(g_vid_cur_frame);
  }
}

int16_t video_fdom_swap(GWorldPtr frame) {
  if (!g_fdom_row) return -1;
  gworld_pixels p;
  if (!gworld_get_pixels(frame, &p)) return -1;
  trace_msg("video_fdom_swap");
  int h = std::clamp<int>(gworld_get_height(frame), 0, frame->portRect.bottom - frame->portRect.top);
  // A frame with a wider stride than the one at set-up exchanges what the block holds.
  size_t n = std::min(size_t(p.row_bytes), g_fdom_row_size);
  // An odd last row has no partner and stays: with h = 5 the pairs are 0-1 and 2-3, and row 4 is
  // untouched.
  for (int y = 0; y + 1 < h; y += 2) {
    uint8_t* a = p.base + size_t(y) * size_t(p.row_bytes);
    uint8_t* b = a + p.row_bytes;
    std::memcpy(g_fdom_row, a, n);
    std::memcpy(a, b, n);
    std::memcpy(b, g_fdom_row, n);
  }
  return 0;
}

int16_t video_fdom_shift(GWorldPtr frame, int16_t rows) {
  vf_frame f;
  if (!frame) return -1;
  if (!vf_open(frame, &f)) return -1;
  trace_scope scope("video_fdom_shift");
  // Rows moved within the active rectangle; the row the picture leaves keeps its
  // old content and the row pushed out of the rectangle is lost.
  int h = f.height, n = std::min(std::abs(int(rows)), h);
  size_t bytes = size_t(f.width) * 4;
  if (rows > 0) {
    // Moving down runs from the bottom up so that a row is read before it is overwritten. With
    // four rows and n = 1, row 3 takes 2, then 2 takes 1, then 1 takes 0; the other direction
    // would smear row 0 over the picture.
    for (int y = h - 1; y >= n; --y) std::memmove(f.row(y), f.row(y - n), bytes);
  } else if (rows < 0) {
    // Moving up needs the opposite order, for the same reason.
    for (int y = 0; y + n < h; ++y) std::memmove(f.row(y), f.row(y + n), bytes);
  }
  return 0;
}
