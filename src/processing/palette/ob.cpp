/*
 * Samples frames into a histogram, turns the collected colours into a split tree with its palette,
 * and maps 32-bit frames to 8-bit indexes by looking colours up in that tree. All passes share the
 * one record behind g_ob_state, so they must follow ob_init and a failed pass leaves the record
 * for ob_dispose to free. Mapping needs the tree that ob_process_movie built. Within a frame the
 * error buffers carry state from pixel to pixel, so pixels must be visited left to right and top
 * to bottom; between frames only the hold buffer carries colours over.
 */
#include "processing/palette/ob.h"

#include <algorithm>
#include <new>

#include "platform/toolbox/memory.h"
#include "processing/video/vid_job.h"
#include "shell/trace.h"

ob_state* g_ob_state = nullptr;

namespace {

// `entries` sets the room allocated and `size_field` the stored ctSize, which is the entry count
// less one. ob_init asks for one slot more than the palette uses.
CTabHandle new_palette(int entries, int size_field) {
  auto h = reinterpret_cast<CTabHandle>(NewHandleClear(8 + Size(entries) * 8));
  if (!h) return nullptr;
  (*h)->ctSeed = GetCTSeed();
  (*h)->ctSize = int16_t(size_field);
  return h;
}

// Rows and columns a pass may touch: the frame rectangle, bounded by every buffer.
void frame_extent(const Rect& r, PixMapHandle a, PixMapHandle b, int* rows, int* columns) {
  *rows = r.bottom;
  *columns = r.right;
  // A null map sets no bound, which lets the sampling pass give only its source frame.
  for (PixMapHandle pm : {a, b}) {
    if (!pm || !*pm) continue;
    *rows = std::min(*rows, (*pm)->bounds.bottom - (*pm)->bounds.top);
    *columns = std::min(*columns, (*pm)->bounds.right - (*pm)->bounds.left);
  }
  *rows = std::max(*rows, 0);
  *columns = std::max(*columns, 0);
}

}  // namespace

ob_state* ob_state_get() { return g_ob_state; }

// With 640 x 480 pixels and a pool of 50000 the target is 12500 samples, so the stride is 307200 /
// 12500 = 24. The inner limits keep a tiny pool from dividing by zero.
int32_t ob_sample_stride(int64_t area, int32_t pool_nodes) {
  int64_t target = std::max<int64_t>(1, pool_nodes / 4);
  return int32_t(std::max<int64_t>(1, area / target));
}

int16_t ob_init(ob_job* job, Rect max_rect) {
  trace_printf("begin ob_init\r");
  const ob_params& p = *job->params;
  try {
    // An earlier record still holds nodes of the shared pool, so it must go before the pool is
    // given its new size.
    ob_dispose();
    color_list::set_allocation(uint32_t(p.pool_nodes), uint32_t(p.pool_blocks));
    g_ob_state = new ob_state;
    ob_state& s = *g_ob_state;
    s.frame_rect = max_rect;
    s.list = std::make_unique<color_list>();
    s.histogram = std::make_unique<color_histogram>(
        uint8_t(p.min_bits_red), uint8_t(p.min_bits_green), uint8_t(p.min_bits_blue),
        p.activity_weighting != 0);
    s.tree = std::make_unique<color_tree>();
    s.palette = new_palette(p.color_count + 1, p.color_count - 1);
    if (!s.palette) throw std::bad_alloc();
    // A binary tree with n leaves has 2n - 1 nodes: 511 for 256 colours.
    s.tree->set_allocation(int16_t(2 * p.color_count - 1));
    // By percent, 50 gives a stride of 2, 30 gives 3 after rounding down, and anything above 50
    // gives 1. Otherwise a 640 x 480 frame with 50000 nodes gives 307200 / 50000 = 6.
    s.by_percent = job->by_percent != 0;
    s.sample_phase = 0;
    // A movie is sampled one pixel in (largest frame area / pool size): its pool
    // then holds a long movie's colours, not only its first frames'.
    s.sample_stride = s.by_percent ? std::max(1, 100 / std::max(1, p.sample_percent))
                                   : int32_t(std::max<int64_t>(1, int64_t(max_rect.bottom) * max_rect.right /
                                                                      std::max(1, p.pool_nodes)));
  } catch (const video_exception& e) {
    trace_printf("%s", e.message.c_str());
    // Disposing here also frees whatever part of the record was already made, so a failed start
    // leaves g_ob_state null.
    ob_dispose();
    return e.code;
  } catch (const std::bad_alloc&) {
    ob_dispose();
    return kQuantMemErr;
  }
  trace_printf("end ob_init\r");
  return 0;
}

