#include "backends/quicktime/qt_media.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "platform/quicktime/components.h"
#include "platform/toolbox/components.h"
#include "platform/quicktime/movie_decode.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "processing/audio/audio.h"
#include "processing/video/gworld.h"
#include "processing/video/vid_size.h"
#include "processing/video/video.h"
#include "settings/setting_record.h"
#include "backends/other/still_in.h"
#include "backends/quicktime/qt_media_geometry.h"
#include "engine/batch.h"
#include "engine/markers.h"
#include "platform/quicktime/controller.h"
#include "engine/mov_settings.h"
#include "engine/process.h"
#include "engine/windows/win_process.h"
#include "engine/windows/win_in.h"
#include "shell/winlayer/winshell.h"
#include "shell/alert.h"
#include "shell/prefs.h"
#include "shell/stubs.h"
#include "shell/trace.h"
#include "shell/util/dec4.h"
#include "shell/util/util.h"
#include "backends/avi/avi_read.h"

qt_source g_qt_src{};

namespace {

constexpr SInt32 kNtscRate = 299700, kFilmRate = 239760;
constexpr TimeValue kCurrentTime = -9001;

// Seconds of a track at the movie's time scale (never divided by zero).
float track_seconds(Track track) {
  const SInt32 scale = g_time.movie_in_timescale > 0 ? g_time.movie_in_timescale : 600;
  return float(GetTrackDuration(track)) / float(scale);
}

SInt32 track_data_rate(Track track, float secs) {
  if (!(secs > 0)) return 0;
  const TimeValue span = TimeValue(float(g_time.movie_in_timescale) * secs);
  return SInt32(float(GetTrackDataSize(track, 0, span)) / secs);
}

void clear_entry(qt_track_info* e) { std::memset(e, 0, sizeof *e); }

// The movie's sound: the first analysed sound track, read through the decoder.
class qt_sound_input : public audio_sound_input {
 public:
  OSErr read_chunk(int32_t movie_time, int32_t, int32_t frames, int32_t lead,
                   int32_t total) override {
    if (total < 0 || frames < 0 || lead < 0 || lead + int64_t(frames) > total) return paramErr;
    audio_join_ahead();  // the decoder is the chain's thread's while it reads
    const track_view v = view();
    if (!v.movie) return -1;
    const int ch = channels();
    int16_t* out = room(total, ch);
    if (!out) return memFullErr;
    return decode(v, movie_time, frames, lead, total, ch, out);
  }
  OSErr read_into(int32_t movie_time, int32_t, int32_t frames, int32_t lead, int32_t total,
                  int32_t chans, int16_t* dst) override {
    if (total < 0 || frames < 0 || lead < 0 || lead + int64_t(frames) > total || chans < 1 || chans > 2)
      return paramErr;
    if (!held_.movie) {
      std::memset(dst, 0, size_t(total) * chans * 2);
      return -1;
    }
    return decode(held_, movie_time, frames, lead, total, chans, dst);
  }
  // The sound media's decoder, sample tables and open files are touched by this
  // input alone. Opening a decoder goes through the shared memory manager, so a
  // media of several descriptions, or one whose decoder is not open yet, is read
  // on the program's thread.
  bool prepare_reads_into() override {
    held_ = view();
    return held_.movie && GetMediaSampleDescriptionCount(held_.media) == 1 && opened_ == held_.media;
  }
  void forget_media() { opened_ = nullptr; }
  OSErr pad_silence(int32_t frames) override {
    const int ch = channels();
    int16_t* out = room(frames < 0 ? 0 : frames, ch);
    if (!out) return memFullErr;
    std::memset(out, 0, size_t(frames < 0 ? 0 : frames) * ch * 2);
    return 0;
  }
  void close() override {
    held_ = {};
    opened_ = nullptr;
  }
  int32_t movie_duration() override { return g_time.movie_in_duration; }
  int32_t movie_timescale() override { return g_time.movie_in_timescale; }

 private:
  // What a read needs of the source movie, taken on the program's thread.
  struct track_view {
    Movie movie = nullptr;
    Media media = nullptr;
    Track track = nullptr;
    Fixed rate = 0;
  };
  static track_view view() {
    if (!g_qt_src.movie || g_qt_src.sound_count == 0) return {};
    const qt_track_info& s = g_qt_src.sound_tracks[0];
    return {g_qt_src.movie, s.media, s.track, Fixed(s.rate)};
  }
  // `total` frames of `ch` channels into `out`: `lead` of silence, then the sound
  // from `movie_time` (`frames` of it), then silence.
  OSErr decode(const track_view& v, int32_t movie_time, int32_t frames, int32_t lead,
               int32_t total, int ch, int16_t* out) {
    std::memset(out, 0, size_t(total) * ch * 2);
    if (frames == 0) return 0;
    const TimeScale mscale = GetMediaTimeScale(v.media);
    const UInt32 hz = util_sample_rate_hz(v.rate);
    const TimeValue mt = TrackTimeToMediaTime(movie_time, v.track);
    if (mt < 0 || mscale <= 0) return 0;  // before the track: silence
    const int64_t first = int64_t(mt) * hz / mscale;
    std::vector<int16_t> pcm;
    int got_ch = 0;
    if (OSErr err = media_read_pcm16(v.media, first, frames, &pcm, &got_ch)) return err;
    opened_ = v.media;
    auto sample = [&](int64_t i, int c) -> int32_t {
      const size_t at = size_t(i * got_ch + c);
      return at < pcm.size() ? pcm[at] : 0;
    };
    for (int64_t i = 0; i < frames; ++i) {
      int16_t* frame = out + (lead + i) * ch;
      if (ch == 1 && got_ch >= 2) {
        // A stereo source for a mono output: both channels mixed, rounded.
        frame[0] = int16_t((sample(i, 0) + sample(i, 1) + 1) >> 1);
        continue;
      }
      for (int c = 0; c < ch; ++c) frame[c] = int16_t(sample(i, got_ch > 0 ? std::min(c, got_ch - 1) : 0));
    }
    return 0;
  }

