// Sound Converter over libavcodec's PCM and IMA encoders and the PureVoice,
// QDesign Music and QDesign Music 2 encoders here.
#include "platform/quicktime/sound_converter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/bytes.h"
#include "platform/quicktime/movie_codecs.h"
#include "platform/quicktime/movies.h"
#include "platform/quicktime/sound_qcelp.h"
#include "platform/quicktime/sound_qdm2.h"
#include "platform/quicktime/sound_qdmc.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/macerrors.h"

namespace {

// One row describes a compressed output format. A bytes_per_packet of 0 is what variable() tests,
// and a zero bit_rate marks a format whose rate cannot be chosen through the bit-rate settings.
struct sound_format {
  OSType type;
  const char* encoder;  // null: written here
  uint16_t samples_per_packet;
  uint16_t bytes_per_packet;  // per channel; 0: each packet has a size of its own
  int32_t bit_rate;           // per channel, of the variable-size formats
};

// PCM types have no row, so a converter with PCM output keeps a null fmt. The sizes are per
// channel: a stereo ima4 packet holds 64 frames in 2 * 34 = 68 bytes.
const sound_format k_formats[] = {
    {FOUR_CC("ima4"), "adpcm_ima_qt", 64, 34, 0},
    {FOUR_CC("ulaw"), "pcm_mulaw", 1, 1, 0},
    {FOUR_CC("alaw"), "pcm_alaw", 1, 1, 0},
    {FOUR_CC("mp4a"), "aac", 1024, 0, 64000},
    {FOUR_CC(".mp3"), "libmp3lame", 1152, 0, 64000},
    {FOUR_CC("Qclp"), nullptr, kQcelpFrameSamples, 0, 0},
    {FOUR_CC("QDM2"), nullptr, 4096, 0, 0},  // its packet follows the rate
    {FOUR_CC("QDMC"), nullptr, 2048, 0, 0},  // the frame follows the rate
};

constexpr OSType kQclp = FOUR_CC("Qclp");
// PureVoice takes 8 kHz mono sound only.
constexpr uint32_t kQclpRate = 8000u << 16;
constexpr OSType kQdm2 = FOUR_CC("QDM2");
constexpr OSType kQdmc = FOUR_CC("QDMC");

// The largest packet of a variable-size format, per channel.
constexpr int kMaxVariablePacket = 1536;

// A format's encoder is here: written here or in the codec library.
bool has_encoder(const sound_format& f) { return !f.encoder || avcodec_find_encoder_by_name(f.encoder); }

// Answers null for PCM as well as for unknown types, so callers that accept PCM must test is_pcm
// too.
const sound_format* compressed(OSType t) {
  for (const sound_format& f : k_formats)
    if (f.type == t) return &f;
  return nullptr;
}

// 16-bit samples where the encoder takes them, else planar floats.
AVSampleFormat pick_sample_format(const AVCodec* enc) {
  // A codec that lists no formats is given interleaved 16-bit samples. Otherwise the list ends at
  // AV_SAMPLE_FMT_NONE, and its first 16-bit entry wins.
  if (!enc->sample_fmts) return AV_SAMPLE_FMT_S16;
  for (const AVSampleFormat* f = enc->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
    if (*f == AV_SAMPLE_FMT_S16 || *f == AV_SAMPLE_FMT_S16P) return *f;
  return enc->sample_fmts[0];
}

bool is_pcm(OSType t) { return t == FOUR_CC("twos") || t == FOUR_CC("sowt") || t == FOUR_CC("raw "); }

}  // namespace

// The state of one conversion. PCM output uses none of the encoders; other formats use either ctx
// with frame and pkt, or exactly one of qcelp, qdm2 and qdmc. Code that touches ctx outside encode
// and receive therefore has to allow for null.
struct SoundConverterRecord {
  SoundComponentData in{}, out{};
  const sound_format* fmt = nullptr;
  AVCodecContext* ctx = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* pkt = nullptr;
  std::vector<int16_t> pending;  // interleaved frames short of a whole packet
  std::vector<uint32_t> packet_sizes;  // of the packets the last call gave
  std::unique_ptr<qcelp_encoder> qcelp;
  qcelp_rate_mode qcelp_mode = qcelp_rate_mode::full;
  std::unique_ptr<qdm2_encoder> qdm2;
  std::unique_ptr<qdmc_encoder> qdmc;
  // Counts the frames handed to the codec library, which serve as timestamps.
  int64_t next_pts = 0;
  // Set by Begin and cleared by End. ConvertBuffer refuses to run without it, and SetInfo will not
  // replace an encoder while it is set.
  bool begun = false;

