// Offscreen buffers, the active-rectangle registry, copies and the masked blend.
#include "processing/video/gworld.h"

#include <cstdio>

#include "platform/toolbox/macerrors.h"
#include "shell/report.h"
#include "shell/trace.h"
#include "shell/util/color.h"
#include "shell/window.h"

// Keeps up to 20 buffer-to-rectangle entries that say which part of each buffer holds its picture,
// and builds the buffer copies, file drawing and blend on them. A buffer without an entry counts
// as filled to its full port rectangle. Creation locks the pixels and disposal unlocks them, so
// base addresses can be read at any time between the two. Routines that draw switch the current
// port for the duration and put it back on return.
gworld_rect_entry g_gworld_rects[kGworldRectEntries];
gworld_importer_ops g_gworld_importer = {};

namespace {


// Puts the remembered port and device back when it leaves scope, on every path.
class saved_port {
 public:
  saved_port() { GetGWorld(&port_, &device_); }
  ~saved_port() { SetGWorld(port_, device_); }
  // A copy would put the port back a second time, at the wrong moment.
  saved_port(const saved_port&) = delete;
  saved_port& operator=(const saved_port&) = delete;

 private:
  CGrafPtr port_ = nullptr;
  GDHandle device_ = nullptr;
};

bool has_pixels(CGrafPtr port) { return port && port->portPixMap && *port->portPixMap; }

// Edges may coincide, and an empty inner rectangle passes, but one whose right or bottom lies
// before its left or top is refused.
bool rect_inside(const Rect& inner, const Rect& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom && inner.left <= inner.right && inner.top <= inner.bottom;
}

void trace_exit(const char* name) {
  char line[64];
  std::snprintf(line, sizeof line, "%c%s", kTraceExitMark, name);
  trace_msg(line);
}

// The copy every routine below shares: CopyBits from the source's active rectangle
// to `dst_rect` of the destination in black on white.
OSErr copy_rect(GWorldPtr source, GWorldPtr destination, const Rect* dst_rect_or_null,
                Point offset, int16_t mode) {
  trace_msg("video_copybits_scaled");
  // Running this before the null test is harmless: a null buffer yields an empty rectangle.
  Rect src_rect = gworld_get_rect(source);
  if (!source || !destination) return -1;
  if (!has_pixels(source) || !has_pixels(destination)) return -1;
  // A registered rectangle larger than its buffer would make CopyBits read outside
  // the picture; the copy is refused instead.
  if (!rect_inside(src_rect, source->portRect)) return paramErr;
  // Without a target the copy keeps its size and only moves: a source spanning 0 to 320 across
  // with offset.h 10 lands on 10 to 330.
  Rect dst_rect = dst_rect_or_null ? *dst_rect_or_null : src_rect;
  if (!dst_rect_or_null) OffsetRect(&dst_rect, offset.h, offset.v);

  saved_port keep;
  gworld_set(destination, nullptr);
  RGBColor fore, back;
  GetForeColor(&fore);
  GetBackColor(&back);
  // CopyBits tints its result with the current foreground and background colours; black on white
  // leaves the picture's colours as they are.
  RGBForeColor(color_get_rgb(5));
  color_set_back(color_get_rgb(0));
  CopyBits(GetPortBitMapForCopyBits(source), GetPortBitMapForCopyBits(destination), &src_rect,
           &dst_rect, mode, nullptr);
  // Read before the colours are put back, since later QuickDraw calls can replace the error.
  OSErr status = QDError();
  RGBForeColor(&fore);
  color_set_back(&back);
  if (status == noErr) trace_exit("video_copybits_scaled");
  return status;
}

}  // namespace

// The address stays valid because gworld_create leaves the pixels locked. On a buffer without
// pixels `out` is not written.
bool gworld_get_pixels(GWorldPtr buffer, gworld_pixels* out) {
  if (!has_pixels(buffer)) return false;
  PixMapHandle pm = GetGWorldPixMap(buffer);
  out->base = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
  out->row_bytes = GetPixRowBytes(pm);
  out->depth = GetPixDepth(pm);
  return out->base != nullptr;
}