  // The channels the audio chain takes: those of the input description that
  // qt_audio_in_start made for the output, else the source's own.
  static int channels() {
    if (g_audio.src_desc && GetHandleSize(g_audio.src_desc) >= Size(sizeof(SoundDescription))) {
      const auto* d = reinterpret_cast<const SoundDescription*>(*g_audio.src_desc);
      if (d->numChannels == 1 || d->numChannels == 2) return d->numChannels;
    }
    return g_qt_src.sound_tracks[0].width ? 2 : 1;
  }
  static int16_t* room(int32_t frames, int ch) {
    const Size need = Size(frames > 0 ? frames : 1) * ch * 2;
    if (!g_audio.source_snd) g_audio.source_snd = NewHandle(need);
    if (!g_audio.source_snd) return nullptr;
    if (GetHandleSize(g_audio.source_snd) < need) {
      // The engine keeps the buffer locked; a locked block cannot grow, and a
      // window wider than the buffer was made for (a high output rate over a
      // low source rate) needs it to.
      const SInt8 state = HGetState(g_audio.source_snd);
      HUnlock(g_audio.source_snd);
      SetHandleSize(g_audio.source_snd, need);
      const OSErr err = MemError();
      HSetState(g_audio.source_snd, state);
      if (err) return nullptr;
    }
    g_audio.src_frames = reinterpret_cast<int16_t*>(*g_audio.source_snd);
    g_audio.src_frame_count = frames;
    return g_audio.src_frames;
  }
  track_view held_;
  Media opened_ = nullptr;  // the media whose decoder a read has opened
};
qt_sound_input g_sound_input;

}  // namespace

UInt8 qt_omf_import_available = 0;

void qt_media_init() {
  qt_video_in_dispose();
  qt_audio_in_dispose();
  std::memset(&g_qt_src, 0, sizeof g_qt_src);
  const ComponentDescription omf{MovieImportType, FOUR_CC("OMF "), FOUR_CC("vide"), 0, 0};
  qt_omf_import_available = FindNextComponent(nullptr, &omf) != nullptr;
}

OSErr qt_media_shutdown() { return 0; }

void qt_media_dispose_movie(Movie* m) {
  // Sound being filtered ahead may be reading this movie.
  audio_join_ahead();
  g_sound_input.forget_media();
  if (m && *m) {
    DisposeMovie(*m);
    *m = nullptr;
  }
}

OSErr qt_media_open_movie(FSSpec* spec, Movie* movie) {
  SInt16 ref = 0;
  OSErr err = OpenMovieFile(spec, &ref, fsRdPerm);
  if (err) return err;
  if ((err = GetMoviesError())) return err;
  if (ref == 0) return -1;
  *movie = nullptr;
  Boolean changed = 0;
  err = NewMovieFromFile(movie, ref, nullptr, nullptr,
                         newMovieActive | newMovieDontAskUnresolvedDataRefs, &changed);
  CloseMovieFile(ref);
  return err;
}