int16_t ob_read_movie(GWorldPtr frame, ob_job* job) {
  ob_state* s = g_ob_state;
  if (!s || !s->histogram || !frame) return -1;
  trace_printf("begin ob_read_movie\r");
  const Rect& r = s->frame_rect;
  int rows, columns;
  frame_extent(r, GetGWorldPixMap(frame), nullptr, &rows, &columns);
  // A frame that makes its palette alone (a still) is sampled densely instead.
  if (!s->by_percent && g_vid_job.single_frame) {
    s->sample_stride = ob_sample_stride(int64_t(rows) * columns, job->params->pool_nodes);
    // The stride may just have shrunk, and the phase has to stay below it.
    if (s->sample_phase >= s->sample_stride) s->sample_phase = 0;
  }
  try {
    Rect bounds{0, 0, int16_t(rows), int16_t(columns)};
    s->histogram->add_frame(frame, bounds, s->sample_phase, s->sample_stride);
  } catch (...) {
    return kQuantMemErr;
  }
  // The phase moves on by one after each frame that was added and wraps at the stride: with 6 it
  // runs 0 to 5 and starts again. A failed frame does not advance it.
  if (++s->sample_phase >= s->sample_stride) s->sample_phase = 0;
  trace_printf("end ob_read_movie\r");
  return 0;
}

int16_t ob_process_movie(ob_job* job) {
  ob_state* s = g_ob_state;
  if (!s || !s->histogram || !s->tree || !s->palette) return -1;
  trace_printf("begin ob_process_movie\r");
  const ob_params& p = *job->params;
  try {
    s->histogram->get_colors(*s->list);
    // The last argument is inverted: it is true when keep_black_white is off.
    s->tree->build(*s->list, int16_t(p.color_count), p.use_counts != 0, p.keep_black_white == 0);
    (*s->palette)->ctSeed = GetCTSeed();
    (*s->palette)->ctFlags = int16_t(0x8000);
    s->tree->write_table(s->palette);
  } catch (const video_exception& e) {
    // A half-built tree is no palette: the failure is passed on.
    trace_printf("%s", e.message.c_str());
    return e.code;
  } catch (const std::bad_alloc&) {
    return kQuantMemErr;
  }
  trace_printf("end ob_process_movie\r");
  return 0;
}

// Spreads one pixel's error with a single row of cells. Until this pixel is done, the cell to the
// right still holds what the row above left for the next pixel; it is taken into error_right
// before being overwritten with this pixel's share for the row below. An error of 16 adds 112
// sixteenths to the right, and 48, 80 and 16 below left, below and below right.
void diffuse_error(ob_state* s, int16_t x, int16_t width, const int32_t e[3]) {
  int32_t* cell = s->error_rows.data();
  for (int ch = 0; ch < 3; ++ch) {
    if (x != width - 1) {
      s->error_right[ch] = 7 * e[ch] + cell[3 * (x + 1) + ch];
      cell[3 * (x + 1) + ch] = e[ch];
    } else {
      // At the row's end error_right is loaded for column 0 of the next row. Clearing that cell
      // keeps the same error from being used again a row later.
      s->error_right[ch] = cell[ch];
      cell[ch] = 0;
    }
    cell[3 * x + ch] += 5 * e[ch];
    if (x > 0) cell[3 * (x - 1) + ch] += 3 * e[ch];
  }
}

