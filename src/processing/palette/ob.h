// The principal-axis quantizer's passes over one working record: ob_init makes it,
// ob_read_movie samples a frame into the histogram, ob_process_movie builds the
// split tree and the palette, ob_write_movie maps a 32-bit frame onto the palette
// with Floyd-Steinberg error diffusion and an optional temporal hold.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/quickdraw/quickdraw.h"
#include "processing/palette/color_histogram.h"
#include "processing/palette/color_tree.h"

struct ob_params {
  int32_t sample_percent = 50;
  int32_t color_count = 256;
  int32_t activity_weighting = 1;
  int32_t use_counts = 1;
  int32_t keep_black_white = 1;
  int32_t ordered_dither = 0;
  int32_t temporal_hold = 0;
  int32_t error_diffusion = 1;
  double diffusion_limit = 0.001;
  int32_t hold_distance = 100;
  int32_t pool_nodes = 50000;
  int32_t pool_blocks = 1;
  int32_t min_bits_red = 8;
  int32_t min_bits_green = 8;
  int32_t min_bits_blue = 8;
};

struct ob_job {
  int32_t by_percent = 0;
  ob_params* params = nullptr;
};

struct ob_state {
  std::unique_ptr<color_histogram> histogram;
  std::unique_ptr<color_list> list;
  std::unique_ptr<color_tree> tree;
  CTabHandle palette = nullptr;  // the record's own; callers get copies
  Rect frame_rect{0, 0, 0, 0};
  // The colour each pixel took in the previous mapped frame (0x00RRGGBB), sized
  // from the frame; empty when the hold is off or could not be had.
  std::vector<uint32_t> hold_frame;
  int16_t hold_rows = 0, hold_columns = 0;
  bool hold_disabled = false;
  uint8_t has_prev = 0;
  std::vector<int32_t> error_rows;  // three per column, in sixteenths
  int32_t error_right[3] = {0, 0, 0};
  int32_t sample_phase = 0;
  int32_t sample_stride = 1;
  bool by_percent = false;
};

extern ob_state* g_ob_state;

int16_t ob_init(ob_job* job, Rect max_rect);
int16_t ob_read_movie(GWorldPtr frame, ob_job* job);
int16_t ob_process_movie(ob_job* job);
int16_t ob_write_movie(GWorldPtr source, GWorldPtr destination, ob_job* job);
void ob_dispose();
ob_state* ob_state_get();

// The pixel sampling stride for a frame of `area` pixels: about pool_nodes / 4
// samples a frame (stride at least 1), so that one still is sampled densely while
// its distinct colours fill at most a quarter of the colour pool, leaving room for
// the colours of later frames (a full pool drops new colours).
int32_t ob_sample_stride(int64_t area, int32_t pool_nodes);

// Mapping kernels.
void diffuse_error(ob_state* s, int16_t column, int16_t width, const int32_t e[3]);
// c plus the accumulated error, or c alone when the error's squared length reaches
// a non-zero limit.
void diffused_color(const ob_state* s, int32_t out[3], const color_entry& c, double limit);
void ordered_offset(color_entry* out, const color_entry& c, int16_t row, int16_t column);
bool color_close(const int32_t a[3], const int32_t b[3], int32_t limit);
