// The movie import component over libavformat: any container the atom reader
// does not read (AVI, MPEG, DV, WAV, AIFF, MP3, stills...) becomes a movie whose
// sample tables are complete at open time.
#pragma once

#include <string>

#include "platform/quicktime/movies.h"

// Reads every packet (without decoding) into sample tables. Samples that lie
// whole in the file are referenced there; the others are copied into a temporary
// data file that lives as long as the movie.
OSErr import_movie_from_file(const std::string& path, Movie* out);

// True when libavformat recognises the file.
bool import_can_open(const std::string& path);

// True when the file is a still image (JPEG, PNG, GIF, BMP, TIFF...), not a movie.
bool import_is_still_image(const std::string& path);
