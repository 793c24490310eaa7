// One-frame movies: the builder every still-to-movie step shares, the fallback
// movie of an alternates group ("Default.mov" from the default image, the fallback
// text or a blank frame) and QuickTime Image alternates turned into movies.
#include <cstring>
#include <string>

#include "backends/quicktime/alternates/multi_movie.h"
#include "backends/quicktime/qt_flatten.h"
#include "backends/quicktime/qt_media.h"
#include "backends/quicktime/qt_media_out.h"
#include "platform/bytes.h"
#include "platform/quickdraw/quickdraw.h"
#include "platform/quicktime/icm.h"
#include "platform/toolbox/alias.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "processing/video/gworld.h"
#include "processing/video/video.h"
#include "shell/prefs.h"
#include "shell/report.h"
#include "shell/util/file.h"
#include "shell/util/pstr.h"
#include "shell/util/text.h"
#include "shell/winlayer/winshell_file.h"

namespace {

// Turns an error into the reported state: the message goes out here once, and callers get
// kErrReported, which tells them that nothing more needs to be shown.
OSErr fail(OSErr code, const char* message) {
  report_error(code, message);
  return kErrReported;
}

// Takes the caller's variable by address so that it can be nulled, which makes a second call
// harmless. It unlocks first because multi_movie_make_fallback hands over its data handle still
// locked.
void dispose_handle(Handle* h) {
  if (*h) {
    HUnlock(*h);
    DisposeHandle(*h);
  }
  *h = nullptr;
}

}  // namespace

// Releases the one handle that holds the media of an in-memory movie. It may run when there is
// none.
void multi_movie_free_image_media() {
  if (g_alternates.image_media) DisposeHandle(g_alternates.image_media);
  g_alternates.image_media = nullptr;
}

