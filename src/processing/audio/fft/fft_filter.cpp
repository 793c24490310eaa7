/*
 * Cuts sample streams into spectrum blocks and rebuilds samples from them. Data is pulled:
 * ifft_filter works out which blocks touch a requested range, fetches each from its source,
 * inverts it and sums the overlapping frames, while fft_filter gathers and transforms one frame
 * per block. Both return pointers into their own buffers, which the next request overwrites, so a
 * result must be used before asking again.
 */
#include "processing/audio/fft/fft_filter.h"

#include <algorithm>

int32_t fft_filter_config::write(std::ostream& s) const {
  return audio_config_write(s, "fft_filter::config::write: write error", fft_size);
}
int32_t fft_filter_config::read(std::istream& s) {
  return audio_config_read(s, "fft_filter::config::read: read error", fft_size);
}

fft_filter::fft_filter(time_audio* src) : source(src) { start_up(); }
fft_filter::~fft_filter() { release(); }

audio_config* fft_filter::get_config() {
  try {
    return audio_new_copy(cfg);
  } catch (const std::bad_alloc&) {
    throw audio_exception(texts.get_config);
  }
}

// Engine and buffers are sized together here, and get_block() takes its size from the engine, so a
// changed cfg.fft_size has no effect on blocks until release() and init() run again.
void fft_filter::init() {
  engine = fft_engine::new_engine(cfg.fft_size);
  const int32_t N = cfg.fft_size;
  samples = audio_alloc<float>(N);
  re = audio_alloc<float>(N / 2);
  im = audio_alloc<float>(N / 2);
  spectrum = audio_alloc<audio_bin>(N / 2);
}

void fft_filter::release() {
  audio_free(samples);
  audio_free(re);
  audio_free(im);
  audio_free(spectrum);
  delete engine;
  engine = nullptr;
}

int32_t fft_filter::bins(int32_t) { return engine ? engine->size() / 2 : 0; }

const audio_bin* fft_filter::get_block(int32_t block, int32_t channel) {
  const int32_t N = engine->size();
  // The product needs 64 bits: with N = 1024, block 3,000,000 gives 3,072,000,000 before the
  // halving and 1,536,000,000 after it.
  const int32_t start = int32_t((int64_t(block) * N) / 2);
  audio_gather(source, start, N, channel, samples);
  engine->forward(samples, re, im, 1);
  for (int32_t k = 0; k < N / 2; ++k) spectrum[k] = {double(re[k]), double(im[k])};
  return spectrum;
}

ifft_filter::ifft_filter(freq_audio* src) : source(src) {
  try {
    init();
  } catch (const audio_exception& e) {
    // The destructor does not run when a constructor throws, so what init() had made is freed
    // here.
    release();
    throw audio_exception(e.message);
  }
}
ifft_filter::~ifft_filter() { release(); }

void ifft_filter::reset() {
  release();
  init();
}

void ifft_filter::init() {
  max_bins = 0;
  for (int32_t c = 0; c < source->channels(); ++c)
    if (source->bins(c) > max_bins) max_bins = source->bins(c);
  const int32_t N = 2 * max_bins;
  engine = fft_engine::new_engine(N);
  max_len = (g_audio_chunk / N) * N;
  if (max_len < g_audio_min_chunk) max_len = g_audio_min_chunk;
  try {
    out_buf = audio_alloc<int16_t>(max_len);
    accum = audio_alloc<float>(max_len);
    frame = audio_alloc<float>(N);
    re = audio_alloc<float>(N / 2);
    im = audio_alloc<float>(N / 2);
  } catch (const std::bad_alloc&) {
    release();
    throw audio_memory_exception("ifft_filter::init: memory error");
  }
}

void ifft_filter::release() {
  audio_free(out_buf);
  delete engine;
  engine = nullptr;
  audio_free(accum);
  audio_free(frame);
  audio_free(re);
  audio_free(im);
}

int16_t audio_round_sample(float v) {
  v = v > 0 ? v + 0.5f : v - 0.5f;
  // The limits come before the cast, because converting a float outside the range of int16_t is
  // undefined.
  if (v > 32767.0f)
    v = 32767.0f;
  else if (v < -32768.0f)
    v = -32768.0f;
  return int16_t(v);
}

namespace {
// Quotient toward zero, lowered by one for a negative dividend.
int32_t block_bound(int64_t pos, int32_t H) {
  int32_t b = int32_t(pos / H);
  return pos < 0 ? b - 1 : b;
}
}  // namespace

const int16_t* ifft_filter::get_data(int32_t start, int32_t count, int32_t channel) {
  const int32_t N = engine->size();
  const int32_t H = N / 2;
  // With N = 1024, start 1000 and count 1000 give b0 = 1 and b1 = 3: pass 1 writes blocks 1 and 3,
  // pass 2 adds 0 and 2. Block 1 begins at 512, so its entries 488 to 1023 fill accum[0..535];
  // block 3 fills the other 464. The count must not exceed max_samples(), the room in accum.
  const int32_t b0 = block_bound(start, H);
  const int32_t b1 = block_bound(int64_t(start) + count, H);
  const int64_t end = int64_t(start) + count;
  // Pass 1 writes every other block, which tile the request; pass 2 adds the
  // blocks between, so each position gets both frames that cover it.
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t b = pass == 0 ? b0 : b0 - 1; b <= b1; b += 2) {
      const audio_bin* blk = source->get_block(b, channel);
      for (int32_t j = 0; j < H; ++j) {
        re[j] = float(blk[j].re);
        im[j] = float(blk[j].im);
      }
      engine->inverse(frame, re, im);
      // The part of the frame inside the request.
      const int64_t at = int64_t(b) * H;
      const int32_t i0 = int32_t(std::clamp<int64_t>(start - at, 0, N));
      const int32_t i1 = int32_t(std::clamp<int64_t>(end - at, 0, N));
      // Blocks can miss the request: start -512 gives b0 = -2, and block -3 ends at -513.
      if (i1 <= i0) continue;
      float* to = accum + (at - start + i0);
      if (pass == 0)
        for (int32_t i = i0; i < i1; ++i) *to++ = frame[i];
      else
        for (int32_t i = i0; i < i1; ++i) *to++ += frame[i];
    }
  }
  for (int32_t k = 0; k < count; ++k) out_buf[k] = audio_round_sample(accum[k]);
  return out_buf;
}
