// The data-rate graph.
#include "engine/windows/drate.h"

#include <cstdio>

#include "backends/quicktime/qt_queue.h"
#include "shell/util/color.h"
#include "shell/util/pen.h"
#include "shell/util/text.h"
#include "shell/winlayer/text_native.h"
#include "shell/winlayer/control.h"

namespace {

// The closing 0 ends the search loop in drate_graph_scale, so it has to stay last.
constexpr SInt32 kSteps[20] = {1,     2,     5,      10,     20,     50,     100,
                               200,   500,   1000,   2000,   5000,   10000,  20000,
                               50000, 100000, 200000, 500000, 1000000, 0};

// QuickDraw channels have 16 bits. Multiplying by 257 spreads an 8-bit level over that range: 255
// becomes 65535 and 39 becomes 10023.
constexpr RGBColor kMean{39 * 257, 253 * 257, 39 * 257};
constexpr RGBColor kWhite{0xFFFF, 0xFFFF, 0xFFFF};
constexpr RGBColor kCurrent{0xFFFF, 48 * 257, 48 * 257};
constexpr RGBColor kGrid{207 * 257, 207 * 257, 214 * 257};
constexpr RGBColor kKey{0, 0, 125 * 257};
constexpr RGBColor kOther{46 * 257, 46 * 257, 46 * 257};

void fill(const Rect& r, const RGBColor& c) {
  // A value of 0 puts the top of a bar on its bottom edge, so empty rectangles are normal here.
  if (r.right <= r.left || r.bottom <= r.top) return;
  RGBForeColor(&c);
  PaintRect(&r);
}

void line(SInt16 x1, SInt16 y1, SInt16 x2, SInt16 y2, const RGBColor& c) {
  RGBForeColor(&c);
  pen_move_to(x1, y1);
  LineTo(x2, y2);
}

// Frame i (from 1) of n: its value without the key bit, and whether it is a key frame.
SInt32 frame_value(const drate_graph_data* data, SInt32 i, bool* key) {
  *key = false;
  if (data) {
    // The key mark is the sign bit, so an unmasked key frame would read as negative: 0x80001388
    // gives 5000 and key.
    SInt32 v = data->values[i - 1];
    *key = (v & kDrateKeyFrame) != 0;
    return v & ~kDrateKeyFrame;
  }
  int32_t bytes = 0;
  float seconds = 0;
  uint8_t k = 0;
  // The queue counts from 0 and holds sizes and durations, so the rate is worked out here: 3000
  // bytes over 0.5 seconds gives 6000. A failed lookup or a duration of 0 or less counts as rate 0
  // and no key frame, which also avoids the division by zero.
  if (qt_queue_entry(i - 1, &bytes, &seconds, &k) != noErr || seconds <= 0) return 0;
  *key = k != 0;
  return SInt32(float(bytes) / seconds);
}

}  // namespace

SInt16 drate_graph_value_y(const Rect* area, SInt32 maximum, SInt32 value) {
  if (maximum <= 0) return area->bottom;
  // The 2 keeps the top value just below the upper edge. With top 0, bottom 102 and maximum 1000,
  // the value 250 lands at 77 and 1000 at 2; a value of 1100 would land at -8 and is held at 1.
  SInt16 height = SInt16(area->bottom - area->top - 2);
  SInt16 y = SInt16(double(area->bottom) - double(height) * double(value) / double(maximum));
  if (y < area->top + 1) y = SInt16(area->top + 1);
  return y;
}

void drate_graph_scale(drate_graph_state* state, const Rect*) {
  state->tick_step = 1;
  SInt32 best = 1;
  for (int i = 0; kSteps[i]; ++i) {
    // The largest quotient up to 6 wins, which picks the finest step giving at most six ticks. For
    // a maximum of 3000, step 500 gives 6 and is kept; 1000 gives only 3.
    SInt32 q = state->maximum / kSteps[i];
    if (q <= 6 && q > best) {
      state->tick_step = kSteps[i];
      best = q;
    }
  }
  // Catches maxima beyond the table: for 7000000 even the step 1000000 gives 7, so the step is
  // still 1 here and becomes 1166666.
  if (state->maximum / state->tick_step > 8) state->tick_step = state->maximum / 6;
  // The loops over the scale advance by this value, so it must be at least 1 for them to end.
  if (state->tick_step < 1) state->tick_step = 1;
}

int drate_graph_label_texts(const drate_graph_state* state, char (*out)[16], int max) {
  const char* unit = "B/s";
  SInt32 divisor = 1;
  // The tests are strict, so a maximum of exactly 1000 stays in B/s. Only the first label carries
  // the unit: a maximum of 3000 with step 500 gives "0 KB/s", "0.5", "1", "1.5" and so on.
  if (state->maximum > 1000000) {
    unit = "MB/s";
    divisor = 1000000;
  } else if (state->maximum > 1000) {
    unit = "KB/s";
    divisor = 1000;
  }
  int n = 0;
  if (n < max) std::snprintf(out[n++], 16, "0 %s", unit);
  if (state->tick_step < 1) return n;
  for (SInt32 v = state->tick_step; v <= state->maximum && n < max; v += state->tick_step) {
    if (v % divisor == 0) std::snprintf(out[n++], 16, "%d", int(v / divisor));
    else std::snprintf(out[n++], 16, "%.1f", double(v) / double(divisor));
    if (v > state->maximum - state->tick_step) break;  // no overflow past the top
  }
  return n;
}

