// The RealMedia build engine over the codec library: rv10/rv20 video and real_144
// sound, written by the program's own RealMedia writer.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <unistd.h>

#include "platform/realmedia/rm_engine.h"
#include "platform/realmedia/rm_writer.h"

namespace {

// Packs four characters with the first in the highest byte, so "RV10" becomes 0x52563130. Only the
// first four characters are read; the array's fifth is the terminator.
constexpr uint32_t fourcc_hi(const char c[5]) {
  return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
         uint32_t(uint8_t(c[3]));
}
// RealAudio codes are reported with their first character in the low byte.
constexpr uint32_t fourcc_lo(const char c[5]) {
  return uint32_t(uint8_t(c[3])) << 24 | uint32_t(uint8_t(c[2])) << 16 | uint32_t(uint8_t(c[1])) << 8 |
         uint32_t(uint8_t(c[0]));
}

// One row of the sound table. The same row feeds the codec lists shown to the program, the check
// of the input format and the encoder's setup, so a change here reaches all three.
struct audio_codec_desc {
  RMACodecID id;
  const char* name;
  uint32_t level, bit_rate, channels, rate;
  const char* encoder;
};
struct video_codec_desc {
  RMACodecID id;
  const char* name;
  // Frame width and height must both divide by multiple; PrepareToEncode refuses other sizes
  // before an encoder is opened.
  uint32_t level, multiple;
  const char* encoder;
  uint32_t sub_id;  // the version word of the stream header, for decoding the preview
};

// Objects handed to the program keep pointers and references into these tables, which is sound
// because the tables have static lifetime.
const audio_codec_desc kAudioCodecs[] = {
    {{fourcc_lo("lpcJ"), 0}, "8 Kbps Voice - RealAudio 14.4", 4, 8000, 1, 8000, "real_144"},
};
const video_codec_desc kVideoCodecs[] = {
    {{fourcc_hi("RV10"), 0}, "RealVideo 1.0", 5, 16, "rv10", 0x10000000},
    {{fourcc_hi("RV20"), 0}, "RealVideo G2", 6, 4, "rv20", 0x20103001},
};

// Code and flavor must both match; an unknown pair gives null, which PrepareToEncode turns into
// PNR_BAD_CODEC.
const audio_codec_desc* find_audio(uint32_t code, uint32_t flavor) {
  for (const auto& c : kAudioCodecs)
    if (c.id.code == code && c.id.flavor == flavor) return &c;
  return nullptr;
}
const video_codec_desc* find_video(uint32_t code, uint32_t flavor) {
  for (const auto& c : kVideoCodecs)
    if (c.id.code == code && c.id.flavor == flavor) return &c;
  return nullptr;
}

std::vector<std::string> g_access_path;

std::string printable_code(uint32_t code, bool low_first) {
  char s[5];
  for (int i = 0; i < 4; ++i) {
    // For i = 1 the shift is 8 when the first character is lowest and 16 when it is highest.
    const int shift = low_first ? 8 * i : 24 - 8 * i;
    const char c = char((code >> shift) & 0xff);
    s[i] = (c >= 32 && c < 127) ? c : '?';
  }
  s[4] = 0;
  return s;
}

// --- codec enumeration ---

class codec_info : public IRMACodecInfo {
 public:
  codec_info(RMACodecID id, const char* name, uint32_t level) : id_(id), name_(name), level_(level) {}
  PN_RESULT GetCodecID(RMACodecID* id) override { return *id = id_, PNR_OK; }
  PN_RESULT GetCodecName(char* name, uint32_t size) override {
    if (!name || size == 0) return PNR_FAIL;
    // snprintf cuts a name that does not fit and still ends it with a null, so a short buffer gets
    // a shortened name and PNR_OK.
    std::snprintf(name, size, "%s", name_);
    return PNR_OK;
  }
  PN_RESULT GetPlayerCompatibility(uint32_t* level) override { return *level = level_, PNR_OK; }

 private:
  RMACodecID id_;
  const char* name_;
  uint32_t level_;
};
class audio_info : public IRMAAudioCodecInfo {
 public:
  explicit audio_info(const audio_codec_desc& d) : d_(d) {}
  PN_RESULT GetBitRate(uint32_t* v) override { return *v = d_.bit_rate, PNR_OK; }
  PN_RESULT GetNumChannels(uint32_t* v) override { return *v = d_.channels, PNR_OK; }
  PN_RESULT GetSampleRate(uint32_t* v) override { return *v = d_.rate, PNR_OK; }

 private:
  const audio_codec_desc& d_;
};
// Exactly one of the two pointers is set. It decides which table row the item speaks for, and a
// video item answers the audio query with null.
class codec_item : public IRMACodecItem {
 public:
  codec_item(const audio_codec_desc* a, const video_codec_desc* v) : a_(a), v_(v) {}
  // Makes a new object at each call, which the caller then owns.
  IRMACodecInfo* QueryCodecInfo() override {
    return a_ ? new codec_info(a_->id, a_->name, a_->level) : new codec_info(v_->id, v_->name, v_->level);
  }
  IRMAAudioCodecInfo* QueryAudioCodecInfo() override { return a_ ? new audio_info(*a_) : nullptr; }

 private:
  const audio_codec_desc* a_;
  const video_codec_desc* v_;
};
class codec_enum : public IRMACodecEnum {
 public:
  explicit codec_enum(bool audio) : audio_(audio) {}
  // Rewinds and then takes the ordinary step, so GetFirst can restart a walk at any time.
  PN_RESULT GetFirst(IRMACodecItem** item) override { return next_ = 0, GetNext(item); }
  PN_RESULT GetNext(IRMACodecItem** item) override {
    *item = nullptr;
    // The item is nulled before the bound is checked, so a caller that reads it after PNR_ENUM_END
    // finds null rather than the previous item.
    const size_t n = audio_ ? std::size(kAudioCodecs) : std::size(kVideoCodecs);
    if (next_ >= n) return PNR_ENUM_END;
    *item = audio_ ? new codec_item(&kAudioCodecs[next_], nullptr) : new codec_item(nullptr, &kVideoCodecs[next_]);
    ++next_;
    return PNR_OK;
  }

 private:
  bool audio_;
  size_t next_ = 0;
};
class codec_manager : public IRMACodecManager {
 public:
  PN_RESULT GetAudioCodecEnum(IRMACodecEnum** out) override { return *out = new codec_enum(true), PNR_OK; }
  PN_RESULT GetVideoCodecEnum(IRMACodecEnum** out) override { return *out = new codec_enum(false), PNR_OK; }
};

// Holds its own copy of the bytes. The pointer from GetBuffer is good until the next Set or the
// object's release.
class buffer : public IRMABuffer {
 public:
  PN_RESULT Set(const uint8_t* data, uint32_t size) override {
    bytes_.assign(data, data + size);
    return PNR_OK;
  }
  const uint8_t* GetBuffer() override { return bytes_.data(); }
  uint32_t GetSize() override { return uint32_t(bytes_.size()); }

 private:
  std::vector<uint8_t> bytes_;
};

// --- the job ---

struct audience_state {
  bool configured = false;
  float total_kbps = 0;
  bool audio_set = false, with_video = false;
  uint32_t audio_class = 0, audio_code = 0, audio_flavor = 0;
  bool video_set = false;
  uint32_t video_code = 0, video_flavor = 0;
  float max_fps = 0;
};

// The band a voice codec carries: a windowed-sinc low-pass below 3.4 kHz at 8 kHz,
// so that noise near the top of the band (a resampler's leftovers) does not upset
// the codec's prediction. Its delay is taken off: what comes out lines up with
// what went in, and flush() gives the rest.
class band_limit {
 public:
  // With 63 taps the filter's centre is tap 31, so each result belongs to the input 31 samples
  // earlier.
  static constexpr int kTaps = 63, kDelay = kTaps / 2;
  band_limit() {
    constexpr double kCut = 3400.0 / 8000.0, kPi = 3.14159265358979323846;
    double sum = 0;
    for (int n = 0; n < kTaps; ++n) {
      const double x = n - kDelay;
      // The sinc formula divides by zero at the centre tap, so its limit there, 2 * kCut = 0.85,
      // is used instead.
      const double sinc = x == 0 ? 2 * kCut : std::sin(2 * kPi * kCut * x) / (kPi * x);
      // A Blackman window tapers the cut-off sinc towards zero at both ends, which keeps the
      // ripple outside the passband low.
      const double w = 0.42 - 0.5 * std::cos(2 * kPi * n / (kTaps - 1)) + 0.08 * std::cos(4 * kPi * n / (kTaps - 1));
      sum += taps_[n] = sinc * w;
    }
    // Scaling the taps to a sum of one gives a steady input the same level at the output.
    for (double& t : taps_) t /= sum;
    reset();
  }
  // Must run before each new clip: otherwise the old clip's samples would ring into the new one,
  // and with skipped_ already at its limit the delay would no longer be taken off.
  void reset() {
    history_.assign(kTaps, 0.0);
    at_ = 0;
    skipped_ = 0;
  }
  void filter(const int16_t* in, size_t n, std::vector<int16_t>* out) {
    for (size_t i = 0; i < n; ++i) push(in[i], out);
  }
  // Pushes 31 zeros to bring out the results still waiting for later input. Over a clip, n samples
  // in give exactly n out, even when n is below 31. Call it once, after the last filter().
  void flush(std::vector<int16_t>* out) {
    for (int i = 0; i < kDelay; ++i) push(0, out);
  }

