/*
 * Makes, reopens and finishes the QuickTime movie that a batch item writes. qt_media_out_preflight
 * checks the setting and switches off source tracks that take no part in processing;
 * qt_media_out_create, or qt_media_out_reopen for a suspended output, then puts the movie in
 * g_qt_out and its open file in g_media. qt_media_out_finish adds copied tracks and extras, writes
 * the movie resource, closes and renames the file and flattens it where asked. Its steps pass
 * their status to record(), which lets the finish go on after an error, and steps that would be
 * pointless then ask error_recorded() first. qt_media_out_reflatten stands apart and starts from a
 * batch item alone.
 */
#include "backends/quicktime/qt_media_out.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "backends/quicktime/export/qt_export.h"
#include "backends/quicktime/qt_acompress.h"
#include "backends/quicktime/qt_analysis.h"
#include "backends/quicktime/qt_effects.h"
#include "backends/quicktime/qt_hint.h"
#include "backends/quicktime/qt_flatten.h"
#include "backends/quicktime/qt_media.h"
#include "backends/quicktime/qt_media_web.h"
#include "backends/quicktime/qt_media_hiq.h"
#include "backends/quicktime/qt_video_out.h"
#include "backends/quicktime/url_sprite.h"
#include "engine/batch.h"
#include "engine/batch_control.h"
#include "engine/media.h"
#include "engine/media_out_name.h"
#include "engine/process.h"
#include "engine/resume.h"
#include "platform/quicktime/movie_edit.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/gestalt.h"
#include "platform/toolbox/memory.h"
#include "processing/video/vid_size.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/report.h"
#include "shell/stubs.h"
#include "shell/util/file.h"
#include "shell/util/pstr.h"
#include "shell/util/str.h"

qt_out_record g_qt_out;

namespace {
// A saved entry is the Track value followed by one flag byte with no padding, so entries after the
// first may be unaligned; they are read and written with memcpy for that reason.
constexpr size_t kEnableEntry = sizeof(Track) + 1;

// The first error of the finish's own steps; the engine keeps the item's.
OSErr g_finish_error = noErr;

// Passes an error both to the engine and to the finish's own result. noErr changes nothing, so the
// status of any step can be handed in directly.
void record(OSErr err) {
  if (!err) return;
  process_set_error(err);
  if (!g_finish_error) g_finish_error = err;
}

// Looks at the engine's error, not g_finish_error: a failure during processing, before the finish
// began, counts here too.
bool error_recorded() { return process_get_error() != 0; }

// The (panel, track_mode field) row of a media type; false when it has none.
bool mode_row(OSType type, bool copying, int* panel, uint8_t* mode) {
  const setting_record& s = g_proc_setting;
  struct row {
    OSType type;
    int panel;
    uint8_t mode;
  } rows[] = {
      {VideoMediaType, 2, s.track_mode_video()},   {SoundMediaType, 3, s.track_mode_audio()},
      {TextMediaType, 4, s.track_mode_text()},     {MusicMediaType, 7, s.track_mode_music()},
      {SpriteMediaType, 5, s.track_mode_sprite()}, {FOUR_CC("qd3d"), 6, s.track_mode_3d()},
      {MPEGMediaType, 8, s.track_mode_mpeg()},     {FOUR_CC("tmcd"), 9, s.track_mode_timecode()},
  };
  // The fixed types come first, so a user type that repeats one of them never takes over its row.
  for (const row& r : rows)
    if (r.type == type) {
      *panel = r.panel;
      *mode = r.mode;
      return true;
    }
  if (!copying && type == FOUR_CC("m1v ")) {
    *panel = 8;
    *mode = s.track_mode_mpeg();
    return true;
  }
  if (copying) {
    // Copied tracks match the user types by equality.
    if (s.track_type_other1() && type == s.track_type_other1()) {
      *panel = 10;
      *mode = s.track_mode_other1();
      return true;
    }
    if (s.track_type_other2() && type == s.track_type_other2()) {
      *panel = 11;
      *mode = s.track_mode_other2();
      return true;
    }
    return false;
  }
  // When processing, a type not found above is not compared with the user types: it falls to the
  // first one that is set, whatever its own code.
  if (s.track_type_other1()) {
    *panel = 10;
    *mode = s.track_mode_other1();
    return true;
  }
  if (s.track_type_other2()) {
    *panel = 11;
    *mode = s.track_mode_other2();
    return true;
  }
  return false;
}

// The type stays 0 if the media handler gives no answer, and 0 matches no fixed row of mode_row.
OSType media_type_of(Track t) {
  OSType type = 0;
  GetMediaHandlerDescription(GetTrackMedia(t), &type, nullptr, nullptr);
  return type;
}

// `err` is sticky: once it is set, later calls do nothing, so a row of calls can share one
// variable and be written without checks between them.
void add_text(UserData ud, const std::string& text, OSType type, OSErr* err) {
  if (*err || text.empty()) return;
  Handle h = nullptr;
  if (PtrToHand(text.data(), &h, long(text.size())) != noErr) {
    *err = memFullErr;
    return;
  }
  *err = AddUserDataText(ud, h, type, 1, 0);
  DisposeHandle(h);
}

// An item that finds no memory is left out without an error; the caller is not told.
void set_item(UserData ud, const void* data, size_t size, OSType type) {
  Handle h = nullptr;
  if (PtrToHand(data, &h, long(size)) != noErr) return;
  SetUserDataItem(ud, h, type, 0);
  DisposeHandle(h);
}
}  // namespace

