/*
 * Moves the stream figures between a struct and big-endian 32-bit words; the reader's offsets and
 * the writer's array must keep the same field order.
 */
#include "platform/quicktime/sound_qdesign.h"

#include "platform/bytes.h"
#include "platform/toolbox/mactypes.h"

qdesign_qdca qdesign_qdca_read(const uint8_t* atom) {
  // Past the size and type; the version word at d + 0 is not read.
  const uint8_t* d = atom + 8;
  qdesign_qdca q;
  q.channels = bytes_get_u32be(d + 4);
  q.rate = bytes_get_u32be(d + 8);
  q.bit_rate = bytes_get_u32be(d + 12);
  q.frame = bytes_get_u32be(d + 16);
  q.block = bytes_get_u32be(d + 20);
  q.packet_bytes = bytes_get_u32be(d + 24);
  return q;
}

std::vector<uint8_t> qdesign_container(uint32_t codec, const qdesign_qdca& q) {
  // 12 + 36 + 8 = 56 bytes; the zero fill also supplies the end atom's type, since only its size
  // is written below.
  std::vector<uint8_t> a(12 + kQdcaAtomBytes + 8, 0);
  bytes_put_u32be(a.data(), 12);
  bytes_put_u32be(a.data() + 4, FOUR_CC("frma"));
  bytes_put_u32be(a.data() + 8, codec);
  uint8_t* atom = a.data() + 12;
  bytes_put_u32be(atom, uint32_t(kQdcaAtomBytes));
  bytes_put_u32be(atom + 4, FOUR_CC("QDCA"));
  const uint32_t fields[7] = {1, q.channels, q.rate, q.bit_rate, q.frame, q.block, q.packet_bytes};
  for (int i = 0; i < 7; ++i) bytes_put_u32be(atom + 8 + 4 * i, fields[i]);
  bytes_put_u32be(a.data() + 12 + kQdcaAtomBytes, 8);
  return a;
}
