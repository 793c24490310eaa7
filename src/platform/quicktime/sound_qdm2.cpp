// QDesign Music 2 encoder: the sub-band path, and the longest tonal components
// for the strong steady peaks of the bands the bits do not reach.
//
// Bit order: the format reads bits from the lowest bit of each byte up, and its
// variable-length codes are given here as the value those bits make.
//
// A packet is a superblock (type 2, with the 16-bit checksum over the packet)
// holding sub-packets 9 (levels of the upper rows), 10 (levels of the first row
// and a per-band offset), 11 (samples of bands 0-7), 12 (the other bands) and,
// when there are tones, the tones sub-packet.
// The levels form a grid of rows (each standing for a band or run of bands, the
// bands between rows interpolated) by eight time steps a superblock; every code
// written here is one the decoder's table holds for the value wanted, with the
// tables' escape (three bits of length, then the value) for the rest.
#include "platform/quicktime/sound_qdm2.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

#include "platform/bytes.h"
#include "platform/quicktime/sound_qdesign.h"
#include "platform/toolbox/mactypes.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kBands = 32, kSlots = 128, kTaps = 512, kGroups = 8, kMaxLevel = 46;

struct vlc_code {
  uint16_t bits;
  uint8_t len;
};

constexpr vlc_code kLevelEscape{0x37c, 10};
constexpr vlc_code kRunOne{0x0, 1};
constexpr vlc_code kDiffEscape{0x1c57, 13};
// Steps 0, +1, -1, +2, -2, +3, -3.
constexpr vlc_code kDiff[7] = {{0x04, 3}, {0x00, 3}, {0x01, 2}, {0x03, 3}, {0x02, 3}, {0x0f, 4}, {0x0e, 4}};
constexpr vlc_code kOffsetEscape{0x664, 11};
// Band offset codes for the values 9 to 19 (16 is no offset).
constexpr int kOffsetLow = 9;
constexpr vlc_code kOffset[11] = {{0x04, 6}, {0x08, 6}, {0x14, 5}, {0x18, 5}, {0x00, 4}, {0x01, 2},
                                  {0x02, 2}, {0x03, 2}, {0x0c, 4}, {0x28, 7}, {0x24, 8}};
// The eight-level sample method and its levels.
constexpr vlc_code kLevel8[8] = {{0x06, 3}, {0x00, 3}, {0x01, 2}, {0x03, 2}, {0x02, 3}, {0x04, 4}, {0x0c, 5}, {0x1c, 6}};
constexpr float kLevel8Value[8] = {-1.0f, -0.625f, -0.29166666f, 0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
// The differential method's steps (divided by 1, 2, 4 or 8) and their codes.
constexpr vlc_code kStep[9] = {{0x00, 4}, {0x01, 3}, {0x04, 3}, {0x05, 3}, {0x07, 3},
                               {0x03, 3}, {0x02, 3}, {0x06, 3}, {0x08, 5}};
constexpr float kStepValue[9] = {-1.0f, -0.60947573f, -0.33333334f, -0.13807119f, 0.0f,
                                 0.13807119f, 0.33333334f, 0.60947573f, 1.0f};
constexpr float kTernary = 0.92f;  // the three-level methods' outer value
// Tones: the place code's escape and the end, the level code's escape; the
// decoder's amplitude for a level (measured through it).
constexpr vlc_code kPlaceEscape{0x5282, 15};
constexpr vlc_code kToneEnd{0x16, 6};
constexpr vlc_code kToneLevelEscape{0x1ec6, 13};
// The other channel's level and phase as the differences of no change.
constexpr vlc_code kSameLevel{0x01, 1}, kSamePhase{0x02, 2};
constexpr double kToneGain = 2.07;

enum method : uint8_t { kDifferential = 34, kEightLevel = 30, kFiveLevel = 24, kThreeLevel = 16, kSign = 10 };
constexpr method kMethods[5] = {kDifferential, kEightLevel, kFiveLevel, kThreeLevel, kSign};
// Bands per method, from band 0 up, for each of the decoder's five method tables.
constexpr uint8_t kMethodBands[5][5] = {
    {1, 1, 2, 4, 22}, {1, 1, 2, 4, 22}, {1, 3, 2, 6, 18}, {2, 2, 4, 14, 8}, {2, 6, 12, 10, 0}};

// The level rows of each of the three grids: the first and last band a row
// stands for; between rows the bands are interpolated, above the last they fall
// to nothing at band 30.
struct row_span {
  uint8_t first, last;
};
constexpr row_span kRows0[] = {{0, 0}, {1, 2}, {7, 7}, {21, 21}};
constexpr row_span kRows1[] = {{0, 0}, {1, 1}, {2, 2}, {5, 5}, {8, 8}, {15, 15}, {24, 24}};
constexpr row_span kRows2[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 5}, {6, 6}, {9, 9}, {13, 13}, {18, 18}, {24, 24}};
struct grid {
  const row_span* rows;
  int count;
};
constexpr grid kGrids[3] = {{kRows0, 4}, {kRows1, 7}, {kRows2, 10}};
// Rows the stream carries, by grid and by 8, 16 or 30 bands (the rest stay 0).
constexpr int kRowsSent[3][3] = {{3, 4, 4}, {5, 6, 7}, {6, 8, 10}};