 private:
  void push(int16_t v, std::vector<int16_t>* out) {
    history_[at_] = v;
    // After this step at_ points at the oldest sample in the ring, which is where the sum below
    // starts.
    at_ = (at_ + 1) % kTaps;
    // The first 31 pushes give nothing. The 32nd has input 0 under the centre tap and gives output
    // 0, which is how the delay is removed.
    if (skipped_ < kDelay) {
      ++skipped_;
      return;
    }
    double y = 0;
    for (int k = 0; k < kTaps; ++k) y += taps_[k] * history_[(at_ + k) % kTaps];
    // The filter can overshoot on loud input, so the rounded sum is clamped; a plain cast would
    // wrap 32800 round to a negative sample.
    out->push_back(int16_t(std::clamp(std::lround(y), -32768L, 32767L)));
  }
  double taps_[kTaps];
  std::vector<double> history_;
  int at_ = 0, skipped_ = 0;
};

// The engine holds one reference on each listed sink, taken in AddSink and given back in
// RemoveSink.
struct sink_entry {
  IRMAVideoPreviewSink* sink;
  uint32_t audience;
};

class engine;

// Objects of the job keep the engine alive while the program holds them.
class job_object {
 protected:
  // The constructor and destructor are defined after engine, because their calls to AddRef and
  // Release need the complete type.
  explicit job_object(engine* e);
  ~job_object();
  engine* e_;
};

// Carries input to a pin or a decoded picture to a preview sink. SetBuffer copies, so the caller
// may reuse its memory at once; GetBuffer lends a pointer that lasts until the next SetBuffer or
// the release of the sample.
class sample : public IRMAMediaSample {
 public:
  PN_RESULT SetBuffer(const uint8_t* data, uint32_t size, uint32_t time_ms, uint32_t flags) override {
    bytes_.assign(data, data + size);
    time_ = time_ms;
    flags_ = flags;
    return PNR_OK;
  }
  PN_RESULT GetBuffer(const uint8_t** data, uint32_t* size, uint32_t* time_ms, uint32_t* flags) override {
    // Null output pointers are skipped, so callers ask only for what they need; encode_audio
    // passes null for time and flags.
    if (data) *data = bytes_.data();
    if (size) *size = uint32_t(bytes_.size());
    if (time_ms) *time_ms = time_;
    if (flags) *flags = flags_;
    return PNR_OK;
  }
  std::unique_ptr<RMAImageMap> image_map;  // an image-map sample's contents

 private:
  std::vector<uint8_t> bytes_;
  uint32_t time_ = 0, flags_ = 0;
};

// Builds a map step by step. Areas are known by numbers starting at 1, so 0 is free to mean no
// area, and the setters answer PNR_FAIL for a number that CreateArea has not given out.
class image_map_sample : public IRMAImageMapSample {
 public:
  PN_RESULT SetTimeRange(uint32_t s, uint32_t e) override { return map_.start_ms = s, map_.end_ms = e, PNR_OK; }
  PN_RESULT SetRect(uint16_t l, uint16_t t, uint16_t r, uint16_t b) override {
    map_.left = l, map_.top = t, map_.right = r, map_.bottom = b;
    return PNR_OK;
  }
  uint32_t CreateArea() override {
    map_.areas.emplace_back();
    // The size after adding is the new area's number: the first call returns 1.
    return uint32_t(map_.areas.size());
  }
  PN_RESULT SetAreaShape(uint32_t a, uint32_t shape) override {
    if (RMAImageMapArea* p = area(a)) return p->shape = shape, PNR_OK;
    return PNR_FAIL;
  }
  PN_RESULT SetAreaCoords(uint32_t a, uint32_t count, const uint16_t* coords) override {
    RMAImageMapArea* p = area(a);
    // A null pointer is accepted with a count of zero, which clears the coordinates.
    if (!p || (count && !coords)) return PNR_FAIL;
    p->coords.assign(coords, coords + count);
    return PNR_OK;
  }
  PN_RESULT SetAreaTimeRange(uint32_t a, uint32_t s, uint32_t e) override {
    if (RMAImageMapArea* p = area(a)) return p->start_ms = s, p->end_ms = e, PNR_OK;
    return PNR_FAIL;
  }
  PN_RESULT SetAreaURL(uint32_t a, const char* url) override {
    RMAImageMapArea* p = area(a);
    if (!p || !url) return PNR_FAIL;
    // At most 255 bytes of the URL are kept; strnlen also stops the scan there.
    p->url.assign(url, strnlen(url, 255));
    return PNR_OK;
  }
  PN_RESULT FinishArea(uint32_t a) override {
    if (RMAImageMapArea* p = area(a)) return p->finished = true, PNR_OK;
    return PNR_FAIL;
  }
  // The media sample carries the map as it stands now.
  IRMAMediaSample* QueryMediaSample() override {
    // The map is copied, so later changes to this object do not reach samples already made, and
    // one builder can serve for several maps.
    sample* s = new sample;
    s->image_map = std::make_unique<RMAImageMap>(map_);
    return s;
  }

 private:
  // The pointer is for immediate use: the next CreateArea may move the vector's elements.
  RMAImageMapArea* area(uint32_t a) { return a >= 1 && a <= map_.areas.size() ? &map_.areas[a - 1] : nullptr; }
  RMAImageMap map_;
};

class engine : public IRMABuildEngine {
 public:
  ~engine() override { close_output(); }

  PN_RESULT GetEncoderSettings(IRMAEncoderSettings** out) override;
  PN_RESULT CreateBuffer(IRMABuffer** out) override { return *out = new buffer, PNR_OK; }
  PN_RESULT CreateCodecManager(IRMACodecManager** out) override { return *out = new codec_manager, PNR_OK; }
  PN_RESULT CreateAudienceManager(IRMAAudienceManager** out) override;
  PN_RESULT CreateMediaSample(IRMAMediaSample** out) override { return *out = new sample, PNR_OK; }
  PN_RESULT CreateImageMapSample(IRMAImageMapSample** out) override {
    return *out = new image_map_sample, PNR_OK;
  }
  PN_RESULT CreateBuildStatus(IRMABuildStatus** out) override;
  PN_RESULT GetPropertyRegistry(IRMAPropertyRegistry** out) override;
  PN_RESULT GetPinEnumerator(IRMAPinEnum** out) override;
  PN_RESULT GetClipProperties(IRMAClipProperties** out) override;
  PN_RESULT GetTargetSettings(IRMATargetSettings** out) override;
  // Switches one kind of output on or off by its MIME type; an unknown type changes nothing and
  // fails. PrepareToEncode reads the switches, so they have to be set before it.
  PN_RESULT SetDoOutputMimeType(const char* mime, bool on) override {
    if (!mime) return PNR_FAIL;
    const std::string m = mime;
    if (m == "audio/x-pn-realaudio") do_audio = on;
    else if (m == "video/x-pn-realvideo") do_video = on;
    else if (m == "application/x-pn-imagemap") do_image_map = on;
    else if (m == "application/x-pn-realevent") do_event = on;
    else return PNR_FAIL;
    return PNR_OK;
  }
  PN_RESULT SetTempDirectory(const char* folder) override { return temp_dir = folder ? folder : "", PNR_OK; }
  PN_RESULT SetRealTimeEncoding(bool on) override { return realtime = on, PNR_OK; }
  PN_RESULT SetDoMultiRateEncoding(bool on) override { return multirate = on, PNR_OK; }
  PN_RESULT PrepareToEncode() override;
  PN_RESULT DoneEncoding() override;
  // Drops the output and the codecs. The pins then refuse samples until PrepareToEncode succeeds
  // again; the configuration stays as it was.
  PN_RESULT CancelEncoding() override {
    close_output();
    prepared = false;
    return PNR_OK;
  }
  std::string GetLastErrorText() override { return error; }
  std::vector<RMAImageMap> GetImageMaps() override { return image_maps; }

  PN_RESULT encode_audio(IRMAMediaSample* s);
  PN_RESULT encode_video(IRMAMediaSample* s);
  PN_RESULT place_held_frame(bool last);
  PN_RESULT encode_image_map(IRMAMediaSample* s);
  // The shown stream's bits a second so far.
  int32_t video_bit_rate() const {
    if (preview_video >= videos.size()) return 0;
    const video_out& v = videos[preview_video];
    const uint32_t ms = out.stream_end_ms(v.stream);
    if (ms > 0) return int32_t(std::min<double>(double(out.stream_bytes(v.stream)) * 8000.0 / ms, 2e9));
    return int32_t(v.enc ? v.enc->bit_rate : 0);
  }

