// A RealMedia job's encoding: the processed frames (packed 24-bit, with the
// key-frame countdown) and sound (in the engine's buffer size), the finish with the
// image map or the cancel, the final name, and the HTML link and ".ram" metafile.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "backends/other/comp_rm.h"
#include "backends/other/comp_rm_state.h"
#include "backends/quicktime/alternates/multi_movie.h"
#include "backends/quicktime/qt_media_web.h"
#include "engine/media.h"
#include "engine/media_out_name.h"
#include "engine/perform.h"
#include "engine/process.h"
#include "platform/toolbox/fspath.h"
#include "processing/audio/audio.h"
#include "processing/video/gworld.h"
#include "processing/video/vid_size.h"
#include "processing/video/video.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/report.h"
#include "shell/trace.h"
#include "shell/util/util.h"
#include "shell/util/webtext.h"

namespace {

setting_record& S() { return g_proc_setting; }

// The final output's own name: numbered when its first name was taken.
std::string output_leaf() { return fspath_leaf(fspath_of(g_media.out_spec)); }

// Makes the whole picture a link from one second before the last frame to four seconds after it: a
// last frame at 10000 ms gives 9000 to 14000, one at 500 ms gives 0 to 4500. comp_RM_close calls
// it before DoneEncoding, while the engine still takes samples.
void final_events() {
  if (!g_rm.do_image_map || !g_rm.image_map_sample) return;
  const SInt32 t = g_rm.clip_end_ms;
  Point size{};
  vid_get_stored_size(&S(), &size);
  const UInt32 from = t >= 1000 ? UInt32(t - 1000) : 0, to = UInt32(t + 4000);
  IRMAImageMapSample* m = g_rm.image_map_sample;
  m->SetTimeRange(from, to);
  m->SetRect(0, 0, UInt16(size.h), UInt16(size.v));
  const UInt32 area = m->CreateArea();
  // Area 0 means none was made, so no sample is encoded.
  if (area == 0) return;
  m->SetAreaShape(area, 1);
  const uint16_t coords[4] = {0, 0, uint16_t(size.h), uint16_t(size.v)};
  m->SetAreaCoords(area, 4, coords);
  m->SetAreaTimeRange(area, from, to);
  const std::string url = S().url_link().substr(0, 255);
  m->SetAreaURL(area, url.c_str());
  m->FinishArea(area);
  // The query hands over a reference of its own, which is released here whether or not there is a
  // pin to encode it.
  if (IRMAMediaSample* sample = m->QueryMediaSample()) {
    if (g_rm.image_map_pin) g_rm.image_map_pin->Encode(sample);
    sample->Release();
  }
  g_rm.clip_end_ms = 0;
}

}  // namespace

OSErr comp_RM_media_out_create() {
  // The output counts in milliseconds, the unit in which the samples' times are given to the
  // engine.
  g_time.out.timescale = g_time.movie_out_timescale = 1000;
  // 1500 units at 600 a second become 1500 * 1000 / 600 = 2500. The product is taken in 64 bits,
  // as in 32 it would overflow after about an hour at that scale.
  g_time.out.duration = g_time.movie_in_timescale > 0
                            ? SInt32(SInt64(g_time.movie_in_duration) * 1000 / g_time.movie_in_timescale)
                            : 0;
  return comp_RM_video_out_write_frame();
}

// The engine writes the file itself: these media-layer steps have nothing to do.
OSErr comp_RM_media_out_finish() { return 0; }
OSErr comp_RM_make_multi_ram(SInt16, SInt16) { return 0; }
OSErr comp_RM_video_out_write_frame() { return 0; }

