/*
 * Compresses the output gworld's frames one at a time through QuickTime compression sequences, in
 * one of four modes: a single compression, a compression searched again when it exceeds the frame
 * budget, a search for fixed key and delta sizes, and two passes with planned sizes.
 * qt_vcompress_setup must succeed before qt_vcompress_sequence_frame, which chooses key or delta,
 * runs the mode, shows the preview, books the size in the queue and publishes the frame. Teardown
 * ends the sequences and, after an analysis pass, has the queue planned. The state shared by these
 * steps is g_qt_vcomp, which carries the queue from the first pass to the second.
 */
#include "backends/quicktime/qt_vcompress.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "backends/quicktime/qt_codecs.h"
#include "backends/quicktime/qt_hint.h"
#include "backends/quicktime/qt_queue.h"
#include "backends/quicktime/qt_rangefinder.h"
#include "backends/quicktime/qt_svq1.h"
#include "backends/quicktime/qt_vbr.h"
#include "backends/quicktime/qt_video_out.h"
#include "engine/markers.h"
#include "engine/media.h"
#include "engine/perform.h"
#include "engine/process.h"
#include "engine/process_hooks.h"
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

// The component type of image compressors, under which qt_vcompress_setup opens the codec.
constexpr OSType kImco = FOUR_CC("imco");

// In modes 3 and 4 these codecs run two sequences: the first serves the size search and the second
// writes the frame that is kept.
bool two_sequence_codec(OSType t) { return t == FOUR_CC("cvid") || t == FOUR_CC("IV32"); }

// The caller gets -999 whatever the code was; the original number survives only in the report.
OSErr fail(OSErr code, const char* message) {
  report_error(code, message);
  return -999;
}

// frame_rate is a 16.16 fixed-point number: 25 frames a second are held as 1638400.
double frames_per_second() { return double(g_qt_vcomp.frame_rate) / 65536.0; }

// The per-frame budget in bytes; 0 without a data rate or a frame rate.
double budget() {
  // A data rate of 100000 bytes a second at 25 frames a second gives 4000 bytes. Callers test the
  // result against 0 before they use it as a limit, since 0 means no budget rather than an empty
  // frame.
  const double fps = frames_per_second();
  return fps > 0 ? g_qt_vcomp.data_rate / fps : 0.0;
}

bool analysis_pass() { return g_process.pass_kind == kPassAnalysis; }

// The answer has to stay the same while one frame is handled, because the compressing routine
// raises the quality by it and qt_post_compress_update asks again when it books the size. That is
// one reason why queue_index is advanced only at the end of the booking.
bool high_quality_frame() {
  const setting_record& s = g_proc_setting;
  if (s.hiq_track() != 1 || !setting_enabled(9, 4)) return false;
  return (s.hiq_first() && g_qt_vcomp.queue_index == 0) || (s.hiq_last() && g_process.last_frame);
}

PixMapHandle out_pixmap() { return GetGWorldPixMap(g_vid_out_frame); }

// What the movie and still writers read of the frame just compressed.
void publish_frame() {
  // The handles are shared, not duplicated. The data they lead to is overwritten by the next
  // compression, and teardown clears the two handles here when it disposes of them.
  qt_vcomp_record& v = g_qt_vcomp;
  g_qt_vout.frame_data = v.frame_data;
  g_qt_vout.frame_size = v.frame_size;
  g_qt_vout.image_desc = v.image_desc;
  g_qt_vout.similarity = v.similarity;
  g_qt_vout.data_rate = v.data_rate;
}

// Begins one sequence whose image description goes to desc. The port and device of the caller are
// put back before the error is looked at, so a failure leaves the drawing state as it was.
OSErr sequence_start(ImageSequence* seq, OSType type, ImageDescriptionHandle desc) {
  qt_vcomp_record& v = g_qt_vcomp;
  CGrafPtr port = nullptr;
  GDHandle device = nullptr;
  GetGWorld(&port, &device);
  gworld_set(g_vid_after_frame ? g_vid_after_frame : g_vid_out_frame, nullptr);
  const setting_record& s = g_proc_setting;
  // A buffer of our own for the previous image is needed only where a frame may be compressed more
  // than once, since qt_vcompress_swap_buffers can then restore it between attempts. Mode 1
  // compresses each frame once, and key-only output compares with nothing.
  PixMapHandle prev = (v.temporal_q == 0 || s.comp_mode() == 1 || !v.previous_buffer)
                          ? nullptr
                          : GetGWorldPixMap(v.previous_buffer);
  OSErr err = CompressSequenceBegin(seq, out_pixmap(), prev, &v.frame_bounds, &v.frame_bounds, s.video_depth(), type,
                                    v.codec_instance, v.spatial_q, v.temporal_q, v.key_rate, nullptr, v.comp_flags,
                                    desc);
  SetGWorld(port, device);
  if (err) return fail(err, "Unable to begin QuickTime video sequence compression");
  // A movie to be hinted streams its frames: the codec writes them as packets need.
  if (s.output_format() == 1 && setting_enabled(1, 7)) SetCSequencePreferredPacketSize(*seq, kHintPacketBytes);
  // The answer of the codec's own options dialog, kept with the setting.
  // (Sorenson Video's custom settings keep their own block there instead.)
  if (type == v.codec_type && g_setting_qtvc && !(type == FOUR_CC("SVQ1") && qt_svq1_custom_capable()))
    SetCSequenceCodecSettings(*seq, g_setting_qtvc);
  return noErr;
}

