// Four-character codes to libavcodec codecs.
#include "platform/quicktime/movie_codecs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "platform/bytes.h"
#include "platform/parallel.h"
#include "platform/quicktime/movie_model.h"
#include "platform/toolbox/memory.h"

namespace {

struct fourcc_codec {
  OSType fourcc;
  AVCodecID id;
  bool video;
};

// The codecs the program names, first; other codes go through libavformat's
// QuickTime and RIFF tag lists.
const fourcc_codec k_codecs[] = {
    {FOUR_CC("raw "), AV_CODEC_ID_RAWVIDEO, true},  {FOUR_CC("rle "), AV_CODEC_ID_QTRLE, true},
    {FOUR_CC("rpza"), AV_CODEC_ID_RPZA, true},      {FOUR_CC("smc "), AV_CODEC_ID_SMC, true},
    {FOUR_CC("cvid"), AV_CODEC_ID_CINEPAK, true},   {FOUR_CC("SVQ1"), AV_CODEC_ID_SVQ1, true},
    {FOUR_CC("jpeg"), AV_CODEC_ID_MJPEG, true},     {FOUR_CC("png "), AV_CODEC_ID_PNG, true},
    {FOUR_CC("h263"), AV_CODEC_ID_H263, true},      {FOUR_CC("mp4v"), AV_CODEC_ID_MPEG4, true},
    {FOUR_CC("avc1"), AV_CODEC_ID_H264, true},      {FOUR_CC("dvc "), AV_CODEC_ID_DVVIDEO, true},
    {FOUR_CC("dvcp"), AV_CODEC_ID_DVVIDEO, true},   {FOUR_CC("m1v "), AV_CODEC_ID_MPEG1VIDEO, true},
    {FOUR_CC("twos"), AV_CODEC_ID_PCM_S16BE, false}, {FOUR_CC("sowt"), AV_CODEC_ID_PCM_S16LE, false},
    {FOUR_CC("raw "), AV_CODEC_ID_PCM_U8, false},   {FOUR_CC("NONE"), AV_CODEC_ID_PCM_S16BE, false},
    {FOUR_CC("ima4"), AV_CODEC_ID_ADPCM_IMA_QT, false}, {FOUR_CC("ulaw"), AV_CODEC_ID_PCM_MULAW, false},
    {FOUR_CC("alaw"), AV_CODEC_ID_PCM_ALAW, false}, {FOUR_CC("mp4a"), AV_CODEC_ID_AAC, false},
    {FOUR_CC(".mp3"), AV_CODEC_ID_MP3, false},      {FOUR_CC("in24"), AV_CODEC_ID_PCM_S24BE, false},
    {FOUR_CC("in32"), AV_CODEC_ID_PCM_S32BE, false}, {FOUR_CC("fl32"), AV_CODEC_ID_PCM_F32BE, false},
    {FOUR_CC("fl64"), AV_CODEC_ID_PCM_F64BE, false}, {FOUR_CC(".mp2"), AV_CODEC_ID_MP2, false},
};

uint32_t tag_of(OSType f) {  // libav tags hold the first character in the low byte
  return ((f & 0xff) << 24) | ((f & 0xff00) << 8) | ((f >> 8) & 0xff00) | (f >> 24);
}

AVCodecID lookup(OSType f, bool video) {
  for (const fourcc_codec& c : k_codecs)
    if (c.fourcc == f && c.video == video) return c.id;
  const AVCodecTag* mov[] = {video ? avformat_get_mov_video_tags() : avformat_get_mov_audio_tags(), nullptr};
  AVCodecID id = av_codec_get_id(mov, tag_of(f));
  if (id != AV_CODEC_ID_NONE) return id;
  const AVCodecTag* riff[] = {video ? avformat_get_riff_video_tags() : avformat_get_riff_audio_tags(), nullptr};
  return av_codec_get_id(riff, tag_of(f));
}

// The DecoderSpecificInfo of an 'esds' payload (version/flags first).
bool esds_config(const uint8_t* p, uint32_t n, std::vector<uint8_t>* out) {
  bytes_reader r(p, n);
  r.skip(4);
  auto read_len = [&r]() {
    uint32_t len = 0;
    for (int i = 0; i < 4; ++i) {
      uint8_t b = r.u8();
      len = (len << 7) | (b & 0x7f);
      if (!(b & 0x80)) break;
    }
    return len;
  };
  while (r.ok() && r.left() >= 2) {
    uint8_t tag = r.u8();
    uint32_t len = read_len();
    if (!r.ok()) return false;
    if (tag == 3) {  // ES descriptor: id, flags, optional fields
      r.skip(2);
      uint8_t flags = r.u8();
      if (flags & 0x80) r.skip(2);
      if (flags & 0x40) r.skip(r.u8());
      if (flags & 0x20) r.skip(2);
    } else if (tag == 4) {  // decoder config: fixed 13 bytes, then the specific info
      r.skip(13);
    } else if (tag == 5) {
      if (len > r.left()) return false;
      out->assign(r.here(), r.here() + len);
      return true;
    } else {
      if (len > r.left()) return false;
      r.skip(len);
    }
  }
  return false;
}

// Finds atom `type` among the atoms of a payload, one level of 'wave' deep.
bool find_nested(const uint8_t* p, uint32_t n, OSType type, const uint8_t** out, uint32_t* size) {
  size_t pos = 0;
  while (pos + 8 <= n) {
    uint32_t sz = bytes_get_u32be(p + pos);
    OSType t = bytes_get_u32be(p + pos + 4);
    if (sz < 8 || sz > n - pos) return false;
    if (t == type) {
      *out = p + pos + 8;
      *size = sz - 8;
      return true;
    }
    pos += sz;
  }
  return false;
}

}  // namespace

bool codec_from_description(OSType media_type, Handle h, codec_params* cp) {
  if (!h || GetHandleSize(h) < Size(sizeof(SampleDescription))) return false;
  OSType f = desc_format(h);
  bool video = media_type == VideoMediaType;
  const uint8_t* ext = nullptr;
  uint32_t ext_size = 0;
  AVCodecID id = AV_CODEC_ID_NONE;
  if (desc_find_extension(h, FOUR_CC("BXcn"), &ext, &ext_size)) {
    std::string name(reinterpret_cast<const char*>(ext), ext_size);
    if (const AVCodec* c = avcodec_find_decoder_by_name(name.c_str())) id = c->id;
  }
  if (id == AV_CODEC_ID_NONE) id = lookup(f, video);
  if (id == AV_CODEC_ID_NONE) return false;
  cp->codec_id = id;
  cp->codec_tag = tag_of(f);
  if (video) {
    if (GetHandleSize(h) < Size(sizeof(ImageDescription))) return false;
    auto* d = reinterpret_cast<ImageDescription*>(*h);
    cp->width = d->width;
    cp->height = d->height;
    cp->bits_per_coded_sample = d->depth;
  } else if (media_type == SoundMediaType) {
    if (GetHandleSize(h) < Size(sizeof(SoundDescription))) return false;
    auto* d = reinterpret_cast<SoundDescription*>(*h);
    cp->sample_rate = int(d->sampleRate >> 16);
    cp->channels = d->numChannels;
    cp->bits_per_coded_sample = d->sampleSize;
    if (f == FOUR_CC("twos") && d->sampleSize == 8) cp->codec_id = AV_CODEC_ID_PCM_S8;
    if (f == FOUR_CC("sowt") && d->sampleSize == 8) cp->codec_id = AV_CODEC_ID_PCM_S8;
    if (f == FOUR_CC("ima4")) cp->block_align = 34 * std::max<int>(d->numChannels, 1);
    uint32_t fpp, bpp;
    if (!cp->block_align && desc_is_sound_fixed_geometry(h, &fpp, &bpp) && fpp > 1) cp->block_align = int(bpp);
  }
  const uint8_t* p;
  uint32_t n;
  if (desc_find_extension(h, FOUR_CC("avcC"), &p, &n) || desc_find_extension(h, FOUR_CC("hvcC"), &p, &n) ||
      desc_find_extension(h, FOUR_CC("glbl"), &p, &n)) {
    cp->extradata.assign(p, p + n);
  } else if (desc_find_extension(h, FOUR_CC("esds"), &p, &n)) {
    esds_config(p, n, &cp->extradata);
  } else if (desc_find_extension(h, FOUR_CC("wave"), &p, &n) &&
             (id == AV_CODEC_ID_QDMC || id == AV_CODEC_ID_QDM2)) {
    cp->extradata.assign(p, p + n);  // the decoders read their atoms from the whole list
  } else if (desc_find_extension(h, FOUR_CC("wave"), &p, &n)) {
    const uint8_t* q;
    uint32_t qn;
    if (find_nested(p, n, FOUR_CC("esds"), &q, &qn)) esds_config(q, qn, &cp->extradata);
  }
  return true;
}