// Level in 1.5 dB steps: the amplitude a band's samples are scaled by.
float level_amplitude(int i) {
  if (i < 0 || i > kMaxLevel) return 0.0f;
  return float(((i & 1) ? 431 : 304) << (i >> 1)) / 1024.0f;
}

// Scale from this analysis to the decoder's band samples (measured through the decoder).
constexpr float kAnalysisGain = 2.22f;
// Half the prototype's transition, as a share of half a band.
constexpr double kTransition = 0.5;

// The decoder's noise: its RMS, and the share of it the low bands get.
constexpr float kNoiseRms = 0.75f;
float noise_share(int sb) {
  static const float kShare[6] = {0.0f, 0.0f, 0.3f, 0.4f, 0.5f, 0.7f};
  return sb < 6 ? kShare[sb] : 1.0f;
}

// The level a method's samples are best scaled to for a band's RMS (the level at
// which its coarse values keep the band's energy).
float method_rms(method m) {
  switch (m) {
    case kSign: return 0.82f;
    case kThreeLevel: return 0.63f;
    default: return 0.5f;
  }
}

struct bit_writer {
  uint8_t* p;
  int limit;  // bits
  int pos = 0;
  int need = 0;  // the length the decoder must be told for every read below to happen
  bit_writer(uint8_t* out, int bits) : p(out), limit(bits) {}
  void put(uint32_t v, int n) {
    for (int i = 0; i < n; ++i, ++pos)
      if ((v >> i) & 1) p[pos >> 3] = uint8_t(p[pos >> 3] | (1 << (pos & 7)));
    need = std::max(need, pos);
  }
  void put(vlc_code c) { put(c.bits, c.len); }
  int left() const { return limit - pos; }
  // The decoder reads only with at least `n` bits left of the sub-packet.
  bool room(int n) {
    if (left() < n) return false;
    need = std::max(need, pos + n);
    return true;
  }
  // The tables' escape: the code, three bits of length less one, the value.
  void escape(vlc_code code, uint32_t v) {
    int n = 1;
    while (n < 8 && (v >> n)) ++n;
    put(code);
    put(uint32_t(n - 1), 3);
    put(v, n);
  }
  int bytes() const { return (need + 7) / 8; }
};

void put_diff(bit_writer* w, int d) {
  const int v = d > 0 ? 2 * d - 1 : -2 * d;
  if (v < 7)
    w->put(kDiff[v]);
  else
    w->escape(kDiffEscape, uint32_t(v));
}

// A row of eight levels: the first as a value, then seven runs of one and their steps.
void put_row(bit_writer* w, const int* q) {
  w->escape(kLevelEscape, uint32_t(q[0]));
  for (int k = 1; k < kGroups; ++k) {
    w->put(kRunOne);
    put_diff(w, q[k] - q[k - 1]);
  }
}

// A tone's place step n (2 or more): a value v (through the escape) standing for a
// range starting at 4 * (2^g - 1) + r * 2^g (g = v / 4, r = v % 4), then g bits into it.
void put_place(bit_writer* w, int n) {
  int v = n;
  if (n >= 4) {
    int g = 1;
    while (4 * ((1 << (g + 1)) - 1) <= n) ++g;
    v = 4 * g + ((n - 4 * ((1 << g) - 1)) >> g);
  }
  w->escape(kPlaceEscape, uint32_t(v));
  if (v >= 4) {
    const int g = v >> 2, base = 4 * ((1 << g) - 1) + (v & 3) * (1 << g);
    w->put(uint32_t(n - base), g);
  }
}

void fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * kPi / double(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> u = 1;
      for (size_t k = 0; k < len / 2; ++k, u *= w) {
        const std::complex<double> t = a[i + k + len / 2] * u;
        a[i + k + len / 2] = a[i + k] - t;
        a[i + k] += t;
      }
    }
  }
}

void put_offset(bit_writer* w, int v) {
  if (v >= kOffsetLow && v < kOffsetLow + 11)
    w->put(kOffset[v - kOffsetLow]);
  else
    w->escape(kOffsetEscape, uint32_t(v));
}

}  // namespace

qdm2_config qdm2_config_for(uint32_t rate, int channels, uint32_t bit_rate) {
  qdm2_config c;
  c.channels = channels;
  c.rate = rate;
  c.bit_rate = bit_rate;
  c.group_size = rate < 16000 ? 1024 : rate < 32000 ? 2048 : 4096;
  c.fft_size = c.group_size / 16;
  c.packet_bytes = rate ? (c.group_size * bit_rate / rate / 8) & ~1u : 0;
  return c;
}

