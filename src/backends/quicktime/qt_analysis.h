// What the program learns by looking at a QuickTime movie it wrote or reads: the
// census of the output's codecs and media types kept with the batch item, the
// high-quality frame track and frame tests, and the per-frame data rates of a
// movie's video read straight from its sample tables.
#pragma once

#include <cstddef>

#include "platform/quicktime/movies.h"

struct batch_entry;

constexpr int kCensusSlots = 12;  // 48 bytes; the last three always zero
struct output_census {
  OSType slot[kCensusSlots];  // 0..2 video formats, 3..5 sound formats, 6..8 other media types
};

// The census of the output movie (g_qt_out.movie, or the file at g_media.out_spec
// opened for the time of the census). 0; -1 without tracks or memory; a movie
// error. The record holds what was found before an error.
OSErr qt_media_out_census(output_census* census);
// The census stored into the item's record.
void qt_media_out_census_entry(batch_entry* entry);

// The track whose 'name' user data is "HiQualityTrack".
Boolean qt_track_is_hiq(Track track);

// The frame about to be compressed is a high-quality frame.
Boolean qt_frame_is_hiq();

// Per-frame data rates of a movie's video: one value per sample, in bytes per
// second, with 0x80000000 set on key frames. `sizes` is a Memory Manager pointer
// (DisposePtr) owned by the caller; a list already there is kept.
struct qt_sample_list {
  UInt32* sizes;
  SInt32 count;
};
// 0; -1 when an argument is missing; the error of putting the movie into a handle.
// A movie without video leaves the list empty.
OSErr qt_analysis_dr(Movie movie, Media video, qt_sample_list* samples, SInt32* largest);
// The atom walk over a movie's atoms (as PutMovieIntoHandle gives them).
void find_video_samples(const UInt8* atoms, size_t size, TimeScale scale, qt_sample_list* samples,
                        SInt32* largest);
// The two big-endian words of an atom header; the cursor moves 8 bytes on.
void fvs_read_atom_header(const UInt8** cursor, UInt32* size, OSType* type);
