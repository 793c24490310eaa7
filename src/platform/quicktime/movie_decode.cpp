// Per-media decoder caches over libavcodec.
//
// A video media keeps one open decoder with the samples it has fed so far and the
// frames it has produced. A read at a later time continues from there; it goes
// back to a sync sample only when the time moves backward or passes the next sync
// sample, so reading a movie frame by frame decodes each sample once.
//
// While the program works on one frame, a thread of the decoder's own decodes and
// converts the frame it will most likely ask for next (the last step again, at the
// same size). The calling thread reads the samples for it beforehand, so that
// thread touches the decoder alone; any request waits for it first, and the
// choices of where decoding starts are made as if it had not run, so the frames are
// the same either way.
#include "platform/quicktime/movie_decode.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <climits>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/bytes.h"
#include "platform/parallel.h"
#include "platform/picture_order.h"
#include "platform/quickdraw/qdsurface.h"
#include "platform/quicktime/effects.h"
#include "platform/quicktime/movie_codecs.h"
#include "platform/quicktime/movie_model.h"
#include "platform/toolbox/memory.h"

namespace {

struct decoded_frame {
  AVFrame* frame;
  int64_t pts;
  uint64_t serial;  // which frame out of the decoder, never reused
};

// Stored samples read for one packet, with the packet's times.
struct read_sample {
  int64_t n = 0;
  uint32_t count = 1;
  int64_t dts = 0, pts = 0, duration = 0;
  bool key = false;
  std::vector<uint8_t> bytes;  // while queued
};

}  // namespace

struct media_decoder {
  AVCodecContext* ctx = nullptr;
  uint16_t desc_index = 0;
  int64_t next_feed = 0;  // next sample to send
  bool flushed = false;   // end of media sent
  std::deque<decoded_frame> ready;
  AVFrame* cur = nullptr;
  int64_t cur_pts = -1;
  // Without a codec: the frame a decoder passed on to a copy of the movie showed
  // last, held with the time the next one starts, so drawing it again costs no
  // decoding (and none of the decoder's threads and buffers).
  int64_t held_until = -1;
  uint64_t cur_serial = 0, serial = 0;
  // next_feed as the last request left it: where to start is chosen from this.
  int64_t fed_seen = 0;
  // The scalers, kept: one for the movie box's drawing, one for the averaged
  // reduction of a job's frames, so neither is made again while the Source
  // window and a job draw the same movie at their two sizes.
  SwsContext* sws = nullptr;
  SwsContext* sws_averaged = nullptr;
  codec_reduction reduction;
  std::vector<uint8_t> scaled;  // padded rows the scaler writes into
  // Sound: PCM decoded ahead, starting at media time pcm_start.
  SwrContext* swr = nullptr;
  int swr_format = -1, swr_rate = 0, swr_channels = 0;  // what the converter takes in
  int out_rate = 0;                                     // and the rate it gives
  std::vector<int16_t> pcm;
  int64_t pcm_start = -1;
  int channels = 0;
  int64_t restarts = 0;
  // A media without composition offsets (AVI and other stores of decode order):
  // the packets' times are decode order.
  bool by_order = false;
  picture_order order;
  // Kept across samples: the packet, the bytes read and the sound frames already
  // converted, so a long read allocates nothing per sample.
  AVPacket* pkt = nullptr;
  std::vector<uint8_t> data;
  std::vector<AVFrame*> spare;
  // The packet's bytes, used again while no decoder holds on to them.
  AVBufferRef* pkt_bytes = nullptr;

  // Decoding ahead. While `busy` the thread alone touches everything above; the
  // caller waits for it before anything else.
  std::deque<read_sample> queued;  // samples from next_feed on, already read
  int64_t last_time = -1, last_step = 0;  // media time of the last request, and its step
  int64_t last_pts = -1;                   // the time of the frame it showed
  int64_t ahead_time = -1;                 // the time decoded ahead for
  int ahead_w = 0, ahead_h = 0;
  bool ahead_averaged = false;
  int lag = 0;                    // samples fed past a frame's own before it comes out
  // Its frame, converted: rows of ahead_stride bytes from px, memory a graphics
  // world can take over whole (so a request whose surface is one takes the frame
  // without a copy, and the world's old pixels become this buffer). The frames on
  // either side of it (a step's rounded time can fall past a frame's end) are not:
  // in a 640x480 job 135 of 151 steps took the frame itself and 8 a neighbour, and
  // converting both neighbours at every step kept the program waiting longer for
  // this thread than converting those 8 itself.
  struct picture {
    uint64_t serial = 0;  // 0 for none
    qd_gworld_buffer px;
  };
  picture ahead;
  size_t ahead_stride = 0;
  // The last frame converted for a plain request (a window's drawing), kept at its
  // size: a window drawn again at the same frame (each update, the Source window
  // given its movie back after a job) copies it in place of converting again.
  struct shown_picture {
    uint64_t serial = 0;
    int w = 0, h = 0;
    std::vector<uint8_t> px;
  } shown;
  int64_t ahead_used = 0;
  std::thread worker;
  std::mutex mu;
  std::condition_variable cv;
  bool busy = false, quit = false;
  std::atomic<bool> drop{false};

  ~media_decoder() {
    if (worker.joinable()) {
      {
        std::lock_guard<std::mutex> lk(mu);
        quit = true;
        drop = true;
      }
      cv.notify_all();
      worker.join();
    }
    for (auto& f : ready) av_frame_free(&f.frame);
    for (AVFrame*& f : spare) av_frame_free(&f);
    av_packet_free(&pkt);
    av_buffer_unref(&pkt_bytes);
    av_frame_free(&cur);
    avcodec_free_context(&ctx);
    sws_freeContext(sws);
    sws_freeContext(sws_averaged);
    swr_free(&swr);
  }
};

