#include "backends/quicktime/qt_vcompress.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "backends/quicktime/qt_codecs.h"
#include "backends/quicktime/qt_queue.h"
#include "backends/quicktime/qt_vbr.h"
#include "backends/quicktime/qt_video_out.h"
#include "engine/markers.h"
#include "engine/media.h"
#include "engine/perform.h"
#include "engine/process.h"
#include "engine/resume.h"
#include "platform/bytes.h"
#include "platform/toolbox/memory.h"
#include "processing/video/gworld.h"
#include "processing/video/vid_job.h"
#include "processing/video/vid_size.h"
#include "processing/video/video.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "shell/prefs.h"
#include "shell/report.h"
#include "shell/stubs.h"
#include "shell/trace.h"
#include "shell/util/dec4.h"

qt_vcomp_record g_qt_vcomp;

namespace {

constexpr OSType kImco = FOUR_CC("imco");

bool two_sequence_codec(OSType t) { return t == FOUR_CC("cvid") || t == FOUR_CC("IV32"); }

OSErr fail(OSErr code, const char* message) {
  report_error(code, message);
  return -999;
}

double frames_per_second() { return double(g_qt_vcomp.frame_rate) / 65536.0; }

// The per-frame budget in bytes; 0 without a data rate or a frame rate.
double budget() {
  const double fps = frames_per_second();
  return fps > 0 ? g_qt_vcomp.data_rate / fps : 0.0;
}

bool analysis_pass() { return g_process.pass_kind == kPassAnalysis; }

bool high_quality_frame() {
  const setting_record& s = g_proc_setting;
  if (s.hiq_track() != 1 || !setting_enabled(9, 4)) return false;
  return (s.hiq_first() && g_qt_vcomp.queue_index == 0) || (s.hiq_last() && g_process.last_frame);
}

PixMapHandle out_pixmap() { return GetGWorldPixMap(g_vid_out_frame); }

// What the movie and still writers read of the frame just compressed.
void publish_frame() {
  qt_vcomp_record& v = g_qt_vcomp;
  g_qt_vout.frame_data = v.frame_data;
  g_qt_vout.frame_size = v.frame_size;
  g_qt_vout.image_desc = v.image_desc;
  g_qt_vout.similarity = v.similarity;
  g_qt_vout.data_rate = v.data_rate;
}

OSErr sequence_start(ImageSequence* seq, OSType type, ImageDescriptionHandle desc) {
  qt_vcomp_record& v = g_qt_vcomp;
  CGrafPtr port = nullptr;
  GDHandle device = nullptr;
  GetGWorld(&port, &device);
  gworld_set(g_vid_after_frame ? g_vid_after_frame : g_vid_out_frame, nullptr);
  const setting_record& s = g_proc_setting;
  PixMapHandle prev = (v.temporal_q == 0 || s.comp_mode() == 1 || !v.previous_buffer)
                          ? nullptr
                          : GetGWorldPixMap(v.previous_buffer);
  OSErr err = CompressSequenceBegin(seq, out_pixmap(), prev, &v.frame_bounds, &v.frame_bounds, s.video_depth(), type,
                                    v.codec_instance, v.spatial_q, v.temporal_q, v.key_rate, nullptr, v.comp_flags,
                                    desc);
  SetGWorld(port, device);
  if (err) return fail(err, "Unable to begin QuickTime video sequence compression");
  return noErr;
}

OSErr set_compressed_data_buffer() {
  qt_vcomp_record& v = g_qt_vcomp;
  int32_t size = 0;
  OSErr err = GetMaxCompressionSize(out_pixmap(), &v.frame_bounds, g_proc_setting.video_depth(), codecLosslessQuality,
                                    v.codec_type, v.codec_instance, &size);
  if (err) return err;
  if (v.frame_data) DisposeHandle(v.frame_data);
  v.frame_data = NewHandle(size);
  return v.frame_data ? noErr : OSErr(-1);
}

OSErr make_buffer_gworld() {
  qt_vcomp_record& v = g_qt_vcomp;
  CGrafPtr port = nullptr;
  GDHandle device = nullptr;
  GetGWorld(&port, &device);
  int16_t err = gworld_create(&v.previous_buffer, &v.frame_bounds, g_proc_setting.video_depth(), nullptr);
  SetGWorld(port, device);
  if (err) return fail(err, "Unable to allocate QuickTime 'previous frame' video buffer");
  return noErr;
}

OSErr set_spat_temp_frame_key_values() {
  qt_vcomp_record& v = g_qt_vcomp;
  if (!v.comp_seq) return -1;
  if (OSErr err = SetCSequenceQuality(v.comp_seq, v.spatial_q, v.temporal_q)) return err;
  if (OSErr err = SetCSequenceKeyFrameRate(v.comp_seq, 0)) return err;
  const int16_t mode = g_proc_setting.comp_mode();
  if ((mode == 1 || (mode == 2 && v.codec_type != FOUR_CC("SVQ1"))) && v.data_rate > 0) {
    CodecInfo info{};
    if (GetCodecInfo(&info, v.codec_type, v.codec_instance) == noErr && (info.compressFlags & codecInfoDoesRateConstrain)) {
      v.codec_rate_control = 1;
      v.rate_params = DataRateParams{v.data_rate, 0, int32_t(1000.0f * qt_vcompress_frame_secs()), v.key_rate, 1, 1};
      return SetCSequenceDataRateParams(v.comp_seq, &v.rate_params);
    }
  }
  return noErr;
}

OSErr vcompress_frame(ImageSequence seq) {
  qt_vcomp_record& v = g_qt_vcomp;
  HLock(v.frame_data);
  CGrafPtr port = nullptr;
  GDHandle device = nullptr;
  GetGWorld(&port, &device);
  gworld_set(g_vid_out_frame, nullptr);
  int32_t size = 0;
  uint8_t similarity = 0;
  OSErr err = CompressSequenceFrame(seq, out_pixmap(), &v.frame_bounds, v.comp_flags, *v.frame_data, &size,
                                    &similarity, nullptr);
  v.frame_size = size;
  v.similarity = similarity;
  g_media.last_frame_size = size;
  g_vid_job.last_frame_size = uint32_t(size);
  SetGWorld(port, device);
  HUnlock(v.frame_data);
  if (err) return fail(err, "Unable to compress a QuickTime video frame");
  return noErr;
}

OSErr sequence_finish(ImageSequence* seq) {
  qt_vcomp_record& v = g_qt_vcomp;
  if (*seq) {
    OSErr err = CDSequenceEnd(*seq);
    *seq = 0;
    if (err) return fail(err, "Error ending QuickTime video compression sequence");
  }
  v.codec_instance = nullptr;  // the component stays registered; nothing to close
  return noErr;
}

OSErr decompress_start() {
  qt_vcomp_record& v = g_qt_vcomp;
  if (!g_vid_after_frame) return noErr;
  MatrixRecord m{};
  m.matrix[0][0] = m.matrix[1][1] = 0x10000;
  m.matrix[2][2] = 0x40000000;
  bool scale = false;
  if (g_proc_setting.output_format() == 1 && win_preview_window()) {
    Point disp{}, stored{};
    vid_get_display_size(&g_proc_setting, &disp);
    vid_get_stored_size(&g_proc_setting, &stored);
    if ((disp.h != stored.h || disp.v != stored.v) && stored.h > 0 && stored.v > 0) {
      scale = true;
      m.matrix[0][0] = Fixed((int64_t(disp.h) << 16) / stored.h);
      m.matrix[1][1] = Fixed((int64_t(disp.v) << 16) / stored.v);
    }
  }
  v.preview_flags = v.temporal_q != 0 ? codecFlagUseImageBuffer : 0;
  OSErr err = DecompressSequenceBegin(&v.preview_seq, v.image_desc, g_vid_after_frame, nullptr, nullptr,
                                      scale ? &m : nullptr, srcCopy, nullptr, v.preview_flags, codecNormalQuality,
                                      nullptr);
  if (err) return fail(err, "Error using codec for decompressed preview (B side).  Select 'Minimized' from preferences.");
  v.preview_started = 1;
  return noErr;
}

// Set only while the preview decompression runs. It runs synchronously and the
// flag is cleared whatever the call answers, so a failed decompression never
// leaves a waiter on it.
bool g_decompressing = false;

void decompress_frame() {
  qt_vcomp_record& v = g_qt_vcomp;
  if (!g_vid_after_frame || !v.preview_seq || v.frame_size == 0) return;
  HLock(v.frame_data);
  CGrafPtr port = nullptr;
  GDHandle device = nullptr;
  GetGWorld(&port, &device);
  g_decompressing = true;
  DecompressSequenceFrameS(v.preview_seq, *v.frame_data, v.frame_size, 0, nullptr, nullptr);
  g_decompressing = false;
  SetGWorld(port, device);
  HUnlock(v.frame_data);
}

OSErr decompress_finish() {
  qt_vcomp_record& v = g_qt_vcomp;
  OSErr err = noErr;
  if (v.preview_seq) err = CDSequenceEnd(v.preview_seq);
  v.preview_seq = 0;
  return err;
}

// The analysis pass of the two-pass mode: measure each frame.
OSErr do_super_analyze() {
  qt_vcomp_record& v = g_qt_vcomp;
  if (OSErr err = vcompress_frame(v.comp_seq)) return err;
  return qt_update_queue(v.frame_size, qt_vcompress_frame_secs(), v.similarity);
}

void save_resume_point() {
  qt_vcomp_record& v = g_qt_vcomp;
  resume_point p{};
  p.counter_1 = v.overrun;
  p.frames = v.frame_count;
  p.counter_2 = v.analysed_count;
  p.queue_count = v.queue_index;
  DataRateParams r{};
  if (v.comp_seq) GetCSequenceDataRateParams(v.comp_seq, &r);
  const int32_t fields[6] = {r.dataRate, r.dataOverrun, r.frameDuration, r.keyFrameRate, int32_t(r.minSpatialQuality),
                             int32_t(r.minTemporalQuality)};
  for (size_t i = 0; i < 6; ++i) bytes_put_u32le(p.rate_params + i * 4, uint32_t(fields[i]));
  process_save_resume_point(p);
}

}  // namespace

