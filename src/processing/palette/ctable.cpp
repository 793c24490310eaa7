/*
 * Obtains, shows and stores colour tables. Colours from 'clut' resources, built-in palettes,
 * movies or picture headers are first gathered as 8-bit triples, which `make_table` turns into a
 * QuickDraw table. `g_setting_ctab` holds the current table: `ctable_get` and `ctable_from_file`
 * replace it, `ctable_draw` paints it and `ctable_dispose` frees it. For saving, `ctable_render`
 * paints a grid of swatches into an 8-bit buffer, and `ctable_write_bmp8` writes that picture
 * together with its table. `ctable_init` uses this path to fill a newly created palettes folder.
 */
#include "processing/palette/ctable.h"

#include <cstdio>
#include <fstream>
#include <vector>

#include "platform/bytes.h"
#include "platform/toolbox/alias.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/process.h"
#include "platform/toolbox/resources.h"
#include "platform/quicktime/movies.h"
#include "processing/video/gworld.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "shell/report.h"
#include "shell/stubs.h"
#include "shell/trace.h"
#include "shell/util/file.h"
#include "shell/window.h"
#include "shell/winlayer/generic_window.h"

// May be null; the callers here test it before the call. On success the table it hands over
// becomes the caller's to keep.
OSErr (*g_ctable_media_in_get_ctable)(Handle* table) = nullptr;
// Set by `ctable_init` once the folder is found or created.
SInt32 g_palettes_dir_id = 0;

namespace {

// Filled by `ctable_folder`, which also replaces it with the target if the folder is an alias.
FSSpec g_palettes_folder{};

struct rgb {
  uint8_t r, g, b;
};

// The six-level colour cube, white first.
void add_cube(std::vector<rgb>* t, bool with_black) {
  // Blue changes fastest and each level is a step of 51, so 5 gives 255. The cube has 216 colours,
  // or 215 without black.
  for (int r = 5; r >= 0; --r)
    for (int g = 5; g >= 0; --g)
      for (int b = 5; b >= 0; --b)
        if (with_black || r || g || b) t->push_back({uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51)});
}

// The sizes are 216 for 4001, 256 for 4002 (215 + 40 + 1), 236 for 4003 (8 + 2 + 216 + 2 + 8) and
// 16 for 4004. Another id gives an empty list, which `ctable_load_clut` reports as an error.
std::vector<rgb> default_palette(int16_t id) {
  std::vector<rgb> t;
  static const rgb kVga[16] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},   {128, 128, 0},
                               {0, 0, 128},     {128, 0, 128},   {0, 128, 128}, {192, 192, 192},
                               {128, 128, 128}, {255, 0, 0},     {0, 255, 0},   {255, 255, 0},
                               {0, 0, 255},     {255, 0, 255},   {0, 255, 255}, {255, 255, 255}};
  switch (id) {
    case 4001:  // the browser-safe cube
      add_cube(&t, true);
      break;
    case 4002: {  // cube, then red, green, blue and grey ramps, black last
      add_cube(&t, false);
      static const uint8_t kRamp[10] = {0xEE, 0xDD, 0xBB, 0xAA, 0x88, 0x77, 0x55, 0x44, 0x22, 0x11};
      for (int c = 0; c < 4; ++c)
        for (uint8_t v : kRamp)
          t.push_back(c == 0 ? rgb{v, 0, 0} : c == 1 ? rgb{0, v, 0} : c == 2 ? rgb{0, 0, v} : rgb{v, v, v});
      t.push_back({0, 0, 0});
      break;
    }
    case 4003: {  // the twenty static colours around the cube
      for (int i = 0; i < 8; ++i) t.push_back(kVga[i]);
      t.push_back({192, 220, 192});
      t.push_back({166, 202, 240});
      add_cube(&t, true);
      t.push_back({255, 251, 240});
      t.push_back({160, 160, 164});
      for (int i = 8; i < 16; ++i) t.push_back(kVga[i]);
      break;
    }
    case 4004:
      t.assign(kVga, kVga + 16);
      break;
    default:
      break;
  }
  return t;
}