namespace {

void settle(media_decoder* d, bool drop);

// What a decoder's state rests on in its media: the samples, what describes them
// and the files they are read from. Two media alike in these decode alike.
struct media_samples {
  OSType type = 0;
  int64_t count = 0;
  std::vector<sample_run> runs;
  std::vector<std::vector<uint8_t>> descriptions;
  std::vector<std::string> paths;

  explicit media_samples(Media m) : type(m->type), count(m->sample_count), runs(m->runs) {
    for (Handle h : m->descriptions)
      descriptions.emplace_back(h ? *h : nullptr, h ? *h + GetHandleSize(h) : nullptr);
    for (uint16_t i = 1; i <= m->data_refs.size(); ++i) paths.push_back(media_data_path(m, i));
  }
  bool operator==(const media_samples& o) const {
    auto same_run = [](const sample_run& x, const sample_run& y) {
      return x.offset == y.offset && x.count == y.count && x.size == y.size && x.duration == y.duration &&
             x.comp_offset == y.comp_offset && x.desc_index == y.desc_index && x.data_ref == y.data_ref &&
             x.sync == y.sync;
    };
    return type == o.type && count == o.count && descriptions == o.descriptions && paths == o.paths &&
           std::equal(runs.begin(), runs.end(), o.runs.begin(), o.runs.end(), same_run);
  }
};

// Decoders of media disposed while their movie is being opened again, each with
// what it decodes.
struct parked_decoder {
  media_samples samples;
  media_decoder* d;
};
int g_reopening = 0;
std::vector<parked_decoder> g_parked;

bool park_decoder(Media m, media_decoder* d) {
  if (!g_reopening || !d->ctx) return false;
  settle(d, true);
  g_parked.push_back({media_samples(m), d});
  return true;
}

}  // namespace

// A decoder's threads by picture size. Small pictures decode on one thread: the
// decoder's own thread already decodes ahead while the program works on a frame,
// and frame threads cost their start, a sample of delay each before the first
// picture (a one-picture draw decodes them all) and their joins. From 640x360 a
// job's program thread waited for the decoding ahead (about 200 of 700 ms in an
// MPEG-4 640x480 job, 670 of 1,700 at 1280x720): three frame threads take that
// wait to about 50 ms and 105 ms, while more contend with the program's own
// workers. Each frame thread keeps pictures and tables of its own: at 1920x1080
// fifteen held about 32 MB more at the peak than six for no less CPU or wall time.
// Where a job's decoding is what the program waits for (the source 1280x720 or
// larger, to 640x480): at 1280x720 four threads took the Photo JPEG job window
// 0.78 times three's for 3 MB more, five no less than four; above it five took
// 0.86 times four's for 6 MB more, six no less than five (whole processes, the
// same CPU seconds). The frames are the same whatever the count.
int decoder_threads(int64_t pixels) {
  if (pixels > int64_t(1280) * 720) return std::min(5, parallel_workers());
  if (pixels >= int64_t(1280) * 720) return std::min(4, parallel_workers());
  if (pixels >= int64_t(640) * 360) return std::min(3, parallel_workers());
  return 1;
}

void media_decoder_dispose(Media m) {
  media_decoder* d = std::exchange(m->decoder, nullptr);
  if (d && !park_decoder(m, d)) delete d;
}

