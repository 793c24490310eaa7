// The export job: the exporter drives the job and asks the program's own chains for
// each frame and each second of sound (procedural), exports a one-frame movie of the
// processed still (intermediate) or the source movie as it is (direct); and the MP3
// pass that exports the movie an MP3 job wrote.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "backends/quicktime/alternates/multi_movie.h"
#include "backends/quicktime/export/qt_export.h"
#include "backends/quicktime/qt_media.h"
#include "engine/media.h"
#include "engine/media_out_name.h"
#include "engine/perform.h"
#include "engine/process.h"
#include "engine/process_hooks.h"
#include "engine/windows/win_out.h"
#include "engine/windows/win_process.h"
#include "platform/quicktime/export.h"
#include "platform/quicktime/icm.h"
#include "platform/toolbox/alias.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/gestalt.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"
#include "processing/audio/audio.h"
#include "processing/video/video.h"
#include "processing/video/gworld.h"
#include "processing/video/vid_size.h"
#include "settings/setting_record.h"
#include "shell/app.h"
#include "shell/report.h"
#include "shell/trace.h"
#include "shell/util/util.h"

namespace {

// Runs export jobs in which the exporter holds control and calls back for its data. qt_export
// opens the exporter, applies the setting, clears the job's flags and picks a route; the data
// procedures then run the program's chains for each request. They and the progress procedure share
// g_export_job, where a stop or the first read failure is kept until outcome turns it into the
// job's result. The sound and image descriptions must be made before their data sources are added
// and must last until the exporter returns. qtx_mp3_compress is a second job over the movie
// already written.
Handle g_sound_desc = nullptr;
ImageDescriptionHandle g_image_desc = nullptr;
int32_t g_sound_track = 0, g_video_track = 0;

const process_hooks& hooks() { return g_process_hooks; }

// Gestalt puts the major version in the top byte, so 4.0 and later compare as 0x04000000 or more.
// A failed call counts as an older version.
bool qt4() {
  SInt32 v = 0;
  return Gestalt(FOUR_CC("qtim"), &v) == noErr && UInt32(v) >= 0x04000000u;
}

// The setting holds ten-thousandths of a frame per second: 299700 is 29.97.
double frame_rate() { return double(g_proc_setting.video_frame_rate()) / 10000.0; }
// The setting's rate is 16.16 fixed point, so the shift leaves whole hertz.
SInt32 rate_hz() { return SInt32(g_proc_setting.audio_rate() >> 16); }
SInt16 channels() { return g_proc_setting.audio_stereo() ? 2 : 1; }

// Gives the program's event loop n turns, since the exporter keeps control while a data procedure
// runs.
void event_passes(int n) {
  for (int i = 0; i < n; ++i) app_eventloop();
}

// The stop checks every data request makes; true when the job is to stop.
bool stopping() {
  export_job& j = g_export_job;
  // Any earlier error of a data procedure also becomes a stop, so later requests end as well.
  if (util_user_cancelled() || j.proc_error != 0 || g_quit_requested) j.stop_requested = 1;
  if (!j.stop_requested) {
    const SInt64 free = process_free_disk_space();
    // A negative result is not taken as a full disk. Once the stop is set this test is skipped, so
    // the message appears a single time.
    if (free >= 0 && free < 1048576) {
      report_error(0, "Suspending compression:\rThere is less than 1MB left on the drive.");
      j.stop_requested = 1;
    }
  }
  // procedural returns proc_error ahead of the exporter's own result, so a stopped job comes back
  // as suspended and not as an export failure.
  if (j.stop_requested) j.proc_error = kStepSuspend;
  return j.stop_requested != 0;
}

void keep_read_error(SInt16 code) {
  // The first failure is kept, since later ones may merely follow from it; zero changes nothing.
  if (code && !g_export_job.read_error) g_export_job.read_error = code;
}

Movie source_movie() { return g_qt_src.movie; }

}  // namespace

