/*
 * Runs an AVI job through the companion library, from creating the file and setting up the
 * compressors to passing each frame and each second of sound and closing down. Frames are copied
 * from g_vid_out_frame into g_avi_frame, whose pixel address the library receives at set-up, so
 * the later frame calls name only a stream number. Output format 8 goes to temporary AVI files,
 * may carry a second video stream and keeps its sound apart through the asf_sound functions; other
 * jobs write under the work name of the output spec. Library calls answer zero for failure, which
 * the functions here turn into an error code.
 */
#include "backends/avi/avi_media.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "backends/avi/avi_codecs.h"
#include "backends/avi/avi_convert.h"
#include "backends/other/asf.h"
#include "backends/quicktime/qt_codecs.h"
#include "backends/quicktime/qt_media.h"
#include "backends/quicktime/qt_queue.h"
#include "backends/quicktime/qt_vcompress.h"
#include "engine/media.h"
#include "engine/media_out_name.h"
#include "engine/perform.h"
#include "engine/process.h"
#include "engine/windows/win_process.h"
#include "platform/bytes.h"
#include "platform/companion/avi_lib.h"
#include "platform/quicktime/movies.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/folders.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/osutils.h"
#include "processing/audio/audio.h"
#include "processing/video/gworld.h"
#include "processing/video/vid_size.h"
#include "processing/video/video.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "shell/report.h"
#include "shell/trace.h"
#include "shell/util/dec4.h"
#include "shell/util/file.h"
#include "shell/util/util.h"

namespace {

constexpr SInt32 kTempPathSize = 260;

// The library keeps working on these pixels after set-up, so the buffer must stay allocated until
// the compressor is torn down.
GWorldPtr g_avi_frame = nullptr;
uint8_t g_avi_frame_header[40] = {};
// Length of one frame in seconds for the queue, 0.04 at 25 frames per second; it stays 0 for a
// rate that is not positive, which avoids a division by zero.
float g_avi_frame_secs = 0;
char g_temp_path[kTempPathSize] = {};
char g_temp_path2[kTempPathSize] = {};

const setting_record& S() { return g_proc_setting; }
bool asf_job() { return g_curr_setting.output_format() == 8; }

OSErr fail(const char* text) {
  report_error(-1, text);
  return kErrAlreadyReported;
}

// Closes what a refused creation or set-up left open.
void close_all() {
  // Both stream numbers are closed whether or not the second was set up, since creation and either
  // set-up can end here.
  AVI_video_out_close(0);
  AVI_video_out_close(1);
  AVI_media_out_finish(0);
  AVI_media_out_finish(1);
}

// A fresh name in the temporary folder with ".AVI" appended. The unique name it
// grows from stays reserved (an empty file) while the AVI file lives, so that the
// second stream's file and another job's never take the same name; the two go
// together in avi_delete_intermediate.
void temp_file_name(char* buffer, size_t size) {
  // Zeroing the whole buffer makes an early return leave an empty path, and it also supplies the
  // terminator that the memcpy below does not copy.
  std::memset(buffer, 0, size);
  SInt16 vref = 0;
  SInt32 dir = 0;
  FindFolder(kOnSystemDisk, kTemporaryFolderType, kCreateFolder, &vref, &dir);
  FSSpec reserved{};
  if (file_make_unique_temp(&g_media.out_spec, &reserved) != noErr) return;
  const std::string path = fspath_of(reserved) + ".AVI";
  FSSpec avi{};
  // The path may have at most 259 characters, leaving one byte for the terminator. Creation is
  // exclusive, so a file already bearing the .AVI name makes this fail, and the reserved name is
  // then given up too.
  if (path.size() >= size || !fspath_set(&avi, path) || file_create_exclusive(&avi) != noErr) {
    FSpDelete(&reserved);
    return;
  }
  std::memcpy(buffer, path.data(), path.size());
}

float frame_rate(SInt32 rate) { return float(dec4_to_float(rate)); }

// Stream 1 takes its codec, depth, quality, key frame interval and rates from the s2 fields of the
// setting, but shares the frame buffer, its header and the output time base with stream 0. Zero
// means the library refused.
SInt32 setup_stream(SInt32 s) {
  const bool two = s == 1;
  const UInt32 fourcc = two ? S().s2_fourcc() : S().avi_fourcc();
  Handle state = two ? g_setting_avi2 : g_setting_avi1;
  // The options panel has no switch (it is always on): a codec state kept with the
  // setting is always the codec's.
  const bool use_state = state != nullptr;
  // The block of a handle may move, so it is locked for as long as the call below uses its raw
  // pointer.
  if (use_state) HLock(state);
  // A negative index means the codec is not in the table; the MPEG-4 flag is then passed as 0
  // instead of being read from an entry.
  const SInt16 i = avi_codec_video_index(fourcc);
  const SInt32 quality =
      avi_codec_video_supports_quality(fourcc) ? SInt32(two ? S().s2_quality() : S().spatial_quality()) : 1024;
  gworld_pixels px{};
  gworld_get_pixels(g_avi_frame, &px);
  const SInt32 r = AVI_vcompress_setup(
      s, g_avi_frame_header, px.base, px.row_bytes, two ? S().s2_depth() : S().video_depth(),
      SInt32(two ? S().s2_keyframe_interval() : S().keyframe_interval()),
      frame_rate(two ? S().s2_frame_rate() : S().video_frame_rate()), quality, g_time.out.timescale,
      g_time.out.duration, setting_enabled(two ? 7 : 5, 21) ? 1 : 0,
      SInt32(two ? S().s2_data_rate() : S().video_data_rate()), i >= 0 ? SInt32(g_avi_video_codecs.entries[i].mpeg4_flag) : 0,
      use_state ? *state : nullptr, use_state ? SInt32(GetHandleSize(state)) : 0);
  if (use_state) HUnlock(state);
  return r;
}

// The source's sound as far as it reaches into the current second, in frames.
SInt32 frames_this_second() {
  const SInt32 rate = g_process.audio_chunk_frames, scale = g_time.movie_in_timescale;
  const SInt32 duration = g_time.movie_in_duration, second = g_audio.last_second;
  if (scale <= 0 || rate <= 0) return 0;
  // Multiplying in 64 bits matters for long sources: at a scale of 90000 a 32-bit product would
  // overflow after about 23860 seconds.
  if (SInt64(second + 1) * scale <= duration) return rate;
  // With 48000 frames per second, a scale of 600 and a duration of 1500, seconds 0 and 1 are full,
  // second 2 gives 300 / 600 * 48000 = 24000 frames, and second 3 comes out negative and is
  // answered as 0.
  const double rest = double(SInt64(duration) - SInt64(second) * scale) / scale * rate;
  return rest > 0 ? SInt32(rest) : 0;
}

}  // namespace

