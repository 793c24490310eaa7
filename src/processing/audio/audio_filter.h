// The audio filter framework: the pull interfaces of the chain (`time_audio` hands
// out 16-bit samples of one channel, `freq_audio` half-overlapping spectrum blocks),
// the parameter records, the exceptions, and the slices every filter class shares.
#pragma once

#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <new>

#include "platform/bytes.h"

// The least `max_len` a time-domain filter accepts from its computation, and the
// `max_len` it takes instead; `audio_open_input` sets both to the chunk.
extern int32_t g_audio_min_chunk;
extern int32_t g_audio_chunk;

class audio_exception {
 public:
  explicit audio_exception(const char* text);
  virtual ~audio_exception();
  char message[256];
};
class audio_memory_exception : public audio_exception {
 public:
  using audio_exception::audio_exception;
};
class audio_io_exception : public audio_exception {
 public:
  using audio_exception::audio_exception;
};

class audio_config {
 public:
  virtual ~audio_config();
  virtual int32_t write(std::ostream& s) const = 0;
  virtual int32_t read(std::istream& s) = 0;
};

class time_audio {
 public:
  virtual ~time_audio();
  // `count` samples of `channel` from position `start`; the array belongs to the
  // object and is valid until its next get_data, set_config, reset or deletion.
  virtual const int16_t* get_data(int32_t start, int32_t count, int32_t channel) = 0;
  virtual int32_t max_samples() = 0;
  virtual int32_t channels();
  virtual int32_t length(int32_t channel) = 0;
  virtual int32_t rate(int32_t channel) = 0;
  virtual int32_t blocks_per_channel(int32_t channel);
  virtual audio_config* get_config() = 0;
  virtual void set_config(const audio_config& c);
  virtual int32_t write_config(std::ostream& s) = 0;
  virtual int32_t read_config(std::istream& s) = 0;
  virtual void reset();
};

// One spectrum value; bin 0 carries the zero-frequency term in `re` and the
// half-rate term in `im`.
struct audio_bin {
  double re;
  double im;
};

class freq_audio {
 public:
  virtual ~freq_audio();
  // Block k: the spectrum of the 2 x bins samples from position k x bins.
  virtual const audio_bin* get_block(int32_t block, int32_t channel) = 0;
  virtual int32_t channels() = 0;
  virtual int32_t bins(int32_t channel) = 0;
  virtual int32_t length(int32_t channel) = 0;
  virtual int32_t rate(int32_t channel) = 0;
  virtual audio_config* get_config();
  virtual void set_config(const audio_config& c);
  virtual int32_t write_config(std::ostream& s) = 0;
  virtual int32_t read_config(std::istream& s) = 0;
};

// ---- Allocation -------------------------------------------------------------

// Arrays of the filter classes come from here, so that every allocation failure
// path can be exercised: after `n` further allocations succeed, the next one fails
// (a negative `n`, the default, never fails).
void audio_alloc_fail_after(int32_t n);
bool audio_alloc_should_fail();

// A zero-filled array of `n` elements; throws std::bad_alloc on failure.
template <typename T>
T* audio_alloc(int64_t n) {
  if (audio_alloc_should_fail() || n < 0) throw std::bad_alloc();
  T* p = new T[size_t(n > 0 ? n : 1)]();
  return p;
}
template <typename T>
void audio_free(T*& p) {
  delete[] p;
  p = nullptr;
}
// A heap copy of a record; throws std::bad_alloc on failure.
template <typename T>
T* audio_new_copy(const T& v) {
  if (audio_alloc_should_fail()) throw std::bad_alloc();
  return new T(v);
}

// ---- Shared computations ------------------------------------------------------

// The `max_len` of a time-domain filter whose source answers `source_max` and
// which reads `margin` extra samples around a request.
int32_t audio_filter_max_len(int32_t source_max, int64_t margin);

// Gathers `n` consecutive samples of `channel` from source position `pos` into
// `dst`, in slices no larger than the source's max_samples() at each request;
// each slice is copied before the next is asked for.
template <typename T>
void audio_gather(time_audio* source, int32_t pos, int32_t n, int32_t channel, T* dst) {
  int32_t gathered = 0;
  while (gathered < n) {
    int32_t slice = source->max_samples();
    if (slice > n - gathered) slice = n - gathered;
    if (slice < 1) slice = 1;
    const int16_t* a = source->get_data(pos + gathered, slice, channel);
    for (int32_t i = 0; i < slice; ++i) dst[gathered + i] = a ? T(a[i]) : T(0);
    gathered += slice;
  }
}

// ---- Config streams -------------------------------------------------------------

// A config's stream form: its fields one after another as raw little-endian bytes.
namespace audio_stream {
template <typename T>
void put(uint8_t*& p, const T& v) {
  static_assert(sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
  if constexpr (sizeof(T) == 2) {
    uint16_t b;
    std::memcpy(&b, &v, 2);
    bytes_put_u16le(p, b);
  } else if constexpr (sizeof(T) == 4) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    bytes_put_u32le(p, b);
  } else {
    uint64_t b;
    std::memcpy(&b, &v, 8);
    bytes_put_u64le(p, b);
  }
  p += sizeof(T);
}
template <typename T>
void get(const uint8_t*& p, T& v) {
  if constexpr (sizeof(T) == 2) {
    uint16_t b = bytes_get_u16le(p);
    std::memcpy(&v, &b, 2);
  } else if constexpr (sizeof(T) == 4) {
    uint32_t b = bytes_get_u32le(p);
    std::memcpy(&v, &b, 4);
  } else {
    uint64_t b = bytes_get_u64le(p);
    std::memcpy(&v, &b, 8);
  }
  p += sizeof(T);
}
bool write_bytes(std::ostream& s, const uint8_t* data, int32_t n);
bool read_bytes(std::istream& s, uint8_t* data, int32_t n);
}  // namespace audio_stream