OSType codec_fourcc(int codec_id, bool video) {
  AVCodecID id = AVCodecID(codec_id);
  for (const fourcc_codec& c : k_codecs)
    if (c.id == id && c.video == video) return c.fourcc;
  const AVCodecTag* mov[] = {video ? avformat_get_mov_video_tags() : avformat_get_mov_audio_tags(), nullptr};
  unsigned int tag = 0;
  if (av_codec_get_tag2(mov, id, &tag) && tag) return tag_of(tag);
  const AVCodecTag* riff[] = {video ? avformat_get_riff_video_tags() : avformat_get_riff_audio_tags(), nullptr};
  if (video && av_codec_get_tag2(riff, id, &tag) && tag) return tag_of(tag);
  return 0;
}

namespace {

int64_t option(SwsContext* c, const char* name) {
  int64_t v = -1;
  av_opt_get_int(c, name, 0, &v);
  return v;
}

// The limited twin of a full-range (J) planar format, as which the library keeps
// it (with its range flag set); AV_PIX_FMT_NONE for any other format.
int limited_twin(int format) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
    default: return AV_PIX_FMT_NONE;
  }
}

// A kept scaler's format compared in the library's form: a full-range format as
// its twin with the range flag, a twin itself without it. Compared as given, a
// full-range picture had its scaler made anew at every frame, and a limited one
// of the same size could be given a kept full-range scaler (wrong colours).
bool same_format(SwsContext* c, const char* format_option, const char* range_option, int format) {
  const int twin = limited_twin(format);
  if (option(c, format_option) != (twin != AV_PIX_FMT_NONE ? twin : format)) return false;
  bool has_range = twin != AV_PIX_FMT_NONE;
  for (int f : {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUVJ440P, AV_PIX_FMT_YUVJ411P})
    has_range = has_range || limited_twin(f) == format;
  return !has_range || (option(c, range_option) != 0) == (twin != AV_PIX_FMT_NONE);
}

// The scaler for one conversion, kept in *sws while sizes, formats and flags stay
// the same. A large frame's rows are cut into slices on the scaler's own threads,
// each row as one thread would convert it. Under 100,000 pixels one thread: at
// 320x240 three threads took less of the caller's time but no less of the job's
// (the decoder's thread, converting ahead, was waited for longer under load).
// A full-range picture's kept scaler converts on one thread. Measured in the
// Photo JPEG 640x480 job (its after picture, 5 interleaved rounds): kept with the
// library's own eight threads 1.15-1.46 s, made anew at each frame 0.71-1.14 s
// (1.4 ms of the decoding thread a frame for the making), kept on one thread
// 0.75-1.07 s (0.43 ms a frame): alive beside the program's own threads, the
// library's cost the job more than they saved.
SwsContext* scaler(SwsContext** sws, int sw, int sh, int src_format, int dw, int dh, int dst_format, int flags) {
  const int64_t pixels = int64_t(dw) * dh;
  const bool full_picture = limited_twin(src_format) != AV_PIX_FMT_NONE;
  const int threads = pixels >= 100000 && !full_picture ? parallel_threads(pixels) : 1;
  SwsContext* c = *sws;
  if (c && option(c, "srcw") == sw && option(c, "srch") == sh && same_format(c, "src_format", "src_range", src_format) &&
      option(c, "dstw") == dw && option(c, "dsth") == dh && same_format(c, "dst_format", "dst_range", dst_format) &&
      option(c, "sws_flags") == flags && option(c, "threads") == threads)
    return c;
  sws_freeContext(c);
  *sws = c = sws_alloc_context();
  if (!c) return nullptr;
  if (av_opt_set_int(c, "srcw", sw, 0) < 0 || av_opt_set_int(c, "srch", sh, 0) < 0 ||
      av_opt_set_int(c, "src_format", src_format, 0) < 0 || av_opt_set_int(c, "dstw", dw, 0) < 0 ||
      av_opt_set_int(c, "dsth", dh, 0) < 0 || av_opt_set_int(c, "dst_format", dst_format, 0) < 0 ||
      av_opt_set_int(c, "sws_flags", flags, 0) < 0 || av_opt_set_int(c, "threads", threads, 0) < 0 ||
      sws_init_context(c, nullptr, nullptr) < 0) {
    sws_freeContext(c);
    *sws = nullptr;
  }
  return *sws;
}

void lent(void*, uint8_t*) {}

// 4:2:0 to A, R, G, B (alpha 255) at the picture's size, each chroma sample on its
// own 2x2 pixels, BT.601 from limited or full range in 16.16 (the library's own
// coefficients), each channel rounded to nearest: the library's accurate
// converter's arithmetic at several times its speed, and its fast one left luma
// 0.6 levels dark on the way back to 4:2:0.
struct yuv_coefficients {
  int y_scale, y_offset, v_to_r, u_to_g, v_to_g, u_to_b;
};
constexpr yuv_coefficients kLimitedYuv{76309, 16, 104597, 25675, 53279, 132201};
constexpr yuv_coefficients kFullYuv{65536, 0, 91881, 22553, 46802, 116130};

// A channel in 16.16, or with F more fraction bits, rounded to nearest and clamped.
template <int F = 0>
inline uint8_t channel(int v) {
  return uint8_t(v < 0 ? 0 : v > (255 << (16 + F)) ? 255 : (v + (1 << (15 + F))) >> (16 + F));
}

// Pixels x to w one at a time: samples of F fraction bits, each chroma sample on
// 1 << C pixels of its row.
template <int F, int C, typename S>
void yuv_to_argb_tail(const S* py, const S* pu, const S* pv, int x, int w, const yuv_coefficients& k, uint8_t* out) {
  for (out += size_t(x) * 4; x < w; ++x, out += 4) {
    const int y = (int(py[x]) - (k.y_offset << F)) * k.y_scale;
    const int u = int(pu[x >> C]) - (128 << F), v = int(pv[x >> C]) - (128 << F);
    out[0] = 255;
    out[1] = channel<F>(y + k.v_to_r * v);
    out[2] = channel<F>(y - k.u_to_g * u - k.v_to_g * v);
    out[3] = channel<F>(y + k.u_to_b * u);
  }
}

