// Writes the Settings Wizard's data folder: every sample movie its sample table
// names, once for each kind of material, and the soundtracks of the sound page.
// The movies are made with the program's own compressors and movie writer.
//
//   wizdata RESOURCE_FILE OUT_FOLDER [Talking|Action|Animation|Audio]
//
// With a last argument only that folder is written (the build runs one process
// for each, side by side).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "backends/quicktime/qclp.h"
#include "backends/quicktime/qdmc.h"
#include "platform/quicktime/icm.h"
#include "platform/quicktime/sound_converter.h"
#include "platform/quicktime/movies.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"
#include "processing/video/gworld.h"
#include "settings/setting_record.h"
#include "settings/ui/wiz_samples.h"

namespace {

// The wizard loops its samples; a second shows the codec, size and rate.
constexpr double kSeconds = 1.0;
constexpr TimeScale kScale = 600;

// What the table says of one movie. The letter picks the codec, and value is a quality percentage
// for letter J but frames per second for the others. A value of -2 means that no row gave one. The
// height is not stored, as write_video takes three quarters of the width.
struct sample {
  char letter = 0;
  int width = 0;
  float value = -2;
};

// The three kinds of material: a still scene with a small moving part, fast motion
// over the whole frame, and flat colours.
enum class material { talking, action, animation };

// Paints frame n into a 32-bit buffer. The picture depends only on the size, the material and n,
// so a second run draws the same frames. Rows are stepped by row_bytes because they may be wider
// than w * 4. Coordinates fx and fy run from 0 up to just under 1, which keeps the scene's
// proportions at every size.
void draw(uint8_t* base, int32_t row_bytes, int w, int h, material m, int n) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = base + y * row_bytes + x * 4;
      uint8_t r, g, b;
      const double fx = double(x) / w, fy = double(y) / h;
      switch (m) {
        case material::talking: {
          // A lit wall and a face whose mouth opens and closes.
          r = uint8_t(120 + 60 * fx), g = uint8_t(110 + 50 * fy), b = uint8_t(90 + 40 * fx * fy);
          const double dx = fx - 0.5, dy = fy - 0.45;
          // An ellipse test with squared half-axes: 0.04 is a half-width of 0.2 of the frame, and
          // 0.07 a half-height of about 0.26.
          if (dx * dx / 0.04 + dy * dy / 0.07 < 1) r = 215, g = 170, b = 140;
          // The mouth's squared half-height swings between 0.002 and 0.018, so it never reaches
          // zero and the division below stays valid.
          const double mouth = 0.01 + 0.008 * std::sin(n * 0.9);
          const double mx = fx - 0.5, my = fy - 0.58;
          if (mx * mx / 0.006 + my * my / mouth < 1) r = 90, g = 30, b = 40;
          break;
        }
        case material::action: {
          // A fast pan over a busy texture.
          const int sx = x + n * w / 12, sy = y + n * 3;
          // The hash gives noise tied to the moving coordinates, so the grain travels with the
          // pan. Halving sy makes two neighbouring rows share their noise. The pan covers a whole
          // frame width in 12 frames.
          const uint32_t hsh = uint32_t(sx * 73856093u) ^ uint32_t((sy / 2) * 19349663u);
          const double wave = std::sin(sx * 0.21) * std::cos(sy * 0.17);
          r = uint8_t(128 + 100 * wave + (hsh & 31));
          g = uint8_t(128 + 90 * std::sin((sx + sy) * 0.13) + ((hsh >> 5) & 31));
          b = uint8_t(128 - 100 * wave + ((hsh >> 10) & 31));
          break;
        }
        case material::animation:
        default: {
          // Flat shapes moving over a flat sky.
          r = 90, g = 160, b = 230;
          if (fy > 0.75) r = 60, g = 170, b = 60;
          // The disc's centre goes from 0.2 to 0.8 of the width in 30 frames, then starts again.
          // At 15 frames a second, the last of 15 frames has it at 0.48.
          const double cx = 0.2 + 0.6 * std::fmod(n / 30.0, 1.0), cy = 0.45;
          const double dx = fx - cx, dy = fy - cy;
          if (dx * dx + dy * dy < 0.012) r = 250, g = 210, b = 30;
          const int bx = int((0.7 - 0.4 * std::fmod(n / 40.0, 1.0)) * w);
          if (x > bx && x < bx + w / 6 && y > h / 2 && y < h * 3 / 4) r = 200, g = 40, b = 40;
          break;
        }
      }
      // The pixel layout is an unused byte followed by red, green and blue, written by byte so
      // that the host's byte order does not matter.
      p[0] = 0, p[1] = r, p[2] = g, p[3] = b;
    }
}

