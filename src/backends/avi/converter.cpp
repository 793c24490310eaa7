/*
 * Buffers bytes between `put` and `get`, so neither side has to match the other's chunk size.
 * `put` takes what fits and `get` makes room again, so a caller alternates the two, offering the
 * untaken bytes once more. The encoder compresses inside `get`, when its earlier output is used up
 * and a whole block of input is waiting; the byte swapper converts inside `put`. After the last
 * input, drain the encoder, call `fill_block`, then drain it again. `setup_ima_format` answers a
 * samples-per-block count of the form the encoder's constructor accepts.
 */
#include "backends/avi/converter.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"

using riff_util::riff_error;

namespace {

const int16_t k_step_table[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Indexed by the full 4-bit code. The second half repeats the first, so the sign bit does not
// affect how the step adapts: small differences lower the index by one, large ones raise it by 2
// to 8.
const int8_t k_index_table[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

}  // namespace

msima_converter::msima_converter(uint16_t channels, uint32_t block_samples, uint16_t blocks)
    : channels_(channels), block_samples_(block_samples), blocks_(blocks) {
  // A block holds one header sample per channel, then groups of eight per channel. 2034 samples
  // over two channels pass: 1017 each, and 1016 is 127 groups. The limit of two channels also
  // keeps indexes inside `state_`.
  if (channels < 1 || channels > 2 || blocks < 1 || block_samples <= channels ||
      block_samples % channels != 0 || (block_samples / channels - 1) % 8 != 0)
    throw riff_error("Unsupported audio stream type", riff_err_general);
  // Header samples cost 4 bytes per channel, the others half a byte each: 2034 samples in stereo
  // give 2032 / 2 + 8 = 1024 bytes.
  block_bytes_ = (block_samples - channels) / 2 + 4u * channels;
  in_.resize(size_t(2) * block_samples * blocks);
  out_.resize(size_t(block_bytes_) * blocks);
}

uint32_t msima_converter::put(const void* bytes, uint32_t count) {
  uint32_t n = std::min<uint32_t>(count, uint32_t(in_.size()) - in_fill_);
  if (n) std::memcpy(in_.data() + in_fill_, bytes, n);
  in_fill_ += n;
  return n;
}

// Pads a partial block only when it is all that is buffered. With a whole block still waiting this
// does nothing, so `get` must have consumed the whole blocks first.
void msima_converter::fill_block() {
  // Nothing buffered means nothing to finish: no block of pure silence is added.
  uint32_t whole = 2 * block_samples_;
  if (in_fill_ == 0 || in_fill_ >= whole) return;
  std::memset(in_.data() + in_fill_, 0, whole - in_fill_);
  in_fill_ = whole;
}

uint32_t msima_converter::get(void* buffer, uint32_t count) {
  // Encoding restarts the output buffer, so it must wait until all earlier output has been copied
  // out. A result below `count` therefore does not mean the end; call again until 0.
  if (out_read_ >= out_fill_ && in_fill_ >= 2 * block_samples_) encode();
  uint32_t n = std::min(count, out_fill_ - out_read_);
  if (n) std::memcpy(buffer, out_.data() + out_read_, n);
  out_read_ += n;
  return n;
}

// Quantizes the difference from the predictor into a sign and three magnitude bits, then updates
// the state as a decoder would. From predictor 0 and step index 0, sample 10 meets step 7: 10
// gives bit 4 and leaves 3, the halved step 3 gives bit 2 and leaves 0, so the code is 6. The
// predictor becomes 0 + 3 + 7 = 10 and the index 6.
uint8_t msima_converter::encode_sample(channel_state& c, int32_t sample) {
  int32_t step = k_step_table[c.step_index];
  int32_t d = sample - c.predictor;
  uint8_t code = 0;
  if (d < 0) {
    code = 8;
    d = -d;
  }
  if (d >= step) {
    code |= 4;
    d -= step;
  }
  step >>= 1;
  if (d >= step) {
    code |= 2;
    d -= step;
  }
  step >>= 1;
  if (d >= step) code |= 1;

  // Rebuilds the change from the code, not from the true difference, so that encoder and decoder
  // stay in step and rounding errors do not build up. The full step is read again because `step`
  // has been halved.
  int32_t s0 = k_step_table[c.step_index];
  int32_t change = s0 >> 3;
  if (code & 1) change += s0 >> 2;
  if (code & 2) change += s0 >> 1;
  if (code & 4) change += s0;
  if (code & 8) change = -change;
  c.predictor = int16_t(std::clamp<int32_t>(c.predictor + change, -32768, 32767));
  c.step_index = uint8_t(std::clamp<int32_t>(c.step_index + k_index_table[code], 0, 88));
  return code;
}

void msima_converter::encode() {
  // The step index is cleared once, before the first block. Later blocks start from the index the
  // previous one ended with, which their headers record.
  if (reset_) {
    for (auto& c : state_) c.step_index = 0;
    reset_ = false;
  }
  out_read_ = 0;
  out_fill_ = 0;
  const uint32_t whole = 2 * block_samples_;
  const uint32_t frames = block_samples_ / channels_;
  uint32_t consumed = 0;
  while (in_fill_ - consumed >= whole && out_fill_ + block_bytes_ <= out_.size()) {
    const uint8_t* in = in_.data() + consumed;
    uint8_t* out = out_.data() + out_fill_;
    auto sample = [&](uint32_t frame, uint32_t ch) {
      return int16_t(bytes_get_u16le(in + 2 * (size_t(frame) * channels_ + ch)));
    };
    for (uint32_t ch = 0; ch < channels_; ++ch) {
      // The first frame is stored exactly and reloads the predictor, so an error carried through
      // one block ends at the next header.
      state_[ch].predictor = sample(0, ch);
      bytes_put_u16le(out, uint16_t(state_[ch].predictor));
      out[2] = state_[ch].step_index;
      out[3] = 0;
      out += 4;
    }
    for (uint32_t group = 0; group < (frames - 1) / 8; ++group) {
      for (uint32_t ch = 0; ch < channels_; ++ch) {
        for (uint32_t k = 0; k < 4; ++k) {
          // Frame 0 is in the header, so group 1 starts at frame 9. A channel writes four bytes
          // (eight samples) before the next channel's turn, the earlier sample in the low half of
          // the byte.
          uint32_t f = 1 + group * 8 + 2 * k;
          uint8_t lo = encode_sample(state_[ch], sample(f, ch));
          uint8_t hi = encode_sample(state_[ch], sample(f + 1, ch));
          *out++ = uint8_t(lo | (hi << 4));
        }
      }
    }
    consumed += whole;
    out_fill_ += block_bytes_;
  }
  // The unfinished block moves to the front, where the next `put` continues it.
  std::memmove(in_.data(), in_.data() + consumed, in_fill_ - consumed);
  in_fill_ -= consumed;
}

endian_converter::endian_converter(uint32_t capacity) : buf_(capacity) {}

uint32_t endian_converter::put(const void* bytes, uint32_t count) {
  // Whole 16-bit values only: of 5 bytes offered 4 are taken, and the caller must offer the last
  // one again with its partner.
  uint32_t n = std::min<uint32_t>(count, uint32_t(buf_.size()) - fill_) & ~1u;
  uint8_t* p = buf_.data() + fill_;
  if (n) std::memcpy(p, bytes, n);
  for (uint32_t i = 0; i + 1 < n; i += 2) std::swap(p[i], p[i + 1]);
  fill_ += n;
  return n;
}

uint32_t endian_converter::get(void* buffer, uint32_t count) {
  // First in, first out, so that the samples keep their order.
  uint32_t n = std::min(count, fill_);
  if (n) std::memcpy(buffer, buf_.data(), n);
  std::memmove(buf_.data(), buf_.data() + n, fill_ - n);
  fill_ -= n;
  return n;
}

uint32_t setup_ima_format(avi_stream_info& info, avi_wave_format& format) {
  format.format_tag = ima_format_tag;
  format.bits_per_sample = 4;
  uint32_t channels = format.channels ? format.channels : 1;
  uint32_t rate = format.samples_per_sec;
  uint32_t align = channels * (rate < 22050 ? 256 : rate < 44100 ? 512 : 1024);
  format.block_align = uint16_t(align);
  // Per channel, the header gives one sample and the remaining bytes two each. Mono at 44100 has
  // an align of 1024, so 1020 x 2 + 1 = 2041 samples.
  uint32_t per_block = ((align - 4 * channels) * 2 + channels) / channels;
  // The exact byte rate of whole blocks, not the blocks of whole seconds.
  format.avg_bytes_per_sec = uint32_t(uint64_t(rate) * align / per_block);
  format.extra.resize(2);
  bytes_put_u16le(format.extra.data(), uint16_t(per_block));
  info.scale = align;
  info.rate = format.avg_bytes_per_sec;
  // The stream is counted in whole blocks, as its scale and rate measure it.
  info.sample_size = align;
  // Rounds up so that a partial last block counts: 10000 samples per channel at 2041 a block make
  // 5 blocks.
  info.length = uint32_t((uint64_t(info.length) + per_block - 1) / per_block);
  return channels * per_block;
}