#if defined(__SSE2__)
bool wide_lanes();

// Eight pixels in 32-bit lanes from their samples (F fraction bits): the same
// products, sums and clamps as one at a time.
template <int F>
__attribute__((target("avx2"))) inline __m256i argb_lanes(__m256i y, __m256i u, __m256i v,
                                                         const yuv_coefficients& k) {
  const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi32(255);
  const __m256i half = _mm256_set1_epi32(1 << (15 + F)), centre = _mm256_set1_epi32(128 << F);
  y = _mm256_mullo_epi32(_mm256_sub_epi32(y, _mm256_set1_epi32(k.y_offset << F)), _mm256_set1_epi32(k.y_scale));
  u = _mm256_sub_epi32(u, centre);
  v = _mm256_sub_epi32(v, centre);
  __m256i c[3] = {_mm256_add_epi32(y, _mm256_mullo_epi32(v, _mm256_set1_epi32(k.v_to_r))),
                  _mm256_sub_epi32(_mm256_sub_epi32(y, _mm256_mullo_epi32(u, _mm256_set1_epi32(k.u_to_g))),
                                   _mm256_mullo_epi32(v, _mm256_set1_epi32(k.v_to_g))),
                  _mm256_add_epi32(y, _mm256_mullo_epi32(u, _mm256_set1_epi32(k.u_to_b)))};
  // (a lambda would not take the function's target)
  for (__m256i& l : c)
    l = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(_mm256_add_epi32(l, half), 16 + F), zero), top);
  return _mm256_or_si256(_mm256_or_si256(top, _mm256_slli_epi32(c[0], 8)),
                         _mm256_or_si256(_mm256_slli_epi32(c[1], 16), _mm256_slli_epi32(c[2], 24)));
}

// 4:2:0 rows, eight pixels at a time.
__attribute__((target("avx2"))) int yuv420_to_argb_wide(const uint8_t* py, const uint8_t* pu, const uint8_t* pv,
                                                       int w, const yuv_coefficients& k, uint8_t* out) {
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    const __m128i y8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(py + x));
    int32_t u4 = 0, v4 = 0;
    std::memcpy(&u4, pu + x / 2, 4);
    std::memcpy(&v4, pv + x / 2, 4);
    const __m128i uu = _mm_unpacklo_epi8(_mm_cvtsi32_si128(u4), _mm_cvtsi32_si128(u4));
    const __m128i vv = _mm_unpacklo_epi8(_mm_cvtsi32_si128(v4), _mm_cvtsi32_si128(v4));
    const __m256i px = argb_lanes<0>(_mm256_cvtepu8_epi32(y8), _mm256_cvtepu8_epi32(uu), _mm256_cvtepu8_epi32(vv), k);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + size_t(x) * 4), px);
  }
  return x;
}
#endif

void yuv420_to_argb_row(const uint8_t* py, const uint8_t* pu, const uint8_t* pv, int w, const yuv_coefficients& k,
                        uint8_t* out) {
  int x = 0;
#if defined(__SSE2__)
  if (wide_lanes()) x = yuv420_to_argb_wide(py, pu, pv, w, k, out);
#endif
  yuv_to_argb_tail<0, 1>(py, pu, pv, x, w, k, out);
}

bool yuv420_to_argb(const AVFrame* f, uint8_t* dst, int row_bytes) {
  const bool full = f->format == AV_PIX_FMT_YUVJ420P;
  if (!full && f->format != AV_PIX_FMT_YUV420P) return false;
  const yuv_coefficients& k = full ? kFullYuv : kLimitedYuv;
  parallel_rows(f->height, f->width, [&](int first, int end) {
    for (int y = first; y < end; ++y)
      yuv420_to_argb_row(f->data[0] + ptrdiff_t(y) * f->linesize[0], f->data[1] + ptrdiff_t(y / 2) * f->linesize[1],
                         f->data[2] + ptrdiff_t(y / 2) * f->linesize[2], f->width, k,
                         dst + ptrdiff_t(y) * row_bytes);
  });
  return true;
}

// Planes of 4:4:4 in 1/16 levels (averages kept unrounded to that much) to A, R,
// G, B (alpha 255), each channel rounded once.
#if defined(__SSE2__)
__attribute__((target("avx2"))) int yuv16_to_argb_wide(const uint16_t* py, const uint16_t* pu, const uint16_t* pv,
                                                      int w, const yuv_coefficients& k, uint8_t* out) {
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    auto lanes = [&](const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x)); };
    const __m256i px = argb_lanes<4>(_mm256_cvtepu16_epi32(lanes(py)), _mm256_cvtepu16_epi32(lanes(pu)),
                                     _mm256_cvtepu16_epi32(lanes(pv)), k);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + size_t(x) * 4), px);
  }
  return x;
}
#endif

void yuv16_to_argb_row(const uint16_t* py, const uint16_t* pu, const uint16_t* pv, int w, const yuv_coefficients& k,
                       uint8_t* out) {
  int x = 0;
#if defined(__SSE2__)
  if (wide_lanes()) x = yuv16_to_argb_wide(py, pu, pv, w, k, out);
#endif
  yuv_to_argb_tail<4, 0>(py, pu, pv, x, w, k, out);
}

// Scales into rows the caller owns; they must take whole vectors (see below).
bool scale_into(SwsContext* sws, const AVFrame* f, int dst_format, uint8_t* base, int stride, int w, int h) {
  AVFrame* out = av_frame_alloc();
  if (!out) return false;
  out->format = dst_format;
  out->width = w;
  out->height = h;
  out->data[0] = base;
  out->linesize[0] = stride;
  out->buf[0] = av_buffer_create(base, size_t(stride) * size_t(h), lent, nullptr, 0);
  const bool ok = out->buf[0] && sws_scale_frame(sws, out, f) >= 0;
  av_frame_free(&out);
  return ok;
}

}  // namespace

bool codec_scale_frame(SwsContext** sws, const AVFrame* f, int dst_format, int bytes_per_pixel, int flags,
                       uint8_t* dst, int row_bytes, size_t room, int w, int h, std::vector<uint8_t>* scratch) {
  if (!f || w <= 0 || h <= 0 || f->width <= 0 || f->height <= 0) return false;
  // A picture of chroma subsampled by at most two each way kept at its size: each
  // chroma sample on its own pixels, with accurate rounding. The encoders' area
  // average of each block gives the chroma back as it came, and the fast
  // converter's rounding left luma 0.6 levels dark on the way back. Chroma of a
  // quarter width or less is interpolated by the caller's filter.
  const AVPixFmtDescriptor* from = av_pix_fmt_desc_get(AVPixelFormat(f->format));
  const bool same_size = w == f->width && h == f->height;
  if (same_size && dst_format == AV_PIX_FMT_ARGB && yuv420_to_argb(f, dst, row_bytes)) return true;
  if (same_size && from && !(from->flags & AV_PIX_FMT_FLAG_RGB) && (from->log2_chroma_w || from->log2_chroma_h) &&
      from->log2_chroma_w <= 1 && from->log2_chroma_h <= 1 && from->nb_components >= 3)
    flags = SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;
  if (!scaler(sws, f->width, f->height, f->format, w, h, dst_format, flags)) return false;
  constexpr size_t kAlign = 64;
  const size_t line = size_t(w) * size_t(bytes_per_pixel);
  // Rows of whole 64-byte vectors, 16-byte aligned as the scratch rows are, take
  // the converters' same paths; what one writes past a row's end lands on the next
  // row's start, which is written alike, or in the tail.
  const bool tail = size_t(row_bytes) >= line &&
                    room >= size_t(row_bytes) * size_t(h - 1) + line + kCodecWriteTail;
  if (line % kAlign == 0 && reinterpret_cast<uintptr_t>(dst) % 16 == 0 && row_bytes % 16 == 0 && tail)
    return scale_into(*sws, f, dst_format, dst, row_bytes, w, h);
  const size_t stride = (line + kAlign - 1) / kAlign * kAlign;
  scratch->resize(stride * size_t(h) + 2 * kAlign);
  uint8_t* base = scratch->data();
  base += (kAlign - reinterpret_cast<uintptr_t>(base) % kAlign) % kAlign;
  if (!scale_into(*sws, f, dst_format, base, int(stride), w, h)) return false;
  for (int y = 0; y < h; ++y) std::memcpy(dst + size_t(y) * size_t(row_bytes), base + size_t(y) * stride, line);
  return true;
}

