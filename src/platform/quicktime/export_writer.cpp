// The export components' writer: the codec library's encoders and muxers, and
// for QDesign Music sound an AIFF-C file of its own making.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>
#include <unistd.h>

#include "platform/bytes.h"
#include "platform/quicktime/export_internal.h"
#include "platform/quicktime/movie_codecs.h"
#include "platform/quicktime/sound_qdmc.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/sound.h"

namespace {

// Library failures the caller can act on: no encoder (a missing component), a file
// that cannot be written, anything else.
OSErr io_error(int) { return ioErr; }

// Keeps the temporary file in the destination's own folder, so the rename in finish() stays on one
// file system. Folder "a" and leaf "b.mov" give "a/.b.mov.export"; with no folder the name is just
// ".b.mov.export".
std::string hidden_name(const std::string& path) {
  const std::string folder = fspath_folder(path);
  return (folder.empty() ? "" : folder + "/") + "." + fspath_leaf(path) + ".export";
}

// An AIFF-C file of QDesign Music packets: the codec library's muxer keeps no
// decoder configuration for this codec, which its decoder needs ('wave').
struct qdmc_aifc {
  FILE* f = nullptr;
  std::unique_ptr<qdmc_encoder> enc;
  uint32_t packets = 0;
  long frames_at = 0, ssnd_at = 0;

  // Covers an export that stops before close(), which sets f to null itself, so the file is never
  // closed twice.
  ~qdmc_aifc() {
    if (f) fclose(f);
  }

  // Builds a type, a big-endian size and the body, with a zero byte after an odd body. The size
  // field leaves that byte out: a 5-byte body makes a 14-byte chunk whose size says 5.
  static std::vector<uint8_t> chunk(const char* type, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> c(8 + body.size() + (body.size() & 1), 0);
    std::memcpy(c.data(), type, 4);
    bytes_put_u32be(c.data() + 4, uint32_t(body.size()));
    std::memcpy(c.data() + 8, body.data(), body.size());
    return c;
  }

  // Writes all that precedes the sound. The FORM size, the frame count and the SSND size are left
  // zero here because they are known only at the end; close() goes back and fills them in.
  OSErr open(const std::string& path, const qdmc_config& cfg) {
    enc = std::make_unique<qdmc_encoder>(cfg);
    if (!(f = fopen(path.c_str(), "wb"))) return ioErr;
    std::vector<uint8_t> fver(4), comm(24, 0);
    bytes_put_u32be(fver.data(), 0xA2805140);
    bytes_put_u16be(comm.data(), uint16_t(cfg.channels));
    bytes_put_u16be(comm.data() + 6, 16);
    const double hz = cfg.rate_hz;
    extended80 x{};
    dtox80(&hz, &x);
    std::memcpy(comm.data() + 8, x.bytes, 10);
    std::memcpy(comm.data() + 18, "QDMC", 4);  // an empty name, padded
    const std::vector<uint8_t> wave = qdmc_settings_atoms(cfg);
    std::vector<uint8_t> head = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'I', 'F', 'C'};
    for (const auto& c : {chunk("FVER", fver), chunk("COMM", comm), chunk("wave", wave)})
      head.insert(head.end(), c.begin(), c.end());
    // Where COMM keeps its frame count: 12 bytes of FORM header, 12 of the whole FVER chunk, 8 of
    // COMM's own header and 2 for the channels, so 34. Putting another chunk before COMM, or
    // resizing FVER, moves it.
    frames_at = 12 + 12 + 8 + 2;
    ssnd_at = long(head.size());
    // Type, size, then the offset and block size fields, both zero. The packets follow directly,
    // so nothing else may be written to the file between here and close().
    const uint8_t ssnd[16] = {'S', 'S', 'N', 'D'};
    head.insert(head.end(), ssnd, ssnd + 16);
    return fwrite(head.data(), 1, head.size(), f) == head.size() ? noErr : ioErr;
  }

