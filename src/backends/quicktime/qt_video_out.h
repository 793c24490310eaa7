// The output video track: compressed frames are added one frame late, so that a
// frame that brought no data lengthens the one before it; the held first and last
// frames are set when the track closes.
#pragma once

#include "platform/quicktime/movies.h"
#include "platform/toolbox/mactypes.h"

// The frame the compressor has just made, and the frame held back.
struct qt_vout_record {
  Handle frame_data;
  int32_t frame_size;  // 0: the compressor produced nothing for this frame
  ImageDescriptionHandle image_desc;
  int32_t similarity;  // 0 for a key frame
  bool last_frame;     // the engine's last frame of the pass
  int32_t data_rate;   // bytes per second; 0 none

  TimeValue pending_sample_time;
  Handle pending_data;
  TimeValue pending_duration;  // video media units
  int32_t pending_size;
  int16_t pending_flags;

  // Media of the video track: where this run's samples start and how much the
  // run has added (video media units).
  TimeValue media_start;
  TimeValue media_written;
  TimeValue video_written;
  TimeValue video_total;
  TimeValue resume_out_time;  // output time of the last key frame (media units)
  TimeValue hold_first;       // the first frame's hold (movie units), for the sound offset
};
extern qt_vout_record g_qt_vout;

// The video media's time scale (2997, 23976 or 600).
TimeScale qt_video_out_media_scale();
// Media units to movie units of the output movie.
TimeValue qt_video_out_to_movie(int64_t media_time);

OSErr qt_video_out_create();
OSErr qt_video_out_write_frame();
OSErr qt_video_out_flush();
OSErr qt_video_out_remove_tail();
OSErr qt_video_out_close();
