#include "e2e_compare.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "e2e_harness.h"
#include "support/test_env.h"

namespace e2e {

namespace {

using test_env::run;
using test_env::shell_quote;

double number(const std::string& s) { return s.empty() || s == "N/A" ? 0 : std::atof(s.c_str()); }

// "30000/1001" or "25" as a number; 0 for "0/0" and empty.
double ratio(const std::string& r) {
  const size_t slash = r.find('/');
  if (slash == std::string::npos) return number(r);
  const double d = std::atof(r.c_str() + slash + 1);
  return d != 0 ? std::atof(r.substr(0, slash).c_str()) / d : 0;
}

std::string stream_rate(std::map<std::string, std::string>& p) {
  std::string rate = p["video.avg_frame_rate"];
  if (ratio(rate) <= 0) rate = p["video.r_frame_rate"];
  return ratio(rate) > 0 ? rate : "";
}

std::string fixed(double v, int digits = 1) {
  char b[32];
  std::snprintf(b, sizeof b, "%.*f", digits, v);
  return b;
}

// A folder of its own for one comparison's files, removed at the end.
struct scratch_dir {
  std::string path;
  scratch_dir() {
    char t[] = "/tmp/brixel-compare-XXXXXX";
    if (mkdtemp(t)) path = t;
  }
  ~scratch_dir() {
    if (!path.empty()) run("rm -rf " + shell_quote(path));
  }
};

double psnr_of(double mse) { return mse <= 1e-10 ? 100.0 : std::min(100.0, 10 * std::log10(255.0 * 255.0 / mse)); }

// Packets of one stream: their span from the first time to the last end, their
// bytes, their count and the longest packet.
struct packet_stats {
  double span = 0, longest = 0;
  long bytes = 0, count = 0;
};

// `frame`: the time of a packet that gives none (an ASF picture's).
packet_stats packets_of(const std::string& path, const char* stream, double frame = 0) {
  std::string text;
  run("ffprobe -v error -select_streams " + std::string(stream) +
          " -show_entries packet=pts_time,duration_time,size -of csv=p=0 " + shell_quote(path) + " 2>/dev/null",
      &text);
  packet_stats s;
  double start = -1, end = 0;
  for (const std::string& line : split(text, '\n')) {
    const std::vector<std::string> f = split(line, ',');
    if (f.empty()) continue;
    ++s.count;
    if (f.size() > 2) s.bytes += std::atol(f[2].c_str());
    // From the first packet's time: an MPEG stream starts half a second in.
    if (f[0] == "N/A") continue;
    const double at = std::atof(f[0].c_str());
    double d = f.size() > 1 ? number(f[1]) : 0;
    if (d <= 0) d = frame;
    s.longest = std::max(s.longest, d);
    start = start < 0 ? at : std::min(start, at);
    end = std::max(end, at + d);
  }
  s.span = start < 0 ? 0 : end - start;
  return s;
}

// The picture compared with `shifts` (source frames later, per comparison) taken in
// one ffmpeg run: per output frame the best of them.
picture_match compare_shifted(const std::string& output, const std::string& source, const std::vector<int>& shifts,
                              const std::string& source_filter) {
  picture_match m;
  auto out = probe(output), in = probe(source);
  const std::string width = out["video.width"], height = out["video.height"];
  std::string rate = stream_rate(in);
  if (rate.empty()) rate = "25";
  if (width.empty() || height.empty() || !in.count("video.codec_name")) return m;
  scratch_dir dir;
  const size_t n = shifts.size();
  // A millisecond later: a container that keeps whole milliseconds (ASF) puts two
  // frames in three of 30 a second a hair before their source frames' times, where
  // the frames before would stand against them.
  std::string graph =
      "[0:v]setpts=PTS-STARTPTS,settb=AVTB,setpts=PTS+0.001/TB,format=yuv420p,split=" + std::to_string(n);
  for (size_t i = 0; i < n; ++i) graph += "[o" + std::to_string(i) + "]";
  // The source's last frame shows for a frame's time, as every other does.
  graph += ";[1:v]setpts=PTS-STARTPTS,tpad=stop_mode=clone:stop_duration=" + fixed(1 / ratio(rate), 6) +
           (source_filter.empty() ? "" : "," + source_filter) + ",scale=" + width +
           ":" + height + ",format=yuv420p,split=" + std::to_string(n);
  for (size_t i = 0; i < n; ++i) graph += "[s" + std::to_string(i) + "]";
  std::string maps;
  for (size_t i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    // Source frame j then shows at the time of frame j - shift.
    graph += ";[s" + k + "]setpts=PTS-(" + std::to_string(shifts[i]) + ")/(" + rate + ")/TB[r" + k + "];[o" + k +
             "][r" + k + "]psnr=shortest=1,metadata=mode=print:file=" + dir.path + "/" + k + ".txt[x" + k + "]";
    maps += " -map '[x" + k + "]' -f null -";
  }
  if (run("ffmpeg -nostdin -v error -i " + shell_quote(output) + " -i " + shell_quote(source) + " -filter_complex " +
          shell_quote(graph) + maps + " >/dev/null 2>&1") != 0)
    return m;
  // Per frame and shift: the squared errors of Y, U and V.
  struct error3 {
    double y = -1, u = -1, v = -1;
    double mean() const { return (4 * y + u + v) / 6; }  // 4:2:0: a chroma plane is a quarter
  };
  std::map<long, std::vector<error3>> frames;
  for (size_t i = 0; i < n; ++i) {
    long frame = -1;
    for (const std::string& line : split(test_env::read_file(dir.path + "/" + std::to_string(i) + ".txt"), '\n')) {
      if (line.rfind("frame:", 0) == 0) {
        frame = std::atol(line.c_str() + 6);
        frames[frame].resize(n);
        continue;
      }
      if (frame < 0) continue;
      error3& e = frames[frame][i];
      if (line.rfind("lavfi.psnr.mse.y=", 0) == 0) e.y = number(line.substr(17));
      if (line.rfind("lavfi.psnr.mse.u=", 0) == 0) e.u = number(line.substr(17));
      if (line.rfind("lavfi.psnr.mse.v=", 0) == 0) e.v = number(line.substr(17));
    }
  }
  double y = 0, u = 0, v = 0, worst = -1;
  for (auto& [frame, by_shift] : frames) {
    int best = -1;
    for (size_t i = 0; i < n; ++i) {
      const error3& e = by_shift[i];
      if (e.y < 0 || e.u < 0 || e.v < 0) continue;
      if (best < 0 || e.mean() < by_shift[size_t(best)].mean()) best = int(i);
    }
    if (best < 0) continue;
    const error3& e = by_shift[size_t(best)];
    ++m.frames;
    if (shifts[size_t(best)] != 0) ++m.shifted;
    y += e.y, u += e.u, v += e.v;
    worst = std::max(worst, e.mean());
  }
  if (m.frames == 0) return m;
  m.measured = true;
  m.y = psnr_of(y / m.frames), m.u = psnr_of(u / m.frames), m.v = psnr_of(v / m.frames);
  m.worst = psnr_of(worst);
  return m;
}

// Samples of the first sound stream as ffmpeg decodes it (resampled to `rate` when
// given), its channels averaged here: ffmpeg's own downmix gains 3 dB from float
// sources and none from integer ones.
std::vector<float> decoded_sound(const std::string& path, int rate, int* got_channels = nullptr) {
  const int c = std::max(1, std::atoi(probe(path)["audio.channels"].c_str()));
  std::string bytes;
  run("ffmpeg -nostdin -v error -i " + shell_quote(path) + " -map 0:a:0" +
          (rate > 0 ? " -ar " + std::to_string(rate) : "") + " -ac " + std::to_string(c) + " -f f32le - 2>/dev/null",
      &bytes);
  std::vector<float> mixed(bytes.size() / sizeof(float) / size_t(c));
  for (size_t i = 0; i < mixed.size(); ++i) {
    float sum = 0;
    for (int ch = 0; ch < c; ++ch) {
      float s;
      std::memcpy(&s, bytes.data() + (i * size_t(c) + size_t(ch)) * sizeof(float), sizeof s);
      sum += s;
    }
    mixed[i] = sum / float(c);
  }
  if (got_channels) *got_channels = c;
  return mixed;
}

// The middle of a sound: codecs' priming and padding and the ends' ramps left out.
struct span {
  size_t from = 0, to = 0;
};
span middle(size_t n) { return {n / 10, n - n / 10}; }

double rms_db(const std::vector<float>& x, span s) {
  double sum = 0;
  for (size_t i = s.from; i < s.to; ++i) sum += double(x[i]) * x[i];
  const double mean = s.to > s.from ? sum / double(s.to - s.from) : 0;
  return mean > 0 ? 10 * std::log10(mean) : -200;
}

// The best fit of a sine of `hz` (and an offset): its power and the power left over.
void fit_tone(const std::vector<float>& x, span s, double rate, double hz, double* tone, double* rest) {
  double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0, mean = 0;
  const double n = double(s.to - s.from);
  for (size_t i = s.from; i < s.to; ++i) mean += x[i];
  mean /= std::max(1.0, n);
  const double w = 2 * M_PI * hz / rate;
  for (size_t i = s.from; i < s.to; ++i) {
    const double si = std::sin(w * double(i)), ci = std::cos(w * double(i)), xi = x[i] - mean;
    ss += si * si, sc += si * ci, cc += ci * ci, xs += xi * si, xc += xi * ci;
  }
  const double det = ss * cc - sc * sc;
  const double a = det != 0 ? (xs * cc - xc * sc) / det : 0, b = det != 0 ? (xc * ss - xs * sc) / det : 0;
  double t = 0, r = 0;
  for (size_t i = s.from; i < s.to; ++i) {
    const double f = a * std::sin(w * double(i)) + b * std::cos(w * double(i));
    const double e = x[i] - mean - f;
    t += f * f, r += e * e;
  }
  *tone = t, *rest = r;
}

// The frequency between `low` and `high` whose sine fits best.
double best_tone(const std::vector<float>& x, span s, double rate, double low, double high, double step) {
  double best = low, most = -1;
  for (double hz = low; hz <= high; hz += step) {
    double t, r;
    fit_tone(x, s, rate, hz, &t, &r);
    if (t > most) most = t, best = hz;
  }
  return best;
}

// The best fit's frequency to a thousandth of a hertz: a golden-section search about
// `near` (the fit's power has one peak within a step of the grid).
double refine_tone(const std::vector<float>& x, span s, double rate, double near, double step) {
  double a = near - step, b = near + step;
  const double g = (std::sqrt(5.0) - 1) / 2;
  auto power = [&](double hz) {
    double t, r;
    fit_tone(x, s, rate, hz, &t, &r);
    return t;
  };
  double c = b - g * (b - a), d = a + g * (b - a), pc = power(c), pd = power(d);
  while (b - a > 1e-3) {
    if (pc > pd) {
      b = d, d = c, pd = pc, c = b - g * (b - a), pc = power(c);
    } else {
      a = c, c = d, pc = pd, d = a + g * (b - a), pd = power(d);
    }
  }
  return (a + b) / 2;
}

// The source's tone: from the zero crossings, then the best fit near them.
double find_tone(const std::vector<float>& x, span s, double rate) {
  long crossings = 0;
  for (size_t i = s.from + 1; i < s.to; ++i) crossings += (x[i - 1] < 0) != (x[i] < 0);
  const double seconds = double(s.to - s.from) / rate;
  if (crossings < 4 || seconds <= 0) return 0;
  const double rough = crossings / seconds / 2;
  // A short window keeps the coarse search cheap; the fine one runs on all of it.
  span shortw{s.from, std::min(s.to, s.from + size_t(rate * 0.25))};
  const double coarse = best_tone(x, shortw, rate, rough * 0.9, rough * 1.1, std::max(0.5, rough * 0.002));
  return refine_tone(x, s, rate, best_tone(x, s, rate, coarse - 2, coarse + 2, 0.05), 0.05);
}

}  // namespace

std::string picture_match::text() const {
  if (!measured) return "pictures not measured";
  return "Y " + fixed(y) + " U " + fixed(u) + " V " + fixed(v) + " dB (worst frame " + fixed(worst) + ", " +
         std::to_string(frames) + " frames, " + std::to_string(shifted) + " nearer another source frame)";
}

std::string sound_match::text() const {
  if (!measured) return "sound not measured";
  return std::to_string(rate) + " Hz " + std::to_string(channels) + " ch, " + fixed(seconds, 3) + " s (source " +
         fixed(source_seconds, 3) + "), level " + (level_db >= 0 ? "+" : "") + fixed(level_db, 2) + " dB, tone " +
         fixed(tone_hz, 1) + " Hz SNR " + fixed(snr_db) + " dB";
}

std::string lengths::text() const {
  std::string s = "header " + fixed(format, 3) + " s";
  if (has_video) s += ", video " + fixed(video, 3) + " s (decoded " + fixed(decoded_video, 3) + ")";
  if (has_audio) s += ", sound " + fixed(audio, 3) + " s (decoded " + fixed(decoded_audio, 3) + ")";
  return s;
}

std::string comparison::text() const {
  std::string s = length.text();
  if (picture.measured) s += "; " + picture.text();
  if (sound.measured) s += "; " + sound.text();
  for (const std::string& w : wrong) s += "; WRONG: " + w;
  return s;
}

picture_match compare_pictures(const std::string& output, const std::string& source, int before, int after,
                               const std::string& source_filter) {
  std::vector<int> shifts;
  for (int k = -before; k <= after; ++k) shifts.push_back(k);
  return compare_shifted(output, source, shifts, source_filter);
}

picture_match compare_still(const std::string& output, const std::string& source, int first) {
  return compare_pictures(output, source, 0, std::max(0, first - 1));
}

sound_match compare_sound(const std::string& output, const std::string& source) {
  sound_match m;
  auto p = probe(output);
  m.rate = std::atoi(p["audio.sample_rate"].c_str());
  if (m.rate <= 0 || !probe(source).count("audio.codec_name")) return m;
  const std::vector<float> out = decoded_sound(output, 0, &m.channels);
  const std::vector<float> in = decoded_sound(source, m.rate);
  if (out.empty() || in.empty()) return m;
  m.measured = true;
  m.seconds = double(out.size()) / m.rate;
  m.source_seconds = double(in.size()) / m.rate;
  m.frame_seconds = packets_of(output, "a:0").longest;
  const span so = middle(out.size()), si = middle(in.size());
  m.level_db = rms_db(out, so) - rms_db(in, si);
  m.tone_hz = find_tone(in, si, m.rate);
  if (m.tone_hz > 0) {
    // The output's own best fit near it, which a slight speed change would move.
    const double hz = refine_tone(out, so, m.rate, best_tone(out, so, m.rate, m.tone_hz - 0.5, m.tone_hz + 0.5, 0.05), 0.05);
    double tone, rest;
    fit_tone(out, so, m.rate, hz, &tone, &rest);
    m.snr_db = rest > 0 ? std::min(100.0, 10 * std::log10(tone / rest)) : 100.0;
  }
  return m;
}

lengths measure_lengths(const std::string& path) {
  lengths l;
  auto p = probe(path);
  l.format = number(p["format.duration"]);
  l.has_video = p.count("video.codec_name") > 0;
  l.has_audio = p.count("audio.codec_name") > 0;
  if (l.has_video) {
    l.video = number(p["video.duration"]);
    const double fps = ratio(stream_rate(p));
    l.frame_seconds = fps > 0 ? 1 / fps : 0;
    l.decoded_video = packets_of(path, "v:0", l.frame_seconds).span;
    // An elementary stream has no packet times: its frames at its rate. Nor has a
    // program stream a length of its own or a time on every frame (a packet gives
    // only the first frame that starts in it): what ffprobe says there is guessed
    // from the times given, so it is not a header, and the frames count.
    const bool program_stream = p["format.format_name"] == "mpeg";
    if (program_stream) l.video = 0;
    if ((l.decoded_video == 0 || program_stream) && fps > 0)
      l.decoded_video = number(p["video.nb_read_frames"]) / fps;
  }
  if (l.has_audio) {
    l.audio = number(p["audio.duration"]);
    const packet_stats a = packets_of(path, "a:0");
    l.decoded_audio = a.span;
    // An MP3 file counts the encoder's delay in its frames and says so in its
    // gapless information, which the demuxer gives as the time the sound starts
    // (the decoder drops what lies before it): the sound lasts from there.
    if (p["audio.codec_name"] == "mp3" && !l.has_video) {
      std::string start;
      run("ffprobe -v error -select_streams a:0 -show_entries stream=start_time -of csv=p=0 " + shell_quote(path),
          &start);
      const double skipped = std::max(0.0, number(start));
      l.audio = std::max(0.0, l.audio - skipped);
      l.decoded_audio = std::max(0.0, l.decoded_audio - skipped);
      l.format = std::max(0.0, l.format - skipped);
    }
  }
  return l;
}

comparison judge(const std::string& output, const std::string& source, double source_seconds, const floors& f) {
  comparison c;
  c.length = measure_lengths(output);
  const lengths& l = c.length;
  auto in = probe(source);
  const bool source_video = in.count("video.codec_name") > 0, source_audio = in.count("audio.codec_name") > 0;
  const bool still = l.has_video && !l.has_audio && number(probe(output)["video.nb_read_frames"]) <= 1;
  auto wrong = [&](const std::string& w) { c.wrong.push_back(w); };

  if (l.has_video && source_video) {
    c.picture = still ? compare_still(output, source) : compare_pictures(output, source);
    if (!c.picture.measured) {
      wrong("the pictures cannot be compared");
    } else {
      const struct {
        const char* plane;
        double got, floor;
      } planes[] = {{"Y", c.picture.y, f.y}, {"U", c.picture.u, f.u}, {"V", c.picture.v, f.v}};
      for (const auto& pl : planes)
        if (pl.floor > 0 && pl.got < pl.floor - kFloorMargin)
          wrong(std::string(pl.plane) + " " + fixed(pl.got) + " dB, floor " + fixed(pl.floor));
    }
  }
  if (l.has_audio && source_audio) {
    c.sound = compare_sound(output, source);
    const sound_match& s = c.sound;
    if (!s.measured) {
      wrong("the sound cannot be compared");
    } else {
      if (std::fabs(s.level_db) > 1.0) wrong("sound level " + fixed(s.level_db, 2) + " dB off");
      // Against the source's stated length: its own codec's priming may lengthen it.
      const double want = source_seconds > 0 ? source_seconds : s.source_seconds;
      if (std::fabs(s.seconds - want) > std::max(0.05, s.frame_seconds) + 1e-3)
        wrong("sound lasts " + fixed(s.seconds, 3) + " s, source " + fixed(want, 3));
      if (f.snr > 0 && s.snr_db < f.snr - kFloorMargin)
        wrong("tone SNR " + fixed(s.snr_db) + " dB, floor " + fixed(f.snr));
    }
  }
  if (!still && source_seconds > 0) {
    // What the headers claim and what the streams hold, against the source: within a
    // frame, or a sound frame or 0.05 s.
    const double video_slack = std::max(l.frame_seconds, 0.05) + 1e-3;
    const double sound_slack = std::max(c.sound.frame_seconds, 0.05) + 1e-3;
    // The file's own length ends with the later of its streams.
    const double slack = l.has_video ? video_slack + (l.has_audio ? sound_slack : 0) : sound_slack;
    auto check = [&](const char* what, double got, double allowed) {
      if (std::fabs(got - source_seconds) > allowed)
        wrong(std::string(what) + " " + fixed(got, 3) + " s, source " + fixed(source_seconds, 3));
    };
    check("the file says it lasts", l.format, slack);
    if (l.has_video) {
      if (l.video > 0) check("its video header says", l.video, video_slack);
      check("its video lasts", l.decoded_video, video_slack);
    }
    if (l.has_audio) {
      if (l.audio > 0) check("its sound header says", l.audio, sound_slack);
      check("its sound packets last", l.decoded_audio, sound_slack);
    }
  }
  return c;
}

floors ffmpeg_floors(const std::string& output, const std::string& source, std::string* how) {
  floors f;
  auto p = probe(output), in = probe(source);
  scratch_dir dir;
  // The encoder, the options that make it spend the output's bytes, and a container
  // that carries it. Asked for a rate alone, ffmpeg's encoders spend 1.2 to 4 times
  // the bytes on a 2-second clip (msmpeg4v2 at 20 kbit/s: 19.7 KB for 5 KB); a buffer
  // of a second holds them near the output's bytes.
  struct encoder {
    const char* codec;  // as ffprobe names the output's stream
    const char* args;   // ffmpeg's encoder and options; RATE: the output's bits a second
    const char* file;   // the name of what it writes
  };
#define HELD " -maxrate RATE -bufsize RATE"
  static const encoder kVideo[] = {
      {"cinepak", "-c:v cinepak", "v.mov"},
      // No rate control of its own (-b:v is not held): the quantiser search below.
      {"svq1", "-c:v svq1", "v.mov"},
      {"h263", "-c:v h263 -b:v RATE" HELD, "v.mov"},
      {"mpeg4", "-c:v mpeg4 -b:v RATE" HELD, "v.mov"},
      {"h264", "-c:v libx264 -b:v RATE" HELD " -pix_fmt yuv420p", "v.mov"},
      // A single JPEG picture: the quality whose bytes come nearest below the output's.
      {"mjpeg", "-c:v mjpeg -pix_fmt yuvj420p", "v.mov"},
      {"png", "-c:v png", "v.mov"},
      {"bmp", "-c:v bmp", "v.bmp"},
      {"gif", "-c:v gif", "v.gif"},
      {"qtrle", "-c:v qtrle", "v.mov"},
      {"rpza", "-c:v rpza", "v.mov"},
      {"smc", "-c:v smc", "v.mov"},
      {"msvideo1", "-c:v msvideo1", "v.avi"},
      {"msmpeg4v2", "-c:v msmpeg4v2 -b:v RATE" HELD, "v.avi"},
      {"msmpeg4v3", "-c:v msmpeg4 -b:v RATE" HELD, "v.avi"},
      {"mpeg1video", "-c:v mpeg1video -b:v RATE" HELD, "v.mpg"},
      {"mpeg2video", "-c:v mpeg2video -b:v RATE" HELD, "v.mpg"},
      {"dvvideo", "-c:v dvvideo", "v.dv"},
      {"rv10", "-c:v rv10 -b:v RATE" HELD, "v.rm"},
      {"rv20", "-c:v rv20 -b:v RATE" HELD, "v.rm"},
      {"rawvideo", "-c:v rawvideo", "v.nut"},
  };
#undef HELD
  static const encoder kSound[] = {
      {"pcm_s16le", "-c:a pcm_s16le", "a.wav"},   {"pcm_s16be", "-c:a pcm_s16be", "a.aiff"},
      {"pcm_u8", "-c:a pcm_u8", "a.wav"},         {"pcm_s8", "-c:a pcm_s8", "a.mov"},
      {"adpcm_ima_qt", "-c:a adpcm_ima_qt", "a.mov"}, {"adpcm_ima_wav", "-c:a adpcm_ima_wav", "a.wav"},
      {"adpcm_ms", "-c:a adpcm_ms", "a.wav"},     {"pcm_mulaw", "-c:a pcm_mulaw", "a.wav"},
      {"pcm_alaw", "-c:a pcm_alaw", "a.wav"},     {"mp3", "-c:a libmp3lame -b:a RATE", "a.mp3"},
      {"mp2", "-c:a mp2 -b:a RATE", "a.mp2"},     {"aac", "-c:a aac -b:a RATE", "a.m4a"},
      {"ra_144", "-c:a real_144", "a.rm"},        {"wmav2", "-c:a wmav2 -b:a RATE", "a.asf"},
      {"wmav1", "-c:a wmav1 -b:a RATE", "a.asf"},
  };
  auto find = [](const auto& table, const std::string& codec) -> const encoder* {
    for (const encoder& e : table)
      if (codec == e.codec) return &e;
    return nullptr;
  };
  auto with_rate = [](std::string args, const packet_stats& s) {
    const long bits = s.span > 0 ? long(double(s.bytes) * 8 / s.span) : 0;
    for (size_t at = args.find("RATE"); at != std::string::npos; at = args.find("RATE", at))
      args.replace(at, 4, std::to_string(std::max(bits, 8000L)));
    return args;
  };
  auto encode = [&](const std::string& args, const std::string& made) {
    return run("ffmpeg -nostdin -v error -y -i " + shell_quote(source) + " " + args + " " + shell_quote(made) +
               " >/dev/null 2>&1") == 0;
  };
  std::string used;
  const bool still = number(p["video.nb_read_frames"]) <= 1 && !p.count("audio.codec_name");
  const std::string vcodec = p["video.codec_name"], acodec = p["audio.codec_name"];
  if (!vcodec.empty() && in.count("video.codec_name")) {
    if (vcodec == in["video.codec_name"] && p["video.width"] == in["video.width"] &&
        p["video.height"] == in["video.height"] &&
        packets_of(output, "v:0").bytes == packets_of(source, "v:0").bytes) {
      // The source's pictures carried over (its packets' bytes): what a copy gives.
      const picture_match m = compare_pictures(source, source);
      if (m.measured) f.y = m.y, f.u = m.u, f.v = m.v;
      used = "the source's pictures";
    } else if (const encoder* e = find(kVideo, vcodec)) {
      const std::string rate = stream_rate(p);
      const packet_stats bytes = packets_of(output, "v:0", 1 / std::max(1.0, ratio(rate)));
      // The program's pictures pass through 32-bit pixels on their way to an encoder
      // (colours outside them clipped), so ffmpeg's are given the same way: its own
      // 4:2:0 -> RGB32 -> 4:2:0 round trip, the loss the program may not exceed.
      std::string args = "-an -vf " +
                         shell_quote("setpts=PTS-STARTPTS,scale=" + p["video.width"] + ":" + p["video.height"] +
                                     ",format=rgb32") +
                         (still ? " -frames:v 1" : " -r " + (rate.empty() ? std::string("25") : rate)) + " " +
                         with_rate(e->args, bytes);
      if (vcodec == "dvvideo" && p["video.height"] == "480") args += " -pix_fmt yuv411p";
      const std::string made = dir.path + "/" + e->file;
      bool ok = false;
      if (vcodec == "cinepak" || vcodec == "svq1" || (vcodec == "mjpeg" && still)) {
        // No rate of their own to aim at: the finest quantiser that spends no more
        // than the output's bytes, found by halving (bytes fall as it grows).
        int low = 1, high = 31;
        std::string best;
        while (low <= high) {
          const int q = (low + high) / 2;
          const std::string tried = args + " -q:v " + std::to_string(q);
          if (encode(tried, made) && packets_of(made, "v:0").bytes <= bytes.bytes) {
            best = tried;
            high = q - 1;
          } else {
            low = q + 1;
          }
        }
        if (best.empty()) best = args + " -q:v 31";
        ok = encode(best, made);
        args = best;
      } else {
        ok = encode(args, made);
      }
      if (ok) {
        const picture_match m = still ? compare_still(made, source) : compare_pictures(made, source);
        if (m.measured) f.y = m.y, f.u = m.u, f.v = m.v;
        used = args;
      }
    }
  }
  if (!acodec.empty() && in.count("audio.codec_name")) {
    if (acodec == in["audio.codec_name"] && p["audio.sample_rate"] == in["audio.sample_rate"] &&
        p["audio.channels"] == in["audio.channels"]) {
      const sound_match m = compare_sound(source, source);
      if (m.measured) f.snr = m.snr_db;
      used += std::string(used.empty() ? "" : " | ") + "the source's sound";
    } else if (const encoder* e = find(kSound, acodec)) {
      const std::string args = "-vn -ar " + p["audio.sample_rate"] + " -ac " + p["audio.channels"] + " " +
                               with_rate(e->args, packets_of(output, "a:0"));
      const std::string made = dir.path + "/" + e->file;
      if (encode(args, made)) {
        const sound_match m = compare_sound(made, source);
        if (m.measured) f.snr = m.snr_db;
        used += (used.empty() ? "" : " | ") + args;
      }
    }
  }
  if (how) *how = used;
  return f;
}

}  // namespace e2e