OSErr comp_RM_video_start() {
  if (!g_rm.installed) return -1;
  Point size{};
  vid_get_stored_size(&S(), &size);
  // Frees the buffer of an earlier start that was not closed.
  delete[] g_rm.rgb;
  g_rm.rgb_width = size.h;
  g_rm.rgb_height = size.v;
  // Three bytes a pixel; a side of zero or less counts as 1 here, so the size is not zero or
  // negative.
  g_rm.rgb = new (std::nothrow) UInt8[size_t(size.h > 0 ? size.h : 1) * size_t(size.v > 0 ? size.v : 1) * 3];
  if (!g_rm.rgb) return -1;
  // Starts at the full interval, so the first forced key frame comes at the end of it: with 10,
  // frames 10, 20 and so on get the flag. 0 means no key frames are forced.
  g_rm.key_countdown = setting_enabled(5, 20) && S().keyframe_interval() > 0 ? SInt32(S().keyframe_interval()) : 0;
  g_rm.clip_end_ms = 0;
  // The exact time starts level with the rounded one; comp_RM_video_frame carries it on as a
  // fraction.
  g_rm.exact_out_time = g_time.out.curr_time;
  return 0;
}

OSErr comp_RM_video_frame() {
  if (!g_rm.installed || !g_rm.rgb || !g_rm.video_sample || !g_rm.video_pin) return -1;
  const SInt32 scale = g_time.out.timescale > 0 ? g_time.out.timescale : 1000;
  SInt32 ms = SInt32(double(g_time.out.curr_time) / scale * 1000.0);
  // A frame that cannot be unpacked returns here, before the engine has been given anything.
  if (SInt16 err = gworld_to_packed24(g_vid_out_frame, g_rm.rgb)) return err;
  UInt32 flags = 0;
  if (setting_enabled(5, 20) && S().keyframe_interval() > 0) {
    if (--g_rm.key_countdown < 1) {
      flags = MEDIA_SAMPLE_SYNCH_POINT;
      g_rm.key_countdown = SInt32(S().keyframe_interval());
    }
  }
  // The last frame's time is kept for final_events, which places the image map around it.
  if (g_process.last_frame) {
    flags |= MEDIA_SAMPLE_END_OF_STREAM;
    g_rm.clip_end_ms = ms;
  }
  const UInt32 bytes = UInt32(g_rm.rgb_width) * UInt32(g_rm.rgb_height) * 3;
  g_rm.video_sample->SetBuffer(g_rm.rgb, bytes, UInt32(ms), flags);
  g_rm.video_pin->Encode(g_rm.video_sample);
  // The engine's state is asked for after the frame is handed over, and a bad one fails this
  // frame.
  if (g_rm.status && g_rm.status->GetStatus(nullptr) != PNR_OK) return -1;
  int32_t bits = 0;
  if (g_rm.registry) g_rm.registry->GetIntByName(g_rm.bit_rate_property.c_str(), &bits);
  // The input step is the frame's duration rounded to the input's time scale, and
  // units cut from every frame would add up (at 7.5 frames a second 2 s would hold
  // a 16th frame at 1.995 s): the output keeps the exact time, and the next frame
  // starts at the first unit at or after it.
  SInt32 d = 0;
  if (const double in_ts = g_time.in.timescale; in_ts > 0) {
    double secs = g_time.in.frame_duration / in_ts;
    const SInt32 rate = S().video_frame_rate();
    // If the input step is within half a unit of the set rate, it is that rate rounded, and the
    // exact value replaces it. The rate is in ten-thousandths: 75000 is 7.5 frames a second, or
    // 0.13333 s a frame.
    if (rate > 0 && std::fabs(g_time.in.frame_duration - in_ts * 10000.0 / rate) <= 0.5) secs = 10000.0 / rate;
    g_rm.exact_out_time += secs * g_time.out.timescale;
    // At 7.5 frames a second from 0, the exact times 133.33, 266.67 and 400 give starts at 134,
    // 267 and 400, so steps of 134, 133 and 133. Taking off 1e-6 keeps a tiny rounding error from
    // pushing 400 up to 401.
    d = SInt32(std::ceil(g_rm.exact_out_time - 1e-6)) - g_time.out.curr_time;
  }
  // At least one unit, so that the output time moves forward.
  g_time.out.frame_duration = d < 1 ? 1 : d;
  g_progress.data_rate = SInt32(bits / 8) + SInt32(audio_calc_datarate_out(&S()));
  return 0;
}

