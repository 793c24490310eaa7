/*
 * Edits movie records in memory: pastes one movie's tracks into another, and sets usage, progress,
 * drawing mode and the data kept as raw atoms. Pasting copies the source through
 * CopyMovieSelection and moves the copied track records across. Load settings, track references
 * and input maps live as big-endian size-and-type atoms in the track's extra_atoms; take_atom
 * removes one and put_atom appends one, so a change is a take followed by a put. Atom containers
 * passed as handles are first reduced to their child atoms by container_children.
 */
#include "platform/quicktime/movie_edit.h"

#include <cstring>
#include <vector>

#include "platform/bytes.h"
#include "platform/quicktime/movie_model.h"
#include "platform/toolbox/memory.h"

void AddMovieSelection(Movie dst, Movie src) {
  if (!dst || !src) {
    movie_set_error(invalidMovie);
    return;
  }
  TimeValue sel_t = src->selection_time, sel_d = src->selection_duration;
  // CopyMovieSelection copies only what is selected, so the selection is widened to the whole
  // movie for the call and put back before the result is checked; src keeps its selection even
  // when the copy fails.
  SetMovieSelection(src, 0, TimeValue(movie_duration64(src)));
  Movie copy = CopyMovieSelection(src);
  src->selection_time = sel_t;
  src->selection_duration = sel_d;
  if (!copy) return;
  int64_t at = dst->selection_time;
  // Ids are numbered per movie, so each moved track takes a fresh one from dst. An edit of 300 at
  // scale 600 becomes 500 at scale 1000.
  for (auto& t : copy->tracks) {
    t->movie = dst;
    t->id = movie_take_track_id(dst);
    // Edits are in movie units: rescale when the two movies' scales differ.
    if (copy->time_scale != dst->time_scale)
      for (track_edit& e : t->edits)
        e.duration = int64_t((__int128(e.duration) * dst->time_scale) / copy->time_scale);
    // A media time of -1 makes an empty edit, which holds the track back until the selection time.
    // It goes in after the rescaling because `at` is already in dst's units.
    if (at > 0) t->edits.insert(t->edits.begin(), track_edit{at, -1, 0x10000});
    dst->tracks.push_back(std::move(t));
  }
  // The moved-from entries are now null pointers; they go before the rest of the copy is disposed.
  copy->tracks.clear();
  DisposeMovie(copy);
  movie_set_error(noErr);
}

namespace {
// Removes the whole atom of `type` from the track's kept atoms; its payload.
std::vector<uint8_t> take_atom(Track t, OSType type) {
  std::vector<uint8_t>& a = t->extra_atoms;
  std::vector<uint8_t> payload;
  size_t i = 0;
  while (i + 8 <= a.size()) {
    uint32_t size = bytes_get_u32be(a.data() + i);
    // A size below its own 8-byte header, or one reaching past the end, stops the walk; the bytes
    // from there on stay as they are.
    if (size < 8 || i + size > a.size()) break;
    if (bytes_get_u32be(a.data() + i + 4) == type) {
      payload.assign(a.begin() + long(i + 8), a.begin() + long(i + size));
      a.erase(a.begin() + long(i), a.begin() + long(i + size));
      // The next atom has slid into position i, so i stays. Duplicates are all removed, and the
      // payload of the last one is returned.
      continue;
    }
    i += size;
  }
  return payload;
}

void put_atom(Track t, OSType type, const std::vector<uint8_t>& payload) {
  uint8_t head[8];
  bytes_put_u32be(head, uint32_t(payload.size() + 8));
  bytes_put_u32be(head + 4, type);
  t->extra_atoms.insert(t->extra_atoms.end(), head, head + 8);
  t->extra_atoms.insert(t->extra_atoms.end(), payload.begin(), payload.end());
}
}  // namespace

void SetTrackLoadSettings(Track t, TimeValue time, TimeValue duration, int32_t flags, int32_t hints) {
  if (!t) {
    movie_set_error(invalidTrack);
    return;
  }
  take_atom(t, FOUR_CC("load"));
  std::vector<uint8_t> p(16);
  bytes_put_u32be(p.data(), uint32_t(time));
  bytes_put_u32be(p.data() + 4, uint32_t(duration));
  bytes_put_u32be(p.data() + 8, uint32_t(flags));
  bytes_put_u32be(p.data() + 12, uint32_t(hints));
  put_atom(t, FOUR_CC("load"), p);
  movie_set_error(noErr);
}

int32_t GetTrackUsage(Track t) {
  if (!t) {
    movie_set_error(invalidTrack);
    return 0;
  }
  movie_set_error(noErr);
  return (t->in_movie ? trackUsageInMovie : 0) | (t->in_preview ? trackUsageInPreview : 0) |
         (t->in_poster ? trackUsageInPoster : 0);
}

void SetTrackUsage(Track t, int32_t usage) {
  if (!t) return movie_set_error(invalidTrack);
  t->in_movie = usage & trackUsageInMovie;
  t->in_preview = usage & trackUsageInPreview;
  t->in_poster = usage & trackUsageInPoster;
  movie_set_error(noErr);
}

void SetMovieProgressProc(Movie m, MovieProgressUPP proc, long refcon) {
  if (!m) return movie_set_error(invalidMovie);
  m->progress_proc = proc;
  m->progress_ref = refcon;
  movie_set_error(noErr);
}

OSErr movie_progress_call(Movie m, int16_t message, int16_t operation, Fixed percent) {
  if (!m || !m->progress_proc) return noErr;
  return m->progress_proc(m, message, operation, percent, m->progress_ref);
}

