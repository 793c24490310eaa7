#include "backends/quicktime/qt_flatten.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "backends/quicktime/qt_media_out.h"
#include "engine/batch_log.h"
#include "engine/media.h"
#include "engine/media_out_name.h"
#include "platform/toolbox/fspath.h"
#include "settings/panel_list.h"
#include "shell/report.h"
#include "shell/stubs.h"
#include "shell/util/file.h"

namespace {
constexpr OSType kFlattenCreator = FOUR_CC("TVOD");
constexpr OSErr kReported = -999;

void status(const char* text) { win_process_set_status(text); }
}  // namespace

OSErr qt_flatten_movie_file(Movie movie, const FSSpec* dest, bool compressed_header) {
  status("Flattening (cannot be suspended)");
  int32_t flags = flattenAddMovieToDataFork | flattenForceMovieResourceBeforeMovieData;
  if (compressed_header) flags |= flattenCompressMovieResource;
  Movie none = FlattenMovieData(movie, flags, dest, kFlattenCreator, smSystemScript,
                                createMovieFileDeleteCurFile | createMovieFileDontCreateMovie |
                                    createMovieFileDontCreateResFile);
  OSErr err = GetMoviesError();
  if (none) DisposeMovie(none);
  file_clear_resource_fork(dest);
  if (err) {
    status("Flattening failed");
    return err;
  }
  status("Flattening complete");
  return noErr;
}

OSErr qt_media_load_movie(const FSSpec* file, Movie* movie) {
  *movie = nullptr;
  int16_t ref = 0;
  OSErr err = OpenMovieFile(file, &ref, fsRdPerm);
  if (!err) err = GetMoviesError();
  if (err) return err;
  if (ref == 0) return -1;
  err = NewMovieFromFile(movie, ref, nullptr, nullptr, 0, nullptr);
  if (!err) err = GetMoviesError();
  OSErr close_err = CloseMovieFile(ref);
  return err ? err : close_err;
}

OSErr comp_flatten() {
  if (!g_qt_out.movie) return -1;
  status("Flattening movie (cannot interrupt)");
  batch_log("Flattening movie (cannot interrupt)", true);
  FSSpec final_spec = g_media.out_spec;
  if (media_out_make_spec(&final_spec, kOutFinal) != noErr) {
    report_error(-1, "Cannot make unique name for flattened movie (tried 99!)");
    return kReported;
  }
  if (g_qt_out.movie) {
    DisposeMovie(g_qt_out.movie);
    g_qt_out.movie = nullptr;
  }
  Movie movie = nullptr;
  int16_t ref = 0;
  if (OpenMovieFile(&g_media.out_spec, &ref, fsRdPerm) != noErr) {
    report_error(GetMoviesError(), "Unable to open unflattened movie");
    return kReported;
  }
  OSErr err = NewMovieFromFile(&movie, ref, nullptr, nullptr, newMovieActive, nullptr);
  CloseMovieFile(ref);
  if (err) return err;
  err = qt_flatten_movie_file(movie, &final_spec, setting_enabled(1, 8));
  DisposeMovie(movie);
  if (err) {
    // A partial flattened file must not take the final name's place.
    DeleteMovieFile(&final_spec);
    report_error(err, "Unable to flatten movie");
    return kReported;
  }
  if (DeleteMovieFile(&g_media.out_spec) != noErr) {
    report_error(GetMoviesError(), "Unable to delete unflattened movie");
    return kReported;
  }
  g_media.out_spec = final_spec;
  status("Finished!");
  batch_log("Finished!", true);
  return file_flush_volume(final_spec.vRefNum);
}

OSErr qt_flat_in_place(const FSSpec* file) {
  Movie movie = nullptr;
  OSErr err = qt_media_load_movie(file, &movie);
  if (err) return err;
  std::string folder = fspath_folder(fspath_of(*file));
  FSSpec temp{};
  bool found = false;
  for (int n = 1; n <= 98 && !found; ++n) {
    char name[40];
    std::snprintf(name, sizeof name, "Flattened movie #%d", n);
    if (!fspath_set(&temp, folder + "/" + name)) {
      DisposeMovie(movie);
      return bdNamErr;
    }
    FInfo info{};
    OSErr e = FSpGetFInfo(&temp, &info);
    if (e == fnfErr) found = true;
    else if (e != noErr) {
      DisposeMovie(movie);
      return e;
    }
  }
  if (!found) {
    DisposeMovie(movie);
    report_error(-1, "Could not find a unique name for the temporary flattened file.");
    return kReported;
  }
  Movie flat = FlattenMovieData(movie, flattenAddMovieToDataFork | flattenForceMovieResourceBeforeMovieData,
                                &temp, kFlattenCreator, smSystemScript,
                                createMovieFileDeleteCurFile | createMovieFileDontCreateResFile);
  err = GetMoviesError();
  DisposeMovie(movie);
  if (flat) DisposeMovie(flat);
  if (err) {
    // The original is untouched; the partial temporary goes.
    FSpDelete(&temp);
    return err;
  }
  err = file_exchange(file, &temp);
  if (err) {
    FSpDelete(&temp);
    return err;
  }
  err = FSpDelete(&temp);
  if (err) return err;
  file_clear_resource_fork(file);
  return noErr;
}

OSErr qt_media_is_movie_file(const FSSpec* file) {
  FInfo info{};
  OSErr err = FSpGetFInfo(file, &info);
  if (err) return err;
  if (info.fdType == MovieFileType) return noErr;
  std::string name = fspath_leaf(fspath_of(*file));
  if (name.size() <= 4) return -1;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".mov" ? noErr : -1;
}
