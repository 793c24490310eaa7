/*
 * Holds the non-template half of the filter framework. The optional virtuals get neutral answers
 * here, and audio_alloc and audio_new_copy ask the countdown whether to fail. The byte transfer
 * serves audio_config_write and audio_config_read.
 */
#include "processing/audio/audio_filter.h"

#include <istream>
#include <ostream>

int32_t g_audio_min_chunk = 1024;
int32_t g_audio_chunk = 44100;

audio_exception::audio_exception(const char* text) {
  std::strncpy(message, text ? text : "", sizeof message - 1);
  message[sizeof message - 1] = 0;
}
audio_exception::~audio_exception() = default;

audio_config::~audio_config() = default;

time_audio::~time_audio() = default;
int32_t time_audio::channels() { return 0; }
int32_t time_audio::blocks_per_channel(int32_t) { return 1; }
void time_audio::set_config(const audio_config&) {}
void time_audio::reset() {}

freq_audio::~freq_audio() = default;
audio_config* freq_audio::get_config() { return nullptr; }
void freq_audio::set_config(const audio_config&) {}

namespace {
int32_t g_alloc_countdown = -1;
}

void audio_alloc_fail_after(int32_t n) { g_alloc_countdown = n; }

// After audio_alloc_fail_after(2), two calls answer false and the third true; that failure sets
// the countdown back to -1, so later allocations succeed again.
bool audio_alloc_should_fail() {
  if (g_alloc_countdown < 0) return false;
  if (g_alloc_countdown == 0) {
    g_alloc_countdown = -1;
    return true;
  }
  --g_alloc_countdown;
  return false;
}

// A source maximum of 44100 with margin 43500 leaves 600, below the default 1024, so 44100 is
// taken instead. The result can thus exceed what the source hands out, which audio_gather handles
// by slicing.
int32_t audio_filter_max_len(int32_t source_max, int64_t margin) {
  int64_t m = int64_t(source_max) - margin;
  if (m < g_audio_min_chunk) m = g_audio_chunk;
  return int32_t(m);
}

namespace audio_stream {
bool write_bytes(std::ostream& s, const uint8_t* data, int32_t n) {
  s.write(reinterpret_cast<const char*>(data), n);
  return bool(s);
}
bool read_bytes(std::istream& s, uint8_t* data, int32_t n) {
  s.read(reinterpret_cast<char*>(data), n);
  return bool(s) && s.gcount() == n;
}
}  // namespace audio_stream
