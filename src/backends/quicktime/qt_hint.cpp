/*
 * Runs a movie exporter's options dialog and adds hint tracks to the finished output. For hinting,
 * the dialog gets a short stand-alone movie from qt_hint_make_reference_movie, shaped by the
 * current setting, which is deleted when the dialog closes; the chosen options go back through the
 * caller's handle. qt_hint_export reloads the output from g_media.out_spec, exports it with the
 * options in g_setting_qthi, checks the copy and exchanges the two files. kErrReported marks a
 * failure the user has already been shown.
 */
#include "backends/quicktime/qt_hint.h"

#include <cstring>
#include <string>

#include "backends/quicktime/qt_flatten.h"
#include "backends/quicktime/qt_media.h"
#include "backends/quicktime/qt_media_out.h"
#include "engine/media.h"
#include "platform/quicktime/export.h"
#include "platform/quicktime/icm.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/folders.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "processing/video/gworld.h"
#include "processing/video/vid_size.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "shell/report.h"
#include "shell/util/file.h"

namespace {

constexpr OSType kFcon = FOUR_CC("fcon");
constexpr OSType kReferenceCreator = FOUR_CC("TVOD");

// Zero flags and mask put no condition on the component's flags, so the first match is opened. The
// result is null when none is found; otherwise the caller must close it.
ComponentInstance open_exporter(OSType type, OSType subtype, OSType maker) {
  ComponentDescription cd{type, subtype, maker, 0, 0};
  Component c = FindNextComponent(nullptr, &cd);
  return c ? OpenComponent(c) : nullptr;
}

// Adds an empty atom with ID 1 unless one is present, so repeated calls on the same container do
// not pile up duplicates.
OSErr add_fcon(Handle settings) {
  if (QTFindChildByID(settings, kParentAtomIsContainer, kFcon, 1, nullptr)) return noErr;
  return QTInsertChild(settings, kParentAtomIsContainer, kFcon, 1, 0, 0, nullptr, nullptr);
}

SInt16 fail(SInt16 err, const char* text) {
  report_error(err, text);
  return kErrReported;
}

// One sample of the first track of a media type in a movie, with its description.
bool first_sample(Movie movie, OSType type, Handle data, Handle desc) {
  // A null movie, a missing track and a missing media all end in false, so callers can treat them
  // alike as "nothing to copy".
  Track t = movie ? GetMovieIndTrackType(movie, 1, type, 0) : nullptr;
  Media m = t ? GetTrackMedia(t) : nullptr;
  if (!m) return false;
  int32_t size = 0;
  // The size limit of 0 means no limit: the toolbox grows `data` to fit the one sample taken from
  // time 0.
  return GetMediaSample(m, data, 0, &size, 0, nullptr, nullptr, reinterpret_cast<SampleDescriptionHandle>(desc),
                        nullptr, 1, nullptr, nullptr) == noErr;
}

}  // namespace

