// The companion library's AVI reader: the stream header checked by a bounded walk
// of the file's header chunks, frames read over libavformat's avi demuxer and
// decoded by libavcodec into bottom-up 32-bit bitmaps, or reduced straight into
// the caller's pixels.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/bytes.h"
#include "platform/companion/avi_lib.h"
#include "platform/picture_order.h"
#include "platform/quickdraw/qd_limits.h"
#include "platform/quicktime/movie_codecs.h"
#include "platform/quicktime/movie_decode.h"
#include "platform/toolbox/macerrors.h"

namespace {

constexpr SInt32 kDeclined = -993;
constexpr SInt32 kDamaged = -8961;     // a chunk runs past what holds it
constexpr SInt32 kNoFrameRate = -8962;  // the video stream's scale or rate is 0
constexpr SInt32 kNoFrame = -8963;      // the frame cannot be read or decoded

struct stream_header {
  bool found = false;
  uint32_t handler = 0, scale = 0, rate = 0;
};

// Walks [begin, end) of the file for the first video 'strh'; every chunk must lie
// inside the one that holds it.
SInt32 walk(std::FILE* f, int64_t begin, int64_t end, int depth, stream_header* out) {
  int64_t at = begin;
  while (at + 8 <= end && !out->found) {
    uint8_t h[12];
    if (std::fseek(f, long(at), SEEK_SET) != 0 || std::fread(h, 1, 8, f) != 8) return kDamaged;
    const uint32_t size = bytes_get_u32le(h + 4);
    const int64_t body = at + 8, next = body + int64_t(size) + (size & 1);
    if (body + int64_t(size) > end) return kDamaged;
    if (std::memcmp(h, "LIST", 4) == 0 && size >= 4 && depth < 3) {
      if (std::fread(h + 8, 1, 4, f) != 4) return kDamaged;
      if (std::memcmp(h + 8, "hdrl", 4) == 0 || std::memcmp(h + 8, "strl", 4) == 0)
        if (SInt32 err = walk(f, body + 4, body + int64_t(size), depth + 1, out)) return err;
      if (std::memcmp(h + 8, "movi", 4) == 0) return 0;  // the headers lie before the data
    } else if (std::memcmp(h, "strh", 4) == 0 && size >= 28) {
      uint8_t s[28];
      if (std::fread(s, 1, 28, f) != 28) return kDamaged;
      if (std::memcmp(s, "vids", 4) == 0) {
        out->found = true;
        out->handler = bytes_get_u32be(s + 4);
        out->scale = bytes_get_u32le(s + 20);
        out->rate = bytes_get_u32le(s + 24);
      }
    }
    at = next;
  }
  return 0;
}

SInt32 read_stream_header(const char* path, stream_header* out) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path, "rb"), std::fclose);
  if (!f) return kDeclined;
  uint8_t h[12];
  if (std::fread(h, 1, 12, f.get()) != 12 || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "AVI ", 4) != 0)
    return kDeclined;
  if (std::fseek(f.get(), 0, SEEK_END) != 0) return kDamaged;
  const int64_t file_size = std::ftell(f.get());
  // A file cut short still has its headers; the RIFF size is taken up to the end.
  const int64_t end = std::min<int64_t>(file_size, 8 + int64_t(bytes_get_u32le(h + 4)));
  if (SInt32 err = walk(f.get(), 12, end, 0, out)) return err;
  if (!out->found) return kDeclined;
  if (out->scale == 0 || out->rate == 0) return kNoFrameRate;
  return 0;
}

// The reader decodes on its caller's thread, nothing ahead: from 640x360 frame
// threads decode the next pictures while the program works on a frame. Three
// took an MPEG-4 job's window to 640x480 from 0.55 to 0.35 s from 1280x720 and
// from 1.02 to 0.54 s from 1920x1080 (about 5% more CPU, 4 to 5 MB more at the
// peak); beside three's 0.41 and 0.54 s two gave 0.59 and 0.73 s for the same
// CPU, and a fourth gave no more.
int reader_threads(int64_t pixels) { return std::min(3, decoder_threads(pixels)); }