OSErr qt_export_make_sound_desc() {
  // A description left from an earlier job is replaced, not reused, because rate and channels may
  // have changed.
  if (g_sound_desc) DisposeHandle(g_sound_desc);
  g_sound_desc = NewHandleClear(sizeof(SoundDescriptionV1));
  if (!g_sound_desc) return memFullErr;
  auto* d = reinterpret_cast<SoundDescription*>(*g_sound_desc);
  d->descSize = sizeof(SoundDescriptionV1);
  d->dataFormat = FOUR_CC("sowt");  // the chain's 16-bit samples, native order
  d->version = 1;
  d->numChannels = channels();
  // The chain's samples are described as 16-bit whatever size the setting asks for; the wanted
  // output size goes out through 'ssss' in qt_export_prop_audio.
  d->sampleSize = 16;
  d->sampleRate = g_proc_setting.audio_rate();
  return noErr;
}

// The frame the chain hands over: the dither frame when there is one, else the
// work frame the picture ends in. Both work frames share their bounds and rows.
GWorldPtr export_frame() {
  // An output frame, when there is one, comes before the dither and work frames.
  if (g_vid_out_frame) return g_vid_out_frame;
  return g_vid_dither_frame ? g_vid_dither_frame : g_vid_work_a ? g_vid_work_a : g_vid_cur_frame;
}

// The description tells the exporter the stored picture, not the buffer holding it:
// a work frame is as large as the larger of source and output, and below and right
// of the stored rectangle it keeps the source's rows.
OSErr qt_export_make_image_desc() {
  if (g_image_desc) DisposeHandle(reinterpret_cast<Handle>(g_image_desc));
  g_image_desc = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(sizeof(ImageDescription)));
  if (!g_image_desc) return memFullErr;
  // The frame buffers must exist by now, since size, depth and row stride are taken from them.
  GWorldPtr w = export_frame();
  PixMapHandle pm = w ? GetGWorldPixMap(w) : nullptr;
  if (!pm) return -1;
  const Rect b = (*pm)->bounds;
  Rect stored{};
  vid_get_stored_rect(&g_proc_setting, &stored);
  // The stored rectangle is cut to the buffer, so the exporter is not told of pixels that lie
  // outside it.
  const int width = std::min<int>(stored.right - stored.left, b.right - b.left);
  const int height = std::min<int>(stored.bottom - stored.top, b.bottom - b.top);
  if (width <= 0 || height <= 0) return -1;
  ImageDescription* d = *g_image_desc;
  d->idSize = sizeof(ImageDescription);
  d->cType = FOUR_CC("raw ");
  d->width = int16_t(width);
  d->height = int16_t(height);
  d->hRes = d->vRes = 72 << 16;
  d->depth = (*pm)->pixelSize;
  // The upper two bits of rowBytes are flags and are masked off. The size counts whole buffer
  // rows: a 640 by 480 picture in rows of 2880 bytes gives 1382400, not 1228800.
  // qt_export_get_video checks each frame against it.
  d->dataSize = int32_t((*pm)->rowBytes & 0x3fff) * d->height;
  d->frameCount = 1;
  d->clutID = -1;
  return noErr;
}

// --- data procedures ---

OSErr qt_export_prop_audio(void*, int32_t, OSType type, void* value) {
  const setting_record& s = g_proc_setting;
  switch (type) {
    case FOUR_CC("ssrt"): *static_cast<UInt32*>(value) = s.audio_rate(); return noErr;
    case FOUR_CC("ssss"): *static_cast<int16_t*>(value) = s.audio_sample_size(); return noErr;
    case FOUR_CC("sscc"): *static_cast<int16_t*>(value) = channels(); return noErr;
    // For uncompressed sound the name depends on the sample size: 'twos' for 16 bits, 'raw ' for
    // any other.
    case FOUR_CC("ssct"):
      *static_cast<OSType*>(value) = s.audio_codec() != FOUR_CC("NONE") ? s.audio_codec()
                                     : s.audio_sample_size() == 16     ? FOUR_CC("twos")
                                                                       : FOUR_CC("raw ");
      return noErr;
    // The length is given in samples: 6000 units at 600 per second and 44100 Hz make 441000. The
    // product is 64-bit because 100 seconds at these rates already exceeds 32 bits.
    case FOUR_CC("dura"):
      if (!qt_export_is_mpeg(&s) || g_time.movie_out_timescale <= 0) return paramErr;
      *static_cast<TimeRecord*>(value) =
          TimeRecord{int64_t(g_time.movie_out_duration) * rate_hz() / g_time.movie_out_timescale, rate_hz(), nullptr};
      return noErr;
    case FOUR_CC("ucfg"): *static_cast<uint8_t*>(value) = 1; return noErr;
    case scSoundBitRateType: *static_cast<UInt32*>(value) = s.audio_bit_rate(); return noErr;
    default: return paramErr;
  }
}

