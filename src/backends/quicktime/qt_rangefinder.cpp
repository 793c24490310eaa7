/*
 * Narrows a bracket of positions around a target size, with all state in one global record, so one
 * search runs at a time. The range must be set before a search starts, because the start copies
 * the limits into the bracket when there is no history. Each measured size then goes in as a data
 * point before the next position is asked for. Size is taken to grow with position: smaller
 * results move the low bound, larger ones the high bound.
 */
#include "backends/quicktime/qt_rangefinder.h"

#include <algorithm>
#include <cmath>

#include "shell/trace.h"

qt_rangefinder_record g_rangefinder;

namespace {
// Decisions go to the trace indented under the search's own lines.
constexpr const char* kIndent = "                         :";
}  // namespace

int16_t rangefinder_set_range(int32_t minimum, int32_t maximum) {
  g_rangefinder.min_x = minimum;
  g_rangefinder.max_x = maximum;
  return 0;
}

int16_t rangefinder_start(int32_t target, const int32_t* history, int32_t count) {
  qt_rangefinder_record& r = g_rangefinder;
  r.target = target;
  r.tries_left = 15;
  r.low_valid = r.high_valid = 0;
  r.low_size = r.high_size = 0;
  r.current_x = 0;
  int32_t n = 0;
  if (history)
    while (n < std::min(count, 10) && history[n] != 0) ++n;
  if (n == 0) {
    r.low_x = r.min_x;
    r.high_x = r.max_x;
  } else {
    r.low_x = *std::min_element(history, history + n);
    r.high_x = *std::max_element(history, history + n);
    for (int32_t i = 0; i < n; ++i) trace_printf("%shistory[%d]= %d", kIndent, int(i), int(history[i]));
  }
  trace_printf("%slow %d, high %d, target size %d", kIndent, int(r.low_x), int(r.high_x), int(target));
  return 0;
}

int16_t rangefinder_add_datapoint(int32_t x, int32_t size) {
  qt_rangefinder_record& r = g_rangefinder;
  trace_printf("rangefinder_add_datapoint: x=%d, y=%d, target y=%d", int(x), int(size), int(r.target));
  if (x < r.min_x) return kRangeBelow;
  if (x > r.max_x) return kRangeAbove;
  r.current_x = x;
  if (size == r.target) {
    r.low_x = r.high_x = x;
    return kRangeDone;
  }
  if (size < r.target) {
    r.low_x = x, r.low_size = size, r.low_valid = 1;
    // A result below the target at the high bound disproves that bound, so it reopens to the limit
    // and counts as unmeasured. With hints 400 to 600 and a maximum of 1500, a small frame at 600
    // gives the bracket 600 to 1500.
    if (x == r.high_x) r.high_x = r.max_x, r.high_valid = 0;
  } else {
    r.high_x = x, r.high_size = size, r.high_valid = 1;
    if (x == r.low_x) r.low_x = r.min_x, r.low_valid = 0;
  }
  return kRangeGoOn;
}

int16_t rangefinder_suggest_point(int32_t* x, int32_t last_size) {
  qt_rangefinder_record& r = g_rangefinder;
  if (last_size == r.target) {
    trace_printf("%sGot it!", kIndent);
    return kRangeDone;
  }
  if (r.tries_left-- <= 0) {
    trace_printf("%sExceeded safety_count...\xCA" "BAILING!!!", kIndent);
    return kRangeDone;
  }
  if (r.low_valid && r.high_valid) {
    if (r.high_x == r.low_x) {
      *x = r.low_x;
      return kRangeDone;
    }
    // Nothing lies between neighbours, so the low one wins, its size being under the target; it is
    // suggested again only when *x is elsewhere.
    if (r.high_x == r.low_x + 1) {
      if (*x == r.low_x) return kRangeDone;
      *x = r.low_x;
      trace_printf("%sSuggest x= %d", kIndent, int(*x));
      return kRangeGoOn;
    }
    // Wide enough for any sizes and positions; the sizes differ (one is below the
    // target, the other above).
    const double span = double(r.high_size) - double(r.low_size);
    // Low 400 at 8000 bytes, high 600 at 12000 and target 9000 give 1000 * 200 / 4000 + 400.5 =
    // 450.5, cut to 450.
    double s = span != 0 ? (double(r.target) - r.low_size) * (double(r.high_x) - r.low_x) / span + r.low_x + 0.5
                         : double(r.low_x);
    const int32_t next = int32_t(std::clamp(std::trunc(s), double(r.min_x), double(r.max_x)));
    if (next == r.high_x || next == r.low_x) {
      *x = r.low_x;
      return kRangeDone;
    }
    *x = next;
    trace_printf("%sSuggest x= %d (high=%d, low=%d)", kIndent, int(next), int(r.high_x), int(r.low_x));
    return kRangeGoOn;
  }
  // With one side still unmeasured there is nothing to interpolate, so the other end of the
  // bracket is tried.
  if (last_size > r.target) {
    trace_printf("%sneed to go lower...", kIndent);
    if (r.current_x <= r.min_x) {
      *x = r.min_x;
      trace_printf("%sAlready @ bottom!", kIndent);
      return kRangeAtBottom;
    }
    *x = r.low_x;
    trace_printf("%sTry suggested low", kIndent);
    return kRangeGoOn;
  }
  trace_printf("%sneed to go higher...", kIndent);
  if (r.current_x >= r.max_x) {
    *x = r.max_x;
    trace_printf("%sAlready @ top!", kIndent);
    return kRangeAtTop;
  }
  *x = r.high_x;
  trace_printf("%sTry suggested high", kIndent);
  return kRangeGoOn;
}