OSErr qt_media_in_open(FSSpec* file, bool read_settings, bool for_processing) {
  if (g_qt_src.movie) return -1;
  g_media.in_spec = *file;
  cursor_set_busy(0);
  // The Source window lives in the frame; without one (a tool run) there is none.
  const bool window = winshell_frame_hwnd() != nullptr;
  OSErr err = window ? OSErr(win_in_create()) : OSErr(noErr);
  if (err) return err;
  err = qt_media_open_movie(&g_media.in_spec, &g_qt_src.movie);
  if (err) {
    g_qt_src.movie = nullptr;
    if (window) win_in_dispose();
    return err;
  }
  Movie m = g_qt_src.movie;
  if (g_prefs.load_into_ram && !for_processing) {
    const int64_t free_mem = int64_t(FreeMem()) - 16384000;
    const TimeValue duration = GetMovieDuration(m);
    const int64_t size = GetMovieDataSize(m, 0, duration);
    if (free_mem > 0) {
      TimeValue length = duration;
      if (free_mem < size) {
        const int64_t parts = size / free_mem;
        length = parts > 0 ? TimeValue(duration / parts) : duration;
      }
      const std::string status = "Opening '" + fspath_of(*file) + "' and preloading to RAM.  This may take a while...";
      win_process_set_status(status.c_str());
      LoadMovieIntoRam(m, 0, length, keepInRam);
    }
  }
  Rect box{};
  GetMovieBox(m, &box);
  OffsetRect(&box, SInt16(-box.left), SInt16(-box.top));
  SetMovieBox(m, &box);
  SInt16 ref = 0;
  if ((err = FSpOpenDF(&g_media.in_spec, fsRdPerm, &ref))) return err;
  long eof = 0;
  err = GetEOF(ref, &eof);
  FSClose(ref);
  if (err) return err;
  g_media.in_file_size = SInt32(eof);
  if (g_prefs.ccir_auto_resize && !(g_prefs.always_use_vcm && media_in_name_is_avi(&g_media.in_spec)))
    qt_media_apply_geometry(m);
  if (for_processing && g_prefs.correct_scaled_video) qt_media_correct_scaled(m);
  err = qtm_in_analyze();
  if (err && for_processing) return err;
  qt_analysis_dr(m, g_qt_src.visual_count > 0 ? g_qt_src.visual_tracks[0].media : nullptr,
                 &g_qt_src.rates, &g_qt_src.rates_largest);
  if (window) {
    g_win_in_source = win_in_source_facts{m, g_media.src_width, g_media.src_height,
                                          g_media.has_visual != 0, g_media.has_video != 0,
                                          g_media.avi_reader != 0, false};
    if ((err = win_in_add_qtc())) return err;
    markers_init_inout();
    markers_init_keyframes();
    win_in_sv_size(8);
    if ((err = win_in_show())) return err;
  }
  SetMovieActive(m, 1);
  qt_audio_in_install();
  if (read_settings) mov_rd_settings();
  g_proc_setting = g_curr_setting;
  return 0;
}

Boolean qt_media_in_is_open() { return g_qt_src.movie != nullptr; }
OSErr qt_media_in_close() { return 0; }

OSErr qt_media_in_dispose() {
  if (!g_qt_src.movie) return 0;
  win_process_set_status("");
  mov_wr_settings();
  if (audio_get_sound_input() == &g_sound_input) audio_set_sound_input(nullptr);
  qt_audio_in_dispose();
  // The next source (a still, say) has no sound until its own open says so.
  g_audio_job.source_has_sound = false;
  qt_video_in_dispose();
  if (g_prefs.load_into_ram)
    LoadMovieIntoRam(g_qt_src.movie, 0, GetMovieDuration(g_qt_src.movie), unkeepInRam);
  qt_media_dispose_movie(&g_qt_src.swapped_movie);
  qt_media_dispose_movie(&g_qt_src.movie);
  markers_dispose_keyframes();
  g_qt_src.geometry_applied = 0;
  std::memset(&g_qt_src.aspect_matrix, 0, sizeof g_qt_src.aspect_matrix);
  g_qt_src.visual_count = g_qt_src.sound_count = 0;
  if (g_qt_src.rates.sizes) DisposePtr(reinterpret_cast<Ptr>(g_qt_src.rates.sizes));
  g_qt_src.rates = qt_sample_list{};
  g_qt_src.rates_largest = 0;
  // What was kept for resuming this source's item goes with it.
  process_clear_resume_info();
  winwiz_source_closed();
  win_process_update(2);
  return 0;
}


SInt32 qt_frame_rate_dec4(TimeScale scale, TimeValue sample_duration) {
  if (sample_duration <= 0) return 0;
  SInt32 rate = float_to_dec4(float(scale) / float(sample_duration));
  if (rate >= kNtscRate - 10 && rate <= kNtscRate + 10) rate = kNtscRate;
  if (rate >= kFilmRate - 10 && rate <= kFilmRate + 10) rate = kFilmRate;
  return rate;
}

OSErr mov_analyze_video(Track track, qt_track_info* info, bool dims_only) {
  info->offset = GetTrackOffset(track);
  Fixed w = 0, h = 0;
  // An earlier call's error (a missing user data item) must not fail the track.
  if (!track) return invalidTrack;
  GetTrackDimensions(track, &w, &h);
  info->width = SInt16((w + 0x8000) >> 16);
  info->height = SInt16((h + 0x8000) >> 16);
  if (dims_only) return 0;
  Media media = info->media;
  TimeValue d = 0;
  if (GetMediaSampleCount(media) >= 3) SampleNumToMediaTime(media, 3, nullptr, &d);
  if (d <= 0) {
    SampleNumToMediaTime(media, 1, nullptr, &d);
  }
  info->rate = qt_frame_rate_dec4(GetMediaTimeScale(media), d);
  const float secs = track_seconds(track);
  info->seconds = SInt32(secs + 0.5f);
  info->data_rate = track_data_rate(track, secs);
  info->description = NewHandleClear(sizeof(ImageDescription));
  if (!info->description) return -1;
  GetMediaSampleDescription(media, 1, reinterpret_cast<SampleDescriptionHandle>(info->description));
  const bool read = GetMoviesError() == noErr &&
                    GetHandleSize(info->description) >= Size(sizeof(ImageDescription));
  ImageDescription desc{};
  if (read) std::memcpy(&desc, *info->description, sizeof desc);
  info->format = read ? desc.cType : FOUR_CC("????");
  g_media.src_frame_rate = info->rate;
  g_media.src_data_rate = float(info->data_rate);
  if (read) {
    const size_t n = desc.name[0] > 31 ? 31 : desc.name[0];
    std::memcpy(g_media.src_codec_name, desc.name + 1, n);
    g_media.src_codec_name[n] = 0;
  } else {
    g_media.src_codec_name[0] = 0;
  }
  return 0;
}