struct reader {
  AVFormatContext* fmt = nullptr;
  AVCodecContext* dec = nullptr;
  AVPacket* pkt = nullptr;
  AVFrame* frame = nullptr;
  AVFrame* held = nullptr;  // the last decoded frame
  SwsContext* sws = nullptr;
  // Kept for the reduced frames of a job: the scaler of formats averaged through
  // it, the axes' weights and the planes.
  SwsContext* sws_averaged = nullptr;
  codec_reduction reduction;
  int stream = -1;
  int64_t held_number = -1;
  bool eof = false;
  picture_order order;  // the chunks' numbers are decode order
  int64_t last_sent = -1;

  ~reader() {
    sws_freeContext(sws);
    sws_freeContext(sws_averaged);
    av_frame_free(&frame);
    av_frame_free(&held);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
  }

  int64_t number_of(const AVFrame* f) const {
    int64_t t = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    return t == AV_NOPTS_VALUE ? -1 : t;  // the demuxer counts video in frames
  }

  // Decodes the next frame into `held`; false at the end.
  bool next() {
    for (;;) {
      int r = avcodec_receive_frame(dec, frame);
      if (r >= 0) {
        av_frame_unref(held);
        av_frame_move_ref(held, frame);
        take_number();
        return true;
      }
      if (r != AVERROR(EAGAIN) || eof) return false;
      r = av_read_frame(fmt, pkt);
      if (r < 0) {
        eof = true;
        avcodec_send_packet(dec, nullptr);
        continue;
      }
      if (pkt->stream_index == stream) {
        last_sent = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : last_sent + 1;
        order.sent(last_sent);
        avcodec_send_packet(dec, pkt);
      }
      av_packet_unref(pkt);
    }
  }

  void take_number() {
    const int64_t previous = held_number;
    int64_t delay = dec->has_b_frames;
    if (dec->active_thread_type & FF_THREAD_FRAME) delay += std::max(dec->thread_count, 1) - 1;
    if (!order.take(dec->has_b_frames > 0, delay, eof, &held_number))
      held_number = order.reorders ? previous + 1 : number_of(held);
  }

  bool seek_to(int64_t n) {
    // A reordering key frame is shown after the pictures sent behind it, which need
    // the group before: start one key frame earlier (also before the first picture
    // has told whether the codec reorders).
    AVStream* st = fmt->streams[stream];
    if (order.reorders || !order.known) {
      const int at = av_index_search_timestamp(st, n, AVSEEK_FLAG_BACKWARD);
      const AVIndexEntry* e = at >= 0 ? avformat_index_get_entry(st, at) : nullptr;
      n = e && e->timestamp > 0 ? e->timestamp - 1 : 0;
    }
    order.start();
    if (av_seek_frame(fmt, stream, n, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(fmt, stream, 0, AVSEEK_FLAG_BACKWARD) < 0)
      return false;
    avcodec_flush_buffers(dec);
    eof = false;
    held_number = -1;
    av_frame_unref(held);
    return true;
  }

  // The frame shown at number n: the last one that starts at or before it.
  bool frame_at(int64_t n) {
    if (held_number < 0 || n < held_number || n > held_number + 30) {
      if (!seek_to(n)) return false;
    }
    if (held_number == n) return true;
    for (;;) {
      AVFrame* keep = av_frame_clone(held);
      const int64_t kept = held_number;
      if (!next()) {
        if (keep) {
          av_frame_unref(held);
          av_frame_move_ref(held, keep);
          held_number = kept;
        }
        av_frame_free(&keep);
        return kept >= 0;
      }
      if (held_number > n && kept >= 0 && keep) {
        av_frame_unref(held);
        av_frame_move_ref(held, keep);
        held_number = kept;
        av_frame_free(&keep);
        return true;
      }
      av_frame_free(&keep);
      if (held_number >= n) return true;
    }
  }
};

struct bitmap {
  std::vector<uint8_t> bits;
};

}  // namespace

