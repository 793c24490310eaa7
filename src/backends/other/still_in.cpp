/*
 * Opens a still image through a table of importer functions, draws it once into a 32-bit buffer
 * and serves everything else from that buffer: scaled frames, the colour table and the Source
 * window. The open image lives in g_still_in, which still_in_open fills and still_in_dispose
 * empties. still_init must run first, since it installs the platform's importer when no other is
 * there. The drawing code also reads the window's image rectangle and the importer's description
 * for the information panel.
 */
#include "backends/other/still_in.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "engine/windows/win_in.h"
#include "platform/toolbox/components.h"
#include "shell/winlayer/text_native.h"
#include "shell/winlayer/control.h"
#include "shell/util/clip.h"
#include "shell/util/pen.h"
#include "processing/palette/ctable.h"
#include "engine/media_depth.h"
#include "platform/quicktime/components.h"
#include "shell/winlayer/winshell.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/memory.h"

#include "processing/video/gworld.h"
#include "processing/video/vid_size.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/report.h"

still_in_state g_still_in{};

namespace {

// The graphics importers of the platform, drawing losslessly.
OSErr importer_open(const FSSpec* file, void** importer) {
  // The instance is handed back even on failure, when it may be null, so a caller must check both
  // the error and the pointer.
  ComponentInstance gi = nullptr;
  const OSErr err = GetGraphicsImporterForFile(file, &gi);
  if (err == noErr) GraphicsImportSetQuality(gi, 0x400);
  *importer = gi;
  return err;
}
OSErr importer_bounds(void* importer, Rect* bounds) {
  return OSErr(GraphicsImportGetNaturalBounds(static_cast<ComponentInstance>(importer), bounds));
}
OSErr importer_draw(void* importer, GWorldPtr buffer, const Rect* target) {
  auto gi = static_cast<ComponentInstance>(importer);
  // The destination is set before the rectangle and the drawing. Without a target rectangle the
  // importer keeps its own bounds.
  if (OSErr err = OSErr(GraphicsImportSetGWorld(gi, buffer, nullptr))) return err;
  if (target)
    if (OSErr err = OSErr(GraphicsImportSetBoundsRect(gi, target))) return err;
  return OSErr(GraphicsImportDraw(gi));
}
void importer_close(void* importer) { CloseComponent(static_cast<ComponentInstance>(importer)); }

}  // namespace

void still_init() {
  std::memset(&g_still_in, 0, sizeof g_still_in);
  // An importer table installed earlier is kept.
  if (!g_gworld_importer.open)
    g_gworld_importer = gworld_importer_ops{importer_open, importer_bounds, importer_draw, importer_close};
}

// Readies the setting for a still. The format is read from the current setting, while the changes
// go to the processing copy.
OSErr still_preflight() {
  if (!g_media.has_visual) {
    report_error(-1,
                 "The setting specifies a still image, but the source media does not contain an "
                 "image or video.");
    return -999;
  }
  // Panels 1 to 4 of group 9 are switched off for a still.
  for (uint8_t panel = 1; panel <= 4; ++panel) setting_set_enabled(9, panel, 0);
  switch (g_curr_setting.output_format()) {
    case 101:
      // Format 101 is a JPEG file, whose writer stores the compressor's frame as it is, so the
      // codec has to be JPEG.
      g_proc_setting.set_video_codec(FOUR_CC("jpeg"));
      g_proc_setting.set_video_codec_maker(FOUR_CC("appl"));
      g_proc_setting.set_comp_mode(1);
      g_proc_setting.set_comp_submode(1);
      break;
    // The GIF is compressed at 8 bits, so the processing uses the same depth.
    case 102: g_proc_setting.set_video_depth(8); break;
    default: break;
  }
  return 0;
}