void drate_graph_draw_labels(const drate_graph_state* state, const Rect* area) {
  control_set_font(kControlStyleFont9, nullptr);
  RGBForeColor(color_get_rgb(5));
  FrameRect(area);
  char labels[16][16];
  const int n = drate_graph_label_texts(state, labels, 16);
  for (int k = 0; k < n; ++k) {
    // The texts come in scale order, so the index alone gives back the value a label stands for.
    SInt32 v = k * state->tick_step;
    pen_move_to(SInt16(area->right + 2), SInt16(drate_graph_value_y(area, state->maximum, v) + 3));
    text_draw_cstr(labels[k]);
  }
}

void drate_graph_labels(const drate_graph_state* state, const Rect* area, SInt16) {
  drate_graph_draw_labels(state, area);
}

void drate_graph_draw(const Rect* area, const drate_graph_data* data, drate_graph_state* state,
                      SInt16 window) {
  drate_graph_paint(area, data, state, window);
}

void drate_graph_paint(const Rect* area_in, const drate_graph_data* data, drate_graph_state* state,
                       SInt16 window) {
  // The pitch is the divisor for the number of columns, so it has to be positive.
  if (!area_in || !state || state->column_pitch <= 0) return;
  const SInt32 columns = (area_in->right - area_in->left) / state->column_pitch;
  if (state->maximum <= 0) return;
  if (data && !data->values) data = nullptr;
  const SInt32 n = data ? data->count : qt_queue_count();
  // This writes to the caller's state: a current frame outside the table moves to the last one.
  // Without a table the number is left alone, so -1 can reach the drawing below.
  if (data && (state->current < 1 || state->current > data->count)) state->current = data->count;
  // Puts the current frame in the middle. With 40 columns and current frame 5 the loop starts at
  // -15, and slots outside 1 to n are drawn without a bar.
  const SInt32 first = state->current - columns / 2;
  // Has to precede the labels, which read the tick_step set here.
  drate_graph_scale(state, area_in);
  drate_graph_labels(state, area_in, window);

  RGBColor saved_fore{};
  GetForeColor(&saved_fore);
  Rect area = *area_in;
  InsetRect(&area, 1, 1);
  Rect bar{area.top, area.left, area.bottom, SInt16(area.left + state->column_width)};
  Rect highlight{};
  bool highlighted = false;
  bool have_point = false;
  Point previous{};
  for (SInt32 i = first; i < first + columns; ++i) {
    bool key = false;
    const bool exists = i >= 1 && i <= n;
    const SInt32 value = exists ? frame_value(data, i, &key) : 0;
    const SInt16 y = drate_graph_value_y(&area, state->maximum, value);
    if (i == state->current) {
      // One pixel wider than the bar on both sides and painted over the full height; the bar then
      // covers its middle, leaving a frame in the current colour.
      highlight = Rect{SInt16(area.top + 1), SInt16(bar.left - 1), area.bottom, SInt16(bar.right + 1)};
      fill(highlight, kCurrent);
      highlighted = true;
    } else {
      fill(Rect{SInt16(area.top + 1), bar.left, y, bar.right}, kWhite);
    }
    fill(Rect{y, bar.left, area.bottom, bar.right}, key ? kKey : kOther);
    if (exists) {
      // Running mean of this frame and the ten before it.
      int64_t sum = 0;
      // Near the start there are fewer frames to average: frame 4 uses 1 to 4, frame 20 uses 10 to
      // 20. The sum has 64 bits because eleven large rates can exceed 32.
      SInt32 from = i - 10 < 1 ? 1 : i - 10;
      for (SInt32 j = from; j <= i; ++j) {
        bool k = false;
        sum += frame_value(data, j, &k);
      }
      const SInt32 mean = SInt32(sum / (i - from + 1));
      Point p{drate_graph_value_y(&area, state->maximum, mean),
              SInt16(bar.right + state->column_width / 2)};
      if (have_point) line(previous.h, previous.v, p.h, p.v, kMean);
      previous = p;
      have_point = true;
    }
    OffsetRect(&bar, SInt16(state->column_pitch), 0);
    if (bar.right > area.right) break;
    // The bar has already moved on, so this is the gap after column i. After the current column
    // that gap belongs to the highlight and is left unpainted.
    if (i != state->current) line(SInt16(bar.left - 1), area.top, SInt16(bar.left - 1), area.bottom, kWhite);
  }
  // The grid comes after the bars so that it lies on top of them.
  if (highlighted) {
    for (SInt32 v = state->tick_step; v <= state->maximum; v += state->tick_step) {
      const SInt16 y = drate_graph_value_y(&area, state->maximum, v);
      if (state->current == -1) {
        line(SInt16(area.left + 1), y, SInt16(area.right - 2), y, kGrid);
      } else {
        // The line is split in three so that it takes the current colour inside the highlight and
        // the grid colour on both sides.
        line(highlight.left, y, SInt16(highlight.right - 1), y, kCurrent);
        line(SInt16(area.left + 1), y, SInt16(highlight.left - 1), y, kGrid);
        line(highlight.right, y, SInt16(area.right - 2), y, kGrid);
      }
      // Leaves before the addition could pass the maximum, and with it the range of SInt32.
      if (v > state->maximum - state->tick_step) break;
    }
  }
  RGBForeColor(&saved_fore);
}
