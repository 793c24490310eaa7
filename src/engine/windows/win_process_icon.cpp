// Preparing new batch items: translated sources, media kinds and the thumbnails
// of the icon layout.
#include <algorithm>
#include <cctype>
#include <string>

#include "engine/batch.h"
#include "engine/windows/win_process.h"
#include "platform/quicktime/components.h"
#include "platform/quicktime/movies.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/osutils.h"
#include "platform/toolbox/resources.h"
#include "processing/video/gworld.h"
#include "shell/prefs.h"
#include "shell/alert.h"
#include "shell/util/cursor.h"
#include "shell/util/res.h"

namespace {

// Depth in bits of the thumbnail, of the poster strip and of the buffer a still image is drawn
// into.
constexpr SInt16 kIconDepth = 16;

// A picture of the application's resources that the item owns.
PicHandle own_picture(SInt16 id) {
  PicHandle pic = GetPicture(id);
  // GetPicture returns a handle that still belongs to the resource map. Detached, it is ordinary
  // memory that can be disposed of or replaced like a recorded picture. A missing picture comes
  // back as null, which callers test for.
  if (pic) DetachResource(reinterpret_cast<Handle>(pic));
  return pic;
}

// AIFF, AIFF-C and their kin (".aif", ".aiff", ".aifc"), judged by the file's own
// name alone: a folder's name says nothing of the file.
bool name_is_aiff(const std::string& leaf) {
  std::string up = leaf;
  // The cast matters: toupper is undefined for negative values, and a plain char above 0x7F may be
  // negative.
  for (char& c : up) c = char(std::toupper(static_cast<unsigned char>(c)));
  // One search covers all the spellings, since ".AIFF" and ".AIFC" need only a ".AIF" or ".aif"
  // start; the match may sit anywhere in the name, so "take.aiff.bak" counts too.
  return up.find(".AIF") != std::string::npos;
}

// Records a picture of `r` in the current port copying the port's pixels there,
// through `mask` when given.
PicHandle record_copy(CGrafPtr port, const Rect& r, RgnHandle mask) {
  PicHandle pic = OpenPicture(&r);
  if (!pic) return nullptr;
  // Set after OpenPicture so that the clip is recorded too and playback stays inside `r`.
  ClipRect(&r);
  const void* bits = GetPortBitMapForCopyBits(port);
  // Source and destination are the same pixels, so nothing changes on screen; the call is made for
  // the recording. The port passed in must therefore also be the current port.
  CopyBits(bits, bits, &r, &r, srcCopy, mask);
  ClosePicture();
  return pic;
}

// Keeps the caller's port and device for the length of a scope and puts them back on every return
// path, so the drawing code below can switch to its own buffer freely.
struct port_saver {
  CGrafPtr port = nullptr;
  GDHandle device = nullptr;
  port_saver() { GetGWorld(&port, &device); }
  ~port_saver() { SetGWorld(port, device); }
};

}  // namespace

// The right and bottom of `target` go in as the largest width and height allowed, and the fitted
// size comes out anchored at 0,0. A 640x480 frame in a 40x27 box gives 36x27; a 20x10 one stays
// 20x10. With a null argument nothing is written.
void win_process_fit_rect(const Rect* source, Rect* target) {
  if (!source || !target) return;
  SInt32 sw = source->right - source->left, sh = source->bottom - source->top;
  SInt32 tw = target->right, th = target->bottom;
  SInt32 w = sw, h = sh;
  // The scale is taken as an exact ratio, so a frame of the target's proportions
  // fills it to the pixel; never enlarged.
  if (sw > 0 && sh > 0 && (sw > tw || sh > th)) {
    // Cross-multiplying finds the tighter side without rounding. For 100x20 in 40x27, 40*20 = 800
    // is below 27*100 = 2700, so width rules and the height is 20*40/100 = 8.
    if (SInt64(tw) * sh <= SInt64(th) * sw) {
      w = tw;
      h = SInt32(SInt64(sh) * tw / sw);
    } else {
      h = th;
      w = SInt32(SInt64(sw) * th / sh);
    }
  }
  // A very flat source can round to nothing: 2000x10 in 40x27 gets height 10*40/2000 = 0. Callers
  // therefore test the result with EmptyRect. The box itself must not be negative, as clamp needs
  // its lower bound below its upper one.
  w = std::clamp<SInt32>(w, 0, tw);
  h = std::clamp<SInt32>(h, 0, th);
  *target = Rect{0, 0, SInt16(h), SInt16(w)};
}