OSErr mov_analyze_audio(Track track, qt_track_info* info) {
  info->offset = GetTrackOffset(track);
  const float secs = track_seconds(track);
  info->seconds = SInt32(secs + 0.5f);
  if (!(secs > 0)) {
    info->data_rate = 0;
    return 0;
  }
  info->data_rate = track_data_rate(track, secs);
  info->description = NewHandle(0);
  if (!info->description) return -1;
  GetMediaSampleDescription(info->media, 1,
                            reinterpret_cast<SampleDescriptionHandle>(info->description));
  if (OSErr err = GetMoviesError()) return err;
  if (GetHandleSize(info->description) < Size(sizeof(SoundDescription))) return -1;
  SoundDescription sd{};
  std::memcpy(&sd, *info->description, sizeof sd);
  // Sound descriptions are native in memory here: the code is already the value the
  // program compares and prints (reversing it showed 'mp4a' as 'a4pm').
  info->format = sd.dataFormat;
  info->height = sd.sampleSize;
  info->width = sd.numChannels == 2;
  info->rate = SInt32(sd.sampleRate);
  trace_printf("qt_audio_in_analyze: info->sample_rate=%f\r", double(sd.sampleRate) / 65536.0);
  return 0;
}

OSErr qtm_in_analyze() {
  Movie m = g_qt_src.movie;
  if (!m) return -1;
  const TimeScale scale = GetMovieTimeScale(m);
  g_time.movie_in_timescale = scale > 0 ? scale : 600;
  g_time.movie_in_duration = GetMovieDuration(m);
  Rect box{};
  GetMovieBox(m, &box);
  g_media.src_width = SInt16(box.right - box.left);
  g_media.src_height = SInt16(box.bottom - box.top);
  const SInt32 n = GetMovieTrackCount(m);
  if (OSErr err = GetMoviesError()) return err;
  if (n == 0) return -1;
  qt_video_in_dispose();
  qt_audio_in_dispose();
  g_qt_src.visual_count = g_qt_src.sound_count = 0;
  g_media.avi_reader = g_media.has_visual = g_media.has_sound = g_media.has_video = 0;
  g_media.has_sound_info = 0;
  for (SInt32 i = 1; i <= n; ++i) {
    Track track = GetMovieIndTrack(m, i);
    if (OSErr err = GetMoviesError()) return err;
    if (!track || !GetTrackEnabled(track)) continue;
    Media media = GetTrackMedia(track);
    if (OSErr err = GetMoviesError()) return err;
    OSType type = 0;
    GetMediaHandlerDescription(media, &type, nullptr, nullptr);
    if (OSErr err = GetMoviesError()) return err;
    // Further tracks of a kind than the tables hold are counted in the flags only.
    qt_track_info* vis = g_qt_src.visual_count < kQtTrackEntries
                             ? &g_qt_src.visual_tracks[g_qt_src.visual_count]
                             : nullptr;
    qt_track_info* snd = g_qt_src.sound_count < kQtTrackEntries
                             ? &g_qt_src.sound_tracks[g_qt_src.sound_count]
                             : nullptr;
    auto take_visual = [&](bool dims_only) {
      if (!vis) return false;
      clear_entry(vis);
      vis->track = track;
      vis->media = media;
      if (mov_analyze_video(track, vis, dims_only) != noErr) {
        if (vis->description) DisposeHandle(vis->description);
        clear_entry(vis);
        return false;
      }
      ++g_qt_src.visual_count;
      return true;
    };
    switch (type) {
      case VideoMediaType:
        if (!qt_track_is_hiq(track) && take_visual(false)) {
          g_media.has_visual = g_media.has_video = 1;
          if (media_in_prefer_avi_reader(&g_media.in_spec, vis->format)) {
            const OSErr err = avi_read_open(&g_media.in_spec);
            if (err == noErr) {
              SetTrackEnabled(track, false);
              g_media.avi_reader = 1;
            } else if (err != -993) {
              return err;
            }
          }
        }
        break;
      case SoundMediaType:
        if (snd) {
          clear_entry(snd);
          snd->track = track;
          snd->media = media;
          if (mov_analyze_audio(track, snd) == noErr) {
            ++g_qt_src.sound_count;
            g_media.has_sound = g_media.has_sound_info = 1;
          } else {
            if (snd->description) DisposeHandle(snd->description);
            clear_entry(snd);
          }
        }
        break;
      case MPEGMediaType: g_media.has_sound = g_media.mpeg_audio = 1; break;
      case FOUR_CC("m1v "):
        if (take_visual(true)) g_media.has_visual = g_media.mpeg_video = g_media.mpeg_shown = 1;
        break;
      case FOUR_CC("m1a "): g_media.mpeg_audio = g_media.has_sound = 1; break;
      case MusicMediaType: g_media.has_music = g_media.has_sound = 1; break;
      case TextMediaType: g_media.has_visual = g_media.has_text = 1; take_visual(true); break;
      case SpriteMediaType: g_media.has_visual = g_media.has_sprites = 1; take_visual(true); break;
      case FOUR_CC("qd3d"): g_media.has_visual = g_media.has_3d = 1; take_visual(true); break;
      default: break;
    }
  }
  if (g_media.has_sound_info && g_qt_src.sound_count > 0) {
    const qt_track_info& s = g_qt_src.sound_tracks[0];
    g_media.snd_rate = SInt32(util_sample_rate_hz(Fixed(s.rate)));
    g_media.snd_stereo = UInt8(s.width);
    g_media.snd_bits = s.height;
    g_media.snd_format = s.format;
  }
  return 0;
}

