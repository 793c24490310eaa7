/*
 * Writes movies out as self-contained files by way of a temporary name, so that an unfinished
 * result does not sit under the wanted one. comp_flatten takes the finished output movie and the
 * save command goes through qt_flatten_save_to; both leave the flattening, syncing and renaming to
 * qt_flatten_movie_file. The batch command uses qt_flat_in_place instead, which swaps contents
 * with the original file. Progress comes back through two Movie Toolbox callbacks, one feeding the
 * Output window and one drawing in a small window held in g_flatten_progress. A result of
 * kReported means the user has already seen the error.
 */
#include "backends/quicktime/qt_flatten.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "backends/quicktime/qt_media.h"
#include "backends/quicktime/qt_media_out.h"
#include "engine/batch.h"
#include "engine/batch_log.h"
#include "engine/media.h"
#include "engine/media_out_name.h"
#include "engine/process.h"
#include "engine/process_hooks.h"
#include "platform/quicktime/movie_edit.h"
#include "platform/toolbox/fspath.h"
#include "settings/panel_list.h"
#include "platform/toolbox/stdfile.h"
#include "settings/settings_file.h"
#include "shell/alert.h"
#include "shell/report.h"
#include "shell/util/pstr.h"
#include "shell/stubs.h"
#include "shell/trace.h"
#include "shell/util/file.h"
#include "shell/winlayer/window_native.h"
#include "shell/draw.h"
#include "shell/util/pen.h"
#include "shell/winlayer/control.h"
#include "shell/winlayer/text_native.h"
#include "platform/toolbox/windows.h"

namespace {
constexpr OSType kFlattenCreator = FOUR_CC("TVOD");
constexpr OSErr kReported = -999;

void status(const char* text) { win_process_set_status(text); }

// A free name "<leaf>.flattening<n>" beside `file`; false when none of 1..98 is free.
bool temp_beside(const FSSpec* file, FSSpec* temp) {
  // For "a.mov" the tries run "a.mov.flattening1", "a.mov.flattening2" and so on. Only fnfErr
  // counts as free; on another error the name may be in use, so the loop moves on.
  std::string path = fspath_of(*file);
  for (int n = 1; n <= 98; ++n) {
    if (!fspath_set(temp, path + ".flattening" + std::to_string(n))) return false;
    FInfo info{};
    if (FSpGetFInfo(temp, &info) == fnfErr) return true;
  }
  return false;
}
}  // namespace

bool qt_flatten_temp_name(const FSSpec* dest, FSSpec* temp) {
  return dest && fspath_set(temp, fspath_of(*dest) + ".flattening");
}

namespace {
// The file's data on the disk before its name says it is whole.
OSErr sync_file(const FSSpec* file) {
  int16_t ref = 0;
  OSErr err = FSpOpenDF(file, fsRdWrPerm, &ref);
  if (err) return err;
  // The file is closed even when the flush fails, and the flush error is the one returned.
  err = FSFlush(ref);
  OSErr close_err = FSClose(ref);
  return err ? err : close_err;
}
}  // namespace

