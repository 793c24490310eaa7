/*
 * Every filter here pulls a block from its source, works out new bins in its own spectrum buffer
 * and returns that buffer, which the next call overwrites. Bin i stands for the frequency i * rate
 * / (2 * bins), and all conversions from hertz rest on this. The cutoff and notch filters keep
 * nothing between blocks. The noise filter carries a profile for each channel from call to call,
 * so its output depends on which blocks were requested before and in what order.
 */
#include "processing/audio/fft/band_filters.h"

#include <cmath>

namespace {
// The index of the first bin a frequency reaches, truncated; 0 below bin 1.
int64_t bin_index(int32_t bins, double freq, int32_t rate) {
  // With 512 bins at a rate of 8000, 1000 Hz gives 1024 * 1000 / 8000 = bin 128.
  double k = (2.0 * bins) * freq / rate;
  // Written as a negation so that a NaN gives 0 too, as negative frequencies do.
  if (!(k >= 1.0)) return 0;
  // The cap keeps a huge or infinite value from overflowing the integer conversion; it lies beyond
  // the last bin, so a low-pass then keeps the whole block.
  if (k > 2.0 * bins + 1) return 2 * int64_t(bins) + 1;
  return int64_t(k);
}
double magnitude_of(const audio_bin& b) { return std::sqrt(b.re * b.re + b.im * b.im); }
}  // namespace

// The error text comes from the derived configuration, which lets one body serve both cutoff
// filters.
int32_t cutoff_filter_config::write(std::ostream& s) const {
  return audio_config_write(s, write_text, cutoff);
}
int32_t cutoff_filter_config::read(std::istream& s) {
  return audio_config_read(s, read_text, cutoff);
}

template <typename Self, typename Config, bool keep_low>
const audio_bin* cutoff_filter<Self, Config, keep_low>::get_block(int32_t block, int32_t channel) {
  const audio_bin* blk = this->source->get_block(block, channel);
  const int32_t nb = this->source->bins(channel);
  const int64_t k = bin_index(nb, double(this->cfg.cutoff), this->source->rate(channel));
  for (int32_t i = 0; i < nb; ++i) {
    // For k = 128 the low-pass keeps bins 0 to 127 and the high-pass keeps 128 upwards, so no bin
    // is kept by both or lost by both.
    const bool low = i < k;
    this->spectrum[i] = low == keep_low ? blk[i] : audio_bin{0, 0};
  }
  return this->spectrum;
}

// The body of get_block is defined in this source file, so both versions must be instantiated here
// for other files to link against them.
template class cutoff_filter<lowbp_filter, lowbp_filter_config, true>;
template class cutoff_filter<highbp_filter, highbp_filter_config, false>;

lowbp_filter::lowbp_filter(freq_audio* src) : cutoff_filter(src) { start_up(); }
lowbp_filter::~lowbp_filter() { release(); }
highbp_filter::highbp_filter(freq_audio* src) : cutoff_filter(src) { start_up(); }
highbp_filter::~highbp_filter() { release(); }

int32_t notch_filter_config::write(std::ostream& s) const {
  return audio_config_write(s, "notch_filter::config::write: write error", frequency, width,
                            octaves, clear_bands, odd_only);
}
int32_t notch_filter_config::read(std::istream& s) {
  return audio_config_read(s, "notch_filter::config::read: read error", frequency, width,
                           octaves, clear_bands, odd_only);
}

notch_filter::notch_filter(freq_audio* src) : block_filter(src) { start_up(); }
notch_filter::~notch_filter() { release(); }

const audio_bin* notch_filter::get_block(int32_t block, int32_t channel) {
  const audio_bin* blk = source->get_block(block, channel);
  const int32_t nb = source->bins(channel);
  const int32_t r = source->rate(channel);
  // The whole block is copied first because the notches edit it in place; where two bands overlap,
  // the later one works on the result of the earlier.
  for (int32_t i = 0; i < nb; ++i) spectrum[i] = blk[i];
  const double h = double(cfg.width) * 0.5;
  const int32_t step = cfg.odd_only ? 2 : 1;
  // With octaves = 3 the multiples are 1, 3, 5, 7 when only odd ones count and 1, 2, 3, 4
  // otherwise: four notches either way.
  const int64_t last = cfg.odd_only ? 2 * int64_t(cfg.octaves) + 1 : int64_t(cfg.octaves) + 1;
  for (int64_t j = 1; j <= last; j += step) {
    const double lo = double(j) * cfg.frequency - h;
    const double hi = double(j) * cfg.frequency + h;
    // With 4096 bins at a rate of 8192 a bin is 1 Hz wide, so 60 Hz with width 3 spans 58.5 to
    // 61.5 and takes bins 58 to 61.
    double klo_d = (2.0 * nb) * lo / r;
    double khi_d = (2.0 * nb) * hi / r;
    // A band starting beyond the block gets klo = nb, which exceeds the largest khi, nb - 1, and
    // is skipped below.
    int64_t klo = klo_d <= 0 ? 0 : (klo_d > nb ? int64_t(nb) : int64_t(klo_d));
    int64_t khi = khi_d >= nb - 1 ? nb - 1 : (khi_d < -1 ? -1 : int64_t(khi_d));
    if (klo > khi) continue;
    if (cfg.clear_bands) {
      for (int64_t i = klo; i <= khi; ++i) spectrum[i] = {0, 0};
      continue;
    }
    // The neighbours sit just outside the band; at either end of the block the index is held
    // inside it and falls on the band's own edge bin.
    const int64_t a = klo - 1 < 0 ? 0 : klo - 1;
    const int64_t b = khi + 1 > nb - 1 ? nb - 1 : khi + 1;
    for (int64_t i = klo; i <= khi; ++i) {
      const float mA = float(magnitude_of(spectrum[a]));
      const float mB = float(magnitude_of(spectrum[b]));
      const float mI = float(magnitude_of(spectrum[i]));
      const double T = 0.5 * mA + mB;
      // A silent bin has no phase to keep: it takes the target as a real value.
      if (mI == 0.0f) {
        spectrum[i] = {T, 0};
        continue;
      }
      // Both parts are scaled by the same factor, which sets the magnitude to T and keeps the
      // phase.
      spectrum[i].re = T * spectrum[i].re / mI;
      spectrum[i].im = T * spectrum[i].im / mI;
    }
  }
  return spectrum;
}