// Every entry's description is freed: an entry without one (a sound track of no
// duration) does not keep the ones after it alive.
static void dispose_descriptions(qt_track_info* entries) {
  for (int i = 0; i < kQtTrackEntries; ++i) {
    if (entries[i].description) DisposeHandle(entries[i].description);
    entries[i].description = nullptr;
  }
}

OSErr qt_video_in_dispose() {
  dispose_descriptions(g_qt_src.visual_tracks);
  return 0;
}

OSErr qt_audio_in_dispose() {
  dispose_descriptions(g_qt_src.sound_tracks);
  return 0;
}

OSErr qt_media_is_omf_file(const FSSpec* file) {
  FInfo info{};
  if (OSErr err = FSpGetFInfo(file, &info)) return err;
  if (info.fdType == FOUR_CC("OMF ") || info.fdType == FOUR_CC("OMFI")) return 0;
  const std::string leaf = fspath_leaf(fspath_of(*file));
  if (leaf.size() <= 4) return -1;
  std::string ext = leaf.substr(leaf.size() - 4);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".omf" ? 0 : -1;
}

std::string qt_media_sequence_name(const std::string& first, bool (*exists)(const std::string&)) {
  const size_t slash = first.rfind('/');
  const size_t leaf_at = slash == std::string::npos ? 0 : slash + 1;
  size_t cut = first.size();
  for (size_t i = leaf_at; i < first.size(); ++i)
    if (std::isdigit(static_cast<unsigned char>(first[i]))) {
      cut = i;
      break;
    }
  std::string stem = first.substr(0, cut);
  // A leaf that begins with a digit would leave a bare ".mov" in the folder.
  if (stem.size() == leaf_at) stem += "Sequence";
  for (int n = 0; n < 100; ++n) {
    const std::string name = stem + (n ? std::to_string(n) : std::string()) + ".mov";
    if (!exists(name)) return name;
  }
  return {};
}

OSErr qt_video_in_start() { return g_qt_src.movie ? 0 : -1; }

namespace {

// The Source window shows a movie larger than its area reduced, and its controller
// sizes the movie box to match: the frame is drawn at the size the source was
// analysed at, in which the crop and the chain's sizes are, and the window's box
// is put back afterwards.
class analysed_box {
 public:
  explicit analysed_box(Movie m) : m_(m) {
    GetMovieBox(m, &shown_);
    box_ = shown_;
    if (g_media.src_width > 0 && g_media.src_height > 0 &&
        (box_.right - box_.left != g_media.src_width || box_.bottom - box_.top != g_media.src_height)) {
      box_ = Rect{0, 0, g_media.src_height, g_media.src_width};
      SetMovieBox(m, &box_);
    }
  }
  ~analysed_box() {
    if (!EqualRect(&shown_, &box_)) SetMovieBox(m_, &shown_);
  }
  analysed_box(const analysed_box&) = delete;
  analysed_box& operator=(const analysed_box&) = delete;
  int width() const { return box_.right - box_.left; }
  int height() const { return box_.bottom - box_.top; }

