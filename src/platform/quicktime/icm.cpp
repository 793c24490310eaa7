// Image Compression Manager over libavcodec.
#include "platform/quicktime/icm.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/bytes.h"
#include "platform/parallel.h"
#include "platform/quicktime/components.h"
#include "platform/quicktime/icm_settings.h"
#include "platform/quicktime/movie_codecs.h"
#include "platform/quickdraw/qdsurface.h"
#include "platform/quickdraw/quickdraw.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/memory.h"

namespace {

// How a codec takes its quality: not at all, as a quantiser scale, as x264's
// constant rate factor, or as the weight of size against distortion.
enum quality_kind { q_none, q_qscale, q_crf, q_lambda };

// What each compressor can do; the component registry says whether it is there.
struct codec_caps {
  OSType type;
  const char* encoder;
  bool temporal;
  bool rate;  // constrains the data rate itself
  quality_kind quality;
  int32_t depths;  // format flags
  bool key_by_restart = false;  // ignores a forced key frame unless started again
  // Has no rate control of its own: the sequence meets the data-rate parameters by
  // the quality it gives each frame. `rate_slope` is how steeply its frames shrink
  // as the weight grows (size ~ weight^-slope).
  bool rate_by_quality = false;
  double rate_slope = 0;
};

const codec_caps k_caps[] = {
    {FOUR_CC("raw "), "rawvideo", false, false, q_none, codecInfoDepth16 | codecInfoDepth24 | codecInfoDepth32},
    {FOUR_CC("rle "), "qtrle", true, false, q_none, codecInfoDepth16 | codecInfoDepth24 | codecInfoDepth32, true},
    {FOUR_CC("rpza"), "rpza", false, false, q_none, codecInfoDepth16},
    {FOUR_CC("smc "), "smc", false, false, q_none, codecInfoDepth8},
    {FOUR_CC("cvid"), "cinepak", true, false, q_lambda, codecInfoDepth24, true, true, 0.28},
    {FOUR_CC("SVQ1"), "svq1", true, false, q_qscale, codecInfoDepth24, true, true, 1.0},
    {FOUR_CC("jpeg"), "mjpeg", false, false, q_qscale, codecInfoDepth24},
    {FOUR_CC("png "), "png", false, false, q_none, codecInfoDepth24},
    {FOUR_CC("h263"), "h263", true, true, q_qscale, codecInfoDepth24},
    {FOUR_CC("mp4v"), "mpeg4", true, true, q_qscale, codecInfoDepth24},
    {FOUR_CC("avc1"), "libx264", true, true, q_crf, codecInfoDepth24},
    {FOUR_CC("gif "), "gif", false, false, q_none, codecInfoDepth8},
};

const codec_caps* caps_of(OSType t) {
  for (const codec_caps& c : k_caps)
    if (c.type == t) return &c;
  return nullptr;
}

Component find_codec(OSType kind, CodecType t, Component given) {
  if (given) {
    ComponentDescription cd{};
    if (GetComponentInfo(given, &cd, nullptr) != noErr) return nullptr;
    return cd.componentType == kind && cd.componentSubType == t ? given : nullptr;
  }
  ComponentDescription want{kind, t, 0, 0, 0};
  return FindNextComponent(nullptr, &want);
}

void set_pstring(unsigned char* dst, size_t cap, const char* s) {
  size_t n = std::min(std::strlen(s), cap - 1);
  dst[0] = uint8_t(n);
  std::memcpy(dst + 1, s, n);
}

// The stored depth of the frames a codec writes for an asked depth.
int coded_depth(const codec_caps& c, int asked) {
  if (c.depths & codecInfoDepth8) return 8;
  if (c.depths == codecInfoDepth16) return 16;
  if (c.depths == codecInfoDepth24) return 24;
  return asked == 16 || asked == 32 ? asked : 24;
}

AVPixelFormat encoder_format(const AVCodec* enc, const codec_caps& c, int depth) {
  switch (c.type) {
    case FOUR_CC("raw "):
    case FOUR_CC("rle "):
      return depth == 16 ? AV_PIX_FMT_RGB555BE : depth == 32 ? AV_PIX_FMT_ARGB : AV_PIX_FMT_RGB24;
    case FOUR_CC("jpeg"): return AV_PIX_FMT_YUVJ420P;
    case FOUR_CC("png "): return AV_PIX_FMT_RGB24;
    case FOUR_CC("gif "): return AV_PIX_FMT_PAL8;  // on the standard 8-bit table
    default: return enc->pix_fmts ? enc->pix_fmts[0] : AV_PIX_FMT_YUV420P;
  }
}

// The standard 8-bit table as 0xAARRGGBB words, and a 15-bit nearest-entry index.
struct palette8 {
  uint32_t argb[256];
  std::vector<uint8_t> nearest;  // 32768 entries
};
const palette8& standard_palette() {
  static palette8 p = [] {
    palette8 r{};
    CTabHandle t = GetCTable(8);
    int n = t ? (*t)->ctSize + 1 : 0;
    for (int i = 0; i < 256; ++i) {
      const RGBColor c = i < n ? (*t)->ctTable[i].rgb : RGBColor{0, 0, 0};
      r.argb[i] = 0xff000000u | uint32_t(c.red >> 8) << 16 | uint32_t(c.green >> 8) << 8 | (c.blue >> 8);
    }
    if (t) DisposeCTable(t);
    r.nearest.resize(32768);
    for (int k = 0; k < 32768; ++k) {
      int rr = ((k >> 10) & 31) * 255 / 31, gg = ((k >> 5) & 31) * 255 / 31, bb = (k & 31) * 255 / 31;
      int best = 0, best_d = 1 << 30;
      for (int i = 0; i < 256; ++i) {
        int dr = rr - int((r.argb[i] >> 16) & 255), dg = gg - int((r.argb[i] >> 8) & 255),
            db = bb - int(r.argb[i] & 255);
        int d = dr * dr + dg * dg + db * db;
        if (d < best_d) best_d = d, best = i;
      }
      r.nearest[size_t(k)] = uint8_t(best);
    }
    return r;
  }();
  return p;
}

// The sum of |a[i] - b[i]| over n bytes (n * 255 within 32 bits).
uint32_t sum_abs_diff(const uint8_t* a, const uint8_t* b, size_t n) {
  uint32_t s = 0;
  size_t i = 0;
  // Runs of a fixed length, which the compiler turns into sums of absolute differences.
  for (; i + 64 <= n; i += 64) {
    int run = 0;
    for (size_t k = 0; k < 64; ++k) run += std::abs(int(a[i + k]) - int(b[i + k]));
    s += uint32_t(run);
  }
  for (; i < n; ++i) s += uint32_t(std::abs(int(a[i]) - int(b[i])));
  return s;
}

// How alike two 0RGB frames of `bytes` are from the sum of their differences, 0..255.
uint8_t likeness_of(uint64_t sum, size_t bytes) {
  double mad = double(sum) / double(bytes / 4 * 3);
  return uint8_t(std::clamp(255.0 - mad * 4.0, 1.0, 255.0));
}

// Rows [first, end) of a 32-bit rectangle whose first pixel is at `base`, `rb`
// apart, as opaque 0RGB rows of `w` pixels in `out`; with `against` (a frame of
// the same size) each row's differences from it go into row_sums.
// One pass a row: the copy, its opaque alpha and its differences, 16 bytes at a
// time where the processor has the lanes (three passes took about 2 ms a 1280x720
// frame).
void copy_0rgb_rows(const uint8_t* base, int32_t rb, int w, int first, int end, uint8_t* out,
                    const uint8_t* against, uint32_t* row_sums) {
  const size_t line = size_t(w) * 4;
  for (int y = first; y < end; ++y) {
    const uint8_t* from = base + size_t(y) * size_t(rb);
    uint8_t* row = out + size_t(y) * line;
    const uint8_t* prev = against ? against + size_t(y) * line : nullptr;
    size_t i = 0;
    uint64_t sum = 0;
#if defined(__SSE2__)
    const __m128i opaque = _mm_set1_epi32(0xff);  // the first byte of each pixel
    __m128i sums = _mm_setzero_si128();
    for (; i + 16 <= line; i += 16) {
      const __m128i v = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)), opaque);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), v);
      if (prev) sums = _mm_add_epi64(sums, _mm_sad_epu8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i))));
    }
    uint64_t halves[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), sums);
    sum = halves[0] + halves[1];
#endif
    for (; i < line; ++i) {
      row[i] = i % 4 ? from[i] : 0xff;
      if (prev) sum += uint64_t(std::abs(int(row[i]) - int(prev[i])));
    }
    if (prev) row_sums[y] = uint32_t(sum);
  }
}

// A source rectangle of any supported pixel map as 0RGB rows (alpha ignored).
// With `against` (a frame of the same size) a 32-bit source's differences from
// it are summed on the way, into *sum; *summed tells whether they were.
bool read_source(PixMapHandle pm, const Rect& r, std::vector<uint8_t>* out,
                 const std::vector<uint8_t>* against = nullptr, uint64_t* sum = nullptr, bool* summed = nullptr) {
  if (summed) *summed = false;
  if (!pm || !*pm || !(*pm)->baseAddr) return false;
  const PixMap& m = **pm;
  int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0 || r.left < m.bounds.left || r.top < m.bounds.top ||
      r.right > m.bounds.right || r.bottom > m.bounds.bottom)
    return false;
  int32_t rb = m.rowBytes & 0x3fff;
  out->resize(size_t(w) * h * 4);
  uint8_t* d = out->data();
  if (m.pixelSize == 32) {
    const uint8_t* base = reinterpret_cast<const uint8_t*>(m.baseAddr) + size_t(r.top - m.bounds.top) * rb +
                          size_t(r.left - m.bounds.left) * 4;
    const bool compare = against && sum && summed && against->size() == out->size();
    std::vector<uint32_t> row_sums(compare ? size_t(h) : 0);
    parallel_rows(h, w, [&](int first, int end) {
      copy_0rgb_rows(base, rb, w, first, end, d, compare ? against->data() : nullptr, row_sums.data());
    });
    if (compare) {
      *sum = 0;
      for (uint32_t v : row_sums) *sum += v;
      *summed = true;
    }
    return true;
  }
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = reinterpret_cast<const uint8_t*>(m.baseAddr) + size_t(y + r.top - m.bounds.top) * rb;
    int x0 = r.left - m.bounds.left;
    for (int x = 0; x < w; ++x, d += 4) {
      int sx = x0 + x;
      if (m.pixelSize == 16) {
        uint16_t v = bytes_get_u16be(row + sx * 2);
        d[1] = uint8_t(((v >> 10) & 31) * 255 / 31);
        d[2] = uint8_t(((v >> 5) & 31) * 255 / 31);
        d[3] = uint8_t((v & 31) * 255 / 31);
      } else if (m.pixelSize <= 8 && m.pmTable && *m.pmTable) {
        int bits = m.pixelSize, per = 8 / bits;
        int idx = (row[sx / per] >> (8 - bits * (sx % per + 1))) & ((1 << bits) - 1);
        const ColorTable& ct = **m.pmTable;
        RGBColor c = idx <= ct.ctSize ? ct.ctTable[idx].rgb : RGBColor{0, 0, 0};
        d[1] = uint8_t(c.red >> 8), d[2] = uint8_t(c.green >> 8), d[3] = uint8_t(c.blue >> 8);
      } else {
        return false;
      }
      d[0] = 0xff;
    }
  }
  return true;
}

