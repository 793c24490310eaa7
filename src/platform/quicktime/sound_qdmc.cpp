// QDesign Music encoder. A frame is 32 subframes; the decoder builds each
// subframe's spectrum (a tone or a noise component puts a value in one bin and
// its negation in the next, which makes a sine-windowed sinusoid of twice the
// subframe's length) and overlaps the subframes by half.
//
// Tones here are all of one length (15 subframes, slots every 8): each slot's
// segment of what is left of the sound is searched for spectral peaks, and each
// peak in turn is fitted by least squares to the waveform the decoder makes of a
// tone at that frequency (its two phases), quantised, and taken away. The noise
// bands' levels then follow what is left, two subframes a level.
#include "platform/quicktime/sound_qdmc.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/tx.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/bytes.h"
#include "platform/quicktime/sound_qdesign.h"
#include "platform/toolbox/mactypes.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr OSType kQdmc = FOUR_CC("QDMC");

// Variable-length codes as {length, code}, the code's first bit its lowest.
struct vlc {
  uint8_t len;
  uint32_t code;
};

// Noise values by value (0: none, sent escaped).
constexpr vlc kNoiseValue[36] = {
    {2, 0x000}, {3, 0x001}, {2, 0x003},  {3, 0x005},  {3, 0x006}, {5, 0x012}, {5, 0x00A},  {6, 0x022}, {7, 0x01A},
    {7, 0x002}, {9, 0x0FA}, {7, 0x03A},  {10, 0x35A}, {9, 0x1C2}, {11, 0x07A}, {9, 0x1FA}, {0, 0},     {9, 0x17A},
    {0, 0},     {9, 0x0DA}, {0, 0},      {9, 0x142},  {0, 0},     {9, 0x0C2}, {0, 0},      {9, 0x042}, {0, 0},
    {9, 0x1DA}, {0, 0},     {9, 0x05A},  {0, 0},      {10, 0x15A}, {0, 0},    {10, 0x27A}, {0, 0},     {12, 0x47A}};
constexpr vlc kNoiseEscape = {12, 0xC7A};

// Tone amplitudes by value.
constexpr vlc kAmplitude[27] = {
    {7, 0x6},  {8, 0xC2},  {9, 0x142}, {10, 0x242}, {10, 0x246}, {10, 0xC6}, {10, 0x46}, {10, 0x42}, {9, 0x146},
    {8, 0xA2}, {7, 0x62},  {6, 0x26},  {5, 0x16},   {4, 0xE},    {3, 0x5},   {3, 0x4},   {2, 0x3},   {3, 0x0},
    {3, 0x1},  {4, 0xA},   {5, 0x12},  {7, 0x2},    {8, 0x22},   {9, 0x1C6}, {11, 0x2C6}, {12, 0x6C6}, {13, 0xEC6}};
constexpr vlc kAmplitudeEscape = {13, 0x1EC6};

// Frequency steps by their range index (the step's range below).
constexpr vlc kFreqStep[46] = {
    {2, 0x1},     {4, 0x0},     {4, 0x3},     {5, 0xC},     {4, 0xA},     {4, 0x7},      {5, 0x18},    {5, 0x12},
    {4, 0xE},     {5, 0x4},     {5, 0x16},    {5, 0xF},     {5, 0x1C},    {6, 0x8},      {6, 0x22},    {6, 0x26},
    {6, 0x2},     {6, 0x3B},    {7, 0x34},    {7, 0x74},    {6, 0x1F},    {7, 0x14},     {6, 0x2B},    {6, 0x1B},
    {6, 0x3F},    {7, 0x28},    {7, 0x54},    {7, 0x6},     {7, 0x4B},    {7, 0xB},      {8, 0x68},    {9, 0xE8},
    {9, 0x46},    {8, 0xC6},    {9, 0x1E8},   {11, 0x146},  {11, 0x346},  {12, 0x546},   {12, 0x746},  {13, 0x1D46},
    {12, 0xF46},  {14, 0xD46},  {15, 0x6D46}, {18, 0xAD46}, {16, 0x2D46}, {17, 0x1AD46}};
constexpr vlc kFreqEscape = {18, 0x2AD46};

// Noise segment lengths: one, three, five and fifteen level steps (the five and
// fifteen carry a low part of 1 and 2 bits).
constexpr vlc kSegment1 = {1, 0x0}, kSegment3 = {4, 0x3}, kSegment5 = {4, 0xF}, kSegment15 = {10, 0x10B};