 private:
  Movie m_;
  Rect shown_{}, box_{};
};

// The movie's picture at its own size, placed so that the crop's corner lands on
// the buffer's corner and clipped to the buffer's active rectangle.
OSErr qt_video_in_draw(Movie m, TimeValue t, GWorldPtr frame) {
  PixMapHandle pm = GetGWorldPixMap(frame);
  const Rect b = (*pm)->bounds;
  uint8_t* base = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
  const int row_bytes = int(GetPixRowBytes(pm));
  const analysed_box box(m);
  const int bw = box.width(), bh = box.height();
  if (bw <= 0 || bh <= 0) return invalidRect;
  Rect clip = gworld_get_rect(frame);
  clip.left = std::max<int16_t>(clip.left, b.left);
  clip.top = std::max<int16_t>(clip.top, b.top);
  clip.right = std::min<int16_t>(clip.right, b.right);
  clip.bottom = std::min<int16_t>(clip.bottom, b.bottom);
  const int ox = -g_crop_rect.left, oy = -g_crop_rect.top;
  const int x0 = std::max<int>(clip.left, ox), x1 = std::min<int>(clip.right, ox + bw);
  const int y0 = std::max<int>(clip.top, oy), y1 = std::min<int>(clip.bottom, oy + bh);
  if (x0 >= x1 || y0 >= y1) return noErr;
  auto at = [&](int x, int y) { return base + (y - b.top) * row_bytes + (x - b.left) * 4; };
  if (ox == x0 && oy == y0 && x1 - x0 == bw && y1 - y0 == bh) {
    // The frame is the buffer's pixels whole: a picture decoded ahead may become them.
    const bool whole = x0 == b.left && y0 == b.top && bw == b.right - b.left && bh == b.bottom - b.top;
    return movie_draw_frame(m, t, argb_surface{at(x0, y0), bw, bh, row_bytes, whole ? frame : nullptr});
  }
  // Kept from frame to frame: a cropped job draws every frame through it.
  thread_local std::vector<uint8_t> whole;
  whole.assign(size_t(bw) * bh * 4, 0);
  if (OSErr err = movie_draw_frame(m, t, argb_surface{whole.data(), bw, bh, bw * 4})) return err;
  for (int y = y0; y < y1; ++y)
    std::memcpy(at(x0, y), &whole[(size_t(y - oy) * bw + size_t(x0 - ox)) * 4], size_t(x1 - x0) * 4);
  return noErr;
}

// Where the chain's first step would reduce the whole uncropped picture to the
// output size, the frame is decoded straight to that size, averaged as the chain
// averages (one conversion in place of a conversion at the source's size and a
// scaled copy), and the frame's active rectangle becomes the output's. False when
// the frame is not drawn here.
bool qt_video_in_draw_scaled(Movie m, TimeValue t, GWorldPtr frame, OSErr* err) {
  Rect out{};
  if (!vid_read_at_output_size(frame, &out)) return false;
  PixMapHandle pm = GetGWorldPixMap(frame);
  const analysed_box box(m);
  argb_surface dst{reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm)), out.right, out.bottom, int(GetPixRowBytes(pm))};
  dst.averaged = true;
  *err = movie_draw_frame(m, t, dst);
  if (*err == noErr) gworld_set_rect(frame, &out);
  return true;
}

}  // namespace

OSErr qt_video_in_read_frame(GWorldPtr frame, SInt32 t, SInt32* duration_out) {
  Movie m = g_qt_src.movie;
  if (!m || !frame) return -1;
  // The Source window's own time shows the frame its controller shows.
  const bool shown = t == kCurrentTime;
  if (shown) t = GetMovieTime(m, nullptr);
  PixMapHandle pm = GetGWorldPixMap(frame);
  if (!pm || !*pm || (*pm)->pixelSize != 32) return paramErr;
  const OSType vide = VideoMediaType;
  TimeValue at = 0, dur = 0;
  GetMovieNextInterestingTime(m, nextTimeMediaSample | nextTimeEdgeOK, 1, &vide, t, 0x10000, &at,
                              &dur);
  const bool inside = dur > 0 && at <= t && t < at + dur;
  // A sample's start rounded down into the movie's time scale can still lie in the
  // sample before: the frame is drawn from its last unit, which is surely its own.
  TimeValue draw_at = inside && dur >= 2 ? at + dur - 1 : t;
  // Where the output's frames are at least as long as the source's (a lower rate),
  // the frame nearest t is drawn: the next one when its start, which the call gives
  // for a t within a frame, is less than half a frame away. (At 15 frames a second
  // from 29.97 every output time lies just short of a source frame's start, and the
  // frame shown there is the one before.)
  const SInt32 rate = g_proc_setting.video_frame_rate();
  const SInt32 scale = GetMovieTimeScale(m);
  if (!shown && !inside && dur > 0 && at > t && 2 * (int64_t(at) - t) < dur && rate > 0 && scale > 0 &&
      int64_t(dur) * rate <= int64_t(scale) * 10000)
    draw_at = dur >= 2 ? at + dur - 1 : at;
  // The movie's end shows its last frame, never nothing (which would leave the
  // buffer's previous contents in the frame).
  const TimeValue end = GetMovieDuration(m);
  if (end > 0 && draw_at >= end) draw_at = end - 1;
  OSErr err = noErr;
  if (!qt_video_in_draw_scaled(m, draw_at, frame, &err)) err = qt_video_in_draw(m, draw_at, frame);
  if (err) return err;
  // Up to the start of the next frame after `t` (the movie's end after the last):
  // stepping by it lands there, where whole durations rounded into the movie's time
  // scale would drift, and a `t` within a long frame is not held for the next
  // frame's duration.
  if (inside) dur = at + dur - t;
  else if (at > t) dur = at - t;
  else if (at < 0 && end > t) dur = end - t;
  if (!(dur > 0)) dur = g_media.src_frame_dur > 0 ? g_media.src_frame_dur : 1;
  if (duration_out) *duration_out = dur;
  media_set_input_step(dur);
  return 0;
}