// The copy into the frame buffer handles 16 and 32 bits, so a setting of 24 gets a 32-bit buffer
// and header, while setup_stream still passes the setting's own depth.
SInt16 avi_frame_depth() {
  const SInt16 d = S().video_depth();
  return d == 24 ? 32 : d;
}

const uint8_t* avi_frame_header() { return g_avi_frame_header; }

char* avi_temp_file_path() { return g_temp_path; }
char* avi_temp_file_path2() { return g_temp_path2; }
SInt32 avi_temp_file_path_size() { return kTempPathSize; }
SInt32 avi_temp_file_path2_size() { return kTempPathSize; }

// Taking the first stream's result lets callers chain the two: after a failure the second stream
// is skipped and the zero stays in the caller's variable as the overall result.
Boolean avi_second_stream(SInt32 first_result) {
  return first_result != 0 && asf_job() && S().track_mode_video() == 2 && setting_enabled(2, 13) &&
         S().asf_video_mode() == 2 && setting_enabled(2, 14);
}

OSErr avi_codecs_video_preflight(SInt32* bytes) {
  AVI_codecs_video_preflight(bytes);
  return 0;
}

OSErr avi_media_out_create() {
  SInt32 r;
  if (asf_job()) {
    temp_file_name(g_temp_path, sizeof g_temp_path);
    r = AVI_media_out_create(0, S().avi_fourcc(), g_temp_path, 1);
  } else {
    // The file is written under its work name and renamed when whole.
    if (OSErr err = media_out_make_spec(&g_media.out_spec, kOutWork)) return err;
    r = AVI_media_out_create(0, S().avi_fourcc(), fspath_of(g_media.out_spec).c_str(), 1);
  }
  if (avi_second_stream(r)) {
    temp_file_name(g_temp_path2, sizeof g_temp_path2);
    r = AVI_media_out_create(1, S().s2_fourcc(), g_temp_path2, 1);
  }
  // Here r is the result of the last stream tried, so one test covers a failure of either.
  if (r == 0) {
    close_all();
    avi_media_out_discard();
    return -1;
  }
  return 0;
}

void avi_media_out_discard() {
  // Files are closed before they are deleted. A format 8 job leaves the output spec alone and
  // drops its separate sound and both temporary files instead.
  close_all();
  if (!asf_job()) FSpDelete(&g_media.out_spec);
  else asf_sound_discard();
  avi_delete_intermediate(0);
  avi_delete_intermediate(1);
}