OSErr qt_export_prop_video(void*, int32_t, OSType type, void* value) {
  const setting_record& s = g_proc_setting;
  Point size{};
  vid_get_stored_size(&s, &size);
  uint8_t* p = static_cast<uint8_t*>(value);
  switch (type) {
    case FOUR_CC("wdth"): *static_cast<Fixed*>(value) = Fixed(size.h) << 16; return noErr;
    case FOUR_CC("hegt"): *static_cast<Fixed*>(value) = Fixed(size.v) << 16; return noErr;
    // Copied piece by piece to give 14 packed bytes; a plain struct could be padded before the
    // quality at offset 10.
    case FOUR_CC("sptl"): {
      const OSType codec = s.video_codec();
      const uint32_t zero = 0, quality = s.spatial_quality();
      const int16_t depth = s.video_depth();
      std::memcpy(p, &codec, 4);
      std::memcpy(p + 4, &zero, 4);
      std::memcpy(p + 8, &depth, 2);
      std::memcpy(p + 10, &quality, 4);
      return noErr;
    }
    case FOUR_CC("tprl"): {
      const uint32_t temporal = s.temporal_quality(), keys = s.keyframe_interval();
      // The rate goes out as 16.16 fixed point: 25 fps is 1638400.
      const Fixed fps = Fixed(frame_rate() * 65536.0);
      std::memcpy(p, &temporal, 4);
      std::memcpy(p + 4, &fps, 4);
      std::memcpy(p + 8, &keys, 4);
      return noErr;
    }
    case FOUR_CC("dura"):
      if (!qt_export_is_mpeg(&s)) return paramErr;
      *static_cast<TimeRecord*>(value) = TimeRecord{g_time.movie_out_duration, g_time.movie_out_timescale, nullptr};
      return noErr;
    case FOUR_CC("ucfg"): *static_cast<uint8_t*>(value) = 1; return noErr;
    case scSoundBitRateType: *static_cast<UInt32*>(value) = s.audio_bit_rate(); return noErr;
    default: return paramErr;
  }
}

OSErr qt_export_get_audio(void*, MovieExportGetDataParams* q) {
  const SInt32 scale = g_time.movie_in_timescale, duration = g_time.movie_in_duration;
  if (q->sourceTimeScale <= 0 || scale <= 0) return paramErr;
  // Turns the requested time into the source movie's scale: 88200 at 44100 becomes 1200 at 600.
  // The count is then cleared, so that the early returns below report no samples.
  const int64_t t = int64_t(q->requestedTime) * scale / q->sourceTimeScale;
  trace_printf("qt_export_get_audio: requestedTime=%d, sourceTimeScale=%d, duration=%d, requested_time=%d\r",
               int(q->requestedTime), int(q->sourceTimeScale), int(duration), int(t));
  q->actualSampleCount = 0;
  if (t >= duration) {
    trace_printf("qt_export_get_audio: requested_time(%d) > g_time.movie_in.duration(%d)\r", int(t), int(duration));
    return eofErr;
  }
  // stopping() stands first so that its checks run for every exporter. The MPEG engine still gets
  // its data after a stop; for it, the progress procedure ends the job.
  if (stopping() && !qt_export_is_mpeg(&g_proc_setting)) return eofErr;
  perform_start(kPerfAudio);
  // The chain works by whole seconds: a request at 88200 of 44100 is second 2, so last_second is 1
  // when the chain is run.
  g_audio.last_second = SInt32(q->requestedTime / q->sourceTimeScale) - 1;
  trace_printf("qt_export_get_audio: g_audio.last_second=%d\r", int(g_audio.last_second));
  // kStepTrackDone is no failure: the samples are still handed over, and the length below is cut
  // to what the movie holds.
  if (SInt16 err = process_audio_1sec(); err != 0 && err != kStepTrackDone) {
    keep_read_error(err);
    return err;
  }
  const SInt32 hz = rate_hz();
  int64_t n = hz;
  // The last second may be partial. With 600 units per second, a duration of 1500 and a request at
  // 1200, half a second remains, or 22050 samples at 44100 Hz.
  if (t + scale > duration) n = int64_t(double(duration - t) / scale * hz);
  q->dataPtr = reinterpret_cast<Ptr>(g_process.audio_samples);
  // Two bytes for each sample of each channel: 22050 stereo samples are 88200 bytes.
  q->dataSize = int32_t(n * 2 * channels());
  q->actualTime = q->requestedTime;
  q->actualSampleCount = int32_t(n);
  // One unit is one sample, because procedural adds the sound source with the sample rate as its
  // time scale.
  q->durationPerSample = 1;
  q->descType = SoundMediaType;
  q->descSeed = 1;
  // The exporter borrows this handle; qt_export_free_descs disposes of it after the job.
  q->desc = reinterpret_cast<SampleDescriptionHandle>(g_sound_desc);
  trace_printf("qt_export_get_audio: %d samples (%d bytes)\r", int(n), int(q->dataSize));
  if (n < 1) {
    trace_msg("qt_export_get_audio: out_sample_count == 0");
    q->actualSampleCount = 0;
    return eofErr;
  }
  // Without video no frame request moves the progress on, so the sound does it here.
  if (!g_media.out_video) {
    const SInt32 out_scale = g_time.movie_out_timescale;
    g_time.out.curr_time = std::min<SInt32>((g_audio.last_second) * out_scale, g_time.movie_out_duration);
    process_set_progress(g_time.movie_out_duration, g_time.out.curr_time, 0);
    event_passes(10);
    hooks().win_out_draw_status();
  }
  return noErr;
}