OSErr qt_audio_in_read(SInt32 start, SInt32 length) {
  if (g_qt_src.sound_count == 0 || g_time.movie_in_timescale <= 0) return 0;
  const UInt32 hz = util_sample_rate_hz(Fixed(g_qt_src.sound_tracks[0].rate));
  const int32_t frames = media_muldiv(length, g_time.movie_in_timescale, SInt32(hz));
  return g_sound_input.read_chunk(start, length, frames, 0, frames);
}

OSErr qt_audio_in_start() {
  if (g_audio.src_desc) DisposeHandle(g_audio.src_desc);
  g_audio.src_desc = NewHandleClear(sizeof(SoundDescription));
  if (!g_audio.src_desc) return -1;
  auto* d = reinterpret_cast<SoundDescription*>(*g_audio.src_desc);
  d->descSize = sizeof(SoundDescription);
  d->dataFormat = FOUR_CC("sowt");
  d->dataRefIndex = 1;
  d->numChannels = g_proc_setting.audio_stereo() ? 2 : 1;
  d->sampleSize = 16;
  const uint32_t rate = g_qt_src.sound_count ? uint32_t(g_qt_src.sound_tracks[0].rate) : 0;
  d->sampleRate = rate ? rate : 44100u << 16;
  if (g_qt_src.sound_count) audio_set_sound_input(&g_sound_input);
  return 0;
}

void qt_audio_in_install() {
  if (g_qt_src.sound_count == 0) return;
  const qt_track_info& s = g_qt_src.sound_tracks[0];
  if (!g_audio.src_desc) g_audio.src_desc = NewHandleClear(sizeof(SoundDescription));
  if (g_audio.src_desc && s.description) {
    const Size n = GetHandleSize(s.description);
    SetHandleSize(g_audio.src_desc, n);
    if (!MemError()) std::memcpy(*g_audio.src_desc, *s.description, size_t(n));
  }
  g_audio_job.source_has_sound = true;
  g_audio_job.src_sample_size = s.height;
  g_audio_job.src_stereo = UInt8(s.width);
  g_audio_job.src_rate = Fixed(s.rate);
  audio_set_sound_input(&g_sound_input);
}

OSErr qt_video_in_get_ctable(Handle* table) {
  if (!table) return paramErr;
  *table = nullptr;
  // The movie's own colour table first; else an indexed video's colours.
  CTabHandle own = nullptr;
  if (g_qt_src.movie && GetMovieColorTable(g_qt_src.movie, &own) == noErr && own) {
    *table = reinterpret_cast<Handle>(own);
    return 0;
  }
  if (g_qt_src.visual_count == 0 || !g_qt_src.visual_tracks[0].description) return -1;
  const qt_track_info& v = g_qt_src.visual_tracks[0];
  if (GetHandleSize(v.description) < Size(sizeof(ImageDescription))) return -1;
  ImageDescription desc{};
  std::memcpy(&desc, *v.description, sizeof desc);
  const int depth = desc.depth > 32 ? desc.depth - 32 : desc.depth;
  if (depth <= 0 || depth > 8) return -1;
  Rect r{0, 0, g_media.src_height, g_media.src_width};
  GWorldPtr frame = nullptr;
  if (OSErr err = gworld_create(&frame, &r, 32, nullptr)) return err;
  OSErr err = qt_video_in_read_frame(frame, 0);
  if (err == noErr) err = still_ctable_from_pixels(frame, table);
  gworld_dispose(&frame);
  return err;
}

OSErr qt_media_open_movie_sequence(FSSpec* image, Fixed fps) {
  g_media.in_kind = 1;
  MovieImportComponent importer = OpenDefaultComponent(MovieImportType, GraphicsImporterComponentType);
  if (OSErr err = GetMoviesError()) return err;
  if (!importer) return 0;
  // A rate of 0 would divide by nothing: such a sequence lasts one unit a frame.
  const TimeValue per = fps > 0 ? TimeValue((int64_t(600) << 16) / fps) : 1;
  MovieImportSetSampleDuration(importer, per > 0 ? per : 1, 600);
  if (ComponentResult r = MovieImportRequest(importer, kMovieImportRequestSequence, 1)) {
    CloseComponent(importer);
    return OSErr(r);
  }
  const std::string name = qt_media_sequence_name(fspath_of(*image), [](const std::string& p) {
    FSSpec s{};
    FInfo info{};
    return !fspath_set(&s, p) || FSpGetFInfo(&s, &info) != fnfErr;
  });
  FSSpec movie_spec{};
  // Every name taken: nothing is replaced.
  OSErr err = name.empty() || !fspath_set(&movie_spec, name) ? OSErr(dupFNErr) : OSErr(noErr);
  Movie m = nullptr;
  if (!err)
    err = CreateMovieFile(&movie_spec, FOUR_CC("TVOD"), 0,
                          createMovieFileDeleteCurFile | createMovieFileDontCreateResFile, nullptr, &m);
  if (!err) {
    err = OSErr(MovieImportFile(importer, image, m, nullptr, nullptr, 0, nullptr,
                                movieImportCreateTrack, nullptr));
    if (!err) {
      *image = movie_spec;
      SInt16 ref = 0;
      err = FSpOpenDF(&movie_spec, fsRdWrPerm, &ref);
      if (!err) {
        long eof = 0;
        err = GetEOF(ref, &eof);
        if (!err) err = PutMovieIntoDataFork(m, ref, SInt32(eof), 0);
        const OSErr closed = FSClose(ref);
        if (!err) err = closed;
      }
    }
    qt_media_dispose_movie(&m);
  }
  MovieImportRequest(importer, kMovieImportRequestSequence, 0);
  CloseComponent(importer);
  return err;
}