  OSErr write(const std::vector<uint8_t>& made) {
    // Counts by division, so `made` has to hold whole packets. An empty vector is fine: it adds no
    // packets, writes nothing and counts as success.
    packets += uint32_t(made.size() / enc->config().packet_bytes);
    return fwrite(made.data(), 1, made.size(), f) == made.size() ? noErr : ioErr;
  }

  // The sizes and the count of packets (the sample frames an AIFF-C file of this
  // codec counts), then the file is closed.
  OSErr close() {
    std::vector<uint8_t> made;
    enc->finish(&made);
    OSErr err = write(made);
    // Taken after the encoder's last packets are written and before any seek, since both sizes
    // below are worked out from it.
    const long end = ftell(f);
    uint8_t b[4];
    auto put = [&](long at, uint32_t v) {
      bytes_put_u32be(b, v);
      // The first failure sticks: later calls skip their seek and write, yet the file is still
      // closed below.
      if (!err && (fseek(f, at, SEEK_SET) != 0 || fwrite(b, 1, 4, f) != 4)) err = ioErr;
    };
    put(4, uint32_t(end - 8));
    put(frames_at, packets);
    // The size counts all that follows the chunk's 8-byte header, so the offset and block size
    // fields are part of it.
    put(ssnd_at + 4, uint32_t(end - ssnd_at - 8));
    if (fclose(f) != 0 && !err) err = ioErr;
    f = nullptr;
    return err;
  }
};

}  // namespace

// Which members are set tells the kind of output: `still_file` without `fmt` for a single picture,
// `qdmc` alone for QDesign sound, and `fmt` with `venc`, `aenc` or both for a muxed file.
struct export_writer::impl {
  std::string path, temp;
  bool still = false;
  FILE* still_file = nullptr;
  AVFormatContext* fmt = nullptr;
  AVCodecContext* venc = nullptr;
  AVCodecContext* aenc = nullptr;
  AVStream* vst = nullptr;
  AVStream* ast = nullptr;
  codec_picture_converter pictures;
  SwrContext* swr = nullptr;
  // The input rate and channels `swr` was built for; audio() compares them with each call's to see
  // whether it must build another.
  int swr_rate = 0, swr_channels = 0;
  AVAudioFifo* fifo = nullptr;
  AVFrame* vframe = nullptr;
  AVFrame* aframe = nullptr;
  AVPacket* pkt = nullptr;
  // The next timestamps: vpts counts frames and apts counts samples, each in its encoder's time
  // base.
  int64_t vpts = 0, apts = 0;
  bool header = false;
  std::unique_ptr<qdmc_aifc> qdmc;
  // The sound the resampler makes: the encoder's, or the platform compressor's.
  AVChannelLayout out_layout{};
  int out_rate = 0;
  AVSampleFormat out_fmt = AV_SAMPLE_FMT_NONE;

  ~impl() { close(); }

  // Can be called at any stage and more than once, as each pointer is null after it is freed.
  // `path` and `temp` are left alone: finish() renames and abort() deletes after this has run.
  void close() {
    if (still_file) fclose(still_file);
    still_file = nullptr;
    if (fmt) {
      // Freeing the format context doesn't close a file opened with avio_open, so that has to come
      // first.
      if (fmt->pb) avio_closep(&fmt->pb);
      avformat_free_context(fmt);
      fmt = nullptr;
    }
    avcodec_free_context(&venc);
    avcodec_free_context(&aenc);
    pictures.reset();
    swr_free(&swr);
    if (fifo) av_audio_fifo_free(fifo);
    fifo = nullptr;
    av_frame_free(&vframe);
    av_frame_free(&aframe);
    av_packet_free(&pkt);
    qdmc.reset();
    av_channel_layout_uninit(&out_layout);
  }