namespace {

// Whether a reduction's sums fit: the down pass's in 16 bits, and the whole sum
// (32 times it, with q) divided exactly by the reciprocal below; and its rows at hand.
bool reduction_fits(const axis_weights& x, const axis_weights& y) {
  return y.q * 255 <= 65535 && int64_t(x.q) * y.q < 8192 && y.span <= 64;
}

// The average in 1/16 levels of a sum `acc` of q parts, rounded half up:
// floor((32 acc + q) / 2q) as (n * m) >> s, with m = ceil(2^s / 2q) and 2^s at
// least the largest n (8161 q) times 2q, so that the error m 2q - 2^s < 2q keeps
// every quotient exact and m below 2^27: 32-bit lanes multiply it into 64 bits.
struct exact_average {
  uint32_t q = 1, m = 1;
  int s = 0;
  explicit exact_average(uint64_t parts) : q(uint32_t(parts)) {
    const uint64_t d = 2 * parts, top = (32 * 255 + 1) * parts * d;
    while ((uint64_t(1) << s) < top) ++s;
    m = uint32_t(((uint64_t(1) << s) + d - 1) / d);
  }
  uint16_t operator()(uint32_t acc) const { return uint16_t(((32 * uint64_t(acc) + q) * m) >> s); }
};

// One row across: acc[i] the sum of the column sums from start[i] onwards over T
// taps (or `span` where T is 0). Locals only in the loop.
template <int T>
void across_sums(uint32_t* acc, const uint16_t* col, const int* start, const int32_t* w, int span, int n) {
  const int taps = T ? T : span;
  for (int i = 0; i < n; ++i) {
    const uint16_t* c = col + start[i];
    const int32_t* k = w + size_t(i) * size_t(taps);
    uint32_t a = 0;
    for (int t = 0; t < taps; ++t) a += uint32_t(k[t]) * c[t];
    acc[i] = a;
  }
}

#if defined(__SSE2__)
// Four averages of 32-bit sums, each quotient in the low half of its 64-bit lane.
inline __m128i average_lanes(__m128i acc, const exact_average& e) {
  const __m128i m = _mm_set1_epi32(int(e.m)), s = _mm_cvtsi32_si128(e.s);
  const __m128i n = _mm_add_epi32(_mm_slli_epi32(acc, 5), _mm_set1_epi32(int(e.q)));
  const __m128i even = _mm_srl_epi64(_mm_mul_epu32(n, m), s);
  const __m128i odd = _mm_srl_epi64(_mm_mul_epu32(_mm_srli_epi64(n, 32), m), s);
  return _mm_or_si128(even, _mm_slli_epi64(odd, 32));
}

// The sums of a whole ratio of R columns to one (weights all 1), four outputs from i.
template <int R>
inline __m128i whole_sums(const uint16_t* col, int i) {
  const __m128i zero = _mm_setzero_si128();
  if (R == 1) return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(col + i)), zero);
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(col + 2 * i));
  return _mm_add_epi32(_mm_and_si128(v, _mm_set1_epi32(0xffff)), _mm_srli_epi32(v, 16));
}

// R columns to one (1 or 2), or with R 0 the sums in acc; outputs [0, n) rounded
// as exact_average rounds them. Returns how many it wrote.
template <int R>
int average_row(uint16_t* out, const uint16_t* col, const uint32_t* acc, int n, const exact_average& e) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i a[2];
    for (int h = 0; h < 2; ++h)
      a[h] = average_lanes(R ? whole_sums<R>(col, i + 4 * h)
                             : _mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + i + 4 * h)),
                           e);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(a[0], a[1]));
  }
  return i;
}

__attribute__((target("avx2"))) inline __m256i average_lanes_wide(__m256i acc, const exact_average& e) {
  const __m256i m = _mm256_set1_epi32(int(e.m));
  const __m128i s = _mm_cvtsi32_si128(e.s);
  const __m256i n = _mm256_add_epi32(_mm256_slli_epi32(acc, 5), _mm256_set1_epi32(int(e.q)));
  const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(n, m), s);
  const __m256i odd = _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(n, 32), m), s);
  return _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
}

template <int R>
__attribute__((target("avx2"))) inline __m256i whole_sums_wide(const uint16_t* col, int i) {
  if (R == 1) return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(col + i)));
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(col + 2 * i));
  return _mm256_add_epi32(_mm256_and_si256(v, _mm256_set1_epi32(0xffff)), _mm256_srli_epi32(v, 16));
}

template <int R>
__attribute__((target("avx2"))) int average_row_wide(uint16_t* out, const uint16_t* col, const uint32_t* acc, int n,
                                                     const exact_average& e) {
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256i a[2];
    for (int h = 0; h < 2; ++h)
      a[h] = average_lanes_wide(R ? whole_sums_wide<R>(col, i + 8 * h)
                                  : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(acc + i + 8 * h)),
                                e);
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(a[0], a[1]), _MM_SHUFFLE(3, 1, 2, 0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), words);
  }
  return i;
}

// Any weights whose blocks of eight outputs reach K vectors of eight columns:
// each tap's columns picked from those vectors by a permute of 32-bit lanes; T
// taps, or x.span where T is 0.
template <int K, int T>
__attribute__((target("avx2"))) int permuted_row_wide(uint16_t* out, const uint16_t* col, const axis_weights& x,
                                                      const exact_average& e) {
  const int blocks = x.dst_len / 8, span = T ? T : x.span;
  for (int b = 0; b < blocks; ++b) {
    const uint16_t* c = col + x.lane_base[size_t(b)];
    __m256i v[K];
    for (int k = 0; k < K; ++k)
      v[k] = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 8 * k)));
    __m256i acc = _mm256_setzero_si256();
    const int32_t* index = x.lane_index.data() + size_t(b) * size_t(span) * 8;
    const int32_t* weight = x.lane_w.data() + size_t(b) * size_t(span) * 8;
    for (int t = 0; t < span; ++t) {
      const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + 8 * t));
      __m256i picked = _mm256_permutevar8x32_epi32(v[0], at);
      for (int k = 1; k < K; ++k)
        picked = _mm256_blendv_epi8(picked, _mm256_permutevar8x32_epi32(v[k], at),
                                    _mm256_cmpgt_epi32(at, _mm256_set1_epi32(8 * k - 1)));
      acc = _mm256_add_epi32(
          acc, _mm256_mullo_epi32(picked, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weight + 8 * t))));
    }
    const __m256i a = average_lanes_wide(acc, e);
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, a), _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * b), _mm256_castsi256_si128(words));
  }
  return 8 * blocks;
}