namespace {

std::atomic<bool> g_one_sample_per_packet{false};

// Uncompressed sound is stored a frame per sample; consecutive ones of a run go to
// the decoder as one packet of at most this many bytes.
constexpr uint32_t kSoundBlockBytes = 64 * 1024;

bool is_pcm(const AVCodecContext* ctx) {
  return ctx && ctx->codec_id >= AV_CODEC_ID_FIRST_AUDIO && ctx->codec_id < AV_CODEC_ID_ADPCM_IMA_QT &&
         av_get_bits_per_sample(ctx->codec_id) > 0;  // not the formats with packet headers
}

// How many samples from n on go into one packet.
uint32_t samples_per_packet(Media m, const media_decoder* d, int64_t n, const sample_ref& s) {
  if (g_one_sample_per_packet || m->type != SoundMediaType || s.duration != 1 || s.size == 0 ||
      !is_pcm(d->ctx))
    return 1;
  size_t ri = media_run_of_sample(m, n);
  if (ri >= m->runs.size()) return 1;
  const sample_run& r = m->runs[ri];
  int64_t left = r.first_sample + r.count - n;
  return uint32_t(std::clamp<int64_t>(std::min<int64_t>(left, kSoundBlockBytes / s.size), 1, left));
}

AVFrame* take_frame(media_decoder* d) {
  if (d->spare.empty()) return av_frame_alloc();
  AVFrame* f = d->spare.back();
  d->spare.pop_back();
  return f;
}

// Opens a decoder for description `index` of the media.
OSErr open_decoder(Media m, uint16_t index, media_decoder* d) {
  Handle h = index >= 1 && index <= m->descriptions.size() ? m->descriptions[index - 1] : nullptr;
  if (!h) return invalidSampleDescIndex;
  codec_quiet_logs();
  codec_params cp;
  if (!codec_from_description(m->type, h, &cp)) return noCodecErr;
  const AVCodec* codec = avcodec_find_decoder(AVCodecID(cp.codec_id));
  if (!codec) return noCodecErr;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (!ctx) return memFullErr;
  ctx->codec_tag = cp.codec_tag;
  ctx->bits_per_coded_sample = cp.bits_per_coded_sample;
  if (m->type == VideoMediaType) {
    ctx->width = cp.width;
    ctx->height = cp.height;
    ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    ctx->thread_count = decoder_threads(int64_t(cp.width) * cp.height);
  } else {
    ctx->sample_rate = cp.sample_rate;
    av_channel_layout_default(&ctx->ch_layout, std::max(cp.channels, 1));
    ctx->block_align = cp.block_align;
    ctx->bit_rate = 0;
  }
  if (!cp.extradata.empty()) {
    ctx->extradata = static_cast<uint8_t*>(av_mallocz(cp.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!ctx->extradata) {
      avcodec_free_context(&ctx);
      return memFullErr;
    }
    std::memcpy(ctx->extradata, cp.extradata.data(), cp.extradata.size());
    ctx->extradata_size = int(cp.extradata.size());
  }
  ctx->pkt_timebase = AVRational{1, m->time_scale};
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return codecErr;
  }
  avcodec_free_context(&d->ctx);
  d->ctx = ctx;
  d->desc_index = index;
  d->channels = ctx->ch_layout.nb_channels;
  d->by_order = m->type == VideoMediaType &&
                std::none_of(m->runs.begin(), m->runs.end(), [](const sample_run& r) { return r.comp_offset != 0; });
  d->order.start();
  return noErr;
}

// Descriptions that differ only in their data reference decode alike.
bool same_codec(Media m, uint16_t a, uint16_t b) {
  if (a == b) return true;
  if (a < 1 || b < 1 || a > m->descriptions.size() || b > m->descriptions.size()) return false;
  Handle ha = m->descriptions[a - 1], hb = m->descriptions[b - 1];
  Size n = GetHandleSize(ha);
  if (n != GetHandleSize(hb) || n < Size(sizeof(SampleDescription))) return false;
  const size_t ref_at = offsetof(SampleDescription, dataRefIndex);
  return std::memcmp(*ha, *hb, ref_at) == 0 &&
         std::memcmp(*ha + ref_at + 2, *hb + ref_at + 2, size_t(n) - ref_at - 2) == 0;
}

void restart(media_decoder* d, int64_t from) {
  ++d->restarts;
  if (d->ctx) avcodec_flush_buffers(d->ctx);
  for (auto& f : d->ready) av_frame_free(&f.frame);
  d->ready.clear();
  av_frame_free(&d->cur);
  d->cur_pts = -1;
  d->cur_serial = 0;
  d->queued.clear();
  d->next_feed = from;
  d->flushed = false;
  d->pcm.clear();
  d->pcm_start = -1;
  if (d->swr) swr_free(&d->swr);
  d->order.start();
}

// The packet over d->data, in the kept buffer when no decoder still refers to it
// (a decoder that keeps a packet takes a reference of its own); fresh bytes each
// time in the plain way.
OSErr fill_packet(media_decoder* d) {
  const size_t size = d->data.size();
  if (size > size_t(INT_MAX) - AV_INPUT_BUFFER_PADDING_SIZE) return memFullErr;
  const size_t needed = size + AV_INPUT_BUFFER_PADDING_SIZE;
  if (g_one_sample_per_packet || !d->pkt_bytes || !av_buffer_is_writable(d->pkt_bytes) ||
      size_t(d->pkt_bytes->size) < needed) {
    av_buffer_unref(&d->pkt_bytes);
    if (!(d->pkt_bytes = av_buffer_alloc(needed))) return memFullErr;
  }
  AVPacket* pkt = d->pkt;
  if (!(pkt->buf = av_buffer_ref(d->pkt_bytes))) return memFullErr;
  pkt->data = d->pkt_bytes->data;
  pkt->size = int(size);
  if (size) std::memcpy(pkt->data, d->data.data(), size);
  std::memset(pkt->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  return noErr;
}

// Takes every frame the decoder has ready.
OSErr collect(media_decoder* d) {
  for (;;) {
    AVFrame* f = take_frame(d);
    if (!f) return memFullErr;
    int rr = avcodec_receive_frame(d->ctx, f);
    if (rr < 0) {
      av_frame_unref(f);
      d->spare.push_back(f);
      break;
    }
    int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    if (d->by_order) {
      int64_t delay = d->ctx->has_b_frames;
      if (d->ctx->active_thread_type & FF_THREAD_FRAME) delay += std::max(d->ctx->thread_count, 1) - 1;
      if (!d->order.take(d->ctx->has_b_frames > 0, delay, d->flushed, &pts) && d->order.reorders) pts = AV_NOPTS_VALUE;
    }
    if (pts == AV_NOPTS_VALUE) pts = d->ready.empty() ? (d->cur_pts < 0 ? 0 : d->cur_pts + 1) : d->ready.back().pts + 1;
    d->ready.push_back({f, pts, ++d->serial});
  }
  return noErr;
}

// Sends the bytes in d->data as one packet and collects what comes out. A damaged
// sample is passed over, as players do.
OSErr send_data(media_decoder* d, const read_sample& at) {
  if (OSErr pe = fill_packet(d)) return pe;
  AVPacket* pkt = d->pkt;
  pkt->dts = at.dts;
  pkt->pts = at.pts;
  pkt->duration = at.duration;
  if (at.key) pkt->flags |= AV_PKT_FLAG_KEY;
  if (d->by_order) d->order.sent(at.dts);
  avcodec_send_packet(d->ctx, pkt);  // EAGAIN too: output is drained below, the sample is lost otherwise
  av_packet_unref(pkt);
  return collect(d);
}

// Reads `count` samples from n on (one packet) into d->data; their packet times.
bool read_samples(Media m, media_decoder* d, int64_t n, read_sample* at, OSErr* err) {
  sample_ref s = media_sample(m, n);
  uint32_t count = samples_per_packet(m, d, n, s);
  std::string path;
  // A block the file cannot hold whole is read sample by sample, so the error
  // comes at the first sample missing.
  if (count > 1 && ((path = media_data_path(m, s.data_ref)).empty() ||
                    !media_data_read(m, path, s.offset, s.size * count, &d->data)))
    count = 1;
  if (count == 1 && !media_read_sample(m, n, &d->data, err)) return false;
  at->n = n;
  at->count = count;
  at->dts = media_sample_time(m, n);
  at->pts = at->dts + s.comp_offset;
  at->duration = int64_t(s.duration) * count;
  at->key = s.sync;
  return true;
}

// Sends the next sample (or the end of the media) and collects what comes out.
OSErr feed_one(Media m, media_decoder* d) {
  if (!d->pkt && !(d->pkt = av_packet_alloc())) return memFullErr;
  if (!d->queued.empty() && d->queued.front().n == d->next_feed && !d->flushed) {
    // Read ahead, under the decoder's description of then.
    read_sample at = std::move(d->queued.front());
    d->queued.pop_front();
    std::swap(d->data, at.bytes);
    d->next_feed = at.n + at.count;
    return send_data(d, at);
  }
  d->queued.clear();
  if (d->next_feed >= m->sample_count || d->flushed) {
    avcodec_send_packet(d->ctx, nullptr);
    d->flushed = true;
    return collect(d);
  }
  int64_t n = d->next_feed;
  uint16_t desc = media_sample(m, n).desc_index;
  if (!same_codec(m, desc, d->desc_index)) {
    // Another kind of sample needs a decoder of its own; what was decoded stays.
    OSErr oe = open_decoder(m, desc, d);
    if (oe) return oe;
  }
  d->desc_index = desc;
  OSErr err = noErr;
  read_sample at;
  if (!read_samples(m, d, n, &at, &err)) return err;
  d->next_feed += at.count;
  return send_data(d, at);
}

OSErr decode_video_at(Media m, media_decoder* d, int64_t t) {
  if (!d->ctx && d->cur && t >= d->cur_pts && t < d->held_until) return noErr;
  // Frames are shown by their presentation times, which run past the last decode
  // time by the stream's reordering delay: the last sample covers the rest.
  int64_t k = media_sample_at_time(m, std::min<int64_t>(t, m->duration - 1));
  if (k < 0) return invalidTime;
  uint16_t want_desc = media_sample(m, k).desc_index;
  bool reopen = !d->ctx || !same_codec(m, d->desc_index, want_desc);
  // What was fed ahead since the last request does not move where decoding starts.
  const int64_t seen = d->fed_seen;
  int64_t fed_last = seen - 1;
  bool back = d->cur && t < d->cur_pts;
  bool past_sync = fed_last < 0 || media_sync_after(m, fed_last) <= k;
  if (reopen || back || (past_sync && !(d->cur && d->cur_pts <= t && !d->ready.empty() && d->ready.front().pts > t))) {
    int64_t from = media_sync_at_or_before(m, k);
    // A sync sample shown after t (the frames shown before it are decoded before
    // it): start from one shown at or before t, or the first frame out would be the
    // sync's own.
    while (from > 0 && media_sample_time(m, from) + media_sample(m, from).comp_offset > t)
      from = media_sync_at_or_before(m, from - 1);
    // Where stored times are decode order, a reordering sync sample is shown after
    // the frames sent behind it, which need the group before.
    if (d->by_order && d->order.reorders && from > 0) from = media_sync_at_or_before(m, from - 1);
    // Keep going when the next sample to feed already lies between the sync and k.
    if (reopen || back || !(seen > from && seen <= k + 1 && !d->flushed)) {
      restart(d, from);
      if (reopen || !d->ctx) {
        OSErr e = open_decoder(m, want_desc, d);
        if (e) return e;
      }
    }
  }
  for (int guard = 0;; ++guard) {
    while (!d->ready.empty() && (d->ready.front().pts <= t || !d->cur)) {
      if (d->cur && d->ready.front().pts > t) break;
      av_frame_free(&d->cur);
      d->cur = d->ready.front().frame;
      d->cur_pts = d->ready.front().pts;
      d->cur_serial = d->ready.front().serial;
      d->ready.pop_front();
    }
    if (d->cur && (!d->ready.empty() || d->flushed)) return noErr;
    if (d->flushed) return d->cur ? noErr : codecBadDataErr;
    OSErr e = feed_one(m, d);
    if (e) return e;
    if (guard > 100000) return codecErr;
  }
}

// Where in `ready` the frame a request at `t` would show lies (-1: the current
// frame), when what the decoder holds settles it.
bool frame_for(const media_decoder* d, int64_t t, int* index) {
  int pick = -1;
  for (size_t i = 0; i < d->ready.size(); ++i) {
    if (d->ready[i].pts > t) {
      *index = pick;
      return pick >= 0 || d->cur;
    }
    pick = int(i);
  }
  return false;
}

void clear_ahead(media_decoder* d) { d->ahead.serial = 0; }

bool convert(media_decoder* d, const AVFrame* f, bool averaged, uint8_t* dst, int row_bytes, size_t room, int w,
             int h) {
  if (averaged && (w != f->width || h != f->height))
    return codec_reduce_frame(&d->sws_averaged, &d->reduction, f, dst, row_bytes, w, h);
  return codec_scale_frame(&d->sws, f, AV_PIX_FMT_ARGB, 4, SWS_BICUBIC, dst, row_bytes, room, w, h, &d->scaled);
}

// On the decoder's own thread: feeds what was read ahead until the frame for
// ahead_time comes out, and converts it.
void decode_ahead(media_decoder* d) {
  int index = -1;
  while (!frame_for(d, d->ahead_time, &index)) {
    if (d->drop || d->queued.empty() || d->queued.front().n != d->next_feed) return;
    read_sample at = std::move(d->queued.front());
    d->queued.pop_front();
    std::swap(d->data, at.bytes);
    d->next_feed = at.n + at.count;
    if (send_data(d, at)) return;
  }
  constexpr size_t kAlign = 64;
  d->ahead_stride = (size_t(d->ahead_w) * 4 + kAlign - 1) / kAlign * kAlign;
  if (d->drop || index < -1 || index >= int(d->ready.size())) return;
  const AVFrame* f = index < 0 ? d->cur : d->ready[size_t(index)].frame;
  media_decoder::picture& p = d->ahead;
  if (!p.px.reserve(d->ahead_stride * size_t(d->ahead_h))) return;
  if (convert(d, f, d->ahead_averaged, p.px.data(), int(d->ahead_stride), p.px.room(), d->ahead_w, d->ahead_h))
    p.serial = index < 0 ? d->cur_serial : d->ready[size_t(index)].serial;
}

void ahead_loop(media_decoder* d) {
  std::unique_lock<std::mutex> lk(d->mu);
  for (;;) {
    d->cv.wait(lk, [d] { return d->busy || d->quit; });
    if (d->quit) return;
    lk.unlock();
    decode_ahead(d);
    lk.lock();
    d->busy = false;
    d->cv.notify_all();
  }
}

// Waits for the decoder's own thread; `drop` asks it to stop at the next sample.
void settle(media_decoder* d, bool drop) {
  if (!d->worker.joinable()) return;
  std::unique_lock<std::mutex> lk(d->mu);
  if (drop) d->drop = true;
  d->cv.wait(lk, [d] { return !d->busy; });
  d->drop = false;
}

// After a request at media time t for w x h pixels: reads the samples for the
// request one step further on and hands them to the decoder's own thread. Only
// where that request would go on decoding from here (no seek, no other codec).
void plan_ahead(Media m, media_decoder* d, int64_t t, int w, int h, bool averaged) {
  const int64_t step = d->last_time >= 0 ? t - d->last_time : 0;
  const int64_t frame_step = d->last_pts >= 0 ? d->cur_pts - d->last_pts : 0;
  d->last_time = t;
  d->last_step = step;
  d->last_pts = d->cur_pts;
  d->ahead_time = -1;
  if (step <= 0 || frame_step <= 0 || parallel_workers() <= 1 || !d->ctx || !d->cur || d->flushed ||
      m->type != VideoMediaType)
    return;
  // The frame as far on from this one as this one is from the last, at its own
  // time: the steps' times are rounded and may fall on either side of a frame's end.
  const int64_t next = d->cur_pts + frame_step;
  if (next >= m->duration) return;
  const int64_t k = media_sample_at_time(m, next);
  if (k < 0 || !same_codec(m, d->desc_index, media_sample(m, k).desc_index)) return;
  if (d->next_feed < 1 || media_sync_after(m, d->next_feed - 1) <= k) return;
  if (!d->pkt && !(d->pkt = av_packet_alloc())) return;
  // Frames come out some samples after their own (reordering, frame threads).
  if (!d->lag) d->lag = std::max(d->ctx->thread_count, 1) + std::max(d->ctx->has_b_frames, 0) + 2;
  constexpr int kMostAhead = 64;
  const int64_t last = std::min({k + d->lag, m->sample_count - 1, d->next_feed + kMostAhead});
  int64_t n = d->queued.empty() ? d->next_feed : d->queued.back().n + d->queued.back().count;
  for (; n <= last; ++n) {
    if (!same_codec(m, d->desc_index, media_sample(m, n).desc_index)) break;
    read_sample at;
    OSErr err = noErr;
    if (!read_samples(m, d, n, &at, &err)) break;  // the request meets the error itself
    at.bytes.swap(d->data);
    d->queued.push_back(std::move(at));
  }
  d->ahead_time = next;
  d->ahead_w = w;
  d->ahead_h = h;
  d->ahead_averaged = averaged;
  clear_ahead(d);
  if (!d->worker.joinable()) d->worker = std::thread(ahead_loop, d);
  {
    std::lock_guard<std::mutex> lk(d->mu);
    d->busy = true;
  }
  d->cv.notify_all();
}

// A converted picture, rows of `stride` bytes, into the surface.
void copy_rows(const uint8_t* from, size_t stride, const argb_surface& dst) {
  const size_t line = size_t(dst.width) * 4;
  parallel_rows(dst.height, dst.width, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      std::memcpy(dst.pixels + size_t(y) * size_t(dst.row_bytes), from + size_t(y) * stride, line);
  });
}

OSErr convert_frame(media_decoder* d, const argb_surface& dst) {
  // Only a world's own pixels are known to have room past their rows.
  const size_t room = dst.world ? qd_gworld_pixels_room(dst.world, dst.pixels) : 0;
  return convert(d, d->cur, dst.averaged, dst.pixels, dst.row_bytes, room, dst.width, dst.height) ? OSErr(noErr)
                                                                                                : OSErr(codecErr);
}

// The media's decoder: one parked by a movie of the same samples being opened
// again, or a new one.
media_decoder* decoder_for(Media m) {
  if (m->decoder) return m->decoder;
  if (!g_parked.empty()) {
    const media_samples mine(m);
    auto it = std::find_if(g_parked.begin(), g_parked.end(), [&](const parked_decoder& p) { return p.samples == mine; });
    if (it != g_parked.end()) {
      m->decoder = it->d;
      g_parked.erase(it);
      return m->decoder;
    }
  }
  return m->decoder = new media_decoder;
}

// The media time whose frame movie time `tm` shows. A movie time is rounded to
// its scale, often coarser than the media's: 33 in a 1000-unit movie stands for
// the frame starting at 33.37 ms (1001 of 30000), which the plain conversion puts
// 0.37 ms before it. So a movie time shows the frame at half a movie unit on, the
// frame nearest the time it was rounded from.
int64_t shown_media_time(Track t, TimeValue tm) {
  size_t edit = 0, next_edit = 0;
  const int64_t mt = track_movie_to_media(t, tm, &edit);
  const int64_t next = mt < 0 ? -1 : track_movie_to_media(t, int64_t(tm) + 1, &next_edit);
  return next > mt && next_edit == edit ? mt + (next - mt) / 2 : mt;
}

}  // namespace