// Builds a movie of one video sample in one of three ways. With in_memory 0 it writes a movie file
// at spec. With in_memory and no spec it returns a movie whose media lives in
// g_alternates.image_media. With both it builds in memory, then flattens over spec. It takes
// ownership of data and desc on success and on failure, even when the arguments are rejected, so
// callers must not dispose them afterwards.
OSErr multi_movie_image_to_movie(const FSSpec* spec, Handle data, ImageDescriptionHandle desc, UInt8 in_memory,
                                 Movie* movie_out) {
  Handle desc_h = reinterpret_cast<Handle>(desc);
  Movie movie = nullptr;
  SInt16 ref = 0;
  Handle data_ref = nullptr;
  // Every way out releases what was made; a movie handed back keeps its media.
  auto release = [&](bool keep_movie) {
    dispose_handle(&data);
    dispose_handle(&desc_h);
    if (data_ref) DisposeHandle(data_ref);
    data_ref = nullptr;
    if (!keep_movie) {
      qt_media_dispose_movie(&movie);
      multi_movie_free_image_media();
    }
  };
  auto failed = [&](OSErr code, const char* message) {
    if (ref) CloseMovieFile(ref);
    // Only a file this call was creating is deleted. In memory mode spec names an existing file,
    // the source image in the QuickTime Image case, and it has to survive a failure.
    if (spec && !in_memory) DeleteMovieFile(spec);
    release(false);
    return fail(code, message);
  };
  if (movie_out) *movie_out = nullptr;
  if (!data || !desc || !*desc || (!spec && !in_memory)) return failed(paramErr, "Can't create movie file");
  if (!in_memory) {
    OSErr err = CreateMovieFile(spec, FOUR_CC("TVOD"), smSystemScript, createMovieFileDeleteCurFile, &ref, &movie);
    if (err || !movie) return failed(err ? err : -1, "Can't create movie file");
  } else {
    movie = NewMovie(newMovieActive);
    // There is one global media handle, so starting a new in-memory movie frees the media of the
    // one before. An earlier movie that was handed back must be finished with by then.
    multi_movie_free_image_media();
    g_alternates.image_media = NewHandle(0);
    data_ref = NewHandle(sizeof(Handle));
    if (!movie || !g_alternates.image_media || !data_ref) return failed(memFullErr, "Can't create movie file");
    // The handle data handler expects a handle whose contents are the media handle itself, so the
    // handle value is copied in, not the bytes it points to.
    std::memcpy(*data_ref, &g_alternates.image_media, sizeof(Handle));
    // This has to come before NewTrackMedia, which is given no data reference of its own and so
    // stores its samples in the movie's default one.
    if (OSErr err = SetMovieDefaultDataRef(movie, data_ref, HandleDataHandlerSubType))
      return failed(err, "Can't create movie file");
  }
  const ImageDescription& d = **desc;
  // Track dimensions are 16.16 fixed point: a width of 320 becomes 320 << 16, or 0x01400000.
  Track track = NewMovieTrack(movie, Fixed(d.width) << 16, Fixed(d.height) << 16, 0);
  Media media = track ? NewTrackMedia(track, VideoMediaType, 600, nullptr, 0) : nullptr;
  if (!media) return failed(GetMoviesError() ? GetMoviesError() : -1, "Can't create movie file");
  if (OSErr err = BeginMediaEdits(media)) return failed(err, "Can't create movie file");
  // The handle may be larger than the image, since the fallback allocates the worst-case size
  // before compressing. Only dataSize bytes count, and that number must be positive and fit in the
  // handle.
  if (d.dataSize <= 0 || d.dataSize > GetHandleSize(data))
    return failed(-1, "No compressed data created - try allocating more memory to the application");
  // The sample lasts 30 units of the media's time scale of 600, so the frame is shown for 1/20
  // second.
  OSErr err = AddMediaSample(media, data, 0, uint32_t(d.dataSize), 30, reinterpret_cast<SampleDescriptionHandle>(desc),
                             1, 0, nullptr);
  // The new track is still empty, so its duration of 0 is the insertion point. The rate 0x10000 is
  // 1.0 in fixed point.
  if (!err) err = InsertMediaIntoTrack(track, GetTrackDuration(track), 0, 30, 0x10000);
  // The edit session is closed even when adding the sample failed. The earlier error takes
  // precedence over one from closing.
  const OSErr end = EndMediaEdits(media);
  if (err || end) return failed(err ? err : end, "Problem adding compressed data to default movie");
  if (in_memory && !spec) {
    // The data reference can go, but image_media must stay because the returned movie plays from
    // it.
    release(true);
    *movie_out = movie;
    return noErr;
  }
  if (!in_memory) {
    if ((err = AddMovieResource(movie, ref, nullptr, nullptr)) != noErr)
      return failed(err, "Can't add movie resource to file");
    err = CloseMovieFile(ref);
    // Cleared before the error check, otherwise failed() would close the same file a second time.
    ref = 0;
    if (err) return failed(err, "Can't close movie file");
    release(false);
    return noErr;
  }
  // Flattened beside the file first: what is there is replaced only by a whole movie.
  FSSpec work{};
  const std::string path = fspath_of(*spec);
  // The working file is a dot file in the same folder: "pic.qtif" is flattened to
  // ".pic.qtif.movie".
  fspath_set(&work, fspath_folder(path) + "/." + fspath_leaf(path) + ".movie");
  // Flattening copies the sample into the new file, so the result no longer depends on the memory
  // handle that release() frees below.
  Movie flat = FlattenMovieData(movie, flattenAddMovieToDataFork | flattenForceMovieResourceBeforeMovieData, &work,
                                FOUR_CC("TVOD"), smCurrentScript,
                                createMovieFileDeleteCurFile | createMovieFileDontOpenFile |
                                    createMovieFileDontCreateResFile);
  // FlattenMovieData returns a movie, not an error code, so the error is read here before another
  // Movie Toolbox call can change it.
  err = GetMoviesError();
  qt_media_dispose_movie(&flat);
  file_clear_resource_fork(&work);
  if (!err) {
    Str255 from, to;
    pstr_set(from, fspath_of(work).c_str());
    pstr_set(to, path.c_str());
    err = winshell_move_file(from, to, 1);
  }
  if (err) {
    FSpDelete(&work);
    return failed(err, "Can't flatten image into movie alternate.");
  }
  release(false);
  return noErr;
}