int permuted_row(uint16_t* out, const uint16_t* col, const axis_weights& x, const exact_average& e) {
  switch (x.lane_words * 8 + (x.span <= 4 ? x.span : 0)) {
    case 8 * 8 + 2: return permuted_row_wide<1, 2>(out, col, x, e);
    case 16 * 8 + 2: return permuted_row_wide<2, 2>(out, col, x, e);
    case 16 * 8 + 3: return permuted_row_wide<2, 3>(out, col, x, e);
    case 24 * 8 + 3: return permuted_row_wide<3, 3>(out, col, x, e);
    case 24 * 8 + 4: return permuted_row_wide<3, 4>(out, col, x, e);
    default:
      return x.lane_words == 8 ? permuted_row_wide<1, 0>(out, col, x, e)
             : x.lane_words == 16 ? permuted_row_wide<2, 0>(out, col, x, e)
                                  : permuted_row_wide<3, 0>(out, col, x, e);
  }
}

template <int R>
int average_row_lanes(uint16_t* out, const uint16_t* col, const uint32_t* acc, int n, const exact_average& e) {
  return wide_lanes() ? average_row_wide<R>(out, col, acc, n, e) : average_row<R>(out, col, acc, n, e);
}
#endif

// One row across as averages in 1/16 levels, rounded once by exact_average: the
// picture is rounded again only when it becomes pixels. A whole ratio of one or
// two columns to each output sums in the lanes as it loads, and so do other
// weights of a short reach in the wide lanes; any other sums the taps one output
// at a time and divides in the lanes. `col` is readable 24 columns past its end.
void across_row(uint16_t* out, const uint16_t* col, uint32_t* acc, const axis_weights& x, const exact_average& e) {
  const int n = x.dst_len;
  int i = 0;  // outputs done in the lanes
  auto sums = x.span == 1 ? across_sums<1>
              : x.span == 2 ? across_sums<2>
              : x.span == 3 ? across_sums<3>
              : x.span == 4 ? across_sums<4>
                            : across_sums<0>;
#if defined(__SSE2__)
  if (x.whole == 1 || x.whole == 2)
    i = x.whole == 1 ? average_row_lanes<1>(out, col, acc, n, e) : average_row_lanes<2>(out, col, acc, n, e);
  else if (x.lane_words && wide_lanes())
    i = permuted_row(out, col, x, e);
  else {
    sums(acc, col, x.start.data(), x.w.data(), x.span, n);
    i = average_row_lanes<0>(out, col, acc, n, e);
  }
#endif
  sums(acc + i, col, x.start.data() + i, x.w.data() + size_t(i) * size_t(x.span), x.span, n - i);
  for (; i < n; ++i) out[i] = e(acc[i]);
}

// Rows [first, end) of one plane averaged: each row's source rows summed down,
// then across.
void reduce_rows(const uint8_t* src, ptrdiff_t src_stride, int src_w, const axis_weights& x, const axis_weights& y,
                 uint16_t* dst, size_t dst_stride, int first, int end) {
  thread_local std::vector<uint16_t> col;
  thread_local std::vector<uint32_t> acc;
  col.resize(size_t(src_w) + 24);
  acc.resize(size_t(x.dst_len));
  const exact_average e(uint64_t(x.q) * uint64_t(y.q));
  const uint8_t* rows[64];
  int32_t weights[64];
  for (int r = first; r < end; ++r) {
    int taps = 0;
    for (int t = 0; t < y.span && taps < 64; ++t) {
      const int32_t k = y.w[size_t(r) * size_t(y.span) + size_t(t)];
      if (k == 0) continue;
      rows[taps] = src + ptrdiff_t(y.start[size_t(r)] + t) * src_stride;
      weights[taps++] = k;
    }
    axis_column_sums(col.data(), rows, weights, taps, size_t(src_w));
    across_row(dst + size_t(r) * dst_stride, col.data(), acc.data(), x, e);
  }
}

}  // namespace

bool codec_reduce_frame(SwsContext** sws, codec_reduction* r, const AVFrame* f, uint8_t* dst, int row_bytes, int w,
                        int h) {
  if (!f || w <= 0 || h <= 0 || w > f->width || h > f->height) return false;
  const bool full = f->format == AV_PIX_FMT_YUVJ420P;
  const int sw = f->width, sh = f->height;
  bool own = (full || f->format == AV_PIX_FMT_YUV420P) && sw % 2 == 0 && sh % 2 == 0;
  if (own) {
    r->luma_x.build(sw, w);
    r->luma_y.build(sh, h);
    r->chroma_x.build(sw / 2, w, true);
    r->chroma_y.build(sh / 2, h, true);
    own = reduction_fits(r->luma_x, r->luma_y) && reduction_fits(r->chroma_x, r->chroma_y);
  }
  if (!own)
    return codec_scale_frame(sws, f, AV_PIX_FMT_ARGB, 4, SWS_AREA | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, dst,
                             row_bytes, 0, w, h, &r->scratch);
  constexpr size_t kAlign = 64;
  const size_t stride = (size_t(w) + kAlign - 1) / kAlign * kAlign, plane = stride * size_t(h);
  r->planes.resize(3 * plane);
  uint16_t* planes = r->planes.data();
  const yuv_coefficients& k = full ? kFullYuv : kLimitedYuv;
  parallel_rows(h, int64_t(sw) * 3 / 2, [&](int first, int end) {
    reduce_rows(f->data[0], f->linesize[0], sw, r->luma_x, r->luma_y, planes, stride, first, end);
    reduce_rows(f->data[1], f->linesize[1], sw / 2, r->chroma_x, r->chroma_y, planes + plane, stride, first, end);
    reduce_rows(f->data[2], f->linesize[2], sw / 2, r->chroma_x, r->chroma_y, planes + 2 * plane, stride, first, end);
    for (int y = first; y < end; ++y) {
      const size_t at = size_t(y) * stride;
      yuv16_to_argb_row(planes + at, planes + plane + at, planes + 2 * plane + at, w, k, dst + ptrdiff_t(y) * row_bytes);
    }
  });
  return true;
}

SwsContext* codec_frame_scaler(int w, int h, int src_format, int dst_format, int flags) {
  SwsContext* c = nullptr;
  return scaler(&c, w, h, src_format, w, h, dst_format, flags);
}

SwsContext* codec_encoder_scaler(int w, int h, int dst_format) {
  return codec_frame_scaler(w, h, AV_PIX_FMT_0RGB, dst_format, SWS_AREA | SWS_ACCURATE_RND);
}