Handle qt_vcompress_queue() { return g_qt_vcomp.queue; }

float qt_vcompress_frame_secs() {
  // Without a frame rate of its own the output keeps the source's frame times.
  if ((g_proc_setting.video_fixed_durations() || !(g_qt_vcomp.frame_secs > 0)) && g_time.in.timescale > 0)
    return float(double(g_time.in.frame_duration) / g_time.in.timescale);
  return g_qt_vcomp.frame_secs;
}

CodecQ qt_quality_curve(int32_t x, float exponent) {
  // An exponent of 0 or below has no curve; it counts as the straight line.
  const float e = exponent > 0 ? exponent : 1.0f;
  const float p = float(x) / 1500.0f;
  const float inner = 1.0f - std::pow(std::clamp(p, 0.0f, 1.0f), e);
  const double q = std::trunc(1024.0 * (1.0 - std::pow(double(inner), 1.0 / double(e))));
  return CodecQ(std::clamp(q, 1.0, 1024.0));
}

float qt_tune_size_ratio(float a, float b) {
  const float t = g_qt_vcomp.size_ratio;
  if (t == 0) return a;
  if (t < 0) return 1.0f + (a - 1.0f) * (100.0f + t) / 100.0f;
  return a + (b - a) * (100.0f - t) / 100.0f;
}

