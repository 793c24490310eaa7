// The RealMedia build engine and its file writer: the codecs it lists are the ones it encodes, a job
// refuses what its encoders cannot take with a reason, key-frame marks become key
// frames, a cancelled job leaves no file, and clip information is written as data.
// Files are read back by ffprobe and decoded whole by ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/realmedia/rm_engine.h"
#include "platform/realmedia/rm_writer.h"
#include "rm_reader.h"
#include "support/test_env.h"

namespace {

struct audience_config {
  uint32_t number;
  float kbps, fps;
};

struct job_config {
  bool audio = true, video = true, image_map = false;
  // More than one makes a multi-rate clip; none: audience 5 at `kbps` and `fps`.
  std::vector<audience_config> audiences;
  uint32_t video_code = 0x52563230;  // 'RV20'
  uint32_t audio_code = 0x4a63706c;  // "lpcJ" as the engine reports it
  uint32_t width = 160, height = 120, rate = 8000, channels = 1;
  float fps = 10, kbps = 60;
  std::string title;
};

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffprobe not installed";
    ASSERT_EQ(RMACreateRMBuildEngine(&engine_), PNR_OK);
    path_ = folder_.scratch() + "/clip.rm";
  }
  void TearDown() override {
    for (IRMAUnknown* u : held_) u->Release();
    if (engine_) engine_->Release();
  }
  template <class T>
  T* hold(T* p) {
    if (p) held_.push_back(p);
    return p;
  }

  PN_RESULT prepare(const job_config& c) {
    IRMAClipProperties* clip = nullptr;
    engine_->GetClipProperties(&clip);
    hold(clip)->SetOutputFilename(path_.c_str());
    clip->SetTitle(c.title.c_str());
    engine_->SetDoOutputMimeType("audio/x-pn-realaudio", c.audio);
    engine_->SetDoOutputMimeType("video/x-pn-realvideo", c.video);
    engine_->SetDoOutputMimeType("application/x-pn-imagemap", c.image_map);
    std::vector<audience_config> audiences = c.audiences;
    if (audiences.empty()) audiences.push_back({5, c.kbps, c.fps});
    engine_->SetDoMultiRateEncoding(audiences.size() > 1);
    IRMATargetSettings* t = nullptr;
    engine_->GetTargetSettings(&t);
    IRMAAudienceManager* m = nullptr;
    engine_->CreateAudienceManager(&m);
    hold(m);
    float fps = 0;
    for (const audience_config& k : audiences) {
      hold(t)->AddTargetAudience(k.number);
      IRMAAudienceInfo* a = nullptr;
      m->GetAudienceInfo(k.number, &a);
      hold(a)->SetTotalBitRate(k.kbps);
      a->SetAudioCodec(c.video, 0, c.audio_code, 0);
      a->SetVideoCodec(c.video_code, 0);
      a->SetMaxFrameRate(k.fps);
      fps = std::max(fps, k.fps);
    }
    IRMAPinEnum* pins = nullptr;
    engine_->GetPinEnumerator(&pins);
    IRMAInputPin* pin = nullptr;
    for (PN_RESULT r = hold(pins)->GetFirst(&pin); pin && r != PNR_ENUM_END; r = pins->GetNext(&pin)) {
      char mime[256];
      hold(pin)->GetOutputMimeType(mime, sizeof mime);
      if (std::string(mime) == "audio/x-pn-realaudio") audio_pin_ = pin;
      if (std::string(mime) == "video/x-pn-realvideo") video_pin_ = pin;
      if (std::string(mime) == "application/x-pn-imagemap") image_map_pin_ = pin;
    }
    IRMAPinProperties* p = nullptr;
    audio_pin_->GetPinProperties(&p);
    hold(p)->SetSampleRate(c.rate);
    p->SetNumChannels(c.channels);
    p->SetSampleSize(16);
    video_pin_->GetPinProperties(&p);
    hold(p)->SetFrameSize(c.width, c.height);
    p->SetFrameRate(fps);
    engine_->CreateMediaSample(&sample_);
    hold(sample_);
    return engine_->PrepareToEncode();
  }

  // A frame whose picture moves with n (packed B G R rows, bottom row first).
  void send_frame(const job_config& c, int n, uint32_t flags) {
    std::vector<uint8_t> f(size_t(c.width) * c.height * 3);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t((i / 3 + size_t(n) * 7) % 251);
    sample_->SetBuffer(f.data(), uint32_t(f.size()), uint32_t(n * 1000 / c.fps), flags);
    ASSERT_EQ(video_pin_->Encode(sample_), PNR_OK) << engine_->GetLastErrorText();
  }
  void send_sound(uint32_t bytes) {
    uint32_t size = 0;
    ASSERT_EQ(audio_pin_->GetPreferredInputBufferSize(&size), PNR_OK);
    std::vector<uint8_t> s(size);
    for (uint32_t sent = 0; sent + size <= bytes; sent += size) {
      for (uint32_t i = 0; i < size; i += 2) s[i + 1] = uint8_t((sent + i) % 64);
      sample_->SetBuffer(s.data(), size, 0, 0);
      ASSERT_EQ(audio_pin_->Encode(sample_), PNR_OK) << engine_->GetLastErrorText();
    }
  }

  std::string ffprobe(const std::string& args) {
    std::string out;
    test_env::run("ffprobe -v error " + args + " " + test_env::shell_quote(path_), &out);
    return out;
  }

  test_env::ProgramFolder folder_;
  IRMABuildEngine* engine_ = nullptr;
  IRMAInputPin* audio_pin_ = nullptr;
  IRMAInputPin* video_pin_ = nullptr;
  IRMAInputPin* image_map_pin_ = nullptr;
  IRMAMediaSample* sample_ = nullptr;
  std::vector<IRMAUnknown*> held_;
  std::string path_;
};

