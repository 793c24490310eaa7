// Sound Converter over libavcodec's PCM and IMA encoders.
#include "platform/quicktime/sound_converter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <cstring>
#include <memory>
#include <vector>

#include "platform/bytes.h"
#include "platform/toolbox/macerrors.h"

namespace {

struct sound_format {
  OSType type;
  const char* encoder;  // null: written here
  uint16_t samples_per_packet;
  uint16_t bytes_per_packet;  // per channel
};

const sound_format k_formats[] = {
    {FOUR_CC("ima4"), "adpcm_ima_qt", 64, 34},
    {FOUR_CC("ulaw"), "pcm_mulaw", 1, 1},
    {FOUR_CC("alaw"), "pcm_alaw", 1, 1},
};

const sound_format* compressed(OSType t) {
  for (const sound_format& f : k_formats)
    if (f.type == t) return &f;
  return nullptr;
}

bool is_pcm(OSType t) { return t == FOUR_CC("twos") || t == FOUR_CC("sowt") || t == FOUR_CC("raw "); }

}  // namespace

struct SoundConverterRecord {
  SoundComponentData in{}, out{};
  const sound_format* fmt = nullptr;
  AVCodecContext* ctx = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* pkt = nullptr;
  std::vector<int16_t> pending;  // interleaved frames short of a whole packet
  bool begun = false;

  int channels() const { return out.numChannels; }
  int in_frame_bytes() const { return in.numChannels * (in.sampleSize / 8); }
  int packet_frames() const { return fmt ? fmt->samples_per_packet : 1; }
  int packet_bytes() const { return fmt ? fmt->bytes_per_packet * channels() : channels() * (out.sampleSize / 8); }

  ~SoundConverterRecord() {
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
  }
};

OSErr GetCompressionInfo(int16_t, OSType format, int16_t numChannels, int16_t sampleSize, CompressionInfo* cp) {
  if (!cp || numChannels <= 0) return paramErr;
  std::memset(cp, 0, sizeof *cp);
  cp->recordSize = int32_t(sizeof *cp);
  cp->format = format;
  if (const sound_format* f = compressed(format)) {
    if (!avcodec_find_encoder_by_name(f->encoder)) return badFormat;
    cp->compressionID = fixedCompression;
    cp->samplesPerPacket = f->samples_per_packet;
    cp->bytesPerPacket = f->bytes_per_packet;
    cp->bytesPerFrame = uint16_t(f->bytes_per_packet * numChannels);
    cp->bytesPerSample = 2;
  } else if (is_pcm(format)) {
    cp->samplesPerPacket = 1;
    cp->bytesPerPacket = uint16_t(sampleSize / 8);
    cp->bytesPerFrame = uint16_t(numChannels * (sampleSize / 8));
    cp->bytesPerSample = uint16_t(sampleSize / 8);
  } else {
    return badFormat;
  }
  return noErr;
}