// Writes the fields in order; throws audio_io_exception(`fail_text`) when the
// stream then reports a failure. Returns the record size.
template <typename... F>
int32_t audio_config_write(std::ostream& s, const char* fail_text, const F&... f) {
  constexpr int32_t n = int32_t((sizeof(F) + ... + 0));
  uint8_t buf[n > 0 ? n : 1];
  uint8_t* p = buf;
  (audio_stream::put(p, f), ...);
  if (!audio_stream::write_bytes(s, buf, n)) throw audio_io_exception(fail_text);
  return n;
}
// Reads the fields in order; on a failure (too few bytes included) throws
// audio_io_exception(`fail_text`) and leaves the fields as they were.
template <typename... F>
int32_t audio_config_read(std::istream& s, const char* fail_text, F&... f) {
  constexpr int32_t n = int32_t((sizeof(F) + ... + 0));
  uint8_t buf[n > 0 ? n : 1];
  if (!audio_stream::read_bytes(s, buf, n)) throw audio_io_exception(fail_text);
  const uint8_t* p = buf;
  (audio_stream::get(p, f), ...);
  return n;
}

// ---- The common shape of a filter class ---------------------------------------

// The texts a filter class reports its failures with.
struct audio_filter_texts {
  const char* init;
  const char* get_config;
};

// The configuration operations and construction handler every filter class
// shares, over either interface (`Base` is time_audio or freq_audio). `Self`
// supplies `init`, `release` and `texts`; its constructor ends with `start_up()`.
template <typename Self, typename Config, typename Base>
class audio_filter_base : public Base {
 public:
  using config = Config;

  audio_config* get_config() override {
    try {
      return audio_new_copy(cfg);
    } catch (const std::bad_alloc&) {
      throw audio_memory_exception(Self::texts.get_config);
    }
  }
  // A record of another class is ignored: the filter keeps its parameters.
  void set_config(const audio_config& c) override {
    auto* mine = dynamic_cast<const Config*>(&c);
    if (!mine) return;
    cfg = *mine;
    rebuild();
  }
  int32_t write_config(std::ostream& s) override { return cfg.write(s); }
  int32_t read_config(std::istream& s) override {
    Config local;
    int32_t n = local.read(s);
    set_config(local);
    return n;
  }
  const Config& current_config() const { return cfg; }

 protected:
  // Runs init under the constructor's handler: the caller sees only audio_exception.
  void start_up() {
    try {
      checked_init();
    } catch (const audio_exception& e) {
      self().release();
      throw audio_exception(e.message);
    }
  }
  void rebuild() {
    self().release();
    checked_init();
  }
  // init with every allocation failure turned into the class's exception; a
  // failed init leaves the filter released.
  void checked_init() {
    try {
      self().init();
    } catch (const std::bad_alloc&) {
      self().release();
      throw audio_memory_exception(Self::texts.init);
    } catch (const audio_exception&) {
      self().release();
      throw;
    }
  }
  Self& self() { return *static_cast<Self*>(this); }

  Config cfg;
};

// What every time-domain filter shares: its source, its `max_samples` answer and
// the array get_data returns.
template <typename Self, typename Config>
class time_filter : public audio_filter_base<Self, Config, time_audio> {
 public:
  int32_t max_samples() override { return max_len; }
  int32_t channels() override { return source->channels(); }
  int32_t length(int32_t c) override { return source->length(c); }
  int32_t rate(int32_t c) override { return source->rate(c); }
  int32_t blocks_per_channel(int32_t c) override { return source->blocks_per_channel(c); }
  void reset() override { this->rebuild(); }

 protected:
  explicit time_filter(time_audio* src) : source(src) {}
  // Sizes `max_len` for a filter reading `margin` extra samples and allocates out_buf.
  void init_out_buf(int64_t margin) {
    max_len = audio_filter_max_len(source->max_samples(), margin);
    out_buf = audio_alloc<int16_t>(max_len);
  }

  time_audio* source;
  int32_t max_len = 0;
  int16_t* out_buf = nullptr;
};

// What every frequency-domain filter between the forward and inverse transforms
// shares: a freq_audio source whose answers it passes on.
template <typename Self, typename Config>
class freq_filter : public audio_filter_base<Self, Config, freq_audio> {
 public:
  int32_t channels() override { return source->channels(); }
  int32_t bins(int32_t c) override { return source->bins(c); }
  int32_t length(int32_t c) override { return source->length(c); }
  int32_t rate(int32_t c) override { return source->rate(c); }

 protected:
  explicit freq_filter(freq_audio* src) : source(src) {}
  // The largest bins() of the source over its channels.
  int32_t source_max_bins() {
    int32_t m = 0;
    for (int32_t c = 0; c < source->channels(); ++c)
      if (source->bins(c) > m) m = source->bins(c);
    return m;
  }

  freq_audio* source;
};