// `*movie` works both ways: it brings in the source whose samples may be copied and takes out the
// new movie. It is cleared early, so an error return leaves it null.
SInt16 qt_hint_make_reference_movie(Movie* movie, FSSpec* spec) {
  if (!movie || !spec) return paramErr;
  Movie source = *movie;
  *movie = nullptr;
  const std::string folder = folders_path_of(kTemporaryFolderType);
  SInt16 vref = 0;
  SInt32 dir = 0;
  FindFolder(kOnSystemDisk, kTemporaryFolderType, kCreateFolder, &vref, &dir);
  if (!fspath_set(spec, folder + "/HintReference.mov")) return bdNamErr;
  const setting_record& s = g_curr_setting;
  Handle vdata = nullptr, vdesc = nullptr, adesc = nullptr;
  Point stored{};
  vid_get_stored_size(&s, &stored);
  if (stored.h <= 0 || stored.v <= 0) stored = Point{240, 320};  // no source to take a size from
  if (setting_enabled(2, 2)) {
    vdata = NewHandle(0);
    vdesc = NewHandleClear(sizeof(ImageDescription));
    if (!vdata || !vdesc) return fail(-1, "Can't allocate memory for default image compression");
    // Mode 2 compresses one frame with the setting's codec, so the description matches what that
    // codec produces. Other modes copy the source's first video sample with its description.
    if (s.track_mode_video() == 2) {
      GWorldPtr blank = nullptr;
      Rect r{0, 0, stored.v, stored.h};
      if (gworld_create(&blank, &r, 32, nullptr) != 0) return fail(-1, "Can't allocate memory for default image compression");
      PixMapHandle pm = GetGWorldPixMap(blank);
      int32_t max = 0;
      OSErr err = GetMaxCompressionSize(pm, &r, 0, 0x200, s.video_codec(), nullptr, &max);
      if (err) {
        DisposeGWorld(blank);
        return fail(err, "Problem processing the default image");
      }
      // The handle starts at the codec's worst-case size and is cut to the real size after
      // compression. The cut matters because AddMediaSample below takes the sample's length from
      // GetHandleSize.
      SetHandleSize(vdata, max);
      ImageSequence seq = 0;
      int32_t size = max;
      err = CompressSequenceBegin(&seq, pm, nullptr, &r, nullptr, 0, s.video_codec(), nullptr, 0x200, 0x200, 0,
                                  nullptr, 0, reinterpret_cast<ImageDescriptionHandle>(vdesc));
      // Must come before the frame is compressed, so that the codec can divide its data to suit
      // packets of that size.
      if (!err) err = SetCSequencePreferredPacketSize(seq, kHintPacketBytes);
      if (!err) err = CompressSequenceFrame(seq, pm, &r, 0, *vdata, &size, nullptr, nullptr);
      if (seq) CDSequenceEnd(seq);
      DisposeGWorld(blank);
      if (err) return fail(err, "Can't compress the default image");
      SetHandleSize(vdata, size);
    } else if (!first_sample(source, VideoMediaType, vdata, vdesc)) {
      // A source without a usable video sample is not an error; the null handles make the
      // reference movie go without a video track.
      DisposeHandle(vdata), DisposeHandle(vdesc);
      vdata = vdesc = nullptr;
    }
  }
  int32_t sound_samples = 0;
  if (setting_enabled(2, 3)) {
    adesc = NewHandleClear(sizeof(SoundDescription));
    if (!adesc) return fail(-1, "Can't allocate memory for default image compression");
    if (s.track_mode_audio() == 2) {
      auto* d = reinterpret_cast<SoundDescription*>(*adesc);
      d->descSize = sizeof(SoundDescription);
      // A codec of 'NONE' is described as 'twos', the format code for uncompressed big-endian
      // samples.
      d->dataFormat = s.audio_codec() == FOUR_CC("NONE") ? FOUR_CC("twos") : s.audio_codec();
      d->dataRefIndex = 1;
      d->numChannels = s.audio_stereo() ? 2 : 1;
      d->sampleSize = s.audio_sample_size();
      d->sampleRate = s.audio_rate();
      // Counts how many samples fill the 5000-byte block written below. For 16-bit stereo, 5000 /
      // 2 gives 2500 and halving gives 1250 samples of 4 bytes; 8-bit mono gives 5000.
      sound_samples = 5000 / d->numChannels;
      if (d->sampleSize == 16) sound_samples /= 2;
    } else {
      Handle scratch = NewHandle(0);
      // Only the description is wanted here. The sample's data goes into `scratch` and is thrown
      // away, as the track is filled with zero bytes instead.
      if (!first_sample(source, SoundMediaType, scratch, adesc)) DisposeHandle(adesc), adesc = nullptr;
      DisposeHandle(scratch);
      sound_samples = adesc ? 5000 : 0;
    }
  }
  int16_t ref = 0;
  Movie m = nullptr;
  OSErr err = CreateMovieFile(spec, kReferenceCreator, smSystemScript, createMovieFileDeleteCurFile, &ref, &m);
  if (!err && vdata) {
    // Track sizes are 16.16 fixed point, hence the shifts. The single frame lasts 600 units at a
    // time scale of 600, which is one second.
    Track t = NewMovieTrack(m, Fixed(stored.h) << 16, Fixed(stored.v) << 16, 0);
    Media md = t ? NewTrackMedia(t, VideoMediaType, 600, nullptr, 0) : nullptr;
    if (md && BeginMediaEdits(md) == noErr) {
      AddMediaSample(md, vdata, 0, uint32_t(GetHandleSize(vdata)), 600, reinterpret_cast<SampleDescriptionHandle>(vdesc),
                     1, 0, nullptr);
      EndMediaEdits(md);
      // Adding a sample only fills the media; this call places it in the track at normal rate,
      // without which the track would stay empty.
      InsertMediaIntoTrack(t, 0, 0, GetMediaDuration(md), 0x10000);
    }
  }
  if (!err && adesc && sound_samples > 0) {
    const auto* d = reinterpret_cast<const SoundDescription*>(*adesc);
    Track t = NewMovieTrack(m, 0, 0, 0x100);
    // The time scale is the integer part of the 16.16 sample rate, so each sample lasts one unit:
    // 0xAC440000 gives 44100. The unsigned cast keeps rates of 32768 and above positive.
    Media md = t ? NewTrackMedia(t, SoundMediaType, TimeScale(uint32_t(d->sampleRate) >> 16), nullptr, 0) : nullptr;
    Handle block = NewHandleClear(5000);
    if (md && block && BeginMediaEdits(md) == noErr) {
      AddMediaSample(md, block, 0, 5000, 1, reinterpret_cast<SampleDescriptionHandle>(adesc), sound_samples, 0,
                     nullptr);
      EndMediaEdits(md);
      InsertMediaIntoTrack(t, 0, 0, GetMediaDuration(md), 0x10000);
    }
    if (block) DisposeHandle(block);
  }
  if (!err) {
    SInt16 res_id = 0;
    AddMovieResource(m, ref, &res_id, nullptr);
    err = CloseMovieFile(ref);
  }
  // The samples and descriptions were copied when added, so the handles can go on success and
  // failure alike.
  for (Handle h : {vdata, vdesc, adesc})
    if (h) DisposeHandle(h);
  if (err) {
    if (m) DisposeMovie(m);
    return err;
  }
  *movie = m;
  return noErr;
}