bool codec_frame_scale(SwsContext* sws, const uint8_t* src, int src_stride, int src_format, int w, int h,
                       AVFrame* dst) {
  if (!sws || !src || !dst) return false;
  int64_t threads = 1;
  av_opt_get_int(sws, "threads", 0, &threads);
  if (threads == 1) {
    const uint8_t* planes[4] = {src, nullptr, nullptr, nullptr};
    const int strides[4] = {src_stride, 0, 0, 0};
    return sws_scale(sws, planes, strides, 0, h, dst->data, dst->linesize) > 0;
  }
  // The threaded path takes frames: the rows are lent to one, never copied.
  AVFrame* in = av_frame_alloc();
  if (!in) return false;
  in->format = src_format;
  in->width = w;
  in->height = h;
  in->data[0] = const_cast<uint8_t*>(src);
  in->linesize[0] = src_stride;
  in->buf[0] = av_buffer_create(in->data[0], size_t(src_stride) * size_t(h), lent, nullptr, AV_BUFFER_FLAG_READONLY);
  const bool ok = in->buf[0] && sws_scale_frame(sws, dst, in) >= 0;
  av_frame_free(&in);
  return ok;
}

namespace {

// BT.601 weights in 15 bits, as the library's scaler rounds them for a 0RGB
// source (its full range is the limited conversion stretched afterwards).
constexpr int kRY = 8414, kGY = 16519, kBY = 3208;
constexpr int kRU = -4865, kGU = -9528, kBU = 14392;
constexpr int kRV = 14392, kGV = -12061, kBV = -2332;

// The 15-bit level of a weighted sum (its rounding and shift) and its
// stretch to full range; no level comes near the library's clip of the stretch
// (luma at most 30080 of 30189, chroma 30720 of 30775), so none is applied.
inline int luma_level(int sum) { return 2 * ((sum + (1 << 19) + 256) >> 9); }
inline int chroma_level(int sum) { return 2 * ((sum + (1 << 23) + 512) >> 10); }
inline int luma_full(int level) { return (level * 19077 - 39057361) >> 14; }
inline int chroma_full(int level) { return (level * 4663 - 9289992) >> 12; }
inline uint8_t clip8(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

#if defined(__SSE2__)
// Four 32-bit lanes times a constant below 2^15, for values of 0 .. 2^15-1.
inline __m128i times(__m128i v, int k) { return _mm_madd_epi16(v, _mm_set1_epi32(k)); }
// Lanes 0+1 and 2+3 of a and of b: [a0+a1, a2+a3, b0+b1, b2+b3].
inline __m128i pair_sums(__m128i a, __m128i b) {
  const __m128 fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b);
  return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0))),
                       _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1))));
}
#endif

#if defined(__SSE2__)
// The same rows 32 bytes at a time where the processor has the lanes. The
// 256-bit unpacks and packs work within each half, so the halves' quarters are
// put back in order (quarters 0, 2, 1, 3) before a result is stored.
constexpr int kInOrder = _MM_SHUFFLE(3, 1, 2, 0);

__attribute__((target("avx2"))) int luma_row_wide(const uint8_t* px, int w, bool full, uint8_t* out) {
  const __m256i weights = _mm256_setr_epi16(0, kRY, kGY, kBY, 0, kRY, kGY, kBY, 0, kRY, kGY, kBY, 0, kRY, kGY, kBY);
  const __m256i zero = _mm256_setzero_si256(), round = _mm256_set1_epi32((1 << 19) + 256);
  const __m256i half = _mm256_set1_epi32(64), offset = _mm256_set1_epi32(39057361), stretch = _mm256_set1_epi32(19077);
  int x = 0;
  for (; x + 16 <= w; x += 16) {
    __m256i y[2];
    for (int k = 0; k < 2; ++k) {
      const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + size_t(x + 8 * k) * 4));
      const __m256 lo = _mm256_castsi256_ps(_mm256_madd_epi16(_mm256_unpacklo_epi8(p, zero), weights));
      const __m256 hi = _mm256_castsi256_ps(_mm256_madd_epi16(_mm256_unpackhi_epi8(p, zero), weights));
      const __m256i sums = _mm256_add_epi32(_mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0))),
                                            _mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))));
      __m256i level = _mm256_slli_epi32(_mm256_srai_epi32(_mm256_add_epi32(sums, round), 9), 1);
      if (full) level = _mm256_srai_epi32(_mm256_sub_epi32(_mm256_madd_epi16(level, stretch), offset), 14);
      y[k] = _mm256_srai_epi32(_mm256_add_epi32(level, half), 7);
    }
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(y[0], y[1]), kInOrder);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
  }
  return x;
}

__attribute__((target("avx2"))) int chroma_row_wide(const uint8_t* px, int cw, bool full, int16_t* u, int16_t* v) {
  const __m256i wu = _mm256_setr_epi16(0, kRU, kGU, kBU, 0, kRU, kGU, kBU, 0, kRU, kGU, kBU, 0, kRU, kGU, kBU);
  const __m256i wv = _mm256_setr_epi16(0, kRV, kGV, kBV, 0, kRV, kGV, kBV, 0, kRV, kGV, kBV, 0, kRV, kGV, kBV);
  const __m256i zero = _mm256_setzero_si256(), round = _mm256_set1_epi32((1 << 23) + 512);
  const __m256i offset = _mm256_set1_epi32(9289992), stretch = _mm256_set1_epi32(4663);
  int x = 0;
  for (; x + 8 <= cw; x += 8) {
    __m256i pairs[2];  // pairs of columns 0, 1 | 2, 3 and 4, 5 | 6, 7
    for (int k = 0; k < 2; ++k) {
      const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + size_t(x + 4 * k) * 8));
      const __m256i lo = _mm256_unpacklo_epi8(p, zero), hi = _mm256_unpackhi_epi8(p, zero);
      pairs[k] = _mm256_add_epi16(_mm256_unpacklo_epi64(lo, hi), _mm256_unpackhi_epi64(lo, hi));
    }
    for (int c = 0; c < 2; ++c) {
      const __m256i w = c ? wv : wu;
      const __m256 a = _mm256_castsi256_ps(_mm256_madd_epi16(pairs[0], w));
      const __m256 b = _mm256_castsi256_ps(_mm256_madd_epi16(pairs[1], w));
      const __m256i sums = _mm256_permute4x64_epi64(
          _mm256_add_epi32(_mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                           _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)))),
          kInOrder);
      __m256i level = _mm256_slli_epi32(_mm256_srai_epi32(_mm256_add_epi32(sums, round), 10), 1);
      if (full) level = _mm256_srai_epi32(_mm256_sub_epi32(_mm256_madd_epi16(level, stretch), offset), 12);
      _mm_storeu_si128(reinterpret_cast<__m128i*>((c ? v : u) + x),
                       _mm_packs_epi32(_mm256_castsi256_si128(level), _mm256_extracti128_si256(level, 1)));
    }
  }
  return x;
}

__attribute__((target("avx2"))) int chroma_out_wide(const int16_t* const rows[4], int cw, uint8_t* out) {
  const __m256i round = _mm256_set1_epi32(512);
  const __m256i w01 = _mm256_set1_epi32(4 << 16), w23 = _mm256_set1_epi32(4);
  int x = 0;
  for (; x + 16 <= cw; x += 16) {
    __m256i at[4];  // (a lambda would not take the function's target)
    for (int i = 0; i < 4; ++i) at[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[i] + x));
    // Columns 0-3 and 8-11 (lo), 4-7 and 12-15 (hi): the pack below puts them back in order.
    const __m256i lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(at[0], at[1]), w01),
                                        _mm256_madd_epi16(_mm256_unpacklo_epi16(at[2], at[3]), w23));
    const __m256i hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(at[0], at[1]), w01),
                                        _mm256_madd_epi16(_mm256_unpackhi_epi16(at[2], at[3]), w23));
    const __m256i words = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(lo, round), 10),
                                             _mm256_srai_epi32(_mm256_add_epi32(hi, round), 10));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
  }
  return x;
}

