// Paths behind file specifications. An FSSpec's name holds the absolute native path;
// these helpers are the one place that turns it into a path and back and that names
// a file's resource-fork companion.
#pragma once

#include <string>

#include "platform/toolbox/mactypes.h"

// The path an FSSpec names (its length-prefixed name as bytes).
std::string fspath_of(const FSSpec& spec);

// Stores `path` as the FSSpec's name; false (FSSpec unchanged) when it is longer than
// 255 bytes.
bool fspath_set(FSSpec* spec, const std::string& path);

// "<path>.#res": where a file's resource fork lives.
std::string fspath_companion(const std::string& path);

// True for a companion's name ("#res" matched without regard to case).
bool fspath_is_companion(const std::string& path);

// What follows the last '/', and what comes before it ("" when there is none).
std::string fspath_leaf(const std::string& path);
std::string fspath_folder(const std::string& path);