OSErr comp_RM_video_close() {
  if (!g_rm.installed) return -1;
  trace_scope trace("comp_RM_video_close");
  delete[] g_rm.rgb;
  g_rm.rgb = nullptr;
  return 0;
}

OSErr comp_RM_audio_start() {
  if (!g_rm.installed || !g_rm.audio_pin) return -1;
  UInt32 size = 0;
  // A size of 0 must be refused: the loop in comp_realaudio takes off this size on each pass and
  // would not end.
  if (g_rm.audio_pin->GetPreferredInputBufferSize(&size) != PNR_OK || size == 0) return -1;
  delete[] g_rm.audio_buffer;
  g_rm.audio_buffer = new (std::nothrow) UInt8[size];
  if (!g_rm.audio_buffer) return -1;
  g_rm.audio_buffer_size = size;
  // audio_pending counts bytes waiting in the buffer for the next call, audio_handed those already
  // encoded, from which the time stamps are derived.
  g_rm.audio_pending = g_rm.audio_handed = 0;
  return 0;
}

// Takes one second of 16-bit sound, joins it to what the previous call left over, encodes as many
// full engine buffers as that makes and keeps the remainder.
OSErr comp_realaudio() {
  trace_scope trace("comp_realaudio");
  if (!g_rm.installed) return -1;
  if (!g_rm.audio_buffer || !g_rm.audio_sample || !g_rm.audio_pin || !g_process.audio_samples) return -1;
  const UInt32 channels = S().audio_stereo() ? 2 : 1;
  const UInt32 hz = util_sample_rate_hz(Fixed(S().audio_rate()));
  const UInt32 per_second = hz * 2 * channels;
  const SInt32 ts = g_time.movie_in_timescale, dur = g_time.movie_in_duration;
  const SInt32 sec = g_audio.last_second;
  const bool last = ts > 0 && SInt64(sec + 1) * ts >= dur;
  UInt32 fresh = per_second;
  // A second that runs past the end is cut: with 1500 units at 600 a second, second 2 holds 300 /
  // 600 = 0.5, so 44100 of 88200 bytes. Clearing the low bit keeps a 16-bit sample from being
  // split.
  if (ts > 0 && SInt64(sec + 1) * ts > dur) {
    const double part = double(SInt64(dur) - SInt64(sec) * ts) / ts;
    fresh = part > 0 ? UInt32(part * per_second) & ~1u : 0;
  }
  // The chain holds one second at most.
  fresh = std::min(fresh, UInt32(g_process.audio_chunk_frames) * 2 * channels);
  const UInt8* src = reinterpret_cast<const UInt8*>(g_process.audio_samples);
  UInt32 available = g_rm.audio_pending + fresh;
  const UInt32 size = g_rm.audio_buffer_size;
  while (available >= size) {
    trace_msg("comp_realaudio...encode");
    const UInt32 take = size - g_rm.audio_pending;
    std::memcpy(g_rm.audio_buffer + g_rm.audio_pending, src, take);
    // Time follows from the bytes already handed over and not from the second being processed, as
    // buffers need not line up with seconds.
    const UInt32 ms = UInt32(double(g_rm.audio_handed) / (double(hz) * 2 * channels) * 1000.0);
    // Marks the last buffer that can be filled in the final second: with a size of 1000 and 2500
    // bytes available, the second pass leaves 500 and gets the flag.
    const UInt32 flags = last && available - size < size ? MEDIA_SAMPLE_END_OF_STREAM : 0;
    g_rm.audio_sample->SetBuffer(g_rm.audio_buffer, size, ms, flags);
    g_rm.audio_pin->Encode(g_rm.audio_sample);
    available -= size;
    src += take;
    g_rm.audio_pending = 0;
    g_rm.audio_handed += size;
  }
  // Less than one buffer is left here, so it fits. If the loop did not run, the new bytes go
  // behind those already waiting.
  const UInt32 rest = available - g_rm.audio_pending;
  std::memcpy(g_rm.audio_buffer + g_rm.audio_pending, src, rest);
  g_rm.audio_pending = available;
  return 0;
}