OSErr AddTrackReference(Track t, Track ref, OSType type, int32_t* added) {
  if (!t || !ref || t->movie != ref->movie) {
    movie_set_error(invalidTrack);
    return invalidTrack;
  }
  std::vector<uint8_t> tref = take_atom(t, FOUR_CC("tref"));
  // Children of 'tref': one atom per reference type listing track ids.
  std::vector<uint8_t> out;
  int32_t index = 0;
  bool done = false;
  size_t i = 0;
  while (i + 8 <= tref.size()) {
    uint32_t size = bytes_get_u32be(tref.data() + i);
    if (size < 8 || i + size > tref.size()) break;
    std::vector<uint8_t> child(tref.begin() + long(i), tref.begin() + long(i + size));
    if (!done && bytes_get_u32be(child.data() + 4) == type) {
      uint8_t id[4];
      bytes_put_u32be(id, uint32_t(ref->id));
      child.insert(child.end(), id, id + 4);
      bytes_put_u32be(child.data(), uint32_t(child.size()));
      // The ids follow the 8-byte header: a child that held two grows from 16 to 20 bytes, and (20
      // - 8) / 4 makes the new index 3.
      index = int32_t((child.size() - 8) / 4);
      done = true;
    }
    out.insert(out.end(), child.begin(), child.end());
    i += size;
  }
  if (!done) {
    uint8_t c[12];
    bytes_put_u32be(c, 12);
    bytes_put_u32be(c + 4, type);
    bytes_put_u32be(c + 8, uint32_t(ref->id));
    out.insert(out.end(), c, c + 12);
    index = 1;
  }
  put_atom(t, FOUR_CC("tref"), out);
  if (added) *added = index;
  movie_set_error(noErr);
  return noErr;
}

Track GetTrackReference(Track t, OSType type, int32_t index) {
  if (!t || !t->movie || index < 1) return movie_set_error(invalidTrack), nullptr;
  const std::vector<uint8_t>& a = t->extra_atoms;
  int32_t id = 0;
  for (size_t i = 0; i + 8 <= a.size() && !id;) {
    const uint32_t size = bytes_get_u32be(a.data() + i);
    if (size < 8 || i + size > a.size()) break;
    if (bytes_get_u32be(a.data() + i + 4) == FOUR_CC("tref"))
      for (size_t c = i + 8; c + 8 <= i + size;) {
        const uint32_t csize = bytes_get_u32be(a.data() + c);
        if (csize < 8 || c + csize > i + size) break;
        // Reference 2 needs a child of at least 16 bytes and is read at c + 12; a child too short
        // for the index is passed over.
        if (bytes_get_u32be(a.data() + c + 4) == type && 8 + size_t(index) * 4 <= csize)
          id = int32_t(bytes_get_u32be(a.data() + c + 4 + size_t(index) * 4));
        c += csize;
      }
    i += size;
  }
  // A reference that names no track is not an error: the result is null with noErr set.
  movie_set_error(noErr);
  for (auto& tr : t->movie->tracks)
    if (id && tr->id == id) return tr.get();
  return nullptr;
}

namespace {
// The top-level atoms of an atom container: what follows its header and root.
bool container_children(Handle c, std::vector<uint8_t>* out) {
  constexpr size_t kHeader = 10, kAtom = 20;
  if (!c) return false;
  const size_t n = size_t(GetHandleSize(c));
  if (n < kHeader + kAtom) return false;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(*c);
  const size_t root = bytes_get_u32be(b + kHeader);
  // The root's size counts its own 20 bytes, so exactly 20 is an empty container and still
  // succeeds. With a root of 60 the children are the 40 bytes from offset 30.
  if (root < kAtom || kHeader + root > n) return false;
  out->assign(b + kHeader + kAtom, b + kHeader + root);
  return true;
}
}  // namespace

OSErr SetMediaInputMap(Media m, Handle map) {
  std::vector<uint8_t> atoms;
  if (!m || !m->track) return movie_set_error(invalidMedia), OSErr(invalidMedia);
  if (!container_children(map, &atoms)) return movie_set_error(paramErr), OSErr(paramErr);
  take_atom(m->track, FOUR_CC("imap"));
  put_atom(m->track, FOUR_CC("imap"), atoms);
  movie_set_error(noErr);
  return noErr;
}

OSErr MediaSetGraphicsMode(Media m, int32_t mode, const RGBColor* color) {
  if (!m) return movie_set_error(invalidMedia), OSErr(invalidMedia);
  m->graphics_mode = int16_t(mode);
  if (color) {
    m->op_color[0] = color->red;
    m->op_color[1] = color->green;
    m->op_color[2] = color->blue;
  }
  movie_set_error(noErr);
  return noErr;
}

OSErr SetMediaPropertyAtom(Media m, Handle property) {
  std::vector<uint8_t> atoms;
  if (!m || m->descriptions.empty()) return movie_set_error(invalidMedia), OSErr(invalidMedia);
  if (!container_children(property, &atoms)) return movie_set_error(paramErr), OSErr(paramErr);
  Handle d = m->descriptions[0];
  // Only the part after the fixed fields is replaced, so a second call overwrites the earlier
  // property atoms. The resize can move the block, hence *d is read again afterwards.
  const size_t fixed = desc_fixed_size(m->type, d);
  SetHandleSize(d, Size(fixed + atoms.size()));
  if (size_t(GetHandleSize(d)) != fixed + atoms.size()) return movie_set_error(memFullErr), OSErr(memFullErr);
  if (!atoms.empty()) std::memcpy(*d + fixed, atoms.data(), atoms.size());
  reinterpret_cast<SampleDescription*>(*d)->descSize = int32_t(fixed + atoms.size());
  movie_set_error(noErr);
  return noErr;
}
