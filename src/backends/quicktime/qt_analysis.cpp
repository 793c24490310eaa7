/*
 * Looks into QuickTime movies for a video track's per-sample data rates, for the marks of
 * high-quality tracks and frames, and for the codecs of the output movie. The rate path puts the
 * movie's atoms into a handle, walks them recursively to collect one video track's sample sizes
 * and the places of its time and sync tables, then turns sizes into rates and flags key frames.
 * walk_state carries the findings between recursion levels. The other functions ask the Movie
 * Toolbox directly, and the frame test reads the queue index that the rate analysis resets.
 */
#include "backends/quicktime/qt_analysis.h"

#include <cstring>
#include <string>

#include "backends/quicktime/qt_flatten.h"
#include "backends/quicktime/qt_media.h"
#include "backends/quicktime/qt_media_out.h"
#include "backends/quicktime/qt_vcompress.h"
#include "engine/batch.h"
#include "engine/media.h"
#include "engine/process.h"
#include "platform/bytes.h"
#include "platform/toolbox/memory.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"

namespace {

constexpr const char kHiqName[] = "HiQualityTrack";
constexpr size_t kHiqLen = sizeof kHiqName - 1;
constexpr UInt32 kKeyFrame = 0x80000000u;
// A uniform-size table names its count without listing it; more samples than
// this is a damaged table, not a movie.
constexpr UInt32 kMaxSamples = 1u << 24;

// The data format of sample description 1 of `media`; false when unreadable.
bool first_format(Media media, Size room, OSType* format) {
  Handle h = NewHandleClear(room);
  if (!h) return false;
  GetMediaSampleDescription(media, 1, reinterpret_cast<SampleDescriptionHandle>(h));
  const bool ok = GetMoviesError() == noErr && GetHandleSize(h) >= 8;
  if (ok) *format = (*reinterpret_cast<SampleDescriptionHandle>(h))->dataFormat;
  DisposeHandle(h);
  return ok;
}

// Offsets count from base. A payload begins at 16 at the earliest, so 0 can stand for a table not
// seen. Setting done ends the walk on all levels.
struct walk_state {
  const UInt8* base;
  size_t size;
  qt_sample_list* samples;
  SInt32* largest;
  bool video = false;
  bool done = false;
  size_t stts = 0, stts_end = 0;  // payload range, 0 when not seen
  size_t stss = 0, stss_end = 0;
};

// Clamped because the values are unsigned while *largest is signed: 0x80000000 would otherwise
// compare as negative.
void follow_largest(walk_state& w, UInt32 v) {
  if (v > 0x7fffffffu) v = 0x7fffffffu;
  if (SInt32(v) > *w.largest) *w.largest = SInt32(v);
}

void forget_list(qt_sample_list* s) {
  if (s->sizes) DisposePtr(reinterpret_cast<Ptr>(s->sizes));
  s->sizes = nullptr;
  s->count = 0;
}

// The payload is 4 skipped bytes, the uniform size, the count, then one size per sample when the
// uniform size is 0. With 40 bytes left after the count, at most 10 listed sizes are accepted. A
// table that gives no list ends the whole walk.
void read_stsz(walk_state& w, size_t at, size_t end) {
  if (w.samples->sizes) {
    w.done = true;
    return;
  }
  bytes_reader r(w.base + at, end - at);
  r.skip(4);
  const UInt32 uniform = r.u32be();
  UInt32 count = r.u32be();
  if (!r.ok() || count == 0 || count > kMaxSamples) {
    w.done = true;
    return;
  }
  // A listed table cannot hold more entries than its bytes.
  if (uniform == 0 && count > r.left() / 4) count = UInt32(r.left() / 4);
  if (count == 0) {
    w.done = true;
    return;
  }
  auto* list = reinterpret_cast<UInt32*>(NewPtrClear(Size(count) * 4));
  if (!list) {
    w.done = true;
    return;
  }
  for (UInt32 i = 0; i < count; ++i) {
    list[i] = uniform ? uniform : r.u32be();
    follow_largest(w, list[i]);
  }
  w.samples->sizes = list;
  w.samples->count = SInt32(count);
}

bool udta_names_hiq(const UInt8* p, size_t n) {
  // The first item: {size, type, data}; its data begins with the name.
  return n >= 8 + kHiqLen && std::memcmp(p + 8, kHiqName, kHiqLen) == 0;
}

// Recurses into containers only. next never passes end, so end - at cannot wrap. A media's handler
// has to come before its tables, since w.video decides whether they are noted.
void walk(walk_state& w, size_t at, size_t end) {
  while (!w.done && end - at >= 8) {
    const UInt8* cursor = w.base + at;
    UInt32 size = 0;
    OSType type = 0;
    fvs_read_atom_header(&cursor, &size, &type);
    if (size < 8 || size > end - at) return;  // a damaged size ends this level
    const size_t data = at + 8, next = at + size;
    switch (type) {
      case FOUR_CC("mdia"):
        // Each media starts as not video, so a sound track's tables are not taken for the previous
        // track's.
        w.video = false;
        walk(w, data, next);
        break;
      case FOUR_CC("trak"): case FOUR_CC("minf"): case FOUR_CC("stbl"):
        walk(w, data, next);
        break;
      case FOUR_CC("hdlr"):
        // The handler's subtype lies 8 bytes into the payload. Other subtypes leave w.video alone,
        // because minf holds an hdlr of its own for the data handler. A video media met when a
        // list exists ends the walk, and that list stands.
        if (next - data >= 12 && bytes_get_u32be(w.base + data + 8) == VideoMediaType) {
          if (w.samples->sizes) w.done = true;
          else w.video = true;
        }
        break;
      case FOUR_CC("stsz"):
        if (w.video) read_stsz(w, data, next);
        break;
      case FOUR_CC("stts"):
        if (w.video) w.stts = data, w.stts_end = next;
        break;
      case FOUR_CC("stss"):
        if (w.video) w.stss = data, w.stss_end = next;
        break;
      case FOUR_CC("udta"):
        if (w.video && udta_names_hiq(w.base + data, next - data)) {
          // The list just read belongs to the high-quality track. Dropping it and both table
          // offsets lets the walk go on to another video track.
          forget_list(w.samples);
          w.video = false;
          w.stts = w.stss = 0;
        }
        break;
      default: break;
    }
    at = next;
  }
}

}  // namespace

