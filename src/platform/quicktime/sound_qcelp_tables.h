// The constants the 13k (QCELP) speech format defines: its LSP codebooks, gain
// scale, excitation codebooks, fractional-lag interpolator and the order in
// which each rate's frame carries its fields.
#pragma once

#include <cstdint>

// The five LSP difference codebooks (pairs, in 1/10000 of the half sample rate).
extern const uint16_t kQcelpLspBook1[64][2];
extern const uint16_t kQcelpLspBook2[128][2];
extern const uint16_t kQcelpLspBook3[128][2];
extern const uint16_t kQcelpLspBook4[64][2];
extern const uint16_t kQcelpLspBook5[64][2];
extern const uint16_t (*const kQcelpLspBooks[5])[2];
extern const int kQcelpLspBookSize[5];

// Linear codebook gain by gain index 0..60 (about 1 dB a step), in eighths.
extern const uint16_t kQcelpGainEighths[61];
// Full rate's circular codebook (hundredths) and half rate's (halves).
extern const int16_t kQcelpFullBook[128];
extern const int8_t kQcelpHalfBook[128];
// Half of the symmetric 8-tap interpolator of a lag with a half sample.
extern const float kQcelpHalfLagTaps[4];

// A frame's fields, in the order they are sent (most significant bit first):
// which parameter, its element, the lowest bit of the element the piece holds,
// and the piece's length.
enum qcelp_param : uint8_t { QP_LSPV, QP_CBSIGN, QP_CBGAIN, QP_CINDEX, QP_PLAG, QP_PFRAC, QP_PGAIN, QP_RESERVED };
struct qcelp_field {
  qcelp_param param;
  uint8_t element, shift, bits;
};
extern const qcelp_field kQcelpFullFields[];
extern const int kQcelpFullFieldCount;
extern const qcelp_field kQcelpHalfFields[];
extern const int kQcelpHalfFieldCount;
