#include "platform/toolbox/sound_output.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/toolbox/mactypes.h"

namespace {

void (*g_trace)(const char*) = nullptr;
int g_playing = 0;
bool g_told = false;

void tell_once(const std::string& why) {
  if (g_told) return;
  g_told = true;
  const std::string line = "sound output: " + why + "; playing silently";
  if (g_trace) g_trace(line.c_str());
}

// The sink pulls from this device on the thread's event loop.
class feed_device : public QIODevice {
 public:
  feed_device(snd_feed feed, int32_t channels) : feed_(std::move(feed)), channels_(channels) {}
  bool ended() const { return ended_; }
  // The feed's end is told by a read that answers nothing, never here. The sink asks
  // this on the sound server's thread when its stream runs dry, and at an end starts a
  // drain whose answer comes back through the sink on that thread, even once the sink
  // is deleted (a looping soundtrack restarted at its end).
  bool atEnd() const override { return false; }

 protected:
  qint64 readData(char* data, qint64 max) override {
    if (ended_) return 0;
    const int64_t frames = max / (2 * channels_);
    if (frames <= 0) return 0;
    const int64_t got = std::clamp<int64_t>(feed_(reinterpret_cast<int16_t*>(data), frames), 0, frames);
    if (got < frames) ended_ = true;
    return got * 2 * channels_;
  }
  qint64 writeData(const char*, qint64) override { return -1; }
  qint64 bytesAvailable() const override { return ended_ ? 0 : (1 << 16) + QIODevice::bytesAvailable(); }

 private:
  snd_feed feed_;
  int32_t channels_;
  bool ended_ = false;
};

}  // namespace

struct snd_voice {
  std::unique_ptr<feed_device> device;
  std::unique_ptr<QAudioSink> sink;
  bool finished = false;
  bool self_owned = false;
};

snd_voice* snd_voice_start(int32_t rate, int32_t channels, float volume, snd_feed feed) {
  if (!QCoreApplication::instance() || rate <= 0 || channels < 1 || channels > 2 || !feed) return nullptr;
  const QAudioDevice out = QMediaDevices::defaultAudioOutput();
  if (out.isNull()) {
    tell_once("no output device or sound server");
    return nullptr;
  }
  QAudioFormat format;
  format.setSampleRate(rate);
  format.setChannelCount(channels);
  format.setSampleFormat(QAudioFormat::Int16);
  if (!out.isFormatSupported(format)) {
    tell_once("the output takes no 16-bit sound at " + std::to_string(rate) + " Hz");
    return nullptr;
  }
  auto* v = new snd_voice;
  ++g_playing;
  v->device = std::make_unique<feed_device>(std::move(feed), channels);
  v->device->open(QIODevice::ReadOnly);
  v->sink = std::make_unique<QAudioSink>(out, format);
  // A tenth of a second keeps the sound close to the pictures it goes with.
  v->sink->setBufferSize(qsizetype(rate) * channels * 2 / 10);
  v->sink->setVolume(std::clamp(volume, 0.0f, 1.0f));
  // The sink also changes state on the sound server's thread: the voice is looked at
  // on its own thread only, and nothing queued for it outlives the sink.
  QObject::connect(v->sink.get(), &QAudioSink::stateChanged, v->sink.get(), [v](QAudio::State s) {
    if (s == QAudio::StoppedState && v->sink->error() != QAudio::NoError) tell_once("the sound server stopped the sound");
    if ((s == QAudio::IdleState || s == QAudio::StoppedState) && v->device->ended() && !v->finished) {
      v->finished = true;
      --g_playing;
      if (v->self_owned) {
        // Not inside the sink's own signal.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [v] { snd_voice_stop(v); }, Qt::QueuedConnection);
      }
    }
  });
  v->sink->start(v->device.get());
  if (v->sink->error() != QAudio::NoError) {
    tell_once("the sound server refused the sound");
    snd_voice_stop(v);
    return nullptr;
  }
  return v;
}

void snd_voice_set_volume(snd_voice* v, float volume) {
  if (v && v->sink) v->sink->setVolume(std::clamp(volume, 0.0f, 1.0f));
}

void snd_voice_stop(snd_voice* v) {
  if (!v) return;
  if (v->sink) {
    v->sink->disconnect();
    v->sink->stop();
  }
  if (!v->finished) --g_playing;
  delete v;
}

bool snd_voice_finished(const snd_voice* v) { return !v || v->finished; }

bool snd_play_wave(const uint8_t* b, size_t n) {
  if (!b || n < 12 || bytes_get_u32be(b) != FOUR_CC("RIFF") || bytes_get_u32be(b + 8) != FOUR_CC("WAVE")) return false;
  int32_t channels = 0, rate = 0, bits = 0;
  const uint8_t* data = nullptr;
  size_t data_size = 0;
  for (size_t at = 12; at + 8 <= n;) {
    const uint32_t id = bytes_get_u32be(b + at);
    const size_t size = std::min<size_t>(bytes_get_u32le(b + at + 4), n - at - 8);
    const uint8_t* body = b + at + 8;
    if (id == FOUR_CC("fmt ") && size >= 16) {
      if (bytes_get_u16le(body) != 1) return false;  // PCM only
      channels = bytes_get_u16le(body + 2);
      rate = int32_t(bytes_get_u32le(body + 4));
      bits = bytes_get_u16le(body + 14);
    } else if (id == FOUR_CC("data")) {
      data = body;
      data_size = size;
    }
    at += 8 + size + (size & 1);
  }
  if (!data || (bits != 8 && bits != 16) || channels < 1 || channels > 2 || rate <= 0) return false;
  const size_t frame_bytes = size_t(channels) * size_t(bits / 8);
  auto pcm = std::make_shared<std::vector<int16_t>>(data_size / frame_bytes * size_t(channels));
  for (size_t i = 0; i < pcm->size(); ++i)
    (*pcm)[i] = bits == 16 ? int16_t(bytes_get_u16le(data + 2 * i)) : int16_t((int(data[i]) - 128) << 8);
  auto at = std::make_shared<size_t>(0);
  snd_voice* v = snd_voice_start(rate, channels, 1.0f, [pcm, at, channels](int16_t* out, int64_t frames) {
    const size_t left = (pcm->size() - *at) / size_t(channels);
    const size_t take = std::min<size_t>(left, size_t(frames));
    std::copy_n(pcm->data() + *at, take * size_t(channels), out);
    *at += take * size_t(channels);
    return int64_t(take);
  });
  if (!v) return false;
  v->self_owned = true;
  return true;
}

int snd_voices_playing() { return g_playing; }

void snd_set_trace_hook(void (*hook)(const char*)) { g_trace = hook; }