TEST_F(Engine, ListsOnlyTheCodecsItEncodes) {
  IRMACodecManager* m = nullptr;
  ASSERT_EQ(engine_->CreateCodecManager(&m), PNR_OK);
  hold(m);
  struct seen {
    std::string name;
    RMACodecID id;
    uint32_t level, bits, channels, rate;
  };
  auto list = [&](bool audio) {
    std::vector<seen> out;
    IRMACodecEnum* e = nullptr;
    audio ? m->GetAudioCodecEnum(&e) : m->GetVideoCodecEnum(&e);
    hold(e);
    IRMACodecItem* item = nullptr;
    for (PN_RESULT r = e->GetFirst(&item); item && r != PNR_ENUM_END; r = e->GetNext(&item)) {
      seen s{};
      IRMACodecInfo* info = item->QueryCodecInfo();
      char name[32];
      info->GetCodecName(name, sizeof name);
      s.name = name;
      info->GetCodecID(&s.id);
      info->GetPlayerCompatibility(&s.level);
      if (IRMAAudioCodecInfo* a = item->QueryAudioCodecInfo()) {
        a->GetBitRate(&s.bits), a->GetNumChannels(&s.channels), a->GetSampleRate(&s.rate);
        a->Release();
      }
      info->Release();
      item->Release();
      out.push_back(s);
    }
    return out;
  };
  const auto audio = list(true), video = list(false);
  ASSERT_EQ(audio.size(), 1u);
  EXPECT_EQ(audio[0].id.code, 0x4a63706cu);
  EXPECT_EQ(audio[0].bits, 8000u);
  EXPECT_EQ(audio[0].channels, 1u);
  EXPECT_EQ(audio[0].rate, 8000u);
  EXPECT_LE(audio[0].name.size(), 31u);
  ASSERT_EQ(video.size(), 2u);
  EXPECT_EQ(video[0].id.code, 0x52563130u);  // 'RV10'
  EXPECT_EQ(video[1].id.code, 0x52563230u);  // 'RV20'
  EXPECT_LT(video[0].level, video[1].level);
}