  // Configuration.
  bool do_audio = false, do_video = false, do_image_map = false, do_event = false;
  bool multirate = false, realtime = false;
  std::string temp_dir, out_path, title, author, copyright;
  bool to_file = true, to_server = false, selective_record = false, mobile_play = false, perfect_play = false;
  // Kept in the order they were added, which matters: a single-rate clip codes the last one, and
  // the rule book takes each entry's successor as its upper bound.
  std::vector<uint32_t> audiences;
  uint32_t audio_content = 0, video_quality = 0, player_level = 6, emphasize_audio = 0, vbr = 0;
  // Indexed by audience number, hence the checks against 5 wherever a number comes in.
  audience_state audience[6];
  uint32_t audio_rate = 0, audio_bits = 16, audio_channels = 0;
  uint32_t frame_w = 0, frame_h = 0;
  float frame_rate = 0;
  std::vector<sink_entry> sinks;
  std::string generated_by;

  // Encoding: one video and one sound stream per audience, each with its encoder.
  struct video_out {
    uint32_t audience = 0;
    int stream = -1;
    float fps = 0;
    // pts is the last slot filled, counted in frames at this stream's own rate, with -1 before the
    // first frame. frames counts coded packets and supplies the number in each frame's header.
    int64_t pts = -1, frames = 0;
    AVCodecContext* enc = nullptr;
  };
  // The last frame handed over and the time between the last two: the clip ends
  // one such step after it, whatever slot of a stream's rate it fell in.
  int64_t last_frame_ms = -1, frame_step_ms = 0;
  // The newest frame waits for the next one or the clip's end before it takes a
  // slot, so that no stream holds a frame in a slot at or after the clip's end.
  std::vector<uint8_t> held_frame;
  uint32_t held_ms = 0, held_flags = 0;
  bool frame_held = false;
  struct audio_out {
    uint32_t audience = 0;
    int stream = -1;
    AVCodecContext* enc = nullptr;
    std::vector<uint8_t> held;  // coded frames not yet in a packet
    int64_t frames = 0;         // coded frames in packets
    int64_t sent = 0;           // frames given to the encoder
  };
  // True only between a successful PrepareToEncode and the end or cancelling of the job; encode
  // calls outside that span fail.
  bool prepared = false;
  std::string error;
  // The first failure of a job sticks here until the next PrepareToEncode, so DoneEncoding reports
  // it even if later samples went through.
  PN_RESULT status = PNR_OK;
  std::vector<RMAImageMap> image_maps;
  const audio_codec_desc* acodec = nullptr;
  const video_codec_desc* vcodec = nullptr;
  rm::writer out;
  std::vector<video_out> videos;
  std::vector<audio_out> audios;
  size_t preview_video = 0;  // the stream the preview shows
  // -1 when the clip has no image-map stream; maps are then still collected for GetImageMaps.
  int image_map_stream = -1;
  AVCodecContext* vdec = nullptr;
  SwsContext* to_yuv = nullptr;
  SwsContext* to_bgr = nullptr;
  AVFrame* vframe = nullptr;
  AVFrame* aframe = nullptr;
  AVFrame* dframe = nullptr;
  AVPacket* pkt = nullptr;
  band_limit voice_band;
  // Filtered samples short of a whole codec frame, kept for the next call; after a successful call
  // there are fewer than 160.
  std::vector<int16_t> pending_audio;
  uint32_t audio_buffer_bytes = 0;

 private:
  // For errors during preparation: keeps the text, frees whatever was opened and returns the given
  // code. It leaves status alone, so the caller learns of the refusal from the return value and
  // GetLastErrorText.
  PN_RESULT refuse(PN_RESULT code, const std::string& text) {
    error = text;
    close_output();
    return code;
  }
  // For errors while encoding: it records the failure but leaves the codecs open, because callers
  // up the stack may still be using them. DoneEncoding or CancelEncoding closes them.
  PN_RESULT fail(const std::string& text) {
    error = text;
    status = PNR_FAIL;
    return PNR_FAIL;
  }
  PN_RESULT open_streams(const audience_state& a, uint32_t number, bool multi);
  PN_RESULT add_logical_streams();
  PN_RESULT drain_video(video_out& v, bool with_preview);
  PN_RESULT drain_audio(audio_out& a, bool last);
  PN_RESULT encode_audio_frames(const int16_t* samples, size_t n);
  void preview(const AVPacket* p, int64_t ms);
  // Frees everything one job opened and can be called at any point, also twice, since the freed
  // pointers end up null. Text, status, collected maps, configuration and sinks survive, so
  // results can be read after the job.
  void close_output() {
    out.abandon();
    for (video_out& v : videos) avcodec_free_context(&v.enc);
    for (audio_out& a : audios) avcodec_free_context(&a.enc);
    videos.clear();
    audios.clear();
    image_map_stream = -1;
    avcodec_free_context(&vdec);
    sws_freeContext(to_yuv);
    sws_freeContext(to_bgr);
    // The other free functions null the pointer they are given; sws_freeContext does not, so a
    // second call would free it again without this line.
    to_yuv = to_bgr = nullptr;
    av_frame_free(&vframe);
    av_frame_free(&aframe);
    av_frame_free(&dframe);
    av_packet_free(&pkt);
    pending_audio.clear();
  }
};

job_object::job_object(engine* e) : e_(e) { e_->AddRef(); }
job_object::~job_object() { e_->Release(); }

class values : public IRMAValues, job_object {
 public:
  explicit values(engine* e) : job_object(e) {}
  PN_RESULT SetPropertyCString(const char* name, IRMABuffer* value) override {
    if (!name || !value) return PNR_FAIL;
    // "Generated By" is the one property known here; other names fail.
    if (std::string(name) != "Generated By") return PNR_FAIL;
    const uint8_t* b = value->GetBuffer();
    // Stops at the first null or at the buffer's end, so a buffer without a terminator is read no
    // further than its size.
    e_->generated_by.assign(reinterpret_cast<const char*>(b), strnlen(reinterpret_cast<const char*>(b), value->GetSize()));
    return PNR_OK;
  }
  PN_RESULT GetPropertyCString(const char* name, IRMABuffer** value) override {
    if (!name || std::string(name) != "Generated By") return PNR_FAIL;
    buffer* b = new buffer;
    // The terminating null is counted in the size, so the receiver can use the buffer as a C
    // string even when the value is empty.
    b->Set(reinterpret_cast<const uint8_t*>(e_->generated_by.c_str()), uint32_t(e_->generated_by.size() + 1));
    *value = b;
    return PNR_OK;
  }
};
class encoder_settings : public IRMAEncoderSettings, job_object {
 public:
  explicit encoder_settings(engine* e) : job_object(e) {}
  PN_RESULT GetPropertySet(IRMAValues** out) override { return *out = new values(e_), PNR_OK; }
};
PN_RESULT engine::GetEncoderSettings(IRMAEncoderSettings** out) { return *out = new encoder_settings(this), PNR_OK; }

class audience_info : public IRMAAudienceInfo, job_object {
 public:
  // Asking for an audience is what marks it configured, before a single value is set. The
  // reference into the engine stays valid because job_object holds the engine.
  audience_info(engine* e, uint32_t n) : job_object(e), a_(e->audience[n]) { a_.configured = true; }
  PN_RESULT SetTotalBitRate(float kbps) override { return a_.total_kbps = kbps, PNR_OK; }
  PN_RESULT SetAudioCodec(bool with_video, uint32_t cls, uint32_t code, uint32_t flavor) override {
    a_.audio_set = true, a_.with_video = with_video, a_.audio_class = cls, a_.audio_code = code, a_.audio_flavor = flavor;
    return PNR_OK;
  }
  PN_RESULT SetVideoCodec(uint32_t code, uint32_t flavor) override {
    a_.video_set = true, a_.video_code = code, a_.video_flavor = flavor;
    return PNR_OK;
  }
  PN_RESULT SetMaxFrameRate(float fps) override { return a_.max_fps = fps, PNR_OK; }