// Flattens the work movie into a self-contained file at path, then releases m and ref, which the
// caller must not use again. Flattening comes first because it reads the media out of the work
// file that is closed and deleted below. The result tells only whether the flattening succeeded.
bool finish_movie(Movie m, int16_t ref, const std::string& path) {
  FSSpec spec{};
  fspath_set(&spec, path);
  Movie flat = FlattenMovieData(m, flattenAddMovieToDataFork, &spec, FOUR_CC("TVOD"),
                                smCurrentScript, createMovieFileDeleteCurFile);
  const bool ok = flat != nullptr;
  if (flat) DisposeMovie(flat);
  DisposeMovie(m);
  CloseMovieFile(ref);
  FSSpec work{};
  fspath_set(&work, path + ".work");
  FSpDelete(&work);
  return ok;
}

// Starts a movie in "<path>.work", replacing one left by an earlier run. Samples are gathered
// there, and finish_movie makes the real file from it.
bool open_work(const std::string& path, Movie* m, int16_t* ref) {
  FSSpec work{};
  fspath_set(&work, path + ".work");
  return CreateMovieFile(&work, FOUR_CC("TVOD"), smCurrentScript, createMovieFileDeleteCurFile,
                         ref, m) == noErr;
}

bool write_video(const std::string& path, const sample& s, material kind) {
  const int w = s.width, h = s.width * 3 / 4;
  const bool jpeg = s.letter == 'J';
  // For J the value is already used as the quality, so the rate is fixed at 15; the others fall
  // back to 15 when the table gives no positive rate.
  const double fps = jpeg || s.value <= 0 ? 15.0 : double(s.value);
  const OSType codec = s.letter == 'C'   ? FOUR_CC("cvid")
                       : s.letter == 'J' ? FOUR_CC("jpeg")
                       : s.letter == 'H' ? FOUR_CC("h263")
                                         : FOUR_CC("SVQ1");
  // Qualities run up to 1024: a J value of 75 gives 768, and a missing one counts as 50 and gives
  // 512, the same as the other codecs use.
  const CodecQ quality = jpeg ? CodecQ(1024.0 * (s.value > 0 ? s.value : 50) * 0.01) : 512;
  const int frames = std::max(1, int(std::lround(kSeconds * fps)));
  // Durations are in units of 1/600 second: 15 frames a second gives 40 units, and 7.5 gives 80
  // with the frame count rounded to 8.
  const TimeValue duration = TimeValue(std::lround(kScale / fps));

  Rect r{0, 0, int16_t(h), int16_t(w)};
  GWorldPtr g = nullptr;
  if (NewGWorld(&g, 32, &r, nullptr, nullptr, 0) != noErr) return false;
  PixMapHandle pm = GetGWorldPixMap(g);
  Handle desc = NewHandle(0);
  ImageSequence seq = 0;
  // The key frame interval equals the whole frames in a second, with a floor of 1 for rates below
  // one. This call also fills desc, which is passed with each sample added later.
  bool ok = CompressSequenceBegin(&seq, pm, nullptr, &r, nullptr, 24, codec, nullptr, quality,
                                  quality, std::max(1, int(fps)), nullptr, 0,
                                  reinterpret_cast<ImageDescriptionHandle>(desc)) == noErr;
  Movie m = nullptr;
  int16_t ref = 0;
  ok = ok && open_work(path, &m, &ref);
  if (ok) {
    SetMovieTimeScale(m, kScale);
    Track t = NewMovieTrack(m, w << 16, h << 16, 0);
    Media md = NewTrackMedia(t, VideoMediaType, kScale, nullptr, 0);
    BeginMediaEdits(md);
    // Eight bytes a pixel, twice the raw frame, plus 64 KB leaves room for a frame that
    // compression makes larger.
    std::vector<char> buf(size_t(w) * h * 8 + 65536);
    for (int n = 0; n < frames && ok; ++n) {
      draw(reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm)), GetPixRowBytes(pm), w, h, kind, n);
      int32_t size = 0;
      uint8_t similarity = 0;
      // The first frame has nothing before it to differ from, so it is forced to be a key frame.
      ok = CompressSequenceFrame(seq, pm, &r, n == 0 ? codecFlagForceKeyFrame : 0, buf.data(),
                                 &size, &similarity, nullptr) == noErr;
      if (!ok) break;
      Handle data = NewHandle(size);
      std::memcpy(*data, buf.data(), size_t(size));
      // A similarity of 0 marks a key frame, which gets no flag; other frames are marked as not
      // sync, so that a player does not start decoding at them.
      ok = AddMediaSample(md, data, 0, uint32_t(size), duration,
                          reinterpret_cast<SampleDescriptionHandle>(desc), 1,
                          int16_t(similarity == 0 ? 0 : mediaSampleNotSync), nullptr) == noErr;
      DisposeHandle(data);
    }
    EndMediaEdits(md);
    ok = ok && InsertMediaIntoTrack(t, 0, 0, GetMediaDuration(md), 0x10000) == noErr;
    // finish_movie stands before the && so that the movie and its work file are released even when
    // an earlier step failed.
    ok = finish_movie(m, ref, path) && ok;
  }
  if (seq) CDSequenceEnd(seq);
  DisposeHandle(desc);
  DisposeGWorld(g);
  return ok;
}