// The buffer is allocated once for the largest frame the codec can produce at lossless quality.
// The searches move the quality up and down afterwards without resizing it, so a size taken at the
// current quality could be too small.
OSErr set_compressed_data_buffer() {
  qt_vcomp_record& v = g_qt_vcomp;
  int32_t size = 0;
  OSErr err = GetMaxCompressionSize(out_pixmap(), &v.frame_bounds, g_proc_setting.video_depth(), codecLosslessQuality,
                                    v.codec_type, v.codec_instance, &size);
  if (err) return err;
  // In the analysis pass the second sequence writes its rpza frames into this same buffer, which
  // must therefore hold the larger of the two worst cases.
  if (two_sequence_codec(v.codec_type) && g_proc_setting.comp_mode() == 4 && analysis_pass()) {
    int32_t rpza = 0;
    if ((err = GetMaxCompressionSize(out_pixmap(), &v.frame_bounds, g_proc_setting.video_depth(), codecLosslessQuality,
                                     FOUR_CC("rpza"), nullptr, &rpza)) != noErr)
      return err;
    size = std::max(size, rpza);
  }
  if (v.frame_data) DisposeHandle(v.frame_data);
  v.frame_data = NewHandle(size);
  return v.frame_data ? noErr : OSErr(-1);
}

// Called only when temporal_q is not 0. previous_buffer is the image the codec compares with and
// updates; refresh_buffer is the saved copy from which a retry restores it.
OSErr make_buffer_gworld() {
  qt_vcomp_record& v = g_qt_vcomp;
  CGrafPtr port = nullptr;
  GDHandle device = nullptr;
  GetGWorld(&port, &device);
  const int16_t depth = g_proc_setting.video_depth(), mode = g_proc_setting.comp_mode();
  int16_t err = gworld_create(&v.previous_buffer, &v.frame_bounds, depth, nullptr);
  if (err) {
    SetGWorld(port, device);
    return fail(err, "Unable to allocate QuickTime 'previous frame' video buffer");
  }
  // The saved copy exists just for the passes that may retry a frame. The analysis pass never
  // does, and mode 1 neither, so qt_vcompress_swap_buffers answers -1 there.
  if (mode == 2 || mode == 3 || (mode == 4 && g_process.pass_kind == kPassCompress))
    err = gworld_create(&v.refresh_buffer, &v.frame_bounds, depth, nullptr);
  SetGWorld(port, device);
  if (err) return fail(err, "Unable to allocate QuickTime 'refresh' video buffer");
  return noErr;
}

OSErr set_spat_temp_frame_key_values() {
  qt_vcomp_record& v = g_qt_vcomp;
  if (!v.comp_seq) return -1;
  for (ImageSequence seq : {v.comp_seq, v.second_seq}) {
    if (!seq) continue;
    if (OSErr err = SetCSequenceQuality(seq, v.spatial_q, v.temporal_q)) return err;
    // The sequences get no key-frame interval of their own: qt_set_compress_flags counts the
    // frames and forces the key frames by flag.
    if (OSErr err = SetCSequenceKeyFrameRate(seq, 0)) return err;
  }
  const int16_t mode = g_proc_setting.comp_mode();
  // Rate control is left to the codec only in modes 1 and 2, only with a data rate, and only if
  // the codec says it can constrain it. SVQ1 in mode 2 is excluded because qt_vcompress_do_plus
  // hands it a byte target for each frame. Once codec_rate_control is set, mode 2 skips its own
  // search.
  if ((mode == 1 || (mode == 2 && v.codec_type != FOUR_CC("SVQ1"))) && v.data_rate > 0) {
    CodecInfo info{};
    if (GetCodecInfo(&info, v.codec_type, v.codec_instance) == noErr && (info.compressFlags & codecInfoDoesRateConstrain)) {
      v.codec_rate_control = 1;
      // The frame duration is in whole milliseconds, cut off: 30 frames a second give 33. The two
      // final values are the lowest qualities the codec may fall to, 1 for both, so it has almost
      // the full range to meet the rate.
      v.rate_params = DataRateParams{v.data_rate, 0, int32_t(1000.0f * qt_vcompress_frame_secs()), v.key_rate, 1, 1};
      return SetCSequenceDataRateParams(v.comp_seq, &v.rate_params);
    }
  }
  return noErr;
}

// One attempt at the current frame, written over whatever frame_data held. With delta frames the
// codec also updates previous_buffer, so whoever calls this again for the same frame must first
// restore the saved image with qt_vcompress_swap_buffers(true).
OSErr vcompress_frame(ImageSequence seq) {
  qt_vcomp_record& v = g_qt_vcomp;
  // The codec writes through the bare pointer, so the block must not move while it runs.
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
    // The sequence number is cleared before the error is returned, so a second call cannot end the
    // same sequence twice.
    OSErr err = CDSequenceEnd(*seq);
    *seq = 0;
    if (err) return fail(err, "Error ending QuickTime video compression sequence");
  }
  v.codec_instance = nullptr;  // the component stays registered; nothing to close
  return noErr;
}

// Called after the first frame has been compressed, because the decompressor works from the image
// description that the compression fills in. Without an after frame it succeeds but leaves
// preview_started at 0, and decompress_frame then returns at once too.
OSErr decompress_start() {
  qt_vcomp_record& v = g_qt_vcomp;
  if (!g_vid_after_frame) return noErr;
  MatrixRecord m{};
  // The identity matrix in QuickTime's mixed format: 1.0 is 0x10000 in the 16.16 entries and
  // 0x40000000 in the 2.30 corner.
  m.matrix[0][0] = m.matrix[1][1] = 0x10000;
  m.matrix[2][2] = 0x40000000;
  bool scale = false;
  if (g_proc_setting.output_format() == 1 && win_preview_window()) {
    Point disp{}, stored{};
    vid_get_display_size(&g_proc_setting, &disp);
    vid_get_stored_size(&g_proc_setting, &stored);
    if ((disp.h != stored.h || disp.v != stored.v) && stored.h > 0 && stored.v > 0) {
      scale = true;
      // The scale is a 16.16 fraction: a stored width of 720 shown at 640 gives 640 * 65536 / 720
      // = 58254, about 0.889. The test above keeps a stored size of 0 from reaching the division.
      m.matrix[0][0] = Fixed((int64_t(disp.h) << 16) / stored.h);
      m.matrix[1][1] = Fixed((int64_t(disp.v) << 16) / stored.v);
    }
  }
  // Delta frames build on the picture before them, so the decompressor is asked to keep an image
  // buffer unless every frame is a key frame.
  v.preview_flags = v.temporal_q != 0 ? codecFlagUseImageBuffer : 0;
  OSErr err = DecompressSequenceBegin(&v.preview_seq, v.image_desc, g_vid_after_frame, nullptr, nullptr,
                                      scale ? &m : nullptr, srcCopy, nullptr, v.preview_flags, codecNormalQuality,
                                      nullptr);
  if (err) return fail(err, "Error using codec for decompressed preview (B side).  Select 'Minimized' from preferences.");
  v.preview_started = 1;
  return noErr;
}