 private:
  audience_state& a_;
};
class audience_manager : public IRMAAudienceManager, job_object {
 public:
  explicit audience_manager(engine* e) : job_object(e) {}
  PN_RESULT GetAudienceInfo(uint32_t n, IRMAAudienceInfo** out) override {
    *out = nullptr;
    // The engine keeps six audiences, numbered 0 to 5.
    if (n > 5) return PNR_FAIL;
    *out = new audience_info(e_, n);
    return PNR_OK;
  }
};
PN_RESULT engine::CreateAudienceManager(IRMAAudienceManager** out) { return *out = new audience_manager(this), PNR_OK; }

class build_status : public IRMABuildStatus, job_object {
 public:
  explicit build_status(engine* e) : job_object(e) {}
  PN_RESULT GetStatus(std::string* text) override {
    // The text is empty unless an encoding step failed, even if GetLastErrorText still holds
    // something.
    if (text) *text = e_->status ? e_->error : "";
    return e_->status;
  }
};
PN_RESULT engine::CreateBuildStatus(IRMABuildStatus** out) { return *out = new build_status(this), PNR_OK; }

class registry : public IRMAPropertyRegistry, job_object {
 public:
  explicit registry(engine* e) : job_object(e) {}
  // Answers from the video switch alone, so it gives 1 before any stream is open; the bit rate
  // below needs PrepareToEncode to have opened one.
  int32_t GetId(const char* name) override {
    return name && std::string(name) == "videostreams" && e_->do_video ? 1 : 0;
  }
  PN_RESULT GetIntByName(const char* name, int32_t* value) override {
    if (!name || !value) return PNR_FAIL;
    if (std::string(name) == "videostreams.1.bitrate" && !e_->videos.empty()) return *value = e_->video_bit_rate(), PNR_OK;
    return PNR_FAIL;
  }
};
PN_RESULT engine::GetPropertyRegistry(IRMAPropertyRegistry** out) { return *out = new registry(this), PNR_OK; }

class clip_properties : public IRMAClipProperties, job_object {
 public:
  explicit clip_properties(engine* e) : job_object(e) {}
  PN_RESULT SetDoOutputServer(bool on) override { return e_->to_server = on, PNR_OK; }
  PN_RESULT SetDoOutputFile(bool on) override { return e_->to_file = on, PNR_OK; }
  PN_RESULT SetOutputFilename(const char* path) override { return e_->out_path = path ? path : "", PNR_OK; }
  PN_RESULT SetTitle(const char* t) override { return e_->title = text(t), PNR_OK; }
  PN_RESULT SetAuthor(const char* t) override { return e_->author = text(t), PNR_OK; }
  PN_RESULT SetCopyright(const char* t) override { return e_->copyright = text(t), PNR_OK; }
  PN_RESULT SetSelectiveRecord(bool on) override { return e_->selective_record = on, PNR_OK; }
  PN_RESULT SetMobilePlay(bool on) override { return e_->mobile_play = on, PNR_OK; }
  PN_RESULT SetPerfectPlay(bool on) override { return e_->perfect_play = on, PNR_OK; }

 private:
  static std::string text(const char* t) { return t ? std::string(t, strnlen(t, 255)) : std::string(); }
};
PN_RESULT engine::GetClipProperties(IRMAClipProperties** out) { return *out = new clip_properties(this), PNR_OK; }

class target_settings : public IRMATargetSettings, job_object {
 public:
  explicit target_settings(engine* e) : job_object(e) {}
  PN_RESULT AddTargetAudience(uint32_t a) override {
    if (a > 5) return PNR_FAIL;
    // A repeated audience is ignored and keeps its first place, so no audience gets two stream
    // pairs.
    if (std::find(e_->audiences.begin(), e_->audiences.end(), a) == e_->audiences.end()) e_->audiences.push_back(a);
    return PNR_OK;
  }
  PN_RESULT RemoveAllTargetAudiences() override { return e_->audiences.clear(), PNR_OK; }
  PN_RESULT GetTargetAudienceCount(uint32_t* n) override { return *n = uint32_t(e_->audiences.size()), PNR_OK; }
  PN_RESULT GetNthTargetAudience(uint32_t n, uint32_t* a) override {
    if (n >= e_->audiences.size()) return PNR_FAIL;
    return *a = e_->audiences[n], PNR_OK;
  }
  PN_RESULT SetAudioContent(uint32_t c) override { return e_->audio_content = c, PNR_OK; }
  PN_RESULT SetVideoQuality(uint32_t q) override { return e_->video_quality = q, PNR_OK; }
  PN_RESULT SetPlayerCompatibility(uint32_t l) override { return e_->player_level = l, PNR_OK; }
  PN_RESULT SetEmphasizeAudio(uint32_t on) override { return e_->emphasize_audio = on, PNR_OK; }
  PN_RESULT SetVBR(uint32_t on) override { return e_->vbr = on, PNR_OK; }
};
PN_RESULT engine::GetTargetSettings(IRMATargetSettings** out) { return *out = new target_settings(this), PNR_OK; }

enum class pin_kind { audio, video, image_map };

class preview : public IRMAVideoPreview, job_object {
 public:
  explicit preview(engine* e) : job_object(e) {}
  PN_RESULT AddSink(IRMAVideoPreviewSink* sink, uint32_t, uint32_t, uint32_t audience) override {
    if (!sink) return PNR_FAIL;
    // The list keeps the sink alive until RemoveSink. The sink's audience matters at
    // PrepareToEncode, where the first sink in the list picks the stream to show; a sink added
    // later gets that same stream.
    sink->AddRef();
    e_->sinks.push_back({sink, audience});
    return PNR_OK;
  }
  PN_RESULT RemoveSink(IRMAVideoPreviewSink* sink) override {
    auto& v = e_->sinks;
    for (auto it = v.begin(); it != v.end(); ++it)
      if (it->sink == sink) {
        it->sink->Release();
        v.erase(it);
        return PNR_OK;
      }
    return PNR_FAIL;
  }
};

// Each setter checks the pin's kind first, so a sound setting on a video pin fails and leaves the
// engine's values alone.
class pin_properties : public IRMAPinProperties, job_object {
 public:
  pin_properties(engine* e, pin_kind k) : job_object(e), k_(k) {}
  PN_RESULT SetSampleRate(uint32_t hz) override { return audio() ? (e_->audio_rate = hz, PNR_OK) : PNR_FAIL; }
  PN_RESULT SetSampleSize(uint32_t bits) override { return audio() ? (e_->audio_bits = bits, PNR_OK) : PNR_FAIL; }
  PN_RESULT SetNumChannels(uint32_t n) override { return audio() ? (e_->audio_channels = n, PNR_OK) : PNR_FAIL; }
  PN_RESULT SetFrameSize(uint32_t w, uint32_t h) override {
    return video() ? (e_->frame_w = w, e_->frame_h = h, PNR_OK) : PNR_FAIL;
  }
  PN_RESULT SetCroppingEnabled(bool) override { return video() ? PNR_OK : PNR_FAIL; }
  // Format 0 is the one accepted; the frames are read as 24-bit BGR, bottom row first.
  PN_RESULT SetColorFormat(uint32_t f) override { return video() && f == 0 ? PNR_OK : PNR_FAIL; }
  PN_RESULT SetFrameRate(float fps) override { return video() ? (e_->frame_rate = fps, PNR_OK) : PNR_FAIL; }

 private:
  bool audio() const { return k_ == pin_kind::audio; }
  bool video() const { return k_ == pin_kind::video; }
  pin_kind k_;
};

class input_pin : public IRMAInputPin, job_object {
 public:
  input_pin(engine* e, pin_kind k) : job_object(e), k_(k) {}
  PN_RESULT GetOutputMimeType(char* text, uint32_t size) override {
    if (!text || size == 0) return PNR_FAIL;
    const char* m = k_ == pin_kind::audio   ? "audio/x-pn-realaudio"
                    : k_ == pin_kind::video ? "video/x-pn-realvideo"
                                            : "application/x-pn-imagemap";
    std::snprintf(text, size, "%s", m);
    return PNR_OK;
  }
  PN_RESULT GetPinProperties(IRMAPinProperties** out) override {
    *out = k_ == pin_kind::image_map ? nullptr : new pin_properties(e_, k_);
    return *out ? PNR_OK : PNR_NOINTERFACE;
  }
  PN_RESULT Encode(IRMAMediaSample* s) override {
    if (!s) return PNR_FAIL;
    switch (k_) {
      case pin_kind::audio: return e_->encode_audio(s);
      case pin_kind::video: return e_->encode_video(s);
      default: return e_->encode_image_map(s);
    }
  }
  PN_RESULT GetPreferredInputBufferSize(uint32_t* bytes) override {
    if (k_ != pin_kind::audio || !bytes) return PNR_NOINTERFACE;
    // Eight codec frames of 16-bit sound: little is left over at the end of a clip.
    *bytes = e_->audio_buffer_bytes ? e_->audio_buffer_bytes : 160 * 2 * 8;
    return PNR_OK;
  }
  PN_RESULT GetVideoPreview(IRMAVideoPreview** out) override {
    *out = k_ == pin_kind::video ? new preview(e_) : nullptr;
    return *out ? PNR_OK : PNR_NOINTERFACE;
  }