void qt_set_size_ratio() {
  qt_vcomp_record& v = g_qt_vcomp;
  const OSType t = v.codec_type;
  const int16_t depth = g_proc_setting.video_depth();
  float r = 1.0f;
  if (t == FOUR_CC("cvid")) r = qt_tune_size_ratio(1.3f, 4.0f);
  else if (t == FOUR_CC("rpza")) r = qt_tune_size_ratio(2.0f, 5.0f);
  else if (t == FOUR_CC("rle ") && depth >= 16 && depth <= 32) r = qt_tune_size_ratio(1.0f, 3.0f);
  else if (t == FOUR_CC("NG03") || t == FOUR_CC("NC03")) r = qt_tune_size_ratio(1.2f, 4.0f);
  else if (t == FOUR_CC("msvc")) r = qt_tune_size_ratio(1.5f, 4.0f);
  else if (t == FOUR_CC("SVQ1")) r = qt_tune_size_ratio(1.0f, 0.0f);
  // A ratio at or below 0 would divide the budget by nothing.
  v.size_ratio = r > 0.01f ? r : 1.0f;
}

void qt_init_global_vars() {
  if (!g_vid_out_frame) return;
  qt_vcomp_record& v = g_qt_vcomp;
  setting_record& s = g_proc_setting;
  v.codec_type = s.video_codec();
  v.codec_maker = s.video_codec_maker();
  const double fps = double(dec4_to_float(s.video_frame_rate()));
  v.frame_rate = Fixed(std::lround(fps * 65536.0));
  v.data_rate = int32_t(s.video_data_rate());
  v.frame_secs = fps > 0 ? float(1.0 / fps) : 0.0f;
  v.frame_count = 0;
  // The Sorenson codec here takes no custom settings: its jobs run in basic mode.
  if (s.video_codec() == FOUR_CC("SVQ1")) s.set_comp_mode(1);
  switch (s.keyframe_mode()) {
    case 2: v.key_rate = int32_t(std::max<uint32_t>(1, std::min<uint32_t>(s.keyframe_interval(), 0x7fffffff))); break;
    case 3: v.key_rate = 1; break;
    default: v.key_rate = 9999; break;
  }
  if (!setting_enabled(5, 18)) {
    s.set_comp_mode(1);
    s.set_comp_submode(1);
    v.data_rate = 0;
  }
  if (s.comp_mode() == 3 || s.comp_mode() == 4) {
    s.set_spatial_quality(512);
    s.set_temporal_quality(512);
  }
  qt_codecs_adjust_quality(&s);
  v.spatial_q = s.spatial_quality();
  v.temporal_q = s.temporal_quality();
  if (!qt_codecs_does_temporal(v.codec_type, 0)) v.key_rate = 1;
  if (v.key_rate == 1) v.temporal_q = 0;
  v.overrun = 0;
  v.comp_seq = v.second_seq = v.preview_seq = 0;
  v.previous_buffer = v.refresh_buffer = nullptr;
  v.preview_started = v.first_frame_done = 0;
  v.frame_data = nullptr;
  v.frame_size = 0;
  v.image_desc = v.image_desc2 = nullptr;
  v.codec_rate_control = 0;
  v.since_key = 1;
  v.search_tolerance = 0.02f;
  v.key_tolerance = int16_t(float(s.video_rate_tolerance()) * 0.01f * 255.0f);
  v.frame_bounds = gworld_get_rect(g_vid_out_frame);
  const int16_t bend = s.comp_tuning(1);
  v.curve_exponent = bend == 0 ? 1.0f : bend < 0 ? 1.0f + 0.01f * float(-bend) : 1.0f / (1.0f + 0.01f * float(bend));
  v.size_ratio = float(s.comp_tuning(0));
  qt_set_size_ratio();
  if (s.comp_mode() == 2) {
    v.key_tolerance = 0;
    v.size_ratio = 1.0f;
  }
  const bool keep_queue = process_is_resuming() || (s.comp_mode() == 4 && !analysis_pass());
  if (!keep_queue) {
    if (v.queue) DisposeHandle(v.queue);
    v.queue = nullptr;
    v.queue_index = -1;
    v.analysed_count = 0;
  }
  if (process_is_resuming()) {
    // The queue the suspended run left, from the resume block.
    if (Handle q = media_resume_take_queue()) {
      if (v.queue) DisposeHandle(v.queue);
      v.queue = q;
    }
    const resume_snapshot& r = g_resume_snapshot;
    v.overrun = r.i32(resume_snapshot::qt_counter_1);
    v.frame_count = r.i32(resume_snapshot::qt_frames);
    v.analysed_count = r.i32(resume_snapshot::qt_counter_2);
    v.queue_index = r.i32(resume_snapshot::queue_count);
    const uint8_t* p = r.bytes + resume_snapshot::rate_params;
    v.rate_params = DataRateParams{int32_t(bytes_get_u32le(p)),      int32_t(bytes_get_u32le(p + 4)),
                                   int32_t(bytes_get_u32le(p + 8)),  int32_t(bytes_get_u32le(p + 12)),
                                   bytes_get_u32le(p + 16),          bytes_get_u32le(p + 20)};
  }
  v.search_x = 750;
  v.delta_x = int32_t(qt_quality_curve(750, 1.0f / v.curve_exponent));
  v.key_x = int32_t(qt_quality_curve(750, v.curve_exponent));
  // One key frame and key_rate - 1 delta frames of 1/size_ratio its size average
  // the per-frame budget.
  const double b = budget();
  const double k = v.key_rate > 0 ? 1.0 / v.key_rate : 1.0;
  v.key_target = int32_t(std::trunc(b / (k + (1.0 - k) / v.size_ratio)));
  v.delta_target = v.temporal_q != 0 ? int32_t(std::trunc(v.key_target / v.size_ratio)) : v.key_target;
}