// Squared distance over the high bytes of each channel. On a tie the lowest index wins, and -1
// stands for no candidate yet.
int16_t nearest_index(CTabHandle table, int r, int g, int b) {
  int best = 0;
  long best_d = -1;
  // `ctSize` is the index of the last entry, not the count, hence `<=` here and the `+ 1` or `- 1`
  // elsewhere.
  for (int i = 0; i <= (*table)->ctSize; ++i) {
    const RGBColor& c = (*table)->ctTable[i].rgb;
    long dr = (c.red >> 8) - r, dg = (c.green >> 8) - g, db = (c.blue >> 8) - b;
    long d = dr * dr + dg * dg + db * db;
    if (best_d < 0 || d < best_d) best_d = d, best = i;
  }
  return int16_t(best);
}

// A new table of the colours with flags 0 and entry values 0, 1, 2 ...; null when
// memory is short.
CTabHandle make_table(const std::vector<rgb>& colors) {
  // Eight bytes of header and eight per entry, so 256 colours take 2056 bytes. Callers make sure
  // the list is not empty, since the stored size is the count less one.
  auto h = reinterpret_cast<CTabHandle>(NewHandleClear(8 + Size(colors.size()) * 8));
  if (!h) return nullptr;
  (*h)->ctSeed = GetCTSeed();
  (*h)->ctFlags = 0;
  (*h)->ctSize = int16_t(colors.size() - 1);
  for (size_t i = 0; i < colors.size(); ++i) {
    ColorSpec& e = (*h)->ctTable[i];
    e.value = int16_t(i);
    // Multiplying by 257 repeats the byte in both halves: 255 becomes 65535 and 128 becomes
    // 0x8080. Shifting right by 8 gives the original value back.
    e.rgb = RGBColor{uint16_t(colors[i].r * 257), uint16_t(colors[i].g * 257),
                     uint16_t(colors[i].b * 257)};
  }
  return h;
}

// The colours of a colour table laid out as in memory after an image description
// (seed, flags, size, then value and red, green, blue per entry); empty when the
// bytes are short or the size is out of range.
std::vector<rgb> table_colors(const uint8_t* data, size_t size) {
  bytes_reader r(data, size);
  // Passes over the four-byte seed and two-byte flags.
  r.skip(6);
  int count = int16_t(r.u16le()) + 1;
  std::vector<rgb> out;
  if (!r.ok() || count < 1 || count > 256) return out;
  for (int i = 0; i < count && r.ok(); ++i) {
    r.skip(2);
    uint16_t red = r.u16le(), green = r.u16le(), blue = r.u16le();
    out.push_back({uint8_t(red >> 8), uint8_t(green >> 8), uint8_t(blue >> 8)});
  }
  // A table cut short is dropped whole, so callers never get part of a palette.
  if (!r.ok()) out.clear();
  return out;
}

// The colour table of an image description: the one stored after it (colour table
// id 0), or the standard table its id names; empty for none (-1).
std::vector<rgb> description_colors(ImageDescriptionHandle desc) {
  std::vector<rgb> out;
  if (!desc || !*desc) return out;
  Size size = GetHandleSize(reinterpret_cast<Handle>(desc));
  if (size < Size(sizeof(ImageDescription))) return out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(*desc);
  int16_t id = (*desc)->clutID;
  int32_t length = (*desc)->idSize;
  // The stored length must lie beyond the fixed part of the description and within the handle, so
  // the read stays inside the allocated bytes.
  if (id == 0 && length > Size(sizeof(ImageDescription)) && length <= size)
    return table_colors(bytes + sizeof(ImageDescription), size_t(length) - sizeof(ImageDescription));
  if (id > 0) {
    CTabHandle standard = GetCTable(id);
    if (standard) {
      out = table_colors(reinterpret_cast<const uint8_t*>(*standard),
                         size_t(GetHandleSize(reinterpret_cast<Handle>(standard))));
      // The colours have been copied out, so the standard table is no longer needed.
      DisposeCTable(standard);
    }
  }
  return out;
}