// The movie and the link handle must be released before the record is overwritten, since it holds
// the references to them that are used here.
void qt_media_out_reset() {
  if (g_qt_out.movie) DisposeMovie(g_qt_out.movie);
  if (g_qt_out.url_links) DisposeHandle(g_qt_out.url_links);
  g_qt_out = qt_out_record{};
}

// The major version is in the top byte, so 0x03000000 is 3.0 and versions compare as plain
// unsigned numbers. A failed query gives 0, which every minimum-version test treats as too old.
UInt32 qt_media_version() {
  SInt32 version = 0;
  if (Gestalt(gestaltQuickTime, &version) != noErr) return 0;
  return UInt32(version);
}

// All refusals that depend on the setting come before the source movie is touched, so a refused
// setting leaves its tracks as they were.
OSErr qt_media_out_preflight() {
  if (qt_media_version() < 0x03000000) {
    if (setting_enabled(1, 8)) {
      report_error(-1, "This setting specifies Compressed Movie Headers, which requires QuickTime 3 to prepare.");
      return kErrReported;
    }
    if (setting_enabled(9, 5)) {
      report_error(-1, "This setting specifies a URL Link, which requires QuickTime 3 to prepare.");
      return kErrReported;
    }
  }
  // A link the movie would refuse to carry is refused before any work is done.
  if (setting_enabled(9, 5) && !g_proc_setting.url_link().empty()) {
    std::string why;
    if (url_sprite_checked_url(g_proc_setting.url_link(), &why).empty()) {
      report_error(-1, why.c_str());
      return kErrReported;
    }
  }
  Movie src = g_qt_src.movie;
  if (!src) return noErr;
  int32_t n = GetMovieTrackCount(src);
  Handle& saved = g_qt_src.saved_enables;
  if (saved) DisposeHandle(saved);
  saved = NewHandleClear(Size(n) * Size(kEnableEntry));
  if (!saved) return memFullErr;
  // All states are saved in a pass of their own before any track is disabled. The second pass can
  // return early on a track without media, and the table is then already complete for
  // qt_media_restore_track_enables.
  for (int32_t i = 1; i <= n; ++i) {
    Track t = GetMovieIndTrack(src, i);
    uint8_t* e = reinterpret_cast<uint8_t*>(*saved) + size_t(i - 1) * kEnableEntry;
    std::memcpy(e, &t, sizeof t);
    e[sizeof t] = GetTrackEnabled(t) ? 1 : 0;
  }
  for (int32_t i = 1; i <= n; ++i) {
    Track t = GetMovieIndTrack(src, i);
    if (!GetTrackMedia(t)) return GetMoviesError() ? GetMoviesError() : OSErr(invalidMedia);
    if (!GetTrackEnabled(t)) continue;
    int panel = 0;
    uint8_t mode = 0;
    // A type without a row is left enabled; only tracks the setting can speak about are switched
    // off.
    if (!mode_row(media_type_of(t), false, &panel, &mode)) continue;
    // Three conditions must hold together: the track is used in the movie itself (not just its
    // preview or poster), its panel is on, and its mode has the processing bit. A track meant only
    // for copying has mode 1, so it is disabled here until the finish restores it.
    bool takes_part = (GetTrackUsage(t) & trackUsageInMovie) && setting_enabled(2, uint8_t(panel)) && (mode & 2);
    if (!takes_part) SetTrackEnabled(t, false);
  }
  return noErr;
}

