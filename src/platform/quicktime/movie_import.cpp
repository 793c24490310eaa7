// Importing other containers through libavformat.
#include "platform/quicktime/movie_import.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include "platform/bytes.h"
#include "platform/quicktime/movie_codecs.h"
#include "platform/quicktime/movie_model.h"
#include "platform/toolbox/memory.h"

namespace {

// Where one packet's bytes lie and when it plays. The read loop fills these records and the track
// builder turns them into media samples. Times stay in the stream's own time base and may be
// AV_NOPTS_VALUE.
struct packet_rec {
  int64_t offset;
  uint32_t size;
  int64_t dts, pts, duration;
  bool key;
  bool temp;  // copied into the temporary data file
};

// Gathers one imported stream between the two passes: the read loop collects packets and skip,
// then the track loop sets pcm and bytes_per_frame and builds from them. The AVStream belongs to
// the format context, so these records must not outlive it.
struct stream_rec {
  int index;
  AVStream* st;
  Track track = nullptr;
  Media media = nullptr;
  int64_t scale_num = 1;  // media units per stream time-base tick, as num/den
  int64_t scale_den = 1;
  bool pcm = false;
  // Zero for compressed sound, which is stored packet by packet instead of frame by frame.
  uint32_t bytes_per_frame = 0;
  int64_t skip = 0;  // decoded frames before the first one heard (encoder priming)
  std::vector<packet_rec> packets;
};

// Leans on libavcodec's numbering, where the PCM ids form one block that ends before the first
// ADPCM id.
bool is_pcm(AVCodecID id) { return id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT; }

OSType pcm_fourcc(AVCodecID id, int bits) {
  switch (id) {
    case AV_CODEC_ID_PCM_S16LE: return FOUR_CC("sowt");
    case AV_CODEC_ID_PCM_S16BE: case AV_CODEC_ID_PCM_S8: return FOUR_CC("twos");
    case AV_CODEC_ID_PCM_U8: return FOUR_CC("raw ");
    case AV_CODEC_ID_PCM_MULAW: return FOUR_CC("ulaw");
    case AV_CODEC_ID_PCM_ALAW: return FOUR_CC("alaw");
    case AV_CODEC_ID_PCM_F32LE: case AV_CODEC_ID_PCM_F32BE: return FOUR_CC("fl32");
    case AV_CODEC_ID_PCM_F64LE: case AV_CODEC_ID_PCM_F64BE: return FOUR_CC("fl64");
    default: break;
  }
  // Formats not named above are told apart by width alone, so PCM_S24LE with 24 bits gives in24.
  if (bits == 24) return FOUR_CC("in24");
  if (bits == 32) return FOUR_CC("in32");
  return FOUR_CC("twos");
}

void append_atom(std::vector<uint8_t>* v, OSType type, const void* p, size_t n) {
  // Kept as an offset, not a pointer, because the resize may move the buffer.
  size_t at = v->size();
  v->resize(at + 8 + n);
  // The length counts its own eight header bytes: a 5-byte payload is written as 13.
  bytes_put_u32be(v->data() + at, uint32_t(8 + n));
  bytes_put_u32be(v->data() + at + 4, type);
  if (n) std::memcpy(v->data() + at + 8, p, n);
}

// Joins the fixed part and its extension atoms in a new handle, which the caller owns. The fixed
// part must begin with a SampleDescription, since descSize is patched to the total length
// afterwards. Gives nullptr when the allocation fails.
Handle make_handle(const std::vector<uint8_t>& fixed, const std::vector<uint8_t>& ext) {
  Handle h = NewHandle(Size(fixed.size() + ext.size()));
  if (!h) return nullptr;
  std::memcpy(*h, fixed.data(), fixed.size());
  if (!ext.empty()) std::memcpy(*h + fixed.size(), ext.data(), ext.size());
  reinterpret_cast<SampleDescription*>(*h)->descSize = int32_t(fixed.size() + ext.size());
  return h;
}

std::vector<uint8_t> extensions_for(const AVCodecParameters* cp) {
  std::vector<uint8_t> ext;
  if (cp->extradata_size > 0) {
    OSType t = FOUR_CC("glbl");
    // A leading 1 is the version byte of an avcC or hvcC configuration record. Extradata in
    // start-code form begins with 0 and stays under glbl.
    if (cp->codec_id == AV_CODEC_ID_H264 && cp->extradata[0] == 1) t = FOUR_CC("avcC");
    if (cp->codec_id == AV_CODEC_ID_HEVC && cp->extradata[0] == 1) t = FOUR_CC("hvcC");
    append_atom(&ext, t, cp->extradata, size_t(cp->extradata_size));
  }
  // The decoder's name travels with the description, so that streams without a
  // QuickTime code decode as they were read.
  if (const AVCodec* c = avcodec_find_decoder(cp->codec_id))
    append_atom(&ext, FOUR_CC("BXcn"), c->name, std::strlen(c->name));
  return ext;
}

Handle video_description(const AVCodecParameters* cp) {
  ImageDescription d{};
  OSType f = codec_fourcc(cp->codec_id, true);
  // libavformat keeps a tag's first character in the lowest byte, so the swap brings it to the
  // top, where a big-endian four-character code has it.
  if (!f && cp->codec_tag) f = __builtin_bswap32(cp->codec_tag);
  d.cType = f ? f : FOUR_CC("????");
  d.dataRefIndex = 1;
  d.vendor = FOUR_CC("appl");
  d.width = int16_t(cp->width);
  d.height = int16_t(cp->height);
  // 72 dots per inch as 16.16 fixed point.
  d.hRes = d.vRes = 72 << 16;
  d.frameCount = 1;
  const AVCodecDescriptor* desc = avcodec_descriptor_get(cp->codec_id);
  const char* name = desc ? desc->long_name : "";
  size_t n = std::min<size_t>(std::strlen(name), 31);
  // A Pascal string: the length byte comes first, and at most 31 characters follow.
  d.name[0] = uint8_t(n);
  std::memcpy(d.name + 1, name, n);
  const AVPixFmtDescriptor* pd = av_pix_fmt_desc_get(AVPixelFormat(cp->format));
  d.depth = pd && (pd->flags & AV_PIX_FMT_FLAG_ALPHA) ? 32 : 24;
  d.clutID = -1;
  std::vector<uint8_t> fixed(sizeof d);
  std::memcpy(fixed.data(), &d, sizeof d);
  return make_handle(fixed, extensions_for(cp));
}

Handle sound_description(const AVCodecParameters* cp, bool pcm, uint32_t* bytes_per_frame) {
  SoundDescriptionV1 v{};
  int ch = std::max(cp->ch_layout.nb_channels, 1);
  int bits = av_get_bits_per_sample(cp->codec_id);
  v.desc.dataRefIndex = 1;
  v.desc.version = 1;
  v.desc.numChannels = int16_t(ch);
  uint32_t rate = uint32_t(std::max(cp->sample_rate, 1));
  // The rate is 16.16 fixed point, so 44100 becomes 0xAC440000. Anything over 65535 would overflow
  // the whole part and is capped; the media's time scale still carries the real rate.
  v.desc.sampleRate = rate > 0xffff ? 0xffff0000u : rate << 16;
  if (pcm && bits > 0) {
    v.desc.dataFormat = pcm_fourcc(cp->codec_id, bits);
    v.desc.sampleSize = int16_t(bits);
    v.samplesPerPacket = 1;
    v.bytesPerPacket = uint32_t(bits / 8);
    // One frame holds a sample of every channel: 16-bit stereo gives 2 * 2 = 4 bytes. The importer
    // divides packet sizes by this.
    v.bytesPerFrame = uint32_t(bits / 8 * ch);
    v.bytesPerSample = uint32_t(bits / 8);
    *bytes_per_frame = v.bytesPerFrame;
  } else {
    OSType f = codec_fourcc(cp->codec_id, false);
    v.desc.dataFormat = f ? f : FOUR_CC("????");
    v.desc.sampleSize = 16;
    v.desc.compressionID = -2;
    v.samplesPerPacket = uint32_t(std::max(cp->frame_size, 0));
    // This codec has a fixed packing: 34 bytes per channel hold 64 samples, so a stereo frame
    // takes 68 bytes.
    if (cp->codec_id == AV_CODEC_ID_ADPCM_IMA_QT) {
      v.samplesPerPacket = 64;
      v.bytesPerFrame = uint32_t(34 * ch);
      v.bytesPerPacket = 34;
      v.bytesPerSample = 2;
    }
    *bytes_per_frame = 0;
  }
  std::vector<uint8_t> fixed(sizeof v);
  std::memcpy(fixed.data(), &v, sizeof v);
  return make_handle(fixed, extensions_for(cp));
}

// A temporary file made on the first write and deleted on destruction unless keep() was called. An
// import that copies nothing leaves no file and an empty path(), and an early return cleans up by
// itself.
class temp_data {
 public:
  ~temp_data() {
    if (fd_ >= 0) close(fd_);
    if (!kept_ && !path_.empty()) unlink(path_.c_str());
  }
  void keep() { kept_ = true; }
  bool write(const uint8_t* p, size_t n, int64_t* at) {
    if (fd_ < 0) {
      const char* dir = getenv("TMPDIR");
      std::string tmpl = std::string(dir && *dir ? dir : "/tmp") + "/brixel-import-XXXXXX";
      // mkstemp writes the chosen name over the X's, so it needs a writable, zero-terminated
      // buffer.
      std::vector<char> buf(tmpl.begin(), tmpl.end());
      buf.push_back(0);
      fd_ = mkstemp(buf.data());
      if (fd_ < 0) return false;
      path_ = buf.data();
    }
    *at = end_;
    size_t done = 0;
    // pwrite may take fewer bytes than asked, so the rest is retried from where it stopped.
    while (done < n) {
      ssize_t w = pwrite(fd_, p + done, n - done, end_ + int64_t(done));
      if (w <= 0) return false;
      done += size_t(w);
    }
    // Moves on only after a complete write, so the offset handed out always marks the start of a
    // whole packet.
    end_ += int64_t(n);
    return true;
  }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  bool kept_ = false;
  std::string path_;
  int64_t end_ = 0;
};

// Whether the packet's bytes stand whole at `pos` in the file.
bool lies_at(int fd, int64_t pos, const AVPacket* pkt, std::vector<uint8_t>* buf) {
  // libavformat reports -1 when it doesn't know a packet's position.
  if (pos < 0) return false;
  buf->resize(size_t(pkt->size));
  ssize_t n = pread(fd, buf->data(), size_t(pkt->size), pos);
  // Comparing the bytes also rejects packets the demuxer has altered, whose stored form differs
  // from what the decoder needs.
  return n == pkt->size && std::memcmp(buf->data(), pkt->data, size_t(pkt->size)) == 0;
}

// The earliest presentation time of a stream's packets (their decode time where
// they carry none); AV_NOPTS_VALUE when none carries a time.
int64_t first_presentation(const stream_rec& s) {
  int64_t first = AV_NOPTS_VALUE;
  for (const packet_rec& p : s.packets) {
    const int64_t t = p.pts != AV_NOPTS_VALUE ? p.pts : p.dts;
    // Packets come in decode order, so the first need not be the earliest shown: times 3, 1, 2
    // give 1.
    if (t != AV_NOPTS_VALUE && (first == AV_NOPTS_VALUE || t < first)) first = t;
  }
  return first;
}

double stream_start_seconds(const stream_rec& s) {
  const int64_t first = first_presentation(s);
  double start = first == AV_NOPTS_VALUE ? 0 : double(first) * av_q2d(s.st->time_base);
  const int rate = s.st->codecpar->sample_rate;
  // Priming is decoded but not heard, so it delays the start: 2112 frames at 44100 Hz add about
  // 0.048 s.
  if (s.st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && rate > 0) start += double(s.skip) / rate;
  return start;
}

}  // namespace