  OSErr write_packets(AVCodecContext* enc, AVStream* st) {
    for (;;) {
      int r = avcodec_receive_packet(enc, pkt);
      // Neither is a failure: the encoder wants more input, or it has been flushed and has given
      // its last packet.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return noErr;
      if (r < 0) return io_error(r);
      if (still) {
        const bool ok = fwrite(pkt->data, 1, size_t(pkt->size), still_file) == size_t(pkt->size);
        av_packet_unref(pkt);
        if (!ok) return ioErr;
        continue;
      }
      // The muxer may pick another time base when the header is written, so the stream's is read
      // here for each packet. At 25 frames a second, pts 3 becomes 1536 in a stream that counts
      // 1/12800 s.
      av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
      pkt->stream_index = st->index;
      // This takes over the packet's data and leaves `pkt` blank for the next round, which is why
      // only the still branch unrefs it.
      r = av_interleaved_write_frame(fmt, pkt);
      if (r < 0) return io_error(r);
    }
  }

  // A null frame starts the flush. Each call takes out all the packets that are ready, so the
  // encoder has room for the next frame and a send is not refused for a full queue.
  OSErr encode(AVCodecContext* enc, AVStream* st, AVFrame* f) {
    int r = avcodec_send_frame(enc, f);
    if (r < 0 && r != AVERROR_EOF) return io_error(r);
    return write_packets(enc, st);
  }