OSErr avi_vcompress_setup() {
  // The output frame must already exist, because its rectangle gives the size of the buffer and of
  // the header.
  Rect r = gworld_get_rect(g_vid_out_frame);
  gworld_dispose(&g_avi_frame);
  if (OSErr err = gworld_create(&g_avi_frame, &r, avi_frame_depth(), nullptr)) return err;
  const int32_t w = r.right - r.left, h = r.bottom - r.top, depth = avi_frame_depth();
  uint8_t* b = g_avi_frame_header;
  // A Windows bitmap header, stored little-endian. The bytes not set below stay zero, among them
  // the compression field at 16, which marks plain RGB. A 320 by 240 frame at 32 bits gets an
  // image size of 320 * 240 * 4 = 307200.
  std::memset(b, 0, sizeof g_avi_frame_header);
  bytes_put_u32le(b, 40);
  bytes_put_u32le(b + 4, uint32_t(w));
  bytes_put_u32le(b + 8, uint32_t(h));
  bytes_put_u16le(b + 12, 1);
  bytes_put_u16le(b + 14, uint16_t(depth));
  bytes_put_u32le(b + 20, uint32_t(w * h * (depth / 8)));
  SInt32 result = setup_stream(0);
  if (avi_second_stream(result)) result = setup_stream(1);
  OSErr err = 0;
  if (result == 0) {
    close_all();
    err = -1;
  }
  const float fps = frame_rate(S().video_frame_rate());
  // Fixed is 16.16, so 12.5 frames per second is stored as 819200.
  g_qt_vcomp.frame_rate = Fixed(fps * 65536.0f);
  // A queue may still be there from an earlier pass, since the teardown can keep it; it is then
  // carried on.
  if (!g_qt_vcomp.queue)
    if (OSErr q = qt_create_queue()) return q;
  g_avi_frame_secs = fps > 0 ? 1.0f / fps : 0.0f;
  return err;
}

OSErr avi_vcompress_sequence_frame(SInt32* bytes) {
  const SInt16 depth = avi_frame_depth();
  if (depth == 16) gworld_to_dib16(g_vid_out_frame, g_avi_frame);
  else if (depth == 32) gworld_to_dib32(g_vid_out_frame, g_avi_frame);
  SInt32 r = AVI_vcompress_sequence_frame(0);
  SInt32 size = r ? AVI_vcompress_sequence_frame_size(0) : 0;
  if (avi_second_stream(r)) {
    r = AVI_vcompress_sequence_frame(1);
    // The larger of the two streams counts, not their sum: 9000 and 12000 bytes are reported and
    // queued as 12000.
    size = std::max<SInt32>(size, r ? AVI_vcompress_sequence_frame_size(1) : 0);
  }
  if (bytes) *bytes = size;
  if (r == 0) return -1;
  // The decompressed picture overwrites g_avi_frame, so this has to wait until both streams have
  // compressed from it. The depth that comes back picks the copy; one other than 16, 24 or 32
  // drops the after frame.
  if (g_vid_after_frame) {
    gworld_pixels px{};
    gworld_get_pixels(g_avi_frame, &px);
    SInt32 got = 0;
    if (AVI_decompress_sequence_frame(0, px.base, &got)) {
      if (got == 24) gworld_from_dib24(px.base, px.row_bytes, g_vid_after_frame);
      else if (got == 32) gworld_from_dib32(px.base, px.row_bytes, g_vid_after_frame);
      else if (got == 16) gworld_from_dib16(px.base, px.row_bytes, g_vid_after_frame);
      else gworld_dispose(&g_vid_after_frame);
    }
  }
  // Only stream 0 is asked: its key frames enter the queue with similarity 0, all other frames
  // with 1.
  SInt32 key = 0;
  AVI_vcompress_sequence_frame_stats(0, 0, 0, &key, 0);
  g_qt_vcomp.similarity = key ? 0 : 1;
  g_media.last_frame_size = size;
  if (OSErr err = qt_update_queue(size, g_avi_frame_secs, g_qt_vcomp.similarity)) return err;
  // The counters advance only once the queue has accepted the frame, so an error above leaves them
  // unchanged.
  ++g_qt_vcomp.frame_count;
  ++g_qt_vcomp.queue_index;
  return 0;
}

OSErr avi_video_out_write_frame() {
  SInt32 r = AVI_video_out_write_frame(0);
  if (avi_second_stream(r)) r = AVI_video_out_write_frame(1);
  return r ? 0 : -1;
}

OSErr avi_video_out_set_ctable() {
  AVI_video_out_set_ctable();
  return 0;
}

