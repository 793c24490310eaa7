// The reference files written beside an output (HTML links, metafiles, ASX
// references): the file written whole.
#pragma once

#include <string>

#include "platform/toolbox/mactypes.h"

// Replaces the file at `path` with `text` (no terminating zero), creator and type
// as given. Failures are reported with the reference-file texts (create, open,
// write): -999 after the report; a failed close answers its code.
OSErr webtext_write_file(const std::string& path, const std::string& text, OSType creator, OSType type);
