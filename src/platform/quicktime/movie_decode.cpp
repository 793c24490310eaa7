// Per-media decoder caches over libavcodec.
//
// A video media keeps one open decoder with the samples it has fed so far and the
// frames it has produced. A read at a later time continues from there; it goes
// back to a sync sample only when the time moves backward or passes the next sync
// sample, so reading a movie frame by frame decodes each sample once.
#include "platform/quicktime/movie_decode.h"

#include <algorithm>
#include <cstddef>
#include <climits>
#include <cstring>
#include <deque>
#include <string>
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
#include "platform/quicktime/movie_codecs.h"
#include "platform/quicktime/movie_model.h"
#include "platform/toolbox/memory.h"

namespace {

struct decoded_frame {
  AVFrame* frame;
  int64_t pts;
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
  SwsContext* sws = nullptr;
  std::vector<uint8_t> scaled;  // padded rows the scaler writes into
  // Sound: PCM decoded ahead, starting at media time pcm_start.
  SwrContext* swr = nullptr;
  int swr_format = -1, swr_rate = 0, swr_channels = 0;  // what the converter takes in
  int out_rate = 0;                                     // and the rate it gives
  std::vector<int16_t> pcm;
  int64_t pcm_start = -1;
  int channels = 0;
  int64_t restarts = 0;
  // Kept across samples: the packet, the bytes read and the sound frames already
  // converted, so a long read allocates nothing per sample.
  AVPacket* pkt = nullptr;
  std::vector<uint8_t> data;
  std::vector<AVFrame*> spare;
  // The packet's bytes, used again while no decoder holds on to them.
  AVBufferRef* pkt_bytes = nullptr;

  ~media_decoder() {
    for (auto& f : ready) av_frame_free(&f.frame);
    for (AVFrame*& f : spare) av_frame_free(&f);
    av_packet_free(&pkt);
    av_buffer_unref(&pkt_bytes);
    av_frame_free(&cur);
    avcodec_free_context(&ctx);
    sws_freeContext(sws);
    swr_free(&swr);
  }
};

void media_decoder_dispose(Media m) {
  delete m->decoder;
  m->decoder = nullptr;
}

namespace {

bool g_one_sample_per_packet = false;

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
    // Frames are read in order and may come a few samples late: frame threads too.
    ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    ctx->thread_count = parallel_workers();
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
  d->next_feed = from;
  d->flushed = false;
  d->pcm.clear();
  d->pcm_start = -1;
  if (d->swr) swr_free(&d->swr);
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

// Sends the next sample (or the end of the media) and collects what comes out.
OSErr feed_one(Media m, media_decoder* d) {
  if (!d->pkt && !(d->pkt = av_packet_alloc())) return memFullErr;
  AVPacket* pkt = d->pkt;
  int r;
  if (d->next_feed >= m->sample_count || d->flushed) {
    r = avcodec_send_packet(d->ctx, nullptr);
    d->flushed = true;
  } else {
    OSErr err = noErr;
    int64_t n = d->next_feed;
    sample_ref s = media_sample(m, n);
    if (!same_codec(m, s.desc_index, d->desc_index)) {
      // Another kind of sample needs a decoder of its own; what was decoded stays.
      OSErr oe = open_decoder(m, s.desc_index, d);
      if (oe) return oe;
    }
    d->desc_index = s.desc_index;
    uint32_t count = samples_per_packet(m, d, n, s);
    std::string path;
    // A block the file cannot hold whole is read sample by sample, so the error
    // comes at the first sample missing.
    if (count > 1 && ((path = media_data_path(m, s.data_ref)).empty() ||
                      !media_data_read(m, path, s.offset, s.size * count, &d->data)))
      count = 1;
    if (count == 1 && !media_read_sample(m, n, &d->data, &err)) return err;
    d->next_feed += count;
    if (OSErr pe = fill_packet(d)) return pe;
    int64_t dts = media_sample_time(m, n);
    pkt->dts = dts;
    pkt->pts = dts + s.comp_offset;
    pkt->duration = int64_t(s.duration) * count;
    if (s.sync) pkt->flags |= AV_PKT_FLAG_KEY;
    r = avcodec_send_packet(d->ctx, pkt);
    av_packet_unref(pkt);
    if (r == AVERROR(EAGAIN)) r = 0;  // output is drained below, the sample is lost otherwise
  }
  if (r < 0 && r != AVERROR_EOF && m->type == VideoMediaType) {
    // A damaged sample: go on with the next one, as players do.
  }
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
    if (pts == AV_NOPTS_VALUE) pts = d->ready.empty() ? (d->cur_pts < 0 ? 0 : d->cur_pts + 1) : d->ready.back().pts + 1;
    d->ready.push_back({f, pts});
  }
  return noErr;
}

OSErr decode_video_at(Media m, int64_t t) {
  media_decoder* d = m->decoder;
  // Frames are shown by their presentation times, which run past the last decode
  // time by the stream's reordering delay: the last sample covers the rest.
  int64_t k = media_sample_at_time(m, std::min<int64_t>(t, m->duration - 1));
  if (k < 0) return invalidTime;
  uint16_t want_desc = media_sample(m, k).desc_index;
  bool reopen = !d->ctx || !same_codec(m, d->desc_index, want_desc);
  int64_t fed_last = d->next_feed - 1;
  bool back = d->cur && t < d->cur_pts;
  bool past_sync = fed_last < 0 || media_sync_after(m, fed_last) <= k;
  if (reopen || back || (past_sync && !(d->cur && d->cur_pts <= t && !d->ready.empty() && d->ready.front().pts > t))) {
    int64_t from = media_sync_at_or_before(m, k);
    // Keep going when the next sample to feed already lies between the sync and k.
    if (reopen || back || !(d->next_feed > from && d->next_feed <= k + 1 && !d->flushed)) {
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
      d->ready.pop_front();
    }
    if (d->cur && (!d->ready.empty() || d->flushed)) return noErr;
    if (d->flushed) return d->cur ? noErr : codecBadDataErr;
    OSErr e = feed_one(m, d);
    if (e) return e;
    if (guard > 100000) return codecErr;
  }
}

OSErr convert_frame(media_decoder* d, const argb_surface& dst) {
  return codec_scale_frame(&d->sws, d->cur, AV_PIX_FMT_ARGB, 4, SWS_BICUBIC, dst.pixels, dst.row_bytes, dst.width,
                           dst.height, &d->scaled)
             ? OSErr(noErr)
             : OSErr(codecErr);
}

}  // namespace

