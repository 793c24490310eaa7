// Inverse telecine: each output frame is put together from the fields of two
// consecutive source frames that belong to the same film frame, judged by how well
// their rows fit. It sits on the reading side: the media layer's reader of a source
// frame calls it_read_frame in place of reading the frame itself.
#pragma once

#include <cstdint>

#include "platform/quickdraw/quickdraw.h"
#include "platform/toolbox/mactypes.h"

// What the reader needs of the media layer, which fills it in as it opens the
// source.
struct it_source {
  uint32_t frame_rate;      // dec4; it_create replaces a rate it does not know by 30
  uint32_t frame_duration;  // in source time units; written by it_create
  // Reads the source frame at `time` into `frame` and stores its duration (0 at
  // the end of the source).
  OSErr (*read_1frame)(GWorldPtr frame, uint32_t time, uint32_t* duration);
  // The Source window's current time and its time scale; 0 when empty.
  uint32_t (*window_time)(uint32_t* timescale);
  // Where the source frame holding `time` ends (0: unknown, the frame duration
  // above is used). Frame starts rounded into the movie's time scale are not a
  // whole number of frame durations apart.
  uint32_t (*frame_end)(uint32_t time);
  // The rate and duration it_create settled on, for the source's record (and the
  // Source window, which shows them); may be null.
  void (*rate_taken)(uint32_t frame_rate, uint32_t frame_duration);
};
extern it_source g_it_source;

struct itelecine_state {
  uint32_t in_time;  // of the current source frame
  uint8_t odd_used;  // the current frame's odd rows went into an output frame
  uint8_t even_used;
  GWorldPtr cur_frame;
  GWorldPtr next_frame;
  uint8_t loaded;  // the two frames hold source frames for in_time
  uint32_t last_duration;
  // The pass the frames were read for; a new pass starts reading again at 0.
  int16_t pass_kind;
  int16_t pass_index;
};
extern itelecine_state g_itelecine;

constexpr int16_t kItNoMatch = 7002;
constexpr int16_t kItFieldUsed = 7003;
constexpr int16_t kItNoFrame = 7004;
constexpr int32_t kItWindowTime = -9001;

int16_t it_create();
int16_t it_dispose();
void it_reset();
int16_t it_read_frame(GWorldPtr destination, int32_t time);
int16_t it_read_1_frame(GWorldPtr destination, uint32_t time, bool last_chance);
int32_t it_field_score(GWorldPtr x, GWorldPtr y);
int32_t it_pixel_distance(const uint8_t* a, const uint8_t* b);
int16_t itelecine_mix_frames(GWorldPtr even_source, GWorldPtr odd_source, GWorldPtr destination);
