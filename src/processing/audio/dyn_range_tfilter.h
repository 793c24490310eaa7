// The dynamic range filter: the sliding RMS level around each sample decides a
// gain that raises quiet passages towards `min_level` and lowers loud ones towards
// `max_level`, smoothed as the geometric mean over `rms_window` measurements
// centred on the sample.
#pragma once

#include "processing/audio/audio_filter.h"

struct dyn_range_tfilter_config : audio_config {
  uint16_t min_level = 1000;
  uint16_t max_level = 10000;
  uint32_t rms_window = 10000;  // W: samples per measurement, measurements per gain
  uint16_t hold_edges = 1;      // measurements near the ends take the level of the end
  int32_t write(std::ostream& s) const override;
  int32_t read(std::istream& s) override;
};

class dyn_range_tfilter : public time_filter<dyn_range_tfilter, dyn_range_tfilter_config> {
 public:
  static constexpr audio_filter_texts texts = {"dyn_range_tfilter::init: memory error",
                                               "dyn_range_tfilter::get_config: memory error"};
  explicit dyn_range_tfilter(time_audio* src);
  ~dyn_range_tfilter() override;
  const int16_t* get_data(int32_t start, int32_t count, int32_t channel) override;
  void init();
  void release();

 private:
  int32_t window() const { return cfg.rms_window > 0 ? int32_t(cfg.rms_window) : 1; }
  double gain(int16_t v);
  int64_t log_gain(int16_t v);
  void sliding_rms(const int16_t* a, int32_t n, int16_t* out);
  void measure_edges();

  double gain_cache[32768];
  int64_t log_cache[32768];
  int16_t* in_buf = nullptr;
  int16_t* rms_buf = nullptr;
  int64_t* gain_ring = nullptr;
  int16_t lead_rms = -1;
  int16_t tail_rms = -1;
};