// Converts the image file in place. It is read completely and closed before the movie is built, so
// its own path can then serve as the destination.
OSErr multi_movie_qtif_to_movie(const FSSpec* image) {
  // The file is our own QuickTime Image writer's: an 'idsc' atom (the image
  // description, big-endian) and an 'idat' atom (the data), read by offset.
  SInt16 ref = 0;
  if (OSErr err = FSpOpenDF(image, fsRdPerm, &ref)) return err;
  long size = 0;
  GetEOF(ref, &size);
  std::string file(size_t(std::max<long>(size, 0)), '\0');
  long n = size;
  OSErr err = FSRead(ref, &n, file.data());
  FSClose(ref);
  if (err || n != size) return err ? err : OSErr(eofErr);
  const auto* p = reinterpret_cast<const uint8_t*>(file.data());
  size_t idsc = 0, idsc_size = 0, idat = 0, idat_size = 0;
  for (size_t at = 0; at + 8 <= file.size();) {
    const size_t atom = bytes_get_u32be(p + at);
    // A size below 8 could not cover the atom's own header, and 0 would keep the loop on the same
    // atom for good. Comparing with the bytes left rather than adding to the offset avoids
    // overflow.
    if (atom < 8 || atom > file.size() - at) return badImageDescription;
    const OSType type = bytes_get_u32be(p + at + 4);
    // Both offsets skip the 8-byte header. If a type occurs twice, the last one counts.
    if (type == FOUR_CC("idsc")) idsc = at + 8, idsc_size = atom - 8;
    if (type == FOUR_CC("idat")) idat = at + 8, idat_size = atom - 8;
    at += atom;
  }
  // The last field read below is two bytes at offset 84, so 86 bytes are the least a description
  // can have. A file without either atom also ends here, with its size still 0.
  if (idsc_size < 86 || idat_size == 0) return badImageDescription;
  auto desc = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(sizeof(ImageDescription)));
  Handle data = NewHandleClear(Size(idat_size));
  if (!desc || !data) {
    if (desc) DisposeHandle(reinterpret_cast<Handle>(desc));
    if (data) DisposeHandle(data);
    return memFullErr;
  }
  const uint8_t* o = p + idsc;
  ImageDescription& d = **desc;
  // The description's own size and its data size are not taken from the file: one comes from the
  // structure in memory, the other from the length of the 'idat' atom.
  d.idSize = sizeof(ImageDescription);
  d.cType = bytes_get_u32be(o + 4);
  d.version = int16_t(bytes_get_u16be(o + 16));
  d.revisionLevel = int16_t(bytes_get_u16be(o + 18));
  d.vendor = bytes_get_u32be(o + 20);
  d.temporalQuality = bytes_get_u32be(o + 24);
  d.spatialQuality = bytes_get_u32be(o + 28);
  d.width = int16_t(bytes_get_u16be(o + 32));
  d.height = int16_t(bytes_get_u16be(o + 34));
  d.hRes = Fixed(bytes_get_u32be(o + 36));
  d.vRes = Fixed(bytes_get_u32be(o + 40));
  d.frameCount = int16_t(bytes_get_u16be(o + 48));
  std::memcpy(d.name, o + 50, 32);
  d.depth = int16_t(bytes_get_u16be(o + 82));
  d.clutID = int16_t(bytes_get_u16be(o + 84));
  d.dataSize = int32_t(idat_size);
  std::memcpy(*data, p + idat, idat_size);
  // Both handles now belong to the builder. Memory mode with a path makes it replace the image
  // file with the flattened movie.
  return multi_movie_image_to_movie(image, data, desc, 1, nullptr);
}

