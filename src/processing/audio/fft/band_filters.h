// The frequency-domain filters between the forward and inverse transforms:
// brick-wall low-pass and high-pass, the notch of a fundamental and its
// multiples, and noise removal by spectral subtraction.
#pragma once

#include "processing/audio/audio_filter.h"

struct cutoff_filter_config : audio_config {
  float cutoff = 0.0f;  // hertz
  const char* write_text;
  const char* read_text;
  cutoff_filter_config(const char* w, const char* r) : write_text(w), read_text(r) {}
  int32_t write(std::ostream& s) const override;
  int32_t read(std::istream& s) override;
};
struct lowbp_filter_config : cutoff_filter_config {
  lowbp_filter_config()
      : cutoff_filter_config("lowbp_filter::config::write: write error",
                             "lowbp_filter::config::read: read error") {}
};
struct highbp_filter_config : cutoff_filter_config {
  highbp_filter_config()
      : cutoff_filter_config("highbp_filter::config::write: write error",
                             "highbp_filter::config::read: read error") {}
};

// A frequency-domain filter that hands out a block of its own, sized for the
// source's largest bin count.
template <typename Self, typename Config>
class block_filter : public freq_filter<Self, Config> {
 public:
  void init() {
    max_bins = this->source_max_bins();
    spectrum = audio_alloc<audio_bin>(max_bins);
  }
  void release() { audio_free(spectrum); }

 protected:
  explicit block_filter(freq_audio* src) : freq_filter<Self, Config>(src) {}
  audio_bin* spectrum = nullptr;
  int32_t max_bins = 0;
};

// Keeps the bins below the cutoff (`keep_low`) or from it upwards, clearing the rest.
template <typename Self, typename Config, bool keep_low>
class cutoff_filter : public block_filter<Self, Config> {
 public:
  const audio_bin* get_block(int32_t block, int32_t channel) override;

 protected:
  explicit cutoff_filter(freq_audio* src) : block_filter<Self, Config>(src) {}
};

class lowbp_filter : public cutoff_filter<lowbp_filter, lowbp_filter_config, true> {
 public:
  static constexpr audio_filter_texts texts = {"lowbp_filter::init: memory error",
                                               "lowbp_filter::get_config: memory error"};
  explicit lowbp_filter(freq_audio* src);
  ~lowbp_filter() override;
};

class highbp_filter : public cutoff_filter<highbp_filter, highbp_filter_config, false> {
 public:
  static constexpr audio_filter_texts texts = {"highbp_filter::init: memory error",
                                               "highbp_filter::get_config: memory error"};
  explicit highbp_filter(freq_audio* src);
  ~highbp_filter() override;
};

struct notch_filter_config : audio_config {
  float frequency = 60.0f;  // the fundamental, hertz
  float width = 3.0f;       // hertz around each notched frequency
  int32_t octaves = 3;      // whole multiples notched after the fundamental
  int32_t clear_bands = 0;  // non-zero: clear; zero: rescale from the neighbours
  int32_t odd_only = 1;     // non-zero: only the odd multiples
  int32_t write(std::ostream& s) const override;
  int32_t read(std::istream& s) override;
};

class notch_filter : public block_filter<notch_filter, notch_filter_config> {
 public:
  static constexpr audio_filter_texts texts = {"notch_filter::init: memory error",
                                               "notch_filter::get_config: memory error"};
  explicit notch_filter(freq_audio* src);
  ~notch_filter() override;
  const audio_bin* get_block(int32_t block, int32_t channel) override;
};

struct colornoise_filter_config : audio_config {
  int32_t smoothing = 0;        // 0 the block alone, 1 mean of three, 2 least of three
  int32_t running_average = 1;  // non-zero: quiet blocks are averaged into the profile
  double quiet_level = 1000.0;  // mean bin magnitude below which a block is quiet
  int32_t write(std::ostream& s) const override;
  int32_t read(std::istream& s) override;
};

class colornoise_filter : public freq_filter<colornoise_filter, colornoise_filter_config> {
 public:
  static constexpr audio_filter_texts texts = {"colornoise_filter::init: memory error",
                                               "colornoise_filter::get_config: memory error"};
  explicit colornoise_filter(freq_audio* src);
  ~colornoise_filter() override;
  const audio_bin* get_block(int32_t block, int32_t channel) override;
  int32_t channels() override { return channel_count; }
  const float* noise_profile(int32_t channel) const { return profile[channel]; }
  void init();
  void release();

 private:
  float* magnitude = nullptr;
  audio_bin* spectrum = nullptr;
  float** profile = nullptr;
  int32_t max_bins = 0;
  int32_t channel_count = 0;
};