// Set from the start of the after frame's decompression until its completion
// routine reports the frame drawn (or the decompression failed). The
// decompression runs on the sequence's own thread while the engine goes on; the
// routine runs on this thread when the Output window asks whether it is done.
bool g_decompressing = false;

void after_frame_done(OSErr, int16_t flags, long) {
  // The routine may also be told that the source data is finished with; only the destination flag
  // means that the pixels have been drawn.
  if (flags & codecCompletionDest) g_decompressing = false;
}

void decompress_frame() {
  qt_vcomp_record& v = g_qt_vcomp;
  if (!g_vid_after_frame || !v.preview_seq || v.frame_size == 0) return;
  // The Output window's after part of the last frame, if its redraw left it owed, is
  // drawn before this decompression supersedes that picture: the encoder's time was
  // the last one's to finish in. It is the window's time.
  perform_start(kPerfDisplay);
  g_process_hooks.win_out_draw_owed();
  perform_start(kPerfCompress);
  HLock(v.frame_data);
  CGrafPtr port = nullptr;
  GDHandle device = nullptr;
  GetGWorld(&port, &device);
  // Set before the call, since the completion routine may already run inside it. Setting it
  // afterwards could overwrite the finished state and leave the frame pending.
  g_decompressing = true;
  ICMCompletionProcRecord done{after_frame_done, 0};
  if (DecompressSequenceFrameS(v.preview_seq, *v.frame_data, v.frame_size, 0, nullptr, &done) != noErr)
    g_decompressing = false;
  SetGWorld(port, device);
  HUnlock(v.frame_data);
}

OSErr decompress_finish() {
  qt_vcomp_record& v = g_qt_vcomp;
  OSErr err = noErr;
  if (v.preview_seq) {
    // The after frame gets the last frame before the sequence ends, unless the
    // frame buffers are gone already (a suspension disposes of them first).
    if (g_vid_after_frame)
      while (CDSequenceBusy(v.preview_seq) == 1) {
      }
    err = CDSequenceEnd(v.preview_seq);
  }
  v.preview_seq = 0;
  g_decompressing = false;
  return err;
}