OSErr qt_export_get_video(void*, MovieExportGetDataParams* q) {
  const SInt32 scale = g_time.movie_in_timescale, duration = g_time.movie_in_duration;
  if (q->sourceTimeScale <= 0 || scale <= 0) return paramErr;
  // The frame's time in the source movie's scale; the chain reads by it, and it is compared with
  // the source's duration.
  const SInt32 t = SInt32(double(q->requestedTime) / q->sourceTimeScale * scale);
  trace_printf("qt_export_get_video: requestedTime=%d, sourceTimeScale=%d, requested_time=%d\r",
               int(q->requestedTime), int(q->sourceTimeScale), int(t));
  if (t >= duration) {
    trace_printf("qt_export_get_video: requested_time(%d) > g_time.movie_in.duration(%d)\r", int(t), int(duration));
    return eofErr;
  }
  if (stopping() && !qt_export_is_mpeg(&g_proc_setting)) return eofErr;
  export_job& j = g_export_job;
  const OSType sub = g_proc_setting.export_subtype();
  // For these two subtypes, a time below the highest so far means a restart: after 1180, a request
  // for 0 starts the next pass. The same time asked for again does not.
  if ((sub == FOUR_CC("FLC ") || sub == FOUR_CC("grex")) && t < j.highest_time) {
    // The exporter has begun a new pass over the frames.
    j.highest_time = 0;
    // The counters, timings and effect slots of the finished pass are reset before the first frame
    // of the new one is read.
    g_process.pass_kind = kPassCompress;
    ++g_process.pass_index;
    hooks().it_reset();
    process_set_progress(0, 0, 0);
    perform_reset();
    for (SInt16 slot = 0; slot < 4; ++slot) hooks().qt_effects_slot_end(slot);
  }
  if (t > j.highest_time) j.highest_time = t;
  const SInt32 out_scale = g_time.movie_out_timescale;
  // The same moment in the output's scale, held to the output's duration. The product is 64-bit so
  // that long movies do not overflow.
  g_time.out.curr_time = std::min<SInt32>(SInt32(int64_t(t) * out_scale / scale), g_time.movie_out_duration);
  g_time.in.curr_time = t;
  process_set_progress(g_time.movie_out_duration, g_time.out.curr_time, 0);
  // The chain's fades and effects read the frame's times from the engine's copy.
  process_share_job();
  perform_start(kPerfRead);
  // Each frame starts from the same pair of work frames, wherever the previous one left these
  // pointers.
  g_vid_cur_frame = g_vid_work_a;
  g_vid_other_frame = g_vid_work_b;
  // The error is kept as well as returned, so that outcome can tell a read failure from one of the
  // exporter's own.
  if (SInt16 err = hooks().media_video_in_read_frame(g_vid_cur_frame, t, nullptr)) {
    keep_read_error(err);
    return err;
  }
  perform_start(kPerfFilter);
  if (SInt16 err = hooks().vid_process_1frame_do()) {
    keep_read_error(err);
    return err;
  }
  event_passes(10);
  // The stored picture from its top left corner, with the buffer's own row stride.
  GWorldPtr out = export_frame();
  PixMapHandle pm = out ? GetGWorldPixMap(out) : nullptr;
  // The description was made before the job started, so procedural must have made it successfully
  // for this to be valid.
  const ImageDescription& d = **g_image_desc;
  const Rect r = gworld_get_rect(out), b = pm ? (*pm)->bounds : Rect{};
  const int32_t row = pm ? (*pm)->rowBytes & 0x3fff : 0;
  // The buffer must still have the depth and stride described then, and the picture must lie
  // inside it; otherwise the exporter would read wrong or foreign memory.
  if (!pm || (*pm)->pixelSize != d.depth || row * d.height != d.dataSize || r.left < b.left || r.top < b.top ||
      r.left + d.width > b.right || r.top + d.height > b.bottom) {
    keep_read_error(paramErr);
    return paramErr;
  }
  // Skips the rows above the picture and the pixels to its left. With rows of 2880 bytes at 32
  // bits, an offset of 2 rows and 8 pixels is 5760 + 32 = 5792 bytes.
  q->dataPtr = GetPixBaseAddr(pm) + size_t(r.top - b.top) * row + size_t(r.left - b.left) * (d.depth / 8);
  q->dataSize = d.dataSize;
  q->actualTime = q->requestedTime;
  const double fps = frame_rate();
  // In units of the output's time scale, with which the video source was added: 600 at 25 fps
  // gives 24. Without a frame rate a frame lasts one second.
  q->durationPerSample = fps > 0 ? TimeValue(out_scale / fps) : out_scale;
  q->descType = VideoMediaType;
  q->descSeed = 1;
  q->sampleFlags = 0;
  q->desc = reinterpret_cast<SampleDescriptionHandle>(g_image_desc);
  perform_start(kPerfDisplay);
  g_vid_frame_done = 1;  // the Output window shows the new frame
  hooks().win_out_draw_status();
  perform_start(kPerfCompress);
  return noErr;
}

