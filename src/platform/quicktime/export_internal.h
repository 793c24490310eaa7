// Inside the platform: the state of an open movie export component and the writer
// that the components share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/quicktime/export.h"

struct export_instance;
// The state of a new instance of the export component `cd`; null when it is not one
// of ours.
std::shared_ptr<export_instance> export_instance_make(const ComponentDescription& cd);
export_instance* component_exporter(ComponentInstance ci);

// What a component writes, for the writer below.
struct export_video_format {
  int width = 0, height = 0;
  int fps_num = 0, fps_den = 1;
  const char* encoder = nullptr;  // the codec library's encoder name
  int pix_fmt = -1;               // AVPixelFormat
  int64_t bit_rate = 0, max_rate = 0;
  int gop = 0, max_b_frames = 0;
  int sar_num = 0, sar_den = 1;
  int compression_level = -1;
};
struct export_audio_format {
  int rate = 0, channels = 0;
  const char* encoder = nullptr;
  // A compressor of the platform's own instead of an encoder ('QDMC' into an
  // AIFF-C file, at bit_rate); 0: none.
  uint32_t own_codec = 0;
  int sample_fmt = -1;  // AVSampleFormat
  int64_t bit_rate = 0;
  int compression_level = -1;
};

// One output file. It is written under a hidden name beside `path` and takes its
// name only at finish(), so a stopped or failed export leaves nothing under it.
class export_writer {
 public:
  export_writer();
  ~export_writer();
  // `muxer` null: the single encoded picture is the file (still images).
  OSErr open(const std::string& path, const char* muxer, const export_video_format* video,
             const export_audio_format* audio);
  // One frame of 32-bit ARGB (or 16-bit x555 big-endian) pixels, any size.
  OSErr video(const uint8_t* pixels, int width, int height, int row_bytes, int depth);
  // Interleaved 16-bit samples in native order at their own rate and channels.
  OSErr audio(const int16_t* samples, int frames, int channels, int rate);
  OSErr finish();
  void abort();
  bool has_video() const;
  bool has_audio() const;

 private:
  struct impl;
  std::unique_ptr<impl> p_;
};