// Can be called more than once: the handle is cleared at the end, and a call without one does
// nothing.
void qt_media_restore_track_enables() {
  Handle h = g_qt_src.saved_enables;
  if (!h) return;
  size_t n = size_t(GetHandleSize(h)) / kEnableEntry;
  // Never goes past the number of tracks the source has now, should it be smaller than when the
  // states were saved.
  if (g_qt_src.movie) n = std::min(n, size_t(GetMovieTrackCount(g_qt_src.movie)));
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* e = reinterpret_cast<const uint8_t*>(*h) + i * kEnableEntry;
    Track t;
    std::memcpy(&t, e, sizeof t);
    if (t) SetTrackEnabled(t, e[sizeof t] != 0);
  }
  DisposeHandle(h);
  g_qt_src.saved_enables = nullptr;
}

// Tracks are created in a fixed order, high-quality track, video, then sound, and
// qt_media_out_reopen relies on the first two being in that order when it looks them up by index.
OSErr qt_media_out_create() {
  Movie movie = nullptr;
  int16_t ref = 0;
  OSErr err = CreateMovieFile(&g_media.out_spec, kMovieCreator, smCurrentScript, createMovieFileDeleteCurFile,
                              &ref, &movie);
  if (err) {
    report_error(err, "Cannot create the movie file.");
    return kErrReported;
  }
  // Stored before the next step that can fail, so that after an error the movie is still reachable
  // for qt_media_out_reset to dispose.
  g_qt_out.movie = movie;
  g_media.out_refnum = ref;
  SetMovieTimeScale(movie, 600);
  if ((err = GetMoviesError()) != noErr) {
    report_error(err, "Cannot set the movie's timescale.");
    return kErrReported;
  }
  const setting_record& s = g_proc_setting;
  if (setting_enabled(1, 10)) {
    UserData ud = GetMovieUserData(movie);
    // Info texts are a courtesy: starting at -1 without user data makes each add_text return at
    // once, and an error among them does not stop the creation.
    OSErr text_err = ud ? noErr : -1;
    add_text(ud, s.info_copyright(), FOUR_CC("\xA9" "cpy"), &text_err);
    add_text(ud, s.info_full_name(), FOUR_CC("\xA9" "nam"), &text_err);
    add_text(ud, s.info_information(), FOUR_CC("\xA9" "inf"), &text_err);
  }
  if ((err = qt_media_create_hiq_track()) != noErr) return err;
  g_qt_out.video_media = nullptr;
  if (g_media.out_video && (err = qt_video_out_create()) != noErr) {
    batch_item_finished(err);
    return err;
  }
  if (g_media.out_audio) {
    if ((err = qt_acompress_out_create()) != noErr) {
      batch_item_finished(err);
      return err;
    }
    // The sound setup is written last, once the sound track exists.
    return qt_acompress_out_write_setup();
  }
  return noErr;
}

