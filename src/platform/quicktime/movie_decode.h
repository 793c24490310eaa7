// Decoding stored samples: video frames into 32-bit ARGB pixels and sound into
// 16-bit PCM, through libavcodec decoders chosen by the description's format.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/quicktime/movies.h"

// A 32-bit destination: A, R, G, B in memory order. `world`, when given, is the
// 32-bit graphics world whose pixels the surface is, whole: a frame decoded ahead
// may then become the world's pixels in place of being copied into them (its
// base address changes). A picture drawn smaller than it is is interpolated, as a
// movie in a smaller box is; with `averaged` each pixel is the average of the
// area it covers (the processing chain's own reduction, done in the conversion).
struct argb_surface {
  uint8_t* pixels;
  int width;
  int height;
  int row_bytes;
  GWorldPtr world = nullptr;
  bool averaged = false;
};

// Decodes the frame the track shows at movie time `t` and scales it to the whole
// surface. Reads go through the media's sequential decoder cache.
OSErr track_decode_frame(Track t, TimeValue movie_time, const argb_surface& dst);

// Draws the movie's frame at `t`: its enabled visual tracks, back layer first,
// each placed by its matrix within the movie box, scaled to the surface.
OSErr movie_draw_frame(Movie m, TimeValue t, const argb_surface& dst);

// Frame threads for a decoder of pictures of `pixels`: 1 below 640x360, more for
// larger ones, as many as pay for their memory and hand-offs.
int decoder_threads(int64_t pixels);

// Hands the decoders of `from`'s tracks to the same tracks of `to`, a copy of it
// whose media hold the same samples and which is drawn from now on: the copy goes
// on decoding from where `from` was, and no second decoder holds its threads and
// pictures beside the first. Each video media of `from` keeps the frame it showed
// last and draws that time again without decoding; any other time opens a decoder.
void movie_pass_decoders(Movie from, Movie to);

// Between these a movie is closed to be opened again (a batch item opens its source
// anew for processing): the decoders of the media disposed are kept, and a media
// of the same samples opened in the meantime takes one over with the frame it
// showed, so the reopened movie's first picture needs no decoding. What is not
// taken goes at the end. Pairs may nest; the outermost end lets go.
void movie_reopen_begin();
void movie_reopen_end();

// Decodes `frames` PCM frames of a sound media from media time `start` (frames
// at the media's rate) into interleaved 16-bit samples in native order, with the
// media's own channel count. Missing frames past the end are silence.
OSErr media_read_pcm16(Media m, int64_t start, int64_t frames, std::vector<int16_t>* out,
                       int* channels);

// How many times the media's decoder started again from a sync sample.
int64_t media_decoder_restarts(Media m);
// How many requested frames were the one decoded ahead (none while workers are
// pinned to one: the decoder then decodes nothing ahead).
int64_t media_decoder_frames_taken_ahead(Media m);
// Sends every stored sample to the decoder as a packet of its own, with fresh frames
// and packet bytes, for tests that hold the block reads and the reuse to that result.
void media_decoder_one_sample_per_packet(bool on);

// Whether a decoder exists for a sample description of this media type.
bool decode_supported(OSType media_type, SampleDescriptionHandle desc);
