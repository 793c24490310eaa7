// High-quality first and last frames, and the poster movie: single source frames
// run through the whole video chain and compressed on their own.
#include "backends/quicktime/qt_media_hiq.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "backends/quicktime/qt_flatten.h"
#include "backends/quicktime/qt_media.h"
#include "backends/quicktime/qt_media_out.h"
#include "backends/quicktime/qt_vcompress.h"
#include "engine/compress.h"
#include "engine/media.h"
#include "engine/media_io.h"
#include "engine/windows/win_process.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "processing/video/vid_size.h"
#include "processing/video/video.h"
#include "processing/video/video_fade.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/report.h"
#include "shell/util/file.h"

namespace {

// sizeof takes in the terminator, so 15 bytes go into the track's name item.
constexpr char kHiqName[] = "HiQualityTrack";
constexpr OSType kPosterCreator = FOUR_CC("TVOD");

bool any_effect_slot_on() {
  if (!setting_enabled(4, 8)) return false;
  for (size_t i = 0; i < 4; ++i)
    if (g_proc_setting.effect_slot_on(i)) return true;
  return false;
}

// A time of one scale in another, rounded down, without overflow.
TimeValue rescale(int64_t t, int64_t from, int64_t to) {
  // Without a usable scale on both sides the time is passed through unchanged.
  if (from <= 0 || to <= 0) return TimeValue(t);
  // Multiplying first, in 64 bits, keeps the precision: 20 at scale 600 becomes 1000 at 30000. A
  // short time can come out as 0, as 1 at 600 does at scale 25.
  return TimeValue(t * to / from);
}

// The five compression settings that a single-frame compression borrows from g_proc_setting.
// Nothing restores them automatically, so every path after save() has to reach restore().
struct saved_compression {
  int16_t comp_mode;
  uint32_t spatial, temporal;
  OSType codec, maker;
  void save() {
    const setting_record& s = g_proc_setting;
    comp_mode = s.comp_mode();
    spatial = s.spatial_quality();
    temporal = s.temporal_quality();
    codec = s.video_codec();
    maker = s.video_codec_maker();
  }
  void restore() const {
    setting_record& s = g_proc_setting;
    s.set_comp_mode(comp_mode);
    s.set_spatial_quality(spatial);
    s.set_temporal_quality(temporal);
    s.set_video_codec(codec);
    s.set_video_codec_maker(maker);
  }
};

}  // namespace

OSErr qt_media_create_hiq_track() {
  if (!g_media.out_video || !g_qt_out.movie) return noErr;
  setting_record& s = g_proc_setting;
  // This changes the job's own setting, so qt_media_hiq_frames, which also asks for 2, skips its
  // work later.
  if (any_effect_slot_on()) s.set_hiq_track(1);  // no high-quality track while effects run
  if (!setting_enabled(9, 4) || !(s.hiq_first() || s.hiq_last()) || s.hiq_track() != 2) return noErr;
  Point stored{};
  vid_get_stored_size(&s, &stored);
  Track track = NewMovieTrack(g_qt_out.movie, Fixed(stored.h) << 16, Fixed(stored.v) << 16, 0);
  if (!track) return noErr;
  if (UserData ud = GetTrackUserData(track)) {
    Handle name = nullptr;
    if (PtrToHand(kHiqName, &name, long(sizeof kHiqName)) == noErr) {
      SetUserDataItem(ud, name, FOUR_CC("name"), 0);
      DisposeHandle(name);
    }
  }
  // Lower layers are drawn in front, so this track covers a main track on layer 0.
  SetTrackLayer(track, -1);
  NewTrackMedia(track, VideoMediaType, g_time.movie_out_timescale > 0 ? g_time.movie_out_timescale : 600, nullptr, 0);
  return noErr;
}

