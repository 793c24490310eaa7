// Movie files: opening (atom reader, the 'moov' resource, or the import
// component), creating, adding samples, and writing the movie back.
#include <algorithm>
#include <chrono>
#include <iterator>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/bytes.h"
#include "platform/quicktime/movie_atoms.h"
#include "platform/quicktime/movie_import.h"
#include "platform/quicktime/movie_model.h"
#include "platform/quicktime/movie_write.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"

namespace {

// An open movie file, as CloseMovieFile and the resource calls find it by reference number. Only
// the path is kept for the data fork; no descriptor stays open for it.
struct movie_file {
  std::string path;
  int8_t permission;
  int16_t res_ref;  // the file's resource fork, or -1
};

std::map<int16_t, movie_file> g_files;
int16_t g_next_ref = 0x6000;  // apart from the File and Resource Managers' numbers
std::string g_error_text;

OSErr fail(OSErr e, const std::string& text) {
  g_error_text = text;
  movie_set_error(e);
  return e;
}
OSErr ok() {
  g_error_text.clear();
  movie_set_error(noErr);
  return noErr;
}

// Completes a sentence that ends in a colon, such as "Cannot read movie from memory: it holds no
// movie". The results are literals, so nobody frees them.
const char* reason(OSErr e) {
  switch (e) {
    case fnfErr: return "the file was not found";
    case permErr: case wrPermErr: return "permission was refused";
    case noMovieFound: return "it holds no movie";
    case cantFindHandler: return "its format is not recognised";
    case badPublicMovieAtom: return "its movie atom is damaged";
    case invalidSampleTable: return "its sample table is damaged";
    case invalidSampleDescription: case badImageDescription: return "a sample description is damaged";
    case badEditList: return "its edit list is damaged";
    case invalidDataRef: return "a data reference is damaged";
    case featureUnsupported: return "its movie atom is compressed in an unknown way";
    default: return "it could not be read";
  }
}

int16_t register_file(const std::string& path, int8_t perm, int16_t res_ref) {
  while (g_files.count(g_next_ref)) ++g_next_ref;
  int16_t ref = g_next_ref++;
  g_files[ref] = movie_file{path, perm, res_ref};
  return ref;
}

// A movie holds one descriptor per data file, opened at its first write and closed by
// ~MovieRecord. There is no O_CREAT, so a file that is gone gives fnfErr rather than an empty new
// one.
data_sink* sink_for(Movie mv, const std::string& path, OSErr* err) {
  for (data_sink& s : mv->sinks)
    if (s.path == path) return &s;
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    *err = errno == ENOENT ? fnfErr : permErr;
    return nullptr;
  }
  data_sink s;
  s.path = path;
  s.fd = fd;
  s.end = lseek(fd, 0, SEEK_END);
  mv->sinks.push_back(s);
  return &mv->sinks.back();
}

// pwrite may take fewer bytes than it is given, so the rest is sent again from where it stopped. A
// result of zero counts as failure, which keeps the loop from spinning.
bool write_at(int fd, const void* p, size_t n, int64_t off) {
  size_t done = 0;
  while (done < n) {
    ssize_t w = pwrite(fd, static_cast<const uint8_t*>(p) + done, n - done, off + int64_t(done));
    if (w <= 0) return false;
    done += size_t(w);
  }
  return true;
}

}  // namespace

const std::string& movies_error_text() { return g_error_text; }

// Fills in the sizes that AddMediaSample left open when it wrote a 16-byte header at mdat_at.
// Everything comes from s.end and the header is rewritten in place, so this may run again after
// more samples have been added.
OSErr movie_finish_sinks(Movie mv) {
  OSErr result = noErr;
  for (data_sink& s : mv->sinks) {
    if (s.fd < 0 || s.mdat_at < 0) continue;
    // The 'mdat' atom starts 8 bytes after mdat_at, behind 'wide', and counts its own header: 100
    // bytes of samples put s.end at mdat_at + 116 and give 108.
    uint64_t size = uint64_t(s.end - (s.mdat_at + 8));
    uint8_t h[16];
    if (size <= UINT32_MAX) {
      bytes_put_u32be(h, 8);
      bytes_put_u32be(h + 4, FOUR_CC("wide"));
      bytes_put_u32be(h + 8, uint32_t(size));
      bytes_put_u32be(h + 12, FOUR_CC("mdat"));
    } else {
      // Past 4 GiB the reserved 'wide' atom becomes the 64-bit size.
      bytes_put_u32be(h, 1);
      bytes_put_u32be(h + 4, FOUR_CC("mdat"));
      // In this form 'mdat' starts at mdat_at itself, so its size counts all 16 header bytes.
      bytes_put_u64be(h + 8, uint64_t(s.end - s.mdat_at));
    }
    if (!write_at(s.fd, h, 16, s.mdat_at)) result = ioErr;
  }
  return result;
}

