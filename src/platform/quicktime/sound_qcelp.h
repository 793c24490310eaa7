// PureVoice sound compressor ('Qclp'): a 13k (QCELP) speech encoder for 8 kHz
// mono sound. Each 160-sample frame becomes one packet: a rate byte (4 full, 3
// half, 1 eighth) and the frame's bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

constexpr int kQcelpFrameSamples = 160;
constexpr size_t kQcelpFullPacket = 35, kQcelpHalfPacket = 17, kQcelpEighthPacket = 4;

enum class qcelp_rate_mode {
  full,           // every frame at full rate
  half,           // every frame at half rate
  variable_full,  // full rate for speech, eighth rate for the quiet between
  variable_half,  // half rate for speech, eighth rate for the quiet between
};

class qcelp_encoder {
 public:
  explicit qcelp_encoder(qcelp_rate_mode mode);
  ~qcelp_encoder();
  qcelp_encoder(const qcelp_encoder&) = delete;
  qcelp_encoder& operator=(const qcelp_encoder&) = delete;

  // Encodes one frame of kQcelpFrameSamples samples into `out` (room for
  // kQcelpFullPacket bytes); returns the packet's size.
  size_t encode(const int16_t* samples, uint8_t* out);

 private:
  struct state;
  std::unique_ptr<state> s_;
};

// The mode a PureVoice settings container chooses: a 'Qclp' atom holding one
// flavour atom, 'Fclp' full, 'Hclp' half (variable when its flag word, in the
// platform's order, is set) or 'Qclv' variable. Read within its bounds; full rate
// when it names none.
qcelp_rate_mode qcelp_mode_of_settings(const uint8_t* p, size_t n);

inline bool qcelp_mode_is_variable(qcelp_rate_mode m) {
  return m == qcelp_rate_mode::variable_full || m == qcelp_rate_mode::variable_half;
}

// The largest packet of a mode, which is also the size of all its packets when
// it has one rate.
size_t qcelp_max_packet(qcelp_rate_mode mode);