// The first visual track's colour table, counting from the last track down so that
// the lowest-numbered track with a table wins.
std::vector<rgb> movie_colors(Movie movie) {
  int32_t visual = 0;
  while (GetMovieIndTrackType(movie, visual + 1, VisualMediaCharacteristic, 0)) ++visual;
  std::vector<rgb> found;
  // One handle serves every track; it starts empty and is resized to each description as it is
  // fetched.
  Handle desc = NewHandle(0);
  if (!desc) return found;
  for (int32_t i = visual; i >= 1; --i) {
    Media media = GetTrackMedia(GetMovieIndTrackType(movie, i, VisualMediaCharacteristic, 0));
    if (!media || GetMediaSampleDescriptionCount(media) < 1) continue;
    GetMediaSampleDescription(media, 1, reinterpret_cast<SampleDescriptionHandle>(desc));
    std::vector<rgb> c = description_colors(reinterpret_cast<ImageDescriptionHandle>(desc));
    // A later pass overwrites the earlier result, and tracks without a table leave it alone.
    if (!c.empty()) found = std::move(c);
  }
  DisposeHandle(desc);
  return found;
}

// The palette a picture file carries in its own header: a BMP's colour table, a
// GIF's global (else first local) table, a PNG's PLTE chunk. Empty for others.
std::vector<rgb> picture_colors(const std::string& path) {
  std::vector<rgb> out;
  std::ifstream f(path, std::ios::binary);
  if (!f) return out;
  std::string data(1 << 20, '\0');  // every palette lies near the start
  f.read(data.data(), std::streamsize(data.size()));
  // Trimmed to what was actually read, so the reader's bounds match the file.
  data.resize(size_t(f.gcount()));
  bytes_reader r(data.data(), data.size());
  // Reads `count` colours that lie `stride` bytes apart, starting at the reader's position.
  // Running out of data empties the result instead of leaving a partial palette.
  auto triplets = [&](size_t count, size_t stride, bool bgr) {
    for (size_t i = 0; i < count; ++i) {
      uint8_t a = r.u8(), b = r.u8(), c = r.u8();
      r.skip(stride - 3);
      if (!r.ok()) break;
      out.push_back(bgr ? rgb{c, b, a} : rgb{a, b, c});
    }
    if (!r.ok()) out.clear();
  };
  if (data.compare(0, 2, "BM") == 0) {
    r.seek(14);
    uint32_t header = r.u32le();
    r.seek(28);
    uint16_t bits = r.u16le();
    r.seek(46);
    uint32_t used = r.u32le();
    // Bitmaps deeper than 8 bits have no palette to take, and headers under 40 bytes lack the
    // fields read above.
    if (!r.ok() || bits < 1 || bits > 8 || header < 40) return out;
    // A stored count of zero means the full range for the depth, such as 256 at 8 bits. A larger
    // count than that is refused below.
    uint32_t count = used ? used : 1u << bits;
    if (count > (1u << bits)) return out;
    // The table follows the info header, four bytes per entry in the order blue, green, red and
    // one unused.
    if (r.seek(14 + size_t(header))) triplets(count, 4, true);
  } else if (data.compare(0, 6, "GIF87a") == 0 || data.compare(0, 6, "GIF89a") == 0) {
    r.seek(10);
    uint8_t flags = r.u8();
    r.skip(2);
    // The top bit says that a global table is present, and the low three bits give its size: 7
    // means 2 << 7 = 256 colours.
    if (flags & 0x80) {
      triplets(size_t(2) << (flags & 7), 3, false);
      return out;
    }
    // No global table: the first image's own table, past any extension blocks.
    while (r.ok()) {
      uint8_t tag = r.u8();
      if (tag == 0x21) {
        r.skip(1);
        // An extension is a chain of blocks, each led by its length, and ends with a length of
        // zero.
        for (uint8_t n = r.u8(); r.ok() && n; n = r.u8()) r.skip(n);
      } else if (tag == 0x2C) {
        // Passes the image's position and size, four 16-bit values, to reach its flags.
        r.skip(8);
        uint8_t local = r.u8();
        if (local & 0x80) triplets(size_t(2) << (local & 7), 3, false);
        return out;
      } else {
        return out;
      }
    }
  } else if (data.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) {
    r.seek(8);
    while (r.ok()) {
      uint32_t length = r.u32be();
      uint32_t type = r.u32be();
      if (!r.ok()) break;
      if (type == FOUR_CC("PLTE")) {
        if (length % 3 == 0 && length / 3 >= 1 && length / 3 <= 256) triplets(length / 3, 3, false);
        return out;
      }
      // PLTE has to come before the image data, so there is nothing to find beyond this point.
      if (type == FOUR_CC("IDAT") || type == FOUR_CC("IEND")) break;
      // The extra 4 bytes are the checksum that follows each chunk's data.
      r.skip(size_t(length) + 4);
    }
  }
  return out;
}

