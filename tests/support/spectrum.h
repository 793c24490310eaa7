// How far one sound's spectrum lies from another's, for the cases of
// compressors whose waveform is not kept (only its spectrum is).
#pragma once

#include <cstdint>
#include <vector>

namespace spectrum {

// The mean, over half-overlapping 1024-sample Hann frames in which `want` has
// sound (above -50 dB of 16-bit full scale), of the RMS difference of the two
// log power spectra in dB (a naive DFT), `got` taken `delay` samples later. 0
// when no frame has sound. Samples are on the 16-bit scale.
double log_spectral_distance(const std::vector<double>& want, const std::vector<double>& got, int delay = 0);

// Channel `channel` of interleaved 16-bit samples, on the same scale.
std::vector<double> channel_of(const std::vector<int16_t>& interleaved, int channels, int channel = 0);

}  // namespace spectrum