// A sequence's own thread, one job at a time. A job is handed over under the
// lock; what it touches is the caller's again once wait() (or a wait_for that
// answers true) has returned.
struct sequence_thread {
  std::thread thread;
  std::mutex lock;
  std::condition_variable wake, finished;
  std::function<void()> job;          // under `lock`
  bool quit = false, running = false;  // under `lock`

  void start(std::function<void()> j) {
    {
      std::lock_guard<std::mutex> g(lock);
      job = std::move(j);
      running = true;
    }
    if (!thread.joinable()) thread = std::thread([this] { loop(); });
    wake.notify_one();
  }
  void wait() {
    std::unique_lock<std::mutex> g(lock);
    finished.wait(g, [&] { return !running; });
  }
  bool wait_for(std::chrono::milliseconds d) {
    std::unique_lock<std::mutex> g(lock);
    return finished.wait_for(g, d, [&] { return !running; });
  }
  void loop() {
    std::unique_lock<std::mutex> g(lock);
    for (;;) {
      wake.wait(g, [&] { return quit || running; });
      if (!running) return;
      std::function<void()> j = std::move(job);
      g.unlock();
      j();
      g.lock();
      running = false;
      finished.notify_all();
    }
  }
  ~sequence_thread() {  // a job under way is finished first
    {
      std::lock_guard<std::mutex> g(lock);
      quit = true;
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
  }
};

// A frame given to a decompression sequence with a completion routine. While it
// is decoded the sequence's thread alone uses the decoder, packet, frame and
// scaler; it decodes into `picture`, which only the caller's thread hands to the
// destination, so a destination disposed of before the sequence ends is never
// written. A graphics world of the same rows takes `picture` as its pixels and
// gives its old ones for the next frame; any other destination gets a copy.
struct async_frame {
  bool done = false;  // decoded and not yet drawn or dropped
  OSErr result = noErr;
  ICMCompletionProcRecord completion{};
  qd_gworld_buffer picture;  // the destination's rows
  int width = 0, height = 0, row_bytes = 0, pixel_size = 0;
};

struct sequence {
  bool compress = true;
  const codec_caps* caps = nullptr;
  std::vector<uint8_t> watermark;  // the Sorenson codec's version-1 watermark record
  Component codec = nullptr;
  const AVCodec* av = nullptr;
  AVCodecContext* ctx = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* pkt = nullptr;
  // The encoder's input frames, each taken fresh while the encoder still holds
  // the last (see take_input_frame); null for formats the frame keeps its own.
  AVBufferPool* input_pool = nullptr;
  int input_linesize[4] = {};
  size_t input_plane[4] = {};  // each plane's bytes, padded
  SwsContext* sws = nullptr;
  bool rgb420 = false;  // codec_rgb_to_yuv420 gives the scaler's bytes
  AVPixelFormat fmt = AV_PIX_FMT_NONE;
  int width = 0, height = 0, depth = 24;
  CodecQ spatial = codecNormalQuality, temporal = codecNormalQuality;
  int32_t key_rate = 0;
  DataRateParams rate{};
  int32_t packet_size = 0;  // 0: the frames stay in a file
  int64_t pts = 0;
  int32_t max_size = 0;
  std::vector<uint8_t> src, previous;
  // This frame's 32-bit source where it lies, when nothing but the conversion
  // reads it (no copy into `src` then); null otherwise.
  const uint8_t* direct = nullptr;
  int direct_stride = 0;
  // Rate control by quality: the frames of about the last second (bytes,
  // seconds), and the weight and size of the last key and delta frame.
  std::deque<std::pair<double, double>> sent;
  double key_weight = 0, key_bytes = 0, delta_weight = 0, delta_bytes = 0;
  // An indexed source keeps its own colours: its indices and table (0xAARRGGBB).
  std::vector<uint8_t> indices;
  std::vector<uint32_t> table;
  // Indexed frames of a movie: the colour table their description carries once
  // the first frame is coded (empty: the standard table). Decompression: the
  // description's own table, when it has one.
  std::vector<uint32_t> frames_table;
  bool frames_table_fixed = false;
  std::vector<uint8_t> scaled;  // padded rows the scaler writes into
  // The previous image the caller keeps (none: the encoder's own), how it is to be
  // updated, and what the encoder's reference shows as 0RGB rows: a delta frame
  // against a previous image that differs from it primes a fresh encoder with
  // that image first.
  PixMapHandle prev = nullptr;
  CodecFlags prev_flags = 0;
  std::vector<uint8_t> reference;
  AVCodecContext* dec = nullptr;  // decodes the output to follow the reference
  AVFrame* dec_frame = nullptr;
  SwsContext* dec_sws = nullptr;
  int32_t frame_number = 0;
  int32_t primed = 0;  // frames coded after a priming (for the statistics)
  // The 'SIZE' data source: the next frame's target in bytes (top bit: at most).
  const uint8_t* size_data = nullptr;
  std::string codec_settings;  // the compressor's own options ("name=value" lines)
  double weight_ceiling = 0;   // a quality floor as the largest weight a frame may have (0: none)
  // decompression
  PixMapHandle dst = nullptr;
  CGrafPtr dst_port = nullptr;  // whose pixel map `dst` is
  ImageDescriptionHandle desc = nullptr;  // still to receive its extensions
  async_frame async;
  // The scalers of a decoded frame's bands (by first row), each used by one band's
  // thread at a time; the map itself under `bands_lock`.
  struct band_scaler {
    SwsContext* sws = nullptr;
    std::vector<uint8_t> scratch;
  };
  std::map<int, band_scaler> bands;
  std::mutex bands_lock;
  // Decodes asynchronous frames; for a compression sequence, copies the frame
  // a temporal codec keeps while it is coded.
  std::unique_ptr<sequence_thread> worker;