OSErr track_decode_frame(Track t, TimeValue movie_time, const argb_surface& dst) {
  if (!t || !t->media) return invalidTrack;
  Media m = t->media.get();
  if (dst.width <= 0 || dst.height <= 0 || !dst.pixels) return paramErr;
  int64_t mt = track_movie_to_media(t, movie_time);
  if (mt < 0) return timeNotInTrack;
  if (!m->decoder) m->decoder = new media_decoder;
  OSErr e = decode_video_at(m, mt);
  if (e) return e;
  return convert_frame(m->decoder, dst);
}

OSErr movie_draw_frame(Movie mv, TimeValue t, const argb_surface& dst) {
  if (!mv) return invalidMovie;
  Rect box;
  GetMovieBox(mv, &box);
  int bw = box.right - box.left, bh = box.bottom - box.top;
  if (bw <= 0 || bh <= 0) return invalidRect;
  std::vector<Track> tracks;
  for (auto& tr : mv->tracks)
    if (tr->enabled && tr->media && tr->media->type == VideoMediaType) tracks.push_back(tr.get());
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
    // Place in the surface: box coordinates scale to the surface.
    int x0 = int(int64_t(tx) * dst.width / bw), y0 = int(int64_t(ty) * dst.height / bh);
    int w = int(int64_t(sw) * dst.width / bw), h = int(int64_t(sh) * dst.height / bh);
    x0 = std::clamp(x0, 0, dst.width);
    y0 = std::clamp(y0, 0, dst.height);
    w = std::min(w, dst.width - x0);
    h = std::min(h, dst.height - y0);
    if (w <= 0 || h <= 0) continue;
    argb_surface part{dst.pixels + y0 * dst.row_bytes + x0 * 4, w, h, dst.row_bytes};
    OSErr e = track_decode_frame(tr, t, part);
    if (e == timeNotInTrack) continue;
    if (e) result = e;
    else drawn = true;
  }
  if (drawn) return noErr;
  return result ? result : noErr;
}

void media_decoder_one_sample_per_packet(bool on) { g_one_sample_per_packet = on; }

int64_t media_decoder_restarts(Media m) { return m && m->decoder ? m->decoder->restarts : 0; }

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
  if (!m->decoder) m->decoder = new media_decoder;
  media_decoder* d = m->decoder;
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