int32_t colornoise_filter_config::write(std::ostream& s) const {
  return audio_config_write(s, "colornoise_filter::config::write: write error", smoothing,
                            quiet_level, running_average);
}
int32_t colornoise_filter_config::read(std::istream& s) {
  return audio_config_read(s, "colornoise_filter::config::read: read error", smoothing,
                           quiet_level, running_average);
}

colornoise_filter::colornoise_filter(freq_audio* src) : freq_filter(src) { start_up(); }
colornoise_filter::~colornoise_filter() { release(); }

void colornoise_filter::init() {
  max_bins = 0;
  // The count is stored so that release walks the same number of profiles that were allocated
  // here.
  channel_count = source->channels();
  profile = audio_alloc<float*>(channel_count);
  for (int32_t c = 0; c < channel_count; ++c) profile[c] = audio_alloc<float>(source->bins(c));
  max_bins = source_max_bins();
  spectrum = audio_alloc<audio_bin>(max_bins);
  magnitude = audio_alloc<float>(max_bins);
}

void colornoise_filter::release() {
  audio_free(spectrum);
  audio_free(magnitude);
  if (profile) {
    // The rows go first, since their pointers live in the outer array.
    for (int32_t c = 0; c < channel_count; ++c) audio_free(profile[c]);
    audio_free(profile);
  }
}

const audio_bin* colornoise_filter::get_block(int32_t block, int32_t channel) {
  const int32_t nb = source->bins(channel);
  const bool three = cfg.smoothing == 1 || cfg.smoothing == 2;
  if (three) {
    // A source may hand out the same buffer for each call, as the filters here do, so prev is
    // reduced to magnitudes before the next block is requested.
    const audio_bin* prev = source->get_block(block - 1, channel);
    for (int32_t i = 0; i < nb; ++i) {
      const double m = magnitude_of(prev[i]);
      magnitude[i] = cfg.smoothing == 1 ? float(m * (1.0 / 3.0)) : float(m);
    }
    const audio_bin* next = source->get_block(block + 1, channel);
    for (int32_t i = 0; i < nb; ++i) {
      const double m = magnitude_of(next[i]);
      magnitude[i] = cfg.smoothing == 1 ? magnitude[i] + float(m * (1.0 / 3.0))
                                        : std::min(magnitude[i], float(m));
    }
  }
  // The block itself is fetched last so that b0 is still valid when the subtraction reads its
  // bins.
  const audio_bin* b0 = source->get_block(block, channel);
  // Each bin's own magnitude is taken once; `spectrum` holds it until the
  // subtraction below replaces it with the result.
  long double level = 0;
  for (int32_t i = 0; i < nb; ++i) {
    const double m = magnitude_of(b0[i]);
    spectrum[i].re = m;
    level += (long double)m / nb;
    if (!three)
      magnitude[i] = float(m);
    else if (cfg.smoothing == 1)
      magnitude[i] += float(m * (1.0 / 3.0));
    else
      magnitude[i] = std::min(magnitude[i], float(m));
  }
  float* prof = profile[channel];
  // The profile is updated before it is subtracted, so a quiet block already counts towards its
  // own noise estimate. With averaging, a bin of 8 against a profile of 4 moves the profile to 6,
  // and older blocks lose half their weight at each update.
  if (level < (long double)cfg.quiet_level) {
    for (int32_t i = 0; i < nb; ++i) {
      const double m = spectrum[i].re;
      prof[i] = cfg.running_average ? float(0.5 * m + 0.5 * prof[i]) : float(m);
    }
  }
  for (int32_t i = 0; i < nb; ++i) {
    const double m = spectrum[i].re;
    const double s = magnitude[i];
    const double p = prof[i];
    if (s <= p || m == 0.0) {
      // A bin at or below the profile goes; so does one with no magnitude of its
      // own to scale (possible only with smoothing).
      spectrum[i] = {0, 0};
      continue;
    }
    // The result has magnitude s - p with the bin's own phase: m = 10, s = 7 and p = 2 give a
    // factor of 0.5 and a magnitude of 5.
    const double g = (s - p) / m;
    spectrum[i] = {g * b0[i].re, g * b0[i].im};
  }
  return spectrum;
}
