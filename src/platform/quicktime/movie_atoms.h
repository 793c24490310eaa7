// The bounded atom reader of QuickTime and MP4 movies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/quicktime/movies.h"

// Largest 'moov' (compressed or not) the reader accepts.
constexpr size_t k_atoms_max_moov = 64u << 20;

// Finds the top-level 'moov' atom in a file's data fork and copies it whole
// (header included). noMovieFound when there is none; badPublicMovieAtom when the
// top-level atoms are malformed before it.
OSErr atoms_find_moov(const std::string& path, std::vector<uint8_t>* moov);

// True when the file's first bytes look like a QuickTime or MP4 atom file.
bool atoms_looks_like_movie_file(const std::string& path);

// Builds a movie from a whole 'moov' atom. `self_path` is the file that holds the
// movie's own sample data (self-contained data references point at it).
OSErr atoms_parse_movie(const uint8_t* moov, size_t size, const std::string& self_path,
                        Movie* out);