// Range index r covers 2^(r/4) values from the sum of the ranges below it.
uint32_t range_start(int r) {
  uint32_t s = 0;
  for (int i = 0; i < r; ++i) s += 1u << (i >> 2);
  return s;
}
constexpr int kRanges = 65;

// Amplitude by index: 19/16 or 431/256 times a power of two, every step 3 dB.
double amplitude_of(int a) {
  if (a < 0 || a > 45) return 0;
  return std::ldexp(a & 1 ? 431.0 / 256.0 : 19.0 / 16.0, a >> 1);
}
int nearest_amplitude(double v, int lo) {
  if (v <= 0) return -1;
  int a = int(std::lround(2 * std::log2(v / amplitude_of(0))));
  a = std::clamp(a, lo, 45);
  for (int d : {-1, 1}) {
    const int b = a + d;
    if (b >= lo && b <= 45 && std::abs(std::log(amplitude_of(b) / v)) < std::abs(std::log(amplitude_of(a) / v))) a = b;
  }
  return a;
}

// The noise bands' edges (bins of a 256-bin subframe) by band layout.
constexpr uint16_t kNodes[5][21] = {
    {0, 1, 2, 4, 6, 8, 12, 16, 24, 32, 48, 56, 64, 80, 96, 120, 144, 176, 208, 240, 256},
    {0, 2, 4, 8, 16, 24, 32, 48, 56, 64, 80, 104, 128, 160, 208, 256},
    {0, 2, 4, 8, 16, 32, 48, 64, 80, 112, 160, 208, 256},
    {0, 4, 8, 16, 32, 48, 64, 96, 144, 208, 256},
    {0, 4, 16, 32, 64, 256}};
constexpr int kBands[5] = {19, 14, 11, 9, 4};

int bits_for(uint32_t v) {
  int n = 1;
  while (n < 32 && (v >> n)) ++n;
  return n;
}

struct bit_writer {
  std::vector<uint8_t>* buf;
  size_t at;  // bits written
  size_t end;
  bool put(int n, uint32_t v) {
    if (at + size_t(n) > end) return false;
    for (int i = 0; i < n; ++i, ++at)
      if ((v >> i) & 1) (*buf)[at >> 3] |= uint8_t(1u << (at & 7));
    return true;
  }
  bool put(const vlc& c) { return put(c.len, c.code); }
};

// The bits a value costs (and writes, when `w` is given): its code, or the
// escape, the value's length less one in 3 bits and the value.
template <size_t N>
int code_or_escape(bit_writer* w, const vlc (&table)[N], const vlc& escape, uint32_t v) {
  if (v < N && table[v].len) {
    if (w) w->put(table[v]);
    return table[v].len;
  }
  const int n = bits_for(v);
  if (w) w->put(escape), w->put(3, uint32_t(n - 1)), w->put(n, v);
  return escape.len + 3 + n;
}

int noise_value(bit_writer* w, uint32_t v) { return code_or_escape(w, kNoiseValue, kNoiseEscape, v); }
uint32_t noise_step(int d) { return d > 0 ? uint32_t(2 * d - 1) : uint32_t(-2 * d); }

int freq_step(bit_writer* w, uint32_t v) {
  int r = 0;
  while (r + 1 < kRanges && range_start(r + 1) <= v) ++r;
  const int low = r >> 2;
  const int n = code_or_escape(w, kFreqStep, kFreqEscape, uint32_t(r));
  if (w) w->put(low, v - range_start(r));
  return n + low;
}

int amplitude_code(bit_writer* w, int a) { return code_or_escape(w, kAmplitude, kAmplitudeEscape, uint32_t(a)); }

// The tone group used: group 1, 15 subframes long, four slots a frame, its
// frequency in eighths of a bin.
constexpr int kGroup = 1, kGroupBits = 4 - kGroup;
constexpr int kSlotStep = 1 << kGroupBits;          // subframes between slots
constexpr int kToneSpan = (2 << kGroupBits) - 1;   // subframes a tone covers
constexpr int kGroups = 5;

