// The media layer's shared records: the time bases of input and output (g_time)
// and what is known about the current job's source and output files (g_media).
// The media layer fills them; naming, time accounting and the resume information
// read and write the fields below.
#pragma once

#include <cstdint>

#include "platform/toolbox/mactypes.h"

// One time base: input or output.
struct time_base {
  SInt32 timescale;
  SInt32 start;
  SInt32 duration;
  SInt32 curr_time;
  SInt32 frame_duration;
};

// 16 signed 32-bit values; stored whole in the resume snapshot, so its file form
// (time_record_pack) is fixed: in at 0x00, out at 0x14, movie_in at 0x28,
// movie_out at 0x30, the two video media times at 0x38 and 0x3c.
struct time_record {
  time_base in;
  time_base out;
  SInt32 movie_in_timescale;
  SInt32 movie_in_duration;
  SInt32 movie_out_timescale;
  SInt32 movie_out_duration;
  SInt32 video_media_time;
  SInt32 run_video_media_time;
};
constexpr size_t kTimeRecordSize = 64;
void time_record_pack(const time_record& t, uint8_t* out);
void time_record_unpack(const uint8_t* in, time_record* t);

extern time_record g_time;

// The source and output of the current job.
struct media_record {
  SInt16 in_kind;    // 0 none, 1 a movie, 2 a still image
  SInt16 in_origin;  // 2 when the source came through the Premiere hand-over
  FSSpec in_spec;
  FSSpec out_spec;
  Str255 out_name;   // the base output name: a name or a full path
};

extern media_record g_media;
