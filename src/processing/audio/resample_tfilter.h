// The resampler: hands out its source's sound at the source rate times `ratio`,
// by decimation when 1 / ratio is a whole number, else by a 15-point sinc kernel
// (or linear interpolation when asked).
#pragma once

#include <vector>

#include "processing/audio/audio_filter.h"

struct resample_tfilter_config : audio_config {
  uint32_t taps = 15;
  double ratio = 1.0;   // output rate / input rate
  uint32_t linear = 0;  // non-zero: linear interpolation instead of the kernel
  int32_t write(std::ostream& s) const override;
  int32_t read(std::istream& s) override;
};

class resample_tfilter : public time_filter<resample_tfilter, resample_tfilter_config> {
 public:
  static constexpr audio_filter_texts texts = {"resample_tfilter::init: memory error",
                                               "resample_tfilter::get_config: memory error"};
  explicit resample_tfilter(time_audio* src);
  ~resample_tfilter() override;
  const int16_t* get_data(int32_t start, int32_t count, int32_t channel) override;
  int32_t length(int32_t channel) override;
  int32_t rate(int32_t channel) override;
  int32_t decimation() const { return decimate; }
  void init();
  void release();

 private:
  void get_decimated(int32_t start, int32_t count, int32_t channel);
  void get_kernel(int32_t start, int32_t count, int32_t channel);
  void get_linear(int32_t start, int32_t count, int32_t channel);
  void make_weights();

  int32_t decimate = 0;
  int16_t* in_buf = nullptr;
  // The kernel's weights by fractional position when the ratio is p / q with few
  // positions (phase_p == 0: worked out per sample).
  std::vector<double> weights;
  int64_t phase_p = 0, phase_q = 0;
};
