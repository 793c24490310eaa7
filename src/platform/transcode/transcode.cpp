// The AVI-to-ASF conversion over libavformat's asf muxer. Each input stream is a
// lane that yields packets in time order; the lanes are merged by time into the
// muxer. Video lanes copy their packets; the sound lane decodes, resamples and
// encodes Windows Media Audio.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/toolbox/fspath.h"
#include "platform/transcode/transcode.h"

namespace {

// Carries an error from any depth of the conversion to transcode, which returns the code and
// copies the text into the caller's work record. Throwing also unwinds the converter, which closes
// and removes what it had begun.
struct failure {
  int32_t code;
  std::string text;
};

[[noreturn]] void fail(int32_t code, std::string text) { throw failure{code, std::move(text)}; }

std::string av_text(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, buf, sizeof buf);
  return buf;
}

// One input and all that is needed to turn it into packets. It owns the packets queued in `ready`
// and the library contexts, but not `out`, which belongs to the output context.
struct lane {
  AVFormatContext* in = nullptr;
  int in_stream = -1;
  AVStream* out = nullptr;
  bool sound = false;
  bool ended = false;
  std::deque<AVPacket*> ready;  // packets in the time base of `tb`
  // Kept apart from the output stream's time base, because the muxer may change that one when it
  // writes the header; run converts from this to that.
  AVRational tb{1, 1};
  // sound only
  AVCodecContext* dec = nullptr;
  AVCodecContext* enc = nullptr;
  SwrContext* swr = nullptr;
  AVAudioFifo* fifo = nullptr;
  AVFrame* frame = nullptr;
  // The start of the next sound frame, counted in samples at the encoder's rate.
  int64_t next_pts = 0;

  // Also runs for a half-built lane when an add method throws or returns early; pointers not
  // reached by then are still null.
  ~lane() {
    for (AVPacket* p : ready) av_packet_free(&p);
    avcodec_free_context(&dec);
    avcodec_free_context(&enc);
    swr_free(&swr);
    if (fifo) av_audio_fifo_free(fifo);
    av_frame_free(&frame);
    avformat_close_input(&in);
  }
};

AVFormatContext* open_input(const std::string& path) {
  AVFormatContext* fmt = nullptr;
  if (int err = avformat_open_input(&fmt, path.c_str(), nullptr, nullptr); err < 0)
    fail(kTranscodeCannotOpen, "Cannot read '" + fspath_leaf(path) + "': " + av_text(err));
  if (int err = avformat_find_stream_info(fmt, nullptr); err < 0) {
    // A failed avformat_open_input frees its own context, but a failure here leaves it open, so it
    // has to be closed before throwing.
    avformat_close_input(&fmt);
    fail(kTranscodeCannotOpen, "Cannot read '" + fspath_leaf(path) + "': " + av_text(err));
  }
  return fmt;
}

// Drives one conversion. The calls must come in the order begin, add_video or add_sound, run,
// since the add methods create streams in the context that begin allocates and the header written
// by run fixes the set of streams. It serves a single output file.
class converter {
 public:
  converter(const std::string& out_path, transcode_progress_proc progress)
      : out_path_(out_path), progress_(progress) {}
  ~converter() {
    lanes_.clear();
    if (out_) {
      if (out_->pb) avio_closep(&out_->pb);
      avformat_free_context(out_);
    }
    av_packet_free(&pkt_);
    // A file that was opened but not completed is deleted, whether an error or a cancel ended the
    // run. If the file could not be opened, created_ is still false and whatever stands at that
    // path is left alone.
    if (created_ && !written_) ::unlink(out_path_.c_str());
  }

  void begin() {
    if (int err = avformat_alloc_output_context2(&out_, nullptr, "asf", out_path_.c_str()); err < 0 || !out_)
      fail(kTranscodeWrite, "The Windows Media writer is not available: " + av_text(err));
    // Times stay as the source has them: a copied picture with reordered frames
    // decodes from before its first presentation time, which the file's preroll
    // holds. Moved on to make every decoding time positive, the pictures would
    // show that reordering delay late and the file would say it lasts that longer.
    out_->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
    pkt_ = av_packet_alloc();
  }

