// Inverse telecine.
#include "processing/video/itelecine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "processing/video/gworld.h"
#include "processing/video/vid_size.h"
#include "processing/video/video.h"
#include "processing/video/video_deinterlace.h"
#include "settings/setting_record.h"
#include "shell/report.h"
#include "shell/trace.h"
#include "shell/util/dec4.h"

// Rebuilds film frames from interlaced source frames. it_create allocates two frame buffers and
// settles the rate; after it, it_read_frame serves one output frame per call, trying
// it_read_1_frame on successive pairs of source frames until one fits or the output frame's time
// is used up, then falling back to deinterlacing. The position, the two frames and the notes on
// used fields stay in g_itelecine from call to call.
it_source g_it_source;
itelecine_state g_itelecine;

namespace {

constexpr uint32_t kKnownRates[] = {239700, 239760, 240000, 250000, 299700, 300000};

void forget_frames() {
  g_itelecine.in_time = 0;
  g_itelecine.odd_used = g_itelecine.even_used = 0;
  g_itelecine.loaded = 0;
}

// Reads into `frame`; -999 after reporting a failure, 7004 at the end of the source.
int16_t read(GWorldPtr frame, uint32_t time, const char* failure, bool end_counts) {
  uint32_t duration = 0;
  OSErr err = g_it_source.read_1frame ? g_it_source.read_1frame(frame, time, &duration) : -1;
  if (err != noErr) {
    report_error(err, failure);
    return kErrAlreadyReported;
  }
  g_itelecine.last_duration = duration;
  return end_counts && duration == 0 ? kItNoFrame : 0;
}

}  // namespace

int16_t it_create() {
  forget_frames();
  g_itelecine.last_duration = 0;
  g_itelecine.pass_kind = g_vid_job.pass_kind;
  g_itelecine.pass_index = g_vid_job.pass_index;
  // Buffers of an earlier create go before their pointers are overwritten below.
  it_dispose();
  Rect src;
  vid_get_src_rect(&src);
  int16_t status = gworld_create(&g_itelecine.cur_frame, &src, 32, nullptr);
  if (status == 0) status = gworld_create(&g_itelecine.next_frame, &src, 32, nullptr);
  if (status != 0) {
    it_dispose();
    return status;
  }
  uint32_t rate = g_it_source.frame_rate;
  if (std::find(std::begin(kKnownRates), std::end(kKnownRates), rate) == std::end(kKnownRates))
    g_it_source.frame_rate = rate = 300000;
  // A time scale smaller than the frame rate would round the duration to 0, and a
  // reader that never moves on never catches up.
  float fps = dec4_to_float(dec4(rate));
  // Rounded to nearest: a scale of 600 at 29.97 gives 20; a scale of 10 at 30 gives 0, raised to
  // 1.
  g_it_source.frame_duration =
      std::max<uint32_t>(1, uint32_t(float(g_vid_job.movie_in_timescale) / fps + 0.5f));
  if (g_it_source.rate_taken) g_it_source.rate_taken(g_it_source.frame_rate, g_it_source.frame_duration);
  return 0;
}

int16_t it_dispose() {
  gworld_dispose(&g_itelecine.cur_frame);
  gworld_dispose(&g_itelecine.next_frame);
  return 0;
}

// Notes the current pass too, or it_read_frame would see a change of pass and reset on every call.
void it_reset() {
  forget_frames();
  g_itelecine.last_duration = 0;
  g_itelecine.pass_kind = g_vid_job.pass_kind;
  g_itelecine.pass_index = g_vid_job.pass_index;
}

