// The Source window: the source open in the media layer under its movie
// controller, with the data-rate panel (marker strip and graph) and the movie
// information panel below the frame.
//
// win_in.cpp opens, lays out, draws and closes the window and handles its events;
// win_in_panels.cpp draws the two panels.
#pragma once

#include "engine/windows/drate.h"
#include "platform/quicktime/controller.h"
#include "platform/toolbox/events.h"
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
  // The source's per-frame rates; the source reader owns the values.
  drate_graph_data graph_data;
  drate_graph_state graph_state;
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

void win_in_init();
void win_in_shutdown();
WindowPtr win_in_window();
SInt16 win_in_create();
SInt16 win_in_show();
void win_in_dispose();
SInt16 win_in_add_qtc();
void win_in_resize();
// 7 half, 8 full, 9 double, 10 fit to the screen; other items do nothing.
void win_in_sv_size(SInt16 item);
// The frame rectangle a size command gives the source at `fit_scale` for item 10;
// false for other items.
bool win_in_frame_rect(SInt16 item, Rect* movie_rect, float fit_scale = 1.0f);
// The frame is at the size the Full command gives it.
Boolean win_in_at_full_size();
// Puts the controller back on the source movie when it has none.
void win_in_attach_controller();
void win_in_update(SInt16 code, WindowPtr window);
void win_in_update_proc();
void win_in_ti(WindowPtr window);
void win_in_tdr(WindowPtr window);
void win_in_activate();
void win_in_deactivate(WindowPtr window);
void win_in_key(WindowPtr window, EventRecord* event);
void win_in_idle(WindowPtr window);
void win_in_eoc();
Boolean win_in_controller_event(EventRecord* event);
Boolean win_in_controller_filter(MovieController mc, int16_t action, void* params, long ref);
void win_in_mouse_proc(intptr_t mouse_record, intptr_t, intptr_t);
void win_in_key_proc(intptr_t time, intptr_t wparam, intptr_t lparam);
void win_in_click(WindowPtr window, EventRecord* event);
// The movie time a click at window x in the graph moves to: -1 when the walk runs
// off either end of the movie.
TimeValue win_in_graph_click_time(SInt16 x);
void win_in_draw_avi_frame();
void win_in_draw_controller();
void win_in_set_panel_font();
OSErr winin_mov_action(Movie movie, long ref);

// --- the crop marquee (win_in_marquee.cpp) ---
// A click on the frame starts one of these while win_in_marquee_allowed holds.
enum : SInt16 { kMarqueeNone = 0, kMarqueeNew = 1, kMarqueeResize = 2, kMarqueeMove = 3 };
// Manual crop mode, the Crop panel on, the engine idle and a source with a height.
Boolean win_in_marquee_allowed();
// The action a click at `p` (local) starts.
SInt16 win_in_marquee_action_at(Point p);
// The three actions track the mouse until the button is released; at the end the
// crop, in source pixels, is the media layer's manual crop and the item's.
void win_in_marqdrag(WindowPtr window, Point p);
void win_in_marqgrow(WindowPtr window, Point p);
void win_in_marqmove(WindowPtr window, Point p);
// Height / width the keep-proportions constraint keeps (never 0).
float win_in_marqrat();
// Animates the dashes of a marquee smaller than the frame and paints its handles.
void win_in_idle_marquee();
// The mouse lies over the croppable frame; the cursor it takes there (0 arrow,
// 2 cross, 1005 on a handle, 1006 inside the marquee).
Boolean win_in_cr();
SInt16 win_in_fwc();
// --- marquee geometry, in window pixels relative to the frame's top-left ---
// The snapping step: 4 or 1 source pixels at scale `f`, never below one pixel.
SInt16 win_in_marquee_step(float f, UInt8 constraint);
// The marquee a drag anchored at `a` shows with the mouse at `q` in a frame of
// Wf x Hf under the setting's constraint bits (2 keep proportions `r`, 4 snap to
// `mw`); false when it would leave the frame vertically.
bool win_in_marquee_track(Point a, Point q, SInt16 Wf, SInt16 Hf, UInt8 constraint, float r, SInt16 mw,
                          Rect* out);
// `m` moved by (dh, dv) as far as the frame lets it.
Rect win_in_marquee_moved(Rect m, SInt16 dh, SInt16 dv, SInt16 Wf, SInt16 Hf);
// The crop in source pixels of marquee `m` at scale `f`: held to the source of
// size `src`, the whole source when empty.
Rect win_in_marquee_to_source(Rect m, float f, Point src);
// `p` lies in one of the four handle squares of marquee `m` (window coordinates).
Boolean win_in_marquee_handle_at(const Rect& m, Point p);
void win_in_paint_handles(const Rect& m);

// --- the panels (win_in_panels.cpp) ---
void win_in_dmi(WindowPtr window);
void win_in_dratei(WindowPtr window);
// Points graph_data at the source reader's per-frame rates and takes their maximum.
void win_in_graph_sync();
// The texts of the information panel: the heading, the video column, the sound
// column and the media line, as drawn ("" for a line not drawn); each line of 256
// bytes, at most 6 per column.
struct win_in_info_texts {
  char heading[256];
  char video[6][256];
  char sound[6][256];
  char media[256];
};
void win_in_info(win_in_info_texts* out);
// The source's facts changed (the rate inverse telecine reads it at): the
// information panel is drawn again.
void win_in_info_changed();