OSErr track_decode_frame(Track t, TimeValue movie_time, const argb_surface& dst) {
  if (!t || !t->media) return invalidTrack;
  Media m = t->media.get();
  if (dst.width <= 0 || dst.height <= 0 || !dst.pixels) return paramErr;
  int64_t mt = shown_media_time(t, movie_time);
  if (mt < 0) return timeNotInTrack;
  media_decoder* d = decoder_for(m);
  // A request far from the one foreseen stops the decoding ahead; one near it (the
  // times of a job's steps are rounded) waits for it, as it may show the same frame.
  settle(d, d->ahead_time < 0 || mt <= d->last_time || mt >= d->last_time + 2 * d->last_step);
  OSErr e = decode_video_at(m, d, mt);
  d->fed_seen = d->next_feed;
  if (e) {
    clear_ahead(d);
    d->last_time = d->last_pts = -1;
    return e;
  }
  // A step that came before its frame was out: read further ahead next time.
  if (d->ahead_time >= 0 && d->cur_serial > 0 && !d->ahead.serial && d->lag < 32) d->lag += 4;
  media_decoder::picture& ahead = d->ahead;
  if (ahead.serial && ahead.serial == d->cur_serial && d->ahead_w == dst.width && d->ahead_h == dst.height &&
      d->ahead_averaged == dst.averaged) {
    // A world whose rows are the picture's takes it whole; its old pixels are the
    // buffer the next frame is converted into.
    PixMapHandle pm = dst.world ? GetGWorldPixMap(dst.world) : nullptr;
    const bool handed = pm && size_t(dst.row_bytes) == d->ahead_stride &&
                        dst.pixels == reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm)) &&
                        ahead.px.exchange(dst.world, pm);
    if (!handed) copy_rows(ahead.px.data(), d->ahead_stride, dst);
    ++d->ahead_used;
  } else if (media_decoder::shown_picture& p = d->shown; !dst.averaged && d->cur_serial && p.serial == d->cur_serial &&
                                                        p.w == dst.width && p.h == dst.height) {
    copy_rows(p.px.data(), size_t(p.w) * 4, dst);
  } else if ((e = convert_frame(d, dst))) {
    clear_ahead(d);
    return e;
  } else if (!dst.averaged) {
    p.px.resize(size_t(dst.width) * size_t(dst.height) * 4);
    for (int y = 0; y < dst.height; ++y)
      std::memcpy(p.px.data() + size_t(y) * size_t(dst.width) * 4, dst.pixels + ptrdiff_t(y) * dst.row_bytes,
                  size_t(dst.width) * 4);
    p.serial = d->cur_serial;
    p.w = dst.width;
    p.h = dst.height;
  }
  clear_ahead(d);
  plan_ahead(m, d, mt, dst.width, dst.height, dst.averaged);
  return noErr;
}