void trace_exit(const char* name) {
  std::string s(1, kTraceExitMark);
  trace_msg((s + name).c_str());
}

}  // namespace

std::string palettes_folder_path() {
  std::string folder = platform_program_folder();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + "Palettes";
}

// Returns `kCtableFolderCreated` rather than 0 when the folder had to be made, so that
// `ctable_init` knows to fill it. Failures to find or create it are reported to the user here and
// come back as -999.
OSErr ctable_folder() {
  std::string path = palettes_folder_path();
  OSErr err = NativePathNameToFSSpec(path.c_str(), &g_palettes_folder, 0);
  // Not found still leaves a usable specification, which is what the folder is then created from.
  if (err == fnfErr) {
    SInt32 dir = 0;
    err = FSpDirCreate(&g_palettes_folder, 0, &dir);
    if (err != noErr) {
      report_error(err, "Can't create Palettes folder");
      return -999;
    }
    return kCtableFolderCreated;
  }
  if (err != noErr) {
    report_error(err, "Can't locate or create Palettes folder");
    return -999;
  }
  Boolean is_folder = false, was_alias = false;
  return ResolveAliasFile(&g_palettes_folder, true, &is_folder, &was_alias);
}

OSErr ctable_init() {
  OSErr err = ctable_folder();
  UInt8 is_folder = 0;
  if (err == noErr || err == kCtableFolderCreated)
    file_get_dir_id(&g_palettes_folder, &g_palettes_dir_id, &is_folder);
  // Defaults are written only into a new folder, so palettes deleted from an existing one do not
  // come back at the next start.
  if (err != kCtableFolderCreated) return err;
  win_process_set_status("Creating default palettes");
  ctable_write_default(4002, "MacOS System Palette");
  ctable_write_default(4001, "Netscape Default Palette");
  ctable_write_default(4003, "Windows 95 Palette");
  ctable_write_default(4004, "Windows 3.1 Palette");
  win_process_set_status("");
  return 0;
}

OSErr ctable_write_default(int16_t id, const char* name) {
  std::string path = palettes_folder_path() + "/" + name + ".bmp";
  FSSpec spec{};
  OSErr err = NativePathNameToFSSpec(path.c_str(), &spec, 0);
  // A missing file is expected here, since it is about to be written.
  if (err != noErr && err != fnfErr) return err;
  CTabHandle table = nullptr;
  err = ctable_load_clut(id, &table);
  if (err != noErr) return err;
  err = ctable_save_bmp(&spec, reinterpret_cast<Handle>(table));
  DisposeHandle(reinterpret_cast<Handle>(table));
  return err;
}