OSErr qt_vcompress_set_basic_defaults() {
  qt_vcomp_record& v = g_qt_vcomp;
  if (OSErr err = set_compressed_data_buffer()) return err;
  if (v.temporal_q != 0) {
    v.comp_flags = g_prefs.compare_uncompressed ? codecFlagUpdatePrevious : codecFlagUpdatePreviousComp;
    if (OSErr err = make_buffer_gworld()) return err;
  }
  v.image_desc = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(sizeof(ImageDescription)));
  if (!v.image_desc) return -1;
  if (OSErr err = sequence_start(&v.comp_seq, v.codec_type, v.image_desc)) return err;
  if (OSErr err = set_spat_temp_frame_key_values()) return err;
  if (!v.queue) return qt_create_queue();
  return noErr;
}

OSErr qt_vcompress_setup() {
  trace_scope trace("qt_vcompress_setup");
  if (!g_vid_out_frame) return -1;
  qt_init_global_vars();
  // Every pass starts the key-frame markers again (an analysis pass has used them).
  markers_rewind_keyframes(g_time.in.curr_time);
  qt_vcomp_record& v = g_qt_vcomp;
  if (qt_codec_open_component(kImco, v.codec_type, v.codec_maker, &v.codec_instance) != noErr)
    return fail(-1, "Unable to open QuickTime video codec");
  OSErr err = noErr;
  const int16_t mode = g_proc_setting.comp_mode();
  // Plus, fixed and super modes compress each frame once, as basic mode does.
  if (mode >= 1 && mode <= 4)
    err = qt_vcompress_set_basic_defaults();
  else
    err = -1;
  if (err) {
    report_error(err, "Unable to set QuickTime compression parameters. Try increasing the application's memory partition.");
    return -999;
  }
  return noErr;
}