void fvs_read_atom_header(const UInt8** cursor, UInt32* size, OSType* type) {
  *size = bytes_get_u32be(*cursor);
  *type = bytes_get_u32be(*cursor + 4);
  *cursor += 8;
}

void find_video_samples(const UInt8* atoms, size_t size, TimeScale scale, qt_sample_list* samples,
                        SInt32* largest) {
  *largest = 0;
  if (!atoms || size < 8) return;
  const UInt8* cursor = atoms;
  UInt32 moov_size = 0;
  OSType type = 0;
  fvs_read_atom_header(&cursor, &moov_size, &type);
  if (type != FOUR_CC("moov") || moov_size < 8) return;
  // The smaller of buffer and atom size bounds the walk, so a truncated movie is not read past its
  // end.
  walk_state w{atoms, size < moov_size ? size : size_t(moov_size), samples, largest};
  walk(w, 8, w.size);
  if (!samples->sizes) return;
  *largest = 0;
  UInt32* v = samples->sizes;
  const SInt64 count = samples->count;
  // Entries are runs of c samples with duration d. A 5000-byte sample with d = 75 at scale 600
  // lasts 0.125 s and becomes 40000 bytes per second. This has to precede the key flags, whose
  // high bit would spoil the division.
  if (w.stts) {
    bytes_reader r(atoms + w.stts, w.stts_end - w.stts);
    r.skip(4);
    UInt32 entries = r.u32be();
    SInt64 i = 0;
    for (UInt32 e = 0; e < entries && r.ok() && i < count; ++e) {
      const UInt32 c = r.u32be(), d = r.u32be();
      if (!r.ok()) break;
      for (UInt32 k = 0; k < c && i < count; ++k, ++i) {
        // A sample without duration (or a media without time scale) has no rate.
        v[i] = d > 0 && scale > 0 ? UInt32(double(v[i]) / (double(d) / double(scale))) : 0;
        follow_largest(w, v[i]);
      }
    }
  }
  if (w.stss) {
    bytes_reader r(atoms + w.stss, w.stss_end - w.stss);
    r.skip(4);
    const UInt32 entries = r.u32be();
    for (UInt32 e = 0; e < entries && r.ok(); ++e) {
      const UInt32 n = r.u32be();
      if (r.ok() && n >= 1 && n <= UInt64(count)) v[n - 1] |= kKeyFrame;
    }
  } else {
    // In a QuickTime movie, a missing sync table means that each sample is a key frame.
    for (SInt64 i = 0; i < count; ++i) v[i] |= kKeyFrame;
  }
}