// Draws `image` reduced into a small buffer, adds the page decoration and records the buffer as a
// picture that the caller then owns. The image stays the caller's. A return of 0 does not promise
// a picture: when the image shrinks to nothing or no buffer can be had, `*out` is null and
// win_process_prepare uses its general picture.
OSErr win_process_icon_from_image(GWorldPtr image, PicHandle* out) {
  if (!image || !out) return -1;
  *out = nullptr;
  Rect bounds;
  GetPortBounds(image, &bounds);
  Rect fitted{0, 0, 27, 40};
  win_process_fit_rect(&bounds, &fitted);
  if (EmptyRect(&fitted)) return 0;
  GWorldPtr thumb = nullptr;
  if (gworld_create(&thumb, &fitted, kIconDepth, nullptr) || !thumb) return 0;
  port_saver saved;
  SetGWorld(thumb, nullptr);
  // The source pixels are locked for the copy so that their memory cannot move while CopyBits
  // reads it.
  PixMapHandle pm = GetGWorldPixMap(image);
  LockPixels(pm);
  CopyBits(GetPortBitMapForCopyBits(image), GetPortBitMapForCopyBits(thumb), &bounds, &fitted,
           ditherCopy, nullptr);
  UnlockPixels(pm);
  // A page with its top-right corner folded down.
  SInt16 r = fitted.right;
  RgnHandle page = NewRgn();
  RgnHandle row = NewRgn();
  if (page && row) {
    RectRgn(page, &fitted);
    // Cuts a staircase out of the page, one pixel row at a time. With r = 40, row 0 loses columns
    // 33 to 39, row 6 loses only column 39, and row 7 loses nothing.
    for (SInt16 y = 0; y < 8; ++y) {
      SetRectRgn(row, SInt16(r - 8 + y + 1), y, r, SInt16(y + 1));
      DiffRgn(page, row, page);
    }
    ForeColor(blackColor);
    Rect frame = fitted;
    FrameRect(&frame);
    // The 8x8 corner is painted white over image and frame, then the fold's triangle is drawn in
    // it. The part above the diagonal disappears later, when the copy is recorded through `page`.
    Rect corner{0, SInt16(r - 8), 8, r};
    ForeColor(whiteColor);
    PaintRect(&corner);
    ForeColor(blackColor);
    MoveTo(SInt16(r - 8), 0);
    LineTo(SInt16(r - 1), 7);
    LineTo(SInt16(r - 8), 7);
    LineTo(SInt16(r - 8), 0);
  }
  *out = record_copy(thumb, fitted, page && row ? page : nullptr);
  // Either region may have failed to allocate, so each is tested alone; in that case the fold was
  // skipped and the full rectangle recorded.
  if (page) DisposeRgn(page);
  if (row) DisposeRgn(row);
  gworld_dispose(&thumb);
  return 0;
}

// Swaps the poster for a film-strip version of itself. On an error return the caller still owns
// the untouched poster. On 0 the poster has been killed and `*picture` holds the new recording, or
// null if recording failed.
OSErr win_process_icon_from_poster(PicHandle* picture) {
  if (!picture || !*picture) return -1;
  Rect frame;
  QDGetPictureBounds(*picture, &frame);
  Rect fitted{0, 0, 27, 32};
  win_process_fit_rect(&frame, &fitted);
  // Four pixels are added on each side for the perforations. A 640x480 poster fits as 32x24, which
  // makes a strip of 40x24.
  Rect bounds{0, 0, fitted.bottom, SInt16(fitted.right + 8)};
  if (EmptyRect(&fitted)) return -1;
  GWorldPtr strip = nullptr;
  if (OSErr err = gworld_create(&strip, &bounds, kIconDepth, nullptr)) return err;
  port_saver saved;
  SetGWorld(strip, nullptr);
  BackColor(whiteColor);
  ForeColor(blackColor);
  EraseRect(&bounds);
  // Only whole 4-pixel holes are drawn: a height of 24 gets six on each side, while a height of 27
  // also gets six and leaves its last three rows plain.
  for (SInt16 v = 0; v + 4 <= bounds.bottom; v = SInt16(v + 4)) {
    Rect left{v, 0, SInt16(v + 4), 4};
    Rect right{v, SInt16(bounds.right - 4), SInt16(v + 4), bounds.right};
    FrameRect(&left);
    FrameRect(&right);
  }
  Rect at = fitted;
  OffsetRect(&at, 4, 0);
  DrawPicture(*picture, &at);
  // The poster may go only now that it has been drawn into the strip.
  KillPicture(*picture);
  *picture = record_copy(strip, bounds, nullptr);
  gworld_dispose(&strip);
  return 0;
}

// "clip.omf" becomes "clip.mov" and "a.b.omf" becomes "a.b.mov". A dot in first place is not taken
// as an extension, so ".omf" becomes ".omf.mov".
std::string win_process_translated_name(const std::string& leaf) {
  size_t dot = leaf.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? leaf : leaf.substr(0, dot);
  return stem + ".mov";
}

// No OMF importer exists on this platform, so no source is ever translated.
OSErr win_process_translate_omf(FSSpec*, const batch_entry&) { return noErr; }