void qt_set_compress_flags() {
  qt_vcomp_record& v = g_qt_vcomp;
  if (v.temporal_q != 0) v.comp_flags &= CodecFlags(~codecFlagForceKeyFrame);
  // A marker is used up by the frame it falls on, even when that frame is a key
  // frame already; asked after the others it would wait and force the next frame.
  const bool marker = markers_keyframe_due(g_time.in.curr_time);
  const bool due = v.since_key == v.key_rate || v.temporal_q == 0 || !v.first_frame_done ||
                   (g_proc_setting.hiq_last() && g_process.last_frame) || marker;
  if (due) {
    v.comp_flags |= codecFlagForceKeyFrame;
    v.since_key = 1;
  }
}

void qt_set_rate_params(int32_t overrun) {
  qt_vcomp_record& v = g_qt_vcomp;
  int32_t ms = int32_t(1000.0f * qt_vcompress_frame_secs());
  if (high_quality_frame()) ms = int32_t(float(ms) * 1.75f);
  v.rate_params = DataRateParams{v.data_rate, overrun, ms, v.key_rate, 1, 1};
  SetCSequenceDataRateParams(v.comp_seq, &v.rate_params);
}

OSErr qt_vcompress_do_basic() {
  qt_vcomp_record& v = g_qt_vcomp;
  if (v.codec_rate_control && v.data_rate > 0) qt_set_rate_params(v.overrun);
  const bool raise = high_quality_frame();
  const CodecQ kept = v.spatial_q;
  if (raise) {
    v.spatial_q = std::min<CodecQ>(v.spatial_q + 256, codecLosslessQuality);
    if (OSErr err = SetCSequenceQuality(v.comp_seq, v.spatial_q, v.temporal_q)) return err;
  }
  OSErr err = vcompress_frame(v.comp_seq);
  if (raise) {
    v.spatial_q = kept;
    OSErr e2 = SetCSequenceQuality(v.comp_seq, v.spatial_q, v.temporal_q);
    if (!err) err = e2;
  }
  return err;
}

