// H.264 pictures as a QuickTime or MP4 movie stores them (each NAL unit behind a
// 1 to 4 byte length, the parameter sets in the description's 'avcC') rewritten as
// the byte stream an AVI file carries: a start code before each unit and the
// parameter sets in front of every key frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct avi_avc_config {
  int length_size = 4;               // bytes of each unit's length in the samples
  std::vector<uint8_t> parameter_sets;  // sequence and picture sets, with start codes
};

// Reads an 'avcC' payload; false when it is not one or a set runs past its end.
bool avi_avc_parse_config(const uint8_t* p, size_t n, avi_avc_config* out);

// Rewrites one stored sample into `out`; a key frame that holds no sequence set of
// its own gets the description's sets first. False when a unit's length runs past
// the sample (the sample is not what the description says).
bool avi_avc_to_byte_stream(const avi_avc_config& config, const uint8_t* p, size_t n, bool key,
                            std::vector<uint8_t>* out);