OSErr SoundConverterOpen(const SoundComponentData* in, const SoundComponentData* out, SoundConverter* sc) {
  if (!in || !out || !sc) return paramErr;
  *sc = nullptr;
  bool in_ok = (in->format == FOUR_CC("sowt") || in->format == FOUR_CC("twos") || in->format == FOUR_CC("raw ")) &&
               (in->sampleSize == 16 || in->sampleSize == 8);
  if (!in_ok || in->numChannels <= 0 || in->numChannels > 8) return badFormat;
  if (in->numChannels != out->numChannels || in->sampleRate != out->sampleRate || !in->sampleRate) return badFormat;
  auto c = std::make_unique<SoundConverterRecord>();
  c->in = *in;
  c->out = *out;
  if (is_pcm(out->format)) {
    if (out->sampleSize != 8 && out->sampleSize != 16) return badFormat;
    if (out->format == FOUR_CC("sowt") && out->sampleSize != 16) return badFormat;
  } else {
    c->fmt = compressed(out->format);
    const AVCodec* enc = c->fmt ? avcodec_find_encoder_by_name(c->fmt->encoder) : nullptr;
    if (!enc) return badFormat;
    c->ctx = avcodec_alloc_context3(enc);
    if (!c->ctx) return memFullErr;
    c->ctx->sample_rate = int(out->sampleRate >> 16);
    av_channel_layout_default(&c->ctx->ch_layout, out->numChannels);
    c->ctx->sample_fmt = enc->sample_fmts ? enc->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    if (avcodec_open2(c->ctx, enc, nullptr) < 0) return badFormat;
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

OSErr SoundConverterGetBufferSizes(SoundConverter sc, uint32_t target, uint32_t* inputFrames, uint32_t* inputBytes,
                                   uint32_t* outputBytes) {
  if (!sc) return paramErr;
  uint32_t per = uint32_t(sc->packet_frames());
  uint32_t frames = target / uint32_t(sc->in_frame_bytes()) / per * per;
  if (!frames) frames = per;
  if (inputFrames) *inputFrames = frames;
  if (inputBytes) *inputBytes = frames * uint32_t(sc->in_frame_bytes());
  // One more packet for the frames a call may carry over from the one before.
  if (outputBytes) *outputBytes = (frames / per + 1) * uint32_t(sc->packet_bytes());
  return noErr;
}

OSErr SoundConverterBeginConversion(SoundConverter sc) {
  if (!sc) return paramErr;
  sc->begun = true;
  sc->pending.clear();
  return noErr;
}

namespace {

// Interleaved 16-bit samples of the input.
void read_input(const SoundConverterRecord* sc, const uint8_t* p, uint32_t frames, std::vector<int16_t>* out) {
  size_t n = size_t(frames) * size_t(sc->in.numChannels);
  out->reserve(out->size() + n);
  for (size_t i = 0; i < n; ++i) {
    if (sc->in.sampleSize == 8)
      out->push_back(int16_t((sc->in.format == FOUR_CC("raw ") ? int(p[i]) - 128 : int(int8_t(p[i]))) * 256));
    else if (sc->in.format == FOUR_CC("sowt"))
      out->push_back(int16_t(bytes_get_u16le(p + i * 2)));
    else
      out->push_back(int16_t(bytes_get_u16be(p + i * 2)));
  }
}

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

// Encodes whole packets of `frames` interleaved frames.
OSErr encode(SoundConverterRecord* sc, const int16_t* s, uint32_t frames, uint8_t* out, uint32_t* packets,
             uint32_t* bytes) {
  const int ch = sc->channels(), per = sc->packet_frames();
  AVCodecContext* c = sc->ctx;
  for (uint32_t at = 0; at < frames; at += uint32_t(per)) {
    int n = per > 1 ? per : int(frames);
    AVFrame* f = sc->frame;
    av_frame_unref(f);
    f->nb_samples = n;
    f->format = c->sample_fmt;
    av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
    if (av_frame_get_buffer(f, 0) < 0) return memFullErr;
    const int16_t* src = s + size_t(at) * size_t(ch);
    if (c->sample_fmt == AV_SAMPLE_FMT_S16P) {
      for (int k = 0; k < ch; ++k)
        for (int i = 0; i < n; ++i) reinterpret_cast<int16_t*>(f->data[k])[i] = src[size_t(i) * size_t(ch) + size_t(k)];
    } else {
      std::memcpy(f->data[0], src, size_t(n) * size_t(ch) * 2);
    }
    if (avcodec_send_frame(c, f) < 0) return badFormat;
    while (avcodec_receive_packet(c, sc->pkt) == 0) {
      std::memcpy(out + *bytes, sc->pkt->data, size_t(sc->pkt->size));
      *bytes += uint32_t(sc->pkt->size);
      av_packet_unref(sc->pkt);
    }
    *packets += per > 1 ? 1 : uint32_t(n);
    if (per == 1) break;
  }
  return noErr;
}

}  // namespace

OSErr SoundConverterConvertBuffer(SoundConverter sc, const void* inputPtr, uint32_t inputFrames, void* outputPtr,
                                  uint32_t* outputFrames, uint32_t* outputBytes) {
  if (!sc || !sc->begun || (!inputPtr && inputFrames) || !outputPtr) return paramErr;
  std::vector<int16_t> s;
  s.swap(sc->pending);
  read_input(sc, static_cast<const uint8_t*>(inputPtr), inputFrames, &s);
  const size_t ch = size_t(sc->channels());
  const uint32_t frames = uint32_t(s.size() / ch);
  const uint32_t whole = frames / uint32_t(sc->packet_frames()) * uint32_t(sc->packet_frames());
  sc->pending.assign(s.begin() + long(whole * ch), s.end());
  uint32_t packets = 0, bytes = 0;
  auto* out = static_cast<uint8_t*>(outputPtr);
  OSErr err = noErr;
  if (whole) {
    if (sc->fmt)
      err = encode(sc, s.data(), whole, out, &packets, &bytes);
    else
      bytes = uint32_t(write_pcm(sc, s.data(), whole * ch, out)), packets = whole;
  }
  if (outputFrames) *outputFrames = packets;
  if (outputBytes) *outputBytes = bytes;
  return err;
}

OSErr SoundConverterEndConversion(SoundConverter sc, void* outputPtr, uint32_t* outputFrames, uint32_t* outputBytes) {
  if (!sc || !outputPtr) return paramErr;
  if (outputFrames) *outputFrames = 0;
  if (outputBytes) *outputBytes = 0;
  if (!sc->begun) return noErr;
  sc->begun = false;
  if (sc->pending.empty()) return noErr;
  // The last frames become a whole packet padded with silence rather than being lost.
  const size_t ch = size_t(sc->channels()), per = size_t(sc->packet_frames());
  std::vector<int16_t> s;
  s.swap(sc->pending);
  s.resize((s.size() / ch + per - 1) / per * per * ch, 0);
  uint32_t packets = 0, bytes = 0;
  OSErr err = encode(sc, s.data(), uint32_t(s.size() / ch), static_cast<uint8_t*>(outputPtr), &packets, &bytes);
  if (outputFrames) *outputFrames = packets;
  if (outputBytes) *outputBytes = bytes;
  return err;
}

OSErr SoundConverterGetInfo(SoundConverter sc, OSType selector, void* infoPtr) {
  if (!sc || !infoPtr) return paramErr;
  if (selector != siCompressionFactor) return siUnknownInfoType;
  return GetCompressionInfo(fixedCompression, sc->out.format, sc->out.numChannels, sc->out.sampleSize,
                            static_cast<CompressionInfo*>(infoPtr));
}

OSErr SoundConverterSetInfo(SoundConverter sc, OSType selector, void*) {
  if (!sc) return paramErr;
  return selector == FOUR_CC("wave") ? noErr : siUnknownInfoType;
}