// A 'clut' resource of that id wins (read by offset, its entries bounded by its
// size); otherwise the program's built-in table.
OSErr ctable_load_clut(int16_t id, CTabHandle* out) {
  if (!out) return paramErr;
  *out = nullptr;
  std::vector<rgb> colors;
  if (Handle res = GetResource(FOUR_CC("clut"), id); res && *res) {
    colors = table_colors(reinterpret_cast<const uint8_t*>(*res), size_t(GetHandleSize(res)));
    ReleaseResource(res);
  }
  if (colors.empty()) colors = default_palette(id);
  if (colors.empty()) return -1;
  CTabHandle h = make_table(colors);
  if (!h) return memFullErr;
  *out = h;
  return noErr;
}

void ctable_dispose() {
  // In mode 2 the current table stays, even when `ctable_get` finds the setting switched off.
  if (g_proc_setting.palette_mode() == 2) return;
  if (g_setting_ctab) DisposeHandle(g_setting_ctab);
  g_setting_ctab = nullptr;
}

OSErr ctable_get() {
  trace_msg("ctable_get");
  if (!setting_enabled(3, 12)) {
    ctable_dispose();
    return 0;
  }
  // Mode 1 fetches a fresh table each time. The old one is freed first, so a missing or failing
  // hook leaves no table at all.
  if (g_proc_setting.palette_mode() == 1) {
    ctable_dispose();
    Handle table = nullptr;
    if (g_ctable_media_in_get_ctable && g_ctable_media_in_get_ctable(&table) == noErr)
      g_setting_ctab = table;
  }
  if (g_setting_ctab && *g_setting_ctab) {
    // The high flag bit marks a device table, whose entries are taken by position, so the values
    // are renumbered to match. The new seed tells QuickDraw that mappings cached for the old
    // contents are stale.
    auto t = reinterpret_cast<CTabHandle>(g_setting_ctab);
    (*t)->ctFlags = int16_t(0x8000);
    (*t)->ctSeed = GetCTSeed();
    for (int i = 0; i <= (*t)->ctSize; ++i) (*t)->ctTable[i].value = int16_t(i);
  }
  trace_exit("ctable_get");
  return 0;
}

// Every container opens through the movie import, so a file that is not a movie
// needs no temporary movie file.
OSErr ctable_from_file(const FSSpec* file) {
  if (!file) return paramErr;
  FInfo info{};
  OSErr err = FSpGetFInfo(file, &info);
  if (err) return err;
  std::vector<rgb> colors;
  int16_t ref = 0;
  err = OpenMovieFile(file, &ref, fsRdPerm);
  if (err == noErr) {
    Movie movie = nullptr;
    err = NewMovieFromFile(&movie, ref, nullptr, nullptr, 0, nullptr);
    CloseMovieFile(ref);
    if (err == noErr) {
      colors = movie_colors(movie);
      DisposeMovie(movie);
    }
  }
  // Used both when the movie import fails and when it opens the file but finds no colour table.
  if (colors.empty() && info.fdType != MovieFileType) colors = picture_colors(fspath_of(*file));
  // A real movie that failed to open reports its own error; every other case without colours gives
  // -1.
  if (colors.empty()) return err == noErr || info.fdType != MovieFileType ? OSErr(-1) : err;
  CTabHandle table = make_table(colors);
  if (!table) return memFullErr;
  // The previous table is freed only now, so any failure above leaves the current palette in
  // place.
  if (g_setting_ctab) DisposeHandle(g_setting_ctab);
  g_setting_ctab = reinterpret_cast<Handle>(table);
  return noErr;
}

OSErr ctable_draw(const Rect* rect) { return ctable_draw_in(win_set_window(), rect); }

