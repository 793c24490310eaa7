// PureVoice encoder. Each frame: LPC analysis over an asymmetric window ending at
// the frame's end, LSPs from it quantised with the format's codebooks, then per
// 40-sample subframe a pitch search and a codebook search by analysis by
// synthesis. The candidates are judged through a copy of what the decoder does
// with them (its pitch filter, its interpolated LSPs and their bandwidth
// expansion, its formant synthesis), weighted by A(z/g1)/A(z/g2) of the frame's
// unquantised LPC, so the encoder's state follows the decoder's.
#include "platform/quicktime/sound_qcelp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/bytes.h"
#include "platform/quicktime/sound_qcelp_tables.h"
#include "platform/toolbox/mactypes.h"

namespace {

constexpr int kOrder = 10, kFrame = kQcelpFrameSamples, kSub = 40, kPitchMem = 143;
constexpr int kWindow = 240, kWindowRise = 200;
constexpr double kPi = 3.14159265358979323846;
constexpr double kBandwidth = 0.9883;  // the decoder's expansion, per coefficient order
constexpr float kGammaNum = 0.9f, kGammaDen = 0.75f;
// The decoder takes a full or half rate frame whose LSPs break these for an erasure.
constexpr float kMinSpread4 = 0.0931f + 0.0002f, kTopLow = 0.66f + 0.0002f, kTopHigh = 0.985f - 0.0002f;
constexpr int kMinLag = 17, kMaxLag = 143, kMaxHalfLag = 139;  // lag 16 means no pitch

enum rate_code : uint8_t { kEighth = 1, kHalf = 3, kFull = 4 };

float codebook_gain(int g1) { return float(kQcelpGainEighths[g1]) / (8.0f * 8192.0f); }

double dot(const float* a, const float* b, int n) {
  double s = 0;
  for (int i = 0; i < n; ++i) s += double(a[i]) * b[i];
  return s;
}

// A(z) = 1 + sum a[k] z^-(k+1) from LSP frequencies (fractions of the half rate):
// the sum and difference polynomials from the even and the odd frequencies.
void lsp_to_lpc(const float* lspf, float* a) {
  double p[kOrder + 2] = {1}, q[kOrder + 2] = {1};
  for (int i = 0; i < kOrder / 2; ++i) {
    const int deg = 2 * i;
    for (int pass = 0; pass < 2; ++pass) {
      double* r = pass ? q : p;
      const double c = -2.0 * std::cos(kPi * lspf[2 * i + pass]);
      for (int k = deg + 2; k >= 1; --k) r[k] += c * r[k - 1] + (k >= 2 ? r[k - 2] : 0.0);
    }
  }
  for (int k = kOrder + 1; k >= 1; --k) {
    p[k] += p[k - 1];  // times (1 + 1/z)
    q[k] -= q[k - 1];  // times (1 - 1/z)
  }
  for (int k = 1; k <= kOrder; ++k) a[k - 1] = float(0.5 * (p[k] + q[k]));
}

// The decoder's coefficients for a subframe: the LSPs' polynomial, bandwidth expanded.
void lsp_to_synthesis(const float* lspf, float* a) {
  lsp_to_lpc(lspf, a);
  double f = kBandwidth;
  for (int k = 0; k < kOrder; ++k, f *= kBandwidth) a[k] = float(a[k] * f);
}

// sum c[k] cos((5-k)w) + c[5]/2: a symmetric half polynomial on the unit circle.
double half_poly(const double* c, double w) {
  double s = c[5] * 0.5;
  for (int k = 0; k < 5; ++k) s += c[k] * std::cos((5 - k) * w);
  return s;
}

// LSP frequencies of A(z); false when ten ordered roots are not found.
bool lpc_to_lsp(const double* a, float* lspf) {
  double full[kOrder + 2] = {1};
  for (int k = 1; k <= kOrder; ++k) full[k] = a[k - 1];
  double p[kOrder + 1], q[kOrder + 1];
  p[0] = q[0] = 1;
  for (int k = 1; k <= kOrder; ++k) {
    p[k] = full[k] + full[kOrder + 1 - k] - p[k - 1];
    q[k] = full[k] - full[kOrder + 1 - k] + q[k - 1];
  }
  constexpr int kGrid = 1024;
  float roots[2][5];
  for (int which = 0; which < 2; ++which) {
    const double* c = which ? q : p;
    int n = 0;
    double w0 = 0, v0 = half_poly(c, 0);
    for (int g = 1; g <= kGrid && n < 5; ++g) {
      const double w1 = kPi * g / kGrid, v1 = half_poly(c, w1);
      if ((v0 <= 0) != (v1 <= 0)) {
        double lo = w0, hi = w1, vlo = v0;
        for (int it = 0; it < 30; ++it) {
          const double mid = 0.5 * (lo + hi), vm = half_poly(c, mid);
          if ((vm <= 0) == (vlo <= 0))
            lo = mid, vlo = vm;
          else
            hi = mid;
        }
        roots[which][n++] = float(0.5 * (lo + hi) / kPi);
      }
      w0 = w1, v0 = v1;
    }
    if (n != 5) return false;
  }
  for (int i = 0; i < 5; ++i) lspf[2 * i] = roots[0][i], lspf[2 * i + 1] = roots[1][i];
  for (int i = 1; i < kOrder; ++i)
    if (!(lspf[i] > lspf[i - 1])) return false;
  return lspf[0] > 0 && lspf[kOrder - 1] < 1;
}

// What the decoder keeps from frame to frame, mirrored, with the encoder's own
// filter memories.
struct chain_memory {
  float syn[kOrder] = {};  // past synthesis outputs, newest first
  float err[kOrder] = {};  // past (speech - synthesis)
  float wgt[kOrder] = {};  // past weighted errors
};

struct subframe_filters {
  float aq[kOrder];   // the decoder's synthesis filter
  float num[kOrder];  // weighting numerator A(z/g1)
  float den[kOrder];  // weighting denominator A(z/g2)
};

void push(float* mem, float v) {
  std::memmove(mem + 1, mem, sizeof(float) * (kOrder - 1));
  mem[0] = v;
}

// Synthesises `exc` and weights the error against `speech`; the weighted error
// goes to `werr` when given.
void run_chain(chain_memory* m, const subframe_filters& f, const float* exc, const float* speech, int n, float* werr) {
  for (int i = 0; i < n; ++i) {
    float y = exc[i];
    for (int k = 0; k < kOrder; ++k) y -= f.aq[k] * m->syn[k];
    push(m->syn, y);
    const float d = speech[i] - y;
    float w = d;
    for (int k = 0; k < kOrder; ++k) w += f.num[k] * m->err[k] - f.den[k] * m->wgt[k];
    push(m->err, d);
    push(m->wgt, w);
    if (werr) werr[i] = w;
  }
}

// The zero-state response of synthesis and weighting to a unit impulse.
void impulse_response(const subframe_filters& f, int n, float* h) {
  float syn[kOrder] = {}, wgt[kOrder] = {};
  for (int i = 0; i < n; ++i) {
    float y = i == 0 ? 1.0f : 0.0f;
    for (int k = 0; k < kOrder; ++k) y -= f.aq[k] * syn[k];
    float w = y;
    for (int k = 0; k < kOrder; ++k) w += f.num[k] * syn[k] - f.den[k] * wgt[k];
    push(syn, y);
    push(wgt, w);
    h[i] = w;
  }
}

void convolve(const float* x, const float* h, int n, float* y) {
  for (int i = 0; i < n; ++i) {
    float s = 0;
    for (int k = 0; k <= i; ++k) s += x[k] * h[i - k];
    y[i] = s;
  }
}

// The pitch filter's value at `pos` (the sample a whole lag back), half a sample
// further back when `frac`.
float lag_value(const float* ext, int pos, bool frac) {
  if (!frac) return ext[pos];
  float s = 0;
  for (int j = 0; j < 4; ++j) s += kQcelpHalfLagTaps[j] * (ext[pos + j - 4] + ext[pos + 3 - j]);
  return s;
}

struct pitch_choice {
  int lag = kMinLag - 1;  // 16: no pitch
  bool frac = false;
  int gain_code = 0;
  float gain = 0;
};

struct frame_bits {
  uint8_t lspv[10] = {}, cbsign[16] = {}, cbgain[16] = {}, cindex[16] = {};
  uint8_t plag[4] = {}, pfrac[4] = {}, pgain[4] = {};
};

uint8_t field_value(const frame_bits& b, const qcelp_field& f) {
  switch (f.param) {
    case QP_LSPV:
      return b.lspv[f.element];
    case QP_CBSIGN:
      return b.cbsign[f.element];
    case QP_CBGAIN:
      return b.cbgain[f.element];
    case QP_CINDEX:
      return b.cindex[f.element];
    case QP_PLAG:
      return b.plag[f.element];
    case QP_PFRAC:
      return b.pfrac[f.element];
    case QP_PGAIN:
      return b.pgain[f.element];
    case QP_RESERVED:
      return 0;
  }
  return 0;
}

struct bit_writer {
  uint8_t* p;
  int at = 0;
  void put(uint32_t v, int bits) {
    for (int i = bits - 1; i >= 0; --i, ++at)
      if ((v >> i) & 1) p[at >> 3] |= uint8_t(0x80 >> (at & 7));
  }
};

// The transmitted index of a codebook vector starting at `start`; a negative
// gain's index is offset as the decoder undoes it.
uint8_t codebook_index(int start, bool negative) {
  const int c = (128 - start) & 127;
  return uint8_t(negative ? (c + 89) & 127 : c);
}

}  // namespace