  OSErr open_video(const export_video_format& v) {
    const AVCodec* c = avcodec_find_encoder_by_name(v.encoder);
    if (!c) return cantFindHandler;
    venc = avcodec_alloc_context3(c);
    venc->width = v.width;
    venc->height = v.height;
    venc->pix_fmt = AVPixelFormat(v.pix_fmt);
    // The time base is the frame rate turned over, so one tick is one frame: 30000/1001 frames a
    // second gives 1001/30000. A rate that isn't set becomes 25.
    venc->time_base = AVRational{v.fps_den > 0 ? v.fps_den : 1, v.fps_num > 0 ? v.fps_num : 25};
    venc->framerate = AVRational{venc->time_base.den, venc->time_base.num};
    if (v.bit_rate > 0) venc->bit_rate = v.bit_rate;
    if (v.max_rate > 0) {
      venc->rc_max_rate = v.max_rate;
      // The buffer holds one second at the peak rate up to a cap, which also keeps the value
      // within an int: 1,000,000 stays as it is, 6,000,000 becomes 1,835,008.
      venc->rc_buffer_size = int(std::min<int64_t>(v.max_rate, 1835008));
    }
    if (v.gop > 0) venc->gop_size = v.gop;
    venc->max_b_frames = v.max_b_frames;
    if (v.sar_num > 0 && v.sar_den > 0) venc->sample_aspect_ratio = AVRational{v.sar_num, v.sar_den};
    if (v.compression_level >= 0) venc->compression_level = v.compression_level;
    // Must be set before the encoder is opened, because that is when it decides whether its
    // headers go into extradata or into the packets.
    if (fmt && (fmt->oformat->flags & AVFMT_GLOBALHEADER)) venc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(venc, c, nullptr) < 0) return cantFindHandler;
    vframe = av_frame_alloc();
    vframe->format = venc->pix_fmt;
    vframe->width = v.width;
    vframe->height = v.height;
    if (av_frame_get_buffer(vframe, 0) < 0) return memFullErr;
    if (fmt) {
      vst = avformat_new_stream(fmt, nullptr);
      vst->time_base = venc->time_base;
      vst->avg_frame_rate = venc->framerate;
      vst->sample_aspect_ratio = venc->sample_aspect_ratio;
      // Copied only after the encoder is open, so that the stream also gets the extradata made on
      // opening.
      avcodec_parameters_from_context(vst->codecpar, venc);
    }
    return noErr;
  }

  // Needs `fmt`, so open() calls it only on the muxer path. The out_ fields it sets are what
  // audio() later builds the resampler from.
  OSErr open_audio(const export_audio_format& a) {
    av_channel_layout_default(&out_layout, a.channels);
    out_rate = a.rate;
    out_fmt = AVSampleFormat(a.sample_fmt);
    const AVCodec* c = avcodec_find_encoder_by_name(a.encoder);
    if (!c) return cantFindHandler;
    aenc = avcodec_alloc_context3(c);
    aenc->sample_rate = a.rate;
    aenc->sample_fmt = AVSampleFormat(a.sample_fmt);
    av_channel_layout_default(&aenc->ch_layout, a.channels);
    aenc->time_base = AVRational{1, a.rate};
    if (a.bit_rate > 0) aenc->bit_rate = a.bit_rate;
    if (a.compression_level >= 0) aenc->compression_level = a.compression_level;
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER) aenc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(aenc, c, nullptr) < 0) return cantFindHandler;
    ast = avformat_new_stream(fmt, nullptr);
    ast->time_base = aenc->time_base;
    avcodec_parameters_from_context(ast->codecpar, aenc);
    // Starts with room for one second; writing more makes it grow.
    fifo = av_audio_fifo_alloc(aenc->sample_fmt, a.channels, a.rate);
    aframe = av_frame_alloc();
    return fifo && aframe ? noErr : memFullErr;
  }

  OSErr own_audio(const int16_t* s, int frames) {
    std::vector<uint8_t> made;
    qdmc->enc->encode(s, size_t(frames), &made);
    return qdmc->write(made);
  }

  // What the resampler still holds.
  void flush_resampler(const std::function<void(uint8_t**, int)>& take) {
    if (!swr) return;
    uint8_t** out = nullptr;
    const int out_max = swr_get_out_samples(swr, 0) + 64;
    if (av_samples_alloc_array_and_samples(&out, nullptr, out_layout.nb_channels, out_max, out_fmt, 0) < 0) return;
    // Null input makes the resampler give up its delayed samples. `take` must use or copy them
    // before it returns, as the buffers are freed right after.
    const int n = swr_convert(swr, out, out_max, nullptr, 0);
    if (n > 0) take(out, n);
    av_freep(&out[0]);
    av_freep(&out);
  }

  // How many samples drain_fifo() hands over at a time. Encoders that accept any length, or name
  // none, get 1152.
  int audio_frame_size() const {
    return (aenc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || aenc->frame_size <= 0
               ? 1152
               : aenc->frame_size;
  }

  // With `all` false a remainder waits for more sound. At a frame size of 1024, 2500 samples make
  // two frames and leave 452; with `all` true those go too, as 452 samples or padded to 1024.
  OSErr drain_fifo(bool all) {
    const int n = audio_frame_size();
    while (av_audio_fifo_size(fifo) >= n || (all && av_audio_fifo_size(fifo) > 0)) {
      const int caps = aenc->codec->capabilities;
      const bool fixed = !(caps & (AV_CODEC_CAP_VARIABLE_FRAME_SIZE | AV_CODEC_CAP_SMALL_LAST_FRAME));
      const int take = std::min(n, av_audio_fifo_size(fifo));
      // The encoder may still hold the last frame's buffer, so each round lets go of it and takes
      // a new one instead of writing over it.
      av_frame_unref(aframe);
      aframe->format = aenc->sample_fmt;
      aframe->sample_rate = aenc->sample_rate;
      av_channel_layout_copy(&aframe->ch_layout, &aenc->ch_layout);
      // A fixed-size encoder takes its last frame padded with silence; one that
      // takes a short last frame is given it short, so that the padding it tells
      // the muxer (an MP3's gapless information) ends the sound where it ends.
      aframe->nb_samples = fixed ? n : take;
      if (av_frame_get_buffer(aframe, 0) < 0) return memFullErr;
      av_samples_set_silence(aframe->data, 0, aframe->nb_samples, aenc->ch_layout.nb_channels,
                             aenc->sample_fmt);
      av_audio_fifo_read(fifo, reinterpret_cast<void**>(aframe->data), take);
      aframe->pts = apts;
      // Moves on by the real samples only, not by the padding.
      apts += take;
      if (OSErr e = encode(aenc, ast, aframe)) return e;
    }
    return noErr;
  }
};

