// Still image input: a source that a graphics importer recognises is drawn once
// into a 32-bit buffer, and every source frame is a scaled copy of that buffer.
#pragma once

#include <string>
#include <vector>

#include "engine/media.h"
#include "platform/quickdraw/quickdraw.h"

struct still_in_state {
  void* importer;
  Rect bounds;
  GWorldPtr image;
  Handle description;       // the importer's ImageDescription; 0 when it gave none
  Handle ctable;            // the image's colour table; 0 when it has none
  const char* importer_name;  // "" when unknown
};
extern still_in_state g_still_in;

void still_init();
// -999 after a report when the source holds no picture.
OSErr still_preflight();
// 0; -2003 (unreported) when no importer handles the file; -999 after a report.
OSErr still_in_open(const FSSpec* file);
// The crop rectangle of the image onto the whole active rectangle of `frame`.
OSErr still_copybits_scaled(GWorldPtr frame);
OSErr still_in_dispose();
// The information panel's lines: the importer, the size, the compression, and the
// quality with the depth.
std::vector<std::string> still_in_info_lines();
// The Source window's update for a still: the image in the window's image
// rectangle, the information panel under it, and the colour table's swatches.
void still_in_draw(CGrafPtr port);
// The still's colour table: the colours of an image that uses 256 or fewer, in
// order of first appearance; -1 when it uses more (it has no table).
OSErr still_get_ctable(Handle* table);
// The same reading of any 32-bit buffer (a new colour table handle).
OSErr still_ctable_from_pixels(GWorldPtr image, Handle* table);