namespace {

// The effect an effects track's samples describe (its sample description's format
// is an installed effect's type); false for any other track.
bool effect_of_track(Track t, OSType* type, int16_t* sources) {
  Media m = t->media.get();
  if (!m || m->type != VideoMediaType || m->descriptions.empty() || !m->descriptions[0]) return false;
  if (size_t(GetHandleSize(m->descriptions[0])) < sizeof(SampleDescription)) return false;
  *type = reinterpret_cast<const SampleDescription*>(*m->descriptions[0])->dataFormat;
  return effect_installed(*type, sources);
}

// An effects track's frame at movie time `t`: its sample's parameters at the
// time's share of the sample's span, over the frame of the track it refers to
// or, for a generator, over what the tracks behind it have drawn.
OSErr draw_effect_track(Track fx, OSType type, int16_t sources, TimeValue t, const argb_surface& dst) {
  Media m = fx->media.get();
  const int64_t mt = track_movie_to_media(fx, t);
  const int64_t n = mt < 0 ? -1 : media_sample_at_time(m, mt);
  if (n < 0) return timeNotInTrack;
  std::vector<uint8_t> params;
  OSErr err = noErr;
  if (!media_read_sample(m, n, &params, &err)) return err;
  const sample_ref r = media_sample(m, n);
  const double percent = r.duration > 0 ? double(mt - media_sample_time(m, n)) * 100.0 / r.duration : 0.0;
  if (sources == 0)
    return effect_render_pixels(type, params.data(), int32_t(params.size()), m->graphics_mode, percent, nullptr, 0,
                                dst.pixels, dst.row_bytes, dst.width, dst.height);
  Track source = GetTrackReference(fx, FOUR_CC("ssrc"), 1);
  if (!source) return timeNotInTrack;
  std::vector<uint8_t> picture(size_t(dst.width) * size_t(dst.height) * 4);
  if ((err = track_decode_frame(source, t, argb_surface{picture.data(), dst.width, dst.height, dst.width * 4})))
    return err;
  return effect_render_pixels(type, params.data(), int32_t(params.size()), 0, percent, picture.data(),
                              dst.width * 4, dst.pixels, dst.row_bytes, dst.width, dst.height);
}

}  // namespace

