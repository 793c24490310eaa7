/*
 * Shows the splash picture at the start or the About box with its scrolling credits, and returns
 * only when the window is gone. Both share one path: load the picture, make a window and port to
 * its size, draw, wait, then release everything. The splash waits for an event or a time limit,
 * the About box for a flag raised by a window callback. Window, port, picture and flag sit in one
 * shared record, because the callbacks receive no arguments.
 */
#include "shell/about.h"

#include <cstdio>

#include "platform/companion/winapi_about.h"
#include "platform/companion/winapi_windows.h"
#include "platform/toolbox/events.h"
#include "platform/toolbox/osutils.h"
#include "platform/toolbox/resources.h"
#include "platform/toolbox/windows.h"
#include "shell/app.h"
#include "shell/draw.h"
#include "platform/toolbox/memory.h"
#include "shell/prefs.h"
#include "shell/report.h"
#include "shell/cfg_report.h"
#include "shell/stubs.h"
#include "shell/web.h"
#include "shell/trace.h"
#include "shell/util/color.h"
#include "shell/util/msg.h"
#include "shell/util/pen.h"
#include "shell/util/text.h"
#include "shell/window.h"
#include "shell/winlayer/text_native.h"
#include "shell/winlayer/winshell.h"

namespace {

constexpr SInt16 kSplashTextLine = 20;

// Filled only while about_cmd runs. A null port tells about_draw that there is nothing to draw on.
struct about_state {
  PicHandle picture = nullptr;
  Rect frame{};
  CGrafPtr port = nullptr;
  HWND window = nullptr;
  HDC dc = nullptr;
  Boolean stop = 0;
};
about_state g_about;

}  // namespace

// Forgets the pointers without releasing what they refer to.
void about_clear_state() { g_about = about_state{}; }

SInt16 about_cmd(Boolean splash) {
  trace_msg("> about_cmd");
  if (g_first_run) {
    trace_msg("< about_cmd");
    return 0;
  }
  PicHandle pic = GetPicture(splash ? kPictSplash : kPictAbout);
  if (!pic) {
    // Without its picture the splash is simply not shown; the start goes on.
    OSErr err = splash ? OSErr(0) : QDError() ? QDError() : ResError() ? ResError() : OSErr(-1);
    trace_msg("< about_cmd");
    return err;
  }
  HLock(reinterpret_cast<Handle>(pic));
  QDGetPictureBounds(pic, &g_about.frame);
  g_about.picture = pic;
  HWND remembered = nullptr;
  const char* cls = "BXWinSplash";
  if (splash) {
    WINAPI_RegisterSplashWindowClass(winshell_instance());
  } else {
    // Disabling the frame window makes the About box modal. The active child is noted so that it
    // can have the focus back afterwards.
    EnableWindow(winshell_frame_hwnd(), 0);
    remembered = winshell_active_child();
    WINAPI_RegisterAboutWindowClass(winshell_instance(), about_dismiss, about_paint);
    cls = "BXWinAbout";
  }
  const Rect& f = g_about.frame;
  // The splash keeps a line below its picture for the name and the version, which
  // are drawn there.
  const SInt16 below = splash ? kSplashTextLine : 0;
  g_about.window = WINAPI_CreateWindow(cls, kProductName, 0x400000, f.left, f.top, f.right - f.left,
                                       f.bottom - f.top + below, nullptr, nullptr);
  g_about.dc = g_about.window ? WINAPI_GetWindowDC(g_about.window) : nullptr;
  g_about.port = g_about.window ? CreatePortAssociation(g_about.window, nullptr, 0) : nullptr;
  // Without a window or port nothing is shown, but the clean-up below still runs and the result is
  // still 0.
  if (g_about.port) {
    CGrafPtr saved = nullptr;
    GDHandle dev = nullptr;
    GetGWorld(&saved, &dev);
    SetGWorld(g_about.port, nullptr);
    PortSize(f.right, SInt16(f.bottom + below));
    SetGWorld(saved, dev);
    window_center_on_screen(g_about.port);
    ShowWindow(g_about.window, SW_SHOWNORMAL);
    BringWindowToTop(g_about.window);
    about_draw(splash);
    if (splash) {
      // The unsigned difference stays right even if the tick counter wraps. An event that the mask
      // lets through ends the splash before kSplashTicks is reached.
      UInt32 start = TickCount();
      EventRecord e{};
      while (!WaitNextEvent(0x1A, &e, 1, nullptr) && TickCount() - start < kSplashTicks)
        kelvo_idle();
    } else {
      about_credits(g_about.port);
    }
  }
  // The window goes before the picture is released, since about_paint draws from that picture.
  if (g_about.window) DestroyWindow(g_about.window);  // takes its port association along
  if (!splash) {
    EnableWindow(winshell_frame_hwnd(), 1);
    // The child may have been closed meanwhile, or there may have been none, so the handle is
    // tested before it gets the focus.
    if (IsWindow(remembered)) winshell_set_focus(remembered);
  }
  HUnlock(reinterpret_cast<Handle>(pic));
  ReleaseResource(reinterpret_cast<Handle>(pic));
  g_about = about_state{};
  trace_msg("< about_cmd");
  return 0;
}