struct qcelp_encoder::state {
  qcelp_rate_mode mode;
  // Decoder mirror.
  float prev_lspf[kOrder];
  float octave_predictor[kOrder];
  int prev_rate = kFull;
  int octave_count = 0;
  float pitch_mem[kPitchMem + kSub] = {};
  float prefilter_mem[kPitchMem + kSub] = {};
  float last_gain = 0;
  int prev_g1[2] = {};
  uint16_t seed = 0x1234;
  chain_memory chain;
  // Encoder's own.
  float prev_lspf_u[kOrder];
  uint8_t prev_codes[5] = {};
  float history[kFrame * 2] = {};  // last frame and this one, DC removed
  float dc_in = 0, dc_out = 0;
  double floor_energy = 1e-6;
  int hangover = 0;
  float window[kWindow];
  float lag_window[kOrder + 1];

  explicit state(qcelp_rate_mode m) : mode(m) {
    for (int i = 0; i < kOrder; ++i) prev_lspf[i] = prev_lspf_u[i] = octave_predictor[i] = float(i + 1) / 11.0f;
    for (int n = 0; n < kWindow; ++n)
      window[n] = n < kWindowRise ? float(0.54 - 0.46 * std::cos(2 * kPi * n / (2 * kWindowRise - 1)))
                                  : float(std::cos(2 * kPi * (n - kWindowRise) / (4 * (kWindow - kWindowRise) - 1)));
    for (int k = 0; k <= kOrder; ++k) {
      const double x = 2 * kPi * 60.0 * k / 8000.0;
      lag_window[k] = float(std::exp(-0.5 * x * x));
    }
    float q[kOrder];
    if (!quantise_lsp(prev_lspf, prev_codes, q)) std::fill(prev_codes, prev_codes + 5, 0);
  }

