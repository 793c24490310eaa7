// The noise gate: a stretch of at least `min_run` samples whose magnitudes all
// stay below `threshold` is silenced, with a linear fade of `ramp` samples at
// each end. Each channel is gated by itself.
#pragma once

#include "processing/audio/audio_filter.h"

struct clamp_tfilter_config : audio_config {
  int16_t threshold = 10;  // quiet: -threshold < s < threshold
  int32_t min_run = 100;   // least number of quiet samples silenced
  int32_t ramp = 10;       // fade length at each end of a silenced stretch
  int32_t write(std::ostream& s) const override;
  int32_t read(std::istream& s) override;
};

class clamp_tfilter : public time_filter<clamp_tfilter, clamp_tfilter_config> {
 public:
  static constexpr audio_filter_texts texts = {"clamp_tfilter::init: memory error",
                                               "clamp_tfilter::get_config: memory error"};
  explicit clamp_tfilter(time_audio* src);
  ~clamp_tfilter() override;
  const int16_t* get_data(int32_t start, int32_t count, int32_t channel) override;
  void init();
  void release();

 private:
  int32_t run_length() const { return cfg.min_run > 1 ? cfg.min_run : 1; }
  void silence(int32_t L, int32_t g, int32_t o, int32_t count);
  int16_t* in_buf = nullptr;
};