export_writer::export_writer() : p_(std::make_unique<impl>()) {}
// After a successful finish() `temp` is empty, so this deletes nothing; otherwise it removes the
// unfinished file.
export_writer::~export_writer() { abort(); }

bool export_writer::has_video() const { return p_->venc != nullptr; }
bool export_writer::has_audio() const { return p_->aenc != nullptr || p_->qdmc != nullptr; }

// On an error the writer stays partly open; abort() or the destructor then frees it and deletes
// the temporary file.
OSErr export_writer::open(const std::string& path, const char* muxer, const export_video_format* video,
                          const export_audio_format* audio) {
  impl& p = *p_;
  p.close();
  p.path = path;
  p.temp = hidden_name(path);
  p.pkt = av_packet_alloc();
  p.still = muxer == nullptr;
  // Clears away what an earlier, interrupted export may have left under the same hidden name.
  unlink(p.temp.c_str());
  if (p.still) {
    if (!video) return paramErr;
    if (OSErr e = p.open_video(*video)) return e;
    p.still_file = fopen(p.temp.c_str(), "wb");
    return p.still_file ? noErr : ioErr;
  }
  if (audio && audio->own_codec == FOUR_CC("QDMC")) {
    const qdmc_config cfg = qdmc_config_for(audio->channels, uint32_t(audio->rate), uint32_t(audio->bit_rate));
    // This sound can only be the sole content of an AIFF file, since qdmc_aifc writes the whole
    // file and no muxer is involved.
    if (video || std::string(muxer) != "aiff" || !qdmc_config_usable(cfg)) return cantFindHandler;
    av_channel_layout_default(&p.out_layout, audio->channels);
    p.out_rate = audio->rate;
    p.out_fmt = AV_SAMPLE_FMT_S16;
    p.qdmc = std::make_unique<qdmc_aifc>();
    return p.qdmc->open(p.temp, cfg);
  }
  if (avformat_alloc_output_context2(&p.fmt, nullptr, muxer, p.temp.c_str()) < 0 || !p.fmt)
    return cantFindHandler;
  if (video)
    if (OSErr e = p.open_video(*video)) return e;
  if (audio)
    if (OSErr e = p.open_audio(*audio)) return e;
  if (avio_open(&p.fmt->pb, p.temp.c_str(), AVIO_FLAG_WRITE) < 0) return ioErr;
  // The streams and the open file have to exist by now: the header describes the streams and is
  // written straight away.
  if (avformat_write_header(p.fmt, nullptr) < 0) return paramErr;
  p.header = true;
  return noErr;
}

OSErr export_writer::video(const uint8_t* pixels, int width, int height, int row_bytes, int depth) {
  impl& p = *p_;
  if (!p.venc || !pixels || width <= 0 || height <= 0) return paramErr;
  if (depth != 32 && depth != 16) return paramErr;
  // If the encoder still refers to the last picture, this gives the frame a buffer of its own, so
  // converting the new pixels can't alter a picture not yet coded.
  if (av_frame_make_writable(p.vframe) < 0) return memFullErr;
  if (!p.pictures.convert(pixels, row_bytes, depth == 32 ? AV_PIX_FMT_ARGB : AV_PIX_FMT_RGB555BE, width, height,
                          p.vframe))
    return paramErr;
  p.vframe->pts = p.vpts++;
  return p.encode(p.venc, p.vst, p.vframe);
}

