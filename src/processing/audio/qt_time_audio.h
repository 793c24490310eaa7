// The sound source at the head of every audio chain: the source movie's sound as
// 16-bit samples, one channel per request, read through the audio input into a
// window of whole seconds that moves with the requests.
#pragma once

#include <vector>

#include "processing/audio/audio_filter.h"

class QTTimeAudio : public time_audio {
 public:
  explicit QTTimeAudio(int32_t channels);
  ~QTTimeAudio() override;
  // Sizes the source from the source sound and movie; throws std::bad_alloc.
  void init();

  const int16_t* get_data(int32_t start, int32_t count, int32_t channel) override;
  int32_t max_samples() override { return max_len; }
  int32_t channels() override { return channel_count; }
  int32_t length(int32_t channel) override { return lengths[channel]; }
  int32_t rate(int32_t channel) override { return rates[channel]; }
  audio_config* get_config() override { return nullptr; }
  int32_t write_config(std::ostream&) override { return 0; }
  int32_t read_config(std::istream&) override { return 0; }
  // max_samples becomes the chain's chunk; the window grows to hold it.
  void reset() override;

  int16_t last_error = 0;  // status of the last read of the audio input
  // Read through the input's read_into (into a buffer of the source's own) rather
  // than its read_chunk and the shared sound buffer; set before each request.
  bool reads_into = false;
  int32_t window_length() const { return window_len; }
  int32_t window_position() const { return window_start; }

 private:
  void grow_window(int32_t request);
  void read_part(int32_t p, int32_t m, int16_t* const dst[2]);

  int32_t* rates = nullptr;
  int32_t* lengths = nullptr;
  int32_t channel_count;
  int32_t scale = 0;  // the movie's time scale, as the input gave it at init
  int32_t max_len = 0;
  int32_t window_len = 0;
  int16_t* window[2] = {nullptr, nullptr};
  int32_t window_start = 0;
  uint8_t window_valid = 0;
  std::vector<int16_t> frames;  // a read through read_into, a window's worth of room
};