bool qdm2_config_usable(const qdm2_config& c) {
  const bool group = c.group_size == 1024 || c.group_size == 2048 || c.group_size == 4096;
  return (c.channels == 1 || c.channels == 2) && c.rate >= 8000 && c.rate <= 48000 && group &&
         c.fft_size == c.group_size / 16 && c.packet_bytes >= 64 && c.packet_bytes <= 16384;
}

qdm2_settings qdm2_config_of_settings(const uint8_t* p, size_t n, qdm2_config* out) {
  if (!p || !out) return qdm2_settings::none;
  size_t at = 0;
  while (n - at >= 8) {
    const uint32_t size = bytes_get_u32be(p + at), type = bytes_get_u32be(p + at + 4);
    if (size < 8 || size > n - at) return qdm2_settings::none;
    if (type == FOUR_CC("wave")) return qdm2_config_of_settings(p + at + 8, size - 8, out);
    if (type == FOUR_CC("QDCA")) {
      if (size < kQdcaAtomBytes) return qdm2_settings::unusable;
      const qdesign_qdca q = qdesign_qdca_read(p + at);
      qdm2_config c;
      c.channels = int(q.channels);
      c.rate = q.rate;
      c.bit_rate = q.bit_rate;
      c.group_size = q.frame;
      c.fft_size = q.block;
      c.packet_bytes = q.packet_bytes;
      if (!qdm2_config_usable(c)) return qdm2_settings::unusable;
      *out = c;
      return qdm2_settings::usable;
    }
    at += size;
  }
  return qdm2_settings::none;
}

std::vector<uint8_t> qdm2_settings_make(const qdm2_config& c) {
  return qdesign_container(FOUR_CC("QDM2"),
                           {uint32_t(c.channels), c.rate, c.bit_rate, c.group_size, c.fft_size, c.packet_bytes});
}

struct qdm2_encoder::state {
  qdm2_config cfg;
  int sub_sampling = 0;  // 0, 1, 2: the synthesis runs at 4, 2, 1 times the rate
  int up = 1;            // that factor
  int bands = 8;         // bands the stream codes
  int method_table = 0, grid_index = 0, rows_sent = 0;
  method band_method[kBands]{};
  float window[kTaps]{};           // the analysis prototype with the sign of each 64-tap block
  float matrix[kBands][64]{};      // the cosine modulation
  std::vector<float> history[2];   // the synthesis-rate input of the superblock before, then this one's
  float band[2][kBands][kSlots]{}; // this superblock's band samples
  int weight_row[kBands]{}, weight_lo[kBands]{}, weight_hi[kBands]{};  // each band's two rows' weights

  explicit state(const qdm2_config& c) : cfg(c) {
    const int order = int(std::log2(double(c.fft_size))) + 1;
    sub_sampling = order - 7;
    up = 4 >> sub_sampling;
    bands = sub_sampling >= 2 ? 30 : 8 << sub_sampling;
    // The decoder's method table by bit rate against a figure for the band count and channels.
    static const int kFigure[6] = {40, 48, 56, 72, 80, 100};
    const uint32_t f = uint32_t(kFigure[sub_sampling * 2 + c.channels - 1]);
    method_table = 0;
    for (uint32_t k : {1000u, 1440u, 1760u, 2240u})
      if (f * k < c.bit_rate) ++method_table;
    grid_index = c.bit_rate <= 8000 ? 0 : c.bit_rate < 16000 ? 1 : 2;
    rows_sent = kRowsSent[grid_index][sub_sampling];
    int sb = 0;
    for (int m = 0; m < 5; ++m)
      for (int k = 0; k < kMethodBands[method_table][m] && sb < kBands; ++k) band_method[sb++] = kMethods[m];
    while (sb < kBands) band_method[sb++] = kSign;
    build_weights();
    build_filter();
    for (auto& h : history) h.assign(kTaps + size_t(kSlots) * kBands, 0.0f);
  }

  // Each band's rows and their weights out of 256, as the decoder interpolates them.
  void build_weights() {
    const grid& g = kGrids[grid_index];
    for (int sb = 0; sb < kBands; ++sb) {
      int r = 0;
      while (r + 1 < g.count && g.rows[r + 1].first <= sb) ++r;
      weight_row[sb] = r;
      const int last = g.rows[r].last;
      if (sb <= last) {
        weight_lo[sb] = 256, weight_hi[sb] = 0;
      } else {
        const int next = r + 1 < g.count ? g.rows[r + 1].first : 30;
        const double t = double(sb - last) / double(next - last);
        weight_hi[sb] = r + 1 < g.count ? int(std::lround(256.0 * t)) : 0;
        weight_lo[sb] = int(std::lround(256.0 * (1.0 - t)));
      }
    }
  }