  ~sequence() {
    worker.reset();  // before what its job may use
    for (auto& b : bands) sws_freeContext(b.second.sws);
    sws_freeContext(dec_sws);
    av_frame_free(&dec_frame);
    avcodec_free_context(&dec);
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    av_buffer_pool_uninit(&input_pool);  // buffers still held go when let go
  }
};

std::map<ImageSequence, std::unique_ptr<sequence>>& sequences() {
  static std::map<ImageSequence, std::unique_ptr<sequence>> m;
  return m;
}
ImageSequence g_next_id = 1;

sequence* find_seq(ImageSequence id) {
  auto it = sequences().find(id);
  return it == sequences().end() ? nullptr : it->second.get();
}

int32_t max_size_of(int w, int h) { return int32_t(std::min<int64_t>(int64_t(w) * h * 8 + 65536, 0x7fffffff)); }

// The encoders that split a frame into slices for threads; the others take one.
// x264's slice threads wait on one another row by row: beyond a slice for about
// 100,000 pixels their hand-offs cost more processor time than they save in wall
// time (at 640x480 three slices instead of six: about a quarter less CPU in the
// encoder, with the context switches of the whole job down by a quarter).
int slice_threads(const codec_caps& c, int width, int height) {
  const int64_t pixels = int64_t(width) * height;
  if (c.type == FOUR_CC("avc1")) return parallel_slices(pixels / 2);
  const bool sliced = c.type == FOUR_CC("jpeg") || c.type == FOUR_CC("mp4v");
  return sliced ? parallel_slices(pixels) : 1;
}

int qscale_of(CodecQ q) { return 31 - int(std::min<CodecQ>(q, 1024) * 30 / 1024); }

void put_atom(std::vector<uint8_t>* v, OSType type, const std::vector<uint8_t>& payload) {
  size_t at = v->size();
  v->resize(at + 8 + payload.size());
  bytes_put_u32be(v->data() + at, uint32_t(8 + payload.size()));
  bytes_put_u32be(v->data() + at + 4, type);
  std::copy(payload.begin(), payload.end(), v->begin() + long(at) + 8);
}

// Start-code delimited NAL units.
std::vector<std::pair<const uint8_t*, size_t>> annexb_units(const uint8_t* p, size_t n) {
  std::vector<std::pair<const uint8_t*, size_t>> units;
  size_t i = 0, start = SIZE_MAX;
  while (i + 3 <= n) {
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
      if (start != SIZE_MAX) {
        size_t end = i;
        while (end > start && p[end - 1] == 0) --end;
        units.emplace_back(p + start, end - start);
      }
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  if (start != SIZE_MAX && start < n) units.emplace_back(p + start, n - start);
  return units;
}

bool is_annexb(const uint8_t* p, size_t n) {
  return (n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) ||
         (n >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1);
}

std::vector<uint8_t> avcc_of(const uint8_t* p, size_t n) {
  if (n > 0 && p[0] == 1) return std::vector<uint8_t>(p, p + n);
  std::vector<std::pair<const uint8_t*, size_t>> sps, pps;
  for (auto& u : annexb_units(p, n)) {
    if (u.second == 0) continue;
    int t = u.first[0] & 31;
    if (t == 7) sps.push_back(u);
    if (t == 8) pps.push_back(u);
  }
  std::vector<uint8_t> v;
  if (sps.empty() || sps[0].second < 4 || pps.empty()) return v;
  v = {1, sps[0].first[1], sps[0].first[2], sps[0].first[3], 0xff, uint8_t(0xe0 | sps.size())};
  for (auto& s : sps) {
    v.push_back(uint8_t(s.second >> 8)), v.push_back(uint8_t(s.second));
    v.insert(v.end(), s.first, s.first + s.second);
  }
  v.push_back(uint8_t(pps.size()));
  for (auto& s : pps) {
    v.push_back(uint8_t(s.second >> 8)), v.push_back(uint8_t(s.second));
    v.insert(v.end(), s.first, s.first + s.second);
  }
  return v;
}

double weight_of(const codec_caps& c, CodecQ q);

// The encoders of the MPEG family keep a frame they are given instead of copying
// it when its rows lie as in their own pictures: the line sizes of the library's
// buffer for the frame with a 16-pixel edge on each side, which the encoder
// allocates itself. The pool's frames have those line sizes; a frame the encoder
// holds is never written again (fill_frame takes a fresh one) and goes back to
// the pool when the encoder lets it go. Other encoders copy any frame, so the
// line sizes change no output.
bool g_input_frames_kept = true;

bool make_input_pool(sequence* s) {
  if (s->input_pool) return true;
  if (!g_input_frames_kept) return false;
  if (s->fmt != AV_PIX_FMT_YUV420P && s->fmt != AV_PIX_FMT_YUVJ420P) return false;
  AVFrame* own = av_frame_alloc();
  if (!own) return false;
  own->format = s->fmt;
  own->width = s->width + 32;
  own->height = s->height + 32;
  bool ok = avcodec_default_get_buffer2(s->ctx, own, 0) >= 0;
  ptrdiff_t linesizes[4] = {};
  for (int p = 0; ok && p < 4; ++p) linesizes[p] = s->input_linesize[p] = own->linesize[p];
  av_frame_free(&own);
  size_t planes[4] = {};
  ok = ok && linesizes[0] >= s->width && av_image_fill_plane_sizes(planes, s->fmt, s->height, linesizes) >= 0;
  if (!ok) return false;
  size_t total = 0;
  for (int p = 0; p < 4; ++p) {
    // Each plane starts aligned and ends with the padding the codec's vector
    // reads past a row may need.
    s->input_plane[p] = planes[p] ? (planes[p] + AV_INPUT_BUFFER_PADDING_SIZE + 63) & ~size_t(63) : 0;
    total += s->input_plane[p];
  }
  if (total > size_t(INT32_MAX)) return false;
  s->input_pool = av_buffer_pool_init(total, av_buffer_alloc);
  return s->input_pool != nullptr;
}

// Gives s->frame a buffer no encoder holds: the pool's where the format has one.
bool take_input_frame(sequence* s) {
  AVFrame* f = s->frame;
  if (f->buf[0] && av_frame_is_writable(f)) return true;
  av_frame_unref(f);
  f->format = s->fmt;
  f->width = s->width;
  f->height = s->height;
  if (!make_input_pool(s)) return av_frame_get_buffer(f, 0) >= 0;
  if (!(f->buf[0] = av_buffer_pool_get(s->input_pool))) return false;
  uint8_t* at = f->buf[0]->data;
  for (int p = 0; p < 4 && s->input_plane[p]; ++p) {
    f->data[p] = at;
    f->linesize[p] = s->input_linesize[p];
    at += s->input_plane[p];
  }
  f->extended_data = f->data;
  return true;
}

// An encoder cut into slices runs them on the program's worker pool, not on the
// library's own slice threads (which it still starts: their count decides the
// slices). Waking those threads and waiting for the last of them kept the
// program's thread waiting about 110 ms of the Compress step's 230 in an MPEG-4
// 640x480 job; on the pool the step took 190-200 ms. Each slice is coded as the
// library's threads code it, so the packets are the same.
bool g_slices_on_pool = true;

int run_slices_on_pool(AVCodecContext* c, int (*func)(AVCodecContext*, void*), void* arg, int* ret, int count,
                       int size) {
  if (count <= 0) return 0;
  const int64_t slice_pixels = std::max<int64_t>(int64_t(c->width) * c->height / count, 1);
  parallel_rows(count, slice_pixels, [&](int first, int end) {
    for (int i = first; i < end; ++i) {
      const int r = func(c, static_cast<uint8_t*>(arg) + size_t(i) * size_t(size));
      if (ret) ret[i] = r;
    }
  });
  return 0;
}

// Opens the encoder with the sequence's settings as they stand at its first frame.
OSErr open_encoder(sequence* s) {
  AVCodecContext* c = avcodec_alloc_context3(s->av);
  if (!c) return memFullErr;
  s->ctx = c;
  c->width = s->width;
  c->height = s->height;
  c->pix_fmt = s->fmt;
  int fps = s->rate.frameDuration > 0 ? std::max(1, int((1000 + s->rate.frameDuration / 2) / s->rate.frameDuration)) : 30;
  c->time_base = AVRational{1, fps};
  c->framerate = AVRational{fps, 1};
  c->max_b_frames = 0;
  // Slice threads keep a packet for every frame given; frame threads would not.
  c->thread_count = slice_threads(*s->caps, s->width, s->height);
  // JPEG tables fitted to the frame are counted over the whole frame, which the
  // encoder does only without slices (with them it writes the standard tables).
  if (s->caps->type == FOUR_CC("jpeg") && s->packet_size == 0) c->thread_count = 1;
  c->thread_type = FF_THREAD_SLICE;
  bool all_key = !s->caps->temporal || s->temporal == 0 || s->key_rate == 1;
  // Without a key-frame rate the codec places none of its own (within what it allows).
  int no_keys = s->caps->type == FOUR_CC("avc1") ? 1 << 30 : 600;
  c->gop_size = all_key ? 1 : s->key_rate > 0 ? s->key_rate : no_keys;
  bool rate = s->caps->rate && s->rate.dataRate > 0;
  if (rate) {
    c->bit_rate = int64_t(s->rate.dataRate) * 8;
  }
  AVDictionary* opts = nullptr;
  if (s->caps->quality == q_qscale && !rate) {
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = FF_QP2LAMBDA * qscale_of(s->spatial);
  }
  if (s->caps->type == FOUR_CC("avc1")) {
    if (!rate) av_dict_set_int(&opts, "crf", 51 - int(std::min<CodecQ>(s->spatial, 1024) * 51 / 1024), 0);
    av_dict_set(&opts, "tune", "zerolatency", 0);  // no look-ahead: a packet for every frame
    av_dict_set(&opts, "forced-idr", "1", 0);
    av_dict_set(&opts, "preset", "veryfast", 0);
    av_dict_set(&opts, "sc_threshold", "0", 0);
  }
  if (s->caps->type == FOUR_CC("h263") || s->caps->type == FOUR_CC("mp4v"))
    av_dict_set(&opts, "sc_threshold", "1000000000", 0);  // no key frames at scene changes
  // Photo JPEG frames to be streamed carry the standard Huffman tables, as JPEG
  // payloads (which have no room for tables of their own) require; the others
  // carry tables fitted to the frame.
  if (s->caps->type == FOUR_CC("jpeg"))
    av_dict_set(&opts, "huffman", s->packet_size > 0 ? "default" : "optimal", 0);
  if (s->caps->type == FOUR_CC("avc1") || s->caps->type == FOUR_CC("mp4v"))
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  svq1_block_params svq{};
  if (icm_svq1_params(s->caps->type, s->codec_settings, &svq)) {
    // A refresh forces a key frame at least every interval.
    if (svq.refresh_seconds > 0 && !all_key)
      c->gop_size = std::min(c->gop_size, std::max(1, int(std::lround(svq.refresh_seconds * fps))));
    if (svq.min_quality >= 0)
      s->weight_ceiling = weight_of(*s->caps, CodecQ(std::lround(svq.min_quality * 1024.0 / 100.0)));
    if (svq.fastest) av_dict_set(&opts, "motion-est", "zero", 0);
  }
  icm_settings_to_dict(s->caps->type, s->codec_settings, &opts);
  int err = avcodec_open2(c, s->av, &opts);
  av_dict_free(&opts);
  if (err < 0) return codecErr;
  if (g_slices_on_pool && c->thread_count > 1 && (s->av->capabilities & AV_CODEC_CAP_SLICE_THREADS))
    c->execute = run_slices_on_pool;
  s->frame = av_frame_alloc();
  s->pkt = av_packet_alloc();
  if (!s->frame || !s->pkt) return memFullErr;
  if (!take_input_frame(s)) return memFullErr;
  // The sequence's size and format never change: a restarted encoder keeps its
  // scaler (and the scaler's threads).
  if (s->fmt != AV_PIX_FMT_PAL8 && !s->sws) {
    s->sws = codec_encoder_scaler(s->width, s->height, s->fmt);
    if (!s->sws) return codecErr;
    const bool full = s->fmt == AV_PIX_FMT_YUVJ420P;
    s->rgb420 = (full || s->fmt == AV_PIX_FMT_YUV420P) && codec_rgb_to_yuv420_agrees(s->sws, s->width, s->height, full);
  }
  return noErr;
}

bool fill_frame(sequence* s) {
  // Every pixel is written below, so a held frame's contents need no copy.
  if (!take_input_frame(s)) return false;
  AVFrame* f = s->frame;
  if (s->fmt == AV_PIX_FMT_PAL8 && !s->table.empty()) {
    for (int y = 0; y < s->height; ++y)
      std::memcpy(f->data[0] + y * f->linesize[0], s->indices.data() + size_t(y) * s->width, size_t(s->width));
    std::memset(f->data[1], 0, AVPALETTE_SIZE);
    std::memcpy(f->data[1], s->table.data(), s->table.size() * 4);
    return true;
  }
  if (s->fmt == AV_PIX_FMT_PAL8) {
    const palette8& p = standard_palette();
    for (int y = 0; y < s->height; ++y) {
      const uint8_t* src = s->src.data() + size_t(y) * s->width * 4;
      for (int x = 0; x < s->width; ++x, src += 4)
        f->data[0][y * f->linesize[0] + x] = p.nearest[size_t((src[1] >> 3) << 10 | (src[2] >> 3) << 5 | (src[3] >> 3))];
    }
    std::memcpy(f->data[1], p.argb, sizeof p.argb);
    return true;
  }
  const uint8_t* from = s->direct ? s->direct : s->src.data();
  const int stride = s->direct ? s->direct_stride : s->width * 4;
  if (s->rgb420)
    codec_rgb_to_yuv420(from, stride, s->width, s->height, s->fmt == AV_PIX_FMT_YUVJ420P, f);
  else
    codec_frame_scale(s->sws, from, stride, AV_PIX_FMT_0RGB, s->width, s->height, f);
  if (s->fmt == AV_PIX_FMT_ARGB)  // opaque, whatever the source's alpha
    for (int y = 0; y < s->height; ++y)
      for (int x = 0; x < s->width; ++x) f->data[0][y * f->linesize[0] + x * 4] = 0xff;
  return true;
}

// The watermark picture drawn over the frame: its grey, at the record's strength
// (percent), where it differs from its transparent value. The record comes from
// outside the codec, so its picture is held to the frame.
void apply_watermark(sequence* s) {
  const std::vector<uint8_t>& w = s->watermark;
  if (w.size() < 24) return;
  const uint32_t strength = std::min<uint32_t>(bytes_get_u32le(w.data()), 100);
  const uint32_t clear = bytes_get_u32le(w.data() + 4);
  const uint32_t width = bytes_get_u32le(w.data() + 8), height = bytes_get_u32le(w.data() + 12);
  const uint32_t x0 = bytes_get_u32le(w.data() + 16), y0 = bytes_get_u32le(w.data() + 20);
  if (uint64_t(width) * height > w.size() - 24 || s->src.size() < size_t(s->width) * s->height * 4) return;
  for (uint32_t y = 0; y < height && uint64_t(y0) + y < uint64_t(s->height); ++y)
    for (uint32_t x = 0; x < width && uint64_t(x0) + x < uint64_t(s->width); ++x) {
      const uint8_t v = w[24 + size_t(y) * width + x];
      if (v == clear) continue;
      const int grey = v;
      uint8_t* px = s->src.data() + (size_t(y0 + y) * s->width + (x0 + x)) * 4;
      for (int k = 1; k < 4; ++k) px[k] = uint8_t(px[k] + (grey - px[k]) * int(strength) / 100);
    }
}

// An 8-bit source with a colour table, for an indexed encoder: its indices and
// table as they are, so a palette made for the picture is the one written.
void read_indexed_source(sequence* s, PixMapHandle pm, const Rect& r) {
  s->table.clear();
  if (s->fmt != AV_PIX_FMT_PAL8 || !pm || !*pm || (*pm)->pixelSize != 8 || !(*pm)->pmTable || !*(*pm)->pmTable)
    return;
  const PixMap& m = **pm;
  const ColorTable& ct = **m.pmTable;
  const int entries = std::clamp(int(ct.ctSize) + 1, 1, 256);
  for (int i = 0; i < entries; ++i) {
    const RGBColor& c = ct.ctTable[i].rgb;
    s->table.push_back(0xFF000000u | uint32_t(c.red >> 8) << 16 | uint32_t(c.green >> 8) << 8 | uint32_t(c.blue >> 8));
  }
  const int32_t rb = m.rowBytes & 0x3fff;
  s->indices.resize(size_t(s->width) * s->height);
  for (int y = 0; y < s->height; ++y) {
    const uint8_t* row = reinterpret_cast<const uint8_t*>(m.baseAddr) + size_t(y + r.top - m.bounds.top) * rb +
                         (r.left - m.bounds.left);
    for (int x = 0; x < s->width; ++x)
      s->indices[size_t(y) * s->width + x] = row[x] < entries ? row[x] : 0;
  }
  // A movie's frames share the table its description carries: a later frame with
  // other colours takes the nearest of them (a GIF carries its own in each file).
  if (!s->frames_table_fixed || s->caps->type == FOUR_CC("gif ") || s->table == s->frames_table) return;
  if (s->frames_table.empty()) {
    s->table.clear();  // the standard table, from the frame's colours
    return;
  }
  uint8_t to[256];
  for (size_t i = 0; i < s->table.size(); ++i) {
    int best = 0, best_d = 1 << 30;
    for (size_t k = 0; k < s->frames_table.size(); ++k) {
      int d = 0;
      for (int shift : {16, 8, 0}) {
        const int e = int((s->table[i] >> shift) & 255) - int((s->frames_table[k] >> shift) & 255);
        d += e * e;
      }
      if (d < best_d) best_d = d, best = int(k);
    }
    to[i] = uint8_t(best);
  }
  for (uint8_t& v : s->indices) v = to[v];
  s->table = s->frames_table;
}

// The colour table after an 8-bit description's fixed fields (colour table id 0),
// as a movie's sample description holds it: seed, flags, last index, then each
// entry's index and 16-bit red, green and blue, big-endian.
OSErr put_description_table(ImageDescriptionHandle desc, const std::vector<uint32_t>& table) {
  Handle h = reinterpret_cast<Handle>(desc);
  const size_t fixed = sizeof(ImageDescription), old = size_t(GetHandleSize(h));
  std::vector<uint8_t> t(8 + table.size() * 8);
  bytes_put_u32be(t.data(), 0);
  bytes_put_u16be(t.data() + 4, 0x8000);
  bytes_put_u16be(t.data() + 6, uint16_t(table.size() - 1));
  for (size_t i = 0; i < table.size(); ++i) {
    uint8_t* e = t.data() + 8 + i * 8;
    bytes_put_u16be(e, uint16_t(i));
    for (int c = 0; c < 3; ++c) bytes_put_u16be(e + 2 + c * 2, uint16_t(((table[i] >> (16 - 8 * c)) & 255) * 0x101));
  }
  SetHandleSize(h, Size(old + t.size()));
  if (MemError() != noErr) return MemError();
  std::memmove(*h + fixed + t.size(), *h + fixed, old - fixed);
  std::memcpy(*h + fixed, t.data(), t.size());
  (*desc)->clutID = 0;
  (*desc)->idSize = int32_t(old + t.size());
  return noErr;
}

// The colour table an 8-bit description carries after its fixed fields, as
// 0xAARRGGBB words; empty when it names a standard table or holds none whole.
std::vector<uint32_t> description_table(ImageDescriptionHandle desc) {
  std::vector<uint32_t> table;
  const size_t fixed = sizeof(ImageDescription), n = size_t(GetHandleSize(reinterpret_cast<Handle>(desc)));
  if ((*desc)->depth != 8 || (*desc)->clutID != 0 || n < fixed + 8) return table;
  const uint8_t* t = reinterpret_cast<const uint8_t*>(*desc) + fixed;
  const size_t entries = size_t(bytes_get_u16be(t + 6)) + 1;
  if (entries > 256 || n - fixed - 8 < entries * 8) return table;
  table.assign(256, 0xFF000000u);
  for (size_t i = 0; i < entries; ++i) {
    const uint8_t* e = t + 8 + i * 8;
    const size_t at = bytes_get_u16be(e) < 256 ? bytes_get_u16be(e) : i;
    table[at] = 0xFF000000u | uint32_t(e[2]) << 16 | uint32_t(e[4]) << 8 | e[6];
  }
  return table;
}

// How alike two 0RGB frames are, 0..255 (255: the same).
uint8_t likeness(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 1;
  // Rows of 4096 bytes summed apart on the cores, then added: the same total.
  constexpr size_t kRow = 4096;
  const int rows = int((a.size() + kRow - 1) / kRow);
  std::vector<uint64_t> sums(size_t(rows), 0);
  parallel_rows(rows, int64_t(kRow / 4), [&](int first, int end) {
    for (int r = first; r < end; ++r) {
      const size_t from = size_t(r) * kRow, to = std::min(a.size(), from + kRow);
      sums[size_t(r)] = sum_abs_diff(a.data() + from, b.data() + from, to - from);
    }
  });
  uint64_t sum = 0;
  for (uint64_t s : sums) sum += s;
  return likeness_of(sum, a.size());
}

}  // namespace

OSErr GetCodecInfo(CodecInfo* info, CodecType cType, CodecComponent codec) {
  if (!info) return paramErr;
  Component comp = find_codec(compressorComponentType, cType, codec);
  if (!comp) comp = find_codec(decompressorComponentType, cType, codec);
  const codec_caps* c = caps_of(cType);
  if (!comp || !c) return noCodecErr;
  ComponentDescription cd{};
  const char* name = "";
  GetComponentInfo(comp, &cd, &name);
  std::memset(info, 0, sizeof *info);
  set_pstring(info->typeName, sizeof info->typeName, name);
  info->version = 1;
  info->revisionLevel = 1;
  info->vendor = int32_t(cd.componentManufacturer);
  info->compressFlags = (c->temporal ? codecInfoDoesTemporal : 0) |
                        (c->rate || c->rate_by_quality ? codecInfoDoesRateConstrain : 0);
  info->decompressFlags = c->temporal ? codecInfoDoesTemporal : 0;
  info->formatFlags = c->depths;
  info->compressionAccuracy = info->decompressionAccuracy = 128;
  info->compressionLevel = 128;
  info->minimumWidth = info->minimumHeight = c->type == FOUR_CC("smc ") || c->type == FOUR_CC("rpza") ? 4 : 1;
  return noErr;
}

OSErr GetCodecNameList(CodecNameSpecListPtr* list, int16_t) {
  if (!list) return paramErr;
  ComponentDescription want{compressorComponentType, 0, 0, 0, 0};
  long n = CountComponents(&want);
  auto* l = reinterpret_cast<CodecNameSpecList*>(
      NewPtrClear(Size(sizeof(CodecNameSpecList) + sizeof(CodecNameSpec) * size_t(std::max<long>(n, 1)))));
  if (!l) return memFullErr;
  Component c = nullptr;
  int16_t i = 0;
  while ((c = FindNextComponent(c, &want)) && i < n) {
    ComponentDescription cd{};
    const char* name = "";
    GetComponentInfo(c, &cd, &name);
    CodecNameSpec& e = l->list[i++];
    e.codec = c;
    e.cType = cd.componentSubType;
    set_pstring(e.typeName, sizeof e.typeName, name);
    size_t len = std::min<size_t>(std::strlen(name), 255);
    e.name = NewHandle(Size(len + 1));
    if (e.name) {
      (*e.name)[0] = char(len);
      std::memcpy(*e.name + 1, name, len);
    }
  }
  l->count = i;
  *list = l;
  return noErr;
}

OSErr DisposeCodecNameList(CodecNameSpecListPtr list) {
  if (!list) return noErr;
  for (int i = 0; i < list->count; ++i)
    if (list->list[i].name) DisposeHandle(list->list[i].name);
  DisposePtr(reinterpret_cast<Ptr>(list));
  return noErr;
}

OSErr GetMaxCompressionSize(PixMapHandle, const Rect* srcRect, int16_t, CodecQ, CodecType cType,
                            CompressorComponent codec, int32_t* size) {
  if (!srcRect || !size) return paramErr;
  if (!find_codec(compressorComponentType, cType, codec) || !caps_of(cType)) return noCodecErr;
  int w = srcRect->right - srcRect->left, h = srcRect->bottom - srcRect->top;
  if (w <= 0 || h <= 0) return paramErr;
  *size = max_size_of(w, h);
  return noErr;
}

OSErr GetCompressionTime(PixMapHandle, const Rect*, int16_t, CodecType cType, CompressorComponent codec,
                         CodecQ* spatialQuality, CodecQ* temporalQuality, uint32_t* compressTime) {
  const codec_caps* c = caps_of(cType);
  if (!c || !find_codec(compressorComponentType, cType, codec)) return noCodecErr;
  if (spatialQuality) {
    if (c->quality == q_none)
      *spatialQuality = codecNormalQuality;
    else
      *spatialQuality = std::min<CodecQ>(*spatialQuality, codecLosslessQuality);
  }
  if (temporalQuality) *temporalQuality = c->temporal ? std::min<CodecQ>(*temporalQuality, codecLosslessQuality) : 0;
  if (compressTime) *compressTime = 0;
  return noErr;
}

OSErr SetCSequenceWatermark(ImageSequence seqID, const void* record, int32_t size) {
  auto it = sequences().find(seqID);
  if (it == sequences().end() || !it->second->compress || size < 0 || (size && !record)) return paramErr;
  const uint8_t* b = static_cast<const uint8_t*>(record);
  it->second->watermark.assign(b, b + size);
  return noErr;
}

OSErr CompressSequenceBegin(ImageSequence* seqID, PixMapHandle src, PixMapHandle prev, const Rect* srcRect,
                            const Rect*, int16_t colorDepth, CodecType cType, CompressorComponent codec,
                            CodecQ spatialQuality, CodecQ temporalQuality, int32_t keyFrameRate,
                            CTabHandle, CodecFlags flags, ImageDescriptionHandle desc) {
  if (!seqID || !desc) return paramErr;
  *seqID = 0;
  Rect r{};
  if (srcRect)
    r = *srcRect;
  else if (src && *src)
    r = (*src)->bounds;
  int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return paramErr;
  const codec_caps* caps = caps_of(cType);
  Component comp = find_codec(compressorComponentType, cType, codec);
  if (!caps || !comp) return noCodecErr;
  const AVCodec* av = avcodec_find_encoder_by_name(caps->encoder);
  if (!av) return noCodecErr;
  auto s = std::make_unique<sequence>();
  s->caps = caps;
  s->codec = comp;
  s->av = av;
  s->width = w;
  s->height = h;
  s->depth = coded_depth(*caps, colorDepth);
  s->fmt = encoder_format(av, *caps, s->depth);
  s->spatial = spatialQuality;
  s->temporal = temporalQuality;
  s->key_rate = keyFrameRate;
  s->max_size = max_size_of(w, h);
  if (caps->temporal) {
    s->prev = prev;
    s->prev_flags = flags & (codecFlagUpdatePrevious | codecFlagUpdatePreviousComp);
  }

  SetHandleSize(reinterpret_cast<Handle>(desc), Size(sizeof(ImageDescription)));
  if (MemError() != noErr) return MemError();
  ImageDescription* d = *desc;
  std::memset(d, 0, sizeof *d);
  ComponentDescription cd{};
  const char* name = "";
  GetComponentInfo(comp, &cd, &name);
  d->idSize = int32_t(sizeof(ImageDescription));
  d->cType = cType;
  d->version = 1;
  d->revisionLevel = 1;
  d->vendor = cd.componentManufacturer;
  d->temporalQuality = temporalQuality;
  d->spatialQuality = spatialQuality;
  d->width = int16_t(w);
  d->height = int16_t(h);
  d->hRes = d->vRes = 72 << 16;
  d->frameCount = 1;
  set_pstring(d->name, sizeof d->name, name);
  d->depth = int16_t(s->depth);
  d->clutID = -1;
  s->desc = desc;
  ImageSequence id = g_next_id++;
  sequences()[id] = std::move(s);
  *seqID = id;
  return noErr;
}

namespace {

// The Sorenson compressor's own watermark, from the picture its block names: the
// picture's brightness, cut at its right and bottom where it would pass the
// frame less the margin, placed in its corner; the record SetCSequenceWatermark
// takes. Empty when the picture cannot be read.
std::vector<uint8_t> block_watermark(const svq1_block_params& p, int frame_w, int frame_h) {
  Str255 name{};
  name[0] = uint8_t(std::min<size_t>(p.name.size(), 255));
  std::memcpy(name + 1, p.name.data(), name[0]);
  FSSpec file{};
  ComponentInstance gi = nullptr;
  if (FSMakeFSSpec(p.volume, p.folder, name, &file) != noErr || GetGraphicsImporterForFile(&file, &gi) != noErr)
    return {};
  Rect natural{};
  GraphicsImportGetNaturalBounds(gi, &natural);
  int w = natural.right - natural.left, h = natural.bottom - natural.top;
  const int over = std::max({0, w + p.margin - frame_w, h + p.margin - frame_h});
  w -= over;
  h -= over;
  std::vector<uint8_t> record;
  GWorldPtr world = nullptr;
  const Rect bounds{0, 0, int16_t(h), int16_t(w)};
  std::vector<uint8_t> pixels;
  if (w > 0 && h > 0 && NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0) == noErr) {
    GraphicsImportSetGWorld(gi, world, nullptr);
    GraphicsImportSetBoundsRect(gi, &bounds);
    GraphicsImportSetQuality(gi, codecLosslessQuality);
    if (GraphicsImportDraw(gi) == noErr && read_source(GetGWorldPixMap(world), bounds, &pixels)) {
      record.resize(24 + size_t(w) * size_t(h));
      for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
        const uint8_t* px = pixels.data() + i * 4;
        record[24 + i] = uint8_t((px[1] * 299 + px[2] * 587 + px[3] * 114 + 500) / 1000);
      }
      const int x = p.corner == 2 || p.corner == 4 ? frame_w - p.margin - w : p.margin;
      const int y = p.corner == 3 || p.corner == 4 ? frame_h - p.margin - h : p.margin;
      bytes_put_u32le(record.data(), uint32_t(p.strength));
      bytes_put_u32le(record.data() + 4, record[24]);
      bytes_put_u32le(record.data() + 8, uint32_t(w));
      bytes_put_u32le(record.data() + 12, uint32_t(h));
      bytes_put_u32le(record.data() + 16, uint32_t(std::max(x, 0)));
      bytes_put_u32le(record.data() + 20, uint32_t(std::max(y, 0)));
    }
    DisposeGWorld(world);
  }
  CloseComponent(gi);
  return record;
}

}  // namespace

