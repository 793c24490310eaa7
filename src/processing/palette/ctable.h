// Palettes: the colour table of the current setting prepared for output, the
// Palettes folder beside the program with its four default palettes, the palette
// of the front window's media, drawing a palette as a grid of 16 swatches a row,
// and saving a palette as an 8-bit BMP file of 127 x 63 pixels.
#pragma once

#include <cstdint>
#include <string>

#include "platform/quickdraw/quickdraw.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/windows.h"
#include "platform/toolbox/mactypes.h"

constexpr OSErr kCtableFolderCreated = -10001;
constexpr int16_t kBmpPaletteWidth = 127;
constexpr int16_t kBmpPaletteHeight = 63;

// The source's colour table (movie or still). The media layer installs it; without
// it the source has no table (-1).
extern OSErr (*g_ctable_media_in_get_ctable)(Handle* table);

std::string palettes_folder_path();
// The Palettes folder's id, found at start-up.
extern SInt32 g_palettes_dir_id;
OSErr ctable_init();
OSErr ctable_folder();
OSErr ctable_write_default(int16_t id, const char* name);
// A detached copy of the default palette `id` (4001-4004) with flags 0; -1 when
// there is none.
OSErr ctable_load_clut(int16_t id, CTabHandle* out);
OSErr ctable_get();
void ctable_dispose();
// Reads the palette of a media or picture file into the setting's colour table:
// the colour table of the first visual track that has one, else (for a picture)
// the file's own palette (a BMP's colour table, a GIF's global or first local
// table, a PNG's PLTE chunk). 0 when a table was taken; -1 when the file has none,
// and then the setting's table stays as it was; or the error opening the file.
OSErr ctable_from_file(const FSSpec* file);
OSErr ctable_from_front_window(Handle* table);
OSErr ctable_from_output_window(Handle* table);
// An 8-bit buffer of the rectangle's size with the table, showing its swatch grid.
// 0 with nothing made when there is no table; -1 for no out place or a table of
// fewer than 2 or more than 256 entries, or when the buffer cannot be made.
OSErr ctable_render(GWorldPtr* out, const Rect* rect, CTabHandle table);
// Draws the setting's colour table as a swatch grid at `rect` of the Advanced
// Settings window, after erasing the rectangle in the current port. 0 when there is
// no table; -1 without a rectangle or a window, or when the grid cannot be made;
// else the drawing's error.
OSErr ctable_draw(const Rect* rect);
// The same into any window.
OSErr ctable_draw_in(WindowPtr window, const Rect* rect);
// -1 without a file or a table, or when the palette cannot be rendered or written
// (an existing file is then left as it was).
OSErr ctable_save_bmp(const FSSpec* file, Handle table);
// The BMP writer: an 8-bit image of `width` x `height` indexed pixels (top row first,
// `row_bytes` apart) with the table's colours. 0, or -1 when the file cannot be
// written.
OSErr ctable_write_bmp8(const std::string& path, const uint8_t* pixels, int32_t row_bytes,
                        int16_t width, int16_t height, CTabHandle table);
