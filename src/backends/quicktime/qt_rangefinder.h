// The rangefinder of the iterative quality search: a search position on the
// scale 1..1500 is bracketed between a result below and one above the target
// size and interpolated between them, within a fixed number of tries.
#pragma once

#include <cstdint>

struct qt_rangefinder_record {
  int32_t min_x, max_x;
  int32_t target;
  int32_t current_x;
  int32_t low_x, high_x;  // known (or hinted) to give a frame below / above the target
  int32_t low_size, high_size;
  uint8_t low_valid, high_valid;  // the bound comes from a real data point
  int16_t tries_left;
};
extern qt_rangefinder_record g_rangefinder;

// Results: 0 go on with the suggested position; the others end the search.
enum : int16_t {
  kRangeGoOn = 0,
  kRangeBelow = 9101,      // the position lies below the range
  kRangeAbove = 9102,      // above it
  kRangeDone = 9103,       // target hit, bounds met, nothing new, or tries used up
  kRangeAtBottom = 9104,   // too large even at the lowest position
  kRangeAtTop = 9105,      // too small even at the highest
};

int16_t rangefinder_set_range(int32_t minimum, int32_t maximum);
// Starts a search for `target` bytes; the smallest and largest of the history's
// entries (up to the first 0, at most ten) are the first hints.
int16_t rangefinder_start(int32_t target, const int32_t* history, int32_t count);
int16_t rangefinder_add_datapoint(int32_t x, int32_t size);
// From the size of the last compression: the next position in *x.
int16_t rangefinder_suggest_point(int32_t* x, int32_t last_size);