OSErr SetCSequenceCodecSettings(ImageSequence seqID, Handle settings) {
  sequence* s = find_seq(seqID);
  if (!s || !s->compress) return paramErr;
  s->codec_settings = settings && *settings ? std::string(*settings, size_t(GetHandleSize(settings))) : std::string();
  svq1_block_params block{};
  if (icm_svq1_params(s->caps->type, s->codec_settings, &block) && block.watermark)
    s->watermark = block_watermark(block, s->width, s->height);
  return noErr;
}

OSErr SetCSequenceQuality(ImageSequence seqID, CodecQ spatialQuality, CodecQ temporalQuality) {
  sequence* s = find_seq(seqID);
  if (!s || !s->compress) return paramErr;
  s->spatial = spatialQuality;
  if (!s->ctx) s->temporal = temporalQuality;  // the group structure is fixed once begun
  return noErr;
}

OSErr SetCSequenceKeyFrameRate(ImageSequence seqID, int32_t keyFrameRate) {
  sequence* s = find_seq(seqID);
  if (!s || !s->compress) return paramErr;
  if (!s->ctx) s->key_rate = keyFrameRate;
  return noErr;
}

OSErr SetCSequenceDataRateParams(ImageSequence seqID, const DataRateParams* params) {
  sequence* s = find_seq(seqID);
  if (!s || !s->compress || !params) return paramErr;
  if (params->dataRate < 0 || params->frameDuration < 0) return paramErr;
  s->rate = *params;
  return noErr;
}

