// Rebuilds an AVI file from QuickTime movies: the stored video samples are copied
// at a fixed frame duration, and the sound is cut into chunks placed ahead of the
// video by a preload time, optionally compressed to IMA ADPCM and grouped into
// interleaved records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backends/avi/avi_avc.h"
#include "backends/avi/avi_output.h"
#include "backends/avi/converter.h"

struct MovieRecord;
using Movie = MovieRecord*;

struct avi_convert_options {
  uint8_t interleave = 0;            // one 'rec ' record per step; file marked interleaved
  float preload_seconds = -1.0f;     // sound ahead of video; negative means 0.75
  float audio_chunk_seconds = -1.0f; // 0 or less: one video frame
  float fixed_frame_rate = -1.0f;    // 0 or less: taken from the video samples
  uint8_t ima4 = 0;                  // compress 16-bit sound to IMA ADPCM
};

// Progress of the running conversion (total, done, redraw); the engine installs it.
using avi_convert_progress_proc = void (*)(int32_t total, int32_t done, uint8_t redraw);
void avi_convert_set_progress_proc(avi_convert_progress_proc proc);

class avi_convert {
 public:
  avi_convert();
  virtual ~avi_convert();
  avi_convert(const avi_convert&) = delete;
  avi_convert& operator=(const avi_convert&) = delete;

  // Sources the object opens and disposes itself; either may be null.
  virtual void convert_files(const FSSpec* sound, const FSSpec* video, const FSSpec* output,
                             const avi_convert_options& options);
  // Open movies that the caller keeps; either may be null.
  virtual void convert_movies(Movie sound, Movie video, const FSSpec* output,
                              const avi_convert_options& options);

  virtual void open_sources();
  virtual void setup_main_header();
  virtual void setup_video_stream();
  virtual void setup_audio_stream();
  virtual void compute_frame_timing();
  virtual void write_movie();
  virtual void convert_audio_chunk();
  virtual void convert_video_frame();
  virtual void finish_audio();
  virtual void clean_up();

  // True once the output file was begun (replaced or created).
  bool output_started() const { return output_started_; }
  int32_t frame_duration() const { return frame_duration_; }
  int32_t time_scale() const { return time_scale_; }
  const avi_main_info& main_info() const { return main_info_; }

 private:
  void run(const avi_convert_options& options);
  int32_t sound_in_video_time(int32_t sound_time) const;
  void read_decoded_sound(int32_t start, int32_t end, std::vector<uint8_t>* data);

  const FSSpec* video_spec_ = nullptr;
  Movie video_movie_ = nullptr;
  int32_t video_duration_ = 0;
  int32_t video_time_ = 0;
  int32_t video_step_ = 0;
  avi_stream_info video_info_;
  avi_bitmap_header video_format_;
  int32_t video_rate_ = 0;
  int16_t video_track_index_ = 0;
  int16_t video_rect_[4] = {0, 0, 0, 0};  // top, left, bottom, right
  int32_t video_stream_ = -1;
  // H.264 stored with unit lengths is written as a byte stream.
  bool avc_ = false;
  avi_avc_config avc_config_;
  int32_t video_shift_ = 0;  // media units taken off each video sample's media time

  const FSSpec* sound_spec_ = nullptr;
  Movie sound_movie_ = nullptr;
  int32_t sound_duration_ = 0;
  int32_t sound_time_ = 0;
  int32_t sound_step_ = 0;
  int32_t sound_scale_ = 0;  // time scale of the sound movie, in which sound is measured
  avi_stream_info sound_info_;
  avi_wave_format sound_format_;
  int32_t sound_rate_ = 0;
  int16_t sound_track_index_ = 0;
  uint16_t sound_unit_ = 2;  // chunks hold whole sample frames of an even byte count
  // Compressed sound is decoded to 16-bit PCM, which is what the stream says it holds.
  bool sound_decoded_ = false;
  int32_t sound_media_start_ = 0;  // media time (sample frames) of the track's start
  float preload_ = -1.0f;
  int32_t sound_offset_ = 0;
  std::vector<uint8_t> carry_;
  int32_t sound_stream_ = -1;

  bool owns_movies_ = false;
  bool output_started_ = false;
  std::unique_ptr<msima_converter> ima_converter_;
  std::unique_ptr<avi_output> writer_;
  avi_main_info main_info_;
  int32_t time_scale_ = 0;
  int32_t frame_duration_ = 0;
  FSSpec output_spec_{};
  bool have_output_ = false;
  avi_convert_options options_;
};

// Converts with the options of the setting's conversion option (0: chunks of one
// frame; 1: interleaved records; 2: half-second chunks; 3: one-second chunks; any
// other value as 1). Answers 0, or the code of the error that ended it, its text in
// `message` when given; the partial output file of a failed conversion is removed,
// the sources are left as they are.
int16_t avi_convert_movies(Movie sound, Movie video, const FSSpec* output, int16_t option,
                           uint8_t ima4, std::string* message = nullptr);

// The options that a conversion option stands for.
avi_convert_options avi_convert_options_for(int16_t option, uint8_t ima4);
