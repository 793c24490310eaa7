/*
 * Reads video frames of an AVI file into a GWorld through the AVI_read library calls.
 * avi_read_open keeps one reader in a file-wide handle and leaves the file's rate, scale and codec
 * in g_media; avi_video_in_read_frame uses the rate and scale to turn a movie time into a frame
 * number and fetches that frame, either reduced to the output's size or as a bitmap that may be
 * cropped. avi_read_close has to run before another file can be opened.
 */
#include "backends/avi/avi_read.h"

#include <string>

#include "backends/quicktime/qt_media.h"
#include "engine/markers.h"
#include "engine/media.h"
#include "engine/windows/win_in.h"
#include "platform/companion/avi_lib.h"
#include "platform/quicktime/controller.h"
#include "platform/toolbox/fspath.h"
#include "processing/video/gworld.h"
#include "processing/video/vid_size.h"
#include "processing/video/video.h"
#include "shell/report.h"

namespace {

void* g_avi_reader = nullptr;
void* g_avi_bitmap = nullptr;
SInt32 g_avi_width = 0, g_avi_height = 0;  // of the file's frames

constexpr SInt32 kDeclined = -993;
constexpr SInt32 kNoFrameRate = -8962;

}  // namespace

// t counts from the in point, so the in point is added to get the time in the file. A time scale
// or scale of 0 or less gives frame 0 before any arithmetic.
SInt32 avi_read_frame_number(SInt32 t, SInt32 in_point, SInt32 time_scale, SInt32 rate, SInt32 scale) {
  if (time_scale <= 0 || scale <= 0) return 0;
  return media_muldiv(t + in_point, time_scale, rate) / scale;
}

OSErr avi_read_open(const FSSpec* file) {
  // With a reader open the call succeeds without looking at the file argument.
  if (g_avi_reader) return 0;
  g_avi_bitmap = nullptr;
  if (!file) return paramErr;
  const std::string path = fspath_of(*file);
  if (path.empty() || path.size() > 256) return bdNamErr;
  SInt32 rate = 0, scale = 0, width = 0, height = 0, frames = 0;
  UInt32 fourcc = 0;
  const SInt32 r = AVI_read_open(path.c_str(), &g_avi_reader, &rate, &scale, &fourcc, &width, &height, &frames, -8961);
  // Passed back without a message, unlike the failures below, which are reported here and return
  // kErrAlreadyReported to tell the caller so.
  if (r == kDeclined) return kDeclined;
  if (r == kNoFrameRate) {
    report_error(OSErr(r), "Unable to open file; its video stream gives a frame rate of 0 (scale or rate 0).");
    return kErrAlreadyReported;
  }
  if (r != 0) {
    report_error(OSErr(r), "Unable to open file; image format not recognized or codec not installed.");
    return kErrAlreadyReported;
  }
  g_avi_width = width;
  g_avi_height = height;
  g_media.avi_rate = rate;
  g_media.avi_scale = scale;
  g_media.avi_codec = fourcc;
  return 0;
}

namespace {

// Frame n as the reader's bitmap, cropped to the source's crop rectangle unless
// `no_crop`, copied into the frame.
OSErr read_bitmap(GWorldPtr frame, SInt32 n, Boolean no_crop) {
  const Rect port = gworld_get_rect(frame);
  const Rect& c = g_crop_rect;
  // An empty crop rectangle counts as no crop, as does one equal to the frame's own.
  const bool crop = !no_crop && (c.top != port.top || c.left != port.left || c.bottom != port.bottom ||
                                 c.right != port.right) && c.bottom > c.top && c.right > c.left;
  uint8_t* bits = nullptr;
  SInt32 row_bytes = 0, depth = 0;
  if (SInt32 err = AVI_read_getframe(n, &g_avi_bitmap, g_avi_reader, &bits, &row_bytes, &depth, crop, c.top, c.left,
                                     c.bottom, c.right))
    return OSErr(err);
  if (crop) {
    // The cropped picture starts at the origin: a crop from top 10, left 20 to bottom 250, right
    // 340 gives a frame 240 high and 320 wide.
    const Rect moved{0, 0, SInt16(c.bottom - c.top), SInt16(c.right - c.left)};
    gworld_set_rect(frame, &moved);
  } else if (port.bottom - port.top > g_avi_height || port.right - port.left > g_avi_width) {
    // Never read past the bitmap: a larger buffer takes the frame at its own size.
    const Rect own{0, 0, SInt16(g_avi_height), SInt16(g_avi_width)};
    gworld_set_rect(frame, &own);
  }
  if (depth == 16) gworld_from_dib16(bits, row_bytes, frame);
  else if (depth == 24) gworld_from_dib24(bits, row_bytes, frame);
  else if (depth == 32) gworld_from_dib32(bits, row_bytes, frame);
  // Released only after the copy above, which reads the pixels through bits.
  AVI_read_getframe_delete_hbitmap(g_avi_bitmap);
  g_avi_bitmap = nullptr;
  return noErr;
}

}  // namespace

OSErr avi_video_in_read_frame(GWorldPtr frame, SInt32 t, Boolean no_crop) {
  if (!g_avi_reader || !g_media.has_video || !g_media.avi_reader) return 0;
  if (!g_qt_src.movie || !frame) return -1;
  SInt32 time_scale = g_time.in.timescale > 0 ? g_time.in.timescale : g_time.movie_in_timescale;
  // For -9001 the time is the controller's current one, or 0 without a controller, and a positive
  // time scale from the controller also replaces g_time.in.timescale for later calls.
  if (t == -9001) {
    TimeScale ts = 0;
    t = g_win_in.controller ? SInt32(MCGetCurrentTime(g_win_in.controller, &ts)) : 0;
    if (ts > 0) time_scale = g_time.in.timescale = SInt32(ts);
  }
  const SInt32 n = avi_read_frame_number(t, g_markers.in_point, time_scale, g_media.avi_rate, g_media.avi_scale);
  Rect out{};
  if (vid_read_at_output_size(frame, &out)) {
    // The chain's reduction of the whole picture, done as the frame is converted.
    PixMapHandle pm = GetGWorldPixMap(frame);
    if (SInt32 err = AVI_read_getframe_reduced(n, g_avi_reader, reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm)),
                                               SInt32(GetPixRowBytes(pm)), out.right, out.bottom))
      return OSErr(err);
    gworld_set_rect(frame, &out);
  } else if (OSErr err = read_bitmap(frame, n, no_crop)) {
    return err;
  }
  // The engine steps as it does over a QuickTime source: by the output's frame
  // where that is longer than the source's.
  media_set_input_step(g_media.src_frame_dur);
  return 0;
}

void avi_read_close() {
  if (g_avi_reader) AVI_read_close(g_avi_reader);
  g_avi_reader = nullptr;
}