 private:
  pin_kind k_;
};

class pin_enum : public IRMAPinEnum, job_object {
 public:
  explicit pin_enum(engine* e) : job_object(e) {}
  PN_RESULT GetFirst(IRMAInputPin** pin) override { return next_ = 0, GetNext(pin); }
  PN_RESULT GetNext(IRMAInputPin** pin) override {
    // All three pins are listed whatever outputs are switched on; a pin whose stream was not
    // opened refuses its samples in Encode.
    static const pin_kind kinds[] = {pin_kind::audio, pin_kind::video, pin_kind::image_map};
    *pin = nullptr;
    if (next_ >= std::size(kinds)) return PNR_ENUM_END;
    *pin = new input_pin(e_, kinds[next_++]);
    return PNR_OK;
  }

 private:
  size_t next_ = 0;
};
PN_RESULT engine::GetPinEnumerator(IRMAPinEnum** out) { return *out = new pin_enum(this), PNR_OK; }

// --- encoding ---

// Sound packets hold ten 20-ms frames of RealAudio 14.4.
constexpr int kFramesPerPacket = 10;
// 160 samples at 8000 Hz last 20 ms, and 20 bytes for each 20 ms make the codec's 8000 bits a
// second.
constexpr int kRa144FrameBytes = 20, kRa144FrameSamples = 160;
// What a stream pays the file for each packet: its header, and a frame's own header.
constexpr double kPacketHeaderBytes = 12, kVideoFrameHeaderBytes = 7;
// The sound stream's bits a second in the file.
constexpr double kRa144FileBitRate =
    8000.0 + kPacketHeaderBytes * 8 * 1000.0 / (kFramesPerPacket * 20.0);

// A frame in one packet, marked as the last (and only) piece of its frame: the
// reader's piece header with the frame's length, the piece's length and its number.
rm::bytes video_frame_header(size_t size, bool key, int64_t number) {
  rm::bytes h;
  auto num = [&](size_t v) {
    // Lengths below 0x4000 take two bytes with the 0x4000 bit as their mark: 1000 (0x3E8) is
    // written as 0x43E8. Longer ones take four bytes: 20000 becomes 0x00004E20, whose first word
    // lacks that bit, so a reader can tell the forms apart.
    if (v < 0x4000) h.u16(uint32_t(0x4000 | v));
    else h.u32(uint32_t(v));
  };
  h.u8(0x80).u8(key ? 0x81 : 0x01);
  // Written twice on purpose: the whole frame's length, then this piece's, which are equal because
  // a frame is never split here.
  num(size);
  num(size);
  // One byte is kept, so the number runs from 0 to 255 and starts over.
  h.u8(uint32_t(number & 0xff));
  return h;
}

// The image-map stream's header: its length and kind (a reader that knows only
// audio and video skips it, yet times its packets in milliseconds).
rm::bytes image_map_type_data() {
  rm::bytes b;
  // The length counts its own four bytes as well as the four of the kind.
  b.u32(8).raw("IMAP", 4);
  return b;
}

// An image map as one packet: its time range and rectangle, then each area's
// shape, coordinates, time range and URL.
rm::bytes image_map_packet(const RMAImageMap& m) {
  rm::bytes b;
  b.u16(0).u32(m.start_ms).u32(m.end_ms).u16(m.left).u16(m.top).u16(m.right).u16(m.bottom);
  // The counts are limited to what 16 bits hold, and the loops below stop at the same limit, so a
  // count always agrees with the entries that follow it.
  b.u16(uint32_t(std::min<size_t>(m.areas.size(), 0xffff)));
  for (size_t i = 0; i < m.areas.size() && i < 0xffff; ++i) {
    const RMAImageMapArea& a = m.areas[i];
    b.u16(a.shape).u16(uint32_t(std::min<size_t>(a.coords.size(), 0xffff)));
    for (size_t k = 0; k < a.coords.size() && k < 0xffff; ++k) b.u16(a.coords[k]);
    b.u32(a.start_ms).u32(a.end_ms).str16(a.url);
  }
  return b;
}

// Opens the encoders of one audience and adds their streams to the writer. The caller must have
// set vcodec and acodec for this audience first, and the order of calls fixes the order of streams
// in the file.
PN_RESULT engine::open_streams(const audience_state& a, uint32_t number, bool multi) {
  char name[64];
  if (do_video) {
    const AVCodec* c = avcodec_find_encoder_by_name(vcodec->encoder);
    if (!c) return refuse(PNR_BAD_CODEC, std::string(vcodec->name) + " is not available.");
    video_out v;
    v.audience = number;
    // A multi-rate clip codes each audience at its own frame rate; one stream at the pin's.
    float fps = multi ? (a.max_fps > 0 ? a.max_fps : frame_rate) : (frame_rate > 0 ? frame_rate : a.max_fps);
    // With neither rate given the stream runs at 15 frames a second. The lower bound keeps the
    // later divisions by v.fps away from zero.
    v.fps = std::clamp(fps > 0 ? fps : 15.0f, 0.1f, 60.0f);
    AVCodecContext* e = v.enc = avcodec_alloc_context3(c);
    // Listed before it is opened, so that close_output frees the context if a later step is
    // refused. v is a copy from here on, which is why the stream number goes into videos.back().
    videos.push_back(v);
    e->width = int(frame_w);
    e->height = int(frame_h);
    e->pix_fmt = AV_PIX_FMT_YUV420P;
    const AVRational rate = av_d2q(v.fps, 30000);
    // One tick is one frame slot, so a frame's pts is simply its slot number.
    e->time_base = AVRational{rate.den, rate.num};
    e->framerate = rate;
    // The audience's rate less the sound's, and less what each frame's packet costs.
    const double total = double(a.total_kbps) * 1000.0;
    const double budget = std::max(total - (do_audio ? kRa144FileBitRate : 0.0), 10000.0);
    // For 100 kbps with sound at 15 frames a second: 100000 - 8480 = 91520, less 19 bytes * 8 * 15
    // = 2280, leaves 89240 bits a second. The floors keep the encoder's rate positive when sound
    // and headers use up a small target.
    const double coded = std::max(budget - (kPacketHeaderBytes + kVideoFrameHeaderBytes) * 8 * v.fps, 8000.0);
    e->bit_rate = int64_t(coded);
    // Held to it within half a second, the buffer a player fills before it plays,
    // starting full (the first key frame is paid from it), so that a short clip
    // keeps its rate too; frames stay within a packet.
    e->rc_max_rate = int64_t(coded * 1.05);
    e->rc_buffer_size = int(std::min(coded / 2, 480000.0));
    e->rc_initial_buffer_occupancy = e->rc_buffer_size;
    e->bit_rate_tolerance = int(coded / 5);
    e->qmax = 31;
    // A key frame at least every ten seconds or so: 150 frames at 15 a second.
    e->gop_size = std::max(1, int(std::lround(v.fps * 10)));
    // Without B-frames packets leave the encoder in display order, so the times written to the
    // stream do not step back.
    e->max_b_frames = 0;
    if (avcodec_open2(e, c, nullptr) < 0)
      return refuse(PNR_BAD_VIDEO_FORMAT, std::string(vcodec->name) + " refused the video format.");
    const char code[4] = {char(vcodec->id.code >> 24), char(vcodec->id.code >> 16), char(vcodec->id.code >> 8),
                          char(vcodec->id.code)};
    std::snprintf(name, sizeof name, multi ? "Video Stream %u" : "Video Stream", unsigned(number));
    videos.back().stream = out.add_stream(
        name, "video/x-pn-realvideo",
        rm::video_type_data(code, uint16_t(frame_w), uint16_t(frame_h), v.fps, vcodec->sub_id));
  }
  if (do_audio) {
    const AVCodec* c = avcodec_find_encoder_by_name(acodec->encoder);
    if (!c) return refuse(PNR_BAD_CODEC, std::string(acodec->name) + " is not available.");
    audio_out s;
    s.audience = number;
    AVCodecContext* e = s.enc = avcodec_alloc_context3(c);
    // Listed before opening for the same reason as the video context: a refusal then frees it.
    audios.push_back(s);
    e->sample_rate = int(acodec->rate);
    e->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&e->ch_layout, int(acodec->channels));
    e->bit_rate = acodec->bit_rate;
    e->time_base = AVRational{1, e->sample_rate};
    // The packet timing and the byte counts all rest on 160 samples a frame, so an encoder with
    // another frame size is refused here.
    if (avcodec_open2(e, c, nullptr) < 0 || e->frame_size != kRa144FrameSamples)
      return refuse(PNR_BAD_AUDIO_FORMAT, std::string(acodec->name) + " refused the sound format.");
    std::snprintf(name, sizeof name, multi ? "Audio Stream %u" : "Audio Stream", unsigned(number));
    // The argument is the sound's bytes a minute: 8000 / 8 * 60 = 60000.
    audios.back().stream =
        out.add_stream(name, "audio/x-pn-realaudio", rm::ra144_type_data(acodec->bit_rate / 8 * 60));
  }
  return PNR_OK;
}