MovieRecord::~MovieRecord() {
  movie_finish_sinks(this);
  for (data_sink& s : sinks)
    if (s.fd >= 0) close(s.fd);
}

// ---- opening ----

OSErr OpenMovieFile(const FSSpec* spec, int16_t* ref, int8_t perm) {
  if (!spec || !ref) return fail(paramErr, "no file was given");
  std::string path = fspath_of(*spec);
  *ref = 0;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return fail(fnfErr, "Cannot open movie file \"" + path + "\": the file was not found");
  if (S_ISDIR(st.st_mode)) return fail(fnfErr, "Cannot open movie file \"" + path + "\": it is a folder");
  int mode = perm == fsRdPerm || perm == fsCurPerm ? R_OK : R_OK | W_OK;
  if (access(path.c_str(), mode) != 0)
    return fail(permErr, "Cannot open movie file \"" + path + "\": permission was refused");
  // The resource fork is opened only where one exists: opening never creates it.
  int16_t res = -1;
  if (access(fspath_companion(path).c_str(), F_OK) == 0) {
    res = FSpOpenResFile(spec, perm == fsCurPerm ? fsRdPerm : perm);
    // A fork that will not open is no failure: the file opens with res_ref -1 and the movie is
    // looked for in the data fork.
    if (res == 0) res = -1;
  }
  *ref = register_file(path, perm, res);
  return ok();
}

OSErr CloseMovieFile(int16_t ref) {
  auto it = g_files.find(ref);
  if (it == g_files.end()) return fail(rfNumErr, "");
  if (it->second.res_ref > 0) CloseResFile(it->second.res_ref);
  g_files.erase(it);
  movie_set_error(noErr);  // the text of an earlier failure stays readable
  return noErr;
}

namespace {

// The first 'moov' resource of an open fork (by id when one is asked for).
bool fork_movie(int16_t res_ref, int16_t want_id, std::vector<uint8_t>* out, int16_t* found_id) {
  if (res_ref <= 0) return false;
  // Get1Resource and Get1IndResource search the current resource file only, so the fork is made
  // current here and the caller's is restored below.
  int16_t saved = CurResFile();
  UseResFile(res_ref);
  Handle h = want_id > 0 ? Get1Resource(MovieResourceType, want_id) : Get1IndResource(MovieResourceType, 1);
  bool got = false;
  if (h && *h) {
    out->assign(*h, *h + GetHandleSize(h));
    int16_t id = 0;
    ResType type;
    GetResInfo(h, &id, &type, nullptr);
    if (found_id) *found_id = id;
    ReleaseResource(h);
    got = true;
  }
  UseResFile(saved);
  return got;
}

// Tries three places in turn: the fork's 'moov' resource, the atoms of the data fork, then the
// importer. On success *res_id becomes the resource's id or movieInDataForkResID, whichever fits
// the place that held the movie; on failure it is left alone.
OSErr open_path(const std::string& path, int16_t res_ref, int16_t* res_id, Movie* out) {
  std::vector<uint8_t> moov;
  int16_t found = 0;
  bool want_fork = !res_id || *res_id != movieInDataForkResID;
  // A resource that is found decides the outcome: if it is damaged its error is returned and the
  // data fork is not tried.
  if (want_fork && fork_movie(res_ref, res_id ? *res_id : 0, &moov, &found)) {
    OSErr e = atoms_parse_movie(moov.data(), moov.size(), path, out);
    if (!e && res_id) *res_id = found;
    return e;
  }
  if (atoms_looks_like_movie_file(path)) {
    OSErr e = atoms_find_moov(path, &moov);
    if (!e) e = atoms_parse_movie(moov.data(), moov.size(), path, out);
    if (!e && res_id) *res_id = movieInDataForkResID;
    // Only noMovieFound goes on to the importer; a damaged movie atom is reported as such.
    if (e != noMovieFound) return e;
  }
  OSErr e = import_movie_from_file(path, out);
  if (!e && res_id) *res_id = movieInDataForkResID;
  return e;
}

}  // namespace

OSErr NewMovieFromFile(Movie* movie, int16_t ref, int16_t* res_id, StringPtr res_name, int16_t flags,
                       Boolean* changed) {
  if (!movie) return fail(paramErr, "");
  *movie = nullptr;
  if (changed) *changed = false;
  auto it = g_files.find(ref);
  if (it == g_files.end()) return fail(rfNumErr, "Cannot read movie: the movie file is not open");
  const std::string path = it->second.path;
  Movie m = nullptr;
  OSErr e = open_path(path, it->second.res_ref, res_id, &m);
  if (e) return fail(e, "Cannot read movie file \"" + path + "\": " + reason(e));
  if (res_name) res_name[0] = 0;
  m->active = (flags & newMovieActive) != 0;
  *movie = m;
  return ok();
}