// Brings g_qt_out, g_media and the sound record back to the state that creation left them in,
// finding tracks by type and index because the old references mean nothing in a newly loaded
// movie.
OSErr qt_media_out_reopen() {
  int16_t ref = 0;
  OSErr err = OpenMovieFile(&g_media.out_spec, &ref, fsRdWrPerm);
  if (err) return err;
  Movie movie = nullptr;
  int16_t res_id = 0;
  // With res_id 0 the first movie resource of the file is loaded and its id returned. The id is
  // kept because the finish updates that same resource instead of adding another.
  err = NewMovieFromFile(&movie, ref, &res_id, nullptr, newMovieActive, nullptr);
  if (err) {
    CloseMovieFile(ref);
    return err;
  }
  g_qt_out.movie = movie;
  g_media.out_refnum = ref;
  g_media.out_res_id = res_id;
  // The high-quality track, when there is one, lies before the compressed video.
  g_qt_out.video_track = GetMovieIndTrackType(movie, 1, VideoMediaType, 0);
  // Track indices count from 1 within a type, so a high-quality track in first place moves the
  // compressed video to index 2.
  if (g_qt_out.video_track && qt_track_is_hiq(g_qt_out.video_track))
    g_qt_out.video_track = GetMovieIndTrackType(movie, 2, VideoMediaType, 0);
  g_qt_out.video_media = g_qt_out.video_track ? GetTrackMedia(g_qt_out.video_track) : nullptr;
  // The video chain's reopening edits the video media again (video_resume_open).
  if (g_media.out_video && !g_qt_out.video_media) return invalidMedia;
  // Until the finish, the movie holds only the processed tracks.
  qt_acompress_record& sound = g_qt_acompress;
  sound.sound_track = GetMovieIndTrackType(movie, 1, SoundMediaType, 0);
  sound.sound_media = sound.sound_track ? GetTrackMedia(sound.sound_track) : nullptr;
  if (g_media.out_audio) {
    if (!sound.sound_media) return invalidMedia;
    // Samples can be added only between BeginMediaEdits and its matching end, so the sound media
    // is put back into edit mode before more sound is written.
    if ((err = BeginMediaEdits(sound.sound_media)) != noErr) return err;
  }
  return noErr;
}

// Tracks that need neither preloading nor the high-quality hint keep the default load settings.
void qt_media_track_load_settings(Track track, OSType type) {
  const setting_record& s = g_proc_setting;
  bool high = type == VideoMediaType && s.video_high_quality();
  // The position in this list is the index given to track_preload, so the order is part of the
  // setting's format: MPEG, for example, is read from index 6 and the second user type from index
  // 9.
  const OSType order[] = {VideoMediaType, SoundMediaType,  TextMediaType,        SpriteMediaType,
                          FOUR_CC("qd3d"), MusicMediaType, MPEGMediaType,        FOUR_CC("tmcd"),
                          s.track_type_other1(), s.track_type_other2()};
  bool preload = false;
  for (size_t i = 0; i < 10; ++i)
    if (order[i] == type) {
      preload = s.track_preload(i) != 0;
      break;
    }
  if (high || preload)
    SetTrackLoadSettings(track, 0, preload ? GetTrackDuration(track) : 0, preloadAlways,
                         high ? hintsHighQuality : 0);
}