// A multi-rate clip: each kind's streams grouped as one logical stream whose rule
// book gives each audience's stream to a reader whose bandwidth reaches it.
PN_RESULT engine::add_logical_streams() {
  auto group = [&](bool video) {
    // The audiences from the lowest, each with its stream and the bandwidth it needs.
    std::vector<uint16_t> streams;
    std::string book;
    for (size_t i = 0; i < audiences.size(); ++i) {
      const uint32_t n = audiences[i];
      int stream = -1;
      if (video) {
        for (const video_out& v : videos)
          if (v.audience == n) stream = v.stream;
      } else {
        for (const audio_out& a : audios)
          if (a.audience == n) stream = a.stream;
      }
      // A kind that is not encoded has no stream to find, so its group is left out altogether.
      if (stream < 0) return;
      streams.push_back(uint16_t(stream));
      // The first rule starts at 0 so that the slowest reader still gets a stream, and each range
      // ends where the next begins. With 28 and 56 kbps audiences, the first serves bandwidths
      // from 0 up to 56000 and the second from 56000 up.
      const long from = i == 0 ? 0 : std::lround(audience[n].total_kbps * 1000);
      const long below = i + 1 < audiences.size() ? std::lround(audience[audiences[i + 1]].total_kbps * 1000) : 0;
      const double rate = video ? std::max(audience[n].total_kbps * 1000.0 - (do_audio ? kRa144FileBitRate : 0), 10000.0)
                                : kRa144FileBitRate;
      char r[160];
      // Zero stands for "no higher audience", so the last rule has no upper limit.
      if (below)
        std::snprintf(r, sizeof r, "#($Bandwidth >= %ld && $Bandwidth < %ld),AverageBandwidth=%ld,Priority=5;",
                      from, below, std::lround(rate));
      else
        std::snprintf(r, sizeof r, "#($Bandwidth >= %ld),AverageBandwidth=%ld,Priority=5;", from, std::lround(rate));
      book += r;
    }
    if (streams.empty()) return;
    out.add_stream(video ? "Video Stream" : "Audio Stream",
                   video ? "logical-video/x-pn-realvideo" : "logical-audio/x-pn-realaudio",
                   rm::logical_type_data(streams, streams, {{"ASMRuleBook", book}}), true);
  };
  group(true);
  group(false);
  std::vector<std::pair<std::string, std::string>> info = {{"Title", title}, {"Author", author},
                                                            {"Copyright", copyright}};
  // This entry is left out when empty, while the other three are written even if blank.
  if (!generated_by.empty()) info.push_back({"Generated By", generated_by});
  out.add_stream("", "logical-fileinfo", rm::logical_type_data({}, {}, info), true);
  return PNR_OK;
}

// Checks the whole configuration before it opens anything, then opens encoders, streams,
// conversion, preview and file in that order. A refusal at any step leaves nothing open and
// prepared false, and the program can correct the setting and call again.
PN_RESULT engine::PrepareToEncode() {
  // Ends a job that was never finished, so its encoders and streams do not mix with the new ones.
  close_output();
  error.clear();
  status = PNR_OK;
  image_maps.clear();
  prepared = false;
  last_frame_ms = -1;
  frame_step_ms = 0;
  frame_held = false;
  if (!do_audio && !do_video) return refuse(PNR_NO_STREAMS, "The clip has neither sound nor video to encode.");
  if (out_path.empty() || !to_file) return refuse(PNR_BAD_OUTPUT_PATH, "No output file was named.");
  if (audiences.empty()) return refuse(PNR_NO_STREAMS, "No target audience was chosen.");
  // A multi-rate clip has a stream pair for every audience; a single-rate one the last (the highest).
  std::vector<uint32_t> coded = audiences;
  // Multi-rate with a single audience is treated as single-rate, which avoids a rule book with one
  // entry.
  const bool multi = multirate && audiences.size() > 1;
  if (!multi) coded = {audiences.back()};
  for (uint32_t n : coded) {
    const audience_state& a = audience[n];
    if (!a.configured) return refuse(PNR_NO_STREAMS, "The target audience was not set up.");
    if (do_audio) {
      acodec = a.audio_set ? find_audio(a.audio_code, a.audio_flavor) : nullptr;
      if (!acodec)
        return refuse(PNR_BAD_CODEC, "The RealAudio codec '" + printable_code(a.audio_code, true) +
                                         "' is not one this engine encodes.");
    }
    if (do_video) {
      vcodec = a.video_set ? find_video(a.video_code, a.video_flavor) : nullptr;
      if (!vcodec)
        return refuse(PNR_BAD_CODEC, "The RealVideo codec '" + printable_code(a.video_code, false) +
                                         "' is not one this engine encodes.");
    }
  }
  // Nothing here resamples or remixes, so the input must match the codec exactly: for RealAudio
  // 14.4 that is 8000 Hz, mono, 16-bit.
  if (do_audio && (audio_rate != acodec->rate || audio_channels != acodec->channels || audio_bits != 16)) {
    char t[200];
    std::snprintf(t, sizeof t, "%s encodes 16-bit %s sound at %u Hz; the input is %u-bit, %u channel(s) at %u Hz.",
                  acodec->name, acodec->channels == 1 ? "mono" : "stereo", acodec->rate, audio_bits, audio_channels,
                  audio_rate);
    return refuse(PNR_BAD_AUDIO_FORMAT, t);
  }
  if (do_video) {
    // Every audience's codec takes the one frame size the pin delivers.
    for (uint32_t n : coded) {
      // Cannot be null: the loop above has already found a codec for each of these audiences.
      const video_codec_desc* v = find_video(audience[n].video_code, audience[n].video_flavor);
      const uint32_t m = v->multiple;
      if (frame_w == 0 || frame_h == 0 || frame_w > 4096 || frame_h > 4096 || frame_w % m || frame_h % m) {
        char t[200];
        std::snprintf(t, sizeof t, "%s encodes frame sizes in multiples of %u only (the frame is %ux%u).", v->name,
                      m, frame_w, frame_h);
        return refuse(PNR_BAD_VIDEO_FORMAT, t);
      }
    }
  }

  // A fresh writer, so stream numbers start anew and nothing of an earlier clip remains.
  out = rm::writer();
  // The highest audience's pair first: the one a reader without rules shows.
  std::reverse(coded.begin(), coded.end());
  for (uint32_t n : coded) {
    const audience_state& a = audience[n];
    // Looked up again for each audience because open_streams reads the codec from these members,
    // and the checking loop left them at its last audience.
    if (do_video) vcodec = find_video(a.video_code, a.video_flavor);
    if (do_audio) acodec = find_audio(a.audio_code, a.audio_flavor);
    if (PN_RESULT r = open_streams(a, n, multi); r != PNR_OK) return r;
  }
  if (multi) add_logical_streams();
  if (do_image_map && do_video)
    image_map_stream = out.add_stream("Image Map", "application/x-pn-imagemap", image_map_type_data(), true);
  out.set_content({title, author, copyright, generated_by});
  out.set_flags(uint16_t((selective_record ? 1 : 0) | (perfect_play ? 2 : 0)));

  pkt = av_packet_alloc();
  if (!pkt) return refuse(PNR_OUTOFMEMORY, "Out of memory.");
  if (do_video) {
    // The preview shows the audience its sink asked for, else the highest.
    preview_video = 0;
    // With several sinks the first one decides. If its audience is not coded in this clip, the
    // choice stays at stream 0, the first one opened.
    if (!sinks.empty())
      for (size_t i = 0; i < videos.size(); ++i)
        if (videos[i].audience == sinks.front().audience) preview_video = i;
    vframe = av_frame_alloc();
    if (!vframe) return refuse(PNR_OUTOFMEMORY, "Out of memory.");
    vframe->format = AV_PIX_FMT_YUV420P;
    vframe->width = int(frame_w);
    vframe->height = int(frame_h);
    if (av_frame_get_buffer(vframe, 0) < 0) return refuse(PNR_OUTOFMEMORY, "Out of memory.");
    // Exact rounding and chroma taken from every pixel: the 24-bit frames already
    // went through one conversion, and the fast path costs 1.5 dB of luma and 3 to
    // 4.5 dB of chroma more.
    to_yuv = sws_getContext(int(frame_w), int(frame_h), AV_PIX_FMT_BGR24, int(frame_w), int(frame_h),
                            AV_PIX_FMT_YUV420P, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr,
                            nullptr, nullptr);
    if (!to_yuv) return refuse(PNR_OUTOFMEMORY, "Out of memory.");
    // The preview decodes what was encoded; without a decoder there is no preview.
    const video_out& shown = videos[preview_video];
    if (const AVCodec* d = avcodec_find_decoder(shown.enc->codec_id)) {
      vdec = avcodec_alloc_context3(d);
      vdec->width = shown.enc->width;
      vdec->height = shown.enc->height;
      // Allocated with av_mallocz because the context takes ownership and frees it. The zeroed
      // padding past the eight bytes is required by libavcodec's bit readers.
      vdec->extradata = static_cast<uint8_t*>(av_mallocz(8 + AV_INPUT_BUFFER_PADDING_SIZE));
      vdec->extradata_size = 8;
      const video_codec_desc* vd = find_video(audience[shown.audience].video_code, audience[shown.audience].video_flavor);
      // Bytes 4 to 7 take the version word with its highest byte first: 0x20103001 becomes 20 10
      // 30 01. The first four stay zero.
      for (int i = 0; i < 4; ++i) vdec->extradata[4 + i] = uint8_t(vd->sub_id >> (24 - 8 * i));
      // A decoder that will not open is dropped, and preview() then returns at once; encoding goes
      // on without it.
      if (avcodec_open2(vdec, d, nullptr) < 0) avcodec_free_context(&vdec);
      dframe = av_frame_alloc();
    }
  }
  if (do_audio) {
    aframe = av_frame_alloc();
    if (!aframe) return refuse(PNR_OUTOFMEMORY, "Out of memory.");
    voice_band.reset();
    // One codec frame: at 8000 Hz every whole second is whole buffers, and at the
    // end of a clip less than 20 ms is left over.
    audio_buffer_bytes = uint32_t(kRa144FrameSamples) * 2 * acodec->channels;
  }
  // The file is opened last, so a refused configuration does not reach it. On failure the writer
  // has put its reason in error, which is why refuse() is not used: it would overwrite it.
  if (!out.open(out_path, &error)) {
    close_output();
    return PNR_BAD_OUTPUT_PATH;
  }
  // Set only after everything is open, since the encode calls take it as proof of that.
  prepared = true;
  return PNR_OK;
}