void diffused_color(const ob_state* s, int32_t out[3], const color_entry& c, double limit) {
  int32_t e[3];
  // The sum is in sixteenths, and adding 8 rounds positive values: 40 becomes 48 / 16 = 3.
  for (int ch = 0; ch < 3; ++ch) e[ch] = (s->error_right[ch] + 8) / 16;
  double len2 = double(e[0]) * e[0] + double(e[1]) * e[1] + double(e[2]) * e[2];
  bool take = limit == 0 || len2 < limit;
  // The result may leave 0..255, for example 250 + 9 = 259. The caller clamps a copy for its
  // lookup and measures the new error from the unclamped value.
  out[0] = c.red + (take ? e[0] : 0);
  out[1] = c.green + (take ? e[1] : 0);
  out[2] = c.blue + (take ? e[2] : 0);
}

// The pattern repeats every four rows and columns, and one offset serves all three channels, so a
// grey stays grey. Row 5, column 2 uses entry [1][2], which is 7, and turns 252 into 255 after
// clamping.
void ordered_offset(color_entry* out, const color_entry& c, int16_t row, int16_t column) {
  static const int8_t kOffsets[4][4] = {
      {-7, 1, -5, 3}, {5, -3, 7, -1}, {-4, 4, -6, 2}, {8, 0, 6, -1}};
  int d = kOffsets[row & 3][column & 3];
  out->red = uint8_t(std::clamp(c.red + d, 0, 255));
  out->green = uint8_t(std::clamp(c.green + d, 0, 255));
  out->blue = uint8_t(std::clamp(c.blue + d, 0, 255));
  out->count = 1;
  out->weight = 1.0f;
}

// The limit is compared with a squared distance: 100 means closer than 10, so differences of (6,
// 8, 0) are just too far.
bool color_close(const int32_t a[3], const int32_t b[3], int32_t limit) {
  int64_t d = 0;
  for (int ch = 0; ch < 3; ++ch) d += int64_t(a[ch] - b[ch]) * (a[ch] - b[ch]);
  return d < limit;
}

namespace {

// The hold buffer follows the frame's size; when it cannot be had the hold is off
// for the rest of the job and the trace says so.
bool hold_ready(ob_state* s, int rows, int columns) {
  if (s->hold_disabled) return false;
  if (s->hold_rows == rows && s->hold_columns == columns && !s->hold_frame.empty()) return true;
  try {
    s->hold_frame.assign(size_t(rows) * size_t(columns), 0);
  } catch (const std::bad_alloc&) {
    s->hold_frame.clear();
    s->hold_disabled = true;
    trace_msg("ob_write_movie: no memory for the temporal hold; hold disabled");
    return false;
  }
  s->hold_rows = int16_t(rows);
  s->hold_columns = int16_t(columns);
  // A buffer of a new size says nothing about the previous frame, so the first frame after a
  // change is mapped without holding.
  s->has_prev = 0;
  return true;
}

}  // namespace