OSErr comp_RM_audio_close() {
  delete[] g_rm.audio_buffer;
  g_rm.audio_buffer = nullptr;
  return 0;
}

OSErr comp_RM_close() {
  const SInt16 error = process_get_error();
  bool finished = false;
  if (g_rm.engine) {
    // Error -2 still completes the file, only without the image map; other errors cancel it, and
    // without an error the map is added first.
    if (error == -2) {
      finished = g_rm.engine->DoneEncoding() == PNR_OK;
    } else if (error != 0) {
      // A failed item leaves no file behind: the engine removes what it wrote.
      g_rm.engine->CancelEncoding();
    } else {
      final_events();
      finished = g_rm.engine->DoneEncoding() == PNR_OK;
    }
  }
  // The sink is detached while both objects are still held, and only then are they released.
  if (g_rm.preview) {
    if (g_rm.sink) {
      g_rm.preview->RemoveSink(g_rm.sink);
      rm_release(g_rm.sink);
    }
    rm_release(g_rm.preview);
  }
  rm_release(g_rm.audio_pin);
  rm_release(g_rm.video_pin);
  rm_release(g_rm.event_pin);
  rm_release(g_rm.image_map_pin);
  rm_release(g_rm.audio_sample);
  rm_release(g_rm.video_sample);
  rm_release(g_rm.event_sample);
  rm_release(g_rm.image_map_sample);
  rm_release(g_rm.audience);
  rm_release(g_rm.audiences);
  rm_release(g_rm.target);
  rm_release(g_rm.clip);
  rm_release(g_rm.status);
  rm_release(g_rm.registry);
  // Checked after the releases, so those run even when the engine is not installed.
  if (!g_rm.installed) return -1;
  trace_scope trace("comp_RM_close");
  comp_RM_audio_close();
  comp_RM_video_close();
  if (!finished) {
    // Cancelled, or the engine could not finish: no final name, no reference files.
    if (error == 0) {
      // No error was set before, so the failure is recorded here; the function itself returns 0,
      // and process_set_error carries the news.
      process_set_error(-1);
      const std::string why = g_rm.engine ? g_rm.engine->GetLastErrorText() : std::string();
      report_error(-1, why.empty() ? "The RealMedia file could not be finished." : why.c_str());
      FSpDelete(&g_media.out_spec);
    }
    return 0;
  }
  // Renamed first: the metafile quotes the leaf of g_media.out_spec, and a failed rename leaves no
  // page or metafile behind.
  if (OSErr err = media_cl_rename()) return err;
  comp_RM_write_html_link();
  comp_RM_write_metafile();
  return 0;
}

OSErr comp_RM_write_html_link() {
  if (!setting_enabled(1, 20)) return 0;
  if (S().link_text().empty()) S().set_link_text("Click to view movie");
  // The link names the metafile beside the page, so the pair can move together.
  const std::string ram = fspath_leaf(media_out_composed_path(kOutRam));
  char line[1024];
  std::snprintf(line, sizeof line, "<A HREF=\"%s\">%s</A>\r", qt_media_html_escape(multi_movie_url_escape(ram)).c_str(),
                qt_media_html_escape(S().link_text()).c_str());
  const OSErr err = webtext_write_file(media_out_composed_path(kOutWebPage), line, FOUR_CC("ttxt"), FOUR_CC("TEXT"));
  // Only an error already shown to the user is passed on; other write errors count as done.
  return err == kErrAlreadyReported ? err : 0;
}

OSErr comp_RM_write_metafile() {
  if (!setting_enabled(1, 15) || S().stream_base_url().empty()) return 0;
  // One line with the file's full address; as nothing is put in between, the base URL must end in
  // its own slash.
  const std::string text = S().stream_base_url() + multi_movie_url_escape(output_leaf()) + "\r\n";
  return webtext_write_file(media_out_composed_path(kOutRam), text, FOUR_CC("ttxt"), FOUR_CC("TEXT"));
}