OSErr SetCSequencePreferredPacketSize(ImageSequence seqID, int32_t preferredPacketSizeInBytes) {
  sequence* s = find_seq(seqID);
  if (!s || !s->compress || preferredPacketSizeInBytes < 0) return paramErr;
  if (!s->ctx) s->packet_size = preferredPacketSizeInBytes;
  return noErr;
}

OSErr GetCSequenceDataRateParams(ImageSequence seqID, DataRateParams* params) {
  sequence* s = find_seq(seqID);
  if (!s || !s->compress || !params) return paramErr;
  *params = s->rate;
  return noErr;
}

// Appends the codec's configuration to the description once the encoder has made it.
static OSErr add_extensions(sequence* s, ImageDescriptionHandle desc) {
  if (!desc || !s->ctx->extradata_size) return noErr;
  std::vector<uint8_t> ext;
  const uint8_t* x = s->ctx->extradata;
  size_t n = size_t(s->ctx->extradata_size);
  if (s->caps->type == FOUR_CC("avc1")) {
    std::vector<uint8_t> a = avcc_of(x, n);
    if (a.empty()) return codecErr;
    put_atom(&ext, FOUR_CC("avcC"), a);
  } else if (s->caps->type == FOUR_CC("mp4v")) {
    put_atom(&ext, FOUR_CC("esds"), codec_esds(0x20, 4, x, n, int32_t(std::min<int64_t>(s->ctx->bit_rate, INT32_MAX))));
  }
  if (ext.empty()) return noErr;
  Handle h = reinterpret_cast<Handle>(desc);
  Size base = Size(sizeof(ImageDescription));
  SetHandleSize(h, base + Size(ext.size()));
  if (MemError() != noErr) return MemError();
  std::memcpy(*h + base, ext.data(), ext.size());
  (*desc)->idSize = int32_t(base + Size(ext.size()));
  return noErr;
}