OSErr qt_analysis_dr(Movie movie, Media video, qt_sample_list* samples, SInt32* largest) {
  if (!movie || !samples || !largest) return -1;
  g_qt_vcomp.queue_index = 0;
  Handle h = NewHandle(0);
  if (!h) return -1;
  if (OSErr err = PutMovieIntoHandle(movie, h)) {
    DisposeHandle(h);
    return err;
  }
  // Locked because the walk holds raw pointers into the handle while it allocates the size list,
  // which could move the block.
  HLock(h);
  const TimeScale scale = video ? GetMediaTimeScale(video) : 0;
  find_video_samples(reinterpret_cast<const UInt8*>(*h), size_t(GetHandleSize(h)), scale, samples,
                     largest);
  DisposeHandle(h);
  return noErr;
}

Boolean qt_track_is_hiq(Track track) {
  UserData ud = GetTrackUserData(track);
  if (!ud) return 0;
  Handle h = NewHandle(0);
  bool hiq = false;
  if (h && GetUserDataItem(ud, h, FOUR_CC("name"), 1) == noErr) {
    const char* p = reinterpret_cast<const char*>(*h);
    const std::string text(p, strnlen(p, size_t(GetHandleSize(h))));
    hiq = text == kHiqName;
  }
  if (h) DisposeHandle(h);
  return hiq;
}

Boolean qt_frame_is_hiq() {
  const setting_record& s = g_proc_setting;
  if (s.hiq_track() != 1 || !setting_enabled(9, 4)) return 0;
  return (s.hiq_first() && g_qt_vcomp.queue_index == 0) || (s.hiq_last() && g_process.last_frame);
}

OSErr qt_media_out_census(output_census* census) {
  Movie m = g_qt_out.movie;
  bool opened = false;
  if (!m) {
    if (OSErr err = qt_media_load_movie(&g_media.out_spec, &m)) return err;
    opened = true;
  }
  // Cleared only once a movie is at hand: a failed load returns with the record as the caller
  // passed it.
  std::memset(census, 0, sizeof *census);
  OSErr err = noErr;
  const SInt32 n = GetMovieTrackCount(m);
  if ((err = GetMoviesError()) == noErr && n == 0) err = -1;
  int videos = 0, sounds = 0, others = 0;
  for (SInt32 i = 1; err == noErr && i <= n; ++i) {
    Track t = GetMovieIndTrack(m, i);
    if ((err = GetMoviesError())) break;
    Media media = GetTrackMedia(t);
    if ((err = GetMoviesError())) break;
    OSType type = 0;
    GetMediaHandlerDescription(media, &type, nullptr, nullptr);
    if ((err = GetMoviesError())) break;
    OSType format = 0;
    if (type == VideoMediaType) {
      // An unreadable description uses up no slot, and a fourth track of a kind is passed over.
      if (videos < 3 && first_format(media, Size(sizeof(ImageDescription)), &format))
        census->slot[videos++] = format;
    } else if (type == SoundMediaType) {
      if (sounds < 3 && first_format(media, Size(sizeof(SoundDescription)), &format))
        census->slot[3 + sounds++] = format;
    } else if (others < 3) {
      census->slot[6 + others++] = type;
    }
  }
  if (opened) qt_media_dispose_movie(&m);
  return err;
}

void qt_media_out_census_entry(batch_entry* entry) {
  // Zeroed here because a failed load leaves c untouched. The error is dropped and whatever was
  // found is stored.
  output_census c{};
  qt_media_out_census(&c);
  for (size_t i = 0; i < 9; ++i) entry->set_census(i, c.slot[i]);
}