// Runs the source frame at time t through the video chain and compresses it with the given codec
// in place of the job's. The caller owns data and desc, which are resized to fit; size is set only
// on success.
OSErr qt_media_compress_one_frame(TimeValue t, Handle data, SInt32* size, ImageDescriptionHandle desc, SInt32 quality,
                                  OSType codec, OSType maker) {
  if (!data || !desc || !size) return -1;
  OSErr err = media_video_in_start();
  if (!err) err = video_start();
  if (err) return err;
  g_vid_cur_frame = g_vid_work_a;
  g_vid_other_frame = g_vid_work_b;
  err = media_video_in_read_frame(g_vid_cur_frame, t);
  if (!err) err = vid_process_1frame_do();
  if (err) {
    video_close();
    media_video_in_close();
    return err;
  }
  saved_compression saved;
  saved.save();
  setting_record& s = g_proc_setting;
  // The job's settings are replaced only after the chain has processed the frame. Temporal quality
  // is 0 because a lone frame has no earlier one to be coded against.
  s.set_comp_mode(1);
  s.set_spatial_quality(uint32_t(quality));
  s.set_temporal_quality(0);
  s.set_video_codec(codec);
  s.set_video_codec_maker(maker);
  // Takes g_vid_cur_frame again and not g_vid_work_a, so whichever frame the chain leaves as the
  // current one is compressed.
  err = compress_video_start(g_vid_cur_frame);
  if (!err) err = comp_video_frame();
  if (!err) {
    const qt_vcomp_record& c = g_qt_vcomp;
    if (!c.frame_data || !c.image_desc || c.frame_size <= 0) {
      err = -1;
    } else {
      SetHandleSize(data, c.frame_size);
      const Size desc_size = GetHandleSize(reinterpret_cast<Handle>(c.image_desc));
      SetHandleSize(reinterpret_cast<Handle>(desc), desc_size);
      // SetHandleSize returns no result, so the sizes are read back to detect a failure. The
      // handles are dereferenced only afterwards, since resizing can move their blocks.
      if (GetHandleSize(data) != c.frame_size || GetHandleSize(reinterpret_cast<Handle>(desc)) != desc_size) {
        err = memFullErr;
      } else {
        std::memcpy(*data, *c.frame_data, size_t(c.frame_size));
        std::memcpy(*desc, *c.image_desc, size_t(desc_size));
        *size = c.frame_size;
      }
    }
  }
  // Runs after a failure as well, and its own error counts only when there was none before. The
  // settings come back after the close, so the compressor is opened and closed under the same
  // ones.
  OSErr close_err = compress_video_close();
  if (!err) err = close_err;
  saved.restore();
  video_close();
  media_video_in_close();
  return err;
}

