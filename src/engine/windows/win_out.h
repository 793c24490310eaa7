// The Output window: it watches the job the engine runs (the pass bars, times,
// file size, data rates, compression timing and the frame being processed) and,
// once the job is over, shows the finished output under a movie controller.
//
// The window is a column of four boxes: the frames box, then the progress, the
// data-rate and the compression-timing sections, each with a disclosure triangle.
// win_out.cpp opens, prepares and closes it and handles its events,
// win_out_layout.cpp lays it out, win_out_status.cpp draws the three lower
// sections and win_out_frames.cpp the frames box.
#pragma once

#include <string>

#include "engine/windows/drate.h"
#include "platform/quicktime/controller.h"
#include "platform/quicktime/movies.h"
#include "platform/toolbox/events.h"
#include "platform/toolbox/windows.h"

constexpr SInt16 kWinOutMinWidth = 340;
constexpr int kWinOutCells = 8;  // one per entry of the engine's pass list
constexpr size_t kWinOutLabelSize = 32;
constexpr size_t kWinOutStatusSize = 255;

// The disclosure buttons, in the order twist_rects holds them.
enum : int { kOutTwistFrames = 0, kOutTwistProgress = 1, kOutTwistRates = 2, kOutTwistTiming = 3 };

// The size commands of the window layer.
enum : SInt16 { kOutSizeHalf = 7, kOutSizeFull = 8, kOutSizeDouble = 9, kOutSizeFit = 10 };

struct win_out_pass_cell {
  Rect bar;
  char label[kWinOutLabelSize];  // zero-terminated
};

// Where the split view's after part goes: the after frame's part `src` onto `dst`
// under `clip`, inside the frames box `box`.
struct win_out_after_part {
  UInt8 owed;
  Rect box, src, dst, clip;
};

// All zero while the window is closed.
struct win_out_record {
  WindowPtr window;
  Rect status_rect;  // encloses the progress, data-rate and timing sections
  Rect frames_rect;
  Rect progress_rect;
  Rect rates_rect;
  Rect timing_rect;
  MovieController controller;  // the finished movie's; null while a job runs
  Rect movie_rect;             // its left and right edges turn split_x into a percentage
  Rect twist_rects[4];
  SInt16 split_x;              // window x of the before/after split line
  GWorldPtr marker_strip;      // frame width (340 without video) by 15 pixels
  SInt32 draw_count;           // frames-box draws since the window opened
  float display_scale;         // 0.5, 1.0, 2.0 or the fit scale
  char status_text[kWinOutStatusSize];
  UInt8 rates_shown;
  UInt8 graph_shown;
  UInt8 timing_shown;
  Rect graph_rect;
  // The finished movie's per-frame rates (empty while a job runs: the graph then
  // reads the compressor's queue) and the graph's state; its maximum only grows
  // during a job.
  drate_graph_data graph_data;
  drate_graph_state graph_state;
  win_out_pass_cell pass_cells[kWinOutCells];
  SInt16 cell_count;           // cells laid out: the pass count
  // The finished output as opened for showing, and the video media it follows.
  Movie movie;
  Media video_media;
  // The split view's after part a step's redraw left owed while the after frame
  // was being decompressed, as that redraw laid it out.
  win_out_after_part owed_after;
};
extern win_out_record g_win_out;

// Services of the back ends the window reads that the program does not have yet;
// each default gives the neutral answer noted beside it. Tests put fakes here.
struct win_out_hooks {
  // The finished AVI output can be shown (default no).
  Boolean (*avi_out_playable)();
  // The compressed frame size the AVI compressor reports for stream 0 or 1, and
  // whether a second stream is made (defaults 0 and no).
  SInt32 (*avi_frame_size)(SInt16 stream);
  Boolean (*avi_second_stream)();
  // The compressor's data-rate queue's disposal.
  void (*dispose_queue)();
  // The tick clock (TickCount).
  UInt32 (*ticks)();
};
extern win_out_hooks g_win_out_hooks;
void win_out_hooks_reset();