// Called for key frames, which need no previous image to start from. It runs before the frame is
// booked, so the counters describe the state in which this key frame is still to be made.
void save_resume_point() {
  qt_vcomp_record& v = g_qt_vcomp;
  resume_point p{};
  p.counter_1 = v.overrun;
  p.frames = v.frame_count;
  p.counter_2 = v.analysed_count;
  p.queue_count = v.queue_index;
  DataRateParams r{};
  if (v.comp_seq) GetCSequenceDataRateParams(v.comp_seq, &r);
  // The six values go out little-endian at offsets 0 to 20 in this order. qt_init_global_vars
  // reads them back by the same offsets, so a change of order must be made in both places.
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

// Maps a search position from 1 to 1500 onto a codec quality from 1 to 1024. Position 750 gives
// 512 with exponent 1, 137 with exponent 2 and 936 with exponent 0.5. The searches use an exponent
// for the spatial quality and its reciprocal for the temporal one, so one position moves both,
// with one held back while the other is favoured.
CodecQ qt_quality_curve(int32_t x, float exponent) {
  // An exponent of 0 or below has no curve; it counts as the straight line.
  const float e = exponent > 0 ? exponent : 1.0f;
  const float p = float(x) / 1500.0f;
  // The clamp keeps the power defined: a position past 1500 would make the inner value negative,
  // and a fractional power of that is not a number.
  const float inner = 1.0f - std::pow(std::clamp(p, 0.0f, 1.0f), e);
  const double q = std::trunc(1024.0 * (1.0 - std::pow(double(inner), 1.0 / double(e))));
  // The floor of 1 matters because a temporal quality of 0 means elsewhere that there are no delta
  // frames at all.
  return CodecQ(std::clamp(q, 1.0, 1024.0));
}

float qt_tune_size_ratio(float a, float b) {
  const float t = g_qt_vcomp.size_ratio;
  if (t == 0) return a;
  // A negative tuning draws the ratio towards 1, where key and delta frames are equally large: 1.3
  // at -50 becomes 1 + 0.3 * 50 / 100 = 1.15.
  if (t < 0) return 1.0f + (a - 1.0f) * (100.0f + t) / 100.0f;
  return a + (b - a) * (100.0f - t) / 100.0f;
}

// size_ratio is both input and output. It comes in as the raw tuning value and leaves as the
// number of times a key frame is larger than a delta frame. The raw value must therefore be stored
// again before each call, or the ratio would be taken for a tuning.
void qt_set_size_ratio() {
  qt_vcomp_record& v = g_qt_vcomp;
  const OSType t = v.codec_type;
  const int16_t depth = g_proc_setting.video_depth();
  // Codecs not named below keep 1: their key and delta frames share one target size.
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

// Prepares the record for one pass from g_proc_setting, correcting the settings the codec or mode
// cannot follow. Handles, buffers and sequences other than the queue are set to null without being
// released, so the teardown of the preceding pass must have run. Without an output gworld nothing
// is changed.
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
  if (s.video_codec() == FOUR_CC("SVQ1") && !qt_codecs_supports_mode(s.video_codec(), s.video_codec_maker(), s.comp_mode()))
    s.set_comp_mode(1);
  switch (s.keyframe_mode()) {
    // An interval of 0 counts as 1, which makes every frame a key frame, and the upper limit keeps
    // the value positive as a signed number.
    case 2: v.key_rate = int32_t(std::max<uint32_t>(1, std::min<uint32_t>(s.keyframe_interval(), 0x7fffffff))); break;
    case 3: v.key_rate = 1; break;
    default: v.key_rate = 9999; break;
  }
  // With this setting off there is no rate to hold: mode 1 is forced, and a data rate of 0 makes
  // budget() return 0 and keeps the codec's rate control off.
  if (!setting_enabled(5, 18)) {
    s.set_comp_mode(1);
    s.set_comp_submode(1);
    v.data_rate = 0;
  }
  // These modes find the qualities by search, so the user's own are replaced by the middle of the
  // scale. This must precede the codec's adjustment below, which has the last word on both.
  if (s.comp_mode() == 3 || s.comp_mode() == 4) {
    s.set_spatial_quality(512);
    s.set_temporal_quality(512);
  }
  qt_codecs_adjust_quality(&s);
  v.spatial_q = s.spatial_quality();
  v.temporal_q = s.temporal_quality();
  // A key rate of 1 and a temporal quality of 0 have to go together. The rest of the code tests
  // only temporal_q to decide whether previous-image buffers, restores and a separate delta target
  // are needed.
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
  // A percentage turned into the 0 to 255 scale of the codec's similarity: 10 percent becomes 25.
  // A delta frame at or below this is compressed again as a key frame.
  v.key_tolerance = int16_t(float(s.video_rate_tolerance()) * 0.01f * 255.0f);
  v.frame_bounds = gworld_get_rect(g_vid_out_frame);
  const int16_t bend = s.comp_tuning(1);
  // Opposite bends give reciprocal exponents: -50 gives 1.5 and 50 gives 1 / 1.5, so they favour
  // the two qualities in mirror image.
  v.curve_exponent = bend == 0 ? 1.0f : bend < 0 ? 1.0f + 0.01f * float(-bend) : 1.0f / (1.0f + 0.01f * float(bend));
  v.size_ratio = float(s.comp_tuning(0));
  qt_set_size_ratio();
  // Mode 2 measures every frame against the same budget, so the tuned ratio is replaced by 1 and
  // only a similarity of 0 leads to a new key frame.
  if (s.comp_mode() == 2) {
    v.key_tolerance = 0;
    v.size_ratio = 1.0f;
  }
  // The compressing pass of mode 4 lives on the queue the analysis pass left, and a resumed run on
  // the one it was suspended with. In other cases the queue is dropped here, and set_mode_defaults
  // creates a new one because it finds none.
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
    // These values replace the zeros set further up, so this block has to stay behind them.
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
  std::memset(v.spatial_history, 0, sizeof v.spatial_history);
  std::memset(v.temporal_history, 0, sizeof v.temporal_history);
  v.size_source = nullptr;
  v.size_description = nullptr;
  // One key frame and key_rate - 1 delta frames of 1/size_ratio its size average
  // the per-frame budget.
  const double b = budget();
  const double k = v.key_rate > 0 ? 1.0 / v.key_rate : 1.0;
  // With a budget of 4000, a key rate of 10 and a ratio of 4, the key target is 4000 / (0.1 + 0.9
  // / 4) = 12307 and the delta target 3076. One key and nine delta frames then take 39991 bytes,
  // just under ten budgets.
  v.key_target = int32_t(std::trunc(b / (k + (1.0 - k) / v.size_ratio)));
  v.delta_target = v.temporal_q != 0 ? int32_t(std::trunc(v.key_target / v.size_ratio)) : v.key_target;
}

namespace {

// The Sorenson codec's own set-up: its settings and, in the searching modes, the
// source of its per-frame targets.
OSErr vcomp_cust_codecs() {
  if (g_qt_vcomp.codec_type != FOUR_CC("SVQ1") || !qt_svq1_custom_capable()) return noErr;
  return qt_svq1_compress_setup();
}

bool sorenson_frame() { return g_qt_vcomp.codec_type == FOUR_CC("SVQ1"); }

// The set-up every mode runs, with the second sequence of Cinepak in fixed and
// super modes.
OSErr set_mode_defaults(int16_t mode) {
  qt_vcomp_record& v = g_qt_vcomp;
  if (OSErr err = set_compressed_data_buffer()) return err;
  // The flags and the previous buffer must be ready before sequence_start, which passes both on
  // when the sequence begins.
  if (v.temporal_q != 0) {
    // This decides what the next frame is compared with: the untouched source image, or the image
    // as it looks after compression, which is what a viewer has on screen.
    v.comp_flags = g_prefs.compare_uncompressed ? codecFlagUpdatePrevious : codecFlagUpdatePreviousComp;
    if (OSErr err = make_buffer_gworld()) return err;
  }
  v.image_desc = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(sizeof(ImageDescription)));
  if (!v.image_desc) return -1;
  const bool two = two_sequence_codec(v.codec_type) && (mode == 3 || mode == 4);
  if (two) {
    v.image_desc2 = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(sizeof(ImageDescription)));
    if (!v.image_desc2) return -1;
  }
  // When there are two sequences the searching one gets the spare description. image_desc belongs
  // to the sequence that writes the final frame, because the preview and the writers read that
  // one.
  if (OSErr err = sequence_start(&v.comp_seq, v.codec_type, two ? v.image_desc2 : v.image_desc)) return err;
  if (two) {
    // The analysis pass measures with rpza in the second sequence, and that size is the one
    // qt_do_super_comp_analyze leaves in the queue.
    const OSType second = mode == 4 && analysis_pass() ? FOUR_CC("rpza") : v.codec_type;
    if (OSErr err = sequence_start(&v.second_seq, second, v.image_desc)) return err;
  }
  if (OSErr err = set_spat_temp_frame_key_values()) return err;
  if (OSErr err = vcomp_cust_codecs()) return err;
  // A queue kept from the analysis pass or from a suspended run must not be replaced, as it holds
  // the plan or the sizes so far.
  if (!v.queue) return qt_create_queue();
  return noErr;
}

}  // namespace

OSErr qt_vcompress_set_basic_defaults() { return set_mode_defaults(1); }
OSErr qt_vcompress_set_plus_defaults() { return set_mode_defaults(2); }
OSErr qt_vcompress_set_fixed_defaults() { return set_mode_defaults(3); }
OSErr qt_vcompress_set_super_defaults() { return set_mode_defaults(4); }