  // A 512-tap prototype whose response is power complementary with its
  // neighbour's (3 dB at the band edge), Hann windowed.
  void build_filter() {
    const int steps = 4096;
    const double edge = kPi / 64.0, half = edge * kTransition, top = edge + half;
    for (int n = 0; n < kTaps; ++n) {
      double sum = 0;
      for (int s = 0; s < steps; ++s) {
        const double w = (s + 0.5) * top / steps;
        // Flat, then a quarter cosine through 0.707 at the edge.
        const double amp = w < edge - half ? 1.0 : std::cos(kPi / 4.0 * (1.0 + (w - edge) / half));
        sum += amp * std::cos(w * (n - 256));
      }
      const double h = sum * (top / steps) / kPi * (0.5 - 0.5 * std::cos(2.0 * kPi * n / kTaps));
      window[n] = float(((n / 64) & 1) ? -h : h);
    }
    for (int k = 0; k < kBands; ++k)
      for (int i = 0; i < 64; ++i) matrix[k][i] = float(std::cos((2 * k + 1) * (i - 16) * kPi / 64.0));
  }

  // Band samples of one channel's superblock (its history kept for the next).
  void analyse(const float* x, int ch) {
    std::vector<float>& h = history[ch];
    std::copy(h.end() - kTaps, h.end(), h.begin());
    std::fill(h.begin() + kTaps, h.end(), 0.0f);
    const int n = int(cfg.group_size);
    for (int i = 0; i < n; ++i) h[size_t(kTaps + i * up)] = x[i] * float(up);
    float y[64];
    for (int t = 0; t < kSlots; ++t) {
      const float* newest = h.data() + kTaps + 32 * (t + 1) - 1;
      for (int i = 0; i < 64; ++i) {
        float s = 0;
        for (int j = 0; j < 8; ++j) s += window[i + 64 * j] * newest[-(i + 64 * j)];
        y[i] = s;
      }
      for (int k = 0; k < bands; ++k) {
        float s = 0;
        for (int i = 0; i < 64; ++i) s += matrix[k][i] * y[i];
        band[ch][k][t] = s * kAnalysisGain;
      }
    }
  }

  int rows[2][10][kGroups]{};
  int level[2][kBands][kGroups]{};
  int offset[2][kBands]{};  // from band 4: the decoder's band offset value (16 for none)
  float norm[2][kBands][kSlots]{};  // the band samples over their level's amplitude

  // Levels: each row from the bands it stands for, then a per-band offset (from
  // band 4) that brings each band's interpolated level to its own over the superblock.
  void fit_levels(bool offsets, bool escapes, int noise_from) {
    const int chs = cfg.channels;
    float want[2][kBands][kGroups]{}, energy[2][kBands][kGroups]{};
    for (int ch = 0; ch < chs; ++ch)
      for (int sb = 0; sb < bands; ++sb)
        for (int g = 0; g < kGroups; ++g) {
          double e = 0;
          for (int t = 16 * g; t < 16 * g + 16; ++t) e += double(band[ch][sb][t]) * band[ch][sb][t];
          e /= 16;
          energy[ch][sb][g] = float(e);
          // A band the bits do not reach is the decoder's noise, quieter in the low bands.
          const double scale = sb >= noise_from ? kNoiseRms * noise_share(sb) : method_rms(band_method[sb]);
          const double rms = scale > 0 ? std::sqrt(e) / scale : 0.0;
          want[ch][sb][g] = rms > 0.2 ? float(std::clamp(2.0 * std::log2(rms / 0.296875), 0.0, double(kMaxLevel))) : 0.0f;
        }
    const grid& gr = kGrids[grid_index];
    std::memset(rows, 0, sizeof rows);
    for (int ch = 0; ch < chs; ++ch)
      for (int r = 0; r < rows_sent && r < gr.count; ++r) {
        // The loudest band the row reaches: the offsets can lower a band far, raise it little.
        const int lo = std::min(r ? gr.rows[r - 1].last + 1 : 0, bands - 1);
        const int hi = std::min(r + 1 < gr.count ? gr.rows[r + 1].first - 1 : kBands - 1, bands - 1);
        for (int g = 0; g < kGroups; ++g) {
          float top = 0;
          for (int sb = lo; sb <= hi; ++sb) top = std::max(top, want[ch][sb][g]);
          rows[ch][r][g] = std::clamp(int(std::ceil(top)), 0, kMaxLevel);
        }
      }
    // Above the last row the stream carries, the bands fall towards nothing: that
    // row is raised until its offsets can reach them (the bands below come down by theirs).
    const int last = std::min(rows_sent, gr.count) - 1;
    if (offsets && escapes)
      for (int ch = 0; ch < chs; ++ch)
        for (int sb = gr.rows[last].last + 1; sb < bands; ++sb) {
          if (weight_row[sb] != last || weight_lo[sb] <= 0) continue;
          for (int g = 0; g < kGroups; ++g) {
            const int need = int(std::ceil((want[ch][sb][g] - 16.0f) * 256.0f / float(weight_lo[sb])));
            rows[ch][last][g] = std::clamp(std::max(rows[ch][last][g], need), 0, kMaxLevel);
          }
        }
    for (int ch = 0; ch < chs; ++ch)
      for (int sb = 0; sb < bands; ++sb) {
        const int r = weight_row[sb];
        int base[kGroups];
        int top = 0;
        for (int g = 0; g < kGroups; ++g) {
          const int t = rows[ch][r][g] * weight_lo[sb] + (r + 1 < 10 ? rows[ch][r + 1][g] * weight_hi[sb] : 0);
          base[g] = t / 256;
          top = std::max(top, base[g]);
        }
        int corr = 0;
        if (sb >= 4 && offsets) {
          double num = 0, den = 0;
          for (int g = 0; g < kGroups; ++g) {
            num += double(energy[ch][sb][g]) * (want[ch][sb][g] - base[g]);
            den += energy[ch][sb][g];
          }
          corr = den > 0 ? int(std::lround(num / den)) : -top - 1;
          // Without the escape, the offsets that have codes of their own.
          const int low = escapes ? -40 : 16 - (kOffsetLow + 10), high = escapes ? 16 : 16 - kOffsetLow;
          corr = std::clamp(corr, low, std::min(high, kMaxLevel - top));
        }
        offset[ch][sb] = 16 - corr;
        for (int g = 0; g < kGroups; ++g) level[ch][sb][g] = base[g] + corr;
        for (int t = 0; t < kSlots; ++t) {
          const float a = level_amplitude(level[ch][sb][t / 16]);
          norm[ch][sb][t] = a > 0 ? band[ch][sb][t] / a : 0.0f;
        }
      }
  }