int16_t gworld_create(GWorldPtr* buffer, const Rect* bounds, int16_t depth, CTabHandle ctab) {
  if (!buffer) return -1;
  saved_port keep;
  *buffer = nullptr;
  if (depth > 40) return -1;
  if (depth == 24) depth = 32;
  CTabHandle grey = nullptr;
  // Depth 40, for example, loads colour table 40 and becomes an 8-bit buffer; the caller's table
  // is ignored here.
  if (depth >= 33) {
    grey = GetCTable(depth);
    if (!grey) return -1;
    ctab = grey;
    depth = int16_t(depth - 32);
  }
  OSErr status = NewGWorld(buffer, depth, bounds, ctab, nullptr, 0);
  if (status == noErr) status = QDError();
  if (status == noErr && !*buffer) status = -1;
  if (grey) DisposeCTable(grey);  // the buffer holds its own copy
  if (status != noErr) {
    if (*buffer) DisposeGWorld(*buffer);
    *buffer = nullptr;
    return status;
  }
  // Makes the new buffer current, so that GetGWorld below returns its own device and the erase at
  // the end lands in it.
  gworld_set(*buffer, nullptr);
  if (depth <= 8) {
    GDHandle device = nullptr;
    CGrafPtr port = nullptr;
    GetGWorld(&port, &device);
    if (device && *device) {
      (*device)->gdResPref = 5;
      ITabHandle itab = (*device)->gdITable;
      // A fresh seed no longer matches the colour table's, which makes QuickDraw rebuild the
      // inverse table at the resolution just set. GDeviceChanged is needed because the record was
      // edited directly.
      if (itab && *itab) (*itab)->iTabSeed = GetCTSeed();
      GDeviceChanged(device);
    }
    status = QDError();
    if (status != noErr) {
      // Nobody can use a buffer whose colour matching is broken; it is disposed
      // here rather than left for the caller, who only sees the error.
      gworld_dispose(buffer);
      return status;
    }
  }
  LockPixels(GetGWorldPixMap(*buffer));
  Rect erase = (*buffer)->portRect;
  EraseRect(&erase);
  return 0;
}

void gworld_dispose(GWorldPtr* buffer) {
  if (!buffer || !*buffer || !has_pixels(*buffer)) return;
  GWorldPtr world = *buffer;
  // The entry goes first; otherwise a later buffer allocated at the same address would inherit
  // this one's rectangle.
  gworld_forget_rect(world);
  CGrafPtr current = nullptr;
  GetGWorld(&current, nullptr);
  if (current == world) app_window_focus_other(world);
  UnlockPixels(GetGWorldPixMap(world));
  DisposeGWorld(world);  // leaves the screen port current if it still was
  *buffer = nullptr;
}

void gworld_set(CGrafPtr port, GDHandle device) {
  if (!has_pixels(port)) return;
  SetGWorld(port, device);
  // SetGWorld ignores the device argument for an offscreen port, so a device given explicitly has
  // to be set separately.
  if (device) SetGDevice(device);
}

int16_t gworld_set_rect(GWorldPtr buffer, const Rect* rect) {
  if (!buffer || !rect) return -1;
  int free_entry = -1;
  for (int i = 0; i < kGworldRectEntries; ++i) {
    if (g_gworld_rects[i].buffer == buffer) {
      g_gworld_rects[i].rect = *rect;
      return 0;
    }
    // The scan goes on past a free entry because the buffer may already be registered further
    // along; stopping here would give it two entries.
    if (!g_gworld_rects[i].buffer && free_entry < 0) free_entry = i;
  }
  if (free_entry < 0) return -1;
  g_gworld_rects[free_entry] = {buffer, *rect};
  return 0;
}

Rect gworld_get_rect(GWorldPtr buffer) {
  if (!buffer) return Rect{0, 0, 0, 0};
  for (const gworld_rect_entry& e : g_gworld_rects)
    if (e.buffer == buffer) return e.rect;
  return buffer->portRect;
}

int16_t gworld_get_width(GWorldPtr buffer) {
  Rect r = gworld_get_rect(buffer);
  return int16_t(r.right - r.left);
}

int16_t gworld_get_height(GWorldPtr buffer) {
  Rect r = gworld_get_rect(buffer);
  return int16_t(r.bottom - r.top);
}

void gworld_forget_rect(GWorldPtr buffer) {
  for (gworld_rect_entry& e : g_gworld_rects)
    if (e.buffer == buffer) e = {nullptr, {0, 0, 0, 0}};
}

void gworld_clear_rects() {
  for (gworld_rect_entry& e : g_gworld_rects) e = {nullptr, {0, 0, 0, 0}};
}

