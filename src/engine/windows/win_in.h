// The Source window's model: its record, layout, size commands and movie
// controller.
#pragma once

#include "platform/quicktime/controller.h"
#include "platform/toolbox/windows.h"

struct win_in_record {
  WindowPtr window;  // null while closed
  SInt16 marquee_phase;
  UInt32 marquee_tick;
  UInt8 closing;
  SInt32 last_controller_time;
  Rect movie_rect;  // the source frame in window coordinates
  MovieController controller;
  SInt16 info_top;
  Rect info_twist_rect;
  SInt16 drate_top;
  SInt16 drate_height;  // 0, 20 or 147
  Rect graph_rect;      // top 0 while the data-rate panel is collapsed
  Rect drate_twist_rect;
  SInt32 last_drawn_time;
  MovieDrawingCompleteUPP movie_drawn_proc;
  // Content size the layout asks for.
  SInt16 content_width;
  SInt16 content_height;
};
extern win_in_record g_win_in;

// What the window knows of the open source; the media layer fills it when it
// opens a source and clears it when it closes it.
struct win_in_source_facts {
  Movie movie;        // the source movie, or null (a still image)
  SInt16 width, height;
  bool has_visual;    // any visual media
  bool has_video;     // a video track
  bool avi_reader;    // video read through the AVI reader: the bar stands alone
  bool still;         // a still image is loaded
};
extern win_in_source_facts g_win_in_source;

// Expanded states of the two panels (from the preferences).
struct win_in_panels {
  bool info_open;
  bool drate_open;
};
extern win_in_panels g_win_in_panels;

void win_in_init();
SInt16 win_in_create();
SInt16 win_in_show();
void win_in_dispose();
SInt16 win_in_add_qtc();
void win_in_resize();
// 7 half, 8 full, 9 double; other items do nothing (fit comes with the screens).
void win_in_sv_size(SInt16 item);
// The frame rectangle a size command gives the source; false for other items.
bool win_in_frame_rect(SInt16 item, Rect* movie_rect);
void win_in_ti(WindowPtr window);
void win_in_tdr(WindowPtr window);
OSErr winin_mov_action(Movie movie, long ref);
