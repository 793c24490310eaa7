/*
 * Compares two signals frame by frame through their power spectra, and picks single channels out
 * of interleaved samples as input for that.
 */
#include "support/spectrum.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>

namespace spectrum {

double log_spectral_distance(const std::vector<double>& want, const std::vector<double>& got, int delay) {
  constexpr size_t kN = 1024;
  std::vector<std::complex<double>> turn(kN);
  // The DFT factors repeat every kN steps, so one table serves all bins: sample 3 of bin 500 reads
  // entry 1500 % 1024 = 476.
  for (size_t i = 0; i < kN; ++i) turn[i] = std::polar(1.0, -2 * M_PI * double(i) / kN);
  auto power = [&](const std::vector<double>& x, size_t k) {
    std::complex<double> s = 0;
    for (size_t i = 0; i < kN; ++i) s += x[i] * turn[(i * k) % kN];
    return std::norm(s);
  };
  double sum = 0;
  int frames = 0;
  const size_t shift = size_t(std::abs(delay));
  // The first frame is left out: the encoders take a frame or so to settle.
  for (size_t at = std::max(kN, shift); at + kN + shift < std::min(want.size(), got.size()); at += kN / 2) {
    std::vector<double> a(kN), b(kN);
    double e = 0;
    for (size_t i = 0; i < kN; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / kN);
      a[i] = w * want[at + i];
      b[i] = w * got[size_t(long(at + i) + delay)];
      e += want[at + i] * want[at + i];
    }
    // The energy is taken before windowing; an RMS below 100 counts as silence.
    if (e / kN < 100.0 * 100.0) continue;
    double d = 0;
    for (size_t k = 1; k < kN / 2; ++k) {
      // The added 1e3 keeps the logarithm finite and stops nearly empty bins from dominating the
      // distance.
      const double x = 10 * std::log10(power(a, k) + 1e3), y = 10 * std::log10(power(b, k) + 1e3);
      d += (x - y) * (x - y);
    }
    sum += std::sqrt(d / (kN / 2 - 1));
    ++frames;
  }
  return frames ? sum / frames : 0;
}

std::vector<double> channel_of(const std::vector<int16_t>& interleaved, int channels, int channel) {
  std::vector<double> out;
  if (channels <= 0 || channel < 0 || channel >= channels) return out;
  out.reserve(interleaved.size() / size_t(channels));
  for (size_t i = size_t(channel); i < interleaved.size(); i += size_t(channels)) out.push_back(interleaved[i]);
  return out;
}

}  // namespace spectrum