int16_t it_read_frame(GWorldPtr destination, int32_t time) {
  float out_rate = dec4_to_float(g_proc_setting.video_frame_rate());
  if (out_rate <= 0.0f) return -1;
  trace_scope scope("it_read_frame");
  trace_printf("it_read_frame: time %d\r", int(time));
  // Every pass reads the source from its start: an earlier palette or analysis
  // pass must not leave the next one at the end of the source.
  if (g_vid_job.pass_kind != g_itelecine.pass_kind ||
      g_vid_job.pass_index != g_itelecine.pass_index)
    it_reset();
  if (time == kItWindowTime) {
    uint32_t scale = 0;
    time = g_it_source.window_time ? int32_t(g_it_source.window_time(&scale)) : 0;
    if (scale) g_vid_job.in_timescale = scale;
  }
  uint32_t t = uint32_t(std::max<int32_t>(time, 0));
  // The output frame's span in source time: 600 at 23.976 gives 25.
  uint32_t length = std::max<uint32_t>(1, uint32_t(float(g_vid_job.movie_in_timescale) / out_rate));
  uint32_t frame = std::max<uint32_t>(1, g_it_source.frame_duration);
  itelecine_state& it = g_itelecine;
  // Moves on until the source frame at in_time ends after `t`. Each step gains at least 1, and the
  // 64-bit sum cannot wrap and so keep the loop from ending.
  for (;;) {
    const uint32_t end = g_it_source.frame_end ? g_it_source.frame_end(it.in_time) : 0;
    const uint64_t next = end > it.in_time ? uint64_t(end) : uint64_t(it.in_time) + frame;
    if (next > t) break;
    trace_msg("--- skipping a frame (input falling too far behind)\r");
    it.in_time = uint32_t(next);
    it.odd_used = it.even_used = it.loaded = 0;
  }
  uint64_t end = uint64_t(t) + length;
  int16_t status = 0;
  while (it.in_time < end && status != kItNoFrame) {
    // The last argument says that, going by the last duration read, no further source frame starts
    // inside the span. With t 100, length 25 and durations of 20, the try at 100 is not the last
    // (120 < 125), the one at 120 is.
    status = it_read_1_frame(destination, t, uint64_t(it.in_time) + it.last_duration >= end);
    if (status == 0) return 0;
    if (status != kItNoMatch && status != kItFieldUsed && status != kItNoFrame) return status;
    it.odd_used = it.even_used = 0;
    trace_msg("--- can't find match\r");
  }
  if (g_proc_setting.itelecine_option() == 2)
    video_filter_deinterlace_remove(it.cur_frame, destination, true);
  else
    video_filter_deinterlace_blend(it.cur_frame, destination);
  it.odd_used = it.even_used = 0;
  return 0;
}