OSErr qt_media_hiq_frames(Movie movie) {
  const setting_record& s = g_proc_setting;
  const bool first = setting_enabled(9, 4) && s.hiq_first();
  const bool last = setting_enabled(9, 4) && s.hiq_last();
  if (!movie || !(first || last) || s.hiq_track() != 2) return noErr;
  // 100 gives 768, 75 gives 512, 50 gives 256; 25 and below give 0.
  const SInt32 quality = std::max<SInt32>(0, SInt32(double(s.hiq_quality()) * 0.01 * 1024.0 - 256.0));
  // The high-quality track is expected to be the first video track and the main one the second. A
  // movie with a single video track is left alone.
  Track main = GetMovieIndTrackType(movie, 2, VideoMediaType, 0);
  Track hiq = GetMovieIndTrackType(movie, 1, VideoMediaType, 0);
  if (!main || !hiq || hiq == main) return noErr;
  Media media = GetTrackMedia(hiq);
  if (!media) return noErr;
  const TimeScale movie_scale = GetMovieTimeScale(movie), media_scale = GetMediaTimeScale(media);
  Handle data = NewHandle(0);
  ImageDescriptionHandle desc = reinterpret_cast<ImageDescriptionHandle>(NewHandle(0));
  OSErr result = noErr;
  // One frame into the high-quality track at movie time t for d movie units.
  auto add = [&](TimeValue src_time, TimeValue t, TimeValue d) {
    SInt32 size = 0;
    // A frame that fails to compress is left out without an error, and the main track shows at
    // that point.
    if (qt_media_compress_one_frame(src_time, data, &size, desc, quality, FOUR_CC("jpeg"), FOUR_CC("appl")) != noErr)
      return;
    // At least 1, since a short duration can round down to 0 in a coarser media scale.
    const TimeValue media_d = std::max<TimeValue>(1, rescale(d, movie_scale, media_scale));
    TimeValue at = 0;
    if (BeginMediaEdits(media) != noErr) return;
    OSErr err = AddMediaSample(media, data, 0, uint32_t(size), media_d, reinterpret_cast<SampleDescriptionHandle>(desc),
                               1, 0, &at);
    if (!err) err = InsertMediaIntoTrack(hiq, t, at, media_d, 0x10000);
    result = EndMediaEdits(media);
    if (!result) result = err;
  };
  // nextTimeEdgeOK lets a sample that starts exactly at the search time count, without which the
  // frame at 0 would be passed over.
  const int16_t flags = nextTimeStep | nextTimeEdgeOK;
  const TimeScale src_scale = g_qt_src.movie ? GetMovieTimeScale(g_qt_src.movie) : 0;
  if (first) {
    // Raised only while this frame goes through the chain, and lowered again whether or not the
    // frame was added.
    g_vfade_hq_first_frame = 1;
    TimeValue t = 0, d = 0;
    GetTrackNextInterestingTime(main, flags, 0, 0x10000, &t, &d);
    // The source frame the output starts with: the item's in point.
    if (t >= 0 && d > 0) add(g_time.in.start, t, d);
    g_vfade_hq_first_frame = 0;
  }
  if (last) {
    g_vfade_hq_last_frame = 1;
    TimeValue t = 0, d = 0;
    // Steps through the main track, each search starting where the last sample ended, until
    // nothing follows or the same sample comes back. With three frames of 20 units it stops at t =
    // 40, d = 20.
    for (TimeValue nt = 0, nd = 0;;) {
      GetTrackNextInterestingTime(main, flags, t + d, 0x10000, &nt, &nd);
      if (nt < 0 || (nt == t && nd == d)) break;
      t = nt;
      d = nd;
      if (d <= 0) break;
    }
    // The source frame the output ends with: just before the source's end (or the
    // item's out point), in the source's own scale.
    TimeValue end = g_qt_src.movie ? GetMovieDuration(g_qt_src.movie) : 0;
    // The earlier of the movie's end and the item's out point; a movie without a duration leaves
    // the out point to decide.
    if (g_time.in.duration > 0) end = std::min<TimeValue>(end > 0 ? end : INT32_MAX, g_time.in.start + g_time.in.duration);
    // Goes back a hundredth of a second, and at least one unit, to land inside the last frame: at
    // scale 600 an end of 6000 gives 5994.
    const TimeValue src_last = std::max<TimeValue>(0, end - std::max<TimeValue>(1, src_scale / 100));
    // At t = 0 the output has no frame beyond its first, so no separate last frame is added.
    if (t != 0 && d > 0) add(src_last, t, d);
    g_vfade_hq_last_frame = 0;
  }
  DisposeHandle(data);
  DisposeHandle(reinterpret_cast<Handle>(desc));
  return result;
}

// Rewrites the poster file with the movie header ahead of the media, all in the data fork. A movie
// passed in stays the caller's; with null it is loaded from the file and disposed of here.
OSErr qt_media_flatten_poster(FSSpec* poster, Movie movie) {
  if (!poster) return paramErr;
  Movie opened = nullptr;
  if (!movie) {
    if (OSErr err = qt_media_load_movie(poster, &opened)) return err;
    movie = opened;
  }
  FSSpec temp{};
  OSErr err = file_make_unique_temp(poster, &temp);
  if (!err) {
    Movie flat = FlattenMovieData(movie, flattenAddMovieToDataFork | flattenForceMovieResourceBeforeMovieData, &temp,
                                  kPosterCreator, smSystemScript,
                                  createMovieFileDeleteCurFile | createMovieFileDontCreateResFile);
    // A null result has to count as a failure even when the toolbox reports no error, hence ioErr.
    err = flat ? noErr : (GetMoviesError() ? GetMoviesError() : OSErr(ioErr));
    if (flat) DisposeMovie(flat);
  }
  if (opened) DisposeMovie(opened);
  if (err) {
    // An empty name means that no temporary file was ever chosen, so there is nothing to delete.
    if (temp.name[0]) FSpDelete(&temp);
    win_process_set_status("Flattening failed");
    return err;
  }
  // The flattened copy takes the poster's place in one exchange: the poster is
  // never missing, and a failed exchange leaves it unflattened but whole.
  file_clear_resource_fork(&temp);
  err = file_exchange(&temp, poster);
  // The temporary file goes whether or not the exchange worked.
  FSpDelete(&temp);
  if (!err) file_clear_resource_fork(poster);
  if (err) win_process_set_status("Flattening failed");
  return err;
}

