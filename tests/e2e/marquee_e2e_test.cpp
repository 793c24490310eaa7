// The crop marquee in the running program: drags over the Source window's frame
// (replayed through the mouse the tracking loops poll) set the item's manual crop,
// guarded against the frame's edges, and the batch then writes the part of the
// picture the marquee named, as ffmpeg's crop of the same source shows it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/media.h"
#include "engine/process.h"
#include "engine/windows/win_in.h"
#include "engine/windows/win_preview.h"
#include "engine/windows/win_process.h"
#include "platform/quickdraw/quickdraw.h"
#include "platform/responder.h"
#include "platform/toolbox/events.h"
#include "platform/win32/win32.h"
#include "processing/video/vid_size.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "settings/settings_file.h"
#include "settings/settings_group.h"
#include "shell/cmd.h"
#include "shell/winlayer/generic_window.h"
#include "shell/winlayer/winshell.h"
#include "support/atom_walk.h"
#include "support/test_env.h"
#include "support/test_rect.h"

namespace {

using test_env::shell_quote;

struct drag {
  const char* what;
  Point from, to;  // h and v relative to the frame's top-left (v first, as Points are)
  Rect crop;       // the manual crop after it, in source pixels
};

Point rel(SInt16 h, SInt16 v) { return Point{v, h}; }

// A point relative to the Source window's frame on the screen.
Point screen_point(Point p) {
  POINT s{g_win_in.movie_rect.left + p.h, g_win_in.movie_rect.top + p.v};
  ClientToScreen(winshell_source_hwnd(), &s);
  return Point{SInt16(s.y), SInt16(s.x)};
}

// Presses the mouse at `from` on the Source window and drags it to `to` in a few
// steps, holding still at the end for a moment.
void do_drag(Point from, Point to) {
  const Rect frame = g_win_in.movie_rect;
  HWND hwnd = winshell_source_hwnd();
  auto screen = screen_point;
  std::vector<Point> path;
  for (int i = 0; i <= 4; ++i)
    path.push_back(screen(Point{SInt16(from.v + (to.v - from.v) * i / 4), SInt16(from.h + (to.h - from.h) * i / 4)}));
  for (int i = 0; i < 3; ++i) path.push_back(path.back());
  events_script_drag(path.data(), int(path.size()));
  SendMessageA(hwnd, WM_LBUTTONDOWN, 1, MAKELPARAM(frame.left + from.h, frame.top + from.v));
  events_script_drag(nullptr, 0);  // a press nothing tracked leaves its points unused
}

// Whether the Source window shows pure green at `p` (window coordinates).
bool is_green(Point p) {
  PixMapHandle pm = GetPortPixMap(win_in_window());
  if (!pm || !*pm || !(*pm)->baseAddr) return false;
  uint32_t v;
  std::memcpy(&v, (*pm)->baseAddr + p.v * ((*pm)->rowBytes & 0x3FFF) + p.h * 4, 4);
  return (v & 0x00FFFFFF) == 0x0000FF00;
}

TEST(MarqueeE2E, DragsOverTheSourceSetTheCropTheOutputShows) {
  if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  test_env::ProgramFolder folder;
  const std::string source = folder.scratch() + "/h264.mp4", out = folder.scratch() + "/cropped.mov";
  ASSERT_EQ(test_env::run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=320x240:r=25:d=2 -f lavfi "
                          "-i sine=f=440:d=2 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest " +
                          shell_quote(source)),
            0);
  // Each drag starts where the crop before it leaves the frame: outside it, on it,
  // inside the marquee or on its bottom-right handle.
  const drag drags[] = {
      {"a press below the frame changes nothing", rel(100, 300), rel(150, 350), {0, 0, 240, 320}},
      {"a click without moving leaves the whole frame", rel(100, 100), rel(100, 100), {0, 0, 240, 320}},
      {"a drag past the picture is held to it", rel(20, 200), rel(-100, 1000), {200, 0, 240, 20}},
      {"a drag up and to the left", rel(200, 150), rel(40, 30), {30, 40, 150, 200}},
      {"a move against the right edge stops there", rel(100, 100), rel(400, 100), {30, 160, 150, 320}},
      {"a move back", rel(200, 100), rel(90, 105), {35, 50, 155, 210}},
      {"a resize by the bottom-right handle", rel(206, 151), rel(216, 161), {35, 50, 161, 216}},
  };
  std::vector<Rect> crops, stored;
  std::string status;
  UInt8 mode = 0, dirty_after_open = 0;
  std::vector<UInt8> dirties;
  int idle_polls = 0, green_handles = 0;
  std::vector<SInt16> cursors;
  std::vector<e2e::step> steps = {
      {"the movie is an item", [] { return batch_item_count() == 1 && win_process_window(); }},
      e2e::act("a setting with the manual crop", [&] {
        settings_read_curr_file("Untitled", 0);
        setting_set_enabled(3, 1, 1);
        g_curr_setting.set_crop_mode(1);
        g_curr_setting.set_crop_constraint(0);
        char group[] = "", name[] = "Manual crop";
        settings_save_in_group(group, name);
        win_process_select_all();
        win_process_apply_named_setting("Manual crop");
        g_win_preview.dirty = 0;
        win_process_open_selected(1);
        dirty_after_open = g_win_preview.dirty;
      }),
      {"the Source window shows the movie", [] { return win_in_window() && g_win_in.controller; }},
      e2e::act("drag over it", [&] {
        mode = g_curr_setting.crop_mode();
        SelectReferencedWindow(win_in_window());
        for (const drag& d : drags) {
          g_win_preview.dirty = 0;
          do_drag(d.from, d.to);
          dirties.push_back(g_win_preview.dirty);
          crops.push_back(g_media.crop_rect);
          Rect r{};
          batch_get_manual_crop(0, &r);
          stored.push_back(r);
        }
        status = winshell_status_text();
        // The cursor over the frame: handle, inside the marquee, elsewhere on the
        // frame, and off it.
        for (Point p : {rel(212, 157), rel(100, 100), rel(290, 20), rel(100, 300)}) {
          const Point at = screen_point(p);
          events_script_drag(&at, 1);
          cursors.push_back(win_in_cr() ? win_in_fwc() : -1);
          events_script_drag(nullptr, 0);
        }
      }),
      {"the marquee marches at idle with its handles",
       [&] {
         if (++idle_polls < 25) return false;
         // The handles' squares around the inset corners are painted green.
         const Rect m{SInt16(g_win_in.movie_rect.top + 35 + 4), SInt16(g_win_in.movie_rect.left + 50 + 4),
                      SInt16(g_win_in.movie_rect.top + 161 - 4), SInt16(g_win_in.movie_rect.left + 216 - 4)};
         for (Point c : {Point{m.bottom, m.right}, Point{m.top, m.right}, Point{m.bottom, m.left}, Point{m.top, m.left}})
           green_handles += is_green(c) ? 1 : 0;
         e2e::screenshot("marquee-source");
         return true;
       }},
      e2e::act("start", [&] {
        responder_script("save", "", responder_answer{1, out, {}});
        for (int i = 0; i < 4; ++i) responder_script("message", "", responder_answer{1, "", {}});
        cmd_start();
      }),
      {"the batch ends", e2e::batch_ended},
  };
  EXPECT_EQ(e2e::run_program({source}, steps, 120), 0);
  EXPECT_EQ(mode, 1) << "the Source window edits the manual crop";
  EXPECT_EQ(dirty_after_open, 1) << "a source that opens marks the preview for a new frame";