// The order matters: the record supplies the codec type to open, and the opened instance is needed
// to size the buffer and begin the sequences. Failures after the record is filled end as -999 with
// a message reported.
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
  switch (g_proc_setting.comp_mode()) {
    case 1: err = qt_vcompress_set_basic_defaults(); break;
    case 2: err = qt_vcompress_set_plus_defaults(); break;
    case 3: err = qt_vcompress_set_fixed_defaults(); break;
    case 4: err = qt_vcompress_set_super_defaults(); break;
    default: err = -1; break;
  }
  if (err) {
    report_error(err, "Unable to set QuickTime compression parameters. Try increasing the application's memory partition.");
    return -999;
  }
  return noErr;
}

// Decides before each frame whether it must be a key frame. since_key is 1 after a key frame and
// grows with each delta frame, so a key rate of 3 makes frames 0, 3 and 6 key frames. The first
// frame of a run, resumed ones included, is forced because there is no previous image yet.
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
  // Claiming a longer duration lets the codec spend more bytes on this frame at the same data
  // rate: 40 milliseconds become 70.
  if (high_quality_frame()) ms = int32_t(float(ms) * 1.75f);
  v.rate_params = DataRateParams{v.data_rate, overrun, ms, v.key_rate, 1, 1};
  SetCSequenceDataRateParams(v.comp_seq, &v.rate_params);
}

OSErr qt_vcompress_do_basic() {
  qt_vcomp_record& v = g_qt_vcomp;
  if (v.codec_rate_control && v.data_rate > 0) qt_set_rate_params(v.overrun);
  const bool raise = high_quality_frame();
  const CodecQ kept = v.spatial_q;
  // The higher quality is for this one frame: 512 becomes 768, and anything from 768 up ends at
  // the lossless limit of 1024.
  if (raise) {
    v.spatial_q = std::min<CodecQ>(v.spatial_q + 256, codecLosslessQuality);
    if (OSErr err = SetCSequenceQuality(v.comp_seq, v.spatial_q, v.temporal_q)) return err;
  }
  OSErr err = vcompress_frame(v.comp_seq);
  if (raise) {
    // The old quality is put back even if the compression failed, otherwise the raise would add up
    // over frames. The compression's error takes precedence over one from restoring.
    v.spatial_q = kept;
    OSErr e2 = SetCSequenceQuality(v.comp_seq, v.spatial_q, v.temporal_q);
    if (!err) err = e2;
  }
  return err;
}

// Copies in one direction and exchanges nothing. With false, the previous image is saved once a
// frame is final; with true, the saved image is put back before another attempt at the same frame.
OSErr qt_vcompress_swap_buffers(bool restore) {
  qt_vcomp_record& v = g_qt_vcomp;
  if (!v.previous_buffer || !v.refresh_buffer) return -1;
  PixMapHandle from = GetGWorldPixMap(restore ? v.refresh_buffer : v.previous_buffer);
  PixMapHandle to = GetGWorldPixMap(restore ? v.previous_buffer : v.refresh_buffer);
  const int32_t rows = v.frame_bounds.bottom - v.frame_bounds.top;
  // The two pixmaps may have different row lengths, so each row is found by its own stride and
  // only the shorter length is copied.
  const int32_t rb = std::min(GetPixRowBytes(from), GetPixRowBytes(to));
  for (int32_t y = 0; y < rows; ++y)
    std::memcpy(static_cast<char*>(GetPixBaseAddr(to)) + size_t(y) * GetPixRowBytes(to),
                static_cast<const char*>(GetPixBaseAddr(from)) + size_t(y) * GetPixRowBytes(from), size_t(rb));
  return noErr;
}

