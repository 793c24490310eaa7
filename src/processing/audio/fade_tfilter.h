// The fade and volume filters: the sound ramps in from silence and out to silence,
// or every sample is scaled by a percentage and limited to the 16-bit range.
#pragma once

#include "processing/audio/audio_filter.h"

struct fade_tfilter_config : audio_config {
  float fade_in = 0.0f;   // seconds at the start of the sound
  float fade_out = 0.0f;  // seconds at the end of the sound
  int32_t write(std::ostream& s) const override;
  int32_t read(std::istream& s) override;
};

class fade_tfilter : public time_filter<fade_tfilter, fade_tfilter_config> {
 public:
  static constexpr audio_filter_texts texts = {"fade_tfilter::init(): out of memory",
                                               "fade_tfilter::get_config: out of memory"};
  explicit fade_tfilter(time_audio* src);
  ~fade_tfilter() override;
  const int16_t* get_data(int32_t start, int32_t count, int32_t channel) override;
  void init();
  void release();
};

struct volume_tfilter_config : audio_config {
  float percent = 100.0f;
  int32_t write(std::ostream& s) const override;
  int32_t read(std::istream& s) override;
};

class volume_tfilter : public time_filter<volume_tfilter, volume_tfilter_config> {
 public:
  static constexpr audio_filter_texts texts = {"volume_tfilter::init(): out of memory",
                                               "volume_tfilter::get_config: out of memory"};
  explicit volume_tfilter(time_audio* src);
  ~volume_tfilter() override;
  const int16_t* get_data(int32_t start, int32_t count, int32_t channel) override;
  void init();
  void release();
};