void about_draw(Boolean splash) {
  if (!g_about.port) return;
  CGrafPtr saved = nullptr;
  GDHandle dev = nullptr;
  // The caller's port is put back at the end, which lets about_paint run in the middle of the
  // credits loop without diverting its drawing.
  GetGWorld(&saved, &dev);
  SetGWorld(g_about.port, nullptr);
  DrawPicture(g_about.picture, &g_about.frame);
  TextFont(0);
  TextFace(1);
  TextSize(8);
  char version[16];
  std::snprintf(version, sizeof version, "%d.%d%s", 4, 0, "");
  const Rect& f = g_about.frame;
  if (splash) {
    Rect line{f.bottom, f.left, SInt16(f.bottom + kSplashTextLine), f.right};
    EraseRect(&line);
    pen_move_to(int16_t(f.left + 4), int16_t(f.bottom + 15));
    text_draw_cstr(kProductName);
    // Right-aligned by the measured width, so font, style and size must be set before this.
    pen_move_to(int16_t(f.right - text_width_cstr(version) - 2), int16_t(f.bottom + 15));
  } else
    pen_move_to(int16_t(f.left + 13), int16_t(f.bottom - 20));
  text_draw_cstr(version);
  SetGWorld(saved, dev);
}

// Draws the credits once into a tall offscreen buffer, then copies a window of 150 by 150 pixels
// from it, one pixel lower each time. It returns when about_g's stop flag is set, or at once with
// an error if the buffer or picture can't be had.
SInt16 about_credits(CGrafPtr port) {
  Rect bounds{0, 0, 1800, 150};
  GWorldPtr buffer = nullptr;
  OSErr err = NewGWorld(&buffer, 32, &bounds, nullptr, nullptr, 0);
  if (err || !buffer) return err ? err : SInt16(-1);
  LockPixels(GetGWorldPixMap(buffer));
  CGrafPtr saved = nullptr;
  GDHandle dev = nullptr;
  GetGWorld(&saved, &dev);
  SetGWorld(buffer, nullptr);
  err = draw_pict_at(kPictCredits, 0, 0);
  if (err) {
    SetGWorld(saved, dev);
    DisposeGWorld(buffer);
    return err;
  }
  SetGWorld(port, nullptr);
  Rect src{0, 0, 150, 150};
  Rect dst = src;
  OffsetRect(&dst, 240, 50);
  // CopyBits tints its result with the current foreground and background colours, so both are set
  // before the loop.
  RGBForeColor(color_get_rgb(5));
  RGBBackColor(color_get_rgb(0));
  g_about.stop = 0;
  UInt32 next = TickCount();
  while (!g_about.stop) {
    while (TickCount() < next && !g_about.stop) msg_pump_one();
    if (g_about.stop) break;
    CopyBits(GetPortBitMapForCopyBits(buffer), GetPortBitMapForCopyBits(port), &src, &dst,
             ditherCopy, nullptr);
    // One pixel every 3 ticks is about 20 pixels a second. The top edge runs from 0 to 1650, where
    // the view touches the end of the buffer, and the next step starts over.
    OffsetRect(&src, 0, 1);
    if (src.bottom > 1800) src = Rect{0, 0, 150, 150};
    // Counted from the end of the copy, so a slow copy delays the scroll instead of making it jump
    // to catch up.
    next = TickCount() + 3;
  }
  SetGWorld(saved, dev);
  DisposeGWorld(buffer);
  return 0;
}

// Only raises the flag. The credits loop notices it while pumping messages, and about_cmd then
// destroys the window outside its own callback.
void about_dismiss() { g_about.stop = 1; }
void about_paint() { about_draw(0); }