OSErr qt_media_make_poster_movie() {
  if (!setting_enabled(1, 9) || !g_media.out_video) return noErr;
  // The name: "<output>-postr.mov", else -postr1, -postr2 ... (never over a file).
  const std::string out = fspath_of(g_media.out_spec);
  const std::string folder = fspath_folder(out);
  std::string leaf = fspath_leaf(out);
  // A leaf that is nothing but ".mov" is kept, as cutting it would leave an empty name.
  if (leaf.size() > 4 && leaf.compare(leaf.size() - 4, 4, ".mov") == 0) leaf.erase(leaf.size() - 4);
  FSSpec poster{};
  bool found = false;
  // For "clip.mov" the tries are clip-postr.mov, clip-postr1.mov and so on up to 1000.
  for (int n = 0; n <= 1000 && !found; ++n) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, n ? "-postr%d" : "-postr", n);
    char name[256];
    std::snprintf(name, sizeof name, "%s", leaf.c_str());
    // The limit leaves room for the folder and its slash: a folder path of 40 characters allows
    // 214 for the name. It never falls below 55.
    file_name_add_suffix(name, suffix, ".mov", 255 - SInt16(std::min<size_t>(folder.size() + 1, 200)));
    std::string path = folder + "/" + name;
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".mov") != 0) path += ".mov";
    if (!fspath_set(&poster, path)) return noErr;
    FInfo info{};
    // Only "file not found" marks a name as free; any other error moves on to the next number.
    found = FSpGetFInfo(&poster, &info) == fnfErr;
  }
  if (!found) return noErr;
  g_qt_out.poster_spec = poster;
  setting_record& s = g_proc_setting;
  // The fade setting belongs to the job, so it is put back right after the compression, whatever
  // the result.
  const int32_t fade = s.vfade_out_secs();
  s.set_vfade_out_secs(0);  // the poster frame is never faded out
  Handle data = NewHandle(0);
  ImageDescriptionHandle desc = reinterpret_cast<ImageDescriptionHandle>(NewHandle(0));
  SInt32 size = 0;
  OSErr err = data && desc ? qt_media_compress_one_frame(TimeValue(s.poster_time()), data, &size, desc,
                                                         SInt32(s.poster_quality()), s.poster_codec(),
                                                         s.poster_codec_maker())
                           : OSErr(memFullErr);
  s.set_vfade_out_secs(fade);
  Movie movie = nullptr;
  int16_t ref = 0;
  if (!err) {
    (*desc)->dataSize = size;
    err = CreateMovieFile(&poster, kPosterCreator, smSystemScript, createMovieFileDeleteCurFile, &ref, &movie);
  }
  if (!err) {
    Track t = NewMovieTrack(movie, Fixed((*desc)->width) << 16, Fixed((*desc)->height) << 16, 0);
    // At 600 units a second, the sample duration of 30 below makes the poster a twentieth of a
    // second long.
    Media m = t ? NewTrackMedia(t, VideoMediaType, 600, nullptr, 0) : nullptr;
    if (!m) err = GetMoviesError() ? GetMoviesError() : OSErr(invalidMedia);
    if (!err) err = BeginMediaEdits(m);
    if (!err) err = AddMediaSample(m, data, 0, uint32_t(size), 30, reinterpret_cast<SampleDescriptionHandle>(desc), 1, 0,
                                   nullptr);
    if (m) EndMediaEdits(m);
    if (!err) err = InsertMediaIntoTrack(t, 0, 0, GetMediaDuration(m), 0x10000);
    SetMoviePosterTime(movie, 0);
    SInt16 res_id = 0;
    if (!err) err = AddMovieResource(movie, ref, &res_id, nullptr);
    // The file is closed even after an error, and before qt_media_flatten_poster replaces it.
    OSErr close_err = CloseMovieFile(ref);
    if (!err) err = close_err;
  }
  DisposeHandle(data);
  DisposeHandle(reinterpret_cast<Handle>(desc));
  // The result is ignored because a poster that could not be flattened is still kept. After an
  // earlier error the file is deleted, but only if a movie was created for it.
  if (!err) qt_media_flatten_poster(&poster, movie);
  else if (movie) FSpDelete(&poster);
  if (movie) DisposeMovie(movie);
  return noErr;  // a poster that cannot be made is left out
}