  void analyse(float* lspf) {
    const float* x = history + (2 * kFrame - kWindow);
    float w[kWindow];
    for (int n = 0; n < kWindow; ++n) w[n] = x[n] * window[n];
    double r[kOrder + 1];
    for (int k = 0; k <= kOrder; ++k) r[k] = dot(w, w + k, kWindow - k) * lag_window[k];
    r[0] = r[0] * 1.0001 + 1e-9;
    double a[kOrder] = {}, err = r[0];
    for (int i = 0; i < kOrder; ++i) {
      double acc = r[i + 1];
      for (int j = 0; j < i; ++j) acc += a[j] * r[i - j];
      const double k = -acc / err;
      double t[kOrder];
      std::copy(a, a + kOrder, t);
      for (int j = 0; j < i; ++j) a[j] = t[j] + k * t[i - 1 - j];
      a[i] = k;
      err *= 1 - k * k;
      if (err <= 0) break;
    }
    if (!lpc_to_lsp(a, lspf)) std::copy(prev_lspf_u, prev_lspf_u + kOrder, lspf);
  }

  // The codes whose decoded LSPs come nearest `target` and pass the decoder's
  // checks (a few best paths kept through the five split codebooks).
  static bool quantise_lsp(const float* target, uint8_t* codes, float* decoded) {
    struct path {
      float q[kOrder];
      uint8_t c[5];
      double err;
    };
    constexpr int kKeep = 16;
    path paths[kKeep];
    std::vector<path> next(kKeep * 128);
    int count = 1;
    paths[0] = path{};
    for (int stage = 0; stage < 5; ++stage) {
      int made = 0;
      const int i0 = 2 * stage, i1 = i0 + 1;
      for (int pi = 0; pi < count; ++pi) {
        const path& from = paths[pi];
        const float before = stage ? from.q[i0 - 1] : 0.0f;
        for (int c = 0; c < kQcelpLspBookSize[stage]; ++c) {
          const uint16_t* d = kQcelpLspBooks[stage][c];
          // As the decoder adds them up: in float, each step through double.
          const float q0 = float(double(before) + d[0] * 0.0001);
          const float q1 = float(double(q0) + d[1] * 0.0001);
          if (i0 >= 4 && q0 - from.q[i0 - 4] < kMinSpread4) continue;
          if (i1 >= 4 && q1 - from.q[i1 - 4] < kMinSpread4) continue;
          if (stage == 4 && (q1 <= kTopLow || q1 >= kTopHigh)) continue;
          path& p = next[made++];
          p = from;
          p.q[i0] = q0, p.q[i1] = q1;
          p.c[stage] = uint8_t(c);
          p.err += double(q0 - target[i0]) * (q0 - target[i0]) + double(q1 - target[i1]) * (q1 - target[i1]);
        }
      }
      if (!made) return false;
      count = std::min(made, kKeep);
      std::partial_sort(next.begin(), next.begin() + count, next.begin() + made,
                        [](const path& a, const path& b) { return a.err < b.err; });
      std::copy(next.begin(), next.begin() + count, paths);
    }
    std::copy(paths[0].c, paths[0].c + 5, codes);
    std::copy(paths[0].q, paths[0].q + kOrder, decoded);
    return true;
  }

