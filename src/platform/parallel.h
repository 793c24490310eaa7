// Splitting a frame's rows over the processor's cores. A pixel loop whose rows are
// independent hands its body to parallel_rows; the rows are cut into bands, one
// for each worker, and the call returns when every band is done. Small frames run
// on the caller's thread alone, where starting workers would cost more than it
// saves. Results never depend on the number of workers.
#pragma once

#include <cstdint>
#include <functional>

// Runs body(first_row, end_row) over [0, rows) in bands. `pixels_per_row` tells how
// much work a row is; frames under about 50,000 pixels stay on one thread.
void parallel_rows(int rows, int64_t pixels_per_row, const std::function<void(int, int)>& body);

// How many workers parallel_rows uses at most (1: all work on the caller's thread).
int parallel_workers();
// Threads for a frame of `pixels`, for parallel_rows and a library's own threading
// alike: one under 50,000 pixels, else about one for every 20,000, at most the
// workers.
int parallel_threads(int64_t pixels);
// Tests and benchmarks pin the count; 0 goes back to the processor's cores.
void parallel_set_workers(int count);

// Slices for an encoder or decoder of frames of `pixels`: one per 50,000 pixels, at
// most eight, from the frame's size alone, so that a codec whose bitstream follows
// its slices writes the same file on every machine. One when workers are pinned to
// one.
int parallel_slices(int64_t pixels);