// Picks or draws a frame, compresses it, wraps it as a temporary Default.mov and merges that into
// the master. The master path must be set beforehand, because the temporary file goes into its
// folder.
OSErr multi_movie_make_fallback() {
  alternates_record& g = g_alternates;
  CodecType codec = FOUR_CC("jpeg");
  // Remembers whether a frame was already there. drop_frame then disposes only a frame that
  // appeared during this call and leaves a caller's frame alone.
  const bool had_frame = g_vid_cur_frame != nullptr;
  auto drop_frame = [&] {
    if (!had_frame && g_vid_cur_frame) {
      DisposeGWorld(g_vid_cur_frame);
      g_vid_cur_frame = nullptr;
    }
  };
  const SInt16 mode = g_prefs.fallback_kind;
  if (mode == 1 || mode == 4) {
    AliasHandle alias = reinterpret_cast<AliasHandle>(g_prefs_default_image);
    OSErr err = alias ? video_draw_file(alias, &g_vid_cur_frame) : OSErr(nsvErr);
    if (err) {
      drop_frame();
      return fail(err, "Unable to load the selected default image");
    }
  } else if (mode == 2 || mode == 5) {
    // Text uses the run-length codec, since JPEG tends to smear sharp letter edges.
    codec = FOUR_CC("rle ");
    if (!g_vid_cur_frame) {
      const Rect r{0, 0, g_prefs.fallback_height, g_prefs.fallback_width};
      OSErr err = NewGWorld(&g_vid_cur_frame, 32, &r, nullptr, nullptr, 0);
      // The text is a Pascal string: byte 0 is its length and the characters start at byte 1.
      std::string text(reinterpret_cast<const char*>(g_prefs.fallback_text + 1), g_prefs.fallback_text[0]);
      int16_t drawn = err ? err
                          : text_render_gworld(g_vid_cur_frame, text.c_str(), &r, 10, g_prefs.fallback_align, 0,
                                               g_prefs.fallback_font);
      // Both 0 and -1 from the text renderer let the work continue; other values end it.
      if (drawn != 0 && drawn != -1) {
        drop_frame();
        return fail(drawn, "Unable to create text image");
      }
    }
  } else if (!g_vid_cur_frame) {
    const Rect r{0, 0, 240, 320};
    if (OSErr err = NewGWorld(&g_vid_cur_frame, 32, &r, nullptr, nullptr, 0)) return fail(err, "Unable to create text image");
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    // The current port is saved and put back, because EraseRect draws into whichever port is set.
    GetGWorld(&port, &device);
    SetGWorld(g_vid_cur_frame, nullptr);
    EraseRect(&r);
    SetGWorld(port, device);
  }
  PixMapHandle pm = GetGWorldPixMap(g_vid_cur_frame);
  const Rect bounds = g_vid_cur_frame->portRect;
  int32_t max = 0;
  // Asks for the upper limit of the compressed size, as CompressImage writes into a buffer without
  // growing it. Quality and codec must match those of the later call.
  if (OSErr err = GetMaxCompressionSize(pm, &bounds, 32, 0x300, codec, nullptr, &max)) {
    drop_frame();
    return fail(err, "Problem processing the default image");
  }
  Handle data = NewHandle(max);
  auto desc = reinterpret_cast<ImageDescriptionHandle>(NewHandle(0));
  if (!data || !desc) {
    if (data) DisposeHandle(data);
    if (desc) DisposeHandle(reinterpret_cast<Handle>(desc));
    drop_frame();
    return fail(-1, "Can't allocate memory for default image compression");
  }
  // CompressImage gets the raw pointer *data, so the block must not move while it runs.
  HLock(data);
  LockPixels(pm);
  OSErr err = CompressImage(pm, &bounds, 0x300, codec, desc, *data);
  UnlockPixels(pm);
  drop_frame();
  if (err) {
    DisposeHandle(data);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    return fail(err, "Can't compress the default image");
  }
  g.default_path = fspath_folder(g.master_path) + "/Default.mov";
  FSSpec spec{};
  fspath_set(&spec, g.default_path);
  if (multi_movie_image_to_movie(&spec, data, desc, 0, nullptr)) return kErrReported;
  err = multi_movie_merge_default();
  // Default.mov is only a carrier for the merge and is removed whether or not the merge succeeded.
  FSpDelete(&spec);
  return err;
}