SInt32 AVI_read_open(const char* path, void** out, SInt32* rate, SInt32* scale, UInt32* fourcc, SInt32* width,
                     SInt32* height, SInt32* frames, SInt32) {
  if (!path || !out) return paramErr;
  *out = nullptr;
  stream_header sh;
  if (SInt32 err = read_stream_header(path, &sh)) return err;
  auto r = std::make_unique<reader>();
  if (avformat_open_input(&r->fmt, path, av_find_input_format("avi"), nullptr) < 0) return kDeclined;
  if (avformat_find_stream_info(r->fmt, nullptr) < 0) return kDeclined;
  r->stream = av_find_best_stream(r->fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (r->stream < 0) return kDeclined;
  const AVCodecParameters* par = r->fmt->streams[r->stream]->codecpar;
  const AVCodec* d = avcodec_find_decoder(par->codec_id);
  // A picture wider than a graphics world is not read at all.
  if (!d || par->width <= 0 || par->height <= 0 || qd_picture_too_large(par->width, par->height))
    return kDeclined;
  r->dec = avcodec_alloc_context3(d);
  if (!r->dec || avcodec_parameters_to_context(r->dec, par) < 0) return memFullErr;
  r->dec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  r->dec->thread_count = reader_threads(int64_t(par->width) * par->height);
  if (avcodec_open2(r->dec, d, nullptr) < 0) return kDeclined;
  r->pkt = av_packet_alloc();
  r->frame = av_frame_alloc();
  r->held = av_frame_alloc();
  if (!r->pkt || !r->frame || !r->held) return memFullErr;
  if (rate) *rate = SInt32(sh.rate);
  if (scale) *scale = SInt32(sh.scale);
  if (fourcc) *fourcc = sh.handler ? sh.handler : UInt32(par->codec_tag);
  if (width) *width = par->width;
  if (height) *height = par->height;
  if (frames) *frames = SInt32(r->fmt->streams[r->stream]->nb_frames);
  *out = r.release();
  return 0;
}

SInt32 AVI_read_getframe(SInt32 frame, void** out, void* handle, uint8_t** bits, SInt32* row_bytes, SInt32* depth,
                         SInt32 crop, SInt32 top, SInt32 left, SInt32 bottom, SInt32 right) {
  auto* r = static_cast<reader*>(handle);
  if (!r || !out || frame < 0) return paramErr;
  *out = nullptr;
  if (!r->frame_at(frame)) return kNoFrame;
  const AVFrame* f = r->held;
  int x0 = 0, y0 = 0, x1 = f->width, y1 = f->height;
  if (crop) {
    x0 = std::max<int>(0, left);
    y0 = std::max<int>(0, top);
    x1 = std::min<int>(f->width, right);
    y1 = std::min<int>(f->height, bottom);
    if (x1 <= x0 || y1 <= y0) return paramErr;
  }
  const int w = x1 - x0, h = y1 - y0;
  r->sws = sws_getCachedContext(r->sws, f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                                AV_PIX_FMT_BGR0, SWS_POINT, nullptr, nullptr, nullptr);
  if (!r->sws) return kNoFrame;
  std::vector<uint8_t> whole(size_t(f->width) * size_t(f->height) * 4);
  uint8_t* planes[4] = {whole.data(), nullptr, nullptr, nullptr};
  int strides[4] = {f->width * 4, 0, 0, 0};
  sws_scale(r->sws, f->data, f->linesize, 0, f->height, planes, strides);
  auto* b = new bitmap;
  b->bits.resize(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y)  // bottom row first
    std::memcpy(b->bits.data() + size_t(h - 1 - y) * size_t(w) * 4,
                whole.data() + (size_t(y0 + y) * size_t(f->width) + size_t(x0)) * 4, size_t(w) * 4);
  *out = b;
  if (bits) *bits = b->bits.data();
  if (row_bytes) *row_bytes = w * 4;
  if (depth) *depth = 32;
  return 0;
}

SInt32 AVI_read_getframe_reduced(SInt32 frame, void* handle, uint8_t* pixels, SInt32 row_bytes, SInt32 width,
                                 SInt32 height) {
  auto* r = static_cast<reader*>(handle);
  if (!r || !pixels || frame < 0 || width <= 0 || height <= 0 || row_bytes < int64_t(width) * 4) return paramErr;
  if (!r->frame_at(frame)) return kNoFrame;
  const AVFrame* f = r->held;
  if (width > f->width || height > f->height) return paramErr;
  return codec_reduce_frame(&r->sws_averaged, &r->reduction, f, pixels, row_bytes, width, height) ? 0 : kNoFrame;
}

void AVI_read_getframe_delete_hbitmap(void* b) { delete static_cast<bitmap*>(b); }

void AVI_read_close(void* handle) { delete static_cast<reader*>(handle); }