OSErr movie_draw_frame(Movie mv, TimeValue t, const argb_surface& dst) {
  if (!mv) return invalidMovie;
  Rect box;
  GetMovieBox(mv, &box);
  if (box.right - box.left <= 0 || box.bottom - box.top <= 0) return invalidRect;
  // The tracks' own space is what maps onto the surface: a movie given a box twice
  // its size is drawn twice as large, not at its size in the corner.
  int bw = 0, bh = 0;
  movie_track_extent(mv, &bw, &bh);
  if (bw <= 0 || bh <= 0) return invalidRect;
  std::vector<Track> tracks;
  for (auto& tr : mv->tracks)
    if (tr->enabled && tr->media && tr->media->type == VideoMediaType) tracks.push_back(tr.get());
  // A track an effect works on is seen through the effect alone.
  struct effect_track { OSType type; int16_t sources; };
  std::vector<std::pair<Track, effect_track>> effects;
  for (Track tr : tracks) {
    effect_track e{};
    if (effect_of_track(tr, &e.type, &e.sources)) effects.push_back({tr, e});
  }
  for (const auto& [fx, e] : effects)
    if (e.sources > 0)
      if (Track source = GetTrackReference(fx, FOUR_CC("ssrc"), 1))
        tracks.erase(std::remove(tracks.begin(), tracks.end(), source), tracks.end());
  // Higher layers are in front: draw from the back.
  std::stable_sort(tracks.begin(), tracks.end(), [](Track a, Track b) { return a->layer > b->layer; });
  OSErr result = noErr;
  bool drawn = false;
  for (Track tr : tracks) {
    int tw = tr->width >> 16, th = tr->height >> 16;
    if (tw <= 0 || th <= 0) continue;
    int tx = tr->matrix.matrix[2][0] >> 16, ty = tr->matrix.matrix[2][1] >> 16;
    int sw = int((int64_t(tw) * (tr->matrix.matrix[0][0] ? tr->matrix.matrix[0][0] : 0x10000)) >> 16);
    int sh = int((int64_t(th) * (tr->matrix.matrix[1][1] ? tr->matrix.matrix[1][1] : 0x10000)) >> 16);
    // Place in the surface: the tracks' coordinates scale to the surface.
    int x0 = int(int64_t(tx) * dst.width / bw), y0 = int(int64_t(ty) * dst.height / bh);
    int w = int(int64_t(sw) * dst.width / bw), h = int(int64_t(sh) * dst.height / bh);
    x0 = std::clamp(x0, 0, dst.width);
    y0 = std::clamp(y0, 0, dst.height);
    w = std::min(w, dst.width - x0);
    h = std::min(h, dst.height - y0);
    if (w <= 0 || h <= 0) continue;
    // Only a lone track drawn over the whole surface may change the world's pixels.
    const bool whole = tracks.size() == 1 && x0 == 0 && y0 == 0 && w == dst.width && h == dst.height;
    argb_surface part{dst.pixels + y0 * dst.row_bytes + x0 * 4, w, h, dst.row_bytes, whole ? dst.world : nullptr,
                      dst.averaged};
    auto fx = std::find_if(effects.begin(), effects.end(), [&](const auto& e) { return e.first == tr; });
    OSErr e = fx == effects.end() ? track_decode_frame(tr, t, part)
                                  : draw_effect_track(tr, fx->second.type, fx->second.sources, t, part);
    if (e == timeNotInTrack) continue;
    if (e) result = e;
    else drawn = true;
  }
  if (drawn) return noErr;
  return result ? result : noErr;
}