// Sets the entry's media kind and returns an icon the caller owns. The file is tried as a still
// image first, then by AIFF name, and last as a movie. Outside the icon layout it stops early,
// with a null icon and the media kind left as it was.
OSErr win_process_prepare(FSSpec* file, batch_entry* entry, Handle* icon) {
  if (!file || !entry || !icon) return -1;
  OSErr last = win_process_translate_omf(file, *entry);
  *icon = nullptr;
  if (g_prefs.process_list_icons != kLayoutIcons) return last;
  SInt8 kind = kMediaUnknown;
  PicHandle pic = nullptr;
  ComponentInstance importer = nullptr;
  if (GetGraphicsImporterForFile(file, &importer) == noErr && importer) {
    kind = kMediaPicture;
    Rect natural{};
    GraphicsImportGetNaturalBounds(importer, &natural);
    // Moves the bounds to the origin with their size unchanged, so the buffer and the thumbnail
    // scaling both start at 0,0.
    OffsetRect(&natural, SInt16(-natural.left), SInt16(-natural.top));
    GWorldPtr buffer = nullptr;
    if (!EmptyRect(&natural) && gworld_create(&buffer, &natural, kIconDepth, nullptr) == 0 &&
        buffer) {
      GraphicsImportSetGWorld(importer, buffer, nullptr);
      GraphicsImportDraw(importer);
      win_process_icon_from_image(buffer, &pic);
      gworld_dispose(&buffer);
    }
    CloseComponent(importer);
  } else if (name_is_aiff(fspath_leaf(fspath_of(*file)))) {
    kind = kMediaAudio;
    pic = own_picture(kProcessPictAiff);
  } else {
    SInt16 ref = 0;
    Movie movie = nullptr;
    if (OpenMovieFile(file, &ref, fsRdPerm) == noErr) {
      SInt16 res_id = 0;
      NewMovieFromFile(&movie, ref, &res_id, nullptr, 0, nullptr);
      // The file is needed only while the movie is read from it, so it is closed whether or not a
      // movie resulted.
      CloseMovieFile(ref);
    }
    if (movie) {
      Rect box{};
      GetMovieBox(movie, &box);
      PicHandle poster = EmptyRect(&box) ? nullptr : GetMoviePict(movie, GetMoviePosterTime(movie));
      // A movie with an empty box has nothing to show, so it is classed as sound and no poster is
      // requested.
      if (EmptyRect(&box)) {
        kind = kMediaSound;
        pic = own_picture(kProcessPictNoPicture);
      } else if (!poster || GetMoviesError()) {
        // An error may be reported alongside a poster, which must then be released here. The kind
        // stays kMediaUnknown on this path.
        if (poster) KillPicture(poster);
        pic = own_picture(0);
      } else {
        kind = kMediaMovie;
        if (win_process_icon_from_poster(&poster) == noErr)
          pic = poster;
        else
          KillPicture(poster);
      }
      DisposeMovie(movie);
    }
  }
  // Catches every path above that ended without a picture.
  if (!pic) pic = own_picture(kProcessPictOther);
  entry->set_media_kind(kind);
  if (!pic) return last;
  *icon = reinterpret_cast<Handle>(pic);
  if (g_batch.res_ref > 0) {
    Handle stored = *icon;
    // HandToHand replaces `stored` with a duplicate, so the batch file gets its own copy and
    // `*icon` stays with the caller.
    if (HandToHand(&stored) == noErr) {
      batch_res_scope scope;
      // The previous icon goes first, so that the id is not in the file twice.
      res_remove_by_id(kResIcon, entry->res_id());
      last = batch_res_add(stored, kResIcon, entry->res_id(), "");
    }
  }
  return last;
}

// Works on a copy of the entry and writes it back even if the icon could not be stored. An item
// whose alias does not resolve is left unchanged.
void win_process_prepare_item(SInt16 n) {
  batch_entry e{};
  if (batch_get_entry(n, &e) != noErr) return;
  FSSpec spec{};
  if (batch_resolve_alias(n, &spec, 0) != noErr) return;
  Handle icon = nullptr;
  win_process_prepare(&spec, &e, &icon);
  batch_put_entry(n, &e);
  if (icon) batch_set_icon(n, icon);
}

// Fills in missing icons only, so calling it again is cheap.
void win_process_make_icons() {
  if (!g_batch.entries || g_batch.count == 0) return;
  UInt32 start = TickCount();
  cursor_set_busy(1);
  bool announced = false;
  for (SInt16 n = 0; n < g_batch.count; ++n) {
    // Ticks are sixtieths of a second, so the message appears only once the work has lasted over a
    // second.
    if (!announced && TickCount() - start > 60) {
      win_process_set_status("Creating icons...");
      announced = true;
    }
    if (batch_icon(n)) continue;
    win_process_prepare_item(n);
  }
  win_process_set_status("");
  cursor_set_arrow();
}