OSErr video_copybits_scaled(GWorldPtr source, GWorldPtr destination) {
  Rect dst = gworld_get_rect(destination);
  return copy_rect(source, destination, &dst, Point{0, 0}, ditherCopy);
}

OSErr video_copybits_scaled_to_rect(GWorldPtr source, GWorldPtr destination, const Rect* target) {
  if (!target) return -1;
  return copy_rect(source, destination, target, Point{0, 0}, ditherCopy);
}

OSErr video_copybits_offset(GWorldPtr source, GWorldPtr destination, Point offset) {
  return copy_rect(source, destination, nullptr, offset, ditherCopy);
}

OSErr video_copybits_same_rect(GWorldPtr source, GWorldPtr destination) {
  return video_copybits_offset(source, destination, Point{0, 0});
}

// Unlike the other copies this one does not dither, so reducing the depth maps each pixel on its
// own.
OSErr video_copybits_plain(GWorldPtr source, GWorldPtr destination) {
  return copy_rect(source, destination, nullptr, Point{0, 0}, srcCopy);
}

OSErr video_draw_file_with_grafimporter(AliasHandle alias, GWorldPtr* buffer, const Rect* target) {
  trace_msg("video_draw_file_with_grafimporter");
  if (!alias || !buffer) return -1;
  FSSpec file;
  Boolean changed = false;
  OSErr status = ResolveAlias(nullptr, alias, &file, &changed);
  if (status != noErr) return status;
  if (!g_gworld_importer.open) return kNoImporterErr;
  void* importer = nullptr;
  status = g_gworld_importer.open(&file, &importer);
  // Passed back without a report, so the caller can tell an unrecognised file from a failure the
  // user has already been told about.
  if (status == kNoImporterErr) return status;
  if (status != noErr) {
    report_error(status, "Unable to open file; image format not recognized");
    return kErrAlreadyReported;
  }
  status = noErr;
  {
    saved_port keep;
    Rect draw_rect;
    // An existing buffer is reused and erased only within its active rectangle. A null one is
    // created at the picture's natural size, and it stays with the caller even if drawing then
    // fails.
    if (*buffer) {
      draw_rect = gworld_get_rect(*buffer);
    } else {
      status = g_gworld_importer.natural_bounds(importer, &draw_rect);
      if (status == noErr) status = gworld_create(buffer, &draw_rect, 32, nullptr);
    }
    if (status == noErr) {
      gworld_set(*buffer, nullptr);
      EraseRect(&draw_rect);
      status = g_gworld_importer.draw(importer, *buffer, target);
    }
  }
  g_gworld_importer.close(importer);
  return status;
}

OSErr video_draw_file(AliasHandle alias, GWorldPtr* buffer) {
  return video_draw_file_with_grafimporter(alias, buffer, nullptr);
}

int16_t gworld_blend_masked(GWorldPtr source, GWorldPtr destination, GWorldPtr mask) {
  gworld_pixels s, d, m;
  if (!gworld_get_pixels(source, &s) || !gworld_get_pixels(destination, &d) ||
      !gworld_get_pixels(mask, &m))
    return -1;
  if (s.depth != 32 || d.depth != 32 || m.depth != 32) return -1;
  int width = gworld_get_width(source), height = gworld_get_height(source);
  // Measured against the whole port rectangle, not the active one, because the loops start at the
  // base address and must stay within the memory.
  auto fits = [&](GWorldPtr b) {
    const Rect& r = b->portRect;
    return r.right - r.left >= width && r.bottom - r.top >= height;
  };
  if (width < 0 || height < 0 || !fits(source) || !fits(destination) || !fits(mask)) return -1;
  for (int y = 0; y < height; ++y) {
    const uint8_t* sp = s.base + size_t(y) * s.row_bytes;
    uint8_t* dp = d.base + size_t(y) * d.row_bytes;
    const uint8_t* mp = m.base + size_t(y) * m.row_bytes;
    for (int x = 0; x < width; ++x, sp += 4, dp += 4, mp += 4) {
      float a = float(mp[1]) * (1.0f / 255.0f);
      float b = 1.0f - a;
      // Mask 255 keeps the destination and 0 takes the source. Mask 128 with destination 200 and
      // source 100 gives about 150.2, stored as 150 because the fraction is dropped.
      for (int c = 1; c < 4; ++c) dp[c] = uint8_t(int(a * float(dp[c]) + b * float(sp[c])));
      dp[0] = 0;
    }
  }
  return 0;
}