namespace {

OSErr set_qualities(ImageSequence seq) {
  qt_vcomp_record& v = g_qt_vcomp;
  // Run-length frames at 8 bits or fewer (or past 32) keep every unchanged pixel.
  if (v.codec_type == FOUR_CC("rle ") && v.temporal_q != 0 &&
      (g_proc_setting.video_depth() <= 8 || g_proc_setting.video_depth() > 32))
    v.temporal_q = codecLosslessQuality;
  return SetCSequenceQuality(seq, v.spatial_q, v.temporal_q);
}

// Keeps the ten latest settled positions, newest first; the oldest falls off the end.
void push_history(int32_t* history, int32_t x) {
  std::memmove(history + 1, history, 9 * sizeof(int32_t));
  history[0] = x;
}

// Positions start at 1, so the first 0 marks the end of the used entries.
int32_t history_count(const int32_t* history) {
  int32_t n = 0;
  while (n < 10 && history[n] != 0) ++n;
  return n;
}

// One search of the frame to `target` bytes. Spatial: the key frame's quality
// alone; temporal: both qualities along the curve, each retry from the previous
// image as it was.
OSErr iterate(bool spatial) {
  qt_vcomp_record& v = g_qt_vcomp;
  const int32_t target = spatial ? v.key_target : v.delta_target;
  int32_t* history = spatial ? v.spatial_history : v.temporal_history;
  const float e = v.curve_exponent;
  rangefinder_set_range(1, 1500);
  rangefinder_start(target, history, history_count(history));
  // The position and the qualities derived from it are changed together, so that search_x always
  // tells how the next attempt was made. A temporal quality of 0 stays 0, since a search must not
  // turn delta frames on.
  auto place = [&](int32_t x) {
    v.search_x = x;
    v.spatial_q = qt_quality_curve(x, e);
    if (!spatial) v.temporal_q = v.temporal_q == 0 ? 0 : qt_quality_curve(x, 1.0f / e);
  };
  const int16_t mode = g_proc_setting.comp_mode();
  // In the other modes the caller has already set the starting position and the qualities; mode 2
  // arrives with the setting's own and starts from the middle.
  if (mode == 2) place(750);
  bool accepted = false;
  const bool two = two_sequence_codec(v.codec_type) && v.second_seq;
  // These codecs get no quality search for this kind of frame: it is compressed once and its size
  // taken as it comes.
  const bool no_tries = spatial ? (v.codec_type == FOUR_CC("yuv2") || v.codec_type == FOUR_CC("8BPS"))
                                : v.codec_type == FOUR_CC("IV32");
  if (OSErr err = set_qualities(v.comp_seq)) return err;
  if (no_tries) {
    // A delta frame that the second sequence will write below does not need to be compressed here
    // as well.
    if (spatial || !two)
      if (OSErr err = vcompress_frame(v.comp_seq)) return err;
  } else {
    for (;;) {
      // Repeating the number tells the codec that each attempt is the same frame and not the next
      // one.
      SetCSequenceFrameNumber(v.comp_seq, v.frame_count);
      if (OSErr err = vcompress_frame(v.comp_seq)) return err;
      if (spatial)
        trace_printf("Just compressed spatially: spat_q %d, compressed size %d", int(v.spatial_q), int(v.frame_size));
      else
        trace_printf("Just compressed temporally: spat_q %d, temp_q %d, compressed size %d", int(v.spatial_q),
                     int(v.temporal_q), int(v.frame_size));
      trace_printf("Frame number: %ld", long(v.frame_count));
      // Only sizes at or just under the target are accepted: for 4000 bytes, 3921 to 4000. One
      // byte too many sends the search on.
      const int64_t short_by = int64_t(target) - v.frame_size;
      if (short_by >= 0 && double(short_by) <= double(target) * v.search_tolerance) {
        accepted = true;
        break;
      }
      int32_t x = v.search_x;
      // When the range finder gives up, the loop ends with the last attempt still in frame_data,
      // and that attempt stands unless a second sequence writes the frame anew.
      if (rangefinder_add_datapoint(x, v.frame_size) != kRangeGoOn) break;
      // The settled position is applied only if a second sequence is still to compress with it.
      // Otherwise the qualities would no longer match the data already written.
      if (rangefinder_suggest_point(&x, v.frame_size) != kRangeGoOn) {
        if (x != v.search_x && x >= 1 && x <= 1500 && two) place(x);  // the settled position for the written frame
        break;
      }
      place(x);
      if (OSErr err = set_qualities(v.comp_seq)) return err;
      // The rejected attempt has put this very frame into previous_buffer. Without the saved image
      // the retry would be compared with itself.
      if (v.temporal_q != 0) qt_vcompress_swap_buffers(true);
    }
  }
  // The frame that counts is made here, with the qualities the search found. Its size replaces
  // that of the last attempt, so the size check below judges what is really written.
  if (two) {
    SetCSequenceFrameNumber(v.second_seq, v.frame_count);
    if (OSErr err = set_qualities(v.second_seq)) return err;
    if (v.temporal_q != 0) qt_vcompress_swap_buffers(true);
    if (OSErr err = vcompress_frame(v.second_seq)) return err;
    if (spatial)
      trace_printf("Final compressed spatial frame: spat_q %d, compressed size %d", int(v.spatial_q), int(v.frame_size));
  }
  if (!spatial)
    trace_printf(accepted ? "Final compressed temporal frame: spat_q %d, temp_q %d, compressed size %d"
                          : "Final compressed temporal frame(spatially): spat_q %d, temp_q %d, compressed size %d",
                 int(v.spatial_q), int(v.temporal_q), int(v.frame_size));
  // Submode 3 treats the size as a hard limit with 5 percent of slack: with a target of 4000, an
  // unaccepted frame above 4200 bytes ends with -996.
  if (g_proc_setting.comp_submode() == 3 && !accepted && double(v.frame_size) > 1.05 * target) return -996;
  // Recorded only for frames that stand, as the starting knowledge for the next search of the same
  // kind.
  push_history(history, v.search_x);
  return noErr;
}

}  // namespace

OSErr qt_vcompress_iterative_spat() { return iterate(true); }

OSErr qt_vcompress_iterative_temp() {
  qt_vcomp_record& v = g_qt_vcomp;
  if (OSErr err = iterate(false)) return err;
  if (v.similarity <= v.key_tolerance) {
    // Little in common with the previous frame: it is made a key frame.
    v.comp_flags |= codecFlagForceKeyFrame;
    // The new key frame has to fit the bytes meant for the delta frame, so its target is lent for
    // one search and put back whatever the outcome.
    const int32_t kept = v.key_target;
    v.key_target = v.delta_target;
    if (v.temporal_q != 0) qt_vcompress_swap_buffers(true);
    OSErr err = qt_vcompress_iterative_spat();
    v.key_target = kept;
    return err;
  }
  return noErr;
}

namespace {

OSErr hand_sorenson(int32_t target) { return qt_svq1_set_frame_target(std::max<int32_t>(target, 1)); }

bool key_requested() { return (g_qt_vcomp.comp_flags & codecFlagForceKeyFrame) != 0; }

}  // namespace

// Compresses once at the setting's quality and searches only if the result exceeds the budget.
// With the codec's own rate control, or SVQ1 with its byte target, the first result stands and the
// booking is left to qt_post_compress_update.
OSErr qt_vcompress_do_plus() {
  qt_vcomp_record& v = g_qt_vcomp;
  if (v.codec_rate_control) qt_set_rate_params(v.overrun);
  const bool raise = high_quality_frame();
  const CodecQ kept = v.spatial_q;
  if (raise) {
    v.spatial_q = std::min<CodecQ>(v.spatial_q + 256, codecLosslessQuality);
    if (OSErr err = SetCSequenceQuality(v.comp_seq, v.spatial_q, v.temporal_q)) return err;
  }
  const double b = budget();
  if (sorenson_frame()) {
    v.sorenson_target = std::max<int32_t>(1, int32_t(std::trunc(b)));
    hand_sorenson(v.sorenson_target);
  }
  OSErr err = vcompress_frame(v.comp_seq);
  if (raise) {
    v.spatial_q = kept;
    OSErr e2 = SetCSequenceQuality(v.comp_seq, v.spatial_q, v.temporal_q);
    if (!err) err = e2;
  }
  if (err) return err;
  if (v.codec_rate_control || sorenson_frame()) return noErr;
  const float d = qt_vcompress_frame_secs();
  if (OSErr e = qt_update_queue(v.frame_size, d, v.similarity)) return e;
  if (raise && b > 0)
    if (OSErr e = qt_update_queue(int32_t(b), -1.0f, -1)) return e;
  if (b > 0 && v.frame_size > b) {
    // The search moves both qualities, so they are kept here and given back to the sequence
    // afterwards; the next frame then starts from the setting's quality again.
    const CodecQ sq = v.spatial_q, tq = v.temporal_q;
    if (key_requested()) {
      v.key_target = int32_t(std::trunc(b));
      err = qt_vcompress_iterative_spat();
    } else {
      v.delta_target = int32_t(std::trunc(b));
      // The first compression has already updated previous_buffer, so the search must begin from
      // the saved image. A key frame compares with nothing and needs no such step.
      qt_vcompress_swap_buffers(true);
      err = qt_vcompress_iterative_temp();
    }
    if (err) return err;
    if (OSErr e = qt_update_queue(v.frame_size, -1.0f, -1)) return e;
    v.spatial_q = sq, v.temporal_q = tq;
    return SetCSequenceQuality(v.comp_seq, sq, tq);
  }
  return noErr;
}