OSErr NewMovieFromHandle(Movie* movie, Handle h, int16_t flags, Boolean* changed) {
  if (!movie || !h) return fail(paramErr, "");
  *movie = nullptr;
  if (changed) *changed = false;
  OSErr e = atoms_parse_movie(reinterpret_cast<const uint8_t*>(*h), size_t(GetHandleSize(h)), "", movie);
  if (e) return fail(e, std::string("Cannot read movie from memory: ") + reason(e));
  (*movie)->active = (flags & newMovieActive) != 0;
  return ok();
}

// ---- creating and writing ----

OSErr CreateMovieFile(const FSSpec* spec, OSType creator, int16_t script, int32_t flags, int16_t* ref,
                      Movie* newmovie) {
  if (!spec) return fail(paramErr, "");
  std::string path = fspath_of(*spec);
  if (flags & createMovieFileDeleteCurFile) {
    unlink(path.c_str());
    unlink(fspath_companion(path).c_str());
  }
  // There is no O_TRUNC: without the delete flag an existing file keeps its contents, and samples
  // are added after them. The open only makes sure the file exists; sink_for opens it again when
  // there is something to write.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return fail(errno == ENOENT ? dirNFErr : permErr, "Cannot create movie file \"" + path + "\"");
  close(fd);
  int16_t res = -1;
  if (!(flags & createMovieFileDontCreateResFile)) {
    FSpCreateResFile(spec, creator, MovieFileType, script);
    res = FSpOpenResFile(spec, fsRdWrPerm);
    if (res == 0) res = -1;
  }
  // Without a place for the reference nobody could close the fork later, so it is closed at once.
  if (ref) *ref = (flags & createMovieFileDontOpenFile) ? 0 : register_file(path, fsRdWrPerm, res);
  else if (res > 0) CloseResFile(res);
  if (newmovie) {
    *newmovie = nullptr;
    if (!(flags & createMovieFileDontCreateMovie)) {
      Movie m = NewMovie(newMovieActive);
      m->default_path = path;
      *newmovie = m;
    }
  }
  return ok();
}

OSErr DeleteMovieFile(const FSSpec* spec) {
  if (!spec) return fail(paramErr, "");
  std::string path = fspath_of(*spec);
  if (unlink(path.c_str()) != 0) return fail(fnfErr, "Cannot delete movie file \"" + path + "\"");
  unlink(fspath_companion(path).c_str());
  return ok();
}

OSErr BeginMediaEdits(Media m) {
  if (!m) return fail(invalidMedia, "");
  m->editing = true;
  return ok();
}

OSErr EndMediaEdits(Media m) {
  if (!m) return fail(invalidMedia, "");
  m->editing = false;
  // Finishes every data file of the movie, not just this media's. The files stay open, so editing
  // can begin again and append.
  OSErr e = movie_finish_sinks(m->track->movie);
  return e ? fail(e, "Cannot finish the movie data") : ok();
}