  int channels() const { return out.numChannels; }
  bool variable() const { return fmt && fmt->bytes_per_packet == 0; }
  int in_frame_bytes() const { return in.numChannels * (in.sampleSize / 8); }
  // A variable-size format's packet follows the encoder (MP3 packs 576 frames below 32 kHz).
  int packet_frames() const {
    // The encoders written here come first, because their real packet length depends on the
    // stream's configuration and the table value is only nominal.
    if (qdm2) return int(qdm2->config().group_size);
    if (qdmc) return int(qdmc->config().frame);
    if (variable() && ctx && ctx->frame_size > 0) return ctx->frame_size;
    return fmt ? fmt->samples_per_packet : 1;
  }
  // For the library's variable-size formats and for PureVoice this is an allowance per packet, not
  // an exact size; for the others it is the true size. PCM counts one frame as a packet, so 16-bit
  // stereo gives 4.
  int packet_bytes() const {
    if (qdm2) return int(qdm2->config().packet_bytes);
    if (qdmc) return int(qdmc->config().packet_bytes);
    if (variable()) return kMaxVariablePacket * channels();
    return fmt ? fmt->bytes_per_packet * channels() : channels() * (out.sampleSize / 8);
  }

  // The library's free functions accept pointers to null, so a converter that never opened a
  // codec, or failed halfway through opening, can be destroyed too.
  ~SoundConverterRecord() {
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
  }
};

namespace {

// (Re)opens the converter's encoder at `bit_rate` bits per second (0: the
// encoder's own choice, for the fixed-size formats).
OSErr open_encoder(SoundConverterRecord* c, int64_t bit_rate) {
  const AVCodec* enc = avcodec_find_encoder_by_name(c->fmt->encoder);
  if (!enc) return badFormat;
  // The context is replaced, not reconfigured, because the codec reads its rate, layout and sample
  // format when it opens. Whatever the old context held is dropped.
  avcodec_free_context(&c->ctx);
  c->ctx = avcodec_alloc_context3(enc);
  if (!c->ctx) return memFullErr;
  // Sample rates are unsigned 16.16, so the shift leaves whole hertz.
  c->ctx->sample_rate = int(c->out.sampleRate >> 16);
  av_channel_layout_default(&c->ctx->ch_layout, c->out.numChannels);
  c->ctx->sample_fmt = pick_sample_format(enc);
  if (c->fmt->bit_rate && bit_rate > 0) c->ctx->bit_rate = bit_rate;
  // With this flag the codec puts its configuration in extradata instead of in the stream;
  // SoundConverterGetInfo wraps those bytes for the sound description.
  if (c->variable()) c->ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;  // the decoder's configuration
  if (avcodec_open2(c->ctx, enc, nullptr) < 0) return badFormat;
  return noErr;
}

// sound_settings_make writes this type and sound_settings_bit_rate looks for it, so both must keep
// using the same one.
constexpr OSType kBitRateAtom = FOUR_CC("brat");

}  // namespace

// Fills in the nominal geometry from the table alone; the first argument is ignored. Values that
// depend on an opened encoder are corrected afterwards by SoundConverterGetInfo.
OSErr GetCompressionInfo(int16_t, OSType format, int16_t numChannels, int16_t sampleSize, CompressionInfo* cp) {
  if (!cp || numChannels <= 0) return paramErr;
  std::memset(cp, 0, sizeof *cp);
  cp->recordSize = int32_t(sizeof *cp);
  cp->format = format;
  if (const sound_format* f = compressed(format)) {
    if (!has_encoder(*f)) return badFormat;
    cp->compressionID = f->bytes_per_packet ? fixedCompression : variableCompression;
    cp->samplesPerPacket = f->samples_per_packet;
    // A packet is counted per channel and a frame across all channels: ima4 stereo gives 34 and
    // 68. Both stay 0 for a variable-size format, except PureVoice below.
    cp->bytesPerPacket = f->bytes_per_packet;
    cp->bytesPerFrame = uint16_t(f->bytes_per_packet * numChannels);
    cp->bytesPerSample = 2;
    // Each PureVoice packet is a frame at the rate it was coded at; full rate's is the largest.
    if (format == kQclp) cp->bytesPerPacket = cp->bytesPerFrame = uint16_t(kQcelpFullPacket);
  } else if (is_pcm(format)) {
    // Each sample is its own packet: 16-bit stereo gives 2 bytes per packet and 4 per frame. The
    // compression ID stays 0 from the memset.
    cp->samplesPerPacket = 1;
    cp->bytesPerPacket = uint16_t(sampleSize / 8);
    cp->bytesPerFrame = uint16_t(numChannels * (sampleSize / 8));
    cp->bytesPerSample = uint16_t(sampleSize / 8);
  } else {
    return badFormat;
  }
  return noErr;
}

// Checks the pair of formats and builds the converter with its encoder ready. The unique_ptr owns
// the record until release, so each failure after the argument check frees it and leaves *sc null.
OSErr SoundConverterOpen(const SoundComponentData* in, const SoundComponentData* out, SoundConverter* sc) {
  if (!in || !out || !sc) return paramErr;
  *sc = nullptr;
  bool in_ok = (in->format == FOUR_CC("sowt") || in->format == FOUR_CC("twos") || in->format == FOUR_CC("raw ")) &&
               (in->sampleSize == 16 || in->sampleSize == 8);
  if (!in_ok || in->numChannels <= 0 || in->numChannels > 8) return badFormat;
  // There is no resampling or mixing here, so rate and channel count must match exactly on both
  // sides.
  if (in->numChannels != out->numChannels || in->sampleRate != out->sampleRate || !in->sampleRate) return badFormat;
  auto c = std::make_unique<SoundConverterRecord>();
  c->in = *in;
  c->out = *out;
  if (is_pcm(out->format)) {
    if (out->sampleSize != 8 && out->sampleSize != 16) return badFormat;
    // 'sowt' output is little-endian 16-bit only, while 'twos' and 'raw ' may also be 8-bit.
    if (out->format == FOUR_CC("sowt") && out->sampleSize != 16) return badFormat;
  } else {
    c->fmt = compressed(out->format);
    if (!c->fmt || !has_encoder(*c->fmt)) return badFormat;
    // PureVoice and both QDesign formats return early, before any codec context, frame or packet
    // is allocated.
    if (out->format == kQclp) {
      if (out->sampleRate != kQclpRate || out->numChannels != 1) return badFormat;
      c->qcelp = std::make_unique<qcelp_encoder>(c->qcelp_mode);
      *sc = c.release();
      return noErr;
    }
    if (out->format == kQdm2) {
      const qdm2_config q = qdm2_config_for(out->sampleRate >> 16, out->numChannels, kQdm2ChannelBitRate * uint32_t(out->numChannels));
      // The configuration is worked out in whole hertz, so a rate with a fractional part is
      // refused rather than rounded.
      if ((out->sampleRate & 0xffff) || !qdm2_config_usable(q)) return badFormat;
      c->qdm2 = std::make_unique<qdm2_encoder>(q);
      *sc = c.release();
      return noErr;
    }
    if (out->format == kQdmc) {
      const qdmc_config q = qdmc_config_for(out->numChannels, out->sampleRate >> 16, kQdmcDefaultBitRate);
      if ((out->sampleRate & 0xffff) || !qdmc_config_usable(q)) return badFormat;
      c->qdmc = std::make_unique<qdmc_encoder>(q);
      *sc = c.release();
      return noErr;
    }
    // The table's rate is per channel: mp4a in stereo opens at 2 * 64000 = 128000 bits per second.
    // Fixed-size formats pass 0.
    if (OSErr err = open_encoder(c.get(), c->fmt->bit_rate * int64_t(out->numChannels))) return err;
    c->frame = av_frame_alloc();
    c->pkt = av_packet_alloc();
    if (!c->frame || !c->pkt) return memFullErr;
  }
  *sc = c.release();
  return noErr;
}

OSErr SoundConverterClose(SoundConverter sc) {
  if (!sc) return paramErr;
  delete sc;
  return noErr;
}

// Sizes one ConvertBuffer call for about `target` input bytes. 16-bit mono to ima4 with a target
// of 1000 gives 500 frames, cut to 7 packets or 448 frames: 896 bytes in and 8 * 34 = 272 bytes
// out.
OSErr SoundConverterGetBufferSizes(SoundConverter sc, uint32_t target, uint32_t* inputFrames, uint32_t* inputBytes,
                                   uint32_t* outputBytes) {
  if (!sc) return paramErr;
  uint32_t per = uint32_t(sc->packet_frames());
  uint32_t frames = target / uint32_t(sc->in_frame_bytes()) / per * per;
  // A target smaller than one packet is raised to a whole packet, so the input size may exceed the
  // target.
  if (!frames) frames = per;
  if (inputFrames) *inputFrames = frames;
  if (inputBytes) *inputBytes = frames * uint32_t(sc->in_frame_bytes());
  // One more packet for the frames a call may carry over from the one before.
  if (outputBytes) *outputBytes = (frames / per + 1) * uint32_t(sc->packet_bytes());
  return noErr;
}

// Drops frames left over from a conversion that was not ended and makes the encoders written here
// anew with the same settings, so they carry nothing over from earlier sound.
OSErr SoundConverterBeginConversion(SoundConverter sc) {
  if (!sc) return paramErr;
  sc->begun = true;
  sc->pending.clear();
  if (sc->qcelp) sc->qcelp = std::make_unique<qcelp_encoder>(sc->qcelp_mode);
  if (sc->qdm2) sc->qdm2 = std::make_unique<qdm2_encoder>(sc->qdm2->config());
  if (sc->qdmc) sc->qdmc = std::make_unique<qdmc_encoder>(sc->qdmc->config());
  return noErr;
}

namespace {

// Interleaved 16-bit samples of the input.
void read_input(const SoundConverterRecord* sc, const uint8_t* p, uint32_t frames, std::vector<int16_t>* out) {
  size_t n = size_t(frames) * size_t(sc->in.numChannels);
  out->reserve(out->size() + n);
  for (size_t i = 0; i < n; ++i) {
    // Eight-bit sound is widened to the 16-bit range. 'raw ' is offset binary, so 128 becomes 0
    // and 200 becomes 72 * 256 = 18432; the other types are already signed.
    if (sc->in.sampleSize == 8)
      out->push_back(int16_t((sc->in.format == FOUR_CC("raw ") ? int(p[i]) - 128 : int(int8_t(p[i]))) * 256));
    else if (sc->in.format == FOUR_CC("sowt"))
      out->push_back(int16_t(bytes_get_u16le(p + i * 2)));
    else
      out->push_back(int16_t(bytes_get_u16be(p + i * 2)));
  }
}

// `n` counts samples over all channels, not frames, and the answer is in bytes. Eight-bit output
// keeps the high byte, so 18432 goes back to 72, or 200 with the 'raw ' offset.
size_t write_pcm(const SoundConverterRecord* sc, const int16_t* s, size_t n, uint8_t* out) {
  OSType f = sc->out.format;
  if (sc->out.sampleSize == 8) {
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t((s[i] >> 8) + (f == FOUR_CC("raw ") ? 128 : 0));
    return n;
  }
  for (size_t i = 0; i < n; ++i) {
    if (f == FOUR_CC("sowt"))
      bytes_put_u16le(out + i * 2, uint16_t(s[i]));
    else
      bytes_put_u16be(out + i * 2, uint16_t(s[i]));
  }
  return n * 2;
}

// Takes every packet the encoder has ready. A variable-size format counts its
// packets and keeps their sizes as they come (an encoder with a delay gives
// them later than their frames).
void receive(SoundConverterRecord* sc, uint8_t* out, uint32_t* packets, uint32_t* bytes) {
  // Any nonzero answer ends the loop, which covers both an encoder that needs more input and one
  // that is fully drained.
  while (avcodec_receive_packet(sc->ctx, sc->pkt) == 0) {
    std::memcpy(out + *bytes, sc->pkt->data, size_t(sc->pkt->size));
    *bytes += uint32_t(sc->pkt->size);
    // Fixed-size packets are counted in encode instead, because PCM-like codecs return many
    // one-sample packets in a single block.
    if (sc->variable()) {
      sc->packet_sizes.push_back(uint32_t(sc->pkt->size));
      ++*packets;
    }
    // pkt is one packet reused for every receive, so its data must be released before the next.
    av_packet_unref(sc->pkt);
  }
}

// PureVoice: a packet of its own size for each frame.
void encode_qcelp(SoundConverterRecord* sc, const int16_t* s, uint32_t frames, uint8_t* out, uint32_t* packets,
                  uint32_t* bytes) {
  // A remainder shorter than a frame would be skipped; callers pass whole frames and keep the rest
  // in pending.
  for (uint32_t at = 0; at + kQcelpFrameSamples <= frames; at += kQcelpFrameSamples) {
    const size_t n = sc->qcelp->encode(s + at, out + *bytes);
    *bytes += uint32_t(n);
    sc->packet_sizes.push_back(uint32_t(n));
    ++*packets;
  }
}

// QDesign Music 2: a packet of the stream's one size for each group of frames.
void encode_qdm2(SoundConverterRecord* sc, const int16_t* s, uint32_t frames, uint8_t* out, uint32_t* packets,
                 uint32_t* bytes) {
  const qdm2_config& q = sc->qdm2->config();
  // Advances in frames while the sample pointer advances in frames times channels, since the input
  // is interleaved.
  for (uint32_t at = 0; at + q.group_size <= frames; at += q.group_size) {
    sc->qdm2->encode(s + size_t(at) * size_t(q.channels), out + *bytes);
    *bytes += q.packet_bytes;
    sc->packet_sizes.push_back(q.packet_bytes);
    ++*packets;
  }
}

// QDesign Music: packets of one size, each as its frame's sound half a frame on
// has come (at the end, all of them).
void encode_qdmc(SoundConverterRecord* sc, const int16_t* s, uint32_t frames, bool last, uint8_t* out,
                 uint32_t* packets, uint32_t* bytes) {
  // The encoder holds back sound it still needs, so the number of packets comes from its answers
  // and cannot be derived from `frames`. A call may add none, and the last call may come with no
  // frames at all.
  std::vector<uint8_t> made;
  size_t n = sc->qdmc->encode(s, frames, &made);
  if (last) n += sc->qdmc->finish(&made);
  std::memcpy(out + *bytes, made.data(), made.size());
  *bytes += uint32_t(made.size());
  *packets += uint32_t(n);
  sc->packet_sizes.insert(sc->packet_sizes.end(), n, sc->qdmc->config().packet_bytes);
}

// Encodes whole packets of `frames` interleaved frames.
OSErr encode(SoundConverterRecord* sc, const int16_t* s, uint32_t frames, uint8_t* out, uint32_t* packets,
             uint32_t* bytes) {
  // Deinterleaves and converts each packet into an AVFrame, sends it, then collects what is ready.
  // Outputs are added to, never reset, so the caller starts them at zero.
  const int ch = sc->channels(), per = sc->packet_frames();
  AVCodecContext* c = sc->ctx;
  for (uint32_t at = 0; at < frames; at += uint32_t(per)) {
    // For a one-sample packet (ulaw, alaw) all frames go in a single AVFrame and the loop ends
    // after one pass; otherwise each pass sends one packet's worth.
    int n = per > 1 ? per : int(frames);
    AVFrame* f = sc->frame;
    // The packet before's buffer is used again unless the encoder still holds it.
    if (!f->buf[0] || f->nb_samples != n || f->format != c->sample_fmt ||
        av_channel_layout_compare(&f->ch_layout, &c->ch_layout) != 0) {
      // The buffer is allocated on first use and whenever length, format or layout changes, as
      // after a one-sample format gets a different number of frames. The old contents must be
      // released before the fields are set.
      av_frame_unref(f);
      f->nb_samples = n;
      f->format = c->sample_fmt;
      av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
      if (av_frame_get_buffer(f, 0) < 0) return memFullErr;
    } else if (av_frame_make_writable(f) < 0) {
      return memFullErr;
    }
    const int16_t* src = s + size_t(at) * size_t(ch);
    // Planar formats have one plane per channel: sample i of channel k comes from src[i * ch + k].
    if (c->sample_fmt == AV_SAMPLE_FMT_S16P) {
      for (int k = 0; k < ch; ++k)
        for (int i = 0; i < n; ++i) reinterpret_cast<int16_t*>(f->data[k])[i] = src[size_t(i) * size_t(ch) + size_t(k)];
    } else if (c->sample_fmt == AV_SAMPLE_FMT_FLTP) {
      for (int k = 0; k < ch; ++k)
        for (int i = 0; i < n; ++i)
          reinterpret_cast<float*>(f->data[k])[i] = float(src[size_t(i) * size_t(ch) + size_t(k)]) / 32768.0f;
    } else {
      std::memcpy(f->data[0], src, size_t(n) * size_t(ch) * 2);
    }
    f->pts = sc->next_pts;
    sc->next_pts += n;
    if (avcodec_send_frame(c, f) < 0) return badFormat;
    receive(sc, out, packets, bytes);
    // One packet for each pass of ima4, or n for one-sample packets. Variable-size packets were
    // already counted in receive, possibly later than the frames that made them.
    if (!sc->variable()) *packets += per > 1 ? 1 : uint32_t(n);
    if (per == 1) break;
  }
  return noErr;
}

}  // namespace

// Joins the carried-over frames to the new ones, encodes the whole packets and keeps the rest.
// With ima4, 36 frames carried and 100 new make 136: 128 are encoded as two packets and 8 wait.
// The output buffer must have room for everything produced, as no length is passed.
OSErr SoundConverterConvertBuffer(SoundConverter sc, const void* inputPtr, uint32_t inputFrames, void* outputPtr,
                                  uint32_t* outputFrames, uint32_t* outputBytes) {
  if (!sc || !sc->begun || (!inputPtr && inputFrames) || !outputPtr) return paramErr;
  sc->packet_sizes.clear();
  std::vector<int16_t> s;
  // Swapping empties pending while keeping its samples at the front of s, ahead of the new input.
  s.swap(sc->pending);
  read_input(sc, static_cast<const uint8_t*>(inputPtr), inputFrames, &s);
  const size_t ch = size_t(sc->channels());
  const uint32_t frames = uint32_t(s.size() / ch);
  const uint32_t whole = frames / uint32_t(sc->packet_frames()) * uint32_t(sc->packet_frames());
  sc->pending.assign(s.begin() + long(whole * ch), s.end());
  uint32_t packets = 0, bytes = 0;
  auto* out = static_cast<uint8_t*>(outputPtr);
  OSErr err = noErr;
  // Too little input for a packet is no error: the call succeeds with zero packets and zero bytes,
  // and the sound waits in pending.
  if (whole) {
    if (sc->qcelp)
      encode_qcelp(sc, s.data(), whole, out, &packets, &bytes);
    else if (sc->qdm2)
      encode_qdm2(sc, s.data(), whole, out, &packets, &bytes);
    else if (sc->qdmc)
      encode_qdmc(sc, s.data(), whole, false, out, &packets, &bytes);
    else if (sc->fmt)
      err = encode(sc, s.data(), whole, out, &packets, &bytes);
    else
      bytes = uint32_t(write_pcm(sc, s.data(), whole * ch, out)), packets = whole;
  }
  // Despite its name this receives packets, which equal frames only when a packet holds one frame.
  if (outputFrames) *outputFrames = packets;
  if (outputBytes) *outputBytes = bytes;
  return err;
}

// Flushes what ConvertBuffer held back and closes the conversion. Ending one that was never begun,
// or ending twice, succeeds with zero output.
OSErr SoundConverterEndConversion(SoundConverter sc, void* outputPtr, uint32_t* outputFrames, uint32_t* outputBytes) {
  if (!sc || !outputPtr) return paramErr;
  if (outputFrames) *outputFrames = 0;
  if (outputBytes) *outputBytes = 0;
  if (!sc->begun) return noErr;
  sc->begun = false;
  sc->packet_sizes.clear();
  uint32_t packets = 0, bytes = 0;
  auto* out = static_cast<uint8_t*>(outputPtr);
  // Runs even when pending is empty, because the encoder itself may still hold sound that only
  // finish gives out.
  if (sc->qdmc) {
    // The encoder pads the last frame itself.
    std::vector<int16_t> s;
    s.swap(sc->pending);
    encode_qdmc(sc, s.data(), uint32_t(s.size() / size_t(sc->channels())), true, out, &packets, &bytes);
    if (outputFrames) *outputFrames = packets;
    if (outputBytes) *outputBytes = bytes;
    return noErr;
  }
  // An encoder with a delay hands out its last packets when it is drained.
  auto drain = [&]() {
    // PCM and the encoders written here have no context, and codecs without the delay capability
    // hold nothing back. Sending a null frame is the library's signal for end of stream.
    if (!sc->ctx || !(sc->ctx->codec->capabilities & AV_CODEC_CAP_DELAY)) return;
    if (avcodec_send_frame(sc->ctx, nullptr) == 0) receive(sc, out, &packets, &bytes);
    if (outputFrames) *outputFrames = packets;
    if (outputBytes) *outputBytes = bytes;
  };
  // PCM output and one-sample formats always come this way, as with one frame per packet nothing
  // is ever left over.
  if (sc->pending.empty()) {
    drain();
    return noErr;
  }
  // The last frames become a whole packet padded with silence rather than being lost.
  const size_t ch = size_t(sc->channels()), per = size_t(sc->packet_frames());
  std::vector<int16_t> s;
  s.swap(sc->pending);
  // Rounds the frame count up to a whole packet: 36 ima4 frames become (36 + 63) / 64 * 64 = 64,
  // with 28 frames of zeros at the end.
  s.resize((s.size() / ch + per - 1) / per * per * ch, 0);
  OSErr err = noErr;
  if (sc->qcelp)
    encode_qcelp(sc, s.data(), uint32_t(s.size() / ch), out, &packets, &bytes);
  else if (sc->qdm2)
    encode_qdm2(sc, s.data(), uint32_t(s.size() / ch), out, &packets, &bytes);
  else
    err = encode(sc, s.data(), uint32_t(s.size() / ch), out, &packets, &bytes);
  if (outputFrames) *outputFrames = packets;
  if (outputBytes) *outputBytes = bytes;
  // Draining continues from the same packet and byte counts, so the packets it adds follow the
  // padded one, and it writes the new totals over those just stored.
  if (!err) drain();
  return err;
}

// The sizes belong to the last ConvertBuffer or EndConversion call, and only variable-size formats
// and the encoders written here record them. The count is stored even when the capacity is too
// small, so a caller can learn it from a failed call.
OSErr SoundConverterGetPacketSizes(SoundConverter sc, uint32_t* sizes, uint32_t capacity, uint32_t* count) {
  if (!sc || !count) return paramErr;
  *count = uint32_t(sc->packet_sizes.size());
  if (*count > capacity || (*count && !sizes)) return paramErr;
  std::copy(sc->packet_sizes.begin(), sc->packet_sizes.end(), sizes);
  return noErr;
}

// The default total rate: mp4a with 2 channels gives 128000. It is 0 for PCM and for formats
// without a selectable rate, and a channel count below 1 is treated as 1.
uint32_t sound_format_bit_rate(OSType format, int16_t numChannels) {
  const sound_format* f = compressed(format);
  return f ? uint32_t(f->bit_rate) * uint32_t(std::max<int16_t>(numChannels, 1)) : 0;
}

OSErr SoundConverterGetInfo(SoundConverter sc, OSType selector, void* infoPtr) {
  if (!sc || !infoPtr) return paramErr;
  // Here infoPtr points to a Handle that receives a new one. A null handle with noErr means the
  // format has no decoder configuration to store.
  if (selector == siDecompressionParams) {
    auto* out = static_cast<Handle*>(infoPtr);
    *out = nullptr;
    if (sc->out.format != FOUR_CC("mp4a") || !sc->ctx || !sc->ctx->extradata) return noErr;
    std::vector<uint8_t> esds = codec_esds(0x40, 5, sc->ctx->extradata, size_t(sc->ctx->extradata_size),
                                           int32_t(std::min<int64_t>(sc->ctx->bit_rate, INT32_MAX)));
    return PtrToHand(esds.data(), out, long(esds.size()));
  }
  if (selector != siCompressionFactor) return siUnknownInfoType;
  auto* info = static_cast<CompressionInfo*>(infoPtr);
  OSErr err = GetCompressionInfo(fixedCompression, sc->out.format, sc->out.numChannels, sc->out.sampleSize, info);
  // The open encoder's own packet length replaces the table's: MP3 at 22050 Hz gives 576 instead
  // of 1152.
  if (!err && sc->variable()) info->samplesPerPacket = uint16_t(sc->packet_frames());
  if (!err && sc->qdmc) info->bytesPerPacket = info->bytesPerFrame = uint16_t(sc->qdmc->config().packet_bytes);
  if (!err && sc->qcelp) {
    // One rate's packets all have its size; mixed rates have no size of their own.
    info->bytesPerPacket = info->bytesPerFrame =
        qcelp_mode_is_variable(sc->qcelp_mode) ? 0 : uint16_t(qcelp_max_packet(sc->qcelp_mode));
  }
  if (!err && sc->qdm2) {
    // One packet size, the stream's, for a group of frames that follows the rate.
    info->samplesPerPacket = uint16_t(sc->qdm2->config().group_size);
    info->bytesPerPacket = info->bytesPerFrame = uint16_t(sc->qdm2->config().packet_bytes);
  }
  return err;
}

// Applies a 'wave' settings handle before sound is converted. Settings that do not apply to the
// format, or are absent, are accepted without effect; a change that would need a new encoder is
// refused once a conversion has begun, since the encoder's state would be lost.
OSErr SoundConverterSetInfo(SoundConverter sc, OSType selector, void* infoPtr) {
  if (!sc) return paramErr;
  if (selector != FOUR_CC("wave")) return siUnknownInfoType;
  // Unlike in GetInfo, infoPtr is the Handle itself and not a pointer to one.
  Handle h = static_cast<Handle>(infoPtr);
  if (sc->qcelp && h && *h) {
    // The rate its settings choose; the encoder starts afresh with it.
    const qcelp_rate_mode mode = qcelp_mode_of_settings(reinterpret_cast<const uint8_t*>(*h), size_t(GetHandleSize(h)));
    // Comparing first lets the same settings be given again even during a conversion.
    if (mode == sc->qcelp_mode) return noErr;
    if (sc->begun) return siUnknownInfoType;
    sc->qcelp_mode = mode;
    sc->qcelp = std::make_unique<qcelp_encoder>(mode);
    return noErr;
  }
  if (sc->qdm2 && h && *h) {
    // The QDesign container's stream parameters, which its description carries too:
    qdm2_config q;
    // they must be this converter's rate and channels, and a stream it can code.
    switch (qdm2_config_of_settings(reinterpret_cast<const uint8_t*>(*h), size_t(GetHandleSize(h)), &q)) {
      case qdm2_settings::none: return noErr;
      case qdm2_settings::unusable: return badFormat;
      case qdm2_settings::usable: break;
    }
    // Checked before the begun test, so mismatched settings answer badFormat whether or not a
    // conversion is running.
    if (q.rate != sc->out.sampleRate >> 16 || q.channels != sc->out.numChannels) return badFormat;
    if (sc->begun) return siUnknownInfoType;
    sc->qdm2 = std::make_unique<qdm2_encoder>(q);
    return noErr;
  }
  if (sc->qdmc && h && *h) {
    // The stream its settings name, at the converter's rate and channels.
    qdmc_config q;
    if (!qdmc_config_of_settings(reinterpret_cast<const uint8_t*>(*h), size_t(GetHandleSize(h)), &q)) return noErr;
    const qdmc_config& now = sc->qdmc->config();
    if (q.channels != now.channels || q.rate_hz != now.rate_hz) return badFormat;
    // The same rate and packet size keep the present encoder, so this is allowed in
    // mid-conversion.
    if (q.bit_rate == now.bit_rate && q.packet_bytes == now.packet_bytes) return noErr;
    if (sc->begun) return siUnknownInfoType;
    sc->qdmc = std::make_unique<qdmc_encoder>(q);
    return noErr;
  }
  // Only formats with a bit rate in the table (mp4a and .mp3) go on from here.
  if (!h || !*h || !sc->ctx || !sc->fmt || !sc->fmt->bit_rate) return noErr;
  const uint32_t bits = sound_settings_bit_rate(reinterpret_cast<const uint8_t*>(*h), size_t(GetHandleSize(h)));
  if (!bits || int64_t(bits) == sc->ctx->bit_rate) return noErr;
  // The encoder takes its rate when it opens: it opens again before any sound.
  if (sc->begun) return siUnknownInfoType;
  return open_encoder(sc, bits);
}

// Builds big-endian atoms, each a size, a type and its payload: 12 bytes of 'frma', 12 of 'brat'
// and 8 for the end, 32 in all. The end atom's zero type comes from the initial fill.
std::vector<uint8_t> sound_settings_make(OSType format, uint32_t bit_rate) {
  std::vector<uint8_t> a(32, 0);
  bytes_put_u32be(a.data(), 12);
  bytes_put_u32be(a.data() + 4, FOUR_CC("frma"));
  bytes_put_u32be(a.data() + 8, format);
  bytes_put_u32be(a.data() + 12, 12);
  bytes_put_u32be(a.data() + 16, kBitRateAtom);
  bytes_put_u32be(a.data() + 20, bit_rate);
  bytes_put_u32be(a.data() + 24, 8);  // the end atom
  return a;
}

// Walks the atoms for the first 'brat' long enough to hold a rate; 0 means none was found or the
// list is malformed. For the 32 bytes of sound_settings_make it steps from 0 to 12 and reads the
// rate at 20.
uint32_t sound_settings_bit_rate(const uint8_t* p, size_t n) {
  size_t at = 0;
  while (p && n - at >= 8) {
    const uint32_t size = bytes_get_u32be(p + at);
    // A size below 8 could stop the walk from advancing, and one past the end would make n - at
    // wrap around.
    if (size < 8 || size > n - at) return 0;
    if (bytes_get_u32be(p + at + 4) == kBitRateAtom && size >= 12) return bytes_get_u32be(p + at + 8);
    at += size;
  }
  return 0;
}

// The total rates to offer for a format, in bits per second. The list is empty when the format has
// no selectable rate or the codec library lacks its encoder.
std::vector<uint32_t> sound_format_bit_rates(OSType format, uint32_t rate_hz) {
  const sound_format* f = compressed(format);
  if (!f || !f->bit_rate || !has_encoder(*f)) return {};
  std::vector<uint32_t> kbps;
  if (format == FOUR_CC(".mp3")) {
    // What an MPEG layer III frame can carry at the rate (MPEG-2.5, 2, 1).
    const uint32_t top = rate_hz < 16000 ? 64 : rate_hz < 32000 ? 160 : 320;
    // At 44100 Hz this gives 32 to 320, at 22050 Hz 8 to 160, and at 11025 Hz 8 to 64. The list
    // must stay ascending for callers to get the rates in order.
    for (uint32_t k : {8u, 16u, 24u, 32u, 40u, 48u, 56u, 64u, 80u, 96u, 112u, 128u, 160u, 192u, 224u, 256u, 320u})
      if (k <= top && (rate_hz >= 32000 ? k >= 32 : true)) kbps.push_back(k);
  } else {
    for (uint32_t k : {32u, 48u, 64u, 96u, 128u, 160u, 192u, 256u, 320u}) kbps.push_back(k);
  }
  std::vector<uint32_t> out;
  for (uint32_t k : kbps) out.push_back(k * 1000);
  return out;
}

// Appends one atom, an 8-byte header and a copy of the extension, to the end of the description.
// Earlier extensions stay in place, and the extension handle is only read.
OSErr AddSoundDescriptionExtension(Handle desc, Handle extension, OSType idType) {
  if (!desc || !*desc || !extension || !*extension) return paramErr;
  const Size base = GetHandleSize(desc), n = GetHandleSize(extension);
  if (base < Size(sizeof(SoundDescription))) return paramErr;
  SetHandleSize(desc, base + 8 + n);
  if (OSErr err = MemError()) return err;
  // Taken only after the resize, because growing a handle may move its block and leave older
  // pointers stale.
  auto* p = reinterpret_cast<uint8_t*>(*desc) + base;
  bytes_put_u32be(p, uint32_t(8 + n));
  bytes_put_u32be(p + 4, idType);
  std::memcpy(p + 8, *extension, size_t(n));
  // descSize is in native byte order, unlike the atom just written, and has to match the handle's
  // new size: a 36-byte description with a 32-byte extension becomes 76.
  reinterpret_cast<SoundDescription*>(*desc)->descSize = int32_t(base + 8 + n);
  return noErr;
}