  // Sub-packet 10: the first row of each channel, no fine offsets for the low
  // bands, the band offsets, then ones: read further they are the codes of no change.
  void put_first_rows(bit_writer* w, bool offsets) {
    const int chs = cfg.channels;
    for (int ch = 0; ch < chs; ++ch) put_row(w, rows[ch][0]);
    w->put(0, (sub_sampling + 1) * chs * 8);
    if (offsets)
      for (int sb = 4; sb < bands; ++sb)
        for (int ch = 0; ch < chs; ++ch) put_offset(w, offset[ch][sb]);
    const int pad = 16 + (8 - (w->pos + 16) % 8) % 8;
    w->put((1u << pad) - 1u, pad);
  }

  // The differential method over one band: a step scale, a first value, then steps.
  void put_differential(bit_writer* w, const float* x) {
    auto run = [&](int d, bool write) {
      const float div = float(1 << d);
      int first = std::clamp(int(std::lround(x[0] * 15.0f + 16.0f)), 0, 31);
      float pred = (float(first) - 16.0f) / 15.0f, err = (pred - x[0]) * (pred - x[0]);
      if (write) {
        if (!w->room(7)) return err;
        w->put(uint32_t(d), 2);
        w->put(uint32_t(first), 5);
      }
      for (int t = 1; t < kSlots; ++t) {
        int best = 4;
        float best_err = 1e30f;
        for (int i = 0; i < 9; ++i) {
          const float v = pred + kStepValue[i] / div, e = (v - x[t]) * (v - x[t]);
          if (e < best_err) best_err = e, best = i;
        }
        if (write) {
          if (!w->room(7)) break;
          w->put(kStep[best]);
        }
        pred += kStepValue[best] / div;
        err += best_err;
      }
      return err;
    };
    int best = 0;
    float best_err = 1e30f;
    for (int d = 0; d < 4; ++d) {
      const float e = run(d, false);
      if (e < best_err) best_err = e, best = d;
    }
    run(best, true);
  }

  void put_samples(bit_writer* w, method m, const float* x) {
    // Three-level digits: 0 low, 1 zero, 2 high.
    auto ternary = [](float v) { return v < -kTernary / 2 ? 0 : v > kTernary / 2 ? 2 : 1; };
    bool zeros = false;
    if (m == kThreeLevel) {
      int cost = 1;
      for (int t = 0; t < kSlots; ++t) cost += ternary(x[t]) == 1 ? 1 : 2;
      zeros = cost < kSlots * 8 / 5;
    }
    if (w->room(1)) w->put(zeros ? 1 : 0, 1);
    else zeros = false;
    switch (m) {
      case kDifferential:
        put_differential(w, x);
        break;
      case kEightLevel:
        for (int t = 0; t < kSlots; ++t) {
          if (!w->room(4)) break;
          int best = 3;
          float best_err = 1e30f;
          for (int i = 0; i < 8; ++i) {
            const float e = std::fabs(kLevel8Value[i] - x[t]);
            if (kLevel8[i].len <= w->left() && e < best_err) best_err = e, best = i;
          }
          w->put(kLevel8[best]);
        }
        break;
      case kFiveLevel:
        for (int t = 0; t < kSlots; t += 3) {
          if (!w->room(7)) break;
          uint32_t n = 0;
          for (int k = 0; k < 3; ++k) {
            const float v = t + k < kSlots ? x[t + k] : 0.0f;
            n = n * 5 + uint32_t(std::clamp(int(std::lround(v * 2.0f)) + 2, 0, 4));
          }
          w->put(n, 7);
        }
        break;
      case kThreeLevel:
        for (int t = 0; t < kSlots; t += 5) {
          if (!w->room(10)) break;
          if (zeros) {
            for (int k = 0; k < 5 && t + k < kSlots; ++k) {
              const int d = ternary(x[t + k]);
              w->put(d == 1 ? 0 : 1, 1);
              if (d != 1) w->put(d == 2 ? 1 : 0, 1);
            }
          } else {
            uint32_t n = 0;
            for (int k = 0; k < 5; ++k) n = n * 3 + uint32_t(t + k < kSlots ? ternary(x[t + k]) : 1);
            w->put(n, 8);
          }
        }
        break;
      case kSign:
        for (int t = 0; t < kSlots; ++t) {
          if (!w->room(1)) break;
          w->put(x[t] < 0 ? 1 : 0, 1);
        }
        break;
    }
  }