// Whatever was open is closed first. A failure after the importer is stored leaves it, and
// anything made since, in g_still_in for still_in_dispose to free.
OSErr still_in_open(const FSSpec* file) {
  still_in_dispose();
  g_media.in_spec = *file;
  if (!g_gworld_importer.open) return kNoImporterErr;
  void* importer = nullptr;
  OSErr err = g_gworld_importer.open(file, &importer);
  // Returned without a report, so the caller can tell a file no importer handles from an image
  // that failed to open.
  if (err == kNoImporterErr) return err;
  if (err == invalidRect) {
    report_error(err, "Unable to open file; the image is larger than this program can process");
    return -999;
  }
  if (err || !importer) {
    report_error(err ? err : -1, "Unable to open file; image format not recognized");
    return -999;
  }
  g_still_in.importer = importer;
  Rect b{};
  if ((err = g_gworld_importer.natural_bounds(importer, &b))) return err;
  g_still_in.bounds = b;
  g_still_in.importer_name = "";
  // The importer pointer is a component instance only when this file's own functions made it;
  // another table's pointer must not be cast.
  if (g_gworld_importer.open == importer_open) {
    auto gi = static_cast<ComponentInstance>(importer);
    ImageDescriptionHandle desc = nullptr;
    if ((err = OSErr(GraphicsImportGetImageDescription(gi, &desc)))) return err;
    g_still_in.description = reinterpret_cast<Handle>(desc);
    const char* name = nullptr;
    if (GetComponentInfo(gi, nullptr, &name) == noErr && name) g_still_in.importer_name = name;
  }
  // The size comes from the difference of the edges, because the bounds need not start at 0: a
  // left of 20 and a right of 660 give a width of 640.
  g_media.src_height = SInt16(b.bottom - b.top);
  g_media.src_width = SInt16(b.right - b.left);
  // The still counts as a movie one unit long at 600 units a second.
  g_time.movie_in_timescale = 600;
  g_time.movie_in_duration = 1;
  g_media.has_visual = g_media.has_video = 1;
  // The same size moved to the origin, so an image with offset bounds still fills the buffer from
  // its first pixel.
  Rect local{0, 0, g_media.src_height, g_media.src_width};
  if ((err = gworld_create(&g_still_in.image, &local, 32, nullptr))) return err;
  if ((err = g_gworld_importer.draw(importer, g_still_in.image, &local))) return err;
  still_get_ctable(&g_still_in.ctable);  // none for an image of more colours
  // The Source window lives in the frame; without one (a tool run) there is none.
  if (!winshell_frame_hwnd()) return 0;
  if ((err = win_in_create())) return err;
  g_win_in_source = win_in_source_facts{nullptr, g_media.src_width, g_media.src_height, true, true,
                                        false, true};
  win_in_sv_size(8);
  return win_in_show();
}

// Narrows the buffer's rectangle to the crop for the length of the copy, so the scaler reads only
// that part. The full rectangle is put back before any error is returned, since later frames and
// the window need it.
OSErr still_copybits_scaled(GWorldPtr frame) {
  if (!g_still_in.image || !frame) return -1;
  const Rect saved = gworld_get_rect(g_still_in.image);
  Rect crop = media_clip_crop(g_crop_rect, g_media.src_height, g_media.src_width);
  gworld_set_rect(g_still_in.image, &crop);
  const OSErr err = video_copybits_scaled(g_still_in.image, frame);
  gworld_set_rect(g_still_in.image, &saved);
  return err;
}

OSErr still_in_dispose() {
  if (g_still_in.image) {
    // The rectangle recorded for the buffer is dropped while the pointer still names it; the
    // dispose comes after.
    gworld_forget_rect(g_still_in.image);
    gworld_dispose(&g_still_in.image);
  }
  if (g_still_in.importer && g_gworld_importer.close) g_gworld_importer.close(g_still_in.importer);
  if (g_still_in.description) DisposeHandle(g_still_in.description);
  if (g_still_in.ctable) DisposeHandle(g_still_in.ctable);
  // Clearing every pointer makes a second call do nothing, which still_in_open relies on when no
  // image is open.
  std::memset(&g_still_in, 0, sizeof g_still_in);
  return 0;
}