OSErr qt_export_progress(Movie, int16_t, int16_t, Fixed percent, long) {
  // The exporter reports a 16.16 fraction: 32768, one half, becomes 500 of 1000.
  process_set_progress(1000, SInt32(double(percent) / 65536.0 * 1000.0), 0);
  // Events are handled before the flags are tested, so a stop requested during this turn takes
  // effect at once.
  app_eventloop();
  if (g_export_job.stop_requested || g_export_job.read_error) {
    trace_msg("qt_export_progress_proc: done\r");
    process_set_suspending(1);
    // An error from here makes the exporter give up; outcome then works out the real reason from
    // the flags.
    return eofErr;
  }
  return noErr;
}

namespace {

// The output file the exporter writes: created so that its type and creator are
// ours, and its resource fork when the exporter needs one.
OSErr make_output(const export_record* r) {
  if (OSErr err = media_out_make_spec(&g_media.out_spec, kOutFinal)) return err;
  const OSType creator = g_media.fmt_still ? FOUR_CC("ogle") : FOUR_CC("TVOD");
  // FSpCreate fails on a name already taken, so an old file goes first. There is often none, which
  // is why the result is not looked at.
  FSpDelete(&g_media.out_spec);
  if (OSErr err = FSpCreate(&g_media.out_spec, creator, r ? r->subtype : 0, 0)) return err;
  if (r && (r->flags & movieExportNeedsResourceFork)) {
    FSpCreateResFile(&g_media.out_spec, creator, r->subtype, 0);
    // FSpCreateResFile returns nothing itself; its error has to be fetched from ResError.
    if (OSErr err = ResError()) return err;
  }
  return noErr;
}

const export_record* selected_record() {
  const OSType sub = g_proc_setting.export_subtype(), maker = g_proc_setting.export_manufacturer();
  for (UInt32 i = 0; i < g_export_components.count; ++i) {
    const export_record& r = g_export_components.records[i];
    // A maker of 0 in the setting accepts any manufacturer, and the first match wins. Null comes
    // back when nothing matches, which make_output and qt_export both allow for.
    if (r.subtype == sub && (maker == 0 || r.manufacturer == maker)) return &r;
  }
  return nullptr;
}

SInt16 procedural(ComponentInstance ci) {
  const export_record* r = selected_record();
  if (g_media.out_audio) {
    if (OSErr err = qt_export_make_sound_desc()) return err;
    // With the sample rate as time scale, requested times count samples, as qt_export_get_audio
    // expects.
    if (OSErr err = MovieExportAddDataSource(ci, SoundMediaType, rate_hz(), &g_sound_track, qt_export_prop_audio, qt_export_get_audio,
                                             &g_export_components))
      return err;
  }
  if (g_media.out_video) {
    if (OSErr err = qt_export_make_image_desc()) return err;
    if (OSErr err = MovieExportAddDataSource(ci, VideoMediaType, g_time.movie_out_timescale, &g_video_track,
                                             qt_export_prop_video, qt_export_get_video, &g_export_components))
      return err;
  }
  // The file has to exist before NewAlias can make an alias to it, so it is created even where it
  // is deleted again below.
  if (OSErr err = make_output(r)) return err;
  AliasHandle alias = nullptr;
  if (OSErr err = NewAlias(nullptr, &g_media.out_spec, &alias)) return err;
  // The exporter makes the file itself; it is handed the alias alone.
  if (qt4()) FSpDelete(&g_media.out_spec);
  MovieExportSetProgressProc(ci, qt_export_progress, 0);
  g_export_job.proc_error = 0;
  trace_msg("MovieExportFromProc");
  const OSErr own = MovieExportFromProceduresToDataRef(ci, alias, AliasDataHandlerSubType);
  trace_msg("MovieExportFromProc");
  DisposeHandle(alias);
  // A failure of the exporter's own (no data procedure failed) is an error too.
  return g_export_job.proc_error ? g_export_job.proc_error : own;
}

SInt16 direct(ComponentInstance ci, Movie movie, bool mp3) {
  if (!ci || !movie) return -1;
  if (OSErr err = make_output(selected_record())) return err;
  MovieExportSetProgressProc(ci, qt_export_progress, 0);
  // An MP3 pass keeps the pass list its caller set up; any other export counts as a single
  // compress pass.
  if (!mp3) {
    process_record& p = g_process;
    p.pass_count = 1;
    p.pass_index = 0;
    p.pass_kind = p.passes[0].kind = kPassCompress;
    process_set_progress(1000, 0, 0);
    perform_start(kPerfWrite);
  }
  g_process.state = kProcessRunning;
  trace_msg("MovieExportToFile");
  OSErr err = MovieExportToFile(ci, &g_media.out_spec, movie, nullptr, 0, GetMovieDuration(movie));
  trace_msg("MovieExportToFile");
  g_process.state = kProcessIdle;
  // For an MP3 pass, invalidTime from the exporter counts as success.
  if (mp3 && err == invalidTime) err = noErr;
  if (!err) perform_stop();
  return err;
}

// A one-frame movie of the processed still (its uncompressed pixels), in memory.
SInt16 frame_movie(Movie* out) {
  *out = nullptr;
  // The output frame is preferred; without one the current work frame holds the still.
  GWorldPtr w = g_vid_out_frame ? g_vid_out_frame : g_vid_cur_frame;
  PixMapHandle pm = w ? GetGWorldPixMap(w) : nullptr;
  if (!pm) return -1;
  Point size{};
  vid_get_stored_size(&g_proc_setting, &size);
  const Rect b = (*pm)->bounds;
  const int width = std::min<int>(size.h, b.right - b.left), height = std::min<int>(size.v, b.bottom - b.top);
  // The copy below moves four bytes a pixel, so a buffer of another depth is refused.
  if (width <= 0 || height <= 0 || (*pm)->pixelSize != 32) return -1;
  const int row = (*pm)->rowBytes & 0x3fff;
  Handle data = NewHandle(Size(width) * 4 * height);
  auto desc = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(sizeof(ImageDescription)));
  // Either allocation may fail alone, so whichever succeeded is released.
  if (!data || !desc) {
    if (data) DisposeHandle(data);
    if (desc) DisposeHandle(reinterpret_cast<Handle>(desc));
    return memFullErr;
  }
  const char* pixels = GetPixBaseAddr(pm);
  // Rows are packed as they are copied: 640 pixels take 2560 bytes however long the buffer's rows
  // are, which matches the dataSize set below.
  for (int y = 0; y < height; ++y) std::memcpy(*data + size_t(y) * width * 4, pixels + size_t(y) * row, size_t(width) * 4);
  ImageDescription* d = *desc;
  d->idSize = sizeof(ImageDescription);
  d->cType = FOUR_CC("raw ");
  d->width = int16_t(width);
  d->height = int16_t(height);
  d->hRes = d->vRes = 72 << 16;
  d->dataSize = width * 4 * height;
  d->frameCount = 1;
  d->depth = 32;
  d->clutID = -1;
  return multi_movie_image_to_movie(nullptr, data, desc, 1, out);
}