// The caller owns `*settings`. A null or empty handle is first filled with the exporter's
// defaults; a filled one is handed to the exporter so that the dialog opens with the earlier
// choices.
OSErr qt_hint_options_dialog(OSType type, OSType subtype, OSType maker, Handle* settings) {
  if (!settings) return paramErr;
  ComponentInstance ci = open_exporter(type, subtype, maker);
  if (!ci) return -1;
  const bool hint_movie = maker == kHintExporterMaker && g_curr_setting.output_format() == 1;
  // With the export subtype 'WAVE', stored settings are not passed to the exporter before the
  // dialog.
  const bool hand_over = g_curr_setting.export_subtype() != FOUR_CC("WAVE");
  OSErr result = noErr;
  if (!*settings || GetHandleSize(*settings) == 0) {
    if (*settings) DisposeHandle(*settings);
    *settings = nullptr;
    result = MovieExportGetSettingsAsAtomContainer(ci, settings);
    if (!result && hint_movie) {
      add_fcon(*settings);
      if (hand_over) result = MovieExportSetSettingsFromAtomContainer(ci, *settings);
    }
  } else {
    if (hint_movie) add_fcon(*settings);
    if (hand_over) result = MovieExportSetSettingsFromAtomContainer(ci, *settings);
  }
  Movie movie = g_qt_src.movie;
  TimeValue duration = movie ? GetMovieDuration(movie) : 100;
  Movie reference = nullptr;
  FSSpec reference_spec{};
  if (hint_movie) {
    reference = g_qt_src.movie;
    // A local copy of the source movie is passed, because the call overwrites its argument;
    // g_qt_src.movie itself stays as it is.
    const SInt16 made = qt_hint_make_reference_movie(&reference, &reference_spec);
    if (made) result = made;
    movie = reference;
    duration = 100;
  }
  Boolean canceled = 0;
  OSErr dialog = MovieExportDoUserDialog(ci, movie, nullptr, 0, duration, &canceled);
  if (reference) {
    // The movie is disposed before its file is deleted, since it still refers to that file.
    DisposeMovie(reference);
    result = DeleteMovieFile(&reference_spec);
  }
  if (dialog) {
    CloseComponent(ci);
    report_error(-1, "Unable to access this component's options dialog.");
    return kErrReported;
  }
  if (!canceled) {
    Handle fresh = nullptr;
    // The new container is fetched before the old one is disposed, so a failure here leaves the
    // caller's settings intact. After a cancel this step is skipped.
    result = MovieExportGetSettingsAsAtomContainer(ci, &fresh);
    if (!result) {
      if (*settings) DisposeHandle(*settings);
      *settings = fresh;
    }
  }
  CloseComponent(ci);
  // An error already shown to the user is turned into noErr, which keeps the caller from reporting
  // it again.
  return result == kErrReported ? noErr : result;
}

