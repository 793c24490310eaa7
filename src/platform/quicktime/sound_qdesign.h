// The settings container both QDesign formats keep their stream's figures in:
// 'frma' naming the codec, the 'QDCA' atom, the end atom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct qdesign_qdca {
  uint32_t channels = 0, rate = 0, bit_rate = 0;
  uint32_t frame = 0;         // what a packet holds: samples (QDMC) or frames (QDM2)
  uint32_t block = 0;         // QDMC: frame / 32; QDM2: its FFT size
  uint32_t packet_bytes = 0;  // every packet's size
};

// Bytes of a 'QDCA' atom with its header; its body holds a version and the figures.
constexpr size_t kQdcaAtomBytes = 36;

// The figures of a 'QDCA' atom whose header starts at `atom` (kQdcaAtomBytes long).
qdesign_qdca qdesign_qdca_read(const uint8_t* atom);
// The whole container for `codec`.
std::vector<uint8_t> qdesign_container(uint32_t codec, const qdesign_qdca& q);
