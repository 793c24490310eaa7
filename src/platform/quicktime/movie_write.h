// The atom writer: serialises the movie model as a 'moov' atom.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/quicktime/movies.h"

// The whole 'moov' atom of a movie. Data references to `target_path` (the file
// the atom will live in) are written as self-references; others name their file.
// With `compress` the atom holds a zlib 'cmov'.
OSErr atoms_build_moov(Movie m, const std::string& target_path, bool compress,
                       std::vector<uint8_t>* out);