namespace {

Point movie_origin() { return Point{g_win_in.movie_rect.top, g_win_in.movie_rect.left}; }

// Puts the Source controller at `t` (movie units), as the item remembered it.
void go_to(MovieController mc, TimeValue t) {
  TimeRecord r{t, GetMovieTimeScale(MCGetMovie(mc)), nullptr};
  MCDoAction(mc, mcActionGoToTime, &r);
}

}  // namespace

OSErr qt_swap_inoutmov() {
  MovieController mc = g_win_in.controller;
  if (!mc) return 0;
  if (!g_win_in.window) return -1;
  CGrafPtr port = nullptr;
  GDHandle device = nullptr;
  GetGWorld(&port, &device);
  gworld_set(g_win_in.window, nullptr);
  g_qt_src.swapped_movie = nullptr;
  OSErr err = noErr;
  TimeRecord selection{};
  MCDoAction(mc, mcActionGetSelectionDuration, &selection);
  if (selection.value != 0) {
    Rect bounds{};
    MCGetControllerBoundsRect(mc, &bounds);
    Movie copy = nullptr;
    if (MCEnableEditing(mc, 1)) err = -1;
    if (!err) copy = MCCopy(mc);
    if (!err && MCEnableEditing(mc, 0)) err = -1;
    if (!err && !copy) err = GetMoviesError() ? GetMoviesError() : OSErr(-1);
    if (!err) {
      Movie full = g_qt_src.movie;
      g_qt_src.movie = copy;
      g_qt_src.swapped_movie = full;
      // The job reads the copy: it decodes on from where the full movie's decoder is,
      // and the full movie's threads and pictures are not held beside it.
      movie_pass_decoders(full, copy);
      MCSetMovie(mc, nullptr, g_win_in.window, movie_origin());
      SetMovieActive(full, 0);
      g_time.movie_in_duration = GetMovieDuration(copy);
      SetMovieActive(copy, 1);
      MCSetMovie(mc, copy, g_win_in.window, movie_origin());
      if (g_media.avi_reader) bounds.top = SInt16(g_media.src_height + 10);
      MCSetControllerBoundsRect(mc, &bounds);
      const SInt16 item = g_batch.curr_entry;
      const SInt32 in = g_markers.in_point;
      SInt32 t = 0;
      if (batch_get_poster_time(item, &t) == noErr) {
        SInt32 poster = t - in;
        if (poster < 0) poster = 0;
        if (poster > g_time.movie_in_duration) poster = g_time.movie_in_duration;
        g_curr_setting.set_poster_time(poster);
      }
      if (batch_get_source_time(item, &t) == noErr) {
        const SInt32 d = t - in;
        go_to(mc, d < 0 || d > g_time.movie_in_duration ? 0 : d);
      }
      MCDraw(mc, g_win_in.window);
    }
  }
  SetGWorld(port, device);
  return err;
}

void qt_swap_restore_inmov() {
  MovieController mc = g_win_in.controller;
  if (!mc) return;
  CGrafPtr port = nullptr;
  GDHandle device = nullptr;
  GetGWorld(&port, &device);
  gworld_set(g_win_in.window, nullptr);
  if (g_qt_src.swapped_movie) {
    Rect bounds{};
    MCGetControllerBoundsRect(mc, &bounds);
    Movie copy = g_qt_src.movie, full = g_qt_src.swapped_movie;
    g_qt_src.movie = full;
    g_qt_src.swapped_movie = copy;
    SetMovieActive(copy, 0);
    g_time.movie_in_duration = GetMovieDuration(full);
    MCSetMovie(mc, full, g_win_in.window, movie_origin());
    SetMovieActive(full, 1);
    if (g_media.avi_reader) MCSetControllerAttached(mc, 0);
    MCSetControllerBoundsRect(mc, &bounds);
    qt_media_dispose_movie(&g_qt_src.swapped_movie);
    SInt32 t = 0;
    if (batch_get_source_time(g_batch.curr_entry, &t) == noErr) go_to(mc, t);
  }
  MCDraw(mc, g_win_in.window);
  SetGWorld(port, device);
}
