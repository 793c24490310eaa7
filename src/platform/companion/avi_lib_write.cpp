// The companion library's AVI writer: one file per stream slot, written by
// libavformat's avi muxer, its video compressed frame by frame and its sound second
// by second through libavcodec's encoders.
extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/companion/avi_lib.h"
#include "platform/companion/avi_lib_internal.h"
#include "platform/options_dialog.h"
#include "platform/quicktime/movie_codecs.h"

namespace {

// One slot's video state. Each packet the encoder gives is also fed to a decoder, so the
// compressed picture can be shown again. The pixel buffer belongs to the caller and is read anew
// for each frame, so it must stay valid as long as frames are compressed.
struct video_side {
  const avi_vcodec* codec = nullptr;
  AVCodecContext* enc = nullptr;
  AVCodecContext* dec = nullptr;
  AVFrame* frame = nullptr;
  AVFrame* decoded = nullptr;
  bool have_decoded = false;
  AVPacket* pkt = nullptr;
  bool have_packet = false;
  std::shared_ptr<codec_picture_converter> to_codec;
  SwsContext* from_codec = nullptr;
  uint8_t* pixels = nullptr;
  int row_bytes = 0, width = 0, height = 0, depth = 32;
  // Counted in frames, because the encoder's time base is the length of one frame.
  int64_t next_pts = 0;
  int stream = -1;
};

// One slot's sound state. Samples wait in the fifo until they fill a codec frame, and the packets
// made from them wait in the queue until they are written.
struct audio_side {
  const avi_acodec* codec = nullptr;
  AVCodecContext* enc = nullptr;
  AVFrame* frame = nullptr;
  std::vector<int16_t> fifo;  // interleaved frames not yet encoded
  std::vector<AVPacket*> out;  // encoded, not yet written
  int channels = 1;
  // Counted in sample frames, because the encoder's time base is one over the sample rate.
  int64_t next_pts = 0;
  // Bytes in the packets taken by the latest AVI_acompress_out_write.
  int last_write = 0;
  int stream = -1;
  float bytes_per_second = 0;
};

// A slot is open while fmt is set. Streams can be added only until the header is written, which is
// why both setups look at that flag.
struct out_file {
  AVFormatContext* fmt = nullptr;
  bool header = false, failed = false;
  uint32_t fourcc = 0;
  video_side v;
  audio_side a;
};

out_file g_out[2];
// Shared by both slots: the latest successful sound setup sets it.
float g_last_audio_rate = 0;

out_file* slot(SInt32 s) { return s == 0 || s == 1 ? &g_out[s] : nullptr; }

void free_video(video_side& v) {
  avcodec_free_context(&v.enc);
  avcodec_free_context(&v.dec);
  av_frame_free(&v.frame);
  av_frame_free(&v.decoded);
  av_packet_free(&v.pkt);
  sws_freeContext(v.from_codec);
  const int stream = v.stream;
  // The frame count outlives the encoder so that a later pass goes on with rising timestamps,
  // which the muxer insists on. AVI_media_out_finish resets the whole slot, so a new file starts
  // at 0 again.
  const int64_t pts = v.next_pts;
  v = video_side{};
  v.stream = stream;  // the file keeps its stream for a later pass
  v.next_pts = pts;
}

void free_audio(audio_side& a) {
  avcodec_free_context(&a.enc);
  av_frame_free(&a.frame);
  // Packets still queued here are dropped, so whoever wants them in the file must call
  // write_pending first.
  for (AVPacket*& p : a.out) av_packet_free(&p);
  const int stream = a.stream;
  a = audio_side{};
  a.stream = stream;
}

// Runs before the first packet, or from AVI_media_out_finish if none was written. Each stream must
// therefore exist before anything is written. A file without streams gets no header and answers
// false.
bool write_header(out_file& f) {
  if (f.header) return true;
  if (f.failed || !f.fmt || f.fmt->nb_streams == 0) return false;
  if (avformat_write_header(f.fmt, nullptr) < 0) {
    // Remembered so that later packets do not try the header again.
    f.failed = true;
    return false;
  }
  f.header = true;
  return true;
}

// The times are converted only after the header, since writing it may change the stream's time
// base. The muxer takes over the packet's data, even on failure, and the caller still frees the
// emptied packet itself.
bool write_packet(out_file& f, AVPacket* p, int stream, AVRational tb) {
  if (!write_header(f)) return false;
  p->stream_index = stream;
  av_packet_rescale_ts(p, tb, f.fmt->streams[stream]->time_base);
  return av_interleaved_write_frame(f.fmt, p) >= 0;
}

// Three codecs have a fixed pixel format. For the others the order of the wish list decides, not
// the encoder's own order, and the encoder's first format is used when nothing matches.
AVPixelFormat pick_format(const AVCodec* e, const avi_vcodec& c) {
  if (c.id == AV_CODEC_ID_RAWVIDEO) return AV_PIX_FMT_BGR24;
  if (c.id == AV_CODEC_ID_MSVIDEO1) return AV_PIX_FMT_RGB555LE;
  if (c.id == AV_CODEC_ID_HUFFYUV) return AV_PIX_FMT_BGRA;
  const AVPixelFormat want[] = {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P, AV_PIX_FMT_RGB24, AV_PIX_FMT_BGR24};
  if (!e->pix_fmts) return AV_PIX_FMT_YUV420P;
  for (AVPixelFormat w : want)
    for (const AVPixelFormat* p = e->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
      if (*p == w) return w;
  return e->pix_fmts[0];
}

AVPixelFormat dib_format(int depth) { return depth == 16 ? AV_PIX_FMT_RGB555LE : AV_PIX_FMT_BGR0; }

// The frames a DIB's bottom-up rows make: the last row first, walked upwards.
void dib_planes(uint8_t* pixels, int row_bytes, int height, uint8_t* planes[4], int strides[4]) {
  // With 8 bytes a row and 3 rows the start is byte 16, and the stride of -8 then visits bytes 16,
  // 8 and 0.
  planes[0] = pixels + size_t(row_bytes) * size_t(height - 1);
  strides[0] = -row_bytes;
  planes[1] = planes[2] = planes[3] = nullptr;
  strides[1] = strides[2] = strides[3] = 0;
}

}  // namespace

SInt32 AVI_media_out_create(SInt32 s, UInt32 fourcc, const char* path, SInt32) {
  out_file* f = slot(s);
  if (!f || !path || !*path) return 0;
  // Whatever the slot still holds is completed first, so reusing a slot does not lose the earlier
  // file's trailer.
  AVI_media_out_finish(s);
  // The format is passed explicitly, so the path's extension does not choose the container.
  if (avformat_alloc_output_context2(&f->fmt, av_guess_format("avi", nullptr, nullptr), nullptr, path) < 0)
    return 0;
  if (avio_open(&f->fmt->pb, path, AVIO_FLAG_WRITE) < 0) {
    avformat_free_context(f->fmt);
    f->fmt = nullptr;
    return 0;
  }
  f->fourcc = fourcc;
  return 1;
}

// Opens the encoder and, where there is one, the matching decoder for a slot that
// AVI_media_out_create has opened. It can be called again for a later pass: the old codecs are
// freed and the stream is reused.
SInt32 AVI_vcompress_setup(SInt32 s, const uint8_t* header, uint8_t* pixels, SInt32 row_bytes, SInt32 depth,
                           SInt32 key_interval, float frame_rate, SInt32 quality, SInt32, SInt32,
                           SInt32 datarate_on, SInt32 datarate, SInt32, const void* state, SInt32 state_size) {
  out_file* f = slot(s);
  if (!f || !f->fmt || !header || !pixels || (f->header && f->v.stream < 0)) return 0;
  video_side& v = f->v;
  free_video(v);
  v.codec = avi_vcodec_find(f->fourcc);
  const AVCodec* e = v.codec ? avi_vcodec_encoder(*v.codec) : nullptr;
  const int w = int(int32_t(bytes_get_u32le(header + 4))), h = int(int32_t(bytes_get_u32le(header + 8)));
  const int bits = bytes_get_u16le(header + 14);
  // Only bottom-up pictures pass, as a height of zero or less is refused. A row may be padded but
  // not short: 100 pixels at 32 bits need at least 400 bytes.
  if (!e || w <= 0 || h <= 0 || (bits != 16 && bits != 32) || row_bytes < w * (bits / 8)) return 0;
  v.width = w;
  v.height = h;
  v.depth = bits;
  v.pixels = pixels;
  v.row_bytes = row_bytes;
  // A rate of 15.0 becomes 15/1 and the time base 1/15. Zero or a negative rate also counts as 15.
  const AVRational rate = av_d2q(frame_rate > 0 ? frame_rate : 15.0, 1000000);
  AVCodecContext* c = v.enc = avcodec_alloc_context3(e);
  if (!c) return 0;
  c->width = w;
  c->height = h;
  c->pix_fmt = pick_format(e, *v.codec);
  c->time_base = av_inv_q(rate);
  c->framerate = rate;
  // AVI_vcompress_sequence_frame expects a packet straight after each frame. B-frames or frame
  // threads would delay packets and make it answer 0.
  c->max_b_frames = 0;
  c->thread_count = 1;
  c->gop_size = key_interval > 0 ? key_interval : 600;
  (void)depth;
  if (v.codec->quality && quality >= 0 && quality < 1024) {
    c->flags |= AV_CODEC_FLAG_QSCALE;
    // Higher quality means a finer quantizer: 0 gives 31, 512 gives 16 and 1023 gives 2.
    c->global_quality = FF_QP2LAMBDA * (31 - int(std::min<SInt32>(quality, 1024) * 30 / 1024));
  }
  if (v.codec->datarate && datarate_on && datarate > 0) {
    // A data rate replaces the fixed quantizer. For 100000 bytes a second the ceiling is 800000
    // bits, the average nine tenths of it, 720000, and the buffer holds one second at the ceiling.
    c->flags &= ~AV_CODEC_FLAG_QSCALE;
    c->bit_rate = int64_t(datarate) * 8 * 9 / 10;
    c->rc_max_rate = int64_t(datarate) * 8;
    c->rc_buffer_size = int(std::min<int64_t>(int64_t(datarate) * 8, INT32_MAX));
  }
  if (v.codec->id == AV_CODEC_ID_MPEG4 || v.codec->id == AV_CODEC_ID_MSMPEG4V2 ||
      v.codec->id == AV_CODEC_ID_MSMPEG4V3 || v.codec->id == AV_CODEC_ID_WMV1 || v.codec->id == AV_CODEC_ID_WMV2)
    av_opt_set_int(c, "sc_threshold", 1000000000, AV_OPT_SEARCH_CHILDREN);  // key frames where asked only
  c->codec_tag = avi_vcodec_tag(*v.codec);
  // The saved options must be applied before the encoder is opened, and they are ignored unless
  // they are valid for this encoder's class.
  if (state && state_size > 0 && e->priv_class) {
    std::string values(static_cast<const char*>(state), size_t(state_size));
    if (options_valid(options_of_class(e->priv_class), values)) options_apply(c, values);
  }
  if (avcodec_open2(c, e, nullptr) < 0) return 0;
  v.frame = av_frame_alloc();
  v.decoded = av_frame_alloc();
  v.pkt = av_packet_alloc();
  if (!v.frame || !v.decoded || !v.pkt) return 0;
  v.frame->format = c->pix_fmt;
  v.frame->width = w;
  v.frame->height = h;
  // The buffer is sized from the format, width and height, so those must be set first.
  if (av_frame_get_buffer(v.frame, 0) < 0) return 0;
  v.to_codec = std::make_shared<codec_picture_converter>();
  // The decoder is optional. Without it compression still works, but AVI_decompress_sequence_frame
  // answers 0.
  if (const AVCodec* d = avcodec_find_decoder(v.codec->id)) {
    v.dec = avcodec_alloc_context3(d);
    if (v.dec) {
      v.dec->width = w;
      v.dec->height = h;
      v.dec->codec_tag = c->codec_tag;
      v.dec->bits_per_coded_sample = c->bits_per_coded_sample;
      if (c->extradata_size > 0) {
        // The decoder's context owns this copy and frees it, so it must come from libavutil's
        // allocator. The zeroed padding is required because decoders may read past the end.
        v.dec->extradata = static_cast<uint8_t*>(av_mallocz(size_t(c->extradata_size) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (v.dec->extradata) {
          std::memcpy(v.dec->extradata, c->extradata, size_t(c->extradata_size));
          v.dec->extradata_size = c->extradata_size;
        }
      }
      if (avcodec_open2(v.dec, d, nullptr) < 0) avcodec_free_context(&v.dec);
    }
  }
  if (v.stream < 0) {
    AVStream* st = avformat_new_stream(f->fmt, nullptr);
    if (!st) return 0;
    v.stream = st->index;
    st->time_base = c->time_base;
    st->avg_frame_rate = rate;
  }
  if (f->header) return 1;  // a later pass: the file's stream stays as it was begun
  AVStream* st = f->fmt->streams[v.stream];
  // Done after avcodec_open2, because some encoders fill in their extradata only when opened.
  if (avcodec_parameters_from_context(st->codecpar, c) < 0) return 0;
  st->codecpar->codec_tag = c->codec_tag;
  return 1;
}

// Compresses the current contents of the pixel buffer given at setup and keeps the packet. Nothing
// reaches the file until AVI_video_out_write_frame.
SInt32 AVI_vcompress_sequence_frame(SInt32 s) {
  out_file* f = slot(s);
  if (!f || !f->v.enc) return 0;
  video_side& v = f->v;
  // The encoder may still hold the previous picture's buffer; in that case the frame gets a new
  // one instead of being overwritten.
  if (av_frame_make_writable(v.frame) < 0) return 0;
  uint8_t* planes[4];
  int strides[4];
  dib_planes(v.pixels, v.row_bytes, v.height, planes, strides);
  if (!v.to_codec || !v.to_codec->convert(planes[0], strides[0], dib_format(v.depth), v.width, v.height, v.frame)) return 0;
  v.frame->pts = v.next_pts++;
  v.frame->pict_type = AV_PICTURE_TYPE_NONE;
  av_packet_unref(v.pkt);
  v.have_packet = false;
  if (avcodec_send_frame(v.enc, v.frame) < 0) return 0;
  if (avcodec_receive_packet(v.enc, v.pkt) < 0) return 0;
  v.have_packet = true;
  v.have_decoded = false;
  // The decoder sees each packet in turn because most frames build on earlier ones. A decoding
  // failure does not fail the compression.
  if (v.dec && avcodec_send_packet(v.dec, v.pkt) >= 0) {
    av_frame_unref(v.decoded);
    v.have_decoded = avcodec_receive_frame(v.dec, v.decoded) >= 0;
  }
  return 1;
}

SInt32 AVI_vcompress_sequence_frame_size(SInt32 s) {
  out_file* f = slot(s);
  return f && f->v.have_packet ? f->v.pkt->size : 0;
}

SInt32 AVI_vcompress_sequence_frame_stats(SInt32, SInt32, SInt32, SInt32* key, SInt32) {
  const video_side& v = g_out[0].v;
  if (key) *key = v.have_packet && (v.pkt->flags & AV_PKT_FLAG_KEY) ? 1 : 0;
  return 1;
}

// Draws the latest decoded picture bottom-up with the row size given at setup, so the target needs
// that many bytes for each row of the picture.
SInt32 AVI_decompress_sequence_frame(SInt32, uint8_t* pixels, SInt32* depth) {
  video_side& v = g_out[0].v;
  if (!pixels || !v.have_decoded) return 0;
  // Returns the old context if nothing changed, else frees it and makes a new one, so the result
  // must replace the stored pointer.
  v.from_codec = sws_getCachedContext(v.from_codec, v.decoded->width, v.decoded->height,
                                      AVPixelFormat(v.decoded->format), v.width, v.height, dib_format(v.depth),
                                      SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  if (!v.from_codec) return 0;
  uint8_t* planes[4];
  int strides[4];
  dib_planes(pixels, v.row_bytes, v.height, planes, strides);
  sws_scale(v.from_codec, v.decoded->data, v.decoded->linesize, 0, v.decoded->height, planes, strides);
  if (depth) *depth = v.depth;
  return 1;
}

SInt32 AVI_video_out_write_frame(SInt32 s) {
  out_file* f = slot(s);
  if (!f || !f->v.enc || !f->v.have_packet) return 0;
  // Writing rescales the packet's times and gives its data away. The clone keeps the original
  // intact for the size and key frame queries.
  AVPacket* p = av_packet_clone(f->v.pkt);
  if (!p) return 0;
  bool ok = write_packet(*f, p, f->v.stream, f->v.enc->time_base);
  av_packet_free(&p);
  return ok;
}

SInt32 AVI_video_out_set_ctable() { return 1; }

// Only checks the slot number; the encoder stays until teardown, a new setup or the end of the
// file.
SInt32 AVI_video_out_close(SInt32 s) { return slot(s) != nullptr; }

// Frees the codecs of both slots but leaves the files and their streams open, so another pass can
// be set up.
SInt32 AVI_vcompress_teardown() {
  free_video(g_out[0].v);
  free_video(g_out[1].v);
  return 1;
}

// Opens the sound encoder for an open slot. Like the video setup it can run again, but it cannot
// add a stream once the header is written.
SInt32 AVI_acompress_setup(SInt32 s, SInt32 bits, SInt32 rate_hz, SInt32, SInt32 channels, UInt32 tag,
                           SInt32 bytes_per_second, float, SInt32, SInt32, SInt32, SInt32) {
  out_file* f = slot(s);
  if (!f || !f->fmt || (f->header && f->a.stream < 0) || rate_hz <= 0 || channels < 1 || channels > 2) return 0;
  audio_side& a = f->a;
  free_audio(a);
  a.codec = avi_acodec_find(tag);
  if (!a.codec || (channels == 2 && !a.codec->stereo)) return 0;
  const AVCodec* e = avi_acodec_encoder(*a.codec, bits);
  if (!e) return 0;
  AVCodecContext* c = a.enc = avcodec_alloc_context3(e);
  if (!c) return 0;
  a.channels = channels;
  c->sample_rate = rate_hz;
  av_channel_layout_default(&c->ch_layout, channels);
  // encode_fifo can fill only the sample formats in its switch, so a codec whose first format is
  // another one fails there.
  c->sample_fmt = e->sample_fmts ? e->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  if (a.codec->tag == 1 && bits == 8) c->sample_fmt = AV_SAMPLE_FMT_U8;
  c->time_base = AVRational{1, rate_hz};
  if (a.codec->tag == 85) c->bit_rate = bytes_per_second > 0 ? int64_t(bytes_per_second) * 8 : 128000;
  if (avcodec_open2(c, e, nullptr) < 0) return 0;
  a.frame = av_frame_alloc();
  if (!a.frame) return 0;
  if (a.stream < 0) {
    AVStream* st = avformat_new_stream(f->fmt, nullptr);
    if (!st) return 0;
    a.stream = st->index;
    st->time_base = c->time_base;
  }
  if (!f->header && avcodec_parameters_from_context(f->fmt->streams[a.stream]->codecpar, c) < 0) return 0;
  // 44100 Hz in stereo at 16 bits a sample makes 176400 bytes a second.
  a.bytes_per_second = c->bit_rate > 0 ? float(c->bit_rate) / 8.0f
                                       : float(rate_hz) * channels * float(av_get_bits_per_sample(c->codec_id)) / 8.0f;
  g_last_audio_rate = a.bytes_per_second;
  return 1;
}

namespace {

// Encodes whole codec frames from the fifo (everything when `flush`).
// Moves every packet the encoder has ready into the stream's queue.
bool drain_packets(audio_side& a) {
  // Ends at the first negative answer, normally that the encoder wants more input or is finished.
  // False means only that no packet could be allocated.
  for (;;) {
    AVPacket* p = av_packet_alloc();
    if (!p) return false;
    if (avcodec_receive_packet(a.enc, p) < 0) {
      av_packet_free(&p);
      return true;
    }
    a.out.push_back(p);
  }
}

// With a frame size of 1152 and 3000 frames waiting, two blocks are encoded and 696 frames stay
// for the next call. A flush encodes those too, padded to 1152 if the encoder takes no short last
// block. Encoders without a fixed size get everything at once.
bool encode_fifo(audio_side& a, bool flush) {
  AVCodecContext* c = a.enc;
  const int ch = a.channels;
  const bool any_size = (c->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || c->frame_size == 0;
  const int n = any_size ? std::max<int>(1, int(a.fifo.size() / size_t(ch))) : c->frame_size;
  // Counts single samples, not frames, so it moves by the channel count for each frame.
  size_t at = 0;
  for (;;) {
    const int have = int((a.fifo.size() - at) / size_t(ch));
    if (have <= 0 || (have < n && !flush)) break;
    const int take = std::min(have, n);
    const bool small_ok = any_size || (c->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
    const int frames = take < n && !small_ok ? n : take;  // the last block padded with silence
    // A new buffer is made for each block, because the encoder may keep a reference to the last
    // one.
    av_frame_unref(a.frame);
    a.frame->format = c->sample_fmt;
    a.frame->nb_samples = frames;
    a.frame->sample_rate = c->sample_rate;
    if (av_channel_layout_copy(&a.frame->ch_layout, &c->ch_layout) < 0) return false;
    if (av_frame_get_buffer(a.frame, 0) < 0) return false;
    const int16_t* src = a.fifo.data() + at;
    for (int i = 0; i < frames; ++i)
      for (int k = 0; k < ch; ++k) {
        const int16_t v = i < take ? src[size_t(i) * size_t(ch) + size_t(k)] : 0;
        switch (c->sample_fmt) {
          // Unsigned 8-bit sound is centred on 128: -32768 becomes 0, 0 becomes 128 and 32767
          // becomes 255.
          case AV_SAMPLE_FMT_U8: a.frame->data[0][i * ch + k] = uint8_t((v >> 8) + 128); break;
          case AV_SAMPLE_FMT_S16: reinterpret_cast<int16_t*>(a.frame->data[0])[i * ch + k] = v; break;
          case AV_SAMPLE_FMT_S16P: reinterpret_cast<int16_t*>(a.frame->data[k])[i] = v; break;
          case AV_SAMPLE_FMT_FLTP: reinterpret_cast<float*>(a.frame->data[k])[i] = float(v) / 32768.0f; break;
          case AV_SAMPLE_FMT_S32P: reinterpret_cast<int32_t*>(a.frame->data[k])[i] = int32_t(v) * 65536; break;
          default: return false;
        }
      }
    a.frame->pts = a.next_pts;
    a.next_pts += frames;
    at += size_t(take) * size_t(ch);
    if (avcodec_send_frame(c, a.frame) < 0) return false;
    if (!drain_packets(a)) return false;
  }
  a.fifo.erase(a.fifo.begin(), a.fifo.begin() + std::ptrdiff_t(at));
  if (flush) {
    // A null frame makes the encoder give up what it holds back. It takes no more input
    // afterwards, so only AVI_acompress_close flushes.
    avcodec_send_frame(c, nullptr);
    if (!drain_packets(a)) return false;
  }
  return true;
}

// After a failed write the remaining packets are freed unwritten, though their sizes still count
// in the total.
bool write_pending(out_file& f, int* bytes) {
  audio_side& a = f.a;
  int n = 0;
  bool ok = true;
  for (AVPacket*& p : a.out) {
    // Read before the write, which empties the packet.
    n += p->size;
    if (ok) ok = write_packet(f, p, a.stream, a.enc->time_base);
    av_packet_free(&p);
  }
  a.out.clear();
  if (bytes) *bytes = n;
  return ok;
}

}  // namespace

// A frame is one sample for each channel, so 100 stereo frames read 200 values. The packets wait
// in the queue for AVI_acompress_out_write.
SInt32 AVI_acompress_compress(SInt32 s, const int16_t* samples, SInt32 frames, SInt32) {
  out_file* f = slot(s);
  if (!f || !f->a.enc || frames < 0 || (frames > 0 && !samples)) return 0;
  audio_side& a = f->a;
  a.fifo.insert(a.fifo.end(), samples, samples + size_t(frames) * size_t(a.channels));
  return encode_fifo(a, false);
}

SInt32 AVI_acompress_out_write(SInt32 s) {
  out_file* f = slot(s);
  if (!f || !f->a.enc) return 0;
  return write_pending(*f, &f->a.last_write);
}

SInt32 AVI_acompress_out_write_size(SInt32 s) {
  out_file* f = slot(s);
  return f ? f->a.last_write : 0;
}

// Encodes what is left in the fifo and writes it before freeing the encoder, so it must run while
// the file is still open.
SInt32 AVI_acompress_close(SInt32 s) {
  out_file* f = slot(s);
  if (!f) return 0;
  bool ok = true;
  if (f->a.enc && f->fmt) ok = encode_fifo(f->a, true) && write_pending(*f, nullptr);
  free_audio(f->a);
  return ok;
}

// The answer is the bytes per second of the latest sound setup, not a ratio.
float AVI_acompress_compression_ratio(SInt32) { return g_last_audio_rate; }

// The order matters: the remaining sound goes in before the trailer, and the trailer needs both
// the header and the open file. The slot ends up empty even when a step fails.
SInt32 AVI_media_out_finish(SInt32 s) {
  out_file* f = slot(s);
  if (!f) return 0;
  bool ok = true;
  if (f->fmt) {
    if (f->a.enc) AVI_acompress_close(s);
    ok = write_header(*f) && av_write_trailer(f->fmt) >= 0;
    // avformat_free_context does not close a file opened with avio_open, so that happens here
    // first.
    if (f->fmt->pb && avio_closep(&f->fmt->pb) < 0) ok = false;
    avformat_free_context(f->fmt);
  }
  free_video(f->v);
  free_audio(f->a);
  *f = out_file{};
  return ok;
}
