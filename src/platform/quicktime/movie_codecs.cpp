// Four-character codes to libavcodec codecs.
#include "platform/quicktime/movie_codecs.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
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

// The scaler for one conversion, kept in *sws while sizes, formats and flags stay
// the same. A large frame's rows are cut into slices on the scaler's own threads,
// each row as one thread would convert it. Under 100,000 pixels one thread: at
// 320x240 three threads took less of the caller's time but no less of the job's
// (the decoder's thread, converting ahead, was waited for longer under load).
SwsContext* scaler(SwsContext** sws, int sw, int sh, int src_format, int dw, int dh, int dst_format, int flags) {
  const int64_t pixels = int64_t(dw) * dh;
  const int threads = pixels >= 100000 ? parallel_threads(pixels) : 1;
  SwsContext* c = *sws;
  if (c && option(c, "srcw") == sw && option(c, "srch") == sh && option(c, "src_format") == src_format &&
      option(c, "dstw") == dw && option(c, "dsth") == dh && option(c, "dst_format") == dst_format &&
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
                       uint8_t* dst, int row_bytes, int w, int h, std::vector<uint8_t>* scratch) {
  if (!f || w <= 0 || h <= 0 || f->width <= 0 || f->height <= 0) return false;
  if (!scaler(sws, f->width, f->height, f->format, w, h, dst_format, flags)) return false;
  constexpr size_t kAlign = 64;
  const size_t line = size_t(w) * size_t(bytes_per_pixel);
  // Rows of whole 64-byte vectors, 16-byte aligned as the scratch rows are: the
  // converters end exactly at each row's last pixel and take the same paths.
  if (line % kAlign == 0 && reinterpret_cast<uintptr_t>(dst) % 16 == 0 && row_bytes % 16 == 0 &&
      size_t(row_bytes) >= line)
    return scale_into(*sws, f, dst_format, dst, row_bytes, w, h);
  const size_t stride = (line + kAlign - 1) / kAlign * kAlign;
  scratch->resize(stride * size_t(h) + 2 * kAlign);
  uint8_t* base = scratch->data();
  base += (kAlign - reinterpret_cast<uintptr_t>(base) % kAlign) % kAlign;
  if (!scale_into(*sws, f, dst_format, base, int(stride), w, h)) return false;
  for (int y = 0; y < h; ++y) std::memcpy(dst + size_t(y) * size_t(row_bytes), base + size_t(y) * stride, line);
  return true;
}

SwsContext* codec_frame_scaler(int w, int h, int src_format, int dst_format, int flags) {
  SwsContext* c = nullptr;
  return scaler(&c, w, h, src_format, w, h, dst_format, flags);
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