// Takes every packet the encoder has ready and writes each as one file packet. It has to follow
// each frame sent, because the encoder may refuse new input while its output waits.
PN_RESULT engine::drain_video(video_out& v, bool with_preview) {
  for (;;) {
    int r = avcodec_receive_packet(v.enc, pkt);
    // EAGAIN means the encoder wants another frame, AVERROR_EOF that it is fully flushed; both are
    // normal ends.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return PNR_OK;
    if (r < 0) return fail("The video encoder failed.");
    const int64_t ms = av_rescale_q(pkt->pts, v.enc->time_base, AVRational{1, 1000});
    // The end is converted from the next slot rather than by adding a rounded length, so frames
    // meet without gaps. At 15 frames a second slot 1 starts at 67 ms and ends at 133, exactly
    // where slot 2 starts. A missing duration counts as one slot.
    const int64_t end = av_rescale_q(pkt->pts + std::max<int64_t>(pkt->duration, 1), v.enc->time_base, AVRational{1, 1000});

    // The preview comes before av_packet_unref below, which releases the data it decodes.
    if (with_preview && &v == &videos[preview_video]) preview(pkt, ms);
    const bool key = pkt->flags & AV_PKT_FLAG_KEY;
    rm::bytes p = video_frame_header(size_t(pkt->size), key, v.frames++);
    // The frame's own header counts towards the limit, since both go into the same packet.
    if (p.size() + size_t(pkt->size) > rm::kMaxPacketPayload) {
      av_packet_unref(pkt);
      return fail("A video frame is larger than a RealMedia packet holds.");
    }
    p.raw(pkt->data, size_t(pkt->size));
    av_packet_unref(pkt);
    if (!out.packet(v.stream, uint32_t(std::max<int64_t>(ms, 0)), uint32_t(std::max<int64_t>(end - ms, 1)), key,
                    p.b.data(), p.size()))
      return fail("The RealMedia file could not be written.");
  }
}

// Decodes the coded frame and shows the result, so a sink sees the quality of the clip rather than
// its input. Problems here are ignored: they cost a preview picture, not the encoding.
void engine::preview(const AVPacket* p, int64_t ms) {
  if (sinks.empty() || !vdec) return;
  if (avcodec_send_packet(vdec, p) < 0) return;
  while (avcodec_receive_frame(vdec, dframe) == 0) {
    const int w = dframe->width, h = dframe->height;
    to_bgr = sws_getCachedContext(to_bgr, w, h, AVPixelFormat(dframe->format), w, h, AV_PIX_FMT_BGR24,
                                  SWS_BICUBIC, nullptr, nullptr, nullptr);
    // Sinks get pictures of the clip's own frame size; one of another size is passed over.
    if (!to_bgr || uint32_t(w) != frame_w || uint32_t(h) != frame_h) continue;
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    // Bottom row first: write from the last row upwards.
    uint8_t* dst[1] = {rgb.data() + size_t(h - 1) * size_t(w) * 3};
    int stride[1] = {-w * 3};
    sws_scale(to_bgr, dframe->data, dframe->linesize, 0, h, dst, stride);
    sample* s = new sample;
    s->SetBuffer(rgb.data(), uint32_t(rgb.size()), uint32_t(std::max<int64_t>(ms, 0)), 0);
    // Loops over a copy of the list, so a sink that adds or removes sinks from inside PreviewFrame
    // does not disturb the iteration.
    for (const sink_entry& e : std::vector<sink_entry>(sinks)) e.sink->PreviewFrame(s);
    // Drops the reference from creation; a sink that wants the picture after its call returns
    // needs its own.
    s->Release();
    av_frame_unref(dframe);
  }
}

// Places the frame held from the previous call and holds the new one in its stead, so coding runs
// one sample behind. DoneEncoding places the final frame.
PN_RESULT engine::encode_video(IRMAMediaSample* s) {
  if (!prepared || videos.empty()) return fail("The video pin is not ready.");
  const uint8_t* data = nullptr;
  uint32_t size = 0, ms = 0, flags = 0;
  s->GetBuffer(&data, &size, &ms, &flags);
  // Rows are packed without padding: 160x120 means exactly 57600 bytes.
  if (size != frame_w * frame_h * 3 || !data) return fail("A video sample does not hold one whole frame.");
  if (frame_held)
    if (PN_RESULT r = place_held_frame(false); r != PNR_OK) return r;
  // Only a step forwards counts, so a repeated or earlier time leaves the last known step in place
  // for working out the clip's end.
  if (last_frame_ms >= 0 && int64_t(ms) > last_frame_ms) frame_step_ms = int64_t(ms) - last_frame_ms;
  last_frame_ms = std::max<int64_t>(last_frame_ms, ms);
  held_frame.assign(data, data + size);
  held_ms = ms;
  held_flags = flags;
  frame_held = true;
  return PNR_OK;
}

// Gives the held frame to each stream whose next slot it reaches. With last set, it also fills the
// stream up to the clip's end.
PN_RESULT engine::place_held_frame(bool last) {
  frame_held = false;
  const uint32_t ms = held_ms, flags = held_flags;
  // Input rows run bottom first, so reading starts at the last row in memory with a negative
  // stride, which turns the picture upright.
  const uint8_t* src[1] = {held_frame.data() + size_t(frame_h - 1) * frame_w * 3};
  const int stride[1] = {-int(frame_w * 3)};
  bool converted = false;
  for (video_out& v : videos) {
    // Each stream times its frames by their count at its own rate, so each slot of
    // that rate holds one frame: a frame for a slot already filled is dropped
    // (frames faster than the rate), a slot the samples skip (frames slower than
    // the rate) repeats the last. Rounding keeps times cut to whole milliseconds
    // in their slots.
    int64_t pts = int64_t(std::llround(double(ms) * v.fps / 1000.0));
    // The clip's last frame takes the last slot before the clip's end at the latest,
    // and shows until that end.
    int64_t end = 0;
    if (last) {
      // With a single sample there is no measured step, so one frame at the stream's rate is used.
      const int64_t step = frame_step_ms > 0 ? frame_step_ms : std::lround(1000.0 / v.fps);
      end = std::llround(double(ms + step) * v.fps / 1000.0);
      // Take a last frame at 967 ms with a step of 33 ms at 15 fps: its time rounds to slot 15,
      // but the clip ends at 1000 ms, which is slot 15 too, so it is moved back to 14.
      pts = std::max<int64_t>(0, std::min(pts, end - 1));
    }
    auto repeat_until = [&](int64_t slot) {
      // Fills the slots after the last one used, up to but not including slot. Before the first
      // frame v.pts is -1 and nothing is repeated; and with end at 0, for a frame that is not the
      // last, the loop does not run.
      while (v.pts >= 0 && v.pts + 1 < slot) {
        vframe->pts = ++v.pts;
        // Clears a key-frame request left from the sample, so repeats are not forced to be key
        // frames as well.
        vframe->pict_type = AV_PICTURE_TYPE_NONE;
        if (avcodec_send_frame(v.enc, vframe) < 0) return fail("The video encoder refused a frame.");
        if (PN_RESULT r = drain_video(v, true); r != PNR_OK) return r;
      }
      return PNR_OK;
    };
    if (pts <= v.pts) {
      // A dropped last frame must still extend the stream to the clip's end.
      if (PN_RESULT r = repeat_until(end); r != PNR_OK) return r;
      continue;
    }
    if (PN_RESULT r = repeat_until(pts); r != PNR_OK) return r;
    // The conversion is done at most once per sample and shared by the streams, and is skipped if
    // no stream has room for the frame.
    if (!converted) {
      // The encoder may still hold a reference to the picture sent before. This gives vframe its
      // own buffer if so, instead of changing that picture underneath the encoder.
      if (av_frame_make_writable(vframe) < 0) return fail("Out of memory.");
      sws_scale(to_yuv, src, stride, 0, int(frame_h), vframe->data, vframe->linesize);
      converted = true;
    }
    v.pts = pts;
    vframe->pts = pts;
    // A sample marked as a synch point is forced to be a key frame; otherwise the encoder decides.
    vframe->pict_type = (flags & MEDIA_SAMPLE_SYNCH_POINT) ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(v.enc, vframe) < 0) return fail("The video encoder refused a frame.");
    if (PN_RESULT r = drain_video(v, true); r != PNR_OK) return r;
    if (PN_RESULT r = repeat_until(end); r != PNR_OK) return r;
  }
  return PNR_OK;
}

