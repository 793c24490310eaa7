// Times for the pictures of a decoder fed in decode order from a store that keeps
// no presentation times (AVI chunks, elementary streams, sample tables without
// composition offsets). A codec that reorders (B-frames) gives its pictures in
// display order: each takes the next stored time sent, so every stored sample
// shows one picture, in the order a player shows them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>

struct picture_order {
  bool reorders = false;  // the decoder was seen reordering (kept across starts)
  bool known = false;     // whether a picture has settled that yet

  // Decoding starts again (a seek, a flushed or new decoder).
  void start() {
    set_ = false;
    sent_ = 0;
    times_.clear();
  }

  // A packet of stored time `t` is sent to the decoder.
  void sent(int64_t t) {
    if (set_ && !reorders) return;
    times_.push_back(t);
    ++sent_;
  }

  // A picture comes out. The first since the start settles whether the decoder
  // reorders (`reordering`, its pictures held back for it) and, unless the end was
  // sent (`draining`), how many pictures were passed over: those of an open group
  // that refer to pictures before the start, as many as were sent beyond the
  // decoder's delay (`delay`, the pictures it holds back, frame threads included).
  // Their times come before this picture's. Answers whether `*t` is the picture's
  // time; false: the decoder's own time holds.
  bool take(bool reordering, int64_t delay, bool draining, int64_t* t) {
    if (!set_) {
      set_ = known = true;
      reorders = reordering;
      if (reorders && !draining) {
        const int64_t passed = std::clamp<int64_t>(sent_ - 1 - delay, 0, std::max<int64_t>(int64_t(times_.size()) - 1, 0));
        times_.erase(times_.begin(), times_.begin() + passed);
      }
      if (!reorders) times_.clear();
    }
    if (!reorders || times_.empty()) return false;
    *t = times_.front();
    times_.pop_front();
    return true;
  }

 private:
  bool set_ = false;
  int64_t sent_ = 0;
  std::deque<int64_t> times_;
};