// Copies the whole source and then throws out what is not wanted, which keeps the remaining tracks
// in their places in time. A missing source or output, or an empty copy, counts as nothing to do.
OSErr qt_media_copy_tracks() {
  Movie src = g_qt_src.movie, out = g_qt_out.movie;
  if (!src || !out) return noErr;
  SetMovieSelection(src, 0, GetMovieDuration(src));
  Movie copy = CopyMovieSelection(src);
  if (!copy) return noErr;
  OSErr err = noErr;
  // Runs from the last track to the first, because disposing a track shifts the indices of those
  // behind it.
  for (int32_t i = GetMovieTrackCount(copy); i >= 1 && !err; --i) {
    Track t = GetMovieIndTrack(copy, i);
    if (!GetTrackMedia(t)) {
      err = invalidMedia;
      break;
    }
    OSType type = media_type_of(t);
    int panel = 0;
    uint8_t mode = 0;
    // A track stays only if its type has a row by exact match, its panel is on and its mode has
    // the copying bit.
    if (!mode_row(type, true, &panel, &mode) || !setting_enabled(2, uint8_t(panel)) || !(mode & 1)) {
      DisposeMovieTrack(t);
      continue;
    }
    qt_media_track_load_settings(t, type);
  }
  if (!err) {
    // An empty selection at time 0 makes the copied tracks lie alongside the processed ones from
    // the start, where a paste would insert them in time.
    SetMovieSelection(out, 0, 0);
    AddMovieSelection(out, copy);
    err = GetMoviesError();
  }
  // Done after the copy so that a copied text track can be found. The first text track becomes the
  // chapter list of the first video track, or of the first sound track if there is no video, and
  // is disabled so that it is not drawn as well.
  if (!err && g_proc_setting.text_chapter_list()) {
    Track owner = GetMovieIndTrackType(out, 1, VideoMediaType, 0);
    if (!owner) owner = GetMovieIndTrackType(out, 1, SoundMediaType, 0);
    Track text = GetMovieIndTrackType(out, 1, TextMediaType, 0);
    if (owner && text) {
      AddTrackReference(owner, text, FOUR_CC("chap"), nullptr);
      SetTrackEnabled(text, false);
    }
  }
  DisposeMovie(copy);
  return err;
}

// Without user data the whole step is skipped, as these items are not needed for the movie to be
// valid.
void qt_media_add_user_data() {
  UserData ud = GetMovieUserData(g_qt_out.movie);
  if (!ud) return;
  char code[8];
  str_from_ostype(kProducerCode, code);
  char text[64];
  // Gives "BXDM-for Windows-4.0.0"; the item is stored with length n, without the terminating
  // zero.
  int n = std::snprintf(text, sizeof text, "%s-%s-%ld.%ld.%ld", code, "for Windows", 4L, 0L, 0L);
  set_item(ud, text, size_t(n), FOUR_CC("BXPS"));
  const setting_record& s = g_proc_setting;
  if (setting_enabled(1, 25)) {
    const uint8_t nsav[4] = {1, 0, 0, 0};
    set_item(ud, nsav, 4, FOUR_CC("nsav"));
  }
  if (setting_enabled(1, 26)) {
    // Mode 1 writes a 'play' item; other modes write 'ptv ' instead, with 3 in its second byte for
    // mode 2 and 4 for the rest. The two items are never written together.
    if (s.autoplay_mode() == 1) {
      const uint8_t play[8] = {1, 0, 0, 0, 0x0C, 0x57, 0x4C, 0x4F};
      set_item(ud, play, 8, FOUR_CC("play"));
    } else {
      const uint8_t ptv[8] = {0, uint8_t(s.autoplay_mode() == 2 ? 3 : 4), 2, 0x58, 0, 0, 0, 1};
      set_item(ud, ptv, 8, FOUR_CC("ptv "));
    }
  }
}

namespace {
// The current batch item belongs to an alternates group.
bool in_alternates_group() {
  batch_entry e{};
  SInt16 n = batch_find_entry(g_batch.curr_res_id);
  // An item without a batch entry counts as standing alone.
  return n >= 0 && batch_get_entry(n, &e) == noErr && e.alt_group() != 0;
}
}  // namespace