  void weighting(const float* lspf_u, float* num, float* den) const {
    float a[kOrder];
    lsp_to_lpc(lspf_u, a);
    float g1 = kGammaNum, g2 = kGammaDen;
    for (int k = 0; k < kOrder; ++k, g1 *= kGammaNum, g2 *= kGammaDen) num[k] = a[k] * g1, den[k] = a[k] * g2;
  }

  void filters_for(int sub, const float* lspf_q, const float* lspf_u, subframe_filters* f) const {
    const float w = 0.25f * float(sub + 1);
    float iq[kOrder], iu[kOrder];
    for (int k = 0; k < kOrder; ++k) {
      iq[k] = w * lspf_q[k] + (1 - w) * prev_lspf[k];
      iu[k] = w * lspf_u[k] + (1 - w) * prev_lspf_u[k];
    }
    if (w == 1.0f) std::copy(lspf_q, lspf_q + kOrder, iq);
    lsp_to_synthesis(iq, f->aq);
    weighting(iu, f->num, f->den);
  }

  // The lags whose past excitation matches the target best, each at its best
  // gain, and no pitch at all.
  std::vector<pitch_choice> search_pitch(const float* t, const float* h) const {
    float ext[kPitchMem + kSub], y[kSub];
    struct cand {
      int lag;
      bool frac;
      double score;
    } best[6] = {};
    std::copy(pitch_mem, pitch_mem + kPitchMem, ext);
    for (int frac = 0; frac < 2; ++frac)
      for (int lag = kMinLag; lag <= (frac ? kMaxHalfLag : kMaxLag); ++lag) {
        // The past excitation repeated at the lag (the filter at unit gain).
        for (int n = 0; n < kSub; ++n) ext[kPitchMem + n] = lag_value(ext, kPitchMem + n - lag, frac);
        convolve(ext + kPitchMem, h, kSub, y);
        const double c = dot(t, y, kSub), e = dot(y, y, kSub);
        if (c <= 0 || e <= 0) continue;
        const double score = c * c / e;
        for (int b = 0; b < 6; ++b)
          if (score > best[b].score) {
            for (int m = 5; m > b; --m) best[m] = best[m - 1];
            best[b] = {lag, frac != 0, score};
            break;
          }
      }
    std::vector<pitch_choice> out(1);
    for (const cand& c : best) {
      if (!c.lag) continue;
      double least = 1e300;
      pitch_choice choice;
      for (int code = 0; code < 8; ++code) {
        const float b = float(code + 1) * 0.25f;
        for (int n = 0; n < kSub; ++n) ext[kPitchMem + n] = b * lag_value(ext, kPitchMem + n - c.lag, c.frac);
        convolve(ext + kPitchMem, h, kSub, y);
        double err = 0;
        for (int n = 0; n < kSub; ++n) err += double(t[n] - y[n]) * (t[n] - y[n]);
        if (err < least) {
          least = err;
          choice = pitch_choice{c.lag, c.frac, code, b};
        }
      }
      out.push_back(choice);
    }
    return out;
  }

  // The pitch filter's output over samples [from, to) of the subframe for the
  // excitation `c` (none: zero), written into the pitch memory's tail.
  void pitch_filter(const pitch_choice& p, const float* c, int from, int to) {
    for (int n = from; n < to; ++n) {
      const float v = p.gain > 0 ? p.gain * lag_value(pitch_mem, kPitchMem + n - p.lag, p.frac) : 0.0f;
      pitch_mem[kPitchMem + n] = (c ? c[n - from] : 0.0f) + v;
    }
  }

