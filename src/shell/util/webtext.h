// Text of the reference files written beside an output (HTML links, metafiles,
// ASX references): names and user text escaped for the place they go, and the
// file written whole.
#pragma once

#include <string>

#include "platform/toolbox/mactypes.h"

// `text` as HTML character data or a quoted attribute value: & < > " ' escaped.
std::string webtext_html(const std::string& text);
// `text` as one segment of a URL path: every byte but letters, digits and - . _ ~
// percent-encoded, so a name cannot add a query, a fragment or another folder.
std::string webtext_url_segment(const std::string& text);

// Replaces the file at `path` with `text` (no terminating zero), creator and type
// as given. Failures are reported with the reference-file texts (create, open,
// write): -999 after the report; a failed close answers its code.
OSErr webtext_write_file(const std::string& path, const std::string& text, OSType creator, OSType type);