namespace {

// What a video media keeps of a decoder it passed on: the frame it showed.
media_decoder* held_frame(const media_decoder* d) {
  if (!d->cur || d->cur_pts < 0) return nullptr;
  auto* h = new media_decoder;
  if (!(h->cur = av_frame_clone(d->cur))) {
    delete h;
    return nullptr;
  }
  h->cur_pts = d->cur_pts;
  h->cur_serial = d->cur_serial;
  h->serial = d->serial;  // frames it decodes later are never taken for this one
  h->shown = d->shown;
  h->held_until = !d->ready.empty() ? d->ready.front().pts : d->flushed ? INT64_MAX : d->cur_pts + 1;
  return h;
}

}  // namespace

void movie_pass_decoders(Movie from, Movie to) {
  if (!from || !to || from == to) return;
  const size_t n = std::min(from->tracks.size(), to->tracks.size());
  for (size_t i = 0; i < n; ++i) {
    Media a = from->tracks[i]->media.get(), b = to->tracks[i]->media.get();
    if (!a || !b || !a->decoder || !a->decoder->ctx || b->decoder || !(media_samples(a) == media_samples(b))) continue;
    media_decoder* d = a->decoder;
    settle(d, true);
    b->decoder = d;
    a->decoder = a->type == VideoMediaType ? held_frame(d) : nullptr;
  }
}

void media_decoder_set_aside(Media m) {
  media_decoder* d = m ? m->decoder : nullptr;
  if (!d || !d->ctx || m->type != VideoMediaType) return;
  settle(d, true);
  m->decoder = held_frame(d);
  delete d;
}

void movie_reopen_begin() { ++g_reopening; }

void movie_reopen_end() {
  if (g_reopening <= 0 || --g_reopening > 0) return;
  for (parked_decoder& p : g_parked) delete p.d;
  g_parked.clear();
}

void media_decoder_one_sample_per_packet(bool on) { g_one_sample_per_packet = on; }

int64_t media_decoder_restarts(Media m) { return m && m->decoder ? m->decoder->restarts : 0; }