SInt16 intermediate(ComponentInstance ci) {
  if (!g_media.fmt_still) return -1;
  // Returning 0 with the error kept makes outcome report a failure to read the source instead of
  // an export error.
  if (SInt16 err = process_still_get_frame()) {
    keep_read_error(err);
    return 0;
  }
  if (OSErr err = media_out_make_spec(&g_media.out_spec, kOutFinal)) return err;
  Movie m = nullptr;
  if (SInt16 err = frame_movie(&m)) return err;
  g_export_job.running = 1;
  const SInt16 err = direct(ci, m, false);
  // The movie is disposed of before its image media is freed, and both happen whether or not the
  // export succeeded.
  DisposeMovie(m);
  multi_movie_free_image_media();
  return err;
}

// The job's end: what the user is told.
SInt16 outcome(SInt16 result, const char* export_message) {
  // A stop outranks any error. The read error is looked at when the result is otherwise 0, and a
  // suspended or already reported result passes through without another message.
  if (g_export_job.stop_requested) result = kStepSuspend;
  if (result == 0 && g_export_job.read_error) {
    win_process_set_status("Read error during QuickTime Export");
    report_error(g_export_job.read_error, "An error occurred while reading the source file.");
    result = g_export_job.read_error;
  } else if (result != 0 && result != kStepSuspend && result != kErrAlreadyReported) {
    win_process_set_status("Export error during QuickTime Export");
    report_error(result, export_message);
  }
  return result;
}

