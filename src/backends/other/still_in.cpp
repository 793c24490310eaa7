#include "backends/other/still_in.h"

#include <cstring>
#include <unordered_map>
#include <vector>

#include "engine/windows/win_in.h"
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
  if (OSErr err = OSErr(GraphicsImportSetGWorld(gi, buffer, nullptr))) return err;
  if (target)
    if (OSErr err = OSErr(GraphicsImportSetBoundsRect(gi, target))) return err;
  return OSErr(GraphicsImportDraw(gi));
}
void importer_close(void* importer) { CloseComponent(static_cast<ComponentInstance>(importer)); }

}  // namespace

void still_init() {
  std::memset(&g_still_in, 0, sizeof g_still_in);
  if (!g_gworld_importer.open)
    g_gworld_importer = gworld_importer_ops{importer_open, importer_bounds, importer_draw, importer_close};
}

OSErr still_preflight() {
  if (!g_media.has_visual) {
    report_error(-1,
                 "The setting specifies a still image, but the source media does not contain an "
                 "image or video.");
    return -999;
  }
  for (uint8_t panel = 1; panel <= 4; ++panel) setting_set_enabled(9, panel, 0);
  switch (g_curr_setting.output_format()) {
    case 101:
      g_proc_setting.set_video_codec(FOUR_CC("jpeg"));
      g_proc_setting.set_video_codec_maker(FOUR_CC("appl"));
      g_proc_setting.set_comp_mode(1);
      g_proc_setting.set_comp_submode(1);
      break;
    case 102: g_proc_setting.set_video_depth(8); break;
    default: break;
  }
  return 0;
}

OSErr still_in_open(const FSSpec* file) {
  still_in_dispose();
  g_media.in_spec = *file;
  if (!g_gworld_importer.open) return kNoImporterErr;
  void* importer = nullptr;
  OSErr err = g_gworld_importer.open(file, &importer);
  if (err == kNoImporterErr) return err;
  if (err || !importer) {
    report_error(err ? err : -1, "Unable to open file; image format not recognized");
    return -999;
  }
  g_still_in.importer = importer;
  Rect b{};
  if ((err = g_gworld_importer.natural_bounds(importer, &b))) return err;
  g_still_in.bounds = b;
  g_media.src_height = SInt16(b.bottom - b.top);
  g_media.src_width = SInt16(b.right - b.left);
  g_time.movie_in_timescale = 600;
  g_time.movie_in_duration = 1;
  g_media.has_visual = g_media.has_video = 1;
  Rect local{0, 0, g_media.src_height, g_media.src_width};
  if ((err = gworld_create(&g_still_in.image, &local, 32, nullptr))) return err;
  if ((err = g_gworld_importer.draw(importer, g_still_in.image, &local))) return err;
  // The Source window lives in the frame; without one (a tool run) there is none.
  if (!winshell_frame_hwnd()) return 0;
  if ((err = win_in_create())) return err;
  g_win_in_source = win_in_source_facts{nullptr, g_media.src_width, g_media.src_height, true, true,
                                        false, true};
  win_in_sv_size(8);
  return win_in_show();
}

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
    gworld_forget_rect(g_still_in.image);
    gworld_dispose(&g_still_in.image);
  }
  if (g_still_in.importer && g_gworld_importer.close) g_gworld_importer.close(g_still_in.importer);
  std::memset(&g_still_in, 0, sizeof g_still_in);
  return 0;
}

OSErr still_ctable_from_pixels(GWorldPtr image, Handle* table) {
  if (!table) return paramErr;
  *table = nullptr;
  PixMapHandle pm = image ? GetGWorldPixMap(image) : nullptr;
  if (!pm || !*pm || (*pm)->pixelSize != 32) return -1;
  const Rect b = (*pm)->bounds;
  const auto* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
  const int32_t row = GetPixRowBytes(pm);
  std::vector<uint32_t> colours;
  std::unordered_map<uint32_t, int> seen;
  for (int y = 0; y < b.bottom - b.top; ++y) {
    const uint8_t* p = base + size_t(y) * size_t(row);
    for (int x = 0; x < b.right - b.left; ++x, p += 4) {
      const uint32_t rgb = (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
      if (seen.emplace(rgb, 0).second) {
        if (colours.size() == 256) return -1;
        colours.push_back(rgb);
      }
    }
  }
  if (colours.empty()) return -1;
  Handle h = NewHandleClear(Size(8 + 8 * colours.size()));
  if (!h) return memFullErr;
  auto* t = reinterpret_cast<ColorTable*>(*h);
  t->ctSize = int16_t(colours.size() - 1);
  for (size_t i = 0; i < colours.size(); ++i) {
    auto wide = [](uint32_t v) { return uint16_t(v * 0x101); };
    t->ctTable[i].value = int16_t(i);
    t->ctTable[i].rgb = RGBColor{wide((colours[i] >> 16) & 0xff), wide((colours[i] >> 8) & 0xff),
                                 wide(colours[i] & 0xff)};
  }
  *table = h;
  return 0;
}

OSErr still_get_ctable(Handle* table) { return still_ctable_from_pixels(g_still_in.image, table); }
