// Still image output: one picture per job, named uniquely beside the source's
// output name. JPEG, PICT and QuickTime Image files are written from the frame the
// QuickTime video compressor has just made; GIF files from the processed frame
// itself, through the GIF compressor.
#pragma once

#include "platform/toolbox/files.h"
#include "platform/toolbox/mactypes.h"

struct still_out_state {
  Handle gif_data;  // the GIF file's bytes of the processed frame
  Handle desc;      // working copy of the image description while a file is written
};
extern still_out_state g_still_out;

constexpr OSType kStillCreator = FOUR_CC("ogle");

OSErr stills_write_reset();
// Names the output (numbered while the name is taken) and, unless `skip`,
// writes the format of g_proc_setting; -1 for a format without a writer.
OSErr stills_write(SInt16 skip);
OSErr stills_write_JPEG(const FSSpec* spec);
OSErr stills_write_PICT(const FSSpec* spec);
OSErr stills_write_QTIF(const FSSpec* spec);
OSErr stills_write_GIF(const FSSpec* spec, Handle data);
// The compression step of GIF output: g_vid_out_frame into gif_data.
OSErr gif_frame_encode();
void gif_data_free();