// Only tests whether libavformat accepts the container. An import can still fail later, for
// instance when there is no picture or sound stream.
bool import_can_open(const std::string& path) {
  AVFormatContext* fc = nullptr;
  if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0) return false;
  avformat_close_input(&fc);
  return true;
}

bool import_is_still_image(const std::string& path) {
  codec_quiet_logs();
  AVFormatContext* fc = nullptr;
  if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0) return false;
  std::string name = fc->iformat ? fc->iformat->name : "";
  avformat_close_input(&fc);
  auto ends_with = [&](const char* e) {
    size_t n = std::strlen(e);
    return name.size() >= n && name.compare(name.size() - n, n, e) == 0;
  };
  // Judged by the demuxer's name alone: single-image demuxers end in _pipe, as png_pipe does. A
  // gif counts as a still however many frames it has.
  return name == "image2" || name == "gif" || ends_with("_pipe");
}

// Reads every packet first and builds the tracks afterwards, because the common start time and the
// sample durations depend on packets not yet seen. On success the caller owns the movie in *out;
// on any error *out stays null.
OSErr import_movie_from_file(const std::string& path, Movie* out) {
  *out = nullptr;
  codec_quiet_logs();
  AVFormatContext* fc = nullptr;
  if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0) return cantFindHandler;
  struct closer {
    AVFormatContext** f;
    ~closer() { avformat_close_input(f); }
  } close_fc{&fc};
  if (avformat_find_stream_info(fc, nullptr) < 0) return cantOpenHandler;
  // A second descriptor on the same file, so that raw bytes can be checked without disturbing
  // libavformat's reading position.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fnfErr;
  struct fd_closer {
    int fd;
    ~fd_closer() { close(fd); }
  } close_fd{fd};

  std::vector<stream_rec> streams;
  // From container stream number to position in streams, -1 for those left out. Video, subtitles,
  // sound gives 0, -1, 1.
  std::vector<int> map(fc->nb_streams, -1);
  for (unsigned i = 0; i < fc->nb_streams; ++i) {
    AVStream* st = fc->streams[i];
    AVMediaType t = st->codecpar->codec_type;
    // Cover art is presented as a video stream, but is no moving picture track.
    if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
    if (t != AVMEDIA_TYPE_VIDEO && t != AVMEDIA_TYPE_AUDIO) continue;
    if (st->codecpar->codec_id == AV_CODEC_ID_NONE) continue;
    // Refused before a packet is read: its frames could not be drawn anywhere.
    if (t == AVMEDIA_TYPE_VIDEO && qd_picture_too_large(st->codecpar->width, st->codecpar->height))
      return invalidRect;
    stream_rec s;
    s.index = int(i);
    s.st = st;
    map[i] = int(streams.size());
    streams.push_back(std::move(s));
  }
  if (streams.empty()) return noMovieFound;

  temp_data temp;
  AVPacket* pkt = av_packet_alloc();
  std::vector<uint8_t> scratch;
  OSErr err = noErr;
  while (av_read_frame(fc, pkt) >= 0) {
    int si = pkt->stream_index >= 0 && unsigned(pkt->stream_index) < map.size() ? map[pkt->stream_index] : -1;
    if (si >= 0 && pkt->size > 0) {
      stream_rec& s = streams[size_t(si)];
      packet_rec p{};
      p.size = uint32_t(pkt->size);
      p.dts = pkt->dts;
      p.pts = pkt->pts;
      p.duration = pkt->duration;
      p.key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
      // Only the first packet's count matters as priming; its first four bytes are the number of
      // samples to drop from the start.
      if (s.packets.empty()) {
        size_t n = 0;
        if (const uint8_t* sd = av_packet_get_side_data(pkt, AV_PKT_DATA_SKIP_SAMPLES, &n); sd && n >= 4)
          s.skip = int64_t(bytes_get_u32le(sd));
      }
      // Referring to the source file is preferred, and copying is the last resort. Both positions
      // are mere candidates until lies_at has compared the bytes.
      if (lies_at(fd, pkt->pos, pkt, &scratch)) {
        p.offset = pkt->pos;
      } else if (lies_at(fd, pkt->pos + 8, pkt, &scratch)) {
        p.offset = pkt->pos + 8;  // after a RIFF chunk header
      } else if (temp.write(pkt->data, size_t(pkt->size), &p.offset)) {
        p.temp = true;
      } else {
        // Leaves by break so that the packet is freed below; the temporary file goes when temp is
        // destroyed.
        err = dskFulErr;
        av_packet_unref(pkt);
        break;
      }
      s.packets.push_back(p);
    }
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  if (err) return err;

  Movie mv = movie_new_record();
  mv->time_scale = 600;
  mv->default_path = path;
  // Movie time 0 is the earliest moment any stream is seen or heard: the first
  // presentation time, after the sound's priming frames.
  double t0 = 1e300;
  for (stream_rec& s : streams) {
    // A stream without packets would report a start of 0 and could wrongly pull the movie's origin
    // forward.
    if (s.packets.empty()) continue;
    t0 = std::min(t0, stream_start_seconds(s));
  }
  if (t0 > 1e299) t0 = 0;

  for (stream_rec& s : streams) {
    if (s.packets.empty()) continue;
    AVCodecParameters* cp = s.st->codecpar;
    bool video = cp->codec_type == AVMEDIA_TYPE_VIDEO;
    Track t = NewMovieTrack(mv, video ? cp->width << 16 : 0, video ? cp->height << 16 : 0,
                            video ? 0 : 0x100);
    // Sound counts time in sample frames, so skip can serve as a media time unconverted. The 600
    // for video is replaced below.
    Media m = NewTrackMedia(t, video ? VideoMediaType : SoundMediaType,
                            video ? 600 : std::max(cp->sample_rate, 1), nullptr, 0);
    // Emptied so that the numbering is certain: reference 1 is the source file and 2 the temporary
    // one, as the samples below assume.
    m->data_refs.clear();
    data_ref src;
    src.path = path;
    src.self = true;  // the movie's own file: the one it was read from
    m->data_refs.push_back(src);
    if (!temp.path().empty()) {
      data_ref tr;
      tr.path = temp.path();
      m->data_refs.push_back(tr);
    }
    AVRational tb = s.st->time_base;
    // Video keeps the stream's own clock when it is a whole-number rate.
    if (video) {
      // A time base of 1/24000 gives a scale of 24000. 1001/30000 has no whole rate, so 90000 is
      // used and one tick becomes 3003 units.
      int64_t scale = tb.num == 1 && tb.den > 0 && tb.den <= 1000000 ? tb.den : 90000;
      m->time_scale = TimeScale(scale);
    }
    AVRational mtb{1, m->time_scale};
    Handle desc = video ? video_description(cp) : sound_description(cp, is_pcm(cp->codec_id), &s.bytes_per_frame);
    if (!desc) {
      DisposeMovie(mv);
      return memFullErr;
    }
    m->descriptions.push_back(desc);
    s.pcm = !video && is_pcm(cp->codec_id) && s.bytes_per_frame > 0;
    // Decode times, filled where the container left them out.
    int64_t prev = AV_NOPTS_VALUE, prev_dur = 0;
    std::vector<int64_t> dts(s.packets.size());
    for (size_t i = 0; i < s.packets.size(); ++i) {
      packet_rec& p = s.packets[i];
      int64_t d = p.dts != AV_NOPTS_VALUE ? p.dts : p.pts;
      // Decode times must not run backwards, since durations are their differences. A missing or
      // earlier time is replaced by the previous one plus its duration; the very first falls back
      // to 0.
      if (d == AV_NOPTS_VALUE || (prev != AV_NOPTS_VALUE && d < prev)) d = prev == AV_NOPTS_VALUE ? 0 : prev + prev_dur;
      dts[i] = av_rescale_q(d, tb, mtb);
      prev = d;
      prev_dur = p.duration > 0 ? p.duration : 0;
    }
    // In movie units of 1/600 s, rounded. Video starting at 0.08 s beside sound heard from 0.048 s
    // gives 19.2, so 19.
    const int64_t first_movie = int64_t((stream_start_seconds(s) - t0) * 600 + 0.5);
    // The media time of the first frame shown (video decoded ahead of its display)
    // or heard (sound after its priming).
    int64_t media_start = 0;
    if (video) {
      int64_t pts0 = first_presentation(s);
      // Media time 0 is the first packet's decode time, so this is its distance to the earliest
      // display: decoding from -2 and showing from 0 starts at 2.
      if (pts0 != AV_NOPTS_VALUE) media_start = std::max<int64_t>(0, av_rescale_q(pts0, tb, mtb) - dts[0]);
    } else {
      media_start = s.skip;
    }
    for (size_t i = 0; i < s.packets.size(); ++i) {
      packet_rec& p = s.packets[i];
      uint16_t dref = p.temp ? 2 : 1;
      if (s.pcm) {
        uint32_t frames = p.size / s.bytes_per_frame;
        if (!frames) continue;
        // A PCM packet becomes a run of equal samples, each one frame long: 4096 bytes at 4 per
        // frame give 1024 samples of duration 1.
        media_append_sample(m, p.offset, s.bytes_per_frame, 1, 0, true, 1, dref, frames);
        continue;
      }
      int64_t dur;
      // Taken from the gap to the next decode time, so that the durations add up to the real
      // timeline. The last packet has no successor and uses its own duration, then the previous
      // gap, then a default.
      if (i + 1 < s.packets.size()) dur = dts[i + 1] - dts[i];
      else if (p.duration > 0) dur = av_rescale_q(p.duration, tb, mtb);
      else dur = i > 0 ? dts[i] - dts[i - 1] : (video ? m->time_scale / 25 : 1024);
      if (dur < 0) dur = 0;
      // Compressed sound without usable times still advances by the codec's frame length.
      if (!video && !s.pcm && dur == 0 && cp->frame_size > 0) dur = cp->frame_size;
      int64_t comp = 0;
      // The display offset from decoding: decoded at 2 and shown at 5 gives 3.
      if (video && p.pts != AV_NOPTS_VALUE) comp = av_rescale_q(p.pts, tb, mtb) - dts[i];
      if (comp < 0) comp = 0;
      media_append_sample(m, p.offset, p.size, uint32_t(std::min<int64_t>(dur, UINT32_MAX)), int32_t(comp),
                          video ? p.key : true, 1, dref);
    }
    media_index(m);
    // Happens when each PCM packet was shorter than one frame; the track is removed so the movie
    // holds no empty one.
    if (m->sample_count == 0) {
      DisposeMovieTrack(t);
      continue;
    }
    // Video shows its whole media from its first frame on; sound loses its priming.
    if (!video && media_start >= m->duration) media_start = 0;
    const int64_t shown = video ? m->duration : m->duration - media_start;
    // Converts to movie units, rounding to nearest: 44000 frames at 44100 Hz give 599. The wide
    // type keeps the product from overflowing.
    int64_t movie_dur = int64_t((__int128(shown) * 600 + m->time_scale / 2) / m->time_scale);
    // A media time of -1 marks an empty edit, which holds the track back until its start. It must
    // come before the edit that plays the media.
    if (first_movie > 0) t->edits.push_back(track_edit{first_movie, -1, 0x10000});
    t->edits.push_back(track_edit{std::max<int64_t>(movie_dur, 1), media_start, 0x10000});
  }
  if (!temp.path().empty()) {
    // The movie's samples now point into this file, so its path is recorded there and temp no
    // longer deletes it.
    mv->temp_files.push_back(temp.path());
    temp.keep();
  }
  if (mv->tracks.empty()) {
    DisposeMovie(mv);
    return noMovieFound;
  }
  *out = mv;
  return noErr;
}