OSErr still_ctable_from_pixels(GWorldPtr image, Handle* table) {
  if (!table) return paramErr;
  *table = nullptr;
  // Only 32-bit pixels are accepted, as the loop below steps four bytes at a time.
  PixMapHandle pm = image ? GetGWorldPixMap(image) : nullptr;
  if (!pm || !*pm || (*pm)->pixelSize != 32) return -1;
  const Rect b = (*pm)->bounds;
  const auto* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
  const int32_t row = GetPixRowBytes(pm);
  std::vector<uint32_t> colours;
  std::unordered_map<uint32_t, int> seen;
  for (int y = 0; y < b.bottom - b.top; ++y) {
    // Rows are found by the buffer's row length, which can be longer than the width times four.
    const uint8_t* p = base + size_t(y) * size_t(row);
    for (int x = 0; x < b.right - b.left; ++x, p += 4) {
      // The first byte of a pixel is left out, so two pixels that differ only there count as one
      // colour.
      const uint32_t rgb = (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
      if (seen.emplace(rgb, 0).second) {
        // The 257th different colour ends the scan at once, before any table is allocated.
        if (colours.size() == 256) return -1;
        colours.push_back(rgb);
      }
    }
  }
  if (colours.empty()) return -1;
  // Eight bytes of header and eight for each colour: a two-colour image takes 24.
  Handle h = NewHandleClear(Size(8 + 8 * colours.size()));
  if (!h) return memFullErr;
  auto* t = reinterpret_cast<ColorTable*>(*h);
  // A colour table stores its count less one: 256 colours give 255.
  t->ctSize = int16_t(colours.size() - 1);
  for (size_t i = 0; i < colours.size(); ++i) {
    // Spreads 8 bits over 16 by repeating the byte: 0x80 becomes 0x8080 and 0xFF becomes 0xFFFF.
    auto wide = [](uint32_t v) { return uint16_t(v * 0x101); };
    t->ctTable[i].value = int16_t(i);
    t->ctTable[i].rgb = RGBColor{wide((colours[i] >> 16) & 0xff), wide((colours[i] >> 8) & 0xff),
                                 wide(colours[i] & 0xff)};
  }
  *table = h;
  return 0;
}

OSErr still_get_ctable(Handle* table) { return still_ctable_from_pixels(g_still_in.image, table); }

std::vector<std::string> still_in_info_lines() {
  std::vector<std::string> lines;
  const char* name = g_still_in.importer_name ? g_still_in.importer_name : "";
  if (*name) lines.push_back(std::strcmp(name, "JFIF") == 0 ? "JPEG" : name);
  // A description too short for the whole structure is treated as none; the size then comes from
  // the bounds and the depth is taken as 32.
  const auto* d = g_still_in.description && GetHandleSize(g_still_in.description) >= Size(sizeof(ImageDescription))
                      ? reinterpret_cast<const ImageDescription*>(*g_still_in.description)
                      : nullptr;
  char text[128];
  const int w = d ? d->width : g_still_in.bounds.right - g_still_in.bounds.left;
  const int h = d ? d->height : g_still_in.bounds.bottom - g_still_in.bounds.top;
  std::snprintf(text, sizeof text, "Size: %d x %d", w, h);
  lines.push_back(text);
  std::string compression;
  if (d && d->name[0]) {
    // The name is length-prefixed in a 32-byte field, so at most 31 characters are read whatever
    // the length byte says.
    compression = std::string(reinterpret_cast<const char*>(d->name + 1), std::min<size_t>(d->name[0], 31)) +
                  " compression";
    lines.push_back(compression);
  }
  // Without a quality value the compression text stands here a second time, or nothing when that
  // is unknown too.
  std::string quality = compression;
  if (d && d->spatialQuality) quality = "quality " + std::to_string(d->spatialQuality);
  char depth[64] = "";
  media_depth_name(1, d ? d->depth : 32, depth, sizeof depth);
  lines.push_back(quality + ", " + depth);
  return lines;
}

// Draws the image first and the panel under it only if that copy succeeded. The caller's port and
// colours are put back at the end.
void still_in_draw(CGrafPtr port) {
  if (!g_still_in.image || !port) return;
  GrafPtr saved_port = nullptr;
  GetPort(&saved_port);
  RGBColor fore{}, back{};
  GetForeColor(&fore);
  GetBackColor(&back);
  const RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
  RGBForeColor(&black);
  RGBBackColor(&white);
  SetPort(reinterpret_cast<GrafPtr>(port));
  const Rect image = g_win_in.movie_rect;
  const Rect whole = gworld_get_rect(g_still_in.image);
  CopyBits(GetGWorldPixMap(g_still_in.image) ? *GetGWorldPixMap(g_still_in.image) : nullptr,
           GetPortBitMapForCopyBits(port), &whole, &image, ditherCopy, nullptr);
  if (QDError() == noErr) {
    RGBBackColor(&back);
    Rect bounds{};
    GetPortBounds(port, &bounds);
    // The panel starts 21 pixels under the image and keeps 8 pixels from the window's other edges.
    const Rect panel{SInt16(image.bottom + 21), 8, SInt16(bounds.bottom - 8), SInt16(bounds.right - 8)};
    clip_saved clip{};
    clip_begin_rect(&panel, &clip);
    control_erase_panel(&panel);
    control_set_font(1, nullptr);
    SInt16 y = SInt16(panel.top + 15);
    for (const std::string& line : still_in_info_lines()) {
      pen_move_to(13, y);  // the text is drawn from the native pen
      text_draw_cstr(line.c_str());
      y = SInt16(y + 12);
    }
    if (g_still_in.ctable) {
      // The swatches take 160 x 64 pixels at the panel's right end.
      const Rect swatch{panel.top, SInt16(bounds.right - 168), SInt16(panel.top + 64), SInt16(bounds.right - 8)};
      GWorldPtr swatches = nullptr;
      if (ctable_render(&swatches, &swatch, reinterpret_cast<CTabHandle>(g_still_in.ctable)) == noErr && swatches) {
        const Rect from = gworld_get_rect(swatches);
        CopyBits(*GetGWorldPixMap(swatches), GetPortBitMapForCopyBits(port), &from, &swatch, srcCopy, nullptr);
        gworld_dispose(&swatches);
        // A vertical line one pixel to the left sets the swatches off from the text.
        MoveTo(SInt16(swatch.left - 1), swatch.top);
        LineTo(SInt16(swatch.left - 1), SInt16(swatch.bottom - 1));
      }
    }
    clip_end_rect(&clip);
  }
  RGBForeColor(&fore);
  RGBBackColor(&back);
  SetPort(saved_port);
}
