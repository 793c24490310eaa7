// Writes a movie of one track, filled by the caller, as a flattened file that
// ffprobe and ffmpeg can read.
#pragma once

#include <functional>
#include <string>

#include "platform/quicktime/movies.h"

void write_one_track_movie(const std::string& path, OSType media_type, TimeScale scale, Fixed width, Fixed height,
                           int16_t volume, const std::function<void(Media)>& add_samples);