  // The subframe as the decoder synthesises it: the pitch filter's output through
  // its pitch prefilter, brought back to the output's energy. The synthesis and
  // weighting memories go on from that rather than from the search's model.
  void synthesise_as_decoder(const pitch_choice& p, const subframe_filters& f, const chain_memory& at_start,
                             const float* speech) {
    const float* e = pitch_mem + kPitchMem;
    float* pre = prefilter_mem + kPitchMem;
    const float g = 0.5f * std::min(p.gain, 1.0f);
    for (int n = 0; n < kSub; ++n)
      pre[n] = e[n] + (g > 0 ? g * lag_value(prefilter_mem, kPitchMem + n - p.lag, p.frac) : 0.0f);
    const double have = dot(pre, pre, kSub), want = dot(e, e, kSub);
    const float scale = have > 0 ? float(std::sqrt(want / have)) : 0.0f;
    float out[kSub];
    for (int n = 0; n < kSub; ++n) out[n] = pre[n] * scale;
    std::memmove(prefilter_mem, prefilter_mem + kSub, sizeof(float) * kPitchMem);
    chain = at_start;
    run_chain(&chain, f, out, speech, kSub, nullptr);
  }

  // Gain index choice for a codebook vector whose response correlates `c` with
  // the target and has energy `e`: the level among `levels` of least error.
  static int pick_level(double c, double e, const int* levels, int count, double* err) {
    int best = 0;
    double least = 1e300;
    for (int i = 0; i < count; ++i) {
      const double g = codebook_gain(levels[i]);
      const double d = -2 * g * std::fabs(c) + g * g * e;
      if (d < least) least = d, best = i;
    }
    *err = least;
    return best;
  }

  // The codebook search of a subframe after the pitch filter `p`: each part's
  // vector and gain, committed to the pitch memory, the filter memories, `g1` and
  // `bits`. Returns the weighted error left.
  double code_subframe(const pitch_choice& p, const subframe_filters& f, const float* h, const float* speech, bool full,
                       int sub, int* g1, frame_bits* bits) {
    double total = 0;
    bits->plag[sub] = uint8_t(p.gain > 0 ? p.lag - 16 : 0);
    bits->pfrac[sub] = p.gain > 0 && p.frac;
    bits->pgain[sub] = uint8_t(p.gain > 0 ? p.gain_code : 0);

    const int len = full ? 10 : kSub, parts = kSub / len;
    for (int part = 0; part < parts; ++part) {
      const int j = full ? sub * 4 + part : sub, n0 = part * len;
      // The target less what the pitch filter gives alone.
      pitch_filter(p, nullptr, n0, n0 + len);
      float e0[kSub], tt[kSub], y[kSub], cv[kSub], cr[kSub];
      std::copy(pitch_mem + kPitchMem + n0, pitch_mem + kPitchMem + n0 + len, e0);
      chain_memory probe = chain;
      run_chain(&probe, f, e0, speech + n0, len, tt);
      const double target = dot(tt, tt, len);
      int levels[16], nlevels = 0;
      if (full && (j + 1) % 4 == 0) {
        const int base = std::clamp((g1[j - 1] + g1[j - 2] + g1[j - 3]) / 3 - 6, 0, 32);
        for (int c = 0; c < 8; ++c) levels[nlevels++] = 4 * c + base;
      } else {
        for (int c = 0; c < 16; ++c) levels[nlevels++] = 4 * c;
      }
      int best_start = 0, best_level = 0;
      double best_err = 1e300;
      bool best_negative = false;
      for (int start = 0; start < 128; ++start) {
        for (int n = 0; n < len; ++n)
          cv[n] = full ? 0.01f * kQcelpFullBook[(start + n) & 127] : 0.5f * kQcelpHalfBook[(start + n) & 127];
        if (!full && p.gain > 0) {
          // Within a 40-sample subframe a short lag feeds the vector back.
          auto at = [&](int i) { return i >= 0 ? cr[i] : 0.0f; };
          for (int n = 0; n < len; ++n) {
            const int back = n - p.lag;
            float v = 0;
            if (!p.frac)
              v = at(back);
            else
              for (int k = 0; k < 4; ++k) v += kQcelpHalfLagTaps[k] * (at(back + k - 4) + at(back + 3 - k));
            cr[n] = cv[n] + p.gain * v;
          }
        } else {
          std::copy(cv, cv + len, cr);
        }
        convolve(cr, h, len, y);
        const double c = dot(tt, y, len), e = dot(y, y, len);
        if (e <= 0) continue;
        double err;
        const int level = pick_level(c, e, levels, nlevels, &err);
        if (err < best_err) best_err = err, best_start = start, best_level = level, best_negative = c < 0;
      }
      const float g = codebook_gain(levels[best_level]) * (best_negative ? -1.0f : 1.0f);
      for (int n = 0; n < len; ++n)
        cv[n] =
            g * (full ? 0.01f * kQcelpFullBook[(best_start + n) & 127] : 0.5f * kQcelpHalfBook[(best_start + n) & 127]);
      pitch_filter(p, cv, n0, n0 + len);
      run_chain(&chain, f, pitch_mem + kPitchMem + n0, speech + n0, len, nullptr);
      total += target + best_err;
      g1[j] = levels[best_level];
      bits->cbgain[j] = uint8_t(full && (j + 1) % 4 == 0 ? best_level : levels[best_level] / 4);
      bits->cbsign[j] = best_negative;
      bits->cindex[j] = codebook_index(best_start, best_negative);
    }
    return total;
  }

