// Byte-stream sample converters: the IMA ADPCM encoder in the Microsoft block
// layout, and a 16-bit byte swapper. Input goes in with `put`, output comes out
// with `get`, in as many calls as the caller likes.
#pragma once

#include <cstdint>
#include <vector>

#include "backends/avi/avi_output.h"

class compression_converter {
 public:
  virtual ~compression_converter() = default;
  // Takes as many bytes as fit; answers how many were taken.
  virtual uint32_t put(const void* bytes, uint32_t count) = 0;
  // Copies up to `count` bytes of output; answers how many (0 when none are ready).
  virtual uint32_t get(void* buffer, uint32_t count) = 0;
};

// Encodes interleaved signed 16-bit little-endian samples into IMA ADPCM blocks.
// `block_samples` counts all channels: channels x (1 + 8k).
class msima_converter : public compression_converter {
 public:
  msima_converter(uint16_t channels, uint32_t block_samples, uint16_t blocks);
  uint32_t put(const void* bytes, uint32_t count) override;
  uint32_t get(void* buffer, uint32_t count) override;
  // Pads the input with silence up to one whole block (when it holds less).
  void fill_block();

  uint32_t block_bytes() const { return block_bytes_; }
  uint32_t input_bytes() const { return in_fill_; }
  uint16_t channels() const { return channels_; }
  uint32_t block_samples() const { return block_samples_; }

 private:
  struct channel_state {
    int16_t predictor = 0;
    uint8_t step_index = 0;
  };
  uint8_t encode_sample(channel_state& c, int32_t sample);
  void encode();

  std::vector<uint8_t> in_;
  uint32_t in_fill_ = 0;
  std::vector<uint8_t> out_;
  uint32_t out_read_ = 0;
  uint32_t out_fill_ = 0;
  channel_state state_[2];
  uint16_t channels_;
  uint32_t block_samples_;
  uint32_t block_bytes_;
  bool reset_ = true;
  uint16_t blocks_;
};

// Exchanges the two bytes of each 16-bit value passing through it.
class endian_converter : public compression_converter {
 public:
  explicit endian_converter(uint32_t capacity);
  uint32_t put(const void* bytes, uint32_t count) override;
  uint32_t get(void* buffer, uint32_t count) override;

 private:
  std::vector<uint8_t> buf_;
  uint32_t fill_ = 0;
};

// Turns an audio stream's format into IMA ADPCM (tag 17, 4 bits, block align by
// sample rate) and sets the stream's rates; answers the samples of one block
// counted over all channels.
uint32_t setup_ima_format(avi_stream_info& info, avi_wave_format& format);

constexpr uint16_t ima_format_tag = 17;