// Coded frames go out ten to a packet, timed by their count; `last` sends what is held.
PN_RESULT engine::drain_audio(audio_out& a, bool last) {
  for (;;) {
    int r = avcodec_receive_packet(a.enc, pkt);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
    if (r < 0) return fail("The sound encoder failed.");
    // Copied out because the packet is reused for the next frame.
    a.held.insert(a.held.end(), pkt->data, pkt->data + pkt->size);
    av_packet_unref(pkt);
  }
  const size_t whole = size_t(kFramesPerPacket) * kRa144FrameBytes;
  // Normally only full packets of 200 bytes go out. With last set, 23 coded frames become packets
  // at 0, 200 and 400 ms, the third holding three frames, or 60 ms.
  while (a.held.size() >= whole || (last && !a.held.empty())) {
    const size_t n = std::min(whole, a.held.size() / kRa144FrameBytes * kRa144FrameBytes);
    // Fewer than 20 bytes are not a whole coded frame; without this exit the loop would never end
    // on them.
    if (n == 0) break;
    const uint32_t ms = uint32_t(a.frames * 20);
    const uint32_t frames = uint32_t(n / kRa144FrameBytes);
    if (!out.packet(a.stream, ms, frames * 20, true, a.held.data(), n))
      return fail("The RealMedia file could not be written.");
    a.frames += frames;
    a.held.erase(a.held.begin(), a.held.begin() + ptrdiff_t(n));
  }
  return PNR_OK;
}

// Cuts the sound into codec frames of 160 samples and gives each one to every audience's encoder.
// Samples may come in any number: what does not fill a frame waits in pending_audio.
PN_RESULT engine::encode_audio_frames(const int16_t* samples, size_t n) {
  pending_audio.insert(pending_audio.end(), samples, samples + n);
  size_t used = 0;
  while (pending_audio.size() - used >= size_t(kRa144FrameSamples)) {
    for (audio_out& a : audios) {
      // Each send gets a newly allocated buffer, since an encoder may keep a reference to the one
      // before.
      av_frame_unref(aframe);
      aframe->format = AV_SAMPLE_FMT_S16;
      aframe->nb_samples = kRa144FrameSamples;
      aframe->sample_rate = a.enc->sample_rate;
      av_channel_layout_copy(&aframe->ch_layout, &a.enc->ch_layout);
      if (av_frame_get_buffer(aframe, 0) < 0) return fail("Out of memory.");
      std::memcpy(aframe->data[0], pending_audio.data() + used, size_t(kRa144FrameSamples) * 2);
      // Counted in samples, to match the encoder's time base of 1/8000 second.
      aframe->pts = a.sent++ * kRa144FrameSamples;
      if (avcodec_send_frame(a.enc, aframe) < 0) return fail("The sound encoder refused a buffer.");
      if (PN_RESULT r = drain_audio(a, false); r != PNR_OK) return r;
    }
    used += size_t(kRa144FrameSamples);
  }
  // Removed in one go after the loop, so the remainder is moved once rather than after each frame.
  pending_audio.erase(pending_audio.begin(), pending_audio.begin() + ptrdiff_t(used));
  return PNR_OK;
}

// Sound is timed purely by the number of samples received; the sample's own time is not read, so a
// gap in the input does not become a gap in the clip.
PN_RESULT engine::encode_audio(IRMAMediaSample* s) {
  if (!prepared || audios.empty()) return fail("The audio pin is not ready.");
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  s->GetBuffer(&data, &size, nullptr, nullptr);
  if (size % 2 || (size && !data)) return fail("A sound sample holds part of a 16-bit sample.");
  std::vector<int16_t> in(size / 2), band;
  std::memcpy(in.data(), data, size);
  // band can be shorter than in: the filter holds back the clip's first 31 results, and flush()
  // supplies as many at the end.
  voice_band.filter(in.data(), in.size(), &band);
  return encode_audio_frames(band.data(), band.size());
}

PN_RESULT engine::encode_image_map(IRMAMediaSample* s) {
  const sample* view = static_cast<const sample*>(s);
  if (!prepared || !do_image_map || !view->image_map) return fail("The image-map pin is not ready.");
  const RMAImageMap& m = *view->image_map;
  // Recorded before the stream is looked at, so GetImageMaps also returns the maps of a clip
  // without video, which gets no image-map stream.
  image_maps.push_back(m);
  if (image_map_stream < 0) return PNR_OK;
  const rm::bytes b = image_map_packet(m);
  if (b.size() > rm::kMaxPacketPayload) return fail("The image map is larger than a RealMedia packet holds.");
  // A map whose end is not after its start gets a length of 0, as the unsigned subtraction would
  // otherwise wrap to a huge value.
  if (!out.packet(image_map_stream, m.start_ms, m.end_ms > m.start_ms ? m.end_ms - m.start_ms : 0, true, b.b.data(),
                  b.size()))
    return fail("The RealMedia file could not be written.");
  return PNR_OK;
}

// Finishes the clip: sound tail, held frame, encoder flush, then the file's end. It keeps going
// after a failure so that each stream is ended, but the file is finished only if no step failed,
// here or in an earlier Encode.
PN_RESULT engine::DoneEncoding() {
  if (!prepared) return PNR_FAIL;
  // Cleared at once, so a second call returns PNR_FAIL and late samples are refused.
  prepared = false;
  PN_RESULT r = status;
  if (!audios.empty()) {
    // The filter's tail, then the last part of a codec frame filled with silence.
    std::vector<int16_t> tail;
    voice_band.flush(&tail);
    const size_t left = (pending_audio.size() + tail.size()) % kRa144FrameSamples;
    // For example, 100 samples waiting plus 31 from the filter make 131, so 29 zeros complete one
    // frame of 160. When the sum is already whole, nothing is added.
    if (left) tail.resize(tail.size() + kRa144FrameSamples - left, 0);
    if (encode_audio_frames(tail.data(), tail.size()) != PNR_OK) r = PNR_FAIL;
    for (audio_out& a : audios) {
      // A null frame tells the encoder that no more input follows, so it releases what it still
      // holds.
      avcodec_send_frame(a.enc, nullptr);
      if (drain_audio(a, true) != PNR_OK) r = PNR_FAIL;
      out.end_stream(a.stream);
    }
  }
  // Has to come before the flush below, because an encoder takes no more frames after the null
  // one.
  if (frame_held && place_held_frame(true) != PNR_OK) r = PNR_FAIL;
  for (video_out& v : videos) {
    avcodec_send_frame(v.enc, nullptr);
    if (drain_video(v, false) != PNR_OK) r = PNR_FAIL;
    const int64_t step = frame_step_ms > 0 ? frame_step_ms : std::lround(1000.0 / v.fps);
    // All video streams end at the same time, one step after the last sample, whatever their frame
    // rates; without any sample the end is 0.
    out.end_stream(v.stream, last_frame_ms >= 0 ? uint32_t(last_frame_ms + step) : 0);
  }
  if (r == PNR_OK && !out.finish(&error)) r = fail(error);
  close_output();
  return r;
}

}  // namespace

// Takes strings laid end to end, each closed by a null, with an empty one closing the list:
// "a\0b\0\0" gives "a" and "b". The list must have that second null, as it is what stops the loop.
// Each call replaces the former entries, and null just clears them.
void SetDLLAccessPath(const char* list) {
  g_access_path.clear();
  if (!list) return;
  for (const char* p = list; *p; p += std::strlen(p) + 1) g_access_path.emplace_back(p);
}

const std::vector<std::string>& RMAGetDLLAccessPath() { return g_access_path; }

PN_RESULT RMACreateRMBuildEngine(IRMABuildEngine** out) {
  if (!out) return PNR_FAIL;
  *out = nullptr;
  // Asks for the sound encoder up front, so a codec library built without it gives no engine at
  // all, even for clips with video alone. The output pointer is already null by then.
  if (!avcodec_find_encoder_by_name("real_144")) return PNR_FAIL;
  *out = new engine;
  return PNR_OK;
}
