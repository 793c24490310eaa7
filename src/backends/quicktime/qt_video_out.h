// The output video track: compressed frames are added one frame late, so that a
// frame that brought no data lengthens the one before it; the held first and last
// frames are set when the track closes.
#pragma once

#include "platform/quicktime/movies.h"
#include "platform/toolbox/mactypes.h"

// The frame the compressor has just made, and the frame held back. How much media
// the runs have written lives in the resume snapshot (prev_video_time: media
// written before the last resume; run_video_time: media of this run) and in
// g_time (video_media_time: added since the video started, inserted at the close;
// run_video_media_time: this run's total).
struct qt_vout_record {
  Handle frame_data;
  int32_t frame_size;  // 0: the compressor produced nothing for this frame
  ImageDescriptionHandle image_desc;
  int32_t similarity;  // 0 for a key frame
  int32_t data_rate;   // bytes per second; 0 none

  TimeValue pending_sample_time;
  Handle pending_data;
  TimeValue pending_duration;  // video media units
  int32_t pending_size;
  int16_t pending_flags;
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
// A reopened (resumed) output: its video media edited again, 0 without video media;
// or, when the job's video is not processed, its video track and media forgotten.
OSErr qt_video_out_resume_edits();
void qt_video_out_forget();
OSErr qt_video_out_close();
// The setting's palette (when it has one) becomes the output movie's colour table.
OSErr qt_video_out_set_ctable();