void start_job() {
  g_process.state = kProcessRunning;
  // Flags left by the previous job would stop or fail this one at its first request.
  g_export_job.stop_requested = 0;
  g_export_job.read_error = 0;
  g_export_job.proc_error = 0;
  g_export_job.highest_time = 0;
  const double fps = frame_rate();
  // One frame in output units, 24 for 25 fps at a scale of 600, or a full second when the rate is
  // zero.
  g_time.out.frame_duration = fps > 0 ? SInt32(g_time.movie_out_timescale / fps) : g_time.movie_out_timescale;
  win_out_update();
}

}  // namespace

// The handles are cleared after disposal, so a job that made no descriptions, or a second call,
// finds nothing to free.
void qt_export_free_descs() {
  if (g_sound_desc) DisposeHandle(g_sound_desc);
  if (g_image_desc) DisposeHandle(reinterpret_cast<Handle>(g_image_desc));
  g_sound_desc = nullptr;
  g_image_desc = nullptr;
}

Boolean process_export_running() { return g_export_job.running; }
// Both flags are needed: the data and progress procedures test stop_requested, while procedural
// returns proc_error.
void process_export_request_stop() {
  g_export_job.stop_requested = 1;
  g_export_job.proc_error = kStepSuspend;
}

SInt16 qt_export() {
  perform_reset();
  // Zeroed so that the status line still ends properly when no name is found.
  char name[64] = {};
  qt_export_get_name(name);
  char status[128];
  std::snprintf(status, sizeof status, "Exporting to %s", name);
  win_process_set_status(status);
  ComponentInstance ci = nullptr;
  if (SInt16 err = qt_export_open_for_setting(&g_proc_setting, &ci)) return err;
  // Comes after the open, which supplies the instance, and before any route runs it.
  qt_export_apply_settings(&g_proc_setting, ci);
  start_job();
  g_export_job.running = 1;
  const export_record* r = selected_record();
  SInt16 result;
  // Exporters that can take data from procedures get that route even for a still; the image flag
  // matters for the others alone.
  if (r && (r->flags & canMovieExportFromProcedures))
    result = procedural(ci);
  else if (g_proc_setting.export_image_flag())
    result = intermediate(ci);
  else
    result = direct(ci, source_movie(), false);
  g_export_job.running = 0;
  g_process.state = kProcessIdle;
  process_set_progress(1000, 1000, 0);
  qtx_close_cd();
  // Called after the instance is closed; its result decides whether the output file is kept.
  result = outcome(result, "An error occurred while exporting the file (QuickTime Export error).");
  // Whatever a stopped or failed export made is not left under the output's name.
  if (result != 0) FSpDelete(&g_media.out_spec);
  qt_export_free_descs();
  hooks().qt_swap_restore_inmov();
  if (result == 0) win_process_set_status("Export complete");
  return result;
}