// A suspended item takes a short way through: it gets no copied tracks, extras or flattening, but
// its resource is still written and its file closed and renamed, since qt_media_out_reopen loads
// the movie from that resource.
OSErr qt_media_out_finish() {
  Movie movie = g_qt_out.movie;
  if (!movie) return -1;
  g_finish_error = noErr;
  bool susp = process_is_suspending();
  const setting_record& s = g_proc_setting;
  UInt32 version = qt_media_version();
  // Made while the source still has the track states set for processing, so these frames come from
  // the same tracks as the rest of the video.
  if (!susp) record(qt_media_hiq_frames(movie));
  // Has to come before the copy below: preflight also disabled the tracks that are to be copied
  // but not processed.
  qt_media_restore_track_enables();
  if (!error_recorded() && !susp) record(qt_media_copy_tracks());
  if (!susp) {
    if (version >= 0x03000000 && setting_enabled(9, 5) && !s.url_link().empty()) {
      // The handle lives only for this block and is cleared after disposal, otherwise
      // qt_media_out_reset would dispose it a second time.
      g_qt_out.url_links = NewHandleClear(Size(url_link_record::size));
      if (g_qt_out.url_links) {
        url_sprite_fill_link(g_qt_out.url_links);
        record(url_sprite_add_track(movie, g_qt_out.url_links, 0, UInt32(GetMovieDuration(movie)), 1));
        DisposeHandle(g_qt_out.url_links);
        g_qt_out.url_links = nullptr;
      }
    }
    // Of the four effect slots, only those that are on and in mode 2 become tracks of their own,
    // each attached to the first visual track.
    for (SInt16 i = 0; i < 4; ++i)
      if (setting_enabled(4, 8) && s.effect_slot_on(size_t(i)) && s.effect_slot_mode(size_t(i)) == 2)
        record(qt_effects_add_track(GetMovieIndTrackType(movie, 1, VisualMediaCharacteristic, 0), i));
  }
  if (g_curr_setting.output_format() == 1) {
    Point stored{}, display{};
    vid_get_stored_size(&s, &stored);
    vid_get_display_size(&s, &display);
    // When frames are stored at another size than they are shown, the movie matrix makes up the
    // difference. Stored 720 wide and shown 640 wide gives 640 * 65536 / 720 = 58254, about 0.889
    // in 16.16 fixed point. A zero stored size would divide by zero and is excluded.
    if ((stored.h != display.h || stored.v != display.v) && stored.h > 0 && stored.v > 0) {
      MatrixRecord m;
      SetIdentityMatrix(&m);
      ScaleMatrix(&m, Fixed(int64_t(display.h) * 65536 / stored.h), Fixed(int64_t(display.v) * 65536 / stored.v),
                  0, 0);
      SetMovieMatrix(movie, &m);
    }
  }
  if (!susp) {
    qt_media_add_user_data();
    record(qt_media_set_out_poster_time());
    record(qt_media_write_rtsp());
  }
  OSErr err;
  // A new movie has no resource yet, and adding with id 0 lets the toolbox choose one and return
  // it. A resumed movie already has its resource, which is updated under the id found on
  // reopening.
  if (!process_is_resuming()) {
    g_media.out_res_id = 0;
    err = AddMovieResource(movie, g_media.out_refnum, &g_media.out_res_id, nullptr);
  } else {
    err = UpdateMovieResource(movie, g_media.out_refnum, g_media.out_res_id, nullptr);
    if (!err) err = GetMoviesError();
  }
  record(err);
  // The file is closed before the renaming and flattening below, and the number cleared so that it
  // is not closed again.
  if (g_media.out_refnum) {
    record(CloseMovieFile(g_media.out_refnum));
    g_media.out_refnum = 0;
  }
  // Flattening happens only when asked for (or needed for compressed headers, or
  // when a resumed track starts past the movie's end); otherwise the movie keeps
  // its final name with its resource in the fork.
  TimeValue media_start = g_resume_snapshot.i32(resume_snapshot::prev_video_time);
  bool unflattened = setting_enabled(1, 6) || setting_enabled(1, 8) ||
                     (g_time.movie_out_duration > 0 && media_start > g_time.movie_out_duration);
  uint8_t format = g_curr_setting.output_format();
  if (format != 9 && format != 8) {
    FSSpec target = g_media.out_spec;
    pstr_copy(g_media.out_name, target.name);
    // Suspension wins over flattening: a suspended movie takes the suspended name even if the
    // setting asks for a flattened one.
    SInt16 kind = susp ? kOutSuspended : unflattened ? kOutUnflattened : kOutFinal;
    if (OSErr name_err = media_out_make_spec(&target, kind)) {
      report_error(name_err, "Cannot make unique name for compressed movie (tried 99!)");
      record(name_err);
    }
    if (kind == kOutUnflattened) batch_note_work_file(&target);
    if (!file_fsspec_equal(&target, &g_media.out_spec)) {
      // The movie and its fork move together or not at all.
      OSErr rn = file_rename(&g_media.out_spec, target.name);
      record(rn);
      // out_spec follows only a rename that succeeded, so the steps below work on the name the
      // file really has.
      if (!rn) {
        g_media.out_spec = target;
        file_changed_notify(target.vRefNum, target.parID, reinterpret_cast<ConstStr255Param>("\0"));
      }
    }
    // Flattening needs the file closed and renamed, and is left out after any error, whether from
    // the processing or the finish.
    if (!susp && unflattened && !qt_export_is_mp3(&g_curr_setting) && !error_recorded()) record(comp_flatten());
  }
  if (!susp) {
    if (setting_enabled(1, 7) && version >= 0x04000000) {
      record(qt_hint_export());
      // The notice movie is what the HTML page of a hinted movie shows to older players, so it is
      // written only when that page is wanted and the item is not in a group.
      if (!in_alternates_group() && setting_enabled(1, 20)) qt_media_write_qt4_movie();
    }
    if (setting_enabled(1, 9) && g_media.out_video) record(qt_media_make_poster_movie());
  }
  qt_media_dispose_movie(&g_qt_out.movie);
  // An MP3 job's movie is only the export pass's input, under the MP3's name: a
  // failed job must not leave a movie posing as the MP3.
  if (!susp && error_recorded() && qt_export_is_mp3(&g_curr_setting)) FSpDelete(&g_media.out_spec);
  // The page comes last because it carries the movie's final name, and it is not written for an
  // item that failed. Items of an alternates group get no page of their own here.
  if (!susp && !error_recorded() && !in_alternates_group())
    record(qt_media_write_html(g_media.out_spec.name, nullptr));
  file_flush_volume(g_media.out_spec.vRefNum);
  return g_finish_error;
}