// Stereo: a tone in both channels at one frequency is sent once, the quieter
// channel's amplitude and phase as differences from the louder's.
constexpr vlc kAmplitudeDiff[8] = {{2, 0x0}, {1, 0x1}, {3, 0x2}, {4, 0x6}, {5, 0xE}, {6, 0x1E}, {7, 0x3E}, {8, 0x7E}};
constexpr vlc kAmplitudeDiffEscape = {8, 0xFE};
constexpr vlc kPhaseDiff[8] = {{2, 0x2}, {2, 0x0}, {4, 0x1}, {4, 0xD}, {6, 0x15}, {5, 0x5}, {4, 0x9}, {2, 0x3}};

// A steady tone's slots, each fitted in turn, still come out about 0.7 dB loud
// where they overlap (measured through the decoder on steady chords).
constexpr double kToneGain = 0.92;

struct tone {
  int slot;
  int freq;  // in 1/2^kGroupBits of a bin, from 1
  int ch;    // the louder channel's, when in both
  int amp;
  int phase;
  int amp2 = -1;  // the other channel's, when in both
  int phase2 = 0;
};

int amplitude_diff(bit_writer* w, int d) {
  return code_or_escape(w, kAmplitudeDiff, kAmplitudeDiffEscape, uint32_t(d));
}

// The bits of one tone after the step to its frequency.
int tone_body(bit_writer* w, const tone& t, bool stereo) {
  int bits = 3;
  if (stereo) {
    if (w) w->put(2, uint32_t(t.amp2 >= 0 ? 2 + t.ch : t.ch));
    bits += 2;
  }
  bits += amplitude_code(w, t.amp);
  if (w) w->put(3, uint32_t(t.phase));
  if (stereo && t.amp2 >= 0) {
    bits += amplitude_diff(w, t.amp - t.amp2);
    const vlc& p = kPhaseDiff[(t.phase - t.phase2) & 7];
    if (w) w->put(p);
    bits += p.len;
  }
  return bits;
}

// How finely the noise levels follow the frame: segments of 1, 3, 5 or 15 level
// steps, and the bits a band is expected to cost with them.
struct noise_mode {
  int len;
  vlc code;
  int low_bits, low;  // the length's low part
  int band_bits;
};
constexpr noise_mode kNoiseModes[4] = {
    {1, kSegment1, 0, 0, 82}, {3, kSegment3, 0, 0, 57}, {5, kSegment5, 1, 0, 46}, {15, kSegment15, 2, 2, 37}};
constexpr int kUnusedBandBits = 16;

// The bits the end of an empty tone list costs in group g.
int group_end_bits(int frame_bits, int g) {
  const uint32_t size = 1u << (frame_bits - g - 1), slots = 2u << g;
  return freq_step(nullptr, slots * (size - 2));
}

// The band layout the decoder takes from the bit rate, rate and channels.
int layout_of(const qdmc_config& c) {
  int x = c.rate_hz >= 32000 ? 28000 : c.rate_hz >= 16000 ? 20000 : 16000;
  if (c.channels == 2) x = 3 * x / 2;
  const long pick = std::min(6L, std::lrint(std::floor(double(c.bit_rate) * 3.0 / double(x) + 0.5)));
  static constexpr int kLayoutByRate[7] = {4, 3, 2, 1, 0, 0, 0};
  return kLayoutByRate[pick];
}

double triangle(const uint16_t* nodes, int b, int k) {
  const int n0 = nodes[b], n1 = nodes[b + 1], n2 = nodes[b + 2];
  if (k >= n0 && k < n1) return double(k - n0) / double(n1 - n0);
  if (k >= n1 && k < n2) return double(n2 - k) / double(n2 - n1);
  return 0;
}

}  // namespace

qdmc_config qdmc_config_for(int channels, uint32_t rate_hz, uint32_t bit_rate) {
  qdmc_config c;
  c.channels = channels;
  c.rate_hz = rate_hz;
  c.bit_rate = bit_rate;
  c.frame = rate_hz < 16000 ? 2048 : rate_hz < 32000 ? 4096 : 8192;
  c.packet_bytes = rate_hz ? (uint32_t(c.frame * bit_rate) / rate_hz / 8) & ~1u : 0;
  return c;
}

std::vector<uint8_t> qdmc_settings_atoms(const qdmc_config& c) {
  return qdesign_container(kQdmc, {uint32_t(c.channels), c.rate_hz, c.bit_rate, c.frame, c.frame / 32, c.packet_bytes});
}