  ASSERT_EQ(crops.size(), std::size(drags));
  ASSERT_EQ(dirties.size(), std::size(drags));
  for (size_t i = 0; i < crops.size(); ++i) {
    EXPECT_EQ(crops[i], drags[i].crop) << drags[i].what;
    EXPECT_EQ(stored[i], drags[i].crop) << drags[i].what << ": the item keeps it";
    EXPECT_EQ(dirties[i], i == 0 ? 0 : 1) << drags[i].what << ": a marquee action marks the preview";
  }
  EXPECT_EQ(cursors, (std::vector<SInt16>{1005, 1006, 2, -1})) << "cursor ids";
  EXPECT_EQ(green_handles, 4) << "the idle animation paints the four handles";
  EXPECT_NE(status.find("Cropped area: 166 x 126"), std::string::npos) << status;
  EXPECT_TRUE(atom_walk::walk(out).ok());
  EXPECT_EQ(atom_walk::decode_problems(out), "");
  const double cropped = e2e::psnr_against_source(out, source, "crop=166:126:50:35");
  const double whole = e2e::psnr_against_source(out, source);
  // The default setting's codec is lossy on this detailed pattern; the crop is told
  // by the margin over the whole picture.
  EXPECT_GE(cropped, 20.0) << "whole picture: " << whole;
  EXPECT_GT(cropped, whole + 3.0) << "the output shows the marquee's part of the picture";
}

}  // namespace