// Works without the item's former run: it loads the movie from the file, sets the globals that
// comp_flatten reads (output name, spec and movie) and flattens.
OSErr qt_media_out_reflatten(SInt16 item) {
  FSSpec file{};
  OSErr err = batch_resolve_alias(item, &file, kAliasOutput);
  Movie movie = nullptr;
  // Loaded into a local first, so a file that cannot be read leaves g_qt_out and g_media as they
  // were.
  if (!err) err = qt_media_load_movie(&file, &movie);
  if (!err) {
    // The final name comes from the run that wrote the movie: its base name, kept
    // with the alias, in the unflattened file's folder.
    std::string base = batch_output_base_name(item);
    if (base.empty()) {
      // With no base name kept, it is taken from the file's own name by cutting out the last
      // "_Unflattened": "clip_Unflattened.mov" gives "clip.mov".
      base = fspath_leaf(fspath_of(file));
      size_t cut = base.rfind("_Unflattened");
      if (cut != std::string::npos) base.erase(cut, std::strlen("_Unflattened"));
    }
    std::string name = fspath_folder(fspath_of(file)) + "/" + base;
    if (name.size() <= 255) pstr_set(g_media.out_name, name.c_str());
    g_media.out_spec = file;
    qt_media_dispose_movie(&g_qt_out.movie);
    g_qt_out.movie = movie;
    err = comp_flatten();
    qt_media_dispose_movie(&g_qt_out.movie);
  }
  // A flattening that cannot be done again marks the item, so that the batch does
  // not come back to it for ever.
  if (err) {
    // kErrReported means the user has already seen a message, so a second one is held back.
    if (err != kErrReported) report_error(err, "Unable to flatten movie");
    batch_set_status(item, kStatusError, err);
  }
  return err;
}