namespace {

// Drops the encoder and opens it afresh: its next frame is a key frame.
OSErr restart_encoder(sequence* s) {
  av_frame_free(&s->frame);
  av_packet_free(&s->pkt);
  avcodec_free_context(&s->ctx);
  return open_encoder(s);
}

// The weight of size against distortion that a quality stands for, on the
// encoder's own scale (0: the encoder's default).
double weight_of(const codec_caps& c, CodecQ q) {
  q = std::min<CodecQ>(q, codecLosslessQuality);
  if (c.quality == q_lambda) return std::clamp(256.0 * std::exp2((512.0 - double(q)) / 48.0), 1.0, double(1 << 24));
  if (c.quality == q_qscale) return double(FF_QP2LAMBDA * qscale_of(q));
  return 0;
}

double max_weight(const codec_caps& c) { return c.quality == q_lambda ? double(1 << 24) : double(FF_QP2LAMBDA * 31); }

// Encodes the prepared frame once at `weight` into s->pkt.
int encode_prepared(sequence* s, bool key, double weight) {
  AVFrame* f = s->frame;
  f->pts = s->pts;
  f->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  f->key_frame = key;
  if (weight <= 0 && s->caps->quality == q_lambda) weight = weight_of(*s->caps, s->spatial);
  if (weight > 0)
    f->quality = int(std::lround(weight)) + (s->caps->quality == q_lambda ? 1 : 0);
  else
    f->quality = s->caps->quality == q_qscale && (s->ctx->flags & AV_CODEC_FLAG_QSCALE)
                     ? FF_QP2LAMBDA * qscale_of(s->spatial) : 0;
  if (s->weight_ceiling > 0 && f->quality > s->weight_ceiling)
    f->quality = int(std::lround(s->weight_ceiling));
  if (avcodec_send_frame(s->ctx, f) < 0) return -1;
  return avcodec_receive_packet(s->ctx, s->pkt);  // every frame gives a packet: no delay is configured
}

// The bytes this frame may have under the data-rate parameters: its share of
// the rate (a key frame twice a delta frame's, so that one key frame in every
// keyFrameRate frames averages the rate), never more than the second that ends
// with it has left, and at least an eighth of the share.
double frame_target(const sequence& s, bool key) {
  const double rate = s.rate.dataRate;
  const double d = std::max(s.rate.frameDuration, 1) / 1000.0;
  const double share = rate * d;
  const double k = std::clamp(double(s.rate.keyFrameRate), 1.0, 1e6);
  const double unit = k > 1 ? share * k / (k + 1) : share;
  const double want = key && k > 1 ? 2 * unit : unit;
  double used = 0, span = 0;
  for (auto it = s.sent.rbegin(); it != s.sent.rend() && span + 1e-9 < 1.0 - d; ++it) {
    used += it->first;
    span += it->second;
  }
  return std::max(std::min(want, (rate - used) * 0.95), share / 8);
}

// Codes the prepared frame to `target` bytes for a codec without rate control of
// its own. A key frame comes from a fresh encoder, so a try that misses is made
// again at another weight exactly as the movie will hold it; a delta frame cannot
// be taken back, so its weight follows from the last delta frame's size. Under a
// data rate (`exact` false) the setting's quality is the best a frame gets and
// only a frame too large is tried again; a target of the caller's own ('SIZE')
// is met from either side.
int encode_to_target(sequence* s, bool key, double target, bool exact, OSErr* err) {
  const codec_caps& c = *s->caps;
  const double top = max_weight(c);
  const double floor_weight = exact ? weight_of(c, codecLosslessQuality) : weight_of(c, s->spatial);
  target = std::max(target, 1.0);
  // The weight that brings `bytes` at `weight` to the target.
  auto toward = [&](double weight, double bytes) {
    const double step = std::clamp(std::pow(std::max(bytes, 1.0) / target, 1.0 / c.rate_slope), 1.0 / 8, 64.0);
    return std::clamp(weight * step, floor_weight, top);
  };
  auto fits = [&](double bytes) { return bytes <= target && (!exact || bytes >= 0.85 * target); };
  int ret = 0;
  if (key) {
    double weight = s->key_weight > 0 ? toward(s->key_weight, s->key_bytes) : std::max(floor_weight, weight_of(c, s->spatial));
    double best_weight = 0;
    for (int tries = 0;; ++tries) {
      if (tries > 0) {
        if ((*err = restart_encoder(s)) != noErr) return -1;
        if (!fill_frame(s)) return *err = memFullErr, -1;
      }
      if ((ret = encode_prepared(s, true, weight)) < 0) return ret;
      const double bytes = s->pkt->size;
      if (bytes <= target) best_weight = weight;
      if (fits(bytes) || tries == 5 || (bytes > target && weight >= top) || (bytes < target && weight <= floor_weight))
        break;
      av_packet_unref(s->pkt);
      double next = toward(weight, bytes * (bytes > target ? 1.05 : 0.95));
      // Never back to a weight that was already too heavy for the frame to fill
      // its share, and always a step on.
      if (bytes > target) next = std::max(next, std::min(weight * 1.25, top));
      else next = std::min(next, std::max(weight / 1.25, floor_weight));
      if (tries == 4 && best_weight > 0) next = best_weight;  // the last try is one that fits
      weight = next;
    }
    s->key_weight = weight;
    s->key_bytes = s->pkt->size;
  } else {
    double weight = s->delta_weight > 0 ? toward(s->delta_weight, s->delta_bytes)
                                        : std::max(floor_weight, s->key_weight > 0 ? s->key_weight : weight_of(c, s->spatial));
    if ((ret = encode_prepared(s, false, weight)) < 0) return ret;
    s->delta_weight = weight;
    s->delta_bytes = s->pkt->size;
  }
  return ret;
}

// Under a data rate: the frame's share, then the window moves on.
int encode_within_rate(sequence* s, bool key, OSErr* err) {
  int ret = encode_to_target(s, key, frame_target(*s, key), false, err);
  if (ret < 0 || *err) return ret;
  const double d = std::max(s->rate.frameDuration, 1) / 1000.0;
  s->sent.emplace_back(double(s->pkt->size), d);
  double span = 0;
  for (auto& e : s->sent) span += e.second;
  while (!s->sent.empty() && span - s->sent.front().second >= 1.0) {
    span -= s->sent.front().second;
    s->sent.pop_front();
  }
  return ret;
}

// The pixels of a 0RGB buffer into a 32- or 16-bit pixel map of the frame's size.
void write_pixmap(PixMapHandle pm, const std::vector<uint8_t>& rgb, int w, int h) {
  if (!pm || !*pm || !(*pm)->baseAddr || rgb.size() < size_t(w) * h * 4) return;
  PixMap& m = **pm;
  if (m.bounds.right - m.bounds.left < w || m.bounds.bottom - m.bounds.top < h) return;
  const int32_t rb = m.rowBytes & 0x3fff;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = reinterpret_cast<uint8_t*>(m.baseAddr) + size_t(y) * rb;
    const uint8_t* p = rgb.data() + size_t(y) * w * 4;
    for (int x = 0; x < w; ++x, p += 4) {
      if (m.pixelSize == 32) {
        row[x * 4] = 0, row[x * 4 + 1] = p[1], row[x * 4 + 2] = p[2], row[x * 4 + 3] = p[3];
      } else if (m.pixelSize == 16) {
        bytes_put_u16be(row + x * 2, uint16_t((p[1] >> 3) << 10 | (p[2] >> 3) << 5 | (p[3] >> 3)));
      }
    }
  }
}

// The frame's rectangle at the top left of a pixel map.
Rect frame_rect(PixMapHandle pm, const sequence& s) {
  const Rect& b = (*pm)->bounds;
  return Rect{b.top, b.left, int16_t(b.top + s.height), int16_t(b.left + s.width)};
}

// Decodes a packet of the sequence's own output into `out` (0RGB rows).
bool decode_output(sequence* s, const uint8_t* data, int size, std::vector<uint8_t>* out) {
  if (!s->dec) {
    const AVCodec* d = avcodec_find_decoder(s->av->id);
    if (!d || !(s->dec = avcodec_alloc_context3(d))) return false;
    s->dec->width = s->width;
    s->dec->height = s->height;
    s->dec->thread_count = slice_threads(*s->caps, s->width, s->height);
    s->dec->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(s->dec, d, nullptr) < 0 || !(s->dec_frame = av_frame_alloc())) {
      avcodec_free_context(&s->dec);
      return false;
    }
  }
  AVPacket* pkt = av_packet_alloc();
  if (!pkt || av_new_packet(pkt, size) < 0) {
    av_packet_free(&pkt);
    return false;
  }
  std::memcpy(pkt->data, data, size_t(size));
  bool ok = avcodec_send_packet(s->dec, pkt) >= 0 && avcodec_receive_frame(s->dec, s->dec_frame) >= 0;
  av_packet_free(&pkt);
  if (!ok) return false;
  AVFrame* f = s->dec_frame;
  out->resize(size_t(s->width) * s->height * 4);
  const bool done = codec_scale_frame(&s->dec_sws, f, AV_PIX_FMT_ARGB, 4, SWS_BILINEAR, out->data(), s->width * 4,
                                      out->size(), s->width, s->height, &s->scaled);
  av_frame_unref(f);
  if (!done) return false;
  for (size_t i = 0; i < out->size(); i += 4) (*out)[i] = 0xff;
  return true;
}

// Makes the encoder's reference the caller's previous image: a fresh encoder
// codes that image as its key frame at the best quality (the packet is dropped),
// so the next frame is a delta frame against nearly the same picture. The
// decoder follows the same packet.
OSErr prime_with(sequence* s, const std::vector<uint8_t>& image) {
  std::vector<uint8_t> frame;
  frame.swap(s->src);
  s->src = image;
  OSErr err = restart_encoder(s);
  if (err == noErr && !fill_frame(s)) err = memFullErr;
  if (err == noErr) {
    avcodec_free_context(&s->dec);
    // The image as a key frame, then once more as a delta frame against itself,
    // which codes again what the key frame left furthest from it.
    for (int pass = 0; pass < 2 && err == noErr; ++pass) {
      if (encode_prepared(s, pass == 0, weight_of(*s->caps, codecLosslessQuality)) < 0) {
        err = codecErr;
        break;
      }
      std::vector<uint8_t> seen;
      if (decode_output(s, s->pkt->data, s->pkt->size, &seen)) s->reference.swap(seen);
      av_packet_unref(s->pkt);
      ++s->pts;
    }
  }
  s->src.swap(frame);
  if (!fill_frame(s) && err == noErr) err = memFullErr;
  return err;
}

}  // namespace