OSErr export_writer::audio(const int16_t* samples, int frames, int channels, int rate) {
  impl& p = *p_;
  if ((!p.aenc && !p.qdmc) || frames < 0 || channels < 1 || rate < 1) return paramErr;
  if (frames == 0) return noErr;
  if (!p.swr || p.swr_rate != rate || p.swr_channels != channels) {
    swr_free(&p.swr);
    AVChannelLayout in{};
    av_channel_layout_default(&in, channels);
    if (swr_alloc_set_opts2(&p.swr, &p.out_layout, p.out_fmt, p.out_rate, &in, AV_SAMPLE_FMT_S16, rate, 0,
                            nullptr) < 0 ||
        swr_init(p.swr) < 0)
      return paramErr;
    p.swr_rate = rate;
    p.swr_channels = channels;
  }
  // An upper bound that includes samples held from earlier calls. The real count is `n`, which may
  // be 0 while the resampler is still filling.
  const int out_max = swr_get_out_samples(p.swr, frames);
  uint8_t** out = nullptr;
  if (av_samples_alloc_array_and_samples(&out, nullptr, p.out_layout.nb_channels, out_max, p.out_fmt, 0) < 0)
    return memFullErr;
  const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(samples)};
  const int n = swr_convert(p.swr, out, out_max, in, frames);
  OSErr err = noErr;
  if (n < 0)
    err = paramErr;
  else if (n > 0 && p.qdmc)
    err = p.own_audio(reinterpret_cast<const int16_t*>(out[0]), n);
  else if (n > 0 && av_audio_fifo_write(p.fifo, reinterpret_cast<void**>(out), n) < n)
    err = memFullErr;
  av_freep(&out[0]);
  av_freep(&out);
  // Reads as (err || qdmc) ? err : drain. QDesign sound has already gone to its file and has no
  // fifo to drain.
  return err || p.qdmc ? err : p.drain_fifo(false);
}

// The order matters: resampler, fifo, encoders, trailer, file. Each stage can still release data
// into the next, and the trailer may only follow the last packet.
OSErr export_writer::finish() {
  impl& p = *p_;
  OSErr err = noErr;
  if (p.qdmc) {
    p.flush_resampler([&](uint8_t** out, int n) { err = p.own_audio(reinterpret_cast<const int16_t*>(out[0]), n); });
    if (!err) err = p.qdmc->close();
  }
  if (p.aenc) {
    // What the resampler still holds, then the encoder's delay.
    p.flush_resampler([&](uint8_t** out, int n) { av_audio_fifo_write(p.fifo, reinterpret_cast<void**>(out), n); });
    err = p.drain_fifo(true);
    if (!err) err = p.encode(p.aenc, p.ast, nullptr);
  }
  if (!err && p.venc) err = p.encode(p.venc, p.vst, nullptr);
  if (!err && p.still && p.vpts == 0) err = paramErr;  // a still with no picture
  if (!err && p.fmt && av_write_trailer(p.fmt) < 0) err = ioErr;
  // Closing writes out what is still buffered, so a full disk may show only here. close() ignores
  // that result, hence the explicit close while the export can still fail.
  if (!err && p.fmt && p.fmt->pb && avio_closep(&p.fmt->pb) < 0) err = ioErr;
  if (!err && p.still_file) {
    if (fclose(p.still_file) != 0) err = ioErr;
    // Cleared even when fclose fails, because the stream is gone either way and close() must not
    // close it again.
    p.still_file = nullptr;
  }
  if (err) {
    abort();
    return err;
  }
  p.close();
  // Done with everything closed, and it replaces a file already at `path` in one step; until then
  // that file is untouched.
  if (rename(p.temp.c_str(), p.path.c_str()) != 0) {
    unlink(p.temp.c_str());
    return ioErr;
  }
  // With no name left, a later abort() or the destructor has nothing to delete.
  p.temp.clear();
  return noErr;
}

// Closes before deleting, and does no harm when nothing is open or when called twice.
void export_writer::abort() {
  impl& p = *p_;
  p.close();
  if (!p.temp.empty()) unlink(p.temp.c_str());
  p.temp.clear();
}
