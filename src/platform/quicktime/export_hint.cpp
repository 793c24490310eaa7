/*
 * Adds RTP hint tracks to a movie, writes the result as a flattened file and then takes the added
 * tracks out again. Each suitable track is run through the RTP muxer into memory, and the captured
 * packets are turned into hint samples that either point back at the media bytes or carry the
 * payload themselves. The samples collect in a temporary file beside the target until the movie is
 * flattened. Session and track descriptions go into user data just before that, since they need
 * the ids of the finished hint tracks. Settings travel through an atom container and can be
 * changed in a dialog.
 */
#include "platform/quicktime/export_hint.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/options_dialog.h"
#include "platform/quicktime/movie_codecs.h"
#include "platform/quicktime/movie_edit.h"
#include "platform/quicktime/movie_model.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"

namespace {

constexpr OSType kHintMediaType = FOUR_CC("hint");
constexpr OSType kPacketSizeAtom = FOUR_CC("mtu ");
constexpr OSType kFconAtom = FOUR_CC("fcon");
// Limits in bytes shared by the dialog and the settings reader.
constexpr uint32_t kMinPacket = 128, kMaxPacket = 9000;

// Decides which codecs are offered to the muxer; a track with any other codec is left unhinted
// without an error.
bool packetised(int codec_id) {
  switch (codec_id) {
    case AV_CODEC_ID_MJPEG: case AV_CODEC_ID_H263: case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_PCM_MULAW: case AV_CODEC_ID_PCM_ALAW: case AV_CODEC_ID_AAC:
      return true;
    default:
      return false;
  }
}

// Bytes the packets draw from: one media sample, or a block of PCM frames.
struct source {
  // A payload match is looked up in these bytes and then translated into a sample number and an
  // offset through the two fields below.
  std::vector<uint8_t> bytes;
  int64_t first_sample = 0;  // media sample number (0-based) of the first byte
  uint32_t frame_bytes = 0;  // PCM: bytes of each sample (frame); 0: one sample
};

struct rtp_packet {
  std::vector<uint8_t> bytes;
};

// Filled by on_packet in sending order; positions in this list tie packets to the sources that
// produced them.
struct capture {
  std::vector<rtp_packet> packets;
};

// The muxer's write callback, which gets one packet a call. The bytes are copied because the I/O
// buffer is reused, and the full size is returned even for a skipped report so that the muxer does
// not see a failed write.
int on_packet(void* opaque, uint8_t* buf, int size) {
  auto* c = static_cast<capture*>(opaque);
  // RTCP sender reports share the stream; only RTP packets are hinted.
  if (size >= 12 && !(buf[1] >= 200 && buf[1] <= 204)) c->packets.push_back({std::vector<uint8_t>(buf, buf + size)});
  return size;
}

// One packet entry of a hint sample: its header fields and data table.
// Sound payloads travel in the hint sample itself (`extra`, referred to by the hint
// track's own sample number): a run of sound samples may be split across chunks
// when the movie is written again, and a reference into the sound track must not
// run past a chunk's end. `fixups` gets the entries whose offset counts from the
// start of `extra`.
void put_packet(std::vector<uint8_t>* out, const rtp_packet& p, const std::vector<const source*>& sources,
                bool self_contained, uint32_t hint_sample, std::vector<uint8_t>* extra,
                std::vector<size_t>* fixups) {
  const uint8_t* b = p.bytes.data();
  // The low four bits of the first byte count 4-byte contributing source ids behind the fixed
  // 12-byte header.
  const size_t csrc = size_t(b[0] & 0x0F) * 4;
  size_t at = 12 + csrc;
  const uint8_t* payload = b + std::min(at, p.bytes.size());
  const size_t n = p.bytes.size() > at ? p.bytes.size() - at : 0;
  std::vector<std::array<uint8_t, 16>> entries;
  std::vector<uint8_t> pending;  // immediate bytes not yet placed
  // Places the pending bytes in 16-byte immediate entries of up to 14 bytes each: 30 bytes become
  // entries of 14, 14 and 2.
  auto flush = [&] {
    for (size_t k = 0; k < pending.size(); k += 14) {
      std::array<uint8_t, 16> e{};
      e[0] = 1;
      const size_t len = std::min<size_t>(14, pending.size() - k);
      e[1] = uint8_t(len);
      std::memcpy(e.data() + 2, pending.data() + k, len);
      entries.push_back(e);
    }
    pending.clear();
  };
  // One entry covers the whole payload. Its offset is the current length of `extra`, which is
  // short by the length of the packet table until the caller corrects it.
  if (self_contained && n > 0) {
    std::array<uint8_t, 16> e{};
    e[0] = 2;
    e[1] = 0xFF;  // -1: the hint track itself
    bytes_put_u16be(e.data() + 2, uint16_t(n));
    bytes_put_u32be(e.data() + 4, hint_sample);
    bytes_put_u32be(e.data() + 8, uint32_t(extra->size()));
    bytes_put_u16be(e.data() + 12, 1);
    bytes_put_u16be(e.data() + 14, 1);
    extra->insert(extra->end(), payload, payload + n);
    entries.push_back(e);
  }
  // Walks the payload greedily, looking for each stretch in the candidate sources; a
  // self-contained packet starts at its end and skips the search.
  for (size_t p0 = self_contained ? n : 0; p0 < n;) {
    // A reference needs a match of at least 8 bytes; shorter stretches are stored as immediate
    // bytes.
    const size_t needle = std::min<size_t>(8, n - p0);
    bool matched = false;
    if (n - p0 >= 8) {
      for (const source* s : sources) {
        const uint8_t* hit = static_cast<const uint8_t*>(
            memmem(s->bytes.data(), s->bytes.size(), payload + p0, needle));
        if (!hit) continue;
        size_t off = size_t(hit - s->bytes.data()), len = needle;
        // The match grows until either side ends or differs, and stops at 0xFFFF because the
        // entry's length field has 16 bits.
        while (p0 + len < n && off + len < s->bytes.size() && payload[p0 + len] == s->bytes[off + len] && len < 0xFFFF)
          ++len;
        // Bytes gathered before the match must be placed first, as the entries rebuild the payload
        // in order.
        flush();
        std::array<uint8_t, 16> e{};
        e[0] = 2;
        e[1] = 0;  // the first (only) track the hint track refers to
        bytes_put_u16be(e.data() + 2, uint16_t(len));
        const uint32_t fb = s->frame_bytes;
        // A source holding one whole sample uses the match offset as it is: first_sample 5 and
        // offset 1300 give sample number 6, offset 1300. With frames, the offset is split into
        // whole frames and a remainder.
        const int64_t sample = s->first_sample + (fb ? int64_t(off / fb) : 0);
        bytes_put_u32be(e.data() + 4, uint32_t(sample + 1));  // sample numbers count from 1
        bytes_put_u32be(e.data() + 8, uint32_t(fb ? off % fb : off));
        bytes_put_u16be(e.data() + 12, uint16_t(fb ? fb : 1));
        bytes_put_u16be(e.data() + 14, 1);
        entries.push_back(e);
        p0 += len;
        matched = true;
        break;
      }
    }
    // Moves on by a single byte, so a match may start at the very next position.
    if (!matched) pending.push_back(payload[p0++]);
  }
  flush();
  // The header is built last because it holds the number of entries.
  uint8_t head[12];
  bytes_put_u32be(head, 0);                                         // relative transmission time
  // The version and the source count are masked out: first bytes 0x80 0xE0 give 0x00E0, with the
  // marker still set.
  bytes_put_u16be(head + 4, uint16_t(((b[0] & 0x30) << 8) | b[1]));  // P, X, M and payload type
  bytes_put_u16be(head + 6, bytes_get_u16be(b + 2));                  // sequence number
  bytes_put_u16be(head + 8, 0);                                       // flags
  bytes_put_u16be(head + 10, uint16_t(entries.size()));
  out->insert(out->end(), head, head + 12);
  for (const auto& e : entries) {
    // Notes where the offset field of the entry about to be appended will lie. A position is kept,
    // not a pointer, because the vector may move as it grows.
    if (e[0] == 2 && e[1] == 0xFF) fixups->push_back(out->size() + 8);
    out->insert(out->end(), e.begin(), e.end());
  }
}

// The JPEG payload carries 4:2:0 or 4:2:2 baseline frames: the first frame's
// start-of-frame segment tells which (and the size), as the packetiser needs.
bool jpeg_layout(Media m, AVCodecParameters* par) {
  std::vector<uint8_t> b;
  OSErr err = noErr;
  if (m->sample_count < 1 || !media_read_sample(m, 0, &b, &err)) return false;
  // Starts behind the 2-byte start-of-image marker and steps from segment to segment.
  for (size_t i = 2; i + 4 <= b.size();) {
    if (b[i] != 0xFF) return false;
    const uint8_t marker = b[i + 1];
    const size_t len = bytes_get_u16be(&b[i + 2]);
    if (marker == 0xC0) {
      // Three components need a segment length of at least 8 + 3 * 3 = 17, which covers every byte
      // read below.
      if (len < 17 || i + 2 + len > b.size() || b[i + 9] != 3) return false;
      par->height = bytes_get_u16be(&b[i + 5]);
      par->width = bytes_get_u16be(&b[i + 7]);
      const uint8_t y = b[i + 11];
      // Both chroma components must be sampled 1x1; the luma factors then decide the layout, 0x22
      // being 4:2:0 and 0x21 being 4:2:2.
      if (b[i + 14] != 0x11 || b[i + 17] != 0x11) return false;
      if (y == 0x22) par->format = AV_PIX_FMT_YUVJ420P;
      else if (y == 0x21) par->format = AV_PIX_FMT_YUVJ422P;
      else return false;
      return true;
    }
    if (marker == 0xDA) return false;  // no baseline frame header before the scan
    // The length counts its own two bytes but not the marker's two.
    i += 2 + len;
  }
  return false;
}

// `hint` stays null for a track left unhinted, and the caller then ignores the description text.
struct hinted_track {
  Track hint = nullptr;
  std::string sdp_media;
};

// Packetises one track into a new hint track whose samples go to `data_path`.
OSErr hint_track(Movie movie, Track media_track, uint32_t packet_size, const std::string& data_path,
                 hinted_track* out) {
  Media m = media_track->media.get();
  codec_params cp;
  if (!m || m->descriptions.empty() || !codec_from_description(m->type, m->descriptions[0], &cp) ||
      !packetised(cp.codec_id))
    return noErr;
  // PCM is fed in blocks of frames and its hint samples carry their own payload; other codecs are
  // fed one sample at a time and referred to.
  const bool pcm = cp.codec_id == AV_CODEC_ID_PCM_MULAW || cp.codec_id == AV_CODEC_ID_PCM_ALAW;
  capture cap;
  AVFormatContext* ctx = nullptr;
  if (avformat_alloc_output_context2(&ctx, nullptr, "rtp", nullptr) < 0 || !ctx) return memFullErr;
  const int buf_size = int(packet_size);
  auto* buf = static_cast<uint8_t*>(av_malloc(size_t(buf_size)));
  AVIOContext* io = buf ? avio_alloc_context(buf, buf_size, 1, &cap, nullptr, on_packet, nullptr) : nullptr;
  // Every exit after the context exists goes through here. The buffer is freed through the I/O
  // context, which may have replaced the one allocated above, and `pb` is cleared because the
  // caller owns a custom I/O context.
  auto done = [&](OSErr err) {
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    } else {
      av_free(buf);
    }
    ctx->pb = nullptr;
    avformat_free_context(ctx);
    return err;
  };
  if (!io) return done(memFullErr);
  // The packetiser cuts payloads so that a packet with its header fits this limit.
  io->max_packet_size = buf_size;
  ctx->pb = io;
  ctx->packet_size = unsigned(buf_size);
  AVStream* st = avformat_new_stream(ctx, nullptr);
  if (!st) return done(memFullErr);
  AVCodecParameters* par = st->codecpar;
  par->codec_type = m->type == SoundMediaType ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO;
  par->codec_id = AVCodecID(cp.codec_id);
  par->width = cp.width;
  par->height = cp.height;
  par->sample_rate = cp.sample_rate;
  if (par->codec_type == AVMEDIA_TYPE_AUDIO) av_channel_layout_default(&par->ch_layout, std::max(1, cp.channels));
  if (!cp.extradata.empty()) {
    // The library expects zeroed padding behind the extradata; the format context frees the block
    // with the stream.
    par->extradata = static_cast<uint8_t*>(av_mallocz(cp.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata) return done(memFullErr);
    std::memcpy(par->extradata, cp.extradata.data(), cp.extradata.size());
    par->extradata_size = int(cp.extradata.size());
  }
  st->time_base = AVRational{1, int(m->time_scale)};
  const bool aac = cp.codec_id == AV_CODEC_ID_AAC;
  if (aac) ctx->max_delay = 100000;  // up to a tenth of a second of access units a packet
  if (cp.codec_id == AV_CODEC_ID_MJPEG && !jpeg_layout(m, par)) return done(noErr);  // not baseline 4:2:x
  if (avformat_write_header(ctx, nullptr) < 0) return done(noErr);  // no packetiser after all: left unhinted
  // Read back after the header is written, because the muxer sets its own RTP clock on the stream.
  // With a 90000 clock, media time 20 at scale 600 becomes 3000.
  const AVRational clock = st->time_base;

  // Pointers into this vector are taken only after the last source is fed, since growth would
  // invalidate them.
  std::vector<source> sources;
  // Runs parallel to `sources`: entry j tells which packets came out while source j was written.
  std::vector<std::pair<size_t, size_t>> packets_of;  // per fed source: first and end packet index
  // Sends one source through the muxer and records the packets that result. False means that
  // allocation or writing failed.
  auto feed = [&](source s, int64_t media_time) -> bool {
    AVPacket* pkt = av_packet_alloc();
    if (!pkt || av_new_packet(pkt, int(s.bytes.size())) < 0) {
      av_packet_free(&pkt);
      return false;
    }
    // The copy must come before `s` is moved into `sources`.
    std::memcpy(pkt->data, s.bytes.data(), s.bytes.size());
    pkt->pts = pkt->dts = av_rescale_q(media_time, AVRational{1, int(m->time_scale)}, clock);
    pkt->stream_index = 0;
    const size_t before = cap.packets.size();
    sources.push_back(std::move(s));
    const bool ok = av_write_frame(ctx, pkt) >= 0;
    av_packet_free(&pkt);
    // Recorded even when the write failed, so both lists keep the same length.
    packets_of.push_back({before, cap.packets.size()});
    return ok;
  };
  bool ok = true;
  if (pcm) {
    for (const sample_run& r : m->runs) {
      const uint32_t fb = std::max<uint32_t>(1, r.size);
      // Blocks of about 4096 bytes: frames of 2 bytes give 2048 a block, and a frame larger than
      // that still goes alone.
      const uint32_t per_block = std::max<uint32_t>(1, 4096 / fb);
      for (uint32_t k = 0; k < r.count && ok; k += per_block) {
        const uint32_t frames = std::min(per_block, r.count - k);
        source s;
        s.first_sample = r.first_sample + k;
        s.frame_bytes = fb;
        // Frames of a run lie back to back, so frame k is found at k * fb bytes and k * duration
        // time units from the run's start.
        ok = media_data_read(m, media_data_path(m, r.data_ref), r.offset + int64_t(k) * fb, frames * fb, &s.bytes) &&
             feed(std::move(s), r.first_time + int64_t(k) * r.duration);
      }
    }
  } else {
    for (int64_t n = 0; n < m->sample_count && ok; ++n) {
      source s;
      s.first_sample = n;
      OSErr err = noErr;
      ok = media_read_sample(m, n, &s.bytes, &err) && feed(std::move(s), media_sample_time(m, n));
    }
  }
  // The AAC packetiser holds its last access units until more come and drops them
  // at the end: one more copy of the last one, a frame later, sends them; the copy
  // itself (held, or sent by a packetiser that flushes) is never hinted.
  if (ok && aac && !sources.empty()) {
    AVPacket* pkt = av_packet_alloc();
    const std::vector<uint8_t>& last = sources.back().bytes;
    if (pkt && av_new_packet(pkt, int(last.size())) >= 0) {
      std::memcpy(pkt->data, last.data(), last.size());
      // One average sample past the end: duration 10240 over 10 samples gives 11264.
      const int64_t end = m->duration + (m->sample_count > 0 ? m->duration / m->sample_count : 1);
      pkt->pts = pkt->dts = av_rescale_q(end, AVRational{1, int(m->time_scale)}, clock);
      ok = av_write_frame(ctx, pkt) >= 0;
    }
    av_packet_free(&pkt);
    // Counted after the extra write, which pushes out the held units, and before the trailer,
    // which may send the copy itself.
    const size_t real = cap.packets.size();
    if (ok) ok = av_write_trailer(ctx) >= 0;
    cap.packets.resize(real);
  } else if (ok) {
    ok = av_write_trailer(ctx) >= 0;
  }
  if (!ok) return done(codecErr);
  char sdp[4096] = {0};
  if (av_sdp_create(&ctx, 1, sdp, sizeof sdp) >= 0) {
    // Keeps only the media section; the session lines before it are written once for the whole
    // movie by hint_export_movie.
    const char* media_part = std::strstr(sdp, "m=");
    if (media_part) {
      // The library names the stream by its own number; the track's control line
      // (its hint track id) is added by the caller.
      std::string text = media_part;
      for (size_t at; (at = text.find("a=control:")) != std::string::npos;) {
        const size_t end = text.find('\n', at);
        text.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
      }
      out->sdp_media = text;
    }
  }
  // Checked before any track is made, so a track that gave no packets leaves the movie unchanged.
  if (cap.packets.empty()) return done(noErr);

  // Packets with one RTP timestamp make one hint sample at that time.
  Track hint = NewMovieTrack(movie, 0, 0, 0);
  // The media uses the RTP clock as its time scale, so timestamp differences serve directly as
  // sample durations.
  Media hm = hint ? NewTrackMedia(hint, kHintMediaType, TimeScale(clock.den), nullptr, 0) : nullptr;
  if (!hm) return done(GetMoviesError() ? GetMoviesError() : OSErr(memFullErr));
  hint->media->handler_name = "Brixel Hint Media Handler";
  // Points the new media at the temporary file, so hint samples are not added to the source
  // movie's own file.
  data_ref& d = hm->data_refs[0];
  d.self = false;
  d.path = data_path;
  int32_t index = 0;
  // This makes the hinted track the first reference, which is what track index 0 in the packet
  // entries means.
  AddTrackReference(hint, media_track, kHintMediaType, &index);
  // The extra room is 8 bytes of versions and packet size, then a 12-byte `tims` atom with the
  // clock rate.
  Handle desc = NewHandleClear(sizeof(SampleDescription) + 8 + 12);
  if (!desc) return done(memFullErr);
  auto* sd = reinterpret_cast<SampleDescription*>(*desc);
  sd->descSize = int32_t(GetHandleSize(desc));
  sd->dataFormat = FOUR_CC("rtp ");
  sd->dataRefIndex = 1;
  uint8_t* x = reinterpret_cast<uint8_t*>(*desc) + sizeof(SampleDescription);
  bytes_put_u16be(x, 1);  // hint track version
  bytes_put_u16be(x + 2, 1);  // highest compatible version
  bytes_put_u32be(x + 4, packet_size);
  bytes_put_u32be(x + 8, 12);
  bytes_put_u32be(x + 12, FOUR_CC("tims"));
  bytes_put_u32be(x + 16, uint32_t(clock.den));

  // Packets are held as indices into the capture, sources as pointers to the candidates that
  // put_packet searches.
  struct group {
    uint32_t ts;
    std::vector<size_t> packets;
    std::vector<const source*> sources;
  };
  std::vector<group> groups;
  for (size_t k = 0, j = 0; k < cap.packets.size(); ++k) {
    // The source whose feeding sent the packet (the last one for the trailer's);
    // an aggregating payload may hold bytes of the few fed before it.
    while (j + 1 < sources.size() && packets_of[j + 1].first <= k) ++j;
    // Bytes 4 to 7 of an RTP header hold the timestamp.
    const uint32_t ts = bytes_get_u32be(cap.packets[k].bytes.data() + 4);
    if (groups.empty() || groups.back().ts != ts) {
      groups.push_back({ts, {}, {}});
      // Candidates are chosen at the group's first packet: its own source and up to 16 before it,
      // so j = 20 gives sources 4 to 20.
      for (size_t i = j >= 16 ? j - 16 : 0; i <= j && i < sources.size(); ++i) groups.back().sources.push_back(&sources[i]);
    }
    groups.back().packets.push_back(k);
  }
  OSErr err = BeginMediaEdits(hm);
  const int64_t media_end = av_rescale_q(m->duration, AVRational{1, int(m->time_scale)}, clock);
  // Times count from the first timestamp. The 32-bit unsigned difference survives a wrap: from
  // 0xFFFFFF00 to 0x100 is 512.
  const uint32_t ts0 = groups.front().ts;
  for (size_t gi = 0; gi < groups.size() && !err; ++gi) {
    const group& g = groups[gi];
    // The first 4 bytes are the packet count and a reserved zero field; the packet table follows.
    std::vector<uint8_t> sample(4), extra;
    std::vector<size_t> fixups;
    bytes_put_u16be(sample.data(), uint16_t(std::min<size_t>(g.packets.size(), 0xFFFF)));
    for (size_t k : g.packets)
      put_packet(&sample, cap.packets[k], g.sources, pcm, uint32_t(gi + 1), &extra, &fixups);
    // Must run while `sample` ends with the packet table, because that length is the start of
    // `extra`. Two packets with one entry each take 4 + 2 * 28 = 60 bytes, so a second payload at
    // 1000 in `extra` is found at 1060.
    for (size_t at : fixups) bytes_put_u32be(&sample[at], bytes_get_u32be(&sample[at]) + uint32_t(sample.size()));
    sample.insert(sample.end(), extra.begin(), extra.end());
    const int64_t t = int64_t(uint32_t(g.ts - ts0));
    // The last group lasts to the end of the media, or one tick when its time is already there or
    // past it.
    const int64_t next = gi + 1 < groups.size() ? int64_t(uint32_t(groups[gi + 1].ts - ts0)) : std::max(media_end, t + 1);
    Handle h = nullptr;
    if (PtrToHand(sample.data(), &h, long(sample.size())) != noErr) {
      err = memFullErr;
      break;
    }
    err = AddMediaSample(hm, h, 0, uint32_t(sample.size()), TimeValue(std::max<int64_t>(1, next - t)),
                         reinterpret_cast<SampleDescriptionHandle>(desc), 1, 0, nullptr);
    DisposeHandle(h);
  }
  // Called after a failure too, so the edit session is closed; the earlier error wins.
  OSErr end_err = EndMediaEdits(hm);
  if (!err) err = end_err;
  // The hint track plays over the whole span of the track it hints.
  if (!err) err = InsertMediaIntoTrack(hint, 0, 0, GetMediaDuration(hm), 0x10000);
  DisposeHandle(desc);
  if (err) {
    // A failed track is removed here, as the caller only cleans up tracks it was handed.
    DisposeMovieTrack(hint);
    return done(err);
  }
  out->hint = hint;
  return done(noErr);
}

void put_user_data(UserDataRecord* ud, OSType type, const std::vector<uint8_t>& data) {
  // Replaces every item of the type, so a movie that already carries such data does not end up
  // with two.
  ud->items.erase(std::remove_if(ud->items.begin(), ud->items.end(), [&](const user_data_item& i) { return i.type == type; }),
                  ud->items.end());
  ud->items.push_back({type, data});
}

// The size field counts the 8 header bytes, so an empty body gives an atom of size 8.
std::vector<uint8_t> atom_bytes(OSType type, const std::string& body) {
  std::vector<uint8_t> out(8 + body.size());
  bytes_put_u32be(out.data(), uint32_t(out.size()));
  bytes_put_u32be(out.data() + 4, type);
  if (!body.empty()) std::memcpy(out.data() + 8, body.data(), body.size());
  return out;
}

}  // namespace