OSErr qt_post_compress_update(SInt32* bytes) {
  qt_vcomp_record& v = g_qt_vcomp;
  const setting_record& s = g_proc_setting;
  g_progress.bytes_since_key += v.frame_size;
  if (v.similarity == 0) save_resume_point();
  const double b = budget();
  const float d = qt_vcompress_frame_secs();
  const int16_t mode = s.comp_mode();
  if (mode == 4 && analysis_pass()) {
    ++v.analysed_count;
  } else {
    int32_t size = v.frame_size;
    if (v.queue_index == 0 && b > 0) size = std::min<int32_t>(size, int32_t(b));
    if (OSErr err = qt_update_queue(size, d, v.similarity)) return err;
    if (high_quality_frame() && b > 0)
      if (OSErr err = qt_update_queue(int32_t(b), -1.0f, -1)) return err;
    switch (s.comp_submode()) {
      case 2:
        qt_queue_stretch_duration();
        break;
      case 3:
        if (v.overrun > 0) return -996;
        break;
      default: break;
    }
    if (v.data_rate > 0) v.overrun = qt_queue_window_bytes() - v.data_rate;
  }
  if (bytes) *bytes = (v.queue_index == 0 && b > 0 && v.frame_size > b) ? SInt32(b) : v.frame_size;
  float dur = d;
  if (qt_read_queue(nullptr, &dur, nullptr) != noErr) dur = d;
  const int32_t scale = g_time.out.timescale;
  if (scale > 0) {
    // Whole units, rounded: a duration truncated from seconds in single precision
    // falls a unit short and leaves a sliver of a frame at the end.
    SInt32 units = std::max<SInt32>(1, SInt32(std::lround(double(scale) * dur)));
    const SInt32 left = g_time.out.duration - g_time.out.curr_time;
    // The last frame lasts what is left of the source, and none lasts beyond it.
    if (g_time.out.duration > 0 && left > 0 && (units > left || g_process.last_frame)) {
      units = left;
      dur = float(double(units) / scale);
      qt_update_queue(-1, dur, -1);
    }
    g_time.out.frame_duration = units;
  }
  ++v.queue_index;
  ++v.frame_count;
  if (v.similarity == 0)
    v.since_key = 1;
  else
    ++v.since_key;
  return noErr;
}

OSErr qt_vcompress_sequence_frame(SInt32* bytes) {
  qt_vcomp_record& v = g_qt_vcomp;
  if (bytes) *bytes = 0;
  if (!v.comp_seq) return -1;
  qt_set_compress_flags();
  const int16_t mode = g_proc_setting.comp_mode();
  OSErr err = noErr;
  if (mode == 4 && analysis_pass())
    err = do_super_analyze();
  else if (mode >= 1 && mode <= 4)
    err = qt_vcompress_do_basic();
  if (err) return err;
  if (!(mode == 4 && analysis_pass())) {
    if (!v.preview_started)
      if (OSErr e = decompress_start()) return e;
    decompress_frame();
  }
  if (OSErr e = qt_post_compress_update(bytes)) return e;
  publish_frame();
  v.first_frame_done = 1;
  return noErr;
}

OSErr qt_vcompress_teardown() {
  trace_scope trace("qt_vcompress_teardown");
  qt_vcomp_record& v = g_qt_vcomp;
  if (g_proc_setting.output_format() == 1) qt_video_out_flush();
  if (OSErr err = sequence_finish(&v.comp_seq)) return err;
  if (OSErr err = decompress_finish()) return err;
  if (v.second_seq) sequence_finish(&v.second_seq);
  if (g_proc_setting.comp_mode() == 4 && analysis_pass() && !process_is_suspending())
    if (OSErr err = qt_super_optimize_queue()) return err;
  const bool keep = g_process.pass_kind != kPassCompress && g_proc_setting.comp_mode() == 4 && !process_is_suspending();
  if (!keep) qt_dispose_queue();
  if (v.image_desc) DisposeHandle(reinterpret_cast<Handle>(v.image_desc));
  if (v.image_desc2) DisposeHandle(reinterpret_cast<Handle>(v.image_desc2));
  if (v.frame_data) DisposeHandle(v.frame_data);
  v.image_desc = v.image_desc2 = nullptr;
  v.frame_data = nullptr;
  g_qt_vout.frame_data = nullptr;
  g_qt_vout.image_desc = nullptr;
  gworld_dispose(&v.previous_buffer);
  gworld_dispose(&v.refresh_buffer);
  if (g_process.pass_kind == kPassCompress || g_process.pass_kind == 0) {
    Handle queue = v.queue;
    int32_t index = v.queue_index;
    v = qt_vcomp_record{};
    // A suspended item keeps its queue for the resume block.
    v.queue = queue;
    v.queue_index = index;
  }
  return noErr;
}

Boolean qt_vcompress_diff_frame() { return g_qt_vcomp.similarity != 0; }
Boolean qt_decompress_pending() { return g_decompressing; }