SInt16 qt_hint_export() {
  // The finished file is read again: after flattening, the movie still in memory
  // may name the work file the flattening removed.
  Movie movie = nullptr;
  OSErr err = qt_media_load_movie(&g_media.out_spec, &movie);
  if (err) return err;
  FSSpec hinted{};
  err = file_make_unique_temp(&g_media.out_spec, &hinted);
  if (!err) {
    // Clears the chosen name so that FSpCreate can make the file afresh with the movie type and
    // creator.
    FSpDelete(&hinted);
    err = FSpCreate(&hinted, kReferenceCreator, MovieFileType, smSystemScript);
  }
  if (err) {
    DisposeMovie(movie);
    return err;
  }
  ComponentInstance ci = open_exporter(MovieExportType, kHintExporterSubtype, kHintExporterMaker);
  // Without stored options the exporter runs on its own defaults.
  if (ci && g_setting_qthi && GetHandleSize(g_setting_qthi) > 0) {
    add_fcon(g_setting_qthi);
    MovieExportSetSettingsFromAtomContainer(ci, g_setting_qthi);
  }
  if (!ci) err = GetMoviesError() ? GetMoviesError() : OSErr(-1);
  if (!err) {
    MovieExportSetProgressProc(ci, bxp_movie_progress_proc, 0);
    err = MovieExportToFile(ci, &hinted, movie, nullptr, 0, GetMovieDuration(movie));
  }
  // Counted before the movie is disposed, for the comparison with the copy below.
  const int32_t tracks = GetMovieTrackCount(movie);
  if (ci) CloseComponent(ci);
  DisposeMovie(movie);
  // The hinted copy replaces the output only when it reads back whole, with every
  // track of the output; otherwise the output stays as it was and the copy goes.
  Movie check = nullptr;
  if (!err) err = qt_media_load_movie(&hinted, &check);
  // More tracks are expected, as hinting adds them: for an output of 2 tracks, a copy with 3
  // passes and one with 1 is rejected.
  if (!err && GetMovieTrackCount(check) < tracks) err = badMovErr;
  if (check) DisposeMovie(check);
  if (!err) err = file_exchange(&hinted, &g_media.out_spec);
  // One delete serves both outcomes: after an exchange this name holds the old output, and after a
  // failure the rejected copy.
  FSpDelete(&hinted);
  return err;
}