OSErr qt_vcompress_do_fixed() {
  qt_vcomp_record& v = g_qt_vcomp;
  const float e = v.curve_exponent;
  if (key_requested()) {
    // The search begins where the last key frame settled, as left in key_x by
    // qt_post_compress_update. Delta frames have their own position in delta_x, because the two
    // kinds settle at different places.
    v.search_x = v.key_x;
    v.spatial_q = qt_quality_curve(v.search_x, e);
    const bool hiq = high_quality_frame();
    const int32_t kept_target = v.key_target;
    if (hiq) {
      // SVQ1 is steered by bytes and not by quality, so its extra share is a quarter more of the
      // target: 4000 becomes 5000.
      if (sorenson_frame()) v.key_target = int32_t(std::trunc(double(v.key_target) * 1.25));
      else v.spatial_q = std::min<CodecQ>(v.spatial_q + 256, codecLosslessQuality);
    }
    OSErr err = noErr;
    if (sorenson_frame()) {
      hand_sorenson(v.key_target);
      err = vcompress_frame(v.comp_seq);
    } else if (!(err = set_qualities(v.comp_seq))) {
      err = qt_vcompress_iterative_spat();
    }
    if (hiq) {
      v.key_target = kept_target;
      OSErr e2 = set_qualities(v.comp_seq);
      if (!err) err = e2;
    }
    return err;
  }
  if (sorenson_frame()) {
    hand_sorenson(v.delta_target);
    return vcompress_frame(v.comp_seq);
  }
  v.search_x = v.delta_x;
  if (v.temporal_q != 0) v.temporal_q = qt_quality_curve(v.search_x, 1.0f / e);
  v.spatial_q = qt_quality_curve(v.search_x, e);
  if (OSErr err = set_qualities(v.comp_seq)) return err;
  return qt_vcompress_iterative_temp();
}

// Searches nothing: each frame is compressed once per sequence, and its size, duration and
// similarity go into the queue as raw material for the planning done in teardown.
OSErr qt_do_super_comp_analyze() {
  qt_vcomp_record& v = g_qt_vcomp;
  if (sorenson_frame())
    if (OSErr err = SetCSequenceQuality(v.comp_seq, 358, v.temporal_q)) return err;
  if (OSErr err = vcompress_frame(v.comp_seq)) return err;
  if (OSErr err = qt_update_queue(v.frame_size, qt_vcompress_frame_secs(), v.similarity)) return err;
  if (two_sequence_codec(v.codec_type) && v.second_seq) {
    const int32_t key_size = v.frame_size;
    // The second sequence overwrites v.similarity. The first sequence's value is put back because
    // the key-frame count and the published frame are taken from it.
    const uint8_t similarity = v.similarity;
    if (OSErr err = vcompress_frame(v.second_seq)) return err;
    if (OSErr err = qt_update_queue(v.frame_size, -1.0f, -1)) return err;
    v.similarity = similarity;
    (void)key_size;
  }
  return noErr;
}

// Aims each frame at its planned size, corrected by what earlier frames overspent or saved. The
// plan also settles which frames are key frames.
OSErr qt_do_super_comp_compress() {
  qt_vcomp_record& v = g_qt_vcomp;
  int32_t planned = 0;
  uint8_t key = 0;
  if (qt_read_queue(&planned, nullptr, &key) != noErr) return -1;
  if (v.overrun != 0) {
    const double p = planned, q = p - v.overrun;
    // The correction is held to a tenth either way, so that one bad frame is paid back over
    // several. A plan of 4000 with an overrun of 1000 becomes 3600 and not 3000; with an overrun
    // of -200 it becomes 4200.
    planned = q > 1.1 * p ? int32_t(std::trunc(1.1 * p)) : q < 0.9 * p ? int32_t(std::trunc(0.9 * p)) : int32_t(q);
  }
  const float e = v.curve_exponent;
  if (key) {
    v.comp_flags |= codecFlagForceKeyFrame;
    if (sorenson_frame()) {
      hand_sorenson(planned);
      return vcompress_frame(v.comp_seq);
    }
    v.search_x = v.key_x;
    v.spatial_q = qt_quality_curve(v.search_x, e);
    v.key_target = planned;
    if (OSErr err = set_qualities(v.comp_seq)) return err;
    return qt_vcompress_iterative_spat();
  }
  // The plan overrides the choice made by qt_set_compress_flags, so a key frame requested there is
  // dropped if the queue does not mark one.
  v.comp_flags &= CodecFlags(~codecFlagForceKeyFrame);
  if (sorenson_frame()) {
    hand_sorenson(planned);
    return vcompress_frame(v.comp_seq);
  }
  v.search_x = v.delta_x;
  v.spatial_q = qt_quality_curve(v.search_x, e);
  if (v.temporal_q != 0) v.temporal_q = qt_quality_curve(v.search_x, 1.0f / e);
  v.delta_target = planned;
  if (OSErr err = set_qualities(v.comp_seq)) return err;
  return qt_vcompress_iterative_temp();
}