bool qdmc_config_usable(const qdmc_config& c) {
  if ((c.channels != 1 && c.channels != 2) || c.rate_hz < 4000 || c.rate_hz > 48000) return false;
  if (c.frame != qdmc_config_for(c.channels, c.rate_hz, c.bit_rate).frame || c.packet_bytes > 65536) return false;
  // Room for the label, every band's noise as silence and the ends of the tone lists.
  const int frame_bits = c.frame == 8192 ? 13 : c.frame == 4096 ? 12 : 11;
  int bits = 48 + kBands[layout_of(c)] * c.channels * kUnusedBandBits;
  for (int g = 0; g < kGroups; ++g) bits += group_end_bits(frame_bits, g);
  return c.packet_bytes * 8 >= uint32_t(bits);
}

bool qdmc_config_of_settings(const uint8_t* p, size_t n, qdmc_config* out) {
  bool named = false;
  for (size_t at = 0; p && n - at >= 8;) {
    const uint32_t size = bytes_get_u32be(p + at), type = bytes_get_u32be(p + at + 4);
    if (size < 8 || size > n - at || type == 0) break;
    if (type == FOUR_CC("frma") && size >= 12) named = bytes_get_u32be(p + at + 8) == kQdmc;
    if (type == FOUR_CC("QDCA") && size >= kQdcaAtomBytes && named) {
      const qdesign_qdca q = qdesign_qdca_read(p + at);
      qdmc_config c;
      c.channels = int(q.channels);
      c.rate_hz = q.rate;
      c.bit_rate = q.bit_rate;
      c.frame = q.frame;
      c.packet_bytes = q.packet_bytes;
      if (!qdmc_config_usable(c)) return false;
      *out = c;
      return true;
    }
    at += size;
  }
  return false;
}

struct qdmc_encoder::state {
  qdmc_config cfg;
  int ch = 1, frame = 0, sub = 0, frame_bits = 0;
  int layout = 0, bands = 0;
  int64_t taken = 0;     // frames taken in
  int64_t next = 0;      // the next frame to finish
  int64_t base = 0;      // the sample the residual starts at
  std::vector<float> res[2];    // the sound less the tones so far
  // The sound less the tones as fitted, before quantisation: what the noise is
  // to stand for (the quantisation's error is the tones' own).
  std::vector<float> clean[2];
  std::vector<float> window;  // sin(pi t / 2S), t < 2S
  std::vector<float> sine4;   // sin(2 pi m / 4S), m < 4S
  std::vector<float> slot_window;
  // The fit weighs a slot's second half down to nothing: the next slot takes
  // it up, and a tone fitted to all of its span alone came out too loud where
  // the two overlap.
  std::vector<float> fit_weight;
  double tone_cost = 16;      // bits a tone, as the last frames spent them
  AVTXContext* tx_slot = nullptr;
  av_tx_fn fft_slot = nullptr;
  AVTXContext* tx_sub = nullptr;
  av_tx_fn fft_sub = nullptr;
  // The transforms' buffers, aligned as their vector code wants.
  AVComplexFloat* tin = nullptr;
  AVComplexFloat* tout = nullptr;

  int slot_len() const { return (2 << kGroupBits) * sub; }

  // Each channel's bands: the first level, then each segment's end level as a
  // step from the one before (the decoder draws the levels between).
  void write_noise(bit_writer* w, const std::vector<int>& level, int used, const noise_mode& nm) const {
    for (int c = 0; c < ch; ++c)
      for (int b = 0; b < bands; ++b) {
        const int* lv = &level[size_t((c * bands + b) * 16)];
        int last = b < used ? lv[0] : 0;
        noise_value(w, noise_step(last));
        const noise_mode& m = b < used ? nm : kNoiseModes[3];
        for (int j = 0; j < 15; j += m.len) {
          double e = 0;
          for (int l = j + 1; l <= j + m.len && b < used; ++l)
            e += lv[l] > 0 ? amplitude_of(lv[l] - 1) * amplitude_of(lv[l] - 1) : 0;
          const int v = e > 0 ? nearest_amplitude(std::sqrt(e / m.len), 1) + 1 : 0;
          w->put(m.code);
          w->put(m.low_bits, uint32_t(m.low));
          noise_value(w, noise_step(v - last));
          last = v;
        }
      }
  }
  int lookahead() const { return kSlotStep * sub + sub; }

