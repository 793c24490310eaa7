// The resource compiler: text sources (resources/*.r) to a resource fork.
//
// The source format is described in resources/README.md. Parsing yields a list of
// resources with their bytes already in the order each type is read in; writing
// goes through the Resource Manager.
#pragma once

#include <string>
#include <vector>

#include "platform/toolbox/mactypes.h"

struct rescomp_resource {
  ResType type = 0;
  SInt16 id = 0;
  std::string name;   // Mac Roman bytes, at most 255
  SInt16 attrs = 0;   // resource attributes (resPurgeable, resPreload, ...)
  std::vector<uint8_t> data;
  std::string where;  // "file:line" of its header, for messages
};

// One message per problem, "file:line: text".
using rescomp_errors = std::vector<std::string>;

// Parses one source. `folder` is where `file` lies (paths in the source are relative
// to it). Resources are appended to `out`; false when any error was found.
bool rescomp_parse(const std::string& text, const std::string& file, const std::string& folder,
                   std::vector<rescomp_resource>* out, rescomp_errors* errors);

// Refuses a type and id, or a type and name, given twice; false when any was.
bool rescomp_check_unique(const std::vector<rescomp_resource>& all, rescomp_errors* errors);

// Writes the resources as the fork file `fork_path` (for example ".../brixel.#res").
// The fork is built beside it under a temporary name and moved into place whole,
// so a failed run leaves any earlier file as it was.
bool rescomp_write(const std::string& fork_path, const std::vector<rescomp_resource>& all,
                   std::string* error);

// 'PICT' bytes (big-endian, version 2) of a PNG file.
bool rescomp_pict_from_png(const std::string& path, std::vector<uint8_t>* pict,
                           std::string* error);

// A movie file's bytes: one frame of the PNG file lasting `seconds` (1 to 3600).
bool rescomp_movie_from_png(const std::string& path, uint32_t seconds, std::vector<uint8_t>* movie,
                            std::string* error);