// How a soundtrack is stored: plain, PureVoice at a rate (1 half, 2 full), or
// QDesign Music at a bit rate.
struct sound_codec {
  OSType format;
  // Read only for the Qclp format; bit_rate is read only for the other compressed formats.
  int16_t qclp_rate;
  uint32_t bit_rate;
};

// The compressor's settings container for a soundtrack, as the program's settings give it.
Handle codec_settings(const sound_codec& c, uint32_t rate) {
  // The handle returned belongs to the caller, and null stands for failure.
  setting_record s;
  Handle h = nullptr;
  if (c.format == FOUR_CC("Qclp")) {
    s.set_qclp_rate(c.qclp_rate);
    s.set_qclp_variable(0);
    return qclp_make_settings_atom(s, &h) == noErr ? h : nullptr;
  }
  s.set_audio_codec(c.format);
  // The rate is 16.16 fixed point, so the whole hertz go in the upper half.
  s.set_audio_rate(rate << 16);
  s.set_audio_stereo(0);
  s.set_audio_bit_rate(c.bit_rate);
  return qdmc_build_container(&s, false, 1, &h) == noErr ? h : nullptr;
}

// A short tune: a few notes with a soft attack, 16-bit big-endian mono; with a
// compressor, compressed by the Sound Converter, a packet a sample, as the
// program's own movies carry it.
bool write_sound(const std::string& path, uint32_t rate, const sound_codec& codec) {
  const bool compressed = codec.format != FOUR_CC("twos");
  // Two seconds of sound, split into eight equal notes: at 8000 Hz that is 16000 samples, 2000 for
  // each note.
  const uint32_t count = uint32_t(kSeconds * 2 * rate);
  std::vector<uint8_t> pcm(size_t(count) * 2);
  const double notes[] = {261.6, 329.6, 392.0, 523.3, 392.0, 329.6, 293.7, 261.6};
  const uint32_t per_note = count / 8;
  for (uint32_t i = 0; i < count; ++i) {
    // The division may leave a remainder: at 11025 Hz there are 22050 samples and 2756 a note, so
    // the last two would index a ninth note without the clamp to 7.
    const uint32_t k = std::min<uint32_t>(i / per_note, 7), j = i % per_note;
    // Each note rises from zero over 0.02 seconds, 160 samples at 8000 Hz, which avoids a click at
    // its start. The exponential brings it down to about 5 percent by its end.
    const double t = double(i) / rate, env = std::min(1.0, j / (0.02 * rate)) * std::exp(-3.0 * j / per_note);
    const double v = env * (0.6 * std::sin(2 * M_PI * notes[k] * t) + 0.2 * std::sin(4 * M_PI * notes[k] * t));
    // The two sines add up to at most 0.8, so the peak is 16000 and fits in 16 bits.
    const int16_t s = int16_t(std::lround(v * 20000));
    pcm[size_t(i) * 2] = uint8_t(uint16_t(s) >> 8);
    pcm[size_t(i) * 2 + 1] = uint8_t(s);
  }
  std::vector<uint8_t> data = pcm;
  std::vector<uint32_t> packets;  // the compressed packets' sizes
  Handle settings = nullptr;
  CompressionInfo info{};
  if (compressed) {
    SoundComponentData in{0, FOUR_CC("twos"), 1, 16, rate << 16, 0, nullptr, 0}, out = in;
    out.format = codec.format;
    SoundConverter sc = nullptr;
    if (!(settings = codec_settings(codec, rate)) || SoundConverterOpen(&in, &out, &sc) != noErr) return false;
    uint32_t frames = 0, in_bytes = 0, out_bytes = 0, n = 0, bytes = 0;
    // The settings go in first, so the packet layout and buffer sizes are asked of a converter
    // already set up for this codec and rate.
    bool ok = SoundConverterSetInfo(sc, siCodecSettings, settings) == noErr &&
              SoundConverterGetInfo(sc, siCompressionFactor, &info) == noErr &&
              SoundConverterGetBufferSizes(sc, uint32_t(pcm.size()), &frames, &in_bytes, &out_bytes) == noErr &&
              SoundConverterBeginConversion(sc) == noErr;
    // The size is doubled because the conversion and the closing flush both write into this one
    // buffer.
    data.assign(size_t(out_bytes) * 2, 0);
    // The first pass converts the whole tune; the second ends the conversion and appends what the
    // compressor still held, after the bytes already made. Packet sizes are collected after each
    // pass, in the order of the data.
    for (int last = 0; ok && last < 2; ++last) {
      uint32_t made = 0;
      ok = (last ? SoundConverterEndConversion(sc, data.data() + bytes, &n, &made)
                 : SoundConverterConvertBuffer(sc, pcm.data(), count, data.data(), &n, &made)) == noErr;
      // One spare entry keeps the array non-empty when a pass makes no packets. The call then sets
      // n to the number of sizes it returned.
      std::vector<uint32_t> sizes(n + 1);
      ok = ok && SoundConverterGetPacketSizes(sc, sizes.data(), uint32_t(sizes.size()), &n) == noErr;
      packets.insert(packets.end(), sizes.begin(), sizes.begin() + n);
      bytes += made;
    }
    SoundConverterClose(sc);
    if (!ok) return false;
    data.resize(bytes);
  }
  Movie m = nullptr;
  int16_t ref = 0;
  if (!open_work(path, &m, &ref)) return false;
  Handle d = NewHandleClear(sizeof(SoundDescriptionV1));
  auto* sd = reinterpret_cast<SoundDescriptionV1*>(*d);
  // The handle is allocated for the longer version 1 record. Plain sound declares the shorter size
  // here and the handle is cut down to match below.
  sd->desc.descSize = compressed ? int32_t(sizeof(SoundDescriptionV1)) : int32_t(sizeof(SoundDescription));
  sd->desc.dataFormat = codec.format;
  sd->desc.dataRefIndex = 1;
  sd->desc.numChannels = 1;
  sd->desc.sampleSize = 16;
  sd->desc.sampleRate = rate << 16;
  if (compressed) {
    sd->desc.version = 1;
    sd->desc.compressionID = info.compressionID;
    sd->samplesPerPacket = info.samplesPerPacket;
    sd->bytesPerPacket = info.bytesPerPacket;
    sd->bytesPerFrame = info.bytesPerFrame;
    sd->bytesPerSample = info.bytesPerSample;
    // Adding the extension resizes the handle and may move its block, so sd must not be used after
    // this. The settings travel in the movie because a decoder needs them too.
    AddSoundDescriptionExtension(d, settings, siCodecSettings);
    DisposeHandle(settings);
  } else {
    SetHandleSize(d, sizeof(SoundDescription));
  }
  // With the sample rate as time scale, one time unit is one audio sample, and the durations below
  // are plain sample counts.
  SetMovieTimeScale(m, TimeScale(rate));
  Track t = NewMovieTrack(m, 0, 0, 0x100);
  Media md = NewTrackMedia(t, SoundMediaType, TimeScale(rate), nullptr, 0);
  BeginMediaEdits(md);
  Handle h = NewHandle(Size(data.size()));
  std::memcpy(*h, data.data(), data.size());
  auto* desc = reinterpret_cast<SampleDescriptionHandle>(d);
  bool ok = true;
  if (compressed) {
    // Each packet becomes a media sample of its own, lasting samplesPerPacket units. All packets
    // lie end to end in h, and at is the offset of the next one.
    long at = 0;
    for (uint32_t size : packets) {
      ok = ok && AddMediaSample(md, h, at, size, info.samplesPerPacket, desc, 1, 0, nullptr) == noErr;
      at += long(size);
    }
  } else {
    // Plain sound goes in with one call: count samples, each one unit long.
    ok = AddMediaSample(md, h, 0, uint32_t(data.size()), 1, desc, int32_t(count), 0, nullptr) == noErr;
  }
  DisposeHandle(h);
  EndMediaEdits(md);
  ok = ok && InsertMediaIntoTrack(t, 0, 0, GetMediaDuration(md), 0x10000) == noErr;
  ok = finish_movie(m, ref, path) && ok;
  DisposeHandle(d);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: wizdata RESOURCE_FILE OUT_FOLDER [FOLDER]\n");
    return 2;
  }
  namespace fs = std::filesystem;
  // A file's resources live in its fork "<file>.#res": the fork is opened by its file.
  std::string owner = argv[1];
  const std::string fork = ".#res";
  // The argument may name the file or its fork: both App and App.#res open App. The length test
  // comes first so that the subtraction cannot wrap.
  if (owner.size() > fork.size() && owner.compare(owner.size() - fork.size(), fork.size(), fork) == 0)
    owner.resize(owner.size() - fork.size());
  FSSpec res{};
  fspath_set(&res, owner);
  const SInt16 file = FSpOpenResFile(&res, fsRdPerm);
  if (file == -1 || wiz_sample_table_load() != 0) {
    std::fprintf(stderr, "wizdata: no sample table in %s\n", argv[1]);
    return 1;
  }
  // Each movie the table names, with the codec, size and rate of the rows around it.
  std::map<std::string, sample> movies;
  // Holds the codec and width in force, carried from row to row.
  sample at;
  wiz_sample_row row{};
  SInt16 more = 0;
  while (more == 0) {
    std::memset(&row, 0, sizeof row);
    // A nonzero result ends the loop only after this row has been handled, so a name that comes
    // with it still counts.
    more = wiz_sample_table_row(&row);
    if (!row.name[0]) continue;
    // A row with a letter sets codec and width together; a number alone changes just the width.
    // After C with 240, a row with 160 means C at 160.
    if (row.letter) at.letter = char(row.letter), at.width = row.number;
    else if (row.number) at.width = row.number;
    sample s = at;
    s.value = row.value;
    // A name seen again keeps its first codec and width, but a later row that gives a value
    // replaces the stored one.
    auto [it, fresh] = movies.emplace(row.name, s);
    if (!fresh && row.value != -2) it->second.value = row.value;
  }
  CloseResFile(file);
  if (EnterMovies() != noErr) return 1;

  const std::string out = argv[2];
  const struct {
    const char* folder;
    material kind;
  } kinds[] = {{"Talking", material::talking}, {"Action", material::action},
               {"Animation", material::animation}};
  int failed = 0;
  const std::string only = argc == 4 ? argv[3] : "";
  for (const auto& k : kinds) {
    // An empty name selects all the folders. A movie that fails, or has no width, is reported and
    // counted while the rest are still written.
    if (!only.empty() && only != k.folder) continue;
    fs::create_directories(out + "/" + k.folder);
    for (const auto& [name, s] : movies)
      if (s.width <= 0 || !write_video(out + "/" + k.folder + "/" + name, s, k.kind)) {
        std::fprintf(stderr, "wizdata: could not write %s/%s\n", k.folder, name.c_str());
        ++failed;
      }
  }
  const struct {
    const char* name;
    uint32_t rate;
    sound_codec codec;  // the QDesign ones at the bit rates the Wizard's web sound gives each rate
  } sounds[] = {{"Soundtrack half rate", 8000, {FOUR_CC("Qclp"), 1, 0}},
                {"Soundtrack QDMC 8khz", 8000, {FOUR_CC("QDMC"), 0, 8000}},
                {"Soundtrack full rate", 8000, {FOUR_CC("Qclp"), 2, 0}},
                {"Soundtrack QDMC 11khz", 11025, {FOUR_CC("QDMC"), 0, 12000}},
                {"Soundtrack QDMC 22khz", 22050, {FOUR_CC("QDMC"), 0, 20000}},
                {"Soundtrack QDMC 44khz", 44100, {FOUR_CC("QDMC"), 0, 48000}}};
  if (only.empty() || only == "Audio") fs::create_directories(out + "/Audio");
  for (const auto& s : sounds)
    if ((only.empty() || only == "Audio") && !write_sound(out + "/Audio/" + s.name, s.rate, s.codec)) {
      std::fprintf(stderr, "wizdata: could not write Audio/%s\n", s.name);
      ++failed;
    }
  ExitMovies();
  // One failure is enough for a nonzero exit, so the build notices an incomplete folder.
  return failed ? 1 : 0;
}
