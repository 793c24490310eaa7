#include "platform/quicktime/movie_sound.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "platform/quicktime/movie_decode.h"
#include "platform/quicktime/movie_model.h"
#include "platform/toolbox/sound_output.h"

struct movie_voice {
  snd_voice* out = nullptr;
  Fixed rate = 0;
  TimeValue from = 0;  // movie time where the sound started
  std::chrono::steady_clock::time_point clock{};
  // Where the feed reads next, in the media's frames.
  Media media = nullptr;
  int64_t next = 0, end = 0;
  int channels = 1;
  std::vector<int16_t> pcm;
};

namespace {

float gain(Movie m) { return std::clamp(float(m->volume) / 256.0f, 0.0f, 1.0f); }

void stop(Movie m) {
  if (!m->voice) return;
  snd_voice_stop(m->voice->out);
  delete m->voice;
  m->voice = nullptr;
}

// The first enabled sound track a decoder exists for.
Track sound_track(Movie m) {
  for (auto& t : m->tracks) {
    if (!t->enabled || !t->media || t->media->type != SoundMediaType || t->media->descriptions.empty()) continue;
    if (decode_supported(SoundMediaType, reinterpret_cast<SampleDescriptionHandle>(t->media->descriptions[0])))
      return t.get();
  }
  return nullptr;
}

// Where the movie's time would be now by the sound's own clock.
double heard_time(const Movie m) {
  const movie_voice& v = *m->voice;
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - v.clock).count();
  return double(v.from) + s * (double(v.rate) / 65536.0) * double(m->time_scale);
}

void start(Movie m) {
  stop(m);
  Track t = sound_track(m);
  if (!t) return;
  Media media = t->media.get();
  const TimeValue at = TrackTimeToMediaTime(m->current_time, t);
  if (at < 0 || at >= media->duration || media->time_scale <= 0) return;
  std::vector<int16_t> probe;
  int channels = 0;
  // The decoder knows the channels once it has decoded.
  if (media_read_pcm16(media, at, 1, &probe, &channels) != noErr || channels < 1) return;
  auto* v = new movie_voice;
  v->rate = m->rate;
  v->from = m->current_time;
  v->clock = std::chrono::steady_clock::now();
  v->media = media;
  v->next = at;
  v->end = media->duration;
  v->channels = channels;
  const int out_channels = std::min(channels, 2);
  const double rate = double(media->time_scale) * (double(m->rate) / 65536.0);
  m->voice = v;
  v->out = snd_voice_start(int32_t(std::clamp(rate, 1000.0, 384000.0)), out_channels, gain(m),
                           [v, out_channels](int16_t* out, int64_t frames) -> int64_t {
                             int64_t done = 0;
                             // A read may stop at a packet: read on until the request is met.
                             while (done < frames && v->next < v->end) {
                               const int64_t take = std::min(frames - done, v->end - v->next);
                               int ch = 0;
                               if (media_read_pcm16(v->media, v->next, take, &v->pcm, &ch) != noErr || ch < 1) break;
                               const int64_t got = std::min<int64_t>(take, int64_t(v->pcm.size()) / ch);
                               if (got <= 0) break;
                               for (int64_t i = 0; i < got; ++i)
                                 for (int c = 0; c < out_channels; ++c)
                                   out[(done + i) * out_channels + c] = v->pcm[size_t(i * ch + std::min(c, ch - 1))];
                               v->next += got;
                               done += got;
                             }
                             return done;
                           });
  if (!v->out) stop(m);
}

}  // namespace

void movie_sound_follow(Movie m) {
  if (!m) return;
  if (m->rate <= 0) return stop(m);
  // Heard within a quarter second of the movie's time: the sound goes on.
  if (m->voice && m->voice->rate == m->rate &&
      std::abs(heard_time(m) - double(m->current_time)) <= double(m->time_scale) / 4.0)
    return;
  start(m);
}

void movie_sound_volume(Movie m) {
  if (m && m->voice) snd_voice_set_volume(m->voice->out, gain(m));
}

void movie_sound_release(Movie m) {
  if (m) stop(m);
}