OSErr ctable_draw_in(WindowPtr window, const Rect* rect) {
  // Erased before the checks, so without a table the area ends up blank rather than showing the
  // previous palette.
  if (rect) EraseRect(rect);
  if (!g_setting_ctab || !*g_setting_ctab) return 0;
  if (!rect || !window) return -1;
  GWorldPtr grid = nullptr;
  // `ctable_render` can return 0 without making a buffer, so the pointer is tested as well.
  if (ctable_render(&grid, rect, reinterpret_cast<CTabHandle>(g_setting_ctab)) != 0 || !grid) return -1;
  CGrafPtr saved_port = nullptr;
  GDHandle saved_device = nullptr;
  GetGWorld(&saved_port, &saved_device);
  SetGWorld(window, nullptr);
  RGBColor fore, back;
  GetForeColor(&fore);
  GetBackColor(&back);
  // CopyBits tints the image with the port's colours unless they are black on white. The port's
  // own colours are saved above and put back afterwards.
  const RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
  RGBForeColor(&black);
  RGBBackColor(&white);
  // Same size as the target but starting at 0, 0, so the copy is not scaled.
  Rect source{0, 0, int16_t(rect->bottom - rect->top), int16_t(rect->right - rect->left)};
  CopyBits(GetPortBitMapForCopyBits(grid), GetPortBitMapForCopyBits(window), &source, rect, ditherCopy,
           nullptr);
  // Read at once, because later QuickDraw calls could replace the result of the copy.
  OSErr err = QDError();
  RGBForeColor(&fore);
  RGBBackColor(&back);
  SetGWorld(saved_port, saved_device);
  gworld_dispose(&grid);
  return err;
}

// Succeeds with a null table, so callers of `ctable_from_front_window` have to check the handle as
// well as the result.
OSErr ctable_from_output_window(Handle* table) {
  if (table) *table = nullptr;
  return 0;
}

OSErr ctable_from_front_window(Handle* table) {
  if (!table) return paramErr;
  *table = nullptr;
  switch (window_get_kind(FrontDocumentWindow())) {
    case kWindowSource:
      return g_ctable_media_in_get_ctable ? g_ctable_media_in_get_ctable(table) : -1;
    case kWindowOutput:
      return ctable_from_output_window(table);
    default:
      return -1;
  }
}

// Paints the table as 16 columns by up to 16 rows of swatches in a new 8-bit buffer, which the
// caller frees with `gworld_dispose`. A missing table returns 0 and leaves `*out` untouched, so
// callers start it at null.
OSErr ctable_render(GWorldPtr* out, const Rect* rect, CTabHandle table) {
  if (!table || !*table) return 0;
  if (!out || !rect) return -1;
  int16_t size = (*table)->ctSize;
  // Accepts 2 to 256 colours, as many as an 8-bit index can address.
  if (size < 1 || size > 255) return -1;
  int16_t width = int16_t(rect->right - rect->left), height = int16_t(rect->bottom - rect->top);
  // Whole pixels only: a width of 200 gives cells of 12 and leaves 8 columns unpainted at the
  // right.
  int cw = width / 16, ch = height / 16;
  Rect bounds{0, 0, height, width};
  *out = nullptr;
  if (gworld_create(out, &bounds, 8, table) != 0 || !*out) return -1;
  PixMapHandle pm = GetGWorldPixMap(*out);
  auto* base = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
  // The high bit of the row length is a pixmap flag, not part of the length.
  int32_t rb = GetPixRowBytes(pm) & 0x7FFF;
  if (!base) {
    gworld_dispose(out);
    return -1;
  }
  // The buffer's own table decides which index shows black.
  CTabHandle own = (*pm)->pmTable ? (*pm)->pmTable : table;
  uint8_t black = uint8_t(nearest_index(own, 0, 0, 0));
  for (int i = 0; i <= size; ++i) {
    // Entry 37 lands in column 5 of row 2.
    int x0 = (i % 16) * cw, y0 = (i / 16) * ch;
    if (cw <= 0 || ch <= 0) break;
    // If the buffer carries its own table, position `i` may hold another colour there, so the
    // index is looked up by colour instead.
    uint8_t index = uint8_t(own == table ? i : nearest_index(own, (*table)->ctTable[i].rgb.red >> 8,
                                                             (*table)->ctTable[i].rgb.green >> 8,
                                                             (*table)->ctTable[i].rgb.blue >> 8));
    for (int y = y0; y < y0 + ch; ++y)
      for (int x = x0; x < x0 + cw; ++x) base[int64_t(y) * rb + x] = index;
    // The last row and last column of each cell are drawn in black and form the grid lines.
    for (int x = x0; x < x0 + cw; ++x) base[int64_t(y0 + ch - 1) * rb + x] = black;
    for (int y = y0; y < y0 + ch; ++y) base[int64_t(y) * rb + x0 + cw - 1] = black;
  }
  return 0;
}

