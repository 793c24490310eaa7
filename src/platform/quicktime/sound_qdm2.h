// QDesign Music 2 sound compressor ('QDM2'). A packet is a superblock of
// `group_size` frames at a fixed size the bit rate gives. The encoder uses the
// format's sub-band path: a 32-band polyphase analysis (the decoder's synthesis
// runs at 4, 2 or 1 times the rate for 8, 16 or 30 bands), per band and eighth of
// a superblock a level in 1.5 dB steps, and the band samples coded with the
// method the decoder assigns to each band, low bands first, for as many bits as
// the packet holds; the decoder fills the bands the bits do not reach with noise
// at their level, and plays their strong steady peaks as tonal components.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The stream's parameters, as its 'QDCA' atom carries them.
struct qdm2_config {
  int channels = 1;
  uint32_t rate = 0;
  uint32_t bit_rate = 0;
  uint32_t group_size = 0;    // frames a packet
  uint32_t fft_size = 0;      // group_size / 16
  uint32_t packet_bytes = 0;  // every packet's size
};

// The bit rate a channel is coded at when no settings name one.
constexpr uint32_t kQdm2ChannelBitRate = 24000;

// The parameters the QDesign container gives a rate, channel count and bit rate.
qdm2_config qdm2_config_for(uint32_t rate, int channels, uint32_t bit_rate);
// The 'QDCA' atom of a settings atom list ('frma', 'QDCA', ...), read within its
// bounds: none (or a list cut short), one the encoder codes (then in *out), or one
// it cannot code.
enum class qdm2_settings { none, usable, unusable };
qdm2_settings qdm2_config_of_settings(const uint8_t* p, size_t n, qdm2_config* out);
// Whether the encoder codes a configuration: mono or stereo, 8 to 48 kHz, the
// three packet lengths, a packet that holds the side information.
bool qdm2_config_usable(const qdm2_config& c);
// The decoder's configuration for a sound description: 'frma' naming 'QDM2', the
// 'QDCA' atom, the end atom.
std::vector<uint8_t> qdm2_settings_make(const qdm2_config& c);

class qdm2_encoder {
 public:
  explicit qdm2_encoder(const qdm2_config& c);  // c must be usable
  ~qdm2_encoder();
  qdm2_encoder(const qdm2_encoder&) = delete;
  qdm2_encoder& operator=(const qdm2_encoder&) = delete;

  const qdm2_config& config() const;
  // Codes group_size interleaved frames into one packet of packet_bytes bytes.
  void encode(const int16_t* frames, uint8_t* out);

 private:
  struct state;
  std::unique_ptr<state> s_;
};