  size_t encode_celp(const float* sp, const float* lspf_u, const uint8_t* codes, const float* lspf_q, bool full,
                     uint8_t* out) {
    frame_bits bits;
    std::copy(codes, codes + 5, bits.lspv);
    int g1[16] = {};
    for (int sub = 0; sub < 4; ++sub) {
      subframe_filters f;
      filters_for(sub, lspf_q, lspf_u, &f);
      float h[kSub], t[kSub], zero[kSub] = {};
      impulse_response(f, kSub, h);
      chain_memory probe = chain;
      run_chain(&probe, f, zero, sp + sub * kSub, kSub, t);
      // Each pitch candidate with its codebook search; the least weighted error wins.
      const chain_memory at_start = chain;
      float pitch_start[kPitchMem];
      std::copy(pitch_mem, pitch_mem + kPitchMem, pitch_start);
      const frame_bits bits_start = bits;
      int g1_start[16];
      std::copy(g1, g1 + 16, g1_start);
      double least = 1e300;
      pitch_choice p;
      chain_memory best_chain;
      float best_pitch[kPitchMem + kSub];
      frame_bits best_bits;
      int best_g1[16];
      for (const pitch_choice& c : search_pitch(t, h)) {
        chain = at_start;
        std::copy(pitch_start, pitch_start + kPitchMem, pitch_mem);
        bits = bits_start;
        std::copy(g1_start, g1_start + 16, g1);
        const double err = code_subframe(c, f, h, sp + sub * kSub, full, sub, g1, &bits);
        if (err < least) {
          least = err, p = c, best_chain = chain, best_bits = bits;
          std::copy(pitch_mem, pitch_mem + kPitchMem + kSub, best_pitch);
          std::copy(g1, g1 + 16, best_g1);
        }
      }
      chain = best_chain, bits = best_bits;
      std::copy(best_pitch, best_pitch + kPitchMem + kSub, pitch_mem);
      std::copy(best_g1, best_g1 + 16, g1);
      synthesise_as_decoder(p, f, at_start, sp + sub * kSub);
      std::memmove(pitch_mem, pitch_mem + kSub, sizeof(float) * kPitchMem);
    }
    const int last = full ? 15 : 3;
    prev_g1[0] = g1[last - 1], prev_g1[1] = g1[last];
    last_gain = codebook_gain(g1[last]);
    octave_count = 0;

    std::memset(out, 0, full ? kQcelpFullPacket : kQcelpHalfPacket);
    out[0] = full ? kFull : kHalf;
    bit_writer w{out + 1};
    const qcelp_field* fields = full ? kQcelpFullFields : kQcelpHalfFields;
    const int nfields = full ? kQcelpFullFieldCount : kQcelpHalfFieldCount;
    for (int i = 0; i < nfields; ++i)
      w.put(uint32_t(field_value(bits, fields[i]) >> fields[i].shift) & ((1u << fields[i].bits) - 1), fields[i].bits);
    prev_rate = full ? kFull : kHalf;
    std::copy(lspf_q, lspf_q + kOrder, prev_lspf);
    return full ? kQcelpFullPacket : kQcelpHalfPacket;
  }