  void add_video(const std::string& path) {
    auto l = std::make_unique<lane>();
    l->in = open_input(path);
    l->in_stream = av_find_best_stream(l->in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // The lane is dropped here and its destructor closes the input. With no other lane added,
    // transcode then reports that there is no media.
    if (l->in_stream < 0) return;  // no picture: nothing to carry
    AVStream* src = l->in->streams[l->in_stream];
    // Only a definite yes is accepted: the query answers 0 for a codec the container cannot hold
    // and a negative value when it does not know.
    if (avformat_query_codec(out_->oformat, src->codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 1)
      fail(kTranscodeCannotCarry, std::string("The video of '") + fspath_leaf(path) + "' (" +
                                      avcodec_get_name(src->codecpar->codec_id) +
                                      ") cannot be carried in a Windows Media file.");
    l->out = avformat_new_stream(out_, nullptr);
    if (!l->out || avcodec_parameters_copy(l->out->codecpar, src->codecpar) < 0)
      fail(kTranscodeWrite, "Out of memory.");
    l->out->codecpar->codec_tag = 0;  // the container's own tag for the codec
    l->out->time_base = src->time_base;
    l->out->avg_frame_rate = src->avg_frame_rate;
    l->out->r_frame_rate = src->r_frame_rate;
    l->tb = src->time_base;
    note_duration(l->in);
    lanes_.push_back(std::move(l));
  }

  void add_sound(const std::string& path, int32_t asked_rate, int32_t* used_rate) {
    auto l = std::make_unique<lane>();
    l->sound = true;
    l->in = open_input(path);
    l->in_stream = av_find_best_stream(l->in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (l->in_stream < 0) fail(kTranscodeNoMedia, "'" + fspath_leaf(path) + "' holds no sound.");
    const AVCodecParameters* par = l->in->streams[l->in_stream]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    l->dec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
    if (!l->dec || avcodec_parameters_to_context(l->dec, par) < 0 || avcodec_open2(l->dec, decoder, nullptr) < 0)
      fail(kTranscodeCannotOpen, "The sound of '" + fspath_leaf(path) + "' cannot be decoded.");
    // A source may give just a channel count, or none. The default layout for that count is put in
    // its place, with zero taken as one channel, so the resampler has a definite layout to start
    // from.
    if (l->dec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || l->dec->ch_layout.nb_channels == 0) {
      const int n = std::max(1, l->dec->ch_layout.nb_channels);
      av_channel_layout_uninit(&l->dec->ch_layout);
      av_channel_layout_default(&l->dec->ch_layout, n);
    }
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    if (!encoder) encoder = avcodec_find_encoder(AV_CODEC_ID_WMAV1);
    if (!encoder) fail(kTranscodeEncoder, "No Windows Media Audio encoder is available.");
    l->enc = avcodec_alloc_context3(encoder);
    // Sound is reduced to at most two channels and 48000 Hz; the resampler set up below does the
    // mixing and rate change. A six-channel source at 96000 Hz is encoded as stereo at 48000 Hz.
    const int channels = std::min(2, l->dec->ch_layout.nb_channels);
    av_channel_layout_default(&l->enc->ch_layout, channels);
    l->enc->sample_rate = std::min(48000, l->dec->sample_rate);
    l->enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    // An asked rate of 0 or less selects the default, 128000 for stereo and 64000 for mono. The
    // minimum is applied afterwards, so it raises a low request too.
    int32_t rate = asked_rate > 0 ? asked_rate : (channels == 2 ? 128000 : 64000);
    rate = std::max(rate, kTranscodeMinAudioBitRate);
    l->enc->bit_rate = rate;
    l->enc->time_base = AVRational{1, l->enc->sample_rate};
    // Must be set before the encoder is opened, as it decides where the encoder puts its setup
    // data.
    if (out_->oformat->flags & AVFMT_GLOBALHEADER) l->enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int err = avcodec_open2(l->enc, encoder, nullptr); err < 0)
      fail(kTranscodeEncoder, "The Windows Media Audio encoder refused " + std::to_string(rate / 1000) +
                                  " kbit/s at " + std::to_string(l->enc->sample_rate) + " Hz: " + av_text(err));
    // Reported only once the encoder has accepted the rate, so a refused one leaves the caller's
    // value at 0.
    if (used_rate) *used_rate = rate;
    if (swr_alloc_set_opts2(&l->swr, &l->enc->ch_layout, l->enc->sample_fmt, l->enc->sample_rate,
                            &l->dec->ch_layout, l->dec->sample_fmt, l->dec->sample_rate, 0, nullptr) < 0 ||
        swr_init(l->swr) < 0)
      fail(kTranscodeEncoder, "The sound cannot be resampled for the encoder.");
    // The one-sample size is just a start, as the queue grows when more is written to it.
    l->fifo = av_audio_fifo_alloc(l->enc->sample_fmt, channels, 1);
    l->frame = av_frame_alloc();
    l->out = avformat_new_stream(out_, nullptr);
    if (!l->fifo || !l->frame || !l->out || avcodec_parameters_from_context(l->out->codecpar, l->enc) < 0)
      fail(kTranscodeWrite, "Out of memory.");
    l->out->time_base = l->enc->time_base;
    l->tb = l->enc->time_base;
    note_duration(l->in);
    lanes_.push_back(std::move(l));
  }

  bool empty() const { return lanes_.empty(); }

  void run() {
    if (!(out_->oformat->flags & AVFMT_NOFILE))
      if (int err = avio_open(&out_->pb, out_path_.c_str(), AVIO_FLAG_WRITE); err < 0)
        fail(kTranscodeWrite, "Cannot create '" + fspath_leaf(out_path_) + "': " + av_text(err));
    // Set only after the open succeeded; from here on the destructor removes the file unless run
    // reaches its end.
    created_ = true;
    if (int err = avformat_write_header(out_, nullptr); err < 0)
      fail(kTranscodeWrite, "Cannot start the Windows Media file: " + av_text(err));
    report(0);
    for (;;) {
      lane* next = nullptr;
      for (auto& l : lanes_) {
        // Each lane is topped up to at least one packet before the choice, since the earliest
        // packet is known only when every unfinished lane shows its next one. A lane that has
        // ended and has nothing queued drops out.
        if (!fill(*l)) continue;
        const AVPacket* p = l->ready.front();
        // Compares decoding times across different time bases. The strict comparison lets the lane
        // added first win a tie, so at equal times video goes ahead of sound.
        if (!next || av_compare_ts(p->dts, l->tb, next->ready.front()->dts, next->tb) < 0) next = l.get();
      }
      if (!next) break;
      AVPacket* p = next->ready.front();
      next->ready.pop_front();
      // Taken before the rescale below changes the packet's times in place. It is in microseconds,
      // the unit of the input durations that report divides by.
      const int64_t at = av_rescale_q(p->dts, next->tb, AV_TIME_BASE_Q);
      av_packet_rescale_ts(p, next->tb, next->out->time_base);
      p->stream_index = next->out->index;
      // The muxer takes over the packet's data even when it fails, so the free that follows only
      // releases the empty packet. It comes before the error test so that a throw does not leak
      // it.
      const int err = av_interleaved_write_frame(out_, p);
      av_packet_free(&p);
      if (err < 0) fail(kTranscodeWrite, "Cannot write the Windows Media file: " + av_text(err));
      report(at);
    }
    if (int err = av_write_trailer(out_); err < 0)
      fail(kTranscodeWrite, "Cannot finish the Windows Media file: " + av_text(err));
    // Closing flushes buffered output, so a write error can first show up here and must count as a
    // failure.
    if (int err = avio_closep(&out_->pb); err < 0)
      fail(kTranscodeWrite, "Cannot close the Windows Media file: " + av_text(err));
    report(duration_);
    // Comes after the last report, so a cancel given there still removes the file.
    written_ = true;
  }

 private:
  // Progress is measured against the longest input; an unknown duration is not positive and is
  // passed over.
  void note_duration(const AVFormatContext* in) {
    if (in->duration > 0) duration_ = std::max(duration_, in->duration);
  }

  void report(int64_t at) {
    if (!progress_) return;
    const int32_t total = 1000;
    const int32_t done = duration_ > 0 ? int32_t(std::clamp<int64_t>(at * 1000 / duration_, 0, 1000)) : 0;
    // Limits the callback to steps of 50 in 1000, apart from the start and the end. At 2.5 s of 10
    // s `done` is 250, and the next call comes at 300. With no known duration `done` stays 0, and
    // only calls with a time of 0 get through.
    if (done < last_done_ + 50 && done != 1000 && at != 0) return;
    last_done_ = done;
    // The callback is the one place where a cancel is noticed, so it takes effect at the next
    // progress step rather than at once.
    uint8_t cancel = 0;
    progress_(total, done, &cancel);
    if (cancel) fail(kTranscodeCancelled, "The conversion was cancelled.");
  }

  // Makes sure the lane has a packet ready; false when it has ended.
  bool fill(lane& l) {
    // Sound may need several input packets before the encoder gives one back, so reading goes on
    // until something is queued or the input ends. pkt_ is shared by all lanes and is emptied on
    // each path before it is read into again.
    while (l.ready.empty() && !l.ended) {
      const int err = av_read_frame(l.in, pkt_);
      if (err == AVERROR_EOF) {
        // Draining can still queue packets, so a lane marked ended may answer true until they have
        // been taken.
        if (l.sound) drain(l);
        l.ended = true;
        break;
      }
      if (err < 0) fail(kTranscodeCannotOpen, "Cannot read an input: " + av_text(err));
      if (pkt_->stream_index != l.in_stream) {
        av_packet_unref(pkt_);
        continue;
      }
      if (l.sound) {
        decode(l, pkt_);
        av_packet_unref(pkt_);
        continue;
      }
      // The merge orders by decoding time and the muxer uses both, so a missing time borrows the
      // other.
      if (pkt_->dts == AV_NOPTS_VALUE) pkt_->dts = pkt_->pts;
      if (pkt_->pts == AV_NOPTS_VALUE) pkt_->pts = pkt_->dts;
      if (pkt_->dts == AV_NOPTS_VALUE) {
        av_packet_unref(pkt_);
        continue;  // a packet with no time cannot be placed
      }
      l.ready.push_back(av_packet_clone(pkt_));
      av_packet_unref(pkt_);
    }
    return !l.ready.empty();
  }

  void decode(lane& l, const AVPacket* p) {
    // A damaged packet is skipped, as a player would.
    if (avcodec_send_packet(l.dec, p) < 0) return;
    receive_decoded(l);
  }

  void receive_decoded(lane& l) {
    AVFrame* f = av_frame_alloc();
    // Takes out every frame the decoder has, until it asks for more input or reports its end. That
    // leaves it ready to accept the next packet.
    while (avcodec_receive_frame(l.dec, f) >= 0) {
      resample(l, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
      av_frame_unref(f);
    }
    av_frame_free(&f);
    encode_full_frames(l, false);
  }

  // Converts decoded samples to the encoder's format and adds them to the queue. Null data with a
  // count of 0 flushes what the resampler still holds.
  void resample(lane& l, const uint8_t** data, int samples) {
    // An upper bound that includes samples held back from earlier calls; the real count is what
    // swr_convert returns.
    const int room = swr_get_out_samples(l.swr, samples);
    if (room <= 0) return;
    uint8_t** buf = nullptr;
    if (av_samples_alloc_array_and_samples(&buf, nullptr, l.enc->ch_layout.nb_channels, room, l.enc->sample_fmt,
                                           0) < 0)
      fail(kTranscodeEncoder, "Out of memory.");
    const int got = swr_convert(l.swr, buf, room, data, samples);
    if (got > 0) av_audio_fifo_write(l.fifo, reinterpret_cast<void**>(buf), got);
    // The samples of all channels share one block starting at buf[0], so it is freed first and the
    // array of pointers after it.
    av_freep(&buf[0]);
    av_freep(&buf);
  }

  // Cuts the queue into frames of the encoder's size. With 5000 samples queued and a size of 2048,
  // two frames go out and 904 samples wait for more input; when `last` is set they go out too,
  // followed by 1144 of silence.
  void encode_full_frames(lane& l, bool last) {
    const int size = l.enc->frame_size > 0 ? l.enc->frame_size : 1024;
    while (av_audio_fifo_size(l.fifo) >= size || (last && av_audio_fifo_size(l.fifo) > 0)) {
      // Drops the previous buffer, which the encoder may still hold by its own reference, and
      // resets the fields, so they are all set again for each frame.
      av_frame_unref(l.frame);
      l.frame->nb_samples = size;
      l.frame->format = l.enc->sample_fmt;
      l.frame->sample_rate = l.enc->sample_rate;
      av_channel_layout_copy(&l.frame->ch_layout, &l.enc->ch_layout);
      if (av_frame_get_buffer(l.frame, 0) < 0) fail(kTranscodeEncoder, "Out of memory.");
      // The last frame is filled out with silence: the encoder takes whole frames.
      av_samples_set_silence(l.frame->extended_data, 0, size, l.enc->ch_layout.nb_channels, l.enc->sample_fmt);
      // Reads at most what is queued, so in a short last frame the silence behind it stays.
      av_audio_fifo_read(l.fifo, reinterpret_cast<void**>(l.frame->extended_data), size);
      // Times count samples, matching the encoder's time base: at a size of 2048 they run 0, 2048,
      // 4096.
      l.frame->pts = l.next_pts;
      l.next_pts += size;
      send_to_encoder(l, l.frame);
    }
  }

  // Sends one frame, or null to flush, then collects every packet the encoder has finished.
  // Needing more input and having reached the end are the normal ways out; one frame may yield no
  // packet or several.
  void send_to_encoder(lane& l, const AVFrame* f) {
    if (int err = avcodec_send_frame(l.enc, f); err < 0 && err != AVERROR_EOF)
      fail(kTranscodeEncoder, "The sound encoder failed: " + av_text(err));
    for (;;) {
      AVPacket* out = av_packet_alloc();
      const int err = avcodec_receive_packet(l.enc, out);
      if (err < 0) {
        av_packet_free(&out);
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
        fail(kTranscodeEncoder, "The sound encoder failed: " + av_text(err));
      }
      if (out->dts == AV_NOPTS_VALUE) out->dts = out->pts;
      l.ready.push_back(out);
    }
  }

  // Empties the stages in the order the sound passes through them: decoder, resampler, queue,
  // encoder. Each can release samples into the next, and the encoder takes no more frames after
  // its null, so that must come last.
  void drain(lane& l) {
    avcodec_send_packet(l.dec, nullptr);
    receive_decoded(l);
    resample(l, nullptr, 0);
    encode_full_frames(l, true);
    send_to_encoder(l, nullptr);
  }

  std::string out_path_;
  transcode_progress_proc progress_;
  AVFormatContext* out_ = nullptr;
  AVPacket* pkt_ = nullptr;
  std::vector<std::unique_ptr<lane>> lanes_;
  int64_t duration_ = 0;
  int32_t last_done_ = -1000;
  bool created_ = false;
  bool written_ = false;
};

void set_error(transcode_work* work, const std::string& text) {
  if (!work) return;
  // Text too long for the record is cut off, and the result is always terminated.
  std::snprintf(work->error, sizeof work->error, "%s", text.c_str());
}

}  // namespace

int32_t transcode(const FSSpec* video1, const OSType* video1_type, const FSSpec* video2, const OSType* video2_type,
                  int16_t video_count, const FSSpec* sound, const OSType* sound_type, int16_t sound_count,
                  const FSSpec* out, OSType out_type, transcode_progress_proc progress, transcode_work* work) {
  (void)video1_type;
  (void)video2_type;
  (void)sound_type;
  // Cleared before the arguments are checked, so a reused record never shows an earlier call's
  // message or rate.
  if (work) work->error[0] = 0, work->audio_bit_rate_used = 0;
  if (!out || out_type != FOUR_CC("ASF ") || video_count < 0 || video_count > 2 || sound_count < 0 ||
      sound_count > 1 || (video_count >= 1 && !video1) || (video_count == 2 && !video2) ||
      (sound_count == 1 && !sound)) {
    set_error(work, "The conversion was given files it cannot take.");
    return kTranscodeBadArguments;
  }
  const std::string out_path = fspath_of(*out);
  try {
    // Lives inside the try block, so its destructor has closed the inputs and removed an
    // unfinished file before the handler below fills in the error.
    converter c(out_path, progress);
    c.begin();
    if (video_count >= 1) c.add_video(fspath_of(*video1));
    if (video_count == 2) c.add_video(fspath_of(*video2));
    if (sound_count == 1)
      c.add_sound(fspath_of(*sound), work ? work->audio_bit_rate : 0, work ? &work->audio_bit_rate_used : nullptr);
    // Tested before run opens the output, so a request with nothing to carry creates no file.
    if (c.empty()) fail(kTranscodeNoMedia, "There is neither video nor sound to write.");
    c.run();
    return 0;
  } catch (const failure& f) {
    set_error(work, f.text);
    return f.code;
  }
}

// Each conversion builds and frees its own converter, so nothing is kept between calls that would
// need releasing here.
void transcode_shutdown() {}