  // Bands [first, end) as sub-packet 11 or 12 carries them; stereo from band 12
  // may join the channels (a flag), from band 24 always does (a sign per 8 samples).
  void put_bands(bit_writer* w, int first, int end, int* ends = nullptr) {
    const int chs = cfg.channels;
    for (int sb = first; sb < end; ++sb) {
      if (ends && sb > first) ends[sb - 1] = w->pos;
      bool joined = false;
      if (chs > 1 && sb >= 24) {
        joined = true;
      } else if (chs > 1 && sb >= 12 && w->room(1)) {
        w->put(0, 1);
      }
      if (!joined) {
        for (int ch = 0; ch < chs; ++ch) put_samples(w, band_method[sb], norm[ch][sb]);
        continue;
      }
      float mid[kSlots];
      uint32_t signs = 0;
      for (int b = 0; b < 16; ++b) {
        float c = 0;
        for (int t = 8 * b; t < 8 * b + 8; ++t) c += norm[0][sb][t] * norm[1][sb][t];
        const float s = c < 0 ? -1.0f : 1.0f;
        if (c < 0) signs |= 1u << b;
        for (int t = 8 * b; t < 8 * b + 8; ++t) mid[t] = 0.5f * (norm[0][sb][t] + s * norm[1][sb][t]);
      }
      if (w->room(16)) w->put(signs, 16);
      put_samples(w, band_method[sb], mid);
    }
    if (ends && end > first) ends[end - 1] = w->pos;
  }

  // Tones: the strong steady peaks of the bands the decoder fills with noise are
  // sent as its tonal components instead (at the frequency grid of 64 steps a
  // transform bin, a level in 1.5 dB steps and an eighth of a turn of phase), and
  // taken out of the sound the bands are measured on. Each superblock's tone
  // lasts two superblocks, rising and falling, so steady ones overlap into one.
  int noise_low = 8, noise_high = kBands, tone_bits = 0;
  int64_t superblock = 0;
  struct tone {
    int ch, offset, level, phase;
    bool both;  // the other channel has it too, at the same level and phase
  };