// Ticks the split view waits for a pending decompression of the after frame
// before it draws the before frame alone.
constexpr UInt32 kWinOutDecompressWait = 30;

// Makes the Output window (or any port) current for a scope and puts the previous
// port back at its end.
class win_out_port {
 public:
  explicit win_out_port(CGrafPtr port);
  ~win_out_port();
  win_out_port(const win_out_port&) = delete;
  win_out_port& operator=(const win_out_port&) = delete;

 private:
  CGrafPtr saved_ = nullptr;
  GDHandle device_ = nullptr;
  WindowPtr window_ = nullptr;  // the Output window when the scope began
};

// --- the window (win_out.cpp) ---
// The job's output carries video, or the finished movie shown has a visual track.
Boolean win_out_has_video();
void win_out_init();
void win_out_shutdown();
WindowPtr win_out_window();
SInt16 win_out_show();
SInt16 win_out_prepare();
void win_out_reset();
SInt16 win_out_add_controller();
void win_out_remove_controller();
void win_out_open_finished();
void win_out_update();
// The engine's redraw after a step. The split view's after part is owed rather than
// waited for while our output frame is decompressed: win_out_draw_owed draws it,
// before the next frame's decompression starts and before the compression ends.
void win_out_draw_status();
void win_out_activate();
void win_out_deactivate(WindowPtr window);
void win_out_key(WindowPtr window, EventRecord* event);
void win_out_idle(WindowPtr window);
void win_out_mouse_proc(intptr_t mouse_record, intptr_t, intptr_t);
void win_out_key_proc(intptr_t time, intptr_t wparam, intptr_t lparam);
void win_out_click(WindowPtr window, EventRecord* event);
Boolean win_out_controller_event(EventRecord* event);
void win_out_draw_controller();
SInt16 win_out_movie_drawn();
OSErr win_out_movie_drawn_proc(Movie movie, long ref);
void win_out_dispose();
// Whether the finished output of the setting being edited can be played.
Boolean win_out_output_playable();
// The split line as a percentage of the frame for the preferences; false when the
// frame has no width (a sound-only output), which leaves the preference alone.
bool win_out_split_percent(SInt16 split_x, const Rect& movie_rect, SInt16* percent);

// --- layout (win_out_layout.cpp) ---
void win_out_layout(WindowPtr window);
// The longest of the labels whose text width is at most `width`; the short one
// when none fits.
// The narrowest the window may be for its longest status line (the current port's font).
SInt16 win_out_text_min_width();
const char* win_out_fit_label(SInt16 width, const char* long_label, const char* medium_label,
                              const char* short_label);
// The three labels of a pass kind: long, medium, short.
void win_out_pass_labels(SInt16 kind, Boolean mp3, const char* labels[3]);
void win_out_sv_size(SInt16 command);
void win_out_place_controller();
void win_out_toggle_frames(WindowPtr window);
void win_out_toggle_progress(WindowPtr window);
void win_out_toggle_rates(WindowPtr window);
void win_out_toggle_timing(WindowPtr window);
void win_out_inval_after_toggle(WindowPtr window, const Rect* old_content, SInt16 top, Boolean expanded);