bool hint_exporter_available() { return av_guess_format("rtp", nullptr, nullptr) != nullptr; }

OSErr hint_settings_write(const hint_settings& s, QTAtomContainer c) {
  uint8_t size[4];
  bytes_put_u32be(size, s.packet_size);
  // The value is stored as 4 big-endian bytes under id 1, the form hint_settings_read requires.
  OSErr err = QTInsertChild(c, kParentAtomIsContainer, kPacketSizeAtom, 1, 0, 4, size, nullptr);
  // An empty atom: its presence alone is the setting.
  if (!err && s.fcon) err = QTInsertChild(c, kParentAtomIsContainer, kFconAtom, 1, 0, 0, nullptr, nullptr);
  return err;
}

void hint_settings_read(hint_settings* s, QTAtomContainer c) {
  if (!s || !c) return;
  if (QTAtom a = QTFindChildByID(c, kParentAtomIsContainer, kPacketSizeAtom, 1, nullptr)) {
    int32_t n = 0;
    Ptr p = nullptr;
    // A wrong length or a value outside 128 to 9000 keeps the packet size already in `s`.
    if (QTGetAtomDataPtr(c, a, &n, &p) == noErr && n == 4) {
      const uint32_t v = bytes_get_u32be(p);
      if (v >= kMinPacket && v <= kMaxPacket) s->packet_size = v;
    }
  }
  // Unlike the packet size, this is overwritten each time: a container without the atom clears it.
  s->fcon = QTFindChildByID(c, kParentAtomIsContainer, kFconAtom, 1, nullptr) != 0;
}