SInt16 qtx_mp3_compress() {
  // The movie the job wrote moves to the work name; the MP3 file takes the output's.
  FSSpec movie_spec = g_media.out_spec;
  if (OSErr err = media_out_make_spec(&movie_spec, kOutWork)) return err;
  // A work file left under this name would make the rename fail.
  FSpDelete(&movie_spec);
  // out_spec keeps the output's name, which is now free, so direct can create the MP3 file there.
  if (OSErr err = FSpRename(&g_media.out_spec, movie_spec.name)) return err;
  int16_t ref = 0;
  Movie movie = nullptr;
  OSErr err = OpenMovieFile(&movie_spec, &ref, fsRdPerm);
  if (!err) {
    // The movie can be used after its file is closed, but its sound still lies in that file, which
    // must therefore stay until the export is over.
    err = NewMovieFromFile(&movie, ref, nullptr, nullptr, 0, nullptr);
    CloseMovieFile(ref);
  }
  if (err) {
    FSpDelete(&movie_spec);
    return err;
  }
  // The job's copy takes its output format from the edited setting before the exporter is opened
  // and the MP3 test is made, as both go by this record.
  g_proc_setting.set_output_format(g_curr_setting.output_format());
  process_record& p = g_process;
  if (p.pass_count > 0) {
    // This is the last pass in the list: with three passes, index 2.
    p.pass_index = SInt16(p.pass_count - 1);
    p.pass_kind = p.passes[p.pass_index].kind;
  }
  process_set_progress(1000, 0, 0);
  ComponentInstance ci = nullptr;
  SInt16 result = qt_export_open_for_setting(&g_proc_setting, &ci);
  if (result == 0) {
    qt_export_apply_settings(&g_proc_setting, ci);
    start_job();
    perform_start(kPerfWrite);
    g_export_job.running = 1;
    result = direct(ci, movie, true);
    g_export_job.running = 0;
    perform_stop();
    g_process.state = kProcessIdle;
    qtx_close_cd();
  }
  // A stop has its own wording here and does not go through outcome.
  if (g_export_job.stop_requested) {
    result = kStepSuspend;
    win_process_set_status("MP3 compression suspended.");
  } else {
    result = outcome(result, "An error occurred while compressing the file (QuickTime Export error).");
  }
  if (result != 0) FSpDelete(&g_media.out_spec);
  qt_export_free_descs();
  hooks().qt_swap_restore_inmov();
  if (result == 0) win_process_set_status("MP3 compression complete");
  process_set_progress(1000, 1000, 0);
  DisposeMovie(movie);
  // The movie goes only now that the MP3 file is whole (or the pass has failed).
  const OSErr removed = FSpDelete(&movie_spec);
  if (result == kStepSuspend || result == kErrAlreadyReported) return result;
  // Failing to delete the work movie matters when the pass itself succeeded; otherwise the pass's
  // own error is returned.
  return result ? result : removed;
}
