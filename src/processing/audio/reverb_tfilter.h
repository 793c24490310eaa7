// Reverb: four parallel feedback combs (35, 40, 45 and 50 ms) averaged, then two
// diffusion stages in series (5 and 1.7 ms), all with the feedback gain `decay`,
// mixed with the dry sound.
//
// The stages run as one recursion from the start of the sound, so a sample's
// output depends on the sound before it and never on how requests are cut. Each
// channel keeps the state where its last request ended, and snapshots of it on
// whole seconds, so a sequential pull costs only its own samples and a request
// that steps back resumes from the nearest earlier snapshot.
#pragma once

#include "processing/audio/audio_filter.h"

struct reverb_tfilter_config : audio_config {
  float decay = 0.7f;  // feedback of every stage; above 0.9 used as 0.9
  float mix = 0.5f;    // output = dry (1 - mix) + wet mix / 2
  int32_t write(std::ostream& s) const override;
  int32_t read(std::istream& s) override;
};

class reverb_tfilter : public time_filter<reverb_tfilter, reverb_tfilter_config> {
 public:
  static constexpr audio_filter_texts texts = {"reverb_tfilter::init: out of memory",
                                               "reverb_tfilter::get_config: out of memory"};
  static constexpr int kCombs = 4;
  static constexpr int kSnapshots = 8;

  explicit reverb_tfilter(time_audio* src);
  ~reverb_tfilter() override;
  const int16_t* get_data(int32_t start, int32_t count, int32_t channel) override;
  void init();
  void release();
  // Delays in samples at the rate of channel 0: four combs, then the two diffusers.
  const int32_t* delays() const { return delay; }

 private:
  // The recursion's memory at one position: the last outputs of each comb and the
  // last inputs and outputs of each diffuser, in rings indexed by position.
  struct state {
    int64_t pos;  // the next position to compute; -1: unused snapshot
    int32_t* data;
  };
  int32_t state_size() const;
  void clear_state(state& s);
  void copy_state(const state& from, state& to);
  // Runs the recursion over n source samples, writing outputs when `out` is set.
  void run(state& s, const int16_t* in, int32_t n, int16_t* out);
  void run_on(int32_t channel, const int16_t* in, int32_t n, int16_t* out);
  void keep_snapshot(int32_t channel);
  void advance_to(int32_t channel, int64_t pos);

  int32_t delay[kCombs + 2] = {};
  int32_t rate_ = 0;
  float g = 0, c = 0;
  int16_t* in_buf = nullptr;
  state cur[2] = {};
  state snaps[2][kSnapshots] = {};
};