void icm_set_input_frames_kept(bool kept) { g_input_frames_kept = kept; }
void icm_set_slices_on_pool(bool on) { g_slices_on_pool = on; }

OSErr CompressSequenceFrame(ImageSequence seqID, PixMapHandle src, const Rect* srcRect, CodecFlags flags,
                            Ptr data, int32_t* dataSize, uint8_t* similarity, ICMCompletionProcRecord*) {
  sequence* s = find_seq(seqID);
  if (!s || !s->compress || !data) return paramErr;
  Rect r = srcRect ? *srcRect : (src && *src ? (*src)->bounds : Rect{});
  if (r.right - r.left != s->width || r.bottom - r.top != s->height) return paramErr;
  // The conversion reads a 32-bit source as 0RGB where it lies. Only a temporal
  // codec looks at the frame again (its likeness, the next frame's): its copy,
  // with its differences from the last frame summed on the way, is made on the
  // sequence's thread while the frame is coded. With a previous image the copy
  // comes first (the image is checked and updated from it), and a watermark is
  // drawn into the copy (its differences are summed after it).
  s->direct = nullptr;
  uint64_t difference = 0;
  bool differences_summed = false;
  std::vector<uint32_t> row_sums;
  sequence_thread* copying = nullptr;
  if (s->watermark.empty() && s->fmt != AV_PIX_FMT_PAL8 && !s->prev && src && *src && (*src)->baseAddr &&
      (*src)->pixelSize == 32 && r.left >= (*src)->bounds.left && r.top >= (*src)->bounds.top &&
      r.right <= (*src)->bounds.right && r.bottom <= (*src)->bounds.bottom) {
    const PixMap& m = **src;
    s->direct_stride = int(m.rowBytes & 0x3fff);
    s->direct = reinterpret_cast<const uint8_t*>(m.baseAddr) + size_t(r.top - m.bounds.top) * size_t(s->direct_stride) +
                size_t(r.left - m.bounds.left) * 4;
    if (s->caps->temporal) {
      s->src.resize(size_t(s->width) * size_t(s->height) * 4);
      const bool compare = s->previous.size() == s->src.size();
      row_sums.resize(compare ? size_t(s->height) : 0);
      if (!s->worker) s->worker = std::make_unique<sequence_thread>();
      copying = s->worker.get();
      copying->start([from = s->direct, rb = s->direct_stride, w = s->width, h = s->height, to = s->src.data(),
                      against = compare ? s->previous.data() : nullptr, sums = row_sums.data()] {
        copy_0rgb_rows(from, rb, w, 0, h, to, against, sums);
      });
      differences_summed = compare;
    }
  } else if (!read_source(src, r, &s->src, s->caps->temporal && s->watermark.empty() ? &s->previous : nullptr,
                          &difference, &differences_summed)) {
    return paramErr;
  }
  // The copy is joined on every way out, before the locals it writes go.
  struct joined {
    sequence_thread* t;
    void wait() {
      if (t) t->wait();
      t = nullptr;
    }
    ~joined() { wait(); }
  } copy_done{copying};
  read_indexed_source(s, src, r);
  apply_watermark(s);
  if (!s->ctx) {
    OSErr err = open_encoder(s);
    if (err != noErr) return err;
  }
  bool key = (flags & codecFlagForceKeyFrame) || s->ctx->gop_size == 1 || s->pts == 0;
  if ((flags & codecFlagForceKeyFrame) && s->pts > 0 && s->caps->key_by_restart) {
    // These encoders place key frames by count alone; a fresh start makes one.
    OSErr err = restart_encoder(s);
    if (err != noErr) return err;
  }
  // A delta frame against a previous image the encoder does not hold (a retry
  // after the caller restored it, or another sequence's output).
  std::vector<uint8_t> prev_image;
  if (!key && s->prev && read_source(s->prev, frame_rect(s->prev, *s), &prev_image) &&
      prev_image != s->reference) {
    if (OSErr err = prime_with(s, prev_image)) return err;
    ++s->primed;
  }
  if (!fill_frame(s)) return memFullErr;
  OSErr open_err = noErr;
  int err = 0;
  const uint32_t size_target = s->size_data ? *reinterpret_cast<const uint32_t*>(s->size_data) : 0;
  if (s->caps->rate_by_quality && (size_target & 0x7fffffffu) != 0)
    err = encode_to_target(s, key, double(size_target & 0x7fffffffu), (size_target & 0x80000000u) == 0, &open_err);
  else if (s->caps->rate_by_quality && s->rate.dataRate > 0)
    err = encode_within_rate(s, key, &open_err);
  else
    err = encode_prepared(s, key, 0);
  s->direct = nullptr;
  if (open_err != noErr) return open_err;
  if (err < 0) return codecErr;
  ++s->pts;
  ++s->frame_number;
  if (copying) {
    copy_done.wait();
    for (uint32_t v : row_sums) difference += v;
  }
  if (s->prev) {
    // The previous image becomes this frame as decoded (or as given), and the
    // reference is what the caller's buffer then holds.
    std::vector<uint8_t> seen;
    if (s->prev_flags & codecFlagUpdatePreviousComp) {
      if (decode_output(s, s->pkt->data, s->pkt->size, &seen)) write_pixmap(s->prev, seen, s->width, s->height);
    } else if (s->prev_flags & codecFlagUpdatePrevious) {
      write_pixmap(s->prev, s->src, s->width, s->height);
    }
    if (s->prev_flags) read_source(s->prev, frame_rect(s->prev, *s), &s->reference);
  }
  const uint8_t* p = s->pkt->data;
  size_t n = size_t(s->pkt->size);
  std::vector<uint8_t> converted;
  if (s->caps->type == FOUR_CC("avc1") && is_annexb(p, n)) {
    for (auto& u : annexb_units(p, n)) {
      if (!u.second) continue;
      int t = u.first[0] & 31;
      if (t == 7 || t == 8 || t == 9) continue;  // parameter sets live in 'avcC'
      size_t at = converted.size();
      converted.resize(at + 4 + u.second);
      bytes_put_u32be(converted.data() + at, uint32_t(u.second));
      std::memcpy(converted.data() + at + 4, u.first, u.second);
    }
    p = converted.data();
    n = converted.size();
  }
  // The caller's buffer holds GetMaxCompressionSize bytes; never write past it.
  if (n > size_t(s->max_size)) {
    av_packet_unref(s->pkt);
    return codecErr;
  }
  std::memcpy(data, p, n);
  bool is_key = (s->pkt->flags & AV_PKT_FLAG_KEY) || !s->caps->temporal;
  av_packet_unref(s->pkt);
  if (dataSize) *dataSize = int32_t(n);
  if (similarity)
    *similarity = is_key                ? 0
                  : differences_summed ? likeness_of(difference, s->src.size())
                                       : likeness(s->src, s->previous);
  s->previous.swap(s->src);
  if (s->desc) {  // the configuration exists once the encoder is open
    OSErr e = noErr;
    if (s->fmt == AV_PIX_FMT_PAL8 && s->caps->type != FOUR_CC("gif ") && !s->table.empty()) {
      s->frames_table = s->table;
      e = put_description_table(s->desc, s->table);
    }
    s->frames_table_fixed = true;
    if (e == noErr) e = add_extensions(s, s->desc);
    s->desc = nullptr;
    if (e != noErr) return e;
  }
  return noErr;
}