// The bytes go to the data file first and the sample table is changed afterwards, so a failed
// write leaves no entry for bytes that are not there. A description added on the way stays in the
// media.
OSErr AddMediaSample(Media m, Handle data, int32_t in_offset, uint32_t size, TimeValue dps,
                     SampleDescriptionHandle desc, int32_t n, int16_t flags, TimeValue* sample_time) {
  if (!m) return fail(invalidMedia, "");
  if (!data || in_offset < 0 || int64_t(in_offset) + size > GetHandleSize(data) || n < 1 || dps < 0)
    return fail(paramErr, "");
  Movie mv = m->track->movie;
  // The description: an existing equal one, or a copy added to the media.
  uint16_t di = 0;
  if (desc) {
    Handle dh = reinterpret_cast<Handle>(desc);
    Size dn = GetHandleSize(dh);
    // Descriptions are numbered from 1, and 0 means none found yet. Equal means the same length
    // and the same bytes, descSize included.
    for (size_t i = 0; i < m->descriptions.size() && !di; ++i)
      if (GetHandleSize(m->descriptions[i]) == dn && std::memcmp(*m->descriptions[i], *dh, size_t(dn)) == 0)
        di = uint16_t(i + 1);
    if (!di) {
      Handle c = desc_copy(dh);
      if (!c) return fail(memFullErr, "");
      reinterpret_cast<SampleDescription*>(*c)->descSize = int32_t(dn);
      m->descriptions.push_back(c);
      di = uint16_t(m->descriptions.size());
    }
  } else if (!m->descriptions.empty()) {
    di = uint16_t(m->descriptions.size());
  } else {
    return fail(invalidSampleDescription, "");
  }
  std::string path = media_data_path(m, 1);
  if (path.empty()) return fail(dataNotOpenForWrite, "The movie has no file to hold its data");
  OSErr err = noErr;
  data_sink* s = sink_for(mv, path, &err);
  if (!s) return fail(err, "Cannot write movie data to \"" + path + "\"");
  // First sample in this file: a 'wide' and an 'mdat' atom, each of size 8, are written as a
  // provisional header. movie_finish_sinks later sets the true size, using the space of 'wide' if
  // it needs 64 bits.
  if (s->mdat_at < 0) {
    uint8_t h[16] = {0, 0, 0, 8, 'w', 'i', 'd', 'e', 0, 0, 0, 8, 'm', 'd', 'a', 't'};
    if (!write_at(s->fd, h, 16, s->end)) return fail(dskFulErr, "Cannot write movie data to \"" + path + "\"");
    s->mdat_at = s->end;
    s->end += 16;
  }
  int64_t at = s->end;
  if (!write_at(s->fd, *data + in_offset, size, at))
    return fail(dskFulErr, "Cannot write movie data to \"" + path + "\"");
  // Moved only after a whole write, so the bytes of a failed one are overwritten by the next
  // sample.
  s->end += size;
  // The new sample starts where the media ended, so this is read before the append below lengthens
  // the media. Longer media times are held at INT32_MAX.
  if (sample_time) *sample_time = TimeValue(std::min<int64_t>(m->duration, INT32_MAX));
  bool sync = !(flags & mediaSampleNotSync);
  uint32_t fpp, bpp;
  if (m->type == SoundMediaType && desc_is_sound_fixed_geometry(m->descriptions[di - 1], &fpp, &bpp)) {
    // Sound counts frames; the table keeps packets.
    uint32_t packets = std::max<uint32_t>(1, uint32_t(n) / std::max<uint32_t>(fpp, 1));
    // With 1024 frames per packet, 4096 frames in 1000 bytes become four packets of 250 bytes
    // lasting 1024 each. The caller's dps and sync flag play no part here.
    media_append_sample(m, at, size / packets, fpp, 0, true, di, 1, packets);
    return ok();
  }
  // The last sample takes the remainder: 10 bytes in 3 samples are split 3, 3 and 4.
  uint32_t each = size / uint32_t(n);
  for (int32_t k = 0; k < n; ++k)
    media_append_sample(m, at + int64_t(k) * each, k + 1 == n ? size - each * uint32_t(n - 1) : each,
                        uint32_t(dps), 0, sync, di, 1);
  return ok();
}

namespace {

OSErr movie_atom_handle(Movie m, const std::string& target, bool compress, Handle* out) {
  std::vector<uint8_t> bytes;
  OSErr e = atoms_build_moov(m, target, compress, &bytes);
  if (e) return e;
  Handle h = NewHandle(Size(bytes.size()));
  if (!h) return memFullErr;
  std::memcpy(*h, bytes.data(), bytes.size());
  *out = h;
  return noErr;
}

}  // namespace

OSErr PutMovieIntoHandle(Movie m, Handle h) {
  if (!m || !h) return fail(paramErr, "");
  movie_finish_sinks(m);
  std::vector<uint8_t> bytes;
  OSErr e = atoms_build_moov(m, m->default_path, false, &bytes);
  if (e) return fail(e, "");
  SetHandleSize(h, Size(bytes.size()));
  if (MemError()) return fail(MemError(), "");
  std::memcpy(*h, bytes.data(), bytes.size());
  return ok();
}

OSErr AddMovieResource(Movie m, int16_t ref, int16_t* res_id, ConstStr255Param name) {
  if (!m) return fail(invalidMovie, "");
  auto it = g_files.find(ref);
  if (it == g_files.end()) return fail(rfNumErr, "");
  movie_file& f = it->second;
  if (OSErr e = movie_finish_sinks(m)) return fail(e, "Cannot finish the movie data of \"" + f.path + "\"");
  // A file opened without a resource fork gets one now. Its number is stored in the g_files entry,
  // so CloseMovieFile closes it with the rest.
  if (f.res_ref <= 0) {
    FSSpec spec{};
    fspath_set(&spec, f.path);
    FSpCreateResFile(&spec, 0, MovieFileType, smSystemScript);
    f.res_ref = FSpOpenResFile(&spec, fsRdWrPerm);
    if (f.res_ref <= 0) {
      f.res_ref = -1;
      return fail(ResError() ? ResError() : OSErr(ioErr), "Cannot open the resource fork of \"" + f.path + "\"");
    }
  }
  Handle h = nullptr;
  if (OSErr e = movie_atom_handle(m, f.path, false, &h)) return fail(e, "");
  int16_t saved = CurResFile();
  UseResFile(f.res_ref);
  // A positive id is used as given; otherwise the search takes the first free one from 128 up, for
  // example 130 when 128 and 129 are taken.
  int16_t id = res_id && *res_id > 0 ? *res_id : 128;
  if (!res_id || *res_id <= 0)
    while (Handle old = Get1Resource(MovieResourceType, id)) {
      ReleaseResource(old);
      ++id;
    }
  AddResource(h, MovieResourceType, id, name);
  OSErr e = ResError();
  if (!e) {
    UpdateResFile(f.res_ref);
    e = ResError();
    // Once added, the handle is the map's: take it out again before freeing it, so
    // that closing the file neither writes it nor touches it.
    if (e) RemoveResource(h);
  }
  UseResFile(saved);
  if (e) {
    // After success the handle belongs to the resource map and must not be disposed; on this path
    // it is ours to free.
    DisposeHandle(h);
    return fail(e, "Cannot store the movie in \"" + f.path + "\"");
  }
  if (res_id) *res_id = id;
  return ok();
}

