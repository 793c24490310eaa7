// The AIFF and AIFF-C output file (output format 201): the sound converted by the
// QuickTime audio compression, appended second by second behind a header that is
// written with zero counts at the start and again with the final counts at the end.
#pragma once

#include "platform/toolbox/mactypes.h"

// Creates the work file at g_media.out_spec and writes the header with zero counts.
OSErr aiff_out_create();
// Appends the converted bytes of g_qt_aconv.
OSErr aiff_out_write();
// Pads to an even length, rewrites the header, closes and renames the file.
OSErr aiff_out_close();
// The header for the current compression type with `bytes` of sound in `frames`.
OSErr aifout_wr_header(UInt32 bytes, UInt32 frames);
// The AIFF-C header the program writes itself (every type but 'NONE' and 'twos').
OSErr aifout_wr_aifc_header(SInt16 ref, SInt16 channels, UInt32 rate, SInt16 sample_size, OSType type,
                            UInt32 bytes, UInt32 frames);
