// The RealMedia build engine: the codecs it lists are the ones it encodes, a job
// refuses what its encoders cannot take with a reason, key-frame marks become key
// frames, a cancelled job leaves no file, and clip information is written as data.
// Files are read back by ffprobe and decoded whole by ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <cstring>
#include <string>
#include <vector>

#include "platform/realmedia/rm_engine.h"
#include "support/test_env.h"

namespace {

struct job_config {
  bool audio = true, video = true;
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
    IRMATargetSettings* t = nullptr;
    engine_->GetTargetSettings(&t);
    hold(t)->AddTargetAudience(5);
    IRMAAudienceManager* m = nullptr;
    engine_->CreateAudienceManager(&m);
    IRMAAudienceInfo* a = nullptr;
    hold(m)->GetAudienceInfo(5, &a);
    hold(a)->SetTotalBitRate(c.kbps);
    a->SetAudioCodec(c.video, 0, c.audio_code, 0);
    a->SetVideoCodec(c.video_code, 0);
    a->SetMaxFrameRate(c.fps);
    IRMAPinEnum* pins = nullptr;
    engine_->GetPinEnumerator(&pins);
    IRMAInputPin* pin = nullptr;
    for (PN_RESULT r = hold(pins)->GetFirst(&pin); pin && r != PNR_ENUM_END; r = pins->GetNext(&pin)) {
      char mime[256];
      hold(pin)->GetOutputMimeType(mime, sizeof mime);
      if (std::string(mime) == "audio/x-pn-realaudio") audio_pin_ = pin;
      if (std::string(mime) == "video/x-pn-realvideo") video_pin_ = pin;
    }
    IRMAPinProperties* p = nullptr;
    audio_pin_->GetPinProperties(&p);
    hold(p)->SetSampleRate(c.rate);
    p->SetNumChannels(c.channels);
    p->SetSampleSize(16);
    video_pin_->GetPinProperties(&p);
    hold(p)->SetFrameSize(c.width, c.height);
    p->SetFrameRate(c.fps);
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

}  // namespace