// --- the status sections (win_out_status.cpp) ---
void win_out_draw_progress();
void win_out_draw_passes(SInt16 top);
void win_out_update_pass_bar();
void win_out_draw_rates();
void win_out_draw_frame_line();
void win_out_draw_graph();
void win_out_draw_timing();
// The engine's redraw after a step: each of the three sections (the pass bars and
// the rest of the progress section apart) is drawn only when what it would draw
// differs from what it drew last. Anything else that paints over or erases the
// window, or moves its boxes, forgets what was drawn.
void win_out_draw_changed_sections();
void win_out_forget_drawn();
// What a part of the window would draw, as bytes: its rectangles, states, texts and
// figures. Two equal keys draw the same pixels (every drawing step paints fixed
// colours inside the part's own box).
struct win_out_drawn_key {
  std::string bytes;
  template <typename T>
  win_out_drawn_key& add(const T& value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    return *this;
  }
  win_out_drawn_key& text(const char* s) {
    bytes.append(s);
    bytes.push_back('\0');
    return *this;
  }
};
// The parts drawn only when changed: the three sections (the pass bars and the rest
// of the progress section apart), the frames box's frame and title, the
// before/after marker strip, and the data-rate section's frame and lines.
enum win_out_drawn_part {
  kDrawnBars,
  kDrawnProgress,
  kDrawnRates,
  kDrawnTiming,
  kDrawnFramesBox,
  kDrawnMarkerStrip,
  kDrawnRatesFrame,  // the data-rate section's frame, triangle and state
  kDrawnRatesTotal,  // and each of its lines
  kDrawnRatesVideo,
  kDrawnRatesAudio,
  kDrawnRatesFrameLine,
  kDrawnParts
};
// The window, the colours and the font every part is drawn with.
win_out_drawn_key win_out_common_key();
// True when `part` must be drawn: its key differs from the last one drawn (which
// it then becomes) or skipping is off.
bool win_out_part_changed(win_out_drawn_part part, const win_out_drawn_key& key);
// The part is drawn at its next chance, whatever its key.
void win_out_forget_part(win_out_drawn_part part);
// Whether unchanged sections are left alone (on); off draws them all every step.
void win_out_set_skip_unchanged(bool on);
// The texts of the sections, as they are drawn, for fixed records (each into a
// buffer of 256 bytes); "" when the line is not shown.
void win_out_text_remaining(char* out);       // "%s remain in %s"
void win_out_text_elapsed(char* out);         // "Processing time: %s" or "    %s total elapsed"
void win_out_text_file_size(char* out);       // "File size: %s"
void win_out_text_written(char* left, char* right);    // bytes written, estimate
void win_out_text_processed(char* left, char* right);  // source processed, estimate
void win_out_text_total_rate(char* out);
void win_out_text_video_rate(char* out);
void win_out_text_audio_rate(char* out);
void win_out_text_frame_line(char* out);
void win_out_text_minute(char* out);          // "Compressing 1 min at this rate will take %s"
void win_out_text_per_frame(char* out);       // "Compressing one frame takes %.2fs:"
// The time-per-frame bar of category i (1..7) of the chart: its right end.
SInt16 win_out_timing_bar_right(int category);

// --- the frames box (win_out_frames.cpp) ---
// Everything at once; or, given `deferred_after`, all but the split view's after
// part, which is due (true: where it goes in *deferred_after) for
// win_out_draw_frames_after, so that other drawing can go on while it is decoded.
bool win_out_draw_frames(win_out_after_part* deferred_after = nullptr);
void win_out_draw_frames_after(const win_out_after_part* after);
// The after part a redraw left owed, drawn now as that redraw would have drawn it
// (after the same bounded wait) and no longer owed. Everything that draws over the
// frames box draws it first, so the window passes through the same pixels as when
// each redraw waits; without the after frame (its buffers given back) it is dropped.
void win_out_draw_owed();
void win_out_draw_status_text(const Rect* width_rect, WindowPtr window);
void win_out_draw_initializing();
void win_out_draw_current_frame(const Rect* s);
void win_out_draw_thumbnail(const Rect* s);
void win_out_draw_before_after(const Rect* s);
// The displayed frame rectangle S in window coordinates.
void win_out_frame_rect(Rect* s);
// The thumbnail's destination for a stored frame of h x w, centred in S.
Rect win_out_thumbnail_rect(SInt16 h, SInt16 w, const Rect& s);
// What the frames box shows now.
enum win_out_frames_mode : SInt16 {
  kOutFramesNothing = 0,
  kOutFramesStatusText = 1,
  kOutFramesInitializing = 2,
  kOutFramesErased = 3,       // the box is collapsed
  kOutFramesThumbnail = 4,
  kOutFramesWhole = 5,
  kOutFramesBeforeAfter = 6,
};
win_out_frames_mode win_out_frames_choice();
