// The forward and inverse FFT filters that open and close a frequency-domain
// stretch of the chain: Hann-windowed frames of N samples starting N/2 apart,
// turned into spectrum blocks, and blocks turned back into samples by adding the
// overlapping halves.
#pragma once

#include "processing/audio/audio_filter.h"
#include "processing/audio/fft/fft_engine.h"

struct fft_filter_config : audio_config {
  int32_t fft_size = 1024;  // a power of two
  int32_t write(std::ostream& s) const override;
  int32_t read(std::istream& s) override;
};

class fft_filter : public audio_filter_base<fft_filter, fft_filter_config, freq_audio> {
 public:
  static constexpr audio_filter_texts texts = {"fft_filter::init: memory error",
                                               "fft_filter::get_config: memory error"};
  explicit fft_filter(time_audio* src);
  ~fft_filter() override;
  // Block b: the spectrum of samples (b N)/2 .. (b N)/2 + N - 1 of the channel.
  const audio_bin* get_block(int32_t block, int32_t channel) override;
  int32_t channels() override { return source->channels(); }
  int32_t bins(int32_t channel) override;
  int32_t length(int32_t channel) override { return source->length(channel); }
  int32_t rate(int32_t channel) override { return source->rate(channel); }
  // This class reports a failed copy as a plain audio_exception.
  audio_config* get_config() override;
  void init();
  void release();

 private:
  time_audio* source;
  fft_engine* engine = nullptr;
  float* samples = nullptr;
  float* re = nullptr;
  float* im = nullptr;
  audio_bin* spectrum = nullptr;
};

class ifft_filter : public time_audio {
 public:
  explicit ifft_filter(freq_audio* src);
  ~ifft_filter() override;
  const int16_t* get_data(int32_t start, int32_t count, int32_t channel) override;
  int32_t max_samples() override { return max_len; }
  int32_t channels() override { return source->channels(); }
  int32_t length(int32_t channel) override { return source->length(channel); }
  int32_t rate(int32_t channel) override { return source->rate(channel); }
  int32_t blocks_per_channel(int32_t channel) override { return source->bins(channel); }
  audio_config* get_config() override { return nullptr; }
  void set_config(const audio_config&) override {}
  int32_t write_config(std::ostream&) override { return 0; }
  int32_t read_config(std::istream&) override { return 0; }
  void reset() override;

 private:
  void init();
  void release();

  freq_audio* source;
  int32_t max_len = 0;
  int16_t* out_buf = nullptr;
  float* accum = nullptr;
  float* frame = nullptr;
  float* re = nullptr;
  float* im = nullptr;
  fft_engine* engine = nullptr;
  int32_t max_bins = 0;
};

// Rounds half away from zero and limits to the 16-bit range.
int16_t audio_round_sample(float v);