  // Eighth rate: one bit per LSP (above or below its prediction), a gain step and
  // a seed for the decoder's noise.
  size_t encode_eighth(const float* sp, const float* lspf_u, uint8_t* out) {
    const float* pred = prev_rate != kEighth ? prev_lspf : octave_predictor;
    float lspf[kOrder];
    uint8_t lbit[kOrder];
    constexpr float kPredictor = 29.0f / 32.0f, kSpread = 0.02f;
    for (int i = 0; i < kOrder; ++i) {
      const float base = pred[i] * kPredictor + float(i + 1) * ((1 - kPredictor) / 11.0f);
      lbit[i] = lspf_u[i] > base;
      lspf[i] = base + (lbit[i] ? kSpread : -kSpread);
    }
    std::copy(lspf, lspf + kOrder, octave_predictor);
    lspf[0] = std::max(lspf[0], kSpread);
    for (int i = 1; i < kOrder; ++i) lspf[i] = std::max(lspf[i], lspf[i - 1] + kSpread);
    lspf[kOrder - 1] = std::min(lspf[kOrder - 1], 1.0f - kSpread);
    for (int i = kOrder - 1; i > 0; --i) lspf[i - 1] = std::min(lspf[i - 1], lspf[i] - kSpread);
    ++octave_count;
    const float smooth = octave_count < 10 ? 0.875f : 0.1f;
    for (int i = 0; i < kOrder; ++i) lspf[i] = smooth * lspf[i] + (1 - smooth) * prev_lspf[i];

    // The decoder uses one set of coefficients, 5/8 of the way from the last
    // frame's LSPs, for the whole frame.
    float mixed[kOrder], iu[kOrder];
    for (int k = 0; k < kOrder; ++k) {
      mixed[k] = 0.625f * lspf[k] + 0.375f * prev_lspf[k];
      iu[k] = lspf_u[k];
    }
    subframe_filters f;
    lsp_to_synthesis(mixed, f.aq);
    weighting(iu, f.num, f.den);

    // The noise's gain from the frame's energy and the synthesis filter's.
    float h[kFrame];
    {
      subframe_filters plain = f;
      std::fill(plain.num, plain.num + kOrder, 0.0f);
      std::fill(plain.den, plain.den + kOrder, 0.0f);
      impulse_response(plain, kFrame, h);
    }
    const double gain_power = std::max(dot(h, h, kFrame), 1e-9);
    const double rms = std::sqrt(dot(sp, sp, kFrame) / kFrame / gain_power);
    constexpr double kNoiseRms = 0.7930;  // sqrt(1.887/3): the decoder's noise per unit gain
    const double want = rms / kNoiseRms;
    // The decoder ramps from the last gain halfway to the coded one over the frame.
    const double aim = std::max(1e-7, last_gain + (want - last_gain) / 0.28125);
    const int base = std::clamp((prev_g1[0] + prev_g1[1]) / 2 - 5, 0, 54);
    int code = 0;
    double least = 1e300;
    for (int c = 0; c < 4; ++c) {
      const double d = std::fabs(std::log(codebook_gain(2 * c + base) / aim));
      if (d < least) least = d, code = c;
    }
    const int g1 = 2 * code + base;
    const float slope = 0.5f * (codebook_gain(g1) - last_gain) / 8.0f;
    float gains[8];
    for (int i = 1; i <= 8; ++i) gains[i - 1] = last_gain + slope * float(i);
    last_gain = gains[7];
    prev_g1[0] = prev_g1[1], prev_g1[1] = g1;

    seed = uint16_t(seed * 31821u + 13849u);
    uint8_t sbits = uint8_t(seed >> 12);
    std::memset(out, 0, kQcelpEighthPacket);
    out[0] = kEighth;
    auto pack = [&](uint8_t s) {
      std::memset(out + 1, 0, 3);
      bit_writer w{out + 1};
      for (int grp = 0; grp < 4; ++grp) {
        w.put((s >> (3 - grp)) & 1, 1);
        const int first = grp * 3, n = grp == 3 ? 1 : 3;
        for (int i = 0; i < n; ++i) w.put(lbit[first + i], 1);
      }
      w.put(uint32_t(code), 2);
    };
    pack(sbits);
    if (out[1] == 0xff && out[2] == 0xff) pack(0);  // all sixteen first bits set mean an erasure

    // The decoder's noise, from the first sixteen bits.
    uint16_t cb = uint16_t(out[1] << 8 | out[2]);
    float exc[kFrame];
    for (int i = 0; i < 8; ++i) {
      const float g = gains[i] * (1.373681186f / 32768.0f);
      for (int j = 0; j < 20; ++j) {
        cb = uint16_t(521u * cb + 259u);
        exc[i * 20 + j] = g * float(int16_t(cb));
      }
    }
    run_chain(&chain, f, exc, sp, kFrame, nullptr);
    std::copy(exc + 17, exc + 17 + kPitchMem, pitch_mem);
    std::copy(exc + 17, exc + 17 + kPitchMem, prefilter_mem);
    prev_rate = kEighth;
    std::copy(lspf, lspf + kOrder, prev_lspf);
    return kQcelpEighthPacket;
  }

