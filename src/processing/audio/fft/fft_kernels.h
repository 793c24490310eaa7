// Real-data FFT kernels: forward and inverse transforms of rows of 2^M floats in
// place, on process-wide cosine and bit-reverse tables shared by every engine.
//
// Packed spectrum of a row of N = 2^M samples: X[0], X[N/2], then Re X[k], Im X[k]
// for k = 1 .. N/2 - 1, with X[k] = sum x[n] e^(-2 pi i k n / N), unscaled; the
// inverse carries the whole 1/N.
#pragma once

#include <cstdint>

// The cosine table for log2 size M (2^M/4 + 1 entries), or null.
extern float* g_fft_cos_tables[32];
// Bit-reverse table t (2^(t-1) entries), or null.
extern uint16_t* g_fft_bitrev_tables[16];
// Successful acquisitions not yet released.
extern int32_t g_fft_table_users;

// Makes the tables for log2 size M and counts one more user: 0 done, 1 M outside
// 0 .. 31, 2 out of memory (nothing counted, and the tables this call made are
// freed again).
int32_t fft_tables_acquire(int32_t M);
// One user less; the last one frees every table.
void fft_tables_release();

void fft_cos_table_fill(int32_t M, float* table);
// A long-double cosine costs about what a hundred pixels of a pixel loop do: the
// measure parallel_rows is given when the tables and windows are filled.
constexpr int64_t kCosineCost = 100;
void fft_bitrev_table_fill(int32_t M, uint16_t* table);

// Forward and inverse transforms of `rows` rows of 2^M floats; the tables for M
// must be held.
void rfft_rows(float* data, int32_t M, int32_t rows);
void rifft_rows(float* data, int32_t M, int32_t rows);
