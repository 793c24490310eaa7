// ffprobe and ffmpeg as independent readers of the files the writer makes.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_env.h"

using probe_stream = std::map<std::string, std::string>;

// One map of ffprobe's fields per stream, in stream order.
inline std::vector<probe_stream> probe_streams(const std::string& path) {
  std::string out;
  test_env::run("ffprobe -v error -count_packets -show_entries "
                "stream=codec_type,codec_name,codec_tag_string,sample_rate,channels,block_align,"
                "bits_per_coded_sample,nb_frames,nb_read_packets,duration,width,height,r_frame_rate "
                "-of compact=p=0 " + test_env::shell_quote(path) + " 2>/dev/null",
                &out);
  std::vector<probe_stream> streams;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    probe_stream s;
    std::istringstream fields(line);
    std::string kv;
    while (std::getline(fields, kv, '|')) {
      size_t eq = kv.find('=');
      if (eq != std::string::npos) s[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    if (!s.empty()) streams.push_back(s);
  }
  return streams;
}

// What ffmpeg says while decoding every stream of the file ("" when nothing).
inline std::string decode_errors(const std::string& path) {
  std::string out;
  test_env::run("ffmpeg -nostdin -v error -i " + test_env::shell_quote(path) +
                    " -map 0 -f null - 2>&1",
                &out);
  return out;
}

// The file's first sound stream decoded to raw samples in `format` (s16le, u8).
inline std::string decode_sound(const std::string& path, const std::string& format) {
  std::string out;
  test_env::run("ffmpeg -nostdin -v error -i " + test_env::shell_quote(path) +
                    " -map 0:a:0 -f " + format + " - 2>/dev/null",
                &out);
  return out;
}

// The file's video decoded to raw frames of `pix_fmt` (argb, rgb24).
inline std::string decode_video(const std::string& path, const std::string& pix_fmt) {
  std::string out;
  test_env::run("ffmpeg -nostdin -v error -i " + test_env::shell_quote(path) +
                    " -map 0:v:0 -f rawvideo -pix_fmt " + pix_fmt + " - 2>/dev/null",
                &out);
  return out;
}