OSErr qt_flatten_movie_file(Movie movie, const FSSpec* dest, bool compressed_header) {
  status("Flattening (cannot be suspended)");
  FSSpec temp{};
  if (!qt_flatten_temp_name(dest, &temp)) {
    status("Flattening failed");
    return bdNamErr;
  }
  int32_t flags = flattenAddMovieToDataFork | flattenForceMovieResourceBeforeMovieData;
  if (compressed_header) flags |= flattenCompressMovieResource;
  // The delete flag lets a leftover temporary be replaced. FlattenMovieData returns a movie, not
  // an error code, so the outcome is read from GetMoviesError before another toolbox call can
  // change it.
  Movie none = FlattenMovieData(movie, flags, &temp, kFlattenCreator, smSystemScript,
                                createMovieFileDeleteCurFile | createMovieFileDontCreateMovie |
                                    createMovieFileDontCreateResFile);
  OSErr err = GetMoviesError();
  if (none) DisposeMovie(none);
  if (!err) {
    file_clear_resource_fork(&temp);
    err = sync_file(&temp);
  }
  // The temporary lies in dest's folder, so changing the leaf name puts it in place without
  // copying data. A failure up to here deletes the temporary.
  if (!err) err = FSpRename(&temp, dest->name);
  if (err) {
    FSpDelete(&temp);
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
  // The file is needed only while the movie resource is read, since the movie keeps its own
  // references to its media. A load error takes precedence over a close error.
  OSErr close_err = CloseMovieFile(ref);
  return err ? err : close_err;
}

namespace {
void set_current_status(SInt16 status) {
  // A negative index means that no batch entry has the current resource id, so there is no status
  // to set.
  SInt16 n = batch_find_entry(g_batch.curr_res_id);
  if (n >= 0) batch_set_status(n, status, 0);
}

void log_line(const char* text) {
  status(text);
  batch_log(text, true);
}
}  // namespace

OSErr comp_flatten_progress(Movie, int16_t message, int16_t operation, Fixed percent, long) {
  // Only a display: a closed Output window must not stop the flattening.
  if (!win_out_window()) return noErr;
  if (message == movieProgressUpdatePercent && operation == progressOpFlatten) {
    // The percentage is 16.16 fixed point with 65536 for complete, rescaled to thousandths: 32768
    // * 1000 / 65536 gives 500.
    process_set_progress(1000, SInt32(int64_t(percent) * 1000 / 65536), 1);
    g_process_hooks.win_out_draw_status();
  }
  // A nonzero result from a progress procedure makes the Movie Toolbox cancel the operation.
  return noErr;
}

namespace {
constexpr SInt16 kFlattenProgressWindow = 21000;
// Set by the open message and cleared by the close message. It stays null if the window could not
// be made, and percent updates are then ignored.
WindowPtr g_flatten_progress = nullptr;
}  // namespace

// Drawing needs the progress window's port, so the port and device in use are saved on entry and
// put back at the end; otherwise later drawing by the interrupted code would land in this window.
// The hint export installs this procedure too.
OSErr bxp_movie_progress_proc(Movie, int16_t message, int16_t operation, Fixed percent, long) {
  CGrafPtr saved = nullptr;
  GDHandle saved_device = nullptr;
  GetGWorld(&saved, &saved_device);
  if (g_flatten_progress) SetGWorld(g_flatten_progress, nullptr);
  trace_printf(">bxp_movie_progress_proc:message=%d", int(message));
  switch (message) {
    case movieProgressOpen:
      g_flatten_progress = GetNewWindow(kFlattenProgressWindow, nullptr, reinterpret_cast<WindowPtr>(-1));
      break;
    case movieProgressUpdatePercent:
      if (!g_flatten_progress) break;
      SetGWorld(g_flatten_progress, nullptr);
      // The caption is drawn for flattening only, the bar below for other operations as well.
      if (operation == progressOpFlatten) {
        control_set_font(kControlStyleFont9, nullptr);
        pen_move_to(20, 20);
        text_draw_cstr("Flattening the movie...");
      }
      {
        // A Rect runs top, left, bottom, right, so the bar is 180 wide and 10 high. The
        // fixed-point percentage becomes a fraction, 32768 giving 0.5.
        const Rect bar{30, 20, 40, 200};
        draw_progress_bar(&bar, float(double(percent) / 65536.0));
      }
      break;
    case movieProgressClose:
      if (g_flatten_progress) {
        // The port goes with the window: never restore it afterwards.
        if (saved == g_flatten_progress) saved = nullptr;
        DisposeWindow(g_flatten_progress);
        g_flatten_progress = nullptr;
      }
      break;
    default: break;
  }
  trace_printf("<bxp_movie_progress_proc:message=%d", int(message));
  SetGWorld(saved, saved_device);
  return noErr;
}

WindowPtr qt_flatten_progress_window() { return g_flatten_progress; }

// The input is the file at g_media.out_spec; the movie in g_qt_out only proves that there is an
// output and is disposed before the file is reopened. g_media.out_spec goes on naming the
// unflattened file until that file is deleted, and only then takes the final name.
OSErr comp_flatten() {
  if (!g_qt_out.movie) return -1;
  log_line("Flattening movie (cannot interrupt)");
  set_current_status(kStatusUnflattened);
  FSSpec final_spec = g_media.out_spec;
  if (media_out_make_spec(&final_spec, kOutFinal) != noErr) {
    report_error(-1, "Cannot make unique name for flattened movie (tried 99!)");
    return kReported;
  }
  // The item's state on the disk first, in one write: killed while flattening, the program
  // flattens this unflattened movie again at the next start, and the temporary
  // it leaves is known to the item.
  FSSpec temp{};
  {
    batch_one_update once;
    batch_put_output_alias();
    if (qt_flatten_temp_name(&final_spec, &temp)) batch_note_work_file(&temp);
  }
  qt_media_dispose_movie(&g_qt_out.movie);
  Movie movie = nullptr;
  int16_t ref = 0;
  if (OpenMovieFile(&g_media.out_spec, &ref, fsRdPerm) != noErr) {
    report_error(GetMoviesError(), "Unable to open unflattened movie");
    return kReported;
  }
  OSErr err = NewMovieFromFile(&movie, ref, nullptr, nullptr, newMovieActive, nullptr);
  CloseMovieFile(ref);
  if (err) return err;
  // The Output window shows this step as the job's last pass.
  process_record& p = g_process;
  if (p.pass_count > 0) {
    // With 3 passes this picks index 2 and overwrites that entry's kind. With no passes the array
    // is left alone and only pass_kind changes.
    p.pass_index = SInt16(p.pass_count - 1);
    p.passes[p.pass_index].kind = kPassPost;
  }
  p.pass_kind = kPassPost;
  SetMovieProgressProc(movie, comp_flatten_progress, 0);
  err = qt_flatten_movie_file(movie, &final_spec, setting_enabled(1, 8));
  DisposeMovie(movie);
  if (err) {
    // Nothing took the final name: the flattening removed its own temporary.
    report_error(err, "Unable to flatten movie");
    return kReported;
  }
  // Shows 1000 of 1000 even if the last callback stopped short of it.
  process_set_progress(1000, 1000, 1);
  g_process_hooks.win_out_draw_status();
  // The unflattened file goes only now that the whole flattened movie stands under the final name.
  if (DeleteMovieFile(&g_media.out_spec) != noErr) {
    report_error(GetMoviesError(), "Unable to delete unflattened movie");
    return kReported;
  }
  g_media.out_spec = final_spec;
  if ((err = file_flush_volume(final_spec.vRefNum)) != noErr) return err;
  if (WindowPtr out = win_out_window())
    window_set_title_cstr(out, ("Output: " + fspath_leaf(fspath_of(final_spec))).c_str());
  log_line("Finished!");
  set_current_status(kStatusDone);
  return noErr;
}

// No step before file_exchange writes to `file`, so a failure up to there costs only the
// temporary.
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
    // Here noErr means the name is taken and the search goes on, while an error other than fnfErr
    // ends the call at once, unlike in temp_beside.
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
  SetMovieProgressProc(movie, bxp_movie_progress_proc, 0);
  Movie flat = FlattenMovieData(movie, flattenAddMovieToDataFork | flattenForceMovieResourceBeforeMovieData,
                                &temp, kFlattenCreator, smSystemScript,
                                createMovieFileDeleteCurFile | createMovieFileDontCreateResFile);
  err = GetMoviesError();
  // Released before the exchange, because this movie refers to the file whose contents are about
  // to change.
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
  // After the exchange `file` holds the flattened movie and the temporary holds the old contents,
  // so this delete discards the unflattened version.
  err = FSpDelete(&temp);
  if (err) return err;
  file_clear_resource_fork(file);
  return noErr;
}