OSErr UpdateMovieResource(Movie m, int16_t ref, int16_t res_id, ConstStr255Param name) {
  if (!m) return fail(invalidMovie, "");
  auto it = g_files.find(ref);
  if (it == g_files.end()) return fail(rfNumErr, "");
  movie_file& f = it->second;
  if (res_id == movieInDataForkResID) return fail(featureUnsupported, "");
  if (f.res_ref <= 0) return fail(resFNotFound, "");
  movie_finish_sinks(m);
  int16_t saved = CurResFile();
  UseResFile(f.res_ref);
  Handle old = Get1Resource(MovieResourceType, res_id);
  OSErr e = noErr;
  if (!old) {
    e = resNotFound;
  } else {
    std::vector<uint8_t> bytes;
    // Built before the resource is resized, so a failure here leaves the stored movie as it was.
    e = atoms_build_moov(m, f.path, false, &bytes);
    if (!e) {
      SetHandleSize(old, Size(bytes.size()));
      e = MemError();
      if (!e) {
        std::memcpy(*old, bytes.data(), bytes.size());
        // WriteResource writes only what is marked changed, and it must run before ReleaseResource
        // drops the new bytes.
        ChangedResource(old);
        WriteResource(old);
        e = ResError();
      }
    }
    ReleaseResource(old);
  }
  UseResFile(saved);
  return e ? fail(e, "Cannot update the movie in \"" + f.path + "\"") : ok();
}

OSErr PutMovieIntoDataFork(Movie m, int16_t fref, int32_t offset, int32_t max_size) {
  if (!m || offset < 0) return fail(paramErr, "");
  movie_finish_sinks(m);
  std::vector<uint8_t> bytes;
  OSErr e = atoms_build_moov(m, m->default_path, false, &bytes);
  if (e) return fail(e, "");
  // Zero or less means no limit. The check comes before the write, so a movie that is too large
  // puts nothing through fref.
  if (max_size > 0 && bytes.size() > size_t(max_size)) return fail(maxSizeToGrowTooSmall, "");
  e = SetFPos(fref, fsFromStart, offset);
  long count = long(bytes.size());
  if (!e) e = FSWrite(fref, &count, bytes.data());
  // FSWrite sets count to what it wrote, so a short write shows even without an error code.
  if (!e && count != long(bytes.size())) e = dskFulErr;
  return e ? fail(e, "Cannot write the movie") : ok();
}

// Builds a new movie with every track of src, its edits cut to the selection. Sample data is not
// copied: the whole sample table comes along and refers to the files that already hold the
// samples. The caller owns the result.
Movie CopyMovieSelection(Movie src) {
  if (!src) {
    movie_set_error(invalidMovie);
    return nullptr;
  }
  Movie m = movie_new_record();
  m->time_scale = src->time_scale;
  m->matrix = src->matrix;
  m->box = src->box;
  m->box_set = src->box_set;
  m->preferred_rate = src->preferred_rate;
  m->preferred_volume = src->preferred_volume;
  m->default_path = src->default_path;
  m->next_track_id = src->next_track_id;
  m->active = false;
  m->user_data = src->user_data;
  m->color_table = src->color_table;
  int64_t sel0 = src->selection_time, sel1 = int64_t(src->selection_time) + src->selection_duration;
  for (auto& st : src->tracks) {
    auto t = std::make_unique<TrackRecord>();
    Track raw = t.get();
    *raw = TrackRecord{};
    raw->movie = m;
    raw->id = st->id;
    raw->enabled = st->enabled;
    raw->in_poster = st->in_poster;
    raw->in_preview = st->in_preview;
    raw->width = st->width;
    raw->height = st->height;
    raw->matrix = st->matrix;
    raw->layer = st->layer;
    raw->alt_group = st->alt_group;
    raw->volume = st->volume;
    raw->user_data = st->user_data;
    raw->extra_atoms = st->extra_atoms;
    if (st->media) {
      auto md = std::make_unique<MediaRecord>();
      Media sm = st->media.get();
      md->track = raw;
      md->type = sm->type;
      md->time_scale = sm->time_scale;
      md->language = sm->language;
      md->quality = sm->quality;
      md->handler_name = sm->handler_name;
      md->graphics_mode = sm->graphics_mode;
      std::copy(std::begin(sm->op_color), std::end(sm->op_color), std::begin(md->op_color));
      for (Handle h : sm->descriptions) md->descriptions.push_back(desc_copy(h));
      md->data_refs = sm->data_refs;
      // Self references keep pointing at the source's file.
      for (data_ref& d : md->data_refs)
        if (d.self) {
          d.path = src->default_path;
          d.self = false;
        }
      md->runs = sm->runs;
      media_index(md.get());
      raw->media = std::move(md);
    }
    // The edits that fall inside the selection, cut to it.
    int64_t pos = 0;
    for (const track_edit& e : st->edits) {
      // pos is where this edit starts in movie time. For an edit from 0 to 600 and a selection
      // from 150 to 450, the cut edit lasts 300 and its media time moves on by 150 movie units, or
      // 7500 at scales 600 and 30000.
      int64_t a = std::max(pos, sel0), b = std::min(pos + e.duration, sel1);
      if (b > a) {
        track_edit c = e;
        c.duration = b - a;
        if (c.media_time >= 0 && st->media)
          c.media_time += int64_t((__int128(a - pos) * st->media->time_scale) / src->time_scale);
        raw->edits.push_back(c);
      }
      pos += e.duration;
    }
    m->tracks.push_back(std::move(t));
  }
  movie_set_error(noErr);
  return m;
}