int g_yuv_lanes_wanted = 0;

// The widest lanes the processor and the system enable (checked once), unless pinned.
bool wide_lanes() {
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide && g_yuv_lanes_wanted != 16;
}
#endif

// One row of luma: each pixel's level, stretched to full range where asked,
// rounded to 8 bits.
void luma_row(const uint8_t* px, int w, bool full, uint8_t* out) {
  int x = 0;
#if defined(__SSE2__)
  if (wide_lanes()) x = luma_row_wide(px, w, full, out);
  const __m128i weights = _mm_setr_epi16(0, kRY, kGY, kBY, 0, kRY, kGY, kBY), zero = _mm_setzero_si128();
  const __m128i round = _mm_set1_epi32((1 << 19) + 256), half = _mm_set1_epi32(64);
  const __m128i offset = _mm_set1_epi32(39057361);
  for (; x + 8 <= w; x += 8) {
    __m128i y[2];
    for (int k = 0; k < 2; ++k) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + size_t(x + 4 * k) * 4));
      const __m128i sums = pair_sums(_mm_madd_epi16(_mm_unpacklo_epi8(p, zero), weights),
                                     _mm_madd_epi16(_mm_unpackhi_epi8(p, zero), weights));
      __m128i level = _mm_slli_epi32(_mm_srai_epi32(_mm_add_epi32(sums, round), 9), 1);
      if (full) level = _mm_srai_epi32(_mm_sub_epi32(times(level, 19077), offset), 14);
      y[k] = _mm_srai_epi32(_mm_add_epi32(level, half), 7);
    }
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(y[0], y[1]), zero);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), bytes);
  }
#endif
  for (; x < w; ++x) {
    const uint8_t* p = px + size_t(x) * 4;
    const int level = luma_level(kRY * p[1] + kGY * p[2] + kBY * p[3]);
    out[x] = clip8(((full ? luma_full(level) : level) + 64) >> 7);
  }
}

// One row's chroma levels of each pair of columns (below 2^15 in either range).
void chroma_row(const uint8_t* px, int cw, bool full, int16_t* u, int16_t* v) {
  int x = 0;
#if defined(__SSE2__)
  if (wide_lanes()) x = chroma_row_wide(px, cw, full, u, v);
  const __m128i wu = _mm_setr_epi16(0, kRU, kGU, kBU, 0, kRU, kGU, kBU);
  const __m128i wv = _mm_setr_epi16(0, kRV, kGV, kBV, 0, kRV, kGV, kBV), zero = _mm_setzero_si128();
  const __m128i round = _mm_set1_epi32((1 << 23) + 512), offset = _mm_set1_epi32(9289992);
  for (; x + 4 <= cw; x += 4) {
    __m128i pairs[2];  // the sums of two pixel pairs each, 16 bits a channel
    for (int k = 0; k < 2; ++k) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + size_t(x + 2 * k) * 8));
      const __m128i lo = _mm_unpacklo_epi8(p, zero), hi = _mm_unpackhi_epi8(p, zero);
      pairs[k] = _mm_add_epi16(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi));
    }
    for (int c = 0; c < 2; ++c) {
      const __m128i w = c ? wv : wu;
      const __m128i sums = pair_sums(_mm_madd_epi16(pairs[0], w), _mm_madd_epi16(pairs[1], w));
      __m128i level = _mm_slli_epi32(_mm_srai_epi32(_mm_add_epi32(sums, round), 10), 1);
      if (full) level = _mm_srai_epi32(_mm_sub_epi32(times(level, 4663), offset), 12);
      _mm_storel_epi64(reinterpret_cast<__m128i*>((c ? v : u) + x), _mm_packs_epi32(level, level));
    }
  }
#endif
  for (; x < cw; ++x) {
    const uint8_t* p = px + size_t(x) * 8;
    const int r = p[1] + p[5], g = p[2] + p[6], b = p[3] + p[7];
    const int cu = chroma_level(kRU * r + kGU * g + kBU * b), cv = chroma_level(kRV * r + kGV * g + kBV * b);
    u[x] = int16_t(full ? chroma_full(cu) : cu);
    v[x] = int16_t(full ? chroma_full(cv) : cv);
  }
}

// The middle two of four rows of levels averaged, rounded to 8 bits: each pair of
// rows' levels interleaved and multiplied by its two weights (0 and 4, 4 and 0)
// in one step.
void chroma_out(const int16_t* const rows[4], int cw, uint8_t* out) {
  int x = 0;
#if defined(__SSE2__)
  if (wide_lanes()) x = chroma_out_wide(rows, cw, out);
  const __m128i round = _mm_set1_epi32(512), zero = _mm_setzero_si128();
  const __m128i w01 = _mm_set1_epi32(4 << 16), w23 = _mm_set1_epi32(4);
  for (; x + 8 <= cw; x += 8) {
    auto at = [&](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[i] + x)); };
    const __m128i a = at(0), b = at(1), c = at(2), d = at(3);
    const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), w01),
                                     _mm_madd_epi16(_mm_unpacklo_epi16(c, d), w23));
    const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), w01),
                                     _mm_madd_epi16(_mm_unpackhi_epi16(c, d), w23));
    const __m128i words = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, round), 10),
                                          _mm_srai_epi32(_mm_add_epi32(hi, round), 10));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(words, zero));
  }
#endif
  for (; x < cw; ++x) out[x] = clip8((512 + 4 * (rows[1][x] + rows[2][x])) >> 10);
}

// Output chroma rows [first, end): each the average of source rows 2c and 2c+1
// (read in the ring of rows 2c-1 .. 2c+2, rows past an edge being the edge row),
// with the luma of rows 2c and 2c+1. Only the rows a band needs are read, so any cut into bands
// gives the same bytes.
void yuv420_rows(const uint8_t* src, int stride, int w, int h, bool full, AVFrame* dst, int first, int end) {
  const int cw = w / 2;
  // Source row y's chroma levels in slot y mod 4 (u, then v); each row is
  // converted once for the two output rows that read it.
  thread_local std::vector<int16_t> ring;
  ring.resize(size_t(cw) * 8);
  auto slot = [&](int y) { return ring.data() + size_t(y & 3) * 2 * size_t(cw); };
  auto row_of = [&](int y) { return src + size_t(std::clamp(y, 0, h - 1)) * size_t(stride); };
  for (int c = first; c < end; ++c) {
    const int top = 2 * c - 1;
    for (int y = c == first ? top : top + 2; y < top + 4; ++y) chroma_row(row_of(y), cw, full, slot(y), slot(y) + cw);
    const int16_t* rows_u[4] = {slot(top), slot(top + 1), slot(top + 2), slot(top + 3)};
    const int16_t* rows_v[4] = {rows_u[0] + cw, rows_u[1] + cw, rows_u[2] + cw, rows_u[3] + cw};
    chroma_out(rows_u, cw, dst->data[1] + size_t(c) * size_t(dst->linesize[1]));
    chroma_out(rows_v, cw, dst->data[2] + size_t(c) * size_t(dst->linesize[2]));
    for (int k = 0; k < 2; ++k)
      luma_row(row_of(2 * c + k), w, full, dst->data[0] + size_t(2 * c + k) * size_t(dst->linesize[0]));
  }
}

}  // namespace