int16_t it_read_1_frame(GWorldPtr destination, uint32_t time, bool last_chance) {
  trace_scope scope("it_read_1_frame");
  itelecine_state& it = g_itelecine;
  trace_printf("INTELECINE_READ_ONE_FRAME: time=%d (%d offset, g_itelecine.in_time=%d)\r",
               int(time), int(time) - int(it.in_time), int(it.in_time));
  const char* next_failure = "Unable to read next frame of source (for Inverse Telecine)";
  int16_t status;
  // The current frame's own duration moves in_time on: with durations that differ
  // from frame to frame the next frame's would drift off the frame starts.
  uint32_t current = it.last_duration;
  if (it.loaded) {
    // The next frame becomes current without being read again. last_duration still holds its
    // duration, which puts the new next frame at in_time + last_duration.
    std::swap(it.cur_frame, it.next_frame);
    status = read(it.next_frame, it.in_time + it.last_duration, next_failure, true);
    if (status == kItNoFrame) {
      // At the end the last frame stays current however often it is asked for;
      // a later exchange must not bring back the one before it.
      video_copybits_same_rect(it.cur_frame, it.next_frame);
    }
    if (status != 0) return status;
  } else {
    status = read(it.cur_frame, it.in_time,
                  "Unable to read current frame of source (for Inverse Telecine)", true);
    if (status != 0) return status;
    // Taken before the next read replaces last_duration.
    current = it.last_duration;
    status = read(it.next_frame, it.in_time + it.last_duration, next_failure, false);
    if (status != 0) return status;
  }
  it.loaded = 1;

  // A lower score is a better fit, and the first argument gives the even rows: s1 tests the
  // current frame alone, s2 next even with current odd, s3 current even with next odd.
  int32_t s1 = it_field_score(it.cur_frame, it.cur_frame);
  int32_t s2 = it_field_score(it.next_frame, it.cur_frame);
  int32_t s3 = it_field_score(it.cur_frame, it.next_frame);
  trace_printf("1o1e=%8d, 1e2o=%8d, 1o2e=%8d\r", int(s1), int(s2), int(s3));
  if (s1 > 0 && s2 > 0 && s3 > 0) {
    auto close = [](int32_t a, int32_t b, int32_t c) {
      return (a < 0.3 * b || a < 0.3 * c) && a < b && a < c;
    };
    // Of three positive scores, one below both others and under 30% of at least one wins by
    // becoming -1: 20, 100, 50 picks s1, as 20 < 30. With 40, 100, 50 there is no match.
    if (close(s1, s3, s2))
      s1 = -1;
    else if (close(s3, s1, s2))
      s3 = -1;
    else if (close(s2, s1, s3))
      s2 = -1;
  }
  if (s1 > 0 && s2 > 0 && s3 > 0) {
    it.odd_used = it.even_used = 0;
    trace_msg("--- no good matches\r");
    status = kItNoMatch;
  } else if (s1 < s3 && s1 < s2) {
    // A whole frame with a field already used would repeat it, so it is refused unless this is the
    // last try.
    if ((it.odd_used || it.even_used) && !last_chance) {
      status = kItFieldUsed;
    } else {
      video_copybits_same_rect(it.cur_frame, destination);
      status = 0;
    }
    it.odd_used = it.even_used = 0;
  } else if (s3 < s2) {
    status = it.even_used && !last_chance
                 ? kItFieldUsed
                 : itelecine_mix_frames(it.cur_frame, it.next_frame, destination);
    it.even_used = 0;
    // The next frame's odd rows are now used, and that frame is current in the next call.
    it.odd_used = 1;
  } else {
    status = it.odd_used && !last_chance
                 ? kItFieldUsed
                 : itelecine_mix_frames(it.next_frame, it.cur_frame, destination);
    it.even_used = 1;
    it.odd_used = 0;
  }
  // Advances after a refusal or mismatch too, so the caller's retry meets the next pair.
  it.in_time += current;
  return status;
}

// Euclidean distance over red, green and blue, rounded down; differences of 3, 4 and 0 give 5.
// Byte 0 is left out.
int32_t it_pixel_distance(const uint8_t* a, const uint8_t* b) {
  int dr = a[1] - b[1], dg = a[2] - b[2], db = a[3] - b[3];
  return int32_t(std::sqrt(double(dr * dr + dg * dg + db * db)));
}

// Adds the distances to the rows just above and below, taken from `y`, and subtracts those to the
// rows two away in `x`. Fields that belong together give a low sum, combing a high one.
int32_t it_field_score(GWorldPtr x, GWorldPtr y) {
  vf_frame fx, fy;
  if (!vf_open(x, &fx) || !vf_open(y, &fy, x)) return 0;
  int w = std::min(fx.width, fy.width), h = std::min(fx.height, fy.height);
  uint32_t sum = 0;  // wraps as the signed 32-bit sum would, without overflow
  // Steps of 6 from row 6 keep `r` even and its neighbours inside the frame; a height of 12 or
  // less samples nothing and scores 0.
  for (int r = 6; r < h - 6; r += 6)
    for (int c = 0; c < w - 5; c += 5) {
      const uint8_t* p = fx.px(c, r);
      sum += uint32_t(it_pixel_distance(p, fy.px(c, r + 1)) + it_pixel_distance(p, fy.px(c, r - 1)) -
                      it_pixel_distance(p, fx.px(c, r + 2)) - it_pixel_distance(p, fx.px(c, r - 2)));
    }
  return int32_t(sum);
}

int16_t itelecine_mix_frames(GWorldPtr even_source, GWorldPtr odd_source, GWorldPtr destination) {
  vf_frame e, o, d;
  if (!vf_open(odd_source, &o) || !vf_open(even_source, &e, odd_source) ||
      !vf_open(destination, &d, odd_source))
    return -1;
  int w = std::min({o.width, e.width, d.width}), h = std::min({o.height, e.height, d.height});
  for (int r = 0; r < h; ++r)
    std::memcpy(d.row(r), (r % 2 ? o : e).row(r), size_t(w) * 4);
  return 0;
}