namespace {
// Flattening copies only the samples a track's edits show, and the samples a
// shown frame decodes from: a cut leaves its samples in the media, and copied
// along they would count as frames of the flattened file. Only picture and sound
// media are compacted, and not when display order differs from decode order.
void media_keep_edited(Track t) {
  Media md = t->media.get();
  if (!md || md->runs.empty() || (md->type != VideoMediaType && md->type != SoundMediaType)) return;
  for (const sample_run& r : md->runs)
    if (r.comp_offset) return;
  const int64_t ms = t->movie->time_scale, ds = md->time_scale;
  if (ms <= 0 || ds <= 0) return;
  std::vector<std::pair<int64_t, int64_t>> used;  // first and last sample shown
  for (const track_edit& e : t->edits) {
    if (e.media_time < 0 || e.duration <= 0 || e.media_time >= md->duration) continue;
    // One backward edit is enough to leave the whole media as it is.
    if (e.rate < 0) return;
    // The edit reaches media time x while (x - media_time) * ms < duration * ds * rate.
    int64_t last = e.media_time;
    // The -1 keeps the last unit shown inside the edit: 600 units at scale 600, media scale 30000
    // and rate 1.0 give 29999, not 30000, where the next sample may start. A rate of zero shows
    // only the sample at media_time.
    if (e.rate > 0)
      last += int64_t((__int128(e.duration) * ds * e.rate - 1) / (__int128(ms) << 16));
    // Starts at the sync sample, since the shown frame cannot be decoded without the ones from
    // there on.
    int64_t a = media_sync_at_or_before(md, media_sample_at_time(md, e.media_time));
    used.push_back({a, media_sample_at_time(md, last)});
  }
  if (used.empty()) return;  // a track that shows none of its media keeps it as it is
  std::sort(used.begin(), used.end());
  std::vector<std::pair<int64_t, int64_t>> kept;
  for (auto u : used) {
    // The + 1 joins neighbours as well as overlaps: samples 0 to 9 and 10 to 14 become 0 to 14.
    // This relies on the sort above.
    if (!kept.empty() && u.first <= kept.back().second + 1) kept.back().second = std::max(kept.back().second, u.second);
    else kept.push_back(u);
  }
  if (kept.size() == 1 && kept[0].first == 0 && kept[0].second == md->sample_count - 1) return;
  // Each kept sample moves earlier by the duration of the samples dropped before it.
  auto new_time = [&](int64_t old_time) {
    // With times 100 to 200 and 300 to 400 kept, 350 has lost 100 before the first range and 100
    // between them, and becomes 150.
    int64_t dropped = 0, prev_end = 0;
    for (auto k : kept) {
      int64_t a = media_sample_time(md, k.first), b = media_sample_time(md, k.second + 1);
      if (old_time < a) break;
      dropped += a - prev_end;
      prev_end = b;
      if (old_time < b) return old_time - dropped;
    }
    // A time outside the kept ranges lands on the end of the kept samples before it; one beyond
    // the media's end keeps its distance from the end.
    return old_time - dropped - std::max<int64_t>(0, std::min(old_time, md->duration) - prev_end);
  };
  // The edits go first: new_time reads the old sample times, which are gone once md->runs is
  // replaced.
  for (track_edit& e : t->edits)
    if (e.media_time >= 0) e.media_time = new_time(e.media_time);
  std::vector<sample_run> runs;
  for (auto k : kept)
    for (int64_t n = k.first; n <= k.second;) {
      // A range may begin or end inside a run, so a trimmed copy is taken. Of 10 samples of 100
      // bytes at offset 1000, keeping 3 to 7 leaves 5 at offset 1300.
      sample_run r = md->runs[media_run_of_sample(md, n)];
      int64_t into = n - r.first_sample;
      int64_t take = std::min<int64_t>(r.count - into, k.second - n + 1);
      r.offset += into * r.size;
      r.count = uint32_t(take);
      runs.push_back(r);
      n += take;
    }
  md->runs = std::move(runs);
  media_index(md);
}
}  // namespace

