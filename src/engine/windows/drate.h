// The data-rate graph: a movie's video data rate frame by frame as a bar chart
// around a current frame, with a running mean, grid lines and a value scale. The
// Source window draws the source's frames with it, the Output window the frames
// being compressed (from the compressor's data-rate queue) or the finished movie's.
#pragma once

#include "platform/quickdraw/quickdraw.h"

constexpr SInt32 kDrateKeyFrame = SInt32(0x80000000u);

// One entry per video frame in bytes per second; kDrateKeyFrame marks key frames.
struct drate_graph_data {
  SInt32* values;
  SInt32 count;
  SInt32 total_bytes;
};

struct drate_graph_state {
  SInt32 current;  // frame number from 1; -1 unknown
  SInt32 column_width;
  SInt32 column_pitch;
  SInt32 tick_step;  // set by every drawing
  SInt32 maximum;    // value at the top of the plot; 0 draws nothing
};

enum : SInt16 { kDrateSourceWindow = 0, kDrateOutputWindow = 1 };

// Draws into the current port. Without `data` the compressor's data-rate queue
// gives the frames.
void drate_graph_draw(const Rect* area, const drate_graph_data* data, drate_graph_state* state,
                      SInt16 window);
void drate_graph_paint(const Rect* area, const drate_graph_data* data, drate_graph_state* state,
                       SInt16 window);
void drate_graph_scale(drate_graph_state* state, const Rect* area);
void drate_graph_labels(const drate_graph_state* state, const Rect* area, SInt16 window);
void drate_graph_draw_labels(const drate_graph_state* state, const Rect* area);
SInt16 drate_graph_value_y(const Rect* area, SInt32 maximum, SInt32 value);

// The scale's label texts from the bottom up ("0 KB/s", "50", ...) for a state
// whose tick_step is set; their count (at most `max`), each of 16 bytes.
int drate_graph_label_texts(const drate_graph_state* state, char (*out)[16], int max);