OSErr DecompressSequenceBegin(ImageSequence* seqID, ImageDescriptionHandle desc, CGrafPtr port, GDHandle,
                              const Rect*, const MatrixRecord*, int16_t, void*, CodecFlags, CodecQ,
                              DecompressorComponent) {
  if (!seqID || !desc || !*desc || !port) return paramErr;
  *seqID = 0;
  PixMapHandle pm = GetPortPixMap(port);
  if (!pm || !*pm || ((*pm)->pixelSize != 32 && (*pm)->pixelSize != 16)) return paramErr;
  codec_params cp;
  if (!codec_from_description(VideoMediaType, reinterpret_cast<Handle>(desc), &cp)) return noCodecErr;
  const AVCodec* av = avcodec_find_decoder(AVCodecID(cp.codec_id));
  if (!av) return noCodecErr;
  auto s = std::make_unique<sequence>();
  s->compress = false;
  s->av = av;
  s->dst = pm;
  s->dst_port = port;
  s->depth = (*desc)->depth;
  s->frames_table = description_table(desc);
  AVCodecContext* c = avcodec_alloc_context3(av);
  if (!c) return memFullErr;
  s->ctx = c;
  c->width = cp.width;
  c->height = cp.height;
  c->codec_tag = cp.codec_tag;
  c->bits_per_coded_sample = cp.bits_per_coded_sample;
  // A slice thread for about 200,000 pixels: at 640x480 one H.264 thread decodes a
  // frame in about 2 ms, on the sequence's own thread beside the caller's work,
  // where six took a fifth more processor time waking one another.
  c->thread_count = parallel_slices(int64_t(cp.width) * cp.height / 4);
  c->thread_type = FF_THREAD_SLICE;
  if (!cp.extradata.empty()) {
    c->extradata = static_cast<uint8_t*>(av_mallocz(cp.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!c->extradata) return memFullErr;
    std::memcpy(c->extradata, cp.extradata.data(), cp.extradata.size());
    c->extradata_size = int(cp.extradata.size());
  }
  if (avcodec_open2(c, av, nullptr) < 0) return codecErr;
  s->frame = av_frame_alloc();
  s->pkt = av_packet_alloc();
  if (!s->frame || !s->pkt) return memFullErr;
  ImageSequence id = g_next_id++;
  sequences()[id] = std::move(s);
  *seqID = id;
  return noErr;
}

namespace {

// Under this size a frame gains less from the workers than its bands' own set-up
// costs, above all while the program's thread keeps the workers busy.
constexpr int64_t kBandedPixels = 250000;

// Converts a decoded frame into rows of `pixel_size` bits. A 4:2:0 frame of even
// height going unscaled into 32 bits is converted a pair of rows at a time, each
// pair from its own luma and chroma rows alone; so a large one is converted in
// bands on the workers, each band as a frame of its own, with the same bytes. The
// 16-bit form dithers by row and other sources filter across rows: whole, as are
// full-range frames, and frames decoded on the sequence's own thread (`banded`
// false), which works beside the caller and would only take the workers from it.
// `room`: the bytes the caller owns from `rows`.
bool convert_frame(sequence* s, const AVFrame* f, uint8_t* rows, int row_bytes, size_t room, int w, int h,
                   int pixel_size, bool banded) {
  const AVPixelFormat out = pixel_size == 32 ? AV_PIX_FMT_ARGB : AV_PIX_FMT_RGB555BE;
  if (!banded || pixel_size != 32 || f->format != AV_PIX_FMT_YUV420P || f->width != w || f->height != h || h < 2 ||
      h % 2 != 0 || int64_t(w) * h < kBandedPixels || parallel_workers() <= 1)
    return codec_scale_frame(&s->sws, f, out, pixel_size == 32 ? 4 : 2, SWS_BILINEAR, rows, row_bytes, room, w, h,
                             &s->scaled);
  // Bands of whole row pairs, their number from the frame's size alone.
  const int pairs = h / 2, count = int(std::clamp<int64_t>(int64_t(w) * h / 50000, 1, std::min(pairs, 16)));
  std::atomic<bool> ok{true};
  parallel_rows(count, int64_t(w) * h / count, [&](int first, int end) {
    for (int i = first; i < end; ++i) {
      const int y0 = pairs * i / count * 2, n = pairs * (i + 1) / count * 2 - y0;
      sequence::band_scaler* b = nullptr;
      {
        std::lock_guard<std::mutex> g(s->bands_lock);
        b = &s->bands[y0];
      }
      AVFrame* band = av_frame_alloc();
      if (!band || av_frame_ref(band, f) < 0) {
        av_frame_free(&band);
        ok = false;
        return;
      }
      band->height = n;
      band->data[0] += ptrdiff_t(y0) * band->linesize[0];
      for (int p = 1; p < 3; ++p) band->data[p] += ptrdiff_t(y0 / 2) * band->linesize[p];
      const size_t before = size_t(y0) * size_t(row_bytes);
      if (!codec_scale_frame(&b->sws, band, out, 4, SWS_BILINEAR, rows + before, row_bytes,
                             room > before ? room - before : 0, w, n, &b->scratch))
        ok = false;
      av_frame_free(&band);
    }
  });
  return ok;
}

// Decodes the packet in s->pkt into rows of `pixel_size` bits.
OSErr decode_packet(sequence* s, uint8_t* rows, int row_bytes, size_t room, int w, int h, int pixel_size,
                    bool banded) {
  int err = avcodec_send_packet(s->ctx, s->pkt);
  av_packet_unref(s->pkt);
  if (err < 0) return codecBadDataErr;
  if (avcodec_receive_frame(s->ctx, s->frame) < 0) return codecBadDataErr;
  const bool done = convert_frame(s, s->frame, rows, row_bytes, room, w, h, pixel_size, banded);
  av_frame_unref(s->frame);
  return done ? OSErr(noErr) : OSErr(codecErr);
}

void complete(const ICMCompletionProcRecord& c, OSErr result, int16_t flags) {
  if (c.completionProc) c.completionProc(result, flags, c.completionRefCon);
}

// Waits for a queued frame and takes the finished one off the thread: true when
// there was one (its result in *result).
bool take_async(sequence* s, OSErr* result, ICMCompletionProcRecord* completion) {
  if (!s->worker) return false;
  s->worker->wait();
  async_frame& a = s->async;
  if (!a.done) return false;
  a.done = false;
  *result = a.result;
  *completion = a.completion;
  return true;
}

// A finished frame nobody asked for is dropped: the destination keeps what it holds.
void supersede_async(sequence* s) {
  OSErr result = noErr;
  ICMCompletionProcRecord c{};
  if (take_async(s, &result, &c)) complete(c, result, codecCompletionSource);
}

}  // namespace

OSErr DecompressSequenceFrameS(ImageSequence seqID, Ptr data, int32_t dataSize, CodecFlags,
                               CodecFlags* outFlags, ICMCompletionProcRecord* asyncCompletionProc) {
  sequence* s = find_seq(seqID);
  if (!s || s->compress || !data || dataSize <= 0) return paramErr;
  if (outFlags) *outFlags = 0;
  supersede_async(s);
  if (av_new_packet(s->pkt, dataSize) < 0) return memFullErr;
  std::memcpy(s->pkt->data, data, size_t(dataSize));
  if (s->depth == 8) {  // indexed frames use their description's table, else the standard one
    uint8_t* pal = av_packet_new_side_data(s->pkt, AV_PKT_DATA_PALETTE, AVPALETTE_SIZE);
    if (pal && s->frames_table.size() == 256)
      std::memcpy(pal, s->frames_table.data(), AVPALETTE_SIZE);
    else if (pal)
      std::memcpy(pal, standard_palette().argb, AVPALETTE_SIZE);
  }
  PixMap& m = **s->dst;
  const int w = m.bounds.right - m.bounds.left, h = m.bounds.bottom - m.bounds.top;
  const int row_bytes = int(m.rowBytes & 0x3fff);
  if (!asyncCompletionProc || !asyncCompletionProc->completionProc)
    return decode_packet(s, reinterpret_cast<uint8_t*>(m.baseAddr), row_bytes,
                         qd_gworld_pixels_room(s->dst_port, m.baseAddr), w, h, m.pixelSize, true);
  if (!s->worker) s->worker = std::make_unique<sequence_thread>();
  async_frame& a = s->async;
  a.width = w, a.height = h, a.row_bytes = row_bytes, a.pixel_size = m.pixelSize;
  if (!a.picture.reserve(size_t(row_bytes) * size_t(h))) return memFullErr;
  a.completion = *asyncCompletionProc;
  s->worker->start([s] {
    async_frame& f = s->async;
    f.result =
        decode_packet(s, f.picture.data(), f.row_bytes, f.picture.room(), f.width, f.height, f.pixel_size, false);
    f.done = true;
  });
  return noErr;
}

long CDSequenceBusy(ImageSequence seqID) {
  sequence* s = find_seq(seqID);
  if (!s) return paramErr;
  if (s->compress || !s->worker) return 0;
  // Callers ask in a loop: a short wait spares them the spinning.
  if (!s->worker->wait_for(std::chrono::milliseconds(1))) return 1;
  OSErr result = noErr;
  ICMCompletionProcRecord c{};
  if (!take_async(s, &result, &c)) return 0;
  async_frame& a = s->async;
  if (result == noErr && s->dst && *s->dst && (*s->dst)->baseAddr) {
    const PixMap& m = **s->dst;
    const int rb = int(m.rowBytes & 0x3fff);
    const size_t line = size_t(a.width) * size_t(a.pixel_size / 8);
    // Whole rows decoded: the world's pixels become the picture, byte for byte.
    const bool whole_rows = line == size_t(rb);
    if (rb != a.row_bytes || m.pixelSize != a.pixel_size)
      result = codecErr;
    else if (!whole_rows || !a.picture.exchange(s->dst_port, s->dst))
      parallel_rows(a.height, a.width, [&](int first, int end) {
        for (int y = first; y < end; ++y)
          std::memcpy(reinterpret_cast<uint8_t*>(m.baseAddr) + size_t(y) * size_t(rb),
                      a.picture.data() + size_t(y) * size_t(a.row_bytes), line);
      });
  }
  complete(c, result, codecCompletionSource | codecCompletionDest);
  return 0;
}

OSErr CompressImage(PixMapHandle src, const Rect* srcRect, CodecQ quality, CodecType cType,
                    ImageDescriptionHandle desc, Ptr data) {
  if (!src || !*src || !desc || !data) return paramErr;
  ImageSequence seq = 0;
  OSErr err = CompressSequenceBegin(&seq, src, nullptr, srcRect, nullptr, (*src)->pixelSize, cType, nullptr, quality,
                                    quality, 0, nullptr, 0, desc);
  if (err) return err;
  int32_t size = 0;
  uint8_t similarity = 0;
  err = CompressSequenceFrame(seq, src, srcRect, codecFlagForceKeyFrame, data, &size, &similarity, nullptr);
  CDSequenceEnd(seq);
  if (!err) (*desc)->dataSize = size;
  return err;
}

OSErr CDSequenceEnd(ImageSequence seqID) {
  auto it = sequences().find(seqID);
  if (it == sequences().end()) return paramErr;
  supersede_async(it->second.get());
  sequences().erase(it);
  return noErr;
}

OSErr SetCSequenceFrameNumber(ImageSequence seqID, int32_t frameNumber) {
  sequence* s = find_seq(seqID);
  if (!s || !s->compress) return paramErr;
  s->frame_number = frameNumber;
  return noErr;
}

struct ImageSequenceDataSourceRecord {
  ImageSequence seq;
  OSType type;
  const uint8_t* data = nullptr;
  int32_t size = 0;
};

OSErr CDSequenceNewDataSource(ImageSequence seqID, ImageSequenceDataSource* source, OSType type, int16_t,
                              Handle, void*, void*) {
  sequence* s = find_seq(seqID);
  if (!s || !s->compress || !source) return paramErr;
  *source = nullptr;
  if (type != FOUR_CC("SIZE")) return paramErr;  // the only source a compressor here takes
  *source = new ImageSequenceDataSourceRecord{seqID, type};
  return noErr;
}

OSErr CDSequenceSetSourceData(ImageSequenceDataSource source, const void* data, int32_t size) {
  if (!source || (size > 0 && !data)) return paramErr;
  source->data = static_cast<const uint8_t*>(data);
  source->size = size;
  if (sequence* s = find_seq(source->seq)) s->size_data = size >= 4 ? source->data : nullptr;
  return noErr;
}

OSErr CDSequenceChangedSourceData(ImageSequenceDataSource source) {
  if (!source) return paramErr;
  if (sequence* s = find_seq(source->seq)) s->size_data = source->size >= 4 ? source->data : nullptr;
  return noErr;
}

OSErr CDSequenceDisposeDataSource(ImageSequenceDataSource source) {
  if (!source) return paramErr;
  if (sequence* s = find_seq(source->seq)) s->size_data = nullptr;
  delete source;
  return noErr;
}

int32_t icm_sequence_primed_frames(ImageSequence seqID) {
  sequence* s = find_seq(seqID);
  return s ? s->primed : 0;
}