  std::vector<tone> find_tones(std::vector<float>* input) {
    std::vector<tone> found;
    if (noise_low >= bands && noise_high >= bands) return found;
    const int group = int(cfg.group_size), n = 2 * group;
    const double rate = cfg.rate, band_hz = rate * up / 64.0, delay = 481.0 / up;
    const int range = 255 >> (2 - sub_sampling);  // the decoder's highest transform bin, less one
    const int most = std::min(12, tone_bits / 64);  // a tone takes about 64 bits
    struct peak {
      int ch, k;
      double amp, phase;
    };
    std::vector<peak> peaks;
    for (int ch = 0; ch < cfg.channels; ++ch) {
      std::vector<std::complex<double>> a(static_cast<size_t>(n));
      for (int i = 0; i < group; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * kPi * (i + 0.5) / group);
        a[size_t(i)] = std::polar(input[ch][size_t(i)] * w, -kPi * i / n);  // half a bin up: the tone grid
      }
      fft(a);
      std::vector<double> power(size_t(n) / 2);
      for (int k = 0; k < n / 2; ++k) power[size_t(k)] = std::norm(a[size_t(k)]);
      for (int k = 32; k < n / 2 - 20 && (k >> 4) + 1 < range; ++k) {
        const int sb = int((k + 0.5) * rate / n / band_hz);
        const bool noise = (sb >= noise_low && sb < 8) || sb >= noise_high;
        if (!noise || sb >= bands) continue;
        const double p = power[size_t(k)];
        if (p <= power[size_t(k - 1)] || p < power[size_t(k + 1)]) continue;
        double around = 0;
        for (int d = 4; d <= 20; ++d) around += power[size_t(k - d)] + power[size_t(k + d)];
        around /= 34;
        const double amp = 2 * std::sqrt(p) / (group / 2.0);
        if (p < 30 * around || amp < 20) continue;
        const double hz = (k + 0.5) * rate / n;
        const double at = 2 * kPi * hz * (double(superblock) * group) / rate;
        peaks.push_back({ch, k, amp, std::arg(a[size_t(k)]) - std::fmod(at, 2 * kPi) - 2 * kPi * hz * delay / rate});
      }
    }
    std::sort(peaks.begin(), peaks.end(), [](const peak& a, const peak& b) { return a.amp > b.amp; });
    const double rate_n = rate / n;
    // What the decoder plays of a tone, taken out of a channel before the bands are measured.
    auto take_out = [&](int ch, const tone& t) {
      const int r = t.offset & 15;
      const double hz = (t.offset + 0.5) * rate_n;
      const double play = (t.phase / 8.0 - 0.25 - (2 * r + 1) / 32.0 - (2 * r + 1) * double(superblock & 3) / 4.0) * 2 * kPi +
                          2 * kPi * hz * delay / rate;
      const double amp = kToneGain * level_amplitude(t.level);
      const double start = std::fmod(2 * kPi * hz * (double(superblock) * group) / rate, 2 * kPi);
      for (int i = 0; i < group; ++i) input[ch][size_t(i)] -= float(amp * std::cos(start + 2 * kPi * hz * i / rate + play));
    };
    for (const peak& pk : peaks) {
      bool taken = false;
      for (tone& t : found) {
        if (t.offset == pk.k && t.ch != pk.ch && !t.both) {
          t.both = true;
          take_out(pk.ch, t);
        }
        taken |= std::abs(t.offset - pk.k) < 3;
      }
      if (taken || int(found.size()) >= most) continue;
      int level = 0;
      for (int e = 0; e <= kMaxLevel; ++e)
        if (std::fabs(std::log(kToneGain * level_amplitude(e) / pk.amp)) <
            std::fabs(std::log(kToneGain * level_amplitude(level) / pk.amp)))
          level = e;
      const int r = pk.k & 15;
      const double turns = pk.phase / (2 * kPi) + 0.25 + (2 * r + 1) / 32.0 + (2 * r + 1) * double(superblock & 3) / 4.0;
      const int phase = int(std::lround(8 * (turns - std::floor(turns)))) & 7;
      found.push_back({pk.ch, pk.k, level, phase, false});
      take_out(pk.ch, found.back());
    }
    std::sort(found.begin(), found.end(), [](const tone& a, const tone& b) { return a.offset < b.offset; });
    return found;
  }

  // The tones sub-packet: each tone's place as the step from the one before, its
  // channel, its level and phase, then the end.
  std::vector<uint8_t> put_tones(const std::vector<tone>& tones) {
    std::vector<uint8_t> bytes;
    if (tones.empty()) return bytes;
    bytes.assign(tones.size() * 12 + 4, 0);
    bit_writer w(bytes.data(), int(bytes.size()) * 8);
    int offset = 1;
    for (const tone& t : tones) {
      put_place(&w, t.offset - offset + 2);
      if (cfg.channels > 1) w.put(uint32_t(t.ch), 1), w.put(t.both ? 1 : 0, 1);
      w.escape(kToneLevelEscape, uint32_t(t.level));
      w.put(uint32_t(t.phase), 3);
      if (t.both) w.put(kSameLevel), w.put(kSamePhase);
      offset = t.offset + 1;
    }
    w.put(kToneEnd);
    bytes.resize(size_t(w.bytes()));
    return bytes;
  }

  // Lays out one packet; false when the side information alone would not fit.
  // The low bands' sub-packet ends at the last band its bits code whole, so the
  // decoder fills the next ones with noise at their level (raised where its noise
  // is quieter) all through the superblock, rather than coding one band for part
  // of it; the bits left go to the upper bands.
  bool pack(uint8_t* out, bool offsets, const std::vector<uint8_t>& tone_packet) {
    const int size = int(cfg.packet_bytes);
    const bool escapes = size >= 256;
    std::memset(out, 0, size_t(size));
    std::vector<uint8_t> scratch[4];
    for (auto& s : scratch) s.assign(size_t(size) + 8, 0);
    std::vector<uint8_t> trial(size_t(kBands) * kSlots * 2 + 64);
    auto header = [](int n) { return n > 255 ? 3 : 2; };
    int len[4] = {};
    const bool upper = bands > 8;
    const int low_end = std::min(8, bands);
    int used = 0, room11 = 0, ends[kBands] = {};
    auto side = [&](int noise_from) {
      fit_levels(offsets, escapes, noise_from);
      for (int i = 0; i < 2; ++i) std::fill(scratch[i].begin(), scratch[i].end(), 0);
      bit_writer w9(scratch[0].data(), size * 8);
      for (int r = 1; r < rows_sent; ++r)
        for (int ch = 0; ch < cfg.channels; ++ch) put_row(&w9, rows[ch][r]);
      len[0] = w9.bytes();
      bit_writer w10(scratch[1].data(), size * 8);
      put_first_rows(&w10, offsets);
      len[1] = w10.bytes();
      used = 5 + header(len[0]) + len[0] + header(len[1]) + len[1] + (tone_packet.empty() ? 0 : 2 + int(tone_packet.size()));
      room11 = size - used - 3 - (upper ? 3 : 0);
      std::fill(trial.begin(), trial.end(), 0);
      bit_writer t(trial.data(), int(trial.size()) * 8);
      t.put(4, 13);
      put_bands(&t, 0, low_end, ends);
    };
    side(bands);
    if (room11 < 8) return false;
    int whole = low_end - 1;
    while (whole >= 0 && ends[whole] > room11 * 8) --whole;
    int limit = room11 * 8;
    noise_low = low_end;
    // Bands 0 and 1 have no noise of their own: they are coded for as long as the bits last.
    if (whole >= 1 && whole < low_end - 1) {
      side(whole + 1);
      if (room11 < 8) return false;
      while (whole >= 1 && ends[whole] > room11 * 8) --whole;
      if (whole >= 1) limit = std::min(room11 * 8, (ends[whole] + 7) / 8 * 8), noise_low = whole + 1;
    }
    noise_high = bands;
    // The tones may have what the whole low bands leave, and a third of the upper bands'
    // bits; two at least, so that a steady one goes on from superblock to superblock.
    tone_bits = whole >= 1 ? std::max(128, room11 * 8 - ends[whole]) : 0;
    bit_writer w11(scratch[2].data(), limit);
    if (w11.room(32)) w11.put(4, 13);  // any figure above 3: the methods come from the table
    put_bands(&w11, 0, low_end);
    len[2] = std::max(4, w11.bytes());
    used += header(len[2]) + len[2];
    if (upper) {
      const int room12 = size - used - 3;
      if (room12 > 0) {
        if (whole >= 1) tone_bits += room12 * 8 / 3;
        bit_writer w12(scratch[3].data(), room12 * 8);
        int ends12[kBands] = {};
        put_bands(&w12, 8, bands, ends12);
        for (int sb = 8; sb < bands; ++sb)
          if (ends12[sb] >= room12 * 8 - 8) {
            noise_high = sb;
            break;
          }
        len[3] = w12.bytes();
        if (len[3]) used += header(len[3]) + len[3];
      }
    }
    // The superblock: type 2 with a 16-bit size, the checksum, the sub-packets.
    out[0] = 0x82;
    bytes_put_u16be(out + 1, uint16_t(used - 3));
    int at = 5;
    for (int i = 0; i < 4; ++i) {
      if (!len[i]) continue;
      const uint8_t type = uint8_t(9 + i);
      if (len[i] > 255) {
        out[at++] = uint8_t(type | 0x80);
        bytes_put_u16be(out + at, uint16_t(len[i]));
        at += 2;
      } else {
        out[at++] = type;
        out[at++] = uint8_t(len[i]);
      }
      std::memcpy(out + at, scratch[i].data(), size_t(len[i]));
      at += len[i];
    }
    if (!tone_packet.empty()) {
      out[at++] = uint8_t(21 + sub_sampling);  // tones of the longest duration
      out[at++] = uint8_t(tone_packet.size());
      std::memcpy(out + at, tone_packet.data(), tone_packet.size());
    }
    // 257 * first + 2 * second less the sum of every byte is zero.
    uint32_t sum = 0;
    for (int i = 0; i < size; ++i) sum += out[i];
    out[3] = uint8_t(sum >> 8);
    out[4] = uint8_t(sum);
    return true;
  }
};