int16_t ob_write_movie(GWorldPtr source, GWorldPtr destination, ob_job* job) {
  ob_state* s = g_ob_state;
  if (!s || !s->tree || !source || !destination) return -1;
  PixMapHandle spm = GetGWorldPixMap(source), dpm = GetGWorldPixMap(destination);
  const uint8_t* sbase = spm ? reinterpret_cast<const uint8_t*>(GetPixBaseAddr(spm)) : nullptr;
  uint8_t* dbase = dpm ? reinterpret_cast<uint8_t*>(GetPixBaseAddr(dpm)) : nullptr;
  if (!sbase || !dbase || GetPixDepth(spm) != 32 || GetPixDepth(dpm) != 8) return -1;
  trace_printf("begin ob_write_movie\r");
  const ob_params& p = *job->params;
  int rows, columns;
  frame_extent(s->frame_rect, spm, dpm, &rows, &columns);
  int32_t srb = GetPixRowBytes(spm) & 0x7FFF, drb = GetPixRowBytes(dpm) & 0x7FFF;
  if (p.error_diffusion) {
    try {
      s->error_rows.assign(size_t(columns) * 3, 0);
    } catch (const std::bad_alloc&) {
      return kQuantMemErr;
    }
    // Every frame starts with no carried error, so the last rows of one frame cannot tint the top
    // of the next.
    std::fill(std::begin(s->error_right), std::end(s->error_right), 0);
  }
  bool hold = p.temporal_hold && hold_ready(s, rows, columns);
  const color_tree& tree = *s->tree;
  for (int y = 0; y < rows; ++y) {
    const uint8_t* sp = sbase + int64_t(y) * srb;
    uint8_t* dp = dbase + int64_t(y) * drb;
    for (int x = 0; x < columns; ++x) {
      color_entry c{sp[4 * x + 1], sp[4 * x + 2], sp[4 * x + 3], 1, 1.0f};
      color_tree::found leaf;
      int32_t shown[3] = {c.red, c.green, c.blue};
      if (p.error_diffusion) {
        double limit = 0;
        if (p.diffusion_limit != 0) {
          // The bound scales with the priority value of the leaf the plain colour falls in, and is
          // squared to match the squared length it is tested against.
          double v = tree.find(c.red, c.green, c.blue).priority_value * p.diffusion_limit;
          limit = v * v;
        }
        int32_t d[3];
        diffused_color(s, d, c, limit);
        int32_t w[3];
        for (int ch = 0; ch < 3; ++ch) w[ch] = std::clamp(d[ch], 0, 255);
        std::copy(w, w + 3, shown);
        // A pixel close to what it showed last time takes that colour again, which keeps small
        // changes from switching its palette index.
        if (hold && s->has_prev) {
          uint32_t prev = s->hold_frame[size_t(y) * columns + x];
          int32_t pc[3] = {int32_t(prev >> 16 & 0xFF), int32_t(prev >> 8 & 0xFF),
                           int32_t(prev & 0xFF)};
          if (color_close(w, pc, p.hold_distance)) std::copy(pc, pc + 3, shown);
        }
        leaf = tree.find(uint8_t(shown[0]), uint8_t(shown[1]), uint8_t(shown[2]));
        // The error starts from the unclamped colour, not from the one looked up, so what clamping
        // or holding changed is passed on too. With 259 wanted and a leaf of 250, 9 is spread
        // although the lookup used 255.
        int32_t e[3] = {d[0] - leaf.entry.red, d[1] - leaf.entry.green, d[2] - leaf.entry.blue};
        diffuse_error(s, int16_t(x), int16_t(columns), e);
      } else if (p.ordered_dither) {
        color_entry o;
        ordered_offset(&o, c, int16_t(y), int16_t(x));
        leaf = tree.find(o.red, o.green, o.blue);
      } else {
        leaf = tree.find(c.red, c.green, c.blue);
      }
      dp[x] = uint8_t(leaf.index & 0xFF);
      // A held pixel stores its old colour again, so slow drift is measured from the colour first
      // held and ends the hold once it reaches the limit.
      if (hold)
        s->hold_frame[size_t(y) * columns + x] =
            uint32_t(shown[0]) << 16 | uint32_t(shown[1]) << 8 | uint32_t(shown[2]);
    }
  }
  if (hold) s->has_prev = 1;
  trace_printf("end ob_write_movie\r");
  return 0;
}

void ob_dispose() {
  ob_state* s = g_ob_state;
  if (!s) return;
  // The tree and the histogram give their nodes back before the list pool is reused.
  s->tree.reset();
  s->histogram.reset();
  s->list.reset();
  // The palette is a Memory Manager handle, which deleting the record would not release.
  if (s->palette) DisposeHandle(reinterpret_cast<Handle>(s->palette));
  delete s;
  g_ob_state = nullptr;
}