  bool speech_present(const float* sp) {
    const double e = dot(sp, sp, kFrame) / kFrame;
    floor_energy = std::min(e < floor_energy ? e : floor_energy * 1.0116, 1e-5);
    const bool loud = e > 1e-7 && e > floor_energy * 16;
    if (loud)
      hangover = 4;
    else if (hangover > 0)
      --hangover;
    return loud || hangover > 0;
  }

  size_t encode(const int16_t* in, uint8_t* out) {
    std::memmove(history, history + kFrame, sizeof(float) * kFrame);
    float* sp = history + kFrame;
    for (int n = 0; n < kFrame; ++n) {
      // The decoder's samples are in units of full scale.
      const float x = float(in[n]) / 32768.0f;
      dc_out = x - dc_in + 0.995f * dc_out;
      dc_in = x;
      sp[n] = dc_out;
    }
    float lspf_u[kOrder];
    analyse(lspf_u);
    const bool variable = qcelp_mode_is_variable(mode);
    const bool full = mode == qcelp_rate_mode::full || mode == qcelp_rate_mode::variable_full;
    size_t n;
    if (variable && !speech_present(sp)) {
      n = encode_eighth(sp, lspf_u, out);
    } else {
      uint8_t codes[5];
      float lspf_q[kOrder];
      if (!quantise_lsp(lspf_u, codes, lspf_q) && !quantise_lsp(prev_lspf, codes, lspf_q)) {
        std::copy(prev_codes, prev_codes + 5, codes);
        float t = 0;
        for (int i = 0; i < 5; ++i) {
          lspf_q[2 * i] = t = float(double(t) + kQcelpLspBooks[i][codes[i]][0] * 0.0001);
          lspf_q[2 * i + 1] = t = float(double(t) + kQcelpLspBooks[i][codes[i]][1] * 0.0001);
        }
      }
      std::copy(codes, codes + 5, prev_codes);
      n = encode_celp(sp, lspf_u, codes, lspf_q, full, out);
    }
    std::copy(lspf_u, lspf_u + kOrder, prev_lspf_u);
    return n;
  }
};

qcelp_encoder::qcelp_encoder(qcelp_rate_mode mode) : s_(std::make_unique<state>(mode)) {}
qcelp_encoder::~qcelp_encoder() = default;

size_t qcelp_encoder::encode(const int16_t* samples, uint8_t* out) { return s_->encode(samples, out); }

size_t qcelp_max_packet(qcelp_rate_mode mode) {
  return mode == qcelp_rate_mode::half || mode == qcelp_rate_mode::variable_half ? kQcelpHalfPacket : kQcelpFullPacket;
}

namespace {

// The payload of the first atom of `type` among the atoms in [p, p + n).
bool find_atom(const uint8_t* p, size_t n, uint32_t type, const uint8_t** body, size_t* size) {
  size_t at = 0;
  while (p && n - at >= 8) {
    const uint32_t len = bytes_get_u32be(p + at);
    if (len < 8 || len > n - at) return false;
    if (bytes_get_u32be(p + at + 4) == type) {
      *body = p + at + 8;
      *size = len - 8;
      return true;
    }
    at += len;
  }
  return false;
}

}  // namespace

qcelp_rate_mode qcelp_mode_of_settings(const uint8_t* p, size_t n) {
  const uint8_t* body = nullptr;
  size_t size = 0;
  if (!find_atom(p, n, FOUR_CC("Qclp"), &body, &size)) return qcelp_rate_mode::full;
  const uint8_t* flavour = nullptr;
  size_t fsize = 0;
  if (find_atom(body, size, FOUR_CC("Hclp"), &flavour, &fsize))
    return fsize >= 4 && bytes_get_u32le(flavour) != 0 ? qcelp_rate_mode::variable_half : qcelp_rate_mode::half;
  if (find_atom(body, size, FOUR_CC("Qclv"), &flavour, &fsize)) return qcelp_rate_mode::variable_full;
  return qcelp_rate_mode::full;
}