TEST_F(Engine, RefusesWhatItsEncodersCannotTakeWithTheReason) {
  struct Case {
    const char* what;
    job_config c;
    PN_RESULT want;
    const char* reason;
  };
  job_config rv10;
  rv10.video_code = 0x52563130;
  job_config odd;
  odd.width = 130, odd.height = 98;
  job_config stereo;
  stereo.rate = 22050, stereo.channels = 2;
  job_config cook;
  cook.audio_code = 0x6b6f6f63;  // "cook"
  job_config nothing;
  nothing.audio = nothing.video = false;
  const Case cases[] = {
      {"RealVideo 1.0 at 160x120", rv10, PNR_BAD_VIDEO_FORMAT, "multiples of 16"},
      {"RealVideo G2 at 130x98", odd, PNR_BAD_VIDEO_FORMAT, "multiples of 4"},
      {"stereo 22 kHz sound", stereo, PNR_BAD_AUDIO_FORMAT, "8000 Hz"},
      {"a codec it does not have", cook, PNR_BAD_CODEC, "'cook'"},
      {"no stream", nothing, PNR_NO_STREAMS, "neither"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    IRMABuildEngine* e = nullptr;
    ASSERT_EQ(RMACreateRMBuildEngine(&e), PNR_OK);
    std::swap(e, engine_);
    EXPECT_EQ(prepare(k.c), k.want);
    EXPECT_NE(engine_->GetLastErrorText().find(k.reason), std::string::npos) << engine_->GetLastErrorText();
    EXPECT_FALSE(test_env::exists(path_)) << "a refused job makes no file";
    for (IRMAUnknown* u : held_) u->Release();
    held_.clear();
    std::swap(e, engine_);
    e->Release();
  }
}

TEST_F(Engine, WritesEveryFrameAndTheSoundWithKeyFramesWhereMarked) {
  job_config c;
  c.title = "100% <b>\"%s%n\"</b>";
  ASSERT_EQ(prepare(c), PNR_OK) << engine_->GetLastErrorText();
  for (int n = 0; n < 30; ++n) send_frame(c, n, n == 12 || n == 25 ? MEDIA_SAMPLE_SYNCH_POINT : 0);
  send_sound(3 * 16000);
  ASSERT_EQ(engine_->DoneEncoding(), PNR_OK) << engine_->GetLastErrorText();

  EXPECT_EQ(ffprobe("-show_entries stream=codec_name,width,height,sample_rate,channels -of csv=p=0"),
            "rv20,160,120\nra_144,8000,1\n");
  EXPECT_EQ(ffprobe("-count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0"), "30\n");
  std::string keys = ffprobe("-select_streams v -show_entries frame=key_frame -of csv=p=0");
  std::vector<int> key_frames;
  for (size_t i = 0, n = 0; i < keys.size(); ++i)
    if (keys[i] == '1' || keys[i] == '0') {
      if (keys[i] == '1') key_frames.push_back(int(n));
      ++n;
    }
  EXPECT_EQ(key_frames, (std::vector<int>{0, 12, 25}));
  EXPECT_EQ(ffprobe("-show_entries format_tags=title -of csv=p=0"), "\"100% <b>\"\"%s%n\"\"</b>\"\n");
  std::string errors;
  test_env::run("ffmpeg -nostdin -v error -i " + test_env::shell_quote(path_) + " -f null - 2>&1", &errors);
  EXPECT_EQ(errors, "");
  // Seeking by the index lands on a key frame and decodes from there.
  test_env::run("ffmpeg -nostdin -v error -ss 1.5 -i " + test_env::shell_quote(path_) + " -f null - 2>&1", &errors);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(ffprobe("-show_entries format=duration -of csv=p=0"), "3.020000\n") << "the sound's 3 s and the codec's frame";
}

// RealVideo 1.0 (player level 5) is written with its own code and version word:
// ffmpeg reads it as rv10 and decodes it whole.
TEST_F(Engine, WritesRealVideo10) {
  job_config c;
  c.video_code = 0x52563130;  // 'RV10'
  c.width = 176, c.height = 144;
  ASSERT_EQ(prepare(c), PNR_OK) << engine_->GetLastErrorText();
  for (int n = 0; n < 20; ++n) send_frame(c, n, 0);
  send_sound(2 * 16000);
  ASSERT_EQ(engine_->DoneEncoding(), PNR_OK) << engine_->GetLastErrorText();
  EXPECT_EQ(ffprobe("-count_frames -select_streams v -show_entries stream=codec_name,width,height,nb_read_frames "
                    "-of csv=p=0"),
            "rv10,176,144,20\n");
  std::string errors;
  test_env::run("ffmpeg -nostdin -v error -i " + test_env::shell_quote(path_) + " -f null - 2>&1", &errors);
  EXPECT_EQ(errors, "");
}

// The headers tell what the packets hold: durations, rates, the index; packets
// are in time order with their own times.
TEST_F(Engine, HeadersTellWhatThePacketsHold) {
  job_config c;
  ASSERT_EQ(prepare(c), PNR_OK) << engine_->GetLastErrorText();
  // The processing engine hands over frames and whole seconds of sound in turns.
  for (int second = 0; second < 3; ++second) {
    for (int n = 0; n < 10; ++n) send_frame(c, second * 10 + n, n == 0 ? MEDIA_SAMPLE_SYNCH_POINT : 0);
    send_sound(16000);
  }
  ASSERT_EQ(engine_->DoneEncoding(), PNR_OK) << engine_->GetLastErrorText();
  const rm_read::file f = rm_read::read(path_);
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_EQ(f.streams.size(), 2u);
  EXPECT_EQ(f.streams[0].mime, "video/x-pn-realvideo");
  EXPECT_EQ(f.streams[1].mime, "audio/x-pn-realaudio");
  EXPECT_EQ(f.streams[0].duration, 3000u) << "30 frames at 10 a second";
  EXPECT_NEAR(f.streams[1].duration, 3000, 20) << "3 s of sound and the codec's one frame of delay";
  EXPECT_EQ(f.duration, std::max(f.streams[0].duration, f.streams[1].duration));
  EXPECT_EQ(f.packets, f.data.size());
  std::map<uint16_t, uint64_t> bytes;
  std::map<uint16_t, int64_t> last;
  uint32_t before = 0;
  for (const rm_read::packet& p : f.data) {
    EXPECT_GE(p.ms, before) << "packets in time order";
    before = p.ms;
    EXPECT_GT(int64_t(p.ms), last.count(p.stream) ? last[p.stream] : -1) << "each packet its own time";
    last[p.stream] = p.ms;
    bytes[p.stream] += p.data.size();
  }
  for (const rm_read::stream& s : f.streams) {
    EXPECT_NEAR(s.avg_rate, bytes[s.number] * 8000.0 / s.duration, s.avg_rate * 0.02) << s.mime;
    EXPECT_GE(s.max_rate, s.avg_rate) << s.mime;
  }
  EXPECT_NEAR(f.streams[1].avg_rate, 8000, 50) << "RealAudio 14.4";
  EXPECT_GT(f.streams[0].preroll, 0u) << "the first key frame is bigger than its share";
  // The index names key packets by time and offset.
  int video_entries = 0;
  for (const rm_read::index_entry& e : f.index) {
    auto p = std::find_if(f.data.begin(), f.data.end(), [&](const rm_read::packet& d) { return d.offset == e.offset; });
    ASSERT_NE(p, f.data.end()) << "an index entry points at a packet";
    EXPECT_EQ(p->stream, e.stream);
    EXPECT_EQ(p->ms, e.ms);
    EXPECT_TRUE(p->flags & 2) << "a key packet";
    video_entries += e.stream == 0;
  }
  EXPECT_EQ(video_entries, 3) << "one a second";
}

// A multi-rate clip: a stream pair per audience, each coded at its audience's frame
// rate and bit rate, grouped by logical streams whose rules pick one by bandwidth.
TEST_F(Engine, MultiRateClipHoldsAStreamPairPerAudience) {
  job_config c;
  c.audiences = {{1, 34, 5}, {4, 80, 10}};
  ASSERT_EQ(prepare(c), PNR_OK) << engine_->GetLastErrorText();
  for (int n = 0; n < 20; ++n) send_frame(c, n, 0);
  send_sound(2 * 16000);
  ASSERT_EQ(engine_->DoneEncoding(), PNR_OK) << engine_->GetLastErrorText();

  // ffmpeg's reader reads every physical stream; the logical ones are data to it.
  EXPECT_EQ(ffprobe("-select_streams V -count_frames -show_entries stream=avg_frame_rate,nb_read_frames -of csv=p=0"),
            "10/1,20\n5/1,10\n")
      << "no frame in the 5-a-second slot at the clip's end (2.0 s), nearest the last frame (1.9 s)";
  EXPECT_EQ(ffprobe("-select_streams a -show_entries stream=codec_name -of csv=p=0"), "ra_144\nra_144\n");
  for (const char* v : {"0:v:0", "0:v:1", "0:a:0", "0:a:1"}) {
    std::string errors;
    test_env::run("ffmpeg -nostdin -v error -i " + test_env::shell_quote(path_) + " -map " + v + " -f null - 2>&1",
                  &errors);
    EXPECT_EQ(errors, "") << v << " decodes whole";
  }
  const rm_read::file f = rm_read::read(path_);
  ASSERT_TRUE(f.ok) << f.error;
  std::map<std::string, const rm_read::stream*> logical;
  std::vector<uint16_t> video, audio;
  for (const rm_read::stream& s : f.streams) {
    if (s.mime == "video/x-pn-realvideo") video.push_back(s.number);
    if (s.mime == "audio/x-pn-realaudio") audio.push_back(s.number);
    if (s.mime.rfind("logical-", 0) == 0) logical[s.mime] = &s;
  }
  EXPECT_EQ(video.size(), 2u);
  EXPECT_EQ(audio.size(), 2u);
  ASSERT_EQ(logical.size(), 3u);
  const rm_read::stream& lv = *logical["logical-video/x-pn-realvideo"];
  const rm_read::stream& la = *logical["logical-audio/x-pn-realaudio"];
  // From the lowest audience: the highest pair is written first.
  EXPECT_EQ(lv.physical, (std::vector<uint16_t>{video[1], video[0]}));
  EXPECT_EQ(lv.rules, lv.physical);
  EXPECT_EQ(la.physical, (std::vector<uint16_t>{audio[1], audio[0]}));
  EXPECT_EQ(lv.properties.at("ASMRuleBook").find("#($Bandwidth >= 0 && $Bandwidth < 80000)"), 0u)
      << lv.properties.at("ASMRuleBook");
  EXPECT_NE(lv.properties.at("ASMRuleBook").find(";#($Bandwidth >= 80000),"), std::string::npos);
  EXPECT_EQ(logical["logical-fileinfo"]->properties.count("Title"), 1u);
}

// Each audience's video keeps to its share of the audience's rate (the rest is the
// sound's), within 15%, measured over the stream as a player reads it.
TEST_F(Engine, EachAudiencesVideoKeepsItsRate) {
  job_config c;
  c.audiences = {{1, 34, 7.5f}, {3, 60, 10}, {4, 110, 15}};
  ASSERT_EQ(prepare(c), PNR_OK) << engine_->GetLastErrorText();
  for (int second = 0; second < 6; ++second) {
    for (int n = 0; n < 15; ++n) {
      // A picture that changes as a filmed one does: a moving ramp and a few new rows.
      const int k = second * 15 + n;
      std::vector<uint8_t> f(size_t(c.width) * c.height * 3);
      for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t((i / 3 % c.width) * 2 + k * 3 + (i / 3 / c.width) % 17);
      for (size_t row = size_t(k % 100); row < size_t(k % 100) + 8; ++row)
        for (size_t x = 0; x < c.width * 3; ++x) f[row * c.width * 3 + x] = uint8_t((x * 37 + size_t(k) * 11) % 256);
      sample_->SetBuffer(f.data(), uint32_t(f.size()), uint32_t(k * 1000 / 15), 0);
      ASSERT_EQ(video_pin_->Encode(sample_), PNR_OK) << engine_->GetLastErrorText();
    }
    send_sound(16000);
  }
  ASSERT_EQ(engine_->DoneEncoding(), PNR_OK) << engine_->GetLastErrorText();
  const rm_read::file f = rm_read::read(path_);
  ASSERT_TRUE(f.ok) << f.error;
  std::map<uint16_t, uint64_t> bytes;
  for (const rm_read::packet& p : f.data) bytes[p.stream] += p.data.size() + 12;
  std::vector<double> rates;
  for (const rm_read::stream& s : f.streams)
    if (s.mime == "video/x-pn-realvideo") rates.push_back(bytes[s.number] * 8000.0 / s.duration);
  ASSERT_EQ(rates.size(), 3u);
  // The highest audience first; each video's share is its audience's rate less the sound's 8.5 kbit/s.
  const double want[] = {110000 - 8480, 60000 - 8480, 34000 - 8480};
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(rates[i], want[i], want[i] * 0.15) << "audience " << i;
}

// The image map handed to its pin is a stream of its own: its time range, the
// rectangle and each area's shape, coordinates, times and URL.
TEST_F(Engine, ImageMapIsAStreamOfItsOwn) {
  job_config c;
  c.image_map = true;
  ASSERT_EQ(prepare(c), PNR_OK) << engine_->GetLastErrorText();
  ASSERT_NE(image_map_pin_, nullptr);
  for (int n = 0; n < 20; ++n) send_frame(c, n, n == 19 ? MEDIA_SAMPLE_END_OF_STREAM : 0);
  send_sound(2 * 16000);
  IRMAImageMapSample* m = nullptr;
  ASSERT_EQ(engine_->CreateImageMapSample(&m), PNR_OK);
  hold(m)->SetTimeRange(900, 5900);
  m->SetRect(0, 0, 160, 120);
  const uint32_t area = m->CreateArea();
  ASSERT_NE(area, 0u);
  m->SetAreaShape(area, 1);
  const uint16_t coords[4] = {0, 0, 160, 120};
  m->SetAreaCoords(area, 4, coords);
  m->SetAreaTimeRange(area, 900, 5900);
  m->SetAreaURL(area, "http://www.example.com/a?b=1&c=2");
  m->FinishArea(area);
  IRMAMediaSample* s = m->QueryMediaSample();
  ASSERT_EQ(image_map_pin_->Encode(s), PNR_OK) << engine_->GetLastErrorText();
  s->Release();
  ASSERT_EQ(engine_->DoneEncoding(), PNR_OK) << engine_->GetLastErrorText();

  const rm_read::file f = rm_read::read(path_);
  ASSERT_TRUE(f.ok) << f.error;
  const rm_read::stream* map = nullptr;
  for (const rm_read::stream& k : f.streams)
    if (k.mime == "application/x-pn-imagemap") map = &k;
  ASSERT_NE(map, nullptr);
  std::vector<const rm_read::packet*> packets;
  for (const rm_read::packet& p : f.data)
    if (p.stream == map->number) packets.push_back(&p);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0]->ms, 900u);
  rm_read::cursor r(packets[0]->data, 0);
  EXPECT_EQ(r.u(2), 0u);
  EXPECT_EQ(r.u(4), 900u);
  EXPECT_EQ(r.u(4), 5900u);
  EXPECT_EQ(std::vector<uint32_t>({r.u(2), r.u(2), r.u(2), r.u(2)}), (std::vector<uint32_t>{0, 0, 160, 120}));
  EXPECT_EQ(r.u(2), 1u) << "one area";
  EXPECT_EQ(r.u(2), 1u) << "its shape";
  ASSERT_EQ(r.u(2), 4u);
  EXPECT_EQ(std::vector<uint32_t>({r.u(2), r.u(2), r.u(2), r.u(2)}), (std::vector<uint32_t>{0, 0, 160, 120}));
  EXPECT_EQ(r.u(4), 900u);
  EXPECT_EQ(r.u(4), 5900u);
  EXPECT_EQ(r.text(r.u(2)), "http://www.example.com/a?b=1&c=2");
  EXPECT_TRUE(r.ok());
  std::string errors;
  test_env::run("ffmpeg -nostdin -v error -i " + test_env::shell_quote(path_) + " -f null - 2>&1", &errors);
  EXPECT_EQ(errors, "");
}