OSErr ctable_write_bmp8(const std::string& path, const uint8_t* pixels, int32_t row_bytes,
                        int16_t width, int16_t height, CTabHandle table) {
  if (!pixels || !table || !*table || width <= 0 || height <= 0) return -1;
  int colors = (*table)->ctSize + 1;
  // BMP rows are padded to a multiple of four bytes, so a width of 13 takes 16. The buffer starts
  // zeroed, which takes care of the padding.
  uint32_t stride = (uint32_t(width) + 3) & ~3u;
  // File header, info header and four bytes per colour: 1078 for a full table of 256.
  uint32_t offset = 14 + 40 + 4 * uint32_t(colors);
  uint32_t file_size = offset + stride * uint32_t(height);
  std::vector<uint8_t> out(file_size, 0);
  uint8_t* p = out.data();
  p[0] = 'B', p[1] = 'M';
  bytes_put_u32le(p + 2, file_size);
  bytes_put_u32le(p + 10, offset);
  bytes_put_u32le(p + 14, 40);
  bytes_put_u32le(p + 18, uint32_t(width));
  bytes_put_u32le(p + 22, uint32_t(height));
  bytes_put_u16le(p + 26, 1);
  bytes_put_u16le(p + 28, 8);
  bytes_put_u32le(p + 34, stride * uint32_t(height));
  bytes_put_u32le(p + 38, 2835);
  bytes_put_u32le(p + 42, 2835);
  bytes_put_u32le(p + 46, uint32_t(colors));
  bytes_put_u32le(p + 50, uint32_t(colors));
  for (int i = 0; i < colors; ++i) {
    const RGBColor& c = (*table)->ctTable[i].rgb;
    uint8_t* e = p + 54 + 4 * i;
    // The fourth byte of each entry is reserved and keeps its zero.
    e[0] = uint8_t(c.blue >> 8), e[1] = uint8_t(c.green >> 8), e[2] = uint8_t(c.red >> 8);
  }
  for (int y = 0; y < height; ++y)  // bottom row first
    for (int x = 0; x < width; ++x)
      p[offset + uint32_t(height - 1 - y) * stride + x] = pixels[int64_t(y) * row_bytes + x];
  // Written beside the target and moved over it, so a failed write keeps the old file.
  std::string temp = path + ".part";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return -1;
  bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // Closed even after a short write; the close also reports data that could not be flushed.
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return -1;
  }
  return 0;
}

OSErr ctable_save_bmp(const FSSpec* file, Handle table) {
  if (!file || !table || !*table) return -1;
  auto t = reinterpret_cast<CTabHandle>(table);
  Rect r{0, 0, kBmpPaletteHeight, kBmpPaletteWidth};
  GWorldPtr buffer = nullptr;
  if (ctable_render(&buffer, &r, t) != 0 || !buffer) return -1;
  PixMapHandle pm = GetGWorldPixMap(buffer);
  // The pixels are indexes into the buffer's table, so that one is written rather than the table
  // passed in. `picture_colors` can later read it back from the header.
  CTabHandle own = (*pm)->pmTable ? (*pm)->pmTable : t;
  OSErr err = ctable_write_bmp8(fspath_of(*file), reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm)),
                                GetPixRowBytes(pm) & 0x7FFF, kBmpPaletteWidth, kBmpPaletteHeight,
                                own);
  gworld_dispose(&buffer);
  return err;
}