// Works on a copy of src: it plans where each run of samples will lie, fits the 'moov' to those
// offsets, then writes 'moov', the 'mdat' header and the samples in that order. The offsets in the
// copy are therefore settled before any byte is written. On success the copy, which now refers to
// the new file, is the caller's.
Movie FlattenMovieData(Movie src, int32_t flags, const FSSpec* file, OSType creator, int16_t script,
                       int32_t create_flags) {
  if (!src || !file) {
    movie_set_error(paramErr);
    return nullptr;
  }
  std::string path = fspath_of(*file);
  // Appends only to a file that exists, when asked to add and not to delete; otherwise both forks
  // are removed and the file starts empty.
  bool append = (create_flags & createMovieFileDeleteCurFile) == 0 && (flags & flattenAddMovieToDataFork) &&
                access(path.c_str(), F_OK) == 0;
  if (!append) {
    unlink(path.c_str());
    unlink(fspath_companion(path).c_str());
  }
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    fail(permErr, "Cannot create \"" + path + "\"");
    return nullptr;
  }
  int64_t start = lseek(fd, 0, SEEK_END);
  // A copy of the movie whose samples are laid out in one 'mdat' after 'moov'.
  Movie m = CopyMovieSelection(src);
  for (auto& t : m->tracks) t->edits.clear();
  // The copy's edits were cut to the selection, but flattening takes the whole movie, so the
  // source's own edits replace them. Tracks are matched by position, which holds only until
  // disabled ones are dropped below.
  for (size_t i = 0; i < m->tracks.size(); ++i) m->tracks[i]->edits = src->tracks[i]->edits;
  m->poster_time = src->poster_time;
  m->selection_time = src->selection_time;
  m->selection_duration = src->selection_duration;
  m->default_path = path;
  // Drop disabled tracks when asked.
  if (flags & flattenActiveTracksOnly)
    m->tracks.erase(std::remove_if(m->tracks.begin(), m->tracks.end(),
                                   [](const std::unique_ptr<TrackRecord>& t) { return !t->enabled; }),
                    m->tracks.end());
  // Hint samples address other tracks' samples by number: a hinted movie keeps them all.
  if (std::none_of(m->tracks.begin(), m->tracks.end(), [](const std::unique_ptr<TrackRecord>& t) {
        return t->media && t->media->type == FOUR_CC("hint");
      }))
    for (auto& t : m->tracks) media_keep_edited(t.get());
  // First pass: where every sample will go, relative to the start of mdat data.
  struct move {
    Media media;
    size_t run;
    std::string from;
    // The run's own offset is overwritten during planning, so these fields are the only record of
    // where the bytes lie.
    int64_t from_offset;
    int64_t bytes;
  };
  std::vector<move> moves;
  int64_t data_size = 0;
  for (auto& t : m->tracks) {
    Media md = t->media.get();
    if (!md) continue;
    for (size_t ri = 0; ri < md->runs.size(); ++ri) {
      sample_run& r = md->runs[ri];
      int64_t bytes = int64_t(r.count) * r.size;
      moves.push_back({md, ri, media_data_path(md, r.data_ref), r.offset, bytes});
      r.offset = data_size;  // made absolute below
      r.data_ref = 1;
      data_size += bytes;
    }
    // Replaced only after the loop, because media_data_path needs the old references to name each
    // run's source file.
    data_ref self;
    self.self = true;
    md->data_refs.assign(1, self);
  }
  // The chunk offsets depend on the size of 'moov' and, for a compressed header,
  // that size depends on the offsets. Build it against a reserved size until it
  // fits; room it leaves over becomes a 'free' atom, so every atom ends exactly
  // where the next begins.
  std::vector<uint8_t> moov;
  OSErr e = noErr;
  bool wide_mdat = uint64_t(data_size) + 16 > UINT32_MAX;
  const bool compress_header = (flags & flattenCompressMovieResource) != 0;
  int64_t reserved = 0;
  for (int pass = 0; !e; ++pass) {
    int64_t pos = start + reserved + 16;
    for (auto& mvx : moves) {
      mvx.media->runs[mvx.run].offset = pos;
      pos += mvx.bytes;
    }
    e = atoms_build_moov(m, path, compress_header, &moov);
    if (e) break;
    const int64_t size = int64_t(moov.size());
    // A fit is exact or leaves at least 8 bytes, the least a 'free' atom can be. A 'moov' of 1000
    // bytes is reserved for in the first pass and, if its size holds, accepted in the second.
    if (size == reserved || size + 8 <= reserved) break;
    // A size that keeps shifting with its offsets is given up after ten builds.
    if (pass > 8) {
      e = internalQuickTimeError;
      break;
    }
    // After the first true size, leave slack so a compressed header that shifts by
    // a few bytes with its offsets still fits behind a 'free' atom.
    reserved = pass == 0 ? size : std::max(reserved, size) + (compress_header ? 64 : 8);
  }
  uint8_t head[16];
  if (!e) {
    if (!write_at(fd, moov.data(), moov.size(), start)) e = dskFulErr;
    int64_t h = start + int64_t(moov.size());
    if (!e && reserved > int64_t(moov.size())) {
      const int64_t gap = reserved - int64_t(moov.size());
      std::vector<uint8_t> pad(size_t(gap), 0);
      bytes_put_u32be(pad.data(), uint32_t(gap));
      bytes_put_u32be(pad.data() + 4, FOUR_CC("free"));
      if (!write_at(fd, pad.data(), pad.size(), h)) e = dskFulErr;
      h += gap;
    }
    if (wide_mdat) {
      bytes_put_u32be(head, 1);
      bytes_put_u32be(head + 4, FOUR_CC("mdat"));
      bytes_put_u64be(head + 8, uint64_t(data_size) + 16);
    } else {
      bytes_put_u32be(head, 8);
      bytes_put_u32be(head + 4, FOUR_CC("wide"));
      bytes_put_u32be(head + 8, uint32_t(data_size + 8));
      bytes_put_u32be(head + 12, FOUR_CC("mdat"));
    }
    // h is now start + reserved, so the first sample byte falls at h + 16, where the runs already
    // point.
    if (!e && !write_at(fd, head, 16, h)) e = dskFulErr;
  }
  std::vector<uint8_t> buf;
  // Open and close are called even after an earlier error, so a caller's progress display gets
  // both; their answers are ignored.
  movie_progress_call(src, movieProgressOpen, progressOpFlatten, 0);
  int64_t copied = 0;
  // The progress function hears of every 2% at most, not of every chunk, and of
  // one at most every sixtieth of a second after the first (the screen's pace): a
  // movie of many small chunks, or a short one copied in a few milliseconds, would
  // otherwise spend more time in its caller's redraws than in the copy.
  constexpr Fixed kProgressStep = 0x10000 / 50;
  constexpr std::chrono::microseconds kProgressPace(16667);
  // One step below zero, so the first report, at 0 percent, passes the step test; a negative value
  // also lets it skip the time test.
  Fixed reported = -kProgressStep;
  std::chrono::steady_clock::time_point reported_at{};
  for (auto& mvx : moves) {
    if (e) break;
    Media md = mvx.media;
    int64_t done = 0;
    while (done < mvx.bytes) {
      Fixed percent = data_size > 0 ? Fixed(copied * 65536 / data_size) : 0;
      const auto now = std::chrono::steady_clock::now();
      if (percent - reported >= kProgressStep && (reported < 0 || now - reported_at >= kProgressPace)) {
        reported = percent;
        reported_at = now;
        if (movie_progress_call(src, movieProgressUpdatePercent, progressOpFlatten, percent) != noErr) {
          e = progressProcAborted;
          break;
        }
      }
      uint32_t n = uint32_t(std::min<int64_t>(mvx.bytes - done, 1 << 20));
      if (!media_data_read(md, mvx.from, mvx.from_offset + done, n, &buf)) {
        // A file found but shorter than its samples say is cut short, as a sample read finds it.
        e = mvx.from.empty() ? couldNotResolveDataRef : endOfDataReached;
        break;
      }
      if (!write_at(fd, buf.data(), n, md->runs[mvx.run].offset + done)) {
        e = dskFulErr;
        break;
      }
      done += n;
      copied += n;
    }
  }
  // The end is reported outside the pacing, so a caller sees 100 percent; even then a nonzero
  // answer fails the call.
  if (!e && movie_progress_call(src, movieProgressUpdatePercent, progressOpFlatten, 0x10000) != noErr)
    e = progressProcAborted;
  movie_progress_call(src, movieProgressClose, progressOpFlatten, 0x10000);
  close(fd);
  for (auto& t : m->tracks)
    if (t->media) media_data_close(t->media.get());
  if (e) {
    DisposeMovie(m);
    fail(e, "Cannot flatten the movie into \"" + path + "\"");
    return nullptr;
  }
  (void)creator;
  (void)script;
  ok();
  return m;
}