OSErr qt_media_is_movie_file(const FSSpec* file) {
  FInfo info{};
  OSErr err = FSpGetFInfo(file, &info);
  if (err) return err;
  // The file type is tested first, so a movie without an extension passes too.
  if (info.fdType == MovieFileType) return noErr;
  std::string name = fspath_leaf(fspath_of(*file));
  // "a.mov" goes on to the extension test, while ".mov" alone is refused. The guard also keeps
  // size() - 4 from wrapping around.
  if (name.size() <= 4) return -1;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".mov" ? noErr : -1;
}

OSErr qt_flatten_save_to(Movie movie, const FSSpec* source, const FSSpec* chosen) {
  // Replacing the source would delete the file this movie belongs to, so it is refused before
  // anything is written. A null `source` skips the test.
  if (source && file_fsspec_equal(chosen, source)) {
    report_error(-1, "Cannot replace source movie.");
    return kReported;
  }
  FSSpec temp{};
  if (!temp_beside(chosen, &temp)) {
    report_error(-1, "Could not find a unique name for the temporary flattened file.");
    return kReported;
  }
  settings_save_if_modified();
  // Two temporaries are nested here: for "a.mov" the data goes to "a.mov.flattening1.flattening",
  // which is renamed to "a.mov.flattening1" and then moved to "a.mov" below.
  OSErr err = qt_flatten_movie_file(movie, &temp, false);
  if (!err) {
    FInfo info{};
    // The existing file is deleted only after the flattening succeeded, to free its name for the
    // move. If there is none, FSpGetFInfo fails and the delete is skipped.
    if (FSpGetFInfo(chosen, &info) == noErr) err = FSpDelete(chosen);
    if (!err) err = file_move_fsspec(&temp, chosen);
  }
  if (err) {
    FSpDelete(&temp);
    report_error(err, "Unable to flatten the movie.");
    return kReported;
  }
  return noErr;
}