// A pass of any other kind compresses nothing here, and qt_post_compress_super then ends it with
// -1.
OSErr qt_vcompress_do_super() {
  if (analysis_pass()) return qt_do_super_comp_analyze();
  if (g_process.pass_kind == kPassCompress) return qt_do_super_comp_compress();
  return noErr;
}

OSErr qt_post_compress_super() {
  qt_vcomp_record& v = g_qt_vcomp;
  if (analysis_pass()) {
    ++v.analysed_count;
    return noErr;
  }
  if (g_process.pass_kind != kPassCompress) return -1;
  // The frame is final now, so its image is saved as the starting point for the attempts at the
  // next one.
  if (v.temporal_q != 0) qt_vcompress_swap_buffers(false);
  // The plan has to be read before the update below writes the real size in its place.
  int32_t planned = 0;
  qt_read_queue(&planned, nullptr, nullptr);
  if (OSErr err = qt_update_queue(v.frame_size, -1.0f, v.similarity)) return err;
  // A running total against the uncorrected plan: 4300 bytes where 4000 were planned add 300,
  // which lowers the next targets.
  v.overrun += v.frame_size - planned;
  // Decided by what the frame became, not by what was asked for, since a delta frame may have been
  // turned into a key frame during its search.
  if (v.similarity == 0)
    v.key_x = v.search_x;
  else
    v.delta_x = v.search_x;
  return noErr;
}

OSErr qt_post_compress_update(SInt32* bytes) {
  qt_vcomp_record& v = g_qt_vcomp;
  const setting_record& s = g_proc_setting;
  g_progress.bytes_since_key += v.frame_size;
  if (v.similarity == 0) save_resume_point();
  const double b = budget();
  const float d = qt_vcompress_frame_secs();
  const int16_t mode = s.comp_mode();
  if (mode == 4) {
    if (OSErr err = qt_post_compress_super()) return err;
  } else {
    int32_t size = v.frame_size;
    // A large opening frame is booked at no more than one budget, so that its excess does not
    // weigh on the frames after it.
    if (mode == 1 && v.queue_index == 0 && b > 0) size = std::min<int32_t>(size, int32_t(b));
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
    // Positive when the queue's window holds more than the data rate allows, negative when bytes
    // are left over: 96000 against 100000 gives -4000. The next frame's rate parameters start from
    // it.
    if (v.data_rate > 0) v.overrun = qt_queue_window_bytes() - v.data_rate;
    if (mode >= 2 && v.temporal_q != 0) qt_vcompress_swap_buffers(false);
    if (mode == 3) {
      if (v.similarity == 0)
        v.key_x = v.search_x;
      else
        v.delta_x = v.search_x;
    }
  }
  if (bytes) *bytes = (v.queue_index == 0 && b > 0 && v.frame_size > b) ? SInt32(b) : v.frame_size;
  float dur = d;
  // Read back from the queue because submode 2 may have stretched the duration since it was
  // booked.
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
      // The queue is given the adjusted time as well, so that its durations agree with those of
      // the movie.
      qt_update_queue(-1, dur, -1);
    }
    g_time.out.frame_duration = units;
  }
  // Advanced last, since the code above addresses the current frame's entry and recognises the
  // first frame by index 0.
  ++v.queue_index;
  ++v.frame_count;
  if (v.similarity == 0)
    v.since_key = 1;
  else
    ++v.since_key;
  return noErr;
}

// Runs one frame from the key-frame decision to publication. bytes is 0 until the booking has set
// it, so an early failure reports no output.
OSErr qt_vcompress_sequence_frame(SInt32* bytes) {
  qt_vcomp_record& v = g_qt_vcomp;
  if (bytes) *bytes = 0;
  if (!v.comp_seq) return -1;
  qt_set_compress_flags();
  const int16_t mode = g_proc_setting.comp_mode();
  OSErr err = noErr;
  switch (mode) {
    case 1: err = qt_vcompress_do_basic(); break;
    case 2: err = qt_vcompress_do_plus(); break;
    case 3: err = qt_vcompress_do_fixed(); break;
    case 4: err = qt_vcompress_do_super(); break;
    default: break;
  }
  if (err) return err;
  // Frames of the analysis pass are only measured and never written, so they are not previewed.
  if (!(mode == 4 && analysis_pass())) {
    if (!v.preview_started)
      if (OSErr e = decompress_start()) return e;
    decompress_frame();
  }
  if (OSErr e = qt_post_compress_update(bytes)) return e;
  // Comes after the booking, so the writers are not handed a frame whose booking failed. A first
  // frame that fails leaves first_frame_done at 0, and the next attempt is forced to be a key
  // frame again.
  publish_frame();
  v.first_frame_done = 1;
  return noErr;
}

// Pending output is flushed first, because the writers share the frame and description handles
// disposed of below. The order after that is sequences, planning, queue, then memory.
OSErr qt_vcompress_teardown() {
  trace_scope trace("qt_vcompress_teardown");
  qt_vcomp_record& v = g_qt_vcomp;
  if (g_proc_setting.output_format() == 1) qt_video_out_flush();
  if (v.size_source) CDSequenceDisposeDataSource(v.size_source);
  v.size_source = nullptr;
  if (v.size_description) DisposeHandle(v.size_description);
  v.size_description = nullptr;
  if (OSErr err = sequence_finish(&v.comp_seq)) return err;
  if (OSErr err = decompress_finish()) return err;
  if (v.second_seq) sequence_finish(&v.second_seq);
  // A suspended analysis has measured only part of the movie, so it is not planned.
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
  // After an analysis pass the record stays as it is, because the compressing pass takes over its
  // queue and counts.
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

// A similarity of 0 is the codec's sign for a key frame; any other value is a delta frame.
Boolean qt_vcompress_diff_frame() { return g_qt_vcomp.similarity != 0; }
Boolean qt_decompress_pending() {
  // The call is made for its side effect: it gives the sequence the chance to run after_frame_done
  // on this thread, which clears the flag returned below.
  if (g_decompressing && g_qt_vcomp.preview_seq) CDSequenceBusy(g_qt_vcomp.preview_seq);
  return g_decompressing;
}
