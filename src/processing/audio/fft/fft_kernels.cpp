#include "processing/audio/fft/fft_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/parallel.h"
#include "processing/audio/audio_filter.h"

float* g_fft_cos_tables[32];
uint16_t* g_fft_bitrev_tables[16];
int32_t g_fft_table_users = 0;

namespace {

constexpr long double kTwoPiSingle = 6.2831854820251465L;  // 2 pi rounded to float

int64_t cos_table_len(int32_t M) { return M < 2 ? 1 : (int64_t(1) << M) / 4 + 1; }

// Makes `*slot` with `n` entries filled by `fill`, unless it exists. Records in
// `made` whether this call made it. False when the allocation failed.
template <typename T, typename Fill>
bool make_table(T*& slot, int64_t n, bool& made, Fill fill) {
  made = false;
  if (slot) return true;
  try {
    slot = audio_alloc<T>(n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  fill(slot);
  made = true;
  return true;
}

struct cpx {
  float re, im;
};

// cos and sin of 2 pi a / N for 0 <= a < N/2, from the cosine table of N = 2^M.
inline void twiddle(const float* table, int64_t quarter, int64_t a, float& c, float& s) {
  if (a <= quarter) {
    c = table[a];
    s = table[quarter - a];
  } else {
    c = -table[2 * quarter - a];
    s = table[a - quarter];
  }
}

// Puts the P = 2^m points into bit-reversed order and runs the first radix-2
// stage, every result multiplied by `scale`.
void reverse_and_first_stage(cpx* z, int32_t m, float scale) {
  const int64_t P = int64_t(1) << m;
  for (int64_t i = 1, j = 0; i < P; ++i) {
    int64_t bit = P >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j |= bit;
    if (i < j) std::swap(z[i], z[j]);
  }
  for (int64_t i = 0; i + 1 < P; i += 2) {
    cpx a = z[i], b = z[i + 1];
    z[i] = {(a.re + b.re) * scale, (a.im + b.im) * scale};
    z[i + 1] = {(a.re - b.re) * scale, (a.im - b.im) * scale};
  }
  if (P == 1) z[0] = {z[0].re * scale, z[0].im * scale};
}

// The decimation-in-time stages after the first, for spans 2 .. P/2; `sign` -1
// for the forward transform (e^-i), +1 for the inverse. The difference of each
// butterfly is formed as 2a - (a + t).
void butterfly(cpx& a, cpx& b, float c, float s) {
  const float tr = b.re * c - b.im * s;
  const float ti = b.re * s + b.im * c;
  const float sr = a.re + tr, si = a.im + ti;
  b = {2.0f * a.re - sr, 2.0f * a.im - si};
  a = {sr, si};
}

// Four lanes in the compiler's vector type (SIMD where the processor has it).
using f32x4 = float __attribute__((vector_size(16)));

// The butterflies of a[0..3] with b[0..3]: lane by lane the operations of
// butterfly(), in its order, so every result has the same bits.
inline void butterfly4(cpx* a, cpx* b, f32x4 c, f32x4 s) {
  f32x4 a0, a1, b0, b1;
  std::memcpy(&a0, a, sizeof a0);
  std::memcpy(&a1, a + 2, sizeof a1);
  std::memcpy(&b0, b, sizeof b0);
  std::memcpy(&b1, b + 2, sizeof b1);
  const f32x4 ar = __builtin_shufflevector(a0, a1, 0, 2, 4, 6), ai = __builtin_shufflevector(a0, a1, 1, 3, 5, 7);
  const f32x4 br = __builtin_shufflevector(b0, b1, 0, 2, 4, 6), bi = __builtin_shufflevector(b0, b1, 1, 3, 5, 7);
  const f32x4 tr = br * c - bi * s;
  const f32x4 ti = br * s + bi * c;
  const f32x4 sr = ar + tr, si = ai + ti;
  const f32x4 dr = 2.0f * ar - sr, di = 2.0f * ai - si;
  a0 = __builtin_shufflevector(sr, si, 0, 4, 1, 5);
  a1 = __builtin_shufflevector(sr, si, 2, 6, 3, 7);
  b0 = __builtin_shufflevector(dr, di, 0, 4, 1, 5);
  b1 = __builtin_shufflevector(dr, di, 2, 6, 3, 7);
  std::memcpy(a, &a0, sizeof a0);
  std::memcpy(a + 2, &a1, sizeof a1);
  std::memcpy(b, &b0, sizeof b0);
  std::memcpy(b + 2, &b1, sizeof b1);
}

// One decimation-in-time stage with span L over the P points at z. Its butterflies
// are independent: spans of four or more take four at a time, with the twiddles of
// a stretch of the span made first.
void complex_stage(cpx* z, int64_t P, int64_t L, const float* table, int64_t N, float sign) {
  const int64_t quarter = N / 4;
  const int64_t step = N / (2 * L);
  if (L >= 4) {
    constexpr int64_t kStretch = 512;
    alignas(16) float cs[kStretch], sn[kStretch];
    for (int64_t j0 = 0; j0 < L; j0 += kStretch) {
      const int64_t n = std::min(L - j0, kStretch);
      for (int64_t k = 0; k < n; ++k) {
        twiddle(table, quarter, (j0 + k) * step, cs[k], sn[k]);
        sn[k] *= sign;
      }
      auto at = [&](int64_t k, f32x4& c, f32x4& s) {
        std::memcpy(&c, cs + k, sizeof c);
        std::memcpy(&s, sn + k, sizeof s);
      };
      f32x4 c, s;
      if (128 * L <= P) {
        for (int64_t k = 0; k < n; k += 4) {
          at(k, c, s);
          for (int64_t g = j0 + k; g < P; g += 2 * L) butterfly4(z + g, z + g + L, c, s);
        }
        continue;
      }
      for (int64_t base = 0; base < P; base += 2 * L) {
        for (int64_t k = 0; k < n; k += 4) {
          at(k, c, s);
          butterfly4(z + base + j0 + k, z + base + j0 + k + L, c, s);
        }
      }
    }
    return;
  }
  if (128 * L <= P) {
    // Short spans: each twiddle once, for every group.
    for (int64_t j = 0; j < L; ++j) {
      float c, s;
      twiddle(table, quarter, j * step, c, s);
      s *= sign;
      for (int64_t g = j; g < P; g += 2 * L) butterfly(z[g], z[g + L], c, s);
    }
    return;
  }
  // Long spans: group by group, so that the pass walks the data in order.
  for (int64_t base = 0; base < P; base += 2 * L) {
    for (int64_t j = 0; j < L; ++j) {
      float c, s;
      twiddle(table, quarter, j * step, c, s);
      s *= sign;
      butterfly(z[base + j], z[base + j + L], c, s);
    }
  }
}

// The stages after the first, spans 2 .. P/2, for the P = 2^m points at z. Above
// 2^11 points (16 KB) each half is finished first, while it is in the cache, and
// the last stage joins the two.
void complex_stages(cpx* z, int32_t m, const float* table, int32_t M, float sign) {
  const int64_t P = int64_t(1) << m;
  const int64_t N = int64_t(1) << M;
  if (m > 11) {
    complex_stages(z, m - 1, table, M, sign);
    complex_stages(z + P / 2, m - 1, table, M, sign);
    complex_stage(z, P, P / 2, table, N, sign);
    return;
  }
  for (int64_t L = 2; L < P; L *= 2) complex_stage(z, P, L, table, N, sign);
}

void forward_row(float* x, int32_t M, const float* table) {
  if (M == 0) return;
  if (M == 1) {
    const float a = x[0], b = x[1];
    x[0] = a + b;
    x[1] = a - b;
    return;
  }
  const int32_t m = M - 1;
  const int64_t P = int64_t(1) << m;
  const int64_t N = 2 * P;
  const int64_t quarter = N / 4;
  cpx* z = reinterpret_cast<cpx*>(x);
  reverse_and_first_stage(z, m, 0.5f);
  complex_stages(z, m, table, M, -1.0f);
  // Split stage: X[k] = (Z[k] + conj Z[P-k]) - i W^k (Z[k] - conj Z[P-k]), W = e^(-2 pi i/N).
  const cpx z0 = z[0];
  for (int64_t k = 1; k < P - k; ++k) {
    const cpx a = z[k], b = z[P - k];
    float c, s;
    twiddle(table, quarter, k, c, s);  // W^k = c - i s
    // k: sum = a + conj b, diff = a - conj b
    const float sr = a.re + b.re, si = a.im - b.im;
    const float dr = a.re - b.re, di = a.im + b.im;
    // -i (c - i s)(dr + i di) = -i (c dr + s di) + (... ) -> real: -(s dr - c di)... computed directly
    const float wr = c * dr + s * di, wi = c * di - s * dr;  // W^k * diff
    z[k] = {sr + wi, si - wr};                                 // sum - i * (W^k diff)
    // P - k: sum' = b + conj a, diff' = b - conj a, W^(P-k) = -conj(W^k) = -c - i s
    const float sr2 = b.re + a.re, si2 = b.im - a.im;
    const float dr2 = b.re - a.re, di2 = b.im + a.im;
    const float wr2 = -c * dr2 + s * di2, wi2 = -c * di2 - s * dr2;
    z[P - k] = {sr2 + wi2, si2 - wr2};
  }
  if (P >= 2) z[P / 2] = {2.0f * z[P / 2].re, -2.0f * z[P / 2].im};
  x[0] = 2.0f * (z0.re + z0.im);
  x[1] = 2.0f * (z0.re - z0.im);
}

void inverse_row(float* x, int32_t M, const float* table) {
  const float scale = 1.0f / float(int64_t(1) << M);
  if (M == 0) return;
  if (M == 1) {
    const float a = x[0], b = x[1];
    x[0] = (a + b) * scale;
    x[1] = (a - b) * scale;
    return;
  }
  const int32_t m = M - 1;
  const int64_t P = int64_t(1) << m;
  const int64_t N = 2 * P;
  const int64_t quarter = N / 4;
  cpx* z = reinterpret_cast<cpx*>(x);
  // Inverse split: Z[k] = (X[k] + conj X[P-k]) + i W^-k (X[k] - conj X[P-k]).
  const float x0 = x[0], xh = x[1];
  for (int64_t k = 1; k < P - k; ++k) {
    const cpx a = z[k], b = z[P - k];
    float c, s;
    twiddle(table, quarter, k, c, s);  // W^-k = c + i s
    const float sr = a.re + b.re, si = a.im - b.im;
    const float dr = a.re - b.re, di = a.im + b.im;
    const float wr = c * dr - s * di, wi = c * di + s * dr;  // W^-k * diff
    z[k] = {sr - wi, si + wr};                                 // sum + i * (W^-k diff)
    // W^-(P-k) = -conj(W^-k) = -c + i s
    const float sr2 = b.re + a.re, si2 = b.im - a.im;
    const float dr2 = b.re - a.re, di2 = b.im + a.im;
    const float wr2 = -c * dr2 - s * di2, wi2 = -c * di2 + s * dr2;
    z[P - k] = {sr2 - wi2, si2 + wr2};
  }
  if (P >= 2) z[P / 2] = {2.0f * z[P / 2].re, -2.0f * z[P / 2].im};
  z[0] = {x0 + xh, x0 - xh};
  reverse_and_first_stage(z, m, scale);
  complex_stages(z, m, table, M, 1.0f);
}

}  // namespace

void fft_cos_table_fill(int32_t M, float* table) {
  if (M < 2) {
    table[0] = 0.0f;
    return;
  }
  const int64_t quarter = (int64_t(1) << M) / 4;
  const long double N = (long double)(int64_t(1) << M);
  table[0] = 1.0f;
  parallel_rows(int(quarter - 1), kCosineCost, [&](int first, int end) {
    for (int64_t i = first + 1; i < end + 1; ++i) table[i] = float(cosl((long double)i * kTwoPiSingle / N));
  });
  table[quarter] = 0.0f;
}

void fft_bitrev_table_fill(int32_t M, uint16_t* table) {
  const int32_t k = M / 2 - 1;
  for (int32_t j = 0; j < (1 << k); ++j) {
    uint32_t r = 0;
    for (int32_t b = 1; b <= k; ++b)
      if (j & (1 << (b - 1))) r += 1u << (k - b);
    table[j] = uint16_t(r);
  }
}

int32_t fft_tables_acquire(int32_t M) {
  if (M < 0 || M >= 32) return 1;
  // Every table the size needs is checked, so that an earlier failed acquisition
  // cannot leave a size with its cosine table but without a bit-reverse table.
  bool made_cos = false, made_a = false, made_b = false;
  bool ok = make_table(g_fft_cos_tables[M], cos_table_len(M), made_cos,
                       [M](float* t) { fft_cos_table_fill(M, t); });
  if (ok && M > 1)
    ok = make_table(g_fft_bitrev_tables[M / 2], int64_t(1) << (M / 2 - 1), made_a,
                    [M](uint16_t* t) { fft_bitrev_table_fill(M, t); });
  if (ok && M > 2)
    ok = make_table(g_fft_bitrev_tables[(M - 1) / 2], int64_t(1) << ((M - 1) / 2 - 1), made_b,
                    [M](uint16_t* t) { fft_bitrev_table_fill(M - 1, t); });
  if (!ok) {
    // Give back what this call made; tables of other users stay.
    if (made_b) audio_free(g_fft_bitrev_tables[(M - 1) / 2]);
    if (made_a) audio_free(g_fft_bitrev_tables[M / 2]);
    if (made_cos) audio_free(g_fft_cos_tables[M]);
    return 2;
  }
  ++g_fft_table_users;
  return 0;
}

void fft_tables_release() {
  if (g_fft_table_users <= 0) return;
  if (--g_fft_table_users > 0) return;
  for (int t = 15; t >= 0; --t) audio_free(g_fft_bitrev_tables[t]);
  for (int M = 31; M >= 0; --M) audio_free(g_fft_cos_tables[M]);
}

void rfft_rows(float* data, int32_t M, int32_t rows) {
  const int64_t n = int64_t(1) << M;
  for (int32_t r = 0; r < rows; ++r) forward_row(data + r * n, M, g_fft_cos_tables[M]);
}

void rifft_rows(float* data, int32_t M, int32_t rows) {
  const int64_t n = int64_t(1) << M;
  for (int32_t r = 0; r < rows; ++r) inverse_row(data + r * n, M, g_fft_cos_tables[M]);
}