void qt_media_flatten_save_as() {
  Movie movie = g_qt_src.movie;
  if (!movie) {
    report_error(-1, "There is no open movie to flatten.");
    return;
  }
  cursor_set_busy(1);
  Str255 prompt, name;
  pstr_set(prompt, "Save flattened movie as...");
  pstr_set(name, fspath_leaf(fspath_of(g_media.in_spec)).c_str());
  StandardFileReply reply{};
  StandardPutFile(prompt, name, &reply);
  if (!reply.sfGood) return;
  // The result can be dropped because qt_flatten_save_to reports its own failures.
  qt_flatten_save_to(movie, &g_media.in_spec, &reply.sfFile);
}

OSErr qtmedia_flat_list() {
  cursor_set_busy(0);
  for (SInt16 n = 0; n < SInt16(batch_item_count()); ++n) {
    batch_entry entry{};
    FSSpec file{};
    OSErr err = batch_get_entry(n, &entry);
    // An entry that could not be fetched skips this test and the alias lookup, and reaches the
    // report below with its error.
    if (!err && !entry.selected()) continue;
    if (!err) err = batch_resolve_alias(n, &file, 1);
    if (err) {
      // The command ends here: nothing was done for this item or the ones after.
      report_error(err, "Cannot find the batch item to flatten.");
      cursor_set_busy(1);
      return err;
    }
    if (qt_media_is_movie_file(&file) != noErr) continue;
    batch_set_status(n, kStatusFlattening, 0);
    char text[320];
    std::snprintf(text, sizeof text, "Flattening '%s'...", entry.file_name().c_str());
    status(text);
    err = qt_flat_in_place(&file);
    batch_set_status(n, err ? kStatusError : kStatusFlattened, err);
    // Saved after each item, so earlier outcomes are kept if a later one stops the program.
    batch_save();
  }
  cursor_set_busy(1);
  status("Done flattening");
  chime_play(1000);
  return noErr;
}
