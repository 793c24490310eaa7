// QDesign Music sound compressor ('QDMC', version 1): an encoder for 8 to
// 48 kHz sound, mono or stereo. Each packet carries one frame (2048, 4096 or
// 8192 samples by the rate) in the fixed size the settings container names:
// per channel the noise level of each frequency band over the frame, then the
// tonal components found in the sound, as many as the packet holds. The noise
// and the tones are measured against what the decoder makes of them (tones are
// fitted to the sound through the decoder's own synthesis, and the noise follows
// what the tones leave).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// What a QDesign Music stream is made with: the fields of the container's
// 'QDCA' atom.
struct qdmc_config {
  int channels = 1;
  uint32_t rate_hz = 0;
  uint32_t bit_rate = 0;
  uint32_t frame = 0;         // samples a packet
  uint32_t packet_bytes = 0;  // bytes a packet
};

// The bit rate a stream is made at until settings name one.
constexpr uint32_t kQdmcDefaultBitRate = 24000;

// The configuration at a rate, channel count and bit rate, as the settings
// container computes it (the frame by the rate; the packet the frame's share of
// the bit rate, in whole bytes rounded down to an even number).
qdmc_config qdmc_config_for(int channels, uint32_t rate_hz, uint32_t bit_rate);

// The configuration a settings container names: its 'frma' atom naming 'QDMC'
// and its 'QDCA' atom, read within the container's bounds. False when it names
// none, or one the encoder cannot make (rates, channels, packet size).
bool qdmc_config_of_settings(const uint8_t* p, size_t n, qdmc_config* out);

// The settings container of a configuration: 'frma' naming 'QDMC', 'QDCA' with
// its fields, the end atom; what a movie's sound description or an AIFF-C
// file's 'wave' chunk carries for the decoder.
std::vector<uint8_t> qdmc_settings_atoms(const qdmc_config& c);

// The encoder takes such a configuration.
bool qdmc_config_usable(const qdmc_config& c);

class qdmc_encoder {
 public:
  explicit qdmc_encoder(const qdmc_config& config);
  ~qdmc_encoder();
  qdmc_encoder(const qdmc_encoder&) = delete;
  qdmc_encoder& operator=(const qdmc_encoder&) = delete;

  const qdmc_config& config() const;
  // Takes `frames` interleaved 16-bit frames and appends each packet that is
  // finished to `out`. A packet is finished once the sound half a frame past
  // its end has come (tones reach over the frame's end); the count is returned.
  size_t encode(const int16_t* samples, size_t frames, std::vector<uint8_t>* out);
  // Pads the last frame with silence and finishes every packet left.
  size_t finish(std::vector<uint8_t>* out);

 private:
  void encode_frame(std::vector<uint8_t>* out);

  struct state;
  std::unique_ptr<state> s_;
};