qdm2_encoder::qdm2_encoder(const qdm2_config& c) : s_(std::make_unique<state>(c)) {}
qdm2_encoder::~qdm2_encoder() = default;
const qdm2_config& qdm2_encoder::config() const { return s_->cfg; }

void qdm2_encoder::encode(const int16_t* frames, uint8_t* out) {
  state& s = *s_;
  const int chs = s.cfg.channels, group = int(s.cfg.group_size);
  std::vector<float> input[2];
  std::vector<float> history[2] = {s.history[0], s.history[1]};
  for (int ch = 0; ch < chs; ++ch) {
    input[ch].resize(size_t(group));
    for (int i = 0; i < group; ++i) input[ch][size_t(i)] = frames[i * chs + ch];
    s.analyse(input[ch].data(), ch);
  }
  // A first layout finds the bands the bits do not reach; their tones are then
  // taken out and the bands measured again.
  std::vector<uint8_t> tones;
  bool offsets = s.pack(out, true, tones);
  if (!offsets) s.pack(out, false, tones);
  tones = s.put_tones(s.find_tones(input));
  if (!tones.empty()) {
    for (int ch = 0; ch < chs; ++ch) {
      s.history[ch] = history[ch];
      s.analyse(input[ch].data(), ch);
    }
    if (!(offsets && s.pack(out, true, tones)) && !s.pack(out, false, tones)) {
      tones.clear();
      if (!s.pack(out, true, tones)) s.pack(out, false, tones);
    }
  }
  ++s.superblock;
}