  ~state() {
    av_tx_uninit(&tx_slot);
    av_tx_uninit(&tx_sub);
    av_free(tin);
    av_free(tout);
  }

  // The decoder's waveform of a tone of level 1 at `freq` and phase code `phase`
  // over its span, added times `gain` to `out` (slot_len() + sub samples).
  void synth(int freq, int phase, double gain, float* out) const {
    const int pos = freq >> kGroupBits, n4 = 4 * sub;
    for (int j = 0; j < kToneSpan; ++j) {
      const double env = std::sin(kPi * (j + 1) / double(2 << kGroupBits)) * 2.0 * gain;
      const int p = (64 * phase - 128 * (2 * pos + 1) + (j + 1) * (2 * freq + 1) * (1 << (7 - kGroupBits))) & 511;
      const double th = 2 * kPi * p / 512.0, st = std::sin(th) * env, ct = std::cos(th) * env;
      float* o = out + size_t(j) * size_t(sub);
      const int step = 2 * pos + 1;
      int m = 0;
      for (int t = 0; t < 2 * sub; ++t) {
        const float sp = sine4[size_t(m)], cp = sine4[size_t((m + sub) % n4)];
        o[t] += float((st * cp + ct * sp) * window[size_t(t)]);
        m += step;
        if (m >= n4) m %= n4;
      }
    }
  }
};

qdmc_encoder::qdmc_encoder(const qdmc_config& config) : s_(std::make_unique<state>()) {
  state& s = *s_;
  s.cfg = config;
  s.ch = config.channels;
  s.frame = int(config.frame);
  s.sub = s.frame / 32;
  s.frame_bits = s.frame == 8192 ? 13 : s.frame == 4096 ? 12 : 11;
  s.layout = layout_of(config);
  s.bands = kBands[s.layout];
  s.window.resize(size_t(2 * s.sub));
  for (int t = 0; t < 2 * s.sub; ++t) s.window[size_t(t)] = float(std::sin(kPi * t / (2.0 * s.sub)));
  s.sine4.resize(size_t(4 * s.sub));
  for (int m = 0; m < 4 * s.sub; ++m) s.sine4[size_t(m)] = float(std::sin(2 * kPi * m / (4.0 * s.sub)));
  const int L = s.slot_len();
  s.slot_window.resize(size_t(L));
  for (int t = 0; t < L; ++t) s.slot_window[size_t(t)] = float(std::sin(kPi * (t + 0.5) / L));
  s.fit_weight.resize(size_t(L));
  for (int t = 0; t < L; ++t) {
    const double c = std::cos(kPi * (t - L / 2) / L);
    s.fit_weight[size_t(t)] = t < L / 2 ? 1.0f : float(c * c);
  }
  float scale = 1.0f;
  av_tx_init(&s.tx_slot, &s.fft_slot, AV_TX_FLOAT_FFT, 0, 2 * L, &scale, 0);
  av_tx_init(&s.tx_sub, &s.fft_sub, AV_TX_FLOAT_FFT, 0, 2 * s.sub, &scale, 0);
  s.tin = static_cast<AVComplexFloat*>(av_malloc(sizeof(AVComplexFloat) * size_t(2 * L)));
  s.tout = static_cast<AVComplexFloat*>(av_malloc(sizeof(AVComplexFloat) * size_t(2 * L)));
}

qdmc_encoder::~qdmc_encoder() = default;

const qdmc_config& qdmc_encoder::config() const { return s_->cfg; }

size_t qdmc_encoder::encode(const int16_t* samples, size_t frames, std::vector<uint8_t>* out) {
  state& s = *s_;
  for (int c = 0; c < s.ch; ++c) {
    std::vector<float>& r = s.res[c];
    const size_t at = r.size();
    r.resize(at + frames);
    for (size_t i = 0; i < frames; ++i) r[at + i] = float(samples[i * size_t(s.ch) + size_t(c)]);
    s.clean[c].insert(s.clean[c].end(), r.begin() + long(at), r.end());
  }
  s.taken += int64_t(frames);
  size_t made = 0;
  while ((s.next + 1) * s.frame + s.lookahead() <= s.taken) {
    encode_frame(out);
    ++made;
  }
  return made;
}