int64_t media_decoder_frames_taken_ahead(Media m) {
  if (!m || !m->decoder) return 0;
  settle(m->decoder, false);
  return m->decoder->ahead_used;
}

bool decode_supported(OSType media_type, SampleDescriptionHandle desc) {
  codec_params cp;
  if (!codec_from_description(media_type, reinterpret_cast<Handle>(desc), &cp)) return false;
  return avcodec_find_decoder(AVCodecID(cp.codec_id)) != nullptr;
}

// ---- sound ----

namespace {

// Appends the converted PCM of every frame the decoder has ready.
OSErr drain_sound(media_decoder* d) {
  for (auto& df : d->ready) {
    AVFrame* f = df.frame;
    if (!f) continue;  // converted before an error stopped the last drain
    if (f->sample_rate <= 0 || f->ch_layout.nb_channels <= 0) return codecBadDataErr;
    // A stream whose format changes on its way (a damaged or joined file) goes on in
    // the channels and rate of its first frame: the converter is made again for
    // what each frame holds, never fed planes it does not have.
    if (!d->swr || f->format != d->swr_format || f->sample_rate != d->swr_rate ||
        f->ch_layout.nb_channels != d->swr_channels) {
      bool fresh = !d->swr;
      swr_free(&d->swr);
      int out_channels = fresh ? f->ch_layout.nb_channels : d->channels;
      int out_rate = fresh ? f->sample_rate : d->out_rate;
      AVChannelLayout out_layout;
      av_channel_layout_default(&out_layout, out_channels);
      if (swr_alloc_set_opts2(&d->swr, &out_layout, AV_SAMPLE_FMT_S16, out_rate, &f->ch_layout,
                              AVSampleFormat(f->format), f->sample_rate, 0, nullptr) < 0 ||
          swr_init(d->swr) < 0) {
        swr_free(&d->swr);
        return codecErr;
      }
      d->swr_format = f->format;
      d->swr_rate = f->sample_rate;
      d->swr_channels = f->ch_layout.nb_channels;
      if (fresh) {
        d->channels = out_channels;
        d->out_rate = out_rate;
        if (d->pcm_start < 0) d->pcm_start = df.pts;
      }
    }
    int room = swr_get_out_samples(d->swr, f->nb_samples);
    if (room < 0) return codecErr;
    size_t at = d->pcm.size();
    d->pcm.resize(at + size_t(room) * d->channels);
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(d->pcm.data() + at)};
    int got = swr_convert(d->swr, out, room, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    if (got < 0) return codecErr;
    d->pcm.resize(at + size_t(got) * d->channels);
    av_frame_unref(df.frame);
    if (g_one_sample_per_packet) av_frame_free(&df.frame);
    else d->spare.push_back(std::exchange(df.frame, nullptr));
  }
  d->ready.clear();
  return noErr;
}

}  // namespace

OSErr media_read_pcm16(Media m, int64_t start, int64_t frames, std::vector<int16_t>* out,
                       int* channels) {
  if (!m || m->type != SoundMediaType) return invalidMedia;
  media_decoder* d = decoder_for(m);
  out->clear();
  if (frames <= 0) {
    if (channels) *channels = d->channels;
    return noErr;
  }
  int64_t end_in_buffer = d->pcm_start < 0 || !d->channels
                              ? -1
                              : d->pcm_start + int64_t(d->pcm.size()) / d->channels;
  bool usable = d->ctx && d->pcm_start >= 0 && start >= d->pcm_start && start <= end_in_buffer;
  if (!usable) {
    int64_t k = media_sample_at_time(m, std::min(start, m->duration - 1));
    if (k < 0) {
      // No samples at all: silence.
      auto* sd = m->descriptions.empty() ? nullptr : reinterpret_cast<SoundDescription*>(*m->descriptions[0]);
      int ch = sd ? std::max<int>(sd->numChannels, 1) : 1;
      out->assign(size_t(frames) * ch, 0);
      if (channels) *channels = ch;
      return noErr;
    }
    // A few packets of lead-in let compressed decoders settle.
    int64_t from = k;
    int64_t lead = 0;
    while (from > 0 && lead < 4096 && media_sample(m, from).duration > 1) {
      --from;
      lead += media_sample(m, from).duration;
    }
    uint16_t desc = media_sample(m, from).desc_index;
    if (!d->ctx || d->desc_index != desc) {
      restart(d, from);
      OSErr e = open_decoder(m, desc, d);
      if (e) return e;
    } else {
      restart(d, from);
    }
    d->pcm_start = media_sample_time(m, from);
  }
  // Decode until the buffer covers [start, start + frames) or the media ends.
  while (d->channels == 0 || d->pcm_start + int64_t(d->pcm.size()) / std::max(d->channels, 1) < start + frames) {
    if (d->flushed) break;
    OSErr e = feed_one(m, d);
    if (e) return e;
    e = drain_sound(d);
    if (e) return e;
  }
  int ch = std::max(d->channels, 1);
  out->assign(size_t(frames) * ch, 0);
  int64_t have_from = d->pcm_start, have_to = d->pcm_start + int64_t(d->pcm.size()) / ch;
  int64_t a = std::max(start, have_from), b = std::min(start + frames, have_to);
  if (b > a)
    std::memcpy(out->data() + (a - start) * ch, d->pcm.data() + (a - have_from) * ch,
                size_t(b - a) * ch * sizeof(int16_t));
  // Drop what lies before the request so the buffer stays small in a sequential read.
  int64_t drop = std::max<int64_t>(0, std::min(start + frames, have_to) - have_from);
  if (drop > 0) {
    d->pcm.erase(d->pcm.begin(), d->pcm.begin() + drop * ch);
    d->pcm_start += drop;
  }
  if (channels) *channels = ch;
  return noErr;
}