// The file times frames by their count at the stream's rate: frames stamped at
// another rate (slower, as a SureStream audience above the setting's rate, or
// faster) still span their own time, one frame to each slot of the stream's rate.
TEST_F(Engine, FramesAtAnotherRateKeepTheirTimes) {
  for (double sent_fps : {5.0, 20.0}) {
    SCOPED_TRACE(sent_fps);
    job_config c;  // a 10 fps stream
    ASSERT_EQ(prepare(c), PNR_OK) << engine_->GetLastErrorText();
    std::vector<uint8_t> f(size_t(c.width) * c.height * 3, 0x40);
    for (int n = 0; n < int(2 * sent_fps); ++n) {
      sample_->SetBuffer(f.data(), uint32_t(f.size()), uint32_t(std::lround(n * 1000 / sent_fps)), 0);
      ASSERT_EQ(video_pin_->Encode(sample_), PNR_OK) << engine_->GetLastErrorText();
    }
    send_sound(2 * 16000);
    ASSERT_EQ(engine_->DoneEncoding(), PNR_OK) << engine_->GetLastErrorText();
    const int frames = std::atoi(
        ffprobe("-count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0").c_str());
    // The last frame stands for the last slot its stamp reaches: 2 s less one sent frame.
    EXPECT_NEAR(frames, 2 * 10 - 10 / sent_fps + 1, 1.0);
    const std::string times = ffprobe("-select_streams v -show_entries packet=pts_time -of csv=p=0");
    const double last = std::atof(times.substr(times.rfind('\n', times.size() - 2) + 1).c_str());
    EXPECT_NEAR(last, 2.0 - 1 / sent_fps, 0.11) << "the last frame at its own time";
    for (IRMAUnknown* u : held_) u->Release();
    held_.clear();
    engine_->Release();
    ASSERT_EQ(RMACreateRMBuildEngine(&engine_), PNR_OK);
  }
}