void codec_rgb_to_yuv420_set_lanes(int bytes) {
#if defined(__SSE2__)
  g_yuv_lanes_wanted = bytes;
#else
  (void)bytes;
#endif
}

bool codec_rgb_to_yuv420_fits(int w, int h) { return w >= 16 && h >= 16 && w % 2 == 0 && h % 2 == 0; }

void codec_rgb_to_yuv420(const uint8_t* src, int src_stride, int w, int h, bool full, AVFrame* dst) {
  parallel_rows(h / 2, int64_t(w) * 2, [&](int first, int end) {
    yuv420_rows(src, src_stride, w, h, full, dst, first, end);
  });
}

bool codec_rgb_to_yuv420_agrees(SwsContext* sws, int w, int h, bool full) {
  if (!sws || !codec_rgb_to_yuv420_fits(w, h)) return false;
  const AVPixelFormat format = full ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
  // Noise over every level, with runs of black and white for the clipped ends.
  std::vector<uint8_t> probe(size_t(w) * size_t(h) * 4);
  uint32_t seed = 0x2545f491u;
  for (size_t i = 0; i < probe.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const uint32_t r = seed >> 24;
    probe[i] = (i / 64) % 7 == 3 ? uint8_t(r & 1 ? 255 : 0) : uint8_t(r);
  }
  AVFrame* theirs = av_frame_alloc();
  AVFrame* ours = av_frame_alloc();
  bool same = theirs && ours;
  for (AVFrame* f : {theirs, ours})
    if (same) {
      f->format = format;
      f->width = w;
      f->height = h;
      same = av_frame_get_buffer(f, 0) >= 0;
    }
  if (same) same = codec_frame_scale(sws, probe.data(), w * 4, AV_PIX_FMT_0RGB, w, h, theirs);
  if (same) {
    codec_rgb_to_yuv420(probe.data(), w * 4, w, h, full, ours);
    for (int p = 0; p < 3 && same; ++p) {
      const int pw = p ? w / 2 : w, ph = p ? h / 2 : h;
      for (int y = 0; y < ph && same; ++y)
        same = std::memcmp(theirs->data[p] + size_t(y) * size_t(theirs->linesize[p]),
                           ours->data[p] + size_t(y) * size_t(ours->linesize[p]), size_t(pw)) == 0;
    }
  }
  av_frame_free(&theirs);
  av_frame_free(&ours);
  return same;
}

void codec_quiet_logs() {
  static bool done = false;
  if (!done) av_log_set_level(AV_LOG_FATAL);
  done = true;
}

std::vector<uint8_t> codec_esds(uint8_t object_type, uint8_t stream_type, const uint8_t* dsi, size_t n,
                                int32_t bit_rate) {
  auto desc = [](uint8_t tag, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> d = {tag, 0x80, 0x80, 0x80, uint8_t(body.size())};
    d.insert(d.end(), body.begin(), body.end());
    return d;
  };
  std::vector<uint8_t> cfg = {object_type, uint8_t(stream_type << 2 | 1), 0, 0, 0};
  for (int i = 0; i < 2; ++i)
    for (int s = 24; s >= 0; s -= 8) cfg.push_back(uint8_t(uint32_t(bit_rate) >> s));
  std::vector<uint8_t> dsi_desc = desc(5, std::vector<uint8_t>(dsi, dsi + n));
  cfg.insert(cfg.end(), dsi_desc.begin(), dsi_desc.end());
  std::vector<uint8_t> es = {0, 1, 0};
  std::vector<uint8_t> c = desc(4, cfg), sl = desc(6, {2});
  es.insert(es.end(), c.begin(), c.end());
  es.insert(es.end(), sl.begin(), sl.end());
  std::vector<uint8_t> out = {0, 0, 0, 0};
  std::vector<uint8_t> e = desc(3, es);
  out.insert(out.end(), e.begin(), e.end());
  return out;
}

int codec_chroma_in_blocks(const uint8_t* src, int stride, int w, int h, int first) {
  // Two colour differences stand for the chroma. In a picture of 2x2 chroma blocks
  // they change little between the two pixels of a block and much between blocks
  // (measured: a 4:2:0 picture kept at its size 0.02, the same after a noise filter
  // 0.06 to 0.08, scaled from 640x480 to 352x240 or to 720x576 0.24 to 0.28).
  int64_t within = 0, across = 0;
  auto diff = [&](const uint8_t* p, const uint8_t* q) {
    const int a0 = p[0] - p[1], a1 = p[2] - p[1], b0 = q[0] - q[1], b1 = q[2] - q[1];
    return std::abs(a0 - b0) + std::abs(a1 - b1);
  };
  // Every pair of rows: a sample of them follows the picture's own pattern.
  for (int y = 0; y + 2 < h; y += 2) {
    const uint8_t* r0 = src + ptrdiff_t(y) * stride + first;
    const uint8_t* r1 = r0 + stride;
    const uint8_t* r2 = r1 + stride;
    for (int x = 0; x + 2 < w; x += 2) {
      within += diff(r0 + 4 * x, r0 + 4 * x + 4) + diff(r0 + 4 * x, r1 + 4 * x);
      across += diff(r0 + 4 * x + 4, r0 + 4 * x + 8) + diff(r1 + 4 * x, r2 + 4 * x);
    }
  }
  if (across < int64_t(w) * h / 64) return -1;  // too little colour to tell
  return within * 100 < across * 15 ? 1 : 0;
}

void codec_picture_converter::reset() {
  sws_freeContext(blocks_);
  sws_freeContext(resampled_);
  blocks_ = resampled_ = nullptr;
}

bool codec_picture_converter::convert(const uint8_t* src, int stride, int src_format, int w, int h, AVFrame* dst) {
  if (!src || !dst || w <= 0 || h <= 0) return false;
  if (w != w_ || h != h_ || src_format != src_format_ || dst->width != dst_w_ || dst->height != dst_h_ ||
      dst->format != dst_format_) {
    reset();
    w_ = w, h_ = h, src_format_ = src_format, dst_w_ = dst->width, dst_h_ = dst->height, dst_format_ = dst->format;
  }
  // Only a picture at the encoder's size can give its blocks back.
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(src_format));
  const bool packed32 = d && (d->flags & AV_PIX_FMT_FLAG_RGB) && d->nb_components >= 3 && d->comp[0].step == 4 &&
                        d->comp[0].depth == 8;
  if (w == dst->width && h == dst->height && packed32) {
    const int first = std::min({d->comp[0].offset, d->comp[1].offset, d->comp[2].offset});
    const int told = codec_chroma_in_blocks(src, stride, w, h, first);
    if (told >= 0) in_blocks_ = told == 1;
  } else {
    in_blocks_ = false;
  }
  SwsContext*& c = in_blocks_ ? blocks_ : resampled_;
  if (!c)
    c = sws_getContext(w, h, AVPixelFormat(src_format), dst->width, dst->height, AVPixelFormat(dst->format),
                       in_blocks_ ? SWS_AREA | SWS_ACCURATE_RND
                                  : SWS_LANCZOS | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP,
                       nullptr, nullptr, nullptr);
  if (!c) return false;
  const uint8_t* planes[4] = {src, nullptr, nullptr, nullptr};
  const int strides[4] = {stride, 0, 0, 0};
  return sws_scale(c, planes, strides, 0, h, dst->data, dst->linesize) > 0;
}