OSErr avi_video_out_close() {
  SInt32 r = AVI_video_out_close(0);
  if (avi_second_stream(r)) r = AVI_video_out_close(1);
  return r ? 0 : -1;
}

OSErr avi_vcompress_teardown() {
  // The library lets go first, as it was given the address of the buffer disposed next.
  const OSErr err = AVI_vcompress_teardown() ? 0 : -1;
  gworld_dispose(&g_avi_frame);
  // In compression mode 4 the queue outlives a pass other than the compressing one, so that the
  // next set-up finds it, unless the job is being suspended.
  const bool keep = g_process.pass_kind != kPassCompress && S().comp_mode() == 4 && !process_is_suspending();
  if (g_qt_vcomp.queue && !keep) qt_dispose_queue();
  return err;
}

OSErr avi_acompress_setup() {
  const SInt32 channels = S().audio_stereo() ? 2 : 1;
  // A Windows Media job's sound waits in a WAV file for the conversion.
  if (asf_job()) return asf_sound_open(g_process.audio_chunk_frames, channels);
  const SInt32 scale = g_time.movie_in_timescale;
  // Whole seconds only: a duration of 1500 at a scale of 600 gives 2.
  const SInt32 seconds = scale > 0 ? g_time.movie_in_duration / scale : 0;
  // Both streams get the same sound settings; only the stream number differs. The bit rate is
  // divided by 8 to give bytes, so 128000 becomes 16000.
  auto one = [&](SInt32 s) {
    return AVI_acompress_setup(s, S().audio_sample_size(), SInt32(util_sample_rate_hz(Fixed(S().audio_rate()))),
                               seconds, channels, S().audio_wave_format(), SInt32(S().audio_bit_rate() / 8),
                               frame_rate(S().video_frame_rate()), g_time.out.timescale, g_time.out.duration, 1, 0);
  };
  SInt32 r = one(0);
  if (avi_second_stream(r)) r = one(1);
  if (r == 0) {
    close_all();
    return -1;
  }
  return 0;
}

OSErr avi_acompress_compress() {
  const SInt32 frames = frames_this_second();
  if (asf_job()) {
    if (OSErr err = asf_sound_write(g_process.audio_samples, frames)) return err;
    // Progress counts 16-bit samples, 4 bytes for a stereo frame and 2 for a mono one: 24000
    // stereo frames add 96000.
    g_progress.audio_bytes += frames * (S().audio_stereo() ? 4 : 2);
    return 0;
  }
  // Both streams compress the same samples before either is written, and a failure in one means
  // that nothing of this second is written.
  SInt32 r = AVI_acompress_compress(0, g_process.audio_samples, frames, g_audio.last_second);
  if (avi_second_stream(r)) r = AVI_acompress_compress(1, g_process.audio_samples, frames, g_audio.last_second);
  // The media layer's sound writer for this format.
  return r ? avi_acompress_out_write() : OSErr(-1);
}

OSErr avi_acompress_out_write() {
  SInt32 r = AVI_acompress_out_write(0);
  // Only stream 0 adds to the progress, so a second stream does not count the same sound twice.
  if (r) g_progress.audio_bytes += AVI_acompress_out_write_size(0);
  if (avi_second_stream(r)) r = AVI_acompress_out_write(1);
  return r ? 0 : -1;
}

OSErr avi_acompress_close() {
  if (asf_job()) return asf_sound_close();
  SInt32 r = AVI_acompress_close(0);
  if (avi_second_stream(r)) r = AVI_acompress_close(1);
  return r ? 0 : -1;
}

Boolean avi_out_copies_tracks() {
  const SInt16 format = S().output_format();
  if (format != 9 && format != 8) return 0;
  const setting_record& s = S();
  // A copied track counts only if its mode is exactly 1, its item is enabled and the source really
  // has such a track; either sound or video is enough.
  return (setting_enabled(2, 15) && g_media.has_sound_info && s.track_mode_audio() == 1) ||
         (setting_enabled(2, 12) && g_media.has_video && s.track_mode_video() == 1);
}

Boolean avi_out_playable() {
  if (!setting_enabled(2, 12)) return 0;
  const UInt8 mode = S().track_mode_video();
  // Bit 2 is tested before bit 1, so a mode of 3 is judged here, by whether QuickTime has a
  // decompressor for the codec. With bit 1 alone the answer depends on the source not being read
  // through avi_reader.
  if (mode & 2) return qt_codec_find_component(FOUR_CC("imdc"), S().video_codec(), 0) == noErr;
  if (mode & 1) return !g_media.avi_reader;
  return 0;
}