TEST_F(Engine, ACancelledJobLeavesNoFile) {
  job_config c;
  ASSERT_EQ(prepare(c), PNR_OK);
  send_frame(c, 0, 0);
  ASSERT_TRUE(test_env::exists(path_));
  EXPECT_EQ(engine_->CancelEncoding(), PNR_OK);
  EXPECT_FALSE(test_env::exists(path_));
}

// The writer keeps packets in time order across streams, but a stream that stops
// sending without ending holds back no more than a bounded amount of the others.
TEST(Writer, HoldsPacketsForTimeOrderWithinABound) {
  test_env::ProgramFolder folder;
  const std::string path = folder.scratch() + "/w.rm";
  rm::writer w;
  const int a = w.add_stream("A", "application/octet-stream", rm::bytes{});
  const int b = w.add_stream("B", "application/octet-stream", rm::bytes{});
  std::string error;
  ASSERT_TRUE(w.open(path, &error)) << error;
  const std::vector<uint8_t> chunk(60000, 7);
  ASSERT_TRUE(w.packet(b, 0, 10, true, chunk.data(), 100));
  uint32_t ms = 0;
  size_t sent = 0;
  // Stream B says nothing after its first packet: A's packets wait on it, up to the bound.
  for (; sent < rm::kMaxHeldBytes * 3 / 2; sent += chunk.size(), ms += 10)
    ASSERT_TRUE(w.packet(a, ms, 10, true, chunk.data(), chunk.size()));
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::fseek(f, 0, SEEK_END);
  const long written = std::ftell(f);
  std::fclose(f);
  // All but the bound's worth is in the file (less what the C library still buffers).
  EXPECT_GE(written + 2 * long(chunk.size()), long(sent - rm::kMaxHeldBytes)) << "the earliest went out";
  ASSERT_TRUE(w.packet(b, ms, 10, true, chunk.data(), 100));
  ASSERT_TRUE(w.finish(&error)) << error;
  const rm_read::file r = rm_read::read(path);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.data.size(), r.packets);
  EXPECT_EQ(r.data.front().stream, b);
  EXPECT_EQ(r.data.back().stream, b);
  EXPECT_EQ(r.streams[size_t(a)].duration, ms);
}

}  // namespace