bool hint_options_dialog(hint_settings* s) {
  std::vector<option_desc> opts(1);
  opts[0].key = "packet_size";
  opts[0].name = "Packet size limit (bytes)";
  opts[0].help = "The largest RTP packet a streaming server sends, header included.";
  opts[0].min = kMinPacket;
  opts[0].max = kMaxPacket;
  opts[0].default_value = 1450;
  opts[0].value = s->packet_size;
  // Cancelling returns before anything is stored, so `s` is unchanged.
  if (!options_dialog_run("Hint Exporter Settings", &opts)) return false;
  s->packet_size = uint32_t(opts[0].value);
  return true;
}

OSErr hint_export_movie(const hint_settings& s, const FSSpec* file, Movie movie, MovieProgressUPP progress,
                        long refcon) {
  if (!file || !movie) return paramErr;
  const std::string target = fspath_of(*file);
  // A hidden neighbour of the target: movie.mov gives .movie.mov.hints in the same folder.
  const std::string data_path = fspath_folder(target) + "/." + fspath_leaf(target) + ".hints";
  {
    // Creating the file now empties a leftover and shows an unwritable folder before the movie is
    // touched.
    int fd = ::open(data_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return permErr;
    ::close(fd);
  }
  if (progress) progress(movie, movieProgressOpen, progressOpExportMovie, 0, refcon);
  std::vector<Track> originals;
  // The list is copied first because hint_track adds tracks to the movie, and walking the live
  // list would reach those too.
  for (auto& t : movie->tracks) originals.push_back(t.get());
  std::vector<hinted_track> made;
  OSErr err = noErr;
  for (size_t i = 0; i < originals.size() && !err; ++i) {
    hinted_track h;
    err = hint_track(movie, originals[i], s.packet_size, data_path, &h);
    // Recorded before the progress call, so a track made just before the user stops is still
    // removed below.
    if (h.hint) made.push_back(h);
    // Progress is a 16.16 fraction: one of four tracks done gives 0x4000.
    if (progress && progress(movie, movieProgressUpdatePercent, progressOpExportMovie,
                             Fixed(int64_t(i + 1) * 0x10000 / int64_t(originals.size())), refcon))
      err = progressProcAborted;
  }
  // The movie's user data is copied before the session description is put in, and restored after
  // the export whether it succeeded or not.
  UserDataRecord saved = movie->user_data;
  if (!err && !made.empty()) {
    std::string session = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=" + fspath_leaf(target) + "\r\nt=0 0\r\na=control:*\r\n";
    for (hinted_track& h : made) {
      // The control line names the hint track's id, known only now that the track exists.
      const std::string sdp = h.sdp_media + "a=control:trackID=" + std::to_string(h.hint->id) + "\r\n";
      put_user_data(&h.hint->user_data, FOUR_CC("hnti"), atom_bytes(FOUR_CC("sdp "), sdp));
    }
    put_user_data(&movie->user_data, FOUR_CC("hnti"), atom_bytes(FOUR_CC("rtp "), "sdp " + session));
  }
  // Comes before flattening, which has to read the hint samples back from the temporary file.
  movie_finish_sinks(movie);
  if (!err) {
    // The returned movie only tells whether the file was written, and is disposed of at once.
    Movie flat = FlattenMovieData(movie, flattenAddMovieToDataFork | flattenForceMovieResourceBeforeMovieData, file,
                                  FOUR_CC("TVOD"), 0, createMovieFileDeleteCurFile | createMovieFileDontCreateResFile);
    if (!flat) err = GetMoviesError() ? GetMoviesError() : OSErr(ioErr);
    else DisposeMovie(flat);
  }
  // The caller's movie is left as it came.
  for (hinted_track& h : made) DisposeMovieTrack(h.hint);
  movie->user_data = saved;
  // Drops the movie's record of the temporary file and closes its descriptor before the file is
  // deleted; erase returns the next element, so only the other branch advances.
  for (auto it = movie->sinks.begin(); it != movie->sinks.end();)
    if (it->path == data_path) {
      if (it->fd >= 0) ::close(it->fd);
      it = movie->sinks.erase(it);
    } else {
      ++it;
    }
  ::unlink(data_path.c_str());
  // Sent after a failure too, to pair with the open call; its answer is ignored because nothing is
  // left to stop.
  if (progress) progress(movie, movieProgressClose, progressOpExportMovie, 0x10000, refcon);
  return err;
}