size_t qdmc_encoder::finish(std::vector<uint8_t>* out) {
  state& s = *s_;
  const int64_t frames = (s.taken + s.frame - 1) / s.frame;
  const int64_t end = frames * s.frame + s.lookahead();
  for (int c = 0; c < s.ch; ++c) {
    s.res[c].resize(size_t(end - s.base), 0.0f);
    s.clean[c].resize(size_t(end - s.base), 0.0f);
  }
  size_t made = 0;
  while (s.next < frames) {
    encode_frame(out);
    ++made;
  }
  return made;
}


void qdmc_encoder::encode_frame(std::vector<uint8_t>* out) {
  state& s = *s_;
  const int S = s.sub, L = s.slot_len(), slots = 32 / kSlotStep;
  const size_t off = size_t(s.next * s.frame - s.base);
  const int total_bits = int(s.cfg.packet_bytes - 6) * 8;
  const uint16_t* nodes = kNodes[s.layout];
  int used = 0;
  while (used < s.bands && nodes[used] <= S - 1) ++used;

  int ends = 0;
  for (int g = 0; g < kGroups; ++g)
    if (g != kGroup) ends += group_end_bits(s.frame_bits, g);
  const int tone_end_bits = group_end_bits(s.frame_bits, kGroup) + 16;
  int mode = 0;
  auto noise_estimate = [&](int m) {
    return s.ch * (used * kNoiseModes[m].band_bits + (s.bands - used) * kUnusedBandBits);
  };
  while (mode < 3 && noise_estimate(mode) > total_bits * 2 / 5) ++mode;
  const int budget = total_bits - noise_estimate(mode) - ends - tone_end_bits;
  const int per_slot = std::clamp(int(budget / s.tone_cost) / slots, 0, 400);

  // Tones, slot by slot, each fitted to what the ones before left.
  std::vector<tone> tones;
  std::vector<float> u0(static_cast<size_t>(L)), u2(static_cast<size_t>(L));
  std::vector<double> pw(static_cast<size_t>(L + 1));
  struct peak {
    double power;
    int ch, freq;
  };
  const int top_freq = ((S - 1) << kGroupBits) - 1;
  for (int q = 0; q < slots && per_slot > 0; ++q) {
    const size_t at = off + size_t(q * kSlotStep * S);
    std::vector<peak> peaks;
    for (int c = 0; c < s.ch; ++c) {
      const float* r = s.res[c].data() + at;
      for (int t = 0; t < 2 * L; ++t)
        s.tin[size_t(t)] = {t < L ? r[t] * s.slot_window[size_t(t)] : 0.0f, 0.0f};
      s.fft_slot(s.tx_slot, s.tout, s.tin, sizeof(AVComplexFloat));
      std::vector<double> sum(size_t(L + 2), 0.0);
      for (int b = 0; b <= L; ++b) {
        pw[size_t(b)] = double(s.tout[size_t(b)].re) * s.tout[size_t(b)].re + double(s.tout[size_t(b)].im) * s.tout[size_t(b)].im;
        sum[size_t(b + 1)] = sum[size_t(b)] + pw[size_t(b)];
      }
      auto range = [&](int a, int b) {
        a = std::clamp(a, 0, L + 1), b = std::clamp(b, 0, L + 1);
        return b > a ? sum[size_t(b)] - sum[size_t(a)] : 0.0;
      };
      for (int b = 2; b < L - 1; ++b) {
        if (pw[size_t(b)] < pw[size_t(b - 1)] || pw[size_t(b)] <= pw[size_t(b + 1)]) continue;
        const double around = range(b - 32, b - 4) + range(b + 5, b + 33);
        const int n = std::max(1, std::min(b - 4, 28) + std::min(L - b - 4, 28));
        if (pw[size_t(b)] <= 4.0 * around / n || pw[size_t(b)] < 1.0) continue;
        const int f = b & 1 ? (b - 1) / 2 : pw[size_t(b + 1)] > pw[size_t(b - 1)] ? b / 2 : b / 2 - 1;
        if (f >= 1 && f <= top_freq) peaks.push_back({pw[size_t(b)], c, f});
      }
    }
    std::sort(peaks.begin(), peaks.end(), [](const peak& a, const peak& b) { return a.power > b.power; });
    if (int(peaks.size()) > per_slot) peaks.resize(size_t(per_slot));
    const size_t first = tones.size();
    for (const peak& pk : peaks) {
      int f = pk.freq;
      // A channel has one tone at a frequency: another peak there moves by a step.
      auto taken = [&](int fr) {
        for (size_t i = first; i < tones.size(); ++i)
          if (tones[i].freq == fr && tones[i].ch == pk.ch) return true;
        return false;
      };
      if (taken(f)) f = !taken(f + 1) && f + 1 <= top_freq ? f + 1 : !taken(f - 1) && f > 1 ? f - 1 : -1;
      if (f < 0) continue;
      std::fill(u0.begin(), u0.end(), 0.0f);
      std::fill(u2.begin(), u2.end(), 0.0f);
      s.synth(f, 0, 1.0, u0.data());
      s.synth(f, 2, 1.0, u2.data());
      float* r = s.res[pk.ch].data() + at;
      double g00 = 0, g22 = 0, g02 = 0, c0 = 0, c2 = 0;
      for (int t = 0; t < L; ++t) {
        const double v = s.fit_weight[size_t(t)], a0 = v * u0[size_t(t)], a2 = v * u2[size_t(t)];
        g00 += a0 * u0[size_t(t)];
        g22 += a2 * u2[size_t(t)];
        g02 += a0 * u2[size_t(t)];
        c0 += a0 * r[t];
        c2 += a2 * r[t];
      }
      const double det = g00 * g22 - g02 * g02;
      if (det <= 1e-9 * g00 * g22) continue;
      const double x = (c0 * g22 - c2 * g02) / det, y = (c2 * g00 - c0 * g02) / det;
      const double level = std::hypot(x, y) * kToneGain;
      if (level < amplitude_of(0) * 0.7) continue;
      const int a = nearest_amplitude(level, 0);
      const int p = int(std::lround(std::atan2(y, x) / (kPi / 4))) & 7;
      const double cp = std::cos(kPi * p / 4) * amplitude_of(a), sp = std::sin(kPi * p / 4) * amplitude_of(a);
      float* cl = s.clean[pk.ch].data() + at;
      for (int t = 0; t < L; ++t) {
        r[t] -= float(cp * u0[size_t(t)] + sp * u2[size_t(t)]);
        cl[t] -= float(x * u0[size_t(t)] + y * u2[size_t(t)]);
      }
      tones.push_back({q, f, pk.ch, a, p});
    }
  }

  // Noise levels from what is left, two subframes a level.
  std::vector<int> level(size_t(s.ch * s.bands * 16), 0);
  {
    std::vector<double> tri(size_t(used * S));
    std::vector<double> tri_sum(size_t(used), 0.0);
    for (int b = 0; b < used; ++b)
      for (int k = 0; k < S; ++k) {
        tri[size_t(b * S + k)] = k >= 2 && k <= S - 2 ? triangle(nodes, b, k) : 0.0;
        tri_sum[size_t(b)] += tri[size_t(b * S + k)];
      }
    std::vector<double> power(static_cast<size_t>(S));
    for (int c = 0; c < s.ch; ++c)
      for (int l = 0; l < 16; ++l) {
        std::vector<double> band(size_t(used), 0.0);
        for (int n = 2 * l; n < 2 * l + 2; ++n) {
          const float* r = s.clean[c].data() + off + size_t(n * S);
          for (int t = 0; t < 2 * S; ++t) s.tin[size_t(t)] = {r[t] * s.window[size_t(t)], 0.0f};
          s.fft_sub(s.tx_sub, s.tout, s.tin, sizeof(AVComplexFloat));
          for (int k = 0; k < S; ++k)
            power[size_t(k)] = (double(s.tout[size_t(k)].re) * s.tout[size_t(k)].re +
                                double(s.tout[size_t(k)].im) * s.tout[size_t(k)].im) /
                               (double(S) * S);
          for (int b = 0; b < used; ++b) {
            double e = 0;
            for (int k = 0; k < S; ++k) e += tri[size_t(b * S + k)] * power[size_t(k)];
            band[size_t(b)] += tri_sum[size_t(b)] > 0 ? e / tri_sum[size_t(b)] / 2 : 0.0;
          }
        }
        for (int b = 0; b < used; ++b) {
          const double amp = 2 * std::sqrt(3 * band[size_t(b)]);
          const int a = amp < amplitude_of(1) * 0.7 ? -1 : nearest_amplitude(amp, 1);
          level[size_t((c * s.bands + b) * 16 + l)] = a + 1;
        }
      }
  }

  // The packet: label, check sum, noise, then the tone lists.
  const size_t start = out->size();
  out->resize(start + s.cfg.packet_bytes, 0);
  std::vector<uint8_t> pkt(s.cfg.packet_bytes, 0);
  pkt[0] = 'Q', pkt[1] = 'M', pkt[2] = 'C', pkt[3] = 1;
  bit_writer w{&pkt, 48, size_t(s.cfg.packet_bytes) * 8};
  const noise_mode& nm = kNoiseModes[mode];
  // Noise that leaves no room for the ends of the tone lists gives way to silence.
  const size_t least = size_t(ends + group_end_bits(s.frame_bits, kGroup));
  for (bool quiet : {false, true}) {
    w.at = 48;
    std::fill(pkt.begin() + 6, pkt.end(), uint8_t(0));
    if (quiet) std::fill(level.begin(), level.end(), 0);
    s.write_noise(&w, level, used, quiet ? kNoiseModes[3] : nm);
    if (w.at + least <= w.end) break;
  }

  // Tones in the order the list takes them; the weakest give way when they overrun.
  std::sort(tones.begin(), tones.end(), [](const tone& a, const tone& b) {
    return a.slot != b.slot ? a.slot < b.slot : a.freq != b.freq ? a.freq < b.freq : a.amp > b.amp;
  });
  {
    std::vector<tone> merged;
    for (const tone& t : tones) {
      tone* m = merged.empty() ? nullptr : &merged.back();
      if (m && m->slot == t.slot && m->freq == t.freq) {
        m->amp2 = t.amp;
        m->phase2 = t.phase;
      } else {
        merged.push_back(t);
      }
    }
    tones.swap(merged);
  }
  const uint32_t size = 1u << (s.frame_bits - kGroup - 1);
  auto list_bits = [&](const std::vector<tone>& list) {
    int bits = 0;
    uint32_t prev = 0;
    for (const tone& t : list) {
      const uint32_t a = uint32_t(t.slot) * (size - 2) + uint32_t(t.freq);
      bits += freq_step(nullptr, a - prev - 1) + tone_body(nullptr, t, s.ch > 1);
      prev = a;
    }
    return bits + freq_step(nullptr, uint32_t(slots) * (size - 2) + 1 - prev - 1);
  };
  const int room = int(w.end - w.at) - ends;
  int bits = list_bits(tones);
  while (bits > room && !tones.empty()) {
    std::vector<size_t> order(tones.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return tones[a].amp < tones[b].amp; });
    const size_t drop = std::max<size_t>(1, tones.size() / 20);
    std::vector<bool> gone(tones.size(), false);
    for (size_t i = 0; i < drop; ++i) gone[order[i]] = true;
    std::vector<tone> kept;
    for (size_t i = 0; i < tones.size(); ++i)
      if (!gone[i]) kept.push_back(tones[i]);
    tones.swap(kept);
    bits = list_bits(tones);
  }
  if (!tones.empty()) s.tone_cost = 0.7 * s.tone_cost + 0.3 * double(bits) / double(tones.size());
  for (int g = 0; g < kGroups; ++g) {
    const uint32_t gsize = 1u << (s.frame_bits - g - 1), gslots = 2u << g;
    uint32_t prev = 0;
    if (g == kGroup)
      for (const tone& t : tones) {
        const uint32_t a = uint32_t(t.slot) * (gsize - 2) + uint32_t(t.freq);
        freq_step(&w, a - prev - 1);
        tone_body(&w, t, s.ch > 1);
        prev = a;
      }
    freq_step(&w, gslots * (gsize - 2) + 1 - prev - 1);
  }
  uint32_t sum = 226;
  for (size_t i = 6; i < pkt.size(); ++i) sum += pkt[i];
  bytes_put_u16le(pkt.data() + 4, uint16_t(sum));
  std::memcpy(out->data() + start, pkt.data(), pkt.size());

  ++s.next;
  for (int c = 0; c < s.ch; ++c) {
    s.res[c].erase(s.res[c].begin(), s.res[c].begin() + s.frame);
    s.clean[c].erase(s.clean[c].begin(), s.clean[c].begin() + s.frame);
  }
  s.base += s.frame;
}
